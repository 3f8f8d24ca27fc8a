// The effect voices on the recording fake engine: their load order and the
// air loop's file, the second voice of reverser2.wav with its frame
// arithmetic, and their reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "camdrive/ground/module_directory.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"
#include "platform/fake/fake_platform.h"
#include "sound_test_support.h"

namespace {

using Calls = std::vector<std::string>;

// The fake files and the expected log lines are both built from this folder, so it has to be the
// one findModuleDirectory yields after resetFakePlatform; otherwise the loads would look for their
// files under other keys.
const std::filesystem::path kFolder = "/fake/plugin";

class EffectSounds : public testing::Test {
protected:
    // Old sounds go first, then the engine state, then the fake, so that what they still hold is
    // released into the fake that counted it. Some tests call this again at the top of a loop pass
    // to get a new fake whose voice numbers start at 1.
    void SetUp() override {
        effectSounds = {};
        audio = {};
        resetFakePlatform();
        findModuleDirectory();
        platform::AudioEngine* engine = nullptr;
        platform::createAudioEngine(&engine);
        // The holder takes over the reference createAudioEngine hands out and adds none, which is
        // why emptying audio in TearDown can bring the count to 0.
        audio.audioEngine = EngineReference(engine);
        for (const auto& file : soundtest::kEffectFiles) {
            fakePlatform.audio.files[kFolder / file] = FakeMediaFile{};
        }
        // With the full set of files present the air loop comes from air/bc.wav; this one is there
        // for the cases in which air/sap.wav fails to load.
        fakePlatform.audio.files[kFolder / "airloop.wav"] = FakeMediaFile{};
    }
    // The count is read after both globals are emptied but before the fake is reset, since the
    // reset would hide a leak.
    void TearDown() override {
        effectSounds = {};
        audio = {};
        EXPECT_EQ(fakePlatform.audio.engineReferences, 0) << "an engine reference leaked";
        resetFakePlatform();
        findModuleDirectory();
    }
    // reverser2.wav as a PCM file of `bytes` bytes in one sample.
    void reverser2(uint16_t channels, size_t bytes) {
        FakeMediaFile file;
        // The block size is 2 bytes per channel, so 88200 bytes hold 44100 mono frames or 22050
        // stereo frames.
        file.format = {platform::kWaveFormatPcm, channels, 22050, 22050u * 2 * channels,
                       static_cast<uint16_t>(2 * channels), 16, 0};
        file.samples = {std::vector<uint8_t>(bytes, 7)};
        // Replaces the default file from SetUp, so the helper has to run between SetUp and
        // loadEffectSounds.
        fakePlatform.audio.files[kFolder / "kamujiku/reverser2.wav"] = file;
    }
    Calls& calls() { return fakePlatform.audio.calls; }
};

// The cases make air/sap.wav load, be absent, or open and then fail to read. Neither failure ends
// the load: it goes on to the air loop and takes airloop.wav instead of air/bc.wav.
TEST_F(EffectSounds, TwelveOneShotsInTheirOrderThenTheAirLoopWhoseFileDependsOnSap) {
    struct Case {
        const char* name;
        FakeMediaFile sap;
        bool sapPresent;
        unsigned sapCode;
        const char* airLoop;
    };
    FakeMediaFile undecodable;
    undecodable.readResult = static_cast<int32_t>(0xC00D36C4);
    undecodable.samples = {};
    const Case cases[] = {
        {"sap.wav loads", FakeMediaFile{}, true, 0, "air/bc.wav"},
        {"sap.wav missing", FakeMediaFile{}, false, 0x80070002, "airloop.wav"},
        {"sap.wav undecodable", undecodable, true, 0xC00D36C4, "airloop.wav"},
    };
    for (const auto& c : cases) {
        // gtest has already run SetUp once and will run TearDown once more. Both cope with state
        // that is already empty, so a pass can call them itself, and an ASSERT that leaves the
        // test early is still cleaned up.
        SetUp();
        if (c.sapPresent) {
            fakePlatform.audio.files[kFolder / "air/sap.wav"] = c.sap;
        } else {
            fakePlatform.audio.files.erase(kFolder / "air/sap.wav");
        }
        std::ostringstream log;
        loadEffectSounds(&log);

        std::string expected;
        // The log follows the load order: eleven files from the table, then air/sap.wav with its
        // result code, then the file chosen for the air loop.
        for (size_t i = 0; i < 11; ++i) {
            expected += soundtest::soundLines(kFolder / soundtest::kEffectFiles[i]);
        }
        expected += soundtest::soundLines(kFolder / "air/sap.wav", c.sapCode);
        expected += soundtest::soundLines(kFolder / c.airLoop);
        EXPECT_EQ(log.str(), expected) << c.name;

        // Every effect voice is made without pitch change and with the limit 2.
        const size_t voices = c.sapCode == 0 ? 13 : 12;
        // Eleven one-shots, air/sap.wav and the air loop make 13 voices; a failed air/sap.wav gets
        // no voice, which leaves 12.
        ASSERT_EQ(fakePlatform.audio.voices.size(), voices) << c.name;
        for (const auto& voice : fakePlatform.audio.voices) {
            EXPECT_EQ(voice.flags, 2u) << c.name;
            EXPECT_EQ(voice.maxFrequencyRatio, 2.0f) << c.name;
        }
        EXPECT_EQ(effectSounds.resetSound.loopCount, 0) << c.name;
        EXPECT_EQ(effectSounds.watariSound.loopCount, 0) << c.name;
        EXPECT_FALSE(effectSounds.resetSound.playing) << c.name;
        // The air loop runs silently from load on.
        const auto& airLoop = effectSounds.airLoopSound;
        EXPECT_TRUE(airLoop.isLooping()) << c.name;
        EXPECT_TRUE(airLoop.playing) << c.name;
        // The fake numbers voices from 1 as they are created and the air loop comes last, so its
        // number equals the voice count, #13 or #12.
        const std::string id = "#" + std::to_string(voices);
        // Operation set 0 takes effect at once instead of waiting for a commit, so the loop is
        // already running at volume 0 when the load returns.
        EXPECT_EQ(Calls(calls().end() - 3, calls().end()),
                  (Calls{"Start " + id + " set 0", "SetVolume " + id + " 0 set 0", "ReleaseSourceReader"}))
            << c.name;
        TearDown();
    }
}

// The frame count is bytes divided by block size, and the frame reached wraps at that count. Mono:
// 50000 - 44100 = 5900. Stereo: 50000 / 2 = 25000, and 25000 - 22050 = 2950. A file of 0 frames
// has nothing to wrap at, so the answer there has to be 0.
TEST_F(EffectSounds, Reverser2GetsASecondVoiceAndItsFramesFromItsFormat) {
    struct Case {
        const char* name;
        uint16_t channels;  // 0: reverser2.wav is missing
        size_t bytes;
        uint32_t frames;
        uint32_t samplesPlayed;
        uint32_t frameReached;
    };
    const Case cases[] = {
        {"mono 16-bit", 1, 88200, 44100, 50000, 5900},
        // The engine's count is divided by the channel count as well.
        {"stereo 16-bit", 2, 88200, 22050, 50000, 2950},
        {"no samples", 1, 0, 0, 50000, 0},
        {"missing", 0, 0, 0, 50000, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.channels == 0) {
            fakePlatform.audio.files.erase(kFolder / "kamujiku/reverser2.wav");
        } else {
            reverser2(c.channels, c.bytes);
        }
        loadEffectSounds(nullptr);
        const size_t voicesBefore = fakePlatform.audio.voices.size();
        // Has to follow the load, because the second voice is built from the samples and format
        // that reverser2Sound got there.
        prepareReverser2Run();

        const auto& sounds = effectSounds;
        EXPECT_EQ(sounds.reverser2Frames, c.frames) << c.name;
        EXPECT_EQ(sounds.reverser2Format.channels, c.channels) << c.name;
        EXPECT_EQ(sounds.reverser2Format.bitsPerSample, c.channels == 0 ? 0 : 16) << c.name;
        if (c.channels == 0) {
            // A missing file leaves the run sound with neither voice nor engine reference, and
            // asking whether it plays or which frame it reached must still work.
            EXPECT_EQ(sounds.reverser2RunSound.sourceVoice, nullptr) << c.name;
            EXPECT_FALSE(sounds.reverser2RunSound.engine) << c.name;
            EXPECT_FALSE(sounds.reverser2RunSound.isPlaying()) << c.name;
            EXPECT_FALSE(sounds.reverser2Sound.isPlaying()) << c.name;
        } else {
            // Its own voice and its own copy of the samples.
            ASSERT_EQ(fakePlatform.audio.voices.size(), voicesBefore + 1) << c.name;
            EXPECT_NE(sounds.reverser2RunSound.sourceVoice, sounds.reverser2Sound.sourceVoice) << c.name;
            EXPECT_EQ(sounds.reverser2RunSound.pcmData, sounds.reverser2Sound.pcmData) << c.name;
            EXPECT_EQ(sounds.reverser2RunSound.loopCount, 0) << c.name;
            EXPECT_EQ(fakePlatform.audio.voices.back().flags, 2u) << c.name;
            // The count goes on all voices, so both sounds read the same figure whatever their
            // numbers are.
            for (auto& voice : fakePlatform.audio.voices) {
                voice.samplesPlayed = c.samplesPlayed;
            }
        }
        EXPECT_EQ(reverser2FrameOf(sounds.reverser2Sound), c.frameReached) << c.name;
        EXPECT_EQ(reverser2FrameOf(sounds.reverser2RunSound), c.frameReached) << c.name;
        TearDown();
    }
}

TEST_F(EffectSounds, AFormatWithoutChannelsGivesNoFramesAndFrameZero) {
    FakeMediaFile file;
    // Channel count and block size are both 0, so a division by either would fail; the 100 bytes
    // must still come out as 0 frames.
    file.format = {platform::kWaveFormatPcm, 0, 22050, 0, 0, 16, 0};
    file.samples = {std::vector<uint8_t>(100, 1)};
    fakePlatform.audio.files[kFolder / "kamujiku/reverser2.wav"] = file;
    loadEffectSounds(nullptr);
    prepareReverser2Run();
    EXPECT_EQ(effectSounds.reverser2Frames, 0u);
    fakePlatform.audio.voices.front().samplesPlayed = 1234;
    EXPECT_EQ(reverser2FrameOf(effectSounds.reverser2Sound), 0u);
}

TEST_F(EffectSounds, PlayReverser2FromPlaysFromThatFrameToTheEndInTheFramesBatch) {
    reverser2(1, 88200);
    loadEffectSounds(nullptr);
    prepareReverser2Run();
    const int id = 5;  // the fifth sound loaded
    // The fake's voice handle is the voice number cast to a pointer. This is an ASSERT because the
    // "#5" in the calls expected below depends on it.
    ASSERT_EQ(effectSounds.reverser2Sound.sourceVoice, reinterpret_cast<platform::SourceVoice*>(uintptr_t{id}));
    struct Case {
        uint32_t from;
        uint32_t length;
    };
    // The length is what remains of the file: 44100 - 20000 = 24100, and a single frame when
    // starting at the last one, 44099.
    const Case cases[] = {{0, 44100}, {20000, 24100}, {44099, 1}};
    for (const auto& c : cases) {
        // Without this the second pass would find the voice still started by the first and would
        // play on a new source voice, no longer #5.
        effectSounds.reverser2Sound.playing = false;  // idle since its last run
        calls().clear();
        audio.operationSet = 12;
        playReverser2From(c.from);
        EXPECT_EQ(calls(), (Calls{"FlushSourceBuffers #5", "GetState #5 flags 0", "SubmitSourceBuffer #5",
                                  "Start #5 set 12"}))
            << c.from;
        const auto& submitted = fakePlatform.audio.voice(id).submitted.back();
        EXPECT_EQ(submitted.playBegin, c.from);
        EXPECT_EQ(submitted.playLength, c.length);
        EXPECT_EQ(submitted.loopBegin, 0u);
        // No loop is asked for, and the buffer is still the whole file; the play range alone picks
        // the part that is heard.
        EXPECT_EQ(submitted.loopLength, 0u);
        EXPECT_EQ(submitted.loopCount, 0u);
        EXPECT_EQ(submitted.audioBytes, 88200u);
    }
}

// The frame a voice of reverser2.wav reaches is its engine's count since its
// last start, which not every engine resets at a start: a voice that has
// counted anything, or is still started, starts again on a new source voice
// for the same sound, in the frame's batch.
TEST_F(EffectSounds, AVoiceOfReverser2ThatHasCountedStartsAgainOnANewSourceVoice) {
    struct Case {
        const char* name;
        bool run;  // reverser2RunSound, else reverser2Sound
        bool playing;
        uint64_t samplesPlayed;
        bool renewed;
    };
    const Case cases[] = {
        {"never started", false, false, 0, false},
        {"stopped after counting", false, false, 3308, true},
        {"still started", false, true, 0, true},
        {"run voice, stopped after counting", true, false, 2500, true},
        {"run voice, still started", true, true, 2500, true},
    };
    for (const auto& c : cases) {
        SetUp();
        reverser2(1, 88200);
        loadEffectSounds(nullptr);
        prepareReverser2Run();
        SoundVoice& voice = c.run ? effectSounds.reverser2RunSound : effectSounds.reverser2Sound;
        // Loading makes voices #1 to #13, with reverser2Sound as #5, and prepareReverser2Run adds
        // #14.
        const int id = c.run ? 14 : 5;
        voice.playing = c.playing;
        fakePlatform.audio.voice(id).samplesPlayed = c.samplesPlayed;
        calls().clear();
        audio.operationSet = 7;
        if (c.run) {
            playReverser2Run();
        } else {
            playReverser2From(20000);
        }
        // A replacement gets the next number, 15, since the fake does not hand out the number of a
        // destroyed voice again.
        const int now = c.renewed ? 15 : id;
        EXPECT_EQ(voice.sourceVoice, reinterpret_cast<platform::SourceVoice*>(uintptr_t(now))) << c.name;
        const std::string at = " #" + std::to_string(now);
        EXPECT_EQ(Calls(calls().end() - 2, calls().end()), (Calls{"SubmitSourceBuffer" + at, "Start" + at + " set 7"}))
            << c.name;
        if (c.renewed) {
            EXPECT_NE(std::find(calls().begin(), calls().end(), "DestroyVoice #" + std::to_string(id)), calls().end())
                << c.name;
            const auto& renewed = fakePlatform.audio.voice(now);
            EXPECT_EQ(renewed.flags, 2u) << c.name;
            EXPECT_EQ(renewed.maxFrequencyRatio, 2.0f) << c.name;
            EXPECT_EQ(renewed.format.channels, 1) << c.name;
            EXPECT_EQ(renewed.submitted.back().audioBytes, 88200u) << c.name;
        } else {
            EXPECT_EQ(fakePlatform.audio.voices.size(), 14u) << c.name;
        }
        const auto& submitted = fakePlatform.audio.voice(now).submitted.back();
        EXPECT_EQ(submitted.playBegin, c.run ? 0u : 20000u) << c.name;
        // The run voice plays the file whole: XAudio2 takes begin 0 with length 0 as the entire
        // buffer. The other voice gets 44100 - 20000 = 24100 frames.
        EXPECT_EQ(submitted.playLength, c.run ? 0u : 24100u) << c.name;
        EXPECT_TRUE(voice.playing) << c.name;
        TearDown();
    }

    // A new voice refused: the sound is left without one, harmless.
    SetUp();
    reverser2(1, 88200);
    loadEffectSounds(nullptr);
    prepareReverser2Run();
    // Being marked as started forces a replacement, and the refusal below is set after the load,
    // so it hits the replacement and not the voices made before.
    effectSounds.reverser2Sound.playing = true;
    fakePlatform.audio.results["CreateSourceVoice"] = static_cast<int32_t>(0x8007000E);
    calls().clear();
    playReverser2From(100);
    EXPECT_EQ(effectSounds.reverser2Sound.sourceVoice, nullptr);
    EXPECT_FALSE(effectSounds.reverser2Sound.isPlaying());
    EXPECT_EQ(reverser2FrameOf(effectSounds.reverser2Sound), 0u);
    const auto starts = [](const std::string& call) { return call.rfind("Start", 0) == 0; };
    EXPECT_EQ(std::count_if(calls().begin(), calls().end(), starts), 0);
}

TEST_F(EffectSounds, ResetReleasesEveryVoiceInLoadOrderWithTheRunVoiceLast) {
    reverser2(1, 100);
    loadEffectSounds(nullptr);
    prepareReverser2Run();
    effectSounds.reverser2RunSound.pending = true;
    calls().clear();
    resetEffectSounds();
    Calls expected;
    // Numbers 1 to 13 are the load order and 14 is the run voice. Each voice is destroyed before
    // its engine reference is released, and a running one is stopped first; the run voice was
    // merely pending, so it gets no Stop.
    for (int id = 1; id <= 14; ++id) {
        if (id == 13) {
            expected.push_back("Stop #13 set 0");  // the air loop is running
        }
        expected.push_back("DestroyVoice #" + std::to_string(id));
        expected.push_back("Release");
    }
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(fakePlatform.audio.engineReferences, 1) << "only the engine's own reference is left";
    EXPECT_FALSE(effectSounds.reverser2RunSound.pending);
    EXPECT_FALSE(effectSounds.airLoopSound.waveFormat);
}

}  // namespace
