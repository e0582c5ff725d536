// The animation compressor through compression sequences and its own calls: unchanged difference frames,
// a frame in two bands and through a flush procedure, and the 'imap' road (a data source of the sequence
// written into the frame as the map the hit test answers from).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/animation/animation_format.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

using Bytes = std::vector<UInt8>;

// A 32-bit world of w x h over `pixels`, filled with a pattern of `seed`.
struct World {
    int16_t w, h;
    Bytes pixels;
    GWorldPtr world = nullptr;
    World(int16_t width, int16_t height)
        : w(width), h(height), pixels(static_cast<size_t>(4) * width * height) {
        const Rect bounds{0, 0, h, w};
        EXPECT_EQ(VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                     reinterpret_cast<Ptr>(pixels.data()), 4 * w),
                  kErrNone);
    }
    ~World() { DisposeGWorld(world); }
    void Fill(UInt32 seed) {
        for (int i = 0; i < w * h; ++i)
            StoreBE32(&pixels[4 * static_cast<size_t>(i)],
                      0xFF000000u | ((seed + static_cast<UInt32>(i / 3)) * 2654435761u >> 8));
    }
    PixMapHandle Map() const { return GetGWorldPixMap(world); }
    Rect Bounds() const { return Rect{0, 0, h, w}; }
};

TEST(AnimationCompressor, UnchangedDifferenceFramesCodeNoUnit) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (int depth : {32, 16, 1}) {
        SCOPED_TRACE(depth);
        World src(16, 8);
        src.Fill(7);
        const Rect bounds = src.Bounds();
        ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
        ImageSequence seq = 0;
        CTabHandle table = depth == 1 ? GetCTable(1) : nullptr;
        ASSERT_EQ(
            CompressSequenceBegin(&seq, src.Map(), nullptr, &bounds, nullptr, static_cast<int16_t>(depth),
                                  kRLECodecType, AnyCodec(), kCodecLosslessQuality, kCodecLosslessQuality, 0,
                                  table, kCodecFlagUpdatePrevious, desc),
            kErrNone);
        int32_t max = 0;
        ASSERT_EQ(GetMaxCompressionSize(src.Map(), &bounds, static_cast<int16_t>(depth),
                                        kCodecLosslessQuality, kRLECodecType, AnyCodec(), &max),
                  kErrNone);
        Bytes data(static_cast<size_t>(max));
        int32_t size = 0;
        uint8_t similarity = 9;
        ASSERT_EQ(CompressSequenceFrame(seq, src.Map(), &bounds, kCodecFlagUpdatePrevious,
                                        reinterpret_cast<Ptr>(data.data()), &size, &similarity, nullptr),
                  kErrNone);
        EXPECT_EQ(similarity, 0) << "a key frame codes every unit";
        EXPECT_EQ(LoadBE32(data.data()) & kRLEKeyFrameChunk, kRLEKeyFrameChunk);
        ASSERT_EQ(CompressSequenceFrame(seq, src.Map(), &bounds, kCodecFlagUpdatePrevious,
                                        reinterpret_cast<Ptr>(data.data()), &size, &similarity, nullptr),
                  kErrNone);
        EXPECT_EQ(similarity, 255);
        EXPECT_EQ(LoadBE32(data.data()) & kRLEKeyFrameChunk, 0u);
        // The host hands the compressor bands of one line: every line is coded, as unchanged (0x01 0xFF, or
        // the word 0x80FF), then the end of the picture.
        EXPECT_EQ(size, 6 + 8 * 2 + (depth == 1 ? 2 : 1));
        CDSequenceEnd(seq);
        if (table != nullptr) DisposeCTable(table);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

// The compressor itself: one band over the whole image with neither flush nor progress procedure is one
// piece (7 bytes when nothing changed); two bands of 10 lines make one picture with header length 0 whose
// second band's lines follow the first's; a flush procedure gets the same frame a line a time.
struct Flushed {
    Bytes frame;
    size_t at = 0;
    static VYStatus Proc(Ptr data, int32_t bytes, RefConType refCon) {
        auto* f = reinterpret_cast<Flushed*>(refCon);
        if (data == nullptr) {
            f->at = static_cast<size_t>(bytes);
            return kErrNone;
        }
        if (f->frame.size() < f->at + static_cast<size_t>(bytes))
            f->frame.resize(f->at + static_cast<size_t>(bytes));
        std::memcpy(f->frame.data() + f->at, data, static_cast<size_t>(bytes));
        f->at += static_cast<size_t>(bytes);
        return kErrNone;
    }
};

TEST(AnimationCompressor, OnePieceBandsAndFlushing) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    World src(6, 20), prev(6, 20);
    src.Fill(3);
    prev.Fill(3);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageCompressorComponentType, kRLECodecType, &ci), kErrNone);
    ImageDescriptionFields f{};
    f.cType = kRLECodecType;
    f.width = 6;
    f.height = 20;
    f.depth = 32;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(NewImageDescription(f, &desc), kErrNone);
    CodecCapabilities caps{};
    CodecCompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.srcPixMap = **src.Map();
    ASSERT_EQ(ImageCodecPreCompress(ci, &p), kErrNone);
    EXPECT_EQ(caps.bandMin, 1);
    Bytes out(4096);
    p.data = reinterpret_cast<Ptr>(out.data());
    p.bufferSize = static_cast<int32_t>(out.size());
    p.spatialQuality = kCodecLosslessQuality;
    p.temporalQuality = kCodecLosslessQuality;
    p.prevPixMap = **prev.Map();
    // One piece, nothing changed.
    p.startLine = 0;
    p.stopLine = 20;
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    ASSERT_EQ(ImageCodecBandCompress(ci, &p), kErrNone);
    EXPECT_EQ(LoadBE32(*desc + kIDDataSize), 7u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), (Bytes{0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(p.similarity, 255 << 16);
    // Two bands of 10 lines, key frame: one picture with header length 0.
    p.temporalQuality = 0;
    auto band = [&](int start, int32_t flags) {
        p.startLine = start;
        p.stopLine = start + 10;
        p.srcPixMap = **src.Map();
        p.srcPixMap.baseAddr += static_cast<ptrdiff_t>(start) * 24;
        p.srcPixMap.bounds = Rect{0, 0, 10, 6};
        p.conditionFlags = flags;
        return ImageCodecBandCompress(ci, &p);
    };
    ASSERT_EQ(band(0, kCodecConditionFirstBand), kErrNone);
    ASSERT_EQ(band(10, kCodecConditionLastBand), kErrNone);
    const UInt32 size = LoadBE32(*desc + kIDDataSize);
    Bytes banded(out.begin(), out.begin() + size);
    EXPECT_EQ(LoadBE32(banded.data()), kRLEKeyFrameChunk | size);
    EXPECT_EQ(LoadBE16(&banded[4]), 0);
    EXPECT_EQ(banded.back(), 0) << "one end-of-picture byte";
    // The whole image in one piece codes the same lines after an 8-byte header extension.
    p.srcPixMap = **src.Map();
    p.startLine = 0;
    p.stopLine = 20;
    p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    ASSERT_EQ(ImageCodecBandCompress(ci, &p), kErrNone);
    const UInt32 whole = LoadBE32(*desc + kIDDataSize);
    EXPECT_EQ(whole, size + 8);
    EXPECT_TRUE(std::equal(banded.begin() + 6, banded.end(), out.begin() + 14));
    // Through a flush procedure, band by band: the same frame (its chunk word without the key-frame bit).
    Flushed flushed;
    p.flushProcRecord = ICMFlushProcRecord{Flushed::Proc, reinterpret_cast<RefConType>(&flushed)};
    ASSERT_EQ(band(0, kCodecConditionFirstBand), kErrNone);
    ASSERT_EQ(band(10, kCodecConditionLastBand), kErrNone);
    ASSERT_EQ(flushed.frame.size(), banded.size());
    EXPECT_EQ(LoadBE32(flushed.frame.data()), size);
    EXPECT_TRUE(std::equal(banded.begin() + 4, banded.end(), flushed.frame.begin() + 4));
    CloseComponent(ci);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

TEST(AnimationCompressor, AMapSourceIsWrittenAndHitTested) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    World src(16, 8);
    src.Fill(11);
    const Rect bounds = src.Bounds();
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    ImageSequence seq = 0;
    ASSERT_EQ(CompressSequenceBegin(&seq, src.Map(), nullptr, &bounds, nullptr, 32, kRLECodecType, AnyCodec(),
                                    kCodecLosslessQuality, 0, 0, nullptr, 0, desc),
              kErrNone);
    // A 16 x 8 map of 8-bit values: 5 in the left half of rows 2-5, else 0 (rows of 16 bytes).
    ImageDescriptionFields mf{};
    mf.cType = FourCC("raw ");
    mf.width = 16;
    mf.height = 8;
    mf.depth = 8;
    mf.clutID = -1;
    ImageDescriptionHandle mapDesc = nullptr;
    ASSERT_EQ(NewImageDescription(mf, &mapDesc), kErrNone);
    Bytes map(16 * 8, 0);
    for (int y = 2; y < 6; ++y)
        std::memset(&map[static_cast<size_t>(y) * 16], 5, 8);
    CDSequenceDataSourcePtr source = nullptr;
    ASSERT_EQ(CDSequenceNewDataSource(seq, &source, kRLEMapChunkType, 1, reinterpret_cast<Handle>(mapDesc),
                                      nullptr, nullptr),
              kErrNone);
    ASSERT_EQ(CDSequenceSetSourceData(source, map.data(), static_cast<int32_t>(map.size())), kErrNone);
    int32_t plain = 0, withMap = 0;
    ASSERT_EQ(GetMaxCompressionSize(src.Map(), &bounds, 32, 0, kRLECodecType, AnyCodec(), &plain), kErrNone);
    ASSERT_EQ(GetMaxCompressionSizeWithSources(src.Map(), &bounds, 32, 0, kRLECodecType, AnyCodec(), source,
                                               &withMap),
              kErrNone);
    EXPECT_EQ(withMap, 2 * plain);
    Bytes data(static_cast<size_t>(withMap));
    int32_t size = 0;
    ASSERT_EQ(CompressSequenceFrame(seq, src.Map(), &bounds, 0, reinterpret_cast<Ptr>(data.data()), &size,
                                    nullptr, nullptr),
              kErrNone);
    EXPECT_EQ(LoadBE32(data.data()) & kRLEAuxiliaryChunk, kRLEAuxiliaryChunk);
    EXPECT_EQ(LoadBE32(&data[4]), kRLEMapChunkType);
    EXPECT_EQ(LoadBE16(&data[18]), 8);
    EXPECT_EQ(LoadBE16(&data[20]), 16);

    // The frame decodes as without its map, and the hit test answers from the map.
    ImageSequence dseq = 0;
    World dst(16, 8);
    ASSERT_EQ(DecompressSequenceBegin(&dseq, desc, dst.world, nullptr, nullptr, nullptr, kSrcCopyMode,
                                      nullptr, 0, kCodecNormalQuality, AnyCodec()),
              kErrNone);
    ASSERT_EQ(DecompressSequenceFrameS(dseq, reinterpret_cast<Ptr>(data.data()), size, 0, nullptr, nullptr),
              kErrNone);
    EXPECT_TRUE(dst.pixels == src.pixels);
    int32_t hit = -1;
    ASSERT_EQ(HitTestDSequenceData(dseq, data.data(), size, Point{3, 4}, &hit, 0), kErrNone);
    EXPECT_EQ(hit, 1);
    ASSERT_EQ(HitTestDSequenceData(dseq, data.data(), size, Point{3, 12}, &hit, 0), kErrNone);
    EXPECT_EQ(hit, 0);
    ComponentInstance d = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kRLECodecType, &d), kErrNone);
    Boolean value = 0;
    ASSERT_EQ(ImageCodecHitTestData(d, desc, data.data(), size, Point{4, 1}, &value), kErrNone);
    EXPECT_EQ(value, 5);
    CloseComponent(d);
    CDSequenceEnd(dseq);
    EXPECT_EQ(CDSequenceDisposeDataSource(source), kErrNone);
    CDSequenceEnd(seq);
    DisposeHandle(reinterpret_cast<Handle>(mapDesc));
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

}  // namespace
