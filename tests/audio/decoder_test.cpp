// The Linux decoder's 16-bit output against the plain reference: every
// sample read from libsndfile as a float, times 32768, rounded to nearest
// (ties to even) and held within int16, NaN as 0. Whatever path a format
// takes, its bytes must be exactly these.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/decoder.h"
#include "platform/posix/audio_plain_wav.h"

namespace {

const std::filesystem::path kSounds = TEST_SOUNDS;

// Decodes a whole file through the platform reader and, if asked, fills in its format. A file that
// does not open fails the test and gives no bytes; a read error fails it and gives the bytes read
// so far.
std::vector<uint8_t> decoded(const std::filesystem::path& file, platform::WaveFormat* format = nullptr) {
    platform::PcmBytes pcm;
    platform::SourceReader* reader = nullptr;
    EXPECT_GE(platform::createSourceReader(file, &reader), 0) << file;
    if (reader == nullptr) {
        return {};
    }
    if (format != nullptr) {
        std::vector<uint8_t> extra;
        EXPECT_GE(platform::pcmWaveFormat(reader, *format, extra), 0) << file;
    }
    // readSample gets the same pcm each time, which gathers the whole sound, and sets end at the
    // last read. A failure has to leave the loop itself, since end may then stay false.
    for (bool end = false; !end;) {
        if (platform::readSample(reader, pcm, end) < 0) {
            ADD_FAILURE() << "read failed: " << file;
            break;
        }
    }
    platform::releaseSourceReader(reader);
    return {pcm.begin(), pcm.end()};
}

// Works out one expected sample. nearbyint follows the current rounding mode, by default to
// nearest with ties to even: 0.5 gives 0 and 1.5 gives 2.
int16_t referenceSample(float sample) {
    // Tested first, because comparisons with NaN are false and it would fall through to the cast.
    if (std::isnan(sample)) {
        return 0;
    }
    const float scaled = std::nearbyint(sample * 32768.0f);
    // The limits are applied before the cast, since converting a float outside int16's range is
    // undefined. 32767.5 rounds to 32768 and is held at 32767.
    if (scaled <= -32768.0f) {
        return -32768;
    }
    if (scaled >= 32767.0f) {
        return 32767;
    }
    return static_cast<int16_t>(scaled);
}

// Builds the expected bytes of a whole file, independently of the platform decoder. A file
// libsndfile cannot open fails the test and gives no bytes.
std::vector<uint8_t> reference(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    EXPECT_NE(sound, nullptr) << file;
    std::vector<uint8_t> pcm;
    if (sound == nullptr) {
        return pcm;
    }
    // libsndfile counts in frames here, so a block of 1000 frames needs 2000 floats for stereo,
    // and got must be multiplied by the channels below.
    std::vector<float> frames(static_cast<size_t>(info.channels) * 1000);
    sf_count_t got = 0;
    while ((got = sf_readf_float(sound, frames.data(), 1000)) > 0) {
        for (size_t i = 0; i < static_cast<size_t>(got) * static_cast<size_t>(info.channels); ++i) {
            // Unsigned, so that the shift brings down the plain high byte: -2 is 0xFFFE and is
            // stored as FE FF.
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
        // Two empty results would compare equal, so an unreadable file must not pass as a match.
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
    // In the order of the inputs: 32766.5 is a tie and goes to the even 32766, 32767.4 goes to
    // 32767, and -32768.6 rounds to -32769 and is held at -32768. 0.25 is 8192 steps.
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
    // Closing completes the file, so it comes before the decoding.
    sf_close(out);

    const auto pcm = decoded(file);
    std::filesystem::remove(file);
    // Two bytes per mono sample. A wrong size ends the test here, before the loop could read past
    // the PCM.
    ASSERT_EQ(pcm.size(), all.size() * 2);
    for (size_t i = 0; i < all.size(); ++i) {
        int16_t got = 0;
        std::memcpy(&got, pcm.data() + 2 * i, 2);
        EXPECT_EQ(got, all[i]) << "sample " << i << " = " << samples[i];
    }
}

// ---- WAVE files of 16-bit PCM, which are read without libsndfile ----

void put16(std::string& out, uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, uint32_t value) {
    put16(out, static_cast<uint16_t>(value & 0xFFFF));
    put16(out, static_cast<uint16_t>(value >> 16));
}

// Builds a RIFF chunk whose size field may differ from the real body, for damaged files. An odd
// body gets a zero byte after it that the size does not count: "abc" takes 8 + 3 + 1 = 12 bytes
// with a correct size of 3.
std::string chunk(const char* id, const std::string& body, uint32_t claimedSize) {
    std::string out(id, 4);
    put32(out, claimedSize);
    out += body;
    if (body.size() % 2 != 0) {
        out += '\0';
    }
    return out;
}

std::string chunk(const char* id, const std::string& body) {
    return chunk(id, body, static_cast<uint32_t>(body.size()));
}

// Builds the body of a fmt chunk: 16 bytes, or 40 when extensible. Mono at 22050 Hz and 16 bits
// gives 44100 bytes per second and blocks of 2 bytes.
std::string pcmFormat(uint16_t channels, uint32_t rate, uint16_t bits = 16, bool extensible = false) {
    std::string body;
    put16(body, extensible ? 0xFFFE : 1);
    put16(body, channels);
    put32(body, rate);
    put32(body, rate * channels * (bits / 8u));
    put16(body, static_cast<uint16_t>(channels * (bits / 8u)));
    put16(body, bits);
    if (extensible) {
        // The size of what follows: 2 bytes of valid bits, 4 of channel mask and 16 of subformat
        // make 22.
        put16(body, 22);
        put16(body, bits);
        put32(body, 0);
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end.
        body += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    }
    return body;
}

// count samples of a ramp that crosses zero and both ends of the range.
std::string samples(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        // The cast wraps modulo 65536: sample 0 is 32000, sample 1 is 34731 and so reads as
        // -30805. Samples 12 and 13, -764 and 1967, cross zero.
        put16(out, static_cast<uint16_t>(i * 2731u + 32000u));
    }
    return out;
}

// The RIFF size covers "WAVE" and the chunks, but not the 8 bytes of id and size before them.
std::string wave(const std::string& chunks) { return chunk("RIFF", "WAVE" + chunks); }

// What libsndfile makes of a file (the rounded float samples above, which
// are its own 16-bit samples for a 16-bit file), with its channels and
// rate; nullopt when it does not open the file.
struct Reference {
    std::vector<uint8_t> pcm;
    int channels = 0;
    int rate = 0;
};

// Opens the file once for its channels and rate and lets reference open it again for the samples.
// Refusal is a valid outcome here, so it is tested before reference, which would report a failure.
std::optional<Reference> libsndfileReading(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr) {
        return std::nullopt;
    }
    sf_close(sound);
    return Reference{reference(file), info.channels, info.samplerate};
}

TEST(Decoder, WaveFilesDecodeAsLibsndfileReadsThemWhicheverPathTheyTake) {
    // 2400 bytes: 1200 mono frames, 600 stereo, 150 with 8 channels, or 800 mono frames when
    // labelled as 24-bit.
    const std::string body = samples(1200);
    // plain: read straight from the file, without libsndfile.
    struct Case {
        const char* name;
        std::string file;
        bool plain;
    };
    // The false cases are those the plain reader must decline, whether or not libsndfile can read
    // them. In the case with half a frame, "x" and its padding byte leave 2 bytes after 600 stereo
    // frames of 4 bytes; the claimed size of 1 << 30 must not lead the reader past the file's end.
    const Case cases[] = {
        {"mono", wave(chunk("fmt ", pcmFormat(1, 22050)) + chunk("data", body)), true},
        {"stereo after an odd-sized chunk",
         wave(chunk("fmt ", pcmFormat(2, 44100)) + chunk("JUNK", "abc") + chunk("data", body)), true},
        {"8 channels, extensible", wave(chunk("fmt ", pcmFormat(8, 48000, 16, true)) + chunk("data", body)), true},
        {"192 kHz with a fact chunk",
         wave(chunk("fmt ", pcmFormat(2, 192000)) + chunk("fact", std::string(4, '\0')) + chunk("data", body)), true},
        {"data claiming more than the file holds, half a frame at the end",
         wave(chunk("fmt ", pcmFormat(2, 22050)) + chunk("data", body + "x", 1u << 30)), true},
        {"no samples", wave(chunk("fmt ", pcmFormat(1, 22050)) + chunk("data", "")), true},
        {"a fmt chunk longer than the basic record",
         wave(chunk("fmt ", pcmFormat(1, 11025) + std::string("\0\0", 2)) + chunk("data", body)), true},
        {"data before fmt", wave(chunk("data", body) + chunk("fmt ", pcmFormat(1, 22050))), false},
        {"24-bit", wave(chunk("fmt ", pcmFormat(1, 22050, 24)) + chunk("data", body)), false},
        {"no data chunk", wave(chunk("fmt ", pcmFormat(1, 22050))), false},
        {"not RIFF", "RIFX" + wave(chunk("fmt ", pcmFormat(1, 22050)) + chunk("data", body)).substr(4), false},
    };
    const auto file =
        std::filesystem::temp_directory_path() / ("camdrive-decoder-wave-" + std::to_string(getpid()) + ".wav");
    for (const auto& c : cases) {
        // The temporary stream closes the file at the end of this statement, before it is opened
        // for reading.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.file;
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.file.data());
        // Asks the header reader directly which path the file takes; the PCM comparison below
        // could not tell, as both paths must give the same bytes.
        EXPECT_EQ(posix_audio::readPlainWavHeader(bytes, c.file.size(), c.file.size()).has_value(), c.plain) << c.name;
        const auto expected = libsndfileReading(file);
        platform::SourceReader* reader = nullptr;
        const int32_t opened = platform::createSourceReader(file, &reader);
        // Opened just for the result code; decoded opens its own reader. After a refusal the
        // pointer released here is still null.
        platform::releaseSourceReader(reader);
        // The decoder must accept and refuse the same files as libsndfile. Where both refuse,
        // there is nothing more to compare.
        ASSERT_EQ(opened >= 0, expected.has_value()) << c.name;
        if (!expected) {
            continue;
        }
        platform::WaveFormat format{};
        EXPECT_TRUE(decoded(file, &format) == expected->pcm) << c.name;
        EXPECT_EQ(format.channels, expected->channels) << c.name;
        EXPECT_EQ(format.samplesPerSec, static_cast<uint32_t>(expected->rate)) << c.name;
    }
    std::filesystem::remove(file);
}

// A FIFO or a device named as a sound would block the reading or never end.
TEST(Decoder, OnlyRegularFilesAreOpened) {
    const auto fifo =
        std::filesystem::temp_directory_path() / ("camdrive-decoder-fifo-" + std::to_string(getpid()) + ".wav");
    // mkfifo fails if the name exists, for instance from a run that was cut short.
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO, an endless device and a directory: each must be refused with the "unsupported byte
    // stream type" code and leave the reader null.
    for (const std::filesystem::path& file : {fifo, std::filesystem::path("/dev/zero"),
                                              std::filesystem::temp_directory_path()}) {
        platform::SourceReader* reader = nullptr;
        EXPECT_EQ(platform::createSourceReader(file, &reader), static_cast<int32_t>(0xC00D36C4)) << file;
        EXPECT_EQ(reader, nullptr);
    }
    std::filesystem::remove(fifo);
}

}  // namespace
