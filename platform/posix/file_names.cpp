#include "platform/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Folders with more entries than this are searched in their first entries only.
constexpr uint64_t kMaxEntriesSearched = 100'000;

bool present(const std::filesystem::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (folded(a[i]) != folded(b[i])) {
            return false;
        }
    }
    return true;
}

// Calls visit(name) for each entry of the folder but "." and "..", in the
// order the system lists them, up to the first kMaxEntriesSearched. The
// names come straight from the listing: no path is built for an entry that
// does not match. A folder that cannot be read has no entries.
template <typename Visit>
void forEachEntryName(const std::filesystem::path& folder, Visit visit) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
    if (listing == nullptr) {
        return;
    }
    uint64_t seen = 0;
    while (seen < kMaxEntriesSearched) {
        const dirent* entry = readdir(listing.get());
        if (entry == nullptr) {
            break;
        }
        const std::string_view entryName(entry->d_name);
        if (entryName == "." || entryName == "..") {
            continue;
        }
        ++seen;
        visit(entryName);
    }
}

}  // namespace

platform::FoundFile platform::findFile(std::filesystem::path named) {
    if (named.empty() || present(named)) {
        return {std::move(named), {}};
    }
    FoundFile found{named, {}};
    try {
        // Component by component: a name that exists as given is taken (an
        // exact match wins), otherwise the one entry of the folder that
        // matches it ignoring the case of ASCII letters.
        const std::vector<std::filesystem::path> parts(named.begin(), named.end());
        std::filesystem::path walked;
        for (size_t i = 0; i < parts.size(); ++i) {
            const auto& part = parts[i];
            const auto next = walked / part;
            const auto& name = part.native();
            if (name == "." || name == ".." || part.has_root_directory() || present(next)) {
                walked = next;
                continue;
            }
            const auto folder = walked.empty() ? std::filesystem::path(".") : walked;
            std::vector<std::filesystem::path> matches;
            forEachEntryName(folder, [&](std::string_view entry) {
                if (sameIgnoringCase(entry, name)) {
                    matches.push_back(walked / std::string(entry));
                }
            });
            if (matches.empty()) {
                return found;
            }
            if (matches.size() > 1) {
                for (auto& match : matches) {
                    for (size_t rest = i + 1; rest < parts.size(); ++rest) match /= parts[rest];
                }
                found.candidates = std::move(matches);
                return found;
            }
            walked = matches.front();
        }
        found.path = walked;
    } catch (...) {
        found = {named, {}};
    }
    return found;
}
