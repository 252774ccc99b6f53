// The escape table: escape number to handler. Escapes 20 to 31 and 101;
// 22 does nothing, every other number is ignored.
#include "job/escapes.h"

#include "fonts/font_table.h"
#include "image/image_escape.h"
#include "job/alpha_text.h"
#include "job/file_inclusion.h"
#include "job/pages.h"

namespace zok {

namespace {

constexpr Word kFirstEscape = 20;
constexpr Word kLastTableEscape = 31;
constexpr Word kRotatedImageEscape = 101;
constexpr Word kScale155Request = 50;
constexpr Word kScale219Request = 55;

struct EscapeEntry {
    Word number;
    void (*handler)(DataArea&);
};

constexpr EscapeEntry kEscapes[] = {
    {20, page_end},        {21, alpha_advance}, {22, nullptr},          {23, bit_image},
    {24, alpha_geometry},  {25, alpha_text},    {26, add_font_escape},  {27, set_landscape},
    {28, set_copies},      {29, set_init_option}, {30, include_file},   {31, set_scale_choice},
};

}  // namespace

void escape(DataArea& d) {
    const Word number = d.arrays.control[5];
    if (number == kRotatedImageEscape) {
        bit_image_rotated(d);
        return;
    }
    if (number < kFirstEscape || number > kLastTableEscape) return;
    const EscapeEntry& entry = kEscapes[number - kFirstEscape];
    if (entry.handler != nullptr) entry.handler(d);
}

void set_landscape(DataArea& d) { d.job.landscape = d.arrays.int_in[0]; }

void set_copies(DataArea& d) { d.job.copies = d.arrays.int_in[0] > 0 ? d.arrays.int_in[0] : 1; }

void set_init_option(DataArea& d) { d.job.init_option = d.arrays.int_in[0]; }

void set_scale_choice(DataArea& d) {
    // A call that passes a single word asks for the scale alone: the second
    // word, which would otherwise be whatever an earlier call left, counts as 0.
    const Word second = d.arrays.control[3] >= 2 ? d.arrays.int_in[1] : 0;
    if (second != 0) return;
    const Word request = d.arrays.int_in[0];
    d.job.scale_choice = request == kScale155Request ? 1 : request == kScale219Request ? 2 : 0;
}

}  // namespace zok
