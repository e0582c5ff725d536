// The video pane's analysis views for the tools: `vistrel record --scope` draws one of each shown frame.
#pragma once

#include "host/graphics/graphics.h"

// The view of a name ("vectorscope", "waveform", "histogram", "parade", "rgbhist"); -1 for another name.
int VistrelScopeViewNamed(const char* name);
// Draws the view of the 32-bit video world into the 32-bit scope world; false when the scope is under
// 2 x 2 pixels or the view is not one of them.
bool VistrelRenderScopeView(int view, GWorldPtr video, GWorldPtr scope);
