// The recorder: the first job of a call script written as a metafile that
// plays back as the script did.
#pragma once

#include "host/report/diagnostic.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/script/call_script.h"
#include "host/metafile/metafile_format.h"
#include "host/metafile/metafile_mapping.h"
#include "host/script/script_items.h"

namespace zok::host {

struct Recording {
    std::vector<uint8_t> bytes{};
    // What the metafile cannot hold, a note at the script's line each.
    std::vector<Diagnostic> notes{};
    // Why nothing could be recorded (the bytes are then empty).
    std::optional<Diagnostic> error{};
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

struct RecordOutcome {
    bool written = false;
    bool write_failed = false;             // recorded, but the file could not be written
    std::vector<Diagnostic> messages{};   // notes, and the error last when there is one
};

// zokps --record: learns the printable area of the script's first open
// workstation, records the script and writes the file at metafile_path.
RecordOutcome record_script_to_file(const std::vector<ScriptItem>& items, std::string_view script_label,
                                    std::string_view host_home_dir, Coordinates coordinates,
                                    std::string_view metafile_path);

// What recording takes of a script read as a stream: every item up to the
// end of its first job, and behind it only what the notes name (the home
// directives and the first call), so a script is held no further than its
// first job.
std::vector<ScriptItem> items_for_recording(ScriptItemSource& items);
RecordOutcome record_script_to_file(ScriptItemSource& items, std::string_view script_label,
                                    std::string_view host_home_dir, Coordinates coordinates,
                                    std::string_view metafile_path);

}  // namespace zok::host
