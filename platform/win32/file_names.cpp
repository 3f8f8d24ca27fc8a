#include "platform/file_names.h"

#include <utility>

// Windows' own file system finds a name whatever its letter case.
platform::FoundFile platform::findFile(std::filesystem::path named) { return {std::move(named), {}}; }
