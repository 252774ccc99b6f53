// The names a call script may use instead of an opcode number. The call-script
// reader, the trace and anything that prints a call read this one table;
// adding an operation is one line.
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

}  // namespace zok::host
