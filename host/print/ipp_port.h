// Ports mapped to IPP printers: --port COM1=ipp://HOST[:PORT]/PATH (ipps://
// for an encrypted connection). The port gathers each job in a spool file;
// when the job releases the port the spooler asks the printer which
// document formats it takes, sends the PostScript job as it is or, to a
// printer that takes PDF and not PostScript, the job rendered to PDF by
// Ghostscript on the printer's default sheet, and follows the job's state
// until the printer has finished with it.
#pragma once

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

// A sheet in hundredths of a millimetre (IPP media-size) in points, rounded.
int hundredths_of_mm_to_points(int hundredths);

class IppSpooler : public JobSpooler {
public:
    // job_name names the jobs on the printer; reports receive one line per
    // failed delivery.
    IppSpooler(std::string job_name, Reporter& reports) : job_name_(std::move(job_name)), reports_(reports) {}

    bool takes(std::string_view target, std::string* error) const override;
    void deliver(const std::string& port, const std::string& target, const std::string& path) override;

    // Jobs the printer did not take or did not finish.
    int failed_deliveries() const { return failed_; }

private:
    std::string job_name_;
    Reporter& reports_;
    int failed_ = 0;
};

}  // namespace zok::host
