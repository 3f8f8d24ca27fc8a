// The bench's own file operations that std::filesystem would otherwise do,
// built on the system seam (system.h): on Windows every one of them gives
// the system the path systemPath makes, so a train or output folder deeper
// than 259 characters is read and written like any other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "tools/bench/system.h"

namespace bench {

// What a path names, following a link: a file, a folder, anything at all.
bool isFile(const std::filesystem::path& path);
bool isFolder(const std::filesystem::path& path);
bool existsAt(const std::filesystem::path& path);

// Makes a folder and each missing folder above it. `error` says why not.
bool makeFolders(const std::filesystem::path& path, std::string& error);

// Removes a file or a link, or a folder with everything in it (a link in
// it is removed, never followed). `error` says why not.
bool removeTree(const std::filesystem::path& path, std::string& error);

// Visits every entry below `folder` with its path relative to `folder` and
// its kind (a link is visited, not followed): the entries of a folder in
// name order, each folder before what it holds. `visit` returns false to stop
// the walk. Returns false with `error` when a folder cannot be read.
bool walkFolder(const std::filesystem::path& folder,
                const std::function<bool(const std::filesystem::path&, EntryKind)>& visit, std::string& error);

}  // namespace bench
