// zokbench: the driver's workloads through its C entry, one page on US letter
// to the file channel, timed from the creation of the driver to the close of
// its job. Also the helpers the comparison needs: the bit-image file, the
// call script of the lines workload for zokps, the plain write loop that
// sets the physical limit, and the heap allocation count.
//
//   zokbench lines N | fills N | text N   --home DIR --out NAME
//   zokbench image                        --home DIR --out NAME --image NAME
//     (also reports the escape's own time and bytes: draw_ns, draw_bytes)
//   zokbench include                      --home DIR --out NAME --file NAME
//     (an included EPS file: escape 30; draw_ns, draw_bytes as for image)
//   zokbench font                         --home DIR --out NAME
//     (one text in face 60, whose PFA font is downloaded; draw_ns, draw_bytes)
//   zokbench write BYTES [--block N]      --out PATH   (writes of N bytes, 1024 by default)
//   zokbench gen-image PATH
//   zokbench gen-eps BYTES PATH
//   zokbench gen-pfa BYTES FONTDIR        (BIG.PFA and its BIG.PFI, face 60)
//   zokbench gen-two-pfa BYTES FONTDIR    (ONE.PFA and TWO.PFA with their .PFI, faces 61 and 62)
//   zokbench fonts-in-turn N --home DIR --out NAME   (N texts, the two faces in turn)
//   zokbench gen-script N PATH --out NAME
//   zokbench gen-text-script N PATH --out NAME   (the text workload as a call script)
//   zokbench scan-script PATH             (a plain loop over a script's bytes: its numbers by hand)
//   zokbench scan-script-from-chars PATH  (the same, every token through std::from_chars)
//   zokbench check-script PATH [--threads N]  (zokps's first pass alone: 0 threads, one for each core)
//   zokbench gen-metafile N PATH
//   zokbench alloc-check                  --home DIR
//
// Every workload also counts its write(2) calls to files (descriptors from 3
// on) and the largest and smallest of them: writes, largest_write,
// smallest_write, write_bytes.
//
// The driver's current directory (DOS drive D:) is the process's current
// directory: NAME is a DOS file name there. Results go to standard output as
// key=value pairs on one line.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/operations.h"
#include "host/script/script_stream.h"
#include "zok/zok_driver.h"
#include "workload.h"

// ---- Heap allocation counting ------------------------------------------
//
// Every allocation of the process passes through these: the C library's
// own entry points are called behind a counter, so operator new (which
// calls malloc) is counted too.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {
std::atomic<long> g_allocations{0};
}

extern "C" {
void* malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}
void free(void* block) { __libc_free(block); }
}

// ---- Write counting ------------------------------------------------------
//
// The host's file service calls write(2) by that name; this one counts every
// call to a file (not the standard streams) before the system call, so the
// write sizes that reach the disk are known.

namespace {
std::atomic<long> g_writes{0};
std::atomic<long long> g_write_bytes{0};
std::atomic<long> g_largest_write{0};
std::atomic<long> g_smallest_write{-1};
}

extern "C" ssize_t write(int fd, const void* bytes, size_t n) {
    if (fd > 2) {
        const long size = static_cast<long>(n);
        g_writes.fetch_add(1, std::memory_order_relaxed);
        g_write_bytes.fetch_add(size, std::memory_order_relaxed);
        if (size > g_largest_write.load()) g_largest_write.store(size);
        const long smallest = g_smallest_write.load();
        if (smallest < 0 || size < smallest) g_smallest_write.store(size);
    }
    return static_cast<ssize_t>(::syscall(SYS_write, fd, bytes, n));
}

namespace {

void print_write_counts() {
    std::printf("writes=%ld write_bytes=%lld largest_write=%ld smallest_write=%ld\n", g_writes.load(),
                g_write_bytes.load(), g_largest_write.load(), g_smallest_write.load());
}

using zokbench::kMaxX;
using zokbench::kMaxY;

struct Options {
    std::string home;     // host directory of the driver's home
    std::string out;      // DOS name of the job (or host path for write)
    std::string image;    // DOS name of the bit-image file
    std::string file;     // DOS name of the file to include
    long long block = 1024;   // bytes per write of the write loop
    unsigned threads = 0;     // threads of the script check (0: the machine's cores)
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "zokbench: %s\n", why);
    std::fprintf(stderr,
                 "usage: zokbench lines|fills|text N --home DIR --out NAME\n"
                 "       zokbench image --home DIR --out NAME --image NAME\n"
                 "       zokbench include --home DIR --out NAME --file NAME\n"
                 "       zokbench font --home DIR --out NAME\n"
                 "       zokbench write BYTES [--block N] --out PATH\n"
                 "       zokbench gen-image PATH\n"
                 "       zokbench gen-eps BYTES PATH\n"
                 "       zokbench gen-pfa BYTES FONTDIR\n"
                 "       zokbench gen-two-pfa BYTES FONTDIR\n"
                 "       zokbench fonts-in-turn N --home DIR --out NAME\n"
                 "       zokbench gen-script N PATH --out NAME\n"
                 "       zokbench gen-text-script N PATH --out NAME\n"
                 "       zokbench scan-script PATH, scan-script-from-chars PATH\n"
                 "       zokbench check-script PATH [--threads N]\n"
                 "       zokbench gen-metafile N PATH\n"
                 "       zokbench alloc-check --home DIR\n");
    std::exit(2);
}

// The caller's arrays: as large as anything a call may read.
constexpr int kCallerWords = 1024;

class Caller {
public:
    explicit Caller(ZokDriver* driver, const std::string& home) : driver_(driver) {
        // The HomeDirectory descriptor: drive C: (2), then "\NAME" of the
        // home directory's last component.
        std::string name = home;
        while (!name.empty() && name.back() == '/') name.pop_back();
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        home_descriptor_.push_back(2);
        home_descriptor_.push_back('\\');
        for (char c : name) home_descriptor_.push_back(static_cast<uint8_t>(c));
        home_descriptor_.push_back(0);
        block_ = {control_, int_in_, pts_in_, int_out_, pts_out_};
    }

    // One call: opcode, sub-function, int_in words and points as set
    // beforehand with ints()/pts().
    int16_t call(int16_t opcode, int16_t sub, int words, int points) {
        std::memset(control_, 0, sizeof control_);
        control_[ZOK_CONTROL_OPCODE] = opcode;
        control_[ZOK_CONTROL_POINTS_IN] = static_cast<int16_t>(points);
        control_[ZOK_CONTROL_WORDS_IN] = static_cast<int16_t>(words);
        control_[ZOK_CONTROL_SUB_FUNCTION] = sub;
        control_[ZOK_CONTROL_HANDLE] = handle_;
        const int16_t result = zok_entry(driver_, &block_, 0, home_descriptor_.data());
        if (opcode == ZOK_OP_OPEN_WORKSTATION) handle_ = control_[ZOK_CONTROL_HANDLE];
        ++calls_;
        if (calls_ == watched_call_) watched_allocations_ = g_allocations.load(std::memory_order_relaxed);
        return result;
    }
    int16_t* ints() { return int_in_; }
    int16_t* pts() { return pts_in_; }
    int16_t handle() const { return handle_; }
    long calls() const { return calls_; }
    // Notes the allocation count as the next call returns.
    void watch_next_call() { watched_call_ = calls_ + 1; }
    long watched_allocations() const { return watched_allocations_; }

    bool open_workstation(const std::string& dos_name) {
        std::memset(int_in_, 0, sizeof int_in_);
        // Line type 1, colour 1, marker 3 colour 1, Times-Roman (face 14),
        // text colour 1, solid black fill, then the page and channel word:
        // US letter (entry 0), output to a file.
        const int16_t first[11] = {1, 1, 1, 3, 1, 14, 1, 1, 1, 1, 2};
        std::memcpy(int_in_, first, sizeof first);
        int_in_[11] = 0x0000;
        int words = 12;
        for (char c : dos_name) int_in_[words++] = static_cast<int16_t>(static_cast<uint8_t>(c));
        handle_ = 1;
        call(zok::number(zok::Op::open_workstation), 0, words, 0);
        return handle_ != 0;
    }
    void close_workstation() { call(zok::number(zok::Op::close_workstation), 0, 0, 0); }
    void set_int(int16_t opcode, int16_t value) {
        int_in_[0] = value;
        call(opcode, 0, 1, 0);
    }

private:
    ZokDriver* driver_;
    std::vector<uint8_t> home_descriptor_;
    int16_t control_[12] = {};
    int16_t int_in_[kCallerWords] = {};
    int16_t pts_in_[kCallerWords] = {};
    int16_t int_out_[kCallerWords] = {};
    int16_t pts_out_[kCallerWords] = {};
    int16_t handle_ = 1;
    ZokParamBlock block_{};
    long calls_ = 0;
    long watched_call_ = -1;
    long watched_allocations_ = 0;
};

// Opcodes of the device interface used here, from the driver's table.
using zok::Escape;
using zok::Op;
constexpr int16_t kUpdateWorkstation = zok::number(Op::update_workstation);
constexpr int16_t kEscape = zok::number(Op::escape);
constexpr int16_t kPolyline = zok::number(Op::polyline);
constexpr int16_t kText = zok::number(Op::text);
constexpr int16_t kFillArea = zok::number(Op::fill_area);
constexpr int16_t kBaselineRotation = zok::number(Op::set_character_baseline_rotation);
constexpr int16_t kFillInterior = zok::number(Op::set_fill_interior_style);
constexpr int16_t kFillStyle = zok::number(Op::set_fill_style_index);
constexpr int16_t kFillPerimeter = zok::number(Op::set_fill_perimeter_visibility);
constexpr int16_t kHeightInPoints = zok::number(Op::set_character_height_in_points);
constexpr int16_t kBitImageEscape = zok::number(Escape::bit_image);
constexpr int16_t kIncludeEscape = zok::number(Escape::include_file);
constexpr int16_t kTextFont = zok::number(Op::set_text_font);
// The face that BIG.PFI announces; Times-Roman is resident.
constexpr int16_t kDownloadedFace = 60;
constexpr int16_t kTimesRoman = 14;
// The faces that ONE.PFI and TWO.PFI announce, used in turn.
constexpr int16_t kFirstFaceInTurn = 61;
constexpr int16_t kSecondFaceInTurn = 62;
// The first line of every font file gen-two-pfa writes: one a download.
constexpr const char* kTurnFontHead = "%!PS-AdobeFont-1.0: ";

// The data of one workload, made before the clock starts.
struct Prepared {
    std::vector<int16_t> points;
    std::vector<zokbench::TextItem> texts;
};

Prepared prepare(const std::string& workload, int n) {
    Prepared p;
    if (workload == "lines") p.points = zokbench::make_polylines(n);
    if (workload == "fills") p.points = zokbench::make_polygons(n);
    if (workload == "text") p.texts = zokbench::make_texts(n);
    return p;
}

// The drawing calls of a workload.
// The rectangle of the whole printable area as points 0 and 1.
void place_over_printable_area(Caller& c) {
    int16_t* pts = c.pts();
    pts[0] = 0;
    pts[1] = 0;
    pts[2] = kMaxX;
    pts[3] = kMaxY;
}

// A file name from int_in word `first` on, one character a word; the count
// of words.
int put_name(int16_t* ints, int first, const std::string& name) {
    int words = first;
    for (char ch : name) ints[words++] = static_cast<int16_t>(static_cast<uint8_t>(ch));
    return words;
}

// The text "Hi" at x, y.
void say_hi(Caller& c, int16_t x, int16_t y) {
    c.ints()[0] = 'H';
    c.ints()[1] = 'i';
    c.pts()[0] = x;
    c.pts()[1] = y;
    c.call(kText, 0, 2, 1);
}

void draw(Caller& c, const std::string& workload, int n, const Prepared& p, const Options& o) {
    if (workload == "lines") {
        constexpr int kWords = zokbench::kPolylinePoints * 2;
        for (int i = 0; i < n; ++i) {
            std::memcpy(c.pts(), p.points.data() + static_cast<size_t>(i) * kWords, kWords * sizeof(int16_t));
            c.call(kPolyline, 0, 0, zokbench::kPolylinePoints);
        }
    } else if (workload == "fills") {
        constexpr int kWords = zokbench::kPolygonPoints * 2;
        c.set_int(kFillPerimeter, 0);
        for (int i = 0; i < n; ++i) {
            const int style = zokbench::fill_pattern_style(i);
            if (style == 0) {
                c.set_int(kFillInterior, 1);
            } else {
                c.set_int(kFillInterior, 2);
                c.set_int(kFillStyle, static_cast<int16_t>(style));
            }
            std::memcpy(c.pts(), p.points.data() + static_cast<size_t>(i) * kWords, kWords * sizeof(int16_t));
            c.call(kFillArea, 0, 0, zokbench::kPolygonPoints);
        }
    } else if (workload == "text") {
        c.set_int(kHeightInPoints, zokbench::kTextPoints);
        for (int i = 0; i < n; ++i) {
            const zokbench::TextItem& item = p.texts[static_cast<size_t>(i)];
            const bool rotated = zokbench::text_rotated(i);
            if (rotated) c.set_int(kBaselineRotation, static_cast<int16_t>(zokbench::kRotatedDegrees * 10));
            for (int k = 0; k < zokbench::kTextCharacters; ++k) c.ints()[k] = static_cast<uint8_t>(item.text[k]);
            c.pts()[0] = item.x;
            c.pts()[1] = item.y;
            c.call(kText, 0, zokbench::kTextCharacters, 1);
            if (rotated) c.set_int(kBaselineRotation, 0);
        }
    } else if (workload == "include") {
        // The picture placed over the printable area, its proportions kept.
        place_over_printable_area(c);
        int16_t* ints = c.ints();
        ints[0] = 1;
        ints[1] = 1;
        ints[2] = 0;
        c.call(kEscape, kIncludeEscape, put_name(ints, 3, o.file), 2);
    } else if (workload == "fonts-in-turn") {
        for (int i = 0; i < n; ++i) {
            c.set_int(kTextFont, i % 2 == 0 ? kFirstFaceInTurn : kSecondFaceInTurn);
            say_hi(c, static_cast<int16_t>(100 + (i % 20) * 100), static_cast<int16_t>(200 + (i / 20 % 30) * 100));
        }
    } else if (workload == "font" || workload == "font-resident") {
        c.set_int(kTextFont, workload == "font" ? kDownloadedFace : kTimesRoman);
        say_hi(c, 100, 200);
    } else if (workload == "image") {
        // The whole printable area, all options 0: the image is stretched
        // onto the rectangle, which is exactly its size, so one pixel per
        // device unit.
        place_over_printable_area(c);
        int16_t* ints = c.ints();
        for (int k = 0; k < 5; ++k) ints[k] = 0;
        c.call(kEscape, kBitImageEscape, put_name(ints, 5, o.image), 2);
    }
}

struct JobResult {
    int64_t ns = 0;
    int64_t draw_ns = 0;   // the drawing calls alone
    int64_t cpu_ns = 0;   // processor time of the job
    long calls = 0;
    long allocations_total = 0;     // creation to destruction
    long allocations_setup = 0;     // in the first drawing call, which sends the document setup
    long allocations_drawing = 0;   // across the drawing calls after the first
};

JobResult run_job(const std::string& workload, int n, const Options& o) {
    const Prepared p = prepare(workload, n);
    JobResult r;
    const long before = g_allocations.load();
    const int64_t cpu_start = zokbench::cpu_ns();
    const int64_t start = zokbench::now_ns();
    ZokDriver* driver = zok_driver_create_host(o.home.c_str());
    if (driver == nullptr) {
        std::fprintf(stderr, "zokbench: cannot make %s the driver's home\n", o.home.c_str());
        std::exit(1);
    }
    {
        Caller c(driver, o.home);
        if (!c.open_workstation(o.out)) {
            std::fprintf(stderr, "zokbench: open workstation to %s failed\n", o.out.c_str());
            zok_driver_destroy(driver);
            std::exit(1);
        }
        // The image is placed on a page whose document setup is out already
        // (update workstation sends it), so that the escape's own time and
        // bytes can be told apart from the job's.
        if (workload == "image" || workload == "include" || workload.rfind("font", 0) == 0)
            c.call(kUpdateWorkstation, 0, 0, 0);
        // The first drawing call also sends the document setup, which reads
        // the prologue file through the host's file services.
        const long drawing_before = g_allocations.load();
        const long calls_before = c.calls();
        c.watch_next_call();
        const int64_t draw_start = zokbench::now_ns();
        draw(c, workload, n, p, o);
        r.draw_ns = zokbench::now_ns() - draw_start;
        r.calls = c.calls() - calls_before;
        const long after_first = r.calls > 0 ? c.watched_allocations() : drawing_before;
        r.allocations_setup = after_first - drawing_before;
        r.allocations_drawing = g_allocations.load() - after_first;
        c.close_workstation();
    }
    zok_driver_destroy(driver);
    r.ns = zokbench::now_ns() - start;
    const int64_t cpu_end = zokbench::cpu_ns();
    r.cpu_ns = cpu_end - cpu_start;
    r.allocations_total = g_allocations.load() - before;
    return r;
}

// The bytes of the image job without the image: the same calls with a file
// name that does not exist, so the escape marks the page and sends nothing.
long long job_bytes_without_image(const Options& o) {
    Options base = o;
    base.out = "ZBASE.PS";
    base.image = "NOSUCH.IMG";
    run_job("image", 1, base);
    const long long bytes = zokbench::file_size(base.out);
    ::unlink(base.out.c_str());
    return bytes;
}

// The bytes of the include job without the picture (a file that does not
// exist), and of the font job with a resident font: what is left is the
// copy of the file.
long long job_bytes_without_copy(const std::string& workload, const Options& o) {
    Options base = o;
    base.out = "ZBASE.PS";
    base.file = "NOSUCH.EPS";
    run_job(workload == "font" ? "font-resident" : workload, 1, base);
    const long long bytes = zokbench::file_size(base.out);
    ::unlink(base.out.c_str());
    return bytes;
}

int write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "zokbench: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
    const bool ok = written == bytes.size() && std::fclose(f) == 0;
    return ok ? 0 : 1;
}

// The physical limit: the same number of bytes in writes of block_bytes.
int plain_write(long long bytes, long long block_bytes, const std::string& path) {
    static uint8_t block[1 << 20];
    if (block_bytes < 1 || block_bytes > static_cast<long long>(sizeof block)) usage("--block must lie in 1..1048576");
    std::memset(block, 'x', static_cast<size_t>(block_bytes));
    const int64_t cpu_start = zokbench::cpu_ns();
    const int64_t start = zokbench::now_ns();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "zokbench: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    long long left = bytes;
    while (left > 0) {
        const size_t chunk = left < block_bytes ? static_cast<size_t>(left) : static_cast<size_t>(block_bytes);
        if (::write(fd, block, chunk) != static_cast<ssize_t>(chunk)) {
            std::fprintf(stderr, "zokbench: write failed: %s\n", std::strerror(errno));
            ::close(fd);
            return 1;
        }
        left -= static_cast<long long>(chunk);
    }
    ::close(fd);
    const int64_t ns = zokbench::now_ns() - start;
    const int64_t cpu_end = zokbench::cpu_ns();
    std::printf("workload=write bytes=%lld block=%lld ns=%lld cpu_ns=%lld rss_kib=%ld ", bytes, block_bytes,
                static_cast<long long>(ns), static_cast<long long>(cpu_end - cpu_start), zokbench::peak_rss_kib());
    print_write_counts();
    return 0;
}

// An encapsulated PostScript picture of about `bytes` bytes: a header with
// its bounding box, then lines of path operators.
int write_eps(long long bytes, const std::string& path) {
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n%%EndComments\n";
    zokbench::Rng rng(zokbench::kSeed);
    while (static_cast<long long>(text.size()) < bytes) {
        text += std::to_string(rng.range(0, 612)) + " " + std::to_string(rng.range(0, 792)) + " moveto " +
                std::to_string(rng.range(0, 612)) + " " + std::to_string(rng.range(0, 792)) + " lineto stroke\n";
    }
    text += "%%EOF\n";
    return write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A PFA font of about `bytes` bytes (a clear-text head, then eexec-style hex
// lines) and the font information file that announces it as face 60.
int write_pfa(long long bytes, const std::string& font_dir) {
    std::string text = "%!PS-AdobeFont-1.0: BigFont 001.000\n/FontName /BigFont def\ncurrentfile eexec\n";
    zokbench::Rng rng(zokbench::kSeed);
    static constexpr char kHex[] = "0123456789abcdef";
    while (static_cast<long long>(text.size()) < bytes) {
        for (int i = 0; i < 64; ++i) text += kHex[rng.next() & 15u];
        text += '\n';
    }
    text += "cleartomark\n";
    const std::string pfi = "name(BigFont) file(BIG) face(60) ";
    if (write_file(font_dir + "/BIG.PFI", std::vector<uint8_t>(pfi.begin(), pfi.end())) != 0) return 1;
    return write_file(font_dir + "/BIG.PFA", std::vector<uint8_t>(text.begin(), text.end()));
}

// Two PFA fonts of about `bytes` bytes each, OneFont (face 61) and TwoFont
// (face 62), with their font information files.
int write_two_pfa(long long bytes, const std::string& font_dir) {
    static constexpr char kHex[] = "0123456789abcdef";
    zokbench::Rng rng(zokbench::kSeed);
    const struct {
        const char* name;
        const char* file;
        int face;
    } fonts[] = {{"OneFont", "ONE", kFirstFaceInTurn}, {"TwoFont", "TWO", kSecondFaceInTurn}};
    for (const auto& font : fonts) {
        std::string text = std::string(kTurnFontHead) + font.name + " 001.000\n/FontName /" + font.name +
                           " def\ncurrentfile eexec\n";
        while (static_cast<long long>(text.size()) < bytes) {
            for (int i = 0; i < 64; ++i) text += kHex[rng.next() & 15u];
            text += '\n';
        }
        text += "cleartomark\n";
        const std::string pfi = std::string("name(") + font.name + ") file(" + font.file + ") face(" +
                                std::to_string(font.face) + ") ";
        const std::string base = font_dir + "/" + font.file;
        if (write_file(base + ".PFI", std::vector<uint8_t>(pfi.begin(), pfi.end())) != 0) return 1;
        if (write_file(base + ".PFA", std::vector<uint8_t>(text.begin(), text.end())) != 0) return 1;
    }
    return 0;
}

// How many times the job holds a font file of gen-two-pfa: its downloads.
long count_font_downloads(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    std::string job;
    char block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) job.append(block, got);
    std::fclose(f);
    long count = 0;
    for (size_t at = job.find(kTurnFontHead); at != std::string::npos; at = job.find(kTurnFontHead, at + 1)) ++count;
    return count;
}

// The lines workload as a call script for zokps.
int write_lines_script(int n, const std::string& path, const std::string& dos_name) {
    const std::vector<int16_t> pts = zokbench::make_polylines(n);
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "zokbench: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(f, "# lines %d: %d polylines of %d points, US letter, to the file %s\n", n, n,
                 zokbench::kPolylinePoints, dos_name.c_str());
    std::fprintf(f, "open_workstation ints 1 1 1 3 1 14 1 1 1 1 2 0 str \"%s\"\n", dos_name.c_str());
    for (int i = 0; i < n; ++i) {
        std::fputs("polyline pts", f);
        for (int k = 0; k < zokbench::kPolylinePoints * 2; ++k)
            std::fprintf(f, " %d", pts[static_cast<size_t>(i) * zokbench::kPolylinePoints * 2 + static_cast<size_t>(k)]);
        std::fputc('\n', f);
    }
    std::fputs("close_workstation\n", f);
    return std::fclose(f) == 0 ? 0 : 1;
}

// The text workload as a call script for zokps: the calls zokbench makes,
// so the job is byte for byte the one it writes.
int write_text_script(int n, const std::string& path, const std::string& dos_name) {
    const std::vector<zokbench::TextItem> texts = zokbench::make_texts(n);
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "zokbench: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(f, "# text %d: %d texts of %d letters, US letter, to the file %s\n", n, n,
                 zokbench::kTextCharacters, dos_name.c_str());
    std::fprintf(f, "open_workstation ints 1 1 1 3 1 14 1 1 1 1 2 0 str \"%s\"\n", dos_name.c_str());
    std::fprintf(f, "set_character_height_in_points ints %d\n", zokbench::kTextPoints);
    for (int i = 0; i < n; ++i) {
        const zokbench::TextItem& item = texts[static_cast<size_t>(i)];
        const bool rotated = zokbench::text_rotated(i);
        if (rotated) std::fprintf(f, "set_character_baseline_rotation ints %d\n", zokbench::kRotatedDegrees * 10);
        std::fprintf(f, "text str \"%s\" pts %d %d\n", item.text, item.x, item.y);
        if (rotated) std::fputs("set_character_baseline_rotation ints 0\n", f);
    }
    std::fputs("close_workstation\n", f);
    return std::fclose(f) == 0 ? 0 : 1;
}

// A plain loop over the bytes of a call script, the floor for checking it:
// read in blocks of 64 KiB, every run of digits taken as a signed decimal
// value by hand, or (with from_chars) every token handed to
// std::from_chars; lines and values counted, the values summed so the work
// cannot be left out.
int scan_script(const std::string& path, bool with_from_chars) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "zokbench: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    const int64_t start = zokbench::now_ns();
    static char block[65536 + 16];
    long long lines = 0, values = 0, sum = 0, bytes = 0;
    int32_t value = 0;
    bool negative = false, in_number = false;
    std::string carry;   // a token cut by the end of a block (from_chars)
    ssize_t got = 0;
    while ((got = ::read(fd, block, 65536)) > 0) {
        bytes += got;
        if (!with_from_chars) {
            for (ssize_t i = 0; i < got; ++i) {
                const unsigned char c = static_cast<unsigned char>(block[i]);
                if (static_cast<unsigned>(c - '0') < 10u) {
                    value = value * 10 + static_cast<int32_t>(c - '0');
                    in_number = true;
                    continue;
                }
                if (in_number) {
                    sum += negative ? -value : value;
                    ++values;
                    in_number = false;
                    value = 0;
                }
                negative = c == '-';
                lines += c == '\n';
            }
            continue;
        }
        const char* at = block;
        const char* const end = block + got;
        while (at < end) {
            const char* token = at;
            while (at < end && *at != ' ' && *at != '\n') ++at;
            if (at == end) {
                carry.append(token, static_cast<size_t>(end - token));
                break;
            }
            std::string_view word(token, static_cast<size_t>(at - token));
            if (!carry.empty()) {
                carry.append(word);
                word = carry;
            }
            int v = 0;
            if (!word.empty() && std::from_chars(word.data(), word.data() + word.size(), v).ec == std::errc{}) {
                sum += v;
                ++values;
            }
            carry.clear();
            lines += *at == '\n';
            ++at;
        }
    }
    ::close(fd);
    const int64_t ns = zokbench::now_ns() - start;
    std::printf("workload=scan-script way=%s ns=%lld bytes=%lld lines=%lld values=%lld sum=%lld\n",
                with_from_chars ? "from_chars" : "hand", static_cast<long long>(ns), bytes, lines, values, sum);
    return 0;
}

// zokps's first pass alone, in this process: the script read, checked and
// spooled whole, on `threads` threads (0: one for each of the machine's
// cores, as zokps does).
int check_script(const std::string& path, unsigned threads) {
    zok::host::CheckOptions options;
    options.threads = threads;
    const int64_t start = zokbench::now_ns();
    const zok::host::CheckedScript script = zok::host::CheckedScript::read_path(path, "<stdin>", options);
    const int64_t ns = zokbench::now_ns() - start;
    std::printf("workload=check-script threads=%u ns=%lld lines=%d calls=%zu errors=%zu rss_kib=%ld\n", threads,
                static_cast<long long>(ns), script.lines(), script.calls(), script.errors().size(),
                zokbench::peak_rss_kib());
    return 0;
}

// The lines workload as a metafile: raster coordinates whose window is the
// printable area of US letter, so every point plays where the script's
// does; N records of 8 points, 40 bytes each.
int write_lines_metafile(int n, const std::string& path) {
    const std::vector<int16_t> pts = zokbench::make_polylines(n);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "zokbench: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    auto word = [f](int value) {
        const uint16_t w = static_cast<uint16_t>(value);
        std::fputc(w & 0xFF, f);
        std::fputc(w >> 8, f);
    };
    // Mark, header length, version, raster; extents; the page in tenths of
    // a millimetre; the window (lower left, upper right); zeros to word 23.
    const int header[] = {0xFFFF, 24, 1, 2, 0, 0, kMaxX, kMaxY, 2159, 2794, 0, kMaxY, kMaxX, 0};
    for (int w : header) word(w);
    for (int k = 14; k < 24; ++k) word(0);
    constexpr int kWords = zokbench::kPolylinePoints * 2;
    for (int i = 0; i < n; ++i) {
        word(zok::number(zok::Op::polyline));
        word(zokbench::kPolylinePoints);
        word(0);
        word(0);
        for (int k = 0; k < kWords; ++k) word(pts[static_cast<size_t>(i) * kWords + static_cast<size_t>(k)]);
    }
    word(0xFFFF);
    return std::fclose(f) == 0 ? 0 : 1;
}

// The same workloads at two sizes must take the same number of heap
// allocations: none of them may come from a drawing call.
int alloc_check(const Options& base) {
    static const char* const kWorkloads[] = {"lines", "fills", "text"};
    constexpr int kSmall = 1000;
    constexpr int kLarge = 100000;
    bool same = true;
    Options o = base;
    o.out = "ALLOC.PS";
    // A first job takes what the process allocates once (the C library's
    // buffers, the host's tables), so the jobs counted start alike.
    run_job("lines", kSmall, o);
    for (const char* w : kWorkloads) {
        const JobResult small = run_job(w, kSmall, o);
        const JobResult large = run_job(w, kLarge, o);
        const bool ok = small.allocations_total == large.allocations_total && large.allocations_drawing == 0 &&
                        small.allocations_drawing == 0;
        same = same && ok;
        std::printf(
            "workload=alloc-%s small_calls=%ld small_allocations=%ld small_setup_allocations=%ld "
            "small_drawing_allocations=%ld large_calls=%ld large_allocations=%ld large_setup_allocations=%ld "
            "large_drawing_allocations=%ld same=%s\n",
            w, small.calls, small.allocations_total, small.allocations_setup, small.allocations_drawing, large.calls,
            large.allocations_total, large.allocations_setup, large.allocations_drawing, ok ? "yes" : "no");
    }
    ::unlink("ALLOC.PS");
    return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage("no workload");
    const std::string workload = argv[1];
    std::vector<std::string> positional;
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--home") {
            o.home = value();
        } else if (a == "--out") {
            o.out = value();
        } else if (a == "--image") {
            o.image = value();
        } else if (a == "--file") {
            o.file = value();
        } else if (a == "--block") {
            o.block = std::strtoll(value().c_str(), nullptr, 10);
        } else if (a == "--threads") {
            o.threads = static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 10));
        } else if (!a.empty() && a[0] == '-') {
            usage(("unknown option " + a).c_str());
        } else {
            positional.push_back(a);
        }
    }
    auto number = [&](size_t k) -> long long {
        if (k >= positional.size()) usage("missing count");
        char* end = nullptr;
        const long long v = std::strtoll(positional[k].c_str(), &end, 10);
        if (end == positional[k].c_str() || *end != '\0' || v < 0) usage("bad count");
        return v;
    };

    if (workload == "lines" || workload == "fills" || workload == "text" || workload == "image" ||
        workload == "include" || workload == "font") {
        const bool single = workload == "image" || workload == "include" || workload == "font";
        const int n = single ? 1 : static_cast<int>(number(0));
        if (o.home.empty() || o.out.empty()) usage("--home and --out are needed");
        if (workload == "image" && o.image.empty()) usage("--image is needed");
        if (workload == "include" && o.file.empty()) usage("--file is needed");
        const JobResult r = run_job(workload, n, o);
        const long long bytes = zokbench::file_size(o.out);
        const long rss = zokbench::peak_rss_kib();
        // The job's own writes, before the jobs that measure the rest.
        const long writes = g_writes.load();
        const long largest = g_largest_write.load();
        const long smallest = g_smallest_write.load();
        // The drawing calls' own bytes, where they can be told apart.
        const long long draw_bytes = workload == "image" ? bytes - job_bytes_without_image(o)
                                     : single            ? bytes - job_bytes_without_copy(workload, o)
                                                         : -1;
        std::printf("workload=%s n=%d calls=%ld ns=%lld draw_ns=%lld draw_bytes=%lld cpu_ns=%lld bytes=%lld "
                    "rss_kib=%ld writes=%ld largest_write=%ld smallest_write=%ld\n",
                    workload.c_str(), n, r.calls, static_cast<long long>(r.ns), static_cast<long long>(r.draw_ns),
                    draw_bytes, static_cast<long long>(r.cpu_ns), bytes, rss, writes, largest, smallest);
        return 0;
    }
    if (workload == "fonts-in-turn") {
        if (o.home.empty() || o.out.empty()) usage("--home and --out are needed");
        const int n = static_cast<int>(number(0));
        const JobResult r = run_job(workload, n, o);
        const long rss = zokbench::peak_rss_kib();   // before the job is read back to count
        std::printf("workload=%s n=%d calls=%ld ns=%lld draw_ns=%lld cpu_ns=%lld bytes=%lld rss_kib=%ld downloads=%ld\n",
                    workload.c_str(), n, r.calls, static_cast<long long>(r.ns), static_cast<long long>(r.draw_ns),
                    static_cast<long long>(r.cpu_ns), zokbench::file_size(o.out), rss, count_font_downloads(o.out));
        return 0;
    }
    if (workload == "gen-two-pfa") {
        if (positional.size() < 2) usage("gen-two-pfa BYTES FONTDIR");
        return write_two_pfa(number(0), positional[1]);
    }
    if (workload == "write") {
        if (o.out.empty()) usage("--out is needed");
        return plain_write(number(0), o.block, o.out);
    }
    if (workload == "gen-eps" || workload == "gen-pfa") {
        if (positional.size() < 2) usage("gen-eps BYTES PATH, gen-pfa BYTES FONTDIR");
        return workload == "gen-eps" ? write_eps(number(0), positional[1]) : write_pfa(number(0), positional[1]);
    }
    if (workload == "gen-image") {
        if (positional.empty()) usage("missing path");
        const zokbench::Bitmap page = zokbench::make_scanned_page();
        const std::vector<uint8_t> file = zokbench::encode_image_file(page);
        std::printf("workload=gen-image width=%d height=%d file_bytes=%zu raw_bytes=%zu\n", page.width, page.height,
                    file.size(), page.bits.size());
        return write_file(positional[0], file);
    }
    if (workload == "gen-script") {
        if (positional.size() < 2 || o.out.empty()) usage("gen-script N PATH --out NAME");
        return write_lines_script(static_cast<int>(number(0)), positional[1], o.out);
    }
    if (workload == "gen-text-script") {
        if (positional.size() < 2 || o.out.empty()) usage("gen-text-script N PATH --out NAME");
        return write_text_script(static_cast<int>(number(0)), positional[1], o.out);
    }
    if (workload == "scan-script" || workload == "scan-script-from-chars") {
        if (positional.empty()) usage("scan-script PATH");
        return scan_script(positional[0], workload == "scan-script-from-chars");
    }
    if (workload == "check-script") {
        if (positional.empty()) usage("check-script PATH");
        return check_script(positional[0], o.threads);
    }
    if (workload == "gen-metafile") {
        if (positional.size() < 2) usage("gen-metafile N PATH");
        return write_lines_metafile(static_cast<int>(number(0)), positional[1]);
    }
    if (workload == "alloc-check") {
        if (o.home.empty()) usage("--home is needed");
        return alloc_check(o);
    }
    usage(("unknown workload " + workload).c_str());
}
