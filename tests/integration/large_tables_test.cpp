// The largest configuration files camdrive accepts, beside the real library:
// reading them takes time in proportion to their size, however many curve
// columns or sounds they list. (Read row by listed column, the first case
// took hours and the second most of a minute; ctest's timeout catches a
// return of that.)
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/testhost/plugin_library.h"

namespace {

namespace fs = std::filesystem;

class LargeTables : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("camdrive-large-tables-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "notch");
        fs::copy_file(fs::path(PLUGIN_DIR) / "camdrive.so", folder / "camdrive.so");
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const fs::path& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }

    // Load, a few frames over the curves' range and Dispose; the start-up
    // log must report no configuration error.
    std::string run() {
        auto plugin = testhost::openPlugin(folder / "camdrive.so");
        plugin.load();
        plugin.setVehicleSpec({8, 5, 0, 0, 0});
        plugin.initialize(0);
        plugin.setReverser(1);
        plugin.setPower(5);
        int32_t panel[256] = {};
        int32_t sound[256] = {};
        for (int frame = 0; frame < 50; ++frame) {
            VehicleState state{};
            state.time = frame * 16;
            state.speed = static_cast<float>(frame) * 2.0f;
            state.current = static_cast<float>(frame) * 10.0f;
            plugin.elapse(state, panel, sound);
        }
        plugin.dispose();
        testhost::closePlugin(plugin);
        std::ifstream logFile(folder / fs::path(u8"XAudio2初期化ログ.txt"), std::ios::binary);
        const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
        EXPECT_EQ(log.find("設定ファイルの読み込み失敗"), std::string::npos) << log.substr(0, 2000);
        return log;
    }

    fs::path folder;
};

// Every value rises, so every step lists its neighbours: 1.2 million listed
// columns beside 400 000 rows.
TEST_F(LargeTables, ACurrentTableOfManyRowsBesideAListOfManyColumns) {
    write("notch/notch.txt", "[Power]\nParams = params.txt\nCurrent = current.csv\n");
    std::string params = "RequiredNotch_Up";
    for (int step = 0; step < 400000; ++step) {
        params += "," + std::to_string(step + 3);
    }
    write("notch/params.txt", params + "\n");
    std::string table = "km/h,1,2\n";
    for (int row = 0; row < 400000; ++row) {
        table += std::to_string(row % 1000) + ",300,250\n";
    }
    write("notch/current.csv", table);
    run();
}

// 4 095 motor sounds, each a column of a 16 MiB curve file that has one
// column only.
TEST_F(LargeTables, ACurveFileOfSixteenMebibytesBesideTheMostSounds) {
    // The motor configuration is read only once the audio engine runs.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string config = "[Sound]\n";
    for (int sound = 0; sound < 4095; ++sound) {
        config += std::to_string(sound) + " = motor.wav\n";
    }
    config += "[Power]\nVolume = zeros.csv\n";
    write("AtsMotorConfig.txt", config);
    std::string zeros = "h\n";
    zeros.reserve(size_t{16} << 20);
    while (zeros.size() + 2 <= (size_t{16} << 20)) {
        zeros += "0\n";
    }
    write("zeros.csv", zeros);
    EXPECT_NE(run().find("XAudio2初期化完了"), std::string::npos) << "the engine did not start";
}

}  // namespace
