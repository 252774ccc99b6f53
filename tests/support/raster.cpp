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

bool Raster::ink(int column, int row) const {
    if (column < 0 || row < 0 || column >= width_ || row >= height_) return false;
    return (bits_[static_cast<size_t>(row) * stride_ + column / 8] >> (7 - column % 8)) & 1;
}

int Raster::ink_count(const Box& region) const {
    int n = 0;
    for (int row = region.top; row <= region.bottom; ++row)
        for (int column = region.left; column <= region.right; ++column) n += ink(column, row) ? 1 : 0;
    return n;
}

Box Raster::ink_box(const Box& region) const {
    Box found{region.right + 1, region.bottom + 1, region.left - 1, region.top - 1};
    for (int row = region.top; row <= region.bottom; ++row)
        for (int column = region.left; column <= region.right; ++column)
            if (ink(column, row)) {
                found.left = std::min(found.left, column);
                found.right = std::max(found.right, column);
                found.top = std::min(found.top, row);
                found.bottom = std::max(found.bottom, row);
            }
    if (found.right < found.left) return Box{};
    return found;
}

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
                continue;
            }
            return;
        }
    };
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
        ++i;  // the single white space before the bits
        size_t size = static_cast<size_t>((width + 7) / 8) * height;
        if (width <= 0 || height <= 0 || i + size > data.size()) break;
        pages.emplace_back(width, height, std::vector<uint8_t>(data.begin() + i, data.begin() + i + size));
        i += size;
    }
    return pages;
}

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

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

fs::path job_directory() {
    static std::map<std::string, int> renders;
    std::string name = "unnamed";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = std::string(info->test_suite_name()) + "." + info->name();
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
    auto starts = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
    if (starts("GPL Ghostscript ") && line.find(" (") != std::string::npos && line.back() == ')') return true;
    if (starts("Copyright (C) ") || starts("This software is supplied under") || starts("see the file COPYING"))
        return true;
    return starts("Loading ") && line.find(" font from ") != std::string::npos && line.size() >= 5 &&
           line.compare(line.size() - 5, 5, "done.") == 0;
}
}  // namespace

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
    static const bool available = std::system("gs --version >/dev/null 2>&1") == 0;
    return available;
}

Rendering render(const std::string& job, const RenderOptions& options) {
    Rendering result;
    fs::path dir = job_directory();
    result.directory = dir.string();
    write_file(dir / "job.ps", job);
    std::string command = "gs -dSAFER -dNOPAUSE -dBATCH -r" + std::to_string(options.resolution) +
                          " -sPAPERSIZE=" + options.paper + " -sDEVICE=" + options.device +
                          " -sOutputFile=" + quoted(dir / "page.pbm") + " " + quoted(dir / "job.ps") + " >" +
                          quoted(dir / "messages.txt") + " 2>&1 </dev/null";
    int status = std::system(command.c_str());
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.messages = read_file(dir / "messages.txt");
    result.pages = read_pbm(read_file(dir / "page.pbm"));
    return result;
}

void render_png(const Rendering& rendering, int resolution) {
    fs::path dir = rendering.directory;
    std::string command = "gs -dSAFER -dNOPAUSE -dBATCH -q -r" + std::to_string(resolution) +
                          " -sPAPERSIZE=letter -sDEVICE=png16m -sOutputFile=" + quoted(dir / "page-%d.png") + " " +
                          quoted(dir / "job.ps") + " >/dev/null 2>&1 </dev/null";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "PNG rendering failed in " << dir;
}

// ------------------------------------------------------------------ jobs

std::string to_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string prologue_text() {
    std::string text = read_file(fs::path(ZOK_SOURCE_DIR) / "prologue" / "PSTZOK.PRE");
    if (text.empty()) throw std::runtime_error("prologue/PSTZOK.PRE is missing or empty");
    return text;
}

const char* const kPrologueCheck =
    "userdict /zokdict known not {/Times-Roman findfont 12 scalefont\nsetfont newpath 72 700 moveto\n(Error:  the "
    "ZOK PostScript preamble is not available)show\nnewpath 72 686 moveto\n(  on your printer.  Pre-download the "
    "preamble or include it with)\nshow newpath 72 672 moveto (your print job.)show\nnewpath 72 658 moveto(This "
    "print job has been aborted.)show\nshowpage stop}if zokdict begin\n";

std::vector<std::string> base_font_list() {
    std::vector<std::string> list;
    for (const char* family : {"Courier", "Helvetica"})
        for (const char* member : {"", "-Bold", "-Oblique", "-BoldOblique"})
            list.push_back(std::string("/G") + family + member);
    for (const char* member : {"Roman", "Bold", "Italic", "BoldItalic"}) list.push_back(std::string("/GTimes-") + member);
    list.push_back("/Symbol");
    return list;
}

namespace {
std::string num(int v) { return std::to_string(v) + " "; }
}  // namespace

std::string job(const std::string& body, const JobSetup& setup) {
    const int w = 6 * ((setup.max_x + 14) / 25);
    const int h = 6 * ((setup.max_y + 14) / 25);
    std::string out = to_crlf("%!PS-Adobe-1.0\n%%Title: ZOK Document\n%%Creator: ZOK\n%%Pages: (atend)\n");
    out += to_crlf("%%BoundingBox: 0 0 " + num(w - 1) + num(h - 1) + "\n%%EndComments\n");
    out += to_crlf(setup.before_prologue);
    if (setup.with_prologue) out += prologue_text();
    out += to_crlf(kPrologueCheck);
    out += to_crlf(num(std::min(w + 72, 842)) + num(std::min(h + 72, 1853)) + num(setup.init_option) +
                   num(setup.copies) + setup.token + " zokinit\n");
    out += to_crlf(setup.scale + " " + num(setup.max_x) + num(setup.max_x + 1) + num(setup.max_y + 1) +
                   (setup.landscape ? "true " : "false ") + "matinit\n");
    const auto fonts = setup.font_list.empty() ? base_font_list() : setup.font_list;
    out += to_crlf("/fonts " + num(static_cast<int>(fonts.size())) + "array def /fpt 0 def\n");
    for (const auto& font : fonts) out += to_crlf(font + " addfont\n");
    out += to_crlf("save mark\n%Begin page\nUserSoP\n");
    out += body;
    int pages = 0;
    for (size_t at = body.find("%End page"); at != std::string::npos; at = body.find("%End page", at + 1)) ++pages;
    out += to_crlf("showpage cleartomark restore end\n%%Trailer\n%%Pages: " + num(setup.copies * pages) +
                   "\n%%EOF\n");
    out += '\x04';
    return out;
}

Sheet::Sheet(const Raster& page, const JobSetup& setup)
    : left((page.width() - (setup.max_x + 1)) / 2),
      top((page.height() - (setup.max_y + 1)) / 2),
      max_x(setup.max_x),
      max_y(setup.max_y),
      landscape(setup.landscape) {}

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
    return table.at(static_cast<size_t>(number));
}

namespace {
std::string hex_byte(uint8_t b) {
    static const char* digits = "0123456789abcdef";
    return std::string{digits[b >> 4], digits[b & 15]};
}
}  // namespace

std::string escape(const std::string& characters) {
    std::string out;
    for (unsigned char c : characters) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            out += '\\';
            out += static_cast<char>('0' + (c >> 6));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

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
        bytes.resize(static_cast<size_t>(bpl), 0);
        std::vector<bool> row;
        for (int c = 0; c < width; ++c) row.push_back((bytes[static_cast<size_t>(c / 8)] >> (7 - c % 8)) & 1);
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
    for (int v : {1, 8, 1, pattern_length, 1, 1, width, height}) word(v);
    for (const auto& line : lines) {
        if (line.replicate > 0) out += std::string{'\0', '\0', '\xff', static_cast<char>(line.replicate)};
        for (const auto& run : line.runs) {
            if (run.kind == ImageRun::Solid) out += static_cast<char>((run.set ? 0x80 : 0) | run.count);
            if (run.kind == ImageRun::Pattern) {
                out += std::string{'\0', static_cast<char>(run.count)};
                out.append(run.bytes.begin(), run.bytes.end());
            }
            if (run.kind == ImageRun::Bits) {
                out += std::string{'\x80', static_cast<char>(run.bytes.size())};
                out.append(run.bytes.begin(), run.bytes.end());
            }
        }
    }
    return out;
}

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
                int n = 1;
                while (i + n < bpl && bytes[static_cast<size_t>(i + n)] == b && n < 127) ++n;
                line.runs.push_back({ImageRun::Solid, b == 0xff, n, {}});
                i += n;
                continue;
            }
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
            int n = 1;
            while (i + n < bpl && n < 255) {
                const uint8_t next = bytes[static_cast<size_t>(i + n)];
                if (next == 0x00 || next == 0xff || repeats(i + n) >= 2) break;
                ++n;
            }
            line.runs.push_back({ImageRun::Bits, false, n, std::vector<uint8_t>(bytes.begin() + i, bytes.begin() + i + n)});
            i += n;
        }
        // The last run reaches past the scan line: the surplus is not image.
        auto& last = line.runs.back();
        if (last.kind == ImageRun::Solid && last.count <= 125) last.count += 2;
        else if (last.kind == ImageRun::Pattern && last.count < 255) last.count += 1;
        else if (last.kind == ImageRun::Bits && last.bytes.size() < 255) last.bytes.push_back(0xa5);
        image.lines.push_back(line);
        r += same;
    }
    return image;
}

std::string Body::point(int x, int y) const { return num(x) + num(page_height_ - y); }

Body& Body::raw(const std::string& text) {
    text_ += to_crlf(text);
    return *this;
}

Body& Body::gray(int color_index) { return raw(num(1 - color_index) + "setgray\n"); }

Body& Body::line_width(int width) { return raw(num(width) + "setlinewidth\n"); }

Body& Body::dash(const std::string& array) { return raw(array + "0 setdash\n"); }

std::string Body::path_text(const std::vector<Point>& points) const {
    // Points k-1 down to 1, the count k-1, then point 0.
    std::string out;
    for (size_t k = points.size(); k-- > 1;) out += point(points[k].x, points[k].y);
    out += num(static_cast<int>(points.size()) - 1);
    out += point(points[0].x, points[0].y);
    return out + "path\n";
}

Body& Body::polyline(const std::vector<Point>& points, int begin_style, int end_style, int color) {
    gray(color);
    if (begin_style == 1 || end_style == 1) {
        std::string out = std::string(begin_style == 1 ? "true " : "false ") + (end_style == 1 ? "true[" : "false[");
        for (const auto& p : points) out += point(p.x, p.y);
        raw(out + "]arrowline stroke\n");
    } else {
        raw(path_text(points) + "stroke\n");
    }
    if (begin_style == 2) raw(point(points.front().x, points.front().y) + "rend\n");
    if (end_style == 2) raw(point(points.back().x, points.back().y) + "rend\n");
    return *this;
}

Body& Body::markers(const std::vector<Point>& points, int height, int type) {
    std::string out;
    for (const auto& p : points) out += point(p.x, p.y);
    return raw(out + num(static_cast<int>(points.size())) + num(height) + num(type) + "marker\n");
}

void Body::select_fill(const Fill& fill) {
    switch (fill.kind) {
        case Fill::Hollow: raw("1 setgray\n"); break;
        case Fill::Solid: raw(fill.color == 0 ? "1 setgray\n" : "0 setgray\n"); break;
        case Fill::Gray: raw(num(fill.color == 1 ? 8 - fill.style : 8) + "8 div setgray\n"); break;
        case Fill::Pattern: {
            const auto n = static_cast<size_t>(fill.pattern);
            if (!pattern_defined_.at(n)) {
                std::string out = "/p" + num(fill.pattern) + "<";
                const auto& bytes = fill.bytes.empty() ? fill_pattern(fill.pattern) : fill.bytes;
                for (uint8_t b : bytes) out += hex_byte(b);
                raw(out + "> def\n");
                pattern_defined_[n] = true;
            }
            raw("p" + num(fill.pattern) + "16 2 10 setpattern\n");
            break;
        }
    }
}

void Body::fill_path(const Fill& fill) {
    raw("gs ");
    select_fill(fill);
    raw("gs eofill gr ");
    if (fill.perimeter) {
        gray(fill.perimeter_color);
        raw("closepath stroke\n");
    }
    raw("gr ");
}

Body& Body::fill_area(const std::vector<Point>& points, const Fill& fill) {
    raw(path_text(points));
    fill_path(fill);
    return *this;
}

Body& Body::fill_rect(int x0, int y0, int x1, int y1, const Fill& fill) {
    if (x1 == x0) x1 = x0 + 1;
    if (y1 == y0) y1 = y0 + 1;
    Fill no_perimeter = fill;
    no_perimeter.perimeter = false;
    return fill_area({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, no_perimeter);
}

Body& Body::bar(int x0, int y0, int x1, int y1, const Fill& fill) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    return fill_area({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, fill);
}

Body& Body::circle(int x, int y, int r, const Fill& fill) { return ellipse(x, y, r, r, fill); }

Body& Body::ellipse(int x, int y, int rx, int ry, const Fill& fill) {
    raw("6 array currentmatrix " + num(rx) + num(ry) + point(x, y) + "translate scale circle setmatrix\n");
    fill_path(fill);
    return *this;
}

namespace {
int whole_degrees(int tenths) { return (tenths + 9) / 10; }
}  // namespace

Body& Body::pie(int x, int y, int r, int start, int end, const Fill& fill) {
    raw(point(x, y) + num(r) + num(whole_degrees(start)) + num(whole_degrees(end)) + point(x, y) + "np mto arc\n");
    fill_path(fill);
    return *this;
}

Body& Body::elliptical_pie(int x, int y, int rx, int ry, int start, int end, const Fill& fill) {
    raw(point(x, y) + num(rx) + num(ry) + num(whole_degrees(start)) + num(whole_degrees(end)) + "true ellpie\n");
    fill_path(fill);
    return *this;
}

Body& Body::arc(int x, int y, int rx, int ry, int start, int end, int begin_style, int end_style, int width,
                int color) {
    const int a1 = whole_degrees(start), a2 = whole_degrees(end);
    auto six = [&](int last) { return point(x, y) + num(rx) + num(ry) + num(a1) + num(last); };
    gray(color);
    if (begin_style == 1 || end_style == 1)
        raw(std::string(begin_style == 1 ? "true " : "false ") + (end_style == 1 ? "true " : "false ") + six(a2) +
            "arrowarc\n");
    else
        raw(six(a2) + "false ellpie gs stroke gr\n");
    if (width <= 5) return *this;
    if (end_style == 2) raw(six(a2) + "false ellpie roundarc\n");
    if (begin_style == 2) raw(six(a1) + "false ellpie roundarc\n");
    return *this;
}

Body& Body::rounded_rect(int x0, int y0, int x1, int y1, int color) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    gray(color);
    return raw(point(x0, y1) + point(x1, y0) + "rbox stroke\n");
}

Body& Body::filled_rounded_rect(int x0, int y0, int x1, int y1, const Fill& fill) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    raw(point(x0, y1) + point(x1, y0) + "rbox ");
    fill_path(fill);
    return *this;
}

Body& Body::text_state(const TextState& s) {
    raw("/tface " + num(s.face) + "def\n");
    if (s.encode) raw(num(s.face) + "encfont\n");
    raw("/tcolor " + num(s.color) + "2 div def\n");
    raw("/txscale " + num(s.size_x) + "300 mul 72 div def /tyscale " + num(s.size_y) + "300 mul 72 div def\n");
    raw("/trotate " + num(s.rotation) + "def\n");
    raw("/halign " + num(s.halign) + "def\n");
    raw("/valign " + num(s.valign) + "def\n");
    raw(std::string("/tunder ") + (s.underline ? "true" : "false") + " def\n");
    return raw("sf\n");
}

Body& Body::text(int x, int y, const std::string& characters) {
    return raw(point(x, y) + "(" + escape(characters) + ") gtext\n");
}

Body& Body::justified(int x, int y, int length, int word_flag, int char_flag, const std::string& characters,
                      bool plain) {
    const int spaces = static_cast<int>(std::count(characters.begin(), characters.end(), ' '));
    const int mode = char_flag != 0 ? 2 : word_flag != 0 ? 1 : 0;
    return raw(point(x, y) + num(length) + num(spaces) + num(mode) + "(" + escape(characters) +
               (plain ? ")fjt\n" : ")jtext\n"));
}

Body& Body::positioned(int x, int y, const std::string& characters, const std::vector<int>& offsets, bool plain) {
    std::string out;
    for (size_t k = characters.size(); k-- > 0;)
        out += "(" + escape(characters.substr(k, 1)) + ")" + num(k == 0 ? 0 : offsets.at(k));
    return raw(out + num(static_cast<int>(characters.size())) + point(x, y) + (plain ? "fet\n" : "etext\n"));
}

Body& Body::alpha_start(int max_y) { return raw("/ah 0 def /av " + num(max_y - 49) + "def\n"); }

Body& Body::alpha(const std::string& characters) { return raw("(" + escape(characters) + ") atext\n"); }

Body& Body::line_feed() { return raw("LF\n"); }

Body& Body::carriage_return() { return raw("CR "); }

Body& Body::clip(int x0, int y0, int x1, int y1) {
    return raw("initclip " + point(x0, y0) + point(x1, y0) + point(x1, y1) + point(x0, y1) +
               "np mto lto lto lto clip np\n");
}

Body& Body::image(const BitImage& image, int bx1, int by1, int bx2, int by2, int rotation, bool expanded) {
    const int w = image.width, h = image.height, bpl = image.bytes_per_line();
    raw(num(bpl) + num(image.pattern_length) + "/vrep 0 def /patlen exch def dup string /scan exch def /smax exch def\n");
    raw(point(bx1, by2) + point(bx2, by2) + point(bx2, by1) + point(bx1, by1) + "gs np mto lto lto lto clip\n");
    int placed_width = bx2 - bx1 + 1;
    if (placed_width % 8 != 0) placed_width = (placed_width & ~7) + 8;
    raw(num(placed_width) + num(by2 - by1 + 1) + point(bx1, by2) + "translate scale\n");
    // cos and sin of the quarter turn, and the matrix of the image escape.
    const int c = rotation == 0 ? 1 : rotation == 1800 ? -1 : 0;
    const int s = rotation == 900 ? 1 : rotation == 2700 ? -1 : 0;
    auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    const int m[6] = {w * c, h * s, w * s, -h * c, half(w - w * c - w * s), half(h * c + h - h * s)};
    std::string framing = num(bpl * 8) + num(h) + "1 [";
    for (int v : m) framing += num(v);
    raw(framing + (expanded ? "]fstimg\n" : "]decode\n"));
    auto inverted_hex = [](const std::vector<uint8_t>& bytes) {
        std::string out;
        for (uint8_t b : bytes) out += hex_byte(static_cast<uint8_t>(~b));
        return out;
    };
    std::string data;
    for (const auto& line : image.lines) {
        if (expanded) {
            if (line.replicate > 0) data += num(1) + num(line.replicate - 1);
            data += num(0);
            std::vector<uint8_t> bytes;
            for (const auto& run : line.runs) {
                if (run.kind == ImageRun::Solid) bytes.insert(bytes.end(), static_cast<size_t>(run.count), run.set ? 0xff : 0x00);
                if (run.kind == ImageRun::Pattern)
                    for (int k = 0; k < run.count; ++k) bytes.insert(bytes.end(), run.bytes.begin(), run.bytes.end());
                if (run.kind == ImageRun::Bits) bytes.insert(bytes.end(), run.bytes.begin(), run.bytes.end());
            }
            bytes.resize(static_cast<size_t>(bpl));
            data += inverted_hex(bytes) + "\n";
        } else {
            if (line.replicate > 0) data += num(4) + num(line.replicate);
            for (const auto& run : line.runs) {
                if (run.kind == ImageRun::Solid) data += num(run.set ? 1 : 0) + num(run.count);
                if (run.kind == ImageRun::Pattern) data += num(2) + num(run.count) + inverted_hex(run.bytes) + "\n";
                if (run.kind == ImageRun::Bits)
                    data += num(3) + num(static_cast<int>(run.bytes.size())) + inverted_hex(run.bytes) + "\n";
            }
        }
    }
    raw(data);
    return raw("gr ");
}

Body& Body::page_end() {
    std::fill(pattern_defined_.begin(), pattern_defined_.end(), false);
    return raw("%End page\nshowpage cleartomark restore gr\ngs save mark\n%Begin page\nUserSoP\n");
}

std::string include_copy(const std::string& file) {
    static const std::vector<std::string> neutral = {"\x1a", "\x04", "showpage", "copypage", "erasepage"};
    std::string out;
    std::string window = file.substr(0, 1024);
    size_t consumed = window.size();
    long remaining = static_cast<long>(file.size());
    long last_read = static_cast<long>(window.size());
    auto word_byte = [](unsigned char c) { return c > 0x20; };
    for (;;) {
        for (const auto& pattern : neutral) {
            for (size_t at = window.find(pattern, 1); at != std::string::npos; at = window.find(pattern, 1)) {
                const bool whole = pattern.size() == 1 ||
                                   (at + pattern.size() < window.size() &&
                                    !word_byte(static_cast<unsigned char>(window[at - 1])) &&
                                    !word_byte(static_cast<unsigned char>(window[at + pattern.size()])));
                if (!whole) break;
                window.replace(at, pattern.size(), std::string(pattern.size(), ' '));
            }
        }
        if (size_t at = window.find("ZOK_INIDO", 1); at != std::string::npos && window[at - 1] != '/')
            window.replace(at + 6, 3, "SUB");
        remaining -= last_read;
        if (remaining > 0) {
            out += window.substr(0, window.size() - 10);
            window = window.substr(window.size() - 10);
            const std::string more = file.substr(std::min(consumed, file.size()), 1014);
            consumed += more.size();
            if (more.empty()) return out + window;
            window += more;
            last_read = static_cast<long>(more.size());
        } else {
            return out + window.substr(0, window.size() - static_cast<size_t>(-remaining));
        }
    }
}

namespace {
int mul_div_round(int a, int b, int c) {
    const long q = static_cast<long>(a) * (2 * b) / c;
    return q >= 0 ? static_cast<int>((q + 1) / 2) : -static_cast<int>((1 - q) / 2);
}
}  // namespace

Body& Body::include(const std::string& inner_job, int x0, int y0, int x1, int y1, bool keep_aspect, const Box& clip) {
    const size_t key = inner_job.find("%%BoundingBox:");
    if (key == std::string::npos) throw std::runtime_error("included job without %%BoundingBox:");
    std::istringstream numbers(inner_job.substr(key + 14, 80));
    int llx = 0, lly = 0, urx = 0, ury = 0;
    numbers >> llx >> lly >> urx >> ury;
    raw("cleartomark restore gr gs save mark\n");
    int tw = x1 + 1 - x0, th = y1 + 1 - y0;
    const int bw = urx - llx + 1, bh = ury - lly + 1;
    if (keep_aspect) {
        const long tall = static_cast<long>(tw) * bh, wide = static_cast<long>(th) * bw;
        if (tall < wide) {
            const int new_h = mul_div_round(bh, tw, bw);
            y0 += (th - new_h) / 2;
            y1 = y0 + new_h - 1;
            th = new_h;
        } else if (wide < tall) {
            const int new_w = mul_div_round(bw, th, bh);
            x0 += (tw - new_w) / 2;
            x1 = x0 + new_w - 1;
            tw = new_w;
        }
    }
    int xmin = std::max(std::min(x0, x1), std::min(clip.left, clip.right));
    int xmax = std::min(std::max(x0, x1), std::max(clip.left, clip.right));
    int ymin = std::max(std::min(y0, y1), std::min(clip.top, clip.bottom));
    int ymax = std::min(std::max(y0, y1), std::max(clip.top, clip.bottom));
    raw(point(xmin, ymin) + point(xmin, ymax) + point(xmax, ymax) + point(xmax, ymin) + "np mto lto lto lto clip np\n");
    raw(point(x0, y1) + "translate 300 72 div dup scale\n");
    raw(num(tw) + "300 div " + num(bw) + "72 div div " + num(th) + "300 div " + num(bh) + "72 div div scale\n");
    raw(num(-llx) + num(-lly) + "translate\n");
    raw("%%BeginFile: PICTURE.PS\n");
    text_ += include_copy(inner_job);
    raw("\n%%EndFile\n");
    raw("cleartomark restore gr gs save mark\n");
    std::fill(pattern_defined_.begin(), pattern_defined_.end(), false);
    return *this;
}

}  // namespace zok::raster
