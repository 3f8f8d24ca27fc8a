// The motor voices on the recording fake engine: their frequency limit, the
// curve pair of each running state, the volume clamp, a missing sound file
// and the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "camdrive/config/motor_sound_config.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/motor_sounds.h"
#include "config_test_support.h"
#include "platform/fake/fake_platform.h"
#include "sound_test_support.h"

namespace {

using Calls = std::vector<std::string>;
using configtest::curve;
using configtest::Points;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);

class MotorSounds : public testing::Test {
protected:
    void SetUp() override {
        motorSounds = {};
        motorSoundConfig = {};
        audio = {};
        resetFakePlatform();
        platform::AudioEngine* engine = nullptr;
        platform::createAudioEngine(&engine);
        audio.audioEngine = EngineReference(engine);
    }
    void TearDown() override {
        motorSounds = {};
        motorSoundConfig = {};
        audio = {};
        EXPECT_EQ(fakePlatform.audio.engineReferences, 0) << "an engine reference leaked";
        resetFakePlatform();
    }
    static std::filesystem::path soundFile(size_t i) { return "/fake/plugin/motor" + std::to_string(i) + ".wav"; }
    // n motor sounds with empty curves, every file present but `missing`.
    void configure(size_t n, size_t missing = SIZE_MAX) {
        auto& config = motorSoundConfig;
        config.soundCount = n;
        for (size_t i = 0; i < n; ++i) {
            config.soundFiles.push_back(soundFile(i));
            if (i != missing) {
                fakePlatform.audio.files[soundFile(i)] = FakeMediaFile{};
            }
        }
        for (auto* list : {&config.powerVolume, &config.brakeVolume, &config.neutralVolume, &config.powerFrequency,
                           &config.brakeFrequency, &config.neutralFrequency}) {
            list->assign(n, CurveTable{});
        }
    }
    void update(float speed, float current) {
        VehicleState state{};
        state.speed = speed;
        state.current = current;
        updateMotorVoices(state);
    }
    Calls& calls() { return fakePlatform.audio.calls; }
    // Every case as with freshly made voices: nothing is known to be sent.
    static void forgetSentValues() {
        for (auto& voice : motorSounds.motorVoices) {
            voice.sentVolume = kNothingSent;
            voice.sentFrequencyRatio = kNothingSent;
        }
    }
};

TEST(MotorFrequencyLimit, GreatestOfThePointsAndTheValuesAt160HeldWithinTheEnginesRange) {
    struct Case {
        const char* name;
        Points power, brake, neutral;
        float limit;
    };
    const Case cases[] = {
        {"the power curve's value at 160 km/h", {{20, 1.0f}, {100, 1.8f}}, {{0, 1.0f}, {100, 1.5f}}, {{0, 1.2f}},
         2.4f},
        {"a greatest point above every value at 160 km/h", {{0, 1}, {50, 3}, {100, 1}}, {{0, 1}}, {{0, 1}}, 3.0f},
        {"the brake curve's", {{0, 1}}, {{0, 1}, {100, 2}}, {{0, 1.5f}}, 2.6f},
        {"the coasting curve's", {{0, 1}}, {{0, 1}}, {{0, 0.5f}, {10, 4}}, 4.0f + 150 * 0.35f},
        // An empty curve would look 160 km/h up to 160.
        {"empty curves add nothing", {}, {{0, 1}, {100, 1.5f}}, {}, 1.8f},
        {"no points at all", {}, {}, {}, 2.0f},
        {"above the engine's range", {{0, 1}, {100, 5000}}, {}, {}, 1024.0f},
        {"below the engine's range", {{0, 0.0001f}}, {{0, -3}}, {}, 1.0f / 1024.0f},
        {"a NaN bounds nothing", {{0, kNaN}}, {{0, 1.5f}}, {}, 1.5f},
        {"only NaN", {{0, kNaN}}, {}, {}, 2.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(motorFrequencyLimit(curve(c.power), curve(c.brake), curve(c.neutral)), c.limit) << c.name;
    }
}

TEST_F(MotorSounds, OneLoopingVoicePerSoundAndAMissingFileLeavesOnlyItsOwnVoiceSilent) {
    configure(3, 1);
    auto& config = motorSoundConfig;
    config.powerFrequency[0] = curve({{20, 1.0f}, {100, 1.8f}});  // limit 2.4 at 160 km/h
    config.powerFrequency[2] = curve({{0, 1.0f}, {50, 1.5f}});    // limit 2.6
    config.powerVolume[0] = curve({{0, 0.5f}});
    config.powerVolume[1] = curve({{0, 0.6f}});
    config.powerVolume[2] = curve({{0, 0.7f}});
    std::ostringstream log;
    createMotorVoices(&log);

    EXPECT_EQ(log.str(), soundtest::soundLines(soundFile(0)) + soundtest::soundLines(soundFile(1), 0x80070002) +
                             soundtest::soundLines(soundFile(2)));
    EXPECT_EQ(motorSounds.motorSoundCount, 3u);
    const auto& voices = motorSounds.motorVoices;
    ASSERT_EQ(voices.size(), 3u);
    EXPECT_NE(voices[0].sourceVoice, nullptr);
    EXPECT_EQ(voices[1].sourceVoice, nullptr);
    EXPECT_NE(voices[2].sourceVoice, nullptr);
    ASSERT_EQ(fakePlatform.audio.voices.size(), 2u);
    const auto& first = fakePlatform.audio.voice(1);
    EXPECT_EQ(first.flags, 0u) << "motor voices change pitch";
    EXPECT_FLOAT_EQ(first.maxFrequencyRatio, 2.4f);
    EXPECT_FLOAT_EQ(fakePlatform.audio.voice(2).maxFrequencyRatio, 2.6f);
    // Running silently from load on.
    ASSERT_EQ(first.submitted.size(), 1u);
    EXPECT_EQ(first.submitted[0].loopCount, 255u);
    EXPECT_TRUE(voices[0].playing);

    calls().clear();
    audio.operationSet = 4;
    update(40.0f, 120.0f);
    EXPECT_EQ(calls(), (Calls{"SetFrequencyRatio #1 1.2 set 4", "SetVolume #1 0.5 set 4",
                              "SetFrequencyRatio #2 1.4 set 4", "SetVolume #2 0.7 set 4"}));

    calls().clear();
    releaseMotorVoices();
    EXPECT_EQ(calls(), (Calls{"Stop #1 set 0", "DestroyVoice #1", "Release", "Stop #2 set 0", "DestroyVoice #2",
                              "Release"}));
    ASSERT_EQ(voices.size(), 3u);
    for (const auto& voice : voices) {
        EXPECT_EQ(voice.sourceVoice, nullptr);
        EXPECT_FALSE(voice.engine);
        EXPECT_FALSE(voice.waveFormat);
    }
    EXPECT_EQ(motorSounds.motorSoundCount, 3u);
    calls().clear();
    update(40.0f, 120.0f);
    EXPECT_TRUE(calls().empty());
}

TEST_F(MotorSounds, TheSignOfTheCurrentChoosesTheCurvePairAndANaNCurrentSkipsTheFrame) {
    configure(1);
    auto& config = motorSoundConfig;
    config.powerFrequency[0] = curve({{0, 1}, {100, 2}});
    config.powerVolume[0] = curve({{0, 0}, {100, 0.2f}});
    config.brakeFrequency[0] = curve({{0, 1}, {100, 1.4f}});
    config.brakeVolume[0] = curve({{0, 0}, {100, 0.4f}});
    config.neutralFrequency[0] = curve({{0, 1}, {100, 1.6f}});
    config.neutralVolume[0] = curve({{0, 0}, {100, 0.6f}});
    createMotorVoices(nullptr);

    const Calls powering{"SetFrequencyRatio #1 1.5 set 9", "SetVolume #1 0.1 set 9"};
    const Calls braking{"SetFrequencyRatio #1 1.2 set 9", "SetVolume #1 0.2 set 9"};
    const Calls coasting{"SetFrequencyRatio #1 1.3 set 9", "SetVolume #1 0.3 set 9"};
    struct Case {
        float current;
        Calls expected;
    };
    const Case cases[] = {
        {350.0f, powering}, {1e-30f, powering}, {-350.0f, braking}, {-1e-30f, braking},
        {0.0f, coasting},   {-0.0f, coasting},  {kNaN, {}},
    };
    for (const auto& c : cases) {
        forgetSentValues();
        calls().clear();
        audio.operationSet = 9;
        // Backwards at 50 km/h: the curves are looked up at the speed's absolute value.
        update(-50.0f, c.current);
        EXPECT_EQ(calls(), c.expected) << "current " << c.current << (std::signbit(c.current) ? " (negative)" : "");
    }
}

TEST_F(MotorSounds, TheVolumeIsHeldWithinSilenceAndFullAndANaNIsNotSent) {
    configure(1);
    createMotorVoices(nullptr);
    motorSoundConfig.neutralFrequency[0] = curve({{0, 1.25f}});
    struct Case {
        float fromCurve;
        const char* set;  // nullptr: no volume reaches the engine
    };
    const Case cases[] = {
        {1.7f, "1"}, {1.0f, "1"}, {0.5f, "0.5"}, {0.0f, "0"}, {-0.2f, "0"},
        {std::numeric_limits<float>::infinity(), "1"}, {-std::numeric_limits<float>::infinity(), "0"},
        {kNaN, nullptr},
    };
    for (const auto& c : cases) {
        motorSoundConfig.neutralVolume[0] = curve({{0, c.fromCurve}});
        forgetSentValues();
        calls().clear();
        update(30.0f, 0.0f);
        Calls expected{"SetFrequencyRatio #1 1.25 set 0"};
        if (c.set != nullptr) {
            expected.push_back(std::string("SetVolume #1 ") + c.set + " set 0");
        }
        EXPECT_EQ(calls(), expected) << c.fromCurve;
    }
}

// A NaN pitch makes the engine's resampler read out of bounds: no frame and
// no curve may send one. A frame whose speed is not finite leaves every
// voice as it was; a curve that gives a value that is not finite there
// leaves that value as it was.
TEST_F(MotorSounds, NothingThatIsNotFiniteReachesTheEngine) {
    configure(2);
    auto& config = motorSoundConfig;
    config.powerFrequency[0] = curve({{0, 1}, {100, 2}});
    config.powerVolume[0] = curve({{0, 0}, {100, 1}});
    config.powerFrequency[1] = curve({{0, 1}, {50, kNaN}, {100, std::numeric_limits<float>::infinity()}});
    config.powerVolume[1] = curve({{0, kNaN}, {100, 0.5f}});
    createMotorVoices(nullptr);

    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float speed;
        float current;
        Calls expected;
    };
    const Case cases[] = {
        {kNaN, 100.0f, {}},
        {kInf, 100.0f, {}},
        {-kInf, 100.0f, {}},
        {-kNaN, -kInf, {}},
        // Sound 1's curves give NaN or infinity at 80 km/h: only sound 0 changes.
        {80.0f, 100.0f, {"SetFrequencyRatio #1 1.8 set 0", "SetVolume #1 0.8 set 0"}},
        // The same values again: nothing to send.
        {80.0f, kInf, {}},
        // Far beyond the points: held within the voice's limit (2.6) and full volume.
        {3e38f, 100.0f, {"SetFrequencyRatio #1 2.6 set 0", "SetVolume #1 1 set 0"}},
    };
    for (const auto& c : cases) {
        calls().clear();
        update(c.speed, c.current);
        EXPECT_EQ(calls(), c.expected) << "speed " << c.speed << " current " << c.current;
    }
}

// Only what changes is sent: a steady frame leaves the engine alone.
TEST_F(MotorSounds, AFrameSendsOnlyTheValuesThatChanged) {
    configure(2);
    auto& config = motorSoundConfig;
    config.powerFrequency[0] = curve({{0, 1}, {100, 2}});
    config.powerVolume[0] = curve({{0, 0.5f}});
    config.powerFrequency[1] = curve({{0, 1.5f}});
    config.powerVolume[1] = curve({{0, 0}, {100, 1}});
    createMotorVoices(nullptr);
    audio.operationSet = 4;
    update(50.0f, 100.0f);
    calls().clear();
    update(50.0f, 100.0f);
    EXPECT_TRUE(calls().empty());
    update(60.0f, 100.0f);
    EXPECT_EQ(calls(), (Calls{"SetFrequencyRatio #1 1.6 set 4", "SetVolume #2 0.6 set 4"}));

    // The same speed on the other curve pair is looked up; a refused value
    // is tried again in the next frame even at the same speed.
    calls().clear();
    fakePlatform.audio.results["SetVolume"] = kFail;
    update(60.0f, -100.0f);
    fakePlatform.audio.results.clear();
    update(60.0f, -100.0f);
    update(60.0f, -100.0f);
    // (The empty brake frequency curves give the speed itself, held at each
    // voice's limit: sound 1's limit is the 1.5 it already has.)
    EXPECT_EQ(calls(), (Calls{"SetFrequencyRatio #1 2.6 set 4", "SetVolume #1 1 set 4", "SetVolume #2 1 set 4",
                              "SetVolume #1 1 set 4", "SetVolume #2 1 set 4"}));
}

}  // namespace

// An engine sizes a voice's resampling for its limit and need not hold the
// ratio to it (FAudio writes past its buffers): a voice must never play
// above its limit, not even at the engine's starting ratio of 1 before the
// first frame, nor through frames whose speed is not a number.
TEST_F(MotorSounds, NoVoicePlaysAboveItsLimitFromTheFirstStartOn) {
    struct Case {
        const char* name;
        Points frequency;
        float limit;
        const char* firstRatio;  // sent before the Start, or none
    };
    const Case cases[] = {
        {"a limit below 1", {{0, 0.5f}, {120, 0.8f}}, 0.8f + 40 * 0.0025f, "SetFrequencyRatio #1 0.9 set 0"},
        {"a limit below the engine's range", {{0, 0.0001f}}, 1.0f / 1024.0f, "SetFrequencyRatio #1 0.000976562 set 0"},
        {"a limit of exactly 1", {{0, 0.5f}, {160, 1.0f}}, 1.0f, nullptr},
        {"a limit above 1", {{0, 0.5f}, {120, 2.0f}}, 2.5f, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        configure(1);
        auto& config = motorSoundConfig;
        config.powerFrequency[0] = curve(c.frequency);
        config.brakeFrequency[0] = curve(c.frequency);
        config.neutralFrequency[0] = curve(c.frequency);
        createMotorVoices(nullptr);
        ASSERT_EQ(fakePlatform.audio.voices.size(), 1u);
        EXPECT_FLOAT_EQ(fakePlatform.audio.voice(1).maxFrequencyRatio, c.limit);
        const auto start = std::find(calls().begin(), calls().end(), "Start #1 set 0");
        ASSERT_NE(start, calls().end());
        const auto ratio = std::find_if(calls().begin(), calls().end(),
                                        [](const std::string& call) { return call.starts_with("SetFrequencyRatio"); });
        if (c.firstRatio == nullptr) {
            EXPECT_EQ(ratio, calls().end()) << "a voice that may play at 1 needs no ratio before its start";
        } else {
            ASSERT_NE(ratio, calls().end());
            EXPECT_EQ(*ratio, c.firstRatio);
            EXPECT_LT(ratio, start);
        }
        audio.operationSet = 2;
        for (const float speed : {kNaN, 0.0f, 60.0f, 1000.0f, kNaN, -std::numeric_limits<float>::infinity()}) {
            for (const float current : {100.0f, -100.0f, 0.0f}) {
                update(speed, current);
            }
        }
        EXPECT_FALSE(fakePlatform.audio.voice(1).exceededLimit);
    }
}

// The limit the engine is given is always one it accepts, and a voice
// whose limit cannot be applied before its start is not kept.
TEST_F(MotorSounds, AVoiceThatCannotBeBroughtDownToItsLimitIsNotKept) {
    configure(1);
    motorSoundConfig.powerFrequency[0] = curve({{0, 0.5f}});
    fakePlatform.audio.results["SetFrequencyRatio"] = kFail;
    createMotorVoices(nullptr);
    EXPECT_EQ(motorSounds.motorVoices[0].sourceVoice, nullptr);
    ASSERT_EQ(fakePlatform.audio.voices.size(), 1u);
    EXPECT_TRUE(fakePlatform.audio.voice(1).destroyed);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "Start #1 set 0"), 0);
}
