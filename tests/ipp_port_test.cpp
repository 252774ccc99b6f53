// Ports mapped to IPP printers: zokps prints to a real IPP server that the
// test starts (ippeveprinter on a free loopback port, with a message bus of
// its own), and the document that arrives in its spool directory is checked.
#include "host/print/ipp_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <optional>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/zokps_runner.h"
#include "tests/support/raster.h"

namespace {

namespace fs = std::filesystem;
using namespace zok::test;
using zok::host::document_format_for;
using zok::host::hundredths_of_mm_to_points;
using zok::host::IppPrinterAddress;
using zok::host::parse_ipp_uri;

const fs::path kZokps = zokps_program();

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Open workstation to serial port 1, which the tests map to the printer.
const std::string kOpenCom1 = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 1 0\n";
const std::string kPage =
    "polyline pts 100 200 2000 200\n"
    "fill_rectangle pts 300 400 900 1200\n"
    "set_text_font ints 14\n"
    "text pts 100 1500 str \"Printed over IPP\"\n"
    "escape.20\n";
const std::string kOneJob = kOpenCom1 + kPage + "close_workstation\n";

// An IPP printer of our own: ippeveprinter taking the given document
// formats, keeping what it receives in its spool directory, running
// `command` for every job (so that a job ends as the command does), asking
// who prints when `authenticating`.
class IppPrinter {
public:
    IppPrinter(const std::string& formats, const std::string& command = "/bin/true", bool authenticating = false) {
        const std::string bus_daemon = find_tool("dbus-daemon");
        const std::string server = find_tool("ippeveprinter");
        if (bus_daemon.empty() || server.empty()) {
            problem_ = "ippeveprinter or dbus-daemon is missing: install the Debian packages cups-ipp-utils and dbus-daemon";
            return;
        }
        fs::create_directories(spool());
        fs::create_directories(home());
        // ippeveprinter announces itself on the system message bus, even with
        // announcements off: it gets a bus of its own.
        const std::string bus = "unix:path=" + (dir_ / "bus").string();
        bus_.emplace(ChildRun{{bus_daemon, "--session", "--nofork", "--nopidfile", "--address=" + bus}, dir_.path(), "", {}},
                     dir_ / "bus.log");
        for (int tries = 0; tries < 100 && !fs::exists(dir_ / "bus"); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        port_ = free_loopback_port();
        std::vector<std::string> argv = {server, "-r", "off", "-n", "localhost", "-p", std::to_string(port_), "-d",
                                         spool().string(), "-k", "-f", formats, "-c", command};
        if (authenticating) argv.push_back("-A");
        argv.push_back("ZokTestPrinter");
        printer_.emplace(ChildRun{argv,
                                  dir_.path(),
                                  "",
                                  {{"DBUS_SYSTEM_BUS_ADDRESS", bus}, {"HOME", home().string()}}},
                         log());
        if (!wait_for_listener(port_, 10000)) problem_ = "ippeveprinter did not start: " + read_file(log());
    }
    ~IppPrinter() {
        printer_.reset();   // the printer before its bus
        bus_.reset();
    }

    const std::string& problem() const { return problem_; }
    std::string uri(const char* scheme = "ipp") const {
        return std::string(scheme) + "://localhost:" + std::to_string(port_) + "/ipp/print";
    }
    fs::path home() const { return dir_ / "home"; }
    fs::path log() const { return dir_ / "printer.log"; }
    fs::path spool() const { return dir_ / "spool"; }

    // The documents received, in job order (the file names begin with the
    // job id), those with the extension given.
    std::vector<std::string> documents(const std::string& extension) const {
        std::vector<std::pair<int, fs::path>> found;
        for (const auto& entry : fs::directory_iterator(spool()))
            if (entry.path().extension() == extension)
                found.emplace_back(std::stoi(entry.path().filename().string()), entry.path());
        std::sort(found.begin(), found.end());
        std::vector<std::string> bytes;
        for (const auto& [id, path] : found) bytes.push_back(read_file(path));
        return bytes;
    }

private:
    TempDirectory dir_;
    int port_ = 0;
    std::string problem_;
    std::optional<BackgroundChild> bus_;
    std::optional<BackgroundChild> printer_;
};

// zokps playing the script in a scratch directory of its own.
ChildResult play(const std::string& script, const std::vector<std::string>& options,
                 const std::map<std::string, std::string>& environment = {}) {
    TempDirectory scratch;
    write_file(scratch / "job.zcs", script);
    std::vector<std::string> args = options;
    args.push_back("job.zcs");
    RunOptions run;
    run.environment = environment;
    return run_zokps(scratch.path(), args, run);
}

// The job the same script makes on a port mapped to a file.
std::string job_on_a_file_port(const std::string& script) {
    TempDirectory scratch;
    write_file(scratch / "job.zcs", script);
    const ChildResult played =
        run_zokps(scratch.path(), {"--port", "COM1=" + (scratch / "job.ps").string(), "job.zcs"});
    EXPECT_EQ(played.status, 0) << played.err;
    return read_file(scratch / "job.ps");
}

// ---- Printing ---------------------------------------------------------------------

TEST(IppPort, PostScriptPrinterGetsEveryJobAsItIs) {
    IppPrinter printer("application/postscript,application/pdf");
    ASSERT_EQ(printer.problem(), "");
    const std::string script = kOneJob + kOneJob;   // two jobs, one after the other
    const ChildResult played = play(script, {"--port", "COM1=" + printer.uri()});
    ASSERT_EQ(played.status, 0) << played.err;
    // Only the printer's news: each job as it goes, no warning.
    EXPECT_FALSE(contains(played.err, "warning")) << played.err;
    EXPECT_FALSE(contains(played.err, "error")) << played.err;
    const std::vector<std::string> documents = printer.documents(".ps");
    ASSERT_EQ(documents.size(), 2u) << read_file(printer.log());
    EXPECT_TRUE(printer.documents(".pdf").empty());
    // A file port holds the two jobs one behind the other.
    EXPECT_EQ(documents[0] + documents[1], job_on_a_file_port(script));
    EXPECT_EQ(documents[0], job_on_a_file_port(kOneJob));
}

TEST(IppPort, PdfPrinterGetsTheJobRenderedOnItsDefaultSheet) {
    ASSERT_TRUE(zok::raster::ghostscript_available());
    IppPrinter printer("application/pdf");
    ASSERT_EQ(printer.problem(), "");
    const ChildResult played = play(kOneJob, {"--port", "COM1=" + printer.uri()});
    ASSERT_EQ(played.status, 0) << played.err;
    ASSERT_TRUE(printer.documents(".ps").empty());
    const std::vector<std::string> documents = printer.documents(".pdf");
    ASSERT_EQ(documents.size(), 1u) << read_file(printer.log());
    const std::string& pdf = documents[0];
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    // The printer's default sheet is US letter (this machine's own default
    // paper is another).
    EXPECT_TRUE(contains(pdf, "/MediaBox [0 0 612 792]")) << pdf.substr(0, 600);

    // The PDF shows what the job itself shows.
    zok::raster::RenderOptions options;
    options.resolution = 100;
    const zok::raster::Rendering from_pdf = zok::raster::render(pdf, options);
    const zok::raster::Rendering from_job = zok::raster::render(job_on_a_file_port(kOneJob), options);
    ASSERT_EQ(from_pdf.pages.size(), 1u) << from_pdf.messages;
    ASSERT_EQ(from_job.pages.size(), 1u) << from_job.messages;
    const zok::raster::Raster& a = from_pdf.pages[0];
    const zok::raster::Raster& b = from_job.pages[0];
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    const zok::raster::Box page{0, 0, a.width() - 1, a.height() - 1};
    EXPECT_GT(b.ink_count(page), 0);
    int differing = 0;
    for (int row = 0; row < a.height(); ++row)
        for (int column = 0; column < a.width(); ++column) differing += a.ink(column, row) != b.ink(column, row);
    EXPECT_LE(differing, b.ink_count(page) / 100) << "of " << b.ink_count(page) << " inked pixels";
}

TEST(IppPort, EncryptedConnectionDeliversTheJob) {
    IppPrinter printer("application/postscript");
    ASSERT_EQ(printer.problem(), "");
    // libcups keeps the printer's credentials under HOME: a private one.
    const ChildResult played =
        play(kOneJob, {"--port", "COM1=" + printer.uri("ipps")}, {{"HOME", printer.home().string()}});
    ASSERT_EQ(played.status, 0) << played.err;
    ASSERT_EQ(printer.documents(".ps").size(), 1u);
    EXPECT_EQ(printer.documents(".ps")[0], job_on_a_file_port(kOneJob));
    EXPECT_TRUE(contains(read_file(printer.log()), "encrypted")) << read_file(printer.log());
    // The printer's certificate is its own making: libcups's default policy
    // lets it pass, and zokps says that it proves nothing.
    EXPECT_TRUE(contains(played.err, "warning: the printer's certificate could not be verified (it is self-signed"))
        << played.err;
}

TEST(IppPort, CertificatesFollowTheLibrarysPolicy) {
    IppPrinter printer("application/postscript");
    ASSERT_EQ(printer.problem(), "");
    // A user whose client.conf takes no certificate that a printer signed itself.
    fs::create_directories(printer.home() / ".cups");
    write_file(printer.home() / ".cups" / "client.conf", "AllowAnyRoot No\n");
    RunOptions run;
    run.spawn = true;   // libcups reads its configuration once per process
    run.environment = {{"HOME", printer.home().string()}};
    TempDirectory scratch;
    write_file(scratch / "job.zcs", kOneJob);
    const ChildResult played = run_program(scratch.path(), {"--port", "COM1=" + printer.uri("ipps"), "job.zcs"}, run);
    EXPECT_EQ(played.status, 1) << played.err;
    EXPECT_TRUE(contains(played.err, "cannot make an encrypted connection")) << played.err;
    EXPECT_FALSE(contains(played.err, "Success")) << played.err;
    EXPECT_TRUE(printer.documents(".ps").empty());
}

TEST(IppPort, PrinterThatAsksWhoPrintsGetsNoPasswordUnlessItCanBeKept) {
    struct Case {
        const char* scheme;
        const char* reason;
    };
    const Case cases[] = {
        {"ipp", "zokps sends no password over ipp://, where it would travel unencrypted; use ipps://"},
        // The tests run with no terminal: nobody to ask.
        {"ipps", "zokps asks for one only at a terminal"},
    };
    IppPrinter printer("application/postscript", "/bin/true", true);
    ASSERT_EQ(printer.problem(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        const ChildResult played =
            play(kOneJob, {"--port", "COM1=" + printer.uri(c.scheme)}, {{"HOME", printer.home().string()}});
        EXPECT_EQ(played.status, 1) << played.err;
        EXPECT_TRUE(contains(played.err, c.reason)) << played.err;
        EXPECT_TRUE(printer.documents(".ps").empty());
    }
}

// ---- Failures ---------------------------------------------------------------------

TEST(IppPort, AbortedJobIsReportedWithThePrintersReason) {
    TempDirectory tools;
    const fs::path jam = tools / "jam";
    write_file(jam, "#!/bin/sh\necho 'ERROR: paper jam in tray 2' >&2\nexit 1\n");
    fs::permissions(jam, fs::perms::owner_all);
    IppPrinter printer("application/postscript", jam.string());
    ASSERT_EQ(printer.problem(), "");
    const ChildResult played = play(kOneJob, {"--port", "COM1=" + printer.uri()});
    EXPECT_EQ(played.status, 1);
    EXPECT_TRUE(contains(played.err, "COM1 (" + printer.uri() + ")")) << played.err;
    EXPECT_TRUE(contains(played.err, "aborted")) << played.err;
    EXPECT_TRUE(contains(played.err, "paper jam in tray 2")) << played.err;
}

TEST(IppPort, FailuresBeforeTheJobIsSentAreReported) {
    struct Case {
        const char* name;
        std::string formats;   // empty: no printer at all
        const char* reason;
    };
    const Case cases[] = {
        {"a printer that takes raster only", "image/pwg-raster,image/urf", "takes neither PostScript nor PDF"},
        {"nothing listening", "", "cannot reach the printer at 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<IppPrinter> printer;
        std::string uri = "ipp://127.0.0.1:" + std::to_string(free_loopback_port()) + "/ipp/print";
        if (!c.formats.empty()) {
            printer.emplace(c.formats);
            ASSERT_EQ(printer->problem(), "");
            uri = printer->uri();
        }
        const ChildResult played = play(kOneJob, {"--port", "COM1=" + uri});
        EXPECT_EQ(played.status, 1);
        EXPECT_TRUE(contains(played.err, c.reason)) << played.err;
        if (!printer) {   // the system's own words
            EXPECT_TRUE(contains(played.err, std::strerror(ECONNREFUSED))) << played.err;
        }
        if (printer) {
            for (const char* extension : {".ps", ".pdf"}) EXPECT_TRUE(printer->documents(extension).empty());
        }
    }
}

TEST(IppPort, UnusablePrinterUrisAreRefusedBeforeAnythingRuns) {
    struct Case {
        const char* uri;
        const char* reason;
    };
    const Case cases[] = {
        {"ipp://", "no printer host"},
        {"ipp://operator:secret@printer.example/ipp/print", "user name or password"},
        {"http://printer.example/ipp/print", "not an ipp:// or ipps:// URI"},
        {"ipp://printer.example:99999/ipp/print", "printer.example:99999"},
        // A refused URI is shown without the password it holds, whatever
        // else is wrong with it.
        {"ipps://operator:secret@printer.example:99999/ipp/print", "ipps://***@printer.example:99999/ipp/print"},
        {"ipp://operator:secret@", "no printer host in ipp://***@"},
        {"http://operator:secret@printer.example/", "not an ipp:// or ipps:// URI: http://***@printer.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const ChildResult played = play(kOneJob, {"--port", std::string("COM1=") + c.uri});
        EXPECT_EQ(played.status, 2);
        EXPECT_TRUE(contains(played.err, c.reason)) << played.err;
        EXPECT_FALSE(contains(played.err, "secret")) << played.err;
    }
}

// ---- The pieces -------------------------------------------------------------------

TEST(IppUri, PartsOfAPrinterUri) {
    struct Case {
        const char* uri;
        bool encrypted;
        const char* host;
        int port;
        const char* resource;
    };
    const Case cases[] = {
        {"ipp://printer.example/ipp/print", false, "printer.example", 631, "/ipp/print"},
        {"ipps://10.0.0.7:8443/printers/office", true, "10.0.0.7", 8443, "/printers/office"},
        {"ipp://[::1]:8631/ipp/print", false, "::1", 8631, "/ipp/print"},
        {"ipp://printer.example", false, "printer.example", 631, "/"},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<IppPrinterAddress> address = parse_ipp_uri(c.uri, &why);
        ASSERT_TRUE(address.has_value()) << c.uri << ": " << why;
        EXPECT_EQ(address->encrypted, c.encrypted) << c.uri;
        EXPECT_EQ(address->host, c.host) << c.uri;
        EXPECT_EQ(address->port, c.port) << c.uri;
        EXPECT_EQ(address->resource, c.resource) << c.uri;
    }
}

TEST(IppDocumentFormat, PostScriptFirstThenPdf) {
    struct Case {
        std::vector<std::string> supported;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {{"application/octet-stream", "application/pdf", "application/postscript"}, "application/postscript"},
        {{"application/octet-stream", "application/pdf", "image/urf"}, "application/pdf"},
        {{"application/octet-stream", "image/pwg-raster"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(document_format_for(c.supported), c.chosen);
}

TEST(IppSheet, HundredthsOfMillimetresInPoints) {
    struct Case {
        int hundredths;
        int points;
    };
    const Case cases[] = {{21590, 612}, {27940, 792}, {21000, 595}, {29700, 842}, {2147483647, 60873552}};
    for (const Case& c : cases) EXPECT_EQ(hundredths_of_mm_to_points(c.hundredths), c.points) << c.hundredths;
}

TEST(IppSpooledTarget, UrlTargetsAreSpooledOthersAreNot) {
    struct Case {
        const char* target;
        bool spooled;
    };
    const Case cases[] = {
        {"ipp://printer/ipp/print", true}, {"ipps://printer/x", true},  {"file://tmp/x", true},
        {"tcp:printer:9100", false},        {"/dev/ttyS0", false},        {"out.ps", false},
        {"-", false},                       {"://printer", false},        {"dir/ipp://x", false},
        {"9p://x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(zok::is_spooled_target(c.target), c.spooled) << c.target;
}

}  // namespace
