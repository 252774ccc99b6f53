/*
 * Turns a diagnostic into one line of text and writes it to the run's stream. A Reporter counts
 * the message, drops notes and warnings when quiet, and hands the rest to its ReportForm, which
 * joins place and text and escapes control characters. Both forms share the same place wording and
 * differ in how they show the severity and name the document. Driver messages take the same path
 * once their integer severity is mapped and the stored driver place is attached.
 */
#include "host/report/reporter.h"

#include <cstdio>

namespace zok::host {

namespace {

constexpr const char* kProgramPlace = "zokps:";

// Bytes from 0x80 up don't count as controls, so UTF-8 file names and text pass through unchanged.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

const char* severity_word(Severity severity) {
    switch (severity) {
        case Severity::note: return "note";
        case Severity::warning: return "warning";
        case Severity::error: break;
    }
    return "error";
}

const char* cups_prefix(Severity severity) {
    switch (severity) {
        case Severity::note: return "INFO: ";
        case Severity::warning: return "WARNING: ";
        case Severity::error: break;
    }
    return "ERROR: ";
}

// The place as the terminal shows it, with `file` standing for the label of
// a file; empty for a bare place.
std::string place_text(const Place& place, const std::string& file) {
    switch (place.kind) {
        case Place::Kind::none: return kProgramPlace;
        case Place::Kind::bare: return "";
        case Place::Kind::file: return file + ':';
        case Place::Kind::offset: return file + ":@" + std::to_string(place.line) + ':';
        case Place::Kind::script: {
            if (place.line == 0) return file + ':';
            std::string text = file + ':' + std::to_string(place.line) + ':';
            if (place.column != 0) text += std::to_string(place.column) + ':';
            return text;
        }
        case Place::Kind::record:
            return std::string(kProgramPlace) + ' ' + file + ": " +
                   (place.line == 0 ? std::string("header") : "record " + std::to_string(place.line)) + ':';
        case Place::Kind::port: return std::string(kProgramPlace) + ' ' + place.label + " (" + place.target + "):";
    }
    return kProgramPlace;
}

// A place in a file says what kind of message follows; the program's own
// and a port's messages read without the word, except a warning.
bool says_severity(const Diagnostic& diagnostic) {
    // Tested before the place, so a message that opts out loses the word even when it is a
    // warning.
    if (!diagnostic.names_severity) return false;
    switch (diagnostic.place.kind) {
        case Place::Kind::none:
        case Place::Kind::port:
        case Place::Kind::bare: return diagnostic.severity == Severity::warning;
        default: return true;
    }
}

std::string joined(const std::string& place, const std::string& text) {
    return place.empty() ? text : place + ' ' + text;
}

}  // namespace

std::string program_place() { return kProgramPlace; }

std::string escaped_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (!is_control(byte)) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // Holds exactly a backslash, an x, two digits and the terminating null: byte 0x1B
            // becomes \x1B.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

std::string TerminalForm::line(const Diagnostic& diagnostic) const {
    std::string text = diagnostic.text;
    if (says_severity(diagnostic)) text = std::string(severity_word(diagnostic.severity)) + ": " + text;
    // Escaping comes after joining, so a line break in a file name or port target is caught as
    // well as one in the text.
    return escaped_controls(joined(place_text(diagnostic.place, diagnostic.place.label), text));
}

std::string CupsFilterForm::line(const Diagnostic& diagnostic) const {
    // Without the test for an empty document, a diagnostic with an empty label would count as
    // being about the document.
    const bool the_document = !document_.empty() && diagnostic.place.label == document_;
    const std::string file = the_document ? (title_.empty() ? "document" : title_) : diagnostic.place.label;
    // The prefix already carries the severity, so names_severity has no effect in this form.
    return cups_prefix(diagnostic.severity) +
           escaped_controls(joined(place_text(diagnostic.place, file), diagnostic.text));
}

std::string terminal_line(const Diagnostic& diagnostic) { return TerminalForm().line(diagnostic); }

std::vector<std::string> terminal_lines(const std::vector<Diagnostic>& diagnostics) {
    std::vector<std::string> lines;
    for (const Diagnostic& diagnostic : diagnostics) lines.push_back(terminal_line(diagnostic));
    return lines;
}

std::ostream& operator<<(std::ostream& out, const Diagnostic& diagnostic) { return out << terminal_line(diagnostic); }

Reporter::Reporter(std::ostream& out) : Reporter(out, std::make_unique<TerminalForm>()) {}

// The stream is kept by reference and must outlive the reporter; the form is owned and must not be
// null, as prepared_line() calls it unchecked.
Reporter::Reporter(std::ostream& out, std::unique_ptr<ReportForm> form) : out_(out), form_(std::move(form)) {}

std::string Reporter::prepared_line(const Diagnostic& diagnostic) const {
    if (quiet_ && diagnostic.severity != Severity::error) return {};
    // The added line end keeps a written line from being empty, so an empty result can only mean
    // that quiet held it back.
    return form_->line(diagnostic) + '\n';
}

void Reporter::report(const Diagnostic& diagnostic) {
    // Counting precedes the quiet check, so warnings() includes warnings that were never shown.
    if (diagnostic.severity == Severity::warning) ++warnings_;
    if (diagnostic.severity == Severity::error) ++errors_;
    const std::string line = prepared_line(diagnostic);
    if (!line.empty()) out_ << line << std::flush;
}

void Reporter::from_driver(int severity, std::string_view message) {
    // Values outside the three known ones still map: -1 becomes a note, 3 an error.
    const Severity mapped = severity <= kDriverReportNote      ? Severity::note
                            : severity == kDriverReportWarning ? Severity::warning
                                                               : Severity::error;
    report({mapped, driver_place_, std::string(message)});
}

void Reporter::driver_report(void* context, int severity, const char* message) {
    // A null message becomes empty text, because a string_view can't be built from a null pointer.
    static_cast<Reporter*>(context)->from_driver(severity, message != nullptr ? message : "");
}

}  // namespace zok::host
