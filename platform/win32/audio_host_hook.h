// What a hosting program on this backend may learn of the audio that the
// plug-ins it has loaded make. A program that wants it exports from its
// executable the function
//
//   extern "C" __declspec(dllexport) const HostAudioHookTable* HostAudioHook(void);
//
// which the backend looks up once with GetProcAddress on the process's
// executable and calls only when it lies in executable memory of that
// image (platform/program_exports.h). The table it answers must begin with
// kHostAudioHookMagic and its size (sizeof(HostAudioHookTable) as the
// program was built) and have every member. Without the export, or with a
// table that is not such (a wrong magic number, too small a size, a member
// missing), nothing here is called and the backend behaves as it always
// does. A larger size is fine: members are only ever added at the end, and
// those the size does not cover are not called. Every call comes on the
// thread that made the engine call behind it, never on the engine's mixer
// thread.
#pragma once

#include <xaudio2.h>

#include <cstdint>

#include "platform/program_exports.h"

extern "C" {

struct HostAudioHookTable {
    uint32_t magic;  // platform::kHostAudioHookMagic
    uint32_t size;   // sizeof(HostAudioHookTable)
    // A new engine, running, before its mastering voice exists: the moment
    // to register for its processing-pass callbacks.
    void (*engineCreated)(IXAudio2* engine);
    // The engine was started (1) or stopped (0); a stopped engine mixes nothing.
    void (*engineRunning)(IXAudio2* engine, int running);
    // The engine's last reference is going: whatever was registered with it
    // must be taken back now.
    void (*engineReleasing)(IXAudio2* engine);
    // A source voice and the sound file whose PCM it plays (UTF-8 path as it
    // was opened; empty when unknown). A copy of a decoded sound is named
    // when its first buffer is submitted.
    void (*voiceCreated)(IXAudio2SourceVoice* voice, const char* file);
    void (*voiceDestroyed)(IXAudio2SourceVoice* voice);
    // A buffer was queued on a source voice: a one-shot sound starts (again)
    // from it. A voice restarted while it sounds is stopped, flushed and
    // given its buffer anew, which only this call shows.
    void (*bufferSubmitted)(IXAudio2SourceVoice* voice);
};

using HostAudioHookFn = const HostAudioHookTable* (*)();
}
