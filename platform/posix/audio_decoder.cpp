// The media decoder on libsndfile: every format it reads (WAV of every sample
// format, Ogg Vorbis, FLAC, MP3, ...) comes out as interleaved 16-bit PCM.
// A plain 16-bit PCM WAV is read straight from the file, with no library in
// between. Other sources of 16 bits or fewer are read as 16-bit samples by
// libsndfile itself; all others are read as floats and rounded here, because
// libsndfile's own integer reads of float files distort the level and those
// of 24- and 32-bit files truncate instead of rounding.
// Only regular files are opened: a FIFO or a device could block the reading
// for ever.
#include "platform/decoder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <memory>

#include "platform/posix/audio_plain_wav.h"
#include "platform/posix/decoded_sound.h"

static_assert(std::endian::native == std::endian::little, "PCM is stored in the machine's byte order");

struct platform::SourceReader {
    int descriptor = -1;
    // A plain WAV's samples: where the next read starts and what is left.
    bool plainWav = false;
    uint64_t plainOffset = 0;
    uint64_t plainBytesLeft = 0;
    SNDFILE* file = nullptr;  // libsndfile's reading of descriptor, for all else
    SF_INFO info{};
    bool readsShorts = false;  // libsndfile gives the 16-bit samples itself
    // One read's worth, reused and never cleared: every read overwrites
    // what the next copy takes. frames only for float reads.
    size_t framesPerRead = 0;
    std::unique_ptr<float[]> frames;
    std::unique_ptr<int16_t[]> pcm16;
};

namespace {

constexpr int32_t kFileNotFound = static_cast<int32_t>(0x80070002);
constexpr int32_t kPathNotFound = static_cast<int32_t>(0x80070003);
constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005);
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kUnsupportedByteStream = static_cast<int32_t>(0xC00D36C4);

// One read's worth: 4096 frames of stereo, fewer frames of more channels,
// so that a file's channel count does not decide the buffers' size.
constexpr size_t kSamplesPerRead = 8192;

// The reader whose sound the host audio hook may ask about, and that sound.
platform::SourceReader* trackedReader = nullptr;
posix_audio::DecodedSound trackedSound;

// Windows' codes for the failures of opening the file.
int32_t openFailure(const std::filesystem::path& file, int savedErrno) {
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

// The bytes of a plain WAV read at a time: its header and first chunks, then
// its samples in pieces of a size that any sound of a train fits in whole.
constexpr size_t kHeadBytes = 4096;
constexpr uint64_t kPlainReadBytes = uint64_t{16} << 20;

// pread until count bytes are in or the file ends; the bytes read, or -1.
int64_t readAt(int descriptor, uint8_t* to, size_t count, uint64_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(descriptor, to + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

// Subtypes whose samples are 16-bit integers or narrower: libsndfile's
// 16-bit read gives exactly what rounding its float read would.
bool hasShortSamples(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
            return true;
        default:
            return false;
    }
}

// Adding and taking away 1.5 * 2^23 rounds a float of magnitude below 2^22
// to the nearest integer, ties to even, as nearbyint does by default.
constexpr float kRoundingBias = 12582912.0f;

// sample * 32768 rounded to the nearest integer and held within int16; NaN
// gives 0. Branch-free, so that a block of it becomes vector code.
int16_t toPcm16(float sample) {
    float scaled = sample * 32768.0f;
    scaled = scaled == scaled ? scaled : 0.0f;
    scaled = scaled < -32768.0f ? -32768.0f : scaled;
    scaled = scaled > 32767.0f ? 32767.0f : scaled;
    return static_cast<int16_t>(static_cast<int32_t>((scaled + kRoundingBias) - kRoundingBias));
}

constexpr size_t kConversionBlock = 16;

void convertToPcm16(const float* in, int16_t* out, size_t count) {
    size_t i = 0;
    // Whole blocks of a fixed length, which the compiler turns into vector code.
    for (; i + kConversionBlock <= count; i += kConversionBlock) {
        for (size_t j = 0; j < kConversionBlock; ++j) {
            out[i + j] = toPcm16(in[i + j]);
        }
    }
    for (; i < count; ++i) {
        out[i] = toPcm16(in[i]);
    }
}

}  // namespace

// libsndfile needs no start-up.
int32_t platform::startMediaPlatform() { return 0; }

void platform::shutDownMediaPlatform() {}

int32_t platform::createSourceReader(const std::filesystem::path& file, SourceReader** reader) {
    *reader = nullptr;
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return openFailure(file, errno);
    }
    auto made = std::make_unique<SourceReader>();
    made->descriptor = descriptor;  // closed with the reader from here on
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        releaseSourceReader(made.release());
        return kUnsupportedByteStream;
    }

    uint8_t head[kHeadBytes];
    const int64_t headBytes = readAt(descriptor, head, sizeof head, 0);
    const auto fileSize = static_cast<uint64_t>(status.st_size);
    const auto plain =
        headBytes > 0 ? posix_audio::readPlainWavHeader(head, static_cast<size_t>(headBytes), fileSize) : std::nullopt;
    SF_INFO info{};
    if (plain) {
        made->plainWav = true;
        made->plainOffset = plain->dataOffset;
        made->plainBytesLeft = plain->dataBytes;
        info.channels = plain->channels;
        info.samplerate = static_cast<int>(std::min<uint32_t>(plain->samplesPerSec, INT32_MAX));
        info.frames = static_cast<sf_count_t>(plain->dataBytes / (plain->channels * 2u));
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    } else {
        made->file = sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE);
        if (made->file == nullptr) {
            releaseSourceReader(made.release());
            return kUnsupportedByteStream;
        }
    }
    if (info.channels < 1 || info.channels > 0xFFFF || info.samplerate < 1) {
        releaseSourceReader(made.release());
        return kUnsupportedByteStream;
    }
    made->info = info;
    if (!made->plainWav) {
        made->readsShorts = hasShortSamples(info.format);
        const auto channels = static_cast<size_t>(info.channels);
        made->framesPerRead = std::max<size_t>(kSamplesPerRead / channels, 1);
        const size_t samples = made->framesPerRead * channels;
        made->pcm16.reset(new int16_t[samples]);
        if (!made->readsShorts) {
            made->frames.reset(new float[samples]);
        }
    }
    *reader = made.release();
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

namespace {

// The next piece of a plain WAV's samples, appended to pcm as they are.
int32_t readPlainSamples(platform::SourceReader* reader, platform::PcmBytes& pcm, bool& endOfStream) {
    const auto wanted = static_cast<size_t>(std::min(reader->plainBytesLeft, kPlainReadBytes));
    if (wanted == 0) {
        endOfStream = true;
        return 0;
    }
    const size_t start = pcm.size();
    pcm.resize(start + wanted);
    const int64_t got = readAt(reader->descriptor, pcm.data() + start, wanted, reader->plainOffset);
    if (got < 0) {
        pcm.resize(start);
        return kFail;
    }
    // A file cut short since it was opened ends at its last whole frame.
    const size_t frameBytes = static_cast<size_t>(reader->info.channels) * 2;
    const size_t kept = static_cast<size_t>(got) / frameBytes * frameBytes;
    pcm.resize(start + kept);
    reader->plainOffset += kept;
    reader->plainBytesLeft = kept == wanted ? reader->plainBytesLeft - kept : 0;
    if (reader == trackedReader) {
        trackedSound.digest.add(pcm.data() + start, kept);
    }
    endOfStream = kept == 0;
    return 0;
}

}  // namespace

int32_t platform::readSample(SourceReader* reader, PcmBytes& pcm, bool& endOfStream) {
    if (reader->plainWav) {
        return readPlainSamples(reader, pcm, endOfStream);
    }
    const auto channels = static_cast<size_t>(reader->info.channels);
    const auto framesPerRead = static_cast<sf_count_t>(reader->framesPerRead);
    // MP3 frame counts are estimates: read until nothing comes.
    sf_count_t got = 0;
    if (reader->readsShorts) {
        got = sf_readf_short(reader->file, reader->pcm16.get(), framesPerRead);
    } else {
        got = sf_readf_float(reader->file, reader->frames.get(), framesPerRead);
    }
    if (got <= 0) {
        if (sf_error(reader->file) != SF_ERR_NO_ERROR) {
            return kFail;
        }
        endOfStream = true;
        return 0;
    }
    const size_t samples = static_cast<size_t>(got) * channels;
    if (!reader->readsShorts) {
        convertToPcm16(reader->frames.get(), reader->pcm16.get(), samples);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(reader->pcm16.get());
    pcm.insert(pcm.end(), bytes, bytes + samples * sizeof(int16_t));
    if (reader == trackedReader) {
        trackedSound.digest.add(bytes, samples * sizeof(int16_t));
    }
    endOfStream = false;
    return 0;
}

// The header's frame count, where it is exact (not for MP3) and of a size
// that could be held.
uint64_t platform::pcmSizeHint(SourceReader* reader) {
    constexpr uint64_t kLargestHint = 256u << 20;
    const auto& info = reader->info;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || info.frames <= 0) {
        return 0;
    }
    const uint64_t frames = static_cast<uint64_t>(info.frames);
    const uint64_t frameBytes = static_cast<uint64_t>(info.channels) * 2;
    return frames <= kLargestHint / frameBytes ? frames * frameBytes : 0;
}

void platform::releaseSourceReader(SourceReader* reader) {
    if (reader != nullptr) {
        if (reader == trackedReader) {
            trackedReader = nullptr;
            trackedSound = {};
        }
        if (reader->file != nullptr) {
            sf_close(reader->file);
        }
        if (reader->descriptor >= 0) {
            close(reader->descriptor);
        }
        delete reader;
    }
}

const posix_audio::DecodedSound* posix_audio::soundBeingDecoded() {
    return trackedReader != nullptr ? &trackedSound : nullptr;
}
