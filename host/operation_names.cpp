#include "host/operation_names.h"

namespace zok::host {

namespace {

// A name or an opcode listed twice would make one of the two lookups lie.
constexpr bool names_and_opcodes_are_unique() {
    for (std::size_t i = 0; i < kOperationNames.size(); ++i) {
        for (std::size_t j = i + 1; j < kOperationNames.size(); ++j) {
            if (kOperationNames[i].name == kOperationNames[j].name ||
                kOperationNames[i].opcode == kOperationNames[j].opcode) {
                return false;
            }
        }
    }
    return true;
}
static_assert(names_and_opcodes_are_unique());

}  // namespace

std::optional<int16_t> opcode_of_operation(std::string_view name) {
    for (const OperationName& operation : kOperationNames) {
        if (operation.name == name) return operation.opcode;
    }
    return std::nullopt;
}

std::optional<std::string_view> operation_name_of(int16_t opcode) {
    for (const OperationName& operation : kOperationNames) {
        if (operation.opcode == opcode) return operation.name;
    }
    return std::nullopt;
}

}  // namespace zok::host
