/*
 * Reads a 'snd ' resource held in a handle and reports where its samples lie and how they are
 * packed, along with a version-0 sound description. ParseSnd walks the resource's list of commands
 * to find the sound header, and ReadHeader decodes that header into a SndLayout. Offsets and
 * counts from the resource are checked against the handle's size in 64-bit arithmetic. The
 * caller's outputs are filled only after those checks, so a malformed resource leaves them as they
 * were.
 */
#include "export/formats/sound/snd_resource.h"

#include <cstdint>
#include <cstring>

#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/compression_info.h"

namespace {

constexpr UInt32 kCommandSize = 8;
constexpr UInt32 kModifierSize = 6;
constexpr SInt32 kSoundServicesCompressionBit = 0x4;  // Gestalt 'snd ': compressors present

// The parsed values, written to the caller's outputs only when the whole resource checks out.
struct SndLayout {
    OSType format = 0;
    UInt16 channels = 0;
    UInt16 sampleSize = 0;
    UInt32 rate = 0;
    uint64_t headerOffset = 0;
    uint64_t dataOffset = 0;
    // Counts packets rather than single samples when the format is compressed; multiplied by
    // bytesPerPacket it gives the size of the sound data.
    uint64_t frames = 0;
    uint64_t bytesPerPacket = 0;
    uint64_t framesPerPacket = 0;
};

// Expects headerOffset to be set already and fills in the rest. The encoding byte at offset 20
// tells which of the three header forms follows.
VYStatus ReadHeader(const uint8_t* p, uint64_t size, Boolean useHeaderFormat, SndLayout* out) {
    const uint64_t at = out->headerOffset;
    // The offset is compared first, because the unsigned subtraction would wrap around if it lay
    // past the end.
    if (at > size || size - at < kSndStandardHeaderSize) return kErrParam;
    const uint8_t* h = p + at;
    const uint8_t encoding = LoadBE8(h + 20);
    out->rate = LoadBE32(h + 8);
    if (encoding == kSndStandardHeaderEncoding) {
        out->format = kSoundFormatRaw;
        out->channels = 1;
        out->sampleSize = 8;
        out->frames = LoadBE32(h + 4);
        out->bytesPerPacket = 1;
        out->framesPerPacket = 1;
        out->dataOffset = at + kSndStandardHeaderSize;
        return kErrNone;
    }
    if (encoding != kSndExtendedHeaderEncoding && encoding != kSndCompressedHeaderEncoding) return kErrParam;
    if (size - at < kSndExtendedHeaderSize) return kErrParam;
    // These two forms keep the channel count at offset 4, where the standard header has its
    // length; their frame count is at 22.
    const UInt32 channels = LoadBE32(h + 4);
    out->channels = static_cast<UInt16>(channels);
    out->frames = LoadBE32(h + 22);
    out->dataOffset = at + kSndExtendedHeaderSize;
    out->framesPerPacket = 1;
    if (encoding == kSndExtendedHeaderEncoding) {
        out->sampleSize = LoadBE16(h + 48);
        out->format = out->sampleSize > 8 ? kSoundFormatTwos : kSoundFormatRaw;
        // For 16-bit stereo this gives 2 * 2 = 4 bytes per packet of one frame.
        out->bytesPerPacket = uint64_t(out->sampleSize / 8) * channels;
        return kErrNone;
    }
    out->sampleSize = LoadBE16(h + 62);
    const SInt16 compressionID = LoadBES16(h + 56);
    if (compressionID == kSoundCompressionID3to1 || compressionID == kSoundCompressionID6to1) {
        out->format = compressionID == kSoundCompressionID3to1 ? kSoundFormat3to1 : kSoundFormat6to1;
        // A packet holds six frames: in stereo, 3:1 takes 2 * 2 = 4 bytes and 6:1 takes 1 * 2 = 2.
        out->bytesPerPacket = uint64_t(compressionID == kSoundCompressionID3to1 ? 2 : 1) * channels;
        out->framesPerPacket = 6;
        return kErrNone;
    }
    // Uncompressed sound of more than 8 bits is taken as 'twos' unless the caller wants the
    // header's own format, which is then looked up below.
    if (compressionID == kSoundNotCompressed && (out->sampleSize <= 8 || !useHeaderFormat)) {
        out->format = out->sampleSize <= 8 ? kSoundFormatRaw : kSoundFormatTwos;
        out->bytesPerPacket = uint64_t(out->sampleSize / 8) * channels;
        return kErrNone;
    }
    SInt32 services = 0;
    if (Gestalt(FourCC("snd "), &services) != kErrNone || !(services & kSoundServicesCompressionBit))
        return kErrSoundInvalidCompression;
    // The count is passed on as a signed 16-bit value, so larger ones are refused before the cast.
    if (channels == 0 || channels > 0x7FFF) return kErrParam;
    // The host answers for any compression ID through its default form.
    CompressionInfo info{};
    VYStatus err = GetCompressionInfo(kSoundUseDefaultCompression, LoadBE32(h + 40), static_cast<SInt16>(channels),
                                   static_cast<SInt16>(out->sampleSize), &info);
    if (err != kErrNone) return err;
    out->format = info.format;
    out->bytesPerPacket = info.bytesPerFrame;
    out->framesPerPacket = info.samplesPerPacket;
    return kErrNone;
}

}  // namespace

VYStatus ParseSnd(Handle sound, SoundDescriptionHandle description, SInt32* headerOffset, SInt32* dataOffset,
               SInt32* frameCount, SInt32* bytesPerPacket, SInt32* framesPerPacket, Boolean useHeaderFormat) {
    if (!sound || !*sound || !description || !dataOffset || !frameCount || !bytesPerPacket || !framesPerPacket)
        return kErrParam;
    const Size handleSize = GetHandleSize(sound);
    if (handleSize < 2) return kErrParam;
    const auto* p = reinterpret_cast<const uint8_t*>(*sound);
    const uint64_t size = static_cast<uint64_t>(handleSize);

    uint64_t pos = 0;
    const UInt16 format = LoadBE16(p);
    if (format == 1) {
        if (size < 4) return kErrParam;
        const UInt16 modifiers = LoadBE16(p + 2);
        // Dividing the space left, instead of multiplying the count, keeps the comparison free of
        // overflow. With one modifier the command count is at 4 + 6 = 10 and the first command at
        // 12.
        if (modifiers > (size - 4) / kModifierSize) return kErrParam;
        pos = 4 + uint64_t(modifiers) * kModifierSize;
    } else if (format == 2) {
        pos = 4;
    } else {
        return kErrParam;
    }
    if (size - pos < 2 || pos > size) return kErrParam;
    const SInt16 commandCount = LoadBES16(p + pos);
    pos += 2;
    if (commandCount == 0) return kErrParam;
    // A negative count takes the first command as it is; a positive one looks for the sound or
    // buffer command among that many, each of which must lie inside the handle.
    const uint64_t looked = commandCount < 0 ? 1 : static_cast<uint64_t>(commandCount);
    if (looked > (size - pos) / kCommandSize) return kErrParam;
    const uint8_t* command = nullptr;
    for (uint64_t i = 0; i < looked; ++i) {
        const uint8_t* c = p + pos + i * kCommandSize;
        const UInt16 word = LoadBE16(c);
        if (commandCount < 0 || word == kSndResourceSoundCmd || word == kSndResourceBufferCmd) {
            command = c;
            break;
        }
    }
    if (!command) return kErrParam;

    SndLayout layout;
    // The command's last four bytes are the header's offset from the start of the resource.
    layout.headerOffset = LoadBE32(command + 4);
    VYStatus err = ReadHeader(p, size, useHeaderFormat, &layout);
    if (err != kErrNone) return err;
    // The samples reported must be readable from the handle.
    if (layout.dataOffset > size) return kErrParam;
    // For example, 1000 frames of 4 bytes need 4000 bytes after dataOffset. The zero test keeps
    // the division defined.
    if (layout.bytesPerPacket != 0 && layout.frames > (size - layout.dataOffset) / layout.bytesPerPacket)
        return kErrParam;
    // The outputs are signed 32-bit. The header offset needs no test of its own, since it is
    // smaller than dataOffset.
    if (layout.frames > INT32_MAX || layout.bytesPerPacket > INT32_MAX || layout.framesPerPacket > INT32_MAX ||
        layout.dataOffset > INT32_MAX)
        return kErrParam;

    err = VYSetHandleSize(description, kSoundDescriptionV0Size);
    if (err != kErrNone) return err;
    // Taken after the resize, which may move the block.
    auto* d = reinterpret_cast<uint8_t*>(*description);
    std::memset(d, 0, kSoundDescriptionV0Size);
    StoreBE32(d + 0, kSoundDescriptionV0Size);
    StoreBE32(d + 4, layout.format);
    StoreBE16(d + 24, layout.channels);
    StoreBE16(d + 26, layout.sampleSize);
    StoreBE32(d + 32, layout.rate);

    if (headerOffset) *headerOffset = static_cast<SInt32>(layout.headerOffset);
    *dataOffset = static_cast<SInt32>(layout.dataOffset);
    *frameCount = static_cast<SInt32>(layout.frames);
    *bytesPerPacket = static_cast<SInt32>(layout.bytesPerPacket);
    *framesPerPacket = static_cast<SInt32>(layout.framesPerPacket);
    return kErrNone;
}
