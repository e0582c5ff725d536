// vistrel dialog capture: a sequence grabber with one channel on the virtual devices, its settings dialog
// run headless through the script; then the settings summary and the channel's settings printed.
#pragma once

#include "tools/tool_options.h"

// Runs the dialog (the arguments as `vistrel dialog` reads them); the exit status: 0 after OK, 1 after
// Cancel or any failure.
int RunCaptureDialog(ToolArgs& args, const ToolSyntax& syntax);
