// One exchange after another with one IPP printer, over libcups's HTTP and
// TLS: each request (with the document after it, for a job) and its whole
// answer within the port time-out, however the printer behaves. No redirect
// is followed; a password is sent only over an encrypted connection and
// asked for only of a user at a terminal; an encrypted connection's
// certificate is judged by libcups's policy.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "host/print/cups_library.h"
#include "host/print/ipp_port.h"

namespace zok::host {

using IppClock = std::chrono::steady_clock;

// The last word on time: a printer that keeps libcups busy without ever
// making it wait (header lines without end) is cut off when the exchange's
// time is up, by shutting its socket, which ends whatever libcups is doing
// with it.
class Watchdog {
public:
    Watchdog();
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Shuts fd down at the deadline unless disarmed first.
    void arm(int fd, IppClock::time_point deadline);
    void disarm();

private:
    void watch();

    std::mutex mutex_;
    std::condition_variable changed_;
    int fd_ = -1;
    IppClock::time_point deadline_{};
    bool ending_ = false;
    std::thread thread_;
};

// One conversation with one printer: the loaded library, the connection and
// the time each exchange may take. Used by one thread.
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
    bool time_is_up() const { return IppClock::now() >= deadline_; }
    std::string waited() const { return "the printer did not answer within " + std::to_string(timeout_.count()) + " s"; }
    std::string system_error(const char* doing) const;
    std::string library_reason(const std::string& otherwise) const;

    static int keep_waiting(http_t*, void* link) { return !static_cast<PrinterLink*>(link)->time_is_up(); }
    static ssize_t read_some(void* link, ipp_uchar_t* buffer, size_t bytes);
    static ssize_t write_some(void* link, ipp_uchar_t* buffer, size_t bytes);

    const CupsLibrary& cups_;
    const IppPrinterAddress& address_;
    std::chrono::seconds timeout_;
    IppClock::time_point deadline_;
    Watchdog watchdog_;
    http_t* http_ = nullptr;
    size_t response_bytes_ = 0;
    std::string authorization_;
    std::string warning_;
};

}  // namespace zok::host
