/*
 * Collects the frames and sound starts of a run within fixed limits, then turns them into an HTML
 * page. The two record functions fill a ReportRecorder while the run goes on; reportJson later
 * joins the page's texts with the output of framesJson, and pageHtml sets that JSON into the
 * template. The time list and the series grow and shrink together, so one index means the same
 * frame in each. pageHtml inserts the JSON as it stands, so escaping has to happen earlier, in
 * jsonString.
 */
#include "tools/bench/report.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "tools/bench/web_assets.h"

namespace bench {

// The kept frames are those whose index is a multiple of stride. At index 250,000 the lists are
// full: halving leaves 125,000 frames, stride becomes 2, and this frame is still kept because its
// index is even.
void recordReportFrame(ReportRecorder& recorder, double time, const ReportValues& values) {
    const uint64_t index = recorder.seen++;
    if (index % recorder.stride != 0) return;
    if (recorder.time.size() >= kReportFrames) {
        // Keeps frames 0, 2, 4, ... of those kept so far: every (2 * stride)th of the run.
        const auto halve = [](auto& values_) {
            // Compacts in place: kept never passes i, so no value is overwritten before it is
            // read.
            size_t kept = 0;
            for (size_t i = 0; i < values_.size(); i += 2) values_[kept++] = values_[i];
            values_.resize(kept);
        };
        halve(recorder.time);
        for (auto& series : recorder.series) halve(series);
        recorder.stride *= 2;
        // The stride has just doubled, so the frame that passed the first test must pass the new
        // one too, or the spacing would break.
        if (index % recorder.stride != 0) return;
    }
    recorder.time.push_back(time);
    for (size_t i = 0; i < kReportSeries; ++i) {
        // A value that is not finite is stored as 0 and not skipped, which keeps the series in
        // step with time.
        const double value = std::isfinite(values[i]) ? values[i] : 0.0;
        recorder.series[i].push_back(static_cast<float>(value));
    }
}

void recordReportEvent(ReportRecorder& recorder, ReportEvent event) {
    if (recorder.events.size() >= kReportEvents) {
        ++recorder.eventsLeftOut;
        return;
    }
    recorder.events.push_back(std::move(event));
}

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0.
size_t utf8Length(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t length = 0;
    uint32_t code = 0;
    if (c < 0x80) return 1;
    // C0 and C1 could only start overlong forms of ASCII, so they are refused here and the
    // overlong test below needs lengths 3 and 4 alone.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07u;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without a bounds check.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E3 81 82 gives 3, then 3 * 64 + 1 = 193, then 193
        // * 64 + 2 = 12354, which is U+3042.
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    // Also refuses surrogates (ED A0 80 would be U+D800) and codes past the Unicode range (F4 90
    // 80 80 would be U+110000).
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void appendSeries(std::string& json, const std::vector<float>& values, int digits) {
    json += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) json += ',';
        json += jsonNumber(values[i], digits);
    }
    json += ']';
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8Length(text, i);
        if (length == 0) {
            out += "\\ufffd";
            // Skips one byte only, so valid text after a broken sequence survives: E3 81 followed
            // by A becomes two replacement characters and then A.
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        } else if (length > 1) {
            out.append(text.substr(i, length));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
        i += length;
    }
    return out + "\"";
}

std::string htmlText(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string jsonNumber(double value, int digits) {
    // JSON has no notation for infinity or NaN, which printf would write as words.
    if (!std::isfinite(value)) return "0";
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

std::string reportJson(const ReportRecorder& recorder, const ReportPage& page) {
    std::string json = "{\"kind\":\"run\",\"train\":" + jsonString(page.train) +
                       ",\"scenario\":" + jsonString(page.scenario) + ",\"findings\":[";
    for (size_t i = 0; i < page.findings.size(); ++i) {
        json += (i > 0 ? ",{\"error\":" : "{\"error\":") + std::string(page.findings[i].error ? "true" : "false") +
                ",\"text\":" + jsonString(page.findings[i].text) + "}";
    }
    json += "],\"warnings\":[";
    for (size_t i = 0; i < page.warnings.size(); ++i) {
        if (i > 0) json += ',';
        json += jsonString(page.warnings[i]);
    }
    // Without a sound file the page gets null, not an empty string.
    json += "],\"audio\":" + (page.audioFile.empty() ? std::string("null") : jsonString(page.audioFile)) +
            ",\"noAudio\":" + jsonString(page.noAudio) + ",\"stems\":[";
    for (size_t i = 0; i < page.stems.size(); ++i) {
        json += (i > 0 ? ",{\"voice\":" : "{\"voice\":") + jsonString(page.stems[i].voice) +
                ",\"file\":" + jsonString(page.stems[i].file) + "}";
    }
    // framesJson returns bare members without braces, so they are spliced into this object.
    return json + "]," + framesJson(recorder) + "}";
}

std::string framesJson(const ReportRecorder& recorder) {
    std::string json = "\"stride\":" + std::to_string(recorder.stride) + ",\"eventsLeftOut\":" +
                       std::to_string(recorder.eventsLeftOut) + ",\"time\":[";
    for (size_t i = 0; i < recorder.time.size(); ++i) {
        if (i > 0) json += ',';
        // Nine digits keep the milliseconds of a long run: 1234.567 would shrink to 1234.57 with
        // the default six.
        json += jsonNumber(recorder.time[i], 9);
    }
    json += "],\"series\":{";
    // The comma cannot depend on s, since the first series may be absent.
    bool first = true;
    for (size_t s = 0; s < kReportSeries; ++s) {
        if (!recorder.present[s]) continue;
        json += (first ? "\"" : ",\"") + std::string(kReportSeriesNames[s]) + "\":";
        first = false;
        appendSeries(json, recorder.series[s], 5);
    }
    json += "},\"events\":[";
    for (size_t i = 0; i < recorder.events.size(); ++i) {
        const auto& event = recorder.events[i];
        json += (i > 0 ? ",{\"t\":" : "{\"t\":") + jsonNumber(event.time, 9) + ",\"file\":" + jsonString(event.file) +
                ",\"camshaft\":" + jsonString(event.camshaft) + ",\"current\":" + jsonNumber(event.current, 5) +
                ",\"speed\":" + jsonNumber(event.speed, 5) + "}";
    }
    return json + "]";
}

std::string pageHtml(std::string_view title, std::string_view json) {
    // The template's fields in the order they stand in it; what fills one is
    // never searched for the next.
    const std::pair<std::string_view, std::string> fields[] = {
        {"@TITLE@", htmlText(title)},
        {"@STYLE@", std::string(web::uplotCss) + "\n" + std::string(web::reportCss)},
        {"@UPLOT@", std::string(web::uplotJs)},
        {"@DATA@", std::string(json)},
        {"@SCRIPT@", std::string(web::reportJs)},
    };
    const std::string_view page = web::reportHtml;
    std::string out;
    size_t from = 0;
    for (const auto& [name, value] : fields) {
        const size_t at = page.find(name, from);
        // Also reached when a field stands before the previous one, since the search starts at
        // from.
        if (at == std::string_view::npos) throw std::logic_error("the report template has no " + std::string(name));
        out.append(page.substr(from, at - from));
        out += value;
        // Counts in the template, not in out, so the length of the inserted value plays no part.
        from = at + name.size();
    }
    out.append(page.substr(from));
    return out;
}

}  // namespace bench
