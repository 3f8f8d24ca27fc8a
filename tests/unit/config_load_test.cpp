// Whole data folders read by Load (and the motor sound configuration by its
// reader) from fixture files beside the library.
#include <gtest/gtest.h>

#include <algorithm>

#include "camdrive/config/motor_sound_config.h"
#include "camdrive/config/needle_tables.h"
#include "camdrive/config/notch_tables.h"
#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/ground/panel_state.h"
#include "camdrive/ground/sim_state.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"
#include "camdrive/sound/motor_sounds.h"
#include "config_test_support.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/camdrive_state.h"

namespace {

using configtest::Points;
using configtest::points;
using configtest::pathUtf8;
using configtest::utf8;

// Runs the plugin's whole Load against a copy of a fixture folder and checks what ends up in the
// global stores: notch tables, simulation and panel state, needle tables, motor sound
// configuration and recorded load errors. The fixture class copies the folder into a fresh
// temporary one, points the fake platform's module file there and lets findModuleDirectory work
// from it, so this must happen before loadPlugin. Tests that need a damaged file overwrite it
// between the copy and the Load. Since the stores outlive a test, they are reset both before and
// after it.
class ConfigLoad : public configtest::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        resetStores();
    }
    // The platform is reset before findModuleDirectory runs again, so that the module directory no
    // longer comes from this test's folder; only then is the folder deleted.
    void TearDown() override {
        resetStores();
        resetFakePlatform();
        findModuleDirectory();
        TempFolder::TearDown();
    }
    static void resetStores() { resetCamdriveState(); }
    // Copies the fixture folder beside the (fake) library.
    void copyFixture(const char* fixture) {
        // The fixture's contents land directly in the existing folder, subfolders included. No
        // overwrite option is given, so a file already there would make the copy throw; write()
        // therefore has to come after this step.
        std::filesystem::copy(std::filesystem::path(SOURCE_DIR) / "tests/fixtures" / fixture, folder,
                              std::filesystem::copy_options::recursive);
        fakePlatform.moduleFile = folder / "camdrive.so";
        findModuleDirectory();
    }
    // The same, then Load.
    void loadFrom(const char* fixture) {
        copyFixture(fixture);
        loadPlugin();
    }
    // Works on the path text alone, without touching the disk. An empty path gives an empty
    // string, and a path outside the folder would come out full of "..", so such a path is
    // compared with pathUtf8 instead.
    std::string relative(const std::filesystem::path& path) { return pathUtf8(path.lexically_relative(folder)); }
};

TEST_F(ConfigLoad, AWholeTrainFolder) {
    loadFrom("train");
    EXPECT_TRUE(loadErrors.errors.empty());

    const auto& notch = notchTables;
    EXPECT_EQ(relative(notch.powerParamsPath), "notch/power_params.csv");
    EXPECT_EQ(relative(notch.powerCurrentPath), "notch/力行電流.csv");
    EXPECT_EQ(relative(notch.brakeCurrentPath), "notch/sub/brake_current.csv");
    // Curves run parallel to this list, one per entry and not one per distinct column. Column 6 is
    // listed twice, so entries 2 and 3 each get a curve of their own.
    EXPECT_EQ(notch.powerCurrentColumns, (std::vector<uint64_t>{4, 5, 6, 6, 7, 8, 7, 8}));
    ASSERT_EQ(notch.powerCurrentCurves.size(), 8u);
    EXPECT_EQ(points(notch.powerCurrentCurves[0]), (Points{{0, 230}, {20, 180}, {40, 130}}));
    EXPECT_EQ(points(notch.powerCurrentCurves[3]), (Points{{0, 250}, {20, 200}, {40, 150}}));
    // Entry 4 reads column 7, which has no value in the row for 20, so that row adds no point.
    // Entry 7 reads column 8 of the same row and does have one.
    EXPECT_EQ(points(notch.powerCurrentCurves[4]), (Points{{0, 260}, {40, 160}}));
    EXPECT_EQ(points(notch.powerCurrentCurves[7]), (Points{{0, 270}, {20, 220}, {40, 170}}));
    EXPECT_EQ(notch.brakeCurrentColumns, (std::vector<uint64_t>{3, 4, 5}));
    ASSERT_EQ(notch.brakeCurrentCurves.size(), 3u);
    EXPECT_EQ(points(notch.brakeCurrentCurves[0]), (Points{{0, -50}, {50, -150}}));
    EXPECT_EQ(points(notch.brakeCurrentCurves[2]), (Points{{0, -70}, {50, -170}}));
    EXPECT_EQ(notch.brakeRequiredNotchMax, 3u);
    EXPECT_EQ(notch.noLoadCurrent, 12.5f);

    EXPECT_EQ(sim.breakerDelayMs, 250);
    EXPECT_EQ(sim.holdingNotch, 3);
    EXPECT_EQ(sim.currentLimitingValueEmpty, 180.0f);
    EXPECT_EQ(sim.noLoadCurrent, 12.5f);

    EXPECT_EQ(panelState.panelModifyMode, 1);
    EXPECT_EQ(points(needleTables.needlePressureL), (Points{{0, 0}, {1000, 500}}));
    EXPECT_EQ(points(needleTables.needlePressureR), (Points{{0, 10}, {800, 410}}));
    // Checked through lookup rather than by stored points: 60 and 150 both lie on a line of 0.4
    // per unit, giving 24 and 60.
    EXPECT_EQ(needleTables.needleSpeed.lookup(60.0f), 24.0f);
    EXPECT_EQ(needleTables.needleSpeed.lookup(150.0f), 60.0f);
    EXPECT_EQ(points(needleTables.needleCurrent), (Points{{-500, -250}, {0, 0}, {500, 250}}));
    // A needle table may stay empty without a load error; lookup on an empty table hands back its
    // argument unchanged.
    EXPECT_TRUE(needleTables.needleVoltage.points.empty());

    // The sound start-up has read the motor sound configuration.
    const auto& motor = motorSoundConfig;
    ASSERT_EQ(motor.soundCount, 3u);
    EXPECT_EQ(relative(motor.soundFiles[0]), "motor/モーター0.wav");
    // A sound without a file still holds its place: it counts towards soundCount and has its own
    // curves at index 1, so the indexes of later sounds do not shift.
    EXPECT_TRUE(motor.soundFiles[1].empty());
    EXPECT_EQ(relative(motor.soundFiles[2]), "motor/motor2.wav");
    EXPECT_EQ(points(motor.powerVolume[0]), (Points{{0, 0.1f}, {100, 1.1f}}));
    // A single point is a valid curve; lookup returns its y, here 1, for every x.
    EXPECT_EQ(points(motor.powerFrequency[1]), (Points{{0, 1}}));
    EXPECT_EQ(points(motor.powerFrequency[2]), (Points{{0, 1}, {100, 2.5f}}));
    EXPECT_EQ(points(motor.brakeVolume[0]), (Points{{0, 0.5f}, {100, 0.9f}}));
    EXPECT_TRUE(motor.brakeVolume[2].points.empty());
    EXPECT_EQ(points(motor.neutralVolume[2]), (Points{{0, 0}, {100, 0.6f}}));
    EXPECT_EQ(points(motor.neutralFrequency[1]), (Points{{0, 1}, {100, 1.6f}}));
    // There is one curve per sound even when none of them holds points, so indexing by sound
    // number stays within the vector.
    ASSERT_EQ(motor.brakeFrequency.size(), 3u);
    EXPECT_TRUE(motor.brakeFrequency[0].points.empty());
}

TEST_F(ConfigLoad, ASecondLoadReadsIntoFreshStores) {
    loadFrom("train");
    // No reset comes between the two Loads. If Load appended to the old stores, the three brake
    // columns would become six.
    loadPlugin();
    EXPECT_TRUE(loadErrors.errors.empty());
    EXPECT_EQ(notchTables.brakeCurrentColumns, (std::vector<uint64_t>{3, 4, 5}));
    EXPECT_EQ(notchTables.brakeCurrentCurves.size(), 3u);
    EXPECT_EQ(notchTables.powerCurrentColumns.size(), 8u);
    EXPECT_EQ(motorSoundConfig.soundCount, 3u);

    // Without its files a third Load finds the defaults, not the second's values.
    std::filesystem::remove_all(folder / "notch");
    std::filesystem::remove(folder / "AtsMotorConfig.txt");
    loadPlugin();
    EXPECT_TRUE(notchTables.brakeCurrentColumns.empty());
    // The default 10 differs from the 3 read by the Loads before, so a leftover value cannot pass
    // for it.
    EXPECT_EQ(notchTables.brakeRequiredNotchMax, 10u);
    EXPECT_EQ(notchTables.noLoadCurrent, 0.0f);
    EXPECT_EQ(motorSoundConfig.soundCount, 0u);
    EXPECT_TRUE(motorSoundConfig.soundFiles.empty());
}

TEST_F(ConfigLoad, OneBadMotorCurveFileLeavesTheOtherFiveRead) {
    copyFixture("train");
    write("curves/power_volume.csv", "km/h,m0,m1,m2\n0,0.1,0.2,0.3\n100,x,1,1\n");
    loadPlugin();
    ASSERT_EQ(loadErrors.errors.size(), 1u);
    EXPECT_EQ(loadErrors.errors[0].message, "invalid stof argument");
    EXPECT_EQ(relative(loadErrors.errors[0].file), "curves/power_volume.csv");
    EXPECT_EQ(loadErrors.errors[0].line, 3);

    const auto& motor = motorSoundConfig;
    ASSERT_EQ(motor.soundCount, 3u);
    // The row for 0 was stored before the error and is kept; the row for 100 failed at this very
    // column and adds nothing.
    EXPECT_EQ(points(motor.powerVolume[0]), (Points{{0, 0.1f}}));
    EXPECT_EQ(points(motor.powerFrequency[2]), (Points{{0, 1}, {100, 2.5f}}));
    EXPECT_EQ(points(motor.brakeVolume[0]), (Points{{0, 0.5f}, {100, 0.9f}}));
    EXPECT_EQ(points(motor.neutralVolume[2]), (Points{{0, 0}, {100, 0.6f}}));
    EXPECT_EQ(points(motor.neutralFrequency[1]), (Points{{0, 1}, {100, 1.6f}}));
}

// /dev/zero never ends: reading it whole took seconds and gigabytes, and the
// bad_alloc that ended it ended all of Load.
TEST_F(ConfigLoad, AFileThatIsNoRegularFileIsALoadErrorAndTheRestIsRead) {
    copyFixture("train");
    // Only the power parameter path differs in purpose here: the brake entries must still resolve,
    // including the backslash, which is read as a folder separator.
    write("notch/notch.txt",
          "\xef\xbb\xbf[Power]\nParams = /dev/zero\nCurrent = 力行電流.csv\n"
          "[Brake]\nParams = brake_params.csv\ncurrent = sub\\brake_current.csv\n");
    loadPlugin();
    ASSERT_EQ(loadErrors.errors.size(), 1u);
    EXPECT_EQ(loadErrors.errors[0].message, "not a regular file");
    EXPECT_EQ(pathUtf8(loadErrors.errors[0].file), "/dev/zero");
    // The byte-order mark hid nothing: the header on the first line counts.
    EXPECT_EQ(notchTables.brakeCurrentColumns, (std::vector<uint64_t>{3, 4, 5}));
    EXPECT_EQ(motorSoundConfig.soundCount, 3u);
    EXPECT_EQ(points(needleTables.needlePressureL), (Points{{0, 0}, {1000, 500}}));
}

TEST_F(ConfigLoad, ErrorsAreRecordedAndLoadGoesOn) {
    loadFrom("broken");
    struct Expected {
        const char* message;
        const char* file;
        int line;
    };
    // Listed in the order in which Load records them, since the loop compares index by index:
    // notch files, then the motor sound configuration, then the needle tables. Moving a reading
    // step within Load changes this order.
    const Expected expected[] = {
        {"invalid vector subscript", "notch/brake.csv", 3},
        {"sound number above 4095", "AtsMotorConfig.txt", 3},
        {"invalid vector subscript", "NeedleTable/PressureL.csv", 4},
        {"invalid stof argument", "NeedleTable/Speed.csv", 2},
        {"stof argument out of range", "NeedleTable/Current.csv", 2},
    };
    // Must stop the test on a mismatch, because the loop indexes the recorded errors by the
    // expected count.
    ASSERT_EQ(loadErrors.errors.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(loadErrors.errors[i].message, expected[i].message) << i;
        EXPECT_EQ(relative(loadErrors.errors[i].file), expected[i].file) << i;
        EXPECT_EQ(loadErrors.errors[i].line, expected[i].line) << i;
    }

    // The brake parameter file stops at its bad line, keeping what came
    // before it; the files of the family after it are still read.
    EXPECT_EQ(notchTables.powerCurrentColumns, (std::vector<uint64_t>{1, 2, 1, 2}));
    ASSERT_EQ(notchTables.powerCurrentCurves.size(), 4u);
    EXPECT_EQ(points(notchTables.powerCurrentCurves[0]), (Points{{0, 1}}));
    EXPECT_EQ(points(notchTables.powerCurrentCurves[1]), (Points{{0, 2}}));
    EXPECT_EQ(notchTables.breakerDelayOn, 0.5f);
    EXPECT_EQ(notchTables.brakeCurrentColumns, (std::vector<uint64_t>{2}));
    EXPECT_EQ(notchTables.currentLimitingValueEmpty, 0.0f);
    EXPECT_EQ(notchTables.noLoadCurrent, 7.0f);
    // The delay of 0.5 in the notch tables appears here in milliseconds, as 500.
    EXPECT_EQ(sim.breakerDelayMs, 500);
    EXPECT_EQ(sim.holdingNotch, 2);

    // Every needle table is read on its own.
    EXPECT_EQ(points(needleTables.needlePressureL), (Points{{0, 0}, {100, 50}}));
    EXPECT_EQ(points(needleTables.needlePressureR), (Points{{0, 0}, {800, 400}}));
    // The first row after the header already fails, which leaves no point to keep.
    EXPECT_TRUE(needleTables.needleSpeed.points.empty());
    EXPECT_EQ(panelState.panelModifyMode, 0);

    // The motor sound configuration ends at its error, with no motor sounds;
    // the sound start-up still goes on to the effect sounds.
    EXPECT_EQ(motorSoundConfig.soundFiles.size(), 1u);
    // The file entry read before the error stays in soundFiles, yet the count is 0. After a failed
    // read the two disagree, and soundCount is what tells that there are no motor sounds.
    EXPECT_EQ(motorSoundConfig.soundCount, 0u);
    EXPECT_TRUE(motorSoundConfig.powerVolume.empty());
    EXPECT_TRUE(motorSounds.motorVoices.empty());
    EXPECT_EQ(motorSounds.motorSoundCount, 0u);
    const auto& calls = fakePlatform.audio.calls;
    // The fake platform logs each audio call as text, the function name followed by its argument,
    // so finding this entry proves that the effect sound's file was opened after the failed
    // configuration.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "MFCreateSourceReaderFromURL " + (folder / "airloop.wav").string()),
              calls.end());
}

}  // namespace
