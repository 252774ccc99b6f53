// Recording a report in the data area: the text of its kind with its pieces
// in place, cut to the slot when it would not fit, and the queue's bound.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/reports.h"
#include "tests/support/driver_fixture.h"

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

// Whole jobs on the simulated machine whose output fails part way: the
// close reports the target and how much of the job reached it, once.
TEST(ReportQueue, AJobWhoseOutputFailsReportsWhatReachedItsTarget) {
    const struct {
        const char* what;
        zok::Word word11;   // the output selection of open workstation
        const char* name;
        void (*fault)(zok::test::DriverFixture&);
        std::string target;
        std::size_t (*reached)(const zok::test::DriverFixture&);
    } cases[] = {
        {"a file on a full disk", 0x0000, "OUT.PS", [](zok::test::DriverFixture& f) { f.sim.disk_space = 3000; },
         "OUT.PS", [](const zok::test::DriverFixture& f) { return f.sim.file_text("OUT.PS").size(); }},
        {"a parallel printer that stops taking bytes", 0x0002, "\x00",
         [](zok::test::DriverFixture& f) {
             f.area().channel.port_timeout_ms = 20;
             f.sim.parallel_print_statuses = std::deque<uint8_t>(500, 0x00);
             f.sim.parallel_print_statuses.insert(f.sim.parallel_print_statuses.end(), 100000, 0x08);
         },
         "LPT1", [](const zok::test::DriverFixture& f) { return f.sim.parallel_sent.size(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zok::test::DriverFixture f;
        f.call(zok::Op::open_workstation, zok::test::DriverFixture::open_arguments(c.word11, c.name));
        c.fault(f);
        for (int i = 0; i < 100; ++i) f.call(zok::Op::polyline, {}, {1, 2, 300, 400});
        // The simulated machine has no prologue: that is reported as the
        // setup is written; the loss waits for the close.
        for (const zok::Report* r = zok::reports_begin(f.area()); r != zok::reports_end(f.area()); ++r)
            EXPECT_EQ(std::string(r->text).rfind("no prologue", 0), 0u) << r->text;
        zok::clear_reports(f.area());
        f.close();
        ASSERT_EQ(f.area().reports.count, 1);
        const std::string text = f.area().reports.queue[0].text;
        EXPECT_EQ(f.area().reports.queue[0].severity, static_cast<uint8_t>(zok::Severity::error));
        const std::string reached = std::to_string(c.reached(f));
        EXPECT_EQ(text.rfind("output to " + c.target + " failed: " + reached + " of ", 0), 0u) << text;
        EXPECT_NE(reached, "0");
    }
}

TEST(ReportQueue, DecimalTexts) {
    for (const auto& [n, text] : {std::pair<uint32_t, const char*>{0, "0"}, {7, "7"}, {65536, "65536"},
                                  {4294967295u, "4294967295"}})
        EXPECT_STREQ(zok::decimal_text(n).text, text);
}

}  // namespace
