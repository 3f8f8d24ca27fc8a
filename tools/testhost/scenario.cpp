/*
 * Turns a script into a list of checked steps, then plays them against a plug-in while writing
 * what happened as text. Parsing finishes before the first plug-in call, so a bad line costs no
 * half-done run. A session carries the vehicle state, both arrays and the frame count from step to
 * step; script lines change them, and the plug-in sees the result at the next frame. The session
 * expects load first, then the steps in order, then dispose.
 */
#include "tools/testhost/scenario.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/host_keyboard.h"
#include "platform/host_random.h"

namespace testhost {

namespace {

using Kind = ScenarioStep::Kind;
using Step = ScenarioStep;

// Splits at any white space, which includes the '\r' of a CRLF line end, so scripts with either
// line ending parse alike. A blank line gives an empty list.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream stream{std::string(line)};
    std::string word;
    while (stream >> word) {
        out.push_back(word);
    }
    return out;
}

// An integer of a script: one optional sign, then decimal digits or 0x and
// hex digits, nothing else; its value must lie within int32.
int32_t integer(const std::string& text, int line) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    bool negative = false;
    if (begin != end && (*begin == '-' || *begin == '+')) {
        negative = *begin == '-';
        ++begin;
    }
    int base = 10;
    // A bare "0x" has no digits after the prefix, so it stays decimal; parsing then stops at the
    // 'x' and the text is refused.
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    // from_chars of an unsigned type takes no sign of its own, so "--5" and "0x-5" stop here.
    uint64_t magnitude = 0;
    const auto result = std::from_chars(begin, end, magnitude, base);
    // The negative side reaches one further: "-2147483648" has magnitude 2147483648, which is
    // allowed only with the minus sign.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (begin == end || result.ec != std::errc() || result.ptr != end || magnitude > limit) {
        throw ScenarioError(line, "not a number from -2147483648 to 2147483647: " + text);
    }
    // Negating in 64 bits keeps -2147483648 in range, since its magnitude does not fit in int32.
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

// Integers take the stricter int32 path above. For the floating types from_chars accepts a leading
// '-' but no '+', and the whole word must be used up, so "1.5x" and an empty value are refused.
template <typename T>
T number(const std::string& text, int line) {
    if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(integer(text, line));
    } else {
        T value{};
        const char* begin = text.data();
        const char* end = begin + text.size();
        const auto result = std::from_chars(begin, end, value);
        if (result.ec != std::errc() || result.ptr != end) {
            throw ScenarioError(line, "not a number: " + text);
        }
        return value;
    }
}

int virtualKey(const std::string& name, int line) {
    std::string lower;
    for (char c : name) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "shift") return 0x10;
    if (lower == "ctrl") return 0x11;
    // A single digit names the key with that character, not a code: "5" gives 0x35, while key code
    // 5 has to be written "0x5" or "05". Letters give their upper-case code in either case, so "p"
    // is 0x50.
    if (lower.size() == 1 && std::isalnum(static_cast<unsigned char>(lower[0]))) {
        return std::toupper(static_cast<unsigned char>(lower[0]));
    }
    int key = number<int>(name, line);
    // The result indexes the 256 entries of a step's key array, so this range must hold.
    if (key < 0 || key > 255) {
        throw ScenarioError(line, "no such virtual key: " + name);
    }
    return key;
}

// Sets one optional field from a NAME=VALUE word. Fields not named stay empty, which later tells
// the run to keep the current state; a field given twice on a line takes the last value.
void parseField(FrameFields& fields, const std::string& word, int line) {
    auto equals = word.find('=');
    if (equals == std::string::npos) {
        throw ScenarioError(line, "expected FIELD=VALUE, got " + word);
    }
    std::string name = word.substr(0, equals);
    std::string value = word.substr(equals + 1);
    if (name == "time") fields.time = number<int32_t>(value, line);
    else if (name == "location") fields.location = number<double>(value, line);
    else if (name == "speed") fields.speed = number<float>(value, line);
    else if (name == "bc") fields.bc = number<float>(value, line);
    else if (name == "mr") fields.mr = number<float>(value, line);
    else if (name == "er") fields.er = number<float>(value, line);
    else if (name == "bp") fields.bp = number<float>(value, line);
    else if (name == "sap") fields.sap = number<float>(value, line);
    else if (name == "current") fields.current = number<float>(value, line);
    else throw ScenarioError(line, "unknown frame field: " + name);
}

// Builds the step for one line. The list must not be empty, since its first word is the command;
// the caller skips blank lines.
Step parseLine(const std::vector<std::string>& w, int line, const ExtensionCommand& extension) {
    Step step;
    step.line = line;
    step.words = w;
    for (size_t i = 0; i < w.size(); ++i) {
        // The trace text is rebuilt with single spaces, so spacing and comments in the script do
        // not alter the trace.
        step.text += (i ? " " : "") + w[i];
    }
    const std::string& command = w[0];
    // Counts the arguments without the command word. It has to run before the words are indexed or
    // stored below.
    auto expect = [&](size_t low, size_t high) {
        if (w.size() - 1 < low || w.size() - 1 > high) {
            throw ScenarioError(line, command + " takes " + std::to_string(low) +
                                          (low == high ? "" : " to " + std::to_string(high)) + " arguments");
        }
    };
    // Stores the words from `from` on as integers. Words left out keep the value 0, so "spec 8"
    // gives 8, 0, 0, 0, 0. There is room for five, the largest upper bound in the table below.
    auto ints = [&](size_t from) {
        for (size_t i = from; i < w.size(); ++i) {
            step.ints[i - from] = number<int32_t>(w[i], line);
        }
    };
    struct Simple {
        const char* name;
        Kind kind;
        size_t low, high;
    };
    // Commands whose arguments are all integers, with the fewest and most they take. An entry
    // allowing more than five would overrun the step's integer array.
    static const Simple simple[] = {
        {"spec", Kind::Spec, 1, 5},       {"initialize", Kind::Initialize, 0, 1}, {"power", Kind::Power, 1, 1},
        {"brake", Kind::Brake, 1, 1},     {"reverser", Kind::Reverser, 1, 1},     {"keydown", Kind::KeyDown, 1, 1},
        {"keyup", Kind::KeyUp, 1, 1},     {"dooropen", Kind::DoorOpen, 0, 0},     {"doorclose", Kind::DoorClose, 0, 0},
        {"horn", Kind::Horn, 1, 1},       {"signal", Kind::Signal, 1, 1},         {"panel", Kind::Panel, 2, 2},
        {"sound", Kind::Sound, 2, 2},     {"version", Kind::Version, 0, 0},
    };
    for (const auto& s : simple) {
        if (command == s.name) {
            expect(s.low, s.high);
            step.kind = s.kind;
            ints(1);
            // The index is later used on the 256-entry arrays without another check.
            if ((s.kind == Kind::Panel || s.kind == Kind::Sound) && (step.ints[0] < 0 || step.ints[0] > 255)) {
                throw ScenarioError(line, "index outside 0..255: " + w[1]);
            }
            return step;
        }
    }
    if (command == "beacon") {
        expect(4, 4);
        step.kind = Kind::Beacon;
        // The distance is the only float and sits third, so the fourth word goes into ints[2].
        step.ints[0] = number<int32_t>(w[1], line);
        step.ints[1] = number<int32_t>(w[2], line);
        step.distance = number<float>(w[3], line);
        step.ints[2] = number<int32_t>(w[4], line);
        return step;
    }
    if (command == "keys") {
        step.kind = Kind::Keys;
        for (size_t i = 1; i < w.size(); ++i) {
            // 0x80 is the high bit that marks a key as down in a Windows keyboard state. The other
            // entries stay 0, so each such line describes the whole keyboard and a key not named
            // is up.
            step.keys[static_cast<size_t>(virtualKey(w[i], line))] = 0x80;
        }
        return step;
    }
    if (command == "frame" || command == "frames") {
        step.kind = Kind::Frames;
        size_t first = 1;
        if (command == "frames") {
            // The size is tested first so that w[2] exists; rfind from position 0 matches only at
            // the start of the word.
            if (w.size() < 3 || w[2].rfind("step=", 0) != 0) {
                throw ScenarioError(line, "frames takes N step=MS [FIELD=VALUE ...]");
            }
            step.count = number<int32_t>(w[1], line);
            step.stepMs = number<int32_t>(w[2].substr(5), line);
            if (step.count < 1) {
                throw ScenarioError(line, "frames needs a count of at least 1");
            }
            // The clock stands still or runs on; a jump back is a frame's time=.
            if (step.stepMs < 0) {
                throw ScenarioError(line, "frames needs a step of 0 ms or more, got " + w[2].substr(5));
            }
            first = 3;
        }
        for (size_t i = first; i < w.size(); ++i) {
            parseField(step.fields, w[i], line);
        }
        return step;
    }
    // Tried last, so an extension cannot take over a built-in command. An empty function is
    // skipped, and the line is then unknown.
    if (extension && extension(w, line)) {
        step.kind = Kind::Extension;
        return step;
    }
    throw ScenarioError(line, "unknown command: " + command);
}

}  // namespace

std::vector<Step> parseScenario(std::string_view script, const ExtensionCommand& extension) {
    std::vector<Step> steps;
    int64_t frames = 0;
    int line = 0;
    size_t position = 0;
    // With <=, a last line without '\n' is still read. Text ending in '\n' gives one more, empty
    // line, which adds no step.
    while (position <= script.size()) {
        auto end = script.find('\n', position);
        if (end == std::string_view::npos) {
            end = script.size();
        }
        auto text = script.substr(position, end - position);
        position = end + 1;
        // Blank and comment lines count too, so errors give the line number an editor shows.
        ++line;
        if (auto hash = text.find('#'); hash != std::string_view::npos) {
            text = text.substr(0, hash);
        }
        auto w = words(text);
        if (!w.empty()) {
            steps.push_back(parseLine(w, line, extension));
            if (steps.back().kind == Kind::Frames) {
                // The sum is 64-bit and checked after each addition, so several large int32 counts
                // cannot overflow it.
                frames += steps.back().count;
                if (frames > kMaxScenarioFrames) {
                    throw ScenarioError(line, "the script has more than 10 million frames");
                }
            }
        }
    }
    return steps;
}

namespace {

// Raw frames: the fields given, time in even steps, location following the speed.
void runFrames(HostSession& session, const Step& step) {
    const auto& f = step.fields;
    auto& state = session.state;
    for (int32_t i = 0; i < step.count; ++i) {
        const int32_t previousTime = state.time;
        // A given time applies to the first frame only: "frames 3 step=100 time=1000" runs at
        // 1000, 1100 and 1200. Without it the first frame also moves on by the step, which is 0
        // for a plain "frame".
        if (i == 0 && f.time) {
            state.time = *f.time;
        } else {
            state.time = clockAdvanced(state.time, step.stepMs);
        }
        if (f.speed) state.speed = *f.speed;
        if (f.bc) state.brakeCylinderPressure = *f.bc;
        if (f.mr) state.mainReservoirPressure = *f.mr;
        if (f.er) state.equalizingReservoirPressure = *f.er;
        if (f.bp) state.brakePipePressure = *f.bp;
        if (f.sap) state.straightAirPipePressure = *f.sap;
        if (f.current) state.current = *f.current;
        // Speed is already updated here, so the new speed covers the whole interval. Km/h divided
        // by 3600 is metres per millisecond: 36 km/h over 100 ms adds 1 m. The session's first
        // frame has no frame before it to measure from, so its location stays unless given.
        if (i == 0 && f.location) {
            state.location = *f.location;
        } else if (session.frames > 0) {
            state.location += static_cast<double>(state.speed) / 3600.0 * clockDifference(state.time, previousTime);
        }
        session.elapse();
    }
}

// Compares values, not writes: an entry changed and put back within the frame is not shown. With
// no difference the line is left out.
void printChanges(std::ostream& out, const char* name, const std::array<int32_t, 256>& before,
                  const std::array<int32_t, 256>& after) {
    std::string line;
    for (size_t i = 0; i < after.size(); ++i) {
        if (before[i] != after[i]) {
            line += ' ' + std::to_string(i) + '=' + std::to_string(after[i]);
        }
    }
    if (!line.empty()) {
        out << "  " << name << line << '\n';
    }
}

}  // namespace

int32_t scenarioInt(const std::string& text, int line) { return number<int32_t>(text, line); }
float scenarioFloat(const std::string& text, int line) { return number<float>(text, line); }

void HostSession::load() {
    // Every run draws the same random numbers from its start.
    platform::restartHostRandomSequence();
    trace << "load\n";
    plugin.load();
}

// Releases all keys after the plug-in is disposed, so those held by this script do not carry over
// into a later run in the same process.
void HostSession::dispose() {
    trace << "dispose\n";
    plugin.dispose();
    uint8_t none[256] = {};
    platform::setHostKeyboardState(none);
}

void HostSession::runStep(const Step& step) {
    const auto& a = step.ints;
    // These two kinds write their own lines: each frame as it runs, and the version together with
    // its result.
    if (step.kind != Kind::Frames && step.kind != Kind::Version) {
        trace << step.text << '\n';
    }
    switch (step.kind) {
        case Kind::Spec: plugin.setVehicleSpec(VehicleSpec{a[0], a[1], a[2], a[3], a[4]}); break;
        case Kind::Initialize: plugin.initialize(a[0]); break;
        case Kind::Power: plugin.setPower(a[0]); break;
        case Kind::Brake: plugin.setBrake(a[0]); break;
        case Kind::Reverser: plugin.setReverser(a[0]); break;
        case Kind::KeyDown: plugin.keyDown(a[0]); break;
        case Kind::KeyUp: plugin.keyUp(a[0]); break;
        case Kind::DoorOpen: plugin.doorOpen(); break;
        case Kind::DoorClose: plugin.doorClose(); break;
        case Kind::Horn: plugin.hornBlow(a[0]); break;
        case Kind::Signal: plugin.setSignal(a[0]); break;
        case Kind::Beacon: plugin.setBeaconData(BeaconData{a[0], a[1], step.distance, a[2]}); break;
        case Kind::Keys: platform::setHostKeyboardState(step.keys.data()); break;
        // Host writes fall between frames, before the next frame's snapshot, so they appear in the
        // trace as this command and not among that frame's changes.
        case Kind::Panel: panel[static_cast<size_t>(a[0])] = a[1]; break;
        case Kind::Sound: sound[static_cast<size_t>(a[0])] = a[1]; break;
        case Kind::Version: trace << "version " << plugin.getPluginVersion() << '\n'; break;
        case Kind::Frames: runFrames(*this, step); break;
        // Nothing is done here beyond the trace line; acting on the step's words is left to the
        // program that supplied the extension.
        case Kind::Extension: break;
    }
}

void HostSession::elapse() {
    // Copies are needed because the plug-in writes straight into the session's arrays.
    auto panelBefore = panel;
    auto soundBefore = sound;
    lastCommand = plugin.elapse(state, panel.data(), sound.data());
    // Counted before printing, so the trace numbers frames from 1. The count also tells runFrames
    // that a previous frame exists.
    ++frames;
    trace << "frame " << frames << " time=" << state.time << ": brake=" << lastCommand.brake
          << " power=" << lastCommand.power << " reverser=" << lastCommand.reverser
          << " constantSpeed=" << lastCommand.constantSpeed << '\n';
    printChanges(trace, "panel", panelBefore, panel);
    printChanges(trace, "sound", soundBefore, sound);
    // Runs last, when the returned command, arrays, count and trace already reflect this frame.
    if (afterElapse) {
        afterElapse();
    }
}

void runScenario(std::string_view script, const PluginLibrary& plugin, std::ostream& trace) {
    // No extension is passed, so any command outside the built-in set is an error here.
    auto steps = parseScenario(script);
    HostSession session(plugin, trace);
    session.load();
    for (const auto& step : steps) {
        session.runStep(step);
    }
    session.dispose();
}

// The text is returned only when the run completes; if it throws, the trace gathered so far is
// lost.
std::string runScenario(std::string_view script, const PluginLibrary& plugin) {
    std::ostringstream trace;
    runScenario(script, plugin, trace);
    return trace.str();
}

std::string readScenarioFile(const std::filesystem::path& file) {
    const auto name = file.u8string();
    const std::string shown(name.begin(), name.end());
    std::error_code error;
    // With the error code overload a missing file gives false instead of a filesystem exception,
    // so it gets the message below.
    if (!std::filesystem::is_regular_file(file, error)) {
        throw std::runtime_error(shown + " is not a script file (it is missing, a folder or a device); give a text file");
    }
    std::ifstream in(file, std::ios::binary);
    // One byte more than the limit tells a file of exactly 16 MiB, which is accepted, from a
    // larger one, without reading the rest.
    std::string text(kMaxScenarioBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends in both eof and fail, which is the normal case. Failure
    // without eof covers a file that could not be opened.
    if (in.bad() || (!in && !in.eof())) {
        throw std::runtime_error("cannot read " + shown);
    }
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxScenarioBytes) {
        throw std::runtime_error(shown + " is larger than 16 MiB, which no script needs; give the right file");
    }
    text.shrink_to_fit();
    return text;
}

}  // namespace testhost
