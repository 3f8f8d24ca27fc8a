// A path from UTF-8 text, the same on every system. A narrow string given
// to std::filesystem::path is taken in the system's own narrow encoding:
// UTF-8 on Linux, but on Windows the active code page (or byte by byte),
// so a Japanese name becomes another name there. Every narrow text that
// becomes a path (names from the command line, from a log, a fixed name
// that is not ASCII) goes through this one function.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

inline std::filesystem::path pathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace platform
