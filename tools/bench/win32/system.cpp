// The rest of the bench's seam on Windows: UTF-8 output, the name of a file
// as it is on the disk, and Shift-JIS as Windows' code page 932 decodes it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/bench/system.h"

namespace bench {

void prepareOutput() {
    // The bytes the bench prints are UTF-8 and its lines end in a line feed
    // alone, as on Linux; a console shows them as UTF-8.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
}

std::filesystem::path systemPath(const std::filesystem::path& path) {
    const std::wstring& given = path.native();
    if (given.empty() || given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0) return path;
    // The full path as Windows makes it, of any length.
    std::wstring full(given.size() + MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return path;
        if (length < full.size()) {
            full.resize(length);
            // \\server\share\x is \\?\UNC\server\share\x.
            if (full.rfind(L"\\\\", 0) == 0) return std::filesystem::path(L"\\\\?\\UNC\\" + full.substr(2));
            return std::filesystem::path(L"\\\\?\\" + full);
        }
        full.resize(length);
    }
    return path;
}

namespace {

// The entry of `folder` that Windows opens for `name`, by the name it has
// on the disk; empty when there is none.
std::wstring nameOnDisk(const std::filesystem::path& folder, const std::wstring& name) {
    // Wildcards are no part of a file's name: such a name finds nothing.
    if (name.find_first_of(L"*?") != std::wstring::npos) return {};
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(systemPath(folder / name).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {};
    FindClose(search);
    const std::wstring onDisk = found.cFileName;
    // A short (8.3) name finds its long name: that is no difference of letter case.
    if (onDisk.size() != name.size() ||
        CompareStringOrdinal(onDisk.c_str(), static_cast<int>(onDisk.size()), name.c_str(), static_cast<int>(name.size()),
                             TRUE) != CSTR_EQUAL) {
        return name;
    }
    return onDisk;
}

}  // namespace

platform::FoundFile findAsWindowsDoes(const std::filesystem::path& named) {
    platform::FoundFile found{named, {}};
    try {
        // Folder by folder below the root: each name as the disk has it.
        std::filesystem::path walked = named.root_path();
        for (const auto& part : named.relative_path()) {
            const std::wstring name = part.native();
            if (name.empty() || name == L"." || name == L"..") {
                walked /= part;
                continue;
            }
            const auto onDisk = nameOnDisk(walked.empty() ? std::filesystem::path(L".") : walked, name);
            if (onDisk.empty()) return found;
            walked /= onDisk;
        }
        found.path = walked;
    } catch (...) {
        found = {named, {}};
    }
    return found;
}

bool decodesAsShiftJis(const std::string& bytes) {
    if (bytes.empty()) return true;
    if (bytes.size() > 0x7FFF'FFFFu) return false;
    return MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

}  // namespace bench
