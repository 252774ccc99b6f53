// The escapes that only store job settings. They send nothing: the deferred
// header and the trailer read what they store.
#include "job/escapes.h"
#include "core/call_words.h"

namespace zok {

namespace {

constexpr Word kScale155Request = 50;
constexpr Word kScale219Request = 55;

}  // namespace

void set_landscape(DataArea& d) { d.job.landscape = d.arrays.int_in[0]; }

void set_copies(DataArea& d) { d.job.copies = d.arrays.int_in[0] > 0 ? d.arrays.int_in[0] : 1; }

void set_init_option(DataArea& d) { d.job.init_option = d.arrays.int_in[0]; }

void set_scale_choice(DataArea& d) {
    // A call that passes a single word asks for the scale alone: the second
    // word, which would otherwise be whatever an earlier call left, counts as 0.
    const Word second = words_given(d) >= 2 ? d.arrays.int_in[1] : 0;
    if (second != 0) return;
    const Word request = d.arrays.int_in[0];
    d.job.scale_choice = request == kScale155Request ? 1 : request == kScale219Request ? 2 : 0;
}

}  // namespace zok
