// vistrel dialog effect: an effect's standard parameter dialog built without a screen, in a window of
// its own or embedded in a dialog of the tool's own, its items printed and the dialog dismissed.
#pragma once

#include "tools/tool_options.h"

// Runs it for the subtype (the arguments as `vistrel dialog` reads them); 0 when the dialog was built.
int RunEffectDialog(ToolArgs& args, const ToolSyntax& syntax, const std::string& subtype);
