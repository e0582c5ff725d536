/*
 * Builds the values that a subtitle's attribute dictionary holds, and defines the constant strings
 * they are stored under. Colours and boxes share one helper, which pairs four keys with four
 * numbers in a new inner dictionary and files that under the caller's key. Failure at any step
 * comes back as false.
 */
#include "media/captions/subtitle_attributes.h"

#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkruntime.h"

// One argument gives both the variable and its text: FontSize makes
// kVYSubtitleAttributeFontSizeKey with the text "VistrelSubtitleAttributeFontSize", so renaming an
// argument also changes the string.
#define SUBTITLE_KEY(name) const BKStringRef kVYSubtitleAttribute##name##Key = BKStringMakeConstant("VistrelSubtitleAttribute" #name)
SUBTITLE_KEY(DisplayTextVertically);
SUBTITLE_KEY(FillTextRegion);
SUBTITLE_KEY(HorizontalJustification);
SUBTITLE_KEY(VerticalJustification);
SUBTITLE_KEY(BackgroundColor);
SUBTITLE_KEY(TextBox);
SUBTITLE_KEY(FontList);
SUBTITLE_KEY(FaceStyleBold);
SUBTITLE_KEY(FaceStyleItalic);
SUBTITLE_KEY(FaceStyleUnderline);
SUBTITLE_KEY(FontSize);
SUBTITLE_KEY(TextColor);
SUBTITLE_KEY(TextWrap);
SUBTITLE_KEY(Forced);
SUBTITLE_KEY(ColorRedComponent);
SUBTITLE_KEY(ColorGreenComponent);
SUBTITLE_KEY(ColorBlueComponent);
SUBTITLE_KEY(ColorAlphaComponent);
SUBTITLE_KEY(BoxTop);
SUBTITLE_KEY(BoxLeft);
SUBTITLE_KEY(BoxBottom);
SUBTITLE_KEY(BoxRight);
#undef SUBTITLE_KEY

Boolean AddIntegerToDictionary(BKMutableDictionaryRef dict, BKStringRef key, SInt32 value) {
    BKNumberRef n = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &value);
    if (!n) return false;
    const Boolean ok = BKDictionarySetValue(dict, key, n);
    // The reference from the create call is given up whether or not the store worked.
    BKRelease(n);
    return ok;
}

namespace {

Boolean AddFour(BKMutableDictionaryRef dict, BKStringRef key, const BKStringRef keys[4], const SInt32 values[4]) {
    BKMutableDictionaryRef inner = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    if (!inner) return false;
    Boolean ok = true;
    // The loop ends at the first failed entry and the && below then skips the store, so dict never
    // receives a colour or box with parts missing.
    for (int i = 0; i < 4 && ok; ++i) ok = AddIntegerToDictionary(inner, keys[i], values[i]);
    ok = ok && BKDictionarySetValue(dict, key, inner);
    BKRelease(inner);
    return ok;
}

}  // namespace

Boolean AddColorToDictionary(BKMutableDictionaryRef dict, BKStringRef key, UInt8 red, UInt8 green, UInt8 blue,
                             UInt8 alpha) {
    const BKStringRef keys[4] = {kVYSubtitleAttributeColorRedComponentKey, kVYSubtitleAttributeColorGreenComponentKey,
                                 kVYSubtitleAttributeColorBlueComponentKey, kVYSubtitleAttributeColorAlphaComponentKey};
    // The order must match keys above, because AddFour pairs them by index.
    const SInt32 values[4] = {red, green, blue, alpha};
    return AddFour(dict, key, keys, values);
}

Boolean AddRectToDictionary(BKMutableDictionaryRef dict, BKStringRef key, SInt16 top, SInt16 left, SInt16 bottom,
                            SInt16 right) {
    const BKStringRef keys[4] = {kVYSubtitleAttributeBoxTopKey, kVYSubtitleAttributeBoxLeftKey,
                                 kVYSubtitleAttributeBoxBottomKey, kVYSubtitleAttributeBoxRightKey};
    // Widening keeps the sign, so a left of -5 is stored as -5.
    const SInt32 values[4] = {top, left, bottom, right};
    return AddFour(dict, key, keys, values);
}
