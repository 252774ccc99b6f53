// zokps: plays a call script through the driver's C entry, the way the
// device manager would call it, and leaves the job where the driver sends it.
// Without a script it plays the demo of the bundled driver directory.
//
// Exit status: 0 the script ran and every open workstation succeeded; 1 an
// open workstation failed or the rendering failed; 2 a usage or script error
// or a trace file that cannot be created, and then nothing has been run.
#include <fcntl.h>
#include <unistd.h>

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

#include "host/bundle.h"
#include "host/call_script.h"
#include "host/cups_filter.h"
#include "host/ipp_port.h"
#include "host/metafile.h"
#include "host/player.h"
#include "host/render.h"
#include "host/script_stream.h"

namespace {

using namespace zok::host;

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kDemoJob = "demo.ps";
constexpr const char* kDemoPdf = "demo.pdf";
constexpr const char* kStandardStream = "-";
constexpr const char* kStandardInputLabel = "<stdin>";

// The ranges and defaults named here are plain text, repeated from the parsing functions and from
// Options, so a change there needs the same change here.
constexpr const char* kUsage =
    "usage: zokps [OPTIONS] [SCRIPT]\n"
    "Plays a call script (- reads standard input) or a metafile through the driver.\n"
    "Without a "
    "script it plays the built-in demo: demo.ps, and demo.pdf with Ghostscript.\n"
    "  --home DIR          the driver's home directory (default: the bundled one)\n"
    "  --drive L=DIR       DOS drive L: (not C: or D:) is the host directory DIR\n"
    "  --port NAME=TARGET  COM1..COM4, LPT1..LPT3 to a file, a device,\n"
    "                      tcp:HOST:PORT, ipp://HOST[:PORT]/PATH (or ipps://)\n"
    "                      or - (standard output, the default)\n"
    "  --selection N       the output selection byte, 0..7 (default 3)\n"
    "  --not-ready POLICY  a printer not ready at open: fail (the default without\n"
    "                      a terminal) or retry:N; on a terminal zokps asks\n"
    "  --port-timeout S    give up a port that takes no byte for S seconds (60)\n"
    "  --dsc               jobs with page comments, for tools that select pages\n"
    "  --trace FILE        one JSON line per call (- for standard error)\n"
    "  --pdf FILE          render the job to a PDF file (needs Ghostscript)\n"
    "  --png FILE          render one PNG per page: FILE-1.png, FILE-2.png, ...\n"
    "  --fit keep|stretch  a metafile keeps its proportions (default) or fills the page\n"
    "  --dump              print a metafile as the equivalent call script; play nothing\n"
    "  --record FILE       write the script's first job as a metafile in raster\n"
    "                      coordinates instead of playing it\n"
    "  --record-normalised FILE  the same in normalised coordinates\n";

// A default stands for an option that was not given. The optional fields keep "not given" apart
// from an empty value, and an unset script is what selects the demo.
struct Options {
    bool help = false;
    std::optional<std::string> home;
    std::vector<DriveMapping> drives;
    std::vector<PortMapping> ports;
    uint8_t selection = kStoredOutputSelection;
    std::optional<std::string> trace;
    std::string not_ready;
    uint32_t port_timeout_seconds = kDefaultPortTimeoutSeconds;
    bool dsc = false;
    std::optional<std::string> pdf;
    std::optional<std::string> png;
    std::optional<std::string> script;
    FitMode fit = FitMode::keep_proportions;
    bool dump = false;
    std::optional<std::string> record;
    Coordinates record_coordinates = Coordinates::raster;
    // Set by the CUPS filter mode, never by an option: every file the
    // driver creates goes to this descriptor.
    int created_files_fd = -1;
};

// Nothing has been run: a command line that cannot be followed (shown with
// the usage text), or a set-up that the host cannot make.
struct UsageError {
    std::string what;
    // False for set-up failures, where the command line itself was well formed and the usage text
    // would only bury the reason.
    bool show_usage = true;
};

// The value of an option written "--name VALUE" or "--name=VALUE".
class ArgumentReader {
public:
    explicit ArgumentReader(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    bool done() const { return next_ >= arguments_.size(); }
    // Requires done() to be false, since the index is not checked here; both callers test it
    // first.
    std::string take() { return arguments_[next_++]; }

    // An inline value wins even when it is empty. Otherwise the next argument is consumed whatever
    // it looks like, so "--pdf --dsc" names a PDF file "--dsc" and does not turn page comments on.
    std::string value_of(const std::string& option, const std::optional<std::string>& inline_value) {
        if (inline_value) return *inline_value;
        if (done()) throw UsageError{option + " needs a value"};
        return take();
    }

private:
    std::vector<std::string> arguments_;
    std::size_t next_ = 0;
};

// Splits at the first equals sign, so the right side may hold more of them: "LPT1=a=b" gives
// "LPT1" and "a=b". An empty name or an empty target is refused, so callers get two non-empty
// strings.
std::pair<std::string, std::string> split_assignment(const std::string& option, const std::string& value,
                                                     const char* form) {
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
        throw UsageError{option + " takes " + form + ": " + value};
    return {value.substr(0, equals), value.substr(equals + 1)};
}

DriveMapping parse_drive(const std::string& value) {
    const auto [letter, directory] = split_assignment("--drive", value, "L=DIR");
    // The cast matters because isalpha and toupper are undefined for negative values, which a
    // plain char beyond ASCII can have.
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
        throw UsageError{"--drive takes a drive letter: " + value};
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    // Tested after the change to upper case, so "c=DIR" is refused as well as "C=DIR".
    if (upper == 'C' || upper == 'D')
        throw UsageError{std::string("--drive cannot map ") + upper +
                         ": (C: is the home drive, set by --home; D: is the current directory)"};
    return {upper, directory};
}

uint8_t parse_selection(const std::string& value) {
    // The size test comes first, so value[0] is read only when there is exactly one character; "3"
    // becomes the number 3, while "03" is refused.
    if (value.size() != 1 || value[0] < '0' || value[0] > '0' + kHighestOutputSelection)
        throw UsageError{"--selection takes a number from 0 to 7: " + value};
    return static_cast<uint8_t>(value[0] - '0');
}

uint32_t parse_port_timeout(const std::string& value) {
    constexpr uint32_t kLongestTimeout = 86400;   // a day: anything longer is a mistake
    uint32_t seconds = 0;
    // Five characters are enough for 86400, and the limit keeps stoul far from overflow, so it
    // cannot throw here. Signs and spaces, which stoul would accept, are refused by the digit
    // test. "00060" passes as 60, "000060" does not.
    const bool digits = !value.empty() && value.size() <= 5 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) seconds = static_cast<uint32_t>(std::stoul(value));
    if (!digits || seconds < 1 || seconds > kLongestTimeout)
        throw UsageError{"--port-timeout takes a number of seconds from 1 to 86400: " + value};
    return seconds;
}

// Handles one option and takes its value from the reader when none is attached. The split is at
// the first equals sign, so "--port=LPT1=out.ps" yields the option "--port" and the value
// "LPT1=out.ps", which split_assignment then divides again. Repeated drives and ports add up; for
// the other options with a value the last one counts.
void take_option(Options& options, ArgumentReader& reader, const std::string& argument) {
    const std::size_t equals = argument.find('=');
    // Without an equals sign the position is npos, and substr then returns the whole argument.
    const std::string option = argument.substr(0, equals);
    std::optional<std::string> inline_value;
    if (equals != std::string::npos) inline_value = argument.substr(equals + 1);
    if (option == "--help" || option == "-h") {
        options.help = true;
    } else if (option == "--home") {
        options.home = reader.value_of(option, inline_value);
    } else if (option == "--drive") {
        options.drives.push_back(parse_drive(reader.value_of(option, inline_value)));
    } else if (option == "--port") {
        const auto [name, target] = split_assignment(option, reader.value_of(option, inline_value), "NAME=TARGET");
        options.ports.push_back({name, target});
    } else if (option == "--selection") {
        options.selection = parse_selection(reader.value_of(option, inline_value));
    } else if (option == "--not-ready") {
        // Kept as written, without a check here; the text goes on to the host set-up unchanged.
        options.not_ready = reader.value_of(option, inline_value);
    } else if (option == "--port-timeout") {
        options.port_timeout_seconds = parse_port_timeout(reader.value_of(option, inline_value));
    } else if (option == "--dsc") {
        if (inline_value) throw UsageError{"--dsc takes no value"};
        options.dsc = true;
    } else if (option == "--trace") {
        options.trace = reader.value_of(option, inline_value);
    } else if (option == "--pdf") {
        options.pdf = reader.value_of(option, inline_value);
    } else if (option == "--png") {
        options.png = reader.value_of(option, inline_value);
    } else if (option == "--fit") {
        const std::string value = reader.value_of(option, inline_value);
        const std::optional<FitMode> fit = fit_mode_named(value);
        if (!fit) throw UsageError{"--fit takes keep or stretch: " + value};
        options.fit = *fit;
    } else if (option == "--dump") {
        options.dump = true;
    } else if (option == "--record" || option == "--record-normalised") {
        options.record = reader.value_of(option, inline_value);
        // Both spellings fill the same two fields, so when both are given the last one decides the
        // file and the coordinates together.
        options.record_coordinates = option == "--record" ? Coordinates::raster : Coordinates::normalised;
    } else {
        throw UsageError{"unknown option " + argument};
    }
}

void take_script(Options& options, const std::string& argument) {
    if (options.script) throw UsageError{"one script at a time: " + *options.script + " and " + argument};
    options.script = argument;
}

// Options and the script may come in either order. After "--" each argument is taken as a script,
// which allows a name that begins with a dash.
Options parse_arguments(const std::vector<std::string>& arguments) {
    Options options;
    ArgumentReader reader(arguments);
    bool options_ended = false;
    while (!reader.done()) {
        const std::string argument = reader.take();
        if (!options_ended && argument == "--") {
            // Only the first "--" ends the options; a second one is taken as a script name.
            options_ended = true;
        } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
            take_option(options, reader, argument);
        } else {
            take_script(options, argument);
        }
    }
    return options;
}

void print_script_errors(const std::vector<ScriptError>& errors) {
    for (const ScriptError& error : errors) std::cerr << error.message() << '\n';
}

// The script checked whole and spooled, ready to play: the demo, standard
// input or the file named.
CheckedScript read_script(const Options& options, const std::optional<std::filesystem::path>& bundle) {
    if (!options.script) {
        // The bundle is present here: bundle_if_needed() returns without one only when a script
        // was named.
        const std::filesystem::path demo = *bundle / kDemoDirectoryName / kDemoScriptName;
        const int fd = ::open(demo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return CheckedScript::unreadable(demo.string(), "cannot read the built-in demo");
        CheckedScript script = CheckedScript::read(fd, kDemoScriptName);
        ::close(fd);
        return script;
    }
    return CheckedScript::read_path(*options.script, kStandardInputLabel);
}

// The name that stands for the script in messages and as the job's label, so that neither "-" nor
// an empty name is shown.
std::string script_label(const Options& options) {
    if (!options.script) return kDemoScriptName;
    return *options.script == kStandardStream ? kStandardInputLabel : *options.script;
}

// Gathers the options into what the player needs, except the spooler, which play_items() adds. The
// bundle is dereferenced only without --home, a case in which bundle_if_needed() has found one or
// thrown.
HostSetup host_setup(const Options& options, const std::optional<std::filesystem::path>& bundle) {
    HostSetup setup;
    setup.home_dir = options.home ? *options.home : (*bundle / kHomeDirectoryName).string();
    setup.drives = options.drives;
    setup.ports = options.ports;
    setup.output_selection = options.selection;
    setup.not_ready = options.not_ready;
    setup.port_timeout_seconds = options.port_timeout_seconds;
    setup.page_comments = options.dsc;
    setup.created_files_fd = options.created_files_fd;
    return setup;
}

// The trace stream: none, standard error for "-", else the file, created now.
std::ostream* open_trace(const std::optional<std::string>& name, std::ofstream& file) {
    if (!name) return nullptr;
    if (*name == kStandardStream) return &std::cerr;
    // Cleared first because a stream may fail to open without setting errno; a stale value would
    // then give a false reason.
    errno = 0;
    file.open(*name, std::ios::binary | std::ios::trunc);
    if (!file) {
        const std::string why = errno != 0 ? std::strerror(errno) : "cannot be opened";
        throw UsageError{"cannot create the trace file " + *name + ": " + why, false};
    }
    return &file;
}

// The job path stays empty here, since the job is not known until the script has played;
// render_last_job() fills it in.
std::vector<RenderRequest> render_requests(const Options& options) {
    std::vector<RenderRequest> requests;
    if (options.pdf) requests.push_back({RenderFormat::pdf, "", *options.pdf});
    if (options.png) requests.push_back({RenderFormat::png, "", *options.png});
    return requests;
}

// Takes the request by value, because it completes its own copy with the job's path and page size.
// A false result makes the exit status a failure.
bool render_last_job(const PlayReport& report, RenderRequest request) {
    if (!report.last_job) {
        std::cerr << "zokps: nothing to render to " << request.output << ": no open workstation succeeded\n";
        return false;
    }
    // Rendering reads the job back by its path, which a job sent to a port or to standard output
    // does not offer.
    if (report.last_job->kind != JobDestination::Kind::file) {
        std::cerr << "zokps: cannot render to " << request.output << ": the job went to "
                  << report.last_job->description << ", not to a file\n";
        return false;
    }
    request.job_path = report.last_job->host_path;
    request.page_width_points = report.last_job->page_width_points;
    request.page_height_points = report.last_job->page_height_points;
    std::string why;
    if (render_job(request, &why)) return true;
    std::cerr << "zokps: cannot render " << request.job_path << " to " << request.output << ": " << why << '\n';
    return false;
}

// The demo writes demo.pdf beside demo.ps when Ghostscript is there; without
// it the demo has still done its job.
bool render_demo_pdf(const PlayReport& report) {
    const char* path = std::getenv("PATH");
    // PATH may be unset, and building a string from a null pointer is undefined, so an empty
    // search path stands in.
    if (!find_program(kGhostscriptProgram, path ? path : "")) {
        std::cerr << "zokps: " << kDemoJob << " written; " << kDemoPdf
                  << " not written: Ghostscript is not installed (install the Debian package \""
                  << kGhostscriptPackage << "\")\n";
        return true;
    }
    return render_last_job(report, {RenderFormat::pdf, "", kDemoPdf});
}

// Renders what was asked for, or the demo's PDF; false when a rendering failed.
bool render_outputs(const Options& options, const PlayReport& report) {
    const std::vector<RenderRequest> requests = render_requests(options);
    bool rendered = true;
    // A failed request does not stop the loop: when the PDF fails, the PNG pages are still tried.
    for (const RenderRequest& request : requests)
        if (!render_last_job(report, request)) rendered = false;
    // The demo's own PDF is made only when nothing else was asked for, so the demo with --png
    // renders just the PNG pages.
    if (requests.empty() && !options.script) rendered = render_demo_pdf(report);
    return rendered;
}

// The bundle supplies the default home and the demo script, so it can be left out only when both
// are replaced. With --home alone the demo still needs it.
std::optional<std::filesystem::path> bundle_if_needed(const Options& options) {
    if (options.home && options.script) return std::nullopt;
    std::optional<std::filesystem::path> bundle = first_bundle(bundle_candidates(running_executable()));
    if (!bundle) throw UsageError{"cannot find the bundled driver directory; give --home DIR and a script", false};
    return bundle;
}

// Plays the calls of a script or a metafile, then renders. The player and the trace file are made
// before the first call, so a failure of either throws UsageError with nothing played.
int play_items(const Options& options, const std::optional<std::filesystem::path>& bundle, ScriptItemSource& items,
               std::string_view label) {
    std::string why;
    HostSetup setup = host_setup(options, bundle);
    // Shared with the set-up, so that its failed deliveries can still be counted here after the
    // play.
    const auto spooler = std::make_shared<IppSpooler>(script_label(options), std::cerr);
    setup.spooler = spooler;
    std::unique_ptr<Player> player = Player::create(setup, &why);
    if (!player) throw UsageError{why, false};
    // Declared here because the trace pointer may refer to it, and it has to outlive the play.
    std::ofstream trace_file;
    std::ostream* trace = open_trace(options.trace, trace_file);

    const PlayReport report = player->play(items, label, trace, std::cerr);
    // Comes before the rendering and the delivery count, so that both see the state it leaves
    // behind.
    player->finish();
    // Worked out before the exit status is put together, so a failed open does not skip it:
    // rendering still runs when a later workstation succeeded.
    const bool rendered = render_outputs(options, report);
    const bool delivered = spooler->failed_deliveries() == 0;
    return report.failed_opens == 0 && rendered && delivered ? kExitSuccess : kExitFailed;
}

// A metafile: checked whole, then dumped or played record by record.
int play_metafile(const Options& options, const std::optional<std::filesystem::path>& bundle) {
    std::vector<std::string> errors;
    std::unique_ptr<PreparedMetafile> prepared =
        PreparedMetafile::open(*options.script, {host_setup(options, bundle).home_dir, options.fit, std::nullopt},
                               &errors);
    if (!prepared) {
        for (const std::string& error : errors) std::cerr << error << '\n';
        return kExitUsage;
    }
    if (options.dump) {
        prepared->write_dump(std::cout);
        // Flushed now so that the whole dump is out before a late error is written to the other
        // stream.
        std::cout << std::flush;
    } else {
        const int status = play_items(options, bundle, prepared->calls(), *options.script);
        // An error met while reading the records outranks the play's own status, so it is left to
        // the check below, which the dump shares.
        if (!prepared->late_error()) return status;
    }
    if (const std::optional<std::string> late = prepared->late_error()) {
        std::cerr << *late << '\n';
        return kExitFailed;
    }
    return kExitSuccess;
}

// Decides between metafile and call script, refuses options that do not fit the kind, and checks
// the whole input before anything is played. The bundle is looked for first, because each path
// after it relies on a home directory.
int run(const Options& options) {
    const std::optional<std::filesystem::path> bundle = bundle_if_needed(options);
    // Standard input is not tested and counts as a call script, so "--dump -" is refused by the
    // next check.
    const bool metafile = options.script && *options.script != kStandardStream && is_metafile_file(*options.script);
    if (options.dump && !metafile) throw UsageError{"--dump takes a metafile"};
    // The script can be dereferenced here because metafile is true only when one was named.
    if (options.record && metafile) throw UsageError{"--record takes a call script, not a metafile: " + *options.script};
    if (metafile) return play_metafile(options, bundle);
    CheckedScript script = read_script(options, bundle);
    if (!script.ok()) {
        print_script_errors(script.errors());
        return kExitUsage;
    }
    // Recording replaces the play: no player is made, and a record that was not written gives the
    // usage status, not the failure status.
    if (options.record) {
        const RecordOutcome recorded = record_script_to_file(script, script_label(options),
                                                             host_setup(options, bundle).home_dir,
                                                             options.record_coordinates, *options.record);
        for (const std::string& message : recorded.messages) std::cerr << message << '\n';
        return recorded.written ? kExitSuccess : kExitUsage;
    }
    return play_items(options, bundle, script, script_label(options));
}

// Turns each outcome into an exit status, for main and for the CUPS filter alike. UsageError does
// not derive from std::exception, so it needs a handler of its own.
int run_command_line(const std::vector<std::string>& arguments, int created_files_fd) {
    try {
        Options options = parse_arguments(arguments);
        options.created_files_fd = created_files_fd;
        // Looked at after the whole line has been parsed, so "--help" next to an unknown option
        // still ends as a usage error.
        if (options.help) {
            std::cerr << kUsage;
            return kExitSuccess;
        }
        return run(options);
    } catch (const UsageError& error) {
        std::cerr << "zokps: " << error.what << '\n' << (error.show_usage ? kUsage : "");
        return kExitUsage;
    } catch (const std::exception& error) {
        std::cerr << "zokps: " << error.what() << '\n';
        return kExitFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The filter mode is recognised only as the very first argument. The filter gets the rest, and
    // its callback runs the arguments it prepares through the same command line, with the job's
    // descriptor for created files.
    if (!arguments.empty() && arguments.front() == kCupsFilterMode)
        return run_cups_filter({arguments.begin() + 1, arguments.end()}, [](const CupsFilterJob& job) {
            return run_command_line(job.arguments, job.job_fd);
        });
    // With -1 there is no such descriptor, the same as the default in Options.
    return run_command_line(arguments, -1);
}
