// The host's one way to report: every message (a Diagnostic) goes through a
// Reporter, which counts it by severity, keeps notes and warnings to itself
// in a quiet run, and writes it in the run's form: the terminal's
// ("s.zcs:3: warning: ...", "zokps: ...") or the CUPS filter's ("WARNING:
// Title:3: ...", the document named by its title). In both forms control
// characters of the text are shown escaped, so that no input can start a
// line of its own.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/report/diagnostic.h"

namespace zok::host {

// The text with every control character written as \n, \r, \t or \xHH.
std::string escaped_controls(std::string_view text);

// How a diagnostic is written: one line, without its line end.
class ReportForm {
public:
    virtual ~ReportForm() = default;
    virtual std::string line(const Diagnostic& diagnostic) const = 0;
};

// "PLACE [severity:] text", the place "zokps:" when there is none.
class TerminalForm : public ReportForm {
public:
    std::string line(const Diagnostic& diagnostic) const override;
};

// "INFO: ", "WARNING: " or "ERROR: " and the place and text, the document's
// file (a spool file of the print server) named by the job's title.
class CupsFilterForm : public ReportForm {
public:
    CupsFilterForm(std::string document, std::string title)
        : document_(std::move(document)), title_(std::move(title)) {}
    std::string line(const Diagnostic& diagnostic) const override;

private:
    std::string document_;   // empty: no document yet
    std::string title_;
};

// The severities of the driver's report callback (ZokReportFn).
inline constexpr int kDriverReportNote = 0;
inline constexpr int kDriverReportWarning = 1;
inline constexpr int kDriverReportError = 2;

// What the program's own messages start with ("zokps:"), for the one text
// that is not a message but a question on the terminal.
std::string program_place();

class Reporter {
public:
    // The terminal form on `out`.
    explicit Reporter(std::ostream& out);
    Reporter(std::ostream& out, std::unique_ptr<ReportForm> form);

    void set_form(std::unique_ptr<ReportForm> form) { form_ = std::move(form); }
    // Only errors are written; every message is still counted.
    void set_quiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }

    void report(const Diagnostic& diagnostic);
    void note(Place place, std::string text) { report({Severity::note, std::move(place), std::move(text)}); }
    void warning(Place place, std::string text) { report({Severity::warning, std::move(place), std::move(text)}); }
    void error(Place place, std::string text) { report({Severity::error, std::move(place), std::move(text)}); }

    // The line as report() would write it (with its line end), for a signal
    // handler that must have it ready beforehand; empty when a quiet run
    // would not write it.
    std::string prepared_line(const Diagnostic& diagnostic) const;

    // A report from the driver: its severity (kDriverReport...) and text,
    // about the call being played: the script or metafile set once, the line
    // or record at each call (which allocates nothing).
    void set_driver_place(Place place) { driver_place_ = std::move(place); }
    void set_driver_line(int line) { driver_place_.line = line; }
    void from_driver(int severity, std::string_view message);
    // The same with the shape of the driver's report callback; context is
    // the Reporter.
    static void driver_report(void* context, int severity, const char* message);

    int warnings() const { return warnings_; }
    int errors() const { return errors_; }
    void flush() { out_.flush(); }

private:
    std::ostream& out_;
    std::unique_ptr<ReportForm> form_;
    Place driver_place_;
    bool quiet_ = false;
    int warnings_ = 0;
    int errors_ = 0;
};

}  // namespace zok::host
