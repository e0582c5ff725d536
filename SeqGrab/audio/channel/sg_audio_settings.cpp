// The audio channel's settings: its configuration saved as nested user data ('vers', 'use ', 'plyf' and
// the 'audr', 'audp' and 'audo' lists) and applied again through the channel's own properties, with the
// previous settings put back when an item fails. Settings come back from files, so every item is read
// at its own size: formats are exactly 40 bytes, layouts are checked, maps and gains are whole 32-bit
// entries, strings are decoded within their items and codec settings through the bounded XML reader.
// Multi-byte values are stored big-endian.
#include <cstring>
#include <vector>

#include "SeqGrab/audio/channel/sg_audio_channel_internal.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/bedrock/property_list.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/sound/channel_layout.h"

namespace sgaudio {
namespace {

// Written as 'vers' by MakeSettings. When settings come back, SetSettingsInternal looks just at
// whether 'vers' is there, which marks a bare settings list, and does not compare the number.
constexpr UInt32 kSettingsVersion = 0x00030000;
// The stored form of a format: 8 bytes of sample rate followed by eight 32-bit words, 8 + 32 = 40.
// FormatToBE and FormatFromBE depend on AudioStreamBasicDescription having this same layout in
// memory.
constexpr Size kFormatSize = 40;
// These codes do double duty: each is the property class handed to GetProperty and SetProperty,
// and also the user data type under which that class's nested list is stored. Changing one would
// change the saved form as well.
constexpr OSType kRec = kSGAudioPropClassRecordDevice, kPrev = kSGAudioPropClassPreviewDevice,
                 kOut = kSGAudioPropClassChannel;

// Frees the handle on every way out, which the early returns of the `if (VYStatus err = ...)`
// chains rely on. Do not copy one: both copies would dispose the same handle.
struct ScopedHandle {
    Handle h = nullptr;
    ~ScopedHandle() { DisposeHandle(h); }
};
// Owns a user data list for one scope. To hand the list to a caller, copy `ud` out and set it to
// null, as PanelGetSettings does; otherwise the destructor disposes what the caller was given.
struct ScopedUserData {
    UserData ud = nullptr;
    ~ScopedUserData() {
        if (ud) DisposeUserData(ud);
    }
};

}  // namespace

// ---- big-endian forms ---------------------------------------------------------------------

// Values made of 32-bit words (layouts, maps, gains, codes) turned to or from big-endian.
std::vector<UInt8> WordsBE(const void* value, size_t size) {
    // Each word goes through memcpy, so the source needs no alignment and floats are handled by
    // their bits. A tail shorter than a word is copied unchanged: with 6 bytes, the first 4 are
    // converted and the last 2 kept as they are.
    std::vector<UInt8> out(size);
    const auto* in = static_cast<const UInt8*>(value);
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        uint32_t w;
        std::memcpy(&w, in + i, 4);
        StoreBE32(out.data() + i, w);
    }
    if (i < size) std::memcpy(out.data() + i, in + i, size - i);
    return out;
}
std::vector<UInt8> WordsFromBE(const UInt8* in, size_t size) {
    // The buffer starts zeroed and just whole words are filled, so a tail of 1 to 3 bytes would
    // come out as zeros, unlike in WordsBE. The callers here pass 32 bytes or a length already
    // checked to be a multiple of 4.
    std::vector<UInt8> out(size);
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t w = LoadBE32(in + i);
        std::memcpy(out.data() + i, &w, 4);
    }
    return out;
}
void FormatToBE(const AudioStreamBasicDescription& f, UInt8* out) {
    // The rate is one 64-bit value and must be stored as a unit. 44100.0 has the bits
    // 0x40E5888000000000 and is stored as 40 E5 88 80 00 00 00 00; taken as two separate words on
    // a little-endian host, its halves would change places.
    uint64_t rate;
    std::memcpy(&rate, &f.mSampleRate, 8);
    StoreBE64(out, rate);
    const std::vector<UInt8> rest = WordsBE(reinterpret_cast<const UInt8*>(&f) + 8, 32);
    std::memcpy(out + 8, rest.data(), 32);
}
AudioStreamBasicDescription FormatFromBE(const UInt8* in) {
    // The exact reverse of FormatToBE. It reads 40 bytes without a length to check against, so the
    // caller must have tested the size first, as Decode does.
    AudioStreamBasicDescription f{};
    const uint64_t rate = LoadBE64(in);
    std::memcpy(&f.mSampleRate, &rate, 8);
    const std::vector<UInt8> rest = WordsFromBE(in + 8, 32);
    std::memcpy(reinterpret_cast<UInt8*>(&f) + 8, rest.data(), 32);
    return f;
}

namespace {

// ---- user data items ------------------------------------------------------------------------

VYStatus AddBytes(UserData ud, const void* data, size_t size, OSType type) {
    // The handle is a temporary copy of the bytes and is disposed on return, whether or not the
    // item was added. `data` stays the caller's.
    ScopedHandle h;
    if (VYStatus err = PtrToHand(data, &h.h, static_cast<Size>(size))) return err;
    return AddUserData(ud, h.h, type);
}
VYStatus AddBE32(UserData ud, UInt32 value, OSType type) {
    UInt8 b[4];
    StoreBE32(b, value);
    return AddBytes(ud, b, 4, type);
}
VYStatus AddList(UserData into, UserData list, OSType type) {
    // Flattens `list` into a handle and stores that as a single item, which is how the settings
    // nest. `list` itself still belongs to the caller. ReadList is the reverse.
    ScopedHandle h{NewHandle(0)};
    if (!h.h) return kErrMemFull;
    if (VYStatus err = PutUserDataIntoHandle(list, h.h)) return err;
    return AddUserData(into, h.h, type);
}
// The item's bytes; kErrUserDataItemNotFound when absent.
VYStatus ReadItem(UserData ud, OSType type, std::vector<UInt8>* out) {
    // Reads the first item of the type (index 1). The handle starts empty and its size after the
    // call gives the item's length, so the caller must check that length before decoding anything.
    ScopedHandle h{NewHandle(0)};
    if (!h.h) return kErrMemFull;
    if (VYStatus err = GetUserData(ud, h.h, type, 1)) return err;
    const Size n = GetHandleSize(h.h);
    out->assign(reinterpret_cast<UInt8*>(*h.h), reinterpret_cast<UInt8*>(*h.h) + n);
    return kErrNone;
}
bool Has(UserData ud, OSType type) { return CountUserDataType(ud, type) > 0; }
VYStatus ReadList(UserData ud, OSType type, UserData* list) {
    *list = nullptr;
    // On success the caller owns *list and must dispose it; on any failure it stays null. The
    // temporary handle is gone by the time this returns.
    ScopedHandle h{NewHandle(0)};
    if (!h.h) return kErrMemFull;
    if (VYStatus err = GetUserData(ud, h.h, type, 1)) return err;
    return NewUserDataFromHandle(h.h, list);
}
VYStatus ReadBE32(UserData ud, OSType type, UInt32* value) {
    std::vector<UInt8> b;
    if (VYStatus err = ReadItem(ud, type, &b)) return err;
    // An item of another length is refused, not padded or cut, so a damaged 'use ' or 'plyf' gives
    // kErrParam and leaves *value alone.
    if (b.size() != 4) return kErrParam;
    *value = LoadBE32(b.data());
    return kErrNone;
}

// ---- property values ------------------------------------------------------------------------

// The property's value now, at the size its information gives (variable sizes included).
VYStatus GetBytes(Channel* c, OSType cls, OSType id, std::vector<UInt8>* out) {
    // Works in two steps: the property's information gives the size and says whether it can be
    // read now, then the value is fetched into a buffer of that size. The bytes are in host order,
    // so they can go straight back to SetProperty, which is how ApplyPreview uses them.
    ByteCount size = 0;
    UInt32 flags = 0;
    if (VYStatus err = GetPropertyInfo(c, cls, id, nullptr, &size, &flags)) return err;
    if (!(flags & kComponentPropertyFlagCanGetNow)) return kErrNotAvailableYet;
    // A reported size of 0 still gets a 1-byte buffer, so data() is a real address. The resize
    // below then cuts the vector to what was actually delivered, which may be less than announced.
    out->assign(size ? size : 1, 0);
    ByteCount used = 0;
    if (VYStatus err = GetProperty(c, cls, id, out->size(), out->data(), &used)) return err;
    out->resize(used);
    return kErrNone;
}
bool ReadableNow(Channel* c, OSType cls, OSType id) {
    UInt32 flags = 0;
    return GetPropertyInfo(c, cls, id, nullptr, nullptr, &flags) == kErrNone &&
           (flags & kComponentPropertyFlagCanGetNow);
}

// A 32-bit-word property into the list, big-endian. Required ones return their failure.
VYStatus AddWordsProperty(Channel* c, UserData ud, OSType cls, OSType id, bool required) {
    // An optional property is forgiven just for a failing read, and is then left out of the list.
    // A failure to store the bytes is returned in either case, since the list would be incomplete.
    std::vector<UInt8> v;
    if (VYStatus err = GetBytes(c, cls, id, &v)) return required ? err : kErrNone;
    const std::vector<UInt8> be = WordsBE(v.data(), v.size());
    return AddBytes(ud, be.data(), be.size(), id);
}
VYStatus AddFormat(Channel* c, UserData ud, OSType cls) {
    // Goes through FormatToBE and not AddWordsProperty, because the sample rate must be converted
    // as one 64-bit value.
    AudioStreamBasicDescription f{};
    if (VYStatus err = GetProperty(c, cls, FourCC("frmt"), sizeof f, &f, nullptr)) return err;
    UInt8 b[kFormatSize];
    FormatToBE(f, b);
    return AddBytes(ud, b, kFormatSize, FourCC("frmt"));
}
// The device's 'uid ' and 'name' from its attributes.
VYStatus AddDeviceStrings(Channel* c, UserData ud, OSType cls) {
    // A device without attributes, or without one of the strings, is no error here: the item is
    // simply left out. ApplyDeviceChoice can later work from either string, so both are saved
    // where possible.
    BKDictionaryRef d = nullptr;
    if (GetProperty(c, cls, FourCC("deva"), sizeof d, &d, nullptr) != kErrNone || !d) return kErrNone;
    VYStatus err = kErrNone;
    // The attribute key is also used as the item's type, so the same constants find the strings
    // again in ApplyDeviceChoice. The value is checked to be a string before it is used as one,
    // and the loop breaks rather than returns so that `d` is released.
    for (OSType key : {kVYSGAttrKeyUID, kVYSGAttrKeyName}) {
        auto s = static_cast<BKStringRef>(VYSGAudioAttributeGetValue(d, key));
        if (s && BKGetTypeID(s) == BKStringGetTypeID()) err = SGAudioChannelAddBKStringToUserData(s, ud, key, 1);
        if (err) break;
    }
    BKRelease(d);
    return err;
}

// Builds the nested list for the record or the preview device and adds it to `into` under its
// class code. The items match those that ApplyRecord and ApplyPreview look for; an item added here
// needs a place in their lists too, and a case in Decode if it is not made of 32-bit words.
VYStatus AddDevice(Channel* c, UserData into, bool record) {
    const OSType cls = record ? kRec : kPrev;
    ScopedUserData list;
    if (VYStatus err = NewUserData(&list.ud)) return err;
    if (VYStatus err = AddDeviceStrings(c, list.ud, cls)) return err;
    // The preview device's format is kept when it can be read: a preview side that is not playing yet
    // (or a device that cannot play) has none, and its sub-tree is optional.
    if (VYStatus err = AddFormat(c, list.ud, cls))
        if (record || err != kVYSGErrDeviceCannotDoIt) return err;
    // The selected source goes by a different property on each side: 'inpt' when recording, 'otpt'
    // when previewing.
    const OSType source = record ? FourCC("inpt") : FourCC("otpt");
    if (VYStatus err = AddWordsProperty(c, list.ud, cls, source, false)) return err;
    if (ReadableNow(c, cls, FourCC("clay")))
        if (VYStatus err = AddWordsProperty(c, list.ud, cls, FourCC("clay"), false)) return err;
    // The channel map is kept for the record side alone and comes from the channel's own fields,
    // not through GetProperty. ApplyPreview has no 'cmap' among its items.
    if (record && c->channelMap && c->channelMapSize) {
        const std::vector<UInt8> be = WordsBE(c->channelMap, c->channelMapSize);
        if (VYStatus err = AddBytes(list.ud, be.data(), be.size(), FourCC("cmap"))) return err;
    }
    if (VYStatus err = AddWordsProperty(c, list.ud, cls, FourCC("mgan"), false)) return err;
    if (ReadableNow(c, cls, FourCC("cgan")))
        if (VYStatus err = AddWordsProperty(c, list.ud, cls, FourCC("cgan"), false)) return err;
    if (record) {
        // Stored unconditionally, because ApplyRecord treats 'lmet' as required once the list has
        // a format. The preview side below may leave it out, since ApplyPreview accepts its
        // absence.
        const UInt8 metering = c->recordMetering;
        if (VYStatus err = AddBytes(list.ud, &metering, 1, FourCC("lmet"))) return err;
    } else {
        std::vector<UInt8> v;
        if (GetBytes(c, cls, FourCC("lmet"), &v) == kErrNone && v.size() == 1)
            if (VYStatus err = AddBytes(list.ud, v.data(), 1, FourCC("lmet"))) return err;
    }
    return AddList(into, list.ud, cls);
}

// Layout, codec settings and cookie are written when the channel has them. Their absence carries
// meaning: ApplyOutput clears each one that is missing, so applying the list also undoes values
// set since it was made. Format, master gain and metering are required here.
VYStatus AddOutput(Channel* c, UserData into) {
    ScopedUserData list;
    if (VYStatus err = NewUserData(&list.ud)) return err;
    if (c->layout && c->layoutSize) {
        const std::vector<UInt8> be = WordsBE(c->layout, c->layoutSize);
        if (VYStatus err = AddBytes(list.ud, be.data(), be.size(), FourCC("clay"))) return err;
    }
    if (c->codecSettings) {
        BKDataRef xml = nullptr;
        if (VYStatus err = BKPropertyListCreateXMLData(c->codecSettings, &xml)) return err;
        // The result is kept in a variable so that `xml` is released before the error is looked
        // at; returning directly would leak it.
        const VYStatus err = AddBytes(list.ud, BKDataGetBytePtr(xml), static_cast<size_t>(BKDataGetLength(xml)),
                                      FourCC("cdst"));
        BKRelease(xml);
        if (err) return err;
    }
    // The cookie is stored byte for byte, without turning words, because its contents belong to
    // the codec. ApplyOutput passes it back the same way.
    if (c->cookie && c->cookieSize)
        if (VYStatus err = AddBytes(list.ud, c->cookie, c->cookieSize, FourCC("kuki"))) return err;
    if (VYStatus err = AddFormat(c, list.ud, kOut)) return err;
    if (VYStatus err = AddWordsProperty(c, list.ud, kOut, FourCC("mgan"), true)) return err;
    if (ReadableNow(c, kOut, FourCC("cgan")))
        if (VYStatus err = AddWordsProperty(c, list.ud, kOut, FourCC("cgan"), false)) return err;
    const UInt8 metering = c->channelMetering;
    if (VYStatus err = AddBytes(list.ud, &metering, 1, FourCC("lmet"))) return err;
    return AddList(into, list.ud, kOut);
}

// 'vers', 'use ' and 'plyf' sit beside the nested device and output lists. ApplyFlags reads the
// latter two; ApplySettings reads just the nested lists. The preview list is written when there is
// a preview context, and ApplyPreview accepts that it may be missing.
VYStatus MakeSettings(Channel* c, UserData ud) {
    if (VYStatus err = AddBE32(ud, kSettingsVersion, FourCC("vers"))) return err;
    if (VYStatus err = AddBE32(ud, static_cast<UInt32>(c->usage), FourCC("use "))) return err;
    if (VYStatus err = AddBE32(ud, static_cast<UInt32>(c->playFlags), FourCC("plyf"))) return err;
    if (VYStatus err = AddDevice(c, ud, true)) return err;
    if (c->previewContext)
        if (VYStatus err = AddDevice(c, ud, false)) return err;
    return AddOutput(c, ud);
}

// ---- applying ---------------------------------------------------------------------------------

// Checks an item's bytes for the property it sets and gives them in host order.
VYStatus Decode(OSType id, const std::vector<UInt8>& bytes, std::vector<UInt8>* out) {
    // The size is checked before any conversion, so a wrong length never reaches SetProperty.
    // Single values need their exact size, while maps and gains may have any non-zero number of
    // entries: 8 bytes of 'cgan' are two gains, 6 bytes are refused.
    switch (id) {
        case FourCC("frmt"): {
            if (bytes.size() != kFormatSize) return kErrParam;
            const AudioStreamBasicDescription f = FormatFromBE(bytes.data());
            out->resize(sizeof f);
            std::memcpy(out->data(), &f, sizeof f);
            return kErrNone;
        }
        case FourCC("inpt"):
        case FourCC("otpt"):
        case FourCC("mgan"):
            if (bytes.size() != 4) return kErrParam;
            *out = WordsFromBE(bytes.data(), 4);
            return kErrNone;
        case FourCC("lmet"):
            if (bytes.size() != 1) return kErrParam;
            *out = bytes;
            return kErrNone;
        case FourCC("clay"): {
            // The layout is validated after conversion because the check works on the structure in
            // host order. On failure `out` already holds the rejected bytes, so callers must go by
            // the status.
            if (bytes.size() % 4) return kErrParam;
            *out = WordsFromBE(bytes.data(), bytes.size());
            return ValidateAudioChannelLayout(reinterpret_cast<const AudioChannelLayout*>(out->data()),
                                              static_cast<UInt32>(out->size()));
        }
        default:  // 'cmap', 'cgan': whole 32-bit entries, at least one
            if (bytes.empty() || bytes.size() % 4) return kErrParam;
            *out = WordsFromBE(bytes.data(), bytes.size());
            return kErrNone;
    }
}

// Applies the list's item of that type, when present. *present tells whether it was.
VYStatus ApplyItem(Channel* c, UserData list, OSType cls, OSType id, bool* present = nullptr) {
    // Reads, decodes and sets one item. A missing item is success and leaves the property as it
    // was; callers that need to know the difference pass `present`. An item that is there but
    // malformed is an error, before the property is touched.
    std::vector<UInt8> bytes;
    const VYStatus got = ReadItem(list, id, &bytes);
    if (present) *present = got == kErrNone;
    if (got == kErrUserDataItemNotFound) return kErrNone;
    if (got) return got;
    std::vector<UInt8> value;
    if (VYStatus err = Decode(id, bytes, &value)) return err;
    return SetProperty(c, cls, id, value.size(), value.data());
}
VYStatus ApplyRequired(Channel* c, UserData list, OSType cls, OSType id) {
    bool present = false;
    if (VYStatus err = ApplyItem(c, list, cls, id, &present)) return err;
    return present ? kErrNone : kErrUserDataItemNotFound;
}

// The first device of the list (mask 0xC6) whose 'name' is `name` and that can take the role, set as
// the role's device; `notFound` when the list has none such (or cannot be had).
VYStatus ChooseByName(Channel* c, BKStringRef name, bool record, VYStatus notFound) {
    BKArrayRef devices = nullptr;
    // `notFound` is returned for an unreadable list and for no match alike. Once a device matches,
    // the result of setting it replaces that value, even when it is a failure: later devices of
    // the same name are not tried.
    VYStatus err = notFound;
    if (VYCopyAudioDeviceListWithAttributes(&devices, 0xC6) != kErrNone || !devices) return err;
    for (BKIndex i = 0, n = BKArrayGetCount(devices); i < n; ++i) {
        auto d = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(devices, i));
        auto dn = static_cast<BKStringRef>(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyName));
        auto du = static_cast<BKStringRef>(VYSGAudioAttributeGetValue(d, kVYSGAttrKeyUID));
        bool can = false;
        VYSGAudioAttributeGetBoolean(d, record ? kVYSGAttrKeyCanRecord : kVYSGAttrKeyCanPreview, &can);
        // Name and UID must both be real strings before the comparison and the set. The match is
        // on the name, but the device is set by its UID.
        if (!can || !dn || !du || BKGetTypeID(dn) != BKStringGetTypeID() || BKGetTypeID(du) != BKStringGetTypeID() ||
            BKStringCompare(dn, name, 0) != kBKCompareEqualTo)
            continue;
        err = SetProperty(c, record ? kRec : kPrev, FourCC("uid "), sizeof du, &du);
        break;
    }
    // Released after SetProperty, because `d` was taken from the array without a reference of its
    // own.
    BKRelease(devices);
    return err;
}

// The device's UID from the list's 'uid ', or else the first device of the list's 'name' that can take
// the role.
VYStatus ApplyDeviceChoice(Channel* c, UserData list, bool record) {
    const OSType cls = record ? kRec : kPrev;
    // A UID that cannot be read or set is not final: the name is tried next. If the name finds
    // nothing either, the UID's own error is what comes back, since it is passed to ChooseByName
    // as `notFound`. With neither item in the list the result is kErrUserDataItemNotFound.
    VYStatus err = kErrUserDataItemNotFound;
    BKStringRef uid = nullptr;
    if (Has(list, kVYSGAttrKeyUID)) {
        err = SGAudioChannelCopyBKStringFromUserData(list, kVYSGAttrKeyUID, 1, &uid);
        if (!err) err = SetProperty(c, cls, FourCC("uid "), sizeof uid, &uid);
        BKRelease(uid);
        if (!err) return kErrNone;
    }
    BKStringRef name = nullptr;
    if (!Has(list, kVYSGAttrKeyName) || SGAudioChannelCopyBKStringFromUserData(list, kVYSGAttrKeyName, 1, &name))
        return err;
    err = ChooseByName(c, name, record, err);
    BKRelease(name);
    return err;
}

VYStatus ApplyRecord(Channel* c, UserData settings) {
    ScopedUserData list;
    if (VYStatus err = ReadList(settings, kRec, &list.ud)) return err;
    // The device comes first because the items after it are properties of the chosen device. A
    // list without 'frmt' ends right after the choice, with success and the device's other
    // properties left alone; with 'frmt' present, 'lmet' must be there as well.
    if (VYStatus err = ApplyDeviceChoice(c, list.ud, true)) return err;
    if (!Has(list.ud, FourCC("frmt"))) return kErrNone;
    for (OSType id : {FourCC("frmt"), FourCC("inpt"), FourCC("cmap"), FourCC("clay"), FourCC("mgan"), FourCC("cgan")})
        if (VYStatus err = ApplyItem(c, list.ud, kRec, id)) return err;
    return ApplyRequired(c, list.ud, kRec, FourCC("lmet"));
}

// The preview device: what it has now is read first and set back when an item fails; the failure does
// not end the settings.
void ApplyPreview(Channel* c, UserData settings) {
    if (!Has(settings, kPrev)) return;
    ScopedUserData list;
    if (ReadList(settings, kPrev, &list.ud)) return;
    static constexpr OSType kIds[] = {FourCC("frmt"), FourCC("otpt"), FourCC("clay"), FourCC("mgan"),
                                      FourCC("cgan"), FourCC("lmet")};
    BKStringRef oldUID = nullptr;
    const bool haveUID = GetProperty(c, kPrev, FourCC("uid "), sizeof oldUID, &oldUID, nullptr) == kErrNone && oldUID;
    // Holds the earlier values in host order, index for index with kIds; `have` marks the ones
    // that could be read. Just those are set back, so a property that was unreadable before is not
    // overwritten with made-up bytes.
    std::vector<std::vector<UInt8>> old(std::size(kIds));
    std::vector<bool> have(std::size(kIds));
    for (size_t i = 0; i < std::size(kIds); ++i) have[i] = GetBytes(c, kPrev, kIds[i], &old[i]) == kErrNone;

    VYStatus err = kErrNone;
    // Without this test a list with neither UID nor name would fail in ApplyDeviceChoice and
    // trigger the restore. With it, the current preview device is kept and the remaining items are
    // applied to it.
    if (Has(list.ud, kVYSGAttrKeyUID) || Has(list.ud, kVYSGAttrKeyName)) err = ApplyDeviceChoice(c, list.ud, false);
    for (size_t i = 0; !err && i < std::size(kIds); ++i) err = ApplyItem(c, list.ud, kPrev, kIds[i]);
    if (err) {
        // The old device goes back before its values, in the same order as when applying, so that
        // format and gains land on the device they were read from. Results are ignored: the
        // restore goes as far as it can.
        if (haveUID) SetProperty(c, kPrev, FourCC("uid "), sizeof oldUID, &oldUID);
        for (size_t i = 0; i < std::size(kIds); ++i)
            if (have[i]) SetProperty(c, kPrev, kIds[i], old[i].size(), old[i].data());
    }
    if (oldUID) BKRelease(oldUID);
}

VYStatus ApplyOutput(Channel* c, UserData settings) {
    ScopedUserData list;
    if (VYStatus err = ReadList(settings, kOut, &list.ud)) return err;
    bool present = false;
    if (VYStatus err = ApplyItem(c, list.ud, kOut, FourCC("clay"), &present)) return err;
    // No layout in the list means the channel had none when it was saved, so an empty value is set
    // to clear the current one. The cookie below is cleared in the same way.
    if (!present)
        if (VYStatus err = SetProperty(c, kOut, FourCC("clay"), 0, nullptr)) return err;
    {
        std::vector<UInt8> xml;
        const VYStatus got = ReadItem(list.ud, FourCC("cdst"), &xml);
        if (got && got != kErrUserDataItemNotFound) return got;
        // Stays null when the list has no 'cdst', and setting the property to that null reference
        // stands for no codec settings. XML that parses to something other than an array is
        // refused, after releasing it.
        BKTypeRef settingsArray = nullptr;
        if (got == kErrNone) {
            if (VYStatus err = BKPropertyListCreateFromXMLData(xml.data(), xml.size(), &settingsArray)) return err;
            if (!settingsArray || BKGetTypeID(settingsArray) != BKArrayGetTypeID()) {
                if (settingsArray) BKRelease(settingsArray);
                return kErrParam;
            }
        }
        // The property's value is the reference itself, hence the size of a pointer and its
        // address. The reference created here is released afterwards whether or not the set
        // succeeded.
        const VYStatus err = SetProperty(c, kOut, FourCC("cdst"), sizeof settingsArray, &settingsArray);
        if (settingsArray) BKRelease(settingsArray);
        if (err) return err;
    }
    {
        std::vector<UInt8> cookie;
        const VYStatus got = ReadItem(list.ud, FourCC("kuki"), &cookie);
        if (got && got != kErrUserDataItemNotFound) return got;
        const VYStatus err = got == kErrNone && !cookie.empty()
                                 ? SetProperty(c, kOut, FourCC("kuki"), cookie.size(), cookie.data())
                                 : SetProperty(c, kOut, FourCC("kuki"), 0, nullptr);
        if (err) return err;
    }
    // The output format is the one item this list must contain; without it
    // kErrUserDataItemNotFound comes back, and by then layout, codec settings and cookie have
    // already been changed. SetSettingsInternal puts those back when it saved the old settings.
    if (VYStatus err = ApplyRequired(c, list.ud, kOut, FourCC("frmt"))) return err;
    for (OSType id : {FourCC("mgan"), FourCC("cgan"), FourCC("lmet")})
        if (VYStatus err = ApplyItem(c, list.ud, kOut, id)) return err;
    return kErrNone;
}

// ---- settings a sound channel saved -----------------------------------------------------------

constexpr VYStatus kErrSourceIndex = -190;

// What the classic panels' items give.
struct Classic {
    Float64 rate = 0;
    UInt32 channels = 0, bits = 0, sampleSize = 0;
    OSType formatID = 0;
    UInt32 flags = 0;
    bool haveInput = false;
    UInt32 input = 0;
};

// 'scmp' to the output format's ID, flags and (0: not given) bits.
bool CompressionFormat(OSType scmp, Classic* k) {
    struct Entry {
        OSType scmp, id;
        UInt32 flags, bits;
    };
    static constexpr Entry kTable[] = {
        {FourCC("in24"), FourCC("lpcm"), 0x0E, 24}, {FourCC("in32"), FourCC("lpcm"), 0x0E, 32},
        {FourCC("fl32"), FourCC("lpcm"), 0x0B, 32}, {FourCC("fl64"), FourCC("lpcm"), 0x0B, 64},
        {FourCC("NONE"), FourCC("lpcm"), 0x0E, 0},  {0, FourCC("lpcm"), 0x0E, 0},
        {FourCC("raw "), FourCC("lpcm"), 0x0E, 0},  {FourCC("twos"), FourCC("lpcm"), 0x0E, 0},
        {FourCC("sowt"), FourCC("lpcm"), 0x0C, 0},  {FourCC("mp4a"), FourCC("aac "), 0, 0},
    };
    // An entry with 0 bits leaves k->bits alone, so ApplyClassic falls back to the panel's sample
    // size: 'twos' with an 'ssiz' of 16 gives 16 bits, while 'in24' gives 24 whatever 'ssiz' says.
    // An unknown code returns false with `k` unchanged.
    for (const Entry& e : kTable)
        if (e.scmp == scmp) {
            k->formatID = e.id;
            k->flags = e.flags;
            if (e.bits) k->bits = e.bits;
            return true;
        }
    return false;
}

// The 'cdec' atoms: a 'frma' naming another type ends the walk, a non-zero 'enda' clears the big-endian
// flag; without 'enda' the whole item is the output's cookie.
VYStatus ApplyCodecAtoms(Channel* c, const std::vector<UInt8>& cdec, OSType scmp, Classic* k) {
    bool sawEndian = false;
    // Each atom is a 32-bit size that counts its own 8-byte header, a 32-bit type, then the
    // payload. An 'enda' of size 10 has a 2-byte payload; with payload 00 01 after 'in24', the
    // flags go from 0x0E to 0x0C, the same as 'sowt'.
    for (size_t at = 0; at + 8 <= cdec.size();) {
        const UInt32 size = LoadBE32(cdec.data() + at);
        const OSType type = LoadBE32(cdec.data() + at + 4);
        // A size under 8 would stop the walk from advancing (0 would loop forever), and one larger
        // than the bytes left would read past the item. The subtraction cannot wrap, as `at` is
        // within the item here.
        if (size < 8 || size > cdec.size() - at) break;
        const UInt8* payload = cdec.data() + at + 8;
        const UInt32 length = size - 8;
        if (type == FourCC("frma") && length >= 4 && LoadBE32(payload) != scmp) break;
        if (type == FourCC("enda") && length >= 2) {
            sawEndian = true;
            if (payload[0] || payload[1]) k->flags &= ~0x02u;
        }
        at += size;
    }
    // Unlike the values gathered in `k`, the cookie is set on the channel at once, while the
    // panels are still being read.
    if (sawEndian || cdec.empty()) return kErrNone;
    return SetProperty(c, kOut, FourCC("kuki"), cdec.size(), cdec.data());
}

VYStatus ReadPanel(Channel* c, UserData panel, Classic* k) {
    std::vector<UInt8> description;
    if (VYStatus err = ReadItem(panel, FourCC("pdsc"), &description)) return err;
    // Four big-endian words in the order PanelGetSettings writes for 'cdsc'; the one at offset 4
    // is the subtype, which decides below how the panel's items are read. Panels of other
    // subtypes, or without a 'pset', contribute nothing.
    if (description.size() != 16) return kErrParam;
    ScopedUserData set;
    if (VYStatus err = ReadList(panel, FourCC("pset"), &set.ud)) return err == kErrUserDataItemNotFound ? kErrNone : err;
    std::vector<UInt8> b;
    // `item` leaves its bytes in the shared `b`, so each value must be decoded before the next
    // call overwrites it. `optional` then turns a missing item into success, while a wrong size
    // still ends the panel.
    const auto item = [&](OSType type, size_t size) -> VYStatus {
        const VYStatus err = ReadItem(set.ud, type, &b);
        if (err) return err;
        return b.size() == size ? kErrNone : kErrParam;
    };
    const auto optional = [](VYStatus err) { return err == kErrUserDataItemNotFound ? kErrNone : err; };
    switch (LoadBE32(description.data() + 4)) {
        case FourCC("samp"): {
            VYStatus err = item(FourCC("srat"), 4);
            // The rate is unsigned 16.16 fixed point: 0xAC440000 / 65536 = 44100. Read as signed,
            // rates of 32768 and above would turn negative.
            if (!err) k->rate = LoadBE32(b.data()) / 65536.0;
            if ((err = optional(err))) return err;
            err = item(FourCC("schn"), 2);
            if (!err) k->channels = LoadBE16(b.data());
            if ((err = optional(err))) return err;
            err = item(FourCC("ssiz"), 2);
            if (!err) k->sampleSize = LoadBE16(b.data());
            return optional(err);
        }
        case FourCC("sour"): {
            VYStatus err = item(FourCC("sinp"), 2);
            if (err) return optional(err);
            const UInt32 index = LoadBE16(b.data());
            BKArrayRef sources = nullptr;
            // The saved number is a position in the record device's source list, not an ID, so it
            // is looked up on the device in use now. That is why ApplyClassic chooses the device
            // by name before it reads the panels.
            if (VYStatus got = GetProperty(c, kRec, FourCC("#inp"), sizeof sources, &sources, nullptr)) return got;
            err = kErrSourceIndex;
            // Positions count from 1: 1 takes element 0, while 0 or a number past the end leaves
            // kErrSourceIndex in place, as does an entry without an ID.
            if (sources && index >= 1 && static_cast<BKIndex>(index) <= BKArrayGetCount(sources)) {
                auto d = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(sources, index - 1));
                SInt32 id = 0;
                if (d && BKGetTypeID(d) == BKDictionaryGetTypeID() &&
                    VYSGAudioAttributeGetSInt32(d, kVYSGAttrKeyInputSourceID, &id)) {
                    k->haveInput = true;
                    k->input = static_cast<UInt32>(id);
                    err = kErrNone;
                }
            }
            if (sources) BKRelease(sources);
            return err;
        }
        case FourCC("cmpr"): {
            VYStatus err = item(FourCC("scmp"), 4);
            if (err) return optional(err);
            const OSType scmp = LoadBE32(b.data());
            if (!CompressionFormat(scmp, k)) return kErrNone;
            err = ReadItem(set.ud, FourCC("cdec"), &b);
            if (err) return optional(err);
            return ApplyCodecAtoms(c, b, scmp, k);
        }
        default:
            return kErrNone;
    }
}

// From the record device's formats, the one closest to `want`: the rate, then for linear PCM the bits
// and the channels.
bool ClosestDeviceFormat(Channel* c, const AudioStreamBasicDescription& want, AudioStreamBasicDescription* out) {
    std::vector<UInt8> list;
    if (GetBytes(c, kRec, FourCC("#frm"), &list)) return false;
    const size_t n = list.size() / sizeof(AudioStreamBasicDescription);
    bool found = false;
    double bestRate = 0;
    UInt32 bestBits = 0, bestChannels = 0;
    const auto diff = [](UInt32 a, UInt32 b) { return a > b ? a - b : b - a; };
    for (size_t i = 0; i < n; ++i) {
        AudioStreamBasicDescription f;
        std::memcpy(&f, list.data() + i * sizeof f, sizeof f);
        const double dr = f.mSampleRate > want.mSampleRate ? f.mSampleRate - want.mSampleRate : want.mSampleRate - f.mSampleRate;
        const UInt32 db = diff(f.mBitsPerChannel, want.mBitsPerChannel), dc = diff(f.mChannelsPerFrame, want.mChannelsPerFrame);
        bool better = !found || dr < bestRate;
        if (found && dr == bestRate && want.mFormatID == kSonorelFormatLinearPCM)
            better = db < bestBits || (db == bestBits && dc < bestChannels);
        if (better) {
            *out = f;
            found = true;
            bestRate = dr;
            bestBits = db;
            bestChannels = dc;
        }
    }
    return found;
}

VYStatus ApplyClassic(Channel* c, UserData settings) {
    std::vector<UInt8> b;
    VYStatus err = ReadItem(settings, FourCC("name"), &b);
    if (err == kErrNone) {
        // The name is a length byte followed by its characters, at most 63. The empty test must
        // come first, or b.size() - 1 would wrap. Bytes after the counted ones are ignored: length
        // 5 in an 8-byte item uses bytes 1 to 5.
        if (b.empty() || b[0] > 63 || b[0] > b.size() - 1) return kErrParam;
        BKStringRef name = BKStringCreateWithBytes(nullptr, b.data() + 1, b[0], kBKStringEncodingOrvaneRoman, false);
        if (!name) return -4960;
        // A saved name that matches no usable device ends everything with kVYSGErrNoDevice,
        // whereas settings without a name keep the current device.
        err = ChooseByName(c, name, true, kVYSGErrNoDevice);
        BKRelease(name);
        if (err) return err;
    } else if (err != kErrUserDataItemNotFound) {
        return err;
    }
    err = ReadItem(settings, FourCC("gain"), &b);
    if (err == kErrNone) {
        if (b.size() != 4) return kErrParam;
        // Signed 16.16 fixed point, moved down by one half: 0x00010000 is 1.0 and gives 0.5,
        // 0x00018000 gives 1.0.
        const Float32 gain = static_cast<Float32>(static_cast<SInt32>(LoadBE32(b.data())) / 65536.0 - 0.5);
        // When the device refuses a master gain, the gain is given per channel instead: the first
        // two channels get it and the rest get -1. With four channels the array is {gain, gain,
        // -1, -1}.
        if (SetProperty(c, kRec, FourCC("mgan"), sizeof gain, &gain) != kErrNone) {
            AudioStreamBasicDescription f{};
            if (VYStatus got = GetProperty(c, kRec, FourCC("frmt"), sizeof f, &f, nullptr)) return got;
            std::vector<Float32> gains(f.mChannelsPerFrame, -1.0f);
            for (size_t i = 0; i < gains.size() && i < 2; ++i) gains[i] = gain;
            if (!gains.empty())
                if (VYStatus set = SetProperty(c, kRec, FourCC("cgan"), gains.size() * 4, gains.data())) return set;
        }
    } else if (err != kErrUserDataItemNotFound) {
        return err;
    }
    err = ReadItem(settings, FourCC("volu"), &b);
    if (err == kErrNone) {
        if (b.size() != 2) return kErrParam;
        // Signed 8.8 fixed point: 0x0100 gives 1.0 and 0x0080 gives 0.5.
        const Float32 volume = static_cast<Float32>(static_cast<SInt16>(LoadBE16(b.data())) / 256.0);
        if (VYStatus set = SetProperty(c, kPrev, FourCC("mgan"), sizeof volume, &volume)) return set;
    } else if (err != kErrUserDataItemNotFound) {
        return err;
    }
    Classic k;
    // User data items are numbered from 1. One `k` serves the whole loop, and the first panel that
    // fails ends it.
    for (SInt32 i = 1, n = CountUserDataType(settings, FourCC("ptom")); i <= n; ++i) {
        ScopedHandle h{NewHandle(0)};
        if (!h.h) return kErrMemFull;
        if (VYStatus got = GetUserData(settings, h.h, FourCC("ptom"), i)) return got;
        ScopedUserData panel;
        if (VYStatus got = NewUserDataFromHandle(h.h, &panel.ud)) return got;
        if (VYStatus got = ReadPanel(c, panel.ud, &k)) return got;
    }
    if (k.haveInput)
        if (VYStatus set = SetProperty(c, kRec, FourCC("inpt"), sizeof k.input, &k.input)) return set;
    // Without a known compression code the output format and the device format both stay as they
    // are, even if a panel gave a rate or channels.
    if (!k.formatID) return kErrNone;
    AudioStreamBasicDescription f{};
    // Starts from the current output format, so a rate or channel count the panels did not give
    // keeps its present value.
    if (VYStatus got = GetProperty(c, kOut, FourCC("frmt"), sizeof f, &f, nullptr)) return got;
    if (k.rate > 0) f.mSampleRate = k.rate;
    if (k.channels) f.mChannelsPerFrame = k.channels;
    f.mFormatID = k.formatID;
    f.mFormatFlags = k.flags;
    if (k.formatID == kSonorelFormatLinearPCM) {
        // The bits come from the compression code, else the panel's sample size, else the current
        // format, else 16. The frame size rounds up to whole bytes: 20 bits and 2 channels give
        // (20 + 7) / 8 = 3, times 2 = 6 bytes.
        f.mBitsPerChannel = k.bits ? k.bits : k.sampleSize ? k.sampleSize : f.mBitsPerChannel ? f.mBitsPerChannel : 16;
        f.mFramesPerPacket = 1;
        f.mBytesPerFrame = f.mBytesPerPacket = (f.mBitsPerChannel + 7) / 8 * f.mChannelsPerFrame;
    } else {
        f.mBitsPerChannel = 0;
        f.mBytesPerFrame = f.mBytesPerPacket = 0;
        // The one compressed format CompressionFormat can give is 'aac ', whose packets hold 1024
        // frames. Bits and byte counts are 0 because its packets vary in size.
        f.mFramesPerPacket = 1024;
    }
    if (VYStatus set = SetProperty(c, kOut, FourCC("frmt"), sizeof f, &f)) return set;
    AudioStreamBasicDescription device{};
    // The output format is set first, then the record device is brought as near to it as its own
    // list allows. A device whose formats cannot be read keeps its current one, without an error.
    if (ClosestDeviceFormat(c, f, &device))
        if (VYStatus set = SetProperty(c, kRec, FourCC("frmt"), sizeof device, &device)) return set;
    return kErrNone;
}

// 'plyf' and 'use ' of the list, when present: the play flags keep one play-through source.
VYStatus ApplyFlags(Channel* c, UserData ud) {
    UInt32 v = 0;
    VYStatus err = ReadBE32(ud, FourCC("plyf"), &v);
    if (err == kErrNone) {
        int32_t flags = static_cast<int32_t>(v);
        // Flags saved without any source bit get the default one, so 0 becomes
        // kSGAudioPlayThroughDefault. The fields are written directly, not through properties, so
        // SetSettingsInternal has to restore them itself.
        if (!(flags & kSGAudioPlayThroughSourceMask)) flags |= kSGAudioPlayThroughDefault;
        c->playFlags = flags;
    } else if (err != kErrUserDataItemNotFound) {
        return err;
    }
    err = ReadBE32(ud, FourCC("use "), &v);
    if (err == kErrNone) c->usage = static_cast<int32_t>(v);
    return err == kErrUserDataItemNotFound ? kErrNone : err;
}

// Record and output failures are returned; ApplyPreview handles its own, so a missing preview
// device does not keep the rest from being applied.
VYStatus ApplySettings(Channel* c, UserData settings) {
    if (VYStatus err = ApplyRecord(c, settings)) return err;
    ApplyPreview(c, settings);
    return ApplyOutput(c, settings);
}

}  // namespace

VYStatus PanelGetSettings(Channel* c, UserData* out, int32_t flags) {
    if (!out) return kErrParam;
    *out = nullptr;
    ScopedUserData settings;
    if (VYStatus err = NewUserData(&settings.ud)) return err;
    if (VYStatus err = MakeSettings(c, settings.ud)) return err;
    // With the top bit set the caller gets the bare list, which starts with 'vers'. Otherwise it
    // is wrapped: 'use ', 'plyf' and a 'ctom' holding the 16-byte 'cdsc' and the list as 'cset'.
    // SetSettingsInternal accepts both forms.
    if (static_cast<UInt32>(flags) & 0x80000000u) {
        *out = settings.ud;
        settings.ud = nullptr;
        return kErrNone;
    }
    ScopedUserData full, atom;
    if (VYStatus err = NewUserData(&full.ud)) return err;
    if (VYStatus err = AddBE32(full.ud, static_cast<UInt32>(c->usage), FourCC("use "))) return err;
    if (VYStatus err = AddBE32(full.ud, static_cast<UInt32>(c->playFlags), FourCC("plyf"))) return err;
    if (VYStatus err = NewUserData(&atom.ud)) return err;
    ComponentDescription d{};
    if (VYStatus err = GetComponentInfo(GetComponentOfInstance(c->self), &d, nullptr, nullptr, nullptr)) return err;
    UInt8 description[16];
    StoreBE32(description, d.componentType);
    StoreBE32(description + 4, d.componentSubType);
    StoreBE32(description + 8, d.componentManufacturer);
    StoreBE32(description + 12, d.componentFlags);
    if (VYStatus err = AddBytes(atom.ud, description, sizeof description, FourCC("cdsc"))) return err;
    if (VYStatus err = AddList(atom.ud, settings.ud, FourCC("cset"))) return err;
    if (VYStatus err = AddList(full.ud, atom.ud, FourCC("ctom"))) return err;
    *out = full.ud;
    // Ownership passes to the caller, so the scope must let go of it. `settings` and `atom` were
    // flattened into their parents and are still disposed here.
    full.ud = nullptr;
    return kErrNone;
}

VYStatus SetSettingsInternal(Channel* c, UserData ud, int32_t flags, bool saveForRestore) {
    // Tested before `ud`, so with this bit set even a null list succeeds and nothing changes.
    if (flags & 1) return kErrNone;
    if (!ud) return kErrParam;
    // Notes how the chain was prepared before Release takes it down, so that it can be built again
    // in the same way after success or after a restore.
    const bool prepared = HasChain(c);
    const Boolean forPreview = c->preparedForPreview, forRecord = c->preparedForRecord;
    if (prepared)
        if (VYStatus err = Release(c)) return err;
    ScopedUserData saved;
    // A complete set of current settings is taken before anything is applied, since a failure can
    // come after several properties have changed. Without saveForRestore nothing is put back on
    // failure.
    if (saveForRestore) {
        if (VYStatus err = NewUserData(&saved.ud)) return err;
        if (VYStatus err = MakeSettings(c, saved.ud)) return err;
    }
    const int32_t oldUsage = c->usage, oldPlayFlags = c->playFlags;

    VYStatus err = kErrNone;
    bool classic = false;
    // Declared outside the branch because `settings` points at its list until the end, while
    // `atom` may go when the branch ends.
    ScopedUserData nested;
    UserData settings = ud;
    // The wrapped form is tested first. There 'use ' and 'plyf' are read from the outer list and
    // 'vers' lies inside 'cset'; in the bare form one list holds everything. A list with neither
    // marker is refused before any property is set.
    if (Has(ud, FourCC("ctom"))) {
        ScopedUserData atom;
        std::vector<UInt8> description;
        err = ReadList(ud, FourCC("ctom"), &atom.ud);
        if (!err) err = ReadItem(atom.ud, FourCC("cdsc"), &description);
        if (!err && description.size() != 16) err = kErrParam;
        if (!err) err = ReadList(atom.ud, FourCC("cset"), &nested.ud);
        if (!err) err = ApplyFlags(c, ud);
        // The subtype at offset 4 tells who saved the settings: 'soun' selects the older item
        // layout handled by ApplyClassic.
        classic = !err && LoadBE32(description.data() + 4) == FourCC("soun");
        settings = nested.ud;
    } else if (Has(ud, FourCC("vers"))) {
        err = ApplyFlags(c, ud);
    } else {
        err = kErrUserDataItemNotFound;
    }
    if (!err) err = classic ? ApplyClassic(c, settings) : ApplySettings(c, settings);
    if (!err && prepared) err = Prepare(c, forPreview, forRecord);
    // A failing Prepare leads here too, so settings that apply but cannot run are also undone.
    // Usage and play flags go back by hand because ApplySettings does not read them. The caller
    // gets the first error; the results of the restore are not reported.
    if (err && saved.ud) {
        c->usage = oldUsage;
        c->playFlags = oldPlayFlags;
        if (HasChain(c)) Release(c);
        ApplySettings(c, saved.ud);
        if (prepared) Prepare(c, forPreview, forRecord);
    }
    return err;
}

}  // namespace sgaudio

VYStatus SGAudioChannelAddBKStringToUserData(BKStringRef string, UserData ud, OSType type, SInt32) {
    // A missing string or list counts as success, so optional strings need no test by the caller.
    // The unnamed index has no effect.
    if (!string || !ud) return kErrNone;
    const BKRange all = BKRangeMake(0, BKStringGetLength(string));
    BKIndex size = 0;
    // The first call has no buffer and just measures; the second fills one of that size. The extra
    // byte keeps the buffer non-empty for an empty string, and `used`, not the buffer's size,
    // decides what is stored. Characters that cannot be converted become '?'.
    BKStringGetBytes(string, all, kBKStringEncodingUnicode, '?', true, nullptr, 0, &size);
    std::vector<UInt8> bytes(static_cast<size_t>(size) + 1);
    BKIndex used = 0;
    BKStringGetBytes(string, all, kBKStringEncodingUnicode, '?', true, bytes.data(), size, &used);
    Handle h = nullptr;
    if (VYStatus err = PtrToHand(bytes.data(), &h, static_cast<Size>(used))) return err;
    const VYStatus err = AddUserData(ud, h, type);
    DisposeHandle(h);
    return err;
}

// On success the caller owns *out and must release it; on failure it is null. The final `true` in
// the decoding matches the one used when the string was added: both treat the bytes as an external
// form that may begin with a byte order mark.
VYStatus SGAudioChannelCopyBKStringFromUserData(UserData ud, OSType type, SInt32 index, BKStringRef* out) {
    if (!ud || !out) return kErrParam;
    *out = nullptr;
    Handle h = NewHandle(0);
    if (!h) return kErrMemFull;
    VYStatus err = GetUserData(ud, h, type, index);
    if (!err) {
        *out = BKStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(*h), GetHandleSize(h),
                                       kBKStringEncodingUnicode, true);
        if (!*out) err = -4960;
    }
    DisposeHandle(h);
    return err;
}
