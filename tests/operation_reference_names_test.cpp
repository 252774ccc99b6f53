// Every name the operation reference shows is a name a script may call:
// the opcodes by name, and every escape and drawing primitive bare and
// after its opcode's name. The names are read from docs/operations.md, so a
// name added to the reference that scripts do not know fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "host/script/call_script.h"

namespace zok::host {
namespace {

struct ReferencedCall {
    std::string head;   // as the heading shows it: polyline, escape.20, gdp.4
    std::string name;   // the escape's or primitive's name, empty for an opcode
    int16_t opcode = 0;
    int16_t sub = -1;
};

// "### `polyline` (opcode 6)", "### `escape.20`: page_end (escape 20)".
std::vector<ReferencedCall> calls_in_reference() {
    std::ifstream file(std::filesystem::path(ZOK_SOURCE_DIR) / "docs" / "operations.md");
    std::stringstream text;
    text << file.rdbuf();
    const std::string reference = text.str();
    std::vector<ReferencedCall> calls;
    const std::regex opcode_heading(R"(### `([a-z_]+)` \(opcode (\d+)\))");
    for (std::sregex_iterator it(reference.begin(), reference.end(), opcode_heading), end; it != end; ++it)
        calls.push_back({(*it)[1], "", static_cast<int16_t>(std::stoi((*it)[2])), -1});
    const std::regex sub_heading(R"(### `(escape|gdp)\.(\d+)`: ([a-z_]+) \((escape|drawing primitive) \d+\))");
    for (std::sregex_iterator it(reference.begin(), reference.end(), sub_heading), end; it != end; ++it) {
        const int16_t opcode = (*it)[1] == "escape" ? 5 : 11;
        calls.push_back({std::string((*it)[1]) + "." + std::string((*it)[2]), (*it)[3], opcode,
                         static_cast<int16_t>(std::stoi((*it)[2]))});
    }
    return calls;
}

ScriptCall only_call(const std::string& line) {
    const ParseResult result = parse_call_script(line + "\n", "t.zcs");
    if (!result.errors.empty()) ADD_FAILURE() << result.errors.front().message();
    if (result.items.size() != 1 || !std::holds_alternative<ScriptCall>(result.items.front())) {
        ADD_FAILURE() << line << ": not one call";
        return {};
    }
    return std::get<ScriptCall>(result.items.front());
}

TEST(OperationReferenceNames, EveryNameShownIsAcceptedBareAndWithItsPrefix) {
    const std::vector<ReferencedCall> calls = calls_in_reference();
    // The reference shows 37 opcodes, 13 escapes and 11 primitives; far
    // fewer means the headings were not read at all.
    ASSERT_GT(calls.size(), 50u);
    bool saw_reserved = false;
    for (const ReferencedCall& call : calls) {
        std::vector<std::string> heads = {call.head};
        if (!call.name.empty()) {
            heads.push_back(call.name);
            heads.push_back((call.opcode == 5 ? "escape." : "gdp.") + call.name);
            saw_reserved = saw_reserved || call.name == "reserved";
        }
        for (const std::string& head : heads) {
            SCOPED_TRACE(head);
            const ScriptCall parsed = only_call(head + " ints 1");
            EXPECT_EQ(parsed.opcode, call.opcode);
            EXPECT_EQ(parsed.has_sub, call.sub >= 0);
            if (call.sub >= 0) {
                EXPECT_EQ(parsed.sub, call.sub);
            }
            EXPECT_EQ(parsed.ints, std::vector<int16_t>{1});
        }
    }
    EXPECT_TRUE(saw_reserved);
}

TEST(OperationReferenceNames, NamesInTheWrongPlaceAreRefusedWithTheReason) {
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"escape.circle", "t.zcs:1:8: error: 'circle' belongs to gdp, not to opcode 5"},
        {"gdp.page_end", "t.zcs:1:5: error: 'page_end' belongs to escape, not to opcode 11"},
        {"polyline.page_end", "t.zcs:1:10: error: 'page_end' belongs to escape, not to opcode 6"},
        {"escape.pagend", "t.zcs:1:8: error: unknown sub-function name 'pagend'"},
        {"page_end.3", "t.zcs:1:9: error: 'page_end' is a sub-function already and takes no other"},
        {"Page_End", "t.zcs:1:1: error: unknown operation name 'Page_End'"},
    };
    for (const Case& c : cases) {
        const ParseResult result = parse_call_script(std::string(c.line) + "\n", "t.zcs");
        ASSERT_EQ(result.errors.size(), 1u) << c.line;
        EXPECT_EQ(result.errors.front().message(), c.error);
    }
}

}  // namespace
}  // namespace zok::host
