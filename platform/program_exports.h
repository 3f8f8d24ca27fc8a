// What the hosting program (the executable of this process) offers the
// plug-ins it has loaded through exports of its own: HostRandomNumber,
// HostWithoutAudio, HostAudioHook and the like. A program that does not
// know these names may still export one of them as something else (a
// variable, say): only a function of the program itself is ever called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

// The address of the function that the program exports as `name`, or null:
// when it exports no such name, or when the export does not lie in
// executable memory of the program's own image.
void* programFunction(const char* name);

// Whether the `bytes` bytes from `address` are all committed memory that
// can be read.
bool readableMemory(const void* address, size_t bytes);

// Every table of functions a program hands the plug-ins begins with a magic
// number, which says which table it is, and its size in bytes as the
// program was built; function pointers follow. Members are only ever added
// at the end, so a program built for a later table gives a larger size.
struct HostTableHead {
    uint32_t magic;
    uint32_t size;
};

inline constexpr uint32_t kHostAudioHookMagic = 0x4B484143u;  // "CAHK" in memory

// Takes into `out` the table that the program's function `name` answers
// (const Table* name(void)): true when there is such a function and its
// table lies in readable memory and begins with `magic`. Only the members
// that the table's size covers are taken; the others are left null (a
// table too short for what the caller needs then lacks a member, which the
// caller checks), and whatever the table holds beyond a Table is not read.
// Otherwise `out` is left empty and false returned.
template <typename Table>
bool takeProgramTable(const char* name, uint32_t magic, Table& out) {
    out = Table{};
    const auto answer = reinterpret_cast<const Table* (*)()>(programFunction(name));
    if (answer == nullptr) {
        return false;
    }
    const void* const given = answer();
    if (given == nullptr || !readableMemory(given, sizeof(HostTableHead))) {
        return false;
    }
    HostTableHead head;
    std::memcpy(&head, given, sizeof head);
    if (head.magic != magic || head.size < sizeof(HostTableHead)) {
        return false;
    }
    // Whole members only: a size that ends inside one does not cover it.
    constexpr size_t kMember = sizeof(void (*)());
    const size_t covered = head.size < sizeof(Table) ? head.size : sizeof(Table);
    const size_t taken = sizeof(HostTableHead) + (covered - sizeof(HostTableHead)) / kMember * kMember;
    if (!readableMemory(given, taken)) {
        return false;
    }
    std::memcpy(static_cast<void*>(&out), given, taken);
    return true;
}

}  // namespace platform
