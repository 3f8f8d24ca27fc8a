// The example train (examples/train with the sounds the build made) through
// Load, Elapse and Dispose on FAudio and libsndfile, headless with
// SDL_AUDIODRIVER=dummy. Waits are for behaviour, with generous limits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "camdrive/config/motor_sound_config.h"
#include "camdrive/config/needle_tables.h"
#include "camdrive/config/notch_tables.h"
#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"
#include "camdrive/sound/motor_sounds.h"
#include "platform/host_keyboard.h"
#include "tests/audio/eventually.h"
#include "tests/support/camdrive_state.h"

namespace {

// Counts matches that do not overlap, since each search resumes behind the last match: "aaa" holds
// "aa" once. The part must not be empty, or the search would stay at one place forever.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Gives each test its own copy of the train folder as the module directory, so that the log it
// reads back is the one its own Load wrote.
class ExampleTrain : public testing::Test {
protected:
    // The final 0 keeps a driver that the environment already names; dummy is only the default.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }
    void SetUp() override {
        reset();
        const uint8_t keys[256] = {};
        platform::setHostKeyboardState(keys);
        // The process id keeps test programs running at the same time apart; the empty last part
        // makes the path end in a separator.
        folder = std::filesystem::temp_directory_path() / ("camdrive-example-train-" + std::to_string(getpid())) / "";
        // The recursive copy does not overwrite, so files left under the same process id would
        // make it fail.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::copy(EXAMPLE_TRAIN, folder, std::filesystem::copy_options::recursive);
        ModuleDirectory = folder;
    }
    // Runs also after an ASSERT has ended the test early, so the folder goes then too.
    void TearDown() override {
        reset();
        std::filesystem::remove_all(folder);
    }
    static void reset() { resetCamdriveState(); }
    // The time stays 0 in every frame, and what Elapse writes to panel and sound is dropped: the
    // tests look at the voices instead.
    void frame(float speed, float current) {
        VehicleState state{};
        state.speed = speed;
        state.current = current;
        int32_t panel[256] = {};
        int32_t sound[256] = {};
        elapseFrame(state, panel, sound);
    }
    std::string logText() {
        // Binary mode keeps the \r\n that the checks search for. A missing log reads as an empty
        // string.
        std::ifstream in(folder / std::filesystem::path(u8"XAudio2初期化ログ.txt"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path folder;
};

TEST_F(ExampleTrain, EverySoundGetsAVoiceThatPlaysAndDisposeReleasesThemAndTheEngine) {
    loadPlugin();
    EXPECT_TRUE(loadErrors.errors.empty());
    const std::string log = logText();
    EXPECT_NE(log.find("モーター音の数は3個\r\n"), std::string::npos) << log;
    // Three motor sounds and 13 lines for the effects, although 14 effect voices are checked
    // below: one gets its voice without such a line.
    EXPECT_EQ(occurrences(log, "ソースボイスの作成成功\r\n"), 3u + 13u) << log;
    EXPECT_EQ(occurrences(log, "失敗"), 0u) << log;
    EXPECT_NE(log.find("air/bc.wav\r\n"), std::string::npos) << log;

    auto& motors = motorSounds.motorVoices;
    // Fatal, because with an empty list the loops over the motors would pass without checking
    // anything.
    ASSERT_EQ(motors.size(), 3u);
    for (const auto& voice : motors) {
        EXPECT_NE(voice.sourceVoice, nullptr);
    }
    auto& sounds = effectSounds;
    const SoundVoice* effects[] = {
        &sounds.resetSound,    &sounds.start1Sound,     &sounds.start2Sound,   &sounds.reverser1Sound,
        &sounds.reverser2Sound, &sounds.reverser3Sound, &sounds.notchOffSound, &sounds.breakerOffSound,
        &sounds.shindan1Sound, &sounds.shindan2Sound,   &sounds.watariSound,   &sounds.sapSound,
        &sounds.airLoopSound,  &sounds.reverser2RunSound,
    };
    for (const SoundVoice* voice : effects) {
        EXPECT_NE(voice->sourceVoice, nullptr);
    }
    // reverser2.wav: one second of mono 16-bit sound at 11025 Hz.
    EXPECT_EQ(sounds.reverser2Format.channels, 1);
    EXPECT_EQ(sounds.reverser2Format.bitsPerSample, 16);
    EXPECT_EQ(sounds.reverser2Frames, 11025u);

    // The motor sounds run under their curves' volume and pitch.
    frame(60.0f, 250.0f);
    for (const auto& voice : motors) {
        // Read anew for each voice, so its count must still be rising now, not merely have risen
        // once.
        const uint32_t before = voice.samplesPlayed();
        EXPECT_TRUE(eventually([&] { return voice.samplesPlayed() > before; }));
    }

    // The run voice of reverser2 goes on from where it was, on reverser2Sound.
    ASSERT_EQ(sounds.reverser2RunSound.play(audio.operationSet), 0);
    frame(60.0f, -250.0f);
    ASSERT_TRUE(eventually([&] { return reverser2FrameOf(sounds.reverser2RunSound) > 0; }));
    // Read again after the wait, so it may lie past the frame that ended it. From frame 2205, say,
    // 8820 of 11025 remain: 0.8 s, well within the 10 s limit below.
    const uint32_t reached = reverser2FrameOf(sounds.reverser2RunSound);
    EXPECT_LT(reached, sounds.reverser2Frames);
    sounds.reverser2RunSound.stop(audio.operationSet);
    playReverser2From(reached);
    frame(60.0f, 0.0f);
    EXPECT_TRUE(sounds.reverser2Sound.isPlaying());
    // Stopping by itself also shows that the resumed sound does not loop.
    EXPECT_TRUE(eventually([&] { return !sounds.reverser2Sound.isPlaying(); })) << "did not play to its end";

    disposePlugin();
    EXPECT_FALSE(audio.audioEngine);
    // The list and the effect pointers refer to global objects, which outlive Dispose and can
    // still be read here.
    for (const auto& voice : motors) {
        EXPECT_EQ(voice.sourceVoice, nullptr);
        EXPECT_FALSE(voice.engine);
    }
    for (const SoundVoice* voice : effects) {
        EXPECT_EQ(voice->sourceVoice, nullptr);
        EXPECT_FALSE(voice->engine);
    }
}

}  // namespace
