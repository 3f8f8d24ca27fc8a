// The bench's stand-in for the simulator: the train's motion from a mass,
// a running resistance and a gradient, the motor current of a camshaft
// controller stepping through the notch file's current curves, a brake
// that follows the notch (the dynamic brake blended with air), and the
// brake air pressures. It need not be the simulator; it makes camdrive
// meet the currents and pressures a real run brings. stepHostModel in
// host_model.cpp explains the model.
//
// Its parameters come from BenchHost.txt in the train folder (key = value,
// ';' or '#' starts a comment); every key is optional. hostParameterInfo
// lists the keys with their units and ranges, HostParameters the defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "camdrive/config/curve_table.h"
#include "host/plugin_api.h"

namespace bench {

inline constexpr const char* kHostParameterFile = "BenchHost.txt";

struct HostParameters {
    // Motion.
    float mass = 120.0f;                 // t, with the rotating masses
    float resistanceA = 20.0f;           // N/t
    float resistanceB = 0.3f;            // N/t per km/h
    float resistanceC = 0.004f;          // N/t per (km/h)^2
    float gradient = 0.0f;               // per mille, rising in the direction of travel (negative falls)
    float forcePerAmpere = 320.0f;       // N of tractive (or braking) force per A of motor current
    // The camshaft and the motor current.
    float lineUpDelay = 0.7f;            // s from power on to the first camshaft step
    float stepInterval = 0.45f;          // s, shortest time between camshaft steps
    float notchUpCurrent = 300.0f;       // A: the camshaft steps on while the current is below this
    float currentRiseTime = 0.03f;       // s, the current's first build-up when the motor circuit closes
    float currentFallTime = 0.3f;        // s, the current's fall to zero when the circuit opens
    // The brake.
    float maxServiceDeceleration = 3.5f; // km/h/s the highest service notch asks for
    float dynamicBrakeDelay = 1.2f;      // s from a brake application to the first brake step
    float dynamicBrakeMinSpeed = 8.0f;   // km/h: below this the motors do not brake
    float maxBrakeCurrent = 400.0f;      // A, the most the dynamic brake is set to
    float maxBrakeCylinder = 440.0f;     // kPa at the highest service notch (the air alone gives its deceleration)
    float emergencyBrakeCylinder = 490.0f;  // kPa
    float brakeApplyRate = 180.0f;       // kPa/s, brake cylinder filling
    float brakeReleaseRate = 120.0f;     // kPa/s, brake cylinder exhausting
    float straightAirRate = 300.0f;      // kPa/s, straight air pipe, both ways
    float brakePipe = 490.0f;            // kPa when charged (also the equalizing reservoir)
    float brakePipeRate = 200.0f;        // kPa/s
    float mainReservoirLow = 780.0f;     // kPa: the compressor starts below this
    float mainReservoirHigh = 880.0f;    // kPa: and stops above this
    float compressorRate = 5.0f;         // kPa/s
    float airUse = 0.08f;                // kPa of main reservoir per kPa of brake cylinder filled
};

// The notch file's curves as the host model steps through them: one curve
// per camshaft step (column k of the current table is step k) and the notch
// each step needs.
struct HostCurves {
    std::vector<CurveTable> power;
    std::vector<int32_t> powerNotch;
    std::vector<CurveTable> brake;
    std::vector<int32_t> brakeNotch;
    float breakerDelay = 0.0f;  // s
};

struct HostModelState {
    double speed = 0.0;       // km/h, signed by direction
    double current = 0.0;     // A
    double bc = 0.0, sap = 0.0, bp = 490.0, mr = 830.0;  // kPa
    bool compressorOn = false;
    bool doorsOpen = false;
    int32_t brakeNotches = 8;  // from SetVehicleSpec; the emergency notch is one more
    // Camshaft: the step it stands on (0 none) and the time since it last moved.
    int32_t powerStep = 0;
    int32_t brakeStep = 0;
    double stepTimer = 0.0;
    double brakeTimer = 0.0;   // time the dynamic brake has been asked for
    // The motor circuit: how far its current has built up (0 open, 1
    // built up), the current it falls from once opened, and the current the
    // brake notch sets the dynamic brake to.
    double flow = 0.0;
    double fallFrom = 0.0;     // A, signed
    double brakeSetting = 0.0; // A
};

struct HostModel {
    HostParameters parameters;
    HostCurves curves;
    HostModelState state;
};

// An error of a configuration file as the bench reports it: "file(line): text",
// or for the whole file "file: text" with what to do.
std::string loadErrorText(const std::string& file, int line, const std::string& message);

// Reads BenchHost.txt (defaults when absent). Errors are "file(line): text".
HostParameters readHostParameters(const std::filesystem::path& trainFolder, std::vector<std::string>& errors);

// The per-step curves of the notch files in the folder, read with camdrive's readers.
HostCurves readHostCurves(const std::filesystem::path& trainFolder, std::vector<std::string>& errors);

// One frame of dt seconds under the command camdrive returned last.
void stepHostModel(HostModel& model, const HandleCommand& command, double dt);

// The model's values into the record the host passes to Elapse.
void fillVehicleState(const HostModelState& state, VehicleState& vehicle);
// And back, where a raw frame of the script set them.
void takeVehicleState(HostModelState& state, const VehicleState& vehicle);

// Parameter names, units and meanings, for the documentation and the checker.
struct HostParameterInfo {
    const char* key;
    float HostParameters::*field;
    const char* meaning;
    float minimum = 0.0f;  // the values a key takes; Mass must be above its minimum
    float maximum = 1e7f;
};
const std::vector<HostParameterInfo>& hostParameterInfo();

}  // namespace bench
