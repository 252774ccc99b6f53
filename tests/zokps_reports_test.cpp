// The one way zokps reports: each message has a severity and a place, and
// is written in the terminal's form or the CUPS filter's, its control
// characters shown escaped so that no input starts a line of its own; a
// quiet run writes errors only but counts every warning; the driver's own
// reports come in through the callback's shape.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/report/reporter.h"
#include "tests/support/zokps_scratch.h"

namespace zok::host {
namespace {

using test::contains;
using test::Scratch;

// Every line of the text, each without its end.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ReportForms, EachPlaceAndSeverityInBothForms) {
    struct Case {
        Diagnostic diagnostic;
        const char* terminal;
        const char* cups;
    };
    const std::string spool = "/var/spool/cups/d00017-001";
    const Case cases[] = {
        {{Severity::warning, Place::script(spool, 25), "cannot open LOGO.EPS"},
         "/var/spool/cups/d00017-001:25: warning: cannot open LOGO.EPS", "WARNING: Quarterly report:25: cannot open LOGO.EPS"},
        {{Severity::error, Place::script(spool, 3, 7), "unknown operation name 'x'"},
         "/var/spool/cups/d00017-001:3:7: error: unknown operation name 'x'",
         "ERROR: Quarterly report:3:7: unknown operation name 'x'"},
        {{Severity::error, Place::script(spool, 1), "open workstation failed: no", false},
         "/var/spool/cups/d00017-001:1: open workstation failed: no", "ERROR: Quarterly report:1: open workstation failed: no"},
        {{Severity::note, Place::script("s.zcs", 4), "not recorded"}, "s.zcs:4: note: not recorded",
         "INFO: s.zcs:4: not recorded"},
        {{Severity::error, Place::file(spool), "cannot read: gone"}, "/var/spool/cups/d00017-001: error: cannot read: gone",
         "ERROR: Quarterly report: cannot read: gone"},
        {{Severity::error, Place::offset("d.zmf", 56), "short record"}, "d.zmf:@56: error: short record",
         "ERROR: d.zmf:@56: short record"},
        {{Severity::error, Place::record("d.zmf", 0), "open workstation failed: no", false},
         "zokps: d.zmf: header: open workstation failed: no", "ERROR: zokps: d.zmf: header: open workstation failed: no"},
        {{Severity::warning, Place::record("d.zmf", 3), "left out"}, "zokps: d.zmf: record 3: warning: left out",
         "WARNING: zokps: d.zmf: record 3: left out"},
        {{Severity::error, Place::port("LPT1", "ipp://p/q"), "refused"}, "zokps: LPT1 (ipp://p/q): refused",
         "ERROR: zokps: LPT1 (ipp://p/q): refused"},
        {{Severity::error, Place::nowhere(), "cannot render"}, "zokps: cannot render", "ERROR: zokps: cannot render"},
        {{Severity::warning, Place::nowhere(), "zok-fit takes keep"}, "zokps: warning: zok-fit takes keep",
         "WARNING: zokps: zok-fit takes keep"},
        {{Severity::note, Place::nowhere(), "printing it"}, "zokps: printing it", "INFO: zokps: printing it"},
        {{Severity::error, Place::bare(), "Usage: zokps", false}, "Usage: zokps", "ERROR: Usage: zokps"},
    };
    const CupsFilterForm cups(spool, "Quarterly report");
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalForm().line(c.diagnostic), c.terminal);
        EXPECT_EQ(cups.line(c.diagnostic), c.cups);
    }
}

// A print client's value, a DOS name or a printer's text may hold line ends
// and escape sequences: shown escaped, they start no line of their own (a
// CUPS control line) and move no cursor.
TEST(ReportForms, ControlCharactersOfInputAreShownEscaped) {
    const std::string hostile = "a\nPPD: DefaultPageSize=A4\r\nATTR: marker-levels=1\x1b]0;owned\x07\x7f\tend";
    const std::string shown = "a\\nPPD: DefaultPageSize=A4\\r\\nATTR: marker-levels=1\\x1B]0;owned\\x07\\x7F\\tend";
    EXPECT_EQ(escaped_controls(hostile), shown);
    EXPECT_EQ(escaped_controls("caf\xc3\xa9 C:\\DIR\\F.PS"), "caf\xc3\xa9 C:\\DIR\\F.PS") << "only control characters";
    const Diagnostic diagnostic{Severity::warning, Place::script("s.zcs", 2), "value " + hostile};
    EXPECT_EQ(TerminalForm().line(diagnostic), "s.zcs:2: warning: value " + shown);
    EXPECT_EQ(CupsFilterForm("s.zcs", "t\nSTATE: +paused").line(diagnostic),
              "WARNING: t\\nSTATE: +paused:2: value " + shown);
}

TEST(Reporting, AQuietRunWritesErrorsOnlyAndCountsEveryWarning) {
    for (const bool quiet : {false, true}) {
        std::ostringstream out;
        Reporter reporter(out);
        reporter.set_quiet(quiet);
        reporter.note(Place::nowhere(), "a note");
        reporter.warning(Place::script("s.zcs", 1), "a warning");
        reporter.warning(Place::script("s.zcs", 2), "another");
        reporter.error(Place::nowhere(), "an error");
        EXPECT_EQ(reporter.warnings(), 2);
        EXPECT_EQ(reporter.errors(), 1);
        const std::string all = "zokps: a note\ns.zcs:1: warning: a warning\ns.zcs:2: warning: another\nzokps: an error\n";
        EXPECT_EQ(out.str(), quiet ? "zokps: an error\n" : all);
    }
}

// The driver's callback passes a severity and a text; the place is the call
// being played.
TEST(Reporting, TheDriversReportsTakeTheirSeverityAndThePlaceOfTheCall) {
    std::ostringstream out;
    Reporter reporter(out);
    reporter.set_driver_place(Place::script("s.zcs", 9));
    void (*callback)(void*, int, const char*) = &Reporter::driver_report;
    callback(&reporter, kDriverReportNote, "a note");
    callback(&reporter, kDriverReportWarning, "the bit image X.IMG is left out");
    callback(&reporter, kDriverReportError, "the job is lost");
    callback(&reporter, kDriverReportError, nullptr);
    EXPECT_EQ(out.str(),
              "s.zcs:9: note: a note\ns.zcs:9: warning: the bit image X.IMG is left out\n"
              "s.zcs:9: error: the job is lost\ns.zcs:9: error: \n");
    EXPECT_EQ(reporter.warnings(), 1);
    EXPECT_EQ(reporter.errors(), 2);
}

// ---- Through a whole run ------------------------------------------------------------

// A print client's zok-fit value with line ends: one WARNING line, and no
// line the print server would take as a control line.
TEST(FilterReports, AJobOptionWithLineEndsStartsNoControlLine) {
    Scratch scratch;
    const std::string option = "zok-fit=\"a\nPPD: DefaultPageSize=A4\nATTR: marker-levels=1\nSTATE: +paused-error\"";
    test::RunOptions run;
    run.stdin_text = test::open_to_file("OUT.PS") + test::kDrawAndClose;
    const test::ChildResult result =
        test::run_zokps(scratch.path(), {"--cups-filter", "7", "someone", "Plan", "1", option}, run);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(test::ends_with(result.out, test::kJobEnd)) << "the job, with page comments";
    int warnings = 0;
    for (const std::string& line : lines_of(result.err)) {
        EXPECT_TRUE(line.rfind("INFO: ", 0) == 0 || line.rfind("WARNING: ", 0) == 0) << line;
        if (line.rfind("WARNING: zokps: zok-fit takes keep or stretch, not a\\nPPD: ", 0) == 0) ++warnings;
    }
    EXPECT_EQ(warnings, 1) << result.err;
}

// What the driver skips reaches CUPS as a warning at the line, the document
// named by its title, never by the file the print server spooled it to.
TEST(FilterReports, AWarningNamesTheTitleAndTheLine) {
    Scratch scratch;
    test::write_file(scratch / "spooled-d0042", test::open_to_file("OUT.PS") +
                                                    "escape.30 pts 100 100 600 600 ints 1 1 0 str \"NO.EPS\"\n" +
                                                    test::kDrawAndClose);
    const test::ChildResult result = test::run_zokps(
        scratch.path(),
        {"--cups-filter", "42", "someone", "Site plan", "1", "", (scratch / "spooled-d0042").string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.err, "\nWARNING: Site plan:2: ")) << result.err;
    EXPECT_FALSE(contains(result.err, "spooled-d0042")) << result.err;
    EXPECT_FALSE(contains(result.err, "ERROR:")) << result.err;
}

// --strict fails a run that warned, even when --quiet keeps the warning back.
TEST(RunReports, StrictCountsTheWarningsAQuietRunDoesNotShow) {
    Scratch scratch;
    const std::string script = test::open_to_file("OUT.PS") + "polyline pts 100 200 400 200\n";   // left open
    const test::ChildResult quiet = scratch.play(script, {"--quiet", "--strict"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.err, "");
    const test::ChildResult loud = scratch.play(script, {"--strict"});
    EXPECT_EQ(loud.status, 1);
    EXPECT_TRUE(contains(loud.err, "s.zcs:2: warning: the script ends with the workstation open")) << loud.err;
    EXPECT_EQ(scratch.play(script).status, 0);
}

}  // namespace
}  // namespace zok::host
