#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>

// The narrow argv of a Windows program is in the ANSI code page; the wide
// command line keeps every character.
std::vector<std::string> platform::commandLineArguments(int, char**) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        auto utf8 = std::filesystem::path(wide[i]).u8string();
        arguments.emplace_back(utf8.begin(), utf8.end());
    }
    LocalFree(wide);
    return arguments;
}
