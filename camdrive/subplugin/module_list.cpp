#include <array>
#include <cstring>
#include <string_view>
#include <system_error>

#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/ground/text_reading.h"
#include "camdrive/subplugin/sub_plugins.h"
#include "platform/debug_output.h"
#include "platform/file_names.h"

SubPluginHostState subPluginHost;

namespace {

// True for an existing file or folder; false when the path or a folder on it
// is missing or the name is invalid. Any other failure (access refused, a
// loop of links, ...) ends the reading of the list.
bool pathExists(const std::filesystem::path& path, const std::filesystem::path& listFile, int lineNumber) {
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    if (!error) {
        return exists;
    }
    if (error == std::errc::invalid_argument || error == std::errc::filename_too_long) {
        return false;
    }
    throw LoadError(error.message(), listFile, lineNumber);
}

bool isSpecialFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto type = std::filesystem::status(path, error).type();
    return type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::socket ||
           type == std::filesystem::file_type::character || type == std::filesystem::file_type::block;
}

SubPlugin bindSubPlugin(platform::LibraryHandle module) {
    SubPlugin plugin;
    plugin.module = module;
    hostapi::bindEntryPoints(plugin, [&](const char* name) { return platform::findSymbol(module, name); });
    return plugin;
}

// The host entry points that the library does not export, comma-separated;
// empty when it has all sixteen.
std::string missingExports(platform::LibraryHandle module) {
    std::string missing;
    for (const char* name : hostapi::kExportNames) {
        if (platform::findSymbol(module, name) == nullptr) {
            missing += missing.empty() ? "" : ", ";
            missing += name;
        }
    }
    return missing;
}

// One line of the list: the whole line (no trimming) names a library,
// relative to the module directory or absolute.
void loadListedLibrary(std::u16string_view line, const std::filesystem::path& listFile, int lineNumber) {
    // A blank line (and the empty one after the last line feed) names no library.
    if (line.empty()) {
        return;
    }
    // Found as Windows finds a name: a name in another letter case serves.
    const auto path = platform::findFile(joinPath(ModuleDirectory, line)).path;
    const std::string where = " (" + std::string(kModuleListFile) + " line " + std::to_string(lineNumber) + ")";
    // A name with a NUL in it cannot name a file: it is passed over like a
    // missing one rather than cut short at the NUL.
    if (line.find(u'\0') != std::u16string_view::npos || !pathExists(path, listFile, lineNumber)) {
        recordSubPluginProblem("not found" + where, path);
        return;
    }
    // Only a regular file can be a library; loading a pipe or a device could
    // wait for ever.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        recordSubPluginProblem("not a library file" + where, path);
        return;
    }
    // A FIFO, socket or device is no library, and the loader reading one
    // would wait for data that may never come: each is passed over like a
    // library that does not load.
    if (isSpecialFile(path)) {
        return;
    }
    auto module = platform::loadLibrary(path);
    if (module == nullptr) {
        recordSubPluginProblem("cannot be loaded" + where, path);
        return;
    }
    // camdrive named in its own list is this very module, whatever name it
    // goes by: its Load would read the list again and again until the stack
    // ran out, and its Elapse would call itself. It is passed over, its extra
    // reference released.
    if (platform::isOwnLibrary(module)) {
        platform::freeLibrary(module);
        recordSubPluginProblem("is this plug-in itself" + where, path);
        return;
    }
    SubPlugin plugin = bindSubPlugin(module);
    if (const auto missing = missingExports(module); !missing.empty()) {
        recordSubPluginProblem("lacks " + missing + where, path);
    }
    if (plugin.load != nullptr) {
        plugin.load();
    }
    subPluginHost.subPlugins.push_back(plugin);
}

}  // namespace

void loadSubPlugins() {
    const auto listFile = dataFilePath(kModuleListFile);
    // Read with the rules of every configuration file: a carriage return
    // only before a line feed ends a line (one at the very end of the file
    // stays part of the last name), a byte-order mark at the start is
    // skipped, and text that is not UTF-8 ends the list where it begins.
    TextFile list = openText(listFile, TextDecoding::utf8);
    std::u16string line;
    while (readLine(list, line)) {
        loadListedLibrary(line, listFile, list.lineNumber);
    }
}

void disposeSubPlugins() {
    for (const auto& plugin : subPluginHost.subPlugins) {
        if (plugin.dispose != nullptr) {
            plugin.dispose();
        }
        platform::freeLibrary(plugin.module);
    }
    subPluginHost.subPlugins.clear();
}

std::string versionErrorMessage(const std::filesystem::path& library) {
    static constexpr std::string_view suffix = "のバージョンが不正です。";
    static constexpr std::string_view cut = "...";
    // The message is built in a buffer of 260 bytes, ending in a NUL.
    std::array<char, 260> buffer{};
    const size_t room = buffer.size() - 1 - suffix.size();

    const auto utf8 = library.u8string();
    std::string_view path(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    size_t length = 0;
    if (path.size() > room) {
        // Keep the end of the path, starting at a character boundary.
        size_t start = path.size() - (room - cut.size());
        while (start < path.size() && (static_cast<unsigned char>(path[start]) & 0xC0) == 0x80) {
            ++start;
        }
        path.remove_prefix(start);
        std::memcpy(buffer.data(), cut.data(), cut.size());
        length = cut.size();
    }
    std::memcpy(buffer.data() + length, path.data(), path.size());
    length += path.size();
    std::memcpy(buffer.data() + length, suffix.data(), suffix.size());
    length += suffix.size();
    return std::string(buffer.data(), length);
}

int32_t checkSubPluginVersions() {
    for (const auto& plugin : subPluginHost.subPlugins) {
        if (plugin.getPluginVersion == nullptr) {
            continue;
        }
        const int32_t version = plugin.getPluginVersion();
        if (version != kPluginInterfaceVersion) {
            // The message says which library it was. Nothing may stop the
            // refusal from being returned.
            try {
                platform::debugMessage(versionErrorMessage(platform::libraryFilePath(plugin.module)));
            } catch (...) {
            }
            return kVersionRefused;
        }
    }
    return kPluginInterfaceVersion;
}
