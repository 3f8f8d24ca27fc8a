#include "camdrive/sim/brake_air.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "camdrive/ground/frame_state.h"
#include "camdrive/ground/numeric.h"
#include "camdrive/ground/sim_state.h"
#include "camdrive/ground/sound_requests.h"
#include "camdrive/ground/switch_state.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"

namespace {

// Rates of the gauges in kPa per ms, and how fast the air loop may swell (per ms).
constexpr float kSapSteerRate = 0.4f;
constexpr float kBcSinkRate = 0.1f;
constexpr float kBcRecoverRate = 0.4f;
constexpr float kBcRelaxRate = 0.2f;
constexpr float kBcCreepRate = 0.001f;
constexpr float kDynamicBrakeFloor = 100.0f;  // kPa the cylinder gauge sinks to
constexpr float kSapChargedAbove = 100.0f;
constexpr float kSapSteerTolerance = 10.0f;
constexpr float kAirLoopRiseMs = 240.0f;
constexpr float kAirQuietBelowBc = 6.0f;

// Adds a frame to a timer. A frame of negative length (the host's clock
// went back) counts as no time; the timer stops at the largest int32.
int32_t addFrameTime(int32_t total, int32_t frameMs) {
    if (frameMs <= 0) {
        return total;
    }
    return total > std::numeric_limits<int32_t>::max() - frameMs ? std::numeric_limits<int32_t>::max()
                                                                  : total + frameMs;
}

// Entries strictly between a and b on the straight line through both.
void fillLine(std::vector<BrakeNotchPressure>& table, size_t a, size_t b) {
    const float pa = table[a].pressure;
    const float slope = (table[b].pressure - pa) / static_cast<float>(b - a);
    const float intercept = pa - slope * static_cast<float>(a);
    for (size_t i = a + 1; i < b; ++i) {
        table[i].pressure = slope * static_cast<float>(i) + intercept;
    }
}

void learnNotch(int32_t notch, float sap) {
    auto& table = frame.brakeNotchPressureTable;
    const size_t entries = table.size();
    if (notch < 0 || static_cast<size_t>(notch) >= entries) {
        return;
    }
    const auto n = static_cast<size_t>(notch);
    if (frame.learnedEntryCount >= entries || table[n].learned != 0) {
        return;
    }
    // A pressure the host cannot state is not learned, and a finite one is
    // kept within the bound, so that the lines drawn through it stay finite.
    if (!std::isfinite(sap)) {
        return;
    }
    // No service notch above the first brakes with no air at all.
    if (n > 1 && sap == 0.0f) {
        return;
    }
    table[n] = {1, boundedPressure(sap)};
    ++frame.learnedEntryCount;
    if (frame.learnedEntryCount >= entries) {
        return;
    }

    // Upward to the next learned notch, or to the highest one.
    size_t upper = n + 1;
    while (upper < entries && table[upper].learned == 0) {
        ++upper;
    }
    if (upper == entries) {
        upper = entries - 1;
    }
    if (upper >= n + 2) {
        fillLine(table, n, upper);
    }

    // Downward to the learned notch below the unlearned run; notches 0 and
    // 1 are never redrawn, and notch 1 is the lower end when nothing above
    // it is learned.
    size_t lowest = n;
    while (lowest > 0 && table[lowest - 1].learned == 0) {
        --lowest;
    }
    lowest = std::max<size_t>(lowest, 2);
    if (n >= lowest + 1) {
        fillLine(table, lowest - 1, n);
    }
}

// The gauge's target in the key-9 mode: the table's pressure for the
// driver's notch. With no entry for it (a negative notch, or no table
// before SetVehicleSpec) the target is the host's own pressure, so the
// gauge comes back to what the host reports.
float sapTarget(float sap) {
    const auto& table = frame.brakeNotchPressureTable;
    const int32_t notch = std::min(sim.driverBrake, frame.brakeNotchCount);
    if (notch < 0 || static_cast<size_t>(notch) >= table.size()) {
        return sap;
    }
    return table[static_cast<size_t>(notch)].pressure;
}

void updateShownSap(float sap, float prevSap, float dt) {
    float& offset = sim.sapOffset;
    const float dsap = sap - prevSap;
    if (keySwitches.key9Switch || offset < 0.0f) {
        const float target = sapTarget(sap);
        const float shown = sap + offset;
        if (std::fabs(shown - target) < kSapSteerTolerance) {
            offset -= dsap;
        } else if (shown > target) {
            offset -= dsap + kSapSteerRate * dt;
        } else {
            offset += kSapSteerRate * dt - dsap;
        }
    } else if (offset > 0.0f) {
        offset = 0.0f;
    }
    if (sap + offset < 0.0f) {
        offset = -sap;
    }
    sim.shownSap = sap + offset;
}

// The dynamic brake carries the train: the command carries the holding
// notch (as the holding-notch rule writes it, wrapped to int32) and it is
// not inhibited, and the motors brake beyond their no-load current.
bool dynamicBrakeInForce(const HandleCommand& command, float current) {
    return command.power == wrappingNegate(sim.holdingNotch) && !sim.holdingInhibit && current < -sim.noLoadCurrent;
}

void relaxBcOffset(float dt) {
    float& offset = sim.bcOffset;
    if (offset < 0.0f) {
        offset += kBcRelaxRate * dt;
    } else if (offset > 0.0f) {
        offset = 0.0f;
    }
}

void updateShownBc(const HandleCommand& command, float current, float sap, float bc, float prevBc, float dt) {
    float& offset = sim.bcOffset;
    // The key-9 mode freezes the offset, and the gauge follows the host from there.
    if (!keySwitches.key9Switch) {
        if (sim.driverPower != 0) {
            relaxBcOffset(dt);
        } else if (dynamicBrakeInForce(command, current)) {
            if (sap > kSapChargedAbove) {
                // Sinks towards 100 kPa and ignores the host's own changes.
                if (bc + offset > kDynamicBrakeFloor) {
                    offset -= kBcSinkRate * dt;
                }
                if (bc != prevBc) {
                    offset -= bc - prevBc;
                }
                if (bc + offset < kDynamicBrakeFloor) {
                    offset = kDynamicBrakeFloor - bc;
                }
            } else if (offset < 0.0f) {
                offset += kBcRecoverRate * dt;
            } else if (offset > 0.0f) {
                offset = 0.0f;
            }
            if (bc + offset <= kDynamicBrakeFloor && bc <= kDynamicBrakeFloor) {
                offset = 0.0f;
            }
        } else if (current < -sim.noLoadCurrent) {
            if (offset < 0.0f) {
                if (prevBc > bc && bc + offset > kDynamicBrakeFloor) {
                    offset -= (bc - prevBc) + kBcSinkRate * dt;
                    if (bc + offset < kDynamicBrakeFloor) {
                        offset = kDynamicBrakeFloor - bc;
                    }
                } else if (bc != prevBc) {
                    offset -= bc - prevBc;
                }
                offset += kBcCreepRate * dt;
                if (bc + offset <= kDynamicBrakeFloor && bc <= kDynamicBrakeFloor) {
                    offset = 0.0f;
                } else if (offset > 0.0f) {
                    offset = 0.0f;
                }
            } else if (offset > 0.0f) {
                offset = 0.0f;
            }
        } else {
            relaxBcOffset(dt);
        }
        if (bc + offset < 0.0f) {
            offset = -bc;
        }
    }
    sim.shownBc = std::min(bc + offset, kShownBcMax);
}

void updateAirSounds(const HandleCommand& command, float sap, float prevSap, float bc, float dt) {
    sim.sapHoldMs = sap >= prevSap ? addFrameTime(sim.sapHoldMs, sim.frameMs) : 0;

    auto& sapSound = effectSounds.sapSound;
    const auto& switches = keySwitches;
    const bool emergency = command.brake == frame.emergencyNotch;
    const bool sapNotFalling = sim.shownSap >= sim.prevShownSap;
    const bool quiet = sapNotFalling && bc < kAirQuietBelowBc;
    const float bcFall = sim.prevShownBc - sim.shownBc;

    float volume = 0.0f;
    if (sapSound.sourceVoice != nullptr) {
        // The air loop is "air\bc.wav", smoothed.
        if (!sapNotFalling && !sapSound.pending && !switches.key9Release && !emergency && !sim.brakeIncreased) {
            sapSound.setPlayRegion(0, 0);
            sapSound.play(audio.operationSet);
            sapSound.pending = true;
        }
        if (sapNotFalling && sapSound.pending && sim.sapHoldMs >= kExhaustStopMs) {
            sapSound.stop(audio.operationSet);
            sapSound.pending = false;
        }
        if (quiet) {
            sim.airLoopVolume = 0.0f;
        } else if (dt > 0.0f) {
            const float rate = bcFall * 2.0f / dt;
            sim.airLoopVolume = std::min(std::max(0.0f, sim.airLoopVolume + dt / kAirLoopRiseMs), rate);
        } else {
            // No time passed: the volume cannot have risen; a gauge that did
            // not fall silences the loop, as any rate of 0 or less would.
            sim.airLoopVolume = bcFall > 0.0f ? std::max(0.0f, sim.airLoopVolume) : 0.0f;
        }
        volume = sim.airLoopVolume;
    } else {
        // The air loop is "airloop.wav": loud as the gauge falls in this frame.
        volume = quiet ? 0.0f : bcFall;
    }
    if (switches.key9Release || emergency) {
        volume = 0.0f;
    }
    effectSounds.airLoopSound.setVolume(std::clamp(volume, 0.0f, 1.0f), audio.operationSet);
}

}  // namespace

float boundedPressure(float pressure) {
    if (std::isnan(pressure)) {
        return 0.0f;
    }
    return std::clamp(pressure, -kPressureBound, kPressureBound);
}

void learnBrakePressures(const HandleCommand& command, const VehicleState& state) {
    const float sap = state.straightAirPipePressure;
    sim.sapSteadyMs = sap == sim.prevSap ? addFrameTime(sim.sapSteadyMs, sim.frameMs) : 0;
    if (command.brake != keySwitches.acceptedBrake) {
        sim.sapSteadyMs = 0;
    }
    const auto& switches = keySwitches;
    if (switches.key9Switch || switches.key9Release || switches.key9WaitFall || sim.sapSteadyMs <= kLearnSteadyMs) {
        return;
    }
    learnNotch(command.brake, sap);
}

void setBrakePipeSound(const VehicleState& state) {
    soundRequests.airLoopCommand = state.brakePipePressure > sim.prevBp ? kSoundLoopFull : kSoundStop;
}

void updateBrakeAir(const HandleCommand& command, const VehicleState& state) {
    // Host pressures made finite and bounded before any arithmetic, so the
    // offsets, the shown pressures and the volume stay finite.
    const float sap = boundedPressure(state.straightAirPipePressure);
    const float prevSap = boundedPressure(sim.prevSap);
    const float bc = boundedPressure(state.brakeCylinderPressure);
    const float prevBc = boundedPressure(sim.prevBc);
    // A frame of negative length moves nothing, like one of no length.
    const float dt = static_cast<float>(std::max(sim.frameMs, 0));

    updateShownSap(sap, prevSap, dt);
    updateShownBc(command, state.current, sap, bc, prevBc, dt);
    updateAirSounds(command, sap, prevSap, bc, dt);
}

void keepBrakeAirPrevious(const VehicleState& state) {
    sim.prevBc = state.brakeCylinderPressure;
    sim.prevShownBc = sim.shownBc;
    sim.prevBp = state.brakePipePressure;
    sim.prevSap = state.straightAirPipePressure;
    sim.prevShownSap = sim.shownSap;
}

void resetBrakeAirRun() {
    sim.prevBc = 0.0f;
    sim.prevBp = 0.0f;
    sim.prevSap = 0.0f;
}
