// Font download: a downloadable font is sent into a save level of its own
// before its first text, from a PFA file as it stands or from a PFB file
// segment by segment, and again after every end of that save level.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim_platform.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/words.h"

namespace zok {
namespace {

using test::crlf;
using test::DriverFixture;
using test::words_of;

constexpr const char* kNoMargins = "margins(0 0 0 0) ";
// The default font directory: FONTS beside the driver's directory.
const std::string kFontDirectory = "C:\\DRIVERS\\..\\FONTS\\";


constexpr const char* kNewSaveLevel = "cleartomark restore gr gs save mark\r\n";
constexpr const char* kEndFont = "\r\n%%EndFont\r\n";
constexpr const char* kClipLine = "100 3099 2000 3099 2000 299 100 299 np mto lto lto lto clip np\r\n";

using Bytes = std::vector<uint8_t>;

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// n bytes of a pattern that is not the identity, so misplaced bytes show.
Bytes sample_bytes(size_t n, unsigned seed = 3) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
    return b;
}

Bytes segment(uint8_t type, const Bytes& data, uint8_t marker = 0x80) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    Bytes s = {marker,
               type,
               static_cast<uint8_t>(n & 0xFF),
               static_cast<uint8_t>((n >> 8) & 0xFF),
               static_cast<uint8_t>((n >> 16) & 0xFF),
               static_cast<uint8_t>((n >> 24) & 0xFF)};
    s.insert(s.end(), data.begin(), data.end());
    return s;
}
Bytes end_segment() { return {0x80, 3}; }

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string hex(const Bytes& b, size_t from = 0, size_t to = SIZE_MAX) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = from; i < b.size() && i < to; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

// Hex lines of 80 bytes for data that starts at a line's beginning.
// Letters with a CR at each of the given places.
Bytes text_with_crs(size_t n, const std::vector<size_t>& crs) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>('a' + i % 26);
    for (size_t at : crs) b[at] = '\r';
    return b;
}

// What a PFB text segment becomes in the job: an LF behind every CR.
std::string with_lf_behind_crs(const Bytes& b) {
    std::string out;
    for (uint8_t c : b) {
        out += static_cast<char>(c);
        if (c == '\r') out += '\n';
    }
    return out;
}

std::string hex_lines(const Bytes& b) {
    std::string out;
    for (size_t i = 0; i < b.size(); i += 80) {
        out += hex(b, i, i + 80);
        if (i + 80 <= b.size()) out += "\r\n";
    }
    return out;
}

// The state lines of the first text in a downloaded font at index 13 with
// the default attributes.
std::string state_after_download(int face, bool encode) {
    std::string s = "/tface " + std::to_string(face) + " def\n";
    if (encode) s += std::to_string(face) + " encfont\n";
    s += "/tcolor 0 2 div def\n/txscale 12 300 mul 72 div def /tyscale 12 300 mul 72 div def\n"
         "/trotate 0 def\n/halign 0 def\n/valign 0 def\n/tunder false def\nsf\n";
    return crlf(s);
}

const std::string kTextLine = "100 3099 (Hi) gtext\r\n";

// A platform that forwards to the simulation but refuses to open one path,
// for a font file that a search finds and an open does not.
class RefusingOpen : public Platform {
public:
    RefusingOpen(SimPlatform& sim, const std::string& refused) : sim_(sim), refused_(SimPlatform::normalise(refused)) {}
    int refusals = 0;

    uint8_t* allocate_paragraphs(uint16_t p) override { return sim_.allocate_paragraphs(p); }
    void free_memory(uint8_t* b) override { sim_.free_memory(b); }
    int16_t create_file(const char* p) override { return sim_.create_file(p); }
    int16_t open_file(const char* p) override {
        if (SimPlatform::normalise(p) == refused_) {
            ++refusals;
            return 0;
        }
        return sim_.open_file(p);
    }
    uint16_t read_file(int16_t h, uint8_t* b, uint16_t n) override { return sim_.read_file(h, b, n); }
    uint16_t write_file(int16_t h, const uint8_t* b, uint16_t n) override { return sim_.write_file(h, b, n); }
    int32_t seek_file(int16_t h, int32_t o, uint8_t w) override { return sim_.seek_file(h, o, w); }
    void close_file(int16_t h) override { sim_.close_file(h); }
    bool find_first(const char* p, uint8_t a, SearchRecord& r) override { return sim_.find_first(p, a, r); }
    bool find_next(SearchRecord& r) override { return sim_.find_next(r); }
    uint16_t serial_initialise(uint8_t p, uint8_t v) override { return sim_.serial_initialise(p, v); }
    uint16_t serial_send(uint8_t p, uint8_t c) override { return sim_.serial_send(p, c); }
    uint16_t serial_receive(uint8_t p) override { return sim_.serial_receive(p); }
    uint16_t serial_status(uint8_t p) override { return sim_.serial_status(p); }
    uint8_t parallel_print(uint8_t p, uint8_t c) override { return sim_.parallel_print(p, c); }
    uint8_t parallel_status(uint8_t p) override { return sim_.parallel_status(p); }
    CriticalAnswer critical_error(uint8_t c, uint16_t e, const uint8_t* h) override {
        return sim_.critical_error(c, e, h);
    }
    uint32_t clock_ms() override { return sim_.clock_ms(); }

private:
    SimPlatform& sim_;
    std::string refused_;
};

class DownloadTest : public ::testing::Test {
protected:
    // A font information file for a font of face 60 (the first after the 13
    // base fonts, index 13) with the given file base name.
    void add_pfi(const std::string& pfi, const std::string& name, const std::string& file, int face = 60,
                 const std::string& extra = "") {
        f.sim.add_file(kFontDirectory + pfi,
                       "name(" + name + ") file(" + file + ") face(" + std::to_string(face) + ") " + extra);
    }
    void add_font_file(const std::string& name, const Bytes& content) { f.sim.add_file(kFontDirectory + name, content); }
    void add_font_file(const std::string& name, const std::string& content) {
        f.sim.add_file(kFontDirectory + name, content);
    }
    void start() {
        f.configure(kNoMargins);
        f.open_and_start_page();
    }
    // A text in the given face; every file the call opened is closed again
    // (the job's own file stays open).
    std::string text_in(Word face, const std::string& s = "Hi") {
        f.call(Op::set_text_font, {face});
        const size_t m = f.mark();
        f.call(Op::text, words_of(s), {100, 200});
        EXPECT_EQ(f.sim.open_handle_count(), 1);
        return f.since(m);
    }
    // What a download of the font named Foo sent between its name and the end.
    static std::string font_body(const std::string& sent) {
        const std::string begin = "%%BeginFont: Foo";
        const size_t from = sent.find(begin);
        const size_t to = sent.find(kEndFont);
        if (from == std::string::npos || to == std::string::npos || to < from) return "<no font>";
        return sent.substr(from + begin.size(), to - from - begin.size());
    }
    // Downloads a PFB font of the given content and returns what came of it.
    std::string download_pfb(const Bytes& content) {
        add_pfi("FOO.PFI", "Foo", "FOO");
        add_font_file("FOO.PFB", content);
        start();
        return font_body(text_in(60));
    }
    DriverFixture f;
};

TEST_F(DownloadTest, APfaFontFromAFontInformationFileIsSentWhole) {
    const std::string pfa = "%!PS-AdobeFont-1.0: Foo\n/FontName /Foo def\ncurrentfile eexec\r\nabc\n";
    add_pfi("FOO.PFI", "Foo", "FOO");
    add_font_file("FOO.PFA", pfa);
    start();
    EXPECT_EQ(text_in(60), kNewSaveLevel + std::string("%%BeginFont: Foo") + pfa + kEndFont +
                               state_after_download(13, false) + kTextLine);
    // In the same save level the font is there.
    EXPECT_EQ(text_in(60), kTextLine);
}

TEST_F(DownloadTest, APfbFontFromAFontInformationFileIsSentBySegments) {
    add_pfi("FOO.PFI", "Foo", "FOO", 60, "encode(1)");
    add_font_file("FOO.PFB", join({segment(1, as_bytes("%!FontType1\rcurrentfile eexec\r")),
                                   segment(2, {0x00, 0x7f, 0xff}), segment(1, as_bytes("cleartomark\r")),
                                   end_segment()}));
    start();
    EXPECT_EQ(text_in(60), kNewSaveLevel +
                               std::string("%%BeginFont: Foo%!FontType1\r\ncurrentfile eexec\r\n007fff"
                                           "cleartomark\r\n") +
                               kEndFont + state_after_download(13, true) + kTextLine);
}

TEST_F(DownloadTest, FontsAddedByEscape26AreDownloadedInEitherForm) {
    const std::string pfa = "%!PS-AdobeFont-1.0: Name\n";
    const Bytes pfb = join({segment(2, {0xab, 0xcd}), end_segment()});
    for (const bool as_pfb : {false, true}) {
        SCOPED_TRACE(as_pfb ? "PFB" : "PFA");
        DriverFixture g;
        g.configure(kNoMargins);
        if (as_pfb) {
            g.sim.add_file(kFontDirectory + "FILE.PFB", pfb);
        } else {
            g.sim.add_file(kFontDirectory + "FILE.PFA", pfa);
        }
        g.open_to_file();
        std::vector<Word> ints = {0, 40, 0, 1, 0};
        for (Word c : words_of("Name/FILE")) ints.push_back(c);
        ints.push_back(0);
        g.escape(Escape::add_font, ints);
        g.call(Op::update_workstation);
        g.call(Op::set_text_font, {40});
        g.call(Op::set_text_special_effects, {1});
        const size_t m = g.mark();
        g.call(Op::text, {'H', 'i'}, {100, 200});
        EXPECT_EQ(g.sim.open_handle_count(), 1);
        EXPECT_EQ(g.since(m), kNewSaveLevel + std::string("%%BeginFont: Name") + (as_pfb ? "abcd" : pfa) + kEndFont +
                                  state_after_download(13, true) + kTextLine);
    }
}

TEST_F(DownloadTest, FontFilesAreTakenFromTheFontDirectory) {
    const struct {
        const char* configuration;
        const char* directory;
    } cases[] = {
        {"margins(0 0 0 0) ", "C:\\FONTS\\"},   // the default: FONTS beside the driver's directory
        {"margins(0 0 0 0) psfonts(D:\\TYPE\\ONE) ", "D:\\TYPE\\ONE\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        DriverFixture g;
        g.configure(c.configuration);
        g.sim.add_file(std::string(c.directory) + "FOO.PFI", std::string("name(Foo) file(FOO) face(60)"));
        g.sim.add_file(std::string(c.directory) + "FOO.PFA", std::string("FOODATA"));
        g.open_and_start_page();
        g.call(Op::set_text_font, {60});
        const size_t m = g.mark();
        g.call(Op::text, {'H', 'i'}, {100, 200});
        EXPECT_EQ(g.sim.open_handle_count(), 1);
        EXPECT_EQ(font_body(g.since(m)), "FOODATA");
    }
}

// The path of the font file is built in the same 66-byte area as the search
// for it: a font directory of 57 bytes leaves room for "FILE.PFA" and its
// NUL, so a font located there is also downloaded; one byte more and the
// file is never found, so nothing but the new save level is sent.
TEST_F(DownloadTest, TheLongestFontDirectoryThatFitsIsDownloadedFrom) {
    for (const size_t length : {size_t{57}, size_t{58}}) {
        SCOPED_TRACE(length);
        const std::string directory = "C:\\" + std::string(length - 4, 'D') + "\\";
        ASSERT_EQ(directory.size(), length);
        DriverFixture g;
        g.configure(std::string(kNoMargins) + "psfonts(" + directory + ")");
        g.sim.add_file(directory + "A.PFI", std::string("name(Foo) file(FILE) face(60)"));
        g.sim.add_file(directory + "FILE.PFA", std::string("FONTDATA"));
        g.open_and_start_page();
        ASSERT_STREQ(g.area().config.font_directory, directory.c_str());
        g.call(Op::set_text_font, {60});
        const size_t m = g.mark();
        g.call(Op::text, {'H', 'i'}, {100, 200});
        EXPECT_EQ(g.sim.open_handle_count(), 1);
        const std::string sent = g.since(m);
        if (length == 57) {
            EXPECT_EQ(font_body(sent), "FONTDATA");
        } else {
            EXPECT_EQ(sent, kNewSaveLevel + state_after_download(13, false) + kTextLine);
        }
    }
}

TEST_F(DownloadTest, APfbFileIsPreferredToAPfaFile) {
    add_pfi("FOO.PFI", "Foo", "FOO");
    add_font_file("FOO.PFA", std::string("pfa"));
    add_font_file("FOO.PFB", join({segment(1, as_bytes("pfb")), end_segment()}));
    start();
    EXPECT_EQ(font_body(text_in(60)), "pfb");
}

TEST_F(DownloadTest, TheFontIsDownloadedAgainInEveryNewSaveLevel) {
    add_pfi("FOO.PFI", "Foo", "FOO");
    add_font_file("FOO.PFA", std::string("FOODATA\n"));
    start();
    const std::string first = text_in(60);
    f.escape(Escape::page_end);
    EXPECT_EQ(text_in(60), first);
    EXPECT_EQ(font_body(first), "FOODATA\n");
}

TEST_F(DownloadTest, TwoFontsUsedByTurnsAreDownloadedAtEveryTurn) {
    add_pfi("A.PFI", "Foo", "FOO", 60);
    add_pfi("B.PFI", "Bar", "BAR", 61);
    add_font_file("FOO.PFA", std::string("FOODATA\n"));
    add_font_file("BAR.PFA", std::string("BARDATA\n"));
    start();
    text_in(60);
    EXPECT_EQ(text_in(61), kNewSaveLevel + std::string("%%BeginFont: BarBARDATA\n") + kEndFont +
                               state_after_download(14, false) + kTextLine);
    EXPECT_EQ(text_in(60), kNewSaveLevel + std::string("%%BeginFont: FooFOODATA\n") + kEndFont +
                               state_after_download(13, false) + kTextLine);
}

TEST_F(DownloadTest, TheClipIsSentAgainRightAfterTheNewSaveLevel) {
    add_pfi("FOO.PFI", "Foo", "FOO");
    add_font_file("FOO.PFA", std::string("X"));
    start();
    f.call(Op::set_clipping_rectangle, {1}, {100, 200, 2000, 3000});
    EXPECT_EQ(text_in(60), kNewSaveLevel + std::string(kClipLine) + "%%BeginFont: FooX" + kEndFont +
                               state_after_download(13, false) + kTextLine);
}

// A font whose file has gone missing is tried at every use. Each attempt
// ends the save level, so its encoding is sent with every attempt.
TEST_F(DownloadTest, AMissingFontFileIsTriedAgainAtEveryUse) {
    add_pfi("FOO.PFI", "Foo", "GONE", 60, "encode(1)");
    start();
    const std::string expected = kNewSaveLevel + state_after_download(13, true) + kTextLine;
    EXPECT_EQ(text_in(60), expected);
    EXPECT_EQ(text_in(60), expected);
    EXPECT_EQ(text_in(60), expected);
    f.call(Op::set_clipping_rectangle, {1}, {100, 200, 2000, 3000});
    EXPECT_EQ(text_in(60), kNewSaveLevel + std::string(kClipLine) + state_after_download(13, true) + kTextLine);
}

TEST_F(DownloadTest, AFontFileThatCannotBeOpenedIsNotTriedAgainOnTheSameLevel) {
    add_pfi("FOO.PFI", "Foo", "FOO");
    add_font_file("FOO.PFA", std::string("never sent"));
    start();
    RefusingOpen refusing(f.sim, kFontDirectory + "FOO.PFA");
    f.area().platform = &refusing;
    EXPECT_EQ(text_in(60), kNewSaveLevel + state_after_download(13, false) + kTextLine);
    EXPECT_EQ(refusing.refusals, 1);
    EXPECT_EQ(text_in(60), kTextLine);
    EXPECT_EQ(refusing.refusals, 1);
    f.escape(Escape::page_end);
    EXPECT_EQ(text_in(60), kNewSaveLevel + state_after_download(13, false) + kTextLine);
    EXPECT_EQ(refusing.refusals, 2);
    f.area().platform = &f.sim;
}

TEST_F(DownloadTest, PfaFilesAreCopiedUnchangedBlockByBlock) {
    Bytes pfa = sample_bytes(3000);
    pfa[5] = '\n';
    pfa[1500] = '\r';
    add_pfi("FOO.PFI", "Foo", "FOO");
    add_font_file("FOO.PFA", pfa);
    start();
    EXPECT_EQ(font_body(text_in(60)), as_text(pfa));
}

TEST_F(DownloadTest, AReadErrorEndsAPfaFileWhereItHappens) {
    const Bytes pfa = sample_bytes(3000);
    add_pfi("FOO.PFI", "Foo", "FOO");
    add_font_file("FOO.PFA", pfa);
    f.sim.fail_read_at[SimPlatform::normalise(kFontDirectory + "FOO.PFA")] = 2;
    start();
    EXPECT_EQ(font_body(text_in(60)), as_text(Bytes(pfa.begin(), pfa.begin() + 2048)));
}

TEST_F(DownloadTest, PfbSegments) {
    const Bytes hundred = sample_bytes(100);
    const Bytes seventy = sample_bytes(70, 11);
    const Bytes big = sample_bytes(40000);
    const Bytes bigger = sample_bytes(70000, 5);
    const struct {
        const char* label;
        Bytes file;
        std::string body;
    } cases[] = {
        {"100 binary bytes: 80 on a line, then 20", join({segment(2, hundred), end_segment()}),
         hex(hundred, 0, 80) + "\r\n" + hex(hundred, 80)},
        {"the column runs on into the next binary segment",
         join({segment(2, hundred), segment(2, seventy), end_segment()}),
         hex(hundred, 0, 80) + "\r\n" + hex(hundred, 80) + hex(seventy, 0, 60) + "\r\n" + hex(seventy, 60)},
        {"and across a text segment between them",
         join({segment(2, hundred), segment(1, as_bytes("t")), segment(2, seventy), end_segment()}),
         hex(hundred, 0, 80) + "\r\n" + hex(hundred, 80) + "t" + hex(seventy, 0, 60) + "\r\n" + hex(seventy, 60)},
        {"exactly 80 bytes end with a line break", join({segment(2, sample_bytes(80)), end_segment()}),
         hex(sample_bytes(80)) + "\r\n"},
        {"text lines ending in CR end in CR LF", join({segment(1, as_bytes("abc\rdef\r")), end_segment()}),
         "abc\r\ndef\r\n"},
        {"a CR LF pair becomes CR LF LF", join({segment(1, as_bytes("ab\r\ncd\n")), end_segment()}), "ab\r\n\ncd\n"},
        // The first block holds the 6 header bytes and text bytes 0..1017:
        // CRs at the last byte of a block, at the first of the next, and
        // side by side.
        {"text across blocks, CRs at their edges", join({segment(1, text_with_crs(3000, {0, 1017, 1018, 2041, 2042, 2999})), end_segment()}),
         with_lf_behind_crs(text_with_crs(3000, {0, 1017, 1018, 2041, 2042, 2999}))},
        {"40000 bytes are sent whole and the next segment is read",
         join({segment(2, big), segment(1, as_bytes("tail\r")), end_segment()}), hex_lines(big) + "tail\r\n"},
        {"a length beyond 16 bits", join({segment(2, bigger), segment(1, as_bytes("end")), end_segment()}),
         hex_lines(bigger) + "end"},
        {"the marker byte is not tested",
         join({segment(1, as_bytes("x"), 0x00), segment(1, as_bytes("y"), 0x41), end_segment()}), "xy"},
        {"an unknown type is sent as binary", join({segment(5, {0x12, 0x34}), end_segment()}), "1234"},
        {"type 3 ends the font", join({segment(1, as_bytes("a")), end_segment(), segment(1, as_bytes("b"))}), "a"},
        {"an empty segment", join({segment(1, {}), segment(1, as_bytes("z")), end_segment()}), "z"},
        {"no end segment", segment(1, as_bytes("abc")), "abc"},
        {"an empty file", {}, ""},
        {"ends after the marker", join({segment(1, as_bytes("a")), {0x80}}), "a"},
        {"ends after the type", join({segment(1, as_bytes("a")), {0x80, 2}}), "a"},
        {"ends inside the length", join({segment(1, as_bytes("a")), {0x80, 2, 100, 0}}), "a"},
        {"ends inside binary data",
         [] {
             Bytes b = segment(2, sample_bytes(200));
             b.resize(6 + 120);
             return b;
         }(),
         hex(sample_bytes(120), 0, 80) + "\r\n" + hex(sample_bytes(120), 80)},
        {"ends inside text data",
         [] {
             Bytes b = segment(1, as_bytes("abc\rdef"));
             b.resize(6 + 5);
             return b;
         }(),
         "abc\r\nd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DriverFixture g;
        g.configure(kNoMargins);
        g.sim.add_file(kFontDirectory + "FOO.PFI", std::string("name(Foo) file(FOO) face(60)"));
        g.sim.add_file(kFontDirectory + "FOO.PFB", c.file);
        g.open_and_start_page();
        g.call(Op::set_text_font, {60});
        const size_t m = g.mark();
        g.call(Op::text, {'H', 'i'}, {100, 200});
        EXPECT_EQ(g.sim.open_handle_count(), 1);
        const std::string sent = g.since(m);
        EXPECT_EQ(font_body(sent), c.body);
        // After the font, whatever its end, comes the text.
        EXPECT_EQ(sent.substr(sent.size() - kTextLine.size()), kTextLine);
    }
}

TEST_F(DownloadTest, AReadErrorEndsAPfbFileWhereItHappens) {
    const Bytes data = sample_bytes(2000);
    add_pfi("FOO.PFI", "Foo", "FOO");
    add_font_file("FOO.PFB", join({segment(2, data), end_segment()}));
    f.sim.fail_read_at[SimPlatform::normalise(kFontDirectory + "FOO.PFB")] = 1;
    start();
    // The first block held the six header bytes and 1018 data bytes.
    EXPECT_EQ(font_body(text_in(60)), hex_lines(Bytes(data.begin(), data.begin() + 1018)));
}

TEST_F(DownloadTest, APfbSegmentLongerThanTheFileEndsWithTheFile) {
    // A length of 4 GB - 1 read as unsigned is not mistaken for a negative one.
    Bytes file = {0x80, 1, 0xff, 0xff, 0xff, 0xff, 'o', 'k'};
    EXPECT_EQ(download_pfb(file), "ok");
}

}  // namespace
}  // namespace zok
