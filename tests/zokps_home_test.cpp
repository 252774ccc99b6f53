// The driver's home directory and the DOS names of its files on the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/files.h"
#include "tests/support/zokps_scratch.h"

namespace zok::host {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::count_of;
using test::crlf;
using test::ends_with;
using test::is_whole_job;
using test::kDrawAndClose;
using test::open_to_file;
using test::read_file;
using test::run_program;
using test::ChildResult;
using test::Scratch;
using test::script_string;
using test::starts_with;
using test::write_file;

const fs::path kSourceDir = ZOK_SOURCE_DIR;

TEST(ZokpsHome, PrologueAndConfigurationComeFromTheHomeDirectory) {
    Scratch scratch;
    write_file(scratch.home() / "PSTZOK.PRE", "% prologue of the home directory\n");
    write_file(scratch.home() / "pstzok.cnf", "settings: eoftype(MAC) margins(0 0 0 0)\n");
    const ChildResult result = scratch.play(open_to_file("OUT.PS") + kDrawAndClose, {"--trace", "t.jsonl"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string job = read_file(scratch / "OUT.PS");
    // The prologue's bare \n survives right after the CR LF of the line before it, so this also
    // pins that the text is copied without converting its line ends.
    EXPECT_TRUE(contains(job, "%%EndComments\r\n% prologue of the home directory\n")) << job.substr(0, 300);
    EXPECT_TRUE(ends_with(job, "%%EOF\r\n")) << "eoftype(MAC): no end-of-job byte";
    EXPECT_TRUE(starts_with(read_file(scratch / "t.jsonl"), "{\"line\":1,\"opcode\":1,\"sub\":0,\"return\":1,"
                                                             "\"handle\":1,\"int_out\":[2549,3299,"))
        << "margins(0 0 0 0): the whole page is printable";
}

// The host may tell upper from lower case, so both spellings are tried, each in its own Scratch so
// that a directory left by one pass cannot satisfy the other.
TEST(ZokpsHome, FontsBesideTheHomeDirectoryAreFoundThroughDotDot) {
    for (const char* fonts_directory : {"FONTS", "fonts"}) {
        SCOPED_TRACE(fonts_directory);
        Scratch scratch;
        write_file(scratch / fonts_directory / "DEMOFACE.PFI", "name(Demo-Face) face(77)\n");
        const ChildResult result = scratch.play(open_to_file("OUT.PS") + "inquire_face_name ints 14\n" + kDrawAndClose,
                                              {"--trace", "t.jsonl"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(contains(read_file(scratch / "OUT.PS"), "/fonts 14 array def"));
        EXPECT_TRUE(contains(read_file(scratch / "OUT.PS"), "\r\n/Demo-Face addfont\r\n"));
        // The added font answers as number 14, matching the 14 entries of the job's /fonts array.
        // int_out holds the face 77 and then one character code per element: 68 is D, 101 is e,
        // and so on to the last e of Demo-Face.
        EXPECT_TRUE(contains(read_file(scratch / "t.jsonl"),
                             "{\"line\":2,\"opcode\":130,\"sub\":0,\"return\":0,\"handle\":1,"
                             "\"int_out\":[77,68,101,109,111,45,70,97,99,101],\"pts_out\":[]}"));
    }
}

TEST(ZokpsHome, HomeDirectiveChangesWhatModeZeroCallsPass) {
    // The prologue is read when the first drawing call writes the document
    // setup, so the descriptor that call passes decides which one the job holds.
    struct Case {
        const char* name;
        std::string script;
        const char* prologue;   // the home whose prologue the job holds
    };
    const std::string open = open_to_file("OUT.PS");
    // open ends in a newline; dropping that last character lets mode 1 join the same script line
    // instead of starting a line of its own.
    const std::string open_mode_1 = open.substr(0, open.size() - 1) + " mode 1\n";
    const std::string draw = "polyline pts 100 200 400 200\n";
    const std::string draw_mode_1 = "polyline pts 100 200 400 200 mode 1\n";
    // In the last two cases update_workstation runs before the home directive, so a call has
    // already passed the DRIVERS descriptor. With mode 1 on both the open and the draw, that
    // descriptor stays in force; with mode 0 on the draw, the OTHER one replaces it just before
    // the prologue is read.
    const Case cases[] = {
        {"the home of --home", open + draw, "% prologue of DRIVERS"},
        {"home directive, then mode 0", "home C:\\OTHER\n" + open + draw, "% prologue of OTHER"},
        {"quoted home directive", "home \"C:\\\\OTHER\"\n" + open + draw, "% prologue of OTHER"},
        {"home directive, then mode 1 keeps the earlier descriptor",
         "update_workstation\nhome C:\\OTHER\n" + open_mode_1 + draw_mode_1, "% prologue of DRIVERS"},
        {"the drawing call's mode 0 passes the new descriptor",
         "update_workstation\nhome C:\\OTHER\n" + open_mode_1 + draw, "% prologue of OTHER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        write_file(scratch.home() / "PSTZOK.PRE", "% prologue of DRIVERS\n");
        write_file(scratch / "OTHER" / "PSTOTHER.PRE", "% prologue of OTHER\n");
        // Mode 1 keeps the close from passing a descriptor of its own, so the drawing call is the
        // last one that can choose the home.
        const ChildResult result = scratch.play(c.script + "close_workstation mode 1\n");
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string job = read_file(scratch / "OUT.PS");
        EXPECT_TRUE(contains(job, c.prologue));
        // Both prologues share this prefix, so a count of one shows that the other home's text was
        // not written as well.
        EXPECT_EQ(count_of(job, "% prologue of "), 1);
    }
}

TEST(ZokpsHome, DriveMappingReachesFilesOfEscapes) {
    const std::string image = read_file(kSourceDir / "examples" / "ZOKLOGO.IMG");
    const std::string script = open_to_file("OUT.PS") + "escape.23 pts 100 100 499 499 ints 0 0 0 0 0 str " +
                               script_string("E:\\LOGO.IMG") + "\nclose_workstation\n";
    const std::string image_setup = crlf("8 1 /vrep 0 def /patlen exch def dup string /scan exch def /smax exch def\n");
    for (bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "E: mapped" : "E: not mapped");
        Scratch scratch;
        // The host name is lower case and the option below gives the drive as e, while the script
        // asks for E:\LOGO.IMG, so both matches must ignore case.
        write_file(scratch / "pictures" / "logo.img", image);
        std::vector<std::string> options;
        if (mapped) options = {"--drive", "e=" + (scratch / "pictures").string()};
        const ChildResult result = scratch.play(script, options);
        ASSERT_EQ(result.status, 0) << result.err;
        // Without the mapping the image setup is missing from the job, yet the run still ends with
        // status 0: a file that cannot be reached does not stop the job.
        EXPECT_EQ(contains(read_file(scratch / "OUT.PS"), image_setup), mapped);
    }
}

TEST(ZokpsHome, DosNamesOfTheOutputFileMapOntoTheHost) {
    struct Case {
        const char* dos_name;
        const char* host_path;   // below the scratch directory; the current directory is work
    };
    // Names without a drive and names on D: both start at the current directory, which acts as the
    // root: \SUB\A.PS and D:\SUB\B.PS land in work/SUB. A new file keeps the case it was given, so
    // sub\lower.ps becomes SUB/lower.ps.
    const Case cases[] = {
        {"OUT.PS", "work/OUT.PS"},
        {"\\SUB\\A.PS", "work/SUB/A.PS"},
        {"D:\\SUB\\B.PS", "work/SUB/B.PS"},
        {"sub\\lower.ps", "work/SUB/lower.ps"},          // an existing directory is found in any case
        {"..\\..\\UP.PS", "work/UP.PS"},                // .. above a drive's root stays at the root
        {"C:X.PS", "X.PS"},                              // C: is the parent of the home directory
        {"C:\\DRIVERS\\Y.PS", "DRIVERS/Y.PS"},
        {"e:\\Z.PS", "mapped/Z.PS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_name);
        Scratch scratch;
        fs::create_directories(scratch / "work" / "SUB");
        fs::create_directories(scratch / "mapped");
        write_file(scratch / "work" / "s.zcs", open_to_file(c.dos_name) + kDrawAndClose);
        // The current directory has to be work here. With the scratch directory itself as current
        // directory, C: and D: would lead to the same place and a mix-up of the two would go
        // unnoticed.
        const ChildResult result = test::run_zokps(scratch / "work", {"--home", scratch.home().string(), "--drive",
                                                           "E=" + (scratch / "mapped").string(), "s.zcs"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(is_whole_job(read_file(scratch / c.host_path)));
    }
}

TEST(ZokpsHome, SearchesTakeNamesInAscendingOrderWithoutRegardToCase) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;   // below the scratch directory
        std::vector<std::string> in_job;
        std::vector<std::string> not_in_job;
    };
    // Each case lists first the file that must come second, so taking files in order of creation
    // fails. Putting pstm.pre before PSTZ.PRE and a.pfi before B.PFI also needs case ignored,
    // since in byte order the upper-case P and B sort ahead of p and a.
    const Case cases[] = {
        {"the first configuration file counts",
         {{"DRIVERS/pstb.cnf", "eoftype(PC)     "}, {"DRIVERS/PSTA.CNF", "eoftype(MAC)    "}},
         {"%%EOF\r\n"},
         {"%%EOF\r\n\x04"}},
        {"the first prologue counts",
         {{"DRIVERS/PSTZ.PRE", "% prologue Z\n"}, {"DRIVERS/pstm.pre", "% prologue m\n"}},
         {"% prologue m\n"},
         {"% prologue Z\n"}},
        {"fonts in name order",
         {{"FONTS/B.PFI", "name(Font-B) face(71)"}, {"FONTS/a.pfi", "name(Font-A) face(72)"}},
         {"/Font-A addfont\r\n/Font-B addfont\r\n"},
         {}},
        {"the first of two fonts with one face and attributes",
         {{"FONTS/second.pfi", "name(Second-Font) face(70)"}, {"FONTS/FIRST.PFI", "name(First-Font) face(70)"}},
         {"/First-Font addfont"},
         {"Second-Font"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        for (const auto& [name, text] : c.files) write_file(scratch / name, text);
        const ChildResult result = scratch.play(open_to_file("OUT.PS") + kDrawAndClose);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string job = read_file(scratch / "OUT.PS");
        for (const std::string& part : c.in_job) EXPECT_TRUE(contains(job, part)) << part;
        // The configuration case depends on this check: its expected %%EOF line is also the start
        // of the text with \x04, so the check above would pass with either ending.
        for (const std::string& part : c.not_in_job) EXPECT_FALSE(contains(job, part)) << part;
    }
}

}  // namespace
}  // namespace zok::host
