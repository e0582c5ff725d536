// Export settings dictionaries: the value encodings and the common header.
#include "export/spit/settings_dictionary.h"

#include <cstring>

#include "host/bedrock/bkdata.h"
#include "host/bedrock/bknumber.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kExporterComponentType = FourCC("spit");

// Adds a new object, the dictionary holding it from then on.
VYStatus AddObject(BKMutableDictionaryRef dictionary, BKStringRef key, BKTypeRef object) {
    // A null object means that the Create call in the caller's argument failed. Callers pass that
    // result on unchecked, so this is where the failure becomes kErrMemFull.
    if (!object) return kErrMemFull;
    // If the key is already present the old value stays, the release below drops the new object,
    // and the caller still gets kErrNone.
    BKDictionaryAddValue(dictionary, key, object);
    BKRelease(object);
    return kErrNone;
}

// The getters' common gate: a null dictionary, an object that is not a dictionary, a missing key
// and a value of another type all give null, so a non-null result may be static_cast to the kind
// asked for. Nothing is retained; the result belongs to the dictionary.
BKTypeRef ValueOfKind(BKDictionaryRef dictionary, BKStringRef key, BKTypeID kind) {
    if (!dictionary || BKGetTypeID(dictionary) != BKDictionaryGetTypeID()) return nullptr;
    BKTypeRef value = BKDictionaryGetValue(dictionary, key);
    return value && BKGetTypeID(value) == kind ? value : nullptr;
}

BKStringRef NewString(const char* text) {
    return BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8);
}

// A four-character code's characters in order, most significant byte first, up to a zero byte.
BKStringRef NewOSTypeString(OSType code) {
    UInt8 chars[4];
    BKIndex n = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const UInt8 c = static_cast<UInt8>(code >> shift);
        // The code 0x61626300 gives the three-character string "abc"; a code whose top byte is
        // zero gives an empty string.
        if (!c) break;
        chars[n++] = c;
    }
    return BKStringCreateWithBytes(nullptr, chars, n, kBKStringEncodingISOLatin1, false);
}

// Up to the first four characters of a string in the encoding, over four spaces; how many
// characters were converted.
OSType OSTypeFromString(BKStringRef string, BKStringEncoding encoding, BKIndex* converted) {
    // Positions that receive no character keep their space: "ab" gives 0x61622020 with a converted
    // count of 2, and of "abcde" only "abcd" is read.
    UInt8 chars[4] = {' ', ' ', ' ', ' '};
    const BKIndex length = BKStringGetLength(string);
    // With a loss byte of 0 the conversion stops at the first character that the encoding cannot
    // represent, so the converted count may be smaller than the string's length.
    BKIndex used = 0;
    *converted = BKStringGetBytes(string, BKRangeMake(0, length < 4 ? length : 4), encoding, 0, false, chars, 4, &used);
    return (OSType{chars[0]} << 24) | (OSType{chars[1]} << 16) | (OSType{chars[2]} << 8) | chars[3];
}

// The number is converted to the requested type whatever type it was stored as. False means
// missing or not a number, and out is then untouched.
bool NumberValue(BKDictionaryRef dictionary, BKStringRef key, BKNumberType type, void* out) {
    BKTypeRef number = ValueOfKind(dictionary, key, BKNumberGetTypeID());
    if (!number) return false;
    BKNumberGetValue(static_cast<BKNumberRef>(number), type, out);
    return true;
}

}  // namespace

// If the string cannot be made, the key converts to null, which the add and get functions of this
// family refuse with kErrParam.
SettingsKey::SettingsKey(const char* text) : string_(NewString(text)) {}
SettingsKey::~SettingsKey() {
    BKRelease(string_);
}

VYStatus addOSTypeToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key, OSType value) {
    if (!key) return kErrParam;
    return AddObject(dictionary, key, NewOSTypeString(value));
}

VYStatus addIntegerToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key, SInt32 value) {
    if (!key) return kErrParam;
    return AddObject(dictionary, key, BKNumberCreate(nullptr, kBKNumberSInt32Type, &value));
}

VYStatus addFloatToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key, Float32 value) {
    if (!key) return kErrParam;
    return AddObject(dictionary, key, BKNumberCreate(nullptr, kBKNumberFloat32Type, &value));
}

VYStatus addFixedToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key, Fixed value) {
    // The value is stored as an ordinary float, so 0x00018000 is kept as 1.5. The null key check
    // is left to the float function.
    return addFloatToSettingsDictionary(dictionary, key, static_cast<Float32>(Fix2X(value)));
}

VYStatus addBooleanToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key, Boolean value) {
    if (!key) return kErrParam;
    // The two Boolean objects are shared constants that nobody here created, so they bypass
    // AddObject, which would release them.
    BKDictionaryAddValue(dictionary, key, value ? kBKBooleanTrue : kBKBooleanFalse);
    return kErrNone;
}

VYStatus addBinaryDataToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key, Handle data) {
    if (!key || !data) return kErrParam;
    const Size size = GetHandleSize(data);
    return AddObject(dictionary, key,
                     BKDataCreate(nullptr, reinterpret_cast<const UInt8*>(*data), static_cast<BKIndex>(size)));
}

VYStatus addBinaryDataAndSizeToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key,
                                                  const void* data, SInt32 length) {
    // A null pointer is accepted only together with length 0, which stores an empty data object.
    if (!key || length < 0 || (!data && length > 0)) return kErrParam;
    return AddObject(dictionary, key, BKDataCreate(nullptr, static_cast<const UInt8*>(data), length));
}

VYStatus insertDictionaryToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key,
                                              BKDictionaryRef value) {
    if (!key || !value) return kErrParam;
    // Not done through AddObject: the caller keeps its own reference to the nested dictionary, and
    // AddObject would release it.
    BKDictionaryAddValue(dictionary, key, value);
    return kErrNone;
}

VYStatus getOSTypeFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, OSType* value) {
    if (!key || !value) return kErrParam;
    BKTypeRef string = ValueOfKind(dictionary, key, BKStringGetTypeID());
    if (!string) return kErrParam;
    // The count is not examined here, so a short string is accepted with its padding;
    // checkSettingDictionaryInfo is stricter and wants all four characters.
    BKIndex converted = 0;
    *value = OSTypeFromString(static_cast<BKStringRef>(string), kBKStringEncodingISOLatin1, &converted);
    return kErrNone;
}

VYStatus getIntegerFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, SInt32* value) {
    if (!key || !value) return kErrParam;
    // Read into a local first, so that the caller's value changes only on success.
    SInt32 number = 0;
    if (!NumberValue(dictionary, key, kBKNumberSInt32Type, &number)) return kErrParam;
    *value = number;
    return kErrNone;
}

VYStatus getFloatFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, Float32* value) {
    if (!key || !value) return kErrParam;
    Float32 number = 0;
    if (!NumberValue(dictionary, key, kBKNumberFloat32Type, &number)) return kErrParam;
    *value = number;
    return kErrNone;
}

VYStatus getFixedFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, Fixed* value) {
    if (!value) return kErrParam;
    Float32 number = 0;
    if (VYStatus err = getFloatFromSettingsDictionary(dictionary, key, &number)) return err;
    *value = X2Fix(number);
    return kErrNone;
}

VYStatus getBooleanFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, Boolean* value) {
    if (!key || !value) return kErrParam;
    BKTypeRef boolean = ValueOfKind(dictionary, key, BKBooleanGetTypeID());
    if (!boolean) return kErrParam;
    *value = BKBooleanGetValue(static_cast<BKBooleanRef>(boolean));
    return kErrNone;
}

VYStatus getBinaryDataFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, Handle* data) {
    if (!key) return kErrParam;
    BKTypeRef object = ValueOfKind(dictionary, key, BKDataGetTypeID());
    if (!object || !data) return kErrParam;
    const auto bytes = static_cast<BKDataRef>(object);
    const BKIndex length = BKDataGetLength(bytes);
    *data = NewHandle(length);
    if (!*data) return MemErrorOr(kErrMemFull);
    // Empty data still yields a handle, of size 0; only the copy is skipped.
    if (length) std::memcpy(**data, BKDataGetBytePtr(bytes), static_cast<size_t>(length));
    return kErrNone;
}

VYStatus getBinaryDataAndSizeFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, SInt32* length,
                                                    Ptr* data) {
    if (!key || !length || !data) return kErrParam;
    BKTypeRef object = ValueOfKind(dictionary, key, BKDataGetTypeID());
    if (!object) return kErrParam;
    const auto bytes = static_cast<BKDataRef>(object);
    const BKIndex size = BKDataGetLength(bytes);
    // The length is handed back as an SInt32, so data longer than 2147483647 bytes is refused
    // before anything is allocated.
    if (size > 0x7FFFFFFF) return kErrParam;
    Ptr block = NewPtr(size);
    if (!block) return MemErrorOr(kErrMemFull);
    if (size) std::memcpy(block, BKDataGetBytePtr(bytes), static_cast<size_t>(size));
    *length = static_cast<SInt32>(size);
    *data = block;
    return kErrNone;
}

VYStatus getBinaryDataPreallocFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, SInt32 length,
                                                     void* buffer) {
    if (!key || !buffer) return kErrParam;
    BKTypeRef object = ValueOfKind(dictionary, key, BKDataGetTypeID());
    if (!object) return kErrParam;
    const auto bytes = static_cast<BKDataRef>(object);
    // This comparison also rejects a negative length, since a data object's length is at least 0;
    // the cast in the copy relies on that.
    if (BKDataGetLength(bytes) != length) return kErrParam;
    if (length) std::memcpy(buffer, BKDataGetBytePtr(bytes), static_cast<size_t>(length));
    return kErrNone;
}

VYStatus extractDictionaryFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key,
                                                 BKDictionaryRef* value) {
    if (!key || !value) return kErrParam;
    BKTypeRef object = ValueOfKind(dictionary, key, BKDictionaryGetTypeID());
    if (!object) return kErrParam;
    *value = static_cast<BKDictionaryRef>(object);
    return kErrNone;
}

VYStatus addSettingDictionaryInfo(BKMutableDictionaryRef dictionary, OSType target) {
    struct Entry {
        const char* key;
        BKStringRef value;
    };
    const Entry entries[] = {
        {"TypeIdentifier", NewString(kSettingsDictionaryTypeIdentifier)},
        {"Type", NewOSTypeString(kExporterComponentType)},
        {"Target", NewOSTypeString(target)},
        {"Version", NewString("1.0")},
        {"Name", NewString("Most Recent Settings")},
    };
    VYStatus err = kErrNone;
    // The values all exist before the loop starts, so it runs to the end even after an error in
    // order to release the rest. Entries added before the error remain in the dictionary.
    for (const Entry& e : entries) {
        if (!err) {
            if (!e.value) {
                err = kErrMemFull;
            } else {
                const SettingsKey key(e.key);
                BKDictionaryAddValue(dictionary, key, e.value);
            }
        }
        BKRelease(e.value);
    }
    return err;
}

VYStatus checkSettingDictionaryInfo(BKDictionaryRef dictionary, OSType target) {
    if (!dictionary || BKGetTypeID(dictionary) != BKDictionaryGetTypeID()) return kErrParam;
    const SettingsKey identifierKey("TypeIdentifier"), typeKey("Type"), targetKey("Target"), versionKey("Version");
    BKTypeRef identifier = ValueOfKind(dictionary, identifierKey, BKStringGetTypeID());
    // SettingsKey serves here merely as a scoped string to compare with, not as a key.
    const SettingsKey expected(kSettingsDictionaryTypeIdentifier);
    if (!identifier || BKStringCompare(static_cast<BKStringRef>(identifier), expected, 0) != kBKCompareEqualTo)
        return kErrParam;
    auto codeIs = [dictionary](BKStringRef key, OSType wanted) {
        BKTypeRef string = ValueOfKind(dictionary, key, BKStringGetTypeID());
        if (!string) return false;
        BKIndex converted = 0;
        const OSType code = OSTypeFromString(static_cast<BKStringRef>(string), kBKStringEncodingOrvaneRoman, &converted);
        // Requiring four converted characters keeps the space padding from producing a match: a
        // stored "abc" reads as 'abc ' with a count of 3, and is refused even when 'abc ' is
        // wanted.
        return converted == 4 && code == wanted;
    };
    if (!codeIs(typeKey, kExporterComponentType) || !codeIs(targetKey, target)) return kErrParam;
    (void)BKDictionaryGetValue(dictionary, versionKey);  // looked up, not compared
    return kErrNone;
}
