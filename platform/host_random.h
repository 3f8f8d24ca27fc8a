// For a hosting program: the random numbers that the plug-ins it has loaded
// draw through platform/random.h. A host that links this exports
// HostRandomNumber, and the plug-ins take their numbers from it instead of
// the random device, so that a run is the same every time and on every
// platform.
//
// The sequence: the n-th number after a restart (n = 0, 1, 2, ...) is
// (100 + 37 n) mod 200. So the first is 100, then 137, 174, 11, 48, 85, 122,
// 159, 196, 33, ... and the sequence repeats after 200 numbers.
#pragma once

#include <cstdint>

namespace platform {

// Starts the sequence again at n = 0.
void restartHostRandomSequence();

// The next number of the sequence (what HostRandomNumber answers).
uint32_t nextHostRandomNumber();

}  // namespace platform
