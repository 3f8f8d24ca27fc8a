// The motor sound configuration: AtsMotorConfig.txt lists the motor sound
// files and names a volume and a frequency curve file for each running state
// (powering, braking, coasting).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "camdrive/config/curve_table.h"
#include "camdrive/ground/text_reading.h"

// Sound numbers above this end the reading of AtsMotorConfig.txt with the
// load error "sound number above 4095", so that a huge number cannot make
// the list of sound files grow without bound.
inline constexpr uint64_t kMaxMotorSoundNumber = 4095;

struct MotorSoundConfig {
    // Curve i of each list belongs to motor sound i (speed km/h -> volume
    // factor or frequency ratio).
    std::vector<CurveTable> powerVolume;
    std::vector<CurveTable> brakeVolume;
    std::vector<CurveTable> neutralVolume;
    std::vector<CurveTable> powerFrequency;
    std::vector<CurveTable> brakeFrequency;
    std::vector<CurveTable> neutralFrequency;
    // The motor sound files; the index is the sound's number.
    std::vector<std::filesystem::path> soundFiles;
    // Current section while reading: 0 [Power], 1 [Brake], 2 [Neutral], 3 [Sound].
    int32_t section = 2;
    std::filesystem::path powerVolumePath;
    std::filesystem::path brakeVolumePath;
    std::filesystem::path neutralVolumePath;
    std::filesystem::path powerFrequencyPath;
    std::filesystem::path brakeFrequencyPath;
    std::filesystem::path neutralFrequencyPath;
    // Number of motor sounds; each curve list holds this many curves. Use it,
    // not soundFiles.size(): when a load error ends AtsMotorConfig.txt, the
    // sound files read before it stay while soundCount stays 0.
    uint64_t soundCount = 0;
};

extern MotorSoundConfig motorSoundConfig;

// Reads AtsMotorConfig.txt in the folder into a fresh store, then the six
// curve files it names (single-byte text). File names are relative to the
// folder. A load error in AtsMotorConfig.txt ends the reading; one in a
// curve file is recorded and ends that file only.
void readMotorSoundConfig(const std::filesystem::path& moduleDirectory);

// The two halves of readMotorSoundConfig. AtsMotorConfig.txt alone:
void readMotorConfigFile(TextFile& file, const std::filesystem::path& moduleDirectory);
// Then soundCount, one empty curve per sound in each list, and the six curve
// files named by the paths read, each as its own Load step.
void readMotorCurveFiles();
