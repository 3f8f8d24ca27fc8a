// A module list's library as Linux reads it: the file through a descriptor
// (never blocking on a pipe), an ELF library's headers and dynamic symbols
// through libelf, and a Windows library as one the simulator loads but this
// bench cannot.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tools/bench/system.h"

namespace bench {

namespace {

// Bounds on what is read of a file, whatever its headers say.
constexpr size_t kMaxSymbols = 1'000'000;
// A longer name is kept as its first 64 bytes, so an export of 70 characters enters the set cut
// short.
constexpr size_t kMaxNameBytes = 64;

// Both numbers stay zero until elfKindOf fills them. Zero is the ELF standard's "none" for class
// and machine, so an unread kind matches no real library.
struct ElfKind {
    int elfClass = 0;
    int machine = 0;
};

// Ends the libelf session on every way out of a function. elf_end does not close the descriptor,
// which stays with whoever opened it.
struct ElfHandle {
    Elf* elf = nullptr;
    ~ElfHandle() {
        if (elf != nullptr) elf_end(elf);
    }
};

// Writes kind and type only on success. An ar archive opens in libelf too, but elf_kind tells it
// apart and it is refused. elf_version must have been called before, or elf_begin fails.
bool elfKindOf(int fd, ElfKind& kind, int& type) {
    ElfHandle handle;
    handle.elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (handle.elf == nullptr || elf_kind(handle.elf) != ELF_K_ELF) return false;
    GElf_Ehdr header{};
    if (gelf_getehdr(handle.elf, &header) == nullptr) return false;
    kind = {gelf_getclass(handle.elf), header.e_machine};
    type = header.e_type;
    return true;
}

// The bench's own kind, which camdrive.so and its sub-plug-ins share.
ElfKind ownKind() {
    // Read once per process and kept, even if the read failed and left zeros. The first call
    // therefore has to come after elf_version, as it does in examineElfLibrary.
    static const ElfKind own = [] {
        ElfKind kind;
        int type = 0;
        const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            elfKindOf(fd, kind, type);
            close(fd);
        }
        return kind;
    }();
    return own;
}

}  // namespace

LibraryOpen openLibraryFile(const std::filesystem::path& path, LibraryFile& file) {
    // Not blocking: a FIFO put there would wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return LibraryOpen::unreadable;
    // Stored before the checks below, so a refused file still holds an open descriptor that
    // closeLibraryFile must close.
    file.handle = fd;
    struct stat status {};
    if (fstat(fd, &status) != 0) return LibraryOpen::unreadable;
    if (!S_ISREG(status.st_mode)) return LibraryOpen::notAFile;
    file.size = static_cast<uint64_t>(status.st_size);
    return LibraryOpen::ok;
}

void closeLibraryFile(LibraryFile& file) {
    if (file.handle >= 0) close(static_cast<int>(file.handle));
    // Makes a second call do nothing; the old number may by then belong to another open file.
    file.handle = -1;
}

bool readLibraryAt(const LibraryFile& file, uint64_t offset, void* out, size_t count) {
    // pread leaves the descriptor's position alone. A short read counts as failure: 64 bytes asked
    // at offset 60 of a 100-byte file yield 40, so the answer is false.
    return pread(static_cast<int>(file.handle), out, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

LibraryVerdict examineElfLibrary(const LibraryFile& file) {
    // libelf requires this call before any elf_begin, including those in elfKindOf and ownKind.
    if (elf_version(EV_CURRENT) == EV_NONE) return {"cannot be examined (libelf does not start); run check again", false};
    const int fd = static_cast<int>(file.handle);
    ElfKind kind;
    int type = 0;
    if (!elfKindOf(fd, kind, type)) return {"looks like a Linux file but its headers are damaged; give the library's file again", false};
    const ElfKind own = ownKind();
    if (kind.elfClass != own.elfClass || kind.machine != own.machine) {
        return {"is a Linux library for another processor or word size than this bench's; build it for this computer "
                "(64-bit) and name that build",
                false};
    }
    if (type != ET_DYN) return {"is a Linux program or object file, not a shared library (.so); name the plug-in's library", false};
    ElfHandle handle;
    handle.elf = elf_begin(fd, ELF_C_READ, nullptr);
    std::set<std::string> exported;
    size_t symbols = 0;
    for (Elf_Scn* section = elf_nextscn(handle.elf, nullptr); section != nullptr; section = elf_nextscn(handle.elf, section)) {
        GElf_Shdr header{};
        // The entry size divides the data size below, so a section that gives zero is passed over.
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_DYNSYM || header.sh_entsize == 0) continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (data == nullptr) continue;
        // For example, 240 bytes of 24-byte entries make 10 symbols.
        const size_t count = std::min<size_t>(data->d_size / header.sh_entsize, kMaxSymbols);
        // symbols runs on across sections, so the bound holds for the whole file and not for each
        // table.
        for (size_t i = 0; i < count && symbols < kMaxSymbols; ++i, ++symbols) {
            GElf_Sym symbol{};
            if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) break;
            // An undefined symbol is one the library imports, so only functions it defines itself
            // count as exports.
            if (symbol.st_shndx == SHN_UNDEF || GELF_ST_TYPE(symbol.st_info) != STT_FUNC) continue;
            // sh_link is the index of the string table that belongs to this symbol table; a bad
            // offset gives null.
            const char* name = elf_strptr(handle.elf, header.sh_link, symbol.st_name);
            if (name != nullptr) exported.insert(std::string(name, strnlen(name, kMaxNameBytes)));
        }
    }
    return {exportProblem(exported), false};
}

LibraryVerdict examineWindowsLibrary(const std::set<std::string>&) {
    // The true marks the library as one the simulator loads although this bench cannot; every ELF
    // verdict above carries false.
    return {"is a Windows library (.dll): the simulator loads it, but the bench on Linux cannot; to have it in a run, "
            "give camdrive-bench run the Linux build of it with --sub-plugin (for timerstop.dll: timerstop.so)",
            true};
}

}  // namespace bench
