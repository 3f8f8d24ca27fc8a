// The sixteen host entry points. No exception may cross into the host: each
// export catches at the boundary and carries on as if the step had ended.
//
// The host calls one entry point at a time, so a call that arrives while one
// is running comes from a sub-plug-in chain that leads back to this library
// (a copy of camdrive listing this one, say). Such a nested call does
// nothing: Elapse answers the last command, GetPluginVersion our version.
// So every cycle of libraries ends after one round.
#include "camdrive/frame/lifecycle.h"
#include "camdrive/subplugin/sub_plugins.h"
#include "host/plugin_api.h"

namespace {

// An entry point of this library is running.
bool entered = false;

template <typename Work>
void guarded(Work&& work) noexcept {
    if (entered) {
        return;
    }
    entered = true;
    try {
        work();
    } catch (...) {
    }
    entered = false;
}

// Returned again by an Elapse that fails, so the train keeps its last command.
HandleCommand lastCommand{};

}  // namespace

extern "C" {

void Load() { guarded([] { loadPlugin(); }); }

void Dispose() { guarded([] { disposePlugin(); }); }

int32_t GetPluginVersion() {
    if (entered) {
        return kPluginInterfaceVersion;
    }
    // A check that cannot finish has not found every sub-plug-in of our version.
    int32_t version = kVersionRefused;
    guarded([&] { version = pluginVersion(); });
    return version;
}

void SetVehicleSpec(VehicleSpec spec) { guarded([&] { setVehicleSpec(spec); }); }

void Initialize(int32_t brake) { guarded([&] { initializeRun(brake); }); }

HandleCommand Elapse(VehicleState state, int32_t* panel, int32_t* sound) {
    guarded([&] { lastCommand = elapseFrame(state, panel, sound); });
    return lastCommand;
}

void SetPower(int32_t notch) { guarded([&] { setPower(notch); }); }

void SetBrake(int32_t notch) { guarded([&] { setBrake(notch); }); }

void SetReverser(int32_t position) { guarded([&] { setReverser(position); }); }

void KeyDown(int32_t key) { guarded([&] { keyDown(key); }); }

void KeyUp(int32_t key) { guarded([&] { keyUp(key); }); }

void HornBlow(int32_t horn) { guarded([&] { hornBlow(horn); }); }

void DoorOpen() { guarded([] { doorOpen(); }); }

void DoorClose() { guarded([] { doorClose(); }); }

void SetSignal(int32_t signal) { guarded([&] { setSignal(signal); }); }

void SetBeaconData(BeaconData beacon) { guarded([&] { setBeaconData(beacon); }); }
}
