// Delivery of the driver's reports to the embedder's callback, with what the
// host's services add to them.
#include "driver/report_delivery.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/reports.h"
#include "driver/api_errors.h"

namespace zok::api {

namespace {

static_assert(static_cast<int>(Severity::note) == ZOK_REPORT_NOTE);
static_assert(static_cast<int>(Severity::warning) == ZOK_REPORT_WARNING);
static_assert(static_cast<int>(Severity::error) == ZOK_REPORT_ERROR);

static_assert(static_cast<int>(ReportKind::image_refused) == ZOK_REPORT_KIND_IMAGE_REFUSED);
static_assert(static_cast<int>(ReportKind::image_unnamed) == ZOK_REPORT_KIND_IMAGE_UNNAMED);
static_assert(static_cast<int>(ReportKind::image_not_opened) == ZOK_REPORT_KIND_IMAGE_NOT_OPENED);
static_assert(static_cast<int>(ReportKind::picture_problem) == ZOK_REPORT_KIND_PICTURE_PROBLEM);
static_assert(static_cast<int>(ReportKind::picture_not_opened) == ZOK_REPORT_KIND_PICTURE_NOT_OPENED);
static_assert(static_cast<int>(ReportKind::output_failed) == ZOK_REPORT_KIND_OUTPUT_FAILED);
static_assert(static_cast<int>(ReportKind::no_prologue) == ZOK_REPORT_KIND_NO_PROLOGUE);
static_assert(static_cast<int>(ReportKind::font_file_missing) == ZOK_REPORT_KIND_FONT_FILE_MISSING);
static_assert(static_cast<int>(ReportKind::unusable_home) == ZOK_REPORT_KIND_UNUSABLE_HOME);
// The host's own kinds follow the driver's.
static_assert(kReportKindCount == ZOK_REPORT_KIND_INPUT_NOT_OPENED);

constexpr int kNotDelivering = -1;

void hand_over(ZokDriver& driver, int kind, int severity, const char* text) {
    if (driver.report == nullptr || driver.use.load() == DriverUse::destroy_after_call) return;
    driver.delivering_kind = kind;
    driver.report(driver.report_context, severity, text);
    driver.delivering_kind = kNotDelivering;
}

// What the host's services learnt during the call, taken once.
struct HostNews {
    std::vector<SkippedInput> skipped;
    std::vector<OutputLoss> losses;
    std::size_t next_skipped = 0;
    std::size_t next_loss = 0;
};

bool names_unopened_file(uint8_t kind) {
    return kind == static_cast<uint8_t>(ReportKind::image_not_opened) ||
           kind == static_cast<uint8_t>(ReportKind::picture_not_opened);
}

// "output to COM1 (tcp:host:9100) lost: Connection reset by peer (512 of
// 4096 bytes reached it)": the host's target and reason, what reached the
// target as the host counted it, of what the driver offered.
std::string failed_output_text(const OutputLoss& loss, uint32_t offered) {
    std::string text = "output to " + loss.target + " lost: " + loss.reason + " (" +
                       std::to_string(loss.bytes_delivered);
    if (offered != 0) text += " of " + std::to_string(offered);
    return text + " bytes reached it)";
}

// One report of the driver's, with the host's part where it has one.
void deliver_one(ZokDriver& driver, const Report& r, HostNews& news) {
    const int kind = r.kind;
    if (kind == static_cast<int>(ReportKind::no_prologue) && driver.prologue_reported_at_open) return;
    if (names_unopened_file(r.kind) && news.next_skipped < news.skipped.size()) {
        const SkippedInput& why = news.skipped[news.next_skipped++];
        const std::string text = std::string(r.text) + ": " + why.reason;
        return hand_over(driver, kind, r.severity, text.c_str());
    }
    if (kind == static_cast<int>(ReportKind::output_failed)) {
        if (news.next_loss < news.losses.size()) {
            const std::string text =
                failed_output_text(news.losses[news.next_loss++], driver.area.channel.bytes_offered);
            driver.loss_delivered_in_job = true;
            return hand_over(driver, kind, r.severity, text.c_str());
        }
        // The host's report of the loss, when the port gave up, said it.
        if (driver.loss_delivered_in_job) return;
    }
    hand_over(driver, kind, r.severity, r.text);
}

// "3 more reports of this call dropped: the queue was full"
void deliver_dropped(ZokDriver& driver, UWord dropped) {
    const char* rest = dropped == 1 ? " more report of this call dropped: the queue was full"
                                    : " more reports of this call dropped: the queue was full";
    const std::string text = decimal_text(dropped).text + std::string(rest);
    hand_over(driver, ZOK_REPORT_KIND_DROPPED, ZOK_REPORT_WARNING, text.c_str());
}

// What the host learnt that no report of the driver took: files the driver
// goes on without, and output lost once the job's output has closed (while
// it is open, the driver's own report at its close takes the loss).
void deliver_host_news(ZokDriver& driver, HostNews& news) {
    for (std::size_t i = news.next_skipped; i < news.skipped.size(); ++i) {
        const SkippedInput& s = news.skipped[i];
        const std::string text = "cannot open " + s.dos_name + ": " + s.reason + ": the driver goes on without it";
        hand_over(driver, ZOK_REPORT_KIND_INPUT_NOT_OPENED, ZOK_REPORT_WARNING, text.c_str());
    }
    for (std::size_t i = news.next_loss; i < news.losses.size(); ++i) {
        // The driver's count of the job so far, or of the whole job once its
        // output has closed.
        const std::string text = failed_output_text(news.losses[i], driver.area.channel.bytes_offered);
        driver.loss_delivered_in_job = true;
        hand_over(driver, ZOK_REPORT_KIND_OUTPUT_FAILED, ZOK_REPORT_ERROR, text.c_str());
    }
}

// Losses are taken when the driver reports the failed output, when it has
// given the job's port up (the host's loss says why, at once), or once the
// job's output has closed without a report; until then the host keeps them,
// for the driver's report at the close, with the whole job's count.
bool losses_due(const DataArea& d) {
    if (d.channel.is_open == 0 || d.channel.port_timed_out != 0) return true;
    for (const Report* r = reports_begin(d); r != reports_end(d); ++r)
        if (r->kind == static_cast<uint8_t>(ReportKind::output_failed)) return true;
    return false;
}

}  // namespace

void deliver_reports(ZokDriver& driver) {
    DataArea& d = driver.area;
    if (!has_reports(driver)) return;
    driver.delivering = true;
    HostNews news;
    news.skipped = driver.platform.take_skipped_inputs();
    if (losses_due(d)) news.losses = driver.platform.take_output_losses();
    for (const Report* r = reports_begin(d); r != reports_end(d); ++r) deliver_one(driver, *r, news);
    if (d.reports.dropped != 0) deliver_dropped(driver, d.reports.dropped);
    deliver_host_news(driver, news);
    clear_reports(d);
    driver.delivering = false;
}

int report_kind_in_delivery(const ZokDriver& driver) { return driver.delivering_kind; }

}  // namespace zok::api
