/*
 * Looks up functions exported by the running program and tests memory ranges for readability, both
 * by asking VirtualQuery about the pages.
 */
#include "platform/program_exports.h"

#include <windows.h>

namespace {

constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Guard and no-access pages are ruled out separately, because PAGE_GUARD is a flag set beside an
// otherwise fitting protection.
bool usable(const MEMORY_BASIC_INFORMATION& memory, DWORD access) {
    return memory.State == MEM_COMMIT && (memory.Protect & access) != 0 &&
           (memory.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
}

}  // namespace

void* platform::programFunction(const char* name) {
    const HMODULE program = GetModuleHandleW(nullptr);
    void* const address = reinterpret_cast<void*>(GetProcAddress(program, name));
    if (address == nullptr) {
        return nullptr;
    }
    // The image's sections are its allocation: a variable lies in one that
    // is not executable, a forwarded export in another module's.
    MEMORY_BASIC_INFORMATION memory{};
    if (VirtualQuery(address, &memory, sizeof memory) == 0) {
        return nullptr;
    }
    // A module handle is the image's base address, so it can be compared with the allocation base.
    return memory.AllocationBase == program && usable(memory, kExecutable) ? address : nullptr;
}

bool platform::readableMemory(const void* address, size_t bytes) {
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    const uintptr_t end = at + bytes;
    // The sum wrapped round the address space. Zero bytes give end == at and count as readable.
    if (end < at) {
        return false;
    }
    while (at < end) {
        MEMORY_BASIC_INFORMATION memory{};
        if (VirtualQuery(reinterpret_cast<const void*>(at), &memory, sizeof memory) == 0 ||
            !usable(memory, kReadable)) {
            return false;
        }
        // Steps to the next region: 0x20 bytes at 0x1FF0, in a region from 0x1000 to 0x2000, go on
        // at 0x2000.
        at = reinterpret_cast<uintptr_t>(memory.BaseAddress) + memory.RegionSize;
    }
    return true;
}
