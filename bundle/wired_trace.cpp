// The tools' operand trace over the wired engine's.
#include "bundle/wired_trace.h"

#include "controller/wired/engine/wired_engine.h"

void VistrelSetWiredOperandTrace(bool on) {
    SetWiredOperandTrace(on);
}

std::string VistrelTakeWiredOperands() {
    return TakeWiredOperandTrace();
}
