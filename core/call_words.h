// The words of a call's control array, by name, and the reply that says how
// many words and points a handler answers. The list below is the one place
// the indices are written: the public header include/zok/zok_calls.h is
// generated from it (tools/calls_header.cpp), and the driver, its hosts and
// the tests read the names.
#pragma once

#include "core/data_area.h"

// X(id, index, meaning): the public name is ZOK_CONTROL_ and the id in capitals.
#define ZOK_CONTROL_WORD_LIST(X)                                                            \
    X(opcode, 0, "the opcode of the call")                                                 \
    X(points_in, 1, "the number of points the caller gives in pts_in")                     \
    X(points_out, 2, "the number of points the driver answers in pts_out")                 \
    X(words_in, 3, "the number of words the caller gives in int_in")                       \
    X(words_out, 4, "the number of words the driver answers in int_out")                   \
    X(sub_function, 5, "the escape of opcode 5, the drawing primitive of opcode 11")       \
    X(handle, 6, "the workstation handle; open workstation answers it, 0 when it failed")

namespace zok::control {

#define ZOK_CONTROL_INDEX(id, index, meaning) id = index,
enum Index : int { ZOK_CONTROL_WORD_LIST(ZOK_CONTROL_INDEX) };
#undef ZOK_CONTROL_INDEX

}  // namespace zok::control

namespace zok {

inline Word opcode_of(const Arrays& a) { return a.control[control::opcode]; }
inline Word sub_function_of(const Arrays& a) { return a.control[control::sub_function]; }
// The counts the caller gave, as the entry clamped them to the arrays' sizes.
inline Word points_given(const DataArea& d) { return d.arrays.control[control::points_in]; }
inline Word words_given(const DataArea& d) { return d.arrays.control[control::words_in]; }

// What a handler answers: the first `words` of int_out and the first
// `points` of pts_out. The entry starts every call with no answer and copies
// no more than the caller's arrays hold.
inline void reply(DataArea& d, int words, int points) {
    d.arrays.control[control::words_out] = static_cast<Word>(words);
    d.arrays.control[control::points_out] = static_cast<Word>(points);
}

}  // namespace zok
