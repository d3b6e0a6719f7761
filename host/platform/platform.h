#pragma once

// Process and window pieces that differ between Windows and POSIX, in plain C++ without Qt.
// On POSIX every Windows-only operation is a no-op.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::platform {

// Windows: attaches the parent's console, or a new one when a debugger is present; initialises
// COM apartment-threaded. POSIX: nothing.
void prepareProcess();
// Windows: un-initialises COM. POSIX: nothing.
void finishProcess();

// The program's arguments without the program path, as UTF-8. An argument that cannot be
// converted (invalid UTF-16 on Windows, invalid UTF-8 elsewhere) becomes "" at its position.
// Windows reads GetCommandLineW and ignores argc/argv.
std::vector<std::string> commandLineArgumentsUtf8(int argc, char** argv);

bool isValidUtf8(std::string_view text);

#ifdef _WIN32
// Strict conversion: null, empty or unconvertible input (an unpaired surrogate) gives "".
std::string utf16ToUtf8(const wchar_t* text);
#endif

// A window origin and size in logical pixels (96 dots per inch) scaled to a monitor's DPI,
// each value truncated toward zero.
struct ScaledRect {
    int32_t x, y, width, height;
};
ScaledRect scaleForDpi(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t dpi);

// The per-user "AppsUseLightTheme" value: nullopt when it is missing, not a DWORD, or on POSIX.
std::optional<uint32_t> readAppsUseLightTheme();

// Sets the title bar of a native window dark exactly when apps use the dark theme
// ("AppsUseLightTheme" reads 0); leaves it alone when the value cannot be read.
// The setter is DwmSetWindowAttribute unless a test passes its own.
using SetWindowAttributeFn = long (*)(void* window, uint32_t attribute, const void* value, uint32_t size);
void applyTitleBarTheme(void* window, SetWindowAttributeFn setter = nullptr);
inline constexpr uint32_t kDwmUseImmersiveDarkMode = 20;

// Launch at login on Windows: the per-user Run value (the command) and its StartupApproved entry.
// The command quotes the program path. False when the registry refuses; POSIX: false.
std::string launchAtLoginCommand(std::string_view programPath, const std::vector<std::string>& arguments);
bool setLaunchAtLogin(std::string_view name, std::string_view command, bool enabled);
bool isLaunchAtLoginEnabled(std::string_view name);

}  // namespace fenwa::platform
