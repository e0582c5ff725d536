// The frame walk of the DV decoder: the kernel choice of an instance, the per-thread
// context of a frame, the placement of a segment's macroblocks, and the one entry that
// takes a segment through decoding, transform, gamma and output.
#include <cstring>

#include "codecs/image/dv/dv_decode.h"

namespace {

// Turns a compressed frame into pixels one segment of five macroblocks at a time. DVSetSystem must
// run first, because DVChooseKernels and InitDecodeStructures read the codecModes it writes;
// InitDecodeStructures also needs the PixOutProc and bytesPerPixel that DVChooseKernels sets.
// DVDecodeFrame prepares one DVDecodeThreadState and hands it through DVDecodeUnit to
// DVDecodeSegment, which rewrites the context for each segment. A state can therefore serve one
// thread at a time, while decoding only reads the globals.
bool Quarter(const DVCDecoGlobals* g) { return g->accuracy <= 512; }

}  // namespace

void DVSetSystem(DVCDecoGlobals* g, OSType subtype, UInt8 processorFlags) {
    const DVSystem& s = DVSystemForSubtype(subtype);
    // Replaces codecModes as a whole, so bits set there earlier are lost; of the processor flags,
    // just these three are let through.
    g->codecModes = static_cast<UInt8>(s.flags | (processorFlags & (kDVPrefetch | kDVVector | kDVFastQS)));
    g->FSCCount = s.channels;
    g->DseqCount = s.sequences;
    g->mbpTablesPtr = s.positions;
}

// Accuracy 512 is the boundary: above it the level is full size or one field, at exactly 512
// kDVFastQS selects kQS, and anything lower is kQS_LQ.
DVDecodeLevel DVLevelFor(const DVCDecoGlobals* g) {
    if (g->accuracy > 512) return g->singleField ? DVDecodeLevel::kHS : DVDecodeLevel::kFS;
    if (g->accuracy == 512 && (g->codecModes & kDVFastQS)) return DVDecodeLevel::kQS;
    return DVDecodeLevel::kQS_LQ;
}

DVIDCTProc DVIDCTKernel(DVDecodeLevel level, bool vector) {
    // Both tables are indexed by the numeric value of DVDecodeLevel, so their order must follow
    // the enum.
    static constexpr DVIDCTProc kScalar[4] = {IDCT_FS, IDCT_HS, IDCT_QS, IDCT_QS_LQ};
    static constexpr DVIDCTProc kVector[4] = {vec_IDCT_FS, vec_IDCT_HS, vec_IDCT_QS, vec_IDCT_QS_LQ};
    return (vector ? kVector : kScalar)[static_cast<int>(level)];
}

void DVChooseKernels(DVCDecoGlobals* g, OSType f) {
    const bool supported = f == kDV2vuyFormat || f == kDVyuvsFormat || f == kDVv408Format || f == kDVr408Format;
    g->intermediatePixelFormat = supported ? f : kDV2vuyFormat;
    // An unsupported format has just fallen back to kDV2vuyFormat and gets 2 bytes per pixel here,
    // so the two fields agree.
    g->bytesPerPixel = (f == kDVv408Format || f == kDVr408Format) ? 4 : 2;
    const DVDecodeLevel level = DVLevelFor(g);
    const bool vector = (g->codecModes & kDVVector) != 0;
    g->IDCTProc = DVIDCTKernel(level, vector);
    g->PixOutProc = DVPixOutKernel(DVSamplingForFlags(g->codecModes), level, g->intermediatePixelFormat, vector);
    if (g->intermediatePixelFormat == kDVr408Format) DVShiftGammaTableForR408(g);
}

int DVPictureWidth(const DVCDecoGlobals* g) { return Quarter(g) ? 360 : 720; }
int DVPictureHeight(const DVCDecoGlobals* g) {
    const int full = (g->codecModes & kDV625) ? 576 : 480;
    return (Quarter(g) || g->singleField) ? full / 2 : full;
}

DVVLDProc InitDecodeStructures(const DVCDecoGlobals* g, DVDecoSegmentContext* ctx, DctModeCacheEntry modes[2],
                               UInt8* destBase, ptrdiff_t rowBytes) {
    const UInt8 flags = g->codecModes;
    const DVSampling sampling = DVSamplingForFlags(flags);
    const bool vector = (flags & kDVVector) != 0;
    // Must be true in exactly the cases where DVLevelFor returns kQS_LQ, so that the parser and
    // the transform of an instance work at the same level.
    const bool onePass = g->accuracy < 512 || (g->accuracy == 512 && !(flags & kDVFastQS));
    DVVLDProc vld = onePass ? (vector ? vec_VLD_1_Pass : VLD_1_Pass) : (vector ? vec_VLD_3_Passes : VLD_3_Passes);
    modes[0] = {sgkZigZagToDirectAreaArray, sgkWeight8x8Array, static_cast<UInt16>(onePass ? 5 : 63),
                static_cast<UInt16>(onePass ? 1 : 3)};
    modes[1] = {sgkZigZagToDirectAreaArray + 64, sgkWeight2x4x8Array, static_cast<UInt16>(onePass ? 11 : 63),
                static_cast<UInt16>(onePass ? 1 : 3)};

    // Blocks and the transform ring: the luma blocks of macroblocks 0 .. 4, then their Cr and Cb.
    for (int i = 0; i < 30; ++i) {
        DCTBlockRecord& b = ctx->block[i];
        // Sizes are in bytes. The 9-bit DC, the mode bit and the 2-bit class take 12 bits, so 14 *
        // 8 - 12 = 100 or 10 * 8 - 12 = 68 bits remain for AC codes.
        b.componentSize = (i % 6) < 4 ? 14 : 10;
        b.bitsLeft = (i % 6) < 4 ? 100 : 68;
        b.nextDCT = nullptr;
        b.dctMode = 0;
        b.coefIndex = 1;
    }
    DCTBlockRecord* ring[30];
    int n = 0;
    for (int m = 0; m < 5; ++m) {
        // 4:2:2 links just slots 0 and 2 of the four luma slots; 1 and 3 keep a null nextDCT. The
        // ring then holds 10 + 10 = 20 blocks instead of 20 + 10 = 30.
        if (sampling == DVSampling::k422) {
            ring[n++] = &ctx->block[6 * m];
            ring[n++] = &ctx->block[6 * m + 2];
        } else {
            for (int a = 0; a < 4; ++a) ring[n++] = &ctx->block[6 * m + a];
        }
    }
    const int luma = n;
    for (int m = 0; m < 5; ++m) {
        ring[n++] = &ctx->block[6 * m + 4];
        ring[n++] = &ctx->block[6 * m + 5];
    }
    // The last block points back to the first, so a walk has to stop by one of the counts below,
    // not by a null pointer.
    for (int i = 0; i < n; ++i) ring[i]->nextDCT = ring[(i + 1) % n];
    const int bpp = g->bytesPerPixel ? g->bytesPerPixel : 2;
    ctx->dctCountAll = static_cast<UInt8>(n);
    ctx->dctCountGamma = static_cast<UInt8>(luma);
    // Stopping after the luma blocks works because the ring lists them first; the chroma blocks
    // are included only for quarter size at 2 bytes per pixel outside 4:1:1.
    ctx->dctCountAverage = static_cast<UInt8>(
        (sampling != DVSampling::k411 && Quarter(g) && bpp == 2) ? n : luma);
    ctx->sampling = static_cast<UInt8>(sampling);
    ctx->codecModes = flags;

    // Shifts.
    int columnShift = (sampling == DVSampling::k411 ? 5 : 4) + bpp / 2;
    // The shifts are log2 of a macroblock's width in bytes and its height in lines. Full-size
    // 4:2:0 at 2 bytes per pixel gives 5 and 4, so 32 bytes by 16 lines; quarter size makes that
    // 16 by 8.
    int rowShift = (sampling == DVSampling::k420 ? 4 : 3) - (g->singleField ? 1 : 0);
    if (Quarter(g)) {
        --columnShift;
        --rowShift;
    }
    ctx->widthShift = static_cast<UInt8>(columnShift);
    ctx->heightShift = static_cast<UInt8>(rowShift);
    ctx->rowCount = static_cast<UInt8>(1 << rowShift);

    // Zero-allocated destination lines.
    const ptrdiff_t mbWidth = ptrdiff_t{1} << columnShift;
    int line = g->dcbzBlockSize;
    if (line != 0) {
        // A line must divide both the macroblock width and the row pitch. A misaligned base is
        // tolerated only when a line is shorter than a macroblock, since otherwise no whole line
        // would fit inside one.
        if ((flags & kDVPrefetch) || mbWidth % line != 0 || rowBytes % line != 0 ||
            ((reinterpret_cast<uintptr_t>(destBase) % line) != 0 && line >= mbWidth) ||
            (g->isPCIBuffer && !g->bNeedIntermediateOffscreen))
            line = 0;
    }
    ctx->dcbzBlockSize = static_cast<UInt8>(line);

    // Prefetch control words.
    UInt32 word = static_cast<UInt32>(rowBytes & 0x7FFF) | static_cast<UInt32>(ctx->rowCount) << 16 |
                  static_cast<UInt32>(mbWidth / 16) << 24;
    // A low half of 0xFFFF means no prefetch; a pitch masked to 15 bits cannot produce it. The
    // line count and width above it stay valid, because the clearing loop in VideoSegmentDecoSetup
    // reads them.
    if (!(flags & kDVPrefetch) || rowBytes > 32768) word |= 0xFFFF;
    ctx->DSS_0123 = word;
    ctx->DSS_4 = word;

    ctx->pinYPtr = g->pinTableYAlias;
    ctx->pinCPtr = g->pinTableCAlias;
    ctx->vectorGammaTablePtr = g->vectorGammaTable;
    for (DVMacroblockInfo& mb : ctx->mb) {
        mb.pixelPtr = destBase;
        mb.rowBytes = rowBytes;
        mb.pixelPtr_23 = destBase;
    }
    ctx->zeroFloat32 = 0;
    ctx->pixOutAlignedProcPtr = g->PixOutProc;
    ctx->pixOutProcPtr = g->PixOutProc;
    ctx->misalignmentSkew = 0;
    const uintptr_t base = reinterpret_cast<uintptr_t>(destBase);
    if (vector) {
        // A pitch that is not a multiple of 16 would misalign later lines even from an aligned
        // base, so both are tested. pixOutAlignedProcPtr still holds the direct kernel.
        if (base % 16 != 0 || rowBytes % 16 != 0) ctx->pixOutProcPtr = PixOut_Misaligned;
    } else if (g->bUse64BitWrites) {
        ctx->pixOutProcPtr = PixOut_Misaligned;
        // The skew is 4 only if each line starts 4 bytes past an 8-byte boundary, which needs a
        // pitch divisible by 8, such as 1440.
        ctx->misalignmentSkew = (base % 8 == 4 && rowBytes % 8 == 0) ? 4 : 0;
    }
    ctx->gammaProcPtr = nullptr;
    // The vector output maps luma through the gamma table at gamma 1 too, as the plain output does (the
    // table keeps luma within 1..254 then), so that both give the same bytes.
    if (vector) {
        ctx->gammaProcPtr = Quarter(g)        ? vec_PixOutGammaCorrect_QS
                            : g->singleField ? vec_PixOutGammaCorrect_HS
                                             : vec_PixOutGammaCorrect_FS;
    }
    return vld;
}

void VideoSegmentDecoSetup(const UInt8* segment, DVDecoSegmentContext* ctx, UInt8* destBase, ptrdiff_t rowBytes,
                           int sequence, int firstBlock, const mbpStruct* positions) {
    const ptrdiff_t mbRowBytes = rowBytes << ctx->heightShift;
    const ptrdiff_t halfWidth = ptrdiff_t{1} << (ctx->widthShift - 1);
    const bool is411 = ctx->sampling == static_cast<UInt8>(DVSampling::k411);
    // An earlier segment may have left the right-edge shape in DSS_4, so it is reset each time.
    ctx->DSS_4 = ctx->DSS_0123;
    for (int i = 0; i < 5; ++i) {
        const int j = firstBlock + i;
        const int row = positions->sbBaseRow[sequence][i] + positions->mbRowCol[j][0];
        const int column = positions->mbRowCol[j][1];
        UInt8* dest = destBase + row * mbRowBytes + (static_cast<ptrdiff_t>(column) << ctx->widthShift);
        DVMacroblockInfo& mb = ctx->mb[i];
        mb.pixelPtr = dest;
        mb.rowBytes = rowBytes;
        // Column 22 of 32-pixel macroblocks starts at pixel 704, which leaves 16 of the 720
        // pixels, half a macroblock's width.
        if (i == 4 && is411 && column == 22) {
            // The right-edge macroblock: its Y blocks 2 and 3 lie under 0 and 1.
            mb.pixelPtr_23 = dest + mbRowBytes;
            const UInt32 lines = (ctx->DSS_0123 >> 16) & 0xFF, width = (ctx->DSS_0123 >> 24) & 0x1F;
            // Halves the width field and doubles the line field, keeping the area. At full size
            // and 2 bytes per pixel, width 4 and 8 lines become 2 and 16, that is 32 bytes by 16
            // lines.
            ctx->DSS_4 = (ctx->DSS_0123 & 0xE000FFFFu) | (width / 2) << 24 | (2 * lines) << 16;
        } else {
            mb.pixelPtr_23 = dest + halfWidth;
        }
    }
    if (ctx->dcbzBlockSize != 0) {
        const uintptr_t line = ctx->dcbzBlockSize;
        for (int i = 0; i < 5; ++i) {
            const UInt32 word = i == 4 ? ctx->DSS_4 : ctx->DSS_0123;
            const ptrdiff_t width = static_cast<ptrdiff_t>((word >> 24) & 0x1F) * 16;
            const int lines = static_cast<int>((word >> 16) & 0xFF);
            for (int y = 0; y < lines; ++y) {
                const uintptr_t start = reinterpret_cast<uintptr_t>(ctx->mb[i].pixelPtr + y * rowBytes);
                // The start is rounded up and the end down, so a clear never touches a
                // neighbouring macroblock. With 32-byte lines, a 64-byte span starting at offset 8
                // clears offsets 32 to 63.
                const uintptr_t first = (start + line - 1) / line * line;
                const uintptr_t end = (start + width) / line * line;
                if (end > first) std::memset(reinterpret_cast<void*>(first), 0, end - first);
            }
        }
    }
    if ((ctx->codecModes & kDVPrefetch) && (ctx->DSS_0123 & 0xFFFF) != 0xFFFF) {
        // A segment is five 80-byte blocks, hence 400 bytes.
        for (int off = 0; off < 400; off += 64) __builtin_prefetch(segment + off);
    }
}

void DVBeginFrameDecode(const DVCDecoGlobals* g, DVDecodeThreadState* state, UInt8* destBase, ptrdiff_t rowBytes) {
    state->vld = InitDecodeStructures(g, &state->context, state->modes, destBase, rowBytes);
}

void DVDecodeSegment(const DVCDecoGlobals* g, DVDecodeThreadState* state, const UInt8* frame, int channel,
                     int sequence, UInt8 b, UInt8* destBase, ptrdiff_t rowBytes) {
    DVDecoSegmentContext* ctx = &state->context;
    // The high nibble of b picks a group of 16 blocks (1280 bytes), the low nibble a video block
    // in it. For b = 0x25 the offset within the sequence is 560 + 2560 + 400 = 3520. A group has
    // 15 video blocks, so the macroblock index passed below is 15 * 2 + 5 = 35.
    const UInt8* segment = frame + DVSequenceOffset(channel, sequence, g->DseqCount) + 560 + 1280 * (b >> 4) +
                           80 * (b & 15);
    UInt8* base = channel ? destBase + 3 * (rowBytes << ctx->heightShift) : destBase;
    VideoSegmentDecoSetup(segment, ctx, base, rowBytes, sequence, 15 * (b >> 4) + (b & 15), g->mbpTablesPtr);
    // The order is fixed: each stage works on what the previous one left in the context, and
    // placement must precede output.
    state->vld(segment, ctx, state->modes);
    g->IDCTProc(ctx);
    if (ctx->gammaProcPtr) ctx->gammaProcPtr(ctx);
    ctx->pixOutProcPtr(ctx);
}

void DVDecodeUnit(const DVCDecoGlobals* g, DVDecodeThreadState* state, const UInt8* frame, int unit, UInt8* destBase,
                  ptrdiff_t rowBytes) {
    // Units count groups first, then sequences, then channels. With 10 sequences, unit 37 is group
    // 1 of sequence 2 in channel 1, and it takes table entries 9 to 17.
    const int group = unit % 3;
    const int sequence = (unit / 3) % g->DseqCount;
    const int channel = unit / 3 / g->DseqCount;
    for (int i = 0; i < 9; ++i)
        DVDecodeSegment(g, state, frame, channel, sequence, SuperBlockIndexToAVsecVideo[9 * group + i], destBase,
                        rowBytes);
}

void DVDecodeFrame(const DVCDecoGlobals* g, const UInt8* frame, UInt8* destBase, ptrdiff_t rowBytes) {
    // DVDecodeUnit divides by DseqCount and the placement reads through mbpTablesPtr, so an
    // instance without a system leaves the destination untouched.
    if (g->DseqCount == 0 || g->FSCCount == 0 || g->mbpTablesPtr == nullptr) return;
    DVDecodeThreadState state;
    DVBeginFrameDecode(g, &state, destBase, rowBytes);
    const int units = DVUnitCount(g);
    for (int u = 0; u < units; ++u) DVDecodeUnit(g, &state, frame, u, destBase, rowBytes);
}
