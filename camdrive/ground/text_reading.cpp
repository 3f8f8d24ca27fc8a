#include "camdrive/ground/text_reading.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <fstream>

#include "camdrive/ground/load_errors.h"
#include "platform/file_names.h"

namespace {

// Decodes one UTF-8 sequence at p (n bytes available). Returns its length,
// or 0 for an invalid or incomplete sequence (overlong forms, surrogates and
// values above U+10FFFF are invalid).
size_t decodeUtf8Char(const unsigned char* p, size_t n, char32_t& codePoint) {
    unsigned char lead = p[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (n < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        unsigned char c = p[i];
        unsigned char lo = i == 1 ? low : 0x80;
        unsigned char hi = i == 1 ? high : 0xBF;
        if (c < lo || c > hi) {
            return 0;
        }
        codePoint = (codePoint << 6) | (c & 0x3Fu);
    }
    return length;
}

void appendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

void appendUtf8(std::u8string& out, char32_t c) {
    if (c < 0x80) [[likely]] {
        out.push_back(static_cast<char8_t>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char8_t>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char8_t>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char8_t>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char8_t>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char8_t>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char8_t>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char8_t>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char8_t>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char8_t>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::u8string utf8FromUtf16(std::u16string_view text) {
    std::u8string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Skips white space and reads an optional sign; returns the position after them.
size_t skipSpaceAndSign(std::u16string_view field, bool& negative) {
    size_t i = 0;
    while (i < field.size() && isSpace(field[i])) {
        ++i;
    }
    negative = false;
    if (i < field.size() && (field[i] == u'+' || field[i] == u'-')) {
        negative = field[i] == u'-';
        ++i;
    }
    return i;
}

// The decimal digits from position i as an unsigned magnitude; `overflow`
// when it exceeds 64 bits. False when there is no digit.
bool readMagnitude(std::u16string_view field, size_t i, uint64_t& magnitude, bool& overflow) {
    magnitude = 0;
    overflow = false;
    if (i >= field.size() || !isDigit(field[i])) {
        return false;
    }
    for (; i < field.size() && isDigit(field[i]); ++i) {
        uint64_t digit = static_cast<uint64_t>(field[i] - u'0');
        if (magnitude > (UINT64_MAX - digit) / 10) {
            overflow = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    return true;
}

}  // namespace

namespace {

// A UTF-8 byte-order mark at the very start is not text: a key, a path or a
// header that began with U+FEFF would never match. (In single-byte files,
// which hold ASCII numbers, it could only sit in the discarded header.)
void skipByteOrderMark(TextFile& file) {
    if (file.bytes.starts_with("\xEF\xBB\xBF")) {
        file.next = 3;
    }
}

}  // namespace

// ---- File names ----

std::filesystem::path pathFromText(std::u16string_view name) {
    using Native = std::filesystem::path::string_type;
    using Char = Native::value_type;
    std::filesystem::path path;
    if (sizeof(Char) == sizeof(char16_t)) {
        // Wide paths are UTF-16 themselves: every code unit is kept as it is.
        Native native;
        native.reserve(name.size());
        for (char16_t c : name) {
            native.push_back(static_cast<Char>(c == u'\\' ? u'/' : c));
        }
        path = std::filesystem::path(std::move(native));
    } else {
        std::u8string utf8 = utf8FromUtf16(name);
        for (auto& c : utf8) {
            if (c == u8'\\') {
                c = u8'/';
            }
        }
        path = std::filesystem::path(utf8);
    }
    path.make_preferred();
    return path;
}

namespace {

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

std::filesystem::path joinPath(const std::filesystem::path& folder, std::u16string_view name) {
    // The usual case, a relative name without a drive or a root below a
    // folder that names one: folder, separator and name, which is what
    // the path operator makes of them, put together without parsing either.
    using Native = std::filesystem::path::string_type;
    using Char = Native::value_type;
    constexpr auto kSeparator = std::filesystem::path::preferred_separator;
    const Native& base = folder.native();
    const bool endsWithSeparator = !base.empty() && (base.back() == Char('/') || base.back() == kSeparator);
    const bool plainRelative = !name.empty() && !isSeparator(name.front()) &&
                               name.find(u':') == std::u16string_view::npos &&
                               (endsWithSeparator || folder.has_filename());
    if (!plainRelative) {
        return folder / pathFromText(name);
    }
    Native native;
    native.reserve(base.size() + 1 + name.size());
    native += base;
    if (!endsWithSeparator) {
        native += kSeparator;
    }
    if constexpr (sizeof(Char) == sizeof(char16_t)) {
        for (char16_t c : name) {
            native.push_back(isSeparator(c) ? kSeparator : static_cast<Char>(c));
        }
    } else {
        for (char8_t c : utf8FromUtf16(name)) {
            native.push_back(c == u8'\\' || c == u8'/' ? kSeparator : static_cast<Char>(c));
        }
    }
    return std::filesystem::path(std::move(native));
}

std::filesystem::path joinPathUtf8(const std::filesystem::path& folder, std::string_view utf8Name) {
    return joinPath(folder, utf16FromUtf8(utf8Name).value_or(std::u16string()));
}

// ---- Files and lines ----

TextFile openText(const std::filesystem::path& path, TextDecoding decoding) {
    TextFile file;
    file.path = path;
    file.decoding = decoding;
    // Only a regular file is read: a folder is passed over like a missing
    // file, while a device or a pipe (which may never end or never answer)
    // is refused before it is opened.
    // Found as Windows finds a name: a name in another letter case serves,
    // looked for only when the name as given is not there.
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    std::filesystem::path otherCase;
    if (error || status.type() == std::filesystem::file_type::not_found) {
        otherCase = platform::findFile(path).path;
        status = std::filesystem::status(otherCase, error);
    }
    const std::filesystem::path& found = otherCase.empty() ? path : otherCase;
    if (error || status.type() == std::filesystem::file_type::not_found ||
        status.type() == std::filesystem::file_type::directory) {
        return file;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        failLoad(path, 0, "not a regular file");
    }
    // A bare file buffer: no stream state or locale to set up per file.
    std::filebuf in;
    if (in.open(found, std::ios::in | std::ios::binary) == nullptr) {
        return file;
    }
    // As many bytes as the file has now in one read, then whatever it has
    // grown by since; a read error ends the text where it happened, as the
    // end of the file would.
    const auto size = in.pubseekoff(0, std::ios::end, std::ios::in);
    in.pubseekoff(0, std::ios::beg, std::ios::in);
    if (size > static_cast<std::streamoff>(kMaxTextFileBytes)) {
        failLoad(path, 0, "file larger than 16 MiB");
    }
    if (size > 0) {
        file.bytes.resize(static_cast<size_t>(size));
        const auto got = in.sgetn(file.bytes.data(), static_cast<std::streamsize>(size));
        file.bytes.resize(static_cast<size_t>(std::max<std::streamsize>(got, 0)));
    }
    char more[4096];
    for (std::streamsize got = 0; (got = in.sgetn(more, sizeof more)) > 0;) {
        file.bytes.append(more, static_cast<size_t>(got));
        // Checked while reading, so a file that grows meanwhile is refused too.
        if (file.bytes.size() > kMaxTextFileBytes) {
            failLoad(path, 0, "file larger than 16 MiB");
        }
    }
    file.open = true;
    skipByteOrderMark(file);
    return file;
}

TextFile textFromBytes(std::string_view bytes, TextDecoding decoding, std::filesystem::path name) {
    TextFile file;
    file.path = std::move(name);
    file.bytes.assign(bytes);
    file.decoding = decoding;
    file.open = true;
    skipByteOrderMark(file);
    return file;
}

bool readLine(TextFile& file, std::u16string& line) {
    line.clear();
    if (!file.open || file.ended) {
        return false;
    }
    ++file.lineNumber;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.bytes.data());
    const size_t size = file.bytes.size();
    while (file.next < size) {
        unsigned char byte = bytes[file.next];
        if (byte == '\n') {
            ++file.next;
            // A carriage return is one code unit from one byte in both
            // decodings, so this is the byte just before the line feed.
            if (!line.empty() && line.back() == u'\r') {
                line.pop_back();
            }
            return true;
        }
        if (file.decoding == TextDecoding::singleByte || byte < 0x80) {
            // The run of one-byte characters up to the line's end or the
            // next multi-byte character, added at once.
            size_t end = file.next + 1;
            while (end < size && bytes[end] != '\n' && (file.decoding == TextDecoding::singleByte || bytes[end] < 0x80)) {
                ++end;
            }
            const size_t at = line.size();
            line.resize(at + (end - file.next));
            std::copy(bytes + file.next, bytes + end, line.begin() + static_cast<std::ptrdiff_t>(at));
            file.next = end;
            continue;
        }
        char32_t codePoint = 0;
        size_t length = decodeUtf8Char(bytes + file.next, size - file.next, codePoint);
        if (length == 0) {
            file.ended = true;
            return true;
        }
        appendUtf16(line, codePoint);
        file.next += length;
    }
    file.ended = true;
    return true;
}

std::optional<std::u16string> utf16FromUtf8(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        char32_t codePoint = 0;
        size_t length = decodeUtf8Char(bytes + i, utf8.size() - i, codePoint);
        if (length == 0) {
            return std::nullopt;
        }
        appendUtf16(out, codePoint);
        i += length;
    }
    return out;
}

// ---- Line syntax ----

bool isSpace(char16_t c) {
    if (c <= 0x20) {
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    }
    if (c < 0x85) {
        return false;
    }
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u16string_view stripComment(std::u16string_view line) {
    return line.substr(0, line.find_first_of(u";#"));
}

std::u16string_view trimSpace(std::u16string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

std::optional<KeyValue> splitKeyValue(std::u16string_view line) {
    auto equals = line.find(u'=');
    if (equals == std::u16string_view::npos) {
        return std::nullopt;
    }
    return KeyValue{trimSpace(line.substr(0, equals)), trimSpace(line.substr(equals + 1))};
}

Fields splitFields(std::u16string_view line) {
    Fields fields;
    fields.reserve(static_cast<size_t>(std::count(line.begin(), line.end(), u',')) + 1);
    size_t start = 0;
    while (start < line.size()) {
        size_t comma = line.find(u',', start);
        if (comma == std::u16string_view::npos) {
            fields.push_back(trimSpace(line.substr(start)));
            break;
        }
        fields.push_back(trimSpace(line.substr(start, comma - start)));
        start = comma + 1;
    }
    return fields;
}

// ---- Numbers ----

Converted<int32_t> toInt32(std::u16string_view field) {
    bool negative = false;
    size_t i = skipSpaceAndSign(field, negative);
    uint64_t magnitude = 0;
    bool overflow = false;
    if (!readMagnitude(field, i, magnitude, overflow)) {
        return {0, NumberError::invalid};
    }
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (overflow || magnitude > limit) {
        return {0, NumberError::outOfRange};
    }
    int64_t value = static_cast<int64_t>(magnitude);
    return {static_cast<int32_t>(negative ? -value : value), NumberError::none};
}

Converted<uint64_t> toUInt64(std::u16string_view field) {
    bool negative = false;
    size_t i = skipSpaceAndSign(field, negative);
    uint64_t magnitude = 0;
    bool overflow = false;
    if (!readMagnitude(field, i, magnitude, overflow)) {
        return {0, NumberError::invalid};
    }
    if (overflow) {
        return {0, NumberError::outOfRange};
    }
    return {negative ? 0 - magnitude : magnitude, NumberError::none};
}

Converted<float> toFloat(std::u16string_view field) {
    bool negative = false;
    size_t i = skipSpaceAndSign(field, negative);
    // Only ASCII characters can belong to a number; the rest is ignored anyway.
    std::string text;
    for (; i < field.size() && field[i] < 0x80; ++i) {
        text.push_back(static_cast<char>(field[i]));
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '-') {
        return {0, NumberError::invalid};  // a second sign
    }
    float value = 0;
    std::from_chars_result result{};
    if (end - begin >= 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        if (end - begin > 2 && begin[2] != '-') {
            result = std::from_chars(begin + 2, end, value, std::chars_format::hex);
        } else {
            result.ec = std::errc::invalid_argument;
        }
        if (result.ec == std::errc::invalid_argument) {
            value = 0;  // "0x" with no hexadecimal number after it is the number 0
            result.ec = std::errc();
        }
    } else {
        result = std::from_chars(begin, end, value);
    }
    if (result.ec == std::errc::result_out_of_range) {
        return {0, NumberError::outOfRange};
    }
    if (result.ec != std::errc()) {
        return {0, NumberError::invalid};
    }
    if (std::isfinite(value) && value != 0 && std::fabs(value) < FLT_MIN) {
        return {0, NumberError::outOfRange};
    }
    return {negative ? -value : value, NumberError::none};
}

// ---- Load errors ----

void failLoad(const std::filesystem::path& file, int line, const std::string& message) {
    throw LoadError(message, file, line);
}

namespace {

template <typename T>
T require(Converted<T> converted, const char* invalid, const char* outOfRange, const std::filesystem::path& file,
          int line) {
    if (converted.error == NumberError::invalid) {
        failLoad(file, line, invalid);
    }
    if (converted.error == NumberError::outOfRange) {
        failLoad(file, line, outOfRange);
    }
    return converted.value;
}

}  // namespace

int32_t requireInt32(std::u16string_view field, const std::filesystem::path& file, int line) {
    return require(toInt32(field), "invalid stoi argument", "stoi argument out of range", file, line);
}

uint64_t requireUInt64(std::u16string_view field, const std::filesystem::path& file, int line) {
    return require(toUInt64(field), "invalid stoull argument", "stoull argument out of range", file, line);
}

float requireFloat(std::u16string_view field, const std::filesystem::path& file, int line) {
    return require(toFloat(field), "invalid stof argument", "stof argument out of range", file, line);
}

std::u16string_view requireField(const Fields& fields, size_t index, const std::filesystem::path& file, int line) {
    if (index >= fields.size()) {
        failLoad(file, line, "invalid vector subscript");
    }
    return fields[index];
}
