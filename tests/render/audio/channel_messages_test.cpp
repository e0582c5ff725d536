// Channel messages: delivery through a three-level tree of contexts counted per context,
// the channel formats ('cfmt'), broadcasts with and without the get flag, the sniffer
// request, the stored frame count, listeners, and parameter routing.
#include <gtest/gtest.h>

#include <map>

#include "tests/render/audio/context_fixtures.h"

namespace {

using namespace context_test;

// Channels behind an entry that counts the messages each instance receives.
std::map<ComponentInstance, int> gDelivered;
// An entry is handed the storage and not the instance, so the receiver is found by comparing
// storages across the map. Only the two message selectors count; every call, counted or not, then
// goes on to the real channel entry, so these contexts behave as ordinary channels.
VYStatus CountingChannelEntry(ComponentParameters* p, void* storage) {
    if (p->what == kComponentDispatchMessageSelect || p->what == kAudioContextPrivateComponentMessageSelect) {
        for (auto& [instance, count] : gDelivered)
            if (GetComponentInstanceStorage(instance) == storage) ++count;
    }
    return AudioContextChannelEntry(p, storage);
}

// Builds a fixed tree of seven counting channels through the shared context tree. Send clears the
// counts and dispatches one message, and Counts then tells who received it. The counts live in a
// global map, so only one of these trees can exist at a time.
struct CountedTree {
    Component component;
    ComponentDescription description{kAudioContextComponentType, FourCC("tcnt"), FourCC("vyts"), 0, 0};
    std::vector<ComponentInstance> contexts;  // root, two children, four grandchildren
    CountedTree() {
        StartEngine();
        // Static, so the component is registered once per process however many trees are built.
        // The lambda reads the description member, which its initializer has already filled when
        // the constructor body runs.
        static Component c = [&] {
            ComponentRegistration r{};
            r.description = description;
            r.entry = &CountingChannelEntry;
            r.name = "counting channel";
            return RegisterComponentWithEntry(r);
        }();
        component = c;
        AudioContextTree& tree = AudioContextTree::Shared();
        // Opens one channel and hangs it under its parent; a null parent gives a null token, which
        // makes the root. The parent has to be in the tree already, because its token is read
        // here. The count entry is added last, so messages sent while a context joins the tree are
        // not counted for it.
        auto open = [&](ComponentInstance parent) {
            ComponentInstance ci = nullptr;
            EXPECT_EQ(OpenAComponent(component, &ci), kErrNone);
            void* token = parent ? ChannelOf(parent)->ContextToken() : nullptr;
            EXPECT_EQ(tree.AddContext(ci, &description, &kAudioContextProcessorNone, token), kErrNone);
            contexts.push_back(ci);
            gDelivered[ci] = 0;
            return ci;
        };
        ComponentInstance root = open(nullptr);
        // Each child is followed at once by its own two children, so contexts is in depth-first
        // order: root 0, first child 1 with 2 and 3, second child 4 with 5 and 6. The expected
        // counts depend on this order.
        for (int i = 0; i < 2; ++i) {
            ComponentInstance child = open(root);
            open(child);
            open(child);
        }
    }
    ~CountedTree() {
        // Closing in reverse takes the leaves before their parents and the root last.
        for (auto it = contexts.rbegin(); it != contexts.rend(); ++it)
            CloseComponent(*it);
        // The map is global, so stale instances left here would be looked up by the entry when a
        // later tree gets a message.
        gDelivered.clear();
    }
    // Follows the order of contexts, not that of the map, whose keys are instance handles and sort
    // in no useful way.
    std::vector<int> Counts() const {
        std::vector<int> out;
        for (ComponentInstance ci : contexts)
            out.push_back(gDelivered.at(ci));
        return out;
    }
    // A property message as a client sends it: the number of replies it got and its result.
    std::pair<UInt32, VYStatus> Send(ComponentInstance to, UInt32 flags) {
        for (auto& [instance, count] : gDelivered)
            count = 0;
        VYComponentMessage m;
        VYInitComponentMessage(&m, kAudioContextMessageClassProperty, kAudioContextPropertyName);
        SetComponentMessageFlagsTimeElementAndPayload(&m, flags, nullptr, nullptr, nullptr);
        // The time, element and payload parameters each carry a null pointer as an opaque value of
        // pointer size. The variable stays in scope until the dispatch below has returned.
        void* none = nullptr;
        SetNamedComponentMessageParameter(&m, kAudioContextMessageTimeParameter,
                                          kComponentMessageParameterOpaque, sizeof none, &none);
        SetNamedComponentMessageParameter(&m, kAudioContextMessageElementParameter,
                                          kComponentMessageParameterOpaque, sizeof none, &none);
        SetNamedComponentMessageParameter(&m, kAudioContextMessagePayloadParameter,
                                          kComponentMessageParameterOpaque, sizeof none, &none);
        const VYStatus result = VYDispatchComponentMessage(to, &m, sizeof m);
        return {m.replies, result};
    }
};

TEST(ChannelMessages, DeliveryThroughAThreeLevelTreeIsCountedPerContext) {
    CountedTree tree;
    const auto& c = tree.contexts;  // 0 root; 1 child (2, 3 its children); 4 child (5, 6)
    struct Case {
        const char* what;
        ComponentInstance to;
        // In the rows below bit 0x01 adds the subtree, 0x02 the ancestors and 0x04 suppresses the
        // reply; 0x13 therefore goes both ways from its target.
        UInt32 flags;
        // One count per context in the order of contexts. For 0x12 sent to c[3] the message visits
        // 3, its parent 1 and the root 0, giving {1, 1, 0, 1, 0, 0, 0}; the sibling 2 is passed
        // over.
        std::vector<int> counts;
    } cases[] = {
        {"to the root alone", c[0], 0x10, {1, 0, 0, 0, 0, 0, 0}},
        {"to the root's subtree", c[0], 0x11, {1, 1, 1, 1, 1, 1, 1}},
        {"from a grandchild to its ancestors", c[3], 0x12, {1, 1, 0, 1, 0, 0, 0}},
        {"from a child to its subtree and ancestors", c[4], 0x13, {1, 0, 0, 0, 1, 1, 1}},
        {"a copy marked not to reply", c[1], 0x15, {0, 1, 1, 1, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        const auto [replies, result] = tree.Send(k.to, k.flags);
        EXPECT_EQ(result, kErrNone) << k.what;
        // The sender sees a single reply even when all seven contexts receive the message, so
        // delivery further through the tree must not add replies of its own.
        EXPECT_EQ(replies, (k.flags & 0x04) ? 0u : 1u) << k.what;
        EXPECT_EQ(tree.Counts(), k.counts) << k.what;
    }
}

TEST(ChannelMessages, AMessageOfAnotherClassIsRefusedAndReplied) {
    Root root;
    VYComponentMessage m;
    VYInitComponentMessage(&m, FourCC("zzzz"), kAudioContextPropertyName);
    SetComponentMessageFlagsTimeElementAndPayload(&m, kAudioContextMessageSet, nullptr, nullptr, nullptr);
    void* none = nullptr;
    // The same kind of opaque null pointers as in CountedTree::Send, set here by index.
    for (UInt32 index = 2; index <= 4; ++index)
        SetNamedComponentMessageParameter(&m, index, kComponentMessageParameterOpaque, sizeof none, &none);
    // The refusal shows up in two places, the dispatch's own result and the reply stored in the
    // message, and the message still counts as replied once.
    EXPECT_EQ(VYDispatchComponentMessage(root.ci, &m, sizeof m), kErrParam);
    EXPECT_EQ(m.replies, 1u);
    EXPECT_EQ(m.replyResult, kErrParam);
    // The ignored class is accepted.
    EXPECT_EQ(
        AudioContextSendMessage(root.ci, kAudioContextMessageClassIgnored, 0, 0, nullptr, nullptr, nullptr),
        kErrNone);
}

TEST(ChannelMessages, ChannelFormatCases) {
    StreamLayoutPtr mono = TagLayout(kSonorelChannelLayoutTag_Mono);
    StreamLayoutPtr stereo = TagLayout(kSonorelChannelLayoutTag_Stereo);
    Root root;
    ASSERT_EQ(SetFormats(root.ci, 44100, 44100, mono.get(), mono.get()), kErrNone);
    AudioContextChannel* channel = root.channel();

    // A zero rate or a null layout in the payload means leave that value alone, so an all-zero
    // payload succeeds and changes nothing, as the three checks show.
    AudioContextChannelFormatPayload nothing{};
    EXPECT_EQ(Property(root.ci, kAudioContextPropertyChannelFormat, kAudioContextMessageSet, &nothing),
              kErrNone);
    EXPECT_EQ(channel->InputSampleRate(), 44100);
    EXPECT_EQ(channel->OutputSampleRate(), 44100);
    EXPECT_EQ(GetAudioChannelCountFromLayout(channel->InputLayout()), 1u);

    // The format belongs to the whole channel: naming an element is refused even with a payload
    // that would otherwise be accepted, and so is reading the format back.
    AudioContextElement element = At(0);
    EXPECT_EQ(
        Property(root.ci, kAudioContextPropertyChannelFormat, kAudioContextMessageSet, &nothing, &element),
        kErrParam);
    EXPECT_EQ(Property(root.ci, kAudioContextPropertyChannelFormat, kAudioContextMessageGet, &nothing),
              kErrParam);

    // A layout of more channels replaces the stored one, expanded.
    EXPECT_EQ(SetFormats(root.ci, 0, 0, stereo.get(), nullptr), kErrNone);
    EXPECT_EQ(GetAudioChannelCountFromLayout(channel->InputLayout()), 2u);
    // The stored layout lists its channels one by one: the stereo tag became two descriptions. The
    // output layout was passed as null and stays mono.
    EXPECT_EQ(channel->InputLayout()->mNumberChannelDescriptions, 2u);
    EXPECT_EQ(GetAudioChannelCountFromLayout(channel->OutputLayout()), 1u);

    // A new input rate goes to every child as its output rate.
    ComponentDescription description = kAudioContextChannel;
    ComponentInstance a = nullptr, b = nullptr;
    ASSERT_EQ(AudioContextCreateChildContext(root.ci, &description, &a), kErrNone);
    ASSERT_EQ(AudioContextCreateChildContext(root.ci, &description, &b), kErrNone);
    // Only the input rate is given; the zero output rate leaves the root at 44100, which is
    // checked after the loop.
    EXPECT_EQ(SetFormats(root.ci, 32000, 0, nullptr, nullptr), kErrNone);
    for (ComponentInstance child : {a, b}) {
        // A child's output feeds its parent's input, so the two rates have to agree; the child's
        // own input side is left as it was.
        EXPECT_EQ(ChannelOf(child)->OutputSampleRate(), 32000);
        EXPECT_EQ(ChannelOf(child)->InputSampleRate(), 44100);  // as the parent made it
    }
    EXPECT_EQ(channel->OutputSampleRate(), 44100);
    // The children are released by hand before the root, which goes when the test returns.
    AudioContextRelease(a, nullptr);
    AudioContextRelease(b, nullptr);
}

TEST(ChannelMessages, BroadcastsReachEveryProcessorOnBothSidesUnlessTheGetFlagStopsThem) {
    engine_test::TestChannel channel;
    // One list shared by all three processors, so the order of calls across them can be checked
    // and not just the number each one got.
    std::vector<RecordingProcessor::Call> calls;
    for (UInt32 p : {0u, 5u, 10u}) {
        auto* processor = channel.Add<RecordingProcessor>(p);
        processor->calls = &calls;
        // The processors must accept the message for the second half of the test, where the first
        // acceptance ends the broadcast.
        processor->answer = kErrNone;
    }
    UInt32 quality = 96;
    EXPECT_EQ(channel.ChannelPropertyMessage(kAudioContextMessageSet, kAudioContextPropertyQuality, nullptr,
                                             &quality),
              kErrNone);
    EXPECT_EQ(channel.Quality(), 96u);
    ASSERT_EQ(calls.size(), 6u);
    // Pairs of position and scope: positions rise from 0 to 10, and at each one scope 2 is asked
    // before scope 1. Three processors with two scopes make the six calls.
    const UInt32 order[][2] = {{0, 2}, {0, 1}, {5, 2}, {5, 1}, {10, 2}, {10, 1}};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].element.position, order[i][0]);
        EXPECT_EQ(calls[i].element.scope, order[i][1]);
    }
    calls.clear();
    quality = 32;
    // With the get flag added, the broadcast ends at the first processor that answers kErrNone.
    // Position 0 does so on its first call, so one call is recorded where the plain set made six,
    // yet the channel still stores the new value.
    EXPECT_EQ(channel.ChannelPropertyMessage(kAudioContextMessageSet | kAudioContextMessageGet,
                                             kAudioContextPropertyQuality, nullptr, &quality),
              kErrNone);
    EXPECT_EQ(channel.Quality(), 32u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].element.position, 0u);
    // A get answers the stored value and asks no processor.
    calls.clear();
    // Starts at 0 so that the 32 checked below can only have come from the channel.
    UInt32 got = 0;
    EXPECT_EQ(
        channel.ChannelPropertyMessage(kAudioContextMessageGet, kAudioContextPropertyQuality, nullptr, &got),
        kErrNone);
    EXPECT_EQ(got, 32u);
    EXPECT_TRUE(calls.empty());
}

TEST(ChannelMessages, SnifferRequestGoesDownFromTheOutputAndEndsWithZeroWhenNoneAccepts) {
    engine_test::TestChannel channel;
    std::vector<RecordingProcessor::Call> calls;
    // The answer is left at its default here, unlike in the broadcast test, so no processor takes
    // the request and each is asked in turn.
    for (UInt32 p : {0u, 5u, 10u})
        channel.Add<RecordingProcessor>(p)->calls = &calls;
    AudioContextSnifferRecord record{};
    EXPECT_EQ(channel.ChannelPropertyMessage(kAudioContextMessageSet, kAudioContextPropertySniffer, nullptr,
                                             &record),
              kErrNone);
    ASSERT_EQ(calls.size(), 3u);
    // The reverse of the property broadcast: position 10 is asked first and 0 last, with one call
    // for each processor instead of two. The request returns kErrNone even though nobody took it.
    EXPECT_EQ(calls[0].position, 10u);
    EXPECT_EQ(calls[2].position, 0u);
    EXPECT_EQ(calls[2].element.scope, kAudioContextScopeOutput);
    EXPECT_EQ(channel.ChannelPropertyMessage(kAudioContextMessageGet, kAudioContextPropertySniffer, nullptr,
                                             &record),
              kErrParam);
}

TEST(ChannelMessages, StoredFrameCountIsAnsweredBeforeInitialization) {
    Root root;
    UInt32 frames = 300;
    EXPECT_EQ(Property(root.ci, kAudioContextPropertyMaxFrames, kAudioContextMessageSet, &frames), kErrNone);
    UInt32 got = 0;
    EXPECT_EQ(Property(root.ci, kAudioContextPropertyMaxFrames, kAudioContextMessageGet, &got), kErrNone);
    EXPECT_EQ(got, 300u);
    // Reading the count back does not clear the changed mark.
    EXPECT_TRUE(root.channel()->MaxFramesChanged());
}

// Does nothing; it only gives the records a callback by which they can be added and removed.
void Listener(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void*) {}

TEST(ChannelMessages, TheLastListenerRemovedReleasesTheCollectionAndASecondRemovalAnswersZero) {
    Root root;
    AudioContextListenerRecord record{{0, 0}, &Listener, nullptr, FourCC("acpr"), FourCC("xyzw")};
    EXPECT_EQ(Property(root.ci, kAudioContextPropertyAddListener, kAudioContextMessageSet, &record), kErrNone);
    EXPECT_NE(root.channel()->ListenerCollection().get(), nullptr);
    EXPECT_EQ(Property(root.ci, kAudioContextPropertyRemoveListener, kAudioContextMessageSet, &record),
              kErrNone);
    // An empty hold is therefore a normal state, both on a channel without listeners and after the
    // last removal, and code that takes one has to check it before use.
    EXPECT_EQ(root.channel()->ListenerCollection().get(), nullptr);
    EXPECT_EQ(Property(root.ci, kAudioContextPropertyRemoveListener, kAudioContextMessageSet, &record),
              kErrNone);
    // A listener for the device on a root without one is this root's own: nothing to add.
    AudioContextListenerRecord device{
        {0, 0}, &Listener, nullptr, FourCC("acpr"), kAudioContextPropertyDevice};
    EXPECT_EQ(Property(root.ci, kAudioContextPropertyAddListener, kAudioContextMessageSet, &device), kErrNone);
    EXPECT_EQ(root.channel()->ListenerCollection().get(), nullptr);
}

TEST(ChannelMessages, RowsThatNeedAParentOrADeviceOnARoot) {
    Root root;
    // Serves as the payload of every row, so what one get writes is still there for the next.
    UInt32 data[8] = {};
    const UInt32 set = kAudioContextMessageSet, get = kAudioContextMessageGet;
    struct Case {
        // The direction matters as much as the property: on a root the device latency can be read,
        // but setting it fails for want of the missing object.
        UInt32 id, flags;
        VYStatus result;
    } cases[] = {
        {kAudioContextPropertyDeviceLatency, set, kErrNeededObjectMissing},
        {kAudioContextPropertyDeviceLatency, get, kErrNone},
        {kAudioContextPropertyAC3Enabled, set, kErrNeededObjectMissing},
        {kAudioContextPropertyAC3Enabled, get, kErrNone},
        {kAudioContextPropertyStpr, set, kErrParam},
        {kAudioContextPropertyOverlay, get, kErrParam},
        {kAudioContextPropertyItvX, set, kErrNeededObjectMissing},
        {kAudioContextPropertyItvX, get, kErrNone},
        {kAudioContextPropertyDeviceStalls, set, kErrParam},
        {kAudioContextPropertyMeter, get, kErrNone},
        {kAudioContextPropertyName, get, kErrNone},
        {FourCC("zzzz"), set, kErrNone},  // broadcast to no processor
    };
    for (const Case& c : cases)
        EXPECT_EQ(Property(root.ci, c.id, c.flags, data), c.result) << std::hex << c.id << " " << c.flags;
}

int gHeard = 0;
void CountingListener(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void*) {
    ++gHeard;
}

TEST(ChannelMessages, DeferredNotificationsWaitForTheTaskOfTheRootOrAnAncestor) {
    Root root;
    ComponentDescription description = kAudioContextChannel;
    ComponentInstance child = nullptr;
    ASSERT_EQ(AudioContextCreateChildContext(root.ci, &description, &child), kErrNone);
    AudioContextListenerRecord record{{0, 0}, &CountingListener, nullptr, FourCC("acpr"), FourCC("xyzw")};
    ASSERT_EQ(Property(child, kAudioContextPropertyAddListener, kAudioContextMessageSet, &record), kErrNone);
    // The hold is kept in a local so that the raw reference taken from it stays valid while the
    // test uses it.
    const AudioContextChannel::ListenerHold held = ChannelOf(child)->ListenerCollection();
    VYComponentPropertyListenersRef listeners = held.get();
    ASSERT_NE(listeners, nullptr);
    gHeard = 0;
    // A processor's notification during a deferred start is queued.
    ASSERT_EQ(
        VYComponentPropertyListenerCollectionNotifyListeners(listeners, child, FourCC("acpr"), FourCC("xyzw"),
                                                             nullptr, kComponentPropertyNotifyDeferred),
        kErrNone);
    EXPECT_EQ(gHeard, 0);
    ASSERT_EQ(AudioContextTask(root.ci), kErrNone);  // the root's task runs its children's
    EXPECT_EQ(gHeard, 1);
    // The first task emptied the queue, so a second one must not deliver the same notification
    // again.
    ASSERT_EQ(AudioContextTask(root.ci), kErrNone);
    EXPECT_EQ(gHeard, 1);
    ASSERT_EQ(Property(child, kAudioContextPropertyRemoveListener, kAudioContextMessageSet, &record), kErrNone);
    AudioContextRelease(child, nullptr);
}

// A deferred listener run by the task may itself add and remove listeners of the same channel.
ComponentInstance gReentrantChild = nullptr;
int gReentered = 0;
void ReentrantListener(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void*) {
    // Registered under another property than the one being delivered, so the record whose callback
    // is running stays in the collection. The counter moves only when both the add and the remove
    // succeed.
    AudioContextListenerRecord other{{0, 0}, &Listener, nullptr, FourCC("acpr"), FourCC("othr")};
    if (Property(gReentrantChild, kAudioContextPropertyAddListener, kAudioContextMessageSet, &other) == kErrNone &&
        Property(gReentrantChild, kAudioContextPropertyRemoveListener, kAudioContextMessageSet, &other) == kErrNone)
        ++gReentered;
}

TEST(ChannelMessages, ADeferredListenerMayChangeTheChannelsListenersFromTheTask) {
    Root root;
    ComponentDescription description = kAudioContextChannel;
    // Kept in a global because the listener needs the channel to call back into and its record
    // carries a null context.
    ASSERT_EQ(AudioContextCreateChildContext(root.ci, &description, &gReentrantChild), kErrNone);
    AudioContextListenerRecord record{{0, 0}, &ReentrantListener, nullptr, FourCC("acpr"), FourCC("xyzw")};
    ASSERT_EQ(Property(gReentrantChild, kAudioContextPropertyAddListener, kAudioContextMessageSet, &record),
              kErrNone);
    {
        // The hold ends with this block, before the task runs, so the test itself does not keep
        // the collection alive while the listener changes it.
        const AudioContextChannel::ListenerHold held = ChannelOf(gReentrantChild)->ListenerCollection();
        ASSERT_TRUE(held);
        ASSERT_EQ(VYComponentPropertyListenerCollectionNotifyListeners(held.get(), gReentrantChild, FourCC("acpr"),
                                                                       FourCC("xyzw"), nullptr,
                                                                       kComponentPropertyNotifyDeferred),
                  kErrNone);
    }
    gReentered = 0;
    ASSERT_EQ(AudioContextTask(root.ci), kErrNone);
    // Exactly one: the notification was delivered once, both nested calls succeeded, and adding a
    // listener during delivery did not set off another round.
    EXPECT_EQ(gReentered, 1);
    ASSERT_EQ(Property(gReentrantChild, kAudioContextPropertyRemoveListener, kAudioContextMessageSet, &record),
              kErrNone);
    // The listener removed its own extra record during the task, so taking out the first one
    // empties the collection and releases it.
    EXPECT_FALSE(ChannelOf(gReentrantChild)->ListenerCollection());
    AudioContextRelease(gReentrantChild, nullptr);
    gReentrantChild = nullptr;
}

TEST(ChannelMessages, ParametersAreRoutedByIdOrElement) {
    engine_test::TestChannel channel;
    std::vector<RecordingProcessor::Call> calls;
    for (UInt32 p : {0u, 2u, 10u}) {
        auto* processor = channel.Add<RecordingProcessor>(p);
        processor->calls = &calls;
        processor->answer = kErrNone;
    }
    // The recording processors have the descriptions of an input procedure and a varispeed.
    channel.ProcessorAt(0)->SetDescription(kAudioContextProcessorInputProc);
    // Routing without an element goes by description, so the two processors need real ones; the
    // one at position 10 is given none here and serves as the outsider.
    channel.ProcessorAt(2)->SetDescription(kAudioContextProcessorVariSpeed);
    Float32 rate = 1.5f;
    // Id 0 without an element reaches the varispeed at 2 and then the input procedure at 0, and
    // passes over position 10.
    EXPECT_EQ(channel.ChannelParameterMessage(kAudioContextMessageSet, 0, nullptr, nullptr, &rate), kErrNone);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].position, 2u);
    EXPECT_EQ(calls[1].position, 0u);
    calls.clear();
    EXPECT_EQ(channel.ChannelParameterMessage(kAudioContextMessageSet, kAudioContextParameterVarispeedRate,
                                              nullptr, nullptr, &rate),
              kErrNone);
    ASSERT_EQ(calls.size(), 1u);  // only the varispeed
    // The channel's varispeed id is translated on the way: the processor sees its own parameter 0.
    EXPECT_EQ(calls[0].id, 0u);
    calls.clear();
    // A given element decides the target by itself, so id 77 reaches position 10 although no
    // description there matches.
    AudioContextElement element = At(10, kAudioContextScopeOutput);
    EXPECT_EQ(channel.ChannelParameterMessage(kAudioContextMessageSet, 77, nullptr, &element, &rate), kErrNone);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].position, 10u);
    calls.clear();
    // Volume with no volume processor: 0 and nobody asked; others go to everyone.
    EXPECT_EQ(channel.ChannelParameterMessage(kAudioContextMessageSet, kAudioContextParameterVolume, nullptr,
                                              nullptr, &rate),
              kErrNone);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(channel.ChannelParameterMessage(kAudioContextMessageSet, 77, nullptr, nullptr, &rate), kErrNone);
    // Without an element an id that has no route of its own is broadcast: three processors on two
    // sides make six calls.
    EXPECT_EQ(calls.size(), 6u);
}

}  // namespace
