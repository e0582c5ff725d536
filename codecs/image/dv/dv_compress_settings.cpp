// The DV compressor's two settings (progressive scan, 16:9 picture): their atom container ('prog' and '16x9'
// under the root 'sean'), their text, the modal settings dialog and the panel a host's compression dialog
// embeds (two pop-ups: menus -19121 and -19122).
#include <cstring>

#include "codecs/common/codec_settings.h"
#include "codecs/image/dv/dv_compressor_routines.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"

namespace {

// Moves the progressive and widescreen bytes between the compressor's globals and three outside
// forms: an atom container, two lines of text and a pair of pop-up menus. extractDVSettings reads
// a container for both DVC_CSetSettings and the modal dialog. The dialog runs on the same routines
// that serve an embedded panel: install the menus, read the pop-ups after an item is hit, then
// read them a last time and remove the menus. While it is open the globals hold the edited values,
// so cancelling has to put the saved ones back.
constexpr OSType kSettingsRoot = FourCC("sean");
// RequestSettings answers its dialog at most this many rounds; a responder that never ends it cancels.
constexpr int kMostRounds = 10000;

// The component's resources made current for one lookup, the caller's current file restored after.
struct ComponentResources {
    // CurResFile must run before OpenComponentResFile, which can change the current file.
    explicit ComponentResources(ComponentInstance self) : saved(CurResFile()), file(OpenComponentResFile(self)) {}
    // The current file is restored even when the component's file could not be opened.
    ~ComponentResources() {
        if (file != kResFileNotOpened) CloseComponentResFile(file);
        UseResFile(saved);
    }
    // A copy would close the same file twice.
    ComponentResources(const ComponentResources&) = delete;
    ComponentResources& operator=(const ComponentResources&) = delete;
    // Must stay declared before file: members are initialised in this order, whatever the
    // constructor's list says.
    SInt16 saved;
    SInt16 file;
};

// Appends one line (a length-prefixed string) and its carriage return.
VYStatus dvcSubstituteAndAppend(const unsigned char* line, Handle text) {
    // Large enough for the longest line: 255 characters plus the return fill 256 bytes. The length
    // byte itself is not copied, so a line of 3 characters appends 4 bytes.
    unsigned char out[256];
    std::memcpy(out, line + 1, line[0]);
    out[line[0]] = 0x0D;
    return PtrAndHand(out, text, static_cast<Size>(line[0]) + 1);
}

// The standard filter has the first say. The caller's own filter comes from the window's reference
// constant, where DVC_CRequestSettings put it; null there means the caller gave none.
Boolean compressDVFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit) {
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    const auto callers = reinterpret_cast<ModalFilterProcPtr>(GetWRefCon(GetDialogWindow(dialog)));
    return callers ? callers(dialog, event, itemHit) : false;
}

// Null when the item is missing or is no control; the callers then skip that pop-up.
VYControlHandle PopUp(DialogRef dialog, int16_t item) {
    VYControlHandle control = nullptr;
    return GetDialogItemAsControl(dialog, item, &control) == kErrNone ? control : nullptr;
}

// The settings the two pop-ups show: the first lists interlaced then progressive, the second 4:3 then 16:9
// (values 3 and 4, when a menu has them, standing for 4:3 and 16:9 again).
void ReadPopUps(DialogRef dialog, int16_t itemOffset, UInt8* progressive, UInt8* widescreen) {
    // Without the control the output keeps the value the caller put in, here and for the aspect
    // below.
    if (VYControlHandle scan = PopUp(dialog, static_cast<int16_t>(itemOffset + 1)))
        *progressive = GetControlValue(scan) == 2 ? 1 : 0;
    if (VYControlHandle aspect = PopUp(dialog, static_cast<int16_t>(itemOffset + 2))) {
        const SInt16 v = GetControlValue(aspect);
        *widescreen = (v == 2 || v == 4) ? 1 : 0;
    }
}

void InstallMenu(DVCCompressorGlobals* g, DialogRef dialog, int16_t item, SInt16 menuID, SInt16 value) {
    VYMenuHandle menu = nullptr;
    {
        // The inner block closes the component's file and restores the caller's before the dialog
        // is touched.
        ComponentResources resources(g->self);
        menu = GetMenu(menuID);
    }
    // Position -1 adds the menu to the menu list without showing it in the menu bar.
    if (menu) InsertMenu(menu, -1);
    if (VYControlHandle control = PopUp(dialog, item)) {
        SetControlPopupMenuHandle(control, menu);
        SetControlPopupMenuID(control, menuID);
        // Set last, as the value is an index into the menu just attached.
        SetControlValue(control, value);
    }
}

void RemoveMenu(DialogRef dialog, int16_t item, SInt16 menuID) {
    // Looked up before DeleteMenu, because the search goes through the menu list that DeleteMenu
    // takes it out of.
    VYMenuHandle menu = GetMenuHandle(menuID);
    DeleteMenu(menuID);
    if (menu) DisposeMenu(menu);
    if (VYControlHandle control = PopUp(dialog, item)) {
        // Cleared so that the control does not go on holding the menu disposed of above.
        SetControlPopupMenuHandle(control, nullptr);
        SetControlPopupMenuID(control, 0);
    }
}

}  // namespace

// Null or empty settings succeed and change nothing. Callers fill the outputs with their current
// values first, since a setting that is absent leaves its output as it was.
VYStatus extractDVSettings(Handle settings, UInt8* progressive, UInt8* widescreen) {
    if (settings == nullptr || GetHandleSize(settings) == 0) return kErrNone;
    // Bytes 16 to 19 are the root atom's type: a handle of fewer than 20 bytes cannot name it.
    if (GetHandleSize(settings) < 20 || LoadBE32(reinterpret_cast<const UInt8*>(*settings) + 16) != kSettingsRoot)
        return kErrParam;
    auto read = [&](OSType type, UInt8* out) {
        if (out == nullptr) return;
        const VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, type, 1, nullptr);
        UInt8 value = 0;
        // Values above 1 are ignored like a missing atom: a progressive byte of 2 keeps the
        // caller's value and is no error.
        if (atom && VYCopyAtomDataToPtr(settings, atom, false, 1, &value, nullptr) == kErrNone && value <= 1)
            *out = value;
    };
    read(kDVCProgressiveProperty, progressive);
    read(kDVCWidescreenProperty, widescreen);
    return kErrNone;
}

VYStatus DVC_CGetSettings(DVCCompressorGlobals* g, Handle settings) {
    if (settings == nullptr) return kErrParam;
    VYAtomContainer container = nullptr;
    VYStatus err = VYNewAtomContainer(&container);
    if (err == kErrNone)
        err = VYInsertChild(container, kParentAtomIsContainer, kDVCProgressiveProperty, 1, 0, 1, &g->progressive,
                            nullptr);
    if (err == kErrNone)
        err = VYInsertChild(container, kParentAtomIsContainer, kDVCWidescreenProperty, 1, 0, 1, &g->widescreen,
                            nullptr);
    // Null here means the container was never made. After a failed insert there is one, so
    // HandOverSettings is still called, with the error passed along.
    if (container == nullptr) return err;
    return HandOverSettings(container, settings, err);
}

VYStatus DVC_CSetSettings(DVCCompressorGlobals* g, Handle settings) {
    if (settings == nullptr) return kErrNone;
    // Works on copies, so a container that is refused leaves the globals untouched and notifies
    // nobody.
    UInt8 progressive = g->progressive, widescreen = g->widescreen;
    if (VYStatus err = extractDVSettings(settings, &progressive, &widescreen)) return err;
    DVCStoreSettings(g, progressive, widescreen);
    return kErrNone;
}

VYStatus DVC_CGetSettingsAsText(DVCCompressorGlobals* g, Handle* text) {
    if (text == nullptr) return kErrParam;
    // Starts empty and grows with each appended line. On success the caller receives it; on
    // failure it is disposed of and *text becomes null.
    Handle h = NewHandle(0);
    if (h == nullptr) return MemErrorOr(kErrMemFull);
    Str255 line{};
    // Strings 1 and 2 name the scan, 3 and 4 the aspect: progressive at 4:3 reads 2, then 3.
    VYStatus err = GetComponentIndString(g->self, line, kDVCSettingsStringsID, g->progressive ? 2 : 1);
    if (err == kErrNone) err = dvcSubstituteAndAppend(line, h);
    if (err == kErrNone) err = GetComponentIndString(g->self, line, kDVCSettingsStringsID, g->widescreen ? 4 : 3);
    if (err == kErrNone) err = dvcSubstituteAndAppend(line, h);
    if (err != kErrNone) {
        DisposeHandle(h);
        h = nullptr;
    }
    *text = h;
    return err;
}

VYStatus DVC_CRequestSettings(DVCCompressorGlobals* g, Handle settings, Rect*, ModalFilterProcPtr filterProc) {
    // Kept for a cancel, because the dialog edits the globals themselves.
    const UInt8 progressive = g->progressive, widescreen = g->widescreen;
    // Stays in force until the function returns, so the dialog is looked up in the component's
    // file.
    ComponentResources resources(g->self);
    DialogRef dialog = VYGetNewDialog(kDVCSettingsDialogID, nullptr, reinterpret_cast<WindowRef>(-1), 7);
    if (dialog == nullptr) return kErrMemFull;
    // The dialog opens on the passed settings. If they cannot be read, the result is ignored and
    // the current values are shown.
    UInt8 p = g->progressive, w = g->widescreen;
    (void)extractDVSettings(settings, &p, &w);
    g->progressive = p;
    g->widescreen = w;
    // Offset 2 skips the dialog's own items 1 and 2, which end it below; the pop-ups are items 3
    // and 4.
    DVC_CDITLInstall(g, dialog, 2);
    // Must precede ModalDialog, whose filter reads the caller's procedure from here.
    SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(filterProc));
    ShowWindow(GetDialogWindow(dialog));
    SInt16 item = 0;
    for (int round = 0;; ++round) {
        ModalDialog(compressDVFilterProc, &item);
        // Rounds count from 0, so round 9999 is the 10000th answer: unless it is item 1, it is
        // turned into a cancel.
        if (round + 1 >= kMostRounds && item != 1) item = 2;
        if (item == 1 || item == 2) break;
        DVC_CDITLItem(g, dialog, 2, item);
    }
    // Reads the pop-ups into the globals once more, so it has to come before the settings are
    // written out and before a cancel restores the old values.
    DVC_CDITLRemove(g, dialog, 2);
    if (item == 1) {
        if (settings) (void)DVC_CGetSettings(g, settings);
    } else {
        g->progressive = progressive;
        g->widescreen = widescreen;
    }
    VYCloseDialog(dialog);
    return kErrNone;
}

VYStatus DVC_CGetDITLForSize(DVCCompressorGlobals* g, Handle* ditl, Point* requestedSize) {
    // Just a horizontal size of -1 is answered; others are refused as an unsupported call.
    if (requestedSize == nullptr || requestedSize->h != -1) return kErrBadComponentSelector;
    if (ditl == nullptr) return kErrParam;
    ComponentResources resources(g->self);
    Handle h = GetResource(FourCC("dito"), kDVCSettingsDialogID);
    VYStatus err = ResError();
    if (h) {
        // Detached so that the handle outlives the component's resource file, which closes on
        // return; from then on it belongs to the caller.
        DetachResource(h);
        err = ResError();
    }
    *ditl = h;
    return err;
}

// Menu values count from 1, so a progressive byte of 0 selects the first entry and 1 the second.
VYStatus DVC_CDITLInstall(DVCCompressorGlobals* g, DialogRef dialog, int16_t itemOffset) {
    InstallMenu(g, dialog, static_cast<int16_t>(itemOffset + 1), kDVCScanMenuID,
                static_cast<SInt16>(g->progressive + 1));
    InstallMenu(g, dialog, static_cast<int16_t>(itemOffset + 2), kDVCAspectMenuID, g->widescreen ? 2 : 1);
    return kErrNone;
}

VYStatus DVC_CDITLEvent(DVCCompressorGlobals*, DialogRef, int16_t, const EventRecord*, int16_t*, Boolean* handled) {
    // Reports the event as not handled, leaving it to the caller.
    if (handled) *handled = false;
    return kErrNone;
}

// The item hit is ignored: both pop-ups are read again, and DVCStoreSettings notifies only for
// what changed.
VYStatus DVC_CDITLItem(DVCCompressorGlobals* g, DialogRef dialog, int16_t itemOffset, int16_t) {
    UInt8 progressive = g->progressive, widescreen = g->widescreen;
    ReadPopUps(dialog, itemOffset, &progressive, &widescreen);
    DVCStoreSettings(g, progressive, widescreen);
    return kErrNone;
}

VYStatus DVC_CDITLRemove(DVCCompressorGlobals* g, DialogRef dialog, int16_t itemOffset) {
    UInt8 progressive = g->progressive, widescreen = g->widescreen;
    // The values are read while the menus are still attached to the controls; RemoveMenu detaches
    // them.
    ReadPopUps(dialog, itemOffset, &progressive, &widescreen);
    g->progressive = progressive;
    g->widescreen = widescreen;
    RemoveMenu(dialog, static_cast<int16_t>(itemOffset + 1), kDVCScanMenuID);
    RemoveMenu(dialog, static_cast<int16_t>(itemOffset + 2), kDVCAspectMenuID);
    return kErrNone;
}

// Accepts the input without looking at it.
VYStatus DVC_CDITLValidateInput(DVCCompressorGlobals*, Boolean* ok) {
    if (ok) *ok = true;
    return kErrNone;
}
