// The two stages of every job's beginning: the opening comments written at
// open workstation, and the deferred document setup written at the first
// call that needs the page.
#pragma once

#include "core/data_area.h"

namespace zok {

// 1 when error_count is still 0 after the four opening lines.
Word write_job_header(DataArea& d);
void write_deferred_header(DataArea& d);
void write_font_list(DataArea& d);

extern const char prologue_check[];

}  // namespace zok
