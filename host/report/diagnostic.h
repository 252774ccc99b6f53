// What every message of the host is: a severity, the place it is about, and
// its text. The reporter (host/report/reporter.h) writes it in the form of
// the run: the terminal's or the CUPS filter's.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zok::host {

enum class Severity { note, warning, error };

// What a message is about.
struct Place {
    enum class Kind {
        none,     // the program itself: "zokps:"
        script,   // a line (and column) of a call script: "s.zcs:3:" or "s.zcs:3:7:"
        record,   // a metafile record, 0 its header: "zokps: d.zmf: record 3:"
        offset,   // a byte of a file: "d.zmf:@56:"
        port,     // a port and its target: "zokps: LPT1 (ipp://host/p):"
        file,     // a file as a whole: "s.zcs:"
        bare,     // nothing before the text (a line of the usage)
    };
    Kind kind = Kind::none;
    std::string label;   // the file, or the port's name
    int line = 0;        // the line, record or byte offset; a script line 0 is the file
    int column = 0;      // 0: no column
    std::string target;  // the port's target

    static Place nowhere() { return {}; }
    static Place bare() { return {Kind::bare, "", 0, 0, ""}; }
    static Place script(std::string file, int line, int column = 0) {
        return {Kind::script, std::move(file), line, column, ""};
    }
    static Place record(std::string file, int number) { return {Kind::record, std::move(file), number, 0, ""}; }
    static Place offset(std::string file, int byte) { return {Kind::offset, std::move(file), byte, 0, ""}; }
    static Place port(std::string name, std::string target) {
        return {Kind::port, std::move(name), 0, 0, std::move(target)};
    }
    static Place file(std::string file) { return {Kind::file, std::move(file), 0, 0, ""}; }
};

struct Diagnostic {
    Severity severity = Severity::error;
    Place place;
    std::string text;
    // The terminal form says "warning:", "error:" or "note:" after a place
    // in a file; a few messages read as their own verdict ("s.zcs:1: open
    // workstation failed: ...") and leave the word out.
    bool names_severity = true;
};

// A diagnostic as the terminal shows it (without its line end).
std::string terminal_line(const Diagnostic& diagnostic);
std::vector<std::string> terminal_lines(const std::vector<Diagnostic>& diagnostics);
std::ostream& operator<<(std::ostream& out, const Diagnostic& diagnostic);

}  // namespace zok::host
