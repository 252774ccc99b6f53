/*
 * Decides what a job does when its printer is not ready: fail at once, retry a set number of
 * times, or ask at a terminal. The three decide methods ignore the error class and code and use
 * only the device name, for their messages. RetryPolicy carries its count from one call to the
 * next, so one object has to serve a whole job; the other two keep nothing between calls.
 * parse_not_ready_policy builds the fail and retry policies from option text, never the prompting
 * one.
 */
#include "host/print/not_ready.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>

#include "dos_linux/dos_paths.h"
#include "host/report/reporter.h"
#include "posix/io.h"

namespace zok::host {

namespace {

constexpr const char* kQuestion = "Abort, Retry, Ignore, Fail?";

// A report to fd; -1 reports nothing.
void write_text(int fd, const std::string& text) {
    if (fd >= 0) posix::write_all(fd, text.data(), text.size());
}

// The monotonic clock does not jump when the date is set. The value wraps after about 49.7 days,
// but an unsigned difference stays right across the wrap: from 4294967290 to 10 is 16 ms.
uint32_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}

CriticalAnswer answer_for(char upper) {
    switch (upper) {
        case 'A': return CriticalAnswer::abort;
        case 'R': return CriticalAnswer::retry;
        case 'I': return CriticalAnswer::ignore;
        default: return CriticalAnswer::fail;
    }
}

}  // namespace

std::string not_ready_message(const std::string& device) { return "Not ready error writing device " + device; }

std::string answered_fail_message(const std::string& device) { return not_ready_message(device) + ": answered Fail"; }

std::string failed_after_retries_message(const std::string& device, int count) {
    return not_ready_message(device) + ": answered Fail after " + std::to_string(count) +
           (count == 1 ? " retry" : " retries");
}

std::string answered_retry_message(const std::string& device, int used, int count) {
    return not_ready_message(device) + ": answered Retry (" + std::to_string(used) + " of " + std::to_string(count) +
           ")";
}

std::string not_a_policy_message(std::string_view text) {
    return "not a not-ready policy (fail or retry:N): " + std::string(text);
}

CriticalAnswer FailPolicy::decide(uint8_t, uint16_t, const std::string& device) {
    if (say_) say_(answered_fail_message(device));
    return CriticalAnswer::fail;
}

// With a count of 2 the answers are Retry (1 of 2), Retry (2 of 2), then Fail after 2 retries. A
// count of 0 fails at the first call.
CriticalAnswer RetryPolicy::decide(uint8_t, uint16_t, const std::string& device) {
    if (used_ >= count_) {
        used_ = 0;  // the next time the printer is not ready, it gets its retries again
        if (say_) say_(failed_after_retries_message(device, count_));
        return CriticalAnswer::fail;
    }
    ++used_;
    if (say_) say_(answered_retry_message(device, used_, count_));
    // The note is said before the wait, so the user knows why the job pauses. The wait blocks the
    // caller.
    if (delay_ms_ > 0) posix::sleep_ms(delay_ms_);
    return CriticalAnswer::retry;
}

CriticalAnswer PromptPolicy::decide(uint8_t, uint16_t, const std::string& device) {
    // A terminal gives the letter as soon as it is typed, as DOS reads it.
    termios saved;
    bool terminal = ::isatty(in_fd_) == 1 && tcgetattr(in_fd_, &saved) == 0;
    // A terminal that echoes shows the typed letter itself; for other input the letter is written
    // out below.
    bool echoed = terminal && (saved.c_lflag & ECHO);
    if (terminal) {
        termios t = saved;
        // In line mode the terminal would hold the letter back until Enter. With VMIN 1 and VTIME
        // 0 a read returns at the first byte, and the time limit is left to wait_until_ready.
        t.c_lflag &= ~ICANON;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(in_fd_, TCSANOW, &t);
    }
    // The question is the terminal's, as DOS asks it, said by the program.
    write_text(out_fd_, "\n" + program_place() + " " + not_ready_message(device) + "\n" + kQuestion);
    CriticalAnswer answer = CriticalAnswer::fail;
    uint32_t start = now_ms();
    for (;;) {
        int left = -1;
        if (timeout_ms_ >= 0) {
            // Worked out afresh on each pass, so wrong keys do not extend the limit: with 5000 ms
            // allowed and 1200 gone, 3800 remain.
            left = timeout_ms_ - static_cast<int>(now_ms() - start);
            if (left < 0) left = 0;
        }
        if (!posix::wait_until_ready(in_fd_, POLLIN, left)) break;
        char c;
        if (posix::read_some(in_fd_, &c, 1) != 1) break;
        // Line ends are skipped without asking again, so the input "x", Enter, "r" repeats the
        // question once, for the x.
        if (c == '\n' || c == '\r') continue;
        const char u = dos_upper(c);
        if (u == 'A' || u == 'R' || u == 'I' || u == 'F') {
            if (!echoed) write_text(out_fd_, std::string(1, c));
            answer = answer_for(u);
            break;
        }
        write_text(out_fd_, std::string("\n") + kQuestion);
    }
    write_text(out_fd_, "\n");
    // The loop is left only by break, so each way out, an answer, a time-out or the end of input,
    // comes here and gives the terminal its old mode back.
    if (terminal) tcsetattr(in_fd_, TCSANOW, &saved);
    return answer;
}

std::unique_ptr<CriticalErrorPolicy> parse_not_ready_policy(std::string_view text, std::string* error,
                                                            int retry_delay_ms, PolicyNotes say) {
    if (text == "fail") return std::make_unique<FailPolicy>(std::move(say));
    if (text.substr(0, 6) == "retry:") {
        std::string_view count = text.substr(6);
        // Digits only, at most five of them, so stoi can neither throw nor overflow. "retry:00003"
        // means 3; "retry:10001" passes here but fails the range test below.
        if (!count.empty() && count.size() <= 5 && count.find_first_not_of("0123456789") == std::string_view::npos) {
            int n = std::stoi(std::string(count));
            if (n <= 10000) return std::make_unique<RetryPolicy>(n, retry_delay_ms, std::move(say));
        }
    }
    if (error) *error = not_a_policy_message(text);
    return nullptr;
}

}  // namespace zok::host
