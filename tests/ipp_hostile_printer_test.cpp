// The ipp:// port against printers that misbehave or attack: a printer of
// our own (tests/support/fake_ipp_printer.h) asks for passwords over plain
// IPP, sends the port in a circle, stays silent, answers a byte at a time or
// without end, reports a job state IPP does not have, or puts control
// characters in its text. Each run must end within the port time-out, send
// nothing the user did not mean to send, and say plainly what happened.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>

#include "tests/support/fake_ipp_printer.h"
#include "tests/support/files.h"
#include "tests/support/temp_directory.h"
#include "tests/support/zokps_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace zok::test;
using Clock = std::chrono::steady_clock;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kOneJob =
    "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 1 0\n"
    "polyline pts 100 200 2000 200\n"
    "escape.20\n"
    "close_workstation\n";

struct Played {
    ChildResult result;
    double seconds = 0;
};

// zokps playing the one-job script (named by its full path) with COM1
// mapped to the printer and a port time-out of 2 s.
Played play_to(const FakeIppPrinter& printer, RunOptions options = {}) {
    TempDirectory scratch;
    write_file(scratch / "job.zcs", kOneJob);
    const auto start = Clock::now();
    Played played;
    const std::vector<std::string> args = {"--port-timeout", "2", "--port", "COM1=" + printer.uri(),
                                           (scratch / "job.zcs").string()};
    played.result = options.spawn ? run_program(scratch.path(), args, options) : run_zokps(scratch.path(), args, options);
    played.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return played;
}

// The job-state attributes of a job in the given state.
std::vector<IppAttribute> job_in_state(int state, const std::string& reason = "none", const std::string& message = "") {
    std::vector<IppAttribute> attributes = {{"job-state", {ipp_enum(state)}}, {"job-state-reasons", {ipp_keyword(reason)}}};
    if (!message.empty()) attributes.push_back({"job-state-message", {ipp_text(message)}});
    return attributes;
}

// A printer that answers well, its job in the states `job_state` gives.
Responder well_behaved(std::function<std::vector<IppAttribute>(int)> job_state) {
    auto queries = std::make_shared<int>(0);
    return [job_state, queries](const ReceivedRequest& request, PrinterConnection& connection) {
        return connection.send(http_ok(WellBehaved{job_state}.answer(request, queries.get())));
    };
}

// ---- Credentials ------------------------------------------------------------------

TEST(IppHostilePrinter, PlainIppSendsNoCredentialsWhateverThePrinterAsks) {
    struct Case {
        const char* name;
        const char* challenge;
    };
    const Case cases[] = {
        {"a password in the clear", "Basic realm=\"printer\""},
        {"the print server's local certificate", "Local trc=\"y\""},
        {"either", "Local trc=\"y\", Basic realm=\"printer\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A certificate where libcups looks for the local print server's.
        TempDirectory state;
        fs::create_directories(state / "certs");
        const std::string secret = "0123456789abcdef0123456789abcdef";
        write_file(state / "certs" / "0", secret);
        FakeIppPrinter printer([&c](const ReceivedRequest&, PrinterConnection& connection) {
            return connection.send(std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: ") + c.challenge +
                                   "\r\nContent-Length: 0\r\n\r\n");
        });
        ASSERT_TRUE(printer.listening());
        RunOptions options;
        options.spawn = true;   // libcups reads CUPS_STATEDIR once per process
        options.environment = {{"CUPS_STATEDIR", state.path().string()}};
        const Played played = play_to(printer, options);
        EXPECT_EQ(played.result.status, 1) << played.result.err;
        EXPECT_TRUE(contains(played.result.err, "use ipps://")) << played.result.err;
        EXPECT_TRUE(contains(played.result.err, "asks who is printing")) << played.result.err;
        const std::vector<ReceivedRequest> requests = printer.requests();
        EXPECT_LE(requests.size(), 1u);
        for (const ReceivedRequest& request : requests) {
            EXPECT_EQ(request.headers.count("authorization"), 0u);
            for (const auto& [name, value] : request.headers) EXPECT_FALSE(contains(value, secret)) << name;
        }
    }
}

// ---- Time ----------------------------------------------------------------------------

TEST(IppHostilePrinter, EveryWaitEndsWithinThePortTimeout) {
    struct Case {
        const char* name;
        Responder responder;
        const char* reason;
    };
    const std::string ipp_header = std::string("\x02\x00\x00\x00\x00\x00\x00\x01\x01", 9);
    const Case cases[] = {
        {"a redirect to itself",
         [](const ReceivedRequest&, PrinterConnection& connection) {
             return connection.send("HTTP/1.1 301 Moved Permanently\r\nLocation: " + std::string("/ipp/print") +
                                    "\r\nContent-Length: 0\r\n\r\n");
         },
         "301"},
        {"a printer that takes the request and says nothing",
         [](const ReceivedRequest&, PrinterConnection& connection) {
             connection.hold();
             return false;
         },
         "did not answer within 2 s"},
        {"one byte a second",
         [](const ReceivedRequest&, PrinterConnection& connection) {
             if (!connection.send("HTTP/1.1 200 OK\r\nX-Pad: ")) return false;
             while (connection.pause_ms(1000) && connection.send("a")) {
             }
             return false;
         },
         "did not answer within 2 s"},
        {"headers without end",
         [](const ReceivedRequest&, PrinterConnection& connection) {
             if (!connection.send("HTTP/1.1 200 OK\r\n")) return false;
             while (!connection.stopping() && connection.send("X-Pad: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n")) {
             }
             return false;
         },
         "the printer"},
        {"an IPP answer a byte a second",
         [ipp_header](const ReceivedRequest&, PrinterConnection& connection) {
             if (!connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 4000\r\n\r\n"))
                 return false;
             const std::string slow = ipp_header + std::string("\x41\x00\x04name\x0f\xa0", 9) + std::string(4000, 'x');
             for (size_t i = 0; i < slow.size() && connection.pause_ms(1000) && connection.send(slow.substr(i, 1)); ++i) {
             }
             return false;
         },
         "did not answer within 2 s"},
        {"an answer whose values never end",
         [ipp_header](const ReceivedRequest&, PrinterConnection& connection) {
             if (!connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
                                  "Transfer-Encoding: chunked\r\n\r\n"))
                 return false;
             std::string value = std::string("\x41\x00\x04name\x03\xe8", 9) + std::string(1000, 'x');
             std::string chunk = ipp_header + value;
             while (!connection.stopping()) {
                 std::stringstream size;
                 size << std::hex << chunk.size();
                 if (!connection.send(size.str() + "\r\n" + chunk + "\r\n")) break;
                 chunk = std::string("\x41\x00\x00\x03\xe8", 5) + std::string(1000, 'x');
             }
             return false;
         },
         "the printer's answer is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIppPrinter printer(c.responder);
        ASSERT_TRUE(printer.listening());
        const Played played = play_to(printer);
        EXPECT_EQ(played.result.status, 1) << played.result.err;
        EXPECT_LT(played.seconds, 12.0);
        EXPECT_TRUE(contains(played.result.err, c.reason)) << played.result.err;
        EXPECT_FALSE(contains(played.result.err, "Success")) << played.result.err;
        EXPECT_LT(printer.connections(), 4);
    }
}

TEST(IppHostilePrinter, EndlessBodyAfterACompleteAnswerIsCutOffAndTheJobPrints) {
    auto queries = std::make_shared<int>(0);
    FakeIppPrinter printer([queries](const ReceivedRequest& request, PrinterConnection& connection) {
        const std::string ipp = WellBehaved{[](int) { return job_in_state(9); }}.answer(request, queries.get());
        std::stringstream size;
        size << std::hex << ipp.size();
        if (!connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             size.str() + "\r\n" + ipp + "\r\n"))
            return false;
        const std::string junk = "400\r\n" + std::string(1024, '\0') + "\r\n";
        while (!connection.stopping() && connection.send(junk)) {
        }
        return false;
    });
    ASSERT_TRUE(printer.listening());
    const Played played = play_to(printer);
    EXPECT_EQ(played.result.status, 0) << played.result.err;
    EXPECT_LT(played.seconds, 12.0);
    int jobs = 0;
    for (const ReceivedRequest& request : printer.requests())
        if (request.operation == kPrintJob) {
            ++jobs;
            EXPECT_EQ(request.document.substr(0, 4), "%!PS");
        }
    EXPECT_EQ(jobs, 1);
}

// ---- What the printer says ----------------------------------------------------------

TEST(IppHostilePrinter, WhatThePrinterReportsIsShownSafely) {
    struct Case {
        const char* name;
        std::vector<IppAttribute> state;
        int status;
        std::vector<std::string> said;   // in the error stream
        std::vector<std::string> unsaid;
    };
    const Case cases[] = {
        {"a job state IPP does not have", job_in_state(99), 1, {"state 99, which is not an IPP job state"}, {"Success"}},
        {"a job state below the enumeration", job_in_state(-5), 1, {"state -5"}, {}},
        {"control characters in the reason",
         job_in_state(8, "aborted-by-system", "jam\nzokps: COM1: job delivered\x1b]0;owned\x07"),
         1,
         {"was aborted", "jam\\nzokps: COM1: job delivered\\x1B]0;owned\\x07"},
         {"\x1b", "\nzokps: COM1: job delivered"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIppPrinter printer(well_behaved([&c](int) { return c.state; }));
        ASSERT_TRUE(printer.listening());
        const Played played = play_to(printer);
        EXPECT_EQ(played.result.status, c.status) << played.result.err;
        for (const std::string& part : c.said) EXPECT_TRUE(contains(played.result.err, part)) << played.result.err;
        for (const std::string& part : c.unsaid) EXPECT_FALSE(contains(played.result.err, part)) << played.result.err;
    }
}

TEST(IppHostilePrinter, PrinterStateIsReportedWhileTheJobWaits) {
    FakeIppPrinter printer(well_behaved([](int query) {
        return query < 3 ? job_in_state(5, "printer-stopped", "Out of paper") : job_in_state(9);
    }));
    ASSERT_TRUE(printer.listening());
    const Played played = play_to(printer);
    EXPECT_EQ(played.result.status, 0) << played.result.err;
    const std::string news = "COM1 (" + printer.uri() + "): job 1 processing: printer-stopped (Out of paper)\n";
    const size_t first = played.result.err.find(news);
    ASSERT_NE(first, std::string::npos) << played.result.err;
    // Said once, not at every question.
    EXPECT_EQ(played.result.err.find(news, first + 1), std::string::npos) << played.result.err;
}

TEST(IppHostilePrinter, JobIsNamedAfterTheScriptsFileNameNotItsPath) {
    FakeIppPrinter printer(well_behaved([](int) { return job_in_state(9); }));
    ASSERT_TRUE(printer.listening());
    const Played played = play_to(printer);
    ASSERT_EQ(played.result.status, 0) << played.result.err;
    bool named = false;
    for (const ReceivedRequest& request : printer.requests())
        if (request.operation == kPrintJob) {
            EXPECT_EQ(request.attributes.at("job-name"), "job.zcs");
            named = true;
        }
    EXPECT_TRUE(named);
}

}  // namespace
