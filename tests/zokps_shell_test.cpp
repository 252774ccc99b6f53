// zokps in the shell: what it makes of standard input when no script is
// named, --demo, the names of the PNG pages, runs that print nothing, and the
// output selections that need a file name.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "host/cli/run.h"
#include "host/cli/zokps_options.h"
#include "tests/support/files.h"
#include "tests/support/zokps_scratch.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

// The open call ends after its numbers without a file name. The tests that play this script say
// with -o where the job goes, or use --demo, which must not play it.
const std::string kScriptToStdout = std::string(kOpenArguments) + " 1 0\n" + kDrawAndClose;

// ---- Standard input -----------------------------------------------------------------------

// The shell's own redirections and pipes, as a user types them.
ChildResult shell_run(const Scratch& scratch, const std::string& command) {
    // The redirections at the end belong to the last command of a pipeline, and the shell's status
    // is that command's too, so the program has to come last in command. Each call overwrites out
    // and err in the scratch directory. The path stands in single quotes, so it may hold spaces
    // but no apostrophe.
    const std::string line = "cd '" + scratch.path().string() + "' && " + command + " >out 2>err";
    ChildResult result;
    result.status = WEXITSTATUS(std::system(line.c_str()));
    result.out = read_file(scratch / "out");
    result.err = read_file(scratch / "err");
    return result;
}

TEST(ZokpsStandardInput, ADocumentOnAPipeOrInAFileIsPlayedAndNothingElseGetsTheDemo) {
    struct Case {
        const char* what;
        std::string redirection;   // after "zokps -q --home DRIVERS -o job.ps"
        bool played;               // the script's job, else the demo's
    };
    const Case cases[] = {
        {"a pipe", "cat s.zcs |", true},
        {"a redirected file", "< s.zcs", true},
        {"a metafile on a pipe", "cat m.zmf |", true},
        {"/dev/null", "< /dev/null", false},
        {"an empty file", "< empty", false},
        {"a closed standard input", "<&-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        write_file(scratch / "s.zcs", std::string(kOpenArguments) + " 1 0\nescape.20\n" + kDrawAndClose);
        write_file(scratch / "empty", "");
        // A metafile made by the program from the same script.
        ASSERT_EQ(shell_run(scratch, "'" + zokps_program().string() + "' --home DRIVERS --record m.zmf s.zcs").status, 0);
        // The PATH assignment holds for the program alone, which is named by its path; cat in the
        // same pipeline is still found by the shell. The jobs must therefore come out without help
        // from any program looked up through PATH. The string ends in -o and a space, so the job's
        // name has to be appended first.
        const std::string program = "PATH=/nonexistent '" + zokps_program().string() + "' -q -o ";
        // The jobs of the script, the metafile and the demo, asked for by name.
        ASSERT_EQ(shell_run(scratch, program + "script.ps s.zcs").status, 0);
        ASSERT_EQ(shell_run(scratch, program + "metafile.ps m.zmf").status, 0);
        ASSERT_EQ(shell_run(scratch, program + "demo-job.ps --demo").status, 0);
        const std::string redirection = c.redirection;
        // A redirection that ends in a bar goes before the program, the others after its
        // arguments: "cat s.zcs |" gives cat s.zcs | PATH=... -q -o job.ps, and "< empty" gives
        // PATH=... -q -o job.ps < empty.
        const std::string command = redirection.back() == '|' ? redirection + " " + program + "job.ps"
                                                              : program + "job.ps " + redirection;
        const ChildResult result = shell_run(scratch, command);
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string job = read_file(scratch / "job.ps");
        EXPECT_TRUE(is_whole_job(job));
        // The choice between the two played jobs hangs on the word metafile in the case's label,
        // so rewording that label can change which file is compared.
        const char* expected = !c.played ? "demo-job.ps" : contains(c.what, "metafile") ? "metafile.ps" : "script.ps";
        // The files must match byte for byte although they were written under different names, so
        // a job may not carry its output's name. Comparing inside EXPECT_TRUE keeps two whole jobs
        // out of a failure message.
        EXPECT_TRUE(job == read_file(scratch / expected)) << "not the job of " << expected;
        EXPECT_FALSE(fs::exists(scratch / "demo.ps")) << "-o takes the demo's job too";
    }
}

TEST(ZokpsStandardInput, ThePipeOfTheIssueWritesTheScriptsJobToStandardOutput) {
    Scratch scratch;
    write_file(scratch / "s.zcs", kScriptToStdout);
    const ChildResult result =
        shell_run(scratch, "cat s.zcs | '" + zokps_program().string() + "' --home DRIVERS -o -");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(is_whole_job(result.out));
    EXPECT_FALSE(contains(result.out, "DEMO")) << "not the demo's job";
    EXPECT_EQ(result.err, "");
}

TEST(ZokpsStandardInput, ASocketIsReadLikeAPipe) {
    Scratch scratch;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::string script = kScriptToStdout;
    // The whole script is written before anyone reads, so it must fit in the socket's buffer or
    // this write would block. The writing end is closed next: without that the reader would wait
    // for more after the last byte instead of meeting the end of input.
    ASSERT_EQ(::write(pair[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    ::close(pair[1]);
    // The library call below runs in the test's own process, so standard input and the current
    // directory are swapped for the length of the call. Both are put back before the checks, since
    // they belong to the whole process.
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(pair[0], STDIN_FILENO);
    ::close(pair[0]);
    const fs::path previous = fs::current_path();
    fs::current_path(scratch.path());
    std::ostringstream out, err;
    const int status = host::run_zokps({"--home", scratch.home().string(), "-o", "job.ps"}, {&out, &err, false});
    fs::current_path(previous);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_TRUE(is_whole_job(read_file(scratch / "job.ps")));
    EXPECT_FALSE(fs::exists(scratch / "demo.ps"));
}

TEST(ZokpsStandardInput, DemoIsPlayedWhateverStandardInputHoldsAndTakesNoScript) {
    Scratch scratch;
    write_file(scratch / "s.zcs", kScriptToStdout);
    const ChildResult demo =
        shell_run(scratch, "cat s.zcs | PATH=/nonexistent '" + zokps_program().string() + "' -q --demo");
    EXPECT_EQ(demo.status, 0) << demo.err;
    EXPECT_TRUE(is_whole_job(read_file(scratch / "demo.ps")));
    EXPECT_EQ(demo.out, "");
    // Here the script is named on the command line instead of piped. Standard input is ignored
    // under --demo, but a named script contradicts it and ends in a usage error, status 2.
    const ChildResult both = scratch.play(kScriptToStdout, {"--demo"});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(contains(both.err, "zokps: --demo plays the built-in demo, so there is no place for the script s.zcs"))
        << both.err;
}

// ---- PNG page names ------------------------------------------------------------------------

TEST(ZokpsPngNames, TheBaseLosesAFinalPngAndAnyOtherExtensionIsRefused) {
    struct Case {
        const char* name;
        const char* pages;   // "" refused
    };
    // out/p.Png loses its extension, whatever its case, and gets .png, giving out/p.png. Only the
    // last path component counts, so the dot in dir.x/page starts no extension, and a leading dot
    // belongs to the name, as in .hidden. a.png.pdf is judged by .pdf alone. .png and dir/ leave
    // no base for the page names and are refused, as is the empty extension of page.
    const Case cases[] = {
        {"pg", "pg.png"},
        {"pg.png", "pg.png"},
        {"PG.PNG", "PG.png"},
        {"out/p.Png", "out/p.png"},
        {"dir.x/page", "dir.x/page.png"},
        {".hidden", ".hidden.png"},
        {"out.pdf", ""},
        {"page.", ""},
        {"a.png.pdf", ""},
        {".png", ""},
        {"dir/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.pages != '\0') {
            EXPECT_EQ(host::png_pages_name(c.name), c.pages);
        } else {
            EXPECT_THROW(host::png_pages_name(c.name), host::UsageError);
        }
    }
}

TEST(ZokpsPngNames, PagesAreWrittenAsBaseDashNumberDotPng) {
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    // The bundled home: its prologue draws the pages.
    Scratch scratch, fresh;
    // What is drawn before escape.20 and what kDrawAndClose draws after it land on separate pages,
    // hence the pg-1.png and pg-2.png looked for below.
    const std::string two_pages = open_to_file("OUT.PS") + "polyline pts 1 1 9 9\nescape.20\n" + kDrawAndClose;
    write_file(scratch / "s.zcs", two_pages);
    const ChildResult result = run_zokps(scratch.path(), {"--png", "pg", "--resolution", "30", "s.zcs"});
    EXPECT_EQ(result.status, 0) << result.err;
    for (const char* page : {"pg-1.png", "pg-2.png"})
        EXPECT_TRUE(starts_with(read_file(scratch / page), "\x89PNG")) << page;
    EXPECT_FALSE(fs::exists(scratch / "pg-1"));
    // The refused run has a directory of its own, so no file left by the first run can upset the
    // check that OUT.PS is missing.
    const ChildResult refused = fresh.play(two_pages, {"--png", "out.pdf"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(contains(refused.err, "zokps: --png writes PNG pages, NAME-1.png, ...: out.pdf has the extension .pdf"))
        << refused.err;
    EXPECT_FALSE(fs::exists(fresh / "out-1.pdf"));
    EXPECT_FALSE(fs::exists(fresh / "OUT.PS")) << "refused before anything runs";
}

// ---- Renderings that cannot be ----------------------------------------------------------

TEST(ZokpsRenderRefusals, APortThatPassesTheJobOnIsRefusedWithARenderingBeforeAnythingRuns) {
    struct Case {
        std::vector<std::string> options;
        const char* error;
    };
    const Case cases[] = {
        {{"--port", "COM1=-", "--pdf", "x.pdf"},
         "zokps: --port COM1=- sends the job to standard output, where --pdf cannot render it\n"},
        {{"--port", "COM2=tcp:printer.example:9100", "--png", "x"},
         "zokps: --port COM2=tcp:printer.example:9100 sends the job to a socket printer, where --png cannot "
         "render it\n"},
        {{"--port", "LPT1=ipp://printer.example/ipp/print", "--pdf", "x.pdf"},
         "zokps: --port LPT1=ipp://printer.example/ipp/print sends the job to a printer, where --pdf cannot "
         "render it\n"},
        {{"-o", "-", "--png", "x"}, "zokps: --output - sends the job to standard output, where --png cannot render it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Scratch scratch;
        const ChildResult result = scratch.play(open_to_file("OUT.PS") + kDrawAndClose, c.options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, std::string(c.error) + "Try 'zokps --help' for more information.\n");
        EXPECT_EQ(result.out, "");
        // The script opens OUT.PS and none of the ports named in the options, so the refusal must
        // come from the options alone, before the first call is played.
        EXPECT_FALSE(fs::exists(scratch / "OUT.PS"));
    }
    // A port to a file can be read back: the rendering goes ahead (with the
    // bundled home, whose prologue draws the page).
    if (!ghostscript_installed()) GTEST_SKIP() << "Ghostscript is not installed";
    // Standing after the skip, this half leaves the refusals above checked even where Ghostscript
    // is missing. The script prints to COM1, which the option turns into job.ps; that file must
    // remain a whole job after x.pdf is rendered.
    Scratch scratch;
    write_file(scratch / "s.zcs", open_to_port(true, 0) + kDrawAndClose);
    const ChildResult to_file = run_zokps(scratch.path(), {"--port", "COM1=job.ps", "--pdf", "x.pdf", "s.zcs"});
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_TRUE(is_whole_job(read_file(scratch / "job.ps")));
    EXPECT_TRUE(starts_with(read_file(scratch / "x.pdf"), "%PDF-"));
}

// ---- Runs that print nothing ------------------------------------------------------------------

TEST(ZokpsNothingPrinted, AnEmptyScriptOrOneWithoutOpenWorkstationIsWarnedOfAndStrictFails) {
    struct Case {
        const char* what;
        std::string script;
        const char* warning;
    };
    // Blank lines and comments, indented ones too, count as no call, so the first two cases share
    // a warning. The third makes calls but never opens a workstation, and gets a different one.
    const Case cases[] = {
        {"an empty file", "", "s.zcs: warning: the script is empty: no call was made, no job written"},
        {"comments only", "# nothing\n\n   # still nothing\n",
         "s.zcs: warning: the script is empty: no call was made, no job written"},
        {"no open workstation", "polyline pts 1 1 2 2\nclose_workstation\n",
         "s.zcs: warning: no workstation was opened, so no job was written (a script starts with open_workstation)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const ChildResult plain = scratch.play(c.script);
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.err, std::string(c.warning) + "\n");
        const ChildResult strict = scratch.play(c.script, {"--strict"});
        EXPECT_EQ(strict.status, 1);
        // Under --strict only the status changes: the text must be the same single warning line.
        EXPECT_EQ(strict.err, std::string(c.warning) + "\n");
        EXPECT_EQ(scratch.play(c.script, {"-q"}).err, "");
    }
    // A script whose open failed has its error, and no second word about it.
    Scratch scratch;
    const ChildResult failed = scratch.play(open_to_file("NODIR\\X.PS") + kDrawAndClose);
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(contains(failed.err, "no workstation was opened")) << failed.err;
}

// ---- Output selections that need a name ----------------------------------------------------

TEST(ZokpsSelection, AFileSelectionWithoutANameSaysWhichNameIsMissingAndWhereItComesFrom) {
    for (const char* selection : {"6", "7"}) {
        SCOPED_TRACE(selection);
        Scratch scratch;
        const ChildResult result = scratch.play(kOpenAsConfigured + kDrawAndClose, {"--selection", selection});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "s.zcs:1: open workstation failed: the job goes to a file (output selection " +
                                  std::string(selection) +
                                  ") and no file name was given: open workstation names the file in its words 12 "
                                  "on, with word 11 set to 0; or give --output FILE\n");
        // With a name from an earlier open workstation the selection writes there.
        const ChildResult named =
            scratch.play(open_to_file("FIRST.PS") + kDrawAndClose + kOpenAsConfigured + kDrawAndClose,
                         {"--selection", selection});
        EXPECT_EQ(named.status, 0) << named.err;
        // FIRST.PS is opened twice, first by name and then through the remembered name. One job
        // start in it shows that the second job replaces the first and is not appended.
        EXPECT_EQ(count_of(read_file(scratch / "FIRST.PS"), kJobStart), 1);
    }
}

}  // namespace
}  // namespace zok::test
