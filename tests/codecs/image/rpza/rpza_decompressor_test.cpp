// The RPZA decompressor against ffmpeg's decodes of ffmpeg's RPZA movie (tests/data/anim/make_fixtures.sh),
// frame by frame through the image compression manager at 16 and 32 bits; the decoders' colour, bit-15,
// run, skip and marker rules on small streams built in place; the 8-bit dither over a remap table of our
// own; double size against normal size; the size query, trimming and the band calls' checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/rpza/rpza_decompressor.h"
#include "codecs/image/rpza/rpza_format.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"

namespace {

using vistrel::test::AnimFixturePath;
using vistrel::test::Bytes;
using vistrel::test::DrawFramesInTurn;
using vistrel::test::FrameOf;
using vistrel::test::ReadAnimFixture;
using vistrel::test::ReadVideoSamples;
using vistrel::test::VideoSamples;

// Which pixels of a frame sequence the last write left as a blend of a four-colour block (indices 1 and
// 2), which is where the two decoders' blends may part. Walks the stream as the format describes it.
void MarkBlends(const Bytes& frame, int width, int height, std::vector<bool>* blended) {
    // Partial blocks at the right and bottom edges count as whole ones in the stream, so both
    // counts round up: a 36 by 22 frame is 9 blocks across and 6 block rows, the last of them half
    // visible.
    const int across = (width + 3) / 4, rows = (height + 3) / 4;
    // The codes start after the frame's 4-byte header.
    size_t p = 4;
    // Records one block as drawn. A null idx means a block without blends, and its marks are
    // cleared; that matters because a pixel blended in an earlier frame may now be overwritten
    // with an exact colour.
    auto mark = [&](int bx, int by, const uint8_t* idx) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // Edge blocks reach past the frame, and pixels outside it have no entry in the
                // vector, so they are passed over.
                const int x = 4 * bx + c, y = 4 * by + r;
                if (x >= width || y >= height) continue;
                // Each index byte covers one row with the leftmost pixel in the top two bits: 0x1B
                // is 00 01 10 11, so indices 0, 1, 2, 3 from left to right. Indices 0 and 3 are
                // the two stored colours and stay exact.
                const int i = idx == nullptr ? 0 : (idx[r] >> (6 - 2 * c)) & 3;
                (*blended)[static_cast<size_t>(y) * width + x] = i == 1 || i == 2;
            }
    };
    for (int by = 0; by < rows; ++by) {
        // The column bx and the count of positions left are kept apart because a marker uses up a
        // position without moving the column.
        int bx = 0, left = across;
        while (left > 0 && p < frame.size()) {
            const uint8_t code = frame[p];
            const int n = (code & 0x1F) + 1;
            if (code < 0x80) {
                // A byte below 0x80 is already the high byte of a colour. Bit 15 of the second
                // colour tells the two block kinds apart: set means two colours and four index
                // bytes, 8 in all; clear means sixteen colours, 32 bytes.
                const bool four = (LoadBE16(&frame[p + 2]) & 0x8000) != 0;
                mark(bx++, by, four ? &frame[p + 4] : nullptr);
                p += four ? 8 : 32;
                --left;
            } else if (code < 0xA0) {
                // A skip leaves the marks as they are, since its pixels still show the earlier
                // frame. If it does not fit in the row, p stays on the code while left goes
                // negative and ends the row, so the next row reads the same byte again.
                if (n <= left) bx += n, ++p;
                left -= n;
            } else if (code < 0xC0) {
                // Unlike a skip, a solid run that does not fit is still consumed: its 3 bytes are
                // passed below whether or not it was drawn.
                if (n <= left)
                    for (int k = 0; k < n; ++k)
                        mark(bx++, by, nullptr);
                p += 3;
                left -= n;
            } else if (code < 0xE0) {
                // A four-colour run that does not fit is neither drawn nor consumed, so it is met
                // again at the start of the next row. One that fits takes the code byte, two
                // colour words and 4 index bytes for each block: 13 bytes for a run of two.
                if (n <= left) {
                    for (int k = 0; k < n; ++k)
                        mark(bx++, by, &frame[p + 5 + 4 * k]);
                    p += 5 + 4 * n;
                }
                left -= n;
            } else {
                // Codes from 0xE0 up are markers here: 4 bytes, and one block position gone with
                // nothing drawn. Dropping the decrement would shift the later blocks of the row
                // against what the decoders draw.
                p += 4;
                --left;
            }
        }
    }
}

// Extracts one five-bit channel of a 15-bit colour; shifts 10, 5 and 0 give red, green and blue.
// Bit 15 is outside the mask for these shifts, so a stored flag does not disturb the result.
int Channel(uint16_t c, int shift) {
    return (c >> shift) & 31;
}

// Both fixtures are read when the struct is built, so each test that declares one gets its own
// copy. The reference is one run of big-endian 16-bit frames, cut apart by frame size.
struct FfmpegFrames {
    VideoSamples movie = ReadVideoSamples(AnimFixturePath("rpza.mov"));
    Bytes reference = ReadAnimFixture("rpza.rgb555be");
};

TEST(RPZADecompressor, FramesMatchFfmpegAt16BitsButForFourColourBlends) {
    FfmpegFrames f;
    ASSERT_EQ(f.movie.samples.size(), 6u);
    const int w = f.movie.width, h = f.movie.height;
    ASSERT_EQ(w, 36);
    ASSERT_EQ(h, 22);
    VYStatus status = kErrNone;
    const auto ours = DrawFramesInTurn(f.movie.description, f.movie.samples, 16, w, h, &status);
    ASSERT_EQ(status, kErrNone);
    ASSERT_EQ(ours.size(), 6u);
    // Declared outside the frame loop on purpose of carrying over: a block skipped in one frame
    // keeps the marks from the frame that last drew it. Resetting it per frame would demand exact
    // equality on old blends.
    std::vector<bool> blended(static_cast<size_t>(w) * h, false);
    int blends = 0, distance = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // The marks must be brought up to this frame before its pixels are compared, and the
        // frames must be taken in order.
        MarkBlends(f.movie.samples[i], w, h, &blended);
        // A reference frame is w * h * 2 bytes without row padding, 1584 for 36 by 22, and our
        // frames are expected to be packed the same way.
        const Bytes ref = FrameOf(f.reference, static_cast<size_t>(w) * h * 2, i);
        ASSERT_EQ(ref.size(), ours[i].size());
        for (int p = 0; p < w * h; ++p) {
            // Bit 15 is masked on both sides, because our decoder can leave a stored flag in the
            // pixel and it is not part of the colour.
            const uint16_t a = LoadBE16(&ours[i][2 * p]) & 0x7FFF, b = LoadBE16(&ref[2 * p]) & 0x7FFF;
            if (blended[p]) {
                ++blends;
                // Blends are measured, not judged: the largest difference in a single channel is
                // kept and reported below, and no distance makes the test fail.
                for (int s : {0, 5, 10})
                    distance = std::max(distance, std::abs(Channel(a, s) - Channel(b, s)));
                continue;
            }
            ASSERT_EQ(a, b) << "pixel " << p % w << "," << p / w;
        }
    }
    RecordProperty("ffmpeg_blend_pixels", blends);
    RecordProperty("ffmpeg_blend_distance", distance);
    std::printf("four-colour blend pixels %d, largest channel distance from ffmpeg's %d (of 31)\n", blends,
                distance);
}

TEST(RPZADecompressor, ThirtyTwoBitsWidenTheSixteenBitColours) {
    FfmpegFrames f;
    const int w = f.movie.width, h = f.movie.height;
    VYStatus s16 = kErrNone, s32 = kErrNone;
    // The 16-bit output serves as the reference here, so a failure points at a disagreement
    // between our own two depths and not at ffmpeg.
    const auto at16 = DrawFramesInTurn(f.movie.description, f.movie.samples, 16, w, h, &s16);
    const auto at32 = DrawFramesInTurn(f.movie.description, f.movie.samples, 32, w, h, &s32);
    ASSERT_EQ(s16, kErrNone);
    ASSERT_EQ(s32, kErrNone);
    ASSERT_EQ(at16.size(), at32.size());
    std::vector<bool> blended(static_cast<size_t>(w) * h, false);
    for (size_t i = 0; i < at16.size(); ++i) {
        MarkBlends(f.movie.samples[i], w, h, &blended);
        for (int p = 0; p < w * h; ++p) {
            // The 32-bit decoder blends at eight bits per channel, so its blends keep detail the
            // 16-bit ones lose. Between 0 and 31 the lower blend is 7 at 16 bits, which widens to
            // 56, while the 32-bit decoder gives 62.
            if (blended[p]) continue;
            const uint16_t c = LoadBE16(&at16[i][2 * p]);
            // Each channel moves up by three bits and the low three stay zero, so full intensity
            // is 248 and not 255: 0x7C00 becomes 0xFFF80000. The top byte is set to 0xFF.
            const uint32_t want =
                0xFF000000u | Channel(c, 10) << 19 | Channel(c, 5) << 11 | Channel(c, 0) << 3;
            ASSERT_EQ(LoadBE32(&at32[i][4 * p]), want) << "frame " << i + 1 << " pixel " << p;
        }
    }
}

// ---- Streams built in place, through the decoders themselves ----

Bytes Be16(std::initializer_list<uint16_t> words) {
    // High byte first, as the stream stores its words and as LoadBE16 reads them back.
    Bytes b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w >> 8));
        b.push_back(static_cast<uint8_t>(w));
    }
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A destination of whole blocks, its pixels preset to `fill`, decoded by `proc`.
struct Canvas {
    // The members are initialised in this order, and pixels takes its size from rowBytes and
    // height, so it has to stay last.
    int bpp, width, height, scale;
    int32_t rowBytes;
    Bytes pixels;
    // Rows are padded to a multiple of 16 bytes: five blocks of 8-bit pixels are 20 bytes and take
    // 32. Every row therefore starts at the same address modulo 16, which the 8-bit dither test
    // relies on. The width and height stay undoubled; only the buffer grows with s.
    Canvas(int bytesPerPixel, int blocksAcross, int blockRows, int s = 1, uint8_t fill = 0xEE)
        : bpp(bytesPerPixel),
          width(4 * blocksAcross),
          height(4 * blockRows),
          scale(s),
          rowBytes(((4 * blocksAcross * s * bytesPerPixel) + 15) & ~15),
          pixels(static_cast<size_t>(rowBytes) * height * s + 64, fill) {}
    // Coordinates are destination pixels, so on a double-size canvas the source pixel (2, 0)
    // begins at (4, 0).
    uint8_t* At(int x, int y) { return pixels.data() + static_cast<size_t>(y) * rowBytes + x * bpp; }
    uint16_t Px16(int x, int y) { return LoadBE16(At(x, y)); }
    uint32_t Px32(int x, int y) { return LoadBE32(At(x, y)); }
    // Decodes; returns the bytes consumed (or -1 when the decoder left the data pointer where it was).
    long Decode(RPZADecodeProc proc, const Bytes& codes, const uint8_t* remap = nullptr, int blockRows = -1) {
        const uint8_t* data = codes.data();
        // The block counts and the visible size are passed undoubled to the double-size decoders
        // too. The whole canvas counts as visible, so a test of clipping has to call the decoder
        // itself.
        proc(pixels.data(), rowBytes, blockRows < 0 ? height / 4 : blockRows, width / 4, &data,
             codes.data() + codes.size(), remap, width, height);
        return data == codes.data() ? -1 : data - codes.data();
    }
};

TEST(RPZADecoders, FourColourPaletteOfTheExtremes) {
    // A = 0x7FFF, B = 0x8000 (black with the flag bit); indices 0, 1, 2, 3 across every row.
    const Bytes block = Cat({Be16({0x7FFF, 0x8000}), {0x1B, 0x1B, 0x1B, 0x1B}});
    Canvas c16(2, 1, 1);
    // Two colour words and four index bytes: the 8 bytes of a single block.
    EXPECT_EQ(c16.Decode(DecompressRPZA16BERGB, block), 8);
    // Index 0 is B with its flag dropped and index 3 is A. The blends come from halving twice: 31
    // and 0 give 15, then 0 and 15 give 7, and 31 and 15 give 23, so 0x1CE7 and 0x5EF7.
    const uint16_t want16[4] = {0x0000, 0x1CE7, 0x5EF7, 0x7FFF};
    Canvas c32(4, 1, 1);
    EXPECT_EQ(c32.Decode(DecompressRPZA32AR, block), 8);
    // The same steps on widened channels: 248 and 0 give 124, then 62 below it and 186 above it.
    // Neither is a multiple of 8, so blending first and widening afterwards would not give these
    // values.
    const uint32_t level[4] = {0, 62, 186, 248};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(c16.Px16(x, y), want16[x]);
            EXPECT_EQ(c32.Px32(x, y), 0xFF000000u | level[x] << 16 | level[x] << 8 | level[x]);
        }
}

TEST(RPZADecoders, BitFifteenRules) {
    struct Case {
        const char* name;
        RPZADecodeProc proc;
        int scale;
        Bytes codes;
        uint16_t topLeft;  // the first pixel
    };
    const Bytes sixteen = Be16({0x0123, 0x0456, 0x8001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
                                0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E});
    // 0xC0 is a four-colour run of one block, and index bytes of 0xFF choose index 3, colour A,
    // for the whole block. A has bit 15 set, which shows whether the decoder keeps it.
    const Bytes fourRun = Cat({{0xC0}, Be16({0xFC00, 0x8000}), {0xFF, 0xFF, 0xFF, 0xFF}});
    const Case cases[] = {
        // The second word's flag is clear, so a sixteen-colour block, one of whose words carries bit 15.
        {"sixteen-colour words as stored", DecompressRPZA16BERGB, 1, sixteen, 0x0123},
        {"solid run masked", DecompressRPZA16BERGB, 1, Cat({{0xA0}, Be16({0xFC00})}), 0x7C00},
        {"four-colour run: A as stored", DecompressRPZA16BERGB, 1, fourRun, 0xFC00},
        {"four-colour run at 2x: A as stored", DecompressRPZA16BERGB_2x, 2, fourRun, 0xFC00},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(2, 1, 1, k.scale);
        // Decode gives -1 when the data pointer did not move, so this also catches a decoder that
        // gave up on the stream.
        EXPECT_GT(c.Decode(k.proc, k.codes), 0);
        EXPECT_EQ(c.Px16(0, 0), k.topLeft);
    }
    // At double size the sixteen-colour words lose bit 15: pixel (2, 0) is word 2 = 0x8001.
    Canvas one(2, 1, 1), two(2, 1, 1, 2);
    one.Decode(DecompressRPZA16BERGB, sixteen);
    two.Decode(DecompressRPZA16BERGB_2x, sixteen);
    EXPECT_EQ(one.Px16(2, 0), 0x8001);
    // Source pixel (2, 0) covers (4, 0) to (5, 1) at double size; the opposite corners are
    // checked.
    EXPECT_EQ(two.Px16(4, 0), 0x0001);
    EXPECT_EQ(two.Px16(5, 1), 0x0001);
}

TEST(RPZADecoders, RunsSkipsAndMarkersAcrossBlockRows) {
    const uint16_t red = 0x7C00, green = 0x03E0, blue = 0x001F;
    struct Case {
        const char* name;
        int across, rows;
        Bytes codes;
        // Expected first pixel of each block, row by row (0xEEEE: left as it was).
        std::vector<uint16_t> blocks;
        long consumed;
    };
    // Index 0 chooses the second colour word, so a run with these indices shows blue, and the
    // green first word never appears.
    const Bytes idx0 = {0, 0, 0, 0};
    const Case cases[] = {
        {"a run with n = 31 covers 32 blocks", 32, 1, Cat({{0xBF}, Be16({red})}),
         std::vector<uint16_t>(32, red), 3},
        {"a skip too long for its row is read again on the next row",
         2,
         2,
         Cat({{0xA0}, Be16({red}), {0x81}, {0xA0}, Be16({green})}),
         {red, 0xEEEE, 0xEEEE, 0xEEEE},
         4},
        {"a solid run too long for its row is consumed undrawn",
         2,
         2,
         Cat({{0xA0}, Be16({red}), {0xA1}, Be16({green}), {0xA1}, Be16({blue})}),
         {red, 0xEEEE, blue, blue},
         9},
        {"a four-colour run too long is drawn whole on the next row",
         2,
         2,
         Cat({{0xA0}, Be16({red}), {0xC1}, Be16({green, 0x8000 | blue}), idx0, idx0}),
         {red, 0xEEEE, blue, blue},
         16},
        {"a marker takes a block position without moving",
         3,
         1,
         Cat({{0xA0}, Be16({red}), {0xE1, 0, 0, 0}, {0xA0}, Be16({green}), {0xA0}, Be16({blue})}),
         {red, green, 0xEEEE},
         10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(2, k.across, k.rows);
        // The byte count separates codes that were passed over from codes that were left unread.
        // In the skip case the first run and the skip make 4 bytes, and the closing green run is
        // never reached because the skip fills the second row.
        EXPECT_EQ(c.Decode(DecompressRPZA16BERGB, k.codes), k.consumed);
        for (int b = 0; b < k.across * k.rows; ++b)
            EXPECT_EQ(c.Px16(4 * (b % k.across), 4 * (b / k.across)), k.blocks[static_cast<size_t>(b)])
                << "block " << b;
    }
}

TEST(RPZADecoders, CutFramesDrawWhatTheyHold) {
    // Two blocks, the second one's colour word cut off.
    const Bytes codes = Cat({{0xA0}, Be16({0x7C00}), {0xA0, 0x03}});
    Canvas c(2, 2, 1);
    // The pointer is stored only when decoding gets through, so -1 does not mean nothing was
    // drawn: the first block is in place.
    EXPECT_EQ(c.Decode(DecompressRPZA16BERGB, codes), -1) << "the data pointer stays where it was";
    EXPECT_EQ(c.Px16(0, 0), 0x7C00);
    EXPECT_EQ(c.Px16(4, 0), 0xEEEE);
}

TEST(RPZADecoders, EdgeBlocksAreDrawnInsideTheVisibleArea) {
    // 6 x 5 visible pixels of 2 x 2 blocks: nothing is written past them.
    const Bytes codes = Cat({{0xA1}, Be16({0x7C00}), {0xA1}, Be16({0x7C00})});
    Canvas c(2, 2, 2);
    const uint8_t* data = codes.data();
    // Called directly because Decode would pass the full 8 by 8 canvas as the visible area.
    DecompressRPZA16BERGB(c.pixels.data(), c.rowBytes, 2, 2, &data, codes.data() + codes.size(), nullptr, 6,
                          5);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(c.Px16(x, y), x < 6 && y < 5 ? 0x7C00 : 0xEEEE) << x << "," << y;
}

TEST(RPZADecoders, DoubleSizeIsNormalSizeDoubled) {
    FfmpegFrames f;
    const int w = f.movie.width, h = f.movie.height;
    struct Pair {
        RPZADecodeProc one, two;
        int bpp;
    };
    for (const Pair& pr : {Pair{DecompressRPZA16BERGB, DecompressRPZA16BERGB_2x, 2},
                           Pair{DecompressRPZA32AR, DecompressRPZA32AR_2x, 4}}) {
        // Both canvases start at zero, so pixels that no frame has drawn yet compare equal as
        // well.
        Canvas one(pr.bpp, (w + 3) / 4, (h + 3) / 4, 1, 0), two(pr.bpp, (w + 3) / 4, (h + 3) / 4, 2, 0);
        for (const Bytes& frame : f.movie.samples) {
            // The decoders start at the first code, so the 4-byte frame header is cut off.
            Bytes codes(frame.begin() + 4, frame.end());
            // The frames build on one another, since skipped blocks show the earlier frame. Each
            // pair of canvases is therefore kept through the whole movie.
            one.Decode(pr.one, codes);
            two.Decode(pr.two, codes);
            for (int y = 0; y < one.height; ++y)
                for (int x = 0; x < one.width; ++x) {
                    // At 16 bits the flag is masked, because the normal-size decoder keeps bit 15
                    // of sixteen-colour words and the double-size one drops it.
                    uint32_t v = pr.bpp == 2 ? one.Px16(x, y) & 0x7FFF : one.Px32(x, y);
                    for (int d = 0; d < 4; ++d) {
                        // Bit 0 of d is the column and bit 1 the row inside the 2 by 2 square, so
                        // d = 2 is its lower left pixel.
                        const int X = 2 * x + (d & 1), Y = 2 * y + (d >> 1);
                        const uint32_t got =
                            pr.bpp == 2 ? LoadBE16(two.pixels.data() + Y * two.rowBytes + 2 * X) & 0x7FFF
                                        : LoadBE32(two.pixels.data() + Y * two.rowBytes + 4 * X);
                        ASSERT_EQ(got, v) << x << "," << y;
                    }
                }
        }
    }
}

// ---- 8-bit pixels through a remap table of our own ----

// Entry k (for 15-bit colours 2k and 2k + 1) holds four distinct bytes, so each pixel shows which byte the
// dither chose: byte j of entry k is (k * 4 + j) & 0xFF, seen as (k & 63) * 4 + j.
Bytes RemapEntriesOfOurOwn() {
    // 32768 colours share 16384 entries of four bytes. The contents repeat every 64 entries, as 64
    // * 4 fills the byte range. Colour 0x0ABC has entry 1374, and 1374 & 63 is 30, so its bytes
    // are 120 to 123.
    Bytes e(16384 * 4);
    for (int k = 0; k < 16384; ++k)
        for (int j = 0; j < 4; ++j)
            e[4 * k + j] = static_cast<uint8_t>(((k & 63) * 4 + j) & 0xFF);
    return e;
}

uint32_t EntryOf(const Bytes& e, uint16_t colour) {
    // Bit 15 is dropped and the lowest colour bit does not count. The entry is loaded with its
    // byte 0 on top, so a right shift of 24 brings out byte 0 and a shift of 0 brings out byte 3.
    return LoadBE32(&e[4 * ((colour & 0x7FFF) >> 1)]);
}

uint32_t Rotr(uint32_t v, unsigned s) {
    // A shift of 0 is handled apart, since shifting a 32-bit value left by 32 is undefined.
    return s == 0 ? v : (v >> s) | (v << (32 - s));
}

TEST(RPZADecoders, EightBitDither) {
    const Bytes remap = RemapEntriesOfOurOwn();
    // Blocks: four-colour (A 0x1234, B 0x8456, indices 0 1 2 3 per row), a solid run of three (0x0ABC), a
    // sixteen-colour block of colours 2i.
    Bytes sixteen;
    // The words are 2, 4, up to 32, so each pixel has its own entry, 1 to 16. The leading zero
    // byte and the clear flag in the second word make this a sixteen-colour block.
    for (int i = 0; i < 16; ++i)
        sixteen.insert(sixteen.end(), {0, static_cast<uint8_t>(2 * i + 2)});
    const Bytes codes =
        Cat({Be16({0x1234, 0x8456}), {0x1B, 0x1B, 0x1B, 0x1B}, {0xA2}, Be16({0x0ABC}), sixteen});
    // B is written without its flag here. The palette is then built in the decoders' index order,
    // B first, with both blends taken through the midpoint m.
    const uint16_t a = 0x1234, b = 0x0456, m = RPZAAverage(a, b);
    const uint16_t pal[4] = {b, RPZAAverage(b, m), RPZAAverage(a, m), a};
    Canvas one(1, 5, 1);
    ASSERT_GT(one.Decode(DecompressRPZA8, codes, remap.data()), 0);
    Canvas two(1, 5, 1, 2);
    ASSERT_GT(two.Decode(DecompressRPZA8_2x, codes, remap.data()), 0);
    // In four-colour blocks the dither position follows the address of the pixel, and the buffer's
    // alignment is known only at run time, so its low four bits are read from the canvas.
    const unsigned a1 = static_cast<unsigned>(reinterpret_cast<uintptr_t>(one.pixels.data()) & 15);
    const unsigned a2 = static_cast<unsigned>(reinterpret_cast<uintptr_t>(two.pixels.data()) & 15);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const int i = c;  // indices 0, 1, 2, 3 from the left
            const uint32_t e = EntryOf(remap, pal[i]);
            // At normal size one byte of the entry is kept. The table position moves by one per
            // pixel and by four per row, and wraps at 16.
            EXPECT_EQ(*one.At(c, r), static_cast<uint8_t>(e >> kRPZADitherShifts[(a1 + 4 * r + c) & 15]));
            // At double size the entry is rotated rather than shifted, so all four of its bytes
            // are used, one for each pixel of the 2 by 2 square: the low byte upper left, then
            // upper right, lower left and lower right.
            const uint32_t v = Rotr(e, kRPZADitherShifts[(a2 + 4 * r + c) & 15]);
            EXPECT_EQ(*two.At(2 * c, 2 * r), static_cast<uint8_t>(v));
            EXPECT_EQ(*two.At(2 * c + 1, 2 * r), static_cast<uint8_t>(v >> 8));
            EXPECT_EQ(*two.At(2 * c, 2 * r + 1), static_cast<uint8_t>(v >> 16));
            EXPECT_EQ(*two.At(2 * c + 1, 2 * r + 1), static_cast<uint8_t>(v >> 24));
        }
    const uint32_t solid = EntryOf(remap, 0x0ABC);
    // A solid run is compared as 32-bit words, one for each block's row of four pixels, starting
    // at x = 4. Its dither position depends on the word within the run and the row, not on the
    // address.
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(LoadBE32(one.At(4 + 4 * k, r)), Rotr(solid, kRPZADitherShifts[(k + r) & 15]));
    // Doubled, three blocks are 24 pixels or 6 words wide from x = 8, and 8 rows high. The row
    // part of the pattern repeats after four rows.
    for (int R = 0; R < 8; ++R)
        for (int word = 0; word < 6; ++word)
            EXPECT_EQ(LoadBE32(two.At(8 + 4 * word, R)), Rotr(solid, kRPZADitherShifts[(word + R % 4) & 15]));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const uint32_t e = EntryOf(remap, static_cast<uint16_t>(2 * (4 * r + c) + 2));
            // In a sixteen-colour block the row alone picks the byte, row 0 the top one. Pixel (0,
            // 1) is colour 10, entry 5 with bytes 20 to 23, and row 1 gives 21.
            EXPECT_EQ(*one.At(16 + c, r), static_cast<uint8_t>(e >> (24 - 8 * r)));
        }
    for (int r = 0; r < 4; ++r)
        for (int pair = 0; pair < 2; ++pair) {
            // Both entries of a pixel pair are rotated by the same amount, taken from the row
            // within the block.
            const uint32_t e0 =
                Rotr(EntryOf(remap, static_cast<uint16_t>(2 * (4 * r + 2 * pair) + 2)), kRPZADitherShifts[r]);
            const uint32_t e1 = Rotr(EntryOf(remap, static_cast<uint16_t>(2 * (4 * r + 2 * pair + 1) + 2)),
                                     kRPZADitherShifts[r]);
            // The left pixel has its high half on the upper line and its low half on the lower
            // one; the right pixel has them the other way round.
            EXPECT_EQ(LoadBE32(two.At(32 + 4 * pair, 2 * r)), (e0 & 0xFFFF0000u) | (e1 & 0xFFFF));
            EXPECT_EQ(LoadBE32(two.At(32 + 4 * pair, 2 * r + 1)), (e0 << 16) | (e1 >> 16));
        }
}

// ---- The component's own calls ----

struct RPZAInstance {
    RPZAInstance() {
        // An ASSERT cannot be used in a constructor, so a failed open is recorded and the test
        // goes on.
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kRPZACodecSubType, &ci), kErrNone);
    }
    ~RPZAInstance() { CloseComponent(ci); }
    ComponentInstance ci = nullptr;
};

// The caller owns the handle and has to dispose of it.
ImageDescriptionHandle Description(int16_t width, int16_t height, int32_t dataSize = 0) {
    ImageDescriptionFields f{};
    f.cType = kRPZACodecSubType;
    f.width = width;
    f.height = height;
    f.depth = 16;
    f.clutID = -1;
    f.dataSize = dataSize;
    // The resolutions are 16.16 fixed point, so 72 is shifted into the upper half.
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    return d;
}

TEST(RPZADecompressor, CompressedImageSize) {
    RPZAInstance codec;
    // Eight by four pixels is two blocks in one row, which the walked run of two fills exactly.
    // The expected 13 is 4 header bytes, markers of 4 and 2, and a run of 3; the closing 0xAA is
    // not counted.
    ImageDescriptionHandle desc = Description(8, 4);
    // Two blocks across, one block row: a solid run of 2 after a header that states no size.
    const Bytes walked = Cat({{0x00, 0, 0, 0}, {0xE3, 0, 0, 0}, {0xF1, 0}, {0xA1}, Be16({0x1234}), {0xAA}});
    struct Case {
        const char* name;
        Bytes data;
        int32_t bufferSize;
        VYStatus status;
        int32_t size;
    };
    // Where the header states a size, 4 bytes of buffer are enough, even for a size far beyond the
    // buffer. The short walk keeps 11 of 14 bytes, which leaves the run's code without its colour.
    const Case cases[] = {
        {"0xE1 header", {0xE1, 0x00, 0x12, 0x34}, 4, kErrNone, 0x1234},
        {"0xE0 header", {0xE0, 0x01, 0x00, 0x00}, 4, kErrNone, 0x10000},
        {"0xF0 header: bit 15 of the word is not part of the size",
         {0xF0, 0x01, 0x80, 0x02},
         4,
         kErrNone,
         0x8002},
        {"walked: markers take 4 and 2 bytes", walked, static_cast<int32_t>(walked.size()), kErrNone, 13},
        {"a walk cut short", Bytes(walked.begin(), walked.end() - 3), static_cast<int32_t>(walked.size() - 3),
         kErrCodecBadData, 0},
        {"an 0xF1 header of no size cannot be walked",
         {0xF1, 0, 0, 0, 0xA0, 0, 0},
         7,
         kErrCodecUnsupportedSampling,
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes data = k.data;
        int32_t size = 0;
        EXPECT_EQ(ImageCodecGetCompressedImageSize(codec.ci, desc, reinterpret_cast<Ptr>(data.data()),
                                                   k.bufferSize, nullptr, &size),
                  k.status);
        // The size is compared only on success, as a refused call is not held to any value.
        if (k.status == kErrNone) { EXPECT_EQ(size, k.size); }
    }
    Bytes data = walked;
    // The buffer is usable here; it is the null size pointer that has to be refused.
    EXPECT_EQ(ImageCodecGetCompressedImageSize(codec.ci, desc, reinterpret_cast<Ptr>(data.data()), 4, nullptr,
                                               nullptr),
              kErrParam);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

TEST(RPZADecompressor, TrimKeepsTheBlockRowsOfTheLines) {
    RPZAInstance codec;
    // 4 x 16: four block rows of one block, solid colours 1, 2, 3, 4.
    const Bytes frame =
        Cat({{0xE1, 0, 0, 16}, {0xA0}, Be16({1}), {0xA0}, Be16({2}), {0xA0}, Be16({3}), {0xA0}, Be16({4})});
    struct Case {
        const char* name;
        int32_t outputSize;
        VYStatus status;
    };
    for (const Case& k :
         {Case{"room enough", 64, kErrNone}, Case{"an output buffer too small", 9, kErrCodecAborted}}) {
        SCOPED_TRACE(k.name);
        // A new description for each case, because a successful trim rewrites its height and data
        // size.
        ImageDescriptionHandle desc = Description(4, 16, 16);
        Bytes in = frame, out(64, 0x55);
        Rect r{5, 0, 8, 4};
        EXPECT_EQ(ImageCodecTrimImage(codec.ci, desc, reinterpret_cast<Ptr>(in.data()),
                                      static_cast<int32_t>(in.size()), nullptr,
                                      reinterpret_cast<Ptr>(out.data()), k.outputSize, nullptr, &r, nullptr),
                  k.status);
        // Bytes beyond the stated output size must keep their fill. With 64 stated there are none,
        // so this works in the second case, from byte 9 on.
        for (int32_t i = k.outputSize; i < 64; ++i)
            ASSERT_EQ(out[static_cast<size_t>(i)], 0x55) << "written past the output at " << i;
        if (k.status == kErrNone) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + 10),
                      Cat({{0xE1, 0, 0, 10}, {0xA0}, Be16({2}), {0xA0}, Be16({3})}));
            EXPECT_EQ(r.top, 1);
            EXPECT_EQ(r.bottom, 4);
            ImageDescriptionFields f{};
            ASSERT_EQ(GetImageDescriptionFields(desc, &f), kErrNone);
            EXPECT_EQ(f.height, 8);
            EXPECT_EQ(f.dataSize, 10);
            EXPECT_EQ(f.width, 4);
        }
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

// The band calls made directly, as the image codec base makes them.
struct DirectBand {
    // Starts zeroed and stays attached to the band through frameStorage, so what a first band
    // leaves in it is there for the later ones.
    RPZAFrameRecord record{};
    BaseCodecBandRecord band{};
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    ImageDescriptionHandle desc;
    Bytes pixels;
    int32_t rowBytes;
    // Each row is rounded up to whole blocks and has 16 spare bytes: 8 pixels at 16 bits give a
    // rowBytes of 32. As in Canvas, the 0xEE fill shows which pixels were left alone.
    DirectBand(int16_t width, int16_t height, int16_t pixelSize = 16)
        : desc(Description(width, height)),
          pixels(static_cast<size_t>(height) * (((width + 3) & ~3) * pixelSize / 8 + 16), 0xEE),
          rowBytes(((width + 3) & ~3) * pixelSize / 8 + 16) {
        // The parameters and the band point into this same object, and the destructor disposes of
        // desc, so an instance must not be copied.
        p.imageDescription = desc;
        p.stopLine = height;
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
        p.capabilities = &caps;
        p.dstPixMap.pixelSize = pixelSize;
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.dstPixMap.bounds = Rect{0, 0, height, width};
        p.matrixFlags = kCodecMatrixSameSize;
        band.frameStorage = &record;
        band.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        band.rowBytes = rowBytes;
    }
    ~DirectBand() { DisposeHandle(reinterpret_cast<Handle>(desc)); }
    VYStatus Run(ComponentInstance ci, Bytes& data, int32_t bufferSize) {
        // Points both records back at the start of the data, so Run suits a first band but would
        // restart the stream on a later one. A failed BeginBand ends the call, and nothing is
        // drawn.
        p.data = band.codecData = reinterpret_cast<Ptr>(data.data());
        p.bufferSize = bufferSize;
        if (VYStatus err = ImageCodecBeginBand(ci, &p, &band, 0)) return err;
        return ImageCodecDrawBand(ci, &band);
    }
};

TEST(RPZADecompressor, BandChecks) {
    RPZAInstance codec;
    Bytes data = Cat({{0xE1, 0, 0, 7}, {0xA0}, Be16({0x7C00})});
    {
        DirectBand d(4, 4);
        // With startLine at 0 as well, the band is empty.
        d.p.stopLine = 0;
        EXPECT_EQ(d.Run(codec.ci, data, 7), kErrParam) << "a band of no lines";
    }
    {
        DirectBand d(4, 4, 24);
        EXPECT_EQ(d.Run(codec.ci, data, 7), kErrCodecUnsupportedSampling) << "a 24-bit destination";
    }
}

TEST(RPZADecompressor, WithoutABufferSizeTheHeaderBoundsTheRead) {
    RPZAInstance codec;
    // The header states 7 bytes: one solid block. Past it lies a second one that must not be read.
    Bytes data = Cat({{0xE1, 0, 0, 7}, {0xA0}, Be16({0x7C00}), {0xA0}, Be16({0x03E0})});
    DirectBand d(8, 4);
    // A buffer size of 0 stands for an unknown size, which leaves the 7 in the header as the
    // limit: 4 header bytes and one run of 3.
    EXPECT_EQ(d.Run(codec.ci, data, 0), kErrNone);
    EXPECT_EQ(LoadBE16(d.pixels.data()), 0x7C00);
    // Eight bytes on is pixel 4 of the first line, where the second block would begin.
    EXPECT_EQ(LoadBE16(d.pixels.data() + 8), 0xEEEE) << "the block past the stated size is left alone";
}

TEST(RPZADecompressor, LaterBandsContinueTheFrame) {
    RPZAInstance codec;
    // 4 x 8 in two bands of 4 lines: the second band draws below the first, from where it stopped.
    Bytes data = Cat({{0xE1, 0, 0, 10}, {0xA0}, Be16({0x7C00}), {0xA0}, Be16({0x03E0})});
    DirectBand d(4, 8);
    d.p.stopLine = 4;
    d.p.conditionFlags = kCodecConditionFirstBand;
    ASSERT_EQ(d.Run(codec.ci, data, 10), kErrNone);
    // Drawing has moved codecData past the header and the first block, 7 of the 10 bytes, so the
    // second band goes on from there with the 3 that remain. The destination address is left at
    // the top of the image, and startLine places the band.
    d.p.data = d.band.codecData;
    d.p.startLine = 4;
    d.p.stopLine = 8;
    d.p.conditionFlags = kCodecConditionLastBand;
    d.p.bufferSize = 3;
    ASSERT_EQ(ImageCodecBeginBand(codec.ci, &d.p, &d.band, 0), kErrNone);
    ASSERT_EQ(ImageCodecDrawBand(codec.ci, &d.band), kErrNone);
    EXPECT_EQ(LoadBE16(d.pixels.data()), 0x7C00);
    EXPECT_EQ(LoadBE16(d.pixels.data() + 4 * d.rowBytes), 0x03E0);
    // A later band whose data lies outside the frame its first band began is refused.
    Bytes elsewhere = data;
    // The copy holds the same bytes at the same offset, so it is the address alone that has to be
    // refused.
    d.band.codecData = reinterpret_cast<Ptr>(elsewhere.data() + 7);
    EXPECT_EQ(ImageCodecBeginBand(codec.ci, &d.p, &d.band, 0), kErrParam);
}

TEST(RPZADecompressor, SmallAnswers) {
    RPZAInstance codec;
    Boolean same = 0;
    // The null description is accepted, and the answer is still that the two are equivalent.
    EXPECT_EQ(ImageCodecIsImageDescriptionEquivalent(codec.ci, nullptr, &same), kErrNone);
    EXPECT_EQ(same, 1);
    Fixed similarity = 0;
    EXPECT_EQ(ImageCodecGetSimilarity(codec.ci, nullptr, nullptr, nullptr, nullptr, &similarity),
              kErrCodecUnimplemented);
    CodecInfo info{};
    EXPECT_EQ(ImageCodecGetCodecInfo(codec.ci, &info), kErrNone);
    EXPECT_EQ(GetComponentVersion(codec.ci), static_cast<int32_t>(kRPZACodecVersion));
}

}  // namespace

namespace {

TEST(RPZADecompressor, PreflightByDestination) {
    RPZAInstance codec;
    // The odd size makes the padding visible: 37 rounds up to 40 and 22 to 24, hence the
    // extensions of 3 and 2 checked for each case.
    ImageDescriptionHandle desc = Description(37, 22);
    struct Case {
        const char* name;
        int16_t pixelSize;
        SInt8 matrixFlags;
        int16_t transferMode;
        CodecQ accuracy;
        int16_t wanted;
        int32_t flags;  // of 0x401
    };
    // The wanted depth is the destination's own where the codec draws to it directly, and 16
    // otherwise, as for 24 bits. With an unsupported matrix at 8 bits the dither flag is still
    // reported although 16 bits are asked for.
    const Case cases[] = {
        {"16 bits", 16, kCodecMatrixSameSize, 0, 512, 16, 0},
        {"32 bits", 32, kCodecMatrixSameSize, 0, 512, 32, 0},
        {"8 bits: the codec dithers", 8, kCodecMatrixSameSize, 0, 512, 8, kCodecCanDither},
        {"8 bits, dither copy at high accuracy", 8, kCodecMatrixSameSize, 64, 600, 16, 0},
        {"24 bits", 24, kCodecMatrixSameSize, 0, 512, 16, 0},
        {"double size: the codec scales", 32, kCodecMatrixDoubleSize, 0, 512, 32, kCodecCanScale},
        {"double size at 8 bits", 8, kCodecMatrixDoubleSize, 0, 512, 8, kCodecCanDither | kCodecCanScale},
        {"another matrix at 8 bits", 8, 0, 0, 512, 16, kCodecCanDither},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Zeroed for each case, so a flag or depth set in one cannot carry over into the next.
        CodecCapabilities caps{};
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap.pixelSize = k.pixelSize;
        p.matrixFlags = k.matrixFlags;
        p.transferMode = k.transferMode;
        p.accuracy = k.accuracy;
        ASSERT_EQ(ImageCodecPreflight(codec.ci, &p), kErrNone);
        EXPECT_EQ(caps.wantedPixelSize, k.wanted);
        EXPECT_EQ(caps.flags & 0x401, k.flags);
        // Bands are at least one block row high and grow by whole block rows, which is the
        // smallest piece the stream can be cut into.
        EXPECT_EQ(caps.bandMin, 4);
        EXPECT_EQ(caps.bandInc, 4);
        EXPECT_EQ(caps.extendWidth, 3);
        EXPECT_EQ(caps.extendHeight, 2);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

}  // namespace
