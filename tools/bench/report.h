// The run report: report.html, one page that stands alone (uPlot and the
// run's data are inside it; run.wav and the stems play from beside it).
// Everything the author's folder decides (file names, messages) goes into
// the page as JSON text that the page shows as text, never as markup.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The series of a frame, in this order (names as the page knows them).
inline constexpr std::array<const char*, 15> kReportSeriesNames = {
    "speed", "current", "power", "handlePower", "brake", "handleBrake", "bc", "sap", "bp", "mr",
    "speedNeedle", "ammeter", "bcNeedle", "sapNeedle", "voltmeter"};
inline constexpr size_t kReportSeries = kReportSeriesNames.size();
using ReportValues = std::array<double, kReportSeries>;

// A voice that started to sound.
struct ReportEvent {
    double time = 0.0;  // s
    std::string file;   // as the run names the voice's file, relative to the run folder
    std::string camshaft;  // the step the host model's camshaft stands on: "P3", "B2", "0"
    double current = 0.0;
    double speed = 0.0;
};

// Every frame up to kReportFrames; past that, every other frame is dropped
// and only every second one kept from then on (and so on), so the page
// stays a size a browser opens. Events past kReportEvents are counted only.
inline constexpr size_t kReportFrames = 250'000;
inline constexpr size_t kReportEvents = 20'000;

struct ReportRecorder {
    std::vector<double> time;  // s
    std::array<std::vector<float>, kReportSeries> series;
    uint64_t stride = 1;  // frames per kept frame
    uint64_t seen = 0;
    std::vector<ReportEvent> events;
    uint64_t eventsLeftOut = 0;
    // Series a source does not have (trace.csv has no handles) stay out of the JSON.
    std::array<bool, kReportSeries> present = [] {
        std::array<bool, kReportSeries> all{};
        all.fill(true);
        return all;
    }();
};

void recordReportFrame(ReportRecorder& recorder, double time, const ReportValues& values);
void recordReportEvent(ReportRecorder& recorder, ReportEvent event);

struct Stem {
    std::string voice;  // the voice as the page names it
    std::string file;   // relative to the page, e.g. stems/kamujiku_step1.wav
};

struct ReportPage {
    std::string train, scenario;  // as the author gave them
    struct Finding {
        bool error = true;
        std::string text;
    };
    std::vector<Finding> findings;
    std::vector<std::string> warnings;  // of the run itself
    std::string audioFile;              // beside the page; empty when there is no sound
    std::string noAudio;                // why there is none
    std::vector<Stem> stems;
};

// The JSON of a run: its frames, events and page texts.
std::string reportJson(const ReportRecorder& recorder, const ReportPage& page);
// Its frames and events alone: "stride":..,"time":[..],"series":{..},"events":[..]
std::string framesJson(const ReportRecorder& recorder);

// A whole page with `json` as its data; `title` is text.
std::string pageHtml(std::string_view title, std::string_view json);

// `text` as a JSON string literal, safe inside a <script> element: invalid
// UTF-8 becomes U+FFFD, and < > & U+2028 U+2029 are escaped.
std::string jsonString(std::string_view text);
// `text` as HTML text (also safe in a quoted attribute).
std::string htmlText(std::string_view text);
// A finite number for JSON (0 for anything else), with `digits` significant digits.
std::string jsonNumber(double value, int digits = 6);

}  // namespace bench
