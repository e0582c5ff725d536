// vistrel dialog instrument: the note allocator's instrument picker without a screen, answered by a
// script, on a tone (NAPickInstrument) or an atomic instrument file (NAPickEditInstrument).
#pragma once

#include "tools/tool_options.h"

// Runs it (the arguments as `vistrel dialog` reads them); 0 after OK, 1 after Cancel or a failure.
int RunInstrumentDialog(ToolArgs& args, const ToolSyntax& syntax);
