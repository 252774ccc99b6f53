// Metafiles through the built zokps: recording, playing, dumping, stretching,
// faults and rendering.
#include "host/metafile/metafile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/metafile_fixtures.h"
#include "tests/support/zokps_scratch.h"

namespace zok::host {
namespace {

namespace fs = std::filesystem;
using test::ghostscript_installed;
using test::kDrawing;
using test::kOpenLetter;
using test::MetafileBuilder;
using test::normalised_1000;
using test::pdf_page_count;
using test::read_file;
using test::run_zokps;
using test::ChildResult;
using test::Scratch;
using test::write_file;

// Files written by one run stay in the scratch directory for the next, so a test can record, dump
// and replay in separate runs. Each test has a Scratch of its own.
class ZokpsMetafiles : public ::testing::Test {
protected:
    ChildResult zokps(std::vector<std::string> args) {
        // The home option goes in front of the caller's arguments, so every run here uses the
        // scratch home. The list is taken by value, which leaves the caller's copy unchanged.
        args.insert(args.begin(), {"--home", dir_.home().string()});
        return run_zokps(dir_.path(), args);
    }

    Scratch dir_;
};

TEST_F(ZokpsMetafiles, ARecordedScriptPlaysBackAsTheSameJob) {
    const std::string script = std::string(kOpenLetter) + kDrawing + "escape.20\nclose_workstation\n";
    write_file(dir_ / "s.zcs", script);
    ASSERT_EQ(zokps({"s.zcs"}).status, 0);
    const std::string job = read_file(dir_ / "script.ps");
    // An empty job would let the comparisons below pass when both files are empty.
    ASSERT_FALSE(job.empty());
    for (const char* option : {"--record", "--record-normalised"}) {
        const ChildResult recorded = zokps({option, "drawing.zmf", "s.zcs"});
        EXPECT_EQ(recorded.status, 0) << option << ": " << recorded.err;
        EXPECT_EQ(recorded.err, "") << option;
        const ChildResult played = zokps({"drawing.zmf"});
        EXPECT_EQ(played.status, 0) << option << ": " << played.err;
        EXPECT_EQ(played.out, "") << option;
        EXPECT_EQ(read_file(dir_ / "drawing.ps"), job) << option;
        // Both options play to the same drawing.ps. Were it left behind, the second round could
        // match the first round's output without having written anything.
        fs::remove(dir_ / "drawing.ps");
    }
}

TEST_F(ZokpsMetafiles, TheDumpIsACallScriptOfTheSameJob) {
    write_file(dir_ / "s.zcs", std::string(kOpenLetter) + kDrawing + "close_workstation\n");
    ASSERT_EQ(zokps({"--record-normalised", "d.zmf", "s.zcs"}).status, 0);
    const ChildResult dump = zokps({"--dump", "d.zmf"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    // This check has to come before dump.zcs runs, because that run writes d.ps itself.
    EXPECT_FALSE(fs::exists(dir_ / "d.ps")) << "--dump plays nothing";
    // The last pair repeats the distance between the first two points: 1620 - 1500 = 120.
    EXPECT_NE(dump.out.find("gdp.4 pts 1500 500 1620 500 120 0  # record 12\n"), std::string::npos) << dump.out;
    write_file(dir_ / "dump.zcs", dump.out);
    ASSERT_EQ(zokps({"dump.zcs"}).status, 0);
    const std::string from_dump = read_file(dir_ / "d.ps");
    ASSERT_EQ(zokps({"s.zcs"}).status, 0);
    EXPECT_EQ(from_dump, read_file(dir_ / "script.ps")) << "the dump replays the script's job";
}

TEST_F(ZokpsMetafiles, StretchingChangesOnlyWhereThePointsLand) {
    MetafileBuilder b;
    b.header(normalised_1000()).record(Op::polyline, {0, 0, 1000, 1000}, {});
    const std::vector<uint8_t>& bytes = b.end_mark().bytes();
    std::ofstream(dir_ / "sq.zmf", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
    const ChildResult keep = zokps({"--dump", "sq.zmf"});
    const ChildResult stretch = zokps({"--fit", "stretch", "--dump", "sq.zmf"});
    ASSERT_EQ(keep.status, 0) << keep.err;
    ASSERT_EQ(stretch.status, 0) << stretch.err;
    // Kept in proportion, the square stays 2399 by 2399 (2774 - 375) and is centred in a height of
    // 3149: (3149 - 2399) / 2 = 375. The y axis is turned over, so the picture's 0 lands on the
    // larger y.
    EXPECT_NE(keep.out.find("polyline pts 0 2774 2399 375  # record 1\n"), std::string::npos) << keep.out;
    // Stretched, the height runs over the whole 0 to 3149, while the x values stay as they were.
    EXPECT_NE(stretch.out.find("polyline pts 0 3149 2399 0  # record 1\n"), std::string::npos) << stretch.out;
    // An unknown fit is refused with status 2, the same status a malformed file gives.
    EXPECT_EQ(zokps({"--fit", "sideways", "sq.zmf"}).status, 2);
}

TEST_F(ZokpsMetafiles, AMalformedFileIsReportedAndPlaysNothing) {
    // The head promises 3 points, which is 6 words or 12 bytes, but only two words follow, 4
    // bytes. The reader must compare the count with what is left before it reads the points.
    const std::vector<uint8_t> bytes = MetafileBuilder().header({}).record_head(6, 0, 3, 0).words({1, 2}).bytes();
    std::ofstream(dir_ / "bad.zmf", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
    const ChildResult result = zokps({"--trace", "t.jsonl", "bad.zmf"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(
                  "bad.zmf:@50: error: record 1 counts 3 points (12 bytes), but only 4 bytes follow its opcode and counts"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "bad.ps"));
    EXPECT_TRUE(read_file(dir_ / "t.jsonl").empty()) << "no call made";
}

TEST_F(ZokpsMetafiles, AMetafileBecomesAPdf) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    // Ghostscript has to run the prologue's procedures, so the one from the source tree replaces
    // any that the scratch home already holds.
    fs::copy_file(fs::path(ZOK_SOURCE_DIR) / "prologue" / "PSTZOK.PRE", dir_.home() / "PSTZOK.PRE",
                  fs::copy_options::overwrite_existing);
    // The page end between the two drawings makes two pages; closing the workstation finishes the
    // second, so no page end is needed after it.
    write_file(dir_ / "s.zcs", std::string(kOpenLetter) + kDrawing + "escape.20\n" + kDrawing + "close_workstation\n");
    ASSERT_EQ(zokps({"--record", "drawing.zmf", "s.zcs"}).status, 0);
    const ChildResult result = zokps({"drawing.zmf", "--pdf", "drawing.pdf"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(pdf_page_count(dir_ / "drawing.pdf"), 2);
}

}  // namespace
}  // namespace zok::host
