// MPEG-4 audio sample entries and sound descriptions in both directions, and the small sound-format
// helpers the sound decompressor bridges share.
#include <cstring>
#include <vector>

#include "export/mpeg4/mp4_structures.h"
#include "export/utils/export_utils.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"
#include "host/sound/codec_config.h"
#include "host/sound/weak_sound.h"

namespace {

// Rebuilds the big-endian audio entry of an MPEG-4 file as a sound description, or the reverse, by
// moving the codec's configuration atom between the two layouts. Going out, the atom is taken from
// the 'wave' extension and appended to a fresh version 0 entry. Coming in, a dispatcher reads the
// format code and picks a mapper for AC-3, ALAC or MPEG-4 audio; other formats are copied
// unchanged. The mappers share bounds-checked readers that work on borrowed handle bytes, so an
// entry handle must not be resized or disposed while one runs. Output handles are assigned only on
// success and then belong to the caller.
constexpr OSType kFormatALAC = FourCC("alac");
constexpr OSType kFormatAC3 = FourCC("ac-3");
constexpr OSType kAtomALAC = FourCC("alac");
constexpr OSType kAtomAC3 = FourCC("dac3");
constexpr OSType kAtomChan = FourCC("chan");
constexpr OSType kAtomFrma = FourCC("frma");
constexpr size_t kVersion1EntrySize = 52;  // a version-1 entry's fixed part, before its atoms
constexpr size_t kALACAtomSize = 36;       // header, version and flags, 24 configuration bytes
constexpr size_t kAC3AtomSize = 11;        // header and 3 configuration bytes
constexpr UInt32 kALACFramesPerPacket = 4096;
constexpr UInt32 kAC3FramesPerPacket = 1536;

// A borrowed view of a handle's bytes. It holds the dereferenced pointer, so it is only good while
// the handle stays allocated and keeps its size.
struct Bytes {
    const UInt8* p = nullptr;
    size_t size = 0;  // of the handle
};

// A null handle, an empty master pointer and a zero or negative size all give the same result, a
// null pointer with size 0, so callers need to test only the size before reading.
Bytes BytesOf(Handle h) {
    Bytes b;
    if (h && *h) {
        const Size n = GetHandleSize(h);
        if (n > 0) {
            b.p = reinterpret_cast<const UInt8*>(*h);
            b.size = size_t(n);
        }
    }
    return b;
}

// The entry's declared size, checked against the handle, and where its atoms start (by version).
struct EntryShape {
    size_t declared = 0;
    size_t atoms = 0;
};
// The size check comes first because the version at offset 16 lies inside the fixed part. Version
// 1 puts the atoms at 52; other versions put them right after kAudioSampleEntrySize. A handle
// longer than the declared size is accepted, and the extra bytes are ignored because callers stop
// at `declared`. On success declared >= atoms holds, so callers can subtract the two without
// wrapping.
bool ShapeOf(const Bytes& b, EntryShape* shape) {
    if (b.size < kAudioSampleEntrySize) return false;
    const UInt32 declared = LoadBE32(b.p);
    const UInt16 version = LoadBE16(b.p + 16);
    shape->atoms = version == 1 ? kVersion1EntrySize : kAudioSampleEntrySize;
    if (declared > b.size || declared < shape->atoms) return false;
    shape->declared = declared;
    return true;
}

// The atom at `at` of type `type`, at least `minimum` bytes, inside the entry's declared size.
bool AtomAt(const Bytes& b, size_t at, size_t end, OSType type, size_t minimum, size_t* size) {
    // Testing at > end first keeps the unsigned end - at from wrapping to a huge value. With at
    // equal to end the difference is 0, so an entry with no further atom simply fails here.
    if (at > end || end - at < 8) return false;
    const UInt32 n = LoadBE32(b.p + at);
    // The n < 8 test matters when a caller passes a smaller minimum, since callers subtract the 8
    // header bytes from the size. `size` is left untouched on failure.
    if (LoadBE32(b.p + at + 4) != type || n < minimum || n < 8 || n > end - at) return false;
    *size = n;
    return true;
}

// Copies the bytes into a new handle that the caller owns. A failure shows only as null, so
// callers fetch the status through MemErrorOr.
Handle HandleOf(const void* bytes, size_t size) {
    Handle h = nullptr;
    return PtrToHand(bytes, &h, static_cast<Size>(size)) == kErrNone ? h : nullptr;
}

void PutAtomHeader(std::vector<UInt8>& out, UInt32 size, OSType type) {
    UInt8 header[8];
    StoreBE32(header, size);
    StoreBE32(header + 4, type);
    out.insert(out.end(), header, header + 8);
}

}  // namespace

Boolean IsPCMSoundFormat(OSType format) {
    switch (format) {
        // Format code 0 counts as PCM too, so a description without a format takes the plain copy
        // path when it is mapped to an entry.
        case 0:
        case kSoundFormatNone:
        case kSoundFormatRaw:
        case kSoundFormatTwos:
        case kSoundFormatSowt:
        case kSoundFormatInt24:
        case kSoundFormatInt32:
        case kSoundFormatFloat32:
        case kSoundFormatFloat64:
            return true;
        default:
            return false;
    }
}

// Returns a pointer to the header of the first matching atom, inside the caller's list, not a
// copy. The atom's declared size has already been checked against the list, so a caller may read
// that many bytes from the result. Fewer than 8 bytes left over at the end are ignored.
const UInt8* FindAtomInAtomList(const void* list, size_t length, OSType type) {
    if (!list || length == 0) return nullptr;
    const auto* p = static_cast<const UInt8*>(list);
    size_t at = 0;
    while (at < length && length - at >= 8) {
        const UInt32 size = LoadBE32(p + at);
        // A size below 8 could not hold its own header, and 0 would keep the loop on the same spot
        // forever. One bad size ends the search, because the position of every later atom depends
        // on it.
        if (size < 8 || size > length - at) return nullptr;
        if (LoadBE32(p + at + 4) == type) return p + at;
        at += size;
    }
    return nullptr;
}

// Divides before multiplying, so a partial packet is dropped. With 64 samples per packet and 34
// bytes per frame, 150 samples give 2 packets and 68 bytes.
UInt32 CompressionInfoSamplesToBytes(UInt32 samples, const CompressionInfo* info) {
    if (!info || info->samplesPerPacket == 0) return 0;
    return samples / info->samplesPerPacket * info->bytesPerFrame;
}

// Rounds down to whole frames as well: 100 bytes at 34 bytes per frame and 64 samples per packet
// give 2 * 64 = 128 samples.
UInt32 CompressionInfoBytesToSamples(UInt32 bytes, const CompressionInfo* info) {
    if (!info || info->bytesPerFrame == 0) return 0;
    return bytes / info->bytesPerFrame * info->samplesPerPacket;
}

UInt32 CompressionInfoSamplesToPackets(UInt32 samples, const CompressionInfo* info) {
    if (!info || info->samplesPerPacket == 0) return 0;
    return samples / info->samplesPerPacket;
}

// Nothing is divided here, so a zero samplesPerPacket needs no guard and just yields 0.
UInt32 CompressionInfoPacketsToSamples(UInt32 packets, const CompressionInfo* info) {
    if (!info) return 0;
    return packets * info->samplesPerPacket;
}

// The type code occupies bytes 4 to 7, hence the 8-byte minimum. A different format is a
// successful answer of false; an error leaves *isALAC unwritten.
VYStatus IsALACSampleEntry(Handle entry, Boolean* isALAC) {
    if (!entry || !*entry || !isALAC || GetHandleSize(entry) < 8) return kErrParam;
    *isALAC = LoadBE32(*entry + 4) == kFormatALAC;
    return kErrNone;
}

VYStatus IsAC3SampleEntry(Handle entry, Boolean* isAC3) {
    if (!entry || !*entry || !isAC3 || GetHandleSize(entry) < 8) return kErrParam;
    *isAC3 = LoadBE32(*entry + 4) == kFormatAC3;
    return kErrNone;
}

// ---- Sound description to sample entry ----------------------------------------------------------

VYStatus MP4UtilsMapSoundDescriptionToAudioSampleEntry(SoundDescriptionHandle description, Handle* entryOut) {
    if (!description || !*description || !entryOut) return kErrParam;
    if (GetHandleSize(description) < Size(kSoundDescriptionV0Size)) return kErrParam;
    // The description is switched to native order in place just for the extension lookup, then
    // switched back. No return may be put between the two calls, or the caller's handle would be
    // left in native order and the LoadBE reads below would go wrong.
    EndianSoundDescription_BtoN(description);
    Handle wave = nullptr;
    (void)GetSoundDescriptionExtension(description, &wave, kSoundExtensionWave);
    EndianSoundDescription_NtoB(description);
    const auto* d = reinterpret_cast<const UInt8*>(*description);
    const OSType format = LoadBE32(d + 4);
    if (IsPCMSoundFormat(format)) {
        DisposeHandle(wave);
        // HandToHand replaces the handle variable it is given with the duplicate, so a local is
        // passed to keep the caller's own handle out of the result.
        Handle copy = description;
        if (VYStatus err = HandToHand(&copy)) return err;
        *entryOut = copy;
        return kErrNone;
    }
    std::vector<UInt8> entry(kAudioSampleEntrySize, 0);
    StoreBE32(entry.data() + 4, format);
    std::memcpy(entry.data() + 14, d + 14, 2);  // data reference index
    // Two channels and 16 bits are written whatever the description says. The version at offset 16
    // stays zero, which is why the atoms can follow directly after kAudioSampleEntrySize bytes.
    StoreBE16(entry.data() + 24, 2);
    StoreBE16(entry.data() + 26, 16);
    std::memcpy(entry.data() + 32, d + 32, 4);  // sample rate, 16.16
    const Bytes contents = BytesOf(wave);
    // The codec's configuration atom: from the 'wave' contents; without a 'wave', the description's
    // own extension of that type (descriptions made for MPEG-4 files keep it at the top level).
    auto appendConfiguration = [&](OSType atom) {
        if (const UInt8* found = FindAtomInAtomList(contents.p, contents.size, atom)) {
            // LoadBE32(found) is the atom's full size, header included, so the atom is carried
            // over byte for byte.
            entry.insert(entry.end(), found, found + LoadBE32(found));
            return;
        }
        Handle payload = nullptr;
        const UInt8* bytes = contents.p;
        size_t size = contents.size;
        if (!wave) {
            if (GetSoundDescriptionExtension(description, &payload, atom) != kErrNone) return;
            const Bytes b = BytesOf(payload);
            bytes = b.p;
            size = b.size;
        } else if (atom != kEsdsAtomType || size == 0 || bytes[0] != 0x03) {
            return;  // only a bare ES descriptor (tag 3) stands in for its atom, not other atoms
        }
        if (wave) {  // a bare descriptor: version and flags go in front of it
            PutAtomHeader(entry, static_cast<UInt32>(kEsdsHeaderSize + size), kEsdsAtomType);
            entry.insert(entry.end(), 4, 0);
        } else {     // the extension's payload as stored, version and flags included
            PutAtomHeader(entry, static_cast<UInt32>(8 + size), atom);
        }
        if (size) entry.insert(entry.end(), bytes, bytes + size);
        DisposeHandle(payload);
    };
    // AC-3 keeps its 'dac3' too: an entry without it cannot be decoded.
    if (format == kFormatALAC)
        appendConfiguration(kAtomALAC);
    else if (format == kFormatAC3)
        appendConfiguration(kAtomAC3);
    else if (format == kSoundFormatMPEG4Audio)
        appendConfiguration(kEsdsAtomType);
    DisposeHandle(wave);
    // The limit applies to the complete entry, fixed part included, not just to the configuration
    // atom.
    if (entry.size() > kESDescriptorMaxSize) return kErrParam;
    // The size field can only be filled in now, after the last append has settled the length.
    StoreBE32(entry.data(), static_cast<UInt32>(entry.size()));
    Handle out = HandleOf(entry.data(), entry.size());
    if (!out) return MemErrorOr(kErrMemFull);
    *entryOut = out;
    return kErrNone;
}

// ---- Sample entry to sound description ----------------------------------------------------------

VYStatus MP4UtilsMapMP4AAudioSampleEntryToSoundDescription(Handle entry, SoundDescriptionHandle* description) {
    if (!entry || !description) return kErrParam;
    const Bytes b = BytesOf(entry);
    EntryShape shape;
    if (!ShapeOf(b, &shape) || shape.declared < shape.atoms + kEsdsHeaderSize ||
        LoadBE32(b.p + 4) != kSoundFormatMPEG4Audio)
        return kErrNoSampleDescription;
    size_t atomSize;
    // Asking for one byte beyond the 'esds' header guarantees that the descriptor passed on below
    // is not empty.
    if (!AtomAt(b, shape.atoms, shape.declared, kEsdsAtomType, kEsdsHeaderSize + 1, &atomSize))
        return kErrNoSampleDescription;
    const UInt8* payload = b.p + shape.atoms + 8;  // version and flags, then the descriptor
    const size_t payloadSize = atomSize - 8;
    AudioStreamBasicDescription format{};
    // The two queries start at different places: this one gets the bare descriptor, the layout
    // query the payload with version and flags. For a 51-byte atom, that is 39 bytes here and 43
    // there.
    if (GetMP4ASBDfromESDS(payload + 4, static_cast<UInt32>(payloadSize - 4), &format) != kErrNone)
        return kErrNoSampleDescription;
    AudioChannelLayout layout{};
    UInt32 layoutSize = sizeof layout;
    if (AudioFormatGetProperty(kSonorelFormatProperty_ChannelLayoutFromESDS, static_cast<UInt32>(payloadSize),
                               payload, &layoutSize, &layout) != kErrNone)
        layoutSize = 0;
    // The host's cookie of an MPEG-4 stream is the 'esds' payload, version and flags first.
    SoundDescriptionHandle made = nullptr;
    if (VYSoundDescriptionCreate(&format, layoutSize ? &layout : nullptr, layoutSize, payload,
                                 static_cast<UInt32>(payloadSize), kSoundDescriptionKindMovieLowest,
                                 &made) != kErrNone ||
        !made)
        return kErrNoSampleDescription;
    std::memcpy(*made + 14, b.p + 14, 2);
    *description = made;
    return kErrNone;
}

// Builds a big-endian version 2 description from the 'alac' atom, converts it, and only then adds
// a 'wave' extension holding the original atoms. `built`, `waveHandle` and, on failure,
// `converted` are released here.
VYStatus MP4UtilsMapALACSampleEntryToSoundDescription(Handle entry, SoundDescriptionHandle* description) {
    if (!entry || !description) return kErrParam;
    const Bytes b = BytesOf(entry);
    EntryShape shape;
    if (!ShapeOf(b, &shape) || shape.declared - shape.atoms < 24) return kErrNoSampleDescription;
    size_t alacSize, chanSize = 0;
    if (!AtomAt(b, shape.atoms, shape.declared, kAtomALAC, kALACAtomSize, &alacSize)) return kErrNoSampleDescription;
    const UInt8* alac = b.p + shape.atoms;
    // A 'chan' atom is found only directly behind the 'alac' atom. If it is missing, `chan` may
    // point at the end of the entry and must not be read.
    const bool hasChan = AtomAt(b, shape.atoms + alacSize, shape.declared, kAtomChan, 8, &chanSize);
    const UInt8* chan = alac + alacSize;
    // The configuration starts at byte 12, after the header, version and flags. That puts the bit
    // depth at 17, the channel count at 21 and the sample rate at 32 to 35, the last bytes the
    // 36-byte minimum guarantees.
    const UInt32 bitDepth = alac[17];
    const UInt32 channels = alac[21];
    const UInt32 rate = LoadBE32(alac + 32);
    // The source bit depth becomes a format flag: 16, 20, 24 and 32 map to 1, 2, 3 and 4, and
    // other depths to 0.
    const UInt32 flags = bitDepth == 16 ? 1 : bitDepth == 20 ? 2 : bitDepth == 24 ? 3 : bitDepth == 32 ? 4 : 0;

    UInt8 v2[kSoundDescriptionV2Size] = {};
    StoreBE32(v2, kSoundDescriptionV2Size);
    StoreBE32(v2 + 4, kFormatALAC);
    std::memcpy(v2 + 14, b.p + 14, 2);  // data reference index
    // Data reference indexes count from 1, so a zero in the entry is replaced.
    if (LoadBE16(v2 + 14) == 0) StoreBE16(v2 + 14, 1);
    StoreBE16(v2 + 16, 2);
    StoreBE16(v2 + 24, 3);
    StoreBE16(v2 + 26, 16);
    StoreBE16(v2 + 28, 0xFFFE);
    StoreBE32(v2 + 32, 0x00010000);
    StoreBE32(v2 + 36, kSoundDescriptionV2Size);
    double rateValue = double(rate);
    UInt64 rateBits;
    // The rate is stored as the bit pattern of a 64-bit float, so its bits are copied into an
    // integer for the big-endian store. 44100 becomes 0x40E5888000000000.
    std::memcpy(&rateBits, &rateValue, 8);
    StoreBE64(v2 + 40, rateBits);
    StoreBE32(v2 + 48, channels);
    StoreBE32(v2 + 52, 0x7F000000);
    StoreBE32(v2 + 60, flags);
    StoreBE32(v2 + 68, kALACFramesPerPacket);

    std::vector<UInt8> wave;
    // The order is 'frma' with the format code, the 'alac' atom, 'chan' if present, and an empty
    // atom of type 0 that ends the list. With a 36-byte 'alac' and no 'chan' this makes 12 + 36 +
    // 8 = 56 bytes.
    PutAtomHeader(wave, 12, kAtomFrma);
    wave.insert(wave.end(), 4, 0);
    StoreBE32(wave.data() + 8, kFormatALAC);
    wave.insert(wave.end(), alac, alac + alacSize);
    if (hasChan) wave.insert(wave.end(), chan, chan + chanSize);
    PutAtomHeader(wave, 8, 0);

    Handle built = HandleOf(v2, sizeof v2);
    if (!built) return MemErrorOr(kErrMemFull);
    SoundDescriptionHandle converted = nullptr;
    UInt32 outSize = sizeof converted;
    const VYStatus err = VYConvertSoundDescription(&built, &converted, kSoundDescriptionKind,
                                                   kSoundDescriptionKindLowest, sizeof built, &outSize);
    DisposeHandle(built);
    if (err != kErrNone) return err;
    // A conversion that reports success but yields no description is turned into an error, so the
    // extension is never added to an empty result.
    if (!converted || GetHandleSize(converted) == 0) {
        DisposeHandle(converted);
        return kErrMemFull;
    }
    Handle waveHandle = HandleOf(wave.data(), wave.size());
    const VYStatus added = waveHandle ? WeakAddSoundDescriptionExtension(converted, waveHandle, kSoundExtensionWave)
                                      : MemErrorOr(kErrMemFull);
    DisposeHandle(waveHandle);
    if (added != kErrNone) {
        DisposeHandle(converted);
        return added;
    }
    *description = converted;
    return kErrNone;
}

namespace {

// Picks a layout tag from the AC-3 coding mode (row) and the low-frequency channel (column). The
// low 16 bits of each tag equal the channel count the fallback parser computes, so this table and
// kChannels must change together. Modes 0 and 2 share a row's values, both being two-channel.
AudioChannelLayoutTag AC3LayoutTag(UInt32 acmod, bool lfe) {
    static constexpr AudioChannelLayoutTag kTags[8][2] = {
        {0x00650002, 0x00850003}, {0x00640001, 0x00950002}, {0x00650002, 0x00850003}, {0x00960003, 0x00980004},
        {0x00830003, 0x00990004}, {0x00970004, 0x009A0005}, {0x00840004, 0x008A0005}, {0x00770005, 0x007B0006},
    };
    return kTags[acmod & 7][lfe ? 1 : 0];
}

}  // namespace

VYStatus MP4UtilsMapAC3SampleEntryToSoundDescription(Handle entry, SoundDescriptionHandle* description) {
    if (!entry || !description) return kErrParam;
    const Bytes b = BytesOf(entry);
    EntryShape shape;
    if (!ShapeOf(b, &shape) || shape.declared - shape.atoms <= 9) return kErrNoSampleDescription;
    size_t atomSize;
    // Only the 8 header bytes are required here. A shorter configuration is dealt with below,
    // where it ends in kErrUnsupportedDataFormat.
    if (!AtomAt(b, shape.atoms, shape.declared, kAtomAC3, 8, &atomSize)) return kErrNoSampleDescription;
    const UInt8* dac3 = b.p + shape.atoms;
    AudioStreamBasicDescription format{};
    // Offset 32 holds a 16.16 rate, so its upper half is the whole number of hertz. This value
    // only feeds the format query; both paths below replace it.
    format.mSampleRate = LoadBE16(b.p + 32);
    format.mFormatID = kSonorelFormatAC3;
    AudioChannelLayoutTag tag = 0;
    SonorelFormatInfo info{format, dac3, static_cast<UInt32>(atomSize)};
    UInt32 listSize = 0;
    bool listed = false;
    // An atom too short to hold the configuration is not asked about: the list would be made from
    // its header bytes.
    if (atomSize >= kAC3AtomSize &&
        AudioFormatGetPropertyInfo(kSonorelFormatProperty_FormatList, sizeof info, &info, &listSize) == kErrNone &&
        listSize >= sizeof(SonorelFormatListItem)) {
        std::vector<SonorelFormatListItem> items(listSize / sizeof(SonorelFormatListItem));
        UInt32 size = static_cast<UInt32>(items.size() * sizeof(SonorelFormatListItem));
        if (AudioFormatGetProperty(kSonorelFormatProperty_FormatList, sizeof info, &info, &size, items.data()) ==
                kErrNone &&
            size >= sizeof(SonorelFormatListItem)) {
            // The first item of the returned list supplies both format and layout tag. If either
            // query fails or returns less than one item, `listed` stays false and the atom is
            // parsed by hand.
            format = items[0].mASBD;
            tag = items[0].mChannelLayoutTag;
            listed = true;
        }
    }
    if (!listed) {
        // Rate code 3 has no entry in the three-element kRates, so it must be turned away before
        // the lookup.
        if (atomSize < kAC3AtomSize || (dac3[8] >> 6) == 3) return kErrUnsupportedDataFormat;
        static constexpr UInt32 kRates[3] = {48000, 44100, 32000};
        static constexpr UInt32 kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
        // Byte 8 carries the rate code in its top two bits; byte 9 carries the coding mode in bits
        // 5 to 3 and the low-frequency flag in bit 2. With 0x10 and 0x3C the rate code is 0
        // (48000), the mode 7 and the flag 1, giving 5 + 1 = 6 channels.
        const UInt32 fscod = dac3[8] >> 6;
        const UInt32 acmod = (dac3[9] >> 3) & 7;
        const bool lfe = (dac3[9] >> 2) & 1;
        format.mSampleRate = kRates[fscod];
        format.mChannelsPerFrame = kChannels[acmod] + (lfe ? 1 : 0);
        format.mFramesPerPacket = kAC3FramesPerPacket;
        tag = AC3LayoutTag(acmod, lfe);
    }
    AudioChannelLayout layout{};
    layout.mChannelLayoutTag = tag;
    // The host keeps an AC-3 cookie as the 'dac3' payload, in a 'dac3' extension.
    SoundDescriptionHandle made = nullptr;
    const VYStatus err = VYSoundDescriptionCreate(&format, tag ? &layout : nullptr,
                                                  tag ? SonorelChannelLayoutSize(0) : 0, dac3 + 8,
                                                  static_cast<UInt32>(atomSize - 8), kSoundDescriptionKindMovieLowest,
                                                  &made);
    if (err != kErrNone || !made) return err != kErrNone ? err : kErrMemFull;
    std::memcpy(*made + 14, b.p + 14, 2);
    *description = made;
    return kErrNone;
}

VYStatus MP4UtilsMapAudioSampleEntryToSoundDescription(Handle entry, SoundDescriptionHandle* description) {
    if (!entry || !description) return kErrParam;
    const Bytes b = BytesOf(entry);
    // Versions above 1 are refused here because ShapeOf would treat them like version 0 and look
    // for atoms in the wrong place.
    if (b.size < kAudioSampleEntrySize || LoadBE16(b.p + 16) > 1) return kErrParam;
    const OSType format = LoadBE32(b.p + 4);
    VYStatus err;
    if (format == kFormatAC3)
        err = MP4UtilsMapAC3SampleEntryToSoundDescription(entry, description);
    else if (format == kFormatALAC)
        err = MP4UtilsMapALACSampleEntryToSoundDescription(entry, description);
    else if (format == kSoundFormatMPEG4Audio)
        err = MP4UtilsMapMP4AAudioSampleEntryToSoundDescription(entry, description);
    else {
        Handle copy = entry;
        if (VYStatus e = HandToHand(&copy)) return e;
        *description = copy;
        return kErrNone;
    }
    // Whatever a mapper reports, memory errors included, reaches the caller as
    // kErrNoSampleDescription. Call the mapper directly if the precise status matters.
    return err == kErrNone ? kErrNone : kErrNoSampleDescription;
}
