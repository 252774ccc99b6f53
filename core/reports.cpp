// Recording a report: its text composed from the row of its kind and its
// pieces into the next slot of the data area's queue.
#include "core/reports.h"

namespace zok {

namespace {

struct KindRow {
    Severity severity;
    const char* text;
};

constexpr KindRow kKinds[] = {
#define ZOK_REPORT_ROW(kind, severity, text) {Severity::severity, text},
    ZOK_REPORT_KINDS(ZOK_REPORT_ROW)
#undef ZOK_REPORT_ROW
};

// Appends text to out at used, as far as the slot holds; returns the new length.
int append(char* out, int used, const char* text) {
    while (*text != '\0' && used < kReportTextBytes - 1) out[used++] = *text++;
    return used;
}

}  // namespace

void report(DataArea& d, ReportKind kind, const char* first, const char* second) {
    ReportQueue& q = d.reports;
    if (q.count == kReportSlots) {
        if (q.dropped != 0xFFFF) ++q.dropped;
        return;
    }
    const KindRow& row = kKinds[static_cast<int>(kind)];
    Report& slot = q.queue[q.count++];
    slot.severity = static_cast<uint8_t>(row.severity);
    slot.kind = static_cast<uint8_t>(kind);
    int used = 0;
    for (const char* t = row.text; *t != '\0' && used < kReportTextBytes - 1; ++t) {
        if (t[0] == '%' && (t[1] == '1' || t[1] == '2')) {
            used = append(slot.text, used, t[1] == '1' ? first : second);
            ++t;
        } else {
            slot.text[used++] = *t;
        }
    }
    slot.text[used] = '\0';
}

DecimalText decimal_text(uint32_t n) {
    DecimalText out{};
    char reversed[10];
    int k = 0;
    do {
        reversed[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int i = 0; i < k; ++i) out.text[i] = reversed[k - 1 - i];
    return out;
}

}  // namespace zok
