/*
 * Asks what a path names, makes and removes folder trees and walks them, on top of listFolder,
 * entryAt, entryBehind, makeFolderAt and removeEntry. Questions about a path go through
 * entryBehind, which follows links, while walking and removing go through entryAt, which reports a
 * link as itself, so neither descends into a linked folder. Failures travel up the recursion as
 * false with the reason in `error`.
 */
#include "tools/bench/files.h"

#include <algorithm>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

namespace {

// Deeper than this, a folder is taken for a loop.
constexpr int kMaxDepth = 1000;

// `stopped` keeps a halt asked for by `visit` apart from a failure: both a finished and a halted
// walk return true, and each level tests the flag after its recursive call so that no further
// entry is visited.
bool walk(const fs::path& folder, const fs::path& relative, int depth,
          const std::function<bool(const fs::path&, EntryKind)>& visit, std::string& error, bool& stopped) {
    if (depth > kMaxDepth) {
        error = "folders more than " + std::to_string(kMaxDepth) + " deep";
        return false;
    }
    std::vector<fs::path> names;
    if (!listFolder(folder / relative, names, error)) return false;
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const auto entry = relative / name;
        const EntryKind kind = entryAt(folder / entry);
        if (!visit(entry, kind)) {
            stopped = true;
            return true;
        }
        if (kind == EntryKind::folder) {
            if (!walk(folder, entry, depth + 1, visit, error, stopped)) return false;
            if (stopped) return true;
        }
    }
    return true;
}

bool removeBelow(const fs::path& path, int depth, std::string& error) {
    if (depth > kMaxDepth) {
        error = "folders more than " + std::to_string(kMaxDepth) + " deep";
        return false;
    }
    if (entryAt(path) == EntryKind::folder) {
        std::vector<fs::path> names;
        if (!listFolder(path, names, error)) return false;
        // The contents go first, so that the folder is empty when removeEntry gets it.
        for (const auto& name : names) {
            if (!removeBelow(path / name, depth + 1, error)) return false;
        }
    }
    return removeEntry(path, error);
}

}  // namespace

bool isFile(const fs::path& path) { return entryBehind(path) == EntryKind::file; }

bool isFolder(const fs::path& path) { return entryBehind(path) == EntryKind::folder; }

bool existsAt(const fs::path& path) {
    const EntryKind kind = entryBehind(path);
    return kind != EntryKind::none && kind != EntryKind::unreadable;
}

bool makeFolders(const fs::path& path, std::string& error) {
    auto folder = path.lexically_normal();
    // A trailing separator leaves an empty last part, whose parent is the same folder again;
    // `out/` becomes `out` here.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    std::string why;
    const EntryKind kind = entryBehind(folder, &why);
    if (kind == EntryKind::folder) return true;
    if (kind != EntryKind::none) {
        error = why.empty() ? "it is not a folder" : why;
        return false;
    }
    const auto above = folder.parent_path();
    // A root is its own parent, which ends the recursion.
    if (!above.empty() && above != folder && !makeFolders(above, error)) return false;
    return makeFolderAt(folder, error);
}

bool removeTree(const fs::path& path, std::string& error) { return removeBelow(path, 0, error); }

bool walkFolder(const fs::path& folder, const std::function<bool(const fs::path&, EntryKind)>& visit,
                std::string& error) {
    bool stopped = false;
    return walk(folder, fs::path(), 0, visit, error, stopped);
}

}  // namespace bench
