/*
 * Reads key state as the calling thread's message queue sees it.
 */
#include "platform/keyboard.h"

#include <windows.h>

#include <cstring>

bool platform::keyHeld(int virtualKey) { return (GetKeyState(virtualKey) & 0x80) != 0; }

bool platform::keyboardState(uint8_t keys[256]) {
    if (!GetKeyboardState(keys)) {
        // A failed read reports no key held.
        std::memset(keys, 0, 256);
        return false;
    }
    return true;
}
