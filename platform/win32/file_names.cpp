#include "platform/file_names.h"

// Windows' own file system finds a name whatever its letter case.
platform::FoundFile platform::findFile(const std::filesystem::path& named) { return {named, {}}; }
