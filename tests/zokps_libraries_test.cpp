// zokps links no printing or network library: libcups (and with it TLS,
// Kerberos, service discovery and the message bus) is loaded only by the
// ipp:// port and the CUPS filter's options. The program's own dynamic
// section and everything the loader would bring in are checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/print/cups_library.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"
#include "tests/support/zokps_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace zok::test;

const char* const kLibrariesLoadedOnlyWhenPrinting[] = {"libcups", "libgnutls", "libgssapi", "libkrb5", "libavahi",
                                                       "libdbus"};

TEST(ZokpsLibraries, NoPrintingOrNetworkLibraryIsLinked) {
    struct Tool {
        const char* name;
        std::vector<std::string> arguments;
        const char* listing_mark;   // a word every useful listing has
    };
    const Tool tools[] = {{"readelf", {"-d"}, "NEEDED"}, {"ldd", {}, "libc.so"}};
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        const std::string path = find_tool(tool.name);
        ASSERT_FALSE(path.empty()) << tool.name << " is missing (Debian binutils, libc-bin)";
        std::vector<std::string> argv = {path};
        argv.insert(argv.end(), tool.arguments.begin(), tool.arguments.end());
        argv.push_back(zokps_program().string());
        ChildRun run;
        run.argv = argv;
        const ChildResult listed = run_child(run);
        ASSERT_EQ(listed.status, 0) << listed.err;
        ASSERT_NE(listed.out.find(tool.listing_mark), std::string::npos) << listed.out;
        for (const char* library : kLibrariesLoadedOnlyWhenPrinting)
            EXPECT_EQ(listed.out.find(library), std::string::npos) << library << " in\n" << listed.out;
    }
}

TEST(ZokpsLibraries, AMissingLibcupsIsSaidWithItsPackage) {
    std::string why;
    EXPECT_EQ(zok::host::load_cups_library("libzok-no-such-cups.so.2", &why), nullptr);
    EXPECT_NE(why.find("need libcups"), std::string::npos) << why;
    EXPECT_NE(why.find("libcups2"), std::string::npos) << why;
    EXPECT_NE(why.find("libzok-no-such-cups.so.2"), std::string::npos) << why;
}

TEST(ZokpsLibraries, AMachineWithoutAUsableLibcupsIsToldWhatIsMissing) {
    // The loader finds this broken libcups before the system's.
    TempDirectory scratch;
    fs::create_directories(scratch / "lib");
    write_file(scratch / "lib" / "libcups.so.2", "not a shared library");
    write_file(scratch / "job.zcs", "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 1 0\nclose_workstation\n");
    RunOptions options;
    options.environment = {{"LD_LIBRARY_PATH", (scratch / "lib").string()}};
    const ChildResult ipp =
        run_program(scratch.path(), {"--port", "COM1=ipp://127.0.0.1:9/ipp/print", "job.zcs"}, options);
    EXPECT_EQ(ipp.status, 2) << ipp.err;
    EXPECT_NE(ipp.err.find("need libcups (libcups.so.2, the Debian package libcups2)"), std::string::npos) << ipp.err;
    // A run that prints to a file needs no libcups at all.
    const ChildResult file = run_program(scratch.path(), {"-o", "out.ps", "job.zcs"}, options);
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.err, "");
}

TEST(ZokpsLibraries, TheSystemsLibcupsLoadsWithEveryFunction) {
    std::string why;
    const zok::host::CupsLibrary* cups = zok::host::cups_library(&why);
    ASSERT_NE(cups, nullptr) << why;
    EXPECT_NE(cups->cupsParseOptions, nullptr);
    EXPECT_STRNE(cups->httpStatus(HTTP_STATUS_NOT_FOUND), "");
}

}  // namespace
