// The standard audio compression component's settings: the settings state ('ssta', records
// {size, type, data} ended by a 32-bit 0) and the settings atom container ('soun' with its 'audi'
// child and the classic sound-settings atoms), both written and applied; the settings as a string
// and as text; and the codec-settings array rules the settings pane uses.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "compression/audio/std_audio_internal.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/bedrock/property_list.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/audio_description_helpers.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/sound_description.h"
#include "host/text/text_encodings.h"

namespace stdaudio {

namespace {

// Bytes in front of a record's data: a big-endian size word and a type word. The size word counts
// these 8 bytes too, so a record with 4 bytes of data carries the size 12.
constexpr UInt32 kRecordHeader = 8;
// The stored description takes 8 bytes for the sample rate plus eight 32-bit words: 8 + 8 * 4 =
// 40. StoreDescription fills exactly this much, so buffers must be sized with it.
constexpr UInt32 kDescriptionBytes = 40;
constexpr UInt32 kClassicVersion = 0x00030014;
constexpr size_t kMaxSettingsText = 2048;
constexpr UInt8 kUnconvertible = 0xB5;

// ---- Stored forms ----

void StoreDescription(uint8_t* p, const AudioStreamBasicDescription& d) {
    // The rate goes through an integer of the same width so that its bit pattern, not a converted
    // value, is put in big-endian order.
    UInt64 bits;
    std::memcpy(&bits, &d.mSampleRate, 8);
    StoreBE64(p, bits);
    const UInt32 words[8] = {d.mFormatID,       d.mFormatFlags,      d.mBytesPerPacket,  d.mFramesPerPacket,
                             d.mBytesPerFrame,  d.mChannelsPerFrame, d.mBitsPerChannel, d.mReserved};
    for (int i = 0; i < 8; ++i)
        StoreBE32(p + 8 + 4 * i, words[i]);
}

// Mirror of StoreDescription: the word list must keep the same order there and here, or saved
// settings load into the wrong fields. The caller must have checked that 40 bytes are present.
AudioStreamBasicDescription LoadDescription(const uint8_t* p) {
    AudioStreamBasicDescription d{};
    const UInt64 bits = LoadBE64(p);
    std::memcpy(&d.mSampleRate, &bits, 8);
    UInt32* words[8] = {&d.mFormatID,      &d.mFormatFlags,      &d.mBytesPerPacket,  &d.mFramesPerPacket,
                        &d.mBytesPerFrame, &d.mChannelsPerFrame, &d.mBitsPerChannel, &d.mReserved};
    for (int i = 0; i < 8; ++i)
        *words[i] = LoadBE32(p + 8 + 4 * i);
    return d;
}

// A layout is 32-bit words throughout (the coordinates are floats of 32 bits): each word in the
// other order. Trailing bytes that make no word are dropped.
std::vector<uint8_t> LayoutWords(const std::vector<uint8_t>& in, bool toStored) {
    // Dividing and multiplying by 4 rounds down to whole words, so 10 bytes in give 8 out, and
    // neither loop branch can read past the input.
    std::vector<uint8_t> out(in.size() / 4 * 4);
    for (size_t i = 0; i < out.size(); i += 4) {
        if (toStored) {
            UInt32 v;
            std::memcpy(&v, in.data() + i, 4);
            StoreBE32(out.data() + i, v);
        } else {
            const UInt32 v = LoadBE32(in.data() + i);
            std::memcpy(out.data() + i, &v, 4);
        }
    }
    return out;
}

std::vector<uint8_t> Float64Bytes(Float64 v) {
    std::vector<uint8_t> b(8);
    UInt64 bits;
    std::memcpy(&bits, &v, 8);
    StoreBE64(b.data(), bits);
    return b;
}

Float64 LoadFloat64(const uint8_t* p) {
    const UInt64 bits = LoadBE64(p);
    Float64 v;
    std::memcpy(&v, &bits, 8);
    return v;
}

std::vector<uint8_t> Word(UInt32 v) {
    std::vector<uint8_t> b(4);
    StoreBE32(b.data(), v);
    return b;
}

std::vector<uint8_t> Half(UInt16 v) {
    std::vector<uint8_t> b(2);
    StoreBE16(b.data(), v);
    return b;
}

// Rounds to the nearest whole rate and puts it in the upper 16 bits, leaving the fraction 0. For
// example 44099.6 becomes 44100, stored as 0xAC440000. Rates of 0 or below give 0, and from 65535
// up the result stays at 0xFFFF0000, as a larger whole part would not fit in 16 bits.
UInt32 Fixed1616(Float64 rate) {
    const Float64 units = std::floor(rate + 0.5);
    return units <= 0 ? 0 : units >= 65535.0 ? 0xFFFF0000u : static_cast<UInt32>(units) << 16;
}

// Where the settings go: records of the settings state, or atoms under 'audi' and 'soun'.
struct Writer {
    // Selects the target of Put: atoms when true, the records vector when false. It must be set
    // before WriteSettings runs, since that creates the container on the strength of it.
    bool container = false;
    // Created by WriteSettings. The Writer has no destructor, so GetSettings either hands this
    // container to its caller or disposes of it after a failure.
    VYAtomContainer atoms = nullptr;
    std::vector<uint8_t> records;

    VYStatus Atom(OSType parentType, OSType type, const std::vector<uint8_t>& data) {
        // Both parents are looked up afresh for each insertion, so no atom reference is kept while
        // the container grows. A parentType other than 'soun' means 'audi'. The parent must
        // already exist, otherwise the call ends in kErrAtomNotFound.
        VYAtom soun = VYFindChildByID(atoms, kParentAtomIsContainer, FourCC("soun"), 1, nullptr);
        VYAtom parent = parentType == FourCC("soun") ? soun : VYFindChildByID(atoms, soun, FourCC("audi"), 1, nullptr);
        if (!parent) return kErrAtomNotFound;
        return VYInsertChild(atoms, parent, type, 1, 0, static_cast<int32_t>(data.size()),
                             data.empty() ? nullptr : data.data(), nullptr);
    }
    // An item of the output's settings: an 'audi' atom or a record.
    VYStatus Put(OSType type, const std::vector<uint8_t>& data) {
        if (container) return Atom(FourCC("audi"), type, data);
        // Keeps header plus data within 0x7FFFFFF0, so the sum cannot wrap in the 32-bit size
        // word.
        if (data.size() > 0x7FFFFFF0u - kRecordHeader) return kErrParam;
        const size_t at = records.size();
        records.resize(at + kRecordHeader + data.size());
        // The size is that of the whole record, which is what lets ReadRecords step over types it
        // does not know. Records follow each other with no padding: a one-byte 'reco' takes 9
        // bytes, and the next record starts at an odd offset.
        StoreBE32(&records[at], static_cast<UInt32>(kRecordHeader + data.size()));
        StoreBE32(&records[at + 4], type);
        if (!data.empty()) std::memcpy(&records[at + kRecordHeader], data.data(), data.size());
        return kErrNone;
    }
};

// The classic sound-settings atoms of a version 0 or 1 output sound description; false (nothing
// written) for another version.
VYStatus WriteClassicAtoms(StdAudioGlobals* g, Writer& w, SoundDescriptionHandle sd, bool* written) {
    *written = false;
    const Size size = GetHandleSize(reinterpret_cast<Handle>(sd));
    // The furthest field read below is the 4-byte rate at offset 32, hence the minimum of 36
    // bytes. A shorter or absent description is not an error; the classic atoms are just left out.
    if (!sd || !*sd || size < 36) return kErrNone;
    const auto* p = reinterpret_cast<const uint8_t*>(*reinterpret_cast<Handle>(sd));
    // The fields are read at their fixed big-endian offsets in the sound description: format at 4,
    // version at 16, channels at 24, sample size at 26 and the 16.16 rate at 32. The copied values
    // go out in the same widths, which the classic branch of ReadContainer expects.
    const UInt16 version = LoadBE16(p + 16);
    if (version > 1) return kErrNone;
    const UInt32 rateField = LoadBE32(p + 32);
    if (VYStatus err = w.Atom(FourCC("soun"), FourCC("ssct"), Word(LoadBE32(p + 4)))) return err;
    if (VYStatus err = w.Atom(FourCC("soun"), FourCC("ssrt"), Word(rateField))) return err;
    Float64 converterRate = 0;
    UInt32 rateSize = sizeof converterRate;
    // The source rate is worth an atom here when it differs from the output rate and fits the
    // 16-bit whole part of a 16.16 value. A source of 96000 is therefore skipped in this classic
    // form, while 'aisr' can still carry it as a Float64.
    const Float64 source = g->inDesc.mSampleRate;
    if (source != g->outDesc.mSampleRate && source <= 65535.0 &&
        AudioConverterGetProperty(g->outConverter, kSonorelConverterOutputSampleRate, &rateSize, &converterRate) ==
            kErrNone)
        if (VYStatus err = w.Atom(FourCC("soun"), FourCC("ssir"), Word(Fixed1616(source)))) return err;
    if (VYStatus err = w.Atom(FourCC("soun"), FourCC("ssss"), Half(LoadBE16(p + 26)))) return err;
    if (VYStatus err = w.Atom(FourCC("soun"), FourCC("sscc"), Half(LoadBE16(p + 24)))) return err;
    Handle wave = nullptr;
    if (GetSoundDescriptionExtension(sd, &wave, kSoundExtensionWave) == kErrNone && wave) {
        const Size n = GetHandleSize(wave);
        // The extension's bytes are copied out first so that the handle can be disposed of before
        // the insertion, whose failure returns early. ReadContainer passes these bytes to
        // ReadCodecData when it has no 'audi' atom to go by.
        std::vector<uint8_t> bytes;
        if (n > 0 && *wave) bytes.assign(reinterpret_cast<const uint8_t*>(*wave), reinterpret_cast<const uint8_t*>(*wave) + n);
        DisposeHandle(wave);
        if (VYStatus err = w.Atom(FourCC("soun"), FourCC("cdec"), bytes)) return err;
    }
    *written = true;
    return kErrNone;
}

// Writes the items in one order for both forms, with Put choosing between atom and record. On an
// error it returns at once and leaves a partly built container in w.atoms for GetSettings to
// dispose of.
VYStatus WriteSettings(StdAudioGlobals* g, Writer& w) {
    std::vector<uint8_t> desc(kDescriptionBytes);
    StoreDescription(desc.data(), g->outDesc);
    bool classic = false;
    if (w.container) {
        if (VYStatus err = VYNewAtomContainer(&w.atoms)) return err;
        if (VYStatus err = VYInsertChild(w.atoms, kParentAtomIsContainer, FourCC("soun"), 1, 0, 0, nullptr, nullptr))
            return err;
        // 'audi' starts as an empty child of 'soun' and has to exist before the first Put, because
        // Atom looks it up and fails without it.
        if (VYStatus err = w.Atom(FourCC("soun"), FourCC("audi"), {})) return err;
        if (VYStatus err = w.Put(FourCC("osbd"), desc)) return err;
        SoundDescriptionHandle sd = nullptr;
        ByteCount used = 0;
        // The classic atoms are an extra: when the component yields no sound description, classic
        // stays false and the rest is written as usual. The handle received belongs to this code,
        // so it is disposed of before the error from WriteClassicAtoms is looked at.
        if (VYGetComponentProperty(g->self, kStdAudioPropertyClass, FourCC("osdh"), sizeof sd, &sd, &used) ==
                kErrNone &&
            sd) {
            const VYStatus err = WriteClassicAtoms(g, w, sd, &classic);
            DisposeHandle(reinterpret_cast<Handle>(sd));
            if (err) return err;
        }
    } else if (VYStatus err = w.Put(FourCC("osbd"), desc)) {
        return err;
    }
    Float64 converterRate = 0;
    UInt32 rateSize = sizeof converterRate;
    // The source rate is saved when the converter answers for its output sample rate property. The
    // value fetched is not used; the query serves as a test, and what gets stored is the rate of
    // inDesc.
    if (g->outConverter &&
        AudioConverterGetProperty(g->outConverter, kSonorelConverterOutputSampleRate, &rateSize, &converterRate) ==
            kErrNone)
        if (VYStatus err = w.Put(FourCC("aisr"), Float64Bytes(g->inDesc.mSampleRate))) return err;
    // The codec's own settings, else (a codec that keeps none) its cookie.
    bool wroteSettings = false;
    UInt32 flags = 0;
    // The property's flags are asked for first, and the settings are fetched when bit 0x8 is set.
    // Apply makes the matching test with bit 0x2 before it sets the same property.
    if (VYGetComponentPropertyInfo(g->self, kStdAudioPropertyClass, FourCC("cdst"), nullptr, nullptr, &flags) ==
            kErrNone &&
        (flags & 0x8)) {
        BKArrayRef settings = nullptr;
        ByteCount used = 0;
        if (VYGetComponentProperty(g->self, kStdAudioPropertyClass, FourCC("cdst"), sizeof settings, &settings, &used) ==
                kErrNone &&
            settings) {
            BKDataRef xml = nullptr;
            // An empty array, or one that cannot be turned into XML, leaves wroteSettings false,
            // so the cookie is written in its place.
            if (BKArrayGetCount(settings) > 0 && BKPropertyListCreateXMLData(settings, &xml) == kErrNone) {
                const UInt8* p = BKDataGetBytePtr(xml);
                // The vector copies the XML, so both objects can be released before the error
                // check and no path leaks them.
                const VYStatus err = w.Put(FourCC("cdst"), std::vector<uint8_t>(p, p + BKDataGetLength(xml)));
                BKRelease(xml);
                BKRelease(settings);
                if (err) return err;
                wroteSettings = true;
            } else {
                BKRelease(settings);
            }
        }
    }
    if (!wroteSettings && g->outMagicCookie)
        if (VYStatus err = w.Put(FourCC("kuki"), *g->outMagicCookie)) return err;
    // The layout is held in native byte order in the globals; passing true turns its words to
    // big-endian for storage.
    if (g->outChannelLayout)
        if (VYStatus err = w.Put(FourCC("clay"), LayoutWords(*g->outChannelLayout, true))) return err;
    if (VYStatus err = w.Put(FourCC("reco"), {g->rateIsRecommended})) return err;
    if (VYStatus err = w.Put(FourCC("qlty"), Word(g->renderQuality))) return err;
    if (w.container) {
        // Eight bytes with the version in the first word and zeros in the second. The buffer is
        // reused for 'soun', whose version becomes kClassicVersion if the classic atoms were
        // written, while 'audi' keeps the component's own.
        std::vector<uint8_t> vers(8, 0);
        StoreBE32(vers.data(), kStdAudioCompressionVersion);
        if (VYStatus err = w.Atom(FourCC("audi"), FourCC("vers"), vers)) return err;
        StoreBE32(vers.data(), classic ? kClassicVersion : kStdAudioCompressionVersion);
        if (VYStatus err = w.Atom(FourCC("soun"), FourCC("vers"), vers)) return err;
    } else {
        // The zero size word that ends the list. ReadRecords rejects data that runs out without
        // it, so even a list with no records needs these four bytes.
        w.records.insert(w.records.end(), 4, 0);
    }
    return kErrNone;
}

// ---- Reading ----

// What a saved setup holds, before it is applied.
struct Working {
    AudioStreamBasicDescription description{};
    Bytes cookie;
    Bytes layout;
    // Owned by this struct and released by the destructor. A copy of a Working would release the
    // same array twice, so it is passed by reference throughout.
    BKArrayRef settings = nullptr;
    Float64 sourceRate = 0;
    UInt8 recommended = 0;
    // Wider than the stored 32-bit value so that the full unsigned range can be told from "none
    // read": a stored 0xFFFFFFFF arrives as 4294967295, not as -1.
    SInt64 renderQuality = -1;  // -1: none read
    SInt32 codecQuality = -1;
    // True when the description came from the classic items, which lack the packet and frame
    // sizes; Apply then derives those. It stays false when a full 'osbd' was read.
    bool classic = false;
    bool sawDescription = false;
    ~Working() { BKRelease(settings); }
};

// The classic data format as a description's format, depth and flags (-206 when the output cannot
// take it).
VYStatus MapClassicFormat(StdAudioGlobals* g, OSType classic, Working& w, bool* depthFromSampleSize) {
    // Fills in the format, the flags and, where the classic code fixes it, the depth. Rate and
    // channels are left to the caller. When depthFromSampleSize comes back true, the caller has to
    // take the depth from the separate sample size item.
    AudioStreamBasicDescription& d = w.description;
    *depthFromSampleSize = false;
    switch (classic) {
        case 0:
        case FourCC("NONE"):
        case FourCC("raw "):
        case FourCC("twos"):
            d.mFormatID = kSonorelFormatLinearPCM;
            d.mFormatFlags = 0xE;
            *depthFromSampleSize = true;
            break;
        case FourCC("sowt"):
            d.mFormatID = kSonorelFormatLinearPCM;
            d.mFormatFlags = 0xC;
            *depthFromSampleSize = true;
            break;
        case FourCC("in24"):
        case FourCC("in32"):
            d.mFormatID = kSonorelFormatLinearPCM;
            // These codes name their own depth, so the sample size item is not needed for them:
            // 'in24' gives 24 and 'in32' gives 32.
            d.mBitsPerChannel = classic == FourCC("in24") ? 24 : 32;
            d.mFormatFlags = 0xE;
            break;
        case FourCC("23ni"):
            d.mFormatID = kSonorelFormatLinearPCM;
            d.mBitsPerChannel = 32;
            d.mFormatFlags = 0xC;
            break;
        case FourCC("fl32"):
        case FourCC("fl64"):
            d.mFormatID = kSonorelFormatLinearPCM;
            d.mBitsPerChannel = classic == FourCC("fl32") ? 32 : 64;
            d.mFormatFlags = 0xB;
            break;
        case FourCC("mp4a"):
            // The sound description's code for AAC differs from the format ID used in the stream
            // description, so it is translated; the other compressed codes pass through unchanged
            // below.
            d.mFormatID = FourCC("aac ");
            break;
        default:
            d.mFormatID = classic;
            break;
    }
    // With no list there is no restriction. The list is a packed run of 32-bit IDs in native
    // order, compared after the mapping above, so an 'mp4a' setting is looked up as 'aac '. An
    // empty list refuses each format.
    if (g->availableFormats) {
        const std::vector<uint8_t>& f = *g->availableFormats;
        bool found = false;
        for (size_t i = 0; i + 4 <= f.size() && !found; i += 4) {
            UInt32 v;
            std::memcpy(&v, f.data() + i, 4);
            found = v == d.mFormatID;
        }
        if (!found) return kErrFormatUnsupported;
    }
    return kErrNone;
}

VYStatus ReadSettingsArray(const uint8_t* p, size_t n, BKArrayRef* out) {
    BKTypeRef list = nullptr;
    if (VYStatus err = BKPropertyListCreateFromXMLData(p, n, &list)) return err;
    // The property list may parse well and still not be an array. The cast further down relies on
    // this test.
    if (BKGetTypeID(list) != kBKArrayTypeID) {
        BKRelease(list);
        return kErrParam;
    }
    // If an earlier 'cdst' record already filled the slot, that array is released and the later
    // one takes its place. From here the reference belongs to the caller.
    BKRelease(*out);
    *out = static_cast<BKArrayRef>(list);
    return kErrNone;
}

// The settings-state records. Each record must lie inside what remains.
VYStatus ReadRecords(StdAudioGlobals* g, const uint8_t* p, size_t n, Working& w) {
    bool depthFromSize = false;
    UInt32 classicBits = 0;
    // Here at never passes n, because a record is accepted only if its size is at most n - at; the
    // unsigned subtraction therefore cannot wrap. With n = 16, a 12-byte 'qlty' record moves at to
    // 12, and the remaining 4 bytes must hold the ending 0.
    for (size_t at = 0;;) {
        if (n - at < 4) return kErrParam;  // the terminating 0 is missing
        const UInt32 size = LoadBE32(p + at);
        if (size == 0) break;
        // A size below 8 would make the data length wrap around, and one beyond the remaining
        // bytes would read past the end.
        if (size < kRecordHeader || size > n - at) return kErrParam;
        const OSType type = LoadBE32(p + at + 4);
        const uint8_t* data = p + at + kRecordHeader;
        const size_t length = size - kRecordHeader;
        switch (type) {
            case FourCC("osbd"):
                if (length < kDescriptionBytes) return kErrParam;
                w.description = LoadDescription(data);
                w.sawDescription = true;
                break;
            case FourCC("kuki"):
                w.cookie = std::vector<uint8_t>(data, data + length);
                break;
            case FourCC("clay"):
                w.layout = LayoutWords(std::vector<uint8_t>(data, data + length), false);
                break;
            case FourCC("cdst"):
                if (VYStatus err = ReadSettingsArray(data, length, &w.settings)) return err;
                break;
            case FourCC("aisr"):
                if (length < 8) return kErrParam;
                // A source description that was chosen explicitly keeps its rate; the saved one is
                // then ignored. The same rule guards the other places where sourceRate is read.
                if (!g->inDescChosen) w.sourceRate = LoadFloat64(data);
                break;
            case FourCC("reco"):
                if (length < 1) return kErrParam;
                w.recommended = data[0] ? 1 : 0;
                break;
            case FourCC("qlty"):
            // Both types land in the same field, so if a list has both, the later record counts.
            case FourCC("srcq"):
                if (length < 4) return kErrParam;
                w.renderQuality = LoadBE32(data);
                break;
            case FourCC("cdec"):
                // This one item can supply both the cookie and the codec quality, which is why
                // Apply discards the two together on a mismatch.
                ReadCodecData(data, length, &w.cookie, &w.codecQuality);
                break;
            case FourCC("ssct"):
                if (length < 4) return kErrParam;
                if (VYStatus err = MapClassicFormat(g, LoadBE32(data), w, &depthFromSize)) return err;
                w.classic = true;
                break;
            case FourCC("ssrt"):
                if (length < 4) return kErrParam;
                // A 16.16 fixed-point rate: 0xAC440000 / 65536 = 44100.
                w.description.mSampleRate = LoadBE32(data) / 65536.0;
                break;
            case FourCC("ssss"):
                if (length < 2) return kErrParam;
                // Kept aside until the loop ends, since 'ssss' may come before or after the 'ssct'
                // record that decides whether it is needed.
                classicBits = LoadBE16(data);
                break;
            case FourCC("sscc"):
                if (length < 2) return kErrParam;
                w.description.mChannelsPerFrame = LoadBE16(data);
                break;
            case FourCC("ssir"):
                if (length < 4) return kErrParam;
                if (!g->inDescChosen) w.sourceRate = LoadBE32(data) / 65536.0;
                break;
            default:
                // Unknown types are passed over by their size, so settings with additional records
                // still load.
                break;
        }
        at += size;
    }
    // Done after the loop because the order of records is not fixed. For 'twos' with a sample size
    // of 16 the depth becomes 16, while 'in24' keeps its own 24. A full description then clears
    // classic, so Apply uses its fields as they are and does not derive them.
    if (w.classic && (depthFromSize || w.description.mBitsPerChannel == 0)) w.description.mBitsPerChannel = classicBits;
    if (w.sawDescription) w.classic = false;
    return kErrNone;
}

// An atom's bytes (empty when it has none).
std::vector<uint8_t> AtomBytes(VYAtomContainer c, VYAtom atom) {
    // A null atom, a failed lookup and an atom without data give the same empty vector. Callers
    // can thus pass a child lookup straight in and test the size alone. The bytes are copied, so
    // the result does not depend on the container.
    int32_t size = 0;
    Ptr data = nullptr;
    if (!atom || VYGetAtomDataPtr(c, atom, &size, &data) != kErrNone || size <= 0 || !data) return {};
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + size);
}

VYStatus ReadContainer(StdAudioGlobals* g, VYAtomContainer c, Working& w) {
    // Validation comes before any lookup, so a malformed container is refused before its atoms are
    // walked.
    if (VYStatus err = VYValidateAtomContainer(c)) return err;
    const VYAtom soun = VYFindChildByID(c, kParentAtomIsContainer, FourCC("soun"), 1, nullptr);
    if (!soun) return kErrSettingsNotFound;
    auto child = [&](VYAtom parent, OSType type) { return VYFindChildByID(c, parent, type, 1, nullptr); };
    const VYAtom audi = child(soun, FourCC("audi"));
    // When 'audi' is present the classic atoms are not consulted at all. Within it the description
    // is required, while the other items may be missing and then leave the defaults of Working.
    if (audi) {
        const std::vector<uint8_t> desc = AtomBytes(c, child(audi, FourCC("osbd")));
        if (desc.size() < kDescriptionBytes) return kErrAtomNotFound;
        w.description = LoadDescription(desc.data());
        const std::vector<uint8_t> rate = AtomBytes(c, child(audi, FourCC("aisr")));
        if (rate.size() == 8 && !g->inDescChosen) w.sourceRate = LoadFloat64(rate.data());
        if (const VYAtom a = child(audi, FourCC("cdst"))) {
            const std::vector<uint8_t> xml = AtomBytes(c, a);
            // Settings that are present but do not parse as an array fail the whole read, unlike
            // an absent 'cdst', which is accepted.
            if (VYStatus err = ReadSettingsArray(xml.data(), xml.size(), &w.settings)) return err;
        }
        if (const VYAtom a = child(audi, FourCC("kuki"))) w.cookie = AtomBytes(c, a);
        if (const VYAtom a = child(audi, FourCC("clay"))) w.layout = LayoutWords(AtomBytes(c, a), false);
        const std::vector<uint8_t> reco = AtomBytes(c, child(audi, FourCC("reco")));
        if (!reco.empty()) w.recommended = reco[0] ? 1 : 0;
        std::vector<uint8_t> quality = AtomBytes(c, child(audi, FourCC("qlty")));
        // 'srcq' is a fallback, read when 'qlty' is absent or shorter than a word.
        if (quality.size() < 4) quality = AtomBytes(c, child(audi, FourCC("srcq")));
        if (quality.size() >= 4) w.renderQuality = LoadBE32(quality.data());
    } else {
        const std::vector<uint8_t> format = AtomBytes(c, child(soun, FourCC("ssct")));
        if (format.size() < 4) return kErrAtomNotFound;
        bool depthFromSize = false;
        const OSType classic = LoadBE32(format.data());
        if (VYStatus err = MapClassicFormat(g, classic, w, &depthFromSize)) return err;
        AudioStreamBasicDescription& d = w.description;
        // The sample size is demanded for linear PCM whose code does not give the depth. 'fl32'
        // has 32 already, and a compressed format goes through without 'ssss'.
        if (d.mFormatID == kSonorelFormatLinearPCM && (depthFromSize || d.mBitsPerChannel == 0)) {
            const std::vector<uint8_t> bits = AtomBytes(c, child(soun, FourCC("ssss")));
            if (bits.size() < 2) return kErrAtomNotFound;
            d.mBitsPerChannel = LoadBE16(bits.data());
            // For 'raw ' the depth decides the sign: 8-bit samples are unsigned, so the signed
            // flag set by MapClassicFormat is cleared, and at other depths it stays set.
            if (classic == FourCC("raw ")) {
                if (d.mBitsPerChannel == 8) {
                    d.mFormatFlags &= ~kSonorelFormatFlagIsSignedInteger;
                } else {
                    d.mFormatFlags |= kSonorelFormatFlagIsSignedInteger;
                }
            }
        }
        const std::vector<uint8_t> channels = AtomBytes(c, child(soun, FourCC("sscc")));
        const std::vector<uint8_t> rate = AtomBytes(c, child(soun, FourCC("ssrt")));
        // Without an 'audi' atom these are the sole source of channels and rate, so both are
        // required.
        if (channels.size() < 2 || rate.size() < 4) return kErrAtomNotFound;
        d.mChannelsPerFrame = LoadBE16(channels.data());
        d.mSampleRate = LoadBE32(rate.data()) / 65536.0;
        const std::vector<uint8_t> source = AtomBytes(c, child(soun, FourCC("ssir")));
        if (source.size() >= 4 && !g->inDescChosen) w.sourceRate = LoadBE32(source.data()) / 65536.0;
        if (const VYAtom a = child(soun, FourCC("cdec"))) {
            const std::vector<uint8_t> data = AtomBytes(c, a);
            ReadCodecData(data.data(), data.size(), &w.cookie, &w.codecQuality);
        }
        w.classic = true;
    }
    return kErrNone;
}

// An AAC cookie written by one release of a transcoding product carries 120 kbit/s where the user
// chose 128: for those products (host settings, none by default) at a version 2.1, the rate is
// mended before it is applied.
constexpr char kAACBitRateProducts[] = "StdAudioAACBitRateFix";

void PatchCompatibility(Working& w) {
    // The fixed offsets below make sense for this one shape of cookie, so format and exact length
    // are checked before a byte is read. With 39 bytes, the words at 18 and 22 end at 26, well
    // inside.
    if (w.description.mFormatID != FourCC("aac ") || !w.cookie || w.cookie->size() != 39) return;
    if (LoadBE32(w.cookie->data() + 22) != 120000) return;
    const std::string identifier = VYGetMainBundleIdentifier();
    if (identifier.empty()) return;
    const std::vector<std::string> products = VYGetProductIdentifiers(kAACBitRateProducts);
    if (std::find(products.begin(), products.end(), identifier) == products.end()) return;
    const std::string version = VYGetMainBundleVersion();
    // The dot after 2.1 matters: "2.1" and "2.1.3" match, while "2.10" does not.
    if (version != "2.1" && !version.starts_with("2.1.")) return;
    // Both rate words are set, though the word at 22 alone was tested. The change is made in the
    // cookie read from the settings, before Apply compares it with the current one.
    StoreBE32(w.cookie->data() + 18, 128000);
    StoreBE32(w.cookie->data() + 22, 128000);
}

VYStatus Apply(StdAudioGlobals* g, Working& w) {
    // A cookie made for another format must not reach the new output. The codec quality goes with
    // it, since it may have come from the same 'cdec' data.
    if (w.cookie && MagicCookieObviouslyMismatchesCompressionFormat(w.cookie, &w.description, true)) {
        w.cookie.reset();
        w.codecQuality = -1;
    }
    // 5. The source's rate.
    if (w.sourceRate != 0 && w.sourceRate != g->inDesc.mSampleRate) {
        g->inDesc.mSampleRate = w.sourceRate;
        QueueNotification(g, FourCC("isbd"));
    }
    // 6.
    AudioStreamBasicDescription& d = w.description;
    if (w.classic) {
        // Cleared so that the call below works out the sizes from depth and channels. Stale values
        // would otherwise be taken as given.
        if (d.mFormatID == kSonorelFormatLinearPCM) d.mBytesPerFrame = d.mBytesPerPacket = d.mFramesPerPacket = 0;
        FillOutBasicDescriptionFieldsCompletely(&d, w.cookie ? w.cookie->data() : nullptr,
                                                w.cookie ? static_cast<UInt32>(w.cookie->size()) : 0);
        // One and two channels have an obvious layout, so a tag-only layout replaces whatever was
        // read. With other counts the layout stays as it was, which for a classic container is
        // none.
        if (d.mChannelsPerFrame == 1 || d.mChannelsPerFrame == 2) {
            std::vector<uint8_t> l(SonorelChannelLayoutSize(1), 0);
            const AudioChannelLayoutTag tag =
                d.mChannelsPerFrame == 1 ? kSonorelChannelLayoutTag_Mono : kSonorelChannelLayoutTag_Stereo;
            std::memcpy(l.data(), &tag, sizeof tag);
            w.layout = std::move(l);
        }
    } else if (w.recommended) {
        // A recommended rate is not a fixed one, so the saved number is dropped. The comparison
        // further down accordingly ignores a rate difference in this case.
        d.mSampleRate = 0;
    }
    // 7-9.
    if (std::memcmp(&d, &g->outDesc, sizeof d) != 0) {
        QueueNotification(g, FourCC("osbd"));
        if (d.mFormatID != g->outDesc.mFormatID) QueueNotification(g, FourCC("opn?"));
        // The old description has to be remembered before the next line overwrites it.
        if (g->outDesc.mFormatID == kSonorelFormatLinearPCM) g->lastLPCMDesc = g->outDesc;
        g->outDesc = d;
    }
    // An absent cookie is a value as well: if the settings hold none, the current cookie is
    // cleared. 'cdst' is announced too, as the codec's settings change along with it.
    if (!DataValuesAreEqual(w.cookie, g->outMagicCookie)) {
        QueueNotification(g, FourCC("kuki"));
        QueueNotification(g, FourCC("cdst"));
        g->outMagicCookie = w.cookie;
        if (g->debug) {
            if (w.cookie) {
                PrintMagicCookie(stderr, "StdAudio Set Settings changed outMagicCookie:", w.cookie->data(),
                                 static_cast<UInt32>(w.cookie->size()));
            } else {
                std::fprintf(stderr, "\t\tStdAudio Set Settings changed outMagicCookie to NULL\n");
            }
        }
    }
    if (!LayoutsAreEquivalent(w.layout, g->outChannelLayout)) {
        QueueNotification(g, FourCC("clay"));
        g->outChannelLayout = w.layout;
    }
    // 10.
    if (VYStatus err = SetOutputDescriptionForFormat(g, d.mFormatID, true)) return err;
    // 11. The codec's settings go only to a chain that is what was asked for.
    const AudioStreamBasicDescription& now = g->outDesc;
    // Compares the outcome with the request. Flags are ignored for AAC and when the request left
    // them 0; a rate is ignored when it is the recommended one.
    const bool differs = now.mFormatID != d.mFormatID || now.mChannelsPerFrame != d.mChannelsPerFrame ||
                         now.mBitsPerChannel != d.mBitsPerChannel ||
                         (now.mSampleRate != d.mSampleRate && !w.recommended) ||
                         (d.mFormatID != FourCC("aac ") && d.mFormatFlags != 0 && d.mFormatFlags != now.mFormatFlags);
    // The render quality is applied even if the output came out different from the request; what
    // follows is tied to the codec and is skipped in that case.
    if (w.renderQuality >= 0) {
        const UInt32 q = static_cast<UInt32>(w.renderQuality);
        if (VYStatus err = SetSelf(g, FourCC("qlty"), sizeof q, &q)) return err;
    }
    if (!differs) {
        if (w.codecQuality >= 0 && g->outConverter) {
            const UInt32 q = static_cast<UInt32>(w.codecQuality);
            // The result is not checked: a codec that refuses the quality does not make the whole
            // setup fail.
            AudioConverterSetProperty(g->outConverter, kSonorelConverterCodecQuality, sizeof q, &q);
        }
        UInt32 flags = 0;
        if (w.settings &&
            VYGetComponentPropertyInfo(g->self, kStdAudioPropertyClass, FourCC("cdst"), nullptr, nullptr, &flags) ==
                kErrNone &&
            (flags & 0x2))
            if (VYStatus err = SetSelf(g, FourCC("cdst"), sizeof w.settings, &w.settings)) return err;
    }
    return kErrNone;
}

}  // namespace

VYStatus GetSettings(StdAudioGlobals* g, Handle* out, bool asContainer) {
    if (!out) return kErrParam;
    *out = nullptr;
    Writer w;
    w.container = asContainer;
    // WriteSettings may stop halfway; the container it began is disposed of here, so the caller
    // sees either a complete handle or null.
    const VYStatus err = WriteSettings(g, w);
    if (err) {
        VYDisposeAtomContainer(w.atoms);
        return err;
    }
    if (asContainer) {
        *out = w.atoms;
        return kErrNone;
    }
    Handle h = nullptr;
    // Copies the records into a handle that the caller then owns.
    if (VYStatus e = PtrToHand(w.records.data(), &h, static_cast<Size>(w.records.size()))) return e;
    *out = h;
    return kErrNone;
}

VYStatus SetSettings(StdAudioGlobals* g, Handle settings, bool fromContainer) {
    if (!settings || !*settings) return kErrParam;
    bool saved = false;
    // The outermost call takes a snapshot of the present state, always in record form. A call made
    // while one is held takes no second snapshot, so the first state remains the one to go back
    // to.
    if (!g->savedSettingsForRestore) {
        Handle state = nullptr;
        if (VYStatus err = GetSettings(g, &state, false)) return err;
        g->savedSettingsForRestore = state;
        saved = true;
    }
    // Raised while the settings are read and applied, and lowered again on success and failure
    // alike before DeliverNotifications is reached. No return may be added between the two.
    ++g->notifyNesting;
    VYStatus err;
    {
        // The inner scope ends the life of the Working, and releases its array, before any restore
        // begins.
        Working w;
        if (fromContainer) {
            err = ReadContainer(g, settings, w);
        } else {
            const Size n = GetHandleSize(settings);
            err = n > 0 ? ReadRecords(g, reinterpret_cast<const uint8_t*>(*settings), static_cast<size_t>(n), w)
                        : kErrParam;
        }
        // The mend applies to containers alone; a state in record form is put back exactly as it
        // was saved.
        if (!err && fromContainer) PatchCompatibility(w);
        if (!err) err = Apply(g, w);
    }
    --g->notifyNesting;
    if (!err) g->outDescChosen = 1;
    if (saved) {
        Handle state = g->savedSettingsForRestore;
        // On failure the snapshot is applied again while savedSettingsForRestore is still set, so
        // that a nested call does not snapshot the half-changed state. The field is cleared before
        // the handle is disposed of, so it never points to a dead handle. The caller receives the
        // original error, not the result of the restore.
        if (err) SetSelf(g, FourCC("ssta"), sizeof state, &state);
        g->savedSettingsForRestore = nullptr;
        DisposeHandle(state);
    }
    // Reached on failure too, so whatever was queued before the error is also dealt with. With the
    // record form, delivery is not done here.
    if (fromContainer) DeliverNotifications(g);
    return err;
}

VYStatus CopySettingsAsString(StdAudioGlobals* g, BKStringRef* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    const Bytes& layout = g->outChannelLayout;
    const Bytes& cookie = g->outMagicCookie;
    SoundDescriptionHandle sd = nullptr;
    // Builds a temporary sound description from the current output and lets the summary property
    // word it. From here on sd must be disposed of, which is why the steps below have no early
    // return.
    if (VYStatus err = VYSoundDescriptionCreate(
            &g->outDesc, layout ? reinterpret_cast<const AudioChannelLayout*>(layout->data()) : nullptr,
            layout ? static_cast<UInt32>(layout->size()) : 0, cookie ? cookie->data() : nullptr,
            cookie ? static_cast<UInt32>(cookie->size()) : 0, kSoundDescriptionKindMovieVersion2, &sd))
        return SonorelErrToOrvaneErr(err);
    // Puts the output's own format ID in the format field at offset 4, so that the field matches
    // outDesc. The size test makes sure the word lies inside the handle.
    if (GetHandleSize(reinterpret_cast<Handle>(sd)) >= 8) StoreBE32(*reinterpret_cast<Handle>(sd) + 4, g->outDesc.mFormatID);
    VYStatus err = kErrNone;
    // Adds details the description itself does not carry. A failure is passed over, since the
    // summary can do without the extra item.
    auto extend = [&](OSType type, const std::vector<uint8_t>& bytes) {
        Handle h = nullptr;
        if (PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size())) != kErrNone) return;
        AddSoundDescriptionExtension(sd, h, type);
        DisposeHandle(h);
    };
    if (g->rateIsRecommended) extend(kSoundExtensionRecommendedRate, {1});
    UInt32 bitRate = 0, size = sizeof bitRate;
    // The bit rate is added when a converter exists and reports one other than 0.
    if (g->outConverter &&
        AudioConverterGetProperty(g->outConverter, kSonorelConverterEncodeBitRate, &size, &bitRate) == kErrNone &&
        bitRate != 0)
        extend(kSoundExtensionBitRate, Word(bitRate));
    BKStringRef text = nullptr;
    err = SonorelErrToOrvaneErr(VYSoundDescriptionGetProperty(sd, kSoundDescriptionPropertyClass,
                                                              kVYSoundDescSummaryText, sizeof text,
                                                              &text, nullptr));
    DisposeHandle(reinterpret_cast<Handle>(sd));
    if (!err) *out = text;
    return err;
}

VYStatus GetSettingsAsText(StdAudioGlobals* g, Handle* out) {
    if (!out) return kErrParam;
    BKStringRef text = nullptr;
    if (VYStatus err = CopySettingsAsString(g, &text)) return err;
    // The text is limited to this many bytes. It is converted to the application's encoding, and
    // used tells how much of the buffer was filled.
    std::vector<UInt8> bytes(kMaxSettingsText);
    BKIndex used = 0;
    BKStringGetBytes(text, BKRangeMake(0, BKStringGetLength(text)),
                     static_cast<BKStringEncoding>(GetApplicationTextEncoding()), kUnconvertible, false, bytes.data(),
                     static_cast<BKIndex>(bytes.size()), &used);
    BKRelease(text);
    if (used <= 0) return kErrNone;
    Handle h = nullptr;
    if (VYStatus err = PtrToHand(bytes.data(), &h, static_cast<Size>(used))) return err;
    *out = h;
    return kErrNone;
}

namespace {

bool StringEquals(BKTypeRef s, const char* text) {
    // The type is tested before the cast, so a value of another kind, such as a number, compares
    // as unequal.
    if (BKGetTypeID(s) != kBKStringTypeID) return false;
    BKStringRef want = BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8);
    const bool same = want && BKStringCompare(static_cast<BKStringRef>(s), want, 0) == 0;
    BKRelease(want);
    return same;
}

BKTypeRef Value(BKTypeRef dict, const char* key) {
    if (BKGetTypeID(dict) != kBKDictionaryTypeID) return nullptr;
    BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
    // The value is borrowed from the dictionary and must not be released by the caller. It lives
    // as long as the dictionary holds it.
    BKTypeRef v = k ? BKDictionaryGetValue(static_cast<BKDictionaryRef>(dict), k) : nullptr;
    BKRelease(k);
    return v;
}

}  // namespace

VYStatus SettingsSetParameter(BKArrayRef settings, const char* converter, const char* key, UInt32 index) {
    if (!settings || !converter || !key) return kErrParam;
    for (BKIndex i = 0; i < BKArrayGetCount(settings); ++i) {
        BKTypeRef stage = BKArrayGetValueAtIndex(settings, i);
        // The first stage with the wanted name settles the matter: if it lacks the key, the search
        // ends with kErrCodecSettingNotFound and later stages of the same name are not tried.
        if (!StringEquals(Value(stage, "converter"), converter)) continue;
        BKTypeRef parameters = Value(stage, "parameters");
        if (BKGetTypeID(parameters) != kBKArrayTypeID) return kErrCodecSettingNotFound;
        auto list = static_cast<BKArrayRef>(parameters);
        for (BKIndex j = 0; j < BKArrayGetCount(list); ++j) {
            BKTypeRef parameter = BKArrayGetValueAtIndex(list, j);
            if (!StringEquals(Value(parameter, "key"), key)) continue;
            // The entry has to exist already, as this changes a value and does not add one.
            if (!Value(parameter, "current value")) return kErrCodecSettingNotFound;
            const SInt32 v = static_cast<SInt32>(index);
            BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
            BKStringRef k = BKStringCreateWithCString(nullptr, "current value", kBKStringEncodingUTF8);
            // The change is made in place inside the array passed in, so its parameter
            // dictionaries must be mutable even though the array is handed over as a plain
            // BKArrayRef.
            const bool ok = n && k &&
                            BKDictionaryReplaceValue(static_cast<BKMutableDictionaryRef>(const_cast<void*>(parameter)),
                                                     k, n);
            // The number and the key were created here and are released whether or not the
            // replacement worked.
            BKRelease(n);
            BKRelease(k);
            return ok ? kErrNone : kErrParam;
        }
        return kErrCodecSettingNotFound;
    }
    return kErrCodecSettingNotFound;
}

namespace {

// A parameter's "hint" (false when it has none that reads as a number).
bool Hint(BKTypeRef parameter, SInt32* hint) {
    BKTypeRef v = Value(parameter, "hint");
    // Relies on the short circuit: the cast and the read happen after the type is known to be a
    // number, and hint is left alone otherwise.
    return BKGetTypeID(v) == kBKNumberTypeID && BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt32Type, hint);
}

// The keys the pane leaves to its own controls (channels, rate, priming and quality).
bool KeyShownElsewhere(BKTypeRef parameter) {
    BKTypeRef key = Value(parameter, "key");
    for (const char* k : {"Channel Configuration", "Sample Rate", "Priming Method", "Quality"})
        if (StringEquals(key, k)) return true;
    return false;
}

}  // namespace

bool SettingsParamShouldBeExcluded(const SettingsPaneFlags* pane, BKTypeRef parameter, bool* advanced) {
    if (advanced) *advanced = false;
    if (!pane || !parameter) return true;
    // The key test comes first and returns with advanced still false, so a parameter left out by
    // its key is not reported as advanced.
    if (!pane->dontFilterSettings && KeyShownElsewhere(parameter)) return true;
    SInt32 hint = 0;
    // A parameter without a readable hint is shown and counts as not advanced.
    if (!Hint(parameter, &hint)) return false;
    // Set before the two tests below, so it holds even for a parameter that is then left out. With
    // hint 3 and showHiddenSettings off, the result is true and advanced is true; with hint 1 and
    // showAdvancedSettings on, the parameter is shown and advanced is true.
    if (advanced) *advanced = (hint & 0x1) != 0;
    if ((hint & 0x2) && !pane->showHiddenSettings) return true;
    if ((hint & 0x1) && !pane->showAdvancedSettings) return true;
    return false;
}

bool SettingsConverterHasParams(const SettingsPaneFlags* pane, BKTypeRef converter, bool* hasAdvanced) {
    if (hasAdvanced) *hasAdvanced = false;
    if (!pane || !converter) return false;
    // With filtering on, the sample rate converter's stage counts as having nothing to show,
    // whatever its parameters are.
    if (!pane->dontFilterSettings && StringEquals(Value(converter, "converter"), "SampleRateConverter")) return false;
    BKTypeRef parameters = Value(converter, "parameters");
    if (BKGetTypeID(parameters) != kBKArrayTypeID) return false;
    auto list = static_cast<BKArrayRef>(parameters);
    bool shown = false, anyAdvanced = false;
    // The two answers are independent, so the loop runs until both are true or the list ends. With
    // one parameter of hint 1 and showAdvancedSettings off, shown stays false while anyAdvanced
    // becomes true.
    for (BKIndex i = 0; i < BKArrayGetCount(list) && !(shown && anyAdvanced); ++i) {
        BKTypeRef parameter = BKArrayGetValueAtIndex(list, i);
        bool advanced = false;
        const bool excluded = SettingsParamShouldBeExcluded(pane, parameter, &advanced);
        if (!excluded) shown = true;
        // Advanced among those not left out by their key (a hidden or advanced one left out by its
        // hint still counts).
        if (advanced && (pane->dontFilterSettings || !KeyShownElsewhere(parameter))) anyAdvanced = true;
    }
    if (hasAdvanced) *hasAdvanced = anyAdvanced;
    return shown;
}

}  // namespace stdaudio
