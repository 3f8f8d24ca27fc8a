// Helpers shared by the tests of the configuration readers.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "camdrive/config/curve_table.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/text_reading.h"

namespace configtest {

// gtest cannot print UTF-16 or UTF-8 strings; compare UTF-8 bytes instead.
inline std::string utf8(std::u16string_view text) {
    auto bytes = utf8FromUtf16(text);
    return {bytes.begin(), bytes.end()};
}

inline std::string pathUtf8(const std::filesystem::path& path) {
    auto bytes = path.u8string();
    return {bytes.begin(), bytes.end()};
}

inline TextFile text(std::string_view bytes, TextDecoding decoding = TextDecoding::utf8,
                     std::filesystem::path name = "test.txt") {
    return textFromBytes(bytes, decoding, std::move(name));
}

using Points = std::vector<std::pair<float, float>>;

inline Points points(const CurveTable& table) {
    Points out;
    for (const auto& point : table.points) {
        out.emplace_back(point.x, point.y);
    }
    return out;
}

inline CurveTable curve(const Points& from) {
    CurveTable table;
    for (const auto& [x, y] : from) {
        table.append(x, y);
    }
    return table;
}

// Runs the reader and expects it to end with this load error.
template <typename Reader>
void expectLoadError(Reader&& reader, const std::string& message, const std::filesystem::path& file, int line) {
    try {
        reader();
        ADD_FAILURE() << "no load error, expected " << message;
    } catch (const LoadError& error) {
        EXPECT_EQ(std::string(error.what()), message);
        EXPECT_EQ(pathUtf8(error.file), pathUtf8(file));
        EXPECT_EQ(error.line, line);
    }
}

// A fresh folder under the system's temporary folder, with a name that is
// not ASCII; removed again at the end of the test.
class TempFolder : public testing::Test {
protected:
    void SetUp() override {
        auto* info = testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::to_string(getpid()) + "-" + info->name();
        folder = std::filesystem::temp_directory_path() /
                 std::filesystem::path(u8"camdrive-設定-" + std::u8string(name.begin(), name.end()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) {
        auto path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path folder;
};

}  // namespace configtest
