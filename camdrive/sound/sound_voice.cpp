#include "camdrive/sound/sound_voice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "camdrive/sound/audio_engine.h"
#include "platform/decoder.h"
#include "platform/file_names.h"

namespace {

bool failed(int32_t status) { return status < 0; }

std::string utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace

namespace {

// A path that normalising would leave as it is: only the platform's own
// separators, none doubled or at the end, and no element that starts with a
// dot. Most sound paths are, and the check is far cheaper than the rebuild.
bool alreadyNormal(const std::filesystem::path& file) {
    constexpr auto kSeparator = std::filesystem::path::preferred_separator;
    const auto& text = file.native();
    if (text.empty() || text.back() == kSeparator) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = text[i];
        if (c == '/' || c == '\\') {
            if (c != kSeparator || (i + 1 < text.size() && text[i + 1] == c)) {
                return false;
            }
        } else if (c == '.' && (i == 0 || text[i - 1] == kSeparator)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::filesystem::path normalisedSoundPath(const std::filesystem::path& file) {
    if (alreadyNormal(file)) {
        return file;
    }
    auto normal = file.lexically_normal();
    return normal.empty() ? std::filesystem::path(".") : normal;
}

SoundVoice::SoundVoice(const EngineReference& audioEngine, std::ostream* log, const std::filesystem::path& file,
                       int32_t loops, uint32_t flags, float maxRatio)
    : engine(audioEngine),
      loopCount(loops),
      voiceFlags(flags),
      maxFrequencyRatio(maxRatio),
      bufferDesc(std::make_unique<platform::AudioBuffer>()),
      waveFormat(std::make_unique<WaveFormatRecord>()) {
    decodeFile(file, log);
}

SoundVoice::SoundVoice(SoundVoice&& other) noexcept { *this = std::move(other); }

SoundVoice& SoundVoice::operator=(SoundVoice&& other) noexcept {
    // Also covers two voices that have none.
    if (sourceVoice == other.sourceVoice) {
        return *this;
    }
    if (playing) {
        stop(platform::kCommitNow);
    }
    if (sourceVoice != nullptr) {
        platform::destroyVoice(sourceVoice);
    }
    sourceVoice = std::exchange(other.sourceVoice, nullptr);
    engine = std::move(other.engine);
    pcmData = std::exchange(other.pcmData, {});
    bufferDesc = std::move(other.bufferDesc);
    waveFormat = std::move(other.waveFormat);
    loopCount = other.loopCount;
    playing = std::exchange(other.playing, false);
    pending = other.pending;
    sentVolume = std::exchange(other.sentVolume, kNothingSent);
    sentFrequencyRatio = std::exchange(other.sentFrequencyRatio, kNothingSent);
    drained = std::exchange(other.drained, true);
    playedOut = std::exchange(other.playedOut, false);
    stopSet = std::exchange(other.stopSet, 0u);
    voiceFlags = other.voiceFlags;
    maxFrequencyRatio = other.maxFrequencyRatio;
    callback = other.callback;
    sendList = other.sendList;
    effectChain = other.effectChain;
    return *this;
}

// The source voice goes without a stop; the engine reference goes last.
SoundVoice::~SoundVoice() {
    if (engine && sourceVoice != nullptr) {
        platform::destroyVoice(sourceVoice);
    }
}

int32_t SoundVoice::loadFile(std::ostream* log, const std::filesystem::path& file, int32_t loops, float maxRatio) {
    if (playing) {
        stop(platform::kCommitNow);
    }
    if (sourceVoice != nullptr) {
        platform::destroyVoice(sourceVoice);
        sourceVoice = nullptr;
    }
    // The new source voice has not been started, whatever the old one did.
    playing = false;
    pcmData.clear();
    if (!waveFormat) {
        waveFormat = std::make_unique<WaveFormatRecord>();
    }
    if (!bufferDesc) {
        bufferDesc = std::make_unique<platform::AudioBuffer>();
    }
    *waveFormat = {};
    *bufferDesc = {};
    engine = audio.audioEngine;
    loopCount = loops;
    pending = false;
    voiceFlags = platform::kVoiceNoPitch;
    maxFrequencyRatio = maxRatio;
    callback = nullptr;
    sendList = nullptr;
    effectChain = nullptr;
    return decodeFile(file, log);
}

void SoundVoice::reset() {
    if (playing && sourceVoice != nullptr) {
        if (!failed(platform::stopVoice(sourceVoice, 0, platform::kCommitNow))) {
            playing = false;
            if (!isLooping()) {
                platform::flushSourceBuffers(sourceVoice);
            }
        }
    }
    if (sourceVoice != nullptr) {
        platform::destroyVoice(sourceVoice);
        sourceVoice = nullptr;
    }
    engine.reset();
    loopCount = static_cast<int32_t>(platform::kLoopInfinite);
    // The decoded data goes with its storage.
    platform::PcmBytes().swap(pcmData);
    bufferDesc.reset();
    waveFormat.reset();
    playing = false;
    pending = false;
    forgetSentState();
    voiceFlags = 0;
    maxFrequencyRatio = 2.0f;
    callback = nullptr;
    sendList = nullptr;
    effectChain = nullptr;
}

int32_t SoundVoice::play(uint32_t operationSet) {
    if (sourceVoice == nullptr) {
        return platform::kAudioInvalidCall;
    }
    if (isLooping()) {
        // Already started: its buffer loops for ever, so a Start changes nothing.
        if (playing) {
            return 0;
        }
        const int32_t started = platform::startVoice(sourceVoice, 0, operationSet);
        if (!failed(started)) {
            playing = true;
        }
        return started;
    }
    int32_t result = 0;
    // Still sounding: cut it off at once and start over from the play region.
    if (isPlaying()) {
        if (playing) {
            result = platform::stopVoice(sourceVoice, 0, platform::kCommitNow);
            if (failed(result)) {
                return result;
            }
            playing = false;
        }
        result = platform::flushSourceBuffers(sourceVoice);
        if (failed(result)) {
            return result;
        }
    }
    if (bufferDesc) {
        result = platform::submitSourceBuffer(sourceVoice, *bufferDesc);
        if (failed(result)) {
            return result;
        }
        drained = false;
        playedOut = false;
    }
    // A voice that played its buffer out is still started: the new buffer sounds at once.
    if (!playing) {
        result = platform::startVoice(sourceVoice, 0, operationSet);
        if (!failed(result)) {
            playing = true;
        }
    }
    return result;
}

int32_t SoundVoice::stop(uint32_t operationSet) {
    if (sourceVoice == nullptr) {
        return platform::kAudioInvalidCall;
    }
    if (isLooping()) {
        if (playing && !failed(platform::stopVoice(sourceVoice, 0, operationSet))) {
            playing = false;
        }
        return 0;
    }
    if (drained && !playing) {
        return 0;
    }
    if (playing) {
        const int32_t stopped = platform::stopVoice(sourceVoice, 0, operationSet);
        if (failed(stopped)) {
            return stopped;
        }
        playing = false;
        stopSet = operationSet;
    }
    const int32_t flushed = platform::flushSourceBuffers(sourceVoice);
    // A flush empties the whole queue only of a voice that the engine has
    // already stopped, not while a Stop waits in this frame's batch.
    if (!failed(flushed) && (stopSet == platform::kCommitNow || stopSet != operationSet)) {
        drained = true;
    }
    return flushed;
}

bool SoundVoice::isPlaying() const {
    if (isLooping()) {
        return playing;
    }
    // A one-shot that we have not started (or have stopped) is silent
    // whatever the engine says; only one we started needs the engine's view
    // of whether its buffer is still playing.
    if (!playing || playedOut || sourceVoice == nullptr) {
        return false;
    }
    platform::VoiceState state{};
    platform::getVoiceState(sourceVoice, state, platform::kVoiceNoSamplesPlayed);
    playedOut = state.buffersQueued == 0;
    return !playedOut;
}

// The engine's mixer must never see a value that is not a number or lies
// outside its range (a NaN ratio crashes the resampler): a value that is not
// finite is not sent, so the voice keeps its last good one; a finite value
// is held within the engine's limits.
void SoundVoice::setVolume(float volume, uint32_t operationSet) {
    if (sourceVoice == nullptr || !std::isfinite(volume)) {
        return;
    }
    const float held = std::clamp(volume, -platform::kMaxVolume, platform::kMaxVolume);
    if (volumeUnchanged(held)) {
        return;
    }
    if (!failed(platform::setVoiceVolume(sourceVoice, held, operationSet))) {
        sentVolume = held;
    }
}

void SoundVoice::setFrequencyRatio(float ratio, uint32_t operationSet) {
    if (sourceVoice == nullptr || !std::isfinite(ratio)) {
        return;
    }
    const float held = std::clamp(ratio, platform::kMinFrequencyRatio, engineFrequencyLimit());
    if (frequencyRatioUnchanged(held)) {
        return;
    }
    if (!failed(platform::setVoiceFrequencyRatio(sourceVoice, held, operationSet))) {
        sentFrequencyRatio = held;
    }
}

// A new or released source voice: nothing is known to have been sent to it,
// and it is stopped with an empty queue.
void SoundVoice::forgetSentState() {
    sentVolume = kNothingSent;
    sentFrequencyRatio = kNothingSent;
    drained = true;
    stopSet = 0;
}

void SoundVoice::setPlayRegion(uint32_t beginFrame, uint32_t lengthFrames) {
    if (!bufferDesc) {
        return;
    }
    if (sourceVoice != nullptr) {
        platform::flushSourceBuffers(sourceVoice);
    }
    bufferDesc->playBegin = beginFrame;
    bufferDesc->playLength = lengthFrames;
    bufferDesc->loopBegin = 0;
    bufferDesc->loopLength = 0;
    bufferDesc->loopCount = 0;
}

uint32_t SoundVoice::samplesPlayed() const {
    if (sourceVoice == nullptr) {
        return 0;
    }
    platform::VoiceState state{};
    platform::getVoiceState(sourceVoice, state, 0);
    return static_cast<uint32_t>(state.samplesPlayed);
}

void SoundVoice::copyFrom(const SoundVoice& other) {
    if (playing) {
        stop(platform::kCommitNow);
    }
    if (sourceVoice != nullptr) {
        platform::destroyVoice(sourceVoice);
        sourceVoice = nullptr;
    }
    engine = other.engine;
    loopCount = other.loopCount;
    pcmData = other.pcmData;
    if (!waveFormat) {
        waveFormat = std::make_unique<WaveFormatRecord>();
    }
    if (!bufferDesc) {
        bufferDesc = std::make_unique<platform::AudioBuffer>();
    }
    if (!other.waveFormat || !other.bufferDesc) {
        reset();
        return;
    }
    *waveFormat = *other.waveFormat;
    *bufferDesc = *other.bufferDesc;
    playing = false;
    pending = false;
    voiceFlags = other.voiceFlags;
    maxFrequencyRatio = other.maxFrequencyRatio;
    callback = other.callback;
    sendList = other.sendList;
    effectChain = other.effectChain;
    if (failed(createSourceVoice())) {
        reset();
        return;
    }
    pointBufferAtPcm();
    if (isLooping()) {
        startLooping();
    }
}

int32_t SoundVoice::decodeFile(const std::filesystem::path& file, std::ostream* log) {
    // Found as Windows finds a name: a name in another letter case serves.
    const auto path = platform::findFile(normalisedSoundPath(file)).path;
    if (!waveFormat) {
        waveFormat = std::make_unique<WaveFormatRecord>();
    }
    if (!bufferDesc) {
        bufferDesc = std::make_unique<platform::AudioBuffer>();
    }

    platform::SourceReader* reader = nullptr;
    bool startedPlatform = false;
    int32_t result = platform::createSourceReader(path, &reader);
    if (failed(result)) {
        // The media platform may not be running outside the start-up.
        startedPlatform = !failed(platform::startMediaPlatform());
        result = platform::createSourceReader(path, &reader);
    }

    if (!failed(result)) {
        result = platform::setPcmOutput(reader);
    }
    if (!failed(result)) {
        platform::WaveFormat format{};
        std::vector<uint8_t> extra;
        result = platform::pcmWaveFormat(reader, format, extra);
        if (!failed(result)) {
            // Stereo and wider must come as plain PCM; mono may come in any form.
            if (format.formatTag == platform::kWaveFormatPcm || format.channels == 1) {
                extra.resize(format.extraSize);
                *waveFormat = {format, std::move(extra)};
            } else {
                result = kRejectedWaveFormat;
            }
        }
    }

    pcmData.clear();
    // Room for the whole sound when the decoder knows its size: then the
    // shrink below has nothing to give back.
    const uint64_t expected = reader != nullptr && !failed(result) ? platform::pcmSizeHint(reader) : 0;
    pcmData.reserve(expected != 0 ? static_cast<size_t>(expected) : kDecodedDataReserve);
    while (!failed(result)) {
        bool endOfStream = false;
        result = platform::readSample(reader, pcmData, endOfStream);
        if (endOfStream) {
            break;
        }
    }
    pcmData.shrink_to_fit();

    if (failed(result)) {
        reset();
    } else {
        result = createSourceVoice();
        if (failed(result)) {
            reset();
        } else {
            pointBufferAtPcm();
            if (isLooping()) {
                result = startLooping();
            }
        }
    }

    // The reader goes before the platform it was made on.
    platform::releaseSourceReader(reader);
    if (startedPlatform) {
        platform::shutDownMediaPlatform();
    }

    if (log != nullptr) {
        if (failed(result)) {
            char text[96];
            std::snprintf(text, sizeof text, "ソースボイスの作成失敗\nエラー:%#X\n", static_cast<unsigned>(result));
            writeLog(log, text);
        } else {
            writeLog(log, "ソースボイスの作成成功\n");
        }
        writeLog(log, "ファイル名：" + utf8(path) + "\n");
    }
    return result;
}

// The highest ratio the source voice is made for, held within the engine's
// range (a limit that is not finite bounds nothing). A voice without pitch
// change always plays at 1, so its limit is never below that.
float SoundVoice::engineFrequencyLimit() const {
    const float limit = std::isfinite(maxFrequencyRatio)
                            ? std::clamp(maxFrequencyRatio, platform::kMinFrequencyRatio, platform::kMaxFrequencyRatio)
                            : platform::kMaxFrequencyRatio;
    return (voiceFlags & platform::kVoiceNoPitch) != 0 ? std::max(limit, 1.0f) : limit;
}

// A new source voice plays at ratio 1 until told otherwise. An engine sizes
// its resampling for the limit given here and may not hold the ratio within
// it (FAudio writes past its buffers), so a voice whose limit is below 1 is
// brought down to its limit before anything can start it; a voice that
// cannot be is not kept.
int32_t SoundVoice::createSourceVoice() {
    if (!engine || !waveFormat) {
        return platform::kAudioInvalidCall;
    }
    forgetSentState();
    const float limit = engineFrequencyLimit();
    int32_t result = platform::createSourceVoice(engine.get(), &sourceVoice, waveFormat->basic, waveFormat->extra,
                                                 voiceFlags, limit, callback, sendList, effectChain);
    if (failed(result) || limit >= 1.0f) {
        return result;
    }
    result = platform::setVoiceFrequencyRatio(sourceVoice, limit, platform::kCommitNow);
    if (failed(result)) {
        platform::destroyVoice(sourceVoice);
        sourceVoice = nullptr;
        return result;
    }
    sentFrequencyRatio = limit;
    return result;
}

void SoundVoice::pointBufferAtPcm() {
    bufferDesc->flags = platform::kBufferEndOfStream;
    bufferDesc->audioBytes = static_cast<uint32_t>(pcmData.size());
    bufferDesc->audioData = pcmData.data();
    bufferDesc->loopCount = static_cast<uint32_t>(loopCount);
}

// Runs a looping sound silently from now on; its users only change its
// volume and pitch. The submit's code is the result.
int32_t SoundVoice::startLooping() {
    const int32_t submitted = platform::submitSourceBuffer(sourceVoice, *bufferDesc);
    play(platform::kCommitNow);
    setVolume(0.0f, platform::kCommitNow);
    return submitted;
}

int32_t SoundVoice::renewSourceVoice() {
    if (sourceVoice == nullptr) {
        return platform::kAudioInvalidCall;
    }
    platform::destroyVoice(sourceVoice);
    sourceVoice = nullptr;
    playing = false;
    playedOut = false;
    // bufferDesc keeps its play region and still points at pcmData.
    const int32_t created = createSourceVoice();
    if (failed(created)) {
        reset();
        return created;
    }
    return isLooping() ? startLooping() : created;
}
