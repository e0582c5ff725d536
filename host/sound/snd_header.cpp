// 'snd ' resource headers: SetupSndHeader and GetSoundHeaderOffset.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/memory/memory.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"
#include "host/sound/sound_manager.h"

namespace {

// Builds the fixed headers that go in front of sampled sound, as an 'snd ' resource in a handle or
// as an AIFF file, and finds the sound header inside an existing 'snd ' resource. The two builders
// clear their header area and then store big-endian fields at fixed offsets, sharing one routine
// for the 80-bit sample rate. The finder walks the same modifier and command lists that the
// resource builder writes, so the two must agree on that layout.
constexpr UInt16 kSampledSynth = 5;
constexpr UInt32 kInitMono = 0x80;
constexpr UInt32 kInitStereo = 0xC0;
// The top bit marks the command's last long as an offset from the start of the resource, not a
// pointer.
constexpr UInt16 kBufferCmdWithOffset = 0x8051;
constexpr UInt16 kSoundCmdWithOffset = 0x8050;
constexpr UInt32 kCommandSize = 8;
constexpr UInt32 kModifierSize = 6;

enum class Kind { standard, extended, compressed };

// Only mono 8-bit offset binary fits the standard header. Stereo 8-bit 'raw ' is already extended,
// and so is 'twos' at any size. Every other format counts as compressed and needs a compression
// info lookup.
Kind KindOf(OSType format, SInt16 channels, SInt16 sampleSize) {
    if (format == kSoundFormatNone || format == kSoundFormatRaw)
        return channels == 1 && sampleSize == 8 ? Kind::standard : Kind::extended;
    if (format == kSoundFormatTwos) return Kind::extended;
    return Kind::compressed;
}

}  // namespace

// Writes ten bytes: sign and biased exponent, then a 64-bit significand whose top bit is explicit.
// For 44100, frexp gives exponent 16, so the first word is 15 + 16383 = 0x400E and the significand
// starts with 0xAC44. Zero, infinities and NaN all come out as ten zero bytes.
void VYStoreExtended80(void* out, double value) {
    auto* p = static_cast<uint8_t*>(out);
    std::memset(p, 0, 10);
    if (!(value != 0) || !std::isfinite(value)) return;
    const bool negative = value < 0;
    int exponent = 0;
    const double m = std::frexp(std::fabs(value), &exponent);  // value = m x 2^exponent, 0.5 <= m < 1
    // As m lies in [0.5, 1), the scaled value lies in [2^63, 2^64): it fits the integer and has
    // its top bit set.
    const uint64_t significand = static_cast<uint64_t>(std::ldexp(m, 64));
    StoreBE16(p, static_cast<uint16_t>((negative ? 0x8000 : 0) | ((exponent - 1 + 16383) & 0x7FFF)));
    StoreBE64(p + 2, significand);
}

// With a null handle this only reports the header length, so a caller can ask for the size first.
// A handle that is too small is grown; a larger one keeps its size and whatever follows the
// header.
VYStatus SetupSndHeader(Handle sound, SInt16 channels, UnsignedFixed rate, SInt16 sampleSize, OSType format,
                     SInt16 baseNote, UInt32 byteCount, SInt16* headerLength) {
    if (channels < 1) return kErrParam;
    const Kind kind = KindOf(format, channels, sampleSize);
    // Whole bytes per sample are required here, because the frame count below divides by
    // sampleSize / 8: 24 passes, 12 and 0 do not.
    if (kind == Kind::extended && (sampleSize <= 0 || sampleSize % 8 != 0)) return kErrParam;
    VYStatus status = kErrNone;
    CompressionInfo info{};
    if (kind == Kind::compressed) {
        // An unknown compression is not fatal: the header is still written, with a frame count of
        // 0 and the default compression ID, and the error is returned at the end.
        status = GetCompressionInfo(kSoundUseDefaultCompression, format, channels, sampleSize, &info);
        if (status != kErrNone && status != kErrSoundInvalidCompression) return status;
    }
    const UInt32 length = kSndResourceHeaderOffset +
                          (kind == Kind::standard ? kSndStandardSoundHeaderSize : kSndExtendedSoundHeaderSize);
    if (headerLength) *headerLength = static_cast<SInt16>(length);
    if (!sound) return status;
    if (GetHandleSize(sound) < static_cast<Size>(length)) {
        if (VYStatus err = VYSetHandleSize(sound, length); err != kErrNone) return err;
    }
    // The master pointer is read only now, since resizing may have moved the block.
    auto* p = reinterpret_cast<uint8_t*>(*sound);
    std::memset(p, 0, length);
    StoreBE16(p + 0, 1);  // format 1
    StoreBE16(p + 2, 1);  // one modifier
    StoreBE16(p + 4, kSampledSynth);
    StoreBE32(p + 6, channels == 2 ? kInitStereo : kInitMono);
    StoreBE16(p + 10, 1);  // one command
    StoreBE16(p + 12, kBufferCmdWithOffset);
    StoreBE16(p + 14, 0);
    StoreBE32(p + 16, kSndResourceHeaderOffset);

    uint8_t* h = p + kSndResourceHeaderOffset;
    StoreBE32(h + 8, rate);
    h[21] = static_cast<uint8_t>(baseNote);
    if (kind == Kind::standard) {
        StoreBE32(h + 4, byteCount);
        h[20] = 0x00;
        return status;
    }
    // This long holds the byte count in a standard header but the channel count in the other two;
    // byte 20 tells a reader which layout applies.
    StoreBE32(h + 4, static_cast<UInt32>(channels));
    VYStoreExtended80(h + 26, rate / 65536.0);
    if (kind == Kind::extended) {
        h[20] = 0xFF;
        // Bytes become frames: 100000 bytes of 16-bit stereo give 100000 / (2 * 2) = 25000. A
        // trailing part frame is dropped.
        StoreBE32(h + 22, byteCount / (static_cast<UInt32>(channels) * static_cast<UInt32>(sampleSize / 8)));
        StoreBE16(h + 48, static_cast<UInt16>(sampleSize));
        return status;
    }
    h[20] = 0xFE;
    const bool known = status == kErrNone;
    StoreBE32(h + 22, known && info.bytesPerFrame ? byteCount / info.bytesPerFrame : 0);
    StoreBE32(h + 40, format);
    StoreBE16(h + 56, static_cast<UInt16>(known ? info.compressionID : kSoundUseDefaultCompression));
    StoreBE16(h + 62, static_cast<UInt16>(sampleSize));
    return status;
}

// Gives the offset stored in the first sound or buffer command that carries one. The counts come
// from the resource itself, so each is checked against the bytes left before its list is walked.
VYStatus GetSoundHeaderOffset(Handle sound, SInt32* offset) {
    if (!sound || !*sound || !offset) return kErrParam;
    const uint64_t size = static_cast<uint64_t>(GetHandleSize(sound));
    const auto* p = reinterpret_cast<const uint8_t*>(*sound);
    if (size < 4) return kErrFormatUnsupported;
    uint64_t pos = 0;
    const UInt16 format = LoadBE16(p);
    if (format == 1) {
        const UInt16 modifiers = LoadBE16(p + 2);
        // Dividing the remaining size, rather than multiplying the count, keeps the check free of
        // overflow.
        if (modifiers > (size - 4) / kModifierSize) return kErrFormatUnsupported;
        // With one modifier the command count is at 4 + 6 = 10 and the first command at 12, just
        // where SetupSndHeader puts them.
        pos = 4 + uint64_t(modifiers) * kModifierSize;
    } else if (format == 2) {
        // In format 2 the command count follows the second word directly, and that word is not
        // needed here.
        pos = 4;
    } else {
        return kErrFormatUnsupported;
    }
    if (pos > size || size - pos < 2) return kErrFormatUnsupported;
    const UInt16 count = LoadBE16(p + pos);
    pos += 2;
    if (count > (size - pos) / kCommandSize) return kErrFormatUnsupported;
    for (UInt32 i = 0; i < count; ++i) {
        const uint8_t* c = p + pos + uint64_t(i) * kCommandSize;
        const UInt16 cmd = LoadBE16(c);
        if (cmd == kSoundCmdWithOffset || cmd == kBufferCmdWithOffset) {
            *offset = static_cast<SInt32>(LoadBE32(c + 4));
            return kErrNone;
        }
    }
    return kErrFormatUnsupported;
}

// Writes the header at the file's current position. Only big-endian linear sound is accepted, as a
// plain AIFF header has no field for a compression type.
VYStatus SetupAIFFHeader(SInt16 fileRef, SInt16 channels, UnsignedFixed rate, SInt16 sampleSize, OSType compression,
                         UInt32 byteCount, UInt32 frameCount) {
    if (compression != FourCC("NONE") && compression != FourCC("twos")) return kErrParam;
    if (channels < 1 || sampleSize < 1) return kErrParam;
    // The FORM size leaves out its own 8-byte chunk header but counts the pad byte of odd-length
    // data. The sum is made in 64 bits so that it can be tested before it is narrowed.
    const uint64_t form = uint64_t{byteCount} + (byteCount & 1) + kVYAIFFHeaderSize - 8;
    if (form > 0xFFFFFFFFu) return kErrValueTooLargeFor32;
    if (frameCount == 0) {
        // Samples take whole bytes in the file: 12-bit stereo is 2 * ((12 + 7) / 8) = 4 bytes a
        // frame.
        const uint32_t frameBytes = static_cast<uint32_t>(channels) * ((static_cast<uint32_t>(sampleSize) + 7) / 8);
        frameCount = byteCount / frameBytes;
    }
    uint8_t h[kVYAIFFHeaderSize] = {};
    StoreBE32(h, FourCC("FORM"));
    StoreBE32(h + 4, static_cast<uint32_t>(form));
    StoreBE32(h + 8, FourCC("AIFF"));
    StoreBE32(h + 12, FourCC("COMM"));
    StoreBE32(h + 16, 18);
    StoreBE16(h + 20, static_cast<uint16_t>(channels));
    StoreBE32(h + 22, frameCount);
    StoreBE16(h + 26, static_cast<uint16_t>(sampleSize));
    VYStoreExtended80(h + 28, rate / 65536.0);
    StoreBE32(h + 38, FourCC("SSND"));
    // The extra 8 are the chunk's offset and block size fields, left zero. The pad byte is not
    // counted here, and the limit on the FORM size keeps this sum from wrapping.
    StoreBE32(h + 42, byteCount + 8);
    SInt32 count = kVYAIFFHeaderSize;
    const VYStatus err = FSWrite(fileRef, &count, h);
    if (err) return err;
    // FSWrite updates count to what was written, so a short write without an error is reported as
    // a full disk.
    return count == static_cast<SInt32>(kVYAIFFHeaderSize) ? kErrNone : kErrDiskFull;
}
