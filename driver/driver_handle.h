// What stands behind the C entry's ZokDriver handle on the host: one driver
// data area on the host's DOS services. Only the driver's own C entry looks
// inside; hosts use include/zok/zok_driver.h and driver/host_access.h.
#pragma once

#include <atomic>
#include <thread>

#include "core/data_area.h"
#include "driver/far_entry.h"
#include "dos_linux/host_platform.h"
#include "zok/zok_driver.h"

namespace zok::api {
// Who holds the driver: nobody, an entry call, an entry call after which
// the driver is destroyed, or its destruction.
enum class DriverUse { idle, in_call, destroy_after_call, destroying };
}  // namespace zok::api

struct ZokDriver {
    zok::HostPlatform platform;
    zok::DataArea area;
    // The home directory descriptor an emulated caller gave with mode 0.
    uint8_t far_home_directory[zok::far::kHomeDirectoryCopyBytes];
    // The embedder's report callback, and the state of a delivery to it.
    ZokReportFn report = nullptr;
    void* report_context = nullptr;
    std::atomic<bool> delivering{false};   // inside the callback: entry calls are refused
    std::atomic<zok::api::DriverUse> use{zok::api::DriverUse::idle};
    std::atomic<std::thread::id> user{};   // the thread of the call that holds it
    int delivering_kind = -1;         // the kind of the report in the callback (ZOK_REPORT_KIND_...)
    // This job's missing prologue was reported at open workstation: the
    // driver's own report of it when the setup is written is not repeated.
    bool prologue_reported_at_open = false;
    // This job's lost output was reported with the host's reason: the
    // driver's own report of it at the close is not repeated.
    bool loss_delivered_in_job = false;
};
