// What the player hands the driver on each call: fresh arrays, control, the
// home descriptor and the mode word.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/script/call_script.h"
#include "host/play/player.h"
#include "tests/support/zokps_scratch.h"

namespace zok::host {
namespace {

using test::contains;
using test::Scratch;

// Plays a script through the player and returns its trace.
std::string trace_of(const Scratch& scratch, const std::string& script) {
    HostSetup setup;
    setup.home_dir = scratch.home().string();
    std::string why;
    std::unique_ptr<Player> player = Player::create(setup, &why);
    EXPECT_NE(player, nullptr) << why;
    if (!player) return "";
    const ParseResult parsed = parse_call_script(script, "p.zcs");
    EXPECT_TRUE(parsed.ok());
    std::ostringstream trace, report_text;
    Reporter reports(report_text);
    player->play(parsed.items, "p.zcs", &trace, reports);
    return trace.str();
}

TEST(ZokpsPlayer, EveryCallGetsFreshArraysSoUnsuppliedWordsReadZero) {
    Scratch scratch;
    // The second call counts one int_in word but supplies none: it must read
    // 0, not the 900 that the first call's array held.
    const std::string trace = trace_of(scratch,
                                       "set_character_baseline_rotation ints 900\n"
                                       "set_character_baseline_rotation ctl 3=1\n");
    EXPECT_EQ(trace,
              "{\"line\":1,\"opcode\":13,\"sub\":0,\"return\":0,\"handle\":1,\"int_out\":[90],\"pts_out\":[]}\n"
              "{\"line\":2,\"opcode\":13,\"sub\":0,\"return\":0,\"handle\":1,\"int_out\":[0],\"pts_out\":[]}\n");
}

TEST(ZokpsPlayer, ControlCarriesCountsSubFunctionAndHandleBeforeOverrides) {
    Scratch scratch;
    // Opcode 12 reads the y word of point 0; with the point count overridden
    // to 0 the driver copies no point and keeps what it held.
    const std::string trace = trace_of(scratch,
                                       "set_character_height pts 0 100\n"
                                       "set_character_height pts 0 50 ctl 1=0\n"
                                       "escape.24 ctl 6=-2\n");
    EXPECT_TRUE(contains(trace, "\"line\":1,\"opcode\":12,\"sub\":0,\"return\":1,\"handle\":1,\"int_out\":[],"
                                "\"pts_out\":[100,100,100,100]"))
        << trace;
    EXPECT_TRUE(contains(trace, "\"line\":2,\"opcode\":12,\"sub\":0,\"return\":1,\"handle\":1,\"int_out\":[],"
                                "\"pts_out\":[100,100,100,100]"))
        << trace;
    EXPECT_TRUE(contains(trace, "\"line\":3,\"opcode\":5,\"sub\":24,\"return\":0,\"handle\":-2,")) << trace;
}

TEST(ZokpsPlayer, HomeDescriptorHoldsDriveNumberAndDirectoryText) {
    struct Case {
        const char* dos_path;
        std::vector<uint8_t> descriptor;
    };
    const Case cases[] = {
        {"C:\\DRIVERS", {2, '\\', 'D', 'R', 'I', 'V', 'E', 'R', 'S', 0}},
        {"a:\\X", {0, '\\', 'X', 0}},
        {"E:NAME", {4, 'N', 'A', 'M', 'E', 0}},
        {"\\OTHER", {3, '\\', 'O', 'T', 'H', 'E', 'R', 0}},   // no drive: the current drive D:
    };
    for (const Case& c : cases) EXPECT_EQ(home_descriptor(c.dos_path), c.descriptor) << c.dos_path;
}

TEST(ZokpsPlayer, SetUpRefusesWhatTheHostCannotUse) {
    Scratch scratch;
    struct Case {
        const char* name;
        HostSetup setup;
        const char* reason_part;
    };
    const std::string home = scratch.home().string();
    const Case cases[] = {
        {"selection", {home, {}, {}, 8, "", 60}, "0..7"},
        {"home", {(scratch / "missing").string(), {}, {}, 3, "", 60}, "not a directory"},
        {"drive", {home, {{'E', (scratch / "missing").string()}}, {}, 3, "", 60}, "not a directory"},
        {"port", {home, {}, {{"PRN", "-"}}, 3, "", 60}, "PRN"},
        {"not ready", {home, {}, {}, 3, "sometimes", 60}, "sometimes"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(Player::create(c.setup, &why), nullptr) << c.name;
        EXPECT_TRUE(contains(why, c.reason_part)) << c.name << ": " << why;
    }
}

}  // namespace
}  // namespace zok::host
