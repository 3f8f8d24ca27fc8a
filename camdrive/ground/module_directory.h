// Where camdrive finds its data files: the folder of its own library file.
#pragma once

#include <filesystem>
#include <string_view>

// Folder of the camdrive library, with its trailing separator. Set once when
// the library is attached to the process.
extern std::filesystem::path ModuleDirectory;

// Sets ModuleDirectory from the platform's report of the library's own file:
// everything after the last '\' or '/' is cut off, the separator stays.
void findModuleDirectory();

// Joins a data file name (UTF-8, '\' or '/' between folders) to
// ModuleDirectory; an absolute name stands as it is.
std::filesystem::path dataFilePath(std::string_view name);
