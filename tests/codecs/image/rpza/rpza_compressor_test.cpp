// The RPZA compressor: its quality and tolerance mappings at the documented values, the block coder's
// choices on small blocks built in place (runs of 32, row ends, the black and white block, ties, the
// sixteen-colour fallback, skips), BandCompress's frames and similarity, the flush path, and frames of
// ffmpeg's testsrc2 compressed through the image compression manager, read back by ffmpeg and by us.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/rpza/rpza_block_coder.h"
#include "codecs/image/rpza/rpza_decompressor.h"
#include "codecs/image/rpza/rpza_format.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tools/video_movie.h"

namespace {

using vistrel::test::Bytes;
using vistrel::test::DrawFramesInTurn;
using vistrel::test::FrameOf;
using vistrel::test::ReadAnimFixture;

// Checks the RPZA compressor from the inside out. The quality mappings come first, then the block
// coder, run through Source::Code on pixels built in memory and compared byte by byte with the
// expected opcodes. Next the component is driven as a host would: Band fills in the compression
// parameters, ImageCodecPreCompress and ImageCodecBandCompress run on them, and the size is read
// from the image description. The last test compresses fixture frames, writes them to a movie and
// compares ffmpeg's decoding with our own.
TEST(RPZAQuality, MappingsAtTheDocumentedValues) {
    struct Q {
        int32_t q;
        int solid, tolerance, tolerance8;
    };
    // 602 and 603 sit on either side of a step: the tolerance falls from 255 to 127, or to 184 in
    // the 8-bit mapping, while the solid threshold stays at 1. Up to 602 both mappings agree.
    for (const Q& k : {Q{0, 150, 255, 255}, Q{256, 86, 255, 255}, Q{512, 23, 255, 255}, Q{602, 1, 255, 255},
                       Q{603, 1, 127, 184}, Q{768, 1, 98, 140}, Q{1023, 1, 54, 71}, Q{1024, 1, 54, 71}}) {
        SCOPED_TRACE(k.q);
        // Both numbers travel in one integer, the solid threshold above the low eight bits and the
        // tolerance in them. For quality 512 that is 23 << 8 | 255, or 6143.
        EXPECT_EQ(MapQuality(k.q), k.solid << 8 | k.tolerance);
        EXPECT_EQ(MapQuality8(k.q), k.solid << 8 | k.tolerance8);
    }
    struct T {
        int32_t t, threshold;
    };
    // The threshold shrinks as the temporal quality grows, so a higher quality accepts less change
    // before a block counts as different.
    for (const T& k : {T{0, 70}, T{256, 54}, T{512, 39}, T{768, 26}, T{1023, 15}})
        EXPECT_EQ(MapTolerance(k.t), k.threshold) << k.t;
}

// 32-bit ARGB pixels of a frame built in place.
struct Source {
    // Code passes width * 4 as the row length, so the rows must lie next to each other without
    // padding.
    int width, height;
    Bytes pixels;
    Source(int w, int h, uint32_t fill = 0xFF000000u)
        : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4) {
        for (int i = 0; i < w * h; ++i)
            StoreBE32(&pixels[4 * static_cast<size_t>(i)], fill);
    }
    void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        StoreBE32(&pixels[4 * (static_cast<size_t>(y) * width + x)], 0xFF000000u | r << 16 | g << 8 | b);
    }
    // Pixel i (row order) of block (bx, by).
    void SetInBlock(int bx, int by, int i, uint8_t r, uint8_t g, uint8_t b) {
        // The remainder gives the column and the quotient the row: pixel 6 of block (1, 0) lands
        // at x = 4 + 2 = 6, y = 1.
        Set(4 * bx + i % 4, 4 * by + i / 4, r, g, b);
    }
    // Runs the block coder alone, so the result starts with the first opcode and has no frame
    // header. A previous frame must have the same dimensions, since this frame's row length is
    // used for both.
    Bytes Code(int32_t quality, const Source* prev = nullptr, int32_t* skipped = nullptr) const {
        // Two bytes a pixel is what a sixteen-colour block costs, 32 bytes for 16 pixels; the 64
        // bytes on top are slack.
        Bytes out(static_cast<size_t>(width) * height * 2 + 64);
        UInt8* at = out.data();
        // With a previous frame the per-pixel threshold is MapTolerance(512) = 39 and the
        // threshold for a whole block eight times that, 312. Without one both are 0.
        const int32_t pixel = prev != nullptr ? MapTolerance(512) : 0;
        const int32_t n =
            CompressRPZA(pixels.data(), width * 4, height, width, MapQuality(quality), &at,
                         prev != nullptr ? prev->pixels.data() : nullptr, width * 4, 8 * pixel, pixel);
        if (skipped != nullptr) *skipped = n;
        // The coder moves the pointer past what it wrote, so the distance from the start is the
        // coded size.
        out.resize(static_cast<size_t>(at - out.data()));
        return out;
    }
};

Bytes Be16(std::initializer_list<uint16_t> words) {
    Bytes b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w >> 8));
        b.push_back(static_cast<uint8_t>(w));
    }
    return b;
}

TEST(RPZABlockCoder, RunsOfAtMostThirtyTwoClosedAtEachRowEnd) {
    // 33 flat blocks in a row: a run of 32 (0xBF) and a new run of one (0xA0).
    Source row(132, 4, 0xFF102030);
    // Each channel keeps its top five bits: 2, 4 and 6 here, packed to 0x0886. The low five bits
    // of the opcode before it hold the number of blocks less one, so 0xBF is 32 blocks and 0xA0 is
    // one.
    const uint16_t c = (0x10 >> 3) << 10 | (0x20 >> 3) << 5 | (0x30 >> 3);
    Bytes want = {0xBF};
    for (const Bytes& part : {Be16({c}), Bytes{0xA0}, Be16({c})})
        want.insert(want.end(), part.begin(), part.end());
    EXPECT_EQ(row.Code(512), want);
    // Two rows of two equal blocks: one run per row.
    Source square(8, 8, 0xFF102030);
    // All four blocks are the same colour and would fit a single run of four, 0xA3. Two runs of
    // two show that a run does not cross into the next block row.
    want = {0xA1};
    for (const Bytes& part : {Be16({c}), Bytes{0xA1}, Be16({c})})
        want.insert(want.end(), part.begin(), part.end());
    EXPECT_EQ(square.Code(512), want);
}

TEST(RPZABlockCoder, BlackAndWhiteBlockIsAFourColourBlockOfItsOwnColours) {
    Source s(4, 4);
    for (int i = 0; i < 16; ++i)
        if ((i + i / 4) % 2) s.SetInBlock(0, 0, i, 255, 255, 255);
    // The qualities span the whole range, and the bytes must be the same at both ends: neither the
    // solid threshold of 150 at 0 nor the sixteen-colour blocks allowed at 1024 may change this
    // block.
    for (int32_t q : {0, 256, 512, 768, 1024}) {
        SCOPED_TRACE(q);
        const Bytes out = s.Code(q);
        ASSERT_EQ(out.size(), 8u);
        // A four-colour block on its own is written without an opcode byte: colour A with the top
        // bit clear, colour B with it set, then one index byte a row. That is why black appears as
        // 0x8000.
        EXPECT_EQ(LoadBE16(&out[0]), 0x7FFF);
        EXPECT_EQ(LoadBE16(&out[2]), 0x8000);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // The leftmost pixel is in the top two bits. Index 3 is colour A, white, and 0 is
                // colour B, black, so the first row reads 0 3 0 3, byte 0x33, and the second 0xCC.
                const int index = (out[4 + r] >> (6 - 2 * c)) & 3;
                EXPECT_EQ(index, (4 * r + c + r) % 2 ? 3 : 0);
            }
    }
}

TEST(RPZABlockCoder, TiesPickTheLastDarkestAndTheFirstBrightest) {
    // Dark pixels of one luma in two colours, bright pixels of one luma in two colours: the endpoints are
    // pixels themselves, and which of the equals counts decides A and B.
    struct Case {
        const char* name;
        bool brightSecondFirst;  // (204, 198, 200) before (200, 200, 200)
        bool darkSecondLast;     // (0, 0, 16) after the (8, 0, 0)s
        uint16_t a, b;
    };
    // In the first case pixel 0 is (200, 200, 200), giving 25, 25, 25 or 0x6739, and pixel 15 is
    // (0, 0, 16), giving 0x0002 with B's top bit set. In the second pixel 0 is (204, 198, 200),
    // whose green drops to 24 for 0x6719, and pixel 15 is (8, 0, 0), 0x8400.
    const Case cases[] = {
        {"plain first and last", false, true, 0x6739, 0x8002},
        {"the other colours", true, false, 0x6719, 0x8400},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Source s(4, 4);
        for (int i = 0; i < 8; ++i) {
            // The odd colour moves between the first two pixels, so both bright colours are
            // present in either case and position alone decides which becomes A.
            const bool other = k.brightSecondFirst ? i == 0 : i == 1;
            if (other) {
                s.SetInBlock(0, 0, i, 204, 198, 200);
            } else {
                s.SetInBlock(0, 0, i, 200, 200, 200);
            }
        }
        for (int i = 8; i < 16; ++i) {
            // The same at the dark end, with the odd colour in the last place or the one before
            // it.
            const bool other = k.darkSecondLast ? i == 15 : i == 14;
            if (other) {
                s.SetInBlock(0, 0, i, 0, 0, 16);
            } else {
                s.SetInBlock(0, 0, i, 8, 0, 0);
            }
        }
        const Bytes out = s.Code(512);
        ASSERT_EQ(out.size(), 8u);
        EXPECT_EQ(LoadBE16(&out[0]), k.a);
        EXPECT_EQ(LoadBE16(&out[2]), k.b);
    }
}

TEST(RPZABlockCoder, SixteenColourBlocksOnlyAboveQ602) {
    Source s(4, 4);
    uint32_t seed = 79;
    for (int i = 0; i < 16; ++i) {
        // A fixed seed and unsigned arithmetic that wraps give the same noise on every run. The
        // lowest byte is left out of the colours, as the low bits of such a generator repeat after
        // few steps.
        seed = seed * 1103515245u + 12345u;
        s.SetInBlock(0, 0, i, static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed >> 16),
                     static_cast<uint8_t>(seed >> 24));
    }
    // At these qualities the tolerance is 255, and even noise has to fit the 8 bytes of two
    // colours and four index bytes.
    for (int32_t q : {0, 512, 602})
        EXPECT_LE(s.Code(q).size(), 8u) << q;
    const Bytes literal = s.Code(1024);
    // Sixteen two-byte colours with no opcode in front. The words are in row order and have the
    // top bit clear.
    ASSERT_EQ(literal.size(), 32u);
    for (int i = 0; i < 16; ++i) {
        // p[0] is alpha and plays no part in the colour.
        const uint8_t* p = &s.pixels[4 * static_cast<size_t>(i % 4 + 4 * (i / 4))];
        EXPECT_EQ(LoadBE16(&literal[2 * i]), (p[1] >> 3) << 10 | (p[2] >> 3) << 5 | (p[3] >> 3));
    }
}

TEST(RPZABlockCoder, UnchangedBlocksAreSkipsOfAtMostThirtyTwo) {
    // Two rows of 33 blocks. With one block changed, 65 of the 66 are left to skip. A skip opcode
    // is 0x80 plus the number of blocks less one, so 0x9F stands for 32.
    Source a(132, 8, 0xFF405060), b = a;
    int32_t skipped = 0;
    // One changed block at the start of the second row.
    b.Set(0, 4, 255, 255, 255);
    // The changed block's own bytes lie between the second opcode and the last and are not
    // checked, so this test does not depend on how that block is coded.
    const Bytes out = b.Code(512, &a, &skipped);
    EXPECT_EQ(skipped, 65);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], 0x9F) << "32 blocks";
    EXPECT_EQ(out[1], 0x80) << "the 33rd, closed at the row end";
    EXPECT_EQ(out.back(), 0x9F) << "the rest of the second row";
}

// ---- The component ----

struct Compressor {
    // Opens an instance for the life of the object, so a test can return early on a failed ASSERT
    // and the instance is still closed.
    Compressor() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kImageCompressorComponentType, kRPZACodecSubType, &ci), kErrNone);
    }
    ~Compressor() { CloseComponent(ci); }
    ComponentInstance ci = nullptr;
};

// Parameters for compressing a whole frame in one band. p points into this object (caps, the
// output buffer), so a copy would still refer to the original's members, and the sources given to
// the constructor must outlive it because their pixels are referenced, not copied.
struct Band {
    CodecCompressParams p{};
    CodecCapabilities caps{};
    ImageDescriptionHandle desc = nullptr;
    Bytes out;
    Band(const Source& src, const Source* prev, int16_t depth = 16)
        : out(static_cast<size_t>(src.width) * src.height * 2 + 4) {
        ImageDescriptionFields f{};
        f.cType = kRPZACodecSubType;
        f.width = static_cast<int16_t>(src.width);
        f.height = static_cast<int16_t>(src.height);
        f.depth = depth;
        f.clutID = -1;
        f.frameCount = 1;
        EXPECT_EQ(NewImageDescription(f, &desc), kErrNone);
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.data = reinterpret_cast<Ptr>(out.data());
        p.bufferSize = static_cast<int32_t>(out.size());
        p.stopLine = src.height;
        // Marking the band as both first and last makes a single BandCompress call cover the
        // complete frame.
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
        p.spatialQuality = 512;
        Fill(&p.srcPixMap, src);
        if (prev != nullptr) {
            Fill(&p.prevPixMap, *prev);
            // Temporal quality stays 0 when there is no previous frame, since p starts zeroed.
            p.temporalQuality = 512;
        }
    }
    ~Band() { DisposeHandle(reinterpret_cast<Handle>(desc)); }
    static void Fill(PixMap* pm, const Source& s) {
        // The cast is there because baseAddr is a pointer to non-const data.
        pm->baseAddr = reinterpret_cast<Ptr>(const_cast<uint8_t*>(s.pixels.data()));
        pm->rowBytes = static_cast<int16_t>(s.width * 4);
        pm->pixelSize = 32;
        pm->pixelFormat = k32ARGBPixelFormat;
        // A Rect lists top, left, bottom, right, so the height comes before the width.
        pm->bounds = Rect{0, 0, static_cast<int16_t>(s.height), static_cast<int16_t>(s.width)};
    }
    // Read from the description because that is where the compressor reports the frame's size; the
    // parameters' bufferSize is just the room it was given.
    int32_t DataSize() const {
        ImageDescriptionFields f{};
        EXPECT_EQ(GetImageDescriptionFields(desc, &f), kErrNone);
        return f.dataSize;
    }
};

// refCon carries the address of the test's counter. Returning kErrNone lets the compression go on.
VYStatus CountingProgress(int16_t, Fixed, RefConType refCon) {
    ++*reinterpret_cast<int*>(refCon);
    return kErrNone;
}

TEST(RPZACompressor, AStillClipsDifferenceFrameIsSkipsOfSimilarity255) {
    Compressor codec;
    Source frame(16, 8, 0xFF336699);
    frame.Set(3, 3, 1, 2, 3);
    {
        // The frame serves as its own predecessor, so no block has changed.
        Band b(frame, &frame);
        ASSERT_EQ(ImageCodecPreCompress(codec.ci, &b.p), kErrNone);
        ASSERT_EQ(ImageCodecBandCompress(codec.ci, &b.p), kErrNone);
        EXPECT_EQ(b.DataSize(), 6);
        // 0xE1 and a 24-bit length that counts the header itself, then a skip of four blocks for
        // each of the two block rows: 4 + 2 = 6 bytes.
        EXPECT_EQ(Bytes(b.out.begin(), b.out.begin() + 6), (Bytes{0xE1, 0, 0, 6, 0x83, 0x83}));
        // Similarity is a fixed-point number with 16 fraction bits, hence the shift.
        EXPECT_EQ(b.p.similarity, 255 << 16);
    }
    {
        // With a progress procedure the same frame is coded as key-frame blocks.
        Band b(frame, &frame);
        int calls = 0;
        b.p.progressProcRecord = {CountingProgress, reinterpret_cast<RefConType>(&calls)};
        ASSERT_EQ(ImageCodecPreCompress(codec.ci, &b.p), kErrNone);
        ASSERT_EQ(ImageCodecBandCompress(codec.ci, &b.p), kErrNone);
        EXPECT_GT(b.DataSize(), 6);
        EXPECT_EQ(b.p.similarity, 0);
        EXPECT_EQ(calls, 4) << "open, a block row each, close";
    }
}

// Collects what the flush procedure delivers. position is where the next write goes, which is not
// necessarily the end of bytes.
struct Flushed {
    Bytes bytes;
    int32_t position = 0;
};

VYStatus Collect(Ptr data, int32_t bytes, RefConType refCon) {
    auto* f = reinterpret_cast<Flushed*>(refCon);
    // A call without data is a seek: bytes is then the new position itself, not a count to add,
    // and later data overwrites what is already there.
    if (data == nullptr) {
        f->position = bytes;
        return kErrNone;
    }
    // Grows the buffer when a write runs past its end and never shrinks it, so rewriting an
    // earlier part keeps what follows.
    if (static_cast<size_t>(f->position) + bytes > f->bytes.size())
        f->bytes.resize(static_cast<size_t>(f->position) + bytes);
    std::memcpy(f->bytes.data() + f->position, data, static_cast<size_t>(bytes));
    f->position += bytes;
    return kErrNone;
}

TEST(RPZACompressor, FlushedFramesMatchBufferedOnesAndNeedARowOfSixteenColourBlocks) {
    Compressor codec;
    Source frame(16, 8);
    uint32_t seed = 7;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            seed = seed * 1103515245u + 12345u;
            frame.Set(x, y, static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed >> 16),
                      static_cast<uint8_t>(seed >> 24));
        }
    // The reference: the same frame compressed into a buffer that holds all of it.
    Band plain(frame, nullptr);
    plain.p.spatialQuality = 1024;
    ASSERT_EQ(ImageCodecPreCompress(codec.ci, &plain.p), kErrNone);
    ASSERT_EQ(ImageCodecBandCompress(codec.ci, &plain.p), kErrNone);
    const int32_t size = plain.DataSize();
    // Establishes that all 8 blocks took the largest form, 260 bytes with the header. The buffer
    // limits below are worked out from that.
    ASSERT_EQ(size, 4 + 8 * 32) << "noise at quality 1024: sixteen-colour blocks";
    struct Case {
        int32_t bufferSize;
        VYStatus status;
    };
    // 4 blocks across: a row of sixteen-colour blocks is 128 bytes, four times the width is 64.
    for (const Case& k : {Case{64, kErrCodecAborted}, Case{128, kErrNone}}) {
        SCOPED_TRACE(k.bufferSize);
        Band b(frame, nullptr);
        b.p.spatialQuality = 1024;
        Flushed f;
        b.p.flushProcRecord = {Collect, reinterpret_cast<RefConType>(&f)};
        // Lowers the size the compressor is told about. The memory behind it is still the full 260
        // bytes.
        b.p.bufferSize = k.bufferSize;
        ASSERT_EQ(ImageCodecPreCompress(codec.ci, &b.p), kErrNone);
        EXPECT_EQ(ImageCodecBandCompress(codec.ci, &b.p), k.status);
        // After an abort there is no complete frame, so size and bytes are compared for the
        // successful case alone.
        if (k.status != kErrNone) continue;
        EXPECT_EQ(b.DataSize(), size);
        // Equality over all 260 bytes, header included, shows that flushing changes how the data
        // is delivered and not what it is.
        EXPECT_EQ(f.bytes, Bytes(plain.out.begin(), plain.out.begin() + size));
    }
}

TEST(RPZACompressor, Checks) {
    Compressor codec;
    Source frame(8, 8);
    {
        Band b(frame, nullptr, 32);
        EXPECT_EQ(ImageCodecPreCompress(codec.ci, &b.p), kErrParam) << "RPZA frames are 16-bit";
    }
    {
        Band b(frame, nullptr);
        b.p.srcPixMap.pixelSize = 8;
        EXPECT_EQ(ImageCodecBandCompress(codec.ci, &b.p), kErrParam) << "no 8-bit source";
    }
    struct Size {
        CodecQ quality;
        int16_t w, h;
        int32_t bytes;
    };
    // Dimensions are rounded up to whole blocks, 10 by 5 to 12 by 8. Quality 512 allows half a
    // byte a pixel, 48 + 4 = 52 bytes, and 513 two bytes a pixel, 192 + 4 = 196.
    for (const Size& k : {Size{512, 10, 5, 12 * 8 / 2 + 4}, Size{513, 10, 5, 12 * 8 * 2 + 4},
                          Size{1024, 64, 48, 64 * 48 * 2 + 4}}) {
        const Rect r{0, 0, k.h, k.w};
        int32_t bytes = 0;
        EXPECT_EQ(ImageCodecGetMaxCompressionSize(codec.ci, nullptr, &r, 16, k.quality, &bytes), kErrNone);
        EXPECT_EQ(bytes, k.bytes);
    }
    const Rect r{0, 0, 4, 4};
    // The result pointer is required here, unlike the outputs of GetCompressionTime below, which
    // may all be null.
    EXPECT_EQ(ImageCodecGetMaxCompressionSize(codec.ci, nullptr, &r, 16, 512, nullptr), kErrParam);
    // Spatial quality must come back unchanged. Of the temporal value the low sixteen bits,
    // 0xFFFF, come back as a signed number, -1, and the 1 above them is dropped. The time starts
    // at 5 so that the 0 must have been written.
    CodecQ spatial = 77, temporal = 0x0001FFFF;
    uint32_t time = 5;
    EXPECT_EQ(ImageCodecGetCompressionTime(codec.ci, nullptr, &r, 16, &spatial, &temporal, &time), kErrNone);
    EXPECT_EQ(spatial, 77u);
    EXPECT_EQ(static_cast<int32_t>(temporal), -1);
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(ImageCodecGetCompressionTime(codec.ci, nullptr, &r, 16, nullptr, nullptr, nullptr), kErrNone);
}

// Peak signal-to-noise ratio in decibels between 32-bit source pixels and 16-bit decoded ones,
// over the three colour channels. pixels must be above zero, as the sum is divided by it.
double Psnr(const Bytes& argb, const Bytes& rgb555be, int pixels) {
    double sum = 0;
    for (int i = 0; i < pixels; ++i) {
        const uint16_t c = LoadBE16(&rgb555be[2 * static_cast<size_t>(i)]);
        // Widens five bits to eight by repeating the top bits below: 31 becomes 255 and 16 becomes
        // 132, so full white compares as equal to full white.
        const int ours[3] = {((c >> 10) & 31) << 3 | ((c >> 10) & 31) >> 2,
                             ((c >> 5) & 31) << 3 | ((c >> 5) & 31) >> 2, (c & 31) << 3 | (c & 31) >> 2};
        for (int k = 0; k < 3; ++k) {
            // The added 1 steps over the alpha byte.
            const double d = argb[4 * static_cast<size_t>(i) + 1 + k] - ours[k];
            sum += d * d;
        }
    }
    const double mse = sum / (3.0 * pixels);
    // Identical images have no error to divide by, so 99 stands in for infinity.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(RPZACompressor, FfmpegReadsOurFramesAsWeDo) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const Bytes source = ReadAnimFixture("testsrc2_64x48.argb");
    const int w = 64, h = 48;
    const size_t frameBytes = static_cast<size_t>(w) * h * 4;
    // Three frames exactly, so that taking frames 0 to 2 below stays inside the data.
    ASSERT_EQ(source.size(), 3 * frameBytes);
    std::vector<VideoTrackFrame> frames;
    Bytes description;
    for (size_t i = 0; i < 3; ++i) {
        // A copy that lives to the end of the loop body, past DisposeGWorld, because the GWorld is
        // given its address.
        Bytes pixels = FrameOf(source, frameBytes, i);
        GWorldPtr world = nullptr;
        const Rect bounds{0, 0, h, w};
        ASSERT_EQ(VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                     reinterpret_cast<Ptr>(pixels.data()), w * 4),
                  kErrNone);
        int32_t max = 0;
        // Asked with the same depth, quality and codec as the compression that follows, since the
        // bound depends on them.
        ASSERT_EQ(GetMaxCompressionSize(GetGWorldPixMap(world), &bounds, 16, 1024, kRPZACodecSubType,
                                        AnyCodec(), &max),
                  kErrNone);
        Bytes data(static_cast<size_t>(max));
        Handle desc = NewHandle(0);
        ASSERT_EQ(
            FCompressImage(GetGWorldPixMap(world), nullptr, 16, 1024, kRPZACodecSubType, AnyCodec(), nullptr,
                           0, max, nullptr, nullptr, reinterpret_cast<ImageDescriptionHandle>(desc),
                           reinterpret_cast<Ptr>(data.data())),
            kErrNone);
        ImageDescriptionFields f{};
        ASSERT_EQ(GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(desc), &f), kErrNone);
        ASSERT_GT(f.dataSize, 4);
        // Cuts the worst-case buffer down to the bytes really used, so the movie sample has no
        // unused tail.
        data.resize(static_cast<size_t>(f.dataSize));
        EXPECT_EQ(data[0], 0xE1);
        EXPECT_EQ(static_cast<int32_t>(LoadBE32(data.data()) & 0xFFFFFF), f.dataSize);
        // The first frame's description is kept for the whole track, and our own decoder is given
        // the same one.
        if (description.empty())
            description.assign(reinterpret_cast<uint8_t*>(*desc),
                               reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
        frames.push_back({std::move(data), 100});
        DisposeHandle(desc);
        DisposeGWorld(world);
    }
    ScopedTempDir dir;
    const std::string movie = dir.Join("ours.mov"), raw = dir.Join("ours.rgb555be");
    ASSERT_EQ(WriteVideoTrackMovie(movie, description, 1000, frames, w, h), kErrNone);
    // Asking for rgb555be gives ffmpeg's output the same big-endian 16-bit layout as ours, so the
    // two can be compared word by word.
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -i '" + movie +
                                "' -f rawvideo -pix_fmt rgb555be '" + raw + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes theirs = ReadBinaryFile(raw);
    std::vector<Bytes> samples;
    for (const VideoTrackFrame& f : frames)
        samples.push_back(f.data);
    VYStatus status = kErrNone;
    const auto ours = DrawFramesInTurn(description, samples, 16, w, h, &status);
    ASSERT_EQ(status, kErrNone);
    // Two bytes a pixel for three frames, 18432 in all. A frame dropped or repeated by ffmpeg
    // stops the test here, before anything is indexed.
    ASSERT_EQ(theirs.size(), 3 * static_cast<size_t>(w) * h * 2);
    int differing = 0, distance = 0;
    for (size_t i = 0; i < 3; ++i) {
        const Bytes t = FrameOf(theirs, static_cast<size_t>(w) * h * 2, i);
        for (int p = 0; p < w * h; ++p) {
            // The top bit of a 555 word holds no colour, so it is masked off on both sides.
            const uint16_t a = LoadBE16(&ours[i][2 * p]) & 0x7FFF, b = LoadBE16(&t[2 * p]) & 0x7FFF;
            if (a == b) continue;
            ++differing;
            // The shifts pick blue, green and red in turn. distance ends as the largest difference
            // in a single channel over all three frames, in five-bit steps.
            for (int s : {0, 5, 10})
                distance = std::max(distance, std::abs(((a >> s) & 31) - ((b >> s) & 31)));
        }
        const double psnr = Psnr(FrameOf(source, frameBytes, i), ours[i], w * h);
        // 30 dB corresponds to a mean squared error of about 65, or roughly 8 levels of 255 in a
        // channel. This compares our decoding with the uncompressed source; ffmpeg's frames do not
        // enter into it.
        EXPECT_GE(psnr, 30.0) << "frame " << i + 1;
        std::printf("frame %zu: %zu bytes, PSNR %.2f dB against the source\n", i + 1, frames[i].data.size(),
                    psnr);
    }
    // The blends of four-colour blocks are the decoders' own: ffmpeg's lie within two levels of ours.
    std::printf("pixels where ffmpeg's blends differ from ours: %d, largest channel distance %d (of 31)\n",
                differing, distance);
    EXPECT_LE(distance, 2);
}

}  // namespace
