// Recorded metafiles: drawings that programs of the environment saved as the
// very device calls this driver serves. This file holds the reader (with the
// call-script reader's strictness: a faulty file plays nothing), the mapping of
// the file's coordinates onto the printable area of the page, the calls that
// play a file through the player unchanged, the call-script text that shows a
// file to a person, and the writer that records a call script as a metafile.
//
// Layout of a file (every word 16-bit little-endian): a header whose word 0 is
// the file mark 0xFFFF and word 1 its length in words, then records back to
// back (opcode, point count, integer count, sub-function, the points as x y
// pairs, the integer words), then the opcode 0xFFFF that ends the file.
//
// How a file is played: the player opens the workstation itself (the page the
// header asks for, the job to a file), plays every record that is a device
// call, ends the page and closes. The points are mapped onto the printable
// area that open workstation reports; to learn it before the records play,
// printable_area_of() makes the same open on a driver of its own with the job
// discarded, so the real run is one plain list of calls that the player
// plays (and traces) like any script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/operations.h"
#include "host/call_script.h"

namespace zok::host {

// ---- The file ---------------------------------------------------------------

// Word 0 of every metafile, and the opcode of the record that ends it.
inline constexpr uint16_t kMetafileMark = 0xFFFF;
// The mark, the header length, the version and the coordinate flag.
inline constexpr uint16_t kShortestHeaderWords = 4;
// The words up to the window; words behind them up to the header length are
// ignored.
inline constexpr uint16_t kMeaningfulHeaderWords = 14;
// What the writer writes: the length most files have.
inline constexpr uint16_t kRecordedHeaderWords = 24;
inline constexpr uint16_t kRecordedVersion = 1;
// Opcode, point count, integer count, sub-function.
inline constexpr std::size_t kRecordHeadWords = 4;
// The largest normalised coordinate, both ways.
inline constexpr int16_t kNormalisedLargest = 32767;

// Word 3 of the header.
enum class Coordinates : uint16_t {
    normalised = 0,   // 0..32767, y growing upward
    raster = 2,       // the device's own kind, y growing downward
};

// Two corners, as the header stores them.
struct WordRectangle {
    int16_t x0 = 0;
    int16_t y0 = 0;
    int16_t x1 = 0;
    int16_t y1 = 0;

    bool is_unset() const { return x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0; }
    friend bool operator==(const WordRectangle&, const WordRectangle&) = default;
};

struct MetafileHeader {
    uint16_t header_words = 0;
    uint16_t version = 0;
    Coordinates coordinates = Coordinates::normalised;
    WordRectangle extents{};       // smallest x, smallest y, largest x, largest y
    uint16_t page_width = 0;       // intended page, tenths of a millimetre; 0 not set
    uint16_t page_height = 0;
    WordRectangle window{};        // lower-left x, y, upper-right x, y; all 0 not set

    friend bool operator==(const MetafileHeader&, const MetafileHeader&) = default;
};

struct MetafileRecord {
    int number = 0;               // counted from 1 in file order, skipped records included
    std::size_t offset = 0;       // byte offset of its opcode word
    int16_t opcode = 0;
    int16_t sub = 0;
    std::vector<int16_t> pts{};   // x y pairs: twice the point count, all of them
    std::vector<int16_t> ints{};

    std::size_t point_count() const { return pts.size() / 2; }
    friend bool operator==(const MetafileRecord&, const MetafileRecord&) = default;
};

struct Metafile {
    MetafileHeader header{};
    std::vector<MetafileRecord> records{};
    std::size_t end_offset = 0;   // byte offset of the end mark

    // The end mark counts as the record after the last one.
    int end_number() const { return static_cast<int>(records.size()) + 1; }
};

// A fault of the file at a byte offset.
struct MetafileError {
    std::string file;
    std::size_t offset = 0;
    std::string what;

    // "FILE:@OFFSET: error: WHAT"
    std::string message() const;
};

// Either the file (error empty) or its first fault: behind a broken record
// the rest of a binary file cannot be read, so there is only one.
struct MetafileParse {
    Metafile metafile{};
    std::optional<MetafileError> error{};

    bool ok() const { return !error.has_value(); }
};

// A metafile is known by its file mark, whatever its name.
bool is_metafile(std::span<const uint8_t> bytes);
// Reads the first two bytes of the file at path; false when it cannot be read.
bool is_metafile_file(std::string_view path);

// Reads a metafile held in memory; file_name only labels the message.
MetafileParse read_metafile(std::span<const uint8_t> bytes, std::string_view file_name);

// ---- Coordinates ------------------------------------------------------------

// The printable area as open workstation reports it in words 0 and 1 of
// int_out: the largest x and y in device units (the smallest are 0).
struct PrintableArea {
    int16_t largest_x = 0;
    int16_t largest_y = 0;

    friend bool operator==(const PrintableArea&, const PrintableArea&) = default;
};

enum class FitMode {
    keep_proportions,   // the picture as large as fits, centred, not distorted
    stretch,            // the window fills the area both ways
};

// "keep" or "stretch", the values of --fit.
std::optional<FitMode> fit_mode_named(std::string_view name);

// The role of a call's point (a position or a length) is the driver's
// table's: zok::point_role of driver/operations.h.
using zok::PointRole;
using zok::point_role;

// Maps the file's window onto the printable area. Results are rounded to the
// nearest unit (halves away from zero) and held to 16 bits.
class CoordinateMapping {
public:
    CoordinateMapping(const MetafileHeader& header, PrintableArea area, FitMode fit);

    int16_t position_x(int16_t x) const;
    int16_t position_y(int16_t y) const;
    int16_t length_x(int16_t length) const;
    int16_t length_y(int16_t length) const;

    // Maps the x y pairs of one call, each point by its role.
    void map_points(int16_t opcode, int16_t sub, std::vector<int16_t>& pts) const;

    // One axis: device = offset + (sign · (file − origin)) · numerator / denominator.
    struct Axis {
        int64_t origin = 0;
        int64_t sign = 1;
        int64_t offset = 0;
        int64_t numerator = 1;
        int64_t denominator = 1;
    };

private:
    Axis x_{};
    Axis y_{};
};

// ---- Playing ----------------------------------------------------------------

// The first values that open workstation gives line type, colours, marker,
// text font, fill and so on: the environment's usual ones (the call-script
// format's example). A metafile does not hold them.
inline constexpr int16_t kPlayedOpenFirstWords[] = {1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2};

// The player's own open workstation for a file: the page of the header
// (word 8 and 9) when it sets one, else the default page; the job to the
// DOS file job_file in the current directory. Line 0.
ScriptCall metafile_open_call(const MetafileHeader& header, std::string_view job_file);

// Records that belong to the recording, not to the drawing: open and close
// workstation, and escapes above 31 other than 101.
bool is_skipped_record(int16_t opcode, int16_t sub);

// The calls that play the file: `open` (from metafile_open_call), every
// record that is not skipped with its points mapped (line = record number),
// then a page end and a close workstation (line = the end mark's number). A
// file whose last record is a close workstation had its page ended by that
// close, so the closing call takes its number and no page end is added.
// opened_area is what `open` reports; the points are mapped onto it, or onto
// it turned a quarter when the calls select landscape before the page starts.
// Counts above what one call line may supply are passed on with ctl.
std::vector<ScriptItem> metafile_to_calls(const Metafile& file, const ScriptCall& open, PrintableArea opened_area,
                                          FitMode fit);

// Whether the page of a job starts in landscape: escape 27 with a nonzero
// word 0 among the job settings that come before the first other call.
bool starts_in_landscape(const ScriptCall& open, std::span<const ScriptCall> calls_after_open);
// The area that the points of such a job are given in.
PrintableArea page_area(PrintableArea opened_area, bool landscape);

// One call as a call-script line (without line end).
std::string call_script_line(const ScriptCall& call);

// The file as a call script that plays the same job: the calls of
// metafile_to_calls, each marked with its record, and the skipped records as
// comments.
std::string dump_as_call_script(const Metafile& file, std::string_view file_name,
                                 const std::vector<ScriptItem>& calls);

// What the printable area of `open` is: the same open workstation on a driver
// of its own (the home directory host_home_dir, or the DOS directory
// home_dos_path when a home directive is in force), with the job discarded.
// Nothing is written anywhere. std::nullopt with the reason when the open
// fails.
std::optional<PrintableArea> printable_area_of(const ScriptCall& open, std::string_view host_home_dir,
                                               const std::optional<std::string>& home_dos_path, std::string* why);

// ---- Recording --------------------------------------------------------------

struct Recording {
    std::vector<uint8_t> bytes{};
    // What the metafile cannot hold, "SCRIPT:LINE: note: WHAT".
    std::vector<std::string> notes{};
    // Why nothing could be recorded (the bytes are then empty).
    std::optional<std::string> error{};
};

// The first job of the script (its first open workstation up to its close
// workstation, the close included) as a metafile: raster coordinates whose
// window is the printable area of the page, so that the file plays back as
// the script did, or normalised ones whose window keeps the page's
// proportions (exact for points inside the printable area). The open itself
// is not recorded: its page goes into the header. opened_area is what the
// script's open reports.
Recording record_metafile(const std::vector<ScriptItem>& items, PrintableArea opened_area, Coordinates coordinates,
                          std::string_view script_name);

// The first open workstation of the items and the home directory in force
// for it; nullptr when there is none.
const ScriptCall* first_open_workstation(const std::vector<ScriptItem>& items);
std::optional<std::string> home_before_first_open(const std::vector<ScriptItem>& items);

// ---- What zokps needs -------------------------------------------------------

struct MetafileSettings {
    std::string host_home_dir;
    FitMode fit = FitMode::keep_proportions;
    std::optional<std::string> job_file{};   // default: the file's name with .ps
};

struct LoadedMetafile {
    std::vector<ScriptItem> calls{};
    std::string dump{};                   // the equivalent call script
    std::vector<std::string> errors{};    // messages ready to print

    bool ok() const { return errors.empty(); }
};

// The job file of a metafile: its base name with ".ps", in the current
// directory ("metafile.ps" when the name gives none).
std::string default_job_file(std::string_view metafile_label);

// Reads the metafile at path (or held in bytes, labelled label), learns the
// printable area and gives the calls to play and the dump.
LoadedMetafile load_metafile(std::span<const uint8_t> bytes, std::string_view label, const MetafileSettings& settings);
LoadedMetafile load_metafile_file(std::string_view path, const MetafileSettings& settings);

struct RecordOutcome {
    bool written = false;
    std::vector<std::string> messages{};   // notes and errors, ready to print
};

// zokps --record: learns the printable area of the script's first open
// workstation, records the script and writes the file at metafile_path.
RecordOutcome record_script_to_file(const std::vector<ScriptItem>& items, std::string_view script_label,
                                    std::string_view host_home_dir, Coordinates coordinates,
                                    std::string_view metafile_path);

}  // namespace zok::host
