/* The driver's entry for a caller inside an emulated 16-bit machine: the
 * ParamBlock, its five arrays and the home directory descriptor stay in the
 * emulated memory, reached through the emulator's own byte accessors. */
#ifndef ZOK_FAR_ENTRY_H
#define ZOK_FAR_ENTRY_H

#include <stdint.h>

#include "core/zok_driver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The emulated machine's memory, one byte at a time. Addresses are 20-bit
 * real-mode addresses (0 to 0xFFFFF). The accessors must not call into the
 * same driver. */
typedef struct ZokMemory {
    void* context;
    uint8_t (*read)(void* context, uint32_t address);
    void (*write)(void* context, uint32_t address, uint8_t value);
} ZokMemory;

/* One call of the driver for a 16-bit caller, as zok_entry does it for a
 * native one.
 *
 * Addressing is that of real mode. A far pointer segment:offset stands at
 * segment * 16 + offset. An array or a word runs on by incrementing the
 * 16-bit offset, so it wraps to offset 0 of the same segment at the
 * segment's end (a word at offset 0xFFFF has its high byte at offset 0); the
 * address itself wraps at 1 MiB, as on a machine whose address line 20 is
 * off (0xFFFF:0x0010 is address 0). Words are little-endian.
 *
 * What is read: the ParamBlock at block_segment:block_offset, five far
 * pointers (offset word, then segment word) to control, int_in, pts_in,
 * int_out and pts_out in this order; the 12 words of control; control[1]
 * points of pts_in and control[3] words of int_in, each count taken unsigned
 * and clamped to the driver's capacity (128 points, 128 words); nothing of
 * int_out and pts_out. For mode 0 also the HomeDirectory descriptor at
 * home_segment:home_offset (drive number byte, then the directory text up to
 * its NUL); the driver keeps its own copy, so the emulated memory may change
 * afterwards. A directory text longer than any home path the driver can
 * build is kept cut short, which fails the same way. Any other mode leaves the
 * home directory as it was and reads nothing at home_segment:home_offset.
 *
 * What is written back, and nothing else: control[6] after open workstation
 * (opcode 1), control[4] and control[2] (the output counts, at most 45 words
 * and 6 points), then control[2] points of pts_out and control[4] words of
 * int_out. The caller's control[1] and control[3] keep the counts it gave.
 *
 * Returns the operation's return value. Returns 0 and touches nothing when
 * driver or memory is NULL, when an accessor is missing, or when the driver
 * is already inside a call.
 *
 * The register convention of the project's own 16-bit callers: the caller
 * far-calls a trap address that holds a RETF; the emulator, on reaching it,
 * takes AX as the mode word, DS:DX as the ParamBlock and ES:BX as the
 * HomeDirectory descriptor, calls zok_entry_far, puts the return value in
 * AX and lets the RETF return. Every other register, the flags and the stack
 * are as the caller left them. */
int16_t zok_entry_far(ZokDriver* driver, const ZokMemory* memory, uint16_t block_segment, uint16_t block_offset,
                      uint16_t mode, uint16_t home_segment, uint16_t home_offset);

#ifdef __cplusplus
}
#endif

#endif
