// camdrive-bench compare RUN_A RUN_B OUT_FOLDER [--tolerance MS]: the two
// runs' trace.csv on one page, and what differs between them up to the end
// of the shorter run: sound starts that moved, appeared or vanished, and
// frames whose returned command differs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>

#include "tools/bench/bench.h"
#include "tools/bench/files.h"
#include "tools/bench/report.h"
#include "tools/bench/run_folder.h"
#include "tools/testhost/scenario.h"

namespace bench {

namespace {

// Bounds on what a trace.csv may hold.
constexpr size_t kMaxTraceLine = size_t{1} << 20;
constexpr uint64_t kMaxTraceRows = 10'000'000;
// Bounds the listed command differences, not the sound lists; frames past it are counted in
// commandsLeftOut.
constexpr size_t kMaxListed = 1000;

// What the plug-in returned for one frame. The defaulted comparison covers all three fields, so a
// change in any one of them makes the frame differ.
struct Command {
    int32_t power = 0, brake = 0, reverser = 0;
    bool operator==(const Command&) const = default;
};

// One run as read from its trace.csv, with times in s from its first frame. `times` and `commands`
// grow together, one entry per row, so an index into one is valid in the other. `starts` maps a
// sound's name to its start times in row order, and `end` is the greatest frame time.
struct Trace {
    std::filesystem::path folder;
    ReportRecorder frames;  // for the plots, bounded
    // Every frame's time and command, and every sound start, for the differences.
    std::vector<double> times;
    std::vector<Command> commands;
    std::map<std::string, std::vector<double>> starts;
    double end = 0.0;
};

// The fields of a CSV record; quoted fields may hold commas, quotes and line breaks.
std::vector<std::string> csvFields(const std::string& record) {
    // Starts with one field and opens another at each comma, so an empty record has one empty
    // field and "a,,b" has three, the middle one empty.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < record.size(); ++i) {
        const char c = record[i];
        if (quoted) {
            // Within quotes a doubled quote stands for one: "a""b" in quotes reads as a"b. The
            // extra ++i steps over the second, which would otherwise close the field.
            if (c == '"' && i + 1 < record.size() && record[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            // A carriage return outside quotes, as from a CRLF line end, is dropped; within quotes
            // it is kept as part of the field.
            fields.back() += c;
        }
    }
    return fields;
}

// Reads the header, looks up the needed columns by name, then turns each row into one frame. Every
// problem it finds is thrown as a std::runtime_error that begins with the file's path, so a Trace
// that is returned is complete.
Trace readTrace(const std::filesystem::path& folder) {
    const auto file = folder / "trace.csv";
    // Builds the exception and leaves the throw to the caller, so that each exit from the function
    // shows as a throw where it happens.
    const auto fail = [&](const std::string& what) {
        return std::runtime_error(utf8Of(file) + ": " + what);
    };
    if (!isFile(file)) {
        throw fail("not found: give the OUT_FOLDER of a camdrive-bench run, which holds its trace.csv");
    }
    std::ifstream in(systemPath(file), std::ios::binary);
    if (!in) throw fail("cannot be read: check that it can be opened");
    // One record, which may run over several lines within quotes.
    const auto readRecord = [&](std::string& record) {
        record.clear();
        std::string line;
        size_t quotes = 0;
        do {
            // At the end of the file an empty record means no more rows. A record cut off within
            // quotes is still handed back, and then has to pass the field count check.
            if (!std::getline(in, line)) return !record.empty();
            if (record.size() + line.size() > kMaxTraceLine) throw fail("a row is longer than 1 MiB: this is no trace.csv of the bench");
            if (!record.empty()) record += '\n';
            record += line;
            // An odd number of quotes so far means a quoted field is still open, so the next line
            // belongs to it; a doubled quote adds two and changes nothing. A line with one quote
            // is joined with the next, and if that also has one, the total of 2 ends the record.
            quotes += static_cast<size_t>(std::count(line.begin(), line.end(), '"'));
        } while (quotes % 2 != 0);
        return true;
    };
    std::string record;
    if (!readRecord(record)) throw fail("is empty: run the bench again");
    const auto header = csvFields(record);
    const auto column = [&](const char* name) {
        // Columns are found by name, so their order in the file does not matter and further
        // columns do no harm.
        const auto found = std::find(header.begin(), header.end(), name);
        if (found == header.end()) throw fail(std::string("has no column ") + name + ": make it with this camdrive-bench");
        return static_cast<size_t>(found - header.begin());
    };
    const size_t timeColumn = column("time_ms"), startedColumn = column("started");
    const size_t powerColumn = column("power"), brakeColumn = column("brake"), reverserColumn = column("reverser");
    // The columns of the plotted series (the handles are not in trace.csv).
    const char* sources[kReportSeries] = {"speed_kmh", "current_a", "power", nullptr, "brake", nullptr, "bc_kpa",
                                          "sap_kpa", "bp_kpa", "mr_kpa", "panel22", "panel26", "panel130",
                                          "panel131", "panel232"};
    // A series without a source keeps column 0 here; that index is not used, since `present` is
    // false for it.
    std::array<size_t, kReportSeries> columns{};
    Trace trace;
    trace.folder = folder;
    for (size_t s = 0; s < kReportSeries; ++s) {
        trace.frames.present[s] = sources[s] != nullptr;
        if (sources[s] != nullptr) columns[s] = column(sources[s]);
    }
    const size_t stepColumn = column("host_power_step"), brakeStepColumn = column("host_brake_step");

    int64_t elapsedMs = 0;
    int32_t lastTime = 0;
    // Counts the header as row 1, so the first frame is row 2 and the numbers in the messages
    // match the records of the file.
    uint64_t row = 1;
    while (readRecord(record)) {
        ++row;
        if (row > kMaxTraceRows + 1) throw fail("has more than 10 million rows: this is no trace.csv of the bench");
        const auto fields = csvFields(record);
        // Checked before any field is used: the column indexes come from the header and would run
        // past the end of a shorter row. A blank line between rows has one field and fails here
        // too.
        if (fields.size() != header.size()) {
            throw fail("row " + std::to_string(row) + " has " + std::to_string(fields.size()) + " fields, the header " +
                       std::to_string(header.size()));
        }
        const auto number = [&](size_t at) {
            char* end = nullptr;
            const double value = std::strtod(fields[at].c_str(), &end);
            // The whole field has to be a number: "12a" leaves `end` before the terminator, and
            // "nan" or "inf" parse but are not finite. The empty field needs its own test, because
            // strtod then stops right at the terminator.
            if (fields[at].empty() || end == nullptr || *end != '\0' || !std::isfinite(value)) {
                throw fail("row " + std::to_string(row) + ", column " + header[at] + ": \"" + fields[at] +
                           "\" is no number");
            }
            return value;
        };
        const auto integer = [&](size_t at) {
            // Clamped before the cast, as converting a double outside the range of int32_t is
            // undefined: 3000000000 becomes 2147483647. A fraction is cut off towards zero.
            return static_cast<int32_t>(std::clamp(number(at), -2147483648.0, 2147483647.0));
        };
        const int32_t time = integer(timeColumn);
        // Row 2 is the first frame and has no predecessor, so each run starts at 0 whatever its
        // clock showed. The differences are summed in 64 bits, which puts both runs on a common
        // time scale.
        if (row > 2) elapsedMs += testhost::clockDifference(time, lastTime);
        lastTime = time;
        const double t = static_cast<double>(elapsedMs) / 1000.0;
        ReportValues values{};
        for (size_t s = 0; s < kReportSeries; ++s) values[s] = trace.frames.present[s] ? number(columns[s]) : 0.0;
        // Index 10 is panel22 in `sources`, so this line must follow if the series are reordered.
        // A panel value of 4500 becomes 45 km/h.
        values[10] /= 100.0;  // the speedometer's panel value is in 0.01 km/h, as the run plots it
        recordReportFrame(trace.frames, t, values);
        trace.times.push_back(t);
        trace.commands.push_back({integer(powerColumn), integer(brakeColumn), integer(reverserColumn)});
        trace.end = std::max(trace.end, t);
        const auto& started = fields[startedColumn];
        // Splits the names at each bar: "a.wav|b.wav" (11 characters) finds the bar at 5, then
        // goes on from 6 to the end, and `from` = 12 stops the loop. An empty field makes no pass,
        // as a frame that started nothing has no names.
        for (size_t from = 0; !started.empty() && from <= started.size();) {
            const size_t bar = std::min(started.find('|', from), started.size());
            const auto name = started.substr(from, bar - from);
            from = bar + 1;
            trace.starts[name].push_back(t);
            const int32_t step = integer(stepColumn), brakeStep = integer(brakeStepColumn);
            // The label gives the camshaft step at the start: P3 for power step 3, B2 for brake
            // step 2 when the power step is 0, and 0 when both are. The last two values are the
            // current and the speed, by their index in `sources`.
            recordReportEvent(trace.frames, {t, name,
                                             step != 0        ? std::string("P") + std::to_string(step)
                                             : brakeStep != 0 ? std::string("B") + std::to_string(brakeStep)
                                                              : "0",
                                             values[1], values[0]});
        }
    }
    // The comparison relies on this: it reads the other run's frame 0 without asking whether there
    // is one.
    if (trace.times.empty()) throw fail("has no frames: compare runs whose scenarios have frames");
    return trace;
}

// A sound start found in both runs: `a` and `b` are its times in A and B, in s.
struct Moved {
    std::string file;
    double a = 0.0, b = 0.0;
};
// A start without a partner. Its time is B's when it appeared and A's when it vanished.
struct Lone {
    std::string file;
    double t = 0.0;
};
// `t` is the time of A's frame; `b` is the command B had in force at that time.
struct CommandDifference {
    double t = 0.0;
    Command a, b;
};

struct Differences {
    std::vector<Moved> moved;
    std::vector<Lone> appeared, vanished;
    std::vector<CommandDifference> commands;
    uint64_t commandsLeftOut = 0;
    // Includes the frames that were only counted, so it is 0 exactly when nothing differs.
    size_t count() const {
        return moved.size() + appeared.size() + vanished.size() + commands.size() + commandsLeftOut;
    }
};

// Pairs the starts of one file in the two runs in time order: a start pairs
// with the other run's next one when that lies within `window` and neither
// has a nearer partner next in line; the rest appeared or vanished.
void pairStarts(const std::string& file, const std::vector<double>& a, const std::vector<double>& b, double tolerance,
                double window, Differences& out) {
    // Both lists have to be in ascending order: i and j move forward only, and each step uses up
    // one start of A, one of B, or a pair.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const double gap = std::abs(a[i] - b[j]);
        // With A at 10.0 and B at 9.5 and 10.1, the gap of 0.5 is wider than the 0.1 to B's next
        // start, so 9.5 appeared and 10.0 then pairs with 10.1. The next branch does the same with
        // the runs exchanged.
        if (j + 1 < b.size() && std::abs(a[i] - b[j + 1]) < gap) {
            out.appeared.push_back({file, b[j++]});
        } else if (i + 1 < a.size() && std::abs(a[i + 1] - b[j]) < gap) {
            out.vanished.push_back({file, a[i++]});
        } else if (gap <= window) {
            // A pair within the tolerance counts as the same start and leaves no entry.
            if (gap > tolerance) out.moved.push_back({file, a[i], b[j]});
            ++i;
            ++j;
        } else if (a[i] < b[j]) {
            // Too far apart to pair: the earlier start is the lone one, as the other list's later
            // starts lie further from it still, while the later start may yet find a partner.
            out.vanished.push_back({file, a[i++]});
        } else {
            out.appeared.push_back({file, b[j++]});
        }
    }
    // Once one list is used up, what is left of the other has no partner. This also covers a sound
    // that is missing from one run altogether.
    for (; i < a.size(); ++i) out.vanished.push_back({file, a[i]});
    for (; j < b.size(); ++j) out.appeared.push_back({file, b[j]});
}

Differences differences(const Trace& a, const Trace& b, double toleranceMs) {
    Differences out;
    const double until = std::min(a.end, b.end);
    const double tolerance = toleranceMs / 1000.0;
    // At least 1 s and otherwise four times the tolerance: 20 ms gives 1 s, 500 ms gives 2 s. It
    // is thus wider than the tolerance, which leaves room for starts that moved.
    const double window = std::max(1.0, 4.0 * tolerance);
    const auto upTo = [&](const std::vector<double>* starts) {
        std::vector<double> kept;
        if (starts != nullptr) {
            for (double t : *starts) {
                // Starts after the shorter run's end are left out in both runs; the longer run's
                // would otherwise all count as appeared or vanished. A null list, for a sound the
                // run does not have, gives an empty one.
                if (t <= until) kept.push_back(t);
            }
        }
        return kept;
    };
    // Used as a sorted set of the names found in either run; the int carries nothing.
    std::map<std::string, int> files;
    for (const auto& [file, starts] : a.starts) files[file] = 0;
    for (const auto& [file, starts] : b.starts) files[file] = 0;
    for (const auto& [file, unused] : files) {
        const auto inA = a.starts.find(file), inB = b.starts.find(file);
        pairStarts(file, upTo(inA != a.starts.end() ? &inA->second : nullptr),
                   upTo(inB != b.starts.end() ? &inB->second : nullptr), tolerance, window, out);
    }
    const auto byTime = [](const auto& x, const auto& y) { return x.t < y.t; };
    // pairStarts works through one sound after another, so the lists come grouped by name; sorting
    // puts the sounds together in the order of the run.
    std::sort(out.appeared.begin(), out.appeared.end(), byTime);
    std::sort(out.vanished.begin(), out.vanished.end(), byTime);
    std::sort(out.moved.begin(), out.moved.end(), [](const Moved& x, const Moved& y) { return x.a < y.a; });
    // Each frame of A against B's frame at that time (or the last before it).
    size_t j = 0;
    // j moves forward only, as both runs' times ascend, so one pass is enough. With A's frame at
    // 0.020 and B's at 0, 0.016 and 0.033, the one at 0.016 is taken. The 1e-9 lets times that are
    // equal but for rounding count as equal.
    for (size_t i = 0; i < a.times.size() && a.times[i] <= until; ++i) {
        while (j + 1 < b.times.size() && b.times[j + 1] <= a.times[i] + 1e-9) ++j;
        if (a.commands[i] == b.commands[j]) continue;
        if (out.commands.size() < kMaxListed) {
            out.commands.push_back({a.times[i], a.commands[i], b.commands[j]});
        } else {
            ++out.commandsLeftOut;
        }
    }
    return out;
}

std::string commandJson(const Command& c) {
    return std::string("[") + std::to_string(c.power) + "," + std::to_string(c.brake) + "," + std::to_string(c.reverser) + "]";
}

// Builds the data for the page as one JSON object, with commas and brackets placed by hand: each
// array is closed by the text that opens the next key, so a new section has to keep to that
// pattern.
std::string compareJson(const Trace& a, const Trace& b, const Differences& d, double toleranceMs,
                        const std::vector<std::string>& warnings) {
    std::string json = "{\"kind\":\"compare\",\"toleranceMs\":" + jsonNumber(toleranceMs) +
                       ",\"until\":" + jsonNumber(std::min(a.end, b.end), 9) + ",\"warnings\":[";
    for (size_t i = 0; i < warnings.size(); ++i) {
        if (i > 0) json += ',';
        json += jsonString(warnings[i]);
    }
    json += "],\"runs\":[";
    for (const auto* trace : {&a, &b}) {
        json += (trace == &a ? "{\"folder\":" : ",{\"folder\":") + jsonString(utf8Of(trace->folder)) + "," +
                framesJson(trace->frames) + "}";
    }
    json += "],\"differences\":{\"moved\":[";
    for (size_t i = 0; i < d.moved.size(); ++i) {
        json += (i > 0 ? ",{\"file\":" : "{\"file\":") + jsonString(d.moved[i].file) + ",\"a\":" +
                jsonNumber(d.moved[i].a, 9) + ",\"b\":" + jsonNumber(d.moved[i].b, 9) + "}";
    }
    // Both lists hold Lone entries and share one loop. The leading bracket closes the array
    // before: `moved` on the first pass, `appeared` on the second.
    for (const auto& [name, list] : {std::pair{"appeared", &d.appeared}, std::pair{"vanished", &d.vanished}}) {
        json += std::string("],\"") + name + "\":[";
        for (size_t i = 0; i < list->size(); ++i) {
            json += (i > 0 ? ",{\"file\":" : "{\"file\":") + jsonString((*list)[i].file) + ",\"t\":" +
                    jsonNumber((*list)[i].t, 9) + "}";
        }
    }
    json += "],\"commands\":[";
    for (size_t i = 0; i < d.commands.size(); ++i) {
        json += (i > 0 ? ",{\"t\":" : "{\"t\":") + jsonNumber(d.commands[i].t, 9) + ",\"a\":" +
                commandJson(d.commands[i].a) + ",\"b\":" + commandJson(d.commands[i].b) + "}";
    }
    // The bracket closes `commands`; the two braces close `differences` and the whole object.
    return json + "],\"commandsLeftOut\":" + std::to_string(d.commandsLeftOut) + "}}";
}

}  // namespace

int compareRuns(const std::filesystem::path& runA, const std::filesystem::path& runB,
                const std::filesystem::path& out, double toleranceMs) {
    namespace fs = std::filesystem;
    // A tolerance of 0 is allowed and reports every shift. NaN needs the isfinite test, since it
    // would pass both range comparisons.
    if (!std::isfinite(toleranceMs) || toleranceMs < 0.0 || toleranceMs > 60000.0) {
        throw std::runtime_error("--tolerance takes milliseconds from 0 to 60000");
    }
    // Both runs are read and compared before anything is written, so an unreadable trace.csv
    // throws before the output folder is made.
    const Trace a = readTrace(runA);
    const Trace b = readTrace(runB);
    const Differences d = differences(a, b, toleranceMs);
    std::vector<std::string> warnings;
    // Differing lengths give a note on the page and in the printout but do not count as a
    // difference, so they leave the exit status alone.
    if (std::abs(a.end - b.end) > 1e-6) {
        char text[160];
        std::snprintf(text, sizeof text, "the runs last %.3f s and %.3f s: compared up to %.3f s", a.end, b.end,
                      std::min(a.end, b.end));
        warnings.emplace_back(text);
    }
    // A run's copy of its train holds only what the bench made there: the next run would refuse anything else.
    for (const auto& run : {runA, runB}) {
        // Has to come before makeOutputFolder and prepareOutputFile: a folder protected after them
        // would be protected too late for this page.
        protectFolder(run / "run", "the run folder",
                      "where camdrive-bench run keeps its copy of the train and which it empties for every run: "
                      "give another OUT_FOLDER, outside it");
    }
    makeOutputFolder(out);
    const auto page = out / "compare.html";
    prepareOutputFile(page);
    {
        std::ofstream file(systemPath(page), std::ios::binary | std::ios::trunc);
        file << pageHtml("camdrive-bench compare", compareJson(a, b, d, toleranceMs, warnings));
        // Closed by hand so that the last buffered bytes are written before fail() is asked; a
        // full disk may show only then, and the destructor would not report it.
        file.close();
        if (file.fail()) {
            throw std::runtime_error("cannot write " + utf8Of(page) + ": check the disk's free space and that the folder can be written");
        }
    }

    std::printf("compare: A %s\n         B %s\n", utf8Of(runA).c_str(), utf8Of(runB).c_str());
    for (const auto& warning : warnings) std::printf("note: %s\n", warning.c_str());
    std::printf("sounds that moved by more than %.0f ms: %zu\n", toleranceMs, d.moved.size());
    for (const auto& m : d.moved) {
        // The shift is B minus A, so a plus sign means later in B: 12.000 s to 12.250 s prints
        // +250 ms.
        std::printf("  %-28s %10.3f s -> %10.3f s (%+.0f ms)\n", m.file.c_str(), m.a, m.b, (m.b - m.a) * 1000.0);
    }
    std::printf("sounds only in B (appeared): %zu\n", d.appeared.size());
    for (const auto& l : d.appeared) std::printf("  %-28s %10.3f s\n", l.file.c_str(), l.t);
    std::printf("sounds only in A (vanished): %zu\n", d.vanished.size());
    for (const auto& l : d.vanished) std::printf("  %-28s %10.3f s\n", l.file.c_str(), l.t);
    // Prints the total alone, the frames beyond the listing bound included; the listed ones are in
    // the page's data.
    std::printf("frames whose returned command differs: %llu\n",
                static_cast<unsigned long long>(d.commands.size() + d.commandsLeftOut));
    std::printf("page: %s\n", utf8Of(page).c_str());
    return d.count() == 0 ? 0 : 1;
}

}  // namespace bench
