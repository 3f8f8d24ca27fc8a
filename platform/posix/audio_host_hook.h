// What a hosting program on this backend may learn of the audio that the
// plug-ins it has loaded make. A program that wants it exports the function
//
//   extern "C" const HostAudioHookTable* HostAudioHook(void);
//
// which the backend looks up once with dlsym(RTLD_DEFAULT) and calls only
// when it is code of the program's own image (platform/program_exports.h).
// The table it answers must begin with kHostAudioHookMagic and its size
// (sizeof(HostAudioHookTable) as the program was built) and have every
// member but bufferSubmitted. Without the export, or with a table that is
// not such, nothing here is called and the backend behaves as it always
// does. A larger size is fine: members are only ever added at the end, and
// those the size does not cover are not called. Every call comes on the
// thread that made the engine call behind it.
#pragma once

#include <FAudio.h>

#include <cstdint>

#include "platform/program_exports.h"

extern "C" {

struct HostAudioHookTable {
    uint32_t magic;  // platform::kHostAudioHookMagic
    uint32_t size;   // sizeof(HostAudioHookTable)
    // A new engine, before its mastering voice exists: the moment to set an
    // engine procedure (FAudio_SetEngineProcedureEXT).
    void (*engineCreated)(FAudio* audio);
    // The engine's mastering voice was made (1) or ended (0); without one
    // the engine mixes nothing.
    void (*masteringVoice)(FAudio* audio, int exists);
    // The engine was started (1) or stopped (0); a stopped engine mixes nothing.
    void (*engineRunning)(FAudio* audio, int running);
    // The engine's last reference is going: its mixer thread must not be
    // held up from now on.
    void (*engineReleasing)(FAudio* audio);
    // A source voice and the sound file whose PCM it plays (UTF-8 path as it
    // was opened; empty when unknown). A copy of a decoded sound is named
    // when its first buffer is submitted.
    void (*voiceCreated)(FAudioSourceVoice* voice, const char* file);
    void (*voiceDestroyed)(FAudioSourceVoice* voice);
    // A buffer was queued on a source voice: a one-shot sound starts (again)
    // from it. A voice restarted while it sounds is stopped, flushed and
    // given its buffer anew, which only this call shows. May be null.
    void (*bufferSubmitted)(FAudioSourceVoice* voice);
};

using HostAudioHookFn = const HostAudioHookTable* (*)();
}
