/*
 * Checks a train folder's configuration and turns what is wrong with it into findings that name
 * the file, the line and the remedy. examineTrain first runs camdrive's own readers, which fill
 * the global tables and loadErrors, then takes a closer look at the files, using the paths and
 * columns those tables now hold. The file names collected on the way are looked for on disk
 * afterwards, and load errors that got no finding of their own are added near the end. The checks
 * share one Examination, and since the globals are reset at the start, two trains cannot be
 * examined at the same time.
 */
#include "tools/bench/findings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "camdrive/config/motor_sound_config.h"
#include "camdrive/config/needle_tables.h"
#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/ground/panel_state.h"
#include "camdrive/ground/text_reading.h"
#include "tools/bench/bench.h"
#include "tools/bench/files.h"
#include "tools/bench/host_model.h"
#include "tools/bench/system.h"
#include "platform/file_names.h"
#include "platform/utf8_path.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

// A file with more than this many findings is not worth listing further.
constexpr size_t kMaxFindingsPerFile = 20;
// Names longer than this are compared by their start only.
constexpr size_t kMaxComparedName = 64;

// A file a configuration names, where it names it.
struct NamedFile {
    std::string namedIn;  // relative to the folder
    int line = 0;
    std::string what;     // the key, as "[Power] Params"
    std::u16string text;  // the name as written
    fs::path path;        // as camdrive joins it
};

// The state of one examineTrain call, handed by reference through the checks. `file` and `reader`
// describe the file in hand: add stamps `file` on each finding, and the messages take `reader`
// from here, so both must be set before a check reports anything.
struct Examination {
    // climbOf relies on the closing separator: without it, a folder `Trains/A` would also match
    // the start of `Trains/AB/x.wav`. Because of it, parent_path() of this path is the train
    // folder itself, not the folder above, and several checks below use it that way.
    fs::path folder;  // absolute, ending in a separator
    // The files the configurations name, by file and key: the last assignment wins.
    std::map<std::string, NamedFile> named;
    // Not owned, and null when the caller wants the findings alone; test it before each use.
    TrainFiles* files = nullptr;
    // How many folders a name climbs from the train folder to the top of its
    // drive (the fewer by its path as given and by its real path), and how
    // far up a name may lead: no further than the run's copy reaches.
    int foldersToTop = 0;
    // The smaller of kMaxFoldersAbove and foldersToTop, so it does not exceed foldersToTop.
    int foldersAllowed = 0;
    std::vector<Finding> findings;
    std::string file;  // the file being examined, relative to the folder
    // Findings listed for `file` so far, which add holds to kMaxFindingsPerFile. It must go back
    // to 0 whenever `file` changes, or one file's findings would use up the next one's share.
    size_t inFile = 0;
    bool truncated = false;
    std::string reader = "camdrive";  // who reads the file being examined
};

// A path outside the train folder comes back whole instead of as a chain of `..`. findingText
// copes with both forms, since joining an absolute path to the train folder yields that absolute
// path.
std::string relative(const Examination& exam, const fs::path& path) {
    const auto text = path.lexically_relative(exam.folder).generic_u8string();
    if (text.empty() || text.starts_with(u8"..")) return utf8Of(path);
    return {text.begin(), text.end()};
}

// Starts a new file's count and puts the reader back to camdrive, so a caller with another reader
// has to set it after this call, as openExamined does.
void beginFile(Examination& exam, const fs::path& path) {
    exam.file = relative(exam, path);
    exam.inFile = 0;
    exam.truncated = false;
    exam.reader = "camdrive";
}

// Adds a finding for the current file, up to the limit. With 25 findings in one file, the first 20
// are listed, the 21st is replaced by a single warning that there are more, and the other four are
// dropped. That warning does not count towards `inFile`; `truncated` keeps it from being repeated.
void add(Examination& exam, Severity severity, int line, const std::string& message) {
    if (exam.inFile >= kMaxFindingsPerFile) {
        if (!exam.truncated) {
            exam.findings.push_back({Severity::warning, exam.file, 0,
                                     "has more findings than are listed here; correct these and check again"});
            exam.truncated = true;
        }
        return;
    }
    ++exam.inFile;
    exam.findings.push_back({severity, exam.file, line, message});
}

std::string text(std::u16string_view units) {
    const auto utf8 = utf8FromUtf16(units);
    return {utf8.begin(), utf8.end()};
}

// What a field holds as the author typed it: a single-byte file's bytes are
// shown as the UTF-8 they most likely are.
std::u16string authored(std::u16string_view field, TextDecoding decoding) {
    if (decoding == TextDecoding::utf8) return std::u16string(field);
    std::string bytes;
    for (char16_t c : field) bytes.push_back(static_cast<char>(c & 0xFF));
    // Bytes that do not form UTF-8 leave the field as it was decoded, so there is still something
    // to show.
    return utf16FromUtf8(bytes).value_or(std::u16string(field));
}

// Quotes a name for a message, cut after kMaxComparedName units: a name of 70 units shows its
// first 64 and then three dots, which keeps a stray long line from filling the report.
std::string inQuotes(std::u16string_view units) {
    // Appended in turn: prepending to a temporary trips g++ 12's -Wrestrict at -O3.
    std::string quoted = "\"";
    quoted += text(units.substr(0, kMaxComparedName));
    quoted += units.size() > kMaxComparedName ? "...\"" : "\"";
    return quoted;
}

// Folds ASCII letters only; other characters, full-width letters included, compare as they are.
char16_t folded(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

// Counts the single-character insertions, deletions and replacements that turn `a` into `b`,
// ignoring ASCII case. One row of the table is kept and overwritten for each character of `a`.
// `Parms` against `Params` gives 1, for the missing letter, and `params` against `Params` gives 0.
// Only `a` is cut to kMaxComparedName, since it is the text typed in a file, while `b` comes from
// the short lists of known names.
size_t nameDistance(std::u16string_view a, std::u16string_view b) {
    a = a.substr(0, kMaxComparedName);
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old value is needed as the diagonal of the next column, and the assignment below
            // overwrites it.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

namespace {

// On a tie the candidate listed first wins, because a later one must be strictly closer. The
// result is empty when `known` is empty, and it is a view into the candidate's own text, so the
// owner of that text must outlive it.
std::u16string_view nearest(std::u16string_view name, const std::vector<std::u16string_view>& known) {
    std::u16string_view best;
    size_t bestDistance = SIZE_MAX;
    for (const auto candidate : known) {
        const size_t d = nameDistance(name, candidate);
        if (d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

// ---- Encodings ----

// A file camdrive decodes as UTF-8 that is not UTF-8: an error naming what
// it looks like and the first line concerned. True when what camdrive reads
// of it is no text at all (UTF-16, NUL bytes), so its lines need no closer look.
bool examineEncoding(Examination& exam, const std::string& bytes) {
    constexpr const char* kSave = "open it in your text editor and save it as UTF-8 (in Notepad: Save as, Encoding UTF-8)";
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        add(exam, Severity::error, 1,
            std::string("is saved as UTF-16 (Notepad's \"Unicode\"); " + exam.reader + " reads UTF-8 only and reads nothing of it: ") + kSave);
        return true;
    }
    // Plain ASCII text saved as UTF-16 has a NUL in every second byte, all at even or all at odd
    // offsets depending on the byte order. Counting the two sides apart tells such a file from one
    // that merely holds some stray NULs.
    size_t nulEven = 0, nulOdd = 0;
    size_t firstNul = std::string::npos;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        (i % 2 == 0 ? nulEven : nulOdd) += 1;
        if (firstNul == std::string::npos) firstNul = i;
    }
    if (firstNul != std::string::npos) {
        const size_t pairs = bytes.size() / 2;
        const size_t more = std::max(nulEven, nulOdd), fewer = std::min(nulEven, nulOdd);
        // At least a quarter of the byte pairs must have their NUL on the same side, and the other
        // side may hold at most an eighth as many. `AB` as 41 00 42 00 has 2 pairs, 2 odd NULs and
        // 0 even ones, so it passes. A 400-byte file with a single NUL has 200 pairs, and 1 * 4
        // falls short of 200, so it gets the message about NUL bytes.
        if (more * 4 >= pairs && fewer * 8 <= more) {
            add(exam, Severity::error, 1,
                std::string("is saved as UTF-16 without a byte-order mark; " + exam.reader + " reads UTF-8 only and finds none of "
                            "its keys or numbers: ") + kSave);
        } else {
            const int line = static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(firstNul), '\n')) + 1;
            add(exam, Severity::error, line,
                std::string("holds NUL bytes, so it is no text file as " + exam.reader + " reads them: ") + kSave);
        }
        return true;
    }
    size_t start = 0;
    int line = 1;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        // Each line is decoded by itself so that the finding can name the first bad one. Cutting
        // at the newline byte is sound because that byte does not occur inside a UTF-8 sequence.
        // The guess at Shift-JIS looks at the whole file, as one line may be too short to judge
        // by.
        if (!utf16FromUtf8(std::string_view(bytes).substr(start, end - start))) {
            const bool shiftJis = decodesAsShiftJis(bytes);
            add(exam, Severity::error, line,
                std::string(shiftJis ? "is saved as Shift-JIS (the usual setting of Japanese editors)"
                                     : "is not UTF-8 text (it holds bytes of another encoding)") +
                    "; " + exam.reader + " reads UTF-8 only and loses everything from this line on: " + kSave);
            // False although an error was reported: the lines above this one are still read, so
            // the caller goes on to examine them.
            return false;
        }
        start = end + 1;
        ++line;
    }
    return false;
}

// Opens a file as camdrive does; nothing when it is not there or cannot be
// read (then the error is reported).
std::optional<TextFile> openExamined(Examination& exam, const fs::path& path, TextDecoding decoding, bool& noText,
                                     const char* reader = "camdrive") {
    noText = false;
    beginFile(exam, path);
    // Has to follow beginFile, which sets the reader to camdrive, and to precede examineEncoding,
    // whose messages name it.
    exam.reader = reader;
    TextFile file;
    try {
        file = openText(path, decoding);
    } catch (const LoadError& error) {
        // findingText puts the file and the line in front later, so the text is asked for with
        // neither and loses its first two characters.
        add(exam, Severity::error, 0, loadErrorText("", 0, error.what()).substr(2));
        return std::nullopt;
    }
    // A file that is not there gets no finding here; whether it has to exist is settled by
    // examineFound, which knows who names it.
    if (!file.open) return std::nullopt;
    // Single-byte files skip the encoding check, so a motor table whose header is in another
    // encoding gives no finding for that. `noText` then stays false.
    if (decoding == TextDecoding::utf8) noText = examineEncoding(exam, file.bytes);
    return file;
}

// ---- Numbers ----

enum class NumberKind : uint8_t { decimal, integer };

bool isFullWidthDigit(char16_t c) { return c >= u'\uFF10' && c <= u'\uFF19'; }

// Builds what the author probably meant, to test whether the field would then read as a number:
// `O.5` becomes `0.5`. It replaces the letter O wherever it stands, so the result serves for that
// test and is not shown to the user.
std::u16string withAsciiDigits(std::u16string_view field) {
    std::u16string out(field);
    for (auto& c : out) {
        if (isFullWidthDigit(c)) c = static_cast<char16_t>(u'0' + (c - u'\uFF10'));
        if (c == u'\uFF0E') c = u'.';
        if (c == u'\uFF0D' || c == u'\u2212') c = u'-';
        if (c == u'O' || c == u'o') c = u'0';
    }
    return out;
}

// Nine significant digits are enough to tell any two different floats apart.
std::string shownNumber(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

// The number camdrive reads from a field, checked: an error when it reads
// none (which ends its reading of the file), a warning when it reads one
// other than was typed. `what` names the key or column.
std::optional<double> examineNumber(Examination& exam, int line, const std::string& what, std::u16string_view field,
                                    NumberKind kind, TextDecoding decoding) {
    const std::u16string typed = authored(field, decoding);
    const bool fullWidth = std::any_of(typed.begin(), typed.end(), isFullWidthDigit);
    if (field.empty()) {
        add(exam, Severity::error, line,
            what + " is empty; " + exam.reader + " stops reading this file at this line: write a number there");
        return std::nullopt;
    }
    NumberError error = NumberError::none;
    double value = 0.0;
    if (kind == NumberKind::decimal) {
        const auto converted = toFloat(field);
        error = converted.error;
        value = converted.value;
    } else {
        const auto converted = toInt32(field);
        error = converted.error;
        value = converted.value;
    }
    if (error != NumberError::none) {
        // The order matters: full-width digits are asked about before the letter O, because
        // withAsciiDigits replaces both and would otherwise put the blame on the O. The advice
        // about the O is given only when the field reads as a number after the replacement, so a
        // word such as `Off` falls through to the general text.
        std::string why;
        if (error == NumberError::outOfRange) {
            why = "is too large for " + exam.reader + "'s numbers";
        } else if (fullWidth) {
            why = "is written in full-width digits, which " + exam.reader + " cannot read; type them as ordinary (half-width) digits";
        } else if (!typed.empty() && (typed[0] == u'O' || typed[0] == u'o') &&
                   toFloat(withAsciiDigits(typed)).error == NumberError::none) {
            why = "starts with the letter O, not a zero; type the digit 0";
        } else {
            why = "is not a number; write a number there";
        }
        add(exam, Severity::error, line,
            what + " " + inQuotes(typed) + " " + why + " (" + exam.reader + " stops reading this file at this line)");
        return std::nullopt;
    }
    // A conversion can succeed and still give infinity or NaN. NaN compares false with every
    // bound, so it would slip through the range checks of the callers if it were returned.
    if (!std::isfinite(value)) {
        add(exam, Severity::error, line, what + " " + inQuotes(typed) + " is not a finite number; write a number there");
        return std::nullopt;
    }
    // What follows the number, which camdrive ignores: as the C conversion
    // would end, on the ASCII text.
    const std::string ascii = text(field);
    char* end = nullptr;
    // Repeats the conversion just to learn where it ends. The decimal field `12A` leaves the rest
    // `A`, and the whole number `3.0` leaves `.0`, since strtoll stops at the point.
    if (kind == NumberKind::decimal) {
        (void)std::strtod(ascii.c_str(), &end);
    } else {
        (void)std::strtoll(ascii.c_str(), &end, 10);
    }
    const std::string rest = end == nullptr ? std::string() : std::string(end);
    if (!rest.empty()) {
        const std::string reads = exam.reader + " reads " + shownNumber(value);
        std::string advice;
        if (fullWidth) {
            advice = "it holds full-width digits, which " + exam.reader + " does not read; type them as ordinary (half-width) digits";
        } else if (rest.find_first_of("Oo") != std::string::npos &&
                   toFloat(withAsciiDigits(typed)).error == NumberError::none) {
            // `1O` is read as 1 with the rest `O`; with zeros put in it reads as a number, so the
            // advice is about the letter.
            advice = "the letter O is not a zero; type the digit 0";
        } else if (rest[0] == ',') {
            // Comes up for key = value files, where the value is kept in one piece: `0,5` is read
            // as 0 with the rest `,5`. In the comma lists and tables the field has already been
            // split there, and the checks on the field count speak of it instead.
            advice = "a decimal comma ends the number; write a decimal point (0.5, not 0,5)";
        } else if (kind == NumberKind::integer && rest[0] == '.') {
            advice = "this value is a whole number; write it without a decimal point";
        } else {
            advice = "it ignores the text after the number; write the number alone (units belong in a comment after ';')";
        }
        add(exam, Severity::warning, line, what + " " + inQuotes(typed) + ": " + reads + "; " + advice);
    }
    return value;
}

// ---- Sectioned key = value files ----

struct Section {
    // The header with its brackets, matched without regard to letter case.
    std::u16string_view header;
    // A number private to each file's list. The check of that file uses it to say which section is
    // in force, and an id with no entry in the list stands for being before any section.
    int32_t id;
    std::vector<std::u16string_view> keys;
};

// A line that looks like a section header and is none: camdrive ignores it,
// and the keys below it stay in the section before.
void unknownSection(Examination& exam, int line, std::u16string_view found, const std::vector<Section>& sections) {
    std::vector<std::u16string_view> headers;
    for (const auto& section : sections) headers.push_back(section.header);
    std::u16string squeezed;
    for (char16_t c : found) {
        if (!isSpace(c)) squeezed.push_back(c);
    }
    // Blanks are left out before the comparison, so `[ Power ]` is squeezed to `[Power]` and
    // matches at distance 0. The difference in length between the two then brings in the hint
    // about blanks inside the brackets.
    const auto best = nearest(squeezed, headers);
    add(exam, Severity::warning, line,
        "section " + inQuotes(found) + " is not one camdrive knows, so it ignores the line and the keys below it stay "
        "in the section before; the nearest known section is " + text(best) +
            (squeezed.size() != found.size() ? " (write it without blanks inside the brackets)" : ""));
}

// `sectionName` is empty for files without sections, and the message then leaves out the section.
void unknownKey(Examination& exam, int line, std::u16string_view key, std::u16string_view sectionName,
                const std::vector<std::u16string_view>& known) {
    std::string message = "key " + inQuotes(key) + " is not one " + exam.reader + " knows" +
                          (sectionName.empty() ? std::string() : " in " + text(sectionName)) + ", so it ignores the line";
    if (!known.empty()) message += "; the nearest known key is " + text(nearest(key, known));
    add(exam, Severity::warning, line, message);
}

// Walks a sectioned file as camdrive does; onKey gets the section in force.
template <typename OnKey>
void examineSectioned(Examination& exam, TextFile& file, const std::vector<Section>& sections, int32_t section,
                      OnKey&& onKey) {
    std::u16string line;
    while (readLine(file, line)) {
        // Comments go before the blanks are trimmed, so a line holding nothing but a comment ends
        // up empty and is skipped.
        const auto content = trimSpace(stripComment(line));
        if (content.empty()) continue;
        // Known headers are tested before anything else. A line that fails this test leaves
        // `section` as it was, which is why the keys below a misspelt header are judged by the
        // section before it.
        const auto header = std::find_if(sections.begin(), sections.end(),
                                         [&](const Section& s) { return equalsIgnoringCase(content, s.header); });
        if (header != sections.end()) {
            section = header->id;
            continue;
        }
        const auto assignment = splitKeyValue(content);
        // A bracketed line counts as a failed header when it has no assignment or ends in a
        // bracket, so `[Powr]` and `[a=b]` are reported as sections, while `[a=b` is passed on as
        // a key. With no sections given, as for the host parameters, `[Power]` gets the message
        // about the missing '=' below.
        if (content.front() == u'[' && !sections.empty() && (!assignment || content.back() == u']')) {
            unknownSection(exam, file.lineNumber, content, sections);
            continue;
        }
        if (!assignment) {
            add(exam, Severity::warning, file.lineNumber,
                "line " + inQuotes(content) + " has no '=' and is no section, so camdrive ignores it; write key = value");
            continue;
        }
        onKey(section, assignment->key, assignment->value, file.lineNumber);
    }
}

const Section* sectionOf(const std::vector<Section>& sections, int32_t id) {
    for (const auto& section : sections) {
        if (section.id == id) return &section;
    }
    return nullptr;
}

bool knownIn(const Section& section, std::u16string_view key) {
    return std::any_of(section.keys.begin(), section.keys.end(),
                       [&](std::u16string_view known) { return equalsIgnoringCase(key, known); });
}

// A key of the file's own sections: unknown here, known in another section, or
// known and holding a file name.
void examineFileKey(Examination& exam, const std::vector<Section>& sections, int32_t id, std::u16string_view key,
                    std::u16string_view value, int line, std::u16string_view outside) {
    // No entry for `id` means that no header has been met yet. The notch index starts at 0, which
    // none of its sections has, so it can get here. The motor file starts in its [Neutral] section
    // and passes an empty `outside`, which is not used.
    const Section* section = sectionOf(sections, id);
    if (section == nullptr) {
        add(exam, Severity::warning, line,
            "key " + inQuotes(key) + " stands before any section, so camdrive ignores it; put it under " + text(outside));
        return;
    }
    if (!knownIn(*section, key)) {
        // A key that another section knows gets the more useful advice to move it: NoLoadCurrent
        // under [Power] is pointed to [Brake] instead of to the nearest spelling.
        for (const auto& other : sections) {
            if (other.id != id && knownIn(other, key)) {
                add(exam, Severity::warning, line,
                    "key " + inQuotes(key) + " belongs in " + text(other.header) + ", not in " + text(section->header) +
                        ", so camdrive ignores it here; move it there");
                return;
            }
        }
        unknownKey(exam, line, key, section->header, section->keys);
        return;
    }
    if (value.empty()) {
        add(exam, Severity::error, line, text(section->header) + " " + text(key) + " names no file; write the file's name after '='");
    }
}

// Notes a known key's file name, for the look at the files named.
void nameFile(Examination& exam, const std::vector<Section>& sections, int32_t id, std::u16string_view key,
              std::u16string_view value, int line, const fs::path& base) {
    // Quietly passes over what examineFileKey has just reported, so callers can call both for each
    // line without looking at a result.
    const Section* section = sectionOf(sections, id);
    if (section == nullptr || value.empty()) return;
    const auto known = std::find_if(section->keys.begin(), section->keys.end(),
                                    [&](std::u16string_view name) { return equalsIgnoringCase(key, name); });
    if (known == section->keys.end()) return;
    const std::string what = text(section->header) + " " + text(*known);
    // The map key is made from the known spelling, not the typed one, so `params` and `Params` in
    // one section share an entry and the later line replaces the earlier. A file named by an
    // overridden line is therefore not looked for.
    exam.named[exam.file + " " + what] = {exam.file, line, what, std::u16string(value), joinPath(base, value)};
}

void examineNotchIndex(Examination& exam, const fs::path& path) {
    bool noText = false;
    auto file = openExamined(exam, path, TextDecoding::utf8, noText);
    if (!file || noText) return;
    // The ids start at 1 because the walk begins with 0, which stands for no section.
    const std::vector<Section> sections = {{u"[Power]", 1, {u"Params", u"Current"}},
                                           {u"[Brake]", 2, {u"Params", u"Current", u"NoLoadCurrent"}}};
    examineSectioned(exam, *file, sections, 0, [&](int32_t id, std::u16string_view key, std::u16string_view value, int line) {
        examineFileKey(exam, sections, id, key, value, line, u"[Power] or [Brake]");
        // Names in this file are joined to the folder the file lies in, whereas those of the motor
        // file are joined to the train folder.
        nameFile(exam, sections, id, key, value, line, path.parent_path());
    });
}

void examineMotorConfig(Examination& exam, const fs::path& path) {
    bool noText = false;
    auto file = openExamined(exam, path, TextDecoding::utf8, noText);
    if (!file || noText) return;
    const std::vector<Section> sections = {{u"[Power]", 0, {u"Volume", u"Frequency"}},
                                           {u"[Brake]", 1, {u"Volume", u"Frequency"}},
                                           {u"[Neutral]", 2, {u"Volume", u"Frequency"}},
                                           {u"[Sound]", 3, {}}};
    // The walk begins in section 2, so keys above the first header count as [Neutral] keys and are
    // not reported as standing outside a section.
    examineSectioned(exam, *file, sections, 2, [&](int32_t id, std::u16string_view key, std::u16string_view value, int line) {
        if (id != 3) {
            examineFileKey(exam, sections, id, key, value, line, u"");
            nameFile(exam, sections, id, key, value, line, exam.folder);
            return;
        }
        if (key.empty()) {
            add(exam, Severity::error, line,
                "[Sound] line has no sound number before '='; camdrive stops reading this file here: write 0 = file.wav");
            return;
        }
        // Tested before the conversion, which may accept a number with text after it: `1a` is a
        // line camdrive ignores, not sound 1.
        if (!std::all_of(key.begin(), key.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
            add(exam, Severity::warning, line,
                "[Sound] key " + inQuotes(key) + " is not a sound number (digits 0-9 only), so camdrive ignores the line; "
                "write the sound's number, as 0 = motor\\motor.wav");
            return;
        }
        const auto number = toUInt64(key);
        // The message spells out 4095, so it has to be changed together with kMaxMotorSoundNumber.
        if (number.error != NumberError::none || number.value > kMaxMotorSoundNumber) {
            add(exam, Severity::error, line,
                "[Sound] number " + inQuotes(key) + " is above 4095; camdrive stops reading this file here: number the sounds from 0");
            return;
        }
        if (value.empty()) {
            add(exam, Severity::error, line, "[Sound] " + text(key) + " names no file; write the sound file's name after '='");
            return;
        }
        // Keyed by the number's value rather than its digits, so `1` and `01` are the same sound
        // and the later line wins.
        exam.named["AtsMotorConfig.txt [Sound] " + std::to_string(number.value)] =
            {exam.file, line, "[Sound] " + std::to_string(number.value), std::u16string(value), joinPath(exam.folder, value)};
    });
}

void examineHostParameters(Examination& exam, const fs::path& path) {
    bool noText = false;
    auto file = openExamined(exam, path, TextDecoding::utf8, noText, "the host model");
    if (!file || noText) return;
    std::vector<std::u16string> names;
    for (const auto& info : hostParameterInfo()) names.push_back(utf16FromUtf8(info.key).value_or(u""));
    // These are views into the strings of `names`, so they are made once that vector is complete;
    // adding to it afterwards could move the strings and leave the views dangling.
    const std::vector<std::u16string_view> known(names.begin(), names.end());
    examineSectioned(exam, *file, {}, 0, [&](int32_t, std::u16string_view key, std::u16string_view value, int line) {
        const auto match = std::find_if(known.begin(), known.end(), [&](auto name) { return equalsIgnoringCase(key, name); });
        if (match == known.end()) {
            unknownKey(exam, line, key, u"", known);
            return;
        }
        const std::string what = text(*match);
        if (value.empty()) {
            add(exam, Severity::error, line, what + " has no value; the host model keeps its default: write a number or remove the line");
            return;
        }
        const auto number = examineNumber(exam, line, what, value, NumberKind::decimal, TextDecoding::utf8);
        if (!number) return;
        // `known` was filled in the order of hostParameterInfo(), so the position of the match is
        // also the index of its limits.
        const auto& info = hostParameterInfo()[static_cast<size_t>(match - known.begin())];
        // Mass must lie strictly above its minimum, while the other parameters may equal theirs.
        // With a minimum of 0, a value of 0 is refused for Mass and accepted elsewhere, and the
        // message says "above" or "0 or more" to match.
        const bool mass = *match == u"Mass";
        if (*number < info.minimum || *number > info.maximum || (mass && *number <= info.minimum)) {
            // %g keeps six significant digits and writes ten million as 1e+07, which is why a
            // maximum of that size is spelled out in the message instead.
            const auto limit = [](float bound) {
                char text[32];
                std::snprintf(text, sizeof text, "%g", static_cast<double>(bound));
                return std::string(text);
            };
            const std::string lower = mass ? "above " + limit(info.minimum)
                                            : (info.minimum == 0.0f ? "0 or more" : "at least " + limit(info.minimum));
            add(exam, Severity::error, line,
                what + " " + inQuotes(value) + " is out of range (" + lower + ", at most " +
                    (info.maximum >= 1e7f ? std::string("10000000") : limit(info.maximum)) +
                    "); the host model keeps its default: write a value that can be");
        }
    });
}

// ---- Keyed comma lists ----

bool startsWith(std::u16string_view line, std::u16string_view key) {
    return line.size() >= key.size() && line.substr(0, key.size()) == key;
}

// The notch parameter files. Returns the number of camshaft steps of the
// last RequiredNotch_Up line (the host model's steps).
size_t examineParams(Examination& exam, const fs::path& path, bool brake) {
    // Follows the rules of these files: a line belongs to a key when it begins with it, letter
    // case counts, and the values follow after commas. The count it returns later tells
    // columnsRead which columns of the current table the host model uses, so it is needed before
    // that table is examined.
    bool noText = false;
    auto file = openExamined(exam, path, TextDecoding::utf8, noText);
    if (!file || noText) return 0;
    const std::vector<std::u16string_view> keys =
        brake ? std::vector<std::u16string_view>{u"BreakerDelay_On", u"RequiredNotch_Up", u"CurrentLimitingValue_Empty"}
              : std::vector<std::u16string_view>{u"RequiredNotch_Up"};
    size_t steps = 0;
    int lastNotchLine = 0;
    std::u16string line;
    while (readLine(*file, line)) {
        const auto content = trimSpace(stripComment(line));
        if (content.empty()) continue;
        const int number = file->lineNumber;
        const auto key = std::find_if(keys.begin(), keys.end(), [&](auto k) { return startsWith(content, k); });
        const auto fields = splitFields(content);
        if (key == keys.end()) {
            const auto found = fields.empty() ? content : fields[0];
            const auto best = nearest(found, keys);
            // The same name in other letters is told apart from a real misspelling:
            // `requirednotch_up` equals the key once case is ignored and gets the advice on letter
            // case, while `RequiredNoch_Up` is reported as unknown with its nearest key.
            if (equalsIgnoringCase(found.substr(0, best.size()), best)) {
                add(exam, Severity::warning, number,
                    "key " + inQuotes(found) + " differs from " + text(best) +
                        " in letter case, which counts in this file, so camdrive ignores the line; write " + text(best));
            } else {
                unknownKey(exam, number, found, u"", keys);
            }
            continue;
        }
        // The key matched as a prefix, so there may be more text before the comma:
        // `RequiredNotch_Up2, 1` is still taken as RequiredNotch_Up, and this says so.
        if (fields[0] != *key) {
            add(exam, Severity::warning, number,
                inQuotes(fields[0]) + ": camdrive takes this line as " + text(*key) +
                    " and ignores the text before the first comma; write " + text(*key) + ", then the values");
        }
        if (*key == u"RequiredNotch_Up") {
            if (!brake && lastNotchLine != 0) {
                add(exam, Severity::warning, lastNotchLine,
                    "RequiredNotch_Up comes again on line " + std::to_string(number) +
                        "; camdrive uses only the last such line and ignores this one");
            }
            lastNotchLine = number;
            // The first field is the key, so `RequiredNotch_Up, 1, 1, 2` has four fields and three
            // steps. The count stands even if one of the values turns out to be unreadable.
            steps = fields.size() - 1;
            if (fields.size() < 2) {
                add(exam, Severity::error, number,
                    "RequiredNotch_Up lists no camshaft step; write the notch each step needs: RequiredNotch_Up, 1, 1, 2, ...");
            }
            for (size_t k = 1; k < fields.size(); ++k) {
                const auto value = examineNumber(exam, number, "RequiredNotch_Up value " + std::to_string(k), fields[k],
                                                 NumberKind::integer, TextDecoding::utf8);
                // One bad value ends the look at this line but not at the file, so mistakes
                // further down are reported in the same run.
                if (!value) break;
                if (*value < 0) {
                    add(exam, Severity::error, number,
                        "RequiredNotch_Up value " + std::to_string(k) + " " + inQuotes(fields[k]) +
                            " is below 0; a step needs a notch of 0 or more");
                    break;
                }
            }
            continue;
        }
        if (fields.size() < 2) {
            add(exam, Severity::error, number,
                text(*key) + " has no value; camdrive stops reading this file here: write " + text(*key) + ", then the value");
            continue;
        }
        const auto value = examineNumber(exam, number, text(*key), fields[1], NumberKind::decimal, TextDecoding::utf8);
        if (value && *value < 0) {
            add(exam, Severity::error, number, text(*key) + " " + inQuotes(fields[1]) + " is below 0; write 0 or more");
        }
        // `CurrentLimitingValue_Empty, 0,5` splits into three fields; the message then says it has
        // 2 values, of which 0 is read.
        if (fields.size() > 2) {
            add(exam, Severity::warning, number,
                text(*key) + " has " + std::to_string(fields.size() - 1) + " values; camdrive reads the first (" +
                    text(fields[1]) + ") and ignores the rest. A decimal comma splits a number in two: write 0.5, not 0,5");
        }
    }
    return steps;
}

// ---- Comma-separated tables ----

// Who reads a table's column as numbers.
constexpr char kUnread = 0, kReadByCamdrive = 1, kReadByHostModel = 2;

// How a table is to be read. `needle` and `noLoad` each select a fixed layout of their own, with
// `needle` tested first; when both are false, the marks in `read` decide.
struct TableRules {
    // The index is the field's position in the row. Field 0 is the speed, which is examined
    // whenever another field of its row is read, so its own mark is not looked at.
    std::vector<char> read;  // per field, kUnread, kReadByCamdrive or kReadByHostModel
    bool needle = false;     // x, y rows: fewer than 2 fields stop the reading
    bool noLoad = false;     // the first row of 3 fields and a value gives the current
};

std::string columnName(size_t field, const Fields& header, TextDecoding decoding) {
    std::string name = "column " + std::to_string(field + 1);
    if (field < header.size() && !header[field].empty()) name += " (" + inQuotes(authored(header[field], decoding)) + ")";
    return name;
}

void examineTable(Examination& exam, const fs::path& path, const TableRules& rules, TextDecoding decoding) {
    bool noText = false;
    auto file = openExamined(exam, path, decoding, noText);
    if (!file || noText) return;
    std::u16string headerLine;
    // The first line is taken as the header, and its fields serve to name the columns in messages.
    // A file without any line gives no finding.
    if (!readLine(*file, headerLine)) return;
    const auto headerText = stripComment(headerLine);
    const Fields header = splitFields(headerText);
    const size_t used = rules.needle ? 2 : rules.noLoad ? 3 : rules.read.size();
    bool extraReported = false;
    std::u16string line;
    while (readLine(*file, line)) {
        const auto content = stripComment(line);
        if (content.empty()) continue;
        const int number = file->lineNumber;
        const Fields fields = splitFields(content);
        // Warned about once per file, and only when a row is longer than both the header and the
        // part that is read. With a header of 3 fields and 3 in use, `0,5,10,20` has 4 and is
        // reported, since a decimal comma is the likely cause. A wide table whose header is just
        // as wide stays quiet.
        if (!extraReported && fields.size() > used && fields.size() > header.size() && !rules.noLoad) {
            extraReported = true;
            add(exam, Severity::warning, number,
                "row has " + std::to_string(fields.size()) + " fields and the header " + std::to_string(header.size()) +
                    "; camdrive reads " + std::to_string(used) +
                    " and ignores the rest. A decimal comma splits a number in two: write 0.5, not 0,5");
        }
        if (rules.needle) {
            if (fields.size() < 2) {
                add(exam, Severity::error, number,
                    "row " + inQuotes(content) + " is not x, y; camdrive stops reading this file here: write the two values "
                    "with a comma between them, or remove the line");
                return;
            }
            // A point without a y value is passed over before its x is looked at, so a bad x in
            // such a row gives no finding.
            if (fields[1].empty()) continue;
            // Evaluation stops at the first bad number, and so does the look at the file, as the
            // reader gets no further than that.
            if (!examineNumber(exam, number, columnName(0, header, decoding), fields[0], NumberKind::decimal, decoding) ||
                !examineNumber(exam, number, columnName(1, header, decoding), fields[1], NumberKind::decimal, decoding)) {
                return;
            }
            continue;
        }
        if (rules.noLoad) {
            // Rows are passed over with a warning until one has three fields and a current. `0, 8`
            // is skipped for want of a third field; `0, 8, note` has its 8 examined and ends the
            // look, since later rows are not used.
            if (fields.size() < 3 || fields[1].empty()) {
                add(exam, Severity::warning, number,
                    "row " + inQuotes(content) + " is passed over: camdrive takes the no-load current from the first row of "
                    "three fields (speed, current, note) with a current; add the third field, as 0, 8, note");
                continue;
            }
            examineNumber(exam, number, columnName(1, header, decoding), fields[1], NumberKind::decimal, decoding);
            return;
        }
        // A short row simply has no value in the columns it lacks, and fields past the last marked
        // column are not read by anyone.
        const size_t last = std::min(fields.size(), rules.read.size());
        bool anyRead = false, camdriveReads = false;
        for (size_t k = 1; k < last; ++k) {
            anyRead = anyRead || (rules.read[k] != kUnread && !fields[k].empty());
            camdriveReads = camdriveReads || (rules.read[k] == kReadByCamdrive && !fields[k].empty());
        }
        // The speed of a row matters only if some marked cell in it holds a value, so rows with
        // nothing but notes or empty cells are skipped before their speed is examined.
        if (!anyRead) continue;
        // The speed is read by both when both have cells in the row, and camdrive is then named.
        // The host model is named when it alone uses the row, and further down the reader is set
        // anew for each cell.
        exam.reader = camdriveReads ? "camdrive" : "the host model";
        if (!examineNumber(exam, number, columnName(0, header, decoding), fields[0], NumberKind::decimal, decoding)) return;
        for (size_t k = 1; k < last; ++k) {
            if (rules.read[k] == kUnread || fields[k].empty()) continue;
            exam.reader = rules.read[k] == kReadByCamdrive ? "camdrive" : "the host model";
            if (!examineNumber(exam, number, columnName(k, header, decoding), fields[k], NumberKind::decimal, decoding)) return;
        }
        exam.reader = "camdrive";
    }
}

// Marks which columns are read and by whom. The host model reads columns 1 to `hostSteps`;
// camdrive's columns are marked afterwards and win where both read. With 4 steps and camdrive's
// columns 2 and 6, the marks for fields 0 to 6 are unread, host, camdrive, host, host, unread,
// camdrive.
TableRules columnsRead(const std::vector<uint64_t>& camdrive, size_t hostSteps) {
    // A column list is as long as its parameter line; a column past every
    // row's end reads nothing, so the marks stop at a bound no row reaches.
    constexpr uint64_t kMaxMarked = uint64_t{1} << 22;
    TableRules rules;
    uint64_t top = std::min<uint64_t>(hostSteps, kMaxMarked);
    for (const auto column : camdrive) top = std::max(top, std::min(column, kMaxMarked));
    rules.read.assign(static_cast<size_t>(top) + 1, 0);
    for (size_t k = 1; k <= std::min<uint64_t>(hostSteps, top); ++k) rules.read[k] = kReadByHostModel;
    for (const auto column : camdrive) {
        // Column 0 is the speed and has no mark. A column above the bound was left out of `top`
        // and is skipped here, which keeps the index inside `read`.
        if (column >= 1 && column <= top) rules.read[static_cast<size_t>(column)] = kReadByCamdrive;
    }
    return rules;
}

bool present(const fs::path& path) { return isFile(path); }

// Judges the name by Windows rules on any system, since std::filesystem on Linux does not take
// `C:\x.wav` for an absolute path. A drive letter without a separator, as in `C:x.wav`, counts
// too.
bool isAbsoluteName(std::u16string_view name) {
    return !name.empty() && (name[0] == u'\\' || name[0] == u'/' || (name.size() >= 2 && name[1] == u':'));
}

std::string generic(const fs::path& path) {
    const auto text = path.generic_u8string();
    return {text.begin(), text.end()};
}

// How many folders above the train folder a name joined to its folder
// (`path`) climbs on its way, part by part as Windows reads it. Nothing for
// a path that does not start with the train folder (a name with a drive or
// root of its own).
std::optional<int> climbOf(const Examination& exam, const fs::path& path) {
    const auto& folder = exam.folder.native();
    const auto& whole = path.native();
    // A plain comparison of text, which is valid because `folder` is normalised and ends in a
    // separator, and names are joined onto that same text. The path must be given as joined, not
    // normalised, or the climbing parts would be gone.
    if (whole.compare(0, folder.size(), folder) != 0) return std::nullopt;
    int level = 0, most = 0;
    for (const auto& part : fs::path(whole.substr(folder.size()))) {
        if (part.empty() || part == ".") continue;
        level += part == ".." ? -1 : 1;
        // Keeps the highest point reached, not the final level. `../../x/y.wav` passes the levels
        // -1, -2, -1 and 0, so the result is 2; `a/../../b.wav` passes 1, 0, -1 and 0 and gives 1.
        most = std::max(most, -level);
    }
    return most;
}

// How many folders above the train folder the file a name leads to lies.
int foldersAbove(const Examination& exam, const fs::path& path) {
    const auto named = path.lexically_normal().lexically_relative(exam.folder.parent_path());
    int above = 0;
    for (const auto& part : named) above += part == ".." ? 1 : 0;
    return above;
}

// Where camdrive finds a file it looks for, as Windows would: in another
// letter case, outside the train folder, not at all. `subject` says who
// names it ("[Sound] 0 names \"motor\\motor.wav\""), `file` and `line`
// where. Returns the file as found, or nothing.
std::optional<fs::path> examineFound(Examination& exam, const std::string& file, int line, const std::string& subject,
                                     std::u16string_view written, const fs::path& path, bool required,
                                     const std::string& whenMissing = ", which is missing; put the file there or correct the name") {
    // The findings here belong to the file that holds the name, which was examined earlier.
    // Setting the count to 0 for each name means that a file already at its limit still gets a
    // finding for every name that leads nowhere.
    exam.file = file;
    exam.inFile = 0;
    exam.truncated = false;
    // A name that leads where the run's copy cannot follow is refused before
    // it is looked for; run stops at it (outsideRunCopy).
    const auto outsideCopy = [&](const std::string& message) {
        add(exam, Severity::error, line, message);
        // back() is the finding just added: `inFile` was set to 0 above, so add cannot have
        // dropped it.
        exam.findings.back().outsideRunCopy = true;
        return std::nullopt;
    };
    const auto climb = climbOf(exam, path);
    if (isAbsoluteName(written) || !climb) {
        return outsideCopy(subject + " by an absolute path, which only a computer with that very folder has (and the bench "
                           "on Linux cannot reach a Windows drive at all): put the file in the train folder and name it "
                           "relative to the folder of " + file);
    }
    const std::string allowed = "the bench copies files at most " + std::to_string(exam.foldersAllowed) +
                                " folders above it for a run, and a train handed out as its folder lacks it anyway: put "
                                "the file in the train folder";
    // Tested first because such a name would also break the limit on copied folders, and would
    // then be reported without the real reason. For a train folder three levels below the root, a
    // fourth `..` lands here.
    if (*climb > exam.foldersToTop) {
        return outsideCopy(subject + ", which climbs " + std::to_string(*climb) + " folders above the train folder, past "
                           "the top of its drive, where Windows stops climbing; " + allowed + " and name it from there");
    }
    if (const int above = foldersAbove(exam, path); above > exam.foldersAllowed) {
        return outsideCopy(subject + ", which lies " + std::to_string(above) + " folders above the train folder; " + allowed);
    }
    if (*climb > exam.foldersAllowed) {
        return outsideCopy(subject + ", which climbs " + std::to_string(*climb) + " folders above the train folder on "
                           "its way; " + allowed + " and name it from there");
    }
    const auto found = findAsWindowsDoes(path);
    const auto shown = [&](const fs::path& p) {
        const auto inside = p.lexically_normal().lexically_relative(exam.folder.parent_path());
        return generic(inside.empty() ? p : inside);
    };
    // Possible where the file system tells letter case apart: with `Motor.wav` and `MOTOR.WAV` on
    // disk, the name `motor.wav` fits both. This is an error even for files that are not required,
    // because which one is used is left to chance.
    if (found.candidates.size() > 1) {
        std::string names;
        for (const auto& candidate : found.candidates) names += (names.empty() ? "" : ", ") + shown(candidate);
        add(exam, Severity::error, line,
            subject + ", and no file has that name exactly but several do in other letter case (" + names +
                "), of which Windows would take any one: write the name exactly, or rename or remove the others");
        return std::nullopt;
    }
    if (!present(found.path)) {
        // An optional file that is missing passes without a finding; the empty result tells the
        // caller that there is nothing to look into.
        if (required) {
            add(exam, Severity::error, line, subject + whenMissing);
        }
        return std::nullopt;
    }
    // Recorded under the name the file has on disk, not the one written in the configuration, and
    // before the warnings below, which do not keep the file from being used.
    if (exam.files != nullptr) exam.files->read.push_back(found.path);
    if (found.path != path) {
        add(exam, Severity::warning, line,
            subject + ", and the file is named " + shown(found.path) +
                ": the letter case differs. Windows finds it, and so does the bench, but write the name as the file has it");
    }
    // Works on the path as found. The errors above have already turned away names that lead too
    // far up, so what is left outside the folder lies within foldersAllowed and is noted for
    // copying together with its place relative to the train folder.
    const auto relativePath = found.path.lexically_normal().lexically_relative(exam.folder.parent_path());
    if (!relativePath.empty() && *relativePath.begin() == "..") {
        add(exam, Severity::warning, line,
            subject + ", which lies outside the train folder (" + generic(relativePath) +
                "); the bench copies it for the run, but a train handed out as its folder will lack it: put the file in "
                "the train folder");
        if (exam.files != nullptr) exam.files->outside.push_back({found.path, relativePath});
    }
    return found.path;
}

// A file camdrive looks for by a fixed name.
void examineFixed(Examination& exam, const char* name, bool required) {
    const auto path = dataFilePath(name);
    auto written = utf16FromUtf8(name).value_or(u"");
    std::string shownName = name;
    std::replace(shownName.begin(), shownName.end(), '\\', '/');
    const bool sound = shownName.ends_with(".wav");
    examineFound(exam, shownName, 0, std::string(sound ? "camdrive plays " : "camdrive reads ") + shownName, written, path, required,
                 " and it is missing, so the train is silent there; put a WAV file of that name there");
}

// Windows programs that do not opt into long paths (the simulator among
// them) read no file whose path is longer than this.
constexpr size_t kLongestWindowsPath = 259;
// The train's files looked at for their paths' length, at most.
constexpr uint64_t kMaxFilesMeasured = 100'000;

// One warning, on the file of the train with the longest path, when any
// lies deeper than Windows programs read.
void examinePathLengths(Examination& exam) {
    std::string longest;
    size_t longestLength = 0, tooLong = 0;
    uint64_t seen = 0;
    std::string ignored;
    walkFolder(exam.folder, [&](const fs::path& relative, EntryKind kind) {
        if (kind == EntryKind::file || kind == EntryKind::link) {
            // Windows counts path length in UTF-16 units, so the path is converted before it is
            // measured: a kanji takes three bytes in UTF-8 but counts as one here.
            const size_t length = utf16FromUtf8(utf8Of(exam.folder / relative)).value_or(u"").size();
            if (length > kLongestWindowsPath) {
                ++tooLong;
                if (length > longestLength) {
                    longestLength = length;
                    longest = generic(relative);
                }
            }
        }
        // Folders count towards the bound as well, and the walk ends with the 100,000th entry. An
        // unreadable folder also ends it; the reason is dropped, and the warning then rests on
        // what was measured until then.
        return ++seen < kMaxFilesMeasured;
    }, ignored);
    if (tooLong == 0) return;
    exam.file = longest;
    exam.inFile = 0;
    exam.truncated = false;
    add(exam, Severity::warning, 0,
        "its path is " + std::to_string(longestLength) + " characters long" +
            (tooLong > 1 ? " (" + std::to_string(tooLong - 1) + " more files of the train have paths over " +
                               std::to_string(kLongestWindowsPath) + " characters)"
                         : std::string()) +
            ": the simulator, like most Windows programs, may fail to read a file whose path is longer than " +
            std::to_string(kLongestWindowsPath) +
            " characters, and then the train is silent or does not load. Move the train folder to a shorter path "
            "(such as C:\\Trains\\" + generic(exam.folder.parent_path().filename()) + ") or shorten its folder names");
}

// camdrive's load errors in plain words, for what the closer look did not already name.
std::string plainLoadError(const std::string& message) {
    if (message.starts_with("invalid sto")) return "a value here is not a number; write a number (camdrive stops reading this file here)";
    if (message.find("out of range") != std::string::npos && message.starts_with("sto")) {
        return "a number here is too large; write a smaller one (camdrive stops reading this file here)";
    }
    if (message == "invalid vector subscript") {
        return "a line here has fewer fields than camdrive needs (camdrive stops reading this file here); add the missing value";
    }
    return loadErrorText("", 0, message).substr(2);
}

}  // namespace

std::vector<Finding> examineTrain(const fs::path& train, TrainFiles* files) {
    Examination exam;
    exam.folder = fs::absolute(train).lexically_normal() / "";
    exam.files = files;
    // A name climbs that many folders from the train folder to the top of its drive.
    const auto depth = [](const fs::path& folder) {
        int count = 0;
        for (const auto& part : folder.relative_path()) count += part.empty() ? 0 : 1;
        return count;
    };
    exam.foldersToTop = depth(exam.folder);
    std::error_code unresolved;
    const auto real = realPath(train, unresolved);
    // The real path can be shorter than the given one when a link lies on the way, and the smaller
    // depth is the cautious limit. If it cannot be resolved, the depth of the path as given
    // stands.
    if (!unresolved) exam.foldersToTop = std::min(exam.foldersToTop, depth(real));
    exam.foldersAllowed = std::min(kMaxFoldersAbove, exam.foldersToTop);
    // Must come before the first dataFilePath call and the readers, which work from this folder.
    // The tables and the error list are cleared with it, or a train examined earlier in the same
    // process would leave its paths and errors in this one's findings.
    ModuleDirectory = exam.folder;
    loadErrors = {};
    notchTables = {};
    motorSoundConfig = {};
    needleTables = {};
    panelState = {};

    // camdrive's own readers, as Load runs them.
    readNotchFiles(dataFilePath("notch\\notch.txt"));
    runLoadStep([] { readMotorSoundConfig(ModuleDirectory); });
    runLoadStep([] { readPanelModifyMarker(); });
    const std::pair<const char*, CurveTable*> needles[] = {
        {"NeedleTable\\PressureL.csv", &needleTables.needlePressureL},
        {"NeedleTable\\PressureR.csv", &needleTables.needlePressureR},
        {"NeedleTable\\Speed.csv", &needleTables.needleSpeed},
        {"NeedleTable\\Current.csv", &needleTables.needleCurrent},
        {"NeedleTable\\Voltage.csv", &needleTables.needleVoltage},
    };
    for (const auto& [name, table] : needles) {
        runLoadStep([&] { readNeedleTable(dataFilePath(name), *table); });
    }

    // The closer look, file by file.
    const auto& notch = notchTables;
    const auto index = dataFilePath("notch\\notch.txt");
    examineNotchIndex(exam, index);
    // The paths come from the tables that readNotchFiles has just filled; an empty one means the
    // index names no such file. Parameters are examined before the current tables because their
    // step counts decide which columns of those tables the host model reads.
    const size_t powerSteps = notch.powerParamsPath.empty() ? 0 : examineParams(exam, notch.powerParamsPath, false);
    const size_t brakeSteps = notch.brakeParamsPath.empty() ? 0 : examineParams(exam, notch.brakeParamsPath, true);
    if (!notch.powerCurrentPath.empty()) {
        examineTable(exam, notch.powerCurrentPath, columnsRead(notch.powerCurrentColumns, powerSteps), TextDecoding::utf8);
    }
    if (!notch.brakeCurrentPath.empty()) {
        examineTable(exam, notch.brakeCurrentPath, columnsRead(notch.brakeCurrentColumns, brakeSteps), TextDecoding::utf8);
    }
    if (!notch.noLoadCurrentPath.empty()) {
        TableRules rules;
        rules.noLoad = true;
        examineTable(exam, notch.noLoadCurrentPath, rules, TextDecoding::utf8);
    }

    const auto& motor = motorSoundConfig;
    const auto motorConfig = dataFilePath("AtsMotorConfig.txt");
    examineMotorConfig(exam, motorConfig);
    std::vector<uint64_t> soundColumns;
    // Sound i is read from column i, column 0 being the speed. The host model reads nothing from
    // these tables, hence the 0 steps in the next call.
    for (uint64_t i = 1; i <= motor.soundCount; ++i) soundColumns.push_back(i);
    const TableRules soundRules = columnsRead(soundColumns, 0);
    for (const auto& [key, path] : {std::pair{"Volume", motor.powerVolumePath}, {"Frequency", motor.powerFrequencyPath},
                                    {"Volume", motor.brakeVolumePath}, {"Frequency", motor.brakeFrequencyPath},
                                    {"Volume", motor.neutralVolumePath}, {"Frequency", motor.neutralFrequencyPath}}) {
        if (path.empty()) continue;
        examineTable(exam, path, soundRules, TextDecoding::singleByte);
    }

    TableRules needleRules;
    needleRules.needle = true;
    for (const auto& [name, table] : needles) examineTable(exam, dataFilePath(name), needleRules, TextDecoding::utf8);

    const auto moduleList = dataFilePath("detailmodulesx64.txt");
    bool noText = false;
    std::vector<NamedFile> libraries;
    if (auto list = openExamined(exam, moduleList, TextDecoding::utf8, noText); list && !noText) {
        std::u16string line;
        // Lines are taken whole, without trimming or removing comments, so a stray blank becomes
        // part of the name and shows up in the finding. At most 1000 names are collected.
        while (readLine(*list, line) && libraries.size() < 1000) {
            if (line.empty()) continue;
            libraries.push_back({exam.file, list->lineNumber, "", line, joinPath(exam.folder, line)});
        }
    }

    // Every file the configurations name, and every one camdrive looks for.
    for (const auto& [key, named] : exam.named) {
        examineFound(exam, named.namedIn, named.line, named.what + " names " + inQuotes(named.text), named.text, named.path, true);
    }
    for (const auto& library : libraries) {
        const auto subject = "names " + inQuotes(library.text);
        const auto found = examineFound(exam, library.namedIn, library.line, subject, library.text, library.path, true);
        if (!found) continue;
        const auto verdict = examineLibrary(*found);
        if (verdict.problem.empty()) continue;
        // A library that was found can still have a problem. It is a warning if it is marked as a
        // Windows library or the text starts with "lacks", so a change to the wording of
        // examineLibrary's verdicts can change the severity here.
        const bool warning = verdict.windowsLibrary || verdict.problem.starts_with("lacks");
        add(exam, warning ? Severity::warning : Severity::error, library.line, subject + ": it " + verdict.problem);
    }
    // These may be missing without a finding, but a name in other letter case is still reported,
    // and the files found are added to the list of files read.
    for (const char* name : {"notch\\notch.txt", "AtsMotorConfig.txt", "PanelModify.txt", "detailmodulesx64.txt",
                             "NeedleTable\\PressureL.csv", "NeedleTable\\PressureR.csv", "NeedleTable\\Speed.csv",
                             "NeedleTable\\Current.csv", "NeedleTable\\Voltage.csv", "air\\sap.wav", "air\\bc.wav",
                             "airloop.wav", kHostParameterFile}) {
        examineFixed(exam, name, false);
    }
    // The camshaft's sounds are what the train is about: each is needed.
    for (const char* name : {"kamujiku\\reset.wav", "kamujiku\\start1.wav", "kamujiku\\start2.wav",
                             "kamujiku\\reverser1.wav", "kamujiku\\reverser2.wav", "kamujiku\\reverser3.wav",
                             "kamujiku\\notchoff.wav", "kamujiku\\breakeroff.wav", "kamujiku\\shindan1.wav",
                             "kamujiku\\shindan2.wav", "kamujiku\\watari.wav"}) {
        examineFixed(exam, name, true);
    }

    examineHostParameters(exam, exam.folder / kHostParameterFile);
    examinePathLengths(exam);

    // What camdrive's readers stopped at that the closer look did not name.
    for (const auto& error : loadErrors.errors) {
        const auto file = relative(exam, error.file);
        // An error counts as named when the same file already has an error on the same line, or on
        // any line if the load error has none. Warnings do not count, because they do not say that
        // reading stopped. What is added goes straight into the list, past the limit per file, and
        // also keeps a repeated load error from being listed twice.
        const bool named = std::any_of(exam.findings.begin(), exam.findings.end(), [&](const Finding& f) {
            return f.severity == Severity::error && f.file == file && (f.line == error.line || error.line == 0);
        });
        if (!named) exam.findings.push_back({Severity::error, file, error.line, plainLoadError(error.message)});
    }
    return exam.findings;
}

// Keeps the system's own separators, unlike `generic`, which writes forward slashes. The copy
// turns char8_t text into the std::string that the messages use.
std::string utf8Of(const fs::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

std::string findingText(const fs::path& train, const Finding& finding) {
    // The file's path in the system's own separators, after the train folder as given.
    std::string text = finding.file.empty() ? utf8Of(train) : utf8Of((train / platform::pathFromUtf8(finding.file)).make_preferred());
    if (finding.line > 0) text += "(" + std::to_string(finding.line) + ")";
    return text + ": " + finding.message;
}

size_t countOf(const std::vector<Finding>& findings, Severity severity) {
    return static_cast<size_t>(std::count_if(findings.begin(), findings.end(),
                                             [&](const Finding& f) { return f.severity == severity; }));
}

// Lists the errors before the warnings, each group in the order it was found. The heading with its
// count is printed even when the count is 0.
void printFindings(const fs::path& train, const std::vector<Finding>& findings) {
    for (const auto severity : {Severity::error, Severity::warning}) {
        std::printf("%s: %zu\n", severity == Severity::error ? "configuration errors" : "warnings", countOf(findings, severity));
        for (const auto& finding : findings) {
            if (finding.severity == severity) std::printf("  %s\n", findingText(train, finding).c_str());
        }
    }
}

std::string noTrainFolder(const std::filesystem::path& train) {
    // True for whatever exists and is not a folder. A path that cannot be examined does not count
    // as existing here, so it gets the text for a missing folder.
    const bool file = existsAt(train) && !isFolder(train);
    return "no train folder " + utf8Of(train) +
           (file ? ": that is a file. Give the folder that holds it" : ": there is no folder of that name. Give the folder") +
           " that holds the train's camdrive.dll, its notch folder and its sounds (the author's guide, section 2, shows "
           "one); check the spelling, and put a path that has spaces in quotes";
}

}  // namespace bench
