// The writer of call scripts: a call as the line of a script that makes the
// same call, the other way round from the call-script reader.
#pragma once

#include <string>

#include "host/script/call_script.h"

namespace zok::host {

// One call as a call-script line (without line end): the operation's name,
// its points, its words (the characters of a text as str), its ctl
// overrides and its mode.
std::string call_script_line(const ScriptCall& call);

}  // namespace zok::host
