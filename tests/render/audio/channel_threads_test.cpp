// The channel under threads: messages from two client threads while a third pulls the
// output procedure through a varispeed; and an output context whose pause cannot get a
// render out within half a second refuses the change it was asked for; a processor notifying the
// channel's listeners while a client removes the last one (which releases the collection).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "render/audio/output_processors.h"
#include "render/audio/varispeed_processors.h"
#include "tests/render/audio/context_fixtures.h"

namespace {

using namespace context_test;

// The render thread sets the length of the test: it pulls 512 * 400 = 204800 frames and then
// raises done, and the two client threads send messages until they see it.
TEST(ChannelThreads, MessagesFromTwoClientsWhileAThirdThreadPullsTheOutput) {
    PulledChain chain({kAudioContextProcessorVariSpeed});
    std::atomic<bool> done{false};
    // Both client threads add to this count, so it is atomic. It is checked once, after every
    // thread has been joined.
    std::atomic<int> failures{0};
    std::thread rates([&] {
        Float32 values[] = {1.5f, 2.0f};
        for (int i = 0; !done.load(); ++i) {
            // The rate alternates between 1.5 and 2.0, so successive messages change the value
            // under the render instead of repeating it.
            Float32 rate = values[i % 2];
            if (Parameter(chain.root.ci, kAudioContextParameterRate, kAudioContextMessageSet, &rate) != kErrNone)
                ++failures;
        }
    });
    std::thread properties([&] {
        for (int i = 0; !done.load(); ++i) {
            UInt32 value = 0;
            if (Property(chain.root.ci, kAudioContextPropertyMaxFrames, kAudioContextMessageGet, &value) !=
                kErrNone)
                ++failures;
            UInt32 quality = i % 2 ? 96 : 64;
            if (Property(chain.root.ci, kAudioContextPropertyQuality, kAudioContextMessageSet, &quality) !=
                kErrNone)
                ++failures;
            UInt8 sync = i % 2;
            if (Property(chain.root.ci, kAudioContextPropertySync, kAudioContextMessageSet, &sync) != kErrNone)
                ++failures;
            AudioStreamBasicDescription format{};
            AudioContextElement output = At(10, kAudioContextScopeInput);
            if (Property(chain.root.ci, kAudioContextPropertyStreamFormat, kAudioContextMessageGet, &format,
                         &output) != kErrNone)
                ++failures;
        }
    });
    std::vector<float> heard;
    std::thread render([&] {
        heard = chain.Pull(512 * 400);
        done.store(true);
    });
    // The render thread is joined first because it alone ends the loops of the others. Its join
    // also makes it correct to read the samples here without a lock.
    render.join();
    rates.join();
    properties.join();
    EXPECT_EQ(failures.load(), 0);
    float loudest = 0;
    for (float v : heard)
        loudest = std::max(loudest, std::fabs(v));
    // This is the peak of the whole pull. It shows that sound came through, not that every part of
    // it was free of gaps.
    EXPECT_GT(loudest, 0.25f);
}

// The input mixer of a parent, as far as an output context needs one.
class MixerStandIn : public engine_test::TestProcessor {
  public:
    using TestProcessor::TestProcessor;
    // Hands out a bus other than 0, so that the child's ParentInputBus() of 3 can only have come
    // from here.
    VYStatus AllocateInputBus(UInt32* out) override {
        *out = 3;
        return kErrNone;
    }
    VYStatus ReleaseInputBus(UInt32) override { return kErrNone; }
};

// A supplier that holds its render until released.
struct Holding {
    // The render thread sets the first flag on entering and the test sets the second to let it go.
    // Until then Render does not return, so a test that uses it must set release before joining.
    std::atomic<bool> inside{false}, release{false};
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 n,
                           AudioBufferList* list) {
        auto* h = static_cast<Holding*>(refCon);
        h->inside = true;
        while (!h->release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
            std::fill_n(static_cast<float*>(list->mBuffers[b].mData), n, 1.0f);
        return kErrNone;
    }
};

// The render is held inside the source's supplier while another thread asks the output to finish
// stopping. The call must give up after its wait, leave the run state alone and take back its
// pause, so that the same call can succeed later.
TEST(ChannelThreads, AnOutputContextThatCannotPauseARenderRefusesToFinishStopping) {
    engine_test::TestChannel parent;
    parent.Add<MixerStandIn>(0, kAudioContextProcessorIsSource);
    engine_test::TestChannel child;
    child.SetParentChannel(&parent);
    auto* source = child.Add<engine_test::TestProcessor>(0, kAudioContextProcessorIsSource);
    Holding holding;
    source->supplier = {kAudioContextSupplierSize, 0, &Holding::Render, &holding};
    auto* out = child.Add<AudioContextProcessorOutputContext>(10);
    // Needs the parent set and the parent's mixer in place, since creating the output context
    // takes an input bus from that mixer.
    ASSERT_EQ(out->CreateProcessor(), kErrNone);
    EXPECT_EQ(child.ParentInputBus(), 3u);
    child.LinkProcessors();
    ASSERT_EQ(source->Initialize(), kErrNone);
    ASSERT_EQ(source->Start(nullptr, nullptr), kErrNone);
    ASSERT_EQ(out->Initialize(), kErrNone);
    ASSERT_EQ(out->Start(nullptr, nullptr), kErrNone);

    std::thread render([&] {
        Planar buffer(1, 256);
        AudioTimeStamp ts = engine_test::AtSample(0);
        SonorelUnitRenderActionFlags flags = 0;
        AudioContextProcessorRender(out, &flags, &ts, 0, 256, buffer.Reset());
    });
    // Waiting for the supplier to be entered makes sure the stop meets a render in progress.
    // Otherwise it could run first and succeed.
    while (!holding.inside.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto begun = std::chrono::steady_clock::now();
    // These checks do not leave the test on failure. Returning here would destroy a thread that is
    // still joinable, which ends the whole program.
    EXPECT_EQ(out->FinishStopping(), kErrStateForbids);
    // The wait is half a second, and the limit of 400 ms leaves some slack for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(400));
    EXPECT_EQ(out->RunState(), kAudioContextProcessorStarted);  // unchanged under the render
    EXPECT_EQ(out->PauseCount(), 0);
    // Must come before the join, because the render thread cannot finish until it is released.
    holding.release.store(true);
    render.join();
    EXPECT_EQ(out->FinishStopping(), kErrNone);
    EXPECT_EQ(out->RunState(), kAudioContextProcessorStopped);
    EXPECT_EQ(out->PauseCount(), 0);
    ASSERT_EQ(out->Uninitialize(), kErrNone);
    ASSERT_EQ(out->DisposeProcessor(), kErrNone);
}

// Does nothing when notified. The listener record just needs a function to point to.
void Quiet(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void*) {}

TEST(ChannelThreads, NotifyingWhileTheLastListenerComesAndGoesKeepsTheCollectionAlive) {
    Root root;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread client([&] {
        AudioContextListenerRecord record{{0, 0}, &Quiet, nullptr, FourCC("acpr"), FourCC("xyzw")};
        // Each round takes the collection from no listeners to one and back, so the notifying loop
        // meets it both present and absent. The same record serves to add and to remove, so the
        // removal finds what was added.
        for (int i = 0; i < 20000; ++i) {
            if (Property(root.ci, kAudioContextPropertyAddListener, kAudioContextMessageSet, &record) != kErrNone ||
                Property(root.ci, kAudioContextPropertyRemoveListener, kAudioContextMessageSet, &record) !=
                    kErrNone)
                ++failures;
        }
        done.store(true);
    });
    // What a processor does when the device changes: notify through the channel's collection.
    while (!done.load()) {
        // The hold keeps the collection alive for the whole body, even if the client removes the
        // last listener meanwhile. It is empty when there is no listener, and the round is then
        // skipped.
        if (const AudioContextChannel::ListenerHold held = root.channel()->ListenerCollection()) {
            if (VYComponentPropertyListenerCollectionNotifyListeners(held.get(), root.ci, FourCC("acpr"),
                                                                     FourCC("xyzw"), nullptr, 0) != kErrNone)
                ++failures;
        }
    }
    client.join();
    EXPECT_EQ(failures.load(), 0);
    // After equal numbers of adds and removes no listener is left, so the channel must have let go
    // of its collection.
    EXPECT_FALSE(root.channel()->ListenerCollection());
}

}  // namespace
