// Microbenchmarks of the driver's hot paths: the number and text writers,
// string escaping, put_char into the file channel, a polyline call through
// the entry, and one scan line of each image form. The driver runs on a
// platform that keeps one image in memory and drops every byte written, so
// what is measured is the driver's own work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/call_words.h"
#include "core/data_area.h"
#include "core/output_channel.h"
#include "core/ps_writer.h"
#include "driver/data_area_setup.h"
#include "driver/entry.h"
#include "driver/operations.h"
#include "image/image_data.h"
#include "workload.h"

namespace {

// DOS and BIOS services for a benchmark: one read-only file in memory
// (handle 6), written files swallow their bytes (handle 5), no ports.
class BenchPlatform : public zok::Platform {
public:
    static constexpr int16_t kOutputHandle = 5;
    static constexpr int16_t kInputHandle = 6;

    std::vector<uint8_t> input;
    // Where the next read_file starts. There is one position for the one input file, so two
    // readers open at once would disturb each other.
    size_t input_pos = 0;
    // Runs on for the life of the process and is not reset, so a benchmark notes its value first
    // and reports the difference.
    long long bytes_written = 0;

    uint8_t* allocate_paragraphs(uint16_t paragraphs) override {
        // 1024 bytes make 64 paragraphs of 16, so a request for 64 succeeds and one for 65 gets
        // null. A request that fits gets the same block again, so only one allocation can be in
        // use at a time.
        return paragraphs <= sizeof block_ / 16 ? block_ : nullptr;
    }
    void free_memory(uint8_t*) override {}
    int16_t create_file(const char*) override { return kOutputHandle; }
    int16_t open_file(const char*) override {
        input_pos = 0;
        return kInputHandle;
    }
    uint16_t read_file(int16_t handle, uint8_t* buffer, uint16_t count) override {
        if (handle != kInputHandle) return 0;
        // The subtraction is unsigned, so input_pos must not lie beyond the end of input: after
        // input is replaced, open_file has to come before the next read. At the end n is 0. As n
        // never exceeds count, the cast back to 16 bits below loses nothing.
        const size_t n = std::min<size_t>(count, input.size() - input_pos);
        std::memcpy(buffer, input.data() + input_pos, n);
        input_pos += n;
        return static_cast<uint16_t>(n);
    }
    uint16_t write_file(int16_t, const uint8_t* buffer, uint16_t count) override {
        benchmark::DoNotOptimize(buffer);
        bytes_written += count;
        return count;
    }
    // Does not move input_pos; only open_file takes the input back to its start.
    int32_t seek_file(int16_t, int32_t, uint8_t) override { return 0; }
    void close_file(int16_t) override {}
    bool find_first(const char*, uint8_t, zok::SearchRecord&) override { return false; }
    bool find_next(zok::SearchRecord&) override { return false; }
    uint16_t serial_initialise(uint8_t, uint8_t) override { return 0x6000; }
    uint16_t serial_send(uint8_t, uint8_t) override { return 0x6000; }
    uint16_t serial_receive(uint8_t) override { return 0; }
    uint16_t serial_status(uint8_t) override { return 0x6000; }
    uint8_t parallel_print(uint8_t, uint8_t) override { return 0x90; }
    uint8_t parallel_status(uint8_t) override { return 0x90; }
    zok::CriticalAnswer critical_error(uint8_t, uint16_t, const uint8_t*) override {
        return zok::CriticalAnswer::fail;
    }
    // The clock stands still, so the difference of two readings is 0.
    uint32_t clock_ms() override { return 0; }

private:
    alignas(16) uint8_t block_[1024];
};

// A drive byte, then the path as characters closed by a zero byte.
constexpr uint8_t kHome[] = {2, '\\', 'Z', 'O', 'K', 'D', 'R', 'V', 0};

// A driver with an open job to the file channel, the document setup sent.
struct Driver {
    BenchPlatform platform;
    zok::DataArea area{};
    // The arrays below serve all calls: a benchmark writes int_in and pts_in first, and call()
    // then passes only how many words and points of them count.
    zok::Word control[zok::kControlWords] = {};
    zok::Word int_in[1024] = {};
    zok::Word pts_in[1024] = {};
    zok::Word int_out[1024] = {};
    zok::Word pts_out[1024] = {};

    Driver() {
        zok::initialise_data_area(area, platform);
        const zok::Word first[11] = {1, 1, 1, 3, 1, 14, 1, 1, 1, 1, 2};
        std::memcpy(int_in, first, sizeof first);
        int_in[11] = 0x0000;
        const char name[] = "BENCH.PS";
        // Copies the eight characters of the name without its closing zero, one to a word, into
        // words 12 to 19. With the 12 words before them that makes the 12 + 8 passed below.
        for (int k = 0; name[k] != '\0'; ++k) int_in[12 + k] = name[k];
        call(zok::number(zok::Op::open_workstation), 0, 12 + 8, 0);
        // Any drawing call releases the document setup.
        pts_in[0] = 10;
        pts_in[1] = 10;
        pts_in[2] = 20;
        pts_in[3] = 20;
        call(zok::number(zok::Op::polyline), 0, 0, 2);
    }
    // Fills the control array afresh, so nothing of the last call's control words remains. The
    // points are counted in x y pairs, not in words: 2 points take four words of pts_in. The
    // handle is 1 throughout, as this driver opens a single job.
    zok::Word call(zok::Word opcode, zok::Word sub, int words, int points) {
        std::memset(control, 0, sizeof control);
        control[zok::control::opcode] = opcode;
        control[zok::control::points_in] = static_cast<zok::Word>(points);
        control[zok::control::words_in] = static_cast<zok::Word>(words);
        control[zok::control::sub_function] = sub;
        control[zok::control::handle] = 1;
        const zok::ParamBlock block{control, int_in, pts_in, int_out, pts_out};
        return zok::driver_entry(area, block, 0, kHome);
    }
};

Driver& driver() {
    // Built at the first use and never deleted, so the benchmarks of one run share a driver, its
    // open job and whatever state earlier ones left. Each benchmark asks for it before its timed
    // loop, which keeps the opening of the job out of the figures.
    static Driver* d = new Driver;
    return *d;
}

// Coordinates as a page gives them: 0 to 3149, most of them of four digits.
std::vector<zok::Word> coordinate_values() {
    // The fixed seed gives the same values on each run, so results can be compared.
    zokbench::Rng rng(7);
    // The loops wrap their index with & 4095, which needs exactly this power of two: after 4095
    // comes 4096 & 4095 = 0. Change the size and the masks together.
    std::vector<zok::Word> v(4096);
    for (auto& x : v) x = static_cast<zok::Word>(rng.range(0, 3149));
    return v;
}

void BM_int_to_text(benchmark::State& state) {
    const std::vector<zok::Word> values = coordinate_values();
    size_t i = 0;
    for (auto _ : state) {
        // Without this the unused result would let the compiler drop the conversion.
        benchmark::DoNotOptimize(zok::int_to_text(values[i]));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_int_to_text);

void BM_int_to_text_extremes(benchmark::State& state) {
    // Both ends of the 16-bit range, zero and a short negative number. -32768 is the special one:
    // its positive counterpart does not fit in 16 bits.
    static constexpr zok::Word kValues[4] = {-32768, 32767, 0, -1};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zok::int_to_text(kValues[i]));
        i = (i + 1) & 3;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_int_to_text_extremes);

// ps_write_int of the 4096 values in turn.
void time_ps_write_int(benchmark::State& state, const std::vector<zok::Word>& values) {
    Driver& drv = driver();
    size_t i = 0;
    // Counts what reaches write_file, not what is handed to ps_write_int, so the byte rate is that
    // of the output as it leaves the driver.
    const long long before = drv.platform.bytes_written;
    for (auto _ : state) {
        zok::ps_write_int(drv.area, values[i]);
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(drv.platform.bytes_written - before);
}

void BM_ps_write_int(benchmark::State& state) {
    time_ps_write_int(state, coordinate_values());
}
BENCHMARK(BM_ps_write_int);

// Numbers the ready texts do not hold, composed digit by digit.
void BM_ps_write_int_beyond_table(benchmark::State& state) {
    std::vector<zok::Word> values = coordinate_values();
    // Even values change sign and odd ones move up by the table's size: 1250 becomes -1250, and
    // 1251 becomes 1251 + kReadyNumbers. The sum must stay within 16 bits for the cast to keep it.
    for (auto& v : values) v = static_cast<zok::Word>(v % 2 == 0 ? -v : v + zok::kReadyNumbers);
    time_ps_write_int(state, values);
}
BENCHMARK(BM_ps_write_int_beyond_table);

void BM_ps_write_text_short(benchmark::State& state) {
    Driver& drv = driver();
    for (auto _ : state) zok::ps_write_text(drv.area, "stroke\n");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 8);
}
BENCHMARK(BM_ps_write_text_short);

void BM_ps_write_text_line(benchmark::State& state) {
    Driver& drv = driver();
    static constexpr char kLine[] = "/vrep 0 def /patlen exch def dup string /scan exch def /smax exch def\n";
    for (auto _ : state) zok::ps_write_text(drv.area, kLine);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(sizeof kLine));
}
BENCHMARK(BM_ps_write_text_line);

void BM_ps_escape_string_plain10(benchmark::State& state) {
    static constexpr zok::Word kCodes[10] = {'T', 'e', 'x', 't', 'W', 'o', 'r', 'd', 'a', 'b'};
    // Four bytes a code leave room for the longest PostScript escape, a backslash and three octal
    // digits, with one byte over: 41 for ten codes.
    char out[4 * 10 + 1];
    for (auto _ : state) {
        zok::ps_escape_string(10, kCodes, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_ps_escape_string_plain10);

void BM_ps_escape_string_mixed128(benchmark::State& state) {
    zok::Word codes[128];
    // In each group of eight codes the first is a parenthesis, which is special inside a
    // PostScript string, the second is 200, beyond ASCII, and the other six are small letters.
    // Over 128 codes that makes 16, 16 and 96.
    for (int k = 0; k < 128; ++k) codes[k] = static_cast<zok::Word>(k % 8 == 0 ? '(' : (k % 8 == 1 ? 200 : 'a' + k % 26));
    char out[4 * 128 + 1];
    for (auto _ : state) {
        zok::ps_escape_string(128, codes, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_ps_escape_string_mixed128);

void BM_put_char_file(benchmark::State& state) {
    Driver& drv = driver();
    int c = 0;
    for (auto _ : state) {
        // Cycles through the digits '0' to '7', so the character is not a constant the compiler
        // could build in.
        zok::put_char(drv.area, '0' + c);
        c = (c + 1) & 7;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_put_char_file);

void BM_polyline_call_8_points(benchmark::State& state) {
    Driver& drv = driver();
    const std::vector<int16_t> lines = zokbench::make_polylines(256);
    size_t i = 0;
    const long long before = drv.platform.bytes_written;
    for (auto _ : state) {
        // The points lie flat, 16 words to a polyline, so number 255 starts at word 4080 and ends
        // with the last of the 4096. The copy is part of the time measured.
        std::memcpy(drv.pts_in, lines.data() + i * 16, 16 * sizeof(int16_t));
        drv.call(zok::number(zok::Op::polyline), 0, 0, 8);
        i = (i + 1) & 255;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(drv.platform.bytes_written - before);
}
BENCHMARK(BM_polyline_call_8_points);

// A text of ten letters through the entry, the text state already sent.
void BM_text_call_10_letters(benchmark::State& state) {
    Driver& drv = driver();
    const std::vector<zokbench::TextItem> texts = zokbench::make_texts(256);
    size_t i = 0;
    const long long before = drv.platform.bytes_written;
    for (auto _ : state) {
        const zokbench::TextItem& t = texts[i];
        // The step through uint8_t keeps a character above 127 from becoming a negative word where
        // char is signed.
        for (int k = 0; k < zokbench::kTextCharacters; ++k) drv.int_in[k] = static_cast<uint8_t>(t.text[k]);
        drv.pts_in[0] = t.x;
        drv.pts_in[1] = t.y;
        drv.call(zok::number(zok::Op::text), 0, zokbench::kTextCharacters, 1);
        i = (i + 1) & 255;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(drv.platform.bytes_written - before);
}
BENCHMARK(BM_text_call_10_letters);

// Scan lines of the scanned page: rows through a line of text and rows
// through the dithered picture, 64 of them per iteration, no replication.
enum class Rows { text, picture };

const zokbench::Bitmap& page() {
    // Made once and kept for the rest of the run, so the scan-line benchmarks share one page;
    // scan_lines asks for it before its timed loop.
    static const zokbench::Bitmap* p = new zokbench::Bitmap(zokbench::make_scanned_page());
    return *p;
}

// The first row of a band of 64 inked rows of the kind asked for.
int first_row(Rows rows) { return rows == Rows::text ? 380 : 1400; }
// The bands are thus rows 380 to 443 and 1400 to 1463, both inside the page's 3150 rows.
constexpr int kBandRows = 64;

template <bool Expanded>
void scan_lines(benchmark::State& state, Rows rows) {
    Driver& drv = driver();
    const zokbench::Bitmap& p = page();
    // encode_image_data appends, and the input belongs to the shared driver: without clearing, the
    // band of an earlier benchmark would still stand in front and be read first.
    drv.platform.input.clear();
    const int y0 = first_row(rows);
    // The end row is not included, so 64 rows are encoded. Folding is off so that equal neighbours
    // stay separate lines, and the height in shape must match this count.
    zokbench::encode_image_data(drv.platform.input, p, y0, y0 + kBandRows, false);
    const zok::ImageShape shape{1, 1, static_cast<zok::Word>(p.bytes_per_line), kBandRows};
    const long long before = drv.platform.bytes_written;
    for (auto _ : state) {
        // The platform ignores the name; the call matters because it sets the read position back
        // to 0. Without it the second iteration would find the input used up.
        const zok::Word file = drv.platform.open_file("BAND.IMG");
        // A new reader for each pass, filled once before send_image uses it. Opening and first
        // filling are timed too, spread over the 64 lines.
        zok::ImageReader reader(drv.area, file);
        reader.fill_first();
        zok::send_image(drv.area, reader, shape, Expanded ? zok::ImageForm::expanded : zok::ImageForm::compact);
    }
    state.SetItemsProcessed(state.iterations() * kBandRows);
    state.SetBytesProcessed(drv.platform.bytes_written - before);
    // The average encoded size of a line, which shows how well the band compresses: 6400 bytes of
    // input would give 100.
    state.counters["in_bytes_per_line"] = static_cast<double>(drv.platform.input.size()) / kBandRows;
}

// Two output forms by two kinds of rows; each pair has its own plain function because scan_lines
// takes a second argument that the registration below does not supply.
void BM_scan_line_expanded_text(benchmark::State& state) { scan_lines<true>(state, Rows::text); }
void BM_scan_line_expanded_picture(benchmark::State& state) { scan_lines<true>(state, Rows::picture); }
void BM_scan_line_compact_text(benchmark::State& state) { scan_lines<false>(state, Rows::text); }
void BM_scan_line_compact_picture(benchmark::State& state) { scan_lines<false>(state, Rows::picture); }
BENCHMARK(BM_scan_line_expanded_text);
BENCHMARK(BM_scan_line_expanded_picture);
BENCHMARK(BM_scan_line_compact_text);
BENCHMARK(BM_scan_line_compact_picture);

}  // namespace

// Supplies main, which runs the registered benchmarks or those a filter picks, so none of them may
// rely on another having run before it.
BENCHMARK_MAIN();
