#include "host/play/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/play/player.h"
#include "host/report/reporter.h"

namespace zok::host {

namespace {

// What the handler needs, prepared beforehand: it may only make calls that
// are safe in a signal handler (unlink, write, signal, raise).
constexpr std::size_t kTextBytes = 4096;
struct PendingJob {
    char remove_path[kTextBytes];  // empty: nothing to remove
    char message[kTextBytes];      // said on standard error; empty: nothing
};
PendingJob pending{};

void copy_text(char* to, const std::string& from) {
    const std::size_t n = from.size() < kTextBytes - 1 ? from.size() : kTextBytes - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

extern "C" void on_interruption(int signal_number) {
    if (pending.remove_path[0] != '\0') ::unlink(pending.remove_path);
    if (pending.message[0] != '\0') {
        const ssize_t ignored = ::write(STDERR_FILENO, pending.message, std::strlen(pending.message));
        static_cast<void>(ignored);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// The handler must not see a half-written description.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGINT);
        sigaddset(&both, SIGTERM);
        sigprocmask(SIG_BLOCK, &both, &saved_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

}  // namespace

void install_interruption_handlers() {
    struct sigaction action {};
    action.sa_handler = on_interruption;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void interruption_job_started(const JobDestination& job, const Reporter& reporter) {
    const SignalsHeld held;
    if (job.kind == JobDestination::Kind::file && job.file_holds_this_job_alone) {
        copy_text(pending.remove_path, job.host_path);
        copy_text(pending.message, reporter.prepared_line({Severity::error, Place::nowhere(),
                                                           "interrupted: the partial job " + job.host_path +
                                                               " was removed"}));
    } else if (job.kind == JobDestination::Kind::discard) {
        pending = PendingJob{};
    } else {
        pending.remove_path[0] = '\0';
        copy_text(pending.message, reporter.prepared_line({Severity::error, Place::nowhere(),
                                                           "interrupted: the job to " + job.description +
                                                               " is incomplete"}));
    }
}

void interruption_job_ended() {
    const SignalsHeld held;
    pending = PendingJob{};
}

}  // namespace zok::host
