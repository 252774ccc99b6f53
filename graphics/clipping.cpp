// The clip rectangle. Setting it starts from the whole page ("initclip")
// and clips to the rectangle when clipping is on; a font download, whose
// restore undoes the clip, sends the rectangle again.
#include "graphics/clipping.h"

#include "core/emitted_state.h"
#include "core/ps_writer.h"

namespace zok {

namespace {

constexpr char kInitClip[] = "initclip ";
constexpr char kClipToPath[] = "np mto lto lto lto clip np\n";

// The corners as passed, x0 x1 y0 y1; they are not put in order, since
// the rectangle they span is the same either way.
void record_clip_rect(DataArea& d) {
    const Word* pts = d.arrays.pts_in;
    Word* rect = d.clip.clip_rect;
    rect[0] = pts[0];
    rect[1] = pts[2];
    rect[2] = pts[1];
    rect[3] = pts[3];
}

}  // namespace

void emit_clip(DataArea& d) {
    if (d.clip.clip_on != 1) return;
    const Word x0 = d.clip.clip_rect[0];
    const Word x1 = d.clip.clip_rect[1];
    const Word y0 = d.clip.clip_rect[2];
    const Word y1 = d.clip.clip_rect[3];
    ps_write_point(d, x0, y0);
    ps_write_point(d, x1, y0);
    ps_write_point(d, x1, y1);
    ps_write_point(d, x0, y1);
    ps_write_text(d, kClipToPath);
}

void set_clipping_rectangle(DataArea& d) {
    d.clip.clip_on = d.arrays.int_in[0] != 0 ? 1 : 0;
    ps_write_text(d, kInitClip);
    record_clip_rect(d);
    emit_clip(d);
    // The gray and the text settings are sent again after a clip.
    reset_text_cache(d);
}

}  // namespace zok
