/*
 * Plays call scripts in a scratch directory, builds the script lines they are made of, and judges
 * the output that comes back. A test joins an opening line with drawing lines, hands the text to
 * play, and looks at the captured result with the string helpers. The Ghostscript helpers share
 * one search of PATH, so a page count is none wherever no program is found.
 */
#include "tests/support/zokps_scratch.h"

#include <cstdlib>

#include "host/render/render.h"
#include "tests/support/files.h"

namespace zok::test {

namespace fs = std::filesystem;

// An empty prologue: jobs are what the driver makes without one, and zokps
// has no missing prologue to warn of.
Scratch::Scratch() { write_file(home() / "PSTZOK.PRE", ""); }

// Each play writes s.zcs anew, so one Scratch can play several scripts in turn. The script is
// named without a directory because the run has the scratch directory as its current one.
ChildResult Scratch::play(const std::string& script, std::vector<std::string> options, const RunOptions& run) const {
    write_file(dir_ / "s.zcs", script);
    std::vector<std::string> args = {"--home", home().string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("s.zcs");
    return run.spawn ? run_program(dir_.path(), args, run) : run_zokps(dir_.path(), args, run);
}

// Only backslashes are changed: C:\A.PS comes out as "C:\\A.PS", quotes included.
std::string script_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string open_to_file(const std::string& dos_name) {
    return std::string(kOpenArguments) + " 0 str " + script_string(dos_name) + "\n";
}

// The port kind is word 12, where a file has 0, and its number is word 13: serial port 2 ends the
// line in 1 2.
std::string open_to_port(bool serial, int number) {
    return std::string(kOpenArguments) + (serial ? " 1 " : " 2 ") + std::to_string(number) + "\n";
}

bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

bool ends_with(const std::string& text, const std::string& end) {
    // The sizes are compared first, since the subtraction would wrap around for a text shorter
    // than end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    // The search goes on behind each match, so matches do not overlap: "aa" is counted twice in
    // "aaaa". The part must not be empty, or the position would never advance.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

bool is_whole_job(const std::string& text) { return starts_with(text, kJobStart) && ends_with(text, kJobEnd); }

std::optional<std::string> ghostscript_program() {
    const char* path = std::getenv("PATH");
    return host::find_program("gs", path ? path : "");
}

bool ghostscript_installed() { return ghostscript_program().has_value(); }

// The child runs in its own scratch directory, so the path given must be absolute. None also
// stands for a Ghostscript that exits with an error.
std::optional<int> pdf_page_count(const fs::path& pdf) {
    const std::optional<std::string> gs = ghostscript_program();
    if (!gs) return std::nullopt;
    TempDirectory cwd("zokps_gs");
    RunOptions options;
    options.program = *gs;
    const ChildResult result = run_program(
        cwd.path(), {"-q", "-dNODISPLAY", "-dNOSAFER", "-c", "(" + pdf.string() + ") (r) file runpdfbegin pdfpagecount = quit"},
        options);
    if (result.status != 0) return std::nullopt;
    return std::atoi(result.out.c_str());
}

std::string long_drawing(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "polyline pts 100 200 400 " + std::to_string(200 + i % 3000) + "\n";
    return text;
}

std::string include_picture(const std::string& dos_name) {
    return "escape.30 pts 100 100 600 600 ints 1 1 0 str " + script_string(dos_name) + "\n";
}

std::string place_image(const std::string& dos_name) {
    return "escape.23 pts 100 100 499 499 ints 0 0 0 0 0 str " + script_string(dos_name) + "\n";
}

// A line counts once however often it holds part, and a last line without a newline counts too.
int count_lines_with(const std::string& text, const std::string& part) {
    int n = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.substr(start, end - start).find(part) != std::string::npos) ++n;
        start = end + 1;
    }
    return n;
}

}  // namespace zok::test
