// Pages and the end of the job. Every page runs in a save level of the
// printer; whoever ends a save level forgets what the printer held on it, so
// patterns, fonts and text settings are sent again when next needed.
//
// The job with page comments keeps every page whole for tools that pick,
// reorder or gather pages: each page opens with its comment and its own
// "gs save mark", sends the line width and dash the printer holds (the
// prologue carries them from page to page, which a reordered job would not),
// and closes with its own restore and page trailer. A page is opened only
// when something is sent to it, so the page end before close workstation
// leaves no empty page behind. Fonts kept in global memory are downloaded
// again on each page that uses them, since a page taken out of the job
// cannot rely on an earlier one.
#include "job/pages.h"

#include "core/arithmetic.h"
#include "core/dsc_comments.h"
#include "core/emitted_state.h"
#include "core/output_channel.h"
#include "core/ps_writer.h"
#include "graphics/attributes.h"
#include "job/alpha_text.h"

namespace zok {

namespace {

constexpr char kEndPage[] = "%End page\nshowpage cleartomark restore gr\n";
constexpr char kBeginPage[] = "gs save mark\n%Begin page\nUserSoP\n";
constexpr char kShowLastPage[] = "showpage ";
constexpr char kTrailer[] = "cleartomark restore end\n%%Trailer\n%%Pages: ";
constexpr char kEndOfFile[] = "\n%%EOF\n";
constexpr uint8_t kEndOfJob = 0x04;

constexpr char kEndSetup[] = "%%EndSetup\n";
constexpr char kPageComment[] = "%%Page: ";
constexpr char kPageTrailer[] = "%%PageTrailer\n";
// The page start that follows a tool's placing of the page on its sheet.
constexpr char kBeginPlacedPage[] = "gs save mark\n%Begin page\nzokpage UserSoP\n";
constexpr char kEndUnmarkedPage[] = "%End page\ncleartomark restore gr\n";
constexpr char kStructuredTrailer[] = "%%Trailer\nend\n%%Pages: ";
constexpr char kSetLineWidth[] = "setlinewidth\n";
constexpr char kSetDash[] = "0 setdash\n";
constexpr char kSolidDash[] = "[]";

// The line width and dash the printer holds: the ones last sent, or the
// solid line of width 1 it starts with (a line type given at open
// workstation is recorded but not sent until it changes).
void send_pen_in_force(DataArea& d) {
    ps_write_int(d, d.attributes.line_width);
    ps_write_text(d, kSetLineWidth);
    ps_write_text(d, d.attributes.dash_sent != 0 ? dash_pattern_text(d, d.attributes.line_type) : kSolidDash);
    ps_write_text(d, kSetDash);
}

void close_setup(DataArea& d) {
    if (d.page.setup_open == 0) return;
    ps_write_text(d, kEndSetup);
    d.page.setup_open = 0;
}

// Everything the page opened: its save level, then its trailer comment.
void close_structured_page(DataArea& d, bool marked) {
    ps_write_text(d, marked ? kEndPage : kEndUnmarkedPage);
    ps_write_text(d, kPageTrailer);
    d.page.opening_pending = 1;
}

// Fonts kept in global memory outlive the page, but the next page must not
// rely on them.
void forget_fonts_of_page(DataArea& d) {
    for (int i = 0; i < d.fonts.font_count; ++i) {
        d.fonts.font_table[i].flags = static_cast<UWord>(d.fonts.font_table[i].flags & ~kFontSent);
    }
}

}  // namespace

void open_pending_page(DataArea& d) {
    if (d.page.opening_pending == 0) return;
    d.page.opening_pending = 0;
    close_setup(d);
    d.page.sections = add16(d.page.sections, 1);
    ps_write_text(d, kPageComment);
    write_comment_number(d, d.page.sections);
    put_char(d, ' ');
    write_comment_number(d, d.page.sections);
    ps_write_text(d, "\n");
    ps_write_text(d, kBeginPlacedPage);
    send_pen_in_force(d);
}

void page_end(DataArea& d) {
    const bool structured = writes_page_comments(d);
    if (d.page.page_marked != 0) {
        if (structured) {
            close_structured_page(d, true);
        } else {
            ps_write_text(d, kEndPage);
            ps_write_text(d, kBeginPage);
        }
        d.page.alpha_reset_pending = 1;
        d.page.page_marked = 0;
        d.page.page_count = add16(d.page.page_count, 1);
        end_alpha_shifts(d.alpha);
    }
    reset_emitted_state(d);
    if (structured) forget_fonts_of_page(d);
}

void clear_workstation(DataArea& d) { page_end(d); }

namespace {

// The last page is closed like every other; the count is of the pages the
// job holds, whose comments number them. Copies are the printer's to make
// (the setup asks for them), so they do not multiply the count.
void write_structured_end(DataArea& d) {
    d.error_count = 0;
    if (d.page.opening_pending == 0) close_structured_page(d, d.page.page_marked != 0);
    close_setup(d);
    ps_write_text(d, kStructuredTrailer);
    write_comment_number(d, d.page.sections);
    ps_write_text(d, kEndOfFile);
}

void write_plain_end(DataArea& d) {
    // The last page, ended here by its own showpage, counts in the trailer
    // like every page ended before it.
    Word pages = d.page.page_count;
    if (d.page.page_marked != 0) {
        ps_write_text(d, kShowLastPage);
        pages = add16(pages, 1);
    }
    d.error_count = 0;
    ps_write_text(d, kTrailer);
    ps_write_int(d, mul16(d.job.copies, pages));
    ps_write_text(d, kEndOfFile);
}

}  // namespace

void close_workstation(DataArea& d) {
    // After an open that failed there is no job to end, and nothing to send
    // the trailer to; the failures it counted end with it.
    if (d.channel.is_open == 0) {
        d.error_count = 0;
        return;
    }
    if (writes_page_comments(d)) {
        write_structured_end(d);
    } else {
        write_plain_end(d);
    }
    if (d.config.send_eof_byte != 0) put_char(d, kEndOfJob);
    close_channel(d);
}

}  // namespace zok
