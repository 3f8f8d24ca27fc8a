// The sound file decoding path of the Linux build: the input is a sound
// file, opened, set to PCM output and read to its end as the sound voice
// reads it. The format must describe what is delivered, and the decoded
// size stays within what the input can make.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/decoder.h"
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
    std::vector<uint8_t> pcm;
    bool endOfStream = false;
    for (int reads = 0; result >= 0 && !endOfStream; ++reads) {
        result = platform::readSample(reader, pcm, endOfStream);
        if (pcm.size() > kMaxPcmBytes || reads > 1000000) std::abort();
    }
    if (result >= 0 && format.blockAlign != 0 && pcm.size() % format.blockAlign != 0) {
        std::abort();  // half a frame at the end
    }
    platform::releaseSourceReader(reader);
    return 0;
}
