// The run's system calls on Linux: the bench's path from /proc, the loaded
// objects from the dynamic loader, and the run folder's files through
// descriptors (O_NOFOLLOW, O_NONBLOCK) and lstat.
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/bench/system.h"

namespace bench {

namespace {

// Answers the run's questions about paths and folder entries on Linux and copies files, reporting
// failures through return values and error texts taken mostly from errno. entryAt and entryBehind
// share one classification and differ in whether a link is followed. A copy starts with
// openCopySource, whose permissions createCopy needs; readCopy and writeCopy then move the bytes,
// and closeCopy ends each side. The descriptor travels in CopiedFile between these calls.
std::string systemError() { return std::strerror(errno); }

// A link can only show up after lstat, since stat follows it. Character and block devices both
// fall through to device.
EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::file;
    if (S_ISDIR(mode)) return EntryKind::folder;
    if (S_ISLNK(mode)) return EntryKind::link;
    if (S_ISFIFO(mode)) return EntryKind::fifo;
    if (S_ISSOCK(mode)) return EntryKind::socket;
    return EntryKind::device;
}

// Reads errno, so nothing may come between the stat call and this one. ENOTDIR counts as none: for
// a/b where a is a plain file, there is no such entry.
EntryKind entry(int result, const struct stat& status, std::string* error) {
    if (result == 0) return kindOf(status.st_mode);
    if (error != nullptr) *error = systemError();
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::none : EntryKind::unreadable;
}

}  // namespace

std::filesystem::path programPath() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("camdrive-bench") : self;
}

const char* pluginFileName() { return "camdrive.so"; }

const char* otherSystemLibraryAdvice() { return "; a Windows library needs its Linux build given with --sub-plugin"; }

std::set<std::string> loadedLibraries() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The loader reports the main program with an empty name, which is left out.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
            }
            // Any other value would end the walk after this object.
            return 0;
        },
        &names);
    return names;
}

bool errorsOnTerminal() { return isatty(2) != 0; }

EntryKind entryAt(const std::filesystem::path& path, std::string* error) {
    struct stat status {};
    // Does not follow a link, so a dangling one is still a link here, while entryBehind finds
    // none.
    const int result = lstat(path.c_str(), &status);
    return entry(result, status, error);
}

EntryKind entryBehind(const std::filesystem::path& path, std::string* error) {
    struct stat status {};
    const int result = stat(path.c_str(), &status);
    return entry(result, status, error);
}

std::filesystem::path realPath(const std::filesystem::path& path, std::error_code& error) {
    return std::filesystem::canonical(path, error);
}

bool makeFolderAt(const std::filesystem::path& path, std::string& error) {
    // The umask narrows 0777. A folder that already exists is a failure too.
    if (mkdir(path.c_str(), 0777) == 0) return true;
    error = systemError();
    return false;
}

bool removeEntry(const std::filesystem::path& path, std::string& error) {
    // unlink refuses a folder with EISDIR on Linux, or EPERM by POSIX, and only then is rmdir
    // tried, which removes empty folders only. A link to a folder goes itself, and its target
    // stays.
    if (unlink(path.c_str()) == 0 || ((errno == EISDIR || errno == EPERM) && rmdir(path.c_str()) == 0)) return true;
    error = systemError();
    return false;
}

bool listFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& names, std::string& error) {
    std::error_code code;
    // The error code form does not throw on a failed open or step; names gathered before a failure
    // stay in the list.
    for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        names.push_back(it->path().filename());
    }
    if (code) error = code.message();
    return !code;
}

CopyOpen openCopySource(const std::filesystem::path& path, CopiedFile& file, std::string& error) {
    // Not blocking: a FIFO put there meanwhile would wait for a writer.
    const int in = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        error = systemError();
        return CopyOpen::unreadable;
    }
    // Kept before the check, so the caller has a descriptor to close even after notAFile.
    file.handle = in;
    struct stat status {};
    if (fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) return CopyOpen::notAFile;
    // Clears O_NONBLOCK, needed only for the open, now that the file is known to be a regular one.
    fcntl(in, F_SETFL, O_RDONLY);
    file.size = static_cast<uint64_t>(status.st_size);
    // Drops the setuid, setgid and sticky bits: 04755 becomes 0755.
    file.permissions = status.st_mode & 0777;
    return CopyOpen::ok;
}

bool createCopy(const std::filesystem::path& path, const CopiedFile& source, CopiedFile& file, std::string& error) {
    // O_EXCL fails if anything has the name, even a dangling link, so nothing is overwritten. The
    // owner can always read and write the copy: a 0444 source asks for 0644, before the umask.
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, source.permissions | 0600);
    if (out < 0) {
        error = systemError();
        return false;
    }
    file.handle = out;
    return true;
}

int64_t readCopy(const CopiedFile& file, char* bytes, size_t count, std::string& error) {
    for (;;) {
        const ssize_t got = read(static_cast<int>(file.handle), bytes, count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = systemError();
        // May be less than count; 0 is the end of the file.
        return got;
    }
}

bool writeCopy(const CopiedFile& file, const char* bytes, size_t count, std::string& error) {
    // write may take only a part: if 60 of 100 bytes go out, the next round sends the other 40
    // from bytes + 60.
    for (size_t done = 0; done < count;) {
        const ssize_t put = write(static_cast<int>(file.handle), bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        // Zero counts as failure as well, or the loop could turn forever without progress.
        if (put <= 0) {
            error = systemError();
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool closeCopy(CopiedFile& file, std::string& error) {
    if (file.handle < 0) return true;
    const int result = close(static_cast<int>(file.handle));
    // Cleared even when close fails, because Linux has freed the number by then and a second close
    // could hit another file.
    file.handle = -1;
    if (result == 0) return true;
    error = systemError();
    return false;
}

}  // namespace bench
