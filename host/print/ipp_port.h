// Ports mapped to IPP printers: --port COM1=ipp://HOST[:PORT]/PATH (ipps://
// for an encrypted connection). The port gathers each job in a spool file;
// when the job releases the port the spooler asks the printer which
// document formats it takes, sends the PostScript job as it is or, to a
// printer that takes PDF and not PostScript, the job rendered to PDF by
// Ghostscript on the printer's default sheet, and follows the job's state
// until the printer has finished with it, saying each change of the job's
// and the printer's state as a note.
//
// libcups (loaded at the first use) does the HTTP, IPP and TLS; the
// exchanges are our own, so that each one, from connecting to the last byte
// of the answer, ends within the port time-out; no redirect is followed; a
// password is sent only over ipps:// and asked for only at a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dos_linux/port_targets.h"
#include "host/report/reporter.h"

namespace zok::host {

inline constexpr const char* kPostScriptFormat = "application/postscript";
inline constexpr const char* kPdfFormat = "application/pdf";

// An ipp:// or ipps:// printer URI taken apart.
struct IppPrinterAddress {
    std::string uri;        // as given
    bool encrypted = false; // ipps
    std::string host;
    int port = 0;
    std::string resource;   // the path on the server, "/ipp/print"
};

// The address, or nothing with the reason: another scheme, no host, a
// user name or password in the URI (they would stand in the clear on the
// command line), or a URI libcups cannot read.
std::optional<IppPrinterAddress> parse_ipp_uri(std::string_view uri, std::string* error = nullptr);

// What to send to a printer that takes these document formats: PostScript
// when it takes PostScript, else PDF when it takes PDF, else nothing.
std::optional<std::string> document_format_for(const std::vector<std::string>& supported);

// The name of the job on the printer: the script's file name without its
// directories.
std::string ipp_job_name(std::string_view script);

// A sheet in hundredths of a millimetre (IPP media-size) in points, rounded.
int hundredths_of_mm_to_points(int hundredths);

class IppSpooler : public JobSpooler {
public:
    // The jobs are named after the script; reports receive the printer's
    // news and one error per failed delivery; no exchange with a printer
    // takes longer than timeout_seconds.
    IppSpooler(std::string_view script, Reporter& reports, uint32_t timeout_seconds);

    bool takes(std::string_view target, std::string* error) const override;
    void deliver(const std::string& port, const std::string& target, const std::string& path) override;

    // Jobs the printer did not take or did not finish.
    int failed_deliveries() const { return failed_; }

private:
    bool print_on(const IppPrinterAddress& address, const Place& place, const std::string& job, std::string* why);

    std::string job_name_;
    Reporter& reports_;
    std::chrono::seconds timeout_;
    int failed_ = 0;
};

}  // namespace zok::host
