// The platform's settings, read from the environment once.
//   QUILLET_DISPLAY   x11 (default) or headless
//   QUILLET_SCREEN    WIDTHxHEIGHT of the device screen (default 480x640)
//   QUILLET_DPI       pixels per logical inch, LOGPIXELSY (default 192)
//   QUILLET_REGISTRY  the registry store file (default $XDG_CONFIG_HOME/quillet/registry)
//   QUILLET_STATION   the station directory (default $XDG_RUNTIME_DIR/quillet-<display>)
//   QUILLET_ACP       the ANSI code page number (default: the locale's; UTF-8 for C/POSIX)
//   QUILLET_PREEDIT   the richest input method style to use: callbacks (default), position
//                     or root, for a server that draws badly in a richer one
// and the user's language from LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
#pragma once
#include <string>

namespace plat::settings {

std::string Display();
int ScreenWidth();
int ScreenHeight();
int Dpi();
std::string RegistryPath();
std::string StationDir();
unsigned AnsiCodePage();
std::string PreeditStyle();  // "" when not set

// The user's language for messages, as gettext reads it: LC_ALL, else LC_MESSAGES, else LANG
// names the locale; unless that is C or POSIX, LANGUAGE (a colon-separated list) goes first.
enum class UiLanguage {
  Neutral,   // C, POSIX or no locale at all
  Japanese,
  Other,     // English and every language without resources of its own
};
UiLanguage Language();
// Decides from the given values (nullptr: unset); Language() passes the environment's.
UiLanguage LanguageFrom(const char* language, const char* lcAll, const char* lcMessages, const char* lang);
// Tests change settings in-process before the platform starts.
void Override(const std::string& name, const std::string& value);

}  // namespace plat::settings
