// Requests for camdrive's one-shot sounds in the host's sound array, turned
// into one sound command per index and frame.
#pragma once

#include <array>
#include <cstdint>

#include "host/plugin_api.h"

struct SoundRequest {
    uint8_t start = 0;
    uint8_t stop = 0;
    uint8_t stopAtLoad = 1;
};

// The one-shot sound indices camdrive owns (the looping index 239 is apart).
inline constexpr std::array<int, 17> kOneShotSoundIndices = {95,  96,  97,  98,  107, 108, 109, 110, 111,
                                                             220, 223, 224, 227, 228, 229, 243, 244};
inline constexpr int kAirLoopSoundIndex = 239;

struct SoundRequestState {
    std::array<SoundRequest, kSoundSize> requests{};
    uint8_t airLoopStopAtLoad = 1;
    // Command for index 239 from the second frame on (0 sounding, -10000 silent).
    int32_t airLoopCommand = kSoundStop;
};

extern SoundRequestState soundRequests;

// Raising one request clears the other, so the later of two requests wins.
void requestSoundStart(int index);
void requestSoundStop(int index);

// Writes this frame's command for every owned index and consumes the requests.
void writeSoundCommands(int32_t* sound);
