// zokps: plays a call script through the driver's C entry, the way the
// device manager would call it, and leaves the job where the driver sends it.
// Without a script it plays the demo of the bundled driver directory.
//
// Exit status: 0 the script ran and every open workstation succeeded; 1 an
// open workstation failed or the rendering failed; 2 a usage or script error
// or a trace file that cannot be created, and then nothing has been run.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

#include "host/bundle.h"
#include "host/call_script.h"
#include "host/cups_filter.h"
#include "host/file_bytes.h"
#include "host/ipp_port.h"
#include "host/metafile.h"
#include "host/player.h"
#include "host/render.h"

namespace {

using namespace zok::host;

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kDemoJob = "demo.ps";
constexpr const char* kDemoPdf = "demo.pdf";
constexpr const char* kStandardStream = "-";
constexpr const char* kStandardInputLabel = "<stdin>";
constexpr const char* kMetafileExtension = ".zmf";

#ifndef ZOKPS_VERSION
#error "ZOKPS_VERSION is the project's version, given by the build"
#endif
constexpr const char* kVersionLine = "zokps " ZOKPS_VERSION;
constexpr const char* kTryHelp = "Try 'zokps --help' for more information.";

constexpr const char* kUsageIntroduction =
    "Usage: zokps [OPTIONS] [SCRIPT]\n"
    "Plays a call script or a metafile (SCRIPT; - reads standard input) through the\n"
    "driver and leaves the job where open workstation sends it. Without SCRIPT it\n"
    "plays the built-in demo: demo.ps, and demo.pdf with Ghostscript.\n"
    "\n"
    "Options:\n";

constexpr const char* kUsageClosing =
    "\n"
    "Exit status: 0 every open workstation succeeded; 1 an open workstation or the\n"
    "rendering failed; 2 a usage or script error (nothing has been run).\n"
    "The call-script format, metafiles and examples: zokps(1).\n";

struct Options {
    bool help = false;
    bool version = false;
    bool quiet = false;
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

std::pair<std::string, std::string> split_assignment(const std::string& option, const std::string& value,
                                                     const char* form) {
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
        throw UsageError{option + " takes " + form + ": " + value};
    return {value.substr(0, equals), value.substr(equals + 1)};
}

DriveMapping parse_drive(const std::string& value) {
    const auto [letter, directory] = split_assignment("--drive", value, "L=DIR");
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
        throw UsageError{"--drive takes a drive letter: " + value};
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    if (upper == 'C' || upper == 'D')
        throw UsageError{std::string("--drive cannot map ") + upper +
                         ": (C: is the home drive, set by --home; D: is the current directory)"};
    return {upper, directory};
}

uint8_t parse_selection(const std::string& value) {
    if (value.size() != 1 || value[0] < '0' || value[0] > '0' + kHighestOutputSelection)
        throw UsageError{"--selection takes a number from 0 to 7: " + value};
    return static_cast<uint8_t>(value[0] - '0');
}

// A decimal number from lowest to highest, or nothing.
std::optional<uint32_t> number_within(const std::string& value, uint32_t lowest, uint32_t highest) {
    const bool digits = !value.empty() && value.size() <= 5 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return std::nullopt;
    const uint32_t number = static_cast<uint32_t>(std::stoul(value));
    if (number < lowest || number > highest) return std::nullopt;
    return number;
}

uint32_t parse_port_timeout(const std::string& value) {
    constexpr uint32_t kLongestTimeout = 86400;   // a day: anything longer is a mistake
    const std::optional<uint32_t> seconds = number_within(value, 1, kLongestTimeout);
    if (!seconds) throw UsageError{"--port-timeout takes a number of seconds from 1 to 86400: " + value};
    return *seconds;
}

int parse_resolution(const std::string& value) {
    const std::optional<uint32_t> dpi = number_within(value, kLowestPngResolution, kHighestPngResolution);
    if (!dpi)
        throw UsageError{"--resolution takes dots per inch from " + std::to_string(kLowestPngResolution) + " to " +
                         std::to_string(kHighestPngResolution) + ": " + value};
    return static_cast<int>(*dpi);
}

// ---- The options: one row each, read by the parser and by --help -----------

using ValueSetter = void (*)(Options&, const std::string&);
using FlagSetter = void (*)(Options&);

struct OptionRow {
    char short_name;          // 0: none
    const char* long_name;    // without the leading --
    const char* value_name;   // nullptr: the option takes no value
    const char* help;         // its lines in --help; \n starts another
    ValueSetter take_value;
    FlagSetter take_flag;
};

void set_record(Options& options, const std::string& file, Coordinates coordinates, const char* option) {
    options.record = file;
    options.record_coordinates = coordinates;
    options.record_option = option;
}

const OptionRow kOptionRows[] = {
    {'h', "help", nullptr, "print this help on standard output and exit", nullptr,
     [](Options& o) { o.help = true; }},
    {'V', "version", nullptr, "print the version and exit", nullptr, [](Options& o) { o.version = true; }},
    {'q', "quiet", nullptr, "errors only: no warnings, no Ghostscript messages", nullptr,
     [](Options& o) { o.quiet = true; }},
    {'o', "output", "FILE",
     "every job of the run to FILE (- for standard output),\nwhatever file or port the script names",
     [](Options& o, const std::string& v) { o.output = v; }, nullptr},
    {0, "home", "DIR", "the driver's home directory (default: the bundled one)",
     [](Options& o, const std::string& v) { o.home = v; }, nullptr},
    {0, "drive", "L=DIR", "DOS drive L: (not C: or D:) is the host directory DIR",
     [](Options& o, const std::string& v) { o.drives.push_back(parse_drive(v)); }, nullptr},
    {0, "port", "NAME=TARGET",
     "COM1..COM4, LPT1..LPT3 to a file, a device,\ntcp:HOST:PORT, ipp://HOST[:PORT]/PATH (or ipps://)\n"
     "or - (standard output, the default)",
     [](Options& o, const std::string& v) {
         const auto [name, target] = split_assignment("--port", v, "NAME=TARGET");
         o.ports.push_back({name, target});
     },
     nullptr},
    {0, "selection", "N", "the output selection byte, 0..7 (default 3)",
     [](Options& o, const std::string& v) { o.selection = parse_selection(v); }, nullptr},
    {0, "not-ready", "POLICY",
     "a printer not ready at open: fail (the default without\na terminal) or retry:N; on a terminal zokps asks",
     [](Options& o, const std::string& v) { o.not_ready = v; }, nullptr},
    {0, "port-timeout", "S", "give up a port that takes no byte for S seconds (60)",
     [](Options& o, const std::string& v) { o.port_timeout_seconds = parse_port_timeout(v); }, nullptr},
    {0, "dsc", nullptr, "jobs with page comments, for tools that select pages", nullptr,
     [](Options& o) { o.dsc = true; }},
    {0, "trace", "FILE", "one JSON line per call (- for standard error)",
     [](Options& o, const std::string& v) { o.trace = v; }, nullptr},
    {0, "pdf", "FILE", "render the job to a PDF file, - for standard output\n(needs Ghostscript)",
     [](Options& o, const std::string& v) { o.pdf = v; }, nullptr},
    {0, "png", "FILE", "render one PNG per page: FILE-1.png, FILE-2.png, ...",
     [](Options& o, const std::string& v) { o.png = v; }, nullptr},
    {0, "resolution", "DPI", "dots per inch of the PNG pages (default 300)",
     [](Options& o, const std::string& v) { o.resolution = parse_resolution(v); }, nullptr},
    {0, "png-device", "KIND", "PNG pages in gray (the default), colour or mono",
     [](Options& o, const std::string& v) {
         o.png_colours = png_colours_named(v);
         if (!o.png_colours) throw UsageError{"--png-device takes gray, colour or mono: " + v};
     },
     nullptr},
    {0, "fit", "keep|stretch", "a metafile keeps its proportions (the default)\nor fills the printable area",
     [](Options& o, const std::string& v) {
         const std::optional<FitMode> fit = fit_mode_named(v);
         if (!fit) throw UsageError{"--fit takes keep or stretch: " + v};
         o.fit = *fit;
     },
     nullptr},
    {0, "dump", nullptr, "print a metafile as a call script; play nothing", nullptr,
     [](Options& o) { o.dump = true; }},
    {0, "record", "FILE", "write the script's first job as a metafile in raster\ncoordinates instead of playing it",
     [](Options& o, const std::string& v) { set_record(o, v, Coordinates::raster, "--record"); }, nullptr},
    {0, "record-normalised", "FILE", "the same in normalised coordinates",
     [](Options& o, const std::string& v) { set_record(o, v, Coordinates::normalised, "--record-normalised"); },
     nullptr},
};

const OptionRow* row_named(std::string_view long_name) {
    for (const OptionRow& row : kOptionRows)
        if (long_name == row.long_name) return &row;
    return nullptr;
}

const OptionRow* row_lettered(char short_name) {
    for (const OptionRow& row : kOptionRows)
        if (row.short_name != 0 && row.short_name == short_name) return &row;
    return nullptr;
}

// "  -o, --output FILE" or "      --home DIR", padded to the help column.
std::string usage_names(const OptionRow& row) {
    std::string names = row.short_name != 0 ? std::string("  -") + row.short_name + ", --" : "      --";
    names += row.long_name;
    if (row.value_name != nullptr) names += std::string(" ") + row.value_name;
    return names;
}

std::string usage_text() {
    constexpr std::size_t kHelpColumn = 26;
    std::string text = kUsageIntroduction;
    for (const OptionRow& row : kOptionRows) {
        std::string names = usage_names(row);
        std::string_view help = row.help;
        bool first = true;
        while (!help.empty() || first) {
            const std::size_t end = help.find('\n');
            std::string line = first ? names : "";
            line += line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
            text += line;
            text += help.substr(0, end);
            text += '\n';
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
            first = false;
        }
    }
    return text + kUsageClosing;
}

// ---- The command line ----------------------------------------------------------

class ArgumentReader {
public:
    explicit ArgumentReader(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    bool done() const { return next_ >= arguments_.size(); }
    std::string take() { return arguments_[next_++]; }

    std::string value_for(const std::string& shown) {
        if (done()) throw UsageError{"option " + shown + " needs a value"};
        return take();
    }

private:
    std::vector<std::string> arguments_;
    std::size_t next_ = 0;
};

void apply(Options& options, const OptionRow& row, const std::string& value) {
    if (row.take_value != nullptr) {
        row.take_value(options, value);
    } else {
        row.take_flag(options);
    }
}

// "--name", "--name=VALUE" or "--name VALUE".
void take_long_option(Options& options, ArgumentReader& reader, const std::string& argument) {
    const std::size_t equals = argument.find('=');
    const std::string option = argument.substr(0, equals);
    const OptionRow* row = row_named(std::string_view(option).substr(2));
    if (row == nullptr) throw UsageError{"unknown option " + option};
    if (row->value_name == nullptr) {
        if (equals != std::string::npos) throw UsageError{"option " + option + " takes no value"};
        apply(options, *row, "");
        return;
    }
    apply(options, *row, equals != std::string::npos ? argument.substr(equals + 1) : reader.value_for(option));
}

// "-q", "-qV" (letters without values together), "-o FILE" or "-oFILE".
void take_short_options(Options& options, ArgumentReader& reader, const std::string& argument) {
    for (std::size_t at = 1; at < argument.size(); ++at) {
        const std::string shown = std::string("-") + argument[at];
        const OptionRow* row = row_lettered(argument[at]);
        if (row == nullptr) throw UsageError{"unknown option " + shown};
        if (row->value_name == nullptr) {
            apply(options, *row, "");
            continue;
        }
        apply(options, *row, at + 1 < argument.size() ? argument.substr(at + 1) : reader.value_for(shown));
        return;
    }
}

void take_script(Options& options, const std::string& argument) {
    if (options.script) throw UsageError{"one script at a time: " + *options.script + " and " + argument};
    options.script = argument;
}

// Options that would be silently ignored in the company they are given in.
void check_combinations(const Options& options) {
    const char* plays_nothing = options.dump ? "--dump" : options.record ? options.record_option.c_str() : nullptr;
    if (options.dump && !options.script) throw UsageError{"--dump takes a metafile"};
    if (options.dump && options.record)
        throw UsageError{"--dump and " + options.record_option + " cannot be combined: one reads a metafile, "
                         "the other writes one"};
    if (plays_nothing != nullptr && (options.pdf || options.png))
        throw UsageError{std::string(plays_nothing) + " plays nothing, so there is no job for " +
                         (options.pdf ? "--pdf" : "--png") + " to render"};
    if (options.png && *options.png == kStandardStream)
        throw UsageError{"--png writes one file per page and cannot write to standard output: give a file name"};
    if (options.output && plays_nothing != nullptr)
        throw UsageError{std::string(plays_nothing) + " plays nothing, so there is no job for --output"};
    if (options.output && !options.ports.empty())
        throw UsageError{"--output sends every job to " + *options.output + ", so --port would have no effect"};
    if (options.output && *options.output == kStandardStream && (options.pdf || options.png))
        throw UsageError{std::string("--output - sends the job to standard output, where ") +
                         (options.pdf ? "--pdf" : "--png") + " cannot render it"};
    if (!options.png && options.resolution) throw UsageError{"--resolution sets the PNG pages of --png"};
    if (!options.png && options.png_colours) throw UsageError{"--png-device sets the PNG pages of --png"};
}

Options parse_arguments(const std::vector<std::string>& arguments) {
    Options options;
    ArgumentReader reader(arguments);
    bool options_ended = false;
    while (!reader.done()) {
        const std::string argument = reader.take();
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && argument.rfind("--", 0) == 0) {
            take_long_option(options, reader, argument);
        } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
            take_short_options(options, reader, argument);
        } else {
            take_script(options, argument);
        }
    }
    if (!options.help && !options.version) check_combinations(options);
    return options;
}

void print_script_errors(const ParseResult& parsed) {
    for (const ScriptError& error : parsed.errors) std::cerr << error.message() << '\n';
}

// What SCRIPT holds, read once: the text of a call script, or the bytes of a
// metafile (known by its file mark, whatever its name).
struct Input {
    std::string label;   // for messages: the file, <stdin> or demo.zcs
    std::vector<uint8_t> bytes;
    bool metafile = false;
};

// The name metafiles usually have: given such a file that is not one, the
// user wants to hear so, not about the script syntax of binary bytes.
bool named_as_metafile(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == kMetafileExtension;
}

// The input, or nothing when it cannot be used (said on standard error).
std::optional<Input> read_input(const Options& options, const std::optional<std::filesystem::path>& bundle) {
    Input input;
    std::string why;
    if (!options.script) {
        input.label = kDemoScriptName;
        const std::filesystem::path demo = *bundle / kDemoDirectoryName / kDemoScriptName;
        std::optional<std::vector<uint8_t>> bytes = read_file_bytes(demo.string(), &why);
        if (!bytes) {
            std::cerr << "zokps: cannot read the built-in demo " << demo.string() << ": " << why << '\n';
            return std::nullopt;
        }
        input.bytes = std::move(*bytes);
        return input;
    }
    if (*options.script == kStandardStream) {
        input.label = kStandardInputLabel;
        input.bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        input.label = *options.script;
        std::optional<std::vector<uint8_t>> bytes = read_file_bytes(*options.script, &why);
        if (!bytes) {
            std::cerr << *options.script << ": error: cannot read: " << why << '\n';
            return std::nullopt;
        }
        input.bytes = std::move(*bytes);
    }
    input.metafile = is_metafile(input.bytes);
    const bool wanted_metafile = options.dump || (options.script && named_as_metafile(*options.script));
    if (wanted_metafile && !input.metafile) {
        std::cerr << input.label << ": error: not a metafile: no file mark\n";
        return std::nullopt;
    }
    return input;
}

HostSetup host_setup(const Options& options, const std::optional<std::filesystem::path>& bundle) {
    HostSetup setup;
    setup.home_dir = options.home ? *options.home : (*bundle / kHomeDirectoryName).string();
    setup.drives = options.drives;
    setup.ports = options.ports;
    setup.output_selection = options.selection;
    setup.not_ready = options.not_ready;
    setup.port_timeout_seconds = options.port_timeout_seconds;
    setup.output = options.output;
    setup.quiet = options.quiet;
    setup.page_comments = options.dsc;
    setup.created_files_fd = options.created_files_fd;
    return setup;
}

// The trace stream: none, standard error for "-", else the file, created now.
std::ostream* open_trace(const std::optional<std::string>& name, std::ofstream& file) {
    if (!name) return nullptr;
    if (*name == kStandardStream) return &std::cerr;
    errno = 0;
    file.open(*name, std::ios::binary | std::ios::trunc);
    if (!file) {
        const std::string why = errno != 0 ? std::strerror(errno) : "cannot be opened";
        throw UsageError{"cannot create the trace file " + *name + ": " + why, false};
    }
    return &file;
}

std::vector<RenderRequest> render_requests(const Options& options) {
    std::vector<RenderRequest> requests;
    if (options.pdf) {
        RenderRequest pdf{RenderFormat::pdf, "", *options.pdf};
        pdf.quiet = options.quiet;
        requests.push_back(pdf);
    }
    if (options.png) {
        RenderRequest png{RenderFormat::png, "", *options.png};
        png.resolution = options.resolution.value_or(kPngResolution);
        png.colours = options.png_colours.value_or(PngColours::gray);
        png.quiet = options.quiet;
        requests.push_back(png);
    }
    return requests;
}

std::string shown_output(const std::string& output) {
    return output == kStandardStream ? "standard output" : output;
}

// A directory of its own for a rendering that goes to standard output,
// removed with everything in it when done.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::error_code failed;
        const std::filesystem::path base = std::filesystem::temp_directory_path(failed);
        std::string name = ((failed ? std::filesystem::path("/tmp") : base) / "zokps.XXXXXX").string();
        if (::mkdtemp(name.data()) != nullptr) path_ = name;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

bool copy_to_standard_output(const std::filesystem::path& file, std::string* why) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *why = "Ghostscript wrote no file";
        return false;
    }
    std::cout << in.rdbuf() << std::flush;
    if (!std::cout) {
        *why = "cannot write to standard output";
        return false;
    }
    return true;
}

// Ghostscript writes to a file; a PDF for standard output is made in a
// scratch directory and then copied there, so that nothing Ghostscript says
// can mix with it.
bool render_request(const RenderRequest& request, std::string* why) {
    if (request.output != kStandardStream) return render_job(request, why);
    ScratchDirectory scratch;
    if (scratch.path().empty()) {
        *why = std::string("cannot make a scratch directory: ") + std::strerror(errno);
        return false;
    }
    RenderRequest to_file = request;
    to_file.output = (scratch.path() / "job.pdf").string();
    return render_job(to_file, why) && copy_to_standard_output(to_file.output, why);
}

bool render_last_job(const PlayReport& report, RenderRequest request) {
    const std::string output = shown_output(request.output);
    if (!report.last_job) {
        std::cerr << "zokps: nothing to render to " << output << ": no open workstation succeeded\n";
        return false;
    }
    if (report.last_job->kind != JobDestination::Kind::file) {
        std::cerr << "zokps: cannot render to " << output << ": the job went to " << report.last_job->description
                  << ", not to a file\n";
        return false;
    }
    request.job_path = report.last_job->host_path;
    request.page_width_points = report.last_job->page_width_points;
    request.page_height_points = report.last_job->page_height_points;
    std::string why;
    if (render_request(request, &why)) return true;
    std::cerr << "zokps: cannot render " << request.job_path << " to " << output << ": " << why << '\n';
    return false;
}

// The demo writes demo.pdf beside demo.ps when Ghostscript is there; without
// it the demo has still done its job.
bool render_demo_pdf(const Options& options, const PlayReport& report) {
    const char* path = std::getenv("PATH");
    if (!find_program(kGhostscriptProgram, path ? path : "")) {
        if (!options.quiet)
            std::cerr << "zokps: " << kDemoJob << " written; " << kDemoPdf
                      << " not written: Ghostscript is not installed (install the Debian package \""
                      << kGhostscriptPackage << "\")\n";
        return true;
    }
    RenderRequest pdf{RenderFormat::pdf, "", kDemoPdf};
    pdf.quiet = options.quiet;
    return render_last_job(report, pdf);
}

// Renders what was asked for, or the demo's PDF; false when a rendering failed.
bool render_outputs(const Options& options, const PlayReport& report) {
    const std::vector<RenderRequest> requests = render_requests(options);
    bool rendered = true;
    for (const RenderRequest& request : requests)
        if (!render_last_job(report, request)) rendered = false;
    if (requests.empty() && !options.script) rendered = render_demo_pdf(options, report);
    return rendered;
}

// The notes of a recording say what a metafile leaves out; a recording that
// failed ends them with its error, the one message a quiet run shows.
void print_record_messages(const RecordOutcome& recorded, bool quiet) {
    if (quiet) {
        if (!recorded.written && !recorded.messages.empty()) std::cerr << recorded.messages.back() << '\n';
        return;
    }
    for (const std::string& message : recorded.messages) std::cerr << message << '\n';
}

std::optional<std::filesystem::path> bundle_if_needed(const Options& options) {
    if (options.home && options.script) return std::nullopt;
    std::optional<std::filesystem::path> bundle = first_bundle(bundle_candidates(running_executable()));
    if (!bundle) throw UsageError{"cannot find the bundled driver directory; give --home DIR and a script", false};
    return bundle;
}

// The calls of a metafile, its dump printed, or nothing when it is faulty
// (said on standard error). Its job goes to --output, else to a host file
// named after it in the current directory.
std::optional<std::vector<ScriptItem>> metafile_calls(const Options& options, const Input& input,
                                                      const HostSetup& setup) {
    const LoadedMetafile loaded = load_metafile(input.bytes, input.label, {setup.home_dir, options.fit, std::nullopt});
    if (!loaded.ok()) {
        for (const std::string& error : loaded.errors) std::cerr << error << '\n';
        return std::nullopt;
    }
    if (options.dump) std::cout << loaded.dump << std::flush;
    return loaded.calls;
}

int record(const Options& options, const std::vector<ScriptItem>& items, const Input& input, const HostSetup& setup) {
    const RecordOutcome recorded =
        record_script_to_file(items, input.label, setup.home_dir, options.record_coordinates, *options.record);
    print_record_messages(recorded, options.quiet);
    return recorded.written ? kExitSuccess : kExitUsage;
}

int play(const Options& options, const std::vector<ScriptItem>& items, const Input& input, HostSetup setup) {
    if (input.metafile && !setup.output && setup.created_files_fd < 0) setup.output = default_job_file(input.label);
    const auto spooler = std::make_shared<IppSpooler>(input.label, std::cerr);
    setup.spooler = spooler;
    std::string why;
    std::unique_ptr<Player> player = Player::create(setup, &why);
    if (!player) throw UsageError{why};   // a home, drive or port of the command line that cannot be used
    std::ofstream trace_file;
    std::ostream* trace = open_trace(options.trace, trace_file);

    const CallPlaces places = input.metafile ? CallPlaces::metafile_records : CallPlaces::script_lines;
    const PlayReport report = player->play(items, input.label, trace, std::cerr, places);
    player->finish();
    const bool rendered = render_outputs(options, report);
    const bool delivered = spooler->failed_deliveries() == 0;
    return report.failed_opens == 0 && rendered && delivered ? kExitSuccess : kExitFailed;
}

int run(const Options& options) {
    const std::optional<std::filesystem::path> bundle = bundle_if_needed(options);
    const std::optional<Input> input = read_input(options, bundle);
    if (!input) return kExitUsage;
    if (options.record && input->metafile)
        throw UsageError{"--record takes a call script, not a metafile: " + input->label};
    const HostSetup setup = host_setup(options, bundle);
    std::vector<ScriptItem> items;
    if (input->metafile) {
        std::optional<std::vector<ScriptItem>> calls = metafile_calls(options, *input, setup);
        if (!calls) return kExitUsage;
        if (options.dump) return kExitSuccess;
        items = std::move(*calls);
    } else {
        const ParseResult parsed =
            parse_call_script(std::string(input->bytes.begin(), input->bytes.end()), input->label);
        if (!parsed.ok()) {
            print_script_errors(parsed);
            return kExitUsage;
        }
        items = parsed.items;
    }
    if (options.record) return record(options, items, *input, setup);
    return play(options, items, *input, setup);
}

int run_command_line(const std::vector<std::string>& arguments, int created_files_fd) {
    try {
        Options options = parse_arguments(arguments);
        options.created_files_fd = created_files_fd;
        if (options.help) {
            std::cout << usage_text() << std::flush;
            return kExitSuccess;
        }
        if (options.version) {
            std::cout << kVersionLine << '\n' << std::flush;
            return kExitSuccess;
        }
        return run(options);
    } catch (const UsageError& error) {
        std::cerr << "zokps: " << error.what << '\n';
        if (error.command_line) std::cerr << kTryHelp << '\n';
        return kExitUsage;
    } catch (const std::exception& error) {
        std::cerr << "zokps: " << error.what() << '\n';
        return kExitFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == kCupsFilterMode)
        return run_cups_filter({arguments.begin() + 1, arguments.end()}, [](const CupsFilterJob& job) {
            return run_command_line(job.arguments, job.job_fd);
        });
    return run_command_line(arguments, -1);
}
