// Escapes 23 and 101 through the driver entry: the piece of PostScript for
// a bit-image file, its placement options and rotations, and the files
// and options it refuses.
#include "image/image_escape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/words.h"
#include "tests/support/raster.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;
using test::words_of;
using Bytes = std::vector<uint8_t>;

// No margins: the page height is 3299.
constexpr const char* kNoMargins = "margins(0 0 0 0) ";
// Jobs send images expanded unless this is configured. It ends in a blank so that it can be joined
// to other settings.
constexpr const char* kCompactImages = "imgtype(COMPACT) ";
constexpr const char* kImageName = "IMG.IMG";

// 50 lines of 13 set bytes, as one replicated line.
const Bytes kFiftySetLines = {0x00, 0x00, 0xFF, 50, 0x8D};

std::string repeated(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// A bit-image file: big-endian header words, then the data.
struct ImageFile {
    // The fields from version to height are written in this order as the eight header words.
    // header_words is just a number in the file and does not change how many words bytes() writes,
    // so a test can announce a header of the wrong length. For a valid longer header, extra_words
    // has to be filled to match.
    Word version = 1;
    Word header_words = 8;
    Word planes = 1;
    Word pattern_length = 1;
    // The pixel sizes enter the proportions: 100 by 50 pixels of 2 by 1 are placed like an image
    // of 200 by 50.
    Word pixel_width = 1;
    Word pixel_height = 1;
    Word width = 100;
    Word height = 50;
    std::vector<Word> extra_words;   // header words after the eighth
    // The default data fits the default size. With another width or height the image still prints,
    // because the decoder cuts what is too much and sends what is missing as clear.
    Bytes data = kFiftySetLines;

    Bytes bytes() const {
        Bytes out;
        // High byte first. Negative test values go out with their bit pattern unchanged: -1 is FF
        // FF and -2 is FF FE.
        auto word = [&out](Word w) {
            out.push_back(static_cast<uint8_t>(static_cast<UWord>(w) >> 8));
            out.push_back(static_cast<uint8_t>(w & 0xFF));
        };
        for (Word w : {version, header_words, planes, pattern_length, pixel_width, pixel_height, width, height}) word(w);
        for (Word w : extra_words) word(w);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

ImageFile image_of(Word width, Word height) {
    ImageFile f;
    f.width = width;
    f.height = height;
    return f;
}

// The placement options and the rectangle of one escape.
struct Options {
    Word keep_aspect = 0;
    Word integer_x = 0;
    Word integer_y = 0;
    // For both alignments 0 is left or top, 1 is centre or middle, 2 is right or bottom, and 3
    // acts as 1. The escape refuses 4 and -1.
    Word halign = 0;
    Word valign = 0;
    // Two opposite corners, x before y, both inside the rectangle and with y growing downward: 100
    // to 499 is 400 wide and 100 to 299 is 200 high. On the page y is taken from 3299, so the
    // lower edge 299 becomes 3000 and the upper edge 100 becomes 3199.
    std::vector<Word> box = {100, 100, 499, 299};
};

std::vector<Word> operator+(std::vector<Word> a, const std::vector<Word>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Both escapes begin with these five words in this order. Word 5, counted from 0, is then the
// start of the name for escape 23 and the rotation for escape 101.
std::vector<Word> option_words(const Options& o) {
    return {o.keep_aspect, o.integer_x, o.integer_y, o.halign, o.valign};
}

std::vector<Word> escape23_words(const Options& o, const std::string& name) {
    std::vector<Word> words = option_words(o);
    for (Word c : words_of(name)) words.push_back(c);
    return words;
}

// The rotation is in tenths of a degree. The two X words are a trap: a name read from word 6 would
// be XXIMG.IMG, a file that does not exist.
std::vector<Word> escape101_words(const Options& o, Word rotation, const std::string& name) {
    std::vector<Word> words = option_words(o);
    words.push_back(rotation);
    words.push_back('X');   // words 6 and 7 are not part of the name
    words.push_back('X');
    for (Word c : words_of(name)) words.push_back(c);
    return words;
}

// A job on a page without margins, its document setup released.
struct ImagePage {
    DriverFixture f;
    // An argument replaces kNoMargins instead of adding to it, so a test that wants compact images
    // has to pass both. The height is checked here because the expected y values in the tests are
    // worked out from 3299.
    explicit ImagePage(const std::string& configuration = kNoMargins) {
        f.configure(configuration);
        f.open_and_start_page();
        EXPECT_EQ(f.area().page_height, 3299);
    }
    // The bytes an escape sent; every file it opened is closed again (the
    // job's own file stays open).
    std::string escape(Escape e, const std::vector<Word>& words, const std::vector<Word>& box) {
        // The checks below hold for refused images too: the page is marked and the image file is
        // closed even when nothing is sent. Each refusal test that goes through here therefore
        // checks both without saying so.
        const size_t mark = f.mark();
        f.escape(e, words, box);
        EXPECT_EQ(f.sim.open_handle_count(), 1);
        EXPECT_EQ(f.area().page.page_marked, 1);
        return f.since(mark);
    }
    // The file is written anew from the image, then printed with escape 23. The rectangle goes in
    // as the box argument, apart from the option words.
    std::string print(const ImageFile& image, const Options& o = {}) {
        f.sim.add_file(kImageName, image.bytes());
        return escape(Escape::bit_image, escape23_words(o, kImageName), o.box);
    }
    std::string print_turned(const ImageFile& image, Word rotation, const Options& o = {}) {
        f.sim.add_file(kImageName, image.bytes());
        return escape(Escape::rotated_bit_image, escape101_words(o, rotation, kImageName), o.box);
    }
};

// The line of the piece that ends with the given words, without them.
std::string line_before(const std::string& sent, const std::string& ending) {
    // The blank in front and the line break behind pin the ending to whole words at the end of a
    // line. The result is the text before that blank on the same line. If the ending is missing, a
    // text that names it is returned, so the failed comparison tells what was looked for. On the
    // first line no break comes before, and the text starts at 0.
    const size_t at = sent.find(" " + ending + "\r\n");
    if (at == std::string::npos) return "(no line ending in " + ending + ")";
    const size_t start = sent.rfind("\r\n", at);
    return sent.substr(start == std::string::npos ? 0 : start + 2, at - (start == std::string::npos ? 0 : start + 2));
}

// Returns the width, the height and the x and y of the lower left corner, as in 400 200 100 3000.
std::string mapping(const std::string& sent) { return line_before(sent, "translate scale"); }

// Finds the call of the expanded form alone, since the compact one ends in ]decode. The closing
// bracket is kept in the result.
std::string image_call(const std::string& sent) {
    const size_t at = sent.find("]fstimg\r\n");
    if (at == std::string::npos) return "(no fstimg)";
    const size_t start = sent.rfind("\r\n", at);
    return sent.substr(start + 2, at + 1 - (start + 2));
}

// ---- The worked example ------------------------------------------------------

const char* const kExampleHead =
    "13 1 /vrep 0 def /patlen exch def dup string /scan exch def /smax exch def\n"
    "100 3000 499 3000 499 3199 100 3199 gs np mto lto lto lto clip\n"
    "400 200 100 3000 translate scale\n";

TEST(BitImage, WorkedExampleExpanded) {
    ImagePage page;
    // 100 pixels take 13 bytes, so the line is announced as 104 pixels wide while the matrix keeps
    // the true 100 by 50. The replication record of 50 lines goes out as one line and 49 copies,
    // and 8D, a run of 13 set bytes, as 26 zeros.
    EXPECT_EQ(page.print(image_of(100, 50)), crlf(std::string(kExampleHead) +
                                                  "104 50 1 [100 0 0 -50 0 50 ]fstimg\n"
                                                  "1 49 0 " + repeated("00", 13) + "\n"
                                                  "gr "));
}

TEST(BitImage, WorkedExampleCompactAsTheConfigurationAsks) {
    ImagePage page(std::string(kNoMargins) + kCompactImages);
    // Checked on its own, so that a setting the driver did not take is reported as such and not
    // only as different image text.
    EXPECT_EQ(page.f.area().config.expand_images, 0);
    EXPECT_EQ(page.print(image_of(100, 50)), crlf(std::string(kExampleHead) +
                                                  "104 50 1 [100 0 0 -50 0 50 ]decode\n"
                                                  "4 50 1 13 "
                                                  "gr "));
}

TEST(BitImage, RunLengthExampleInAFile) {
    // The same data as the run-length example of the decoder tests, here behind a header. 16
    // pixels are exactly 2 bytes, so the announced width and the one in the matrix agree.
    ImageFile image = image_of(16, 3);
    image.data = {0x00, 0x00, 0xFF, 0x02, 0x82, 0x80, 0x02, 0xF0, 0x0F};
    const std::string head = "2 1 /vrep 0 def /patlen exch def dup string /scan exch def /smax exch def\n"
                             "100 3000 499 3000 499 3199 100 3199 gs np mto lto lto lto clip\n"
                             "400 200 100 3000 translate scale\n";
    ImagePage expanded;
    EXPECT_EQ(expanded.print(image), crlf(head + "16 3 1 [16 0 0 -3 0 3 ]fstimg\n1 1 0 0000\n0 0ff0\ngr "));
    // A second job is needed, because the form comes from the configuration and not from the
    // escape's options.
    ImagePage compact(std::string(kNoMargins) + kCompactImages);
    EXPECT_EQ(compact.print(image), crlf(head + "16 3 1 [16 0 0 -3 0 3 ]decode\n4 2 1 2 3 2 0ff0\ngr "));
}

TEST(BitImage, FurtherHeaderWordsAreSkipped) {
    // 250 further words make a header of 258 words, or 516 bytes. Its last 2 words and the data
    // then lie beyond the first block of 512 bytes, so skipping has to work across a refill.
    for (int extra : {1, 2, 250}) {
        SCOPED_TRACE(extra);
        ImageFile image = image_of(100, 50);
        image.header_words = static_cast<Word>(8 + extra);
        // Taken for data, a byte 77 would be a clear run of 119 bytes. A header skipped too short
        // would therefore show as ff in the first line.
        image.extra_words.assign(static_cast<size_t>(extra), 0x7777);
        ImagePage page;
        const std::string sent = page.print(image);
        EXPECT_TRUE(sent.ends_with(crlf("]fstimg\n1 49 0 " + repeated("00", 13) + "\ngr "))) << sent;
        EXPECT_EQ(mapping(sent), "400 200 100 3000");
    }
}

TEST(BitImage, TwoPlanesInAFile) {
    ImageFile image = image_of(8, 1);
    image.planes = 2;
    // The plane count of the header has to reach the decoder: with a count of 1 the expanded line
    // would be 0f, from the first record alone.
    image.data = {0x80, 0x01, 0xF0, 0x80, 0x01, 0x0C};
    ImagePage expanded;
    EXPECT_NE(expanded.print(image).find(crlf("]fstimg\n0 03\ngr ")), std::string::npos);
    ImagePage compact(std::string(kNoMargins) + kCompactImages);
    EXPECT_NE(compact.print(image).find(crlf("]decode\n3 1 0f\ngr ")), std::string::npos);
}

TEST(BitImage, AShortFileSendsEveryLineTheImageCallExpects) {
    // 50 lines are announced; the file holds one.
    ImageFile image = image_of(8, 50);
    // The 49 missing lines go out as one clear line with 48 copies. Without them the printer would
    // take the text after the image, beginning with gr, for image data.
    image.data = {0x81};
    ImagePage page;
    EXPECT_NE(page.print(image).find(crlf("]fstimg\n0 00\n1 48 0 ff\ngr ")), std::string::npos);
}

// ---- Placement ----------------------------------------------------------------

struct PlacementCase {
    const char* what;
    ImageFile image;
    Options options;
    const char* mapping;   // placed width (to a multiple of 8), height, lower left corner
};

ImageFile pixels_of(Word width, Word height, Word pixel_width, Word pixel_height) {
    ImageFile f = image_of(width, height);
    f.pixel_width = pixel_width;
    f.pixel_height = pixel_height;
    return f;
}

// The defaults of h and v put the image at the top left of the box. With the top at 100 the
// expected y is then 3200 less the placed height: 200 high gives 3000 and 133 high gives 3067.
Options box(std::vector<Word> corners, Word keep, Word ix, Word iy, Word h = 0, Word v = 0) {
    Options o;
    o.box = std::move(corners);
    o.keep_aspect = keep;
    o.integer_x = ix;
    o.integer_y = iy;
    o.halign = h;
    o.valign = v;
    return o;
}

TEST(BitImage, EveryPlacementOption) {
    const ImageFile img = image_of(100, 50);
    // With keep aspect, 300 by 100 pixels in a width of 400 get the height 133.3, rounded to 133,
    // and 8 by 1 in a width of 404 get 50.5, rounded to 51. With integer x, a box 250 wide holds
    // 100 twice, so 200; a box 60 wide still gets one multiple. With both integers and keep
    // aspect, 250 by 60 would allow 200 by 100, which is too high, so the height decides and
    // leaves 100 by 50.
    const PlacementCase cases[] = {
        {"stretched to the box", img, box({100, 100, 499, 299}, 0, 0, 0), "400 200 100 3000"},
        {"stretched whatever the proportions", img, box({100, 100, 199, 999}, 0, 0, 0), "104 900 100 2300"},
        {"width 401 goes out as 408", img, box({100, 100, 500, 299}, 0, 0, 0), "408 200 100 3000"},
        {"keep aspect: full width", img, box({100, 100, 499, 499}, 1, 0, 0), "400 200 100 3000"},
        {"keep aspect: full height", img, box({100, 100, 499, 199}, 1, 0, 0), "200 100 100 3100"},
        {"keep aspect with wide pixels", pixels_of(100, 50, 2, 1), box({100, 100, 499, 499}, 1, 0, 0),
         "400 100 100 3100"},
        {"keep aspect rounds the height", image_of(300, 100), box({100, 100, 499, 499}, 1, 0, 0), "400 133 100 3067"},
        {"keep aspect rounds halves away from zero", image_of(8, 1), box({100, 100, 503, 499}, 1, 0, 0),
         "408 51 100 3149"},
        {"integer x: 250 wide gets 200", img, box({100, 100, 349, 299}, 0, 1, 0), "200 200 100 3000"},
        {"integer x: 60 wide keeps 100", img, box({100, 100, 159, 299}, 0, 1, 0), "104 200 100 3000"},
        {"integer y: 120 high gets 100", img, box({100, 100, 499, 219}, 0, 0, 1), "400 100 100 3100"},
        {"integer x and y", img, box({100, 100, 349, 219}, 0, 1, 1), "200 100 100 3100"},
        {"keep aspect, integer x: 200 wide gets 100", img, box({100, 100, 299, 499}, 1, 1, 0), "104 50 100 3150"},
        {"keep aspect, integer x: 250 wide gets 200", img, box({100, 100, 349, 499}, 1, 1, 0), "200 100 100 3100"},
        {"keep aspect, integer x: the height limits", img, box({100, 100, 999, 199}, 1, 1, 0), "104 50 100 3150"},
        {"keep aspect, integer y", img, box({100, 100, 499, 219}, 1, 0, 1), "200 100 100 3100"},
        {"keep aspect, integer y: the width limits", img, box({100, 100, 299, 999}, 1, 0, 1), "104 50 100 3150"},
        {"keep aspect, integer x and y", img, box({100, 100, 349, 499}, 1, 1, 1), "200 100 100 3100"},
        {"keep aspect, integer x and y: too high, by heights", img, box({100, 100, 349, 159}, 1, 1, 1),
         "104 50 100 3150"},
        {"keep aspect, integer x and y: small box keeps one multiple", img, box({100, 100, 149, 119}, 1, 1, 1),
         "104 50 100 3150"},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePage page;
        const std::string sent = page.print(c.image, c.options);
        EXPECT_EQ(mapping(sent), c.mapping);
        // The clip is always the caller's rectangle.
        const std::vector<Word>& b = c.options.box;
        // The corners run lower left, lower right, upper right, upper left, with y flipped. An
        // image larger than its box, such as 100 pixels in a width of 60, is thus cut by the clip
        // and not refused.
        const std::string clip = std::to_string(b[0]) + " " + std::to_string(3299 - b[3]) + " " + std::to_string(b[2]) +
                                 " " + std::to_string(3299 - b[3]) + " " + std::to_string(b[2]) + " " +
                                 std::to_string(3299 - b[1]) + " " + std::to_string(b[0]) + " " +
                                 std::to_string(3299 - b[1]);
        EXPECT_EQ(line_before(sent, "gs np mto lto lto lto clip"), clip);
    }
}

TEST(BitImage, EveryAlignment) {
    const ImageFile img = image_of(100, 50);
    // Alignment shares out the gap between box and image: 250 - 200 = 50 moves the image 25 for
    // centre and 50 for right. For an image wider than the box the gap is negative: 60 - 100 = -40
    // moves it 20 to the left, to 80, and -41 halves to -20 too. The gap is taken from the true
    // width 100, not from the 104 sent. Downward, a gap of 20 lowers y from 3100 to 3090 or 3080.
    const PlacementCase cases[] = {
        {"left", img, box({100, 100, 349, 299}, 0, 1, 0, 0, 0), "200 200 100 3000"},
        {"centre", img, box({100, 100, 349, 299}, 0, 1, 0, 1, 0), "200 200 125 3000"},
        {"centre of an odd gap truncates", img, box({100, 100, 350, 299}, 0, 1, 0, 1, 0), "200 200 125 3000"},
        {"right", img, box({100, 100, 349, 299}, 0, 1, 0, 2, 0), "200 200 150 3000"},
        {"3 acts as centre", img, box({100, 100, 349, 299}, 0, 1, 0, 3, 0), "200 200 125 3000"},
        {"centre of an image wider than the box", img, box({100, 100, 159, 299}, 0, 1, 0, 1, 0), "104 200 80 3000"},
        {"centre of a negative odd gap truncates toward zero", img, box({100, 100, 158, 299}, 0, 1, 0, 1, 0),
         "104 200 80 3000"},
        {"right of an image wider than the box", img, box({100, 100, 159, 299}, 0, 1, 0, 2, 0), "104 200 60 3000"},
        {"top", img, box({100, 100, 499, 219}, 0, 0, 1, 0, 0), "400 100 100 3100"},
        {"middle", img, box({100, 100, 499, 219}, 0, 0, 1, 0, 1), "400 100 100 3090"},
        {"bottom", img, box({100, 100, 499, 219}, 0, 0, 1, 0, 2), "400 100 100 3080"},
        {"3 acts as middle", img, box({100, 100, 499, 219}, 0, 0, 1, 0, 3), "400 100 100 3090"},
        {"keep aspect, middle", img, box({100, 100, 499, 499}, 1, 0, 0, 0, 1), "400 200 100 2900"},
        {"keep aspect, bottom", img, box({100, 100, 499, 499}, 1, 0, 0, 0, 2), "400 200 100 2800"},
        {"keep aspect, centre", img, box({100, 100, 499, 199}, 1, 0, 0, 1, 0), "200 100 200 3100"},
        {"keep aspect, right and bottom", img, box({100, 100, 499, 199}, 1, 0, 0, 2, 2), "200 100 300 3100"},
        {"stretched: nothing to move", img, box({100, 100, 499, 299}, 0, 0, 0, 2, 2), "400 200 100 3000"},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePage page;
        EXPECT_EQ(mapping(page.print(c.image, c.options)), c.mapping);
    }
}

// ---- Rotation -----------------------------------------------------------------

TEST(BitImageRotated, QuarterTurnsAndTheirMatrices) {
    struct Case {
        Word rotation;
        const char* call;
    };
    // An angle halfway between two turns goes up: 449 gives 0 and 450 gives 900. Angles outside
    // one full turn are brought into it: -4500 acts as -900 and so as 2700, and -32768 + 36000 =
    // 3232 is nearest to 3600, which is 0.
    const Case cases[] = {
        {0, "104 50 1 [100 0 0 -50 0 50 ]"},
        {900, "104 50 1 [0 50 100 0 0 0 ]"},
        {1800, "104 50 1 [-100 0 0 50 100 0 ]"},
        {2700, "104 50 1 [0 -50 -100 0 100 50 ]"},
        // Any angle goes to the nearest quarter turn.
        {-900, "104 50 1 [0 -50 -100 0 100 50 ]"},
        {1349, "104 50 1 [0 50 100 0 0 0 ]"},
        {1350, "104 50 1 [-100 0 0 50 100 0 ]"},
        {3599, "104 50 1 [100 0 0 -50 0 50 ]"},
        {3600, "104 50 1 [100 0 0 -50 0 50 ]"},
        {450, "104 50 1 [0 50 100 0 0 0 ]"},
        {449, "104 50 1 [100 0 0 -50 0 50 ]"},
        {4500, "104 50 1 [0 50 100 0 0 0 ]"},
        {-4500, "104 50 1 [0 -50 -100 0 100 50 ]"},
        {-32768, "104 50 1 [100 0 0 -50 0 50 ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        ImagePage page;
        const std::string sent = page.print_turned(image_of(100, 50), c.rotation);
        EXPECT_EQ(image_call(sent), c.call);
        // Without keep aspect or integer multiples the image fills its box at any rotation, so the
        // turn shows in the matrix alone.
        EXPECT_EQ(mapping(sent), "400 200 100 3000");
    }
}

TEST(BitImageRotated, TheTurnedImageIsPlacedByItsTurnedSizes) {
    struct Case {
        const char* what;
        ImageFile image;
        Word rotation;
        Options options;
        const char* mapping;
    };
    // A quarter turn swaps the sides of the image and of its pixels before placement. 100 by 50
    // pixels of 2 by 1 become 50 wide and 200 high, so the full height of 400 gives a width of
    // 100, sent as 104. Integer multiples count in the turned width of 50: a box 250 wide is
    // filled whole and goes out as 256.
    const Case cases[] = {
        {"quarter turn: 50 wide, 100 high", image_of(100, 50), 900, box({100, 100, 499, 499}, 1, 0, 0),
         "200 400 100 2800"},
        {"three quarters", image_of(100, 50), 2700, box({100, 100, 499, 499}, 1, 0, 0), "200 400 100 2800"},
        {"half turn keeps the sizes", image_of(100, 50), 1800, box({100, 100, 499, 499}, 1, 0, 0), "400 200 100 3000"},
        {"turned pixels", pixels_of(100, 50, 2, 1), 900, box({100, 100, 499, 499}, 1, 0, 0), "104 400 100 2800"},
        {"turned, integer x by the turned width", image_of(100, 50), 900, box({100, 100, 349, 299}, 0, 1, 0),
         "256 200 100 3000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePage page;
        EXPECT_EQ(mapping(page.print_turned(c.image, c.rotation, c.options)), c.mapping);
    }
}

TEST(BitImageRotated, TheNameStartsAtTheNinthWord) {
    ImagePage page;
    // The file exists, so the empty result below comes from the missing name and not from a
    // missing file.
    page.f.sim.add_file(kImageName, image_of(100, 50).bytes());
    // Fewer than nine words: the name is empty, nothing is opened or sent.
    std::vector<Word> words = escape101_words({}, 0, "");
    EXPECT_EQ(page.escape(Escape::rotated_bit_image, words, {100, 100, 499, 299}), "");
    // Words 6 and 7 hold "XX" and do not belong to the name.
    words = escape101_words({}, 0, kImageName);
    EXPECT_EQ(mapping(page.escape(Escape::rotated_bit_image, words, {100, 100, 499, 299})), "400 200 100 3000");
}

// ---- Sizes the word arithmetic cannot hold --------------------------------------

TEST(BitImage, TallImagesKeepExactMatrices) {
    // Heights beyond 16383 are turned exactly, as every quarter turn is.
    ImageFile image = image_of(8, 20000);
    // One set line is enough here; the other 19999 go out clear. The test looks only at the call
    // and at the end of the piece.
    image.data = {0x81};
    struct Case {
        Word rotation;
        const char* call;
    };
    // Doubled, 20000 is 40000, which a signed 16-bit word would hold as -25536. The height has to
    // come through unchanged in both its places, the announced size and the matrix.
    const Case cases[] = {
        {0, "8 20000 1 [8 0 0 -20000 0 20000 ]"},
        {900, "8 20000 1 [0 20000 8 0 0 0 ]"},
        {1800, "8 20000 1 [-8 0 0 20000 8 0 ]"},
        {2700, "8 20000 1 [0 -20000 -8 0 8 20000 ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        ImagePage page;
        const std::string sent = page.print_turned(image, c.rotation);
        EXPECT_EQ(image_call(sent), c.call);
        // The piece closes with gr, so finding it last shows that the escape ran through all 20000
        // lines to its end.
        EXPECT_EQ(sent.substr(sent.size() - 3), "gr ");
    }
}

TEST(BitImage, LargeBoxesArePlacedWithoutWrapping) {
    // width_for_height(30000) for an 8000 by 8000 image is 30000; in word
    // arithmetic its doubled quotient, 60000, would not fit.
    ImageFile image = image_of(8000, 8000);
    image.data = {0x00, 0x00, 0xFF, 0xFF, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD, 0xFD};
    ImagePage page;
    const std::string sent = page.print(image, box({0, 0, 29999, 29999}, 1, 0, 0));
    // The lower edge of the box flips to 3299 - 29999 = -26700. A negative coordinate is accepted
    // as long as it fits a word.
    EXPECT_EQ(mapping(sent), "30000 30000 0 -26700");
    EXPECT_EQ(image_call(sent), "8000 8000 1 [8000 0 0 -8000 0 8000 ]");
    EXPECT_EQ(sent.substr(sent.size() - 3), "gr ");
}

TEST(BitImage, PlacementsWhoseNumbersDoNotFitAWordAreRefused) {
    struct Case {
        const char* what;
        ImageFile image;
        Options options;
    };
    // The numbers that leave the range of a word: -20000 to 20000 is 40001 wide, in the first two
    // cases; the top -32768 flips to 36067; -16000 to 20000 is 36001 high; and right alignment
    // moves the left edge to -32768 + 69 - 8000 = -40699.
    const Case cases[] = {
        {"box wider than a word", image_of(100, 50), box({-20000, 0, 20000, 299}, 0, 0, 0)},
        {"box wider than a word, by multiples", image_of(100, 50), box({-20000, 0, 20000, 299}, 0, 1, 0)},
        {"box top beyond the flipped range", image_of(100, 50), box({100, -32768, 499, 299}, 0, 0, 0)},
        {"placed height beyond a word", image_of(100, 50), box({0, -16000, 100, 20000}, 0, 0, 0)},
        {"alignment moves the image beyond a word", image_of(8000, 50), box({-32768, 0, -32700, 299}, 0, 1, 0, 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePage page;
        EXPECT_EQ(page.print(c.image, c.options), "");
    }
}

// ---- Refused files and options ------------------------------------------------

TEST(BitImage, FilesAndOptionsItCannotUseSendNothing) {
    struct Case {
        const char* what;
        ImageFile image;
        Options options;
    };
    // Changes an image that would print in a single field, so that a refusal has one cause. The
    // header really written stays eight words long, whatever header_words says.
    auto with = [](auto change) {
        ImageFile f = image_of(100, 50);
        change(f);
        return f;
    };
    const Options plain;
    // Several cases lie one step past a limit that the next test shows to be accepted: 259 header
    // words, a pattern of 513, and a width of 8193, which needs 1025 bytes. A file without any
    // data is refused, whereas one whose data only ends early is printed with clear lines.
    const Case cases[] = {
        {"header of 300 words", with([](ImageFile& f) { f.header_words = 300; }), plain},
        {"header of 259 words", with([](ImageFile& f) { f.header_words = 259; }), plain},
        {"header of 7 words", with([](ImageFile& f) { f.header_words = 7; }), plain},
        {"header of 2 words", with([](ImageFile& f) { f.header_words = 2; }), plain},
        {"header of 0 words", with([](ImageFile& f) { f.header_words = 0; }), plain},
        {"header of -1 words", with([](ImageFile& f) { f.header_words = -1; }), plain},
        {"width 0", with([](ImageFile& f) { f.width = 0; }), plain},
        {"width -8", with([](ImageFile& f) { f.width = -8; }), plain},
        {"height 0", with([](ImageFile& f) { f.height = 0; }), plain},
        {"height -1", with([](ImageFile& f) { f.height = -1; }), plain},
        {"pixel width 0", with([](ImageFile& f) { f.pixel_width = 0; }), plain},
        {"pixel height -3", with([](ImageFile& f) { f.pixel_height = -3; }), plain},
        {"no planes", with([](ImageFile& f) { f.planes = 0; }), plain},
        {"negative planes", with([](ImageFile& f) { f.planes = -2; }), plain},
        {"negative pattern length", with([](ImageFile& f) { f.pattern_length = -1; }), plain},
        {"pattern longer than the scratch", with([](ImageFile& f) { f.pattern_length = 513; }), plain},
        {"line longer than the line buffer", with([](ImageFile& f) { f.width = 8193; }), plain},
        {"no data after the header", with([](ImageFile& f) { f.data.clear(); }), plain},
        {"horizontal alignment 4", image_of(100, 50), box({100, 100, 499, 299}, 0, 0, 0, 4, 0)},
        {"vertical alignment 4", image_of(100, 50), box({100, 100, 499, 299}, 0, 0, 0, 0, 4)},
        {"negative alignment", image_of(100, 50), box({100, 100, 499, 299}, 0, 0, 0, -1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePage page;
        // Nothing at all may be sent, so the checks have to be done before the first line of the
        // piece goes out.
        EXPECT_EQ(page.print(c.image, c.options), "");
    }
}

TEST(BitImage, TheLargestHeadersAndBuffersAreUsed) {
    struct Case {
        const char* what;
        ImageFile image;
        const char* scan_setup;   // bpl and pattern length
    };
    auto with = [](auto change) {
        ImageFile f = image_of(100, 50);
        change(f);
        return f;
    };
    const Case cases[] = {
        {"header of 258 words", with([](ImageFile& f) {
             // The 250 zero words must really be in the file. With the count changed alone, the
             // file would end inside the announced header and be refused.
             f.header_words = 258;
             f.extra_words.assign(250, 0);
         }),
         "13 1"},
        {"pattern of 512", with([](ImageFile& f) { f.pattern_length = 512; }), "13 512"},
        {"pattern of 0", with([](ImageFile& f) { f.pattern_length = 0; }), "13 0"},
        {"line of 1024 bytes", with([](ImageFile& f) { f.width = 8192; }), "1024 1"},
        {"width 1", with([](ImageFile& f) { f.width = 1; }), "1 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePage page;
        const std::string sent = page.print(c.image);
        // The setup is the first line of the piece, so line_before takes it from position 0. 8192
        // pixels give 1024 bytes, and a single pixel still takes 1 byte.
        EXPECT_EQ(line_before(sent, "/vrep 0 def /patlen exch def dup string /scan exch def /smax exch def"),
                  c.scan_setup);
        EXPECT_EQ(sent.substr(sent.size() - 3), "gr ");
    }
}

TEST(BitImage, ShortAndMissingFilesSendNothing) {
    const Bytes whole = image_of(100, 50).bytes();
    struct Case {
        const char* what;
        Bytes file;
    };
    // The header is 16 bytes long: the files of 3 and 10 bytes end inside it, and the one of 16
    // right behind it.
    const Case cases[] = {
        {"empty file", {}},
        {"three bytes", Bytes(whole.begin(), whole.begin() + 3)},
        {"header cut short", Bytes(whole.begin(), whole.begin() + 10)},
        {"header without data", Bytes(whole.begin(), whole.begin() + 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePage page;
        page.f.sim.add_file(kImageName, c.file);
        EXPECT_EQ(page.escape(Escape::bit_image, escape23_words({}, kImageName), {100, 100, 499, 299}), "");
    }
    ImagePage page;
    // The same result for a file that cannot be opened, on a page where no file was added.
    EXPECT_EQ(page.escape(Escape::bit_image, escape23_words({}, "NONE.IMG"), {100, 100, 499, 299}), "");
}

TEST(BitImage, FileNames) {
    // The backslash and seven times 8 characters are 57. IMAGE.IM brings the name to 65
    // characters, the longest accepted, and IMAGE.IMG to 66.
    const std::string dirs = "\\" + repeated("ABCDEFG\\", 7);
    struct Case {
        const char* what;
        std::string file;        // the file that exists
        std::vector<Word> name;  // the words passed from int_in[5] on
        bool printed;
    };
    // The low byte of 0x4141 is A and that of 0x0142 is B, which gives AB.IMG. A word of 0 ends
    // the name, so in the last case none of IMG.IMG is reached.
    const Case cases[] = {
        {"a plain name", "IMG.IMG", words_of("IMG.IMG"), true},
        {"a path", "D:\\PICS\\A.IMG", words_of("D:\\PICS\\A.IMG"), true},
        {"a 0 word ends the name", "A.IMG", words_of("A.IMG") + std::vector<Word>{0, 'Z', 'Z'}, true},
        {"only the low bytes count", "AB.IMG", {0x4141, 0x0142, '.', 'I', 'M', 'G'}, true},
        {"65 characters", dirs + "IMAGE.IM", words_of(dirs + "IMAGE.IM"), true},
        {"66 characters are too long", dirs + "IMAGE.IMG", words_of(dirs + "IMAGE.IMG"), false},
        {"no name", "IMG.IMG", {}, false},
        {"a name that starts with 0", "IMG.IMG", std::vector<Word>{0} + words_of("IMG.IMG"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePage page;
        // The file is there in each case, also for the refused names, so an empty result has its
        // cause in the name.
        page.f.sim.add_file(c.file, image_of(100, 50).bytes());
        std::vector<Word> words = option_words({});
        words.insert(words.end(), c.name.begin(), c.name.end());
        const std::string sent = page.escape(Escape::bit_image, words, {100, 100, 499, 299});
        EXPECT_EQ(!sent.empty(), c.printed);
        // Escape 101 takes the same names from word 8.
        std::vector<Word> turned = option_words({});
        // A rotation of 0 and two unused words put the name at word 8. Not turned, escape 101 must
        // send exactly the text of escape 23, and nothing where that sent nothing.
        turned.insert(turned.end(), {0, 0, 0});
        turned.insert(turned.end(), c.name.begin(), c.name.end());
        EXPECT_EQ(page.escape(Escape::rotated_bit_image, turned, {100, 100, 499, 299}), sent);
    }
}

TEST(BitImage, AFailedImageStillMarksThePageAndEveryFileIsClosed) {
    ImagePage page;
    EXPECT_EQ(page.escape(Escape::bit_image, escape23_words({}, "NONE.IMG"), {100, 100, 499, 299}), "");
    // Unlike the missing file above, this one is opened and then refused because of its header, so
    // it has to be closed on the way out.
    ImageFile bad = image_of(100, 50);
    bad.header_words = 300;
    EXPECT_EQ(page.print(bad), "");
    // Closing the job closes its own file as well, so the count goes from the 1 that escape checks
    // to 0.
    page.f.close();
    EXPECT_EQ(page.f.sim.open_handle_count(), 0);
    // Nothing was drawn, yet the page counts and is shown.
    EXPECT_NE(page.f.output().find(crlf("UserSoP\nshowpage cleartomark restore end\n")), std::string::npos);
}

// ---- The job on the printer ---------------------------------------------------
//
// The driver's own job, with the prologue copied in, rendered at 300 dpi:
// what each image puts on the page, and that the job stays in step with
// the printer after images whose files end early.

using Bitmap = std::vector<std::vector<bool>>;

// 32 by 24 pixels with no symmetry: a solid band, an L at the top left, a
// diagonal, a patterned band and scattered bits.
Bitmap test_bitmap() {
    // Both sizes are multiples of 8, so neither the upright width of 32 nor the turned width of 24
    // is padded.
    const int w = 32, h = 24;
    Bitmap rows(h, std::vector<bool>(w, false));
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            bool ink = r < 3 || (c < 2 && r < 14) || (r == 12 && c < 10) || c == r + 4;
            // Two pixels on and two off give the byte CC over and over, which suits pattern runs.
            // The diagonal breaks this in rows 18 and 19, where it falls on columns 22 and 23.
            if (r >= 16 && r < 20) ink = ink || (c % 4) < 2;
            if (r >= 20) ink = ink || (r * 7 + c * 3) % 5 == 0;
            rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = ink;
        }
    }
    return rows;
}

// The image file of an encoded bitmap: header, then line after line its
// replication record and runs. With lines_in_file below the image's lines
// the file ends early.
Bytes image_file_bytes(const raster::BitImage& image, size_t lines_in_file) {
    ImageFile file = image_of(static_cast<Word>(image.width), static_cast<Word>(image.height));
    file.pattern_length = static_cast<Word>(image.pattern_length);
    // The default data has to go first. out refers to file.data, so file.bytes() at the end takes
    // in what is appended here.
    file.data.clear();
    Bytes& out = file.data;
    // lines_in_file counts line records, not rows of pixels: a record with replicate 3 stands for
    // three rows. The header still announces the full height.
    for (size_t i = 0; i < image.lines.size() && i < lines_in_file; ++i) {
        const raster::ImageLine& line = image.lines[i];
        // A replicate of 0 means that the line has no such record. The count is written as one
        // byte, so it must not go beyond 255.
        if (line.replicate > 0) out.insert(out.end(), {0x00, 0x00, 0xFF, static_cast<uint8_t>(line.replicate)});
        for (const raster::ImageRun& run : line.runs) {
            switch (run.kind) {
                case raster::ImageRun::Solid:
                    // The colour is the top bit and the length the other seven, so a count must
                    // stay within 127: 4 set bytes are written as 84.
                    out.push_back(static_cast<uint8_t>((run.set ? 0x80 : 0x00) | run.count));
                    break;
                case raster::ImageRun::Pattern:
                    // The record holds the number of repetitions but not the pattern's length. The
                    // decoder takes that from the header, so run.bytes must have pattern_length
                    // bytes.
                    out.insert(out.end(), {0x00, static_cast<uint8_t>(run.count)});
                    out.insert(out.end(), run.bytes.begin(), run.bytes.end());
                    break;
                case raster::ImageRun::Bits:
                    out.insert(out.end(), {0x80, static_cast<uint8_t>(run.bytes.size())});
                    out.insert(out.end(), run.bytes.begin(), run.bytes.end());
                    break;
            }
        }
    }
    return file.bytes();
}

class ImageOnThePrinter : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without Ghostscript
        // reports skipped tests and not failed ones.
        if (!raster::ghostscript_available()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    }
};

// A job of the driver, its prologue in the home directory and the default
// margins, so the printable area is the one raster::Sheet expects.
struct PrintedJob {
    DriverFixture f;
    int images = 0;
    explicit PrintedJob(bool expanded) {
        // The prologue has to be in place before the job opens, because the driver copies it into
        // the job. It brings the definitions, such as fstimg, that the images call.
        f.sim.add_file("C:\\DRIVERS\\PSTZOK.PRE", raster::prologue_text());
        if (!expanded) f.configure(kCompactImages);
        f.open_and_start_page();
        EXPECT_EQ(f.area().config.expand_images, expanded ? 1 : 0);
    }
    // Escape 101 with the rectangle exactly the turned image's size.
    void image(const Bytes& file, Word rotation, raster::Point at, int across, int down) {
        // Each image gets its own name, IMG0.IMG, IMG1.IMG and so on, so that one job can print
        // several.
        const std::string name = "IMG" + std::to_string(images++) + ".IMG";
        f.sim.add_file(name, file);
        // Both corners belong to the rectangle, hence the - 1: 32 pixels at x 200 reach from 200
        // to 231. The default options stretch the image to this box, so one pixel becomes one
        // device unit.
        f.escape(Escape::rotated_bit_image, escape101_words({}, rotation, name),
                 {static_cast<Word>(at.x), static_cast<Word>(at.y), static_cast<Word>(at.x + across - 1),
                  static_cast<Word>(at.y + down - 1)});
    }
    raster::Rendering render() {
        // Closing comes first, since it ends the page; the output before that has no showpage and
        // would not give a finished sheet.
        f.close();
        EXPECT_EQ(f.sim.open_handle_count(), 0);
        raster::Rendering r = raster::render(f.output());
        EXPECT_EQ(r.problem(), "") << "in " << r.directory;
        return r;
    }
};

// Pixels of the bitmap at `at`, turned counterclockwise by the rotation,
// one pixel a device unit, that differ from the page; rows from first_row on
// are expected clear.
int wrong_pixels(const raster::Raster& page, const Bitmap& bitmap, Word rotation, raster::Point at,
                 size_t first_clear_row = SIZE_MAX) {
    const raster::Sheet sheet(page, {});
    const int w = static_cast<int>(bitmap[0].size());
    const int h = static_cast<int>(bitmap.size());
    int wrong = 0;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            // The place of the pixel in the turned image, with y growing downward. For 32 by 24 at
            // 900, the top right pixel (row 0, col 31) lands at the top left of the box, and the
            // top left one at the bottom left, 31 units down.
            raster::Point p{at.x + col, at.y + row};
            if (rotation == 900) p = {at.x + row, at.y + (w - 1 - col)};
            if (rotation == 1800) p = {at.x + (w - 1 - col), at.y + (h - 1 - row)};
            if (rotation == 2700) p = {at.x + (h - 1 - row), at.y + col};
            const bool expected = static_cast<size_t>(row) < first_clear_row &&
                                  bitmap[static_cast<size_t>(row)][static_cast<size_t>(col)];
            // Ink that is missing and ink that should not be there count alike. Pixels outside the
            // image's own rectangle are not looked at.
            if (sheet.ink(page, p.x, p.y) != expected) ++wrong;
        }
    }
    return wrong;
}

TEST_F(ImageOnThePrinter, EveryRotationReproducesTheBitmapInBothForms) {
    const Bitmap bitmap = test_bitmap();
    for (int pattern_length : {1, 2}) {
        const raster::BitImage image = raster::encode_image(bitmap, pattern_length);
        // The encoded image is turned back into pixels first. A difference found later then lies
        // in the driver's path and not in a bitmap that was encoded wrongly.
        ASSERT_EQ(image.pixels(), bitmap);
        for (bool expanded : {true, false}) {
            SCOPED_TRACE(std::string(expanded ? "expanded" : "compact") + ", pattern length " +
                         std::to_string(pattern_length));
            PrintedJob job(expanded);
            const Word rotations[] = {0, 900, 1800, 2700};
            for (int i = 0; i < 4; ++i) {
                const bool turned = rotations[i] == 900 || rotations[i] == 2700;
                // A quarter turn needs a box 24 wide and 32 high instead of 32 by 24. The boxes
                // start 100 units apart, so the four images on the page do not overlap.
                job.image(image_file_bytes(image, SIZE_MAX), rotations[i], {200 + 100 * i, 300},
                          turned ? image.height : image.width, turned ? image.width : image.height);
            }
            const raster::Rendering r = job.render();
            // The test has to stop here if there is no page, because pages[0] is read next.
            ASSERT_EQ(r.pages.size(), 1u);
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(rotations[i]);
                EXPECT_EQ(wrong_pixels(r.pages[0], bitmap, rotations[i], {200 + 100 * i, 300}), 0);
            }
        }
    }
}

TEST_F(ImageOnThePrinter, AFileThatEndsEarlyLeavesItsLastLinesClearAndTheJobInStep) {
    const Bitmap bitmap = test_bitmap();
    const raster::BitImage image = raster::encode_image(bitmap, 1);
    // The lines of the file before the fourth line record, and the image
    // rows they stand for.
    size_t rows = 0;
    // A line without a replication record has a replicate of 0 but still stands for one row, hence
    // the maximum with 1.
    for (size_t i = 0; i < 4; ++i) rows += static_cast<size_t>(std::max(image.lines[i].replicate, 1));
    for (bool expanded : {true, false}) {
        SCOPED_TRACE(expanded ? "expanded" : "compact");
        PrintedJob job(expanded);
        // The header and the rectangle are those of the whole image; only the data stops after
        // four line records.
        job.image(image_file_bytes(image, 4), 0, {200, 300}, image.width, image.height);
        // The whole image after it still comes out whole.
        job.image(image_file_bytes(image, SIZE_MAX), 0, {400, 300}, image.width, image.height);
        const raster::Rendering r = job.render();
        ASSERT_EQ(r.pages.size(), 1u);
        // The rows before this limit must match the bitmap, and the rows from it on must be blank.
        EXPECT_EQ(wrong_pixels(r.pages[0], bitmap, 0, {200, 300}, rows), 0);
        // Had the printer taken too few or too many lines for the first image, this one would be
        // damaged or missing.
        EXPECT_EQ(wrong_pixels(r.pages[0], bitmap, 0, {400, 300}), 0);
    }
}

TEST_F(ImageOnThePrinter, OddRecordsKeepTheJobInStep) {
    // 16 by 4 pixels: a replication count of 0 (one line), empty bit strings
    // and pattern runs of no repetitions, a count beyond the image, and the
    // file ends inside a bit string.
    ImageFile odd = image_of(16, 4);
    // In row 1, 00 00 55 follows the clear byte, so it is a pattern run of no repetitions and not
    // a replication record, and its pattern byte 55 must still be read. The count 9 is cut to the
    // 2 lines left. Their bit string promises 2 bytes and gets F0 alone, so the second byte is
    // clear.
    odd.data = {0x00, 0x00, 0xFF, 0x00, 0x82,                     // row 0 set
                0x80, 0x00, 0x01, 0x00, 0x00, 0x55, 0x81,         // row 1: clear byte, set byte
                0x00, 0x00, 0xFF, 0x09, 0x80, 0x02, 0xF0};        // rows 2, 3: F0 then the file ends
    const Bitmap odd_rows = {
        std::vector<bool>(16, true),
        {false, false, false, false, false, false, false, false, true, true, true, true, true, true, true, true},
        {true, true, true, true, false, false, false, false, false, false, false, false, false, false, false, false},
        {true, true, true, true, false, false, false, false, false, false, false, false, false, false, false, false},
    };
    const Bitmap bitmap = test_bitmap();
    const raster::BitImage image = raster::encode_image(bitmap, 1);
    for (bool expanded : {true, false}) {
        SCOPED_TRACE(expanded ? "expanded" : "compact");
        PrintedJob job(expanded);
        job.image(odd.bytes(), 0, {200, 300}, 16, 4);
        // A complete image follows in the same job. It comes out right only if the printer used up
        // exactly the text of the odd one before it.
        job.image(image_file_bytes(image, SIZE_MAX), 0, {400, 300}, image.width, image.height);
        const raster::Rendering r = job.render();
        ASSERT_EQ(r.pages.size(), 1u);
        EXPECT_EQ(wrong_pixels(r.pages[0], odd_rows, 0, {200, 300}), 0);
        EXPECT_EQ(wrong_pixels(r.pages[0], bitmap, 0, {400, 300}), 0);
    }
}

}  // namespace
}  // namespace zok
