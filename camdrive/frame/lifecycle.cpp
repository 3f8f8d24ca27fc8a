#include "camdrive/frame/lifecycle.h"

#include "camdrive/cab/switches.h"
#include "camdrive/frame/frame_state.h"
#include "camdrive/frame/load_errors.h"
#include "camdrive/frame/sound_requests.h"
#include "camdrive/sim/sim_state.h"
#include "camdrive/subplugin/sub_plugins.h"

void loadPlugin() {
    runLoadStep([] { loadSubPlugins(); });
    clearLoadSwitches();
}

void disposePlugin() { disposeSubPlugins(); }

int32_t pluginVersion() { return checkSubPluginVersions(); }

void setVehicleSpec(const VehicleSpec& spec) {
    forwardVehicleSpec(spec);
    applyVehicleSpec(spec);
}

void initializeRun(int32_t brake) {
    forwardInitialize(brake);
    sim.prevBc = 0.0f;
}

HandleCommand elapseFrame(const VehicleState& state, int32_t* panel, int32_t* sound) {
    filterKeyboardBrake();

    // The command starts from the sub-plug-in chain's; its reverser is the driver's.
    HandleCommand command = forwardFrame(state, panel, sound);
    command.reverser = sim.driverReverser;
    applySwitchRules(command, state);
    command.constantSpeed = 0;

    takeFrameLength(state);
    writeSoundCommands(sound);

    // Until the traction simulation adjusts it, power is the driver's notch.
    command.power = sim.driverPower;

    moveSweep();
    showSwitchLamps(panel);
    showKey12Lamp(panel);

    keepPreviousFrameValues(state);
    return command;
}

void setPower(int32_t notch) { sim.driverPower = notch; }

void setBrake(int32_t notch) {
    takeBrakeKeySnapshot(notch);
    sim.driverBrake = notch;
}

void setReverser(int32_t position) { sim.driverReverser = position; }

void keyDown(int32_t key) {
    forwardKeyDown(key);
    switchKeyDown(key);
}

void keyUp(int32_t key) {
    forwardKeyUp(key);
    switchKeyUp(key);
}

void hornBlow(int32_t horn) { forwardHornBlow(horn); }

void doorOpen() {
    forwardDoorOpen();
    openDoors();
}

void doorClose() {
    forwardDoorClose();
    closeDoors();
}

void setSignal(int32_t signal) { forwardSignal(signal); }

void setBeaconData(const BeaconData& beacon) { forwardBeaconData(beacon); }
