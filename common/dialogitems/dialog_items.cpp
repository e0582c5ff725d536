/*
 * Moves texts, numbers and parameter values between a dialog's items and its callers. An item
 * routine first checks the item number, then finds the item's kind or its control and routes the
 * value to a text field, a control title or a control value. Extended sliders keep their true
 * 32-bit value in a side record, while the control's own 16-bit value merely steps to force a
 * redraw. PrepareValueForDialog and AdjustValueFromDialog form a pair: the second undoes the
 * first's scale and offset in the opposite order, so a change to one needs the matching change in
 * the other.
 */
#include "common/dialogitems/dialog_items.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/bedrock/string_numbers.h"
#include "host/bedrock/text_utils.h"
#include "host/components/components.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"
#include "host/text/script_manager.h"
#include "host/text/text_encodings.h"

namespace {

constexpr OSType kKeyScriptTag = FourCC("kscr");
constexpr OSType kPreferRomanScript = FourCC("prmn");
constexpr OSType kBaseEffectType = FourCC("geff");
constexpr SInt16 kSystemScriptVariable = 18;

// Item numbers start at 1. The null test comes first so that CountDITL is not asked about a
// missing dialog.
bool HasItem(DialogRef dialog, SInt16 item) { return dialog && item >= 1 && item <= CountDITL(dialog); }

uint8_t KindOf(DialogRef dialog, SInt16 item) {
    uint8_t kind = 0;
    VYGetDialogItem(dialog, item, &kind, nullptr, nullptr);
    // The disabled flag shares the byte with the kind, so it is masked off; otherwise a disabled
    // text item would match none of the kind tests below.
    return static_cast<uint8_t>(kind & ~kDialogItemDisabled);
}

bool IsTextKind(uint8_t kind) { return kind == kDialogItemStaticText || kind == kDialogItemEditText; }
// Relies on the button, check box, radio button and pop-up constants being consecutive; a kind
// inserted between them would count as titled too.
bool IsTitledControlKind(uint8_t kind) { return kind >= kDialogItemButton && kind <= kDialogItemPopUp; }

VYControlHandle ControlOf(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    if (GetDialogItemAsControl(dialog, item, &c) != kErrNone) return nullptr;
    return c;
}

// Does nothing for an item without a control, so number setters can call it for plain text items
// as well.
void PreferRoman(DialogRef dialog, SInt16 item) {
    if (VYControlHandle c = ControlOf(dialog, item)) {
        const OSType roman = kPreferRomanScript;
        SetControlData(c, 0, kKeyScriptTag, sizeof roman, &roman);
    }
}

void ColonText(Str255 colon) {
    // An empty text marks "not found": whether the component is missing or its string is empty,
    // the test below then supplies the plain colon.
    colon[0] = 0;
    const ComponentDescription want{kImageDecompressorComponentType, kBaseEffectType, 0, 0, 0};
    if (Component base = FindNextComponent(nullptr, &want))
        GetComponentIndString(base, colon, kVYDialogItemStrings, kVYDialogColonString);
    if (colon[0] == 0) {
        colon[0] = 1;
        colon[1] = ':';
    }
}

// The control's extended record when its extended flag is set.
VYSliderExtendedRecord* Extended(VYControlHandle control) {
    VYSliderExtendedRecord* r = VYGetSliderExtendedRecord(control);
    return r && r->extendedMode ? r : nullptr;
}

// Gives the control a different value so that it has something to redraw. With a range of 0 to 10,
// a value of 4 becomes 5 and 10 wraps to 0. The number itself carries no meaning for an extended
// slider.
void StepControl(VYControlHandle control) {
    const SInt16 v = GetControlValue(control);
    SetControlValue(control, v >= GetControlMaximum(control) ? GetControlMinimum(control) : static_cast<SInt16>(v + 1));
}

// The allowed values' count, held to what the block holds.
int32_t AllowedCount(Ptr list) {
    // The block is a native-order 32-bit count followed by 32-bit entries. A count larger than the
    // block is cut: 14 bytes claiming 5 entries give (14 - 4) / 4 = 2.
    const Size size = GetPtrSize(list);
    if (size < 4) return 0;
    uint32_t n = 0;
    std::memcpy(&n, list, 4);
    return static_cast<int32_t>(std::min<uint64_t>(n, static_cast<uint64_t>(size - 4) / 4));
}
// The caller keeps i below AllowedCount; there is no check here. Copying the bytes avoids any
// alignment demand on the block.
SInt32 Allowed(Ptr list, int32_t i) {
    SInt32 v = 0;
    std::memcpy(&v, list + 4 + static_cast<size_t>(i) * 4, 4);
    return v;
}

// Pins 64-bit intermediate results to the 32-bit range instead of letting them wrap: 3000000000
// becomes 2147483647.
SInt32 Saturate(int64_t v) {
    return static_cast<SInt32>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The clamps of long and fixed values, honouring the open ends.
SInt32 Clamp(SInt32 v, const VYParamRange& r, Boolean* clamped) {
    SInt32 out = v;
    // The maximum is applied before the minimum, so the minimum wins if the two are crossed: 7 in
    // a range of 10 down to 5 first becomes 5, then 10.
    if (r.maximum != kVYParamNoMaximum && out > r.maximum) out = r.maximum;
    if (r.minimum != kVYParamNoMinimum && out < r.minimum) out = r.minimum;
    if (clamped) *clamped = out != v;
    return out;
}

bool IsSlider(const VYParamBehaviour& b) { return b.kind == kVYParamKindControl; }
bool IsRealField(const VYParamBehaviour& b) { return b.kind == kVYParamKindFixed || b.kind == kVYParamKindDouble; }

// The item's data type, or 0 when it passes values through ('none', no 'data').
OSType ConvertedType(VYAtomContainer description, const VYParamItem& item, const VYParamItemType& type) {
    // Zero tells the callers to hand the value back before looking at the item's kind. The other
    // marker, 0xFFFFFFFF, lets check boxes still be handled and then falls to the default case of
    // each switch.
    if (type.valueType == kVYParamNoValue || !item.dataAtom) return 0;
    OSType dataType = 0;
    VYReadParamDataType(description, item, &dataType);
    return dataType ? dataType : 0xFFFFFFFF;  // a group's or an empty 'data': carried unconverted
}

// Converts by dropping the fraction, so 3.9 gives 3 and -3.9 gives -3. NaN and out-of-range
// numbers are dealt with before the cast, because converting them directly is undefined in C++.
SInt32 ToInt32(double v) {
    if (std::isnan(v)) return 0;
    return Saturate(static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483647.0)));
}

}  // namespace

// ---- Texts and numbers ----

void vyAppendColonString(StringPtr text) {
    if (!text) return;
    Str255 colon;
    ColonText(colon);
    // The text grows in place, so the caller's buffer must be a full 256 bytes. A 254-character
    // text has room for one more character, whatever the colon text's length.
    const int room = 255 - text[0];
    const int n = std::min<int>(colon[0], room);
    std::memcpy(text + 1 + text[0], colon + 1, static_cast<size_t>(std::max(n, 0)));
    text[0] = static_cast<unsigned char>(text[0] + std::max(n, 0));
}

void vySetItemText(DialogRef dialog, SInt16 item, StringPtr text, Boolean appendColon) {
    if (!HasItem(dialog, item) || !text) return;
    // The colon goes into the caller's buffer before the kind is known, so the buffer changes even
    // if the item takes no text, and passing the same buffer twice adds two colons.
    if (appendColon) vyAppendColonString(text);
    const uint8_t kind = KindOf(dialog, item);
    if (IsTextKind(kind)) {
        VYSetDialogItemText(dialog, item, text);
    } else if (IsTitledControlKind(kind)) {
        if (VYControlHandle c = ControlOf(dialog, item)) SetControlTitle(c, text);
    }
}

// Callers that need a defined result should start with an empty text, as the key filter does,
// since nothing is written when the item has no text or no control.
void GetItemText(DialogRef dialog, SInt16 item, Str255 text) {
    if (!HasItem(dialog, item) || !text) return;
    const uint8_t kind = KindOf(dialog, item);
    if (IsTextKind(kind)) {
        VYGetDialogItemText(dialog, item, text);
    } else if (IsTitledControlKind(kind)) {
        if (VYControlHandle c = ControlOf(dialog, item)) GetControlTitle(c, text);
    }
}

void vySetItemNumber(DialogRef dialog, SInt16 item, SInt32 number) {
    if (!HasItem(dialog, item)) return;
    PreferRoman(dialog, item);
    Str255 text;
    // The longest result, -2147483648, has 11 characters and fits easily.
    NumToString(number, text);
    vySetItemText(dialog, item, text, false);
}

void vySetItemFixed(DialogRef dialog, SInt16 item, Fixed value, SInt16 decimals) {
    if (!HasItem(dialog, item)) return;
    PreferRoman(dialog, item);
    Str255 text{};
    // Fix2X turns the raw 16.16 number into a real one first: 0x00018000 is formatted as 1.5.
    vyConvertDoubleToString(Fix2X(value), text, decimals);
    vySetItemText(dialog, item, text, false);
}

// Reads the keyboard and mouse as they are at the moment of the call, not as they were when some
// event was queued. Shift and option held together give 0x200 | 0x800 = 0xA00.
UInt16 vyGetModKeys() {
    KeyMap keys{};
    GetKeys(keys);
    UInt16 m = 0;
    if (VYIsKeyInMap(keys, kVYKeyCodeShift)) m |= kVYModShift;
    if (VYIsKeyInMap(keys, kVYKeyCodeOption)) m |= kVYModOption;
    if (VYIsKeyInMap(keys, kVYKeyCodeControl)) m |= kVYModControl;
    if (VYIsKeyInMap(keys, kVYKeyCodeCommand)) m |= kVYModCommand;
    if (Button()) m |= kVYModButton;
    return m;
}

void SetItemCtlValue(DialogRef dialog, SInt16 item, SInt32 value) {
    if (!HasItem(dialog, item)) return;
    VYControlHandle c = ControlOf(dialog, item);
    if (!c) return;
    if (VYSliderExtendedRecord* r = Extended(c)) {
        // std::clamp needs its lower bound first, so the two ends are sorted for sliders whose
        // minimum exceeds their maximum. The list of allowed values is not consulted here, unlike
        // in SetExtendedControlValue.
        const SInt32 v = std::clamp(value, std::min(r->minimum, r->maximum), std::max(r->minimum, r->maximum));
        // An unchanged value leaves the control alone, which avoids a needless redraw.
        if (v != r->extendedValue) {
            r->extendedValue = v;
            StepControl(c);
        }
        return;
    }
    SetControlValue(c, static_cast<SInt16>(value));
}

void DrawStaticText(DialogRef dialog, SInt16 item) {
    if (!HasItem(dialog, item)) return;
    WindowRef w = GetDialogWindow(dialog);
    // The window's reference value must be zero or point to a length-prefixed text that stays
    // valid as long as the window may be drawn.
    const auto* text = reinterpret_cast<const unsigned char*>(GetWRefCon(w));
    if (!text) return;
    Rect box{};
    VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
    // Drawing goes to the current port, so the dialog's port has to be set before the text box is
    // drawn.
    SetPortWindowPort(w);
    // The text is in the application's encoding, which is the encoding the port draws.
    (void)GetApplicationTextEncoding();
    VYDrawThemeTextBox(text, kThemeSystemFont, 1, true, &box, kTeFlushDefault, false);
}

Boolean NumberKeyFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit) {
    if (!event || (event->what != 3 && event->what != 5) || (event->modifiers & kVYModCommand))
        return VYStdDialogFilterProc(dialog, event, itemHit, 0);
    // For key events the low byte of the message is the character and the next byte is the key
    // code.
    const auto ch = static_cast<uint8_t>(event->message & 0xFF);
    const auto key = static_cast<uint8_t>((event->message >> 8) & 0xFF);
    // The field's text with the typed character after it: a full 255-character field still has room.
    uint8_t copy[258] = {};
    Str255 field{};
    if (HasItem(dialog, kVYNumberEntryField)) GetItemText(dialog, kVYNumberEntryField, field);
    std::memcpy(copy + 1, field + 1, field[0]);
    // The text starts at copy[1], so the typed character lands right behind it: after "12" it goes
    // to copy[3], which is offset 2 from copy + 1. At 255 characters the index is 256, still
    // inside the array.
    const int len = field[0] + 1;
    copy[len] = ch;
    const auto script = static_cast<ScriptCode>(GetScriptManagerVariable(kSystemScriptVariable));
    // The character is classified with the field's text before it, because in a multi-byte script
    // the same byte can be a whole character or the later part of one, depending on what precedes
    // it.
    const SInt16 byteType = CharacterByteType(copy + 1, static_cast<SInt16>(len - 1), script);
    const SInt16 cls = CharacterType(copy + 1, static_cast<SInt16>(len - 1), script);
    static constexpr uint8_t kPassChars[] = {3, 8, 9, 13, 27, 127};
    static constexpr uint8_t kPassKeys[] = {99, 115, 116, 118, 119, 120, 121, 122, 123, 124, 125, 126};
    const bool pass = std::find(std::begin(kPassChars), std::end(kPassChars), ch) != std::end(kPassChars) ||
                      std::find(std::begin(kPassKeys), std::end(kPassKeys), key) != std::end(kPassKeys) ||
                      byteType == kVYFirstByte || byteType == kVYMiddleByte || (cls & 0x0F07) == 0x0100 ||
                      (cls & 0x0F07) == 0;
    if (pass) return VYStdDialogFilterProc(dialog, event, itemHit, 0);
    SysBeep(1);
    if (itemHit) *itemHit = 0;
    return true;
}

// ---- Extended control values ----

SInt32 GetExtendedControlMin(VYControlHandle control) {
    if (!control) return 0;
    if (const VYSliderExtendedRecord* r = Extended(control)) return r->minimum;
    return GetControlMinimum(control);
}

SInt32 GetExtendedControlMax(VYControlHandle control) {
    if (!control) return 0;
    if (const VYSliderExtendedRecord* r = Extended(control)) return r->maximum;
    return GetControlMaximum(control);
}

// In extended mode the control's own value is only the redraw step, so code that wants the
// slider's real value has to come through here rather than call GetControlValue.
SInt32 GetExtendedControlValue(VYControlHandle control) {
    if (!control) return 0;
    if (const VYSliderExtendedRecord* r = Extended(control)) return r->extendedValue;
    return GetControlValue(control);
}

VYStatus SetExtendedControlValue(VYControlHandle control, SInt32 value) {
    if (!control) return kErrParam;
    VYSliderExtendedRecord* r = VYGetSliderExtendedRecord(control);
    // The record is fetched directly, not through Extended, so a list of allowed values also
    // applies to a control whose extended flag is off.
    if (r && r->legalValues) {
        const int32_t n = AllowedCount(r->legalValues);
        if (n > 0) {
            // Taking the larger of the first and last entries as upper bound keeps std::clamp's
            // bounds in order even if the list is not ascending.
            value = std::clamp(value, Allowed(r->legalValues, 0), std::max(Allowed(r->legalValues, 0),
                                                                            Allowed(r->legalValues, n - 1)));
            for (int32_t i = 0; i + 1 < n; ++i) {
                // The sums are done in 64 bits because the distance between two entries can exceed
                // 32 bits. Between 10 and 15 the switch point is 10 + 5 / 2 = 12, so 11 becomes 10
                // and 12 becomes 15. A value equal to an entry matches no pair and stays.
                const int64_t a = Allowed(r->legalValues, i), b = Allowed(r->legalValues, i + 1);
                if (value > a && value < b) {
                    value = static_cast<SInt32>(value >= a + (b - a) / 2 ? b : a);
                    break;
                }
            }
        }
    }
    if (r && r->extendedMode) {
        // The record's minimum and maximum are not applied here, and the control is stepped even
        // when the value is the same as before.
        r->extendedValue = value;
        StepControl(control);
        return kErrNone;
    }
    SetControlValue(control, static_cast<SInt16>(value));
    return kErrNone;
}

// ---- Range conversions ----

double PrepareValueForDialog(VYAtomContainer description, const VYParamItem& item, const VYParamItemType& type,
                             const VYParamBehaviour& behaviour, const VYParamRange& range, double atomValue) {
    const OSType dataType = ConvertedType(description, item, type);
    if (dataType == 0) return atomValue;
    // Any shared bit counts as checked: with a mask of 6, the value 2 shows 1 and the value 1
    // shows 0.
    if (behaviour.kind == kVYParamKindCheckBox) return (static_cast<UInt32>(ToInt32(atomValue)) & range.firstWord) ? 1 : 0;
    const bool radio = behaviour.kind == kVYParamKindRadio;
    switch (dataType) {
        case kVYParamDataLong: {
            // Clamping comes before offset and scale because the range is in the atom's units.
            // With a range of 10 to 20 and scale 2, a field shows 25 as 40, and a radio group
            // turns 12 into (12 - 10) * 2 = 4.
            int64_t v = Clamp(ToInt32(atomValue), range, nullptr);
            if (radio && range.minimum != kVYParamNoMinimum) v -= range.minimum;
            if (range.scale != 0) v *= range.scale;
            return Saturate(v);
        }
        case kVYParamDataFixed: {
            int64_t v = Clamp(ToInt32(atomValue), range, nullptr);
            if (radio && range.minimum != kVYParamNoMinimum) v -= range.minimum;
            Fixed f = Saturate(v);
            // The scale is itself 16.16 here, unlike the plain integer of long data. A value of
            // 1.5 with scale 2.0 gives 0x00030000, which a slider takes raw and a whole-number
            // item shows as 3.
            if (range.scale != 0) f = FixMul(f, range.scale);
            if (!IsSlider(behaviour) && !IsRealField(behaviour)) return Fix2Long(f);
            return f;
        }
        case kVYParamDataDouble: {
            double v = atomValue;
            // A scale of zero or NaN means no scaling.
            if (range.doubleScale != 0 && !std::isnan(range.doubleScale)) v *= range.doubleScale;
            if (IsSlider(behaviour)) return X2Fix(v);
            if (!IsRealField(behaviour)) return std::trunc(v);
            return v;
        }
        case kVYParamDataEnum: {
            std::vector<VYParamEnumEntry> entries;
            VYReadParamEnumeration(description, range.enumID, &entries);
            const SInt32 want = ToInt32(atomValue);
            // With entries 5, 7 and 9, the value 7 gives index 1, or 2 for a pop-up, whose menu
            // items count from 1. An enumeration that cannot be read leaves the list empty and
            // gives index 0.
            size_t i = 0;
            while (i < entries.size() && entries[i].value != want) ++i;
            return static_cast<double>(i) + (behaviour.kind == kVYParamKindPopUp ? 1 : 0);
        }
        default: return atomValue;
    }
}

double AdjustValueFromDialog(double dialogValue, VYAtomContainer description, const VYParamItem& item,
                             const VYParamItemType& type, const VYParamBehaviour& behaviour,
                             const VYParamRange& range, Boolean* clamped) {
    if (clamped) *clamped = false;
    const OSType dataType = ConvertedType(description, item, type);
    // A check box's number comes back as it is, 0 or 1, not as the bits of the range's mask.
    if (dataType == 0 || behaviour.kind == kVYParamKindCheckBox) return dialogValue;
    const bool radio = behaviour.kind == kVYParamKindRadio;
    switch (dataType) {
        case kVYParamDataLong: {
            int64_t v = ToInt32(dialogValue);
            // Undoes the scale before the radio offset and clamps last, in the atom's units.
            // Integer division drops the remainder, so 7 with scale 2 gives 3.
            if (range.scale != 0) v /= range.scale;
            if (radio && range.minimum != kVYParamNoMinimum) v += range.minimum;
            return Clamp(Saturate(v), range, clamped);
        }
        case kVYParamDataFixed: {
            Fixed f = ToInt32(dialogValue);
            // Only whole-number items need widening to 16.16; sliders and real fields already hold
            // the raw number. Typing 3 with scale 2.0 gives 0x00030000 / 2.0 = 0x00018000, that is
            // 1.5.
            if (!IsSlider(behaviour) && !IsRealField(behaviour)) f = Long2Fix(f);
            if (range.scale != 0) f = FixDiv(f, range.scale);
            int64_t v = f;
            if (radio && range.minimum != kVYParamNoMinimum) v += range.minimum;
            return Clamp(Saturate(v), range, clamped);
        }
        case kVYParamDataDouble: {
            // A slider carries the double as raw 16.16, so 32768 stands for 0.5 before the scale
            // is divided out.
            double v = IsSlider(behaviour) ? Fix2X(ToInt32(dialogValue)) : dialogValue;
            if (range.doubleScale != 0 && !std::isnan(range.doubleScale)) v /= range.doubleScale;
            if (!IsSlider(behaviour) && !IsRealField(behaviour)) v = std::trunc(v);
            return v;
        }
        case kVYParamDataEnum: {
            std::vector<VYParamEnumEntry> entries;
            VYReadParamEnumeration(description, range.enumID, &entries);
            int64_t index = ToInt32(dialogValue);
            if (behaviour.kind == kVYParamKindPopUp) index -= 1;
            // A pop-up value of 0 gives index -1, which falls back to the first entry. An index
            // past the end, or an empty list, gives -1 instead.
            if (index < 0 && !entries.empty()) return entries.front().value;
            if (index >= 0 && index < static_cast<int64_t>(entries.size())) return entries[static_cast<size_t>(index)].value;
            return -1;
        }
        default: return dialogValue;
    }
}

// The range must have been decoded for the item's own data type, since the decoder fills only that
// type's fields. An open end comes back as its marker number, so callers test for it before
// treating it as a limit.
double GetRangeExtremeValue(VYAtomContainer description, const VYParamItem& item, const VYParamItemType& type,
                            const VYParamRange& range, Boolean minimum, Boolean asReal) {
    const OSType dataType = ConvertedType(description, item, type);
    switch (dataType) {
        case kVYParamDataLong: return minimum ? range.minimum : range.maximum;
        case kVYParamDataFixed: {
            const Fixed f = minimum ? range.minimum : range.maximum;
            return asReal ? Fix2X(f) : f;
        }
        case kVYParamDataDouble: return minimum ? range.doubleMinimum : range.doubleMaximum;
        case kVYParamDataEnum: {
            std::vector<VYParamEnumEntry> entries;
            VYReadParamEnumeration(description, range.enumID, &entries);
            if (entries.empty()) return -1;
            // First and last go by position in the list, not by the size of the values.
            return minimum ? entries.front().value : entries.back().value;
        }
        default: return 0;
    }
}
