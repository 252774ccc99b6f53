/* The driver's C entry: what a device manager, an emulator or any C program
 * calls, once per graphics operation. Far pointers arrive as native pointers:
 * an emulator turns segment:offset into host addresses before the call. */
#ifndef ZOK_DRIVER_H
#define ZOK_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The five arrays of one call. control holds 12 words, int_in and pts_in the
 * counts that control[3] and control[1] give (pts_in two words a point),
 * int_out room for 45 words and pts_out room for 6 points. */
typedef struct ZokParamBlock {
    int16_t* control;
    int16_t* int_in;
    int16_t* pts_in;
    int16_t* int_out;
    int16_t* pts_out;
} ZokParamBlock;

typedef struct ZokDriver ZokDriver;

/* A driver on the host's DOS services: DOS drive D: is the current
 * directory; home_dir (may be NULL) becomes drive C:'s home directory. */
ZokDriver* zok_driver_create_host(const char* home_dir);
void zok_driver_destroy(ZokDriver* driver);

/* The 100-byte configuration area at the head of the driver file; byte 4 is
 * the output selection (0..7). */
uint8_t* zok_driver_configuration_area(ZokDriver* driver);

/* One call. When mode is 0, home_directory (drive number byte, then the
 * NUL-terminated directory text) becomes the driver's home directory.
 * Returns the operation's return value. */
int16_t zok_entry(ZokDriver* driver, const ZokParamBlock* params, uint16_t mode,
                  const uint8_t* home_directory);

#ifdef __cplusplus
}
#endif

#endif
