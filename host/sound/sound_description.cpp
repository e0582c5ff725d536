/*
 * Reads, edits and builds sound descriptions: big-endian records in a handle, with a fixed part in
 * version 0, 1 or 2 and a list of extension atoms after it. Reading starts with BytesOf and
 * ReadFixed, whose checked sizes the atom walk and the derivation of formats, cookies and layouts
 * rely on. Edits go through Splice, which rebuilds the record and resizes the handle, so pointers
 * taken from it before are stale afterwards. Building goes the other way: PlanOf judges what the
 * older versions can express, VersionFor picks one, and FixedFor and Build write it. No state is
 * kept between calls.
 */
#include "host/sound/sound_description.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/sound/channel_layout.h"
#include "host/sound/codec_config.h"
#include "host/sound/compression_info.h"

namespace {

constexpr VYStatus kMalformed = kErrBadPublicMovieAtom;
// A 32-bit size, which counts these 8 bytes too, and then the 32-bit type.
constexpr size_t kAtomHeader = 8;
// A 'chan' payload begins with 4 bytes of version and flags; the layout itself starts after them,
// hence this offset in all the code that reads or writes one.
constexpr size_t kChanVersionFlags = 4;

// The fixed part of a description, read and checked.
struct FixedPart {
    size_t size = 0;   // the size field (never beyond the handle)
    size_t fixed = 0;  // where the extensions start
    OSType format = 0;
    SInt16 version = 0;
    UInt32 channels = 0;
    UInt32 sampleSize = 0;
    SInt16 compressionID = 0;
    // Comes from a 16.16 number in versions 0 and 1, and from a 64-bit float in version 2.
    double rate = 0;
    // Version 1.
    UInt32 samplesPerPacket = 0, bytesPerPacket = 0, bytesPerFrame = 0, bytesPerSample = 0;
    // Version 2.
    UInt32 v2Flags = 0, v2Bits = 0, v2BytesPerPacket = 0, v2FramesPerPacket = 0;
};

// The bytes of a description handle: its block and size, or nothing.
struct Bytes {
    // Borrowed from the handle, not copied: resizing the handle leaves it dangling.
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Every kind of unusable handle gives an empty result, which ReadFixed turns into kErrParam, so
// callers need no check of their own.
Bytes BytesOf(SoundDescriptionHandle h) {
    if (!h || !IsValidHandle(h) || !*h) return {};
    const Size n = GetHandleSize(h);
    if (n <= 0) return {};
    return {reinterpret_cast<const uint8_t*>(*h), static_cast<size_t>(n)};
}

VYStatus ReadFixed(const Bytes& b, FixedPart& f) {
    if (!b.data) return kErrParam;
    if (b.size < kSoundDescriptionV0Size) return kMalformed;
    f.size = LoadBE32(b.data);
    // The stated size must cover the smallest fixed part and stay inside the handle. Bytes of the
    // handle past that size are ignored from here on.
    if (f.size < kSoundDescriptionV0Size || f.size > b.size) return kMalformed;
    f.format = LoadBE32(b.data + 4);
    f.version = LoadBES16(b.data + 16);
    f.channels = LoadBE16(b.data + 24);
    f.sampleSize = LoadBE16(b.data + 26);
    f.compressionID = LoadBES16(b.data + 28);
    f.rate = LoadBE32(b.data + 32) / 65536.0;
    if (f.version < 0) return kMalformed;
    if (f.version == 0) {
        f.fixed = kSoundDescriptionV0Size;
    } else if (f.version == 1) {
        // Checked before the four version-1 fields are read, as a version-0 sized record ends
        // where they begin.
        if (f.size < kSoundDescriptionV1Size) return kMalformed;
        f.fixed = kSoundDescriptionV1Size;
        f.samplesPerPacket = LoadBE32(b.data + 36);
        f.bytesPerPacket = LoadBE32(b.data + 40);
        f.bytesPerFrame = LoadBE32(b.data + 44);
        f.bytesPerSample = LoadBE32(b.data + 48);
    } else {
        // Versions above 2 come here too and are read with the version-2 layout.
        if (f.size < kSoundDescriptionV2Size) return kMalformed;
        // Version 2 states where its extensions begin, so a fixed part longer than the known
        // fields is stepped over rather than read as atoms.
        const UInt32 structSize = LoadBE32(b.data + 36);
        if (structSize < kSoundDescriptionV2Size || structSize > f.size) return kMalformed;
        f.fixed = structSize;
        uint64_t bits = LoadBE64(b.data + 40);
        // The rate is stored as the bits of a double. It replaces the 16.16 value read above, just
        // as the 32-bit channel count below replaces the 16-bit one.
        std::memcpy(&f.rate, &bits, sizeof f.rate);
        f.channels = LoadBE32(b.data + 48);
        f.v2Bits = LoadBE32(b.data + 56);
        f.v2Flags = LoadBE32(b.data + 60);
        f.v2BytesPerPacket = LoadBE32(b.data + 64);
        f.v2FramesPerPacket = LoadBE32(b.data + 68);
    }
    return kErrNone;
}

// One atom of an extension list: where its header starts and its whole size.
struct AtomAt {
    size_t offset = 0;
    // Includes the 8 header bytes.
    size_t size = 0;
    // Zero can stand for the top level because offset 0 is the description's own size field, where
    // no atom can begin.
    size_t container = 0;  // offset of the enclosing 'wave' atom, or 0 at the top level
};

// Walks the atoms in [begin, end): calls visit(type, offset, size) for each, stopping
// when visit returns true. Trailing zero bytes shorter than a header and a zero size
// end the list; any other size that does not fit is malformed.
template <class Visit>
VYStatus WalkAtoms(const uint8_t* data, size_t begin, size_t end, Visit visit) {
    size_t pos = begin;
    while (pos < end) {
        const size_t left = end - pos;
        // Too short for a header: four zero bytes at the end are accepted as a terminator, but any
        // other leftover is damage.
        if (left < kAtomHeader) {
            for (size_t i = pos; i < end; ++i)
                if (data[i]) return kMalformed;
            return kErrNone;
        }
        const UInt32 size = LoadBE32(data + pos);
        if (size == 0) return kErrNone;
        // A size of at least 8 guarantees that the walk moves on, and comparing with `left` keeps
        // the next position within `end`.
        if (size < kAtomHeader || size > left) return kMalformed;
        // Stopping at a hit means that damage further along the list goes unnoticed in this walk.
        if (visit(LoadBE32(data + pos + 4), pos, static_cast<size_t>(size))) return kErrNone;
        pos += size;
    }
    return kErrNone;
}

// The first atom of that type: top level first, then inside 'wave'. kErrAtomNotFound
// when there is none; kMalformed when a list it had to read is damaged.
VYStatus FindExtension(const Bytes& b, const FixedPart& f, OSType type, AtomAt& found) {
    // Two passes: the first looks through the top level and remembers the first 'wave' atom on the
    // way, the second looks inside that one. A match at the top level therefore wins even when it
    // comes after the 'wave' atom.
    bool hit = false;
    AtomAt wave;
    bool haveWave = false;
    VYStatus err = WalkAtoms(b.data, f.fixed, f.size, [&](OSType t, size_t at, size_t size) {
        // Tested before the 'wave' check, so a search for 'wave' itself finds the atom rather than
        // its contents.
        if (t == type) {
            found = {at, size, 0};
            hit = true;
            return true;
        }
        if (t == kSoundExtensionWave && !haveWave) {
            wave = {at, size, 0};
            haveWave = true;
        }
        return false;
    });
    if (err) return err;
    if (hit) return kErrNone;
    if (!haveWave) return kErrAtomNotFound;
    err = WalkAtoms(b.data, wave.offset + kAtomHeader, wave.offset + wave.size,
                    [&](OSType t, size_t at, size_t size) {
                        if (t != type) return false;
                        // The enclosing atom's offset goes along because Splice has to correct its
                        // size as well.
                        found = {at, size, wave.offset};
                        hit = true;
                        return true;
                    });
    if (err) return err;
    return hit ? kErrNone : kErrAtomNotFound;
}

// The payload of an extension, or nothing (with its status).
VYStatus ExtensionPayload(const Bytes& b, const FixedPart& f, OSType type, const uint8_t** payload,
                       size_t* size) {
    // The payload pointer leads into the description's own block and is valid until the handle
    // changes. On failure neither output is written, and an atom of a bare header gives size 0.
    AtomAt at;
    if (VYStatus err = FindExtension(b, f, type, at)) return err;
    *payload = b.data + at.offset + kAtomHeader;
    *size = at.size - kAtomHeader;
    return kErrNone;
}

// Replaces bytes [offset, offset + removed) of the description with `insert`, keeps
// the description's size field (and the enclosing 'wave' atom's) in step, and drops
// anything the handle held beyond the description.
VYStatus Splice(SoundDescriptionHandle h, const FixedPart& f, size_t offset, size_t removed,
             const uint8_t* insert, size_t inserted, size_t container) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(*h);
    // Works on a copy cut at the stated size, so the handle is untouched until the resize below.
    std::vector<uint8_t> bytes(data, data + f.size);
    const size_t newSize = f.size - removed + inserted;
    if (newSize > 0xFFFFFFFFu) return kErrParam;
    bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(offset),
                bytes.begin() + static_cast<ptrdiff_t>(offset + removed));
    bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(offset), insert, insert + inserted);
    // Replacing a 20-byte atom with one of 28 bytes takes a 100-byte description to 108; if the
    // atom sat in a 60-byte 'wave', that atom's size becomes 68.
    StoreBE32(bytes.data(), static_cast<UInt32>(newSize));
    if (container) {
        // The container begins before the spliced bytes, so its offset still holds after the erase
        // and insert.
        const UInt32 waveSize = LoadBE32(bytes.data() + container);
        StoreBE32(bytes.data() + container, static_cast<UInt32>(waveSize - removed + inserted));
    }
    if (VYStatus err = VYSetHandleSize(h, static_cast<Size>(newSize))) return err;
    // The handle is dereferenced again because resizing may have moved its block.
    std::memcpy(*h, bytes.data(), newSize);
    return kErrNone;
}

std::vector<uint8_t> MakeAtom(OSType type, const uint8_t* payload, size_t size) {
    std::vector<uint8_t> atom(kAtomHeader + size);
    StoreBE32(atom.data(), static_cast<UInt32>(atom.size()));
    StoreBE32(atom.data() + 4, type);
    // An empty payload may come with a null pointer, which memcpy must not be given.
    if (size) std::memcpy(atom.data() + kAtomHeader, payload, size);
    return atom;
}

VYStatus ReplaceOrAppend(SoundDescriptionHandle h, OSType type, const uint8_t* payload, size_t size) {
    const Bytes b = BytesOf(h);
    FixedPart f;
    if (VYStatus err = ReadFixed(b, f)) return err;
    // Both the atom's size and the new total have to fit 32-bit size fields.
    if (size > 0xFFFFFFFFu - kAtomHeader - f.size) return kErrParam;
    // The payload is copied into the new atom before the handle is resized, so it may even point
    // into the description.
    const std::vector<uint8_t> atom = MakeAtom(type, payload, size);
    AtomAt at;
    const VYStatus found = FindExtension(b, f, type, at);
    // An existing atom is replaced where it stands, also inside 'wave', so no second one of its
    // type is added. A new one goes to the end of the top level.
    if (found == kErrNone) return Splice(h, f, at.offset, at.size, atom.data(), atom.size(), at.container);
    // A damaged list is reported, not appended to.
    if (found != kErrAtomNotFound) return found;
    return Splice(h, f, f.size, 0, atom.data(), atom.size(), 0);
}

// ---------------------------------------------------------------------------------
// Stream descriptions.

void SetPCM(AudioStreamBasicDescription& d, UInt32 channels, UInt32 bits, SonorelFormatFlags flags) {
    d.mFormatID = kSonorelFormatLinearPCM;
    d.mFormatFlags = flags | kSonorelFormatFlagIsPacked;
    d.mBitsPerChannel = bits;
    d.mChannelsPerFrame = channels;
    // Sample sizes round up to whole bytes: 24-bit stereo takes 2 * 3 = 6 bytes per frame.
    d.mBytesPerFrame = channels * ((bits + 7) / 8);
    d.mBytesPerPacket = d.mBytesPerFrame;
    d.mFramesPerPacket = 1;
}

// True when 'enda' says little-endian; absent means big-endian.
bool LittleEndian(const Bytes& b, const FixedPart& f) {
    const uint8_t* p;
    size_t n;
    // A payload shorter than the 16-bit value, or a damaged list, also counts as big-endian.
    if (ExtensionPayload(b, f, kSoundExtensionEndian, &p, &n) != kErrNone || n < 2) return false;
    return LoadBE16(p) != 0;
}

SonorelFormatFlags LosslessDepthFlags(UInt32 bits) {
    switch (bits) {
        case 16:
            return kLosslessSourceBitDepth16;
        case 20:
            return kLosslessSourceBitDepth20;
        case 24:
            return kLosslessSourceBitDepth24;
        case 32:
            return kLosslessSourceBitDepth32;
        default:
            // A depth without a flag of its own is not an error; the format simply carries no
            // flags.
            return 0;
    }
}

VYStatus CheckRange(const AudioStreamBasicDescription& d) {
    // Written as a negated comparison so that NaN is refused too, which the raw double of a
    // version-2 description can hold.
    if (!(d.mSampleRate > 0.0) || d.mSampleRate > kMaxSoundSampleRate) return kErrParam;
    if (d.mChannelsPerFrame == 0 || d.mChannelsPerFrame > kMaxAudioChannels) return kErrParam;
    return kErrNone;
}

// Derives two formats: `stored` for the data as it lies in the file and `decoded` for the rate,
// channels and frames per packet its decoder gives. They differ where an AAC configuration
// announces an extension; elsewhere they are equal. Configuration atoms, where present, outrank
// the fixed fields.
VYStatus StreamFormats(const Bytes& b, const FixedPart& f, AudioStreamBasicDescription& stored,
                       AudioStreamBasicDescription& decoded) {
    stored = AudioStreamBasicDescription{};
    stored.mSampleRate = f.rate;
    stored.mChannelsPerFrame = f.channels;
    stored.mFormatID = f.format;
    const UInt32 ch = f.channels;
    // A version-1 record with zero samples per packet says nothing about packets and is treated
    // like version 0.
    const bool v1 = f.version == 1 && f.samplesPerPacket != 0;
    OSType format = f.format;
    if (format == 0) format = kSoundFormatRaw;
    // Without a format code the sample size decides: 8 bits means raw, any other size twos, which
    // then accepts 16 and refuses the rest.
    if (format == kSoundFormatNone) format = f.sampleSize == 8 ? kSoundFormatRaw : kSoundFormatTwos;
    bool decodedDiffers = false;
    decoded = stored;

    if (f.version >= 2) {
        if (format == kSoundFormatLPCM) {
            stored.mFormatID = kSonorelFormatLinearPCM;
            stored.mFormatFlags = f.v2Flags;
            stored.mBitsPerChannel = f.v2Bits;
            stored.mBytesPerPacket = f.v2BytesPerPacket;
            stored.mFramesPerPacket = f.v2FramesPerPacket;
            // Bytes per frame have a meaning just where a packet is one frame; the check below
            // refuses everything else.
            stored.mBytesPerFrame = f.v2FramesPerPacket == 1 ? f.v2BytesPerPacket : 0;
            if (f.v2Bits == 0 || f.v2Bits > 64 || f.v2FramesPerPacket != 1) return kErrParam;
            const UInt32 perChannel = (f.v2Bits + 7) / 8;
            const bool nonInterleaved = f.v2Flags & kSonorelFormatFlagIsNonInterleaved;
            if (ch == 0 || ch > kMaxAudioChannels) return kErrParam;
            // The stated packet size must match tightly packed samples: 24-bit stereo needs 6
            // bytes interleaved and 3 when each channel has its own buffer. 24-bit samples in
            // 4-byte containers are refused.
            if (f.v2BytesPerPacket != (nonInterleaved ? perChannel : perChannel * ch)) return kErrParam;
            decoded = stored;
            return CheckRange(stored);
        }
        // For compressed data this is a starting point; the cases below overwrite it where the
        // format or its configuration atom knows better.
        stored.mBytesPerPacket = f.v2BytesPerPacket;
        stored.mFramesPerPacket = f.v2FramesPerPacket;
    }

    switch (format) {
        case kSoundFormatRaw:
            // Raw is 8 bits whatever the record's sample size says.
            SetPCM(stored, ch, 8, 0);
            break;
        case kSoundFormatTwos:
            if (f.sampleSize != 8 && f.sampleSize != 16) return kErrParam;
            SetPCM(stored, ch, f.sampleSize, kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian);
            break;
        case kSoundFormatSowt:
            if (f.sampleSize != 8 && f.sampleSize != 16) return kErrParam;
            SetPCM(stored, ch, f.sampleSize, kSonorelFormatFlagIsSignedInteger);
            break;
        case kSoundFormatInt24:
        case kSoundFormatInt32:
        case kSoundFormatFloat32:
        case kSoundFormatFloat64: {
            const bool isFloat = format == kSoundFormatFloat32 || format == kSoundFormatFloat64;
            // The code fixes the width here, so the record's sample size is not consulted.
            const UInt32 bits = format == kSoundFormatInt24 ? 24 : format == kSoundFormatFloat64 ? 64 : 32;
            SonorelFormatFlags flags = isFloat ? kSonorelFormatFlagIsFloat : kSonorelFormatFlagIsSignedInteger;
            // These four codes do not name a byte order themselves; the 'enda' extension does, and
            // big-endian holds without it.
            if (!LittleEndian(b, f)) flags |= kSonorelFormatFlagIsBigEndian;
            SetPCM(stored, ch, bits, flags);
            break;
        }
        case kSonorelFormatULaw:
        case kSonorelFormatALaw:
            stored.mBytesPerPacket = ch;
            stored.mFramesPerPacket = 1;
            stored.mBytesPerFrame = ch;
            stored.mBitsPerChannel = 8;
            break;
        case kSonorelFormatIMA4:
            // One channel's 64 samples take 34 bytes, a 2-byte header and 32 bytes of 4-bit
            // samples, so a stereo packet has 68.
            stored.mBytesPerPacket = 34 * ch;
            stored.mFramesPerPacket = 64;
            break;
        case kSonorelFormatMPEGLayer3:
        case kSonorelFormatMP3InWave:
            stored.mFormatID = kSonorelFormatMPEGLayer3;
            // The frames vary in length, so no packet size is given.
            stored.mBytesPerPacket = 0;
            // 44100 Hz gives 1152 frames per packet, 22050 Hz gives 576: the lower-rate MPEG
            // versions use half-length Layer 3 frames.
            stored.mFramesPerPacket = f.rate >= 32000 ? 1152 : 576;
            break;
        case kSoundFormatMPEG4Audio: {
            const uint8_t* p;
            size_t n;
            EsdsInfo es;
            // This code cannot be interpreted without its descriptor, so a missing 'esds' makes
            // the whole description invalid, while a damaged one keeps its own status.
            if (VYStatus err = ExtensionPayload(b, f, kSoundExtensionEsds, &p, &n))
                return err == kErrAtomNotFound ? kErrParam : err;
            if (VYStatus err = ParseEsds(p, n, es)) return err;
            // The same code may carry MPEG audio or AC-3; the descriptor's object type tells
            // which, before AAC is assumed.
            if (es.objectTypeIndication == kEsdsObjectMPEG2Layer3 ||
                es.objectTypeIndication == kEsdsObjectMPEG1Audio) {
                stored.mFormatID = kSonorelFormatMPEGLayer3;
                stored.mFramesPerPacket = f.rate >= 32000 ? 1152 : 576;
                break;
            }
            if (es.objectTypeIndication == kEsdsObjectAC3) {
                stored.mFormatID = kSonorelFormatAC3;
                stored.mFramesPerPacket = 1536;
                break;
            }
            stored.mFormatID = kSonorelFormatMPEG4AAC;
            // Stands when the descriptor holds no decoder configuration; the rate and channels
            // then remain those of the fixed part.
            stored.mFramesPerPacket = 1024;
            if (es.specificInfo) {
                AudioSpecificConfig asc;
                if (VYStatus err = ParseAudioSpecificConfig(es.specificInfo, es.specificInfoSize, asc))
                    return err;
                const UInt32 frames = asc.frameLength960 ? 960 : 1024;
                stored.mSampleRate = asc.sampleRate;
                // A configuration may leave its channel count at 0; the description's count then
                // stays.
                if (asc.channels) stored.mChannelsPerFrame = asc.channels;
                stored.mFramesPerPacket = frames;
                decoded = stored;
                // Spectral band replication: `stored` keeps the core's rate and `decoded` takes
                // the extension's. A 22050 Hz core of 1024 frames with a 44100 Hz extension
                // decodes to 2048 frames per packet, so a packet lasts equally long in both.
                if (asc.sbr) {
                    stored.mFormatID = decoded.mFormatID =
                        asc.ps ? kSonorelFormatMPEG4AAC_HE_V2 : kSonorelFormatMPEG4AAC_HE;
                    decoded.mSampleRate = asc.extensionRate;
                    if (asc.extensionRate == 2 * asc.sampleRate) decoded.mFramesPerPacket = 2 * frames;
                    // Parametric stereo makes two channels out of a mono core, so just the decoded
                    // side changes.
                    if (asc.ps && stored.mChannelsPerFrame == 1) decoded.mChannelsPerFrame = 2;
                }
                // Keeps the common assignment after the switch from overwriting `decoded`. It is
                // set without an extension as well, where both are equal anyway.
                decodedDiffers = true;
            }
            break;
        }
        case kSonorelFormatLossless: {
            const uint8_t* p;
            size_t n;
            AlacConfig alac;
            // The configuration is optional here: if it is missing, the packet length of a
            // version-1 record serves instead. One that is found but does not parse is an error.
            if (ExtensionPayload(b, f, kSoundExtensionALAC, &p, &n) == kErrNone) {
                if (VYStatus err = ParseAlacConfig(p, n, alac)) return err;
                stored.mFormatFlags = LosslessDepthFlags(alac.bitDepth);
                stored.mFramesPerPacket = alac.frameLength;
                stored.mChannelsPerFrame = alac.channels;
                if (alac.sampleRate) stored.mSampleRate = alac.sampleRate;
            } else if (v1) {
                stored.mFramesPerPacket = f.samplesPerPacket;
            }
            break;
        }
        case kSoundFormatFLAC: {
            const uint8_t* p;
            size_t n;
            FlacStreamInfo info;
            stored.mFormatID = kSonorelFormatFLAC;
            if (VYStatus err = ExtensionPayload(b, f, kSoundExtensionFLAC, &p, &n))
                return err == kErrAtomNotFound ? kErrParam : err;
            if (VYStatus err = ParseFlacConfig(p, n, info)) return err;
            stored.mFormatFlags = LosslessDepthFlags(info.bitsPerSample);
            // With varying block sizes there is no fixed number of frames, which 0 expresses.
            stored.mFramesPerPacket = info.minBlockSize == info.maxBlockSize ? info.maxBlockSize : 0;
            stored.mChannelsPerFrame = info.channels;
            stored.mSampleRate = info.sampleRate;
            break;
        }
        case kSonorelFormatAC3: {
            const uint8_t* p;
            size_t n;
            AC3Config ac3;
            // The frame length holds for AC-3 in general; the optional configuration atom corrects
            // just the rate and the channels.
            stored.mFramesPerPacket = 1536;
            if (ExtensionPayload(b, f, kSoundExtensionAC3, &p, &n) == kErrNone) {
                if (VYStatus err = ParseAC3Config(p, n, ac3)) return err;
                stored.mSampleRate = ac3.sampleRate;
                stored.mChannelsPerFrame = ac3.channels;
            }
            break;
        }
        default:
            // DV audio and every other compressed code: what a version-1 description says.
            if (v1) {
                stored.mFramesPerPacket = f.samplesPerPacket;
                // The record's bytesPerFrame covers a packet of all channels, while its
                // bytesPerPacket is for one channel; FixedFor writes them that way too.
                stored.mBytesPerPacket = f.bytesPerFrame;
            }
            break;
    }
    if (!decodedDiffers) decoded = stored;
    // Runs after the configuration atoms have had their say, so a rate or channel count taken from
    // one of them is checked as well.
    if (VYStatus err = CheckRange(stored)) return err;
    return CheckRange(decoded);
}

// The configuration atom a format stores its cookie in; 0 when it keeps none.
OSType CookieAtom(OSType format) {
    // Takes the description's format code, not the stream's format ID: the three AAC format IDs,
    // for instance, all come here as kSoundFormatMPEG4Audio.
    switch (format) {
        case kSoundFormatMPEG4Audio:
            return kSoundExtensionEsds;
        case kSonorelFormatLossless:
            return kSoundExtensionALAC;
        case kSoundFormatFLAC:
            return kSoundExtensionFLAC;
        case kSonorelFormatAC3:
            return kSoundExtensionAC3;
        case kSonorelFormatMSADPCM:
        case kSonorelFormatDVIIntelIMA:
        case kSonorelFormatMP3InWave:
        case kSonorelFormatMPEGLayer3:
            return format;  // the wave header, in an atom named by the format
        case FourCC("Qclp"):
            return FourCC("wave");  // PureVoice: the whole atom list, whose options name the packing
        default:
            return 0;
    }
}

// Where a description's cookie lies (size 0 for none).
VYStatus Cookie(const Bytes& b, const FixedPart& f, const uint8_t** p, size_t* n) {
    *p = nullptr;
    *n = 0;
    const OSType atom = CookieAtom(f.format);
    if (!atom) return kErrNone;
    const VYStatus err = ExtensionPayload(b, f, atom, p, n);
    // A format that could have a cookie but has no atom for it is no error; the caller sees a null
    // pointer and size 0.
    if (err == kErrAtomNotFound) {
        *p = nullptr;
        *n = 0;
        return kErrNone;
    }
    // MPEG audio in an 'esds' configures its decoder from its frame headers: the descriptor
    // is no configuration of it.
    EsdsInfo es;
    if (err == kErrNone && f.format == kSoundFormatMPEG4Audio && ParseEsds(*p, *n, es) == kErrNone &&
        (es.objectTypeIndication == kEsdsObjectMPEG2Layer3 || es.objectTypeIndication == kEsdsObjectMPEG1Audio)) {
        *p = nullptr;
        *n = 0;
    }
    return err;
}

// The stored 'chan' layout (size 0 for none); checked against its own count.
VYStatus StoredLayout(const Bytes& b, const FixedPart& f, const uint8_t** p, size_t* n) {
    *p = nullptr;
    *n = 0;
    const VYStatus err = ExtensionPayload(b, f, kSoundExtensionChannelLayout, p, n);
    if (err == kErrAtomNotFound) {
        *p = nullptr;
        *n = 0;
        return kErrNone;
    }
    if (err) return err;
    // The payload must reach past the layout header before its count may be read.
    if (*n < kChanVersionFlags + kSonorelChannelLayoutHeaderSize) return kMalformed;
    const UInt32 count = LoadBE32(*p + kChanVersionFlags + 8);
    const size_t room = *n - kChanVersionFlags - kSonorelChannelLayoutHeaderSize;
    // Dividing the room instead of multiplying the count avoids overflow. ReadLayout loops over
    // this count without further checks and depends on this one.
    if (count > room / kSonorelChannelDescriptionSize || count > kMaxAudioChannels) return kMalformed;
    return kErrNone;
}

// The layout a description's decoder hands out when no 'chan' atom gives one: the default
// layout of an AAC channel configuration or of an AC-3 coding mode, in 'chan' form (version and
// flags, tag, bitmap, no descriptions); empty when the configuration names none.
std::vector<uint8_t> DecoderLayout(const Bytes& b, const FixedPart& f) {
    UInt32 bitmap = 0;
    const uint8_t* p = nullptr;
    size_t n = 0;
    if (f.format == kSoundFormatMPEG4Audio) {
        EsdsInfo es;
        AudioSpecificConfig asc;
        // Parametric stereo is left out because its decoder turns a mono core into two channels,
        // which the channel configuration does not show.
        if (ExtensionPayload(b, f, kSoundExtensionEsds, &p, &n) == kErrNone && ParseEsds(p, n, es) == kErrNone &&
            es.specificInfo && ParseAudioSpecificConfig(es.specificInfo, es.specificInfoSize, asc) == kErrNone &&
            !asc.ps)
            bitmap = AACChannelBitmap(asc.channelConfig);
    } else if (f.format == kSonorelFormatAC3) {
        AC3Config ac3;
        if (ExtensionPayload(b, f, kSoundExtensionAC3, &p, &n) == kErrNone && ParseAC3Config(p, n, ac3) == kErrNone)
            bitmap = AC3ChannelBitmap(ac3.acmod, ac3.lfe);
    }
    if (bitmap == 0) return {};
    AudioChannelLayoutTag tag = kSonorelChannelLayoutTag_UseChannelBitmap;
    // A single channel and the pair in bits 0 and 1 (bitmap 3) have tags of their own, and the
    // bitmap is then cleared; other sets keep the bitmap under the tag that says to use it.
    if (std::popcount(bitmap) == 1) {
        tag = kSonorelChannelLayoutTag_Mono;
        bitmap = 0;
    } else if (bitmap == 3) {
        tag = kSonorelChannelLayoutTag_Stereo;
        bitmap = 0;
    }
    // The zero fill already supplies the version, the flags and a description count of 0.
    std::vector<uint8_t> chan(kChanVersionFlags + kSonorelChannelLayoutHeaderSize, 0);
    StoreBE32(chan.data() + kChanVersionFlags, tag);
    StoreBE32(chan.data() + kChanVersionFlags + 4, bitmap);
    return chan;
}

// The layout a description answers: its stored 'chan', else its decoder's (kept in `made`).
VYStatus LayoutOf(const Bytes& b, const FixedPart& f, std::vector<uint8_t>& made, const uint8_t** p, size_t* n) {
    if (VYStatus err = StoredLayout(b, f, p, n)) return err;
    if (*p) return kErrNone;
    // The pointer handed back may lead into `made`, so the caller must keep that vector alive as
    // long as it uses the layout.
    made = DecoderLayout(b, f);
    if (!made.empty()) {
        *p = made.data();
        *n = made.size();
    }
    return kErrNone;
}

UInt32 NativeLayoutSize(const uint8_t* chan) {
    // The size of the structure in memory for the stored count. The count must have passed
    // StoredLayout or come from DecoderLayout.
    return SonorelChannelLayoutSize(LoadBE32(chan + kChanVersionFlags + 8));
}

// The caller must provide NativeLayoutSize bytes at `out`, as the descriptions are written past
// the header.
void ReadLayout(const uint8_t* chan, AudioChannelLayout* out) {
    const uint8_t* p = chan + kChanVersionFlags;
    out->mChannelLayoutTag = LoadBE32(p);
    out->mChannelBitmap = LoadBE32(p + 4);
    out->mNumberChannelDescriptions = LoadBE32(p + 8);
    for (UInt32 i = 0; i < out->mNumberChannelDescriptions; ++i) {
        // One stored description is 20 bytes: label, flags and three 32-bit float coordinates. The
        // second therefore starts at 12 + 20 = 32.
        const uint8_t* d = p + 12 + 20 * i;
        SonorelChannelDescription& c = out->mChannelDescriptions[i];
        c.mChannelLabel = LoadBE32(d);
        c.mChannelFlags = LoadBE32(d + 4);
        for (int k = 0; k < 3; ++k) {
            const uint32_t bits = LoadBE32(d + 8 + 4 * k);
            // The coordinates travel as raw bits, so the byte order can be swapped without any
            // conversion of the number.
            std::memcpy(&c.mCoordinates[k], &bits, 4);
        }
    }
}

// The reverse of ReadLayout, with the leading version and flags left at zero. The layout's count
// is trusted here, so callers validate it against the given size first.
std::vector<uint8_t> WriteLayout(const AudioChannelLayout* layout) {
    const UInt32 count = layout->mNumberChannelDescriptions;
    std::vector<uint8_t> out(kChanVersionFlags + SonorelChannelLayoutSize(count), 0);
    uint8_t* p = out.data() + kChanVersionFlags;
    StoreBE32(p, layout->mChannelLayoutTag);
    StoreBE32(p + 4, layout->mChannelBitmap);
    StoreBE32(p + 8, count);
    for (UInt32 i = 0; i < count; ++i) {
        uint8_t* d = p + 12 + 20 * i;
        const SonorelChannelDescription& c = layout->mChannelDescriptions[i];
        StoreBE32(d, c.mChannelLabel);
        StoreBE32(d + 4, c.mChannelFlags);
        for (int k = 0; k < 3; ++k) {
            uint32_t bits;
            std::memcpy(&bits, &c.mCoordinates[k], 4);
            StoreBE32(d + 8 + 4 * k, bits);
        }
    }
    return out;
}

}  // namespace

VYStatus AddSoundDescriptionExtension(SoundDescriptionHandle description, Handle extension, OSType idType) {
    if (!extension || !IsValidHandle(extension) || idType == 0) return kErrParam;
    const Size n = GetHandleSize(extension);
    if (n < 0) return kErrParam;
    // The handle holds the payload alone; the atom header is added later. An empty handle is
    // allowed and gives an atom of 8 bytes. The extension handle remains the caller's.
    std::vector<uint8_t> payload(static_cast<size_t>(n));
    if (n) std::memcpy(payload.data(), *extension, static_cast<size_t>(n));
    return ReplaceOrAppend(description, idType, payload.data(), payload.size());
}

VYStatus GetSoundDescriptionExtension(SoundDescriptionHandle description, Handle* extension, OSType idType) {
    if (!extension) return kErrParam;
    *extension = nullptr;
    const Bytes b = BytesOf(description);
    FixedPart f;
    if (VYStatus err = ReadFixed(b, f)) return err;
    const uint8_t* p;
    size_t n;
    if (VYStatus err = ExtensionPayload(b, f, idType, &p, &n)) return err;
    // The caller owns the new handle, which holds the payload without its header; for an atom
    // without payload its size is 0.
    Handle h = NewHandle(static_cast<Size>(n));
    if (!h) return kErrMemFull;
    if (n) std::memcpy(*h, p, n);
    *extension = h;
    return kErrNone;
}

VYStatus RemoveSoundDescriptionExtension(SoundDescriptionHandle description, OSType idType) {
    const Bytes b = BytesOf(description);
    FixedPart f;
    if (VYStatus err = ReadFixed(b, f)) return err;
    AtomAt at;
    // Nothing to remove is reported as kErrAtomNotFound. One atom goes per call, the first that
    // FindExtension meets.
    if (VYStatus err = FindExtension(b, f, idType, at)) return err;
    return Splice(description, f, at.offset, at.size, nullptr, 0, at.container);
}

VYStatus SoundDescriptionStreamFormats(SoundDescriptionHandle description,
                                       AudioStreamBasicDescription* stored,
                                       AudioStreamBasicDescription* decoded) {
    const Bytes b = BytesOf(description);
    FixedPart f;
    if (VYStatus err = ReadFixed(b, f)) return err;
    // Worked out in locals, so neither output is touched on failure; either pointer may be null.
    AudioStreamBasicDescription s, d;
    if (VYStatus err = StreamFormats(b, f, s, d)) return err;
    if (stored) *stored = s;
    if (decoded) *decoded = d;
    return kErrNone;
}

// Works out each value, not just its size, so a description that cannot supply it fails here.
// VYSoundDescriptionGetProperty builds on that and calls this first.
VYStatus VYSoundDescriptionGetPropertyInfo(SoundDescriptionHandle description, OSType propertyClass,
                                           OSType propertyID, UInt32* outSize, UInt32* outFlags) {
    if (propertyClass == kSoundDescriptionAudioPropertyClass) {
        std::string text;
        const VYStatus err = SoundDescriptionText(description, propertyID, &text);
        // A text that is known but has no value here is still a property: it is reported with its
        // size and without the readable flag, and a get then answers kErrPropertyNotGettable.
        if (err && err != kErrPropertyNotGettable) return err;
        if (outSize) *outSize = sizeof(BKStringRef);
        if (outFlags) *outFlags = err ? 0 : kSoundDescriptionPropertyReadable;
        return kErrNone;
    }
    if (propertyClass != kSoundDescriptionPropertyClass) return kErrPropertyNotSupported;
    const Bytes b = BytesOf(description);
    FixedPart f;
    if (VYStatus err = ReadFixed(b, f)) return err;
    UInt32 size = 0, flags = kSoundDescriptionPropertyReadable;
    switch (propertyID) {
        case kVYSoundDescStoredStreamDescription:
        case kVYSoundDescDecodeStreamDescription: {
            AudioStreamBasicDescription s, d;
            // Run for its status alone, as the size is constant.
            if (VYStatus err = StreamFormats(b, f, s, d)) return err;
            size = sizeof(AudioStreamBasicDescription);
            break;
        }
        case kVYSoundDescCodecMagicCookie: {
            const uint8_t* p;
            size_t n;
            if (VYStatus err = Cookie(b, f, &p, &n)) return err;
            // Zero when there is no cookie, which is a success.
            size = static_cast<UInt32>(n);
            break;
        }
        case kVYSoundDescChannelLayout: {
            const uint8_t* p;
            size_t n;
            std::vector<uint8_t> made;
            if (VYStatus err = LayoutOf(b, f, made, &p, &n)) return err;
            // A description without any layout reports size 0 but stays writable, which is how a
            // first layout gets in.
            size = p ? NativeLayoutSize(p) : 0;
            flags |= kSoundDescriptionPropertyWritable;
            break;
        }
        case kVYSoundDescDataRate: {
            UInt32 rate;
            if (VYStatus err = SoundDescriptionBitRate(description, &rate)) return err;
            size = sizeof rate;
            break;
        }
        case kVYSoundDescSummaryText: {
            std::string text;
            if (VYStatus err = SoundDescriptionText(description, kSoundDescriptionText_Summary, &text)) return err;
            size = sizeof(BKStringRef);
            break;
        }
        default:
            return kErrPropertyNotSupported;
    }
    if (outSize) *outSize = size;
    if (outFlags) *outFlags = flags;
    return kErrNone;
}

VYStatus VYSoundDescriptionGetProperty(SoundDescriptionHandle description, OSType propertyClass,
                                       OSType propertyID, UInt32 size, void* value, UInt32* outSizeUsed) {
    UInt32 need = 0, flags = 0;
    if (VYStatus err =
            VYSoundDescriptionGetPropertyInfo(description, propertyClass, propertyID, &need, &flags))
        return err;
    if (!(flags & kSoundDescriptionPropertyReadable)) return kErrPropertyNotGettable;
    // A larger buffer is fine, and outSizeUsed tells how much of it was filled.
    if (size < need) return kErrPropertySizeMismatch;
    // An absent cookie or layout needs 0 bytes, and a null `value` is then accepted.
    if (need && !value) return kErrParam;
    const bool isText = propertyClass == kSoundDescriptionAudioPropertyClass ||
                        propertyID == kVYSoundDescSummaryText;
    if (isText || propertyID == kVYSoundDescDataRate) {
        if (isText) {
            std::string text;
            const OSType id = propertyClass == kSoundDescriptionAudioPropertyClass ? propertyID
                                                                                   : kSoundDescriptionText_Summary;
            if (VYStatus err = SoundDescriptionText(description, id, &text)) return err;
            BKStringRef s = BKStringCreateWithCString(nullptr, text.c_str(), kBKStringEncodingUTF8);
            if (!s) return kErrMemFull;
            // The string is not released here: its reference passes to the caller.
            std::memcpy(value, &s, sizeof s);
        } else {
            UInt32 rate = 0;
            if (VYStatus err = SoundDescriptionBitRate(description, &rate)) return err;
            std::memcpy(value, &rate, sizeof rate);
        }
        if (outSizeUsed) *outSizeUsed = need;
        return kErrNone;
    }
    const Bytes b = BytesOf(description);
    FixedPart f;
    // The status is dropped, here and in the cases below, because the info call above already ran
    // the same steps on the same description with success.
    ReadFixed(b, f);
    switch (propertyID) {
        case kVYSoundDescStoredStreamDescription:
        case kVYSoundDescDecodeStreamDescription: {
            AudioStreamBasicDescription s, d;
            StreamFormats(b, f, s, d);
            std::memcpy(value, propertyID == kVYSoundDescStoredStreamDescription ? &s : &d,
                        sizeof s);
            break;
        }
        case kVYSoundDescCodecMagicCookie: {
            const uint8_t* p;
            size_t n;
            Cookie(b, f, &p, &n);
            if (n) std::memcpy(value, p, n);
            break;
        }
        case kVYSoundDescChannelLayout: {
            const uint8_t* p;
            size_t n;
            // Must live until ReadLayout is done, since `p` may point into it.
            std::vector<uint8_t> made;
            LayoutOf(b, f, made, &p, &n);
            if (p) ReadLayout(p, static_cast<AudioChannelLayout*>(value));
            break;
        }
    }
    if (outSizeUsed) *outSizeUsed = need;
    return kErrNone;
}

VYStatus VYSoundDescriptionSetProperty(SoundDescriptionHandle description, OSType propertyClass,
                                       OSType propertyID, UInt32 size, const void* value) {
    UInt32 flags = 0;
    // This also reads the present layout, so a description with a damaged 'chan' atom fails here
    // before anything is written.
    if (VYStatus err =
            VYSoundDescriptionGetPropertyInfo(description, propertyClass, propertyID, nullptr, &flags))
        return err;
    if (!(flags & kSoundDescriptionPropertyWritable)) return kErrPropertyReadOnly;
    // Only the layout is writable.
    auto* layout = static_cast<const AudioChannelLayout*>(value);
    // The header must be there in full before the validation can look at the layout's count.
    if (!layout || size < kSonorelChannelLayoutHeaderSize) return kErrParam;
    if (ValidateAudioChannelLayout(layout, size) != kErrNone) return kErrParam;
    const std::vector<uint8_t> chan = WriteLayout(layout);
    return ReplaceOrAppend(description, kSoundExtensionChannelLayout, chan.data(), chan.size());
}

namespace {

// What PlanOf found out about a stream: how versions 0 and 1 would write it, if they can.
// VersionFor, FixedFor and Build all read the same plan, so the chosen version and the written
// fields agree.
struct Plan {
    OSType code = 0;            // the data format of versions 0 and 1 (and of version 2 unless 'lpcm')
    bool classic = false;       // versions 0 and 1 can tell the stream
    bool version0 = false;
    bool littleEndian = false;  // a version-1 'enda' extension
    bool pcm = false;
    // Goes into the 16-bit sample size field of versions 0 and 1; compressed streams put 16 there.
    UInt32 bits = 0;
    SInt16 compressionID = kSoundNotCompressed;
};

bool IsKind(OSType kind, std::initializer_list<OSType> kinds) {
    for (OSType k : kinds)
        if (k == kind) return true;
    return false;
}

Plan PlanOf(const AudioStreamBasicDescription& d) {
    Plan plan;
    // The older versions are used for at most two channels and for rates that fit 16.16 fixed
    // point, so 96000 Hz already needs version 2.
    const bool fits = d.mChannelsPerFrame <= 2 && d.mSampleRate < 65536.0;
    if (d.mFormatID == kSonorelFormatLinearPCM) {
        plan.pcm = true;
        plan.bits = d.mBitsPerChannel;
        const SonorelFormatFlags f = d.mFormatFlags;
        const bool isFloat = f & kSonorelFormatFlagIsFloat;
        const bool big = f & kSonorelFormatFlagIsBigEndian;
        const bool isSigned = f & kSonorelFormatFlagIsSignedInteger;
        // Samples must fill their bytes tightly: 24-bit stereo in 4-byte containers has 8 bytes
        // per frame instead of 6. The plan then keeps code 0, and version 2 is what remains.
        const bool packed = d.mBytesPerFrame == d.mChannelsPerFrame * ((plan.bits + 7) / 8) &&
                            d.mFramesPerPacket == 1 && d.mBytesPerPacket == d.mBytesPerFrame;
        if ((f & kSonorelFormatFlagIsNonInterleaved) || !packed) return plan;
        if (isFloat) {
            // Other float widths leave the code at 0 and so also end in version 2.
            if (plan.bits == 32 || plan.bits == 64) {
                plan.code = plan.bits == 32 ? kSoundFormatFloat32 : kSoundFormatFloat64;
                plan.littleEndian = !big;
            }
        } else if (plan.bits == 8) {
            // A single byte has no order, yet for signed samples the big-endian flag still picks
            // between the two codes.
            plan.code = !isSigned ? kSoundFormatRaw : big ? kSoundFormatTwos : kSoundFormatSowt;
            plan.version0 = true;
        } else if (plan.bits == 16 && isSigned) {
            // Here the code itself names the byte order, so no 'enda' is needed and version 0 is
            // enough.
            plan.code = big ? kSoundFormatTwos : kSoundFormatSowt;
            plan.version0 = true;
        } else if ((plan.bits == 24 || plan.bits == 32) && isSigned) {
            plan.code = plan.bits == 24 ? kSoundFormatInt24 : kSoundFormatInt32;
            // One code serves both byte orders, so little-endian data needs the 'enda' atom that
            // Build adds in version 1.
            plan.littleEndian = !big;
        }
        plan.classic = fits && plan.code != 0;
        // Keeps the rule that version0 implies classic, on which the choice in VersionFor rests.
        plan.version0 = plan.classic && plan.version0;
        return plan;
    }
    plan.bits = 16;
    plan.compressionID = d.mBytesPerPacket == 0 ? kSoundVariableCompression : kSoundFixedCompression;
    // Unless a case below replaces it, the format ID doubles as the description's code.
    plan.code = d.mFormatID;
    switch (d.mFormatID) {
        case kSonorelFormatMPEG4AAC:
        case kSonorelFormatMPEG4AAC_HE:
        case kSonorelFormatMPEG4AAC_HE_V2:
            // All three AAC kinds share one code; StreamFormats tells them apart again from the
            // configuration in the 'esds' atom.
            plan.code = kSoundFormatMPEG4Audio;
            break;
        case kSonorelFormatFLAC:
            plan.code = kSoundFormatFLAC;
            break;
        case kSonorelFormatULaw:
        case kSonorelFormatALaw:
            plan.version0 = true;
            break;
        case kSoundFormat3to1:
        case kSoundFormat6to1:
            plan.compressionID = d.mFormatID == kSoundFormat3to1 ? kSoundCompressionID3to1 : kSoundCompressionID6to1;
            plan.version0 = true;
            break;
        default:
            break;
    }
    plan.classic = fits;
    plan.version0 = fits && plan.version0;
    return plan;
}

// The fixed part of a description of that version for the stream.
std::vector<uint8_t> FixedFor(const AudioStreamBasicDescription& d, const Plan& plan, int version) {
    const size_t size = version == 0 ? kSoundDescriptionV0Size
                        : version == 1 ? kSoundDescriptionV1Size
                                       : kSoundDescriptionV2Size;
    // Zero filled, so fields not written below, such as the reserved ones, read as 0.
    std::vector<uint8_t> out(size, 0);
    uint8_t* p = out.data();
    StoreBE32(p, static_cast<UInt32>(size));
    StoreBE16(p + 16, static_cast<UInt16>(version));
    if (version == 2) {
        StoreBE32(p + 4, plan.pcm ? kSoundFormatLPCM : plan.code);
        // In version 2 the older fields hold fixed values, among them a rate of 1.0 in 16.16. The
        // real rate and channel count follow further on, where ReadFixed picks them up.
        StoreBE16(p + 24, 3);
        StoreBE16(p + 26, 16);
        StoreBE16(p + 28, static_cast<UInt16>(kSoundVariableCompression));
        StoreBE32(p + 32, 0x00010000);
        StoreBE32(p + 36, kSoundDescriptionV2Size);
        uint64_t bits;
        std::memcpy(&bits, &d.mSampleRate, sizeof bits);
        StoreBE64(p + 40, bits);
        StoreBE32(p + 48, d.mChannelsPerFrame);
        StoreBE32(p + 52, 0x7F000000);
        StoreBE32(p + 56, d.mBitsPerChannel);
        StoreBE32(p + 60, d.mFormatFlags);
        StoreBE32(p + 64, d.mBytesPerPacket);
        StoreBE32(p + 68, d.mFramesPerPacket);
        return out;
    }
    StoreBE32(p + 4, plan.code);
    StoreBE16(p + 24, static_cast<UInt16>(d.mChannelsPerFrame));
    StoreBE16(p + 26, static_cast<UInt16>(plan.bits));
    StoreBE16(p + 28, static_cast<UInt16>(plan.pcm ? kSoundNotCompressed : plan.compressionID));
    // 44100 Hz becomes 0xAC440000. The plan's limit of 65536 Hz for the older versions is what
    // lets the product fit the field.
    StoreBE32(p + 32, static_cast<UInt32>(std::lround(d.mSampleRate * 65536.0)));
    if (version == 1) {
        const UInt32 channels = d.mChannelsPerFrame;
        if (plan.pcm) {
            const UInt32 bytes = (plan.bits + 7) / 8;
            // Linear data counts one sample per packet: 24-bit stereo writes 1, 3, 6 and 3.
            StoreBE32(p + 36, 1);
            StoreBE32(p + 40, bytes);
            StoreBE32(p + 44, bytes * channels);
            StoreBE32(p + 48, bytes);
        } else {
            StoreBE32(p + 36, d.mFramesPerPacket);
            // Per channel, followed by the whole packet: IMA 4:1 in stereo writes 64, 34, 68 and
            // 2. The division relies on the channel check at the start of Build.
            StoreBE32(p + 40, d.mBytesPerPacket / channels);
            StoreBE32(p + 44, d.mBytesPerPacket);
            StoreBE32(p + 48, 2);
        }
    }
    return out;
}

// The "lowest" kinds take the smallest version that can tell the stream: at 44100 Hz, 16-bit
// stereo gets 0, 24-bit stereo 1 and six channels 2. Asking for version 1 fails if the stream does
// not fit it, and version 2 is always possible.
VYStatus VersionFor(const Plan& plan, OSType kind, int* version) {
    if (IsKind(kind, {kSoundDescriptionKindVersion2, kSoundDescriptionKindMovieVersion2})) {
        *version = 2;
    } else if (kind == kSoundDescriptionKindVersion1) {
        if (!plan.classic) return kErrFormatUnsupported;
        *version = 1;
    } else if (IsKind(kind, {kSoundDescriptionKindLowest, kSoundDescriptionKind, kSoundDescriptionKindMovieLowest,
                             kSoundDescriptionKindMovieAny})) {
        *version = plan.version0 ? 0 : plan.classic ? 1 : 2;
    } else {
        return kSonorelFormatUnsupportedDataFormatError;
    }
    return kErrNone;
}

// Allocates a handle of exactly these bytes and writes `out` on success alone. It also serves for
// bare cookies, which may be empty.
VYStatus NewDescription(const std::vector<uint8_t>& bytes, SoundDescriptionHandle* out) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!h) return kErrMemFull;
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    *out = h;
    return kErrNone;
}

// A description of `kind` for the stream, with `extensions` (whole atoms) after its fixed part.
VYStatus Build(const AudioStreamBasicDescription& d, OSType kind, const uint8_t* head, const uint8_t* extensions,
               size_t extensionSize, bool hasEndian, SoundDescriptionHandle* out) {
    // Comes first because the later steps divide by the channel count and convert the rate to an
    // integer.
    if (VYStatus err = CheckRange(d)) return err;
    const Plan plan = PlanOf(d);
    int version = 0;
    if (VYStatus err = VersionFor(plan, kind, &version)) return err;
    std::vector<uint8_t> bytes = FixedFor(d, plan, version);
    // Bytes 8 to 15 lie in the same place in all versions, so they can be carried over whatever
    // version `head` has.
    if (head) std::memcpy(bytes.data() + 8, head + 8, 8);  // reserved and data reference index
    if (extensionSize) bytes.insert(bytes.end(), extensions, extensions + extensionSize);
    // Version 2 records the byte order in its format flags and needs no atom. If the carried
    // extensions already hold an 'enda', a second one is not added.
    if (version == 1 && plan.littleEndian && !hasEndian) {
        // A big-endian 16-bit 1, which LittleEndian reads as true.
        const uint8_t one[2] = {0, 1};
        const std::vector<uint8_t> enda = MakeAtom(kSoundExtensionEndian, one, sizeof one);
        bytes.insert(bytes.end(), enda.begin(), enda.end());
    }
    // FixedFor wrote the size of the fixed part alone; the final figure has to cover the
    // extensions too.
    StoreBE32(bytes.data(), static_cast<UInt32>(bytes.size()));
    return NewDescription(bytes, out);
}

}  // namespace

VYStatus VYSoundDescriptionCreate(const AudioStreamBasicDescription* format, const AudioChannelLayout* layout,
                                  UInt32 layoutSize, const void* cookie, UInt32 cookieSize, OSType kind,
                                  SoundDescriptionHandle* description) {
    if (!format || !description || (cookieSize && !cookie)) return kErrParam;
    *description = nullptr;
    // A null layout or a layout size of 0 means that no layout is wanted, and the description is
    // made without a 'chan' atom.
    if (layout && layoutSize && ValidateAudioChannelLayout(layout, layoutSize) != kErrNone) return kErrParam;
    const Plan plan = PlanOf(*format);
    std::vector<uint8_t> extensions;
    // Linear streams pass 0 and so have no cookie atom. A cookie given for a format that keeps
    // none is left out without an error.
    const OSType atom = CookieAtom(plan.pcm ? 0 : plan.code);
    if (cookieSize && atom) {
        const auto* bytes = static_cast<const uint8_t*>(cookie);
        // An encoder's AudioSpecificConfig is stored inside the descriptor a reader expects.
        EsdsInfo es;
        AudioSpecificConfig config;
        // Wrapped only if the bytes fail as a descriptor and parse as a bare configuration; in any
        // other case they are stored as given.
        if (atom == kSoundExtensionEsds && ParseEsds(bytes, cookieSize, es) != kErrNone &&
            ParseAudioSpecificConfig(bytes, cookieSize, config) == kErrNone) {
            const std::vector<uint8_t> esds = EsdsOfAudioSpecificConfig(bytes, cookieSize);
            extensions = MakeAtom(atom, esds.data(), esds.size());
        } else {
            extensions = MakeAtom(atom, bytes, cookieSize);
        }
    }
    SoundDescriptionHandle h = nullptr;
    // No extensions are carried over from another description, so there is no `head` to copy and
    // no 'enda' yet: Build adds one if the stream calls for it.
    if (VYStatus err = Build(*format, kind, nullptr, extensions.data(), extensions.size(), false, &h)) return err;
    if (layout && layoutSize) {
        const std::vector<uint8_t> chan = WriteLayout(layout);
        if (VYStatus err = ReplaceOrAppend(h, kSoundExtensionChannelLayout, chan.data(), chan.size())) {
            // The half-made description is not handed out, so it has to be released here.
            DisposeHandle(h);
            return err;
        }
    }
    *description = h;
    return kErrNone;
}

VYStatus VYConvertSoundDescription(const void* input, void* output, OSType inputKind, OSType outputKind,
                                   UInt32 inputSize, UInt32* ioOutputSize) {
    if (!input || !output || !ioOutputSize) return kErrParam;
    if (inputKind != kSoundDescriptionKind) return kSonorelFormatUnsupportedDataFormatError;
    // `input` points to a handle, not to the description itself, so the size is that of the
    // handle.
    if (inputSize != sizeof(SoundDescriptionHandle)) return kErrParam;
    SoundDescriptionHandle h;
    std::memcpy(&h, input, sizeof h);
    if (outputKind == kStreamDescriptionKind) {
        if (*ioOutputSize < sizeof(AudioStreamBasicDescription)) return kErrParam;
        AudioStreamBasicDescription stored;
        // The stored format is answered, not the decoded one: it describes the data as the
        // description's media holds it.
        if (VYStatus err = SoundDescriptionStreamFormats(h, &stored, nullptr)) return err;
        std::memcpy(output, &stored, sizeof stored);
        *ioOutputSize = sizeof stored;
        return kErrNone;
    }
    if (*ioOutputSize < sizeof(Handle)) return kErrParam;
    const Bytes b = BytesOf(h);
    FixedPart f;
    if (VYStatus err = ReadFixed(b, f)) return err;
    Handle made = nullptr;
    if (outputKind == kMagicCookieKind) {
        const uint8_t* p;
        size_t n;
        if (VYStatus err = Cookie(b, f, &p, &n)) return err;
        // Without a cookie `p` is null and `n` is 0, an empty range, and the caller gets a handle
        // of size 0.
        std::vector<uint8_t> bytes(p, p + n);
        if (VYStatus err = NewDescription(bytes, &made)) return err;
    } else {
        AudioStreamBasicDescription stored, decoded;
        if (VYStatus err = StreamFormats(b, f, stored, decoded)) return err;
        const uint8_t* e;
        size_t n;
        // Looks for 'enda' inside 'wave' as well, as ExtensionPayload does, so Build will not add
        // another beside it.
        const bool hasEndian = ExtensionPayload(b, f, kSoundExtensionEndian, &e, &n) == kErrNone;
        // The old fixed part is replaced by one made from the stream format, while all bytes from
        // f.fixed to the end of the description are carried over as they are.
        if (VYStatus err = Build(stored, outputKind, b.data, b.data + f.fixed, f.size - f.fixed, hasEndian, &made))
            return err;
    }
    // The new handle passes to the caller. The output and its size are written after everything
    // has succeeded.
    std::memcpy(output, &made, sizeof made);
    *ioOutputSize = sizeof made;
    return kErrNone;
}
