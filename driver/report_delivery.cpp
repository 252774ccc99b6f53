// Delivery of the driver's reports to the embedder's callback.
#include "driver/report_delivery.h"

#include <cstring>

#include "core/reports.h"
#include "driver/api_errors.h"

namespace zok::api {

namespace {

static_assert(static_cast<int>(Severity::note) == ZOK_REPORT_NOTE);
static_assert(static_cast<int>(Severity::warning) == ZOK_REPORT_WARNING);
static_assert(static_cast<int>(Severity::error) == ZOK_REPORT_ERROR);

void hand_over(ZokDriver& driver, int severity, const char* text) {
    if (driver.report == nullptr || driver.use.load() == DriverUse::destroy_after_call) return;
    driver.report(driver.report_context, severity, text);
}

}  // namespace

void deliver_reports(ZokDriver& driver) {
    DataArea& d = driver.area;
    driver.delivering = true;
    for (const Report* r = reports_begin(d); r != reports_end(d); ++r) hand_over(driver, r->severity, r->text);
    if (d.reports.dropped != 0) {
        // "3 more reports of this call dropped: the queue was full"
        char text[80];
        const DecimalText n = decimal_text(d.reports.dropped);
        const char* rest = d.reports.dropped == 1 ? " more report of this call dropped: the queue was full"
                                                  : " more reports of this call dropped: the queue was full";
        const std::size_t count_length = std::strlen(n.text);
        std::memcpy(text, n.text, count_length);
        std::memcpy(text + count_length, rest, std::strlen(rest) + 1);
        hand_over(driver, ZOK_REPORT_WARNING, text);
    }
    clear_reports(d);
    driver.delivering = false;
}

}  // namespace zok::api
