// Device attribute dictionaries and the device list of the audio capture contexts, the input-selection
// codes of sound input sources and the fast-dispatch entries of a unit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/audio/audio_device.h"
#include "host/bedrock/bknumber.h"
#include "host/components/components.h"
#include "host/interfaces/audio_unit_glue.h"

namespace {

// The device property the context model treats as marking a device it must not describe.
constexpr UInt32 kVYDevicePropertyExcluded = FourCC("pmas");
constexpr UInt32 kSonorelFirstDeviceID = 10;

BKNumberRef NewNumber(SInt32 value) {
    return BKNumberCreate(nullptr, kBKNumberSInt32Type, &value);
}

void Put(BKMutableDictionaryRef dict, OSType code, BKTypeRef value) {
    BKTypeRef key = VYSGAudioAttributeKey(code);
    BKDictionarySetValue(dict, key, value);
    BKRelease(key);
}
void PutOwned(BKMutableDictionaryRef dict, OSType code, BKTypeRef value) {
    Put(dict, code, value);
    BKRelease(value);
}
void PutBool(BKMutableDictionaryRef dict, OSType code, bool value) {
    Put(dict, code, value ? kBKBooleanTrue : kBKBooleanFalse);
}

bool GetUInt32(UInt32 device, bool isInput, UInt32 property, UInt32* value) {
    UInt32 size = sizeof *value;
    return AudioDeviceGetProperty(device, 0, isInput, property, &size, value) == kErrNone && size == sizeof *value;
}
BKStringRef GetString(UInt32 device, UInt32 property) {
    BKStringRef s = nullptr;
    UInt32 size = sizeof s;
    if (AudioDeviceGetProperty(device, 0, false, property, &size, &s) != kErrNone) return nullptr;
    return s;
}
bool HardwareDevice(UInt32 property, UInt32* value) {
    UInt32 size = sizeof *value;
    return AudioHardwareGetProperty(property, &size, value) == kErrNone;
}

// The named data sources of a direction; null when there are none.
BKArrayRef CopyDataSources(UInt32 device, bool isInput) {
    UInt32 size = 0;
    if (SonorelDeviceGetPropertyInfo(device, 0, isInput, kSonorelDevicePropertyDataSources, &size, nullptr) !=
            kErrNone ||
        size < sizeof(UInt32))
        return nullptr;
    std::vector<UInt32> ids(size / sizeof(UInt32));
    size = static_cast<UInt32>(ids.size() * sizeof(UInt32));
    if (AudioDeviceGetProperty(device, 0, isInput, kSonorelDevicePropertyDataSources, &size, ids.data()) != kErrNone)
        return nullptr;
    ids.resize(size / sizeof(UInt32));
    BKMutableArrayRef list = BKArrayCreateMutable(nullptr, 0);
    if (!list) return nullptr;
    for (UInt32 id : ids) {
        BKStringRef name = nullptr;
        SonorelValueTranslation t{&id, sizeof id, &name, sizeof name};
        UInt32 tSize = sizeof t;
        if (AudioDeviceGetProperty(device, 0, isInput, kSonorelDevicePropertyDataSourceNameForID, &tSize, &t) !=
                kErrNone ||
            !name)
            continue;  // a source without a name is left out
        BKMutableDictionaryRef entry = BKDictionaryCreateMutable(nullptr, 0);
        if (entry) {
            PutOwned(entry, isInput ? kVYSGAttrKeyInputSourceID : kVYSGAttrKeyOutputSourceID,
                     NewNumber(static_cast<SInt32>(id)));
            Put(entry, isInput ? kVYSGAttrKeyInputSourceName : kVYSGAttrKeyOutputSourceName, name);
            BKArrayAppendValue(list, entry);
            BKRelease(entry);
        }
        BKRelease(name);
    }
    if (BKArrayGetCount(list) == 0) {
        BKRelease(list);
        return nullptr;
    }
    return list;
}

BKDictionaryRef CopySonorelDevice(UInt32 device, UInt32 mask) {
    for (bool isInput : {false, true})
        if (SonorelDeviceGetPropertyInfo(device, 0, isInput, kVYDevicePropertyExcluded, nullptr, nullptr) ==
            kErrNone)
            return nullptr;
    auto wants = [mask](UInt32 bit) { return mask == 0 || (mask & bit) != 0; };
    BKMutableDictionaryRef dict = BKDictionaryCreateMutable(nullptr, 0);
    if (!dict) return nullptr;
    auto fail = [dict]() -> BKDictionaryRef {
        BKRelease(dict);
        return nullptr;
    };
    PutOwned(dict, kVYSGAttrKeyID, NewNumber(static_cast<SInt32>(device)));
    if (BKStringRef muid = GetString(device, kSonorelDevicePropertyModelUID)) PutOwned(dict, kVYSGAttrKeyModelUID, muid);
    struct StringAttr {
        UInt32 bit;
        OSType key;
        UInt32 property;
    };
    for (const StringAttr& a : {StringAttr{kVYSGAttrUID, kVYSGAttrKeyUID, kSonorelDevicePropertyDeviceUID},
                                StringAttr{kVYSGAttrName, kVYSGAttrKeyName, kSonorelDevicePropertyDeviceNameRef},
                                StringAttr{kVYSGAttrManufacturer, kVYSGAttrKeyManufacturer,
                                           kSonorelDevicePropertyDeviceManufacturerRef}}) {
        if (!wants(a.bit)) continue;
        BKStringRef s = GetString(device, a.property);
        if (!s) return fail();
        PutOwned(dict, a.key, s);
    }
    UInt32 value = 0;
    if (wants(kVYSGAttrTransport)) {
        if (!GetUInt32(device, false, kSonorelDevicePropertyTransportType, &value)) return fail();
        PutOwned(dict, kVYSGAttrKeyTransport, NewNumber(static_cast<SInt32>(value)));
    }
    if (wants(kVYSGAttrAlive)) {
        if (!GetUInt32(device, false, kSonorelDevicePropertyDeviceIsAlive, &value)) return fail();
        PutBool(dict, kVYSGAttrKeyAlive, value != 0);
    }
    const bool canRecord = _VYAudioDeviceCanDoIO(device, nullptr, true);
    if (wants(kVYSGAttrCanRecord)) PutBool(dict, kVYSGAttrKeyCanRecord, canRecord);
    if (wants(kVYSGAttrCanPreview)) PutBool(dict, kVYSGAttrKeyCanPreview, _VYAudioDeviceCanDoIO(device, nullptr, false));
    if (wants(kVYSGAttrHogMode)) {
        SInt32 owner = -1;
        UInt32 size = sizeof owner;
        if (AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyHogMode, &size, &owner) == kErrNone)
            PutOwned(dict, kVYSGAttrKeyHogMode, NewNumber(owner));
    }
    if (wants(kVYSGAttrUsed)) {
        if (!GetUInt32(device, false, kSonorelDevicePropertyDeviceIsRunningSomewhere, &value)) return fail();
        PutBool(dict, kVYSGAttrKeyUsed, value != 0);
    }
    if (wants(kVYSGAttrHardwarePlayThru))
        PutBool(dict, kVYSGAttrKeyHardwarePlayThru,
                canRecord && SonorelDeviceGetPropertyInfo(device, 0, true, kSonorelDevicePropertyPlayThru, nullptr,
                                                          nullptr) == kErrNone);
    struct DefaultAttr {
        UInt32 bit;
        OSType key;
        UInt32 property;
    };
    for (const DefaultAttr& a :
         {DefaultAttr{kVYSGAttrDefaultInput, kVYSGAttrKeyDefaultInput, kSonorelHardwarePropertyDefaultInputDevice},
          DefaultAttr{kVYSGAttrDefaultOutput, kVYSGAttrKeyDefaultOutput, kSonorelHardwarePropertyDefaultOutputDevice},
          DefaultAttr{kVYSGAttrDefaultSystemOutput, kVYSGAttrKeyDefaultSystemOutput,
                      kSonorelHardwarePropertyDefaultSystemOutputDevice}}) {
        if (!wants(a.bit)) continue;
        if (!HardwareDevice(a.property, &value)) return fail();
        PutBool(dict, a.key, value == device);
    }
    if (wants(kVYSGAttrSonorel)) PutBool(dict, kVYSGAttrKeySonorel, true);
    if (wants(kVYSGAttrInputSource) && GetUInt32(device, true, kSonorelDevicePropertyDataSource, &value))
        PutOwned(dict, kVYSGAttrKeyInputSource, NewNumber(static_cast<SInt32>(value)));
    if (wants(kVYSGAttrInputSources))
        if (BKArrayRef list = CopyDataSources(device, true)) PutOwned(dict, kVYSGAttrKeyInputSources, list);
    if (wants(kVYSGAttrOutputSource) && GetUInt32(device, false, kSonorelDevicePropertyDataSource, &value))
        PutOwned(dict, kVYSGAttrKeyOutputSource, NewNumber(static_cast<SInt32>(value)));
    if (wants(kVYSGAttrOutputSources))
        if (BKArrayRef list = CopyDataSources(device, false)) PutOwned(dict, kVYSGAttrKeyOutputSources, list);
    return dict;
}

}  // namespace

BKTypeRef VYSGAudioAttributeKey(OSType code) {
    return NewNumber(static_cast<SInt32>(code));
}

BKTypeRef VYSGAudioAttributeGetValue(BKDictionaryRef attributes, OSType code) {
    if (!attributes) return nullptr;
    BKTypeRef key = VYSGAudioAttributeKey(code);
    BKTypeRef value = BKDictionaryGetValue(attributes, key);
    BKRelease(key);
    return value;
}

bool VYSGAudioAttributeGetSInt32(BKDictionaryRef attributes, OSType code, SInt32* value) {
    BKTypeRef v = VYSGAudioAttributeGetValue(attributes, code);
    if (!v || BKGetTypeID(v) != kBKNumberTypeID) return false;
    return BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt32Type, value);
}

bool VYSGAudioAttributeGetBoolean(BKDictionaryRef attributes, OSType code, bool* value) {
    BKTypeRef v = VYSGAudioAttributeGetValue(attributes, code);
    if (!v || BKGetTypeID(v) != kBKBooleanTypeID) return false;
    *value = BKBooleanGetValue(static_cast<BKBooleanRef>(v));
    return true;
}

Boolean _VYAudioDeviceCanDoIO(UInt32 deviceID, void* soundInputDriver, Boolean isInput) {
    if (soundInputDriver || deviceID < kSonorelFirstDeviceID) return false;  // the Sound Manager kind's
    UInt32 size = 0;
    if (SonorelDeviceGetPropertyInfo(deviceID, 0, isInput, kSonorelDevicePropertyStreamConfiguration, &size,
                                     nullptr) != kErrNone ||
        size < SonorelBufferListSize(0))
        return false;
    std::vector<unsigned char> bytes(size);
    if (AudioDeviceGetProperty(deviceID, 0, isInput, kSonorelDevicePropertyStreamConfiguration, &size,
                               bytes.data()) != kErrNone ||
        size < sizeof(UInt32))
        return false;
    UInt32 buffers = 0;
    std::memcpy(&buffers, bytes.data(), sizeof buffers);
    return buffers > 0;
}

BKDictionaryRef _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(UInt32 deviceID, UInt32 mask) {
    if (deviceID < kSonorelFirstDeviceID) return nullptr;  // sound input drivers come with their own kind
    return CopySonorelDevice(deviceID, mask);
}

VYStatus VYCopyAudioDeviceListWithAttributes(BKArrayRef* outList, UInt32 mask) {
    if (!outList) return kErrParam;
    *outList = nullptr;
    UInt32 size = 0;
    std::vector<SonorelDeviceID> ids;
    // 'dev#' gives as many as fit: grow until the list fits.
    for (size_t room = 16;; room *= 2) {
        if (room > (1u << 20)) return kErrMemFull;
        try {
            ids.assign(room, 0);
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
        size = static_cast<UInt32>(room * sizeof(SonorelDeviceID));
        const VYStatus err = AudioHardwareGetProperty(kSonorelHardwarePropertyDevices, &size, ids.data());
        if (err == kErrNone) break;
        if (err != kSonorelHardwareBadPropertySizeError) return kErrNone;  // no devices to list
    }
    ids.resize(size / sizeof(SonorelDeviceID));
    BKMutableArrayRef list = nullptr;
    for (SonorelDeviceID id : ids) {
        BKDictionaryRef dict = _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(id, mask);
        if (!dict) continue;
        if (!list) list = BKArrayCreateMutable(nullptr, 0);
        if (!list) {
            BKRelease(dict);
            return kErrMemFull;
        }
        BKArrayAppendValue(list, dict);
        BKRelease(dict);
    }
    *outList = list;
    return kErrNone;
}

OSType SIInputSourceToInputSelection(UInt32 source) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4lu", static_cast<unsigned long>(source));
    return (static_cast<OSType>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(text[2])) << 8) | static_cast<unsigned char>(text[3]);
}

UInt16 InputSelectionToSIInputSource(OSType selection) {
    char text[5] = {static_cast<char>(selection >> 24), static_cast<char>(selection >> 16),
                    static_cast<char>(selection >> 8), static_cast<char>(selection), 0};
    return static_cast<UInt16>(std::strtoul(text, nullptr, 10));
}

VYStatus InitializeFastDispatch(SonorelUnit unit, void** outRefCon, void** outRender, void** outGetParameter,
                                void** outSetParameter) {
    if (!unit) return kErrParam;
    if (outRefCon) *outRefCon = GetComponentInstanceStorage(unit);
    struct Entry {
        void** out;
        SInt16 selector;
    };
    for (const Entry& e : {Entry{outRender, kSonorelUnitRenderSelect}, Entry{outGetParameter, kSonorelUnitGetParameterSelect},
                           Entry{outSetParameter, kSonorelUnitSetParameterSelect}}) {
        if (!e.out) continue;
        void* proc = nullptr;
        UInt32 size = sizeof proc;
        if (SonorelUnitGetProperty(unit, kSonorelUnitPropertyFastDispatch, kSonorelUnitScopeGlobal,
                                   static_cast<UInt32>(e.selector), &proc, &size) != kErrNone)
            proc = nullptr;
        *e.out = proc;
    }
    return kErrNone;
}
