// The neighbour bookkeeping around each macroblock: which contexts are A, B, C, D and the
// previous macroblock, within the slice only, for frame pictures (against the address
// functions) and for MBAFF frames (against where the neighbouring samples physically lie
// in frame and field pairs); what begin resets and end stores in the frame's motion store;
// the copying form; the resets and per-partition writes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_mv_cache.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/inter/loop_filter.h"

namespace {

using namespace h264;

int AddressOf(const MacroBlockContext* c) {
    return c == nullptr ? -1 : static_cast<int>(c->mbAddr);
}

// Frame pictures: the begin's neighbours are the address functions' within the slice,
// whichever slice start and position.
TEST(MacroblockContextBegin, FramePicturesAgreeWithTheAddressFunctions) {
    const int W = 5, H = 4;
    for (int firstMb : {0, 3, 5, 9}) {
        std::vector<MacroBlockContext> rows[2] = {std::vector<MacroBlockContext>(W),
                                                  std::vector<MacroBlockContext>(W)};
        MacroBlock mb{};
        mb.picWidthInMbs = W;
        for (int addr = firstMb; addr < W * H; ++addr) {
            const int x = addr % W, y = addr / W;
            mb.mbX = static_cast<uint32_t>(x);
            mb.currMbAddr = static_cast<uint32_t>(addr);
            mb.ctx = &rows[y & 1][x];
            SetMacroBlockContextBegin_NOCPY(firstMb, rows[(y + 1) & 1].data(), rows[y & 1].data(), &mb);
            int a, b, c, d, p;
            MbAddr_ABCDP(firstMb, addr, W, &a, &b, &c, &d, &p);
            SCOPED_TRACE("first " + std::to_string(firstMb) + " macroblock " + std::to_string(addr));
            EXPECT_EQ(AddressOf(mb.ctxA), a);
            EXPECT_EQ(AddressOf(mb.ctxB), b);
            EXPECT_EQ(AddressOf(mb.ctxC), c);
            EXPECT_EQ(AddressOf(mb.ctxD), d);
            EXPECT_EQ(AddressOf(mb.ctxPrev), p);
            EXPECT_EQ(mb.ctxA2, nullptr);
            mb.ctx->mbAddr = static_cast<uint32_t>(addr);  // what the slice loop records
        }
    }
    // The documented cases directly: a slice starting mid-row has no neighbours; the last
    // column has no C; column 0 takes the previous macroblock from the row above.
    int a, b, c, d, p;
    MbAddr_ABCDP(7, 7, 5, &a, &b, &c, &d, &p);
    EXPECT_EQ(a + b + c + d + p, -5);
    MbAddr_ABCDP(0, 9, 5, &a, &b, &c, &d, &p);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(b, 4);
    MbAddr_ABCDP(0, 10, 5, &a, &b, &c, &d, &p);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(p, 9);
    EXPECT_EQ(next_mb_address(41, 1), 42);
}

// ---- MBAFF -------------------------------------------------------------------------------

// Which macroblock (0 top, 1 bottom) of a pair holds pair row r (0-31).
int HolderOf(bool fieldPair, int r) {
    return fieldPair ? r & 1 : r / 16;
}

struct MbaffCase {
    bool bottom;
    int state;  // 1 frame, 2 field macroblock
    bool leftField, aboveField, aboveLeftField, aboveRightField;
};

// The neighbours by where their samples lie: A holds the sample left of the macroblock's
// first row, B the one above its first sample, C above-right, D above-left (rows counted
// in the macroblock's own frame or field).
struct Expected {
    int a, b, c, d;  // encoded as 10 x pair (0 left, 1 above, 2 above-left, 3 above-right, 4 own) + member
};
Expected Physical(const MbaffCase& m) {
    // The pair row of the macroblock's first row, and of the row above it.
    const bool field = m.state == 2;
    const int first = field ? (m.bottom ? 1 : 0) : (m.bottom ? 16 : 0);
    const int above = field ? first - 2 : first - 1;
    Expected e{};
    e.a = 0 + HolderOf(m.leftField, first);
    auto up = [&](int pair, bool fieldPair) {
        // A row above the pair lies in the pair above (rows 32 + above); within the own pair otherwise.
        return above >= 0 ? 40 + HolderOf(false, above) : 10 * pair + HolderOf(fieldPair, 32 + above);
    };
    e.b = up(1, m.aboveField);
    e.c = above >= 0 ? -1 : up(3, m.aboveRightField);
    e.d = above >= 0 ? 0 + HolderOf(m.leftField, above) : up(2, m.aboveLeftField);
    return e;
}

TEST(MacroblockContextBegin, MbaffNeighboursAreWhereTheirSamplesLie) {
    const int W = 3;
    for (int bits = 0; bits < 64; ++bits) {
        MbaffCase m{(bits & 1) != 0, (bits & 2) ? 2 : 1, (bits & 4) != 0,
                    (bits & 8) != 0, (bits & 16) != 0,   (bits & 32) != 0};
        SCOPED_TRACE(std::string(m.bottom ? "bottom " : "top ") + (m.state == 2 ? "field" : "frame") +
                     ", left " + (m.leftField ? "field" : "frame") + ", above " +
                     (m.aboveField ? "field" : "frame") + ", above-left " +
                     (m.aboveLeftField ? "field" : "frame") + ", above-right " +
                     (m.aboveRightField ? "field" : "frame"));
        std::vector<MacroBlockContext> aboveRow(2 * W), currentRow(2 * W);
        // The current pair is column 1 of pair row 1; contexts are tagged 10 x pair + member.
        const int column = 1;
        auto tag = [](MacroBlockContext* c, int value, bool fieldPair) {
            c->mbAddr = static_cast<uint32_t>(value);
            c->fieldDecoding = fieldPair ? 1 : 0;
        };
        for (int member = 0; member < 2; ++member) {
            tag(&currentRow[2 * (column - 1) + member], 0 + member, m.leftField);
            tag(&aboveRow[2 * column + member], 10 + member, m.aboveField);
            tag(&aboveRow[2 * (column - 1) + member], 20 + member, m.aboveLeftField);
            tag(&aboveRow[2 * (column + 1) + member], 30 + member, m.aboveRightField);
            tag(&currentRow[2 * column + member], 40 + member, m.state == 2);
        }
        MacroBlock mb{};
        mb.picWidthInMbs = W;
        mb.mbaffFrame = 1;
        mb.mbX = column;
        mb.currMbAddr = static_cast<uint32_t>(2 * (W + column) + (m.bottom ? 1 : 0));
        mb.mbFieldState = static_cast<uint8_t>(m.state);
        const int index = 2 * column + (m.bottom ? 1 : 0);
        MacroBlockContext own = currentRow[static_cast<size_t>(index)];
        mb.ctx = &own;
        SetMacroBlockContextBegin_NOCPY_MBAFF(0, aboveRow.data(), currentRow.data(), &mb, index);
        const Expected e = Physical(m);
        EXPECT_EQ(AddressOf(mb.ctxA), e.a);
        EXPECT_EQ(AddressOf(mb.ctxB), e.b);
        EXPECT_EQ(AddressOf(mb.ctxC), e.c);
        EXPECT_EQ(AddressOf(mb.ctxD), e.d);
        // A2: the other macroblock of the left pair where the left samples span both.
        if (mb.ctxA2 != nullptr) {
            EXPECT_EQ(AddressOf(mb.ctxA2), 1);
        }
        const bool spansBoth = m.bottom ? m.leftField != (m.state == 2) : true;
        EXPECT_EQ(mb.ctxA2 != nullptr, spansBoth);
        EXPECT_EQ(AddressOf(mb.ctxPrev), m.bottom ? 40 : 1);
        EXPECT_EQ(mb.bottomFieldFlag, m.bottom && m.state == 2 ? 1 : 0);
        EXPECT_EQ(mb.inferredFieldState, 0);
    }
}

// A skipped top macroblock whose flag is not known takes the left pair's state, else the
// above pair's, else frame; its bottom macroblock keeps it. Pairs outside the slice count
// as missing.
TEST(MacroblockContextBegin, MbaffInferredFieldState) {
    const int W = 3;
    struct Case {
        int firstMb;
        int column, pairRow;
        bool leftField, aboveField;
        int inferred;
    } cases[] = {
        {0, 1, 1, true, false, 2}, {0, 1, 1, false, true, 1},  {0, 0, 1, false, true, 2},
        {0, 0, 0, true, true, 1},  {8, 1, 1, true, true, 1},   {6, 1, 1, true, false, 2},
        {8, 0, 2, true, false, 1}, {14, 1, 2, false, true, 1}, {2, 2, 1, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("first " + std::to_string(c.firstMb) + " pair (" + std::to_string(c.column) + ", " +
                     std::to_string(c.pairRow) + ")");
        std::vector<MacroBlockContext> aboveRow(2 * W), currentRow(2 * W);
        for (auto& ctx : currentRow)
            ctx.fieldDecoding = c.leftField;
        for (auto& ctx : aboveRow)
            ctx.fieldDecoding = c.aboveField;
        MacroBlock mb{};
        mb.picWidthInMbs = W;
        mb.mbaffFrame = 1;
        mb.mbX = static_cast<uint32_t>(c.column);
        mb.currMbAddr = static_cast<uint32_t>(2 * (c.pairRow * W + c.column));
        mb.mbFieldState = 0;
        MacroBlockContext own{};
        mb.ctx = &own;
        SetMacroBlockContextBegin_NOCPY_MBAFF(c.firstMb, aboveRow.data(), currentRow.data(), &mb,
                                              2 * c.column);
        EXPECT_EQ(mb.inferredFieldState, c.inferred);
        mb.currMbAddr += 1;
        SetMacroBlockContextBegin_NOCPY_MBAFF(c.firstMb, aboveRow.data(), currentRow.data(), &mb,
                                              2 * c.column + 1);
        EXPECT_EQ(mb.inferredFieldState, c.inferred);
        EXPECT_EQ(mb.bottomFieldFlag, c.inferred == 2 ? 1 : 0);
    }
}

// ---- Begin resets, end stores ------------------------------------------------------------

struct StoreFixture {
    DescriptorAllocator* allocator = DescriptorAllocator::New();
    std::unique_ptr<Frame> frame = std::make_unique<Frame>();
    std::vector<BiPartSrcDescriptor*> grid;
    LoopFilterInfo lf{};
    MacroBlock mb{};
    MacroBlockHeader header{};
    std::unique_ptr<MbPredInfo> pi = std::make_unique<MbPredInfo>();
    std::vector<MacroBlockContext> rows[2];
    static constexpr int W = 4, H = 3;

    StoreFixture() {
        std::memset(frame.get(), 0, sizeof *frame);
        std::memset(pi.get(), 0, sizeof *pi);
        EXPECT_EQ(0, frame->motionVectorCache.New(W * 16, H * 16, 2, 1, allocator));
        grid.assign(W * 4 * H * 4, nullptr);
        lf.grid = grid.data();
        rows[0].resize(W);
        rows[1].resize(W);
        MacroBlockSetInAndOut(&header, pi.get(), nullptr, nullptr, &mb);
        mb.picWidthInMbs = W;
        mb.currFrame = frame.get();
        mb.loopFilter = &lf;
    }
    ~StoreFixture() {
        frame->motionVectorCache.Dispose();
        allocator->Dispose();
    }
    void Begin(int addr, unsigned thread = 1) {
        mb.currMbAddr = static_cast<uint32_t>(addr);
        mb.mbX = static_cast<uint32_t>(addr % W);
        mb.mbY = mb.mbRowForGrid = static_cast<uint32_t>(addr / W);
        mb.ctx = &rows[(addr / W) & 1][addr % W];
        mb.ctx->parts = frame->motionVectorCache.allocators[thread]->GetNextWritableSlot();
        SetMacroBlockContextBegin_NOCPY(0, rows[((addr / W) + 1) & 1].data(), rows[(addr / W) & 1].data(),
                                        &mb);
    }
};

TEST(MacroblockContextEnd, InterMacroblocksFillTheStoreAndGridIntraOnesTakeTheSharedDescriptor) {
    StoreFixture f;
    // An inter macroblock of two 8x16 partitions at (1, 1).
    f.Begin(5);
    MacroBlockContext* ctx = f.mb.ctx;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ctx->coeffNumbers.luma[i], 0);
    EXPECT_EQ(ctx->intraPredModes[0], 0x22);
    f.header.mbClass = kMbClassP;
    ASSERT_EQ(0, SetMbPredInfo(kMbClassP, 2, 0, f.pi.get(), 0));
    for (int p = 0; p < 2; ++p) {
        BiPartSrcDescriptor d = f.pi->interParts.parts[p];
        d.mvL0[0] = static_cast<int16_t>(10 * (p + 1));
        ctx->parts[p] = d;  // what motion-vector decoding leaves there
    }
    f.mb.mbFieldState = 0;
    SetMacroBlockContextEnd_NOCPY(&f.mb, 1);
    FrameMotionVectorCache& cache = f.frame->motionVectorCache;
    BiPartSrcDescriptor* stored = cache.mbParts[5];
    ASSERT_EQ(stored, ctx->parts);
    EXPECT_EQ(stored[0].layout, kLayout8x16);
    for (int y = 4; y < 8; ++y) {
        for (int x = 4; x < 8; ++x) {
            const BiPartSrcDescriptor* cell = f.grid[static_cast<size_t>(y) * 16 + static_cast<size_t>(x)];
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->mvL0[0], x < 6 ? 10 : 20) << x << "," << y;
        }
    }
    EXPECT_EQ(f.grid[3 * 16 + 4], nullptr);  // the macroblock above is untouched
    // An intra macroblock: the shared descriptor of its field state, the grid untouched.
    f.Begin(6);
    f.pi->interParts.numParts = 0;
    f.grid[4 * 16 + 8] = stored;
    SetMacroBlockContextEnd_NOCPY(&f.mb, 1);
    EXPECT_EQ(cache.mbParts[6], cache.sharedPtr[0]);
    EXPECT_EQ(cache.sharedPtr[0]->layout, kLayoutIntra);
    EXPECT_EQ(cache.sharedPtr[0]->refIdxL0, kRefIdxNone);
    EXPECT_EQ(f.mb.ctx->parts, cache.sharedPtr[0]);
    EXPECT_EQ(f.grid[4 * 16 + 8], stored);
    // Beyond the store's macroblocks nothing is written and there is no result.
    f.Begin(3);
    f.mb.currMbAddr = 99;
    SetMacroBlockContextEnd_NOCPY(&f.mb, 1);
    EXPECT_EQ(f.mb.ctx->parts, nullptr);
}

TEST(MacroblockContextEnd, CopyingFormKeepsOneRowAndTheAboveLeftContext) {
    StoreFixture f;
    std::vector<MacroBlockContext> row(StoreFixture::W + 1);
    MacroBlockContext own{};
    f.mb.ctx = &own;
    f.pi->interParts.numParts = 0;
    for (int addr = 0; addr < StoreFixture::W * 2; ++addr) {
        f.mb.currMbAddr = static_cast<uint32_t>(addr);
        f.mb.mbX = static_cast<uint32_t>(addr % StoreFixture::W);
        f.mb.mbY = static_cast<uint32_t>(addr / StoreFixture::W);
        SetMacroBlockContextBegin(0, row.data(), &f.mb);
        if (addr == 6) {
            EXPECT_EQ(AddressOf(f.mb.ctxA), 5);
            EXPECT_EQ(AddressOf(f.mb.ctxB), 2);
            EXPECT_EQ(AddressOf(f.mb.ctxC), 3);
            EXPECT_EQ(AddressOf(f.mb.ctxD), 1);
            EXPECT_EQ(AddressOf(f.mb.ctxPrev), 5);
        }
        if (addr == 4) {
            EXPECT_EQ(AddressOf(f.mb.ctxPrev), 3);
        }
        own.mbAddr = static_cast<uint32_t>(addr);
        own.coeffNumbers.luma[0] = static_cast<uint8_t>(addr);
        SetMacroBlockContextEnd(&f.mb, row.data(), 0);
        EXPECT_EQ(row[static_cast<size_t>(addr % StoreFixture::W)].coeffNumbers.luma[0], addr);
        EXPECT_EQ(row[static_cast<size_t>(addr % StoreFixture::W)].parts,
                  f.frame->motionVectorCache.sharedPtr[0]);
    }
}

TEST(MacroblockContexts, ResetsAndPartitionWrites) {
    MacroBlockContext ctx{};
    BiPartSrcDescriptor parts[16] = {};
    ctx.parts = parts;
    ctx.coeffNumbers.cr[3] = 9;
    ctx.cabac.numParts = 7;
    ctx.cabac.mbQpDelta = 5;
    MbCtxReset(1, &ctx);
    EXPECT_EQ(ctx.coeffNumbers.cr[3], 0);
    EXPECT_EQ(ctx.intraPredModes[16], 0x22);
    EXPECT_EQ(ctx.cabac.mbClass, 0xFF);
    EXPECT_EQ(ctx.cabac.cbpChroma, 0xFF);
    EXPECT_EQ(ctx.cabac.numParts, 7);  // kept
    EXPECT_EQ(ctx.cabac.refIdxL1[15], kRefIdxNone);
    EXPECT_EQ(ctx.cabac.mbQpDelta, 0);
    EXPECT_EQ(ctx.cabac.parts, parts);
    std::vector<MacroBlockContext> array(3, ctx);
    EXPECT_EQ(0, ResetMBContextArray_CABAC(3, array.data()));
    EXPECT_EQ(array[2].parts, nullptr);
    EXPECT_EQ(array[2].cabac.parts, nullptr);
    EXPECT_EQ(-1, ResetMBContextArray_CAVLC(-1, array.data()));
    EXPECT_EQ(-1, ResetMBContextArray_CAVLC(1, nullptr));

    // Descriptor writes: canonical indices from the reference indices, halved in field
    // macroblocks of MBAFF frames.
    MacroBlock mb{};
    mb.ctx = &ctx;
    ctx.parts = parts;
    for (int i = 0; i < 66; ++i)
        mb.refToCanonical[i] = static_cast<uint8_t>(i + 100);
    mb.refToCanonical[32] = mb.refToCanonical[65] = 0;
    MotionVectors mv{{3, 4}, {-5, -6}};
    MbCtxMvRefIdxLEUnitUpdate(&mb, &mv, kPredL0, 6, 2, 2);
    EXPECT_EQ(parts[2].refIdxL0, 6);
    EXPECT_EQ(parts[2].refIdxL1, kRefIdxNone);
    EXPECT_EQ(parts[2].canonL0, 106);
    EXPECT_EQ(parts[2].canonL1, 0);
    mb.mbFieldState = 2;
    MbCtxMvRefIdxLEUnitUpdate(&mb, &mv, kPredBi, 6, 3, 3);
    EXPECT_EQ(parts[3].canonL0, 103);
    EXPECT_EQ(parts[3].canonL1, 100 + 33 + 1);
    EXPECT_EQ(parts[3].mvL1[1], -6);
    MbCtxMvRefIdxLEUnitUpdate(&mb, &mv, kPredL1, kRefIdxNone, kRefIdxNone, 4);
    EXPECT_EQ(parts[4].canonL1, 0);  // 0x20 is not halved: the empty entry
    parts[0].layout = 0x1B;
    MbCtxMvRefIdxLUnitInvalidate(parts, 0, 4);
    EXPECT_EQ(parts[0].layout, 0x1B);
    EXPECT_EQ(parts[3].mvL0[0], 0);
    EXPECT_EQ(parts[3].refIdxL1, kRefIdxNone);
    EXPECT_EQ(parts[4].refIdxL1, kRefIdxNone);
    EXPECT_EQ(parts[4].predMode, kPredL1);  // beyond end: untouched
}

}  // namespace
