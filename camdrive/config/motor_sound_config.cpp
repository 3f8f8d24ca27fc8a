/*
 * Fills motorSoundConfig in two passes. The sectioned settings file gives six curve file paths and
 * a list of sound files indexed by sound number. The curve files come second, because the length
 * of that list decides how many columns are read from each. Afterwards curve i of each volume and
 * frequency list belongs to sound file i.
 */
#include "camdrive/config/motor_sound_config.h"

#include <algorithm>

#include "camdrive/ground/load_errors.h"

MotorSoundConfig motorSoundConfig;

namespace {

// Numbers 0 to 2 index the path arrays in readMotorConfigFile, so both must keep the order power,
// brake, neutral.
constexpr SectionHeader kMotorHeaders[] = {{u"[Power]", 0}, {u"[Brake]", 1}, {u"[Neutral]", 2}, {u"[Sound]", 3}};

void setSoundFile(std::u16string_view key, std::u16string_view value, const std::filesystem::path& moduleDirectory,
                  const TextFile& file) {
    // Only a key of digits alone is a sound number; an empty key does not convert.
    if (!std::all_of(key.begin(), key.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        return;
    }
    uint64_t number = requireUInt64(key, file);
    // Checked before the resize, which makes an entry for every number up to this one.
    if (number > kMaxMotorSoundNumber) {
        failLoad(file.path, file.lineNumber, "sound number above 4095");
    }
    auto& files = motorSoundConfig.soundFiles;
    // The list only grows: key 7 on an empty list makes 8 entries, with 0 to 6 left as empty
    // paths. A repeated number replaces the earlier path.
    if (files.size() <= number) {
        files.resize(number + 1);
    }
    files[number] = joinPath(moduleDirectory, value);
}

}  // namespace

void readMotorConfigFile(TextFile& file, const std::filesystem::path& moduleDirectory) {
    auto& config = motorSoundConfig;
    readSectionedLines(file, kMotorHeaders, config.section,
                       [&](int32_t section, std::u16string_view key, std::u16string_view value) {
                           if (section == 3) {
                               setSoundFile(key, value, moduleDirectory, file);
                               return;
                           }
                           std::filesystem::path* volume[] = {&config.powerVolumePath, &config.brakeVolumePath,
                                                              &config.neutralVolumePath};
                           std::filesystem::path* frequency[] = {&config.powerFrequencyPath,
                                                                 &config.brakeFrequencyPath,
                                                                 &config.neutralFrequencyPath};
                           if (section < 0 || section > 2) {
                               return;
                           }
                           if (equalsIgnoringCase(key, u"Volume")) {
                               *volume[section] = joinPath(moduleDirectory, value);
                           } else if (equalsIgnoringCase(key, u"Frequency")) {
                               *frequency[section] = joinPath(moduleDirectory, value);
                           }
                       });
}

void readMotorSoundConfig(const std::filesystem::path& moduleDirectory) {
    // Every Load reads into a fresh store, not onto what an earlier one left.
    motorSoundConfig = {};
    {
        TextFile file = openText(joinPathUtf8(moduleDirectory, "AtsMotorConfig.txt"), TextDecoding::utf8);
        readMotorConfigFile(file, moduleDirectory);
    }
    readMotorCurveFiles();
}

void readMotorCurveFiles() {
    auto& config = motorSoundConfig;
    config.soundFiles.shrink_to_fit();
    // The highest sound number plus one, gaps included, not the number of sounds named.
    config.soundCount = config.soundFiles.size();

    std::vector<CurveTable>* lists[] = {&config.powerVolume,    &config.brakeVolume,    &config.neutralVolume,
                                        &config.powerFrequency, &config.brakeFrequency, &config.neutralFrequency};
    for (auto* list : lists) {
        // Sized before any file is read, so each index below soundCount stays valid when a curve
        // file fails to open.
        list->assign(config.soundCount, CurveTable{});
    }
    std::vector<uint64_t> columns(config.soundCount);
    for (uint64_t i = 0; i < config.soundCount; ++i) {
        // Field 0 of a row is the x shared by all curves, so sound 0 takes field 1 and sound 7
        // takes field 8.
        columns[i] = i + 1;
    }
    // Paired with lists by position, so the two orders must match.
    const std::filesystem::path* paths[] = {&config.powerVolumePath,    &config.brakeVolumePath,
                                            &config.neutralVolumePath,  &config.powerFrequencyPath,
                                            &config.brakeFrequencyPath, &config.neutralFrequencyPath};
    // Each curve file is its own step: an error in one leaves the others read.
    for (size_t i = 0; i < 6; ++i) {
        runLoadStep(*paths[i], [&] { readCurveColumns(*paths[i], columns, TextDecoding::singleByte, *lists[i]); });
    }
}
