// The C name of a row of the table of operations, as include/zok/zok_calls.h
// defines it and docs/operations.md shows it: ZOK_OP_, ZOK_ESCAPE_ or
// ZOK_GDP_ and the row's name in capitals.
#pragma once

#include <cctype>
#include <string>

#include "driver/operations.h"

namespace zok::tools {

inline std::string upper(const char* name) {
    std::string text;
    for (const char* c = name; *c != '\0'; ++c) text += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return text;
}

inline const char* c_prefix(const Operation& row) {
    if (row.sub == kNoSubFunction) return "ZOK_OP_";
    return row.opcode == kEscapeOpcode ? "ZOK_ESCAPE_" : "ZOK_GDP_";
}

inline std::string c_name(const Operation& row) { return c_prefix(row) + upper(row.name); }

// How a C caller asks for the row: the opcode, and the sub-function with it.
inline std::string c_call_text(const Operation& row) {
    if (row.sub == kNoSubFunction) return "`" + c_name(row) + "`";
    const char* opcode = row.opcode == kEscapeOpcode ? "ZOK_OP_ESCAPE" : "ZOK_OP_GDP";
    return "`" + std::string(opcode) + "`, `" + c_name(row) + "` in `control[ZOK_CONTROL_SUB_FUNCTION]`";
}

}  // namespace zok::tools
