/*
 * Builds the headers of AU, WAV, AIFF/AIFF-C and 'snd ' sound from a format and a known data size.
 * The AU, WAV and AIFF functions come in two kinds, one taking separate values with a 16.16 rate
 * and one reading a stored version-2 description through ReadV2; both reduce their input to plain
 * fields and end in a shared writer. The writers assemble bytes in memory and send them through
 * WritePiece, which carries the caller's offset forward to where the samples begin. The 'snd '
 * function instead converts the description to version 1 and lets the host fill a handle, patching
 * the result when the host does not know the compression.
 */
#include "export/formats/sound/sound_file_headers.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_manager.h"

namespace {

constexpr UInt32 kFormatFlagIsFloat = 0x1;
constexpr OSType kAuFileMagic = FourCC(".snd");
constexpr uint64_t kMax32 = 0xFFFFFFFFu;

using Bytes = std::vector<uint8_t>;

void Push16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void Push32(Bytes& b, uint32_t v) {
    Push16(b, uint16_t(v >> 16));
    Push16(b, uint16_t(v));
}
void PushLE16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void PushLE32(Bytes& b, uint32_t v) {
    PushLE16(b, uint16_t(v));
    PushLE16(b, uint16_t(v >> 16));
}

// One piece of a header at the current offset; the offset moves past it whatever the outcome.
VYStatus WritePiece(DataHandler dh, SInt32* offset, const Bytes& piece) {
    // The offset is passed by value to the write and advanced separately below, so the pieces of
    // one header land back to back without the callers doing any arithmetic.
    const VYStatus err = static_cast<SInt16>(DataHWrite(dh, reinterpret_cast<Ptr>(const_cast<uint8_t*>(piece.data())),
                                                     *offset, static_cast<SInt32>(piece.size()), nullptr, 0));
    *offset += static_cast<SInt32>(piece.size());
    return err;
}

// Rounds 16.16 to whole hertz: 0x56EE8BA3 (about 22254.55) becomes 22255. The sum is made in 64
// bits because a rate such as 0xFFFFC000 would wrap in 32; here it gives 65536.
UInt32 RoundFixedRate(UnsignedFixed rate) { return static_cast<UInt32>((uint64_t(rate) + 0x8000) >> 16) & kMax32; }
UInt32 RoundRate(double rate) { return static_cast<UInt32>(rate + 0.5); }

// The fields of a stored version-2 description the writers use.
struct V2Format {
    double rate = 0;
    UInt32 channels = 0;
    UInt32 bits = 0;
    UInt32 flags = 0;
    UInt32 bytesPerPacket = 0;
    OSType format = 0;
};

VYStatus ReadV2(SoundDescriptionHandle description, V2Format* out) {
    // The size is checked before any field is touched, since the reads below go as far as byte 68.
    if (!description || !*description || GetHandleSize(description) < Size(kSoundDescriptionV2Size)) return kErrParam;
    const auto* d = reinterpret_cast<const uint8_t*>(*description);
    if (LoadBES16(d + 16) != 2) return kErrParam;
    out->format = LoadBE32(d + 4);
    uint64_t bits = LoadBE64(d + 40);
    // The rate is stored as the bit pattern of a 64-bit float. It is byte-swapped as an integer
    // and then copied, because a plain conversion would turn the pattern into a number.
    std::memcpy(&out->rate, &bits, sizeof out->rate);
    out->channels = LoadBE32(d + 48);
    out->bits = LoadBE32(d + 56);
    out->flags = LoadBE32(d + 60);
    out->bytesPerPacket = LoadBE32(d + 64);
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // along with negative and too high rates. The other fields of `out` are already filled by
    // then, so callers must go by the status.
    if (!(out->rate >= 0 && out->rate <= kMaxSoundSampleRate)) return kErrParam;
    return kErrNone;
}

VYStatus WriteAU(DataHandler dh, SInt32* offset, UInt32 encoding, UInt32 rate, UInt32 channels, SInt64 dataSize) {
    // Both size checks come before the first byte is written, so a refused size leaves the file
    // and the offset as they were. Exactly 0xFFFFFFFF bytes still fits.
    if (dataSize < 0) return kErrParam;
    if (uint64_t(dataSize) > kMax32) return kErrValueTooLargeFor32;
    Bytes b;
    Push32(b, kAuFileMagic);
    Push32(b, kAuFileHeaderSize);
    Push32(b, static_cast<UInt32>(dataSize));
    Push32(b, encoding);
    Push32(b, rate);
    Push32(b, channels);
    return WritePiece(dh, offset, b);
}

VYStatus WriteWAV(DataHandler dh, SInt32* offset, UInt16 channels, UInt32 rate, UInt32 byteRate, UInt16 blockAlign,
               UInt16 bits, SInt64 dataSize) {
    if (dataSize < 0) return kErrParam;
    // The RIFF size counts what follows its own field: 4 bytes for 'WAVE', 24 for the 'fmt ' chunk
    // and 8 for the 'data' chunk's header, 36 in all, plus the samples. 1000 bytes of samples give
    // 1036, and it is this sum, not the data size alone, that has to fit 32 bits.
    if (uint64_t(dataSize) + 36 > kMax32) return kErrValueTooLargeFor32;
    Bytes b;
    // Tags go out through the big-endian Push32 even in this little-endian file, so their
    // characters appear in reading order; the numbers use the PushLE pair.
    Push32(b, FourCC("RIFF"));
    PushLE32(b, static_cast<UInt32>(dataSize + 36));
    Push32(b, FourCC("WAVE"));
    Push32(b, FourCC("fmt "));
    PushLE32(b, 16);
    PushLE16(b, 1);
    PushLE16(b, channels);
    PushLE32(b, rate);
    PushLE32(b, byteRate);
    PushLE16(b, blockAlign);
    PushLE16(b, bits);
    Push32(b, FourCC("data"));
    PushLE32(b, static_cast<UInt32>(dataSize));
    return WritePiece(dh, offset, b);
}

// The name of the sound decompressor (else compressor) of `type`, else "unknown".
std::string CodecName(OSType type) {
    for (OSType kind : {kSoundDecompressorComponentType, kSoundCompressorComponentType}) {
        // Zeros in the manufacturer and flag fields act as wildcards, so the first component of
        // this type and subtype is taken. Once one is found the search ends, even if its name
        // cannot be read and "unknown" is returned.
        ComponentDescription looking{kind, type, 0, 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        if (!c) continue;
        Handle name = NewHandle(0);
        std::string out = "unknown";
        if (name && GetComponentInfo(c, nullptr, name, nullptr, nullptr) == kErrNone && GetHandleSize(name) >= 1) {
            const auto* s = reinterpret_cast<const uint8_t*>(*name);
            // The name is a Pascal string. Its length byte is capped by the bytes that really
            // follow it in the handle, so a wrong length cannot lead the copy past the end.
            const size_t len = std::min<size_t>(s[0], size_t(GetHandleSize(name)) - 1);
            out.assign(reinterpret_cast<const char*>(s + 1), len);
        }
        DisposeHandle(name);
        return out;
    }
    return "unknown";
}

// A chunk of the extension data, padded to even with its first byte.
Bytes ExtensionChunk(OSType id, const uint8_t* data, size_t size) {
    Bytes b;
    Push32(b, id);
    // The size field leaves out the pad byte: 5 bytes of data state a size of 5 but make a chunk
    // of 8 + 5 + 1 = 14 bytes. Reading `data[0]` for the pad is sound because an odd size is never
    // zero.
    Push32(b, static_cast<UInt32>(size));
    b.insert(b.end(), data, data + size);
    if (size & 1) b.push_back(data[0]);
    return b;
}

// Everything WriteAIFF needs besides the data size. The two AIFF setup functions differ only in
// how they fill it. `frames` counts packets for compressed sound.
struct AIFFLayout {
    OSType compression = 0;  // 'NONE' makes an AIFF file
    UInt16 channels = 0;
    UInt16 sampleSize = 0;
    UInt32 frames = 0;
    double rate = 0;
    std::string name;
    std::vector<Bytes> extensions;  // whole 'wave' and 'CHAN' chunks
};

// Writes the chunks in file order, with SSND last so that the offset ends on the first sample
// byte. All sizes are worked out first, because FORM states the total before any of its chunks is
// written, and an oversized total is refused with nothing written.
VYStatus WriteAIFF(DataHandler dh, SInt32* offset, const AIFFLayout& a, SInt64 dataSize) {
    if (dataSize < 0) return kErrParam;
    const bool aifc = a.compression != kSoundFormatNone;
    const size_t nameLength = std::min<size_t>(a.name.size(), 255);
    // The AIFF-C chunk holds 18 common bytes, 4 for the compression type, 1 for the name's length
    // and the name, rounded up to even. A 7-letter name gives 30 with no pad; an 8-letter one
    // gives 31, so 32. The pad written with the name below must agree with this.
    const uint32_t commSize = aifc ? ((23 + uint32_t(nameLength)) + 1) & ~1u : 18;
    // The total covers the form type (4), the COMM header (8), the SSND header with its two zero
    // fields (16), FVER (12, AIFF-C only), the samples and their pad byte. Plain AIFF with 1001
    // data bytes gives 1001 + 8 + 1 + 18 + 20 = 1048. The pad is counted here, though SSND's own
    // size is 1009, so whoever writes the samples has to add it.
    uint64_t formSize = uint64_t(dataSize) + 8 + (dataSize & 1) + commSize + 20 + (aifc ? 12 : 0);
    // Each entry already includes its chunk header and pad, so its length can be added as it is.
    for (const Bytes& e : a.extensions) formSize += e.size();
    if (formSize > kMax32) return kErrValueTooLargeFor32;

    Bytes form;
    Push32(form, FourCC("FORM"));
    Push32(form, static_cast<UInt32>(formSize));
    Push32(form, aifc ? FourCC("AIFC") : FourCC("AIFF"));
    VYStatus err = WritePiece(dh, offset, form);
    if (err != kErrNone) return err;
    if (aifc) {
        Bytes fver;
        Push32(fver, FourCC("FVER"));
        Push32(fver, 4);
        Push32(fver, kAIFCVersion1);
        if ((err = WritePiece(dh, offset, fver)) != kErrNone) return err;
    }
    Bytes comm;
    Push32(comm, FourCC("COMM"));
    Push32(comm, commSize);
    Push16(comm, a.channels);
    Push32(comm, a.frames);
    Push16(comm, a.sampleSize);
    // Makes room for the 80-bit extended rate and fills it in place. The pointer is taken after
    // the resize, which may move the buffer.
    comm.resize(comm.size() + 10);
    StoreExtended80(comm.data() + comm.size() - 10, a.rate);
    if (aifc) Push32(comm, a.compression);
    if ((err = WritePiece(dh, offset, comm)) != kErrNone) return err;
    if (aifc) {
        Bytes name;
        // This piece still belongs to COMM, whose size already includes it. The pad is needed when
        // the length byte and the name together come to an odd count.
        name.push_back(uint8_t(nameLength));
        name.insert(name.end(), a.name.begin(), a.name.begin() + nameLength);
        if ((nameLength + 1) & 1) name.push_back(0);
        if ((err = WritePiece(dh, offset, name)) != kErrNone) return err;
    }
    for (const Bytes& e : a.extensions)
        if ((err = WritePiece(dh, offset, e)) != kErrNone) return err;
    Bytes ssnd;
    Push32(ssnd, FourCC("SSND"));
    Push32(ssnd, static_cast<UInt32>(dataSize + 8));
    // These two fields are SSND's offset and block size; zero means that the samples follow
    // directly and are not block-aligned.
    Push32(ssnd, 0);
    Push32(ssnd, 0);
    return WritePiece(dh, offset, ssnd);
}

UInt32 LinearFrames(SInt64 dataSize, UInt32 channels, UInt32 sampleSize) {
    // Stereo 16-bit sound has 4 bytes a frame, so 1000 bytes make 250 frames. No channels or a
    // sample size below 8 gives 0 bytes a frame, and the count is then 0 instead of a division by
    // zero.
    const uint64_t frameBytes = uint64_t(channels) * (sampleSize / 8);
    return frameBytes ? static_cast<UInt32>(uint64_t(dataSize) / frameBytes) : 0;
}

// Frame count and name of the types that are not plain linear sound.
bool ClassicCompression(OSType type, SInt64 dataSize, UInt16 channels, AIFFLayout* a) {
    if (type == kSoundFormat3to1) {
        a->frames = channels ? static_cast<UInt32>(uint64_t(dataSize) / (2u * channels)) : 0;
        a->name = "ORVE 3-to-1";
        return true;
    }
    if (type == kSoundFormat6to1) {
        a->frames = channels ? static_cast<UInt32>(uint64_t(dataSize) / channels) : 0;
        a->name = "ORVE 6-to-1";
        return true;
    }
    return false;
}

}  // namespace

void StoreExtended80(uint8_t* out, double value) { VYStoreExtended80(out, value); }

VYStatus SetupAUHeader(DataHandler dh, SInt32* offset, SInt16 channels, UnsignedFixed rate, SInt16 sampleSize,
                    OSType format, SInt64 dataSize, SInt32 /*frameCount*/) {
    if (!offset) return kErrParam;
    UInt32 encoding = 0;
    if (format == FourCC("ulaw")) encoding = kAuFileMuLaw8;
    else if (format == FourCC("alaw")) encoding = kAuFileALaw8;
    else if (format == kSoundFormatNone || format == kSoundFormatTwos || format == kSoundFormatRaw)
        encoding = sampleSize == 8 ? kAuFileLinear8 : kAuFileLinear16;
    else if (format == kSoundFormatFloat32) encoding = kAuFileFloat32;
    else if (format == kSoundFormatFloat64) encoding = kAuFileFloat64;
    else return kErrParam;
    return WriteAU(dh, offset, encoding, RoundFixedRate(rate), static_cast<UInt32>(channels), dataSize);
}

VYStatus SetupWAVHeader(DataHandler dh, SInt32* offset, SInt16 channels, UnsignedFixed rate, SInt16 sampleSize,
                     OSType /*format*/, SInt64 dataSize, SInt32 /*frameCount*/) {
    if (!offset) return kErrParam;
    // Going through UInt16 keeps a count above 32767 from being sign-extended to a huge 32-bit
    // value.
    const UInt32 c = static_cast<UInt16>(channels);
    const UInt32 bits = static_cast<UInt16>(sampleSize);
    const UInt32 r = RoundFixedRate(rate);
    // Bits are multiplied out before the shift to bytes: 44100 Hz, 2 channels and 16 bits give
    // 176400 bytes a second and a block of 4.
    return WriteWAV(dh, offset, static_cast<UInt16>(c), r, (r * c * bits) >> 3, static_cast<UInt16>((c * bits) >> 3),
                    static_cast<UInt16>(bits), dataSize);
}

VYStatus rSetupAIFFHeader(DataHandler dh, SInt32* offset, SInt16 channels, UnsignedFixed rate, SInt16 sampleSize,
                       OSType format, SInt64 dataSize, SInt32 frameCount, Handle decompressionParams) {
    if (!offset || dataSize < 0) return kErrParam;
    AIFFLayout a;
    a.channels = static_cast<UInt16>(channels);
    a.rate = rate / 65536.0;
    a.sampleSize = static_cast<UInt16>(sampleSize);
    a.compression = format;
    // Linear formats are folded into 'NONE', which selects plain AIFF and the linear frame count.
    // For the 24- and 32-bit formats the size comes from the format and overrides `sampleSize`, so
    // stereo 24-bit sound is counted at 6 bytes a frame. The float formats keep their type and
    // become AIFF-C.
    if (format == kSoundFormatTwos) a.compression = kSoundFormatNone;
    else if (format == kSoundFormatInt24) a.compression = kSoundFormatNone, a.sampleSize = 24;
    else if (format == kSoundFormatInt32) a.compression = kSoundFormatNone, a.sampleSize = 32;
    else if (format == kSoundFormatFloat32) a.sampleSize = 32;
    else if (format == kSoundFormatFloat64) a.sampleSize = 64;

    if (a.compression == kSoundFormatNone) {
        a.frames = LinearFrames(dataSize, a.channels, a.sampleSize);
    } else if (!ClassicCompression(a.compression, dataSize, a.channels, &a)) {
        // Starts zeroed, and `bytesPerFrame` staying 0 means that no answer was found. The codec
        // is asked first because its parameters can change the packet size; the host's general
        // table is the fallback.
        CompressionInfo info{};
        if (decompressionParams && *decompressionParams) {
            ComponentInstance codec = OpenDefaultComponent(kSoundDecompressorComponentType, a.compression);
            if (codec) {
                // The handle is locked while its contents are passed as a bare pointer. Its
                // earlier state is put back instead of simply unlocking it, since the caller may
                // have had it locked.
                const SInt8 state = HGetState(decompressionParams);
                HLock(decompressionParams);
                CompressionInfo asked{};
                asked.recordSize = sizeof asked;
                // The codec has to receive the parameters before it is asked for its format, or
                // the answer would not reflect them. `info` is replaced only if both calls
                // succeed.
                if (SoundComponentSetInfo(codec, nullptr, FourCC("wave"), *decompressionParams) == kErrNone &&
                    SoundComponentGetInfo(codec, nullptr, FourCC("cmfa"), &asked) == kErrNone) {
                    info = asked;
                    // The packet size is taken as one channel's share: 34 bytes with 2 channels
                    // make 68, so 6800 data bytes count as 100 packets.
                    info.bytesPerFrame = static_cast<UInt16>(asked.bytesPerPacket * a.channels);
                }
                HSetState(decompressionParams, state);
                CloseComponent(codec);
            }
        }
        bool known = info.bytesPerFrame != 0;
        if (!known)
            known = GetCompressionInfo(kSoundUseDefaultCompression, a.compression, channels, sampleSize, &info) == kErrNone;
        if (!known) {
            // Only here is the caller's `frameCount` used; elsewhere the count comes from the data
            // size.
            a.frames = static_cast<UInt32>(frameCount);
            a.name = "unknown";
        } else {
            // Compressed sound states the size of its decoded samples, so 2 bytes a sample gives
            // 16. The float formats keep the 32 or 64 set above.
            if (a.compression != kSoundFormatFloat32 && a.compression != kSoundFormatFloat64)
                a.sampleSize = static_cast<UInt16>(info.bytesPerSample * 8);
            a.frames = info.bytesPerFrame ? static_cast<UInt32>(uint64_t(dataSize) / info.bytesPerFrame) : 0;
            a.name = CodecName(a.compression);
        }
    }
    if (decompressionParams && *decompressionParams && GetHandleSize(decompressionParams) > 0)
        a.extensions.push_back(ExtensionChunk(FourCC("wave"), reinterpret_cast<const uint8_t*>(*decompressionParams),
                                              size_t(GetHandleSize(decompressionParams))));
    return WriteAIFF(dh, offset, a, dataSize);
}

VYStatus SetupAUHeaderV2(DataHandler dh, SInt32* offset, SoundDescriptionHandle description, SInt64 dataSize) {
    V2Format f;
    VYStatus err = ReadV2(description, &f);
    // The description is judged first, so its error is returned even when `offset` is null as
    // well.
    if (err != kErrNone || !offset) return err != kErrNone ? err : kErrParam;
    UInt32 encoding = 0;
    if (f.format == FourCC("ulaw")) encoding = kAuFileMuLaw8;
    else if (f.format == FourCC("alaw")) encoding = kAuFileALaw8;
    else if (f.format == kSoundFormatLPCM && f.bits == 8) encoding = kAuFileLinear8;
    else if (f.format == kSoundFormatLPCM && f.bits == 16) encoding = kAuFileLinear16;
    else if (f.format == kSoundFormatLPCM && f.bits == 24) encoding = kAuFileLinear24;
    else if (f.format == kSoundFormatLPCM && f.bits == 32)
        encoding = (f.flags & kFormatFlagIsFloat) ? kAuFileFloat32 : kAuFileLinear32;
    else if (f.format == kSoundFormatLPCM && f.bits == 64) encoding = kAuFileFloat64;
    else return kErrParam;
    return WriteAU(dh, offset, encoding, RoundRate(f.rate), f.channels, dataSize);
}

VYStatus SetupWAVHeaderV2(DataHandler dh, SInt32* offset, SoundDescriptionHandle description, SInt64 dataSize) {
    V2Format f;
    VYStatus err = ReadV2(description, &f);
    if (err != kErrNone || !offset) return err != kErrNone ? err : kErrParam;
    const UInt16 channels = static_cast<UInt16>(f.channels);
    const UInt16 bits = static_cast<UInt16>(f.bits);
    // Stereo 24-bit sound gives 2 x 3 = 6 bytes a block, and at 48000 Hz 288000 bytes a second.
    const UInt16 blockAlign = static_cast<UInt16>(channels * (bits >> 3));
    const UInt32 rate = RoundRate(f.rate);
    return WriteWAV(dh, offset, channels, rate, rate * blockAlign, blockAlign, bits, dataSize);
}

VYStatus SetupAIFFHeaderV2(DataHandler dh, SInt32* offset, SoundDescriptionHandle description, SInt64 dataSize) {
    V2Format f;
    VYStatus err = ReadV2(description, &f);
    if (err != kErrNone || !offset) return err != kErrNone ? err : kErrParam;
    if (dataSize < 0) return kErrParam;
    AIFFLayout a;
    a.channels = static_cast<UInt16>(f.channels);
    a.rate = f.rate;
    // A description with no bits per channel, as compressed formats have, is stated as 16-bit.
    a.sampleSize = static_cast<UInt16>(f.bits ? f.bits : 16);
    a.compression = f.format;
    // Linear PCM has no AIFF type of its own, so it becomes 'NONE' for integers or one of the two
    // float types; other formats keep their code.
    if (f.format == kSoundFormatLPCM)
        a.compression = !(f.flags & kFormatFlagIsFloat) ? kSoundFormatNone
                        : f.bits == 64                  ? kSoundFormatFloat64
                                                        : kSoundFormatFloat32;
    if (a.compression == kSoundFormatNone) {
        a.frames = LinearFrames(dataSize, a.channels, a.sampleSize);
    } else if (!ClassicCompression(a.compression, dataSize, a.channels, &a)) {
        // Packets that vary in size (no constant bytes per packet) leave the frame count 0.
        a.frames = f.bytesPerPacket ? static_cast<UInt32>(uint64_t(dataSize) / f.bytesPerPacket) : 0;
        a.name = CodecName(a.compression);
        Handle wave = nullptr;
        if (GetSoundDescriptionExtension(description, &wave, kSoundExtensionWave) == kErrNone && wave &&
            GetHandleSize(wave) > 0)
            a.extensions.push_back(ExtensionChunk(FourCC("wave"), reinterpret_cast<const uint8_t*>(*wave),
                                                  size_t(GetHandleSize(wave))));
        // The chunk holds its own copy of the bytes, so the handle can go at once. It is disposed
        // of whether or not the extension was found.
        DisposeHandle(wave);
    }
    // Unlike 'wave' above, the channel layout is added for linear sound too. The extension's first
    // 4 bytes are left out of the chunk, so 36 bytes give 32 of content, and one of 4 bytes or
    // fewer adds nothing.
    Handle chan = nullptr;
    if (GetSoundDescriptionExtension(description, &chan, kSoundExtensionChannelLayout) == kErrNone && chan &&
        GetHandleSize(chan) > 4)
        a.extensions.push_back(ExtensionChunk(FourCC("CHAN"), reinterpret_cast<const uint8_t*>(*chan) + 4,
                                              size_t(GetHandleSize(chan)) - 4));
    DisposeHandle(chan);
    return WriteAIFF(dh, offset, a, dataSize);
}

VYStatus SetupSndHeaderV2(Handle sound, SoundDescriptionHandle description, SInt64 byteCount, SInt32 frameCount,
                       SInt16* headerLength) {
    if (!sound || !description || byteCount < 0) return kErrParam;
    if (byteCount > SInt64{UINT32_MAX}) return kErrValueTooLargeFor32;
    SoundDescriptionHandle v1 = nullptr;
    UInt32 size = sizeof v1;
    // The host call that fills the resource takes separate values with a 16.16 rate, which the
    // version-1 form provides at fixed offsets.
    VYStatus err = VYConvertSoundDescription(&description, &v1, kSoundDescriptionKind, kSoundDescriptionKindVersion1,
                                          sizeof description, &size);
    if (err != kErrNone) return err;
    const auto* d = reinterpret_cast<const uint8_t*>(*v1);
    const OSType format = LoadBE32(d + 4);
    const SInt16 channels = LoadBES16(d + 24);
    const SInt16 sampleSize = LoadBES16(d + 26);
    const UnsignedFixed rate = LoadBE32(d + 32);
    SInt16 length = 0;
    err = SetupSndHeader(sound, channels, rate, sampleSize, format, kSndBaseNote, static_cast<UInt32>(byteCount),
                         &length);
    // With no samples the handle is cut to the header alone. A compression the host does not know
    // is accepted here, as there is no data to describe.
    if (byteCount == 0 && (err == kErrNone || err == kErrSoundInvalidCompression)) {
        err = VYSetHandleSize(sound, length);
    } else if (err == kErrSoundInvalidCompression && frameCount != 0) {
        SInt32 at = 0;
        err = GetSoundHeaderOffset(sound, &at);
        // The stores below reach byte 64 of the header, so a full extended header must lie within
        // the handle before any of them is made.
        if (err == kErrNone && (at < 0 || GetHandleSize(sound) - at < Size{kSndExtendedSoundHeaderSize}))
            err = kErrFormatUnsupported;
        if (err == kErrNone) {
            auto* h = reinterpret_cast<uint8_t*>(*sound) + at;
            StoreBE32(h + 22, static_cast<UInt32>(frameCount));
            StoreBE32(h + 40, format);
            // Marks the sound as having packets of fixed size; the actual codec is named by the
            // format stored at 40.
            StoreBE16(h + 56, static_cast<UInt16>(kSoundFixedCompression));
            StoreBE16(h + 62, static_cast<UInt16>(sampleSize));
        }
    }
    if (err == kErrNone && headerLength) *headerLength = length;
    DisposeHandle(v1);
    return err;
}
