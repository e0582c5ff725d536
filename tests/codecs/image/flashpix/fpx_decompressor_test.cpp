// The FlashPix decompressor: its planning (resolution, source rectangle, decode buffer and tile rectangle)
// over the 1536 x 2048 pyramid, the frames of its band calls (the same frame number reusing the view, a new
// one opening the file again), a draw through a decompression sequence against the tiles' source, the
// equivalence test and the error mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/flashpix/fpx_decompressor.h"
#include "host/components/components.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/codecs/image/flashpix/flashpix_fixtures.h"

using namespace flashpix_test;

namespace {

// The spatial info of a file, read through the reader.
FPXOverview OverviewOf(std::vector<uint8_t>& bytes) {
    // Both pointers start as null and the overview starts zeroed, because a failed EXPECT only
    // records the failure and lets the helper go on. If the open fails, the caller gets an
    // all-zero record, and the size assertions in the planning test then stop that test.
    TBasicSpooler* spooler = nullptr;
    TImageViewObject* view = nullptr;
    FPXOverview ov{};
    EXPECT_EQ(FPXShlb_ImdcSpooler_Init(reinterpret_cast<Ptr>(bytes.data()), static_cast<UInt32>(bytes.size()),
                                       10240, {nullptr, 0}, &spooler),
              0);
    EXPECT_EQ(FPXShlb_OpenImageViewBySpooler(&spooler, &view), 0);
    if (view) {
        EXPECT_EQ(view->GetOverview(&ov), 0);
    }
    // Deleting a null view does nothing, so the failed open needs no branch of its own. The
    // overview was filled in a local record and outlives the view.
    delete view;
    return ov;
}

// An 'fpix' description as the importer makes it.
ImageDescriptionHandle Describe(const FPXOverview& ov, UInt32 index, int width, int height, int depth = 32) {
    // The base description comes first and two extensions are then attached to it: the image index
    // and the spatial info. Preflight plans from these and not from the file's bytes, which is why
    // the tests can describe files that do not exist. The caller owns the returned handle and must
    // dispose of it.
    ImageDescriptionFields f{};
    f.cType = kVYFPXCodecType;
    f.vendor = FourCC("brnk");
    f.spatialQuality = 512;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    // 72.0 in 16.16 fixed point, since 0x48 is 72.
    f.hRes = f.vRes = 0x00480000;
    f.depth = static_cast<int16_t>(depth);
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(NewImageDescription(f, &desc), 0);
    EXPECT_EQ(FPXShlb_SetImageIndexToImageDescExt(index, desc), 0);
    EXPECT_EQ(FPXShlb_SetFPXSpatialInfoToImageDescExt(ov, desc), 0);
    return desc;
}

// A pure scale with no translation. The two scale entries are 16.16 fixed point, so 0.25 becomes
// 0x4000, while the last entry is 2.30 fixed point, where 0x40000000 is 1.0.
MatrixRecord Scale(double s) {
    MatrixRecord m{};
    m.matrix[0][0] = X2Fix(s);
    m.matrix[1][1] = X2Fix(s);
    m.matrix[2][2] = 0x40000000;
    return m;
}

}  // namespace

// Runs the three planning steps by hand in the order they depend on each other: choose the
// resolution, scale the source rectangle to it, then round that rectangle out to whole 64-pixel
// tiles. Each step's output is the next one's input, so a wrong resolution also shows up in the
// later checks of the same row.
TEST(FlashPixDecompressor, PlansTheResolutionBufferAndTiles) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    std::vector<uint8_t> bytes = ReadFixture("view_pyramid.fpx");
    const FPXOverview s = OverviewOf(bytes);
    ASSERT_EQ(s.width, 1536u);
    ASSERT_EQ(s.height, 2048u);
    ASSERT_EQ(s.numResolutions, 6u);
    ASSERT_EQ(s.numLevels, 6u);
    const MatrixRecord quarter = Scale(0.25);
    const struct {
        UInt32 index;
        CodecQ accuracy;
        const MatrixRecord* matrix;
        int descW, descH;
        Rect src;
        UInt32 resolution, viewW, viewH;
        Rect scaled;
        UInt32 bufferW, bufferH;
        // Rectangles are written top, left, bottom, right, whereas the sizes in the same row are
        // width first. The tiles rectangle counts tiles, not pixels, and its bottom and right are
        // exclusive: {0, 0, 8, 6} is 8 rows of 6 tiles, or 384 x 512 pixels.
        Rect tiles;
    } cases[] = {
        {1, 512, &quarter, 1536, 2048, {0, 0, 2048, 1536}, 3, 384, 512, {0, 0, 512, 384}, 384, 512, {0, 0, 8, 6}},
        {1, 0, &quarter, 1536, 2048, {0, 0, 2048, 1536}, 2, 384, 512, {0, 0, 256, 192}, 192, 256, {0, 0, 4, 3}},
        {1, 256, &quarter, 1536, 2048, {0, 0, 2048, 1536}, 3, 384, 512, {0, 0, 512, 384}, 384, 512, {0, 0, 8, 6}},
        {4, 512, nullptr, 360, 480, {0, 0, 480, 360}, 3, 360, 480, {0, 0, 512, 384}, 384, 512, {0, 0, 8, 6}},
        {4, 512, &quarter, 1536, 2048, {0, 0, 2048, 1536}, 3, 1536, 2048, {0, 0, 512, 384}, 384, 512, {0, 0, 8, 6}},
        // A part of the image: the buffer covers its whole tiles, the wanted rectangle is inside it.
        {6, 512, nullptr, 1536, 2048, {100, 70, 300, 200}, 5, 1536, 2048, {100, 70, 300, 200}, 192, 256, {1, 1, 5, 4}},
    };
    // Index 1 stands for the whole image, and its resolution follows from the matrix and the
    // accuracy. A quarter of 1536 x 2048 is 384 x 512, which resolution 3 holds exactly; accuracy
    // 0 settles for resolution 2 at 192 x 256, though the view size stays 384 x 512. The higher
    // indexes in the table name a resolution directly, index 4 giving 3 and index 6 giving 5, and
    // there the matrix changes neither the resolution nor the view size.
    for (const auto& c : cases) {
        UInt32 res = 99, vw = 0, vh = 0;
        ASSERT_EQ(GetWantedSubIndexAndViewSize(c.index, c.accuracy, s, c.descW, c.descH, c.matrix, &res, &vw, &vh), 0);
        EXPECT_EQ(res, c.resolution) << c.index << " " << c.accuracy;
        EXPECT_EQ(vw, c.viewW);
        EXPECT_EQ(vh, c.viewH);
        // Each level below the top halves the size, and the top one is numLevels - 1. For
        // resolution 3 of 6 levels the shift is 2, so 1536 x 2048 becomes 384 x 512.
        const UInt32 shift = s.numLevels - 1 - res;
        Rect r = c.src;
        // Maps the rectangle from the description's coordinates to the chosen resolution's. In the
        // 360 x 480 row, {0, 0, 480, 360} grows to {0, 0, 512, 384}; when the two sizes agree, as
        // in the last row, it stays as it was.
        AdjustSrcRect(&r, s.width >> shift, s.height >> shift, c.descW, c.descH);
        EXPECT_EQ(r.top, c.scaled.top);
        EXPECT_EQ(r.left, c.scaled.left);
        EXPECT_EQ(r.bottom, c.scaled.bottom);
        EXPECT_EQ(r.right, c.scaled.right);
        UInt32 bw = 0, bh = 0;
        Rect relative{}, tiles{};
        // For the partial rectangle, top 100 and left 70 both fall in tile 1, while bottom 300 and
        // right 200 round up to 5 and 4. The buffer is therefore 3 tiles wide and 4 high, 192 x
        // 256.
        GetRequestBufferConditionAndTileRect(0, 0, r, &bw, &bh, &relative, &tiles);
        EXPECT_EQ(bw, c.bufferW) << c.index << " " << c.accuracy;
        EXPECT_EQ(bh, c.bufferH);
        EXPECT_EQ(tiles.top, c.tiles.top);
        EXPECT_EQ(tiles.left, c.tiles.left);
        EXPECT_EQ(tiles.bottom, c.tiles.bottom);
        EXPECT_EQ(tiles.right, c.tiles.right);
        // The relative rectangle is the wanted area measured from the buffer's own corner. In the
        // last row its top is 100 - 64 = 36 and its right is 200 - 64 = 136.
        EXPECT_EQ(relative.top, r.top - 64 * tiles.top);
        EXPECT_EQ(relative.right, r.right - 64 * tiles.left);
    }
    // Index 7 of 6; a height of 0 for the whole image.
    UInt32 res = 0, vw = 0, vh = 0;
    EXPECT_EQ(GetWantedSubIndexAndViewSize(7, 512, s, 1536, 2048, nullptr, &res, &vw, &vh), kErrParam);
    EXPECT_EQ(GetWantedSubIndexAndViewSize(1, 512, s, 1536, 0, nullptr, &res, &vw, &vh), kErrParam);
    // A one-resolution file asks for levels - 1 whatever the target.
    FPXOverview one = s;
    // Only numResolutions changes; numLevels stays 6, so the answer is 5 even with accuracy 0 and
    // a quarter-size target, which gave resolution 2 above.
    one.numResolutions = 1;
    ASSERT_EQ(GetWantedSubIndexAndViewSize(1, 0, one, 1536, 2048, &quarter, &res, &vw, &vh), 0);
    EXPECT_EQ(res, 5u);
}

// Calls the codec's band functions directly, without the host's sequence code, so that the globals
// can be read between steps. Every frame goes through Preflight, BeginBand, DrawBand and EndBand,
// and one component instance serves all of them, because the view kept from one frame to the next
// is what the test is about.
TEST(FlashPixDecompressor, FramesThroughTheBandCalls) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    std::vector<uint8_t> bytes = ReadFixture("view_rgb.fpx");
    const FPXOverview ov = OverviewOf(bytes);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kVYFPXCodecType, &ci), 0);
    auto* g = static_cast<FPXDecompressorGlobals*>(GetComponentInstanceStorage(ci));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GetComponentVersion(ci), 0x00020010);
    EXPECT_EQ(CallComponentCanDo(ci, kImageCodecDrawBandSelect), 1);
    EXPECT_EQ(CallComponentCanDo(ci, kImageCodecPreDecompressSelect), 1);  // the base's
    CodecInfo info{};
    ASSERT_EQ(ImageCodecGetCodecInfo(ci, &info), 0);
    // The name is a Pascal string: a length byte of 8, then the eight characters without a
    // terminator.
    EXPECT_EQ(info.bytes[0], 8);
    EXPECT_EQ(std::memcmp(info.bytes + 1, "FlashPix", 8), 0);

    BaseCodecCapabilities base{};
    // Set beforehand so that the 0 expected below proves that the initialisation clears it.
    base.canQueue = 1;
    ASSERT_EQ(FPX_CDInitialize(g, &base), 0);
    EXPECT_EQ(base.canQueue, 0);
    // The host is asked for room for one draw place per frame, which is why the band record
    // further down can point its frameStorage at a plain FPXDrawPlace.
    EXPECT_EQ(base.frameStorageSize, static_cast<int32_t>(sizeof(FPXDrawPlace)));

    // Image 2 (resolution 1, 100 x 75) into a 128 x 128 buffer.
    ImageDescriptionHandle desc = Describe(ov, 2, 100, 75);
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.srcRect = Rect{0, 0, 75, 100};
    p.accuracy = 512;
    p.capabilities = &caps;
    p.data = reinterpret_cast<Ptr>(bytes.data());
    p.bufferSize = static_cast<int32_t>(bytes.size());
    ASSERT_EQ(FPX_CDPreflight(g, &p), 0);
    EXPECT_EQ(caps.wantedPixelSize, 32);
    EXPECT_EQ(caps.flags, 0x08800040);
    // 100 x 75 pixels need 2 x 2 tiles, hence a 128 x 128 buffer. The band height equals the
    // buffer height, so the whole image is drawn in a single band, and the displayable area keeps
    // the 75 rows and 100 columns that are real image.
    EXPECT_EQ(caps.bandMin, 128);
    EXPECT_EQ(caps.bandInc, 128);
    EXPECT_EQ(p.requestedBufferWidth, 128);
    EXPECT_EQ(p.requestedBufferHeight, 128);
    EXPECT_EQ(p.displayableAreaOfRequestedBuffer.bottom, 75);
    EXPECT_EQ(p.displayableAreaOfRequestedBuffer.right, 100);
    EXPECT_EQ(g->resolution, 1u);

    std::vector<uint8_t> buffer(128 * 128 * 4);
    p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(buffer.data());
    p.dstPixMap.rowBytes = 128 * 4;
    p.dstPixMap.pixelSize = 32;
    p.dstPixMap.pixelFormat = 32;
    p.dstPixMap.bounds = Rect{10, 20, 138, 148};  // moved to (0, 0)
    FPXDrawPlace dp{};
    BaseCodecBandRecord band{};
    band.frameStorage = &dp;
    band.baseAddr = p.dstPixMap.baseAddr;
    band.rowBytes = p.dstPixMap.rowBytes | 0x8000;  // the top bits are flags
    // The expected pixels are stored in the fixture itself as packed rows of 100 three-byte
    // pixels. The lambda opens a view of its own, so the codec's count of opened views is not
    // touched.
    const std::vector<uint8_t> truth = [&] {
        TBasicSpooler* sp = nullptr;
        TImageViewObject* v = nullptr;
        FPXShlb_ImdcSpooler_Init(p.data, static_cast<UInt32>(p.bufferSize), 10240, {nullptr, 0}, &sp);
        FPXShlb_OpenImageViewBySpooler(&sp, &v);
        VYStatus st = 0;
        StreamPtr s = OpenPath(v->GetRoot()->GetStorage(), "Truth 0001", &st);
        std::vector<uint8_t> out(100 * 75 * 3);
        UInt32 read = 0;
        s->Read(out.data(), static_cast<UInt32>(out.size()), &read);
        // The stream was opened from the view's storage, so it is let go before the view is
        // deleted.
        s.reset();
        delete v;
        return out;
    }();
    // The opened column is the running total of views opened, and it follows the frame number
    // rather than the flags: frame 1 keeps its view whether the flags are 1 or 0, and frame 5
    // opens a new one although its flags are 0.
    const struct {
        SInt32 frame;
        SInt32 flags;
        UInt32 opened;
    } frames[] = {{1, 1, 1}, {1, 1, 1}, {1, 0, 1}, {2, 1, 2}, {2, 1, 2}, {5, 0, 3}};
    for (const auto& f : frames) {
        // Cleared for each frame, otherwise a band call that drew nothing would pass on the pixels
        // left by the previous frame.
        std::fill(buffer.begin(), buffer.end(), 0);
        p.frameNumber = f.frame;
        p.conditionFlags = f.flags;
        // EndBand leaves planned at 0, as checked below, so each frame is planned anew even when
        // its view is reused.
        ASSERT_EQ(FPX_CDPreflight(g, &p), 0);
        ASSERT_EQ(FPX_CDBeginBand(g, &p, &band, 0), 0) << f.frame;
        EXPECT_EQ(g->viewsOpened, f.opened) << f.frame;
        EXPECT_EQ(dp.width, 128);
        EXPECT_EQ(dp.bounds.top, 0);
        ASSERT_EQ(FPX_CDDrawBand(g, &band), 0);
        ASSERT_EQ(FPX_CDEndBand(g, &band, 0, 0), 0);
        EXPECT_EQ(g->planned, 0);
        int wrong = 0;
        // The two layouts differ in stride and pixel size. The buffer has 128 four-byte pixels per
        // row with the colour after the first byte, the truth has 100 three-byte pixels. Pixel x =
        // 2, y = 1 starts its colour at (128 + 2) * 4 + 1 = 521 in the buffer and at (100 + 2) * 3
        // = 306 in the truth.
        for (int y = 0; y < 75; ++y)
            for (int x = 0; x < 100; ++x)
                for (int k = 0; k < 3; ++k) wrong += buffer[(y * 128 + x) * 4 + 1 + k] != truth[(y * 100 + x) * 3 + k];
        EXPECT_EQ(wrong, 0) << f.frame;
    }

    // Equivalence: the same spatial info; another size or depth is not.
    Boolean equivalent = 0;
    ASSERT_EQ(ImageCodecIsImageDescriptionEquivalent(ci, desc, &equivalent), 0);
    EXPECT_EQ(equivalent, 1);
    FPXOverview other = ov;
    // One differing field is enough to lose equivalence. The result variable still holds 1 from
    // the call before, so reading 0 shows that the codec wrote it.
    other.displayHeight += 1;
    ImageDescriptionHandle otherDesc = Describe(other, 2, 100, 75);
    ASSERT_EQ(ImageCodecIsImageDescriptionEquivalent(ci, otherDesc, &equivalent), 0);
    EXPECT_EQ(equivalent, 0);
    DisposeHandle(reinterpret_cast<Handle>(otherDesc));

    // A frame of other data (not a compound file) fails with the mapped status and leaves the view closed.
    std::vector<uint8_t> junk(2048, 0x33);
    p.data = reinterpret_cast<Ptr>(junk.data());
    p.bufferSize = 2048;
    p.frameNumber = 9;
    // Still succeeds, because planning reads the description only; the bad bytes are first noticed
    // when BeginBand opens them.
    ASSERT_EQ(FPX_CDPreflight(g, &p), 0);
    EXPECT_EQ(FPX_CDBeginBand(g, &p, &band, 0), kErrCodecBadData);
    EXPECT_EQ(g->viewOpen, 0);
    FPX_CDEndBand(g, &band, 0, 0);
    // The same frame number again, a first band, with the file: opened, not refused.
    p.data = reinterpret_cast<Ptr>(bytes.data());
    p.bufferSize = static_cast<int32_t>(bytes.size());
    p.imageDescription = desc;
    ASSERT_EQ(FPX_CDPreflight(g, &p), 0);
    p.conditionFlags = 1;
    // The frame number is still 9, but the failed attempt left no open view to reuse, so this call
    // has to open the file. A match on the number alone would leave nothing to draw from.
    EXPECT_EQ(FPX_CDBeginBand(g, &p, &band, 0), 0);
    EXPECT_EQ(g->viewOpen, 1);
    FPX_CDEndBand(g, &band, 0, 0);

    // A description without 'indx': the host's status from Preflight.
    ImageDescriptionFields f{};
    f.cType = kVYFPXCodecType;
    f.width = 10;
    f.height = 10;
    f.depth = 32;
    f.clutID = -1;
    ImageDescriptionHandle bare = nullptr;
    ASSERT_EQ(NewImageDescription(f, &bare), 0);
    p.imageDescription = bare;
    EXPECT_EQ(FPX_CDPreflight(g, &p), kErrAtomNotFound);
    DisposeHandle(reinterpret_cast<Handle>(bare));
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(ci);
}

// Covers Preflight alone: no data pointer is set and no band is begun. Each row alters the
// overview of a real file, so only the altered values can cause the refusal, and the last row
// shows that the unaltered size is accepted.
TEST(FlashPixDecompressor, RefusesPlansItCannotDraw) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    std::vector<uint8_t> bytes = ReadFixture("view_pyramid.fpx");
    FPXOverview ov = OverviewOf(bytes);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kVYFPXCodecType, &ci), 0);
    auto* g = static_cast<FPXDecompressorGlobals*>(GetComponentInstanceStorage(ci));
    const struct {
        const char* what;
        UInt32 resolutions, levels, index;
        int width, height;
        VYStatus status;
    } cases[] = {
        {"more resolutions than levels", 9, 6, 9, 1536, 2048, kErrParam},
        {"a buffer wider than 14 bits of row bytes hold", 6, 6, 6, 8000, 2048, kErrParam},
        {"the full size", 6, 6, 6, 1536, 2048, 0},
    };
    // Index 9 asks for resolution 8 where the top level is 5, so the unsigned shift numLevels - 1
    // - resolution would wrap round. A width of 8000 needs 32000 bytes per row at four bytes a
    // pixel, above the limit of 16383, while 1536 needs only 6144.
    for (const auto& c : cases) {
        FPXOverview s = ov;
        s.numResolutions = c.resolutions;
        s.numLevels = c.levels;
        s.width = static_cast<UInt32>(c.width);
        ImageDescriptionHandle desc = Describe(s, c.index, c.width, c.height);
        CodecCapabilities caps{};
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.srcRect = Rect{0, 0, static_cast<int16_t>(c.height), static_cast<int16_t>(c.width)};
        p.accuracy = 512;
        p.capabilities = &caps;
        EXPECT_EQ(FPX_CDPreflight(g, &p), c.status) << c.what;
        // Called after refused and accepted plans alike, with a null band since none was begun, so
        // that no plan is carried into the next row.
        FPX_CDEndBand(g, nullptr, 0, 0);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
    CloseComponent(ci);
}

// The same decoding as in the band test, but driven by the host, which picks the buffer, makes the
// band calls and copies the result into the world. The half-size matrix must lead the codec to
// resolution 1, whose pixels can then be compared exactly because no further scaling takes place.
TEST(FlashPixDecompressor, DrawsThroughADecompressionSequence) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    std::vector<uint8_t> bytes = ReadFixture("view_rgb.fpx");
    const FPXOverview ov = OverviewOf(bytes);
    // Image 1 (200 x 150) at half size: resolution 1 drawn 1:1 into a 100 x 75 world.
    ImageDescriptionHandle desc = Describe(ov, 1, 200, 150);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 75, 100};
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
    const MatrixRecord half = Scale(0.5);
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBeginS(&seq, desc, reinterpret_cast<Ptr>(bytes.data()),
                                       static_cast<int32_t>(bytes.size()), world, nullptr, nullptr, &half, 0, nullptr,
                                       0, 512, nullptr),
              0);
    ASSERT_EQ(DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(bytes.data()), static_cast<int32_t>(bytes.size()),
                                       0, nullptr, nullptr),
              0);
    // Ended before the pixels are compared; they belong to the world and stay there until it is
    // disposed of.
    CDSequenceEnd(seq);
    PixMapHandle pm = GetGWorldPixMap(world);
    std::vector<uint8_t> bytesCopy = bytes;
    TBasicSpooler* sp = nullptr;
    TImageViewObject* v = nullptr;
    FPXShlb_ImdcSpooler_Init(reinterpret_cast<Ptr>(bytesCopy.data()), static_cast<UInt32>(bytesCopy.size()), 10240,
                             {nullptr, 0}, &sp);
    ASSERT_EQ(FPXShlb_OpenImageViewBySpooler(&sp, &v), 0);
    VYStatus st = 0;
    StreamPtr s = OpenPath(v->GetRoot()->GetStorage(), "Truth 0001", &st);
    std::vector<uint8_t> truth(100 * 75 * 3);
    UInt32 read = 0;
    s->Read(truth.data(), static_cast<UInt32>(truth.size()), &read);
    s.reset();
    delete v;
    const uint8_t* base = reinterpret_cast<const uint8_t*>((*pm)->baseAddr);
    // The two top bits of rowBytes are flags and must be masked off. The stride comes from the
    // pixel map because a world's rows may be longer than 100 * 4 bytes.
    const int32_t rowBytes = (*pm)->rowBytes & 0x3FFF;
    int wrong = 0;
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 100; ++x)
            for (int k = 0; k < 3; ++k) wrong += base[y * rowBytes + x * 4 + 1 + k] != truth[(y * 100 + x) * 3 + k];
    EXPECT_EQ(wrong, 0);
    DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// Reader codes become codec statuses, with -50013 alone among the tested ones mapped to an abort.
// The neighbours -49999 and -50016 mark the ends of the range: they pass through unchanged, as do
// the host's own kErrParam and 0.
TEST(FlashPixDecompressor, ErrorMapping) {
    const struct {
        VYStatus in, out;
    } cases[] = {{-50000, kErrCodecBadData}, {-50004, kErrCodecBadData}, {-50012, kErrCodecBadData},
                 {-50013, kErrCodecAborted}, {-50014, kErrCodecBadData}, {-50015, kErrCodecBadData},
                 {-49999, -49999},           {-50016, -50016},           {kErrParam, kErrParam},
                 {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(FPXToImdcErrFilter(c.in), c.out) << c.in;
}
