#include "host/play/caller_arrays.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/script/call_words.h"

namespace zok::host {

namespace {

// A count the driver handed back, as far as the caller's array reaches.
std::size_t counted(int16_t count, std::size_t per_item) {
    if (count <= 0) return 0;
    return std::min(static_cast<std::size_t>(count) * per_item, kScriptArrayWords);
}

// Gives words [0, count) the call's own, zero beyond them up to what the
// last call wrote (`written`, then set to count).
void refill(CallerArrays::Words& words, std::size_t& written, const std::vector<int16_t>& given) {
    const std::size_t count = std::min(given.size(), kScriptArrayWords);
    if (count != 0) std::memcpy(words.data(), given.data(), count * sizeof(int16_t));
    if (written > count) std::memset(words.data() + count, 0, (written - count) * sizeof(int16_t));
    written = count;
}

// The first `fixed` words always, the rest up to `count` when there are
// more: the fixed part is a store of known size, which the compiler writes
// out in a few instructions.
template <std::size_t fixed>
void zero_at_least(CallerArrays::Words& words, std::size_t count) {
    std::memset(words.data(), 0, fixed * sizeof(int16_t));
    if (count > fixed) std::memset(words.data() + fixed, 0, (count - fixed) * sizeof(int16_t));
}

}  // namespace

CallerArrays::CallerArrays()
    : block_{control_.data(), int_in_.data(), pts_in_.data(), int_out_.data(), pts_out_.data()} {}

// What the caller's words of int_in and pts_in are not given by the next
// call is zeroed as refill() gives them.
void CallerArrays::clear_last_call() {
    zero_at_least<kControlWordsSet>(control_, 0);
    zero_at_least<kDriverIntOutWords>(int_out_, int_out_written_);
    zero_at_least<kDriverPtsOutWords>(pts_out_, pts_out_written_);
}

const ZokParamBlock& CallerArrays::load(const ScriptCall& call) {
    // What the driver reported writing last time is read now, before the
    // control words are cleared.
    int_out_written_ = counted(control_[ZOK_CONTROL_WORDS_OUT], 1);
    pts_out_written_ = counted(control_[ZOK_CONTROL_POINTS_OUT], 2);
    clear_last_call();
    // A script's line holds at most kScriptArrayWords words of each.
    refill(int_in_, int_in_written_, call.ints);
    refill(pts_in_, pts_in_written_, call.pts);
    control_[ZOK_CONTROL_OPCODE] = call.opcode;
    control_[ZOK_CONTROL_POINTS_IN] = static_cast<int16_t>(call.pts.size() / 2);
    control_[ZOK_CONTROL_WORDS_IN] = static_cast<int16_t>(call.ints.size());
    control_[ZOK_CONTROL_SUB_FUNCTION] = call.sub;
    control_[ZOK_CONTROL_HANDLE] = kWorkstationHandle;
    for (const auto& [index, value] : call.ctl) control_[static_cast<std::size_t>(index)] = value;
    return block_;
}

std::span<const int16_t> CallerArrays::int_out() const {
    return {int_out_.data(), counted(control_[ZOK_CONTROL_WORDS_OUT], 1)};
}

std::span<const int16_t> CallerArrays::pts_out() const {
    return {pts_out_.data(), counted(control_[ZOK_CONTROL_POINTS_OUT], 2)};
}

}  // namespace zok::host
