// The driver's one fixed data area: every value the driver holds between and
// during calls lives here, as a named member per subsystem. Nothing is taken
// from the heap per call; the only memory from the system is the file
// channel's output buffer, asked of the platform at open and given back at
// close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace zok {

using Word = int16_t;
using UWord = uint16_t;

// ---- Caller interface ---------------------------------------------------

// The five far pointers the device manager hands over, as native pointers.
struct ParamBlock {
    Word* control;
    Word* int_in;
    Word* pts_in;
    Word* int_out;
    Word* pts_out;
};

constexpr int kControlWords = 12;
constexpr int kIntInWords = 128;
constexpr int kPtsInWords = 256;   // 128 points
constexpr int kPtsInPoints = 128;
constexpr int kIntOutWords = 45;
constexpr int kPtsOutWords = 12;   // 6 points

struct Arrays {
    Word control[kControlWords];
    Word int_in[kIntInWords];
    Word pts_in[kPtsInWords];
    Word int_out[kIntOutWords];
    Word pts_out[kPtsOutWords];
};

// ---- Configuration area (first 100 bytes of the load image) -------------

constexpr int kConfigurationAreaBytes = 100;
constexpr int kOutputSelectionOffset = 4;

struct ConfigurationArea {
    uint8_t bytes[kConfigurationAreaBytes];
    uint8_t output_selection() const { return bytes[kOutputSelectionOffset]; }
};

// ---- Output channel ------------------------------------------------------

enum class DeviceKind : Word { file = 0, serial = 1, parallel = 2, discard = 3 };

constexpr int kOutputBufferBytes = 1024;
constexpr uint16_t kOutputBufferParagraphs = 64;
constexpr int kOutputFileNameBytes = 130;
// How long a port may refuse a byte or hold XOFF before the byte is given up
// and the failure counted; a setting the host may change.
constexpr uint32_t kDefaultPortTimeoutMs = 60000;

struct OutputChannel {
    DeviceKind kind;
    uint8_t port_number;
    char output_file_name[kOutputFileNameBytes];
    uint8_t* output_buffer;
    uint16_t buffer_fill;
    Word file_handle;
    Word is_open;          // between open_channel and close_channel
    uint32_t port_timeout_ms;
    Word port_timed_out;   // set when a bounded port wait ran out
    // What became of the bytes of the job since the channel opened: how many
    // were handed to the target, how many it took, and whether any was lost.
    uint32_t bytes_offered;
    uint32_t bytes_delivered;
    Word output_lost;
};

// ---- Configuration file --------------------------------------------------

constexpr int kFontDirectoryBytes = 98;

struct DriverConfiguration {
    char font_directory[kFontDirectoryBytes];
    Word send_eof_byte;
    Word expand_images;
    Word extra_resident_fonts;
    Word margins[4];   // left, right, top, bottom in device units
    Word dsc_form;       // 3: the job carries page and resource comments; 0: the plain job
    Word global_fonts;   // 1: downloaded fonts go into the printer's global memory
    Word binary_pictures;   // 1: included pictures are copied byte for byte
};

// The form of the job whose pages tools can find.
constexpr Word kDscForm = 3;

// ---- Font table ------------------------------------------------------------

constexpr int kFontTableEntries = 256;
constexpr int kFontPoolBytes = 8192;
constexpr UWord kNoPoolString = 0xFFFF;

// Bits of FontEntry::flags beside the attribute bits 0..3.
constexpr UWord kFontAttributeBits = 0x0F;
constexpr UWord kFontSent = 0x10;
constexpr UWord kFontEncoded = 0x20;
constexpr UWord kFontHasFile = 0x40;
constexpr UWord kKeepEncoding = 0x80;
// The job has drawn text in the font, and has downloaded it: the resources
// the job with page comments names in its trailer.
constexpr UWord kFontUsedInJob = 0x100;
constexpr UWord kFontSuppliedInJob = 0x200;
// The font's file was looked for in vain and the host told, in this job.
constexpr UWord kFontMissingReported = 0x400;

struct FontEntry {
    Word face_id;
    UWord flags;
    UWord file;   // offset into font_pool, kNoPoolString when there is no file
    UWord name;   // offset into font_pool
};

// The entry the text state last chose and the face and member bits it was
// chosen for. The choice reads only the entries' faces, their member bits and
// the count, which change only where an entry is added or the table is built
// again: both forget it (chosen_valid 0).
struct FontChoice {
    Word face;
    UWord member;
    Word index;
    Word valid;
};

struct FontTable {
    FontEntry font_table[kFontTableEntries];
    Word font_count;
    FontChoice chosen;
    UWord font_pool_fill;
    Word font_file_kind;   // 1 .PFB, 2 .PFA (set by locate_font_file)
    char font_pool[kFontPoolBytes];
};

// ---- Page state and the emitted state -------------------------------------

struct TextCache {
    Word last_gray;
    Word last_tcolor;
    Word last_tface;
    Word last_halign;
    Word last_trotate;
    Word last_txscale;
    Word last_tyscale;
    Word last_tunder;
    Word last_valign;
};

struct PageState {
    Word page_marked;
    Word page_count;
    Word alpha_reset_pending;
    // The job with page comments: a page is opened (its comment and save
    // level written) only when something is sent to it.
    Word opening_pending;
    Word setup_open;    // the setup section has not been closed yet
    Word sections;      // pages opened, the number of the last page comment
    // Set by whoever copies binary data into the job (a picture's bytes as
    // they stand): the job with page comments then says so in its header.
    Word binary_data;
};

struct JobSettings {
    Word landscape;
    Word copies;
    Word init_option;
    Word scale_choice;
};

// ---- Attributes, patterns, clipping ---------------------------------------

struct AttributeState {
    Word fill_color;
    Word fill_interior;
    Word fill_perimeter;
    Word fill_style;
    Word line_begin_style;
    Word line_color;
    Word line_end_style;
    Word line_type;
    Word line_width;
    Word marker_color;
    Word marker_height;
    Word marker_type;
    Word text_color;
    Word text_effects;
    Word text_font;
    Word text_halign;
    Word text_size_y;
    Word text_rotation;
    Word text_valign;
    Word text_size_x;
    Word writing_mode;
    Word dash_sent;   // a dash pattern has been sent in this job
};

constexpr int kUserDashBytes = 24;
constexpr int kPatternBytes = 32;
constexpr int kPatternCount = 29;   // 28 built in, number 28 the user's
constexpr int kUserPatternNumber = 28;

struct FillState {
    char user_dash[kUserDashBytes];
    uint8_t user_pattern[kPatternBytes];
    Word pattern_defined[kPatternCount];
};

struct ClipState {
    Word clip_on;
    Word clip_rect[4];   // x0, x1, y0, y1 as passed
};

// ---- Alpha text -------------------------------------------------------------

struct AlphaState {
    Word alpha_lines_left;
    Word alpha_effects;
    Word alpha_font;
    Word alpha_color;
    Word alpha_size_x;
    Word alpha_size_y;
    Word alpha_rotation;
    Word alpha_halign;
    Word alpha_valign;
    Word alpha_superscript;
    Word alpha_subscript;
    Word alpha_sizes[8];
    Word alpha_double;
    Word alpha_pitch_row;
};

// ---- Bit images ---------------------------------------------------------------

constexpr int kImageBlockBytes = 512;     // one block of the image file
constexpr int kImageScratchBytes = 512;   // one pattern or bit string of a run

// The image reader's block and the scratch that holds a run's pattern or
// bit string; used by one bit-image escape at a time.
struct ImageBuffers {
    uint8_t read_block[kImageBlockBytes];
    uint8_t run_scratch[kImageScratchBytes];
};

// Why the last bit image that the escape refused was refused. A host asks
// for it to tell its user what the job leaves out; the job is the same.
enum class ImageRefusal : Word {
    none = 0,
    options = 1,     // alignment values outside 0..3
    name = 2,        // an empty name, or one too long for a path
    header = 3,      // a header that cannot be read or describes no printable image
    no_data = 4,     // no image data behind the header
    placement = 5,   // a placement whose numbers do not fit 16 bits
};

struct ImageRefusals {
    UWord count;            // since the driver was loaded; wraps
    ImageRefusal last;
};

// ---- Reports -------------------------------------------------------------------

// What the driver tells its host of what it skipped or lost: a bounded queue
// that the C entry empties after every call. A report that finds the queue
// full is counted as dropped.
constexpr int kReportSlots = 8;
constexpr int kReportTextBytes = 200;   // the longest text with a 129-byte file name fits

struct Report {
    uint8_t severity;   // a Severity of core/reports.h
    uint8_t kind;       // a ReportKind of core/reports.h
    char text[kReportTextBytes];
};

struct ReportQueue {
    Report queue[kReportSlots];
    uint8_t count;
    UWord dropped;
};

// ---- The whole data area ----------------------------------------------------

constexpr int kDescriptionWords = 45;
constexpr int kFileBufferBytes = 1024;
constexpr int kDriverStackBytes = 2020;
constexpr int kTextScratchBytes = 4 * kIntInWords + 1;   // escaped form of 128 codes
constexpr int kPathBytes = 66;

// ---- Included pictures -------------------------------------------------------

// What kept the last included picture from printing as drawn. A host asks
// for it to tell its user what the job leaves out or changes; the job is the
// same. All but end_bytes_changed leave the picture out.
enum class PictureProblem : Word {
    none = 0,
    not_opened = 1,          // no file of that name could be opened
    not_postscript = 2,      // no PostScript mark in its first 1024 bytes
    no_bounding_box = 3,     // no bounding box in its first 1024 bytes
    trailer_box_missing = 4, // "(atend)", and the trailer holds no box
    trailer_too_short = 5,   // "(atend)", and the text is under 1024 bytes
    empty_box = 6,           // a box without width or height
    bad_name = 7,            // an empty name, or one too long for a path
    end_bytes_changed = 8,   // printed, but its 0x04 or 0x1A bytes were blanked
};

constexpr int kPictureMessageBytes = 200;

struct PictureProblems {
    UWord count;   // since the driver was loaded; wraps
    PictureProblem last;
    char last_name[kPathBytes];
    char last_message[kPictureMessageBytes];   // the last one, said in one line
};

struct DataArea {
    ConfigurationArea configuration_area;

    // Entry and dispatch.
    Arrays arrays;
    ParamBlock caller;
    const uint8_t* home_directory;   // drive byte, then NUL-terminated directory text
    Word return_value;
    Word prologue_pending;
    Word in_call;   // refuses a nested call into the entry

    OutputChannel channel;
    Word error_count;

    // Writers.
    Word page_height;

    // File utilities.
    uint8_t file_buffer[kFileBufferBytes];
    SearchRecord search_record;

    DriverConfiguration config;
    // The host's choice of the job form, which every configuration reading
    // starts from; the configuration file can ask for the form too.
    Word host_dsc_form;
    FontTable fonts;
    Word device_description[kDescriptionWords];
    JobSettings job;
    PageState page;
    TextCache text_cache;
    AttributeState attributes;
    FillState fill;
    ClipState clip;
    AlphaState alpha;
    ImageBuffers image;
    ImageRefusals image_refusals;
    ReportQueue reports;
    PictureProblems picture_problems;
    // The host's choice of the picture copy, which every configuration
    // reading starts from; the configuration file can ask for it too.
    Word host_binary_pictures;

    char text_scratch[kTextScratchBytes];
    uint8_t driver_stack[kDriverStackBytes];

    Platform* platform;
};

// The data area is a fixed object: about 20 KB, as the driver has always held.
static_assert(sizeof(DataArea) < 24 * 1024, "the driver's data area must stay small and fixed");

}  // namespace zok
