// The deinterlacer's display mask is written by attribute-change notices from one thread while pulls on
// another read it to choose the OpenGL context's virtual screen.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/render/visual/unit_fixtures.h"

namespace {

// One thread repeats the display-mask notice without pause while this thread pulls 40 images
// through the same unit; each pull must succeed with an image and each notice must return
// kErrNone.
TEST(DeInterlaceUnitThreads, DisplayMaskNoticesRaceNoPull) {
    unit_test::UnitPipeline p;
    ASSERT_NO_FATAL_FAILURE(p.Make(kVYDeInterlaceUnitSubType));
    p.SetProperty(kDeInterlacePropertyClass, kDeInterlaceEnabled, Boolean{1});
    context_test::Frame f{16, 8, std::vector<uint8_t>(16 * 8 * 4, 0x80)};
    FWPixelBufferRef frame = context_test::BufferOf(f);
    BKTypeRef two = context_test::Double(2);
    // Both attachments are needed: without a field count of 2 and a string detail, the unit hands
    // the frame through instead of drawing its fields.
    FWBufferSetAttachment(frame, kFWImageBufferFieldCountKey, two, kFWAttachmentMode_ShouldPropagate);
    FWBufferSetAttachment(frame, kFWImageBufferFieldDetailKey, kFWImageBufferFieldDetailSpatialFirstLineEarly,
                          kFWAttachmentMode_ShouldPropagate);
    BKRelease(two);
    p.source.Set(frame);
    BKTypeRef mask = context_test::Int(1);
    ASSERT_EQ(VYVisualContextSetAttribute(p.output(), kVYVisualContextOpenGLDisplayMaskKey, mask), kErrNone);
    BKRelease(mask);

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread notices([&] {
        while (!done.load())
            if (VYVUAttributeChanged(p.unit(), kVYVisualContextOpenGLDisplayMaskKey) != kErrNone) ++failures;
    });
    // The checks in this loop are EXPECT, since an ASSERT would return while the thread is still
    // joinable, and its destructor would then call std::terminate.
    for (int i = 0; i < 40; ++i) {
        p.source.fresh = true;
        VYStatus status = kErrNone;
        FWImageBufferRef image = p.Pull(&status);
        EXPECT_EQ(status, kErrNone);
        EXPECT_NE(image, nullptr);
        FWBufferRelease(image);
    }
    // Set before the join, which would otherwise wait forever.
    done = true;
    notices.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
