// A digest of decoded PCM (FNV-1a over its bytes, and their count), by which
// the audio backends tell which sound file a source voice's buffer came from
// when they report voices to a hosting program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct PcmDigest {
    uint64_t hash = 14695981039346656037ull;
    uint64_t bytes = 0;
    void add(const uint8_t* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            hash = (hash ^ data[i]) * 1099511628211ull;
        }
        bytes += size;
    }
    bool operator<(const PcmDigest& other) const {
        return hash != other.hash ? hash < other.hash : bytes < other.bytes;
    }
};

}  // namespace platform
