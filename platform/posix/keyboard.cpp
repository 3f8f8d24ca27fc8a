#include "platform/keyboard.h"

#include <cstring>

#include "platform/program_exports.h"

// The keyboard belongs to the hosting process: a host that has one exports
// HostKeyboardState (see host_keyboard.cpp). Without it there is no
// keyboard to read.
namespace {

using HostKeyboardStateFn = void (*)(uint8_t*);

// Looked up once, when the library is loaded into its host.
const auto hostKeyboard = reinterpret_cast<HostKeyboardStateFn>(platform::programFunction("HostKeyboardState"));

// A host may also answer for one key (HostKeyState), which saves a copy of
// the whole keyboard in every frame's P key poll.
using HostKeyStateFn = uint8_t (*)(int);
const auto hostKey = reinterpret_cast<HostKeyStateFn>(platform::programFunction("HostKeyState"));

}  // namespace

bool platform::keyboardState(uint8_t keys[256]) {
    if (auto fn = hostKeyboard) {
        fn(keys);
        return true;
    }
    std::memset(keys, 0, 256);
    return false;
}

bool platform::keyHeld(int virtualKey) {
    if (auto fn = hostKey) {
        return (fn(virtualKey) & 0x80) != 0;
    }
    uint8_t keys[256];
    keyboardState(keys);
    return (keys[virtualKey & 0xFF] & 0x80) != 0;
}
