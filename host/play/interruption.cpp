#include "host/play/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/play/player.h"
#include "host/report/reporter.h"

namespace zok::host {

namespace {

// Every signal whose default ends the process and that a handler can catch.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// What the handler needs, prepared beforehand: it may only make calls that
// are safe in a signal handler (unlink, rmdir, write, signal, raise).
constexpr std::size_t kTextBytes = 4096;
struct PendingJob {
    char remove_path[kTextBytes];  // empty: nothing to remove
    char message[kTextBytes];      // said on standard error; empty: nothing
};
PendingJob pending{};
// Empty private directories of the run, innermost first; empty: none.
constexpr int kPrivateDirectories = 2;
char private_directories[kPrivateDirectories][kTextBytes] = {};

void copy_text(char* to, const std::string& from) {
    const std::size_t n = from.size() < kTextBytes - 1 ? from.size() : kTextBytes - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

extern "C" void on_interruption(int signal_number) {
    if (pending.remove_path[0] != '\0') ::unlink(pending.remove_path);
    // A reader that went away (SIGPIPE) is not told anything.
    if (pending.message[0] != '\0' && signal_number != SIGPIPE) {
        const ssize_t ignored = ::write(STDERR_FILENO, pending.message, std::strlen(pending.message));
        static_cast<void>(ignored);
    }
    for (const char* directory : private_directories)
        if (directory[0] != '\0') ::rmdir(directory);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

sigset_t ending_signals() {
    sigset_t all;
    sigemptyset(&all);
    for (const int signal_number : kEndingSignals) sigaddset(&all, signal_number);
    return all;
}

// The handler must not see a half-written description.
class SignalsHeld {
public:
    SignalsHeld() {
        const sigset_t all = ending_signals();
        sigprocmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

}  // namespace

// A signal the run was started with ignored (SIGHUP under nohup, SIGPIPE
// where writes report a closed pipe) stays ignored.
void install_interruption_handlers() {
    struct sigaction action {};
    action.sa_handler = on_interruption;
    action.sa_mask = ending_signals();
    for (const int signal_number : kEndingSignals) {
        struct sigaction before {};
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

void interruption_removes_directories(const std::string& inner, const std::string& outer) {
    const SignalsHeld held;
    copy_text(private_directories[0], inner);
    copy_text(private_directories[1], outer);
}

void interruption_job_started(const JobDestination& job, const Reporter& reporter) {
    const SignalsHeld held;
    if (job.kind == JobDestination::Kind::file && job.file_holds_this_job_alone) {
        // The job has no name until it is closed: nothing is removed by
        // name but the hidden one it may be written under.
        copy_text(pending.remove_path, job.hidden_path);
        copy_text(pending.message, reporter.prepared_line({Severity::error, Place::nowhere(),
                                                           "interrupted: the partial job was not given the name " +
                                                               job.host_path}));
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
