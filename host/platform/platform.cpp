/*
 * Holds portable helpers for UTF-8 checks, DPI scaling and the launch command, then two
 * alternative sets of platform functions, of which the preprocessor keeps one. The Windows set
 * works on the console, COM, per-user registry values and the DWM title bar; the other does
 * nothing or reports failure, apart from reading the arguments out of argv. prepareProcess and
 * finishProcess bracket the program, because CoUninitialize has to follow CoInitializeEx on the
 * same thread. Text crosses between UTF-8 and UTF-16 through strict converters whose empty result
 * stands for both empty and unconvertible input.
 */
#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#include <dwmapi.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#endif

namespace fenwa::platform {

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uint32_t cp;
        // C0 and C1 could only start overlong two-byte forms, so leaving them out here spares this
        // length a minimum check further down.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence needs its lead byte plus extra more: for E2 82 at the end of the text, n - i
        // is 2 and extra is 2, so it is rejected before text[i + k] can read past the end.
        if (n - i <= static_cast<size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC starts with cp 0x2, which becomes
            // 0x82 and then 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects values written in more bytes than they need, such as E0 80 80, which decodes to
        // 0, and four-byte values above the last code point.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        // Surrogates belong to UTF-16 only; ED A0 80 decodes to 0xD800 and fails here.
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += extra + 1;
    }
    return true;
}

ScaledRect scaleForDpi(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t dpi) {
    // At 120 DPI the scale is 1.25, so 10 becomes 12.5 and is stored as 12, while -10 becomes -12.
    const double scale = dpi / 96.0;
    return {static_cast<int32_t>(x * scale), static_cast<int32_t>(y * scale), static_cast<int32_t>(width * scale),
            static_cast<int32_t>(height * scale)};
}

std::string launchAtLoginCommand(std::string_view programPath, const std::vector<std::string>& arguments) {
    // Only the program path gets quotes. The arguments are joined by single spaces exactly as
    // given, so each must already have the form the command line needs.
    std::string command = "\"";
    command.append(programPath);
    command += '"';
    for (const auto& argument : arguments) {
        command += ' ';
        command += argument;
    }
    return command;
}

#ifdef _WIN32

namespace {

const wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kStartupApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::wstring utf8ToUtf16(std::string_view text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered first.
    if (text.empty()) return {};
    // The first call has no output buffer and only measures. With an explicit input length no
    // terminator is counted, so size is exactly the length of the result.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

void attachDebugConsole() {
    if (!AllocConsole()) return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

// Gives DwmSetWindowAttribute the signature of SetWindowAttributeFn, so that applyTitleBarTheme
// can choose between it and a passed setter in one expression.
long dwmSetWindowAttribute(void* window, uint32_t attribute, const void* value, uint32_t size) {
    return DwmSetWindowAttribute(static_cast<HWND>(window), attribute, value, size);
}

}  // namespace

void prepareProcess() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) attachDebugConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void finishProcess() { CoUninitialize(); }

std::string utf16ToUtf8(const wchar_t* text) {
    if (text == nullptr) return {};
    // A length of -1 makes the count include the terminator: "ab" measures 3, an empty text 1 and
    // a failed conversion 0.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<size_t>(size - 1), '\0');
    // This call passes the length without the terminator, so it writes exactly the size - 1 bytes
    // that out holds.
    const int converted = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(wcslen(text)),
                                              out.data(), size - 1, nullptr, nullptr);
    if (converted == 0) return {};
    return out;
}

std::vector<std::string> commandLineArgumentsUtf8(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (split == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(utf16ToUtf8(split[i]));
    // The array and its strings are one allocation, released by one call once the loop has copied
    // the text.
    LocalFree(split);
    return arguments;
}

std::optional<uint32_t> readAppsUseLightTheme() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The type flag makes the call fail for a value of another type, so four bytes are always
    // enough.
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void applyTitleBarTheme(void* window, SetWindowAttributeFn setter) {
    const auto light = readAppsUseLightTheme();
    if (!light) return;
    // The attribute takes a four-byte BOOL, so a C++ bool with its own size would not do.
    const BOOL dark = *light == 0 ? TRUE : FALSE;
    (setter ? setter : dwmSetWindowAttribute)(window, kDwmUseImmersiveDarkMode, &dark, sizeof(dark));
}

bool setLaunchAtLogin(std::string_view name, std::string_view command, bool enabled) {
    const std::wstring wideName = utf8ToUtf16(name);
    // An empty value name would address the key's default value, so it is refused before the
    // registry is touched.
    if (wideName.empty()) return false;
    HKEY run = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &run, nullptr) != ERROR_SUCCESS)
        return false;
    LSTATUS status;
    if (enabled) {
        const std::wstring wideCommand = utf8ToUtf16(command);
        // The size is in bytes and includes the terminator: a command of 10 characters is stored
        // as 22 bytes.
        status = RegSetValueExW(run, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wideCommand.c_str()),
                                static_cast<DWORD>((wideCommand.size() + 1) * sizeof(wchar_t)));
    } else {
        status = RegDeleteValueW(run, wideName.c_str());
        // An absent value is already the wanted state, so disabling twice succeeds.
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    }
    RegCloseKey(run);
    if (status != ERROR_SUCCESS) return false;

    // Explorer's own switch: 02 followed by zeros is "on", 03 is "off".
    HKEY approved = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kStartupApprovedKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &approved,
                        nullptr) != ERROR_SUCCESS)
        return false;
    BYTE flag[12] = {};
    flag[0] = enabled ? 0x02 : 0x03;
    status = RegSetValueExW(approved, wideName.c_str(), 0, REG_BINARY, flag, sizeof(flag));
    RegCloseKey(approved);
    return status == ERROR_SUCCESS;
}

bool isLaunchAtLoginEnabled(std::string_view name) {
    const std::wstring wideName = utf8ToUtf16(name);
    if (wideName.empty()) return false;
    // Without a data buffer the call only tests that the value exists and is a string.
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, wideName.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return false;
    BYTE flag[12] = {};
    DWORD size = sizeof(flag);
    // No approval entry means nobody has switched the program off, so the Run value alone decides.
    if (RegGetValueW(HKEY_CURRENT_USER, kStartupApprovedKey, wideName.c_str(), RRF_RT_REG_BINARY, nullptr, flag, &size) !=
        ERROR_SUCCESS)
        return true;
    // Bit 0 marks "off": 0x02 & 0x01 is 0 and counts as enabled, 0x03 & 0x01 is 1 and counts as
    // disabled. An entry of zero length counts as enabled.
    return size == 0 || (flag[0] & 0x01) == 0;
}

#else

void prepareProcess() {}
void finishProcess() {}

std::vector<std::string> commandLineArgumentsUtf8(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument(argv[i]);
        arguments.emplace_back(isValidUtf8(argument) ? std::string(argument) : std::string());
    }
    return arguments;
}

std::optional<uint32_t> readAppsUseLightTheme() { return std::nullopt; }
void applyTitleBarTheme(void*, SetWindowAttributeFn) {}
bool setLaunchAtLogin(std::string_view, std::string_view, bool) { return false; }
bool isLaunchAtLoginEnabled(std::string_view) { return false; }

#endif

}  // namespace fenwa::platform
