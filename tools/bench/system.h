// The bench's own seam to the system it runs on: one implementation per
// build in tools/bench/posix or tools/bench/win32, chosen by CMake as the
// platform backends are. What a Linux library or a Shift-JIS file is, how a
// file is read at an offset and how its name's letter case is found differ
// between the two; the findings built on them do not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "platform/file_names.h"
#include "tools/bench/findings.h"

namespace bench {

// Output as UTF-8 bytes, whatever the console's code page.
void prepareOutput();

// Finds a file as Windows would (whatever the letter case of its name),
// with the name as it is on the disk, so that a name written in another
// letter case is seen.
platform::FoundFile findAsWindowsDoes(const std::filesystem::path& named);

// Whether bytes that are not UTF-8 decode as Shift-JIS (code page 932).
bool decodesAsShiftJis(const std::string& bytes);

// A library file opened for reading its headers (never loaded).
struct LibraryFile {
    std::intptr_t handle = -1;
    uint64_t size = 0;
};
enum class LibraryOpen : uint8_t { ok, unreadable, notAFile };
LibraryOpen openLibraryFile(const std::filesystem::path& path, LibraryFile& file);
void closeLibraryFile(LibraryFile& file);
bool readLibraryAt(const LibraryFile& file, uint64_t offset, void* out, size_t count);

// An ELF file (its first four bytes are 0x7F E L F).
LibraryVerdict examineElfLibrary(const LibraryFile& file);

// A 64-bit x64 Windows library that exports at least one of the plug-in
// functions (`exported` holds the names it exports).
LibraryVerdict examineWindowsLibrary(const std::set<std::string>& exported);

// What names the plug-in functions `exported` lacks: empty when it has all.
std::string exportProblem(const std::set<std::string>& exported);

}  // namespace bench
