// The traction simulation through the frame: the host's calls (Load,
// SetVehicleSpec, Initialize, the handles, Elapse) on the recording fake
// engine, with a small notch fixture. A voice "sounds" once the test has
// queued a buffer in the fake and the voice has been started; the plays are
// read off the buffers submitted to each voice.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/module_directory.h"
#include "platform/fake/fake_platform.h"
#include "sound_test_support.h"
#include "tests/support/camdrive_state.h"

namespace {

// Voice ids on the fake engine: the effect sounds in load order (no motor
// sounds in this folder), then the second voice of reverser2.wav.
enum Voice {
    kReset = 1,
    kStart1,
    kStart2,
    kReverser1,
    kReverser2,
    kReverser3,
    kNotchOff,
    kBreakerOff,
    kShindan1,
    kShindan2,
    kWatari,
    kSap,
    kAirLoop,
    kReverser2Run,
};

constexpr uint32_t kReverser2Frames = 90000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The notch files of tests/fixtures/traction: power steps needing notches
// 1,1,2,2,3,3,4,4,5,5,5,5 give the curve positions 0..10 = steps
// 4,5,6,6,7,8,8,9,10,11,12; every step's current is the same at every speed:
// position 0 at 100 A, 1 at 150, 2 and 3 at 200, 4 at 250, 5 at 300, 8 at
// 400, 10 at 500. The brake side's first and last curves (steps 3 and 4,
// holding notch 3) rise from 0 A at a stand to 200 and 240 A at 40 km/h.
// Breaker-on delay 300 ms, current limit 500 A.
const std::filesystem::path kFixture = std::filesystem::path(SOURCE_DIR) / "tests/fixtures/traction";

class Traction : public testing::Test {
protected:
    void SetUp() override {
        resetCamdriveState();
        resetFakePlatform();
        time = 0;
        folder = std::filesystem::temp_directory_path() / ("camdrive-traction-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::copy(kFixture, folder, std::filesystem::copy_options::recursive);
        fakePlatform.moduleFile = folder / "camdrive.so";
        findModuleDirectory();
        for (const auto& file : soundtest::kEffectFiles) {
            fakePlatform.audio.files[folder / file] = FakeMediaFile{};
        }
        FakeMediaFile reverser2;  // mono 16-bit
        reverser2.samples = {std::vector<uint8_t>(2 * kReverser2Frames, 0)};
        fakePlatform.audio.files[folder / "kamujiku/reverser2.wav"] = reverser2;
        fakePlatform.randomNumbers = {100};  // the line voltage starts at 1500 V
        roles.clear();

        loadPlugin();
        setVehicleSpec({8, 0, 0, 0, 0});
        initializeRun(0);
        doorClose();
        fakePlatform.audio.calls.clear();
    }
    void TearDown() override {
        resetCamdriveState();
        resetFakePlatform();
        findModuleDirectory();
        std::filesystem::remove_all(folder);
    }

    // One Elapse, `ms` after the previous one (the clock wraps as the host's may). The sub-plug-in chain passes
    // the driver's power and brake through, as a protection plug-in at rest does.
    // (The host's brake cylinder and straight air pipe pressures are `bc`.)
    HandleCommand frame(int32_t ms, float speed, float current, float bc = 0.0f) {
        time = static_cast<int32_t>(static_cast<uint32_t>(time) + static_cast<uint32_t>(ms));
        subPluginHost.chainCommand.power = sim.driverPower;
        subPluginHost.chainCommand.brake = sim.driverBrake;
        VehicleState state{};
        state.time = time;
        state.speed = speed;
        state.current = current;
        state.brakeCylinderPressure = bc;
        state.straightAirPipePressure = bc;
        return elapseFrame(state, panel, sound);
    }

    // The sounds started since the last call, in order. A sound that starts
    // on a new source voice (the voices of reverser2.wav may) is still named
    // by the voice it replaced.
    std::vector<int> played() {
        std::vector<int> ids;
        int destroyed = 0;
        for (const auto& call : fakePlatform.audio.calls) {
            const auto at = call.find('#');
            const int id = at == std::string::npos ? 0 : std::stoi(call.substr(at + 1));
            if (call.rfind("DestroyVoice ", 0) == 0) {
                destroyed = id;
                continue;
            }
            if (call.rfind("CreateSourceVoice ", 0) == 0 && destroyed != 0) {
                roles[id] = role(destroyed);
            } else if (call.rfind("SubmitSourceBuffer ", 0) == 0) {
                ids.push_back(role(id));
            }
            destroyed = 0;
        }
        fakePlatform.audio.calls.clear();
        return ids;
    }
    int role(int id) const {
        const auto found = roles.find(id);
        return found == roles.end() ? id : found->second;
    }
    // The voices of reverser2.wav, which may start on a new source voice.
    static SoundVoice* reverser2Voice(int sound) {
        return sound == kReverser2      ? &effectSounds.reverser2Sound
               : sound == kReverser2Run ? &effectSounds.reverser2RunSound
                                        : nullptr;
    }
    // The fake voice that a sound has now.
    static FakeSourceVoice& voiceOf(int sound) {
        const SoundVoice* voice = reverser2Voice(sound);
        const int id = voice != nullptr ? static_cast<int>(reinterpret_cast<uintptr_t>(voice->sourceVoice)) : sound;
        return fakePlatform.audio.voice(id);
    }
    // From now on the voice sounds whenever it has been started. (A voice of
    // reverser2.wav that started on a new source voice has already asked the
    // fake and heard that it played out: it asks again.)
    static void sounds(int sound) {
        voiceOf(sound).buffersQueued = 1;
        if (SoundVoice* voice = reverser2Voice(sound)) {
            voice->playedOut = false;
        }
    }
    // The voice has played out.
    static void ends(int sound) { voiceOf(sound).buffersQueued = 0; }
    // The voice plays on by `frames`. The fake engine's count, like FAudio's
    // (and XAudio2's under Wine), runs on through a stop and a new start of
    // the same source voice.
    static void playsOn(int sound, uint64_t frames) { voiceOf(sound).samplesPlayed += frames; }
    static const platform::AudioBuffer& lastBuffer(int sound) { return voiceOf(sound).submitted.back(); }
    static std::vector<std::string>& calls() { return fakePlatform.audio.calls; }
    // The voice was stopped since the last look at what played.
    static bool stopped(int sound) {
        const std::string stop = "Stop #" + std::to_string(voiceOf(sound).id) + " ";
        return std::any_of(calls().begin(), calls().end(), [&](const auto& call) { return call.rfind(stop, 0) == 0; });
    }

    std::map<int, int> roles;  // a new source voice's id -> the sound it plays
    std::filesystem::path folder;
    int32_t time = 0;
    int32_t panel[256] = {};
    int32_t sound[256] = {};
};

using Ids = std::vector<int>;

TEST_F(Traction, APowerCycleStartsStepsRaisesToThreeMakesTheTransitionAndEndsWithNotchOff) {
    setReverser(1);
    frame(100, 0, 0);
    EXPECT_EQ(played(), Ids{kReverser1});  // the camshaft was not home after Initialize

    // Notch 2 from 0: both start sounds, the second once the first has ended;
    // while start1 sounds no power is returned (the reverser stays: no brake).
    sounds(kStart1);
    setPower(2);
    const HandleCommand starting = frame(37, 0, 0);
    EXPECT_EQ(starting.power, 0);
    EXPECT_EQ(starting.reverser, 1);
    EXPECT_EQ(played(), Ids{kStart1});
    EXPECT_EQ(frame(113, 0, 0).power, 0);
    EXPECT_EQ(played(), Ids{});
    ends(kStart1);
    EXPECT_EQ(frame(250, 0, 0).power, 2);
    EXPECT_EQ(played(), Ids{kStart2});

    // Each rise of the current is a step: shindan2 first after start2, then in turn.
    frame(61, 3, 40);
    EXPECT_EQ(played(), Ids{kShindan2});
    frame(139, 5, 40.06f);
    EXPECT_EQ(played(), Ids{kShindan1});
    frame(75, 7, 40.06f);  // no rise, no step
    EXPECT_EQ(played(), Ids{});
    frame(90, 8, 80);
    EXPECT_EQ(played(), Ids{kShindan2});

    // On position 1 while a step sound still plays: notch 2 becomes 3 in the
    // same frame's command, and shindan2 marks the step.
    sounds(kShindan2);
    sounds(kShindan1);
    EXPECT_EQ(frame(40, 10, 149).power, 3);
    EXPECT_EQ(played(), Ids{kShindan2});
    EXPECT_EQ(sim.driverPower, 3);
    EXPECT_TRUE(sim.camshaftBusy);

    // Up to position 2 at notch 3: the transition, heard once (the rise is
    // an ordinary step as well).
    frame(160, 12, 201);
    EXPECT_EQ(played(), (Ids{kWatari, kShindan1}));
    frame(55, 13, 201);
    EXPECT_EQ(played(), Ids{});
    // The zone of position 4, then position 8 and 10: shindan1 each, once.
    frame(145, 15, 250);
    EXPECT_EQ(played(), Ids{kShindan1});
    frame(100, 16, 300);
    EXPECT_EQ(played(), Ids{kShindan2});  // an ordinary step: the zone has ended
    frame(100, 17, 400);
    EXPECT_EQ(played(), Ids{kShindan1});
    frame(100, 18, 400);
    EXPECT_EQ(played(), Ids{});
    frame(100, 20, 500);
    EXPECT_EQ(played(), Ids{kShindan1});

    // Power off from the zone of position 8: the notch-off sound, no breaker.
    setPower(0);
    sounds(kNotchOff);
    HandleCommand command = frame(100, 20, 0);
    EXPECT_EQ(played(), Ids{kNotchOff});
    EXPECT_EQ(command.power, 0);
    // A frame without current clears the latches: the next step is shindan2.
    ends(kNotchOff);
    ends(kShindan1);
    ends(kShindan2);
    frame(100, 20, 30);
    EXPECT_EQ(played(), Ids{kShindan2});
    // Also after a shindan2.
    frame(100, 20, 0);
    played();
    frame(100, 20, 30);
    EXPECT_EQ(played(), Ids{kShindan2});
}

// Position 1 raises notch 1 or 2 to 3 in the same frame's command, whether
// or not a step sound plays; its event (the busy lamp) lasts only while one
// plays. From no current, a jump to position 2 at notch 3 or more is the
// transition at once.
TEST_F(Traction, Position1RaisesNotchesOneAndTwoAndAJumpFromNoCurrentIsTheTransition) {
    struct Case {
        int32_t notch;
        float current;
        int32_t power;
        Ids played;
    };
    const Case cases[] = {
        {1, 149, 3, {}},  // start2 still armed: no step sound
        {2, 149, 3, {kShindan2}},
        {4, 149, 4, {kShindan2}},
        {4, 210, 4, {kWatari, kShindan1}},
        {2, 210, 2, {kShindan2}},
    };
    for (const auto& c : cases) {
        SetUp();
        setReverser(1);
        setPower(c.notch);
        frame(100, 0, 0);  // reverser1
        frame(100, 0, 0);  // the start sounds
        played();
        const HandleCommand command = frame(100, 10, c.current);
        EXPECT_EQ(command.power, c.power) << c.notch << " at " << c.current;
        EXPECT_EQ(sim.driverPower, c.power) << c.notch << " at " << c.current;
        EXPECT_EQ(played(), c.played) << c.notch << " at " << c.current;
        EXPECT_EQ(panel[41], 0) << c.notch << " at " << c.current;
        TearDown();
    }
}

// Under dynamic braking each rise of the braking current is a step too,
// except while the train speeds up.
TEST_F(Traction, UnderDynamicBrakingARiseIsAStepExceptWhileTheTrainSpeedsUp) {
    setReverser(1);
    setPower(2);
    frame(100, 40, 0);
    setPower(0);
    played();
    struct Step {
        float speed;
        float current;
        Ids played;
    };
    const Step steps[] = {
        {40, -100, {kShindan2}}, {41, -110, {}}, {40.5f, -120, {kShindan1}}, {40.5f, -119, {}},
    };
    for (const auto& s : steps) {
        frame(100, s.speed, s.current);
        EXPECT_EQ(played(), s.played) << s.speed << " km/h, " << s.current << " A";
    }
}

TEST_F(Traction, PoweringEndsByTheRoadOfTheFurthestZoneAndTheBreakerOpensOnlyAtZeroAmperes) {
    struct Case {
        const char* name;
        std::vector<float> rise;
        float end;
        Ids expected;  // played in the frame where the current ends
        bool home;
        bool stepsSound = true;
    };
    const Case cases[] = {
        {"early, to zero", {40, 60}, 0, {kBreakerOff, kReverser1}, true},
        // (home, but a current flows again, so no longer home)
        {"early, to braking", {40, 60}, -5, {kReverser1}, false},
        {"after the transition", {40, 149, 201}, 0, {kBreakerOff, kReverser1}, false},
        {"zone of position 4", {40, 149, 201, 250}, 0, {kReverser3}, false},
        {"zone of position 8", {40, 149, 201, 250, 300, 400}, 0, {kNotchOff}, false},
        // Position 8 counts only while a step sound plays.
        {"position 8, no step sounding", {40, 400}, 0, {kBreakerOff, kReverser1}, true, false},
    };
    for (const auto& c : cases) {
        SetUp();
        setReverser(1);
        setPower(2);
        frame(100, 0, 0);
        if (c.stepsSound) {
            sounds(kShindan1);
            sounds(kShindan2);
        }
        int32_t step = 70;
        for (float current : c.rise) {
            frame(step, 10, current);
            step += 23;  // uneven frames
        }
        played();
        setPower(0);
        frame(90, 10, c.end);
        EXPECT_EQ(played(), c.expected) << c.name;
        EXPECT_EQ(sim.camshaftHome, c.home) << c.name;
        TearDown();
    }
}

TEST_F(Traction, NoTractionInTheFirstFrameAfterABrakingCurrent) {
    setReverser(1);
    setPower(4);
    frame(100, 30, 0);
    EXPECT_EQ(frame(80, 30, 100).power, 4);
    EXPECT_EQ(frame(120, 30, -20).power, 4);
    EXPECT_EQ(frame(95, 30, 0).power, 0);
    EXPECT_EQ(frame(105, 30, 0).power, 4);
}

TEST_F(Traction, OpenDoorsAndTheResetSoundCutTheReverser) {
    setReverser(-1);
    EXPECT_EQ(frame(100, 0, 0).reverser, -1);
    played();
    doorOpen();
    EXPECT_EQ(frame(100, 0, 0).reverser, 0);
    doorClose();
    EXPECT_EQ(frame(100, 0, 0).reverser, -1);
    sounds(kReset);
    effectSounds.resetSound.pending = true;
    EXPECT_EQ(frame(100, 0, 0).reverser, 0);
    EXPECT_EQ(played(), (Ids{kReset}));
}

// Braking at 40 km/h, where the last brake curve gives 240 A: the holding
// notch -3 is commanded while the current is negative, unless inhibited.
TEST_F(Traction, TheHoldingNotchIsCommandedWhileTheMotorsBrakeUnlessInhibited) {
    setReverser(1);
    setBrake(3);
    frame(100, 40, 0);
    EXPECT_EQ(frame(140, 40, -100).power, -3);
    EXPECT_EQ(frame(60, 40, -120).power, -3);

    // The braking current beyond the limit with the power handle at 0: the
    // inhibit holds until a frame with a current of zero or more.
    EXPECT_EQ(frame(100, 40, -600).power, 0);
    EXPECT_EQ(frame(100, 40, -100).power, 0);
    EXPECT_EQ(frame(100, 40, 0).power, 0);
    EXPECT_EQ(frame(100, 40, -100).power, -3);

    // The power handle below 0: its own notch, no holding notch.
    setPower(-1);
    EXPECT_EQ(frame(100, 40, -100).power, -1);
    setPower(0);
    frame(100, 40, 0);
    EXPECT_EQ(frame(100, 40, -100).power, -3);

    // The brake released where dynamic braking is available.
    setBrake(0);
    EXPECT_EQ(frame(100, 40, -100).power, 0);
    setBrake(3);
    frame(100, 40, 0);
    EXPECT_EQ(frame(100, 40, -100).power, -3);

    // At a stand there is no dynamic brake: the inhibit set there stays on
    // when the braking current comes.
    frame(100, 0, 0);
    EXPECT_EQ(frame(100, 40, -100).power, 0);
}

// The brake run waits for the breaker-on delay (300 ms of braking frames at
// speed), then starts in the first frame without current. Frames in which a
// camshaft sound plays do not count.
TEST_F(Traction, TheBreakerOnDelayCountsOnlyFramesWithoutACamshaftSound) {
    struct Case {
        const char* name;
        int blockedFrame;  // -1: none
        int runFrame;
        int currentFrame = -1;  // a frame with a braking current
    };
    const Case cases[] = {
        {"nothing sounding", -1, 3},
        {"reverser3 sounding in frame 1", 1, 5},
        {"a braking current in frame 3", -1, 4, 3},
    };
    for (const auto& c : cases) {
        SetUp();
        setReverser(1);
        frame(100, 40, 0);
        setBrake(3);
        played();
        const int32_t steps[] = {120, 130, 70, 90, 110, 80};
        int runFrame = -1;
        for (int i = 0; i < 6; ++i) {
            if (i == c.blockedFrame) {
                effectSounds.reverser3Sound.playing = true;
                sounds(kReverser3);
            }
            frame(steps[i], 40, i == c.currentFrame ? -20.0f : 0.0f);
            if (i == c.blockedFrame) {
                ends(kReverser3);
            }
            const Ids ids = played();
            if (runFrame < 0 && std::count(ids.begin(), ids.end(), kReverser2Run) != 0) {
                runFrame = i;
                sounds(kReverser2Run);
            }
        }
        EXPECT_EQ(runFrame, c.runFrame) << c.name;
        EXPECT_EQ(lastBuffer(kReverser2Run).playBegin, 0u) << c.name;
        EXPECT_EQ(lastBuffer(kReverser2Run).playLength, 0u) << c.name;
        TearDown();
    }
}

// What ends a braking restarts the breaker-on delay: the power handle to 0
// with the brake released, the brake released with the power handle at 0 or
// above, the reverser to neutral. Other moves keep the time counted.
TEST_F(Traction, TheBreakerOnDelayRestartsWhenTheBrakingEnds) {
    struct Case {
        const char* name;
        int32_t power;
        int32_t brake;
        void (*move)();
        int32_t timer;
    };
    const Case cases[] = {
        {"power to 0, brake released", -1, 0, [] { setPower(0); }, 0},
        {"power to 0, brake applied", -1, 3, [] { setPower(0); }, 200},
        {"brake released, power at 0", 0, 3, [] { setBrake(0); }, 0},
        {"brake released, power below 0", -1, 3, [] { setBrake(0); }, 200},
        {"reverser to neutral", 0, 3, [] { setReverser(0); }, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        setReverser(1);
        setPower(c.power);
        setBrake(c.brake);
        frame(100, 40, 0);
        frame(100, 40, 0);
        ASSERT_EQ(sim.breakerDelayTimer, 200) << c.name;
        c.move();
        EXPECT_EQ(sim.breakerDelayTimer, c.timer) << c.name;
        TearDown();
    }
}

// The brake released where dynamic braking is available hands the run over
// to the voice the reverser handle can stop; the power handle below 0 only
// stops it.
TEST_F(Traction, ReleasingTheBrakeHandsTheRunOverToTheVoiceTheReverserCanStop) {
    struct Case {
        const char* name;
        void (*move)();
        bool handedOver;
    };
    const Case cases[] = {
        {"brake released", [] { setBrake(0); }, true},
        {"power handle below 0", [] { setPower(-1); }, false},
    };
    for (const auto& c : cases) {
        SetUp();
        setReverser(1);
        setBrake(3);
        frame(300, 40, 0);
        played();
        frame(100, 40, 0);
        ASSERT_EQ(played(), Ids{kReverser2Run}) << c.name;
        playsOn(kReverser2Run, 2500);
        c.move();
        frame(100, 40, 0);
        EXPECT_TRUE(stopped(kReverser2Run)) << c.name;
        EXPECT_FALSE(effectSounds.reverser2RunSound.pending) << c.name;
        if (c.handedOver) {
            EXPECT_EQ(played(), Ids{kReverser2}) << c.name;
            EXPECT_EQ(lastBuffer(kReverser2).playBegin, 2500u) << c.name;
            EXPECT_EQ(lastBuffer(kReverser2).playLength, kReverser2Frames - 2500) << c.name;
            // The next brake run hands over the frame it reached itself.
            setBrake(3);
            frame(300, 40, 0);
            frame(100, 40, 0);
            EXPECT_EQ(played(), Ids{kReverser2Run}) << c.name;
            playsOn(kReverser2Run, 1000);
            setBrake(0);
            frame(100, 40, 0);
            EXPECT_EQ(played(), Ids{kReverser2}) << c.name;
            EXPECT_EQ(lastBuffer(kReverser2).playBegin, 1000u) << c.name;
        } else {
            EXPECT_EQ(played(), Ids{}) << c.name;
        }
        TearDown();
    }
}

TEST_F(Traction, TheVoltageSagsWithThePoweringCurrentAtTheNextUpdateOnly) {
    // Updates whenever 500 ms have gathered: after the frames of 0, 130, 170,
    // 150, 80 ms (530) the next frame updates; the draws 50 (no step), 90 (up).
    fakePlatform.randomNumbers = {50, 90};
    fakePlatform.randomNext = 0;
    setPower(3);
    const int32_t steps[] = {0, 130, 170, 150, 80};
    for (int32_t ms : steps) {
        frame(ms, 20, 0);
    }
    EXPECT_EQ(sim.lineVoltage, 0.0f);
    frame(60, 20, 0);
    EXPECT_EQ(sim.lineVoltage, 1500.0f);
    // 100 A from now on: nothing changes until 500 ms have gathered again.
    const int32_t later[] = {200, 190, 45};
    for (int32_t ms : later) {
        frame(ms, 20, 100);
        EXPECT_EQ(sim.lineVoltage, 1500.0f);
    }
    frame(33, 20, 100);
    EXPECT_EQ(sim.lineVoltage, 1510.0f - 20.0f);

    // The draws at the edges of the steps: above 84 up, below 15 down.
    struct Draw {
        uint32_t r;
        float base;
    };
    const Draw draws[] = {{84, 1500.0f}, {85, 1510.0f}, {14, 1490.0f}, {15, 1500.0f}};
    for (const auto& d : draws) {
        TearDown();
        SetUp();
        fakePlatform.randomNumbers = {d.r};
        fakePlatform.randomNext = 0;
        frame(0, 20, 0);
        frame(500, 20, 0);
        frame(16, 20, 0);  // the update: 500 ms have gathered
        EXPECT_EQ(sim.lineVoltageBase, d.base) << "draw " << d.r;
    }
}

TEST_F(Traction, TheVoltageStaysWithinItsLimitsWhateverTheCurrentAndTheDraws) {
    fakePlatform.randomNumbers.assign(200, 99);  // always up
    fakePlatform.randomNext = 0;
    const float currents[] = {0, 5000, kInf, kNaN, -kInf};
    for (int i = 0; i < 60; ++i) {
        frame(600, 20, currents[i % 5]);
        if (i > 0) {
            EXPECT_GE(sim.lineVoltage, 1310.0f) << i;
            EXPECT_LE(sim.lineVoltage, 1700.0f) << i;
        }
    }
    EXPECT_EQ(sim.lineVoltageBase, 1620.0f);
}

// After dynamic braking the camshaft runs back: from the frame of the sound
// that the speed stands for, and not at all while moving backwards.
TEST_F(Traction, TheRunBackStartsInTheSoundWhereTheSpeedPutsIt) {
    struct Case {
        float speed;
        bool plays;
        uint32_t from;
    };
    const Case cases[] = {{40, true, 40000}, {80, true, 0}, {120, true, 0}, {kInf, true, 0},
                          {-40, false, 0},   {kNaN, false, 0}};
    for (const auto& c : cases) {
        SetUp();
        setReverser(1);
        frame(100, c.speed, 0);
        frame(100, c.speed, -100);
        played();
        sounds(kReverser2);
        frame(100, c.speed, 0);
        if (c.plays) {
            EXPECT_EQ(played(), Ids{kReverser2}) << c.speed;
            EXPECT_EQ(lastBuffer(kReverser2).playBegin, c.from) << c.speed;
            EXPECT_EQ(lastBuffer(kReverser2).playLength, kReverser2Frames - c.from) << c.speed;
            // With the brake released reverser3 follows the run once it has ended.
            frame(100, c.speed, 0);
            EXPECT_EQ(played(), Ids{}) << c.speed;
            ends(kReverser2);
            frame(100, c.speed, 0);
            EXPECT_EQ(played(), Ids{kReverser3}) << c.speed;
        } else {
            EXPECT_EQ(played(), Ids{}) << c.speed;
        }
        TearDown();
    }
}

// Neutral stops a sounding run where it is, and with it reverser3, sounding
// or requested; the next direction resumes the run from the frame that the
// engine's count since the run's last start gives. Interrupted twice, the
// second frame counts from the resumed start only.
TEST_F(Traction, NeutralInterruptsTheRunAndTheNextDirectionResumesItFromTheFrameReached) {
    setReverser(1);
    frame(100, 40, 0);
    frame(100, 40, -100);
    played();
    sounds(kReverser2);
    frame(100, 40, 0);
    ASSERT_EQ(played(), Ids{kReverser2});
    frame(100, 40, 0);  // reverser3 requested to follow
    EXPECT_EQ(played(), Ids{});
    effectSounds.reverser3Sound.playing = true;
    sounds(kReverser3);

    playsOn(kReverser2, 3308);
    calls().clear();
    setReverser(0);
    EXPECT_EQ(sim.reverser2ResumeFrame, 3308u);
    EXPECT_FALSE(effectSounds.reverser2Sound.isPlaying());
    EXPECT_FALSE(effectSounds.reverser3Sound.isPlaying());
    EXPECT_NE(std::find(calls().begin(), calls().end(), "Stop #6 set 0"), calls().end());
    frame(100, 0, 0);
    EXPECT_EQ(played(), Ids{});  // neither the run nor reverser3

    setReverser(1);
    frame(100, 0, 0);
    EXPECT_EQ(played(), Ids{kReverser2});
    EXPECT_EQ(lastBuffer(kReverser2).playBegin, 3308u);
    EXPECT_EQ(lastBuffer(kReverser2).playLength, kReverser2Frames - 3308);
    sounds(kReverser2);
    playsOn(kReverser2, 2205);
    setReverser(0);
    EXPECT_EQ(sim.reverser2ResumeFrame, 2205u);

    setReverser(1);
    frame(100, 0, 0);
    EXPECT_EQ(played(), Ids{kReverser2});
    EXPECT_EQ(lastBuffer(kReverser2).playBegin, 2205u);
    EXPECT_EQ(lastBuffer(kReverser2).playLength, kReverser2Frames - 2205);
    // While it sounds, a second move to forward asks for nothing more.
    sounds(kReverser2);
    setReverser(1);
    frame(100, 0, 0);
    EXPECT_EQ(played(), Ids{});
}

// A move to a direction requests the run to the brake side while a brake is
// applied and that direction has not run since the last braking current;
// and reverser1 when the direction is new since the last powering current.
TEST_F(Traction, EachDirectionRequestsItsRunOncePerBrakingAndReverser1OncePerPowering) {
    setBrake(3);
    setReverser(1);
    frame(100, 0, 0);
    EXPECT_EQ(played(), (Ids{kReverser1, kReverser2}));
    setReverser(1);
    frame(100, 0, 0);
    EXPECT_EQ(played(), Ids{});

    frame(100, 0, -50);
    setReverser(1);
    frame(100, 0, 0);
    EXPECT_EQ(played(), Ids{kReverser2});

    frame(100, 0, 30);
    setReverser(1);
    frame(100, 0, 30);
    EXPECT_EQ(played(), Ids{kReverser1});
}

// The reset sound waits for every run that is requested or sounding; once it
// has played the camshaft is home and no interrupted run is left to resume.
TEST_F(Traction, TheResetWaitsForEveryRequestedRunAndLeavesNoRunToResume) {
    struct Case {
        const char* name;
        void (*arrange)();
        Ids first;
    };
    const Case cases[] = {
        {"nothing in the way", [] {}, {kReset}},
        {"reverser1 requested", [] { effectSounds.reverser1Sound.pending = true; }, {kReverser1}},
        {"reverser2 requested", [] { effectSounds.reverser2Sound.pending = true; }, {kReverser2}},
    };
    for (const auto& c : cases) {
        SetUp();
        frame(100, 0, 0);
        played();
        sim.reverser2ResumeFrame = 500;  // a run interrupted earlier
        effectSounds.resetSound.pending = true;
        c.arrange();
        frame(100, 0, 0);
        EXPECT_EQ(played(), c.first) << c.name;
        frame(100, 0, 0);
        if (c.first != Ids{kReset}) {
            EXPECT_EQ(played(), Ids{kReset}) << c.name;
        }
        EXPECT_TRUE(sim.camshaftHome) << c.name;
        setReverser(1);
        frame(100, 0, 0);
        EXPECT_EQ(played(), Ids{}) << c.name;
        TearDown();
    }
}

// At the brake end a power move sends the camshaft home with the reset
// sound, which waits while the brake run still sounds.
TEST_F(Traction, TheResetWaitsWhileTheBrakeRunSounds) {
    setReverser(1);
    setBrake(3);
    sounds(kReverser2Run);
    frame(300, 40, 0);
    played();
    frame(100, 40, 0);
    ASSERT_EQ(played(), Ids{kReverser2Run});
    frame(100, 40, -240);  // on the last brake curve
    EXPECT_TRUE(sim.brakeEndReached);
    setPower(0);
    frame(100, 40, -240);
    frame(100, 40, -240);
    EXPECT_EQ(played(), Ids{});
    ends(kReverser2Run);
    frame(100, 40, -240);
    EXPECT_EQ(played(), Ids{kReset});
    EXPECT_FALSE(sim.camshaftHome);  // home, but a current flows
}

TEST_F(Traction, TheStartSoundIsArmedOncePerStop) {
    setReverser(1);
    frame(100, 0, 0);
    played();
    setPower(1);
    frame(120, 0, 0);
    EXPECT_EQ(played(), Ids{kStart1});
    setPower(0);
    setPower(1);
    frame(80, 12, 0);
    frame(80, 12, 0);
    EXPECT_EQ(played(), Ids{});
    frame(140, 0, 0);  // the train stops
    setPower(0);
    setPower(1);
    frame(60, 0, 0);
    EXPECT_EQ(played(), Ids{kStart1});
    // start2 likewise, for notch 2 or more from below 2 only.
    setPower(3);
    frame(60, 0, 0);
    EXPECT_EQ(played(), Ids{kStart2});
    frame(80, 12, 0);
    frame(140, 0, 0);  // stops again
    setPower(4);
    frame(60, 0, 0);
    EXPECT_EQ(played(), Ids{});
}

// With the camshaft home, a brake at a stand (no dynamic brake) runs it to
// the brake end with reverser2; the release then sends it home with reset.
// Neutral before the release leaves it at the brake end.
TEST_F(Traction, ABrakeAtAStandRunsToTheBrakeEndAndTheReleaseResetsIt) {
    for (bool neutralFirst : {false, true}) {
        SetUp();
        setReverser(1);
        setPower(2);
        frame(100, 0, 0);
        frame(90, 3, 40);
        setPower(0);
        frame(110, 0, 0);  // an early end of powering: home again
        ASSERT_TRUE(sim.camshaftHome);
        played();

        sounds(kReverser2);
        setBrake(3);
        EXPECT_TRUE(effectSounds.reverser2Sound.pending);
        EXPECT_EQ(frame(70, 0, 0).reverser, 0);  // the run sounds with a brake applied
        EXPECT_EQ(played(), Ids{kReverser2});
        EXPECT_EQ(lastBuffer(kReverser2).playBegin, 0u);
        frame(130, 0, 0);
        EXPECT_FALSE(sim.brakeEndReached);
        ends(kReverser2);
        EXPECT_EQ(frame(100, 0, 0).reverser, 1);
        EXPECT_TRUE(sim.brakeEndReached);
        EXPECT_TRUE(sim.camshaftBusy);

        if (neutralFirst) {
            setReverser(0);
        }
        setBrake(0);
        frame(100, 0, 0);
        EXPECT_EQ(played(), neutralFirst ? Ids{} : Ids{kReset}) << neutralFirst;
        EXPECT_EQ(sim.camshaftHome, !neutralFirst) << neutralFirst;
        EXPECT_FALSE(sim.brakeEndReached);
        TearDown();
    }
}

TEST_F(Traction, BrakeHandleSoundsAndTheFiveKilometreSounds) {
    frame(100, 0, 0);
    frame(100, 0, 0);
    struct Case {
        int32_t from;
        int32_t to;
        std::vector<int> requested;
        int32_t reverser = 0;
    };
    // 8 service notches, emergency 9. With a direction set and no dynamic
    // brake at a stand, a service notch sends the camshaft to its brake end
    // and makes no handle sound.
    const Case cases[] = {
        {9, 0, {220, 243, 244}}, {3, 0, {243, 244}}, {1, 0, {243}},   {0, 1, {244}},
        {9, 8, {220}},           {3, 8, {244}},      {2, 5, {}},      {5, 9, {}},
        {0, 1, {}, 1},           {3, 8, {}, 1},
    };
    for (const auto& c : cases) {
        setReverser(c.reverser);
        setBrake(c.from);
        frame(100, 0, 0);
        setBrake(c.to);
        frame(100, 0, 0);
        std::vector<int> requested;
        for (int index : {220, 243, 244}) {
            if (sound[index] == kSoundPlayOnce) {
                requested.push_back(index);
            }
        }
        EXPECT_EQ(requested, c.requested) << c.from << " to " << c.to;
    }
    const float speeds[] = {4.9f, 5.0f, 7.0f, 4.99f, 0.0f};
    const int32_t expected97[] = {kSoundContinue, kSoundContinue, kSoundContinue, kSoundPlayOnce, kSoundContinue};
    const int32_t expected98[] = {kSoundContinue, kSoundPlayOnce, kSoundContinue, kSoundContinue, kSoundContinue};
    for (int i = 0; i < 5; ++i) {
        frame(70 + 11 * i, speeds[i], 0);
        EXPECT_EQ(sound[97], expected97[i]) << speeds[i];
        EXPECT_EQ(sound[98], expected98[i]) << speeds[i];
    }
}

// The cylinder gauge sinks whenever the command carries the holding notch,
// whatever its value: the lowest int32 is its own negation.
TEST_F(Traction, TheCylinderGaugeSinksWhileTheCommandCarriesTheHoldingNotch) {
    struct Case {
        int32_t holdingNotch;
        int32_t power;
    };
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const Case cases[] = {{3, -3}, {kMax, -kMax}, {kMin, kMin}};
    for (const auto& c : cases) {
        SetUp();
        sim.holdingNotch = c.holdingNotch;
        setReverser(1);
        setBrake(3);
        frame(100, 40, 0, 300);
        EXPECT_EQ(frame(100, 40, -100, 300).power, c.power) << c.holdingNotch;
        EXPECT_FLOAT_EQ(sim.shownBc, 290.0f) << c.holdingNotch;
        TearDown();
    }
}

// Values the host should never send still leave everything defined: the
// holding notch of INT32_MIN, clock jumps to the ends of int32 and frames of
// no length, speeds and currents that are no number or infinite.
TEST_F(Traction, ExtremeInputsStayDefined) {
    sim.holdingNotch = std::numeric_limits<int32_t>::min();
    setReverser(1);
    setBrake(3);
    frame(100, 40, 0);
    EXPECT_EQ(frame(100, 40, -100).power, std::numeric_limits<int32_t>::min());

    // The breaker-on delay and the voltage timer stop at the top of int32.
    SetUp();
    sim.breakerDelayMs = std::numeric_limits<int32_t>::max();
    setReverser(1);
    setBrake(3);
    frame(100, 40, 0);
    frame(std::numeric_limits<int32_t>::max() - 200, 40, 0);
    frame(std::numeric_limits<int32_t>::max(), 40, 0);
    EXPECT_EQ(sim.breakerDelayTimer, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(sim.voltageTimer, std::numeric_limits<int32_t>::max());
    frame(100, 40, 0);
    EXPECT_LT(sim.voltageTimer, 600);

    const float values[] = {kNaN, kInf, -kInf, 3.4e38f, -3.4e38f};
    const int32_t handles[] = {std::numeric_limits<int32_t>::min(), -1, std::numeric_limits<int32_t>::max()};
    for (float speed : values) {
        for (float current : values) {
            for (int32_t handle : handles) {
                setPower(handle);
                setBrake(handle);
                setReverser(handle);
                frame(0, speed, current);
                frame(-50, speed, current);
                const HandleCommand command = frame(40, speed, current);
                EXPECT_GE(sim.lineVoltage, 0.0f);
                EXPECT_TRUE(command.reverser == handle || command.reverser == 0);
                EXPECT_LT(sim.reverser2ResumeFrame, kReverser2Frames);
            }
        }
    }
}

}  // namespace
