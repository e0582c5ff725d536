// The main-header walk, the 'ihdr' search and the choice of the decoded resolution, on
// code-stream headers built here.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/jpeg2000/jp2_header.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

struct Geometry {
    uint32_t width = 2048, height = 1536, x0 = 0, y0 = 0, tileWidth = 0, tileHeight = 0;
    uint16_t components = 3;
    uint8_t levels = 5;  // decomposition levels
    uint16_t layers = 4;
    size_t commentBytes = 0;  // a COM segment before SIZ
};

// SOC, an optional COM, SIZ, COD, QCD and the first bytes of a tile-part.
std::vector<uint8_t> MainHeader(const Geometry& g) {
    std::vector<uint8_t> b;
    Put16(b, 0xFF4F);
    if (g.commentBytes > 0) {
        Put16(b, 0xFF64);
        Put16(b, static_cast<uint32_t>(g.commentBytes + 4));
        Put16(b, 1);
        b.insert(b.end(), g.commentBytes, 'x');
    }
    Put16(b, 0xFF51);
    Put16(b, 38 + 3 * g.components);
    Put16(b, 0);
    Put32(b, g.width);
    Put32(b, g.height);
    Put32(b, g.x0);
    Put32(b, g.y0);
    Put32(b, g.tileWidth ? g.tileWidth : g.width);
    Put32(b, g.tileHeight ? g.tileHeight : g.height);
    Put32(b, 0);
    Put32(b, 0);
    Put16(b, g.components);
    for (int c = 0; c < g.components; ++c) {
        b.push_back(7);
        b.push_back(1);
        b.push_back(1);
    }
    Put16(b, 0xFF52);
    Put16(b, 12);
    b.push_back(0);
    b.push_back(0);
    Put16(b, g.layers);
    b.push_back(1);
    b.push_back(g.levels);
    b.push_back(4);
    b.push_back(4);
    b.push_back(0);
    b.push_back(1);
    Put16(b, 0xFF5C);
    Put16(b, 3);
    b.push_back(0x40);
    Put16(b, 0xFF90);
    Put16(b, 10);
    b.insert(b.end(), 8, 0);
    return b;
}

TEST(JP2MainHeader, ReadsSIZAndCOD) {
    Geometry g;
    g.width = 1000;
    g.height = 700;
    g.x0 = 10;
    g.y0 = 20;
    g.tileWidth = 256;
    g.tileHeight = 128;
    const std::vector<uint8_t> b = MainHeader(g);
    JP2MainHeader h;
    ASSERT_TRUE(ReadJP2MainHeader(b.data(), b.size(), &h));
    EXPECT_EQ(h.xsiz, 1000u);
    EXPECT_EQ(h.ysiz, 700u);
    EXPECT_EQ(h.xosiz, 10u);
    EXPECT_EQ(h.yosiz, 20u);
    EXPECT_EQ(h.xtsiz, 256u);
    EXPECT_EQ(h.ytsiz, 128u);
    EXPECT_EQ(h.csiz, 3);
    EXPECT_EQ(h.layers, 4);
    EXPECT_EQ(h.decompositionLevels, 5);
    EXPECT_EQ(h.tilesAcross, 4u);  // ceil(1000 / 256)
    EXPECT_EQ(h.tilesDown, 6u);    // ceil(700 / 128)
}

TEST(JP2MainHeader, RefusesHeadersItCannotWalk) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    Geometry longComment;
    longComment.commentBytes = 600;  // SIZ beyond the first 512 bytes
    cases.push_back({"SIZ after a long COM", MainHeader(longComment)});
    std::vector<uint8_t> b = MainHeader({});
    cases.push_back({"truncated inside SIZ", {b.begin(), b.begin() + 20}});
    {
        std::vector<uint8_t> x = b;
        x[5] = 1;  // Lsiz 1: below its own length field
        x[4] = 0;
        cases.push_back({"segment length below 2", x});
    }
    {
        std::vector<uint8_t> x = b;
        x[2] = 0xFF;
        x[3] = 0x30;  // not a main-header marker
        cases.push_back({"unknown marker", x});
    }
    {
        std::vector<uint8_t> x = b;
        x[4] = 0xFF;
        x[5] = 0xF0;  // SIZ running far past the data
        cases.push_back({"length past the data", x});
    }
    {
        std::vector<uint8_t> x = b;
        x.resize(2 + 2 + 38 + 9);  // SIZ whole, no COD
        cases.push_back({"no COD", x});
    }
    {
        Geometry zero;
        zero.tileWidth = 0;
        std::vector<uint8_t> x = MainHeader(zero);
        StoreBE32(x.data() + 2 + 22, 0);  // XTsiz 0
        cases.push_back({"zero tile width", x});
    }
    {
        std::vector<uint8_t> x = b;
        x[0] = 0;
        cases.push_back({"no SOC", x});
    }
    for (const Case& c : cases) {
        JP2MainHeader h;
        EXPECT_FALSE(ReadJP2MainHeader(c.bytes.data(), c.bytes.size(), &h)) << c.name;
    }
}

TEST(JP2MainHeader, ChoosesTheResolutionForTheTargetHeight) {
    const std::vector<uint8_t> b = MainHeader({});  // 2048 x 1536, 6 resolution levels
    JP2MainHeader h;
    ASSERT_TRUE(ReadJP2MainHeader(b.data(), b.size(), &h));
    const struct {
        int32_t target, discard;
        int reduction;
        uint32_t width, height;
        int32_t bufferWidth, bufferHeight;
    } cases[] = {
        {1536, 0, 0, 2048, 1536, 2064, 1552}, {2000, 0, 0, 2048, 1536, 2064, 1552},
        {480, 0, 1, 1024, 768, 1040, 784},  // 480 is not below 0.618 x 768
        {400, 0, 2, 512, 384, 528, 400},    // 400 is
        {768, 0, 1, 1024, 768, 1040, 784},    {767, 0, 1, 1024, 768, 1040, 784},
        {480, 3, 3, 256, 192, 272, 208},    // the discard level asks for more
        {480, 6, 1, 1024, 768, 1040, 784},  // a discard level of every level is ignored
        {10, 0, 5, 64, 48, 80, 64},         // nothing small enough: the smallest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << " discard " << c.discard);
        const int r = ChooseJP2Reduction(h, 6, c.target, c.discard);
        EXPECT_EQ(r, c.reduction);
        EXPECT_EQ(JP2ReducedWidth(h, r), c.width);
        EXPECT_EQ(JP2ReducedHeight(h, r), c.height);
        EXPECT_EQ(JP2BufferSide(JP2ReducedWidth(h, r)), c.bufferWidth);
        EXPECT_EQ(JP2BufferSide(JP2ReducedHeight(h, r)), c.bufferHeight);
    }
    EXPECT_EQ(ChooseJP2Reduction(h, 1, 100, 0), 0);  // one level: nothing to discard
    // Sides a code-stream may claim, beyond what a buffer can be: the largest 32-bit side.
    EXPECT_EQ(JP2BufferSide(0), 16);
    EXPECT_EQ(JP2BufferSide(0x7FFFFFEF), 0x7FFFFFF0);
    EXPECT_EQ(JP2BufferSide(0x7FFFFFF0), 0x7FFFFFFF);
    EXPECT_EQ(JP2BufferSide(0xFFFFFFFF), 0x7FFFFFFF);
}

TEST(JP2ImageHeader, FindsIhdrAndBoxes) {
    std::vector<uint8_t> c;
    Put32(c, 22);
    Put32(c, FourCC("ihdr"));
    Put32(c, 48);
    Put32(c, 64);
    Put16(c, 3);
    c.push_back(7);
    c.push_back(7);
    c.push_back(0);
    c.push_back(0);
    Put32(c, 15);
    Put32(c, FourCC("colr"));
    c.insert(c.end(), {1, 0, 0, 0, 0, 0, 16});
    JP2ImageHeader ih;
    ASSERT_TRUE(FindJP2ImageHeader(c.data(), c.size(), &ih));
    EXPECT_EQ(ih.width, 64u);
    EXPECT_EQ(ih.height, 48u);
    EXPECT_EQ(ih.components, 3);
    EXPECT_EQ(ih.bitsPerComponent, 7);
    EXPECT_TRUE(JP2HeaderHasBox(c.data(), c.size(), FourCC("colr")));
    EXPECT_FALSE(JP2HeaderHasBox(c.data(), c.size(), FourCC("pclr")));
    // Cut inside the box: not found, nothing read past the end.
    EXPECT_FALSE(FindJP2ImageHeader(c.data(), 12, &ih));
    std::vector<uint8_t> broken = c;
    StoreBE32(broken.data() + 22, 0xFFFFFF00);  // the second box's length runs past the end
    EXPECT_FALSE(JP2HeaderHasBox(broken.data(), broken.size(), FourCC("pclr")));
}

}  // namespace
