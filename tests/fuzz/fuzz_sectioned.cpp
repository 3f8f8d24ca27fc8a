// Sectioned key = value files: the notch index file and AtsMotorConfig.txt.
#include "camdrive/config/motor_sound_config.h"
#include "camdrive/config/notch_tables.h"
#include "fuzz_support.h"

// Feeds one input to the notch index reader, then to the motor configuration reader. Each global
// is reset first, so nothing from an earlier input carries over, and a section or sound count out
// of range aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = fuzz::input(data, size);
    notchTables = {};
    fuzz::read(bytes, TextDecoding::utf8, [](TextFile& file) { readNotchIndex(file, "/fuzz/notch"); });
    if (notchTables.section < 0 || notchTables.section > 2) {
        std::abort();
    }
    motorSoundConfig = {};
    fuzz::read(bytes, TextDecoding::utf8, [](TextFile& file) { readMotorConfigFile(file, "/fuzz/"); });
    if (motorSoundConfig.soundFiles.size() > kMaxMotorSoundNumber + 1) {
        std::abort();
    }
    return 0;
}
