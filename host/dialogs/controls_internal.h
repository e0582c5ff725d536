// The control record shared by the dialogs' item controls and the controls made in a port.
#pragma once

#include <string>

#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"

struct OpaqueControlRef {
    uint8_t kind = 0;
    SInt16 value = 0, minimum = 0, maximum = 0;
    MenuRef menu = nullptr;
    SInt16 menuID = 0;
    bool active = true;
    // A control made in a port (NewControl); the dialogs' item controls have none.
    CGrafPtr owner = nullptr;
    Rect bounds{};
    std::string title;
    bool visible = false;
    bool pressed = false;  // drawn pushed in while the mouse is held inside it
    SInt16 procID = 0;
    RefConType refCon = 0;
};

// The status DialogError answers on this thread.
void VYSetDialogError(OSErr err);
// Draws a visible control made in a port again (after its value changed); others pass.
void VYRedrawPortControl(ControlRef control);
