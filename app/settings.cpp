// The two persisted settings, FontInfo and NoWordWrap, under the program's registry key.
#include "app.h"

// Keeps the font and the wrap choice in the registry across runs. StartInstance calls LoadSettings
// before it creates the editor, whose style depends on noWordWrap; the dialogs call SaveSettings
// after a change. Both work directly on g_app.
static const WCHAR kSettingsKey[] = TEXT("Software\\mirell\\Quillet");
static const WCHAR kFontInfo[] = TEXT("FontInfo");
static const WCHAR kNoWordWrap[] = TEXT("NoWordWrap");

void LoadSettings(void)
{
    HKEY key;
    DWORD size;

    // An all-zero logFont means no stored font; ApplyStoredFont tests for it.
    ZeroMemory(&g_app.logFont, sizeof(g_app.logFont));
    g_app.noWordWrap = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    size = sizeof(g_app.logFont);
    // A failed read may have scribbled on the field: the default stands then.
    if (RegQueryValueExW(key, kFontInfo, NULL, NULL, (LPBYTE)&g_app.logFont, &size) == ERROR_SUCCESS) {
        // The size is in and out, so it must be reset to the field's capacity before the second
        // query.
        size = sizeof(g_app.noWordWrap);
        if (RegQueryValueExW(key, kNoWordWrap, NULL, NULL, (LPBYTE)&g_app.noWordWrap, &size) != ERROR_SUCCESS)
            g_app.noWordWrap = 0;
    } else {
        ZeroMemory(&g_app.logFont, sizeof(g_app.logFont));
    }
    RegCloseKey(key);
}

void SaveSettings(void)
{
    HKEY key;

    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS)
        return;
    // FontInfo goes first because LoadSettings reads NoWordWrap only after finding it.
    if (RegSetValueExW(key, kFontInfo, 0, REG_BINARY, (const BYTE*)&g_app.logFont,
                       sizeof(g_app.logFont)) == ERROR_SUCCESS)
        RegSetValueExW(key, kNoWordWrap, 0, REG_DWORD, (const BYTE*)&g_app.noWordWrap,
                       sizeof(g_app.noWordWrap));
    RegCloseKey(key);
}
