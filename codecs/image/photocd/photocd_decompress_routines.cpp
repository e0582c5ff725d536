// The Photo CD decompressor's routines: Open and Close with the globals and their tables, the pack's
// header, GetCompressedImageSize, PreDecompress (scale analysis, residual level, clip, per-image blocks)
// and BandDecompress (the stored image or residual streams positioned on the first band, then each band
// drawn by its row pipeline).
#include "codecs/image/photocd/photocd_decompress_routines.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "codecs/image/photocd/photocd_decompressor.h"
#include "codecs/image/photocd/photocd_memory.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// Decodes a Photo CD pack, or a bare YCC image, into the host's pixmap band by band. PreDecompress
// judges the matrix, depth and mask, picks a residual level from 0 to 2, tells the host what the
// codec will do and reserves memory. On the first band BandDecompress runs StartFrame, which reads
// the header and picks the stored image, then PositionFrame, which places the stream and starts
// the decoders. Bands are then drawn by one of three strip pipelines. Position, next row and
// buffers live in the instance between calls, so residual bands have to come in order.
constexpr Fixed kQuarter = 0x4000;
constexpr Fixed kHalf = 0x8000;
constexpr Fixed kOne = 0x10000;
constexpr int32_t kNewMask = 0x40;
constexpr int32_t kFirstScreen = 0x1000;
constexpr int32_t kLevel2Reserve = 100096;
constexpr int32_t kLevel2ReserveExtra = 1572864;

Ptr Tossed() {
    // A non-null address that must not be used, kept in lineBufferPtr while the line buffer is
    // unlocked.
    return reinterpret_cast<Ptr>(intptr_t{-1});
}

// Holds the instance handle locked for the length of one routine.
class LockedInstance {
  public:
    // The routines allocate while they hold the instance pointer, and an unlocked block could move
    // then. get() returns null for a null or empty handle.
    explicit LockedInstance(PhotoCDStorage storage) : h_(reinterpret_cast<Handle>(storage)) {
        if (h_ && *h_) {
            HLock(h_);
            inst_ = reinterpret_cast<PhotoCDInstance*>(*h_);
        }
    }
    ~LockedInstance() {
        if (inst_) HUnlock(h_);
    }
    LockedInstance(const LockedInstance&) = delete;
    LockedInstance& operator=(const LockedInstance&) = delete;
    PhotoCDInstance* get() const { return inst_; }

  private:
    Handle h_;
    PhotoCDInstance* inst_ = nullptr;
};

bool IsGreyTable(const PixMap& pm, int32_t seed) {
    // The table is known by its seed alone; PreDecompress asks for 34, 36 and 40 at 2, 4 and 8
    // bits.
    return pm.pmTable && *pm.pmTable && (*pm.pmTable)->ctSeed == seed;
}

// The destination's depth as the converters take it: 8 (grey), 16 or 32; 0 for any other.
int DestinationDepth(const PixMap& pm) {
    switch (pm.pixelSize) {
        case 8:
        case 16:
        case 32:
            return pm.pixelSize;
        default:
            return 0;
    }
}

// Moves the stream to pack position `to`: forward by skipping, backward through the host's stream move
// (or the data pointer when the pack is in memory).
VYStatus SeekTo(PhotoCDInstance* inst, int32_t to, const ICMProgressProcRecord* progress) {
    if (to < 0) return kErrCodecBadData;
    // Relative to where the stream stands: from 50000 to 40960 is a move of -9040. In the backward
    // branches position changes once the move has succeeded.
    const int32_t delta = to - inst->position;
    if (delta >= 0) return SuckBytes(inst, delta, progress);
    if (!inst->dataProc) {
        if (inst->dataPtr + delta < inst->dataPtr - inst->position) return kErrCodecBadData;
        inst->dataPtr += delta;
        inst->position = to;
        return kErrNone;
    }
    // The first call, for 0 bytes, brings the host up to date with the data pointer; the second
    // has no pointer and moves the stream by the negative delta.
    if (inst->dataProc(&inst->dataPtr, 0, inst->dataRefCon) ||
        inst->dataProc(nullptr, delta, inst->dataRefCon))
        return kErrCodecAborted;
    inst->position = to;
    return kErrNone;
}

// The pack in memory: a source over [from, to) of the pack.
VYStatus MemorySource(PhotoCDInstance* inst, PlaneSource* s, int32_t from, int32_t to) {
    // dataPtr and position are kept in step, so their difference is where the pack starts.
    const uint8_t* pack = reinterpret_cast<const uint8_t*>(inst->dataPtr) - inst->position;
    if (from < 0 || to < from) return kErrCodecBadData;
    const uint8_t* end = inst->dataEnd ? reinterpret_cast<const uint8_t*>(inst->dataEnd) : pack + to;
    if (pack + from > end) return kErrCodecBadData;
    *s = PlaneSource{};
    s->kind = PlaneSource::kMemory;
    s->cur = pack + from;
    // A pack that ends early shortens the source instead of failing, and left then counts what is
    // really there. Without a known data end the caller's range is taken as it is.
    s->end = std::min(end, pack + to);
    s->left = static_cast<int32_t>(s->end - s->cur);
    return kErrNone;
}

void BlockSource(PlaneSource* s, Ptr block, int32_t size) {
    *s = PlaneSource{};
    s->kind = PlaneSource::kMemory;
    // The source borrows the block; the instance keeps the pointer that owns it.
    s->cur = reinterpret_cast<const uint8_t*>(block);
    s->end = s->cur + size;
    s->left = size;
}

void StreamSource(PhotoCDInstance* inst, PlaneSource* s, int32_t left) {
    *s = PlaneSource{};
    // Bytes come from the instance's stream as they are needed, so nothing else may move the
    // stream while this source is in use.
    s->kind = PlaneSource::kStream;
    s->instance = inst;
    s->left = left;
}

// Reads a Huffman table of the stream into a decoder's slot.
VYStatus ReadHuffTable(PhotoCDInstance* inst, HDS* d, int slot) {
    uint8_t table[1 + 256 * 4];
    if (VYStatus err = ReadBytes(inst, 1, table, nullptr)) return err;
    // The first byte is the number of 4-byte entries less one: 0 means that 4 bytes follow and 255
    // means 1024, which is what the buffer can hold.
    const int32_t size = (table[0] + 1) * 4;
    if (VYStatus err = ReadBytes(inst, size, table + 1, nullptr)) return err;
    const uint8_t* at = table;
    return BuildHuffTable(&at, table + 1 + size, d, slot);
}

void StartDecoder(HDS* d, PlaneSource* s, int16_t expectedRow) {
    // The decoder keeps a pointer, so the source must live as long as the decoder does; here both
    // are fields of the residual record.
    d->source = s;
    d->bytesLeft = 0;
    d->bitsUsed = 32;
    d->padBits = 0;
    d->readPtr = d->buffer;
    d->expectedRow = expectedRow;
}

struct Geometry {
    int32_t outWidth, outHeight;  // of the image the pipeline draws
    int16_t descWidth, descHeight;
};

// Band rows of the description mapped to rows of the drawn image.
int32_t OutRow(const PhotoCDInstance* inst, int32_t descRow, int16_t descHeight) {
    // Rounds down the same way for a band's end and the next band's start, so bands meet without
    // gaps. With 1024 described rows and 512 drawn, row 9 maps to 4. The product is formed in 64
    // bits so it cannot overflow.
    if (descHeight <= 0) return 0;
    return static_cast<int32_t>(int64_t{descRow} * inst->imageRows / descHeight);
}

// The first band, first step: the header read and the stored image, factor and residual level chosen;
// *skip is what lies between the header and the stored image.
VYStatus StartFrame(PhotoCDInstance* inst, const CodecDecompressParams* p, const ImageDescriptionFields& f,
                 int32_t* skip) {
    // The instance outlives a frame, so what the last one left is cleared. storedWidth stays 0
    // until an image is picked, which BandDecompress checks.
    inst->rowShift = inst->factorExponent = 0;
    inst->factor = 1;
    inst->residualLevel = 0;
    inst->baseRows = nullptr;
    inst->position = 0;
    inst->storedWidth = 0;
    inst->windowed = 0;
    inst->streamAvail = 0;
    *skip = 0;
    const VYStatus kind = ReadHeader(inst, f.width, f.height, f.dataSize);
    if (kind < 0) return kind;
    // The matrix scales only when PreDecompress said the codec would do it; otherwise the host draws
    // the codec's image into a buffer of the description's size.
    const bool scaling = p->matrixType > 1 && inst->scales;
    int32_t storedRows = 0;
    // A bare image has no pack around it, so the description's size is the stored size and *skip
    // stays 0. Both sides must be even, as two rows share one half-width row of each chroma.
    if (kind == 1) {
        if (f.width <= 0 || f.height <= 0 || (f.width & 1) || (f.height & 1) || f.width > 768)
            return kErrCodecNothingToBlit;
        inst->storedWidth = f.width;
        storedRows = f.height;
        if (scaling && (inst->scaleCode == 2 || inst->scaleCode == 4)) {
            inst->factor = inst->scaleCode;
            inst->factorExponent = inst->scaleCode == 2 ? 1 : 2;
        }
    } else {
        int32_t width = f.width;
        if (scaling && inst->scaleCode < 0) {
            // A reduction done by the codec becomes the choice of a smaller image: 1536 at -2
            // looks up 768 below and needs no residual.
            width /= -inst->scaleCode;
            inst->rowShift = inst->scaleCode == -2 ? 1 : 2;
        } else if (scaling && (inst->scaleCode == 2 || inst->scaleCode == 4)) {
            inst->factor = inst->scaleCode;
            inst->factorExponent = inst->scaleCode == 2 ? 1 : 2;
        }
        // When a shrinking matrix is left to the host, a smaller stored image enlarged by the
        // factor can stand in for the full one.
        const bool shrinkCode = inst->scaleCode == -2 || inst->scaleCode == -4;
        auto set = [&](int16_t shift, int16_t factor, int16_t exponent) {
            inst->rowShift = shift;
            inst->factor = factor;
            inst->factorExponent = exponent;
        };
        // The skips count from the end of the header. Each is 6144 less than the offset that
        // CDGetCompressedImageSize adds for the same width, for example 2048 against 8192.
        switch (width) {
            case 192:
                inst->storedWidth = 192;
                *skip = 2048;
                break;
            case 384:
                inst->storedWidth = 384;
                *skip = 40960;
                break;
            case 768:
                if (shrinkCode && !scaling) {
                    inst->storedWidth = 384;
                    *skip = 40960;
                    set(1, 2, 1);
                } else {
                    inst->storedWidth = 768;
                    *skip = 190464;
                }
                break;
            case 1536:
                inst->storedWidth = 768;
                *skip = 190464;
                set(1, 2, 1);
                // Level 1 doubles the stored 768 image and corrects it with the 4Base residuals.
                if (!(shrinkCode && !scaling)) inst->residualLevel = 1;
                break;
            case 3072:
                inst->storedWidth = 768;
                *skip = 190464;
                set(2, 4, 2);
                // Width 3072 needs code -4 to do without residuals; at -2 the full level 2 is
                // still decoded.
                if (!(inst->scaleCode == -4 && !scaling)) inst->residualLevel = 2;
                break;
            default:
                return kErrCodecNothingToBlit;
        }
        // Pack images are three to two: 768 wide has 512 rows.
        storedRows = inst->storedWidth * 2 / 3;
    }
    inst->storedPairs = storedRows / 2;
    // 1024 is 512 stored rows doubled and 2048 is the same times four, so the residual levels
    // agree with storedRows * factor.
    inst->imageRows = inst->residualLevel == 1   ? 1024
                      : inst->residualLevel == 2 ? 2048
                                                 : storedRows * inst->factor;
    return kErrNone;
}

// The first band, second step: the stored image (and the residual streams) positioned for the decode's
// rows firstRow to lastRow of the drawn image.
VYStatus PositionFrame(PhotoCDInstance* inst, int32_t skip, int32_t firstRow, int32_t lastRow,
                    const ICMProgressProcRecord* progress) {
    // Bytes of two luma rows and the half-width row of each chroma that they share: 2w + w/2 +
    // w/2, or 2304 for width 768.
    const int32_t pair = 3 * inst->storedWidth;
    if (VYStatus err = SuckBytes(inst, skip, progress)) return err;
    inst->basePosition = inst->position;
    inst->nextRow = firstRow;
    if (inst->residualLevel == 0) {
        // A pair covers 2 * factor drawn rows: at factor 2, row 100 lies in pair 25.
        const int32_t firstPair = std::clamp(firstRow / (2 * inst->factor), 0, inst->storedPairs - 1);
        if (!inst->dataProc) {
            // In memory the rows are used in place, and the number of pairs held is cut to the
            // bytes present.
            inst->baseRows = inst->dataPtr;
            inst->baseFirstPair = 0;
            inst->basePairsHeld = std::min(inst->storedPairs, BytesInMemory(inst) / pair);
        } else {
            if (VYStatus err = SuckBytes(inst, firstPair * pair, progress)) return err;
            // Records which pair the stream now stands at, since the skip has passed over the
            // earlier ones.
            inst->streamPair = firstPair;
            inst->streamAvail = 0;
        }
        return kErrNone;
    }

    // Residual levels: the per-image record, the Base rows, the 4Base table and stream.
    const int level = inst->residualLevel;
    // PreDecompress makes this record for the residual levels; it is made here if there is none.
    if (!inst->residual) {
        if (VYStatus err = NewResidualRecord(inst)) return err;
    }
    if (level == 2 && !inst->lineBuffer2) {
        inst->lineBuffer2 = FindNewHandle(kPCDLineBufferSize, 0);
        if (!inst->lineBuffer2) return kErrMemFull;
    }
    ResidualRecord* r = inst->residual;
    // -1 marks the row caches as empty, so that rows of an earlier frame are not taken for this
    // one's.
    r->luma4Row[0] = r->luma4Row[1] = -1;
    r->chroma4Row[0] = r->chroma4Row[1] = -1;
    r->basePairsFirst = -1;
    inst->carryCount = 0;
    // Two stored rows make 4 drawn rows at level 1 and 8 at level 2.
    const int32_t rowsPerPair = level == 1 ? 4 : 8;
    const int32_t firstPair = std::clamp(firstRow / rowsPerPair, 0, kPCDBaseRowPairs - 1);
    // One pair more than the last row lies in, so that the rows below are at hand for
    // interpolation. At level 1, rows 100 to 199 take pairs 25 to 50.
    const int32_t lastPair = std::clamp(lastRow / rowsPerPair + 1, firstPair, kPCDBaseRowPairs - 1);
    const int32_t pairs = lastPair - firstPair + 1;
    if (!inst->dataProc) {
        FindDisposeHandle(inst->baseRowsHandle);
        inst->baseRowsHandle = nullptr;
        inst->baseRows = inst->dataPtr;
        inst->baseFirstPair = 0;
        inst->basePairsHeld = std::min(kPCDBaseRowPairs, BytesInMemory(inst) / pair);
        if (VYStatus err = SuckBytes(inst, kPCDBaseRowsSize, progress)) return err;
    } else {
        const Size want = Size{pairs} * pair;
        if (inst->baseRowsHandle) {
            // The size of a handle that is not temporary includes a header, which is taken off to
            // get the usable room. A handle that is large enough is used again.
            const Size held = DoGetHandleSize(inst->baseRowsHandle) -
                              (IsTempHandle(inst->baseRowsHandle) ? 0 : kPCDHandleHeaderSize);
            if (held < want) {
                FindDisposeHandle(inst->baseRowsHandle);
                inst->baseRowsHandle = nullptr;
            }
        }
        if (!inst->baseRowsHandle) inst->baseRowsHandle = FindNewHandle(want, kPCDHeapFirst);
        if (inst->baseRowsHandle) {
            inst->baseRows = DoDerefHandle(inst->baseRowsHandle);
            inst->baseFirstPair = firstPair;
            inst->basePairsHeld = pairs;
            // Skip, read and skip add up to the whole Base image, so the stream ends at the same
            // place whichever pairs were wanted.
            if (VYStatus err = SuckBytes(inst, firstPair * pair, progress)) return err;
            if (VYStatus err = ReadBytes(inst, pairs * pair, inst->baseRows, progress)) return err;
            if (VYStatus err = SuckBytes(inst, (kPCDBaseRowPairs - firstPair - pairs) * pair, progress))
                return err;
        } else {
            // No room for the rows: they are read from their place in the stream as the bands need them.
            inst->baseRows = nullptr;
            inst->baseReadPosition = inst->basePosition + firstPair * pair;
            if (VYStatus err = SuckBytes(inst, kPCDBaseRowsSize, progress)) return err;
        }
    }
    // Each branch above leaves the stream at the end of the Base rows, from which this skip is
    // counted.
    if (VYStatus err = SuckBytes(inst, kPCD4BaseTableOffset - kPCDBaseEnd, progress)) return err;
    uint8_t table[2048];
    if (VYStatus err = ReadBytes(inst, 512, table, progress)) return err;
    // The 512 bytes are 256 big-endian sector numbers; the 1536 skipped next complete a block of
    // 2048.
    for (int i = 0; i < 256; ++i)
        r->rowTable[i] = LoadBE16(table + 2 * i);
    if (VYStatus err = SuckBytes(inst, 1536, progress)) return err;
    if (VYStatus err = ReadBytes(inst, 2048, table, progress)) return err;
    const uint8_t* at = table;
    if (VYStatus err = BuildHuffTable(&at, table + sizeof table, &r->luma4Base, 0)) return err;
    inst->savedRows[0] = inst->savedRows[1] = inst->savedRows[2] = 0;
    const int32_t sectionStart = int32_t{inst->sector16Start} * kPCDSector;
    // The 4Base plane has half the rows of a level 2 image.
    const int32_t row4 = level == 1 ? firstRow : firstRow / 2;
    // The table has one entry for four rows: row 100 uses entry 25, a count of sectors from
    // kPCDBaseEnd. Row 0 starts at the fixed data offset instead.
    const int32_t start4 =
        row4 > 0 ? kPCDBaseEnd + int32_t{r->rowTable[row4 / 4]} * kPCDSector : kPCD4BaseDataOffset;
    if (start4 < kPCD4BaseDataOffset || (sectionStart > 0 && start4 >= sectionStart)) return kErrCodecBadData;
    if (level == 1) {
        // Without a 16Base section there is no known end to the plane, so the limit is left open.
        const int32_t end4 = sectionStart > kPCD4BaseDataOffset ? sectionStart : INT32_MAX;
        if (VYStatus err = SuckBytes(inst, start4 - inst->position, progress)) return err;
        if (!inst->dataProc) {
            if (VYStatus err = MemorySource(inst, &r->source4Base, start4, end4)) return err;
        } else {
            StreamSource(inst, &r->source4Base, end4 == INT32_MAX ? INT32_MAX : end4 - start4);
        }
        StartDecoder(&r->luma4Base, &r->source4Base, static_cast<int16_t>(row4));
        return kErrNone;
    }

    // Level 2: the 16Base section's table and Huffman tables, then the three residual planes.
    const int32_t sectionEnd = int32_t{inst->sector16End} * kPCDSector;
    // Level 2 cannot go on without the section, which also has to be longer than the tables at its
    // start.
    if (inst->sector16Start <= 0 || sectionEnd <= sectionStart + kPCD16BaseSkip + kPCD16BaseTableSize)
        return kErrCodecBadData;
    const int32_t end4 = sectionStart;
    Ptr block4 = nullptr;
    // Level 2 reads three planes side by side, which one stream cannot serve directly, so the
    // 4Base plane is copied to memory if it fits. Failing to get the block is no error: the
    // windows below take over.
    if (inst->dataProc) {
        if (VYStatus err = SuckBytes(inst, start4 - inst->position, progress)) return err;
        block4 = DoNewPtr(end4 - start4, kPCDHeapFirst);
        if (block4) {
            // Stored in the instance before the read, so that an error return does not lose the
            // block.
            inst->residual4Block = block4;
            if (VYStatus err = ReadBytes(inst, end4 - start4, block4, progress)) return err;
        }
    }
    if (VYStatus err = SeekTo(inst, sectionStart + kPCD16BaseSkip, progress)) return err;
    uint8_t table16[kPCD16BaseTableSize];
    if (VYStatus err = ReadBytes(inst, kPCD16BaseTableSize, table16, progress)) return err;
    // Overwrites the 4Base entries, so start4 has to be worked out before this point.
    for (int i = 0; i < 2048; ++i)
        r->rowTable[i] = LoadBE16(table16 + 2 * i);
    // The three tables follow one another in the stream, so the order of these calls matters.
    if (VYStatus err = ReadHuffTable(inst, &r->luma16Base, 0)) return err;
    if (VYStatus err = ReadHuffTable(inst, &r->chroma16Base, 0)) return err;
    if (VYStatus err = ReadHuffTable(inst, &r->chroma16Base, 1)) return err;
    // Chroma has one entry per row pair, in the odd slots. For first row 101, luma starts from
    // entry 100 and chroma from entry 101.
    const int32_t even = firstRow & ~1;
    // A row table entry names the sector a row begins in; the first rows begin in the tables' sector, so
    // their search starts where the tables end.
    const int32_t lumaStart =
        std::max(sectionStart + int32_t{r->rowTable[even]} * kPCDSector, inst->position);
    const int32_t chromaStart =
        std::max(sectionStart + int32_t{r->rowTable[even + 1]} * kPCDSector, inst->position);
    if (lumaStart >= sectionEnd || chromaStart >= sectionEnd) return kErrCodecBadData;
    // The luma plane ends where the chroma plane begins, or a sector into it.
    const int32_t firstChroma = sectionStart + int32_t{r->rowTable[1]} * kPCDSector;
    // Held to the section's end but kept above lumaStart, so the plane's length is positive.
    const int32_t lumaEnd = std::min(std::max(firstChroma, lumaStart) + kPCDSector, sectionEnd);
    if (!inst->dataProc) {
        if (VYStatus err = MemorySource(inst, &r->source4Base, start4, end4)) return err;
        if (VYStatus err = MemorySource(inst, &r->sourceLuma16, lumaStart, lumaEnd)) return err;
        if (VYStatus err = MemorySource(inst, &r->sourceChroma16, chromaStart, sectionEnd)) return err;
    } else {
        // Tried when the 4Base block was had, since both must be in memory for chroma to have the
        // stream to itself.
        Ptr block16 = block4 ? DoNewPtr(lumaEnd - lumaStart, kPCDHeapFirst) : nullptr;
        if (block16) {
            inst->residual16Block = block16;
            if (VYStatus err = SeekTo(inst, lumaStart, progress)) return err;
            if (VYStatus err = ReadBytes(inst, lumaEnd - lumaStart, block16, progress)) return err;
            // The luma read may have run a sector into chroma, so this can be a move backward. It
            // has to come after that read, because chroma is then taken straight from the stream.
            if (VYStatus err = SeekTo(inst, chromaStart, progress)) return err;
            BlockSource(&r->source4Base, block4, end4 - start4);
            BlockSource(&r->sourceLuma16, block16, lumaEnd - lumaStart);
            StreamSource(inst, &r->sourceChroma16, sectionEnd - chromaStart);
        } else {
            // Windowed reading: each plane through a window refilled from its place in the stream.
            DoDisposePtr(inst->residual4Block);
            inst->residual4Block = nullptr;
            // Measured after the 4Base block is given back, so that the windows can use its
            // memory.
            const Size F = MaxFreeMem();
            const bool long4 = r->luma4Base.slot[0].longest > 12;
            const bool long16 = r->luma16Base.slot[0].longest > 12;
            const bool longC =
                std::max(r->chroma16Base.slot[0].longest, r->chroma16Base.slot[1].longest) > 12;
            // The 4Base window leaves less aside as free memory gets tighter: with 2000000 bytes
            // free it wants 963688, with 500000 it wants 237832.
            const Size w4 = F - 1036312 > 110592 ? F - 1036312 : F - 262168 > 27648 ? F - 262168 : F - 68632;
            const Size shared = F - 4096;
            const int32_t start[3] = {start4, lumaStart, chromaStart};
            const int32_t end[3] = {end4, lumaEnd, sectionEnd};
            // The three wishes start from the same free size and can add up to more than there is;
            // the halving below makes them fit. Luma and chroma of the 16Base section share 5 to
            // 1.
            const Size want[3] = {w4, shared * 5 / 6, shared / 6};
            // Planes with codes longer than 12 bits get a larger minimum window.
            const int32_t minimum[3] = {long4 ? 8640 : 6912, long16 ? 51840 : 41472, longC ? 28800 : 23040};
            PlaneSource* sources[3] = {&r->source4Base, &r->sourceLuma16, &r->sourceChroma16};
            for (int i = 0; i < 3; ++i) {
                const Size plane = end[i] - start[i];
                Size size = std::min(want[i], plane);
                if (size < std::min<Size>(minimum[i], plane)) return kErrMemFull;
                Ptr w = DoNewPtr(size, kPCDHeapFirst);
                // Halves while the result is no smaller than the minimum: 400000 with a minimum of
                // 41472 is retried as 200000, 100000 and 50000, then given up.
                while (!w && size / 2 >= std::min<Size>(minimum[i], plane)) {
                    size /= 2;
                    w = DoNewPtr(size, kPCDHeapFirst);
                }
                if (!w) return kErrMemFull;
                inst->window[i] = inst->windowRead[i] = w;
                inst->windowSize[i] = static_cast<int32_t>(size);
                inst->windowPosition[i] = start[i];
                PlaneSource* s = sources[i];
                *s = PlaneSource{};
                s->kind = PlaneSource::kWindow;
                s->instance = inst;
                s->window = reinterpret_cast<uint8_t*>(w);
                s->windowSize = static_cast<int32_t>(size);
                s->minimum = static_cast<int32_t>(std::min<Size>(minimum[i], size));
                // cur equal to end leaves the window empty, so the first read has to fill it from
                // nextPosition.
                s->cur = s->end = s->window;
                s->nextPosition = start[i];
                s->left = static_cast<int32_t>(plane);
            }
            inst->windowed = 1;
        }
    }
    // The decoders start at different rows: half the drawn row for 4Base, the drawn row for 16Base
    // luma, and the even row of the pair for chroma.
    StartDecoder(&r->luma4Base, &r->source4Base, static_cast<int16_t>(row4));
    StartDecoder(&r->luma16Base, &r->sourceLuma16, static_cast<int16_t>(firstRow));
    StartDecoder(&r->chroma16Base, &r->sourceChroma16, static_cast<int16_t>(even));
    return kErrNone;
}

}  // namespace

// ---- Header ----

VYStatus ReadHeader(PhotoCDInstance* inst, int16_t width, int16_t height, int32_t dataSize) {
    // Returns 1 for a bare image, 0 for a pack and a negative error otherwise. A bare image is
    // told by its data size: 768 by 512 is 393216 + 196608 = 589824 bytes.
    const int32_t pixels = int32_t{width} * height;
    if (dataSize != 0 && dataSize == pixels + pixels / 2) return 1;
    if (inst->dataProc && inst->dataProc(&inst->dataPtr, kPCDHeaderSize, inst->dataRefCon))
        return kErrCodecAborted;
    const int32_t held = inst->dataProc ? kPCDHeaderSize : BytesInMemory(inst);
    const auto* h = reinterpret_cast<const uint8_t*>(inst->dataPtr);
    // The length is tested first, so that the comparison stays inside the data held.
    if (h && held >= kPCDSignatureOffset + 7 && std::memcmp(h + kPCDSignatureOffset, "PCD_IPI", 7) == 0) {
        if (held < kPCDHeaderSize) return kErrCodecBadData;
        // Signed 16-bit sector numbers; the code that uses them takes zero or less as no section.
        inst->sector16Start = static_cast<int16_t>(LoadBE16(h + kPCD16BaseStartOffset));
        inst->sector16End = static_cast<int16_t>(LoadBE16(h + kPCD16BaseEndOffset));
        // Pointer and position move together, which MemorySource and SeekTo rely on.
        inst->dataPtr += kPCDHeaderSize;
        inst->position += kPCDHeaderSize;
        return 0;
    }
    // With no signature and no data size, 192 by 128 is the one size accepted as a bare image.
    // Nothing is consumed, so the data pointer still stands at its first row.
    if (dataSize != 0 || width != 192) return kErrCodecBadData;
    return height == 128 ? 1 : kErrCodecBadData;
}

// ---- Open, Close and the small calls ----

VYStatus PhotoCD_CDOpen(PhotoCDStorage, ComponentInstance self) {
    Handle storage = NewHandleClear(sizeof(PhotoCDInstance));
    if (!storage) return MemErrorOr(kErrMemFull);
    // Attached before the steps that can fail; the cleanup below detaches it again.
    SetComponentInstanceStorage(self, storage);
    auto* inst = reinterpret_cast<PhotoCDInstance*>(*storage);
    inst->self = self;
    inst->lineBufferPtr = Tossed();
    inst->baseRows = Tossed();
    VYStatus err = kErrNone;
    inst->lineBuffer = FindNewHandle(kPCDLineBufferSize, kPCDHeapFirst);
    if (!inst->lineBuffer) err = kErrMemFull;
    // Each instance keeps globals of its own: nothing shares them.
    if (err == kErrNone) {
        inst->globals = reinterpret_cast<PhotoCDGlobals*>(NewPtrClear(sizeof(PhotoCDGlobals)));
        if (!inst->globals) err = kErrMemFull;
    }
    if (err == kErrNone) {
        Handle info = nullptr;
        err = GetComponentResource(self, kCodecInfoResourceType, kPhotoCDInfoID, &info);
        if (err == kErrNone && !info) err = kErrResNotFound;
        if (err == kErrNone) inst->globals->codecInfo = info;
    }
    // One cleanup for all failures after the storage was made. The storage and globals were
    // cleared when allocated, so what was not reached is still null.
    if (err) {
        FindDisposeHandle(inst->lineBuffer);
        DisposeSharedGlobals(inst->globals);
        DisposeHandle(storage);
        SetComponentInstanceStorage(self, nullptr);
    }
    return err;
}

VYStatus PhotoCD_CDClose(PhotoCDStorage storage, ComponentInstance self) {
    if (!storage || !*storage) return kErrNone;
    {
        // The inner scope ends the lock before the handle itself is disposed.
        LockedInstance locked(storage);
        PhotoCDInstance* inst = locked.get();
        DisposeSharedGlobals(inst->globals);
        inst->globals = nullptr;
        TossTables(inst);
        FindDisposeHandle(inst->baseRowsHandle);
        FindDisposeHandle(inst->reserve);
        FindDisposeHandle(inst->lineBuffer);
        FindDisposeHandle(inst->lineBuffer2);
        inst->lineBuffer = inst->lineBuffer2 = inst->reserve = inst->baseRowsHandle = nullptr;
    }
    DisposeHandle(reinterpret_cast<Handle>(storage));
    SetComponentInstanceStorage(self, nullptr);
    return kErrNone;
}

VYStatus PhotoCD_CDVersion(PhotoCDStorage) {
    return static_cast<VYStatus>(kPhotoCDCodecVersion);
}

VYStatus PhotoCD_CDUnregister(PhotoCDStorage storage) {
    if (!storage || !*storage) return kErrNone;
    LockedInstance locked(storage);
    DisposeSharedGlobals(locked.get()->globals);
    // The instance itself stays for Close. With null globals, CDGetCodecInfo and CDPreDecompress
    // answer kErrMemFull.
    locked.get()->globals = nullptr;
    return kErrNone;
}

VYStatus PhotoCD_CDGetCodecInfo(PhotoCDStorage storage, CodecInfo* info) {
    if (!storage || !*storage) return kErrMemFull;
    LockedInstance locked(storage);
    const PhotoCDGlobals* g = locked.get()->globals;
    if (!g || !g->codecInfo || !*g->codecInfo) return kErrMemFull;
    if (!info) return kErrParam;
    // Checked so that the copy does not read past the end of a short resource.
    if (GetHandleSize(g->codecInfo) < static_cast<Size>(sizeof(CodecInfo))) return kErrResNotFound;
    std::memcpy(info->bytes, *g->codecInfo, sizeof(CodecInfo));
    return kErrNone;
}

VYStatus PhotoCD_CDBusy(PhotoCDStorage, ImageSequence) {
    return 0;
}

VYStatus PhotoCD_CDGetSimilarity(PhotoCDStorage, PixMapHandle, const Rect*, ImageDescriptionHandle,
                                        Ptr, Fixed*) {
    return kErrCodecUnimplemented;
}

VYStatus PhotoCD_CDTrimImage(PhotoCDStorage, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*,
                                    Ptr, int32_t, ICMFlushProcRecord*, Rect*, ICMProgressProcRecord*) {
    return kErrCodecUnimplemented;
}

VYStatus PhotoCD_CDGetCompressedImageSize(PhotoCDStorage storage, ImageDescriptionHandle desc,
                                                 Ptr data, int32_t bufferSize, ICMDataProcRecord* dataProc,
                                                 int32_t* dataSize) {
    if (!dataSize) return kErrParam;
    if (!storage || !*storage) return kErrMemFull;
    ImageDescriptionFields f{};
    if (GetImageDescriptionFields(desc, &f) != kErrNone) return kErrParam;
    VYStatus kind;
    int16_t start = 0, end = 0;
    {
        LockedInstance locked(storage);
        PhotoCDInstance* inst = locked.get();
        // Works on the stream fields that band decoding uses too. BandDecompress sets position
        // back on the first band alone, so this must not be called between the bands of a frame.
        inst->sector16Start = inst->sector16End = 0;
        inst->dataPtr = data;
        inst->position = 0;
        inst->dataProc = dataProc ? dataProc->dataProc : nullptr;
        inst->dataRefCon = dataProc ? dataProc->dataRefCon : 0;
        inst->dataEnd = !inst->dataProc && data && bufferSize > 0 ? data + bufferSize : nullptr;
        kind = ReadHeader(inst, f.width, f.height, f.dataSize);
        start = inst->sector16Start;
        end = inst->sector16End;
        inst->dataProc = nullptr;
    }
    if (kind < 0) return kErrCodecBadData;
    const int32_t H = f.height;
    if (kind == 1) {
        *dataSize = int32_t{f.width} * H * 3 / 2;
        return kErrNone;
    }
    // For 768 by 512 the size is 512 * 1152 + 196608 = 786432: the image's own rows plus what is
    // stored before them.
    switch (f.width) {
        case 192:
            *dataSize = H * 288 + 8192;
            return kErrNone;
        case 384:
            *dataSize = H * 576 + 47104;
            return kErrNone;
        case 768:
            *dataSize = H * 1152 + 196608;
            return kErrNone;
        case 1536:
            // A 1536 image needs the pack up to the start of the 16Base section, a 3072 image up
            // to its end.
            if (start <= 0) return kErrCodecBadData;
            *dataSize = int32_t{start} * kPCDSector;
            return kErrNone;
        case 3072:
            if (end <= 0) return kErrCodecBadData;
            *dataSize = int32_t{end} * kPCDSector;
            return kErrNone;
        default:
            return kErrParam;
    }
}

// ---- PreDecompress ----

VYStatus PhotoCD_CDPreDecompress(PhotoCDStorage storage, CodecDecompressParams* p) {
    if (!storage || !*storage || !p || !p->capabilities) return kErrParam;
    LockedInstance locked(storage);
    PhotoCDInstance* inst = locked.get();
    if (!inst->globals) return kErrMemFull;
    if (VYStatus err = EnsureTables(inst->globals)) return err;
    ImageDescriptionFields f{};
    if (GetImageDescriptionFields(p->imageDescription, &f) != kErrNone) return kErrParam;
    if (f.depth != 24 && f.depth != 32) return kErrCodecNothingToBlit;
    CodecCapabilities* caps = p->capabilities;
    TossTables(inst);
    inst->scaleCode = 1;
    inst->scale = kOne;
    const int32_t W = f.width;
    const int16_t type = p->matrix ? GetMatrixType(p->matrix) : p->matrixType;
    const bool simple = type <= kTranslateMatrixType;
    bool canScale = false;
    // One scale for both directions is required; a matrix that stretches unevenly keeps code 1 and
    // is left to the host.
    if (!simple && p->matrix && type <= kScaleTranslateMatrixType &&
        p->matrix->matrix[0][0] == p->matrix->matrix[1][1]) {
        const Fixed e = p->matrix->matrix[0][0];
        if (e <= 0) {
            inst->scaleCode = 1;
        } else if (e < kQuarter) {
            inst->scaleCode = -4;
        } else if (e == kQuarter) {
            inst->scaleCode = -4;
            if (W > 384) {
                inst->scale = kQuarter;
                canScale = true;
            }
        } else if (e < kHalf) {
            // Between the exact sizes canScale stays false: the code lets StartFrame settle for a
            // smaller stored image while the host does the scaling.
            inst->scaleCode = -2;
        } else if (e == kHalf) {
            inst->scaleCode = -2;
            // Half of 384, 768 or 1536 is itself a stored width; 3072 lies outside the range.
            if (W >= 193 && W <= 3071) {
                inst->scale = kHalf;
                canScale = true;
            }
        } else if (e < kOne) {
            inst->scaleCode = 1;
        } else {
            // The whole part of the scale, at most 4: 1.5 gives 1 and 6 gives 4. The codec draws
            // exact scales of 2 and 4 itself, for images below 1536 wide.
            inst->scaleCode = static_cast<int16_t>(std::min<Fixed>(e >> 16, 4));
            if ((e == 2 * kOne || e == 4 * kOne) && W <= 1535) canScale = true;
        }
    }
    // A scale other than kOne means that the codec shrinks the image: 1536 at a half is drawn from
    // the stored 768 and needs no residual. At full size 3072 is level 2 and 1536 is level 1.
    const int level = W > 1536 && inst->scale > kQuarter ? 2 : W > 768 && inst->scale == kOne ? 1 : 0;
    const PixMap& pm = p->dstPixMap;
    bool keep = false;
    if (pm.pixelSize == 32) {
        caps->wantedPixelSize = 32;
        keep = true;
    } else if (pm.pixelSize == 16) {
        // The residual converters write 32-bit or grey pixels, so 16-bit output is direct at level
        // 0 alone.
        caps->wantedPixelSize = level == 0 ? 16 : 32;
        keep = level == 0;
    } else if (pm.pixelSize == 8 && IsGreyTable(pm, 40)) {
        caps->wantedPixelSize = 40;
        keep = true;
    } else if (pm.pixelSize == 1 || (pm.pixelSize == 2 && IsGreyTable(pm, 34)) ||
               (pm.pixelSize == 4 && IsGreyTable(pm, 36))) {
        caps->wantedPixelSize = 40;
    } else {
        caps->wantedPixelSize = 32;
    }
    // When the destination's depth is not one the codec draws directly, scaling is left to the
    // host as well.
    if (!keep) canScale = false;
    inst->scales = canScale;
    const bool handles = simple || canScale;
    caps->flags = canScale ? kCodecCanScale : 0;
    inst->clip = Rect{0, 0, 0, 0};
    inst->clipToRect = 0;
    if (p->srcRect.top == 0 && p->srcRect.left == 0 && (p->conditionFlags & kNewMask) &&
        !(p->conditionFlags & kFirstScreen) && p->maskRegion &&
        p->maskRegion != reinterpret_cast<RgnHandle>(intptr_t{-1})) {
        Rect bounds{};
        GetRegionBounds(p->maskRegion, &bounds);
        if (simple) {
            // Into image coordinates: a region starting at 150 with dstRect at 100 begins at
            // column 50.
            OffsetRect(&bounds, static_cast<int16_t>(-p->dstRect.left),
                       static_cast<int16_t>(-p->dstRect.top));
        } else if (MatrixRecord inverse{}; p->matrix && InverseMatrix(p->matrix, &inverse)) {
            TransformRect(&inverse, &bounds, nullptr);
        }
        if (IsRegionRectangular(p->maskRegion) && handles && simple) {
            // Clipping is promised for a rectangle when the image is not scaled. Otherwise the
            // clip just limits the work and the masking is left to the host.
            inst->clipToRect = 1;
            caps->flags |= kCodecCanClipRectangular;
        } else if (!simple) {
            const Fixed e = p->matrix ? p->matrix->matrix[0][0] : kOne;
            // Scaled edges draw on pixels beyond the clip, so it grows by 4, and on the right by 8
            // at a half and 16 at a quarter. The results are held within 16 bits.
            bounds.top = static_cast<int16_t>(std::max(bounds.top - 4, 0));
            bounds.left = static_cast<int16_t>(std::max(bounds.left - 4, 0));
            bounds.bottom = static_cast<int16_t>(std::min(bounds.bottom + 4, INT16_MAX));
            bounds.right = static_cast<int16_t>(std::min(bounds.right + (e == kQuarter ? 16
                                                                         : e == kHalf  ? 8
                                                                                       : 4),
                                                         INT16_MAX));
        }
        inst->clip = bounds;
    }
    auto finish = [&]() {
        if (pm.pixelSize == 8 && IsGreyTable(pm, 40) && f.clutID != -1 && f.clutID != 40)
            caps->flags |= kCodecCanRemap;
        // Two rows are one stored pair; 8 rows are one pair at level 2 and two pairs at level 1.
        if (level == 0 && simple) {
            caps->bandMin = caps->bandInc = 2;
        } else {
            caps->bandMin = caps->bandInc = 8;
            if (!handles) {
                caps->extendWidth = static_cast<int16_t>(p->srcRect.right % 8);
                caps->extendHeight = static_cast<int16_t>(p->srcRect.bottom % 8);
            }
        }
        return kErrNone;
    };
    // Level 0 needs none of the blocks below.
    if (level == 0) return finish();
    FindDisposeHandle(inst->baseRowsHandle);
    inst->baseRowsHandle = nullptr;
    auto fail = [&]() {
        TossTables(inst);
        return kErrMemFull;
    };
    if (level == 2 && !inst->lineBuffer2) {
        inst->lineBuffer2 = FindNewHandle(kPCDLineBufferSize, 0);
        if (!inst->lineBuffer2) return fail();
    }
    if (NewResidualRecord(inst)) return fail();
    // Holds memory until BandDecompress frees it, so that the buffers wanted there find room.
    inst->reserve = FindNewHandle(level == 1 ? 8192 : kLevel2Reserve, 0);
    if (!inst->reserve) return fail();
    inst->baseRowsHandle = FindNewHandle(kPCDBaseRowsSize, 0);
    // Level 1 can do without this handle, as PositionFrame then reads the Base rows from their
    // place in the stream; level 2 does not start without it.
    if (!inst->baseRowsHandle && level == 2) return fail();
    // Grown after the Base rows have their block, so that it does not compete with them: 1672960
    // bytes at best and 100096 at the least.
    if (level == 2) {
        // A reserve that keeps room for the band buffers: halved after each failure, down to the
        // smallest request.
        FindDisposeHandle(inst->reserve);
        inst->reserve = FindReserveHandle(kLevel2Reserve + kLevel2ReserveExtra, kLevel2Reserve);
        if (!inst->reserve) return fail();
    }
    return finish();
}

// ---- BandDecompress ----

VYStatus PhotoCD_CDBandDecompress(PhotoCDStorage storage, CodecDecompressParams* p) {
    if (!storage || !*storage || !p) return kErrParam;
    LockedInstance locked(storage);
    PhotoCDInstance* inst = locked.get();
    const ICMProgressProcRecord progress = p->progressProcRecord;
    const ICMProgressProcRecord* prog = progress.progressProc ? &progress : nullptr;
    if (prog) prog->progressProc(kCodecProgressOpen, 0, prog->progressRefCon);
    const bool firstBand = (p->conditionFlags & kCodecConditionFirstBand) != 0;
    inst->dataProc = p->dataProcRecord.dataProc;
    inst->dataRefCon = p->dataProcRecord.dataRefCon;
    // Paired with the DoHUnlock near the end, which every path from here reaches because errors
    // are kept in err instead of returning.
    inst->lineBufferPtr = DoDerefHandle(inst->lineBuffer);
    inst->dataPtr = p->data;
    inst->bufferSize = std::max(p->bufferSize, kPCDMinimumBuffer);
    // Later bands come with a data pointer that has moved on, so start plus size gives the end on
    // the first band alone.
    if (firstBand)
        inst->dataEnd = !inst->dataProc && p->data && p->bufferSize > 0 ? p->data + p->bufferSize : nullptr;
    // Without a host procedure, skips go through NillDataProc, which gets the instance as its
    // reference.
    inst->skipProc = inst->dataProc ? inst->dataProc : NillDataProc;
    inst->skipRefCon = inst->dataProc ? inst->dataRefCon : reinterpret_cast<RefConType>(inst);
    // Given up now, so that the allocations of this call can use the room.
    FindDisposeHandle(inst->reserve);
    inst->reserve = nullptr;
    inst->searchNext[0] = inst->searchNext[1] = 1;
    inst->streamAvail = 0;
    VYStatus err = kErrNone;
    ImageDescriptionFields f{};
    // Later bands with the same description handle reuse the size read earlier.
    if (!firstBand && inst->bandDescription && inst->bandDescription == p->imageDescription) {
        f.width = inst->bandWidth;
        f.height = inst->bandHeight;
    } else if (GetImageDescriptionFields(p->imageDescription, &f) != kErrNone) {
        err = kErrParam;
    } else {
        inst->bandDescription = p->imageDescription;
        inst->bandWidth = f.width;
        inst->bandHeight = f.height;
    }
    const PixMap& pm = p->dstPixMap;
    const int depth = DestinationDepth(pm);
    if (err == kErrNone && !depth) err = kErrCodecUnsupportedSampling;
    const PhotoCDGlobals* g = inst->globals;
    // The green table is not asked for here, since the converters can do without it.
    if (err == kErrNone && (!g || !g->lumaChroma || !*g->lumaChroma || !g->rangeLimit || !*g->rangeLimit))
        err = kErrMemFull;
    // Rows of the drawn image in this band, and the clip.
    const bool noClip = EmptyRect(&inst->clip) || (f.width == 3072 && inst->scaleCode == -4);
    if (firstBand) inst->chromaPairHeld = 0;
    if (err == kErrNone && firstBand) {
        int32_t skip = 0;
        err = StartFrame(inst, p, f, &skip);
        if (err == kErrNone) {
            // Decoding starts at the later of the clip's top and the band's start, so that rows
            // above are not decoded for nothing.
            int32_t firstRow = noClip ? 0 : std::max<int32_t>(inst->clip.top, 0);
            const int32_t lastRow =
                noClip ? inst->imageRows - 1 : std::min<int32_t>(inst->clip.bottom, inst->imageRows) - 1;
            firstRow =
                std::clamp(std::max(firstRow, OutRow(inst, p->startLine, f.height)), 0, inst->imageRows - 1);
            err = PositionFrame(inst, skip, firstRow, std::max(lastRow, firstRow), prog);
        }
    }
    // Stops a later band for which no frame was started.
    if (err == kErrNone && !inst->storedWidth) err = kErrCodecBadData;
    if (err == kErrNone) {
        const int32_t outWidth = inst->residualLevel == 1   ? 1536
                                 : inst->residualLevel == 2 ? 3072
                                                            : inst->storedWidth * inst->factor;
        int32_t top = OutRow(inst, std::max(p->startLine, 0), f.height);
        // The last band runs to the end of the image, so that rounding in OutRow loses no rows.
        int32_t bottom = (p->conditionFlags & kCodecConditionLastBand)
                             ? inst->imageRows
                             : OutRow(inst, std::max(p->stopLine, 0), f.height);
        bottom = std::min(bottom, inst->imageRows);
        int32_t left = 0, right = outWidth;
        if (!noClip) {
            top = std::max<int32_t>(top, inst->clip.top);
            bottom = std::min<int32_t>(bottom, inst->clip.bottom);
            left = std::clamp<int32_t>(inst->clip.left, 0, outWidth);
            right = std::clamp<int32_t>(inst->clip.right, left, outWidth);
        }
        // Rows finished by an earlier band are not drawn again; the decoders have moved past them.
        top = std::max(top, inst->nextRow);
        const int32_t dx = p->dstRect.left - pm.bounds.left + left;
        const int32_t dy = p->dstRect.top - pm.bounds.top;
        const int32_t pmWidth = pm.bounds.right - pm.bounds.left;
        const int32_t pmHeight = pm.bounds.bottom - pm.bounds.top;
        if (p->dstRect.left < pm.bounds.left || p->dstRect.top < pm.bounds.top) err = kErrParam;
        const int32_t dstWidth = std::min<int32_t>(p->dstRect.right - p->dstRect.left - left, pmWidth - dx);
        // Held to the clip, the destination rectangle and the pixmap, so that writing stays inside
        // the row. A negative result becomes 0 and nothing is drawn.
        const int32_t width = std::max(0, std::min(right - left, dstWidth));
        bottom = std::min(bottom, pmHeight - dy);
        if (err == kErrNone && bottom > top && width > 0) {
            // A purged handle has a null block, and green is then computed instead of looked up.
            const Ptr greenBlock = g->green && *g->green ? *g->green : nullptr;
            ConvertTables t{reinterpret_cast<const int32_t*>(*g->lumaChroma),
                            reinterpret_cast<const int32_t*>(*g->lumaChroma) + 256,
                            reinterpret_cast<const int32_t*>(*g->lumaChroma) + 512,
                            reinterpret_cast<const int32_t*>(greenBlock),
                            reinterpret_cast<const uint8_t*>(*g->rangeLimit)};
            // The per-chroma tables hold green as the green table gives it or as FixMul computes it without
            // the table; they are built again when the table comes or goes.
            const uint8_t fastKind = greenBlock ? 1 : 2;
            if (inst->fastReady != fastKind) BuildFastTables(t, &inst->fast);
            inst->fastReady = fastKind;
            t.fast = &inst->fast;
            if (inst->lineBuffer2) inst->lineBuffer2Ptr = DoDerefHandle(inst->lineBuffer2);
            const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
            const int bpp = depth / 8;
            StripJob job{};
            // Points at the first pixel drawn: dy + top is its row in the pixmap, and dx already
            // includes the clip's left edge.
            job.dst = reinterpret_cast<uint8_t*>(pm.baseAddr) + static_cast<ptrdiff_t>(dy + top) * rowBytes +
                      static_cast<ptrdiff_t>(dx) * bpp;
            job.rowBytes = rowBytes;
            job.width = width;
            job.firstColumn = left;
            job.firstRow = top;
            job.rowCount = bottom - top;
            job.depth = depth;
            job.interpolate = p->accuracy >= kCodecNormalQuality;
            job.lastBand = (p->conditionFlags & kCodecConditionLastBand) != 0;
            job.progress = prog;
            // Stored rows in memory can be reached at once, so a gap before this band is simply
            // stepped over.
            if (inst->residualLevel == 0 && inst->nextRow < top && inst->dataProc == nullptr)
                inst->nextRow = top;
            // The residual planes are read in order: rows left out between bands cannot be passed over.
            if (inst->residualLevel > 0 && inst->nextRow < top) err = kErrCodecBadData;
            if (err == kErrNone) {
                err = inst->residualLevel == 0   ? DecompressStrips(inst, job, t)
                      : inst->residualLevel == 1 ? DecompressStripsErr(inst, job, t)
                                                 : DecompressStripsErrDoub(inst, job, t);
            }
            // Moves on after success alone; the next band's top is held to it.
            if (err == kErrNone) inst->nextRow = bottom;
            if (inst->lineBuffer2) DoHUnlock(inst->lineBuffer2);
            inst->lineBuffer2Ptr = nullptr;
        }
    }
    // From here on the steps run after errors too, so the progress call is closed and the line
    // buffer unlocked either way.
    if (prog) prog->progressProc(kCodecProgressClose, 0, prog->progressRefCon);
    // What is kept between bands is dropped with the last one, or as soon as one fails.
    if (err != kErrNone || (p->conditionFlags & kCodecConditionLastBand)) TossTables(inst);
    DoHUnlock(inst->lineBuffer);
    inst->lineBufferPtr = Tossed();
    // Hands the host the place read up to, from which the next band goes on.
    p->data = inst->dataPtr;
    inst->dataProc = nullptr;
    return err;
}
