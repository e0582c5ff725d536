// Sample scaling and byte-order helpers of the classic sound media handler.
#include "media/sound/classic/classic_scaling.h"

#include <algorithm>
#include <cstring>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/sound/sound_description.h"

namespace {

// Turns a stored sound description into a scaling record, then uses that record to convert between
// sample, byte and packet counts. GetSampleToByteScaling comes first: it sets shift, and the
// converters branch on it, 0 or more meaning a plain shift and -1 meaning arithmetic on the packet
// fields. Time helpers convert durations between media, movie and edit rate, and the in-place
// routines forward to one kernel table chosen on first use. The compression cache belongs to the
// caller, so calls that share one share its last answer.
constexpr OSType kRaw = FourCC("raw ");
constexpr OSType kTwos = FourCC("twos");
constexpr OSType kSowt = FourCC("sowt");
constexpr OSType kORV3 = FourCC("ORV3");
constexpr OSType kORV6 = FourCC("ORV6");

// Swaps the outer 3-bit fields and leaves the middle two bits where they are, so applying it twice
// gives the byte back. For 0xE1 the low field 1 moves up to 0x20 and the high field 7 moves down
// to 0x07, giving 0x27.
constexpr UInt8 WilyEntry(unsigned i) {
    return static_cast<UInt8>(((i & 7) << 5) | (((i >> 3) & 3) << 3) | (i >> 5));
}

// The host's compression information for a format that carries a 'wave' extension: asked of
// the format's sound decompressor. Returns false when it cannot answer.
bool InfoFromDecompressor(Handle description, OSType format, CompressionInfo* info) {
    // The extension comes back as a handle this function must dispose of. *info is written only
    // when both component calls succeed, so on false the caller's record is unchanged.
    Handle wave = nullptr;
    if (GetSoundDescriptionExtension(description, &wave, kSoundExtensionWave) != kErrNone || !wave) return false;
    bool ok = false;
    ComponentInstance decoder = OpenDefaultComponent(kSoundDecompressorComponentType, format);
    if (decoder) {
        // Locked because the component receives the bare pointer *wave, which must not move during
        // the calls. The parameters go in before the information is asked for, since the answer
        // depends on them.
        HLock(wave);
        CompressionInfo got{};
        got.recordSize = sizeof got;
        if (SoundComponentSetInfo(decoder, nullptr, kSoundInfoDecompressionParams, *wave) == kErrNone &&
            SoundComponentGetInfo(decoder, nullptr, kSoundInfoCompressionInfo, &got) == kErrNone) {
            *info = got;
            ok = true;
        }
        HUnlock(wave);
        CloseComponent(decoder);
    }
    DisposeHandle(wave);
    return ok;
}

}  // namespace

const UInt8 WilyTable[256] = {
#define W4(b) WilyEntry(b), WilyEntry(b + 1), WilyEntry(b + 2), WilyEntry(b + 3)
#define W16(b) W4(b), W4(b + 4), W4(b + 8), W4(b + 12)
#define W64(b) W16(b), W16(b + 16), W16(b + 32), W16(b + 48)
    W64(0), W64(64), W64(128), W64(192)
#undef W64
#undef W16
#undef W4
};

VYStatus GetSampleToByteScaling(CompressionInfoCache* cache, Handle description, SampleToByteScaling* out,
                             bool useHost) {
    // The 36-byte minimum covers the format, version, channel and sample size fields read below;
    // the version 1 fields need their own size check.
    if (!out || !description || !*description ||
        GetHandleSize(description) < static_cast<Size>(kSoundDescV0Size))
        return kErrParam;
    const UInt8* d = reinterpret_cast<const UInt8*>(*description);
    OSType format = LoadBE32(d + kSoundDescFormat);
    // A zero format counts as 'raw '. It also means that a cache whose format is still 0 cannot
    // match the key test below.
    if (format == 0) format = kRaw;
    const auto channels = static_cast<SInt16>(LoadBE16(d + kSoundDescChannels));
    const auto sampleSize = static_cast<SInt16>(LoadBE16(d + kSoundDescSampleSize));
    const auto version = static_cast<SInt16>(LoadBE16(d + kSoundDescVersion));
    out->samplesPerPacket = 0;

    // A description that claims version 1 but is shorter than 52 bytes, or has zero samples per
    // packet, is handled by the version 0 branch instead.
    const bool v1 = version > 0 && GetHandleSize(description) >= static_cast<Size>(kSoundDescV1Size) &&
                    LoadBE32(d + kSoundDescSamplesPerPacket) != 0;
    if (v1) {
        out->format = format;
        out->recordSize = 4;
        out->samplesPerPacket = LoadBE32(d + kSoundDescSamplesPerPacket);
        out->bytesPerPacket = LoadBE32(d + kSoundDescBytesPerPacket);
        out->bytesPerFrame = LoadBE32(d + kSoundDescBytesPerFrame);
        out->bytesPerSample = LoadBE32(d + kSoundDescBytesPerSample);
        // A nonzero ID forces the packet path below. 'sowt' gets -1 here too, so in a version 1
        // description it is counted through its packet fields even though it is uncompressed.
        if (format == kRaw || format == kTwos)
            out->compressionID = 0;
        else
            out->compressionID =
                static_cast<SInt16>(LoadBE16(d + kSoundDescCompressionID)) == kVariableRatioCompression ? -2
                                                                                                        : -1;
    } else {
        const UInt32 b = static_cast<UInt16>(sampleSize) >> 3;
        const UInt32 f = static_cast<UInt32>(std::max<SInt16>(channels, 0)) * b;
        if (useHost) {
            if (!cache) return kErrParam;
            const bool hit =
                cache->format == format && cache->channels == channels && cache->sampleSize == sampleSize;
            if (!hit) {
                bool got = false;
                if (format != kTwos && format != kSowt && format != kRaw) {
                    cache->info.recordSize = sizeof(CompressionInfo);
                    CompressionInfo info{};
                    if (InfoFromDecompressor(description, format, &info)) {
                        cache->info = info;
                        // The frame size is rebuilt as the bytes of one packet across the
                        // channels: 34 bytes per packet in stereo gives 68.
                        cache->info.bytesPerFrame =
                            static_cast<UInt16>(cache->info.bytesPerPacket * static_cast<UInt16>(channels));
                        got = true;
                    }
                }
                if (!got) {
                    cache->info.recordSize = sizeof(CompressionInfo);
                    if (VYStatus err = GetCompressionInfo(kSoundUseDefaultCompression, format, channels,
                                                       sampleSize, &cache->info))
                        return err;
                }
                // The key is stored after an answer was obtained; a failed query returns earlier,
                // so its key is not recorded.
                cache->format = format;
                cache->channels = channels;
                cache->sampleSize = sampleSize;
            }
            out->recordSize = cache->info.recordSize;
            out->format = cache->info.format;
            out->compressionID = cache->info.compressionID;
            out->samplesPerPacket = cache->info.samplesPerPacket;
            out->bytesPerPacket = cache->info.bytesPerPacket;
            out->bytesPerFrame = cache->info.bytesPerFrame;
            out->bytesPerSample = cache->info.bytesPerSample;
        } else {
            out->recordSize = sizeof(CompressionInfo);
            out->format = format;
            const auto ch = static_cast<UInt32>(std::max<SInt16>(channels, 0));
            // The leading 0 in each record is a placeholder for shift, which is set after the
            // branches. Stereo 'ORV3' gets 6 samples and 2 bytes per packet and 4 bytes per frame.
            if (format == kORV6) {
                *out = {0, out->recordSize, format, kSoundCompressionID6to1, 6, 1, ch, 1};
            } else if (format == kORV3) {
                *out = {0, out->recordSize, format, kSoundCompressionID3to1, 6, 2, 2 * ch, 1};
            } else if (format == kRaw || format == kTwos) {
                *out = {0, out->recordSize, format, 0, 1, b, f, b};
            } else {
                return kErrSoundInvalidCompression;
            }
        }
    }
    // Frames of 1, 2 or 4 bytes shift; others (24-bit samples, more than two channels) count
    // through the packet fields, a frame a packet.
    const UInt32 f = out->bytesPerFrame;
    // The condition before the question mark is the whole "compressed or odd frame size" test.
    // Halving maps 1, 2 and 4 to shifts 0, 1 and 2, so 16-bit stereo with 4-byte frames gets 2,
    // while 24-bit stereo with 6 gets -1.
    out->shift = out->compressionID != 0 || (f != 1 && f != 2 && f != 4) ? -1 : static_cast<SInt16>(f >> 1);
    // Without this, a host answer of zero samples per packet would make SamplesToBytes return 0
    // for uncompressed sound.
    if (out->shift < 0 && out->compressionID == 0 && out->samplesPerPacket == 0) out->samplesPerPacket = 1;
    return kErrNone;
}

// Divides before multiplying, so a partial packet is dropped: with 6 samples and 4 bytes per
// packet, 15 samples give 2 * 4 = 8 bytes.
UInt32 SamplesToBytes(UInt32 count, const SampleToByteScaling& s) {
    if (s.shift == 0) return count;
    if (s.shift > 0) return count << s.shift;
    if (s.samplesPerPacket == 0) return 0;
    return count / s.samplesPerPacket * s.bytesPerFrame;
}

// Multiplies first, so unlike the 32-bit version a partial packet adds its share: the same 15
// samples give 15 * 4 / 6 = 10 bytes. The two agree on whole packets.
void SamplesToBytes64(UInt64 count, const SampleToByteScaling& s, UInt64* out) {
    if (s.shift == 0)
        *out = count;
    else if (s.shift > 0)
        *out = count << s.shift;
    else
        *out = s.samplesPerPacket == 0 ? 0 : count * s.bytesPerFrame / s.samplesPerPacket;
}

// Trailing bytes short of a frame are dropped: with those packet fields, 10 bytes hold 2 packets,
// or 12 samples.
UInt32 BytesToSamples(UInt32 bytes, const SampleToByteScaling& s) {
    if (s.shift == 0) return bytes;
    if (s.shift > 0) return bytes >> s.shift;
    if (s.bytesPerFrame == 0) return 0;
    return bytes / s.bytesPerFrame * s.samplesPerPacket;
}

// With a shift of 0 or more, a sample already is a frame and the count passes through; otherwise
// whole packets are counted.
UInt32 SamplesToFrames(UInt32 count, const SampleToByteScaling& s) {
    if (s.shift >= 0 || s.samplesPerPacket == 0) return count;
    return count / s.samplesPerPacket;
}

SInt32 ConvertTimeDuration(SInt32 value, SInt32 fromScale, SInt32 toScale) {
    TimeRecord t{};
    t.value.hi = 0;
    // The value enters as unsigned 32 bits under a zero high half, so it is not sign-extended.
    t.value.lo = static_cast<UInt32>(value);
    t.scale = fromScale;
    t.base = nullptr;
    ConvertTimeScale(&t, toScale);
    return static_cast<SInt32>(t.value.lo);
}

SInt32 MediaDurationToTrackDuration(SInt32 mediaDuration, SInt32 movieScale, SInt32 mediaScale,
                                    Fixed editRate) {
    if (mediaScale == 0 || editRate == 0) return 0;
    // Truncates to whole movie units before the rate is applied. 44100 units at media scale 44100
    // and movie scale 600 make 600, and a rate of 2.0 (0x20000) then gives 300.
    const SInt64 track = SInt64{mediaDuration} * movieScale / mediaScale;
    return static_cast<SInt32>((track << 16) / editRate);
}

SInt32 TrackDurationToMediaDuration(SInt32 trackDuration, SInt32 movieScale, SInt32 mediaScale,
                                    Fixed editRate) {
    if (movieScale == 0) return 0;
    // The shift applies to the whole product and the division comes last, so fractions are kept
    // until then. 300 track units at rate 2.0 with the same scales return 44100.
    const SInt64 media = ((SInt64{trackDuration} * mediaScale) * editRate >> 16) / movieScale;
    return static_cast<SInt32>(media);
}

// ---- In-place routines: through the kernels chosen once for this processor ----

namespace {

const ClassicSampleKernels& Kernels() {
    // A function-local static is initialized once, even when several threads arrive together, so
    // later calls just read the pointer.
    static const ClassicSampleKernels* chosen = [] {
        const ClassicSampleKernels* vector = ClassicVectorKernels();
        return vector ? vector : &ClassicPlainKernels();
    }();
    return *chosen;
}

}  // namespace

void FlipBytes(void* p, size_t count) {
    Kernels().flipBytes(p, count);
}
void FlipWords(void* p, size_t count) {
    Kernels().flipWords(p, count);
}
void FlipLongs(void* p, size_t count) {
    Kernels().flipLongs(p, count);
}
// Besides the byte order, the fields inside each byte must be reversed, because one byte holds
// several codes in sequence.
void FlipORVEBytes(void* p, size_t count) {
    Kernels().flipORVEBytes(p, count);
}
void ToggleBytes(void* p, size_t count) {
    Kernels().toggleBytes(p, count);
}
// The result takes half of count, and nothing is returned, so the caller has to halve its own
// length.
void CrushStereo(void* p, size_t count) {
    Kernels().crushStereo(p, count);
}
void CrushWords(void* p, size_t count) {
    Kernels().crushWords(p, count);
}

bool ReverseSampleData(OSType format, UInt32 bytesPerFrame, void* p, size_t count) {
    // bytesPerFrame is ignored for these two formats.
    if (format == kORV3 || format == kORV6) {
        FlipORVEBytes(p, count);
        return true;
    }
    if (format != kRaw && format != kTwos && format != kSowt) return false;
    switch (bytesPerFrame) {
        case 1:
            FlipBytes(p, count);
            return true;
        case 2:
            FlipWords(p, count);
            return true;
        case 4:
            FlipLongs(p, count);
            return true;
        // Other frame sizes, such as 6 bytes for 24-bit stereo, leave the data untouched, so the
        // caller must check the result before playing it backward.
        default:
            return false;
    }
}

// ---- Fixed point ----

Fixed rFixMul(Fixed a, Fixed b) {
    // The 64-bit product keeps the high bits that 32 would lose: 1.5 * 2.0 is 0x18000 * 0x20000 =
    // 0x300000000, and dropping 16 bits leaves 0x30000, or 3.0. The dropped bits are not rounded.
    const SInt64 product = SInt64{a} * SInt64{b};
    return static_cast<Fixed>(static_cast<UInt32>(static_cast<UInt64>(product) >> 16));
}

Fixed rFixDiv(UInt32 a, Fixed b) {
    // FixDiv takes a signed dividend, so a large one is split in two and the quotients are added.
    // 0x80000000 becomes 1.0 and 32767.0; divided by 2.0 they give 0.5 + 16383.5 = 16384.0.
    if (a & 0x80000000u) return FixDiv(static_cast<Fixed>(a - 0x7FFF0000u), b) + FixDiv(0x7FFF0000, b);
    return FixDiv(static_cast<Fixed>(a), b);
}
