// Finding a file by the name a train's files give it. Windows finds a name
// whatever the letter case of its ASCII letters; a file system where case
// counts is searched the same way, so a train made on Windows reads alike.
#pragma once

#include <filesystem>
#include <vector>

namespace platform {

struct FoundFile {
    // The path to open: the name as given when that exists (or nothing
    // matches), else the one existing name that matches it ignoring case.
    std::filesystem::path path;
    // More than one existing name matches ignoring case (and none exactly):
    // all of them, and `path` stays as given.
    std::vector<std::filesystem::path> candidates;
};

// Never throws for a name that cannot be found; a folder that cannot be
// read is passed over as one that holds no match. Takes the name by value:
// a name that exists as given is handed back without a copy.
FoundFile findFile(std::filesystem::path named);

}  // namespace platform
