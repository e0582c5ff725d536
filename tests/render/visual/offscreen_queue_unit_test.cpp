// The offscreen image queue unit: a PNG drawn into its offscreen comes back from the pull byte for byte
// (and as ffmpeg decodes it), the offscreen's set-up and replacement, the row rules of the copy, erasing,
// gamma both ways, the active state, and sizes refused before anything is allocated.
#include <gtest/gtest.h>

#include <string>

#include "host/bedrock/bknumber.h"
#include "render/visual/offscreen_queue_unit.h"
#include "tests/render/visual/visual_fixtures.h"
#include "tests/support/png_decode_fixture.h"

namespace {

using namespace visual_test;

// Drives an offscreen image queue unit from drawing to display: a test sets up an offscreen, draws
// into its pixel map, enqueues a copy, then pulls the frame from the visual context and compares
// bytes. The rig holds the context and the unit that these steps share. Creating them and joining
// them are separate steps, so a test can exercise the offscreen with no output context, or connect
// after the offscreen exists. A frame must be enqueued on a connected unit before a pull can
// return it. The unit is closed before the context is released.
struct OffscreenRig {
    VYVisualContextRef context = nullptr;
    ComponentInstance unit = nullptr;
    // The assertions here return from this method alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop their own test too. A null contextAttributes creates the
    // context without attributes.
    void SetUp(BKDictionaryRef contextAttributes = nullptr) {
        ASSERT_NO_FATAL_FAILURE(Bundle());
        ASSERT_EQ(VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, contextAttributes, &context),
                  kErrNone);
        ASSERT_EQ(OpenADefaultComponent(kVYVisualUnitComponentType, kVYOffscreenImageQueueUnitSubType, &unit),
                  kErrNone);
        ASSERT_EQ(VYVUInitialize(unit), kErrNone);
    }
    void Connect() { ASSERT_EQ(VYVUSetOutputVisualContext(unit, context), kErrNone); }
    ~OffscreenRig() {
        CloseComponent(unit);
        VYVisualContextRelease(context);
    }
    // Returns a reference that the caller must give up with FWBufferRelease. The result can be
    // null, and the check inside is an EXPECT because a fatal assertion cannot be used in a
    // function that returns a value; callers test for null themselves.
    FWImageBufferRef Pull(UInt64 t) {
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(t);
        FWImageBufferRef image = nullptr;
        EXPECT_EQ(VYVisualContextCopyImageForTime(context, nullptr, &ts, &image), kErrNone);
        return image;
    }
    // Asks the unit for its world on each call instead of keeping the handle, since setting up an
    // offscreen with new parameters replaces the world.
    PixMapHandle Map() {
        GWorldPtr world = nullptr;
        EXPECT_EQ(PWImageQueueVUGetGWorld(unit, &world), kErrNone);
        return world != nullptr ? GetGWorldPixMap(world) : nullptr;
    }
};

// Gathers the first rowBytes bytes of each row into one packed vector. Passing the visible width
// drops the padding, while passing the full stride keeps it for inspection. rowBytes must not
// exceed the buffer's bytes per row, or the last row would be read past its end.
std::vector<uint8_t> Rows(FWPixelBufferRef b, size_t rowBytes) {
    FWPixelBufferLockBaseAddress(b, kFWPixelBufferLock_ReadOnly);
    const auto* p = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(b));
    std::vector<uint8_t> out;
    for (size_t y = 0; y < FWPixelBufferGetHeight(b); ++y)
        out.insert(out.end(), p + y * FWPixelBufferGetBytesPerRow(b),
                   p + y * FWPixelBufferGetBytesPerRow(b) + rowBytes);
    FWPixelBufferUnlockBaseAddress(b, kFWPixelBufferLock_ReadOnly);
    return out;
}

TEST(OffscreenImageQueueUnit, DrawnPngComesBackFromThePull) {
    ASSERT_NO_FATAL_FAILURE(Bundle());
    const png_test::Bytes file = png_test::Fixture("ff_rgb24.png");
    const png_test::Decoded decoded = png_test::DecodeInto(file, k32ARGBPixelFormat);
    ASSERT_EQ(decoded.status, kErrNone);
    const std::string ffmpeg = png_test::FfmpegMd5("ff_rgb24", "argb");
    ASSERT_FALSE(ffmpeg.empty());
    // Ties the decoder to ffmpeg's digest before the queue is involved, so that a mismatch after
    // the pull points at the drawing or the copy and not at the PNG decoding.
    ASSERT_EQ(png_test::Md5(decoded.pixels), ffmpeg);
    const int w = decoded.width, h = decoded.height;
    // Offscreen rows wider than a row and rows as wide as the pool's: the row-by-row copy and the block copy.
    for (SInt32 rowBytes : {w * 4 + 12, (w * 4 + 31) / 32 * 32}) {
        // For a width of 10 the two strides are 10 * 4 + 12 = 52 and (40 + 31) / 32 * 32 = 64,
        // against 40 bytes of pixels.
        SCOPED_TRACE(rowBytes);
        HostClock clock;
        OffscreenRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.SetUp());
        ASSERT_NO_FATAL_FAILURE(rig.Connect());
        Boolean changed = false;
        ASSERT_EQ(
            PWImageQueueVUInitializeOffscreen(rig.unit, k32ARGBPixelFormat, w, h, rowBytes, false, &changed),
            kErrNone);
        EXPECT_TRUE(changed);
        // Draw the picture in with CopyBits from a world over the decoded pixels.
        GWorldPtr picture = nullptr;
        // Rect takes top, left, bottom, right, so the height comes before the width. Its fields
        // are 16-bit, which limits the fixture to 32767 pixels a side.
        const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        // The world draws from this memory directly, so the copy has to outlive it; DisposeGWorld
        // runs before the vector leaves scope. The next round starts again from the untouched
        // decoded pixels.
        png_test::Bytes pixels = decoded.pixels;
        ASSERT_EQ(VYNewGWorldFromPtr(&picture, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                     reinterpret_cast<Ptr>(pixels.data()), w * 4),
                  kErrNone);
        CopyBits(GetGWorldPixMap(picture), rig.Map(), &bounds, &bounds, 0, nullptr);
        DisposeGWorld(picture);
        ASSERT_EQ(PWImageQueueVUCopyAndEnqueue(rig.unit, nullptr, 0), kErrNone);
        FWImageBufferRef got = rig.Pull(clock.Get());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(FWPixelBufferGetWidth(got), static_cast<size_t>(w));
        // Takes w * 4 bytes a row because ffmpeg's digest covers packed pixels; stride padding
        // would change the hash.
        const std::vector<uint8_t> rows = Rows(got, static_cast<size_t>(w) * 4);
        EXPECT_EQ(png_test::Md5(rows), ffmpeg);
        FWBufferRelease(got);
    }
}

// The rig is left unconnected: setting up, replacing and releasing offscreens are all expected to
// work without an output context.
TEST(OffscreenImageQueueUnit, OffscreenSetUpAndReplacement) {
    OffscreenRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    EXPECT_EQ(GetComponentVersion(rig.unit), 0x10004);
    EXPECT_EQ(PWImageQueueVUGetGWorld(rig.unit, nullptr), kErrParam);
    Boolean changed = true;
    ASSERT_EQ(PWImageQueueVUInitializeOffscreen(rig.unit, k32ARGBPixelFormat, 8, 4, 32, false, &changed),
              kErrNone);
    EXPECT_TRUE(changed);
    GWorldPtr first = nullptr;
    PWImageQueueVUGetGWorld(rig.unit, &first);
    ASSERT_NE(first, nullptr);
    // The parameters are the same as before, so the offscreen is kept. changed is still true from
    // the first call, which means the unit has to write false itself.
    ASSERT_EQ(PWImageQueueVUInitializeOffscreen(rig.unit, k32ARGBPixelFormat, 8, 4, 32, false, &changed),
              kErrNone);
    EXPECT_FALSE(changed);
    // New parameters without releasing the previous offscreen: a warning, and that one goes.
    testing::internal::CaptureStdout();
    // A different stride alone, 64 in place of 32, counts as new parameters and makes a new world.
    ASSERT_EQ(PWImageQueueVUInitializeOffscreen(rig.unit, k32ARGBPixelFormat, 8, 4, 64, false, &changed),
              kErrNone);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the first replacement: nothing held before
    EXPECT_TRUE(changed);
    EXPECT_TRUE(IsValidPort(first));  // kept as the previous offscreen for the producer to finish with
    testing::internal::CaptureStdout();
    // One previous offscreen is held at a time. The 32-byte world still has that place when the
    // 64-byte one needs it, hence the warning.
    ASSERT_EQ(PWImageQueueVUInitializeOffscreen(rig.unit, k32ARGBPixelFormat, 8, 4, 96, false, &changed),
              kErrNone);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: Calling PWImageQueueVU_InitializeOffscreen without first releasing the previous "
              "offscreen.\n");
    // Gives up the held 64-byte world, so the next replacement can put the 96-byte one in its
    // place without a warning.
    EXPECT_EQ(PWImageQueueVUReleasePreviousOffscreen(rig.unit), kErrNone);
    testing::internal::CaptureStdout();
    ASSERT_EQ(PWImageQueueVUInitializeOffscreen(rig.unit, k32ARGBPixelFormat, 8, 4, 32, true, &changed),
              kErrNone);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    GWorldPtr world = nullptr;
    PWImageQueueVUGetGWorld(rig.unit, &world);
    EXPECT_NE((*GetGWorldDevice(world))->gdFlags & (1 << 13), 0);  // marked as a screen device
}

// A refused request must leave the current offscreen in use and must report that nothing changed.
TEST(OffscreenImageQueueUnit, SizesThatCannotHoldTheirRowsAreRefusedFirst) {
    OffscreenRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    Boolean changed = false;
    ASSERT_EQ(PWImageQueueVUInitializeOffscreen(rig.unit, k32ARGBPixelFormat, 8, 4, 32, false, &changed),
              kErrNone);
    GWorldPtr before = nullptr;
    PWImageQueueVUGetGWorld(rig.unit, &before);
    // The first entry is one byte short of 8 * 4 = 32. The 40000 and 1 << 16 entries have rows
    // that fit exactly, but their totals are 6,400,000,000 and 2^34 bytes, beyond 32 bits; 2^34
    // cut to 32 bits would even be 0. The others have a zero or negative dimension or a zero
    // stride.
    const struct {
        SInt32 width, height, rowBytes;
    } bad[] = {{8, 4, 31}, {40000, 40000, 160000},     {0, 4, 32}, {8, -1, 32},
               {8, 4, 0},  {1 << 16, 1 << 16, 1 << 18}};
    for (const auto& b : bad) {
        // Starts as true so that the false expected below can only come from the refusing call.
        changed = true;
        EXPECT_EQ(PWImageQueueVUInitializeOffscreen(rig.unit, k32ARGBPixelFormat, b.width, b.height,
                                                    b.rowBytes, false, &changed),
                  kErrParam)
            << b.width << "x" << b.height << " rows " << b.rowBytes;
        EXPECT_FALSE(changed);
        GWorldPtr now = nullptr;
        PWImageQueueVUGetGWorld(rig.unit, &now);
        EXPECT_EQ(now, before);
    }
}

TEST(OffscreenImageQueueUnit, CopyRulesEraseAndGamma) {
    HostClock clock;
    // The level travels inside two dictionaries: the pixel buffer attributes hold the gamma, and
    // the context attributes hold those. Connecting the unit then brings it to the offscreen's
    // pixel map.
    const double requested = 1.8;
    BKNumberRef g = BKNumberCreate(nullptr, kBKNumberFloat64Type, &requested);
    const BKTypeRef gk[] = {kFWImageBufferGammaLevelKey};
    const BKTypeRef gv[] = {g};
    BKDictionaryRef pixelAttrs = BKDictionaryCreate(nullptr, gk, gv, 1);
    const BKTypeRef ck[] = {kVYVisualContextPixelBufferAttributesKey};
    const BKTypeRef cv[] = {pixelAttrs};
    BKDictionaryRef contextAttrs = BKDictionaryCreate(nullptr, ck, cv, 1);
    OffscreenRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp(contextAttrs));
    // Five pixels: 20 bytes a row in the offscreen, 32 in the pool's buffers.
    Boolean changed = false;
    ASSERT_EQ(PWImageQueueVUInitializeOffscreen(rig.unit, k32ARGBPixelFormat, 5, 3, 20, false, &changed),
              kErrNone);
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    // 1.8 * 65536 is 117964.8, and adding 0.5 before the cut rounds it to 117965 in 16.16 fixed
    // point.
    EXPECT_EQ(VYGetPixMapHandleRequestedGammaLevel(rig.Map()), static_cast<Fixed>(1.8 * 65536 + 0.5));
    // Erase paints the background of a format the graphics layer draws (white by default).
    ASSERT_EQ(PWImageQueueVUEraseOffscreen(rig.unit), kErrNone);
    // Set before the enqueue, because the frame is expected to carry the level its pixel map had
    // when it was copied.
    VYSetPixMapHandleGammaLevel(rig.Map(), 0x24000);  // 2.25
    ASSERT_EQ(PWImageQueueVUCopyAndEnqueue(rig.unit, nullptr, 0), kErrNone);
    FWImageBufferRef got = rig.Pull(clock.Get());
    ASSERT_NE(got, nullptr);
    // Fatal, since Rows below reads 32 bytes from each row and depends on this stride.
    ASSERT_EQ(FWPixelBufferGetBytesPerRow(got), 32u);
    const std::vector<uint8_t> whole = Rows(got, 32);
    for (size_t y = 0; y < 3; ++y)
        for (size_t x = 0; x < 32; ++x)
            ASSERT_EQ(whole[y * 32 + x], x < 20 ? 0xFF : 0)
                << "row " << y << " byte " << x;  // only 20 copied
    double gamma = 0;
    BKNumberGetValue(
        static_cast<BKNumberRef>(FWBufferGetAttachment(got, kFWImageBufferGammaLevelKey, nullptr)),
        kBKNumberFloat64Type, &gamma);
    // Exact comparison works because 2.25 has no rounding error in 16.16 fixed point or in a
    // double.
    EXPECT_EQ(gamma, 2.25);
    FWBufferRelease(got);
    // A format the graphics layer cannot draw is erased to zero bytes.
    ASSERT_EQ(PWImageQueueVUInitializeOffscreen(rig.unit, FourCC("2vuy"), 4, 2, 8, false, &changed), kErrNone);
    GWorldPtr world = nullptr;
    PWImageQueueVUGetGWorld(rig.unit, &world);
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(world)));
    // Fills both 8-byte rows with a non-zero pattern first, so zeros afterwards prove that the
    // erase wrote them.
    std::memset(base, 0x5A, 16);
    ASSERT_EQ(PWImageQueueVUEraseOffscreen(rig.unit), kErrNone);
    EXPECT_EQ(std::vector<uint8_t>(base, base + 16), std::vector<uint8_t>(16, 0));
    // Released from the outside in, each dictionary before the object it was created with.
    BKRelease(contextAttrs);
    BKRelease(pixelAttrs);
    BKRelease(g);
}

TEST(OffscreenImageQueueUnit, ActiveStateAndFlush) {
    HostClock clock;
    OffscreenRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    Boolean changed = false;
    ASSERT_EQ(PWImageQueueVUInitializeOffscreen(rig.unit, k32ARGBPixelFormat, 4, 2, 16, false, &changed),
              kErrNone);
    ASSERT_EQ(PWImageQueueVUCopyAndEnqueue(rig.unit, nullptr, kVYImageQueueEnqueueImmediate), kErrNone);
    FWImageBufferRef shown = rig.Pull(clock.Get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(PWImageQueueVUActiveStateChanged(rig.unit, nullptr, true), kErrNone);  // already active
    // Going inactive enqueues the null buffer, which the queue takes and discards: the frame on screen stays.
    EXPECT_EQ(PWImageQueueVUActiveStateChanged(rig.unit, nullptr, false), kErrNone);
    // Repeating the inactive state must succeed as well, as repeating the active one did.
    EXPECT_EQ(PWImageQueueVUActiveStateChanged(rig.unit, nullptr, false), kErrNone);
    EXPECT_EQ(PWImageQueueVUFlush(rig.unit), kErrNone);
    // Moves on so that the second pull asks for a later time than the first.
    clock.Set(clock.Get() + 1);
    FWImageBufferRef again = rig.Pull(clock.Get());
    // Compares pointers: the very same buffer must come back, not an equal one. Both pulls gave a
    // reference, so both are released below.
    EXPECT_EQ(again, shown);
    FWBufferRelease(again);
    FWBufferRelease(shown);
    // The image queue unit's own calls reach it through this unit.
    EXPECT_EQ(CallComponentCanDo(rig.unit, kVYVUGenerateImageSelect), 1);
    EXPECT_EQ(CallComponentCanDo(rig.unit, kPWImageQueueVUActiveStateChangedSelect), 1);
}

}  // namespace
