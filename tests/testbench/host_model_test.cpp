// The bench's host model on a small notch file whose step currents tell the
// steps apart: 100, 200, 300, 400 A on power, -50 and -150 A on brake.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "tools/bench/host_model.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class HostModelTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(WORK_DIR) / ("host-model-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        writeFile(folder_ / "notch/notch.txt",
                  "[Power]\nParams = p.csv\nCurrent = pc.csv\n[Brake]\nParams = b.csv\nCurrent = bc.csv\n");
        writeFile(folder_ / "notch/p.csv", "RequiredNotch_Up, 1, 1, 2, 3\n");
        writeFile(folder_ / "notch/pc.csv", "km/h,1,2,3,4\n0,100,200,300,400\n200,100,200,300,400\n");
        writeFile(folder_ / "notch/b.csv", "BreakerDelay_On, 0.5\nRequiredNotch_Up, 1, 2\n");
        writeFile(folder_ / "notch/bc.csv", "km/h,1,2\n0,-50,-150\n200,-50,-150\n");
        std::vector<std::string> errors;
        model_.curves = readHostCurves(folder_, errors);
        model_.parameters = readHostParameters(folder_, errors);
        EXPECT_TRUE(errors.empty());
        model_.parameters.notchUpCurrent = 1000.0f;  // step on whatever the current
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs for `seconds` in frames of 16, 17 and 33 ms; the times at which the power step changed.
    std::vector<double> run(const HandleCommand& command, double seconds) {
        static const double frames[] = {0.016, 0.017, 0.033};
        std::vector<double> stepTimes;
        const double until = elapsed_ + seconds;
        for (size_t i = 0; elapsed_ < until; ++i) {
            const int32_t step = model_.state.powerStep;
            const double dt = frames[i % 3];
            stepHostModel(model_, command, dt);
            elapsed_ += dt;
            if (model_.state.powerStep != step) stepTimes.push_back(elapsed_);
        }
        return stepTimes;
    }

    fs::path folder_;
    HostModel model_;
    double elapsed_ = 0.0;
};

}  // namespace

TEST_F(HostModelTest, CamshaftStepsUpToTheLastStepItsNotchAllowsNoFasterThanTheStepInterval) {
    struct Case {
        int32_t notch;
        float current;
    };
    for (const Case c : {Case{1, 200.0f}, Case{2, 300.0f}, Case{3, 400.0f}, Case{5, 400.0f}}) {
        model_.state = {};
        const auto times = run(HandleCommand{0, c.notch, 1, 0}, 6.0);
        EXPECT_FLOAT_EQ(static_cast<float>(model_.state.current), c.current) << "notch " << c.notch;
        ASSERT_FALSE(times.empty());
        EXPECT_GE(times[0] - (elapsed_ - 6.0), model_.parameters.lineUpDelay - 1e-9);
        for (size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], model_.parameters.stepInterval - 1e-9);
        }
        EXPECT_GT(model_.state.speed, 0.0);
    }
}

TEST_F(HostModelTest, CamshaftWaitsWhileTheCurrentIsAtTheNotchingUpCurrent) {
    model_.parameters.notchUpCurrent = 250.0f;
    run(HandleCommand{0, 3, 1, 0}, 6.0);
    EXPECT_EQ(model_.state.powerStep, 3);
    EXPECT_FLOAT_EQ(static_cast<float>(model_.state.current), 300.0f);
}

// The notch sets the brake current (notch n of 8 asks for n/8 of the
// highest service force, 120 t at 3.5 km/h/s: 467 A at 250 N/A); the
// camshaft steps while its step's current falls short of the setting, and a
// step's current above it is held to it.
TEST_F(HostModelTest, DynamicBrakeFollowsTheBrakeCurvesUpToTheNotchsSettingAfterItsDelay) {
    model_.parameters.forcePerAmpere = 250.0f;
    model_.state.speed = 150.0;
    const double perNotch = 120000.0 * 3.5 / 3.6 / 250.0 / 8.0;
    run(HandleCommand{1, 0, 1, 0}, model_.parameters.dynamicBrakeDelay - 0.05);
    EXPECT_EQ(model_.state.current, 0.0);
    run(HandleCommand{1, 0, 1, 0}, 0.2);
    EXPECT_FLOAT_EQ(static_cast<float>(model_.state.current), -50.0f);  // step 1, below the setting
    run(HandleCommand{2, 0, 1, 0}, 1.0);
    EXPECT_EQ(model_.state.brakeStep, 2);
    EXPECT_NEAR(model_.state.current, -2 * perNotch, 0.01);  // step 2's 150 A held to notch 2's setting
    run(HandleCommand{8, 0, 1, 0}, 1.0);
    EXPECT_FLOAT_EQ(static_cast<float>(model_.state.current), -150.0f);  // the last step, short of the setting
    // The holding notch keeps the step with the brake handle released.
    run(HandleCommand{0, -2, 1, 0}, 1.0);
    EXPECT_FLOAT_EQ(static_cast<float>(model_.state.current), -150.0f);
    // Braked to a stand: the motors stop braking below their least speed, the air holds the train.
    run(HandleCommand{6, 0, 1, 0}, 200.0);
    EXPECT_EQ(model_.state.speed, 0.0);
    EXPECT_EQ(model_.state.current, 0.0);
    EXPECT_NEAR(model_.state.bc, model_.parameters.maxBrakeCylinder * 6 / 8, 0.01);
}

TEST_F(HostModelTest, BrakeAirFollowsTheNotchAtItsRatesAndEmergencyVentsTheBrakePipe) {
    const auto& p = model_.parameters;
    run(HandleCommand{4, 0, 1, 0}, 0.5);
    EXPECT_NEAR(model_.state.bc, std::min(elapsed_ * p.brakeApplyRate, p.maxBrakeCylinder / 2.0), 0.01);
    run(HandleCommand{4, 0, 1, 0}, 5.0);
    EXPECT_NEAR(model_.state.bc, p.maxBrakeCylinder / 2.0, 0.01);
    EXPECT_NEAR(model_.state.sap, p.maxBrakeCylinder / 2.0, 0.01);
    EXPECT_LT(model_.state.mr, 830.0);  // the air came from the main reservoir
    EXPECT_NEAR(model_.state.bp, p.brakePipe, 0.01);
    run(HandleCommand{9, 0, 1, 0}, 5.0);
    EXPECT_NEAR(model_.state.bc, p.emergencyBrakeCylinder, 0.01);
    EXPECT_EQ(model_.state.bp, 0.0);
    run(HandleCommand{0, 0, 1, 0}, 10.0);
    EXPECT_EQ(model_.state.bc, 0.0);
    EXPECT_NEAR(model_.state.bp, p.brakePipe, 0.01);
}

// The host model on the example train (its notch files and BenchHost.txt),
// driven as a driver would, with spec 8 (notch 9 is the emergency brake).
class ExampleTrainHostModel : public testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> errors;
        model_.curves = readHostCurves(EXAMPLE_TRAIN_SOURCE, errors);
        model_.parameters = readHostParameters(EXAMPLE_TRAIN_SOURCE, errors);
        ASSERT_TRUE(errors.empty()) << errors.front();
        ASSERT_EQ(model_.curves.power.size(), 12u);
    }

    struct Frame {
        double time, speed, current, bc, sap;
        int32_t powerStep;
    };
    // Runs for `seconds` in frames of 16, 17 and 17 ms; every frame's state after it.
    std::vector<Frame> run(const HandleCommand& command, double seconds) {
        static const double lengths[] = {0.016, 0.017, 0.017};
        std::vector<Frame> frames;
        for (size_t i = 0; seconds > 1e-9; ++i) {
            const double dt = lengths[i % 3];
            stepHostModel(model_, command, dt);
            seconds -= dt;
            elapsed_ += dt;
            const auto& s = model_.state;
            frames.push_back({elapsed_, s.speed, s.current, s.bc, s.sap, s.powerStep});
        }
        return frames;
    }
    // km/h/s lost over `seconds` under a brake notch, from `speed`, once the brake has applied.
    double deceleration(int32_t notch, double speed, double seconds, int32_t reverser = 1) {
        model_.state = {};
        model_.state.speed = speed;
        run(HandleCommand{notch, 0, reverser, 0}, 4.0);
        const double from = model_.state.speed;
        run(HandleCommand{notch, 0, reverser, 0}, seconds);
        return (from - model_.state.speed) / seconds;
    }

    HostModel model_;
    double elapsed_ = 0.0;
};

TEST_F(ExampleTrainHostModel, StartsAtAboutThreeKmhPerSecondAndNotch1Creeps) {
    const auto frames = run(HandleCommand{0, 5, 1, 0}, 20.0);
    const auto reaches = [&](double speed) {
        return std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.speed >= speed; })->time;
    };
    const double moving = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.speed > 0; })->time;
    const double start = 30.0 / (reaches(30.0) - moving);
    EXPECT_GE(start, 2.5);
    EXPECT_LE(start, 3.5);
    // Notch 1 stands on the shunting steps: a low current, a slow creep.
    model_.state = {};
    const auto creep = run(HandleCommand{0, 1, 1, 0}, 5.0);
    EXPECT_EQ(model_.state.powerStep, 2);
    EXPECT_LT(model_.state.current, 0.5 * model_.parameters.notchUpCurrent);
    const double creepRate = model_.state.speed / (5.0 - model_.parameters.lineUpDelay);
    EXPECT_GT(creepRate, 0.5);
    EXPECT_LT(creepRate, 1.5);
}

// The first build-up of the current, and its fall at cut-off, take their
// times; every other rise is a camshaft step made in one frame (camdrive
// plays a step sound in each frame whose current rises).
TEST_F(ExampleTrainHostModel, CurrentBuildsUpAndFallsOverItsTimesAndRisesOnlyAtSteps) {
    model_.parameters.currentRiseTime = 0.2f;
    model_.parameters.currentFallTime = 0.5f;
    const auto frames = run(HandleCommand{0, 5, 1, 0}, 40.0);
    double firstStep = -1.0;
    int rises = 0, stepRises = 0, buildUpFrames = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].powerStep == 1 && frames[i - 1].powerStep == 0) firstStep = frames[i].time;
        if (frames[i].current <= frames[i - 1].current + 0.05) continue;
        ++rises;
        if (frames[i].powerStep != frames[i - 1].powerStep) {
            ++stepRises;
        } else if (frames[i].powerStep == 1 && frames[i].time - firstStep < 0.2 + 1e-9) {
            ++buildUpFrames;
        } else {
            ADD_FAILURE() << "the current rises at " << frames[i].time << " s without a camshaft step";
        }
    }
    EXPECT_EQ(model_.state.powerStep, 12);
    EXPECT_EQ(stepRises, 12);
    EXPECT_GE(buildUpFrames, 10);  // 0.2 s of frames of 16 to 17 ms, less the step's own
    EXPECT_EQ(rises, stepRises + buildUpFrames);
    // Cut off: the current falls for the fall time, and is then exactly zero.
    const double before = model_.state.current;
    const auto off = run(HandleCommand{0, 0, 1, 0}, 1.0);
    EXPECT_GT(off[10].current, 0.5 * (1.0 - off[10].time + off[0].time) * before);
    for (const auto& f : off) {
        if (f.time - off[0].time < 0.45) {
            EXPECT_GT(f.current, 0.0) << f.time;
        }
        if (f.time - off[0].time > 0.5) {
            EXPECT_EQ(f.current, 0.0) << f.time;
        }
    }
}

// Service notch n asks for n/8 of 3.5 km/h/s: from 60 km/h the dynamic
// brake gives it with the air making up the rest, and as the train slows
// and the dynamic brake fades the air takes over, the deceleration staying.
TEST_F(ExampleTrainHostModel, ServiceBrakeFollowsTheNotchBlendingTheDynamicBrakeWithAir) {
    double previous = 0.0;
    for (int32_t notch = 1; notch <= 8; ++notch) {
        const double rate = deceleration(notch, 70.0, 2.0);
        // The notch's share, and the running resistance (about 0.2 km/h/s here).
        EXPECT_NEAR(rate, 3.5 * notch / 8 + 0.2, 0.25) << "B" << notch;
        EXPECT_GT(rate, previous + 0.2) << "B" << notch;
        previous = rate;
    }
    // B4 from 60 km/h: the motors brake, the air gives little or nothing.
    model_.state = {};
    model_.state.speed = 60.0;
    run(HandleCommand{4, 0, 1, 0}, 4.0);
    EXPECT_LT(model_.state.current, -100.0);
    EXPECT_LT(model_.state.bc, 0.2 * model_.state.sap);
    // Down to a stand: the deceleration holds as the air takes over.
    std::vector<Frame> frames = run(HandleCommand{4, 0, 1, 0}, 40.0);
    const auto at = [&](double speed) {
        return *std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.speed <= speed; });
    };
    const Frame a = at(40.0), b = at(30.0), c = at(15.0), d = at(12.0), e = at(5.0), f = at(2.0);
    EXPECT_NEAR(10.0 / (b.time - a.time), 1.75 + 0.15, 0.3);
    EXPECT_NEAR(3.0 / (d.time - c.time), 1.75 + 0.1, 0.3);
    EXPECT_NEAR(3.0 / (f.time - e.time), 1.75 + 0.1, 0.3);
    EXPECT_EQ(e.current, 0.0);                // below the least speed of the dynamic brake
    EXPECT_NEAR(e.bc, e.sap, 0.01);           // the air brakes alone
    EXPECT_EQ(model_.state.speed, 0.0);
    // Without the reverser the motors do not brake: the air alone, the same deceleration.
    EXPECT_NEAR(deceleration(4, 70.0, 2.0, 0), 1.75 + 0.2, 0.25);
    EXPECT_EQ(model_.state.current, 0.0);
}

TEST_F(ExampleTrainHostModel, EmergencyBrakeIsAirAloneAndStrongestAndCoastingLosesLittle) {
    const double emergency = deceleration(9, 70.0, 2.0);
    EXPECT_EQ(model_.state.current, 0.0);
    EXPECT_EQ(model_.state.bp, 0.0);
    EXPECT_NEAR(model_.state.bc, model_.parameters.emergencyBrakeCylinder, 0.01);
    EXPECT_GT(emergency, deceleration(8, 70.0, 2.0) + 0.2);
    EXPECT_LT(emergency, 5.0);
    // Coasting: the running resistance alone, 20 + 0.3 v + 0.004 v^2 N/t.
    const double coasting = deceleration(0, 60.0, 2.0);
    const double resistance = (20.0 + 0.3 * 59.6 + 0.004 * 59.6 * 59.6) / 1000.0 * 3.6;
    EXPECT_NEAR(coasting, resistance, 0.01);
    EXPECT_EQ(model_.state.current, 0.0);
    EXPECT_EQ(model_.state.bc, 0.0);
}

// 10 per mille: a rising gradient slows a coasting train by g/100 more, a
// falling one starts a standing train with its brakes released; the model
// never rolls a train backwards.
TEST_F(ExampleTrainHostModel, GradientsPullAlongTheTrack) {
    const double level = deceleration(0, 60.0, 2.0);
    model_.parameters.gradient = 10.0f;
    EXPECT_NEAR(deceleration(0, 60.0, 2.0) - level, 9.81 * 0.01 * 3.6, 0.01);
    model_.state = {};
    run(HandleCommand{0, 0, 1, 0}, 5.0);
    EXPECT_EQ(model_.state.speed, 0.0);
    model_.parameters.gradient = -10.0f;
    run(HandleCommand{2, 0, 1, 0}, 5.0);
    EXPECT_EQ(model_.state.speed, 0.0);  // the brake holds it
    run(HandleCommand{0, 0, 1, 0}, 5.0);
    EXPECT_GT(model_.state.speed, 1.0);
}
