// The SWF reader's primitive records: byte reads bounded by the tag end, the bit reader's limit,
// rectangles, matrices, colour transforms, colours, strings, tag headers (short, long, incomplete,
// lengths with the top bit set), sound-info records (skipped and read, more than eight points) and
// the handle append. The records of real files against an outside reader are in
// swf_records_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "flash/sound/sound_channel.h"
#include "flash/swf/sparser.h"
#include "host/memory/memory.h"

namespace {

using flash::SParser;

struct Reader {
    std::vector<uint8_t> bytes;
    SParser p;
    explicit Reader(std::vector<uint8_t> b, int end = -1) : bytes(std::move(b)) {
        // A guard byte past the data shows any read beyond the end.
        bytes.push_back(0xEE);
        p.Attach(bytes.data(), 0, end < 0 ? static_cast<int32_t>(bytes.size() - 1) : end);
    }
};

TEST(SParserTest, ByteReadsPastTheTagEndGiveZeroAndKeepThePosition) {
    Reader r({0x11, 0x22, 0x33});
    EXPECT_EQ(0u, r.p.GetDWord());
    EXPECT_EQ(0, r.p.position);
    EXPECT_EQ(0x2211, r.p.GetWord());
    EXPECT_EQ(0u, r.p.GetWord());
    EXPECT_EQ(2, r.p.position);
    EXPECT_EQ(0x33, r.p.GetByte());
    EXPECT_EQ(0, r.p.GetByte());
    EXPECT_EQ(3, r.p.position);

    Reader d({1, 2, 3, 4, 5});
    uint8_t buf[8] = {};
    EXPECT_EQ(2, d.p.GetData(buf, 2));
    EXPECT_EQ(3, d.p.GetData(buf, 8));
    EXPECT_EQ(5, buf[2]);
    EXPECT_EQ(0, d.p.GetData(buf, 8));
    EXPECT_EQ(5, d.p.position);
}

TEST(SParserTest, BitFieldsMostSignificantFirstWithTheLimit) {
    Reader r({0xB5, 0x0F, 0xFF, 0x80});
    EXPECT_EQ(0u, r.p.GetBits(0));
    EXPECT_EQ(0, r.p.position);
    EXPECT_EQ(0x5u, r.p.GetBits(3));     // 101
    EXPECT_EQ(0xA8u, r.p.GetBits(8));    // 10101 000
    EXPECT_EQ(0u, r.p.GetBits(1));       // 0
    EXPECT_EQ(-1, r.p.GetSBits(1));      // a set bit is -1
    EXPECT_EQ(0xFFF0u, r.p.GetBits(16)); // 111, 11111111, 10000
    EXPECT_EQ(4, r.p.position);

    Reader full({0x80, 0, 0, 1});
    EXPECT_EQ(0x80000001u, full.p.GetBits(32));
    Reader full2({0x80, 0, 0, 1});
    EXPECT_EQ(INT32_MIN + 1, full2.p.GetSBits(32));
    Reader neg({0xF0});
    EXPECT_EQ(-1, neg.p.GetSBits(3));  // 111
    Reader signs({0x90});
    EXPECT_EQ(-4, signs.p.GetSBits(3));  // 100
    EXPECT_EQ(-2, signs.p.GetSBits(2));  // 10
    // Bytes at or beyond the limit read as 0 and are not consumed.
    Reader lim({0xFF, 0xFF, 0xFF});
    EXPECT_EQ(0xFF0u, lim.p.GetBits(12, 1));
    EXPECT_EQ(1, lim.p.position);
    lim.p.InitBits();
    EXPECT_EQ(0xFFFFu, lim.p.GetBits(16, 3));
    EXPECT_EQ(3, lim.p.position);
    EXPECT_EQ(0u, lim.p.GetBits(8));  // the tag end
    EXPECT_EQ(3, lim.p.position);
}

TEST(SParserTest, RectanglesRunningPastTheEndReadZeros) {
    // 00101 | 111 11 | 00000 | 0 1100 | 0000 and then the data ends.
    Reader r({0x2F, 0xC0, 0xC0});
    flash::SRECT rc{};
    r.p.GetRect(&rc);
    EXPECT_EQ(-1, rc.xmin);
    EXPECT_EQ(0, rc.xmax);
    EXPECT_EQ(12, rc.ymin);
    EXPECT_EQ(0, rc.ymax);
    EXPECT_EQ(3, r.p.position);
    // 15-bit fields of which only three bits are in the data: 111 then zeros.
    Reader cut({0x7F});
    cut.p.GetRect(&rc);
    EXPECT_EQ(-4096, rc.xmin);
    EXPECT_EQ(0, rc.xmax);
    EXPECT_EQ(1, cut.p.position);
    // The limit bounds a rectangle read before any tag (the movie header).
    Reader header({0x2F, 0xC0, 0xC0}, 0);
    header.p.GetRect(&rc, 2);
    EXPECT_EQ(-1, rc.xmin);
    EXPECT_EQ(0, rc.ymin);
    EXPECT_EQ(2, header.p.position);
}

TEST(SParserTest, MatrixAbsentPartsAreIdentityAndTheRotatePairGoesBThenC) {
    // No scale, no rotate, translate nbits 0.
    Reader id({0x00});
    flash::MATRIX m{};
    id.p.GetMatrix(&m);
    EXPECT_EQ(0x10000, m.a);
    EXPECT_EQ(0x10000, m.d);
    EXPECT_EQ(0, m.b);
    EXPECT_EQ(0, m.c);
    EXPECT_EQ(0, m.tx);
    EXPECT_EQ(0, m.ty);
    EXPECT_EQ(1, id.p.position);

    // 0 | 1 00011 011 111 | 00010 01 10 -> b = 3, c = -1, tx = 1, ty = -2.
    // bits: 0 1 00011 011 111 00010 01 10 = 0100 0110 1111 1000 1001 10(00)
    Reader rot({0x46, 0xF8, 0x98});
    rot.p.GetMatrix(&m);
    EXPECT_EQ(0x10000, m.a);
    EXPECT_EQ(0x10000, m.d);
    EXPECT_EQ(3, m.b);
    EXPECT_EQ(-1, m.c);
    EXPECT_EQ(1, m.tx);
    EXPECT_EQ(-2, m.ty);
    EXPECT_EQ(3, rot.p.position);
}

TEST(SParserTest, ColorTransformFlagsAndAlpha) {
    struct Case {
        std::vector<uint8_t> bytes;
        int withAlpha;
        flash::ColorTransform want;
    };
    // Flags 0 gives the identity whatever withAlpha says.
    // Flags 3, nbits 4: mul 2, 3, -1 (, alpha 5), add -2, 1, 0 (, alpha 7).
    //   with alpha:    11 0100 0010 0011 1111 0101 1110 0001 0000 0111
    //   without alpha: 11 0100 0010 0011 1111 1110 0001 0000
    const Case cases[] = {
        {{0x00}, 0, {0, 256, 0, 256, 0, 256, 0, 256, 0}},
        {{0x00}, 1, {0, 256, 0, 256, 0, 256, 0, 256, 0}},
        {{0xD0, 0x8F, 0xD7, 0x84, 0x1C}, 1, {3, 5, 7, 2, -2, 3, 1, -1, 0}},
        {{0xD0, 0x8F, 0xF8, 0x40}, 0, {3, 256, 0, 2, -2, 3, 1, -1, 0}},
    };
    for (const Case& c : cases) {
        Reader r(c.bytes);
        flash::ColorTransform cx{};
        r.p.GetColorTransform(&cx, c.withAlpha);
        EXPECT_EQ(c.want.flags, cx.flags);
        EXPECT_EQ(c.want.alphaMul, cx.alphaMul);
        EXPECT_EQ(c.want.alphaAdd, cx.alphaAdd);
        EXPECT_EQ(c.want.redMul, cx.redMul);
        EXPECT_EQ(c.want.redAdd, cx.redAdd);
        EXPECT_EQ(c.want.greenMul, cx.greenMul);
        EXPECT_EQ(c.want.greenAdd, cx.greenAdd);
        EXPECT_EQ(c.want.blueMul, cx.blueMul);
        EXPECT_EQ(c.want.blueAdd, cx.blueAdd);
        EXPECT_EQ(static_cast<int32_t>(c.bytes.size()), r.p.position);
    }
}

TEST(SParserTest, ColorsAsSRGBAndRGBI) {
    Reader r({0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22});
    EXPECT_EQ(0xFF332211u, r.p.GetColor(0).all);
    flash::RGBI c{};
    r.p.GetColor(&c, 1);
    EXPECT_EQ(0x33u, flash::RGBIBlue(c));
    EXPECT_EQ(0x22u, flash::RGBIGreen(c));
    EXPECT_EQ(0x11u, flash::RGBIRed(c));
    EXPECT_EQ(0x44u, flash::RGBIAlpha(c));
    // A colour cut by the tag end reads its missing bytes as 0.
    EXPECT_EQ(0xFF002211u, r.p.GetColor(0).all);
}

TEST(SParserTest, StringsAndTheUnterminatedString) {
    Reader r({'a', 'b', 0, 0, 'x', 'y'});
    EXPECT_STREQ("ab", r.p.GetStringP());
    EXPECT_EQ(3, r.p.position);
    char* empty = r.p.GetString();
    ASSERT_NE(nullptr, empty);
    EXPECT_STREQ("", empty);
    delete[] empty;
    EXPECT_EQ(4, r.p.position);
    // No terminator before the tag end: an empty string, the position at the tag end.
    EXPECT_STREQ("", r.p.GetStringP());
    EXPECT_EQ(6, r.p.position);
    char* copy = r.p.GetString();
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("", copy);
    delete[] copy;
}

TEST(SParserTest, TagHeaders) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        long limit;
        int code;
        int32_t position;  // after the call
        int32_t tagEnd;    // when a tag was read
    };
    const Case cases[] = {
        {"one byte", {0x40}, 1, -1, 0, 0},
        {"short, complete", {0x43, 0x02, 1, 2, 3}, 5, 9, 2, 5},
        {"short, data incomplete", {0x43, 0x02, 1, 2}, 4, -1, 0, 0},
        {"long, 3 of 4 length bytes", {0xBF, 0x00, 5, 0, 0}, 5, -1, 0, 0},
        {"long, data incomplete", {0xBF, 0x00, 2, 0, 0, 0, 9}, 7, -1, 0, 0},
        {"long, complete", {0xBF, 0x00, 2, 0, 0, 0, 9, 9}, 8, 2, 6, 8},
        {"long, 0x80000000", {0xBF, 0x00, 0, 0, 0, 0x80}, 6, 2, 6, 6},
        {"long, 0xFFFFFFFF", {0xBF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 6, 2, 6, 6},
        {"long, 0x7FFFFFFF", {0xBF, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}, 6, -1, 0, 0},
        {"end tag", {0x00, 0x00}, 2, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(c.bytes);
        r.p.tagEnd = 0;
        EXPECT_EQ(c.code, r.p.GetTag(c.limit));
        EXPECT_EQ(c.position, r.p.position);
        EXPECT_EQ(0, r.p.tagStart);
        if (c.code >= 0) {
            EXPECT_EQ(c.tagEnd, r.p.tagEnd);
            EXPECT_EQ(c.code, r.p.tagCode);
        }
    }
    // An incomplete tag succeeds once its data has come.
    Reader grow({0x43, 0x02, 1, 2, 3});
    EXPECT_EQ(-1, grow.p.GetTag(4));
    EXPECT_EQ(9, grow.p.GetTag(5));
}

TEST(SParserTest, SoundInfoSkippedReadAndNinePoints) {
    // Flags 0x0F with a null channel skip 11 + 8n bytes after the flags byte.
    for (int n : {0, 1, 3}) {
        std::vector<uint8_t> b = {0x0F, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, static_cast<uint8_t>(n)};
        b.resize(b.size() + 8 * static_cast<size_t>(n), 0x55);
        b.push_back(0x99);
        Reader r(b);
        r.p.GetSoundInfo(nullptr);
        EXPECT_EQ(12 + 8 * n, r.p.position);
        EXPECT_EQ(0x99, r.p.GetByte());
    }
    // Read into a channel: sync flags, the fields present, absent ones kept.
    {
        Reader r({0x25, 0x10, 0x27, 0, 0, 0x03, 0});
        flash::CSoundChannel ch;
        ch.loops = 9;
        r.p.GetSoundInfo(&ch);
        EXPECT_EQ(2u, ch.syncFlags);
        EXPECT_EQ(10000, ch.inPoint);
        EXPECT_EQ(0x7FFFFFFF, ch.outPoint);
        EXPECT_EQ(3, ch.loops);
        EXPECT_EQ(7, r.p.position);
    }
    // Nine envelope points: the first eight kept, the ninth skipped, the position past all nine.
    {
        std::vector<uint8_t> b = {0x08, 9};
        for (int i = 0; i < 9; ++i) {
            const uint8_t v = static_cast<uint8_t>(i + 1);
            for (uint8_t x : {v, uint8_t{0}, uint8_t{0}, uint8_t{0}, uint8_t{0}, v, v, uint8_t{0x80}}) b.push_back(x);
        }
        b.push_back(0x77);
        Reader r(b);
        flash::CSoundChannel ch;
        r.p.GetSoundInfo(&ch);
        EXPECT_EQ(8, ch.envelope.pointCount);
        EXPECT_EQ(8u, ch.envelope.points[7].mark);
        EXPECT_EQ(0x0800, ch.envelope.points[7].leftLevel);
        EXPECT_EQ(0x8008, ch.envelope.points[7].rightLevel);
        EXPECT_EQ(0x77, r.p.GetByte());
    }
    // A record cut by the tag end reads its missing fields as 0 and never passes the end.
    {
        Reader r({0x0F, 1, 2});
        flash::CSoundChannel ch;
        r.p.GetSoundInfo(&ch);
        EXPECT_EQ(0, ch.inPoint);
        EXPECT_EQ(0, ch.envelope.pointCount);
        EXPECT_LE(r.p.position, 3);
    }
}

TEST(SParserTest, HandleAppendCopiesTheRestOfTheTag) {
    std::vector<uint8_t> b = {0x45, 0x00, 1, 2, 3, 4, 5};
    SParser p;
    p.Attach(b.data(), 0, static_cast<int32_t>(b.size()));
    ASSERT_EQ(1, p.GetTag(static_cast<long>(b.size())));
    p.GetByte();
    Handle h = NewHandle(2);
    (*h)[0] = 'a';
    (*h)[1] = 'b';
    ASSERT_EQ(0, flash::getTag(&p, h));
    ASSERT_EQ(6, GetHandleSize(h));
    EXPECT_EQ(0, std::memcmp(*h, "ab\x02\x03\x04\x05", 6));
    EXPECT_EQ(7, p.position);
    // Nothing left: the handle keeps its size.
    ASSERT_EQ(0, flash::getTag(&p, h));
    EXPECT_EQ(6, GetHandleSize(h));
    DisposeHandle(h);
}

}  // namespace
