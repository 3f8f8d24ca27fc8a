// The Windows bench's view of the plug-in's voices during a paced run: the
// win32 audio backend tells the hosting program, through the HostAudioHook
// the bench exports, which voices are made and ended, the files they play
// and when a buffer is queued; this keeps the voices and, at each frame,
// says which began or ceased to sound.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct VoiceEvents {
    // Files, named relative to the run's copy of the train with '/' (as
    // "kamujiku/ks01.wav"), of the voices that began to sound, or were given
    // a buffer anew while sounding, and of those that ceased to sound,
    // since the last takeVoiceEvents.
    std::vector<std::string> started;
    std::vector<std::string> stopped;
    // Whether any voice sounds now.
    bool anySounding = false;
};

// From now on the plug-in's voices are watched; their files are named
// relative to `trainCopy`.
void beginVoiceWatch(const std::filesystem::path& trainCopy);
// What changed since the last call (or since beginVoiceWatch).
VoiceEvents takeVoiceEvents();
// The hook does nothing from now on.
void endVoiceWatch();

}  // namespace bench
