/*
 * Checks how motor sound settings travel from text files into the shared motorSoundConfig. Some
 * cases hand an in-memory text to readMotorConfigFile, with /train as the base for the paths it
 * names. The others write files to a temporary folder and let readMotorSoundConfig go from
 * AtsMotorConfig.txt on to the curve files. The fixture empties motorSoundConfig before and after
 * each test, because the readers leave their results there.
 */
#include <gtest/gtest.h>

#include "camdrive/config/motor_sound_config.h"
#include "config_test_support.h"

namespace {

using configtest::expectLoadError;
using configtest::Points;
using configtest::points;
using configtest::text;
using configtest::pathUtf8;
using configtest::utf8;

class MotorConfig : public configtest::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        motorSoundConfig = {};
    }
    void TearDown() override {
        motorSoundConfig = {};
        TempFolder::TearDown();
    }
    // A number without a file gives an empty string, so a position in the result is the sound
    // number.
    std::vector<std::string> soundFiles() {
        std::vector<std::string> out;
        for (const auto& file : motorSoundConfig.soundFiles) {
            out.push_back(file.empty() ? "" : pathUtf8(file.lexically_relative("/train")));
        }
        return out;
    }
};

// Keys ahead of the first header count as neutral, and section names and keys match in either
// case. A sound key must consist of digits alone: 1a, +1 and "1 2" are passed over without an
// error, while 007 is number 7 and stretches the list to eight entries. The second line for sound
// 2 replaces the first, and backslashes become path separators.
TEST_F(MotorConfig, SectionsKeysAndSoundNumbers) {
    TextFile file = text(
        "volume = n_v.csv\n"
        "[POWER]\n"
        "Volume = p_v.csv\n"
        "frequency = curves\\p_f.csv\n"
        "Other = x\n"
        "[Brake]\n"
        "VOLUME = b_v.csv\n"
        "Frequency = b_f.csv\n"
        "[Sound]\n"
        "2 = motor\\two.wav\n"
        "0 = zero.wav\n"
        "1a = no.wav\n"
        "+1 = no.wav\n"
        "1 2 = no.wav\n"
        "Volume = no.csv\n"
        "007 = seven.wav\n"
        "2 = motor/second_two.wav\n"
        "[Neutral]\n"
        "Frequency = n_f.csv\n");
    readMotorConfigFile(file, "/train");
    auto& config = motorSoundConfig;
    EXPECT_EQ(pathUtf8(config.neutralVolumePath), "/train/n_v.csv");
    EXPECT_EQ(pathUtf8(config.neutralFrequencyPath), "/train/n_f.csv");
    EXPECT_EQ(pathUtf8(config.powerVolumePath), "/train/p_v.csv");
    EXPECT_EQ(pathUtf8(config.powerFrequencyPath), "/train/curves/p_f.csv");
    EXPECT_EQ(pathUtf8(config.brakeVolumePath), "/train/b_v.csv");
    EXPECT_EQ(pathUtf8(config.brakeFrequencyPath), "/train/b_f.csv");
    EXPECT_EQ(soundFiles(), (std::vector<std::string>{"zero.wav", "", "motor/second_two.wav", "", "", "", "",
                                                      "seven.wav"}));
    // The value left behind by the last header, [Neutral].
    EXPECT_EQ(config.section, 2);
}

TEST_F(MotorConfig, SoundNumberErrorsKeepTheEarlierSounds) {
    struct Case {
        std::string_view file;
        const char* message;
    };
    const Case cases[] = {
        {"[Sound]\n0 = a.wav\n = b.wav\n1 = c.wav\n", "invalid stoull argument"},
        {"[Sound]\n0 = a.wav\n99999999999999999999 = b.wav\n1 = c.wav\n", "stoull argument out of range"},
        {"[Sound]\n0 = a.wav\n4096 = b.wav\n1 = c.wav\n", "sound number above 4095"},
    };
    for (const auto& c : cases) {
        motorSoundConfig = {};
        TextFile file = text(c.file);
        expectLoadError([&] { readMotorConfigFile(file, "/train"); }, c.message, "test.txt", 3);
        EXPECT_EQ(soundFiles(), (std::vector<std::string>{"a.wav"})) << c.file;
    }
    // 4095 itself is accepted and makes the list 4096 entries long, since the size is the highest
    // number plus one.
    motorSoundConfig = {};
    TextFile highest = text("[Sound]\n4095 = last.wav\n");
    readMotorConfigFile(highest, "/train");
    EXPECT_EQ(motorSoundConfig.soundFiles.size(), 4096u);
}

TEST_F(MotorConfig, CurveFilesAreSingleByteAndGiveOneCurvePerSound) {
    write("AtsMotorConfig.txt",
          "[Power]\r\nVolume = pv.csv\r\nFrequency = missing.csv\r\n"
          "[Brake]\r\nVolume = bv.csv\r\n"
          "[Sound]\r\n0 = a.wav\r\n2 = c.wav\r\n");
    // 0xB0 and 0xFF are no UTF-8; read byte by byte they are just characters.
    write("pv.csv", "km/h \xb0,a,b,c\n100,1,,3 ; \xff\n0,0.5,0.6,0.7\n50,0.8\n");
    write("bv.csv", "h\n0,1\n");
    readMotorSoundConfig(folder);
    auto& config = motorSoundConfig;
    // The highest number, 2, sets the count to 3, so sound 1 has an entry with an empty path
    // although no line names it.
    EXPECT_EQ(config.soundCount, 3u);
    EXPECT_EQ(config.soundFiles.capacity(), 3u);
    EXPECT_TRUE(config.soundFiles[1].empty());
    for (const auto* list : {&config.powerVolume, &config.brakeVolume, &config.neutralVolume, &config.powerFrequency,
                             &config.brakeFrequency, &config.neutralFrequency}) {
        EXPECT_EQ(list->size(), 3u);
    }
    // Column n + 1 of a row belongs to sound n, and the points end up ordered by speed. The row
    // "100,1,,3" gives sound 0 the point (100, 1), skips sound 1 for its blank field and gives
    // sound 2 the point (100, 3). The short row "50,0.8" reaches sound 0 only.
    EXPECT_EQ(points(config.powerVolume[0]), (Points{{0, 0.5f}, {50, 0.8f}, {100, 1}}));
    EXPECT_EQ(points(config.powerVolume[1]), (Points{{0, 0.6f}}));
    EXPECT_EQ(points(config.powerVolume[2]), (Points{{0, 0.7f}, {100, 3}}));
    EXPECT_EQ(points(config.brakeVolume[0]), (Points{{0, 1}}));
    EXPECT_TRUE(config.brakeVolume[1].points.empty());
    // Missing or never named curve files leave empty curves, which look up to their argument.
    EXPECT_TRUE(config.powerFrequency[0].points.empty());
    EXPECT_EQ(config.neutralVolume[2].lookup(42.0f), 42.0f);
}

// Each curve file is read on its own: an error stops the rows of that file,
// is recorded, and the files after it are still read.
TEST_F(MotorConfig, ErrorInSoundColumnStopsTheRowsOfThatCurveFileOnly) {
    write("AtsMotorConfig.txt", "Volume = nv.csv\nFrequency = nf.csv\n[Sound]\n0 = a.wav\n");
    // The row ",2" has a value but an empty speed, which cannot be converted. The point (10, 1)
    // before it stays, and the row "20,3" after it is not read.
    write("nv.csv", "h\n10,1\n,2\n20,3\n");
    write("nf.csv", "h\n0,1\n100,2\n");
    // Emptied first so that the count below covers this read alone, and again after the checks so
    // that the expected error does not linger.
    loadErrors = {};
    readMotorSoundConfig(folder);
    ASSERT_EQ(loadErrors.errors.size(), 1u);
    EXPECT_EQ(loadErrors.errors[0].message, "invalid stof argument");
    EXPECT_EQ(pathUtf8(loadErrors.errors[0].file), pathUtf8(folder / "nv.csv"));
    EXPECT_EQ(loadErrors.errors[0].line, 3);
    loadErrors = {};
    EXPECT_EQ(motorSoundConfig.soundCount, 1u);
    EXPECT_EQ(points(motorSoundConfig.neutralVolume[0]), (Points{{10, 1}}));
    EXPECT_EQ(points(motorSoundConfig.neutralFrequency[0]), (Points{{0, 1}, {100, 2}}));
}

TEST_F(MotorConfig, WithoutTheFileThereAreNoMotorSounds) {
    readMotorSoundConfig(folder);
    EXPECT_EQ(motorSoundConfig.soundCount, 0u);
    EXPECT_TRUE(motorSoundConfig.soundFiles.empty());
    EXPECT_TRUE(motorSoundConfig.powerVolume.empty());
}

}  // namespace
