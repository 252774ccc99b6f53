// zokps's answers when a printer is not ready: the terminal prompt DOS
// shows ("Abort, Retry, Ignore, Fail?"), the answers a --not-ready option
// names (fail, retry:N), and what each says through the run's reporter.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dos_linux/not_ready.h"

namespace zok::host {

// Where a policy says what it answered: one note a line, without the
// program's name (the reporter puts it in front); empty: it says nothing.
using PolicyNotes = std::function<void(const std::string&)>;

// Gives up at once ("fail"), and says so.
class FailPolicy : public CriticalErrorPolicy {
public:
    explicit FailPolicy(PolicyNotes say = {}) : say_(std::move(say)) {}
    CriticalAnswer decide(uint8_t error_class, uint16_t error_code, const std::string& device) override;

private:
    PolicyNotes say_;
};

// Answers retry `count` times in a job, waiting delay_ms before each retry so
// that the printer has time to come ready, then fail (after which the count
// starts again); each answer is said.
class RetryPolicy : public CriticalErrorPolicy {
public:
    RetryPolicy(int count, int delay_ms = 1000, PolicyNotes say = {})
        : count_(count), delay_ms_(delay_ms), say_(std::move(say)) {}
    CriticalAnswer decide(uint8_t error_class, uint16_t error_code, const std::string& device) override;
    void reset() override { used_ = 0; }

private:
    int count_;
    int delay_ms_;
    PolicyNotes say_;
    int used_ = 0;
};

// Asks on a terminal as DOS does: "Not ready error writing device PRINTER"
// (after "zokps: ", saying who asks),
// then "Abort, Retry, Ignore, Fail?", and reads one letter (any case) from
// in_fd, asking again after any other input; a terminal is read a character
// at a time. End of input, or no answer within timeout_ms (-1: no limit),
// gives fail.
class PromptPolicy : public CriticalErrorPolicy {
public:
    PromptPolicy(int in_fd, int out_fd, int timeout_ms = -1)
        : in_fd_(in_fd), out_fd_(out_fd), timeout_ms_(timeout_ms) {}
    CriticalAnswer decide(uint8_t error_class, uint16_t error_code, const std::string& device) override;

private:
    int in_fd_;
    int out_fd_;
    int timeout_ms_;
};

// The policy a not-ready option names: "fail" or "retry:N" (N from 0 to
// 10000). nullptr (with a reason) for anything else.
std::unique_ptr<CriticalErrorPolicy> parse_not_ready_policy(std::string_view text, std::string* error = nullptr,
                                                            int retry_delay_ms = 1000, PolicyNotes say = {});

// The messages, each made in one place.
std::string not_ready_message(const std::string& device);
std::string answered_fail_message(const std::string& device);
std::string failed_after_retries_message(const std::string& device, int count);
std::string answered_retry_message(const std::string& device, int used, int count);
std::string not_a_policy_message(std::string_view text);

}  // namespace zok::host
