// The opcode table: one row per opcode of 1..39 and 100..130, naming the
// handler and the operation. Dispatch, call scripts and traces read it.
#pragma once

#include "core/data_area.h"

namespace zok {

using Handler = void (*)(DataArea&);

struct OpcodeEntry {
    Word opcode;
    Handler handler;      // nullptr: accepted, does nothing
    const char* name;     // nullptr: no operation of that number
};

constexpr int kOpcodeTableEntries = 71;

// The row of an opcode, or nullptr outside 0..39 and 100..130.
const OpcodeEntry* find_opcode(Word opcode);

// All rows, opcodes 0..39 then 100..130.
const OpcodeEntry* opcode_rows();

}  // namespace zok
