// A plug-in for tests of camdrive's sub-plug-in host. It appends every call
// it receives, with its arguments, to "subplugins.log" in its own folder,
// one line per call starting with its own file name, so that several
// recorders loaded side by side log in the order they were called.
//
// Elapse returns the handle positions last given to it, with constantSpeed 1
// (a value camdrive must not pass on). After logging, it writes over every
// record it was given (all bytes 0xFF: -1 and NaN), so a caller that shared
// one copy between sub-plug-ins, or with its own use, would notice.
// RECORDER_VERSION sets what GetPluginVersion reports; RECORDER_WRITES_PANEL
// makes Elapse write panel 3 := 1 and 22 := 7777 (an index camdrive reads
// and one it owns); which of the sixteen functions are exported is up to
// the build.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/plugin_api.h"
#include "platform/module.h"

#ifndef RECORDER_VERSION
#define RECORDER_VERSION 0x00020000
#endif
#ifndef RECORDER_WRITES_PANEL
#define RECORDER_WRITES_PANEL 0
#endif

namespace {

struct RecorderState {
    std::filesystem::path logFile;
    std::string name;
    int32_t power = 0;
    int32_t brake = 0;
    int32_t reverser = 0;
};

RecorderState recorder;

template <typename T>
std::string text(T value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The stores go through a volatile pointer: the record is the function's own
// by-value argument, so plain stores to it are dead and the optimiser drops
// them. Under the Windows x64 convention the argument is the caller's copy,
// passed by reference; elsewhere it lies in the caller's stack frame.
template <typename Record>
void overwrite(Record& record) {
    auto* bytes = reinterpret_cast<volatile unsigned char*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) {
        bytes[i] = 0xFF;
    }
}

void record(const std::string& call) {
    // Found on first use: in this library the attach notice may come before
    // the globals above are constructed.
    if (recorder.logFile.empty()) {
        const auto file = platform::moduleFilePath();
        recorder.logFile = file.parent_path() / "subplugins.log";
        const auto stem = file.stem().u8string();
        recorder.name.assign(stem.begin(), stem.end());
    }
    std::ofstream out(recorder.logFile, std::ios::binary | std::ios::app);
    out << recorder.name << ' ' << call << '\n';
}

}  // namespace

void onModuleAttach() {}

extern "C" {

void Load() { record("Load"); }

void Dispose() { record("Dispose"); }

int32_t GetPluginVersion() {
    record("GetPluginVersion");
    return RECORDER_VERSION;
}

void SetVehicleSpec(VehicleSpec spec) {
    record("SetVehicleSpec " + text(spec.brakeNotches) + ' ' + text(spec.specWord1) + ' ' + text(spec.specWord2) +
           ' ' + text(spec.specWord3) + ' ' + text(spec.specWord4));
    overwrite(spec);
}

void Initialize(int32_t brake) { record("Initialize " + text(brake)); }

HandleCommand Elapse(VehicleState state, int32_t* panel, int32_t*) {
    record("Elapse location=" + text(state.location) + " speed=" + text(state.speed) + " time=" + text(state.time) +
           " bc=" + text(state.brakeCylinderPressure) + " mr=" + text(state.mainReservoirPressure) +
           " er=" + text(state.equalizingReservoirPressure) + " bp=" + text(state.brakePipePressure) +
           " sap=" + text(state.straightAirPipePressure) + " current=" + text(state.current));
    if constexpr (RECORDER_WRITES_PANEL != 0) {
        panel[3] = 1;
        panel[22] = 7777;
    }
    overwrite(state);
    return HandleCommand{recorder.brake, recorder.power, recorder.reverser, 1};
}

void SetPower(int32_t notch) {
    record("SetPower " + text(notch));
    recorder.power = notch;
}

void SetBrake(int32_t notch) {
    record("SetBrake " + text(notch));
    recorder.brake = notch;
}

void SetReverser(int32_t position) {
    record("SetReverser " + text(position));
    recorder.reverser = position;
}

void KeyDown(int32_t key) { record("KeyDown " + text(key)); }

void KeyUp(int32_t key) { record("KeyUp " + text(key)); }

void HornBlow(int32_t horn) { record("HornBlow " + text(horn)); }

void DoorOpen() { record("DoorOpen"); }

void DoorClose() { record("DoorClose"); }

void SetSignal(int32_t signal) { record("SetSignal " + text(signal)); }

void SetBeaconData(BeaconData beacon) {
    record("SetBeaconData " + text(beacon.type) + ' ' + text(beacon.signal) + ' ' + text(beacon.distance) + ' ' +
           text(beacon.optional));
    overwrite(beacon);
}
}
