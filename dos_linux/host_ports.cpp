#include "dos_linux/host_ports.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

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
// How long a write the device does not take at once is tried again before
// the BIOS call reports a time-out; the driver offers the byte again itself.
constexpr int kSendWaitMs = 200;
// Bytes for a file or standard output are gathered and written in blocks of
// 64 KiB, as the file channel's are: these targets never hold a job back,
// so nothing waits on them, and the job is written when the port is released.
constexpr std::size_t kFileBlockBytes = 64 * 1024;
// The BIOS initialise code the driver uses: 9600 baud, no parity, 1 stop
// bit, 8 data bits.
constexpr uint8_t kSerial9600_8N1 = 0xE3;

enum class TargetKind { standard_output, path, tcp, spooled };

uint32_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}

void sleep_ms(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Waits up to wait_ms for fd to take more (events POLLOUT) or to have some
// (POLLIN); true when it may.
bool wait_for(int fd, short events, int wait_ms) {
    pollfd pfd{fd, events, 0};
    for (;;) {
        int r = ::poll(&pfd, 1, wait_ms);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

// Writes all n bytes, waiting at most kSendWaitMs in all for a device that
// is not ready. A socket whose printer went away fails instead of raising
// SIGPIPE.
bool write_all(int fd, const uint8_t* data, std::size_t n, bool socket) {
    uint32_t start = now_ms();
    while (n > 0) {
        ssize_t w = socket ? ::send(fd, data, n, MSG_NOSIGNAL) : ::write(fd, data, n);
        if (w > 0) {
            data += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int left = kSendWaitMs - static_cast<int>(now_ms() - start);
            if (left <= 0) {
                errno = EAGAIN;
                return false;
            }
            // A printer device may claim to be writable while still busy:
            // do not spin on it.
            if (wait_for(fd, POLLOUT, left < 10 ? left : 10)) sleep_ms(1);
            continue;
        }
        if (w == 0) errno = EIO;
        return false;
    }
    return true;
}

// A write that failed with anything but "not now" will not succeed later.
bool is_hard_error(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

std::string target_description(const std::string& name, const std::string& target) {
    return name + " (" + (target == "-" ? "standard output" : target) + ")";
}

speed_t termios_speed(unsigned baud) {
    switch (baud) {
        case 110: return B110;
        case 150: return B150;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        default: return B9600;
    }
}

// Raw line without the kernel's flow control: the driver does XON/XOFF
// itself through the receive and status services.
bool configure_line(int fd, const SerialLine& line) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    cfsetispeed(&t, termios_speed(line.baud));
    cfsetospeed(&t, termios_speed(line.baud));
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag |= line.data_bits == 5 ? CS5 : line.data_bits == 6 ? CS6 : line.data_bits == 7 ? CS7 : CS8;
    if (line.parity != 'N') t.c_cflag |= PARENB | (line.parity == 'O' ? PARODD : 0);
    if (line.stop_bits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// A report to fd; -1 reports nothing.
void write_text(int fd, const std::string& text) {
    if (fd < 0) return;
    write_all(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size(), false);
}

std::string upper(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

bool is_spooled_target(std::string_view target) {
    const std::size_t mark = target.find("://");
    if (mark == std::string_view::npos || mark == 0) return false;
    const std::string_view scheme = target.substr(0, mark);
    const auto scheme_character = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    };
    for (char c : scheme)
        if (!scheme_character(c)) return false;
    return scheme.front() < '0' || scheme.front() > '9';
}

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
    TargetKind kind = TargetKind::standard_output;
    std::string host, service; // of a tcp target
    SerialLine line = serial_line_from_bios(kSerial9600_8N1);

    bool in_job = false;   // a job has opened the channel to this port
    bool ready = false;    // the target is open
    int fd = -1;
    bool owns_fd = false;  // standard output is never closed
    bool readable = false; // the printer can send characters back
    bool socket = false;
    bool tty = false;
    bool lp = false;       // answers the Linux printer status request
    bool buffered = false; // file or standard output: written in blocks
    int lookahead = -1;    // a received character not yet taken
    std::vector<uint8_t> pending;
    std::string failure;     // why the target failed for good in this job
    uint64_t delivered = 0;  // bytes of this job the target took
    std::string spool_path; // the job of a spooled target, gathered so far
};

HostPorts::HostPorts(std::string& last_error) : last_error_(last_error) {}

HostPorts::~HostPorts() { release_all(); }

bool HostPorts::map_port(std::string_view name, std::string_view target, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::string n = upper(name);
    bool serial = n.size() == 4 && n.compare(0, 3, "COM") == 0 && n[3] >= '1' && n[3] <= '4';
    bool parallel = n.size() == 4 && n.compare(0, 3, "LPT") == 0 && n[3] >= '1' && n[3] <= '3';
    if (!serial && !parallel) return fail("no port name (COM1..COM4, LPT1..LPT3): " + std::string(name));
    if (target.empty()) return fail("no target for " + n);
    auto p = std::make_unique<Port>();
    p->name = n;
    p->target = std::string(target);
    if (target == "-") {
        p->kind = TargetKind::standard_output;
    } else if (target.substr(0, 4) == "tcp:") {
        std::string_view rest = target.substr(4);
        std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) return fail("no port number in " + p->target);
        std::string_view host = rest.substr(0, colon);
        std::string_view service = rest.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        bool numeric = !service.empty() && service.size() <= 5 &&
                       service.find_first_not_of("0123456789") == std::string_view::npos;
        unsigned long number = numeric ? std::stoul(std::string(service)) : 0;
        if (host.empty() || number == 0 || number > 65535) return fail("not tcp:HOST:PORT: " + p->target);
        p->kind = TargetKind::tcp;
        p->host = std::string(host);
        p->service = std::string(service);
    } else if (is_spooled_target(target)) {
        std::string why = "no way to deliver to " + p->target;
        if (!spooler_ || !spooler_->takes(target, &why)) return fail(why);
        p->kind = TargetKind::spooled;
    } else {
        p->kind = TargetKind::path;
    }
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
        p->kind = target == "-" ? TargetKind::standard_output : TargetKind::path;
    }
}

HostPorts::Port& HostPorts::port(bool serial, uint8_t number) {
    auto& slot = ports_[std::make_pair(serial, number)];
    if (!slot) {
        slot = std::make_unique<Port>();
        slot->name = (serial ? "COM" : "LPT") + std::to_string(number + 1);
        if (every_port_target_) {
            slot->target = *every_port_target_;
            slot->kind = *every_port_target_ == "-" ? TargetKind::standard_output : TargetKind::path;
        }
    }
    return *slot;
}

int HostPorts::open_run_file(const std::string& path, std::string* why) {
    if (inputs_ != nullptr && inputs_->contains_path(path)) {
        if (why) *why = "it is an input of this run, which a job does not replace";
        return -1;
    }
    // A FIFO without a reader is refused at once instead of holding the run.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
        if (fd >= 0 && flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
        if (why) *why = errno == ENXIO ? "it is a FIFO that nobody reads" : std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    const bool first = files_emptied_.count(path) == 0;
    // Always appending: a file job and a port job of one run may both hold
    // the file open, and each must add behind the other.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_APPEND | (first ? O_TRUNC : 0), 0666);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return -1;
    }
    files_emptied_.insert(path);
    return fd;
}

bool HostPorts::open(Port& p) {
    close(p);
    switch (p.kind) {
        case TargetKind::standard_output:
            p.fd = STDOUT_FILENO;
            p.owns_fd = false;
            p.buffered = true;
            p.ready = true;
            return true;
        case TargetKind::tcp:
            return connect_tcp(p);
        case TargetKind::path:
            return open_device_or_file(p);
        case TargetKind::spooled:
            return open_spool_file(p);
    }
    return false;
}

// The job goes to a private file of the temporary directory, which only its
// owner can read.
bool HostPorts::open_spool_file(Port& p) {
    const char* directory = std::getenv("TMPDIR");
    std::string path = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") + "/zokps-job-XXXXXX";
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        last_error_ = "cannot make a spool file for " + p.name + " (" + p.target + "): " + std::strerror(errno);
        return false;
    }
    p.fd = fd;
    p.owns_fd = true;
    p.buffered = true;
    p.ready = true;
    p.spool_path = path;
    return true;
}

// A job that holds something goes to the spooler; the file goes either way.
void HostPorts::hand_over_spooled_job(Port& p) {
    struct stat st;
    if (spooler_ && ::stat(p.spool_path.c_str(), &st) == 0 && st.st_size > 0)
        spooler_->deliver(p.name, p.target, p.spool_path);
    ::unlink(p.spool_path.c_str());
    p.spool_path.clear();
}

bool HostPorts::connect_tcp(Port& p) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(p.host.c_str(), p.service.c_str(), &hints, &found);
    if (rc != 0) {
        last_error_ = "cannot connect to " + p.target + ": " + gai_strerror(rc);
        return false;
    }
    int error = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            if (wait_for(fd, POLLOUT, connect_timeout_ms_)) {
                socklen_t len = sizeof error;
                r = (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) ? 0 : -1;
            } else {
                error = ETIMEDOUT;
            }
        } else if (r != 0) {
            error = errno;
        }
        if (r == 0) {
            p.fd = fd;
            p.owns_fd = true;
            p.socket = true;
            p.readable = true;
            p.ready = true;
            ::freeaddrinfo(found);
            return true;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    last_error_ = "cannot connect to " + p.target + ": " + std::strerror(error);
    return false;
}

bool HostPorts::open_device_or_file(Port& p) {
    struct stat st;
    const char* path = p.target.c_str();
    if (::stat(path, &st) == 0 && S_ISCHR(st.st_mode)) {
        int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        p.readable = fd >= 0;
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EINVAL))
            fd = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            last_error_ = "cannot open " + p.target + " for " + p.name + ": " + std::strerror(errno);
            return false;
        }
        p.fd = fd;
        p.owns_fd = true;
        p.ready = true;
        p.tty = ::isatty(fd) == 1;
        if (p.tty && !configure_line(fd, p.line)) {
            last_error_ = "cannot set the line of " + p.target + " for " + p.name + ": " + std::strerror(errno);
            close(p);
            return false;
        }
        int status = 0;
        p.lp = !p.tty && ::ioctl(fd, LPGETSTATUS, &status) == 0;
        return true;
    }
    if (::lstat(path, &st) == 0 && S_ISFIFO(st.st_mode)) return open_fifo(p);
    // A file: the first job of the run empties it, later jobs add to it, as
    // a printer takes one job after another.
    std::string why;
    int fd = open_run_file(p.target, &why);
    if (fd < 0) {
        last_error_ = "cannot open " + p.target + " for " + p.name + ": " + why;
        return false;
    }
    p.fd = fd;
    p.owns_fd = true;
    p.buffered = true;
    p.ready = true;
    return true;
}

// A FIFO takes the job like a device, byte by byte within the port
// time-out; one without a reader is refused at once instead of holding the
// run until a reader comes.
bool HostPorts::open_fifo(Port& p) {
    const int fd = ::open(p.target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const std::string why = errno == ENXIO ? "it is a FIFO that nobody reads" : std::strerror(errno);
        last_error_ = "cannot open " + p.target + " for " + p.name + ": " + why;
        return false;
    }
    p.fd = fd;
    p.owns_fd = true;
    p.ready = true;
    return true;
}

void HostPorts::note_failure(Port& p, int error) {
    if (!p.failure.empty()) return;
    p.failure = error == EPIPE && p.socket ? "the printer closed the connection" : std::strerror(error);
    losses_.push_back({target_description(p.name, p.target), p.failure, p.delivered});
}

bool HostPorts::failed(bool serial, uint8_t number) const {
    auto it = ports_.find(std::make_pair(serial, number));
    return it != ports_.end() && !it->second->failure.empty();
}

void HostPorts::close(Port& p) {
    if (p.ready) flush(p);
    if (p.owns_fd && p.fd >= 0) ::close(p.fd);
    // A spooled job that lost bytes on the way to its spool file is not
    // handed over: the loss has been reported, and part of a job is none.
    if (!p.spool_path.empty() && !p.failure.empty()) {
        ::unlink(p.spool_path.c_str());
        p.spool_path.clear();
    }
    if (!p.spool_path.empty()) hand_over_spooled_job(p);
    p.failure.clear();
    p.delivered = 0;
    p.fd = -1;
    p.owns_fd = p.ready = p.readable = p.socket = p.tty = p.lp = p.buffered = false;
    p.lookahead = -1;
    p.pending.clear();
}

bool HostPorts::flush(Port& p) {
    if (p.pending.empty()) return true;
    if (!p.failure.empty()) {
        p.pending.clear();
        return false;
    }
    bool ok = write_all(p.fd, p.pending.data(), p.pending.size(), p.socket);
    // A file or standard output never holds a job back: any failure is final.
    if (ok)
        p.delivered += p.pending.size();
    else
        note_failure(p, errno == EAGAIN ? EIO : errno);
    p.pending.clear();
    return ok;
}

bool HostPorts::write_byte(Port& p, uint8_t c) {
    if (!p.ready || !p.failure.empty()) return false;
    if (p.buffered) {
        p.pending.push_back(c);
        return p.pending.size() < kFileBlockBytes || flush(p);
    }
    if (write_all(p.fd, &c, 1, p.socket)) {
        ++p.delivered;
        return true;
    }
    if (is_hard_error(errno)) note_failure(p, errno);
    return false;
}

bool HostPorts::poll_received(Port& p, int wait_ms) {
    if (p.lookahead >= 0) return true;
    if (!p.ready || !p.readable) return false;
    if (wait_ms > 0 && !wait_for(p.fd, POLLIN, wait_ms)) return false;
    uint8_t c;
    ssize_t n = p.socket ? ::recv(p.fd, &c, 1, MSG_DONTWAIT) : ::read(p.fd, &c, 1);
    if (n != 1) return false;
    p.lookahead = c;
    return true;
}

uint8_t HostPorts::line_status(Port& p) {
    if (!p.ready) return kSerialTimeOut;
    return static_cast<uint8_t>(kLineIdle | (poll_received(p, 0) ? kSerialReceivedReady : 0));
}

uint8_t HostPorts::modem_status(const Port& p) const {
    if (!p.ready) return 0;
    int bits = 0;
    if (!p.tty || ::ioctl(p.fd, TIOCMGET, &bits) != 0) return kModemPresent;
    return static_cast<uint8_t>(((bits & TIOCM_CTS) ? 0x10 : 0) | ((bits & TIOCM_DSR) ? 0x20 : 0) |
                                ((bits & TIOCM_RNG) ? 0x40 : 0) | ((bits & TIOCM_CAR) ? 0x80 : 0));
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
    if (!p.lp) return kParallelAlwaysReady;
    int status = 0;
    if (::ioctl(p.fd, LPGETSTATUS, &status) != 0) return kParallelIoError;
    return bios_parallel_status(status);
}

uint8_t HostPorts::parallel_print(uint8_t number, uint8_t c) {
    Port& p = port(false, number);
    if (!p.in_job) parallel_status(number);
    if (!p.ready) return kParallelIoError | kParallelTimeOut;
    bool taken = write_byte(p, c);
    if (!p.lp) return taken ? kParallelAlwaysReady : kParallelIoError | kParallelTimeOut;
    int status = 0;
    uint8_t bios = ::ioctl(p.fd, LPGETSTATUS, &status) == 0 ? bios_parallel_status(status) : kParallelIoError;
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

int HostPorts::open_descriptor_count() const {
    int n = 0;
    for (const auto& [key, p] : ports_)
        if (p->ready && p->owns_fd) ++n;
    return n;
}

// ---- The critical-error handler's answers ------------------------------

namespace {

// The program speaks for itself: every report and the prompt say whose they are.
constexpr const char* kReportPrefix = "zokps: ";

std::string not_ready_message(const std::string& device) {
    return kReportPrefix + std::string("Not ready error writing device ") + device;
}

constexpr const char* kQuestion = "Abort, Retry, Ignore, Fail?";

}  // namespace

std::string device_header_name(const uint8_t* device_header) {
    if (device_header == nullptr) return "PRINTER";
    std::string name;
    for (int i = 10; i < 18 && device_header[i] != 0; ++i) name += static_cast<char>(device_header[i]);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

CriticalAnswer FailPolicy::decide(uint8_t, uint16_t, const std::string& device) {
    write_text(report_fd_, not_ready_message(device) + ": answered Fail\n");
    return CriticalAnswer::fail;
}

CriticalAnswer RetryPolicy::decide(uint8_t, uint16_t, const std::string& device) {
    if (used_ >= count_) {
        used_ = 0;  // the next time the printer is not ready, it gets its retries again
        write_text(report_fd_, not_ready_message(device) + ": answered Fail after " + std::to_string(count_) +
                                   (count_ == 1 ? " retry\n" : " retries\n"));
        return CriticalAnswer::fail;
    }
    ++used_;
    write_text(report_fd_, not_ready_message(device) + ": answered Retry (" + std::to_string(used_) + " of " +
                               std::to_string(count_) + ")\n");
    if (delay_ms_ > 0) sleep_ms(delay_ms_);
    return CriticalAnswer::retry;
}

CriticalAnswer PromptPolicy::decide(uint8_t, uint16_t, const std::string& device) {
    // A terminal gives the letter as soon as it is typed, as DOS reads it.
    termios saved;
    bool terminal = ::isatty(in_fd_) == 1 && tcgetattr(in_fd_, &saved) == 0;
    bool echoed = terminal && (saved.c_lflag & ECHO);
    if (terminal) {
        termios t = saved;
        t.c_lflag &= ~ICANON;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(in_fd_, TCSANOW, &t);
    }
    write_text(out_fd_, "\n" + not_ready_message(device) + "\n" + kQuestion);
    CriticalAnswer answer = CriticalAnswer::fail;
    uint32_t start = now_ms();
    for (;;) {
        int left = -1;
        if (timeout_ms_ >= 0) {
            left = timeout_ms_ - static_cast<int>(now_ms() - start);
            if (left < 0) left = 0;
        }
        if (!wait_for(in_fd_, POLLIN, left)) break;
        char c;
        ssize_t n = ::read(in_fd_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) break;
        if (c == '\n' || c == '\r') continue;
        char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (u == 'A' || u == 'R' || u == 'I' || u == 'F') {
            if (!echoed) write_text(out_fd_, std::string(1, c));
            answer = u == 'A' ? CriticalAnswer::abort
                   : u == 'R' ? CriticalAnswer::retry
                   : u == 'I' ? CriticalAnswer::ignore
                              : CriticalAnswer::fail;
            break;
        }
        write_text(out_fd_, std::string("\n") + kQuestion);
    }
    write_text(out_fd_, "\n");
    if (terminal) tcsetattr(in_fd_, TCSANOW, &saved);
    return answer;
}

std::unique_ptr<CriticalErrorPolicy> parse_not_ready_policy(std::string_view text, std::string* error,
                                                            int retry_delay_ms, int report_fd) {
    if (text == "fail") return std::make_unique<FailPolicy>(report_fd);
    if (text.substr(0, 6) == "retry:") {
        std::string_view count = text.substr(6);
        if (!count.empty() && count.size() <= 5 && count.find_first_not_of("0123456789") == std::string_view::npos) {
            int n = std::stoi(std::string(count));
            if (n <= 10000) return std::make_unique<RetryPolicy>(n, retry_delay_ms, report_fd);
        }
    }
    if (error) *error = "not a not-ready policy (fail or retry:N): " + std::string(text);
    return nullptr;
}

}  // namespace zok
