// Keyboard state of the hosting process, as the plug-ins read it.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int kVirtualKeyShift = 0x10;
inline constexpr int kVirtualKeyP = 0x50;

// Single-key query: true when the key is held (the 0x80 bit of the state).
bool keyHeld(int virtualKey);

// All 256 virtual keys; a key is held when its byte has the 0x80 bit set.
// False when the keyboard state cannot be read (keys then all read 0).
bool keyboardState(uint8_t keys[256]);

}  // namespace platform
