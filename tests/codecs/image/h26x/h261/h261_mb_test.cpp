// H.261 macroblock reconstruction and the loop filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/image/h26x/h261/h261_mb.h"
#include "codecs/image/h26x/h261/h261_me.h"
#include "tests/codecs/image/h26x/h261/h261_fixture.h"

namespace {

// The loop filter as the Recommendation defines it: separable 1/4, 1/2, 1/4 taps, 0, 1, 0 where
// a tap would leave the block, in exact arithmetic, rounded once with halves up.
void ReferenceFilter(const uint8_t* src, int32_t stride, uint8_t* dst) {
    // Holds the result of the horizontal pass unrounded. Its values are multiples of 1/4 and those
    // of the second pass multiples of 1/16, both of which a double holds exactly.
    double h[64];
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c) {
            const uint8_t* p = src + r * stride;
            // Columns 0 and 7 are copied, since one of their taps would fall outside the block.
            h[8 * r + c] = (c == 0 || c == 7) ? p[c] : 0.25 * p[c - 1] + 0.5 * p[c] + 0.25 * p[c + 1];
        }
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c) {
            // Rows 0 and 7 are passed through in the same way, so the four corner samples are
            // changed by neither pass.
            const double v = (r == 0 || r == 7)
                                 ? h[8 * r + c]
                                 : 0.25 * h[8 * (r - 1) + c] + 0.5 * h[8 * r + c] + 0.25 * h[8 * (r + 1) + c];
            // The only rounding: 0.5 becomes 1. No clamp is needed, because the taps add up to 1
            // and the result stays within 0..255.
            dst[8 * r + c] = static_cast<uint8_t>(std::floor(v + 0.5));
        }
}

TEST(H261LoopFilter, EqualsTheDefinitionOnRandomBlocks) {
    // The fixed seed makes a failing trial number repeatable.
    std::mt19937 rng(261);
    // The stride of 20 is wider than the block, and the 12 samples beyond it are random too, so a
    // read past column 7 or with a wrong stride shows up as a difference.
    std::vector<uint8_t> src(8 * 20);
    for (int32_t trial = 0; trial < 5000; ++trial) {
        // Every third trial uses only 0 and 255, the largest steps the filter can meet; the others
        // use the full range.
        for (uint8_t& v : src)
            v = static_cast<uint8_t>(trial % 3 == 0 ? (rng() & 1) * 255 : rng() & 255);
        uint8_t got[64], want[64];
        H261MB_LPF_121(src.data(), got, 20);
        ReferenceFilter(src.data(), 20, want);
        ASSERT_EQ(0, std::memcmp(got, want, 64)) << "trial " << trial;
    }
}

// Results worked out by hand, which do not depend on ReferenceFilter. Each case pairs a function
// that fills the block with one that checks the output.
TEST(H261LoopFilter, CasesOfTheDefinition) {
    struct Case {
        const char* what;
        void (*fill)(uint8_t*);
        void (*check)(const uint8_t*);
    };
    const Case cases[] = {
        {"half rows",
         [](uint8_t* b) {
             for (int32_t r = 0; r < 8; ++r)
                 for (int32_t c = 0; c < 8; ++c)
                     b[8 * r + c] = c >= 4 ? 64 : 0;
         },
         [](const uint8_t* o) {
             // The step from 0 to 64 lies between columns 3 and 4: column 3 gets 64/4 = 16 and
             // column 4 gets 64/2 + 64/4 = 48. The vertical pass changes nothing, as all rows are
             // equal.
             const uint8_t row[8] = {0, 0, 0, 16, 48, 64, 64, 64};
             for (int32_t r = 0; r < 8; ++r)
                 EXPECT_EQ(0, std::memcmp(o + 8 * r, row, 8)) << r;
         }},
        {"single 8", [](uint8_t* b) { b[8 * 3 + 3] = 8; },
         [](const uint8_t* o) {
             for (int32_t r = 0; r < 8; ++r)
                 for (int32_t c = 0; c < 8; ++c) {
                     const int32_t d = std::abs(r - 3) + std::abs(c - 3);
                     // The 8 spreads over 3x3 samples: 8/4 = 2 in the centre, 8/8 = 1 beside it
                     // and 8/16 = 0.5 on the diagonals, which rounds up to 1. Rounding after each
                     // pass could not be told apart without such halves.
                     const bool near = std::abs(r - 3) <= 1 && std::abs(c - 3) <= 1;
                     EXPECT_EQ(o[8 * r + c], d == 0 ? 2 : near ? 1 : 0) << r << "," << c;
                 }
         }},
        {"corner 255", [](uint8_t* b) { b[0] = 255; },
         [](const uint8_t* o) {
             // The corner itself is left alone. Its neighbours are filtered in one direction,
             // 255/4 = 63.75, giving 64, and the diagonal one in both, 255/16 = 15.94, giving 16.
             EXPECT_EQ(o[0], 255);
             EXPECT_EQ(o[1], 64);
             EXPECT_EQ(o[8], 64);
             EXPECT_EQ(o[9], 16);
             EXPECT_EQ(o[2], 0);
         }},
        {"constant", [](uint8_t* b) { std::memset(b, 77, 64); },
         [](const uint8_t* o) {
             for (int32_t i = 0; i < 64; ++i)
                 EXPECT_EQ(o[i], 77) << i;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The block starts at zero because some fill functions set a single sample only.
        uint8_t in[64] = {}, out[64];
        c.fill(in);
        H261MB_LPF_121(in, out, 8);
        c.check(out);
    }
}

// A QCIF or CIF picture pair (reference, current) in exact-size buffers, so that ASan sees any
// read or write outside a plane.
struct Pictures {
    // The width also seeds the generator, so two picture pairs of the same width get the same
    // reference.
    explicit Pictures(int32_t width) : w(width), h(width == 352 ? 288 : 144) {
        std::mt19937 rng(width);
        for (int32_t p = 0; p < 3; ++p) {
            const size_t n = p == 0 ? static_cast<size_t>(w * h) : static_cast<size_t>(w * h / 4);
            ref[p].resize(n);
            // The current picture starts at zero, which lets a test count the samples that were
            // written.
            cur[p].assign(n, 0);
            for (uint8_t& v : ref[p])
                v = static_cast<uint8_t>(rng() & 255);
        }
    }
    // The returned array is a member, filled anew at each call; it is valid as long as this object
    // lives and its planes are not resized.
    uint8_t* const* curPlanes() {
        cp[0] = cur[0].data();
        cp[1] = cur[1].data();
        cp[2] = cur[2].data();
        return cp;
    }
    const uint8_t* const* refPlanes() {
        rp[0] = ref[0].data();
        rp[1] = ref[1].data();
        rp[2] = ref[2].data();
        return rp;
    }
    int32_t w, h;
    std::vector<uint8_t> ref[3], cur[3];
    uint8_t* cp[3];
    const uint8_t* rp[3];
};

// Sets by hand the state that H261MB_DumpDecodedMB works from. Both indices count from 0, and the
// residuals are left as they are, so a test fills them separately.
void Place(H261InstanceGlobals* g, int32_t gobIndex, int32_t mbIndex, int32_t mtype, int32_t cbp, int32_t vx,
           int32_t vy) {
    g->sundry->gobIndex = gobIndex;
    g->sundry->mbIndex = mbIndex;
    g->macroBlock->mtype = mtype;
    g->macroBlock->cbp = cbp;
    g->motion->currentVector[0] = vx;
    g->motion->currentVector[1] = vy;
}

// Six null pointers: no prediction filtered beforehand is supplied, so for the filtered types the
// reconstruction has to filter the reference itself.
const uint8_t* const kNoPreFiltered[6] = {};

TEST(H261Reconstruction, PredictionsByMTypeFromTheReference) {
    H261Instance inst(kH261DecodeRole, 0);
    H261InstanceGlobals* g = inst.g();
    // Group index 1 (GOB 3), macroblock index 12: row 1, column 1 of the group: luma (16, 64).
    const int32_t x = 16, y = 64;
    struct Case {
        int32_t mtype, cbp, vx, vy;
    };
    // Each case must give the bare prediction. Type 3 has no vector, so its (5, 5) is ignored;
    // type 4 has no coefficients, so its CBP of 63 is ignored; types 5 and 6 have a CBP of 0.
    const Case cases[] = {{2, 0, 0, 0},   {3, 0, 5, 5},  {4, 0, 0, 0},
                          {4, 63, -3, 5}, {5, 0, -3, 5}, {6, 0, 7, -7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mtype);
        // Made anew for each case, so that the count of written samples below starts from an empty
        // picture.
        Pictures p(176);
        Place(g, 1, 12, c.mtype, c.cbp, c.vx, c.vy);
        ASSERT_EQ(H261MB_DumpDecodedMB(g, p.curPlanes(), p.refPlanes(), kNoPreFiltered), kErrNone);
        const bool moved = c.mtype >= 4;
        const int32_t vx = moved ? c.vx : 0, vy = moved ? c.vy : 0;
        for (int32_t r = 0; r < 16; ++r)
            for (int32_t k = 0; k < 16; ++k)
                ASSERT_EQ(p.cur[0][(y + r) * 176 + x + k], p.ref[0][(y + r + vy) * 176 + x + k + vx])
                    << r << "," << k;
        // Division truncates toward zero; an arithmetic shift would turn -3 into -2 and fetch the
        // wrong chroma column.
        const int32_t cvx = vx / 2, cvy = vy / 2;  // -3 gives -1, 5 gives 2
        for (int32_t pl = 1; pl < 3; ++pl)
            for (int32_t r = 0; r < 8; ++r)
                for (int32_t k = 0; k < 8; ++k)
                    ASSERT_EQ(p.cur[pl][(y / 2 + r) * 88 + x / 2 + k],
                              p.ref[pl][(y / 2 + r + cvy) * 88 + x / 2 + k + cvx]);
        // Nothing outside the macroblock is written.
        size_t written = 0;
        for (uint8_t v : p.cur[0])
            written += v != 0;
        // An upper bound and not an equality, since some of the 256 random samples copied may
        // themselves be 0.
        EXPECT_LE(written, 256u);
    }
}

TEST(H261Reconstruction, ResidualsAreAddedAndClamped) {
    H261Instance inst(kH261DecodeRole, 1);
    H261InstanceGlobals* g = inst.g();
    Pictures p(352);
    // CIF group index 5 (GOB 6, right half), macroblock 0: luma (176, 96).
    const int32_t x = 176, y = 96;
    // Paired by index with refs, every sum leaves 0..255: 200 + 100 gives 255, 40 - 300 gives 0, 0
    // + 767 gives 255 and 255 - 512 gives 0.
    const int32_t residuals[] = {100, -300, 2000, -2000, 767, -512};
    const uint8_t refs[] = {200, 40, 10, 250, 0, 255};
    for (int32_t b = 0; b < 6; ++b)
        for (int32_t i = 0; i < 64; ++i)
            g->macroBlock->residual[b][i] = residuals[i % 6];
    // The reference repeats with the same index as the residuals, i % 6 within each 8x8 block, so
    // the pairs meet in all four luma blocks.
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t k = 0; k < 16; ++k)
            p.ref[0][(y + r) * 352 + x + k] = refs[((r % 8) * 8 + k % 8) % 6];
    Place(g, 5, 0, kH261Inter, 63, 0, 0);
    ASSERT_EQ(H261MB_DumpDecodedMB(g, p.curPlanes(), p.refPlanes(), kNoPreFiltered), kErrNone);
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t k = 0; k < 16; ++k) {
            const int32_t i = (r % 8) * 8 + k % 8;
            const int32_t sum = refs[i % 6] + residuals[i % 6];
            EXPECT_EQ(p.cur[0][(y + r) * 352 + x + k], sum < 0 ? 0 : sum > 255 ? 255 : sum) << r << "," << k;
        }
    // Intra: the residual alone, CBP not consulted.
    Place(g, 5, 0, kH261Intra, 0, 0, 0);
    // The residuals filled above are used again, so they must have survived the first call.
    ASSERT_EQ(H261MB_DumpDecodedMB(g, p.curPlanes(), p.refPlanes(), kNoPreFiltered), kErrNone);
    // 100 here, where the inter macroblock gave 255, shows that the reference was not added. The
    // next two samples are -300 and 2000, clamped.
    EXPECT_EQ(p.cur[0][y * 352 + x], 100);
    EXPECT_EQ(p.cur[0][y * 352 + x + 1], 0);
    EXPECT_EQ(p.cur[0][y * 352 + x + 2], 255);
    EXPECT_EQ(p.cur[1][(y / 2) * 176 + x / 2 + 4], 255);  // 767
    // An MTYPE above 9 writes nothing.
    std::vector<uint8_t> before = p.cur[0];
    Place(g, 5, 0, 10, 63, 0, 0);
    // The unknown type is not reported as an error; only the unchanged plane shows that it was
    // passed over.
    EXPECT_EQ(H261MB_DumpDecodedMB(g, p.curPlanes(), p.refPlanes(), kNoPreFiltered), kErrNone);
    EXPECT_EQ(before, p.cur[0]);
}

// The encoder is handed predictions it filtered earlier, while the decoder filters during
// reconstruction. Both must give the same samples, or the two reference pictures would drift
// apart.
TEST(H261Reconstruction, FilteredPredictionOfTheDecoderEqualsTheEncoders) {
    H261Instance dec(kH261DecodeRole, 0);
    H261Instance enc(kH261EncodeRole, 0);
    for (int32_t mtype : {kH261InterMCF, kH261InterMCFC}) {
        SCOPED_TRACE(mtype);
        Pictures pd(176), pe(176);
        pe.ref[0] = pd.ref[0];
        pe.ref[1] = pd.ref[1];
        pe.ref[2] = pd.ref[2];
        // The odd horizontal component also puts the truncating chroma division to use: the chroma
        // vector is (-1, 2).
        const int32_t vx = -3, vy = 4;
        // The encoder's forward path fills its pre-filtered blocks from the displaced reference.
        H261InstanceGlobals* e = enc.g();
        const int32_t x = 48, y = 16;  // group 0, macroblock 14
        // Offsets of the four luma blocks within the macroblock, for a plane 176 samples wide.
        const int32_t lumaOffsets[4] = {0, 8, 8 * 176, 8 * 176 + 8};
        for (int32_t b = 0; b < 6; ++b) {
            int32_t block[64] = {};
            const bool luma = b < 4;
            const int32_t stride = luma ? 176 : 88;
            const int32_t offset =
                luma ? (y + vy) * 176 + x + vx + lumaOffsets[b] : (y / 2 + vy / 2) * 88 + x / 2 + vx / 2;
            H261MB_ForwardMCF(block, pe.ref[luma ? 0 : b - 3].data(), stride, offset,
                              e->sundry->preFilteredBlock[b]);
            // The values themselves do not matter, only that they vary and that both instances get
            // the same ones.
            for (int32_t i = 0; i < 64; ++i)
                e->macroBlock->residual[b][i] = -block[i] / 2;
        }
        for (int32_t b = 0; b < 6; ++b)
            std::memcpy(dec.g()->macroBlock->residual[b], e->macroBlock->residual[b], 256);
        // CBP is 63 for both types, although kH261InterMCF has no coefficients and must ignore it.
        Place(e, 0, 14, mtype, 63, vx, vy);
        Place(dec.g(), 0, 14, mtype, 63, vx, vy);
        const uint8_t* pre[6];
        for (int32_t b = 0; b < 6; ++b)
            pre[b] = e->sundry->preFiltered[b];
        ASSERT_EQ(H261MB_DumpDecodedMB(e, pe.curPlanes(), pe.refPlanes(), pre), kErrNone);
        ASSERT_EQ(H261MB_DumpDecodedMB(dec.g(), pd.curPlanes(), pd.refPlanes(), kNoPreFiltered), kErrNone);
        // Whole planes are compared, so a write outside the macroblock on one side would be seen
        // as well.
        for (int32_t pl = 0; pl < 3; ++pl)
            EXPECT_EQ(pd.cur[pl], pe.cur[pl]) << pl;
        if (mtype == kH261InterMCF) {
            // No coefficients: exactly the filtered displaced reference.
            uint8_t want[64];
            // Ties the result to the definition; the comparison above would also pass if both
            // sides were wrong in the same way.
            ReferenceFilter(pd.ref[0].data() + (y + vy) * 176 + x + vx, 176, want);
            for (int32_t r = 0; r < 8; ++r)
                EXPECT_EQ(0, std::memcmp(&pd.cur[0][(y + r) * 176 + x], want + 8 * r, 8));
        }
    }
}

// Tries each macroblock position of both picture sizes with 64 vectors and three vector types. A
// refusal is expected exactly when the displaced 16x16 luma block is not wholly inside the
// picture.
TEST(H261Reconstruction, VectorsLeavingThePictureAreRefusedAtEveryPosition) {
    const int32_t vectors[] = {-16, -15, -8, -1, 0, 1, 8, 15};
    for (int32_t isCIF = 0; isCIF < 2; ++isCIF) {
        H261Instance inst(kH261DecodeRole, isCIF);
        H261InstanceGlobals* g = inst.g();
        const int32_t w = isCIF ? 352 : 176, h = isCIF ? 288 : 144;
        Pictures p(w);
        const int32_t groups = isCIF ? 12 : 3;
        int32_t refused = 0;
        for (int32_t gob = 0; gob < groups; ++gob) {
            for (int32_t mb = 0; mb < 33; ++mb) {
                // QCIF uses only the odd group numbers 1, 3 and 5, CIF all from 1 to 12. Index 1
                // is thus group 3 at (0, 48) in QCIF, but group 2 at (176, 0) in CIF.
                const int32_t gn = isCIF ? gob + 1 : 2 * gob + 1;
                const int32_t x = ((gn - 1) % 2) * 176 + (mb % 11) * 16;
                const int32_t y = ((gn - 1) / 2) * 48 + (mb / 11) * 16;
                for (int32_t vx : vectors)
                    for (int32_t vy : vectors)
                        for (int32_t mtype : {kH261InterMC, kH261InterMCC, kH261InterMCFC}) {
                            Place(g, gob, mb, mtype, 63, vx, vy);
                            // The luma test covers chroma too, since halving toward zero never
                            // moves a chroma block further out. At x 0 a vx of -1 is refused even
                            // though the chroma vector would be 0.
                            const bool inside =
                                x + vx >= 0 && x + vx + 16 <= w && y + vy >= 0 && y + vy + 16 <= h;
                            const VYStatus got =
                                H261MB_DumpDecodedMB(g, p.curPlanes(), p.refPlanes(), kNoPreFiltered);
                            ASSERT_EQ(got, inside ? kErrNone : kErrCodecBadData)
                                << "gob " << gob << " mb " << mb << " (" << vx << "," << vy << ")";
                            refused += !inside;
                        }
            }
        }
        // Guards against a loop that never reached a vector leaving the picture.
        EXPECT_GT(refused, 0);
        // Places outside the picture are refused too.
        Place(g, groups, 0, kH261Inter, 63, 0, 0);
        EXPECT_EQ(H261MB_DumpDecodedMB(g, p.curPlanes(), p.refPlanes(), kNoPreFiltered), kErrCodecBadData);
        // The group is valid here and 33 is the first index past its macroblocks 0..32. The vector
        // is zero, so the position alone causes the refusal.
        Place(g, 0, 33, kH261Inter, 63, 0, 0);
        EXPECT_EQ(H261MB_DumpDecodedMB(g, p.curPlanes(), p.refPlanes(), kNoPreFiltered), kErrCodecBadData);
    }
}

TEST(H261MacroBlockState, CreationTablesAndBlockCopies) {
    // Must start as null, because H261MB_Init creates a state only then.
    H261MacroBlock* m = nullptr;
    ASSERT_EQ(H261MB_Init(&m), kErrNone);
    EXPECT_EQ(m->quant, 8);
    EXPECT_EQ(m->cbp, 63);
    // Indexed by MTYPE. The intra rows 0 and 1 have coefficients but no CBP, as all their blocks
    // are sent; rows 4 and 7 have a vector and neither CBP nor coefficients.
    const int32_t mq[10] = {0, 1, 0, 1, 0, 0, 1, 0, 0, 1}, cbp[10] = {0, 0, 1, 1, 0, 1, 1, 0, 1, 1};
    const int32_t intra[10] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, mvd[10] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    const int32_t fil[10] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1}, tc[10] = {1, 1, 1, 1, 0, 1, 1, 0, 1, 1};
    for (int32_t t = 0; t < 10; ++t) {
        EXPECT_EQ(m->hasMquant[t], mq[t]) << t;
        EXPECT_EQ(m->hasCbp[t], cbp[t]) << t;
        EXPECT_EQ(m->isIntra[t], intra[t]) << t;
        EXPECT_EQ(m->hasMvd[t], mvd[t]) << t;
        EXPECT_EQ(m->hasFilter[t], fil[t]) << t;
        EXPECT_EQ(m->hasTcoeff[t], tc[t]) << t;
    }
    // Differs from the initial 8, so a second initialisation that reset the state would be
    // noticed.
    m->quant = 3;
    H261MacroBlock* same = m;
    EXPECT_EQ(H261MB_Init(&m), kErrNone);  // an existing state is kept as it is
    EXPECT_EQ(m, same);
    EXPECT_EQ(m->quant, 3);
    EXPECT_EQ(H261MB_Kill(&m), kErrNone);
    EXPECT_EQ(m, nullptr);
    // Killing a state that is already null succeeds as well.
    EXPECT_EQ(H261MB_Kill(&m), kErrNone);

    struct Entry {
        int32_t width, index, value;
    };
    // Groups, macroblocks and blocks count from 1 in this table of offsets. Entry 12 is luma group
    // 12, five group rows down in the right half; 13 + 13 is macroblock 13, at row 1 and column 1
    // of its group. From 52 on the offsets are for chroma: group 4 lies at 24 * 176 + 88.
    const Entry entries[] = {
        {176, 1, 0},
        {176, 3, 48 * 176},
        {176, 5, 96 * 176},
        {352, 2, 176},
        {352, 12, 5 * 48 * 352 + 176},
        {176, 13 + 13, 16 * 176 + 16},
        {176, 13 + 33, 32 * 176 + 160},
        {352, 49, 8 * 352},
        {352, 50, 8 * 352 + 8},
        {352, 52 + 4, 24 * 176 + 88},
        {176, 65 + 24, 2 * 8 * 88 + 8},
        {176, 0, 0},
        {352, 51, 0},
        {352, 65, 0},
    };
    for (const Entry& e : entries) {
        int32_t* t = nullptr;
        ASSERT_EQ(H261MB_InitTables(&t, e.width), kErrNone);
        EXPECT_EQ(t[e.index], e.value) << e.width << " entry " << e.index;
        EXPECT_EQ(H261MB_KillTables(&t), kErrNone);
        EXPECT_EQ(t, nullptr);
    }

    // The fixed-stride copies and the 16x16 copy move exactly their block.
    struct Copy {
        void (*copy)(uint8_t*, const uint8_t*);
        int32_t stride;
    };
    // Each function has its stride built in, so it fits only planes of the width given beside it.
    const Copy copies[] = {{H261MB_Copy8x8_QCIFY, 176},
                           {H261MB_Copy8x8_CIFY, 352},
                           {H261MB_Copy8x8_QCIFUV, 88},
                           {H261MB_Copy8x8_CIFUV, 176}};
    for (const Copy& c : copies) {
        std::vector<uint8_t> src(c.stride * 8), dst(c.stride * 8, 0);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<uint8_t>(i * 7 + 1);
        c.copy(dst.data(), src.data());
        // Beyond column 7 the destination must still hold its zeros.
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t k = 0; k < c.stride; ++k)
                ASSERT_EQ(dst[r * c.stride + k], k < 8 ? src[r * c.stride + k] : 0) << c.stride;
    }
    std::vector<uint8_t> src(44 * 16), dst(44 * 16, 0);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i + 3);
    H261MB_Copy16x16(dst.data(), src.data(), 44);  // the stride is taken as 40
    for (int32_t r = 0; r < 16; ++r)
        EXPECT_EQ(0, std::memcmp(&dst[r * 40], &src[r * 40], 16)) << r;

    // The encoder's blocks: samples, then minus a prediction.
    uint8_t pixels[8 * 12], pred[8 * 12];
    // The samples wrap past 255 and the prediction falls from 255, so differences of both signs
    // occur, from 0 - 255 = -255 upward.
    for (int32_t i = 0; i < 96; ++i) {
        pixels[i] = static_cast<uint8_t>(i * 3);
        pred[i] = static_cast<uint8_t>(255 - i);
    }
    int32_t block[64];
    // Has to come first: it fills the uninitialised block, from which the next call subtracts in
    // place.
    H261MB_Grab8x8Char(block, pixels, 12);
    H261MB_ForwardDiffChar(block, pred, 12);
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t k = 0; k < 8; ++k)
            EXPECT_EQ(block[8 * r + k], pixels[12 * r + k] - pred[12 * r + k]);
}

}  // namespace
