// Names stay on their drive and no job replaces what the run reads: no name
// leaves its drive through a symbolic link, no job is written through one,
// and no job overwrites the script, the metafile or the driver's files.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/script/call_script.h"
#include "tests/support/files.h"
#include "tests/support/watched_run.h"
#include "tests/support/zokps_scratch.h"
#include "tests/support/loopback.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;


// ---- Drives and the run's inputs ----------------------------------------------------

TEST(Drives, NoNameLeavesItsDriveThroughASymbolicLink) {
    // Two directories serve as drives: cwd for names without a letter, and e as E:. The picture
    // lies in outside, beside both, so a run can reach it only by following a link off its drive.
    Scratch scratch;
    write_file(scratch / "outside" / "PIC.EPS", kSmallPicture);
    fs::create_directories(scratch / "cwd");
    fs::create_directories(scratch / "e");
    fs::create_directory_symlink(scratch / "outside", scratch / "e" / "OUT");
    fs::create_symlink(scratch / "outside" / "PIC.EPS", scratch / "cwd" / "LINK.EPS");
    // A relative link target is resolved from the directory that holds the link, so this one goes
    // from cwd up to the scratch directory and into outside, while ALIAS below, whose target is
    // inside, ends at cwd/inside and stays in cwd.
    fs::create_directory_symlink("../outside", scratch / "cwd" / "UP");
    write_file(scratch / "cwd" / "inside" / "PIC.EPS", kSmallPicture);
    fs::create_directory_symlink("inside", scratch / "cwd" / "ALIAS");
    struct Case {
        std::string name;
        // True when the picture's text must turn up in the job, false when the name must be
        // refused with the symbolic link message. The last two checks of the loop read it in
        // opposite senses, so neither a silent refusal nor a needless message passes.
        bool reaches;
    };
    const std::vector<Case> cases = {
        {"E:\\OUT\\PIC.EPS", false},
        {"LINK.EPS", false},
        {"UP\\PIC.EPS", false},
        {"ALIAS\\PIC.EPS", true},  // a link that stays on the drive is followed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedRun run;
        run.cwd = scratch / "cwd";
        write_file(scratch / "cwd" / "s.zcs", open_to_file("OUT.PS") + include_picture(c.name) + kDrawAndClose);
        run.args = {"--home", scratch.home().string(), "--drive", "E=" + (scratch / "e").string(), "s.zcs"};
        const WatchedResult result = run_watched(run);
        // A refused picture does not fail the run: the status is 0 in every case, and the job is
        // still written, without the picture.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(contains(read_file(scratch / "cwd" / "OUT.PS"), "% the included picture"), c.reaches);
        EXPECT_EQ(contains(result.err, "it leads out of its drive through a symbolic link"), !c.reaches) << result.err;
    }
}

TEST(Drives, AJobIsNotWrittenThroughASymbolicLink) {
    Scratch scratch;
    write_file(scratch / "elsewhere.txt", "untouched");
    // The link stands under the very name the job asks for. Following it would put the job into
    // elsewhere.txt, so that file's text is checked after the run as well as the message.
    fs::create_symlink(scratch / "elsewhere.txt", scratch / "OUT.PS");
    const WatchedResult result = play_watched(scratch, open_to_file("OUT.PS") + kDrawAndClose);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "cannot create OUT.PS: it is a symbolic link")) << result.err;
    EXPECT_EQ(read_file(scratch / "elsewhere.txt"), "untouched");
}

TEST(Drives, AJobNeverReplacesAnInputOfTheRun) {
    struct Case {
        const char* what;
        std::string open;  // the job's open workstation
        std::vector<std::string> options;
        // The input that must survive, spelled as on disk. The job may spell it differently: S.ZCS
        // has to be recognised as s.zcs, and C:\DRIVERS\PSTZOK.CNF as DRIVERS/PSTZOK.CNF.
        std::string file;  // below the scratch directory
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"the script", open_to_file("S.ZCS"), {}, "s.zcs", "cannot create S.ZCS: it is an input of this run"},
        {"the configuration",
         open_to_file("C:\\DRIVERS\\PSTZOK.CNF"),
         {},
         "DRIVERS/PSTZOK.CNF",
         "cannot create C:\\DRIVERS\\PSTZOK.CNF: it is an input of this run"},
        {"the prologue",
         open_to_file("C:\\DRIVERS\\PSTZOK.PRE"),
         {},
         "DRIVERS/PSTZOK.PRE",
         "it is an input of this run"},
        {"a font file", open_to_file("C:\\FONTS\\F.PFB"), {}, "FONTS/F.PFB", "it is an input of this run"},
        {"a port's file target",
         open_to_port(true, 0),
         {"--port", "COM1=s.zcs"},
         "s.zcs",
         "cannot open s.zcs for COM1: it is an input of this run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        use_bundled_home(scratch);
        write_file(scratch / "FONTS" / "F.PFB", "font bytes");
        // The script is written ahead of the run so that its bytes can be read into before; for
        // the two cases whose file is s.zcs, before is this same text.
        const std::string script = c.open + kDrawAndClose;
        write_file(scratch / "s.zcs", script);
        const std::string before = read_file(scratch / c.file);
        const WatchedResult result = play_watched(scratch, script, c.options);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(contains(result.err, "open workstation failed: ")) << result.err;
        EXPECT_TRUE(contains(result.err, c.reason)) << result.err;
        EXPECT_EQ(read_file(scratch / c.file), before);
    }
}

// The job of a metafile goes to its name with ".ps": for "draw.ps" that is
// the metafile itself, which is refused; "DRAW.PS" gives "DRAW.ps", another
// file.
TEST(Drives, AMetafileIsNotOverwrittenByItsOwnJob) {
    struct Case {
        const char* name;
        int status;
    };
    for (const Case& c : {Case{"draw.ps", 1}, Case{"DRAW.PS", 0}}) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        // The metafile is recorded under the case's own name, while the script of this first run
        // sends its job to OUT.PS. The second run below has no output option, so its job's name is
        // derived from the metafile's.
        ASSERT_EQ(play_watched(scratch, open_to_file("OUT.PS") + kDrawAndClose, {"--record", c.name}).status, 0);
        const std::string metafile = read_file(scratch / c.name);
        WatchedRun run;
        run.cwd = scratch.path();
        run.args = {"--home", scratch.home().string(), c.name};
        const WatchedResult result = run_watched(run);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(contains(result.err, "it is an input of this run"), c.status == 1) << result.err;
        EXPECT_EQ(read_file(scratch / c.name), metafile);
    }
}

}  // namespace
}  // namespace zok::test
