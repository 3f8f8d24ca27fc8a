// The sound file decoding path of the Linux build: the input is a sound
// file, opened, set to PCM output and read to its end as the sound voice
// reads it. The format must describe what is delivered, and the decoded
// size stays within what the input can make. A WAVE that is read straight
// from the file must give what libsndfile gives for it, where libsndfile
// reads it at all (it refuses some for chunks that are passed over here).
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/decoder.h"
#include "platform/posix/audio_plain_wav.h"
#include "platform/posix/decoded_sound.h"

// No hosting program here hooks the audio engine.
const HostAudioHookTable* posix_audio::hostAudioHook() { return nullptr; }

namespace {

const std::filesystem::path& file() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("camdrive-fuzz-sound-" + std::to_string(getpid()) + ".wav");
    return path;
}

// More than any sound of a train; a decoder that delivers more is stopped.
constexpr size_t kMaxPcmBytes = size_t{256} << 20;

// libsndfile's 16-bit reading of the file: its samples, channels and rate.
bool libsndfileReading(std::vector<uint8_t>& pcm, int& channels, int& rate) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file().c_str(), SFM_READ, &info);
    if (sound == nullptr) {
        return false;
    }
    channels = info.channels;
    rate = info.samplerate;
    std::vector<int16_t> frames(static_cast<size_t>(info.channels) * 1024);
    sf_count_t got = 0;
    while ((got = sf_readf_short(sound, frames.data(), 1024)) > 0 && pcm.size() <= kMaxPcmBytes) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(frames.data());
        pcm.insert(pcm.end(), bytes, bytes + got * info.channels * 2);
    }
    sf_close(sound);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(file(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    platform::SourceReader* reader = nullptr;
    int32_t result = platform::createSourceReader(file(), &reader);
    if (result < 0) {
        if (reader != nullptr) std::abort();
        return 0;
    }
    result = platform::setPcmOutput(reader);
    platform::WaveFormat format{};
    std::vector<uint8_t> extra;
    if (result >= 0) {
        result = platform::pcmWaveFormat(reader, format, extra);
    }
    if (result >= 0 && (format.channels == 0 || format.blockAlign == 0 || format.samplesPerSec == 0 ||
                        format.blockAlign != format.channels * (format.bitsPerSample / 8))) {
        std::abort();  // a format the engine cannot play, reported as success
    }
    platform::PcmBytes pcm;
    bool endOfStream = false;
    for (int reads = 0; result >= 0 && !endOfStream; ++reads) {
        result = platform::readSample(reader, pcm, endOfStream);
        if (pcm.size() > kMaxPcmBytes || reads > 1000000) std::abort();
    }
    if (result >= 0 && format.blockAlign != 0 && pcm.size() % format.blockAlign != 0) {
        std::abort();  // half a frame at the end
    }
    platform::releaseSourceReader(reader);
    // The reader looks for the chunks in the first 4096 bytes.
    if (posix_audio::readPlainWavHeader(data, std::min<size_t>(size, 4096), size)) {
        std::vector<uint8_t> expected;
        int channels = 0;
        int rate = 0;
        if (result < 0 || (libsndfileReading(expected, channels, rate) &&
                           (channels != format.channels || static_cast<uint32_t>(rate) != format.samplesPerSec ||
                            !std::equal(expected.begin(), expected.end(), pcm.begin(), pcm.end())))) {
            std::abort();  // read straight from the file, but not as libsndfile reads it
        }
    }
    return 0;
}
