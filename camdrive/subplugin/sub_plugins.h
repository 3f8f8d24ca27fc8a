// Further plug-ins of the host interface that camdrive loads from the list
// "detailmodulesx64.txt" beside it and drives itself: every host call is
// passed on to them, and their handle commands are chained.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/plugin_api.h"
#include "platform/library.h"

// One loaded library with its entry points (null where it lacks the export)
// and the handle positions last passed to it.
struct SubPlugin : hostapi::PluginEntryPoints {
    platform::LibraryHandle module = nullptr;
    int32_t lastBrake = 0;
    int32_t lastPower = 0;
    int32_t lastReverser = 0;
};

struct SubPluginHostState {
    // In the order of the list file; filled by Load, emptied by Dispose.
    std::vector<SubPlugin> subPlugins;
    // The result of the last sub-plug-in Elapse called; kept between frames.
    HandleCommand chainCommand{};
    // The next Elapse with a non-empty list passes every handle position to
    // every sub-plug-in.
    bool forwardAllPending = true;
};

extern SubPluginHostState subPluginHost;

inline constexpr const char* kModuleListFile = "detailmodulesx64.txt";

// Reads the module list; loads and binds every library in it and calls its
// Load at once. A listed library that is missing, is no regular file, cannot
// be loaded, lacks entry points or is camdrive itself is recorded for the
// load-error report (blank lines name nothing). Throws LoadError when
// testing a listed path fails for any reason other than absence; the
// libraries loaded until then stay.
void loadSubPlugins();

// Calls each library's Dispose and unloads it, in list order; empties the list.
void disposeSubPlugins();

// What GetPluginVersion answers when a sub-plug-in has another interface
// version: no interface version at all, so the host refuses camdrive. (The
// sub-plug-in's own number could be one the host knows, and would then
// claim an interface that camdrive does not implement.)
inline constexpr int32_t kVersionRefused = 0;

// Asks every sub-plug-in its interface version. At the first one that
// differs from ours, sends its message to the debugger output and returns
// kVersionRefused; returns our own version when all agree.
int32_t checkSubPluginVersions();

// "<library path>のバージョンが不正です。" in at most 259 bytes of UTF-8; a
// path too long for that keeps its end (the file name) behind "...".
std::string versionErrorMessage(const std::filesystem::path& library);

// Forwarding of the host calls, to every sub-plug-in that has the export.
// Each receives its own copy of a record.
void forwardVehicleSpec(const VehicleSpec& spec);
void forwardInitialize(int32_t brake);
void forwardKeyDown(int32_t key);
void forwardKeyUp(int32_t key);
void forwardHornBlow(int32_t horn);
void forwardDoorOpen();
void forwardDoorClose();
void forwardSignal(int32_t signal);
void forwardBeaconData(const BeaconData& beacon);

// The driver's handle changes and Elapse of one frame, passed down the
// chain; returns chainCommand. While the keyboard brake filter has cleared
// brakeForwardGate, a brake change waits before the head of the chain.
const HandleCommand& forwardFrame(const VehicleState& state, int32_t* panel, int32_t* sound);
