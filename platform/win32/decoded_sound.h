// Shared by the win32 decoder and engine, for the host audio hook only: the
// file being decoded and a digest of the PCM it has delivered so far. The
// source voice made while that file's reader is open is named after it at
// once; a voice made later for the same PCM (a copy of the sound, or a voice
// made anew for it) is named when its buffer is first submitted, by the
// digest of that buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pcm_digest.h"

#include "platform/win32/audio_host_hook.h"

namespace win32_audio {

// The hosting program's hook table, or null when it exports none.
const HostAudioHookTable* hostAudioHook();

using PcmDigest = platform::PcmDigest;

struct DecodedSound {
    std::string file;  // UTF-8
    PcmDigest digest;
};

// The sound of the reader open now (only tracked while a hook exists), or null.
const DecodedSound* soundBeingDecoded();

}  // namespace win32_audio
