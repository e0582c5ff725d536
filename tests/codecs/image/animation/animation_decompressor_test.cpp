// The animation decompressor's own calls on hand-made frames: Preflight's answers, BeginBand's checks of the
// frame, a second band drawn on from where the first stopped, the changed-pixel mask, the compressed size
// and the hit test through the component.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/animation/animation_decompressor.h"
#include "codecs/image/animation/animation_format.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

using Bytes = std::vector<UInt8>;

// The caller disposes the handle. EXPECT rather than ASSERT, since ASSERT returns without a value
// and does not compile in a function that returns one.
ImageDescriptionHandle Description(int depth, int width, int height) {
    ImageDescriptionFields f{};
    f.cType = kRLECodecType;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.depth = static_cast<int16_t>(depth);
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    return d;
}

TEST(AnimationDecompressor, PreflightAnswers) {
    struct Case {
        int depth, pixelSize;
        SInt8 matrix;
        int16_t mode;
        int wanted;
        // Bits of caps.flags that must all be on, and bits that must all be off; a flag named in
        // neither is not checked by that case.
        int32_t flagsSet, flagsClear;
    };
    // Depth 24 goes straight to a 16-bit destination but asks for 32 when the destination has 2
    // bits. Depth 16 on 32 can mask at the same size, and with doubling trades that for scaling
    // while it can still make a mask.
    const Case cases[] = {
        {24, 16, kCodecMatrixSameSize, 0, 16, 0, kCodecCanScale},
        {24, 2, kCodecMatrixSameSize, 0, 32, 0, 0},
        {40, 8, kCodecMatrixSameSize, 0, 8, kCodecCanRemap, 0},
        {40, 32, kCodecMatrixSameSize, 0, 32, 0, kCodecCanRemap},
        {40, 2, kCodecMatrixSameSize, 0, 40, 0, 0},
        {16, 32, kCodecMatrixSameSize, 0, 32, kCodecCanMask | kCodecCanMakeMask, kCodecCanScale},
        {16, 32, kCodecMatrixDoubleSize, 0, 32, kCodecCanScale | kCodecCanMakeMask, kCodecCanMask},
        {32, 32, kCodecMatrixSameSize, 0x140, 32, kCodecCanTransferMode, 0},
        {8, 32, kCodecMatrixSameSize, 0, 32, 0, kCodecCanMakeMask | kCodecCanRemap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " on " + std::to_string(c.pixelSize));
        RLEGlobals g{};
        CodecCapabilities caps{};
        CodecDecompressParams p{};
        p.imageDescription = Description(c.depth, 8, 8);
        p.capabilities = &caps;
        p.dstPixMap.pixelSize = static_cast<int16_t>(c.pixelSize);
        p.matrixFlags = c.matrix;
        p.transferMode = c.mode;
        // Called directly with zeroed globals, without opening a component, so the answer rests on
        // the few fields set above.
        ASSERT_EQ(RLE_DPreflight(&g, &p), kErrNone);
        EXPECT_EQ(caps.wantedPixelSize, c.wanted);
        EXPECT_EQ(caps.flags & c.flagsSet, c.flagsSet);
        EXPECT_EQ(caps.flags & c.flagsClear, 0);
        EXPECT_EQ(caps.bandMin, 1);
        DisposeHandle(p.imageDescription);
    }
    RLEGlobals g{};
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = Description(65, 8, 8);
    p.capabilities = &caps;
    EXPECT_EQ(RLE_DPreflight(&g, &p), kErrCodecBadData);
    DisposeHandle(p.imageDescription);
}

// A decompressor instance drawing hand-made 16-bit frames of a 4 x 20 image into a 32-bit buffer, band by
// band through the band calls themselves.
struct Bench {
    ComponentInstance codec = nullptr;
    ImageDescriptionHandle desc = Description(16, 4, 20);
    Bytes pixels = Bytes(4 * 4 * 20, 0);
    CodecCapabilities caps{};
    // Holds pointers to caps and to the pixel buffer of the same Bench, so a Bench must not be
    // copied and pixels must not be resized; the tests clear the buffer in place.
    CodecDecompressParams p{};
    Bytes frameStorage = Bytes(512, 0);
    Bench() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kRLECodecType, &codec), kErrNone);
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        p.dstPixMap.rowBytes = 16;
        p.dstPixMap.pixelSize = 32;
        p.dstPixMap.bounds = Rect{0, 0, 20, 4};
        p.dstRect = p.dstPixMap.bounds;
        p.matrixFlags = kCodecMatrixSameSize;
    }
    ~Bench() {
        CloseComponent(codec);
        DisposeHandle(desc);
    }
    // One band: BeginBand then DrawBand; the first failing status.
    VYStatus Band(Bytes& frame, int start, int stop, int32_t conditions) {
        p.data = reinterpret_cast<Ptr>(frame.data());
        p.bufferSize = static_cast<int32_t>(frame.size());
        p.startLine = start;
        p.stopLine = stop;
        p.conditionFlags = conditions;
        // Fresh for each call, so a second band finds nothing of the first in it; the frame
        // storage and the component instance are what both bands share.
        BaseCodecBandRecord band{};
        band.codecData = p.data;
        band.frameStorage = frameStorage.data();
        band.baseAddr = reinterpret_cast<Ptr>(pixels.data() + 16 * start);
        band.rowBytes = 16;
        // A frame refused here is neither drawn nor ended; once DrawBand has run, EndBand follows
        // even after a failure and is told its status.
        if (VYStatus err = static_cast<VYStatus>(ImageCodecBeginBand(codec, &p, &band, 0))) return err;
        const VYStatus err = static_cast<VYStatus>(ImageCodecDrawBand(codec, &band));
        ImageCodecEndBand(codec, &band, err, 0);
        return err;
    }
    UInt32 At(int x, int y) const { return LoadBE32(&pixels[static_cast<size_t>(y) * 16 + 4 * x]); }
};

Bytes Picture(int start, int count, const Bytes& lines) {
    // A 4-byte size, the header word 8, the start line, 2 zero bytes, the line count and 2 zero
    // bytes: 14 bytes before the line codes. start and count fill one byte each, so they must stay
    // below 256.
    Bytes f = {0, 0, 0, 0, 0, 8, 0, static_cast<UInt8>(start), 0, 0, 0, static_cast<UInt8>(count), 0, 0};
    f.insert(f.end(), lines.begin(), lines.end());
    // Stored last because the size covers header and lines: five lines of 5 bytes and the end byte
    // make 14 + 26 = 40.
    StoreBE32(f.data(), static_cast<UInt32>(f.size()));
    return f;
}

TEST(AnimationDecompressor, HeaderRangesAndBands) {
    Bench b;
    ASSERT_EQ(ImageCodecPreDecompress(b.codec, &b.p), kErrNone);
    // Lines 10-14 of 20: each line a repeat of 4 of its own colour.
    Bytes lines;
    // Skip byte 1 moves by no pixel, 0xFC is -4 and repeats the next 16-bit pixel 4 times, and
    // 0xFF ends the line. The colour is i + 1 in the low five bits, so each line can be told from
    // its neighbours.
    for (int i = 0; i < 5; ++i)
        lines.insert(lines.end(), {0x01, 0xFC, 0x00, static_cast<UInt8>(i + 1), 0xFF});
    lines.push_back(0x00);
    Bytes frame = Picture(10, 5, lines);
    const int32_t first =
        kCodecConditionFirstBand | kCodecConditionFirstFrame | kCodecConditionNewDestination;
    ASSERT_EQ(b.Band(frame, 0, 20, first | kCodecConditionLastBand), kErrNone);
    EXPECT_EQ(b.At(0, 9), 0u);
    EXPECT_EQ(b.At(3, 10), 0xFF000008u);
    EXPECT_EQ(b.At(0, 14), 0xFF000029u);
    EXPECT_EQ(b.At(0, 15), 0u);
    // In two bands of 10 lines: the second goes on from where the first left the lines.
    std::fill(b.pixels.begin(), b.pixels.end(), 0);
    Bytes again = Picture(8, 5, lines);
    ASSERT_EQ(b.Band(again, 0, 10, kCodecConditionFirstBand), kErrNone);
    EXPECT_EQ(b.At(0, 8), 0xFF000008u);
    EXPECT_EQ(b.At(0, 9), 0xFF000010u);
    ASSERT_EQ(b.Band(again, 10, 20, kCodecConditionLastBand), kErrNone);
    EXPECT_EQ(b.At(0, 10), 0xFF000018u);
    EXPECT_EQ(b.At(0, 12), 0xFF000029u);
    EXPECT_EQ(b.At(0, 13), 0u);
    // Ranges the image does not hold.
    for (auto [start, count] : {std::pair{20, 1}, std::pair{10, 11}}) {
        Bytes bad = Picture(start, count, lines);
        EXPECT_EQ(b.Band(bad, 0, 20, kCodecConditionFirstBand | kCodecConditionLastBand), kErrCodecBadData);
    }
    // A chunk word with bit 31 and a size below 4 is refused, not walked for ever.
    Bytes hostile = {0x80, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(b.Band(hostile, 0, 20, kCodecConditionFirstBand | kCodecConditionLastBand), kErrCodecBadData);
    int32_t size = 0;
    EXPECT_EQ(ImageCodecGetCompressedImageSize(b.codec, b.desc, reinterpret_cast<Ptr>(hostile.data()),
                                               static_cast<int32_t>(hostile.size()), nullptr, &size),
              kErrCodecBadData);
    // An auxiliary chunk before the picture counts in the size and draws nothing.
    Bytes withChunk = {0x80, 0, 0, 8, 'x', 'x', 'x', 'x'};
    // The chunk's size 8 counts its own word and 4 bytes of data; with the 40-byte picture the
    // answer must be 48.
    withChunk.insert(withChunk.end(), frame.begin(), frame.end());
    EXPECT_EQ(ImageCodecGetCompressedImageSize(b.codec, b.desc, reinterpret_cast<Ptr>(withChunk.data()),
                                               static_cast<int32_t>(withChunk.size()), nullptr, &size),
              kErrNone);
    EXPECT_EQ(size, static_cast<int32_t>(withChunk.size()));
    std::fill(b.pixels.begin(), b.pixels.end(), 0);
    ASSERT_EQ(b.Band(withChunk, 0, 20, kCodecConditionFirstBand | kCodecConditionLastBand), kErrNone);
    EXPECT_EQ(b.At(0, 10), 0xFF000008u);
}

TEST(AnimationDecompressor, TheChangedPixelMask) {
    Bench b;
    ASSERT_EQ(ImageCodecPreDecompress(b.codec, &b.p), kErrNone);
    Bytes maskBits(4 * 20, 0);
    PixMap mask{};
    mask.baseAddr = reinterpret_cast<Ptr>(maskBits.data());
    mask.rowBytes = 4;
    mask.bounds = Rect{0, 0, 20, 4};
    mask.pixelSize = 1;
    b.p.maskBits = &mask;
    // Line 3: skip 1, literal 2.
    Bytes frame = Picture(3, 1, {0x02, 0x02, 0x7F, 0xFF, 0x7F, 0xFF, 0xFF, 0x00});
    const int32_t flags = kCodecConditionFirstBand | kCodecConditionLastBand | kCodecConditionFirstFrame |
                          kCodecConditionMakeMask;
    ASSERT_EQ(b.Band(frame, 0, 20, flags), kErrNone);
    // Band stores the incoming flags in p, and the codec reports back by adding its bit to the
    // same field.
    EXPECT_TRUE(static_cast<UInt32>(b.p.conditionFlags) & kCodecConditionMaskMade);
    // Row 3 starts at byte 3 * 4 = 12, and the leftmost pixel is the top bit: pixels 1 and 2 give
    // 0x40 | 0x20 = 0x60. The skipped pixel 0 stays off.
    EXPECT_EQ(maskBits[12], 0x60);
    EXPECT_EQ(maskBits[8], 0);
    EXPECT_EQ(b.At(1, 3), 0xFFFFFFFFu);
}

// Doubling takes precedence over clipping: a 16-bit frame drawn doubled with a clip mask that shows nothing
// is drawn whole, each pixel a 2 x 2 block.
TEST(AnimationDecompressor, DoublingOverClipping) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance codec = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kRLECodecType, &codec), kErrNone);
    ImageDescriptionHandle desc = Description(16, 2, 2);
    Bytes pixels(4 * 4 * 4, 0);
    Bytes maskBits(4 * 2, 0);  // nothing on
    PixMap mask{};
    mask.baseAddr = reinterpret_cast<Ptr>(maskBits.data());
    mask.rowBytes = 4;
    mask.bounds = Rect{0, 0, 2, 2};
    mask.pixelSize = 1;
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    p.dstPixMap.rowBytes = 16;
    p.dstPixMap.pixelSize = 32;
    p.dstPixMap.bounds = Rect{0, 0, 4, 4};
    p.dstRect = p.dstPixMap.bounds;
    p.matrixFlags = kCodecMatrixDoubleSize;
    p.maskBits = &mask;
    ASSERT_EQ(ImageCodecPreDecompress(codec, &p), kErrNone);
    // One coded line: no skip, white repeated twice (0xFE is -2), end of line, end of picture.
    Bytes frame = Picture(0, 1, {0x01, 0xFE, 0x7F, 0xFF, 0xFF, 0x00});
    p.data = reinterpret_cast<Ptr>(frame.data());
    p.bufferSize = static_cast<int32_t>(frame.size());
    // Bands count image lines, not destination rows, so 2 covers the 4 rows of the doubled
    // picture.
    p.stopLine = 2;
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand | kCodecConditionFirstFrame | 0x40;
    Bytes storage(512, 0);
    BaseCodecBandRecord band{};
    band.codecData = p.data;
    band.frameStorage = storage.data();
    band.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    band.rowBytes = 16;
    ASSERT_EQ(ImageCodecBeginBand(codec, &p, &band, 0), kErrNone);
    ASSERT_EQ(ImageCodecDrawBand(codec, &band), kErrNone);
    ImageCodecEndBand(codec, &band, kErrNone, 0);
    // Two coded pixels doubled fill the 4 columns of rows 0 and 1; honouring the empty mask would
    // have left them 0.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(LoadBE32(&pixels[static_cast<size_t>(y) * 16 + 4 * x]), 0xFFFFFFFFu) << x << "," << y;
    EXPECT_EQ(LoadBE32(&pixels[2 * 16]), 0u) << "line 1 is not coded";
    CloseComponent(codec);
    DisposeHandle(desc);
}

}  // namespace
