// Runs of zero-motion skipped macroblocks: the row segments copied from the reference (or
// averaged from two), and the runs that cannot be rebuilt this way.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/inter/zero_mv_group.h"
#include "host/core/status.h"

using namespace h264;

namespace {

// With 11 by 9 macroblocks the luma is 176 by 144 samples and raster addresses run from 0 to 98.
// The two sizes differ, so mixing up width and height gives wrong addresses.
constexpr int kW = 11, kH = 9;  // macroblocks

// Owns the three frames, while mb holds raw pointers to them and to this object's own lists, so mb
// must not be used after the object is gone.
struct Pictures {
    std::unique_ptr<Frame> cur = std::make_unique<Frame>();
    std::unique_ptr<Frame> ref0 = std::make_unique<Frame>();
    std::unique_ptr<Frame> ref1 = std::make_unique<Frame>();
    BufMgtRefLists lists{};
    MacroBlock mb{};
    Pictures() {
        for (Frame* f : {cur.get(), ref0.get(), ref1.get()})
            EXPECT_EQ(ConstructFramePixels(kW * 16, kH * 16, &f->pixels, 1), 0);
        // The cast wraps modulo 256: at x = 40, y = 0 the value 280 is stored as 24. Each
        // reference has its own slopes, so samples taken from the wrong list or position generally
        // differ.
        Fill(ref0.get(), [](int x, int y) { return static_cast<uint8_t>(x * 7 + y * 3); });
        Fill(ref1.get(), [](int x, int y) { return static_cast<uint8_t>(x + y * 11 + 5); });
        // The constant 1 marks samples that no run has written.
        Fill(cur.get(), [](int, int) { return uint8_t{1}; });
        lists.refPicList0[0] = ref0.get();
        lists.refPicList1[0] = ref1.get();
        mb.currFrame = cur.get();
        mb.refLists = &lists;
        mb.refPicList1 = lists.refPicList1;
    }
    ~Pictures() {
        for (Frame* f : {cur.get(), ref0.get(), ref1.get()})
            DestroyFramePixels(&f->pixels);
    }
    template <typename Fn>
    static void Fill(Frame* f, Fn fn) {
        FramePixels& p = f->pixels;
        for (int y = 0; y < kH * 16; ++y)
            for (int x = 0; x < kW * 16; ++x)
                p.lumaOrigin[y * p.lumaStride + x] = fn(x, y);
        // Chroma rows are as wide in bytes as luma rows, but there are half as many. The shifted
        // arguments make the gradients differ from luma at equal coordinates, by 7 + 6 = 13 in
        // ref0.
        for (int y = 0; y < kH * 8; ++y)
            for (int x = 0; x < kW * 16; ++x)
                p.chromaOrigin[y * p.chromaStride + x] = fn(x + 1, y + 2);
    }
    // Whether every sample of macroblock (mx, my) of the current picture equals expect(a, b).
    template <typename Fn>
    bool MbIs(int mx, int my, Fn expect) const {
        const FramePixels &c = cur->pixels, &a = ref0->pixels, &b = ref1->pixels;
        for (int y = 16 * my; y < 16 * my + 16; ++y)
            for (int x = 16 * mx; x < 16 * mx + 16; ++x) {
                // One index serves all three frames, which relies on equal strides; the
                // constructor builds them with identical dimensions.
                const ptrdiff_t i = y * c.lumaStride + x;
                if (c.lumaOrigin[i] != expect(a.lumaOrigin[i], b.lumaOrigin[i])) return false;
            }
        for (int y = 8 * my; y < 8 * my + 8; ++y)
            for (int x = 16 * mx; x < 16 * mx + 16; ++x) {
                const ptrdiff_t i = y * c.chromaStride + x;
                if (c.chromaOrigin[i] != expect(a.chromaOrigin[i], b.chromaOrigin[i])) return false;
            }
        return true;
    }
};

// start and end are {x, y} in macroblocks, both included in the run; pair holds the list 0 index,
// then the list 1 index.
struct RunCase {
    const char* name;
    uint32_t start[2], end[2];
    uint8_t pair[2];
};

TEST(H264ZeroMvGroup, RunsCopyOrAverageTheirRowSegments) {
    const RunCase cases[] = {
        {"the whole picture from list 0", {0, 0}, {10, 8}, {0, kRefIdxNone}},
        {"(5, 2) to (3, 4)", {5, 2}, {3, 4}, {0, kRefIdxNone}},
        {"within one row", {2, 6}, {7, 6}, {0, kRefIdxNone}},
        {"from list 1 alone", {9, 1}, {1, 2}, {kRefIdxNone, 0}},
        {"both lists averaged", {3, 0}, {4, 3}, {0, 0}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh picture, or samples written by the previous run would fail the
        // untouched check.
        Pictures p;
        ASSERT_EQ(MotionCompGroupOfZeroMv16x16Mbs(&p.mb, c.start, c.end, c.pair), 0);
        // (5, 2) to (3, 4) becomes 27 to 47, which is 21 macroblocks: six ending row 2, all eleven
        // of row 3 and four starting row 4.
        const uint32_t first = c.start[1] * kW + c.start[0], last = c.end[1] * kW + c.end[0];
        for (uint32_t a = 0; a < kW * kH; ++a) {
            const int mx = static_cast<int>(a % kW), my = static_cast<int>(a / kW);
            bool ok;
            if (a < first || a > last)
                ok = p.MbIs(mx, my, [](int, int) { return 1; });
            else if (c.pair[0] != kRefIdxNone && c.pair[1] != kRefIdxNone)
                ok = p.MbIs(mx, my, [](int x, int y) { return (x + y + 1) >> 1; });
            else if (c.pair[0] != kRefIdxNone)
                ok = p.MbIs(mx, my, [](int x, int) { return x; });
            else
                ok = p.MbIs(mx, my, [](int, int y) { return y; });
            EXPECT_TRUE(ok) << "macroblock " << a;
        }
    }
}

TEST(H264ZeroMvGroup, AverageRoundsUp) {
    Pictures p;
    Pictures::Fill(p.ref0.get(), [](int, int) { return uint8_t{10}; });
    Pictures::Fill(p.ref1.get(), [](int, int) { return uint8_t{13}; });
    // Equal start and end make a run of one macroblock.
    const uint32_t at[2] = {4, 4};
    const uint8_t pair[2] = {0, 0};
    ASSERT_EQ(MotionCompGroupOfZeroMv16x16Mbs(&p.mb, at, at, pair), 0);
    // (10 + 13 + 1) >> 1 is 12, where truncation would give 11.
    EXPECT_TRUE(p.MbIs(4, 4, [](int, int) { return 12; }));
}

TEST(H264ZeroMvGroup, RunsThatCannotBeRebuiltSoAreRefused) {
    Pictures p;
    // As addresses, s is 33, e is 22 and so lies before it, and ok is 34; beyond names row 9, one
    // past the last.
    const uint32_t s[2] = {0, 3}, e[2] = {0, 2}, ok[2] = {1, 3}, beyond[2] = {0, 9};
    // Only entry 0 of each list is filled, so index 5 has no picture set by the fixture.
    const uint8_t none[2] = {kRefIdxNone, kRefIdxNone}, l0[2] = {0, kRefIdxNone},
                  missing[2] = {5, kRefIdxNone};
    EXPECT_EQ(MotionCompGroupOfZeroMv16x16Mbs(&p.mb, s, ok, none), kErrH264Invalid);
    EXPECT_EQ(MotionCompGroupOfZeroMv16x16Mbs(&p.mb, s, e, l0), kErrH264Invalid);
    EXPECT_EQ(MotionCompGroupOfZeroMv16x16Mbs(&p.mb, s, beyond, l0), kErrH264Invalid);
    EXPECT_EQ(MotionCompGroupOfZeroMv16x16Mbs(&p.mb, s, ok, missing), kErrH264Invalid);
    // Set last, so the earlier refusals cannot come from this flag.
    p.mb.fieldPicFlag = 1;
    EXPECT_EQ(MotionCompGroupOfZeroMv16x16Mbs(&p.mb, s, ok, l0), kErrH264Invalid);
    // Macroblock (0, 3) starts every run above, so its unchanged samples show that no refused call
    // wrote there.
    EXPECT_TRUE(p.MbIs(0, 3, [](int, int) { return 1; }));
}

}  // namespace
