// For a hosting program: sets the keyboard state that the plug-ins it has
// loaded read through platform/keyboard.h, as if those keys were held.
#pragma once

#include <cstdint>

namespace platform {

void setHostKeyboardState(const uint8_t keys[256]);

}  // namespace platform
