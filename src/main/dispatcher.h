#pragma once
// The command dispatcher: the program's one handler of page command calls. It knows the six
// commands, decodes their arguments in a fixed order with fixed error texts, and runs each body
// to completion on the main thread.

#include "shell/runtime/command_call.h"

namespace fomel {

// Answers the call and returns true when it names one of the six commands; returns false and
// leaves the call untouched otherwise.
bool dispatch(shell::CommandCall& call);

}  // namespace fomel
