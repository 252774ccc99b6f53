// The record of what the printer holds on the current save level, and the
// one place that forgets it.
#include "core/emitted_state.h"

#include <cstring>

namespace zok {

void reset_text_cache(DataArea& d) {
    TextCache& c = d.text_cache;
    c.last_gray = c.last_tcolor = c.last_tface = c.last_halign = c.last_trotate = -1;
    c.last_txscale = c.last_tyscale = c.last_tunder = c.last_valign = -1;
}

void note_fonts_supplied(DataArea& d) {
    for (int i = 0; i < d.fonts.font_count; ++i) {
        FontEntry& entry = d.fonts.font_table[i];
        if ((entry.flags & kFontSent) != 0) entry.flags = static_cast<UWord>(entry.flags | kFontSuppliedInJob);
    }
}

void reset_emitted_state(DataArea& d) {
    note_fonts_supplied(d);
    std::memset(d.fill.pattern_defined, 0, sizeof d.fill.pattern_defined);
    // A font in global memory survives the restore; its re-encoded copy,
    // made in the save level, does not.
    const UWord forgotten = d.config.global_fonts != 0 ? kFontEncoded : static_cast<UWord>(kFontSent | kFontEncoded);
    for (int i = 0; i < d.fonts.font_count; ++i) {
        d.fonts.font_table[i].flags = static_cast<UWord>(d.fonts.font_table[i].flags & ~forgotten);
    }
    reset_text_cache(d);
}

}  // namespace zok
