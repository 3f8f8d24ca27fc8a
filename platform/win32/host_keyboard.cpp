/*
 * Replaces the calling thread's key state table with the 256 given bytes.
 */
#include "platform/host_keyboard.h"

#include <windows.h>

#include <cstring>

void platform::setHostKeyboardState(const uint8_t keys[256]) {
    BYTE state[256];
    std::memcpy(state, keys, sizeof state);
    SetKeyboardState(state);
}
