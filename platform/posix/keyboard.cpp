#include "platform/keyboard.h"

#include <dlfcn.h>

#include <cstring>

// The keyboard belongs to the hosting process: a host that has one exports
// HostKeyboardState (see host_keyboard.cpp). Without it no key is held.
namespace {

using HostKeyboardStateFn = void (*)(uint8_t*);

HostKeyboardStateFn hostKeyboard() {
    static const auto fn = reinterpret_cast<HostKeyboardStateFn>(dlsym(RTLD_DEFAULT, "HostKeyboardState"));
    return fn;
}

}  // namespace

void platform::keyboardState(uint8_t keys[256]) {
    if (auto fn = hostKeyboard()) {
        fn(keys);
    } else {
        std::memset(keys, 0, 256);
    }
}

bool platform::keyHeld(int virtualKey) {
    uint8_t keys[256];
    keyboardState(keys);
    return (keys[virtualKey & 0xFF] & 0x80) != 0;
}
