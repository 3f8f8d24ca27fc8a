// The bench's host model on a small notch file whose step currents tell the
// steps apart: 100, 200, 300, 400 A on power, -50 and -150 A on brake.
#include <gtest/gtest.h>

#include <unistd.h>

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
        model_.parameters.brakeNotchUpCurrent = 1000.0f;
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

TEST_F(HostModelTest, DynamicBrakeFollowsTheBrakeCurvesAtSpeedAfterItsDelay) {
    model_.state.speed = 150.0;
    run(HandleCommand{1, 0, 1, 0}, model_.parameters.dynamicBrakeDelay - 0.05);
    EXPECT_EQ(model_.state.current, 0.0);
    run(HandleCommand{1, 0, 1, 0}, 0.1);
    EXPECT_FLOAT_EQ(static_cast<float>(model_.state.current), -50.0f);
    run(HandleCommand{2, 0, 1, 0}, 1.0);
    EXPECT_FLOAT_EQ(static_cast<float>(model_.state.current), -150.0f);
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
