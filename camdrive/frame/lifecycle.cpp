#include "camdrive/frame/lifecycle.h"

#include "camdrive/config/needle_tables.h"
#include "camdrive/config/notch_tables.h"
#include "camdrive/frame/frame_state.h"
#include "camdrive/frame/load_errors.h"
#include "camdrive/frame/module_directory.h"
#include "camdrive/frame/sound_requests.h"
#include "camdrive/sim/sim_state.h"

void loadPlugin() {
    // Step 2: the notch files.
    runLoadStep([] { readNotchFiles(dataFilePath("notch\\notch.txt")); });

    // Step 10: the panel adjustment marker.
    runLoadStep([] { readPanelModifyMarker(); });
    // Step 11: the needle tables, each on its own.
    runLoadStep([] { readNeedleTable(dataFilePath("NeedleTable\\PressureL.csv"), needleTables.needlePressureL); });
    runLoadStep([] { readNeedleTable(dataFilePath("NeedleTable\\PressureR.csv"), needleTables.needlePressureR); });
    runLoadStep([] { readNeedleTable(dataFilePath("NeedleTable\\Speed.csv"), needleTables.needleSpeed); });
    runLoadStep([] { readNeedleTable(dataFilePath("NeedleTable\\Current.csv"), needleTables.needleCurrent); });
    runLoadStep([] { readNeedleTable(dataFilePath("NeedleTable\\Voltage.csv"), needleTables.needleVoltage); });

    // Step 14: the simulation's copies of the notch constants.
    takeNotchConstants();
}

void disposePlugin() {}

int32_t pluginVersion() { return kPluginInterfaceVersion; }

void setVehicleSpec(const VehicleSpec& spec) { applyVehicleSpec(spec); }

void initializeRun(int32_t) {}

HandleCommand elapseFrame(const VehicleState&, int32_t*, int32_t* sound) {
    HandleCommand command{};
    command.reverser = sim.driverReverser;
    command.power = sim.driverPower;
    command.constantSpeed = 0;

    writeSoundCommands(sound);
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
