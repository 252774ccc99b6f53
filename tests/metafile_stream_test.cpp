// Metafiles read as a stream: the file through a buffer of any size gives
// the records and faults that the file held in memory gives, and the two
// passes over a file (check, then play or dump record by record) give the
// calls and the dump that the whole file in memory gives.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/script/call_script_writer.h"
#include "host/metafile/metafile.h"
#include "tests/support/metafile_builder.h"

namespace zok::host {

// Shows a call as its script line when a comparison fails. It stands outside the unnamed namespace
// because the test library finds it by argument-dependent lookup, which searches the namespace of
// ScriptCall.
void PrintTo(const ScriptCall& call, std::ostream* out) { *out << call_script_line(call) << " (line " << call.line << ")"; }

namespace {

namespace fs = std::filesystem;
using test::MetafileBuilder;
using test::MetafileHeaderWords;

// A directory of its own for each test, removed with everything in it when the test ends, on a
// failed assertion too.
class TempDirectory {
public:
    TempDirectory() {
        // This must be a writable array and not a pointer to a literal, because mkdtemp replaces
        // the six X characters in place.
        char name[] = "/tmp/metafile_stream_test.XXXXXX";
        path_ = ::mkdtemp(name);
        fs::create_directories(home());
    }
    ~TempDirectory() {
        // The overload with an error code does not throw, which matters in a destructor: an
        // exception leaving it would end the test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Two copies would share one path, and the first one destroyed would delete the files of the
    // other.
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    // Serves as the home directory in the settings. Nothing is written into it, so the tests run
    // with an empty one.
    fs::path home() const { return path_ / "DRIVERS"; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the next line reads them. Opening also empties an existing file, which lets the tests reuse
    // one name.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A window of 1000 × 1000, given like the other raster windows with the larger y in its first
// corner.
MetafileHeaderWords raster_window() {
    MetafileHeaderWords h;
    h.window[1] = 1000;
    h.window[2] = 1000;
    return h;
}

struct FileCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Consecutive values, so that a word lost or repeated at a block boundary shifts the rest and is
// noticed.
std::vector<int> ramp(int count, int start) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(start + i);
    return values;
}

// Good files: records of every size, across any block boundary, records
// that are not played among them, a landscape start, the file's own close.
std::vector<FileCase> good_files() {
    MetafileHeaderWords landscape_page = raster_window();
    landscape_page.page[0] = 2159;
    landscape_page.page[1] = 2794;
    MetafileHeaderWords short_header;
    // Four words hold nothing beyond the coordinate flag, so this file has no extents, page or
    // window.
    short_header.length = 4;
    short_header.coordinates = 0;
    // These files are shared by the test of the reader and the test of the two passes, so a case
    // added here is checked in both. The record of 700 points takes 2808 bytes, far more than the
    // small blocks used below.
    return {
        {"no record", MetafileBuilder().header(raster_window()).end_mark().bytes()},
        {"a short header", MetafileBuilder().header(short_header).record(6, 0, {0, 0, 32767, 32767}, {}).end_mark().bytes()},
        {"records of many sizes",
         MetafileBuilder()
             .header(raster_window())
             .record(6, 0, {1, 2, 3, 4}, {})
             .record(8, 0, {100, 100}, {72, 105})
             .record(6, 0, ramp(2 * 700, -50), {})   // more points than a call line holds
             .record(5, 33, {}, {1, 2, 3})           // not played: it belongs to the recording
             .record(11, 4, {500, 500, 0, 0, 100, 0}, {})
             .record(9, 0, ramp(2 * 3, 10), ramp(1500, 0))
             .end_mark()
             .bytes()},
        {"landscape before the first drawing, and the file's own close",
         MetafileBuilder()
             .header(landscape_page)
             .record(1, 0, {}, {1, 1, 1})   // the recording's open: not played
             .record(5, 27, {}, {1})
             .record(6, 0, {0, 0, 1000, 1000}, {})
             .record(2, 0, {}, {})
             .end_mark()
             .bytes()},
        {"bytes behind the end mark", MetafileBuilder().header(raster_window()).record(6, 0, {5, 5, 6, 6}, {}).end_mark().byte(0x1A).byte(0).bytes()},
    };
}

std::vector<FileCase> broken_files() {
    // Each file stops the reader at another place: the mark, the header length, the flag, the end
    // mark, the points, the integers and the counts. In some a good record comes before the fault.
    return {
        {"not a metafile", {0x12, 0x34, 0, 0}},
        {"one byte", {0xFF}},
        {"header beyond the end", MetafileBuilder().word(0xFFFF).word(40).bytes()},
        {"bad coordinate flag", [] {
             // The flag has to be set by a statement, so a lambda called on the spot supplies the
             // bytes inside the list.
             MetafileHeaderWords h;
             h.coordinates = 1;
             return MetafileBuilder().header(h).end_mark().bytes();
         }()},
        {"no end mark", MetafileBuilder().header(raster_window()).record(6, 0, {1, 2, 3, 4}, {}).bytes()},
        {"points beyond the end", MetafileBuilder().header(raster_window()).record_head(6, 0, 9, 0).words({1, 2}).bytes()},
        {"integers beyond the end", MetafileBuilder().header(raster_window()).record(6, 0, {1, 2, 3, 4}, {}).record_head(5, 1, 0, 4).words({1}).bytes()},
        {"a record cut inside its counts", MetafileBuilder().header(raster_window()).words({6, 1}).bytes()},
    };
}

// The file through MetafileFile with the given block size, read the way
// read_metafile reads a file held in memory.
MetafileParse read_in_blocks(const fs::path& path, std::size_t block_bytes) {
    std::string why;
    std::unique_ptr<MetafileFile> file = MetafileFile::open(path.string(), &why, block_bytes);
    // The function returns a value, so the fatal ASSERT form, which needs a void function, cannot
    // be used here.
    EXPECT_NE(file, nullptr) << why;
    MetafileRecordReader reader(*file, "t.zmf");
    MetafileParse parse;
    // The header has to be read before the first record, because its length says where the records
    // start.
    if (!reader.read_header()) return {{}, reader.error()};
    parse.metafile.header = reader.header();
    // One record is filled again on each round and copied into the list.
    MetafileRecord record;
    while (true) {
        const MetafileRecordReader::Step step = reader.next(record);
        // The records collected so far are dropped, so that the result has the form of
        // read_metafile, which gives no records for a broken file.
        if (step == MetafileRecordReader::Step::fault) return {{}, reader.error()};
        if (step == MetafileRecordReader::Step::end) break;
        parse.metafile.records.push_back(record);
    }
    // Taken after the loop, when the reader has reached the end mark and its offset is known.
    parse.metafile.end_offset = reader.end_offset();
    return parse;
}

// Puts success and failure into one string, so a single comparison covers both and a mismatch
// prints the message.
std::string outcome(const MetafileParse& parse) { return parse.ok() ? "read" : parse.error->message(); }

TEST(MetafileStream, ABufferOfAnySizeReadsWhatTheWholeFileReads) {
    TempDirectory dir;
    std::vector<FileCase> files = good_files();
    // The range-based loop keeps the returned vector alive, so its elements can be moved out.
    for (FileCase& broken : broken_files()) files.push_back(std::move(broken));
    for (const FileCase& c : files) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "t.zmf", c.bytes);
        const MetafileParse whole = read_metafile(c.bytes, "t.zmf");
        // With blocks of 1 byte each word is put together from two reads. The odd sizes 3 and 61
        // split words at changing places, 8 is the size of a record's opcode and counts, and the
        // default is what is used when no size is given.
        for (std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{61},
                                  MetafileFile::kDefaultBlockBytes}) {
            SCOPED_TRACE("block of " + std::to_string(block));
            const MetafileParse streamed = read_in_blocks(dir / "t.zmf", block);
            // Compared for good and broken files alike, so messages and byte offsets may not
            // depend on the block size.
            EXPECT_EQ(outcome(streamed), outcome(whole));
            EXPECT_EQ(streamed.metafile.header, whole.metafile.header);
            EXPECT_EQ(streamed.metafile.records, whole.metafile.records);
            EXPECT_EQ(streamed.metafile.end_offset, whole.metafile.end_offset);
        }
    }
}

// The two passes against the whole file in memory: the calls to play and
// the dump, for every fit.
TEST(MetafileStream, TwoPassesGiveTheCallsAndDumpOfTheWholeFile) {
    TempDirectory dir;
    for (const FileCase& c : good_files()) {
        for (FitMode fit : {FitMode::keep_proportions, FitMode::stretch}) {
            SCOPED_TRACE(std::string(c.name) + (fit == FitMode::stretch ? ", stretched" : ""));
            write_bytes(dir / "t.zmf", c.bytes);
            const MetafileSettings settings{dir.home().string(), fit, std::string("T.PS")};
            // Read under the full path, because that name goes into the dump and has to match the
            // one the streaming side is given.
            const MetafileParse whole = read_metafile(c.bytes, (dir / "t.zmf").string());
            ASSERT_TRUE(whole.ok());
            // The steps follow from each other: the header gives the open, the open gives the
            // printable area, and the area is needed to map the points.
            const ScriptCall open = metafile_open_call(whole.metafile.header, "T.PS");
            std::string why;
            const std::optional<PrintableArea> area = printable_area_of(open, dir.home().string(), std::nullopt, &why);
            ASSERT_TRUE(area) << why;
            const std::vector<ScriptItem> calls = metafile_to_calls(whole.metafile, open, *area, fit);
            const std::string dump = dump_as_call_script(whole.metafile, (dir / "t.zmf").string(), calls);

            // The same file by the streaming route, which gets just the path and the settings and
            // has to arrive at the same open and area by itself.
            const LoadedMetafile streamed = load_metafile_file((dir / "t.zmf").string(), settings);
            ASSERT_TRUE(streamed.ok()) << streamed.errors.front();
            EXPECT_EQ(streamed.calls, calls);
            EXPECT_EQ(streamed.dump, dump);
        }
    }
}

TEST(MetafileStream, AFaultAnywhereIsFoundBeforeAnyCallIsHandedOut) {
    TempDirectory dir;
    for (const FileCase& c : broken_files()) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "t.zmf", c.bytes);
        std::vector<Diagnostic> errors;
        // Opening runs the first pass over the whole file, so even a fault at its very end gives a
        // null result and no call can be fetched.
        const std::unique_ptr<PreparedMetafile> prepared =
            PreparedMetafile::open((dir / "t.zmf").string(), {dir.home().string(), FitMode::keep_proportions, {}},
                                   &errors);
        EXPECT_EQ(prepared, nullptr);
        ASSERT_EQ(errors.size(), 1u);
        // The first pass must report the same fault at the same offset as the reader in memory,
        // and just that one.
        EXPECT_EQ(terminal_line(errors.front()), read_metafile(c.bytes, (dir / "t.zmf").string()).error->message());
    }
}

// A file cut short after the first pass checked it: the second pass stops
// at the fault and says so, rather than playing on or passing in silence.
TEST(MetafileStream, AFileCutAfterItsCheckIsReportedByTheSecondPass) {
    TempDirectory dir;
    const std::vector<uint8_t> bytes = MetafileBuilder()
                                           .header(raster_window())
                                           .record(6, 0, {1, 2, 3, 4}, {})
                                           .record(6, 0, {5, 6, 7, 8}, {})
                                           .end_mark()
                                           .bytes();
    write_bytes(dir / "t.zmf", bytes);
    std::vector<Diagnostic> errors;
    std::unique_ptr<PreparedMetafile> prepared =
        PreparedMetafile::open((dir / "t.zmf").string(), {dir.home().string(), FitMode::keep_proportions, {}}, &errors,
                               8);
    ASSERT_NE(prepared, nullptr) << errors.front();
    // The file has 82 bytes: 48 of header, two records of 16 and the mark. Cutting 6 removes the
    // mark and the last point of the second record, while the first record stays whole.
    ASSERT_EQ(::truncate((dir / "t.zmf").c_str(), static_cast<off_t>(bytes.size() - 6)), 0);
    // The check itself succeeded, so no error may be set until the second pass reaches the change.
    EXPECT_FALSE(prepared->late_error());
    ScriptItemView item;
    int calls = 0;
    while (prepared->calls().next(item)) ++calls;
    // The intact first record is not played either, because it is checked as part of one block
    // with the second. The open, the page end and the close are still handed out, so the job is
    // ended properly.
    EXPECT_EQ(calls, 3) << "the open and the ending: no record of a block that changed is played";
    // The loop ends in the ordinary way even after a fault, so a caller has to ask for this error
    // once the calls run out.
    ASSERT_TRUE(prepared->late_error());
    EXPECT_NE(prepared->late_error()->text.find("changed after it was checked"), std::string::npos) << *prepared->late_error();
}

// A record changed in place between the passes (the file's size the same):
// the records before its block play, none from its block on.
TEST(MetafileStream, ARecordChangedAfterTheCheckIsNeverPlayed) {
    TempDirectory dir;
    // Builds 600 equal records, with the y of the second point in record 301 taken from the
    // argument. Both versions have the same size, so the change cannot be noticed by the length.
    auto drawing = [](int16_t changed_y) {
        MetafileBuilder builder;
        builder.header(raster_window());
        for (int i = 0; i < 600; ++i) builder.record(6, 0, {1, 2, 3, static_cast<int16_t>(i == 300 ? changed_y : 4)}, {});
        return builder.end_mark().bytes();
    };
    write_bytes(dir / "t.zmf", drawing(4));
    std::vector<Diagnostic> errors;
    std::unique_ptr<PreparedMetafile> prepared =
        PreparedMetafile::open((dir / "t.zmf").string(), {dir.home().string(), FitMode::keep_proportions, {}}, &errors,
                               64);
    ASSERT_NE(prepared, nullptr) << errors.front();
    // Writes over the same file in place, so a reader that already has it open meets the new
    // bytes.
    write_bytes(dir / "t.zmf", drawing(999));
    ScriptItemView item;
    int calls = 0, changed_played = 0;
    while (prepared->calls().next(item)) {
        ++calls;
        for (const int16_t word : item.call->pts) changed_played += word == 999;
    }
    EXPECT_EQ(changed_played, 0);
    // Records are checked in blocks of 256, whatever the buffer size of 64 bytes. Record 301 lies
    // in the second block, so records 257 to 300 are held back with it although they did not
    // change.
    EXPECT_EQ(calls, 1 + 256 + 2) << "the open, the first block of records, and the ending";
    ASSERT_TRUE(prepared->late_error());
    // The wording differs from that for a shortened file: here the records can still be read, but
    // they no longer match what the first pass saw.
    EXPECT_NE(prepared->late_error()->text.find("differ from those checked"), std::string::npos) << *prepared->late_error();
}

}  // namespace
}  // namespace zok::host
