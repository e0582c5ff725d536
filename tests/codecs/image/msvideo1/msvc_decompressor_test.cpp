// The Microsoft Video 1 decompressor against ffmpeg: its msvideo1 movie (16-bit frames) through the image
// compression manager, and 8-bit frames of our own writing (tests/data/anim/make_msvc8.py) against ffmpeg's
// pal8 indices, frame by frame; then the codes' edge cases on frames built in place.
#include <gtest/gtest.h>

#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/msvideo1/msvc_decompressor.h"
#include "host/core/endian.h"
#include "host/core/status.h"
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

// Compares decoded frames with reference frames, then feeds MSVCDecodeFrame short hand-written
// code sequences and inspects single pixels. Code words are little-endian while 16-bit pixels are
// stored big-endian, and the 4 x 4 blocks run from the bottom left, row by row upwards. A skipped
// block keeps what the buffer held, so frames of a sequence must be decoded in order, and the
// small cases start from a known fill. The last test goes through the component interface instead.
TEST(MSVCDecompressor, SixteenBitFramesMatchFfmpeg) {
    const auto movie = ReadVideoSamples(AnimFixturePath("msvc.mov"));
    const Bytes reference = ReadAnimFixture("msvc.rgb555be");
    ASSERT_EQ(movie.samples.size(), 6u);
    const int w = movie.width, h = movie.height;
    VYStatus status = kErrNone;
    const auto ours =
        DrawFramesInTurn(movie.description, movie.samples, 16, movie.width, movie.height, &status);
    ASSERT_EQ(status, kErrNone);
    ASSERT_EQ(ours.size(), 6u);
    for (size_t i = 0; i < ours.size(); ++i) {
        const Bytes ref = FrameOf(reference, static_cast<size_t>(w) * h * 2, i);
        // A 5-5-5 pixel has no colour in its top bit, so that bit is masked out on both sides.
        for (int p = 0; p < w * h; ++p)
            ASSERT_EQ(LoadBE16(&ours[i][2 * p]) & 0x7FFF, LoadBE16(&ref[2 * p]) & 0x7FFF)
                << "frame " << i + 1 << " pixel " << p % w << "," << p / w;
    }
}

// Splits a file of records, each a big-endian 32-bit size and then that many bytes: with a size of
// 10 at offset 0, the next record starts at 14. Fewer than four bytes at the end finish the loop.
std::vector<Bytes> SizedFrames(const Bytes& file) {
    std::vector<Bytes> frames;
    for (size_t at = 0; at + 4 <= file.size();) {
        const size_t n = LoadBE32(&file[at]);
        frames.emplace_back(file.begin() + static_cast<ptrdiff_t>(at + 4),
                            file.begin() + static_cast<ptrdiff_t>(at + 4 + n));
        at += 4 + n;
    }
    return frames;
}

TEST(MSVCDecompressor, EightBitFramesMatchFfmpegsIndices) {
    const auto frames = SizedFrames(ReadAnimFixture("msvc8.frames"));
    const Bytes reference = ReadAnimFixture("msvc8.pal8");
    const int w = 16, h = 12;
    ASSERT_EQ(frames.size(), 3u);
    // Kept across the loop, since blocks that a frame skips must still show the frame before.
    Bytes pixels(static_cast<size_t>(w) * h, 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(MSVCDecodeFrame(8, frames[i].data(), static_cast<int32_t>(frames[i].size()), w, h,
                                  pixels.data(), w),
                  kErrNone);
        // ffmpeg's pal8 frames carry their 1024-byte palette after the indices.
        const Bytes ref = FrameOf(reference, static_cast<size_t>(w) * h + 1024, i);
        EXPECT_EQ(pixels, Bytes(ref.begin(), ref.begin() + w * h)) << "frame " << i + 1;
    }
}

// A 16-bit frame of 2 x 2 blocks (8 x 8), each block's first pixel read back (bottom-left block first).
struct Small {
    int depth;
    Bytes pixels;
    // The fill marks pixels that were not written; at 16 bits it reads back as 0xEEEE.
    explicit Small(int d, uint8_t fill = 0xEE) : depth(d), pixels(8 * 8 * (d / 8), fill) {}
    VYStatus Decode(const Bytes& codes) {
        return MSVCDecodeFrame(static_cast<int16_t>(depth), codes.data(), static_cast<int32_t>(codes.size()),
                               8, 8, pixels.data(), 8 * depth / 8);
    }
    // Pixel (x, y), y from the top.
    uint32_t At(int x, int y) const {
        const uint8_t* p = &pixels[static_cast<size_t>(y * 8 + x) * (depth / 8)];
        return depth == 16 ? LoadBE16(p) : *p;
    }
};

// Puts the low byte first, so 0x8123 becomes 23 81, the order in which the decoder takes its
// codes.
Bytes Le16(std::initializer_list<uint16_t> words) {
    Bytes b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
    }
    return b;
}

TEST(MSVCDecompressor, CodesAndSkips) {
    struct Case {
        const char* name;
        int depth;
        Bytes codes;
        VYStatus status;
        // The bottom-left pixel of blocks in frame order: bottom-left, bottom-right, top-left, top-right.
        std::vector<uint32_t> blocks;
    };
    // 0x8402 passes over the two blocks of the bottom row. In 0x0001 the lowest flag belongs to
    // the bottom-left pixel, which takes 0x1111. In 8 bits b0 comes first, so 07 8F fills with 7,
    // and 00 85 skips 256 blocks, far past the frame's four, which is no error. In the cut stream
    // 0x8123 is drawn before the lone byte brings the failure.
    const Case cases[] = {
        {"a one-colour code fills its block with itself",
         16,
         Le16({0x8123, 0x8400, 0x8400, 0x8400, 0x8400, 0x8124, 0x8125, 0x8126}),
         kErrNone,
         {0x8123, 0x8124, 0x8125, 0x8126}},
        {"a skip past a block row's end goes on in the row above",
         16,
         Le16({0x8402, 0x8124, 0x8125}),
         kErrNone,
         {0xEEEE, 0xEEEE, 0x8124, 0x8125}},
        {"two colours: a flag takes the first",
         16,
         Le16({0x0001, 0x1111, 0x2222, 0x8403}),
         kErrNone,
         {0x1111, 0xEEEE, 0xEEEE, 0xEEEE}},
        {"8-bit: b1 = 0x8F is one colour, 0x85 a skip of 256 + b0 blocks",
         8,
         {0x07, 0x8F, 0x00, 0x85},
         kErrNone,
         {0x07, 0xEE, 0xEE, 0xEE}},
        {"8-bit: b1 = 0x90 is eight colours",
         8,
         {0xFF, 0x90, 1, 2, 3, 4, 5, 6, 7, 8, 0x03, 0x84},
         kErrNone,
         {1, 0xEE, 0xEE, 0xEE}},
        {"a code cut in two", 16, {0x23, 0x81, 0x24}, kErrCodecBadData, {0x8123, 0xEEEE, 0xEEEE, 0xEEEE}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Small s(k.depth);
        EXPECT_EQ(s.Decode(k.codes), k.status);
        // Row 7 is the bottom of the lower blocks and row 3 that of the upper ones.
        const int at[4][2] = {{0, 7}, {4, 7}, {0, 3}, {4, 3}};
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(s.At(at[b][0], at[b][1]), k.blocks[static_cast<size_t>(b)]) << "block " << b;
    }
}

TEST(MSVCDecompressor, SkipOfNothingAndAFrameEndingInAnEightColourBlock) {
    // 0x8400 moves nothing: the one-colour code after it lands on the first block.
    Small s(16);
    EXPECT_EQ(s.Decode(Le16({0x8400, 0x8111, 0x8403})), kErrNone);
    EXPECT_EQ(s.At(0, 7), 0x8111u);
    EXPECT_EQ(s.At(4, 7), 0xEEEEu);
    // An eight-colour block cut after its bottom half: the bottom half is drawn, then -8969.
    Small cut(16);
    // 0x7FFF has its top bit clear, so colours follow, and the top bit of 0x8001 asks for eight.
    // They come in pairs, one a quadrant: 0x8001 and 0x0002, then 0x0003 and 0x0004. The top half
    // needs four more and finds just 0x0005, so decoding fails before drawing it.
    const Bytes codes = Le16({0x7FFF, 0x8001, 0x0002, 0x0003, 0x0004, 0x0005});
    EXPECT_EQ(cut.Decode(codes), kErrCodecBadData);
    EXPECT_EQ(cut.At(0, 7), 0x8001u) << "bottom-left quadrant, first colour";
    EXPECT_EQ(cut.At(2, 7), 0x0003u) << "bottom-right quadrant";
    EXPECT_EQ(cut.At(0, 4), 0xEEEEu) << "the top half is not drawn";
}

TEST(MSVCDecompressor, NothingIsWrittenOutsideTheImage) {
    // 6 x 5 pixels padded to 8 x 8: the padded bottom rows and right columns stay as they were.
    Bytes pixels(8 * 8 * 2, 0xEE);
    // Both dimensions round up to two blocks, so four codes are needed, though only 30 of the
    // buffer's 64 pixels may change.
    const Bytes codes = Le16({0x8123, 0x8123, 0x8123, 0x8123});
    EXPECT_EQ(MSVCDecodeFrame(16, codes.data(), static_cast<int32_t>(codes.size()), 6, 5, pixels.data(), 16),
              kErrNone);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(LoadBE16(&pixels[static_cast<size_t>(y * 8 + x) * 2]), x < 6 && y < 5 ? 0x8123 : 0xEEEE)
                << x << "," << y;
}

TEST(MSVCDecompressor, ComponentAnswers) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kMSVCCodecSubType, &ci), kErrNone);
    ImageDescriptionFields f{};
    f.cType = kMSVCCodecSubType;
    f.width = 10;
    f.height = 6;
    f.depth = 16;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(NewImageDescription(f, &desc), kErrNone);
    int32_t size = 0;
    EXPECT_EQ(ImageCodecGetCompressedImageSize(ci, desc, nullptr, 0, nullptr, &size), kErrNone);
    // Four bytes a pixel, 240 in all, although the description says depth 16.
    EXPECT_EQ(size, 10 * 6 * 4);
    // The size is the call's result, so a null place for it is a parameter error.
    EXPECT_EQ(ImageCodecGetCompressedImageSize(ci, desc, nullptr, 0, nullptr, nullptr), kErrParam);
    // Preflight of an empty image.
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, 0);
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    EXPECT_EQ(ImageCodecPreflight(ci, &p), kErrCodecBadData);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(ci);
}

}  // namespace
