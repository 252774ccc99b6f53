#include "host/play/caller_arrays.h"

#include <algorithm>

#include "host/script/call_words.h"

namespace zok::host {

namespace {

// A count the driver handed back, as far as the caller's array reaches.
std::size_t counted(int16_t count, std::size_t per_item) {
    if (count <= 0) return 0;
    return std::min(static_cast<std::size_t>(count) * per_item, kScriptArrayWords);
}

void zero(CallerArrays::Words& words, std::size_t count) { std::fill_n(words.begin(), count, int16_t{0}); }

}  // namespace

CallerArrays::CallerArrays()
    : block_{control_.data(), int_in_.data(), pts_in_.data(), int_out_.data(), pts_out_.data()} {}

void CallerArrays::clear_last_call() {
    zero(control_, kControlWordsSet);
    zero(int_in_, int_in_written_);
    zero(pts_in_, pts_in_written_);
    zero(int_out_, std::max(int_out_written_, kDriverIntOutWords));
    zero(pts_out_, std::max(pts_out_written_, kDriverPtsOutWords));
}

const ZokParamBlock& CallerArrays::load(const ScriptCall& call) {
    // What the driver reported writing last time is read now, before the
    // control words are cleared.
    int_out_written_ = counted(control_[ZOK_CONTROL_WORDS_OUT], 1);
    pts_out_written_ = counted(control_[ZOK_CONTROL_POINTS_OUT], 2);
    clear_last_call();
    std::copy(call.ints.begin(), call.ints.end(), int_in_.begin());
    std::copy(call.pts.begin(), call.pts.end(), pts_in_.begin());
    int_in_written_ = call.ints.size();
    pts_in_written_ = call.pts.size();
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
