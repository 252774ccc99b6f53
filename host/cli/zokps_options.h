// The command line of zokps: the options, one row each in a table that the
// parser and --help both read, and the combinations refused because an
// option would do nothing in them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/metafile/metafile.h"
#include "host/play/player.h"
#include "host/render/render.h"

namespace zok::host {

inline constexpr const char* kZokpsStandardStream = "-";

// What the command line asks for: the driver's set-up, written by the
// option rows themselves, and what the run does around it.
struct ZokpsOptions {
    bool help = false;
    bool version = false;
    bool strict = false;
    // --demo: the built-in demo, whatever standard input holds.
    bool demo = false;
    // The home directory, drives, ports, output selection, not-ready policy,
    // port time-out, --output, --quiet and --dsc. An empty home_dir: the
    // bundled one.
    HostSetup setup;
    std::optional<std::string> trace;
    std::optional<std::string> pdf;
    std::optional<std::string> png;
    std::optional<int> resolution;
    std::optional<PngColours> png_colours;
    std::optional<std::string> script;
    FitMode fit = FitMode::keep_proportions;
    bool dump = false;
    std::optional<std::string> record;
    std::string record_option;   // --record or --record-normalised, for messages
    Coordinates record_coordinates = Coordinates::raster;
};

// Nothing has been run: a command line that cannot be followed (said in one
// line, with the pointer to --help), or a set-up that the host cannot make.
struct UsageError {
    std::string what;
    bool command_line = true;
};

// The options of a command line (the program name left out). Throws
// UsageError for one that cannot be followed. Without a SCRIPT operand and
// without --demo, input_waiting (a script or metafile on standard input,
// see standard_input_waiting) makes standard input the script.
ZokpsOptions parse_zokps_arguments(const std::vector<std::string>& arguments, bool input_waiting = false);

// Whether standard input brings a document, as a filter's does: a pipe, a
// socket, or a regular file with bytes left to read. A terminal, a
// character device such as /dev/null, a closed standard input or an empty
// file brings none, and zokps plays its demo.
bool standard_input_waiting();

// The --png NAME as the pages are named from it: BASE.png, BASE being NAME
// without a final .png of any case; the pages are BASE-1.png, BASE-2.png.
// Throws UsageError for a NAME whose last component has another extension
// or nothing before it.
std::string png_pages_name(const std::string& name);

// What --help prints.
std::string zokps_usage_text();

}  // namespace zok::host
