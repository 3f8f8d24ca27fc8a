// The library's own file, and the notice that the operating system has
// attached it to the process.
#pragma once

#include <filesystem>

namespace platform {

// Full path of the library (or program) file that contains this code.
std::filesystem::path moduleFilePath();

}  // namespace platform

// Defined by each plug-in library: called once by the backend when the
// operating system attaches the library to the process, and at no other time.
void onModuleAttach();
