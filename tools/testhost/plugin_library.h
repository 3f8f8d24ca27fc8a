// A plug-in library loaded through the system's dynamic loader, with its
// sixteen exports bound by name, as the train simulator binds them.
#pragma once

#include <filesystem>
#include <string>

#include "host/plugin_api.h"
#include "platform/library.h"

namespace testhost {

struct PluginLibrary : hostapi::PluginEntryPoints {
    platform::LibraryHandle handle = nullptr;
};

// Loads the library and binds all sixteen exports. Throws std::runtime_error
// naming the file, or the first missing export, on failure.
PluginLibrary openPlugin(const std::filesystem::path& file);

// Unloads the library (Dispose is the caller's business).
void closePlugin(PluginLibrary& plugin);

}  // namespace testhost
