// What the printer holds on the current save level: the patterns defined,
// the fonts sent and re-encoded, and the text values last sent. Whoever ends
// a save level (page end, font download, file inclusion) forgets it here, so
// that everything is sent again on demand.
#pragma once

#include "core/data_area.h"

namespace zok {

// Forgets the patterns, the font flags and the text cache.
void reset_emitted_state(DataArea& d);

// Marks the fonts downloaded on this save level as supplied by the job, a
// mark that lasts to the job's end (reset_emitted_state does it first).
void note_fonts_supplied(DataArea& d);

// Forgets the gray and the text values last sent, -1 meaning nothing sent.
void reset_text_cache(DataArea& d);

}  // namespace zok
