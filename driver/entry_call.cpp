// The C entries' call of the driver, and what an open workstation needs
// around it.
#include "driver/entry_call.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/call_words.h"
#include "core/reports.h"
#include "driver/api_errors.h"
#include "driver/operations.h"

namespace zok::api {

namespace {

constexpr int16_t kOpenWorkstation = number(Op::open_workstation);

// The driver copies the prologue (PST*.PRE) from the directory the home
// descriptor names; without one there, or with no descriptor, the open
// still succeeds but the job holds only the driver's error page: the
// thread's last error says why, and so does a report to the embedder (the
// driver's own report of the missing prologue, when the setup is written,
// is then not repeated).
void note_unusable_home(ZokDriver& driver, const uint8_t* home_directory) {
    constexpr const char* kErrorPageOnly = "; the job holds only the driver's error page";
    std::string why;
    if (home_directory == nullptr) {
        why = "open workstation: no home directory descriptor";
    } else {
        const char* directory = reinterpret_cast<const char*>(home_directory + 1);
        const std::string named = std::string(1, static_cast<char>('A' + home_directory[0])) + ":" +
                                  std::string(directory, strnlen(directory, kPathBytes));
        if (!driver.platform.paths().find(named + "\\PST*.PRE").empty()) return;
        const std::string home = "C:" + driver.platform.paths().home_dos_path();
        why = "open workstation: no prologue PST*.PRE in the home directory " + named;
        if (named != home) why += " (the driver's home is " + home + ")";
    }
    fail(why, kErrorPageOnly);
    report(driver.area, ReportKind::unusable_home, (why + kErrorPageOnly).c_str());
    driver.prologue_reported_at_open = true;
}

// Open workstation: a new job for the thread's last error, which says why
// an open failed, and for the reports of an unusable home.
int16_t open_call(ZokDriver& driver, const ParamBlock& block, uint16_t mode, const uint8_t* home_directory) {
    driver.platform.clear_last_error();
    driver.prologue_reported_at_open = false;   // a new job
    driver.loss_delivered_in_job = false;
    const int16_t value = driver_entry(driver.area, block, mode, home_directory);
    if (value == 0) {
        const std::string& reason = driver.platform.last_error();
        fail("open workstation failed: ",
             reason.empty() ? std::string_view("the output channel did not open") : std::string_view(reason));
    } else if (mode == 0) {
        note_unusable_home(driver, home_directory);
    }
    return value;
}

}  // namespace

int16_t call_entry(ZokDriver& driver, const ParamBlock& block, uint16_t mode, const uint8_t* home_directory) {
    if (block.control[control::opcode] == kOpenWorkstation) return open_call(driver, block, mode, home_directory);
    return driver_entry(driver.area, block, mode, home_directory);
}

}  // namespace zok::api
