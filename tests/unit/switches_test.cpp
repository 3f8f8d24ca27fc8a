// The keyboard brake filter, the SetBrake key snapshots, the key-9 brake and
// the sweep, on the fake platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "camdrive/cab/switches.h"
#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/frame_state.h"
#include "camdrive/ground/sim_state.h"
#include "platform/fake/fake_platform.h"

namespace {

constexpr int kKeyA = 'A';
constexpr int kKeyB = 'B';

// A key outside 0 to 255 makes bitset::set throw std::out_of_range (a negative one becomes a huge
// size_t), so it fails the test at once.
std::bitset<256> keys(std::initializer_list<int> held) {
    std::bitset<256> set;
    for (int key : held) set.set(static_cast<size_t>(key));
    return set;
}

class Switches : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The code under test keeps its state in globals, so they are put back before and after each
    // test. The table loops call this first in each row too, because it would wipe whatever was
    // set up before it.
    static void reset() {
        keySwitches = {};
        sim = {};
        frame = {};
        resetFakePlatform();
    }
    static void spec(int32_t notches) { applyVehicleSpec({notches, 0, 0, 0, 0}); }
    static void hold(std::initializer_list<int> held) {
        std::fill(std::begin(fakePlatform.keys), std::end(fakePlatform.keys), uint8_t{0});
        for (int key : held) fakePlatform.keys[key] = 0x81;  // down (and toggled)
    }
};

// A one-notch move is held back when a key still down was also down at the last move in that
// direction, but not at the last one the other way. With 14 notches, A down and atUp holding A, 3
// to 4 stays at 3; with A in atDown as well it passes. Steps that arrive at 0, 14 or emergency 15
// pass even so.
TEST_F(Switches, BrakeFilterHoldsOnlySingleStepsMadeWithAKeyStillHeld) {
    struct Case {
        const char* what;
        int32_t notches;
        bool readable;
        std::bitset<256> atUp, atDown, held;
        int32_t accepted, driver;
        bool gate;
        int32_t acceptedAfter;
    };
    const auto none = keys({});
    const auto a = keys({kKeyA});
    const auto b = keys({kKeyB});
    // The int32 rows guard against a wrapped difference: INT32_MIN - INT32_MAX is 1 modulo 2^32
    // and would look like a raise by one with its key held. The reverse gives -1, a lowering.
    const Case cases[] = {
        {"8 notches never filter", 8, true, a, none, a, 3, 4, true, 4},
        {"11 notches never filter", 11, true, a, none, a, 3, 4, true, 4},
        {"raise with the raising key held", 14, true, a, none, a, 3, 4, false, 3},
        {"raise, key released", 14, true, a, none, none, 3, 4, true, 4},
        {"raise, key also held at the last lowering", 14, true, a, a, a, 3, 4, true, 4},
        {"raise, another key held", 14, true, a, none, b, 3, 4, true, 4},
        {"raise of two notches", 14, true, a, none, a, 3, 5, true, 5},
        {"lower with the lowering key held", 14, true, none, b, b, 5, 4, false, 5},
        {"lower, key also held at the last raise", 14, true, b, b, b, 5, 4, true, 4},
        {"raise to full service", 14, true, a, none, a, 13, 14, true, 14},
        {"raise to emergency", 14, true, a, none, a, 14, 15, true, 15},
        {"release to 0", 14, true, none, b, b, 1, 0, true, 0},
        {"keyboard unreadable", 14, false, a, none, a, 3, 4, true, 4},
        {"notches at both ends of int32 are no single step", 14, true, a, b, a, INT32_MAX, INT32_MIN, true,
         INT32_MIN},
        {"nor the other way", 14, true, b, a, a, INT32_MIN, INT32_MAX, true, INT32_MAX},
    };
    for (const auto& c : cases) {
        reset();
        spec(c.notches);
        fakePlatform.keyboardReadable = c.readable;
        for (size_t k = 0; k < 256; ++k) fakePlatform.keys[k] = c.held[k] ? 0x80 : 0;
        keySwitches.keysAtBrakeUp = c.atUp;
        keySwitches.keysAtBrakeDown = c.atDown;
        keySwitches.acceptedBrake = c.accepted;
        sim.driverBrake = c.driver;
        filterKeyboardBrake();
        EXPECT_EQ(keySwitches.brakeForwardGate, c.gate) << c.what;
        EXPECT_EQ(keySwitches.acceptedBrake, c.acceptedAfter) << c.what;
    }
}

// Only a single step can be held back: no other frame needs the keyboard.
TEST_F(Switches, BrakeFilterReadsTheKeyboardOnlyForASingleStep) {
    struct Case {
        int32_t accepted, driver;
        uint64_t reads;
    };
    const Case cases[] = {{5, 5, 0}, {5, 7, 0}, {5, 2, 0}, {5, 6, 1}, {5, 4, 1}};
    for (const auto& c : cases) {
        reset();
        spec(14);
        hold({kKeyA});
        keySwitches.keysAtBrakeUp = keys({kKeyA});
        keySwitches.acceptedBrake = c.accepted;
        sim.driverBrake = c.driver;
        filterKeyboardBrake();
        EXPECT_EQ(fakePlatform.keyboardReads, c.reads) << c.accepted << " to " << c.driver;
    }
}

// A raise and a lowering each replace their own set and leave the other alone, since
// filterKeyboardBrake() needs both to judge a later step.
TEST_F(Switches, SetBrakeRemembersTheKeysHeldAtARaiseAndALowering) {
    spec(14);
    hold({kKeyA});
    setBrake(3);  // raise from 0
    hold({kKeyB});
    setBrake(2);  // lowering
    hold({kKeyA, kKeyB});
    setBrake(2);  // no change: nothing stored
    EXPECT_EQ(keySwitches.keysAtBrakeUp, keys({kKeyA}));
    EXPECT_EQ(keySwitches.keysAtBrakeDown, keys({kKeyB}));
    EXPECT_EQ(sim.driverBrake, 2);

    // 2 to 5 is a raise, yet an unreadable keyboard empties the lowering's set too, so no old key
    // can hold back a later step.
    fakePlatform.keyboardReadable = false;
    setBrake(5);
    EXPECT_TRUE(keySwitches.keysAtBrakeUp.none());
    EXPECT_TRUE(keySwitches.keysAtBrakeDown.none());

    reset();
    spec(8);
    hold({kKeyA});
    setBrake(3);
    EXPECT_TRUE(keySwitches.keysAtBrakeUp.none());
}

// The chain's brake becomes 10, one above emergency, but a brake already at 9 stays there. With a
// negative current and power at 0 or above, 10 is added instead: 3 gives 13, and INT32_MAX gives
// INT32_MIN + 9.
TEST_F(Switches, Key9RaisesTheChainsBrakeBeyondEmergency) {
    struct Case {
        int32_t brake, power;
        float current;
        int32_t brakeAfter;
    };
    // 8 service notches, emergency 9. A sub-plug-in's brake near the top of
    // int32 wraps around rather than overflowing.
    const Case cases[] = {
        {3, 0, 0.0f, 10},  {3, 0, -20.0f, 13}, {3, 2, -20.0f, 13},
        {3, -1, -20.0f, 10}, {9, 0, 0.0f, 9},  {0, 0, 5.0f, 10},
        {INT32_MAX, 0, -20.0f, INT32_MIN + 9},
    };
    for (const auto& c : cases) {
        reset();
        spec(8);
        keySwitches.key9Switch = true;
        HandleCommand command{c.brake, c.power, 1, 0};
        VehicleState state{};
        state.current = c.current;
        applySwitchRules(command, state);
        EXPECT_EQ(command.brake, c.brakeAfter) << c.brake << " " << c.power << " " << c.current;
        // Judged by the row's own brake, since the call has already changed command.brake.
        EXPECT_EQ(command.reverser, c.brake == 0 && c.power == 0 ? 0 : 1);
        EXPECT_TRUE(keySwitches.key9Release);
        EXPECT_TRUE(keySwitches.key9WaitFall);
    }
}

// prevBc is set by hand between the calls: 300 to 250 is a fall, which ends the wait with the
// count at 0, and 250 to 250 is steady, which adds frameMs.
TEST_F(Switches, Key9FollowUpTimerWrapsOnHugeFrameLengths) {
    spec(8);
    keySwitches.key9Release = true;  // just switched off
    keySwitches.key9WaitFall = true;
    sim.frameMs = INT32_MAX;  // a jump of the host's clock
    sim.prevBc = 300.0f;
    VehicleState state{};
    state.brakeCylinderPressure = 250.0f;
    HandleCommand command{};
    applySwitchRules(command, state);  // the pressure falls
    EXPECT_FALSE(keySwitches.key9WaitFall);
    EXPECT_EQ(keySwitches.key9HoldMs, 0);
    sim.prevBc = 250.0f;
    applySwitchRules(command, state);  // steady
    EXPECT_EQ(keySwitches.key9HoldMs, INT32_MAX);
    applySwitchRules(command, state);
    // 2147483647 twice is 4294967294, which reads as -2 in int32; a plain signed addition would be
    // undefined.
    EXPECT_EQ(keySwitches.key9HoldMs, -2);
    EXPECT_TRUE(keySwitches.key9Release);
}

TEST_F(Switches, SweepRateStaysWithinItsLimits) {
    keyDown(13);
    EXPECT_EQ(keySwitches.sweepRate, 0.0f);
    for (int i = 0; i < 60; ++i) keyDown(14);
    EXPECT_EQ(keySwitches.sweepRate, 50000.0f);
    keyDown(13);
    // One press down from the limit shows at once, so the stored rate itself is capped and surplus
    // presses are not remembered.
    EXPECT_EQ(keySwitches.sweepRate, 49000.0f);
}

// The neighbouring float beyond a knot belongs to the next piece of the curve, so a jump between
// pieces would exceed the 0.01 tolerance. Negative phases must mirror the positive ones.
TEST(SweepShape, IsContinuousAndOddWithTheGivenKnots) {
    const std::pair<float, float> knots[] = {{10000, 10000}, {7000, 9750}, {1000, 250}, {0, 0}};
    for (auto [phase, shaped] : knots) {
        EXPECT_NEAR(shapeSweep(phase), shaped, 0.01f) << phase;
        EXPECT_NEAR(shapeSweep(-phase), -shaped, 0.01f) << -phase;
        // Just past a knot the next row gives nearly the same value.
        EXPECT_NEAR(shapeSweep(std::nextafter(phase, 20000.0f)), shaped, 0.01f) << phase;
        EXPECT_NEAR(shapeSweep(std::nextafter(-phase, -20000.0f)), -shaped, 0.01f) << -phase;
    }
}

}  // namespace
