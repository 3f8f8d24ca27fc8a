// The bench's own seam to the system it runs on: one implementation per
// build in tools/bench/posix or tools/bench/win32, chosen by CMake as the
// platform backends are. What a Linux library or a Shift-JIS file is, how a
// file is read at an offset and how its name's letter case is found, where
// the bench itself lies, what the process has loaded, how the run folder's
// files are copied without following a link, and how a run is drawn and
// heard differ between the two; the findings and the run built on them do not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_names.h"
#include "tools/bench/findings.h"

namespace bench {

// Output as UTF-8 bytes, whatever the console's code page.
void prepareOutput();

// The path the bench hands the system in every file operation. On Windows:
// absolute, '\' between folders, "." and ".." resolved, with the \\?\ prefix,
// so that a path longer than 259 characters still names its file (without
// it such a path fails, and a folder listing shows the current folder
// instead). On Linux: the path as it is. Only ever given to the system, never
// shown to the author.
std::filesystem::path systemPath(const std::filesystem::path& path);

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

// The bench's own program file.
std::filesystem::path programPath();

// camdrive's file name on this system (camdrive.so, camdrive.dll).
const char* pluginFileName();

// What a run's warning on a sub-plug-in that did not load adds: on Linux,
// that a Windows library needs its Linux build given with --sub-plugin.
const char* otherSystemLibraryAdvice();

// The libraries the process has loaded, by the paths the loader gives them
// (the system's own left out where it loads them for its audio).
std::set<std::string> loadedLibraries();

// Whether the bench's error output is a terminal (the progress bar goes there).
bool errorsOnTerminal();

// What a path names; `entryAt` does not follow a link at its end,
// `entryBehind` does. `error` says why, for unreadable.
enum class EntryKind : uint8_t { none, file, folder, link, fifo, socket, device, unreadable };
EntryKind entryAt(const std::filesystem::path& path, std::string* error = nullptr);
EntryKind entryBehind(const std::filesystem::path& path, std::string* error = nullptr);

// The path with every link in it resolved. `error` is
// no_such_file_or_directory when it names nothing and
// too_many_symbolic_link_levels for a loop of links.
std::filesystem::path realPath(const std::filesystem::path& path, std::error_code& error);

// A new folder; a file, a link or an empty folder removed (never what a
// link names). `error` says why not.
bool makeFolderAt(const std::filesystem::path& path, std::string& error);
bool removeEntry(const std::filesystem::path& path, std::string& error);

// The names of a folder's entries (not "." and ".."), in no set order.
// `error` says why not.
bool listFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& names, std::string& error);

// A file opened for copying: the source read without blocking on a pipe
// and only when it is a file; the copy created anew, never through a link.
struct CopiedFile {
    std::intptr_t handle = -1;
    uint64_t size = 0;
    uint32_t permissions = 0;  // of the source, where the system has them
};
enum class CopyOpen : uint8_t { ok, unreadable, notAFile };
CopyOpen openCopySource(const std::filesystem::path& path, CopiedFile& file, std::string& error);
bool createCopy(const std::filesystem::path& path, const CopiedFile& source, CopiedFile& file, std::string& error);
// Bytes read, 0 at the end, -1 on failure (with `error`).
int64_t readCopy(const CopiedFile& file, char* bytes, size_t count, std::string& error);
bool writeCopy(const CopiedFile& file, const char* bytes, size_t count, std::string& error);
bool closeCopy(CopiedFile& file, std::string& error);

}  // namespace bench
