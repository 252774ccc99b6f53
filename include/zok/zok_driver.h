/* The driver's C entry: what a device manager, an emulator or any C program
 * calls, once per graphics operation. zok_entry takes the arrays as native
 * pointers; zok_entry_far reads and writes them in an emulated 16-bit
 * machine's memory, where a caller of the environment keeps them.
 *
 * The calling convention comes named with this header (zok_calls.h, included
 * below): the control words ZOK_CONTROL_OPCODE, ZOK_CONTROL_POINTS_IN,
 * ZOK_CONTROL_POINTS_OUT, ZOK_CONTROL_WORDS_IN, ZOK_CONTROL_WORDS_OUT,
 * ZOK_CONTROL_SUB_FUNCTION and ZOK_CONTROL_HANDLE; the opcodes ZOK_OP_<NAME>
 * (ZOK_OP_OPEN_WORKSTATION, ZOK_OP_POLYLINE, ...); the escapes of ZOK_OP_ESCAPE
 * as ZOK_ESCAPE_<NAME> (ZOK_ESCAPE_PAGE_END, ...) and the drawing primitives of
 * ZOK_OP_GDP as ZOK_GDP_<NAME> (ZOK_GDP_BAR, ...). docs/operations.md, the
 * operation reference, names every operation the same way and says which
 * words and points it takes and what it answers.
 *
 * The driver's own reports (a bit image it refused, an included file it could
 * not open, a job whose output failed, a missing prologue) reach an embedder
 * through zok_driver_set_report, below. */
#ifndef ZOK_DRIVER_H
#define ZOK_DRIVER_H

#include <stdint.h>

#include "zok_calls.h"

/* What the shared library exports: this interface and nothing else. */
#if defined(__GNUC__) || defined(__clang__)
#define ZOK_API __attribute__((visibility("default")))
#else
#define ZOK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version, "MAJOR.MINOR.PATCH"; the shared library's name
 * carries MAJOR (libzokdriver.so.1). */
ZOK_API const char* zok_version(void);

/* Why the last call of this interface that failed on the calling thread
 * failed: a create whose home directory is missing, a call without a driver
 * or with missing arrays, a call refused because the driver is inside
 * another, or an open workstation that failed, with what the host said
 * (which file or port, and why: "open workstation failed: cannot create
 * C:\OUT\JOB.PS: No such file or directory"). "" until a call on this thread
 * fails; a call that succeeds leaves it as it was. The text stays valid until
 * the next failing call on the same thread. */
ZOK_API const char* zok_last_error(void);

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

/* A driver is used by one thread at a time, one call at a time: the caller
 * that shares one between threads serialises its calls. A misuse fails
 * cleanly instead of corrupting the driver: zok_entry or zok_entry_far made
 * while another entry call is inside the same driver (from another thread,
 * from a ZokMemory accessor or from the report callback) returns 0, touches
 * nothing, and zok_last_error says so; zok_driver_destroy made meanwhile
 * returns at once and the driver is destroyed when the call inside it
 * returns (the pointer is invalid after that). Different drivers may be
 * used by different threads at once. */

/* A driver on the host's DOS services: DOS drive D: is the current
 * directory; home_dir becomes the driver's home directory, its parent the
 * root of drive C:. With NULL the installation's driver directory is the
 * home: share/zokps/bundle/ZOKDRV of the prefix the library was installed
 * to, found beside the library (or the program linked with it) and else
 * where the build meant to install it. NULL, with zok_last_error saying why,
 * when the directory does not exist. */
ZOK_API ZokDriver* zok_driver_create_host(const char* home_dir);
ZOK_API void zok_driver_destroy(ZokDriver* driver);

/* The 100-byte configuration area at the head of the driver file; byte 4 is
 * the output selection (0..7). */
enum { ZOK_OUTPUT_SELECTION_BYTE = 4 };
ZOK_API uint8_t* zok_driver_configuration_area(ZokDriver* driver);

/* One call. When mode is 0, home_directory (drive number byte, then the
 * NUL-terminated directory text) becomes the driver's home directory; the
 * driver keeps the pointer, so the descriptor must stay in place. Returns
 * the operation's return value; open workstation returns 0 when it failed,
 * and zok_last_error then says why. */
ZOK_API int16_t zok_entry(ZokDriver* driver, const ZokParamBlock* params, uint16_t mode,
                          const uint8_t* home_directory);

/* What a host may ask of a driver between calls. */

/* The sheet that the last open workstation chose, in points (1/72 inch): the
 * printable area it reports plus the margins around it. Both 0 before the
 * first open workstation. */
ZOK_API void zok_driver_page_size_points(const ZokDriver* driver, int* width, int* height);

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
ZOK_API int zok_driver_job_channel(const ZokDriver* driver, ZokJobChannel* channel);

/* How many points and int_in words one call passes to the driver: it reads
 * no more of the caller's arrays than these, whatever the counts say. */
ZOK_API void zok_driver_input_capacity(int* points, int* words);

/* Bit images that the escape refused although their file opened: a header
 * that cannot be read or describes no printable image, no data behind it,
 * a placement that does not fit, bad alignment values, a bad name. The job
 * leaves such an image out; the count (since the driver was created,
 * wrapping at 65536) tells a host that it happened, the reason why. */
typedef enum ZokImageRefusal {
    ZOK_IMAGE_ACCEPTED = 0,
    ZOK_IMAGE_BAD_OPTIONS = 1,
    ZOK_IMAGE_BAD_NAME = 2,
    ZOK_IMAGE_BAD_HEADER = 3,
    ZOK_IMAGE_NO_DATA = 4,
    ZOK_IMAGE_BAD_PLACEMENT = 5
} ZokImageRefusal;

/* The number of refusals so far; *last (may be NULL) the reason of the last. */
ZOK_API unsigned zok_driver_refused_images(const ZokDriver* driver, ZokImageRefusal* last);

/* ---- Reports ---- */

/* What the driver skipped or lost while the job went on, as it happens:
 *   - a bit image it refused (escape 23 or 101), with the DOS name and why
 *     (ZOK_REPORT_WARNING; counted by zok_driver_refused_images too), or
 *     whose file could not be opened, with the host's reason
 *     (ZOK_REPORT_WARNING);
 *   - an included picture (escape 30) left out or changed, with its DOS
 *     name and why (ZOK_REPORT_WARNING; zok_driver_refused_pictures counts
 *     them), the host's reason added where the file could not be opened;
 *   - a job whose output failed (a short write, a full disk, a file the
 *     host could not complete, a port that gave up), with the target, the
 *     host's reason where it has one, and how many of the job's bytes
 *     reached it (ZOK_REPORT_ERROR, once a job): reported when the job's
 *     output closes, or as soon as the driver gives up a port whose target
 *     failed;
 *   - at open workstation, a home directory descriptor that is missing or
 *     names a directory without the prologue; otherwise no prologue file in
 *     the driver directory when the job's setup is written: the job prints
 *     an error page unless the printer already holds the prologue
 *     (ZOK_REPORT_WARNING, once a job);
 *   - a downloadable font whose file is in the font directory in neither
 *     form: the printer sets its text in a font of its own
 *     (ZOK_REPORT_WARNING, once a job and font);
 *   - any other file the driver asked for and the host could not open,
 *     with the host's reason (ZOK_REPORT_WARNING).
 * A message says what happened, with the DOS name where there is one; it
 * starts with no program name (add your own) and ends with no line end. A
 * failed open workstation is not reported here: it returns 0 and
 * zok_last_error says why. Reports change nothing: the answer in the
 * caller's arrays and the job are the same with or without a callback. */
#define ZOK_REPORT_NOTE 0
#define ZOK_REPORT_WARNING 1
#define ZOK_REPORT_ERROR 2

/* severity is one of the three above (ascending); message lives until the
 * callback returns. */
typedef void (*ZokReportFn)(void* context, int severity, const char* message);

/* Sets the callback (NULL: none) and the context it is given. The driver
 * keeps up to 8 reports of one entry call in its own fixed memory; after
 * zok_entry or zok_entry_far has written its results back, it calls the
 * callback once per report, oldest first, and once more with a warning
 * saying how many were dropped if a call made more. Without a callback the
 * reports are thrown away after each call.
 *
 * Inside the callback the driver may be asked the read-only queries
 * (zok_driver_refused_images, zok_driver_job_channel, ...). A call of
 * zok_entry or zok_entry_far from inside it is refused: it returns 0,
 * touches nothing, and zok_last_error says so. zok_driver_destroy from
 * inside it is deferred: it returns at once, the callback is given no
 * further reports, and the driver is destroyed when the entry call that
 * delivered the report returns (the pointer is invalid after that call). */
ZOK_API void zok_driver_set_report(ZokDriver* driver, ZokReportFn report, void* context);

/* What the report being delivered is about, for a callback that treats some
 * kinds in a way of its own (a host that names the job's target itself, or
 * counts lost jobs) without reading the message: */
#define ZOK_REPORT_KIND_IMAGE_REFUSED 0     /* a bit image the driver refused */
#define ZOK_REPORT_KIND_IMAGE_UNNAMED 1     /* a bit image with no usable file name */
#define ZOK_REPORT_KIND_IMAGE_NOT_OPENED 2  /* a bit image whose file could not be opened */
#define ZOK_REPORT_KIND_PICTURE_PROBLEM 3   /* an included picture left out or changed */
#define ZOK_REPORT_KIND_PICTURE_NOT_OPENED 4 /* an included picture whose file could not be opened */
#define ZOK_REPORT_KIND_OUTPUT_FAILED 5     /* the job's output failed */
#define ZOK_REPORT_KIND_NO_PROLOGUE 6       /* no prologue when the setup was written */
#define ZOK_REPORT_KIND_FONT_FILE_MISSING 7 /* a downloadable font without its file */
#define ZOK_REPORT_KIND_UNUSABLE_HOME 8     /* open workstation's home directory holds no prologue */
#define ZOK_REPORT_KIND_INPUT_NOT_OPENED 9  /* any other file the host could not open */
#define ZOK_REPORT_KIND_DROPPED 10          /* the count of a call's reports beyond the queue */

/* One of the kinds above while the callback runs; -1 outside it. */
ZOK_API int zok_driver_report_kind(const ZokDriver* driver);

/* How long a port may refuse a byte or hold XOFF before the rest of the job
 * to it is given up (default 60000 ms), and whether that happened since the
 * last open workstation. */
ZOK_API void zok_driver_set_port_timeout(ZokDriver* driver, uint32_t milliseconds);
ZOK_API int zok_driver_port_timed_out(const ZokDriver* driver);

/* ---- Callers inside an emulated 16-bit machine ---- */

/* The emulated machine's memory, one byte at a time. Addresses are 20-bit
 * real-mode addresses (0 to 0xFFFFF). The accessors must not call into the
 * same driver: an entry call from them is refused, and a destroy from them
 * waits for the end of the far call. */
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
 * is already inside a call; zok_last_error says which. A failed open
 * workstation is reported there as for zok_entry.
 *
 * The register convention of the project's own 16-bit callers: the caller
 * far-calls a trap address that holds a RETF; the emulator, on reaching it,
 * takes AX as the mode word, DS:DX as the ParamBlock and ES:BX as the
 * HomeDirectory descriptor, calls zok_entry_far, puts the return value in
 * AX and lets the RETF return. Every other register, the flags and the stack
 * are as the caller left them. */
ZOK_API int16_t zok_entry_far(ZokDriver* driver, const ZokMemory* memory,
                              uint16_t block_segment, uint16_t block_offset, uint16_t mode,
                              uint16_t home_segment, uint16_t home_offset);

/* Nonzero: every job from the next open workstation on carries the comments
 * that let page tools find its pages, fonts and included files, as the
 * configuration file's "dscform(3)" asks; 0 (the default) leaves that to the
 * configuration file. */
ZOK_API void zok_driver_set_page_comments(ZokDriver* driver, int on);

/* ---- Included pictures ---- */

/* What kept an included picture (escape 30) from printing as drawn. All but
 * ZOK_PICTURE_END_BYTES_CHANGED leave the picture out of the job; that one
 * prints it with its 0x04 and 0x1A bytes blanked, which changes a picture
 * that holds binary data. The caller's arrays are told nothing either way. */
typedef enum ZokPictureProblem {
    ZOK_PICTURE_PRINTED = 0,
    ZOK_PICTURE_NOT_OPENED = 1,          /* no such file, or it could not be read */
    ZOK_PICTURE_NOT_POSTSCRIPT = 2,      /* no "%!PS-Adobe-" in its first 1024 bytes */
    ZOK_PICTURE_NO_BOUNDING_BOX = 3,     /* no "%%BoundingBox:" in its first 1024 bytes */
    ZOK_PICTURE_TRAILER_BOX_MISSING = 4, /* "(atend)", and no box by its "%%Trailer" */
    ZOK_PICTURE_TRAILER_TOO_SHORT = 5,   /* "(atend)", in a text under 1024 bytes */
    ZOK_PICTURE_EMPTY_BOX = 6,           /* a box without width or height */
    ZOK_PICTURE_BAD_NAME = 7,            /* an empty name, or one too long for a path */
    ZOK_PICTURE_END_BYTES_CHANGED = 8    /* printed, but not as drawn */
} ZokPictureProblem;

/* The number of pictures so far (since the driver was created, wrapping at
 * 65536) that were left out or changed; *last (may be NULL) the problem of
 * the last of them. */
ZOK_API unsigned zok_driver_refused_pictures(const ZokDriver* driver, ZokPictureProblem* last);

/* The last of them in one line, with the DOS file name as the caller passed
 * it: "the picture D:\PIC.EPS is left out: it has no %%BoundingBox: in its
 * first 1024 bytes". "" before the first and for a NULL driver; valid until
 * the driver's next call. */
ZOK_API const char* zok_driver_last_picture_problem(const ZokDriver* driver);

/* Nonzero: from the next open workstation on, included pictures are copied
 * byte for byte, binary data and all, as the configuration file's
 * "epsdata(BINARY)" asks; PostScript around each picture keeps its page
 * operators and end bytes from ending the page or the job. Safe where the
 * job reaches a file, a socket or an IPP printer; a printer on a serial or
 * parallel port may end the job at a 0x04 byte. 0 (the default) leaves it
 * to the configuration file. */
ZOK_API void zok_driver_set_binary_pictures(ZokDriver* driver, int on);

/* ---- A printer that is not ready ---- */

/* What the library answers when the printer of a port is not ready as a
 * job opens it (the device does not open, the connection is refused, the
 * printer reports an error): the library never asks anyone. */
typedef enum {
    /* Give up at once: open workstation fails, and zok_last_error says why
     * (the default). */
    ZOK_NOT_READY_GIVE_UP = 0,
    /* Try again, a tenth of a second apart, until retry_ms have passed since
     * the printer was first found not ready in this job; then give up as
     * above. A retry_ms of 0 gives up at once. */
    ZOK_NOT_READY_RETRY = 1
} ZokNotReadyPolicy;

/* Sets the answer for every later job. Returns 1, or 0 (and zok_last_error
 * says why) for a NULL driver or a policy not named above; retry_ms counts
 * for ZOK_NOT_READY_RETRY only. */
ZOK_API int zok_driver_set_not_ready(ZokDriver* driver, int policy, unsigned retry_ms);

#ifdef __cplusplus
}
#endif

#endif
