// The audio settings dialog's frame: the entry, the opening and closing steps, the event procedure
// with its key filter, the refresh driven by the component's change notifications and the stored
// 'sapa' preference.
#include "compression/audio/dialog/std_audio_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/sound_description.h"
#include "host/sound/sound_preferences.h"

namespace stdaudio::dialog {

namespace {

constexpr SInt16 kSheetWindowFlags = 0x37;
constexpr SInt16 kWindowFlags = 0x17;
// Used for the window's height and for the OK and Cancel buttons alike, so the buttons keep their
// distance from the bottom edge.
constexpr SInt16 kPreviewGrowth = 40;
constexpr OSType kPrefType = FourCC("sapa");
constexpr OSType kAdvancedAtom = FourCC("adva");
constexpr OSType kBypassAtom = FourCC("byps");
// A length-prefixed name: the first byte counts the four characters after it.
constexpr UInt8 kPrefName[] = {4, 's', 'a', 'p', 'a'};

// The 'scda' properties the dialog listens to.
constexpr OSType kListened[] = {FourCC("acf#"), FourCC("opn?"), FourCC("avr#"), FourCC("apr#"), FourCC("avb#"),
                                FourCC("apb#"), FourCC("avl#"), FourCC("apl#"), FourCC("clay"), FourCC("crlp"),
                                FourCC("chlp"), FourCC("osbd"), FourCC("cdst"), FourCC("qlty"), FourCC("reco")};

// Gives null for an item that has no control, so a dialog resource may lack one; callers test the
// result before they use it.
VYControlHandle ItemControl(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    return GetDialogItemAsControl(dialog, item, &c) == kErrNone ? c : nullptr;
}

Rect ItemBox(DialogRef dialog, SInt16 item) {
    Rect box{};
    VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
    return box;
}

// Shifts top and bottom by the same amount, so the height stays. An item that cannot be read is
// left where it is.
void MoveItemDown(DialogRef dialog, SInt16 item, SInt16 dv) {
    uint8_t kind = 0;
    Rect box{};
    if (VYGetDialogItem(dialog, item, &kind, &box, nullptr) != kErrNone) return;
    box.top = static_cast<SInt16>(box.top + dv);
    box.bottom = static_cast<SInt16>(box.bottom + dv);
    VYSetDialogItem(dialog, item, kind, &box);
}

// The 'sapa' preference's children (each one byte, read only when exactly one byte long).
void ReadPreference(UInt8* advanced, UInt8* bypass) {
    // An output is written only when its child is found, so a caller's default survives a missing
    // or unreadable preference. Either pointer may be null to skip that child; OpenDialog uses
    // this to read the two values at different moments.
    Handle h = NewHandle(0);
    if (!h) return;
    if (GetSoundPreference(kPrefType, kPrefName, h) == kErrNone) {
        VYAtomContainer c = nullptr;
        // The container is built from the handle's bytes through a plain pointer, so the block
        // must not move during the call.
        HLock(h);
        if (VYNewAtomContainerFromBytes(*h, static_cast<size_t>(GetHandleSize(h)), &c) == kErrNone) {
            const VYAtom root = VYFindChildByID(c, kParentAtomIsContainer, kPrefType, 1, nullptr);
            const struct {
                OSType type;
                UInt8* out;
            } kids[] = {{kAdvancedAtom, advanced}, {kBypassAtom, bypass}};
            for (const auto& k : kids) {
                if (!k.out || !root) continue;
                const VYAtom a = VYFindChildByID(c, root, k.type, 1, nullptr);
                int32_t size = 0;
                Ptr data = nullptr;
                // Any nonzero byte is read as 1, so the record's flags hold just 0 or 1.
                if (a && VYGetAtomDataPtr(c, a, &size, &data) == kErrNone && size == 1) *k.out = *data ? 1 : 0;
            }
            VYDisposeAtomContainer(c);
        }
        HUnlock(h);
    }
    DisposeHandle(h);
}

// Replaces the byte of an existing child and inserts the child with ID 1 when there is none, so
// repeated saves do not pile up duplicates.
void SetChildByte(VYAtomContainer c, VYAtom root, OSType type, UInt8 value) {
    const VYAtom a = VYFindChildByID(c, root, type, 1, nullptr);
    if (a) VYSetAtomData(c, a, 1, &value);
    else VYInsertChild(c, root, type, 1, 0, 1, &value, nullptr);
}

// Stores 'adva' and 'byps', keeping whatever else the stored container holds.
void StorePreference(UInt8 advanced, UInt8 bypass) {
    Handle h = NewHandle(0);
    if (!h) return;
    VYAtomContainer c = nullptr;
    VYStatus err = GetSoundPreference(kPrefType, kPrefName, h);
    if (err == kErrNone) {
        HLock(h);
        err = VYNewAtomContainerFromBytes(*h, static_cast<size_t>(GetHandleSize(h)), &c);
        HUnlock(h);
    }
    // Reached with an error both when nothing is stored and when the stored bytes do not parse; in
    // either case the save starts from an empty container.
    if (err != kErrNone) err = VYNewAtomContainer(&c);
    if (err == kErrNone) {
        VYAtom root = VYFindChildByID(c, kParentAtomIsContainer, kPrefType, 1, nullptr);
        if (!root) VYInsertChild(c, kParentAtomIsContainer, kPrefType, 1, 0, 0, nullptr, &root);
        if (root) {
            SetChildByte(c, root, kBypassAtom, bypass);
            SetChildByte(c, root, kAdvancedAtom, advanced);
            SetSoundPreference(kPrefType, kPrefName, c);
        }
    }
    VYDisposeAtomContainer(c);
    DisposeHandle(h);
}

// The sheet record the 'shee' bytes hold: length and signature; the 12-byte form has no room for a
// pointer-sized parent, so no parent window is named by it and the dialog runs as a modal dialog.
SCSheetInfo SheetInfoOf(const StdAudioGlobals* g) {
    // The fields are copied byte by byte from the settings instead of through a cast, so the bytes
    // need no alignment; the remaining fields stay zero.
    SCSheetInfo info{};
    std::memcpy(&info.recordSize, g->windowSettings, 4);
    std::memcpy(&info.windowKind, g->windowSettings + 4, 4);
    return info;
}

// Step 9: an output layout that does not suit the output description is replaced by the suggested
// one, with the channel count that goes with it.
void CheckOutputLayout(StdAudioGlobals* g) {
    std::vector<uint8_t> suggested;
    UInt32 channels = 0;
    const std::vector<uint8_t>* layout = g->outChannelLayout ? &*g->outChannelLayout : nullptr;
    // Nothing changes when the layout already suits the description, or when no channel count is
    // suggested to replace it.
    if (ChannelLayoutIsValid(g, g->outDesc, layout, &suggested, &channels) || channels == 0) return;
    AudioStreamBasicDescription d = g->outDesc;
    d.mChannelsPerFrame = channels;
    // Both sizes depend on the channel count and are cleared so that the fill works them out
    // again. For 16-bit interleaved samples, going from 2 to 6 channels takes a frame from 4 bytes
    // to 12.
    d.mBytesPerFrame = d.mBytesPerPacket = 0;
    FillOutBasicDescriptionFieldsCompletely(&d, nullptr, 0);
    // Done after the fill, on the copy only: a rate that is merely recommended goes into the new
    // description as 0, not as a fixed choice.
    if (g->rateIsRecommended) d.mSampleRate = 0;
    SoundDescriptionHandle sd = nullptr;
    const auto* l = suggested.empty() ? nullptr : reinterpret_cast<const AudioChannelLayout*>(suggested.data());
    if (VYSoundDescriptionCreate(&d, l, static_cast<UInt32>(suggested.size()), nullptr, 0, kSoundDescriptionKindMovieVersion2,
                                 &sd) != kErrNone)
        return;
    StoreBE32(reinterpret_cast<uint8_t*>(*sd) + 4, d.mFormatID);  // the data format is the format ID itself
    // The property's value is the handle itself, passed by its address. The handle still belongs
    // to this function afterwards and is disposed below.
    SetSelf(g, FourCC("osdh"), sizeof sd, &sd);
    DisposeHandle(reinterpret_cast<Handle>(sd));
}

// Adapts the host's callback to HandleEvent; the refCon is the record OpenDialog gave when it
// installed the handler.
void EventProc(void*, EventRecord* event, SInt32* result, void* refCon) {
    HandleEvent(static_cast<StdAudioDialogRecord*>(refCon), event, result);
}

void ListenerEntry(ComponentInstance component, ComponentPropertyClass propClass, ComponentPropertyID propID,
                   void* refCon) {
    PropListener(component, propClass, propID, refCon);
}

// Runs on both the failed and the normal way out of DoModal. The pointer is cleared after the
// release, so a second call releases nothing twice.
void ReleaseLists(StdAudioDialogRecord* r) {
    r->formatList.clear();
    r->listedRates.clear();
    r->enabledRates.clear();
    r->recommendedRateLabel.clear();
    if (r->qualitySettings) BKRelease(r->qualitySettings);
    r->qualitySettings = nullptr;
}

// Frees the four fixed menus and the generated ones. The popups must have let go of their menus
// first, which DisposeDialog sees to.
void DisposeMenus(StdAudioDialogRecord* r) {
    for (VYMenuHandle* m : {&r->formatMenu, &r->channelsMenu, &r->rateMenu, &r->sampleSizeMenu}) {
        DisposeMenu(*m);
        *m = nullptr;
    }
    for (VYMenuHandle m : r->generatedMenus) DisposeMenu(m);
    r->generatedMenus.clear();
}

// The dialog and its pane's controls go (the pane's first, then item 18's group box).
void DisposeDialog(StdAudioDialogRecord* r) {
    if (!r->dialog) return;
    DisposeAppendedControls(r);
    // Opening can fail on a dialog with too few items, so the group box is removed only if the
    // item list reaches that far.
    if (CountDITL(r->dialog) >= kItemSettingsGroup) RemoveDialogItems(r->dialog, kItemSettingsGroup, 1);
    r->settingsGroup = nullptr;
    // The menus belong to the record, not to the popups. They are detached before the dialog
    // closes, so that closing it cannot touch menus that DisposeMenus frees afterwards.
    for (VYControlHandle c : {r->formatPopup, r->channelsPopup, r->ratePopup, r->sampleSizePopup})
        if (c) SetControlPopupMenuHandle(c, nullptr);
    VYCloseDialog(r->dialog);
    r->dialog = nullptr;
    DisposeMenus(r);
}

// Opening steps 2 to 17; on failure the caller disposes what was made.
VYStatus OpenDialog(StdAudioDialogRecord* r) {
    StdAudioGlobals* g = r->globals;
    const SCSheetInfo sheet = SheetInfoOf(g);
    r->isSheet = VYIsSheet(&sheet) ? 1 : 0;
    const SInt16 id = (g->preferenceFlags & kPrefNarrowDialog) ? kAudioDialogNarrowID : kAudioDialogID;
    r->dialog = VYGetNewDialog(id, nullptr, kFirstWindowOfClass, r->isSheet ? kSheetWindowFlags : kWindowFlags);
    if (!r->dialog) return kErrUserCanceled;
    DialogRef d = r->dialog;
    // The steps below address items by fixed number, so a resource with fewer items is refused
    // before any of them is used.
    if (CountDITL(d) < kAudioItemCount) return kErrResNotFound;
    r->formatPopup = ItemControl(d, kItemFormat);
    r->channelsPopup = ItemControl(d, kItemChannels);
    r->ratePopup = ItemControl(d, kItemRatePopup);
    r->rateField = ItemControl(d, kItemRateField);
    r->advancedCheckbox = ItemControl(d, kItemAdvanced);
    // Only the advanced flag is read here. The bypass flag is read further down, and only when
    // there is a preview to apply it to.
    ReadPreference(&r->showAdvancedSettings, nullptr);
    if (r->advancedCheckbox) SetControlValue(r->advancedCheckbox, r->showAdvancedSettings ? 1 : 0);
    // The order must follow the item numbers from kItemOptions to kItemNonInterleaved, because the
    // loop picks the entry by item - kItemOptions. A new item in that range needs an entry at the
    // matching place.
    VYControlHandle* small[] = {&r->optionsButton,  &r->sampleSizePopup, &r->littleEndianCheckbox,
                           &r->floatCheckbox, &r->unsignedCheckbox, &r->nonInterleavedCheckbox};
    for (SInt16 item = kItemOptions; item <= kItemNonInterleaved; ++item) {
        VYControlHandle c = ItemControl(d, item);
        *small[item - kItemOptions] = c;
        if (!c) continue;
        ControlFontStyleRec style{};
        style.flags = kControlUseThemeFontIDMask;
        style.font = kThemeSmallSystemFont;
        SetControlFontStyle(c, &style);
        VYSetDialogItemSmallFont(d, item, true);
        const ControlID cid{kControlSignature, item};
        SetControlID(c, &cid);
    }
    r->playButton = ItemControl(d, kItemPlay);
    r->bypassCheckbox = ItemControl(d, kItemBypass);
    SetPortWindowPort(GetDialogWindow(d));
    // From here on RecordOf can find the record from the dialog, so this must come before any step
    // that relies on that lookup.
    SetWRefCon(GetDialogWindow(d), reinterpret_cast<RefConType>(r));
    if (VYStatus err = MemError()) return err;
    g->dialogShowing = 1;
    // The group box takes item 18's place and number.
    const Rect groupBox = ItemBox(d, kItemSettingsGroup);
    // The item's box was read just before, since its position is lost with the removal. Inserting
    // after kItemNonInterleaved puts the new control at the old number, which the next lookup
    // relies on.
    RemoveDialogItems(d, kItemSettingsGroup, 1);
    if (VYStatus err = VYInsertDialogControlItem(d, kItemNonInterleaved, kDialogItemGroupBox, &groupBox, nullptr,
                                                 0, 0, 0))
        return err;
    r->settingsGroup = ItemControl(d, kItemSettingsGroup);
    // Comes before the menus are filled so that they show the corrected channels. The record's
    // listeners are not registered yet, so this change does not call back into the half-built
    // dialog.
    CheckOutputLayout(g);
    r->recommendedRateLabel = DialogString(r, kStrRecommendedRate);
    if (VYStatus err = FillFormatMenu(r)) return err;
    if (VYStatus err = UpdateChannelsMenu(r)) return err;
    // The lists come before the menu, the same order the refresh table keeps with kL ahead of kM.
    if (VYStatus err = BuildNumericSampleRateLists(r)) return err;
    UpdateSampleRateMenu(r);
    r->dontFilterSettings = VYDebugKeysGetBoolean(nullptr, "StdAudioDontFilterSettings", false) ? 1 : 0;
    r->showHiddenSettings = VYDebugKeysGetBoolean(nullptr, "StdAudioShowHiddenSettings", false) ? 1 : 0;
    // The preview's items: a movie token that names no live movie hides them as no movie does.
    if (g->previewMovie != 0 && VYMovieFromToken(g->previewMovie) != nullptr) {
        ReadPreference(nullptr, &r->bypass);
        if (r->bypassCheckbox) SetControlValue(r->bypassCheckbox, r->bypass);
        Str255 title{};
        ToPascal(DialogString(r, kStrPlay), title);
        VYSetDialogItemText(d, kItemPlay, title);
        Rect content{};
        GetWindowBounds(GetDialogWindow(d), kWindowContentRgn, &content);
        // The window grows by kPreviewGrowth to make room for the preview's items, and the two
        // buttons move down by the same amount.
        SizeWindow(GetDialogWindow(d), static_cast<SInt16>(content.right - content.left),
                   static_cast<SInt16>(content.bottom - content.top + kPreviewGrowth), false);
        MoveItemDown(d, kItemOK, kPreviewGrowth);
        MoveItemDown(d, kItemCancel, kPreviewGrowth);
    } else {
        HideDialogItem(d, kItemPlay);
        HideDialogItem(d, kItemBypass);
    }
    if (VYStatus err = UpdateCodecSettingsPane(r)) return err;
    if (VYStatus err = VYInstallDialogEventHandlers(d, EventProc, r, 0)) return err;
    const UInt8* name = g->extendedProcs.customName;
    if (g->extendedProcs.filterProc || g->extendedProcs.hookProc || name[0] != 0) {
        if (name[0] != 0) {
            Str255 title{};
            // The title is cut to 31 characters: a name of length 40 gives a length byte of 31 and
            // its first 31 characters.
            title[0] = std::min<UInt8>(name[0], 31);
            std::memcpy(title + 1, name + 1, title[0]);
            SetWTitle(GetDialogWindow(d), title);
        }
    }
    // Shown last, after each step that can fail, so a failed opening never puts a half-filled
    // window on the screen.
    VYShowSheetWindow(GetDialogWindow(d), &sheet);
    return kErrNone;
}

// Owns the record from creation to deletion. Opening, listening, the modal loop and closing all
// happen within this call, so nothing may hold on to the record after it returns.
VYStatus DoModal(StdAudioGlobals* g) {
    auto* r = new (std::nothrow) StdAudioDialogRecord();
    if (!r) return kErrMemFull;
    r->globals = g;
    // Opening may stop at any step, so the cleanup has to cope with a partly filled record;
    // DisposeDialog, for one, returns at once when there is no dialog. The listeners are not
    // registered yet and need no removal.
    if (VYStatus err = OpenDialog(r)) {
        DisposeDialog(r);
        TearDownPreview(r);
        ReleaseLists(r);
        g->dialogShowing = 0;
        delete r;
        return err;
    }
    for (OSType id : kListened)
        AddPropertyListener(g, kStdAudioPropertyClass, id, ListenerEntry, r);
    const SCSheetInfo sheet = SheetInfoOf(g);
    if (!r->isSheet) RunAppModalLoopForWindow(GetDialogWindow(r->dialog));
    // A loop that ran out of events ended as Cancel without the handler having seen it.
    if (r->endCode == 0 && VYGetModalLoopCommand(GetDialogWindow(r->dialog)) != kVYCommandOK) r->endCode = 2;
    // Only an end code of 1 counts as OK; every other ending is reported as canceled.
    const VYStatus result = r->endCode == 1 ? kErrNone : kErrUserCanceled;
    // Must come before the saved settings are put back, or the restore would refresh a dialog that
    // is closing. It must also come before the record is deleted, since each listener holds a
    // pointer to it.
    for (OSType id : kListened)
        RemovePropertyListener(g, kStdAudioPropertyClass, id, ListenerEntry, r);
    g->dialogShowing = 0;
    // Cancel puts back the state taken before the dialog opened. After OK the copy stays in the
    // globals until StdAudioRequestImageSettings replaces it at the next opening.
    if (r->endCode == 2 && g->dialogSavedSettings) {
        Handle saved = g->dialogSavedSettings;
        SetSelf(g, kSCSettingsStateType, sizeof saved, &saved);
        DisposeHandle(saved);
        g->dialogSavedSettings = nullptr;
    }
    ReleaseLists(r);
    VYHideSheetWindow(GetDialogWindow(r->dialog), &sheet);
    // Asked while the dialog still exists. The play item is hidden exactly when opening found no
    // live movie, so it tells whether the bypass value was in use.
    const bool hadPreview = !VYIsDialogItemHidden(r->dialog, kItemPlay);
    DisposeDialog(r);
    // Runs after Cancel as well as OK: showing the advanced settings is a habit of the user, not
    // part of the audio settings. Without a preview, bypass is stored as 0.
    StorePreference(r->showAdvancedSettings, hadPreview ? r->bypass : 0);
    TearDownPreview(r);
    delete r;
    return result;
}

// The refreshes of each notified property, in order (bits of refreshDone).
struct RefreshRow {
    OSType id;
    // Five slots fit the longest row, 'osbd'. Shorter rows are filled up with 0, which
    // PropListener skips.
    UInt32 parts[5];
};
constexpr UInt32 kF = kRefreshFormatMenu, kC = kRefreshChannelsMenu, kL = kRefreshRateLists, kM = kRefreshRateMenu,
                 kP = kRefreshSettingsPane;
// Holds one row for each property in kListened; an ID added there without a row here would be
// heard but refresh nothing. Within a row the order counts: lists before the menu, and the pane
// last.
constexpr RefreshRow kRefreshTable[] = {
    {FourCC("acf#"), {kF}},
    {FourCC("osbd"), {kF, kC, kL, kM, kP}},
    {FourCC("avr#"), {kL, kM, kP}},
    {FourCC("apr#"), {kL, kM, kP}},
    {FourCC("avl#"), {kC, kP}},
    {FourCC("apl#"), {kC, kP}},
    {FourCC("clay"), {kC, kP}},
    {FourCC("avb#"), {kP}},
    {FourCC("apb#"), {kP}},
    {FourCC("crlp"), {kP}},
    {FourCC("chlp"), {kP}},
    {FourCC("opn?"), {kP}},
    {FourCC("cdst"), {kP}},
    {FourCC("qlty"), {kP}},
    {FourCC("reco"), {kM}},
};

// Rebuilds one part and counts it in rebuilds. The format part only updates the selection here,
// where OpenDialog fills the whole menu.
void RunRefresh(StdAudioDialogRecord* r, UInt32 part) {
    switch (part) {
        case kRefreshFormatMenu: UpdateFormatSelection(r); ++r->rebuilds[0]; break;
        case kRefreshRateLists: BuildNumericSampleRateLists(r); ++r->rebuilds[1]; break;
        case kRefreshRateMenu: UpdateSampleRateMenu(r); ++r->rebuilds[2]; break;
        case kRefreshSettingsPane: UpdateCodecSettingsPane(r); ++r->rebuilds[3]; break;
        case kRefreshChannelsMenu: UpdateChannelsMenu(r); ++r->rebuilds[4]; break;
        default: break;
    }
}

// The system script's judgement of a typed character: digits and plain punctuation pass.
bool IsDigitOrPunctuation(UInt8 c) {
    // The range test keeps bytes of 0x80 and above from being judged by the C locale. Letters,
    // blanks and control characters fail; '-' passes as punctuation, which is why HandleEvent
    // refuses it separately.
    return c < 0x80 && (std::isdigit(c) || std::ispunct(c));
}

}  // namespace

// Depends on the window's refCon, which OpenDialog sets; a null dialog gives null.
StdAudioDialogRecord* RecordOf(DialogRef dialog) {
    return dialog ? reinterpret_cast<StdAudioDialogRecord*>(GetWRefCon(GetDialogWindow(dialog))) : nullptr;
}

// Text beyond 255 bytes is cut, the most a length byte can state. "Play" becomes 4 followed by its
// four characters, with no terminator.
void ToPascal(std::string_view text, Str255 out) {
    const size_t n = std::min<size_t>(text.size(), 255);
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, text.data(), n);
}

std::string FromPascal(ConstStringPtr text) {
    return text ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string();
}

// A missing string and an empty one both give empty text; a caller that must tell them apart
// passes found.
std::string DialogString(StdAudioDialogRecord* r, SInt16 index, bool* found) {
    Str255 s{};
    const VYStatus err = GetComponentIndString(r->globals->self, s, kAudioStrings, index);
    if (found) *found = err == kErrNone;
    return err == kErrNone ? FromPascal(s) : std::string();
}

// Asks for the size first, then fetches into a buffer of that size and trims it to what was
// written. If 32 bytes are announced and 20 used, the result has 20. A property of size 0 succeeds
// with an empty result.
VYStatus GetBytes(StdAudioDialogRecord* r, OSType id, std::vector<uint8_t>* out) {
    out->clear();
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    if (VYStatus err = GetPropertyInfo(r->globals, kStdAudioPropertyClass, id, &type, &size, &flags)) return err;
    out->resize(size);
    if (size == 0) return kErrNone;
    ByteCount used = 0;
    if (VYStatus err = GetProperty(r->globals, kStdAudioPropertyClass, id, size, out->data(), &used)) return err;
    out->resize(std::min<size_t>(used, size));
    return kErrNone;
}

VYStatus SetValue(StdAudioDialogRecord* r, OSType id, ByteCount size, const void* value) {
    return SetSelf(r->globals, id, size, value);
}

// Wraps the dialog in the resource files it needs and takes the snapshot that Cancel restores. The
// current resource file and port are noted first and put back on every path, because opening files
// and showing a dialog change both.
VYStatus StdAudioRequestImageSettings(StdAudioGlobals* g) {
    const SInt16 firstResFile = CurResFile();
    GrafPtr firstPort = nullptr;
    GetPort(&firstPort);
    VYStatus err = kErrNone;
    const SInt16 shared = VYStartUsingSharedResourceFile(&err);
    SInt16 own = kResFileNotOpened;
    if (shared == kResFileNotOpened) {
        // A failed opening may come without an error status; it is given one here so that the
        // dialog is not tried without its resources.
        if (err == kErrNone) err = kErrResNotFound;
    } else if ((own = OpenComponentResFile(g->self)) == kResFileNotOpened) {
        err = kErrResNotFound;
    }
    if (err == kErrNone) {
        Handle state = nullptr;
        ByteCount used = 0;
        err = GetProperty(g, kStdAudioPropertyClass, kSCSettingsStateType, sizeof state, &state, &used);
        if (err == kErrNone) {
            DisposeHandle(g->dialogSavedSettings);  // a newer copy replaces an older one
            // The globals now own the handle; DoModal disposes it on Cancel.
            g->dialogSavedSettings = state;
            err = DoModal(g);
        }
    }
    // Closed in the reverse order of opening, and each only if it was opened.
    if (own != kResFileNotOpened) CloseComponentResFile(own);
    if (shared != kResFileNotOpened) VYStopUsingSharedResourceFile(shared);
    UseResFile(firstResFile);
    SetPort(firstPort);
    return err;
}

// Takes an event through three stages: the filter, DialogSelect for what the filter left, and the
// action for the item hit. Any stage may leave itemHit at 0, and the result is written only once
// the dialog is to end.
void HandleEvent(StdAudioDialogRecord* r, EventRecord* event, SInt32* result) {
    DialogRef d = r->dialog;
    StdAudioGlobals* g = r->globals;
    SInt16 itemHit = 0;
    bool handled = false;
    // A caller's own filter takes the place of the whole standard branch, so the key checks and
    // the rate validation below do not run with it.
    if (g->extendedProcs.filterProc) {
        auto filter = reinterpret_cast<ModalFilterProcPtr>(g->extendedProcs.filterProc);
        handled = filter(d, event, &itemHit) != 0;
    } else {
        handled = VYStdDialogFilterProc(d, event, &itemHit, 0) != 0;
        if (!handled && (event->what == kKeyDown || event->what == kAutoKey)) {
            const SInt16 focus = GetDialogKeyboardFocusItem(d);
            VYControlHandle c = focus > 0 ? ItemControl(d, focus) : nullptr;
            if (c && !VYIsDialogItemDisabled(d, focus) && IsControlActive(c)) {
                // The message carries the character in its low byte and the key code in the next.
                // For 0x7E1E the character is 0x1E and the code 126; the key passes by its code,
                // though its character would fail the digit test.
                const UInt8 ch = static_cast<UInt8>(event->message & 0xFF);
                const UInt8 code = static_cast<UInt8>((event->message >> 8) & 0xFF);
                if (ch == 9 || ch == 3 || ch == 13) {
                    // These keys leave the field or confirm the dialog, so the typed rate is
                    // checked before the event goes on.
                    ValidateRateEditText(r);
                } else if (ch == 8 || ch == 0x1B || ch == 0x7F || code == 99 || code == 115 || code == 116 ||
                           (code >= 118 && code <= 126)) {
                    // Editing and moving keys pass.
                } else if (ch == '-' || !IsDigitOrPunctuation(ch)) {
                    // Marking the event handled keeps it from DialogSelect, so the refused
                    // character never reaches the field; item 0 keeps it from counting as a
                    // change.
                    SysBeep(1);
                    handled = true;
                    itemHit = 0;
                }
            }
        } else if (!handled && event->what == kMouseDown) {
            // A click may move to another item or press OK, so the typed rate is settled before
            // the click takes effect.
            ValidateRateEditText(r);
        }
    }
    if (!handled && event->what != kNullEvent && IsDialogEvent(event)) {
        DialogRef hitDialog = nullptr;
        if (DialogSelect(event, &hitDialog, &itemHit)) {
            // A hit in another dialog, or a negative item number, must not be taken for one of
            // this dialog's items.
            if (hitDialog != d || itemHit < 0) itemHit = 0;
        } else {
            itemHit = 0;
        }
    }
    const SInt16 item = static_cast<SInt16>(itemHit - r->itemBase);
    VYStatus err = kErrNone;
    switch (item) {
        case 0: break;
        case kItemOK:
        case kItemCancel: r->endCode = item; break;
        case kItemPlay: err = HandlePlay(r); break;
        case kItemBypass: err = HandleBypass(r); break;
        default:
            // Raised before the handler runs, so the notifications its property changes set off
            // belong to a new round in PropListener. OK, Cancel and the preview's items do not
            // raise it.
            ++r->changeCount;
            switch (item) {
                case kItemFormat: err = HandleFormatChoice(r); break;
                case kItemChannels: err = HandleChannelChoice(r); break;
                case kItemRatePopup: err = HandleRateChoice(r); break;
                case kItemAdvanced:
                    // The flag in the record decides, and the checkbox is set to follow it. The
                    // pane is then rebuilt directly, as no listened property changes here.
                    r->showAdvancedSettings = r->showAdvancedSettings ? 0 : 1;
                    if (r->advancedCheckbox) SetControlValue(r->advancedCheckbox, r->showAdvancedSettings);
                    err = UpdateCodecSettingsPane(r);
                    break;
                case 7:
                // These items need no action of their own on a hit; the rate field's text is
                // checked on the keys and clicks above.
                case kItemRateField:
                case 10:
                case kItemSettingsGroup: break;
                default: err = HandlePaneItem(r, item); break;
            }
            break;
    }
    // A failed action only beeps; the dialog stays open with its end code unchanged.
    if (err != kErrNone) SysBeep(1);
    if (r->endCode == 1) *result = 1;
    else if (r->endCode == 2) *result = 2;
}

// One user action can change several properties, each with its own notification. The two counters
// group these into a round, and refreshDone lets each part be rebuilt once per round. A
// notification without a record or an open dialog is ignored.
void PropListener(ComponentInstance, ComponentPropertyClass, ComponentPropertyID propID, void* refCon) {
    auto* r = static_cast<StdAudioDialogRecord*>(refCon);
    if (!r || !r->dialog) return;
    if (r->refreshCount != r->changeCount) {
        r->refreshCount = r->changeCount;
        r->refreshDone = 0;
    }
    // A change while the preview plays: it plays on with the new settings (a failed build stays silent).
    if (r->playing && r->previewChangeCount != r->changeCount) {
        // previewChangeCount limits this to one rebuild per round, however many properties the
        // change touches.
        BuildPreview(r);
        r->previewChangeCount = r->changeCount;
    }
    for (const RefreshRow& row : kRefreshTable) {
        if (row.id != propID) continue;
        for (UInt32 part : row.parts) {
            // If 'avr#' and then 'apr#' arrive in one round, the first runs kL, kM and kP and the
            // second finds all three bits set and runs nothing.
            if (part == 0 || (r->refreshDone & part)) continue;
            // Set before the refresh runs: a rebuild that itself sets off a notification then
            // finds the bit and does not start the same rebuild again.
            r->refreshDone |= part;
            RunRefresh(r, part);
        }
        break;
    }
}

}  // namespace stdaudio::dialog
