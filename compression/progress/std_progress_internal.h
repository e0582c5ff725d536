// The standard progress component's instance record (kept in a relocatable block) and its routines.
#pragma once

#include "compression/progress/std_progress.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/progress_bar.h"
#include "host/graphics/graphics.h"

namespace stdprogress {

struct StdProgressGlobals {
    ComponentInstance self;  // for its resource file and its calls on itself
    Str255 prompt;           // the client's prompt; empty at first
    DialogRef dialog;        // the open dialog, or none
    Rect centerRect;         // global: the area the dialog is placed in
    RGBColor fillColor;      // the bar's filled part
    RGBColor emptyColor;     // the empty bar
    Boolean useAppearance;   // Gestalt 'appr' bit 0 at Open
    SInt16 lastOperation;    // the movie operation whose prompt is shown
    VYControlHandle cancelButton;  // item 1 as a control of the dialog's port, tracked with the mouse
    VYProgressBar* bar;       // item 3 under the appearance services
};
using StdProgressHandle = StdProgressGlobals**;

VYStatus ProgressOpen(StdProgressHandle, ComponentInstance self);
VYStatus ProgressClose(StdProgressHandle g, ComponentInstance self);
VYStatus ProgressGetICMProc(StdProgressHandle g, ICMProgressProcPtr* proc);
VYStatus ProgressGetMovieProc(StdProgressHandle g, MovieProgressProcPtr* proc);
VYStatus ProgressOpenMessage(StdProgressHandle g);
VYStatus ProgressUpdateMessage(StdProgressHandle g, Fixed completeness, Boolean* cancelled);
VYStatus ProgressCloseMessage(StdProgressHandle g);
VYStatus ProgressSetPrompt(StdProgressHandle g, ConstStringPtr prompt);
VYStatus ProgressSetCenterPort(StdProgressHandle g, CGrafPtr port);
VYStatus ProgressSetCenterDevice(StdProgressHandle g, GDHandle device);

}  // namespace stdprogress
