#include "camdrive/frame/sound_requests.h"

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

}  // namespace

void writeSoundCommands(int32_t* sound) {
    for (int index : kOneShotSoundIndices) {
        sound[index] = takeCommand(soundRequests.requests[static_cast<size_t>(index)]);
    }
    if (soundRequests.airLoopStopAtLoad) {
        soundRequests.airLoopStopAtLoad = 0;
        sound[kAirLoopSoundIndex] = kSoundStop;
    } else {
        sound[kAirLoopSoundIndex] = soundRequests.airLoopCommand;
    }
}
