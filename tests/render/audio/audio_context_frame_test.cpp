// The channel component's frame: what CanDo reports, the version, the public start's
// check, the finish-stopping call, private initialization without a tree, the deferred
// start, and Open and Close through the component manager.
#include <gtest/gtest.h>

#include "tests/render/audio/context_fixtures.h"

namespace {

using namespace context_test;

TEST(AudioContextFrame, CanDoReportsTheListedSelectorsOnly) {
    Root root;
    struct Case {
        SInt16 selector;
        VYStatus expected;
    } cases[] = {
        {kComponentDispatchMessageSelect, 1},
        {kAudioContextCreateChildContextSelect, 1},
        {kAudioContextDeferredStartSelect, 1},
        {kAudioContextReleaseSelect, 1},
        {0x12, kErrBadComponentSelector},
        {kAudioContextAddProcessorSelect, 1},
        {kAudioContextGetProcessorWithIndexSelect, 1},
        {0x2005, 1},  // reported although nothing stands behind it
        {0x2006, kErrBadComponentSelector},
        {kAudioContextSetSupplierSelect, 1},
        {kAudioContextGetSupplierSelect, 1},
        {kAudioContextSetFormatSelect, kErrBadComponentSelector},  // dispatched, not reported
        {kAudioContextGetFormatSelect, kErrBadComponentSelector},
        {kAudioContextPrivateInitializeContextSelect, kErrBadComponentSelector},
        {kAudioContextPrivateChannelPropertySelect, kErrBadComponentSelector},
        {kComponentOpenSelect, kErrBadComponentSelector},
        {kComponentVersionSelect, kErrBadComponentSelector},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallComponentCanDo(root.ci, c.selector), c.expected) << "selector " << c.selector;
    EXPECT_EQ(GetComponentVersion(root.ci), 0x00010102);
    // A selector of no row is refused; one in an empty range too.
    EXPECT_EQ(CallComponent(root.ci, SInt16{0x1000}), kErrBadComponentSelector);
    EXPECT_EQ(CallComponent(root.ci, SInt16{0x12}), kErrBadComponentSelector);
}

// An initialized mono chain (input procedure to output procedure) that has not started.
struct Ready {
    Root root;
    Ready() {
        EXPECT_EQ(Add(root.ci, kAudioContextProcessorInputProc), kErrNone);
        EXPECT_EQ(Add(root.ci, kAudioContextProcessorOutputProc), kErrNone);
        StreamLayoutPtr mono = TagLayout(kSonorelChannelLayoutTag_Mono);
        EXPECT_EQ(SetFormats(root.ci, 44100, 44100, mono.get(), mono.get()), kErrNone);
        EXPECT_EQ(AudioContextInitialize(root.ci), kErrNone);
    }
};

TEST(AudioContextFrame, PublicStartRefusesACalibrationAndFinishStoppingIgnoresItsFirstArgument) {
    Ready ready;
    AudioContextChannel* channel = ready.root.channel();
    AudioContextCalibrationTimes times{};
    EXPECT_EQ(AudioContextStart(ready.root.ci, &times, 0x01), kErrParam);
    EXPECT_FALSE(channel->StateFlags() & kAudioContextStateRunning);
    EXPECT_EQ(channel->StartCount(), 0);

    ASSERT_EQ(AudioContextStart(ready.root.ci, nullptr, 0x01), kErrNone);
    EXPECT_TRUE(channel->StateFlags() & kAudioContextStateRunning);
    // Stopped without finishing, then finished with a first argument that is not read.
    ASSERT_EQ(AudioContextStop(ready.root.ci, nullptr, 0x09), kErrNone);
    EXPECT_TRUE(channel->Stopping());
    int junk = 0;
    EXPECT_EQ(AudioContextFinishStopping(ready.root.ci, &junk, 0x01), kErrNone);
    EXPECT_FALSE(channel->Stopping());
    EXPECT_FALSE(channel->StateFlags() & kAudioContextStateRunning);
}

// A component of the channel's entry under another subtype: its refcon is no tree.
Component UntreedChannelComponent() {
    static Component component = [] {
        ComponentRegistration r{};
        r.description = {kAudioContextComponentType, FourCC("tnot"), FourCC("vyts"), 0, 0};
        r.entry = &AudioContextChannelEntry;
        r.name = "channel without a tree";
        return RegisterComponentWithEntry(r);
    }();
    return component;
}

TEST(AudioContextFrame, PrivateInitializationWithoutATreeIsRefusedAndLaterCallsNeedingItFail) {
    StartEngine();
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(UntreedChannelComponent(), &ci), kErrNone);
    ComponentDescription description = kAudioContextChannel;
    int token = 0;
    EXPECT_EQ(AudioContextPrivateInitializeContext(ci, &description, &token), kErrStateForbids);
    AudioContextChannel* channel = ChannelOf(ci);
    EXPECT_EQ(channel->ContextTree(), nullptr);
    EXPECT_EQ(channel->ContextDescription().componentType, 0u);
    EXPECT_EQ(AudioContextTask(ci), kErrParam);
    EXPECT_EQ(AudioContextStart(ci, nullptr, 0x01), kErrParam);
    EXPECT_EQ(AudioContextDeferredStart(ci, nullptr, nullptr, 0x01), kErrNeededObjectMissing);
    EXPECT_EQ(AudioContextDispose(ci), kErrParam);
    EXPECT_EQ(CloseComponent(ci), kErrNone);
}

// A stand-in context that answers every call with 0 and leaves its outputs alone: a
// root of the tree that is no channel. It records the token the tree gives it.
void* gStubToken = nullptr;
VYStatus StubContextEntry(ComponentParameters* p, void*) {
    if (p->what == kAudioContextPrivateInitializeContextSelect)
        gStubToken = FromComponentSlot<void*>(p->params[1]);
    return kErrNone;
}

TEST(AudioContextFrame, DeferredStartUnderARootOfNoChannelStartsAndThenAnswersParamErr) {
    StartEngine();
    static Component stub = [] {
        ComponentRegistration r{};
        r.description = {kAudioContextComponentType, FourCC("tstb"), FourCC("vyts"), 0, 0};
        r.entry = &StubContextEntry;
        r.name = "stand-in context";
        return RegisterComponentWithEntry(r);
    }();
    ComponentInstance top = nullptr;
    ASSERT_EQ(OpenAComponent(stub, &top), kErrNone);
    ComponentDescription stubDescription{kAudioContextComponentType, FourCC("tstb"), FourCC("vyts"), 0, 0};
    gStubToken = nullptr;
    AudioContextTree& tree = AudioContextTree::Shared();
    ASSERT_EQ(tree.AddContext(top, &stubDescription, &kAudioContextProcessorNone, nullptr), kErrNone);
    void* topToken = gStubToken;
    ASSERT_NE(topToken, nullptr);

    ComponentInstance ci = nullptr;
    ComponentDescription description = kAudioContextChannel;
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &description), &ci), kErrNone);
    ASSERT_EQ(tree.AddContext(ci, &description, &kAudioContextProcessorNone, topToken), kErrNone);
    EXPECT_EQ(Add(ci, kAudioContextProcessorInputProc), kErrNone);
    EXPECT_EQ(Add(ci, kAudioContextProcessorOutputProc), kErrNone);
    StreamLayoutPtr mono = TagLayout(kSonorelChannelLayoutTag_Mono);
    EXPECT_EQ(SetFormats(ci, 44100, 44100, mono.get(), mono.get()), kErrNone);
    ASSERT_EQ(AudioContextInitialize(ci), kErrNone);

    EXPECT_EQ(AudioContextDeferredStart(ci, nullptr, nullptr, 0x01), kErrParam);
    AudioContextChannel* channel = ChannelOf(ci);
    EXPECT_TRUE(channel->StateFlags() & kAudioContextStateRunning);  // the start itself ran
    EXPECT_EQ(channel->StartCount(), 1);
    EXPECT_FALSE(AudioContextBase::DeferringListenerNotifications());

    EXPECT_EQ(CloseComponent(ci), kErrNone);
    tree.RemoveContext(topToken);
    EXPECT_EQ(CloseComponent(top), kErrNone);
}

TEST(AudioContextFrame, OpenMakesAChannelAndCloseFreesIt) {
    StartEngine();
    const SInt32 channels = AudioContextChannel::LiveChannelCount();
    const size_t instances = LiveComponentInstanceCount();
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(UntreedChannelComponent(), &ci), kErrNone);
    EXPECT_EQ(AudioContextChannel::LiveChannelCount(), channels + 1);
    EXPECT_EQ(ChannelOf(ci)->RetainCount(), 1);
    EXPECT_EQ(CloseComponent(ci), kErrNone);
    EXPECT_EQ(AudioContextChannel::LiveChannelCount(), channels);
    EXPECT_EQ(LiveComponentInstanceCount(), instances);
    // A call on the closed instance is the component manager's to refuse.
    EXPECT_EQ(AudioContextTask(ci), kErrBadComponentInstance);
}

}  // namespace
