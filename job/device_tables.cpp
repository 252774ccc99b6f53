// The device's fixed tables: 60 page sizes (largest x and y at 300 units per
// inch), the description of a 300 dpi monochrome page printer, and the
// extended description.
#include "job/device_tables.h"

#include "graphics/fill_patterns.h"

namespace zok {

namespace {

constexpr PageSize kLetter{2549, 3299};          // 8.5 x 11 inches
constexpr PageSize kHalfLetter{1649, 2549};      // 5.5 x 8.5 inches
constexpr PageSize kB5{2078, 2951};              // about 176 x 250 mm
constexpr PageSize kA4{2480, 3506};              // about 210 x 297 mm
constexpr PageSize kLegal{2549, 4199};           // 8.5 x 14 inches
constexpr PageSize kTabloid{3299, 5099};         // 11 x 17 inches
constexpr PageSize kLargest{5399, 7199};         // 18 x 24 inches

}  // namespace

const PageSize page_sizes[kPageSizeCount] = {
    kLetter,   // 0
    kHalfLetter, kHalfLetter, kHalfLetter, kHalfLetter, kHalfLetter,   // 1..5
    kB5, kB5, kB5, kB5, kB5,   // 6..10
    kLetter, kLetter, kLetter, kLetter, kLetter, kLetter, kLetter, kLetter, kLetter, kLetter,   // 11..20
    kA4, kA4, kA4, kA4, kA4, kA4, kA4, kA4, kA4, kA4,   // 21..30
    kLegal, kLegal, kLegal, kLegal, kLegal, kLegal, kLegal, kLegal, kLegal, kLegal,   // 31..40
    kTabloid, kTabloid, kTabloid, kTabloid, kTabloid, kTabloid, kTabloid, kTabloid, kTabloid, kTabloid, kTabloid, kTabloid, kTabloid, kTabloid,   // 41..54
    kLargest,   // 55
    kTabloid, kTabloid, kTabloid, kTabloid,   // 56..59
};

const Word device_description_template[kDescriptionWords] = {
    0,  0,            // largest x and y: set at open workstation
    1,                // fixed
    85, 85,           // device unit in micrometres
    0,                // discrete character heights: any height
    7,                // line types
    150,              // line widths
    6,                // marker types
    0,                // discrete marker heights: any in 32..150
    9,                // text faces
    24,               // fill patterns
    kHatchStyleCount, // hatch styles: set fill style index's bound under the hatch interior
    2,                // colour indices
    11,               // drawing primitives
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10,   // the primitives listed
    3, 0, 3, 3, 3, 0, 3, 0, 3, 2,    // their attributes: 0 line, 2 text, 3 fill
    0,                // colour: none
    1,                // text rotation: yes
    1,                // fill area: yes
    0,                // cell array: none
    2,                // available colours
    0, 0, 0, 0,       // input devices: none
    -1,               // fixed
};

const Word description_points[kPtsOutWords] = {
    4, 4,       // smallest character
    300, 300,   // largest character
    1, 0,       // smallest line width
    150, 0,     // largest line width
    32, 32,     // smallest marker
    150, 150,   // largest marker
};

const Word extended_description[kDescriptionWords] = {
    0, 1,              // fixed
    15,                // the four text special effects
    0, 1, 0, 99, 0, 2, 1, 0, 1, 0, 0,
    127,
    128,               // largest int_in count
    0, 1, 0,
    0,                 // clipping in force: filled from clip_on
    2,
    8467, 8467,        // device unit in hundredths of a micrometre
    300, 300,          // resolution
    1, 0, 0, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

const Word extended_points[kPtsOutWords] = {99, 99, 99, 99, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace zok
