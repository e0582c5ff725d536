// Reading the attributes of a parsed SMIL element: by number, accepting only the value kinds the
// caller names, into pointers into the document or new blocks.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "smil/importer/smil_parser.h"
#include "smil/util/smil_utils.h"

namespace smil {

namespace {

// Asks GetArrayElementIndex for the position, giving it the record size because that function
// works on untyped arrays. A negative position means there is no such attribute and becomes null,
// the one answer for "absent" that the readers below test for.
const XMLAttributeRecord* Find(const XMLAttributeRecord* attributes, UInt32 number) {
    const SInt32 i = GetArrayElementIndex(attributes, number, sizeof(XMLAttributeRecord));
    return i < 0 ? nullptr : &attributes[i];
}

// A record passes when its valueKind shares at least one bit with the mask, so a caller can OR
// several kinds together. A record of another kind gives null, just like a missing one. This check
// decides which value member may be read afterwards.
const XMLAttributeRecord* FindKind(const XMLAttributeRecord* attributes, UInt32 number, UInt32 kinds) {
    const XMLAttributeRecord* a = Find(attributes, number);
    return a && (a->valueKind & kinds) ? a : nullptr;
}

// Copies raw bytes, so T must be trivially copyable. Null passes through as null, which lets the
// copying readers wrap the pointer readers without a test of their own; null also comes back when
// no block could be had. The new block belongs to the caller.
template <typename T>
T* CopyOf(const T* value) {
    if (!value) return nullptr;
    T* copy = static_cast<T*>(SMILNewBlock(sizeof(T)));
    if (copy) std::memcpy(copy, value, sizeof(T));
    return copy;
}

}  // namespace

// The pointer leads into the attribute record itself: it lasts as long as the array does and is
// not the caller's to free.
const Boolean* GetBooleanAttribute(const XMLAttributeRecord* attributes, UInt32 number) {
    const XMLAttributeRecord* a = FindKind(attributes, number, kXMLAttributeValueKindBoolean);
    return a ? &a->value.boolean : nullptr;
}

// Both enumeration kinds keep their result in enumType, so either is accepted.
const UInt32* GetEnumAttribute(const XMLAttributeRecord* attributes, UInt32 number) {
    const XMLAttributeRecord* a =
        FindKind(attributes, number, kXMLAttributeValueKindEnum | kXMLAttributeValueKindCaseSensEnum);
    return a ? &a->value.enumType : nullptr;
}

const SInt32* GetSInt32Attribute(const XMLAttributeRecord* attributes, UInt32 number) {
    const XMLAttributeRecord* a = FindKind(attributes, number, kXMLAttributeValueKindInteger);
    return a ? &a->value.number : nullptr;
}

const RGBColor* GetRGBColorAttribute(const XMLAttributeRecord* attributes, UInt32 number) {
    const XMLAttributeRecord* a = FindKind(attributes, number, kXMLAttributeValueKindColor);
    return a ? &a->value.color : nullptr;
}

// Gives the attribute's text whatever its valueKind, so the parsing readers below can work from
// the raw string.
const char* GetAttributeValue(const XMLAttributeRecord* attributes, UInt32 number) {
    const XMLAttributeRecord* a = Find(attributes, number);
    return a ? a->valueStr : nullptr;
}

Boolean* CopyBooleanAttribute(const XMLAttributeRecord* attributes, UInt32 number) {
    return CopyOf(GetBooleanAttribute(attributes, number));
}

UInt32* CopyEnumAttribute(const XMLAttributeRecord* attributes, UInt32 number) {
    return CopyOf(GetEnumAttribute(attributes, number));
}

SInt32* CopySInt32Attribute(const XMLAttributeRecord* attributes, UInt32 number) {
    return CopyOf(GetSInt32Attribute(attributes, number));
}

RGBColor* CopyRGBColorAttribute(const XMLAttributeRecord* attributes, UInt32 number) {
    return CopyOf(GetRGBColorAttribute(attributes, number));
}

NumPercent* CopyNumPercentAttribute(const XMLAttributeRecord* attributes, UInt32 number, const SInt32* reference) {
    const XMLAttributeRecord* a =
        FindKind(attributes, number, kXMLAttributeValueKindInteger | kXMLAttributeValueKindPercent);
    if (!a) return nullptr;
    NumPercent n{a->value.number, 0};
    // With a reference the percentage is resolved at once: 50 against 320 gives value 160 and
    // isPercent 0. Without one, value stays 50 and isPercent is 1.
    if (a->valueKind & kXMLAttributeValueKindPercent) {
        if (reference) {
            // In 64 bits and held to the 32-bit range: a hostile percentage gives a large value.
            const SInt64 v = static_cast<SInt64>(a->value.percent) * *reference / 100;
            // The clamp comes before the narrowing: 200 percent of 2000000000 is 4000000000, which
            // is stored as 2147483647.
            n.value = static_cast<SInt32>(std::clamp<SInt64>(v, INT32_MIN, INT32_MAX));
        } else {
            n.value = a->value.percent;
            n.isPercent = 1;
        }
    }
    return CopyOf(&n);
}

char* CopyStrAttribute(const XMLAttributeRecord* attributes, UInt32 number) {
    const char* text = GetAttributeValue(attributes, number);
    return text ? SMILStrCopy(text) : nullptr;
}

float* CopyTimeAttribute(const XMLAttributeRecord* attributes, UInt32 number) {
    const char* text = GetAttributeValue(attributes, number);
    if (!text) return nullptr;
    const float seconds = ParseClockValue(text, static_cast<SInt32>(std::strlen(text)));
    return CopyOf(&seconds);
}

SMILClipTime* CopyTimeCodeAttribute(const XMLAttributeRecord* attributes, UInt32 number) {
    const char* text = GetAttributeValue(attributes, number);
    SMILClipTime clip{};
    // Null covers a missing attribute, text that does not parse and a failed allocation; the
    // caller cannot tell them apart.
    if (!text || !ParseClipTimeValue(text, static_cast<SInt32>(std::strlen(text)), &clip)) return nullptr;
    return CopyOf(&clip);
}

Rect* CopyCoordinatesAttribute(const XMLAttributeRecord* attributes, UInt32 number, const Rect* referenceRect) {
    const char* text = GetAttributeValue(attributes, number);
    const Rect none{};
    Rect r{};
    // Without a reference rectangle the coordinates are parsed against an all-zero one, so
    // ParseCoordinates is not handed a null.
    if (!text || !ParseCoordinates(text, &r, referenceRect ? referenceRect : &none)) return nullptr;
    return CopyOf(&r);
}

SInt16* CopyDimensionsAttribute(const XMLAttributeRecord* attributes, UInt32 number) {
    const char* text = GetAttributeValue(attributes, number);
    SInt16 size[2] = {};
    if (!text || !ParseDimensions(text, size)) return nullptr;
    auto* copy = static_cast<SInt16*>(SMILNewBlock(sizeof size));
    if (copy) std::memcpy(copy, size, sizeof size);
    return copy;
}

Boolean CompareAttributeString(const XMLAttributeRecord* attributes, UInt32 number, const char* text) {
    const char* value = GetAttributeValue(attributes, number);
    return value && text && std::strcmp(value, text) == 0;
}

SInt32 IdentifyEnumAttribute(const char* text, const char* const* list) {
    if (!text || !list) return -1;
    return FindUnterminatedStringInArray(text, static_cast<SInt32>(std::strlen(text)), list);
}

}  // namespace smil
