#include "camdrive/ground/sound_requests.h"

#include <algorithm>
#include <array>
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

static_assert(sizeof(SoundRequest) == 3 && sizeof(SoundRequestState::requests) == 3 * kSoundSize);

// The owned requests' flag bytes, read as 8-byte words with a mask each:
// together the words cover every owned request, and the masks keep the
// bytes of the requests camdrive does not own (whose stopAtLoad stays set).
constexpr size_t kWordBytes = 8;
constexpr size_t kRequestBytes = sizeof(SoundRequestState::requests);

struct RequestWord {
    size_t offset = 0;
    uint64_t mask = 0;
};

constexpr bool owned(size_t index) {
    return std::find(kOneShotSoundIndices.begin(), kOneShotSoundIndices.end(), static_cast<int>(index)) !=
           kOneShotSoundIndices.end();
}

// The words' offsets in order; count is how many there are.
template <size_t N>
constexpr size_t requestWords(std::array<RequestWord, N>* words) {
    size_t count = 0;
    size_t covered = 0;  // the bytes before this one are covered
    for (int index : kOneShotSoundIndices) {
        const size_t begin = static_cast<size_t>(index) * 3;
        if (count == 0 || begin + 3 > covered) {
            const size_t offset = std::min(begin, kRequestBytes - kWordBytes);
            if (words != nullptr) {
                uint64_t mask = 0;
                for (size_t byte = 0; byte < kWordBytes; ++byte) {
                    if (owned((offset + byte) / 3)) {
                        mask |= uint64_t{0xFF} << (8 * byte);
                    }
                }
                (*words)[count] = {offset, mask};
            }
            ++count;
            covered = offset + kWordBytes;
        }
    }
    return count;
}

constexpr auto kRequestWords = [] {
    std::array<RequestWord, requestWords<0>(nullptr)> words{};
    requestWords(&words);
    return words;
}();

// Whether any owned request has a flag raised, from a few word reads instead
// of three bytes per request.
bool anyRequestRaised() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(soundRequests.requests.data());
    uint64_t flags = 0;
    for (const auto& word : kRequestWords) {
        uint64_t value = 0;
        std::memcpy(&value, bytes + word.offset, kWordBytes);
        flags |= value & word.mask;
    }
    return flags != 0;
}

// One index known when compiled, so that its request and its place in the
// array are fixed addresses.
template <size_t... I>
void writeOneShotCommands(int32_t* sound, std::index_sequence<I...>) {
    auto write = [sound](auto index) { sound[index] = takeCommand(soundRequests.requests[index]); };
    (write(std::integral_constant<size_t, static_cast<size_t>(kOneShotSoundIndices[I])>{}), ...);
}

template <size_t... I>
void writeNoCommands(int32_t* sound, std::index_sequence<I...>) {
    ((sound[kOneShotSoundIndices[I]] = kSoundContinue), ...);
}

}  // namespace

void writeSoundCommands(int32_t* sound) {
    constexpr auto owned = std::make_index_sequence<kOneShotSoundIndices.size()>{};
    // Nearly every frame has no request to carry out.
    if (anyRequestRaised()) {
        writeOneShotCommands(sound, owned);
    } else {
        writeNoCommands(sound, owned);
    }
    if (soundRequests.airLoopStopAtLoad) {
        soundRequests.airLoopStopAtLoad = 0;
        sound[kAirLoopSoundIndex] = kSoundStop;
    } else {
        sound[kAirLoopSoundIndex] = soundRequests.airLoopCommand;
    }
}
