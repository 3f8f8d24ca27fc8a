// Shared by the posix decoder and engine, for the host audio hook only: the
// file being decoded and a digest of the PCM it has delivered so far, so
// that the source voice made for that PCM can be named after its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pcm_digest.h"

#include "platform/posix/audio_host_hook.h"

namespace posix_audio {

// The hosting program's hook table, or null when it exports none.
const HostAudioHookTable* hostAudioHook();

using PcmDigest = platform::PcmDigest;

struct DecodedSound {
    std::string file;
    PcmDigest digest;
};

// The sound of the reader open now (only tracked while a hook exists), or null.
const DecodedSound* soundBeingDecoded();

}  // namespace posix_audio
