// camdrive's Load reading malformed configuration files beside the real
// library: every load error stays inside the plug-in, which carries on.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tools/testhost/plugin_library.h"

namespace {

std::u8string pidText() {
    const std::string pid = std::to_string(getpid());
    return {pid.begin(), pid.end()};
}

TEST(ConfigFiles, LoadErrorsBesideTheRealLibraryNeverReachTheHost) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / fs::path(u8"camdrive-壊れた設定-" + pidText());
    fs::remove_all(folder);
    fs::copy(fs::path(SOURCE_DIR) / "tests/fixtures/broken", folder, fs::copy_options::recursive);
    fs::copy_file(fs::path(PLUGIN_DIR) / "camdrive.so", folder / "camdrive.so");
    fs::create_symlink("PanelModify.txt", folder / "PanelModify.txt");  // its existence test fails

    auto plugin = testhost::openPlugin(folder / "camdrive.so");
    plugin.load();
    plugin.setVehicleSpec({8, 0, 0, 0, 0});
    plugin.initialize(0);
    plugin.setPower(2);
    VehicleState state{};
    int32_t panel[256] = {};
    int32_t sound[256] = {};
    EXPECT_EQ(plugin.elapse(state, panel, sound).power, 2);
    plugin.dispose();
    testhost::closePlugin(plugin);
    fs::remove_all(folder);
}

}  // namespace
