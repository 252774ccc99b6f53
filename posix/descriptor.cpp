#include "posix/descriptor.h"

#include <unistd.h>

namespace zok::posix {

void Descriptor::reset(int fd) {
    // close is not retried on EINTR: on Linux the descriptor is gone either way.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

}  // namespace zok::posix
