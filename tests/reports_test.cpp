// Recording a report in the data area: the text of its kind with its pieces
// in place, cut to the slot when it would not fit, and the queue's bound.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/reports.h"

namespace {

using zok::ReportKind;

TEST(ReportQueue, TextsAreTheKindsWithTheirPiecesInPlace) {
    const std::string long_name(129, 'N');
    const struct {
        ReportKind kind;
        const char* first;
        const char* second;
        std::string text;
        zok::Severity severity;
    } cases[] = {
        {ReportKind::image_refused, "A.IMG", "why", "bit image A.IMG left out: why", zok::Severity::warning},
        {ReportKind::image_unnamed, "", "", "bit image left out: its name is empty or too long for a path",
         zok::Severity::warning},
        {ReportKind::output_failed, "COM2", "0 of 12", "output to COM2 failed: 0 of 12 bytes reached it",
         zok::Severity::error},
        // The longest file name a job has, with the largest counts.
        {ReportKind::output_failed, long_name.c_str(), "4294967295 of 4294967295",
         "output to " + long_name + " failed: 4294967295 of 4294967295 bytes reached it", zok::Severity::error},
    };
    for (const auto& c : cases) {
        auto d = std::make_unique<zok::DataArea>();
        zok::report(*d, c.kind, c.first, c.second);
        ASSERT_EQ(d->reports.count, 1);
        EXPECT_EQ(std::string(d->reports.queue[0].text), c.text);
        EXPECT_EQ(d->reports.queue[0].severity, static_cast<uint8_t>(c.severity));
    }
}

TEST(ReportQueue, APieceTooLongIsCutToTheSlot) {
    auto d = std::make_unique<zok::DataArea>();
    const std::string huge(3 * zok::kReportTextBytes, 'x');
    zok::report(*d, ReportKind::image_refused, huge.c_str(), "why");
    const std::string text = d->reports.queue[0].text;
    EXPECT_EQ(text.size(), static_cast<std::size_t>(zok::kReportTextBytes - 1));
    EXPECT_EQ(text.rfind("bit image xxx", 0), 0u);
}

TEST(ReportQueue, AFullQueueCountsWhatItDrops) {
    auto d = std::make_unique<zok::DataArea>();
    for (int i = 0; i < zok::kReportSlots + 5; ++i) zok::report(*d, ReportKind::image_unnamed);
    EXPECT_EQ(d->reports.count, zok::kReportSlots);
    EXPECT_EQ(d->reports.dropped, 5);
    zok::clear_reports(*d);
    EXPECT_EQ(zok::reports_begin(*d), zok::reports_end(*d));
    EXPECT_EQ(d->reports.dropped, 0);
}

TEST(ReportQueue, DecimalTexts) {
    for (const auto& [n, text] : {std::pair<uint32_t, const char*>{0, "0"}, {7, "7"}, {65536, "65536"},
                                  {4294967295u, "4294967295"}})
        EXPECT_STREQ(zok::decimal_text(n).text, text);
}

}  // namespace
