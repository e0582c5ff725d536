/*
 * Turns the header of a QCP file into a sound description, a packet count and the place of the
 * packet data. The parser settles the byte order from the first four bytes, then runs the chunk
 * search once for each chunk it wants. The search leaves its answer in the file mark, so a chunk's
 * contents must be read before the next search moves it. Results gather in locals and reach the
 * caller only at the end, so an early return leaves the outputs cleared.
 */
#include "audio/purevoice/qcp_reader.h"

#include <cstring>

#include "audio/purevoice/packet_layer.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"

namespace {

constexpr SInt32 kFmtBytes = 150;
constexpr size_t kNameLimit = 80;

UInt16 Field16(const UInt8* p, bool little) {
    return little ? LoadLE16(p) : LoadBE16(p);
}
UInt32 Field32(const UInt8* p, bool little) {
    return little ? LoadLE32(p) : LoadBE32(p);
}

// Reads exactly count bytes at the mark; a short read is kErrEOF.
VYStatus ReadExactly(SInt16 file, void* buffer, SInt32 count) {
    SInt32 n = count;
    VYStatus err = FSRead(file, &n, buffer);
    if (err == kErrNone && n != count) err = kErrEOF;
    return err;
}

}  // namespace

bool FindChunks(SInt16 file, bool littleEndian, OSType type, VYStatus* status, UInt32* size) {
    VYStatus err = SetFPos(file, fsFromStart, 12);
    while (err == kErrNone) {
        UInt8 head[8];
        err = ReadExactly(file, head, 8);
        if (err) break;
        const UInt32 chunkSize = Field32(head + 4, littleEndian);
        // The type is compared big-endian in both kinds of file; only the size follows the file's
        // byte order.
        if (LoadBE32(head) == type) {
            if (status) *status = kErrNone;
            if (size) *size = chunkSize;
            return true;
        }
        // Chunks are skipped unpadded; a size past what a position can say is past the end.
        if (chunkSize > 0x7FFFFFFF) {
            err = kErrEOF;
            break;
        }
        // The mark already stands past the 8-byte head, so the size alone leads to the next one: a
        // 150-byte chunk at 12 has its data at 20 and the next head at 170.
        err = SetFPos(file, fsFromMark, static_cast<SInt32>(chunkSize));
    }
    if (status) *status = err;
    return false;
}

VYStatus ParseQCPHeader(SInt16 file, SoundComponentData* header, UInt32* packetCount, UInt32* dataOffset,
                     UInt32* dataSize, CompressionInfo* info, unsigned char* name) {
    SoundComponentData h{};
    UInt32 count = 0, offset = 0, size = 0;
    CompressionInfo ci{};
    ci.recordSize = sizeof(CompressionInfo);
    unsigned char title[kNameLimit + 1] = {};
    auto clear = [&] {
        if (header) *header = SoundComponentData{};
        if (packetCount) *packetCount = 0;
        if (dataOffset) *dataOffset = 0;
        if (dataSize) *dataSize = 0;
        if (info) *info = ci;
        if (name) name[0] = 0;
    };
    clear();

    UInt8 riff[12];
    if (VYStatus err = SetFPos(file, fsFromStart, 0)) return err;
    if (VYStatus err = ReadExactly(file, riff, 12)) return err;
    bool little;
    if (LoadBE32(riff) == FourCC("RIFF"))
        little = true;
    else if (LoadBE32(riff) == FourCC("RIFX"))
        little = false;
    else
        return kErrBadSampleDescription;
    if (LoadBE32(riff + 8) != FourCC("QLCM")) return kErrBadSampleDescription;

    VYStatus status = kErrNone;
    UInt32 chunk = 0;
    if (!FindChunks(file, little, FourCC("fmt "), &status, &chunk) || chunk < kFmtBytes)
        return kErrBadSampleDescription;
    UInt8 fmt[kFmtBytes];
    if (VYStatus err = ReadExactly(file, fmt, kFmtBytes)) return err;
    const UInt16 packetSize = Field16(fmt + 102, little);
    const UInt16 blockSize = Field16(fmt + 104, little);
    const UInt16 rate = Field16(fmt + 106, little);
    const UInt16 sampleSize = Field16(fmt + 108, little);
    // A packet count follows from these, and a rate of 0 is no sound.
    if (packetSize == 0 || blockSize == 0 || rate == 0) return kErrBadSampleDescription;

    h.format = kPVFormatQclf;
    h.numChannels = 1;
    h.sampleSize = static_cast<SInt16>(sampleSize);
    h.sampleRate = static_cast<UnsignedFixed>(rate) << 16;

    // The name may fill its 80 bytes without a terminator. The limit ends the scan at byte 100 of
    // the chunk, before the size and rate fields.
    size_t n = 0;
    while (n < kNameLimit && fmt[20 + n] != 0)
        ++n;
    title[0] = static_cast<unsigned char>(n);
    std::memcpy(title + 1, fmt + 20, n);

    // This chunk is optional. Without it, or with a zero first word, the format stays fixed rate
    // and the count is worked out below from the data size.
    if (FindChunks(file, little, FourCC("vrat"), &status, &chunk)) {
        UInt8 vrat[8];
        if (VYStatus err = ReadExactly(file, vrat, 8)) return err;
        if (Field32(vrat, little) != 0) {
            h.format = kPVFormatQclp;
            count = Field32(vrat + 4, little);
        }
    }

    // This search must come last: the mark it leaves is the data offset that GetFPos reads.
    if (!FindChunks(file, little, FourCC("data"), &status, &size)) return kErrBadSampleDescription;
    SInt32 at = 0, eof = 0;
    if (VYStatus err = GetFPos(file, &at)) return err;
    if (VYStatus err = GetEOF(file, &eof)) return err;
    offset = static_cast<UInt32>(at);
    // A data chunk that claims more than the file holds ends with the file.
    if (size > static_cast<UInt32>(eof - at)) size = static_cast<UInt32>(eof - at);
    // A partial packet at the end is dropped: 100 bytes at 35 a packet give 2.
    if (h.format == kPVFormatQclf) count = size / packetSize;
    // Tested before the product is formed, as the 32-bit multiplication would wrap. The second
    // limit is there because sampleCount is signed.
    if (count > 0xFFFFFFFFu / blockSize) return kErrBadSampleDescription;
    const UInt32 samples = count * blockSize;
    if (samples > 0x7FFFFFFF) return kErrBadSampleDescription;
    h.sampleCount = static_cast<SInt32>(samples);

    ci.format = h.format;
    ci.compressionID = -1;
    ci.samplesPerPacket = blockSize;
    ci.bytesPerPacket = 35;
    ci.bytesPerFrame = 35;
    // Bits round up to whole bytes, so 12 and 16 both give 2.
    ci.bytesPerSample = static_cast<UInt16>((sampleSize + 7) / 8);

    if (header) *header = h;
    if (packetCount) *packetCount = count;
    if (dataOffset) *dataOffset = offset;
    if (dataSize) *dataSize = size;
    if (info) *info = ci;
    // Copies the length byte and the characters with no terminator, so up to 81 bytes are written.
    if (name) std::memcpy(name, title, title[0] + 1u);
    return kErrNone;
}
