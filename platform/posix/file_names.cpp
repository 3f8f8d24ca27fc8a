#include "platform/file_names.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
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

}  // namespace

platform::FoundFile platform::findFile(const std::filesystem::path& named) {
    FoundFile found{named, {}};
    try {
        if (named.empty() || present(named)) {
            return found;
        }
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
            std::vector<std::filesystem::path> matches;
            std::error_code error;
            const auto folder = walked.empty() ? std::filesystem::path(".") : walked;
            uint64_t seen = 0;
            for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end && seen < kMaxEntriesSearched;
                 it.increment(error), ++seen) {
                if (sameIgnoringCase(it->path().filename().native(), name)) {
                    matches.push_back(walked / it->path().filename());
                }
            }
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
