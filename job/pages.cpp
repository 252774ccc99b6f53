// Pages and the end of the job. Every page runs in a save level of the
// printer; whoever ends a save level forgets what the printer held on it, so
// patterns, fonts and text settings are sent again when next needed.
//
// The job with page comments keeps every page whole for tools that pick,
// reorder, gather or scale pages: each page stands alone. It opens with its
// comments (the box its printable area inks, its orientation when turned)
// and a page setup that places the job's coordinates on the matrix it finds
// (what the setup or a tool left) and sends the line width and dash the
// printer holds (the prologue carries them from page to page, which a
// reordered job would not); it closes with its own restore and page
// trailer. Nothing stands between pages: the pen calls made there wait for
// the next page. A page is opened only when something is sent to it, so
// the page end before close workstation leaves no empty page behind. Fonts
// kept in global memory are downloaded again on each page that uses them,
// since a page taken out of the job cannot rely on an earlier one. The
// trailer names the fonts the job used, those it downloaded and the others.
#include "job/pages.h"

#include "core/arithmetic.h"
#include "core/dsc_comments.h"
#include "core/emitted_state.h"
#include "core/output_channel.h"
#include "core/ps_writer.h"
#include "fonts/font_table.h"
#include "graphics/attributes.h"
#include "job/alpha_text.h"
#include "job/sheet.h"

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
constexpr char kPageBoundingBox[] = "%%PageBoundingBox: ";
constexpr char kPageLandscape[] = "%%PageOrientation: Landscape\n";
constexpr char kPageTrailer[] = "%%PageTrailer\n";
// The page start places the job's coordinates on the matrix in force (what
// a tool set up for the page) inside a gsave of its own, then opens the
// page's save level as every page does; a "gr" inside the page comes back
// to the placed coordinates, the page's last "gr" to the tool's.
constexpr char kBeginPlacedPage[] = "%%BeginPageSetup\ngs zokplace gs save mark\n%Begin page\nUserSoP\n";
constexpr char kEndPageSetup[] = "%%EndPageSetup\n";
constexpr char kEndPlacedPage[] = "%End page\nshowpage cleartomark restore gr gr\n";
constexpr char kEndUnmarkedPage[] = "%End page\ncleartomark restore gr gr\n";
constexpr char kStructuredTrailer[] = "%%Trailer\nend\n%%Pages: ";
constexpr char kEndOfFileLine[] = "%%EOF\n";
constexpr char kNeededResources[] = "%%DocumentNeededResources:";
constexpr char kSuppliedResources[] = "%%DocumentSuppliedResources:";
constexpr char kFirstFont[] = " font ";
constexpr char kFurtherFont[] = "%%+ font ";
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
    ps_write_text(d, marked ? kEndPlacedPage : kEndUnmarkedPage);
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
    ps_write_text(d, kPageBoundingBox);
    write_area_box(d, portrait_extents(d));
    ps_write_text(d, "\n");
    if (d.job.landscape != 0) ps_write_text(d, kPageLandscape);
    ps_write_text(d, kBeginPlacedPage);
    send_pen_in_force(d);
    ps_write_text(d, kEndPageSetup);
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

// The fonts the job used that it downloaded (supplied) or did not (needed),
// one a line: "%%DocumentNeededResources: font A", "%%+ font B".
void write_font_resources(DataArea& d, const char* comment, bool supplied) {
    ps_write_text(d, comment);
    const char* separator = kFirstFont;
    for (int i = 0; i < d.fonts.font_count; ++i) {
        const FontEntry& entry = d.fonts.font_table[i];
        if ((entry.flags & kFontUsedInJob) == 0) continue;
        if (((entry.flags & kFontSuppliedInJob) != 0) != supplied) continue;
        if (separator == kFurtherFont) ps_write_text(d, "\n");
        ps_write_text(d, separator);
        write_comment_text(d, font_name(d, entry));
        separator = kFurtherFont;
    }
    ps_write_text(d, "\n");
}

// The last page is closed like every other; the count is of the pages the
// job holds, whose comments number them. Copies are the printer's to make
// (the setup asks for them), so they do not multiply the count.
void write_structured_end(DataArea& d) {
    d.error_count = 0;
    if (d.page.opening_pending == 0) close_structured_page(d, d.page.page_marked != 0);
    close_setup(d);
    ps_write_text(d, kStructuredTrailer);
    write_comment_number(d, d.page.sections);
    ps_write_text(d, "\n");
    note_fonts_supplied(d);
    write_font_resources(d, kNeededResources, false);
    write_font_resources(d, kSuppliedResources, true);
    ps_write_text(d, kEndOfFileLine);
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
