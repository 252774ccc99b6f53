// What the metafile tests share: reading a hand-made file, the calls of a
// call script, the two header windows the mapping tests use, and a script
// that draws with every call that has points.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/script/call_script.h"
#include "host/metafile/metafile.h"
#include "tests/support/metafile_builder.h"

namespace zok::host {

// GoogleTest prints a call as its call-script line.
void PrintTo(const ScriptCall& call, std::ostream* out);

}  // namespace zok::host

namespace zok::test {

inline constexpr std::string_view kFile = "t.zmf";
inline constexpr host::PrintableArea kArea{2000, 3000};
// The default page less the default margins: what open workstation reports.
inline constexpr host::PrintableArea kLetterArea{2399, 3149};

std::vector<int16_t> w(std::initializer_list<int> values);

host::MetafileParse parse(const MetafileBuilder& b);
std::string error_of(const MetafileBuilder& b);

std::vector<host::ScriptCall> calls_of(const std::vector<host::ScriptItem>& items);
std::vector<host::ScriptItem> script_items(const std::string& text);
std::vector<host::ScriptCall> script_calls(std::string_view text);
host::ScriptCall script_call(std::string_view line);

// A raster file whose window (0..1000 both ways) lands on kArea at twice its
// size, 500 units down: position (x, y) becomes (2x, 2y + 500).
MetafileHeaderWords raster_1000();
// The same window in normalised coordinates: y grows upward, so position
// (x, y) becomes (2x, 2500 − 2y).
MetafileHeaderWords normalised_1000();

// A header of the given length, its other fields the defaults.
MetafileHeaderWords header_of_length(uint16_t length);
// A header of the coordinate flag whose window is lower-left x, y, upper-right x, y.
MetafileHeaderWords with_window(uint16_t flag, std::initializer_list<int> window);

host::ScriptCall open_call();

inline constexpr const char* kOpenLetter = "open_workstation ints 1 1 1 3 1 1 1 0 0 1 2 0 str \"script.ps\"\n";

// Everything with points, inside the printable area of the letter page.
inline constexpr const char* kDrawing =
    "set_polyline_line_width pts 5 0\n"
    "polyline pts 100 200 400 200 400 600\n"
    "set_polymarker_height pts 0 40\n"
    "polymarker pts 500 500 600 600\n"
    "set_character_height pts 0 50\n"
    "text pts 100 300 str \"Hello\"\n"
    "fill_area pts 100 700 300 700 200 900\n"
    "fill_rectangle pts 1000 1000 1200 1100\n"
    "gdp.1 pts 100 1200 300 1400\n"
    "gdp.2 pts 800 800 950 800 800 650 150 0 ints 0 900\n"
    "gdp.3 pts 800 1200 900 1200 800 1100 100 0 ints 0 1800\n"
    "gdp.4 pts 1500 500 1620 500 120 0\n"
    "gdp.5 pts 1500 900 200 100\n"
    "gdp.6 pts 1500 1300 150 80 ints 450 2700\n"
    "gdp.7 pts 1500 1700 150 80 ints 0 900\n"
    "gdp.8 pts 200 2000 600 2300\n"
    "gdp.9 pts 700 2000 1100 2300\n"
    "gdp.10 pts 100 2500 800 0 ints 1 0 str \"Hi all\"\n"
    "gdp.11 pts 100 2700 0 0 40 0 40 0 str \"abc\"\n"
    "escape.21 pts 0 2800 0 2900\n"
    "set_clipping_rectangle pts 10 10 2300 3100 ints 1\n"
    "polyline pts 0 0 2399 3149\n";

}  // namespace zok::test
