// zokps: plays a call script or a metafile through the driver's C entry, the
// way the device manager would call it, and leaves the job where the driver
// sends it (or in the file of -o). Without a script it plays the demo of the
// bundled driver directory. The options are in host/zokps_options.*.
//
// Exit status: 0 the script ran, every open workstation succeeded and every
// job reached its target whole; 1 an open workstation, an IPP delivery or the
// rendering failed, output was lost (a full device, a closed connection, a
// port time-out, a trace or dump that could not be written), or with --strict
// a warning was given; 2 a usage, script or metafile error or a trace file
// that cannot be created, and then nothing has been run. SIGINT and SIGTERM
// end zokps by the signal, the partial job removed or named incomplete.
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
#include "host/script/call_script.h"
#include "host/print/cups_filter.h"
#include "host/file_bytes.h"
#include "host/play/interruption.h"
#include "host/print/ipp_port.h"
#include "host/metafile/metafile.h"
#include "host/play/player.h"
#include "host/render/render.h"
#include "host/script/script_stream.h"
#include "host/script/spool_file.h"
#include "host/cli/zokps_options.h"
#include "posix/io.h"

namespace {

using namespace zok::host;

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kDemoJob = "demo.ps";
constexpr const char* kDemoPdf = "demo.pdf";
constexpr const char* kStandardInputLabel = "<stdin>";
constexpr const char* kMetafileExtension = ".zmf";

#ifndef ZOKPS_VERSION
#error "ZOKPS_VERSION is the project's version, given by the build"
#endif
constexpr const char* kVersionLine = "zokps " ZOKPS_VERSION;
constexpr const char* kTryHelp = "Try 'zokps --help' for more information.";

void print_script_errors(const std::vector<ScriptError>& errors) {
    for (const ScriptError& error : errors) std::cerr << error.message() << '\n';
}

// What SCRIPT is, opened once: a descriptor on the file, read from its start
// by each pass, and whether it is a metafile (known by its file mark,
// whatever its name). Standard input is copied first to a private temporary
// file, so that it too can be told apart and read twice.
class Input {
public:
    Input(std::string label, int fd) : label_(std::move(label)), fd_(fd) {
        uint8_t start[2] = {};
        metafile_ = ::pread(fd_, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) && is_metafile(start);
    }
    ~Input() { ::close(fd_); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    const std::string& label() const { return label_; }
    int fd() const { return fd_; }
    bool metafile() const { return metafile_; }

private:
    std::string label_;   // for messages: the file, <stdin> or demo.zcs
    int fd_;
    bool metafile_ = false;
};

// The name metafiles usually have: given such a file that is not one, the
// user wants to hear so, not about the script syntax of binary bytes.
bool named_as_metafile(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == kMetafileExtension;
}

// Standard input kept in a private file, as far as the bounds of a script:
// an endless stream is not copied without end. A metafile (known by its
// first bytes) has no lines to watch.
int copy_standard_input(std::string* why) {
    uint8_t mark[2] = {};
    std::size_t got = 0;
    while (got < sizeof mark) {
        const ssize_t n = zok::posix::read_some(STDIN_FILENO, mark + got, sizeof mark - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    CopyBounds bounds;
    bounds.prefix = mark;
    bounds.prefix_bytes = got;
    bounds.most_bytes = kLongestScript;
    const bool metafile = got == sizeof mark && is_metafile(mark);
    bounds.longest_line = metafile ? 0 : kLongestScriptLine;
    return copy_to_private_file(STDIN_FILENO, why, bounds);
}

int open_for_reading(const std::string& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) *why = std::strerror(errno);
    return fd;
}

// The input, or nothing when it cannot be used (said on standard error).
std::unique_ptr<Input> open_input(const ZokpsOptions& options, const std::optional<std::filesystem::path>& bundle) {
    std::string why;
    if (!options.script) {
        const std::filesystem::path demo = *bundle / kDemoDirectoryName / kDemoScriptName;
        const int fd = open_for_reading(demo.string(), &why);
        if (fd < 0) {
            std::cerr << "zokps: cannot read the built-in demo " << demo.string() << ": " << why << '\n';
            return nullptr;
        }
        return std::make_unique<Input>(kDemoScriptName, fd);
    }
    std::unique_ptr<Input> input;
    if (*options.script == kZokpsStandardStream) {
        const int fd = copy_standard_input(&why);
        if (fd < 0) {
            std::cerr << kStandardInputLabel << ": error: cannot keep standard input to read it: " << why << '\n';
            return nullptr;
        }
        input = std::make_unique<Input>(kStandardInputLabel, fd);
    } else {
        const int fd = open_for_reading(*options.script, &why);
        if (fd < 0) {
            std::cerr << *options.script << ": error: cannot read: " << why << '\n';
            return nullptr;
        }
        input = std::make_unique<Input>(*options.script, fd);
    }
    const bool wanted_metafile = options.dump || (options.script && named_as_metafile(*options.script));
    if (wanted_metafile && !input->metafile()) {
        std::cerr << input->label() << ": error: not a metafile: no file mark\n";
        return nullptr;
    }
    return input;
}

HostSetup host_setup(const ZokpsOptions& options, const std::optional<std::filesystem::path>& bundle) {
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
    // No job may overwrite the script or metafile being played.
    if (options.script && *options.script != kZokpsStandardStream) setup.protected_inputs.push_back(*options.script);
    return setup;
}

// The trace stream: none, standard error for "-", else the file, created now.
std::ostream* open_trace(const std::optional<std::string>& name, std::ofstream& file) {
    if (!name) return nullptr;
    if (*name == kZokpsStandardStream) return &std::cerr;
    errno = 0;
    file.open(*name, std::ios::binary | std::ios::trunc);
    if (!file) {
        const std::string why = errno != 0 ? std::strerror(errno) : "cannot be opened";
        throw UsageError{"cannot create the trace file " + *name + ": " + why, false};
    }
    return &file;
}

// A trace file that could not be written whole is lost output too.
bool trace_written(const std::optional<std::string>& name, std::ofstream& file) {
    if (!name || *name == kZokpsStandardStream) return true;
    errno = 0;
    file.close();
    if (file) return true;
    std::cerr << "zokps: cannot write the trace file " << *name << ": "
              << (errno != 0 ? std::strerror(errno) : "write error") << '\n';
    return false;
}

std::vector<RenderRequest> render_requests(const ZokpsOptions& options) {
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
    return output == kZokpsStandardStream ? "standard output" : output;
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
    if (render_job(request, &why)) return true;
    std::cerr << "zokps: cannot render " << request.job_path << " to " << output << ": " << why << '\n';
    return false;
}

// The demo writes demo.pdf beside demo.ps when Ghostscript is there; without
// it the demo has still done its job.
bool render_demo_pdf(const ZokpsOptions& options, const PlayReport& report) {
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
bool render_outputs(const ZokpsOptions& options, const PlayReport& report) {
    const std::vector<RenderRequest> requests = render_requests(options);
    bool rendered = true;
    for (const RenderRequest& request : requests)
        if (!render_last_job(report, request)) rendered = false;
    if (requests.empty() && !options.script) rendered = render_demo_pdf(options, report);
    return rendered;
}

// A job that did not reach its file whole is not rendered: a picture of part
// of it would pass for the job.
bool report_no_render(const ZokpsOptions& options) {
    const std::vector<RenderRequest> requests = render_requests(options);
    for (const RenderRequest& request : requests)
        std::cerr << "zokps: " << shown_output(request.output) << " not rendered: the job was not written whole\n";
    return requests.empty();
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

std::optional<std::filesystem::path> bundle_if_needed(const ZokpsOptions& options) {
    if (options.home && options.script) return std::nullopt;
    std::optional<std::filesystem::path> bundle = first_bundle(bundle_candidates(running_executable()));
    if (!bundle) throw UsageError{"cannot find the bundled driver directory; give --home DIR and a script", false};
    return bundle;
}

// A metafile checked whole, ready to play record by record, or nothing
// when it is faulty (said on standard error).
std::unique_ptr<PreparedMetafile> prepare_metafile(const ZokpsOptions& options, const Input& input,
                                                   const HostSetup& setup) {
    std::vector<std::string> errors;
    std::unique_ptr<PreparedMetafile> prepared =
        PreparedMetafile::from_descriptor(input.fd(), input.label(), {setup.home_dir, options.fit, std::nullopt},
                                          &errors);
    for (const std::string& error : errors) std::cerr << error << '\n';
    return prepared;
}

int record(const ZokpsOptions& options, ScriptItemSource& items, const Input& input, const HostSetup& setup) {
    const RecordOutcome recorded =
        record_script_to_file(items, input.label(), setup.home_dir, options.record_coordinates, *options.record);
    print_record_messages(recorded, options.quiet);
    if (recorded.written) return kExitSuccess;
    return recorded.write_failed ? kExitFailed : kExitUsage;
}

int play(const ZokpsOptions& options, ScriptItemSource& items, const Input& input, HostSetup setup) {
    if (input.metafile() && !setup.output && setup.created_files_fd < 0) setup.output = default_job_file(input.label());
    const auto spooler = std::make_shared<IppSpooler>(input.label(), std::cerr);
    setup.spooler = spooler;
    std::string why;
    std::unique_ptr<Player> player = Player::create(setup, &why);
    if (!player) throw UsageError{why};   // a home, drive or port of the command line that cannot be used
    std::ofstream trace_file;
    std::ostream* trace = open_trace(options.trace, trace_file);

    const CallPlaces places = input.metafile() ? CallPlaces::metafile_records : CallPlaces::script_lines;
    install_interruption_handlers();
    const PlayReport report = player->play(items, input.label(), trace, std::cerr, places);
    player->finish();
    const bool traced = trace_written(options.trace, trace_file);
    const bool rendered = report.lost_outputs == 0 ? render_outputs(options, report) : report_no_render(options);
    const bool delivered = spooler->failed_deliveries() == 0;
    const bool whole = report.failed_opens == 0 && report.lost_outputs == 0 && traced && rendered && delivered;
    return whole && (!options.strict || report.warnings == 0) ? kExitSuccess : kExitFailed;
}

// A metafile: checked whole, then dumped or played record by record.
int run_metafile(const ZokpsOptions& options, const Input& input, const HostSetup& setup) {
    std::unique_ptr<PreparedMetafile> prepared = prepare_metafile(options, input, setup);
    if (!prepared) return kExitUsage;
    int status = kExitSuccess;
    if (options.dump) {
        prepared->write_dump(std::cout);
        std::cout << std::flush;
        if (!std::cout) {
            std::cerr << "zokps: cannot write the dump to standard output: " << std::strerror(errno) << '\n';
            status = kExitFailed;
        }
    } else {
        status = play(options, prepared->calls(), input, setup);
    }
    if (const std::optional<std::string> late = prepared->late_error()) {
        std::cerr << *late << '\n';
        return kExitFailed;
    }
    return status;
}

int run(const ZokpsOptions& options) {
    const std::optional<std::filesystem::path> bundle = bundle_if_needed(options);
    const std::unique_ptr<Input> input = open_input(options, bundle);
    if (!input) return kExitUsage;
    if (options.record && input->metafile())
        throw UsageError{"--record takes a call script, not a metafile: " + input->label()};
    const HostSetup setup = host_setup(options, bundle);
    if (input->metafile()) return run_metafile(options, *input, setup);
    CheckedScript script = CheckedScript::read(input->fd(), input->label());
    if (!script.ok()) {
        print_script_errors(script.errors());
        return kExitUsage;
    }
    if (options.record) return record(options, script, *input, setup);
    return play(options, script, *input, setup);
}

int run_command_line(const std::vector<std::string>& arguments, int created_files_fd) {
    try {
        ZokpsOptions options = parse_zokps_arguments(arguments);
        options.created_files_fd = created_files_fd;
        if (options.help) {
            std::cout << zokps_usage_text() << std::flush;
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
