// PENDING: placeholder until this subsystem is written.
#include "fonts/font_table.h"

namespace zok {

void build_font_table(DataArea&) {}
void add_font(DataArea&, const char*, const char*, Word, Word, bool) {}
void add_font_escape(DataArea&) {}
UWord pool_add_string(DataArea&, const char*) { return 0; }
bool locate_font_file(DataArea&, const char*) { return false; }
const char* font_name(const DataArea& d, const FontEntry& e) { return d.fonts.font_pool + e.name; }
const char* font_file(const DataArea&, const FontEntry&) { return nullptr; }

}  // namespace zok
