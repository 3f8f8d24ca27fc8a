// The reading rules shared by every configuration file of camdrive: how a
// file name becomes a path, how a file is decoded and cut into lines, how
// comments and white space go, the field and key = value syntaxes, and the
// number conversions with their load error messages.
//
// A line is a string of UTF-16 code units (std::u16string on every
// platform), so comparisons and splits give the same results everywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- File names ----

// Converts a file name of the configuration files to a path. Both '\' and
// '/' separate folders on every platform.
std::filesystem::path pathFromText(std::u16string_view name);

// The name joined to the folder with one separator; an absolute name stands
// by itself.
std::filesystem::path joinPath(const std::filesystem::path& folder, std::u16string_view name);
std::filesystem::path joinPathUtf8(const std::filesystem::path& folder, std::string_view utf8Name);

// ---- Files and lines ----

enum class TextDecoding : uint8_t {
    utf8,        // UTF-8 bytes to UTF-16 code units
    singleByte,  // each byte becomes the code unit of the same value
};

// An open configuration file. The whole file is read when it is opened and
// then handed out line by line.
struct TextFile {
    std::filesystem::path path;  // for error reports
    std::string bytes;
    size_t next = 0;
    TextDecoding decoding = TextDecoding::utf8;
    bool open = false;
    bool ended = false;
    int lineNumber = 0;  // 1-based number of the line last read
};

// No configuration file comes near this size; a larger one is refused
// rather than read into memory.
inline constexpr size_t kMaxTextFileBytes = size_t{16} << 20;

// The file's contents, or a file that is not open when it is missing, is a
// folder or cannot be opened. A UTF-8 byte-order mark at the start is
// skipped. Throws LoadError for anything but a regular file (a device, a
// pipe) and for a file larger than kMaxTextFileBytes.
TextFile openText(const std::filesystem::path& path, TextDecoding decoding);

// A file made from bytes already in memory (tests, fuzzing).
TextFile textFromBytes(std::string_view bytes, TextDecoding decoding, std::filesystem::path name = {});

// The next line without its line feed (and without a carriage return just
// before that line feed). False at end of file. After a final line feed one
// further, empty line comes. A byte sequence that is not valid UTF-8 ends
// the file there: the text before it is the last line.
bool readLine(TextFile& file, std::u16string& line);

// UTF-8 to UTF-16, strictly; nullopt for bytes that are not valid UTF-8.
std::optional<std::u16string> utf16FromUtf8(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::u8string utf8FromUtf16(std::u16string_view text);

// ---- Line syntax ----

// White space, the same set on every platform: the six C-locale space
// characters (space, tab, LF, VT, FF, CR) and the other characters of
// Unicode's White_Space property (U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). U+FEFF is not space.
bool isSpace(char16_t c);

// The line cut at its first ';' or '#'.
std::u16string_view stripComment(std::u16string_view line);
std::u16string_view trimSpace(std::u16string_view text);

// Letters A-Z and a-z match regardless of case; every other code unit only
// itself.
bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b);

struct KeyValue {
    std::u16string_view key;
    std::u16string_view value;
};

// Key and value around the first '=', both trimmed; nullopt without '='.
std::optional<KeyValue> splitKeyValue(std::u16string_view line);

// Fields cut at every comma and trimmed. A comma at the very end gives no
// trailing empty field; an empty line gives no fields. The fields point into
// the line.
using Fields = std::vector<std::u16string_view>;
Fields splitFields(std::u16string_view line);

// A section header of a sectioned file and the section number it selects.
struct SectionHeader {
    std::u16string_view text;  // with its brackets
    int32_t section;
};

// Reads sectioned key = value lines: comments and blank lines are dropped, a
// line that is a header (whole, regardless of case) sets `section`, and every
// other line with an '=' goes to onKey(section, key, value).
template <typename OnKey>
void readSectionedLines(TextFile& file, std::span<const SectionHeader> headers, int32_t& section, OnKey&& onKey) {
    std::u16string line;
    while (readLine(file, line)) {
        auto text = trimSpace(stripComment(line));
        if (text.empty()) {
            continue;
        }
        bool header = false;
        for (const auto& candidate : headers) {
            if (equalsIgnoringCase(text, candidate.text)) {
                section = candidate.section;
                header = true;
                break;
            }
        }
        if (header) {
            continue;
        }
        if (auto assignment = splitKeyValue(text)) {
            onKey(section, assignment->key, assignment->value);
        }
    }
}

// ---- Numbers ----

// The C conversions (strtol, strtoull, strtof): optional white space and
// sign, then the number; what follows it is ignored.
enum class NumberError : uint8_t { none, invalid, outOfRange };

template <typename T>
struct Converted {
    T value{};
    NumberError error = NumberError::none;
};

// Base 10, within int32.
Converted<int32_t> toInt32(std::u16string_view field);
// Base 10; a '-' negates in unsigned arithmetic, as strtoull does.
Converted<uint64_t> toUInt64(std::u16string_view field);
// Decimal or hexadecimal (0x) floating point, inf, infinity, nan, nan(...).
// Out of range: a finite number too large for a float, and a number that is
// not zero but comes out below the smallest normal float (as the C library
// reports underflow).
Converted<float> toFloat(std::u16string_view field);

// ---- Load errors ----
// These throw LoadError (camdrive/ground/load_errors.h) for the file and line.

[[noreturn]] void failLoad(const std::filesystem::path& file, int line, const std::string& message);

int32_t requireInt32(std::u16string_view field, const std::filesystem::path& file, int line);
uint64_t requireUInt64(std::u16string_view field, const std::filesystem::path& file, int line);
float requireFloat(std::u16string_view field, const std::filesystem::path& file, int line);

// The field at the index; "invalid vector subscript" when the line has fewer.
std::u16string_view requireField(const Fields& fields, size_t index, const std::filesystem::path& file, int line);

// The same for the line last read from the file.
inline int32_t requireInt32(std::u16string_view field, const TextFile& file) {
    return requireInt32(field, file.path, file.lineNumber);
}
inline uint64_t requireUInt64(std::u16string_view field, const TextFile& file) {
    return requireUInt64(field, file.path, file.lineNumber);
}
inline float requireFloat(std::u16string_view field, const TextFile& file) {
    return requireFloat(field, file.path, file.lineNumber);
}
inline std::u16string_view requireField(const Fields& fields, size_t index, const TextFile& file) {
    return requireField(fields, index, file.path, file.lineNumber);
}
