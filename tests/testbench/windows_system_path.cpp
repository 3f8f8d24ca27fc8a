// The path the Windows bench hands the system in every file operation
// (bench::systemPath): absolute, '\' between folders, "." and ".." resolved,
// with the \\?\ prefix (\\?\UNC\ for a share), so that a path of any length
// names its file on Windows. Wine reads long paths without the prefix, so a
// run under Wine cannot show a missing one: this checks the paths themselves.
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/bench/system.h"

int main() {
    std::wstring current(32768, L'\0');
    current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
    if (current.empty() || current.back() != L'\\') current += L'\\';
    std::wstring deep = L"Z:\\";
    for (int i = 0; i < 40; ++i) deep += L"folder_" + std::to_wstring(i) + L"\\";
    deep += L"notch.txt";
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"Z:\\trains\\a\\..\\b\\.\\notch.txt", L"\\\\?\\Z:\\trains\\b\\notch.txt"},
        {L"Z:/trains/b/notch.txt", L"\\\\?\\Z:\\trains\\b\\notch.txt"},
        {L"\\\\server\\share\\train\\x.wav", L"\\\\?\\UNC\\server\\share\\train\\x.wav"},
        {L"notch\\notch.txt", L"\\\\?\\" + current + L"notch\\notch.txt"},
        {deep, L"\\\\?\\" + deep},
        {L"Z:\\列車フォルダー\\音.wav", L"\\\\?\\Z:\\列車フォルダー\\音.wav"},
        {L"\\\\?\\Z:\\already\\prefixed", L"\\\\?\\Z:\\already\\prefixed"},
        {L"", L""},
    };
    int failures = 0;
    for (const auto& [given, wanted] : cases) {
        const std::wstring made = bench::systemPath(std::filesystem::path(given)).native();
        if (made != wanted) {
            std::fwprintf(stderr, L"systemPath(%ls) is %ls, not %ls\n", given.c_str(), made.c_str(), wanted.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
