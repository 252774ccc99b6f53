/*
 * Runs an open workstation call on a driver created for that one question and reads the printable
 * area from the reply. The call is first rebuilt so that its output is discarded, then sent
 * through zok_entry with zeroed arrays of its own. Failures leave their reason in *why, which is
 * written without a test and so must not be null.
 */
#include "host/play/printable_area.h"

#include <algorithm>
#include <memory>

#include "driver/host_access.h"
#include "driver/operations.h"
#include "host/script/call_words.h"
#include "host/play/open_page.h"
#include "host/play/player.h"
#include "zok/zok_driver.h"

namespace zok::host {

namespace {

constexpr int16_t kOpenWorkstation = number(Op::open_workstation);
// What one call line may supply for one array.
constexpr std::size_t kLargestIntCount = kScriptArrayWords;
// A point takes two words, so half as many points as words fit.
constexpr std::size_t kLargestPointCount = kScriptArrayWords / 2;

// The open as a probe: the same page, the job discarded, the counts as the
// entry takes them.
ScriptCall discarding_open(const ScriptCall& open) {
    ScriptCall probe = plain_call(open.line, kOpenWorkstation, effective_sub(open));
    probe.mode = open.mode;
    // The clamps keep both counts within the kScriptArrayWords buffers that opens copies them
    // into.
    probe.pts = counted_words(open.pts, 2 * std::min(effective_point_count(open), kLargestPointCount));
    probe.ints = counted_words(open.ints, std::min(effective_int_count(open), kLargestIntCount));
    // A call with too few words is padded with zeros, because the next statement writes at
    // kPageAndOutputWord.
    if (probe.ints.size() <= kPageAndOutputWord) probe.ints.resize(kPageAndOutputWord + 1, 0);
    // Only the low byte changes: a word of 0x0501 keeps its 0x05 and loses its 0x01 to
    // kDiscardOutput.
    probe.ints[kPageAndOutputWord] =
        as_word((high_byte(probe.ints[kPageAndOutputWord]) << 8) | static_cast<uint16_t>(kDiscardOutput));
    return probe;
}

using DriverHandle = std::unique_ptr<ZokDriver, void (*)(ZokDriver*)>;

// Makes the open workstation call through the entry, as the player does;
// whether it succeeded, with the caller's int_out filled.
bool opens(ZokDriver& driver, const ScriptCall& open, const std::vector<uint8_t>& descriptor,
           std::vector<int16_t>& int_out) {
    std::vector<int16_t> control(kScriptArrayWords, 0), int_in(kScriptArrayWords, 0), pts_in(kScriptArrayWords, 0),
        pts_out(kScriptArrayWords, 0);
    std::copy(open.ints.begin(), open.ints.end(), int_in.begin());
    std::copy(open.pts.begin(), open.pts.end(), pts_in.begin());
    control[0] = kOpenWorkstation;
    // The entry counts points, not words: six words in pts make three.
    control[ZOK_CONTROL_POINTS_IN] = static_cast<int16_t>(open.pts.size() / 2);
    control[ZOK_CONTROL_WORDS_IN] = static_cast<int16_t>(open.ints.size());
    control[ZOK_CONTROL_SUB_FUNCTION] = open.sub;
    control[ZOK_CONTROL_HANDLE] = kWorkstationHandle;
    const ZokParamBlock params{control.data(), int_in.data(), pts_in.data(), int_out.data(), pts_out.data()};
    const uint16_t mode = static_cast<uint16_t>(open.mode);
    zok_entry(&driver, &params, mode, mode == 0 ? descriptor.data() : nullptr);
    // The handle word went in as kWorkstationHandle, so a zero found here was put there by the
    // call and means that the open failed.
    return control[ZOK_CONTROL_HANDLE] != 0;
}

}  // namespace

std::optional<PrintableArea> printable_area_of(const ScriptCall& open, std::string_view host_home_dir,
                                               const std::optional<std::string>& home_dos_path, std::string* why) {
    const std::string home(host_home_dir);
    // Tried on a throwaway object first because this gives a reason, while creating the driver
    // gives only a null pointer.
    if (DosPaths paths; !paths.set_home(home, why)) return std::nullopt;
    DriverHandle driver(zok_driver_create_host(home.c_str()), zok_driver_destroy);
    if (!driver) {
        *why = "cannot set up a driver with the home directory " + home;
        return std::nullopt;
    }
    const std::vector<uint8_t> descriptor =
        home_descriptor(home_dos_path ? *home_dos_path : "C:" + host_platform(*driver).paths().home_dos_path());
    std::vector<int16_t> int_out(kScriptArrayWords, 0);
    if (!opens(*driver, discarding_open(open), descriptor, int_out)) {
        const std::string& reason = host_platform(*driver).last_error();
        *why = "open workstation failed" + (reason.empty() ? std::string() : ": " + reason);
        return std::nullopt;
    }
    return PrintableArea{int_out[0], int_out[1]};
}

}  // namespace zok::host
