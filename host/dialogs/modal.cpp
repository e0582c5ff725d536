#include "host/dialogs/modal.h"

#include <algorithm>

#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/events.h"
#include "host/dialogs/run_loop_timers.h"
#include "host/dialogs/window_internal.h"
#include "host/dialogs/windows.h"

namespace {

struct PendingChoice {
    DialogRef dialog = nullptr;
    SInt16 item = 0;
    SInt16 value = 0;
};
thread_local PendingChoice tChoice;

bool Inside(const Rect& r, Point p) {
    return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom;
}

uint8_t BaseKind(uint8_t kind) {
    return static_cast<uint8_t>(kind & ~kDialogItemDisabled);
}

// Whether an item of the dialog can be hit: there, shown, enabled, and an active control when it is one.
bool Hittable(DialogRef d, SInt16 n) {
    if (n < 1 || static_cast<size_t>(n) > d->items.size()) return false;
    const DialogItem& i = *d->items[static_cast<size_t>(n) - 1];
    if (i.hidden || (i.kind & kDialogItemDisabled)) return false;
    return i.control.active;
}

// The events the loop takes from the queue: all but the update events of windows other than its own.
bool TakeQueued(WindowRef window, EventRecord* e) {
    const SInt16 all = static_cast<SInt16>(kEveryEvent & ~EventMaskOf(kUpdateEvt));
    if (vistrel::windows::TakeEvent(all, e)) return true;
    EventRecord u{};
    if (EventAvail(EventMaskOf(kUpdateEvt), &u) && u.what == kUpdateEvt &&
        u.message == reinterpret_cast<uintptr_t>(window))
        return vistrel::windows::TakeEvent(EventMaskOf(kUpdateEvt), e);
    return false;
}

}  // namespace

VYStatus VYInstallDialogEventHandlers(DialogRef dialog, VYDialogEventProcPtr proc, void* refCon, UInt32) {
    if (!dialog) return kErrParam;
    dialog->eventProc = proc;
    dialog->eventRefCon = refCon;
    return kErrNone;
}

VYStatus RunAppModalLoopForWindow(WindowRef window) {
    if (!window) return kErrParam;
    window->quitModal = false;
    window->modalCommand = 0;
    for (int n = 0; n < kVYMostModalLoopEvents && !window->quitModal; ++n) {
        EventRecord e{};
        bool scripted = false;
        if (!TakeQueued(window, &e)) {
            SInt16 answer = 0;
            if (!VYNextDialogScriptEvent(window, &e, &answer)) break;  // nothing left: cancelled
            scripted = true;
        }
        SInt32 result = 0;
        if (window->eventProc) {
            window->eventProc(nullptr, &e, &result, window->eventRefCon);
        } else {
            DialogRef hitDialog = nullptr;
            SInt16 item = 0;
            if (DialogSelect(&e, &hitDialog, &item) && hitDialog == window && (item == 1 || item == 2)) result = item;
        }
        // The run loop turns with the modal loop: the timers due by now fire after the event.
        if (result == 0) VYRunLoopFireDueTimers();
        if (scripted) VYDialogScriptStepDone(window);
        if (result != 0) {
            window->modalCommand = result == 1 ? kVYCommandOK : kVYCommandCancel;
            return kErrNone;
        }
    }
    if (window->modalCommand == 0) window->modalCommand = kVYCommandCancel;
    return kErrNone;
}

VYStatus QuitAppModalLoopForWindow(WindowRef window) {
    if (!window) return kErrParam;
    window->quitModal = true;
    return kErrNone;
}

OSType VYGetModalLoopCommand(WindowRef window) {
    return window ? window->modalCommand : 0;
}

void VYSetPendingPopupChoice(DialogRef dialog, SInt16 item, SInt16 value) {
    tChoice = PendingChoice{dialog, item, value};
}

Boolean IsDialogEvent(const EventRecord* event) {
    if (!event) return false;
    if (event->what == kMouseDown) {
        WindowRef w = nullptr;
        FindWindow(event->where, &w);
        return w != nullptr && !w->items.empty();
    }
    return vistrel::windows::FrontDialog() != nullptr && event->what != kNullEvent;
}

Boolean VYStdDialogFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit, SInt32 flags) {
    if (!(flags & kVYStdFilterKeys) || !dialog || !event || event->what != kKeyDown) return false;
    const auto c = static_cast<unsigned char>(event->message & 0xFF);
    const bool command = (event->modifiers & 0x0100) != 0;
    SInt16 item = 0;
    if (!command && (c == 0x0D || c == 0x03)) item = 1;
    else if ((c == 0x1B && !command) || (c == '.' && command)) item = 2;
    if (item == 0 || !Hittable(dialog, item)) return false;
    if (itemHit) *itemHit = item;
    return true;
}

Boolean DialogSelect(const EventRecord* event, DialogRef* dialog, SInt16* itemHit) {
    if (dialog) *dialog = nullptr;
    if (itemHit) *itemHit = 0;
    if (!event) return false;
    DialogRef d = vistrel::windows::FrontDialog();
    auto hit = [&](DialogRef which, SInt16 item) {
        if (dialog) *dialog = which;
        if (itemHit) *itemHit = item;
        return true;
    };
    switch (event->what) {
        case kKeyDown:
        case kAutoKey: {
            if (!d) return false;
            const auto c = static_cast<unsigned char>(event->message & 0xFF);
            const bool command = (event->modifiers & 0x0100) != 0;
            if (event->what == kKeyDown && !command && (c == 0x0D || c == 0x03) && Hittable(d, 1)) return hit(d, 1);
            if (event->what == kKeyDown && ((c == 0x1B && !command) || (c == '.' && command)) && Hittable(d, 2))
                return hit(d, 2);
            if (command) return false;
            if (VYTypeIntoDialog(d, event)) return hit(d, d->focusItem);
            return false;
        }
        case kMouseDown: {
            WindowRef w = nullptr;
            FindWindow(event->where, &w);
            if (w == nullptr || w->items.empty()) return false;
            d = w;
            const Point local = vistrel::windows::GlobalToPort(d->port, event->where);
            for (size_t k = 0; k < d->items.size(); ++k) {
                DialogItem& i = *d->items[k];
                const auto n = static_cast<SInt16>(k + 1);
                if (!Inside(i.box, local) || i.hidden) continue;
                // A group box only frames the items inside it: the click goes to them.
                if (BaseKind(i.kind) == kDialogItemGroupBox) continue;
                if (!Hittable(d, n)) return false;
                switch (BaseKind(i.kind)) {
                    case kDialogItemEditText:
                        SelectDialogItemText(d, n, static_cast<SInt16>(i.text.size()),
                                             static_cast<SInt16>(i.text.size()));
                        return hit(d, n);
                    case kDialogItemPopUp:
                        if (tChoice.dialog == d && tChoice.item == n) {
                            SetControlValue(&i.control, tChoice.value);
                            tChoice = PendingChoice{};
                        }
                        // The menu is taken down at the release.
                        GetNextEvent(EventMaskOf(kMouseUp), nullptr);
                        return hit(d, n);
                    case kDialogItemButton:
                    case kDialogItemBevelButton:
                    case kDialogItemCheckBox:
                    case kDialogItemRadioButton:
                    case kDialogItemSlider:
                    case kDialogItemKnob:
                    case kDialogItemLittleArrows:
                        if (TrackControl(&i.control, local, nullptr) == kControlNoPart) return false;
                        return hit(d, n);
                    default:
                        return hit(d, n);
                }
            }
            return false;
        }
        case kUpdateEvt: {
            auto* w = reinterpret_cast<WindowRef>(event->message);
            if (w == nullptr || w->items.empty()) return false;
            BeginUpdate(w);
            DrawDialog(w);
            EndUpdate(w);
            return false;
        }
        default:
            return false;
    }
}

// ---- Sheets ----

bool VYIsSheet(const SCSheetInfo* info) {
    return info != nullptr && info->recordSize >= static_cast<int32_t>(sizeof(SCSheetInfo)) &&
           info->parentWindow != nullptr;
}

void VYShowSheetWindow(WindowRef window, const SCSheetInfo* info) {
    if (!window) return;
    if (VYIsSheet(info)) {
        auto* parent = static_cast<WindowRef>(info->parentWindow);
        window->sheetParent = parent;
        const int w = window->content.right - window->content.left;
        const int pw = parent->content.right - parent->content.left;
        MoveWindow(window, static_cast<SInt16>(parent->content.left + (pw - w) / 2), parent->content.top, false);
    }
    ShowWindow(window);
}

void VYHideSheetWindow(WindowRef window, const SCSheetInfo*) {
    if (!window) return;
    HideWindow(window);
    window->sheetParent = nullptr;
}

WindowRef VYGetSheetParent(WindowRef window) {
    return window ? window->sheetParent : nullptr;
}
