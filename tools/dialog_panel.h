// vistrel dialog panel: the standard image compression component installed as a capture settings panel in a
// grabber's settings dialog of the tool's own, bound to a video channel of the tool's own that prints every
// call it receives.
#pragma once

#include "tools/tool_options.h"

// Runs the panel (the arguments as `vistrel dialog` reads them); the exit status: 0 after OK, 1 after
// Cancel or any failure.
int RunPanelDialog(ToolArgs& args, const ToolSyntax& syntax);
