#include "camdrive/frame/lifecycle.h"

#include "camdrive/frame/frame_state.h"
#include "camdrive/frame/load_errors.h"
#include "camdrive/frame/sound_requests.h"
#include "camdrive/sim/sim_state.h"
#include "camdrive/sound/audio_engine.h"

namespace {

// The audio start-up: the log, the engine with its mastering voice, and every
// sound decoded within one media platform session. Without a log there is no
// audio at all; without an engine no sound is loaded.
void startAudio() {
    if (!openStartupLog()) {
        return;
    }
    if (startAudioEngine()) {
        startMediaPlatformForLoad();
        // The motor sound configuration, the motor voices and the effect
        // sounds are loaded here, each adding its lines to startupLog().
        shutDownMediaPlatformForLoad();
        logCompletionTime();
    }
    closeStartupLog();
}

}  // namespace

void loadPlugin() {
    startAudio();

    // The errors that ended steps of this Load, for the user to read in the log.
    if (audio.logCreated) {
        appendLoadErrorReport(startupLogPath());
    }
}

void disposePlugin() { releaseAudioEngine(); }

int32_t pluginVersion() { return kPluginInterfaceVersion; }

void setVehicleSpec(const VehicleSpec& spec) { applyVehicleSpec(spec); }

void initializeRun(int32_t) {}

HandleCommand elapseFrame(const VehicleState&, int32_t*, int32_t* sound) {
    beginAudioFrame();

    HandleCommand command{};
    command.reverser = sim.driverReverser;
    command.power = sim.driverPower;
    command.constantSpeed = 0;

    writeSoundCommands(sound);

    endAudioFrame();
    return command;
}

void setPower(int32_t notch) { sim.driverPower = notch; }

void setBrake(int32_t notch) { sim.driverBrake = notch; }

void setReverser(int32_t position) { sim.driverReverser = position; }

void keyDown(int32_t) {}

void keyUp(int32_t) {}

void hornBlow(int32_t) {}

void doorOpen() {}

void doorClose() {}

void setSignal(int32_t) {}

void setBeaconData(const BeaconData&) {}
