// The visual compositor's edge cases: no matte box, layer order, when a single input is handed through,
// activation at a host time, configuration transactions, the dither flag and "compositionOverride",
// dithering, and the property tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/core/log.h"
#include "host/core/status.h"
#include "host/settings/settings.h"
#include "tests/render/visual/compositor_fixtures.h"

namespace {

using compositor_test::CompositorRig;
using compositor_test::Foreground;
using compositor_test::Port;
using compositor_test::Translation;
using context_test::BufferOf;
using context_test::Frame;
using unit_test::PixelsOf;

// Owns one reference to the image a pull gave back, so it is released even when a failed ASSERT
// leaves the test early. Two of these may hold the same buffer, since each pull hands its caller a
// reference of its own. Copying one would release the reference twice.
struct Image {
    VYStatus status = kErrNone;
    FWImageBufferRef ref = nullptr;
    ~Image() { FWBufferRelease(ref); }
};

// An opaque frame of one colour.
FWPixelBufferRef Solid(size_t w, size_t h, uint8_t r, uint8_t g, uint8_t b) {
    // The bytes go in as A, R, G, B, the order in which PixelOf and the colour constants read them
    // back.
    Frame f{w, h, {}};
    for (size_t i = 0; i < w * h; ++i)
        f.bytes.insert(f.bytes.end(), {255, r, g, b});
    return BufferOf(f);
}

// Reads one pixel as A, R, G, B, taking rows as width * 4 bytes with no padding. In an image 32
// wide, (5, 5) is pixel 5 * 32 + 5 = 165, at bytes 660 to 663, so at least 664 bytes are needed. A
// shorter image gives -1 in each place, which no real colour can equal, so the comparison fails
// instead of reading past the end.
std::array<int, 4> PixelOf(FWImageBufferRef image, size_t x, size_t y) {
    const std::vector<uint8_t> px = PixelsOf(image);
    const size_t w = FWPixelBufferGetWidth(image);
    if (px.size() < (y * w + x + 1) * 4) return {-1, -1, -1, -1};
    const uint8_t* p = &px[(y * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<int, 4> kRed{255, 255, 0, 0}, kBlue{255, 0, 0, 255};

TEST(VisualCompositorCases, WithoutAMatteBoxThereIsNoImage) {
    CompositorRig rig;
    // The last argument leaves the matte box unset; the port added next still has a frame to give.
    ASSERT_NO_FATAL_FAILURE(rig.Make(32, 16, false, false));
    ASSERT_NE(rig.AddPort(Solid(32, 16, 255, 0, 0), 0, 0, kVisualCompositorModeStraightAlpha), nullptr);
    Image out;
    out.ref = rig.Generate(&out.status, 5000);
    // Having nothing to draw is not an error: the status is good while the image is null, so a
    // caller has to look at both.
    EXPECT_EQ(out.status, kErrNone);
    EXPECT_EQ(out.ref, nullptr);
}

TEST(VisualCompositorCases, LowerLayersAreDrawnOnTopAndEqualLayersInCreationOrder) {
    // The first layer belongs to the red port and the second to the blue one, which is created
    // later. Both cover the whole box and are opaque, so the colour seen tells which was drawn
    // last.
    struct Case {
        const char* name;
        SInt32 first, second;
        std::array<int, 4> seen;
    };
    // With 5 and -3 blue has the lower layer and covers red; with -3 and 5 it is the reverse. At 2
    // and 2 the later port, blue, covers the earlier. Blue at -32770 would be on top if it were
    // drawn, so seeing red there shows it was skipped, while -32769 is still drawn.
    const Case cases[] = {
        {"5 then -3", 5, -3, kBlue},
        {"-3 then 5", -3, 5, kRed},
        {"equal layers", 2, 2, kBlue},
        {"a layer of 32768 is never drawn", 0, 32768, kRed},
        {"a layer below -32769 is never drawn", 0, -32770, kRed},
        {"-32769 is drawn", 0, -32769, kBlue},
    };
    // The order must not depend on the drawing path, so the same table runs through both. A new
    // rig for each case keeps ports from one case out of the next.
    for (bool filters : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (filters ? " (filters)" : " (OpenGL)"));
            CompositorRig rig;
            ASSERT_NO_FATAL_FAILURE(rig.Make(32, 16, filters));
            ASSERT_NE(rig.AddPort(Solid(32, 16, 255, 0, 0), 0, 0, kVisualCompositorModeCopy, c.first),
                      nullptr);
            ASSERT_NE(rig.AddPort(Solid(32, 16, 0, 0, 255), 0, 0, kVisualCompositorModeCopy, c.second),
                      nullptr);
            Image out;
            // Pull goes through the output context, which gives pixels that can be read back;
            // Generate would return the unit's own image.
            out.ref = rig.Pull(&out.status);
            ASSERT_EQ(out.status, kErrNone);
            EXPECT_EQ(PixelOf(out.ref, 5, 5), c.seen);
        }
    }
}

// Whether the port's frame was handed through is told by comparing pointers: a passed frame is the
// very same buffer, a composited one is another. The frames are opaque throughout, so the modes
// that refuse to pass do so because of the mode and background, not because of what the pixels
// hold.
TEST(VisualCompositorCases, ASingleInputPassesThroughOnlyWhenItsMappedRectangleIsTheMatteBox) {
    struct Case {
        const char* name;
        MatrixRecord matrix;
        // The size of the frame before the matrix is applied.
        size_t width, height;
        UInt32 mode;
        UInt16 backgroundAlpha;
        bool matte;
        bool passes;
    };
    // A 16 x 8 frame doubled covers 32 x 16, the box exactly, so it is the mapped rectangle that
    // counts and not the frame's own size.
    MatrixRecord twice;
    SetIdentityMatrix(&twice);
    ScaleMatrix(&twice, Long2Fix(2), Long2Fix(2), 0, 0);
    // Maps x to 32 - x: the left edge 0 goes to 32 and the right edge 32 to 0. The result fills
    // the box exactly but is flipped, so handing the frame through would show it the wrong way
    // round. The scaling has to come before the move; the other way round x would become -x - 32,
    // which lies off the box.
    MatrixRecord mirrored;
    SetIdentityMatrix(&mirrored);
    ScaleMatrix(&mirrored, Long2Fix(-1), Long2Fix(1), 0, 0);
    TranslateMatrix(&mirrored, Long2Fix(32), 0);
    const Case cases[] = {
        {"exactly the box", Translation(0, 0), 32, 16, kVisualCompositorModeCopy, 0, false, true},
        {"moved by a pixel", Translation(1, 0), 32, 16, kVisualCompositorModeCopy, 0, false, false},
        {"a pixel narrower", Translation(0, 0), 31, 16, kVisualCompositorModeCopy, 0, false, false},
        {"half the size scaled twice", twice, 16, 8, kVisualCompositorModeCopy, 0, false, true},
        {"mirrored onto the box", mirrored, 32, 16, kVisualCompositorModeCopy, 0, false, false},
        {"straight alpha", Translation(0, 0), 32, 16, kVisualCompositorModeStraightAlpha, 0, false, false},
        {"premultiplied black on a clear background", Translation(0, 0), 32, 16,
         kVisualCompositorModePreMulBlackAlpha, 0, false, true},
        {"premultiplied black on a background", Translation(0, 0), 32, 16,
         kVisualCompositorModePreMulBlackAlpha, 0x8000, false, false},
        {"with a matte", Translation(0, 0), 32, 16, kVisualCompositorModeCopy, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompositorRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.Make(32, 16, false));
        // The test keeps this reference and gives AddPort another, as AddPort takes over the one
        // it is passed. The buffer therefore stays alive for the pointer comparisons below.
        FWPixelBufferRef frame = Solid(c.width, c.height, 255, 0, 0);
        Port* p = rig.AddPort(FWBufferRetain(frame), 0, 0, c.mode);
        ASSERT_NE(p, nullptr);
        // Replaces the translation AddPort has set; the port's width and height stay those of the
        // frame.
        rig.SetPort(p, kVisualCompositorPortMatrix, c.matrix);
        rig.SetUnit(kVisualAdjustmentPropertyClass, kVisualCompositorBackgroundColor,
                    VisualCompositorColor{c.backgroundAlpha, 0, 0, 0});
        if (c.matte) {
            FWPixelBufferRef matte = Solid(c.width, c.height, 255, 255, 255);
            // The property's value is the pointer itself. The test drops its own reference
            // straight afterwards, so the drawing below relies on the port having kept one.
            rig.SetPort(p, kVisualCompositorPortMatte, matte);
            FWBufferRelease(matte);
        }
        Image out;
        out.ref = rig.Generate(&out.status, 5000);
        EXPECT_EQ(out.status, kErrNone);
        ASSERT_NE(out.ref, nullptr);
        EXPECT_EQ(out.ref == frame, c.passes);
        // Pass-through switched off composites even the exact case.
        rig.SetUnit(kVisualUnitPropertyClass, kVisualCompositorPassThrough, Boolean(false));
        Image again;
        again.ref = rig.Generate(&again.status, 6000);
        EXPECT_NE(again.ref, frame);
        FWBufferRelease(frame);
    }
}

TEST(VisualCompositorCases, APortStopsBeingDrawnAtItsActivationTime) {
    for (bool filters : {false, true}) {
        SCOPED_TRACE(filters ? "filters" : "OpenGL");
        CompositorRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.Make(32, 16, filters));
        Port* bottom = rig.AddPort(Solid(32, 16, 255, 0, 0), 0, 0, kVisualCompositorModeCopy, 1);
        ASSERT_NE(bottom, nullptr);
        Port* top = rig.AddPort(Solid(32, 16, 0, 0, 255), 0, 0, kVisualCompositorModeCopy, 0);
        ASSERT_NE(top, nullptr);
        // Composited even when one port is left (a single exact port would be handed through alone).
        rig.SetUnit(kVisualUnitPropertyClass, kVisualCompositorPassThrough, Boolean(false));
        // Two to the power 40 does not fit in 32 bits, so a host time cut short on the way would
        // give the wrong answer here.
        const UInt64 when = UInt64(1) << 40;
        // Inactive from this time on. The comparison includes the time itself: at when - 1 the
        // blue port is still drawn, at when it is gone.
        rig.SetPort(top, kVisualCompositorPortActivation, VisualCompositorActivation{when, 0, 0});
        Image before;
        before.ref = rig.Pull(&before.status, when - 1);
        EXPECT_EQ(PixelOf(before.ref, 3, 3), kBlue);
        // Counted before the next pull, to show that an inactive port's producer is still asked
        // for its frame.
        const int pulls = top->source.generated;
        bottom->source.fresh = true;  // both ports have a new frame
        top->source.fresh = true;
        Image after;
        after.ref = rig.Pull(&after.status, when);
        EXPECT_EQ(PixelOf(after.ref, 3, 3), kRed);
        EXPECT_GT(top->source.generated, pulls);  // still pulled, and released
        // And on again from a later time.
        rig.SetPort(top, kVisualCompositorPortActivation, VisualCompositorActivation{when + 10, 1, 0});
        // Only the red port reports a new frame, which is enough for a new composite; the blue
        // port shows again because its activation time has been reached.
        bottom->source.fresh = true;
        Image later;
        later.ref = rig.Pull(&later.status, when + 10);
        EXPECT_EQ(PixelOf(later.ref, 3, 3), kBlue);
    }
}

// Counts the announcements of a new image. The context is given a bare pointer to this object, so
// the callback has to be taken off before the object goes out of scope.
struct Announcements {
    int count = 0;
    static void Heard(VYVisualContextRef, const VYVideoTimeStamp*, void* refCon) {
        ++static_cast<Announcements*>(refCon)->count;
    }
};

TEST(VisualCompositorCases, AConfigurationFreezesTheOutputUntilItsCommit) {
    CompositorRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Make(32, 16, false));
    // Half the width of the box, so the port cannot be handed through and the images compared
    // below are composites.
    Port* p = rig.AddPort(Solid(16, 16, 255, 0, 0), 0, 0, kVisualCompositorModeCopy);
    ASSERT_NE(p, nullptr);
    Announcements heard;
    ASSERT_EQ(VYVisualContextSetImageAvailableCallback(rig.output(), Announcements::Heard, &heard), kErrNone);
    ASSERT_TRUE(rig.IsNew(1000));
    Image first;
    first.ref = rig.Generate(&first.status, 1000);
    ASSERT_NE(first.ref, nullptr);

    // Begins nest: two of them need two commits before the output moves again.
    ASSERT_EQ(VisualCompositorVUBeginConfiguration(rig.unit()), kErrNone);
    ASSERT_EQ(VisualCompositorVUBeginConfiguration(rig.unit()), kErrNone);
    // Taken after both begins, so the counts below cover just the property change and the commits.
    const int before = heard.count;
    rig.SetPort(p, kVisualCompositorPortLayer, SInt32(4));  // dirty, but not announced inside
    EXPECT_EQ(heard.count, before);
    p->source.Set(Solid(16, 16, 0, 0, 255));
    // The source has a new frame and the layer has changed, yet nothing is reported as new while
    // the configuration is open.
    EXPECT_FALSE(rig.IsNew(2000));
    Image frozen;
    frozen.ref = rig.Generate(&frozen.status, 2000);
    EXPECT_EQ(frozen.status, kErrNone);
    EXPECT_EQ(frozen.ref, first.ref);  // the previous image again
    ASSERT_EQ(VisualCompositorVUCommitConfiguration(rig.unit()), kErrNone);
    EXPECT_EQ(heard.count, before + 1);  // announced even when nested
    // One begin is still open, so the output stays frozen although the first commit was announced.
    EXPECT_FALSE(rig.IsNew(3000));
    ASSERT_EQ(VisualCompositorVUCommitConfiguration(rig.unit()), kErrNone);
    EXPECT_EQ(heard.count, before + 2);
    // The changes held back during the configuration count as new once the outer commit is done.
    EXPECT_TRUE(rig.IsNew(4000));
    Image fresh;
    fresh.ref = rig.Generate(&fresh.status, 4000);
    EXPECT_NE(fresh.ref, first.ref);

    // A commit without its begin is refused and leaves the unit answering.
    EXPECT_EQ(VisualCompositorVUCommitConfiguration(rig.unit()), kErrParam);
    // The refused commit makes no announcement. The new frame set next is still noticed, so the
    // refusal has not upset the count of open configurations.
    EXPECT_EQ(heard.count, before + 2);
    p->source.Set(Solid(16, 16, 0, 255, 0));
    EXPECT_TRUE(rig.IsNew(5000));
    // Needed before the end of the test: the counter is declared after the rig and so destroyed
    // before it, and an announcement while the rig takes down its ports would write to a dead
    // object.
    ASSERT_EQ(VYVisualContextSetImageAvailableCallback(rig.output(), nullptr, nullptr), kErrNone);
}

TEST(VisualCompositorCases, TheDitherFlagIsKeptInThePropertyAndLeftOutOfTheDrawing) {
    CompositorRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Make(32, 16, false));
    Port* p =
        rig.AddPort(Solid(32, 16, 255, 0, 0), 0, 0, kVisualCompositorModeCopy | kVisualCompositorModeDither);
    ASSERT_NE(p, nullptr);
    VisualCompositorTransferMode got{};
    ByteCount used = 0;
    ASSERT_EQ(VYVUPortGetProperty(rig.unit(), p->context, kVisualCompositorPropertyClass,
                                  kVisualCompositorPortTransferMode, sizeof got, &got, &used),
              kErrNone);
    // Four bytes of mode and three 2-byte colour parts make 10, without padding up to 12.
    EXPECT_EQ(used, 10u);
    EXPECT_EQ(got.mode, kVisualCompositorModeCopy | kVisualCompositorModeDither);
    // Drawn as a copy: an exact copy port passes through.
    Image out;
    out.ref = rig.Generate(&out.status, 5000);
    EXPECT_EQ(out.ref, p->source.frame);
}

TEST(VisualCompositorCases, CompositionOverrideIsCompositedAtThePortsSize) {
    for (bool filters : {false, true}) {
        SCOPED_TRACE(filters ? "filters" : "OpenGL");
        CompositorRig rig;
        // The context is 96 x 64 and no box is set yet, so that the port, the box and the output
        // do not all have one size.
        ASSERT_NO_FATAL_FAILURE(rig.Make(96, 64, filters, false));
        // A Rect runs top, left, bottom, right, so this is 64 wide and 48 high, exactly the frame.
        // Without the attachment the port would qualify for being handed through, which makes the
        // attachment the reason it is composited.
        rig.SetUnit(kVisualCompositorPropertyClass, kVisualCompositorMatteBox, Rect{0, 0, 48, 64});
        // Premultiplied black: the override draws it as such whatever the port's mode.
        FWPixelBufferRef frame = BufferOf(Foreground());
        BKStringRef value = BKStringCreateWithCString(nullptr, "preMulBlack", kBKStringEncodingASCII);
        FWBufferSetAttachment(frame, kVYCompositionOverrideAttachment, value,
                              kFWAttachmentMode_ShouldPropagate);
        BKRelease(value);
        Port* p = rig.AddPort(FWBufferRetain(frame), 0, 0, kVisualCompositorModeCopy);
        ASSERT_NE(p, nullptr);
        Image out;
        out.ref = rig.Generate(&out.status, 5000);
        ASSERT_EQ(out.status, kErrNone);
        ASSERT_NE(out.ref, nullptr);
        EXPECT_NE(out.ref, frame);
        // The composite has the size of the port and box, 64 x 48, and not the 96 x 64 of the
        // output context.
        const FWSize size = FWImageBufferGetEncodedSize(out.ref);
        EXPECT_EQ(size.width, 64);
        EXPECT_EQ(size.height, 48);
        // Without it the same port is handed through.
        FWBufferRemoveAttachment(frame, kVYCompositionOverrideAttachment);
        // The buffer is the same object as before, so the source has to be told to offer it as a
        // new frame.
        p->source.fresh = true;
        Image plain;
        plain.ref = rig.Generate(&plain.status, 6000);
        EXPECT_EQ(plain.ref, frame);
        FWBufferRelease(frame);
    }
}

TEST(VisualCompositorCases, DitheringStaysWithinThreeStepsOfTheFrame) {
    CompositorRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Make(64, 48, true));
    FWPixelBufferRef frame = BufferOf(Foreground());
    FWBufferSetAttachment(frame, kVisualCompositorDitherAttachment, kBKBooleanTrue,
                          kFWAttachmentMode_ShouldPropagate);
    // The rig takes over the sole reference here, so the test has nothing to release at the end.
    ASSERT_NE(rig.AddPort(frame, 0, 0, kVisualCompositorModeCopy), nullptr);
    Image out;
    out.ref = rig.Pull(&out.status);
    ASSERT_EQ(out.status, kErrNone);
    const std::vector<uint8_t> got = PixelsOf(out.ref);
    const std::vector<uint8_t>& want = Foreground().bytes;
    ASSERT_EQ(got.size(), want.size());
    int changed = 0, worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // Byte 0 of each pixel is alpha. The fixture's alpha varies while a copy is written
        // opaque, so alpha is checked against 255 and not against the fixture.
        if (i % 4 == 0) {
            EXPECT_EQ(got[i], 255);  // a copy is opaque
            continue;
        }
        const int d = std::abs(int(got[i]) - int(want[i]));
        worst = std::max(worst, d);
        changed += d != 0;
    }
    // Both limits are needed: the upper one alone would also hold for a frame that was never
    // dithered. There are 64 * 48 * 4 = 12288 bytes, so more than 1536 of the 9216 colour bytes
    // have to differ.
    EXPECT_LE(worst, 3);
    EXPECT_GT(changed, int(got.size() / 8));  // the noise is there
}

TEST(VisualCompositorCases, DisableDitherIsLoggedAndHandsTheFrameThrough) {
    context_test::SettingsReset reset;
    // Both the setting and the log capture have to be in place before Make, because the message is
    // looked for right after the unit is made, before any port exists.
    VYSetUserDefault("DisableDither", "YES");
    HostLogCapture log;
    CompositorRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Make(64, 48, true));
    const auto lines = log.SystemLogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Prismel Dither filter disabled"), lines.end());
    FWPixelBufferRef frame = BufferOf(Foreground());
    FWBufferSetAttachment(frame, kVisualCompositorDitherAttachment, kBKBooleanTrue,
                          kFWAttachmentMode_ShouldPropagate);
    ASSERT_NE(rig.AddPort(FWBufferRetain(frame), 0, 0, kVisualCompositorModeCopy), nullptr);
    Image out;
    out.ref = rig.Generate(&out.status, 5000);
    // The attachment asks for dithering, but with the filter disabled it no longer keeps an exact
    // copy port from being handed through.
    EXPECT_EQ(out.ref, frame);
    FWBufferRelease(frame);
}

TEST(VisualCompositorCases, AnOpenGLFrameHandedThroughIsAskedForAgainAsAFrameToDraw) {
    CompositorRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Make(32, 16, false));
    Port* below = rig.AddPort(Solid(32, 16, 255, 0, 0), 0, 0, kVisualCompositorModeCopy, 1);
    ASSERT_NE(below, nullptr);
    // At (4, 4) this 8 x 8 frame covers 4 to 12 both ways, inside the box and above the red port,
    // so the two have to be composited.
    FWPixelBufferRef frame = Solid(8, 8, 0, 0, 255);
    FWBufferSetAttachment(frame, kVYOpenGLBufferTypeAttachment, kVYOpenGLBufferTypeAttachment,
                          kFWAttachmentMode_ShouldPropagate);
    Port* above = rig.AddPort(FWBufferRetain(frame), 4, 4, kVisualCompositorModeCopy, 0);
    ASSERT_NE(above, nullptr);
    // Reads the attribute anew at each call, since the compositor changes it between pulls. Null
    // means it has not been set; the assertions check for that before comparing.
    auto disabled = [&]() -> BKTypeRef {
        BKTypeRef v = nullptr;
        VYVisualContextGetAttribute(above->context, kVisualCompositorDisableOpenGLPassThruKey, &v);
        return v;
    };
    // The first composite asks the port's producer to stop handing OpenGL buffers through, and gives
    // no image; the next one draws.
    Image first;
    first.ref = rig.Generate(&first.status, 5000);
    EXPECT_EQ(first.status, kErrNone);
    EXPECT_EQ(first.ref, nullptr);
    ASSERT_NE(disabled(), nullptr);
    EXPECT_TRUE(BKEqual(disabled(), kBKBooleanTrue));
    // The producer gives out the same buffer with its attachment still on, so the second image is
    // expected even from a producer that has not acted on the request.
    below->source.fresh = above->source.fresh = true;
    Image second;
    second.ref = rig.Generate(&second.status, 6000);
    EXPECT_EQ(second.status, kErrNone);
    EXPECT_NE(second.ref, nullptr);
    // Alone and exact, the port is handed through again and its producer told so.
    rig.ReleasePort(below);
    // Top and left 4, bottom and right 12: the box is now exactly the rectangle of the remaining
    // port.
    rig.SetUnit(kVisualCompositorPropertyClass, kVisualCompositorMatteBox, Rect{4, 4, 12, 12});
    above->source.fresh = true;
    Image alone;
    alone.ref = rig.Generate(&alone.status, 7000);
    EXPECT_EQ(alone.ref, frame);
    ASSERT_NE(disabled(), nullptr);
    // The attribute is set to false, not removed, so the producer can see the change.
    EXPECT_TRUE(BKEqual(disabled(), kBKBooleanFalse));
    FWBufferRelease(frame);
}

TEST(VisualCompositorCases, PropertiesHaveTheirTypesAndSizes) {
    CompositorRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Make(32, 16, false));
    struct Case {
        OSType propClass, id, type;
        ByteCount size;
    };
    // The size is what a caller must pass to get or set the value; for a pixel buffer that is the
    // size of a pointer.
    const Case unitCases[] = {
        {kVisualCompositorPropertyClass, kVisualCompositorMatteBox, FourCC("pwrt"), 8},
        {kVisualCompositorPropertyClass, kVisualCompositorClipMatte, FourCC("fwpb"), sizeof(void*)},
        {kVisualUnitPropertyClass, kVisualCompositorPassThrough, FourCC("bool"), 1},
        {kVisualAdjustmentPropertyClass, kVisualCompositorBackgroundColor, FourCC("argb"), 8},
        {kVisualAdjustmentPropertyClass, kVisualCompositorMatteBoxColor, FourCC("argb"), 8},
        {kVisualAdjustmentPropertyClass, kVisualCompositorDrawMatteBox, FourCC("bool"), 1},
        {kVisualAdjustmentPropertyClass, kVisualCompositorUseFilters, FourCC("bool"), 1},
    };
    for (const Case& c : unitCases) {
        SCOPED_TRACE(FourCCString(c.id));
        ComponentValueType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        ASSERT_EQ(VYGetComponentPropertyInfo(rig.unit(), c.propClass, c.id, &type, &size, &flags), kErrNone);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        // The flag marks values that are object references, here just the pixel buffer, as opposed
        // to plain bytes to be copied.
        EXPECT_EQ((flags & kComponentPropertyFlagValueIsObject) != 0, c.type == FourCC("fwpb"));
    }
    Port* p = rig.AddPort(Solid(4, 4, 1, 2, 3), 0, 0, 0);
    ASSERT_NE(p, nullptr);
    const Case portCases[] = {
        {kVisualCompositorPropertyClass, kVisualCompositorPortTrackID, FourCC("long"), 4},
        {kVisualCompositorPropertyClass, kVisualCompositorPortMatrix, FourCC("matr"), 36},
        {kVisualCompositorPropertyClass, kVisualCompositorPortWidth, FourCC("fixd"), 4},
        {kVisualCompositorPropertyClass, kVisualCompositorPortHeight, FourCC("fixd"), 4},
        {kVisualCompositorPropertyClass, kVisualCompositorPortLayer, FourCC("long"), 4},
        {kVisualCompositorPropertyClass, kVisualCompositorPortOpacity, FourCC("sing"), 4},
        {kVisualCompositorPropertyClass, kVisualCompositorPortMatte, FourCC("fwpb"), sizeof(void*)},
        {kVisualCompositorPropertyClass, kVisualCompositorPortTransferMode, FourCC("vxfr"), 10},
        {kVisualCompositorPropertyClass, kVisualCompositorPortActivation, FourCC("vcas"), 10},
    };
    for (const Case& c : portCases) {
        SCOPED_TRACE(FourCCString(c.id));
        ComponentValueType type = 0;
        ByteCount size = 0;
        ASSERT_EQ(VYVUPortGetPropertyInfo(rig.unit(), p->context, c.propClass, c.id, &type, &size, nullptr),
                  kErrNone);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
    }
    // The defaults a port starts with.
    float opacity = 0;
    ASSERT_EQ(VYVUPortGetProperty(rig.unit(), p->context, kVisualCompositorPropertyClass,
                                  kVisualCompositorPortOpacity, sizeof opacity, &opacity, nullptr),
              kErrNone);
    EXPECT_EQ(opacity, 1.0f);
    VisualCompositorActivation activation{};
    ASSERT_EQ(VYVUPortGetProperty(rig.unit(), p->context, kVisualCompositorPropertyClass,
                                  kVisualCompositorPortActivation, sizeof activation, &activation, nullptr),
              kErrNone);
    // Active from host time 0, so a new port is drawn at once without its activation being set.
    EXPECT_EQ(activation.active, 1);
    EXPECT_EQ(activation.hostTime, 0u);
    // Unknown properties, a context that is no port, a wrong size.
    EXPECT_EQ(VYGetComponentPropertyInfo(rig.unit(), kVisualCompositorPropertyClass, FourCC("nope"), nullptr,
                                         nullptr, nullptr),
              kErrPropertyNotSupported);
    SInt32 layer = 3;
    // The output context is a valid context but not one of the unit's ports, so it is refused as a
    // bad parameter, here and when released below.
    EXPECT_EQ(VYVUPortSetProperty(rig.unit(), rig.output(), kVisualCompositorPropertyClass,
                                  kVisualCompositorPortLayer, sizeof layer, &layer),
              kErrParam);
    EXPECT_EQ(VYVUReleaseInputVisualContext(rig.unit(), rig.output()), kErrParam);
    // Two bytes where the layer takes four. A wrong size has its own error code, different from
    // the one for a context that is no port.
    UInt16 shortValue = 0;
    EXPECT_EQ(VYVUPortSetProperty(rig.unit(), p->context, kVisualCompositorPropertyClass,
                                  kVisualCompositorPortLayer, sizeof shortValue, &shortValue),
              kErrInvalidChannelLayout);
    EXPECT_EQ(GetComponentVersion(rig.unit()), kVisualCompositorUnitVersion);
}

TEST(VisualCompositorCases, APortNeedsAnOutputContext) {
    // The rig is not used here because its Make sets an output context, the very step this test
    // leaves out.
    ASSERT_NO_FATAL_FAILURE(visual_test::Bundle());
    ComponentDescription d{kVYVisualUnitComponentType, kVYVisualCompositorUnitSubType, 0, 0, 0};
    ComponentInstance unit = nullptr;
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &unit), kErrNone);
    ASSERT_EQ(VYVUInitialize(unit), kErrNone);
    VYVisualContextRef input = nullptr;
    EXPECT_EQ(VYVUCreateInputVisualContext(unit, &input), -9459);
    // A refused request leaves the caller's pointer null, so there is no port to release, just the
    // unit to close.
    EXPECT_EQ(input, nullptr);
    CloseComponent(unit);
}

}  // namespace
