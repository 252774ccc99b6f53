// Pages and the end of the job. Every page runs in a save level of the
// printer; whoever ends a save level forgets what the printer held on it, so
// patterns, fonts and text settings are sent again when next needed.
#include "job/pages.h"

#include "core/arithmetic.h"
#include "core/emitted_state.h"
#include "core/output_channel.h"
#include "core/ps_writer.h"
#include "job/alpha_text.h"

namespace zok {

namespace {

constexpr char kEndPage[] = "%End page\nshowpage cleartomark restore gr\n";
constexpr char kBeginPage[] = "gs save mark\n%Begin page\nUserSoP\n";
constexpr char kShowLastPage[] = "showpage ";
constexpr char kTrailer[] = "cleartomark restore end\n%%Trailer\n%%Pages: ";
constexpr char kEndOfFile[] = "\n%%EOF\n";
constexpr uint8_t kEndOfJob = 0x04;
}  // namespace

void page_end(DataArea& d) {
    if (d.page.page_marked != 0) {
        ps_write_text(d, kEndPage);
        ps_write_text(d, kBeginPage);
        d.page.alpha_reset_pending = 1;
        d.page.page_marked = 0;
        d.page.page_count = add16(d.page.page_count, 1);
        end_alpha_shifts(d.alpha);
    }
    reset_emitted_state(d);
}

void clear_workstation(DataArea& d) { page_end(d); }

void close_workstation(DataArea& d) {
    // After an open that failed there is no job to end, and nothing to send
    // the trailer to; the failures it counted end with it.
    if (d.channel.is_open == 0) {
        d.error_count = 0;
        return;
    }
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
    if (d.config.send_eof_byte != 0) put_char(d, kEndOfJob);
    close_channel(d);
}

}  // namespace zok
