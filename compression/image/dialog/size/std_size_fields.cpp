// The size dialog's presets and value fields: choosing a preset or the one the values match, reading the
// fields back, changing a field's units, pixel and percent texts, enabling, the three panels, the matte
// swatch and the placeholder substitution of the summary.
#include <algorithm>
#include <cstring>

#include "common/numbers/number_format.h"
#include "compression/dialogutil/dialog_utils.h"
#include "compression/image/dialog/size/std_size_dialog.h"
#include "host/bedrock/string_numbers.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"

namespace stdimage::size {

namespace {

// Moves values between the dialog's items and the working settings. A preset fills the fields, the
// units pop-ups and the matte colour; CopyValuesIntoSettings goes the other way, and also discards
// the cropped world and invalidates the previews and the summary. A change of units converts the
// text in the field and then takes that same way back. Pixel values are whole numbers and
// percentages 16.16 Fixed, so a value means nothing without its units.
constexpr Fixed kHundredPercent = 0x00640000;

// The pairs and the colour are plain int32_t arrays without padding, which lets SameValues compare
// them as bytes. `custom` is 1 for the entry whose fields can be edited.
struct Preset {
    int32_t pairs[kMeasurements][2];  // value, units
    int32_t colour[3];
    int32_t custom;
};

// Entry n for item n of the preset pop-up; 5 and 9 stand for separators.
constexpr Preset Scaled(int32_t w, int32_t h, int32_t units) {
    Preset p{};
    for (int m = 0; m < kMeasurements; ++m) p.pairs[m][1] = kUnitsPixels;
    p.pairs[kScaleWidth][0] = w;
    p.pairs[kScaleWidth][1] = units;
    p.pairs[kScaleHeight][0] = h;
    p.pairs[kScaleHeight][1] = units;
    return p;
}
// Items 1 to 4 scale to 100, 25, 50 and 200 %, and items 6 to 8 to fixed pixel sizes. Item 10 is
// the editable one, and ActivatePreset fills it from the current settings.
constexpr Preset kPresets[10] = {
    Scaled(0x00640000, 0x00640000, kUnitsPercent), Scaled(0x00190000, 0x00190000, kUnitsPercent),
    Scaled(0x00320000, 0x00320000, kUnitsPercent), Scaled(0x00C80000, 0x00C80000, kUnitsPercent),
    Preset{},
    Scaled(640, 480, kUnitsPixels), Scaled(320, 240, kUnitsPixels), Scaled(160, 120, kUnitsPixels),
    Preset{},
    Preset{{}, {}, 1},
};

// Leaves `custom` out, as the entry filled from the settings has it set and could otherwise never
// equal a fixed preset. Units count as well: 100 % doesn't match the same size given in pixels.
bool SameValues(const Preset& a, const Preset& b) {
    return std::memcmp(a.pairs, b.pairs, sizeof a.pairs) == 0 && std::memcmp(a.colour, b.colour, sizeof a.colour) == 0;
}

VYControlHandle ItemControl(DialogRef dialog, int16_t item) {
    VYControlHandle c = nullptr;
    if (GetDialogItemAsControl(dialog, item, &c) != kErrNone) return nullptr;
    return c;
}

void FillFromSettings(Preset* p, const SizeSettings& s) {
    for (int m = 0; m < kMeasurements; ++m) {
        p->pairs[m][0] = s.values[static_cast<size_t>(m)];
        p->pairs[m][1] = s.units[static_cast<size_t>(m)];
    }
    p->colour[0] = s.matteColor.red;
    p->colour[1] = s.matteColor.green;
    p->colour[2] = s.matteColor.blue;
}

void Invalidate(StdCSizeDialogState* s, int16_t relative) {
    Rect box{};
    CDU_GetItemBox(s->dialog, Abs(s, relative), &box);
    InvalWindowRect(GetDialogWindow(s->dialog), &box);
}

int32_t SourceSide(const StdCSizeDialogState* s, int m) {
    return kHorizontal[m] ? s->sourceWidth : s->sourceHeight;
}

}  // namespace

// With `match`, finds the preset that equals the settings and sets the pop-up to it; without,
// applies the pop-up's choice and copies it into the settings. The table is a local copy because
// its last entry takes the current settings. Choosing item 10 after the 50 % preset therefore
// starts from 50 %, now editable.
void ActivatePreset(StdCSizeDialogState* s, bool match) {
    Preset table[10];
    std::copy(std::begin(kPresets), std::end(kPresets), table);
    SInt16 n = CDU_GetItemValue(s->dialog, Abs(s, kPresetItem));
    FillFromSettings(&table[9], s->settings);
    if (match) {
        n = 10;
        // The last entry equals itself, so the search always ends with a match, and an earlier
        // preset with the same values wins.
        for (int i = 0; i < 10; ++i)
            if (SameValues(table[i], table[9])) {
                n = static_cast<SInt16>(i + 1);
                break;
            }
        CDU_SetItemValue(s->dialog, Abs(s, kPresetItem), n);
    }
    if (n < 1 || n > 10) n = 10;
    const Preset& shown = table[n - 1];
    const bool editable = shown.custom == 1;
    for (int m = 0; m < kMeasurements; ++m) {
        const int16_t field = Abs(s, kValueItem[m]);
        SetItemPixelOrPercent(s->dialog, field, shown.pairs[m][0], shown.pairs[m][1]);
        CDU_SetItemValue(s->dialog, static_cast<int16_t>(field + 1), static_cast<SInt16>(shown.pairs[m][1]));
        SetItemEnable(s->dialog, field, editable);
        SetItemEnable(s->dialog, static_cast<int16_t>(field + 1), editable);
    }
    // A fixed preset resets the matte to black; the last entry carries the current colour and so
    // keeps it.
    s->settings.matteColor = RGBColor{static_cast<uint16_t>(shown.colour[0]), static_cast<uint16_t>(shown.colour[1]),
                                      static_cast<uint16_t>(shown.colour[2])};
    SetItemEnable(s->dialog, Abs(s, kSwatchItem), editable);
    Invalidate(s, kSwatchItem);
    if (!match) CopyValuesIntoSettings(s);
}

void CopyValuesIntoSettings(StdCSizeDialogState* s) {
    for (int m = 0; m < kMeasurements; ++m) {
        const int16_t field = Abs(s, kValueItem[m]);
        // The units are read first because they decide how the field's text is parsed.
        const int32_t units = CDU_GetItemValue(s->dialog, static_cast<int16_t>(field + 1));
        s->settings.units[static_cast<size_t>(m)] = units;
        s->settings.values[static_cast<size_t>(m)] = GetItemPixelOrPercent(s->dialog, field, units);
    }
    for (int16_t item : {kCropPreview, kScalePreview, kMattePreview}) Invalidate(s, item);
    // The world holds the old crop. The pointer must be cleared as well, since
    // CreateCroppedPreview makes a new world only when it is null.
    DisposeGWorld(s->croppedWorld);
    s->croppedWorld = nullptr;
    Invalidate(s, kSummaryItem);
}

void ChangeTypes(StdCSizeDialogState* s, int m) {
    const int16_t field = Abs(s, kValueItem[m]);
    const int32_t units = CDU_GetItemValue(s->dialog, static_cast<int16_t>(field + 1));
    int32_t& stored = s->settings.units[static_cast<size_t>(m)];
    if (units == stored) return;
    // The pop-up already shows the new units but the text is still in the old ones, which the
    // settings remember. For a left crop of 25 % and a source 640 wide, the fraction 0x4000 gives
    // 160 pixels; the other way, 160 to 640 is 0x4000 again and gives 25 %.
    const int32_t value = GetItemPixelOrPercent(s->dialog, field, stored);
    const int32_t side = SourceSide(s, m);
    int32_t converted = value;
    // A source side of 0 has no proportion: the value stays as it is.
    if (side != 0) {
        if (units == kUnitsPixels) {
            const Fixed fraction = FixDiv(value, kHundredPercent);
            converted = static_cast<int32_t>((static_cast<int64_t>(fraction) * side) >> 16);
        } else {
            const Fixed ratio = FixRatio(static_cast<int16_t>(value & 0xFFFF), static_cast<int16_t>(side & 0xFFFF));
            converted = FixMul(ratio, kHundredPercent);
        }
    }
    SetItemPixelOrPercent(s->dialog, field, converted, units);
    stored = units;
    SelectDialogItemText(s->dialog, field, 0, 0x7FFF);
    // Reads the text just written under the pop-up's new units, so the converted text has to be in
    // the field by now.
    CopyValuesIntoSettings(s);
}

// Percentages are written in the same format that GetItemPixelOrPercent parses them with; the two
// must change together.
void SetItemPixelOrPercent(DialogRef dialog, int16_t item, int32_t value, int32_t units) {
    if (VYControlHandle c = ItemControl(dialog, item)) {
        const OSType roman = FourCC("prmn");
        SetControlData(c, 0, FourCC("kscr"), sizeof roman, &roman);
    }
    Str255 text{};
    if (units == kUnitsPixels) {
        NumToString(value, text);
    } else {
        NumFormatString format;
        NumberParts parts;
        vyCreateCannonicalFormat(2, &format, &parts, true);
        ExtendedToString(Fix2X(value), &format, &parts, text);
    }
    CDU_SetItemString(dialog, item, text);
}

int32_t GetItemPixelOrPercent(DialogRef dialog, int16_t item, int32_t units) {
    Str255 text{};
    if (units == kUnitsPixels) {
        CDU_GetItemString(dialog, item, text);
        // Starts at 0, so a text from which no number is stored counts as 0.
        int32_t n = 0;
        StringToNum(text, &n);
        return n;
    }
    if (item < 1 || item > CountDITL(dialog)) return 0;
    CDU_GetItemString(dialog, item, text);
    NumFormatString format;
    NumberParts parts;
    vyCreateCannonicalFormat(2, &format, &parts, true);
    double v = 0;
    StringToExtended(text, &format, &parts, &v);
    return X2Fix(v);
}

void SetItemEnable(DialogRef dialog, int16_t item, bool enable) {
    CDU_SetItemEnable(dialog, item, enable);
}

// The three ranges cover relative items 3 to 43 without a gap, so the preset and panel pop-ups
// before them and the summary after them stay visible. A panel number outside 1 to 3 goes to the
// nearest one. The first item of each range is a value field, and its text is selected only if a
// preset hasn't disabled it.
void SelectPanel(StdCSizeDialogState* s, int16_t panel) {
    const int16_t first[] = {3, 18, 27}, last[] = {17, 26, 43};
    const int p = std::clamp<int>(panel, 1, 3) - 1;
    for (int16_t r = 3; r <= 43; ++r) {
        if (r >= first[p] && r <= last[p]) ShowDialogItem(s->dialog, Abs(s, r));
        else HideDialogItem(s->dialog, Abs(s, r));
    }
    VYControlHandle c = ItemControl(s->dialog, Abs(s, first[p]));
    if (c && IsControlActive(c)) SelectDialogItemText(s->dialog, Abs(s, first[p]), 0, 0x7FFF);
}

RGBColor SwatchColor(const RGBColor& c, bool disabled) {
    if (!disabled) return c;
    // The sum is made in 32 bits, as it would overflow 16. Black, 0, becomes 0x7FFF, and white
    // stays 0xFFFF.
    auto half = [](uint16_t v) { return static_cast<uint16_t>((uint32_t{v} + 0xFFFF) / 2); };
    return RGBColor{half(c.red), half(c.green), half(c.blue)};
}

void MatteColorUserItem(DialogRef dialog, SInt16 item) {
    auto* s = reinterpret_cast<StdCSizeDialogState*>(GetWRefCon(GetDialogWindow(dialog)));
    if (!s) return;
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    Rect box{};
    CDU_GetItemBox(dialog, item, &box);
    RGBColor fore{};
    GetForeColor(&fore);
    // Dimming affects what is drawn; the colour in the settings stays as it is.
    const RGBColor colour = SwatchColor(s->settings.matteColor, VYIsDialogItemDisabled(dialog, item));
    RGBForeColor(&colour);
    PaintRect(&box);
    const RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    VYFrameGrayRect(&box);
    RGBForeColor(&fore);
    SetPort(saved);
}

int32_t ZeroStringSub(StringPtr text, ConstStringPtr key, ConstStringPtr replacement) {
    return CDU_ZeroStringSub(text, key, replacement);
}

}  // namespace stdimage::size
