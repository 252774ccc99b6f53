// Rendering a finished job through Ghostscript: a PDF file, or one PNG file
// per page with the page number in its name. Ghostscript runs with -dSAFER in
// a private directory of its own that is its temporary directory, may read
// the job and write its output there and nothing else; zokps then moves the
// output to the names the user gave, which Ghostscript never sees.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zok::host {

// The Debian package that holds Ghostscript, named when it is missing.
inline constexpr const char* kGhostscriptPackage = "ghostscript";
inline constexpr const char* kGhostscriptProgram = "gs";
// PNG pages at the printer's own 300 dots per inch by default, so that the
// finest hatch lines and one-unit lines stay visible.
inline constexpr int kPngResolution = 300;
// Below a tenth of the printer's resolution nothing of a page is readable;
// above eight times it a letter page is over a gigabyte of pixels.
inline constexpr int kLowestPngResolution = 30;
inline constexpr int kHighestPngResolution = 2400;

// The output name that stands for standard output (a PDF only).
inline constexpr const char* kStandardOutputName = "-";

enum class RenderFormat { pdf, png };

// The pixels of a PNG page: 8-bit gray, 24-bit colour, or one bit.
enum class PngColours { gray, colour, mono };

// "gray", "colour" or "mono", the values of --png-device.
std::optional<PngColours> png_colours_named(std::string_view name);

struct RenderRequest {
    RenderFormat format = RenderFormat::pdf;
    std::string job_path;   // the PostScript job
    std::string output;     // the PDF file, or the PNG name the pages are numbered from
    // The sheet the job was made for, in points; 0 leaves it to Ghostscript.
    int page_width_points = 0;
    int page_height_points = 0;
    int resolution = kPngResolution;   // PNG only, dots per inch
    PngColours colours = PngColours::gray;
    // Quiet: what Ghostscript says is kept back and shown only when it fails.
    bool quiet = false;
};

// The first executable `name` in the directories of a PATH-style list.
std::optional<std::string> find_program(std::string_view name, std::string_view search_path);

// The PNG file of one page: "demo.png" gives "demo-1.png" for page 1.
std::string png_page_file(const std::string& output, int page);

// Ghostscript's output file template for the PNG pages: "demo.png" gives
// "demo-%d.png"; a % of the name itself is doubled.
std::string png_output_template(const std::string& output);

// The arguments after the program name.
std::vector<std::string> ghostscript_arguments(const RenderRequest& request);

// Runs Ghostscript (its own messages go to standard error, never to standard
// output; when quiet, only if it fails). False with the reason when it cannot
// run or reports a failure.
bool run_ghostscript(const std::string& program, const RenderRequest& request, std::string* error);

// Finds Ghostscript on PATH and renders; a missing Ghostscript is reported
// with the package to install. A PDF whose output is "-" goes to standard
// output once it is whole.
bool render_job(const RenderRequest& request, std::string* error);

}  // namespace zok::host
