// The audio engine and decoder of the fake platform: every call is recorded
// in fakePlatform.audio.calls and answers what the test put there.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/audio.h"
#include "platform/decoder.h"
#include "platform/fake/fake_platform.h"

struct platform::SourceReader {
    FakeMediaFile file;
    size_t nextSample = 0;
};

namespace {

// Handles carry ids, never addresses into the fake's state.
platform::AudioEngine* const kEngine = reinterpret_cast<platform::AudioEngine*>(uintptr_t{0x1000});
platform::MasteringVoice* const kMasteringVoice = reinterpret_cast<platform::MasteringVoice*>(uintptr_t{0x2000});

// The cast makes these codes negative, because their top bit is set, so a caller's `result < 0`
// test takes them as failures.
constexpr int32_t kFileNotFound = static_cast<int32_t>(0x80070002);
constexpr int32_t kPlatformNotStarted = static_cast<int32_t>(0xC00D36B0);

FakeAudio& fake() { return fakePlatform.audio; }

// Out of line, so that a call that is only counted stays short.
template <typename Describe>
[[gnu::noinline]] void keep(const Describe& describe) {
    fake().calls.push_back(describe());
}

// The map's transparent comparator lets a string_view be looked up without building a std::string,
// so finding a set result allocates nothing. An operation with no entry answers 0.
[[gnu::noinline]] int32_t resultOf(std::string_view operation) {
    auto found = fake().results.find(operation);
    return found == fake().results.end() ? 0 : found->second;
}

// Counts the call and, while calls are recorded, adds its description
// (built only then, so that an unrecorded call allocates nothing).
template <typename Describe>
int32_t record(std::string_view operation, const Describe& describe) {
    // Counted before anything else, so callCount also grows for calls that are not recorded or
    // that are set to fail.
    ++fake().callCount;
    if (fake().recordCalls) {
        keep(describe);
    }
    // The result is chosen by the bare operation name, not by the recorded description: an entry
    // for "Start" applies to every voice. The decoder functions below that answer from their file
    // ignore this value, so an entry for them changes nothing.
    return fake().results.empty() ? 0 : resultOf(operation);
}

int32_t record(std::string_view operation) {
    return record(operation, [operation] { return std::string(operation); });
}

int voiceId(platform::SourceVoice* voice) { return static_cast<int>(reinterpret_cast<uintptr_t>(voice)); }

std::string voiceName(platform::SourceVoice* voice) { return "#" + std::to_string(voiceId(voice)); }

// The fake's record of a voice, or null when the fake was reset since.
FakeSourceVoice* state(platform::SourceVoice* voice) {
    // Ids start at 1, so a null handle (id 0) finds nothing. With two voices, #2 gives voices[1]
    // and #3 gives null. The pointer holds only until createSourceVoice adds another voice, which
    // may move the vector's elements.
    const auto id = static_cast<size_t>(voiceId(voice));
    return id >= 1 && id <= fake().voices.size() ? &fake().voices[id - 1] : nullptr;
}

// %g keeps six significant digits and drops trailing zeros, so a float widened to double still
// reads shortly: 1.0f gives "1" and 0.1f gives "0.1".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The set is written even when it is 0, the flags only when they are not: "Start #1" with set 3
// gives "Start #1 set 3", and with flags 2 as well "Start #1 set 3 flags 2".
std::string withSet(const std::string& call, uint32_t flags, uint32_t operationSet) {
    std::string text = call + " set " + std::to_string(operationSet);
    if (flags != 0) {
        text += " flags " + std::to_string(flags);
    }
    return text;
}

}  // namespace

bool platform::hostWithoutAudio() { return fake().hostWithoutAudio; }

int32_t platform::createAudioEngine(AudioEngine** engine) {
    const int32_t result = record("XAudio2Create");
    *engine = result < 0 ? nullptr : kEngine;
    if (result >= 0) {
        // Assigned rather than incremented: a successful creation starts the count afresh at the
        // creator's one reference, and a failed one leaves it as it was.
        fake().engineReferences = 1;
    }
    return result;
}

void platform::addEngineReference(AudioEngine*) {
    record("AddRef");
    ++fake().engineReferences;
}

void platform::releaseEngine(AudioEngine*) {
    record("Release");
    // Nothing is destroyed at 0. A test reads the balance from the count, where a negative value
    // means more releases than references.
    --fake().engineReferences;
}

int32_t platform::createMasteringVoice(AudioEngine*, MasteringVoice** voice) {
    const int32_t result = record("CreateMasteringVoice");
    *voice = result >= 0 || fake().masteringVoiceDespiteFailure ? kMasteringVoice : nullptr;
    return result;
}

void platform::destroyMasteringVoice(MasteringVoice*) { record("DestroyMasteringVoice"); }

int32_t platform::startEngine(AudioEngine*) { return record("StartEngine"); }

void platform::stopEngine(AudioEngine*) { record("StopEngine"); }

int32_t platform::commitChanges(AudioEngine*, uint32_t operationSet) {
    return record("CommitChanges", [&] { return "CommitChanges " + std::to_string(operationSet); });
}

int32_t platform::createSourceVoice(AudioEngine*, SourceVoice** voice, const WaveFormat& format,
                                    std::span<const uint8_t> formatExtra, uint32_t flags, float maxFrequencyRatio,
                                    VoiceCallback*, const VoiceSends*, const EffectChain*) {
    // Taken before the call is recorded, so the description names the id the voice would get. A
    // failed creation uses up no id: the next attempt is described with the same number.
    const int id = static_cast<int>(fake().voices.size()) + 1;
    const int32_t result = record("CreateSourceVoice", [&] {
        return "CreateSourceVoice #" + std::to_string(id) + " flags " + std::to_string(flags) + " ratio " +
               number(maxFrequencyRatio);
    });
    if (result < 0) {
        *voice = nullptr;
        return result;
    }
    FakeSourceVoice created;
    created.id = id;
    created.format = format;
    // The span only views the caller's bytes, so they are copied to outlive the call.
    created.formatExtra.assign(formatExtra.begin(), formatExtra.end());
    created.flags = flags;
    created.maxFrequencyRatio = maxFrequencyRatio;
    fake().voices.push_back(created);
    *voice = reinterpret_cast<SourceVoice*>(static_cast<uintptr_t>(id));
    return result;
}

int32_t platform::startVoice(SourceVoice* voice, uint32_t flags, uint32_t operationSet) {
    // Catches a voice whose ratio was never set: it starts at 1, which is already too high for a
    // voice created with a limit of 0.5. The mark is made even when Start is set to fail.
    if (auto* fakeVoice = state(voice); fakeVoice != nullptr && fakeVoice->frequencyRatio > fakeVoice->maxFrequencyRatio) {
        fakeVoice->exceededLimit = true;
    }
    return record("Start", [&] { return withSet("Start " + voiceName(voice), flags, operationSet); });
}

int32_t platform::stopVoice(SourceVoice* voice, uint32_t flags, uint32_t operationSet) {
    return record("Stop", [&] { return withSet("Stop " + voiceName(voice), flags, operationSet); });
}

int32_t platform::submitSourceBuffer(SourceVoice* voice, const AudioBuffer& buffer) {
    const int32_t result = record("SubmitSourceBuffer", [&] { return "SubmitSourceBuffer " + voiceName(voice); });
    // Kept with the calls: a fake that only counts allocates nothing here.
    auto* fakeVoice = state(voice);
    if (fakeVoice != nullptr && fakePlatform.audio.recordCalls) {
        // Added whatever the result, so a buffer whose submission was set to fail is listed too.
        fakeVoice->submitted.push_back(buffer);
    }
    return result;
}

// Only recorded: submitted and buffersQueued keep their values, and a test that wants an empty
// queue sets that itself.
int32_t platform::flushSourceBuffers(SourceVoice* voice) {
    return record("FlushSourceBuffers", [&] { return "FlushSourceBuffers " + voiceName(voice); });
}

void platform::getVoiceState(SourceVoice* voice, VoiceState& voiceState, uint32_t flags) {
    char text[16];
    // Hexadecimal with a prefix, so 0x100 reads "0x100", while zero is a plain "0". The fixed
    // array keeps this free of allocation even when the call is only counted.
    std::snprintf(text, sizeof text, "%#x", flags);
    record("GetState", [&] { return "GetState " + voiceName(voice) + " flags " + text; });
    // A handle the fake no longer knows therefore reports zeros, not what the caller's struct held
    // before.
    voiceState = {};
    if (auto* fakeVoice = state(voice)) {
        voiceState.buffersQueued = fakeVoice->buffersQueued;
        // With this flag the count is withheld as 0, even if the test set samplesPlayed.
        voiceState.samplesPlayed = (flags & kVoiceNoSamplesPlayed) != 0 ? 0 : fakeVoice->samplesPlayed;
    }
}

int32_t platform::setVoiceVolume(SourceVoice* voice, float volume, uint32_t operationSet) {
    return record("SetVolume",
                  [&] { return withSet("SetVolume " + voiceName(voice) + " " + number(volume), 0, operationSet); });
}

int32_t platform::setVoiceFrequencyRatio(SourceVoice* voice, float ratio, uint32_t operationSet) {
    if (auto* fakeVoice = state(voice); fakeVoice != nullptr && (fakeVoice->flags & kVoiceNoPitch) == 0) {
        // Takes effect at once, whatever the operation set; commitChanges only records its call.
        fakeVoice->frequencyRatio = ratio;
        // NaN included.
        if (!(ratio <= fakeVoice->maxFrequencyRatio)) {
            // With a limit of 2, a ratio of 2 passes and 2.5 is marked. Lowering the ratio later
            // does not clear the mark.
            fakeVoice->exceededLimit = true;
        }
    }
    return record("SetFrequencyRatio", [&] {
        return withSet("SetFrequencyRatio " + voiceName(voice) + " " + number(ratio), 0, operationSet);
    });
}

void platform::destroyVoice(SourceVoice* voice) {
    record("DestroyVoice", [&] { return "DestroyVoice " + voiceName(voice); });
    if (auto* fakeVoice = state(voice)) {
        // The entry stays in the vector: removing it would shift the later voices away from their
        // ids, and tests can still inspect it.
        fakeVoice->destroyed = true;
    }
}

int32_t platform::startMediaPlatform() {
    const int32_t result = record("MFStartup");
    if (result >= 0) {
        ++fake().mediaPlatformStarts;
    }
    return result;
}

void platform::shutDownMediaPlatform() {
    record("MFShutdown");
    --fake().mediaPlatformStarts;
}

int32_t platform::createSourceReader(const std::filesystem::path& file, SourceReader** reader) {
    *reader = nullptr;
    record("MFCreateSourceReaderFromURL", [&] { return "MFCreateSourceReaderFromURL " + file.string(); });
    auto found = fake().files.find(file);
    if (found == fake().files.end()) {
        return kFileNotFound;
    }
    // Checked before openResult, so a file that needs the platform reports it as not started even
    // when it is also set to fail.
    if (found->second.needsMediaPlatform && fake().mediaPlatformStarts <= 0) {
        return kPlatformNotStarted;
    }
    if (found->second.openResult < 0) {
        return found->second.openResult;
    }
    *reader = new SourceReader{found->second, 0};
    return found->second.openResult;
}

int32_t platform::setPcmOutput(SourceReader* reader) {
    record("SetPcmOutput");
    return reader->file.outputResult;
}

int32_t platform::pcmWaveFormat(SourceReader* reader, WaveFormat& format, std::vector<uint8_t>& extra) {
    record("PcmWaveFormat");
    format = reader->file.format;
    extra = reader->file.formatExtra;
    // The format and extra bytes are filled in even when this code is a failure.
    return reader->file.formatResult;
}

int32_t platform::readSample(SourceReader* reader, PcmBytes& pcm, bool& endOfStream) {
    record("ReadSample");
    // Noted before the insertion below can grow the array, so it shows what the caller had
    // reserved.
    fake().readCapacities.push_back(pcm.capacity());
    endOfStream = false;
    const auto& samples = reader->file.samples;
    // With samples {A, empty, B}, three calls succeed with endOfStream clear, the second appending
    // nothing; the fourth reaches the end or the set failure.
    if (reader->nextSample < samples.size()) {
        const auto& sample = samples[reader->nextSample++];
        pcm.insert(pcm.end(), sample.begin(), sample.end());
        return 0;
    }
    if (reader->file.readResult < 0) {
        // The position no longer moves here, so further reads return the same failure, with
        // endOfStream left clear.
        return reader->file.readResult;
    }
    endOfStream = true;
    return 0;
}

// A query with no effect: not recorded.
uint64_t platform::pcmSizeHint(SourceReader* reader) { return reader->file.sizeHint; }

void platform::releaseSourceReader(SourceReader* reader) {
    // Releasing null is neither recorded nor counted.
    if (reader != nullptr) {
        record("ReleaseSourceReader");
        delete reader;
    }
}
