// The media decoder on libsndfile: every format it reads (WAV of every sample
// format, Ogg Vorbis, FLAC, MP3, ...) comes out as interleaved 16-bit PCM.
// Samples are read as floats and converted here: libsndfile's own integer
// reads of float files distort the level.
#include "platform/decoder.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>

#include "platform/posix/decoded_sound.h"

struct platform::SourceReader {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    std::vector<float> frames;  // one read's worth, reused
};

namespace {

constexpr int32_t kFileNotFound = static_cast<int32_t>(0x80070002);
constexpr int32_t kPathNotFound = static_cast<int32_t>(0x80070003);
constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005);
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kUnsupportedByteStream = static_cast<int32_t>(0xC00D36C4);

constexpr sf_count_t kFramesPerRead = 4096;

// The reader whose sound the host audio hook may ask about, and that sound.
platform::SourceReader* trackedReader = nullptr;
posix_audio::DecodedSound trackedSound;

// Windows' codes for the same failures.
int32_t openFailure(const std::filesystem::path& file, int savedErrno) {
    if (sf_error(nullptr) != SF_ERR_SYSTEM) {
        return kUnsupportedByteStream;
    }
    std::error_code ignored;
    switch (savedErrno) {
        case ENOENT:
            return std::filesystem::is_directory(file.parent_path(), ignored) ? kFileNotFound : kPathNotFound;
        case ENOTDIR:
            return kPathNotFound;
        case EACCES:
            return kAccessDenied;
        default:
            return kFail;
    }
}

int16_t toPcm16(float sample) {
    if (std::isnan(sample)) {
        return 0;
    }
    const float scaled = std::nearbyint(sample * 32768.0f);
    if (scaled <= -32768.0f) {
        return -32768;
    }
    if (scaled >= 32767.0f) {
        return 32767;
    }
    return static_cast<int16_t>(scaled);
}

}  // namespace

// libsndfile needs no start-up.
int32_t platform::startMediaPlatform() { return 0; }

void platform::shutDownMediaPlatform() {}

int32_t platform::createSourceReader(const std::filesystem::path& file, SourceReader** reader) {
    *reader = nullptr;
    SF_INFO info{};
    errno = 0;
    SNDFILE* opened = sf_open(file.c_str(), SFM_READ, &info);
    if (opened == nullptr) {
        return openFailure(file, errno);
    }
    if (info.channels < 1 || info.channels > 0xFFFF || info.samplerate < 1) {
        sf_close(opened);
        return kUnsupportedByteStream;
    }
    *reader = new SourceReader{opened, info, {}};
    if (posix_audio::hostAudioHook() != nullptr) {
        trackedReader = *reader;
        trackedSound = {file.string(), {}};
    }
    return 0;
}

// The output is always 16-bit PCM at the file's rate and channel count.
int32_t platform::setPcmOutput(SourceReader*) { return 0; }

int32_t platform::pcmWaveFormat(SourceReader* reader, WaveFormat& format, std::vector<uint8_t>& extra) {
    const auto channels = static_cast<uint16_t>(reader->info.channels);
    const auto rate = static_cast<uint32_t>(reader->info.samplerate);
    format = {};
    format.formatTag = kWaveFormatPcm;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.blockAlign = static_cast<uint16_t>(channels * 2u);
    format.avgBytesPerSec = rate * format.blockAlign;
    format.bitsPerSample = 16;
    format.extraSize = 0;
    extra.clear();
    return 0;
}

int32_t platform::readSample(SourceReader* reader, std::vector<uint8_t>& pcm, bool& endOfStream) {
    const auto channels = static_cast<size_t>(reader->info.channels);
    reader->frames.resize(static_cast<size_t>(kFramesPerRead) * channels);
    // MP3 frame counts are estimates: read until nothing comes.
    const sf_count_t got = sf_readf_float(reader->file, reader->frames.data(), kFramesPerRead);
    if (got <= 0) {
        if (sf_error(reader->file) != SF_ERR_NO_ERROR) {
            return kFail;
        }
        endOfStream = true;
        return 0;
    }
    const size_t samples = static_cast<size_t>(got) * channels;
    const size_t start = pcm.size();
    pcm.resize(start + samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        const auto value = static_cast<uint16_t>(toPcm16(reader->frames[i]));
        pcm[start + 2 * i] = static_cast<uint8_t>(value & 0xFF);
        pcm[start + 2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    if (reader == trackedReader) {
        trackedSound.digest.add(pcm.data() + start, samples * 2);
    }
    endOfStream = false;
    return 0;
}

void platform::releaseSourceReader(SourceReader* reader) {
    if (reader != nullptr) {
        if (reader == trackedReader) {
            trackedReader = nullptr;
            trackedSound = {};
        }
        sf_close(reader->file);
        delete reader;
    }
}

void posix_audio::PcmDigest::add(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ull;
    }
    bytes += size;
}

const posix_audio::DecodedSound* posix_audio::soundBeingDecoded() {
    return trackedReader != nullptr ? &trackedSound : nullptr;
}
