// The FLC exporter's settings dialog (-19172): the palette choice and the frame rate, typed or
// chosen from a menu of common rates (string list -19173); the frame-rate menu rebuilt from the typed
// text, the key filter that refuses letters, and the group frames.
#include <cstring>
#include <string>

#include "export/formats/flc/flc_internal.h"
#include "export/utils/frame_rate_dialog.h"
#include "export/utils/frame_rate_text.h"
#include "host/components/component_kit.h"
#include "host/core/fixmath.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/text/port_text.h"

namespace spitflc {

namespace {

// Shows the modal settings dialog and stores the palette choice and frame rate in the instance
// when the user accepts them. The dialog window's refCon carries the instance, which is how the
// menu callback finds it. The filter gets AdjustFramesMenu as a callback, so the rate menu can
// follow the typed text while ModalDialog runs. The palette choice lives in a local variable and
// the rate in the edit field until OK, so cancelling drops both edits.
constexpr SInt16 kDialogKind = 7;
constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;  // -2098: no user interface on this thread
// 512 frames a second in 16.16, or 0x02000000. The limit itself is accepted.
constexpr Fixed kMaxFrameRate = 512 << 16;

SpitFLCInstance* InstanceOf(DialogRef dialog) {
    return reinterpret_cast<SpitFLCInstance*>(GetWRefCon(GetDialogWindow(dialog)));
}

void fixTextItemSize(DialogRef dialog, SInt16 item) {
    uint8_t kind = 0;
    Rect box{};
    Str255 text{};
    if (VYGetDialogItem(dialog, item, &kind, &box, text)) return;
    // The left edge stays and the right one follows the text: with left at 20 and a text 80 wide,
    // right becomes 102.
    box.right = static_cast<int16_t>(box.left + StringWidth(text) + 2);
    VYSetDialogItem(dialog, item, kind, &box);
}

}  // namespace

void AdjustFramesMenu(DialogRef dialog) {
    // The refCon must already be set; without an instance the menu is left as it is.
    if (SpitFLCInstance* g = InstanceOf(dialog))
        FillFrameRateMenu(dialog, g->self, kFLCFrameRateList, kFLCItemRate, kFLCItemRateMenu, false);
}

Boolean spitFLCDialogFilterProc(DialogRef dialog, EventRecord* event, int16_t* itemHit) {
    return FrameRateDialogFilter(dialog, event, itemHit, kFLCItemRateMenu, AdjustFramesMenu);
}

void spitFLCDrawBox(DialogRef dialog, SInt16 item) {
    Rect box{};
    // Returns before the port is changed, so there is nothing to restore on this path.
    if (VYGetDialogItem(dialog, item, nullptr, &box, nullptr)) return;
    GrafPtr saved = nullptr;
    // The frame is drawn in the current port, so the dialog's port is made current and the earlier
    // one put back for whatever draws next.
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    VYFrameGrayRect(&box);
    SetPort(saved);
}

VYStatus SpitFLCDoUserDialog(SpitFLCInstance* g, Movie, Track, TimeValue, TimeValue, Boolean* cancelled) {
    if (cancelled) *cancelled = false;
    if (!VYUserInterfaceAllowed()) {
        // Reports a cancel as well as an error, so a caller that looks at either one stops.
        if (cancelled) *cancelled = true;
        return kErrDialogsNotAllowed;
    }
    // Written to the instance before the dialog opens, so the default remains even after Cancel.
    if (g->frameRate == kFrameRateNotSet) g->frameRate = Long2Fix(10);
    SInt32 choice = g->colorTableChoice;

    // Noted before the component's resource file opens, because opening it changes the current
    // file.
    const SInt16 previous = CurResFile();
    const SInt16 own = OpenComponentResFile(g->self);
    VYStatus status = kErrNone;
    DialogRef dialog = nullptr;
    VYMenuHandle menu = nullptr;
    if (own == kResFileNotOpened) {
        status = ResError() ? ResError() : kErrResNotFound;
    } else if (!(dialog = VYGetNewDialog(kFLCDialogID, nullptr, reinterpret_cast<WindowRef>(-1), kDialogKind))) {
        status = kErrResNotFound;
    } else {
        // Has to come before AdjustFramesMenu and ModalDialog, which reach the instance through
        // this refCon.
        SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(g));
        if (VYControlHandle rate = FrameRateDialogControl(dialog, kFLCItemRate)) {
            const OSType roman = FourCC("prmn");
            SetControlData(rate, 0, FourCC("kscr"), sizeof roman, &roman);
        }
        if (g->themedDrawing) {
            fixTextItemSize(dialog, kFLCItemRateTitle);
            fixTextItemSize(dialog, kFLCItemPaletteTitle);
        }
        VYSetDialogItemUserProc(dialog, kFLCItemPaletteBox, spitFLCDrawBox);
        VYSetDialogItemUserProc(dialog, kFLCItemRateBox, spitFLCDrawBox);
        // A rate of 0 leaves the field with the text from the dialog's resource.
        if (g->frameRate != 0) {
            SetFrameRateDialogItemText(dialog, kFLCItemRate, ExportFrameRateText(g->frameRate));
            SelectDialogItemText(dialog, kFLCItemRate, 0, 32767);
        }
        VYControlHandle popup = FrameRateDialogControl(dialog, kFLCItemRateMenu);
        menu = GetMenu(kFLCFramesMenuID);
        if (menu && popup) {
            // Position -1 puts the menu among the submenus and pop-ups, not in the menu bar.
            InsertMenu(menu, -1);
            SetControlPopupMenuHandle(popup, menu);
            SetControlPopupMenuID(popup, kFLCFramesMenuID);
        }
        AdjustFramesMenu(dialog);
        // Read after the menu is filled, as the value that later picks are compared with.
        SInt16 initial = popup ? GetControlValue(popup) : 0;
        for (bool done = false; !done;) {
            // Sets the three palette buttons on every pass, so a click shows on the next one.
            // Choices are item offsets plus 1: the item after kFLCItemFromMovie stands for 2. The
            // item numbers must therefore stay consecutive.
            for (SInt16 item = kFLCItemFromMovie; item <= kFLCItemSystem; ++item)
                if (VYControlHandle c = FrameRateDialogControl(dialog, item))
                    SetControlValue(c, item - kFLCItemFromMovie + 1 == choice);
            if (!VYIsWindowVisible(GetDialogWindow(dialog))) ShowWindow(GetDialogWindow(dialog));
            SInt16 item = 0;
            ModalDialog(spitFLCDialogFilterProc, &item);
            switch (item) {
                case kFLCItemOK: {
                    const std::string text = FrameRateDialogItemText(dialog, kFLCItemRate);
                    // This break leaves the switch, not the loop, so the dialog stays up for
                    // another try.
                    if (RefuseFrameRateCharacter(dialog, kFLCItemRate, text)) break;
                    Fixed rate = 0;
                    const bool valid = ExportFrameRateFromText(text, &rate);
                    if (valid && rate == 0) SetFrameRateDialogItemText(dialog, kFLCItemRate, "0");
                    // 600 is refused as too high and 512 passes. Input that comes to a rate of 0
                    // has just been rewritten as "0" and is refused here too.
                    if (!valid || rate <= 0 || rate > kMaxFrameRate) {
                        RefuseFrameRate(dialog, kFLCItemRate);
                        break;
                    }
                    // The only place where the user's edits reach the instance.
                    g->frameRate = rate;
                    g->colorTableChoice = choice;
                    done = true;
                    break;
                }
                case kFLCItemCancel:
                    // The status stays kErrNone, so a caller learns of the cancel only through
                    // this flag.
                    if (cancelled) *cancelled = true;
                    done = true;
                    break;
                case kFLCItemFromMovie:
                case kFLCItemStored:
                case kFLCItemSystem:
                    choice = item - kFLCItemFromMovie + 1;
                    break;
                case kFLCItemRateMenu:
                    // Picking the entry that is already current leaves the typed text alone.
                    if (popup && menu && GetControlValue(popup) != initial) {
                        Str255 chosen{};
                        GetMenuItemText(menu, GetControlValue(popup), chosen);
                        VYSetDialogItemText(dialog, kFLCItemRate, chosen);
                        SelectDialogItemText(dialog, kFLCItemRate, 0, 32767);
                        initial = GetControlValue(popup);
                    }
                    break;
                default:
                    break;
            }
        }
        // The menu leaves the menu list and the control before it is disposed, so neither still
        // refers to it when the dialog closes.
        DeleteMenu(kFLCFramesMenuID);
        if (popup) SetControlPopupMenuHandle(popup, nullptr);
    }
    DisposeMenu(menu);
    VYCloseDialog(dialog);
    // Closed only after the menu and dialog that came from its resources are gone; then the file
    // that was current on entry is made current again.
    if (own != kResFileNotOpened) CloseComponentResFile(own);
    UseResFile(previous);
    return status;
}

}  // namespace spitflc
