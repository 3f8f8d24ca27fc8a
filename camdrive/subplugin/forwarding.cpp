#include "camdrive/ground/sim_state.h"
#include "camdrive/ground/switch_state.h"
#include "camdrive/subplugin/sub_plugins.h"

// Every loop walks the list front to back and skips a library without the
// export. Records are passed by value: each call gets its own fresh copy, so
// what one sub-plug-in writes into its argument reaches nobody else.

namespace {

template <auto Entry, typename... Args>
void forwardToAll(const Args&... args) {
    for (const auto& plugin : subPluginHost.subPlugins) {
        if (plugin.*Entry != nullptr) {
            (plugin.*Entry)(args...);
        }
    }
}

}  // namespace

void forwardVehicleSpec(const VehicleSpec& spec) { forwardToAll<&SubPlugin::setVehicleSpec>(spec); }
void forwardInitialize(int32_t brake) { forwardToAll<&SubPlugin::initialize>(brake); }
void forwardKeyDown(int32_t key) { forwardToAll<&SubPlugin::keyDown>(key); }
void forwardKeyUp(int32_t key) { forwardToAll<&SubPlugin::keyUp>(key); }
void forwardHornBlow(int32_t horn) { forwardToAll<&SubPlugin::hornBlow>(horn); }
void forwardDoorOpen() { forwardToAll<&SubPlugin::doorOpen>(); }
void forwardDoorClose() { forwardToAll<&SubPlugin::doorClose>(); }
void forwardSignal(int32_t signal) { forwardToAll<&SubPlugin::setSignal>(signal); }
void forwardBeaconData(const BeaconData& beacon) { forwardToAll<&SubPlugin::setBeaconData>(beacon); }

namespace {

void passPower(SubPlugin& plugin, int32_t power) {
    if (plugin.setPower != nullptr) {
        plugin.setPower(power);
    }
    plugin.lastPower = power;
}

void passBrake(SubPlugin& plugin, int32_t brake) {
    if (plugin.setBrake != nullptr) {
        plugin.setBrake(brake);
    }
    plugin.lastBrake = brake;
}

void passReverser(SubPlugin& plugin, int32_t reverser) {
    if (plugin.setReverser != nullptr) {
        plugin.setReverser(reverser);
    }
    plugin.lastReverser = reverser;
}

// A library without Elapse leaves chainCommand as it was.
void passElapse(const SubPlugin& plugin, const VehicleState& state, int32_t* panel, int32_t* sound) {
    if (plugin.elapse != nullptr) {
        subPluginHost.chainCommand = plugin.elapse(state, panel, sound);
    }
}

}  // namespace

const HandleCommand& forwardFrame(const VehicleState& state, int32_t* panel, int32_t* sound) {
    auto& plugins = subPluginHost.subPlugins;
    auto& chain = subPluginHost.chainCommand;
    if (plugins.empty()) {
        return chain;
    }

    // First frame: every library hears the driver's handles, even zeros.
    if (subPluginHost.forwardAllPending) {
        for (auto& plugin : plugins) {
            passPower(plugin, sim.driverPower);
            passBrake(plugin, sim.driverBrake);
            passReverser(plugin, sim.driverReverser);
            passElapse(plugin, state, panel, sound);
        }
        subPluginHost.forwardAllPending = false;
        return chain;
    }

    // The head of the chain hears the driver's changes.
    auto& head = plugins.front();
    if (sim.driverPower != head.lastPower) {
        passPower(head, sim.driverPower);
    }
    if (sim.driverBrake != head.lastBrake && keySwitches.brakeForwardGate) {
        passBrake(head, sim.driverBrake);
    }
    if (sim.driverReverser != head.lastReverser) {
        passReverser(head, sim.driverReverser);
    }
    passElapse(head, state, panel, sound);

    // Each following library hears the changes in the command before it.
    for (size_t i = 1; i < plugins.size(); ++i) {
        auto& plugin = plugins[i];
        if (chain.power != plugin.lastPower) {
            passPower(plugin, chain.power);
        }
        if (chain.brake != plugin.lastBrake) {
            passBrake(plugin, chain.brake);
        }
        if (chain.reverser != plugin.lastReverser) {
            passReverser(plugin, chain.reverser);
        }
        passElapse(plugin, state, panel, sound);
    }
    return chain;
}
