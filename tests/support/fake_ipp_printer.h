// A printer of our own for the tests of the ipp:// port: a server on a
// loopback port that reads each HTTP request with its IPP message and
// answers as the test's responder says, however badly (no answer, one byte
// at a time, an endless body, a redirect to itself, a demand for a
// password). What every request carried is kept for the test to look at.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zok::test {

// An IPP attribute value as it goes on the wire: its value tag and bytes.
struct IppValue {
    uint8_t tag;
    std::string bytes;
};
IppValue ipp_keyword(const std::string& text);
IppValue ipp_text(const std::string& text);
IppValue ipp_mime_type(const std::string& text);
IppValue ipp_enum(int32_t value);
IppValue ipp_integer(int32_t value);
IppValue ipp_boolean(bool value);

struct IppAttribute {
    std::string name;
    std::vector<IppValue> values;
};

// An IPP answer: the status code and, after the operation group's charset
// and language, the attributes of one group (printer 0x04 or job 0x02).
std::string ipp_answer(uint16_t status, uint32_t request_id, uint8_t group, const std::vector<IppAttribute>& attributes);

// "HTTP/1.1 200 OK" with the IPP answer as its body.
std::string http_ok(const std::string& ipp);

// IPP operations the port sends.
inline constexpr uint16_t kPrintJob = 0x0002;
inline constexpr uint16_t kGetJobAttributes = 0x0009;
inline constexpr uint16_t kGetPrinterAttributes = 0x000b;

struct ReceivedRequest {
    std::map<std::string, std::string> headers;   // names in lower case
    uint16_t operation = 0;
    uint32_t request_id = 0;
    std::map<std::string, std::string> attributes;   // the operation group's first values
    std::string document;                            // what followed the IPP message
};

// What the printer may do on a connection besides answering.
class PrinterConnection {
public:
    explicit PrinterConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    // Writes everything; false once the other end is gone.
    bool send(const std::string& bytes);
    // Waits as long as the test lasts (or until the client goes).
    void hold();
    bool stopping() const { return stopping_; }
    // Sleeps, false when the server is being stopped.
    bool pause_ms(int ms);

private:
    int fd_;
    const std::atomic<bool>& stopping_;
};

// The responder gets each request and answers on the connection; false
// closes the connection.
using Responder = std::function<bool(const ReceivedRequest&, PrinterConnection&)>;

class FakeIppPrinter {
public:
    explicit FakeIppPrinter(Responder responder);
    ~FakeIppPrinter();
    FakeIppPrinter(const FakeIppPrinter&) = delete;
    FakeIppPrinter& operator=(const FakeIppPrinter&) = delete;

    bool listening() const { return listener_ >= 0; }
    int port() const { return port_; }
    std::string uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }

    std::vector<ReceivedRequest> requests() const;
    int connections() const { return connections_; }

private:
    void serve();
    void converse(int fd);

    Responder responder_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::vector<std::thread> conversations_;
    std::thread acceptor_;
};

// The answers of a printer that works: it takes PostScript, accepts the job
// as job 1, and reports the job in the state that `job_state` gives for the
// n-th Get-Job-Attributes (0, 1, ...), with the job attributes it adds.
struct WellBehaved {
    std::function<std::vector<IppAttribute>(int query)> job_state;
    std::string answer(const ReceivedRequest& request, int* queries) const;
};

}  // namespace zok::test
