// Set clipping rectangle through the driver entry, and the clip sent again
// after a font download.
#include "graphics/clipping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;

// A driver with a workstation open and a page begun, built anew wherever a test needs clean state.
// The page height is set after the page starts, and the expected texts depend on it: a y is sent
// as 3299 - y, so 200 goes out as 3099 and 3000 as 299.
struct OpenPage {
    DriverFixture f;
    OpenPage() {
        f.open_and_start_page();
        // A zero handle would mean the output has nowhere to go. EXPECT is used because
        // GoogleTest's ASSERT macros return from the function, which a constructor does not allow.
        EXPECT_NE(f.area().channel.file_handle, 0);
        f.area().page_height = 3299;
    }
    const ClipState& clip() { return f.area().clip; }
};

struct ClipCase {
    const char* what;
    Word on;
    std::vector<Word> corners;   // x0 y0 x1 y1
    const char* sent;
    // The flag expected in the clip state afterwards: any nonzero input is stored as 1, so -1 and
    // 5 both give 1.
    Word clip_on;
};

const ClipCase kClipCases[] = {
    {"on", 1, {100, 200, 2000, 3000},
     "initclip 100 3099 2000 3099 2000 299 100 299 np mto lto lto lto clip np\n", 1},
    {"any nonzero word is on", -1, {100, 200, 2000, 3000},
     "initclip 100 3099 2000 3099 2000 299 100 299 np mto lto lto lto clip np\n", 1},
    {"corners right to left, bottom to top", 5, {2000, 3000, 100, 200},
     "initclip 2000 299 100 299 100 3099 2000 3099 np mto lto lto lto clip np\n", 1},
    {"negative corner", 1, {-10, 0, 50, 3299}, "initclip -10 3299 50 3299 50 0 -10 0 np mto lto lto lto clip np\n", 1},
    {"off: initclip alone, no line end", 0, {100, 200, 2000, 3000}, "initclip ", 0},
};

TEST(SetClippingRectangle, SendsAndRecordsTheRectangle) {
    for (const ClipCase& c : kClipCases) {
        SCOPED_TRACE(c.what);
        OpenPage page;
        // Marked after the page has started, so the comparison covers just the bytes this one call
        // sends.
        const size_t mark = page.f.mark();
        const test::CallResult r = page.f.call(Op::set_clipping_rectangle, {c.on}, c.corners);
        EXPECT_EQ(page.f.since(mark), crlf(c.sent));
        EXPECT_TRUE(r.int_out.empty());
        EXPECT_TRUE(r.pts_out.empty());
        EXPECT_EQ(r.return_value, 0);
        EXPECT_EQ(page.clip().clip_on, c.clip_on);
        // Recorded as passed, x0 x1 y0 y1, also when clipping goes off.
        const std::vector<Word> rect(page.clip().clip_rect, page.clip().clip_rect + 4);
        // For the first case the corners 100 200 2000 3000 must be stored as 100 2000 200 3000.
        // Corners given in reverse are stored in reverse, not sorted.
        EXPECT_EQ(rect, (std::vector<Word>{c.corners[0], c.corners[2], c.corners[1], c.corners[3]}));
    }
}

TEST(SetClippingRectangle, ExtendedInquiryReportsClipOnInWordNineteen) {
    OpenPage page;
    EXPECT_EQ(page.f.call(Op::extended_inquire, {1}).int_out.at(19), 0);
    page.f.call(Op::set_clipping_rectangle, {1}, {0, 0, 10, 10});
    EXPECT_EQ(page.f.call(Op::extended_inquire, {1}).int_out.at(19), 1);
    page.f.call(Op::set_clipping_rectangle, {0}, {0, 0, 10, 10});
    EXPECT_EQ(page.f.call(Op::extended_inquire, {1}).int_out.at(19), 0);
}

TEST(SetClippingRectangle, ForgetsTheTextCacheEitherWay) {
    for (Word on = 0; on <= 1; ++on) {
        SCOPED_TRACE(on);
        OpenPage page;
        page.f.call(Op::polyline, {}, {100, 200, 400, 200});   // sends a gray
        TextCache& cache = page.f.area().text_cache;
        // The gray must really be cached before the call; were it -1 already, the check at the end
        // would prove nothing.
        ASSERT_EQ(cache.last_gray, 0);
        // The other fields get arbitrary values different from -1, so a field the call fails to
        // reset shows up.
        cache.last_tcolor = 1;
        cache.last_tface = 3;
        cache.last_halign = 2;
        cache.last_trotate = 90;
        cache.last_txscale = 12;
        cache.last_tyscale = 12;
        cache.last_tunder = 8;
        cache.last_valign = 4;
        page.f.call(Op::set_clipping_rectangle, {on}, {100, 200, 2000, 3000});
        const Word words[] = {cache.last_gray,    cache.last_tcolor,  cache.last_tface,
                              cache.last_halign,  cache.last_trotate, cache.last_txscale,
                              cache.last_tyscale, cache.last_tunder,  cache.last_valign};
        for (Word w : words) EXPECT_EQ(w, -1);
    }
}

// A font download restores the page's state and calls emit_clip to clip
// again; it sends the recorded rectangle only while clipping is on.
TEST(EmitClip, SendsTheRecordedRectangleOnlyWhileClippingIsOn) {
    OpenPage page;
    page.f.call(Op::set_clipping_rectangle, {1}, {300, 400, 600, 900});
    size_t mark = page.f.mark();
    emit_clip(page.f.area());
    // With the page 3299 high, y 400 becomes 2899 and y 900 becomes 2399. Unlike the operation
    // itself, emit_clip sends no "initclip " in front.
    EXPECT_EQ(page.f.since(mark), crlf("300 2899 600 2899 600 2399 300 2399 np mto lto lto lto clip np\n"));

    // Switching off still records the new corners, so silence from emit_clip must come from the
    // flag and not from a missing rectangle.
    page.f.call(Op::set_clipping_rectangle, {0}, {1, 2, 3, 4});
    mark = page.f.mark();
    emit_clip(page.f.area());
    EXPECT_EQ(page.f.since(mark), "");
}

TEST(SetClippingRectangle, ClipStaysRecordedButUnsentAcrossAPageEnd) {
    OpenPage page;
    page.f.call(Op::set_clipping_rectangle, {1}, {100, 200, 2000, 3000});
    page.f.call(Op::polyline, {}, {100, 200, 400, 200});
    size_t mark = page.f.mark();
    page.f.escape(Escape::page_end);
    ASSERT_NE(page.f.since(mark).find("showpage"), std::string::npos);   // the page really ended
    // The new page starts without the clip being sent again.
    EXPECT_EQ(page.f.since(mark).find("clip"), std::string::npos);
    EXPECT_EQ(page.f.call(Op::extended_inquire, {1}).int_out[19], 1);   // still in force
    mark = page.f.mark();
    // Sending the rectangle now gives the same numbers as before the page end, which shows that
    // both the record and the page height outlived it.
    emit_clip(page.f.area());
    EXPECT_EQ(page.f.since(mark), crlf("100 3099 2000 3099 2000 299 100 299 np mto lto lto lto clip np\n"));
}

}  // namespace
}  // namespace zok
