// The Linux decoder's 16-bit output against the plain reference: every
// sample read from libsndfile as a float, times 32768, rounded to nearest
// (ties to even) and held within int16, NaN as 0. Whatever path a format
// takes, its bytes must be exactly these.
#include <sndfile.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/decoder.h"

namespace {

const std::filesystem::path kSounds = TEST_SOUNDS;

std::vector<uint8_t> decoded(const std::filesystem::path& file) {
    std::vector<uint8_t> pcm;
    platform::SourceReader* reader = nullptr;
    EXPECT_GE(platform::createSourceReader(file, &reader), 0) << file;
    if (reader == nullptr) {
        return pcm;
    }
    for (bool end = false; !end;) {
        if (platform::readSample(reader, pcm, end) < 0) {
            ADD_FAILURE() << "read failed: " << file;
            break;
        }
    }
    platform::releaseSourceReader(reader);
    return pcm;
}

int16_t referenceSample(float sample) {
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

std::vector<uint8_t> reference(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    EXPECT_NE(sound, nullptr) << file;
    std::vector<uint8_t> pcm;
    if (sound == nullptr) {
        return pcm;
    }
    std::vector<float> frames(static_cast<size_t>(info.channels) * 1000);
    sf_count_t got = 0;
    while ((got = sf_readf_float(sound, frames.data(), 1000)) > 0) {
        for (size_t i = 0; i < static_cast<size_t>(got) * static_cast<size_t>(info.channels); ++i) {
            const auto value = static_cast<uint16_t>(referenceSample(frames[i]));
            pcm.push_back(static_cast<uint8_t>(value & 0xFF));
            pcm.push_back(static_cast<uint8_t>(value >> 8));
        }
    }
    sf_close(sound);
    return pcm;
}

TEST(Decoder, EveryFormatGivesExactlyTheRoundedFloatSamples) {
    for (const char* name : {"u8.wav", "s8.aiff", "s16.wav", "s24.wav", "s32.wav", "float.wav", "tone.flac",
                             "s24.flac", "ulaw.wav", "alaw.wav", "ima.wav", "ms.wav", "tone.ogg", "tone.mp3"}) {
        const auto file = kSounds / "formats" / name;
        const auto expected = reference(file);
        EXPECT_FALSE(expected.empty()) << name;
        EXPECT_TRUE(decoded(file) == expected) << name;
    }
}

// Float samples at the rounding ties, beyond full scale, infinite and NaN,
// more of them than one conversion block holds and not a whole number of blocks.
TEST(Decoder, FloatSamplesAreRoundedToEvenHeldWithinInt16AndNaNIsSilence) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float step = 1.0f / 32768.0f;
    std::vector<float> samples = {0.5f * step,   1.5f * step,      2.5f * step,   -0.5f * step, -1.5f * step,
                                  -2.5f * step,  32766.5f * step,  32767.4f * step, 32767.5f * step, 1.0f,
                                  1.5f,          -32768.4f * step, -32768.6f * step, -1.0f,        -3.0f,
                                  kInf,          -kInf,            std::nanf(""),  0.25f,        -0.75f};
    const std::vector<int16_t> expected = {0,     2,     2,      0,      -2,     -2,    32766, 32767, 32767, 32767,
                                           32767, -32768, -32768, -32768, -32768, 32767, -32768, 0, 8192, -24576};
    samples.insert(samples.end(), samples.begin(), samples.begin() + 7);
    auto all = expected;
    all.insert(all.end(), expected.begin(), expected.begin() + 7);

    const auto file =
        std::filesystem::temp_directory_path() / ("camdrive-decoder-" + std::to_string(getpid()) + ".wav");
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    // Written as they are, not clipped or normalised on the way.
    sf_command(out, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    ASSERT_EQ(sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(out);

    const auto pcm = decoded(file);
    std::filesystem::remove(file);
    ASSERT_EQ(pcm.size(), all.size() * 2);
    for (size_t i = 0; i < all.size(); ++i) {
        int16_t got = 0;
        std::memcpy(&got, pcm.data() + 2 * i, 2);
        EXPECT_EQ(got, all[i]) << "sample " << i << " = " << samples[i];
    }
}

}  // namespace
