// The graphics coding engine on pictures built in place: the codes it chooses (runs and their limits,
// repeats and where they may stand, the colour caches with their order and rewritten places), the edges of
// pictures that end inside a block, and that every picture it codes decodes to itself.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "codecs/image/graphics/graphics_coder.h"
#include "codecs/image/graphics/graphics_decode.h"
#include "codecs/image/graphics/graphics_format.h"
#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An 8-bit picture of w x h, rows of exactly w bytes.
struct Picture {
    int w, h;
    Bytes px;
    Picture(int width, int height, uint8_t fill = 0) : w(width), h(height), px(static_cast<size_t>(width) * height, fill) {}
    uint8_t& At(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
    // Pixel i (row order) of block (bx, by), where it lies inside the picture.
    void Block(int bx, int by, const std::function<uint8_t(int)>& value) {
        for (int i = 0; i < 16; ++i) {
            const int x = 4 * bx + i % 4, y = 4 * by + i / 4;
            if (x < w && y < h) At(x, y) = value(i);
        }
    }
};

struct Coder {
    SMCCoderState c;
    Coder() { EXPECT_EQ(OpenCCaches(&c), kErrNone); }
    ~Coder() { CloseCCaches(&c); }
    // The codes of one frame (the caches emptied first, as a frame's first band does).
    Bytes Code(const Picture& p, const Picture* previous = nullptr) {
        ResetCCaches(&c);
        ResetCCachesCopyback(&c);
        const int across = SMCBlocksAcross(p.w), rows = SMCBlocksDown(p.h);
        c.sourcePosition = p.px.data();
        c.sourceRowBytes = p.w;
        c.previousPosition = previous != nullptr ? previous->px.data() : nullptr;
        c.previousRowBytes = p.w;
        c.blocksAcross = static_cast<UInt16>(across);
        c.rightEdgeMask = p.w % 4 == 0 ? 0 : ~0u << (32 - 8 * (p.w % 4));
        c.blockRows = static_cast<UInt16>(rows);
        c.lastRows = static_cast<UInt16>(p.h % 4);
        c.headerFlags = previous != nullptr ? 0xE0000000u : 0xA0000000u;
        c.skippedBlocks = 0;
        c.runState = kSMCRunNone;
        c.runCount = -1;
        Bytes out(static_cast<size_t>(SMCMaxFrameBytes(across, rows)));
        c.outputPosition = out.data();
        SMCCompress8(&c);
        out.resize(static_cast<size_t>(c.outputPosition - out.data()));
        return out;
    }
};

// The codes decoded onto `onto` (the previous picture, or anything for a frame without skips): the picture
// of whole blocks they give, cut to w x h.
Picture Decode(const Bytes& codes, int w, int h, const Picture* onto = nullptr) {
    const int across = SMCBlocksAcross(w), rows = SMCBlocksDown(h);
    const int32_t rowBytes = 4 * across;
    Bytes pixels(static_cast<size_t>(rowBytes) * 4 * rows, 0);
    if (onto != nullptr)
        for (int y = 0; y < h; ++y)
            std::memcpy(&pixels[static_cast<size_t>(y) * rowBytes], &onto->px[static_cast<size_t>(y) * w], w);
    Bytes caches[3] = {Bytes(512), Bytes(1024), Bytes(2048)};
    SMCDecodeState s;
    s.dataPosition = codes.data();
    s.dataEnd = codes.data() + codes.size();
    s.destPosition = pixels.data();
    s.bandEnd = pixels.data() + pixels.size();
    s.rowBytes = rowBytes;
    s.blocksAcross = static_cast<UInt16>(across);
    s.blockRows = static_cast<UInt16>(rows);
    s.twoColourCache = caches[0].data();
    s.fourColourCache = caches[1].data();
    s.eightColourCache = caches[2].data();
    SMCDECOMPRESS8(&s);
    EXPECT_FALSE(s.stopped);
    EXPECT_EQ(s.dataPosition, codes.data() + codes.size()) << "every code read";
    Picture out(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&out.px[static_cast<size_t>(y) * w], &pixels[static_cast<size_t>(y) * rowBytes], w);
    return out;
}


TEST(GraphicsCoder, OneColourAndSixteenColourRunsEndAtTheirLimits) {
    const struct {
        int blocks;
        bool sixteen;
        Bytes codes;
    } cases[] = {
        {16, false, {0x6F, 9}},
        {17, false, {0x70, 0x10, 9}},
        {256, false, {0x70, 0xFF, 9}},
        {257, false, {0x70, 0xFF, 9, 0x60, 9}},
    };
    for (const auto& k : cases) {
        Picture p(4 * k.blocks, 4, 9);
        Coder coder;
        EXPECT_EQ(coder.Code(p), k.codes) << k.blocks;
    }
    // Seventeen blocks of sixteen values: a run of 16 and a run of 1.
    Picture p(68, 4);
    for (int b = 0; b < 17; ++b)
        p.Block(b, 0, [b](int i) { return static_cast<uint8_t>(15 * b + i); });
    Coder coder;
    const Bytes codes = coder.Code(p);
    ASSERT_EQ(codes.size(), 2 + 17 * 16u);
    EXPECT_EQ(codes[0], 0xEF);
    EXPECT_EQ(codes[1 + 16 * 16], 0xE0);
    EXPECT_EQ(Decode(codes, p.w, p.h).px, p.px);
}

TEST(GraphicsCoder, RepeatsNeverBeginARowAndPairsNeedTwoBlocksToTheirLeft) {
    // A row of one two-colour block four times: the first is coded, the rest repeat it.
    Picture same(16, 4);
    for (int b = 0; b < 4; ++b)
        same.Block(b, 0, [](int i) { return static_cast<uint8_t>(i % 3 ? 3 : 7); });
    Coder c1;
    const Bytes one = c1.Code(same);
    ASSERT_EQ(one.size(), 6u);
    EXPECT_EQ(one[0], 0x80);
    EXPECT_EQ(one[5], 0x22) << "three repeats of one block";
    EXPECT_EQ(c1.c.headerFlags & kSMCHeaderNoRepeats, 0u);
    // Blocks A B A B A B: the pair repeats from the third block on, twice.
    Picture pairs(24, 4);
    for (int b = 0; b < 6; ++b)
        pairs.Block(b, 0, [b](int i) { return static_cast<uint8_t>(b % 2 ? (i % 2 ? 1 : 2) : (i % 4 ? 3 : 4)); });
    Coder c2;
    const Bytes twice = c2.Code(pairs);
    EXPECT_EQ(twice.back(), 0x41) << "two pairs";
    EXPECT_EQ(Decode(twice, pairs.w, pairs.h).px, pairs.px);
    // The second row of the same picture starts over: its first block is coded by its colours.
    Picture rows(8, 8);
    for (int y = 0; y < 2; ++y)
        for (int b = 0; b < 2; ++b)
            rows.Block(b, y, [](int i) { return static_cast<uint8_t>(i % 2 ? 5 : 6); });
    Coder c3;
    const Bytes r = c3.Code(rows);
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[5], 0x20);
    EXPECT_EQ(r[6], 0x90) << "the second row's first block takes its pair from the cache";
    EXPECT_EQ(r[10], 0x20);
}

TEST(GraphicsCoder, ABlockLikeItsLeftNeighbourAfterASkipIsCodedByItsColours) {
    Picture prev(8, 4), cur(8, 4);
    cur.Block(0, 0, [](int i) { return static_cast<uint8_t>(i % 2 ? 1 : 2); });
    cur.Block(1, 0, [](int i) { return static_cast<uint8_t>(i % 2 ? 1 : 2); });
    prev.Block(0, 0, [](int i) { return static_cast<uint8_t>(i % 2 ? 1 : 2); });
    Coder coder;
    const Bytes codes = coder.Code(cur, &prev);
    EXPECT_EQ(codes, (Bytes{0x00, 0x80, 2, 1, 0x55, 0x55}));
    EXPECT_EQ(coder.c.skippedBlocks, 1u);
    EXPECT_EQ(coder.c.headerFlags, 0x60000000u) << "bit 31 cleared by the skip";
}

TEST(GraphicsCoder, APairTakesItsCachedOrderAndANewFrameStartsOver) {
    // Row 0: two blocks of 3 and 7, both starting with 3. Row 1: one colour, then a block of 3 and 7
    // starting with 7.
    Picture p(8, 8);
    p.Block(0, 0, [](int i) { return static_cast<uint8_t>(i < 8 ? 3 : 7); });
    p.Block(1, 0, [](int i) { return static_cast<uint8_t>(i % 2 ? 7 : 3); });
    p.Block(0, 1, [](int) { return uint8_t{1}; });
    p.Block(1, 1, [](int i) { return static_cast<uint8_t>(i % 4 == 0 ? 7 : 3); });
    Coder coder;
    const Bytes codes = coder.Code(p);
    const Bytes want = {0x81, 3, 7, 0x00, 0xFF, 0x55, 0x55, 0x60, 1, 0x90, 0, 0x88, 0x88};
    EXPECT_EQ(codes, want);
    EXPECT_EQ(coder.Code(p), want) << "the next frame's caches are empty again: 0x8n once more";
    EXPECT_EQ(Decode(codes, 8, 8).px, p.px);
}

TEST(GraphicsCoder, AFourColourSetGainsAColourInTheSlotAlreadyWritten) {
    // Row 0: a block of three colours {1, 2, 3}. Row 1: a one-colour block, then {1, 2, 3, 4}.
    Picture p(8, 8);
    p.Block(0, 0, [](int i) { return static_cast<uint8_t>(1 + i % 3); });
    p.Block(1, 0, [](int) { return uint8_t{9}; });
    p.Block(0, 1, [](int) { return uint8_t{8}; });
    p.Block(1, 1, [](int i) { return static_cast<uint8_t>(1 + i % 4); });
    Coder coder;
    const Bytes codes = coder.Code(p);
    ASSERT_EQ(codes[0], 0xA0);
    EXPECT_EQ(codes[4], 4) << "the set's fourth place, written unused, now holds the second run's colour";
    const size_t second = 1 + 4 + 4 + 2 + 2;
    ASSERT_GT(codes.size(), second + 1);
    EXPECT_EQ(codes[second], 0xB0);
    EXPECT_EQ(codes[second + 1], 0);
    EXPECT_EQ(Decode(codes, 8, 8).px, p.px);
}

TEST(GraphicsCoder, ALastBlockPastTheRightEdgeRunsAloneAndComparesOnlyItsPixels) {
    // Width 6: two blocks a row; the second's columns 2 and 3 repeat its top-left pixel.
    Picture p(6, 4, 5), prev(6, 4, 5);
    Coder coder;
    EXPECT_EQ(coder.Code(p), (Bytes{0x60, 5, 0x60, 5})) << "not one run of two";
    // Against a previous frame equal inside the picture: both blocks are skipped.
    EXPECT_EQ(coder.Code(p, &prev), (Bytes{0x00, 0x00}));
    EXPECT_EQ(coder.c.skippedBlocks, 2u);
    // The edge block's padding takes its top-left pixel: two colours inside give a two-colour code whose
    // outside columns carry the first place.
    p.Block(1, 0, [](int i) { return static_cast<uint8_t>(i / 4 % 2 ? 6 : 7); });
    const Bytes codes = coder.Code(p);
    ASSERT_EQ(codes.size(), 7u);
    EXPECT_EQ(codes[2], 0x80);
    EXPECT_EQ(LoadBE16(&codes[5]), 0x0C0Cu) << "the columns outside take the first place, of the top-left 7";
    EXPECT_EQ(Decode(codes, 6, 4).px, p.px);
}

TEST(GraphicsCoder, ALastBlockRowBelowThePicturesEndCodesItsLinesFromTheTopLeftPixel) {
    // Height 10: the third block row has 2 lines. Its lines 2 and 3 are the blocks' top-left values.
    Picture p(4, 10), prev(4, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 4; ++x)
            p.At(x, y) = static_cast<uint8_t>(y < 8 ? 40 + x + 4 * y : x == 0 ? 1 : 2);
    prev = p;
    Coder coder;
    const Bytes codes = coder.Code(p);
    // Row 2: values 1 2 2 2 / 1 2 2 2 / padded 1 1 1 1 / 1 1 1 1: two colours, flags 0111 0111 0000 0000.
    const Bytes tail(codes.end() - 5, codes.end());
    EXPECT_EQ(tail, (Bytes{0x80, 1, 2, 0x77, 0x00}));
    EXPECT_EQ(Decode(codes, 4, 10).px, p.px);
    // Only the two lines inside take part in the skip test.
    EXPECT_EQ(coder.Code(p, &prev), (Bytes{0x00, 0x00, 0x00}));
}

TEST(GraphicsCoder, WithoutAPreviousFrameNothingIsSkippedAndBit31Stays) {
    Picture p(16, 8, 3);
    Coder coder;
    coder.Code(p);
    EXPECT_EQ(coder.c.skippedBlocks, 0u);
    EXPECT_NE(coder.c.headerFlags & kSMCHeaderNoSkips, 0u);
}

TEST(GraphicsCoder, PicturesOfEveryKindCodeToThemselves) {
    // Random pictures of a few colours (so that every kind of block and cache reuse turns up), odd sizes,
    // coded alone and against a previous frame that shares some blocks.
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (const auto& [w, h] : {std::pair{1, 1}, {5, 3}, {13, 10}, {64, 48}, {67, 9}}) {
        for (int colours : {2, 5, 9, 40}) {
            Picture prev(w, h), cur(w, h);
            for (auto& v : prev.px)
                v = static_cast<uint8_t>(next() % colours);
            cur = prev;
            for (int by = 0; by < SMCBlocksDown(h); ++by)
                for (int bx = 0; bx < SMCBlocksAcross(w); ++bx)
                    if (next() % 3 == 0) {
                        const uint8_t base = static_cast<uint8_t>(next() % 200);
                        const int n = 1 + static_cast<int>(next() % colours);
                        cur.Block(bx, by, [&](int) { return static_cast<uint8_t>(base + next() % n); });
                    }
            Coder coder;
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(colours));
            EXPECT_EQ(Decode(coder.Code(cur), w, h).px, cur.px);
            EXPECT_EQ(Decode(coder.Code(cur, &prev), w, h, &prev).px, cur.px);
        }
    }
}

}  // namespace
