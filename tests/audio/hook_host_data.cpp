// The exports of a program that knows nothing of these names and exports
// them as variables: every name that camdrive looks up in its host is data
// here, of a kind that would mislead it were it taken for the function.
#include <cstdint>

#include "tests/audio/hook_host.h"

namespace {
uint8_t keyboard[256] = {};
}

extern "C" {
HOST_EXPORT int32_t HostWithoutAudio = 1;
HOST_EXPORT const void* HostAudioHook = &enginesCreated;
HOST_EXPORT uint32_t HostRandomNumber = 100;
HOST_EXPORT uint8_t* HostKeyboardState = keyboard;
HOST_EXPORT uint8_t HostKeyState = 0x80;
}

bool chooseExports(const std::string& name) { return name == "data"; }
