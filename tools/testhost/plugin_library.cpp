#include "tools/testhost/plugin_library.h"

#include <stdexcept>

namespace testhost {

namespace {

template <typename Fn>
void bind(PluginLibrary& plugin, Fn& slot, const char* name) {
    void* address = platform::findSymbol(plugin.handle, name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("the plug-in does not export ") + name);
    }
    slot = reinterpret_cast<Fn>(address);
}

}  // namespace

std::filesystem::path pathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

PluginLibrary openPlugin(const std::filesystem::path& file) {
    PluginLibrary plugin;
    plugin.handle = platform::loadLibrary(file);
    if (plugin.handle == nullptr) {
        auto name = file.u8string();
        throw std::runtime_error("cannot load the plug-in " + std::string(name.begin(), name.end()));
    }
    try {
        bind(plugin, plugin.load, "Load");
        bind(plugin, plugin.dispose, "Dispose");
        bind(plugin, plugin.getPluginVersion, "GetPluginVersion");
        bind(plugin, plugin.setVehicleSpec, "SetVehicleSpec");
        bind(plugin, plugin.initialize, "Initialize");
        bind(plugin, plugin.elapse, "Elapse");
        bind(plugin, plugin.setPower, "SetPower");
        bind(plugin, plugin.setBrake, "SetBrake");
        bind(plugin, plugin.setReverser, "SetReverser");
        bind(plugin, plugin.keyDown, "KeyDown");
        bind(plugin, plugin.keyUp, "KeyUp");
        bind(plugin, plugin.hornBlow, "HornBlow");
        bind(plugin, plugin.doorOpen, "DoorOpen");
        bind(plugin, plugin.doorClose, "DoorClose");
        bind(plugin, plugin.setSignal, "SetSignal");
        bind(plugin, plugin.setBeaconData, "SetBeaconData");
    } catch (...) {
        closePlugin(plugin);
        throw;
    }
    return plugin;
}

void closePlugin(PluginLibrary& plugin) {
    if (plugin.handle != nullptr) {
        platform::freeLibrary(plugin.handle);
    }
    plugin = {};
}

}  // namespace testhost
