// What each host entry point of camdrive does, step by step. The exports
// (exports.cpp) only guard these against exceptions.
#pragma once

#include <cstdint>

#include "host/plugin_api.h"

void loadPlugin();
void disposePlugin();
int32_t pluginVersion();
void setVehicleSpec(const VehicleSpec& spec);
void initializeRun(int32_t brake);
HandleCommand elapseFrame(const VehicleState& state, int32_t* panel, int32_t* sound);
void setPower(int32_t notch);
void setBrake(int32_t notch);
void setReverser(int32_t position);
void keyDown(int32_t key);
void keyUp(int32_t key);
void hornBlow(int32_t horn);
void doorOpen();
void doorClose();
void setSignal(int32_t signal);
void setBeaconData(const BeaconData& beacon);
