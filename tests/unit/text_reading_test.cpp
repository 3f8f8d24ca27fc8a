/*
 * Checks how configuration text gets from a file to usable values: openText() takes in the bytes,
 * readLine() decodes them line by line, and the line helpers cut away comments and split sections
 * and comma-separated fields, whose text the number parsers then convert. The parsers report an
 * error code, while the require functions turn such failures into load errors that carry a file
 * and a line. Tables of inputs work on text in memory, and the tests that need real files write
 * them to a temporary folder. Lines are UTF-16 and are converted back to UTF-8 for comparison.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "camdrive/ground/text_reading.h"
#include "config_test_support.h"
#include "platform/fake/fake_platform.h"

namespace {

using configtest::text;
using configtest::pathUtf8;
using configtest::utf8;

// Calls readLine() until it returns false. The last line is delivered with a true result even when
// it is empty, so an empty text still gives one line.
std::vector<std::string> lines(std::string_view bytes, TextDecoding decoding = TextDecoding::utf8) {
    TextFile file = text(bytes, decoding);
    std::vector<std::string> out;
    std::u16string line;
    while (readLine(file, line)) {
        out.push_back(utf8(line));
    }
    return out;
}

using Lines = std::vector<std::string>;

// A line feed separates lines rather than ending them, so "a\nb\n" gives a, b and an empty third
// line. A character cut off by the end of the text is dropped, and a byte-order mark is skipped in
// single-byte text as well.
TEST(ReadLine, LineEndsAndDecodings) {
    struct Case {
        std::string_view bytes;
        TextDecoding decoding;
        Lines expected;
    };
    const Case cases[] = {
        {"a\nb\n", TextDecoding::utf8, {"a", "b", ""}},
        {"a\r\nb\r\n", TextDecoding::utf8, {"a", "b", ""}},
        {"a\r\nb", TextDecoding::utf8, {"a", "b"}},
        {"", TextDecoding::utf8, {""}},
        // Only a carriage return just before a line feed goes.
        {"a\rb\r\r\nc\r", TextDecoding::utf8, {"a\rb\r", "c\r"}},
        {"\xe9\xa7\x86\xe5\x8b\x95\n", TextDecoding::utf8, {"駆動", ""}},
        // A character beyond the BMP is a surrogate pair and comes back whole.
        {"\xf0\x9f\x9a\x83=1", TextDecoding::utf8, {"\xf0\x9f\x9a\x83=1"}},
        // Bytes that are no UTF-8 end the file; the text before them is the last line.
        {"ok\nbad\xff rest\nnever", TextDecoding::utf8, {"ok", "bad"}},
        {"x\xe9\xa7", TextDecoding::utf8, {"x"}},
        {"\xc0\xaf", TextDecoding::utf8, {""}},        // overlong '/'
        {"\xed\xa0\x80", TextDecoding::utf8, {""}},    // a surrogate
        {"\xf4\x90\x80\x80", TextDecoding::utf8, {""}},  // above U+10FFFF
        // Single-byte: every byte is the code unit of its value.
        {"\xb0\xff\r\n\xe9", TextDecoding::singleByte, {"\xc2\xb0\xc3\xbf", "\xc3\xa9"}},
        // A byte-order mark at the start is no text; anywhere else it is.
        {"\xef\xbb\xbf[Power]\n", TextDecoding::utf8, {"[Power]", ""}},
        {"\xef\xbb\xbf", TextDecoding::utf8, {""}},
        {"a\n\xef\xbb\xbf" "b", TextDecoding::utf8, {"a", "\xef\xbb\xbf" "b"}},
        {"\xef\xbb\xbfkm/h,a\n", TextDecoding::singleByte, {"km/h,a", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines(c.bytes, c.decoding), c.expected) << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(ReadLine, CountsLinesAndAFileThatIsNotOpenHasNone) {
    TextFile file = text("a\nb\nc");
    std::u16string line;
    readLine(file, line);
    readLine(file, line);
    // lineNumber counts the lines already read, so after the second call it is the number of the
    // line just returned.
    EXPECT_EQ(file.lineNumber, 2);
    EXPECT_EQ(utf8(line), "b");

    TextFile missing = openText("/no/such/folder/file.txt", TextDecoding::utf8);
    EXPECT_FALSE(missing.open);
    EXPECT_FALSE(readLine(missing, line));
}

TEST(LineSyntax, CommentsAndTrimming) {
    // The cut comes at the first ; or #, whichever is earlier, so file#1.csv;x leaves file. Space
    // before the mark stays, because trimming is a separate step.
    EXPECT_EQ(utf8(stripComment(u"Current = a.csv ; old name b.csv")), "Current = a.csv ");
    EXPECT_EQ(utf8(stripComment(u"file#1.csv;x")), "file");
    EXPECT_EQ(utf8(stripComment(u"no comment")), "no comment");
    // The C-locale spaces and Unicode's other white space go; U+FEFF and U+200B stay.
    EXPECT_EQ(utf8(trimSpace(u" \t\v\f\r\n\u3000\u00a0x y\u2003\u0085")), "x y");
    EXPECT_EQ(utf8(trimSpace(u"\ufeff[Power]\u200b")), "\xef\xbb\xbf[Power]\xe2\x80\x8b");
    EXPECT_TRUE(equalsIgnoringCase(u"[power]", u"[Power]"));
    EXPECT_FALSE(equalsIgnoringCase(u"[ Power ]", u"[Power]"));
    EXPECT_FALSE(equalsIgnoringCase(u"Ｐarams", u"Params"));  // only ASCII letters fold
}

// A comma ends a field, so nothing is added after a closing one: "60," is one field and "," is one
// empty field. A blank line still has one empty field and an empty line has none, so trimming must
// not come before the split.
TEST(LineSyntax, SplitFields) {
    struct Case {
        std::u16string_view line;
        Lines expected;
    };
    const Case cases[] = {
        {u"a,b,", {"a", "b"}},
        {u",a", {"", "a"}},
        {u"a,,b", {"a", "", "b"}},
        {u"1, 2,", {"1", "2"}},
        {u"60, ,", {"60", ""}},
        {u"60,", {"60"}},
        {u",", {""}},
        {u" 60 ", {"60"}},
        {u"  ", {""}},
        {u"", {}},
        {u" a , b , c ", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        Lines fields;
        for (auto field : splitFields(c.line)) {
            fields.push_back(utf8(field));
        }
        EXPECT_EQ(fields, c.expected) << utf8(c.line);
    }
}

TEST(LineSyntax, SectionedLines) {
    TextFile file = text(
        "Before = 0\n"
        "  [BRAKE]  \n"
        "[Brake] x\n"
        "Current = a.csv ; old name b.csv\n"
        "Params=\n"
        "=x\n"
        "no assignment\n"
        "Key = a=b\n"
        "[ Power ]\n"
        "\xe3\x80\x80" "Wide\xe3\x80\x80=\xe3\x80\x80v\xe3\x80\x80\n"
        "[power]\n"
        "Path = x#y\n");
    // A header must fill its line apart from outer spaces: [BRAKE] matches in spite of its case,
    // "[Brake] x" is passed over, and "[ Power ]" matches nothing, so Wide still belongs to
    // section 2.
    const SectionHeader headers[] = {{u"[Power]", 1}, {u"[Brake]", 2}};
    // The section number is both input and output: lines before the first header carry this 0, and
    // the number of the last header found is left here.
    int32_t section = 0;
    Lines seen;
    // The first = divides a line, so Key gets a=b. A line without one is not reported, while an
    // empty key or value is.
    readSectionedLines(file, headers, section, [&](int32_t s, std::u16string_view key, std::u16string_view value) {
        seen.push_back(std::to_string(s) + "|" + utf8(key) + "|" + utf8(value));
    });
    EXPECT_EQ(seen, (Lines{"0|Before|0", "2|Current|a.csv", "2|Params|", "2||x", "2|Key|a=b", "2|Wide|v",
                           "1|Path|x"}));
    EXPECT_EQ(section, 1);
}

TEST(Numbers, ToInt32AndToUInt64) {
    struct IntCase {
        std::u16string_view field;
        int32_t value;
        NumberError error;
    };
    // toInt32() takes the number at the start, after optional space and one sign, and ignores what
    // follows, so 12abc gives 12. A number beyond int32 is an error rather than being wrapped or
    // clamped.
    const IntCase ints[] = {
        {u"12", 12, NumberError::none},          {u"+3", 3, NumberError::none},
        {u" -7", -7, NumberError::none},         {u"12abc", 12, NumberError::none},
        {u"2147483647", 2147483647, NumberError::none},
        {u"-2147483648", INT32_MIN, NumberError::none},
        {u"2147483648", 0, NumberError::outOfRange},
        {u"-2147483649", 0, NumberError::outOfRange},
        {u"99999999999999999999999", 0, NumberError::outOfRange},
        {u"", 0, NumberError::invalid},          {u"abc", 0, NumberError::invalid},
        {u"-", 0, NumberError::invalid},         {u"+-1", 0, NumberError::invalid},
        {u"\uff11", 0, NumberError::invalid},  // a full-width digit is no digit
    };
    for (const auto& c : ints) {
        auto result = toInt32(c.field);
        EXPECT_EQ(result.error, c.error) << utf8(c.field);
        if (c.error == NumberError::none) {
            EXPECT_EQ(result.value, c.value) << utf8(c.field);
        }
    }

    struct UIntCase {
        std::u16string_view field;
        uint64_t value;
        NumberError error;
    };
    // The size is checked before the sign is applied: -18446744073709551615 fits and becomes 2^64
    // - (2^64 - 1) = 1, while a magnitude of 2^64 is out of range.
    const UIntCase uints[] = {
        {u"007", 7, NumberError::none},
        {u"18446744073709551615", UINT64_MAX, NumberError::none},
        {u"-1", UINT64_MAX, NumberError::none},  // negated in unsigned arithmetic
        {u"-18446744073709551615", 1, NumberError::none},
        {u"18446744073709551616", 0, NumberError::outOfRange},
        {u"-18446744073709551616", 0, NumberError::outOfRange},
        {u"", 0, NumberError::invalid},
        {u"x1", 0, NumberError::invalid},
    };
    for (const auto& c : uints) {
        auto result = toUInt64(c.field);
        EXPECT_EQ(result.error, c.error) << utf8(c.field);
        if (c.error == NumberError::none) {
            EXPECT_EQ(result.value, c.value) << utf8(c.field);
        }
    }
}

TEST(Numbers, ToFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::u16string_view field;
        float value;
        NumberError error;
    };
    // The number ends where the text stops fitting: 1e is 1 because its exponent has no digits,
    // and 0x is the 0 before the x. 0x1p3 is 1 times 2^3 = 8, and -0X.8 is -8/16. Zero stays zero
    // even with exponent 999999, but a nonzero number that is too large, or below the smallest
    // normal float, is out of range. Infinity is accepted only when it is written out.
    const Case cases[] = {
        {u"12.5kPa", 12.5f, NumberError::none},
        {u"0.5s", 0.5f, NumberError::none},
        {u"-.5", -0.5f, NumberError::none},
        {u"5.", 5.0f, NumberError::none},
        {u"+1e3", 1000.0f, NumberError::none},
        {u"1e", 1.0f, NumberError::none},
        {u"2E-1x", 0.2f, NumberError::none},
        {u"0.1", 0.1f, NumberError::none},
        {u"inf", inf, NumberError::none},
        {u"-Infinity", -inf, NumberError::none},
        {u"0x1p3", 8.0f, NumberError::none},
        {u"-0X.8", -0.5f, NumberError::none},
        {u"0x", 0.0f, NumberError::none},
        {u"0xg", 0.0f, NumberError::none},
        {u"3.4028235e38", 3.4028235e38f, NumberError::none},
        {u"1.1754944e-38", 1.1754944e-38f, NumberError::none},
        {u"0e999999", 0.0f, NumberError::none},
        {u"1e39", 0, NumberError::outOfRange},
        {u"-3.5e38", 0, NumberError::outOfRange},
        {u"1e-50", 0, NumberError::outOfRange},
        {u"1e-40", 0, NumberError::outOfRange},  // would be subnormal
        {u"s0.5", 0, NumberError::invalid},
        {u"", 0, NumberError::invalid},
        {u".", 0, NumberError::invalid},
        {u"--5", 0, NumberError::invalid},
        {u"+-5", 0, NumberError::invalid},
        {u"\uff15", 0, NumberError::invalid},
    };
    for (const auto& c : cases) {
        auto result = toFloat(c.field);
        EXPECT_EQ(result.error, c.error) << utf8(c.field);
        if (c.error == NumberError::none) {
            // Compared exactly, not within a tolerance, so the text 0.1 must round to the same
            // float as the literal 0.1f.
            EXPECT_EQ(result.value, c.value) << utf8(c.field);
        }
    }
    // NaN is unequal even to itself, so these two cannot go through the table's EXPECT_EQ.
    EXPECT_TRUE(std::isnan(toFloat(u"nan").value));
    EXPECT_TRUE(std::isnan(toFloat(u"NAN(123)").value));
}

TEST(Numbers, LoadErrorMessagesNameFileAndLine) {
    const std::filesystem::path file = "/train/f.csv";
    configtest::expectLoadError([&] { requireInt32(u"x", file, 3); }, "invalid stoi argument", file, 3);
    configtest::expectLoadError([&] { requireInt32(u"3000000000", file, 4); }, "stoi argument out of range", file, 4);
    configtest::expectLoadError([&] { requireUInt64(u"", file, 5); }, "invalid stoull argument", file, 5);
    configtest::expectLoadError([&] { requireUInt64(u"99999999999999999999", file, 6); },
                                "stoull argument out of range", file, 6);
    configtest::expectLoadError([&] { requireFloat(u"s0.5", file, 7); }, "invalid stof argument", file, 7);
    configtest::expectLoadError([&] { requireFloat(u"1e39", file, 8); }, "stof argument out of range", file, 8);
    // The split gives one field, at index 0, so index 1 is just past the end.
    configtest::expectLoadError([&] { requireField(splitFields(u"60"), 1, file, 9); }, "invalid vector subscript",
                                file, 9);
}

TEST(FilePaths, BothSeparatorsAndAbsoluteNames) {
    const std::filesystem::path folder = std::filesystem::path(u8"/train/運転台/");
    EXPECT_EQ(pathUtf8(joinPath(folder, u"notch\\notch.txt")), "/train/運転台/notch/notch.txt");
    EXPECT_EQ(pathUtf8(joinPath(folder, u"curves/a\\b.csv")), "/train/運転台/curves/a/b.csv");
    EXPECT_EQ(pathUtf8(joinPath("/train/notch", u"力行.csv")), "/train/notch/力行.csv");
    // An absolute name replaces the folder, whichever separator it begins with.
    EXPECT_EQ(pathUtf8(joinPath(folder, u"/abs/x.csv")), "/abs/x.csv");
    EXPECT_EQ(pathUtf8(joinPath(folder, u"\\abs\\x.csv")), "/abs/x.csv");
    EXPECT_EQ(pathUtf8(joinPath(folder, u"")), "/train/運転台/");
    EXPECT_EQ(pathUtf8(joinPath(folder, u"\U0001F683.wav")), "/train/運転台/\xf0\x9f\x9a\x83.wav");
    // A surrogate without its partner has no UTF-8 form; it becomes U+FFFD, the bytes ef bf bd,
    // instead of making the join fail.
    EXPECT_EQ(pathUtf8(joinPath(folder, std::u16string(1, char16_t(0xD800)) + u".wav")),
              "/train/運転台/\xef\xbf\xbd.wav");
    EXPECT_EQ(pathUtf8(joinPathUtf8(folder, "kamujiku\\reset.wav")), "/train/運転台/kamujiku/reset.wav");
}

// Every join gives exactly what the path operator makes of the folder and the
// name, separators and all, whichever way it is put together.
TEST(FilePaths, AJoinIsThePathOperatorsJoin) {
    for (const std::filesystem::path& folder : {std::filesystem::path(u8"/train/運転台"), std::filesystem::path("/t/"),
                                               std::filesystem::path("rel/dir"), std::filesystem::path(""),
                                               std::filesystem::path("/"), std::filesystem::path("/a/..")}) {
        for (const std::u16string& name : {std::u16string(u"notch\\notch.txt"), std::u16string(u"a/b\\\\c.csv"),
                                          std::u16string(u"..\\x.wav"), std::u16string(u"x\\"), std::u16string(u"C:x.wav"),
                                          std::u16string(u"/abs"), std::u16string(u"\\abs"), std::u16string(u""),
                                          std::u16string(u"駆動.wav"), std::u16string(1, char16_t(0xDC00))}) {
            // Compares the native strings because the path type's own == goes element by element
            // and would take a//b and a/b as equal.
            EXPECT_EQ(joinPath(folder, name).native(), (folder / pathFromText(name)).native())
                << pathUtf8(folder) << " + " << utf8(name);
        }
    }
}

}  // namespace

namespace {

class OpenText : public configtest::TempFolder {};

TEST_F(OpenText, SkipsAByteOrderMarkOfARealFile) {
    const auto path = write("bom.txt", "\xef\xbb\xbfParams = p.csv\n");
    TextFile file = openText(path, TextDecoding::utf8);
    std::u16string line;
    ASSERT_TRUE(readLine(file, line));
    EXPECT_EQ(utf8(line), "Params = p.csv");
}

TEST_F(OpenText, AMissingFileOrAFolderIsPassedOverSilently) {
    // Both give a result with open false and no exception, unlike the pipe and the device further
    // down, which are load errors.
    for (const auto& path : {folder / "missing.txt", folder}) {
        TextFile file = openText(path, TextDecoding::utf8);
        EXPECT_FALSE(file.open) << pathUtf8(path);
    }
}

// A name missing as written is read from the file the system finds for it in
// another letter case (as Windows would), and still named as written.
TEST_F(OpenText, ANameInAnotherLetterCaseReadsTheFileThatHasIt) {
    const auto file = write("Power_Params.CSV", "RequiredNotch_Up,1\n");
    const auto named = folder / "power_params.csv";
    fakePlatform.foundFiles[named] = file;
    TextFile text = openText(named, TextDecoding::utf8);
    // The bytes are already in memory, so the fake can be cleared before the checks, and no found
    // file is left for later tests.
    resetFakePlatform();
    EXPECT_TRUE(text.open);
    EXPECT_EQ(text.bytes, "RequiredNotch_Up,1\n");
    EXPECT_EQ(text.path, named);
}

// A pipe nobody writes to would make the reader wait for ever, a device such
// as /dev/zero never ends, and a huge file would be read into memory whole.
TEST_F(OpenText, RefusesWhatIsNoRegularFileAndFilesAboveTheBound) {
    const auto fifo = folder / "fifo.txt";
    // Without the pipe the next check would meet a missing file, which is passed over silently, so
    // a failed mkfifo ends the test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    configtest::expectLoadError([&] { openText(fifo, TextDecoding::utf8); }, "not a regular file", fifo, 0);
    configtest::expectLoadError([] { openText("/dev/zero", TextDecoding::singleByte); }, "not a regular file",
                                "/dev/zero", 0);

    const auto huge = write("huge.csv", "");
    // Growing the file fills it with zero bytes. One byte above the bound is refused; exactly at
    // the bound the file is read in full.
    std::filesystem::resize_file(huge, kMaxTextFileBytes + 1);
    configtest::expectLoadError([&] { openText(huge, TextDecoding::utf8); }, "file larger than 16 MiB", huge, 0);
    std::filesystem::resize_file(huge, kMaxTextFileBytes);
    EXPECT_EQ(openText(huge, TextDecoding::utf8).bytes.size(), kMaxTextFileBytes);
}

// Files are read in pieces: one just below, at and above a piece's length
// come back whole.
TEST_F(OpenText, ReadsAFileWholeWhateverItsLength) {
    // 40000 takes two full pieces of 16384 and a rest of 7232.
    for (size_t size : {16383u, 16384u, 16385u, 40000u}) {
        std::string text(size, 'x');
        // Marks every 97th byte with a letter that depends on its position. 16384 is no multiple
        // of 97, so the marks sit at other offsets in each piece, and a piece lost, repeated or
        // swapped changes the text.
        for (size_t i = 0; i < size; i += 97) {
            text[i] = static_cast<char>('a' + i % 26);
        }
        const auto path = write("piece.txt", text);
        EXPECT_EQ(openText(path, TextDecoding::utf8).bytes, text) << size;
    }
}

}  // namespace
