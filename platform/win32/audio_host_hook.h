// What a hosting program on this backend may learn of the audio that the
// plug-ins it has loaded make. A program that wants it exports from its
// executable
//
//   extern "C" __declspec(dllexport) const HostAudioHookTable* HostAudioHook(void);
//
// which the backend looks up once with GetProcAddress on the process's
// executable. Without that export nothing here is called and the backend
// behaves as it always does, and so it does with a table that lacks a
// member. Every call comes on the thread that made the engine call behind
// it, never on the engine's mixer thread.
#pragma once

#include <xaudio2.h>

extern "C" {

struct HostAudioHookTable {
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
