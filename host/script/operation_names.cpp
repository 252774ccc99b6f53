#include "host/script/operation_names.h"

#include "driver/operations.h"

namespace zok::host {

const std::vector<OperationName>& operation_names() {
    static const std::vector<OperationName> names = [] {
        std::vector<OperationName> list;
        for (const Operation& row : opcode_operations()) list.push_back({row.name, row.opcode});
        return list;
    }();
    return names;
}

std::optional<int16_t> opcode_of_operation(std::string_view name) {
    for (const OperationName& operation : operation_names()) {
        if (operation.name == name) return operation.opcode;
    }
    return std::nullopt;
}

std::optional<std::string_view> operation_name_of(int16_t opcode) {
    for (const OperationName& operation : operation_names()) {
        if (operation.opcode == opcode) return operation.name;
    }
    return std::nullopt;
}

}  // namespace zok::host
