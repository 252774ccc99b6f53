// Real-mode addressing over the emulator's accessors. A run of bytes moves
// on by the 16-bit offset alone, as the processor's string moves do, so it
// wraps inside its segment; the 20-bit address wraps at 1 MiB.
#include "driver/far_memory.h"

namespace zok::far {

namespace {

constexpr uint32_t kAddressMask = 0xFFFFF;   // 20 address lines

}  // namespace

uint32_t linear_address(FarPointer p) {
    return ((static_cast<uint32_t>(p.segment) << 4) + p.offset) & kAddressMask;
}

FarPointer advanced(FarPointer p, uint16_t bytes) {
    return {p.segment, static_cast<uint16_t>(p.offset + bytes)};
}

uint8_t read_byte(const ZokMemory& memory, FarPointer p) { return memory.read(memory.context, linear_address(p)); }

uint16_t read_word(const ZokMemory& memory, FarPointer p) {
    const uint16_t low = read_byte(memory, p);
    const uint16_t high = read_byte(memory, advanced(p, 1));
    return static_cast<uint16_t>(low | (high << 8));
}

FarPointer read_far_pointer(const ZokMemory& memory, FarPointer p) {
    const uint16_t offset = read_word(memory, p);
    const uint16_t segment = read_word(memory, advanced(p, 2));
    return {segment, offset};
}

void write_word(const ZokMemory& memory, FarPointer p, uint16_t value) {
    memory.write(memory.context, linear_address(p), static_cast<uint8_t>(value & 0xFF));
    memory.write(memory.context, linear_address(advanced(p, 1)), static_cast<uint8_t>(value >> 8));
}

void read_words(const ZokMemory& memory, FarPointer from, int16_t* to, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        to[i] = static_cast<int16_t>(read_word(memory, advanced(from, static_cast<uint16_t>(2 * i))));
    }
}

void write_words(const ZokMemory& memory, FarPointer to, const int16_t* from, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        write_word(memory, advanced(to, static_cast<uint16_t>(2 * i)), static_cast<uint16_t>(from[i]));
    }
}

}  // namespace zok::far
