// The cab panel: needles through their tables, the lamps, the blink lamp and
// the panel adjustment mode, on the fake platform.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "camdrive/cab/panel.h"
#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/module_directory.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/camdrive_state.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The needles in the order of the adjustment selectors 1 to 7.
constexpr int kNeedles[] = {130, 131, 132, 133, 22, 26, 232};

// finish() comes after the last append, so the points of a table are complete before a test reads
// it.
CurveTable table(std::initializer_list<CurvePoint> points) {
    CurveTable t;
    for (auto p : points) t.append(p.x, p.y);
    t.finish();
    return t;
}

// The members stand in the order of the cases' initialisers, which is not the needle order: speed
// comes first here but drives panel 22, the fifth needle, and current drives 26, the sixth.
struct Quantities {
    float speed, current, bc, sap, bp, mr, voltage;
};

class Panel : public testing::Test {
protected:
    // The tables, simulation values, key switches and panel state are globals, so they are reset
    // on both sides of a test to keep one test from colouring the next.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        resetCamdriveState();
        resetFakePlatform();
    }

    // Tables under which every needle shows a value of its own.
    static void loadTables() {
        needleTables.needleSpeed = table({{0, 0}, {120, 48}});
        needleTables.needleCurrent = table({{0, 0}, {500, 250}});
        needleTables.needlePressureL = table({{0, 0}, {1000, 500}});
        needleTables.needlePressureR = table({{0, 10}, {800, 410}});
        needleTables.needleVoltage = table({{0, 5}, {2000, 205}});
    }

    void setQuantities(const Quantities& q) {
        sim.absSpeed = q.speed;
        sim.absCurrent = q.current;
        sim.shownBc = q.bc;
        sim.shownSap = q.sap;
        state.brakePipePressure = q.bp;
        state.mainReservoirPressure = q.mr;
        sim.lineVoltage = q.voltage;
    }

    std::array<int32_t, 7> needles() const {
        std::array<int32_t, 7> shown{};
        for (size_t i = 0; i < 7; ++i) shown[i] = panel[static_cast<size_t>(kNeedles[i])];
        return shown;
    }
    // Panel 220 holds the thousands and 223 the units.
    std::array<int32_t, 4> display() const { return {panel[220], panel[221], panel[222], panel[223]}; }

    // One frame's blink lamp with panel 3 at `source`.
    int32_t blink(int32_t source, int32_t frameMs) {
        panel[3] = source;
        sim.frameMs = frameMs;
        showBlinkLamp(panel.data());
        return panel[68];
    }

    std::array<int32_t, 256> panel{};
    VehicleState state{};
};

using Needles = std::array<int32_t, 7>;  // 130, 131, 132, 133, 22, 26, 232
using Digits = std::array<int32_t, 4>;
// 10 lies outside the digits 0 to 9, so a blank display cannot be taken for 0000.
constexpr Digits kBlank{10, 10, 10, 10};

TEST_F(Panel, EachNeedleShowsItsOwnQuantityThroughItsOwnTable) {
    struct Case {
        const char* what;
        bool tables;
        Quantities q;
        Needles expected;
    };
    // Expected values follow kNeedles. In the row "tables", bc 400 gives 200, sap 300 gives 150,
    // bp 480 gives 10 + 240 = 250 and mr 780 gives 10 + 390 = 400. Speed 60 gives 24, shown in
    // hundredths as 2400, current 87.9 gives 43.95, cut to 43, and voltage 1500 gives 5 + 150 =
    // 155.
    const Case cases[] = {
        {"no tables: the quantity truncated, speed in hundredths", false,
         {12.345f, 87.9f, 123.9f, 45.5f, 480.7f, -3.9f, 1499.99f}, {123, 45, 480, -3, 1234, 87, 1499}},
        {"tables", true, {60, 87.9f, 400, 300, 480, 780, 1500}, {200, 150, 250, 400, 2400, 43, 155}},
        {"beyond the last row the last segment goes on", true,
         {130, 1000, 1200, 2000, 1000, 1600, 3000}, {600, 1000, 510, 810, 5200, 500, 305}},
        {"before the first row too", true, {-10, -100, -100, -10, -80, -800, -2000}, {-50, -5, -30, -390, -400, -50, -195}},
        {"NaN shows 0, beyond int32 the nearest int32", false,
         {kNaN, kInf, -kInf, 3e9f, -3e9f, 2147483520.0f, -kNaN}, {kMin, kMax, kMin, 2147483520, 0, kMax, 0}},
        {"and through a table", true, {kInf, kNaN, -kInf, kNaN, kInf, -kInf, 1e38f}, {kMin, 0, kMax, kMin, kMax, 0, kMax}},
    };
    for (const auto& c : cases) {
        reset();
        if (c.tables) loadTables();
        setQuantities(c.q);
        keySwitches.key12Switch = true;
        // The odd filler shows which elements were written: the needles and the display must lose
        // it, while panel 3, the blink lamp's source, must keep it.
        panel.fill(-77);
        showNeedles(panel.data(), state);
        EXPECT_EQ(needles(), c.expected) << c.what;
        EXPECT_EQ(panel[252], 1) << c.what;
        EXPECT_EQ(display(), kBlank) << c.what;
        EXPECT_EQ(panel[3], -77) << c.what;
    }
}

TEST_F(Panel, LampsFortyTwoAndFortyThreeAreLitAndFortyOneFollowsTheCamshaft) {
    // True runs first, so the second pass proves that lamp 41 is written back to 0 and not merely
    // left unlit.
    for (bool busy : {true, false}) {
        sim.camshaftBusy = busy;
        showBusyLamps(panel.data());
        EXPECT_EQ(panel[41], busy ? 1 : 0);
        EXPECT_EQ(panel[42], 1);
        EXPECT_EQ(panel[43], 1);
    }
}

TEST_F(Panel, BlinkLampAtOneRunsA51FrameCycleOf20MsFrames) {
    // The frame that finds the phase at 1000 shows 2 and wraps it to 0 without adding its 20 ms.
    // The next cycle therefore starts at exactly 0 and again has 26 frames of 1.
    std::vector<int32_t> expected;
    for (int cycle = 0; cycle < 3; ++cycle) {
        expected.insert(expected.end(), 26, 1);  // phase 0 to 500
        expected.insert(expected.end(), 25, 2);  // 520 to 1000, the last wrapping
    }
    std::vector<int32_t> shown;
    for (size_t i = 0; i < expected.size(); ++i) shown.push_back(blink(1, 20));
    EXPECT_EQ(shown, expected);
}

TEST_F(Panel, BlinkLampShowsTwoForOtherValuesAndZeroRestartsIt) {
    for (int32_t source : {2, -1, kMax, kMin}) {
        reset();
        blink(1, 20);
        blink(1, 700);  // phase 720
        for (int i = 0; i < 3; ++i) EXPECT_EQ(blink(source, 20), 2) << source;
        // Source values other than 0 and 1 add no time, so the phase is still 720 after three
        // frames.
        EXPECT_EQ(panelState.blinkMs, 720) << source;
        EXPECT_EQ(blink(0, 20), 0) << source;
        EXPECT_EQ(panelState.blinkMs, 0) << source;
        EXPECT_EQ(blink(1, 20), 1) << source;
    }
}

// Adding the frame time saturates instead of overflowing: 900 + kMax is held at kMax. The next
// frame wraps it by remainder, 2147483647 % 1000 = 647, which is past 500 and so still shows 2.
TEST_F(Panel, BlinkPhaseHoldsAtInt32AfterAClockJumpAndThenBlinksOn) {
    panelState.blinkMs = 900;
    EXPECT_EQ(blink(1, kMax), 2);
    EXPECT_EQ(panelState.blinkMs, kMax);
    EXPECT_EQ(blink(1, 20), 2);  // wraps to 647
    EXPECT_EQ(blink(1, 20), 2);
    panelState.blinkMs = -100;  // after the clock went back
    EXPECT_EQ(blink(1, kMin), 1);
    EXPECT_EQ(panelState.blinkMs, kMin);
    // Another value wraps a phase far below zero too, toward zero.
    EXPECT_EQ(blink(2, 20), 2);
    // The remainder keeps the sign of the phase: -2147483648 % 1000 = -648. With source 1 the
    // phase then climbs by the frame time, to -628.
    EXPECT_EQ(panelState.blinkMs, -648);
    EXPECT_EQ(blink(1, 20), 1);
    EXPECT_EQ(panelState.blinkMs, -628);
}

// A host may call Load more than once.
TEST_F(Panel, LoadAndInitializeKeepTheAdjustmentAndInitializeRestartsTheBlinkPhase) {
    // The process id keeps test processes that run side by side out of each other's folder, and
    // the empty last part gives the path its trailing separator.
    const auto folder =
        std::filesystem::temp_directory_path() / ("camdrive-panel-" + std::to_string(getpid())) / "";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "PanelModify.txt") << "on\n";
    ModuleDirectory = folder;

    // The fields are the mode, the selector, the value and the blink phase. The marker file
    // written above keeps the mode at 1 through Load.
    panelState = {1, 6, 120, 730};
    loadPlugin();
    EXPECT_EQ(panelState.panelModifyMode, 1);
    EXPECT_EQ(panelState.adjustSelector, 6);
    EXPECT_EQ(panelState.adjustValue, 120);
    initializeRun(0);
    EXPECT_EQ(panelState.blinkMs, 0);
    EXPECT_EQ(panelState.adjustSelector, 6);
    EXPECT_EQ(panelState.adjustValue, 120);

    reset();
    // The module directory is worked out again before the folder goes, so that it does not go on
    // naming a deleted one.
    findModuleDirectory();
    std::filesystem::remove_all(folder);
}

TEST_F(Panel, KeyZeroWalksThroughEveryNeedleEachFromZeroAndBackToNone) {
    loadTables();
    setQuantities({60, 100, 400, 300, 480, 780, 1500});
    const Needles table{200, 150, 250, 400, 2400, 50, 155};
    panelState.panelModifyMode = 1;
    // The speedometer moves by 100 a press because its value is in hundredths, so one press
    // changes its display by 1.
    const int32_t steps[] = {10, 10, 10, 10, 100, 10, 10};
    for (size_t selected = 0; selected < 7; ++selected) {
        keyDown(0);
        keyUp(0);
        showNeedles(panel.data(), state);
        // Only the selected needle leaves its table; the other six go on showing their quantities.
        Needles expected = table;
        expected[selected] = 0;
        EXPECT_EQ(needles(), expected) << selected + 1;
        EXPECT_EQ(display(), (Digits{0, 0, 0, 0})) << selected + 1;

        // Three presses up and one down leave two steps: 20, or 200 for the speedometer.
        for (int press = 0; press < 3; ++press) {
            keyDown(5);
            keyUp(5);
        }
        keyDown(6);
        keyUp(6);
        showNeedles(panel.data(), state);
        expected[selected] = 2 * steps[selected];
        EXPECT_EQ(needles(), expected) << selected + 1;
        // The speedometer's display shows the value / 100, the y of its table.
        EXPECT_EQ(display(), selected == 4 ? (Digits{0, 0, 0, 2}) : (Digits{0, 0, 2, 0})) << selected + 1;
    }
    // The eighth press passes the last needle and selects none, which hands panel 232 back to its
    // table and blanks the display.
    keyDown(0);
    showNeedles(panel.data(), state);
    EXPECT_EQ(needles(), table);
    EXPECT_EQ(display(), kBlank);
    EXPECT_EQ(panelState.adjustValue, 0);
}

// showNeedles writes the value to the needle first and only then raises a negative one to 0, so
// -10 is visible for a single frame while the display already reads 0000.
TEST_F(Panel, AValueBelowZeroReachesTheNeedleForOneFrame) {
    loadTables();
    panelState.panelModifyMode = 1;
    keyDown(0);  // 130
    keyDown(6);
    showNeedles(panel.data(), state);
    EXPECT_EQ(panel[130], -10);
    EXPECT_EQ(display(), (Digits{0, 0, 0, 0}));
    showNeedles(panel.data(), state);
    EXPECT_EQ(panel[130], 0);
    EXPECT_EQ(panelState.adjustValue, 0);
}

TEST_F(Panel, TheDisplayShowsTheLowestFourDigitsAndTheNeedleTheWholeValue) {
    struct Case {
        int32_t selector, value, needle;
        Digits digits;
    };
    // The digits are the value modulo 10000, after a division by 100 for selector 5. So 12345
    // shows 2345, 1234567 becomes 12345 and shows 2345, and 99 becomes 0. kMax shows 3647 directly
    // and 4836 through selector 5.
    const Case cases[] = {
        {6, 12345, 26, {2, 3, 4, 5}},        {1, 7, 130, {0, 0, 0, 7}},
        {5, 1234567, 22, {2, 3, 4, 5}},      {5, 99, 22, {0, 0, 0, 0}},
        {7, kMax, 232, {3, 6, 4, 7}},        {5, kMax, 22, {4, 8, 3, 6}},
    };
    for (const auto& c : cases) {
        panelState = {1, c.selector, c.value, 0};
        showNeedles(panel.data(), state);
        EXPECT_EQ(panel[static_cast<size_t>(c.needle)], c.value) << c.selector << " " << c.value;
        EXPECT_EQ(display(), c.digits) << c.selector << " " << c.value;
    }
}

TEST_F(Panel, KeysFiveAndSixMoveTheValueOnEveryRepeatAndToggleTheirSwitchOnce) {
    panelState.panelModifyMode = 1;
    keyDown(0);
    // Without a keyUp between them the second and third keyDown count as repeats: each adds 10,
    // but the switch toggles on the first alone.
    keyDown(5);
    keyDown(5);
    keyDown(5);
    EXPECT_EQ(panelState.adjustValue, 30);
    EXPECT_TRUE(keySwitches.key5Switch);
    keyDown(6);
    keyDown(6);
    EXPECT_EQ(panelState.adjustValue, 10);
    EXPECT_TRUE(keySwitches.key6Switch);

    fakePlatform.keys[0x10] = 0x80;  // Shift
    // The keys are released first, because a repeat would leave the switches alone even without
    // Shift and the check would prove nothing.
    keyUp(5);
    keyUp(6);
    keyDown(5);
    keyDown(6);
    EXPECT_EQ(panelState.adjustValue, 10);
    EXPECT_TRUE(keySwitches.key5Switch);
    EXPECT_TRUE(keySwitches.key6Switch);

    fakePlatform.keys[0x10] = 0;
    keyDown(0);  // a new selection starts from 0
    EXPECT_EQ(panelState.adjustSelector, 2);
    EXPECT_EQ(panelState.adjustValue, 0);
}

TEST_F(Panel, WithoutTheMarkerTheKeysLeaveTheAdjustmentAlone) {
    loadTables();
    setQuantities({60, 100, 400, 300, 480, 780, 1500});
    // A selector and value left over must have no effect while the mode is 0: needle 132 keeps its
    // table value, yet keys 5 and 6 still toggle their switches.
    panelState.adjustSelector = 3;  // as left by an earlier Load with the marker
    panelState.adjustValue = -40;
    keyDown(0);
    keyDown(5);
    keyDown(6);
    showNeedles(panel.data(), state);
    EXPECT_EQ(panelState.adjustSelector, 3);
    EXPECT_EQ(panelState.adjustValue, -40);
    EXPECT_EQ(needles(), (Needles{200, 150, 250, 400, 2400, 50, 155}));
    EXPECT_EQ(display(), kBlank);
    EXPECT_TRUE(keySwitches.key5Switch);
    EXPECT_TRUE(keySwitches.key6Switch);
}

// A step of 10 from 5 short of either end would overflow, so it is held at the limit. kMin then
// reaches the needle for one frame like other negative values.
TEST_F(Panel, TheValueStopsAtTheEndsOfInt32) {
    panelState = {1, 6, kMax - 5, 0};
    keyDown(5);
    EXPECT_EQ(panelState.adjustValue, kMax);
    panelState.adjustValue = kMin + 5;
    keyDown(6);
    EXPECT_EQ(panelState.adjustValue, kMin);
    showNeedles(panel.data(), state);
    EXPECT_EQ(panel[26], kMin);
    EXPECT_EQ(panelState.adjustValue, 0);
}

}  // namespace
