#include "platform/host_audio.h"

#include <cstdint>

namespace {
bool withoutAudio = false;
}

void platform::setHostWithoutAudio(bool without) { withoutAudio = without; }

// Read by every plug-in loaded into this process (platform/posix/audio_host_switch.cpp).
extern "C" __attribute__((visibility("default"))) int32_t HostWithoutAudio() { return withoutAudio ? 1 : 0; }
