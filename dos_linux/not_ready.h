// What to answer when a printer is not ready: the critical-error handler
// asks, a policy answers. The host fills it (a prompt on the terminal, the
// answers its command line names); the library gives up, or retries for a
// time an embedder sets. Nothing here speaks to the user.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace zok {

// The device name of an 18-byte DOS device header (bytes 10..17, trailing
// blanks removed); "PRINTER" when there is none.
std::string device_header_name(const uint8_t* device_header);

class CriticalErrorPolicy {
public:
    virtual ~CriticalErrorPolicy() = default;
    virtual CriticalAnswer decide(uint8_t error_class, uint16_t error_code, const std::string& device) = 0;
    // A new job begins: counted answers start again.
    virtual void reset() {}
};

// Gives up at once, saying nothing: the failed open says what happened.
class GiveUpPolicy final : public CriticalErrorPolicy {
public:
    CriticalAnswer decide(uint8_t, uint16_t, const std::string&) override { return CriticalAnswer::fail; }
};

// Answers retry for retry_ms from the first time the printer was not ready
// in a job, pausing pause_ms (at most what is left) before each retry, then
// fail; the time starts again at the next not-ready after that, and with
// each job.
class RetryForAWhilePolicy final : public CriticalErrorPolicy {
public:
    explicit RetryForAWhilePolicy(unsigned retry_ms, unsigned pause_ms = 100) : retry_ms_(retry_ms), pause_ms_(pause_ms) {}
    CriticalAnswer decide(uint8_t error_class, uint16_t error_code, const std::string& device) override;
    void reset() override { waiting_ = false; }

private:
    unsigned retry_ms_;
    unsigned pause_ms_;
    bool waiting_ = false;
    uint64_t started_us_ = 0;
};

}  // namespace zok
