// The PNG compressor's settings panel and dialog: the interlace check box and the filter pop-up, embedded in
// a host's compression dialog through the item calls or shown by RequestSettings.
#include "codecs/image/png/png_compress_routines.h"
#include "codecs/image/png/png_compressor.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"

namespace {

// RequestSettings answers its dialog at most this many rounds; a responder that never ends it cancels.
constexpr int kMostRounds = 10000;

// Filter pop-up items for the filter settings.
SInt16 MenuItemOf(OSType filter) {
    // Filters 0 to 4 sit at items 3 to 7, so filter 4 shows as item 7. A value that is neither one
    // of these nor kPNGFilterAdaptive falls back to item 1.
    if (filter <= 4) return static_cast<SInt16>(3 + filter);
    return filter == kPNGFilterAdaptive ? 8 : 1;
}

// The inverse of MenuItemOf. Items outside 3 to 8 read as kPNGFilterBest, so an unknown setting
// shown as item 1 comes back as kPNGFilterBest when the panel is removed.
OSType FilterOf(SInt16 item) {
    if (item >= 3 && item <= 7) return static_cast<OSType>(item - 3);
    return item == 8 ? kPNGFilterAdaptive : kPNGFilterBest;
}

// The standard filter sees an event first, and the caller's own filter gets only what that one
// declines. The caller's filter is kept in the window's reference constant, which must be set
// before ModalDialog runs; null there means no filter.
Boolean compressPNGFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit) {
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    const auto callers = reinterpret_cast<ModalFilterProcPtr>(GetWRefCon(GetDialogWindow(dialog)));
    return callers ? callers(dialog, event, itemHit) : false;
}

void Toggle(DialogRef dialog, SInt16 item) {
    VYControlHandle box = nullptr;
    if (GetDialogItemAsControl(dialog, item, &box) == kErrNone)
        SetControlValue(box, static_cast<SInt16>(1 - GetControlValue(box)));
}

// The component's resources made current for one lookup, the caller's current file restored after.
struct ComponentResources {
    // Members are initialised in declaration order, so `saved` must stay declared before `file`:
    // the current file has to be read before opening the component's file can change it.
    explicit ComponentResources(ComponentInstance self)
        : saved(CurResFile()), file(OpenComponentResFile(self)) {}
    ~ComponentResources() {
        if (file != kResFileNotOpened) CloseComponentResFile(file);
        UseResFile(saved);
    }
    SInt16 saved;
    SInt16 file;
};

}  // namespace

VYStatus PNG_CRequestSettings(PNGCompressorGlobals* g, Handle settings, Rect*,
                                     ModalFilterProcPtr filterProc) {
    // Copies for Cancel: reading the settings handle and removing the panel both write to the
    // globals.
    const uint32_t interlace = g->interlace;
    const OSType filter = g->filterSetting;
    ComponentResources resources(g->self);
    DialogRef dialog = VYGetNewDialog(kPNGSettingsPanelID, nullptr, reinterpret_cast<WindowRef>(-1), 7);
    if (!dialog) return kErrMemFull;
    (void)extractPNGSettings(settings, &g->interlace, &g->filterSetting, nullptr);
    // The dialog's own items 1 and 2 end it, so the panel's items start after an offset of 2: the
    // check box is item 3 and the pop-up item 4.
    PNG_CDITLInstall(g, dialog, 2);
    SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(filterProc));
    ShowWindow(GetDialogWindow(dialog));
    SInt16 item = 0;
    for (int round = 0;; ++round) {
        ModalDialog(compressPNGFilterProc, &item);
        // On the last permitted round anything but item 1 becomes a cancel, while an OK given on
        // that round still counts.
        if (round + 1 >= kMostRounds && item != 1) item = 2;
        if (item == 1 || item == 2) break;
        if (item == 3) Toggle(dialog, 3);
    }
    // Removal copies the controls' values into the globals, so it must come before
    // PNG_CGetSettings reads them and before the dialog that owns the controls is closed.
    PNG_CDITLRemove(g, dialog, 2);
    if (item == 1) {
        if (settings) (void)PNG_CGetSettings(g, settings);
    } else {
        g->interlace = interlace;
        g->filterSetting = filter;
    }
    VYCloseDialog(dialog);
    return kErrNone;
}

// Answers only a request whose width is -1. The item list is handed over as a detached handle,
// which the caller then owns.
VYStatus PNG_CGetDITLForSize(PNGCompressorGlobals* g, Handle* ditl, Point* requestedSize) {
    if (!requestedSize || requestedSize->h != -1) return static_cast<VYStatus>(0x80008002);
    if (!ditl) return kErrParam;
    ComponentResources resources(g->self);
    Handle h = GetResource(FourCC("dito"), kPNGSettingsPanelID);
    VYStatus err = ResError();
    if (h) {
        // Detached, the handle outlives the component's resource file, which closes when this
        // method returns.
        DetachResource(h);
        err = ResError();
    }
    *ditl = h;
    return err;
}

VYStatus PNG_CDITLInstall(PNGCompressorGlobals* g, DialogRef dialog, int16_t itemOffset) {
    VYControlHandle box = nullptr, popUp = nullptr;
    if (GetDialogItemAsControl(dialog, static_cast<SInt16>(itemOffset + 1), &box) == kErrNone)
        SetControlValue(box, static_cast<SInt16>(g->interlace));
    VYMenuHandle menu = nullptr;
    {
        ComponentResources resources(g->self);
        menu = GetMenu(kPNGFilterMenuID);
    }
    // Inserting at -1 puts the menu among the pop-up and submenus of the menu list, where
    // PNG_CDITLRemove finds it again by its ID.
    if (menu) InsertMenu(menu, -1);
    if (GetDialogItemAsControl(dialog, static_cast<SInt16>(itemOffset + 2), &popUp) == kErrNone) {
        SetControlPopupMenuHandle(popUp, menu);
        SetControlPopupMenuID(popUp, kPNGFilterMenuID);
        SetControlValue(popUp, MenuItemOf(g->filterSetting));
    }
    return kErrNone;
}

VYStatus PNG_CDITLEvent(PNGCompressorGlobals*, DialogRef, int16_t, const EventRecord*, int16_t*,
                               Boolean* handled) {
    if (handled) *handled = false;
    return kErrNone;
}

// Item numbers count from the host's dialog, so with an offset of 2 the check box arrives as item
// 3. The pop-up needs no work here, as its value is read on removal.
VYStatus PNG_CDITLItem(PNGCompressorGlobals*, DialogRef dialog, int16_t itemOffset, int16_t itemNum) {
    if (itemNum - itemOffset == 1) Toggle(dialog, itemNum);
    return kErrNone;
}

// Reads the panel back into the globals; a control that cannot be found leaves its setting as it
// was.
VYStatus PNG_CDITLRemove(PNGCompressorGlobals* g, DialogRef dialog, int16_t itemOffset) {
    VYControlHandle box = nullptr, popUp = nullptr;
    if (GetDialogItemAsControl(dialog, static_cast<SInt16>(itemOffset + 1), &box) == kErrNone)
        g->interlace = GetControlValue(box) ? 1 : 0;
    const bool hasPopUp =
        GetDialogItemAsControl(dialog, static_cast<SInt16>(itemOffset + 2), &popUp) == kErrNone;
    if (hasPopUp) g->filterSetting = FilterOf(GetControlValue(popUp));
    // The handle is looked up before DeleteMenu, which takes the menu out of the list that
    // GetMenuHandle searches.
    VYMenuHandle menu = GetMenuHandle(kPNGFilterMenuID);
    DeleteMenu(kPNGFilterMenuID);
    DisposeMenu(menu);
    if (hasPopUp) {
        SetControlPopupMenuHandle(popUp, nullptr);
        SetControlPopupMenuID(popUp, 0);
    }
    return kErrNone;
}

VYStatus PNG_CDITLValidateInput(PNGCompressorGlobals*, Boolean* ok) {
    if (ok) *ok = true;
    return kErrNone;
}
