#include "platform/host_audio.h"

#include <cstdint>

namespace {
bool withoutAudio = false;
}

void platform::setHostWithoutAudio(bool without) { withoutAudio = without; }

// Exported by the program itself, where every plug-in loaded into this
// process finds it (platform/win32/audio_host_switch.cpp).
extern "C" __declspec(dllexport) int32_t HostWithoutAudio() { return withoutAudio ? 1 : 0; }
