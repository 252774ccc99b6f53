// Where a port's job goes: one class per kind of target (a host file, a
// character device or FIFO, a socket printer, a job spooler, standard
// output) behind one interface. A target knows how it is opened, written,
// flushed and closed, what state its lines are in, and what kind it is; the
// BIOS answers made from that live with the ports (host_ports.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "posix/descriptor.h"

namespace zok {

// The serial line a device target is set to.
struct SerialLine {
    unsigned baud;     // 110 .. 9600
    char parity;       // 'N', 'O' or 'E'
    int stop_bits;     // 1 or 2
    int data_bits;     // 5 .. 8
};

enum class PortTargetKind { file, fifo, character_device, tcp_socket, spooler, standard_output };

// Only a job that lies whole in a host file can be read back (rendered):
// a FIFO, a device, a socket, a spooler or standard output passes it on.
inline bool can_be_read_back(PortTargetKind kind) { return kind == PortTargetKind::file; }

// Delivers the jobs of ports whose target the host reaches itself, a URL
// such as ipp://HOST/PATH: such a port gathers its job in a private
// temporary file and hands the file over when the job releases the port.
class JobSpooler {
public:
    virtual ~JobSpooler() = default;
    // Whether target is one the spooler can deliver to (asked when the port
    // is mapped); false with the reason when it is not.
    virtual bool takes(std::string_view target, std::string* error) const = 0;
    // The whole job for port (COM1, LPT2, ...) lies in the file at path;
    // the file is removed once this returns. The spooler reports a failed
    // delivery itself.
    virtual void deliver(const std::string& port, const std::string& target, const std::string& path) = 0;
};

// A target written "SCHEME://...": one for the job spooler.
bool is_spooled_target(std::string_view target);

// The state of a target's lines, as far as it has any.
struct TargetStatus {
    // The Linux printer status register (LPGETSTATUS) of a printer device,
    // -1 when it did not answer; none for every other target.
    std::optional<int> printer_register;
    // The modem lines (TIOCMGET) of a serial line, -1 when they could not
    // be read; none for a target without modem lines of its own.
    std::optional<int> modem_lines;
};

class PortTarget {
public:
    virtual ~PortTarget() = default;
    virtual PortTargetKind kind() const = 0;
    // Opens the target for a job, line: what the BIOS initialise asked for.
    // False with the reason (a whole message) when it cannot be opened.
    virtual bool open(const SerialLine& line, std::string* why) = 0;
    // Takes the bytes, or some later (a buffered target). False when they
    // were not taken: error() says why.
    virtual bool write(const uint8_t* bytes, std::size_t count) = 0;
    // Writes what is held back; false (error() says why) when it failed.
    virtual bool flush() = 0;
    // Ends the job on the target; a job that is not whole (a write failed)
    // is not passed on where that can still be avoided (a spooler).
    virtual void close(bool job_whole) = 0;
    virtual TargetStatus status() const { return {}; }
    // A character the printer sent back, waiting up to wait_ms; false when
    // none came (or the target cannot send any).
    virtual bool receive(uint8_t*, int) { return false; }
    // The errno of the last failed write or flush.
    int error() const { return error_; }
    // Bytes of this job the target took.
    uint64_t delivered() const { return delivered_; }
    // Why a write failed for good, for the user.
    virtual std::string failure_text(int error) const;
    // Whether it holds a descriptor of its own now (standard output is not).
    virtual bool holds_descriptor() const = 0;

protected:
    int error_ = 0;
    uint64_t delivered_ = 0;
};

// Opens the file at path the way a port's file target is: a function of the
// ports, which know which files the run has emptied and which are its
// inputs. -1 with the reason when it cannot.
using RunFileOpener = std::function<int(const std::string& path, std::string* why)>;

// How the ports make a target: name is the port (COM1, LPT2, ...), text the
// target as mapped.
// Gives a run file its name once a job to it has been written whole.
using RunFilePublisher = std::function<void(const std::string& path)>;

struct TargetContext {
    RunFileOpener open_run_file;
    std::shared_ptr<JobSpooler> spooler;
    int connect_timeout_ms = 5000;
    RunFilePublisher publish_run_file{};
};

// What a host path is as a port's target, judged now, symbolic links
// followed: a FIFO, a character device, else a file. The one place a FIFO
// is told from a file.
PortTargetKind path_target_kind(const std::string& path);

// The target for text, its kind judged now: "-" is standard output,
// "tcp:HOST:PORT" a socket printer, a URL the spooler's, and a host path a
// character device, a FIFO or a file as what the path names is now.
std::unique_ptr<PortTarget> make_port_target(const std::string& name, const std::string& text,
                                             const TargetContext& context);
// The target for "-" or a host path only (what every port is sent to):
// "tcp:..." or a URL there is a file of that name.
std::unique_ptr<PortTarget> make_path_target(const std::string& name, const std::string& path,
                                             const TargetContext& context);

// Whether text is a well-formed "tcp:HOST:PORT" (PORT 1..65535); false
// with the reason when it starts "tcp:" and is not.
bool check_tcp_target(std::string_view text, std::string* why);

// A FIFO opened for writing without waiting for a reader: one that nobody
// reads is refused at once. The descriptor is left non-blocking.
posix::Descriptor open_fifo_for_writing(const std::string& path, std::string* why);

}  // namespace zok
