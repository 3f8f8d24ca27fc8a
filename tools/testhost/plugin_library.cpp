/*
 * Turns a library file into a table of callable entry points and undoes that; a failed open
 * unloads what it loaded before throwing.
 */
#include "tools/testhost/plugin_library.h"

#include <stdexcept>

namespace testhost {

PluginLibrary openPlugin(const std::filesystem::path& file) {
    PluginLibrary plugin;
    plugin.handle = platform::loadLibrary(file);
    if (plugin.handle == nullptr) {
        auto name = file.u8string();
        throw std::runtime_error("cannot load the plug-in " + std::string(name.begin(), name.end()));
    }
    std::string missing;
    hostapi::bindEntryPoints(plugin, [&](const char* name) {
        void* address = platform::findSymbol(plugin.handle, name);
        // Only the first absent name is kept, for the error below.
        if (address == nullptr && missing.empty()) {
            missing = name;
        }
        return address;
    });
    if (!missing.empty()) {
        closePlugin(plugin);
        throw std::runtime_error("the plug-in does not export " + missing);
    }
    return plugin;
}

void closePlugin(PluginLibrary& plugin) {
    if (plugin.handle != nullptr) {
        platform::freeLibrary(plugin.handle);
    }
    // With the handle cleared, a second close frees nothing, and no pointer into the unloaded code
    // remains.
    plugin = {};
}

}  // namespace testhost
