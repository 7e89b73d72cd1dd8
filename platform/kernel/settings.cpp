// The platform's settings: the environment, read once per name, and test overrides.
#include "kernel/settings.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace plat::settings {
namespace {

// Answers the platform's questions about display, screen, paths, code page and language from
// environment variables. The public getters go through Get, which keeps each variable's first
// answer in one locked map, so later changes to the environment are not seen while Override takes
// effect on the next call. Values are parsed again on each call, and unusable text falls back to a
// default. The code page and language are derived from the locale variables, and code pages are
// also cached by locale name.
struct Store {
  std::mutex lock;
  // Each name maps to its value (nullopt: unset). Filled on first read, or by Override.
  std::map<std::string, std::optional<std::string>> values;
};

Store& TheStore() {
  static Store s;
  return s;
}

// Returns a copy, so the result stays valid when Override replaces the stored value. An unset
// variable is remembered too and is not looked up again.
std::optional<std::string> Get(const std::string& name) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.values.find(name);
  if (it != s.values.end()) return it->second;
  const char* v = std::getenv(name.c_str());
  std::optional<std::string> value;
  if (v) value = std::string(v);
  s.values.emplace(name, value);
  return value;
}

// An empty value counts as unset, so overriding a name with "" brings back the fallback.
std::string GetOr(const std::string& name, const std::string& fallback) {
  auto v = Get(name);
  return (v && !v->empty()) ? *v : fallback;
}

// Parses a positive decimal number; 0 when the text is not one.
long ParsePositive(const std::string& s) {
  // Nine digits at most keep the sum within a 32-bit long. Signs, spaces and "0" also end up as 0.
  if (s.empty() || s.size() > 9) return 0;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Writes w and h only when both halves are valid, so the callers' defaults survive bad text.
// "800x600" is accepted; "800x" and "800x600x2" are not.
bool ParseSize(const std::string& s, int& w, int& h) {
  auto x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
  long a = ParsePositive(s.substr(0, x)), b = ParsePositive(s.substr(x + 1));
  if (a <= 0 || b <= 0 || a > 16384 || b > 16384) return false;
  w = static_cast<int>(a);
  h = static_cast<int>(b);
  return true;
}

std::string Home() {
  auto h = Get("HOME");
  if (h && !h->empty()) return *h;
  return "/";
}

// The code page for a locale's character set name (as nl_langinfo(CODESET) spells it).
unsigned CodePageForCodeset(std::string cs) {
  for (auto& c : cs) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string squeezed;
  for (char c : cs)
    if (c != '-' && c != '_') squeezed += c;
  if (squeezed == "UTF8" || squeezed == "ANSIX3.41968" || squeezed == "ASCII" || squeezed.empty()) return 65001;
  if (squeezed == "SJIS" || squeezed == "SHIFTJIS" || squeezed == "CP932" || squeezed == "WINDOWS31J") return 932;
  if (squeezed == "EUCJP") return 20932;
  if (squeezed == "GBK" || squeezed == "GB2312" || squeezed == "CP936") return 936;
  if (squeezed == "GB18030") return 54936;
  if (squeezed == "EUCKR" || squeezed == "CP949") return 949;
  if (squeezed == "BIG5" || squeezed == "CP950" || squeezed == "BIG5HKSCS") return 950;
  if (squeezed == "KOI8R") return 20866;
  if (squeezed == "KOI8U") return 21866;
  if (squeezed.rfind("ISO8859", 0) == 0) {
    long n = ParsePositive(squeezed.substr(7));
    // ISO 8859 parts are numbered consecutively: "ISO-8859-15" gives 28590 + 15 = 28605.
    if (n >= 1 && n <= 16) return static_cast<unsigned>(28590 + n);
  }
  if (squeezed.rfind("CP", 0) == 0) {
    long n = ParsePositive(squeezed.substr(2));
    if (n > 0) return static_cast<unsigned>(n);
  }
  return 65001;
}

unsigned CodePageForName(const std::string& name);

unsigned LocaleCodePage() {
  std::string name;
  // The usual locale precedence: the first variable that is not empty decides, even if its locale
  // turns out not to be installed.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    auto v = Get(var);
    if (v && !v->empty()) {
      name = *v;
      break;
    }
  }
  if (name.empty() || name == "C" || name == "POSIX") return 65001;
  // Keyed by name, so an overridden locale gets its own entry. The lock is not held during the
  // lookup; two threads may both compute the same name and store the same result.
  static std::mutex cacheLock;
  static std::map<std::string, unsigned> cache;
  {
    std::lock_guard<std::mutex> g(cacheLock);
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
  }
  unsigned cp = CodePageForName(name);
  std::lock_guard<std::mutex> g(cacheLock);
  cache[name] = cp;
  return cp;
}

unsigned CodePageForName(const std::string& name) {
  locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc) {
    // Copied into a string before the locale is freed, because the returned text may belong to it.
    std::string cs = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return CodePageForCodeset(cs);
  }
  // Not installed: read the character set from the name itself ("ja_JP.SJIS").
  auto dot = name.find('.');
  if (dot == std::string::npos) return 65001;
  auto at = name.find('@', dot);
  // Takes the part between the dot and any '@' modifier: "ja_JP.SJIS@x" gives "SJIS".
  return CodePageForCodeset(name.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1));
}

}  // namespace

std::string PreeditStyle() { return GetOr("QUILLET_PREEDIT", ""); }

// Anything other than exactly "headless" means "x11", misspelled values included.
std::string Display() {
  std::string d = GetOr("QUILLET_DISPLAY", "x11");
  return d == "headless" ? d : "x11";
}

int ScreenWidth() {
  int w = 480, h = 640;
  ParseSize(GetOr("QUILLET_SCREEN", ""), w, h);
  return w;
}

int ScreenHeight() {
  int w = 480, h = 640;
  ParseSize(GetOr("QUILLET_SCREEN", ""), w, h);
  return h;
}

// Values outside 24 to 2400 are not clamped but replaced by the default, so "10" gives 192.
int Dpi() {
  long v = ParsePositive(GetOr("QUILLET_DPI", ""));
  return (v >= 24 && v <= 2400) ? static_cast<int>(v) : 192;
}

// An explicit path is used as it stands, even a relative one. The configuration directory must be
// absolute, otherwise ".config" under the home directory is used.
std::string RegistryPath() {
  auto r = Get("QUILLET_REGISTRY");
  if (r && !r->empty()) return *r;
  std::string config = GetOr("XDG_CONFIG_HOME", "");
  if (config.empty() || config[0] != '/') config = Home() + "/.config";
  return config + "/quillet/registry";
}

std::string StationDir() {
  auto s = Get("QUILLET_STATION");
  if (s && !s->empty()) return *s;
  // One station per user and display; the display name made safe for a file name.
  std::string display = GetOr("DISPLAY", "none");
  std::string safe;
  // A display of ":0.0" becomes "_0.0"; replacing '/' in particular keeps the name a single path
  // component.
  for (char c : display) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '.') ? c : '_';
  std::string runtime = GetOr("XDG_RUNTIME_DIR", "");
  // The shared temporary directory needs the user id in the name to keep users apart.
  if (runtime.empty() || runtime[0] != '/') runtime = "/tmp/quillet-" + std::to_string(getuid());
  return runtime + "/quillet-" + safe;
}

// An explicit number from 1 to 65535 wins; anything else falls through to the locale's code page.
unsigned AnsiCodePage() {
  auto v = Get("QUILLET_ACP");
  if (v && !v->empty()) {
    long n = ParsePositive(*v);
    if (n > 0 && n < 65536) return static_cast<unsigned>(n);
  }
  return LocaleCodePage();
}

namespace {

// "ja_JP.UTF-8", "ja", "ja@x" are Japanese; "C", "C.UTF-8", "POSIX" are neutral.
UiLanguage FromName(std::string_view name) {
  // Cuts at the first separator and then compares the whole code, so a longer code that merely
  // begins with "ja" is not taken for Japanese.
  std::string_view lang = name.substr(0, name.find_first_of("_.@"));
  if (lang.empty() || lang == "C" || lang == "POSIX") return UiLanguage::Neutral;
  if (lang == "ja") return UiLanguage::Japanese;
  return UiLanguage::Other;
}

}  // namespace

// Null and empty arguments both count as unset. The locale gives the base answer and the language
// list can only refine it: with "fr:ja:en" and "en_US.UTF-8", "fr" is skipped and "ja" gives
// Japanese.
UiLanguage LanguageFrom(const char* language, const char* lcAll, const char* lcMessages, const char* lang) {
  std::string_view locale;
  for (const char* v : {lcAll, lcMessages, lang}) {
    if (v && *v) {
      locale = v;
      break;
    }
  }
  UiLanguage base = FromName(locale);
  // Under a neutral locale the language list is ignored, as gettext does for the C locale.
  if (base == UiLanguage::Neutral || !language || !*language) return base;
  // The first listed language that has resources wins, as a device walks its preferred UI
  // languages; a list naming none of ours leaves the locale's own choice.
  std::string_view list = language;
  while (!list.empty()) {
    size_t colon = list.find(':');
    std::string_view item = list.substr(0, colon);
    std::string_view code = item.substr(0, item.find_first_of("_.@"));
    if (code == "ja") return UiLanguage::Japanese;
    if (code == "en") return UiLanguage::Other;
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  return base;
}

UiLanguage Language() {
  auto v = [](const char* name) {
    auto s = Get(name);
    return s ? *s : std::string();
  };
  // Named strings keep the character pointers passed below alive for the whole call.
  std::string language = v("LANGUAGE"), all = v("LC_ALL"), messages = v("LC_MESSAGES"), lang = v("LANG");
  return LanguageFrom(language.c_str(), all.c_str(), messages.c_str(), lang.c_str());
}

// Works before or after the first read, since Get looks in this map before it asks the
// environment.
void Override(const std::string& name, const std::string& value) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> g(s.lock);
  s.values[name] = value;
}

}  // namespace plat::settings
