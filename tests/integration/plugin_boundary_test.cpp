// camdrive and timerstop loaded through the system's loader and called
// through their exports, as the train simulator calls them.
#include <gtest/gtest.h>

#include <cstring>

#include "tools/testhost/plugin_library.h"

namespace {

// Opens the built libraries from PLUGIN_DIR and checks what crosses their exports. The fixture
// gives each camdrive test a freshly opened plug-in and disposes it before closing it. Its panel
// and sound arrays live as long as the test, so a second elapse sees what the first one left, as
// in a running host.
std::filesystem::path built(const char* name) {
    return std::filesystem::path(PLUGIN_DIR) / (std::string(name) + ".so");
}

class CamdriveBoundary : public testing::Test {
protected:
    void SetUp() override { plugin = testhost::openPlugin(built("camdrive")); }
    void TearDown() override {
        plugin.dispose();
        testhost::closePlugin(plugin);
    }
    HandleCommand elapse(int32_t time) {
        VehicleState state{};
        state.time = time;
        return plugin.elapse(state, panel, sound);
    }
    testhost::PluginLibrary plugin;
    int32_t panel[256] = {};
    int32_t sound[256] = {};
};

TEST_F(CamdriveBoundary, FirstFrameSilencesOwnedSoundsAndLeavesTheRestAsTheHostPutThem) {
    plugin.load();
    plugin.setVehicleSpec({8, 1, 2, 3, 4});
    plugin.initialize(0);
    // A different value in each slot, 700 for sound 0 up to 955 for sound 255, shows a write to
    // the wrong index as well as a missing one.
    for (int i = 0; i < 256; ++i) {
        panel[i] = 500 + i;
        sound[i] = 700 + i;
    }
    elapse(0);
    const int owned[] = {95, 96, 97, 98, 107, 108, 109, 110, 111, 220, 223, 224, 227, 228, 229, 239, 243, 244};
    for (int index : owned) {
        EXPECT_EQ(sound[index], -10000) << index;
        // Putting the host's value back lets the next loop check all 256 slots by one rule, and
        // makes the second frame prove that it writes these indices again.
        sound[index] = 700 + index;
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(sound[i], 700 + i) << i;
    }
    elapse(100);
    for (int index : owned) {
        EXPECT_EQ(sound[index], index == 239 ? -10000 : 2) << index;
    }
}

TEST_F(CamdriveBoundary, ReturnsTheVersionAndTheDriversPowerAndReverser) {
    plugin.load();
    EXPECT_EQ(plugin.getPluginVersion(), 0x00020000);
    plugin.setVehicleSpec({8, 0, 0, 0, 0});
    plugin.initialize(0);
    plugin.doorClose();  // with the doors open the reverser stays in neutral
    plugin.setPower(3);
    plugin.setReverser(-1);
    plugin.setBrake(4);
    HandleCommand command = elapse(0);
    EXPECT_EQ(command.power, 3);
    EXPECT_EQ(command.reverser, -1);
    EXPECT_EQ(command.brake, 0);  // with no sub-plug-in nothing brakes
    EXPECT_EQ(command.constantSpeed, 0);
}

TEST(PluginLibraries, BothBindAllSixteenExports) {
    for (const char* name : {"camdrive", "timerstop"}) {
        auto plugin = testhost::openPlugin(built(name));
        EXPECT_NE(plugin.setBeaconData, nullptr) << name;
        testhost::closePlugin(plugin);
    }
}

TEST(PluginLibraries, AMissingLibraryIsReportedByName) {
    try {
        // Any exception type other than std::runtime_error would miss the handler and fail the
        // test.
        testhost::openPlugin(built("no-such-plugin"));
        FAIL() << "loaded a library that does not exist";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("no-such-plugin"), std::string::npos);
    }
}

}  // namespace
