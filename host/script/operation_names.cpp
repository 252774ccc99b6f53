/*
 * Copies the driver's operation tables into name lists, each built on first use and kept for the
 * rest of the run, and answers lookups by walking a list from its front. Opcodes have one list;
 * escapes and drawing primitives share the other, told apart by the opcode stored in each entry.
 */
#include "host/script/operation_names.h"

#include "driver/operations.h"

namespace zok::host {

const std::vector<OperationName>& operation_names() {
    static const std::vector<OperationName> names = [] {
        std::vector<OperationName> list;
        // The entry holds a view, not the characters, so the name's storage must outlive this
        // list.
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

const std::vector<SubOperationName>& sub_operation_names() {
    static const std::vector<SubOperationName> names = [] {
        std::vector<SubOperationName> list;
        for (const Operation& row : escape_operations()) list.push_back({row.name, kEscapeOpcode, row.sub});
        for (const Operation& row : primitive_operations()) list.push_back({row.name, kPrimitiveOpcode, row.sub});
        return list;
    }();
    return names;
}

std::optional<SubOperationName> sub_operation_named(std::string_view name) {
    for (const SubOperationName& operation : sub_operation_names()) {
        if (operation.name == name) return operation;
    }
    return std::nullopt;
}

std::optional<int16_t> sub_function_named(int16_t opcode, std::string_view name) {
    const std::optional<SubOperationName> operation = sub_operation_named(name);
    // The shared list is searched by name alone, so the opcode is compared afterwards: `circle`
    // asked for under the escape opcode gives nothing.
    if (!operation || operation->opcode != opcode) return std::nullopt;
    return operation->sub;
}

}  // namespace zok::host
