/*
 * Plays script items in order on one driver and tells where each opened job goes. Player::create
 * applies the whole setup (drives, ports, error policy, timeout) before any call can run. The play
 * loop then either switches the home descriptor or sends a call through zok_entry, and the words
 * left in arrays_ feed the trace and the test for a failed open. After a successful open the
 * driver's job channel is turned into a JobDestination. Once finish has destroyed the driver,
 * nothing more may be played.
 */
#include "host/player.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <span>

#include "driver/host_access.h"
#include "driver/operations.h"
#include "zok/zok_driver.h"

namespace zok::host {

namespace {

constexpr int16_t kOpenWorkstation = number(Op::open_workstation);
constexpr int kOpcodeWord = 0;
constexpr int kSubFunctionWord = 5;
constexpr int kHandleWord = 6;
// Drives are numbered from A as 0, so this is 3.
constexpr uint8_t kCurrentDriveNumber = 'D' - 'A';

// Writes a leading comma, so it must follow another field of the object. An empty span gives an
// empty array.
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

// Builds one JSON object without a newline. Both public trace functions go through it, so a stored
// outcome and a live call have the same layout.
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

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char above 127 may have.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// stat follows symbolic links, so a link to a device counts as one. A path that does not exist
// gives false.
bool is_character_device(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Port numbers start at 0: serial port 0 is COM1, parallel port 1 is LPT2.
std::string port_name(bool serial, int number) { return (serial ? "COM" : "LPT") + std::to_string(number + 1); }

// The not-ready policy: the one named, else a question on the terminal when
// standard input and standard error are one, else fail.
// A quiet run keeps the answers to itself: the failed open is reported anyway.
std::unique_ptr<CriticalErrorPolicy> not_ready_policy(const std::string& named, bool quiet, std::string* why) {
    constexpr int kRetryDelayMs = 1000;
    constexpr int kNoReports = -1;
    const int report_fd = quiet ? kNoReports : STDERR_FILENO;
    // A null result is passed on with its reason in *why, and create turns it into a failed setup.
    if (!named.empty()) return parse_not_ready_policy(named, why, kRetryDelayMs, report_fd);
    // The question needs both ends on a terminal, one to show it and one to read the answer. It is
    // chosen in a quiet run too, since quiet affects only report_fd.
    if (::isatty(STDIN_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0)
        return std::make_unique<PromptPolicy>(STDIN_FILENO, STDERR_FILENO);
    return std::make_unique<FailPolicy>(report_fd);
}

// The sheet of the job just opened: the printable area open workstation
// reports plus the margins around it, from device units to points.
void set_page_size(JobDestination& job, const ZokDriver& driver) {
    zok_driver_page_size_points(&driver, &job.page_width_points, &job.page_height_points);
}

}  // namespace

std::string trace_line(const CallOutcome& outcome) {
    std::string out;
    append_trace(out, outcome.line, outcome.opcode, outcome.sub, outcome.return_value, outcome.handle,
                 outcome.int_out, outcome.pts_out);
    return out;
}

// Reads opcode, sub-function and handle from the control array as it stands after the call, so it
// must run before the next load. Appending to the caller's string lets play reuse one buffer.
void append_trace_line(std::string& out, int line, int16_t return_value, const CallerArrays& arrays) {
    const CallerArrays::Words& control = arrays.control();
    append_trace(out, line, control[kOpcodeWord], control[kSubFunctionWord], return_value, control[kHandleWord],
                 arrays.int_out(), arrays.pts_out());
}

// The layout is a drive number, the path bytes and a closing zero: "C:\ZOK" becomes 2, the four
// characters of \ZOK, then 0. A path without a drive letter is kept whole and gets
// kCurrentDriveNumber.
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

// Returns null on any failure, with the reason in *error when error is not null.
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
    // The player owns the driver from here on, so the early returns below destroy it through
    // ~Player.
    std::unique_ptr<Player> player(new Player(driver, setup));
    HostPlatform& platform = host_platform(*driver);
    platform.ports().set_job_spooler(setup.spooler);
    platform.send_created_files_to(setup.created_files_fd);
    for (const DriveMapping& drive : setup.drives)
        if (!platform.paths().map_drive(drive.letter, drive.host_dir, &why)) return fail(why);
    for (const PortMapping& port : setup.ports)
        if (!platform.ports().map_port(port.name, port.target, &why)) return fail(why);
    // job_destination relies on this redirection when it names the output ahead of any port or
    // file.
    if (setup.output) {
        platform.send_created_files_to_file(*setup.output);
        platform.ports().send_every_port_to(*setup.output);
    }
    std::unique_ptr<CriticalErrorPolicy> policy = not_ready_policy(setup.not_ready, setup.quiet, &why);
    if (!policy) return fail(why);
    platform.set_critical_error_policy(std::move(policy));
    // The setup holds seconds and the driver is given a thousand times that: 30 becomes 30000.
    zok_driver_set_port_timeout(driver, setup.port_timeout_seconds * 1000u);
    zok_driver_set_page_comments(driver, setup.page_comments ? 1 : 0);
    zok_driver_configuration_area(driver)[ZOK_OUTPUT_SELECTION_BYTE] = setup.output_selection;
    return player;
}

Player::Player(ZokDriver* driver, HostSetup setup) : driver_(driver), setup_(std::move(setup)) {
    // This is the home used until the first home directive. It asks the driver's own paths, so
    // driver_ must already be set.
    descriptors_.push_back(home_descriptor("C:" + host_platform(*driver_).paths().home_dos_path()));
    descriptor_ = descriptors_.back().data();
}

Player::~Player() { finish(); }

// Clearing the pointer keeps the destructor, which calls this again, from handing over a driver
// already destroyed.
void Player::finish() {
    zok_driver_destroy(driver_);
    driver_ = nullptr;
}

std::string call_place(std::string_view label, int line, CallPlaces places) {
    if (places == CallPlaces::script_lines) return std::string(label) + ':' + std::to_string(line) + ':';
    const std::string record = line == 0 ? "header" : "record " + std::to_string(line);
    return "zokps: " + std::string(label) + ": " + record + ':';
}

PlayReport Player::play(const std::vector<ScriptItem>& items, std::string_view label, std::ostream* trace,
                        std::ostream& reports, CallPlaces places) {
    ScriptItemList list(items);
    return play(list, label, trace, reports, places);
}

PlayReport Player::play(ScriptItemSource& items, std::string_view label, std::ostream* trace, std::ostream& reports,
                        CallPlaces places) {
    PlayReport report;
    ScriptItemView item;
    while (items.next(item)) {
        // A home directive only changes state: it is neither counted in report.calls nor traced.
        if (item.home != nullptr) {
            change_home(*item.home);
            continue;
        }
        const ScriptCall& script_call = *item.call;
        // Without this, open_failure_reason could quote an error left by an earlier call.
        host_platform(*driver_).clear_last_error();
        // Sampled before the call so that report_time_out can tell a new time-out from one already
        // reported.
        const bool timed_out_before = zok_driver_port_timed_out(driver_) != 0;
        const int16_t return_value = call(script_call);
        ++report.calls;
        report_time_out(script_call, timed_out_before, label, places, report, reports);
        if (trace != nullptr) {
            trace_text_.clear();
            append_trace_line(trace_text_, script_call.line, return_value, arrays_);
            trace_text_ += '\n';
            *trace << trace_text_ << std::flush;
        }
        if (arrays_.control()[kOpcodeWord] != kOpenWorkstation) continue;
        // Both values must be zero for the open to count as failed; a zero handle with a nonzero
        // return value takes the other branch.
        if (arrays_.control()[kHandleWord] == 0 && return_value == 0) {
            reports << call_place(label, script_call.line, places) << " open workstation failed: "
                    << open_failure_reason() << '\n';
            ++report.failed_opens;
        } else {
            // A later successful open replaces this, so the report describes the last one. A
            // failed open leaves it alone.
            report.last_job = job_destination();
            set_page_size(*report.last_job, *driver_);
        }
    }
    reports << std::flush;
    return report;
}

// A port that stopped taking bytes during this call.
void Player::report_time_out(const ScriptCall& script_call, bool timed_out_before, std::string_view label,
                             CallPlaces places, PlayReport& report, std::ostream& reports) {
    // Only the change from clear to set is reported, so a flag that stays set gives one message,
    // not one for each later call.
    if (timed_out_before || zok_driver_port_timed_out(driver_) == 0) return;
    reports << call_place(label, script_call.line, places) << ' ' << job_destination().description
            << " took no byte for " << setup_.port_timeout_seconds << " s: the rest of the job to it is dropped\n";
    ++report.port_time_outs;
}

int16_t Player::call(const ScriptCall& script_call) {
    // The parameter block belongs to arrays_, which also receives the results; they can be read
    // there until the next load.
    const ZokParamBlock& params = arrays_.load(script_call);
    const uint16_t mode = static_cast<uint16_t>(script_call.mode);
    // The descriptor goes along only in mode 0; other modes get a null pointer.
    return zok_entry(driver_, &params, mode, mode == 0 ? descriptor_ : nullptr);
}

void Player::change_home(const HomeDirective& home) {
    // Earlier descriptors stay in the container, so a home change does not free bytes whose
    // address a previous call handed to the driver.
    descriptors_.push_back(home_descriptor(home.dos_path));
    descriptor_ = descriptors_.back().data();
}

std::string Player::open_failure_reason() const {
    const std::string& host_reason = host_platform(*driver_).last_error();
    return host_reason.empty() ? "the output channel did not open" : host_reason;
}

JobDestination Player::job_destination() const {
    ZokJobChannel channel{};
    zok_driver_job_channel(driver_, &channel);
    // A discarded job is still reported as discarded, because nothing of it reaches the chosen
    // output.
    if (setup_.output && channel.kind != ZOK_CHANNEL_DISCARD) return output_destination();
    switch (channel.kind) {
        case ZOK_CHANNEL_FILE: {
            const std::string dos_name = channel.file_name;
            const std::optional<std::string> host = host_platform(*driver_).paths().resolve(dos_name);
            // A DOS name that does not resolve has no host path to give, so only the description
            // carries it.
            if (!host) return {JobDestination::Kind::other, "", "the file " + dos_name};
            // Normalising is textual: run from /tmp, "x/../a.ps" becomes /tmp/a.ps, and symbolic
            // links are left as they are.
            return {JobDestination::Kind::file, std::filesystem::absolute(*host).lexically_normal().string(),
                    "the file " + dos_name};
        }
        case ZOK_CHANNEL_SERIAL: return port_destination(true, channel.port_number);
        case ZOK_CHANNEL_PARALLEL: return port_destination(false, channel.port_number);
        // Leaves the switch for the return below, which also serves any kind not listed.
        case ZOK_CHANNEL_DISCARD: break;
    }
    return {JobDestination::Kind::discard, "", "nowhere (output discarded)"};
}

JobDestination Player::output_destination() const {
    if (*setup_.output == "-") return {JobDestination::Kind::standard_output, "", "standard output"};
    return {JobDestination::Kind::file, std::filesystem::absolute(*setup_.output).lexically_normal().string(),
            "the file " + *setup_.output};
}

JobDestination Player::port_destination(bool serial, int number) const {
    const std::string name = port_name(serial, number);
    // A port without a mapping goes to standard output. The loop does not stop at a match, so the
    // last mapping of a port wins, and "lpt1" matches LPT1.
    std::string target = "-";
    for (const PortMapping& port : setup_.ports)
        if (upper(port.name) == name) target = port.target;
    const std::string description = name + " (" + (target == "-" ? "standard output" : target) + ")";
    if (target == "-") return {JobDestination::Kind::standard_output, "", description};
    // These targets are not regular files, so the path stays empty and only the description names
    // them.
    if (target.rfind("tcp:", 0) == 0 || is_spooled_target(target) || is_character_device(target))
        return {JobDestination::Kind::other, "", description};
    return {JobDestination::Kind::file, std::filesystem::absolute(target).lexically_normal().string(), description};
}

}  // namespace zok::host
