// The controls of the video compression settings dialog: which controls the chosen compressor allows,
// how they are filled from the settings and written back, a new compressor's defaults, the rules that
// tie the controls together, and the compressor's own items and options dialog.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "compression/dialogutil/dialog_utils.h"
#include "compression/video/dialog/std_video_dialog.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace stdvideo::dialog {

// Moves the video compression settings between the settings component, through SCGetInfo and
// SCSetInfo, and the dialog's items, and shapes the dialog to fit the selected compressor. The
// Configure routines turn the codec list entry into flags and a layout, the Load routines fill the
// items from the settings, and the Adjust, Enable and ApplyQualitySliderRule routines then read
// the flags and radio buttons to settle values and enabling. Hit handlers change the items first
// and run those rules afterwards. The shared state is the StdVideoDialogRecord found through
// RecordOf, which also owns the depth list and the installed codec items.
const int32_t gStdVideoFrameRateList[kFrameRateItems] = {0,     -1,    8000,  10000, 12000, 15000, 24000, 25000,
                                                         29970, 30000, 50000, 59940, 60000, -1,    0};

namespace {

// The lengths of these arrays are repeated as plain numbers (8, 3 and 2) in the HideItemsList and
// SlideItemsList calls, so adding an item here means changing those counts as well.
constexpr int16_t kQualityGroup[] = {34, 35, 36, 37, 38, 39, 40, 41};
constexpr int16_t kEncodingGroup[] = {kItemEncodingLabel, kItemMultiPass, kItemSinglePass};
constexpr int16_t kDepthRow[] = {kItemDepthLabel, kItemDepth};
// Distances the rows below move when a row appears or goes. The same amount is used in both
// directions, so a hide followed by a show brings each item back to where it was.
constexpr int16_t kDepthRowShift = 34;
constexpr int16_t kQualityGroupShift = 84;
constexpr int16_t kFrameRateUnitShift = 58;
// One-based pop-up item of the custom rate, the last entry of gStdVideoFrameRateList. It has to
// follow kFrameRateItems if the list grows.
constexpr int16_t kCustomFrameRateItem = 15;
constexpr CodecQ kHighQuality = 0x300;
constexpr CodecQ kNormalQuality = 0x200;
constexpr CodecQ kLeastDataRateQuality = 0x100;
// Bytes per second. LoadMotionSettings divides by 128, so this default appears in the field as
// 819200 / 128 = 6400 kilobits.
constexpr int32_t kDefaultDataRate = 819'200;
constexpr double kDefaultFrameRate = 12.0;
constexpr int32_t kDefaultKeyFrameRate = 24;
// The preference that turns frame reordering on for a new compressor that can reorder.
constexpr uint32_t kPrefReorderingByDefault = 0x100;
constexpr int16_t kOptionsButtonOnly[] = {kItemOptions};
// These refusals are compared as whole values before the low byte is read as a yes or no. The low
// byte of 0x80008002 is 2, which would otherwise pass for a yes.
constexpr VYStatus kErrBadComponentSelector = static_cast<VYStatus>(0x80008002);
constexpr VYStatus kErrBadComponentInstanceStatus = static_cast<VYStatus>(0x80008001);

// Null when the item has no control, so callers that go on to use the control or its menu test the
// result first.
VYControlHandle ItemControl(DialogRef dialog, int16_t item) {
    VYControlHandle c = nullptr;
    if (GetDialogItemAsControl(dialog, item, &c) != kErrNone) return nullptr;
    return c;
}

bool On(DialogRef dialog, int16_t item) {
    return CDU_GetItemValue(dialog, item) != 0;
}

// Nothing here links the buttons into a group: the caller names each one to turn off. The off list
// may also hold a check box, as when choosing all key frames clears reordering.
void SetRadios(DialogRef dialog, std::initializer_list<int16_t> on, std::initializer_list<int16_t> off) {
    for (int16_t i : on) CDU_SetItemValue(dialog, i, 1);
    for (int16_t i : off) CDU_SetItemValue(dialog, i, 0);
}

void EmptyField(DialogRef dialog, int16_t item) {
    // A Pascal string whose length byte is 0, that is, no characters.
    const uint8_t empty[1] = {0};
    CDU_SetItemString(dialog, item, empty);
}

// A codec's answers to whether it implements a selector: 1, 0, or its refusal.
struct CodecSelectors {
    bool usable = false;  // neither query refused
    bool requestSettings = false;
    bool ownItems = false;
};

// Opens a temporary instance just to ask the two questions and closes it before looking at the
// answers. A null component, a failed open or one refused query returns the defaults, with usable
// false, so the caller offers neither an options button nor embedded items.
CodecSelectors AskCodec(Component component) {
    CodecSelectors s;
    if (!component) return s;
    ComponentInstance codec = nullptr;
    if (OpenAComponent(component, &codec) != kErrNone || !codec) return s;
    const VYStatus dialog = CallComponentCanDo(codec, kImageCodecRequestSettingsSelect);
    const VYStatus items = CallComponentCanDo(codec, kImageCodecGetDITLForSizeSelect);
    CloseComponent(codec);
    auto refused = [](VYStatus v) { return v == kErrBadComponentSelector || v == kErrBadComponentInstanceStatus; };
    if (refused(dialog) || refused(items)) return s;
    s.usable = true;
    s.requestSettings = (dialog & 0xFF) != 0;
    s.ownItems = (items & 0xFF) != 0;
    return s;
}

void SetSlider(DialogRef dialog, uint32_t value) {
    CDU_SetExtendedControlValue(ItemControl(dialog, kItemQuality), static_cast<SInt32>(value));
}

// Items from first to the dialog's last.
void SlideToEnd(DialogRef dialog, int32_t offset, int16_t first) {
    // CountDITL is also the number of the last item. With 50 items before the codec's own and 4 of
    // its own, first is 51, last is 54 and 54 - 51 + 1 = 4 items move.
    const int16_t last = CountDITL(dialog);
    if (first >= 1 && first <= last) SlideItems(dialog, offset, static_cast<int16_t>(last - first + 1), first);
}

// The encoding group, the anchor and the compressor's own items, which move with the rows above them.
void SlideBelowQuality(DialogRef dialog, int16_t dv) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    SlideItemsList(dialog, VerticalOffset(dv), 3, kEncodingGroup);
    SlideItems(dialog, VerticalOffset(dv), 1, kItemCodecAnchor);
    // An offset of 0 means no codec items are installed; without this test the slide would start
    // at item 1 and move the whole dialog.
    if (r->codecItemsOffset != 0) SlideToEnd(dialog, VerticalOffset(dv), static_cast<int16_t>(r->codecItemsOffset + 1));
}

// Rebuilds the menu and depthValues together, so that menu item i + 1 stands for depthValues[i].
// LoadCompressorSettings and StoreCompressorSettings depend on that pairing. If the depth list
// can't be had, the menu stays empty and depthCount stays 0, which makes the caller hide the depth
// row.
void FillDepthPopup(DialogRef dialog, const StdVideoCodecInfoEntry& e) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    VYControlHandle popup = ItemControl(dialog, kItemDepth);
    VYMenuHandle menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    if (!menu) return;
    std::free(r->depthValues);
    r->depthValues = nullptr;
    r->depthCount = 0;
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    uint32_t* depths = nullptr;
    uint32_t* indexes = nullptr;
    uint32_t count = 0, defaultDepth = 0;
    if (stdVideo_GetCodecDepthList(e.formatFlags, (r->preferences & kSCShowBestDepth) != 0, &depths, &indexes, &count,
                                   &defaultDepth) == kErrNone) {
        for (uint32_t i = 0; i < count; ++i) {
            Str255 name{};
            GetComponentIndString(r->instance->self, name, kDepthNameStrings, static_cast<SInt16>(indexes[i]));
            // Inserting after the current last item appends, which keeps the menu in the order of
            // the depth array.
            VYInsertMenuItemText(menu, name, CountMenuItems(menu), 0, 0);
        }
        SetControlMaximum(popup, CountMenuItems(menu));
        r->depthValues = depths;
        r->depthCount = static_cast<int32_t>(count);
        r->defaultDepth = static_cast<int32_t>(defaultDepth);
        // The record owns the array from here on. Clearing the local pointer turns the free below
        // into a no-op for it, while the index array is still released.
        depths = nullptr;
    }
    std::free(depths);
    std::free(indexes);
}

// Adds the codec's own items to the end of the dialog, moved to the anchor item, and hands them to
// the codec. On success the record keeps the open instance, its resource file and the number of
// items before them, until RemoveCodecItems releases them. On failure the items are taken off
// again and both instance and file are closed. Either way the caller's current resource file is
// restored.
void InstallCodecItems(DialogRef dialog, const StdVideoCodecInfoEntry& e) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    StdVideoGlobals* g = r->instance;
    const SInt16 savedResFile = CurResFile();
    ComponentInstance codec = nullptr;
    if (OpenAComponent(e.component, &codec) != kErrNone || !codec) return;
    const SInt16 resFile = OpenComponentResFile(codec);
    Handle items = nullptr;
    Point any{-1, -1};
    if (resFile == kResFileNotOpened || ImageCodecGetDITLForSize(codec, &items, &any) != kErrNone || !items) {
        DisposeHandle(items);
        if (resFile != kResFileNotOpened) CloseComponentResFile(resFile);
        UseResFile(savedResFile);
        CloseComponent(codec);
        return;
    }
    // Placed with drawing clipped away, then drawn once where they landed.
    CGrafPtr port = GetDialogPort(dialog);
    RgnHandle savedClip = NewRgn();
    if (savedClip) GetPortClipRegion(port, savedClip);
    const Rect nothing{0, 0, 0, 0};
    ClipRect(&nothing);
    // Taken before the append: the codec's items become n + 1 onwards, and n is the offset given
    // to ImageCodecDITLInstall and kept in the record.
    const int16_t n = CountDITL(dialog);
    Rect anchor{};
    CDU_GetItemBox(dialog, kItemCodecAnchor, &anchor);
    const Rect place = anchor;
    bool appended = AppendDITL(dialog, items) == kErrNone;
    for (int16_t k = static_cast<int16_t>(n + 1); appended && k <= CountDITL(dialog); ++k) {
        Rect box{};
        CDU_GetItemBox(dialog, k, &box);
        // The codec's boxes are relative to its own origin. With the anchor at left 20, top 300, a
        // box at left 10, top 5 lands at left 30, top 305.
        OffsetRect(&box, place.left, place.top);
        CDU_SetItemBox(dialog, k, &box);
        if (VYControlHandle c = ItemControl(dialog, k)) EmbedControl(c, nullptr);
        // The local anchor rectangle grows to cover each placed item, so the single InvalRect
        // below redraws them all. The anchor item's own box is not changed.
        anchor.bottom = std::max(anchor.bottom, box.bottom);
        anchor.right = std::max(anchor.right, box.right);
    }
    if (savedClip) SetPortClipRegion(port, savedClip);
    DisposeRgn(savedClip);
    InvalRect(&anchor);
    bool kept = false;
    if (appended) {
        Handle settings = nullptr;
        // The codec needs a settings handle even when none are stored, so an empty one takes its
        // place. The local handle is disposed after the codec has been given it.
        if (SCGetInfo(g->self, kSCCodecSettingsType, &settings) != kErrNone || !settings) settings = NewHandle(0);
        if (settings) ImageCodecSetSettings(codec, settings);
        DisposeHandle(settings);
        if (ImageCodecDITLInstall(codec, dialog, n) == kErrNone) {
            r->codecItemsInstance = codec;
            r->codecItemsResFile = resFile;
            r->codecItemsOffset = n;
            kept = true;
        } else {
            // Items nobody serves do not stay in the dialog.
            ShortenDITL(dialog, static_cast<SInt16>(CountDITL(dialog) - n));
        }
    }
    DisposeHandle(items);
    UseResFile(savedResFile);
    // The file and instance are closed only when the record did not take them over. The current
    // resource file is set again after the close.
    if (!kept) {
        CloseComponentResFile(resFile);
        UseResFile(savedResFile);
        CloseComponent(codec);
    }
}

}  // namespace

int32_t DefaultFrameDuration(Fixed frameRate) {
    // A rate of 0 has no frame duration: 0, not the saturated quotient of 1000 / 0.
    if (frameRate <= 0) return 0;
    // Milliseconds per frame, rounded to nearest: 12 frames per second gives 1000 / 12 = 83.3, so
    // 83. The smallest positive 16.16 rate, 1/65536, gives 65,536,000, which still fits in 32
    // bits.
    return static_cast<int32_t>(std::lround(1000.0 / Fix2X(frameRate)));
}

// Undoes InstallCodecItems in reverse: the codec lets go of its items while they still exist, the
// dialog is cut back to its earlier length, then the file and the instance are closed. Setting the
// offset to 0 makes a second call do nothing and tells the sliding code that no codec items
// remain.
void RemoveCodecItems(DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    if (!r || r->codecItemsOffset == 0) return;
    ImageCodecDITLRemove(r->codecItemsInstance, dialog, r->codecItemsOffset);
    ShortenDITL(dialog, static_cast<SInt16>(CountDITL(dialog) - r->codecItemsOffset));
    if (r->codecItemsResFile != kResFileNotOpened) CloseComponentResFile(r->codecItemsResFile);
    CloseComponent(r->codecItemsInstance);
    r->codecItemsInstance = nullptr;
    r->codecItemsOffset = 0;
    r->codecItemsResFile = kResFileNotOpened;
}

// Selects the pop-up item that matches the stored settings, then writes the selected entry's type
// back so that settings and pop-up agree. Pop-up item i + 1 stands for codec list entry i.
void SelectInitialCompressor(DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    StdVideoGlobals* g = r->instance;
    VYControlHandle popup = ItemControl(dialog, kItemCompressor);
    VYMenuHandle menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    if (!menu) return;
    SetControlMaximum(popup, CountMenuItems(menu));
    OSType manufacturer = 0;
    if (SCGetInfo(g->self, kSCCodecManufacturerType, &manufacturer) != kErrNone) manufacturer = 0;
    SCSpatialSettings spatial{};
    const VYStatus read = SCGetInfo(g->self, kSCSpatialSettingsType, &spatial);
    const size_t n = CodecInfoListCount(r->codecList);
    // With fewer than two items, or without readable settings, there is nothing to match and the
    // first item is taken.
    if (CountMenuItems(menu) < 2 || read != kErrNone) {
        SetControlValue(popup, 1);
    } else {
        const auto* list = reinterpret_cast<const StdVideoCodecInfoEntry*>(*r->codecList);
        SInt16 candidate = 1;
        bool byComponent = false;
        for (size_t i = 0; i < n; ++i) {
            const StdVideoCodecInfoEntry& e = list[i];
            // An entry with type 0 can be matched only by its component, and such a match ends the
            // search.
            if (e.codecType == 0) {
                if (e.component == spatial.codec) {
                    candidate = static_cast<SInt16>(i + 1);
                    byComponent = true;
                    break;
                }
            } else if (e.codecType == spatial.codecType && (manufacturer == 0 || e.manufacturer == manufacturer)) {
                candidate = static_cast<SInt16>(i + 1);
                if (e.component == spatial.codec) break;
            }
        }
        SetControlValue(popup, candidate);
        // Any compressor of the type; the one the user keeps is written at OK.
        if (!byComponent) spatial.codec = nullptr;
    }
    if (const StdVideoCodecInfoEntry* e = SelectedEntry(dialog)) {
        spatial.codecType = e->codecType;
        SCSetInfo(g->self, kSCSpatialSettingsType, &spatial);
    }
}

// Translates the entry's compress flags and options into motionFlags, which the enabling and
// constraint routines read later. It must therefore run before them whenever the compressor
// changes. Reordering needs a temporal compressor and is withheld if the preferences fix it.
void ConfigureMotionSettingsControls(DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    const StdVideoCodecInfoEntry* e = r->codecList ? SelectedEntry(dialog) : nullptr;
    if (!e) return;
    uint32_t flags = 0;
    if (e->compressFlags & kCodecTemporal) flags |= kMotionTemporal;
    if ((flags & kMotionTemporal) && (e->compressFlags & kCodecReorders) && !(r->preferences & kSCFrameReorderingFixed))
        flags |= kMotionReorderingAllowed;
    if (e->compressFlags & kCodecRateConstrained) flags |= kMotionRateConstrained;
    if (e->options & kOptionOptimisation) flags |= kMotionOptimisationAllowed;
    if (e->options & kOptionSinglePassNoLimits) flags |= kMotionSinglePassExcludesLimits;
    if (e->options & kOptionAutoRateNoLimits) flags |= kMotionAutoRateExcludesLimits;
    r->motionFlags = flags;
    if (!(flags & kMotionTemporal)) CDU_SetItemValue(dialog, kItemReordering, 0);
}

// Sets compressorFlags, refills the depth pop-up and opens or closes rows to suit the compressor.
// Rows move only when their wanted state differs from what is shown, so running it twice for one
// compressor does not shift the items twice.
void ConfigureCompressorSettingsControls(DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    const StdVideoCodecInfoEntry* e = r->codecList ? SelectedEntry(dialog) : nullptr;
    if (!e) return;
    const CodecSelectors codec = AskCodec(e->component);
    uint32_t flags = r->compressorFlags;
    auto put = [&flags](uint32_t bits, bool on) { flags = on ? flags | bits : flags & ~bits; };
    put(kCompressorQualityGroup, !(e->options & kOptionNoQuality));
    put(kCompressorEncodingGroup, (e->compressFlags & kCodecMultiPass) != 0);
    put(kCompressorOptionsButton, codec.usable && codec.requestSettings && !codec.ownItems);
    put(kCompressorRateLocksQuality, (e->options & kOptionRateLocksQuality) != 0);
    r->compressorFlags = flags;

    // Must come before the row test, which reads the depthCount set here.
    FillDepthPopup(dialog, *e);

    // A choice needs at least two depths; with one or none the row is hidden and everything below
    // moves up by 34.
    const bool depthRow = r->depthCount >= 2;
    if (depthRow != IsItemShown(dialog, kItemDepth)) {
        if (depthRow) {
            for (int16_t i : kDepthRow) ShowDialogItem(dialog, i);
        } else {
            HideItemsList(dialog, 2, kDepthRow);
        }
        const int16_t dv = depthRow ? kDepthRowShift : static_cast<int16_t>(-kDepthRowShift);
        // The quality group moves with the depth row even while it is hidden, so it is at the
        // right height when it is shown again.
        SlideItemsList(dialog, VerticalOffset(dv), 8, kQualityGroup);
        SlideBelowQuality(dialog, dv);
    }

    const bool quality = (flags & kCompressorQualityGroup) != 0;
    if (quality != IsItemShown(dialog, kItemQuality)) {
        if (!quality) {
            HideItemsList(dialog, 8, kQualityGroup);
            SlideBelowQuality(dialog, static_cast<int16_t>(-kQualityGroupShift));
        } else {
            // Space is made below before the group appears; when hiding, the group goes first and
            // the gap is closed after.
            SlideBelowQuality(dialog, kQualityGroupShift);
            for (int16_t i : kQualityGroup) ShowDialogItem(dialog, i);
        }
    }

    if (flags & kCompressorEncodingGroup) {
        for (int16_t i : kEncodingGroup) ShowDialogItem(dialog, i);
        CDU_SetItemEnable(dialog, kItemMultiPass, true);
        CDU_SetItemEnable(dialog, kItemSinglePass, true);
    } else {
        HideItemsList(dialog, 3, kEncodingGroup);
    }
    if (flags & kCompressorOptionsButton) {
        ShowDialogItem(dialog, kItemOptions);
        CDU_SetItemEnable(dialog, kItemOptions, true);
    } else {
        HideItemsList(dialog, 1, kOptionsButtonOnly);
    }

    // The previous compressor's items go only after the slides, which still count them in. New
    // ones are installed last, because they are placed at the anchor's final position.
    RemoveCodecItems(dialog);
    if (codec.usable && codec.ownItems) InstallCodecItems(dialog, *e);
}

// Fills the motion items from the stored settings. Each structure starts zeroed, so a setting
// whose read fails and leaves it untouched loads as zero. It sets values only;
// EnableMotionSettingControls must follow to show, hide and enable items to match.
void LoadMotionSettings(StdVideoGlobals* g, DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    SCTemporalSettings temporal{};
    SCDataRateSettings rate{};
    uint8_t reordering = 0;
    SCDataRateLimits limits{};
    SCGetInfo(g->self, kSCTemporalSettingsType, &temporal);
    SCGetInfo(g->self, kSCDataRateSettingsType, &rate);
    if (SCGetInfo(g->self, kSCFrameReorderingType, &reordering) != kErrNone) reordering = 0;
    SCGetInfo(g->self, kSCDataRateLimitsType, &limits);

    const double frameRate = Fix2X(temporal.frameRate);
    CDU_SetItemDoubleNoTrailingZeros(dialog, kItemFrameRate, frameRate, 3, true);
    // Custom is the starting choice and stays if no listed rate matches or the matching menu item
    // is disabled.
    CDU_SetItemValue(dialog, kItemFrameRatePopup, kCustomFrameRateItem);
    // Comparing whole thousandths absorbs the 16.16 rounding: 29.97 is stored as about 29.970001
    // and still gives 29970.
    const auto thousandths = static_cast<int64_t>(std::llround(frameRate * 1000));
    VYControlHandle popup = ItemControl(dialog, kItemFrameRatePopup);
    VYMenuHandle menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    for (int i = 0; i < kFrameRateItems; ++i)
        if (gStdVideoFrameRateList[i] != -1 && gStdVideoFrameRateList[i] == thousandths) {
            const auto item = static_cast<SInt16>(i + 1);
            if (!menu || IsMenuItemEnabled(menu, item)) CDU_SetItemValue(dialog, kItemFrameRatePopup, item);
            // Zero stands in the list twice, first and last. Stopping at the first match gives a
            // rate of 0 item 1, not the custom item.
            break;
        }

    r->temporalQuality = temporal.temporalQuality;
    if (r->sliderShowsTemporal) SetSlider(dialog, r->temporalQuality);
    // A temporal quality of 0 is how "every frame is a key frame" is stored. Otherwise a key frame
    // rate of 0 means automatic and any other value is the interval.
    if (temporal.temporalQuality == 0) {
        SetRadios(dialog, {kItemKeyAll}, {kItemKeyAuto, kItemKeyEvery, kItemReordering});
        EmptyField(dialog, kItemKeyInterval);
    } else {
        CDU_SetItemValue(dialog, kItemKeyAll, 0);
        CDU_SetItemValue(dialog, kItemKeyAuto, temporal.keyFrameRate == 0 ? 1 : 0);
        CDU_SetItemValue(dialog, kItemKeyEvery, temporal.keyFrameRate != 0 ? 1 : 0);
        CDU_SetItemDoubleNoTrailingZeros(dialog, kItemKeyInterval, temporal.keyFrameRate, 0, true);
        CDU_SetItemValue(dialog, kItemReordering, reordering ? 1 : 0);
    }
    // Bytes per second to kilobits: 1024 / 8 = 128. The division drops the remainder, so a stored
    // rate from 1 to 127 becomes 0 and shows as automatic.
    const int32_t kilobits = rate.dataRate / 128;
    CDU_SetItemDoubleNoTrailingZeros(dialog, kItemDataRate, kilobits, 0, true);
    CDU_SetItemValue(dialog, kItemRateAuto, kilobits == 0 ? 1 : 0);
    CDU_SetItemValue(dialog, kItemRateRestrict, kilobits != 0 ? 1 : 0);

    // Item 2 is the fallback, including when there are no limits. A single limit of up to 3
    // seconds selects item 3. One of 4 seconds selects item 1 with a size of 10,000,000 and stays
    // at item 2 with 20,000,000.
    SInt16 optimisation = 2;
    if (limits.count == 1 && limits.entries[0].duration <= 3.0f) optimisation = 3;
    else if (limits.count == 1 && limits.entries[0].duration > 3.0f && limits.entries[0].duration <= 5.0f &&
             limits.entries[0].dataSize <= 13'107'200)
        optimisation = 1;
    CDU_SetItemValue(dialog, kItemOptimisation, optimisation);
}

// Needs the depth list that ConfigureCompressorSettingsControls has just built. The slider is set
// only if it is showing spatial quality; the record holds the value either way.
void LoadCompressorSettings(StdVideoGlobals* g, DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    SCSpatialSettings spatial{};
    uint8_t multiPass[2] = {};
    SCGetInfo(g->self, kSCSpatialSettingsType, &spatial);
    SCGetInfo(g->self, kSCMultiPassEncodingType, multiPass);
    VYControlHandle popup = ItemControl(dialog, kItemDepth);
    VYMenuHandle menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    auto selectDepth = [&](int32_t depth) {
        for (int32_t i = 0; r->depthValues && i < r->depthCount; ++i)
            if (static_cast<int32_t>(r->depthValues[i]) == depth) {
                const auto item = static_cast<SInt16>(i + 1);
                if (!menu || IsMenuItemEnabled(menu, item)) CDU_SetItemValue(dialog, kItemDepth, item);
                return;
            }
    };
    // The default goes first as a fallback: if the stored depth is not in the list, or its item is
    // disabled, the second call changes nothing and the default stays selected.
    selectDepth(r->defaultDepth);
    selectDepth(spatial.depth);
    r->spatialQuality = spatial.spatialQuality;
    if (!r->sliderShowsTemporal) SetSlider(dialog, r->spatialQuality);
    CDU_SetItemValue(dialog, kItemMultiPass, multiPass[0] != 0 ? 1 : 0);
    CDU_SetItemValue(dialog, kItemSinglePass, multiPass[0] == 0 ? 1 : 0);
}

// Reads the current structures first and changes only the fields this dialog controls, so the
// codec type, the component and the second multi-pass byte are written back as read.
void StoreCompressorSettings(StdVideoGlobals* g, DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    SCSpatialSettings spatial{};
    uint8_t multiPass[2] = {};
    SCGetInfo(g->self, kSCSpatialSettingsType, &spatial);
    SCGetInfo(g->self, kSCMultiPassEncodingType, multiPass);
    // The pop-up value is one-based. With no list or a value outside it, the stored depth is kept.
    const SInt16 v = CDU_GetItemValue(dialog, kItemDepth);
    if (r->depthValues && v >= 1 && v <= r->depthCount) spatial.depth = static_cast<int16_t>(r->depthValues[v - 1]);
    spatial.spatialQuality = r->spatialQuality;
    multiPass[0] = On(dialog, kItemMultiPass) ? 1 : 0;
    Handle settings = nullptr;
    if (r->codecItemsOffset != 0) {
        const SInt16 savedResFile = CurResFile();
        const SInt16 resFile = OpenComponentResFile(r->codecItemsInstance);
        if (resFile != kResFileNotOpened) {
            settings = NewHandle(0);
            // The codec is detached from its items while its settings are read and attached again
            // at the same offset. The items themselves stay in the dialog, so the offset is still
            // right.
            ImageCodecDITLRemove(r->codecItemsInstance, dialog, r->codecItemsOffset);
            if (settings) ImageCodecGetSettings(r->codecItemsInstance, settings);
            ImageCodecDITLInstall(r->codecItemsInstance, dialog, r->codecItemsOffset);
            CloseComponentResFile(resFile);
        }
        UseResFile(savedResFile);
    }
    SCSetInfo(g->self, kSCSpatialSettingsType, &spatial);
    SCSetInfo(g->self, kSCMultiPassEncodingType, multiPass);
    // Still null if the codec has no items here or its resource file did not open; the stored
    // codec settings are then left alone.
    if (settings) {
        SCSetInfo(g->self, kSCCodecSettingsType, &settings);
        DisposeHandle(settings);
    }
}

// Derives enabling from motionFlags and the present radio and pop-up values, so callers set those
// values first. It also shows the frame rate field for the custom item alone.
void EnableMotionSettingControls(DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    const bool motion = r->motionEnabled != 0;
    CDU_SetItemEnable(dialog, kItemFrameRatePopup, motion);
    const bool keys = motion && (r->motionFlags & kMotionTemporal);
    for (int16_t i : {kItemKeyAuto, kItemKeyEvery, kItemKeyAll, kItemKeyInterval}) CDU_SetItemEnable(dialog, i, keys);
    // Reordering has no use when every frame is a key frame, so that button disables it as well.
    CDU_SetItemEnable(dialog, kItemReordering,
                      keys && (r->motionFlags & kMotionReorderingAllowed) && !On(dialog, kItemKeyAll));
    const bool rate = motion && (r->motionFlags & kMotionRateConstrained);
    for (int16_t i : {kItemRateAuto, kItemRateRestrict, kItemDataRate}) CDU_SetItemEnable(dialog, i, rate);
    const bool excluded = ((r->motionFlags & kMotionSinglePassExcludesLimits) && On(dialog, kItemSinglePass)) ||
                          ((r->motionFlags & kMotionAutoRateExcludesLimits) && On(dialog, kItemRateAuto));
    CDU_SetItemEnable(dialog, kItemOptimisation, rate && (r->motionFlags & kMotionOptimisationAllowed) && !excluded);

    const bool custom = motion && CDU_GetItemValue(dialog, kItemFrameRatePopup) == kCustomFrameRateItem;
    const bool shown = IsItemShown(dialog, kItemFrameRate);
    const int16_t field[] = {kItemFrameRate};
    // Testing the present state keeps repeated calls from moving the unit label again. The label
    // moves 58 to the right to make room for the field, and 58 back when the field goes.
    if (!custom && shown) {
        HideItemsList(dialog, 1, field);
        SlideItems(dialog, HorizontalOffset(static_cast<int16_t>(-kFrameRateUnitShift)), 1, kItemFrameRateUnit);
    } else if (custom && !shown) {
        SlideItems(dialog, HorizontalOffset(kFrameRateUnitShift), 1, kItemFrameRateUnit);
        ShowDialogItem(dialog, kItemFrameRate);
    }
    if (custom) CDU_SetItemEnable(dialog, kItemFrameRate, true);
}

// Puts the optimisation pop-up on item 2, the one LoadMotionSettings uses when no limits apply, as
// soon as the pass or automatic rate rules the others out. EnableMotionSettingControls disables
// the pop-up under the same condition, so the two tests must stay alike.
void AdjustMotionSettingsConstraints(DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    if (((r->motionFlags & kMotionSinglePassExcludesLimits) && On(dialog, kItemSinglePass)) ||
        ((r->motionFlags & kMotionAutoRateExcludesLimits) && On(dialog, kItemRateAuto)))
        CDU_SetItemValue(dialog, kItemOptimisation, 2);
}

// For a compressor whose quality is locked by a restricted rate, both qualities return to the
// compressor's defaults, and a value set earlier with the slider is lost. With an automatic rate
// it does nothing.
void AdjustCompressorSettingsConstraints(DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    if (!(r->compressorFlags & kCompressorRateLocksQuality) || !On(dialog, kItemRateRestrict)) return;
    const StdVideoCodecInfoEntry* e = SelectedEntry(dialog);
    const uint32_t options = e ? e->options : 0;
    r->spatialQuality = (options & kOptionHighSpatialDefault) ? kHighQuality : kNormalQuality;
    r->temporalQuality = (options & kOptionHighTemporalDefault) ? kHighQuality : kNormalQuality;
    SetSlider(dialog, r->sliderShowsTemporal ? r->temporalQuality : r->spatialQuality);
}

void ApplyQualitySliderRule(DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    const bool locked = (r->compressorFlags & kCompressorRateLocksQuality) && On(dialog, kItemRateRestrict);
    CDU_SetItemEnable(dialog, kItemQuality,
                      r->qualityEnabled && (r->compressorFlags & kCompressorQualityGroup) && !locked);
}

// Writes a full set of defaults for the selected compressor to the settings component, then
// rebuilds the dialog from what is stored there. Choices made for the previous compressor, such as
// rates, qualities and codec settings, are replaced.
void NewCompressorChosen(StdVideoGlobals* g, DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    const StdVideoCodecInfoEntry* e = SelectedEntry(dialog);
    if (!e) return;
    SCSpatialSettings spatial{};
    SCGetInfo(g->self, kSCSpatialSettingsType, &spatial);
    spatial.codecType = e->codecType;
    spatial.codec = e->component;
    OSType manufacturer = e->manufacturer;
    SCSetInfo(g->self, kSCSpatialSettingsType, &spatial);
    SCSetInfo(g->self, kSCCodecManufacturerType, &manufacturer);

    SCGetInfo(g->self, kSCPreferenceFlagsType, &r->preferences);
    const bool temporal = (e->compressFlags & kCodecTemporal) != 0;
    // Left at zero for a compressor without temporal compression; its temporal quality of 0 then
    // loads as all key frames.
    SCTemporalSettings t{};
    if (temporal) {
        t.temporalQuality = (e->options & kOptionHighTemporalDefault) ? kHighQuality : kNormalQuality;
        t.frameRate = (r->preferences & kSCAllowZeroFrameRate) ? 0 : X2Fix(kDefaultFrameRate);
        t.keyFrameRate = kDefaultKeyFrameRate;
    }
    SCDataRateSettings rate{};
    if (e->compressFlags & kCodecRateConstrained) {
        rate.dataRate = (e->options & kOptionAutoRateDefault) ? 0 : kDefaultDataRate;
        // Follows the frame rate chosen above: 12 gives 83, while a rate of 0, allowed by the
        // preference or left by a compressor that is not temporal, gives 0.
        rate.frameDuration = DefaultFrameDuration(t.frameRate);
        rate.minSpatialQuality = kLeastDataRateQuality;
        rate.minTemporalQuality = kLeastDataRateQuality;
    }
    uint8_t reordering =
        (r->preferences & kPrefReorderingByDefault) && temporal && (e->compressFlags & kCodecReorders) ? 1 : 0;
    SCDataRateLimits limits{};
    SCSetInfo(g->self, kSCTemporalSettingsType, &t);
    SCSetInfo(g->self, kSCDataRateSettingsType, &rate);
    SCSetInfo(g->self, kSCFrameReorderingType, &reordering);
    SCSetInfo(g->self, kSCDataRateLimitsType, &limits);

    // Read again because the settings component has handled other changes since; only depth and
    // quality are then replaced.
    SCGetInfo(g->self, kSCSpatialSettingsType, &spatial);
    spatial.depth = (e->options & kOptionDepth24Default) ? 24 : 32;
    spatial.spatialQuality = (e->options & kOptionHighSpatialDefault) ? kHighQuality : kNormalQuality;
    uint8_t multiPass[2] = {static_cast<uint8_t>((e->options & kOptionMultiPassDefault) ? 1 : 0), 0};
    SCSetInfo(g->self, kSCSpatialSettingsType, &spatial);
    SCSetInfo(g->self, kSCMultiPassEncodingType, multiPass);
    // An empty handle replaces the previous compressor's private settings, which would mean
    // nothing to this one. InstallCodecItems later passes on what is stored, so this comes before
    // the configuring.
    Handle empty = NewHandle(0);
    if (empty) {
        SCSetInfo(g->self, kSCCodecSettingsType, &empty);
        DisposeHandle(empty);
    }

    // The order matters. Configuring sets the flags and the depth list, loading needs that list
    // and sets the buttons, the constraints then correct values from flags and buttons, and
    // enabling comes after all of them.
    ConfigureMotionSettingsControls(dialog);
    ConfigureCompressorSettingsControls(dialog);
    LoadMotionSettings(g, dialog);
    LoadCompressorSettings(g, dialog);
    AdjustMotionSettingsConstraints(dialog);
    AdjustCompressorSettingsConstraints(dialog);
    EnableMotionSettingControls(dialog);
    ApplyQualitySliderRule(dialog);
    SelectItemText(dialog, kItemParking);
    UpdateTestImage(dialog, 1);
}

// Keeps the frame rate field in step with the pop-up. A listed rate is copied into the field as
// text even though the field is hidden, while the first item and the custom item empty it.
void FrameRatePopupChosen(DialogRef dialog) {
    const SInt16 v = CDU_GetItemValue(dialog, kItemFrameRatePopup);
    if (v == 1) {
        EmptyField(dialog, kItemFrameRate);
        EnableMotionSettingControls(dialog);
    } else if (v == kCustomFrameRateItem) {
        EmptyField(dialog, kItemFrameRate);
        // Shows the field, which has to happen before its text can be selected for typing.
        EnableMotionSettingControls(dialog);
        SelectItemText(dialog, kItemFrameRate);
    } else {
        Str255 text{};
        CDU_GetItemMenuString(dialog, kItemFrameRatePopup, text);
        CDU_SetItemString(dialog, kItemFrameRate, text);
        EnableMotionSettingControls(dialog);
    }
}

namespace {
void KeyFrameDefaults(DialogRef dialog) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    // Coming from all key frames the quality may be 0, which would load as all key frames again,
    // so a normal quality takes its place. A quality already set is kept.
    if (r->temporalQuality == 0) r->temporalQuality = kNormalQuality;
    const StdVideoCodecInfoEntry* e = SelectedEntry(dialog);
    // Set from the compressor's ability alone, whatever the check box showed before.
    CDU_SetItemValue(dialog, kItemReordering, e && (e->compressFlags & kCodecReorders) ? 1 : 0);
}
}  // namespace

void KeyFrameItemHit(DialogRef dialog, int16_t item) {
    if (item == kItemKeyAuto) {
        SetRadios(dialog, {kItemKeyAuto}, {kItemKeyEvery, kItemKeyAll});
        EmptyField(dialog, kItemKeyInterval);
        SelectItemText(dialog, kItemParking);
        KeyFrameDefaults(dialog);
    } else if (item == kItemKeyEvery || (item == kItemKeyInterval && !On(dialog, kItemKeyEvery))) {
        SetRadios(dialog, {kItemKeyEvery}, {kItemKeyAuto, kItemKeyAll});
        SelectItemText(dialog, kItemKeyInterval);
        KeyFrameDefaults(dialog);
    } else if (item == kItemKeyAll) {
        SetRadios(dialog, {kItemKeyAll}, {kItemKeyAuto, kItemKeyEvery, kItemReordering});
        EmptyField(dialog, kItemKeyInterval);
        SelectItemText(dialog, kItemParking);
    } else {
        return;
    }
    EnableMotionSettingControls(dialog);
}

// Works like KeyFrameItemHit: a click in the rate field turns on the restrict button, and is
// ignored if that button is already on. The slider rule and the quality reset follow because a
// restricted rate may lock quality.
void DataRateItemHit(DialogRef dialog, int16_t item) {
    if (item == kItemRateAuto) {
        SetRadios(dialog, {kItemRateAuto}, {kItemRateRestrict});
        EmptyField(dialog, kItemDataRate);
        SelectItemText(dialog, kItemParking);
    } else if (item == kItemRateRestrict || (item == kItemDataRate && !On(dialog, kItemRateRestrict))) {
        SetRadios(dialog, {kItemRateRestrict}, {kItemRateAuto});
        SelectItemText(dialog, kItemDataRate);
    } else {
        return;
    }
    EnableMotionSettingControls(dialog);
    ApplyQualitySliderRule(dialog);
    AdjustCompressorSettingsConstraints(dialog);
}

void EncodingPassItemHit(DialogRef dialog, int16_t item) {
    if (item == kItemMultiPass) SetRadios(dialog, {kItemMultiPass}, {kItemSinglePass});
    else SetRadios(dialog, {kItemSinglePass}, {kItemMultiPass});
    // The pass can rule out data rate limits, so both the enabling and the value of the
    // optimisation pop-up are worked out again.
    EnableMotionSettingControls(dialog);
    AdjustMotionSettingsConstraints(dialog);
}

namespace {
// Returning false reports every event as not handled, which leaves it to the dialog's usual
// processing.
Boolean stdVideo_OptionsFilterProc(DialogRef, EventRecord*, int16_t*) {
    return false;
}
}  // namespace

// Runs the codec's own options dialog on a copy of the stored settings, or on an empty handle if
// there are none. The index counts from 0, unlike pop-up items, and one outside the list is
// ignored.
void RunCodecOptionsSettingsDialog(DialogRef dialog, int32_t index) {
    StdVideoDialogRecord* r = RecordOf(dialog);
    StdVideoGlobals* g = r->instance;
    if (index < 0 || static_cast<size_t>(index) >= CodecInfoListCount(r->codecList)) return;
    const StdVideoCodecInfoEntry& e = reinterpret_cast<const StdVideoCodecInfoEntry*>(*r->codecList)[index];
    Handle settings = nullptr;
    if (SCGetInfo(g->self, kSCCodecSettingsType, &settings) != kErrNone || !settings) settings = NewHandle(0);
    if (!settings) return;
    Rect parent{};
    GetWindowBounds(GetDialogWindow(dialog), kWindowContentRgn, &parent);
    // The host calls components through instances: one is opened for the dialog's length.
    ComponentInstance codec = nullptr;
    if (OpenAComponent(e.component, &codec) == kErrNone && codec) {
        // The settings are stored only if the codec reports success; any other status leaves the
        // stored ones as they were. The local handle is disposed in both cases.
        if (ImageCodecRequestSettings(codec, settings, &parent, stdVideo_OptionsFilterProc) == kErrNone)
            SCSetInfo(g->self, kSCCodecSettingsType, &settings);
        CloseComponent(codec);
    }
    DisposeHandle(settings);
}

}  // namespace stdvideo::dialog
