// The caller's five arrays, kept from call to call. Every call finds them as
// fresh arrays of kScriptArrayWords words, zero beyond what its own line
// supplies; to give it that, only the words the previous call wrote are
// zeroed: what its line supplied and what the driver handed back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/script/call_script.h"
#include "zok/zok_driver.h"

namespace zok::host {

// The most the driver hands back: int_out and pts_out as its entry
// describes them (45 words, 6 points). Zeroed after every call whatever the
// counts it reported, so a word it wrote without counting it cannot linger.
inline constexpr std::size_t kDriverIntOutWords = 45;
inline constexpr std::size_t kDriverPtsOutWords = 12;
// control[0] to control[11]: the words a call and its ctl overrides set.
inline constexpr std::size_t kControlWordsSet = ZOK_CONTROL_LENGTH;

class CallerArrays {
public:
    using Words = std::array<int16_t, kScriptArrayWords>;

    CallerArrays();

    // Clears what the last call wrote, then fills the arrays for `call` as
    // the environment does: control[0] the opcode, [1] the points given, [3]
    // the int_in words given, [5] the sub-function, [6] the workstation
    // handle, every other word 0, then the ctl overrides.
    const ZokParamBlock& load(const ScriptCall& call);

    // What the driver handed back, as far as the arrays reach: the first
    // control[4] words of int_out, the first 2·control[2] of pts_out.
    std::span<const int16_t> int_out() const;
    std::span<const int16_t> pts_out() const;
    const Words& control() const { return control_; }

    // For tests: every array as the next call would find it, before load().
    const Words& int_in() const { return int_in_; }
    const Words& pts_in() const { return pts_in_; }
    const Words& all_int_out() const { return int_out_; }
    const Words& all_pts_out() const { return pts_out_; }

private:
    void clear_last_call();

    Words control_{};
    Words int_in_{};
    Words pts_in_{};
    Words int_out_{};
    Words pts_out_{};
    std::size_t int_in_written_ = 0;
    std::size_t pts_in_written_ = 0;
    std::size_t int_out_written_ = 0;
    std::size_t pts_out_written_ = 0;
    ZokParamBlock block_{};
};

}  // namespace zok::host
