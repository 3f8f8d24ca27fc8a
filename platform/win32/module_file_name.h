// Full path of a loaded module, however long.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace win32 {

inline std::filesystem::path moduleFileName(HMODULE module) {
    // Grows the buffer until the whole path fits, so long paths are not cut.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace win32
