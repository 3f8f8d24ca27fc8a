// The report's data: texts from a train folder as JSON that no byte of
// theirs can end or break, and the frame bound of a long run.
#include <gtest/gtest.h>

#include <limits>

#include "tools/bench/report.h"

namespace {

TEST(ReportJson, TextsStayInsideTheirStringWhateverTheirBytes) {
    const struct {
        std::string text, json;
    } cases[] = {
        {"kamujiku/start1.wav", R"("kamujiku/start1.wav")"},
        {"</script><script>x()</script>", R"("\u003c/script\u003e\u003cscript\u003ex()\u003c/script\u003e")"},
        {"a\"b\\c\nd\x01", R"("a\"b\\c\u000ad\u0001")"},
        {"&amp;", R"("\u0026amp;")"},
        {"\xe5\x88\x9d\xe6\x9c\x9f", "\"\xe5\x88\x9d\xe6\x9c\x9f\""},      // UTF-8 stays as it is
        {"\x83\x4a\x83\x80", R"("\ufffdJ\ufffd\ufffd")"},                 // Shift-JIS is no UTF-8
        {"\xe5\x88", R"("\ufffd\ufffd")"},                                 // cut short
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},                       // a surrogate
        {"\xc0\xbc", R"("\ufffd\ufffd")"},                                 // an overlong '<'
        {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},               // line ends of JavaScript
    };
    for (const auto& c : cases) EXPECT_EQ(bench::jsonString(c.text), c.json) << c.text;
    EXPECT_EQ(bench::htmlText("<b title='x'>&\"</b>"), "&lt;b title=&#39;x&#39;&gt;&amp;&quot;&lt;/b&gt;");
    // JSON has no notation for NaN or infinity, so either one would make the whole data block
    // unparsable.
    EXPECT_EQ(bench::jsonNumber(std::numeric_limits<double>::quiet_NaN()), "0");
    EXPECT_EQ(bench::jsonNumber(-std::numeric_limits<double>::infinity()), "0");
}

TEST(ReportFrames, ALongRunKeepsEveryNthFrameWithinTheBound) {
    bench::ReportRecorder recorder;
    // With this count every third frame would still be two too many (the bound + 2), so the
    // expected stride of 4 is the first power of two that fits.
    const uint64_t frames = 3 * bench::kReportFrames + 5;
    bench::ReportValues values{};
    for (uint64_t i = 0; i < frames; ++i) {
        values[0] = static_cast<double>(i);
        recordReportFrame(recorder, static_cast<double>(i), values);
    }
    EXPECT_EQ(recorder.stride, 4u);
    ASSERT_LE(recorder.time.size(), bench::kReportFrames);
    // Frames 0, 4, 8 and so on stay, so the count rounds up: 9 frames would keep (9 + 3) / 4 = 3.
    EXPECT_EQ(recorder.time.size(), (frames + 3) / 4);
    for (size_t k = 0; k < recorder.time.size(); ++k) {
        // Time and series 0 were both fed the frame number, so equal values here show that
        // thinning dropped the same frames from both.
        ASSERT_EQ(recorder.time[k], static_cast<double>(4 * k));
        ASSERT_EQ(recorder.series[0][k], static_cast<float>(4 * k));
        ASSERT_EQ(recorder.series[1].size(), recorder.time.size());
    }
    for (size_t i = 0; i < bench::kReportEvents + 7; ++i) recordReportEvent(recorder, {0.0, "x", "0", 0.0, 0.0});
    EXPECT_EQ(recorder.events.size(), bench::kReportEvents);
    EXPECT_EQ(recorder.eventsLeftOut, 7u);
}

TEST(ReportPage, TheTitleIsTextAndTheDataStandsInItsScriptElement) {
    const auto page = bench::pageHtml("<run> & \"x\"", R"({"kind":"run"})");
    EXPECT_NE(page.find("<title>&lt;run&gt; &amp; &quot;x&quot;</title>"), std::string::npos);
    EXPECT_NE(page.find(R"(<script type="application/json" id="run-data">{"kind":"run"}</script>)"), std::string::npos);
    EXPECT_NE(page.find("var uPlot="), std::string::npos);
    // The placeholder must be gone once the data is filled in.
    EXPECT_EQ(page.find("@DATA@"), std::string::npos);
}

}  // namespace
