// The wired engine's operand trace, for the tools.
#pragma once

#include <string>

// Turns the trace on or off (off at start). While on, each wired action keeps a text of the
// expressions it evaluated: " expr OP A B -> R" for each operator applied (its code without
// trailing spaces, each operand's value, the result), " expr A -> A" for an expression of one
// operand, " expr \"TEXT\"" for one that gave text, in the order evaluated.
void VistrelSetWiredOperandTrace(bool on);
// The text of the wired action running on this thread, emptied: what a wired action trace
// procedure (VYSetWiredActionTrace) calls to show that action's operands. Empty outside an action.
std::string VistrelTakeWiredOperands();
