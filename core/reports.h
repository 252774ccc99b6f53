// The driver's reports to its host: what it skipped or lost while the job
// goes on (a bit image it refused, a file it could not open, output that
// failed, a missing prologue). Each kind is one row of the list below, with
// its severity and its text; the driver records a report in the fixed queue
// of its data area, and the C entry hands the queue to the embedder after
// every call. A report changes nothing in the job or in the caller's arrays.
#pragma once

#include <cstdint>

#include "core/data_area.h"

namespace zok {

// Ascending, as the C interface numbers them (ZOK_REPORT_NOTE ...).
enum class Severity : uint8_t { note = 0, warning = 1, error = 2 };

// X(kind, severity, text): in the text, %1 stands for the report's first
// piece (a DOS name), %2 for its second (a reason or a number). Texts say
// what happened, with no program name in front: the host adds its own.
#define ZOK_REPORT_KINDS(X)                                                                        \
    X(image_refused, warning, "bit image %1 left out: %2")                                         \
    X(image_unnamed, warning, "bit image left out: its name is empty or too long for a path")      \
    X(image_not_opened, warning, "bit image %1 left out: the file could not be opened")            \
    X(picture_problem, warning, "%1")                                                              \
    X(picture_not_opened, warning, "%1")                                                           \
    X(output_failed, error, "output to %1 failed: %2 bytes reached it")                            \
    X(no_prologue, warning,                                                                        \
      "no prologue %1 in the driver directory: the job prints an error page unless the printer "  \
      "already holds the prologue")                                                                \
    X(font_file_missing, warning,                                                                  \
      "no font file %1.PFB or .PFA in the font directory: the printer sets the text in a font of " \
      "its own")                                                                                   \
    X(unusable_home, warning, "%1")

// In the order of the list, as the C interface numbers them
// (ZOK_REPORT_KIND_IMAGE_REFUSED ...).
enum class ReportKind : uint8_t {
#define ZOK_REPORT_KIND(kind, severity, text) kind,
    ZOK_REPORT_KINDS(ZOK_REPORT_KIND)
#undef ZOK_REPORT_KIND
};
#define ZOK_REPORT_COUNT(kind, severity, text) +1
inline constexpr int kReportKindCount = 0 ZOK_REPORT_KINDS(ZOK_REPORT_COUNT);
#undef ZOK_REPORT_COUNT

// Records a report of the kind with its pieces; a text longer than a slot
// is cut. The queue full, the report is counted as dropped.
void report(DataArea& d, ReportKind kind, const char* first = "", const char* second = "");

// An unsigned number as decimal text, for a piece of a report.
struct DecimalText {
    char text[11];
};
DecimalText decimal_text(uint32_t n);

// The queue after a call: the reports in the order they were made.
inline const Report* reports_begin(const DataArea& d) { return d.reports.queue; }
inline const Report* reports_end(const DataArea& d) { return d.reports.queue + d.reports.count; }
inline void clear_reports(DataArea& d) {
    d.reports.count = 0;
    d.reports.dropped = 0;
}

}  // namespace zok
