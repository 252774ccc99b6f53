/*
 * Runs a small HTTP server on a loopback port, records the IPP requests it gets and lets the test
 * decide on the answers. The constructor opens the listener and starts the acceptor thread, where
 * serve() gives each accepted connection a thread of its own. There converse() cuts the byte
 * stream into requests, has the IPP message parsed, stores a copy under the mutex and calls the
 * responder. The responder writes through PrinterConnection, with bytes that ipp_answer() and
 * http_ok() can build. The shared stopping_ flag ends the loops, and the destructor sets it before
 * it joins the threads.
 */
#include "tests/support/fake_ipp_printer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>

#include "tests/support/loopback.h"

namespace zok::test {

namespace {

// The highest byte comes first, and bits above the asked width are dropped: 0x0501 in two bytes
// gives 05 01.
std::string big_endian(uint32_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

// The caller checks that `count` bytes exist from `at` on. The cast to unsigned char keeps a byte
// of 0x80 or more from being sign-extended into the higher bits.
uint32_t read_big_endian(const std::string& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Only the first value carries the name. Further ones get a name of length 0, which is how IPP
// marks another value of the same attribute; an attribute without values gives no bytes. For
// "attributes-charset" the bytes are 47, 00 12, the 18 letters, 00 05, "utf-8".
std::string encoded(const IppAttribute& attribute) {
    std::string out;
    for (size_t i = 0; i < attribute.values.size(); ++i) {
        const IppValue& value = attribute.values[i];
        const std::string name = i == 0 ? attribute.name : "";
        out += static_cast<char>(value.tag) + big_endian(static_cast<uint32_t>(name.size()), 2) + name +
               big_endian(static_cast<uint32_t>(value.bytes.size()), 2) + value.bytes;
    }
    return out;
}

// Adds what the socket has to `have`; false when the client has gone.
bool read_more(int fd, std::string& have) {
    char buffer[65536];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    have.append(buffer, static_cast<size_t>(got));
    return true;
}

// The IPP message's operation, id and operation attributes; the rest is
// the document.
void parse_ipp(const std::string& body, ReceivedRequest& request) {
    // Eight bytes of version, operation and id plus at least one tag; anything shorter leaves the
    // operation and id at 0.
    if (body.size() < 9) return;
    request.operation = static_cast<uint16_t>(read_big_endian(body, 2, 2));
    request.request_id = read_big_endian(body, 4, 4);
    size_t at = 8;
    uint8_t group = 0;
    while (at < body.size()) {
        const auto tag = static_cast<uint8_t>(body[at++]);
        if (tag == 0x03) break;
        // Tags below 0x10 open a group and have neither name nor value, so no lengths may be read
        // after them.
        if (tag < 0x10) {
            group = tag;
            continue;
        }
        // A message cut short keeps the attributes read so far and leaves the document empty.
        if (at + 2 > body.size()) return;
        const uint32_t name_length = read_big_endian(body, at, 2);
        at += 2;
        if (at + name_length + 2 > body.size()) return;
        std::string name = body.substr(at, name_length);
        at += name_length;
        const uint32_t value_length = read_big_endian(body, at, 2);
        at += 2;
        if (at + value_length > body.size()) return;
        // An empty name marks a further value of the attribute before it, so skipping it keeps the
        // first value.
        if (group == 0x01 && !name.empty()) request.attributes[name] = body.substr(at, value_length);
        at += value_length;
    }
    // `at` stands just behind the end tag here, or at the end of the body when no end tag came,
    // which gives an empty document.
    request.document = body.substr(std::min(at, body.size()));
}

// The body of a chunked request, taken from the start of `data`; false
// while it is not all there.
bool unchunked(const std::string& data, std::string& body, size_t* used) {
    // Each call starts again at the first chunk, so the caller can simply append data and retry;
    // `*used` is set only on success. "5\r\nhello\r\n0\r\n\r\n" gives "hello" with 15 bytes used.
    size_t at = 0;
    body.clear();
    for (;;) {
        const size_t line_end = data.find("\r\n", at);
        if (line_end == std::string::npos) return false;
        // The size is hexadecimal, and stoul stops at the first character that is no hex digit, so
        // a chunk extension after ';' is ignored.
        const size_t size = std::stoul(data.substr(at, line_end - at), nullptr, 16);
        at = line_end + 2;
        if (size == 0) {
            if (data.size() < at + 2) return false;
            *used = at + 2;
            return true;
        }
        if (data.size() < at + size + 2) return false;
        body += data.substr(at, size);
        at += size + 2;
    }
}

}  // namespace

IppValue ipp_keyword(const std::string& text) { return {0x44, text}; }
IppValue ipp_text(const std::string& text) { return {0x41, text}; }
IppValue ipp_mime_type(const std::string& text) { return {0x49, text}; }
// Enums and integers travel as four bytes in two's complement; the cast to unsigned makes the
// shifts well defined for negative values.
IppValue ipp_enum(int32_t value) { return {0x23, big_endian(static_cast<uint32_t>(value), 4)}; }
IppValue ipp_integer(int32_t value) { return {0x21, big_endian(static_cast<uint32_t>(value), 4)}; }
IppValue ipp_boolean(bool value) { return {0x22, std::string(1, value ? '\1' : '\0')}; }

std::string ipp_answer(uint16_t status, uint32_t request_id, uint8_t group, const std::vector<IppAttribute>& attributes) {
    // The explicit length 2 is needed because the version bytes hold a zero, at which a plain C
    // string would end.
    std::string out = std::string("\x02\x00", 2) + big_endian(status, 2) + big_endian(request_id, 4);
    out += '\x01';
    // IPP wants the charset first and the language second in the operation group, so these two
    // lines must keep their order.
    out += encoded({"attributes-charset", {{0x47, "utf-8"}}});
    out += encoded({"attributes-natural-language", {{0x48, "en"}}});
    out += static_cast<char>(group);
    for (const IppAttribute& attribute : attributes) out += encoded(attribute);
    out += '\x03';
    return out;
}

// The Content-Length lets the client find the end of the answer while the connection stays open
// for its next request.
std::string http_ok(const std::string& ipp) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(ipp.size()) +
           "\r\n\r\n" + ipp;
}

// Never blocks past the server's end: a client that has gone without a
// reset can leave a send waiting for a window that never opens.
bool PrinterConnection::send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (stopping_) return false;
        pollfd watched{fd_, POLLOUT, 0};
        // The short timeout brings the loop back to the stopping_ check every 50 ms even when the
        // client reads nothing.
        if (::poll(&watched, 1, 50) <= 0) continue;
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // test program. MSG_DONTWAIT may send only part, hence the count in `sent`.
        const ssize_t put = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (put <= 0) return false;
        sent += static_cast<size_t>(put);
    }
    return true;
}

// Sleeps in steps of 10 ms to notice a stop early, so the time is rounded up: 25 ms takes three
// steps.
bool PrinterConnection::pause_ms(int ms) {
    for (int waited = 0; waited < ms && !stopping_; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !stopping_;
}

// Incoming bytes are read one at a time and thrown away; the read is there to notice that the
// client has closed.
void PrinterConnection::hold() {
    while (!stopping_) {
        pollfd watched{fd_, POLLIN, 0};
        if (::poll(&watched, 1, 50) > 0) {
            char byte;
            if (::recv(fd_, &byte, 1, 0) <= 0) return;   // the client went
        }
    }
}

FakeIppPrinter::FakeIppPrinter(Responder responder) : responder_(std::move(responder)) {
    listener_ = listen_on_loopback(&port_, 16);
    // The thread starts last, when the port and listener are set. Without a listener there is no
    // thread, and listening() tells the test so.
    if (listener_ >= 0) acceptor_ = std::thread([this] { serve(); });
}

FakeIppPrinter::~FakeIppPrinter() {
    stopping_ = true;
    // The acceptor is joined first because it appends to conversations_; only then can the vector
    // be walked. The listener is closed last since the acceptor polls it.
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& conversation : conversations_) conversation.join();
    if (listener_ >= 0) ::close(listener_);
}

std::vector<ReceivedRequest> FakeIppPrinter::requests() const {
    // The copy is made under the lock because conversations may still be adding requests.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void FakeIppPrinter::serve() {
    while (!stopping_) {
        pollfd watched{listener_, POLLIN, 0};
        if (::poll(&watched, 1, 50) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted on accept, so a connection that never sends a request counts too.
        ++connections_;
        conversations_.emplace_back([this, fd] { converse(fd); });
    }
}

void FakeIppPrinter::converse(int fd) {
    PrinterConnection connection(fd, stopping_);
    // Lives as long as the connection: bytes read beyond one request are the start of the next.
    std::string data;
    for (;;) {
        size_t header_end;
        while ((header_end = data.find("\r\n\r\n")) == std::string::npos)
            if (stopping_ || !read_more(fd, data)) return (void)::close(fd);
        ReceivedRequest request;
        // Skips the request line, which is not recorded.
        size_t line = data.find("\r\n") + 2;
        while (line < header_end) {
            const size_t next = data.find("\r\n", line);
            const std::string field = data.substr(line, next - line);
            const size_t colon = field.find(':');
            if (colon != std::string::npos) {
                std::string name = field.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                request.headers[name] = field.substr(field.find_first_not_of(' ', colon + 1));
            }
            line = next + 2;
        }
        data.erase(0, header_end + 4);
        std::string body;
        // Content-Length wins over Transfer-Encoding; with neither header the body is empty.
        if (request.headers.count("content-length")) {
            const size_t length = std::stoul(request.headers["content-length"]);
            while (data.size() < length)
                if (stopping_ || !read_more(fd, data)) return (void)::close(fd);
            body = data.substr(0, length);
            data.erase(0, length);
        } else if (request.headers.count("transfer-encoding")) {
            size_t used = 0;
            while (!unchunked(data, body, &used))
                if (stopping_ || !read_more(fd, data)) return (void)::close(fd);
            data.erase(0, used);
        }
        parse_ipp(body, request);
        {
            // Stored before the responder runs, so the test sees the request even if the answer
            // fails. The lock ends with this block, which lets a responder hold the connection
            // without blocking requests().
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        if (!responder_(request, connection)) return (void)::close(fd);
    }
}

// Gives the bare IPP message, without HTTP around it. `queries` is the caller's counter and moves
// only on Get-Job-Attributes, so the first such request gets job_state(0).
std::string WellBehaved::answer(const ReceivedRequest& request, int* queries) const {
    switch (request.operation) {
    case kGetPrinterAttributes:
        return ipp_answer(0, request.request_id, 0x04,
                          {{"document-format-supported", {ipp_mime_type("application/postscript")}},
                           {"printer-is-accepting-jobs", {ipp_boolean(true)}},
                           {"printer-state-reasons", {ipp_keyword("none")}}});
    case kPrintJob:
        return ipp_answer(0, request.request_id, 0x02,
                          {{"job-id", {ipp_integer(1)}}, {"job-state", {ipp_enum(3)}}});
    case kGetJobAttributes:
        return ipp_answer(0, request.request_id, 0x02, job_state((*queries)++));
    default:
        // 0x0501 is IPP's status for an operation that the server does not support.
        return ipp_answer(0x0501, request.request_id, 0x02, {});
    }
}

}  // namespace zok::test
