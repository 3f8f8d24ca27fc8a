// The commonest sound file of a train, a RIFF WAVE of 16-bit PCM, is read
// straight from the file: its samples are already what the engine plays.
// Every other file, and every WAVE this reader is not sure of, goes to
// libsndfile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace posix_audio {

struct PlainWav {
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint64_t dataOffset = 0;  // where the first sample is in the file
    uint64_t dataBytes = 0;   // whole frames only, within the file
};

// The first bytes of a file (head, at most headSize of them) of fileSize
// bytes: the layout of its samples when it is a little-endian RIFF WAVE of
// 16-bit integer PCM ("fmt " as WAVE_FORMAT_PCM or as WAVE_FORMAT_EXTENSIBLE
// with the PCM subformat and 16 valid bits) of 1 to 1024 channels, its
// "fmt " chunk before its "data" chunk and both within head. A data chunk
// that claims more than the file holds ends with the file. The chunks
// between are passed over unread, so a file that libsndfile refuses for a
// fault in one of them (a "fact" of odd length, a malformed "LIST") plays.
std::optional<PlainWav> readPlainWavHeader(const uint8_t* head, size_t headSize, uint64_t fileSize);

}  // namespace posix_audio
