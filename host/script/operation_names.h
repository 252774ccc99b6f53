// The names a call script may use instead of an opcode number. The call-script
// reader, the trace and anything that prints a call read this one table;
// adding an operation is one line.
//
// Every name the driver's table gives is a name in scripts: an opcode's
// (`polyline`), and an escape's or drawing primitive's, bare (`page_end`,
// `circle`) or after its opcode (`escape.page_end`, `gdp.circle`). The
// names of the three lists are all different, so a bare one is never in
// doubt.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zok::host {

struct OperationName {
    std::string_view name;
    int16_t opcode;
};

// Every named operation of the driver's opcode table, in opcode order. The
// names come from that one table, so the driver, call scripts and traces
// can never disagree.
const std::vector<OperationName>& operation_names();

// The opcode of an operation name (names are matched exactly, lower case).
std::optional<int16_t> opcode_of_operation(std::string_view name);

// The name of an opcode, if it has one.
std::optional<std::string_view> operation_name_of(int16_t opcode);

// An escape or drawing primitive by name: its opcode (5 or 11) and number.
struct SubOperationName {
    std::string_view name;
    int16_t opcode;
    int16_t sub;
};

// Every named escape, then every named drawing primitive, in number order.
const std::vector<SubOperationName>& sub_operation_names();

// The escape or primitive of a bare name (`page_end`, `circle`).
std::optional<SubOperationName> sub_operation_named(std::string_view name);

// The number of a named sub-function of `opcode` (`page_end` of escape).
std::optional<int16_t> sub_function_named(int16_t opcode, std::string_view name);

}  // namespace zok::host
