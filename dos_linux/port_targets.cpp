#include "dos_linux/port_targets.h"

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
#include <cstring>
#include <ctime>

#include "posix/file_kind.h"
#include "posix/io.h"
#include "posix/temporary.h"

namespace zok {

namespace {

// How long a write the device does not take at once is tried again before
// the BIOS call reports a time-out; the driver offers the byte again itself.
constexpr int kSendWaitMs = 200;
// Bytes for a file or standard output are gathered and written in blocks of
// 64 KiB, as the file channel's are: these targets never hold a job back,
// so nothing waits on them, and the job is written when the port is released.
constexpr std::size_t kFileBlockBytes = 64 * 1024;

uint32_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}

// Writes all n bytes, waiting at most kSendWaitMs in all for a device that
// is not ready. A socket whose printer went away fails instead of raising
// SIGPIPE. False with errno set.
bool write_within_wait(int fd, const uint8_t* data, std::size_t n, bool socket) {
    const uint32_t start = now_ms();
    while (n > 0) {
        const ssize_t w = socket ? posix::send_some(fd, data, n) : posix::write_some(fd, data, n);
        if (w > 0) {
            data += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int left = kSendWaitMs - static_cast<int>(now_ms() - start);
            if (left <= 0) {
                errno = EAGAIN;
                return false;
            }
            // A printer device may claim to be writable while still busy:
            // do not spin on it.
            if (posix::wait_until_ready(fd, POLLOUT, left < 10 ? left : 10)) posix::sleep_ms(1);
            continue;
        }
        if (w == 0) errno = EIO;
        return false;
    }
    return true;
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

std::string cannot_open(const std::string& name, const std::string& text, const std::string& why) {
    return "cannot open " + text + " for " + name + ": " + why;
}

// A target that gathers the job and writes it in blocks: nothing waits on
// it, and a failure is final.
class BufferedTarget : public PortTarget {
public:
    bool write(const uint8_t* bytes, std::size_t count) override {
        pending_.insert(pending_.end(), bytes, bytes + count);
        return pending_.size() < kFileBlockBytes || flush();
    }
    bool flush() override {
        if (pending_.empty()) return true;
        const bool ok = write_within_wait(fd(), pending_.data(), pending_.size(), false);
        if (ok)
            delivered_ += pending_.size();
        else
            error_ = errno == EAGAIN ? EIO : errno;
        pending_.clear();
        return ok;
    }
    void close(bool) override {
        pending_.clear();
        fd_.reset();
    }
    bool holds_descriptor() const override { return fd_.is_open(); }

protected:
    virtual int fd() const { return fd_.get(); }
    void begin(posix::Descriptor fd) {
        fd_ = std::move(fd);
        pending_.clear();
        delivered_ = 0;
        error_ = 0;
    }
    posix::Descriptor fd_;

private:
    std::vector<uint8_t> pending_;
};

class StandardOutputTarget final : public BufferedTarget {
public:
    PortTargetKind kind() const override { return PortTargetKind::standard_output; }
    bool open(const SerialLine&, std::string*) override {
        begin(posix::Descriptor());
        return true;
    }

private:
    int fd() const override { return STDOUT_FILENO; }
};

// A host file: the first job of the run replaces it, later jobs add to it,
// as a printer takes one job after another; it takes its name once a job
// is written whole.
class FileTarget final : public BufferedTarget {
public:
    FileTarget(std::string name, std::string path, RunFileOpener opener, RunFilePublisher publisher)
        : name_(std::move(name)), path_(std::move(path)), opener_(std::move(opener)), publisher_(std::move(publisher)) {}
    void close(bool job_whole) override {
        BufferedTarget::close(job_whole);
        if (job_whole && publisher_) publisher_(path_);
    }
    PortTargetKind kind() const override { return PortTargetKind::file; }
    bool open(const SerialLine&, std::string* why) override {
        std::string reason;
        posix::Descriptor fd(opener_(path_, &reason));
        if (!fd) {
            *why = cannot_open(name_, path_, reason);
            return false;
        }
        begin(std::move(fd));
        return true;
    }

private:
    std::string name_, path_;
    RunFileOpener opener_;
    RunFilePublisher publisher_;
};

// A URL: the job goes to a private file of the temporary directory, handed
// to the spooler when the job is done.
class SpoolerTarget final : public BufferedTarget {
public:
    SpoolerTarget(std::string name, std::string url, std::shared_ptr<JobSpooler> spooler)
        : name_(std::move(name)), url_(std::move(url)), spooler_(std::move(spooler)) {}
    PortTargetKind kind() const override { return PortTargetKind::spooler; }
    bool open(const SerialLine&, std::string* why) override {
        posix::Descriptor fd = posix::make_temporary_file("zokps-job", &path_);
        if (!fd) {
            *why = "cannot make a spool file for " + name_ + " (" + url_ + "): " + std::strerror(errno);
            return false;
        }
        begin(std::move(fd));
        return true;
    }
    // A job that holds something goes to the spooler; the file goes either
    // way. One that lost bytes on the way is not handed over: the loss has
    // been reported, and part of a job is none.
    void close(bool job_whole) override {
        BufferedTarget::close(job_whole);
        if (path_.empty()) return;
        struct stat st;
        if (job_whole && spooler_ && ::stat(path_.c_str(), &st) == 0 && st.st_size > 0)
            spooler_->deliver(name_, url_, path_);
        ::unlink(path_.c_str());
        path_.clear();
    }

private:
    std::string name_, url_;
    std::shared_ptr<JobSpooler> spooler_;
    std::string path_;
};

// A target that takes the job byte by byte within the port's time-out and
// may answer back.
class StreamTarget : public PortTarget {
public:
    bool write(const uint8_t* bytes, std::size_t count) override {
        if (write_within_wait(fd_.get(), bytes, count, socket())) {
            delivered_ += count;
            return true;
        }
        error_ = errno;
        return false;
    }
    bool flush() override { return true; }
    void close(bool) override { fd_.reset(); }
    bool receive(uint8_t* c, int wait_ms) override {
        if (!readable_ || !fd_) return false;
        if (wait_ms > 0 && !posix::wait_until_ready(fd_.get(), POLLIN, wait_ms)) return false;
        return posix::read_some(fd_.get(), c, 1) == 1;
    }
    bool holds_descriptor() const override { return fd_.is_open(); }

protected:
    virtual bool socket() const { return false; }
    void begin(posix::Descriptor fd, bool readable) {
        fd_ = std::move(fd);
        readable_ = readable;
        delivered_ = 0;
        error_ = 0;
    }
    posix::Descriptor fd_;
    bool readable_ = false;  // the printer can send characters back
};

// A serial line, a Linux printer device or another character device.
class DeviceTarget final : public StreamTarget {
public:
    DeviceTarget(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}
    PortTargetKind kind() const override { return PortTargetKind::character_device; }
    bool open(const SerialLine& line, std::string* why) override {
        const char* path = path_.c_str();
        posix::Descriptor fd(::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        const bool readable = fd.is_open();
        if (!fd && (errno == EACCES || errno == EROFS || errno == EINVAL))
            fd.reset(::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            *why = cannot_open(name_, path_, std::strerror(errno));
            return false;
        }
        tty_ = ::isatty(fd.get()) == 1;
        if (tty_ && !configure_line(fd.get(), line)) {
            *why = "cannot set the line of " + path_ + " for " + name_ + ": " + std::strerror(errno);
            return false;
        }
        int status = 0;
        lp_ = !tty_ && ::ioctl(fd.get(), LPGETSTATUS, &status) == 0;
        begin(std::move(fd), readable);
        return true;
    }
    void close(bool job_whole) override {
        StreamTarget::close(job_whole);
        tty_ = lp_ = false;
    }
    TargetStatus status() const override {
        TargetStatus status;
        if (!fd_) return status;
        int bits = 0;
        if (lp_) status.printer_register = ::ioctl(fd_.get(), LPGETSTATUS, &bits) == 0 ? bits : -1;
        if (tty_) status.modem_lines = ::ioctl(fd_.get(), TIOCMGET, &bits) == 0 ? bits : -1;
        return status;
    }

private:
    std::string name_, path_;
    bool tty_ = false;
    bool lp_ = false;  // answers the Linux printer status request
};

// A FIFO takes the job like a device, byte by byte within the port
// time-out; one without a reader is refused at once instead of holding the
// run until a reader comes.
class FifoTarget final : public StreamTarget {
public:
    FifoTarget(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}
    PortTargetKind kind() const override { return PortTargetKind::fifo; }
    bool open(const SerialLine&, std::string* why) override {
        std::string reason;
        posix::Descriptor fd = open_fifo_for_writing(path_, &reason);
        if (!fd) {
            *why = cannot_open(name_, path_, reason);
            return false;
        }
        begin(std::move(fd), false);
        return true;
    }

private:
    std::string name_, path_;
};

// A socket printer, "tcp:HOST:PORT".
class TcpTarget final : public StreamTarget {
public:
    TcpTarget(std::string text, int connect_timeout_ms) : text_(std::move(text)), timeout_ms_(connect_timeout_ms) {
        std::string_view rest = std::string_view(text_).substr(4);
        const std::size_t colon = rest.rfind(':');
        std::string_view host = rest.substr(0, colon);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        host_ = std::string(host);
        service_ = std::string(rest.substr(colon + 1));
    }
    PortTargetKind kind() const override { return PortTargetKind::tcp_socket; }
    bool open(const SerialLine&, std::string* why) override;
    std::string failure_text(int error) const override {
        return error == EPIPE ? "the printer closed the connection" : PortTarget::failure_text(error);
    }

private:
    bool socket() const override { return true; }
    posix::Descriptor connect_to(const addrinfo& a, int* error) const;

    std::string text_, host_, service_;
    int timeout_ms_;
};

posix::Descriptor TcpTarget::connect_to(const addrinfo& a, int* error) const {
    posix::Descriptor fd(::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol));
    if (!fd) {
        *error = errno;
        return fd;
    }
    int r = ::connect(fd.get(), a.ai_addr, a.ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
        if (posix::wait_until_ready(fd.get(), POLLOUT, timeout_ms_)) {
            socklen_t len = sizeof *error;
            r = (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, error, &len) == 0 && *error == 0) ? 0 : -1;
        } else {
            *error = ETIMEDOUT;
        }
    } else if (r != 0) {
        *error = errno;
    }
    if (r != 0) fd.reset();
    return fd;
}

bool TcpTarget::open(const SerialLine&, std::string* why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host_.c_str(), service_.c_str(), &hints, &found);
    if (rc != 0) {
        *why = "cannot connect to " + text_ + ": " + gai_strerror(rc);
        return false;
    }
    int error = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        posix::Descriptor fd = connect_to(*a, &error);
        if (fd) {
            ::freeaddrinfo(found);
            begin(std::move(fd), true);
            return true;
        }
    }
    ::freeaddrinfo(found);
    *why = "cannot connect to " + text_ + ": " + std::strerror(error);
    return false;
}

}  // namespace

std::string PortTarget::failure_text(int error) const { return std::strerror(error); }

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

bool check_tcp_target(std::string_view text, std::string* why) {
    const std::string_view rest = text.substr(4);
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
        *why = "no port number in " + std::string(text);
        return false;
    }
    std::string_view host = rest.substr(0, colon);
    const std::string_view service = rest.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const bool numeric =
        !service.empty() && service.size() <= 5 && service.find_first_not_of("0123456789") == std::string_view::npos;
    const unsigned long number = numeric ? std::stoul(std::string(service)) : 0;
    if (host.empty() || number == 0 || number > 65535) {
        *why = "not tcp:HOST:PORT: " + std::string(text);
        return false;
    }
    return true;
}

posix::Descriptor open_fifo_for_writing(const std::string& path, std::string* why) {
    posix::Descriptor fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) *why = errno == ENXIO ? "it is a FIFO that nobody reads" : std::strerror(errno);
    return fd;
}

std::unique_ptr<PortTarget> make_port_target(const std::string& name, const std::string& text,
                                             const TargetContext& context) {
    if (text == "-") return std::make_unique<StandardOutputTarget>();
    if (text.rfind("tcp:", 0) == 0) return std::make_unique<TcpTarget>(text, context.connect_timeout_ms);
    if (is_spooled_target(text)) return std::make_unique<SpoolerTarget>(name, text, context.spooler);
    return make_path_target(name, text, context);
}

std::unique_ptr<PortTarget> make_path_target(const std::string& name, const std::string& path,
                                             const TargetContext& context) {
    if (path == "-") return std::make_unique<StandardOutputTarget>();
    switch (path_target_kind(path)) {
        case PortTargetKind::character_device: return std::make_unique<DeviceTarget>(name, path);
        case PortTargetKind::fifo: return std::make_unique<FifoTarget>(name, path);
        default: return std::make_unique<FileTarget>(name, path, context.open_run_file, context.publish_run_file);
    }
}

PortTargetKind path_target_kind(const std::string& path) {
    switch (posix::file_kind(path)) {
        case posix::FileKind::character_device: return PortTargetKind::character_device;
        case posix::FileKind::fifo: return PortTargetKind::fifo;
        default: return PortTargetKind::file;
    }
}

}  // namespace zok
