/*
 * Follows the notch settings from their text files to the simulation. readNotchIndex collects the
 * paths of the other files, readPowerParams and readBrakeParams work out which columns of the
 * current tables are wanted, and readNoLoadCurrent picks a single value. All of them store into
 * the shared notchTables, from which takeNotchConstants fills sim. The fixture resets notchTables
 * around each test but not sim, so tests that touch sim clear it themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/sim_state.h"
#include "camdrive/sim/notch_constants.h"
#include "config_test_support.h"

namespace {

using configtest::expectLoadError;
using configtest::Points;
using configtest::points;
using configtest::text;
using configtest::pathUtf8;
using configtest::utf8;
using Columns = std::vector<uint64_t>;

class NotchFiles : public testing::Test {
protected:
    void SetUp() override { notchTables = {}; }
    void TearDown() override { notchTables = {}; }
};

// Section names and keys match in either case, and text after a semicolon is dropped. Relative
// names are joined to the given folder with backslashes turned into separators, while the absolute
// /abs/bc.csv replaces the folder. NoLoadCurrent takes its path from the [Brake] section, and the
// entry ahead of all headers shows up in no path.
TEST_F(NotchFiles, IndexFileSectionsAndKeys) {
    TextFile file = text(
        "Params = before_any_header.csv\n"
        "[power]\n"
        "PARAMS = p.csv ; power side\n"
        "Current = sub\\力行.csv\n"
        "NoLoadCurrent = not_here.csv\n"
        "[Brake]\n"
        "params = b.csv\n"
        "CURRENT = /abs/bc.csv\n"
        "NoLoadCurrent = n.csv\n"
        "Other = x.csv\n");
    readNotchIndex(file, "/train/notch");
    EXPECT_EQ(pathUtf8(notchTables.powerParamsPath), "/train/notch/p.csv");
    EXPECT_EQ(pathUtf8(notchTables.powerCurrentPath), "/train/notch/sub/力行.csv");
    EXPECT_EQ(pathUtf8(notchTables.brakeParamsPath), "/train/notch/b.csv");
    EXPECT_EQ(pathUtf8(notchTables.brakeCurrentPath), "/abs/bc.csv");
    EXPECT_EQ(pathUtf8(notchTables.noLoadCurrentPath), "/train/notch/n.csv");
    EXPECT_EQ(notchTables.section, 2);
}

// Steps are counted from an implied step 0 with value 0. A value above 2 that is greater than the
// one before it adds the step before, its own and the next if there is one; the end of the line
// adds the last two steps. For 1, 3, 5 the 3 at step 2 adds 1, 2, 3, the 5 at step 3 adds 2, 3,
// and the end adds 2, 3 again. Repeats are kept.
TEST_F(NotchFiles, PowerColumnList) {
    struct Case {
        std::string_view file;
        Columns expected;
    };
    const Case cases[] = {
        {"RequiredNotch_Up,1,1,2,2,3,3,4,4\n", {4, 5, 6, 6, 7, 8, 7, 8}},
        {"RequiredNotch_Up, 1, 3, 5\n", {1, 2, 3, 2, 3, 2, 3}},
        {"RequiredNotch_Up,1,2,2\n", {2, 3}},
        {"RequiredNotch_Up\n", {0}},
        {"RequiredNotch_Up,5\n", {0, 1, 0, 1}},
        // Only the last matching line counts, even after a malformed one.
        {"RequiredNotch_Up,1,3,x\r\nRequiredNotch_Up,1,1,1\r\n", {2, 3}},
        // Case-sensitive; the key is a prefix and the rest of field 0 does not matter.
        {"requirednotch_up,1,5\n  RequiredNotch_Upper,1,5 ; x\n", {1, 2, 1, 2}},
        {"Something else\n", {}},
    };
    // Not reset between cases: every read starts its list afresh.
    for (const auto& c : cases) {
        TextFile file = text(c.file);
        readPowerParams(file);
        EXPECT_EQ(notchTables.powerCurrentColumns, c.expected) << c.file;
        // One curve is made ready for each listed column, repeats included, so the two lists share
        // their indexes.
        EXPECT_EQ(notchTables.powerCurrentCurves.size(), c.expected.size());
    }
}

// Here a step is listed when the next one has the same value, and the last step is always added.
// The first line gives 0, 1, 2, 3, 3, 3 with the implied start, hence steps 3, 4 and 5. Unlike the
// power side, a second RequiredNotch_Up line appends to the list. For the single values the later
// line wins, and 180A is read as 180 because the conversion stops at the letter.
TEST_F(NotchFiles, BrakeParameters) {
    TextFile file = text(
        "BreakerDelay_On, 0.5\n"
        "RequiredNotch_Up, 1, 2, 3, 3, 3\n"
        "CurrentLimitingValue_Empty, 180A, 5\n"
        "BreakerDelay_On, 0.25\n"
        "RequiredNotch_Up, 0, 0\n");
    readBrakeParams(file);
    EXPECT_EQ(notchTables.breakerDelayOn, 0.25f);
    EXPECT_EQ(notchTables.currentLimitingValueEmpty, 180.0f);
    // The second line: u = (0, 0, 0) names steps 0 and 1, then the last step 2.
    EXPECT_EQ(notchTables.brakeCurrentColumns, (Columns{3, 4, 5, 0, 1, 2}));
    // The maximum belongs to the last line alone; the 3 from the first line is not carried over.
    EXPECT_EQ(notchTables.brakeRequiredNotchMax, 0u);

    notchTables = {};
    // With no values only the implied step 0 remains, and the maximum becomes 0 instead of keeping
    // its default of 10.
    TextFile alone = text("RequiredNotch_Up\n");
    readBrakeParams(alone);
    EXPECT_EQ(notchTables.brakeCurrentColumns, (Columns{0}));
    EXPECT_EQ(notchTables.brakeRequiredNotchMax, 0u);
}

TEST_F(NotchFiles, ParameterErrorsKeepWhatCameBefore) {
    struct Case {
        std::string_view file;
        bool power;
        const char* message;
        int line;
    };
    // Power values are converted as int and brake values as unsigned 64-bit numbers, which is why
    // the messages name stoi in one and stoull in the other, and why 9999999999 is already too
    // large for power.
    const Case cases[] = {
        {"RequiredNotch_Up,3,x\nnothing\n", true, "invalid stoi argument", 1},
        {"x\nRequiredNotch_Up,3,9999999999\n", true, "stoi argument out of range", 2},
        {"BreakerDelay_On,0.5\nRequiredNotch_Up,1,2\nCurrentLimitingValue_Empty\n", false, "invalid vector subscript",
         3},
        {"BreakerDelay_On,0.5\nRequiredNotch_Up,1,2\nBreakerDelay_On,s1\n", false, "invalid stof argument", 3},
        {"BreakerDelay_On,0.5\nRequiredNotch_Up,1,2\nCurrentLimitingValue_Empty,1e40\n", false,
         "stof argument out of range", 3},
        {"BreakerDelay_On,0.5\nRequiredNotch_Up,1,2\nRequiredNotch_Up,7,-\n", false, "invalid stoull argument", 3},
        {"BreakerDelay_On,0.5\nRequiredNotch_Up,1,2\nRequiredNotch_Up,7,99999999999999999999\n", false,
         "stoull argument out of range", 3},
    };
    for (const auto& c : cases) {
        notchTables = {};
        TextFile file = text(c.file);
        expectLoadError([&] { c.power ? readPowerParams(file) : readBrakeParams(file); }, c.message, "test.txt",
                        c.line);
        if (c.power) {
            // The first value rose above 2 before the error.
            EXPECT_EQ(notchTables.powerCurrentColumns, (Columns{0, 1, 2})) << c.file;
        } else {
            EXPECT_EQ(notchTables.breakerDelayOn, 0.5f) << c.file;
            // The last two cases convert a 7 before they reach the bad field, yet neither the list
            // nor the maximum changes: a brake line takes effect only once all its values are
            // converted. A power line adds its steps as it goes.
            EXPECT_EQ(notchTables.brakeCurrentColumns, (Columns{2})) << c.file;
            EXPECT_EQ(notchTables.brakeRequiredNotchMax, 2u) << c.file;
        }
    }
}

TEST_F(NotchFiles, NoLoadCurrentIsTheFirstRowWithThreeFieldsAndAValue) {
    struct Case {
        std::string_view file;
        float expected;
    };
    // Rows with two fields and rows with a blank second field are passed over, so 12.5 is taken
    // and the later 99 is ignored. If no row qualifies, the value stays 0.
    const Case cases[] = {
        {"speed,current,x\n0,5\n10, ,3\n20,12.5,1\n30,99,1\n", 12.5f},
        {"0,1,2\n0,5\n10,6\n", 0.0f},  // the header is never a row
        {"", 0.0f},
    };
    for (const auto& c : cases) {
        notchTables = {};
        TextFile file = text(c.file);
        readNoLoadCurrent(file);
        EXPECT_EQ(notchTables.noLoadCurrent, c.expected) << c.file;
    }
    // Text that is not a number is an error and not a reason to try the next row; the two-field
    // row before it is still skipped quietly.
    TextFile bad = text("h\n0,5\n1,x,2\n");
    expectLoadError([&] { readNoLoadCurrent(bad); }, "invalid stof argument", "test.txt", 3);
}

TEST_F(NotchFiles, WithoutAnIndexFileEverythingKeepsItsDefault) {
    readNotchFiles("/no/such/train/notch/notch.txt");
    EXPECT_TRUE(notchTables.powerParamsPath.empty());
    EXPECT_TRUE(notchTables.powerCurrentCurves.empty());
    EXPECT_TRUE(notchTables.brakeCurrentCurves.empty());
    EXPECT_EQ(notchTables.breakerDelayOn, 0.0f);
    EXPECT_EQ(notchTables.brakeRequiredNotchMax, 10u);
    // The default maximum is 10 and not 0, so the simulation gets a holding notch of 10 even
    // without any files.
    takeNotchConstants();
    EXPECT_EQ(sim.holdingNotch, 10);
    sim = {};
}

TEST_F(NotchFiles, ConstantsHandedToTheSimulation) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float breakerDelayOn;
        int32_t breakerDelayMs;
        uint64_t requiredNotchMax;
        int32_t holdingNotch;
    };
    // The delay is multiplied by 1000, cut toward zero and held within the int32 range: -0.0015
    // becomes -1.5 and then -1, 3e9 ends at the maximum, and NaN gives 0. The notch keeps only its
    // low 32 bits, read as signed, so 2^32 + 5 becomes 5 and UINT64_MAX becomes -1.
    const Case cases[] = {
        {0.25f, 250, 10, 10},
        {0.0005f, 0, 0, 0},
        {-0.0015f, -1, (uint64_t{1} << 32) + 5, 5},
        {inf, INT32_MAX, UINT64_MAX, -1},
        {-inf, INT32_MIN, 0x80000000u, INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0, 3, 3},
        {3e9f, INT32_MAX, 3, 3},
    };
    for (const auto& c : cases) {
        sim = {};
        // Set beforehand so that the 0 expected below proves the call clears it.
        sim.holdingInhibit = 1;
        notchTables = {};
        notchTables.breakerDelayOn = c.breakerDelayOn;
        notchTables.brakeRequiredNotchMax = c.requiredNotchMax;
        notchTables.currentLimitingValueEmpty = 180.0f;
        notchTables.noLoadCurrent = 12.5f;
        takeNotchConstants();
        EXPECT_EQ(sim.breakerDelayMs, c.breakerDelayMs) << c.breakerDelayOn;
        EXPECT_EQ(sim.holdingNotch, c.holdingNotch) << c.requiredNotchMax;
        EXPECT_EQ(sim.holdingInhibit, 0);
        EXPECT_EQ(sim.currentLimitingValueEmpty, 180.0f);
        EXPECT_EQ(sim.noLoadCurrent, 12.5f);
    }
    sim = {};
}

}  // namespace
