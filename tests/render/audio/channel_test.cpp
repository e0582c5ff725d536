// The audio context channel: processors added and removed, nested starts and stops,
// frame counts, slots, formats and layouts of empty and occupied positions, child
// contexts with their parent and root, the device queries without a device, and the
// last release.
#include <gtest/gtest.h>

#include "render/audio/output_processors.h"
#include "render/audio/varispeed_processors.h"
#include "tests/render/audio/context_fixtures.h"

namespace {

using namespace context_test;

// Every case runs on a fresh Root, so the count read back is what that single call left behind.
// The list is worked through in order and stops at the first entry that cannot be placed. With
// {in, in, out} the second input finds its position taken, so the output is not added, yet the
// result is still kErrNone. A caller who needs to know that all entries went in has to compare the
// processor count.
TEST(AudioContextChannel, AddProcessorCases) {
    const AudioProcessorDescription in = kAudioContextProcessorInputProc,
                                    out = kAudioContextProcessorOutputProc;
    struct Case {
        const char* name;
        std::vector<AudioProcessorDescription> descriptions;
        UInt32 count;  // as passed (may differ from the list's size)
        VYStatus result;
        UInt32 processors;
    } cases[] = {
        {"input and output", {in, out}, 2, kErrNone, 2},
        {"an occupied position ends the call", {in, in, out}, 3, kErrNone, 1},
        {"input device has no position", {kAudioContextProcessorInputDevice, in}, 2, kErrParam, 0},
        {"output splitter has no position", {kAudioContextProcessorOutputSplitter}, 1, kErrParam, 0},
        {"input context has no position", {kAudioContextProcessorInputContext}, 1, kErrParam, 0},
        {"the all-zero description names nothing", {kAudioContextProcessorNone}, 1, kErrParam, 0},
        {"a level processor", {kAudioContextProcessorVolume}, 1, kErrNone, 1},
        {"the equaliser cannot be made", {kAudioContextProcessorMultibandEQ}, 1, kErrUnimplemented, 0},
        {"none", {in}, 0, kErrNone, 0},
        {"more than eleven", std::vector<AudioProcessorDescription>(12, in), 12, kErrParam, 0},
    };
    // The last two rows show that the passed count governs, not the list. A count of 0 adds
    // nothing although the list holds a valid input, and a count of 12 leaves 0 processors even
    // though its first entry alone would have been accepted.
    for (Case& c : cases) {
        Root root;
        EXPECT_EQ(AudioContextAddProcessor(root.ci, c.count, c.descriptions.data()), c.result) << c.name;
        // Starts at a value no row expects, so a call that returned kErrNone without writing the
        // count would fail the next check.
        UInt32 n = 99;
        EXPECT_EQ(AudioContextGetProcessorCount(root.ci, &n), kErrNone);
        EXPECT_EQ(n, c.processors) << c.name;
    }
}

// Both adding and removing the all-zero description must be refused with kErrParam. Comparing the
// pointer at position 0 before and after shows that the input was neither removed nor replaced,
// and the pull shows that the chain still renders.
TEST(AudioContextChannel, AllZeroDescriptionOnAnInitializedRunningChannelChangesNothing) {
    PulledChain chain;
    AudioContextChannel* channel = chain.root.channel();
    AudioContextProcessor* input = channel->ProcessorAt(0);
    AudioProcessorDescription none = kAudioContextProcessorNone;
    EXPECT_EQ(AudioContextAddProcessor(chain.root.ci, 1, &none), kErrParam);
    EXPECT_EQ(AudioContextRemoveProcessor(chain.root.ci, 1, &none), kErrParam);
    EXPECT_EQ(channel->ProcessorAt(0), input);
    EXPECT_EQ(chain.Pull(512).size(), 512u);
}

// The input sits at position 0, the varispeed at 2 and the output at 10, with the positions
// between them empty. Links join occupied positions only, so the chain reads 10 to 2 to 0 before
// the removal and 10 to 0 after it.
TEST(AudioContextChannel, RemovingAProcessorRelinksItsNeighbours) {
    PulledChain chain({kAudioContextProcessorVariSpeed});
    AudioContextChannel* channel = chain.root.channel();
    EXPECT_EQ(channel->ProcessorAt(10)->Upstream(), channel->ProcessorAt(2));
    EXPECT_EQ(channel->ProcessorAt(2)->Upstream(), channel->ProcessorAt(0));
    AudioProcessorDescription varispeed = kAudioContextProcessorVariSpeed;
    EXPECT_EQ(AudioContextRemoveProcessor(chain.root.ci, 1, &varispeed), kErrNone);
    EXPECT_EQ(channel->ProcessorAt(2), nullptr);
    EXPECT_EQ(channel->ProcessorAt(10)->Upstream(), channel->ProcessorAt(0));
    // The downstream link is checked as well as the upstream one, because a removal has to mend
    // both directions.
    EXPECT_EQ(channel->ProcessorAt(0)->Downstream(), channel->ProcessorAt(10));
    // Removing an empty position ends the call with 0; the sound still comes through.
    EXPECT_EQ(AudioContextRemoveProcessor(chain.root.ci, 1, &varispeed), kErrNone);
    const std::vector<float> got = chain.Pull(1024);
    // Only sample 700 is examined, so silence at the beginning of the pull does not fail the test.
    EXPECT_NE(got[700], 0.0f);
}

// The rows share one chain and run in order, so each expected count depends on the rows above it:
// 1, 2, 1, 0, 0, 1, 1, 1, 0. Inserting or moving a row means working out the later ones again.
TEST(AudioContextChannel, NestedStartsAndStopsTouchTheProcessorsOnlyAtTheEnds) {
    PulledChain chain;
    // Without this stop the first row would find a count of 2 instead of 1.
    ASSERT_EQ(AudioContextStop(chain.root.ci, nullptr, 0x01), kErrNone);  // the chain's own start
    AudioContextChannel* channel = chain.root.channel();
    AudioContextProcessor* output = channel->ProcessorAt(10);
    // Only flag 0x01 moves the start count. A stop at count 0 succeeds and leaves 0 rather than
    // -1, which is why the next start gives 1 and really starts the processors.
    struct Step {
        const char* what;
        bool start;
        UInt32 flags;
        SInt32 count;
        bool running;
        UInt32 runState;
    } steps[] = {
        {"first start", true, 0x01, 1, true, kAudioContextProcessorStarted},
        {"second start", true, 0x01, 2, true, kAudioContextProcessorStarted},
        {"first stop", false, 0x01, 1, true, kAudioContextProcessorStarted},
        {"last stop", false, 0x01, 0, false, kAudioContextProcessorStopped},
        {"a stop of no start", false, 0x01, 0, false, kAudioContextProcessorStopped},
        {"a start again starts them", true, 0x01, 1, true, kAudioContextProcessorStarted},
        {"a start without 0x01 counts nothing", true, 0x10, 1, true, kAudioContextProcessorStarted},
        {"a stop without 0x01 stops nothing", false, 0x00, 1, true, kAudioContextProcessorStarted},
        {"stop", false, 0x01, 0, false, kAudioContextProcessorStopped},
    };
    for (const Step& s : steps) {
        const VYStatus err = s.start ? AudioContextStart(chain.root.ci, nullptr, s.flags)
                                     : AudioContextStop(chain.root.ci, nullptr, s.flags);
        EXPECT_EQ(err, kErrNone) << s.what;
        EXPECT_EQ(channel->StartCount(), s.count) << s.what;
        // The channel's running bit, its start count and the output's own run state are checked
        // separately, so that a nested stop which wrongly reached the processors would show even
        // with a correct count.
        EXPECT_EQ((channel->StateFlags() & kAudioContextStateRunning) != 0, s.running) << s.what;
        EXPECT_EQ(output->RunState(), s.runState) << s.what;
    }
}

// In the flags 0x01 addresses the context itself, 0x02 adds its children and 0x04 its parent. So
// 0x03 sent to the root also moves the child, and 0x05 sent to the child also moves the root.
TEST(AudioContextChannel, TheTransportReachesChildrenAndParentsAsItsFlagsSay) {
    PulledChain chain;
    // The chain arrives started and initialized. It is taken back to uninitialized before the
    // child is made, so that one initialization of the root can be seen to cover both contexts.
    ASSERT_EQ(AudioContextStop(chain.root.ci, nullptr, 0x01), kErrNone);
    ASSERT_EQ(AudioContextUninitialize(chain.root.ci), kErrNone);
    ComponentDescription description = kAudioContextChannel;
    ComponentInstance child = nullptr;
    ASSERT_EQ(AudioContextCreateChildContext(chain.root.ci, &description, &child), kErrNone);
    ASSERT_EQ(Add(child, kAudioContextProcessorInputProc), kErrNone);
    ASSERT_EQ(Add(child, kAudioContextProcessorOutputProc), kErrNone);
    ASSERT_EQ(AudioContextInitialize(chain.root.ci), kErrNone);  // initializes the child too
    AudioContextChannel* parent = chain.root.channel();
    AudioContextChannel* kid = ChannelOf(child);
    ASSERT_TRUE(kid->StateFlags() & kAudioContextStateInitialized);
    EXPECT_EQ(kid->ParentChannel(), parent);
    // Reads the channel's own running bit. IsRunning() is not used here because for a child it
    // also depends on the parent, which would hide what each transport call did to the child
    // itself.
    auto running = [](AudioContextChannel* c) { return (c->StateFlags() & kAudioContextStateRunning) != 0; };
    // The rows carry state from one to the next. After the child is stopped alone the parent still
    // runs, so the following row restarts the child with 0x01 only, and the last row can then stop
    // both from the child's side.
    struct Step {
        const char* what;
        ComponentInstance to;
        bool start;
        UInt32 flags;
        bool parentRunning, childRunning;
    } steps[] = {
        {"start the root and its children", chain.root.ci, true, 0x03, true, true},
        {"stop them", chain.root.ci, false, 0x03, false, false},
        {"start the child and its parent", child, true, 0x05, true, true},
        {"stop the child alone", child, false, 0x01, true, false},
        {"start the child again", child, true, 0x01, true, true},
        {"stop the child and its parent", child, false, 0x05, false, false},
    };
    for (const Step& s : steps) {
        const VYStatus err =
            s.start ? AudioContextStart(s.to, nullptr, s.flags) : AudioContextStop(s.to, nullptr, s.flags);
        EXPECT_EQ(err, kErrNone) << s.what;
        EXPECT_EQ(running(parent), s.parentRunning) << s.what;
        EXPECT_EQ(running(kid), s.childRunning) << s.what;
        EXPECT_FALSE(parent->Stopping()) << s.what;  // every stop here finishes too
        EXPECT_FALSE(kid->Stopping()) << s.what;
    }
    // The child runs only while its parent does.
    ASSERT_EQ(AudioContextStart(child, nullptr, 0x01), kErrNone);
    // The child has been started and the root has not, so IsRunning() is false here. Starting the
    // root turns it true without another call on the child.
    EXPECT_FALSE(kid->IsRunning());
    ASSERT_EQ(AudioContextStart(chain.root.ci, nullptr, 0x01), kErrNone);
    EXPECT_TRUE(kid->IsRunning());
    // Uninitializing the root stops it and uninitializes the child.
    ASSERT_EQ(AudioContextUninitialize(chain.root.ci), kErrNone);
    EXPECT_FALSE(parent->StateFlags() & kAudioContextStateInitialized);
    EXPECT_FALSE(kid->StateFlags() & kAudioContextStateInitialized);
    // The root was started above and has had no matching stop, so a cleared bit here comes from
    // the uninitialization.
    EXPECT_FALSE(running(parent));
    // Creating the child gave the test a reference of its own, which must be given back before the
    // chain is destroyed at the end of the scope. The kid pointer must not be used after this.
    AudioContextRelease(child, nullptr);
}

// Flag 0x10 without 0x01 hands a pending frame count to the chain but starts nothing: the start
// count stays at 1 and the output's run state is the same as before the call.
TEST(AudioContextChannel, StartWithFramesButWithoutCountingPushesAChangedFrameCountOnly) {
    Root root;
    ASSERT_EQ(Add(root.ci, kAudioContextProcessorInputProc), kErrNone);
    ASSERT_EQ(Add(root.ci, kAudioContextProcessorOutputProc), kErrNone);
    StreamLayoutPtr mono = TagLayout(kSonorelChannelLayoutTag_Mono);
    // Equal rates and layouts on both sides keep a varispeed out of the chain, which leaves just
    // the input and the output.
    ASSERT_EQ(SetFormats(root.ci, 44100, 44100, mono.get(), mono.get()), kErrNone);
    ASSERT_EQ(AudioContextInitialize(root.ci), kErrNone);
    AudioContextChannel* channel = root.channel();
    ASSERT_EQ(AudioContextStart(root.ci, nullptr, 0x01), kErrNone);
    EXPECT_TRUE(channel->MaxFramesChanged());  // initialization left it to the next start
    const UInt32 before = channel->ProcessorAt(10)->RunState();
    ASSERT_EQ(AudioContextStart(root.ci, nullptr, 0x10), kErrNone);
    EXPECT_FALSE(channel->MaxFramesChanged());
    EXPECT_EQ(channel->MaxRenderFrames(), kAudioContextDefaultMaxRenderFrames);  // the output's own
    EXPECT_EQ(channel->StartCount(), 1);
    EXPECT_EQ(channel->ProcessorAt(10)->RunState(), before);
    // A frame count set while running goes to the chain at once.
    UInt32 frames = 256;
    ASSERT_EQ(Property(root.ci, kAudioContextPropertyMaxFrames, kAudioContextMessageSet, &frames), kErrNone);
    UInt32 input = 0;
    // The count is read at position 0, the far end of the chain from the output, so 256 here shows
    // that the new value travelled through the chain and was not merely stored in the channel.
    channel->ProcessorAt(0)->GetMaxRenderFrames(&input);
    EXPECT_EQ(input, 256u);
    EXPECT_FALSE(channel->MaxFramesChanged());
}

// Positions run from 0 to 10. The calls answer differently for a position that is in range but
// empty and for one that is out of range, and they differ among themselves too, so the exact codes
// are fixed here one by one.
TEST(AudioContextChannel, SlotsFormatsAndLayoutsOfEmptyAndOccupiedPositions) {
    Root root;
    AudioStreamBasicDescription format{};
    EXPECT_EQ(AudioContextGetFormat(root.ci, nullptr, &format), kErrNone);  // no processors
    AudioContextElement empty = At(5, kAudioContextScopeOutput);
    // An empty position is an error when its format is asked for, but not when its layout is:
    // GetLayout returns kErrNone and a null layout. Callers of GetLayout therefore have to test
    // the pointer as well as the result.
    EXPECT_EQ(AudioContextGetFormat(root.ci, &empty, &format), kErrParam);
    // The pointer starts as a non-null dummy, so the null found afterwards must have been written
    // by the call. The slot further down is set up the same way.
    AudioChannelLayout* layout = reinterpret_cast<AudioChannelLayout*>(1);
    EXPECT_EQ(root.channel()->GetLayout(&empty, &layout), kErrNone);
    EXPECT_EQ(layout, nullptr);
    AudioContextElement bad{12, 5, 0, 0};
    EXPECT_EQ(AudioContextGetFormat(root.ci, &bad, &format), kErrParam);
    // 11 is the first number past the last position, which makes this the boundary case of the
    // range check.
    AudioContextElement above = At(11);
    EXPECT_EQ(AudioContextGetFormat(root.ci, &above, &format), kErrParam);

    ASSERT_EQ(Add(root.ci, kAudioContextProcessorOutputProc), kErrNone);
    void* slot = reinterpret_cast<void*>(1);
    // Index 5 is valid but empty and gives kErrNeededObjectMissing, whereas index 11 gives
    // kErrParam.
    EXPECT_EQ(AudioContextGetProcessorWithIndex(root.ci, 5, &slot), kErrNeededObjectMissing);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(AudioContextGetProcessorWithIndex(root.ci, 11, &slot), kErrParam);
    ASSERT_EQ(AudioContextGetProcessorWithIndex(root.ci, 10, &slot), kErrNone);
    // What comes back is the address of a pointer to the processor, not the processor itself, so
    // it takes one more dereference than the result of GetProcessorWithDescription.
    EXPECT_EQ(*static_cast<AudioContextProcessor**>(slot), root.channel()->ProcessorAt(10));
    void* found = nullptr;
    EXPECT_EQ(root.channel()->GetProcessorWithDescription(&kAudioContextProcessorOutputProc, &found), kErrNone);
    EXPECT_EQ(found, root.channel()->ProcessorAt(10));
    // A description that is not in the channel is no error. The variable still holds the output
    // from the lookup before, so the null shows that the call clears it.
    EXPECT_EQ(root.channel()->GetProcessorWithDescription(&kAudioContextProcessorOutputDevice, &found),
              kErrNone);
    EXPECT_EQ(found, nullptr);
}

// The recording processor notes the scope of each format it is given, which makes the order
// visible. When the input side fails, the output side is not tried and the input's error is
// returned.
TEST(AudioContextChannel, SetFormatOfBothSidesSetsTheInputFirstAndStopsAtItsFailure) {
    engine_test::TestChannel channel;
    auto* p = channel.Add<RecordingProcessor>(3);
    AudioStreamBasicDescription f = engine_test::Canonical(2, 48000);
    AudioContextElement both = At(3, kAudioContextScopeBoth);
    EXPECT_EQ(channel.SetFormat(&both, &f), kErrNone);
    EXPECT_EQ(*p->formatScopes, (std::vector<UInt32>{kAudioContextScopeInput, kAudioContextScopeOutput}));
    // The log is emptied so that the second check sees only the scopes of the failing call.
    p->formatScopes->clear();
    p->inputFormatResult = kErrNeededObjectMissing;
    EXPECT_EQ(channel.SetFormat(&both, &f), kErrNeededObjectMissing);
    EXPECT_EQ(*p->formatScopes, (std::vector<UInt32>{kAudioContextScopeInput}));
    // No element: a line on standard output and 0; an empty position: 0.
    testing::internal::CaptureStdout();
    EXPECT_EQ(channel.SetFormat(nullptr, &f), kErrNone);
    // The text is compared in full, including the question marks and the line end, so changing the
    // message means changing it here too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Who is calling AudioContextChannel::SetFormat with a NULL element??\n");
    AudioContextElement empty = At(4, kAudioContextScopeBoth);
    EXPECT_EQ(channel.SetFormat(&empty, &f), kErrNone);
}

// The input runs at 48000 and the output at 44100, so the rates differ and initialization puts a
// varispeed at position 2 by itself. Nobody adds it explicitly.
TEST(AudioContextChannel, DifferentRatesAddAVarispeedAndFrameCountZeroStoresTheOutputsOwn) {
    Root root;
    ASSERT_EQ(Add(root.ci, kAudioContextProcessorInputProc), kErrNone);
    ASSERT_EQ(Add(root.ci, kAudioContextProcessorOutputProc), kErrNone);
    StreamLayoutPtr mono = TagLayout(kSonorelChannelLayoutTag_Mono);
    ASSERT_EQ(SetFormats(root.ci, 48000, 44100, mono.get(), mono.get()), kErrNone);
    AudioContextChannel* channel = root.channel();
    EXPECT_EQ(channel->ProcessorAt(2), nullptr);  // formats are applied at initialization
    ASSERT_EQ(AudioContextInitialize(root.ci), kErrNone);
    ASSERT_NE(channel->ProcessorAt(2), nullptr);
    EXPECT_TRUE(AudioProcessorDescriptionsMatch(channel->ProcessorAt(2)->Description(),
                                                kAudioContextProcessorVariSpeed));
    // Zero is not stored as a count. It makes the channel take the output's own value, and no
    // change is left pending for a later start.
    EXPECT_EQ(channel->SetMaxRenderFrames(0), kErrNone);
    EXPECT_EQ(channel->MaxRenderFrames(), kAudioContextDefaultMaxRenderFrames);
    EXPECT_FALSE(channel->MaxFramesChanged());
}

// The output starts from a stereo format. A change in channel count gives it a new format and a
// new layout, a change of labels alone gives it only a layout, and no change gives it nothing.
// Going from stereo to mono takes 2 channels to 1, so both are sent, while the surround pair keeps
// 2 and needs the layout only.
TEST(AudioContextChannel, InsertOutputLayoutReconfiguresTheOutputByWhatChanged) {
    using engine_test::LayoutOf;
    StreamLayoutPtr stereo = TagLayout(kSonorelChannelLayoutTag_Stereo);
    StreamLayoutPtr mono = TagLayout(kSonorelChannelLayoutTag_Mono);
    StreamLayoutPtr surround = LayoutOf({kSonorelChannelLabel_LeftSurround, kSonorelChannelLabel_RightSurround});
    struct Case {
        const char* what;
        // A null entry takes the insert layout away again, after which the output goes back to the
        // channel's own stereo layout.
        std::vector<const AudioChannelLayout*> steps;  // insert layouts set in turn; the last is checked
        bool format;      // the output was given a format (channel count changed)
        UInt32 channels;  // of the layout (and format) it was given; 0: untouched
    } cases[] = {
        {"one like the output changes nothing", {stereo.get()}, false, 0},
        {"fewer channels", {mono.get()}, true, 1},
        {"as many channels, other labels", {surround.get()}, false, 2},
        {"the same insert layout again", {mono.get(), mono.get()}, false, 0},
        {"back to none after mono", {mono.get(), nullptr}, true, 2},
    };
    for (const Case& c : cases) {
        engine_test::TestChannel channel;
        auto* out = channel.Add<RecordingProcessor>(10);
        ASSERT_EQ(channel.ChannelPropertyMessage(kAudioContextMessageSet, kAudioContextPropertyChannelFormat,
                                                 nullptr,
                                                 [&] {
                                                     // The message is passed a pointer, so the payload is
                                                     // static to outlive the lambda that returns it. It
                                                     // is therefore shared by all cases and has to be
                                                     // cleared each time.
                                                     static AudioContextChannelFormatPayload f{};
                                                     f = {};
                                                     f.inputSampleRate = f.outputSampleRate = 44100;
                                                     f.inputLayout = f.outputLayout = stereo.get();
                                                     return &f;
                                                 }()),
                  kErrNone);
        for (const AudioChannelLayout* layout : c.steps) {
            // Clearing before each step leaves only what the last step caused. In the mono, mono
            // case the first call does reconfigure the output, and the second must leave both logs
            // empty.
            out->formatChannels.clear();
            out->layoutChannels.clear();
            ASSERT_EQ(channel.SetInsertOutputLayout(layout), kErrNone) << c.what;
        }
        EXPECT_EQ(!out->formatChannels.empty(), c.format) << c.what;
        if (c.format) { EXPECT_EQ(out->formatChannels.back(), c.channels) << c.what; }
        if (c.channels) {
            // Exactly one layout is expected, and on the input scope, since this is the side of
            // the output that the chain feeds.
            ASSERT_EQ(out->layoutChannels.size(), 1u) << c.what;
            EXPECT_EQ(out->layoutChannels[0],
                      (std::pair<UInt32, UInt32>{kAudioContextScopeInput, c.channels}))
                << c.what;
        } else {
            EXPECT_TRUE(out->layoutChannels.empty()) << c.what;
        }
    }
}

TEST(AudioContextChannel, DeviceQueriesWithoutAnOutputDevice) {
    Root root;
    BKStringRef uid = nullptr;
    EXPECT_EQ(Property(root.ci, kAudioContextPropertyDeviceUID, kAudioContextMessageGet, &uid), kErrNone);
    // The answer without a device is a 32-bit pattern of ones and not null, so a null test does
    // not catch it. It is no string object and must not be read or released.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(uid), uintptr_t{0xFFFFFFFF});
    EXPECT_EQ(Property(root.ci, kAudioContextPropertyDeviceUID, kAudioContextMessageSet, &uid), kErrParam);
    UInt32 stalls = 7;
    EXPECT_EQ(Property(root.ci, kAudioContextPropertyDeviceStalls, kAudioContextMessageGet, &stalls), kErrNone);
    EXPECT_EQ(stalls, 0u);
    // Starts non-null, like the stall count of 7 above, so that the null and the 0 expected are
    // seen to be written by the calls.
    ComponentInstance clock = reinterpret_cast<ComponentInstance>(1);
    EXPECT_EQ(Property(root.ci, kAudioContextPropertyClock, kAudioContextMessageGet, &clock), kErrNone);
    EXPECT_EQ(clock, nullptr);
}

// PulledChain leaves its channel started, so the fallback answers 1, and after the one matching
// stop it answers 0.
TEST(AudioContextChannel, DeviceRunningIsTheChannelsStateWhenTheOutputCannotAnswer) {
    PulledChain chain;  // the output procedure does not know 'drun'
    // The property is a single byte. 9 is neither of the two answers, so an unwritten value is
    // noticed.
    UInt8 running = 9;
    EXPECT_EQ(Property(chain.root.ci, kAudioContextPropertyDeviceRunning, kAudioContextMessageGet, &running),
              kErrNone);
    EXPECT_EQ(running, 1);
    ASSERT_EQ(AudioContextStop(chain.root.ci, nullptr, 0x01), kErrNone);
    EXPECT_EQ(Property(chain.root.ci, kAudioContextPropertyDeviceRunning, kAudioContextMessageGet, &running),
              kErrNone);
    EXPECT_EQ(running, 0);
}

// Each child holds a reference on its parent, so a context lives until its own references and
// those of its children are gone. The counts of channels, component instances and contexts must
// return to their starting values.
TEST(AudioContextChannel, ChildContextsKnowTheirParentAndRootAndTheLastReleaseFreesEverything) {
    StartEngine();
    // The counts are taken after the engine has started, so whatever starting it creates is not
    // mistaken for a leak.
    const SInt32 channels = AudioContextChannel::LiveChannelCount();
    const size_t instances = LiveComponentInstanceCount();
    const size_t contexts = AudioContextTree::Shared().ContextCount();
    {
        PulledChain chain;
        ComponentDescription description = kAudioContextChannel;
        ComponentInstance child = nullptr, grandchild = nullptr;
        ASSERT_EQ(AudioContextCreateChildContext(chain.root.ci, &description, &child), kErrNone);
        ASSERT_EQ(AudioContextCreateChildContext(child, &description, &grandchild), kErrNone);
        // One reference is the chain's own and one is the child's. The grandchild adds none to the
        // root, because it holds its direct parent only.
        EXPECT_EQ(chain.root.channel()->RetainCount(), 2);
        // The child took the parent's input rate on both sides.
        EXPECT_EQ(ChannelOf(child)->InputSampleRate(), 44100);
        EXPECT_EQ(ChannelOf(child)->OutputSampleRate(), 44100);
        ComponentInstance found = nullptr;
        EXPECT_EQ(AudioContextGetParentContextWithIndex(grandchild, 0, &found), kErrNone);
        EXPECT_EQ(found, child);
        EXPECT_EQ(AudioContextGetRootContextWithIndex(grandchild, 0, &found), kErrNone);
        EXPECT_EQ(found, chain.root.ci);
        // A root context is its own root, but it has no parent: asking for one gives kErrParam and
        // clears the result.
        EXPECT_EQ(AudioContextGetRootContextWithIndex(chain.root.ci, 0, &found), kErrNone);
        EXPECT_EQ(found, chain.root.ci);
        EXPECT_EQ(AudioContextGetParentContextWithIndex(chain.root.ci, 0, &found), kErrParam);
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(AudioContextGetParentContextWithIndex(grandchild, 1, &found), kErrParam);
        UInt32 count = 0;
        EXPECT_EQ(AudioContextGetParentContextCount(grandchild, &count), kErrNone);
        EXPECT_EQ(count, 1u);

        ComponentDescription other{kAudioContextComponentType, FourCC("xxxx"), kVistrelManufacturer, 0, 0};
        EXPECT_EQ(AudioContextCreateChildContext(chain.root.ci, &other, &found), kErrParam);
        EXPECT_EQ(found, nullptr);

        // A retain and two releases: the grandchild goes, and with it its reference on the child.
        SInt32 left = 0;
        EXPECT_EQ(AudioContextRetain(grandchild, &left), kErrNone);
        EXPECT_EQ(left, 2);
        EXPECT_EQ(AudioContextRelease(grandchild, &left), kErrNone);
        EXPECT_EQ(left, 1);
        // The grandchild is down to one reference but still exists, so the child keeps its second
        // one. Only the release that reaches 0 drops it.
        EXPECT_EQ(ChannelOf(child)->RetainCount(), 2);
        EXPECT_EQ(AudioContextRelease(grandchild, &left), kErrNone);
        EXPECT_EQ(left, 0);
        EXPECT_FALSE(IsValidComponentInstance(grandchild));
        EXPECT_EQ(ChannelOf(child)->RetainCount(), 1);
        EXPECT_EQ(AudioContextPrivateRelease(child, nullptr, &left), kErrNone);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(chain.root.channel()->RetainCount(), 1);
    }
    // Checked outside the inner scope, because the chain still holds the root until its destructor
    // has run.
    EXPECT_EQ(AudioContextChannel::LiveChannelCount(), channels);
    EXPECT_EQ(LiveComponentInstanceCount(), instances);
    EXPECT_EQ(AudioContextTree::Shared().ContextCount(), contexts);
}

}  // namespace
