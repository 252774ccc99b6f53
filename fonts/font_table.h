// The font table: the resident fonts, the fonts of the font information
// files, and fonts added at run time by escape 26.
#pragma once

#include "core/data_area.h"

namespace zok {

void build_font_table(DataArea& d);
// file may be nullptr (no file).
void add_font_entry(DataArea& d, const char* name, const char* file, Word face, Word attributes, bool reencode);
// Offset of the copy in font_pool.
UWord pool_add_string(DataArea& d, const char* text);
// Whether file.PFB or file.PFA is in the font directory; sets font_file_kind
// and leaves the name found in found_name.
bool locate_font_file(DataArea& d, const char* file);
// font_file_kind after locate_font_file.
constexpr Word kFontFileIsPfb = 1;
constexpr Word kFontFileIsPfa = 2;
// path (kPathBytes) = font directory + name + extension; false, when it does
// not fit the path area.
bool font_directory_path(const DataArea& d, char* path, const char* name, const char* extension);
void add_font(DataArea& d);   // escape 26

const char* font_name(const DataArea& d, const FontEntry& entry);
const char* font_file(const DataArea& d, const FontEntry& entry);   // nullptr when none

}  // namespace zok
