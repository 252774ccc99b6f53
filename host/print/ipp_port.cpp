#include "host/print/ipp_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "host/print/cups_library.h"
#include "host/render/render.h"
#include "posix/temporary.h"

namespace zok::host {

namespace {

using Clock = std::chrono::steady_clock;

// How often the job's state is asked for while the printer works on it.
constexpr auto kJobPollInterval = std::chrono::milliseconds(250);
// How often a wait inside libcups comes back to ask whether time is up.
constexpr double kWaitSliceSeconds = 0.25;
// An IPP response larger than this is not one a printer gives to our requests.
constexpr size_t kMostResponseBytes = 4u << 20;
// What may follow an IPP response in its HTTP body before the connection is
// dropped instead of read to its end.
constexpr size_t kMostTrailingBytes = 64u << 10;

// What the printer says of itself before a job is sent.
struct PrinterFacts {
    std::vector<std::string> formats;
    bool accepting = true;
    std::string state;           // printer-state-reasons and printer-state-message
    bool troubled = false;       // it gives reasons other than "none"
    int sheet_width_points = 0;  // its default sheet; 0 when it does not say
    int sheet_height_points = 0;
};

// IPP job states (the job-state enumeration) that zokps tells apart.
constexpr int kJobPending = 3;
constexpr int kJobCanceled = 7;
constexpr int kJobCompleted = 9;

const char* job_state_name(int state) {
    static const char* const kNames[] = {"pending", "held", "processing", "stopped", "canceled", "aborted", "completed"};
    return state >= kJobPending && state <= kJobCompleted ? kNames[state - kJobPending] : nullptr;
}

struct JobEnd {
    int state = kJobPending;
    std::string why;   // job-state-reasons and job-state-message
};

std::string joined(const std::vector<std::string>& words, const char* separator) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += separator;
        out += word;
    }
    return out;
}

// Why a connection to host:port fails, in the system's own words: libcups
// keeps no more than a guess ("Host is down" for a refused connection), so
// the failure is tried once more here.
std::string connect_failure(const std::string& host, int port, int msec) {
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

// The last word on time: a printer that keeps libcups busy without ever
// making it wait (header lines without end) is cut off when the exchange's
// time is up, by shutting its socket, which ends whatever libcups is doing
// with it.
class Watchdog {
public:
    Watchdog() : thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Shuts fd down at the deadline unless disarmed first.
    void arm(int fd, Clock::time_point deadline) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fd_ = fd;
            deadline_ = deadline;
        }
        changed_.notify_one();
    }
    void disarm() {
        std::lock_guard<std::mutex> lock(mutex_);
        fd_ = -1;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!ending_) {
            if (fd_ < 0) {
                changed_.wait(lock);
            } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && fd_ >= 0 &&
                       Clock::now() >= deadline_) {
                ::shutdown(fd_, SHUT_RDWR);
                fd_ = -1;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int fd_ = -1;
    Clock::time_point deadline_{};
    bool ending_ = false;
    std::thread thread_;
};

// One conversation with one printer: the loaded library, the connection and
// the time each exchange may take.
class PrinterLink {
public:
    PrinterLink(const CupsLibrary& cups, const IppPrinterAddress& address, std::chrono::seconds timeout)
        : cups_(cups), address_(address), timeout_(timeout) {}
    ~PrinterLink() { disconnect(); }
    PrinterLink(const PrinterLink&) = delete;
    PrinterLink& operator=(const PrinterLink&) = delete;

    const CupsLibrary& cups() const { return cups_; }
    const IppPrinterAddress& address() const { return address_; }
    // A warning about the connection (an unverified certificate), once.
    std::string take_warning() { return std::exchange(warning_, ""); }

    // Connects, or says why it cannot.
    bool open(std::string* why) { return connect(why); }

    ipp_t* new_request(ipp_op_t operation) const {
        ipp_t* request = cups_.ippNewRequest(operation);
        cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, address_.uri.c_str());
        cups_.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups_.cupsUser());
        return request;
    }

    // Sends the request (and the document after it, when there is one) and
    // reads the printer's answer, all within the port time-out; the answer,
    // or nullptr with the reason. Takes the request.
    ipp_t* exchange(ipp_t* request, const std::string* document, std::string* why);

private:
    bool connect(std::string* why);
    void disconnect();
    bool encrypt(std::string* why);
    bool send(ipp_t* request, const std::string* document, std::string* why);
    bool send_document(const std::string& path, std::string* why);
    http_status_t receive_status(std::string* why);
    ipp_t* read_answer(std::string* why);
    void finish_body();
    bool authorize(const std::string& challenge, std::string* why);
    bool time_is_up() const { return Clock::now() >= deadline_; }
    std::string waited() const { return "the printer did not answer within " + std::to_string(timeout_.count()) + " s"; }
    std::string system_error(const char* doing) const;
    std::string library_reason(const std::string& otherwise) const;

    static int keep_waiting(http_t*, void* link) { return !static_cast<PrinterLink*>(link)->time_is_up(); }
    static ssize_t read_some(void* link, ipp_uchar_t* buffer, size_t bytes);
    static ssize_t write_some(void* link, ipp_uchar_t* buffer, size_t bytes);

    const CupsLibrary& cups_;
    const IppPrinterAddress& address_;
    std::chrono::seconds timeout_;
    Clock::time_point deadline_;
    Watchdog watchdog_;
    http_t* http_ = nullptr;
    size_t response_bytes_ = 0;
    std::string authorization_;
    std::string warning_;
};

std::string PrinterLink::system_error(const char* doing) const {
    const int error = http_ != nullptr ? cups_.httpError(http_) : errno;
    if (error == ETIMEDOUT || time_is_up()) return waited();
    return std::string(doing) + ": " + (error != 0 ? std::strerror(error) : "the connection ended");
}

// What libcups last said went wrong, when it said something.
std::string PrinterLink::library_reason(const std::string& otherwise) const {
    const char* said = cups_.cupsLastErrorString();
    if (cups_.cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE || said == nullptr || *said == '\0') return otherwise;
    return said;
}

bool PrinterLink::connect(std::string* why) {
    if (http_ != nullptr) return true;
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_).count();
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
    cups_.httpSetTimeout(http_, kWaitSliceSeconds, keep_waiting, this);
    deadline_ = Clock::now() + timeout_;
    if (cups_.httpReconnect2(http_, msec, nullptr) != 0) {
        const std::string reason = connect_failure(address_.host, address_.port, msec);
        *why = "cannot reach the printer at " + where + ": " +
               (reason == std::strerror(ETIMEDOUT) ? "no connection within " + std::to_string(timeout_.count()) + " s"
                                                   : reason);
        disconnect();
        return false;
    }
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
    const bool self_signed = cups_.cupsArrayCount(credentials) == 1;
    cups_.httpFreeCredentials(credentials);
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
    if (link->response_bytes_ + bytes > kMostResponseBytes) return -1;
    size_t have = 0;
    while (have < bytes) {
        if (link->time_is_up()) return -1;
        const ssize_t got = link->cups_.httpRead2(link->http_, reinterpret_cast<char*>(buffer) + have, bytes - have);
        if (got < 0) return -1;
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
    while (sent && (got = ::read(fd, buffer, sizeof buffer)) > 0)
        sent = !time_is_up() && cups_.httpWrite2(http_, buffer, static_cast<size_t>(got)) == got;
    ::close(fd);
    if (!sent || got < 0) *why = got < 0 ? "cannot read the job: " + std::string(std::strerror(errno))
                                         : system_error("cannot send the job");
    return sent && got == 0;
}

bool PrinterLink::send(ipp_t* request, const std::string* document, std::string* why) {
    size_t length = cups_.ippLength(request);
    if (document != nullptr) {
        struct stat status {};
        if (::stat(document->c_str(), &status) != 0) {
            *why = "cannot read the job: " + std::string(std::strerror(errno));
            return false;
        }
        length += static_cast<size_t>(status.st_size);
    }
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
    std::string scheme = challenge.substr(0, challenge.find_first_of(" ,"));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "basic") {
        *why = "the printer asks who is printing" + shown + ", in a way zokps does not answer (it answers Basic only)";
        return false;
    }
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
    char encoded[1024];
    cups_.httpEncode64_2(encoded, sizeof encoded, pair.data(), static_cast<int>(pair.size()));
    std::fill(pair.begin(), pair.end(), '\0');
    authorization_ = std::string("Basic ") + encoded;
    std::fill(std::begin(encoded), std::end(encoded), '\0');
    return true;
}

ipp_t* PrinterLink::exchange(ipp_t* request, const std::string* document, std::string* why) {
    for (;;) {
        deadline_ = Clock::now() + timeout_;
        if (!connect(why)) break;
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
        const char* location = cups_.httpGetField(http_, HTTP_FIELD_LOCATION);
        const std::string moved_to = location != nullptr && *location ? " to " + std::string(location) : "";
        const char* asked = cups_.httpGetField(http_, HTTP_FIELD_WWW_AUTHENTICATE);
        const std::string challenge = asked != nullptr ? asked : "";
        finish_body();
        watchdog_.disarm();   // the user may take their time over a password
        if (status == HTTP_STATUS_UNAUTHORIZED && authorize(challenge, why)) {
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

struct IppDelete {
    const CupsLibrary* cups;
    void operator()(ipp_t* ipp) const { cups->ippDelete(ipp); }
};
using Message = std::unique_ptr<ipp_t, IppDelete>;

std::vector<std::string> strings_of(const CupsLibrary& cups, ipp_t* message, const char* name) {
    std::vector<std::string> values;
    ipp_attribute_t* attribute = cups.ippFindAttribute(message, name, IPP_TAG_ZERO);
    for (int i = 0; attribute != nullptr && i < cups.ippGetCount(attribute); ++i) {
        const char* value = cups.ippGetString(attribute, i, nullptr);
        if (value != nullptr) values.emplace_back(value);
    }
    return values;
}

std::vector<std::string> reasons_in(const CupsLibrary& cups, ipp_t* message, const char* reasons_name) {
    std::vector<std::string> reasons = strings_of(cups, message, reasons_name);
    reasons.erase(std::remove(reasons.begin(), reasons.end(), "none"), reasons.end());
    return reasons;
}

// "media-jam-error (Paper jam)": the reasons other than "none" and the message.
std::string state_text(const CupsLibrary& cups, ipp_t* message, const char* reasons_name, const char* message_name) {
    const std::vector<std::string> reasons = reasons_in(cups, message, reasons_name);
    const std::vector<std::string> text = strings_of(cups, message, message_name);
    std::string out = joined(reasons, ", ");
    std::string said = text.empty() ? "" : text.front();
    said.erase(0, said.find_first_not_of(" \t"));
    said.erase(said.find_last_not_of(" \t") + 1);
    if (!said.empty()) out += (out.empty() ? "" : " ") + ("(" + said + ")");
    return out;
}

// The printer's answer, or nothing with the reason: the exchange failed or
// the printer refused the operation (its status and status message).
std::optional<Message> ask(PrinterLink& link, ipp_t* request, const std::string* document, std::string* why) {
    const CupsLibrary& cups = link.cups();
    Message response(link.exchange(request, document, why), IppDelete{&cups});
    if (!response) return std::nullopt;
    const ipp_status_t status = cups.ippGetStatusCode(response.get());
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        const std::vector<std::string> said = strings_of(cups, response.get(), "status-message");
        *why = std::string(cups.ippErrorString(status)) + (said.empty() || said.front().empty() ? "" : ": " + said.front());
        return std::nullopt;
    }
    return response;
}

// The default sheet from media-col-default, else from the media-default name.
void read_default_sheet(const CupsLibrary& cups, ipp_t* attributes, PrinterFacts& facts) {
    int width = 0;
    int height = 0;
    if (ipp_attribute_t* col = cups.ippFindAttribute(attributes, "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
        ipp_t* size = cups.ippGetCollection(
            cups.ippFindAttribute(cups.ippGetCollection(col, 0), "media-size", IPP_TAG_BEGIN_COLLECTION), 0);
        width = cups.ippGetInteger(cups.ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER), 0);
        height = cups.ippGetInteger(cups.ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER), 0);
    }
    if (width <= 0 || height <= 0) {
        const std::vector<std::string> name = strings_of(cups, attributes, "media-default");
        const pwg_media_t* media = name.empty() ? nullptr : cups.pwgMediaForPWG(name.front().c_str());
        width = media != nullptr ? media->width : 0;
        height = media != nullptr ? media->length : 0;
    }
    if (width > 0 && height > 0) {
        facts.sheet_width_points = hundredths_of_mm_to_points(width);
        facts.sheet_height_points = hundredths_of_mm_to_points(height);
    }
}

std::optional<PrinterFacts> ask_printer(PrinterLink& link, std::string* why) {
    static const char* const kWanted[] = {"document-format-supported", "media-col-default", "media-default",
                                          "printer-is-accepting-jobs", "printer-state-reasons",
                                          "printer-state-message"};
    const CupsLibrary& cups = link.cups();
    ipp_t* request = link.new_request(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kWanted)), nullptr, kWanted);
    std::string reason;
    const std::optional<Message> response = ask(link, request, nullptr, &reason);
    if (!response) {
        *why = "the printer does not say what it takes: " + reason;
        return std::nullopt;
    }
    ipp_t* answer = response->get();
    PrinterFacts facts;
    facts.formats = strings_of(cups, answer, "document-format-supported");
    if (ipp_attribute_t* accepting = cups.ippFindAttribute(answer, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        facts.accepting = cups.ippGetBoolean(accepting, 0) != 0;
    facts.state = state_text(cups, answer, "printer-state-reasons", "printer-state-message");
    facts.troubled = !reasons_in(cups, answer, "printer-state-reasons").empty();
    read_default_sheet(cups, answer, facts);
    return facts;
}

// The job id the printer gave the job, or 0 with the printer's reason.
int submit(PrinterLink& link, const std::string& job_name, const std::string& format, const std::string& document,
           std::string* why) {
    const CupsLibrary& cups = link.cups();
    ipp_t* request = link.new_request(IPP_OP_PRINT_JOB);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job_name.c_str());
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
    std::string reason;
    const std::optional<Message> response = ask(link, request, &document, &reason);
    const int job_id =
        response ? cups.ippGetInteger(cups.ippFindAttribute(response->get(), "job-id", IPP_TAG_INTEGER), 0) : 0;
    if (job_id <= 0) {
        *why = "the printer refused the job: " + (response ? std::string("it gave the job no id") : reason);
        return 0;
    }
    return job_id;
}

// What the printer says while it has the job: the job's state and reasons,
// and the printer's own state when it gives reasons for it.
struct Progress {
    int state = 0;
    std::string job;       // job-state-reasons and job-state-message
    std::string printer;   // printer-state-reasons and printer-state-message
    bool operator==(const Progress&) const = default;
};

std::optional<Progress> ask_progress(PrinterLink& link, int job_id, std::string* why) {
    static const char* const kJobWanted[] = {"job-state", "job-state-reasons", "job-state-message"};
    static const char* const kPrinterWanted[] = {"printer-state-reasons", "printer-state-message"};
    const CupsLibrary& cups = link.cups();
    ipp_t* request = link.new_request(IPP_OP_GET_JOB_ATTRIBUTES);
    cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kJobWanted)), nullptr, kJobWanted);
    const std::optional<Message> job = ask(link, request, nullptr, why);
    ipp_attribute_t* state = job ? cups.ippFindAttribute(job->get(), "job-state", IPP_TAG_ENUM) : nullptr;
    if (state == nullptr) {
        if (job) *why = "the printer does not say the job's state";
        return std::nullopt;
    }
    Progress progress{cups.ippGetInteger(state, 0), state_text(cups, job->get(), "job-state-reasons", "job-state-message"),
                      ""};
    ipp_t* printer_request = link.new_request(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups.ippAddStrings(printer_request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kPrinterWanted)), nullptr, kPrinterWanted);
    std::string ignored;
    const std::optional<Message> printer = ask(link, printer_request, nullptr, &ignored);
    if (printer && !reasons_in(cups, printer->get(), "printer-state-reasons").empty())
        progress.printer = state_text(cups, printer->get(), "printer-state-reasons", "printer-state-message");
    return progress;
}

// Asks for the job's state until the printer has finished with it, saying
// each change; the printer may fail to answer for up to the time-out.
std::optional<int> follow(PrinterLink& link, int job_id, Reporter& reports, const Place& place,
                          std::chrono::seconds timeout, std::string* why) {
    Progress said;
    bool lost = false;
    Clock::time_point lost_since{};
    for (;;) {
        std::string reason;
        const std::optional<Progress> progress = ask_progress(link, job_id, &reason);
        if (!progress) {
            if (!lost) lost_since = Clock::now();
            lost = true;
            if (Clock::now() - lost_since >= timeout) {
                *why = "lost job " + std::to_string(job_id) + ": " + reason;
                return std::nullopt;
            }
        } else {
            lost = false;
            const char* name = job_state_name(progress->state);
            if (name == nullptr) {
                *why = "the printer reports job " + std::to_string(job_id) + " in state " +
                       std::to_string(progress->state) + ", which is not an IPP job state";
                return std::nullopt;
            }
            if (progress->state >= kJobCanceled) {
                if (progress->state != kJobCompleted)
                    *why = "job " + std::to_string(job_id) + " was " + name +
                           (progress->job.empty() ? "" : ": " + progress->job);
                return progress->state;
            }
            if (!(*progress == said)) {
                std::string text = "job " + std::to_string(job_id) + " " + name;
                if (!progress->job.empty()) text += ": " + progress->job;
                if (!progress->printer.empty()) text += "; printer: " + progress->printer;
                reports.note(place, text);
                said = *progress;
            }
        }
        std::this_thread::sleep_for(kJobPollInterval);
    }
}

bool render_pdf(const std::string& job, const PrinterFacts& facts, const std::string& pdf, std::string* why) {
    RenderRequest request{RenderFormat::pdf, job, pdf, facts.sheet_width_points, facts.sheet_height_points};
    std::string reason;
    if (render_job(request, &reason)) return true;
    *why = "cannot render the job to PDF for the printer: " + reason;
    return false;
}

}  // namespace

bool IppSpooler::print_on(const IppPrinterAddress& address, const Place& place, const std::string& job,
                          std::string* why) {
    const CupsLibrary* cups = cups_library(why);
    if (cups == nullptr) return false;
    PrinterLink link(*cups, address, timeout_);
    const bool connected = link.open(why);
    if (const std::string warning = link.take_warning(); !warning.empty()) reports_.warning(place, warning);
    if (!connected) return false;
    const std::optional<PrinterFacts> facts = ask_printer(link, why);
    if (!facts) return false;
    if (!facts->accepting) {
        *why = "the printer does not accept jobs" + (facts->state.empty() ? "" : ": " + facts->state);
        return false;
    }
    const std::optional<std::string> format = document_format_for(facts->formats);
    if (!format) {
        *why = "the printer takes neither PostScript nor PDF (it takes " + joined(facts->formats, ", ") + ")";
        return false;
    }
    if (facts->troubled) reports_.note(place, "printer: " + facts->state);
    posix::TemporaryFile pdf("zokps-pdf");
    if (*format == kPdfFormat) {
        if (!pdf.made()) {
            *why = std::string("cannot make a file for the PDF: ") + std::strerror(errno);
            return false;
        }
        if (!render_pdf(job, *facts, pdf.path(), why)) return false;
    }
    const int job_id = submit(link, job_name_, *format, *format == kPdfFormat ? pdf.path() : job, why);
    if (job_id == 0) return false;
    const std::optional<int> end = follow(link, job_id, reports_, place, timeout_, why);
    return end == kJobCompleted;
}

std::optional<IppPrinterAddress> parse_ipp_uri(std::string_view uri, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<IppPrinterAddress> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::string missing;
    const CupsLibrary* cups = cups_library(&missing);
    if (cups == nullptr) return fail(missing);
    const std::string text(uri);
    char scheme[32];
    char user[256];
    char host[256];
    char resource[1024];
    int port = 0;
    const http_uri_status_t status = cups->httpSeparateURI(HTTP_URI_CODING_ALL, text.c_str(), scheme, sizeof scheme,
                                                           user, sizeof user, host, sizeof host, &port, resource,
                                                           sizeof resource);
    if (status < HTTP_URI_STATUS_OK)
        return fail("not a printer URI (" + std::string(cups->httpURIStatusString(status)) + "): " + text);
    const std::string_view kind(scheme);
    if (kind != "ipp" && kind != "ipps") return fail("not an ipp:// or ipps:// URI: " + text);
    if (host[0] == '\0') return fail("no printer host in " + text);
    if (user[0] != '\0') return fail("a user name or password does not belong in the printer URI: " + text);
    if (port <= 0 || port > 65535) return fail("no port number in " + text);
    return IppPrinterAddress{text, kind == "ipps", host, port, resource[0] != '\0' ? resource : "/"};
}

std::optional<std::string> document_format_for(const std::vector<std::string>& supported) {
    for (const char* format : {kPostScriptFormat, kPdfFormat})
        if (std::find(supported.begin(), supported.end(), format) != supported.end()) return std::string(format);
    return std::nullopt;
}

int hundredths_of_mm_to_points(int hundredths) {
    return static_cast<int>((static_cast<int64_t>(hundredths) * 72 + 1270) / 2540);
}

std::string ipp_job_name(std::string_view script) {
    const std::string name = std::filesystem::path(script).filename().string();
    return name.empty() ? std::string(script) : name;
}

IppSpooler::IppSpooler(std::string_view script, Reporter& reports, uint32_t timeout_seconds)
    : job_name_(ipp_job_name(script)), reports_(reports), timeout_(std::max<uint32_t>(timeout_seconds, 1)) {}

bool IppSpooler::takes(std::string_view target, std::string* error) const {
    return parse_ipp_uri(target, error).has_value();
}

void IppSpooler::deliver(const std::string& port, const std::string& target, const std::string& path) {
    std::string why;
    const Place place = Place::port(port, target);
    const std::optional<IppPrinterAddress> address = parse_ipp_uri(target, &why);
    if (address && print_on(*address, place, path, &why)) return;
    ++failed_;
    reports_.error(place, why);
}

}  // namespace zok::host
