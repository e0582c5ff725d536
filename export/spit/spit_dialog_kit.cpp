// What the settings dialogs of the standard movie exporter and the classic-sound movie exporter share:
// both run dialog -19177 over the same state, and differ in their instance records only.
#include <algorithm>
#include <cstring>

#include "export/spit/spit_dialog.h"
#include "export/utils/track_surveys.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_pict.h"
#include "host/text/port_text.h"

namespace spit {

namespace {

constexpr SInt16 kDialogWindowKind = 23;
constexpr OSType kSheetSignature = FourCC("frtk");
constexpr OSType kImageTranscoderType = FourCC("imtc");
constexpr OSType kEffectTypeAtom = FourCC("what");
// An entry of the effects list is two root atoms sharing one atom ID, this one for the effect's
// code and kEffectsListNameAtom for its name. FindEffectInList gets the ID from the first and
// EffectNameInList uses it to reach the second.
constexpr OSType kEffectsListTypeAtom = FourCC("type");
constexpr OSType kEffectsListNameAtom = FourCC("name");
constexpr OSType kHinterConfigAtom = FourCC("fcon");
constexpr SInt32 kTestImageFlags = 7;
constexpr UInt16 kCommandKey = 0x0100;
constexpr SInt16 kApplicationFont = 1;
constexpr SInt16 kSummaryTextSize = 9;
constexpr SInt16 kTextModeOr = 1;
constexpr SInt16 kTextModeDimmed = 49;

// Parameter dialog actions.
constexpr SInt32 kEffectActionSetPreviewPicture = 6;
constexpr SInt32 kEffectActionSetTitle = 8;
constexpr SInt32 kEffectActionSetOptions = 14;
constexpr SInt32 kEffectActionGetOptions = 15;
constexpr SInt32 kEffectActionCompact = 18;
constexpr SInt32 kEffectActionRunAsSheet = 36;
constexpr SInt32 kEffectActionAsText = 39;
constexpr UInt32 kEffectDialogFlags = 0x20;

}  // namespace

SpitEffectServices SpitEffectServicesSlot::Get() const {
    // The lock is held until the return value has been copied, so a caller gets the pointers of a
    // single Set call and can use them later without holding the lock.
    std::lock_guard<std::mutex> hold(lock_);
    return value_;
}

void SpitEffectServicesSlot::Set(const SpitEffectServices* services) {
    std::lock_guard<std::mutex> hold(lock_);
    // Null is stored as a record of null pointers. Users of the copy test the pointer they need,
    // as BuildEffectsList does with getEffectsList.
    value_ = services ? *services : SpitEffectServices{};
}

// ---- Items ----

VYControlHandle DialogItemControl(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    // The status decides, not what the call may have left in c, so a failed lookup is null for
    // every caller.
    return GetDialogItemAsControl(dialog, item, &c) == kErrNone ? c : nullptr;
}

Rect DialogItemBox(DialogRef dialog, SInt16 item) {
    // Zeroed first because the status below is not looked at: a lookup that writes nothing gives
    // an empty rectangle instead of stray values.
    Rect box{};
    VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
    return box;
}

Handle CopyOfHandle(Handle h) {
    Handle copy = nullptr;
    // A failed copy is forced back to null. A caller that must tell "nothing to copy" from "could
    // not copy" has to look at h as well, since both return null.
    if (h && VYrHandToHand(h, &copy) != kErrNone) copy = nullptr;
    return copy;
}

void ReplaceHandle(Handle* field, Handle value) {
    // The field takes ownership of `value` and the handle it held is disposed. The comparison
    // matters when both are the same handle: without it the field would be left pointing at
    // disposed memory.
    if (*field != value) DisposeHandle(*field);
    *field = value;
}

SCSheetInfo DialogSheet(DialogRef dialog) {
    return SCSheetInfo{static_cast<int32_t>(sizeof(SCSheetInfo)), static_cast<int32_t>(kSheetSignature),
                       GetDialogWindow(dialog)};
}

void RedrawDialogItem(DialogRef dialog, SInt16 item, UserItemProcPtr draw) {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    draw(dialog, item);
    SetPort(saved);
}

// ---- Opening, running and closing ----

VYStatus spitMovieOpenDialog(ComponentInstance self, SInt16* sharedResFile, SInt16* ownResFile,
                             DialogRef* dialog) {
    // The three outputs get their "nothing opened" values before they can be read, so the caller
    // can pass them to spitMovieCloseDialog after a failure at any step.
    VYStatus result = kErrNone;
    *dialog = nullptr;
    *ownResFile = kResFileNotOpened;
    *sharedResFile = VYStartUsingSharedResourceFile(&result);
    if (*sharedResFile == kResFileNotOpened) {
        // A specific error from the shared file is kept; only a failure that came without one is
        // turned into kErrResNotFound.
        if (result == kErrNone) result = kErrResNotFound;
    } else if ((*ownResFile = OpenComponentResFile(self)) == kResFileNotOpened) {
        result = kErrResNotFound;
    } else {
        *dialog = VYGetNewDialog(kSpitMovieDialogID, nullptr, kFirstWindowOfClass, kDialogWindowKind);
        // Items are addressed by fixed numbers up to 17, so a dialog with a shorter item list
        // counts as missing. *dialog stays set in that case and still has to be closed.
        if (!*dialog || CountDITL(*dialog) < kSpitMovieDialogItemCount) result = kErrResNotFound;
    }
    return result;
}

void spitMovieSetUpDialog(DialogRef dialog, SpitMovieDialogState* s, void* owner,
                          UserItemProcPtr drawSettings, Boolean hinter, Boolean appearance,
                          VYMenuHandle* internetMenu) {
    WindowRef window = GetDialogWindow(dialog);
    // Item procedures receive only a dialog and an item number, so the window's reference value is
    // the way back to the instance. It is a bare pointer: the owner must outlive the window.
    SetWRefCon(window, reinterpret_cast<RefConType>(owner));
    SetPortWindowPort(window);
    // A field stays null when its item is not a control, which is why spitMovieUpdateControls and
    // spitMovieStateItem test these fields before using them.
    s->exportVideoControl = DialogItemControl(dialog, kItemExportVideo);
    s->exportSoundControl = DialogItemControl(dialog, kItemExportSound);
    s->videoSettingsControl = DialogItemControl(dialog, kItemVideoSettings);
    s->soundSettingsControl = DialogItemControl(dialog, kItemSoundSettings);
    s->okControl = DialogItemControl(dialog, kItemOK);
    s->videoFilterControl = DialogItemControl(dialog, kItemVideoFilter);
    s->videoSizeControl = DialogItemControl(dialog, kItemVideoSize);
    s->saveForInternetControl = DialogItemControl(dialog, kItemSaveForInternet);
    s->internetFormatControl = DialogItemControl(dialog, kItemInternetFormat);
    s->allowTranscodeControl = DialogItemControl(dialog, kItemAllowTranscode);
    s->hinterSettingsControl = DialogItemControl(dialog, kItemHinterSettings);
    VYSetDialogItemUserProc(dialog, kItemVideoSummary, drawSettings);
    VYSetDialogItemUserProc(dialog, kItemSoundSummary, drawSettings);
    for (SInt16 box : {kItemVideoBox, kItemSoundBox, kItemInternetBox})
        VYSetDialogItemUserProc(dialog, box, spitMovieDrawBox);

    // The menu is handed to the caller, who gives it back to spitMovieCloseDialog. It is null when
    // the resource is missing, and the code below allows for that.
    VYMenuHandle menu = *internetMenu = GetMenu(kSpitMovieInternetMenuID);
    if (menu && !hinter) {
        // Row 3 is the format for which spitMovieUpdateControls enables the hinter settings
        // button, so it is not offered without a hinter. Rows 1 and 2 keep their numbers, which
        // are what internetFormat stores.
        DeleteMenuItem(menu, 3);
        s->internetFormat = 1;
    }
    // A format the menu has not (a hostile settings container) is the first.
    if (s->internetFormat < 1 || s->internetFormat > (menu ? CountMenuItems(menu) : 3)) s->internetFormat = 1;
    if (s->internetFormatControl && menu) {
        // The pop-up now refers to a menu it shares with the caller, so spitMovieCloseDialog
        // detaches it again before disposing the menu.
        SetControlPopupMenuHandle(s->internetFormatControl, menu);
        SetControlPopupMenuID(s->internetFormatControl, kSpitMovieInternetMenuID);
    }

    if (appearance) {
        for (SInt16 item : {kItemSaveForInternet, kItemExportVideo, kItemExportSound}) {
            VYControlHandle c = DialogItemControl(dialog, item);
            UInt32 features = 0;
            // A check box that is missing, or that cannot report a best rectangle, keeps the box
            // its resource gave it.
            if (!c || GetControlFeatures(c, &features) != kErrNone ||
                !(features & kControlSupportsCalcBestRect))
                continue;
            uint8_t kind = 0;
            Rect box{};
            VYGetDialogItem(dialog, item, &kind, &box, nullptr);
            // The message is given the present box to start from, and the item is changed only
            // when the control answers with a nonzero result. `kind` is read above just to be
            // written back unchanged with the new box.
            Rect best = box;
            if (SendControlMessage(c, kControlMsgCalcBestRect, &best))
                VYSetDialogItem(dialog, item, kind, &best);
        }
    }
}

void spitMovieTakeAvailability(SpitMovieDialogState* s, Movie movie, Track track) {
    if (movie) {
        Boolean videoAvailable = true, soundAvailable = true;
        // Both flags start as true, so a medium the survey leaves alone counts as available.
        updateTempEnableVideoAndSound(movie, track, &videoAvailable, &soundAvailable);
        s->videoAvailable = videoAvailable ? 1 : 0;
        s->soundAvailable = soundAvailable ? 1 : 0;
    } else {
        s->videoAvailable = s->soundAvailable = 1;
    }
}

bool spitMovieRunDialogModal(DialogRef dialog, const SpitMovieDialogState* s, UserItemProcPtr processItemHit,
                             VYDialogEventProcPtr eventProc) {
    // Item 0 is no item of the dialog, so this pass comes before any choice by the user;
    // spitMovieStateItem, for one, changes nothing for it.
    processItemHit(dialog, 0);
    VYInstallDialogEventHandlers(dialog, eventProc, dialog, 0);
    RunAppModalLoopForWindow(GetDialogWindow(dialog));
    // OK leaves done 1 and cancelled 0, giving true. Cancel sets both, and a loop that ended
    // without either item leaves done 0; both cases give false, so the caller does not take over
    // the working copies.
    return s->done && !s->cancelled;
}

void spitMovieCloseDialog(DialogRef dialog, VYMenuHandle internetMenu, SInt16 ownResFile,
                          SInt16 sharedResFile, SInt16 savedResFile) {
    if (dialog) {
        // The menu is taken out of the pop-up while the control still exists, so closing the
        // dialog cannot act on the menu and DisposeMenu below is the one place that releases it.
        if (VYControlHandle c = DialogItemControl(dialog, kItemInternetFormat))
            SetControlPopupMenuHandle(c, nullptr);
        VYCloseDialog(dialog);
    }
    DisposeMenu(internetMenu);
    // The files go after the dialog and the menu that came from them, in the reverse of the order
    // in which spitMovieOpenDialog opened them. The tests let this run after an open that stopped
    // halfway.
    if (ownResFile != kResFileNotOpened) CloseComponentResFile(ownResFile);
    if (sharedResFile != kResFileNotOpened) VYStopUsingSharedResourceFile(sharedResFile);
    // This comes last because closing resource files can change which file is current.
    UseResFile(savedResFile);
}

// ---- Controls and events ----

void spitMovieUpdateControls(DialogRef dialog, const SpitMovieDialogState* s, Boolean exportVideo,
                             Boolean exportSound, Boolean hinter) {
    // A medium's settings need it to be both present and chosen. With videoAvailable 1 and
    // exportVideo 0, the settings, filter and size buttons are dimmed, while the check box itself
    // stays enabled so that video can be switched on again.
    const bool videoOn = s->videoAvailable && exportVideo;
    const bool soundOn = s->soundAvailable && exportSound;
    auto set = [](VYControlHandle c, SInt16 value) {
        if (c) SetControlValue(c, value);
    };
    set(s->exportVideoControl, exportVideo ? 1 : 0);
    set(s->exportSoundControl, exportSound ? 1 : 0);
    set(s->saveForInternetControl, s->saveForInternet ? 1 : 0);
    set(s->internetFormatControl, s->internetFormat);
    set(s->allowTranscodeControl, s->allowTranscode ? 1 : 0);
    SetDlgItemEnable(dialog, kItemExportVideo, s->videoAvailable);
    SetDlgItemEnable(dialog, kItemExportSound, s->soundAvailable);
    SetDlgItemEnable(dialog, kItemVideoSettings, videoOn);
    SetDlgItemEnable(dialog, kItemVideoFilter, videoOn);
    SetDlgItemEnable(dialog, kItemVideoSize, videoOn);
    SetDlgItemEnable(dialog, kItemSoundSettings, soundOn);
    SetDlgItemEnable(dialog, kItemOK, exportVideo || exportSound);
    SetDlgItemEnable(dialog, kItemSaveForInternet, true);
    SetDlgItemEnable(dialog, kItemInternetFormat, s->saveForInternet);
    bool transcoder = false;
    // A zero subtype in a component description matches any subtype. Without the codec test, an
    // unknown codec would find any image transcoder at all and wrongly enable the item.
    if (videoOn && s->videoCodecType != 0) {
        const ComponentDescription looking{kImageTranscoderType, s->videoCodecType, 0, 0, 0};
        transcoder = FindNextComponent(nullptr, &looking) != nullptr;
    }
    SetDlgItemEnable(dialog, kItemAllowTranscode, transcoder);
    // The button needs all three at once: the Internet option on, row 3 chosen, and a hinter to
    // configure.
    SetDlgItemEnable(dialog, kItemHinterSettings, s->saveForInternet && s->internetFormat == 3 && hinter);
    WindowRef window = GetDialogWindow(dialog);
    // Showing the window after the controls are set means that it first appears with the right
    // values and dimming. Later updates find it visible and skip this.
    if (!VYIsWindowVisible(window)) ShowWindow(window);
}

SInt16 spitMovieEventItem(DialogRef dialog, EventRecord* event, void (*activated)(DialogRef dialog)) {
    SInt16 itemHit = 0;
    bool handled = VYStdDialogFilterProc(dialog, event, &itemHit, 0) != 0;
    // Activation is reported whether or not the standard filter handled the event, so the callback
    // does not depend on the filter's answer.
    if (event->what == kActivateEvt) activated(dialog);
    if (!handled && event->what == kKeyDown && (event->modifiers & kCommandKey)) {
        // The low byte of a key event's message is the character code.
        const char ch = static_cast<char>(event->message & 0xFF);
        struct {
            char key;
            SInt16 item;
        } const keys[] = {{'f', kItemVideoFilter}, {'s', kItemExportSound}, {'v', kItemExportVideo}};
        for (const auto& k : keys) {
            // Both cases match, since Shift or Caps Lock may be down: for 'f' the second test
            // compares with 102 - 97 + 65 = 70, which is 'F'.
            if (ch != k.key && ch != k.key - 'a' + 'A') continue;
            VYControlHandle c = DialogItemControl(dialog, k.item);
            // A dimmed or absent control gives no hit, but the key still counts as handled below,
            // so DialogSelect does not get to treat it as typing.
            if (c && IsControlActive(c)) itemHit = k.item;
            handled = true;
            break;
        }
    }
    if (!handled && event->what != kNullEvent && IsDialogEvent(event)) {
        DialogRef which = nullptr;
        // DialogSelect can report a hit in another dialog or none at all. Both become 0, so the
        // caller sees only item numbers of this dialog.
        if (!DialogSelect(event, &which, &itemHit) || which != dialog || itemHit < 0) itemHit = 0;
    }
    return itemHit;
}

// The working copies change here and nothing is drawn: needsUpdate asks for the controls to be
// brought in line later. OK and Cancel set only their flags; ending the modal loop is left to the
// caller.
bool spitMovieStateItem(SpitMovieDialogState* s, SInt16 item) {
    switch (item) {
        case kItemOK:
            s->done = 1;
            return true;
        case kItemCancel:
            s->done = 1;
            s->cancelled = 1;
            return true;
        case kItemAllowTranscode:
            // The new value comes from the state, not from the check box, whose mark follows when
            // spitMovieUpdateControls next runs.
            s->allowTranscode = !s->allowTranscode;
            s->needsUpdate = 1;
            return true;
        case kItemSaveForInternet:
            s->saveForInternet = !s->saveForInternet;
            s->needsUpdate = 1;
            return true;
        case kItemInternetFormat:
            // The pop-up differs from the check boxes: its control already holds the row just
            // chosen, so the value is read from it. Without a control the earlier format stands.
            if (s->internetFormatControl) s->internetFormat = GetControlValue(s->internetFormatControl);
            s->needsUpdate = 1;
            return true;
        default:
            return false;
    }
}

// ---- The settings items ----

bool spitMovieRequestSettings(DialogRef dialog, ComponentInstance c, bool sequence, Handle* settings) {
    SCSheetInfo sheet = DialogSheet(dialog);
    // The sheet has to be set before the request that uses it. It stays set on return, so the
    // caller must clear it before the dialog's window goes away, as spitMovieVideoSettings does.
    SCSetInfo(c, kSCSheetInfoType, &sheet);
    // Any status but success, Cancel included, leaves *settings as it was.
    if ((sequence ? SCRequestSequenceSettings(c) : SCRequestImageSettings(c)) != kErrNone) return false;
    Handle state = nullptr;
    // The returned handle becomes the property of *settings, and the former one is disposed. A
    // null state is not stored, so it cannot wipe the existing settings.
    if (SCGetInfo(c, kSCSettingsStateType, &state) == kErrNone && state) ReplaceHandle(settings, state);
    return true;
}

void spitMovieVideoSettings(DialogRef dialog, ComponentInstance c, SpitMovieDialogState* s, Handle* settings,
                            void (*changed)(DialogRef dialog, SpitMovieDialogState* s)) {
    PicHandle picture = spitMovieTestPicture(s);
    // Without a picture the component keeps none: a null picture is never handed over.
    if (picture) SCSetTestImagePictHandle(c, picture, nullptr, kTestImageFlags);
    if (spitMovieRequestSettings(dialog, c, true, settings)) changed(dialog, s);
    // The picture goes now: the component stays open and must not keep its address.
    if (picture) {
        SCSetTestImagePictHandle(c, nullptr, nullptr, 0);
        KillPicture(picture);
    }
    // A zeroed record replaces the real one, so the component, which outlives this call, no longer
    // names the dialog's window as a parent.
    SCSheetInfo none{};
    SCSetInfo(c, kSCSheetInfoType, &none);
}

bool spitMovieVideoFilter(DialogRef dialog, const SpitEffectServices& effects, VYAtomContainer* effectsList,
                          VYAtomContainer* filter, VYAtomContainer* options, ComponentInstance self,
                          const SpitMovieDialogState* s) {
    if (!*filter && VYNewAtomContainer(filter) != kErrNone) {
        *filter = nullptr;
        return false;
    }
    // Without installed effects or a list, the item simply ends here. The result is still true,
    // because a working filter exists and the caller can go on.
    if (!BuildEffectsList(effects, effectsList) || !effects.createParameterDialog || !effects.doAction)
        return true;
    void* parameterDialog = nullptr;
    if (effects.createParameterDialog(*effectsList, *filter, kEffectDialogFlags, &parameterDialog) !=
        kErrNone)
        return true;
    PicHandle picture = spitMovieTestPicture(s);
    if (picture) {
        struct {
            SInt32 index;
            PicHandle picture;
        } preview{1, picture};
        effects.doAction(parameterDialog, kEffectActionSetPreviewPicture, &preview);
    }
    Str255 title{};
    if (GetComponentIndString(self, title, kSpitMovieDialogStrings, 1) == kErrNone)
        effects.doAction(parameterDialog, kEffectActionSetTitle, title);
    // The options of an earlier run go in before the dialog is run. They are passed by value here,
    // but by address when they are read back, since that call fills the container.
    if (*options) effects.doAction(parameterDialog, kEffectActionSetOptions, *options);
    struct {
        UInt32 length;
        OSType signature;
        WindowRef parent;
        void* eventTarget;
    } sheet{16, kSheetSignature, GetDialogWindow(dialog), GetDialogWindow(dialog)};
    // Picture, title and options must be in place before this call. The filter's new parameters
    // arrive in *filter, which was handed over when the dialog was created.
    effects.doAction(parameterDialog, kEffectActionRunAsSheet, &sheet);
    // The first run has no options container, so an empty one is made to receive them. If that
    // fails, the options are not kept and the filter is unaffected.
    if (!*options && VYNewAtomContainer(options) != kErrNone) *options = nullptr;
    if (*options) effects.doAction(parameterDialog, kEffectActionGetOptions, options);
    if (effects.dismiss) effects.dismiss(parameterDialog);
    // The preview picture is released only after the parameter dialog is dismissed, because the
    // dialog was given the handle itself and may draw from it until then.
    if (picture) KillPicture(picture);
    return true;
}

void spitMovieHinterSettings(DialogRef dialog, Component hinterComponent, SpitMovieDialogState* s) {
    if (!hinterComponent) return;
    ComponentInstance hinter = OpenComponent(hinterComponent);
    if (!hinter) return;
    // If no container can be made, the hinter's dialog still runs, only without earlier settings
    // or the sheet record.
    if (!s->hinterSettings && VYNewAtomContainer(&s->hinterSettings) != kErrNone) s->hinterSettings = nullptr;
    if (s->hinterSettings) {
        // This atom carries no data: its size is 0 and its pointer null, so its presence is all
        // the hinter can read from it.
        VYInsertChild(s->hinterSettings, kParentAtomIsContainer, kHinterConfigAtom, 1, 0, 0, nullptr,
                      nullptr);
        const SCSheetInfo sheet = DialogSheet(dialog);
        // The movie export calls used here have no parameter for a parent window, so the sheet
        // record travels as an atom inside the settings container.
        VYInsertChild(s->hinterSettings, kParentAtomIsContainer, kSCSheetInfoType, 1, 0, sizeof sheet, &sheet,
                      nullptr);
        MovieExportSetSettingsFromAtomContainer(hinter, s->hinterSettings);
    }
    Boolean cancelled = false;
    const VYStatus err = MovieExportDoUserDialog(hinter, nullptr, nullptr, 0, 0, &cancelled);
    // A cancel can arrive as the flag or as the status; both are folded into one, so that neither
    // form overwrites the working settings.
    if (err == kErrUserCanceled) cancelled = true;
    if (!cancelled) {
        VYAtomContainer settings = nullptr;
        if (MovieExportGetSettingsAsAtomContainer(hinter, &settings) == kErrNone && settings) {
            // The old container is disposed only once the new one is in hand, so a failed fetch
            // keeps the settings from before the dialog.
            VYDisposeAtomContainer(s->hinterSettings);
            s->hinterSettings = settings;
        }
    }
    CloseComponent(hinter);
}

// ---- Effects ----

Boolean BuildEffectsList(const SpitEffectServices& effects, VYAtomContainer* list) {
    // A list already made is reused. A failed attempt leaves *list null, so the next call tries
    // again.
    if (*list) return true;
    if (!effects.getEffectsList) return false;
    SetThemeCursor(kThemeWatchCursor);
    VYAtomContainer made = nullptr;
    // The first two arguments ask for effects that take exactly one source, which is what a filter
    // over a single video track needs. On failure the result is forced to null, and control still
    // reaches the line that restores the arrow cursor.
    if (effects.getEffectsList(&made, 1, 1, 1) != kErrNone) made = nullptr;
    SetThemeCursor(kThemeArrowCursor);
    *list = made;
    return made != nullptr;
}

OSType EffectTypeOf(VYAtomContainer filter) {
    if (!filter) return 0;
    const VYAtom what = VYFindChildByIndex(filter, kParentAtomIsContainer, kEffectTypeAtom, 1, nullptr);
    UInt8 bytes[4] = {};
    if (!what || VYCopyAtomDataToPtr(filter, what, false, 4, bytes, nullptr) != kErrNone) return 0;
    // Atom data is big-endian whatever the machine, so the bytes 62 6C 75 72 give 0x626C7572, the
    // code 'blur'. Zero is kept for "no effect", and FindEffectInList refuses it.
    return LoadBE32(bytes);
}

bool FindEffectInList(VYAtomContainer list, OSType effect, VYAtomID* id) {
    const SInt16 count = VYCountChildrenOfType(list, kParentAtomIsContainer, kEffectsListTypeAtom);
    // Effect 0 ends the loop before its first pass. Indexes run from 1, and *id is written only on
    // a match, so the caller must not read it after false.
    for (SInt16 k = 1; effect != 0 && k <= count; ++k) {
        VYAtomID entry = 0;
        const VYAtom type = VYFindChildByIndex(list, kParentAtomIsContainer, kEffectsListTypeAtom, k, &entry);
        UInt8 bytes[4] = {};
        // An entry that cannot be read is passed over like one that does not match, so the search
        // goes on to the rest of the list.
        if (!type || VYCopyAtomDataToPtr(list, type, false, 4, bytes, nullptr) != kErrNone ||
            LoadBE32(bytes) != effect)
            continue;
        *id = entry;
        return true;
    }
    return false;
}

std::string EffectNameInList(VYAtomContainer list, VYAtomID id) {
    std::string name;
    if (const VYAtom n = VYFindChildByID(list, kParentAtomIsContainer, kEffectsListNameAtom, id, nullptr)) {
        int32_t size = 0;
        Ptr data = nullptr;
        // The pointer leads into the container and the text has no terminator, so the bytes are
        // copied at once by length. A name of 300 bytes is cut to 255, the most a Str255 can hold.
        if (VYGetAtomDataPtr(list, n, &size, &data) == kErrNone && data && size > 0)
            name.assign(data, static_cast<size_t>(std::min<int32_t>(size, 255)));
    }
    return name;
}

void AppendFilterText(const SpitEffectServices& effects, VYAtomContainer* copy, bool copied,
                      std::string* summary) {
    Handle filterText = nullptr;
    // Compacting rewrites the container, so it must be the caller's own copy and never the working
    // filter. When `copied` is false nothing is run and the summary stays as it is.
    if (copied && *copy && effects.doAction(nullptr, kEffectActionCompact, copy) == kErrNone) {
        struct {
            VYAtomContainer parameters;
            Handle* text;
        } asText{*copy, &filterText};
        // The text comes back through asText.text into filterText. That handle, not the status,
        // tells below whether there is anything to append.
        effects.doAction(nullptr, kEffectActionAsText, &asText);
    }
    if (filterText) summary->append(*filterText, static_cast<size_t>(GetHandleSize(filterText)));
    DisposeHandle(filterText);
}

std::string ComponentListString(ComponentInstance self, SInt16 listID, SInt16 index) {
    Str255 text{};
    if (GetComponentIndString(self, text, listID, index) != kErrNone) return {};
    // The result is a Pascal string: byte 0 is the length and the characters follow, so 3 'a' 'b'
    // 'c' becomes "abc".
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

void DrawSettingsSummary(DialogRef dialog, SInt16 item, std::string summary, Boolean on, Boolean appearance) {
    Rect box = DialogItemBox(dialog, item);
    // The drawing goes to the current port, so a caller outside an update must set the dialog's
    // port first, as RedrawDialogItem does. Erasing the whole box removes the previous summary and
    // frame.
    EraseRect(&box);
    if (appearance)
        VYFrameGrayRect(&box);
    else
        FrameRect(&box);
    // The text is inset to stay clear of the frame: a box of top 10, left 20, bottom 60, right 200
    // gives 12, 23, 58, 197.
    Rect inner{static_cast<SInt16>(box.top + 2), static_cast<SInt16>(box.left + 3),
               static_cast<SInt16>(box.bottom - 2), static_cast<SInt16>(box.right - 3)};
    CGrafPtr port = nullptr;
    GetPort(&port);
    // Font, size and mode belong to the port that the dialog's other items also draw in, so they
    // are saved here and put back after the text.
    const SInt16 font = GetPortTextFont(port), size = GetPortTextSize(port), mode = GetPortTextMode(port);
    TextFont(kApplicationFont);
    TextSize(kSummaryTextSize);
    TextMode(on ? kTextModeOr : kTextModeDimmed);
    Str255 line{};
    for (char& ch : summary)
        if (ch == '\n') ch = '\r';
    // A Str255 holds its length in one byte, so a longer summary shows only its first 255
    // characters. The line ends were changed to carriage returns in this function's own copy of
    // the summary.
    line[0] = static_cast<UInt8>(std::min<size_t>(summary.size(), 255));
    std::memcpy(line + 1, summary.data(), line[0]);
    EraseRect(&inner);
    VYDrawThemeTextBox(line, kApplicationFont, 1, true, &inner, 0, !on);
    TextFont(font);
    TextSize(size);
    TextMode(mode);
    // The box is now up to date, so it is taken out of the window's update region and is not drawn
    // a second time by the next update event.
    ValidWindowRect(GetDialogWindow(dialog), &box);
}

}  // namespace spit
