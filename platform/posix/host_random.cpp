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

// Read by every plug-in loaded into this process (platform/posix/random.cpp).
extern "C" __attribute__((visibility("default"))) uint32_t HostRandomNumber() {
    return platform::nextHostRandomNumber();
}
