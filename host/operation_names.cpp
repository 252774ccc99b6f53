/*
 * Translates operation names to opcodes and back by searching a list made once, on first use, from
 * the rows of the opcode table.
 */
#include "host/operation_names.h"

#include "core/opcode_table.h"

namespace zok::host {

const std::vector<OperationName>& operation_names() {
    static const std::vector<OperationName> names = [] {
        std::vector<OperationName> list;
        const OpcodeEntry* rows = opcode_rows();
        for (int i = 0; i < kOpcodeTableEntries; ++i) {
            // Rows without a name are left out, so neither lookup finds them.
            if (rows[i].name != nullptr) list.push_back({rows[i].name, rows[i].opcode});
        }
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

// Should several rows share an opcode, the first one's name is returned.
std::optional<std::string_view> operation_name_of(int16_t opcode) {
    for (const OperationName& operation : operation_names()) {
        if (operation.opcode == opcode) return operation.name;
    }
    return std::nullopt;
}

}  // namespace zok::host
