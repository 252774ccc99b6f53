// The beginning of every job. The four opening comment lines go out as soon
// as the channel is open; the rest (bounding box, prologue, the check for a
// missing prologue, the initialisation calls, the font list and the start of
// the first page) waits for the first call that needs the page, so landscape,
// copies, the initialisation values, the scale and extra fonts can still be
// chosen.
//
// The job with page comments says so in its first line, names among the
// header comments the box its printable area inks, its sheet, orientation,
// language level and copies (its fonts at its end), and holds the prologue
// and the setup in sections of their own. The setup asks for the sheet and
// places the job's coordinates on it so that every page can place them on
// whatever matrix it finds; the first page is opened when something is
// first sent to it (see pages).
#include "job/job_header.h"

#include "core/arithmetic.h"
#include "core/dsc_comments.h"
#include "core/file_utils.h"
#include "core/ps_writer.h"
#include "core/reports.h"
#include "fonts/font_table.h"
#include "job/sheet.h"

namespace zok {

namespace {

constexpr char kOpeningLines[] = "%!PS-Adobe-1.0\n%%Title: ZOK Document\n";
constexpr char kStructuredOpeningLines[] = "%!PS-Adobe-3.0\n%%Title: ZOK Document\n";
constexpr char kCreatorLines[] = "%%Creator: ZOK\n%%Pages: (atend)\n";
constexpr char kBoundingBox[] = "%%BoundingBox: 0 0 ";
constexpr char kBinaryDataLine[] = "%%DocumentData: Binary\n";
constexpr char kEndComments[] = "%%EndComments\n";
constexpr char kProloguePattern[] = "pst*.pre";
constexpr char kInitialise[] = "ZOK_INIDOC zokinit\n";
constexpr char kScale155[] = "1.55 ";
constexpr char kScale219[] = "2.19 ";
constexpr char kPortrait[] = "false ";
constexpr char kLandscape[] = "true ";
constexpr char kMatrix[] = "matinit\n";
constexpr char kFontArray[] = "/fonts ";
constexpr char kFontArrayEnd[] = "array def /fpt 0 def\n";
constexpr char kOwnEncodingPrefix[] = "/";
constexpr char kReencodedPrefix[] = "/G";
constexpr char kAddFont[] = " addfont\n";
constexpr char kFirstPage[] = "save mark\n%Begin page\nUserSoP\n";
constexpr char kPortraitComment[] = "%%Orientation: Portrait\n";
constexpr char kLandscapeComment[] = "%%Orientation: Landscape\n";
// Fonts kept in global memory need a printer of language level 2 or later.
constexpr char kLevel2Comment[] = "%%LanguageLevel: 2\n";
constexpr char kCopiesComment[] = "%%Requirements: numcopies(";
constexpr char kCopiesCommentEnd[] = ")\n";
constexpr char kBeginProlog[] = "%%BeginProlog\n";
constexpr char kEndProlog[] = "%%EndProlog\n";
constexpr char kBeginSetup[] = "%%BeginSetup\n";
constexpr char kStructuredBoundingBox[] = "%%BoundingBox: ";
constexpr char kDocumentMedia[] = "%%DocumentMedia: ";
constexpr char kPlainMedia[] = " 0 () ()\n";
constexpr char kLevel1Comment[] = "%%LanguageLevel: 1\n";
constexpr char kBinaryData[] = "%%DocumentData: Binary\n";
// The fonts are named in the trailer, once the job has used them.
constexpr char kResourcesAtEnd[] = "%%DocumentNeededResources: (atend)\n%%DocumentSuppliedResources: (atend)\n";
// The page size the job asks for, as a feature a spooler may replace with
// its own choice. A printer without page devices (language level 1), or
// one that refuses the size, goes on with the sheet it holds; a job
// included into another asks for nothing. The matrix a tool set up before
// the job (to fit it into a box, say) is kept relative to the new sheet.
constexpr char kPageSizeFeatureStart[] = "zoksub not {\n[{\n%%BeginFeature: *PageSize ";
constexpr char kPageSizeCode[] =
    "\n/setpagedevice where { pop\n"
    "matrix currentmatrix matrix defaultmatrix matrix invertmatrix matrix concatmatrix\n"
    "1 dict dup /PageSize ";
constexpr char kPageSizeFeatureEnd[] =
    " put setpagedevice\nmatrix defaultmatrix matrix concatmatrix setmatrix } if\n"
    "%%EndFeature\n} stopped cleartomark\n} if\n";
// The job's coordinates are placed on the sheet it asked for, in the
// sheet's default coordinates: the printable area centred on that sheet
// (its size in device units, 0.12 points each half), whatever sheet the
// printer holds and whatever matrix a tool set up before the job. A job
// included into another keeps to the including job's coordinates.
constexpr char kSheetPlacementStart[] =
    "/zoksheet matrix currentmatrix def\n"
    "zoksub not { /zokbase matrix defaultmatrix def /zokcentre { ";
constexpr char kSheetPlacementEnd[] = " exch 0.12 mul exch 0.12 mul } def } if\n";
// Each page places the job's coordinates on the matrix it finds as the
// setup placed them on the sheet's: a tool that scales, turns or moves the
// page has set that matrix up. The setup leaves the matrix it found.
constexpr char kPagePlacement[] =
    "/zokrel zokJ zokbase matrix invertmatrix matrix concatmatrix def\n"
    "/zokplace { /zokJ zokrel matrix currentmatrix matrix concatmatrix def zokJ setmatrix } bind def\n"
    "zoksheet setmatrix\n";
// The initialisation call's page extents stay within what the printer takes.
constexpr Word kLargestInitWidth = 842;
constexpr Word kLargestInitHeight = 1853;
constexpr Word kInitMargin = 72;

Word min_word(Word a, Word b) { return a < b ? a : b; }

// Device units to points in whole steps of 25 units, which are 6 points.
Word extent_in_points(Word largest) { return mul16(6, div16(add16(largest, 14), 25)); }

// 1 when a prologue file was found and copied.
Word write_prologue(DataArea& d) {
    char pattern[kPathBytes];
    if (!build_home_path(d, pattern, kProloguePattern) || find_first(d, pattern) == 0) {
        report(d, ReportKind::no_prologue, pattern[0] != '\0' ? pattern : kProloguePattern);
        return 0;
    }
    return copy_file_to_output(d, found_name(d));
}

// The prologue in its section. The file need not end with a line end, and
// the closing comment must begin a line.
void write_prologue_section(DataArea& d) {
    ps_write_text(d, kBeginProlog);
    if (write_prologue(d) != 0) ps_write_text(d, "\n");
    ps_write_text(d, kEndProlog);
}

// The copies the printer makes of each page are asked for in the setup
// (zokinit); the comment tells a reader of the job the same number.
void write_structured_header_comments(DataArea& d, AreaExtents area) {
    ps_write_text(d, kStructuredBoundingBox);
    write_area_box(d, area);
    ps_write_text(d, "\n");
    ps_write_text(d, kDocumentMedia);
    write_media(d, area);
    ps_write_text(d, kPlainMedia);
    ps_write_text(d, d.job.landscape == 0 ? kPortraitComment : kLandscapeComment);
    ps_write_text(d, d.config.global_fonts != 0 ? kLevel2Comment : kLevel1Comment);
    if (d.page.binary_data != 0) ps_write_text(d, kBinaryData);
    ps_write_text(d, kResourcesAtEnd);
    if (d.job.copies > 1) {
        ps_write_text(d, kCopiesComment);
        write_comment_number(d, d.job.copies);
        ps_write_text(d, kCopiesCommentEnd);
    }
}

void write_page_size_feature(DataArea& d, AreaExtents area) {
    ps_write_text(d, kPageSizeFeatureStart);
    write_media_name(d, area);
    ps_write_text(d, kPageSizeCode);
    write_page_size(d, area);
    ps_write_text(d, kPageSizeFeatureEnd);
    ps_write_text(d, kSheetPlacementStart);
    write_sheet_units(d, area);
    ps_write_text(d, kSheetPlacementEnd);
}

void write_scale(DataArea& d) {
    switch (d.job.scale_choice) {
        case 1: ps_write_text(d, kScale155); break;
        case 2: ps_write_text(d, kScale219); break;
        default: ps_write_int(d, 1); break;
    }
}

}  // namespace

const char prologue_check[] =
    "userdict /zokdict known not {/Times-Roman findfont 12 scalefont\n"
    "setfont newpath 72 700 moveto\n"
    "(Error:  the ZOK PostScript preamble is not available)show\n"
    "newpath 72 686 moveto\n"
    "(  on your printer.  Pre-download the preamble or include it with)\n"
    "show newpath 72 672 moveto (your print job.)show\n"
    "newpath 72 658 moveto(This print job has been aborted.)show\n"
    "showpage stop}if zokdict begin\n";

Word write_job_header(DataArea& d) {
    ps_write_text(d, writes_page_comments(d) ? kStructuredOpeningLines : kOpeningLines);
    ps_write_text(d, kCreatorLines);
    // Pictures copied byte for byte may bring any byte into the job.
    if (writes_page_comments(d) && d.config.binary_pictures != 0) ps_write_text(d, kBinaryDataLine);
    return d.error_count == 0 ? 1 : 0;
}

void write_font_list(DataArea& d) {
    ps_write_text(d, kFontArray);
    ps_write_int(d, d.fonts.font_count);
    ps_write_text(d, kFontArrayEnd);
    for (int i = 0; i < d.fonts.font_count; ++i) {
        const FontEntry& entry = d.fonts.font_table[i];
        ps_write_text(d, (entry.flags & kKeepEncoding) != 0 ? kOwnEncodingPrefix : kReencodedPrefix);
        ps_write_text(d, font_name(d, entry));
        ps_write_text(d, kAddFont);
    }
}

void write_deferred_header(DataArea& d) {
    const Word x = d.device_description[0];
    const Word y = d.device_description[1];
    const Word w = extent_in_points(x);
    const Word h = extent_in_points(y);

    const bool structured = writes_page_comments(d);
    const AreaExtents area{x, y};
    if (structured) {
        write_structured_header_comments(d, area);
    } else {
        ps_write_text(d, kBoundingBox);
        ps_write_int(d, sub16(w, 1));
        ps_write_int(d, sub16(h, 1));
        ps_write_text(d, "\n");
    }
    ps_write_text(d, kEndComments);
    if (structured) {
        write_prologue_section(d);
        ps_write_text(d, kBeginSetup);
    } else {
        write_prologue(d);
    }
    ps_write_text(d, prologue_check);

    ps_write_int(d, min_word(add16(w, kInitMargin), kLargestInitWidth));
    ps_write_int(d, min_word(add16(h, kInitMargin), kLargestInitHeight));
    ps_write_int(d, d.job.init_option);
    ps_write_int(d, d.job.copies);
    ps_write_text(d, kInitialise);
    if (structured) write_page_size_feature(d, area);

    write_scale(d);
    ps_write_int(d, x);
    ps_write_int(d, add16(x, 1));
    ps_write_int(d, add16(y, 1));
    if (d.job.landscape == 0) {
        d.page_height = y;
        ps_write_text(d, kPortrait);
    } else {
        d.page_height = x;
        d.device_description[0] = y;
        d.device_description[1] = x;
        ps_write_text(d, kLandscape);
    }
    ps_write_text(d, kMatrix);
    if (structured) ps_write_text(d, kPagePlacement);

    write_font_list(d);
    if (structured) {
        // The setup stays open until the first page is: whatever is sent
        // before it (a line width, say) belongs to every page.
        d.page.setup_open = 1;
        d.page.opening_pending = 1;
    } else {
        ps_write_text(d, kFirstPage);
    }
}

}  // namespace zok
