// The driver's C entry on the host: a ZokDriver is a data area as the driver
// is loaded, on the host's DOS services, and every zok_entry call goes through
// the driver's own entry exactly as the device manager's far call would. The
// queries answer what a host needs to know between calls.
#include <array>
#include <memory>
#include <new>
#include <string>

#include "core/call_words.h"
#include "driver/api_errors.h"
#include "driver/call_guard.h"
#include "driver/data_area_setup.h"
#include "driver/driver_handle.h"
#include "driver/entry.h"
#include "driver/entry_call.h"
#include "driver/host_access.h"
#include "driver/report_delivery.h"
#include "job/device_tables.h"
#include "dos_linux/install_paths.h"

namespace {

// The driver directory a NULL home directory stands for; empty, with the
// thread's last error saying where it was looked for, when there is none.
std::string found_driver_directory() {
    const zok::DriverDirectorySearch search = zok::find_driver_directory();
    if (!search.found.empty()) return search.found;
    // When the environment gave a name, the message quotes that name alone; the list of places
    // looked at is for the case where it gave none.
    if (!search.from_environment.empty()) {
        zok::api::fail("ZOK_DRIVER_DIR names no directory: ", search.from_environment);
        return {};
    }
    std::string looked;
    for (const std::string& place : search.looked) looked += (looked.empty() ? "" : ", ") + place;
    zok::api::fail("no home directory given, and no driver directory at ",
                   looked + " (ZOK_DRIVER_DIR names one)");
    return {};
}

}  // namespace

extern "C" {

// The home is settled before anything is allocated, then the handle is made, given its home and
// its data area filled. The caller owns the result and ends it with zok_driver_destroy; null means
// zok_last_error has the reason.
ZokDriver* zok_driver_create_host(const char* home_dir) {
    const std::string home = home_dir != nullptr ? std::string(home_dir) : found_driver_directory();
    // Only a null home_dir starts the search; an empty string from the caller goes on to set_home,
    // which judges it.
    if (home_dir == nullptr && home.empty()) return nullptr;
    ZokDriver* driver = new (std::nothrow) ZokDriver;
    if (driver == nullptr) {
        zok::api::fail("no memory for a driver");
        return nullptr;
    }
    std::string why;
    if (!driver->platform.paths().set_home(home, &why)) {
        zok::api::fail(why);
        // A plain delete is enough here: no caller has seen the handle and no job has run on it,
        // so there are no ports to release.
        delete driver;
        return nullptr;
    }
    // The area keeps the platform's address, which holds because both are members of the same
    // handle.
    zok::initialise_data_area(driver->area, driver->platform);
    return driver;
}

// Called during an entry call, such as from the report callback, this only marks the driver, and
// the guard of that call deletes it on return. Either way the caller must not use the handle
// again.
void zok_driver_destroy(ZokDriver* driver) {
    if (driver != nullptr) zok::api::destroy_driver(driver);
}

// The pointer leads into the live data area, not to a copy: what is written there changes the
// driver's configuration, and it ends with the driver.
uint8_t* zok_driver_configuration_area(ZokDriver* driver) {
    if (driver == nullptr) {
        zok::api::fail("zok_driver_configuration_area: no driver");
        return nullptr;
    }
    return driver->area.configuration_area.bytes;
}

int16_t zok_entry(ZokDriver* driver, const ZokParamBlock* params, uint16_t mode, const uint8_t* home_directory) {
    // Only the control array is required. The other arrays are touched only for nonzero counts, so
    // a call with no points may leave pts_in null.
    if (driver == nullptr || params == nullptr || params->control == nullptr) {
        zok::api::fail(driver == nullptr ? "zok_entry: no driver" : "zok_entry: no ParamBlock or no control array");
        return 0;
    }
    // Declared before the call and the reports so that it is released after both. Its destructor
    // may delete the driver, which is why the result is kept in a local.
    const zok::api::CallGuard guard(*driver);
    if (!guard.held("zok_entry")) return 0;
    const zok::ParamBlock block{params->control, params->int_in, params->pts_in, params->int_out, params->pts_out};
    const int16_t value = zok::api::call_entry(*driver, block, mode, home_directory);
    // By now driver_entry has copied its results back, so the callback sees a finished call; the
    // guard is still held, so an entry call from the callback is refused.
    if (zok::api::has_reports(*driver)) zok::api::deliver_reports(*driver);
    return value;
}

const char* zok_last_error(void) { return zok::api::last_error(); }

void zok_driver_page_size_points(const ZokDriver* driver, int* width, int* height) {
    int w = 0, h = 0;
    if (driver != nullptr) {
        const zok::DataArea& area = driver->area;
        const int margins_x = area.config.margins[0] + area.config.margins[1];
        const int margins_y = area.config.margins[2] + area.config.margins[3];
        // The 1 turns the largest coordinate into a count of dots. Multiplying first matters, as
        // 72 / 300 alone is 0 in integers: 2550 dots give 612 points, while 2549 give 611, the
        // fraction being cut.
        w = (area.device_description[0] + margins_x + 1) * 72 / 300;
        h = (area.device_description[1] + margins_y + 1) * 72 / 300;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

int zok_driver_job_channel(const ZokDriver* driver, ZokJobChannel* channel) {
    if (driver == nullptr || channel == nullptr) {
        zok::api::fail(driver == nullptr ? "zok_driver_job_channel: no driver" : "zok_driver_job_channel: no channel");
        return 0;
    }
    const zok::OutputChannel& c = driver->area.channel;
    // The cast carries the number over unchanged, so both enumerations must number their kinds
    // alike.
    channel->kind = static_cast<ZokChannelKind>(c.kind);
    channel->port_number = c.port_number;
    // A pointer is handed over, not a copy of the text; a caller that needs the name beyond the
    // next call must copy it.
    channel->file_name = c.output_file_name;
    channel->is_open = c.is_open != 0;
    return 1;
}

// A call with more is not refused: driver_entry lowers the count in its own copy of the control
// array and ignores the excess. A point takes two words of pts_in.
void zok_driver_input_capacity(int* points, int* words) {
    if (points != nullptr) *points = zok::kPtsInPoints;
    if (words != nullptr) *words = zok::kIntInWords;
}

unsigned zok_driver_refused_images(const ZokDriver* driver, ZokImageRefusal* last) {
    if (driver == nullptr) return 0;
    // Written even when nothing was refused, so the count decides whether it means anything.
    if (last != nullptr) *last = static_cast<ZokImageRefusal>(driver->area.image_refusals.last);
    return driver->area.image_refusals.count;
}

void zok_driver_set_port_timeout(ZokDriver* driver, uint32_t milliseconds) {
    if (driver != nullptr) driver->area.channel.port_timeout_ms = milliseconds;
}

// Only the two pointers are kept, so context must stay valid for as long as reports can be
// delivered.
void zok_driver_set_report(ZokDriver* driver, ZokReportFn report, void* context) {
    if (driver == nullptr) return;
    driver->report = report;
    driver->report_context = context;
}

int zok_driver_report_kind(const ZokDriver* driver) {
    return driver != nullptr ? zok::api::report_kind_in_delivery(*driver) : -1;
}

void zok_driver_set_page_comments(ZokDriver* driver, int on) {
    if (driver != nullptr) driver->area.host_dsc_form = on != 0 ? zok::kDscForm : 0;
}

int zok_driver_port_timed_out(const ZokDriver* driver) {
    return driver != nullptr && driver->area.channel.port_timed_out != 0;
}

// ---- Included pictures ----

unsigned zok_driver_refused_pictures(const ZokDriver* driver, ZokPictureProblem* last) {
    if (driver == nullptr) return 0;
    if (last != nullptr) *last = static_cast<ZokPictureProblem>(driver->area.picture_problems.last);
    return driver->area.picture_problems.count;
}

const char* zok_driver_last_picture_problem(const ZokDriver* driver) {
    return driver != nullptr ? driver->area.picture_problems.last_message : "";
}

void zok_driver_set_binary_pictures(ZokDriver* driver, int on) {
    if (driver != nullptr) driver->area.host_binary_pictures = on != 0 ? 1 : 0;
}

// ---- A printer that is not ready: the embedder's policy, never a prompt ----

int zok_driver_set_not_ready(ZokDriver* driver, int policy, unsigned retry_ms) {
    if (driver == nullptr) {
        zok::api::fail("zok_driver_set_not_ready: no driver");
        return 0;
    }
    // Each accepted policy is a new object whose ownership passes to the platform; retry_ms
    // matters only to the retrying one. An unknown number leaves the policy in force as it was.
    switch (policy) {
        case ZOK_NOT_READY_GIVE_UP:
            driver->platform.set_critical_error_policy(std::make_unique<zok::GiveUpPolicy>());
            return 1;
        case ZOK_NOT_READY_RETRY:
            driver->platform.set_critical_error_policy(std::make_unique<zok::RetryForAWhilePolicy>(retry_ms));
            return 1;
        default:
            zok::api::fail("zok_driver_set_not_ready: no such policy: ", std::to_string(policy));
            return 0;
    }
}

}  // extern "C"

namespace zok::host {

HostPlatform& host_platform(ZokDriver& driver) { return driver.platform; }
const HostPlatform& host_platform(const ZokDriver& driver) { return driver.platform; }

std::span<const ListedPageSize> listed_page_sizes() {
    // Built once, on the first call, and kept until the program ends, so the returned span stays
    // valid. Entries keep the order of page_sizes, so an index means the same in both.
    static const auto sizes = [] {
        std::array<ListedPageSize, kPageSizeCount> out{};
        for (int i = 0; i < kPageSizeCount; ++i) out[i] = {page_sizes[i].largest_x, page_sizes[i].largest_y};
        return out;
    }();
    return sizes;
}

}  // namespace zok::host
