/*
 * Records each voice's share of the mix into its own 16-bit WAV file. beginStems sets up the
 * shared `state`; attachStem then opens a file and routes the voice through a submix whose effect,
 * tapProcess, copies the samples into the stem's `pending` buffer. After each quantum
 * writeStemQuantum moves that buffer to disk, or writes silence in its place, so the files keep
 * step with the mix. Submixes must be gone (detachStem, detachAllStems) before beginStems is
 * called again, because it drops the buffers their effects write to. Failures after beginStems are
 * collected as text and handed over by endStems.
 */
#include "tools/bench/stems.h"

#include <FAPO.h>
#include <FAPOBase.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include "tools/bench/run_folder.h"

namespace bench {

std::string utf8Of(const std::filesystem::path& path);

namespace {

// The effect on a stem's submix voice: passes the samples through in place
// and keeps a copy of them. It runs on the mixer thread, inside a quantum
// the bench waits for.
struct StemTap {
    FAPOBase base;  // first: FAudio calls it through a pointer to this
    // Points at the `pending` of a Stem inside `state.stems`; the tap does not own it.
    std::vector<float>* pending = nullptr;
    uint32_t channels = 1;
};

// Has no destructor: closeStem must close `file` and unhook must destroy `submix`. Copying a Stem
// copies the bare pointers.
struct Stem {
    // May outlive the voice it names; unhook does not touch it once `submix` is null.
    FAudioSourceVoice* source = nullptr;
    FAudioSubmixVoice* submix = nullptr;
    StemInfo info;
    SNDFILE* file = nullptr;
    std::vector<float> pending;  // of the current quantum
    // Set at the first failed write, so that a stem's write failure is reported once, and endStems
    // leaves the stem out of its result.
    bool failed = false;
};

struct StemsState {
    bool wanted = false;
    std::filesystem::path folder;
    std::vector<Stem> stems;  // reserved to kMaxStems: the taps point into it
    // Names already given out, without ".wav".
    std::set<std::string> fileNames;
    std::map<std::string, int> voicesOnFile;
    size_t leftOut = 0;
    std::vector<std::string> problems;
};

StemsState state;

const FAPORegistrationProperties kTapProperties = [] {
    FAPORegistrationProperties properties{};
    properties.clsid = {0x6e0c1f5a, 0x3b1d, 0x4c55, {0x9a, 0x1e, 0x62, 0x73, 0x74, 0x65, 0x6d, 0x73}};
    properties.MajorVersion = 1;
    // In-place processing is required, so the output buffer is the input buffer and tapProcess
    // need not copy samples on to it.
    properties.Flags = FAPO_FLAG_CHANNELS_MUST_MATCH | FAPO_FLAG_FRAMERATE_MUST_MATCH |
                       FAPO_FLAG_BITSPERSAMPLE_MUST_MATCH | FAPO_FLAG_BUFFERCOUNT_MUST_MATCH |
                       FAPO_FLAG_INPLACE_SUPPORTED | FAPO_FLAG_INPLACE_REQUIRED;
    properties.MinInputBufferCount = properties.MaxInputBufferCount = 1;
    properties.MinOutputBufferCount = properties.MaxOutputBufferCount = 1;
    return properties;
}();

void FAPOCALL tapProcess(void* fapo, uint32_t inputCount, const FAPOProcessBufferParameters* input, uint32_t outputCount,
                         FAPOProcessBufferParameters* output, int32_t) {
    auto* tap = static_cast<StemTap*>(fapo);
    if (inputCount < 1 || outputCount < 1) return;
    const size_t samples = size_t{input[0].ValidFrameCount} * tap->channels;
    // A buffer not flagged valid holds no samples to read, so the tap records zeros of the same
    // length: 480 frames of 2 channels give 960.
    if (input[0].BufferFlags == FAPO_BUFFER_VALID && input[0].pBuffer != nullptr) {
        const auto* from = static_cast<const float*>(input[0].pBuffer);
        tap->pending->assign(from, from + samples);
    } else {
        tap->pending->assign(samples, 0.0f);
    }
    output[0].BufferFlags = input[0].BufferFlags;
    output[0].ValidFrameCount = input[0].ValidFrameCount;
}

// The cast back to StemTap holds because `base` is its first member.
void FAPOCALL tapDestroy(void* fapo) { delete static_cast<StemTap*>(fapo); }

// A file name of letters, digits, '.', '-' and '_' only: safe on every
// system and in the page's links. Voices whose names come out the same get
// -2, -3, ...
std::string stemFileName(std::string voice, int count) {
    // The ending goes first, so that the number lands before it: "horn.wav" as second voice
    // becomes "horn-2", then "horn-2.wav".
    if (voice.size() > 4 && voice.compare(voice.size() - 4, 4, ".wav") == 0) voice.resize(voice.size() - 4);
    if (count > 1) voice += "-" + std::to_string(count);
    std::string name;
    for (char c : voice) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        name += plain ? c : '_';
    }
    // The cut can take off the number added above; the loop on `fileNames` below still makes the
    // name unique. Only a dot in first place is replaced: "..\common\motor.wav" ends as
    // "_._common_motor.wav".
    if (name.size() > 80) name.resize(80);
    while (!name.empty() && name.front() == '.') name.front() = '_';
    if (name.empty()) name = "voice";
    std::string unique = name;
    for (int n = 2; state.fileNames.count(unique) != 0; ++n) unique = name + "-" + std::to_string(n);
    state.fileNames.insert(unique);
    return unique + ".wav";
}

void closeStem(Stem& stem) {
    // sf_close stands before the test of `failed`, so a failed stem's file is closed too, just
    // without a second report.
    if (stem.file != nullptr && sf_close(stem.file) != 0 && !stem.failed) {
        state.problems.push_back("cannot write " + utf8Of(stem.info.file) +
                                 ": check the disk's free space and that the folder can be written");
    }
    stem.file = nullptr;
}

void unhook(Stem& stem, const FAudioVoiceSends* sends) {
    if (stem.submix == nullptr) return;
    // The source must stop sending to the submix first: a voice that others still send to cannot
    // be destroyed. Null `sends` means the mastering voice, an empty list means no output at all.
    FAudioVoice_SetOutputVoices(stem.source, sends);
    FAudioVoice_DestroyVoice(stem.submix);
    stem.submix = nullptr;
}

}  // namespace

void beginStems(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    state = StemsState{};
    // attachStem stops at kMaxStems, so the vector never grows past this and the taps' pointers
    // stay good.
    state.stems.reserve(kMaxStems);
    checkOutputPlace(folder);
    std::error_code error;
    // symlink_status does not follow links, so a link to a folder counts as no folder and is
    // refused.
    const auto status = fs::symlink_status(folder, error);
    if (fs::exists(status) && !fs::is_directory(status)) {
        throw std::runtime_error(utf8Of(folder) + " is in the way of the stems' folder: move it away, or give another OUT_FOLDER");
    }
    fs::create_directories(folder, error);
    if (error) throw std::runtime_error("cannot make " + utf8Of(folder) + ": " + error.message());
    state.folder = folder;
    // Set last: when anything above throws, attachStem stays without effect.
    state.wanted = true;
}

bool stemsWanted() { return state.wanted; }

void attachStem(FAudio* engine, FAudioSourceVoice* voice, const std::string& name, uint32_t channels,
                uint32_t sampleRate, uint64_t framesBefore) {
    if (!state.wanted || engine == nullptr) return;
    if (state.stems.size() >= kMaxStems) {
        ++state.leftOut;
        return;
    }
    const int count = ++state.voicesOnFile[name];
    Stem stem;
    stem.source = voice;
    stem.info.voice = count == 1 ? name : name + " (" + std::to_string(count) + ")";
    const auto fileName = stemFileName(name, count);
    stem.info.file = state.folder / fileName;
    stem.info.relative = "stems/" + fileName;
    try {
        prepareOutputFile(stem.info.file);
    } catch (const std::exception& problem) {
        state.problems.push_back(problem.what());
        return;
    }
    SF_INFO format{};
    format.samplerate = static_cast<int>(sampleRate);
    format.channels = static_cast<int>(channels);
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    stem.file = sf_open(stem.info.file.c_str(), SFM_WRITE, &format);
    if (stem.file == nullptr) {
        state.problems.push_back("cannot write " + utf8Of(stem.info.file) + ": check that OUT_FOLDER can be written");
        return;
    }
    // Without clipping, samples beyond full scale would wrap round when converted to 16 bits.
    sf_command(stem.file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // A voice made during the run is silent in its stem until then.
    const std::vector<float> silence(size_t{4096} * channels, 0.0f);
    // Written in blocks of at most 4096 frames: 10000 frames go out as 4096, 4096 and 1808.
    for (uint64_t left = framesBefore; left > 0 && !stem.failed;) {
        const auto frames = static_cast<sf_count_t>(std::min<uint64_t>(left, 4096));
        if (sf_writef_float(stem.file, silence.data(), frames) != frames) stem.failed = true;
        left -= static_cast<uint64_t>(frames);
    }
    if (stem.failed) {
        state.problems.push_back("cannot write " + utf8Of(stem.info.file) +
                                 ": check the disk's free space and that the folder can be written");
    }
    auto& kept = state.stems.emplace_back(std::move(stem));
    // Room for 10 ms, 960 floats at 48000 Hz with 2 channels, so that a quantum of that size needs
    // no allocation on the mixer thread.
    kept.pending.reserve(size_t{std::max<uint32_t>(1, sampleRate / 100)} * channels);

    // The tap starts with one reference, ours, given up by Release below. Process and Destructor
    // must be set before the submix is made, since the engine may call them from then on.
    auto* tap = new StemTap{};
    CreateFAPOBase(&tap->base, &kTapProperties, nullptr, 0, 0);
    tap->base.base.Process = tapProcess;
    tap->base.Destructor = tapDestroy;
    tap->pending = &kept.pending;
    tap->channels = channels;
    FAudioEffectDescriptor effect{&tap->base.base, 1, channels};
    FAudioEffectChain chain{1, &effect};
    const uint32_t made = FAudio_CreateSubmixVoice(engine, &kept.submix, channels, sampleRate, 0, 0, nullptr, &chain);
    // The voice holds its own reference to the effect now.
    tap->base.base.Release(tap);
    if (made != 0) {
        // The stem stays in the list without a submix, and writeStemQuantum gives it silence.
        kept.submix = nullptr;
        state.problems.push_back("the stem of " + kept.info.voice + " could not be made (FAudio error " +
                                 std::to_string(made) + ")");
        return;
    }
    FAudioSendDescriptor send{0, kept.submix};
    const FAudioVoiceSends sends{1, &send};
    if (FAudioVoice_SetOutputVoices(voice, &sends) != 0) {
        FAudioVoice_DestroyVoice(kept.submix);
        kept.submix = nullptr;
        state.problems.push_back("the stem of " + kept.info.voice + " could not be made");
    }
}

void detachStem(FAudioSourceVoice* voice) {
    for (auto& stem : state.stems) {
        // Back to the mastering voice, so that the submix can go.
        if (stem.source == voice) unhook(stem, nullptr);
    }
}

void detachAllStems() {
    // An empty list rather than null: the voices fall silent instead of going back to the
    // mastering voice.
    const FAudioVoiceSends none{0, nullptr};
    for (auto& stem : state.stems) unhook(stem, &none);
}

void writeStemQuantum(uint32_t frames, uint32_t channels, bool mixed) {
    const size_t samples = size_t{frames} * channels;
    for (auto& stem : state.stems) {
        if (stem.file == nullptr) continue;
        // `channels` must match what attachStem was given, as the file takes `frames` times its
        // own channel count. `pending` is cleared after each write, so a tap that did not run
        // leaves size 0, not 960, and silence is written.
        if (!mixed || stem.submix == nullptr || stem.pending.size() != samples) stem.pending.assign(samples, 0.0f);
        if (sf_writef_float(stem.file, stem.pending.data(), frames) != frames && !stem.failed) {
            stem.failed = true;
            state.problems.push_back("cannot write " + utf8Of(stem.info.file) +
                                     ": check the disk's free space and that the folder can be written");
        }
        stem.pending.clear();
    }
}

std::vector<StemInfo> endStems(std::vector<std::string>& problems) {
    std::vector<StemInfo> written;
    for (auto& stem : state.stems) {
        // Closing comes before the problems are handed over, so that its own reports are among
        // them.
        closeStem(stem);
        if (!stem.failed) written.push_back(stem.info);
    }
    if (state.leftOut > 0) {
        state.problems.push_back(std::to_string(state.leftOut) + " voices beyond the first " +
                                 std::to_string(kMaxStems) + " have no stem (they are in run.wav)");
    }
    problems.insert(problems.end(), state.problems.begin(), state.problems.end());
    state.wanted = false;
    return written;
}

}  // namespace bench
