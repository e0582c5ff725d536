// The standard compression dialog's life: SCGetCompressionExtended (its resources, creation, placement,
// modal loop and teardown), SCRequestImageSettings and SCRequestSequenceSettings, the event procedure the
// dialog installs with the host (the client's hook, OK and Cancel, what OK writes back), and SCRemove,
// which the capture panel shares.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compression/image/dialog/std_dialog_internal.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace stdimage {

using namespace dialog;

namespace {

constexpr CodecQ kMostQuality = 0x400;
constexpr int16_t kSystemDisk = -32768;
constexpr SInt16 kDialogCreationFlags = 0x0B;
constexpr SInt16 kSheetCreationFlag = 0x20;
// The order matches the menus array in StdCGetCompressionExtended, which loads entry k into slot
// k.
const int16_t kSubMenus[] = {kCompressorMenuID, kDepthMenuID, kFrameRateMenuID};

// Port and resource file of the caller, made current again when it goes.
struct SavedContext {
    CGrafPtr port = nullptr;
    SInt16 resFile = 0;
    // Construct this before UseDialogResources switches port and resource file; the end of the
    // scope puts both back on whichever way it is left.
    SavedContext() {
        GetPort(&port);
        resFile = CurResFile();
    }
    ~SavedContext() {
        SetPort(port);
        UseResFile(resFile);
    }
};

// The last UseResFile wins, so the component's file ends up current and is searched first; the
// host's file is current only when the component's is not open. Nothing is put back here, so
// callers hold a SavedContext or restore by hand.
void UseDialogResources(StdCGlobals* g) {
    if (g->dialog) SetPortWindowPort(GetDialogWindow(g->dialog));
    if (g->hostResFile != kResFileNotOpened) UseResFile(g->hostResFile);
    if (g->componentResFile != kResFileNotOpened) UseResFile(g->componentResFile);
}

// Only the exact pairs (-1,-1) and (-2,-2) mean "no position"; (-1,-2) is taken as a real place on
// the screen.
bool IsPositionUnset(Point where) {
    return (where.h == -1 && where.v == -1) || (where.h == -2 && where.v == -2);
}

// Copies a caller's name of any length: its length and text, cut to 31 characters.
void CopyCustomName(uint8_t name[32], ConstStringPtr source) {
    // Clearing first makes a null source an empty name and leaves zeros after a short one. A
    // length byte of 200 is cut to 31, which with the length byte fills the 32 bytes.
    std::memset(name, 0, 32);
    if (!source) return;
    const uint8_t n = std::min<uint8_t>(source[0], 31);
    name[0] = n;
    std::memcpy(name + 1, source + 1, n);
}

void ReadWorkingSettings(StdCGlobals* g) {
    SCGetInfo(g->self, kSCSpatialSettingsType, &g->curSpatial);
    SCGetInfo(g->self, kSCTemporalSettingsType, &g->curTemporal);
    SCGetInfo(g->self, kSCDataRateSettingsType, &g->curDataRate);
    SCGetInfo(g->self, kSCPartialSyncIntervalType, &g->curPartialSyncInterval);
    SCGetInfo(g->self, kSCStartEndFlagsType, g->curStartEndFlags);
    SCGetInfo(g->self, kSCFrameReorderingType, &g->curFrameReordering);
    SCGetInfo(g->self, kSCMultiPassEncodingType, g->curMultiPass);
    SCGetInfo(g->self, kSCDataRateLimitsType, &g->curDataRateLimits);
}

// The record has no fields of its own for frame reordering and multi-pass, so these travel in the
// low bytes of reserved1 and reserved2. Only element 1 of curMultiPass is set; element 0 keeps its
// value. The data rate is not carried at all.
void ReadCallerParams(StdCGlobals* g, const SCParams& p) {
    g->curSpatial.codecType = p.codecType;
    g->curSpatial.codec = p.codec;
    g->curSpatial.depth = p.depth;
    g->curSpatial.spatialQuality = p.spatialQuality;
    g->curTemporal.temporalQuality = p.temporalQuality;
    g->curTemporal.frameRate = p.frameRate;
    g->curTemporal.keyFrameRate = p.keyFrameRate;
    g->curFrameReordering = static_cast<uint8_t>(p.reserved1 & 0xFF);
    g->curMultiPass[1] = static_cast<uint8_t>(p.reserved2 & 0xFF);
}

// The inverse of ReadCallerParams. The flags are written only into the copy shown to the hook; the
// final write-back leaves the caller's flags as they were.
void WriteCallerParams(const StdCGlobals* g, SCParams* p, bool withFlags) {
    if (withFlags) p->flags = g->dialogFlags;
    p->codecType = g->curSpatial.codecType;
    p->codec = g->curSpatial.codec;
    p->depth = g->curSpatial.depth;
    p->spatialQuality = g->curSpatial.spatialQuality;
    p->temporalQuality = g->curTemporal.temporalQuality;
    p->frameRate = g->curTemporal.frameRate;
    p->keyFrameRate = g->curTemporal.keyFrameRate;
    p->reserved1 = g->curFrameReordering;
    p->reserved2 = g->curMultiPass[1];
}

// A temporal quality of 0 stands for key frames switched off. The saved temporal value then
// borrows the spatial one: spatial 0x200 with temporal 0 saves 0x200 for both and clears
// keyFramesOn, while curTemporal itself stays 0.
void SaveQualities(StdCGlobals* g) {
    g->savedSpatialQuality = g->curSpatial.spatialQuality;
    if (g->curTemporal.temporalQuality == 0) {
        g->savedTemporalQuality = g->curSpatial.spatialQuality;
        g->keyFramesOn = 0;
    } else {
        g->savedTemporalQuality = g->curTemporal.temporalQuality;
        g->keyFramesOn = 1;
    }
    g->savedDepth = g->curSpatial.depth;
}

// Runs once OK is accepted. A caller that passed a record gets the result there alone and the
// component's stored settings are not touched; otherwise every group goes back through SCSetInfo.
void WriteBack(StdCGlobals* g) {
    if (g->callerParams) {
        WriteCallerParams(g, g->callerParams, false);
        return;
    }
    SCSetInfo(g->self, kSCSpatialSettingsType, &g->curSpatial);
    SCSetInfo(g->self, kSCTemporalSettingsType, &g->curTemporal);
    SCSetInfo(g->self, kSCDataRateSettingsType, &g->curDataRate);
    const SCCodecEntry* e = SelectedEntry(g);
    // With nothing selected a null handle and manufacturer 0 are stored. The entry still owns its
    // handle and StdCRemove disposes it later, so the setter must not adopt this one as its own.
    Handle settings = e ? e->settings : nullptr;
    SCSetInfo(g->self, kSCCodecSettingsType, &settings);
    OSType manufacturer = e ? e->manufacturer : 0;
    SCSetInfo(g->self, kSCCodecManufacturerType, &manufacturer);
    SCSetInfo(g->self, kSCPartialSyncIntervalType, &g->curPartialSyncInterval);
    SCSetInfo(g->self, kSCFrameReorderingType, &g->curFrameReordering);
    SCSetInfo(g->self, kSCMultiPassEncodingType, g->curMultiPass);
    SCSetInfo(g->self, kSCDataRateLimitsType, &g->curDataRateLimits);
    SCSetInfo(g->self, kSCStartEndFlagsType, g->curStartEndFlags);
}

// The hook changed the settings: the working copies are read again and the items rebuilt.
bool ReloadAfterHook(StdCGlobals* g, const SCParams* seen) {
    // A non-null record is the copy the hook was given and may have edited; without one the hook
    // worked on the component, so its stored settings are read.
    if (seen) ReadCallerParams(g, *seen);
    else ReadWorkingSettings(g);
    SaveQualities(g);
    // The compressor menu comes first because the depth menu is built from the selected entry. A
    // failure returns false, and the event procedure then drops the event.
    if (BuildMethodsMenu(g) != kErrNone || BuildColorsMenu(g) != kErrNone) return false;
    if (g->showMotion) {
        Str255 rate{};
        // The text must be in the field before AdjustFramesMenu, which reads the rate back from
        // it. A rate of 0 leaves the field empty, which reads as 0 again.
        if (g->curTemporal.frameRate != 0) stdCFixedToString(g->curTemporal.frameRate, rate);
        vySetItemText(g->dialog, At(g, kItemFrameRate), rate);
        AdjustFramesMenu(g);
        AdjustFrameDiff(g);
    }
    AdjustQuality(g);
    if (g->testImageChanged) {
        PositionTestImage(g);
        g->previewNeedsErase = 1;
    }
    DiscardPreview(g);
    return true;
}

// Turns one event into an item number and acts on it. StdCEvent gets the event first and
// DialogSelect only what it leaves unhandled; then the client's hook may replace the item, and
// last OK, Cancel or StdCItem takes effect. dialogResult stays 0 while the dialog runs and becomes
// 1 for OK or 2 for Cancel.
void StdCompressionEventProc(void*, EventRecord* event, SInt32* result, void* refCon) {
    auto* g = static_cast<StdCGlobals*>(refCon);
    int16_t item = 0;
    Boolean handled = false;
    {
        SavedContext saved;
        UseDialogResources(g);
        StdCEvent(g, nullptr, g->dialog, 0, event, &item, &handled);
    }
    if (!handled && IsDialogEvent(event)) {
        DialogRef hitDialog = nullptr;
        int16_t hit = 0;
        if (DialogSelect(event, &hitDialog, &hit) && hitDialog == g->dialog && hit > 0) item = hit;
        // The visible OK and Cancel answer as items 1 and 2.
        if (item == kItemShownOK) item = kItemOK;
        else if (item == kItemShownCancel) item = kItemCancel;
    }
    if (item != 0) {
        SavedContext saved;
        UseDialogResources(g);
        bool go = true;
        // OK settles the fields before the hook runs, so the hook sees final values. If they
        // cannot be settled the dialog beeps and stays open, and the hook is not called.
        if (item == kItemOK && !FinalizeSettings(g)) {
            SysBeep(1);
            go = false;
        }
        // The custom button goes to the hook only while it is the client's; when it serves as the
        // compressor's options button the click passes straight to StdCItem.
        if (go && g->extended.hookProc && !(item == kItemCustom && g->customButtonIsOptions)) {
            // Cleared just before the call, so a nonzero value afterwards shows that settings were
            // changed while the hook ran.
            g->settingsChanged = 0;
            SCParams copy{};
            void* params = g->self;
            if (g->callerParams) {
                // The hook gets a copy with the current working values, so the caller's own record
                // stays unchanged until OK, and Cancel has nothing to undo.
                copy = *g->callerParams;
                WriteCallerParams(g, &copy, true);
                params = &copy;
            }
            const int16_t answer = g->extended.hookProc(g->dialog, item, params, g->extended.refCon);
            // An answer of -1, or settings changed during the call, means reload. Any other answer
            // replaces the item, so a hook can turn a click into OK or into something else.
            if (answer != -1 && !g->settingsChanged) {
                item = answer;
                if (g->testImageChanged) {
                    PositionTestImage(g);
                    g->previewNeedsErase = 1;
                    DiscardPreview(g);
                }
            } else {
                go = ReloadAfterHook(g, g->callerParams ? &copy : nullptr);
                // The click itself is dropped: item 0 goes on to StdCItem, so a reload ends the
                // dialog neither as OK nor as Cancel.
                item = 0;
            }
        }
        if (go) {
            if (item == kItemOK) {
                // Checked again because the hook may have answered OK for a different item, in
                // which case the first check never ran.
                if (!FinalizeSettings(g)) {
                    SysBeep(1);
                } else {
                    WriteBack(g);
                    g->dialogResult = 1;
                }
            } else if (item == kItemCancel) {
                g->dialogResult = 2;
            } else {
                StdCItem(g, nullptr, nullptr, 0, item);
            }
            // The place is kept only when this run opened at the remembered position; one chosen
            // by the caller does not replace it. Point takes the vertical value first.
            if (g->dialogResult != 0 && g->rememberPosition) {
                Rect content{};
                GetWindowBounds(GetDialogWindow(g->dialog), kWindowContentRgn, &content);
                g->windowPosition = Point{content.top, content.left};
            }
        }
    }
    *result = g->dialogResult;
}

}  // namespace

// Runs the dialog from start to end: working settings, resource files, menus, dialog, items,
// placement, modal loop, teardown. Each stage runs only while err is kErrNone, and teardown
// follows whether or not the loop ran. With null params the filter, hook, refCon and name passed
// here are ignored, and those already in g->extended stay in force.
VYStatus StdCGetCompressionExtended(StdCGlobals* g, SCParams* params, Point where, ModalFilterProcPtr filterProc,
                                    SCModalHookProcPtr hookProc, RefConType refCon, StringPtr customName) {
    const SInt16 firstResFile = CurResFile();
    CGrafPtr firstPort = nullptr;
    GetPort(&firstPort);
    const int16_t dialogID = (GetCurrentKeyModifiers() & kOptionKeyModifier) ? kOptionDialogID : kDialogID;
    // The working settings.
    if (!params) {
        g->dialogFlags = g->preferenceFlags;
        ReadWorkingSettings(g);
        g->curManufacturer = 0;
        // A stored manufacturer counts only if a compressor of that type and maker is found;
        // otherwise 0 lets any maker match in BuildMethodsMenu.
        if (SCGetInfo(g->self, kSCCodecManufacturerType, &g->curManufacturer) == kErrNone &&
            !FirstCompressor(g->curSpatial.codecType, g->curManufacturer))
            g->curManufacturer = 0;
        g->optionsButtonAllowed = 1;
        g->dataRateItemsShown = 1;
        g->dataRateOn = g->curDataRate.dataRate != 0;
        g->haveCallerParams = 0;
        g->frameReorderingOn = g->curFrameReordering != 0;
        g->multiPassOn = g->curMultiPass[0] != 0;
        g->dataRateLimitsChoice = g->curDataRateLimits.count == 1 ? 4 : 3;
    } else {
        g->dialogFlags = params->flags;
        ReadCallerParams(g, *params);
        // The record has no data rate, so the value of an earlier run must not linger; the rate
        // items are left out as well.
        g->curDataRate = SCDataRateSettings{0, 0, 0x100, 0x100};
        g->curManufacturer = 0;
        g->extended.filterProc = filterProc;
        g->extended.hookProc = hookProc;
        g->extended.refCon = refCon;
        CopyCustomName(g->extended.customName, customName);
        g->haveCallerParams = 1;
        g->optionsButtonAllowed = 0;
        g->dataRateItemsShown = 0;
    }
    g->curSpatial.spatialQuality = std::min(g->curSpatial.spatialQuality, kMostQuality);
    g->curTemporal.temporalQuality = std::min(g->curTemporal.temporalQuality, kMostQuality);
    SetThemeCursor(kThemeWatchCursor);
    // The client's button needs both a title and a hook to answer it.
    g->showCustomButton = g->extended.customName[0] != 0 && g->extended.hookProc != nullptr;
    // Both are marked unopened before the first attempt, so teardown closes just the files that
    // were really opened.
    g->componentResFile = g->hostResFile = kResFileNotOpened;
    g->showMotion = (g->dialogFlags & kSCForSequencePref) != 0;
    g->showBestDepth = (g->dialogFlags & kSCShowBestDepth) != 0;
    g->rememberPosition = 0;
    g->customButtonIsOptions = 0;
    g->sliderShowsTemporal = 0;
    g->codecEmbedsItems = false;
    VYMenuHandle menus[3] = {};
    VYStatus err = kErrNone;
    bool run = false;
    g->hostResFile = VYStartUsingSharedResourceFile(&err);
    if (g->hostResFile == kResFileNotOpened) {
        // A missing file without an error code still has to stop the run.
        if (err == kErrNone) err = kErrResNotFound;
    } else {
        g->componentResFile = OpenComponentResFile(g->self);
        if (g->componentResFile == kResFileNotOpened) err = kErrResNotFound;
    }
    if (err == kErrNone) {
        g->savedSpatialQuality = g->curSpatial.spatialQuality;
        if (g->curTemporal.temporalQuality == 0) {
            // With key frames off the working temporal quality takes the spatial one, so 0 does
            // not remain in it; keyFramesOn alone now records the off state.
            g->curTemporal.temporalQuality = g->curSpatial.spatialQuality;
            g->keyFramesOn = 0;
        } else {
            g->keyFramesOn = 1;
        }
        g->savedTemporalQuality = g->curTemporal.temporalQuality;
        g->savedDepth = g->curSpatial.depth;
        for (int k = 0; k < 4; ++k) {
            Handle c = reinterpret_cast<Handle>(GetCursor(static_cast<SInt16>(kFirstCursorID + k)));
            // Detaching makes the cursor an ordinary handle that outlives its resource file. From
            // here g owns it, and StdCRemove disposes it.
            if (c) DetachResource(c);
            g->cursors[k] = c;
        }
        for (int k = 0; k < 3; ++k) {
            menus[k] = GetMenu(kSubMenus[k]);
            // Inserted at -1 the menus join the menu list without showing in the menu bar, and
            // AttachPopup then finds them by number. This function keeps the handles and disposes
            // them in teardown.
            if (menus[k]) InsertMenu(menus[k], -1);
        }
        const SInt16 flags = static_cast<SInt16>(kDialogCreationFlags | (VYIsSheet(&g->sheetInfo) ? kSheetCreationFlag : 0));
        g->dialog = VYGetNewDialog(dialogID, nullptr, kFirstWindowOfClass, flags);
        if (!g->dialog) err = kErrSCNoImage;
    }
    if (err == kErrNone) {
        RemoveItemFromDialog(g->dialog, 0, kItemRemoved, true);
        SetPortWindowPort(GetDialogWindow(g->dialog));
        // Must be set before the items are installed: the drawing procedures find g through the
        // window's refCon and nothing else.
        SetWRefCon(GetDialogWindow(g->dialog), reinterpret_cast<RefConType>(g));
        if (!g->showCustomButton) HideDialogItem(g->dialog, kItemCustom);
        else vySetItemText(g->dialog, kItemCustom, g->extended.customName);
        err = CommonInstall(g);
    }
    if (err == kErrNone) {
        IconRef icon = nullptr;
        // Without the help icon the dialog runs with a bare help button.
        if (GetIconRef(kSystemDisk, FourCC("orvs"), FourCC("help"), &icon) == kErrNone) {
            g->helpIcon = icon;
            if (CountDITL(g->dialog) > 31)
                if (VYControlHandle help = ItemControl(g->dialog, kItemHelp)) {
                    uint8_t content[2 + sizeof(IconRef)] = {0, 0x84};
                    std::memcpy(content + 2, &icon, sizeof icon);
                    SetControlData(help, 0, FourCC("cont"), sizeof content, content);
                }
        }
        // Read after CommonInstall, because removing unused rows moves the items up.
        VYGetDialogItem(g->dialog, kItemPreview, nullptr, &g->previewItemRect, nullptr);
        if (g->testImageKind != 0) PositionTestImage(g);
        VYInstallDialogEventHandlers(g->dialog, StdCompressionEventProc, g, 0);
        // A caller's point is used only when it passed a record and a real position; otherwise the
        // remembered place applies, and the next close updates it.
        if (!params || IsPositionUnset(where)) {
            where = g->windowPosition;
            g->rememberPosition = 1;
        }
        if (Handle dlog = GetResource(FourCC("DLOG"), dialogID)) {
            Rect r{};
            if (GetHandleSize(dlog) >= 8) {
                // A 'DLOG' begins with its bounds as four big-endian 16-bit values: top, left,
                // bottom, right. Bytes 00 3C give a top of 60. StdCPositionRect gets them together
                // with the point to adjust.
                const auto* b = reinterpret_cast<const uint8_t*>(*dlog);
                r = Rect{static_cast<int16_t>(LoadBE16(b)), static_cast<int16_t>(LoadBE16(b + 2)),
                         static_cast<int16_t>(LoadBE16(b + 4)), static_cast<int16_t>(LoadBE16(b + 6))};
                StdCPositionRect(g, &r, &where);
            }
        }
        MoveWindow(GetDialogWindow(g->dialog), where.h, where.v, false);
        g->callerParams = params;
        g->dialogResult = 0;
        g->nextPreviewTicks = 0;
        VYShowSheetWindow(GetDialogWindow(g->dialog), &g->sheetInfo);
        InitCursor();
        run = true;
    }
    SetPort(firstPort);
    UseResFile(firstResFile);
    if (run) {
        // The loop runs with the caller's port but with the dialog's resource files current.
        if (g->hostResFile != kResFileNotOpened) UseResFile(g->hostResFile);
        if (g->componentResFile != kResFileNotOpened) UseResFile(g->componentResFile);
        RunAppModalLoopForWindow(GetDialogWindow(g->dialog));
        // Any end other than an accepted OK is reported as cancelled.
        if (g->dialogResult != 1) err = kSCCancelled;
    }
    // Teardown, on every path.
    {
        SavedContext saved;
        if (g->dialog) SetPortWindowPort(GetDialogWindow(g->dialog));
        if (g->hostResFile != kResFileNotOpened) UseResFile(g->hostResFile);
        if (g->componentResFile != kResFileNotOpened) UseResFile(g->componentResFile);
        if (g->helpIcon) ReleaseIconRef(static_cast<IconRef>(g->helpIcon));
        g->helpIcon = nullptr;
        // Has to come before the menus are disposed and the files closed: it takes the menus off
        // the pop-up controls and closes the dialog that uses them.
        StdCRemove(g, nullptr, nullptr, 0);
        for (VYMenuHandle m : menus)
            if (m) {
                DeleteMenu(GetMenuID(m));
                DisposeMenu(m);
            }
        if (g->componentResFile != kResFileNotOpened) CloseComponentResFile(g->componentResFile);
        if (g->hostResFile != kResFileNotOpened) VYStopUsingSharedResourceFile(g->hostResFile);
        g->componentResFile = g->hostResFile = kResFileNotOpened;
        InitCursor();
    }
    g->callerParams = nullptr;
    SetPort(firstPort);
    UseResFile(firstResFile);
    return err;
}

namespace {

// Makes sure settings exist, then opens the dialog. SCGetInfo is called with a null destination
// just to learn whether an item is stored; only kErrSCNoSettingsItem leads to defaults, other
// errors end the request. The main device is current throughout and the previous one returns on
// every path.
VYStatus RequestSettings(StdCGlobals* g, bool sequence) {
    GDHandle savedDevice = GetGDevice();
    SetGDevice(GetMainDevice());
    VYStatus err = SCGetInfo(g->self, kSCSpatialSettingsType, nullptr);
    if (sequence && err == kErrNone) err = SCGetInfo(g->self, kSCTemporalSettingsType, nullptr);
    if (err == kErrSCNoSettingsItem) {
        const int16_t motion = sequence ? 1 : 0;
        // With this bit set, a still image request takes its defaults without looking at the test
        // image.
        if (!sequence && (g->testImageFlags & 4)) {
            err = SCDefaultPixMapSettings(g->self, nullptr, 0);
        } else {
            switch (g->testImageKind) {
                case 0: err = SCDefaultPixMapSettings(g->self, nullptr, motion); break;
                case 1: err = SCDefaultPictHandleSettings(g->self, reinterpret_cast<PicHandle>(g->testImage), motion); break;
                case 2: err = SCDefaultPictFileSettings(g->self, static_cast<int16_t>(g->testImage & 0xFFFF), motion); break;
                case 3: err = SCDefaultPixMapSettings(g->self, reinterpret_cast<PixMapHandle>(g->testImage), motion); break;
                default: err = kErrSCNoSettingsItem;
            }
        }
    }
    if (err == kErrNone) {
        g->forSequence = sequence ? 1 : 0;
        // The bit is set or cleared on every request, so a sequence request does not leave the
        // motion items on for a later image request. Null params below make the dialog start from
        // these preference flags.
        g->preferenceFlags = sequence ? g->preferenceFlags | kSCForSequencePref : g->preferenceFlags & ~kSCForSequencePref;
        err = SCGetCompressionExtended(g->self, nullptr, Point{-1, -1}, nullptr, nullptr, 0, nullptr);
    }
    SetGDevice(savedDevice);
    return err;
}

}  // namespace

VYStatus StdCRequestImageSettings(StdCGlobals* g) {
    return RequestSettings(g, false);
}

VYStatus StdCRequestSequenceSettings(StdCGlobals* g) {
    return RequestSettings(g, true);
}

// Shared teardown. A non-null channel argument marks the panel's call, which settles the fields
// here because it has no OK. Embedded items and the channel are dealt with first, since they still
// need the entries that the loop below frees.
VYStatus StdCRemove(StdCGlobals* g, SGChannel channel, DialogRef, int16_t) {
    if (channel) FinalizeSettings(g);
    // The panel reads the compressor's own settings back into its entry; the dialog removes the
    // items without doing so.
    if (g->codecItemsBase != 0) RemoveCodecItems(g, g->channel != nullptr);
    PushFinalToChannel(g);
    for (Handle* list : {&g->codecList, &g->specialList}) {
        for (int32_t i = 0; i < CodecListCount(*list); ++i)
            DisposeHandle(CodecListEntry(*list, i)->settings);
        DisposeHandle(*list);
        *list = nullptr;
    }
    for (Handle& c : g->cursors) {
        DisposeHandle(c);
        c = nullptr;
    }
    // Controls let go of their menus before any menu is deleted or disposed, so none is left
    // pointing at a dead handle.
    for (VYControlHandle c : {g->compressorPopup, g->depthPopup, g->frameRatePopup})
        if (c) SetControlPopupMenuHandle(c, nullptr);
    for (int32_t id : {g->compressorMenuID, g->depthMenuID, g->frameRateMenuID})
        if (id) DeleteMenu(static_cast<SInt16>(id));
    // A panel's menus were made by its installation (the dialog's run disposes the ones it made; it
    // calls this without a channel).
    if (channel)
        for (VYMenuHandle m : {g->compressorMenu, g->depthMenu, g->frameRateMenu}) DisposeMenu(m);
    g->compressorPopup = g->depthPopup = g->frameRatePopup = nullptr;
    g->compressorMenu = g->depthMenu = g->frameRateMenu = nullptr;
    g->qualitySlider = nullptr;
    DisposeTestImageWorlds(g);
    g->previewReady = 0;
    // In a panel the dialog is not this record's to close; only the stand-alone one is hidden and
    // closed.
    if (!g->channel && g->dialog) {
        VYHideSheetWindow(GetDialogWindow(g->dialog), &g->sheetInfo);
        VYCloseDialog(g->dialog);
        g->dialog = nullptr;
    }
    // Kind 4 uses fileImageWorld; going back to 2, the picture file kind, lets the next run start
    // from the file again.
    if (g->testImageKind == 4) {
        if (g->fileImageWorld) DisposeGWorld(g->fileImageWorld);
        g->fileImageWorld = nullptr;
        g->testImageKind = 2;
    }
    return kErrNone;
}

}  // namespace stdimage
