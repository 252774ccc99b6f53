/*
 * Carries IPP requests to one printer over libcups and brings back the answers, each exchange run
 * against a deadline. The exchange() loop connects if there is no connection, sends the request
 * and its document, waits for the HTTP status and reads the answer; a connection may be kept for
 * the next exchange, while a failed exchange closes it. These steps share deadline_: the callbacks
 * and loops ask time_is_up(), and the Watchdog's thread shuts the socket down if libcups stays
 * busy past that time. A request for a password leads through authorize() back to the start of the
 * loop. Failures travel as text in *why beside a false or null result.
 */
#include "host/print/ipp_exchange.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace zok::host {

namespace {

using Clock = IppClock;

// How often a wait inside libcups comes back to ask whether time is up.
constexpr double kWaitSliceSeconds = 0.25;
// An IPP response larger than this is not one a printer gives to our requests.
constexpr size_t kMostResponseBytes = 4u << 20;
// What may follow an IPP response in its HTTP body before the connection is
// dropped instead of read to its end.
constexpr size_t kMostTrailingBytes = 64u << 10;

// Why a connection to host:port fails, in the system's own words: libcups
// keeps no more than a guess ("Host is down" for a refused connection), so
// the failure is tried once more here.
std::string connect_failure(const std::string& host, int port, int msec) {
    // The zeroed family lets getaddrinfo return both IPv4 and IPv6 addresses. They are tried in
    // turn, so the reason given is that of the last one tried.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); status != 0)
        return ::gai_strerror(status);
    int error = ETIMEDOUT;
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // The socket does not block, so a connection under way shows as EINPROGRESS. poll then
        // waits up to msec for this one address, and SO_ERROR gives the outcome: a closed port
        // wakes poll early and leaves ECONNREFUSED, while silence becomes ETIMEDOUT.
        error = ::connect(fd, at->ai_addr, at->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            pollfd watched{fd, POLLOUT, 0};
            socklen_t length = sizeof error;
            error = ::poll(&watched, 1, msec) <= 0 ? ETIMEDOUT
                    : ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ? errno
                                                                                    : error;
        }
        ::close(fd);
        if (error == 0) break;
    }
    ::freeaddrinfo(found);
    return error == 0 ? "the connection failed, then succeeded when tried again" : std::strerror(error);
}

}  // namespace

// Failures caused by the deadline itself, such as a callback returning -1 or the watchdog's
// shutdown, can leave any error code or none. Hence the clock is asked as well as the code, and
// both cases give the same time-out message. A code of 0 before the deadline is told as an ended
// connection.
std::string PrinterLink::system_error(const char* doing) const {
    const int error = http_ != nullptr ? cups_.httpError(http_) : errno;
    if (error == ETIMEDOUT || time_is_up()) return waited();
    return std::string(doing) + ": " + (error != 0 ? std::strerror(error) : "the connection ended");
}

// The thread starts using the mutex, the condition and the fields at once, so thread_ has to stay
// the last member declared: members are constructed in the order of their declaration.
Watchdog::Watchdog() : thread_([this] { watch(); }) {}

// ending_ is set under the mutex so that watch() cannot miss it between testing it and going to
// sleep. The join comes before the members that the thread uses are destroyed.
Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

void Watchdog::arm(int fd, Clock::time_point deadline) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd_ = fd;
        deadline_ = deadline;
    }
    // Wakes the thread from its wait without a limit, or from a wait for an earlier exchange's
    // deadline, so that it goes to sleep again with the new one.
    changed_.notify_one();
}

// Once this returns, the old descriptor will not be shut down: watch() calls shutdown with the
// mutex held, so it has either finished or will find -1. The caller may then close the socket,
// whose number the system can give to something else. No wake-up is needed, as the thread looks at
// fd_ again when its old deadline comes.
void Watchdog::disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = -1;
}

void Watchdog::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ending_) {
        if (fd_ < 0) {
            // With nothing armed there is no deadline to wait for, so the thread sleeps until
            // arm() or the destructor notifies it.
            changed_.wait(lock);
        } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && fd_ >= 0 &&
                   Clock::now() >= deadline_) {
            ::shutdown(fd_, SHUT_RDWR);
            // Without this the deadline, already past, would make the loop shut the same socket
            // down over and over.
            fd_ = -1;
        }
    }
}

// What libcups last said went wrong, when it said something.
std::string PrinterLink::library_reason(const std::string& otherwise) const {
    const char* said = cups_.cupsLastErrorString();
    // Codes up to IPP_STATUS_OK_EVENTS_COMPLETE mean success, so text that comes with them does
    // not explain a failure and the caller's own words are used.
    if (cups_.cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE || said == nullptr || *said == '\0') return otherwise;
    return said;
}

bool PrinterLink::connect(std::string* why) {
    if (http_ != nullptr) return true;
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_).count();
    // Caps the wait for the connection at one hour so that it fits libcups's int: 30 s gives
    // 30000, while 7200 s gives 3600000 instead of 7200000. deadline_ still uses the whole
    // time-out.
    const int msec = static_cast<int>(std::min<long long>(limit, 3600000));
    const std::string where = address_.host + ":" + std::to_string(address_.port);
    // Made first and connected after, so that a failure keeps the system's
    // reason (a time of 0 makes the connection without connecting it).
    http_ = cups_.httpConnect2(address_.host.c_str(), address_.port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED,
                               1, 0, nullptr);
    if (http_ == nullptr) {
        *why = "cannot reach the printer at " + where + ": " + library_reason("the name is not known");
        return false;
    }
    // libcups calls keep_waiting after each slice without data and gives up when it returns 0. A
    // silent printer is thus noticed at most about a quarter of a second after the deadline.
    cups_.httpSetTimeout(http_, kWaitSliceSeconds, keep_waiting, this);
    // Set here as well as in exchange(), because open() comes straight to connect() and
    // keep_waiting needs a deadline that lies ahead.
    deadline_ = Clock::now() + timeout_;
    if (cups_.httpReconnect2(http_, msec, nullptr) != 0) {
        const std::string reason = connect_failure(address_.host, address_.port, msec);
        *why = "cannot reach the printer at " + where + ": " +
               (reason == std::strerror(ETIMEDOUT) ? "no connection within " + std::to_string(timeout_.count()) + " s"
                                                   : reason);
        disconnect();
        return false;
    }
    // The connection was made without TLS, so for an ipps address nothing may be sent until this
    // succeeds. A failure closes it, or the next call would find http_ set and take the connection
    // for a usable one.
    if (address_.encrypted && !encrypt(why)) {
        disconnect();
        return false;
    }
    return true;
}

// The encryption starts once connected, its handshake under the time-out;
// the certificate is judged by libcups's own policy (client.conf), and one
// that the policy lets pass without anybody vouching for it is said.
bool PrinterLink::encrypt(std::string* why) {
    const std::string where = address_.host + ":" + std::to_string(address_.port);
    if (cups_.httpEncryption(http_, HTTP_ENCRYPTION_ALWAYS) != 0) {
        *why = "cannot make an encrypted connection to " + where + ": " + library_reason(system_error("TLS"));
        return false;
    }
    cups_array_t* credentials = nullptr;
    if (cups_.httpCopyCredentials(http_, &credentials) != 0 || credentials == nullptr) {
        *why = "cannot make an encrypted connection to " + where + ": the printer showed no certificate";
        return false;
    }
    const http_trust_t trust = cups_.httpCredentialsGetTrust(credentials, address_.host.c_str());
    // Counted before the credentials are freed. A single certificate, with no issuer's after it,
    // is taken as self-signed; if the policy accepts it, that leads to a warning and not to a
    // refusal.
    const bool self_signed = cups_.cupsArrayCount(credentials) == 1;
    cups_.httpFreeCredentials(credentials);
    // OK and RENEWED are the two results the policy can give that let the connection go on. Any
    // result without wording of its own below is told as not valid.
    if (trust != HTTP_TRUST_OK && trust != HTTP_TRUST_RENEWED) {
        const char* what = trust == HTTP_TRUST_EXPIRED   ? "it has expired"
                           : trust == HTTP_TRUST_CHANGED ? "it is not the one the printer showed before"
                           : trust == HTTP_TRUST_UNKNOWN ? "it is not known"
                                                         : "it is not valid";
        *why = "cannot make an encrypted connection to " + where + ": libcups's policy (client.conf) refuses the " +
               "printer's certificate (" + library_reason(what) + ")";
        return false;
    }
    if (self_signed || trust == HTTP_TRUST_RENEWED)
        warning_ = std::string("the printer's certificate could not be verified (it ") +
                   (self_signed ? "is self-signed" : "was renewed") +
                   "; libcups's client.conf lets it pass): the connection is encrypted, but nothing shows that it is " +
                   address_.host + "'s";
    return true;
}

void PrinterLink::disconnect() {
    // The watchdog has to let go of the descriptor before httpClose gives its number back to the
    // system. Calling this with no connection does nothing more than disarm.
    watchdog_.disarm();
    if (http_ != nullptr) cups_.httpClose(http_);
    http_ = nullptr;
}

ssize_t PrinterLink::write_some(void* context, ipp_uchar_t* buffer, size_t bytes) {
    auto* link = static_cast<PrinterLink*>(context);
    if (link->time_is_up()) return -1;
    return link->cups_.httpWrite2(link->http_, reinterpret_cast<const char*>(buffer), bytes);
}

// libcups's IPP reader takes a short read for the end of the message: the
// bytes asked for are read whole, however slowly they come, until time is up.
ssize_t PrinterLink::read_some(void* context, ipp_uchar_t* buffer, size_t bytes) {
    auto* link = static_cast<PrinterLink*>(context);
    // Tested before reading, so the bytes counted stay within 4 MiB even if the message announces
    // a huge value. read_answer() sets the count back to 0 for each answer.
    if (link->response_bytes_ + bytes > kMostResponseBytes) return -1;
    size_t have = 0;
    while (have < bytes) {
        if (link->time_is_up()) return -1;
        const ssize_t got = link->cups_.httpRead2(link->http_, reinterpret_cast<char*>(buffer) + have, bytes - have);
        if (got < 0) return -1;
        // A zero with time left is the end of the body, and what was read so far is returned. A
        // zero after the deadline goes round once more and becomes -1, so that a cut-off answer
        // does not pass for one that ended.
        if (got == 0 && !link->time_is_up()) break;   // the body ended
        have += static_cast<size_t>(got);
    }
    link->response_bytes_ += have;
    return static_cast<ssize_t>(have);
}

bool PrinterLink::send_document(const std::string& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = "cannot read the job: " + std::string(std::strerror(errno));
        return false;
    }
    char buffer[65536];
    ssize_t got = 0;
    bool sent = true;
    // The clock is asked before each block of up to 64 KiB, so a printer that takes data slowly
    // cannot stretch the exchange without end. A write shorter than the block counts as a failure.
    while (sent && (got = ::read(fd, buffer, sizeof buffer)) > 0)
        sent = !time_is_up() && cups_.httpWrite2(http_, buffer, static_cast<size_t>(got)) == got;
    ::close(fd);
    if (!sent || got < 0) *why = got < 0 ? "cannot read the job: " + std::string(std::strerror(errno))
                                         : system_error("cannot send the job");
    // Success needs the file read to its end: got is 0 there, negative after a failed read and
    // positive when the loop stopped on a failed write.
    return sent && got == 0;
}

bool PrinterLink::send(ipp_t* request, const std::string* document, std::string* why) {
    // The HTTP length covers the IPP message and the document right behind it: a request of 300
    // bytes and a file of 5000 announce 5300. The file therefore must not change its size before
    // send_document() has read it.
    size_t length = cups_.ippLength(request);
    if (document != nullptr) {
        struct stat status {};
        if (::stat(document->c_str(), &status) != 0) {
            *why = "cannot read the job: " + std::string(std::strerror(errno));
            return false;
        }
        length += static_cast<size_t>(status.st_size);
    }
    // A kept connection still holds the header fields of the exchange before, which would
    // otherwise mix with the ones set here.
    cups_.httpClearFields(http_);
    cups_.httpSetField(http_, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    if (!authorization_.empty()) cups_.httpSetField(http_, HTTP_FIELD_AUTHORIZATION, authorization_.c_str());
    cups_.httpSetLength(http_, length);
    if (cups_.httpPost(http_, address_.resource.c_str()) != 0) {
        *why = system_error("cannot send the request");
        return false;
    }
    ipp_state_t state = IPP_STATE_IDLE;
    while ((state = cups_.ippWriteIO(this, write_some, 1, nullptr, request)) != IPP_STATE_DATA)
        if (state == IPP_STATE_ERROR) {
            *why = system_error("cannot send the request");
            return false;
        }
    if (document != nullptr && !send_document(*document, why)) return false;
    // libcups may still hold the last bytes in its buffer. Without the flush the printer would
    // wait for the rest of the request while receive_status() waits for the printer.
    if (cups_.httpFlushWrite(http_) < 0) {
        *why = system_error("cannot send the request");
        return false;
    }
    return true;
}

http_status_t PrinterLink::receive_status(std::string* why) {
    http_status_t status = HTTP_STATUS_CONTINUE;
    while ((status = cups_.httpUpdate(http_)) == HTTP_STATUS_CONTINUE)
        if (time_is_up()) break;
    // After the loop, CONTINUE can only mean that time ran out. It is returned as an error, with
    // *why already set, so exchange() needs to test a single value.
    if (status == HTTP_STATUS_CONTINUE || status == HTTP_STATUS_ERROR) {
        *why = system_error("no answer from the printer");
        return HTTP_STATUS_ERROR;
    }
    return status;
}

// What follows the answer in its body is read to its end when it is short,
// else the connection is dropped and made again for the next exchange.
void PrinterLink::finish_body() {
    char buffer[4096];
    size_t read = 0;
    ssize_t got = 0;
    // With full reads of 4096 bytes the seventeenth brings the count to 69632, past the 65536
    // allowed, and the loop stops with got above 0, which drops the connection. A body that ends
    // sooner gives 0, and the connection can serve again.
    while (read <= kMostTrailingBytes && !time_is_up() && (got = cups_.httpRead2(http_, buffer, sizeof buffer)) > 0)
        read += static_cast<size_t>(got);
    if (got != 0) disconnect();
}

ipp_t* PrinterLink::read_answer(std::string* why) {
    ipp_t* response = cups_.ippNew();
    response_bytes_ = 0;
    ipp_state_t state = IPP_STATE_IDLE;
    while ((state = cups_.ippReadIO(this, read_some, 1, nullptr, response)) != IPP_STATE_DATA) {
        if (state == IPP_STATE_ERROR) {
            cups_.ippDelete(response);
            *why = response_bytes_ + 4096 > kMostResponseBytes ? "the printer's answer is too long to be an IPP answer"
                   : time_is_up()                              ? waited()
                                                               : "the printer's answer is not an IPP message";
            disconnect();
            return nullptr;
        }
    }
    // Called while the exchange's deadline still runs. It may close the connection, but the
    // response is already complete in memory and does not depend on it.
    finish_body();
    return response;
}

// A printer that asks who is printing. A password never crosses an
// unencrypted connection, and is asked for only of a user at a terminal.
bool PrinterLink::authorize(const std::string& challenge, std::string* why) {
    const std::string shown = challenge.empty() ? "" : " (" + challenge + ")";
    if (!address_.encrypted) {
        *why = "the printer asks who is printing" + shown +
               ": zokps sends no password over ipp://, where it would travel unencrypted; use ipps://";
        return false;
    }
    // The scheme is the challenge's first word: 'Basic realm="printer"' gives "Basic", then
    // "basic". An empty challenge gives an empty scheme and is refused below.
    std::string scheme = challenge.substr(0, challenge.find_first_of(" ,"));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "basic") {
        *why = "the printer asks who is printing" + shown + ", in a way zokps does not answer (it answers Basic only)";
        return false;
    }
    // Credentials already held were sent with the request just refused, so the user is asked once
    // at most and exchange() cannot go round for ever.
    if (!authorization_.empty()) {
        *why = "the printer refused the password";
        return false;
    }
    if (!::isatty(STDIN_FILENO)) {
        *why = "the printer asks for a password" + shown + ", and zokps asks for one only at a terminal";
        return false;
    }
    const std::string user = cups_.cupsUser();
    const std::string prompt = "Password for " + user + " on " + address_.host + ": ";
    const char* typed = ::getpass(prompt.c_str());
    if (typed == nullptr || *typed == '\0') {
        *why = "the printer asks for a password, and none was given";
        return false;
    }
    std::string pair = user + ":" + typed;
    // Base64 turns 3 bytes into 4, so with the closing NUL this holds a name and password of up to
    // 765 bytes together.
    char encoded[1024];
    cups_.httpEncode64_2(encoded, sizeof encoded, pair.data(), static_cast<int>(pair.size()));
    std::fill(pair.begin(), pair.end(), '\0');
    // Kept for the life of the link: send() adds it to later requests without asking again.
    authorization_ = std::string("Basic ") + encoded;
    std::fill(std::begin(encoded), std::end(encoded), '\0');
    return true;
}

// Owns the request from the call on: it is freed either once the printer answers 200 or after the
// loop. Leaving the loop by break needs *why to be set already, and also closes the connection, so
// that the next exchange starts on a fresh one.
ipp_t* PrinterLink::exchange(ipp_t* request, const std::string* document, std::string* why) {
    for (;;) {
        deadline_ = Clock::now() + timeout_;
        if (!connect(why)) break;
        // Armed half a second late so that the ordinary checks come first: with a time-out of 30
        // s, keep_waiting ends a silent wait by about 30.25 s and the watchdog acts at 30.5 s.
        // Connecting and the TLS handshake come before this and rest on keep_waiting and the
        // connection's own limit.
        watchdog_.arm(cups_.httpGetFd(http_), deadline_ + std::chrono::milliseconds(500));
        if (!send(request, document, why)) break;
        const http_status_t status = receive_status(why);
        if (status == HTTP_STATUS_OK) {
            cups_.ippDelete(request);
            ipp_t* answer = read_answer(why);
            watchdog_.disarm();
            return answer;
        }
        if (status == HTTP_STATUS_ERROR) break;
        // Both header fields are copied before finish_body(), which may close the connection and
        // free the memory they point into.
        const char* location = cups_.httpGetField(http_, HTTP_FIELD_LOCATION);
        const std::string moved_to = location != nullptr && *location ? " to " + std::string(location) : "";
        const char* asked = cups_.httpGetField(http_, HTTP_FIELD_WWW_AUTHENTICATE);
        const std::string challenge = asked != nullptr ? asked : "";
        finish_body();
        watchdog_.disarm();   // the user may take their time over a password
        if (status == HTTP_STATUS_UNAUTHORIZED && authorize(challenge, why)) {
            // The printer may have given up the idle connection while the user typed, so the next
            // round connects anew, with a new deadline.
            disconnect();
            continue;
        }
        if (status == HTTP_STATUS_UNAUTHORIZED) break;
        const std::string answer = std::to_string(static_cast<int>(status)) + " " + cups_.httpStatus(status);
        if (status >= HTTP_STATUS_MULTIPLE_CHOICES && status < HTTP_STATUS_BAD_REQUEST)
            *why = "the printer sends the job elsewhere (" + answer + moved_to +
                   "): zokps does not follow it; map the port to the printer's own URI";
        else if (status == HTTP_STATUS_UPGRADE_REQUIRED)
            *why = "the printer takes only encrypted connections (" + answer + "): use ipps://";
        else
            *why = "the printer answered " + answer;
        break;
    }
    cups_.ippDelete(request);
    disconnect();
    return nullptr;
}

}  // namespace zok::host
