/*
 * Finds the samples of a plain 16-bit PCM WAVE from the first bytes of the file, without touching
 * the samples themselves. readPlainWavHeader checks the RIFF and WAVE marks, then steps from chunk
 * to chunk, has readFormat judge the format and stops at the data chunk. Whatever it cannot settle
 * within those bytes gives an empty result.
 */
#include "platform/posix/audio_plain_wav.h"

#include <algorithm>
#include <cstring>

namespace posix_audio {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// libsndfile's own bound; a file with more channels is its to refuse.
constexpr uint16_t kMostChannels = 1024;
// KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00aa00389b71.
constexpr uint8_t kPcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Built byte by byte, so neither the alignment of p nor the machine's byte order matters.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool isId(const uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

struct Format {
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
};

// A "fmt " chunk's body of size bytes, when it is 16-bit integer PCM.
std::optional<Format> readFormat(const uint8_t* body, uint32_t size) {
    if (size < 16) {
        return std::nullopt;
    }
    const uint16_t tag = u16(body);
    const uint16_t channels = u16(body + 2);
    const uint32_t rate = u32(body + 4);
    const uint16_t blockAlign = u16(body + 12);
    const uint16_t bits = u16(body + 14);
    // The block size must be exactly 2 bytes per channel, 4 for stereo, because the frame
    // arithmetic in readPlainWavHeader counts on it.
    if (channels == 0 || channels > kMostChannels || rate == 0 || bits != 16 || blockAlign != channels * 2u) {
        return std::nullopt;
    }
    if (tag == kFormatExtensible) {
        // cbSize, valid bits, channel mask, subformat.
        if (size < 40 || u16(body + 16) < 22 || u16(body + 18) != 16 ||
            std::memcmp(body + 24, kPcmSubformat, sizeof kPcmSubformat) != 0) {
            return std::nullopt;
        }
    } else if (tag != kFormatPcm) {
        return std::nullopt;
    }
    return Format{channels, rate};
}

}  // namespace

std::optional<PlainWav> readPlainWavHeader(const uint8_t* head, size_t headSize, uint64_t fileSize) {
    // With the head no longer than the file, the subtraction of dataOffset from fileSize below
    // cannot wrap.
    headSize = static_cast<size_t>(std::min<uint64_t>(headSize, fileSize));
    if (headSize < 12 || !isId(head, "RIFF") || !isId(head + 8, "WAVE")) {
        return std::nullopt;
    }
    std::optional<Format> format;
    size_t at = 12;
    while (at + 8 <= headSize) {
        const uint8_t* chunk = head + at;
        const uint32_t size = u32(chunk + 4);
        if (isId(chunk, "fmt ")) {
            // The loop condition ensures at + 8 <= headSize, so this subtraction cannot wrap,
            // whereas adding size to at could on a 32-bit size_t.
            if (format || size > headSize - at - 8) {
                return std::nullopt;  // a second format, or one beyond the head
            }
            format = readFormat(chunk + 8, size);
            if (!format) {
                return std::nullopt;
            }
        } else if (isId(chunk, "data")) {
            if (!format) {
                return std::nullopt;
            }
            PlainWav wav;
            wav.channels = format->channels;
            wav.samplesPerSec = format->samplesPerSec;
            wav.dataOffset = at + 8;
            const uint64_t held = std::min<uint64_t>(size, fileSize - wav.dataOffset);
            const uint64_t frameBytes = wav.channels * 2u;
            // Drops a partial last frame: 1003 stereo bytes give 1003 / 4 * 4 = 1000.
            wav.dataBytes = held / frameBytes * frameBytes;
            return wav;
        }
        // Chunks are padded to an even length.
        const uint64_t next = at + 8 + static_cast<uint64_t>(size) + (size & 1u);
        // A chunk that ends beyond the head hides where the next one starts, so the search gives
        // up.
        if (next > headSize) {
            return std::nullopt;
        }
        at = static_cast<size_t>(next);
    }
    return std::nullopt;
}

}  // namespace posix_audio
