// The visual compositor pulled on one thread while another changes port properties and makes and
// releases ports.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/core/status.h"
#include "tests/render/visual/compositor_fixtures.h"

namespace {

using compositor_test::CompositorRig;
using compositor_test::Port;
using compositor_test::Translation;

// Stresses the compositor from two threads at once, first pulls against port changes, then two
// first pulls against each other. Solid makes the opaque grey frames for ports and mattes. Frames
// given to AddPort are not released here, while a matte set as a property is released by the test
// after the call. Results cross threads through atomics or through slots read after the join.
FWPixelBufferRef Solid(size_t w, size_t h, uint8_t v) {
    context_test::Frame f{w, h, {}};
    for (size_t i = 0; i < w * h; ++i)
        f.bytes.insert(f.bytes.end(), {255, v, v, v});
    return context_test::BufferOf(f);
}

TEST(VisualCompositorThreads, PullsWhilePortsChangeAndComeAndGo) {
    for (bool filters : {false, true}) {
        SCOPED_TRACE(filters ? "filters" : "OpenGL");
        CompositorRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.Make(32, 16, filters));
        Port* a = rig.AddPort(Solid(32, 16, 40), 0, 0, kVisualCompositorModeCopy, 1);
        Port* b = rig.AddPort(Solid(16, 8, 200), 4, 4, kVisualCompositorModeStraightAlpha, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // The puller sets done after its 60 pulls, which fixes the length of the test; the other
        // thread fits in as many rounds as it can.
        std::atomic<bool> done{false};
        std::atomic<int> failures{0};
        std::thread puller([&] {
            for (int i = 0; i < 60; ++i) {
                VYStatus st = kErrNone;
                FWImageBufferRef image = rig.Pull(&st);
                if (st != kErrNone) failures.fetch_add(1);
                FWBufferRelease(image);
            }
            done = true;
        });
        ComponentInstance unit = rig.unit();
        int round = 0;
        while (!done.load()) {
            ++round;
            // Rounds 1, 2, 3 give layers 0, 1, -1, so b is sometimes on the same layer as a and
            // otherwise above it, since lower layers are drawn on top.
            const SInt32 layer = round % 3 - 1;
            VYVUPortSetProperty(unit, b->context, kVisualCompositorPropertyClass, kVisualCompositorPortLayer,
                                sizeof layer, &layer);
            const MatrixRecord m = Translation(round % 8, 2);
            VYVUPortSetProperty(unit, b->context, kVisualCompositorPropertyClass, kVisualCompositorPortMatrix,
                                sizeof m, &m);
            const VisualCompositorTransferMode mode{
                round % 2 != 0 ? kVisualCompositorModeBlend : kVisualCompositorModeStraightAlpha, 0x8000, 0,
                0};
            VYVUPortSetProperty(unit, b->context, kVisualCompositorPropertyClass,
                                kVisualCompositorPortTransferMode, sizeof mode, &mode);
            // A new matte each round replaces the one a pull may be using. The grey wraps after
            // 255 while alpha stays 255.
            FWPixelBufferRef matte = Solid(16, 8, uint8_t(round));
            VYVUPortSetProperty(unit, b->context, kVisualCompositorPropertyClass, kVisualCompositorPortMatte,
                                sizeof matte, &matte);
            FWBufferRelease(matte);
            VYVisualContextRef extra = nullptr;
            if (VYVUCreateInputVisualContext(unit, &extra) == kErrNone) {
                const SInt32 l = -2;
                VYVUPortSetProperty(unit, extra, kVisualCompositorPropertyClass, kVisualCompositorPortLayer,
                                    sizeof l, &l);
                // Gives the puller a chance to run while the extra port, which has no frame,
                // exists.
                std::this_thread::yield();
                // This must not be a fatal assertion: returning while the puller is still joinable
                // would end the process.
                EXPECT_EQ(VYVUReleaseInputVisualContext(unit, extra), kErrNone);
                VYVisualContextRelease(extra);
            }
        }
        puller.join();
        EXPECT_EQ(failures.load(), 0);
        // Shows that at least one round of changes began before the pulls were over.
        EXPECT_GT(round, 0);
    }
}

// The kernels and the blend-function probe are made once for the process: two compositors' first
// composites at once make them once between them.
TEST(VisualCompositorThreads, TwoFirstCompositesAtOnce) {
    CompositorRig rigs[2];
    for (CompositorRig& rig : rigs) {
        ASSERT_NO_FATAL_FAILURE(rig.Make(32, 16, true));
        ASSERT_NE(rig.AddPort(Solid(32, 16, 40), 0, 0, kVisualCompositorModeCopy, 1), nullptr);
        ASSERT_NE(rig.AddPort(Solid(16, 8, 200), 4, 4, kVisualCompositorModeStraightAlpha, 0), nullptr);
    }
    std::atomic<int> ready{0};
    // Starting from -1 means a status that was never written fails the check.
    VYStatus statuses[2] = {-1, -1};
    bool images[2] = {};
    auto pull = [&](int i) {
        // Each thread waits until both have arrived, so that the two first pulls start as close
        // together as possible.
        ready.fetch_add(1);
        while (ready.load() < 2)
            std::this_thread::yield();
        FWImageBufferRef image = rigs[i].Pull(&statuses[i]);
        // Each thread writes only its own index, and the slots are read after both joins, so they
        // need no lock.
        images[i] = image != nullptr;
        FWBufferRelease(image);
    };
    std::thread a(pull, 0), b(pull, 1);
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(statuses[i], kErrNone);
        EXPECT_TRUE(images[i]);
    }
}

}  // namespace
