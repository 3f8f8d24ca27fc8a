#include "camdrive/frame/sound_requests.h"

#include <cstring>
#include <type_traits>
#include <utility>

SoundRequestState soundRequests;

void requestSoundStart(int index) {
    auto& request = soundRequests.requests[static_cast<size_t>(index)];
    request.start = 1;
    request.stop = 0;
}

void requestSoundStop(int index) {
    auto& request = soundRequests.requests[static_cast<size_t>(index)];
    request.start = 0;
    request.stop = 1;
}

namespace {

int32_t takeCommand(SoundRequest& request) {
    if (request.stopAtLoad) {
        request.stopAtLoad = 0;
        return kSoundStop;
    }
    if (request.start) {
        request.start = 0;
        return kSoundPlayOnce;
    }
    if (request.stop) {
        request.stop = 0;
        return kSoundStop;
    }
    return kSoundContinue;
}

// One index known when compiled, so that its request and its place in the
// array are fixed addresses. Nearly every request in nearly every frame has
// no flag raised.
template <size_t... I>
void writeOneShotCommands(int32_t* sound, std::index_sequence<I...>) {
    auto write = [sound](auto index) {
        auto& request = soundRequests.requests[index];
        // The three flags read at once.
        uint32_t flags = 0;
        std::memcpy(&flags, &request, sizeof request);
        sound[index] = flags != 0 ? takeCommand(request) : kSoundContinue;
    };
    (write(std::integral_constant<size_t, static_cast<size_t>(kOneShotSoundIndices[I])>{}), ...);
}

}  // namespace

void writeSoundCommands(int32_t* sound) {
    writeOneShotCommands(sound, std::make_index_sequence<kOneShotSoundIndices.size()>{});
    if (soundRequests.airLoopStopAtLoad) {
        soundRequests.airLoopStopAtLoad = 0;
        sound[kAirLoopSoundIndex] = kSoundStop;
    } else {
        sound[kAirLoopSoundIndex] = soundRequests.airLoopCommand;
    }
}
