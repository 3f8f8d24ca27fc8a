/*
 * Checks the state the plugin keeps between host calls: the brake notch pressure table built from
 * the vehicle spec, the sound commands written per frame, the module folder, the load error
 * report, and what starting a run clears or keeps. The code under test works on process-wide
 * objects such as frame, sim, soundRequests and loadErrors, so the tests put them into a known
 * state before use, and several empty them again afterwards. The sound tests depend on call order,
 * because the first writeSoundCommands after a reset sends stops and requests are carried out from
 * the second call on.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/frame_state.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/ground/sim_state.h"
#include "camdrive/ground/sound_requests.h"
#include "camdrive/sound/effect_sounds.h"
#include "platform/fake/fake_platform.h"

namespace {

// gtest as packaged cannot print u8strings; compare their bytes instead.
std::string utf8(const std::u8string& text) { return {text.begin(), text.end()}; }

// Drops the learned flags so that a whole table can be compared with a plain list of pressures.
std::vector<float> pressures() {
    std::vector<float> out;
    for (const auto& entry : frame.brakeNotchPressureTable) {
        out.push_back(entry.pressure);
    }
    return out;
}

// Entry 0 is brakes released. Notch i gets 420 * (i - 1) / (notches - 1), so with 8 notches the
// step is 420 / 7 = 60 and notch 3 has 120. A single notch gets the full 420, as there is no step
// to divide by. Zero or negative counts leave entry 0 alone in the table, while the count itself
// is stored as given: -3 stays -3 and the emergency notch becomes -2.
TEST(BrakeNotchPressureTable, RisesFromNotchOneToTheHighestServiceNotch) {
    struct Case {
        int32_t notches;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {8, {0, 0, 60, 120, 180, 240, 300, 360, 420}},
        {2, {0, 0, 420}},
        {1, {0, 420}},
        {0, {0}},
        {-3, {0}},
    };
    for (const auto& c : cases) {
        frame = {};
        applyVehicleSpec({c.notches, 0, 0, 0, 0});
        EXPECT_EQ(pressures(), c.expected) << c.notches << " notches";
        EXPECT_EQ(frame.brakeNotchCount, c.notches);
        EXPECT_EQ(frame.emergencyNotch, c.notches + 1);
        // Entry 0 counts as learned from the start, which is why learnedEntryCount begins at 1 and
        // not at 0.
        EXPECT_EQ(frame.brakeNotchPressureTable[0].learned, 1);
        for (size_t i = 1; i < frame.brakeNotchPressureTable.size(); ++i) {
            EXPECT_EQ(frame.brakeNotchPressureTable[i].learned, 0);
        }
        EXPECT_EQ(frame.learnedEntryCount, 1u);
    }
}

// INT32_MAX + 1 would overflow and ask for a table of 16 GiB.
TEST(BrakeNotchPressureTable, MoreNotchesThanACabCanHaveCountAsTheMost) {
    // The first value is one above the limit, the last is the one whose increment would overflow.
    // All three must be cut to the limit before the emergency notch and the table size are worked
    // out from them.
    for (int32_t notches : {kMaxBrakeNotches + 1, 100000000, INT32_MAX}) {
        frame = {};
        applyVehicleSpec({notches, 0, 0, 0, 0});
        EXPECT_EQ(frame.brakeNotchCount, kMaxBrakeNotches) << notches;
        EXPECT_EQ(frame.emergencyNotch, kMaxBrakeNotches + 1) << notches;
        // One entry per notch plus entry 0, so 256 at the limit of 255, and the last notch still
        // reaches the full pressure.
        ASSERT_EQ(frame.brakeNotchPressureTable.size(), size_t{kMaxBrakeNotches} + 1) << notches;
        EXPECT_EQ(frame.brakeNotchPressureTable.back().pressure, 420.0f);
    }
    EXPECT_EQ(kMaxBrakeNotches, 255);
    frame = {};
}

// The table is rebuilt, not merged: with 5 notches the step is 420 / 4 = 105, so entry 3 goes from
// the learned 133 to 210, loses its flag, and the learned count falls back from 2 to 1.
TEST(BrakeNotchPressureTable, ASecondSpecReplacesLearnedValues) {
    frame = {};
    applyVehicleSpec({8, 0, 0, 0, 0});
    frame.brakeNotchPressureTable[3] = {1, 133.0f};
    frame.learnedEntryCount = 2;
    applyVehicleSpec({5, 0, 0, 0, 0});
    EXPECT_EQ(pressures(), (std::vector<float>{0, 0, 105, 210, 315, 420}));
    EXPECT_EQ(frame.brakeNotchPressureTable[3].learned, 0);
    EXPECT_EQ(frame.learnedEntryCount, 1u);
}

class SoundRequests : public testing::Test {
protected:
    // Emptying the requests also brings back the first-frame state, so the next writeSoundCommands
    // stops the owned indices again.
    void SetUp() override { soundRequests = {}; }
    int32_t sound[256] = {};
};

TEST_F(SoundRequests, FirstFrameSilencesEveryOwnedIndexAndAStartPlaysInTheSecond) {
    // 77 stands for whatever was in the array before, so an owned index that is not written shows
    // up.
    for (auto& value : sound) value = 77;
    // Raised before the first frame on purpose: the stop of that frame must not use the request
    // up, so it plays in the second frame and is back to continue in the third.
    requestSoundStart(95);
    writeSoundCommands(sound);
    for (int index : kOneShotSoundIndices) {
        EXPECT_EQ(sound[index], kSoundStop) << index;
    }
    EXPECT_EQ(sound[kAirLoopSoundIndex], kSoundStop);

    writeSoundCommands(sound);
    EXPECT_EQ(sound[95], kSoundPlayOnce);
    EXPECT_EQ(sound[96], kSoundContinue);
    writeSoundCommands(sound);
    EXPECT_EQ(sound[95], kSoundContinue);
}

TEST_F(SoundRequests, TheLaterOfTwoRequestsWinsAndEachIsConsumedOnce) {
    // Uses up the first frame, whose stops would otherwise hide the effect of the requests.
    writeSoundCommands(sound);
    requestSoundStop(107);
    requestSoundStart(107);
    requestSoundStart(108);
    requestSoundStop(108);
    writeSoundCommands(sound);
    EXPECT_EQ(sound[107], kSoundPlayOnce);
    EXPECT_EQ(sound[108], kSoundStop);
    writeSoundCommands(sound);
    EXPECT_EQ(sound[107], kSoundContinue);
    EXPECT_EQ(sound[108], kSoundContinue);
}

// Each owned index's request alone is seen and carried out, also when it
// is the only flag raised in a frame (a frame with none takes a short way).
TEST_F(SoundRequests, EveryOwnedIndexCarriesOutItsOwnRequestAlone) {
    writeSoundCommands(sound);
    for (int index : kOneShotSoundIndices) {
        for (int kind = 0; kind < 3; ++kind) {
            for (auto& value : sound) value = 77;
            // The flags are set directly, not through the request functions, so that exactly one
            // is raised and stopAtLoad can be tried by itself.
            auto& request = soundRequests.requests[static_cast<size_t>(index)];
            if (kind == 0) request.start = 1;
            if (kind == 1) request.stop = 1;
            if (kind == 2) request.stopAtLoad = 1;
            writeSoundCommands(sound);
            for (int other : kOneShotSoundIndices) {
                // The index asked for gets play once for a start and stop for either kind of stop,
                // while the other one-shots must read continue.
                const int32_t expected = other != index ? kSoundContinue : kind == 0 ? kSoundPlayOnce : kSoundStop;
                EXPECT_EQ(sound[other], expected) << "request at " << index << " kind " << kind;
            }
            // The request was consumed by the call before, so the same index must now read
            // continue.
            writeSoundCommands(sound);
            EXPECT_EQ(sound[index], kSoundContinue) << index;
        }
    }
}

TEST_F(SoundRequests, IndicesCamdriveDoesNotOwnKeepTheHostsValues) {
    // A different value per index also exposes a value copied to the wrong place. Two calls are
    // made because the first frame and later ones take different ways.
    for (int i = 0; i < 256; ++i) sound[i] = 1000 + i;
    writeSoundCommands(sound);
    writeSoundCommands(sound);
    for (int i = 0; i < 256; ++i) {
        bool owned = i == kAirLoopSoundIndex;
        for (int index : kOneShotSoundIndices) owned = owned || index == i;
        if (!owned) {
            EXPECT_EQ(sound[i], 1000 + i) << i;
        }
    }
}

// The stop of the first frame wins over a command that is already set, and the command is not
// lost: the next frame writes it.
TEST_F(SoundRequests, AirLoopGetsItsStopAtLoadThenTheComputedValue) {
    soundRequests.airLoopCommand = kSoundLoopFull;
    writeSoundCommands(sound);
    EXPECT_EQ(sound[kAirLoopSoundIndex], kSoundStop);
    writeSoundCommands(sound);
    EXPECT_EQ(sound[kAirLoopSoundIndex], kSoundLoopFull);
}

TEST(ModuleDirectory, KeepsTheWholeFolderOfALongNonAsciiPath) {
    std::u8string folder = u8"/home/運転士";
    // Each round adds 12 characters, 360 in all, so the path passes the classic Windows limit of
    // 260 however the characters are encoded.
    for (int i = 0; i < 30; ++i) folder += u8"/カム軸制御器フォルダー";
    fakePlatform.moduleFile = std::filesystem::path(folder + u8"/camdrive.so");
    findModuleDirectory();
    EXPECT_EQ(utf8(ModuleDirectory.u8string()), utf8(folder + u8"/"));
    EXPECT_GT(ModuleDirectory.native().size(), 260u);

    // Backslashes in a relative name become slashes and the module folder goes in front; an
    // absolute path comes back unchanged.
    EXPECT_EQ(utf8(dataFilePath("notch\\notch.txt").u8string()), utf8(folder + u8"/notch/notch.txt"));
    EXPECT_EQ(dataFilePath("/abs/file.txt").string(), "/abs/file.txt");
    resetFakePlatform();
}

// On a POSIX system std::filesystem takes a backslash for an ordinary character, so the cut cannot
// be left to parent_path. The separator itself stays at the end of the folder.
TEST(ModuleDirectory, CutsAtEitherSeparator) {
    fakePlatform.moduleFile = "C:\\Trains\\EMU\\camdrive.dll";
    findModuleDirectory();
    EXPECT_EQ(ModuleDirectory.string(), "C:\\Trains\\EMU\\");
    resetFakePlatform();
}

}  // namespace

namespace {

TEST(LoadErrors, AStepEndsAtItsErrorAndTheReportNamesFileAndLine) {
    loadErrors = {};
    int stepsRun = 0;
    // This step has no label; the file and the line number 7 in the report come from the exception
    // itself.
    runLoadStep([&] {
        ++stepsRun;
        throw LoadError("invalid stof argument", std::filesystem::path(u8"/train/notch/notch.txt"), 7);
    });
    runLoadStep([&] { ++stepsRun; });
    EXPECT_EQ(stepsRun, 2);
    EXPECT_EQ(loadErrorReport(),
              "設定ファイルの読み込み失敗\r\nエラー:invalid stof argument\r\n"
              "ファイル名：/train/notch/notch.txt(7行目)\r\n");
    loadErrors = {};
}

// Running out of memory, or any other failure of a step, ends that step
// only and is reported like a load error, naming what the step read.
TEST(LoadErrors, AnyStandardExceptionEndsOnlyItsStepAndIsRecorded) {
    loadErrors = {};
    int stepsRun = 0;
    // The label supplies the file name, since bad_alloc carries none. Its text is replaced by "out
    // of memory", whereas the length_error below keeps its own what() text.
    runLoadStep("/train/AtsMotorConfig.txt", [&] {
        ++stepsRun;
        throw std::bad_alloc();
    });
    runLoadStep([&] {
        ++stepsRun;
        throw std::length_error("vector::reserve");
    });
    runLoadStep([&] { ++stepsRun; });
    EXPECT_EQ(stepsRun, 3);
    ASSERT_EQ(loadErrors.errors.size(), 2u);
    EXPECT_EQ(loadErrors.errors[0].message, "out of memory");
    EXPECT_EQ(loadErrors.errors[0].file, "/train/AtsMotorConfig.txt");
    EXPECT_EQ(loadErrors.errors[1].message, "vector::reserve");

    recordSubPluginProblem("not found (detailmodulesx64.txt line 2)", "/train/timerstop.dll");
    // A search and not a comparison, because the report still holds the two errors recorded above.
    // A sub-plugin problem has its own heading and no line number after the file name.
    EXPECT_NE(loadErrorReport().find("サブプラグインの読み込み失敗\r\nエラー:not found (detailmodulesx64.txt line 2)\r\n"
                                     "ファイル名：/train/timerstop.dll\r\n"),
              std::string::npos);
    loadErrors = {};
}

}  // namespace

namespace {

// Fields are filled with values other than their defaults, so that what initializeRun clears can
// be told from what it leaves alone.
TEST(Initialize, StartsTheRunStateAfreshAndKeepsWhatLoadAndTheDriverSet) {
    frame = {};
    applyVehicleSpec({8, 0, 0, 0, 0});
    frame.brakeNotchPressureTable[4] = {1, 99.0f};
    sim.driverPower = 3;
    sim.prevBc = 250.0f;
    sim.prevBp = 490.0f;
    sim.prevSap = 180.0f;
    sim.prevShownSap = 175.0f;
    sim.prevAbsCurrent = 120.0f;
    sim.prevCurrent = -120.0f;
    sim.prevAbsSpeed = 40.0f;
    sim.camshaftHome = true;
    sim.brakeIncreased = true;
    sim.forwardSelected = true;
    sim.backwardSelected = true;
    sim.forwardRun = true;
    sim.backwardRun = true;
    sim.brakeEndReached = true;
    sim.breakerDelayTimer = 700;
    sim.reverser2ResumeFrame = 1234;
    effectSounds.reverser1Sound.pending = true;
    effectSounds.reverser2Sound.pending = true;
    effectSounds.reverser3Sound.pending = true;
    effectSounds.resetSound.pending = true;
    effectSounds.start1Sound.pending = true;

    initializeRun(0);

    EXPECT_EQ(sim.prevBc, 0.0f);
    EXPECT_EQ(sim.prevBp, 0.0f);
    EXPECT_EQ(sim.prevSap, 0.0f);
    // Unlike prevSap, the shown value survives the start of a run.
    EXPECT_EQ(sim.prevShownSap, 175.0f);
    EXPECT_EQ(sim.prevAbsCurrent, 0.0f);
    EXPECT_EQ(sim.prevCurrent, 0.0f);
    EXPECT_FALSE(sim.camshaftHome);
    EXPECT_FALSE(sim.brakeIncreased);
    EXPECT_FALSE(sim.forwardSelected || sim.backwardSelected || sim.forwardRun || sim.backwardRun);
    EXPECT_TRUE(sim.start1Armed);
    EXPECT_TRUE(sim.start2Armed);
    EXPECT_FALSE(effectSounds.reverser1Sound.pending);
    EXPECT_FALSE(effectSounds.reverser2Sound.pending);
    // Kept: the rest of the run state, the handles and what Load and SetVehicleSpec set.
    EXPECT_EQ(sim.prevAbsSpeed, 40.0f);
    EXPECT_TRUE(sim.brakeEndReached);
    EXPECT_EQ(sim.breakerDelayTimer, 700);
    EXPECT_EQ(sim.reverser2ResumeFrame, 1234u);
    EXPECT_TRUE(effectSounds.reverser3Sound.pending);
    EXPECT_TRUE(effectSounds.resetSound.pending);
    EXPECT_TRUE(effectSounds.start1Sound.pending);
    EXPECT_EQ(sim.driverPower, 3);
    // The pressure table is not rebuilt here, so a pressure learned earlier carries over into the
    // new run.
    EXPECT_EQ(frame.brakeNotchPressureTable[4].pressure, 99.0f);
    sim = {};
    effectSounds = {};
}

}  // namespace
