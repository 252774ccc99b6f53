/*
 * Turns raw input bytes into driver calls, files or configuration on a simulated machine, and
 * aborts when a condition meant to hold for arbitrary input fails. Most run functions prepare a
 * DriverFixture, open a job, make calls and end in close_job, which checks handles, allocations
 * and the job text. Files and configuration go in before the open. The call-script and DOS-name
 * runs need no driver: one only parses, the other works on a real directory tree shared by
 * successive inputs. Where Reader decodes parameters, the order of its reads is the input format,
 * so changing it changes what a kept input means.
 */
#include "fuzz/harness.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "driver/entry.h"
#include "host/script/call_script.h"
#include "host/metafile/metafile_player.h"
#include "host/metafile/metafile_recorder.h"
#include "dos_linux/dos_paths.h"
#include "tests/support/driver_fixture.h"
#include "zok/zok_calls.h"

namespace zok::fuzz {

namespace {

using test::DriverFixture;
using test::Request;

// abort raises a signal instead of returning, which is what the fuzzer reports as a crash; the
// message goes to stderr first because nothing runs after it.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// Unlike assert, this stays active under NDEBUG. The do-while makes it one statement, so it can
// follow an unbraced if, as in run_call_script.
#define ZOK_FUZZ_CHECK(cond) \
    do {                     \
        if (!(cond)) fail(#cond); \
    } while (0)

// Reads the input as a stream of bytes and words; past its end, zeros.
class Reader {
public:
    // Keeps the pointer without copying, so the input must outlive the reader.
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Past the end pos_ stays where it is, so it never exceeds size_; rest() relies on that to
    // form a valid range.
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Low byte first: 0x34 then 0x12 gives 0x1234. The two named locals fix the order of the
    // reads, and an input that ends between them gives a high byte of zero.
    Word word() {
        const uint8_t lo = byte();
        const uint8_t hi = byte();
        return static_cast<Word>(static_cast<UWord>(lo | (hi << 8)));
    }
    bool done() const { return pos_ >= size_; }
    // Copies the unread bytes without consuming them, so parameters must be read before this is
    // called.
    std::vector<uint8_t> rest() { return std::vector<uint8_t>(data_ + pos_, data_ + size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The opcodes a sequence draws from: every operation, a few outside the
// table. Open and close workstation come only at the start and the end.
constexpr Word kOpcodes[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  15,  16,  17,  18,  19,  20,
                             21, 22, 23, 24, 25, 32, 39, 102, 104, 106, 107, 108, 112, 113, 114, 119, 129,
                             130, 0, 40, 131, -1};
// The subfunctions drawn for opcode 5. There are sixteen, matching the byte % 16 in
// run_entry_sequence; an entry added here stays unreachable until that modulus grows.
constexpr Word kEscapes[] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 101, 19, 32, 100};

// Needs a finished job, since the end comment is looked for at the very end of the file.
void check_job_well_formed(DriverFixture& f, const std::string& name = "OUT.PS") {
    const std::string job = f.sim.file_text(name);
    // A configuration that asks for page comments makes the job a 3.0 one.
    const char* header =
        f.area().config.dsc_form == kDscForm ? "%!PS-Adobe-3.0\r\n" : "%!PS-Adobe-1.0\r\n";
    // rfind with position 0 compares only at the start, so it is a prefix test that does not
    // search the whole job.
    ZOK_FUZZ_CHECK(job.rfind(header, 0) == 0);
    const std::string_view tail = "%%EOF\r\n";
    // The size comparison comes first because the subtraction would wrap around for a job shorter
    // than the tail.
    const bool plain_end = job.size() >= tail.size() && job.compare(job.size() - tail.size(), tail.size(), tail) == 0;
    // The other accepted ending has one 0x04 byte behind the tail, so the tail is compared one
    // position earlier.
    const bool eof_byte_end = job.size() > tail.size() && job.back() == '\x04' &&
                              job.compare(job.size() - 1 - tail.size(), tail.size(), tail) == 0;
    ZOK_FUZZ_CHECK(plain_end || eof_byte_end);
}

void check_nothing_left_open(const DriverFixture& f) {
    ZOK_FUZZ_CHECK(f.sim.open_handle_count() == 0);
    ZOK_FUZZ_CHECK(f.sim.outstanding_allocations() == 0);
}

// Fixture files every harness can reach: a configuration, a font information
// file with its PFB font, a bit image and a picture to include.
void add_fixture_files(DriverFixture& f) {
    // The psfonts directory must be the one the FUZ files are added under.
    f.configure("psfonts(C:\\FONTS\\) margins(18 18 18 18) resfont(LW+)");
    f.sim.add_file("C:\\FONTS\\FUZ.PFI", "name(Fuzz-Roman) file(FUZ) face(60) encode(1)");
    f.sim.add_file("C:\\FONTS\\FUZ.PFB",
                   std::string("\x80\x01\x05\x00\x00\x00%!FT\r\x80\x02\x03\x00\x00\x00\x01\x02\x03\x80\x03", 21));
    const uint8_t image[] = {0, 1, 0, 8, 0, 1, 0, 1, 0, 1, 0, 1, 0, 16, 0, 2, 0x82, 0x80, 0x02, 0xF0, 0x0F};
    f.sim.add_file("IMG.IMG", std::vector<uint8_t>(image, image + sizeof image));
    f.sim.add_file("PIC.EPS", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\nshowpage\n");
}

// One character per word, without a terminator: "IMG.IMG" gives seven words, the first 73. The
// step through uint8_t keeps bytes above 127 positive where char is signed.
std::vector<Word> name_words(const char* name) {
    std::vector<Word> words;
    for (const char* p = name; *p != '\0'; ++p) words.push_back(static_cast<Word>(static_cast<uint8_t>(*p)));
    return words;
}

// Handle 1 is required whatever the configuration or font files hold, so input that makes the open
// fail counts as a failed check.
void open_job(DriverFixture& f) { ZOK_FUZZ_CHECK(f.open_to_file().handle == 1); }

// The close must come first: until then the job's own file is open and the job has not reached its
// end.
void close_job(DriverFixture& f) {
    f.close();
    check_nothing_left_open(f);
    check_job_well_formed(f);
}

}  // namespace

// Each call takes a pick byte, a subfunction byte, two count bytes and then the words themselves.
// Nothing is reset between calls, so a later call meets the state the earlier ones left.
void run_entry_sequence(const uint8_t* data, size_t size) {
    DriverFixture f;
    add_fixture_files(f);
    open_job(f);
    Reader in(data, size);
    for (int calls = 0; calls < 64 && !in.done(); ++calls) {
        // Used three ways: the remainder picks the opcode, bit 7 asks for a fixture file name and
        // bit 0 becomes a flag of escape 30. With 39 opcodes, 158 leaves 2, which is opcode 5,
        // with bit 7 set and the flag 0.
        const uint8_t pick = in.byte();
        const Word opcode = kOpcodes[pick % (sizeof kOpcodes / sizeof kOpcodes[0])];
        Word sub = static_cast<Word>(in.byte() % 16);
        if (opcode == 5) sub = kEscapes[static_cast<size_t>(sub) % (sizeof kEscapes / sizeof kEscapes[0])];
        // Counts run from 0 to 139. A point takes two words, hence the doubled size of pts.
        const Word point_count = static_cast<Word>(in.byte() % 140);
        const Word int_count = static_cast<Word>(in.byte() % 140);
        std::vector<Word> ints(static_cast<size_t>(int_count));
        std::vector<Word> pts(static_cast<size_t>(point_count) * 2);
        // An input that runs out here still fills both arrays, with zeros.
        for (Word& w : ints) w = in.word();
        for (Word& w : pts) w = in.word();
        // Escapes that read files get names of the fixtures now and then.
        if (opcode == 5 && (sub == 23 || sub == 101) && (pick & 0x80) != 0) {
            const auto name = name_words("IMG.IMG");
            // The name starts behind eight words for escape 101 and five for escape 23, the layout
            // run_bit_image builds. Words already decoded keep their places, and a shorter list is
            // padded with zeros.
            ints.resize(sub == 101 ? 8 : 5, 0);
            ints.insert(ints.end(), name.begin(), name.end());
        } else if (opcode == 5 && sub == 30 && (pick & 0x80) != 0) {
            const auto name = name_words("PIC.EPS");
            ints = {1, static_cast<Word>(pick & 1), 0};
            ints.insert(ints.end(), name.begin(), name.end());
        }
        // The count comes from ints itself because adding a name may have changed its length since
        // int_count was read.
        f.call_with_counts(Request::numbered(opcode, sub), ints, static_cast<Word>(ints.size()), pts, point_count);
        ZOK_FUZZ_CHECK(f.sim.open_handle_count() == 1);   // only the job's own file
    }
    close_job(f);
}

// The input replaces the whole configuration, and open_job still demands a successful open, so
// malformed text may be ignored but must not stop the driver.
void run_configuration(const uint8_t* data, size_t size) {
    DriverFixture f;
    f.configure(std::string_view(reinterpret_cast<const char*>(data), size));
    open_job(f);
    const DriverConfiguration& c = f.area().config;
    ZOK_FUZZ_CHECK(c.font_directory[0] != '\0');
    bool terminated = false;
    // Walks the array within its own bounds; a string function would run past the end in just the
    // case this looks for.
    for (char ch : c.font_directory) terminated = terminated || ch == '\0';
    ZOK_FUZZ_CHECK(terminated);
    f.call(Op::polyline, {}, {100, 200, 400, 200});
    close_job(f);
}

// Loads the input as two font information files, then selects each font that reached the table and
// sets text in it.
void run_font_information(const uint8_t* data, size_t size) {
    DriverFixture f;
    f.sim.add_file("C:\\FONTS\\A.PFB", std::string("\x80\x01\x02\x00\x00\x00%!\x80\x03", 10));
    f.sim.add_file("C:\\FONTS\\B.PFA", "%!PS-AdobeFont-1.0: B\n");
    f.configure("psfonts(C:\\FONTS\\)");
    f.sim.add_file("C:\\FONTS\\FUZZ.PFI", std::vector<uint8_t>(data, data + size));
    // The first half of the same bytes again: 100 bytes give a second file of 50. Its entries
    // repeat those of the first file, and the last may be cut in the middle.
    f.sim.add_file("C:\\FONTS\\SECOND.PFI", std::vector<uint8_t>(data, data + size / 2));
    open_job(f);
    for (int i = 0; i < f.area().fonts.font_count; ++i) {
        const FontEntry& e = f.area().fonts.font_table[i];
        // name is an offset into the pool, so it must lie strictly below the size, while the fill
        // level checked after the loop may equal it.
        ZOK_FUZZ_CHECK(e.name < kFontPoolBytes);
        f.call(Op::set_text_font, {e.face_id});
        f.call(Op::set_text_special_effects, {static_cast<Word>(e.flags & kFontAttributeBits)});
        f.call(Op::text, {'a', 'b'}, {10, 10});
    }
    ZOK_FUZZ_CHECK(f.area().fonts.font_pool_fill <= kFontPoolBytes);
    close_job(f);
}

void run_font_download(const uint8_t* data, size_t size) {
    DriverFixture f;
    const bool pfb = size > 0 && (data[0] & 1) != 0;
    // The first byte only chooses the file type and is not part of the font. An empty input has no
    // such byte, so nothing is skipped and the font is empty.
    const std::vector<uint8_t> font(data + (size > 0 ? 1 : 0), data + size);
    f.sim.add_file(pfb ? "C:\\FONTS\\F.PFB" : "C:\\FONTS\\F.PFA", font);
    f.configure("psfonts(C:\\FONTS\\)");
    f.sim.add_file("C:\\FONTS\\F.PFI", "name(Fuzz) file(F) face(70)");
    open_job(f);
    // 70 is the face given in F.PFI; the two must agree, or set_text_font falls back to font 1.
    f.call(Op::set_text_font, {70});
    f.call(Op::text, {'x'}, {10, 10});
    f.call(Op::cell_array);
    f.escape(Escape::page_end);
    // The same font is used again after the page_end escape, so a download repeated there is
    // counted too.
    f.call(Op::text, {'y'}, {10, 10});
    const std::string job = f.output();
    // Every download that began ended, unless the font's own bytes spell
    // the comments too.
    const std::string font_text(font.begin(), font.end());
    // Looks for shorter forms than the counts below do, so a font that holds only part of a
    // comment line is excused as well.
    const bool font_spells_comments = font_text.find("%%EndFont") != std::string::npos ||
                                      font_text.find("%%BeginFont") != std::string::npos;
    size_t begins = 0, ends = 0;
    for (size_t at = job.find("%%BeginFont: "); at != std::string::npos; at = job.find("%%BeginFont: ", at + 1)) ++begins;
    for (size_t at = job.find("%%EndFont\r\n"); at != std::string::npos; at = job.find("%%EndFont\r\n", at + 1)) ++ends;
    ZOK_FUZZ_CHECK(font_spells_comments || begins == ends);
    close_job(f);
}

void run_bit_image(const uint8_t* data, size_t size) {
    Reader in(data, size);
    // A braced list is evaluated left to right, so these five bytes are read in a fixed order:
    // three flags, then two values from 0 to 4.
    const Word options[5] = {static_cast<Word>(in.byte() & 1), static_cast<Word>(in.byte() & 1),
                             static_cast<Word>(in.byte() & 1), static_cast<Word>(in.byte() % 5),
                             static_cast<Word>(in.byte() % 5)};
    const Word rotation = in.word();
    // The first point reaches 2040 and the second 3060 in each direction. They are independent, so
    // the second may lie below or left of the first.
    const Word box[4] = {static_cast<Word>(in.byte() * 8), static_cast<Word>(in.byte() * 8),
                         static_cast<Word>(in.byte() * 8 + in.byte() * 4), static_cast<Word>(in.byte() * 8 + in.byte() * 4)};
    const std::vector<uint8_t> image = in.rest();
    // Both passes place the same image with the same parameters; a new fixture each time keeps the
    // first pass from influencing the second.
    for (int compact = 0; compact < 2; ++compact) {
        DriverFixture f;
        if (compact != 0) f.configure("imgtype(COMPACT)");
        f.sim.add_file("IMG.IMG", image);
        open_job(f);
        const auto name = name_words("IMG.IMG");
        std::vector<Word> ints23(options, options + 5);
        ints23.insert(ints23.end(), name.begin(), name.end());
        f.escape(Escape::bit_image, ints23, std::vector<Word>(box, box + 4));
        std::vector<Word> ints101(options, options + 5);
        // Escape 101 has three more words than escape 23 before the name: the rotation and two
        // zeros.
        ints101.push_back(rotation);
        ints101.push_back(0);
        ints101.push_back(0);
        ints101.insert(ints101.end(), name.begin(), name.end());
        f.escape(Escape::rotated_bit_image, ints101, std::vector<Word>(box, box + 4));
        // Holds for a rejected image too: the image file must be closed again on every path,
        // leaving only the job's file.
        ZOK_FUZZ_CHECK(f.sim.open_handle_count() == 1);
        close_job(f);
    }
}

void run_inclusion(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const Word keep = static_cast<Word>(in.byte() & 1);
    const Word clip = static_cast<Word>(in.byte() & 1);
    const Word box[4] = {static_cast<Word>(in.byte() * 8), static_cast<Word>(in.byte() * 8),
                         static_cast<Word>(in.byte() * 16), static_cast<Word>(in.byte() * 16)};
    DriverFixture f;
    // The six parameter bytes have been read by now, so the included file is what follows them.
    f.sim.add_file("PIC.EPS", in.rest());
    open_job(f);
    f.call(Op::set_clipping_rectangle, {clip}, {10, 10, 2000, 3000});
    std::vector<Word> ints = {1, keep, 0};
    const auto name = name_words("PIC.EPS");
    ints.insert(ints.end(), name.begin(), name.end());
    f.escape(Escape::include_file, ints, std::vector<Word>(box, box + 4));
    ZOK_FUZZ_CHECK(f.sim.open_handle_count() == 1);
    close_job(f);
}

void run_call_script(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = host::parse_call_script(text, "fuzz.zcs");
    // A script is accepted whole or not at all: with errors reported, no items may be left that a
    // caller could play.
    if (!result.errors.empty()) ZOK_FUZZ_CHECK(result.items.empty());
}

namespace {

// One call of a played list through the driver, with the counts its ctl
// words give as far as the fixture's arrays reach.
void play_on_fixture(DriverFixture& f, const host::ScriptCall& call) {
    // Defaults for a call whose ctl words give no counts. An odd last word in pts makes no point:
    // five words count as two points.
    Word int_count = static_cast<Word>(call.ints.size());
    Word point_count = static_cast<Word>(call.pts.size() / 2);
    // When an index occurs twice, the later value wins.
    for (const auto& [index, value] : call.ctl) {
        if (index == ZOK_CONTROL_POINTS_IN) point_count = value;
        if (index == ZOK_CONTROL_WORDS_IN) int_count = value;
    }
    // A count of 5000 becomes 1024 and one of -3 becomes 0. Within that range it may still exceed
    // the words the call supplies.
    int_count = std::clamp<Word>(int_count, 0, 1024);
    point_count = std::clamp<Word>(point_count, 0, 1024);
    f.call_with_counts(Request::numbered(call.opcode, call.sub), call.ints, int_count, call.pts, point_count);
}

// Used both for turning the metafile into calls and for recording them, so the two conversions
// share one page size.
constexpr host::PrintableArea kLetterArea{2400, 3150};

}  // namespace

void run_metafile(const uint8_t* data, size_t size) {
    const host::MetafileParse parsed = host::read_metafile(std::span<const uint8_t>(data, size), "fuzz.zmf");
    // A rejected input ends here; the checks below apply only to metafiles the reader accepted.
    if (!parsed.ok()) return;
    // OUT.PS is the name check_job_well_formed looks up by default.
    const host::ScriptCall open = host::metafile_open_call(parsed.metafile.header, "OUT.PS");
    for (const host::FitMode fit : {host::FitMode::keep_proportions, host::FitMode::stretch}) {
        const std::vector<host::ScriptItem> calls = host::metafile_to_calls(parsed.metafile, open, kLetterArea, fit);
        // The emptiness test guards front(), which is undefined on an empty vector.
        ZOK_FUZZ_CHECK(!calls.empty() && std::get<host::ScriptCall>(calls.front()) == open);
        // The dump is a call script that reads back as the same calls.
        const std::string dump = host::dump_as_call_script(parsed.metafile, "fuzz.zmf", calls);
        const host::ParseResult reread = host::parse_call_script(dump, "dump.zcs");
        ZOK_FUZZ_CHECK(reread.ok());
        // Both fits are converted and dumped, but only this one is played and recorded.
        if (fit != host::FitMode::keep_proportions) continue;
        DriverFixture f;
        add_fixture_files(f);
        for (const host::ScriptItem& item : calls)
            if (const auto* call = std::get_if<host::ScriptCall>(&item)) play_on_fixture(f, *call);
        // open_job and close_job are not used, since the list starts with its own open call; after
        // its last item everything must already be closed.
        check_nothing_left_open(f);
        check_job_well_formed(f);
        // What was played records as a metafile that reads back.
        for (const host::Coordinates coordinates : {host::Coordinates::raster, host::Coordinates::normalised}) {
            const host::Recording recording = host::record_metafile(calls, kLetterArea, coordinates, "fuzz.zcs");
            // A list the recorder refuses is no failure; only a recording it did produce has to
            // read back.
            if (recording.error) continue;
            ZOK_FUZZ_CHECK(host::read_metafile(recording.bytes, "recorded.zmf").ok());
        }
    }
}

namespace {

// A small tree for the DOS-name target, made once: the home directory,
// drive E: with a file, a directory and links inside, and links that point
// out of the drive.
struct NameTree {
    // Both other paths lie under root: home is c/ZOKDRV and drive is e, so removing root removes
    // the whole tree.
    std::string root;
    std::string home;
    std::string drive;

    NameTree();
    ~NameTree() {
        std::error_code ignored;
        // The error_code form keeps the destructor from throwing on a file error. remove_all
        // deletes symbolic links without following them, so the link to / costs only itself.
        std::filesystem::remove_all(root, ignored);
    }
    // A copy's destructor would delete the directory the original still uses.
    NameTree(const NameTree&) = delete;
    NameTree& operator=(const NameTree&) = delete;
};

NameTree::NameTree() {
    // An array and not a literal pointer, because mkdtemp writes the generated name over the X
    // characters.
    char pattern[] = "/tmp/zok_fuzz_names.XXXXXX";
    root = ::mkdtemp(pattern);
    home = root + "/c/ZOKDRV";
    drive = root + "/e";
    namespace fs = std::filesystem;
    const NameTree& t = *this;
    fs::create_directories(t.home);
    fs::create_directories(t.drive + "/Sub/deeper");
    fs::create_directories(root + "/outside");
    // A.TXT and a.txt are distinct host files whose DOS names coincide.
    for (const std::string& file : {t.drive + "/A.TXT", t.drive + "/a.txt", t.drive + "/Sub/B.PS",
                                    t.home + "/PSTZOK.CNF", root + "/outside/SECRET"}) {
        if (std::FILE* f = std::fopen(file.c_str(), "w")) std::fclose(f);
    }
    std::error_code ignored;
    // A relative target is taken from the directory holding the link, so this leads from e to its
    // sibling outside. INSIDE, below, stays within the drive.
    fs::create_directory_symlink("../outside", t.drive + "/OUT", ignored);
    fs::create_symlink(root + "/outside/SECRET", t.drive + "/SECRET.LNK", ignored);
    fs::create_directory_symlink("Sub", t.drive + "/INSIDE", ignored);
    fs::create_symlink("/", t.drive + "/Sub/ROOT", ignored);
}

// The tree goes when the process ends.
const NameTree& name_tree() {
    // Built on the first call and reused by later inputs, so the names tried must not alter the
    // tree.
    static const NameTree tree;
    return tree;
}

// Returns an empty string when the path cannot be resolved, which below() treats as failure.
// realpath allocates the result, so it is released here; free accepts null.
std::string real(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    std::string text = r != nullptr ? r : "";
    std::free(r);
    return text;
}

// The existing part of path, every link followed, lies below root.
bool below(const std::string& root, std::string path) {
    struct stat st;
    // lstat sees a dangling link as existing, so the link is not trimmed away; real() then fails
    // on it and the answer is false. For a new file NEW/F.PS under the drive, trimming stops at
    // the drive directory, which counts as below itself.
    while (::lstat(path.c_str(), &st) != 0) {
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0) return false;
        path.resize(slash);
    }
    const std::string r = real(root), p = real(path);
    // The added slash keeps a sibling such as /x/e2 from passing as below /x/e.
    return !r.empty() && !p.empty() && (p == r || p.rfind(r + "/", 0) == 0);
}

// The name a DOS pattern searches for: its last component once "." and ".."
// have been applied.
std::string last_component(std::string name) {
    // With the drive removed, E:\SUB\..\*.TXT yields SUB, drops it at the "..", and returns *.TXT.
    // A name with no component left, such as E:\, returns an empty string.
    if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= name.size()) {
        std::size_t end = name.find_first_of("\\/", i);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(i, end - i);
        if (part == "..") {
            // A ".." with nothing before it is ignored, so it cannot climb above the root.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = end + 1;
    }
    return parts.empty() ? "" : parts.back();
}

}  // namespace

void run_dos_names(const uint8_t* data, size_t size) {
    const NameTree& tree = name_tree();
    DosPaths paths;
    ZOK_FUZZ_CHECK(paths.set_home(tree.home));
    ZOK_FUZZ_CHECK(paths.map_drive('E', tree.drive));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    // Takes up to sixteen names, one per line. Because start may equal the size, an empty input
    // still tries one empty name, as does a newline at the end.
    for (int names = 0; names < 16 && start <= text.size(); ++names) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string name(text.substr(start, end - start));
        start = end + 1;
        // lstat and realpath stop at a zero byte, so below() would examine a different path from
        // the one resolved.
        if (name.find('\0') != std::string::npos) continue;
        // A name without a drive letter is judged as one on D, whose root here is the current
        // directory.
        char drive = 'D';
        if (name.size() >= 2 && name[1] == ':')
            drive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        // C is rooted one level above home, so names outside the home directory are still within
        // the drive.
        const std::string root = drive == 'C' ? tree.root + "/c" : drive == 'E' ? tree.drive : ".";
        const bool mapped = drive == 'C' || drive == 'D' || drive == 'E';
        std::string why;
        const std::optional<std::string> host = paths.resolve(name, &why);
        ZOK_FUZZ_CHECK(!host || mapped);
        // A refusal has to come with its reason.
        ZOK_FUZZ_CHECK(host || !why.empty());
        // Links are followed here, so a path returned through OUT or Sub/ROOT fails the check.
        if (host) ZOK_FUZZ_CHECK(below(root, *host));
        // Worked out separately from DosPaths, so the match below does not depend on how find()
        // splits the name.
        const std::string pattern = last_component(name);
        for (const DosFoundFile& found : paths.find(name)) {
            ZOK_FUZZ_CHECK(found.name.size() <= kDosFoundNameMax);
            ZOK_FUZZ_CHECK(dos_wildcard_match(pattern, found.name));
        }
    }
}

// The bound is repeated in harness.h and must change with it. With fewer entries than the bound,
// the remainder would have null names and functions.
const NamedHarness kHarnesses[9] = {
    {"entry_sequence", run_entry_sequence},
    {"configuration", run_configuration},
    {"font_information", run_font_information},
    {"font_download", run_font_download},
    {"bit_image", run_bit_image},
    {"inclusion", run_inclusion},
    {"call_script", run_call_script},
    {"metafile", run_metafile},
    {"dos_names", run_dos_names},
};

}  // namespace zok::fuzz
