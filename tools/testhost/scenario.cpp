#include "tools/testhost/scenario.h"

#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/host_keyboard.h"
#include "platform/host_random.h"

namespace testhost {

namespace {

enum class Kind {
    Spec, Initialize, Power, Brake, Reverser, KeyDown, KeyUp, DoorOpen, DoorClose,
    Horn, Signal, Beacon, Keys, Panel, Sound, Version, Frames, Realtime,
};

struct FrameFields {
    std::optional<int32_t> time;
    std::optional<double> location;
    std::optional<float> speed, bc, mr, er, bp, sap, current;
};

struct Step {
    Kind kind{};
    int line = 0;
    std::string text;  // the command as written, for the trace
    std::array<int32_t, 5> ints{};
    float distance = 0.0f;
    std::array<uint8_t, 256> keys{};
    int32_t count = 1;
    int32_t stepMs = 0;
    FrameFields fields;
};

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream stream{std::string(line)};
    std::string word;
    while (stream >> word) {
        out.push_back(word);
    }
    return out;
}

template <typename T>
T number(const std::string& text, int line) {
    T value{};
    const char* begin = text.data();
    const char* end = begin + text.size();
    std::from_chars_result result{};
    if constexpr (std::is_integral_v<T>) {
        int base = 10;
        bool negative = false;
        if (begin != end && *begin == '-') {
            negative = true;
            ++begin;
        }
        if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
            base = 16;
            begin += 2;
        }
        result = std::from_chars(begin, end, value, base);
        if (negative) {
            value = static_cast<T>(-value);
        }
    } else {
        result = std::from_chars(begin, end, value);
    }
    if (result.ec != std::errc() || result.ptr != end) {
        throw ScenarioError(line, "not a number: " + text);
    }
    return value;
}

int virtualKey(const std::string& name, int line) {
    std::string lower;
    for (char c : name) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "shift") return 0x10;
    if (lower == "ctrl") return 0x11;
    if (lower.size() == 1 && std::isalnum(static_cast<unsigned char>(lower[0]))) {
        return std::toupper(static_cast<unsigned char>(lower[0]));
    }
    int key = number<int>(name, line);
    if (key < 0 || key > 255) {
        throw ScenarioError(line, "no such virtual key: " + name);
    }
    return key;
}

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

Step parseLine(const std::vector<std::string>& w, int line) {
    Step step;
    step.line = line;
    for (size_t i = 0; i < w.size(); ++i) {
        step.text += (i ? " " : "") + w[i];
    }
    const std::string& command = w[0];
    auto expect = [&](size_t low, size_t high) {
        if (w.size() - 1 < low || w.size() - 1 > high) {
            throw ScenarioError(line, command + " takes " + std::to_string(low) +
                                          (low == high ? "" : " to " + std::to_string(high)) + " arguments");
        }
    };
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
    static const Simple simple[] = {
        {"spec", Kind::Spec, 1, 5},       {"initialize", Kind::Initialize, 0, 1}, {"power", Kind::Power, 1, 1},
        {"brake", Kind::Brake, 1, 1},     {"reverser", Kind::Reverser, 1, 1},     {"keydown", Kind::KeyDown, 1, 1},
        {"keyup", Kind::KeyUp, 1, 1},     {"dooropen", Kind::DoorOpen, 0, 0},     {"doorclose", Kind::DoorClose, 0, 0},
        {"horn", Kind::Horn, 1, 1},       {"signal", Kind::Signal, 1, 1},         {"panel", Kind::Panel, 2, 2},
        {"sound", Kind::Sound, 2, 2},     {"version", Kind::Version, 0, 0},       {"realtime", Kind::Realtime, 0, 0},
    };
    for (const auto& s : simple) {
        if (command == s.name) {
            expect(s.low, s.high);
            step.kind = s.kind;
            ints(1);
            if ((s.kind == Kind::Panel || s.kind == Kind::Sound) && (step.ints[0] < 0 || step.ints[0] > 255)) {
                throw ScenarioError(line, "index outside 0..255: " + w[1]);
            }
            return step;
        }
    }
    if (command == "beacon") {
        expect(4, 4);
        step.kind = Kind::Beacon;
        step.ints[0] = number<int32_t>(w[1], line);
        step.ints[1] = number<int32_t>(w[2], line);
        step.distance = number<float>(w[3], line);
        step.ints[2] = number<int32_t>(w[4], line);
        return step;
    }
    if (command == "keys") {
        step.kind = Kind::Keys;
        for (size_t i = 1; i < w.size(); ++i) {
            step.keys[static_cast<size_t>(virtualKey(w[i], line))] = 0x80;
        }
        return step;
    }
    if (command == "frame" || command == "frames") {
        step.kind = Kind::Frames;
        size_t first = 1;
        if (command == "frames") {
            if (w.size() < 3 || w[2].rfind("step=", 0) != 0) {
                throw ScenarioError(line, "frames takes N step=MS [FIELD=VALUE ...]");
            }
            step.count = number<int32_t>(w[1], line);
            step.stepMs = number<int32_t>(w[2].substr(5), line);
            if (step.count < 1) {
                throw ScenarioError(line, "frames needs a count of at least 1");
            }
            first = 3;
        }
        for (size_t i = first; i < w.size(); ++i) {
            parseField(step.fields, w[i], line);
        }
        return step;
    }
    throw ScenarioError(line, "unknown command: " + command);
}

std::vector<Step> parseScenario(std::string_view script) {
    std::vector<Step> steps;
    int line = 0;
    size_t position = 0;
    while (position <= script.size()) {
        auto end = script.find('\n', position);
        if (end == std::string_view::npos) {
            end = script.size();
        }
        auto text = script.substr(position, end - position);
        position = end + 1;
        ++line;
        if (auto hash = text.find('#'); hash != std::string_view::npos) {
            text = text.substr(0, hash);
        }
        auto w = words(text);
        if (!w.empty()) {
            steps.push_back(parseLine(w, line));
        }
    }
    return steps;
}

class Runner {
public:
    explicit Runner(const PluginLibrary& plugin) : plugin_(plugin) {}

    void run(const std::vector<Step>& steps) {
        // Every run draws the same random numbers from its start.
        platform::restartHostRandomSequence();
        out_ << "load\n";
        plugin_.load();
        for (const auto& step : steps) {
            runStep(step);
        }
        out_ << "dispose\n";
        plugin_.dispose();
        uint8_t none[256] = {};
        platform::setHostKeyboardState(none);
    }

    std::string trace() const { return out_.str(); }

private:
    void runStep(const Step& step) {
        const auto& a = step.ints;
        if (step.kind != Kind::Frames && step.kind != Kind::Version) {
            out_ << step.text << '\n';
        }
        switch (step.kind) {
            case Kind::Spec: plugin_.setVehicleSpec(VehicleSpec{a[0], a[1], a[2], a[3], a[4]}); break;
            case Kind::Initialize: plugin_.initialize(a[0]); break;
            case Kind::Power: plugin_.setPower(a[0]); break;
            case Kind::Brake: plugin_.setBrake(a[0]); break;
            case Kind::Reverser: plugin_.setReverser(a[0]); break;
            case Kind::KeyDown: plugin_.keyDown(a[0]); break;
            case Kind::KeyUp: plugin_.keyUp(a[0]); break;
            case Kind::DoorOpen: plugin_.doorOpen(); break;
            case Kind::DoorClose: plugin_.doorClose(); break;
            case Kind::Horn: plugin_.hornBlow(a[0]); break;
            case Kind::Signal: plugin_.setSignal(a[0]); break;
            case Kind::Beacon: plugin_.setBeaconData(BeaconData{a[0], a[1], step.distance, a[2]}); break;
            case Kind::Keys: platform::setHostKeyboardState(step.keys.data()); break;
            case Kind::Panel: panel_[static_cast<size_t>(a[0])] = a[1]; break;
            case Kind::Sound: sound_[static_cast<size_t>(a[0])] = a[1]; break;
            case Kind::Version: out_ << "version " << plugin_.getPluginVersion() << '\n'; break;
            case Kind::Frames: runFrames(step); break;
            case Kind::Realtime: realtime_ = true; break;
        }
    }

    void runFrames(const Step& step) {
        const auto& f = step.fields;
        for (int32_t i = 0; i < step.count; ++i) {
            const int32_t previousTime = state_.time;
            if (i == 0) {
                if (f.time) state_.time = *f.time;
                else state_.time += step.stepMs;
            } else {
                state_.time += step.stepMs;
            }
            if (f.speed) state_.speed = *f.speed;
            if (f.bc) state_.brakeCylinderPressure = *f.bc;
            if (f.mr) state_.mainReservoirPressure = *f.mr;
            if (f.er) state_.equalizingReservoirPressure = *f.er;
            if (f.bp) state_.brakePipePressure = *f.bp;
            if (f.sap) state_.straightAirPipePressure = *f.sap;
            if (f.current) state_.current = *f.current;
            if (i == 0 && f.location) {
                state_.location = *f.location;
            } else if (frames_ > 0) {
                state_.location += static_cast<double>(state_.speed) / 3600.0 * (state_.time - previousTime);
            }
            elapse();
        }
    }

    // In real time, each frame waits until as much time has passed since the
    // first paced frame as the host's clock says, so that sounds are heard
    // as they would be in the simulator.
    void pace() {
        const auto now = std::chrono::steady_clock::now();
        if (!paceStart_) {
            paceStart_ = now;
            paceTime_ = state_.time;
            return;
        }
        const auto due = *paceStart_ + std::chrono::milliseconds(int64_t{state_.time} - paceTime_);
        if (due > now) {
            std::this_thread::sleep_until(due);
        }
    }

    void elapse() {
        if (realtime_) {
            pace();
        }
        auto panelBefore = panel_;
        auto soundBefore = sound_;
        HandleCommand command = plugin_.elapse(state_, panel_.data(), sound_.data());
        ++frames_;
        out_ << "frame " << frames_ << " time=" << state_.time << ": brake=" << command.brake
             << " power=" << command.power << " reverser=" << command.reverser
             << " constantSpeed=" << command.constantSpeed << '\n';
        printChanges("panel", panelBefore, panel_);
        printChanges("sound", soundBefore, sound_);
    }

    void printChanges(const char* name, const std::array<int32_t, 256>& before, const std::array<int32_t, 256>& after) {
        std::string line;
        for (size_t i = 0; i < after.size(); ++i) {
            if (before[i] != after[i]) {
                line += ' ' + std::to_string(i) + '=' + std::to_string(after[i]);
            }
        }
        if (!line.empty()) {
            out_ << "  " << name << line << '\n';
        }
    }

    const PluginLibrary& plugin_;
    std::ostringstream out_;
    VehicleState state_{};
    std::array<int32_t, 256> panel_{};
    std::array<int32_t, 256> sound_{};
    int frames_ = 0;
    bool realtime_ = false;
    std::optional<std::chrono::steady_clock::time_point> paceStart_;
    int32_t paceTime_ = 0;
};

}  // namespace

std::string runScenario(std::string_view script, const PluginLibrary& plugin) {
    auto steps = parseScenario(script);
    Runner runner(plugin);
    runner.run(steps);
    return runner.trace();
}

}  // namespace testhost
