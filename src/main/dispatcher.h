#pragma once
// The command dispatcher: the program's one handler of page command calls. It knows the six
// commands and decodes their arguments in a fixed order with fixed error texts. The update bodies
// run to completion on the main thread; the speech bodies wait for their children on the main
// loop and answer when done.

#include "shell/runtime/command_call.h"

namespace fomel {

// Answers the call and returns true when it names one of the six commands; returns false and
// leaves the call untouched otherwise.
bool dispatch(shell::CommandCall& call);

}  // namespace fomel
