// The entry for a caller inside an emulated 16-bit machine: the caller's
// arrays are read in from its memory into native arrays, the driver's own
// entry runs the call on them, and exactly what that entry hands back to a
// caller is written out again.
#include "driver/far_entry.h"

#include "core/call_words.h"
#include "driver/api_errors.h"
#include "driver/call_guard.h"
#include "driver/driver_handle.h"
#include "driver/entry.h"
#include "driver/entry_call.h"
#include "driver/far_memory.h"
#include "driver/operations.h"
#include "driver/report_delivery.h"
#include "zok/zok_driver.h"

namespace zok::far {

namespace {

struct CallerPointers {
    FarPointer control;
    FarPointer int_in;
    FarPointer pts_in;
    FarPointer int_out;
    FarPointer pts_out;
};

constexpr uint16_t kFarPointerBytes = 4;
constexpr uint16_t kWordBytes = 2;

FarPointer control_word(FarPointer control, int index) {
    return advanced(control, static_cast<uint16_t>(index * kWordBytes));
}

CallerPointers read_param_block(const ZokMemory& memory, FarPointer block) {
    CallerPointers p{};
    FarPointer* const fields[] = {&p.control, &p.int_in, &p.pts_in, &p.int_out, &p.pts_out};
    uint16_t at = 0;
    for (FarPointer* field : fields) {
        *field = read_far_pointer(memory, advanced(block, at));
        at = static_cast<uint16_t>(at + kFarPointerBytes);
    }
    return p;
}

// The count the entry copies: unsigned, at most the capacity.
UWord clamped(Word count, int capacity) {
    const UWord n = static_cast<UWord>(count);
    return n > capacity ? static_cast<UWord>(capacity) : n;
}

void read_arrays_in(const ZokMemory& memory, const CallerPointers& p, Arrays& a) {
    read_words(memory, p.control, a.control, kControlWords);
    read_words(memory, p.pts_in, a.pts_in, static_cast<UWord>(clamped(a.control[control::points_in], kPtsInPoints) * 2));
    read_words(memory, p.int_in, a.int_in, clamped(a.control[control::words_in], kIntInWords));
}

// The entry has clamped the output counts to what the arrays hold, so they
// are also what it copied back.
void write_results_out(const ZokMemory& memory, const CallerPointers& p, const Arrays& a) {
    if (opcode_of(a) == number(Op::open_workstation)) write_word(memory, control_word(p.control, control::handle), static_cast<UWord>(a.control[control::handle]));
    write_word(memory, control_word(p.control, control::words_out), static_cast<UWord>(a.control[control::words_out]));
    write_word(memory, control_word(p.control, control::points_out), static_cast<UWord>(a.control[control::points_out]));
    write_words(memory, p.pts_out, a.pts_out, static_cast<UWord>(static_cast<UWord>(a.control[control::points_out]) * 2));
    write_words(memory, p.int_out, a.int_out, static_cast<UWord>(a.control[control::words_out]));
}

// The driver keeps a pointer to the descriptor for as long as it is loaded,
// while the emulated memory may change under it: the handle holds a copy.
const uint8_t* keep_home_directory(uint8_t* copy, const ZokMemory& memory, FarPointer home) {
    copy[0] = read_byte(memory, home);
    int i = 1;
    for (; i < kHomeDirectoryCopyBytes - 1; ++i) {
        copy[i] = read_byte(memory, advanced(home, static_cast<uint16_t>(i)));
        if (copy[i] == 0) return copy;
    }
    copy[i] = 0;
    return copy;
}

bool usable(const ZokMemory* memory) {
    return memory != nullptr && memory->read != nullptr && memory->write != nullptr;
}

}  // namespace

}  // namespace zok::far

extern "C" int16_t zok_entry_far(ZokDriver* driver, const ZokMemory* memory, uint16_t block_segment,
                                 uint16_t block_offset, uint16_t mode, uint16_t home_segment, uint16_t home_offset) {
    using namespace zok::far;
    if (driver == nullptr || !usable(memory)) {
        zok::api::fail(driver == nullptr ? "zok_entry_far: no driver" : "zok_entry_far: no memory accessors");
        return 0;
    }
    // Held while the accessors run too: they may not re-enter nor destroy it.
    const zok::api::CallGuard guard(*driver);
    if (!guard.held("zok_entry_far")) return 0;
    const CallerPointers pointers = read_param_block(*memory, {block_segment, block_offset});
    // The caller's five arrays, as a native caller would hold them.
    zok::Arrays arrays;
    read_arrays_in(*memory, pointers, arrays);
    const uint8_t* home = nullptr;
    if (mode == 0) home = keep_home_directory(driver->far_home_directory, *memory, {home_segment, home_offset});
    const zok::ParamBlock block{arrays.control, arrays.int_in, arrays.pts_in, arrays.int_out, arrays.pts_out};
    const int16_t result = zok::api::call_entry(*driver, block, mode, home);
    write_results_out(*memory, pointers, arrays);
    if (zok::api::has_reports(*driver)) zok::api::deliver_reports(*driver);
    return result;
}
