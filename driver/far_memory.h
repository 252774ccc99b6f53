// Real-mode memory of an emulated 16-bit machine, seen through the
// emulator's byte accessors: far pointers, words and runs of words.
#pragma once

#include <cstdint>

#include "zok/zok_driver.h"

namespace zok::far {

struct FarPointer {
    uint16_t segment;
    uint16_t offset;
};

// segment * 16 + offset, wrapped at 1 MiB.
uint32_t linear_address(FarPointer p);

// The pointer `bytes` further on within its segment: the offset wraps at
// 64 KiB, the segment stays.
FarPointer advanced(FarPointer p, uint16_t bytes);

uint8_t read_byte(const ZokMemory& memory, FarPointer p);
uint16_t read_word(const ZokMemory& memory, FarPointer p);
FarPointer read_far_pointer(const ZokMemory& memory, FarPointer p);
void write_word(const ZokMemory& memory, FarPointer p, uint16_t value);

void read_words(const ZokMemory& memory, FarPointer from, int16_t* to, uint16_t count);
void write_words(const ZokMemory& memory, FarPointer to, const int16_t* from, uint16_t count);

}  // namespace zok::far
