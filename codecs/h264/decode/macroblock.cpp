/*
 * Prepares each macroblock for parsing and files its results afterwards. Compile-time tables turn
 * a partition layout code into part numbers, sizes and descriptor offsets. For each macroblock a
 * begin function points the record at those neighbours that lie in the same slice and resets the
 * macroblock's own context; the per-partition writers then fill its descriptors, and the matching
 * end function stores the motion in the frame's cache and repoints the context at the stored copy.
 * Begin and end functions must be used in pairs of one form: the copying form keeps a single row
 * with a spare entry, the others work in place on two rows.
 */
#include "codecs/h264/decode/macroblock.h"

#include <array>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_mv_cache.h"
#include "codecs/h264/inter/loop_filter.h"

namespace h264 {

// ---- Partition layouts ------------------------------------------------------------------

namespace {

// b counts 4x4 blocks in coding order: quadrant by quadrant, four blocks within each. Block 6 is
// block 2 of quadrant 1, so its column is 2 + 0 = 2 and its row 0 + 1 = 1.
constexpr int BlockX(int b) {
    return ((b >> 2) & 1) * 2 + (b & 1);
}
constexpr int BlockY(int b) {
    return (b >> 3) * 2 + ((b >> 1) & 1);
}
// Width in the high byte, height in the low one: 8 by 16 is 0x0810.
constexpr uint16_t Size(int w, int h) {
    return static_cast<uint16_t>(w << 8 | h);
}

// Codes from 0x100 up are whole-macroblock layouts. Lower codes pack four 2-bit sub-types,
// quadrant 0 in the lowest bits: code 3 splits quadrant 0 into four 4x4 parts and leaves the other
// three whole, giving parts 0 to 3 and then 4, 5 and 6.
constexpr Map4x4ToPartIdx::Entry MakeEntry(int code) {
    Map4x4ToPartIdx::Entry e{};
    // 255 marks part numbers the layout does not use; block indices end at 15.
    for (int i = 0; i < 16; ++i)
        e.firstBlockOfPart[i] = 255;
    if (code >= 0x100) {
        // An intra macroblock gets the single-part table, so lookups for it stay valid and all
        // lead to part 0.
        const int layout = code == kLayoutIntra ? kLayout16x16 : code;
        for (int b = 0; b < 16; ++b) {
            int part = 0;
            if (layout == kLayout8x16) part = BlockX(b) / 2;
            if (layout == kLayout16x8) part = BlockY(b) / 2;
            e.partOfBlock[b] = static_cast<uint8_t>(part);
        }
        if (layout == kLayout16x16) {
            e.firstBlockOfPart[0] = 0;
            e.sizeOfPart[0] = Size(16, 16);
        } else if (layout == kLayout8x16) {
            e.firstBlockOfPart[0] = 0;
            // Coding-order block 4 is column 2 of row 0, the top left corner of the right half.
            e.firstBlockOfPart[1] = 4;
            e.sizeOfPart[0] = e.sizeOfPart[1] = Size(8, 16);
        } else {
            e.firstBlockOfPart[0] = 0;
            // Block 8 is column 0 of row 2, the top left corner of the lower half.
            e.firstBlockOfPart[1] = 8;
            e.sizeOfPart[0] = e.sizeOfPart[1] = Size(16, 8);
        }
    } else {
        int part = 0;
        for (int q = 0; q < 4; ++q) {
            const int t = (code >> (2 * q)) & 3;
            // Sub-type 0 is one 8x8 part, 1 two 4x8 side by side, 2 two 8x4 one above the other, 3
            // four 4x4.
            const int count = t == 0 ? 1 : t == 3 ? 4 : 2;
            for (int s = 0; s < 4; ++s) {
                // Within a quadrant, s & 1 is the block's column and s >> 1 its row, which is what
                // tells the halves of a 4x8 or an 8x4 split apart.
                const int sub = t == 0 ? 0 : t == 1 ? (s & 1) : t == 2 ? (s >> 1) : s;
                e.partOfBlock[4 * q + s] = static_cast<uint8_t>(part + sub);
            }
            for (int sub = 0; sub < count; ++sub) {
                // The reverse of the mapping above: the second 8x4 part starts at block 2, the
                // second 4x8 part at block 1.
                const int s = t == 0 ? 0 : t == 1 ? sub : t == 2 ? 2 * sub : sub;
                e.firstBlockOfPart[part + sub] = static_cast<uint8_t>(4 * q + s);
                e.sizeOfPart[part + sub] = t == 0   ? Size(8, 8)
                                           : t == 1 ? Size(4, 8)
                                           : t == 2 ? Size(8, 4)
                                                    : Size(4, 4);
            }
            // Part numbers run on across quadrants without gaps, so a part's number depends on how
            // the quadrants before it are split.
            part += count;
        }
    }
    // Reordered from coding order to raster order, with the part number already multiplied by 16.
    // The largest value is 15 * 16 = 240, which still fits the byte.
    for (int b = 0; b < 16; ++b)
        e.offsetOfRaster[4 * BlockY(b) + BlockX(b)] = static_cast<uint8_t>(e.partOfBlock[b] << 4);
    return e;
}

constexpr std::array<Map4x4ToPartIdx::Entry, kLayoutCount> MakeMap() {
    std::array<Map4x4ToPartIdx::Entry, kLayoutCount> map{};
    for (int code = 0; code < kLayoutCount; ++code)
        map[code] = MakeEntry(code);
    return map;
}

constexpr std::array<Map4x4ToPartIdx::Entry, kLayoutCount> kMap = MakeMap();

// The raster offsets of kMap widened from bytes to pointer size, one row of 16 for each layout
// code, so they can be added to an address without conversion.
struct RasterByteOffsets {
    alignas(16) uintptr_t offsets[kLayoutCount][16];
};

constexpr RasterByteOffsets MakeRasterByteOffsets() {
    RasterByteOffsets r{};
    for (int code = 0; code < kLayoutCount; ++code)
        for (int i = 0; i < 16; ++i)
            r.offsets[code][i] = kMap[code].offsetOfRaster[i];
    return r;
}

constexpr RasterByteOffsets kRasterByteOffsets = MakeRasterByteOffsets();

}  // namespace

const Map4x4ToPartIdx::Entry* const Map4x4ToPartIdx::mapPossibilities = kMap.data();
const uintptr_t (*const Map4x4ToPartIdx::rasterByteOffsets)[16] = kRasterByteOffsets.offsets;

// Mask q clears the two sub-type bits of quadrant q together with bit 8, the 0x100 that would make
// a code a whole-macroblock layout. Mask 1 applied to code 0x0F gives 0x03: quadrant 1 is a plain
// 8x8 again and quadrant 0 keeps its split.
const uint16_t Map4x4ToPartIdx::quadrantMasks[4] = {0xFEFC, 0xFEF3, 0xFECF, 0xFE3F};

// ---- Binding ------------------------------------------------------------------------------

void MacroBlockSetInAndOut(MacroBlockHeader* header, MbPredInfo* predInfo, MacroBlockContext* ctx,
                           ResidualCoeff* residual, MacroBlock* mb) {
    // Only the pointers are stored, so the four records must outlive their use through mb.
    mb->header = header;
    mb->predInfo = predInfo;
    mb->ctx = ctx;
    mb->residual = residual;
}

// ---- Resets -------------------------------------------------------------------------------

void InvalidateCABACSEInfo(CABACSEInfo* info) {
    info->skipFlag = 0;
    // 0xFF means not known, kept apart from 0, which is a real value for these elements.
    info->mbClass = info->mbTypeInClass = info->intraChromaPredMode = 0xFF;
    info->cbpLuma = info->cbpChroma = 0xFF;
    info->codedBlockFlags = 0;
    std::memset(info->mvdL0, 0, sizeof info->mvdL0);
    std::memset(info->mvdL1, 0, sizeof info->mvdL1);
    std::memset(info->refIdxL0, kRefIdxNone, sizeof info->refIdxL0);
    std::memset(info->refIdxL1, kRefIdxNone, sizeof info->refIdxL1);
    info->mbQpDelta = 0;
    info->parts = nullptr;
}

void MbCABACCtxReset(MacroBlockContext* ctx) {
    InvalidateCABACSEInfo(&ctx->cabac);
    // Has to follow the invalidation, which clears the link to the descriptors.
    ctx->cabac.parts = ctx->parts;
}

namespace {

void ResetCounts(MacroBlockContext* ctx) {
    std::memset(&ctx->coeffNumbers, 0, sizeof ctx->coeffNumbers);
    std::memset(ctx->intraPredModes, 0x22, sizeof ctx->intraPredModes);
}

}  // namespace

void MbCtxReset(int isCabac, MacroBlockContext* ctx) {
    ResetCounts(ctx);
    // Without CABAC the syntax-element record is left as it was, so it must not be read then.
    if (isCabac) MbCABACCtxReset(ctx);
}

int ResetMBContextArray_CAVLC(int count, MacroBlockContext* array) {
    if (array == nullptr || count < 0) return -1;
    for (int i = 0; i < count; ++i) {
        ResetCounts(&array[i]);
        // Dropping the descriptor pointers keeps a neighbour lookup from reaching motion of
        // whatever was decoded with this array before.
        array[i].parts = nullptr;
    }
    return 0;
}

int ResetMBContextArray_CABAC(int count, MacroBlockContext* array) {
    if (array == nullptr || count < 0) return -1;
    for (int i = 0; i < count; ++i) {
        ResetCounts(&array[i]);
        array[i].parts = nullptr;
        // Leaves cabac.parts null, in step with the context's own parts just cleared;
        // MbCABACCtxReset, by contrast, links the two.
        InvalidateCABACSEInfo(&array[i].cabac);
    }
    return 0;
}

// ---- Begin and end ---------------------------------------------------------------------

namespace {

// The record invalidated as the decoder's slice loops need it: its mvds and reference
// indices are left as they are, as the parse reads them only from macroblocks of an inter
// class that are not B_Direct_16x16 (or from the macroblock itself), whose partitions it
// writes them for first.
void InvalidateCABACSEInfoForParse(CABACSEInfo* info) {
    info->skipFlag = 0;
    info->mbClass = info->mbTypeInClass = info->intraChromaPredMode = 0xFF;
    info->cbpLuma = info->cbpChroma = 0xFF;
    info->codedBlockFlags = 0;
    info->mbQpDelta = 0;
    info->parts = nullptr;
}

// The own context at begin: no coefficients, no intra modes, and for CABAC an invalid
// syntax-element record unless the caller keeps it (the no-copy forms' without its mvds and
// reference indices cleared).
void ResetOwnContext(MacroBlock* mb, bool linkParts, bool forParse) {
    MacroBlockContext* own = mb->ctx;
    ResetCounts(own);
    if (mb->isCabac) {
        // The link below is made even when the record is kept, as the kept one may still point at
        // other descriptors.
        if (!mb->keepCabacInfo) {
            if (forParse)
                InvalidateCABACSEInfoForParse(&own->cabac);
            else
                InvalidateCABACSEInfo(&own->cabac);
        }
        if (linkParts) own->cabac.parts = own->parts;
    }
}

// The frame cache write of a finished macroblock: its descriptors for an inter
// macroblock, the shared intra descriptor of its field state otherwise.
BiPartSrcDescriptor* RecordMotion(MacroBlock* mb, unsigned row, unsigned threadIndex, bool direct) {
    // Returns where the macroblock's motion now lives, which the end functions put into the
    // context in place of the working descriptors. Null means nothing was recorded: no frame, no
    // descriptors, or an address outside the cache.
    if (mb->currFrame == nullptr) return nullptr;
    FrameMotionVectorCache* cache = &mb->currFrame->motionVectorCache;
    // A part count of 0 is what marks a macroblock as intra here, so it must be reset for each
    // intra macroblock or stale inter motion would be stored.
    const unsigned numParts = mb->predInfo != nullptr ? mb->predInfo->interParts.numParts : 0;
    if (numParts > 0) {
        // The loop filter's grid is optional; without a loop filter the cache gets null for it.
        BiPartSrcDescriptor** grid = mb->loopFilter != nullptr ? mb->loopFilter->grid : nullptr;
        const BiPartSrcDescriptor* parts = mb->ctx->parts;
        if (parts == nullptr) return nullptr;
        return direct ? cache->SetAsInter_DirectCacheAccess(mb->currMbAddr, mb->mbX, row, threadIndex, parts,
                                                            numParts, grid, mb->mbFieldState)
                      : cache->SetAsInter_Legacy(mb->currMbAddr, mb->mbX, row, threadIndex, parts, numParts,
                                                 grid, mb->mbFieldState);
    }
    if (mb->currMbAddr >= cache->numMbs || cache->mbParts == nullptr) return nullptr;
    // One descriptor serves all intra macroblocks of a field state, so nothing may be written
    // through the returned pointer. A state above 2 falls back to entry 0.
    BiPartSrcDescriptor* intra = cache->sharedPtr[mb->mbFieldState <= 2 ? mb->mbFieldState : 0];
    cache->mbParts[mb->currMbAddr] = intra;
    return intra;
}

}  // namespace

// One row serves as both the current and the above row: entries left of x already hold this row's
// macroblocks, those from x on still the row above. With width 10, macroblock 23 finds A (22) in
// row[2], B (13) in row[3], C (14) in row[4] and D (12) in the spare row[10].
void SetMacroBlockContextBegin(int firstMbInSlice, MacroBlockContext* row, MacroBlock* mb) {
    // Signed 64-bit values let the subtractions below go negative in the first row and simply fail
    // the slice test.
    const int64_t addr = mb->currMbAddr;
    const int64_t width = mb->picWidthInMbs;
    const int64_t first = firstMbInSlice;
    const uint32_t x = mb->mbX;
    mb->ctxA = mb->ctxB = mb->ctxC = mb->ctxD = mb->ctxPrev = nullptr;
    if (x > 0 && addr - 1 >= first) {
        mb->ctxA = &row[x - 1];
        // Entry x - 1 was overwritten by the left neighbour, so the above-left context comes from
        // the spare entry that neighbour's end call saved it to. Its B was in the slice exactly
        // when this D is, so the entry is current whenever it is used.
        if (addr - width - 1 >= first) mb->ctxD = &row[width];
    }
    if (addr - width >= first) mb->ctxB = &row[x];
    // C can lie in the slice where B does not: a slice starting right above it.
    if (x + 1 < width && addr - width + 1 >= first) mb->ctxC = &row[x + 1];
    // The previous macroblock in decoding order; for the first column it is the last one of the
    // row above, still in place at this point.
    if (addr - 1 >= first) mb->ctxPrev = x > 0 ? &row[x - 1] : &row[width - 1];
    ResetOwnContext(mb, true, false);
}

void SetMacroBlockContextEnd(MacroBlock* mb, MacroBlockContext* row, unsigned threadIndex) {
    const uint32_t x = mb->mbX;
    // Must come before the overwrite: the entry still holds the macroblock above, which the next
    // macroblock needs as its D.
    if (mb->ctxB != nullptr) row[mb->picWidthInMbs] = row[x];
    row[x] = *mb->ctx;
    // The copy's descriptors are those the own context points at until they are stored.
    BiPartSrcDescriptor* stored = RecordMotion(mb, mb->mbY, threadIndex, false);
    // The own context is reused for the next macroblock, so the row's copy has to point at the
    // stored descriptors instead.
    row[x].parts = stored;
    if (mb->isCabac) row[x].cabac.parts = stored;
}

// Contexts stay in place in two separate rows, so nothing is overwritten early and D is read
// straight from the above row without a spare entry.
void SetMacroBlockContextBegin_NOCPY(int firstMbInSlice, MacroBlockContext* aboveRow,
                                     MacroBlockContext* currentRow, MacroBlock* mb) {
    const int64_t addr = mb->currMbAddr;
    const int64_t width = mb->picWidthInMbs;
    const int64_t first = firstMbInSlice;
    const uint32_t x = mb->mbX;
    MacroBlockContext *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    if (addr - width - 1 >= first) {
        // The slice began before the macroblock above-left: every neighbour inside the
        // picture is in it (the usual case, one test).
        b = &aboveRow[x];
        if (x > 0) {
            a = &currentRow[x - 1];
            d = &aboveRow[x - 1];
        }
        if (x + 1 < width) c = &aboveRow[x + 1];
    } else {
        // D is outside the slice on this path and stays null; the others are tested one by one.
        // With width 10 and a slice starting at 13, macroblock 23 comes here because 12 < 13, and
        // still gets A (22), B (13) and C (14).
        if (x > 0 && addr - 1 >= first) a = &currentRow[x - 1];
        if (addr - width >= first) b = &aboveRow[x];
        if (x + 1 < width && addr - width + 1 >= first) c = &aboveRow[x + 1];
    }
    mb->ctxA = a;
    mb->ctxB = b;
    mb->ctxC = c;
    mb->ctxD = d;
    mb->ctxA2 = nullptr;
    // In the first column a is null, so the previous macroblock is taken from the end of the above
    // row if it belongs to the slice.
    mb->ctxPrev = x > 0 ? a : addr > first ? &aboveRow[width - 1] : nullptr;
    ResetOwnContext(mb, false, true);
}

// Each row holds two entries for a pair, the top macroblock at the even index and the bottom one
// at the odd index after it, and addresses advance by two per pair. A pair is in the slice as a
// whole or not at all, so its two pointers are set or null together.
void SetMacroBlockContextBegin_NOCPY_MBAFF(int firstMbInSlice, MacroBlockContext* abovePairRow,
                                           MacroBlockContext* currentPairRow, MacroBlock* mb,
                                           int indexInRow) {
    const int64_t addr = mb->currMbAddr;
    const int64_t width = mb->picWidthInMbs;
    const int64_t first = firstMbInSlice;
    const int i = indexInRow;
    const bool bottom = (i & 1) != 0;
    const int pair = i & ~1;  // the top entry of the current pair
    // The bottom macroblock's address is one higher, so its limit moves too: in the slice's first
    // pair it is first + 1, which must not count as having a left pair, while first + 3 does.
    const bool leftOk = i >= 2 && (bottom ? (addr > first + 2 && i > 2) : addr > first);
    const bool aboveOk = addr >= 2 * width + first;
    // The index test excludes the last pair of the row; the address test is that of the pair
    // above, moved right by one pair, or two addresses.
    const bool aboveRightOk = i < 2 * width - 2 && addr >= 2 * width + first - 2;
    const bool aboveLeftOk = i >= 2 && addr >= 2 * width + first + 2;
    MacroBlockContext* leftTop = leftOk ? &currentPairRow[pair - 2] : nullptr;
    MacroBlockContext* leftBottom = leftOk ? &currentPairRow[pair - 1] : nullptr;
    MacroBlockContext* aboveTop = aboveOk ? &abovePairRow[pair] : nullptr;
    MacroBlockContext* aboveBottom = aboveOk ? &abovePairRow[pair + 1] : nullptr;
    MacroBlockContext* aboveRightTop = aboveRightOk ? &abovePairRow[pair + 2] : nullptr;
    MacroBlockContext* aboveRightBottom = aboveRightOk ? &abovePairRow[pair + 3] : nullptr;
    MacroBlockContext* aboveLeftTop = aboveLeftOk ? &abovePairRow[pair - 2] : nullptr;
    MacroBlockContext* aboveLeftBottom = aboveLeftOk ? &abovePairRow[pair - 1] : nullptr;
    mb->ctxA = mb->ctxB = mb->ctxC = mb->ctxD = mb->ctxPrev = mb->ctxA2 = nullptr;

    // A field macroblock takes the top macroblock of an above pair unless that pair is a
    // frame pair, whose bottom macroblock borders it.
    auto fieldNeighbour = [](MacroBlockContext* top, MacroBlockContext* bot) -> MacroBlockContext* {
        if (top == nullptr) return nullptr;
        return top->fieldDecoding ? top : bot;
    };

    if (!bottom) {
        // State 0 means the pair's field flag has not been read, as for a skipped top macroblock.
        // It is then inferred from the left pair, else from the above pair, else taken as frame.
        // States are 1 for frame and 2 for field, hence fieldDecoding + 1.
        if (mb->mbFieldState == 0) {
            if (leftTop != nullptr) {
                mb->inferredFieldState = static_cast<uint8_t>(leftTop->fieldDecoding + 1);
            } else if (aboveTop != nullptr) {
                mb->inferredFieldState = static_cast<uint8_t>(aboveTop->fieldDecoding + 1);
            } else {
                mb->inferredFieldState = 1;
            }
        } else {
            mb->inferredFieldState = 0;
        }
        const int state = mb->mbFieldState != 0 ? mb->mbFieldState : mb->inferredFieldState;
        mb->bottomFieldFlag = 0;
        // Both macroblocks of the left pair are passed on, because the left edge touches both when
        // one pair is frame and the other field.
        mb->ctxA = leftTop;
        mb->ctxA2 = leftBottom;
        if (state == 1) {
            // The line just above a top frame macroblock is the last line of the pair above, which
            // belongs to that pair's bottom macroblock whether the pair is frame or field.
            mb->ctxB = aboveBottom;
            mb->ctxC = aboveRightBottom;
            mb->ctxD = aboveLeftBottom;
        } else {
            mb->ctxB = fieldNeighbour(aboveTop, aboveBottom);
            mb->ctxC = fieldNeighbour(aboveRightTop, aboveRightBottom);
            mb->ctxD = fieldNeighbour(aboveLeftTop, aboveLeftBottom);
        }
        if (i >= 2) {
            // The pair to the left ended with its bottom macroblock, at index pair - 1.
            if (addr > first) mb->ctxPrev = &currentPairRow[pair - 1];
        } else if (addr > first) {
            mb->ctxPrev = &abovePairRow[2 * width - 1];
        }
    } else {
        // Needs no slice test, since the top macroblock of the same pair is always in the same
        // slice.
        mb->ctxPrev = &currentPairRow[pair];
        // When the state is still unknown, the value inferred at the top macroblock is used again,
        // so both begin calls must be made on the same record, the top one first.
        if (mb->mbFieldState != 0) mb->inferredFieldState = 0;
        const int state = mb->mbFieldState != 0 ? mb->mbFieldState : mb->inferredFieldState;
        mb->bottomFieldFlag = state == 2 ? 1 : 0;
        if (state == 1) {
            mb->ctxA = leftBottom;
            // A bottom frame macroblock lies directly below the top one of its own pair. The pair
            // to the right is not decoded yet, so there is no C.
            mb->ctxB = &currentPairRow[pair];
            mb->ctxC = nullptr;
            mb->ctxD = leftTop;
            if (leftTop != nullptr && leftTop->fieldDecoding) {
                // The left pair's frame row 15 lies in its bottom field.
                mb->ctxD = leftBottom;
                mb->ctxA = leftTop;
                mb->ctxA2 = leftBottom;
            }
        } else {
            // The bottom field's line before its first is the last line of the pair above, hence
            // the bottom macroblocks here, with no look at whether that pair is field.
            mb->ctxA = leftBottom;
            mb->ctxB = aboveBottom;
            mb->ctxC = aboveRightBottom;
            mb->ctxD = aboveLeftBottom;
            if (leftTop != nullptr && !leftTop->fieldDecoding) {
                // In a left frame pair, the first half of this field's lines (1 to 15) borders the
                // top macroblock and the rest (17 to 31) the bottom one.
                mb->ctxA = leftTop;
                mb->ctxA2 = leftBottom;
            }
        }
    }
    ResetOwnContext(mb, false, true);
}

// The context already sits in the caller's row, so only its descriptor pointers change. This has
// to happen before the next macroblock reads it as a neighbour.
void SetMacroBlockContextEnd_NOCPY(MacroBlock* mb, unsigned threadIndex) {
    BiPartSrcDescriptor* stored = RecordMotion(mb, mb->mbY, threadIndex, true);
    mb->ctx->parts = stored;
    if (mb->isCabac) mb->ctx->cabac.parts = stored;
}

void SetMacroBlockContextEnd_NOCPY_MBAFF(MacroBlock* mb, unsigned threadIndex) {
    // Pairs take the row from mbRowForGrid instead of mbY; otherwise the same as the form above.
    BiPartSrcDescriptor* stored = RecordMotion(mb, mb->mbRowForGrid, threadIndex, true);
    mb->ctx->parts = stored;
    if (mb->isCabac) mb->ctx->cabac.parts = stored;
}

void adjustContextBForTopMbPair(int firstMbInSlice, MacroBlockContext* abovePairRow, MacroBlockContext*,
                                MacroBlock* mb, int indexInRow, CABACSEInfo** seInfo) {
    const int64_t addr = mb->currMbAddr;
    // Tests whether the pair above is in the slice, two addresses to each of its macroblocks. Only
    // seInfo[1] is written; the other entries stay as the caller set them.
    if (addr >= 2 * static_cast<int64_t>(mb->picWidthInMbs) + firstMbInSlice) {
        seInfo[1] = &abovePairRow[indexInRow].cabac;
    } else {
        seInfo[1] = nullptr;
    }
}

// ---- Per-partition writes --------------------------------------------------------------------

namespace {

uint8_t CanonicalIndex(const MacroBlock* mb, uint8_t refIdx, int list) {
    unsigned r = refIdx;
    // In a field macroblock an index counts single fields, two to a frame, so halving gives the
    // frame's entry: index 5 looks up entry 2.
    if (r != kRefIdxNone && mb->mbFieldState == 2) r >>= 1;
    if (r > kRefIdxNone) r = kRefIdxNone;  // beyond the lists: the empty entry
    // Each list takes 33 entries, so list 1 starts at 33; an index of 2 in list 1 reads entry 35.
    return mb->refToCanonical[list * 33 + r];
}

}  // namespace

void MbCtxMvRefIdxLEUnitUpdate(MacroBlock* mb, const MotionVectors* mv, unsigned predMode,
                               unsigned char refIdxL0, unsigned char refIdxL1, unsigned partIdx) {
    // Writes one part of the working descriptors. An unknown prediction mode leaves the descriptor
    // wholly unchanged, and so does a part number out of range.
    if (partIdx >= 16 || mb->ctx == nullptr || mb->ctx->parts == nullptr) return;
    BiPartSrcDescriptor& d = mb->ctx->parts[partIdx];
    switch (predMode) {
        case kPredL0:
            d.mvL0[0] = mv->l0[0];
            d.mvL0[1] = mv->l0[1];
            d.refIdxL0 = refIdxL0;
            // The unused list is marked by its index alone: its canonical index becomes 0, but its
            // old vector stays, so readers must check the index or the mode before using a vector.
            d.refIdxL1 = kRefIdxNone;
            d.canonL0 = CanonicalIndex(mb, refIdxL0, 0);
            d.canonL1 = 0;
            break;
        case kPredL1:
            d.mvL1[0] = mv->l1[0];
            d.mvL1[1] = mv->l1[1];
            d.refIdxL1 = refIdxL1;
            d.refIdxL0 = kRefIdxNone;
            d.canonL1 = CanonicalIndex(mb, refIdxL1, 1);
            d.canonL0 = 0;
            break;
        case kPredBi:
            d.mvL0[0] = mv->l0[0];
            d.mvL0[1] = mv->l0[1];
            d.mvL1[0] = mv->l1[0];
            d.mvL1[1] = mv->l1[1];
            d.refIdxL0 = refIdxL0;
            d.refIdxL1 = refIdxL1;
            d.canonL0 = CanonicalIndex(mb, refIdxL0, 0);
            d.canonL1 = CanonicalIndex(mb, refIdxL1, 1);
            break;
        default:
            return;
    }
    d.predMode = static_cast<uint8_t>(predMode);
}

// Copies reference indices alone from the prediction info to the context; vectors, mode and
// canonical indices are not touched.
void MbCtxMvRefIdxLEUnitUpdate_predFlagL_refIdxL_loopFilterParams(MacroBlock* mb, int partIdx) {
    if (partIdx < 0 || partIdx >= 16 || mb->ctx == nullptr || mb->ctx->parts == nullptr) return;
    const BiPartSrcDescriptor& src = mb->predInfo->interParts.parts[partIdx];
    BiPartSrcDescriptor& d = mb->ctx->parts[partIdx];
    const unsigned mode = src.predMode;
    // A skipped P macroblock predicts from list 0, so its index is taken whatever mode the source
    // holds.
    if (mb->header->mbClass == kMbClassPSkip || mode == kPredL0 || mode == kPredBi) d.refIdxL0 = src.refIdxL0;
    if (mode == kPredL1 || mode == kPredBi) d.refIdxL1 = src.refIdxL1;
}

void MbCtxMvRefIdxLUnitInvalidate(BiPartSrcDescriptor* desc, int first, int end) {
    // The layout is kept in descriptor 0 for the whole macroblock, so it is saved before the
    // clearing and put back even when the range includes 0. desc must therefore be the start of
    // the array, also for an empty range.
    const uint16_t layout = desc[0].layout;
    for (int i = first < 0 ? 0 : first; i < end && i < 16; ++i) {
        std::memset(&desc[i], 0, sizeof desc[i]);
        desc[i].refIdxL0 = desc[i].refIdxL1 = kRefIdxNone;
    }
    desc[0].layout = layout;
}

// ---- Addresses ---------------------------------------------------------------------------------

int MbAddr_A(int addr, int width) {
    // These helpers check picture bounds only and give -1 for no neighbour. The width test comes
    // first to avoid a remainder by zero, and a macroblock in column 0 has nothing to its left.
    if (width <= 0 || addr % width == 0) return -1;
    return addr - 1;
}
int MbAddr_B(int addr, int width) {
    const int b = addr - width;
    return b < 0 ? -1 : b;
}
int MbAddr_C(int addr, int width) {
    // The last column has no above-right neighbour; without this test the formula would give the
    // first macroblock of the current row. With width 10, macroblock 14 gives 5 and macroblock 19
    // gives -1.
    if (width <= 0 || addr % width == width - 1) return -1;
    const int c = addr - width + 1;
    return c < 0 ? -1 : c;
}
int MbAddr_D(int addr, int width) {
    if (width <= 0 || addr % width == 0) return -1;
    const int d = addr - width - 1;
    return d < 0 ? -1 : d;
}
void MbAddr_ABCDP(int firstMb, int addr, int width, int* a, int* b, int* c, int* d, int* p) {
    // Adds the slice limit. With firstMb not negative, a -1 from the helpers fails the comparison
    // and stays -1.
    auto inSlice = [firstMb](int x) { return x >= firstMb ? x : -1; };
    *a = inSlice(MbAddr_A(addr, width));
    *b = inSlice(MbAddr_B(addr, width));
    *c = inSlice(MbAddr_C(addr, width));
    *d = inSlice(MbAddr_D(addr, width));
    *p = addr - 1 >= firstMb ? addr - 1 : -1;
}
// Macroblocks follow one another in plain address order; the second parameter has no effect.
int next_mb_address(int addr, int) {
    return addr + 1;
}

}  // namespace h264
