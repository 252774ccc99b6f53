/*
 * Turns the words of the command line into one ZokpsOptions, and prints the help from the same
 * table that drives the parsing. The parser walks the arguments once: each option is looked up in
 * the table, and its row's setter converts the value and stores it, while any other word becomes
 * the script. Once the words are used up, standard input may stand in for a missing script, then
 * the combinations are checked, and last the PNG name is brought to its final form. That order
 * matters, since each step relies on what the one before has left. Anything unacceptable is thrown
 * as a UsageError, so the caller gets a complete set of options or none.
 */
#include "host/cli/zokps_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <utility>

#include "dos_linux/port_targets.h"

namespace zok::host {

namespace {

constexpr const char* kUsageIntroduction =
    "Usage: zokps [OPTIONS] [SCRIPT]\n"
    "Plays a call script or a metafile (SCRIPT; - reads standard input) through the\n"
    "driver and leaves the job where open workstation sends it. Without SCRIPT it\n"
    "plays what comes on standard input from a pipe or a file, else (a terminal,\n"
    "/dev/null) the built-in demo: demo.ps, and demo.pdf with Ghostscript.\n"
    "\n"
    "Options:\n";

constexpr const char* kUsageClosing =
    "\n"
    "Exit status: 0 every open workstation succeeded; 1 an open workstation, an IPP\n"
    "delivery or the rendering failed; 2 a usage, script or metafile error (nothing\n"
    "has been run).\n"
    "The call-script format, metafiles and examples: zokps(1).\n";

// Cuts at the first '=', so the right side may hold more of them: E=/srv/a=b gives E and /srv/a=b.
// A missing '=' or an empty side is refused, which lets the callers take both halves as non-empty.
std::pair<std::string, std::string> split_assignment(const std::string& option, const std::string& value,
                                                     const char* form) {
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
        throw UsageError{option + " takes " + form + ": " + value};
    return {value.substr(0, equals), value.substr(equals + 1)};
}

DriveMapping parse_drive(const std::string& value) {
    const auto [letter, directory] = split_assignment("--drive", value, "L=DIR");
    // The cast matters: isalpha and toupper are undefined for negative values, which a plain char
    // holds for bytes above 127 where char is signed.
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
        throw UsageError{"--drive takes a drive letter: " + value};
    // Upper case before the comparison, so that c: is refused just as C: is, and the mapping holds
    // one form of the letter.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    if (upper == 'C' || upper == 'D')
        throw UsageError{std::string("--drive cannot map ") + upper +
                         ": (C: is the home drive, set by --home; D: is the current directory)"};
    return {upper, directory};
}

uint8_t parse_selection(const std::string& value) {
    // Exactly one character is accepted, so 07 and +3 are refused although they are numbers in
    // range. An empty value fails the size test before value[0] is read.
    if (value.size() != 1 || value[0] < '0' || value[0] > '0' + kHighestOutputSelection)
        throw UsageError{"--selection takes a number from 0 to 7: " + value};
    return static_cast<uint8_t>(value[0] - '0');
}

// A decimal number from lowest to highest, or nothing.
std::optional<uint32_t> number_within(const std::string& value, uint32_t lowest, uint32_t highest) {
    // Five digits at most keep the number at 99999 or below, so stoul can neither throw nor exceed
    // 32 bits. The digit test also shuts out the blanks and signs that stoul would accept. Leading
    // zeros count towards the five: 00300 is 300, 000300 is nothing. A highest above 99999 could
    // never be reached.
    const bool digits = !value.empty() && value.size() <= 5 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return std::nullopt;
    const uint32_t number = static_cast<uint32_t>(std::stoul(value));
    if (number < lowest || number > highest) return std::nullopt;
    return number;
}

uint32_t parse_port_timeout(const std::string& value) {
    constexpr uint32_t kLongestTimeout = 86400;   // a day: anything longer is a mistake
    // Zero is outside the range, so a timeout cannot be switched off this way. The upper limit has
    // five digits, the most number_within reads; the message below spells the limit out and has to
    // change with it.
    const std::optional<uint32_t> seconds = number_within(value, 1, kLongestTimeout);
    if (!seconds) throw UsageError{"--port-timeout takes a number of seconds from 1 to 86400: " + value};
    return *seconds;
}

int parse_resolution(const std::string& value) {
    const std::optional<uint32_t> dpi = number_within(value, kLowestPngResolution, kHighestPngResolution);
    if (!dpi)
        throw UsageError{"--resolution takes dots per inch from " + std::to_string(kLowestPngResolution) + " to " +
                         std::to_string(kHighestPngResolution) + ": " + value};
    return static_cast<int>(*dpi);
}

// ---- The options: one row each, read by the parser and by --help -----------

using ValueSetter = void (*)(ZokpsOptions&, const std::string&);
using FlagSetter = void (*)(ZokpsOptions&);

// A row fills one of the two setters, in step with value_name: take_value when the option has a
// value, take_flag when value_name is nullptr. The parser decides by value_name whether to fetch a
// value and apply() decides by take_value whom to call, so a row where they disagree would lose
// its value or call a null pointer.
struct OptionRow {
    char short_name;          // 0: none
    const char* long_name;    // without the leading --
    const char* value_name;   // nullptr: the option takes no value
    const char* help;         // its lines in --help; \n starts another
    ValueSetter take_value;
    FlagSetter take_flag;
};

// Both record options write the same three fields, so the last one given wins as a whole. The
// option's spelling is kept for the messages of check_combinations.
void set_record(ZokpsOptions& options, const std::string& file, Coordinates coordinates, const char* option) {
    options.record = file;
    options.record_coordinates = coordinates;
    options.record_option = option;
}

// Rows appear in --help in this order, and a lookup stops at the first match, so names and letters
// must be unique. A setter may throw UsageError, which ends the parsing there. Repeating an option
// replaces its earlier value, except for --drive and --port, whose mappings add up in the order
// given.
const OptionRow kOptionRows[] = {
    {'h', "help", nullptr, "print this help on standard output and exit", nullptr,
     [](ZokpsOptions& o) { o.help = true; }},
    {'V', "version", nullptr, "print the version and exit", nullptr, [](ZokpsOptions& o) { o.version = true; }},
    {'q', "quiet", nullptr, "errors only: no warnings, no Ghostscript messages", nullptr,
     [](ZokpsOptions& o) { o.setup.quiet = true; }},
    {0, "demo", nullptr, "play the built-in demo, whatever standard input holds", nullptr,
     [](ZokpsOptions& o) { o.demo = true; }},
    {0, "strict", nullptr,
     "warnings (inputs the driver skipped, a workstation\nleft open at the end, no workstation opened, an empty\nscript) make the exit status 1", nullptr,
     [](ZokpsOptions& o) { o.strict = true; }},
    {'o', "output", "FILE",
     "every job of the run to FILE (- for standard output),\nwhatever file or port the script names",
     [](ZokpsOptions& o, const std::string& v) { o.setup.output = v; }, nullptr},
    {0, "home", "DIR", "the driver's home directory (default: the bundled one)",
     [](ZokpsOptions& o, const std::string& v) {
         // An empty value does get this far: --home= passes the empty text after its '='.
         if (v.empty()) throw UsageError{"--home takes a directory"};
         o.setup.home_dir = v;
     }, nullptr},
    {0, "drive", "L=DIR", "DOS drive L: (not C: or D:) is the host directory DIR",
     [](ZokpsOptions& o, const std::string& v) { o.setup.drives.push_back(parse_drive(v)); }, nullptr},
    {0, "port", "NAME=TARGET",
     "COM1..COM4, LPT1..LPT3 to a file, a device,\ntcp:HOST:PORT, ipp://HOST[:PORT]/PATH (or ipps://)\n"
     "or - (standard output, the default)",
     [](ZokpsOptions& o, const std::string& v) {
         // Only the first '=' separates, so a target with an '=' of its own, as in a URL query,
         // arrives whole.
         const auto [name, target] = split_assignment("--port", v, "NAME=TARGET");
         o.setup.ports.push_back({name, target});
     },
     nullptr},
    {0, "selection", "N", "the output selection byte, 0..7 (default 3):\n0..2 LPT1..LPT3, 3 and 4 COM1 and COM2, 5 nowhere,\n6 and 7 a file (named by open workstation)",
     [](ZokpsOptions& o, const std::string& v) { o.setup.output_selection = parse_selection(v); }, nullptr},
    {0, "not-ready", "POLICY",
     "a printer not ready at open: fail (the default without\na terminal) or retry:N; on a terminal zokps asks",
     [](ZokpsOptions& o, const std::string& v) { o.setup.not_ready = v; }, nullptr},
    {0, "port-timeout", "S", "give up a port that takes no byte for S seconds (60)",
     [](ZokpsOptions& o, const std::string& v) { o.setup.port_timeout_seconds = parse_port_timeout(v); }, nullptr},
    {0, "dsc", nullptr, "jobs with page comments, for tools that select pages", nullptr,
     [](ZokpsOptions& o) { o.setup.page_comments = true; }},
    {0, "binary-pictures", nullptr,
     "copy included pictures byte for byte, binary data\nand all (a file, socket or IPP printer; no serial or\nparallel one)",
     nullptr, [](ZokpsOptions& o) { o.setup.binary_pictures = true; }},
    {0, "trace", "FILE", "one JSON line per call (- for standard error)",
     [](ZokpsOptions& o, const std::string& v) { o.trace = v; }, nullptr},
    {0, "pdf", "FILE", "render the job to a PDF file, - for standard output\n(needs Ghostscript)",
     [](ZokpsOptions& o, const std::string& v) { o.pdf = v; }, nullptr},
    {0, "png", "NAME", "render one PNG per page: NAME-1.png, NAME-2.png, ...\n(a final .png of NAME left out)",
     [](ZokpsOptions& o, const std::string& v) { o.png = v; }, nullptr},
    {0, "resolution", "DPI", "dots per inch of the PNG pages (default 300)",
     [](ZokpsOptions& o, const std::string& v) { o.resolution = parse_resolution(v); }, nullptr},
    {0, "png-device", "KIND", "PNG pages in gray (the default), colour or mono",
     [](ZokpsOptions& o, const std::string& v) {
         // The lookup's result goes straight into the option, where empty also means "not given";
         // the test after it keeps an unknown name from passing as that.
         o.png_colours = png_colours_named(v);
         if (!o.png_colours) throw UsageError{"--png-device takes gray, colour or mono: " + v};
     },
     nullptr},
    {0, "fit", "keep|stretch", "a metafile keeps its proportions (the default)\nor fills the printable area",
     [](ZokpsOptions& o, const std::string& v) {
         // A local holds the result because o.fit always has a value and cannot show that the
         // lookup failed.
         const std::optional<FitMode> fit = fit_mode_named(v);
         if (!fit) throw UsageError{"--fit takes keep or stretch: " + v};
         o.fit = *fit;
     },
     nullptr},
    {0, "dump", nullptr, "print a metafile as a call script; play nothing", nullptr,
     [](ZokpsOptions& o) { o.dump = true; }},
    {0, "record", "FILE", "write the script's first job as a metafile in raster\ncoordinates instead of playing it",
     [](ZokpsOptions& o, const std::string& v) { set_record(o, v, Coordinates::raster, "--record"); }, nullptr},
    {0, "record-normalised", "FILE", "the same in normalised coordinates",
     [](ZokpsOptions& o, const std::string& v) { set_record(o, v, Coordinates::normalised, "--record-normalised"); },
     nullptr},
};

// The whole name must match; abbreviations such as --out find nothing. The pointer leads into the
// static table and stays valid, and nullptr leaves the message to the caller, who knows how the
// option was typed.
const OptionRow* row_named(std::string_view long_name) {
    for (const OptionRow& row : kOptionRows)
        if (long_name == row.long_name) return &row;
    return nullptr;
}

// Rows without a letter store 0, so the first test keeps a zero character in an argument from
// matching one of them.
const OptionRow* row_lettered(char short_name) {
    for (const OptionRow& row : kOptionRows)
        if (row.short_name != 0 && row.short_name == short_name) return &row;
    return nullptr;
}

// "  -o, --output FILE" or "      --home DIR", padded to the help column.
std::string usage_names(const OptionRow& row) {
    // Both beginnings are eight characters wide, so the long names line up whether or not a row
    // has a letter.
    std::string names = row.short_name != 0 ? std::string("  -") + row.short_name + ", --" : "      --";
    names += row.long_name;
    if (row.value_name != nullptr) names += std::string(" ") + row.value_name;
    return names;
}


// ---- The command line ----------------------------------------------------------

class ArgumentReader {
public:
    // Holds its own copy of the arguments and a position that only moves forward. Both option
    // parsers share one reader by reference, so a value taken by one of them is not seen again as
    // an argument of its own.
    explicit ArgumentReader(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    bool done() const { return next_ >= arguments_.size(); }
    // Call it only while done() is false: the index is not checked.
    std::string take() { return arguments_[next_++]; }

    // The next argument is the value whatever it looks like, which is what lets "-o -" name
    // standard output. It follows that --output --quiet writes to a file called --quiet.
    std::string value_for(const std::string& shown) {
        if (done()) throw UsageError{"option " + shown + " needs a value"};
        return take();
    }

private:
    std::vector<std::string> arguments_;
    std::size_t next_ = 0;
};

// For a flag the value is ignored; the callers pass an empty one.
void apply(ZokpsOptions& options, const OptionRow& row, const std::string& value) {
    if (row.take_value != nullptr) {
        row.take_value(options, value);
    } else {
        row.take_flag(options);
    }
}

// "--name", "--name=VALUE" or "--name VALUE".
void take_long_option(ZokpsOptions& options, ArgumentReader& reader, const std::string& argument) {
    // The first '=' ends the name, so --port=LPT1=out.ps is the option --port with the value
    // LPT1=out.ps. Without an '=', npos makes substr return the whole argument.
    const std::size_t equals = argument.find('=');
    const std::string option = argument.substr(0, equals);
    // Dropping two characters relies on the caller, which sends only arguments that begin with
    // "--". The view points into option, which outlives the lookup.
    const OptionRow* row = row_named(std::string_view(option).substr(2));
    if (row == nullptr) throw UsageError{"unknown option " + option};
    if (row->value_name == nullptr) {
        // Tests for the '=' itself and not for text after it, so --quiet= is refused too.
        if (equals != std::string::npos) throw UsageError{"option " + option + " takes no value"};
        apply(options, *row, "");
        return;
    }
    // Only the form without '=' reads on: --trace= passes an empty value and leaves the next
    // argument alone.
    apply(options, *row, equals != std::string::npos ? argument.substr(equals + 1) : reader.value_for(option));
}

// "-q", "-qV" (letters without values together), "-o FILE" or "-oFILE".
void take_short_options(ZokpsOptions& options, ArgumentReader& reader, const std::string& argument) {
    // Starts behind the dash. With -qoa.ps, q is applied as a flag, then o takes the remaining
    // a.ps as its value.
    for (std::size_t at = 1; at < argument.size(); ++at) {
        const std::string shown = std::string("-") + argument[at];
        const OptionRow* row = row_lettered(argument[at]);
        if (row == nullptr) throw UsageError{"unknown option " + shown};
        if (row->value_name == nullptr) {
            apply(options, *row, "");
            continue;
        }
        // The rest of the argument is the value as it stands, so an '=' after the letter belongs
        // to it. Only when the letter comes last is the next argument used up.
        apply(options, *row, at + 1 < argument.size() ? argument.substr(at + 1) : reader.value_for(shown));
        // The value has consumed the remaining characters; going on would read them as option
        // letters.
        return;
    }
}

// Ignores the case of the name, so .PNG counts as well. Only the name's characters are lowered, so
// kPng has to stay in lower case. The size test comes first because the subtraction after it is
// unsigned and would wrap for a short name.
bool ends_with_png(std::string_view name) {
    constexpr std::string_view kPng = ".png";
    if (name.size() < kPng.size()) return false;
    const std::string_view tail = name.substr(name.size() - kPng.size());
    return std::equal(tail.begin(), tail.end(), kPng.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

void take_script(ZokpsOptions& options, const std::string& argument) {
    // A second script is an error and does not replace the first, unlike most repeated options.
    if (options.script) throw UsageError{"one script at a time: " + *options.script + " and " + argument};
    options.script = argument;
}

// Every job goes to output: a FIFO or a device passes it on and cannot be
// read back, so a rendering of it is refused before anything runs.
void check_output_can_be_rendered(const std::string& output, const char* render_option) {
    const PortTargetKind kind = path_target_kind(output);
    if (can_be_read_back(kind)) return;
    throw UsageError{"--output " + output + " sends the job to " +
                     (kind == PortTargetKind::fifo ? "a FIFO" : "a device") + ", where " + render_option +
                     " cannot render it"};
}

// A port mapped to something that passes the job on: its job cannot be
// rendered, and the command line says so before anything runs.
void check_port_can_be_rendered(const PortMapping& port, const char* render_option) {
    std::string where;
    // The special forms come before the path test, since "-", tcp: and spooled targets are not
    // paths and must not be classified as files.
    if (port.target == kZokpsStandardStream) {
        where = "standard output";
    } else if (port.target.rfind("tcp:", 0) == 0) {
        where = "a socket printer";
    } else if (is_spooled_target(port.target)) {
        where = "a printer";
    } else {
        // The one way out without an error: a target whose contents can be read back afterwards.
        // In all other cases where is filled for the message.
        const PortTargetKind kind = path_target_kind(port.target);
        if (can_be_read_back(kind)) return;
        where = kind == PortTargetKind::fifo ? "a FIFO" : "a device";
    }
    throw UsageError{"--port " + port.name + "=" + port.target + " sends the job to " + where + ", where " +
                     render_option + " cannot render it"};
}

// Options that would be silently ignored in the company they are given in.
void check_combinations(const ZokpsOptions& options) {
    // Names the option that keeps the job from being played, or is nullptr when there will be a
    // job. The pointer may lead into options.record_option, which does not change during the
    // checks. With both options given it says --dump, but the second check below throws before
    // that matters.
    const char* plays_nothing = options.dump ? "--dump" : options.record ? options.record_option.c_str() : nullptr;
    // A metafile piped in passes, because the caller has by then set the script to standard input.
    if (options.dump && !options.script) throw UsageError{"--dump takes a metafile"};
    if (options.dump && options.record)
        throw UsageError{"--dump and " + options.record_option + " cannot be combined: one reads a metafile, "
                         "the other writes one"};
    if (plays_nothing != nullptr && (options.pdf || options.png))
        throw UsageError{std::string(plays_nothing) + " plays nothing, so there is no job for " +
                         (options.pdf ? "--pdf" : "--png") + " to render"};
    // With --demo, waiting input is not made the script, so a script found here was named on the
    // command line.
    if (options.demo && options.script)
        throw UsageError{"--demo plays the built-in demo, so there is no place for the script " + *options.script};
    if (options.dump && options.demo) throw UsageError{"--dump takes a metafile, not the demo"};
    if (options.png && *options.png == kZokpsStandardStream)
        throw UsageError{"--png writes one file per page and cannot write to standard output: give a file name"};
    const std::optional<std::string>& output = options.setup.output;
    if (output && plays_nothing != nullptr)
        throw UsageError{std::string(plays_nothing) + " plays nothing, so there is no job for --output"};
    if (output && !options.setup.ports.empty())
        throw UsageError{"--output sends every job to " + *output + ", so --port would have no effect"};
    // Has to come before the path check below, which would otherwise take "-" for a file name.
    if (output && *output == kZokpsStandardStream && (options.pdf || options.png))
        throw UsageError{std::string("--output - sends the job to standard output, where ") +
                         (options.pdf ? "--pdf" : "--png") + " cannot render it"};
    if (output && (options.pdf || options.png))
        check_output_can_be_rendered(*output, options.pdf ? "--pdf" : "--png");
    // Ports are left to examine only without --output, since the two together were refused above.
    if (options.pdf || options.png)
        for (const PortMapping& port : options.setup.ports)
            check_port_can_be_rendered(port, options.pdf ? "--pdf" : "--png");
    // Both settings are empty until given, so even --resolution 300, which spells out the default,
    // is refused without --png.
    if (!options.png && options.resolution) throw UsageError{"--resolution sets the PNG pages of --png"};
    if (!options.png && options.png_colours) throw UsageError{"--png-device sets the PNG pages of --png"};
}

}  // namespace

std::string zokps_usage_text() {
    constexpr std::size_t kHelpColumn = 26;
    std::string text = kUsageIntroduction;
    for (const OptionRow& row : kOptionRows) {
        std::string names = usage_names(row);
        std::string_view help = row.help;
        bool first = true;
        // The second condition gives a row with an empty help text its line of names.
        while (!help.empty() || first) {
            const std::size_t end = help.find('\n');
            std::string line = first ? names : "";
            // Names that reach the column get two blanks instead of padding. "  -o, --output FILE"
            // has 19 characters and gets 7 more; "      --record-normalised FILE" has 30, so its
            // help starts at 32. Later lines start empty and get all 26 blanks.
            line += line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
            text += line;
            text += help.substr(0, end);
            text += '\n';
            // The last piece needs its own case: npos + 1 wraps to 0, so substr would return the
            // same text again and the loop would not end.
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
            first = false;
        }
    }
    return text + kUsageClosing;
}

// Looks at the kind of standard input without reading from it, so it neither blocks nor uses up
// data. A pipe or socket counts as waiting even if nothing has been written to it yet.
bool standard_input_waiting() {
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0) return false;   // closed
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return true;
    if (!S_ISREG(status.st_mode)) return false;   // a terminal, /dev/null, a directory
    // Moving by 0 from the current place only reports the offset. It matters when the file was
    // partly read before being handed over: of 100 bytes, an offset of 40 leaves some to play and
    // an offset of 100 none. A failed lseek returns -1 and counts as the start.
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    return status.st_size > (at > 0 ? at : 0);
}

std::string png_pages_name(const std::string& name) {
    const std::string last = std::filesystem::path(name).filename().string();
    const std::size_t base_bytes = ends_with_png(last) ? last.size() - 4 : last.size();
    const std::string_view base = std::string_view(last).substr(0, base_bytes);
    // Refuses names that leave nothing to number: "out/" has no last component, and ".png" is
    // empty once its ending is gone.
    if (base.empty() || base == "." || base == "..")
        throw UsageError{"--png takes a name for the pages (NAME gives NAME-1.png, ...): " + name};
    // Applies only when no .png was taken off, so page.v2.png is accepted, while page.v2 is
    // refused for its extension .v2.
    if (base_bytes == last.size() && !std::filesystem::path(last).extension().empty())
        throw UsageError{"--png writes PNG pages, NAME-1.png, ...: " + name + " has the extension " +
                         std::filesystem::path(last).extension().string()};
    // Shortens the full name by the length of the ending, 4 or 0, which keeps the directory part
    // as typed.
    return name.substr(0, name.size() - (last.size() - base_bytes)) + ".png";
}

ZokpsOptions parse_zokps_arguments(const std::vector<std::string>& arguments, bool input_waiting) {
    ZokpsOptions options;
    ArgumentReader reader(arguments);
    bool options_ended = false;
    while (!reader.done()) {
        const std::string argument = reader.take();
        // Only the first "--" ends the options. It has to be tested before the "--" prefix below,
        // which it also matches; a later "--" is taken as a script name.
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && argument.rfind("--", 0) == 0) {
            take_long_option(options, reader, argument);
        } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
            take_short_options(options, reader, argument);
        } else {
            // A lone "-" lands here because short options need more than one character, and so do
            // names that begin with a dash once "--" has been seen.
            take_script(options, argument);
        }
    }
    // Comes before the checks, so that --dump finds its metafile on standard input. A script or
    // --demo on the command line takes precedence over waiting input.
    if (!options.script && !options.demo && input_waiting) options.script = kZokpsStandardStream;
    // Help and version are given even beside options that do not fit together; unknown options and
    // bad values have already thrown during the loop.
    if (!options.help && !options.version) check_combinations(options);
    // Follows the checks because they compare the name with "-", which would have become "-.png"
    // here.
    if (options.png) options.png = png_pages_name(*options.png);
    return options;
}

}  // namespace zok::host
