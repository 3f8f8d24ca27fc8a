#include "camdrive/frame/lifecycle.h"

#include "camdrive/cab/switches.h"
#include "camdrive/config/motor_sound_config.h"
#include "camdrive/config/needle_tables.h"
#include "camdrive/config/notch_tables.h"
#include "camdrive/frame/frame_state.h"
#include "camdrive/frame/load_errors.h"
#include "camdrive/frame/module_directory.h"
#include "camdrive/frame/sound_requests.h"
#include "camdrive/sim/sim_state.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"
#include "camdrive/sound/motor_sounds.h"
#include "camdrive/subplugin/sub_plugins.h"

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
        // Step 6: the motor sound configuration (an error in it ends only
        // its reading) and one voice per motor sound.
        runLoadStep(dataFilePath("AtsMotorConfig.txt"), [] { readMotorSoundConfig(ModuleDirectory); });
        logMotorSoundCount(motorSoundConfig.soundCount);
        runLoadStep([] { createMotorVoices(startupLog()); });
        // Step 7: the effect sounds.
        runLoadStep([] { loadEffectSounds(startupLog()); });
        shutDownMediaPlatformForLoad();
        logCompletionTime();
    }
    closeStartupLog();
}

}  // namespace

void loadPlugin() {
    loadErrors = {};
    // Step 1: the sub-plug-ins, each sent its own Load.
    runLoadStep(dataFilePath(kModuleListFile), [] { loadSubPlugins(); });
    // Step 2: the notch files.
    readNotchFiles(dataFilePath("notch\\notch.txt"));
    // Steps 3 to 9: the audio start-up and its log.
    startAudio();
    // Step 10: the panel adjustment marker.
    runLoadStep([] { readPanelModifyMarker(); });
    // Step 11: the needle tables, each on its own.
    runLoadStep([] { readNeedleTable(dataFilePath("NeedleTable\\PressureL.csv"), needleTables.needlePressureL); });
    runLoadStep([] { readNeedleTable(dataFilePath("NeedleTable\\PressureR.csv"), needleTables.needlePressureR); });
    runLoadStep([] { readNeedleTable(dataFilePath("NeedleTable\\Speed.csv"), needleTables.needleSpeed); });
    runLoadStep([] { readNeedleTable(dataFilePath("NeedleTable\\Current.csv"), needleTables.needleCurrent); });
    runLoadStep([] { readNeedleTable(dataFilePath("NeedleTable\\Voltage.csv"), needleTables.needleVoltage); });
    // Step 13: the second voice of reverser2.wav.
    runLoadStep([] { prepareReverser2Run(); });
    // Step 14: the simulation's copies of the notch constants.
    takeNotchConstants();
    // Step 15: the key switches that every Load clears.
    clearLoadSwitches();

    // The errors that ended steps of this Load, for the user to read in the log.
    if (audio.logCreated) {
        appendLoadErrorReport(startupLogPath());
    }
}

void disposePlugin() {
    disposeSubPlugins();
    releaseMotorVoices();
    resetEffectSounds();
    releaseAudioEngine();
}

int32_t pluginVersion() { return checkSubPluginVersions(); }

void setVehicleSpec(const VehicleSpec& spec) {
    forwardVehicleSpec(spec);
    applyVehicleSpec(spec);
}

void initializeRun(int32_t brake) {
    forwardInitialize(brake);
    // A new run: what the previous one left half done starts afresh.
    sim.prevBc = 0.0f;
    effectSounds.reverser1Sound.pending = false;
    effectSounds.reverser2Sound.pending = false;
}

HandleCommand elapseFrame(const VehicleState& state, int32_t* panel, int32_t* sound) {
    beginAudioFrame();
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
    updateMotorVoices(state);
    endAudioFrame();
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
