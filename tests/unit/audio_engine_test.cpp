// The audio start-up with its log, the frame batching and the P-key engine
// stop, on the recording fake engine.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"
#include "camdrive/sound/motor_sounds.h"
#include "camdrive/sound/sound_voice.h"
#include "platform/fake/fake_platform.h"
#include "sound_test_support.h"

namespace {

using Calls = std::vector<std::string>;

// The literal is too large for a signed 32-bit integer, so the cast gives the negative value that
// COM-style result codes use for failure.
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);

// Runs the start-up against a real folder for the log and the fake platform for everything else.
// The process id and the test's name go into the folder's name, so tests running at the same time
// do not share a log.
class AudioStartup : public testing::Test {
protected:
    // The sound globals are emptied before the fake is reset, so calls recorded while they let go
    // of their voices and engine do not reach the next test. The module directory is found last
    // because it is taken from moduleFile.
    void SetUp() override {
        motorSounds = {};
        effectSounds = {};
        audio = {};
        resetFakePlatform();
        loadErrors = {};
        folder = std::filesystem::temp_directory_path() /
                 ("camdrive-audio-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        fakePlatform.moduleFile = folder / "camdrive.so";
        findModuleDirectory();
    }
    void TearDown() override {
        motorSounds = {};
        effectSounds = {};
        audio = {};
        loadErrors = {};
        std::filesystem::remove_all(folder);
        resetFakePlatform();
    }
    // Read as binary so that the \r\n line ends stay visible to the comparison. A log that was not
    // created reads as an empty string.
    std::string logText() {
        std::ifstream in(folder / std::filesystem::path(u8"XAudio2初期化ログ.txt"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    Calls& calls() { return fakePlatform.audio.calls; }

    std::filesystem::path folder;
};

// Both stamps show the same time because the fake's clock stands still. Hours, minutes and seconds
// carry no leading zeros.
const std::string kStartLines = "2026年12月16日9時5分7秒42\r\nXAudio2初期化開始\r\n";
const std::string kEndLines = "2026年12月16日9時5分7秒42\r\nXAudio2初期化完了\r\n";

TEST_F(AudioStartup, ASuccessfulStartUpLogsEachStepAndBracketsTheDecodingWithTheMediaPlatform) {
    {
        // The inner scope closes this stream, so the old text is on disk before loadPlugin opens
        // the same file.
        std::ofstream old(folder / std::filesystem::path(u8"XAudio2初期化ログ.txt"));
        // Written over in place: what the new log does not cover must go.
        old << "the log of an earlier run, much longer than the new one will be " << std::string(8000, '.') << "\n";
    }
    loadPlugin();
    EXPECT_EQ(logText(), kStartLines + "XAudio2作成成功\r\nマスターボイスの作成成功\r\n" +
                             soundtest::noSoundLines(folder) + kEndLines);
    // An assertion that ends the test, since the next line takes iterators three calls in. The
    // fourth call is the closing MFShutdown.
    ASSERT_GE(calls().size(), 4u);
    EXPECT_EQ(Calls(calls().begin(), calls().begin() + 3), (Calls{"XAudio2Create", "CreateMasteringVoice", "MFStartup"}));
    EXPECT_EQ(calls().back(), "MFShutdown");
    // Back at zero: the one MFStartup was matched by one MFShutdown.
    EXPECT_EQ(fakePlatform.audio.mediaPlatformStarts, 0);
    EXPECT_TRUE(audio.audioEngine);
    EXPECT_NE(audio.masteringVoice, nullptr);
    EXPECT_TRUE(audio.logCreated);
    EXPECT_FALSE(audio.log.is_open());

    // Cleared so that only the calls of Dispose are compared. Releasing the engine is the single
    // call expected; the mastering voice gets no destroy call of its own.
    calls().clear();
    disposePlugin();
    EXPECT_EQ(calls(), (Calls{"Release"}));
    EXPECT_FALSE(audio.audioEngine);
    EXPECT_EQ(fakePlatform.audio.engineReferences, 0);
}

TEST_F(AudioStartup, EachFailureEndsTheStartUpWithItsCodeInItsOwnCase) {
    struct Case {
        const char* failing;
        int32_t code;
        std::string log;
        Calls calls;
        bool engineKept;
    };
    // The two stages write the code's prefix differently, 0x for the engine and 0X for the
    // mastering voice, and the log must keep both. A failed mastering voice leaves the engine in
    // place until Dispose.
    const Case cases[] = {
        {"XAudio2Create", kFail, kStartLines + "XAudio2作成失敗\r\nエラー:0x80004005\r\n", {"XAudio2Create"}, false},
        {"CreateMasteringVoice",
         static_cast<int32_t>(0x80070490),
         kStartLines + "XAudio2作成成功\r\nマスターボイスの作成失敗\r\nエラー:0X80070490\r\n",
         {"XAudio2Create", "CreateMasteringVoice", "DestroyMasteringVoice"},
         true},
    };
    for (const auto& c : cases) {
        // The test framework prepares the fixture once per test, so each case sets it up and tears
        // it down itself. Both must therefore bear being run twice in a row.
        SetUp();
        fakePlatform.audio.results[c.failing] = c.code;
        // The fake hands out a voice although it reports failure. The start-up has to destroy that
        // voice and leave the pointer null, hence DestroyMasteringVoice in the second case.
        fakePlatform.audio.masteringVoiceDespiteFailure = true;
        loadPlugin();
        EXPECT_EQ(logText(), c.log) << c.failing;
        EXPECT_EQ(calls(), c.calls) << c.failing;
        EXPECT_EQ(static_cast<bool>(audio.audioEngine), c.engineKept) << c.failing;
        EXPECT_EQ(audio.masteringVoice, nullptr);
        disposePlugin();
        EXPECT_EQ(fakePlatform.audio.engineReferences, 0) << c.failing;
        TearDown();
    }
}

// The failed MFStartup leaves no trace in the log, which reads as after a successful start-up.
TEST_F(AudioStartup, AMediaPlatformThatDoesNotStartIsNotShutDown) {
    fakePlatform.audio.results["MFStartup"] = kFail;
    loadPlugin();
    EXPECT_EQ(Calls(calls().begin(), calls().begin() + 3), (Calls{"XAudio2Create", "CreateMasteringVoice", "MFStartup"}));
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "MFShutdown"), 0);
    EXPECT_EQ(logText(), kStartLines + "XAudio2作成成功\r\nマスターボイスの作成成功\r\n" +
                             soundtest::noSoundLines(folder) + kEndLines);
}

TEST_F(AudioStartup, WithoutALogThereIsNoAudioAtAll) {
    // The parent folder does not exist, so the log cannot be created. The directory is looked up
    // again because SetUp already found one from the earlier path.
    fakePlatform.moduleFile = folder / "no-such-folder" / "camdrive.so";
    findModuleDirectory();
    loadPlugin();
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(audio.logCreated);
    EXPECT_FALSE(audio.audioEngine);
    EXPECT_FALSE(std::filesystem::exists(folder / "no-such-folder"));
}

// Calls the steps of the start-up by hand, in the order their lines must appear in the log.
TEST_F(AudioStartup, SoundsLoadedDuringTheStartUpAddTheirLinesAndTheCountLineIsPlain) {
    ASSERT_TRUE(openStartupLog());
    ASSERT_TRUE(startAudioEngine());
    logMotorSoundCount(3);
    FakeMediaFile file;
    fakePlatform.audio.files[folder / "a.wav"] = file;
    // As locals, the voices are gone before TearDown empties the audio state.
    SoundVoice good;
    SoundVoice missing;
    good.loadFile(startupLog(), dataFilePath("a.wav"), 0, 2.0f);
    // Not among the fake's files, so it fails with 0x80070002. The backslash must come out as a
    // folder separator, as the expected path shows.
    missing.loadFile(startupLog(), dataFilePath("kamujiku\\b.wav"), 0, 2.0f);
    logCompletionTime();
    closeStartupLog();
    EXPECT_EQ(startupLog(), nullptr);
    EXPECT_EQ(logText(), kStartLines + "XAudio2作成成功\r\nマスターボイスの作成成功\r\nモーター音の数は3個\r\n" +
                             "ソースボイスの作成成功\r\nファイル名：" + (folder / "a.wav").string() + "\r\n" +
                             "ソースボイスの作成失敗\r\nエラー:0X80070002\r\nファイル名：" +
                             (folder / "kamujiku" / "b.wav").string() + "\r\n" + kEndLines);
}

// The expected text comes from loadErrorReport itself, so this checks where the report stands,
// after the completion lines, and not its wording.
TEST_F(AudioStartup, TheLoadErrorReportFollowsTheStartUpInTheLog) {
    loadErrors.errors.push_back({"invalid stof argument", "/train/notch/notch.txt", 4});
    loadPlugin();
    EXPECT_EQ(logText(), kStartLines + "XAudio2作成成功\r\nマスターボイスの作成成功\r\n" +
                             soundtest::noSoundLines(folder) + kEndLines + loadErrorReport());
}

// Starts with a bare engine and zeroed counters, without log, mastering voice or sounds, so the
// recorded calls come from the frame functions alone.
class AudioFrames : public testing::Test {
protected:
    void SetUp() override {
        audio = {};
        resetFakePlatform();
        platform::AudioEngine* engine = nullptr;
        platform::createAudioEngine(&engine);
        audio.audioEngine = EngineReference(engine);
        calls().clear();
    }
    void TearDown() override {
        audio = {};
        resetFakePlatform();
    }
    // One frame in which a voice change is made in the frame's batch.
    void frame(bool pHeld) {
        // 0x50 is the virtual key code of P, and the bit 0x80 marks a key as down.
        fakePlatform.keys[0x50] = pHeld ? 0x80 : 0;
        beginAudioFrame();
        // Stands in the record for a voice change, showing which operation set is current between
        // begin and end and where a change falls among the engine's calls.
        fakePlatform.audio.calls.push_back("change in set " + std::to_string(audio.operationSet));
        endAudioFrame();
    }
    Calls& calls() { return fakePlatform.audio.calls; }
};

// The set number goes up by one per frame, starting from 0. In XAudio2 a change made with set 0
// takes effect immediately, so the first frame does not wait for its commit.
TEST_F(AudioFrames, EachFramesChangesAreCommittedTogetherTheFirstFrameAtOnce) {
    frame(false);
    frame(false);
    frame(false);
    EXPECT_EQ(calls(), (Calls{"change in set 0", "CommitChanges 0", "change in set 1", "CommitChanges 1",
                              "change in set 2", "CommitChanges 2"}));
    EXPECT_EQ(audio.operationSetCounter, 3u);
    EXPECT_EQ(audio.operationSet, 3u);
}

// The stop comes before the commit of the same frame, and the restart comes before the next
// frame's changes. With P held for a second frame the engine is therefore started and stopped
// again within it.
TEST_F(AudioFrames, ThePKeyStopsTheEngineAtTheEndOfEveryFrameItIsHeldAndTheNextFrameStartsIt) {
    frame(false);
    frame(true);
    EXPECT_TRUE(audio.engineRestartRequest);
    frame(true);
    frame(false);
    frame(false);
    EXPECT_FALSE(audio.engineRestartRequest);
    EXPECT_EQ(calls(), (Calls{"change in set 0", "CommitChanges 0",                                 //
                              "change in set 1", "StopEngine", "CommitChanges 1",                   //
                              "StartEngine", "change in set 2", "StopEngine", "CommitChanges 2",  //
                              "StartEngine", "change in set 3", "CommitChanges 3",                 //
                              "change in set 4", "CommitChanges 4"}));
}

TEST_F(AudioFrames, WithoutAnEngineFramesOnlyCountAndThePKeyRequestWaits) {
    // The calls are cleared afterwards so that letting go of the engine is not counted among the
    // frames' calls.
    audio.audioEngine.reset();
    calls().clear();
    frame(true);
    frame(false);
    EXPECT_EQ(calls(), (Calls{"change in set 0", "change in set 1"}));
    EXPECT_EQ(audio.operationSet, 2u);
    // The request is dropped only when an engine is there to be started, so it is still set after
    // a frame without the key.
    EXPECT_TRUE(audio.engineRestartRequest);
}

// No sounds are loaded, so the audio calls of elapseFrame are only those that begin and end the
// frame.
TEST_F(AudioFrames, ElapseBeginsAndEndsTheAudioFrame) {
    VehicleState state{};
    int32_t panel[256] = {};
    int32_t sound[256] = {};
    fakePlatform.keys[0x50] = 0x80;
    elapseFrame(state, panel, sound);
    fakePlatform.keys[0x50] = 0;
    elapseFrame(state, panel, sound);
    EXPECT_EQ(calls(), (Calls{"StopEngine", "CommitChanges 0", "StartEngine", "CommitChanges 1"}));
}

}  // namespace
