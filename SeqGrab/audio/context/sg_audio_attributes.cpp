// Device attribute dictionaries (audio devices and sound input drivers) and the device list of the audio
// capture contexts, the input-selection
// codes of sound input sources and the fast-dispatch entries of a unit.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/audio/audio_device.h"
#include "host/bedrock/bknumber.h"
#include "host/components/components.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/memory/memory.h"
#include "host/sound/sound_input.h"

namespace {

// The device property the context model treats as marking a device it must not describe.
constexpr UInt32 kVYDevicePropertyExcluded = FourCC("pmas");
// One 32-bit ID covers both kinds of device: numbers below this are 1-based indexes of sound input
// drivers, numbers from here up are audio device IDs. So 3 is described by CopySoundManagerDevice
// and 42 by CopySonorelDevice, while 0 takes the driver path and fails there, because OpenDriver
// wants an index above 0.
constexpr UInt32 kSonorelFirstDeviceID = 10;

// The caller owns the new number, so it goes to PutOwned or is released by hand.
BKNumberRef NewNumber(SInt32 value) {
    return BKNumberCreate(nullptr, kBKNumberSInt32Type, &value);
}

// The value's reference stays with the caller. The key is a fresh number released right after the
// call, so the dictionary has to keep its own reference to it.
void Put(BKMutableDictionaryRef dict, OSType code, BKTypeRef value) {
    BKTypeRef key = VYSGAudioAttributeKey(code);
    BKDictionarySetValue(dict, key, value);
    BKRelease(key);
}
// Takes over the caller's reference. Meant for objects made on the spot, such as NewNumber
// results, strings from GetString and finished source lists.
void PutOwned(BKMutableDictionaryRef dict, OSType code, BKTypeRef value) {
    Put(dict, code, value);
    BKRelease(value);
}
// The two boolean constants are shared objects, not created here, so they go through Put; PutOwned
// would release a reference that was not taken.
void PutBool(BKMutableDictionaryRef dict, OSType code, bool value) {
    Put(dict, code, value ? kBKBooleanTrue : kBKBooleanFalse);
}

// The size goes in as the room and comes back as the length of the answer. An answer of another
// length counts as a failure, so callers may use the value only after true.
bool GetUInt32(UInt32 device, bool isInput, UInt32 property, UInt32* value) {
    UInt32 size = sizeof *value;
    return AudioDeviceGetProperty(device, 0, isInput, property, &size, value) == kErrNone && size == sizeof *value;
}
// Asks in the output direction whatever the device does. The string belongs to the caller, and
// null stands for any failure.
BKStringRef GetString(UInt32 device, UInt32 property) {
    BKStringRef s = nullptr;
    UInt32 size = sizeof s;
    if (AudioDeviceGetProperty(device, 0, false, property, &size, &s) != kErrNone) return nullptr;
    return s;
}
// Asks the audio system as a whole rather than one device, hence no device or direction argument.
bool HardwareDevice(UInt32 property, UInt32* value) {
    UInt32 size = sizeof *value;
    return AudioHardwareGetProperty(property, &size, value) == kErrNone;
}

// The named data sources of a direction; null when there are none.
BKArrayRef CopyDataSources(UInt32 device, bool isInput) {
    // The list has no fixed length, so its size is asked first. A direction without the property,
    // or with less than one ID of data, has no sources.
    UInt32 size = 0;
    if (SonorelDeviceGetPropertyInfo(device, 0, isInput, kSonorelDevicePropertyDataSources, &size, nullptr) !=
            kErrNone ||
        size < sizeof(UInt32))
        return nullptr;
    // The division drops a partial trailing ID, and the size is then set to the exact room: 14
    // bytes announced become 3 IDs and 12 bytes.
    std::vector<UInt32> ids(size / sizeof(UInt32));
    size = static_cast<UInt32>(ids.size() * sizeof(UInt32));
    if (AudioDeviceGetProperty(device, 0, isInput, kSonorelDevicePropertyDataSources, &size, ids.data()) != kErrNone)
        return nullptr;
    // The device may return fewer IDs than it announced; without this trim the zeros left in the
    // vector would be looked up as sources.
    ids.resize(size / sizeof(UInt32));
    BKMutableArrayRef list = BKArrayCreateMutable(nullptr, 0);
    if (!list) return nullptr;
    for (UInt32 id : ids) {
        BKStringRef name = nullptr;
        // The ID goes in and the name comes out through the pointers in this structure, so both
        // variables must live until the call returns.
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
        // Put left the name's reference here, so it is released once whether or not an entry could
        // be made.
        BKRelease(name);
    }
    // An empty list becomes null, so the callers leave the key out instead of storing an empty
    // array.
    if (BKArrayGetCount(list) == 0) {
        BKRelease(list);
        return nullptr;
    }
    return list;
}

// Attributes fall into two groups. A failed query for UID, name, manufacturer, transport, alive,
// used or a default device drops the whole dictionary. A failed query for model UID, hog mode or a
// data source just leaves that key out. The caller owns the result.
BKDictionaryRef CopySonorelDevice(UInt32 device, UInt32 mask) {
    // The existence of the property in either direction is enough to exclude the device; its value
    // is not read.
    for (bool isInput : {false, true})
        if (SonorelDeviceGetPropertyInfo(device, 0, isInput, kVYDevicePropertyExcluded, nullptr, nullptr) ==
            kErrNone)
            return nullptr;
    // A mask of 0 asks for everything. With just the name bit set, the result holds the ID, the
    // name and, if the device answers, the model UID.
    auto wants = [mask](UInt32 bit) { return mask == 0 || (mask & bit) != 0; };
    BKMutableDictionaryRef dict = BKDictionaryCreateMutable(nullptr, 0);
    if (!dict) return nullptr;
    // For the returns after the dictionary exists, so that a half-filled one is released.
    auto fail = [dict]() -> BKDictionaryRef {
        BKRelease(dict);
        return nullptr;
    };
    // Stored whatever the mask says, because creating a context reads the ID back from this
    // dictionary.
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
    // Shared scratch for the queries below; it is read only after a query has succeeded.
    UInt32 value = 0;
    if (wants(kVYSGAttrTransport)) {
        if (!GetUInt32(device, false, kSonorelDevicePropertyTransportType, &value)) return fail();
        PutOwned(dict, kVYSGAttrKeyTransport, NewNumber(static_cast<SInt32>(value)));
    }
    if (wants(kVYSGAttrAlive)) {
        if (!GetUInt32(device, false, kSonorelDevicePropertyDeviceIsAlive, &value)) return fail();
        PutBool(dict, kVYSGAttrKeyAlive, value != 0);
    }
    // Worked out whatever the mask asks for, since the hardware play-through attribute below
    // depends on it too.
    const bool canRecord = _VYAudioDeviceCanDoIO(device, nullptr, true);
    if (wants(kVYSGAttrCanRecord)) PutBool(dict, kVYSGAttrKeyCanRecord, canRecord);
    if (wants(kVYSGAttrCanPreview)) PutBool(dict, kVYSGAttrKeyCanPreview, _VYAudioDeviceCanDoIO(device, nullptr, false));
    if (wants(kVYSGAttrHogMode)) {
        // The owner is a process ID, with -1 for none. If the query fails the key is left out,
        // which CreateContext takes as a device free to use.
        SInt32 owner = -1;
        UInt32 size = sizeof owner;
        if (AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyHogMode, &size, &owner) == kErrNone)
            PutOwned(dict, kVYSGAttrKeyHogMode, NewNumber(owner));
    }
    if (wants(kVYSGAttrUsed)) {
        if (!GetUInt32(device, false, kSonorelDevicePropertyDeviceIsRunningSomewhere, &value)) return fail();
        PutBool(dict, kVYSGAttrKeyUsed, value != 0);
    }
    // Tells whether the device offers play-through on its input side, not whether it is switched
    // on now.
    if (wants(kVYSGAttrHardwarePlayThru))
        PutBool(dict, kVYSGAttrKeyHardwarePlayThru,
                canRecord && SonorelDeviceGetPropertyInfo(device, 0, true, kSonorelDevicePropertyPlayThru, nullptr,
                                                          nullptr) == kErrNone);
    struct DefaultAttr {
        UInt32 bit;
        OSType key;
        UInt32 property;
    };
    // Each default is a system-wide device ID compared with this one. A failed query drops the
    // device, because an answer of false could not be told from a real one.
    for (const DefaultAttr& a :
         {DefaultAttr{kVYSGAttrDefaultInput, kVYSGAttrKeyDefaultInput, kSonorelHardwarePropertyDefaultInputDevice},
          DefaultAttr{kVYSGAttrDefaultOutput, kVYSGAttrKeyDefaultOutput, kSonorelHardwarePropertyDefaultOutputDevice},
          DefaultAttr{kVYSGAttrDefaultSystemOutput, kVYSGAttrKeyDefaultSystemOutput,
                      kSonorelHardwarePropertyDefaultSystemOutputDevice}}) {
        if (!wants(a.bit)) continue;
        if (!HardwareDevice(a.property, &value)) return fail();
        PutBool(dict, a.key, value == device);
    }
    // CreateContext and Construct choose between the audio device and driver code by this flag.
    if (wants(kVYSGAttrSonorel)) PutBool(dict, kVYSGAttrKeySonorel, true);
    // Without an answer the key stays out, and the context property for the source then reports
    // kVYSGErrAttributeMissing.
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


// A sound input driver, open for as long as it is described.
struct OpenDriver {
    // Holds a usable reference only while open is true.
    SInt32 ref = 0;
    bool open = false;
    // The checks run left to right: the range test keeps index 0 and audio device IDs away from
    // the 16-bit cast, and the driver is opened only once its name is known. Any failure leaves
    // open false.
    explicit OpenDriver(UInt32 index) {
        Str255 name;
        open = index > 0 && index < kSonorelFirstDeviceID &&
               SPBGetIndexedDevice(static_cast<SInt16>(index), name, nullptr) == kErrNone &&
               SPBOpenDevice(name, kVYSIReadPermission, &ref) == kErrNone;
    }
    // Closes just what the constructor opened, which covers the early returns of the functions
    // that hold an OpenDriver.
    ~OpenDriver() {
        if (open) SPBCloseDevice(ref);
    }
};

// The driver answers with a Pascal string: byte 0 is the length and the text follows without a
// terminator. The bytes 3, 'M', 'i', 'c' give "Mic". A driver that does not answer gives an empty
// string.
std::string DriverName(SInt32 ref) {
    Str255 name{};
    if (SPBGetDeviceInfo(ref, kVYSIName, name) != kErrNone) return {};
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// The 'sinp' component named as the driver: "type.subtype.maker", empty when there is none.
std::string DriverUID(const std::string& driverName) {
    // The zero fields act as wildcards, so the walk visits the sound input components of every
    // maker. The first one whose name matches decides the result.
    const ComponentDescription any{kVYSoundInputComponentType, 0, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &any); c; c = FindNextComponent(c, &any)) {
        ComponentDescription d{};
        Handle h = NewHandle(0);
        bool same = false;
        if (h && GetComponentInfo(c, &d, h, nullptr, nullptr) == kErrNone && GetHandleSize(h) > 0) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(*h);
            // The handle must hold the length byte as well as the text: a name of 5 characters
            // needs 6 bytes, and 6 > 5 passes. A shorter handle is no match, so nothing is read
            // past its end.
            same = static_cast<size_t>(GetHandleSize(h)) > p[0] &&
                   std::string(reinterpret_cast<const char*>(p + 1), p[0]) == driverName;
        }
        // The match result and the codes have already been copied out, so the handle can go before
        // either exit.
        DisposeHandle(h);
        if (!same) continue;
        char text[16];
        const OSType codes[3] = {d.componentType, d.componentSubType, d.componentManufacturer};
        // Each code takes 4 characters, highest byte first, in a slot of 5: positions 0-3, 5-8 and
        // 10-13. That leaves 4 and 9 for the dots and 14 for the terminator, so 'sinp', 'abcd' and
        // 'efgh' give "sinp.abcd.efgh".
        for (int i = 0; i < 3; ++i)
            for (int b = 0; b < 4; ++b) text[i * 5 + b] = static_cast<char>(codes[i] >> (24 - 8 * b));
        text[4] = text[9] = '.';
        text[14] = 0;
        return std::string(text, 14);
    }
    return {};
}

// Connected: the current source's 'dcon', else the first source whose 'dcon' answers 1 or -1.
bool DriverAlive(SInt32 ref) {
    SInt16 connected = 0;
    // A direct answer settles it, and here any nonzero value counts as connected. The search below
    // accepts only 1 and -1.
    if (SPBGetDeviceInfo(ref, kVYSIDeviceConnected, &connected) == kErrNone) return connected != 0;
    SInt16 saved = 0;
    // The search switches the driver's input source, so the current one is remembered, and put
    // back only if it could be read.
    const bool restore = SPBGetDeviceInfo(ref, kVYSIInputSource, &saved) == kErrNone;
    bool alive = false;
    // Sources are tried from 1 up until the driver refuses a number. Stopping below 0x7FFF keeps
    // the 16-bit counter from overflowing if it refuses none.
    for (SInt16 source = 1; source < 0x7FFF; ++source) {
        if (SPBSetDeviceInfo(ref, kVYSIInputSource, &source) != kErrNone) break;
        if (SPBGetDeviceInfo(ref, kVYSIDeviceConnected, &connected) == kErrNone &&
            (connected == 1 || connected == -1)) {
            alive = true;
            break;
        }
    }
    // Runs after success as well as failure, so that describing a driver does not leave another
    // source selected.
    if (restore) SPBSetDeviceInfo(ref, kVYSIInputSource, &saved);
    return alive;
}

// Play-through can be used: it answers 'plth' and, when off, can be switched on (and off again).
bool DriverPlayThru(SInt32 ref) {
    SInt16 level = 0;
    if (SPBGetDeviceInfo(ref, kVYSIPlayThru, &level) != kErrNone) return false;
    // Already on, so it plainly works; the setting is not touched and what is being heard does not
    // change.
    if (level != 0) return true;
    SInt16 on = 1, off = 0;
    if (SPBSetDeviceInfo(ref, kVYSIPlayThru, &on) != kErrNone) return false;
    // It was off before the trial, so it goes back to off.
    SPBSetDeviceInfo(ref, kVYSIPlayThru, &off);
    return true;
}

// The driver's 'snam' names as data-source dictionaries ('inID' the 1-based index as a selection); null
// for none. Only as many names as the handle holds are read.
BKArrayRef CopyDriverSources(SInt32 ref) {
    // The driver hands over a handle that this function must dispose of, which is why nothing
    // returns between here and DisposeHandle.
    Handle names = nullptr;
    if (SPBGetDeviceInfo(ref, kVYSIInputSourceNames, &names) != kErrNone || !names) return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*names);
    const size_t size = static_cast<size_t>(GetHandleSize(names));
    BKMutableArrayRef list = nullptr;
    if (size >= 2) {
        // The count is big-endian: the bytes 0 and 3 mean three names.
        const UInt32 count = (static_cast<UInt32>(p[0]) << 8) | p[1];
        size_t at = 2;
        // A name is taken only if its length byte and text both fit. With at = 2 and size = 6, a
        // length of 3 passes (3 < 4) and uses bytes 2 to 5, while 4 ends the loop. Testing at <
        // size first keeps both the read and the subtraction in range.
        for (UInt32 i = 1; i <= count && at < size && p[at] < size - at; ++i) {
            BKStringRef name = BKStringCreateWithPascalString(nullptr, p + at, kBKStringEncodingOrvaneRoman);
            // Moves on before the null check, so a name that cannot be converted is skipped
            // without losing the place. The index still counts it, and later sources keep the
            // driver's own numbers.
            at += 1 + p[at];
            if (!name) continue;
            if (!list) list = BKArrayCreateMutable(nullptr, 0);
            BKMutableDictionaryRef entry = list ? BKDictionaryCreateMutable(nullptr, 0) : nullptr;
            if (entry) {
                PutOwned(entry, kVYSGAttrKeyInputSourceID, NewNumber(static_cast<SInt32>(SIInputSourceToInputSelection(i))));
                Put(entry, kVYSGAttrKeyInputSourceName, name);
                BKArrayAppendValue(list, entry);
                BKRelease(entry);
            }
            BKRelease(name);
        }
    }
    DisposeHandle(names);
    // The array may exist yet be empty when no entry could be made; callers expect null for that.
    if (list && BKArrayGetCount(list) == 0) {
        BKRelease(list);
        list = nullptr;
    }
    return list;
}

// Describes a driver with the same keys as an audio device, partly from fixed answers. There are
// none here for manufacturer, transport, use or output sources, so asking for those adds no key.
// Null comes back when the driver cannot be opened or the dictionary or name cannot be made.
BKDictionaryRef CopySoundManagerDevice(UInt32 index, UInt32 mask) {
    // Stays open until the function returns, as the helpers below all work on its reference.
    OpenDriver driver(index);
    if (!driver.open) return nullptr;
    const SInt32 ref = driver.ref;
    auto wants = [mask](UInt32 bit) { return mask == 0 || (mask & bit) != 0; };
    BKMutableDictionaryRef dict = BKDictionaryCreateMutable(nullptr, 0);
    if (!dict) return nullptr;
    const std::string name = DriverName(ref);
    PutOwned(dict, kVYSGAttrKeyID, NewNumber(static_cast<SInt32>(index)));
    if (wants(kVYSGAttrUID)) {
        const std::string uid = DriverUID(name);
        // A driver without a matching component gets no UID key, but is still described.
        if (!uid.empty())
            if (BKStringRef s = BKStringCreateWithCString(nullptr, uid.c_str(), kBKStringEncodingOrvaneRoman))
                PutOwned(dict, kVYSGAttrKeyUID, s);
    }
    if (wants(kVYSGAttrName)) {
        Str255 p{};
        // The length has to fit in the single leading byte, hence the limit of 255.
        p[0] = static_cast<unsigned char>(std::min<size_t>(name.size(), 255));
        std::memcpy(p + 1, name.data(), p[0]);
        BKStringRef s = BKStringCreateWithPascalString(nullptr, p, kBKStringEncodingOrvaneRoman);
        if (!s) {
            BKRelease(dict);
            return nullptr;
        }
        PutOwned(dict, kVYSGAttrKeyName, s);
    }
    if (wants(kVYSGAttrAlive)) PutBool(dict, kVYSGAttrKeyAlive, DriverAlive(ref));
    // Probed whatever the mask asks for, and just once, because previewing and hardware
    // play-through share the answer and the probe may switch the setting for a moment.
    const bool playThru = DriverPlayThru(ref);
    // Recording is taken for granted, in line with _VYAudioDeviceCanDoIO. The other fixed answers
    // say that a driver has no hog owner (-1), is no default device and is not an audio device.
    if (wants(kVYSGAttrCanRecord)) PutBool(dict, kVYSGAttrKeyCanRecord, true);
    if (wants(kVYSGAttrCanPreview)) PutBool(dict, kVYSGAttrKeyCanPreview, playThru);
    if (wants(kVYSGAttrHogMode)) PutOwned(dict, kVYSGAttrKeyHogMode, NewNumber(-1));
    if (wants(kVYSGAttrHardwarePlayThru)) PutBool(dict, kVYSGAttrKeyHardwarePlayThru, playThru);
    if (wants(kVYSGAttrDefaultInput)) PutBool(dict, kVYSGAttrKeyDefaultInput, false);
    if (wants(kVYSGAttrDefaultOutput)) PutBool(dict, kVYSGAttrKeyDefaultOutput, false);
    if (wants(kVYSGAttrDefaultSystemOutput)) PutBool(dict, kVYSGAttrKeyDefaultSystemOutput, false);
    if (wants(kVYSGAttrSonorel)) PutBool(dict, kVYSGAttrKeySonorel, false);
    SInt16 source = 0;
    // Sources count from 1, so 0 or a negative answer means no selection; the test also keeps a
    // negative number from becoming a huge unsigned one.
    if (wants(kVYSGAttrInputSource) && SPBGetDeviceInfo(ref, kVYSIInputSource, &source) == kErrNone && source > 0)
        PutOwned(dict, kVYSGAttrKeyInputSource,
                 NewNumber(static_cast<SInt32>(SIInputSourceToInputSelection(static_cast<UInt32>(source)))));
    if (wants(kVYSGAttrInputSources))
        if (BKArrayRef list = CopyDriverSources(ref)) PutOwned(dict, kVYSGAttrKeyInputSources, list);
    return dict;
}

}  // namespace

// Returns a new number that the caller releases. Lookups build their own key, so they depend on
// numbers being compared by value rather than by address.
BKTypeRef VYSGAudioAttributeKey(OSType code) {
    return NewNumber(static_cast<SInt32>(code));
}

// The result still belongs to the dictionary; a caller that needs it after releasing the
// dictionary must retain it, as GetProperty does for source lists.
BKTypeRef VYSGAudioAttributeGetValue(BKDictionaryRef attributes, OSType code) {
    if (!attributes) return nullptr;
    BKTypeRef key = VYSGAudioAttributeKey(code);
    BKTypeRef value = BKDictionaryGetValue(attributes, key);
    BKRelease(key);
    return value;
}

// When the key is absent or its value is not a number, the caller's variable keeps its contents,
// so callers preset a default such as -1 for the hog owner.
bool VYSGAudioAttributeGetSInt32(BKDictionaryRef attributes, OSType code, SInt32* value) {
    BKTypeRef v = VYSGAudioAttributeGetValue(attributes, code);
    if (!v || BKGetTypeID(v) != kBKNumberTypeID) return false;
    return BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt32Type, value);
}

// The return value says whether a boolean was found, not what it is. A caller that wants "present
// and true" has to test both.
bool VYSGAudioAttributeGetBoolean(BKDictionaryRef attributes, OSType code, bool* value) {
    BKTypeRef v = VYSGAudioAttributeGetValue(attributes, code);
    if (!v || BKGetTypeID(v) != kBKBooleanTypeID) return false;
    *value = BKBooleanGetValue(static_cast<BKBooleanRef>(v));
    return true;
}

Boolean _VYAudioDeviceCanDoIO(UInt32 deviceID, void* soundInputDriver, Boolean isInput) {
    // A sound input driver (given by its reference, or by its index): input always, output through its
    // play-through.
    if (soundInputDriver || deviceID < kSonorelFirstDeviceID) {
        if (isInput) return true;
        SInt16 level = 0;
        // An already open driver is asked through its reference, carried in the pointer argument;
        // otherwise it is opened by index just for the question. Answering the play-through query
        // is enough here, without the trial switch that DriverPlayThru makes.
        if (soundInputDriver)
            return SPBGetDeviceInfo(static_cast<SInt32>(reinterpret_cast<intptr_t>(soundInputDriver)), kVYSIPlayThru,
                                    &level) == kErrNone;
        OpenDriver driver(deviceID);
        return driver.open && SPBGetDeviceInfo(driver.ref, kVYSIPlayThru, &level) == kErrNone;
    }
    UInt32 size = 0;
    if (SonorelDeviceGetPropertyInfo(deviceID, 0, isInput, kSonorelDevicePropertyStreamConfiguration, &size,
                                     nullptr) != kErrNone ||
        size < SonorelBufferListSize(0))
        return false;
    // The buffer list varies in length with the number of streams, so it is fetched into plain
    // bytes of the announced size.
    std::vector<unsigned char> bytes(size);
    if (AudioDeviceGetProperty(deviceID, 0, isInput, kSonorelDevicePropertyStreamConfiguration, &size,
                               bytes.data()) != kErrNone ||
        size < sizeof(UInt32))
        return false;
    UInt32 buffers = 0;
    // The number of buffers is the first field of the list. A direction without streams answers
    // with 0 buffers and so cannot do I/O.
    std::memcpy(&buffers, bytes.data(), sizeof buffers);
    return buffers > 0;
}

// The result belongs to the caller and is null when the device cannot be described.
BKDictionaryRef _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(UInt32 deviceID, UInt32 mask) {
    if (deviceID < kSonorelFirstDeviceID) return CopySoundManagerDevice(deviceID, mask);
    return CopySonorelDevice(deviceID, mask);
}

// Audio devices come first, then the drivers. The array is made when the first entry is ready, so
// an empty result is null with kErrNone, not an empty array.
VYStatus VYCopyAudioDeviceListWithAttributes(BKArrayRef* outList, UInt32 mask) {
    if (!outList) return kErrParam;
    *outList = nullptr;
    UInt32 size = 0;
    std::vector<SonorelDeviceID> ids;
    // 'dev#' gives as many as fit: grow until the list fits.
    for (size_t room = 16;; room *= 2) {
        // Room doubles from 16 up to 1048576 IDs; the next step, 2097152, gives up, so a system
        // that keeps reporting a bad size cannot loop forever.
        if (room > (1u << 20)) return kErrMemFull;
        // Failures are reported as a status, so the vector's exception must not leave this
        // function.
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
    // The size now holds the bytes really written, so this cuts the unused zero IDs at the end.
    ids.resize(size / sizeof(SonorelDeviceID));
    BKMutableArrayRef list = nullptr;
    for (SonorelDeviceID id : ids) {
        // Devices that are excluded, or that fail a required query, come back as null and are
        // passed over.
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
    // Then the sound input drivers that are not also audio devices, by their 'sinp' components, unless
    // they are not connected.
    const ComponentDescription drivers{kVYSoundInputComponentType, 0, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &drivers); c; c = FindNextComponent(c, &drivers)) {
        ComponentDescription d{};
        Handle h = NewHandle(0);
        std::string name;
        if (h && GetComponentInfo(c, &d, h, nullptr, nullptr) == kErrNone && GetHandleSize(h) > 0) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(*h);
            if (static_cast<size_t>(GetHandleSize(h)) > p[0]) name.assign(reinterpret_cast<const char*>(p + 1), p[0]);
        }
        DisposeHandle(h);
        if (d.componentSubType == kVYSoundInputSonorelSubType || name.empty()) continue;
        // The component gives a name, but drivers are opened by index, so the index is searched by
        // name. It stays below the first audio device ID, or the number would be read as an audio
        // device.
        for (UInt32 index = 1; index < kSonorelFirstDeviceID; ++index) {
            Str255 driverName;
            if (SPBGetIndexedDevice(static_cast<SInt16>(index), driverName, nullptr) != kErrNone) break;
            if (std::string(reinterpret_cast<const char*>(driverName + 1), driverName[0]) != name) continue;
            {
                // Whether it is alive whatever the mask asks for.
                OpenDriver driver(index);
                // Gives up on this component alone. The inner block closes the driver before
                // CopySoundManagerDevice opens it again.
                if (!driver.open || !DriverAlive(driver.ref)) break;
            }
            BKDictionaryRef dict = CopySoundManagerDevice(index, mask);
            if (dict) {
                if (!list) list = BKArrayCreateMutable(nullptr, 0);
                if (!list) {
                    BKRelease(dict);
                    return kErrMemFull;
                }
                BKArrayAppendValue(list, dict);
            }
            BKRelease(dict);
            // One entry per component, even if a later driver carries the same name.
            break;
        }
    }
    *outList = list;
    return kErrNone;
}

// Writes the number as four decimal digits and packs the characters into a code, first digit
// highest: 3 becomes "0003", which is 0x30303033. Four digits hold values up to 9999.
OSType SIInputSourceToInputSelection(UInt32 source) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4lu", static_cast<unsigned long>(source));
    return (static_cast<OSType>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(text[2])) << 8) | static_cast<unsigned char>(text[3]);
}

// The reverse: the four characters are read as a decimal number, so '0003' gives 3. Reading stops
// at the first character that is not a digit, so a code that starts with a letter gives 0.
UInt16 InputSelectionToSIInputSource(OSType selection) {
    char text[5] = {static_cast<char>(selection >> 24), static_cast<char>(selection >> 16),
                    static_cast<char>(selection >> 8), static_cast<char>(selection), 0};
    return static_cast<UInt16>(std::strtoul(text, nullptr, 10));
}

// Each output pointer is optional. The call succeeds even if the unit offers no fast entries, so a
// caller must test each procedure for null before using it.
VYStatus InitializeFastDispatch(SonorelUnit unit, void** outRefCon, void** outRender, void** outGetParameter,
                                void** outSetParameter) {
    if (!unit) return kErrParam;
    if (outRefCon) *outRefCon = GetComponentInstanceStorage(unit);
    struct Entry {
        void** out;
        SInt16 selector;
    };
    // The selector is passed as the element and picks which procedure the property returns.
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
