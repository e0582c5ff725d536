/*
 * Carries camera features between a digitizer's atom container and the rows of the panel's dialog.
 * Each big-endian 'feat' atom is decoded into a VIFeature, which then gives a row its slider
 * range, value and mode. Writing runs the other way: a fresh container is fetched, its atoms are
 * edited from the controls, the unwanted ones are removed and the container is sent back. The row
 * table in the panel record must be filled first, because a row finds its atom by the feature code
 * stored there.
 */
#include "SeqGrab/VideoImagePanel/video_image_features.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/dialogitems/dialog_items.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/fixmath.h"
#include "host/dialogs/controls.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"

namespace {

constexpr OSType kFeat = FourCC("feat");
constexpr OSType kFeatureID = FourCC("t&id");
constexpr OSType kSettings = FourCC("fstg");
constexpr int32_t kIDSize = 272, kSettingsSize = 24;
constexpr OSType kModeOff = FourCC("off ");
constexpr OSType kModeAuto = FourCC("auto");
constexpr OSType kModeManual = FourCC("manu");

// NaN and infinity become 0, so the slider arithmetic and the conversion to 16.16 meet only finite
// numbers.
float LoadFloat(const uint8_t* p) {
    const uint32_t b = LoadBE32(p);
    float f = 0;
    std::memcpy(&f, &b, 4);
    return std::isfinite(f) ? f : 0.0f;
}
void StoreFloat(uint8_t* p, double v) {
    const float f = static_cast<float>(v);
    uint32_t b = 0;
    std::memcpy(&b, &f, 4);
    StoreBE32(p, b);
}

VYControlHandle ControlOf(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    return GetDialogItemAsControl(dialog, item, &c) == kErrNone ? c : nullptr;
}
SInt16 Item(const VideoImagePanelRecord* g, SInt32 relative) { return static_cast<SInt16>(g->itemOffset + relative); }

// The 'feat' atom of that feature code, or 0.
VYAtom FindFeature(VYAtomContainer c, OSType code, VIFeature* f) {
    const int16_t n = VYCountChildrenOfType(c, kParentAtomIsContainer, kFeat);
    for (int16_t i = 1; i <= n; ++i) {
        const VYAtom a = VYFindChildByIndex(c, kParentAtomIsContainer, kFeat, i, nullptr);
        if (a && VIReadFeature(c, a, f) && f->code == code && f->settingsType == kSettings) return a;
    }
    return 0;
}

}  // namespace

// False means that the identity block could not be read. A feature with foreign or unreadable
// settings still returns true, with its capabilities, range, state and value left as f held them,
// so callers must test settingsType as well. In the identity block the code is at 0, the group at
// 4, the Pascal name at 8 and the settings type at 264.
bool VIReadFeature(VYAtomContainer c, VYAtom feat, VIFeature* f) {
    const VYAtom idAtom = VYFindChildByID(c, feat, kFeatureID, 1, nullptr);
    uint8_t id[kIDSize], st[kSettingsSize];
    if (!idAtom || VYCopyAtomDataToPtr(c, idAtom, false, kIDSize, id, nullptr) != kErrNone) return false;
    f->code = LoadBE32(id);
    f->group = LoadBE32(id + 4);
    f->settingsType = LoadBE32(id + 264);
    std::memcpy(f->name, id + 8, 256);
    if (f->settingsType != kSettings) return true;
    const VYAtom stAtom = VYFindChildByID(c, feat, kSettings, 1, nullptr);
    if (!stAtom || VYCopyAtomDataToPtr(c, stAtom, false, kSettingsSize, st, nullptr) != kErrNone) {
        f->settingsType = 0;  // unreadable settings count as none
        return true;
    }
    f->capabilities = LoadBE32(st);
    f->rawMinimum = LoadBE16(st + 4);
    f->rawMaximum = LoadBE16(st + 6);
    f->absoluteMinimum = LoadFloat(st + 8);
    f->absoluteMaximum = LoadFloat(st + 12);
    f->state = LoadBE32(st + 16);
    f->value = LoadFloat(st + 20);
    return true;
}

namespace {
// Packs the fields at the offsets VIReadFeature takes them from. The settings atom must already
// exist: none is created, and its absence gives kErrParam.
VYStatus WriteSettings(VYAtomContainer c, VYAtom feat, const VIFeature& f) {
    uint8_t st[kSettingsSize];
    StoreBE32(st, f.capabilities);
    StoreBE16(st + 4, f.rawMinimum);
    StoreBE16(st + 6, f.rawMaximum);
    StoreFloat(st + 8, f.absoluteMinimum);
    StoreFloat(st + 12, f.absoluteMaximum);
    StoreBE32(st + 16, f.state);
    StoreFloat(st + 20, f.value);
    const VYAtom a = VYFindChildByID(c, feat, kSettings, 1, nullptr);
    return a ? VYSetAtomData(c, a, kSettingsSize, st) : kErrParam;
}
}  // namespace

bool VIIsIIDC(ComponentInstance digitizer) {
    ComponentDescription d{};
    return digitizer && GetComponentInfo(digitizer, &d, nullptr, nullptr, nullptr) == kErrNone &&
           d.componentSubType == FourCC("iidc") && CallComponentCanDo(digitizer, kVDIIDCGetFeaturesSelect) == 1;
}

// The tests go from the fullest set of modes to the smallest, because 0xE (off, manual and
// automatic) would also pass each pair test. 0xC gives the automatic/manual menu, 0xA
// off/automatic, and 0x8 alone the fixed kind 1. With none of the three bits the row is fixed
// manual, 2.
SInt32 VIKindOf(UInt32 caps) {
    const bool off = caps & 0x2, manual = caps & 0x4, automatic = caps & 0x8;
    if (off && manual && automatic) return kVIMenuOffAutoManual;
    if (manual && automatic) return kVIMenuAutoManual;
    if (off && automatic) return kVIMenuOffAuto;
    if (off && manual) return kVIMenuOffManual;
    if (automatic) return 1;
    if (off) return 0;
    return 2;
}

void TrimAtomContainer(const VideoImagePanelRecord* g, VYAtomContainer c) {
    // Counting down keeps the indexes still to be visited valid, since a removal shifts only the
    // atoms after it.
    for (int16_t i = VYCountChildrenOfType(c, kParentAtomIsContainer, kFeat); i >= 1; --i) {
        const VYAtom a = VYFindChildByIndex(c, kParentAtomIsContainer, kFeat, i, nullptr);
        VIFeature f;
        if (a && (!VIReadFeature(c, a, &f) || f.group != g->group || f.settingsType != kSettings)) VYRemoveAtom(c, a);
    }
}

Fixed VISliderValueOf(const VIFeature& f) {
    // Bit 0x40 marks a value already in absolute units. Otherwise the value is a fraction of the
    // raw range: 0.5 of 16 to 235 gives 16 + 219 * 0.5 = 125.5.
    if (f.state & 0x40) return X2Fix(f.value);
    return X2Fix(std::round((f.rawMinimum + (double(f.rawMaximum) - f.rawMinimum) * f.value) * 65536.0) / 65536.0);
}

OSType VIModeOf(UInt32 state) {
    // Off outranks the other bits and manual outranks automatic: 0xA shows off, 0xC manual, 0x9
    // automatic. A state with none of these bits shows manual.
    if (state & 0x2) return kModeOff;
    if ((state & 0x4) || !(state & 0x8)) return kModeManual;
    return kModeAuto;
}

// Appends from g->count on, so the count must be zeroed and each baseItem set beforehand, as
// FillInSettings does. Rows follow the container's order without gaps, and features beyond the
// table's size are dropped.
void VIFillFromFeatures(VideoImagePanelRecord* g, ComponentInstance d) {
    VYAtomContainer c = nullptr;
    if (VDIIDCGetFeatures(d, &c) != kErrNone || !c) return;
    g->iidcMode = 1;
    const int16_t n = VYCountChildrenOfType(c, kParentAtomIsContainer, kFeat);
    for (int16_t i = 1; i <= n && g->count < kVideoImagePanelRows; ++i) {
        const VYAtom a = VYFindChildByIndex(c, kParentAtomIsContainer, kFeat, i, nullptr);
        VIFeature f;
        if (!a || !VIReadFeature(c, a, &f) || f.group != g->group || f.settingsType != kSettings) continue;
        AdjustmentEntry& e = g->adjustments[g->count++];
        e.feature = f.code;
        e.onePush = (f.capabilities & 0x10) != 0;
        e.kind = VIKindOf(f.capabilities);
    }
    VYDisposeAtomContainer(c);
    VYAtomContainer defaults = nullptr;
    g->defaultsAvailable = 0;
    if (VDIIDCGetDefaultFeatures(d, &defaults) == kErrNone && defaults) {
        TrimAtomContainer(g, defaults);
        g->defaultsAvailable = VYCountChildrenOfType(defaults, kParentAtomIsContainer, kFeat) > 0;
        VYDisposeAtomContainer(defaults);
    }
}

bool VIInstallFeatureRow(VideoImagePanelRecord* g, ComponentInstance d, int row, Str255 name, OSType* mode) {
    VYAtomContainer c = nullptr;
    if (VDIIDCGetFeatures(d, &c) != kErrNone || !c) return false;
    VIFeature f;
    const bool found = FindFeature(c, g->adjustments[row].feature, &f) != 0;
    VYDisposeAtomContainer(c);
    if (!found) return false;
    std::memcpy(name, f.name, size_t(f.name[0]) + 1);
    const SInt16 item = Item(g, g->adjustments[row].baseItem);
    // Range and decimals must be in place before the setSliderValue call below, which prints the
    // field with rec->decimals. The numbers are 16.16: 655 is about 0.01, and 1 << 16 is one raw
    // unit.
    if (VYSliderExtendedRecord* rec = VYGetSliderExtendedRecord(ControlOf(g->dialog, item))) {
        if (f.state & 0x40) {
            rec->minimum = X2Fix(f.absoluteMinimum);
            rec->maximum = X2Fix(f.absoluteMaximum);
            rec->decimals = 2;
            rec->step = 655;
        } else {
            rec->minimum = static_cast<SInt32>(f.rawMinimum) << 16;
            rec->maximum = static_cast<SInt32>(f.rawMaximum) << 16;
            rec->decimals = 0;
            rec->step = 1 << 16;
            // A short range gets one tick per raw value: 0 to 2 gives 3 ticks, 0 to 255 gives 5.
            rec->tickCount = static_cast<SInt16>(std::min(5, f.rawMaximum - f.rawMinimum + 1));
        }
    }
    *mode = VIModeOf(f.state);
    setSliderValue(g->dialog, item, VISliderValueOf(f), false);
    return true;
}

// Edits the digitizer's present container, so ranges and capabilities go back as they were just
// read. A non-zero only removes the other features, which are then not sent; 0 covers the whole
// group. The result of the send is not reported, so a caller that must show what the camera
// accepted calls ReadFeaturesIntoUI afterwards.
void WriteFeaturesFromUI(VideoImagePanelRecord* g, bool push, OSType only) {
    ComponentInstance d = nullptr;
    if (!g->iidcMode || !g->channel || SGGetVideoDigitizerComponent(g->channel, &d) != kErrNone || !d) return;
    VYAtomContainer c = nullptr;
    if (VDIIDCGetFeaturesForSpecifier(d, g->group, &c) != kErrNone || !c) return;
    for (int16_t i = VYCountChildrenOfType(c, kParentAtomIsContainer, kFeat); i >= 1; --i) {
        const VYAtom a = VYFindChildByIndex(c, kParentAtomIsContainer, kFeat, i, nullptr);
        VIFeature f;
        if (!a) continue;
        if (!VIReadFeature(c, a, &f) || f.settingsType != kSettings || (only && f.code != only)) {
            VYRemoveAtom(c, a);
            continue;
        }
        for (int r = 0; r < g->count; ++r) {
            if (g->adjustments[r].feature != f.code) continue;
            const SInt16 item = Item(g, g->adjustments[r].baseItem);
            // This inverts VISliderValueOf: with a raw range of 0 to 255, a slider at 51 becomes
            // 51 / 255 = 0.2. An absolute feature takes the slider's number as it is.
            const double slider = Fix2X(GetExtendedControlValue(ControlOf(g->dialog, item)));
            // A range of one value has no fraction: its point is 0.
            const double range = double(f.rawMaximum) - f.rawMinimum;
            const double fromSlider = (f.state & 0x40) ? slider : range > 0 ? (slider - f.rawMinimum) / range : 0.0;
            if (push) {
                f.state = 0x10;
                f.value = static_cast<float>(fromSlider);
            } else {
                const OSType mode = GetAdjustmentValue(g, r);
                const UInt32 old = f.state;
                UInt32 bits = 0;
                if (mode == kModeManual) bits = 0x5;
                else if (mode == kModeOff) bits = 0x2 | (old & 0xC);
                else if (mode == kModeAuto) bits = 0x9;
                // The low five bits are rebuilt and the higher ones, such as the absolute flag
                // 0x40, survive: 0x49 switched to manual gives 0x40 | 0x5 = 0x45. Off keeps the
                // old manual and automatic bits beside 0x2, and VIModeOf still shows off because
                // it tests 0x2 first.
                f.state = (old & ~0x1Fu) | bits;
                // Under automatic the camera chooses the value, so the slider may be stale. On the
                // change to manual f.value is kept and the slider moves to it, which avoids a jump
                // to an old setting.
                if (mode == kModeManual && (old & 0x8))
                    setSliderValue(g->dialog, item, VISliderValueOf(f), false);  // the camera's own value
                else
                    f.value = static_cast<float>(fromSlider);
            }
            WriteSettings(c, a, f);
        }
    }
    TrimAtomContainer(g, c);
    VDIIDCSetFeatures(d, c);
    VYDisposeAtomContainer(c);
}

void ReadFeaturesIntoUI(VideoImagePanelRecord* g) {
    ComponentInstance d = nullptr;
    if (!g->iidcMode || !g->channel || SGGetVideoDigitizerComponent(g->channel, &d) != kErrNone || !d) return;
    VYAtomContainer c = nullptr;
    if (VDIIDCGetFeaturesForSpecifier(d, g->group, &c) != kErrNone || !c) return;
    // A row whose feature is absent from the container keeps what it shows. Nothing is sent from
    // this loop; it changes just the dialog.
    for (int r = 0; r < g->count; ++r) {
        VIFeature f;
        if (!g->adjustments[r].feature || !FindFeature(c, g->adjustments[r].feature, &f)) continue;
        setSliderValue(g->dialog, Item(g, g->adjustments[r].baseItem), VISliderValueOf(f), false);
        SetAdjustmentValue(g, r, VIModeOf(f.state));
    }
    VYDisposeAtomContainer(c);
}

OSType GetAdjustmentValue(const VideoImagePanelRecord* g, int row) {
    const AdjustmentEntry& e = g->adjustments[row];
    SInt16 v = 0;
    // A kind below zero is the menu ID of the row's pop-up, whose items count from 1; kinds 0 to 2
    // are fixed and consult no control. If the pop-up is not found v stays 0, which gives off for
    // the three-way menu, automatic for off/automatic and manual for the other two.
    if (e.kind < 0)
        if (VYControlHandle c = ControlOf(g->dialog, Item(g, e.baseItem + 3))) v = GetControlValue(c);
    switch (e.kind) {
        case kVIMenuOffAuto: return v == 1 ? kModeOff : kModeAuto;
        case kVIMenuOffManual: return v == 1 ? kModeOff : kModeManual;
        case kVIMenuAutoManual: return v == 1 ? kModeAuto : kModeManual;
        case kVIMenuOffAutoManual: return v == 2 ? kModeAuto : v == 3 ? kModeManual : kModeOff;
        case 1: return kModeAuto;
        case 2: return kModeManual;
        default: return kModeOff;
    }
}
