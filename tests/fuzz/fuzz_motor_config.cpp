// The motor sound configuration: AtsMotorConfig.txt, then the curve lists
// for its sounds, with the same input read as a single-byte curve file.
#include "camdrive/config/motor_sound_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = fuzz::input(data, size);
    auto& config = motorSoundConfig;
    config = {};
    fuzz::read(bytes, TextDecoding::utf8, [](TextFile& file) { readMotorConfigFile(file, "/fuzz/"); });
    // No files are opened here: the input names no curve file that is read.
    config.powerVolumePath.clear();
    config.brakeVolumePath.clear();
    config.neutralVolumePath.clear();
    config.powerFrequencyPath.clear();
    config.brakeFrequencyPath.clear();
    config.neutralFrequencyPath.clear();
    readMotorCurveFiles();
    if (config.soundCount != config.soundFiles.size() || config.soundCount > kMaxMotorSoundNumber + 1 ||
        config.neutralFrequency.size() != config.soundCount) {
        std::abort();
    }
    std::vector<uint64_t> columns(config.soundCount);
    for (uint64_t i = 0; i < config.soundCount; ++i) {
        columns[i] = i + 1;
    }
    fuzz::read(bytes, TextDecoding::singleByte,
               [&](TextFile& file) { readCurveColumns(file, columns, config.powerVolume); });
    for (const auto& curve : config.powerVolume) {
        fuzz::checkCurve(curve);
    }
    return 0;
}
