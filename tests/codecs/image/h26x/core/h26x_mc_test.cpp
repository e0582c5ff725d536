// Motion compensation and the macroblock writers against predictions from an edge-extended
// reference picture built here (H.263 Annex D: samples outside the picture repeat the nearest
// edge sample), at every macroblock position, with vectors up to the margins and far past them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "codecs/image/h26x/core/h26x_mc.h"
#include "codecs/image/h26x/core/h26x_recon.h"
#include "codecs/image/h26x/core/h26x_state.h"

namespace {

// A picture and its frame-store plane with margins of `margin` samples holding edge copies.
struct Picture {
    // Declared ahead of the vectors because pix(w * h) reads these members, and members are
    // initialised in declaration order.
    int32_t w, h, margin;
    std::vector<uint8_t> pix, plane;
    // The generator's output is fixed by the seed, so a failure repeats exactly. The plane is
    // derived from pix, so it is filled last.
    Picture(int32_t width, int32_t height, int32_t m, uint32_t seed) : w(width), h(height), margin(m), pix(w * h) {
        std::mt19937 rng(seed);
        for (auto& v : pix) v = static_cast<uint8_t>(rng());
        plane.resize(static_cast<size_t>(stride() * rows()));
        FillPlane(plane.data());
    }
    int32_t stride() const { return w + 2 * margin; }
    int32_t rows() const { return h + 2 * margin; }
    // Clamping makes every coordinate legal: in a 48x32 picture At(-5, 40) reads column 0 of row
    // 31. The expected values therefore never depend on how wide the margin is.
    int32_t At(int32_t x, int32_t y) const { return pix[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)]; }
    // Writes stride() * rows() bytes, so p must point at a plane with exactly this picture's width
    // plus margins. Decoder relies on that when it fills the planes of a real frame store.
    void FillPlane(uint8_t* p) const {
        for (int32_t r = 0; r < rows(); ++r)
            for (int32_t c = 0; c < stride(); ++c) p[r * stride() + c] = static_cast<uint8_t>(At(c - margin, r - margin));
    }
    H26xPlane Plane() const { return {plane.data(), stride(), rows()}; }
    // Index of picture sample (x, y) inside the plane. With width 48 and margin 16 the stride is
    // 80, so (0, 0) lies at 16 * 80 + 16 = 1296.
    int32_t Offset(int32_t x, int32_t y) const { return (y + margin) * stride() + x + margin; }
    // The prediction of sample (x, y) of a block displaced by (dx, dy) with half flags.
    int32_t Predict(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t hx, int32_t hy) const {
        // Each neighbour is clamped on its own. Far outside a corner all four become the same edge
        // sample, and the averages below then return it unchanged.
        const int32_t A = At(x + dx, y + dy), B = At(x + dx + 1, y + dy), C = At(x + dx, y + dy + 1),
                      D = At(x + dx + 1, y + dy + 1);
        // Halves round up: samples 1, 1, 2, 2 give (6 + 2) >> 2 = 2, where the exact mean is 1.5.
        if (hx && hy) return (A + B + C + D + 2) >> 2;
        if (hx) return (A + B + 1) >> 1;
        if (hy) return (A + C + 1) >> 1;
        return A;
    }
    // Luma vectors are in half samples. The shift rounds down and the low bit adds the half back,
    // so -3 becomes -2 plus a half, which is -1.5. Dividing by 2 would give -1 and break this for
    // negative vectors.
    int32_t PredictLuma(int32_t x, int32_t y, int32_t vx, int32_t vy) const {
        return Predict(x, y, vx >> 1, vy >> 1, vx & 1, vy & 1);
    }
    // A chroma vector in chroma half-sample units.
    int32_t PredictChroma(int32_t x, int32_t y, int32_t cx, int32_t cy) const {
        // Takes components already converted by ChromaHalfSamples or ChromaHalfSamplesOfSum, not
        // raw luma vectors.
        return Predict(x, y, cx >> 1, cy >> 1, cx & 1, cy & 1);
    }
};

// Saturation table that may be indexed with negative values: clip[v] is v limited to 0..255 for v
// from -512 to 767. For example clip[-300] is store[212], which is 0, and clip[300] is store[812],
// which is 255.
struct Clip {
    uint8_t store[1280];
    // Points into this object's own store, so a copied Clip would still refer to the original's
    // array. Keep one instance in place for as long as the pointer is in use.
    const uint8_t* clip = store + 512;
    Clip() {
        for (int i = 0; i < 1280; ++i) store[i] = static_cast<uint8_t>(std::clamp(i - 512, 0, 255));
    }
};

TEST(H26xMotion, ChromaVectorsFollowTheOneAndFourVectorRules) {
    struct Case {
        int32_t luma, displacement, half;
    };
    // A luma vector counts quarter samples when applied to the half-size chroma planes, and
    // quarter positions move to the half sample: 3 is 0.75 and becomes 0.5, 5 is 1.25 and becomes
    // 1.5. The result for -5 is -1.5, stored as displacement -2 plus a half.
    const Case one[] = {{3, 0, 1}, {-1, -1, 1}, {4, 1, 0}, {0, 0, 0}, {5, 1, 1}, {-4, -1, 0}, {-5, -2, 1}};
    for (const Case& c : one) {
        const int32_t h = ChromaHalfSamples(c.luma);
        EXPECT_EQ(h >> 1, c.displacement) << c.luma;
        EXPECT_EQ(h & 1, c.half) << c.luma;
    }
    // The sum of four luma vectors counts sixteenths of a chroma sample. The remainders next to
    // the thresholds are listed: 2 goes down to 0, 3 and 13 go to the half, 14 and 15 go up to the
    // next whole sample. -64 is exactly -4.
    const Case four[] = {{14, 1, 0}, {15, 1, 0}, {3, 0, 1}, {13, 0, 1}, {-1, 0, 0}, {-2, 0, 0}, {2, 0, 0}, {16, 1, 0}, {-64, -4, 0}};
    for (const Case& c : four) {
        const int32_t h = ChromaHalfSamplesOfSum(c.luma);
        EXPECT_EQ(h >> 1, c.displacement) << c.luma;
        EXPECT_EQ(h & 1, c.half) << c.luma;
    }
    // The three weights at a position must total 8. Otherwise equal predictions p would not sum to
    // 8 * p, and the division by 8 in the overlapped average would change a flat area.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(_wcc[i] + _wtb[i] + _wlr[i], 8) << i;
}

// Every prediction routine at every 8x8 position of a small picture, against the reference.
TEST(H26xMotion, PredictionsEqualTheEdgeExtendedReferenceForAnyVector) {
    // The chroma picture has half the luma size and half the margin, as in the frame store that
    // Decoder fills.
    const Picture luma(48, 32, 16, 1), chroma(24, 16, 8, 2);
    const Clip clip;
    // Values on both sides of the margin limit. For the block at column 0, -32 starts at the first
    // margin column, while -33 starts at column -17, one before the plane's row begins. 1001 and
    // -1000 point some 500 samples away, beyond the whole plane.
    const int32_t vectors[] = {0, 1, -1, 3, -3, 31, -31, 32, -32, 33, -33, 63, -63, 64, 127, -127, 1001, -1000};
    std::mt19937 rng(9);
    for (int32_t by = 0; by < luma.h; by += 8)
        for (int32_t bx = 0; bx < luma.w; bx += 8)
            for (int32_t vx : vectors)
                for (int32_t vy : vectors) {
                    if (rng() % 3 != 0) continue;  // a third of the pairs keeps the test short
                    // One offset serves source and destinations, because every buffer here has the
                    // plane's layout.
                    const int32_t off = luma.Offset(bx, by);
                    std::vector<uint8_t> dst(luma.plane.size(), 0);
                    int16_t residual[64], block[64], expectBlock[64];
                    // Residuals run from -350 to 349, so prediction plus residual stays within
                    // -350..604, inside the range of the clip table.
                    for (int i = 0; i < 64; ++i) residual[i] = static_cast<int16_t>(static_cast<int>(rng() % 700) - 350);
                    for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(rng() % 256);
                    // MC_ForYS16 replaces the block with its difference from the prediction, so
                    // the input is kept for the comparison.
                    std::copy(block, block + 64, expectBlock);
                    MC_Copy8x8Y(dst.data() + off, luma.Plane(), off, vx, vy);
                    std::vector<uint8_t> inv(luma.plane.size(), 0);
                    MC_InvYS16(residual, luma.Plane(), off, inv.data() + off, vx, vy, clip.clip);
                    MC_ForYS16(block, luma.Plane(), off, vx, vy);
                    // The weighted routines build up a sum in this plane, so it has to start at
                    // zero.
                    std::vector<int32_t> obmc(luma.plane.size(), 0);
                    // The five calls mimic an overlapped block with the same vector for the block
                    // itself and its neighbours. Each sample gets one weight from each table, and
                    // the weights total 8.
                    MC_Copy8x8Y_wcc(obmc.data() + off, luma.Plane(), off, vx, vy, _wcc);
                    MC_Copy4x8Y_wtb(obmc.data() + off, luma.Plane(), off, vx, vy, _wtb);
                    // The lower half needs three matching shifts: four rows in the output, four
                    // rows in the source, and 32 entries in the table, which is row 4 of 8
                    // columns.
                    MC_Copy4x8Y_wtb(obmc.data() + off + 4 * luma.stride(), luma.Plane(), off + 4 * luma.stride(), vx,
                                    vy, _wtb + 32);
                    MC_Copy8x4Y_wlr(obmc.data() + off, luma.Plane(), off, vx, vy, _wlr);
                    // The right half moves output, source and weights by four columns. The table
                    // keeps its 8 entries per row, so + 4 selects column 4 of each row.
                    MC_Copy8x4Y_wlr(obmc.data() + off + 4, luma.Plane(), off + 4, vx, vy, _wlr + 4);
                    for (int32_t r = 0; r < 8; ++r)
                        for (int32_t c = 0; c < 8; ++c) {
                            const int32_t p = luma.PredictLuma(bx + c, by + r, vx, vy);
                            const int32_t at = off + r * luma.stride() + c;
                            ASSERT_EQ(dst[at], p) << bx << "," << by << " vector " << vx << "," << vy;
                            ASSERT_EQ(inv[at], std::clamp(p + residual[8 * r + c], 0, 255));
                            // The forward difference is not clamped and may be anywhere from -255
                            // to 255.
                            ASSERT_EQ(block[8 * r + c], expectBlock[8 * r + c] - p);
                            ASSERT_EQ(obmc[at], 8 * p);  // every weight on one prediction
                        }
                }
    for (int32_t by = 0; by < chroma.h; by += 8)
        for (int32_t bx = 0; bx < chroma.w; bx += 8)
            for (int32_t vx : vectors)
                for (int32_t vy : vectors) {
                    const int32_t off = chroma.Offset(bx, by);
                    std::vector<uint8_t> one(chroma.plane.size()), four(chroma.plane.size()), inv(chroma.plane.size()),
                        inv4(chroma.plane.size());
                    int16_t residual[64], block[64];
                    // A ramp from -300 to 267 reaches both ends of the clamp. The zero block makes
                    // the forward difference equal to the negated prediction.
                    for (int i = 0; i < 64; ++i) residual[i] = static_cast<int16_t>(i * 9 - 300), block[i] = 0;
                    MC_Copy8x8UV(one.data() + off, chroma.Plane(), off, vx, vy);
                    // Multiples of four leave only the remainders 0, 4, 8 and 12 modulo 16, so
                    // these sums never touch the rounding thresholds. The table of sums in the
                    // first test covers those.
                    MC_Copy8x8UV4(four.data() + off, chroma.Plane(), off, 4 * vx, 4 * vy);  // a sum of four
                    MC_InvUVS16(residual, chroma.Plane(), off, inv.data() + off, vx, vy, clip.clip);
                    MC_InvUV4S16(residual, chroma.Plane(), off, inv4.data() + off, 4 * vx, 4 * vy, clip.clip);
                    MC_ForUVS16(block, chroma.Plane(), off, vx, vy);
                    for (int32_t r = 0; r < 8; ++r)
                        for (int32_t c = 0; c < 8; ++c) {
                            const int32_t at = off + r * chroma.stride() + c;
                            // The expected vector comes from the same conversion functions the
                            // library exports. These checks therefore cover fetching and
                            // interpolation, and the rounding of vectors rests on the literal
                            // tables in the first test.
                            const int32_t p1 = chroma.PredictChroma(bx + c, by + r, ChromaHalfSamples(vx), ChromaHalfSamples(vy));
                            const int32_t p4 = chroma.PredictChroma(bx + c, by + r, ChromaHalfSamplesOfSum(4 * vx),
                                                                    ChromaHalfSamplesOfSum(4 * vy));
                            ASSERT_EQ(one[at], p1) << bx << "," << by << " vector " << vx << "," << vy;
                            ASSERT_EQ(four[at], p4) << bx << "," << by << " sum " << 4 * vx << "," << 4 * vy;
                            ASSERT_EQ(inv[at], std::clamp(p1 + residual[8 * r + c], 0, 255));
                            ASSERT_EQ(inv4[at], std::clamp(p4 + residual[8 * r + c], 0, 255));
                            ASSERT_EQ(block[8 * r + c], -p1);
                        }
                }
}

TEST(H26xMotion, ResidualsSaturateAndTheOverlappedAverageRounds) {
    const Clip clip;
    Picture flat(16, 16, 16, 3);
    // Overwrites the plane including its margins but not pix, so At and Predict no longer describe
    // this picture. The expectations below are plain numbers for that reason.
    std::fill(flat.plane.begin(), flat.plane.end(), 200);
    const int32_t off = flat.Offset(0, 0);
    std::vector<uint8_t> dst(flat.plane.size());
    int16_t residual[64];
    // Rows 0 to 3 give 200 - 300 = -100, stored as 0. Rows 4 to 7 give 200 + 100 = 300, stored as
    // 255.
    std::fill(residual, residual + 32, static_cast<int16_t>(-300));
    std::fill(residual + 32, residual + 64, static_cast<int16_t>(100));
    residual[63] = 32000;  // beyond the clip table: still saturates
    MC_InvYS16(residual, flat.Plane(), off, dst.data() + off, 0, 0, clip.clip);
    EXPECT_EQ(dst[off], 0);
    EXPECT_EQ(dst[off + 4 * flat.stride()], 255);
    EXPECT_EQ(dst[off + 7 * flat.stride() + 7], 255);
    // Predictions 101 (own, corner weight 4), 100 and 100 (weights 2 and 2): 101. All 100: 100.
    const int32_t stride = flat.stride();
    std::vector<int32_t> sum(flat.plane.size(), 0), res(flat.plane.size(), 0);
    std::fill(flat.plane.begin(), flat.plane.end(), 100);
    flat.plane[off + 1] = 101;  // the own vector (1 sample right) sees 101 at the corner
    // A horizontal vector of 2 half samples is one whole sample, so the corner's own prediction
    // reads the 101 at off + 1. The two neighbour calls use a zero vector and read 100.
    MC_Copy8x8Y_wcc(sum.data() + off, flat.Plane(), off, 2, 0, _wcc);
    MC_Copy4x8Y_wtb(sum.data() + off, flat.Plane(), off, 0, 0, _wtb);
    MC_Copy8x4Y_wlr(sum.data() + off, flat.Plane(), off, 0, 0, _wlr);
    // The sum is 804, or 100.5 after division by 8, so the expected 101 shows that the average
    // rounds up rather than truncates.
    EXPECT_EQ(sum[off], 101 * 4 + 200 + 200);
    EXPECT_EQ(sum[off + stride + 1], 800);
    std::vector<uint8_t> out(flat.plane.size());
    // The average covers a whole 16x16 macroblock, so the other three 8x8 blocks need sums too:
    // 800 stands for 100, and 2040 for 255, the largest possible prediction.
    for (int r = 8; r < 16; ++r)
        for (int c = 0; c < 16; ++c) sum[off + r * stride + c] = 800;
    for (int r = 0; r < 8; ++r)
        for (int c = 8; c < 16; ++c) sum[off + r * stride + c] = 2040;
    // 100 - 101 = -1 must store 0. The next residual takes 255 + 30000 far outside the clip table
    // and must still store 255.
    res[off + 9 * stride] = -101;
    res[off + 8] = 30000;
    OBMC_average(out.data() + off, res.data() + off, sum.data() + off, clip.clip, stride);
    EXPECT_EQ(out[off], 101);
    EXPECT_EQ(out[off + stride + 1], 100);
    EXPECT_EQ(out[off + 9 * stride], 0);
    EXPECT_EQ(out[off + 8], 255);
    EXPECT_EQ(out[off + 15 * stride + 15], 100);
}

TEST(H26xMotion, CopiesGrabsAndDifferences) {
    std::vector<uint8_t> a(8 * 20), b(8 * 20, 0);
    std::mt19937 rng(4);
    for (auto& v : a) v = static_cast<uint8_t>(rng());
    // The block starts at column 3 of rows 20 wide and ends at column 10. Columns 2 and 11 of b
    // must keep their zeros, which is checked after the loop.
    Copy8x8(b.data() + 3, a.data() + 3, 20);
    int16_t block[64], diff[64];
    Grab8x8CharS16(block, a.data() + 3, 20);
    std::copy(block, block + 64, diff);
    ForwardDiffCharS16(diff, b.data() + 3, 20);
    std::vector<int32_t> plane(8 * 20, 0);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(b[r * 20 + c + 3], a[r * 20 + c + 3]);
            EXPECT_EQ(block[8 * r + c], a[r * 20 + c + 3]);
            EXPECT_EQ(diff[8 * r + c], 0);
            // The prediction is the complement of the source, so subtracting it gives a - (255 -
            // a) = 2a - 255, which takes both signs. This plane starts at column 0, unlike a.
            plane[r * 20 + c] = 255 - a[r * 20 + c + 3];
        }
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[11], 0);
    SubtractPredS16(block, plane.data(), 20);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(block[8 * r + c], 2 * a[r * 20 + c + 3] - 255);
}

// A decoder instance whose reference store holds a random picture with its margins filled.
struct Decoder {
    // Declared before storage, which holds its address, and released last in the destructor.
    SharedTables tables{};
    H263ComponentStorage storage{nullptr, &tables};
    Picture luma, cb, cr;
    Decoder(int32_t format, int32_t w, int32_t h)
        : luma(w, h, 16, 11), cb(w / 2, h / 2, 8, 12), cr(w / 2, h / 2, 8, 13) {
        // A constructor cannot use the ASSERT macros, as they return from the function. A failure
        // here is recorded and construction goes on.
        EXPECT_EQ(InitSharedTables(&tables, kH26xDecoderMode), kErrNone);
        EXPECT_EQ(InitInstanceGlobals(&storage, w, h, format, 1, 132, nullptr), kErrNone);
        luma.FillPlane(g()->previous->y);
        cb.FillPlane(g()->previous->cb);
        cr.FillPlane(g()->previous->cr);
        // One integer per sample of the luma plane, margins included, so luma offsets apply to it
        // unchanged.
        obmc.assign(static_cast<size_t>((w + 32) * (h + 32)), 0);
    }
    // Tears down in the reverse order of construction. The borrowed pointer is cleared first,
    // because its memory belongs to the obmc vector and not to the instance.
    ~Decoder() {
        g()->obmcSumA = nullptr;  // the test's own plane
        KillInstanceGlobals(&storage.instance);
        KillSharedTables(&tables);
    }
    InstanceGlobals* g() { return storage.instance; }
    std::vector<int32_t> obmc;
};

TEST(H26xMacroblockWriter, EveryPositionAndVectorMatchesTheLimitedReference) {
    struct Format {
        int32_t format, w, h;
    };
    // In half samples, with values on both sides of the 32 that H263LimitedVector allows outward
    // at the picture's edges.
    const int32_t far[] = {-127, -63, -50, -33, 0, 1, 33, 40, 63, 127};
    for (const Format& f : {Format{kH263SubQCIF, 128, 96}, Format{kH263QCIF, 176, 144}}) {
        Decoder d(f.format, f.w, f.h);
        InstanceGlobals* g = d.g();
        g->obmcSumA = d.obmc.data();
        MacroBlock* mb = g->macroBlock;
        const int32_t rows = g->sourceInfo->gobCount, columns = g->sourceInfo->mbPerGob;
        std::mt19937 rng(17);
        const int32_t lumaStride = f.w + 32, chromaStride = f.w / 2 + 16;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c)
                for (uint8_t type : {kH263Inter, kH263Inter4V, kH263Intra}) {
                    // The writer takes its position from these two fields, so they must be set
                    // before each call.
                    g->sundry->gobNumber = r;
                    g->sundry->mbNumber = c;
                    mb->mbType = type;
                    // Entry 0 is the vector of the whole macroblock, and entries 1 to 4 belong to
                    // the four luma blocks.
                    for (int k = 0; k < 5; ++k) {
                        mb->vectorX[k] = far[rng() % 10];
                        mb->vectorY[k] = far[rng() % 10];
                    }
                    int32_t coded[6];
                    for (int b = 0; b < 6; ++b) {
                        coded[b] = static_cast<int32_t>(rng() % 2);
                        // Blocks are filled even when not coded, so a residual added by mistake
                        // would show up in the samples.
                        for (int i = 0; i < 64; ++i) mb->block[b][i] = static_cast<int16_t>(static_cast<int>(rng() % 600) - 300);
                    }
                    DumpDecoded263MB3S16(g, g->current, g->previous, coded);
                    int32_t vx[5], vy[5];
                    for (int k = 0; k < 5; ++k) {
                        // Every vector is limited by itself, before any sum is formed, and the
                        // chroma vectors below are derived from the limited values.
                        vx[k] = H263LimitedVector(mb->vectorX[k], c, columns);
                        vy[k] = H263LimitedVector(mb->vectorY[k], r, rows);
                    }
                    for (int b = 0; b < 4; ++b) {
                        // Bit 0 of b selects the right column and bit 1 the lower row, so block 3
                        // starts at (8, 8) within the macroblock.
                        const int32_t bx = 16 * c + 8 * (b & 1), by = 16 * r + 8 * (b >> 1);
                        const int v = type == kH263Inter4V ? b + 1 : 0;
                        for (int32_t y = 0; y < 8; ++y)
                            for (int32_t x = 0; x < 8; ++x) {
                                const int16_t e = mb->block[b][8 * y + x];
                                int32_t expect;
                                // An intra block has no prediction. Without coded coefficients its
                                // first entry fills all 64 samples, limited to 0..255.
                                if (type == kH263Intra)
                                    expect = std::clamp<int32_t>(coded[b] ? e : mb->block[b][0], 0, 255);
                                else
                                    expect = std::clamp(d.luma.PredictLuma(bx + x, by + y, vx[v], vy[v]) + (coded[b] ? e : 0), 0, 255);
                                ASSERT_EQ(g->current->y[(by + y + 16) * lumaStride + bx + x + 16], expect)
                                    << "row " << r << " column " << c << " type " << int(type) << " block " << b;
                            }
                    }
                    const int32_t cx = type == kH263Inter4V ? ChromaHalfSamplesOfSum(vx[1] + vx[2] + vx[3] + vx[4]) : ChromaHalfSamples(vx[0]);
                    const int32_t cy = type == kH263Inter4V ? ChromaHalfSamplesOfSum(vy[1] + vy[2] + vy[3] + vy[4]) : ChromaHalfSamples(vy[0]);
                    for (int b = 4; b < 6; ++b) {
                        const Picture& pic = b == 4 ? d.cb : d.cr;
                        const uint8_t* plane = b == 4 ? g->current->cb : g->current->cr;
                        for (int32_t y = 0; y < 8; ++y)
                            for (int32_t x = 0; x < 8; ++x) {
                                const int16_t e = mb->block[b][8 * y + x];
                                int32_t expect;
                                if (type == kH263Intra)
                                    expect = std::clamp<int32_t>(coded[b] ? e : mb->block[b][0], 0, 255);
                                else
                                    expect = std::clamp(pic.PredictChroma(8 * c + x, 8 * r + y, cx, cy) + (coded[b] ? e : 0), 0, 255);
                                ASSERT_EQ(plane[(8 * r + y + 8) * chromaStride + 8 * c + x + 8], expect)
                                    << "chroma row " << r << " column " << c << " type " << int(type);
                            }
                    }
                }
        g->obmcSumA = nullptr;
    }
}

TEST(H26xMacroblockWriter, TheEdgeLimitsAndTheCasesTheWritersRefuse) {
    struct Case {
        int32_t v, index, count, limited;
    };
    // At the first index a vector may reach at most 32 half samples outward, which is the
    // 16-sample luma margin, and likewise at the last index. Inward vectors are untouched, as -33
    // at index 10 shows. With a count of 1, index 0 leaves 40 unchanged.
    const Case cases[] = {{-50, 0, 11, -32}, {-50, 5, 11, -50}, {40, 10, 11, 32}, {-40, 0, 9, -32},
                          {40, 0, 1, 40},    {33, 10, 11, 32},  {32, 10, 11, 32}, {-33, 10, 11, -33}};
    for (const Case& c : cases) EXPECT_EQ(H263LimitedVector(c.v, c.index, c.count), c.limited) << c.v << " at " << c.index;
    Decoder d(kH263QCIF, 176, 144);
    InstanceGlobals* g = d.g();
    MacroBlock* mb = g->macroBlock;
    const int32_t lumaStride = 176 + 32;
    // INTER4V in row 0 with vertical components -40, -40, 0, 0: chroma from the sum -64.
    g->sundry->gobNumber = 0;
    g->sundry->mbNumber = 3;
    mb->mbType = kH263Inter4V;
    // Each -40 is limited to -32 in row 0, giving -64. Summing before limiting would give -80.
    const int32_t ys[4] = {-40, -40, 0, 0};
    for (int k = 0; k < 4; ++k) mb->vectorX[k + 1] = 0, mb->vectorY[k + 1] = ys[k];
    const int32_t none[6] = {};
    DumpDecoded263MB3S16(g, g->current, g->previous, none);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_EQ(g->current->cb[(y + 8) * (88 + 16) + 24 + x + 8], d.cb.PredictChroma(24 + x, y, 0, ChromaHalfSamplesOfSum(-64)));
    // Guards the comparison above: if both sums led to the same chroma vector, it could not tell
    // the two orders apart.
    EXPECT_NE(ChromaHalfSamplesOfSum(-64), ChromaHalfSamplesOfSum(-80));
    // An uncoded intra block of 300 stores 255; type 5 writes nothing.
    mb->mbType = kH263Intra;
    mb->block[0][0] = 300;
    DumpDecoded263MB3S16(g, g->current, g->previous, none);
    // Picture row 0 is plane row 16, and macroblock 3 starts at column 48. This is the block's
    // first sample and the next check is its last, at row 7, column 7.
    EXPECT_EQ(g->current->y[16 * lumaStride + 16 + 48], 255);
    EXPECT_EQ(g->current->y[23 * lumaStride + 16 + 55], 255);
    std::vector<uint8_t> before(g->current->y, g->current->y + lumaStride * (144 + 32));
    mb->mbType = 5;
    for (int k = 0; k < 5; ++k) mb->vectorX[k] = 9;
    DumpDecoded263MB3S16(g, g->current, g->previous, none);
    DumpDecoded263MB_OBMCS16(g, g->current, g->previous, none);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), g->current->y));
    // Advanced prediction: coded luma residuals go to the plane, uncoded blocks leave it 0, chroma
    // is stored at once.
    g->obmcSumA = d.obmc.data();
    mb->mbType = kH263Inter;
    // Both components are well inside the limits, so no clipping takes part. In chroma they become
    // 1.5 and -0.5 samples.
    mb->vectorX[0] = 6, mb->vectorY[0] = -2;
    const int32_t coded[6] = {1, 0, 0, 1, 0, 1};
    // The block number is part of each value, so a residual taken from the wrong block does not
    // match.
    for (int b = 0; b < 6; ++b)
        for (int i = 0; i < 64; ++i) mb->block[b][i] = static_cast<int16_t>(i - 20 - b);
    DumpDecoded263MB_OBMCS16(g, g->current, g->previous, coded);
    const int32_t lumaAt = 16 * lumaStride + 16 + 48;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const int b = (y / 8) * 2 + x / 8;
            // The plane receives the raw signed residual, with neither prediction nor clamping.
            // Those belong to OBMC_average, which adds the residual to the weighted sum.
            const int32_t expect = coded[b] ? mb->block[b][8 * (y % 8) + x % 8] : 0;
            ASSERT_EQ(d.obmc[lumaAt + y * lumaStride + x], expect) << y << "," << x;
        }
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const int32_t p = d.cr.PredictChroma(24 + x, y, ChromaHalfSamples(6), ChromaHalfSamples(-2));
            ASSERT_EQ(g->current->cr[(y + 8) * 104 + 24 + x + 8], std::clamp(p + mb->block[5][8 * y + x], 0, 255));
            // Block 4 is not coded, so cb holds the bare prediction, while cr above also includes
            // the residual of block 5.
            ASSERT_EQ(g->current->cb[(y + 8) * 104 + 24 + x + 8],
                      d.cb.PredictChroma(24 + x, y, ChromaHalfSamples(6), ChromaHalfSamples(-2)));
        }
    g->obmcSumA = nullptr;
}

}  // namespace
