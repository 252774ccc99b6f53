// Sockets on 127.0.0.1 for the tests of socket printers: a listener on a
// port the system chooses, and a port that nobody listens on.
#pragma once

#include <cstddef>
#include <thread>

namespace zok::test {

// A listening socket (close-on-exec) on 127.0.0.1 and a free port; its
// descriptor, with the port in *port, or -1 when the system refuses.
int listen_on_loopback(int* port, int backlog = 4);

// A port of 127.0.0.1 that was free a moment ago and has no listener.
int unused_loopback_port();

// A socket printer on 127.0.0.1 that takes the first `bytes` of a job (at
// least one read) and then resets the connection.
class PrinterThatHangsUp {
public:
    explicit PrinterThatHangsUp(std::size_t bytes = 1);
    ~PrinterThatHangsUp();
    PrinterThatHangsUp(const PrinterThatHangsUp&) = delete;
    PrinterThatHangsUp& operator=(const PrinterThatHangsUp&) = delete;
    // Its port, 0 when the system refused a listener.
    int port() const { return listener_ >= 0 ? port_ : 0; }

private:
    void take_and_hang_up(std::size_t bytes);

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace zok::test
