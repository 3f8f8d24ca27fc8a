// camdrive_bench_audio [--only load|decode|engine|elapse|bare]
// camdrive's code on FAudio and libsndfile (SDL_AUDIODRIVER=dummy), beside
// anchors measured in the same run:
//   load    Load of the example train, against
//   decode  libsndfile alone decoding the same sound files to 16-bit PCM;
//           also the heap held after Load against the decoded PCM's size;
//   engine  FAudio's start-up alone (engine and mastering voice), a part of
//           Load that the decode has not;
//   elapse  Elapse, frames paced like a host's (the engine mixes between
//           them), against
//   bare    FAudio alone with voices of the same motor sounds, making only
//           the calls that change something, after the same curve lookups.
// Prints "name value" lines; scripts/bench.sh turns them into the report.
#include <FAudio.h>
#include <malloc.h>
#include <sndfile.h>

#include <thread>

#include "camdrive/config/motor_sound_config.h"
#include "camdrive/config/needle_tables.h"
#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"
#include "camdrive/sound/motor_sounds.h"
#include "platform/host_keyboard.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/frame_lookups.h"

namespace {

constexpr int kLoadRepeats = 15;
constexpr size_t kPacedFrames = 300;

struct Frames {
    VehicleState state{};
    int32_t panel[256] = {};
    int32_t sound[256] = {};
};

// The sound files a Load of the example train decodes: the motor sounds, the
// effect sounds, and the air loop, which is air\bc.wav beside air\sap.wav.
std::vector<std::filesystem::path> decodedFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".wav" && entry.path().filename() != "airloop.wav") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Decoded {
    std::vector<int16_t> samples;
    int channels = 0;
    int rate = 0;
};

Decoded decode(const std::filesystem::path& file) {
    Decoded out;
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr) {
        return out;
    }
    out.channels = info.channels;
    out.rate = info.samplerate;
    out.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_short(sound, out.samples.data(), info.frames);
    out.samples.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0)) * static_cast<size_t>(info.channels));
    sf_close(sound);
    return out;
}

// The C heap in use, both in its arenas and in blocks of their own.
size_t heapInUse() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Bytes of PCM that camdrive's voices hold, and the capacity behind them.
void pcmHeld(size_t& size, size_t& capacity) {
    size = 0;
    capacity = 0;
    auto add = [&](const SoundVoice& voice) {
        size += voice.pcmData.size();
        capacity += voice.pcmData.capacity();
    };
    for (const auto& voice : motorSounds.motorVoices) {
        add(voice);
    }
    const auto& e = effectSounds;
    for (const SoundVoice* voice :
         {&e.resetSound, &e.start1Sound, &e.start2Sound, &e.reverser1Sound, &e.reverser2Sound, &e.reverser3Sound,
          &e.notchOffSound, &e.breakerOffSound, &e.shindan1Sound, &e.shindan2Sound, &e.watariSound, &e.sapSound,
          &e.airLoopSound, &e.reverser2RunSound}) {
        add(*voice);
    }
}

// FAudio alone: one looping voice per motor sound, started silent as
// camdrive starts them, and the last value sent to each.
struct BareEngine {
    FAudio* audio = nullptr;
    FAudioMasteringVoice* master = nullptr;
    std::vector<Decoded> pcm;
    std::vector<FAudioSourceVoice*> voices;
    std::vector<float> ratios;
    std::vector<float> volumes;
    uint32_t operationSet = 1;
    float lookups = 0.0f;  // kept, so the lookups are made
};

BareEngine bare;

bool startBareEngine(const std::filesystem::path& folder) {
    if (FAudioCreate(&bare.audio, 0, FAUDIO_DEFAULT_PROCESSOR) != 0 ||
        FAudio_CreateMasteringVoice(bare.audio, &bare.master, FAUDIO_DEFAULT_CHANNELS, FAUDIO_DEFAULT_SAMPLERATE, 0,
                                    0, nullptr) != 0) {
        return false;
    }
    // The same curves camdrive reads.
    readMotorSoundConfig(folder);
    readNotchFiles(dataFilePath("notch\\notch.txt"));
    readNeedleTable(dataFilePath("NeedleTable\\PressureL.csv"), needleTables.needlePressureL);
    readNeedleTable(dataFilePath("NeedleTable\\PressureR.csv"), needleTables.needlePressureR);
    readNeedleTable(dataFilePath("NeedleTable\\Speed.csv"), needleTables.needleSpeed);
    readNeedleTable(dataFilePath("NeedleTable\\Current.csv"), needleTables.needleCurrent);
    readNeedleTable(dataFilePath("NeedleTable\\Voltage.csv"), needleTables.needleVoltage);
    const auto& config = motorSoundConfig;
    for (size_t i = 0; i < config.soundCount && i < config.soundFiles.size(); ++i) {
        bare.pcm.push_back(decode(config.soundFiles[i]));
    }
    for (size_t i = 0; i < bare.pcm.size(); ++i) {
        const auto& sound = bare.pcm[i];
        FAudioWaveFormatEx format{};
        format.wFormatTag = FAUDIO_FORMAT_PCM;
        format.nChannels = static_cast<uint16_t>(sound.channels);
        format.nSamplesPerSec = static_cast<uint32_t>(sound.rate);
        format.wBitsPerSample = 16;
        format.nBlockAlign = static_cast<uint16_t>(2 * sound.channels);
        format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
        FAudioSourceVoice* voice = nullptr;
        if (FAudio_CreateSourceVoice(bare.audio, &voice, &format, 0, 4.0f, nullptr, nullptr, nullptr) != 0) {
            return false;
        }
        FAudioBuffer buffer{};
        buffer.Flags = FAUDIO_END_OF_STREAM;
        buffer.AudioBytes = static_cast<uint32_t>(sound.samples.size() * 2);
        buffer.pAudioData = reinterpret_cast<const uint8_t*>(sound.samples.data());
        buffer.LoopCount = FAUDIO_LOOP_INFINITE;
        FAudioSourceVoice_SubmitSourceBuffer(voice, &buffer, nullptr);
        FAudioSourceVoice_Start(voice, 0, FAUDIO_COMMIT_NOW);
        FAudioVoice_SetVolume(voice, 0.0f, FAUDIO_COMMIT_NOW);
        bare.voices.push_back(voice);
        bare.ratios.push_back(1.0f);
        bare.volumes.push_back(0.0f);
    }
    return true;
}

void stopBareEngine() {
    for (auto* voice : bare.voices) {
        FAudioVoice_DestroyVoice(voice);
    }
    if (bare.master != nullptr) {
        FAudioVoice_DestroyVoice(bare.master);
    }
    if (bare.audio != nullptr) {
        FAudio_Release(bare.audio);
    }
    bare = {};
}

}  // namespace

extern "C" {

__attribute__((noinline)) void measured_load() { Load(); }

__attribute__((noinline)) void measured_engine_start() {
    FAudioCreate(&bare.audio, 0, FAUDIO_DEFAULT_PROCESSOR);
    FAudio_CreateMasteringVoice(bare.audio, &bare.master, FAUDIO_DEFAULT_CHANNELS, FAUDIO_DEFAULT_SAMPLERATE, 0, 0,
                                nullptr);
}

__attribute__((noinline)) size_t measured_decode(const std::vector<std::filesystem::path>& files) {
    size_t bytes = 0;
    for (const auto& file : files) {
        bytes += decode(file).samples.size() * 2;
    }
    return bytes;
}

__attribute__((noinline)) HandleCommand measured_faudio_elapse(Frames& f) { return Elapse(f.state, f.panel, f.sound); }

// The same lookups as camdrive's frame; a call only where a motor sound's
// value changed; the frame's batch committed.
__attribute__((noinline)) void measured_bare_frame(const VehicleState& state) {
    bare.lookups += bench::frameCurveLookups(state, state.brakeCylinderPressure, state.straightAirPipePressure,
                                             1500.0f);
    const auto& config = motorSoundConfig;
    const float speed = std::fabs(state.speed);
    const auto& frequencies = state.current > 0.0f ? config.powerFrequency
                              : state.current < 0.0f ? config.brakeFrequency
                                                     : config.neutralFrequency;
    const auto& volumes = state.current > 0.0f ? config.powerVolume
                          : state.current < 0.0f ? config.brakeVolume
                                                 : config.neutralVolume;
    for (size_t i = 0; i < bare.voices.size() && i < frequencies.size() && i < volumes.size(); ++i) {
        const float ratio = frequencies[i].lookup(speed);
        const float volume = std::clamp(volumes[i].lookup(speed), 0.0f, 1.0f);
        if (ratio != bare.ratios[i]) {
            FAudioSourceVoice_SetFrequencyRatio(bare.voices[i], ratio, bare.operationSet);
            bare.ratios[i] = ratio;
        }
        if (volume != bare.volumes[i]) {
            FAudioVoice_SetVolume(bare.voices[i], volume, bare.operationSet);
            bare.volumes[i] = volume;
        }
    }
    FAudio_CommitOperationSet(bare.audio, bare.operationSet);
    ++bare.operationSet;
}

}  // extern "C"

namespace {

// A host's pace: the frame's length passes before the next frame.
template <typename Frame>
double pacedFrames(VehicleState& state, Frame frame) {
    std::vector<double> times;
    times.reserve(kPacedFrames);
    for (size_t i = 0; i < kPacedFrames; ++i) {
        bench::advance(state, i, false);
        const auto begin = std::chrono::steady_clock::now();
        frame();
        times.push_back(bench::nanoseconds(std::chrono::steady_clock::now() - begin));
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(bench::frameLength(i)));
    }
    return bench::median(times);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
        // Without a driver the engine fails and camdrive runs silent: that
        // would measure the wrong thing.
        std::fprintf(stderr, "camdrive_bench_audio: set SDL_AUDIODRIVER (dummy on a machine without sound)\n");
        return 2;
    }
    const uint8_t keys[256] = {};
    platform::setHostKeyboardState(keys);
    bench::TrainFolder folder("audio");
    ModuleDirectory = folder.path;
    const auto files = decodedFiles(folder.path);

    if (bench::wanted(argc, argv, "load")) {
        std::vector<double> times;
        size_t heldBytes = 0;
        for (int i = 0; i < kLoadRepeats; ++i) {
            const size_t before = heapInUse();
            const auto begin = std::chrono::steady_clock::now();
            measured_load();
            times.push_back(bench::nanoseconds(std::chrono::steady_clock::now() - begin));
            // The first Load of the process: what any later one holds at most.
            if (i == 0) {
                heldBytes = heapInUse() - before;
            }
            if (!audio.masteringVoice) {
                std::fprintf(stderr, "camdrive_bench_audio: Load started no audio engine\n");
                return 1;
            }
            size_t pcm = 0;
            size_t capacity = 0;
            pcmHeld(pcm, capacity);
            if (i == 0) {
                bench::print("load.pcm_bytes", static_cast<double>(pcm));
                bench::print("load.pcm_capacity_bytes", static_cast<double>(capacity));
            }
            Dispose();
        }
        bench::print("load.repeats", kLoadRepeats);
        bench::print("load.ns", bench::median(times));
        bench::print("load.heap_held_bytes", static_cast<double>(heldBytes));
    }

    if (bench::wanted(argc, argv, "decode")) {
        std::vector<double> times;
        size_t bytes = 0;
        for (int i = 0; i < kLoadRepeats; ++i) {
            const auto begin = std::chrono::steady_clock::now();
            bytes = measured_decode(files);
            times.push_back(bench::nanoseconds(std::chrono::steady_clock::now() - begin));
        }
        bench::print("decode.repeats", kLoadRepeats);
        bench::print("decode.files", static_cast<double>(files.size()));
        bench::print("decode.ns", bench::median(times));
        bench::print("decode.pcm_bytes", static_cast<double>(bytes));
    }

    // The engine's own start-up, which Load includes and the decode does not.
    if (bench::wanted(argc, argv, "engine")) {
        std::vector<double> times;
        for (int i = 0; i < kLoadRepeats; ++i) {
            const auto begin = std::chrono::steady_clock::now();
            measured_engine_start();
            times.push_back(bench::nanoseconds(std::chrono::steady_clock::now() - begin));
            stopBareEngine();
        }
        bench::print("engine.ns", bench::median(times));
    }

    if (bench::wanted(argc, argv, "elapse")) {
        Load();
        SetVehicleSpec({8, 0, 0, 0, 0});
        Initialize(0);
        DoorClose();
        SetReverser(1);
        SetPower(3);
        Frames f;
        bench::print("elapse.frames", kPacedFrames);
        bench::print("elapse.ns", pacedFrames(f.state, [&] { measured_faudio_elapse(f); }));
        Dispose();
    }

    if (bench::wanted(argc, argv, "bare")) {
        if (!startBareEngine(folder.path)) {
            std::fprintf(stderr, "camdrive_bench_audio: FAudio did not start\n");
            return 1;
        }
        VehicleState state{};
        bench::print("bare.frames", kPacedFrames);
        bench::print("bare.ns", pacedFrames(state, [&] { measured_bare_frame(state); }));
        stopBareEngine();
    }
    return 0;
}
