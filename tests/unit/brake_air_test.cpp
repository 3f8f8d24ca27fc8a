// The brake air system through Elapse on the recording fake engine: the
// per-notch pressure learning, the brake pipe's sound index, the shown
// gauge pressures, "air\sap.wav" and the air loop's volume. A pass-through
// sub-plug-in makes the chained brake follow the driver's, as a train's
// brake plug-in would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/sim/brake_air.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/camdrive_state.h"

namespace {

using Calls = std::vector<std::string>;

const std::filesystem::path kFolder = "/fake/plugin";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The sub-plug-in: Elapse returns the brake it was last given, shifted by brakeShift.
struct PassThrough {
    int32_t brake = 0;
    int32_t brakeShift = 0;
};
PassThrough passThrough;

void passThroughSetBrake(int32_t notch) { passThrough.brake = notch; }
HandleCommand passThroughElapse(VehicleState, int32_t*, int32_t*) {
    return {passThrough.brake + passThrough.brakeShift, 0, 0, 0};
}

class BrakeAir : public testing::Test {
protected:
    void SetUp() override { start(true); }
    void TearDown() override {
        resetCamdriveState();
        resetFakePlatform();
        findModuleDirectory();
    }

    // A train of 8 service notches with the air sounds loaded: with
    // "air\sap.wav" it is voice #1 and "air\bc.wav" #2; without it the air
    // loop is "airloop.wav", voice #1.
    void start(bool withSap) {
        lastVolume.clear();
        resetCamdriveState();
        resetFakePlatform();
        findModuleDirectory();
        platform::AudioEngine* engine = nullptr;
        platform::createAudioEngine(&engine);
        audio.audioEngine = EngineReference(engine);
        auto& files = fakePlatform.audio.files;
        if (withSap) {
            files[kFolder / "air/sap.wav"] = FakeMediaFile{};
            files[kFolder / "air/bc.wav"] = FakeMediaFile{};
        } else {
            files[kFolder / "airloop.wav"] = FakeMediaFile{};
        }
        loadEffectSounds(nullptr);

        passThrough = {};
        SubPlugin plugin;
        plugin.setBrake = &passThroughSetBrake;
        plugin.elapse = &passThroughElapse;
        subPluginHost.subPlugins.push_back(plugin);

        setVehicleSpec({8, 0, 0, 0, 0});
        initializeRun(0);
        state = {};
        state.time = 0;
        fakePlatform.audio.calls.clear();
    }

    HandleCommand frameAfter(int32_t ms) {
        state.time = static_cast<int32_t>(static_cast<uint32_t>(state.time) + static_cast<uint32_t>(ms));
        return elapseFrame(state, panel, sound);
    }

    // Rests on a notch at a steady pressure for 640 ms in uneven frames: the
    // first frame sees the change, the third passes 500 ms steady.
    void rest(int32_t notch, float sap) {
        setBrake(notch);
        state.straightAirPipePressure = sap;
        for (int32_t ms : {90, 130, 240, 270}) {
            frameAfter(ms);
        }
    }

    // The calls this frame made on one voice ("#1"), without the voice's name.
    Calls voiceCalls(const std::string& voice) {
        Calls out;
        for (const auto& call : fakePlatform.audio.calls) {
            const auto at = call.find(' ' + voice);
            if (at != std::string::npos) {
                out.push_back(call.substr(0, at) + call.substr(at + 1 + voice.size()));
            }
        }
        fakePlatform.audio.calls.clear();
        return out;
    }

    // The starts and stops of "air\sap.wav" (voice #1) since the last look.
    Calls exhaustCommands() {
        Calls out;
        for (const auto& call : voiceCalls("#1")) {
            if (call.rfind("Start", 0) == 0 || call.rfind("Stop", 0) == 0) out.push_back(call);
        }
        return out;
    }

    // The air loop's volume as the engine has it: the last one set on the
    // voice (a frame that would set the same volume sends nothing).
    float loopVolume(const std::string& voice) {
        float& volume = lastVolume[voice];
        for (const auto& call : voiceCalls(voice)) {
            if (call.rfind("SetVolume ", 0) == 0) {
                volume = std::strtof(call.c_str() + 10, nullptr);
            }
        }
        return volume;
    }
    std::map<std::string, float> lastVolume;

    std::vector<float> pressures() const {
        std::vector<float> out;
        for (const auto& entry : frame.brakeNotchPressureTable) out.push_back(entry.pressure);
        return out;
    }
    std::vector<int> learnedNotches() const {
        std::vector<int> out;
        for (size_t i = 0; i < frame.brakeNotchPressureTable.size(); ++i) {
            if (frame.brakeNotchPressureTable[i].learned != 0) out.push_back(static_cast<int>(i));
        }
        return out;
    }

    VehicleState state{};
    int32_t panel[256] = {};
    int32_t sound[256] = {};
};

const std::vector<float> kSetUpTable = {0, 0, 60, 120, 180, 240, 300, 360, 420};

void expectPressures(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << "notch " << i;
    }
}

TEST_F(BrakeAir, ANotchIsLearnedOnlyAfterMoreThanHalfASecondSteadyAndDrawsTheLinesAroundIt) {
    setBrake(5);
    state.straightAirPipePressure = 250.0f;
    frameAfter(1000);  // the pressure has changed since Initialize
    frameAfter(200);
    frameAfter(300);  // exactly 500 ms steady: not yet
    EXPECT_EQ(learnedNotches(), (std::vector<int>{0}));
    expectPressures(pressures(), kSetUpTable);

    frameAfter(1);
    EXPECT_EQ(learnedNotches(), (std::vector<int>{0, 5}));
    EXPECT_EQ(frame.learnedEntryCount, 2u);
    // 2 to 4 on the line from (1, 0) to (5, 250); 6 and 7 on the line from (5, 250) to (8, 420).
    expectPressures(pressures(), {0, 0, 62.5f, 125, 187.5f, 250, 250 + 170.0f / 3, 250 + 340.0f / 3, 420});
}

TEST_F(BrakeAir, LaterNotchesDrawTheirLinesToTheNearestLearnedNotchesAndNothingIsLearnedTwice) {
    rest(5, 250.0f);
    rest(2, 40.0f);  // up to the learned 5; notch 1 below it is never redrawn
    expectPressures(pressures(), {0, 0, 40, 110, 180, 250, 250 + 170.0f / 3, 250 + 340.0f / 3, 420});
    rest(7, 400.0f);  // down to the learned 5; the top notch is next above
    expectPressures(pressures(), {0, 0, 40, 110, 180, 250, 325, 400, 420});
    rest(5, 260.0f);
    rest(3, 0.0f);  // a zero above notch 1 is never learned
    EXPECT_EQ(learnedNotches(), (std::vector<int>{0, 2, 5, 7}));
    EXPECT_EQ(frame.learnedEntryCount, 4u);
    expectPressures(pressures(), {0, 0, 40, 110, 180, 250, 325, 400, 420});

    rest(1, 0.0f);  // at notch 1 it is
    EXPECT_EQ(learnedNotches(), (std::vector<int>{0, 1, 2, 5, 7}));
}

TEST_F(BrakeAir, NothingIsLearnedInTheKey9ModeOnAnUnsettledHandleOrFromAPressureThatIsNoNumber) {
    struct Case {
        const char* name;
        void (*arrange)();
        float sap;
    };
    const Case cases[] = {
        {"key-9 follow-up", [] { keySwitches.key9Release = keySwitches.key9WaitFall = true; }, 250.0f},
        {"chain brake is not the accepted notch", [] { passThrough.brakeShift = 1; }, 250.0f},
        {"NaN", [] {}, kNaN},
        {"infinite", [] {}, kInf},
    };
    for (const auto& c : cases) {
        start(true);
        c.arrange();
        rest(5, c.sap);
        rest(5, c.sap);
        EXPECT_EQ(learnedNotches(), (std::vector<int>{0})) << c.name;
        EXPECT_EQ(frame.learnedEntryCount, 1u) << c.name;
        expectPressures(pressures(), kSetUpTable);
    }
}

TEST_F(BrakeAir, BrakePipeIndexSoundsWhileThePipeRecharges) {
    struct Step {
        float bp;
        int32_t ms;
        int32_t expected;
    };
    const Step steps[] = {
        {490, 1000, kSoundStop},  // the first frame after loading silences it
        {495, 40, kSoundLoopFull},  {500, 75, kSoundLoopFull}, {500, 20, kSoundStop},
        {480, 60, kSoundStop},      {kNaN, 30, kSoundStop},    {490, 55, kSoundStop},
        {491, 0, kSoundLoopFull},
    };
    int frameNumber = 0;
    for (const auto& s : steps) {
        state.brakePipePressure = s.bp;
        frameAfter(s.ms);
        EXPECT_EQ(sound[239], s.expected) << "frame " << ++frameNumber;
    }
}

// The shown cylinder pressure, unit by unit at frame step 11 with a
// commanded holding notch of 4.
class ShownBrakeCylinder : public BrakeAir {
protected:
    void airFrame(const HandleCommand& command, int32_t ms) {
        sim.frameMs = ms;
        updateBrakeAir(command, state);
        keepBrakeAirPrevious(state);
    }
};

TEST_F(ShownBrakeCylinder, SinksAt100KpaPerSecondTo100UnderTheDynamicBrakeAndRecoversWhenTheAirPipeEmpties) {
    sim.holdingNotch = 4;
    sim.noLoadCurrent = 5.0f;
    const HandleCommand holding{3, -4, 1, 0};
    const HandleCommand noHolding{3, 0, 1, 0};
    state.straightAirPipePressure = 300.0f;
    state.brakeCylinderPressure = 300.0f;
    airFrame(holding, 100);
    EXPECT_FLOAT_EQ(sim.shownBc, 300.0f);
    state.current = -3.0f;  // within the no-load current: no dynamic brake
    airFrame(holding, 100);
    EXPECT_FLOAT_EQ(sim.shownBc, 300.0f);

    state.current = -100.0f;
    struct Step {
        float bc;
        int32_t ms;
        float shown;
        bool holdingNotch = true;
        int32_t driverPower = 0;
    };
    const Step sinking[] = {
        {300, 130, 287}, {300, 270, 260},
        {340, 100, 250},  // the host's own rise is ignored
        {340, 450, 205},
        // Without the holding notch it keeps sinking while the host's pressure falls...
        {320, 100, 195.1f, false},
        // ...and with the power handle off 0 it recovers at 200 kPa/s.
        {320, 100, 215.1f, true, -1},
        {340, 1200, 100}, {340, 60, 100},
    };
    for (const auto& s : sinking) {
        state.brakeCylinderPressure = s.bc;
        sim.driverPower = s.driverPower;
        airFrame(s.holdingNotch ? holding : noHolding, s.ms);
        EXPECT_FLOAT_EQ(sim.shownBc, s.shown) << s.ms;
    }

    // Without the holding notch the braking current lets it creep back at 1 kPa/s.
    airFrame({3, 0, 1, 0}, 1000);
    EXPECT_FLOAT_EQ(sim.shownBc, 101.0f);

    state.straightAirPipePressure = 80.0f;
    airFrame(holding, 150);
    EXPECT_FLOAT_EQ(sim.shownBc, 161.0f);
    airFrame(holding, 500);  // overshoots the host's 340: shown at most 320
    EXPECT_FLOAT_EQ(sim.shownBc, 320.0f);

    state.current = 0.0f;
    state.brakeCylinderPressure = 400.0f;
    airFrame(holding, 100);
    EXPECT_FLOAT_EQ(sim.shownBc, 320.0f);
    state.brakeCylinderPressure = 250.0f;
    airFrame(holding, 100);
    EXPECT_FLOAT_EQ(sim.shownBc, 250.0f);
}

TEST_F(BrakeAir, ExhaustStartsOnTheFirstFallingFrameAndStops125MsAfterTheLastFall) {
    setBrake(5);
    frameAfter(1000);
    state.straightAirPipePressure = 100.0f;
    frameAfter(80);
    state.straightAirPipePressure = 250.0f;
    frameAfter(120);
    EXPECT_EQ(exhaustCommands(), Calls{});

    setBrake(2);
    state.straightAirPipePressure = 240.0f;
    frameAfter(90);
    EXPECT_EQ(exhaustCommands(), (Calls{"Start set " + std::to_string(audio.operationSet - 1)}));
    EXPECT_EQ(fakePlatform.audio.voice(1).submitted.back().playBegin, 0u);
    EXPECT_EQ(fakePlatform.audio.voice(1).submitted.back().playLength, 0u);
    EXPECT_TRUE(effectSounds.sapSound.pending);
    state.straightAirPipePressure = 200.0f;
    frameAfter(110);
    EXPECT_EQ(exhaustCommands(), Calls{});

    frameAfter(100);
    EXPECT_EQ(exhaustCommands(), Calls{});  // 100 ms without a fall
    frameAfter(25);
    EXPECT_EQ(exhaustCommands(), (Calls{"Stop set " + std::to_string(audio.operationSet - 1)}));
    EXPECT_FALSE(effectSounds.sapSound.pending);

    state.straightAirPipePressure = 150.0f;
    frameAfter(30);
    EXPECT_EQ(exhaustCommands().size(), 1u) << "the next fall plays it again";
}

// Each case holds back one condition of the exhaust sound.
TEST_F(BrakeAir, NoExhaustAfterABrakeRaiseInTheKey9FollowUpOrAtEmergency) {
    struct Case {
        const char* name;
        void (*arrange)();
        bool plays = false;
    };
    const Case cases[] = {
        {"nothing holds it back", [] {}, true},
        {"brake raised", [] { setBrake(6); }},
        {"key-9 follow-up", [] { keySwitches.key9Release = keySwitches.key9WaitFall = true; }},
        {"emergency from the chain", [] { passThrough.brakeShift = 4; }},
        {"emergency by the handle", [] { setBrake(9); }},
    };
    for (const auto& c : cases) {
        start(true);
        setBrake(6);
        setBrake(5);  // a move down: the brake has not been raised
        state.straightAirPipePressure = 250.0f;
        frameAfter(1000);
        c.arrange();
        state.straightAirPipePressure = 200.0f;
        frameAfter(50);
        EXPECT_EQ(exhaustCommands().size(), c.plays ? 1u : 0u) << c.name;
        EXPECT_EQ(effectSounds.sapSound.pending, c.plays) << c.name;
    }
}

TEST_F(BrakeAir, BcLoopSwellsByAtMostDtOver240AndAtMostTwiceTheGaugesFallPerMs) {
    state.straightAirPipePressure = 300.0f;
    state.brakeCylinderPressure = 300.0f;
    frameAfter(1000);
    frameAfter(50);
    EXPECT_EQ(loopVolume("#2"), 0.0f);

    struct Step {
        float bc;
        int32_t ms;
        float volume;
    };
    const Step steps[] = {
        {250, 60, 0.25f}, {200, 90, 0.625f}, {150, 30, 0.75f},
        {100, 80, 1.0f},  // 1.083 kept, 1 to the engine
        {95, 100, 0.1f},  // 5 kPa in 100 ms
        {80, 0, 0.1f},    // a fall in no time neither swells it nor cuts it
        {80, 50, 0.0f},   {82, 40, 0.0f},  // steady, rising
        {3, 70, 0.0f},    // nearly empty, air pipe steady
    };
    for (const auto& s : steps) {
        state.brakeCylinderPressure = s.bc;
        frameAfter(s.ms);
        EXPECT_FLOAT_EQ(loopVolume("#2"), s.volume) << "bc " << s.bc << " after " << s.ms << " ms";
    }

    state.brakeCylinderPressure = 300.0f;
    frameAfter(100);
    frameAfter(100);
    state.brakeCylinderPressure = 200.0f;
    keySwitches.key9Release = keySwitches.key9WaitFall = true;
    frameAfter(100);
    EXPECT_EQ(loopVolume("#2"), 0.0f);
    EXPECT_FLOAT_EQ(sim.airLoopVolume, 100.0f / 240);
}

TEST_F(BrakeAir, AirloopWavFollowsTheGaugesFallOfEachFrame) {
    struct Step {
        float bc;
        int32_t brake;
        float volume;
    };
    const Step steps[] = {
        {299.5f, 5, 0.5f}, {280, 5, 1.0f}, {285, 5, 0.0f}, {284.75f, 5, 0.25f},
        {250, 9, 0.0f},  // emergency
        {3, 5, 0.0f},
    };
    start(false);
    state.straightAirPipePressure = 300.0f;
    state.brakeCylinderPressure = 300.0f;
    frameAfter(1000);
    frameAfter(50);
    voiceCalls("#1");
    for (const auto& s : steps) {
        setBrake(s.brake);
        state.brakeCylinderPressure = s.bc;
        frameAfter(70);
        EXPECT_FLOAT_EQ(loopVolume("#1"), s.volume) << "bc " << s.bc;
    }
}

TEST_F(BrakeAir, Key9ModeSteersTheAirPipeGaugeTo400KpaPerSecondTowardsTheDriversNotch) {
    setBrake(4);  // 180 kPa in the set-up table
    state.straightAirPipePressure = 400.0f;
    frameAfter(1000);
    EXPECT_FLOAT_EQ(sim.shownSap, 400.0f);

    keyDown(9);
    keyUp(9);
    struct Step {
        float sap;
        int32_t ms;
        float shown;
    };
    const Step falling[] = {
        {400, 100, 360}, {420, 250, 260},  // the host's rise is ignored
        {420, 125, 210}, {420, 80, 178}, {420, 70, 178},  // within 10 kPa it holds
        {430, 50, 178},
    };
    for (const auto& s : falling) {
        state.straightAirPipePressure = s.sap;
        frameAfter(s.ms);
        EXPECT_FLOAT_EQ(sim.shownSap, s.shown) << s.ms;
    }
    setBrake(8);
    frameAfter(200);
    EXPECT_FLOAT_EQ(sim.shownSap, 258.0f);

    // Switched off, the gauge goes on rising until it passes the host's value,
    // then shows the host's value again.
    keyDown(9);
    keyUp(9);
    state.straightAirPipePressure = 300.0f;
    frameAfter(100);
    EXPECT_FLOAT_EQ(sim.shownSap, 298.0f);
    frameAfter(50);
    EXPECT_FLOAT_EQ(sim.shownSap, 318.0f);
    frameAfter(100);
    EXPECT_FLOAT_EQ(sim.shownSap, 300.0f);
}

TEST_F(BrakeAir, WithNoTableEntryForTheDriversNotchTheKey9GaugeSettlesOnTheHostsPressure) {
    struct Case {
        const char* name;
        bool table;
        int32_t notch;
    };
    const Case cases[] = {{"before any SetVehicleSpec", false, 3}, {"negative notch", true, -2}};
    for (const auto& c : cases) {
        start(true);
        if (!c.table) {
            frame = {};
        }
        setBrake(c.notch);
        state.straightAirPipePressure = 350.0f;
        frameAfter(1000);
        keySwitches.key9Switch = true;
        state.straightAirPipePressure = 200.0f;
        for (int32_t ms : {100, 130, 70, 160, 90, 110}) {
            frameAfter(ms);
        }
        EXPECT_NEAR(sim.shownSap, 200.0f, 10.0f) << c.name;
    }
}

bool finite(float value) { return std::isfinite(value); }

TEST_F(BrakeAir, PressuresThatAreNoNumbersAndClockJumpsLeaveEveryValueFiniteAndTheVolumeInRange) {
    struct Step {
        float sap;
        float bc;
        int32_t ms;
        int32_t brake;
    };
    const float huge = 3.0e38f;
    const Step steps[] = {
        {250, 300, 1000, 5},   {kNaN, kNaN, 100, 5},  {250, 300, 0, 5},       {kInf, -kInf, 300, 6},
        {kInf, kInf, 300, 6},  {kInf, kInf, 300, 6},  {-huge, huge, -400, 6}, {huge, -huge, 2000000000, 6},
        {huge, -huge, 400, 6}, {huge, -huge, 400, 6}, {huge, 300, 400, 6},    {250, kNaN, 2000000000, 3},
        {-kInf, 100, 0, 3},    {1.0e30f, 1, 50, 3},   {0, 0, -2000000000, 3}, {250, 300, 1, 3},
    };
    for (bool withSap : {true, false}) {
        start(withSap);
        sim.holdingNotch = 0;  // the command's power 0 is then the holding notch
        sim.noLoadCurrent = 5.0f;
        state.current = -100.0f;
        int n = 0;
        for (bool key9 : {false, true, false}) {
            for (const auto& s : steps) {
                ++n;
                keySwitches.key9Switch = key9;
                setBrake(s.brake);
                state.straightAirPipePressure = s.sap;
                state.brakeCylinderPressure = s.bc;
                state.brakePipePressure = s.bc;
                frameAfter(s.ms);
                for (float value : {sim.shownSap, sim.shownBc, sim.sapOffset, sim.bcOffset, sim.airLoopVolume,
                                    sim.prevShownSap, sim.prevShownBc}) {
                    ASSERT_TRUE(finite(value)) << "step " << n << (withSap ? " bc.wav" : " airloop.wav");
                }
                const float volume = loopVolume(withSap ? "#2" : "#1");
                ASSERT_TRUE(volume >= 0.0f && volume <= 1.0f) << "step " << n << ": " << volume;
                EXPECT_TRUE(sound[239] == kSoundStop || sound[239] == kSoundLoopFull);
            }
        }
        for (float pressure : pressures()) {
            EXPECT_TRUE(finite(pressure)) << pressure;
        }
        // The steady huge pressure was learned at its bound.
        EXPECT_EQ(frame.brakeNotchPressureTable[6].pressure, kPressureBound);
    }
}

}  // namespace
