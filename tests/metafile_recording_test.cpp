// Recording a call script's first job as a metafile.
#include "host/metafile/metafile.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/script/call_script.h"
#include "host/script/call_script_writer.h"
#include "tests/support/metafile_fixtures.h"

namespace zok::host {
namespace {

using test::calls_of;
using test::kDrawing;
using test::kLetterArea;
using test::kOpenLetter;
using test::MetafileBuilder;
using test::MetafileHeaderWords;
using test::open_call;
using test::script_items;
using test::w;

// The script's open becomes the header and not a record, while its close is recorded like the
// other calls. Raster coordinates need no conversion, so the words can be compared as they stand.
TEST(MetafileRecording, ARasterRecordingIsTheScriptsCallsWordForWord) {
    const std::vector<ScriptItem> items =
        script_items(std::string(kOpenLetter) + "polyline pts 1 2 3 4\nescape.28 ints 3\nclose_workstation\n");
    const Recording recording = record_metafile(items, kLetterArea, Coordinates::raster, "s.zcs");
    ASSERT_FALSE(recording.error) << *recording.error;
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(recording.notes.empty()) << recording.notes.front();
    MetafileHeaderWords header;
    header.length = 24;
    header.version = 1;
    header.coordinates = 2;
    // The extents run from 0 0 to the largest coordinates of the letter area, 2399 and 3149.
    header.extents[2] = 2399;
    header.extents[3] = 3149;
    header.page[0] = 2159;
    header.page[1] = 2794;
    // The window gives y 3149 for its first corner and 0 for its second, with x running from 0 to
    // 2399, because raster y grows down the page.
    header.window[1] = 3149;
    header.window[2] = 2399;
    MetafileBuilder expected;
    expected.header(header).record(Op::polyline, {1, 2, 3, 4}, {}).record(Escape::set_copies, {}, {3}).record(Op::close_workstation, {}, {}).end_mark();
    // The whole file is compared byte for byte, so the header, the order of the records and the
    // end mark are all covered.
    EXPECT_EQ(recording.bytes, expected.bytes());
}

// Follows the page from the script's open into the header and from there into the open that plays
// the file. Just the size is stored, so an entry comes back as the first one with that size: entry
// 12 returns as entry 0.
TEST(MetafileRecording, TheHeaderCarriesThePageOfTheScriptsOpen) {
    struct PageCase {
        const char* name;
        std::string open;
        uint16_t width, height;   // tenths of a millimetre
        int replayed_page;        // the high byte of word 11 of the open that plays the file
    };
    // Word 11 is the last one here. The loop adds words 12 to 100 as zeros, so that the width and
    // height land at 101 and 102, where a custom size is looked up.
    std::string custom = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0xFF00";
    for (int k = 12; k < 101; ++k) custom += " 0";
    custom += " 700 900\n";
    // A custom size is given in hundredths of an inch: 700 is 177.8 mm and is stored as 1778, 900
    // is stored as 2286. An index outside the list, or a custom page without its two size words,
    // falls back to the default of 2159 × 2794.
    const PageCase cases[] = {
        {"no page word: the default", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2\n", 2159, 2794, 0},
        {"entry 21", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0x1503\n", 2101, 2969, 21},
        {"entry 55", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0x3703\n", 4572, 6096, 55},
        {"entry 12: the same page as entry 0", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0x0C03\n", 2159, 2794, 0},
        {"index 60: the default", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0x3C03\n", 2159, 2794, 0},
        {"a custom size", custom, 1778, 2286, 255},
        {"a custom size without its words", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0xFF03\n", 2159, 2794, 0},
    };
    for (const PageCase& c : cases) {
        const Recording recording = record_metafile(script_items(c.open + "close_workstation\n"), kLetterArea,
                                                    Coordinates::raster, "s.zcs");
        const MetafileParse parsed = read_metafile(recording.bytes, "r.zmf");
        ASSERT_TRUE(parsed.ok()) << c.name;
        EXPECT_EQ(parsed.metafile.header.page_width, c.width) << c.name;
        EXPECT_EQ(parsed.metafile.header.page_height, c.height) << c.name;
        const ScriptCall replayed = metafile_open_call(parsed.metafile.header, "x.ps");
        // The cast comes before the shift because the word is signed: 0xFF00 would be -256, and
        // shifting that gives -1 instead of 255.
        EXPECT_EQ(static_cast<uint16_t>(replayed.ints[11]) >> 8, c.replayed_page) << c.name;
        if (c.replayed_page == 255) {
            // Guards the two index accesses below, which lie far beyond the length of an ordinary
            // open.
            ASSERT_EQ(replayed.ints.size(), 103u) << c.name;
            EXPECT_EQ(replayed.ints[101], 700) << c.name;
            EXPECT_EQ(replayed.ints[102], 900) << c.name;
        }
    }
}

// The same area is used to record and to play, so the two mappings have to cancel out. For
// normalised coordinates this also tests the rounding, which must bring each point back to its
// exact raster position.
TEST(MetafileRecording, EveryPointPlaysBackWhereTheScriptPutIt) {
    // The close belongs to the script so that the player adds no ending of its own; otherwise the
    // numbers of calls would differ.
    const std::string script = std::string(kOpenLetter) + kDrawing + "close_workstation\n";
    const std::vector<ScriptItem> items = script_items(script);
    for (Coordinates coordinates : {Coordinates::raster, Coordinates::normalised}) {
        const Recording recording = record_metafile(items, kLetterArea, coordinates, "s.zcs");
        const MetafileParse parsed = read_metafile(recording.bytes, "r.zmf");
        ASSERT_TRUE(parsed.ok()) << parsed.error->message();
        const std::vector<ScriptCall> back = calls_of(
            metafile_to_calls(parsed.metafile, open_call(), kLetterArea, FitMode::keep_proportions));
        const std::vector<ScriptCall> original = calls_of(items);
        ASSERT_EQ(back.size(), original.size());
        // Index 0 is left out because the open that plays the file is made by the player and is
        // not the script's.
        for (std::size_t i = 1; i < back.size(); ++i) {
            EXPECT_EQ(back[i].opcode, original[i].opcode) << i;
            EXPECT_EQ(back[i].sub, original[i].sub) << i;
            EXPECT_EQ(back[i].pts, original[i].pts)
                << (coordinates == Coordinates::raster ? "raster: " : "normalised: ") << call_script_line(original[i]);
            EXPECT_EQ(back[i].ints, original[i].ints) << call_script_line(original[i]);
        }
    }
}

// One scale serves both axes, 32767 over the longer side 3149, so shapes keep their proportions
// and the shorter side ends below the full range.
TEST(MetafileRecording, ANormalisedRecordingSpansTheLongerSideAndKeepsThePagesProportions) {
    const Recording recording = record_metafile(script_items(std::string(kOpenLetter) +
                                                             "polyline pts 0 0 2399 3149\ngdp.4 pts 0 0 0 0 3149 0\n"),
                                                kLetterArea, Coordinates::normalised, "s.zcs");
    const MetafileParse parsed = read_metafile(recording.bytes, "r.zmf");
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    EXPECT_EQ(parsed.metafile.header.coordinates, Coordinates::normalised);
    EXPECT_EQ(parsed.metafile.header.window, (WordRectangle{0, 0, 24962, 32767}));   // 2399 · 32767 / 3149, rounded down
    EXPECT_EQ(parsed.metafile.header.extents, parsed.metafile.header.window);
    // A point is rounded to the nearest unit and the window down: x 2399 comes to 24962.85, which
    // gives 24963 here and 24962 in the window. Normalised y grows upwards, so y 0 becomes 32767
    // and y 3149 becomes 0.
    EXPECT_EQ(parsed.metafile.records[0].pts, w({0, 32767, 24963, 0})) << "y turned over";
    // The first two pairs are positions and have their y turned over. The last pair holds the
    // radius: 3149 is scaled to 32767, and the 0 beside it stays 0.
    EXPECT_EQ(parsed.metafile.records[1].pts, w({0, 32767, 0, 32767, 32767, 0})) << "the radius scaled, not moved";
}

// A count given by ctl overrides the number of values on the line. The recorder must write as many
// values as the count says, since a metafile record has nothing but its counts to tell where it
// ends.
TEST(MetafileRecording, CountsAreThoseTheDriverWouldHaveSeen) {
    const Recording recording = record_metafile(
        script_items(std::string(kOpenLetter) +
                     "polyline pts 1 2 3 4 ctl 1=3\n"           // a count beyond what the line supplies: zeros
                     "text pts 5 6 str \"abc\" ctl 3=1\n"       // a count short of it
                     "polymarker pts 7 8 ctl 1=-1\n"            // 65535 points: as many as a line may supply
                     "gdp.2 pts 1 1 ctl 5=4 ctl 6=0 mode 3\n"),  // the sub-function by ctl; handle and mode unrecorded
        kLetterArea, Coordinates::raster, "s.zcs");
    const MetafileParse parsed = read_metafile(recording.bytes, "r.zmf");
    ASSERT_TRUE(parsed.ok()) << parsed.error->message();
    const std::vector<MetafileRecord>& r = parsed.metafile.records;
    ASSERT_EQ(r.size(), 4u);
    // Three points are counted and two supplied, so the third is filled with zeros.
    EXPECT_EQ(r[0].pts, w({1, 2, 3, 4, 0, 0}));
    // The count of 1 cuts "abc" to its first character.
    EXPECT_EQ(r[1].ints, w({'a'}));
    // A ctl value of -1 is the unsigned count 65535, which is limited to the 512 points a line can
    // hold.
    EXPECT_EQ(r[2].point_count(), 512u);
    EXPECT_EQ(r[2].pts[0], 7);
    // Only the first point came from the line; what follows it is zero.
    EXPECT_EQ(r[2].pts[2], 0);
    EXPECT_EQ(r[3].opcode, 11);
    // The script says gdp.2, but ctl 5 replaces the sub-function, and the record carries the 4.
    EXPECT_EQ(r[3].sub, 4);
}

// The notes are complete lines in the order of the script, each with the number of the line it is
// about.
struct NoteCase {
    const char* name;
    std::string script;
    std::vector<std::string> notes;
};

TEST(MetafileRecording, WhatAMetafileCannotHoldIsNoted) {
    const NoteCase cases[] = {
        {"nothing to note", std::string(kOpenLetter) + "polyline pts 1 2 3 4\nclose_workstation\n", {}},
        {"a home directive", std::string("home C:\\OTHER\n") + kOpenLetter + "close_workstation\n",
         {"s.zcs:1: note: home directive not recorded: a metafile plays with the home directory of the player"}},
        {"calls outside the first job",
         std::string("escape.20\n") + kOpenLetter + "close_workstation\n" + kOpenLetter + "close_workstation\n",
         {"s.zcs:1: note: call before the first open workstation not recorded",
          "s.zcs:4: note: the calls from here on are not recorded: a metafile holds one job"}},
        {"other first values", "open_workstation ints 1 2 1 3 1 14 1 0 0 1 2\nclose_workstation\n",
         {"s.zcs:1: note: the first values of open workstation (ints 1 to 9) are not recorded: a metafile plays "
          "with 1 1 3 1 1 1 0 0 1"}},
        {"an escape that playback skips", std::string(kOpenLetter) + "escape.40\nclose_workstation\n",
         {"s.zcs:2: note: recorded, but a metafile player skips this call"}},
        {"no close", std::string(kOpenLetter) + "polyline pts 1 2 3 4\n",
         {"s.zcs:2: note: the job is not closed: the metafile plays with a page end and a close behind it"}},
    };
    for (const NoteCase& c : cases) {
        const Recording recording = record_metafile(script_items(c.script), kLetterArea, Coordinates::raster, "s.zcs");
        // A note is not an error: the recording still succeeds.
        EXPECT_FALSE(recording.error) << c.name;
        EXPECT_EQ(terminal_lines(recording.notes), c.notes) << c.name;
        // Whatever was left out, the bytes must form a complete metafile with its end mark.
        EXPECT_TRUE(read_metafile(recording.bytes, "r.zmf").ok()) << c.name;
    }
}

// Without an open there is no page for the header and no start of a job, so this is an error and
// not a note.
TEST(MetafileRecording, AScriptWithoutAnOpenWorkstationRecordsNothing) {
    const Recording recording =
        record_metafile(script_items("polyline pts 1 2 3 4\n"), kLetterArea, Coordinates::raster, "s.zcs");
    // Asserted before the error is dereferenced below.
    ASSERT_TRUE(recording.error);
    // The message names the file without a line, because the fault lies in the script as a whole.
    EXPECT_EQ(terminal_line(*recording.error), "s.zcs: error: the script opens no workstation: a metafile records one job");
    // No partial file is handed back, not even a header.
    EXPECT_TRUE(recording.bytes.empty());
}

}  // namespace
}  // namespace zok::host
