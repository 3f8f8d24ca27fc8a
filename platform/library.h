// Loading other dynamic libraries at run time.
#pragma once

#include <filesystem>

namespace platform {

using LibraryHandle = void*;

// Null when the library cannot be loaded.
LibraryHandle loadLibrary(const std::filesystem::path& file);

// Null when the library has no such export.
void* findSymbol(LibraryHandle library, const char* name);

void freeLibrary(LibraryHandle library);

// True when the handle is the library (or program) that contains this code:
// the same loaded module, whatever name it was loaded by.
bool isOwnLibrary(LibraryHandle library);

// Full path of a loaded library as the operating system reports it.
std::filesystem::path libraryFilePath(LibraryHandle library);

}  // namespace platform
