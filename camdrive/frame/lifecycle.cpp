#include "camdrive/frame/lifecycle.h"

#include "camdrive/cab/panel.h"
#include "camdrive/cab/switches.h"
#include "camdrive/config/motor_sound_config.h"
#include "camdrive/config/needle_tables.h"
#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/frame_state.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/ground/panel_state.h"
#include "camdrive/ground/sim_state.h"
#include "camdrive/ground/sound_requests.h"
#include "camdrive/sim/brake_air.h"
#include "camdrive/sim/breaker_voltage.h"
#include "camdrive/sim/camshaft.h"
#include "camdrive/sim/camshaft_reversal.h"
#include "camdrive/sim/handle_input.h"
#include "camdrive/sim/notch_constants.h"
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
    // Step 12: the line voltage's random start.
    takeRandomLineVoltage();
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
    resetBrakeAirRun();
    resetTractionRun();
    panelState.blinkMs = 0;
}

// One frame. The traction simulation works in the thirteen steps below; the
// work of the keys, the sub-plug-ins, the panel and the sounds sits at its
// place among them. A later step sees what an earlier one changed.
HandleCommand elapseFrame(const VehicleState& state, int32_t* panel, int32_t* sound) {
    // 1. The engine's restart and the P key; this frame's absolute speed and
    //    current; the keyboard brake filter.
    beginAudioFrame();
    takeFrameInputs(state);
    filterKeyboardBrake();

    // 2. The command starts from the sub-plug-in chain's (C1) with the
    //    driver's reverser and the key-8 and key-9 rules (C2); no constant
    //    speed control (C3).
    HandleCommand command = forwardFrame(state, panel, sound);
    command.reverser = sim.driverReverser;
    applySwitchRules(command, state);
    command.constantSpeed = 0;

    // 3. The frame's length.
    takeFrameLength(state);

    // 4. The straight air pipe's steadiness and per-notch learning.
    learnBrakePressures(command, state);

    // 5. The camshaft's events from the current curves, power and brake side,
    //    with the end of powering and of dynamic braking (C4: the command's
    //    power is still the chain's).
    evaluateCamshaftEvents(state, command);

    // 6. The acceleration.
    takeAcceleration();

    // 7. The camshaft's sound rules; the host sounds of this frame, with the
    //    brake pipe's recharge and the 5 km/h sounds decided just before.
    playCamshaftSounds(state, command);
    setBrakePipeSound(state);
    requestSpeedSounds();
    writeSoundCommands(sound);

    // 8. With a current the camshaft is not home; the command's power is the
    //    driver's, cut for open doors, camshaft sounds and braking (C5 to C8).
    clearHomeWithCurrent();
    applyPowerAndReverserRules(command);

    // 9. The breaker-on delay, the brake run and the holding notch (C9).
    runBreakerAndHoldingNotch(state, command);

    // 10. The busy state and its lamps; the line voltage, then the blink
    //     lamp; the sweep and the switch lamps.
    updateCamshaftBusy();
    showBusyLamps(panel);
    updateLineVoltage(state);
    showBlinkLamp(panel);
    moveSweep();
    showSwitchLamps(panel);

    // 11. The shown brake pressures, the exhaust sound and the air loop; the
    //     needles, the key-12 lamp and the panel adjustment.
    updateBrakeAir(command, state);
    showNeedles(panel, state);

    // 12. Stop detection.
    detectStop();

    // 13. Previous-frame copies, the camshaft's latches, the last reverser
    //     rule (C10), the latches cleared without current, the direction
    //     flags; then the motor sounds and the engine's end of frame.
    keepBrakeAirPrevious(state);
    keepPreviousTractionValues(state);
    latchCamshaftEvents();
    cutReverserForOpenDoors(command);
    clearLatchesWithoutCurrent();
    resetDirectionFlags(state.current);
    updateMotorVoices(state);
    endAudioFrame();
    return command;
}

void setPower(int32_t notch) { movePowerHandle(notch); }

void setBrake(int32_t notch) {
    takeBrakeKeySnapshot(notch);
    moveBrakeHandle(notch);
}

void setReverser(int32_t position) { moveReverser(position); }

void keyDown(int32_t key) {
    forwardKeyDown(key);
    switchKeyDown(key);
    adjustKeyDown(key);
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
