// Whole jobs through the player: a script and the metafile recorded from it
// give the same job byte for byte.
#include "host/metafile/metafile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/script/call_script.h"
#include "host/play/player.h"
#include "tests/support/files.h"
#include "tests/support/metafile_fixtures.h"
#include "tests/support/temp_directory.h"
#include "tests/support/zokps_scratch.h"

namespace zok::host {
namespace {

namespace fs = std::filesystem;
using test::header_of_length;
using test::InDirectory;
using test::kDrawing;
using test::kLetterArea;
using test::kOpenLetter;
using test::MetafileBuilder;
using test::raster_1000;
using test::read_file;
using test::Scratch;
using test::script_call;
using test::script_items;
using test::write_file;

// Plays the items with a player of its own; the reports of failed opens.
std::string play(const fs::path& home, const std::vector<ScriptItem>& items, std::ostream* trace = nullptr) {
    HostSetup setup;
    setup.home_dir = home.string();
    std::string why;
    std::unique_ptr<Player> player = Player::create(setup, &why);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the next line leaves before the null player is used.
    EXPECT_NE(player, nullptr) << why;
    if (!player) return why;
    std::ostringstream report_text;
    Reporter reports(report_text);
    player->play(items, "items", trace, reports);
    // The job is finished before the function returns, because the callers read the job file
    // straight afterwards.
    player->finish();
    return report_text.str();
}

// Each script is a whole job, from the open to the close. Its open has to name script.ps, since
// the test reads the first job from that file.
struct RoundTripCase {
    const char* name;
    std::string script;
};

// Builds an open that reaches words 101 and 102, where the size of a custom page stands. Twelve
// numbers fill words 0 to 11 and the nine characters of script.ps words 12 to 20, so zeros are
// needed from word 21 to word 100 before 700 and 900. A job name of another length needs another
// start for the loop.
std::string custom_page_open() {
    std::string open = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0xFF00 str \"script.ps\" ints";
    for (int k = 21; k < 101; ++k) open += " 0";
    return open + " 700 900\n";
}

// The cases differ in what could get lost on the way through a metafile: whether the last page is
// ended by escape 20 or by the close alone, the paper and its orientation, a page size given in
// numbers, and a job without any drawing. The landscape case draws as far as x 3300, well beyond
// the width of the upright page.
std::vector<RoundTripCase> round_trip_cases() {
    return {
        {"letter, page ended by escape 20 and close", std::string(kOpenLetter) + kDrawing + "escape.20\nclose_workstation\n"},
        {"letter, last page ended by the close", std::string(kOpenLetter) + kDrawing + "escape.20\n" + kDrawing +
                                                     "close_workstation\n"},
        {"A4 in landscape", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0x1500 str \"script.ps\"\n"
                            "escape.28 ints 2\nescape.27 ints 1\n"
                            "polyline pts 100 100 3300 2300\ngdp.4 pts 1500 1000 0 0 300 0\n"
                            "gdp.5 pts 2500 1500 400 100\ntext pts 2800 2200 str \"landscape\"\nclose_workstation\n"},
        {"a custom page", custom_page_open() + "polyline pts 10 10 1900 2500\ngdp.4 pts 1000 1000 0 0 500 0\n"
                                               "close_workstation\n"},
        {"an empty job", std::string(kOpenLetter) + "close_workstation\n"},
    };
}

TEST(MetafileJobs, AMetafileRecordedFromAScriptPlaysTheSameJob) {
    for (const RoundTripCase& c : round_trip_cases()) {
        for (Coordinates coordinates : {Coordinates::raster, Coordinates::normalised}) {
            const std::string name = std::string(c.name) + (coordinates == Coordinates::raster ? ", raster" : ", normalised");
            Scratch dir;
            // The job files and r.zmf are given as bare names, so the test has to run inside the
            // scratch directory for them to land there.
            InDirectory here(dir.path());
            const std::vector<ScriptItem> items = script_items(c.script);
            EXPECT_EQ(play(dir.home(), items), "") << name;
            const std::string job = read_file(dir / "script.ps");
            // Two empty jobs would compare as equal, so the reference job must have content before
            // anything is measured against it.
            ASSERT_FALSE(job.empty()) << name;

            const RecordOutcome recorded =
                record_script_to_file(items, "s.zcs", dir.home().string(), coordinates, "r.zmf");
            // The text behind a check is evaluated only when the check fails, so front() is not
            // reached here on the empty list of a successful recording.
            ASSERT_TRUE(recorded.written) << name << ": " << recorded.messages.front();
            EXPECT_TRUE(recorded.messages.empty()) << name << ": " << recorded.messages.front();
            // No job file is named in the settings, so the job takes its name from the metafile:
            // r.zmf plays into r.ps and leaves script.ps alone.
            const LoadedMetafile loaded = load_metafile_file("r.zmf", {dir.home().string(), FitMode::keep_proportions, {}});
            ASSERT_TRUE(loaded.ok()) << name << ": " << loaded.errors.front();
            EXPECT_EQ(play(dir.home(), loaded.calls), "") << name;
            EXPECT_EQ(read_file(dir / "r.ps"), job) << name << ": the metafile's job";

            // Without this removal the job of the metafile would still be there, and the last
            // comparison could pass even if the dump produced nothing.
            fs::remove(dir / "r.ps");
            const ParseResult dump = parse_call_script(loaded.dump, "dump.zcs");
            ASSERT_TRUE(dump.ok()) << name << ": " << dump.errors.front().message();
            EXPECT_EQ(play(dir.home(), dump.items), "") << name;
            EXPECT_EQ(read_file(dir / "r.ps"), job) << name << ": the dump's job";
        }
    }
}

TEST(MetafileJobs, TheTraceNumbersTheCallsByRecord) {
    Scratch dir;
    InDirectory here(dir.path());
    MetafileBuilder b;
    b.header(raster_1000()).record(5, 40, {}, {}).record(Op::set_character_height, {0, 21}, {}).record(Op::polyline, {0, 0, 10, 10}, {});
    const std::vector<uint8_t> bytes = b.end_mark().bytes();
    const LoadedMetafile loaded = load_metafile(bytes, "t.zmf", {dir.home().string(), FitMode::keep_proportions, {}});
    ASSERT_TRUE(loaded.ok()) << loaded.errors.front();
    std::ostringstream trace;
    EXPECT_EQ(play(dir.home(), loaded.calls, &trace), "");
    std::vector<std::string> lines;
    std::istringstream in(trace.str());
    // Each trace line is cut before its return value, which leaves the line number, opcode and
    // sub-function. A line without that field would be kept whole and fail the comparison.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find(",\"return\"")));
    const std::vector<std::string> expected = {
        "{\"line\":0,\"opcode\":1,\"sub\":0",  "{\"line\":2,\"opcode\":12,\"sub\":0", "{\"line\":3,\"opcode\":6,\"sub\":0",
        "{\"line\":4,\"opcode\":5,\"sub\":20", "{\"line\":4,\"opcode\":2,\"sub\":0",
    };
    EXPECT_EQ(lines, expected);
    // The window of 1000 lands on 2399 units across: a character height of 21
    // is 50 device units, 12 points, reported back as 50.
    EXPECT_NE(trace.str().find("\"line\":2,\"opcode\":12,\"sub\":0,\"return\":1,\"handle\":1,\"int_out\":[],"
                               "\"pts_out\":[50,50,50,50]"),
              std::string::npos)
        << trace.str();
    EXPECT_FALSE(read_file(dir / "t.ps").empty()) << "the job goes to the file named after the metafile";
}

TEST(MetafileJobs, LoadingReportsFaultsReadyToPrint) {
    Scratch dir;
    const MetafileSettings settings{dir.home().string(), FitMode::keep_proportions, {}};
    const std::vector<uint8_t> broken = MetafileBuilder().header(header_of_length(3)).end_mark().bytes();
    // The header gives its own length as 3 words, which is refused. A failed load must also leave
    // the list of calls empty, so that nothing can be played from it.
    LoadedMetafile loaded = load_metafile(broken, "b.zmf", settings);
    EXPECT_EQ(terminal_lines(loaded.errors), std::vector<std::string>{"b.zmf:@2: error: header length 3 is below 4 words"});
    EXPECT_TRUE(loaded.calls.empty());

    loaded = load_metafile_file((dir / "absent.zmf").string(), settings);
    ASSERT_EQ(loaded.errors.size(), 1u);
    EXPECT_EQ(terminal_line(loaded.errors[0]), (dir / "absent.zmf").string() + ": error: cannot read: No such file or directory");

    const std::vector<uint8_t> fine = MetafileBuilder().header({}).end_mark().bytes();
    // A name of 89 characters is one more than the limit. The metafile itself is sound, so the
    // error can come only from the settings.
    loaded = load_metafile(fine, "f.zmf", {settings.host_home_dir, FitMode::keep_proportions, std::string(89, 'x')});
    EXPECT_EQ(terminal_lines(loaded.errors), std::vector<std::string>{"f.zmf: error: the job file name " + std::string(89, 'x') +
                                                      " is longer than 88 characters"});
    loaded = load_metafile(fine, "f.zmf", {(dir / "no-such-home").string(), FitMode::keep_proportions, {}});
    ASSERT_EQ(loaded.errors.size(), 1u);
    // Only the beginning is compared, because the rest of the message tells the underlying cause.
    EXPECT_EQ(terminal_line(loaded.errors[0]).rfind("f.zmf: error: cannot learn the printable area of the page: ", 0), 0u)
        << loaded.errors[0];
}

TEST(MetafileJobs, RecordingReportsWhatKeepsTheFileFromBeingWritten) {
    Scratch dir;
    InDirectory here(dir.path());
    const std::string home = dir.home().string();
    const std::vector<ScriptItem> drawing = script_items(std::string(kOpenLetter) + "close_workstation\n");

    RecordOutcome outcome = record_script_to_file(drawing, "s.zcs", home, Coordinates::raster, "no/such/dir/r.zmf");
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(terminal_lines(outcome.messages), std::vector<std::string>{"zokps: cannot write the metafile no/such/dir/r.zmf: No such "
                                                         "file or directory"});

    // A drawing call without an open gives no job to record. The message names the script without
    // a line, and no file may be left behind.
    outcome = record_script_to_file(script_items("polyline pts 1 2 3 4\n"), "s.zcs", home, Coordinates::raster, "r.zmf");
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(terminal_lines(outcome.messages),
              std::vector<std::string>{"s.zcs: error: the script opens no workstation: a metafile records one job"});
    EXPECT_FALSE(fs::exists(dir / "r.zmf"));

    outcome = record_script_to_file(drawing, "s.zcs", (dir / "absent").string(), Coordinates::raster, "r.zmf");
    EXPECT_FALSE(outcome.written);
    ASSERT_EQ(outcome.messages.size(), 1u);
    // Here the message does carry a line, 1, which is where the open stands in the script.
    EXPECT_EQ(terminal_line(outcome.messages[0]).rfind("s.zcs:1: error: cannot learn the printable area of the page: ", 0), 0u)
        << outcome.messages[0];

    outcome = record_script_to_file(script_items(std::string(kOpenLetter) + "escape.40\n"), "s.zcs", home,
                                    Coordinates::raster, "r.zmf");
    EXPECT_TRUE(outcome.written);
    // The metafile is written although there are messages, so a caller has to look at the written
    // flag and not at whether the list is empty.
    EXPECT_EQ(outcome.messages.size(), 2u) << "the notes are passed on";
    const std::string written = read_file(dir / "r.zmf");
    EXPECT_TRUE(read_metafile(std::vector<uint8_t>(written.begin(), written.end()), "r.zmf").ok());
}

// The directory is dropped, so the job of /old/disks/PLAN.ZMF goes to the current directory. The
// stem keeps its case, an extension in capitals is replaced too, and a name is still found when
// the input is standard input or has no name.
TEST(MetafileJobs, TheJobFileIsNamedAfterTheMetafile) {
    EXPECT_EQ(default_job_file("drawing.zmf"), "drawing.ps");
    EXPECT_EQ(default_job_file("/old/disks/PLAN.ZMF"), "PLAN.ps");
    EXPECT_EQ(default_job_file("noextension"), "noextension.ps");
    EXPECT_EQ(default_job_file("<stdin>"), "metafile.ps");
    EXPECT_EQ(default_job_file(""), "metafile.ps");
}

TEST(MetafileJobs, ThePrintableAreaIsLearntWithoutWritingAJob) {
    Scratch dir;
    InDirectory here(dir.path());
    std::string why;
    const std::optional<PrintableArea> letter =
        printable_area_of(script_call(kOpenLetter), dir.home().string(), std::nullopt, &why);
    ASSERT_TRUE(letter) << why;
    EXPECT_EQ(*letter, kLetterArea);
    EXPECT_FALSE(fs::exists(dir / "script.ps")) << "the probe's job is discarded";
    const std::optional<PrintableArea> a4 = printable_area_of(
        script_call("open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0x1501 0"), dir.home().string(), std::nullopt, &why);
    ASSERT_TRUE(a4) << why;
    EXPECT_EQ(*a4, (PrintableArea{2330, 3356}));
    // Margins of the configuration file count too.
    write_file(dir.home() / "PSTZOK.CNF", "margins(0 0 0 0)\n");
    const std::optional<PrintableArea> no_margins =
        printable_area_of(script_call(kOpenLetter), dir.home().string(), std::nullopt, &why);
    ASSERT_TRUE(no_margins) << why;
    // With no margins the whole sheet counts. At 300 units to the inch, Letter is 2550 by 3300
    // units, and the area holds the highest coordinates, 2549 and 3299.
    EXPECT_EQ(*no_margins, (PrintableArea{2549, 3299})) << "the margins of the configuration file count";
}

}  // namespace
}  // namespace zok::host
