// The standard progress component's routines: Open and Close, placing, showing and updating the
// dialog, looking for the user's cancel, and the two progress procedures.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "compression/progress/std_progress_internal.h"
#include "host/components/component_kit.h"
#include "host/core/fixmath.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/events.h"
#include "host/dialogs/user_cancel.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/drawing.h"
#include "host/interfaces/progress_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

namespace stdprogress {

namespace {

constexpr SInt32 kFirstGraphicsVersion = 0x100;
constexpr uint16_t kOSEvent = 15;
// Upper bound on the passes of the loop in TrackCancel, so a mouse-up that does not arrive cannot
// hold the caller there for good.
constexpr int kMostTrackingEvents = 4096;
constexpr RGBColor kGrey{0x4000, 0x4000, 0x4000}, kPaleBlue{0xCCCC, 0xCCCC, 0xFFFF};
constexpr RGBColor kBlack{0, 0, 0}, kWhite{0xFFFF, 0xFFFF, 0xFFFF};

// Draws into the dialog's port on the main device; the previous port and device come back after.
class InDialogPort {
  public:
    explicit InDialogPort(DialogRef dialog) {
        // The current port and device have to be read before the switch, since the destructor puts
        // back exactly what is stored here.
        GetGWorld(&port_, &device_);
        SetGWorld(GetDialogPort(dialog), GetMainDevice());
    }
    ~InDialogPort() { SetGWorld(port_, device_); }
    InDialogPort(const InDialogPort&) = delete;
    InDialogPort& operator=(const InDialogPort&) = delete;

  private:
    CGrafPtr port_ = nullptr;
    GDHandle device_ = nullptr;
};

// The main device current for a call on the window list, the previous one after.
class OnMainDevice {
  public:
    OnMainDevice() : device_(GetGDevice()) { SetGDevice(GetMainDevice()); }
    ~OnMainDevice() { SetGDevice(device_); }
    OnMainDevice(const OnMainDevice&) = delete;
    OnMainDevice& operator=(const OnMainDevice&) = delete;

  private:
    GDHandle device_;
};

// The box is in the dialog's local coordinates, so a point from an event has to go through
// GlobalToLocal before it is tested against it.
Rect ItemBox(DialogRef dialog, SInt16 item) {
    Rect box{};
    VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
    return box;
}

// The button and the bar live in the dialog's window, so they go before it. The fields are nulled,
// which makes a second call return at once and lets ShowFirst build new controls for the next
// dialog.
void DisposeDialog(StdProgressGlobals& g) {
    if (!g.dialog) return;
    OnMainDevice main;
    DisposeControl(g.cancelButton);
    g.cancelButton = nullptr;
    VYDisposeProgressBar(g.bar);
    g.bar = nullptr;
    VYCloseDialog(g.dialog);
    g.dialog = nullptr;
}

// Follows the held mouse until it is released; true when it is released inside the button.
bool TrackCancel(StdProgressGlobals& g, Point start) {
    if (g.cancelButton) return TrackControl(g.cancelButton, start, nullptr) != kControlNoPart;
    // Without the control (it could not be made), the release point decides.
    const Rect box = ItemBox(g.dialog, kStdProgressCancelItem);
    Point at = start;
    const SInt16 mask = static_cast<SInt16>(EventMaskOf(kNullEvent) | EventMaskOf(kMouseUp));
    for (int n = 0; n < kMostTrackingEvents; ++n) {
        EventRecord e{};
        if (!EventAvail(mask, &e)) break;
        GetNextEvent(mask, &e);
        // An event at 0,0 is taken as carrying no position, and the last known point stays in
        // force.
        if (e.where.h != 0 || e.where.v != 0) {
            at = e.where;
            GlobalToLocal(&at);
        }
        // Tested after the position is taken, so the point of the release itself is what counts.
        if (e.what == kMouseUp) break;
    }
    return PtInRect(at, &box);
}

// Inverting the same box twice restores its pixels. The current port must already be the dialog's,
// which ProgressUpdateMessage arranges.
void FlashCancel(StdProgressGlobals& g) {
    const Rect box = ItemBox(g.dialog, kStdProgressCancelItem);
    InvertRect(&box);
    const UInt32 start = TickCount();
    // The unsigned difference stays right when the tick counter wraps. Five ticks are about a
    // twelfth of a second, and the short sleep keeps the wait from spinning.
    while (TickCount() - start < kStdProgressFlashTicks)
        usleep(2000);
    InvertRect(&box);
}

// The first update: the dialog shown and drawn whole, with the empty bar.
void ShowFirst(StdProgressGlobals& g) {
    ShowWindow(GetDialogWindow(g.dialog));
    DrawDialog(g.dialog);
    const Rect box = ItemBox(g.dialog, kStdProgressBarItem);
    // The button is made on the first showing and kept in the globals until DisposeDialog. Its
    // title is read from the dialog item, so the wording stays in the resource.
    if (!g.cancelButton) {
        const Rect cancel = ItemBox(g.dialog, kStdProgressCancelItem);
        Str255 title{};
        VYGetDialogItemText(g.dialog, kStdProgressCancelItem, title);
        g.cancelButton = NewControl(GetDialogPort(g.dialog), &cancel, title, true, 0, 0, 1, kPushButProc, 0);
    }
    if (g.cancelButton) Draw1Control(g.cancelButton);
    // The appearance bar draws its own frame and background; the code below the return paints them
    // by hand for the plain dialog.
    if (g.useAppearance) {
        if (!g.bar) g.bar = VYNewProgressBar(GetDialogPort(g.dialog), &box, 0, kStdProgressBarSteps);
        VYDrawProgressBar(g.bar);
        return;
    }
    FrameRect(&box);
    // One pixel in from the frame on each side: the item box 34, 14, 46, 326 (top, left, bottom,
    // right) gives 35, 15, 45, 325.
    const Rect inside{static_cast<SInt16>(box.top + 1), static_cast<SInt16>(box.left + 1),
                      static_cast<SInt16>(box.bottom - 1), static_cast<SInt16>(box.right - 1)};
    RGBColor fore{};
    GetForeColor(&fore);
    RGBForeColor(&g.emptyColor);
    PaintRect(&inside);
    RGBForeColor(&fore);
}

// Handles one kind of event per call, in order: a mouse press, then the cancel key, then activate
// and system events. A press ends the call even when it misses the button, so the key is looked at
// on a later update.
void LookForCancel(StdProgressGlobals& g, Boolean* cancelled) {
    EventRecord e{};
    if (EventAvail(EventMaskOf(kMouseDown), &e)) {
        GetNextEvent(EventMaskOf(kMouseDown), &e);
        Point local = e.where;
        // GlobalToLocal works on the current port, so this relies on the InDialogPort held by
        // ProgressUpdateMessage.
        GlobalToLocal(&local);
        const Rect box = ItemBox(g.dialog, kStdProgressCancelItem);
        if (PtInRect(local, &box) && TrackCancel(g, local)) *cancelled = true;
        return;
    }
    if (CheckEventQueueForUserCancel()) {
        *cancelled = true;
        FlashCancel(g);
        return;
    }
    const SInt16 mask = static_cast<SInt16>(EventMaskOf(kActivateEvt) | EventMaskOf(kOSEvent));
    if (EventAvail(mask, &e)) {
        GetNextEvent(mask, &e);
        SInt16 item = 0;
        // Lets the standard filter react to the event; the item it may report is not used, as
        // cancelling is decided above.
        VYStdDialogFilterProc(g.dialog, &e, &item, 0);
    }
}

// Turns the manager's messages into calls on the component instance carried in refCon. Those calls
// take the instance, not the storage handle.
VYStatus IcmProgress(int16_t message, Fixed completeness, RefConType refCon) {
    auto ci = reinterpret_cast<ComponentInstance>(refCon);
    switch (message) {
        case kProgressOpen:
            return ProgressOpenMessage(ci);
        case kProgressClose:
            return ProgressCloseMessage(ci);
        case kProgressUpdatePercent: {
            Boolean cancelled = false;
            const VYStatus err = ProgressUpdateMessage(ci, completeness, &cancelled);
            // A cancel outranks the status of the update, because the abort code is how the
            // running operation learns that it has to stop.
            return cancelled ? kErrCodecProgressAbort : err;
        }
        default:
            return kErrNone;
    }
}

// Sets the prompt for a new operation, then leaves the message to IcmProgress. The prompt comes
// first so that an open message already builds its dialog with the right text.
VYStatus MovieProgress(Movie, int16_t message, int16_t operation, Fixed completeness, RefConType refCon) {
    auto ci = reinterpret_cast<ComponentInstance>(refCon);
    auto h = static_cast<StdProgressHandle>(GetComponentInstanceStorage(ci));
    if (h && *h && operation != (*h)->lastOperation) {
        Str255 prompt{};
        if (GetComponentIndString(ci, prompt, kStdProgressPromptStrings, operation) == kErrNone)
            ProgressSetPrompt(ci, prompt);
        // Recorded even when no string was found, so a failed lookup is not repeated on each
        // update. The globals start cleared, so an operation of 0 is not seen as a change on a new
        // instance.
        if (*h) (*h)->lastOperation = operation;
    }
    const VYStatus err = IcmProgress(message, completeness, refCon);
    // Movie callers get their own abort code in place of the image compression one; other results
    // pass through.
    return err == kErrCodecProgressAbort ? kErrProgressProcAborted : err;
}

}  // namespace

VYStatus ProgressOpen(StdProgressHandle, ComponentInstance self) {
    SInt32 version = 0;
    if (Gestalt(FourCC("pw  "), &version) != kErrNone || version < kFirstGraphicsVersion) return kErrParam;
    auto h = reinterpret_cast<StdProgressHandle>(NewHandleClear(sizeof(StdProgressGlobals)));
    if (!h) return MemErrorOr(kErrMemFull);
    (*h)->self = self;
    SInt32 appearance = 0;
    (*h)->useAppearance = Gestalt(FourCC("appr"), &appearance) == kErrNone && (appearance & 1);
    // Has to come before the next call, which goes through the instance and works on the globals
    // stored there. A null device there means the main one, so centerRect is set from the start.
    SetComponentInstanceStorage(self, h);
    return ProgressSetCenterDevice(self, nullptr);
}

// Null storage means that open failed before its globals were stored. Otherwise the dialog goes
// first, since the handle holds the only references to it.
VYStatus ProgressClose(StdProgressHandle h, ComponentInstance self) {
    if (!h) return kErrNone;
    if (*h) DisposeDialog(**h);
    SetComponentInstanceStorage(self, nullptr);
    DisposeHandle(reinterpret_cast<Handle>(h));
    return kErrNone;
}

// The caller must pass the component instance as the procedure's refCon, because IcmProgress casts
// it straight back; the same holds for the movie procedure.
VYStatus ProgressGetICMProc(StdProgressHandle, ICMProgressProcPtr* proc) {
    if (!proc) return kErrParam;
    *proc = IcmProgress;
    return kErrNone;
}

VYStatus ProgressGetMovieProc(StdProgressHandle, MovieProgressProcPtr* proc) {
    if (!proc) return kErrParam;
    *proc = MovieProgress;
    return kErrNone;
}

// Sets the area in which the next ProgressOpenMessage places its dialog; one already open does not
// move.
VYStatus ProgressSetCenterDevice(StdProgressHandle h, GDHandle device) {
    GDHandle main = GetMainDevice();
    if (!device) device = main;
    if (!device || !*device) return kErrParam;
    Rect r = (*device)->gdRect;
    // The menu bar is taken off the main screen only: a top of 0 with a 20-pixel bar becomes 20.
    if (device == main) r.top = static_cast<SInt16>(r.top + GetMBarHeight());
    (*h)->centerRect = r;
    return kErrNone;
}

VYStatus ProgressSetCenterPort(StdProgressHandle h, CGrafPtr port) {
    if (!port) return kErrParam;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // LocalToGlobal converts from the current port, so the given port has to be current while the
    // two corners are converted.
    SetGWorld(port, nullptr);
    Rect r{};
    GetPortBounds(port, &r);
    Point topLeft{r.top, r.left}, bottomRight{r.bottom, r.right};
    LocalToGlobal(&topLeft);
    LocalToGlobal(&bottomRight);
    SetGWorld(savedPort, savedDevice);
    (*h)->centerRect = Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
    return kErrNone;
}

VYStatus ProgressOpenMessage(StdProgressHandle h) {
    // A second open while a dialog is up replaces it (the first would otherwise stay on the screen
    // with nobody to close it).
    DisposeDialog(**h);
    const SInt16 previous = CurResFile();
    // The dialog's templates are in the component's own resource file, which is open only while
    // the dialog is made; the caller's current file is put back afterwards.
    const SInt16 own = OpenComponentResFile((*h)->self);
    if (own == kResFileNotOpened) return kErrMemFull;
    DialogRef dialog = nullptr;
    {
        OnMainDevice main;
        dialog = VYGetNewDialog((*h)->useAppearance ? kStdProgressAppearanceDialogID : kStdProgressDialogID, nullptr,
                                kFirstWindowOfClass, 0);
        if (dialog) {
            Rect content{};
            GetWindowBounds(GetDialogWindow(dialog), kWindowContentRgn, &content);
            const int32_t w = content.right - content.left, hgt = content.bottom - content.top;
            const Rect& c = (*h)->centerRect;
            const int32_t left = (int32_t{c.left} + c.right - w) >> 1;
            // Centred across, with a third of the spare height above. For a 340 by 92 dialog in an
            // area with top 20, left 0, bottom 480 and right 640, left is 150 and top is 20 + 368
            // / 3 = 142.
            const int32_t top = c.top + (int32_t{c.bottom} - c.top - hgt) / 3;
            MoveWindow(GetDialogWindow(dialog), static_cast<SInt16>(left), static_cast<SInt16>(top), false);
        }
    }
    (*h)->dialog = dialog;
    CloseComponentResFile(own);
    UseResFile(previous);
    // The first byte is the length, so an empty prompt leaves the item as the resource made it.
    if (dialog && (*h)->prompt[0] != 0) {
        OnMainDevice main;
        VYSetDialogItemText(dialog, kStdProgressPromptItem, (*h)->prompt);
    }
    (*h)->fillColor = kGrey;
    (*h)->emptyColor = kPaleBlue;
    if (dialog) {
        Rect bounds{};
        GetWindowBounds(GetDialogWindow(dialog), kWindowContentRgn, &bounds);
        // One active screen under the dialog with 7 bits a pixel or fewer is enough to switch the
        // plain bar to black on white; 8 bits keep grey on pale blue. The dialog must already be
        // in its final place.
        for (GDHandle d = GetDeviceList(); d && *d; d = GetNextDevice(d)) {
            Rect overlap{};
            if (!((*d)->gdFlags & kScreenDeviceActive) || !SectRect(&bounds, &(*d)->gdRect, &overlap)) continue;
            if ((*d)->gdPMap && *(*d)->gdPMap && (*(*d)->gdPMap)->pixelSize <= 7) {
                (*h)->fillColor = kBlack;
                (*h)->emptyColor = kWhite;
            }
        }
    }
    // Success is returned even when no dialog could be made. Updates then do nothing and report no
    // cancel, so the operation goes on without a display.
    return kErrNone;
}

VYStatus ProgressUpdateMessage(StdProgressHandle h, Fixed completeness, Boolean* cancelled) {
    if (cancelled) *cancelled = false;
    if (!(*h)->dialog) return kErrNone;
    // The block is locked while its fields are used across drawing and event calls.
    const SInt8 state = HGetState(reinterpret_cast<Handle>(h));
    HLock(reinterpret_cast<Handle>(h));
    StdProgressGlobals& g = **h;
    {
        InDialogPort port(g.dialog);
        if (!VYIsWindowVisible(GetDialogWindow(g.dialog))) ShowFirst(g);
        // Fixed 0x10000 is 1.0, so the bar cannot run past either end.
        completeness = std::clamp<Fixed>(completeness, 0, 0x10000);
        const Rect box = ItemBox(g.dialog, kStdProgressBarItem);
        if (g.useAppearance) {
            // Half done, 0x8000, gives 0x8000 * 5000 >> 16 = 2500 steps.
            VYSetProgressBarValue(g.bar, static_cast<SInt32>((int64_t{completeness} * kStdProgressBarSteps) >> 16));
        } else {
            const int32_t width = box.right - box.left;
            // With a box from 14 to 326 the width is 312, so 0x8000 fills 156 pixels and the
            // painted part ends at 170. Only the filled part is painted here; ShowFirst laid down
            // the empty colour.
            const int32_t filled = static_cast<int32_t>((int64_t{completeness} * width) >> 16);
            const Rect part{static_cast<SInt16>(box.top + 1), box.left, static_cast<SInt16>(box.bottom - 1),
                            static_cast<SInt16>(box.left + filled)};
            RGBColor fore{};
            GetForeColor(&fore);
            RGBForeColor(&g.fillColor);
            if (filled > 0) PaintRect(&part);
            RGBForeColor(&fore);
        }
        Boolean cancel = false;
        LookForCancel(g, &cancel);
        if (cancelled) *cancelled = cancel;
    }
    // Puts back the earlier state instead of simply unlocking, so a caller's own lock survives.
    // The port has been restored by now, as its scope ended above.
    HSetState(reinterpret_cast<Handle>(h), state);
    return kErrNone;
}

// The stored prompt and last operation outlive the dialog, so a later open for the same operation
// shows the same text without a new lookup.
VYStatus ProgressCloseMessage(StdProgressHandle h) {
    DisposeDialog(**h);
    return kErrNone;
}

VYStatus ProgressSetPrompt(StdProgressHandle h, ConstStringPtr prompt) {
    if (!prompt) return kErrParam;
    // Copies the length byte and the text, 8 bytes for "Copying". The copy is kept even with no
    // dialog up, and ProgressOpenMessage applies it later.
    std::memcpy((*h)->prompt, prompt, static_cast<size_t>(prompt[0]) + 1);
    if ((*h)->dialog && prompt[0] != 0) {
        OnMainDevice main;
        VYSetDialogItemText((*h)->dialog, kStdProgressPromptItem, prompt);
    }
    return kErrNone;
}

}  // namespace stdprogress
