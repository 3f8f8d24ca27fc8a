// camdrive's sound layer on FAudio and libsndfile, headless (SDL_AUDIODRIVER=dummy
// plays in real time into nothing). Waits are for behaviour, with generous limits.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/sound_voice.h"
#include "platform/audio.h"
#include "platform/host_keyboard.h"
#include "tests/audio/eventually.h"

namespace {

const std::filesystem::path kSounds = TEST_SOUNDS;

// Replaces the whole key table, so the other keys are up. 0x50 is the P key's virtual code and
// 0x80 the bit that marks a key as held.
void holdP(bool held) {
    uint8_t keys[256] = {};
    keys[0x50] = held ? 0x80 : 0;
    platform::setHostKeyboardState(keys);
}

// Splits at CR LF and expects the text to end with one: "a\r\nb\r\n" gives "a" and "b", with start
// at 6, the text's size. A remainder fails the test and is not returned.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        out.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return out;
}

// Gives a test a newly started engine in the global audio state, with P up. The voices are locals
// of the test bodies, so they are gone before TearDown resets that state.
class RealAudio : public testing::Test {
protected:
    // The last argument 0 keeps a driver that is already set in the environment.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }
    void SetUp() override {
        // Drops what an earlier test may have left before the engine is started.
        audio = {};
        holdP(false);
        ASSERT_TRUE(startAudioEngine()) << "no audio engine; is SDL_AUDIODRIVER=dummy set?";
    }
    void TearDown() override {
        holdP(false);
        audio = {};
    }
    // Runs one frame with zeroed vehicle state, panel and sound arrays; what the tests look at is
    // its effect on the engine and on the pending batch.
    void frame() {
        VehicleState state{};
        int32_t panel[256] = {};
        int32_t sound[256] = {};
        elapseFrame(state, panel, sound);
    }
};

TEST_F(RealAudio, EveryFormatDecodesTo16BitPcmAtItsRateAndLevel) {
    struct Case {
        const char* file;
        uint16_t channels;
        bool lossy;
    };
    const Case cases[] = {
        {"u8.wav", 1, false},   {"s16.wav", 1, false},  {"s24.wav", 2, false},   {"s32.wav", 1, false},
        {"float.wav", 2, false}, {"tone.flac", 1, false}, {"tone.ogg", 2, true}, {"tone.mp3", 1, true},
    };
    for (const auto& c : cases) {
        SoundVoice voice;
        ASSERT_EQ(voice.loadFile(nullptr, kSounds / "formats" / c.file, 0, 2.0f), 0) << c.file;
        const auto& format = voice.waveFormat->basic;
        // 1 is the wave format tag for plain integer PCM, also expected for the float and the
        // compressed files.
        EXPECT_EQ(format.formatTag, 1) << c.file;
        EXPECT_EQ(format.channels, c.channels) << c.file;
        EXPECT_EQ(format.samplesPerSec, 22050u) << c.file;
        EXPECT_EQ(format.bitsPerSample, 16) << c.file;
        // Two bytes per sample: a stereo file has blocks of 4 bytes and 88200 bytes per second.
        EXPECT_EQ(format.blockAlign, 2 * c.channels) << c.file;
        EXPECT_EQ(format.avgBytesPerSec, 22050u * 2 * c.channels) << c.file;
        EXPECT_EQ(format.extraSize, 0) << c.file;
        EXPECT_NE(voice.sourceVoice, nullptr) << c.file;

        const size_t frames = voice.pcmData.size() / format.blockAlign;
        if (c.lossy) {  // MP3 adds encoder delay and padding of up to two of its frames
            EXPECT_GE(frames, 2205u) << c.file;
            // At most 2205 + 2304 = 4509 frames.
            EXPECT_LE(frames, 2205u + 2 * 1152u) << c.file;
        } else {
            // 2205 frames are a tenth of a second at 22050 Hz.
            EXPECT_EQ(frames, 2205u) << c.file;
        }
        int peak = 0;
        for (size_t i = 0; i + 1 < voice.pcmData.size(); i += 2) {
            // Joins the little-endian bytes, low one first: 0x00 0xC0 is 49152, which becomes
            // -16384 as int16.
            const auto sample = static_cast<int16_t>(voice.pcmData[i] | (voice.pcmData[i + 1] << 8));
            // Widened to int first, since the magnitude of -32768 does not fit in 16 bits.
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        // Half level: 16384 of 32768 (8-bit steps are 256).
        EXPECT_NEAR(peak, 16384, c.lossy ? 2500 : 300) << c.file;
        // The loaded PCM must not keep spare memory from growing while it was read.
        EXPECT_EQ(voice.pcmData.capacity(), voice.pcmData.size()) << c.file;
    }
}

TEST_F(RealAudio, A16BitWaveComesOutBitExact) {
    SoundVoice voice;
    ASSERT_EQ(voice.loadFile(nullptr, kSounds / "formats" / "s16.wav", 0, 2.0f), 0);
    std::ifstream in(kSounds / "formats" / "s16.wav", std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    // Stops here if the file is shorter than the PCM; the iterator below would otherwise lie
    // before its beginning.
    ASSERT_GE(file.size(), voice.pcmData.size());
    // The samples are the last chunk of the file.
    EXPECT_TRUE(std::equal(voice.pcmData.begin(), voice.pcmData.end(), file.end() - std::ssize(voice.pcmData)));
}

TEST_F(RealAudio, TheStartUpLogOfATrainFolderNamesEverySoundWithItsOutcome) {
    // Drops the engine that SetUp started without a log, so that the start below is written to the
    // log opened first.
    audio = {};
    // The process id keeps parallel runs apart. The empty last part gives the path a closing
    // separator, which the expected file names below rely on.
    const auto folder = std::filesystem::temp_directory_path() / ("camdrive-audio-startup-" + std::to_string(getpid())) / "";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy(kSounds / "startup", folder, std::filesystem::copy_options::recursive);
    ModuleDirectory = folder;

    ASSERT_TRUE(openStartupLog());
    ASSERT_TRUE(startAudioEngine());
    startMediaPlatformForLoad();
    std::vector<SoundVoice> voices(6);
    // These loads cover a good file, a missing one, a broken one, a file that is no sound, a path
    // with "..", and an MP3. The names use backslashes, yet the log must show them with slashes
    // and with ".." resolved.
    voices[0].loadFile(startupLog(), dataFilePath("kamujiku\\start1.wav"), 0, 2.0f);
    voices[1].loadFile(startupLog(), dataFilePath("kamujiku\\missing.wav"), 0, 2.0f);
    voices[2].loadFile(startupLog(), dataFilePath("kamujiku\\broken.wav"), 0, 2.0f);
    voices[3].loadFile(startupLog(), dataFilePath("air\\notes.txt"), 0, 2.0f);
    voices[4].loadFile(startupLog(), dataFilePath("kamujiku\\..\\airloop.wav"), 255, 2.0f);
    voices[5].loadFile(startupLog(), dataFilePath("kamujiku\\shindan2.mp3"), 0, 2.0f);
    shutDownMediaPlatformForLoad();
    logCompletionTime();
    // Closed before the file is read back below.
    closeStartupLog();

    std::ifstream in(folder / std::filesystem::path(u8"XAudio2初期化ログ.txt"), std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    auto logLines = lines(log);
    const std::regex stamp("[0-9]{4}年[0-9]{1,2}月[0-9]{1,2}日[0-9]{1,2}時[0-9]{1,2}分[0-9]{1,2}秒[0-9]{1,3}");
    // Needed before the index size() - 2 below, which would wrap for a shorter log.
    ASSERT_GE(logLines.size(), 2u);
    EXPECT_TRUE(std::regex_match(logLines.front(), stamp)) << logLines.front();
    EXPECT_TRUE(std::regex_match(logLines[logLines.size() - 2], stamp)) << logLines[logLines.size() - 2];
    // The times differ from run to run, so once their form is checked they give way to a fixed
    // text and the whole log can be compared.
    logLines.front() = "<time>";
    logLines[logLines.size() - 2] = "<time>";
    const std::string at = "ファイル名：" + folder.string();
    // A load writes its outcome, then an error code if it failed, then the file name. 0X80070002
    // is Windows' "file not found", 0XC00D36C4 Media Foundation's "unsupported byte stream type".
    EXPECT_EQ(logLines, (std::vector<std::string>{
                            "<time>",
                            "XAudio2初期化開始",
                            "XAudio2作成成功",
                            "マスターボイスの作成成功",
                            "ソースボイスの作成成功",
                            at + "kamujiku/start1.wav",
                            "ソースボイスの作成失敗",
                            "エラー:0X80070002",
                            at + "kamujiku/missing.wav",
                            "ソースボイスの作成失敗",
                            "エラー:0XC00D36C4",
                            at + "kamujiku/broken.wav",
                            "ソースボイスの作成失敗",
                            "エラー:0XC00D36C4",
                            at + "air/notes.txt",
                            "ソースボイスの作成成功",
                            at + "airloop.wav",
                            "ソースボイスの作成成功",
                            at + "kamujiku/shindan2.mp3",
                            "<time>",
                            "XAudio2初期化完了",
                        }));
    EXPECT_EQ(log.substr(0, 3).find("\xEF\xBB\xBF"), std::string::npos) << "no byte-order mark";
    // Loaded with 255 and started without a call to play; the others were loaded with 0.
    EXPECT_TRUE(voices[4].playing);
    voices.clear();
    std::filesystem::remove_all(folder);
}

TEST_F(RealAudio, AOneShotPlaysToItsEndAndPlaysAgainInItsStillStartedVoice) {
    SoundVoice voice;
    ASSERT_EQ(voice.loadFile(nullptr, kSounds / "formats" / "s16.wav", 0, 2.0f), 0);
    EXPECT_FALSE(voice.isPlaying());
    ASSERT_EQ(voice.play(platform::kCommitNow), 0);
    EXPECT_TRUE(voice.isPlaying());
    // isPlaying turns false once the sound has run out, while the playing member stays true. The
    // second play must therefore work on a voice that was not stopped.
    ASSERT_TRUE(eventually([&] { return !voice.isPlaying(); }));
    EXPECT_TRUE(voice.playing);  // our view: still started

    ASSERT_EQ(voice.play(platform::kCommitNow), 0);
    EXPECT_TRUE(voice.isPlaying());
    ASSERT_TRUE(eventually([&] { return !voice.isPlaying(); }));

    // 2200 and 5 add up to the 2205 frames that the format test finds in s16.wav, so the region
    // reaches exactly to the sound's end.
    voice.setPlayRegion(2200, 5);
    ASSERT_EQ(voice.play(platform::kCommitNow), 0);
    EXPECT_TRUE(eventually([&] { return !voice.isPlaying(); }));
}

TEST_F(RealAudio, AChangeInAFramesBatchWaitsForTheCommitAtTheFramesEnd) {
    SoundVoice voice;
    ASSERT_EQ(voice.loadFile(nullptr, kSounds / "frames.wav", 0, 2.0f), 0);
    frame();  // the first frame's batch is 0, applied at once
    ASSERT_NE(audio.operationSet, 0u);
    ASSERT_EQ(voice.play(audio.operationSet), 0);
    // That nothing happens cannot be polled for, so this waits a fixed time in which an
    // uncommitted start would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(voice.samplesPlayed(), 0u) << "started before the commit";
    // The end of this frame commits the batch that the play call was put into.
    frame();
    EXPECT_TRUE(eventually([&] { return voice.samplesPlayed() > 0; }));
}

TEST_F(RealAudio, ThePKeyStopsTheEngineAtTheFrameEndAndTheNextFrameStartsItAgain) {
    SoundVoice voice;
    // With 255 the sound starts on loading, so samples advance without a call to play.
    ASSERT_EQ(voice.loadFile(nullptr, kSounds / "frames.wav", 255, 2.0f), 0);
    ASSERT_TRUE(eventually([&] { return voice.samplesPlayed() > 0; })) << "the engine does not run";

    // Two readings 100 ms apart must agree. It is polled through eventually because the count may
    // still move just after the stop.
    const auto standsStill = [&] {
        const uint32_t before = voice.samplesPlayed();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return voice.samplesPlayed() == before;
    };
    holdP(true);
    frame();
    ASSERT_TRUE(eventually(standsStill)) << "still playing after a frame with P held";
    frame();  // held on: started at the frame's beginning, stopped again at its end
    ASSERT_TRUE(eventually(standsStill));
    const uint32_t frozen = voice.samplesPlayed();
    // A longer wait than in standsStill, to show that the count stays frozen and was not merely
    // caught between two updates.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(voice.samplesPlayed(), frozen);

    holdP(false);
    frame();
    EXPECT_TRUE(eventually([&] { return voice.samplesPlayed() > frozen; })) << "not resumed";
    // The frame that resumed the engine must also have cleared the request, or a later frame would
    // find it still pending.
    EXPECT_FALSE(audio.engineRestartRequest);
}

}  // namespace
