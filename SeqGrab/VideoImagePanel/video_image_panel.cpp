/*
 * Implements one sequence grabber panel component that is registered four times, once per feature
 * group, and adjusts a video channel's picture. CanRun and Install build a table of up to eight
 * rows, either from the digitizer's feature container or, for the image group, from the seven
 * classic get/set calls. Slider actions, item hits and the Tab key then send control values to the
 * digitizer, and the feature path reads the result back into the dialog. Settings are saved to and
 * restored from user data without the dialog. Open creates the record these calls share, and Close
 * deletes it.
 */
#include "SeqGrab/VideoImagePanel/video_image_panel.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "SeqGrab/VideoImagePanel/video_image_features.h"
#include "common/dialogitems/dialog_items.h"
#include "common/numbers/number_format.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/ui_services.h"
#include "host/interfaces/component.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

constexpr OSType kModeOff = FourCC("off ");
constexpr OSType kModeAuto = FourCC("auto");
constexpr OSType kModeManual = FourCC("manu");
constexpr OSType kGroupImage = FourCC("imag");
constexpr SInt16 kLabelTemplate = 3;
constexpr UInt16 kCommandKey = 0x100;

using Getter = VYStatus (*)(ComponentInstance, uint16_t*);
// The getters and setters share one signature, so a row needs only its code to reach both. The
// setter also takes its value by pointer, which is why callers pass the address of a local.
struct Classic {
    OSType code;
    SInt16 label;  // in the string list
    Getter get, set;
};
// The seven classic adjustments, rows 0 to 6 in this order.
const Classic kClassic[7] = {
    {FourCC("hue "), 4, VDGetHue, VDSetHue},
    {FourCC("satr"), 5, VDGetSaturation, VDSetSaturation},
    {FourCC("brit"), 6, VDGetBrightness, VDSetBrightness},
    {FourCC("trst"), 7, VDGetContrast, VDSetContrast},
    {FourCC("shrp"), 8, VDGetSharpness, VDSetSharpness},
    {FourCC("blkl"), 9, VDGetBlackLevelValue, VDSetBlackLevelValue},
    {FourCC("whtl"), 10, VDGetWhiteLevelValue, VDSetWhiteLevelValue},
};
// Null for 0 and for unknown codes, so an unused row, whose feature is 0, is skipped by the same
// test as a foreign one.
const Classic* ClassicOf(OSType code) {
    for (const Classic& c : kClassic)
        if (c.code == code) return &c;
    return nullptr;
}

// The slider action reaches the panel through its control (the dialog's thread only).
std::map<VYControlHandle, VideoImagePanelRecord*>& Sliders() {
    static std::map<VYControlHandle, VideoImagePanelRecord*> sliders;
    return sliders;
}
// Drops every slider that leads to this record. Remove and Close both call it, so a later slider
// action finds no entry instead of a deleted record. The loop continues from the iterator erase
// returns, because the erased one is no longer valid.
void Forget(VideoImagePanelRecord* g) {
    auto& m = Sliders();
    for (auto it = m.begin(); it != m.end();)
        it = it->second == g ? m.erase(it) : std::next(it);
}

ComponentInstance Digitizer(SGChannel channel) {
    ComponentInstance d = nullptr;
    if (!channel || SGGetVideoDigitizerComponent(channel, &d) != kErrNone) return nullptr;
    return d;
}

SInt16 Item(const VideoImagePanelRecord* g, SInt32 relative) { return static_cast<SInt16>(g->itemOffset + relative); }
VYControlHandle ControlOf(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    return GetDialogItemAsControl(dialog, item, &c) == kErrNone ? c : nullptr;
}
Rect RectOf(DialogRef dialog, SInt16 item) {
    Rect box{};
    VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
    return box;
}
// dh shifts the item and grow moves its right edge alone. With leftToo 0 the left edge stays, so
// the item is stretched. Passing dh = w and grow = -w does the reverse: the left edge moves in by
// w and the right edge stays.
void Move(DialogRef dialog, SInt16 item, SInt16 dh, SInt16 grow = 0, SInt16 leftToo = 1) {
    Rect box = RectOf(dialog, item);
    if (leftToo) box.left = static_cast<SInt16>(box.left + dh);
    box.right = static_cast<SInt16>(box.right + dh + grow);
    SetDialogItemRect(dialog, item, &box);
}

// Rebuilds the table from nothing, so it can run in CanRun and again in Install. Each row starts
// unused, with fixed manual kind 2 and its slider at item 2 + 6 * r: row 3 has item 20. g->channel
// must be set before the call.
void FillInSettings(VideoImagePanelRecord* g) {
    const ComponentInstance d = Digitizer(g->channel);
    g->count = 0;
    g->iidcMode = 0;
    for (int r = 0; r < kVideoImagePanelRows; ++r)
        g->adjustments[r] = {0, 2, 2 + 6 * r, 0};
    if (!d) return;
    g->iidcMode = VIIsIIDC(d);
    g->defaultsAvailable = 1;
    if (g->iidcMode) VIFillFromFeatures(g, d);
    if (g->count == 0 && g->group == kGroupImage) {
        // Classic rows keep their fixed places, and a failing getter leaves a hole with feature 0.
        // The count is then the number of usable rows, not a bound on their index: without hue it
        // is 6, yet white level is still row 6. Loops over classic rows must therefore run to
        // kVideoImagePanelRows.
        for (int r = 0; r < 7; ++r) {
            g->adjustments[r].feature = kClassic[r].code;
            uint16_t v = 0;
            if (kClassic[r].get(d, &v) != kErrNone) g->adjustments[r].feature = 0;
            else ++g->count;
        }
    }
}

void Enable(DialogRef dialog, SInt16 item, bool on) {
    // Items outside the dialog's list are ignored, and a highlight of 255 draws the control
    // inactive.
    if (item < 1 || item > CountDITL(dialog)) return;
    if (VYControlHandle c = ControlOf(dialog, item)) HiliteControl(c, on ? 0 : 255);
}

// Every classic row's slider sent to the digitizer where it changed, then the channel idled.
void SendClassic(VideoImagePanelRecord* g) {
    // Idling the channel is left to the callers, which call SGIdle after this returns.
    const ComponentInstance d = Digitizer(g->channel);
    if (!d) return;
    for (int r = 0; r < kVideoImagePanelRows; ++r) {
        const Classic* c = ClassicOf(g->adjustments[r].feature);
        VYControlHandle slider = c ? ControlOf(g->dialog, Item(g, g->adjustments[r].baseItem)) : nullptr;
        if (!slider) continue;
        uint16_t wanted = VISliderToClassic(GetExtendedControlValue(slider)), now = 0;
        // A value the digitizer already has is not sent again. If the getter fails there is
        // nothing to compare with, and the value is sent anyway.
        if (c->get(d, &now) == kErrNone && now == wanted) continue;
        c->set(d, &wanted);
    }
}

void videoSliderActionProc(VYControlHandle control, SInt16) {
    // The callback receives only the control, so the map supplies the record. In feature mode just
    // the moved slider's feature is written, and the dialog is not read back here; that happens on
    // the item hit in PanelItem.
    const auto it = Sliders().find(control);
    if (it == Sliders().end()) return;
    VideoImagePanelRecord* g = it->second;
    if (!Digitizer(g->channel)) return;
    if (g->iidcMode) {
        for (int r = 0; r < g->count; ++r)
            if (ControlOf(g->dialog, Item(g, g->adjustments[r].baseItem)) == control)
                WriteFeaturesFromUI(g, false, g->adjustments[r].feature);
    } else {
        SendClassic(g);
    }
    SGIdle(g->channel);
}

void FocusRow0(VideoImagePanelRecord* g) {
    if (g->adjustments[0].feature) SelectDialogItemText(g->dialog, Item(g, g->adjustments[0].baseItem + 1), 0, 32000);
}

// ---- Component calls ----

// The mode menus, shared by the open instances of every group (the dialog's thread only): inserted
// by the first open, removed and disposed by the last close.
int gMenuUsers = 0;
constexpr SInt16 kModeMenus[] = {kVIMenuOffAuto, kVIMenuOffManual, kVIMenuAutoManual, kVIMenuOffAutoManual};

// The record becomes the instance's storage only once its group is known. That group is the
// manufacturer code of the registration, and it is what makes the four panels differ although they
// share all the code.
VYStatus Open(VideoImagePanelRecord*, ComponentInstance self) {
    auto* g = new (std::nothrow) VideoImagePanelRecord{};
    if (!g) return kErrMemFull;
    g->self = self;
    ComponentDescription d{};
    if (VYStatus err = GetComponentInfo(self, &d, nullptr, nullptr, nullptr)) {
        delete g;
        return err;
    }
    g->group = d.componentManufacturer;
    SetComponentInstanceStorage(self, g);
    // Both failing returns lie above this count, and Close skips it when there is no record, so
    // opens and closes stay paired.
    if (gMenuUsers++ > 0) return kErrNone;
    for (SInt16 id : kModeMenus) {
        if (GetMenuHandle(id)) continue;
        Handle bytes = nullptr;
        if (GetComponentResource(self, FourCC("MENU"), id, &bytes) != kErrNone) continue;
        const auto* p = reinterpret_cast<const uint8_t*>(*bytes);
        const auto size = static_cast<size_t>(GetHandleSize(bytes));
        if (VYMenuHandle m = size >= 3 ? NewMenu(id, nullptr) : nullptr) {
            // Byte 2 holds the number of items, and Pascal strings follow from offset 3. Each
            // length is checked against the bytes left before the string is used. "Off" and
            // "Automatic" lie at 3 and 7 and end at 17: at 7 the length 9 is below 17 - 7 = 10, so
            // it fits.
            for (size_t at = 3, i = 0; i < p[2] && at < size && p[at] < size - at; ++i, at += size_t(p[at]) + 1)
                AppendMenu(m, p + at);
            // Position -1 puts the menu in the list for pop-ups without showing it in the menu
            // bar, and GetMenuHandle can then find it in Install.
            InsertMenu(m, -1);
        }
        DisposeHandle(bytes);
    }
    return kErrNone;
}

VYStatus Close(VideoImagePanelRecord* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (--gMenuUsers == 0)
        for (SInt16 id : kModeMenus)
            DisposeMenu(GetMenuHandle(id));  // taken out of the menu list first
    Forget(g);
    SetComponentInstanceStorage(self, nullptr);
    delete g;
    return kErrNone;
}

VYStatus Version(VideoImagePanelRecord*) { return static_cast<VYStatus>(kVideoImagePanelVersion); }

VYStatus GetDitl(VideoImagePanelRecord* g, Handle* ditl) {
    if (!ditl) return kErrParam;
    return GetComponentResource(g->self, FourCC("DITL"), kVideoImagePanelItemsID, ditl);
}
VYStatus GetTitle(VideoImagePanelRecord*, StringPtr) { return kErrParam; }
// The width selects the list: -2 is the largest one, -1 the normal one, and another value is
// refused. Both lists have the same item numbers, so the rest of the panel need not know which is
// in use.
VYStatus GetDITLForSize(VideoImagePanelRecord* g, Handle* ditl, Point* size) {
    if (!ditl || !size) return kErrParam;
    if (size->h == -2) return GetComponentResource(g->self, FourCC("dito"), kVideoImagePanelItemsID, ditl);
    if (size->h == -1) return GetComponentResource(g->self, FourCC("DITL"), kVideoImagePanelItemsID, ditl);
    return kErrBadComponentSelector;
}

VYStatus CanRun(VideoImagePanelRecord* g, SGChannel channel) {
    g->channel = channel;
    FillInSettings(g);
    return g->count > 0 ? kErrNone : kErrVINoAdjustments;
}

// The column widths are measured from row 0 before anything moves; in the normal list they are 20,
// 84 and 64. A width is set to 0 as soon as one row needs its column, and what remains at the end
// is handed to the sliders and fields.
VYStatus Install(VideoImagePanelRecord* g, SGChannel channel, DialogRef dialog, int16_t offset) {
    g->itemOffset = offset;
    g->dialog = dialog;
    g->channel = channel;
    const auto right = [&](SInt32 n) { return RectOf(dialog, Item(g, n)).right; };
    SInt16 unitsWidth = static_cast<SInt16>(right(4) - right(3));
    SInt16 popupWidth = static_cast<SInt16>(right(5) - right(4));
    SInt16 onePushWidth = static_cast<SInt16>(right(6) - right(5));
    FillInSettings(g);
    const ComponentInstance d = Digitizer(channel);
    if (!d) return kErrNone;
    bool focused = false;
    SInt16 widest = 0;
    for (int r = 0; r < kVideoImagePanelRows; ++r) {
        AdjustmentEntry& e = g->adjustments[r];
        const SInt16 slider = Item(g, e.baseItem);
        // These defaults give the classic 0 to 100 scale in 16.16. In feature mode
        // VIInstallFeatureRow replaces the range, step and decimals afterwards.
        if (VYControlHandle c = ControlOf(dialog, slider)) {
            if (VYSliderExtendedRecord* rec = VYGetSliderExtendedRecord(c)) {
                rec->extendedMode = 1;
                rec->fractional = 1;
                rec->fieldItem = static_cast<SInt16>(slider + 1);
                rec->tickCount = 5;
                rec->step = 655;  // 0.01
                rec->minimum = 0;
                rec->maximum = 100 << 16;
                rec->decimals = 2;
            }
        }
        if (e.feature == 0) {
            // The rows below move up into this one, and the defaults button with them.
            for (int j = kVideoImagePanelRows - 1; j > r; --j)
                for (int k = -1; k <= 4; ++k) {
                    // Goes from the last row upwards, so each row takes the rectangle above it
                    // before that one is overwritten. Only rectangles move; item numbers stay, and
                    // baseItem remains valid.
                    const Rect above = RectOf(dialog, Item(g, 2 + 6 * (j - 1) + k));
                    SetDialogItemRect(dialog, Item(g, 2 + 6 * j + k), &above);
                }
            const Rect s = RectOf(dialog, slider);
            Rect defaults = RectOf(dialog, Item(g, kVideoImagePanelDefaultsItem));
            OffsetRect(&defaults, 0, static_cast<SInt16>(-(s.bottom - s.top)));
            SetDialogItemRect(dialog, Item(g, kVideoImagePanelDefaultsItem), &defaults);
            for (int k = -1; k <= 4; ++k)
                HideDialogItem(dialog, static_cast<SInt16>(slider + k));
            continue;
        }
        const Classic* c = g->iidcMode ? nullptr : ClassicOf(e.feature);
        uint16_t v = 0;
        OSType mode = kModeManual;
        Str255 name{};
        if (g->iidcMode) VIInstallFeatureRow(g, d, r, name, &mode);
        else if (c && c->get(d, &v) == kErrNone) setSliderValue(dialog, slider, v, true);
        if (!g->iidcMode) unitsWidth = 0;  // the classic rows keep the units column
        // The keyboard focus goes to the first row in manual mode, since a row in automatic or off
        // mode may have its field disabled.
        if (!focused && mode == kModeManual) {
            SelectDialogItemText(dialog, static_cast<SInt16>(slider + 1), 0, 32000);
            focused = true;
        }
        Str255 label{};
        if (c) GetComponentIndString(g->self, name, kVideoImagePanelStringsID, c->label);
        GetComponentIndString(g->self, label, kVideoImagePanelStringsID, kLabelTemplate);
        Handle text = nullptr;
        // The label goes through a handle because Munger changes its length when it puts the name
        // in place of "^0". The result is cut to 255 bytes, the most a Pascal string can hold.
        if (PtrToHand(label + 1, &text, label[0]) == kErrNone) {
            Munger(text, 0, "^0", 2, name + 1, name[0]);
            label[0] = static_cast<uint8_t>(std::min<Size>(255, GetHandleSize(text)));
            std::memcpy(label + 1, *text, label[0]);
            DisposeHandle(text);
        }
        vySetItemText(dialog, static_cast<SInt16>(slider - 1), label, false);
        widest = std::max(widest, VYThemeStringWidth(label, kThemeSystemFont));
        if (VYControlHandle s = ControlOf(dialog, slider)) {
            SetControlAction(s, videoSliderActionProc);
            Sliders()[s] = g;
        }
        if (!e.onePush) HideDialogItem(dialog, static_cast<SInt16>(slider + 4));
        else onePushWidth = 0;
        if (e.kind >= 0 && e.kind <= 2) {
            HideDialogItem(dialog, static_cast<SInt16>(slider + 3));
        } else {
            popupWidth = 0;
            // The menu and its maximum are set before SetAdjustmentValue below chooses an item, so
            // that the item's number lies within the control's range.
            if (VYControlHandle p = ControlOf(dialog, static_cast<SInt16>(slider + 3))) {
                SetControlPopupMenuID(p, static_cast<SInt16>(e.kind));
                if (VYMenuHandle m = GetMenuHandle(static_cast<SInt16>(e.kind))) {
                    SetControlPopupMenuHandle(p, m);
                    SetControlMaximum(p, CountMenuItems(m));
                }
            }
            SetAdjustmentValue(g, r, mode);
        }
    }
    // The columns no row keeps give their room to the sliders and fields.
    const auto extra = static_cast<SInt16>(popupWidth + onePushWidth);
    // A second pass is needed because the widest label and the free columns are known only after
    // all rows are set up. In feature mode with neither pop-ups nor push buttons, extra is 84 + 64
    // = 148. If no label needs more room, the slider 100 to 240 then ends at 388, and the field
    // 246 to 296 becomes 394 to 464, taking the 20 of the hidden units too.
    for (int r = 0; r < kVideoImagePanelRows; ++r) {
        const AdjustmentEntry& e = g->adjustments[r];
        if (!e.feature) continue;
        const SInt16 slider = Item(g, e.baseItem);
        const Rect label = RectOf(dialog, static_cast<SInt16>(slider - 1));
        const SInt16 wider = std::max<SInt16>(0, static_cast<SInt16>(widest - (label.right - label.left)));
        if (wider) {
            Move(dialog, static_cast<SInt16>(slider - 1), 0, wider, 0);
            Move(dialog, slider, wider, static_cast<SInt16>(-wider), 1);
        }
        Move(dialog, slider, 0, extra, 0);
        Move(dialog, static_cast<SInt16>(slider + 1), extra, unitsWidth);
        if (unitsWidth == 0) Move(dialog, static_cast<SInt16>(slider + 2), extra);
        else HideDialogItem(dialog, static_cast<SInt16>(slider + 2));
        Move(dialog, static_cast<SInt16>(slider + 3), extra);
        Move(dialog, static_cast<SInt16>(slider + 4), extra);
    }
    if (g->defaultsAvailable) ShowDialogItem(dialog, Item(g, kVideoImagePanelDefaultsItem));
    else HideDialogItem(dialog, Item(g, kVideoImagePanelDefaultsItem));
    return kErrNone;
}

VYStatus PanelItem(VideoImagePanelRecord* g, SGChannel, DialogRef, int16_t, int16_t item) {
    const SInt32 r = item - g->itemOffset;
    const ComponentInstance d = Digitizer(g->channel);
    if (!d || !g->dialog || r <= 0) return kErrNone;
    if (r != kVideoImagePanelDefaultsItem) {
        if (!g->iidcMode) return kErrNone;
        // Columns count from the label: 1 is the slider, 4 the pop-up and 5 the push button. Item
        // 11 gives row 10 / 6 = 1 and column 10 % 6 = 4, the pop-up of the second row.
        const int row = (r - 1) / 6, column = (r - 1) % 6;
        if (row >= kVideoImagePanelRows) return kErrNone;
        const OSType feature = g->adjustments[row].feature;
        if (column == 4) {
            // Setting the mode just read looks idle, but it enables or disables the slider and
            // field for the new choice. The write then sends it, and the read shows what the
            // camera made of it.
            SetAdjustmentValue(g, row, GetAdjustmentValue(g, row));
            WriteFeaturesFromUI(g, false, feature);
            ReadFeaturesIntoUI(g);
        } else if (column == 5) {
            WriteFeaturesFromUI(g, true, feature);
            ReadFeaturesIntoUI(g);
        } else if (column == 1) {
            ReadFeaturesIntoUI(g);
        }
        return kErrNone;
    }
    if (g->iidcMode) {
        VYAtomContainer defaults = nullptr;
        if (VDIIDCGetDefaultFeatures(d, &defaults) == kErrNone && defaults) {
            // Trimming first keeps the Defaults button of one panel from resetting the features of
            // the other groups.
            TrimAtomContainer(g, defaults);
            VDIIDCSetFeatures(d, defaults);
            VYDisposeAtomContainer(defaults);
            ReadFeaturesIntoUI(g);
        }
        FocusRow0(g);
        return kErrNone;
    }
    uint16_t black = 0, white = 0, bright = 0, hue = 0, sat = 0, contrast = 0, sharp = 0;
    if (VDGetVideoDefaults(d, &black, &white, &bright, &hue, &sat, &contrast, &sharp) == kErrNone) {
        const std::pair<OSType, uint16_t> order[] = {{FourCC("hue "), hue},    {FourCC("satr"), sat},
                                                     {FourCC("trst"), contrast}, {FourCC("shrp"), sharp},
                                                     {FourCC("brit"), bright},   {FourCC("blkl"), black},
                                                     {FourCC("whtl"), white}};
        // The pairs are copied by value because the setter wants a pointer to a non-const number.
        // Each code here is in kClassic, so ClassicOf cannot return null. An adjustment without a
        // row is still reset if its getter works.
        for (auto [code, value] : order) {
            const Classic* c = ClassicOf(code);
            uint16_t now = 0;
            if (c->get(d, &now) != kErrNone) continue;
            for (const AdjustmentEntry& e : g->adjustments)
                if (e.feature == code) {
                    setSliderValue(g->dialog, Item(g, e.baseItem), value, true);
                    break;
                }
            c->set(d, &value);
        }
    }
    FocusRow0(g);
    return kErrNone;
}

VYStatus Event(VideoImagePanelRecord* g, SGChannel, DialogRef dialog, int16_t, EventRecord* event, int16_t*,
               Boolean* handled) {
    // Only key-down and auto-key events are examined, and Command combinations pass through
    // untouched.
    if (!event || (event->what != 3 && event->what != 5) || (event->modifiers & kCommandKey)) return kErrNone;
    const auto ch = static_cast<uint8_t>(event->message & 0xFF);
    const auto code = static_cast<uint8_t>(event->message >> 8 & 0xFF);
    if (ch == 0x09) {
        const SInt16 field = GetDialogKeyboardFocusItem(dialog);
        VYControlHandle slider = field > 1 ? ControlOf(dialog, static_cast<SInt16>(field - 1)) : nullptr;
        const VYSliderExtendedRecord* rec = slider ? VYGetSliderExtendedRecord(slider) : nullptr;
        // The item before the focused one counts as its slider only if the slider names this field
        // as its own, so other edit fields in the dialog are left alone.
        if (rec && rec->fieldItem == field) {
            Str255 text{};
            GetItemText(dialog, field, text);
            const double typed = ConvertStringToDouble(text, rec->decimals);
            const double lo = Fix2X(rec->minimum), hi = Fix2X(rec->maximum);
            // std::clamp needs its bounds in order, hence the min and max. The field is then
            // rewritten from the slider, so it shows the value in force and not the text typed.
            const Fixed value = X2Fix(std::clamp(typed, std::min(lo, hi), std::max(lo, hi)));
            SetExtendedControlValue(slider, value);
            vySetItemFixed(dialog, field, GetExtendedControlValue(slider), rec->decimals);
            if (g->iidcMode) {
                WriteFeaturesFromUI(g, false, 0);
                ReadFeaturesIntoUI(g);
            } else {
                SendClassic(g);
                SGIdle(g->channel);
            }
        }
        return kErrNone;
    }
    static constexpr uint8_t kPassChars[] = {0x0D, 0x03, 0x1B, 0x08, 0x7F, ',', '.'};
    static constexpr uint8_t kPassKeys[] = {99, 115, 116, 118, 119, 120, 121, 122, 123, 124, 125, 126};
    if (std::find(std::begin(kPassChars), std::end(kPassChars), ch) != std::end(kPassChars) ||
        (ch >= '0' && ch <= '9') || std::find(std::begin(kPassKeys), std::end(kPassKeys), code) != std::end(kPassKeys))
        return kErrNone;
    // Other characters, such as letters, are refused with a beep and marked handled, so they do
    // not reach the number field.
    SysBeep(1);
    if (handled) *handled = true;
    return kErrNone;
}

VYStatus Remove(VideoImagePanelRecord* g, SGChannel, DialogRef, int16_t) {
    Forget(g);
    return kErrNone;
}

constexpr OSType kUniqueIDsItem = FourCC("uids");

// On success the caller owns the returned user data; on failure it is disposed here and *settings
// stays null. The feature container is stored under the group's code and the two device IDs under
// 'uids' as 16 big-endian bytes. The first error stops further items.
VYStatus GetSettings(VideoImagePanelRecord* g, SGChannel channel, UserData* settings, int32_t) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    const ComponentInstance d = Digitizer(channel);
    const bool iidc = VIIsIIDC(d);
    UserData ud = nullptr;
    if (VYStatus err = NewUserData(&ud)) return err;
    VYStatus err = kErrNone;
    if (iidc) {
        VYAtomContainer c = nullptr;
        if (VDIIDCGetFeatures(d, &c) == kErrNone && c) {
            TrimAtomContainer(g, c);
            // The handle is locked because its contents are passed by address to a call that may
            // move memory.
            HLock(c);
            err = SetUserDataItem(ud, *c, GetHandleSize(c), g->group, 1);
            VYDisposeAtomContainer(c);
        }
        UInt64 device = 0, input = 0;
        if (!err && VDGetUniqueIDs(d, &device, &input) == kErrNone) {
            uint8_t b[16];
            StoreBE64(b, device);
            StoreBE64(b + 8, input);
            err = SetUserDataItem(ud, b, 16, kUniqueIDsItem, 1);
        }
    }
    // The image group stores the classic values for a feature camera too, which gives SetSettings
    // something to use when the container cannot be applied.
    if (d && g->group == kGroupImage) {
        for (const Classic& c : kClassic) {
            uint16_t v = 0;
            if (err || c.get(d, &v) != kErrNone) continue;
            uint8_t b[2];
            StoreBE16(b, v);
            err = SetUserDataItem(ud, b, 2, c.code, 1);
        }
    }
    if (err) {
        DisposeUserData(ud);
        return err;
    }
    *settings = ud;
    return kErrNone;
}

VYStatus SetSettings(VideoImagePanelRecord* g, SGChannel channel, UserData settings, int32_t) {
    const ComponentInstance d = Digitizer(channel);
    if (!settings || !d) return kErrNone;
    Handle h = NewHandle(0);
    if (!h) return kErrMemFull;
    VYStatus err = kErrNone;
    if (VIIsIIDC(d)) {
        err = GetUserData(settings, h, g->group, 1);
        if (!err) {
            // Settings of another camera are not sent to this one.
            UInt64 device = 0, input = 0;
            // The settings are skipped, without an error, only when both pairs of IDs are known
            // and differ. If the camera gives none or the stored item is not 16 bytes long, other
            // stays false and the settings are applied.
            Handle ids = NewHandle(0);
            bool other = false;
            if (ids && VDGetUniqueIDs(d, &device, &input) == kErrNone &&
                GetUserData(settings, ids, kUniqueIDsItem, 1) == kErrNone && GetHandleSize(ids) == 16)
                other = LoadBE64(*ids) != device || LoadBE64(*ids + 8) != input;
            DisposeHandle(ids);
            if (other) {
                DisposeHandle(h);
                return kErrNone;
            }
            // The stored container comes from outside: checked, and trimmed to this group, first.
            VYAtomContainer c = nullptr;
            HLock(h);
            err = VYNewAtomContainerFromBytes(*h, static_cast<size_t>(GetHandleSize(h)), &c);
            if (!err) {
                TrimAtomContainer(g, c);
                err = VDIIDCSetFeatures(d, c);
                VYDisposeAtomContainer(c);
            }
            // A container that was accepted ends the work. After a failure the image group goes on
            // to the classic values and reports success, while the other groups return the error.
            if (!err) {
                DisposeHandle(h);
                return kErrNone;
            }
        }
    }
    if (g->group != kGroupImage) {
        DisposeHandle(h);
        return err;
    }
    for (OSType t = GetNextUserDataType(settings, 0); t; t = GetNextUserDataType(settings, t)) {
        const Classic* c = ClassicOf(t);
        // Stored types that are not classic codes, such as 'uids', are passed over. The size must
        // be exactly 2 before the bytes are read as a number.
        if (!c || GetUserData(settings, h, t, 1) != kErrNone || GetHandleSize(h) != 2) continue;
        uint16_t v = LoadBE16(*h);
        c->set(d, &v);
    }
    DisposeHandle(h);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kSelectors[] = {
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(SGPanelGetDitl, GetDitl),
    ROW(SGPanelGetTitle, GetTitle),
    ROW(SGPanelCanRun, CanRun),
    ROW(SGPanelInstall, Install),
    ROW(SGPanelEvent, Event),
    ROW(SGPanelItem, PanelItem),
    ROW(SGPanelRemove, Remove),
    ROW(SGPanelGetSettings, GetSettings),
    ROW(SGPanelSetSettings, SetSettings),
    ROW(SGPanelGetDITLForSize, GetDITLForSize),
};
// clang-format on
constexpr SelectorRange kRanges[] = {{128}, {128}, {128}, {128}, {128}};
constexpr SelectorTable kTable{kSelectors, 4, kRanges, 128};

VYStatus VIComponentDispatch(ComponentParameters* p, void* storage) { return DispatchFromTable<kTable>(p, storage); }

// ---- Resources ----

// Eight rows of 28 pixels: label, slider, number field, units, mode pop-up, one-push button; then the
// defaults button. The largest list is the same at one and a half times the size.
constexpr auto Items(int16_t scale2) {
    // Runs at compile time. scale2 is twice the scale, so 2 gives the plain size and 3 one and a
    // half times it, with halves cut off: 4 stays 4 or becomes 6.
    DialogResourceBytes<2048> b;
    const auto s = [&](int v) { return static_cast<int16_t>(v * scale2 / 2); };
    b.I16(kVideoImagePanelDefaultsItem);
    for (int r = 0; r < kVideoImagePanelRows; ++r) {
        const int top = 4 + 28 * r;
        // The order of these six calls fixes the item numbers that the rest of the code computes,
        // with the label at 1 + 6 * r and the slider next. The slider is as high as the row pitch,
        // 28, which Install relies on when it moves the Defaults button up.
        b.Item(kDialogItemStaticText, s(top + 6), s(4), s(top + 22), s(96), 0, 0, 0, 0, "");
        b.Item(kDialogItemSlider, s(top), s(100), s(top + 28), s(240), 0, 0, 100, 0, "");
        b.Item(kDialogItemEditText, s(top + 4), s(246), s(top + 24), s(296), 0, 0, 0, 0, "");
        b.Item(kDialogItemStaticText, s(top + 6), s(300), s(top + 22), s(316), 0, 0, 0, 0, "");
        b.Item(kDialogItemPopUp, s(top + 4), s(320), s(top + 24), s(400), 1, 1, 3, 0, "");
        b.Item(kDialogItemButton, s(top + 4), s(404), s(top + 24), s(464), 0, 0, 0, 0, "Push");
    }
    b.Item(kDialogItemButton, s(4 + 28 * 8 + 4), s(4), s(4 + 28 * 8 + 24), s(96), 0, 0, 0, 0, "Defaults");
    return b;
}
constexpr auto kNormal = Items(2);
constexpr auto kLargest = Items(3);
// The order of the names must match the item numbers in GetAdjustmentValue and SetAdjustmentValue,
// for example Off as 1 and Automatic as 2.
constexpr auto kOffAuto = MenuBytes(kVIMenuOffAuto, {"Off", "Automatic"});
constexpr auto kOffManual = MenuBytes(kVIMenuOffManual, {"Off", "Manual"});
constexpr auto kAutoManual = MenuBytes(kVIMenuAutoManual, {"Automatic", "Manual"});
constexpr auto kOffAutoManual = MenuBytes(kVIMenuOffAutoManual, {"Off", "Automatic", "Manual"});

// The panels' group: one "Camera" tab over the four.
constexpr std::array<uint8_t, 14> kGroup{0, 2, 4, 'c', 'a', 'm', 'r', 6, 'C', 'a', 'm', 'e', 'r', 'a'};

constexpr ComponentResourceSpec kResources[] = {
    {FourCC("DITL"), kVideoImagePanelItemsID, kNormal.bytes.data(), kNormal.size},
    {FourCC("dito"), kVideoImagePanelItemsID, kLargest.bytes.data(), kLargest.size},
    {FourCC("MENU"), kVIMenuOffAuto, kOffAuto.bytes.data(), kOffAuto.size},
    {FourCC("MENU"), kVIMenuOffManual, kOffManual.bytes.data(), kOffManual.size},
    {FourCC("MENU"), kVIMenuAutoManual, kAutoManual.bytes.data(), kAutoManual.size},
    {FourCC("MENU"), kVIMenuOffAutoManual, kOffAutoManual.bytes.data(), kOffAutoManual.size},
    {FourCC("sgp#"), 1, kGroup.data(), kGroup.size()},
};
// String numbers count from 1, so "^0" is number 3 and "Hue" number 4, as kLabelTemplate and
// kClassic expect.
const char* const kStrings[] = {"",           "",           "^0",          "Hue",        "Saturation",
                                "Brightness", "Contrast",   "Sharpness",   "Black Level", "White Level"};
constexpr ComponentStringListSpec kStringLists[] = {{kVideoImagePanelStringsID, kStrings}};

// The group goes into the manufacturer field, where Open reads it back.
constexpr ComponentRegistration Registration(OSType group, const char* name) {
    return {.description = {kSeqGrabPanelType, kSGVideoChannelSubType, group, 4, 0},
            .entry = VIComponentDispatch,
            .name = name,
            .info = "Adjusts the picture of the video channel's camera",
            .version = kVideoImagePanelVersion,
            .resources = kResources,
            .stringLists = kStringLists,
            .sourceFolder = "SeqGrab/VideoImagePanel"};
}

}  // namespace

// Showing a row's mode: the pop-up set, the slider and field enabled for a mode that takes a value.
void SetAdjustmentValue(const VideoImagePanelRecord* g, int row, OSType mode) {
    const AdjustmentEntry& e = g->adjustments[row];
    if (VYControlHandle c = e.kind < 0 ? ControlOf(g->dialog, Item(g, e.baseItem + 3)) : nullptr) {
        switch (e.kind) {
            case kVIMenuOffManual:
            case kVIMenuOffAuto: SetControlValue(c, mode == kModeOff ? 1 : 2); break;
            case kVIMenuAutoManual: SetControlValue(c, mode == kModeAuto ? 1 : 2); break;
            case kVIMenuOffAutoManual:
                if (mode == kModeOff) SetControlValue(c, 1);
                else if (mode == kModeAuto) SetControlValue(c, 2);
                else if (mode == kModeManual) SetControlValue(c, 3);
                break;
            default: break;
        }
    }
    // A fixed mode has no pop-up to change it: its slider and field stay as the install made them.
    if (e.kind >= 0) return;
    // Any mode but off and automatic leaves the slider and field usable, since a typed value
    // matters only when the camera does not choose its own.
    const bool on = mode != kModeOff && mode != kModeAuto;
    Enable(g->dialog, Item(g, e.baseItem), on);
    Enable(g->dialog, Item(g, e.baseItem + 1), on);
}

// With scale set, value is a classic 16-bit number and is first mapped to 0 to 100; otherwise it
// is already 16.16 in the slider's units. The number field must be the item after the slider.
// Nothing is sent to the digitizer.
void setSliderValue(DialogRef dialog, SInt16 item, Fixed value, bool scale) {
    if (scale) value = VIClassicToSlider(static_cast<UInt16>(value));
    VYControlHandle slider = ControlOf(dialog, item);
    if (!slider) return;
    SetExtendedControlValue(slider, value);
    const VYSliderExtendedRecord* rec = VYGetSliderExtendedRecord(slider);
    vySetItemFixed(dialog, static_cast<SInt16>(item + 1), value, rec ? rec->decimals : 2);
}


// The value is halved because FixRatio takes signed 16-bit numbers. 65535 becomes 32767 / 32767 =
// 1.0 and so 100.0, and 0 stays 0.
Fixed VIClassicToSlider(UInt16 value) { return FixMul(100 << 16, FixRatio(value / 2, 32767)); }
UInt16 VISliderToClassic(Fixed slider) {
    // A slider at 50.0 gives the fraction 0x8000, and 0x8000 * 0xFFFF >> 16 is 32767. At 100.0 the
    // product exceeds 32 bits, hence the 64-bit type; the clamp holds positions outside 0 to 100
    // at the ends.
    const auto fraction = static_cast<int64_t>(FixDiv(slider, 100 << 16));
    return static_cast<UInt16>(std::clamp<int64_t>((fraction * 0xFFFF) >> 16, 0, 0xFFFF));
}

// This code equals kGroupImage, so of the four panels only this one can fall back on the classic
// adjustments.
constinit const ComponentRegistration kVideoImagePanelRegistration = Registration(FourCC("imag"), "Image");
constinit const ComponentRegistration kVideoColourPanelRegistration = Registration(FourCC("colr"), "Colour");
constinit const ComponentRegistration kVideoMechanicsPanelRegistration = Registration(FourCC("mech"), "Mechanics");
constinit const ComponentRegistration kVideoTriggerPanelRegistration = Registration(FourCC("trig"), "Trigger");
