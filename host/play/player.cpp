#include "host/play/player.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <span>

#include "driver/host_access.h"
#include "driver/operations.h"
#include "host/bundle.h"
#include "host/play/interruption.h"
#include "host/print/not_ready.h"
#include "zok/zok_driver.h"

namespace zok::host {

namespace {

constexpr int16_t kOpenWorkstation = number(Op::open_workstation);
constexpr int16_t kCloseWorkstation = number(Op::close_workstation);
constexpr uint8_t kCurrentDriveNumber = 'D' - 'A';

void append_words(std::string& out, std::string_view name, std::span<const int16_t> words) {
    out += ",\"";
    out += name;
    out += "\":[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 0) out += ',';
        out += std::to_string(words[i]);
    }
    out += ']';
}

void append_trace(std::string& out, int line, int16_t opcode, int16_t sub, int16_t return_value, int16_t handle,
                  std::span<const int16_t> int_out, std::span<const int16_t> pts_out) {
    out += "{\"line\":" + std::to_string(line);
    out += ",\"opcode\":" + std::to_string(opcode);
    out += ",\"sub\":" + std::to_string(sub);
    out += ",\"return\":" + std::to_string(return_value);
    out += ",\"handle\":" + std::to_string(handle);
    append_words(out, "int_out", int_out);
    append_words(out, "pts_out", pts_out);
    out += '}';
}

// The not-ready policy: the one named, else a question on the terminal when
// standard input and standard error are one, else fail.
// Its answers are notes of the run (a quiet run keeps them to itself: the
// failed open is reported anyway).
std::unique_ptr<CriticalErrorPolicy> not_ready_policy(const std::string& named, PolicyNotes say, std::string* why) {
    constexpr int kRetryDelayMs = 1000;
    if (!named.empty()) return parse_not_ready_policy(named, why, kRetryDelayMs, std::move(say));
    if (::isatty(STDIN_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0)
        return std::make_unique<PromptPolicy>(STDIN_FILENO, STDERR_FILENO);
    return std::make_unique<FailPolicy>(std::move(say));
}

// The sheet of the job just opened: the printable area open workstation
// reports plus the margins around it, from device units to points.
void set_page_size(JobDestination& job, const ZokDriver& driver) {
    zok_driver_page_size_points(&driver, &job.page_width_points, &job.page_height_points);
}

// The files the driver reads at every open workstation, before any job can
// replace them: those of the home directory (configuration, prologue) and
// of the font directory beside it. Files it opens later are added as it
// opens them.
void protect_driver_files(RunInputs& inputs, const std::string& home_dir) {
    const std::filesystem::path home(home_dir);
    for (const std::filesystem::path& dir : {home, home.parent_path() / kFontsDirectoryName}) {
        std::error_code failed;
        for (std::filesystem::directory_iterator it(dir, failed), end; !failed && it != end; it.increment(failed))
            if (it->is_regular_file(failed)) inputs.add_path(it->path().string());
    }
}

}  // namespace

std::string trace_line(const CallOutcome& outcome) {
    std::string out;
    append_trace(out, outcome.line, outcome.opcode, outcome.sub, outcome.return_value, outcome.handle,
                 outcome.int_out, outcome.pts_out);
    return out;
}

void append_trace_line(std::string& out, int line, int16_t return_value, const CallerArrays& arrays) {
    const CallerArrays::Words& control = arrays.control();
    append_trace(out, line, control[ZOK_CONTROL_OPCODE], control[ZOK_CONTROL_SUB_FUNCTION], return_value, control[ZOK_CONTROL_HANDLE],
                 arrays.int_out(), arrays.pts_out());
}

std::vector<uint8_t> home_descriptor(std::string_view dos_path) {
    uint8_t drive = kCurrentDriveNumber;
    if (dos_path.size() >= 2 && dos_path[1] == ':' && std::isalpha(static_cast<unsigned char>(dos_path[0]))) {
        drive = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(dos_path[0])) - 'A');
        dos_path.remove_prefix(2);
    }
    std::vector<uint8_t> descriptor;
    descriptor.reserve(dos_path.size() + 2);
    descriptor.push_back(drive);
    for (char c : dos_path) descriptor.push_back(static_cast<uint8_t>(c));
    descriptor.push_back(0);
    return descriptor;
}

std::unique_ptr<Player> Player::create(const HostSetup& setup, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<Player> {
        if (error) *error = why;
        return nullptr;
    };
    if (setup.output_selection > kHighestOutputSelection)
        return fail("the output selection must lie in 0..7: " + std::to_string(setup.output_selection));
    std::string why;
    if (DosPaths probe; !probe.set_home(setup.home_dir, &why)) return fail(why);
    ZokDriver* driver = zok_driver_create_host(setup.home_dir.c_str());
    if (driver == nullptr) return fail("cannot set up the driver with the home directory " + setup.home_dir);
    std::unique_ptr<Player> player(new Player(driver, setup));
    HostPlatform& platform = host_platform(*driver);
    platform.ports().set_job_spooler(setup.spooler);
    platform.ports().set_jobs_rendered_by(setup.rendered_by);
    for (const DriveMapping& drive : setup.drives)
        if (!platform.paths().map_drive(drive.letter, drive.host_dir, &why)) return fail(why);
    for (const PortMapping& port : setup.ports)
        if (!platform.ports().map_port(port.name, port.target, &why)) return fail(why);
    for (const std::string& input : setup.protected_inputs) platform.inputs().add_path(input);
    protect_driver_files(platform.inputs(), setup.home_dir);
    if (setup.output) {
        platform.send_created_files_to_file(*setup.output);
        platform.ports().send_every_port_to(*setup.output);
    }
    // A print filter's descriptor takes the job whatever else was asked.
    platform.send_created_files_to(setup.created_files_fd);
    Player* const heard = player.get();
    std::unique_ptr<CriticalErrorPolicy> policy =
        not_ready_policy(setup.not_ready, [heard](const std::string& text) { heard->note(text); }, &why);
    if (!policy) return fail(why);
    platform.set_critical_error_policy(std::move(policy));
    zok_driver_set_report(driver, &Player::hear_driver, player.get());
    zok_driver_set_port_timeout(driver, setup.port_timeout_seconds * 1000u);
    zok_driver_set_page_comments(driver, setup.page_comments ? 1 : 0);
    zok_driver_set_binary_pictures(driver, setup.binary_pictures ? 1 : 0);
    zok_driver_configuration_area(driver)[ZOK_OUTPUT_SELECTION_BYTE] = setup.output_selection;
    return player;
}

Player::Player(ZokDriver* driver, HostSetup setup) : driver_(driver), setup_(std::move(setup)) {
    zok_driver_input_capacity(&most_points_, &most_words_);
    descriptors_.push_back(home_descriptor("C:" + host_platform(*driver_).paths().home_dos_path()));
    descriptor_ = descriptors_.back().data();
}

Player::~Player() { finish(); }

void Player::finish() {
    zok_driver_destroy(driver_);
    driver_ = nullptr;
}

Place call_place(std::string_view label, int line, CallPlaces places) {
    if (places == CallPlaces::script_lines) return Place::script(std::string(label), line);
    return Place::record(std::string(label), line);
}

PlayReport Player::play(const std::vector<ScriptItem>& items, std::string_view label, std::ostream* trace,
                        Reporter& reports, CallPlaces places) {
    ScriptItemList list(items);
    return play(list, label, trace, reports, places);
}

PlayReport Player::play(ScriptItemSource& items, std::string_view label, std::ostream* trace, Reporter& reports,
                        CallPlaces places) {
    places_ = places;
    reports.set_driver_place(call_place(label, 0, places));
    PlayReport report;
    reports_ = &reports;
    report_ = &report;
    ScriptItemView item;
    int last_line = 0;
    while (items.next(item)) {
        if (item.home != nullptr) {
            change_home(*item.home);
            continue;
        }
        last_line = item.call->line;
        play_call(*item.call, label, trace, reports, report);
    }
    // A job left open would be cut in the middle, its last page never
    // printed: it is ended as close workstation ends it.
    ZokJobChannel channel{};
    if (zok_driver_job_channel(driver_, &channel) != 0 && channel.is_open != 0) {
        warn(reports, label, last_line,
             "the script ends with the workstation open: zokps closed it (page end and trailer)");
        ScriptCall close;
        close.line = last_line;
        close.opcode = kCloseWorkstation;
        // Not a line of the script: the trace keeps to the script's calls.
        play_call(close, label, nullptr, reports, report);
    }
    // What the ports still hold reaches them now, so that a loss is known.
    host_platform(*driver_).ports().release_all();
    report_losses_at_release(last_line);
    interruption_job_ended();
    reports.flush();
    reports_ = nullptr;
    report_ = nullptr;
    return report;
}

void Player::play_call(const ScriptCall& script_call, std::string_view label, std::ostream* trace,
                       Reporter& reports, PlayReport& report) {
    if (!script_call.ctl.empty() || script_call.pts.size() > 2 * static_cast<std::size_t>(most_points_) ||
        script_call.ints.size() > static_cast<std::size_t>(most_words_))
        warn_clamped_counts(script_call, label, reports);
    reports.set_driver_line(script_call.line);
    const ZokParamBlock& params = arrays_.load(script_call);
    const int16_t opcode = params.control[ZOK_CONTROL_OPCODE];
    // What an open workstation loses belongs to the job it opens; the
    // driver's reports of the call reach hear() before the entry returns.
    if (opcode == kOpenWorkstation) {
        ++jobs_opened_;
        port_loss_reported_ = false;
    }
    const uint16_t mode = static_cast<uint16_t>(script_call.mode);
    const int16_t return_value = zok_entry(driver_, &params, mode, mode == 0 ? descriptor_ : nullptr);
    ++report.calls;
    if (!port_loss_reported_ && zok_driver_port_timed_out(driver_) != 0)
        report_time_out(script_call, label, places_, report, reports);
    if (trace != nullptr) {
        trace_text_.clear();
        append_trace_line(trace_text_, script_call.line, return_value, arrays_);
        trace_text_ += '\n';
        *trace << trace_text_ << std::flush;
    }
    if (opcode == kCloseWorkstation) interruption_job_ended();
    if (opcode != kOpenWorkstation) return;
    if (arrays_.control()[ZOK_CONTROL_HANDLE] == 0 && return_value == 0) {
        reports.report({Severity::error, call_place(label, script_call.line, places_),
                        "open workstation failed: " + open_failure_reason(), false});
        ++report.failed_opens;
    } else {
        report.last_job = job_destination();
        set_page_size(*report.last_job, *driver_);
        interruption_job_started(*report.last_job, reports);
    }
}

// A port that stopped taking bytes during this call: the rest of the job is
// lost. Said once a job, and not when the loss was already said.
void Player::report_time_out(const ScriptCall& script_call, std::string_view label, CallPlaces places,
                             PlayReport& report, Reporter& reports) {
    port_loss_reported_ = true;
    reports.error(call_place(label, script_call.line, places),
                  "job " + std::to_string(jobs_opened_) + ": " + job_destination().description + " took no byte for " +
                      std::to_string(setup_.port_timeout_seconds) + " s: the rest of the job to it is lost");
    ++report.port_time_outs;
    ++report.lost_outputs;
}

// A warning counts for --strict even when a quiet run does not show it.
void Player::warn(Reporter& reports, std::string_view label, int line, const std::string& text) const {
    reports.warning(call_place(label, line, places_), text);
}

// The driver passes on at most so many points and words of a call: what a
// line supplies beyond them is not part of the job, and the user is told.
void Player::warn_clamped_counts(const ScriptCall& script_call, std::string_view label, Reporter& reports) const {
    int points = static_cast<int>(script_call.pts.size() / 2);
    int words = static_cast<int>(script_call.ints.size());
    for (const auto& [index, value] : script_call.ctl) {
        if (index == ZOK_CONTROL_POINTS_IN) points = value;
        if (index == ZOK_CONTROL_WORDS_IN) words = value;
    }
    if (points <= most_points_ && words <= most_words_) return;
    warn_counts_beyond_capacity(script_call.line, points, words, label, reports);
}

void Player::warn_counts_beyond_capacity(int line, int points, int words, std::string_view label,
                                         Reporter& reports) const {
    if (points > most_points_)
        warn(reports, label, line,
             std::to_string(points) + " points given: the driver takes " + std::to_string(most_points_) +
                 " in one call and leaves the rest out");
    if (words > most_words_)
        warn(reports, label, line,
             std::to_string(words) + " words given: the driver takes " + std::to_string(most_words_) +
                 " in one call and leaves the rest out");
}

// A report of the driver's about the call being played, or the host's
// services' (a file that would not open, output that was lost), with the
// call's place.
void Player::note(const std::string& text) const {
    if (reports_ != nullptr) reports_->note(Place::nowhere(), text);
}

void Player::hear_driver(void* context, int severity, const char* message) {
    Player& player = *static_cast<Player*>(context);
    player.hear(zok_driver_report_kind(player.driver_), severity, message != nullptr ? message : "");
}

void Player::hear(int kind, int severity, std::string_view message) {
    if (reports_ == nullptr) return;
    if (kind == ZOK_REPORT_KIND_OUTPUT_FAILED) return report_lost_output(message);
    reports_->from_driver(severity, message);
}

// One error a job for its lost output, the job's number first; after a
// port's time-out (already said, with the time) the driver's report at the
// job's close is not repeated.
void Player::report_lost_output(std::string_view message) {
    if (port_loss_reported_) return;
    port_loss_reported_ = true;
    ++report_->lost_outputs;
    reports_->from_driver(kDriverReportError, "job " + std::to_string(jobs_opened_) + ": " + std::string(message));
}

// A port released after the last call that could not take what it held.
void Player::report_losses_at_release(int line) {
    reports_->set_driver_line(line);
    for (const OutputLoss& loss : host_platform(*driver_).take_output_losses())
        report_lost_output("output to " + loss.target + " lost: " + loss.reason + " (" +
                           std::to_string(loss.bytes_delivered) + " bytes reached it)");
}

void Player::change_home(const HomeDirective& home) {
    descriptors_.push_back(home_descriptor(home.dos_path));
    descriptor_ = descriptors_.back().data();
}

std::string Player::open_failure_reason() const {
    ZokJobChannel channel{};
    zok_driver_job_channel(driver_, &channel);
    // Output selection 6 or 7 chooses a file but names none: the name is the
    // one an open workstation gave (words 12 on with word 11's low byte 0).
    if (channel.kind == ZOK_CHANNEL_FILE && (channel.file_name == nullptr || channel.file_name[0] == '\0'))
        return "the job goes to a file (output selection " + std::to_string(setup_.output_selection) +
               ") and no file name was given: open workstation names the file in its words 12 on, with word 11 "
               "set to 0; or give --output FILE";
    const std::string& host_reason = host_platform(*driver_).last_error();
    return host_reason.empty() ? "the output channel did not open" : host_reason;
}

JobDestination Player::job_destination() const {
    ZokJobChannel channel{};
    zok_driver_job_channel(driver_, &channel);
    // A print filter's jobs go to its standard output, whatever they name:
    // the file named is never the job's (nor removed as a partial one).
    if (setup_.created_files_fd >= 0 && channel.kind != ZOK_CHANNEL_DISCARD)
        return {JobDestination::Kind::standard_output, "", "standard output"};
    if (setup_.output && channel.kind != ZOK_CHANNEL_DISCARD) return output_destination();
    switch (channel.kind) {
        case ZOK_CHANNEL_FILE: {
            const std::string dos_name = channel.file_name;
            const std::optional<std::string> host = host_platform(*driver_).paths().resolve(dos_name);
            if (!host) return {JobDestination::Kind::other, "", "the file " + dos_name};
            JobDestination job{JobDestination::Kind::file, std::filesystem::absolute(*host).lexically_normal().string(),
                               "the file " + dos_name};
            job.file_holds_this_job_alone = true;
            job.hidden_path = host_platform(*driver_).hidden_name_of_job_file(*host);
            return job;
        }
        case ZOK_CHANNEL_SERIAL: return port_destination(true, channel.port_number);
        case ZOK_CHANNEL_PARALLEL: return port_destination(false, channel.port_number);
        case ZOK_CHANNEL_DISCARD: break;
    }
    return {JobDestination::Kind::discard, "", "nowhere (output discarded)"};
}

JobDestination Player::output_destination() const {
    if (*setup_.output == "-") return {JobDestination::Kind::standard_output, "", "standard output"};
    return {JobDestination::Kind::file, std::filesystem::absolute(*setup_.output).lexically_normal().string(),
            "the file " + *setup_.output};
}

// The port's target says what it is: only a file can be read back.
JobDestination Player::port_destination(bool serial, int number) const {
    HostPorts& ports = host_platform(*driver_).ports();
    const uint8_t port = static_cast<uint8_t>(number);
    const std::string description = ports.describe(serial, port);
    const PortTargetKind kind = ports.target_kind(serial, port);
    if (kind == PortTargetKind::standard_output) return {JobDestination::Kind::standard_output, "", description};
    if (!can_be_read_back(kind)) return {JobDestination::Kind::other, "", description};
    return {JobDestination::Kind::file,
            std::filesystem::absolute(ports.target_text(serial, port)).lexically_normal().string(), description};
}

}  // namespace zok::host
