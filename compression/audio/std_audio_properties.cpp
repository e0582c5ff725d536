// The standard audio compression component's properties: the table of classes, IDs, types, sizes
// and flags, the get and set rules, the listeners, and the notifications that go out, each changed
// ID once in the order of its first change, when the outermost set returns.
#include <algorithm>
#include <cstring>

#include "compression/audio/std_audio_internal.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkstring.h"
#include "host/core/fourcc.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/memory/memory.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_description.h"

namespace stdaudio {

namespace {

// The low four bits drive access: SetProperty refuses on kSetLater or a lacking kSetNow,
// GetProperty on kGetLater or a lacking kGetNow. The three higher bits are only reported to
// callers; nothing here tests them. The literals below are sums of these bits: 0x10A is 0x100 +
// 0x8 + 0x2, so it notifies and can be read and set now, while 0x106 swaps kGetNow for kGetLater.
constexpr UInt32 kSetLater = 0x1, kSetNow = 0x2, kGetLater = 0x4, kGetNow = 0x8, kReleased = 0x20, kObject = 0x40,
                 kNotifies = 0x100;
// The size of the reference itself, not of what it refers to: 8 bytes where pointers are 64 bits
// wide.
constexpr UInt32 kObjectSize = sizeof(void*);  // strings, arrays, data objects, handles

// The 'scda' properties of the info list, in its order ('chlp' is left out of it).
constexpr OSType kListedIDs[] = {
    FourCC("osbd"), FourCC("isbd"), FourCC("crb#"), FourCC("avb#"), FourCC("apb#"), FourCC("pref"), FourCC("xprc"),
    FourCC("icly"), FourCC("clay"), FourCC("icln"), FourCC("clyn"), FourCC("crl#"), FourCC("avl#"), FourCC("vln#"),
    FourCC("apl#"), FourCC("pln#"), FourCC("ssta"), FourCC("acf#"), FourCC("cnm#"), FourCC("crf#"), FourCC("ikki"),
    FourCC("kuki"), FourCC("shee"), FourCC("osdh"), FourCC("isdh"), FourCC("opn?"), FourCC("!vbr"), FourCC("crr#"),
    FourCC("avr#"), FourCC("apr#"), FourCC("cdst"), FourCC("crlp"), FourCC("qlty"), FourCC("brat"), FourCC("reco"),
    FourCC("xops"), FourCC("fexf"), FourCC("prmv"), FourCC("prtk")};
// Produce lists these, InfoOf accepts them and NotifiesChanges recognises them, so an ID added
// here takes effect in all three.
constexpr OSType kListedTextIDs[] = {FourCC("lstr"), FourCC("fstr"), FourCC("rstr"), FourCC("asum"), FourCC("sstr"),
                                     FourCC("bstr")};
// The leading 1 is the record for the 'list' property itself, so the sum is 1 + 39 + 6 = 46.
// Adding an ID to either array without raising the constant stops the build.
static_assert(1 + std::size(kListedIDs) + std::size(kListedTextIDs) == kStdAudioPropertyInfoCount);

// What InfoOf works out for one property from the current state. GetProperty compares size with
// the caller's buffer, and SetProperty compares it with the incoming value for the IDs in
// CheckedValue.
struct Info {
    OSType type = 0;
    UInt32 size = 0;
    UInt32 flags = 0;
};

// The stored data object an ID reads, with the flags it has when the object exists and when not.
struct Stored {
    OSType id;
    OSType type;
    // A pointer to member, so one row serves any StdAudioGlobals: InfoOf and Produce both read the
    // value as g->*(s->field).
    Bytes StdAudioGlobals::*field;
    // Chosen by whether the optional holds a value, not by its length. A held but empty vector
    // still counts as present.
    UInt32 present, absent;
};
// Rows with 0x10A and 0x106 can be set; those with 0x108 and 0x104 cannot. Rule has no case of its
// own for any of the settable ones, so their sets go on to ChainRule.
constexpr Stored kStored[] = {
    {FourCC("crb#"), FourCC("u32#"), &StdAudioGlobals::clientRestrictedBits, 0x10A, 0x106},
    {FourCC("avb#"), FourCC("u32#"), &StdAudioGlobals::availableBits, 0x108, 0x104},
    {FourCC("apb#"), FourCC("u32#"), &StdAudioGlobals::applicableBits, 0x108, 0x104},
    {FourCC("icly"), FourCC("aclo"), &StdAudioGlobals::inChannelLayout, 0x10A, 0x106},
    {FourCC("clay"), FourCC("aclo"), &StdAudioGlobals::outChannelLayout, 0x10A, 0x106},
    {FourCC("crl#"), FourCC("alt#"), &StdAudioGlobals::clientRestrictedLayoutTags, 0x10A, 0x106},
    {FourCC("avl#"), FourCC("alt#"), &StdAudioGlobals::availableLayoutTags, 0x108, 0x104},
    {FourCC("apl#"), FourCC("alt#"), &StdAudioGlobals::applicableLayoutTags, 0x108, 0x104},
    {FourCC("acf#"), FourCC("cod#"), &StdAudioGlobals::availableFormats, 0x108, 0x104},
    {FourCC("crf#"), FourCC("cod#"), &StdAudioGlobals::clientRestrictedFormats, 0x10A, 0x106},
    {FourCC("ikki"), FourCC("opaq"), &StdAudioGlobals::inMagicCookie, 0x10A, 0x106},
    {FourCC("kuki"), FourCC("opaq"), &StdAudioGlobals::outMagicCookie, 0x10A, 0x106},
    {FourCC("crr#"), FourCC("avr#"), &StdAudioGlobals::clientRestrictedRates, 0x10A, 0x106},
    {FourCC("avr#"), FourCC("avr#"), &StdAudioGlobals::availableRates, 0x108, 0x104},
    {FourCC("apr#"), FourCC("avr#"), &StdAudioGlobals::applicableRates, 0x108, 0x104},
};

// Null means that the ID is not kept as a plain data object, and the caller falls through to its
// own switch.
const Stored* StoredRow(OSType id) {
    for (const Stored& s : kStored)
        if (s.id == id) return &s;
    return nullptr;
}

// The converter or mixer a pass-through class reaches (null when the chain has none).
bool PassThrough(OSType propClass) {
    // Looks at the class alone. Whether the converter or mixer exists is checked in ConverterInfo
    // and MixerInfo.
    return propClass == kStdAudioInputConverterClass || propClass == kStdAudioOutputConverterClass ||
           propClass == kStdAudioMixerGlobalClass || propClass == kStdAudioMixerInputClass ||
           propClass == kStdAudioMixerOutputClass;
}

// Both GetProperty and SetProperty pass through here first, so the null check also covers Produce
// and Rule, which use the converter without testing it again. The flags are 0xA or 0x8, without
// kNotifies, in line with NotifiesChanges refusing listeners for these classes.
VYStatus ConverterInfo(SonorelConverterRef c, UInt32 id, Info& info) {
    if (!c) return kErrStateForbids;
    UInt32 size = 0;
    Boolean writable = 0;
    if (VYStatus err = SonorelConverterGetPropertyInfo(c, id, &size, &writable)) return SonorelErrToOrvaneErr(err);
    info = {FourCC("opaq"), size, writable ? 0xAu : 0x8u};
    return kErrNone;
}

// Any class other than the mixer's input and output gets the global scope, so callers must have
// established that it is a mixer class.
SonorelUnitScope MixerScope(OSType propClass) {
    return propClass == kStdAudioMixerInputClass    ? kSonorelUnitScopeInput
           : propClass == kStdAudioMixerOutputClass ? kSonorelUnitScopeOutput
                                                    : kSonorelUnitScopeGlobal;
}

// The mixer's counterpart of ConverterInfo, with the same flags and the same refusal when there is
// no mixer. The mixer's own error goes back untranslated here.
VYStatus MixerInfo(ComponentInstance mixer, OSType propClass, UInt32 id, Info& info) {
    if (!mixer) return kErrStateForbids;
    UInt32 size = 0;
    Boolean writable = 0;
    if (VYStatus err = SonorelUnitGetPropertyInfo(mixer, id, MixerScope(propClass), 0, &size, &writable)) return err;
    info = {FourCC("opaq"), size, writable ? 0xAu : 0x8u};
    return kErrNone;
}

// Decides by class first, then by the kStored table, then by the switch. Type, size and flags are
// worked out anew on each call, so the answer holds only until the state changes, for instance
// when a layout appears or the dialog opens.
VYStatus InfoOf(StdAudioGlobals* g, OSType propClass, OSType id, Info& info) {
    if (propClass == kStdAudioInputConverterClass) return ConverterInfo(g->inConverter, id, info);
    if (propClass == kStdAudioOutputConverterClass) return ConverterInfo(g->outConverter, id, info);
    // The two converter classes have already returned, so what PassThrough still matches is one of
    // the mixer classes.
    if (PassThrough(propClass)) return MixerInfo(g->mixer, propClass, id, info);
    if (propClass == kStdAudioPropertyInfoClass) {
        if (id != FourCC("list")) return kErrPropertyNotSupported;
        info = {FourCC("cfdt"), kObjectSize, kGetNow | kReleased | kObject};
        return kErrNone;
    }
    if (propClass == kStdAudioTextPropertyClass) {
        if (!std::count(std::begin(kListedTextIDs), std::end(kListedTextIDs), id)) return kErrPropertyNotSupported;
        // Of the text IDs, 'sstr' alone depends on the state: it is readable only while the output
        // is linear PCM. Otherwise it keeps its type and size but carries neither get bit, so
        // GetProperty answers kErrPropertyCannotGetNow.
        const bool readable = id != FourCC("sstr") || g->outDesc.mFormatID == kSonorelFormatLinearPCM;
        info = {FourCC("cfst"), kObjectSize, (readable ? kGetNow : 0) | kReleased | kObject};
        return kErrNone;
    }
    if (propClass != kStdAudioPropertyClass) return kErrPropertyNotSupported;
    if (const Stored* s = StoredRow(id)) {
        const Bytes& b = g->*(s->field);
        // An absent object has size 0 and the "absent" flags, so any buffer passes the size check
        // and the read ends in kErrNotAvailableYet. A present but empty one also has size 0, yet
        // reads successfully and copies nothing.
        info = {s->type, b ? static_cast<UInt32>(b->size()) : 0, b ? s->present : s->absent};
        return kErrNone;
    }
    const UInt32 objectGet = kReleased | kObject;
    switch (id) {
        case FourCC("osbd"):
        case FourCC("isbd"):
            info = {FourCC("asbd"), sizeof(AudioStreamBasicDescription), 0x10A};
            return kErrNone;
        case FourCC("pref"):
            info = {FourCC("long"), 4, 0x10A};
            return kErrNone;
        case FourCC("xprc"):
            info = {FourCC("opaq"), kExtendedProcsSize, 0x10A};
            return kErrNone;
        case FourCC("icln"):
        case FourCC("clyn"): {
            const bool present = id == FourCC("icln") ? g->inChannelLayout.has_value() : g->outChannelLayout.has_value();
            // The name follows the layout: without one the size is 0 and the read is "later".
            // Produce dereferences the layout on the strength of this kGetNow.
            info = {FourCC("cfst"), present ? kObjectSize : 0, kNotifies | objectGet | (present ? kGetNow : kGetLater)};
            return kErrNone;
        }
        case FourCC("vln#"):
        case FourCC("pln#"): {
            const bool present = id == FourCC("vln#") ? g->availableLayoutTags.has_value()
                                                      : g->applicableLayoutTags.has_value();
            // Unlike the two layout names above, these name lists have no kNotifies, and
            // NotifiesChanges has them among its silent IDs.
            info = {FourCC("cfar"), present ? kObjectSize : 0, objectGet | (present ? kGetNow : kGetLater)};
            return kErrNone;
        }
        case FourCC("cnm#"):
            // The size stays that of a reference even while the list is missing, so a buffer that
            // is too small is refused before kErrNotAvailableYet is considered.
            info = {FourCC("cfar"), kObjectSize, objectGet | (g->availableFormatNames ? kGetNow : kGetLater)};
            return kErrNone;
        case FourCC("shee"):
            // The 12 bytes are copied raw to and from windowSettings in Produce and Rule, so this
            // number and those copies must change together.
            info = {FourCC("opaq"), 12, 0x10A};
            return kErrNone;
        case FourCC("osdh"):
        case FourCC("isdh"):
            // 0x2A is kReleased + kGetNow + kSetNow. Handles are marked as released but not as
            // kObject, and they do not notify; 'ssta' below is the same.
            info = {FourCC("snds"), kObjectSize, 0x2A};
            return kErrNone;
        case FourCC("opn?"):
            info = {FourCC("bool"), 1, 0x108};
            return kErrNone;
        case FourCC("!vbr"):
            info = {FourCC("bool"), 1, 0x10A};
            return kErrNone;
        case FourCC("cdst"): {
            if (!g->outConverter) return kErrStateForbids;
            UInt32 size = 0;
            Boolean writable = 0;
            // A converter that fails the question or reports no settings gets 0x160, which has no
            // get or set bit. SetProperty then refuses as read-only, while GetProperty makes an
            // exception for this ID and hands out a null array with success.
            if (SonorelConverterGetPropertyInfo(g->outConverter, kSonorelConverterSettings, &size, &writable) !=
                    kErrNone ||
                size == 0) {
                info = {FourCC("cfma"), kObjectSize, 0x160};
            } else {
                // With settings present, 0x168 is readable and 0x16A adds kSetNow when the
                // converter calls them writable.
                info = {FourCC("cfma"), kObjectSize, writable ? 0x16Au : 0x168u};
            }
            return kErrNone;
        }
        case FourCC("crlp"):
            info = {FourCC("ui64"), 8, 0x10A};
            return kErrNone;
        case FourCC("qlty"):
            info = {FourCC("ui32"), 4, 0x10A};
            return kErrNone;
        case FourCC("brat"):
            info = {FourCC("ui32"), 4, kGetNow};
            return kErrNone;
        case FourCC("reco"):
            info = {FourCC("bool"), 1, 0x108};
            return kErrNone;
        case FourCC("xops"):
            info = {FourCC("ui32"), 4, kGetNow};
            return kErrNone;
        case FourCC("fexf"):
            info = {FourCC("bool"), 1, kGetNow};
            return kErrNone;
        case FourCC("prmv"):
        case FourCC("prtk"):
            // While the dialog shows, 0x109 replaces kSetNow by kSetLater, so a set gets
            // kErrNotAvailableYet; reading works in both states.
            info = {id == FourCC("prmv") ? FourCC("moov") : FourCC("trak"), 4, g->dialogShowing ? 0x109u : 0x10Au};
            return kErrNone;
        case FourCC("chlp"):
            // Readable and settable like the listed IDs although it is not in kListedIDs, which is
            // why NotifiesChanges has to name it separately.
            info = {FourCC("ui32"), 4, 0x10A};
            return kErrNone;
        case FourCC("ssta"):
            info = {FourCC("hndl"), kObjectSize, 0x2A};
            return kErrNone;
        default:
            return kErrPropertyNotSupported;
    }
}

// A layout's name through the format service; the caller releases it.
VYStatus LayoutName(const std::vector<uint8_t>& layout, BKStringRef* out) {
    UInt32 size = sizeof *out;
    return SonorelErrToOrvaneErr(AudioFormatGetProperty(kSonorelFormatProperty_ChannelLayoutName,
                                                        static_cast<UInt32>(layout.size()), layout.data(), &size, out));
}

// A zeroed layout with room for one channel description and just the tag written at its start. The
// remaining fields stay 0, so the tag alone says what the layout is.
std::vector<uint8_t> TagLayoutBytes(AudioChannelLayoutTag tag) {
    std::vector<uint8_t> b(SonorelChannelLayoutSize(1), 0);
    std::memcpy(b.data(), &tag, sizeof tag);
    return b;
}

// The side's sound description: its most compatible variant, with a layout of that tag standing
// in for the stored one when the format names one.
VYStatus MakeSoundDescription(StdAudioGlobals* g, bool output, SoundDescriptionHandle* out) {
    const AudioStreamBasicDescription& d = output ? g->outDesc : g->inDesc;
    const Bytes& cookie = output ? g->outMagicCookie : g->inMagicCookie;
    const Bytes& stored = output ? g->outChannelLayout : g->inChannelLayout;
    AudioStreamBasicDescription compatible{};
    AudioChannelLayoutTag tag = 0;
    // An empty cookie is passed on like a missing one, as a null pointer with size 0.
    const void* cookieBytes = cookie && !cookie->empty() ? cookie->data() : nullptr;
    const UInt32 cookieSize = cookie ? static_cast<UInt32>(cookie->size()) : 0;
    if (VYStatus err = MostOrLeastCompatibleFormat(&d, cookieBytes, cookieSize, &compatible, &tag, true)) return err;
    std::vector<uint8_t> layout = stored ? *stored : std::vector<uint8_t>{};
    // The tag replaces the stored layout unless it is 0 or its upper 16 bits are all ones. For
    // example 0x00650002 masks to 0x00650000 and is used, while 0xFFFF0002 masks to 0xFFFF0000 and
    // leaves the stored layout in place.
    if (tag != 0 && (tag & 0xFFFF0000) != 0xFFFF0000) layout = TagLayoutBytes(tag);
    // On success the caller owns the handle: Produce disposes of it after reading one property
    // from it, or gives it to its own caller for 'osdh' and 'isdh'.
    return SonorelErrToOrvaneErr(VYSoundDescriptionCreate(
        &compatible, layout.empty() ? nullptr : reinterpret_cast<const AudioChannelLayout*>(layout.data()),
        static_cast<UInt32>(layout.size()), cookieBytes, cookieSize, kSoundDescriptionKindMovieLowest, out));
}

// Copies exactly sizeof(T) bytes and does not need value to be aligned. The static type of the
// argument therefore decides how much is written, which is why the calls cast to BKArrayRef or
// build a UInt8 first. It does not check the room in the buffer.
template <class T>
void Put(void* value, const T& v) {
    std::memcpy(value, &v, sizeof v);
}

// Expects that GetProperty has already had InfoOf succeed, found kGetNow set and found the buffer
// at least info.size long. The cases below write without checking the size and dereference
// optionals on that basis.
VYStatus Produce(StdAudioGlobals* g, OSType propClass, OSType id, const Info& info, ByteCount bufferSize, void* value) {
    if (propClass == kStdAudioInputConverterClass || propClass == kStdAudioOutputConverterClass) {
        SonorelConverterRef c = propClass == kStdAudioInputConverterClass ? g->inConverter : g->outConverter;
        // Clamped rather than just cast: where ByteCount is wider than 32 bits, a buffer of
        // 0x100000000 bytes would otherwise be passed on as 0.
        UInt32 size = static_cast<UInt32>(std::min<ByteCount>(bufferSize, UINT32_MAX));
        return SonorelErrToOrvaneErr(AudioConverterGetProperty(c, id, &size, value));
    }
    if (PassThrough(propClass)) {
        UInt32 size = static_cast<UInt32>(std::min<ByteCount>(bufferSize, UINT32_MAX));
        return SonorelUnitGetProperty(g->mixer, id, MixerScope(propClass), 0, value, &size);
    }
    if (propClass == kStdAudioPropertyInfoClass) {
        std::vector<StdAudioPropertyInfoRecord> list;
        auto add = [&](OSType c, OSType i) {
            // The record starts with zeros and keeps them when InfoOf refuses, as it does for
            // 'cdst' without an output converter. The list therefore has the same length and order
            // in any state.
            StdAudioPropertyInfoRecord r{c, i, 0, 0, 0};
            Info about;
            if (InfoOf(g, c, i, about) == kErrNone) r = {c, i, about.type, about.size, about.flags};
            list.push_back(r);
        };
        // add asks InfoOf and not Produce, so the list can describe itself without recursion.
        add(kStdAudioPropertyInfoClass, FourCC("list"));
        for (OSType i : kListedIDs)
            add(kStdAudioPropertyClass, i);
        for (OSType i : kListedTextIDs)
            add(kStdAudioTextPropertyClass, i);
        BKDataRef data = BKDataCreate(nullptr, reinterpret_cast<const UInt8*>(list.data()),
                                      static_cast<BKIndex>(list.size() * sizeof list[0]));
        if (!data) return kErrMemFull;
        Put(value, data);
        return kErrNone;
    }
    // The text properties and the bit rate are read off a sound description made for the output
    // just for this call. It is disposed of whether or not the read succeeds; the value goes
    // straight into the caller's buffer.
    if (propClass == kStdAudioTextPropertyClass || id == FourCC("brat")) {
        SoundDescriptionHandle description = nullptr;
        VYStatus err = MakeSoundDescription(g, true, &description);
        if (!err)
            err = SonorelErrToOrvaneErr(VYSoundDescriptionGetProperty(
                description, propClass == kStdAudioTextPropertyClass ? kSoundDescriptionAudioPropertyClass
                                                                     : kSoundDescriptionPropertyClass,
                id, static_cast<UInt32>(std::min<ByteCount>(bufferSize, UINT32_MAX)), value, nullptr));
        DisposeHandle(reinterpret_cast<Handle>(description));
        return err;
    }
    if (const Stored* s = StoredRow(id)) {
        const Bytes& b = g->*(s->field);
        // The size was compared with the buffer by GetProperty. An empty vector may have a null
        // data(), so it is not passed to memcpy.
        if (b && !b->empty()) std::memcpy(value, b->data(), b->size());
        return kErrNone;
    }
    switch (id) {
        case FourCC("osbd"):
            Put(value, g->outDesc);
            return kErrNone;
        case FourCC("isbd"):
            Put(value, g->inDesc);
            return kErrNone;
        case FourCC("pref"):
            Put(value, g->preferenceFlags);
            return kErrNone;
        case FourCC("xprc"):
            Put(value, g->extendedProcs);
            return kErrNone;
        case FourCC("icln"):
        case FourCC("clyn"): {
            BKStringRef name = nullptr;
            // InfoOf reports kGetNow for these two only while the matching layout is held, so the
            // dereference has a value to reach.
            if (VYStatus err = LayoutName(id == FourCC("icln") ? *g->inChannelLayout : *g->outChannelLayout, &name))
                return err;
            Put(value, name);
            return kErrNone;
        }
        case FourCC("vln#"):
        case FourCC("pln#"): {
            // A name per tag, in list order; tag 0 (a layout of channel descriptions) takes the
            // source's layout's name, or the output's while no source was chosen, and an empty
            // name when neither may stand in.
            const Bytes& tags = id == FourCC("vln#") ? g->availableLayoutTags : g->applicableLayoutTags;
            if (!tags) return kErrPropertyCannotGetNow;
            BKMutableArrayRef names = BKArrayCreateMutable(nullptr, 0);
            if (!names) return kErrMemFull;
            // Steps through the raw bytes one tag at a time and copies each out, so alignment does
            // not matter. An incomplete tag at the end is ignored: with 4-byte tags, 10 bytes give
            // two names.
            for (size_t at = 0; at + sizeof(AudioChannelLayoutTag) <= tags->size(); at += sizeof(AudioChannelLayoutTag)) {
                AudioChannelLayoutTag tag = 0;
                std::memcpy(&tag, tags->data() + at, sizeof tag);
                const std::vector<uint8_t>* named = nullptr;
                std::vector<uint8_t> tagged;
                if (tag != 0) {
                    tagged = TagLayoutBytes(tag);
                    named = &tagged;
                } else if (g->inChannelLayout) {
                    named = &*g->inChannelLayout;
                } else if (g->outChannelLayout && !g->inDescChosen) {
                    named = &*g->outChannelLayout;
                }
                BKStringRef name = nullptr;
                if (named) {
                    // One name that cannot be had fails the whole property, and the partly filled
                    // array is released, since nothing has been given to the caller yet.
                    if (VYStatus err = LayoutName(*named, &name)) {
                        BKRelease(names);
                        return err;
                    }
                } else {
                    name = BKStringCreateWithCString(nullptr, "", kBKStringEncodingUTF8);
                }
                // The local reference to the name is dropped straight after the append, leaving
                // the array to hold it. A null name counts as a failed append and ends in
                // kErrMemFull.
                const bool appended = name && BKArrayAppendValue(names, name);
                if (name) BKRelease(name);
                if (!appended) {
                    BKRelease(names);
                    return kErrMemFull;
                }
            }
            Put(value, static_cast<BKArrayRef>(names));
            return kErrNone;
        }
        case FourCC("cnm#"):
            // Retained because the globals keep the list as well; the caller releases its own
            // reference without affecting theirs.
            Put(value, static_cast<BKArrayRef>(BKRetain(g->availableFormatNames)));
            return kErrNone;
        case FourCC("shee"):
            std::memcpy(value, g->windowSettings, 12);
            return kErrNone;
        case FourCC("ssta"): {
            Handle state = nullptr;
            if (VYStatus err = GetSettings(g, &state, false)) return err;
            Put(value, state);
            return kErrNone;
        }
        case FourCC("osdh"):
        case FourCC("isdh"): {
            SoundDescriptionHandle made = nullptr;
            if (VYStatus err = MakeSoundDescription(g, id == FourCC("osdh"), &made)) return err;
            Put(value, made);
            return kErrNone;
        }
        case FourCC("opn?"): {
            UInt8 has = 0;
            if (VYStatus err = OutputCodecHasOptionsDialog(g, &has)) return err;
            Put(value, has);
            return kErrNone;
        }
        case FourCC("!vbr"): {
            // The property says "constant rate" while the field says "variable allowed", so the
            // value is inverted here and inverted back in Rule: allowVBR 1 reads as 0.
            const UInt8 constant = g->allowVBR ? 0 : 1;
            Put(value, constant);
            return kErrNone;
        }
        case FourCC("cdst"): {
            // Reached only when the converter reported settings of a size other than 0, since
            // InfoOf gives kGetNow in no other case.
            UInt32 size = sizeof(BKArrayRef);
            return SonorelErrToOrvaneErr(AudioConverterGetProperty(g->outConverter, kSonorelConverterSettings, &size, value));
        }
        case FourCC("crlp"): {
            // The mask comes first, then the flags. Rule unpacks the 8 bytes in the same order.
            const UInt32 words[2] = {g->lpcmFlagsMask, g->lpcmFlags};
            std::memcpy(value, words, 8);
            return kErrNone;
        }
        case FourCC("qlty"):
            Put(value, g->renderQuality);
            return kErrNone;
        case FourCC("reco"):
            Put(value, g->rateIsRecommended);
            return kErrNone;
        case FourCC("xops"): {
            UInt32 size = 4;
            return SonorelErrToOrvaneErr(
                AudioConverterGetProperty(g->outConverter, kSonorelConverterPropertyMaximumOutputPacketSize, &size, value));
        }
        case FourCC("fexf"): {
            UInt32 framed = 0, size = sizeof framed;
            if (VYStatus err = AudioFormatGetProperty(kSonorelFormatProperty_FormatIsExternallyFramed, sizeof g->outDesc,
                                                      &g->outDesc, &size, &framed))
                return SonorelErrToOrvaneErr(err);
            // The format must call itself externally framed and must not give both a frame count
            // and a byte count per packet. With 1024 frames and 0 bytes the answer is 1; with 1
            // frame and 4 bytes the packets have a fixed size and the answer is 0.
            const UInt8 answer = framed && !(g->outDesc.mFramesPerPacket && g->outDesc.mBytesPerPacket) ? 1 : 0;
            Put(value, answer);
            return kErrNone;
        }
        case FourCC("prmv"):
            // The token is looked up on each read, so one that no longer leads to a movie reads as
            // 0 while the stored token stays as it was. The 0u keeps the written value at 4 bytes.
            Put(value, VYMovieFromToken(g->previewMovie) ? g->previewMovie : 0u);
            return kErrNone;
        case FourCC("prtk"):
            Put(value, VYTrackFromToken(g->previewTrack) ? g->previewTrack : 0u);
            return kErrNone;
        case FourCC("chlp"):
            Put(value, g->hiddenControls);
            return kErrNone;
        default:
            (void)info;
            return kErrPropertyNotSupported;
    }
}

// Compares the length byte and then at most 31 characters, the limit that Rule puts on a stored
// name. The comparison is exact, case included, and two names of length 0 are equal whatever
// follows.
bool SamePascal(const UInt8* a, const UInt8* b) {
    return a[0] == b[0] && std::memcmp(a + 1, b + 1, std::min<size_t>(a[0], 31)) == 0;
}

// Stores a 32-bit value when it differs and queues the ID.
VYStatus StoreWord(StdAudioGlobals* g, OSType id, UInt32& field, const void* value) {
    UInt32 v;
    std::memcpy(&v, value, 4);
    if (v == field) return kErrNone;
    field = v;
    QueueNotification(g, id);
    return kErrNone;
}

// Runs between SetProperty's two changes of notifyNesting, so what it queues waits until the set
// is over. SetProperty also translates the errors, which is why the converter's and mixer's codes
// are returned here as they come.
VYStatus Rule(StdAudioGlobals* g, OSType propClass, OSType id, ByteCount size, const void* value) {
    if (propClass == kStdAudioInputConverterClass || propClass == kStdAudioOutputConverterClass) {
        SonorelConverterRef c = propClass == kStdAudioInputConverterClass ? g->inConverter : g->outConverter;
        return AudioConverterSetProperty(c, id, static_cast<UInt32>(std::min<ByteCount>(size, UINT32_MAX)), value);
    }
    if (PassThrough(propClass))
        return SonorelUnitSetProperty(g->mixer, id, MixerScope(propClass), 0, value,
                                      static_cast<UInt32>(std::min<ByteCount>(size, UINT32_MAX)));
    if (propClass != kStdAudioPropertyClass) return kErrPropertyNotSupported;
    switch (id) {
        case FourCC("pref"):
            return StoreWord(g, id, g->preferenceFlags, value);
        case FourCC("chlp"):
            return StoreWord(g, id, g->hiddenControls, value);
        case FourCC("prmv"):
        case FourCC("prtk"):
            // A token of 4 bytes: none, or a shorter value, is refused rather than read.
            if (!value) return kErrParam;
            if (size < 4) return kErrPropertySizeMismatch;
            return StoreWord(g, id, id == FourCC("prmv") ? g->previewMovie : g->previewTrack, value);
        case FourCC("ssta"): {
            // CheckedValue has already required a value of at least the size of a handle. It is
            // copied out because the caller's buffer may not be aligned for one.
            Handle state;
            std::memcpy(&state, value, sizeof state);
            return SetSettings(g, state, false);
        }
        case FourCC("shee"):
            // A value counts as unchanged only if it is exactly 12 bytes long. A longer one with
            // the same first 12 bytes is stored again and queues a notification.
            if (size == 12 && std::memcmp(value, g->windowSettings, 12) == 0) return kErrNone;
            std::memcpy(g->windowSettings, value, 12);
            QueueNotification(g, id);
            return kErrNone;
        // Left out of CheckedValue because null has a meaning here: it clears the two procedures,
        // the refCon and the name, and keeps whatever else the structure holds.
        case FourCC("xprc"): {
            ExtendedProcs next{};
            if (value) {
                if (size < kExtendedProcsSize) return kErrPropertySizeMismatch;
                std::memcpy(&next, value, kExtendedProcsSize);
                // The length byte comes from the caller, so it is cut to 31: a length of 200
                // becomes 31 before the name is compared or kept.
                next.customName[0] = std::min<UInt8>(next.customName[0], 31);
            } else {
                next = g->extendedProcs;
                next.filterProc = next.hookProc = next.refCon = nullptr;
                next.customName[0] = 0;
            }
            const ExtendedProcs& old = g->extendedProcs;
            // old refers to the stored structure and is not a copy, so the comparison has to come
            // before the assignment below; afterwards it would compare next with itself. Other
            // fields are stored without counting as a change.
            const bool changed = old.filterProc != next.filterProc || old.hookProc != next.hookProc ||
                                 old.refCon != next.refCon || !SamePascal(old.customName, next.customName);
            g->extendedProcs = next;
            if (changed) QueueNotification(g, id);
            return kErrNone;
        }
        case FourCC("qlty"): {
            UInt32 q;
            std::memcpy(&q, value, 4);
            if (q == g->renderQuality) return kErrNone;
            // Five steps are accepted and nothing is rounded: 0x50 gets kErrParam and leaves the
            // old quality in place.
            if (q != 0x7F && q != 0x60 && q != 0x40 && q != 0x20 && q != 0) return kErrParam;
            g->renderQuality = q;
            QueueNotification(g, id);
            QueueNotification(g, FourCC("cdst"));
            return kErrNone;
        }
        case FourCC("!vbr"): {
            // A value of 0 allows variable rates, and any other value forbids them. Both sides are
            // 0 or 1, so setting 2 after 1 is no change.
            const UInt8 allow = *static_cast<const UInt8*>(value) == 0 ? 1 : 0;
            if (allow == g->allowVBR) return kErrNone;
            g->allowVBR = allow;
            QueueNotification(g, id);
            // Copied before the rebuild overwrites it, so that 'acf#' is queued only when the list
            // really differs. A failed rebuild does not fail the set, because the new flag is
            // already stored.
            const Bytes before = g->availableFormats;
            if (BuildAvailableFormatList(g) == kErrNone && g->availableFormats != before)
                QueueNotification(g, FourCC("acf#"));
            return kErrNone;
        }
        case FourCC("crlp"): {
            UInt32 words[2];
            std::memcpy(words, value, 8);
            if (words[0] == g->lpcmFlagsMask && words[1] == g->lpcmFlags) return kErrNone;
            // The mask may contain only 0x1, 0x2, 0x4 and 0x20, together 0x27; a mask with 0x8 is
            // refused before anything is stored. The flags word is not checked.
            if (words[0] & ~UInt32{0x1 | 0x2 | 0x4 | 0x20}) return kErrParam;
            g->lpcmFlagsMask = words[0];
            g->lpcmFlags = words[1];
            // A recommended rate is dropped before the chain is built, so the build starts from
            // rate 0 instead of the earlier recommendation. A rate that was not recommended is
            // kept.
            if (g->rateIsRecommended) g->outDesc.mSampleRate = 0;
            const VYStatus err = BuildCompressionChain(g);
            // Queued even when the build fails, since the mask and flags were changed either way.
            // The error still reaches the caller.
            QueueNotification(g, id);
            return err;
        }
        default:
            // The remaining settable IDs, such as the two stream descriptions, the layouts and the
            // cookies, are handled there.
            return ChainRule(g, id, size, value);
    }
}

// Whether listeners may hear a property (the 0x100 flag of its table row, which no stored value
// changes): 0, -2053 for a property that does not notify, -2195 for one outside the tables.
VYStatus NotifiesChanges(OSType propClass, OSType id) {
    if (propClass == kStdAudioPropertyClass) {
        // These are the IDs whose info in InfoOf lacks kNotifies. The two places are kept in step
        // by hand, so changing that bit for an ID means changing this list as well.
        constexpr OSType kSilent[] = {FourCC("cnm#"), FourCC("vln#"), FourCC("pln#"), FourCC("ssta"), FourCC("osdh"),
                                      FourCC("isdh"), FourCC("brat"), FourCC("xops"), FourCC("fexf")};
        if (id != FourCC("chlp") && !std::count(std::begin(kListedIDs), std::end(kListedIDs), id))
            return kErrPropertyNotSupported;
        return std::count(std::begin(kSilent), std::end(kSilent), id) ? kErrPropertyNotifyUnsupported : kErrNone;
    }
    if (propClass == kStdAudioTextPropertyClass) {
        return std::count(std::begin(kListedTextIDs), std::end(kListedTextIDs), id) ? kErrPropertyNotifyUnsupported
                                                                                   : kErrPropertyNotSupported;
    }
    if (propClass == kStdAudioPropertyInfoClass)
        return id == FourCC("list") ? kErrPropertyNotifyUnsupported : kErrPropertyNotSupported;
    return PassThrough(propClass) ? kErrPropertyNotifyUnsupported : kErrPropertyNotSupported;
}

// For these IDs SetProperty demands a value of at least info.size bytes. The variable-length ones
// must stay out: their info.size is that of the current value, so with a 40-byte cookie held, a
// new one of 20 bytes would be refused. 'xprc', 'prmv' and 'prtk' are checked in Rule instead.
bool CheckedValue(OSType id) {
    switch (id) {
        case FourCC("osbd"):
        case FourCC("isbd"):
        case FourCC("osdh"):
        case FourCC("isdh"):
        case FourCC("cdst"):
        case FourCC("chlp"):
        case FourCC("!vbr"):
        case FourCC("crlp"):
        case FourCC("qlty"):
        case FourCC("pref"):
        case FourCC("ssta"):
        case FourCC("shee"):
            return true;
        default:
            return false;
    }
}

}  // namespace

// Only adds to the list; telling anyone is left to DeliverNotifications. An ID already waiting
// keeps its place: queuing 'qlty', 'cdst' and 'qlty' again leaves 'qlty', 'cdst'. No class is
// kept, since delivery uses kStdAudioPropertyClass throughout.
void QueueNotification(StdAudioGlobals* g, OSType propID) {
    if (std::find(g->pendingNotifications.begin(), g->pendingNotifications.end(), propID) ==
        g->pendingNotifications.end())
        g->pendingNotifications.push_back(propID);
}

void DeliverNotifications(StdAudioGlobals* g) {
    // Inside a set the IDs stay queued for the outermost caller. When a listener sets a property,
    // the nesting is back at 0 by the time this is called, and delivering then sends it back at
    // once; the loop already running below picks up the new IDs.
    if (g->notifyNesting != 0 || g->delivering) return;
    g->delivering = true;
    // Each batch is taken out before it is told, so that a listener that sets a property adds to
    // the next batch instead of the list being walked; the collection is held while it is told,
    // so that a listener may remove the last listener.
    while (!g->pendingNotifications.empty()) {
        const std::vector<OSType> batch = std::move(g->pendingNotifications);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly; leftover IDs
        // would be told twice.
        g->pendingNotifications.clear();
        VYComponentPropertyListenersRef listeners = nullptr;
        {
            // Held only to fetch and retain the collection. The listeners are called after it is
            // let go, because one that adds or removes a listener takes this same mutex and would
            // otherwise deadlock.
            std::lock_guard<std::mutex> hold(g->listenersLock);
            listeners = g->listeners;
            if (listeners) VYComponentPropertyListenerCollectionRetain(listeners);
        }
        // With no listeners the batch is simply dropped, so a listener added later does not hear
        // of earlier changes.
        if (!listeners) continue;
        for (OSType id : batch)
            VYComponentPropertyListenerCollectionNotifyListeners(listeners, g->self, kStdAudioPropertyClass, id,
                                                                 nullptr, 0);
        // Balances the retain above. If a listener removed the last entry meanwhile,
        // RemovePropertyListener has already given up its own reference.
        VYComponentPropertyListenerCollectionRelease(listeners);
    }
    g->delivering = false;
}

// Each output may be null, and none is written when InfoOf fails.
VYStatus GetPropertyInfo(StdAudioGlobals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                         ComponentValueType* outType, ByteCount* outSize, UInt32* outFlags) {
    Info info;
    if (VYStatus err = InfoOf(g, propClass, propID, info)) return err;
    if (outType) *outType = info.type;
    if (outSize) *outSize = info.size;
    if (outFlags) *outFlags = info.flags;
    return kErrNone;
}

VYStatus GetProperty(StdAudioGlobals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                     ByteCount bufferSize, void* value, ByteCount* outSizeUsed) {
    if (outSizeUsed) *outSizeUsed = 0;
    if (!value) return kErrParam;
    Info info;
    if (VYStatus err = InfoOf(g, propClass, propID, info)) return err;
    // Checked before availability, so a short buffer is reported first even for a value that
    // cannot be read yet.
    if (info.size > bufferSize) return kErrInvalidChannelLayout;  // -2184: the buffer is smaller than the value
    if (info.flags & kGetLater) return kErrNotAvailableYet;
    if (!(info.flags & kGetNow)) {
        // 'cdst' without a get bit means that the converter has no settings, which is answered
        // with a null array and success. The size used stays 0, telling this apart from a real
        // array.
        if (propClass == kStdAudioPropertyClass && propID == FourCC("cdst")) {
            Put(value, static_cast<BKArrayRef>(nullptr));
            return kErrNone;
        }
        return kErrPropertyCannotGetNow;
    }
    if (VYStatus err = Produce(g, propClass, propID, info, bufferSize, value)) return err;
    // Taken from the info obtained before the value was produced, not from what the converter or
    // mixer reports having written.
    if (outSizeUsed)
        *outSizeUsed = propID == FourCC("shee") ? 12 : propID == FourCC("opn?") ? 1 : info.size;
    return kErrNone;
}

VYStatus SetProperty(StdAudioGlobals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                     ByteCount size, const void* value) {
    Info info;
    if (VYStatus err = InfoOf(g, propClass, propID, info)) {
        // Delivers whatever may still be waiting, even though this set changes nothing.
        DeliverNotifications(g);
        return SonorelErrToOrvaneErr(err);
    }
    // Tested before kSetNow, so that a property which is only blocked for the moment, like the
    // preview tokens during the dialog, is not reported as read-only.
    if (info.flags & kSetLater) return kErrNotAvailableYet;
    if (!(info.flags & kSetNow)) return kErrPropertyReadOnly;
    if (propClass == kStdAudioPropertyClass && CheckedValue(propID)) {
        if (!value) return kErrParam;
        if (size < info.size) return kErrPropertySizeMismatch;
    }
    // Any set or delivery that happens inside Rule sees a count above 0 and leaves its IDs queued,
    // so listeners run only once the whole change is in place.
    ++g->notifyNesting;
    const VYStatus err = Rule(g, propClass, propID, size, value);
    --g->notifyNesting;
    // Called whatever Rule returned, because a rule can change state, queue its ID and then fail,
    // as 'crlp' does when the chain cannot be built.
    DeliverNotifications(g);
    return SonorelErrToOrvaneErr(err);
}

VYStatus AddPropertyListener(StdAudioGlobals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                             ComponentPropertyListenerProc proc, void* refcon) {
    // Decided from the tables alone, so that a listener may be added while another thread sets
    // properties.
    if (VYStatus err = NotifiesChanges(propClass, propID)) return err;
    std::lock_guard<std::mutex> hold(g->listenersLock);
    // The collection is made with the first listener. Doing so under the lock keeps two threads
    // from each creating one and losing the other's listener.
    if (!g->listeners)
        if (VYStatus err = VYComponentPropertyListenerCollectionCreate(&g->listeners)) return err;
    return VYComponentPropertyListenerCollectionAddListener(g->listeners, propClass, propID, proc, refcon);
}

VYStatus RemovePropertyListener(StdAudioGlobals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                ComponentPropertyListenerProc proc, void* refcon) {
    std::lock_guard<std::mutex> hold(g->listenersLock);
    // Removing from a collection that does not exist succeeds.
    if (!g->listeners) return kErrNone;
    if (VYStatus err = VYComponentPropertyListenerCollectionRemoveListener(g->listeners, propClass, propID, proc, refcon))
        return err;
    // An empty collection is given up, so DeliverNotifications finds null and the next
    // AddPropertyListener makes a new one. A delivery in progress holds its own reference.
    if (VYComponentPropertyListenerCollectionIsEmpty(g->listeners)) {
        VYComponentPropertyListenerCollectionRelease(g->listeners);
        g->listeners = nullptr;
    }
    return kErrNone;
}

}  // namespace stdaudio
