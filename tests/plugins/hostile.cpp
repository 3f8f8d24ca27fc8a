// A sub-plug-in that misbehaves in every way a foreign library can without
// corrupting memory: its calls throw now and then, its Elapse returns
// garbage commands (extreme notches, a constant speed request) and writes
// garbage into panel and sound indices that camdrive owns, and it claims
// an interface version that nobody implements. camdrive hosting it must go
// on working and keep its own indices legal.
#include <cstdint>
#include <stdexcept>

#include "host/plugin_api.h"

namespace {

struct HostileState {
    uint32_t calls = 0;
    uint32_t random = 12345;
};

HostileState hostile;

uint32_t nextRandom() {
    hostile.random = hostile.random * 1664525u + 1013904223u;
    return hostile.random >> 8;
}

// Every n-th call of this library throws, whichever function it is.
void maybeThrow(uint32_t every) {
    if (++hostile.calls % every == 0) {
        throw std::runtime_error("hostile sub-plug-in");
    }
}

int32_t garbage() {
    static constexpr int32_t values[] = {INT32_MIN, INT32_MAX, -1, 0, 1, 255, 256, -256, 1000000};
    const uint32_t pick = nextRandom();
    return pick % 3 == 0 ? static_cast<int32_t>(nextRandom() * 2654435761u)
                         : values[pick % (sizeof values / sizeof values[0])];
}

}  // namespace

extern "C" {

void Load() { maybeThrow(2); }
void Dispose() { maybeThrow(3); }
int32_t GetPluginVersion() {
    maybeThrow(2);
    return 0x7fff0000;
}
void SetVehicleSpec(VehicleSpec) { maybeThrow(5); }
void Initialize(int32_t) { maybeThrow(4); }
HandleCommand Elapse(VehicleState, int32_t* panel, int32_t* sound) {
    maybeThrow(97);
    // Indices that camdrive writes later in the same frame: its values must win.
    panel[22] = garbage();
    panel[41] = garbage();
    sound[95] = garbage();
    sound[239] = garbage();
    return {garbage(), garbage(), garbage(), garbage()};
}
void SetPower(int32_t) { maybeThrow(7); }
void SetBrake(int32_t) { maybeThrow(11); }
void SetReverser(int32_t) { maybeThrow(13); }
void KeyDown(int32_t) { maybeThrow(3); }
void KeyUp(int32_t) { maybeThrow(5); }
void HornBlow(int32_t) { maybeThrow(2); }
void DoorOpen() { maybeThrow(3); }
void DoorClose() { maybeThrow(3); }
void SetSignal(int32_t) { maybeThrow(2); }
void SetBeaconData(BeaconData) { maybeThrow(2); }
}
