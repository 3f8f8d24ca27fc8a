// The posix backend's host audio hook: a program that exports HostAudioHook
// hears of the engine and of every voice with the file it plays, also of a
// voice that copies a decoded sound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/sound_voice.h"
#include "platform/posix/audio_host_hook.h"

namespace {

struct Heard {
    std::vector<std::string> events;
    std::map<FAudioSourceVoice*, std::string> voices;
};
Heard heard;

const HostAudioHookTable kTable = {
    platform::kHostAudioHookMagic,
    sizeof(HostAudioHookTable),
    [](FAudio*) { heard.events.push_back("engine"); },
    [](FAudio*, int exists) { heard.events.push_back(exists ? "master" : "no master"); },
    [](FAudio*, int running) { heard.events.push_back(running ? "running" : "stopped"); },
    [](FAudio*) { heard.events.push_back("releasing"); },
    [](FAudioSourceVoice* voice, const char* file) {
        heard.voices[voice] = std::filesystem::path(file).filename().string();
    },
    [](FAudioSourceVoice* voice) {
        heard.events.push_back("destroyed " + heard.voices[voice]);
        heard.voices.erase(voice);
    },
    nullptr,  // no interest in buffers: the backend calls only what is there
};

std::string nameOf(const SoundVoice& voice) {
    auto found = heard.voices.find(reinterpret_cast<FAudioSourceVoice*>(voice.sourceVoice));
    return found == heard.voices.end() ? "(none)" : found->second;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const HostAudioHookTable* HostAudioHook() { return &kTable; }

TEST(HostAudioHook, NamesEveryVoiceAndCopiesByTheirSoundAndFollowsTheEngine) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    audio = {};
    ASSERT_TRUE(startAudioEngine());
    {
        SoundVoice tone, s16, copy, loop;
        ASSERT_EQ(tone.loadFile(nullptr, std::filesystem::path(TEST_SOUNDS) / "frames.wav", 0, 2.0f), 0);
        ASSERT_EQ(s16.loadFile(nullptr, std::filesystem::path(TEST_SOUNDS) / "formats/s16.wav", 0, 2.0f), 0);
        ASSERT_EQ(loop.loadFile(nullptr, std::filesystem::path(TEST_SOUNDS) / "formats/float.wav", 255, 2.0f), 0);
        EXPECT_EQ(nameOf(tone), "frames.wav");
        EXPECT_EQ(nameOf(s16), "s16.wav");
        EXPECT_EQ(nameOf(loop), "float.wav");
        // A copy has no decoder of its own: it is named when its sound is first submitted.
        copy.copyFrom(tone);
        EXPECT_EQ(nameOf(copy), "(none)");
        copy.play(platform::kCommitNow);
        EXPECT_EQ(nameOf(copy), "frames.wav");
        copy.reset();
        platform::stopEngine(audio.audioEngine.get());
        platform::startEngine(audio.audioEngine.get());
    }
    audio = {};
    const std::vector<std::string> expected = {"engine",  "master",           "destroyed frames.wav", "stopped",
                                               "running", "destroyed float.wav", "destroyed s16.wav",
                                               "destroyed frames.wav", "releasing"};
    EXPECT_EQ(heard.events, expected);
}
