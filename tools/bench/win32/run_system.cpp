// The run's system calls on Windows: the bench's path and the loaded
// modules from the system, and the run folder's files through handles
// opened with FILE_FLAG_OPEN_REPARSE_POINT, so that a symbolic link or a
// junction is seen as itself. Other reparse points (files kept in the
// cloud by OneDrive, deduplicated files) are the files or folders they
// stand for.
#include <windows.h>
#include <psapi.h>

#include <vector>

#include "tools/bench/system.h"

namespace bench {

namespace {

// A path holds wide text on Windows, so going through one turns UTF-16 into UTF-8; the bytes are
// then copied one by one into a plain string, which is how this file hands out its names and error
// texts.
std::string utf8(const std::wstring& text) {
    const auto u8 = std::filesystem::path(text).u8string();
    return {u8.begin(), u8.end()};
}

// The system allocates the text itself, so its length needs no guess and LocalFree must release
// it. Inserts are ignored because no arguments are passed for placeholders such as %1 that some
// messages contain.
std::string errorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
    if (text != nullptr) LocalFree(text);
    // System messages end in a full stop and a line break, which would break up a sentence they
    // are put into: "Access is denied.\r\n" becomes "Access is denied".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.' ||
                                message.back() == L' ')) {
        message.pop_back();
    }
    // A code without a message, or one whose message was nothing but trimmed characters, is still
    // reported by its number.
    if (message.empty()) return "Windows error " + std::to_string(code);
    return utf8(message);
}

// Reads the thread's last error, so call it straight after the call that failed: another system
// call in between, even a successful close, may replace the code.
std::string systemError() { return errorText(GetLastError()); }

HANDLE handleOf(const CopiedFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

// Junctions carry the mount point tag, as do volumes mounted in a folder; both lead elsewhere and
// count as links here. Any other tag leaves the entry a plain file or folder.
bool isLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

// A name Windows does not accept can name no entry, so it counts as missing too. Other codes, such
// as access denied, leave open whether something is there, and the callers report those as
// failures.
bool missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
}

// \\?\C:\folder is C:\folder; \\?\UNC\server\share is \\server\share.
std::wstring withoutPrefix(std::wstring name) {
    if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + name.substr(8);
    // In \\?\C:\folder the drive letter is at index 4 and the colon at 5, hence the size check of
    // 6. Other prefixed forms, such as a volume named by its GUID, have no colon there and keep
    // the prefix they need.
    if (name.rfind(L"\\\\?\\", 0) == 0 && name.size() >= 6 && name[5] == L':') return name.substr(4);
    return name;
}

}  // namespace

std::filesystem::path programPath() {
    std::wstring name(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    // A length of 0 is a failure and a length equal to the buffer's size means the path was cut
    // off; either way the bare file name stands in, never half a path.
    if (length == 0 || length >= name.size()) return std::filesystem::path(L"camdrive-bench.exe");
    name.resize(length);
    return std::filesystem::path(name);
}

const char* pluginFileName() { return "camdrive.dll"; }

const char* otherSystemLibraryAdvice() { return ""; }

std::set<std::string> loadedLibraries() {
    std::set<std::string> names;
    std::vector<HMODULE> modules(1024);
    DWORD needed = 0;
    const HANDLE process = GetCurrentProcess();
    // A library may be loaded between two calls, so the list is asked for again with more room, at
    // most four times. With 8-byte handles, 9600 bytes needed means 1200 modules, and the next try
    // has room for 1264.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!K32EnumProcessModules(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                                   &needed)) {
            return names;
        }
        if (needed <= modules.size() * sizeof(HMODULE)) break;
        modules.resize(needed / sizeof(HMODULE) + 64);
    }
    // Drops the unused slots: 480 bytes needed with 8-byte handles leaves 60 of the 1024. The
    // smaller of the two counts is taken because `needed` may exceed what the buffer held.
    modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));
    // Windows' own libraries come and go with the audio and media calls of
    // the plug-in; the module list's libraries and what they bring lie elsewhere.
    std::wstring windows(MAX_PATH, L'\0');
    // The call returns the length written, so a failure leaves the string empty, and the test in
    // the loop below then filters nothing out.
    windows.resize(GetSystemWindowsDirectoryW(windows.data(), MAX_PATH));
    const auto windowsFolder = std::filesystem::path(windows).lexically_normal();
    for (const HMODULE module : modules) {
        std::wstring name(32768, L'\0');
        const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0 || length >= name.size()) continue;
        name.resize(length);
        const auto path = std::filesystem::path(name).lexically_normal();
        const auto relative = path.lexically_relative(windowsFolder);
        // The first part of the relative path tells inside from outside. C:\Windows\System32\a.dll
        // gives "System32" and is skipped; C:\Trains\a.dll gives ".." and is kept. A library on
        // another drive has no relative path at all, so it is given ".." here and kept as well.
        const auto first = relative.empty() ? std::wstring(L"..") : relative.begin()->native();
        if (!windows.empty() && first != L"..") continue;
        names.insert(utf8(name));
    }
    return names;
}

// Error output redirected to a file or a pipe has another type, which makes this false.
bool errorsOnTerminal() { return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR; }

EntryKind entryAt(const std::filesystem::path& path, std::string* error) {
    const auto target = systemPath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD code = GetLastError();
        if (error != nullptr) *error = errorText(code);
        return missing(code) ? EntryKind::none : EntryKind::unreadable;
    }
    // The attributes tell only that there is a reparse point, not which kind; the directory search
    // gives its tag in dwReserved0. If the search fails, the entry is judged by its attributes
    // alone.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(target.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            if (isLinkTag(found.dwReserved0)) return EntryKind::link;
        }
    }
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::folder : EntryKind::file;
}

EntryKind entryBehind(const std::filesystem::path& path, std::string* error) {
    // Asking for no access rights is enough to query the entry and works where reading its
    // contents would be refused. Backup semantics are required to open a folder, and without
    // FILE_FLAG_OPEN_REPARSE_POINT the system follows links, so a link whose target is gone comes
    // out as `none`.
    const HANDLE handle = CreateFileW(systemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (error != nullptr) *error = errorText(code);
        return missing(code) ? EntryKind::none : EntryKind::unreadable;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info);
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    if (!known && type != FILE_TYPE_DISK) return type == FILE_TYPE_PIPE ? EntryKind::fifo : EntryKind::device;
    if (!known) {
        if (error != nullptr) *error = systemError();
        return EntryKind::unreadable;
    }
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::folder : EntryKind::file;
}

std::filesystem::path realPath(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    const HANDLE handle = CreateFileW(systemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // The header promises these two portable conditions to callers; any other failure passes
        // through as the system's own code.
        error = missing(code)                          ? std::make_error_code(std::errc::no_such_file_or_directory)
                : code == ERROR_CANT_RESOLVE_FILENAME ? std::make_error_code(std::errc::too_many_symbolic_link_levels)
                                                       : std::error_code(static_cast<int>(code), std::system_category());
        return {};
    }
    std::wstring name(32768, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    // Taken before CloseHandle, which may overwrite it; the fallback below decides by this code.
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (length == 0 || length >= name.size()) {
        // Wine gives no final path longer than MAX_PATH: a path with no link
        // on its way is its own real path.
        const std::filesystem::path full = withoutPrefix(systemPath(path).native());
        std::filesystem::path walked;
        bool linked = false;
        for (const auto& part : full) {
            walked /= part;
            // The drive and root parts have no relative path and are not examined. For C:\a\b the
            // walk asks about C:\a, then C:\a\b; one link among them rules out the fallback.
            linked = linked || (walked.has_relative_path() && entryAt(walked) == EntryKind::link);
        }
        if (code == ERROR_MORE_DATA && !linked) return full;
        error = std::error_code(static_cast<int>(code), std::system_category());
        return {};
    }
    name.resize(length);
    return std::filesystem::path(withoutPrefix(name));
}

bool makeFolderAt(const std::filesystem::path& path, std::string& error) {
    if (CreateDirectoryW(systemPath(path).c_str(), nullptr)) return true;
    error = systemError();
    return false;
}

bool removeEntry(const std::filesystem::path& path, std::string& error) {
    // A link to a folder (a junction or a folder's symbolic link) goes as a
    // folder does, and its folder stays; a folder goes only when it is empty.
    const auto target = systemPath(path);
    // The attributes are those of the link itself, and a link to a folder has the directory bit,
    // which selects RemoveDirectoryW. When they cannot be read, DeleteFileW is tried and its error
    // becomes the reason given.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder ? RemoveDirectoryW(target.c_str()) : DeleteFileW(target.c_str())) return true;
    error = systemError();
    return false;
}

bool listFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& names, std::string& error) {
    std::wstring pattern = systemPath(folder).native();
    // The search needs a pattern, not the folder: \\?\C:\run becomes \\?\C:\run\*, while a root
    // that already ends in a backslash gets only the star.
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return true;  // not even . and ..: nothing in it
        error = errorText(code);
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        // Names are appended, so whatever the caller had in `names` stays, and a listing that
        // fails midway leaves the names found so far.
        if (name != L"." && name != L"..") names.emplace_back(name);
    } while (FindNextFileW(search, &found));
    // The loop ends both at the last entry and on an error, and only this code tells them apart;
    // it is read before FindClose can change it.
    const DWORD code = GetLastError();
    FindClose(search);
    if (code == ERROR_NO_MORE_FILES) return true;
    error = errorText(code);
    return false;
}

CopyOpen openCopySource(const std::filesystem::path& path, CopiedFile& file, std::string& error) {
    const HANDLE handle =
        CreateFileW(systemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A folder cannot be opened this way: name it for what it is.
        if (entryBehind(path) == EntryKind::folder) return CopyOpen::notAFile;
        error = errorText(code);
        return CopyOpen::unreadable;
    }
    // Stored before the checks that follow, so after `notAFile` or `unreadable` the handle may
    // still be open and closeCopy has to release it.
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    if (GetFileType(handle) != FILE_TYPE_DISK) return CopyOpen::notAFile;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // Because the handle was opened on the reparse point itself, a link shows up here with its own
    // tag and is refused instead of its target being copied.
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
         ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isLinkTag(tag.ReparseTag)))) {
        return CopyOpen::notAFile;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
        error = systemError();
        return CopyOpen::unreadable;
    }
    file.size = static_cast<uint64_t>(size.QuadPart);
    return CopyOpen::ok;
}

bool createCopy(const std::filesystem::path& path, const CopiedFile&, CopiedFile& file, std::string& error) {
    // CREATE_NEW fails on anything already there, a link included.
    const HANDLE handle = CreateFileW(systemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = systemError();
        return false;
    }
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

int64_t readCopy(const CopiedFile& file, char* bytes, size_t count, std::string& error) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB. Fewer bytes than `count`
    // is therefore no sign of the end; the caller reads on, each call continuing where the last
    // stopped, until it gets 0.
    const DWORD asked = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    if (!ReadFile(handleOf(file), bytes, asked, &got, nullptr)) {
        error = systemError();
        return -1;
    }
    return got;
}

bool writeCopy(const CopiedFile& file, const char* bytes, size_t count, std::string& error) {
    for (size_t done = 0; done < count;) {
        DWORD put = 0;
        const DWORD asked = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        // One call may write less than asked, so the loop goes on from `done`. A write that
        // succeeds with 0 bytes counts as a failure, since it would otherwise repeat forever.
        if (!WriteFile(handleOf(file), bytes + done, asked, &put, nullptr) || put == 0) {
            error = systemError();
            return false;
        }
        done += put;
    }
    return true;
}

bool closeCopy(CopiedFile& file, std::string& error) {
    if (file.handle == -1) return true;
    const bool closed = CloseHandle(handleOf(file));
    // Cleared even when closing failed, so the handle is not closed twice; a second call finds -1
    // and returns true.
    file.handle = -1;
    if (closed) return true;
    error = systemError();
    return false;
}

}  // namespace bench
