// The example train's sounds through Load, Elapse and Dispose on the
// recording fake engine: what the start-up log says, which voices are made
// with which settings, the motor update at the end of each frame and the
// order of the release.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camdrive/config/motor_sound_config.h"
#include "camdrive/config/needle_tables.h"
#include "camdrive/config/notch_tables.h"
#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"
#include "camdrive/sound/motor_sounds.h"
#include "platform/fake/fake_platform.h"
#include "sound_test_support.h"
#include "tests/support/camdrive_state.h"

namespace {

using Calls = std::vector<std::string>;

// The order is the load order, so these become voices 1 to 3 of the fake engine.
const char* const kMotorFiles[] = {"motor/motor.wav", "motor/gear.wav", "motor/blower.wav"};

// Each test works on its own copy of the example train, because Load writes its log into the
// module folder and the source tree must stay as it is.
class ExampleTrainSounds : public testing::Test {
protected:
    void SetUp() override {
        reset();
        folder = std::filesystem::temp_directory_path() / ("camdrive-example-train-sounds-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::copy(std::filesystem::path(SOURCE_DIR) / "examples/train", folder,
                              std::filesystem::copy_options::recursive);
        // The module file is set after the reset, which would undo it, and before
        // findModuleDirectory, which derives the folder from it.
        fakePlatform.moduleFile = folder / "camdrive.so";
        findModuleDirectory();
        // The decoder is faked, so each sound needs an entry under its full path; a path without
        // one would load as a missing file.
        for (const char* file : kMotorFiles) {
            fakePlatform.audio.files[folder / file] = FakeMediaFile{};
        }
        for (const auto& file : soundtest::kEffectFiles) {
            fakePlatform.audio.files[folder / file] = FakeMediaFile{};
        }
    }
    void TearDown() override {
        reset();
        resetFakePlatform();
        findModuleDirectory();
        std::filesystem::remove_all(folder);
    }
    static void reset() {
        resetCamdriveState();
        resetFakePlatform();
    }
    std::string logText() {
        // Binary mode keeps the CR LF line ends for the comparison, and the u8 literal fixes the
        // encoding of the file name.
        std::ifstream in(folder / std::filesystem::path(u8"XAudio2初期化ログ.txt"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    Calls& calls() { return fakePlatform.audio.calls; }

    std::filesystem::path folder;
};

TEST_F(ExampleTrainSounds, LoadMakesEveryVoiceElapseUpdatesTheMotorsLastAndDisposeReleasesAll) {
    loadPlugin();
    EXPECT_TRUE(loadErrors.errors.empty());

    std::string expected = "2026年12月16日9時5分7秒42\r\nXAudio2初期化開始\r\nXAudio2作成成功\r\n"
                           "マスターボイスの作成成功\r\nモーター音の数は3個\r\n";
    for (const char* file : kMotorFiles) {
        expected += soundtest::soundLines(folder / file);
    }
    for (const auto& file : soundtest::kEffectFiles) {
        expected += soundtest::soundLines(folder / file);
    }
    expected += "2026年12月16日9時5分7秒42\r\nXAudio2初期化完了\r\n";
    EXPECT_EQ(logText(), expected);

    // Three motor voices that change pitch, each limited by its curves; the
    // thirteen effect voices; then the second voice of reverser2.wav.
    const auto& voices = fakePlatform.audio.voices;
    ASSERT_EQ(voices.size(), 17u);
    // The second limit comes from a line that starts at 0.3 and rises 1.9 per 120, read at 160:
    // about 2.83.
    const float motorLimits[] = {2.5f, 0.3f + 1.9f / 120.0f * 160.0f, 1.0f};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(voices[i].flags, 0u) << i;
        EXPECT_FLOAT_EQ(voices[i].maxFrequencyRatio, motorLimits[i]) << i;
    }
    for (size_t i = 3; i < 17; ++i) {
        // Flag 2 is XAudio2's no-pitch flag. Only the motor voices go without it, since their
        // frequency ratio changes while they run.
        EXPECT_EQ(voices[i].flags, 2u) << i;
        EXPECT_EQ(voices[i].maxFrequencyRatio, 2.0f) << i;
    }
    // The fake engine's handles are the voice numbers themselves, so the pointer value 17 means
    // the last voice made.
    EXPECT_EQ(effectSounds.reverser2RunSound.sourceVoice, reinterpret_cast<platform::SourceVoice*>(uintptr_t{17}));

    calls().clear();
    VehicleState state{};
    state.speed = 60.0f;
    state.current = 250.0f;
    int32_t panel[256] = {};
    int32_t sound[256] = {};
    elapseFrame(state, panel, sound);
    ASSERT_GE(calls().size(), 7u);
    // Only the tail is compared, as other sounds may make calls earlier in the frame. The motors
    // must come last, directly before the commit.
    EXPECT_EQ(Calls(calls().end() - 7, calls().end()),
              (Calls{"SetFrequencyRatio #1 1.25 set 0", "SetVolume #1 0.48 set 0", "SetFrequencyRatio #2 1.25 set 0",
                     "SetVolume #2 0.24 set 0", "SetFrequencyRatio #3 1 set 0", "SetVolume #3 0.19 set 0",
                     "CommitChanges 0"}));

    calls().clear();
    disposePlugin();
    // Each voice holds an engine reference of its own, so each destruction is followed by a
    // Release. The motors loop and are running, so they get a Stop but no flush.
    Calls released;
    for (int id = 1; id <= 3; ++id) {
        released.insert(released.end(), {"Stop #" + std::to_string(id) + " set 0", "DestroyVoice #" + std::to_string(id),
                                         "Release"});
    }
    // The numbers follow kEffectFiles from 4 on: shindan1 is the ninth file and so voice 12, and
    // the thirteenth is voice 16. A voice that is not playing is destroyed without a Stop.
    for (int id = 4; id <= 17; ++id) {
        if (id == 12) {
            // shindan1, the step sound that the frame's rise of the current started
            released.insert(released.end(), {"Stop #12 set 0", "FlushSourceBuffers #12"});
        }
        if (id == 16) {
            released.push_back("Stop #16 set 0");  // the air loop
        }
        released.insert(released.end(), {"DestroyVoice #" + std::to_string(id), "Release"});
    }
    released.push_back("Release");  // the engine itself
    EXPECT_EQ(calls(), released);
    // Load's own reference plus one per voice must all have been given back, or the engine would
    // outlive Dispose.
    EXPECT_EQ(fakePlatform.audio.engineReferences, 0);
    EXPECT_FALSE(audio.audioEngine);
}

}  // namespace
