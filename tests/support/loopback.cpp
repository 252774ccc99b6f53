#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zok::test {

int listen_on_loopback(int* port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so bind() picks a free one, and getsockname() is needed
    // to learn which.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Closing the listener at once leaves the port without one; the result is 0 when no listener could
// be opened.
int unused_loopback_port() {
    int port = 0;
    const int fd = listen_on_loopback(&port, 1);
    if (fd >= 0) ::close(fd);
    return port;
}

PrinterThatHangsUp::PrinterThatHangsUp(std::size_t bytes) {
    listener_ = listen_on_loopback(&port_, 1);
    if (listener_ >= 0) thread_ = std::thread([this, bytes] { take_and_hang_up(bytes); });
}

PrinterThatHangsUp::~PrinterThatHangsUp() {
    // Waits for the thread, which can take up to 10 seconds if no client ever connects.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

void PrinterThatHangsUp::take_and_hang_up(std::size_t bytes) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 10000) != 1) return;
    const int connection = ::accept(listener_, nullptr, nullptr);
    char buffer[4096];
    for (std::size_t taken = 0; taken < bytes;) {
        pollfd readable{connection, POLLIN, 0};
        if (::poll(&readable, 1, 10000) != 1) break;
        const ssize_t n = ::read(connection, buffer, sizeof buffer);
        if (n <= 0) break;
        // One read takes up to 4096 bytes, so more than `bytes` may be consumed before the reset.
        taken += static_cast<std::size_t>(n);
    }
    const linger reset{1, 0};   // close with a reset, not an orderly end
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(connection);
}

}  // namespace zok::test
