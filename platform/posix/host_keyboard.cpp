#include "platform/host_keyboard.h"

#include <cstring>

namespace {
uint8_t hostKeys[256];
}

// Read by every plug-in loaded into this process (platform/posix/keyboard.cpp).
extern "C" __attribute__((visibility("default"))) void HostKeyboardState(uint8_t keys[256]) {
    std::memcpy(keys, hostKeys, sizeof hostKeys);
}

// One key's state byte, for the single-key query, without copying all 256.
extern "C" __attribute__((visibility("default"))) uint8_t HostKeyState(int virtualKey) {
    return hostKeys[virtualKey & 0xFF];
}

void platform::setHostKeyboardState(const uint8_t keys[256]) { std::memcpy(hostKeys, keys, sizeof hostKeys); }
