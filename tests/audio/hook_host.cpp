// hook_host PLUGIN CASE
// Loads the plug-in as the simulator does, with the program's exports
// answering as CASE says, and runs Load, a few frames and Dispose. Prints
// what the program's audio hook heard; the plug-in's start-up log, beside
// it, says whether it made its audio engine.
#include "tests/audio/hook_host.h"

#include <cstdio>
#include <exception>

#include "tools/testhost/plugin_library.h"

int enginesCreated = 0;
int enginesReleased = 0;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hook_host PLUGIN CASE\n");
        return 2;
    }
    if (!chooseExports(argv[2])) {
        std::fprintf(stderr, "hook_host: no case %s\n", argv[2]);
        return 2;
    }
    try {
        auto plugin = testhost::openPlugin(argv[1]);
        plugin.load();
        plugin.setVehicleSpec(VehicleSpec{8, 5, 4, 2, 1});
        plugin.initialize(0);
        int32_t panel[kPanelSize] = {};
        int32_t sound[kSoundSize] = {};
        for (int32_t frame = 0; frame < 5; ++frame) {
            VehicleState state{};
            state.time = frame * 50;
            plugin.elapse(state, panel, sound);
        }
        plugin.dispose();
        testhost::closePlugin(plugin);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "hook_host: %s\n", error.what());
        return 1;
    }
    std::printf("engines created %d, released %d\n", enginesCreated, enginesReleased);
    return 0;
}
