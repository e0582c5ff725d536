// The scaling codec's draw on a prepared instance: the blit record of each pass, the dither table by
// mode and amplitude, black lines, field offsets, 'y420' destinations, and the blit statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/base/transfer/scaling_globals.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

// Collects a copy of each blit record the kernels receive, so a test can draw and then check what
// the codec asked for. The list is one static shared by all tests: constructing a Drawing empties
// it, so finish reading one instance's records before making the next. The copied records still
// point into that instance's tables and buffers, so compare them while it is alive.
std::vector<ScalingBlitRecord>& Calls() {
    static std::vector<ScalingBlitRecord> calls;
    return calls;
}

// Records the pass and fills its destination rows with 0x11 bytes.
void RecordingKernel(ScalingBlitRecord* r) {
    Calls().push_back(*r);
    // The width of four bytes a column fits only the 32-bit destination that Drawing sets up; a
    // test with another pixel layout has to install its own kernel.
    for (int32_t row = 0; row < r->rowCount; ++row)
        std::memset(r->dst + static_cast<ptrdiff_t>(row) * r->dstRowBytes, 0x11,
                    static_cast<size_t>(r->columnCount) * 4);
}

struct Planes {
    std::vector<uint8_t> luma = std::vector<uint8_t>(64 * 16);
    std::vector<uint8_t> chroma = std::vector<uint8_t>(64 * 16);
    bool noChroma = false;
};

// Luma and chroma get different row bytes, so one source row down shows as 64 bytes in one and 32
// in the other. Only Cb can be nulled; Cr shares the chroma buffer, 8 bytes in.
void PlanesProc(void* refCon, Ptr*, int32_t, ScalingBlitRecord* r) {
    auto* p = static_cast<Planes*>(refCon);
    r->y1 = r->y2 = p->luma.data();
    r->cb1 = r->cb2 = p->noChroma ? nullptr : p->chroma.data();
    r->cr1 = r->cr2 = p->chroma.data() + 8;
    r->srcLumaRowBytes = 64;
    r->srcChromaRowBytes = 32;
}

// An instance prepared for an 8 x 8 destination of 32-bit pixels, as BeginBand leaves it.
struct Drawing {
    std::unique_ptr<ScalingGlobals> g = std::make_unique<ScalingGlobals>();
    Planes planes;
    // Eight rows of 32 bytes, then 64 spare bytes that stay zero unless a draw runs past the last
    // row.
    std::vector<uint8_t> dst = std::vector<uint8_t>(8 * 32 + 64, 0);
    ScalingUserRecord user{};
    char frame[4] = {};

    // The field mode is a constructor argument because it has to be in place before
    // CalculateScaling, which builds the row tables for that mode.
    explicit Drawing(OSType fieldMode = kScalingFieldProgressive) {
        Calls().clear();
        g->fieldMode = fieldMode;
        g->dstFormat = 32;
        g->bytesPerPixel = 4;
        g->ditherMode = FourCC("bdsd");
        g->ditherAmplitude = 255;
        g->ditherTable = new uint8_t[kScalingDitherTableSize];
        // The noise runs through -24..24, its full swing, so the table's extremes show the
        // amplitude directly: 8 gives 24 - 8 = 16 to 24 + 8 = 32.
        for (size_t i = 0; i < kScalingNoiseTableSize; ++i)
            g->noise[i] = static_cast<int8_t>(static_cast<int>(i % 49) - 24);
        const MatrixRecord m{{{0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0x40000000}}};
        // One rectangle serves as source, destination and clip, and the matrix is the identity
        // (1.0 is 0x10000 in 16.16 and 0x40000000 in 2.30), so rows and columns map one to one.
        const Rect r{0, 0, 8, 8};
        g->dstRect = r;
        // A failure here is not reported on its own: scalingValid becomes 0 and later draws record
        // no call.
        g->scalingValid = CalculateScaling(g.get(), m, r, r, r) == kErrNone;
        g->blitter = RecordingKernel;
        g->yuvPtrsProc = PlanesProc;
        // Points into this object, which is sound because the unique_ptr member and the declared
        // destructor leave Drawing neither copyable nor movable.
        g->yuvPtrsRefCon = &planes;
        user.data[0] = user.data[1] = frame;
        user.dstBaseAddr = reinterpret_cast<Ptr>(dst.data());
        user.dstRowBytes = 32;
        // Negative means that no amplitude is requested; 0 and up would be a request.
        user.ditherAmplitude = -1;
    }
    // The tables hang off the globals, so they are released in the body, before the unique_ptr
    // member destroys the globals themselves.
    ~Drawing() {
        DisposeIndexArrayHTables(g.get());
        DisposeColumnTables(g.get());
        delete[] g->ditherTable;
    }
    void Draw() { FinalGlueBeforeTheBlit(g.get(), &user); }
    // Meaningful only after a Draw, since the constructor allocates the table without filling it.
    std::pair<int, int> DitherRange() const {
        const auto [lo, hi] = std::minmax_element(g->ditherTable, g->ditherTable + kScalingDitherTableSize);
        return {*lo, *hi};
    }
};

}  // namespace

TEST(ScalingDraw, OnePassOverTheWholeFrame) {
    Drawing d;
    d.Draw();
    ASSERT_EQ(Calls().size(), 1u);
    const ScalingBlitRecord& r = Calls()[0];
    EXPECT_EQ(r.rowCount, 8);
    EXPECT_EQ(r.columnCount, 8);
    EXPECT_EQ(r.dst, d.dst.data());
    EXPECT_EQ(r.dstRowBytes, 32);
    EXPECT_EQ(r.srcLumaRowBytes, 64);
    EXPECT_EQ(r.y1, d.planes.luma.data());
    // The user record is zeroed, which selects field mode 0 and pass 0, the whole-frame pass;
    // hence table [0][0] and a row step of 1.
    EXPECT_EQ(r.rowIndex, d.g->rowTables[0][0]);
    EXPECT_EQ(r.columnsA, d.g->columnsA);
    EXPECT_EQ(r.rowStep, 1);
    EXPECT_EQ(r.ditherStart, d.g->ditherTable + d.g->ditherPhase);
    EXPECT_EQ(r.ditherTableSize, 4096);
    EXPECT_EQ(std::vector<uint8_t>(r.ditherOffsets, r.ditherOffsets + 4), (std::vector<uint8_t>{0, 2, 1, 3}));
}

TEST(ScalingDraw, NothingIsDrawnWithoutWhatTheDrawNeeds) {
    struct Case {
        const char* what;
        void (*spoil)(Drawing&);
    };
    const Case cases[] = {
        {"no kernel", [](Drawing& d) { d.g->blitter = nullptr; }},
        {"no planes procedure", [](Drawing& d) { d.g->yuvPtrsProc = nullptr; }},
        {"no geometry", [](Drawing& d) { d.g->scalingValid = 0; }},
        {"no Cb plane", [](Drawing& d) { d.planes.noChroma = true; }},
        {"no frame data", [](Drawing& d) { d.user.data[0] = nullptr; }},
        {"a table the format needs is missing", [](Drawing& d) { d.g->useTable1 = 1; }},
    };
    for (const Case& c : cases) {
        Drawing d;
        c.spoil(d);
        // The status is kErrNone even when nothing is drawn, so only the empty call list tells a
        // skipped draw from a real one.
        EXPECT_EQ(PrepareForBlitThenDoBlit(d.g.get(), &d.user), kErrNone) << c.what;
        EXPECT_TRUE(Calls().empty()) << c.what;
        EXPECT_EQ(d.g->blitCount, 1u) << "counted all the same: " << c.what;
    }
}

TEST(ScalingDraw, DitherAmplitudeByMode) {
    struct Case {
        const char* what;
        OSType mode;
        uint8_t defaultAmplitude;
        int8_t request;
        uint8_t precision;
        uint8_t amplitude;
        // Expected extremes of the dither table, 24 minus and plus the final amplitude.
        int low, high;
    };
    const Case cases[] = {
        {"standard: the default", FourCC("bdsd"), 8, 10, 0, 8, 16, 32},
        {"a number above 12 draws with 12", 20, 4, -1, 0, 12, 12, 36},
        {"then shifted by the precision", 20, 4, -1, 1, 24, 0, 48},
        {"amplitude 0: 24 everywhere", 0, 8, -1, 0, 0, 24, 24},
        {"if asked: the request", FourCC("bdii"), 4, 10, 0, 10, 14, 34},
        {"if asked: none asked", FourCC("bdii"), 4, -1, 0, 4, 20, 28},
        {"if asked: below the default", FourCC("bdii"), 4, 2, 0, 4, 20, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drawing d;
        d.g->ditherMode = c.mode;
        d.g->defaultDitherAmplitude = c.defaultAmplitude;
        d.g->precisionShift = c.precision;
        d.user.ditherAmplitude = c.request;
        d.Draw();
        EXPECT_EQ(d.g->ditherAmplitude, c.amplitude);
        EXPECT_EQ(d.DitherRange(), std::make_pair(c.low, c.high));
    }
    // The phase moves by 19 modulo 128 on frames that ask for it; the table stays.
    Drawing d;
    d.user.ditherPhase = 1;
    for (int i = 0; i < 7; ++i)
        d.Draw();
    // Seven draws are the fewest that wrap: 6 * 19 = 114 is still below 128, while 7 * 19 = 133
    // leaves 5.
    EXPECT_EQ(d.g->ditherPhase, (7 * 19) % 128);
    EXPECT_EQ(Calls().back().ditherStart, d.g->ditherTable + (7 * 19) % 128);
}

TEST(ScalingDraw, BlackLinesAndTwoPasses) {
    // Black-lining: pass 1 converts the even lines and the odd lines are filled with opaque black.
    Drawing d;
    d.user.firstPass = d.user.lastPass = 1;
    d.user.blackFill = 1;
    d.Draw();
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].rowCount, 4);
    // The pass steps over every other destination row, so its row bytes are twice the frame's 32.
    EXPECT_EQ(Calls()[0].dstRowBytes, 64);
    EXPECT_EQ(Calls()[0].rowStep, 2);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            const uint8_t* p = d.dst.data() + row * 32 + col * 4;
            // Even rows hold the kernel's 0x11 bytes; odd rows hold alpha 0xFF and zero colour,
            // read big-endian as A, R, G, B.
            const uint32_t want = row % 2 ? 0xFF000000u : 0x11111111u;
            ASSERT_EQ(LoadBE32(p), want) << row << " " << col;
        }
    EXPECT_EQ(d.dst[8 * 32], 0) << "nothing past the destination";

    // Two passes: the even rows, then the odd rows one destination row down.
    Drawing two;
    two.user.firstPass = 1;
    two.user.lastPass = 2;
    two.Draw();
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].dst, two.dst.data());
    EXPECT_EQ(Calls()[1].dst, two.dst.data() + 32);
    EXPECT_EQ(Calls()[1].rowParity, 1);
    EXPECT_EQ(Calls()[1].dstRowParity, 1);
    // The start follows the pass's first dither offset in steps of 1024 bytes. Odd rows begin with
    // offset 2, so they start 2048 bytes in, with the phase still 0.
    EXPECT_EQ(Calls()[1].ditherStart, two.g->ditherTable + 2 * 1024);
}

TEST(ScalingDraw, LowerFieldsStartOneSourceRowDown) {
    struct Case {
        uint8_t mode, first, last, chromaStays;
        std::vector<int> lumaOffsets;  // of each pass, in source rows
        std::vector<int> chromaOffsets;
    };
    // Passes 1 to 2 give two records and passes 0 to 0 give one, so each offset list has one entry
    // per pass drawn.
    const Case cases[] = {
        {3, 0, 0, 0, {1}, {1}},        // bottom field: every row one lower, chroma too
        {3, 0, 0, 1, {1}, {0}},        // unless the client keeps the chroma
        {1, 1, 2, 0, {0, 1}, {0, 1}},  // both fields: the second pass is the lower field
        {2, 0, 0, 0, {0}, {0}},        // top field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Drawing d(kScalingFieldInterlaced);
        d.g->blitterFlag7 = c.chromaStays;
        d.user.fieldModeIndex = c.mode;
        d.user.firstPass = c.first;
        d.user.lastPass = c.last;
        d.Draw();
        ASSERT_EQ(Calls().size(), c.lumaOffsets.size());
        for (size_t k = 0; k < Calls().size(); ++k) {
            // The offset is counted in frame rows of 64 bytes, although the record's own row bytes
            // are already doubled to 128 for stepping through one field.
            EXPECT_EQ(Calls()[k].y1 - d.planes.luma.data(), c.lumaOffsets[k] * 64);
            EXPECT_EQ(Calls()[k].y2 - d.planes.luma.data(), c.lumaOffsets[k] * 64);
            EXPECT_EQ(Calls()[k].cb1 - d.planes.chroma.data(), c.chromaOffsets[k] * 32);
            EXPECT_EQ(Calls()[k].srcLumaRowBytes, 128) << "field rows are every other frame row";
            EXPECT_EQ(Calls()[k].srcChromaRowBytes, 64);
            EXPECT_EQ(Calls()[k].rowIndex, d.g->rowTables[c.mode][c.first + k]);
        }
    }
}

TEST(ScalingDraw, PlanarDestinationHeader) {
    // A 'y420' destination's base holds the plane offsets and row bytes, big-endian.
    Drawing d;
    d.g->dstFormat = FourCC("y420");
    // A 24-byte header of six 32-bit values, a luma plane of 8 rows of 16 bytes, then two chroma
    // planes of 4 rows of 8 bytes.
    std::vector<uint8_t> frame(24 + 16 * 8 + 2 * 8 * 4);
    const uint32_t header[6] = {24, 16, 24 + 128, 8, 24 + 128 + 32, 8};
    for (int k = 0; k < 6; ++k)
        StoreBE32(frame.data() + 4 * k, header[k]);
    d.user.dstBaseAddr = reinterpret_cast<Ptr>(frame.data());
    d.g->passes[0][0].firstDstRow = 3;  // as a clip would leave it
    d.g->passes[0][0].dstColumn = 5;
    d.g->passes[0][0].rowCount = 1;
    // Records without writing, because the shared kernel's four bytes a column would spill over
    // the one-byte samples of these planes.
    d.g->blitter = [](ScalingBlitRecord* r) { Calls().push_back(*r); };
    d.Draw();
    ASSERT_EQ(Calls().size(), 1u);
    const ScalingBlitRecord& r = Calls()[0];
    EXPECT_EQ(r.dst - frame.data(), 24 + 3 * 16 + 5);
    // Chroma positions are halved rounding up: row 3 becomes 2 and column 5 becomes 3, so Cb
    // starts at 152 + 2 * 8 + 3 = 171.
    EXPECT_EQ(r.cbDst - frame.data(), 24 + 128 + 2 * 8 + 3);
    EXPECT_EQ(r.crDst - frame.data(), 24 + 128 + 32 + 2 * 8 + 3);
    // The row bytes come from the header, not from the 32 in the user record.
    EXPECT_EQ(r.dstRowBytes, 16);
    EXPECT_EQ(r.dstChromaRowBytes, 8);
}

TEST(ScalingDraw, StatisticsFollowTheLastBlits) {
    Drawing d;
    // With no valid geometry nothing is drawn, yet each call is still counted and timed.
    d.g->scalingValid = 0;
    uint32_t dupt = 0xDEADBEEF;
    d.g->duptSource = &dupt;
    for (int i = 1; i <= 19; ++i) {
        PrepareForBlitThenDoBlit(d.g.get(), &d.user);
        ASSERT_EQ(d.g->blitCount, static_cast<uint32_t>(i));
    }
    // Sets the average to 100 before the twentieth call. That call adds its own duration and
    // halves both numbers, so the total is at least 1900 / 2 = 950 and the count is 20 / 2 = 10.
    d.g->blitTotal = 19 * 100;
    PrepareForBlitThenDoBlit(d.g.get(), &d.user);
    EXPECT_EQ(d.g->blitCount, 10u) << "the twentieth blit halves the count";
    EXPECT_GE(d.g->blitTotal, 950u);
    // The client's variable receives the average duration, replacing the marker value it started
    // with.
    EXPECT_EQ(dupt, d.g->blitTotal / 10);
    BlitDurationStatisticsReset(d.g.get());
    EXPECT_EQ(d.g->blitCount, 0u);
    EXPECT_EQ(d.g->blitTotal, 0u);
}

TEST(ScalingDraw, BlackFillWritesExactlyItsColumns) {
    // Every width around the short-row limits and the 8-byte steps, from every alignment.
    for (int bytes : {1, 2, 4})
        for (int width = 1; width <= 21; ++width)
            for (int offset = 0; offset < 8; offset += bytes) {
                // The farthest write ends at 8 + 4 + 256 + 21 * 4 = 352, inside the 400 bytes, so
                // an overrun of a few bytes lands in the 0x5A pattern and is seen.
                std::vector<uint8_t> buffer(3 * 128 + 16, 0x5A);
                ScalingBlitRecord r{};
                r.blackFillDst = buffer.data() + 8 + offset;
                r.blackFillRowCount = 2;
                r.dstRowBytes = 256;
                r.columnCount = width;
                ScalingBlackFill(&r, kBlackArray[bytes], 8 * bytes);
                std::vector<uint8_t> want(buffer.size(), 0x5A);
                for (int row = 0; row < 2; ++row)
                    for (int col = 0; col < width; ++col) {
                        uint8_t* p = want.data() + 8 + offset + row * 256 + col * bytes;
                        const uint8_t black[4] = {0xFF, 0x00, 0x00, 0x00};  // A, R, G, B
                        if (bytes == 1) *p = 0xFF;                          // index 255
                        if (bytes == 2) p[0] = p[1] = 0x00;
                        if (bytes == 4) std::memcpy(p, black, 4);
                    }
                // Comparing the whole buffer also catches bytes written before the first column,
                // past the last one or between the two rows.
                ASSERT_EQ(buffer, want) << bytes << " " << width << " " << offset;
            }
}
