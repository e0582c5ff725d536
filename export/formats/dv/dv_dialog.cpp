// The DV exporter's settings dialog (-19174): the television system, locked audio and the sample
// rate, the format (DV, DVCPRO, DVCPRO50), scanning and aspect, and the scaling method. DVCPRO and
// DVCPRO50 carry locked 48 kHz audio: choosing either forces both and shuts them; going back to DV
// gives the values shown before. Nothing is stored unless the dialog is accepted.
#include "export/formats/dv/dv_internal.h"
#include "host/components/component_kit.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"

namespace dvexport {

namespace {

// Runs the settings dialog in one call and copies its controls into the exporter instance on OK.
// Opening goes in a fixed order: the component's resource file, the dialog, the pop-up menus, then
// the values from the instance; closing undoes these in reverse. While the loop runs, the choices
// live in the controls and in a few locals, so Cancel has nothing to undo. The small helpers reach
// a control by its item number, and PopUps owns the five menus between Attach and Detach.
constexpr SInt16 kDialogKind = 7;
constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;  // -2098: no user interface on this thread
// HiliteControl takes part code 255 as inactive: the control is greyed and does not track the
// mouse.
constexpr SInt16 kInactive = 255;
// These are positions in kRateMenu, so the two have to keep the same order; 0 is left free to mean
// no matching rate.
constexpr SInt16 kRate32 = 1, kRate44 = 2, kRate48 = 3;
constexpr SInt16 kFormatItemDV = 1, kFormatItemDVCPRO = 2, kFormatItemDVCPRO50 = 3;

VYControlHandle Control(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(dialog, item, &c);
    return c;
}

// A missing control reads as 0, the same as a cleared check box or a pop-up with no item chosen.
SInt16 Value(DialogRef dialog, SInt16 item) {
    VYControlHandle c = Control(dialog, item);
    return c ? GetControlValue(c) : 0;
}

void SetValue(DialogRef dialog, SInt16 item, SInt16 value) {
    if (VYControlHandle c = Control(dialog, item)) SetControlValue(c, value);
}

void SetActive(DialogRef dialog, SInt16 item, bool active) {
    if (VYControlHandle c = Control(dialog, item)) HiliteControl(c, active ? 0 : kInactive);
}

// The rate is 16.16 fixed point, so 44100 Hz is 44100 shifted left by 16 and gives item 2. A rate
// with a fraction, such as 44100.5, gives 0 and is not rounded to a menu entry.
SInt16 RateItem(UnsignedFixed rate) {
    switch (rate >> 16) {
    case 32000: return (rate & 0xFFFF) ? 0 : kRate32;
    case 44100: return (rate & 0xFFFF) ? 0 : kRate44;
    case 48000: return (rate & 0xFFFF) ? 0 : kRate48;
    default: return 0;
    }
}

SInt16 FormatItem(OSType format) {
    if (format == kFormatDVCPRO) return kFormatItemDVCPRO;
    if (format == kFormatDVCPRO50) return kFormatItemDVCPRO50;
    return kFormatItemDV;
}

// The pop-ups' menus, in the menu list while the dialog runs.
struct PopUps {
    // kItems and kMenus run in parallel, and menus[] uses the same index. SpitDVCDoUserDialog
    // counts on the format being at index 1.
    static constexpr SInt16 kItems[] = {kDVItemRate, kDVItemFormat, kDVItemScan, kDVItemAspect, kDVItemScalingMethod};
    static constexpr SInt16 kMenus[] = {kDVRateMenuID, kDVFormatMenuID, kDVScanMenuID, kDVAspectMenuID,
                                        kDVScalingMenuID};
    VYMenuHandle menus[5] = {};

    void Attach(DialogRef dialog) {
        for (int i = 0; i < 5; ++i) {
            VYControlHandle popup = Control(dialog, kItems[i]);
            // The menu comes from the open resource files, so the component's file has to be open
            // before Attach runs.
            menus[i] = GetMenu(kMenus[i]);
            if (!popup || !menus[i]) continue;
            // Position -1 puts the menu in the part of the menu list kept for submenus and
            // pop-ups, not in the menu bar.
            InsertMenu(menus[i], -1);
            // The value is read before the menu is swapped and written back after it. A pop-up
            // standing at 0 moves to item 1, as menu items count from one.
            const SInt16 value = GetControlValue(popup);
            SetControlPopupMenuHandle(popup, menus[i]);
            SetControlPopupMenuID(popup, kMenus[i]);
            SetControlValue(popup, value ? value : 1);
        }
    }
    // The control lets go of its menu before the menu is disposed, so it never holds a dead
    // handle. Cleared entries make a second call do nothing, and a null dialog still frees the
    // menus.
    void Detach(DialogRef dialog) {
        for (int i = 0; i < 5; ++i) {
            if (!menus[i]) continue;
            DeleteMenu(kMenus[i]);
            if (VYControlHandle popup = dialog ? Control(dialog, kItems[i]) : nullptr)
                SetControlPopupMenuHandle(popup, nullptr);
            DisposeMenu(menus[i]);
            menus[i] = nullptr;
        }
    }
};

}  // namespace

Boolean spitDVCDialogFilterProc(DialogRef dialog, EventRecord* event, int16_t* itemHit) {
    return VYStdDialogFilterProc(dialog, event, itemHit, 0);
}

// Cancelling returns kErrNone with the flag set. When no user interface is allowed, the flag is
// set and an error comes back too. A missing resource file or template gives kErrResNotFound with
// the flag left false.
VYStatus SpitDVCDoUserDialog(SpitDVCInstance* g, Movie, Track, TimeValue, TimeValue, Boolean* cancelled) {
    if (cancelled) *cancelled = false;
    if (!VYUserInterfaceAllowed()) {
        if (cancelled) *cancelled = true;
        return kErrDialogsNotAllowed;
    }
    const SInt16 previous = CurResFile();
    const SInt16 own = OpenComponentResFile(g->self);
    DialogRef dialog = nullptr;
    PopUps popUps;
    if (own == kResFileNotOpened ||
        !(dialog = VYGetNewDialog(kSpitDVCDialogID, nullptr, reinterpret_cast<WindowRef>(-1), kDialogKind))) {
        if (own != kResFileNotOpened) CloseComponentResFile(own);
        UseResFile(previous);
        return kErrResNotFound;
    }
    popUps.Attach(dialog);

    // Set-up: without a DVCPRO50 compressor the format cannot be chosen, nor kept.
    OSType format = g->format;
    // Item 3 is the last in its menu, so deleting it leaves DV and DVCPRO at 1 and 2 and lowers
    // the maximum to 2. Only the local format falls back to DV here; the instance keeps its own
    // until OK.
    if (!HasDVCPRO50Compressor()) {
        if (VYMenuHandle m = popUps.menus[1]) {
            DeleteMenuItem(m, kFormatItemDVCPRO50);
            SetControlMaximum(Control(dialog, kDVItemFormat), CountMenuItems(m));
        }
        if (format == kFormatDVCPRO50) format = kFormatDV;
    }
    SetValue(dialog, kDVItemNTSC, g->ntsc ? 1 : 0);
    SetValue(dialog, kDVItemPAL, g->ntsc ? 0 : 1);
    SetValue(dialog, kDVItemLock, g->locked ? 1 : 0);
    if (const SInt16 rate = RateItem(g->sampleRate)) SetValue(dialog, kDVItemRate, rate);
    // By the time ModalDialog reports the format pop-up, the control already holds the new item.
    // This local remembers the one before it, so the loop can tell which way the change went.
    SInt16 shownFormat = FormatItem(format);
    SetValue(dialog, kDVItemFormat, shownFormat);
    SetValue(dialog, kDVItemScan, g->progressive ? 2 : 1);
    SetValue(dialog, kDVItemAspect, g->wide ? 2 : 1);
    // Passing false only makes the two controls active again; putting the earlier values back is
    // up to the caller.
    auto forceProfessional = [&](bool forced) {
        if (forced) {
            SetValue(dialog, kDVItemLock, 1);
            SetValue(dialog, kDVItemRate, kRate48);
        }
        SetActive(dialog, kDVItemLock, !forced);
        SetActive(dialog, kDVItemRate, !forced);
    };
    forceProfessional(shownFormat != kFormatItemDV);
    const bool scaling = g->scalingMode == kScalingLetterbox || g->scalingMode == kScalingTrim;
    SetValue(dialog, kDVItemScale, scaling ? 1 : 0);
    if (scaling) SetValue(dialog, kDVItemScalingMethod, g->scalingMode == kScalingTrim ? 2 : 1);
    SetActive(dialog, kDVItemScalingMethod, scaling);
    // The DV values that DVCPRO's forcing hides, given back when DV is chosen again.
    SInt16 savedLock = Value(dialog, kDVItemLock), savedRate = Value(dialog, kDVItemRate);
    if (!VYIsWindowVisible(GetDialogWindow(dialog))) ShowWindow(GetDialogWindow(dialog));

    for (bool done = false; !done;) {
        SInt16 item = 0;
        ModalDialog(spitDVCDialogFilterProc, &item);
        switch (item) {
        case kDVItemOK: {
            g->ntsc = Value(dialog, kDVItemNTSC) != 0;
            g->locked = Value(dialog, kDVItemLock) != 0;
            const SInt16 rate = Value(dialog, kDVItemRate);
            // Each rate is unsigned because 48000 shifted left by 16 is 3145728000, which a signed
            // 32-bit number cannot hold. An unset pop-up, value 0, ends as 32 kHz.
            g->sampleRate = (rate == kRate44 ? 44100u : rate == kRate48 ? 48000u : 32000u) << 16;
            const SInt16 f = Value(dialog, kDVItemFormat);
            g->format = f == kFormatItemDVCPRO ? kFormatDVCPRO : f == kFormatItemDVCPRO50 ? kFormatDVCPRO50 : kFormatDV;
            g->progressive = Value(dialog, kDVItemScan) == 2;
            g->wide = Value(dialog, kDVItemAspect) == 2;
            g->scalingMode = !Value(dialog, kDVItemScale)                  ? 0
                             : Value(dialog, kDVItemScalingMethod) == 2 ? kScalingTrim
                                                                        : kScalingLetterbox;
            done = true;
            break;
        }
        case kDVItemCancel:
            if (cancelled) *cancelled = true;
            done = true;
            break;
        // The two radio buttons are not linked by the system, so both are written on a click to
        // keep exactly one of them on.
        case kDVItemNTSC:
        case kDVItemPAL:
            SetValue(dialog, kDVItemNTSC, item == kDVItemNTSC ? 1 : 0);
            SetValue(dialog, kDVItemPAL, item == kDVItemPAL ? 1 : 0);
            break;
        case kDVItemLock: SetValue(dialog, kDVItemLock, Value(dialog, kDVItemLock) ? 0 : 1); break;
        case kDVItemScale: {
            const bool on = Value(dialog, kDVItemScale) == 0;
            SetValue(dialog, kDVItemScale, on ? 1 : 0);
            SetActive(dialog, kDVItemScalingMethod, on);
            break;
        }
        // Going from DV to DVCPRO saves lock and rate and forces them. DVCPRO to DVCPRO50 takes
        // neither branch, so the forced values do not overwrite the saved ones, and a later return
        // to DV still finds them.
        case kDVItemFormat: {
            const SInt16 chosen = Value(dialog, kDVItemFormat);
            if (chosen != kFormatItemDV && shownFormat == kFormatItemDV) {
                savedLock = Value(dialog, kDVItemLock);
                savedRate = Value(dialog, kDVItemRate);
                forceProfessional(true);
            } else if (chosen == kFormatItemDV && shownFormat != kFormatItemDV) {
                SetValue(dialog, kDVItemLock, savedLock);
                SetValue(dialog, kDVItemRate, savedRate);
                forceProfessional(false);
            }
            shownFormat = chosen;
            break;
        }
        default: break;
        }
    }
    // Detach needs the dialog's controls, so it comes before the dialog is closed, and the
    // resource file goes last because the menus and the dialog were loaded from it.
    popUps.Detach(dialog);
    VYCloseDialog(dialog);
    CloseComponentResFile(own);
    UseResFile(previous);
    return kErrNone;
}

}  // namespace dvexport
