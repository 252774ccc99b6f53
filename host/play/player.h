// The player: plays the device manager's part for a call script. It sets up a
// driver on the host (home directory, drives, ports, output selection), then
// makes one entry call per call line with fresh caller arrays, passes the
// HomeDirectory descriptor with mode word 0, writes the trace and reports
// every open workstation that failed.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/script/call_script.h"
#include "host/play/caller_arrays.h"
#include "host/script/script_items.h"
#include "host/report/reporter.h"

struct ZokDriver;

namespace zok {
class JobSpooler;
}

namespace zok::host {

// The output selection byte as the driver file stores it.
inline constexpr uint8_t kStoredOutputSelection = 3;
inline constexpr uint8_t kHighestOutputSelection = 7;
// The drive number of C: in the HomeDirectory descriptor (0 is A:).
inline constexpr uint8_t kHomeDriveNumber = 2;

struct DriveMapping {
    char letter = 0;
    std::string host_dir;
};

struct PortMapping {
    std::string name;     // COM1..COM4, LPT1..LPT3
    std::string target;   // host path, character device, tcp:HOST:PORT or "-"
};

// How long a port may refuse a byte or hold XOFF before the job's output to
// it is given up.
inline constexpr uint32_t kDefaultPortTimeoutSeconds = 60;

struct HostSetup {
    std::string home_dir;   // host directory that becomes C:\NAME
    std::vector<DriveMapping> drives;
    std::vector<PortMapping> ports;
    uint8_t output_selection = kStoredOutputSelection;
    // What to answer when a printer is not ready at open workstation:
    // "fail", "retry:N", or empty: ask on the terminal when there is one,
    // else fail.
    std::string not_ready;
    uint32_t port_timeout_seconds = kDefaultPortTimeoutSeconds;
    // Host files the run reads that no job may replace (the script or
    // metafile being played).
    std::vector<std::string> protected_inputs{};
    // Every job with page and resource comments, as the configuration
    // file's "dscform(3)" asks.
    bool page_comments = false;
    // Included pictures copied byte for byte, as "epsdata(BINARY)" asks.
    bool binary_pictures = false;
    // Delivers the jobs of ports mapped to URLs (ipp://...); may be null.
    std::shared_ptr<JobSpooler> spooler{};
    // Every file the driver creates is written to this descriptor instead
    // (a print filter's standard output); -1 creates the files named.
    int created_files_fd = -1;
    // Where every job of the run goes, whatever file or port open
    // workstation names: a host path (the first job empties it, later jobs
    // are added behind) or "-" for standard output. A job sent nowhere stays
    // nowhere.
    std::optional<std::string> output{};
    // The not-ready answers are not reported (the failed open still is).
    bool quiet = false;
    // The option that renders the run's job ("--pdf"), empty for none: a
    // job may then go only to a file, and a port that passes it on does
    // not open.
    std::string rendered_by{};
};

// How reports name the place of a call: the script's line ("s.zcs:3:"), or
// a metafile's record ("zokps: drawing.zmf: record 3:"; the player's own
// open workstation is made from the header, "zokps: drawing.zmf: header:").
enum class CallPlaces { script_lines, metafile_records };
Place call_place(std::string_view label, int line, CallPlaces places);

// One call as the caller sees it once the entry has returned.
struct CallOutcome {
    int line = 0;
    int16_t opcode = 0;        // caller's control[0]
    int16_t sub = 0;           // caller's control[5]
    int16_t return_value = 0;
    int16_t handle = 0;        // caller's control[6] after the call
    std::vector<int16_t> int_out;   // the first control[4] words
    std::vector<int16_t> pts_out;   // the first 2·control[2] words
};

// {"line":3,"opcode":12,"sub":0,"return":1,"handle":1,"int_out":[],"pts_out":[50,50,50,50]}
std::string trace_line(const CallOutcome& outcome);
// The same line for a call just made, its results still in the arrays.
void append_trace_line(std::string& out, int line, int16_t return_value, const CallerArrays& arrays);

// The HomeDirectory descriptor for a DOS path: the drive number byte (the
// path's drive letter, else the current drive D:), then the directory text
// after the drive and a NUL.
std::vector<uint8_t> home_descriptor(std::string_view dos_path);

// Where the job of an open workstation went.
struct JobDestination {
    enum class Kind { file, standard_output, discard, other };
    Kind kind = Kind::discard;
    std::string host_path;     // the file, for Kind::file
    std::string description;   // for messages: the file, the port and its target
    // The page open workstation chose, in points (its size in device units
    // of 1/300 inch, margins included).
    int page_width_points = 0;
    int page_height_points = 0;
    // The file was made for this job (open workstation's own file), not a
    // port's file or an output that takes every job of the run: it is
    // written unnamed and takes its name when the job is closed whole.
    bool file_holds_this_job_alone = false;
    // Where the file system has no unnamed files, the hidden name the job is
    // written under meanwhile; else empty.
    std::string hidden_path{};
};

struct PlayReport {
    int calls = 0;
    int failed_opens = 0;
    int port_time_outs = 0;
    // Jobs whose output did not all reach the target (time-outs included).
    int lost_outputs = 0;
    // The destination of the last open workstation that succeeded.
    std::optional<JobDestination> last_job;
};

class Player {
public:
    // A player with its driver set up, or nullptr with the reason (a home
    // directory, drive or port that cannot be used).
    static std::unique_ptr<Player> create(const HostSetup& setup, std::string* error);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Plays every item in order. label names the script in reports
    // ("demo.zcs:3: open workstation failed: ..."); trace may be null.
    // The calls reuse one set of caller arrays: nothing is allocated per
    // call unless a trace is written or a report made. The driver's reports
    // come through its report callback during the call they are about, and
    // go out with the call's line: what it skipped or changed (a warning:
    // a file it could not open, a picture or bit image it left out, a
    // missing prologue or font file) and output that did not reach its
    // target (an error, once a job); a count beyond what one call passes is
    // the player's own warning. A workstation still open at the end is
    // closed, with a warning; then every port is released, so that every
    // loss is known and reported.
    PlayReport play(ScriptItemSource& items, std::string_view label, std::ostream* trace, Reporter& reports,
                    CallPlaces places = CallPlaces::script_lines);
    PlayReport play(const std::vector<ScriptItem>& items, std::string_view label, std::ostream* trace,
                    Reporter& reports, CallPlaces places = CallPlaces::script_lines);

    // Ends the driver: what the ports still hold reaches their targets and
    // every file is closed. play() may not be called afterwards.
    void finish();

private:
    Player(ZokDriver* driver, HostSetup setup);
    void report_time_out(const ScriptCall& call, std::string_view label, CallPlaces places, PlayReport& report,
                         Reporter& reports);
    void play_call(const ScriptCall& call, std::string_view label, std::ostream* trace, Reporter& reports,
                   PlayReport& report);
    void warn(Reporter& reports, std::string_view label, int line, const std::string& text) const;
    void warn_clamped_counts(const ScriptCall& call, std::string_view label, Reporter& reports) const;
    void warn_counts_beyond_capacity(int line, int points, int words, std::string_view label,
                                     Reporter& reports) const;
    // The driver's report callback: context is the Player.
    static void hear_driver(void* context, int severity, const char* message);
    // A note of the run's own (a not-ready policy's answer) while it plays.
    void note(const std::string& text) const;
    void hear(int kind, int severity, std::string_view message);
    void report_lost_output(std::string_view message);
    void report_losses_at_release(int line);
    void change_home(const HomeDirective& home);
    std::string open_failure_reason() const;
    JobDestination job_destination() const;
    JobDestination port_destination(bool serial, int number) const;
    JobDestination output_destination() const;

    ZokDriver* driver_;
    HostSetup setup_;
    // Every descriptor ever passed stays alive: the driver keeps the pointer
    // until another mode-0 call replaces it.
    std::deque<std::vector<uint8_t>> descriptors_;
    const uint8_t* descriptor_ = nullptr;
    CallerArrays arrays_;
    std::string trace_text_;
    CallPlaces places_ = CallPlaces::script_lines;
    int jobs_opened_ = 0;
    bool port_loss_reported_ = false;  // in the current job
    // The most points and words one call passes on.
    int most_points_ = 0;
    int most_words_ = 0;
    // While play() runs: where the driver's reports go, and its tally.
    Reporter* reports_ = nullptr;
    PlayReport* report_ = nullptr;
};

}  // namespace zok::host
