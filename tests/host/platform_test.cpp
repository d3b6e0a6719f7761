// Tests of the host's platform layer. Built natively (POSIX no-ops) and for Windows with
// mingw-w64, where it runs under wine and checks the Win32 behaviour and the executable's resources.
#include "platform.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <objbase.h>
#include <windows.h>
#endif

namespace {

int failures = 0;

void check(bool ok, const char* what, int line) {
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAILED line %d: %s\n", line, what);
    }
}
#define CHECK(cond) check((cond), #cond, __LINE__)

using namespace fenwa::platform;

void testDpiScaling() {
    struct Case {
        uint32_t dpi;
        ScaledRect expected;
    } cases[] = {
        {96, {10, 10, 1280, 720}},
        {120, {12, 12, 1600, 900}},
        {144, {15, 15, 1920, 1080}},
        {100, {10, 10, 1333, 750}},  // truncated toward zero
        {192, {20, 20, 2560, 1440}},
    };
    for (const auto& c : cases) {
        const auto r = scaleForDpi(10, 10, 1280, 720, c.dpi);
        CHECK(r.x == c.expected.x && r.y == c.expected.y && r.width == c.expected.width && r.height == c.expected.height);
    }
    const auto negative = scaleForDpi(-10, -3, 1, 1, 144);
    CHECK(negative.x == -15 && negative.y == -4);
}

void testLaunchCommand() {
    CHECK(launchAtLoginCommand("C:\\Program Files\\Fenwa\\fenwa.exe", {"--hidden"}) ==
          "\"C:\\Program Files\\Fenwa\\fenwa.exe\" --hidden");
    CHECK(launchAtLoginCommand("/opt/fenwa/fenwa", {}) == "\"/opt/fenwa/fenwa\"");
}

void testUtf8Validation() {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"--hidden", true},
        {"h\xc3\xa9llo", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xff", false},
        {"\xc3", false},          // truncated
        {"\xc0\xaf", false},      // overlong
        {"\xed\xa0\x80", false},  // surrogate
        {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
        {"ok\x80", false},
    };
    for (const auto& c : cases) CHECK(isValidUtf8(c.text) == c.valid);
}

#ifndef _WIN32
void testPosixArguments() {
    char program[] = "fenwa";
    char hidden[] = "--hidden";
    char bad[] = "a\xff" "b";
    char qt[] = "-platform";
    char* argv[] = {program, hidden, bad, qt, nullptr};
    const auto args = commandLineArgumentsUtf8(4, argv);
    CHECK(args == (std::vector<std::string>{"--hidden", "", "-platform"}));
    CHECK(!readAppsUseLightTheme().has_value());
    CHECK(!setLaunchAtLogin("x", "y", true));
}
#else

const wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

struct AttributeCall {
    void* window;
    uint32_t attribute;
    BOOL value;
    uint32_t size;
};
std::vector<AttributeCall> calls;

long recordAttribute(void* window, uint32_t attribute, const void* value, uint32_t size) {
    calls.push_back({window, attribute, *static_cast<const BOOL*>(value), size});
    return 0;
}

void testUtf16Conversion() {
    const wchar_t unpaired[] = {L'a', 0xD800, L'b', 0};
    const wchar_t lowAlone[] = {0xDC00, 0};
    const wchar_t pair[] = {0xD83D, 0xDE00, 0};
    CHECK(utf16ToUtf8(nullptr).empty());
    CHECK(utf16ToUtf8(L"").empty());
    CHECK(utf16ToUtf8(L"--hidden") == "--hidden");
    CHECK(utf16ToUtf8(L"h\u00e9") == "h\xc3\xa9");
    CHECK(utf16ToUtf8(pair) == "\xf0\x9f\x98\x80");
    CHECK(utf16ToUtf8(unpaired).empty());
    CHECK(utf16ToUtf8(lowAlone).empty());
}

// Starts this program again with a crafted command line; the child writes its arguments to a file.
void testCommandLineSplitting(const wchar_t* self) {
    wchar_t tempDir[MAX_PATH];
    GetTempPathW(MAX_PATH, tempDir);
    std::wstring out = std::wstring(tempDir) + L"fenwa_args.txt";
    DeleteFileW(out.c_str());
    std::wstring command = L"\"" + std::wstring(self) + L"\" --print-args \"" + out + L"\" --hidden \"a b\" x";
    command += wchar_t(0xD800);
    command += L"y c";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    CHECK(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    FILE* f = _wfopen(out.c_str(), L"rb");
    CHECK(f != nullptr);
    if (!f) return;
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    std::fclose(f);
    DeleteFileW(out.c_str());
    // The output file's own path, then the arguments; the unconvertible one is empty in its place.
    const auto first = text.find('\n');
    CHECK(first != std::string::npos);
    CHECK(text.substr(first + 1) == "--hidden\na b\n\nc\n");
}

void writePersonalize(DWORD type, const void* data, DWORD size) {
    HKEY key;
    RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, L"AppsUseLightTheme", 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void testTitleBarTheme() {
    void* window = reinterpret_cast<void*>(0x1234);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
    calls.clear();
    applyTitleBarTheme(window, recordAttribute);
    CHECK(calls.empty());  // absent: system default

    const DWORD dark = 0, light = 1, other = 7;
    struct Case {
        DWORD value;
        BOOL expected;
    } cases[] = {{dark, TRUE}, {light, FALSE}, {other, FALSE}};
    for (const auto& c : cases) {
        writePersonalize(REG_DWORD, &c.value, sizeof(c.value));
        calls.clear();
        applyTitleBarTheme(window, recordAttribute);
        CHECK(calls.size() == 1);
        if (calls.size() == 1) {
            CHECK(calls[0].window == window);
            CHECK(calls[0].attribute == 20);
            CHECK(calls[0].value == c.expected);
            CHECK(calls[0].size == sizeof(BOOL));
        }
    }

    const wchar_t text[] = L"0";
    writePersonalize(REG_SZ, text, sizeof(text));
    calls.clear();
    applyTitleBarTheme(window, recordAttribute);
    CHECK(calls.empty());  // wrong type: system default
    CHECK(!readAppsUseLightTheme().has_value());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
}

std::wstring readRunValue(const wchar_t* name) {
    wchar_t buffer[512] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", name, RRF_RT_REG_SZ,
                     nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<none>";
    return buffer;
}

int approvedFlag(const wchar_t* name) {
    BYTE flag[12] = {};
    DWORD size = sizeof(flag);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
                     name, RRF_RT_REG_BINARY, nullptr, flag, &size) != ERROR_SUCCESS)
        return -1;
    return size == 12 ? flag[0] : -2;
}

void testLaunchAtLogin() {
    const std::string command = launchAtLoginCommand("C:\\Program Files\\Fenwa\\fenwa.exe", {"--hidden"});
    CHECK(setLaunchAtLogin("FenwaTest", command, true));
    CHECK(readRunValue(L"FenwaTest") == L"\"C:\\Program Files\\Fenwa\\fenwa.exe\" --hidden");
    CHECK(approvedFlag(L"FenwaTest") == 2);
    CHECK(isLaunchAtLoginEnabled("FenwaTest"));
    CHECK(setLaunchAtLogin("FenwaTest", command, false));
    CHECK(readRunValue(L"FenwaTest") == L"<none>");
    CHECK(approvedFlag(L"FenwaTest") == 3);
    CHECK(!isLaunchAtLoginEnabled("FenwaTest"));
    CHECK(setLaunchAtLogin("FenwaTest", command, false));  // disabling twice is fine
}

std::wstring versionString(const wchar_t* path, const wchar_t* name) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return L"<no version block>";
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path, 0, size, data.data())) return L"<unreadable>";
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) return L"<missing>";
    return value;
}

void testResources(const wchar_t* self) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    CHECK(group != nullptr);
    if (group) {
        const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
        const WORD count = *reinterpret_cast<const WORD*>(dir + 4);
        CHECK(count == 7);
        // Each image is stored as PNG.
        for (WORD i = 0; i < count; ++i) {
            const WORD id = *reinterpret_cast<const WORD*>(dir + 6 + i * 14 + 12);
            HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3) /* RT_ICON */);
            CHECK(image != nullptr);
            if (image) CHECK(std::memcmp(LockResource(LoadResource(module, image)), "\x89PNG", 4) == 0);
        }
    }
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    CHECK(manifest != nullptr);
    if (manifest) {
        std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))), SizeofResource(module, manifest));
        CHECK(text.find("PerMonitorV2") != std::string::npos);
        CHECK(text.find("level=\"asInvoker\" uiAccess=\"false\"") != std::string::npos);
        CHECK(text.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos);
    }
    CHECK(versionString(self, L"CompanyName") == L"com.fenwa");
    CHECK(versionString(self, L"FileVersion") == L"1.1.7+3");
    CHECK(versionString(self, L"ProductVersion") == L"1.1.7+3");
    CHECK(versionString(self, L"OriginalFilename") == L"fenwa.exe");
    CHECK(versionString(self, L"ProductName") == L"fenwa");
}

// prepareProcess initialises COM apartment-threaded on this thread.
void testComApartment() {
    prepareProcess();
    CHECK(CoInitializeEx(nullptr, COINIT_MULTITHREADED) == RPC_E_CHANGED_MODE);
    const HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CHECK(again == S_FALSE);
    if (SUCCEEDED(again)) CoUninitialize();
    finishProcess();
}

int printArguments(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const auto args = commandLineArgumentsUtf8(0, nullptr);
    FILE* f = _wfopen(argv[2], L"wb");
    if (!f) return 3;
    for (const auto& a : args) {
        if (a == "--print-args") continue;
        std::fputs(a.c_str(), f);
        std::fputc('\n', f);
    }
    std::fclose(f);
    return 0;
}
#endif

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wstring(argv[1]) == L"--print-args") return printArguments(argc, argv);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    testUtf16Conversion();
    testComApartment();
    testCommandLineSplitting(self);
    testTitleBarTheme();
    testLaunchAtLogin();
    testResources(self);
#else
int main() {
    testPosixArguments();
#endif
    testDpiScaling();
    testLaunchCommand();
    testUtf8Validation();
    if (failures == 0) std::puts("platform tests passed");
    return failures == 0 ? 0 : 1;
}
