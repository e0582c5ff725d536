// Boundary strengths of the standard's cases, on a small picture whose macroblocks are set
// up by hand: intra edges of frame and field macroblocks, coefficients (with the 8x8
// transform a flag stands for its 8x8 block), references compared by the picture they
// name, motion differences of 4 and of 2 in field units, edges between frame and field
// pairs of MBAFF frames, and the slice's filter control; the fast computation against the
// plain one in every case and on random pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "codecs/h264/decode/frame_mv_cache.h"
#include "codecs/h264/inter/deblock.h"
#include "codecs/h264/inter/loop_filter.h"

using namespace h264;

namespace {

// A picture of 2 x rows macroblocks; every macroblock inter with one descriptor (list 0,
// reference index 0 of frame 1, vector 0) unless a case changes it.
struct Picture {
    LoopFilterInfo lf{};
    FrameMotionVectorCache mv{};
    std::vector<BiPartSrcDescriptor> desc;  // 16 per macroblock, one per 4x4 block
    std::vector<BiPartSrcDescriptor*> parts;

    Picture(uint32_t rows, bool mbaff, bool fieldPic) {
        EXPECT_EQ(LoopFilter_Construct(&lf, 2, rows), 0);
        lf.mbaffFrame = mbaff;
        lf.fieldPic = fieldPic;
        EXPECT_EQ(LoopFilter_NoteSliceParameters(&lf, 0, 0, 0, 0, 0, nullptr, nullptr), 0);
        EXPECT_EQ(LoopFilter_NoteSliceParameters(&lf, 1, 0, 0, 0, 0, nullptr, nullptr), 0);
        desc.resize(16 * 2 * rows);
        parts.resize(2 * rows);
        mv.numMbs = 2 * rows;
        mv.widthInMbs = 2;
        mv.mbParts = parts.data();
        for (uint32_t r = 0; r < 2 * rows; ++r) {
            for (int b = 0; b < 16; ++b) {
                BiPartSrcDescriptor& d = desc[16 * r + b];
                d = BiPartSrcDescriptor{};
                d.refIdxL0 = 0;
                d.refIdxL1 = kRefIdxNone;
                d.canonL0 = 1;
                const uint32_t row = r / 2, x = r % 2;
                lf.grid[(4 * row + b / 4) * 8 + 4 * x + b % 4] = &d;
            }
            parts[Addr(r)] = &desc[16 * r];
        }
    }
    ~Picture() { LoopFilter_Destroy(&lf); }

    uint32_t Addr(uint32_t raster) const {
        if (!lf.mbaffFrame) return raster;
        const uint32_t row = raster / 2, x = raster % 2;
        return (row / 2) * 4 + 2 * x + (row & 1);
    }
    void Intra(uint32_t raster) { parts[Addr(raster)] = &mv.shared[0]; }
    // Block (x, y) of a macroblock, and every block of it.
    BiPartSrcDescriptor& Block(uint32_t raster, int x, int y) { return desc[16 * raster + 4 * y + x]; }
    void All(uint32_t raster, const std::function<void(BiPartSrcDescriptor&)>& f) {
        for (int b = 0; b < 16; ++b)
            f(desc[16 * raster + b]);
    }
    MbEdgeStrengths Strengths(uint32_t raster) {
        DeblockPicture pic{};
        pic.lf = &lf;
        pic.motion = &mv;
        MbEdgeStrengths s, plain;
        Deblock_ComputeStrengths(pic, Addr(raster), &s);
        Deblock_ComputeStrengthsPlain(pic, Addr(raster), &plain);
        EXPECT_EQ(std::memcmp(&s, &plain, sizeof s), 0) << "the fast and plain strengths differ";
        return s;
    }
};

// luma4x4BlkIdx of raster block (x, y).
uint32_t BlkIdx(int x, int y) {
    return 8 * (y / 2) + 4 * (x / 2) + 2 * (y % 2) + (x % 2);
}

std::vector<int> Line(const uint8_t* v, int n, int step = 1) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(v[i * step]);
    return out;
}

// Frame pictures: the macroblock at raster 3 (column 1, row 1) against its left (2) and
// top (1) neighbours.
TEST(H264DeblockStrengths, FramePictureCases) {
    struct Case {
        const char* what;
        bool fieldPic;
        std::function<void(Picture&)> set;
        std::vector<int> left, top, internalV1;  // left and top edge by 4 samples; edge x = 4
    };
    const Case cases[] = {
        {"inter, same reference and vector",
         false,
         [](Picture&) {},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"q intra: 4 on macroblock edges, 3 inside",
         false,
         [](Picture& p) { p.Intra(3); },
         {4, 4, 4, 4},
         {4, 4, 4, 4},
         {3, 3, 3, 3}},
        {"left intra", false, [](Picture& p) { p.Intra(2); }, {4, 4, 4, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"field picture, q intra: 3 on horizontal edges",
         true,
         [](Picture& p) { p.Intra(3); },
         {4, 4, 4, 4},
         {3, 3, 3, 3},
         {3, 3, 3, 3}},
        {"coefficients in q's block (0, 1)",
         false,
         [](Picture& p) { p.lf.nonZeroLuma[3] = 1u << BlkIdx(0, 1); },
         {0, 2, 0, 0},
         {0, 0, 0, 0},
         {0, 2, 0, 0}},
        {"coefficients in p's block (3, 2)",
         false,
         [](Picture& p) { p.lf.nonZeroLuma[2] = 1u << BlkIdx(3, 2); },
         {0, 0, 2, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"8x8 transform: block (1, 0) stands for its 8x8 block",
         false,
         [](Picture& p) {
             p.lf.transform8x8[3] = 1;
             p.lf.nonZeroLuma[3] = 1u << BlkIdx(1, 0);
         },
         {2, 2, 0, 0},
         {2, 2, 0, 0},
         {0, 0, 0, 0}},
        {"horizontal difference 4",
         false,
         [](Picture& p) { p.Block(2, 3, 0).mvL0[0] = 4; },
         {1, 0, 0, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"horizontal difference 3",
         false,
         [](Picture& p) { p.Block(2, 3, 0).mvL0[0] = -3; },
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"vertical difference 4 in a frame",
         false,
         [](Picture& p) { p.Block(1, 0, 3).mvL0[1] = 4; },
         {0, 0, 0, 0},
         {1, 0, 0, 0},
         {0, 0, 0, 0}},
        {"vertical difference 3 in a frame",
         false,
         [](Picture& p) { p.Block(1, 0, 3).mvL0[1] = 3; },
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"vertical difference 2 in a field",
         true,
         [](Picture& p) { p.Block(1, 0, 3).mvL0[1] = 2; },
         {0, 0, 0, 0},
         {1, 0, 0, 0},
         {0, 0, 0, 0}},
        {"vertical difference 1 in a field",
         true,
         [](Picture& p) { p.Block(1, 0, 3).mvL0[1] = -1; },
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"another reference picture",
         false,
         [](Picture& p) { p.Block(2, 3, 1).canonL0 = 2; },
         {0, 1, 0, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"another index naming the same picture",
         false,
         [](Picture& p) { p.Block(2, 3, 1).refIdxL0 = 3; },
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"the same picture through list 1",
         false,
         [](Picture& p) {
             BiPartSrcDescriptor& d = p.Block(2, 3, 2);
             d.refIdxL0 = kRefIdxNone;
             d.canonL0 = 0;
             d.refIdxL1 = 0;
             d.canonL1 = 1;
         },
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"two vectors against one",
         false,
         [](Picture& p) {
             BiPartSrcDescriptor& d = p.Block(2, 3, 3);
             d.refIdxL1 = 0;
             d.canonL1 = 2;
         },
         {0, 0, 0, 1},
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"two pictures, lists swapped, vectors paired by picture",
         false,
         [](Picture& p) {
             p.All(2, [](BiPartSrcDescriptor& d) {
                 d.refIdxL1 = 0, d.canonL1 = 2, d.mvL0[0] = 8, d.mvL1[0] = -8;
             });
             p.All(3, [](BiPartSrcDescriptor& d) {
                 d.canonL0 = 2, d.refIdxL1 = 0, d.canonL1 = 1, d.mvL0[0] = -8, d.mvL1[0] = 8;
             });
         },
         {0, 0, 0, 0},
         {1, 1, 1, 1},
         {0, 0, 0, 0}},
        {"one picture twice: either pairing may match",
         false,
         [](Picture& p) {
             p.All(2, [](BiPartSrcDescriptor& d) { d.refIdxL1 = 0, d.canonL1 = 1, d.mvL0[0] = 8; });
             p.All(3, [](BiPartSrcDescriptor& d) { d.refIdxL1 = 0, d.canonL1 = 1, d.mvL1[0] = 8; });
         },
         {0, 0, 0, 0},
         {1, 1, 1, 1},
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Picture p(2, false, c.fieldPic);
        c.set(p);
        const MbEdgeStrengths s = p.Strengths(3);
        EXPECT_EQ(s.flags & (kEdgeLeft | kEdgeTop), kEdgeLeft | kEdgeTop) << c.what;
        EXPECT_EQ(Line(s.v[0], 4, 4), c.left) << c.what;
        EXPECT_EQ(Line(s.h[0], 4), c.top) << c.what;
        EXPECT_EQ(Line(s.v[1], 4, 4), c.internalV1) << c.what;
    }
}

TEST(H264DeblockStrengths, FilterControlOfTheSlice) {
    {
        Picture p(2, false, false);
        p.lf.slices[0].filterControl = 1;
        EXPECT_EQ(p.Strengths(3).flags, kEdgeSkip);
    }
    {
        // Control 2: no edge with another slice; control 0 filters across it.
        Picture p(2, false, false);
        p.lf.sliceIndex[2] = 1;
        p.lf.slices[0].filterControl = 2;
        EXPECT_EQ(p.Strengths(3).flags, kEdgeTop);
        p.lf.slices[0].filterControl = 0;
        EXPECT_EQ(p.Strengths(3).flags, kEdgeTop | kEdgeLeft);
    }
    {
        // The first row and column have no top and left edges.
        Picture p(2, false, false);
        EXPECT_EQ(p.Strengths(0).flags, 0);
    }
}

// A range of macroblocks gets what each macroblock gets alone, whichever slices of which
// controls share it (a range wholly in slices that filter nothing takes a shortcut).
TEST(H264DeblockStrengths, RangeOfMixedFilterControls) {
    struct Case {
        const char* what;
        uint16_t slice[6];   // slice index by raster
        uint8_t control[2];  // filter control of slices 0 and 1
    };
    const Case cases[] = {
        {"one slice filtering none", {0, 0, 0, 0, 0, 0}, {1, 0}},
        {"two slices filtering none", {0, 0, 0, 1, 1, 1}, {1, 1}},
        {"the last macroblock in a filtering slice", {0, 0, 0, 0, 0, 1}, {1, 0}},
        {"the first macroblock in a filtering slice", {1, 0, 0, 0, 0, 0}, {1, 0}},
        {"a slice stopping at its edges after one filtering none", {0, 0, 0, 1, 1, 1}, {1, 2}},
        {"a slice index past the table", {0, 0, 60000, 0, 0, 0}, {1, 0}},
        {"every slice filtering", {0, 0, 0, 1, 1, 1}, {0, 2}},
    };
    for (const Case& c : cases) {
        Picture p(3, false, false);
        p.Intra(2);
        p.Intra(5);
        p.All(3, [](BiPartSrcDescriptor& d) { d.mvL0[0] = 8; });
        for (uint32_t r = 0; r < 6; ++r)
            p.lf.sliceIndex[r] = c.slice[r];
        p.lf.slices[0].filterControl = c.control[0];
        p.lf.slices[1].filterControl = c.control[1];
        DeblockPicture pic{};
        pic.lf = &p.lf;
        pic.motion = &p.mv;
        std::vector<MbEdgeStrengths> range(6);
        std::memset(range.data(), 0x5A, range.size() * sizeof range[0]);
        Deblock_ComputeStrengthsOfRange(pic, 0, 6, range.data());
        for (uint32_t a = 0; a < 6; ++a) {
            MbEdgeStrengths alone;
            Deblock_ComputeStrengths(pic, a, &alone);
            EXPECT_EQ(std::memcmp(&alone, &range[a], sizeof alone), 0) << c.what << ", macroblock " << a;
        }
    }
}

// MBAFF frames of two pair rows: rasters 0-3 the top pair row (row 0 the pairs' top
// macroblocks, row 1 their bottom ones), 4-7 the second.
TEST(H264DeblockStrengths, MbaffPairsOfTheOtherKind) {
    auto pairKinds = [](Picture& p, uint32_t pairRow, uint32_t x, uint8_t state) {
        p.lf.fieldState[(2 * pairRow) * 2 + x] = p.lf.fieldState[(2 * pairRow + 1) * 2 + x] = state;
    };
    {
        // A frame pair right of a field pair: every line's strength at least 1; a line whose
        // sample on the left lies in an intra field macroblock 4 (the bottom field: odd lines).
        Picture p(4, true, false);
        for (uint32_t x = 0; x < 2; ++x)
            for (uint32_t pr = 0; pr < 2; ++pr)
                pairKinds(p, pr, x, x == 0 ? 2 : 1);
        p.Intra(6);  // the left pair's bottom field macroblock (second pair row)
        const MbEdgeStrengths s = p.Strengths(5);  // the top frame macroblock of the right pair
        EXPECT_TRUE(s.flags & kEdgeLeftMixed);
        for (int line = 0; line < 16; ++line)
            EXPECT_EQ(s.v[0][line], line & 1 ? 4 : 1) << "line " << line;
    }
    {
        // A field pair right of a frame pair: lines 0-7 of each field macroblock meet the
        // left top macroblock, 8-15 the bottom one; coefficients in the bottom one's block
        // (3, 1) make lines 10 and 11 of the top field macroblock 2 (pair lines 20 and 22).
        Picture p(4, true, false);
        for (uint32_t pr = 0; pr < 2; ++pr) {
            pairKinds(p, pr, 0, 1);
            pairKinds(p, pr, 1, 2);
        }
        p.lf.nonZeroLuma[6] = 1u << BlkIdx(3, 1);
        const MbEdgeStrengths s = p.Strengths(5);
        std::vector<int> expected(16, 1);
        expected[10] = expected[11] = 2;
        EXPECT_EQ(Line(s.v[0], 16), expected);
    }
    {
        // A frame macroblock under a field pair: its top edge once per field, with 1 for
        // inter macroblocks and 3 (not 4) where one is intra.
        Picture p(4, true, false);
        pairKinds(p, 0, 1, 2);
        pairKinds(p, 1, 1, 1);
        p.Intra(3);  // the field pair's bottom macroblock
        const MbEdgeStrengths s = p.Strengths(5);
        EXPECT_TRUE(s.flags & kEdgeTopTwoFields);
        EXPECT_EQ(Line(s.h[0], 4), std::vector<int>({1, 1, 1, 1}));
        EXPECT_EQ(Line(s.top2, 4), std::vector<int>({3, 3, 3, 3}));
    }
    {
        // Field macroblocks: intra top edges are 3, vertical edges 4; vertical vector
        // differences count in field units (2 is enough).
        Picture p(4, true, false);
        for (uint32_t pr = 0; pr < 2; ++pr)
            for (uint32_t x = 0; x < 2; ++x)
                pairKinds(p, pr, x, 2);
        p.Block(5, 0, 2).mvL0[1] = 2;
        MbEdgeStrengths s = p.Strengths(5);
        EXPECT_EQ(Line(s.h[2], 4), std::vector<int>({1, 0, 0, 0}));
        p.Intra(1);  // the top field macroblock of the pair above
        s = p.Strengths(5);
        EXPECT_FALSE(s.flags & kEdgeTopTwoFields);
        EXPECT_EQ(Line(s.h[0], 4), std::vector<int>({3, 3, 3, 3}));
        p.Intra(4);
        s = p.Strengths(5);
        EXPECT_EQ(Line(s.v[0], 4, 4), std::vector<int>({4, 4, 4, 4}));
    }
}

// Random pictures of every kind (frame, field, MBAFF with pairs of both kinds; intra and
// inter macroblocks split in 1 to 16 partitions that share or differ in references and
// vectors near the thresholds; coefficients, 8x8 transforms, filter controls 0, 1, 2 over
// three slices): the per-macroblock strengths, one by one and through ranges, equal those of
// the plain computation.
TEST(H264DeblockStrengths, FastComputationEqualsThePlainOneOnRandomPictures) {
    constexpr uint32_t W = 3, H = 4;
    std::mt19937 rng(66);
    auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    for (int round = 0; round < 300; ++round) {
        const int kind = round % 3;  // frame, field, MBAFF
        struct Owned {
            LoopFilterInfo lf{};
            ~Owned() { LoopFilter_Destroy(&lf); }
        } owned;
        LoopFilterInfo& lf = owned.lf;
        ASSERT_EQ(LoopFilter_Construct(&lf, W, H), 0);
        lf.fieldPic = kind == 1;
        lf.mbaffFrame = kind == 2;
        for (uint32_t s = 0; s < 3; ++s) {
            const uint32_t control = pick(4) == 0 ? 1 + pick(2) : 0;
            ASSERT_EQ(LoopFilter_NoteSliceParameters(&lf, s, 0, control, 0, 0, nullptr, nullptr), 0);
        }
        FrameMotionVectorCache mv{};
        std::vector<BiPartSrcDescriptor> pool(16 * W * H);
        std::vector<BiPartSrcDescriptor*> parts(W * H);
        mv.numMbs = W * H;
        mv.widthInMbs = W;
        mv.mbParts = parts.data();
        auto addrOf = [&](uint32_t raster) {
            if (kind != 2) return raster;
            const uint32_t row = raster / W, x = raster % W;
            return (row / 2) * 2 * W + 2 * x + (row & 1);
        };
        for (uint32_t r = 0; r < W * H; ++r) {
            const uint32_t row = r / W, x = r % W;
            lf.sliceIndex[r] = static_cast<uint16_t>(pick(3));
            if (kind == 2 && (row & 1) == 0) lf.fieldState[r] = lf.fieldState[r + W] = 1 + pick(2);
            lf.transform8x8[r] = pick(3) == 0;
            lf.nonZeroLuma[r] = pick(2) ? 0 : (rng() & rng() & 0xFFFF);
            // Partitions: 16x16, 16x8, 8x16, 8x8, 4x4.
            const uint32_t split = pick(5);
            for (uint32_t b = 0; b < 16; ++b) {
                BiPartSrcDescriptor& d = pool[16 * r + b];
                d = BiPartSrcDescriptor{};
                d.refIdxL0 = static_cast<uint8_t>(pick(3) == 0 ? kRefIdxNone : pick(2));
                d.refIdxL1 = static_cast<uint8_t>(pick(2) == 0 ? kRefIdxNone : pick(2));
                d.canonL0 = static_cast<uint8_t>(1 + pick(2));
                d.canonL1 = static_cast<uint8_t>(1 + pick(2));
                for (int16_t* v : {d.mvL0, d.mvL1}) {
                    v[0] = static_cast<int16_t>(pick(9)) - 4;
                    v[1] = static_cast<int16_t>(pick(9)) - 4;
                }
                if (b > 0 && pick(3) == 0) d = pool[16 * r + b - 1];  // same motion, another partition
            }
            for (uint32_t by = 0; by < 4; ++by) {
                for (uint32_t bx = 0; bx < 4; ++bx) {
                    const uint32_t part = split == 0   ? 0
                                          : split == 1 ? by / 2
                                          : split == 2 ? bx / 2
                                          : split == 3 ? 2 * (by / 2) + bx / 2
                                                       : 4 * by + bx;
                    lf.grid[(4 * row + by) * 4 * W + 4 * x + bx] = &pool[16 * r + part];
                }
            }
            parts[addrOf(r)] = pick(5) == 0 ? &mv.shared[pick(3)] : &pool[16 * r];
        }
        for (const bool standard : {false, true}) {
            DeblockPicture pic{};
            pic.lf = &lf;
            pic.motion = &mv;
            pic.standardFilter = standard;
            for (uint32_t a = 0; a < W * H; ++a) {
                MbEdgeStrengths fast, plain;
                std::memset(&fast, 0xAA, sizeof fast);
                Deblock_ComputeStrengths(pic, a, &fast);
                Deblock_ComputeStrengthsPlain(pic, a, &plain);
                ASSERT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0)
                    << "round " << round << " kind " << kind << " address " << a << " standard " << standard;
            }
            // The same through the range walk the filter's tasks use, over two ranges cut at
            // a random macroblock, so that a range starts inside a row and crosses row ends.
            std::vector<MbEdgeStrengths> ranged(W * H);
            std::memset(ranged.data(), 0xAA, ranged.size() * sizeof ranged[0]);
            const uint32_t cut = 1 + pick(W * H - 1);
            Deblock_ComputeStrengthsOfRange(pic, 0, cut, ranged.data());
            Deblock_ComputeStrengthsOfRange(pic, cut, W * H, ranged.data());
            for (uint32_t a = 0; a < W * H; ++a) {
                MbEdgeStrengths plain;
                Deblock_ComputeStrengthsPlain(pic, a, &plain);
                ASSERT_EQ(std::memcmp(&ranged[a], &plain, sizeof plain), 0)
                    << "round " << round << " kind " << kind << " address " << a << " cut " << cut;
            }
        }
    }
}

}  // namespace
