// The driver entry: copy the caller's arrays in (counts clamped to the
// driver's capacities), dispatch, copy the results back.
#include "driver/entry.h"

#include <cstring>

#include "core/call_words.h"
#include "driver/operations.h"
#include "job/job_header.h"
#include "job/pages.h"

namespace zok {

namespace {

// The count is read as unsigned, so -1 becomes 65535 and is cut to the capacity. The cut value is
// stored back as well, so handlers reading the control array see the number of elements really
// copied.
UWord clamp_count(Word& count_word, UWord capacity) {
    UWord count = static_cast<UWord>(count_word);
    if (count > capacity) {
        count = capacity;
        count_word = static_cast<Word>(capacity);
    }
    return count;
}

// A zero count skips memcpy, which requires valid pointers even for zero bytes.
void copy_words(Word* to, const Word* from, UWord count) {
    if (count != 0) std::memcpy(to, from, count * sizeof(Word));
}

}  // namespace

void dispatch(DataArea& d) {
    const Operation* operation = resolve_operation(opcode_of(d.arrays), sub_function_of(d.arrays));
    if (operation != nullptr && operation->marks_page()) d.page.page_marked = 1;
    // A call without an operation still ends the wait for the document setup.
    if (d.prologue_pending != 0 && (operation == nullptr || !operation->is_job_setting())) {
        write_deferred_header(d);
        d.prologue_pending = 0;
    }
    // Most calls find no page waiting to open: they skip the call.
    if (operation != nullptr && operation->opens_page() && d.page.opening_pending != 0) open_pending_page(d);
    if (operation != nullptr && operation->handler != nullptr) operation->handler(d);
}

Word driver_entry(DataArea& d, const ParamBlock& params, UWord mode, const uint8_t* home_directory) {
    if (d.in_call != 0) return 0;
    d.in_call = 1;
    Platform& p = *d.platform;
    p.disable_interrupts();
    if (mode == 0) d.home_directory = home_directory;
    p.switch_stack(d.driver_stack + kDriverStackBytes);
    p.enable_interrupts();

    d.caller = params;
    Arrays& a = d.arrays;
    copy_words(a.control, params.control, kControlWords);
    reply(d, 0, 0);
    const UWord points = clamp_count(a.control[control::points_in], kPtsInPoints);
    copy_words(a.pts_in, params.pts_in, static_cast<UWord>(points * 2));
    const UWord words = clamp_count(a.control[control::words_in], kIntInWords);
    copy_words(a.int_in, params.int_in, words);
    d.return_value = 0;

    dispatch(d);

    if (opcode_of(a) == number(Op::open_workstation)) params.control[control::handle] = a.control[control::handle];
    // Handlers never fill more than the caller's arrays hold.
    const UWord out_points = static_cast<UWord>(a.control[control::points_out]) > kPtsOutWords / 2 ? kPtsOutWords / 2 : static_cast<UWord>(a.control[control::points_out]);
    const UWord out_words = static_cast<UWord>(a.control[control::words_out]) > kIntOutWords ? kIntOutWords : static_cast<UWord>(a.control[control::words_out]);
    params.control[control::words_out] = static_cast<Word>(out_words);
    params.control[control::points_out] = static_cast<Word>(out_points);
    copy_words(params.pts_out, a.pts_out, static_cast<UWord>(out_points * 2));
    copy_words(params.int_out, a.int_out, out_words);

    p.disable_interrupts();
    p.restore_stack();
    p.enable_interrupts();
    d.in_call = 0;
    return d.return_value;
}

}  // namespace zok
