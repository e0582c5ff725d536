// The movie toolbox's full-screen service and its task-sooner notice.
//
// BeginFullScreen puts a window over a whole screen: a frameless window of the screen's rectangle,
// in front and shown, its content erased with the colour given (black without one). The flags are
// kept with the restore state (VYGetFullScreenFlags reads them back), and the desired size, when
// asked, is answered as the screen's own. EndFullScreen disposes the window and the restore state.
//
// The task-sooner notice: a procedure installed on a thread is called there, from that thread's run
// loop (host/bedrock/bkrunloop.h), when the host idle loop's next task (host/timebase/idle_manager.h)
// has come sooner than it was when last told: with the time until it in the procedure's scale.
#pragma once

#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"

// kErrParam without a restore-state or window output; kErrMemFull when the window cannot be made.
// A null device is the main screen.
VYStatus BeginFullScreen(Ptr* restoreState, GDHandle whichGD, SInt16* desiredWidth, SInt16* desiredHeight,
                         WindowRef* newWindow, const RGBColor* eraseColor, SInt32 flags);
// kErrParam for no restore state.
VYStatus EndFullScreen(Ptr fullState, SInt32 flags);
// What BeginFullScreen kept: its flags, screen and window (0 and null for no state).
SInt32 VYGetFullScreenFlags(Ptr restoreState);
GDHandle VYGetFullScreenDevice(Ptr restoreState);
WindowRef VYGetFullScreenWindow(Ptr restoreState);

using VYTaskNeededSoonerProcPtr = void (*)(TimeValue duration, UInt32 flags, void* refcon);
// kErrParam for no procedure or a scale that is not positive. The same procedure and refcon again:
// nothing.
VYStatus VYInstallNextTaskNeededSoonerCallback(VYTaskNeededSoonerProcPtr proc, VYTimeScale scale, UInt32 flags,
                                               void* refcon);
// kErrParam when it is not installed on this thread.
VYStatus VYUninstallNextTaskNeededSoonerCallback(VYTaskNeededSoonerProcPtr proc, void* refcon);
// The time until the idle loop's next task in the scale (0: due now; 0x7FFFFFFF: none asked for).
// kErrParam for no output or a scale that is not positive.
VYStatus VYGetTimeUntilNextTask(SInt32* duration, VYTimeScale scale);
