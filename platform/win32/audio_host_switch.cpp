// Whether the hosting program runs its plug-ins without sound: its own
// executable says so through its export HostWithoutAudio (platform/host_audio.h).
#include <cstdint>

#include "platform/audio.h"
#include "platform/program_exports.h"

bool platform::hostWithoutAudio() {
    using HostWithoutAudioFn = int32_t (*)();
    static const auto fn = reinterpret_cast<HostWithoutAudioFn>(platform::programFunction("HostWithoutAudio"));
    return fn != nullptr && fn() != 0;
}
