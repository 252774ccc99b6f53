/*
 * Renders PostScript jobs with Ghostscript and turns the bitmaps into something tests can measure.
 * render() writes the job into a directory, runs gs through the shell and collects exit status,
 * messages and pages, which Rendering::problem() sums up in one text. Raster answers questions
 * about the ink in a region, and Sheet first translates drawing coordinates into page pixels. The
 * rest makes input: image_job() wraps rasters in a PostScript job, while encode_image() builds a
 * run-length image whose file() and pixels() give its bytes and its decoded rows.
 */
#include "tests/support/raster.h"

#include "graphics/fill_patterns.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace zok::raster {

namespace fs = std::filesystem;

// ------------------------------------------------------------------ raster

Raster::Raster(int width, int height, std::vector<uint8_t> bits)
    : width_(width), height_(height), stride_((width + 7) / 8), bits_(std::move(bits)) {}

// Rows are padded to whole bytes and the leftmost pixel is the highest bit: column 10 is byte 1 of
// its row, shifted right by 5. Positions off the page count as blank, so regions may reach over
// the edge.
bool Raster::ink(int column, int row) const {
    if (column < 0 || row < 0 || column >= width_ || row >= height_) return false;
    return (bits_[static_cast<size_t>(row) * stride_ + column / 8] >> (7 - column % 8)) & 1;
}

// Both ends of a box are inclusive, so a single pixel has left equal to right.
int Raster::ink_count(const Box& region) const {
    int n = 0;
    for (int row = region.top; row <= region.bottom; ++row)
        for (int column = region.left; column <= region.right; ++column) n += ink(column, row) ? 1 : 0;
    return n;
}

Box Raster::ink_box(const Box& region) const {
    // Starts inside out so that the first inked pixel sets all four sides. For columns 10 to 20 it
    // begins with left 21 and right 9.
    Box found{region.right + 1, region.bottom + 1, region.left - 1, region.top - 1};
    for (int row = region.top; row <= region.bottom; ++row)
        for (int column = region.left; column <= region.right; ++column)
            if (ink(column, row)) {
                found.left = std::min(found.left, column);
                found.right = std::max(found.right, column);
                found.top = std::min(found.top, row);
                found.bottom = std::max(found.bottom, row);
            }
    // The sides are still inside out only if no pixel had ink; the answer is then a default Box.
    if (found.right < found.left) return Box{};
    return found;
}

// The row numbers are those of the page, not counted from the region's top, and come in ascending
// order.
std::vector<int> Raster::inked_rows(const Box& region) const {
    std::vector<int> rows;
    for (int row = region.top; row <= region.bottom; ++row)
        if (ink_count(Box{region.left, row, region.right, row}) > 0) rows.push_back(row);
    return rows;
}

std::vector<int> Raster::inked_columns(const Box& region) const {
    std::vector<int> columns;
    for (int column = region.left; column <= region.right; ++column)
        if (ink_count(Box{column, region.top, column, region.bottom}) > 0) columns.push_back(column);
    return columns;
}

namespace {

// Every P4 image of a PBM file, one after the other.
std::vector<Raster> read_pbm(const std::string& data) {
    std::vector<Raster> pages;
    size_t i = 0;
    auto skip_space = [&] {
        for (;;) {
            while (i < data.size() && std::isspace(static_cast<unsigned char>(data[i]))) ++i;
            if (i < data.size() && data[i] == '#') {
                while (i < data.size() && data[i] != '\n') ++i;
                // A comment may be followed by more white space or another comment, so the scan
                // starts over.
                continue;
            }
            return;
        }
    };
    // Gives 0 when no digit follows, which the size check below rejects.
    auto number = [&] {
        skip_space();
        int value = 0;
        while (i < data.size() && std::isdigit(static_cast<unsigned char>(data[i]))) value = value * 10 + (data[i++] - '0');
        return value;
    };
    for (;;) {
        skip_space();
        if (i + 2 > data.size() || data.compare(i, 2, "P4") != 0) break;
        i += 2;
        int width = number();
        int height = number();
        // Exactly one byte is skipped, because skip_space() could swallow image bytes that happen
        // to look like white space.
        ++i;  // the single white space before the bits
        // Each row fills whole bytes: a width of 10 takes 2 bytes a row.
        size_t size = static_cast<size_t>((width + 7) / 8) * height;
        // An image with missing bits is dropped and ends the reading, while the pages before it
        // are kept.
        if (width <= 0 || height <= 0 || i + size > data.size()) break;
        pages.emplace_back(width, height, std::vector<uint8_t>(data.begin() + i, data.begin() + i + size));
        i += size;
    }
    return pages;
}

// A file that cannot be opened reads as empty, so a gs run that wrote no output ends up with no
// pages.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// For the shell command lines: spaces in the path survive, but the path must not itself contain a
// single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

fs::path job_directory() {
    // Counts the renders of each test in this process, so a second render in the same test goes to
    // "-1" beside "-0" and does not overwrite it.
    static std::map<std::string, int> renders;
    std::string name = "unnamed";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = std::string(info->test_suite_name()) + "." + info->name();
        // Names of parameterised tests contain slashes, which would otherwise become nested
        // directories.
        std::replace(name.begin(), name.end(), '/', '_');
    }
    int n = renders[name]++;
    fs::path dir = fs::path(ZOK_BINARY_DIR) / "prologue_raster" / (name + "-" + std::to_string(n));
    fs::create_directories(dir);
    return dir;
}

}  // namespace

namespace {
// What gs prints for every job when it is not quiet: its banner and the
// fonts it loads. Everything else is an error or a warning (a missing font
// is substituted silently when gs runs quiet, hence not -q).
bool routine_line(const std::string& line) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    auto starts = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
    if (starts("GPL Ghostscript ") && line.find(" (") != std::string::npos && line.back() == ')') return true;
    if (starts("Copyright (C) ") || starts("This software is supplied under") || starts("see the file COPYING"))
        return true;
    return starts("Loading ") && line.find(" font from ") != std::string::npos && line.size() >= 5 &&
           line.compare(line.size() - 5, 5, "done.") == 0;
}
}  // namespace

// An empty result means success. The exit status is judged first, then unexpected lines, then the
// lack of pages, so the text names the most direct cause.
std::string Rendering::problem() const {
    if (exit_status != 0) return "gs exited with status " + std::to_string(exit_status) + ": " + messages;
    std::istringstream lines(messages);
    std::string line, unexpected;
    while (std::getline(lines, line))
        if (!line.empty() && !routine_line(line)) unexpected += line + "\n";
    if (!unexpected.empty()) return "gs printed: " + unexpected;
    if (pages.empty()) return "gs produced no page";
    return "";
}

bool ghostscript_available() {
    // The static makes the shell look for gs once per process, however many tests ask.
    static const bool available = std::system("gs --version >/dev/null 2>&1") == 0;
    return available;
}

Rendering render(const std::string& job, const RenderOptions& options) {
    Rendering result;
    fs::path dir = job_directory();
    result.directory = dir.string();
    write_file(dir / "job.ps", job);
    // The output name has no page number, so all pages land in one file, which read_pbm() takes
    // apart; it understands only devices that write P4 images. Standard error joins standard
    // output in messages.txt for problem() to sort.
    std::string command = "gs -dSAFER -dNOPAUSE -dBATCH -r" + std::to_string(options.resolution) +
                          " -sPAPERSIZE=" + options.paper + " -sDEVICE=" + options.device +
                          " -sOutputFile=" + quoted(dir / "page.pbm") + " " + quoted(dir / "job.ps") + " >" +
                          quoted(dir / "messages.txt") + " 2>&1 </dev/null";
    int status = std::system(command.c_str());
    // A command that did not exit normally is given status -1, which problem() reports as a
    // failure.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.messages = read_file(dir / "messages.txt");
    result.pages = read_pbm(read_file(dir / "page.pbm"));
    return result;
}

// Renders the job.ps that render() left in its directory once more, as one PNG per page. The paper
// is letter here whatever the first rendering used, and a failing gs marks the test as failed
// without stopping it.
void render_png(const Rendering& rendering, int resolution) {
    fs::path dir = rendering.directory;
    std::string command = "gs -dSAFER -dNOPAUSE -dBATCH -q -r" + std::to_string(resolution) +
                          " -sPAPERSIZE=letter -sDEVICE=png16m -sOutputFile=" + quoted(dir / "page-%d.png") + " " +
                          quoted(dir / "job.ps") + " >/dev/null 2>&1 </dev/null";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "PNG rendering failed in " << dir;
}

// Gives the share of blocks, from 0 to 1, whose ink density is nearly equal in both pages. Shifts
// within a block do not matter. Pages of different size, or a side below 1, give 0.
double alike_blocks(const Raster& a, const Raster& b, int side, double tolerance) {
    if (a.width() != b.width() || a.height() != b.height() || side < 1) return 0;
    int alike = 0, blocks = 0;
    for (int top = 0; top < a.height(); top += side) {
        for (int left = 0; left < a.width(); left += side) {
            // Blocks at the right and bottom edges are cut to the page, and the density is taken
            // over their own pixels, not over side times side.
            const Box block{left, top, std::min(left + side, a.width()) - 1, std::min(top + side, a.height()) - 1};
            const double pixels = static_cast<double>(block.width()) * block.height();
            // With 100 pixels and 50 against 45 inked ones the difference is 0.05. The sign is
            // kept, hence the two comparisons below.
            const double difference = (a.ink_count(block) - b.ink_count(block)) / pixels;
            ++blocks;
            if (difference <= tolerance && difference >= -tolerance) ++alike;
        }
    }
    return blocks == 0 ? 0 : static_cast<double>(alike) / blocks;
}

std::string image_job(const std::vector<Raster>& pages, const std::string& bounding_box) {
    static const char kHex[] = "0123456789abcdef";
    std::ostringstream job;
    job << "%!PS-Adobe-3.0\n%%BoundingBox: " << bounding_box << "\n%%DocumentMedia: Letter 612 792 0 () ()\n"
        << "%%Pages: " << pages.size() << "\n%%EndComments\n%%BeginProlog\n%%EndProlog\n";
    for (size_t n = 0; n < pages.size(); ++n) {
        const Raster& page = pages[n];
        const int bytes = (page.width() + 7) / 8;
        // The string holds exactly one row, so each call of the image procedure reads one. The
        // negative height in the matrix puts the first row at the top of the page, where
        // PostScript's y would start at the bottom.
        job << "%%Page: " << n + 1 << ' ' << n + 1 << "\ngsave /row " << bytes << " string def 612 792 scale "
            << page.width() << ' ' << page.height() << " 1 [" << page.width() << " 0 0 -" << page.height() << " 0 "
            << page.height() << "] {currentfile row readhexstring pop} image\n";
        for (int row = 0; row < page.height(); ++row) {
            for (int byte = 0; byte < bytes; ++byte) {
                // Columns behind the width have no ink for Raster::ink(), so padding bits become
                // 1, which is white. At width 10 that is the last six bits of the second byte.
                int value = 0;
                // A set sample is white.
                for (int bit = 0; bit < 8; ++bit) value = value << 1 | (page.ink(byte * 8 + bit, row) ? 0 : 1);
                job << kHex[value >> 4] << kHex[value & 15];
            }
            job << '\n';
        }
        job << "grestore showpage\n%%PageTrailer\n";
    }
    job << "%%Trailer\n%%EOF\n";
    return job.str();
}

// ------------------------------------------------------------------ jobs

std::string prologue_text() {
    std::string text = read_file(fs::path(ZOK_SOURCE_DIR) / "prologue" / "PSTZOK.PRE");
    if (text.empty()) throw std::runtime_error("prologue/PSTZOK.PRE is missing or empty");
    return text;
}

Sheet::Sheet(const Raster& page, bool turned)
    : left((page.width() - (max_x + 1)) / 2), top((page.height() - (max_y + 1)) / 2), landscape(turned) {}

// On a turned sheet x runs up the page and y runs to the right, so (0, 0) falls on the lower left
// corner of the drawing area.
std::pair<int, int> Sheet::at(int x, int y) const {
    if (landscape) return {left + y, top + (max_y - x)};
    return {left + x, top + y};
}

bool Sheet::ink(const Raster& page, int x, int y) const {
    auto [column, row] = at(x, y);
    return page.ink(column, row);
}

Box Sheet::box(int x0, int y0, int x1, int y1) const {
    auto [c0, r0] = at(x0, y0);
    auto [c1, r1] = at(x1, y1);
    // Turning swaps which corner is the upper one, so the sides are put in order again.
    return Box{std::min(c0, c1), std::min(r0, r1), std::max(c0, c1), std::max(r0, r1)};
}

// ------------------------------------------------------------------ drawing

// The driver's own pattern table (its bytes are checked against the listed
// hex digits by the fill tests), numbers 0..27, and the first user pattern.
const std::vector<uint8_t>& fill_pattern(int number) {
    static const std::vector<std::vector<uint8_t>> table = [] {
        std::vector<std::vector<uint8_t>> t;
        for (const auto& pattern : zok::fill_patterns) t.emplace_back(pattern, pattern + zok::kPatternBytes);
        t.emplace_back(zok::initial_user_pattern, zok::initial_user_pattern + zok::kPatternBytes);
        return t;
    }();
    // The user pattern has the number just behind the built-in ones. A number outside the table
    // throws, a negative one too, since the cast makes it huge.
    return table.at(static_cast<size_t>(number));
}

// Expands the runs of each line to bytes, then to pixels, as the expected picture for the bytes
// that file() gives.
std::vector<std::vector<bool>> BitImage::pixels() const {
    const int bpl = bytes_per_line();
    std::vector<std::vector<bool>> rows;
    for (const auto& line : lines) {
        std::vector<uint8_t> bytes;
        for (const auto& run : line.runs) {
            if (run.kind == ImageRun::Solid) bytes.insert(bytes.end(), static_cast<size_t>(run.count), run.set ? 0xff : 0x00);
            if (run.kind == ImageRun::Pattern)
                for (int k = 0; k < run.count; ++k) bytes.insert(bytes.end(), run.bytes.begin(), run.bytes.end());
            if (run.kind == ImageRun::Bits) bytes.insert(bytes.end(), run.bytes.begin(), run.bytes.end());
        }
        // Cuts off what a last run holds beyond the scan line, as encode_image() makes it do, and
        // fills a short line with zeros.
        bytes.resize(static_cast<size_t>(bpl), 0);
        std::vector<bool> row;
        for (int c = 0; c < width; ++c) row.push_back((bytes[static_cast<size_t>(c / 8)] >> (7 - c % 8)) & 1);
        // A count of 0 means no replication record and a count of 1 a record without effect; both
        // give one row.
        for (int k = 0; k < std::max(line.replicate, 1); ++k) rows.push_back(row);
    }
    return rows;
}

std::string BitImage::file() const {
    std::string out;
    auto word = [&](int v) {
        out += static_cast<char>((v >> 8) & 0xff);
        out += static_cast<char>(v & 0xff);
    };
    // Eight header words, high byte first.
    for (int v : {1, 8, 1, pattern_length, 1, 1, width, height}) word(v);
    for (const auto& line : lines) {
        // The record stands before the runs of the line it repeats. A count of 1 is written as
        // well, though it changes no pixel.
        if (line.replicate > 0) out += std::string{'\0', '\0', '\xff', static_cast<char>(line.replicate)};
        for (const auto& run : line.runs) {
            // The top bit is the colour and the low seven the count, so five set bytes give 0x85.
            // The count must be 1 to 127, because 0x00 and 0x80 introduce the other kinds of run.
            if (run.kind == ImageRun::Solid) out += static_cast<char>((run.set ? 0x80 : 0) | run.count);
            if (run.kind == ImageRun::Pattern) {
                // The count must not be 0: two zero bytes are how a replication record begins.
                out += std::string{'\0', static_cast<char>(run.count)};
                out.append(run.bytes.begin(), run.bytes.end());
            }
            if (run.kind == ImageRun::Bits) {
                // The length is a single byte, so a run of literal bytes holds at most 255.
                out += std::string{'\x80', static_cast<char>(run.bytes.size())};
                out.append(run.bytes.begin(), run.bytes.end());
            }
        }
    }
    return out;
}

// Takes rows that all have the width of the first, with at least one pixel. Each scan line is
// split greedily: solid bytes first, then repeated patterns, then literal bytes for the rest.
BitImage encode_image(const std::vector<std::vector<bool>>& rows, int pattern_length) {
    BitImage image;
    image.height = static_cast<int>(rows.size());
    image.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    image.pattern_length = pattern_length;
    const int bpl = image.bytes_per_line();
    auto bytes_of = [&](const std::vector<bool>& row) {
        std::vector<uint8_t> bytes(static_cast<size_t>(bpl), 0);
        for (size_t c = 0; c < row.size(); ++c)
            if (row[c]) bytes[c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
        return bytes;
    };
    int plain_lines = 0;
    for (size_t r = 0; r < rows.size();) {
        // The count has to fit one byte, so 300 equal rows become a line repeated 255 times and
        // another repeated 45 times.
        size_t same = 1;
        while (r + same < rows.size() && rows[r + same] == rows[r] && same < 255) ++same;
        ImageLine line;
        // A run of equal lines gets a replication record; so does every
        // fourth other line, with the count 1.
        if (same > 1) line.replicate = static_cast<int>(same);
        else if (plain_lines++ % 4 == 3) line.replicate = 1;
        const auto bytes = bytes_of(rows[r]);
        const int p = pattern_length;
        for (int i = 0; i < bpl;) {
            const uint8_t b = bytes[static_cast<size_t>(i)];
            if (b == 0x00 || b == 0xff) {
                // Limited to the seven bits of the count: 200 equal bytes make runs of 127 and 73.
                int n = 1;
                while (i + n < bpl && bytes[static_cast<size_t>(i + n)] == b && n < 127) ++n;
                line.runs.push_back({ImageRun::Solid, b == 0xff, n, {}});
                i += n;
                continue;
            }
            // Counts how many copies of the p bytes at `at` follow each other, the first included.
            // With p = 2, the bytes AA 55 AA 55 AA give 2. The result is 0 when not even one
            // pattern fits in the line.
            auto repeats = [&](int at) {
                if (p < 1 || at + p > bpl) return 0;
                int n = 1;
                while (at + (n + 1) * p <= bpl && n < 255 &&
                       std::equal(bytes.begin() + at, bytes.begin() + at + p, bytes.begin() + at + n * p))
                    ++n;
                return n;
            };
            if (int n = repeats(i); n >= 2) {
                line.runs.push_back({ImageRun::Pattern, false, n, std::vector<uint8_t>(bytes.begin() + i, bytes.begin() + i + p)});
                i += n * p;
                continue;
            }
            // The first byte is taken without a test, since the checks above have shown that
            // neither a solid run nor a pattern starts here. This also makes sure that `i`
            // advances.
            int n = 1;
            while (i + n < bpl && n < 255) {
                const uint8_t next = bytes[static_cast<size_t>(i + n)];
                // Stops where one of the shorter forms can take over.
                if (next == 0x00 || next == 0xff || repeats(i + n) >= 2) break;
                ++n;
            }
            line.runs.push_back({ImageRun::Bits, false, n, std::vector<uint8_t>(bytes.begin() + i, bytes.begin() + i + n)});
            i += n;
        }
        // The last run reaches past the scan line: the surplus is not image.
        auto& last = line.runs.back();
        // The limits keep the lengthened count within its field, 127 for a solid run and 255 for
        // the others. A run that is already full stays as it is, so such a line has no surplus.
        if (last.kind == ImageRun::Solid && last.count <= 125) last.count += 2;
        else if (last.kind == ImageRun::Pattern && last.count < 255) last.count += 1;
        else if (last.kind == ImageRun::Bits && last.bytes.size() < 255) last.bytes.push_back(0xa5);
        image.lines.push_back(line);
        r += same;
    }
    return image;
}

}  // namespace zok::raster
