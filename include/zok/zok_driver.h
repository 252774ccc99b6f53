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
enum { ZOK_OUTPUT_SELECTION_BYTE = 4 };
uint8_t* zok_driver_configuration_area(ZokDriver* driver);

/* One call. When mode is 0, home_directory (drive number byte, then the
 * NUL-terminated directory text) becomes the driver's home directory.
 * Returns the operation's return value. */
int16_t zok_entry(ZokDriver* driver, const ZokParamBlock* params, uint16_t mode,
                  const uint8_t* home_directory);

/* What a host may ask of a driver between calls. */

/* The sheet that the last open workstation chose, in points (1/72 inch): the
 * printable area it reports plus the margins around it. Both 0 before the
 * first open workstation. */
void zok_driver_page_size_points(const ZokDriver* driver, int* width, int* height);

/* Where the job of the last open workstation goes. */
typedef enum ZokChannelKind {
    ZOK_CHANNEL_FILE = 0,
    ZOK_CHANNEL_SERIAL = 1,
    ZOK_CHANNEL_PARALLEL = 2,
    ZOK_CHANNEL_DISCARD = 3
} ZokChannelKind;

typedef struct ZokJobChannel {
    ZokChannelKind kind;
    int port_number;          /* 0 for COM1 or LPT1 */
    const char* file_name;    /* the DOS file name, for ZOK_CHANNEL_FILE */
    int is_open;              /* between a successful open and close workstation */
} ZokJobChannel;

/* Fills *channel; 0 when driver or channel is NULL. The file name lives as
 * long as the driver, until the next open workstation. */
int zok_driver_job_channel(const ZokDriver* driver, ZokJobChannel* channel);

/* How long a port may refuse a byte or hold XOFF before the rest of the job
 * to it is given up (default 60000 ms), and whether that happened since the
 * last open workstation. */
void zok_driver_set_port_timeout(ZokDriver* driver, uint32_t milliseconds);
int zok_driver_port_timed_out(const ZokDriver* driver);

#ifdef __cplusplus
}
#endif

#endif
