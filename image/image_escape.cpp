// Escapes 23 and 101: a bit-image file placed into the caller's rectangle.
// The header gives the planes, pattern length, pixel proportions and the
// image's width and height; the options stretch the image, keep its
// proportions or scale it by whole multiples, and align it. The piece sent
// clips to the rectangle, maps the unit square onto the placed rectangle and
// hands the data to the prologue's "fstimg" (decoded here) or "decode"
// (decoded by the printer), all inside its own gs ... gr.
//
// The placement is worked out in wide arithmetic, so no rectangle or image
// size wraps; an image whose numbers do not fit a word is refused, as are
// headers, sizes and options the driver cannot use. A refused image sends
// nothing, and every file opened here is closed here.
#include "image/image_escape.h"

#include "core/arithmetic.h"
#include "core/file_utils.h"
#include "core/ps_writer.h"
#include "core/reports.h"
#include "image/image_data.h"

namespace zok {

namespace {

constexpr char kScanSetup[] = "/vrep 0 def /patlen exch def dup string /scan exch def /smax exch def\n";
constexpr char kClipToBox[] = "gs np mto lto lto lto clip\n";
constexpr char kMapUnitSquare[] = "translate scale\n";
constexpr char kMatrixStart[] = "1 [";
constexpr char kExpandedImage[] = "]fstimg\n";
constexpr char kCompactImage[] = "]decode\n";
constexpr char kImageEnd[] = "gr ";

constexpr int kNameWord = 5;          // escape 23
constexpr int kRotatedNameWord = 8;   // escape 101
constexpr int kRotationWord = 5;      // escape 101

constexpr int kHeaderStartBytes = 4;
constexpr int32_t kShortestHeaderWords = 8;
constexpr int32_t kLongestHeaderWords = 258;

constexpr Word kFullTurn = 3600;
constexpr Word kQuarterTurn = 900;
constexpr Word kHalfTurn = 1800;
constexpr Word kThreeQuarterTurn = 2700;

constexpr Word kLargestAlignment = 3;

using Wide = int64_t;

// ---- Options ------------------------------------------------------------------

// The flags and alignments packed into one byte: bits 0 to 2 keep aspect,
// integer x and integer y; the horizontal alignment from bit 3 (bit 3
// centre, bit 4 right), the vertical from bit 5 (bit 5 middle, bit 6
// bottom). The value 3 therefore acts as 1.
constexpr UWord kKeepAspect = 0x01;
constexpr UWord kIntegerX = 0x02;
constexpr UWord kIntegerY = 0x04;
constexpr UWord kCentre = 0x08;
constexpr UWord kRight = 0x10;
constexpr UWord kMiddle = 0x20;
constexpr UWord kBottom = 0x40;

// False for alignments outside 0..3, which would spill into the other field.
bool pack_options(const Word* in, UWord& options) {
    if (in[3] < 0 || in[3] > kLargestAlignment || in[4] < 0 || in[4] > kLargestAlignment) return false;
    options = static_cast<UWord>((in[0] != 0 ? kKeepAspect : 0u) | (in[1] != 0 ? kIntegerX : 0u) |
                                 (in[2] != 0 ? kIntegerY : 0u) | (static_cast<UWord>(in[3]) << 3) |
                                 (static_cast<UWord>(in[4]) << 5));
    return true;
}

// Any angle in tenths of a degree, to the nearest quarter turn.
Word quarter_turn(Word r) {
    int32_t a = r;
    while (a < 0) a += kFullTurn;
    while (a > kFullTurn) a -= kFullTurn;
    a = (a + kQuarterTurn / 2) / kQuarterTurn * kQuarterTurn;
    return a == kFullTurn ? Word{0} : static_cast<Word>(a);
}


// ---- Header -------------------------------------------------------------------

struct ImageHeader {
    Word planes;
    Word pattern_length;
    Word pixel_width;
    Word pixel_height;
    Word width;    // W, pixels per scan line
    Word height;   // H, scan lines
};

Word big_endian_word(const uint8_t* p) { return static_cast<Word>(static_cast<UWord>((p[0] << 8) | p[1])); }

// Reads the header through the file buffer. False when it is short, shorter
// than its eight words or longer than 258.
bool read_header(DataArea& d, Word file, ImageHeader& h) {
    uint8_t* buf = d.file_buffer;
    if (file_read(d, file, buf, kHeaderStartBytes) < kHeaderStartBytes) return false;
    const int32_t words = big_endian_word(buf + 2);
    if (words < kShortestHeaderWords || words > kLongestHeaderWords) return false;
    const UWord rest = static_cast<UWord>((words - 2) * 2);
    if (file_read(d, file, buf, rest) < rest) return false;
    h.planes = big_endian_word(buf);
    h.pattern_length = big_endian_word(buf + 2);
    h.pixel_width = big_endian_word(buf + 4);
    h.pixel_height = big_endian_word(buf + 6);
    h.width = big_endian_word(buf + 8);
    h.height = big_endian_word(buf + 10);
    return true;
}

Word bytes_per_line(Word width) { return static_cast<Word>((int32_t{width} + 7) / 8); }

ImageShape shape_of(const ImageHeader& h) {
    return {h.planes, h.pattern_length, bytes_per_line(h.width), h.height};
}

// Sizes and pixel proportions the placement can divide by, and lines and
// patterns the buffers hold.
bool header_usable(const ImageHeader& h) {
    return h.width >= 1 && h.height >= 1 && h.pixel_width >= 1 && h.pixel_height >= 1 &&
           image_shape_supported(shape_of(h));
}

// ---- Rotation -----------------------------------------------------------------

// a times the cosine and sine of a quarter turn, exactly.
Word turned_cos(Word a, Word r) {
    if (r == 0) return a;
    if (r == kHalfTurn) return static_cast<Word>(-int32_t{a});
    return 0;
}

Word turned_sin(Word a, Word r) {
    if (r == kQuarterTurn) return a;
    if (r == kThreeQuarterTurn) return static_cast<Word>(-int32_t{a});
    return 0;
}

// Width and height after the turn; both inputs are 1 or more.
struct TurnedSize {
    Wide across;
    Wide down;
};

TurnedSize turn_size(Word w, Word h, Word r) {
    return {Wide{abs_value(turned_cos(w, r))} + abs_value(turned_sin(h, r)),
            Wide{abs_value(turned_sin(w, r))} + abs_value(turned_cos(h, r))};
}

// ---- Placement ----------------------------------------------------------------

struct Rect {
    Wide left;
    Wide top;
    Wide right;
    Wide bottom;
};

struct Placement {
    UWord options;
    Rect box;      // the caller's rectangle
    Rect place;    // where the image goes
    TurnedSize image;    // IW, IH
    TurnedSize pixel;    // PW, PH
};

// a*b/c rounded to nearest, halves away from zero; c is 1 or more.
Wide mul_div_rounded(Wide a, Wide b, Wide c) {
    const Wide q = a * b * 2 / c;
    return q >= 0 ? (q + 1) / 2 : -((1 - q) / 2);
}

// The largest multiple of s not above n, but never less than s.
Wide fit_multiple(Wide n, Wide s) { return s >= n ? s : n / s * s; }

Wide height_for_width(const Placement& p, Wide w) {
    return mul_div_rounded(mul_div_rounded(w, p.image.down, p.image.across), p.pixel.down, p.pixel.across);
}

Wide width_for_height(const Placement& p, Wide h) {
    return mul_div_rounded(mul_div_rounded(h, p.image.across, p.image.down), p.pixel.across, p.pixel.down);
}

Wide box_width(const Placement& p) { return p.box.right - p.box.left + 1; }
Wide box_height(const Placement& p) { return p.box.bottom - p.box.top + 1; }

void place_size(Placement& p, Wide w, Wide h) {
    p.place.right = p.place.left + w - 1;
    p.place.bottom = p.place.top + h - 1;
}

void place_by_multiples_only(Placement& p) {
    if ((p.options & kIntegerX) != 0) p.place.right = p.place.left + fit_multiple(box_width(p), p.image.across) - 1;
    if ((p.options & kIntegerY) != 0) p.place.bottom = p.place.top + fit_multiple(box_height(p), p.image.down) - 1;
}

void place_in_proportion_by_multiples(Placement& p) {
    Wide w = fit_multiple(box_width(p), p.image.across);
    const Wide t = height_for_width(p, w);
    Wide h = fit_multiple(t, p.image.down);
    if (t > box_height(p)) {
        h = fit_multiple(box_height(p), p.image.down);
        w = fit_multiple(width_for_height(p, h), p.image.across);
    }
    place_size(p, w, h);
}

// The largest multiple of the image width that stays strictly inside the
// box in both directions, at least one.
void place_in_proportion_by_widths(Placement& p) {
    Wide k = 1;
    while (k * p.image.across < box_width(p) && height_for_width(p, k * p.image.across) < box_height(p)) ++k;
    if (k > 1) --k;
    const Wide w = k * p.image.across;
    place_size(p, w, height_for_width(p, w));
}

void place_in_proportion_by_heights(Placement& p) {
    Wide k = 1;
    while (k * p.image.down < box_height(p) && width_for_height(p, k * p.image.down) < box_width(p)) ++k;
    if (k > 1) --k;
    const Wide h = k * p.image.down;
    place_size(p, width_for_height(p, h), h);
}

void place_in_proportion(Placement& p) {
    const Wide w = width_for_height(p, box_height(p));
    if (w <= box_width(p)) {
        p.place.right = p.place.left + w - 1;
    } else {
        p.place.bottom = p.place.top + height_for_width(p, box_width(p)) - 1;
    }
}

void fit_into_box(Placement& p) {
    const UWord integer = p.options & (kIntegerX | kIntegerY);
    if ((p.options & kKeepAspect) == 0) {
        place_by_multiples_only(p);
    } else if (integer == (kIntegerX | kIntegerY)) {
        place_in_proportion_by_multiples(p);
    } else if (integer == kIntegerX) {
        place_in_proportion_by_widths(p);
    } else if (integer == kIntegerY) {
        place_in_proportion_by_heights(p);
    } else {
        place_in_proportion(p);
    }
}

void align_in_box(Placement& p) {
    Wide dx = 0;
    if ((p.options & kCentre) != 0) {
        dx = (p.box.right - p.place.right) / 2;
    } else if ((p.options & kRight) != 0) {
        dx = p.box.right - p.place.right;
    }
    Wide dy = 0;
    if ((p.options & kMiddle) != 0) {
        dy = (p.box.bottom - p.place.bottom) / 2;
    } else if ((p.options & kBottom) != 0) {
        dy = p.box.bottom - p.place.bottom;
    }
    p.place.left += dx;
    p.place.right += dx;
    p.place.top += dy;
    p.place.bottom += dy;
}

// ---- The piece of PostScript --------------------------------------------------

// The numbers the piece sends beside the header's: the flipped box edges,
// the placed size with its width widened to a multiple of 8, and the placed
// lower left corner.
struct PlacedNumbers {
    Word box_left, box_right;
    Word box_top, box_bottom;   // flipped against page_height
    Word width, height;
    Word left, bottom;          // bottom flipped
};

bool fits_word(Wide v) { return v >= INT16_MIN && v <= INT16_MAX; }

Wide widened_to_eight(Wide w) { return (w & 7) == 0 ? w : (w & ~Wide{7}) + 8; }

bool placed_numbers(const DataArea& d, const Placement& p, PlacedNumbers& n) {
    const Wide values[8] = {p.box.left,
                            p.box.right,
                            d.page_height - p.box.top,
                            d.page_height - p.box.bottom,
                            widened_to_eight(p.place.right - p.place.left + 1),
                            p.place.bottom - p.place.top + 1,
                            p.place.left,
                            d.page_height - p.place.bottom};
    for (Wide v : values) {
        if (!fits_word(v)) return false;
    }
    n = {static_cast<Word>(values[0]), static_cast<Word>(values[1]), static_cast<Word>(values[2]),
         static_cast<Word>(values[3]), static_cast<Word>(values[4]), static_cast<Word>(values[5]),
         static_cast<Word>(values[6]), static_cast<Word>(values[7])};
    return true;
}

void send_scan_setup(DataArea& d, const ImageHeader& h) {
    ps_write_int(d, bytes_per_line(h.width));
    ps_write_int(d, h.pattern_length);
    ps_write_text(d, kScanSetup);
}

// Clips to the caller's rectangle, corners (x1,y2) (x2,y2) (x2,y1) (x1,y1).
void send_box_clip(DataArea& d, const PlacedNumbers& n) {
    const Word corners[8] = {n.box_left, n.box_bottom, n.box_right, n.box_bottom,
                             n.box_right, n.box_top,   n.box_left,  n.box_top};
    for (Word v : corners) ps_write_int(d, v);
    ps_write_text(d, kClipToBox);
}

void send_unit_square_mapping(DataArea& d, const PlacedNumbers& n) {
    ps_write_int(d, n.width);
    ps_write_int(d, n.height);
    ps_write_int(d, n.left);
    ps_write_int(d, n.bottom);
    ps_write_text(d, kMapUnitSquare);
}

// Halving by an arithmetic shift: toward minus infinity.
Word halved_down(int32_t v) { return static_cast<Word>(v >= 0 ? v / 2 : -((1 - v) / 2)); }

// Maps the W by H pixels, first line at the top, onto the unit square,
// turned by r.
void send_image_matrix(DataArea& d, const ImageHeader& h, Word r) {
    const Word w = h.width;
    const Word ht = h.height;
    ps_write_int(d, turned_cos(w, r));
    ps_write_int(d, turned_sin(ht, r));
    ps_write_int(d, turned_sin(w, r));
    ps_write_int(d, turned_cos(static_cast<Word>(-int32_t{ht}), r));
    ps_write_int(d, halved_down(int32_t{w} - turned_cos(w, r) - turned_sin(w, r)));
    ps_write_int(d, halved_down(int32_t{turned_cos(ht, r)} + ht - turned_sin(ht, r)));
}

void send_image_call(DataArea& d, const ImageHeader& h, Word r) {
    ps_write_int(d, static_cast<Word>(bytes_per_line(h.width) * 8));
    ps_write_int(d, h.height);
    ps_write_text(d, kMatrixStart);
    send_image_matrix(d, h, r);
    ps_write_text(d, d.config.expand_images != 0 ? kExpandedImage : kCompactImage);
}

void send_image_data(DataArea& d, ImageReader& reader, const ImageHeader& h) {
    send_image(d, reader, shape_of(h), d.config.expand_images != 0 ? ImageForm::expanded : ImageForm::compact);
}

Placement placement_for(const DataArea& d, UWord options, const ImageHeader& h, Word r) {
    const Word* pts = d.arrays.pts_in;
    Placement p;
    p.options = options;
    p.box = {pts[0], pts[1], pts[2], pts[3]};
    p.place = p.box;
    p.image = turn_size(h.width, h.height, r);
    p.pixel = turn_size(h.pixel_width, h.pixel_height, r);
    fit_into_box(p);
    align_in_box(p);
    return p;
}

const char* refusal_reason(ImageRefusal why) {
    switch (why) {
        case ImageRefusal::options: return "its alignment values are outside 0 to 3";
        case ImageRefusal::header: return "its header cannot be read or describes no printable image";
        case ImageRefusal::no_data: return "no image data follows its header";
        case ImageRefusal::placement: return "its placement does not fit the page's numbers";
        case ImageRefusal::name:
        case ImageRefusal::none: break;
    }
    return "";
}

// A refused image sends nothing; what refused it is counted and kept for
// the host, and reported.
void refuse(DataArea& d, ImageRefusal why, const char* name) {
    d.image_refusals.count = static_cast<UWord>(d.image_refusals.count + 1u);
    d.image_refusals.last = why;
    if (why == ImageRefusal::name) {
        report(d, ReportKind::image_unnamed);
    } else {
        report(d, ReportKind::image_refused, name, refusal_reason(why));
    }
}

// Everything after the open: header, data, placement, the piece.
void print_image_file(DataArea& d, Word file, const char* name, UWord options, Word r) {
    ImageHeader h;
    if (!read_header(d, file, h) || !header_usable(h)) return refuse(d, ImageRefusal::header, name);
    ImageReader reader(d, file);
    if (reader.fill_first() == 0) return refuse(d, ImageRefusal::no_data, name);
    const Placement p = placement_for(d, options, h, r);
    PlacedNumbers n;
    if (!placed_numbers(d, p, n)) return refuse(d, ImageRefusal::placement, name);
    send_scan_setup(d, h);
    send_box_clip(d, n);
    send_unit_square_mapping(d, n);
    send_image_call(d, h, r);
    send_image_data(d, reader, h);
    ps_write_text(d, kImageEnd);
}

void print_image(DataArea& d, int name_word, Word rotation) {
    char name[kPathBytes];
    const bool named = collect_file_name(d, name_word, name);
    UWord options = 0;
    if (!pack_options(d.arrays.int_in, options)) return refuse(d, ImageRefusal::options, named ? name : "(no name)");
    if (!named) return refuse(d, ImageRefusal::name, "");
    const Word file = file_open(d, name);
    if (file == 0) return report(d, ReportKind::image_not_opened, name);
    print_image_file(d, file, name, options, rotation);
    file_close(d, file);
}

}  // namespace

void bit_image(DataArea& d) { print_image(d, kNameWord, 0); }

void rotated_bit_image(DataArea& d) {
    print_image(d, kRotatedNameWord, quarter_turn(d.arrays.int_in[kRotationWord]));
}

}  // namespace zok
