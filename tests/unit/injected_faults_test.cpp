// Every failure the audio engine and the decoder can report, injected on the
// recording fake under the example train: Load, a run of frames (with the
// P key stopping and restarting the engine) and Dispose survive each one,
// the start-up log says what failed where it is said, and nothing is left
// behind: every voice made is destroyed, every engine reference released
// and the media platform shut down as often as it started.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/module_directory.h"
#include "platform/fake/fake_platform.h"
#include "sound_test_support.h"
#include "tests/support/camdrive_state.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
const char* const kMotorFiles[] = {"motor/motor.wav", "motor/gear.wav", "motor/blower.wav"};

struct Fault {
    const char* name;
    std::function<void(const fs::path& folder)> inject;
    std::string logHas;  // empty: the log is not checked
};

class TrainOnFake : public testing::Test {
protected:
    void SetUp() override {
        resetCamdriveState();
        fakePlatform = {};
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        folder = fs::temp_directory_path() / ("camdrive-faults-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(folder);
        fs::copy(fs::path(SOURCE_DIR) / "examples/train", folder, fs::copy_options::recursive);
        fakePlatform.moduleFile = folder / "camdrive.so";
        findModuleDirectory();
        for (const char* file : kMotorFiles) fakePlatform.audio.files[folder / file] = FakeMediaFile{};
        for (const auto& file : soundtest::kEffectFiles) fakePlatform.audio.files[folder / file] = FakeMediaFile{};
    }
    void TearDown() override {
        resetCamdriveState();
        fakePlatform = {};
        findModuleDirectory();
        fs::remove_all(folder);
    }
    std::string logText() {
        std::ifstream in(folder / fs::path(u8"XAudio2初期化ログ.txt"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Load, frames of uneven length with power, brake and the P key, Dispose.
    void runTrain() {
        loadPlugin();
        setVehicleSpec({8, 0, 0, 0, 0});
        initializeRun(0);
        doorClose();
        setReverser(1);
        setPower(4);
        int32_t panel[256] = {};
        int32_t sound[256] = {};
        VehicleState state{};
        const int32_t steps[] = {0, 16, 33, 7, 100, 0, 250};
        for (int i = 0; i < 60; ++i) {
            if (i == 20) fakePlatform.keys[0x50] = 0x80;  // P held: the engine stops...
            if (i == 24) fakePlatform.keys[0x50] = 0;     // ...and starts again
            if (i == 30) setBrake(5);
            if (i == 35) setPower(0);
            state.time += steps[i % 7];
            state.speed = static_cast<float>(i * 2 % 70);
            state.current = i < 35 ? 300.0f : -200.0f;
            const HandleCommand command = elapseFrame(state, panel, sound);
            EXPECT_EQ(command.constantSpeed, 0);
        }
        disposePlugin();
    }
    fs::path folder;
};

class InjectedFaults : public TrainOnFake, public testing::WithParamInterface<Fault> {};

TEST_P(InjectedFaults, LoadRunAndDisposeSurviveAndReleaseEverything) {
    const Fault& fault = GetParam();
    fault.inject(folder);
    runTrain();
    const auto& fake = fakePlatform.audio;
    EXPECT_EQ(fake.engineReferences, 0);
    EXPECT_EQ(fake.mediaPlatformStarts, 0);
    for (const auto& voice : fake.voices) {
        EXPECT_TRUE(voice.destroyed) << "voice #" << voice.id;
    }
    if (!fault.logHas.empty()) {
        EXPECT_NE(logText().find(fault.logHas), std::string::npos) << fault.logHas << "\nlog:\n" << logText();
    }
}

// Every file the decoder can open answers with the same change.
std::function<void(const fs::path&)> everyFile(std::function<void(FakeMediaFile&)> change) {
    return [change](const fs::path&) {
        for (auto& [path, file] : fakePlatform.audio.files) change(file);
    };
}

std::function<void(const fs::path&)> failing(const char* operation) {
    return [operation](const fs::path&) { fakePlatform.audio.results[operation] = kFail; };
}

std::vector<uint8_t> bytes(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

const Fault kFaults[] = {
    {"NoFault", [](const fs::path&) {}, "XAudio2初期化完了"},
    {"EngineCreation", failing("XAudio2Create"), "XAudio2作成失敗\r\nエラー:0x80004005"},
    {"MasteringVoice", failing("CreateMasteringVoice"), "マスターボイスの作成失敗"},
    {"MasteringVoiceFailsButGivesAHandle",
     [](const fs::path&) {
         fakePlatform.audio.results["CreateMasteringVoice"] = kFail;
         fakePlatform.audio.masteringVoiceDespiteFailure = true;
     },
     "マスターボイスの作成失敗"},
    {"MediaPlatformStart",
     [](const fs::path&) {
         fakePlatform.audio.results["MFStartup"] = kFail;
         for (auto& [path, file] : fakePlatform.audio.files) file.needsMediaPlatform = true;
     },
     "エラー:0XC00D36B0"},
    {"DecoderOpen", everyFile([](FakeMediaFile& f) { f.openResult = kFail; }), "ソースボイスの作成失敗\r\nエラー:0X80004005"},
    {"DecoderPcmOutput", everyFile([](FakeMediaFile& f) { f.outputResult = kFail; }), "ソースボイスの作成失敗"},
    {"DecoderFormat", everyFile([](FakeMediaFile& f) { f.formatResult = kFail; }), "ソースボイスの作成失敗"},
    {"DecoderReadFailsAfterSomeSamples",
     everyFile([](FakeMediaFile& f) {
         f.samples = {bytes(400, 1), bytes(400, 2)};
         f.readResult = kFail;
     }),
     "ソースボイスの作成失敗"},
    {"DecoderDeliversNothing", everyFile([](FakeMediaFile& f) { f.samples = {{}, {}}; }), ""},
    {"DecoderDeliversHalfAFrame", everyFile([](FakeMediaFile& f) { f.samples = {bytes(3, 7)}; }), ""},
    {"FormatWithoutChannelsOrRate",
     everyFile([](FakeMediaFile& f) {
         f.format = {platform::kWaveFormatPcm, 0, 0, 0, 0, 16, 0};
         f.samples = {bytes(64, 1)};
     }),
     ""},
    {"FormatWithAbsurdChannelsAndRate",
     everyFile([](FakeMediaFile& f) {
         f.format = {platform::kWaveFormatPcm, 65535, 4000000000u, 0xFFFFFFFFu, 65535, 65535, 65535};
         f.formatExtra = bytes(65535, 0xEE);
         f.samples = {bytes(100, 1)};
     }),
     ""},
    {"SourceVoiceCreation", failing("CreateSourceVoice"), "ソースボイスの作成失敗\r\nエラー:0X80004005"},
    {"SubmitSourceBuffer", failing("SubmitSourceBuffer"), ""},
    {"VoiceStart", failing("Start"), ""},
    {"VoiceStop", failing("Stop"), ""},
    {"SetVolume", failing("SetVolume"), ""},
    {"SetFrequencyRatio", failing("SetFrequencyRatio"), ""},
    {"FlushSourceBuffers", failing("FlushSourceBuffers"), ""},
    {"CommitChanges", failing("CommitChanges"), ""},
    {"EngineRestart", failing("StartEngine"), ""},
    {"KeyboardUnreadable", [](const fs::path&) { fakePlatform.keyboardReadable = false; }, ""},
    // Each data file missing in turn leaves a train that still runs.
    {"NoNotchFolder", [](const fs::path& folder) { fs::remove_all(folder / "notch"); }, ""},
    {"NoPowerCurrent", [](const fs::path& folder) { fs::remove(folder / "notch/power_current.csv"); }, ""},
    {"NoBrakeCurrent", [](const fs::path& folder) { fs::remove(folder / "notch/brake_current.csv"); }, ""},
    {"NoParams",
     [](const fs::path& folder) {
         fs::remove(folder / "notch/power_params.csv");
         fs::remove(folder / "notch/brake_params.csv");
     },
     ""},
    {"NoNoLoadCurrent", [](const fs::path& folder) { fs::remove(folder / "notch/noload_current.csv"); }, ""},
    {"NoMotorConfig", [](const fs::path& folder) { fs::remove(folder / "AtsMotorConfig.txt"); }, "モーター音の数は0個"},
    {"NoMotorCurves", [](const fs::path& folder) { fs::remove_all(folder / "motor"); }, ""},
    {"NoNeedleTables", [](const fs::path& folder) { fs::remove_all(folder / "NeedleTable"); }, ""},
    {"NoSoundFiles",
     [](const fs::path& folder) { fakePlatform.audio.files.clear(), (void)folder; },
     "ソースボイスの作成失敗\r\nエラー:0X80070002"},
    // A folder whose log cannot be written: no audio at all, the rest runs.
    {"LogNotWritable",
     [](const fs::path& folder) { fs::create_directory(folder / fs::path(u8"XAudio2初期化ログ.txt")); },
     ""},
};

INSTANTIATE_TEST_SUITE_P(Faults, InjectedFaults, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& param) { return std::string(param.param.name); });

// A read-only train folder (as a user who is not root sees it): the log is
// not written, so there is no audio, and the train runs.
TEST_F(TrainOnFake, AReadOnlyTrainFolderRunsSilently) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders; LogNotWritable covers the failure";
    }
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    runTrain();
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(fakePlatform.audio.calls.empty());
    EXPECT_FALSE(fs::exists(folder / fs::path(u8"XAudio2初期化ログ.txt")));
}

}  // namespace
