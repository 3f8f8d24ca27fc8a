#include "tools/bench/host_model.h"

#include <algorithm>
#include <cmath>

#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/text_reading.h"

namespace bench {

std::string loadErrorText(const std::string& file, int line, const std::string& message) {
    if (line > 0) return file + "(" + std::to_string(line) + "): " + message;
    // The readers' errors of a whole file say what is wrong; the bench adds what to do.
    if (message == "not a regular file") return file + ": not a regular file (a device or a pipe); put a text file there";
    if (message == "file larger than 16 MiB") {
        return file + ": larger than 16 MiB, which no configuration file is; put the right file there";
    }
    return file + ": " + message;
}

namespace {

std::string utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

std::string describe(const LoadError& error) { return loadErrorText(utf8(error.file), error.line, error.what()); }

// Moves value towards target by at most rate * dt.
double approach(double value, double target, double rate, double dt) {
    const double step = rate * dt;
    if (value < target) return std::min(target, value + step);
    return std::max(target, value - step);
}

double finiteOr(double value, double fallback, double limit) {
    return std::isfinite(value) ? std::clamp(value, -limit, limit) : fallback;
}

// The notch of each camshaft step: the fields of a parameter file's last
// RequiredNotch_Up line.
std::vector<int32_t> requiredNotches(const std::filesystem::path& file, std::vector<std::string>& errors) {
    std::vector<int32_t> notches;
    if (file.empty()) {
        return notches;
    }
    std::u16string line;
    try {
        TextFile text = openText(file, TextDecoding::utf8);
        while (readLine(text, line)) {
            auto fields = splitFields(trimSpace(line));
            if (fields.empty() || fields[0] != u"RequiredNotch_Up") {
                continue;
            }
            notches.clear();
            // Bounded: a line of the file has as many fields as it has commas.
            for (size_t i = 1; i < fields.size(); ++i) {
                notches.push_back(requireInt32(fields[i], text));
            }
        }
    } catch (const LoadError& error) {
        errors.push_back(describe(error));
    }
    return notches;
}

std::vector<CurveTable> stepCurves(const std::filesystem::path& file, size_t steps, std::vector<std::string>& errors) {
    std::vector<uint64_t> columns;
    for (size_t k = 1; k <= steps; ++k) {
        columns.push_back(k);
    }
    std::vector<CurveTable> curves;
    if (!file.empty()) {
        try {
            readCurveColumns(file, columns, TextDecoding::utf8, curves);
        } catch (const LoadError& error) {
            errors.push_back(describe(error));
        }
    }
    curves.resize(steps);
    return curves;
}

}  // namespace

const std::vector<HostParameterInfo>& hostParameterInfo() {
    static const std::vector<HostParameterInfo> info = {
        {"Mass", &HostParameters::mass, "t, train mass with the rotating masses"},
        {"ResistanceA", &HostParameters::resistanceA, "N/t, running resistance: constant part"},
        {"ResistanceB", &HostParameters::resistanceB, "N/t per km/h"},
        {"ResistanceC", &HostParameters::resistanceC, "N/t per (km/h)^2"},
        {"Gradient", &HostParameters::gradient, "per mille, rising in the direction of travel (negative: falling)",
         -100.0f, 100.0f},
        {"ForcePerAmpere", &HostParameters::forcePerAmpere, "N of tractive or braking force per A of motor current"},
        {"LineUpDelay", &HostParameters::lineUpDelay, "s from power on to the first camshaft step"},
        {"StepInterval", &HostParameters::stepInterval, "s, shortest time between two camshaft steps"},
        {"NotchUpCurrent", &HostParameters::notchUpCurrent, "A, the camshaft steps on while the current is below"},
        {"CurrentRiseTime", &HostParameters::currentRiseTime, "s, the current's first build-up as the circuit closes"},
        {"CurrentFallTime", &HostParameters::currentFallTime, "s, the current's fall to zero as the circuit opens"},
        {"MaxServiceDeceleration", &HostParameters::maxServiceDeceleration,
         "km/h/s the highest service notch asks for (lower notches in proportion)"},
        {"DynamicBrakeDelay", &HostParameters::dynamicBrakeDelay, "s from a brake application to the first brake step"},
        {"DynamicBrakeMinSpeed", &HostParameters::dynamicBrakeMinSpeed, "km/h, below this the motors do not brake"},
        {"MaxBrakeCurrent", &HostParameters::maxBrakeCurrent, "A, the most current the dynamic brake is set to"},
        {"MaxBrakeCylinder", &HostParameters::maxBrakeCylinder, "kPa at the highest service notch"},
        {"EmergencyBrakeCylinder", &HostParameters::emergencyBrakeCylinder, "kPa at the emergency notch"},
        {"BrakeApplyRate", &HostParameters::brakeApplyRate, "kPa/s, brake cylinder filling"},
        {"BrakeReleaseRate", &HostParameters::brakeReleaseRate, "kPa/s, brake cylinder exhausting"},
        {"StraightAirRate", &HostParameters::straightAirRate, "kPa/s, straight air pipe"},
        {"BrakePipe", &HostParameters::brakePipe, "kPa, charged brake pipe and equalizing reservoir"},
        {"BrakePipeRate", &HostParameters::brakePipeRate, "kPa/s, brake pipe charging and venting"},
        {"MainReservoirLow", &HostParameters::mainReservoirLow, "kPa, the compressor starts below"},
        {"MainReservoirHigh", &HostParameters::mainReservoirHigh, "kPa, the compressor stops above"},
        {"CompressorRate", &HostParameters::compressorRate, "kPa/s of main reservoir the compressor adds"},
        {"AirUse", &HostParameters::airUse, "kPa of main reservoir per kPa of brake cylinder filled"},
    };
    return info;
}

HostParameters readHostParameters(const std::filesystem::path& trainFolder, std::vector<std::string>& errors) {
    HostParameters parameters;
    const auto path = trainFolder / kHostParameterFile;
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) {
        return parameters;
    }
    TextFile file;
    try {
        file = openText(path, TextDecoding::utf8);
    } catch (const LoadError& error) {
        errors.push_back(describe(error));
        return parameters;
    }
    int32_t section = 0;
    std::u16string line;
    while (true) {
        try {
            readSectionedLines(file, std::span<const SectionHeader>{}, section,
                               [&](int32_t, std::u16string_view key, std::u16string_view value) {
                                   for (const auto& info : hostParameterInfo()) {
                                       if (equalsIgnoringCase(key, utf16FromUtf8(info.key).value_or(u""))) {
                                           const float number = requireFloat(value, file);
                                           // Sizes, rates and times are not negative; the gradient has its own range.
                                           if (!std::isfinite(number) || number < info.minimum ||
                                               number > info.maximum) {
                                               failLoad(file.path, file.lineNumber, "out of range");
                                           }
                                           parameters.*info.field = number;
                                           return;
                                       }
                                   }
                                   // An unknown key is passed over; the checks name it with the nearest known one.
                               });
            break;
        } catch (const LoadError& error) {
            // Reported, and the reading goes on with the next line.
            errors.push_back(describe(error));
        }
    }
    parameters.mass = std::max(parameters.mass, 1.0f);
    parameters.mainReservoirHigh = std::max(parameters.mainReservoirHigh, parameters.mainReservoirLow);
    return parameters;
}

HostCurves readHostCurves(const std::filesystem::path& trainFolder, std::vector<std::string>& errors) {
    HostCurves curves;
    notchTables = {};
    try {
        readNotchFiles(joinPathUtf8(trainFolder, "notch\\notch.txt"));
    } catch (const LoadError& error) {
        errors.push_back(describe(error));
    }
    curves.powerNotch = requiredNotches(notchTables.powerParamsPath, errors);
    curves.brakeNotch = requiredNotches(notchTables.brakeParamsPath, errors);
    curves.power = stepCurves(notchTables.powerCurrentPath, curves.powerNotch.size(), errors);
    curves.brake = stepCurves(notchTables.brakeCurrentPath, curves.brakeNotch.size(), errors);
    curves.breakerDelay = std::isfinite(notchTables.breakerDelayOn) ? std::clamp(notchTables.breakerDelayOn, 0.0f, 60.0f)
                                                                   : 0.0f;
    notchTables = {};
    return curves;
}

// One frame of the host model, under the command camdrive returned (which
// may hold the power back or command the holding notch).
//
// The motor current. The camshaft controller puts the motors in a circuit
// of resistances; each camshaft step cuts some out, and the current jumps
// at once to the step's curve (the notch file's current table, column k for
// step k), then falls along it as the train speeds up. The camshaft steps on
// once the current has fallen below the notching-up current, no sooner than
// the step interval after the last step, up to the last step the power
// notch allows. Only when the circuit first closes does the current take
// time to build up (CurrentRiseTime: the motors' inductance), and when it
// opens the current dies away over CurrentFallTime. camdrive hears every
// frame in which the current rises as a camshaft step, so a step's rise is
// made in one frame, and the camshaft waits for the first build-up to end.
//
// The brake. Service notch n of N asks for n/N of MaxServiceDeceleration.
// The motors brake first: the notch sets the dynamic brake's current to
// what gives that force (at most MaxBrakeCurrent), and the camshaft steps
// along the brake current curves, up to the steps the brake notch allows,
// while the current of the step it stands on falls short of the setting; a
// step's current above the setting is held to it. The air gives the rest:
// the straight air pipe follows the notch, and the brake cylinder fills to
// the part of the notch's force the motors leave. As the train slows, the
// brake curves fall, the last step cannot hold the setting and the air
// takes over, wholly below DynamicBrakeMinSpeed. The emergency notch is air
// alone.
void stepHostModel(HostModel& model, const HandleCommand& command, double dt) {
    const auto& p = model.parameters;
    const auto& c = model.curves;
    auto& s = model.state;
    dt = std::clamp(finiteOr(dt, 0.0, 60.0), 0.0, 60.0);

    const bool emergency = command.brake > s.brakeNotches;
    const bool serviceBrake = command.brake > 0 && !emergency;
    const bool motors = command.reverser != 0 && !s.doorsOpen;
    const double absSpeed = std::fabs(s.speed);
    const auto speed = static_cast<float>(absSpeed);
    const auto stepCount = [](const std::vector<CurveTable>& curves) { return static_cast<int32_t>(curves.size()); };
    const double massKg = static_cast<double>(std::max(p.mass, 1.0f)) * 1000.0;
    // The braking force of the highest service notch (N), which the air alone
    // gives at MaxBrakeCylinder, and the part of it this notch asks for.
    const double serviceForce = massKg * p.maxServiceDeceleration / 3.6;
    const double brakeShare =
        serviceBrake && s.brakeNotches > 0 ? std::min(1.0, static_cast<double>(command.brake) / s.brakeNotches) : 0.0;

    bool closed = false;  // the motor circuit
    double target = 0.0;  // A, signed: the current of the step the camshaft stands on
    if (command.power > 0 && command.brake == 0 && motors && !c.power.empty()) {
        s.brakeStep = 0;
        s.brakeTimer = 0.0;
        s.stepTimer += dt;
        const bool due = s.powerStep == 0 ? s.stepTimer >= p.lineUpDelay : s.stepTimer >= p.stepInterval;
        const bool nextAllowed = s.powerStep < stepCount(c.power) &&
                                 c.powerNotch[static_cast<size_t>(s.powerStep)] <= command.power;
        const bool builtUp = s.powerStep == 0 || s.flow >= 1.0;
        if (due && nextAllowed && builtUp && (s.powerStep == 0 || s.current < p.notchUpCurrent)) {
            ++s.powerStep;
            s.stepTimer = 0.0;
        }
        if (s.powerStep > 0) {
            closed = true;
            target = std::max(0.0f, c.power[static_cast<size_t>(s.powerStep - 1)].lookup(speed));
        }
    } else if ((serviceBrake || command.power < 0) && motors && absSpeed > p.dynamicBrakeMinSpeed && !c.brake.empty()) {
        s.powerStep = 0;
        // With the brake handle released, camdrive's holding notch keeps the
        // camshaft, and the setting, where they are.
        int32_t limit = 0;
        if (serviceBrake) {
            limit = command.brake;
            s.brakeSetting = std::min<double>(p.maxBrakeCurrent, p.forcePerAmpere > 0.0f
                                                                     ? serviceForce * brakeShare / p.forcePerAmpere
                                                                     : p.maxBrakeCurrent);
        }
        const auto brakeCurrent = [&](int32_t step) {
            return step > 0 ? std::fabs(c.brake[static_cast<size_t>(step - 1)].lookup(speed)) : 0.0f;
        };
        s.brakeTimer += dt;
        if (s.brakeTimer >= std::max<double>(p.dynamicBrakeDelay, c.breakerDelay)) {
            s.stepTimer += dt;
            const bool due = s.brakeStep == 0 || s.stepTimer >= p.stepInterval;
            const bool nextAllowed = s.brakeStep < stepCount(c.brake) &&
                                     c.brakeNotch[static_cast<size_t>(s.brakeStep)] <= limit;
            const bool builtUp = s.brakeStep == 0 || s.flow >= 1.0;
            if (due && nextAllowed && builtUp && brakeCurrent(s.brakeStep) < s.brakeSetting) {
                ++s.brakeStep;
                s.stepTimer = 0.0;
            }
        }
        if (s.brakeStep > 0) {
            closed = true;
            target = -std::min<double>(brakeCurrent(s.brakeStep), s.brakeSetting);
        }
    } else {
        s.powerStep = 0;
        s.brakeStep = 0;
        s.stepTimer = 0.0;
        if (!serviceBrake && command.power >= 0) {
            s.brakeTimer = 0.0;
        }
    }
    // The circuit's current builds up when it closes and dies away when it
    // opens, each over its time, and is then exactly zero.
    if (closed) {
        s.flow = p.currentRiseTime > 0.0f ? std::min(1.0, s.flow + dt / p.currentRiseTime) : 1.0;
        s.current = target * s.flow;
        s.fallFrom = s.current;
    } else {
        s.flow = p.currentFallTime > 0.0f ? std::max(0.0, s.flow - dt / p.currentFallTime) : 0.0;
        s.current = s.fallFrom * s.flow;
        if (s.flow == 0.0) s.fallFrom = 0.0;
    }
    s.current = finiteOr(s.current, 0.0, 1e5);

    // Brake air: the straight air pipe follows the brake notch; the brake
    // cylinder gives what the dynamic brake leaves of the notch's force.
    double demand = 0.0;
    if (emergency) {
        demand = p.emergencyBrakeCylinder;
    } else if (serviceBrake) {
        demand = p.maxBrakeCylinder * brakeShare;
    }
    s.sap = approach(s.sap, demand, p.straightAirRate, dt);
    const double electricForce = s.current < 0.0 ? p.forcePerAmpere * -s.current : 0.0;
    const double electricShare = serviceForce > 0.0 ? electricForce / serviceForce * p.maxBrakeCylinder : 0.0;
    const double bcTarget = emergency ? demand : std::max(0.0, s.sap - electricShare);
    const double bcBefore = s.bc;
    s.bc = approach(s.bc, bcTarget, bcTarget > s.bc ? p.brakeApplyRate : p.brakeReleaseRate, dt);
    s.bp = approach(s.bp, emergency ? 0.0 : p.brakePipe, p.brakePipeRate, dt);
    if (s.bc > bcBefore) {
        s.mr -= (s.bc - bcBefore) * p.airUse;
    }
    if (s.mr < p.mainReservoirLow) s.compressorOn = true;
    if (s.mr >= p.mainReservoirHigh) s.compressorOn = false;
    if (s.compressorOn) s.mr = std::min<double>(p.mainReservoirHigh, s.mr + p.compressorRate * dt);
    s.mr = std::max(0.0, s.mr);

    // Motion along the direction of travel (the reverser's when standing).
    // The running resistance acts only while moving. A falling gradient
    // starts a train its brakes do not hold; a rising one can stop it, but
    // the model never rolls a train backwards.
    const double direction = s.speed != 0.0 ? (s.speed > 0.0 ? 1.0 : -1.0) : (command.reverser < 0 ? -1.0 : 1.0);
    double drive = -massKg * 9.81 * p.gradient / 1000.0;
    double retard = s.bc / std::max(1.0f, p.maxBrakeCylinder) * serviceForce;
    if (s.current > 0.0) {
        const bool forwards = (command.reverser > 0) == (direction > 0.0);
        (forwards ? drive : retard) += p.forcePerAmpere * s.current;
    } else {
        retard += electricForce;
    }
    if (absSpeed > 0.0) {
        retard += massKg / 1000.0 * (p.resistanceA + p.resistanceB * absSpeed + p.resistanceC * absSpeed * absSpeed);
    }
    const double next = absSpeed + (drive - retard) / massKg * dt * 3.6;
    s.speed = finiteOr(direction * std::max(0.0, next), 0.0, 1000.0);
}

void fillVehicleState(const HostModelState& state, VehicleState& vehicle) {
    vehicle.speed = static_cast<float>(state.speed);
    vehicle.current = static_cast<float>(state.current);
    vehicle.brakeCylinderPressure = static_cast<float>(state.bc);
    vehicle.straightAirPipePressure = static_cast<float>(state.sap);
    vehicle.brakePipePressure = static_cast<float>(state.bp);
    vehicle.equalizingReservoirPressure = static_cast<float>(state.bp);
    vehicle.mainReservoirPressure = static_cast<float>(state.mr);
}

void takeVehicleState(HostModelState& state, const VehicleState& vehicle) {
    state.speed = finiteOr(vehicle.speed, 0.0, 1000.0);
    state.current = finiteOr(vehicle.current, 0.0, 1e5);
    // A current set by hand flows in a circuit that is built up; with no step it dies away.
    state.flow = state.current != 0.0 ? 1.0 : 0.0;
    state.fallFrom = state.current;
    state.bc = finiteOr(vehicle.brakeCylinderPressure, 0.0, 1e5);
    state.sap = finiteOr(vehicle.straightAirPipePressure, 0.0, 1e5);
    state.bp = finiteOr(vehicle.brakePipePressure, 0.0, 1e5);
    state.mr = finiteOr(vehicle.mainReservoirPressure, 0.0, 1e5);
}

}  // namespace bench
