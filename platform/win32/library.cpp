/*
 * Wraps the Windows loader calls behind an opaque library handle, which is an HMODULE underneath.
 */
#include "platform/library.h"

#include <windows.h>

#include "platform/win32/module_file_name.h"

#include <string>

platform::LibraryHandle platform::loadLibrary(const std::filesystem::path& file) {
    // Null when loading fails; a successful load adds a reference that freeLibrary gives back.
    return LoadLibraryW(file.c_str());
}

void* platform::findSymbol(LibraryHandle library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool platform::isOwnLibrary(LibraryHandle library) {
    HMODULE own = nullptr;
    // The address of this very function finds the module it was linked into; the reference count
    // stays unchanged, so nothing has to be freed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&platform::isOwnLibrary), &own)) {
        return false;
    }
    return own == static_cast<HMODULE>(library);
}

void platform::freeLibrary(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::filesystem::path platform::libraryFilePath(LibraryHandle library) {
    return win32::moduleFileName(static_cast<HMODULE>(library));
}
