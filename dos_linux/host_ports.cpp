#include "dos_linux/host_ports.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos_linux/dos_paths.h"

namespace zok {

namespace {

// BIOS line status of a serial port that works: transmitter holding and
// shift registers empty.
constexpr uint8_t kLineIdle = 0x60;
// Modem status of a line without modem signals of its own (a socket, a
// file): carrier detect, data set ready, clear to send.
constexpr uint8_t kModemPresent = 0xB0;
// BIOS status of a parallel port that takes every byte: not busy, selected.
constexpr uint8_t kParallelAlwaysReady = kParallelNotBusy | kParallelSelected;
// The BIOS initialise code the driver uses: 9600 baud, no parity, 1 stop
// bit, 8 data bits.
constexpr uint8_t kSerial9600_8N1 = 0xE3;

// A write that failed with anything but "not now" will not succeed later.
bool is_hard_error(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

std::string target_description(const std::string& name, const std::string& target) {
    return name + " (" + (target == "-" ? "standard output" : target) + ")";
}

uint8_t bios_modem_status(int lines) {
    return static_cast<uint8_t>(((lines & TIOCM_CTS) ? 0x10 : 0) | ((lines & TIOCM_DSR) ? 0x20 : 0) |
                                ((lines & TIOCM_RNG) ? 0x40 : 0) | ((lines & TIOCM_CAR) ? 0x80 : 0));
}

// The BIOS status of an open parallel port: a Linux printer device says
// its own, every other target takes every byte.
uint8_t parallel_status_of(const PortTarget& target) {
    const std::optional<int> lines = target.status().printer_register;
    if (!lines) return kParallelAlwaysReady;
    return *lines < 0 ? kParallelIoError : bios_parallel_status(*lines);
}

}  // namespace

uint8_t bios_parallel_status(int lp_status) {
    uint8_t status = 0;
    if (lp_status & LP_PBUSY) status |= kParallelNotBusy;
    if (lp_status & LP_POUTPA) status |= kParallelOutOfPaper;
    if (lp_status & LP_PSELECD) status |= kParallelSelected;
    if (!(lp_status & LP_PERRORP)) status |= kParallelIoError;
    return status;
}

SerialLine serial_line_from_bios(uint8_t parameters) {
    static constexpr unsigned kBaud[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
    static constexpr char kParity[4] = {'N', 'O', 'N', 'E'};
    return SerialLine{kBaud[parameters >> 5], kParity[(parameters >> 3) & 3], (parameters & 4) ? 2 : 1,
                      5 + (parameters & 3)};
}

// ---- Ports --------------------------------------------------------------

struct HostPorts::Port {
    std::string name;          // COM1, LPT2, ...
    std::string target = "-";  // as mapped
    bool path_only = false;    // "-" or a host path, whatever it looks like
    SerialLine line = serial_line_from_bios(kSerial9600_8N1);

    bool in_job = false;   // a job has opened the channel to this port
    bool ready = false;    // the target is open
    std::unique_ptr<PortTarget> opened;  // the target of the last open, if any
    int lookahead = -1;    // a received character not yet taken
    std::string failure;   // why the target failed for good in this job
};

HostPorts::HostPorts(std::string& last_error) : last_error_(last_error) {}

HostPorts::~HostPorts() {
    release_all();
    for (auto& [path, run_file] : run_files_) {
        discard_unnamed(run_file.file);   // a hidden name never given over
        ::close(run_file.file.fd);
    }
}

std::unique_ptr<PortTarget> HostPorts::make_target(const Port& p) {
    return p.path_only ? make_path_target(p.name, p.target, target_context())
                       : make_port_target(p.name, p.target, target_context());
}

TargetContext HostPorts::target_context() {
    return TargetContext{[this](const std::string& path, std::string* why) { return open_run_file(path, why); },
                         spooler_, connect_timeout_ms_,
                         [this](const std::string& path) { publish_port_run_file(path); }};
}

// A port's job to a file that cannot take its name (the name became a
// directory, the directory went away) is lost like a failed write: said when
// the port closes.
void HostPorts::publish_port_run_file(const std::string& path) {
    std::string why;
    if (!publish_run_file(path, &why)) unnamed_run_file_ = why;
}

bool HostPorts::map_port(std::string_view name, std::string_view target, std::string* error) {
    std::string why;
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    const std::string n = dos_upper(name);
    const bool serial = n.size() == 4 && n.compare(0, 3, "COM") == 0 && n[3] >= '1' && n[3] <= '4';
    const bool parallel = n.size() == 4 && n.compare(0, 3, "LPT") == 0 && n[3] >= '1' && n[3] <= '3';
    if (!serial && !parallel) return fail("no port name (COM1..COM4, LPT1..LPT3): " + std::string(name));
    if (target.empty()) return fail("no target for " + n);
    if (target.substr(0, 4) == "tcp:" && !check_tcp_target(target, &why)) return fail(why);
    if (target.substr(0, 4) != "tcp:" && target != "-" && is_spooled_target(target)) {
        why = "no way to deliver to " + std::string(target);
        if (!spooler_ || !spooler_->takes(target, &why)) return fail(why);
    }
    auto p = std::make_unique<Port>();
    p->name = n;
    p->target = std::string(target);
    auto key = std::make_pair(serial, static_cast<uint8_t>(n[3] - '1'));
    auto it = ports_.find(key);
    if (it != ports_.end()) close(*it->second);
    ports_[key] = std::move(p);
    return true;
}

void HostPorts::send_every_port_to(std::string_view target) {
    every_port_target_ = std::string(target);
    for (auto& [key, p] : ports_) {
        close(*p);
        p->target = *every_port_target_;
        p->path_only = true;
        p->opened.reset();
    }
}

HostPorts::Port& HostPorts::port(bool serial, uint8_t number) {
    auto& slot = ports_[std::make_pair(serial, number)];
    if (!slot) {
        slot = std::make_unique<Port>();
        slot->name = (serial ? "COM" : "LPT") + std::to_string(number + 1);
        if (every_port_target_) {
            slot->target = *every_port_target_;
            slot->path_only = true;
        }
    }
    return *slot;
}

int HostPorts::open_run_file(const std::string& path, std::string* why) {
    if (inputs_ != nullptr && inputs_->contains_path(path)) {
        if (why) *why = "it is an input of this run, which a job does not replace";
        return -1;
    }
    // A FIFO without a reader is refused at once instead of holding the run;
    // one that has a reader takes the job in blocks as a file does.
    if (path_target_kind(path) == PortTargetKind::fifo) {
        std::string reason;
        posix::Descriptor fd = open_fifo_for_writing(path, &reason);
        const int flags = fd ? ::fcntl(fd.get(), F_GETFL) : -1;
        if (flags >= 0 && ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == 0) return fd.release();
        if (why) *why = fd ? std::strerror(errno) : reason;
        return -1;
    }
    auto known = run_files_.find(path);
    if (known == run_files_.end()) {
        struct stat st;
        const bool exists = ::stat(path.c_str(), &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) {
            // A device takes the jobs as they come.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_APPEND);
            if (fd < 0 && why) *why = std::strerror(errno);
            return fd;
        }
        if (exists && ::access(path.c_str(), W_OK) != 0) {
            if (why) *why = std::strerror(errno);
            return -1;
        }
        std::string reason;
        UnnamedFile file = create_unnamed_beside(path, &reason);
        const int flags = file.fd >= 0 ? ::fcntl(file.fd, F_GETFL) : -1;
        // Always appending: a file job and a port job of one run may both
        // hold the file open, and each must add behind the other.
        if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags | O_APPEND) != 0) {
            if (file.fd >= 0) reason = std::strerror(errno);
            if (file.fd >= 0) ::close(file.fd);
            discard_unnamed(file);
            if (why) *why = reason;
            return -1;
        }
        known = run_files_.emplace(path, RunFile{file, false}).first;
    }
    const int fd = ::fcntl(known->second.file.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 && why) *why = std::strerror(errno);
    return fd;
}

bool HostPorts::publish_run_file(const std::string& path, std::string* why) {
    const auto known = run_files_.find(path);
    if (known == run_files_.end()) return true;
    RunFile& run_file = known->second;
    struct stat held, named;
    const bool still_named = ::fstat(run_file.file.fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
                             held.st_ino == named.st_ino && held.st_dev == named.st_dev;
    if (run_file.named) {
        // The bytes added since an earlier job are under the name already.
        if (still_named) return true;
        if (why) *why = "another program removed or replaced it after an earlier job of this run";
        return false;
    }
    std::string reason;
    run_file.named = give_name(run_file.file, path, &reason);
    if (!run_file.named && why) *why = "cannot give the jobs their name: " + reason;
    return run_file.named;
}

bool HostPorts::open(Port& p) {
    close(p);
    p.opened = make_target(p);
    if (refused_for_rendering(p, p.opened->kind())) return false;
    p.ready = p.opened->open(p.line, &last_error_);
    return p.ready;
}

bool HostPorts::refused_for_rendering(const Port& p, PortTargetKind kind) {
    refused_for_rendering_ = !rendered_by_.empty() && !can_be_read_back(kind);
    if (!refused_for_rendering_) return false;
    last_error_ = target_description(p.name, p.target) + " passes the job on, so " + rendered_by_ +
                  " could not render it: the port is not opened";
    return true;
}

void HostPorts::note_failure(Port& p, int error) {
    if (!p.failure.empty()) return;
    p.failure = p.opened->failure_text(error);
    losses_.push_back({target_description(p.name, p.target), p.failure, p.opened->delivered()});
}

bool HostPorts::failed(bool serial, uint8_t number) const {
    auto it = ports_.find(std::make_pair(serial, number));
    return it != ports_.end() && !it->second->failure.empty();
}

void HostPorts::close(Port& p) {
    if (p.ready) {
        if (p.failure.empty() && !p.opened->flush()) note_failure(p, p.opened->error());
        p.opened->close(p.failure.empty());
        if (unnamed_run_file_)
            losses_.push_back({target_description(p.name, p.target), *std::exchange(unnamed_run_file_, std::nullopt),
                               p.opened->delivered()});
    }
    p.failure.clear();
    p.ready = false;
    p.lookahead = -1;
}

bool HostPorts::write_byte(Port& p, uint8_t c) {
    if (!p.ready || !p.failure.empty()) return false;
    if (p.opened->write(&c, 1)) return true;
    if (is_hard_error(p.opened->error())) note_failure(p, p.opened->error());
    return false;
}

bool HostPorts::poll_received(Port& p, int wait_ms) {
    if (p.lookahead >= 0) return true;
    if (!p.ready) return false;
    uint8_t c;
    if (!p.opened->receive(&c, wait_ms)) return false;
    p.lookahead = c;
    return true;
}

uint8_t HostPorts::line_status(Port& p) {
    if (!p.ready) return kSerialTimeOut;
    return static_cast<uint8_t>(kLineIdle | (poll_received(p, 0) ? kSerialReceivedReady : 0));
}

uint8_t HostPorts::modem_status(const Port& p) const {
    if (!p.ready) return 0;
    const std::optional<int> lines = p.opened->status().modem_lines;
    return lines && *lines >= 0 ? bios_modem_status(*lines) : kModemPresent;
}

uint16_t HostPorts::serial_initialise(uint8_t number, uint8_t parameters) {
    Port& p = port(true, number);
    p.line = serial_line_from_bios(parameters);
    // The driver initialises again after a failed open that the user
    // answered with retry: that is the same job.
    if (!p.in_job) {
        p.in_job = true;
        ++jobs_started_;
    }
    if (!open(p)) return static_cast<uint16_t>(kSerialTimeOut << 8);
    return static_cast<uint16_t>(line_status(p) << 8 | modem_status(p));
}

uint16_t HostPorts::serial_send(uint8_t number, uint8_t c) {
    Port& p = port(true, number);
    if (!p.in_job) serial_initialise(number, kSerial9600_8N1);
    uint8_t status = write_byte(p, c) ? line_status(p) : kSerialTimeOut;
    return static_cast<uint16_t>(status << 8 | c);
}

uint16_t HostPorts::serial_receive(uint8_t number) {
    Port& p = port(true, number);
    if (!p.in_job) serial_initialise(number, kSerial9600_8N1);
    if (!poll_received(p, receive_wait_ms_)) return static_cast<uint16_t>(kSerialTimeOut << 8);
    uint8_t c = static_cast<uint8_t>(p.lookahead);
    p.lookahead = -1;
    return c;  // no error bits in the line status
}

uint16_t HostPorts::serial_status(uint8_t number) {
    Port& p = port(true, number);
    if (!p.in_job) serial_initialise(number, kSerial9600_8N1);
    return static_cast<uint16_t>(line_status(p) << 8 | modem_status(p));
}

uint8_t HostPorts::parallel_status(uint8_t number) {
    Port& p = port(false, number);
    if (!p.in_job) {
        p.in_job = true;
        ++jobs_started_;
        open(p);
    } else if (!p.ready) {
        // Asked again after a failed open: the user may have made the
        // printer ready and answered retry.
        open(p);
    }
    if (!p.ready) return kParallelIoError;
    return parallel_status_of(*p.opened);
}

uint8_t HostPorts::parallel_print(uint8_t number, uint8_t c) {
    Port& p = port(false, number);
    if (!p.in_job) parallel_status(number);
    if (!p.ready) return kParallelIoError | kParallelTimeOut;
    const bool taken = write_byte(p, c);
    const std::optional<int> lines = p.opened->status().printer_register;
    if (!lines) return taken ? kParallelAlwaysReady : kParallelIoError | kParallelTimeOut;
    const uint8_t bios = *lines < 0 ? kParallelIoError : bios_parallel_status(*lines);
    return taken ? bios : static_cast<uint8_t>(bios | kParallelTimeOut);
}

void HostPorts::release(bool serial, uint8_t number) {
    auto it = ports_.find(std::make_pair(serial, number));
    if (it == ports_.end()) return;
    close(*it->second);
    it->second->in_job = false;
}

void HostPorts::release_all() {
    for (auto& [key, p] : ports_) {
        close(*p);
        p->in_job = false;
    }
}

PortTargetKind HostPorts::target_kind(bool serial, uint8_t number) {
    Port& p = port(serial, number);
    if (p.opened) return p.opened->kind();
    return make_target(p)->kind();
}

std::string HostPorts::describe(bool serial, uint8_t number) {
    const Port& p = port(serial, number);
    return target_description(p.name, p.target);
}

std::string HostPorts::target_text(bool serial, uint8_t number) { return port(serial, number).target; }

int HostPorts::open_descriptor_count() const {
    int n = 0;
    for (const auto& [key, p] : ports_)
        if (p->ready && p->opened->holds_descriptor()) ++n;
    return n;
}

}  // namespace zok
