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

struct ZokpsOptions {
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool strict = false;
    std::optional<std::string> home;
    std::vector<DriveMapping> drives;
    std::vector<PortMapping> ports;
    uint8_t selection = kStoredOutputSelection;
    std::optional<std::string> trace;
    std::string not_ready;
    uint32_t port_timeout_seconds = kDefaultPortTimeoutSeconds;
    std::optional<std::string> pdf;
    std::optional<std::string> png;
    std::optional<int> resolution;
    std::optional<PngColours> png_colours;
    std::optional<std::string> script;
    std::optional<std::string> output;
    FitMode fit = FitMode::keep_proportions;
    bool dump = false;
    bool dsc = false;
    bool binary_pictures = false;
    // A print filter's standard output, where every file the driver creates
    // goes; -1 when zokps runs from a command line.
    int created_files_fd = -1;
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
// UsageError for one that cannot be followed.
ZokpsOptions parse_zokps_arguments(const std::vector<std::string>& arguments);

// What --help prints.
std::string zokps_usage_text();

}  // namespace zok::host
