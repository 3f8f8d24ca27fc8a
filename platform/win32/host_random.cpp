#include "platform/host_random.h"

namespace {
uint32_t drawn = 0;
}

void platform::restartHostRandomSequence() { drawn = 0; }

uint32_t platform::nextHostRandomNumber() {
    const uint32_t number = (100 + 37 * (drawn % 200)) % 200;
    ++drawn;
    return number;
}

// Exported by the program itself, where every plug-in loaded into this
// process finds it (platform/win32/random.cpp).
extern "C" __declspec(dllexport) uint32_t HostRandomNumber() { return platform::nextHostRandomNumber(); }
