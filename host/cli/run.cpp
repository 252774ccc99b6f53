// The run of zokps: the command line read, the script or metafile opened and
// checked, then played (or recorded, or dumped), the job rendered when asked,
// and the exit status worked out from what the reporter and the player saw.
#include "host/cli/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "host/bundle.h"
#include "host/cli/output_checks.h"
#include "host/cli/zokps_options.h"
#include "posix/io.h"
#include "host/metafile/metafile.h"
#include "host/play/interruption.h"
#include "host/play/player.h"
#include "host/print/cups_filter.h"
#include "host/print/ipp_port.h"
#include "host/render/render.h"
#include "host/report/reporter.h"
#include "host/script/call_script.h"
#include "host/script/script_stream.h"
#include "host/script/spool_file.h"

namespace zok::host {

namespace {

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

// Whether the copy of standard input stopped at its bound: the cut falls
// inside a record of a metafile, which is refused for its length, not for
// that record.
bool copy_reached_its_bound(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > kLongestScript;
}

int open_for_reading(const std::string& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) *why = std::strerror(errno);
    return fd;
}

std::string shown_output(const std::string& output) {
    return output == kZokpsStandardStream ? "standard output" : output;
}

std::string errno_text(const char* otherwise) { return errno != 0 ? std::strerror(errno) : otherwise; }

// One run: the options read, then everything it does, its messages through
// one reporter.
class ZokpsRun {
public:
    ZokpsRun(ZokpsOptions options, Reporter& reporter, const RunStreams& streams)
        : options_(std::move(options)), reporter_(reporter), streams_(streams) {
        reporter_.set_quiet(options_.setup.quiet);
    }

    int run();

private:
    std::optional<std::filesystem::path> bundle_if_needed() const;
    std::unique_ptr<Input> open_input(const std::optional<std::filesystem::path>& bundle);
    void complete_setup(const std::optional<std::filesystem::path>& bundle);
    void check_outputs() const;
    int run_metafile(const Input& input);
    int record(ScriptItemSource& items, const Input& input);
    int play(ScriptItemSource& items, const Input& input);
    std::ostream* open_trace(std::ofstream& file) const;
    bool trace_written(std::ofstream& file);
    std::vector<RenderRequest> render_requests() const;
    bool render_last_job(const PlayReport& report, RenderRequest request);
    bool render_demo_pdf(const PlayReport& report);
    bool render_outputs(const PlayReport& report);
    bool report_no_render();
    void warn_nothing_opened(const PlayReport& report, const Input& input);

    ZokpsOptions options_;
    Reporter& reporter_;
    RunStreams streams_;
};

std::optional<std::filesystem::path> ZokpsRun::bundle_if_needed() const {
    if (!options_.setup.home_dir.empty() && options_.script) return std::nullopt;
    std::optional<std::filesystem::path> bundle = first_bundle(bundle_candidates(running_executable()));
    if (!bundle) throw UsageError{"cannot find the bundled driver directory; give --home DIR and a script", false};
    return bundle;
}

// The input, or nothing when it cannot be used (reported).
std::unique_ptr<Input> ZokpsRun::open_input(const std::optional<std::filesystem::path>& bundle) {
    std::string why;
    if (!options_.script) {
        const std::filesystem::path demo = *bundle / kDemoDirectoryName / kDemoScriptName;
        const int fd = open_for_reading(demo.string(), &why);
        if (fd < 0) {
            reporter_.error(Place::nowhere(), "cannot read the built-in demo " + demo.string() + ": " + why);
            return nullptr;
        }
        return std::make_unique<Input>(kDemoScriptName, fd);
    }
    std::unique_ptr<Input> input;
    if (*options_.script == kZokpsStandardStream) {
        const int fd = copy_standard_input(&why);
        if (fd < 0) {
            reporter_.error(Place::file(kStandardInputLabel), "cannot keep standard input to read it: " + why);
            return nullptr;
        }
        input = std::make_unique<Input>(kStandardInputLabel, fd);
        if (input->metafile() && copy_reached_its_bound(fd)) {
            reporter_.error(Place::file(kStandardInputLabel),
                            "a metafile on standard input longer than " + std::to_string(kLongestScript) +
                                " bytes is not read: give it by its file name");
            return nullptr;
        }
    } else {
        const int fd = open_for_reading(*options_.script, &why);
        if (fd < 0) {
            reporter_.error(Place::file(*options_.script), "cannot read: " + why);
            return nullptr;
        }
        input = std::make_unique<Input>(*options_.script, fd);
    }
    const bool wanted_metafile = options_.dump || named_as_metafile(*options_.script);
    if (wanted_metafile && !input->metafile()) {
        reporter_.error(Place::file(input->label()), "not a metafile: no file mark");
        return nullptr;
    }
    return input;
}

// What the command line did not say: the bundled home, and that no job may
// overwrite the script or metafile being played.
void ZokpsRun::complete_setup(const std::optional<std::filesystem::path>& bundle) {
    HostSetup& setup = options_.setup;
    if (setup.home_dir.empty()) setup.home_dir = (*bundle / kHomeDirectoryName).string();
    if (options_.script && *options_.script != kZokpsStandardStream) setup.protected_inputs.push_back(*options_.script);
}

// The files the run writes besides its jobs replace none of its inputs,
// none of its other outputs, and are no symbolic links.
void ZokpsRun::check_outputs() const {
    std::vector<RunOutput> outputs;
    if (options_.trace) outputs.push_back({"--trace", *options_.trace});
    if (options_.record) outputs.push_back({options_.record_option, *options_.record});
    if (options_.pdf) outputs.push_back({"--pdf", *options_.pdf});
    if (options_.png) outputs.push_back({"--png", *options_.png, true});
    std::vector<RunOutput> others = outputs;
    if (options_.setup.output) others.push_back({"--output", *options_.setup.output});
    std::vector<std::string> inputs = files_of_directory(options_.setup.home_dir);
    if (options_.script && *options_.script != kZokpsStandardStream) inputs.push_back(*options_.script);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        std::vector<RunOutput> rest = others;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
        if (const std::optional<std::string> why = output_refusal(outputs[i], inputs, rest))
            throw UsageError{"cannot write " + outputs[i].option + " " + outputs[i].path + ": " + *why, false};
    }
}

// The trace stream: none, standard error for "-", else the file, created now.
std::ostream* ZokpsRun::open_trace(std::ofstream& file) const {
    const std::optional<std::string>& name = options_.trace;
    if (!name) return nullptr;
    if (*name == kZokpsStandardStream) return streams_.err;
    errno = 0;
    file.open(*name, std::ios::binary | std::ios::trunc);
    if (!file) throw UsageError{"cannot create the trace file " + *name + ": " + errno_text("cannot be opened"), false};
    return &file;
}

// A trace file that could not be written whole is lost output too.
bool ZokpsRun::trace_written(std::ofstream& file) {
    const std::optional<std::string>& name = options_.trace;
    if (!name || *name == kZokpsStandardStream) return true;
    errno = 0;
    file.close();
    if (file) return true;
    reporter_.error(Place::nowhere(), "cannot write the trace file " + *name + ": " + errno_text("write error"));
    return false;
}

std::vector<RenderRequest> ZokpsRun::render_requests() const {
    std::vector<RenderRequest> requests;
    if (options_.pdf) {
        RenderRequest pdf{RenderFormat::pdf, "", *options_.pdf};
        pdf.quiet = options_.setup.quiet;
        requests.push_back(pdf);
    }
    if (options_.png) {
        RenderRequest png{RenderFormat::png, "", *options_.png};
        png.resolution = options_.resolution.value_or(kPngResolution);
        png.colours = options_.png_colours.value_or(PngColours::gray);
        png.quiet = options_.setup.quiet;
        requests.push_back(png);
    }
    return requests;
}

bool ZokpsRun::render_last_job(const PlayReport& report, RenderRequest request) {
    const std::string output = shown_output(request.output);
    if (!report.last_job) {
        reporter_.error(Place::nowhere(), "nothing to render to " + output + ": no open workstation succeeded");
        return false;
    }
    if (report.last_job->kind != JobDestination::Kind::file) {
        reporter_.error(Place::nowhere(), "cannot render to " + output + ": the job went to " +
                                              report.last_job->description + ", not to a file");
        return false;
    }
    if (request.format == RenderFormat::pdf && names_the_same_file(request.output, report.last_job->host_path)) {
        reporter_.error(Place::nowhere(), "cannot render to " + output + ": it is the job itself");
        return false;
    }
    request.job_path = report.last_job->host_path;
    request.page_width_points = report.last_job->page_width_points;
    request.page_height_points = report.last_job->page_height_points;
    std::string why;
    if (render_job(request, &why)) return true;
    reporter_.error(Place::nowhere(), "cannot render " + request.job_path + " to " + output + ": " + why);
    return false;
}

// The demo writes demo.pdf beside demo.ps when Ghostscript is there; without
// it the demo has still done its job.
bool ZokpsRun::render_demo_pdf(const PlayReport& report) {
    const char* path = std::getenv("PATH");
    if (!find_program(kGhostscriptProgram, path ? path : "")) {
        reporter_.note(Place::nowhere(), std::string(kDemoJob) + " written; " + kDemoPdf +
                                             " not written: Ghostscript is not installed (install the Debian "
                                             "package \"" + kGhostscriptPackage + "\")");
        return true;
    }
    RenderRequest pdf{RenderFormat::pdf, "", kDemoPdf};
    pdf.quiet = options_.setup.quiet;
    return render_last_job(report, pdf);
}

// Renders what was asked for, or the demo's PDF; false when a rendering failed.
bool ZokpsRun::render_outputs(const PlayReport& report) {
    const std::vector<RenderRequest> requests = render_requests();
    bool rendered = true;
    for (const RenderRequest& request : requests)
        if (!render_last_job(report, request)) rendered = false;
    if (requests.empty() && !options_.script) rendered = render_demo_pdf(report);
    return rendered;
}

// A job that did not reach its file whole is not rendered: a picture of part
// of it would pass for the job.
bool ZokpsRun::report_no_render() {
    const std::vector<RenderRequest> requests = render_requests();
    for (const RenderRequest& request : requests)
        reporter_.error(Place::nowhere(), shown_output(request.output) + " not rendered: the job was not written whole");
    return requests.empty();
}

// The notes of a recording say what a metafile leaves out; a recording that
// failed ends them with its error, the one message a quiet run shows.
int ZokpsRun::record(ScriptItemSource& items, const Input& input) {
    const RecordOutcome recorded = record_script_to_file(items, input.label(), options_.setup.home_dir,
                                                         options_.record_coordinates, *options_.record);
    for (const Diagnostic& message : recorded.messages) reporter_.report(message);
    if (recorded.written) return kExitSuccess;
    return recorded.write_failed ? kExitFailed : kExitUsage;
}

int ZokpsRun::play(ScriptItemSource& items, const Input& input) {
    HostSetup setup = options_.setup;
    if (input.metafile() && !setup.output && setup.created_files_fd < 0) setup.output = default_job_file(input.label());
    if (options_.pdf || options_.png) setup.rendered_by = options_.pdf ? "--pdf" : "--png";
    const auto spooler = std::make_shared<IppSpooler>(input.label(), reporter_, setup.port_timeout_seconds);
    setup.spooler = spooler;
    std::string why;
    std::unique_ptr<Player> player = Player::create(setup, &why);
    if (!player) throw UsageError{why};   // a home, drive or port of the command line that cannot be used
    std::ofstream trace_file;
    std::ostream* trace = open_trace(trace_file);

    const CallPlaces places = input.metafile() ? CallPlaces::metafile_records : CallPlaces::script_lines;
    if (streams_.handle_interruptions) install_interruption_handlers();
    const PlayReport report = player->play(items, input.label(), trace, reporter_, places);
    player->finish();
    warn_nothing_opened(report, input);
    const bool traced = trace_written(trace_file);
    const bool rendered = report.lost_outputs == 0 ? render_outputs(report) : report_no_render();
    const bool delivered = spooler->failed_deliveries() == 0;
    const bool whole = report.failed_opens == 0 && report.lost_outputs == 0 && traced && rendered && delivered;
    return whole && (!options_.strict || reporter_.warnings() == 0) ? kExitSuccess : kExitFailed;
}

// A run that printed nothing because it asked for nothing is most likely a
// mistake (the wrong file, a script cut short): it is said, and --strict
// makes it a failure.
void ZokpsRun::warn_nothing_opened(const PlayReport& report, const Input& input) {
    if (report.calls == 0) {
        reporter_.warning(Place::file(input.label()), "the script is empty: no call was made, no job written");
    } else if (!report.last_job && report.failed_opens == 0) {
        reporter_.warning(Place::file(input.label()),
                          "no workstation was opened, so no job was written (a script starts with "
                          "open_workstation)");
    }
}

// A metafile: checked whole, then dumped or played record by record.
int ZokpsRun::run_metafile(const Input& input) {
    std::vector<Diagnostic> errors;
    std::unique_ptr<PreparedMetafile> prepared = PreparedMetafile::from_descriptor(
        input.fd(), input.label(), {options_.setup.home_dir, options_.fit, std::nullopt}, &errors);
    for (const Diagnostic& error : errors) reporter_.report(error);
    if (!prepared) return kExitUsage;
    int status = kExitSuccess;
    if (options_.dump) {
        std::ostream& out = *streams_.out;
        prepared->write_dump(out);
        out << std::flush;
        if (!out) {
            reporter_.error(Place::nowhere(), std::string("cannot write the dump to standard output: ") +
                                                  std::strerror(errno));
            status = kExitFailed;
        }
    } else {
        status = play(prepared->calls(), input);
    }
    if (const std::optional<Diagnostic> late = prepared->late_error()) {
        reporter_.report(*late);
        return kExitFailed;
    }
    return status;
}

int ZokpsRun::run() {
    const std::optional<std::filesystem::path> bundle = bundle_if_needed();
    const std::unique_ptr<Input> input = open_input(bundle);
    if (!input) return kExitUsage;
    if (options_.record && input->metafile())
        throw UsageError{"--record takes a call script, not a metafile: " + input->label()};
    complete_setup(bundle);
    check_outputs();
    if (input->metafile()) return run_metafile(*input);
    CheckedScript script = CheckedScript::read(input->fd(), input->label());
    if (!script.ok()) {
        for (const ScriptError& error : script.errors()) reporter_.report(error.diagnostic());
        return kExitUsage;
    }
    if (options_.record) return record(script, *input);
    return play(script, *input);
}

// The command line of one run, its reports through `reporter`; the jobs'
// files go to created_files_fd when it is not -1 (a print filter's standard
// output).
int run_command_line(const std::vector<std::string>& arguments, int created_files_fd, Reporter& reporter,
                     const RunStreams& streams) {
    try {
        // A print filter always names its document; only a command line
        // without one looks at what standard input is.
        ZokpsOptions options =
            parse_zokps_arguments(arguments, created_files_fd < 0 && standard_input_waiting());
        options.setup.created_files_fd = created_files_fd;
        if (options.help) {
            *streams.out << zokps_usage_text() << std::flush;
            return kExitSuccess;
        }
        if (options.version) {
            *streams.out << kVersionLine << '\n' << std::flush;
            return kExitSuccess;
        }
        return ZokpsRun(std::move(options), reporter, streams).run();
    } catch (const UsageError& error) {
        reporter.error(Place::nowhere(), error.what);
        if (error.command_line) reporter.report({Severity::error, Place::bare(), kTryHelp, false});
        return kExitUsage;
    } catch (const std::exception& error) {
        reporter.error(Place::nowhere(), error.what());
        return kExitFailed;
    }
}

}  // namespace

int run_zokps(const std::vector<std::string>& arguments, const RunStreams& streams) {
    Reporter reporter(*streams.err);
    if (!arguments.empty() && arguments.front() == kCupsFilterMode)
        return run_cups_filter({arguments.begin() + 1, arguments.end()}, reporter, [&](const CupsFilterJob& job) {
            return run_command_line(job.arguments, job.job_fd, reporter, streams);
        }, streams.handle_interruptions);
    return run_command_line(arguments, -1, reporter, streams);
}

}  // namespace zok::host
