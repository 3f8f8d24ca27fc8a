#include "platform/library.h"

#include <windows.h>

#include <string>

platform::LibraryHandle platform::loadLibrary(const std::filesystem::path& file) {
    return LoadLibraryW(file.c_str());
}

void* platform::findSymbol(LibraryHandle library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void platform::freeLibrary(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::filesystem::path platform::libraryFilePath(LibraryHandle library) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length =
            GetModuleFileNameW(static_cast<HMODULE>(library), buffer.data(), static_cast<DWORD>(buffer.size()));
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
