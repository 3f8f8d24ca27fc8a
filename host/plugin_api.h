// The host's plug-in boundary: the four records, the two arrays, the sound
// command values and the sixteen exported functions. Every plug-in of this
// interface, and the test host, use these layouts byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Interface version implemented by both plug-ins and accepted from sub-plug-ins.
inline constexpr int32_t kPluginInterfaceVersion = 0x00020000;

inline constexpr int kPanelSize = 256;
inline constexpr int kSoundSize = 256;

// Values written into the host's sound array.
inline constexpr int32_t kSoundStop = -10000;    // silence the sound
inline constexpr int32_t kSoundPlayOnce = 1;     // start once from the beginning
inline constexpr int32_t kSoundContinue = 2;     // leave the sound as it is
inline constexpr int32_t kSoundLoopFull = 0;     // looping sound at full volume

struct VehicleSpec {
    int32_t brakeNotches;
    int32_t specWord1;
    int32_t specWord2;
    int32_t specWord3;
    int32_t specWord4;
};

struct VehicleState {
    double location;                    // m
    float speed;                        // km/h, signed by direction
    int32_t time;                       // ms
    float brakeCylinderPressure;        // kPa
    float mainReservoirPressure;        // kPa
    float equalizingReservoirPressure;  // kPa
    float brakePipePressure;            // kPa
    float straightAirPipePressure;      // kPa
    float current;                      // A, signed
};

struct HandleCommand {
    int32_t brake;
    int32_t power;
    int32_t reverser;
    int32_t constantSpeed;
};

struct BeaconData {
    int32_t type;
    int32_t signal;
    float distance;  // m
    int32_t optional;
};

static_assert(sizeof(float) == 4 && sizeof(double) == 8);

static_assert(sizeof(VehicleSpec) == 20);
static_assert(offsetof(VehicleSpec, brakeNotches) == 0);
static_assert(offsetof(VehicleSpec, specWord1) == 4);
static_assert(offsetof(VehicleSpec, specWord2) == 8);
static_assert(offsetof(VehicleSpec, specWord3) == 12);
static_assert(offsetof(VehicleSpec, specWord4) == 16);

static_assert(sizeof(VehicleState) == 40);
static_assert(offsetof(VehicleState, location) == 0);
static_assert(offsetof(VehicleState, speed) == 8);
static_assert(offsetof(VehicleState, time) == 12);
static_assert(offsetof(VehicleState, brakeCylinderPressure) == 16);
static_assert(offsetof(VehicleState, mainReservoirPressure) == 20);
static_assert(offsetof(VehicleState, equalizingReservoirPressure) == 24);
static_assert(offsetof(VehicleState, brakePipePressure) == 28);
static_assert(offsetof(VehicleState, straightAirPipePressure) == 32);
static_assert(offsetof(VehicleState, current) == 36);

static_assert(sizeof(HandleCommand) == 16);
static_assert(offsetof(HandleCommand, brake) == 0);
static_assert(offsetof(HandleCommand, power) == 4);
static_assert(offsetof(HandleCommand, reverser) == 8);
static_assert(offsetof(HandleCommand, constantSpeed) == 12);

static_assert(sizeof(BeaconData) == 16);
static_assert(offsetof(BeaconData, type) == 0);
static_assert(offsetof(BeaconData, signal) == 4);
static_assert(offsetof(BeaconData, distance) == 8);
static_assert(offsetof(BeaconData, optional) == 12);

// The sixteen exports. x86-64 has one calling convention per platform, so no
// decoration is needed; the export tables come from the .def files (Windows)
// and version scripts (Linux).
extern "C" {
void Load();
void Dispose();
int32_t GetPluginVersion();
void SetVehicleSpec(VehicleSpec spec);
void Initialize(int32_t brake);
HandleCommand Elapse(VehicleState state, int32_t* panel, int32_t* sound);
void SetPower(int32_t notch);
void SetBrake(int32_t notch);
void SetReverser(int32_t position);
void KeyDown(int32_t key);
void KeyUp(int32_t key);
void HornBlow(int32_t horn);
void DoorOpen();
void DoorClose();
void SetSignal(int32_t signal);
void SetBeaconData(BeaconData beacon);
}

// Function pointer types of the exports, for hosts and for sub-plug-in binding.
namespace hostapi {
using LoadFn = void (*)();
using DisposeFn = void (*)();
using GetPluginVersionFn = int32_t (*)();
using SetVehicleSpecFn = void (*)(VehicleSpec);
using InitializeFn = void (*)(int32_t);
using ElapseFn = HandleCommand (*)(VehicleState, int32_t*, int32_t*);
using SetPowerFn = void (*)(int32_t);
using SetBrakeFn = void (*)(int32_t);
using SetReverserFn = void (*)(int32_t);
using KeyDownFn = void (*)(int32_t);
using KeyUpFn = void (*)(int32_t);
using HornBlowFn = void (*)(int32_t);
using DoorOpenFn = void (*)();
using DoorCloseFn = void (*)();
using SetSignalFn = void (*)(int32_t);
using SetBeaconDataFn = void (*)(BeaconData);

// The sixteen entry points of one plug-in library, null where it lacks one.
struct PluginEntryPoints {
    LoadFn load = nullptr;
    DisposeFn dispose = nullptr;
    GetPluginVersionFn getPluginVersion = nullptr;
    SetVehicleSpecFn setVehicleSpec = nullptr;
    InitializeFn initialize = nullptr;
    ElapseFn elapse = nullptr;
    SetPowerFn setPower = nullptr;
    SetBrakeFn setBrake = nullptr;
    SetReverserFn setReverser = nullptr;
    KeyDownFn keyDown = nullptr;
    KeyUpFn keyUp = nullptr;
    HornBlowFn hornBlow = nullptr;
    DoorOpenFn doorOpen = nullptr;
    DoorCloseFn doorClose = nullptr;
    SetSignalFn setSignal = nullptr;
    SetBeaconDataFn setBeaconData = nullptr;
};

// Binds every entry point by its export name: lookup(name) gives the address
// of the export, or null.
template <typename Lookup>
void bindEntryPoints(PluginEntryPoints& entries, Lookup lookup) {
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(lookup(name));
    };
    bind(entries.load, "Load");
    bind(entries.dispose, "Dispose");
    bind(entries.getPluginVersion, "GetPluginVersion");
    bind(entries.setVehicleSpec, "SetVehicleSpec");
    bind(entries.initialize, "Initialize");
    bind(entries.elapse, "Elapse");
    bind(entries.setPower, "SetPower");
    bind(entries.setBrake, "SetBrake");
    bind(entries.setReverser, "SetReverser");
    bind(entries.keyDown, "KeyDown");
    bind(entries.keyUp, "KeyUp");
    bind(entries.hornBlow, "HornBlow");
    bind(entries.doorOpen, "DoorOpen");
    bind(entries.doorClose, "DoorClose");
    bind(entries.setSignal, "SetSignal");
    bind(entries.setBeaconData, "SetBeaconData");
}

// The export names in alphabetical order (the order of the export ordinals).
inline constexpr const char* kExportNames[16] = {
    "Dispose",
    "DoorClose",
    "DoorOpen",
    "Elapse",
    "GetPluginVersion",
    "HornBlow",
    "Initialize",
    "KeyDown",
    "KeyUp",
    "Load",
    "SetBeaconData",
    "SetBrake",
    "SetPower",
    "SetReverser",
    "SetSignal",
    "SetVehicleSpec",
};
}  // namespace hostapi
