#include "platform/program_exports.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

// The process's memory as the kernel lists it in /proc/self/maps: each
// mapping with its permissions and the file it maps.
namespace {

struct Mapping {
    uintptr_t start = 0;
    uintptr_t end = 0;
    bool readable = false;
    bool executable = false;
    std::string file;
};

// Calls visit(mapping) for the mappings in address order until it answers false.
template <typename Visit>
void forEachMapping(Visit visit) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) {
        return;
    }
    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, maps) > 0) {
        unsigned long start = 0;
        unsigned long end = 0;
        char permissions[5] = {};
        int fileAt = -1;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, permissions, &fileAt) < 3 || fileAt < 0) {
            continue;
        }
        Mapping mapping;
        mapping.start = start;
        mapping.end = end;
        mapping.readable = permissions[0] == 'r';
        mapping.executable = permissions[2] == 'x';
        mapping.file = line + fileAt;
        while (!mapping.file.empty() && mapping.file.back() == '\n') {
            mapping.file.pop_back();
        }
        if (!visit(mapping)) {
            break;
        }
    }
    std::free(line);
    std::fclose(maps);
}

// The program's file as its mappings name it.
std::string programFile() {
    char file[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", file, sizeof file);
    return length > 0 ? std::string(file, static_cast<size_t>(length)) : std::string();
}

}  // namespace

void* platform::programFunction(const char* name) {
    void* const address = dlsym(RTLD_DEFAULT, name);
    if (address == nullptr) {
        return nullptr;
    }
    const auto at = reinterpret_cast<uintptr_t>(address);
    const std::string program = programFile();
    bool code = false;
    forEachMapping([&](const Mapping& mapping) {
        if (at >= mapping.end) {
            return true;
        }
        code = at >= mapping.start && mapping.executable && !program.empty() && mapping.file == program;
        return false;
    });
    return code ? address : nullptr;
}

bool platform::readableMemory(const void* address, size_t bytes) {
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    const uintptr_t end = at + bytes;
    if (end < at) {
        return false;
    }
    // Each mapping must go on where the one before ended, until the end.
    forEachMapping([&](const Mapping& mapping) {
        if (at >= end || at < mapping.start) {
            return false;
        }
        if (at < mapping.end) {
            if (!mapping.readable) {
                return false;
            }
            at = mapping.end;
        }
        return true;
    });
    return at >= end;
}
