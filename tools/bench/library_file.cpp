// What a library named in a module list is, read from its file: the PE
// headers and export directory of a Windows library here, a Linux (ELF)
// library by the system's seam. Nothing of it is loaded or run: a
// downloaded train's code must not run on `check`.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/plugin_api.h"
#include "tools/bench/bench.h"
#include "tools/bench/findings.h"
#include "tools/bench/system.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

// Bounds on what is read of a file, whatever its headers say.
constexpr uint32_t kMaxSections = 1000;
// The name count comes from the file as a 32-bit value, so a damaged header could otherwise ask
// for up to four billion reads.
constexpr uint32_t kMaxExportNames = 100'000;
constexpr size_t kMaxNameBytes = 64;

// Holds the opened library for the length of examineLibrary. The destructor closes the file on
// every return path, also after an open that failed, so closeLibraryFile has to accept a
// LibraryFile that was never opened. Pass it by reference, since a copy would run the close again.
struct OpenFile {
    LibraryFile file;
    uint64_t size = 0;
    ~OpenFile() { closeLibraryFile(file); }
};

// Every offset taken from a header passes through here. The offset is tested first so that the
// subtraction cannot wrap, as offset + count could. In a file of 100 bytes, 4 bytes at offset 96
// pass and 5 do not.
bool readAt(const OpenFile& file, uint64_t offset, void* out, size_t count) {
    if (offset > file.size || count > file.size - offset) return false;
    return readLibraryAt(file.file, offset, out, count);
}

// Puts an unsigned integer together byte by byte, so the result does not depend on the byte order
// of the machine the bench runs on: the bytes 64 86 give 0x8664. When the read fails, value keeps
// what it had.
template <typename T>
bool readValue(const OpenFile& file, uint64_t offset, T& value) {
    unsigned char bytes[sizeof(T)];
    if (!readAt(file, offset, bytes, sizeof bytes)) return false;
    uint64_t result = 0;
    for (size_t i = sizeof(T); i-- > 0;) result = (result << 8) | bytes[i];  // little-endian
    value = static_cast<T>(result);
    return true;
}

// The set is sorted, so the names come out in the same order on every run.
std::string listed(const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// ---- Windows (PE) ----

LibraryVerdict examinePe(const OpenFile& file) {
    const auto damaged = LibraryVerdict{"looks like a Windows file but its headers are damaged; give the library's file again", false};
    uint32_t peOffset = 0, signature = 0;
    // In the PE format the field at 0x3C holds the offset of the signature "PE\0\0", which read as
    // little-endian is 0x00004550. The order of the tests matters, as peOffset means something
    // only once its own read has succeeded.
    if (!readValue(file, 0x3C, peOffset) || !readValue(file, peOffset, signature) || signature != 0x00004550) {
        return {"is a DOS or Windows file without a Windows library's headers; give the library's file", false};
    }
    uint16_t machine = 0, sections = 0, optionalSize = 0, characteristics = 0, magic = 0;
    // The COFF header follows the 4-byte signature and is 20 bytes long, with the optional header
    // right after it. The sums are made in 64 bits so that a huge peOffset cannot wrap round to
    // the file's start.
    const uint64_t coff = uint64_t{peOffset} + 4, optional = coff + 20;
    if (!readValue(file, coff, machine) || !readValue(file, coff + 2, sections) || !readValue(file, coff + 16, optionalSize) ||
        !readValue(file, coff + 18, characteristics) || !readValue(file, optional, magic)) {
        return damaged;
    }
    // 0x2000 is the DLL flag of the characteristics. Testing it before the processor gives a
    // program the "not a library" answer whatever processor it was built for.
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
    // The number of directories stands in the 4 bytes just before the first one. A count of 0 is
    // not damage: exportRva stays 0 and the library is treated as exporting nothing.
    if (!readValue(file, directories - 4, directoryCount) || (directoryCount > 0 && !readValue(file, directories, exportRva))) {
        return damaged;
    }
    // The optional header's size is taken from the file, because the section table starts wherever
    // that header ends.
    const uint64_t sectionTable = optional + optionalSize;
    // Turns an address in the loaded image (RVA) into an offset in the file by finding the section
    // that holds it. With a section at address 0x1000 stored at file offset 0x400, the RVA 0x1234
    // becomes 0x634. False means that no section holds it or the table could not be read.
    const auto fileOffset = [&](uint32_t rva, uint64_t& offset) {
        for (uint32_t i = 0; i < std::min<uint32_t>(sections, kMaxSections); ++i) {
            uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawOffset = 0;
            const uint64_t entry = sectionTable + uint64_t{i} * 40;
            if (!readValue(file, entry + 8, virtualSize) || !readValue(file, entry + 12, virtualAddress) ||
                !readValue(file, entry + 16, rawSize) || !readValue(file, entry + 20, rawOffset)) {
                return false;
            }
            const uint32_t span = std::max(virtualSize, rawSize);
            // Comparing the distance into the section avoids the sum virtualAddress + span, which
            // could overflow 32 bits.
            if (rva >= virtualAddress && rva - virtualAddress < span) {
                offset = uint64_t{rawOffset} + (rva - virtualAddress);
                return true;
            }
        }
        return false;
    };
    std::set<std::string> exported;
    uint64_t exportOffset = 0;
    // An export table that is absent or cannot be located leaves the set empty, which ends in the
    // "exports none" verdict below and not in the damaged one.
    if (directoryCount > 0 && exportRva != 0 && fileOffset(exportRva, exportOffset)) {
        uint32_t nameCount = 0, namesRva = 0;
        uint64_t namesOffset = 0;
        if (readValue(file, exportOffset + 24, nameCount) && readValue(file, exportOffset + 32, namesRva) &&
            fileOffset(namesRva, namesOffset)) {
            // The name table is an array of 4-byte RVAs, one per name. The first entry that cannot
            // be followed ends the loop, and the names read until then still count.
            for (uint32_t i = 0; i < std::min(nameCount, kMaxExportNames); ++i) {
                uint32_t nameRva = 0;
                uint64_t nameOffset = 0;
                if (!readValue(file, namesOffset + uint64_t{i} * 4, nameRva) || !fileOffset(nameRva, nameOffset)) break;
                char name[kMaxNameBytes + 1] = {};
                // Near the end of the file only the bytes that are left are asked for, as readAt
                // refuses a read that is even partly outside. The inner min keeps the subtraction
                // from going below zero when nameOffset is past the end.
                const size_t count = static_cast<size_t>(std::min<uint64_t>(kMaxNameBytes, file.size - std::min(file.size, nameOffset)));
                if (!readAt(file, nameOffset, name, count)) break;
                exported.insert(std::string(name, strnlen(name, count)));
            }
        }
    }
    // The verdict is recognised by its opening words, so the text in exportProblem and this prefix
    // must change together. A library that lacks only some functions goes on to
    // examineWindowsLibrary.
    if (const auto problem = exportProblem(exported); problem.starts_with("exports none")) return {problem, false};
    return examineWindowsLibrary(exported);
}

}  // namespace

// An empty result means that nothing is missing. Lacking every function and lacking some give
// different texts, and examinePe stops only at the first.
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

// The kind of file is decided by its first bytes and not by its extension, so a renamed library is
// still recognised.
LibraryVerdict examineLibrary(const fs::path& library) {
    OpenFile file;
    switch (openLibraryFile(library, file.file)) {
        case LibraryOpen::unreadable:
            return {"cannot be read; check that the file can be read", false};
        case LibraryOpen::notAFile:
            return {"is not a file (a folder, a pipe or a device); name the library's file", false};
        case LibraryOpen::ok:
            break;
    }
    // Must come before the first readAt: the size starts at 0, and with that every read of a byte
    // or more is refused.
    file.size = file.file.size;
    char magic[4] = {};
    // The literal is split because a hex escape takes in all hex digits after it, and the E of ELF
    // would be read as part of \x7F.
    if (readAt(file, 0, magic, 4) && std::memcmp(magic, "\x7F" "ELF", 4) == 0) return examineElfLibrary(file.file);
    // Reads two bytes afresh, because the four-byte read above fails on a file of two or three
    // bytes.
    if (readAt(file, 0, magic, 2) && magic[0] == 'M' && magic[1] == 'Z') return examinePe(file);
    return {"is no library (neither a Linux .so nor a Windows .dll; perhaps a text file or a damaged download); "
            "name the plug-in's library",
            false};
}

}  // namespace bench
