// What a library named in a module list is, read from its file: the ELF
// headers and dynamic symbols of a Linux library (through libelf), the PE
// headers and export directory of a Windows one. Nothing of it is loaded or
// run: a downloaded train's code must not run on `check`.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/plugin_api.h"
#include "tools/bench/bench.h"
#include "tools/bench/findings.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

// Bounds on what is read of a file, whatever its headers say.
constexpr uint32_t kMaxSections = 1000;
constexpr uint32_t kMaxExportNames = 100'000;
constexpr size_t kMaxSymbols = 1'000'000;
constexpr size_t kMaxNameBytes = 64;

struct OpenFile {
    int fd = -1;
    uint64_t size = 0;
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

bool readAt(const OpenFile& file, uint64_t offset, void* out, size_t count) {
    if (offset > file.size || count > file.size - offset) return false;
    return pread(file.fd, out, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

template <typename T>
bool readValue(const OpenFile& file, uint64_t offset, T& value) {
    unsigned char bytes[sizeof(T)];
    if (!readAt(file, offset, bytes, sizeof bytes)) return false;
    uint64_t result = 0;
    for (size_t i = sizeof(T); i-- > 0;) result = (result << 8) | bytes[i];  // little-endian
    value = static_cast<T>(result);
    return true;
}

std::string listed(const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The plug-in functions among `exported`: empty when all are there.
std::string exportProblem(const std::set<std::string>& exported) {
    std::set<std::string> missing;
    for (const char* name : hostapi::kExportNames) {
        if (!exported.count(name)) missing.insert(name);
    }
    if (missing.size() == std::size(hostapi::kExportNames)) {
        return "exports none of the plug-in functions (Load, Elapse, ...), so it is no plug-in for the simulator; "
               "remove it from the list or name the plug-in's library";
    }
    return missing.empty() ? std::string() : "lacks the plug-in functions " + listed(missing) + "; camdrive calls only what it exports";
}

// ---- Windows (PE) ----

LibraryVerdict examinePe(const OpenFile& file) {
    const auto damaged = LibraryVerdict{"looks like a Windows file but its headers are damaged; give the library's file again", false};
    uint32_t peOffset = 0, signature = 0;
    if (!readValue(file, 0x3C, peOffset) || !readValue(file, peOffset, signature) || signature != 0x00004550) {
        return {"is a DOS or Windows file without a Windows library's headers; give the library's file", false};
    }
    uint16_t machine = 0, sections = 0, optionalSize = 0, characteristics = 0, magic = 0;
    const uint64_t coff = uint64_t{peOffset} + 4, optional = coff + 20;
    if (!readValue(file, coff, machine) || !readValue(file, coff + 2, sections) || !readValue(file, coff + 16, optionalSize) ||
        !readValue(file, coff + 18, characteristics) || !readValue(file, optional, magic)) {
        return damaged;
    }
    if ((characteristics & 0x2000) == 0) {
        return {"is a Windows program, not a library; name the plug-in's library (.dll) instead", false};
    }
    if (machine != 0x8664) {
        return {"is a Windows library for another processor (not 64-bit x64), which the simulator's 64-bit camdrive cannot "
                "load; name the 64-bit (x64) build of it",
                false};
    }
    // The export directory: data directory 0 of the optional header.
    const uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
    uint32_t directoryCount = 0, exportRva = 0;
    if (!readValue(file, directories - 4, directoryCount) || (directoryCount > 0 && !readValue(file, directories, exportRva))) {
        return damaged;
    }
    const uint64_t sectionTable = optional + optionalSize;
    const auto fileOffset = [&](uint32_t rva, uint64_t& offset) {
        for (uint32_t i = 0; i < std::min<uint32_t>(sections, kMaxSections); ++i) {
            uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawOffset = 0;
            const uint64_t entry = sectionTable + uint64_t{i} * 40;
            if (!readValue(file, entry + 8, virtualSize) || !readValue(file, entry + 12, virtualAddress) ||
                !readValue(file, entry + 16, rawSize) || !readValue(file, entry + 20, rawOffset)) {
                return false;
            }
            const uint32_t span = std::max(virtualSize, rawSize);
            if (rva >= virtualAddress && rva - virtualAddress < span) {
                offset = uint64_t{rawOffset} + (rva - virtualAddress);
                return true;
            }
        }
        return false;
    };
    std::set<std::string> exported;
    uint64_t exportOffset = 0;
    if (directoryCount > 0 && exportRva != 0 && fileOffset(exportRva, exportOffset)) {
        uint32_t nameCount = 0, namesRva = 0;
        uint64_t namesOffset = 0;
        if (readValue(file, exportOffset + 24, nameCount) && readValue(file, exportOffset + 32, namesRva) &&
            fileOffset(namesRva, namesOffset)) {
            for (uint32_t i = 0; i < std::min(nameCount, kMaxExportNames); ++i) {
                uint32_t nameRva = 0;
                uint64_t nameOffset = 0;
                if (!readValue(file, namesOffset + uint64_t{i} * 4, nameRva) || !fileOffset(nameRva, nameOffset)) break;
                char name[kMaxNameBytes + 1] = {};
                const size_t count = static_cast<size_t>(std::min<uint64_t>(kMaxNameBytes, file.size - std::min(file.size, nameOffset)));
                if (!readAt(file, nameOffset, name, count)) break;
                exported.insert(std::string(name, strnlen(name, count)));
            }
        }
    }
    if (const auto problem = exportProblem(exported); problem.starts_with("exports none")) return {problem, false};
    return {"is a Windows library (.dll): the simulator loads it, but the bench on Linux cannot; to have it in a run, "
            "give camdrive-bench run the Linux build of it with --sub-plugin (for timerstop.dll: timerstop.so)",
            true};
}

// ---- Linux (ELF) ----

struct ElfKind {
    int elfClass = 0;
    int machine = 0;
};

struct ElfHandle {
    Elf* elf = nullptr;
    ~ElfHandle() {
        if (elf != nullptr) elf_end(elf);
    }
};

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

LibraryVerdict examineElf(const OpenFile& file) {
    ElfKind kind;
    int type = 0;
    if (!elfKindOf(file.fd, kind, type)) return {"looks like a Linux file but its headers are damaged; give the library's file again", false};
    const ElfKind own = ownKind();
    if (kind.elfClass != own.elfClass || kind.machine != own.machine) {
        return {"is a Linux library for another processor or word size than this bench's; build it for this computer "
                "(64-bit) and name that build",
                false};
    }
    if (type != ET_DYN) return {"is a Linux program or object file, not a shared library (.so); name the plug-in's library", false};
    ElfHandle handle;
    handle.elf = elf_begin(file.fd, ELF_C_READ, nullptr);
    std::set<std::string> exported;
    size_t symbols = 0;
    for (Elf_Scn* section = elf_nextscn(handle.elf, nullptr); section != nullptr; section = elf_nextscn(handle.elf, section)) {
        GElf_Shdr header{};
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_DYNSYM || header.sh_entsize == 0) continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (data == nullptr) continue;
        const size_t count = std::min<size_t>(data->d_size / header.sh_entsize, kMaxSymbols);
        for (size_t i = 0; i < count && symbols < kMaxSymbols; ++i, ++symbols) {
            GElf_Sym symbol{};
            if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) break;
            if (symbol.st_shndx == SHN_UNDEF || GELF_ST_TYPE(symbol.st_info) != STT_FUNC) continue;
            const char* name = elf_strptr(handle.elf, header.sh_link, symbol.st_name);
            if (name != nullptr) exported.insert(std::string(name, strnlen(name, kMaxNameBytes)));
        }
    }
    return {exportProblem(exported), false};
}

}  // namespace

LibraryVerdict examineLibrary(const fs::path& library) {
    OpenFile file;
    // Not blocking: a FIFO put there would wait for a writer.
    file.fd = open(library.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (file.fd < 0 || fstat(file.fd, &status) != 0) return {"cannot be read; check that the file can be read", false};
    if (!S_ISREG(status.st_mode)) return {"is not a file (a folder, a pipe or a device); name the library's file", false};
    file.size = static_cast<uint64_t>(status.st_size);
    if (elf_version(EV_CURRENT) == EV_NONE) return {"cannot be examined (libelf does not start); run check again", false};
    char magic[4] = {};
    if (readAt(file, 0, magic, 4) && std::memcmp(magic, "\x7F" "ELF", 4) == 0) return examineElf(file);
    if (readAt(file, 0, magic, 2) && magic[0] == 'M' && magic[1] == 'Z') return examinePe(file);
    return {"is no library (neither a Linux .so nor a Windows .dll; perhaps a text file or a damaged download); "
            "name the plug-in's library",
            false};
}

}  // namespace bench
