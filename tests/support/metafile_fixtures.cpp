/*
 * Gives the metafile tests short ways to build input and expected values. One group parses a built
 * metafile or a call script into calls that can be compared, and the other makes headers with a
 * known coordinate flag, window or length. A script that fails to parse is reported as a test
 * failure right in the helper.
 */
#include "tests/support/metafile_fixtures.h"

#include <gtest/gtest.h>

#include <variant>

#include "host/script/call_script_writer.h"

namespace zok::host {

// Stays in the namespace of ScriptCall, where GoogleTest finds it by argument-dependent lookup.
void PrintTo(const ScriptCall& call, std::ostream* out) { *out << call_script_line(call) << " (line " << call.line << ")"; }

}  // namespace zok::host

namespace zok::test {

using namespace zok::host;

// Values above 32767 wrap to negative words: 65535 becomes -1.
std::vector<int16_t> w(std::initializer_list<int> values) {
    std::vector<int16_t> words;
    for (int v : values) words.push_back(static_cast<int16_t>(v));
    return words;
}

MetafileParse parse(const MetafileBuilder& b) { return read_metafile(b.bytes(), kFile); }

std::string error_of(const MetafileBuilder& b) {
    const MetafileParse parsed = parse(b);
    return parsed.ok() ? "(no error)" : parsed.error->message();
}

std::vector<ScriptCall> calls_of(const std::vector<ScriptItem>& items) {
    std::vector<ScriptCall> calls;
    // std::get throws when an item is not a call, so this suits only scripts made of calls.
    for (const ScriptItem& item : items) calls.push_back(std::get<ScriptCall>(item));
    return calls;
}

std::vector<ScriptItem> script_items(const std::string& text) {
    const ParseResult parsed = parse_call_script(text, "s.zcs");
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.errors.front().message());
    return parsed.items;
}

std::vector<ScriptCall> script_calls(std::string_view text) {
    const ParseResult parsed = parse_call_script(text, "s.zcs");
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.errors.front().message());
    return calls_of(parsed.items);
}

// Throws when the line holds no call; calls after the first are ignored.
ScriptCall script_call(std::string_view line) { return script_calls(line).at(0); }

MetafileHeaderWords raster_1000() {
    MetafileHeaderWords h;
    h.coordinates = 2;
    h.window[0] = 0;
    h.window[1] = 1000;
    h.window[2] = 1000;
    h.window[3] = 0;
    return h;
}

MetafileHeaderWords normalised_1000() {
    MetafileHeaderWords h = raster_1000();
    h.coordinates = 0;
    // Exchanges the two y values, so the lower-left corner is (0, 0) and the upper-right (1000,
    // 1000).
    h.window[1] = 0;
    h.window[3] = 1000;
    return h;
}

MetafileHeaderWords header_of_length(uint16_t length) {
    MetafileHeaderWords h;
    h.length = length;
    return h;
}

MetafileHeaderWords with_window(uint16_t flag, std::initializer_list<int> window) {
    MetafileHeaderWords h;
    h.coordinates = flag;
    int k = 0;
    // The window has room for four values; missing ones stay 0.
    for (int v : window) h.window[k++] = static_cast<int16_t>(v);
    return h;
}

ScriptCall open_call() { return metafile_open_call({}, "OUT.PS"); }

}  // namespace zok::test
