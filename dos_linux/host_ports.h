// The BIOS serial and parallel ports on the host: the BIOS answers (status
// bytes, the serial line from the BIOS parameters) made from the state of
// each port's target (port_targets.h).
//
// Each port name (COM1..COM4, LPT1..LPT3) may be mapped to a target: a host
// file, a character device (a serial line, a Linux printer device), a socket
// printer "tcp:HOST:PORT", or "-" for standard output. Every port that is not
// mapped, port numbers beyond those names included, writes to standard output.
// What the target is (a file, a FIFO, a device, ...) is judged again each
// time a job opens it, and the port answers what it found (target_kind).
// A target is opened when a job opens the channel to it (serial initialise;
// for a parallel port its first status or print of the job) and closed when
// the job releases the port, at a second open of the same port, and when the
// ports object ends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "dos_linux/job_file.h"
#include "dos_linux/port_targets.h"
#include "dos_linux/run_files.h"

namespace zok {

// The BIOS parallel status byte for a status register value as the Linux lp
// driver reports it (LPGETSTATUS): "not busy" and "I/O error" come from lines
// that are inverted on the way (LP_PBUSY is set when the printer is not busy,
// LP_PERRORP when there is no error); "selected" and "out of paper" stand as
// they are. The time-out bit is never part of the register.
uint8_t bios_parallel_status(int lp_status);

// The serial line the BIOS initialise code (interrupt 14h, function 0) asks
// for: bits 7..5 baud rate, 4..3 parity, 2 stop bits, 1..0 word length.
SerialLine serial_line_from_bios(uint8_t parameters);

class HostPorts {
public:
    // Failures to open or connect are described in last_error, which the
    // owner shows to the user.
    explicit HostPorts(std::string& last_error);
    ~HostPorts();
    HostPorts(const HostPorts&) = delete;
    HostPorts& operator=(const HostPorts&) = delete;

    // name: COM1..COM4 or LPT1..LPT3 (any case); target: a host path,
    // "tcp:HOST:PORT", "-", or a URL the job spooler takes. False (with a
    // reason) for another name, a malformed tcp target or a URL without a
    // spooler to take it; the target itself is first opened by a job.
    bool map_port(std::string_view name, std::string_view target, std::string* error = nullptr);

    // The run's inputs: a port whose target is one of them does not open.
    void set_run_inputs(const RunInputs* inputs) { inputs_ = inputs; }

    // The run renders its job afterwards (render_option: "--pdf"): a port
    // whose target passes the job on (standard output, a device, a printer)
    // cannot be read back, so it does not open and nothing of the job is sent.
    void set_jobs_rendered_by(std::string render_option) { rendered_by_ = std::move(render_option); }
    // Whether the last port opened was refused so: no retry can change that.
    bool last_open_refused_for_rendering() const { return refused_for_rendering_; }

    // Whether the port's target failed for good in this job (a write ended
    // with an error: a full device, a connection reset); no wait brings it
    // back, so nothing more is written to it until it is released.
    bool failed(bool serial, uint8_t port) const;
    // Output lost since the last call, each loss taken once.
    std::vector<OutputLoss> take_losses() { return std::exchange(losses_, {}); }
    bool has_losses() const { return !losses_.empty(); }
    // Every port, named or not and whatever its number, writes to target: a
    // host path or "-" (standard output). Mappings made before are replaced.
    void send_every_port_to(std::string_view target);

    // Opens the file at path for writing the way a port's file target is
    // opened: the first job of the run replaces it, later jobs (of a port or
    // of a file that was sent here) are added behind it. A plain file is
    // written unnamed (see job_file.h) and takes its name, holding every
    // job so far, each time a job to it is written whole
    // (publish_run_file): the jobs that completed stay whole under the name
    // whatever happens to the run, and two runs on one name never mix. -1
    // with the reason when it cannot be opened.
    int open_run_file(const std::string& path, std::string* why);
    // Gives the run file at path its name (nothing for a device or FIFO);
    // false with the reason. Once named it stays the file of that name: one
    // that another program removed or replaced meanwhile is not named again
    // (the jobs since are lost, and said to be).
    bool publish_run_file(const std::string& path, std::string* why);

    // Who delivers the jobs of URL targets; set before such a port is mapped.
    void set_job_spooler(std::shared_ptr<JobSpooler> spooler) { spooler_ = std::move(spooler); }

    // How long a connection to a socket printer may take.
    void set_connect_timeout_ms(int ms) { connect_timeout_ms_ = ms; }
    // How long serial_receive waits for a character before it reports a
    // time-out, as the BIOS waits a little before it gives up; 0 = not at all.
    void set_receive_wait_ms(int ms) { receive_wait_ms_ = ms; }

    // The BIOS services, with the results the BIOS gives (see Platform).
    uint16_t serial_initialise(uint8_t port, uint8_t parameters);
    uint16_t serial_send(uint8_t port, uint8_t c);
    uint16_t serial_receive(uint8_t port);
    uint16_t serial_status(uint8_t port);
    uint8_t parallel_print(uint8_t port, uint8_t c);
    uint8_t parallel_status(uint8_t port);

    // The job is done with the port: pending bytes are written and the
    // target closed.
    void release(bool serial, uint8_t port);
    void release_all();

    // What the port's target is: the kind of the target its last job
    // opened (judged again at each open), else what it would be now.
    PortTargetKind target_kind(bool serial, uint8_t port);
    // The port and its target for messages: "COM1 (tcp:host:9100)",
    // "LPT1 (standard output)".
    std::string describe(bool serial, uint8_t port);
    // The port's target as mapped: a host path, "tcp:HOST:PORT", a URL or "-".
    std::string target_text(bool serial, uint8_t port);

    // Descriptors the ports hold now (standard output not counted), for tests.
    int open_descriptor_count() const;
    // How many jobs have begun on any port: the first serial initialise or
    // parallel use of a port after a release (or ever).
    uint32_t jobs_started() const { return jobs_started_; }

private:
    struct Port;
    Port& port(bool serial, uint8_t number);
    bool open(Port& p);
    bool refused_for_rendering(const Port& p, PortTargetKind kind);
    void close(Port& p);
    bool write_byte(Port& p, uint8_t c);
    void note_failure(Port& p, int error);
    void publish_port_run_file(const std::string& path);
    bool poll_received(Port& p, int wait_ms);
    uint8_t line_status(Port& p);
    uint8_t modem_status(const Port& p) const;
    TargetContext target_context();
    std::unique_ptr<PortTarget> make_target(const Port& p);

    std::string& last_error_;
    std::map<std::pair<bool, uint8_t>, std::unique_ptr<Port>> ports_;
    // The run's plain files, unnamed until their first job is whole.
    struct RunFile {
        UnnamedFile file;
        bool named = false;
    };
    std::map<std::string, RunFile> run_files_;
    // Why the run file a port's job just closed could not take its name.
    std::optional<std::string> unnamed_run_file_;
    const RunInputs* inputs_ = nullptr;
    std::string rendered_by_;   // empty: the jobs are not rendered
    bool refused_for_rendering_ = false;
    std::vector<OutputLoss> losses_;
    std::optional<std::string> every_port_target_;
    std::shared_ptr<JobSpooler> spooler_;
    int connect_timeout_ms_ = 5000;
    int receive_wait_ms_ = 20;
    uint32_t jobs_started_ = 0;
};

}  // namespace zok
