/*
 * Moves values between C++ variables and dialog items, as text, control values or pop-up
 * selections. The checked operations test the item number with HasItem, then look up the control
 * or menu afresh through ControlOf and MenuOf. Numbers become Pascal strings in Format and reach
 * the item through CDU_SetItemString, which picks a control title or an item text by the item's
 * kind; reading runs the same path backwards. The list functions share one convention: the
 * control's value is a 1-based position in the caller's array, and ListIndex turns it back into an
 * array index.
 */
#include "common/dialogitems/dialog_items.h"
#include "compression/dialogutil/dialog_utils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/bedrock/date_string.h"
#include "host/bedrock/replace_text.h"
#include "host/bedrock/string_numbers.h"
#include "host/bedrock/text_utils.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

constexpr OSType kKeyScriptTag = FourCC("kscr");
constexpr OSType kPreferRomanScript = FourCC("prmn");
constexpr OSType kContentTag = FourCC("cont");
constexpr SInt16 kContentIconRef = 132;
constexpr SInt16 kHiliteActive = 0;
constexpr SInt16 kHiliteInactive = 255;

// The null test comes first, so CountDITL is not called without a dialog.
bool HasItem(DialogRef dialog, SInt16 item) {
    return dialog != nullptr && item >= 1 && item <= CountDITL(dialog);
}

uint8_t KindOf(DialogRef dialog, SInt16 item) {
    // Starts at 0, the user-item kind, so a lookup that writes nothing yields a kind for which the
    // text functions do nothing.
    uint8_t kind = 0;
    VYGetDialogItem(dialog, item, &kind, nullptr, nullptr);
    return static_cast<uint8_t>(kind & ~kDialogItemDisabled);
}

// Buttons, check boxes, radio buttons and pop-ups, and the controls the host gives kinds of their own
// (what the classic list holds as resource controls): sliders, bevel buttons, little arrows.
bool IsControlKind(uint8_t kind) {
    // Expects a kind with the disabled bit already masked off, as KindOf returns it; with the bit
    // set, the comparisons would not recognise a disabled control.
    return (kind >= kDialogItemButton && kind <= kDialogItemPopUp) || kind == kDialogItemSlider ||
           kind == kDialogItemBevelButton || kind == kDialogItemLittleArrows;
}

// Gives null for a null dialog or a failed lookup. It does not check the item number itself;
// callers that need that use HasItem first.
VYControlHandle ControlOf(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    if (dialog && GetDialogItemAsControl(dialog, item, &c) != kErrNone) return nullptr;
    return c;
}

VYMenuHandle MenuOf(DialogRef dialog, SInt16 item) {
    VYControlHandle c = ControlOf(dialog, item);
    return c ? GetControlPopupMenuHandle(c) : nullptr;
}

// X2Fix gives 16.16 fixed point, so the low 16 bits are the fraction: 2.5 becomes 0x28000 and is
// not whole, while 2.000001 becomes 0x20000 and counts as whole.
bool WholeInFixed(double value) {
    return (X2Fix(value) & 0xFFFF) == 0;
}

void Format(double value, StringPtr text, int16_t decimals, bool optional) {
    NumFormatString format;
    NumberParts parts;
    vyCreateCannonicalFormat(decimals, &format, &parts, optional);
    // The length byte is cleared first, so a conversion that writes nothing leaves an empty string
    // and not stale characters.
    text[0] = 0;
    ExtendedToString(value, &format, &parts, text);
}

void SetDouble(DialogRef dialog, SInt16 item, double value, int16_t decimals, bool blankSmall, bool noTrailing) {
    if (!HasItem(dialog, item)) return;
    // This comes before the blank test, so a field that ends up empty gets the script setting too.
    if (VYControlHandle c = ControlOf(dialog, item)) {
        const OSType roman = kPreferRomanScript;
        SetControlData(c, 0, kKeyScriptTag, sizeof roman, &roman);
    }
    if (blankSmall) {
        // Half a unit of the last place; past 6 places (and -1, taken unsigned) nothing is blanked.
        static constexpr double kUnits[] = {1, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001};
        const auto d = static_cast<uint16_t>(decimals);
        // With 2 places the limit is 0.01 / 2 = 0.005: -0.004 is blanked, 0.006 is shown. A limit
        // of 0 blanks nothing, since no magnitude is below 0.
        const double limit = d <= 6 ? kUnits[d] / 2 : 0;
        if (std::fabs(value) < limit) {
            const uint8_t empty[1] = {0};
            CDU_SetItemString(dialog, item, empty);
            return;
        }
    }
    Str255 text{};
    if (noTrailing) CDU_ConvertDoubleToStringNoTrailingZeros(value, text, decimals);
    else CDU_ConvertDoubleToString(value, text, decimals);
    CDU_SetItemString(dialog, item, text);
}

// The array's count, held to the values its block holds.
int32_t LegalCount(const Ptr array) {
    // The stored count is not taken at its word: a 16-byte block has room for (16 - 4) / 4 = 3
    // values, so a count of 5 is read as 3. A block too small for the count itself reads as empty.
    // The last bound keeps the result positive as a signed 32-bit number.
    const Size size = GetPtrSize(array);
    if (size < static_cast<Size>(sizeof(uint32_t))) return 0;
    uint32_t n = 0;
    std::memcpy(&n, array, sizeof n);
    const auto room = static_cast<uint32_t>((static_cast<size_t>(size) - sizeof(uint32_t)) / sizeof(SInt32));
    return static_cast<int32_t>(std::min({n, room, uint32_t{0x7FFFFFFF}}));
}

// The index must be from 0 to LegalCount - 1, as nothing is checked here. Values follow the 4-byte
// count, so value 2 lies at byte 4 + 2 * 4 = 12.
SInt32 LegalValue(const Ptr array, int32_t i) {
    SInt32 v = 0;
    std::memcpy(&v, array + sizeof(uint32_t) + static_cast<size_t>(i) * sizeof(SInt32), sizeof v);
    return v;
}

// A list position from a control value: 1-based within the count, else the first.
int32_t ListIndex(DialogRef dialog, SInt16 item, int32_t count) {
    // With a count of 5, value 3 gives index 2, while 0 and 9 both give index 0. The caller must
    // have ruled out an empty list, because index 0 is returned for that as well.
    const SInt16 v = GetControlValue(ControlOf(dialog, item));
    return v >= 1 && v <= count ? v - 1 : 0;
}

}  // namespace

// ---- Numbers and text ----

void CDU_ConvertDoubleToString(double value, StringPtr text, int16_t decimals) {
    if (text) Format(value, text, decimals, false);
}

void CDU_ConvertDoubleToStringNoTrailingZeros(double value, StringPtr text, int16_t decimals) {
    if (!text) return;
    // Wholeness is judged in 16.16, not at the requested places: 2.000001 with 6 places still
    // counts as whole and is formatted with none.
    Format(value, text, WholeInFixed(value) ? 0 : decimals, true);
}

double CDU_ConvertStringToDouble(ConstStringPtr text, int16_t decimals) {
    return text ? ConvertStringToDouble(text, decimals) : 0;
}

void CDU_ConvertDateToString(UInt32 date, StringPtr text) {
    DateString(date, kShortDate, text, nullptr);
}

// The text is rewritten in place and may grow, so its buffer must hold a full 255 characters plus
// the length byte, whatever its present length.
int32_t CDU_ZeroStringSub(StringPtr text, ConstStringPtr key, ConstStringPtr replacement) {
    if (!text || !key || key[0] == 0) return 0;
    // Through the host's replace-text service on copies in handles; out of memory leaves the text.
    Handle base = nullptr, with = nullptr;
    // A null replacement acts as an empty one, which deletes the key; text then only serves as a
    // non-null address for a copy of 0 bytes.
    if (PtrToHand(text + 1, &base, text[0]) != kErrNone ||
        PtrToHand(replacement ? replacement + 1 : text, &with, replacement ? replacement[0] : 0) != kErrNone) {
        DisposeHandle(base);
        return 0;
    }
    // An empty text skips the service. A result of 0 or below leaves the text as it was and is
    // reported as 0.
    SInt32 count = text[0] ? ReplaceText(base, with, key) : 0;
    if (count > 0) {
        // The length of a Pascal string is one byte, so a 300-byte result is cut to 255 before the
        // length is stored.
        const size_t n = std::min<size_t>(static_cast<size_t>(GetHandleSize(base)), 255);
        text[0] = static_cast<uint8_t>(n);
        std::memcpy(text + 1, *base, n);
    } else {
        count = 0;
    }
    DisposeHandle(base);
    DisposeHandle(with);
    return count;
}

// ---- Item values and texts ----

SInt16 CDU_GetItemValue(DialogRef dialog, SInt16 item) {
    return HasItem(dialog, item) ? GetControlValue(ControlOf(dialog, item)) : 0;
}

void CDU_SetItemValue(DialogRef dialog, SInt16 item, SInt16 value) {
    if (HasItem(dialog, item)) SetControlValue(ControlOf(dialog, item), value);
}

SInt16 CDU_GetDialogControlValue(DialogRef dialog, SInt16 item) {
    return GetControlValue(ControlOf(dialog, item));
}

void CDU_SetDialogControlValue(DialogRef dialog, SInt16 item, SInt16 value) {
    SetControlValue(ControlOf(dialog, item), value);
}

SInt16 CDU_FlipCheckBoxItem(DialogRef dialog, SInt16 item) {
    VYControlHandle c = ControlOf(dialog, item);
    // Only 0 turns into 1; any other value, such as 2, goes to 0.
    const SInt16 v = GetControlValue(c) == 0 ? 1 : 0;
    SetControlValue(c, v);
    return v;
}

// The host keeps one text per item, which its control (present when the appearance services are)
// and the item's text handle both reach.
void CDU_GetItemString(DialogRef dialog, SInt16 item, StringPtr text) {
    // For a missing item, or a kind without text, the buffer is left untouched. Callers that need
    // an empty result must clear it beforehand, as CDU_GetItemDouble and the match functions do.
    if (!text || !HasItem(dialog, item)) return;
    const uint8_t kind = KindOf(dialog, item);
    if (IsControlKind(kind)) GetControlTitle(ControlOf(dialog, item), text);
    else if (kind == kDialogItemStaticText || kind == kDialogItemEditText) VYGetDialogItemText(dialog, item, text);
}

void CDU_SetItemString(DialogRef dialog, SInt16 item, ConstStringPtr text) {
    if (!text || !HasItem(dialog, item)) return;
    // The kind is taken without its disabled bit, so a disabled item can still be given new text.
    const uint8_t kind = KindOf(dialog, item);
    if (IsControlKind(kind)) SetControlTitle(ControlOf(dialog, item), text);
    else if (kind == kDialogItemStaticText || kind == kDialogItemEditText) VYSetDialogItemText(dialog, item, text);
}

void CDU_GetItemDouble(DialogRef dialog, SInt16 item, double* value, int16_t decimals) {
    if (!value || !HasItem(dialog, item)) return;
    // Starts empty, so an existing item of a kind that has no text gives 0.0. For a missing item
    // *value is not written at all.
    Str255 text{};
    CDU_GetItemString(dialog, item, text);
    *value = text[0] == 0 ? 0.0 : CDU_ConvertStringToDouble(text, decimals);
}

void CDU_SetItemDouble(DialogRef dialog, SInt16 item, double value, int16_t decimals, Boolean blankSmall) {
    SetDouble(dialog, item, value, decimals, blankSmall, false);
}

void CDU_SetItemDoubleNoTrailingZeros(DialogRef dialog, SInt16 item, double value, int16_t decimals,
                                      Boolean blankSmall) {
    SetDouble(dialog, item, value, decimals, blankSmall, true);
}

// ---- Pop-up menus ----

void CDU_GetItemMenuString(DialogRef dialog, SInt16 item, StringPtr text) {
    if (!text) return;
    // Cleared before the item is looked at, unlike in CDU_GetItemString, so a missing item or one
    // without a menu gives an empty text.
    text[0] = 0;
    if (!HasItem(dialog, item)) return;
    if (VYMenuHandle menu = MenuOf(dialog, item))
        GetMenuItemText(menu, GetControlValue(ControlOf(dialog, item)), text);
}

// The menu item that changes is the one currently selected, since the control's value serves as
// the menu item number.
void CDU_ReplaceItemMenuItemString(DialogRef dialog, SInt16 item, ConstStringPtr text) {
    if (!text || !HasItem(dialog, item)) return;
    if (VYMenuHandle menu = MenuOf(dialog, item))
        SetMenuItemText(menu, GetControlValue(ControlOf(dialog, item)), text);
}

void CDU_SetItemMenuString(DialogRef dialog, SInt16 item, ConstStringPtr text) {
    if (!text || !HasItem(dialog, item)) return;
    VYMenuHandle menu = MenuOf(dialog, item);
    if (!menu) return;
    // Menu items count from 1, as the control's value does, so i can be stored unchanged. With
    // duplicate texts the topmost one is selected.
    for (SInt16 i = 1; i <= CountMenuItems(menu); ++i) {
        Str255 each{};
        GetMenuItemText(menu, i, each);
        if (EqualString(each, text, true, true)) {
            SetControlValue(ControlOf(dialog, item), i);
            return;
        }
    }
}

// A missing text item leaves the text empty, and the empty text is then searched for like any
// other.
void CDU_MatchItemFromEditItem(DialogRef dialog, SInt16 popupItem, SInt16 textItem) {
    Str255 text{};
    CDU_GetItemString(dialog, textItem, text);
    CDU_SetItemMenuString(dialog, popupItem, text);
}

// The text item is written in every case: when the pop-up is missing or has no menu, it is
// emptied.
void CDU_MatchItemStringFromPopupItem(DialogRef dialog, SInt16 textItem, SInt16 popupItem) {
    Str255 text{};
    if (HasItem(dialog, popupItem)) CDU_GetItemMenuString(dialog, popupItem, text);
    CDU_SetItemString(dialog, textItem, text);
}

void CDU_SetItemOSType(DialogRef dialog, SInt16 item, OSType code, const OSType* list, int32_t count) {
    if (!list || !HasItem(dialog, item)) return;
    // The bound keeps i + 1 within SInt16: the last index tried is 32766, giving position 32767.
    for (int32_t i = 0; i < count && i < 0x7FFF; ++i) {
        if (list[i] != code) continue;
        const auto position = static_cast<SInt16>(i + 1);
        VYMenuHandle menu = MenuOf(dialog, item);
        // The search ends at the first match even when its menu item is disabled, so a later
        // duplicate of the code is not tried and the old selection stays.
        if (!menu || IsMenuItemEnabled(menu, position)) SetControlValue(ControlOf(dialog, item), position);
        return;
    }
}

OSType CDU_GetItemOSType(DialogRef dialog, SInt16 item, const OSType* list, int32_t count) {
    // This test precedes the item check because the fallback for a missing item reads list[0],
    // which needs at least one entry.
    if (!list || count <= 0) return 0;
    if (!HasItem(dialog, item)) return list[0];
    return list[ListIndex(dialog, item, count)];
}

void CDU_SetItemSizes(DialogRef dialog, SInt16 item, int32_t width, int32_t height, const int32_t* pairs,
                      int32_t count, SInt16 defaultValue) {
    if (!HasItem(dialog, item)) return;
    VYControlHandle c = ControlOf(dialog, item);
    // The default goes in first and a match overwrites it, so null pairs or an unlisted size leave
    // the default. With pairs 320, 240, 640, 480, a size of 640 by 480 matches at i = 1 and sets
    // value 2.
    SetControlValue(c, defaultValue);
    if (!pairs) return;
    for (int32_t i = 0; i < count && i < 0x7FFF; ++i)
        if (pairs[2 * i] == width && pairs[2 * i + 1] == height) {
            SetControlValue(c, static_cast<SInt16>(i + 1));
            return;
        }
}

void CDU_GetItemSizes(DialogRef dialog, SInt16 item, int32_t* width, int32_t* height, const int32_t* pairs,
                      int32_t count) {
    int32_t w = 0, h = 0;
    if (pairs && count > 0 && HasItem(dialog, item)) {
        const int32_t i = ListIndex(dialog, item, count);
        w = pairs[2 * i];
        h = pairs[2 * i + 1];
    }
    // Either output may be null, so a caller can ask for one dimension alone.
    if (width) *width = w;
    if (height) *height = h;
}

void CDU_SetItemWithList(DialogRef dialog, SInt16 item, const void* key, const void* first, size_t elementSize,
                         int32_t count, CDUMatchProcPtr match, SInt16 defaultValue) {
    if (!HasItem(dialog, item)) return;
    VYControlHandle c = ControlOf(dialog, item);
    // As in CDU_SetItemSizes, the default stands unless a match replaces it. The elements are
    // opaque here: elementSize is the stride in bytes and must equal the real spacing of the
    // array.
    SetControlValue(c, defaultValue);
    if (!first || !match) return;
    const auto* at = static_cast<const uint8_t*>(first);
    for (int32_t i = 0; i < count && i < 0x7FFF; ++i, at += elementSize)
        if (match(at, key)) {
            SetControlValue(c, static_cast<SInt16>(i + 1));
            return;
        }
}

// The caller's element must have room for elementSize bytes. It is left unchanged when nothing can
// be copied, so it should hold a usable value beforehand.
void CDU_GetItemWithList(DialogRef dialog, SInt16 item, void* element, const void* first, size_t elementSize,
                         int32_t count) {
    if (!element || !first || count <= 0 || !HasItem(dialog, item)) return;
    const int32_t i = ListIndex(dialog, item, count);
    std::memcpy(element, static_cast<const uint8_t*>(first) + static_cast<size_t>(i) * elementSize, elementSize);
}

void CDU_SetItemMenuItemsEnable(DialogRef dialog, SInt16 item, const uint8_t* flags, int32_t count,
                                SInt16 fallback) {
    if (!HasItem(dialog, item)) return;
    VYControlHandle c = ControlOf(dialog, item);
    // The selection is read before the menu is changed, and is later judged by the flags and not
    // by the menu, so the fallback works for a control without a menu too. With flags 1, 0, 1 and
    // a selection of 2, the fallback is set; a fourth menu item would be disabled because it lies
    // past the count.
    const SInt16 v = GetControlValue(c);
    VYMenuHandle menu = MenuOf(dialog, item);
    if (menu && CountMenuItems(menu) > 0)
        for (SInt16 i = 1; i <= CountMenuItems(menu); ++i) {
            if (flags && i <= count && flags[i - 1] != 0) EnableMenuItem(menu, i);
            else DisableMenuItem(menu, i);
        }
    if (flags && v >= 1 && v <= count && flags[v - 1] == 0) SetControlValue(c, fallback);
}

void CDU_SetItemMenuItemEnable(DialogRef dialog, SInt16 item, SInt16 menuItem, Boolean enable) {
    if (!HasItem(dialog, item)) return;
    VYMenuHandle menu = MenuOf(dialog, item);
    if (!menu || menuItem < 1 || CountMenuItems(menu) < menuItem) return;
    if (enable) EnableMenuItem(menu, menuItem);
    else DisableMenuItem(menu, menuItem);
}

void CDU_SetPopupLegalValues(DialogRef dialog, SInt16 item, const int32_t* values, int32_t count,
                             ConstStringPtr templateText, double divisor, int16_t decimals, Boolean zeroAsBlank,
                             Boolean optionalDecimals) {
    if (!HasItem(dialog, item)) return;
    VYMenuHandle menu = MenuOf(dialog, item);
    if (!menu) return;
    // The old items go first, so null values or a count of 0 leave an empty menu and a maximum of
    // 0.
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    for (int32_t i = 0; values && i < count; ++i) {
        Str255 text{};
        // Tested before any arithmetic, so -1 is reserved for the separator and cannot appear as a
        // number.
        if (values[i] == -1) {
            text[0] = 1;
            text[1] = '-';
        } else if (values[i] == 0 && zeroAsBlank) {
            text[0] = 1;
            text[1] = ' ';
        } else {
            // With divisor 100 and 2 places, 2997 gives 29.97, and the template "^0 fps" yields
            // "29.97 fps". With optionalDecimals, 3000 gives a whole 30 and is formatted without
            // places.
            const double quotient = values[i] / divisor;
            Str255 number{};
            if (optionalDecimals) Format(quotient, number, WholeInFixed(quotient) ? 0 : decimals, true);
            else Format(quotient, number, decimals, false);
            if (templateText) {
                // The template is copied anew for each value because the substitution rewrites its
                // text in place. The extra byte is the length byte.
                std::memcpy(text, templateText, static_cast<size_t>(templateText[0]) + 1);
                const uint8_t key[] = {2, '^', '0'};
                CDU_ZeroStringSub(text, key, number);
            } else {
                std::memcpy(text, number, static_cast<size_t>(number[0]) + 1);
            }
        }
        AppendMenu(menu, text);
    }
    // Set last, from the finished menu, so that the control's range covers each new item,
    // separators included.
    SetControlMaximum(ControlOf(dialog, item), CountMenuItems(menu));
}

// ---- Controls, geometry and fonts ----

void CDU_SetItemEnable(DialogRef dialog, SInt16 item, Boolean enable) {
    if (!HasItem(dialog, item)) return;
    uint8_t kind = 0;
    Rect box{};
    // The box is fetched as well because VYSetDialogItem below takes kind and box together; the
    // item gets its own box back.
    VYGetDialogItem(dialog, item, &kind, &box, nullptr);
    const uint8_t base = static_cast<uint8_t>(kind & ~kDialogItemDisabled);
    // Controls and edit texts are switched through their control's highlighting, user items
    // through the disabled bit in their kind. Other kinds, such as static text, are left alone.
    if (IsControlKind(base) || base == kDialogItemEditText) {
        HiliteControl(ControlOf(dialog, item), enable ? kHiliteActive : kHiliteInactive);
    } else if (base == kDialogItemUser) {
        const uint8_t wanted = enable ? base : static_cast<uint8_t>(base | kDialogItemDisabled);
        // Compared with the unmasked kind, so an item already in the wanted state is not written
        // again.
        if (wanted != kind) VYSetDialogItem(dialog, item, wanted, &box);
    }
}

SInt16 CDU_GetItemMaximumValue(DialogRef dialog, SInt16 item) {
    return HasItem(dialog, item) ? GetControlMaximum(ControlOf(dialog, item)) : 0;
}

SInt16 CDU_GetItemMinimumValue(DialogRef dialog, SInt16 item) {
    return HasItem(dialog, item) ? GetControlMinimum(ControlOf(dialog, item)) : 0;
}

void CDU_SetItemMaximumValue(DialogRef dialog, SInt16 item, SInt16 value) {
    if (HasItem(dialog, item)) SetControlMaximum(ControlOf(dialog, item), value);
}

void CDU_SetItemMinimumValue(DialogRef dialog, SInt16 item, SInt16 value) {
    if (HasItem(dialog, item)) SetControlMinimum(ControlOf(dialog, item), value);
}

void CDU_SetUserItem(DialogRef dialog, SInt16 item, UserItemProcPtr proc) {
    if (HasItem(dialog, item)) VYSetDialogItemUserProc(dialog, item, proc);
}

void CDU_GetItemBox(DialogRef dialog, SInt16 item, Rect* box) {
    // Cleared first, so a failed lookup that writes nothing leaves an empty rectangle and not the
    // caller's old values.
    if (box) *box = Rect{};
    VYGetDialogItem(dialog, item, nullptr, box, nullptr);
}

void CDU_SetItemBox(DialogRef dialog, SInt16 item, const Rect* box) {
    // The kind is read unmasked and written back as it is, so moving an item keeps its disabled
    // state. A failed lookup ends the call before anything is set.
    uint8_t kind = 0;
    if (!box || VYGetDialogItem(dialog, item, &kind, nullptr, nullptr) != kErrNone) return;
    // The item's control (a kind with bit 0x4) moves to the box and takes its size with it.
    VYSetDialogItem(dialog, item, kind, box);
}

void CDU_SetItemFontStyle(DialogRef dialog, SInt16 item, const ControlFontStyleRec* style) {
    if (HasItem(dialog, item)) SetControlFontStyle(ControlOf(dialog, item), style);
}

void CDU_SetItemJustification(DialogRef dialog, SInt16 item, SInt16 justification) {
    ControlFontStyleRec style{};
    // The flags name the one field that counts, so the zeros in the rest of the record do not
    // reset the item's font or colours.
    style.flags = kControlUseJustMask;
    style.just = justification;
    CDU_SetItemFontStyle(dialog, item, &style);
}

void CDU_SetItemFont(DialogRef dialog, SInt16 item, SInt16 themeFont) {
    ControlFontStyleRec style{};
    style.flags = kControlUseThemeFontIDMask;
    style.font = themeFont;
    CDU_SetItemFontStyle(dialog, item, &style);
}

void CDU_SetItemIconRef(DialogRef dialog, SInt16 item, IconRef icon) {
    if (!HasItem(dialog, item)) return;
    VYControlHandle c = ControlOf(dialog, item);
    if (!c) return;
    // The content record: its type (16-bit, big-endian as the platform's) and the reference.
    uint8_t content[2 + sizeof(IconRef)] = {static_cast<uint8_t>(kContentIconRef >> 8),
                                            static_cast<uint8_t>(kContentIconRef & 0xFF)};
    // The reference starts right at byte 2; a plain struct could put padding there and shift it.
    // Its bytes keep the machine's own order, unlike the type before it, whose 132 is stored as
    // 0x00, 0x84.
    std::memcpy(content + 2, &icon, sizeof icon);
    SetControlData(c, 0, kContentTag, sizeof content, content);
}

void CDU_SetItemArrowsAction(DialogRef dialog, SInt16 item, SInt16 value) {
    if (!HasItem(dialog, item)) return;
    VYControlHandle c = ControlOf(dialog, item);
    if (!c) return;
    SetControlValue(c, value);
    SetControlAction(c, arrowsActionProc);
}

// The strict comparisons hold the value in range: at a maximum of 10, a value of 10 stays. They
// also keep the step within SInt16, since a value below the maximum can take one more.
void arrowsActionProc(VYControlHandle control, SInt16 part) {
    if (!control) return;
    const SInt16 v = GetControlValue(control);
    if (part == kControlUpButtonPart && v < GetControlMaximum(control)) SetControlValue(control, static_cast<SInt16>(v + 1));
    else if (part == kControlDownButtonPart && v > GetControlMinimum(control))
        SetControlValue(control, static_cast<SInt16>(v - 1));
}

// ---- Sliders with extended values ----

// The same values and half-way rule as the parameter dialog's sliders.
SInt32 CDU_GetExtendedControlValue(VYControlHandle control) {
    return GetExtendedControlValue(control);
}

void CDU_SetExtendedControlValue(VYControlHandle control, SInt32 value) {
    (void)SetExtendedControlValue(control, value);
}

void CDU_SetSliderLegalValues(VYControlHandle control, Ptr legalValues) {
    VYSliderExtendedRecord* r = VYGetSliderExtendedRecord(control);
    // Without a slider record the array is not taken over and still belongs to the caller.
    if (!r) return;
    // The comparison keeps an array that is set a second time from being disposed while it is in
    // use.
    if (r->legalValues != legalValues) DisposePtr(r->legalValues);
    r->legalValues = legalValues;
    // A null or empty array is still stored, but the control keeps its earlier range.
    if (legalValues && LegalCount(legalValues) > 0) {
        const int32_t n = LegalCount(legalValues);
        // Only the two ends are read, so the values must be in ascending order for the range to
        // cover them all.
        SetControlMinimum(control, static_cast<SInt16>(LegalValue(legalValues, 0)));
        SetControlMaximum(control, static_cast<SInt16>(LegalValue(legalValues, n - 1)));
    }
}
