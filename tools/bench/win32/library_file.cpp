// A module list's library as Windows reads it: the file through a handle
// (shared, so an open editor does not stop it), a Windows library as one
// the simulator loads, and a Linux (ELF) library recognised by its header
// alone: whatever it exports, the simulator on Windows cannot load it.
#include <windows.h>

#include "tools/bench/system.h"

namespace bench {

namespace {

HANDLE handleOf(const LibraryFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

}  // namespace

LibraryOpen openLibraryFile(const std::filesystem::path& path, LibraryFile& file) {
    const HANDLE handle = CreateFileW(systemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder cannot be opened this way: name it for what it is.
        return entryBehind(path) == EntryKind::folder ? LibraryOpen::notAFile : LibraryOpen::unreadable;
    }
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    if (GetFileType(handle) != FILE_TYPE_DISK) return LibraryOpen::notAFile;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size) || size.QuadPart < 0) return LibraryOpen::unreadable;
    file.size = static_cast<uint64_t>(size.QuadPart);
    return LibraryOpen::ok;
}

void closeLibraryFile(LibraryFile& file) {
    if (file.handle != -1) CloseHandle(handleOf(file));
    file.handle = -1;
}

bool readLibraryAt(const LibraryFile& file, uint64_t offset, void* out, size_t count) {
    if (count > 0xFFFF'FFFFu) return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFF'FFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    return ReadFile(handleOf(file), out, static_cast<DWORD>(count), &read, &at) && read == count;
}

LibraryVerdict examineElfLibrary(const LibraryFile&) {
    return {"is a Linux library or program (ELF), which the simulator on Windows cannot load; name the Windows "
            "build of it (a 64-bit .dll)",
            false};
}

LibraryVerdict examineWindowsLibrary(const std::set<std::string>& exported) { return {exportProblem(exported), false}; }

}  // namespace bench
