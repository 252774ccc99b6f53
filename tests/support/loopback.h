// Sockets on 127.0.0.1 for the tests of socket printers: a listener on a
// port the system chooses, and a port that nobody listens on.
#pragma once

namespace zok::test {

// A listening socket (close-on-exec) on 127.0.0.1 and a free port; its
// descriptor, with the port in *port, or -1 when the system refuses.
int listen_on_loopback(int* port, int backlog = 4);

// A port of 127.0.0.1 that was free a moment ago and has no listener.
int unused_loopback_port();

}  // namespace zok::test
