// The base visual context through the host's context calls: the selector table, the pull with its
// remembered answer, the last-movie-time attribute, callbacks of one kind, attributes and their change
// notices, the graph.
#include <gtest/gtest.h>

#include <string>

#include "render/visual/base_context.h"
#include "tests/render/visual/visual_fixtures.h"

namespace {

using namespace visual_test;

// A producer standing in for a unit: counts the questions, answers as told, hands out a set image.
struct Producer {
    // One Producer serves as the refCon of three callbacks, so its counters and its list show
    // which context calls reached a callback and how often.
    int isNewCalls = 0;
    int generateCalls = 0;
    Boolean answer = true;
    FWImageBufferRef next = nullptr;  // handed out retained
    VYStatus generateStatus = kErrNone;
    std::vector<std::string> changed;

    static Boolean IsNew(VYVisualContextRef, const VYVideoTimeStamp*, void* refCon) {
        auto* p = static_cast<Producer*>(refCon);
        ++p->isNewCalls;
        return p->answer;
    }
    // The image goes out with a reference of its own, and it is written whatever the status, so a
    // test can combine a failing status with any image.
    static VYStatus Generate(VYVisualContextRef, BKAllocatorRef, const VYVideoTimeStamp*,
                             FWImageBufferRef* image, void* refCon) {
        auto* p = static_cast<Producer*>(refCon);
        ++p->generateCalls;
        *image = FWBufferRetain(p->next);
        return p->generateStatus;
    }
    static VYStatus Changed(VYVisualContextRef, BKStringRef key, void* refCon) {
        // The buffer starts zeroed, so a key that does not convert would be recorded as an empty
        // name, not as stray bytes.
        char text[128] = {};
        BKStringGetCString(key, text, sizeof text, kBKStringEncodingUTF8);
        static_cast<Producer*>(refCon)->changed.push_back(text);
        return -12345;  // SetAttribute answers 0 whatever this says
    }
};

// The context keeps the address of the producer member as its refCon, so a rig must stay where it
// was set up. The destructor body releases the context before the members go, which leaves the
// producer valid for any callback made during the release.
struct ContextRig {
    VYVisualContextRef context = nullptr;
    Producer producer;
    // A fatal assertion only leaves this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well. With callbacks false the context is left bare, as the selector
    // test wants it.
    void SetUp(bool callbacks = true) {
        ASSERT_NO_FATAL_FAILURE(Bundle());
        ASSERT_EQ(VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, nullptr, &context), kErrNone);
        if (!callbacks) return;
        ASSERT_EQ(VYVisualContextSetIsNewImageAvailableCallback(context, Producer::IsNew, &producer), kErrNone);
        ASSERT_EQ(VYVisualContextSetGenerateImageCallback(context, Producer::Generate, &producer), kErrNone);
        ASSERT_EQ(VYVisualContextSetAttributeChangedCallback(context, Producer::Changed, &producer), kErrNone);
    }
    ~ContextRig() { VYVisualContextRelease(context); }
    // Returns a reference the caller must release, or null when there is no image. The status is
    // optional, because a null image may come with either success or an error.
    FWImageBufferRef Pull(UInt64 t, VYStatus* st = nullptr) {
        const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(t);
        FWImageBufferRef image = nullptr;
        const VYStatus s = VYVisualContextCopyImageForTime(context, nullptr, &ts, &image);
        if (st != nullptr) *st = s;
        return image;
    }
};

// The caller owns the new string and has to release it.
BKStringRef Key(const char* text) {
    return BKStringCreateWithCString(nullptr, text, kBKStringEncodingASCII);
}

TEST(BaseVisualContext, SelectorTable) {
    ContextRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp(false));
    ComponentInstance ci = VYVisualContextGetComponent(rig.context);
    EXPECT_EQ(GetComponentVersion(ci), 0x10003);
    // Supported selectors must answer 1 and the others 0; the negative entry checks that a
    // standard selector outside the supported set is denied too.
    const struct {
        SInt16 selector;
        VYStatus can;
    } cases[] = {{kComponentRegisterSelect, 1},
                 {kComponentGetComponentPropertySelect, 1},
                 {kVYVCInitializeSelect, 1},
                 {kVYVCAttributeChangedSelect, 1},
                 {0x14, 0},
                 {0x18, 0},
                 {0x19, 0},
                 {-7, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CallComponentCanDo(ci, c.selector), c.can) << c.selector;
    // A selector denied above must also fail when it is really called, so the two answers agree.
    // 0x15 and 0x200 are checked by call only.
    for (SInt16 s : {SInt16{0x14}, SInt16{0x15}, SInt16{0x18}, SInt16{0x19}, SInt16{0x200}})
        EXPECT_EQ(CallComponent(ci, s), kErrBadComponentSelector) << s;
    EXPECT_EQ(CallComponent(ci, kComponentRegisterSelect), kErrNone);
    ComponentValueType type;
    ByteCount size;
    UInt32 flags;
    // These selectors are known but have no implementation, so they answer kErrUnimplemented and
    // not the bad-selector error. The outputs are left uninitialized because only the status is
    // read.
    EXPECT_EQ(VYGetComponentPropertyInfo(ci, 1, 2, &type, &size, &flags), kErrUnimplemented);
    EXPECT_EQ(VYVCAddVisualContextPropertyListener(ci, 1, 2, nullptr, nullptr), kErrUnimplemented);
    // The description names the host's context; the options are a new empty dictionary.
    BKStringRef description = nullptr;
    ASSERT_EQ(VYVCCopyDescription(ci, &description), kErrNone);
    char text[64] = {};
    BKStringGetCString(description, text, sizeof text, kBKStringEncodingUTF8);
    char want[64];
    // Where the platform's %p already writes 0x, the prefix appears twice; the description has to
    // match this exact format.
    std::snprintf(want, sizeof want, "Base Visual Context 0x%p", static_cast<void*>(rig.context));
    EXPECT_STREQ(text, want);
    BKRelease(description);
    BKDictionaryRef options = nullptr;
    ASSERT_EQ(VYVCCopyPixelBufferOptions(ci, nullptr, &options), kErrNone);
    EXPECT_EQ(BKDictionaryGetCount(options), 0);
    BKRelease(options);
    EXPECT_EQ(VYVCCopyPixelBufferOptions(ci, nullptr, nullptr), kErrParam);
    // Starts at 5 so that the 0 below proves the call wrote it.
    float readAhead = 5;
    EXPECT_EQ(VYVCGetExpectedReadAhead(ci, &readAhead), kErrNone);
    EXPECT_EQ(readAhead, 0.0f);
}

TEST(BaseVisualContext, PullsRememberTheAnswerOfAHostTime) {
    ContextRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    // The test holds one reference to each buffer, the base for the retain counts checked below.
    FWPixelBufferRef a = NewBuffer(), b = NewBuffer();
    // Nothing new before the first image: none, status 0.
    rig.producer.answer = false;
    // Starts at an impossible success value, so the check below proves that the pull returned
    // kErrNone.
    VYStatus st = -1;
    EXPECT_EQ(rig.Pull(5, &st), nullptr);
    EXPECT_EQ(st, kErrNone);
    rig.producer.answer = true;
    rig.producer.next = a;
    FWImageBufferRef first = rig.Pull(10);
    // The second pull for the same host time is served from memory: neither callback runs again,
    // yet the caller still gets a reference of its own to release.
    FWImageBufferRef second = rig.Pull(10);
    EXPECT_EQ(first, a);
    EXPECT_EQ(second, a);
    EXPECT_EQ(rig.producer.isNewCalls, 2);     // at 5 and at 10
    EXPECT_EQ(rig.producer.generateCalls, 1);  // once for the host time 10
    EXPECT_EQ(FWBufferGetRetainCount(a), 4);   // ours, the context's and the two handed out
    FWBufferRelease(first);
    FWBufferRelease(second);
    // No new image: the previous one again.
    rig.producer.answer = false;
    // A new host time asks the producer again. It has no news, so the image kept from time 10
    // comes back, newly retained.
    FWImageBufferRef again = rig.Pull(20);
    EXPECT_EQ(again, a);
    FWBufferRelease(again);
    // A generate that fails hands back what it left (here none) with its status; the next pull without
    // news returns none.
    rig.producer.answer = true;
    rig.producer.next = nullptr;
    rig.producer.generateStatus = -9999;
    // The failed generate also replaces the remembered image with none. That is why the pull at
    // 40, which has no news, finds nothing to repeat instead of falling back to the buffer from
    // time 10.
    EXPECT_EQ(rig.Pull(30, &st), nullptr);
    EXPECT_EQ(st, -9999);
    rig.producer.answer = false;
    EXPECT_EQ(rig.Pull(40, &st), nullptr);
    EXPECT_EQ(st, kErrNone);
    // Only the test's reference is left: the pulled ones were released above, and the context let
    // go of its own when the failed generate replaced the image.
    EXPECT_EQ(FWBufferGetRetainCount(a), 1);
    // Missing arguments.
    const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(50);
    // Preset to a real buffer, so the null afterwards shows that the refused call cleared the
    // output. It does not consume the reference, which is released at the end.
    FWImageBufferRef out = b;
    EXPECT_EQ(VYVisualContextCopyImageForTime(rig.context, nullptr, nullptr, &out), kErrParam);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(VYVisualContextCopyImageForTime(rig.context, nullptr, &ts, nullptr), kErrParam);
    // Preset to true for the same reason: a refused question must still answer false.
    Boolean available = true;
    EXPECT_EQ(VYVisualContextIsNewImageAvailable(rig.context, nullptr, &available), kErrParam);
    EXPECT_FALSE(available);
    FWBufferRelease(a);
    FWBufferRelease(b);
}

TEST(BaseVisualContext, LastMovieTimeAttributeUnlessAGetAttributeCallbackServes) {
    // Both rounds pull the same two images, so the only difference between them is whether a
    // get-attribute callback is installed.
    for (bool served : {false, true}) {
        SCOPED_TRACE(served);
        ContextRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.SetUp());
        if (served) {
            ASSERT_EQ(
                VYVisualContextSetGetAttributeCallback(
                    rig.context,
                    [](VYVisualContextRef, BKStringRef, BKTypeRef*, void*) -> VYStatus { return kErrNone; },
                    nullptr),
                kErrNone);
        }
        FWPixelBufferRef a = NewBuffer(), b = NewBuffer();
        // 600 units at 600 units a second is a movie time of one second.
        BKDataRef record = VYCreateStartTimeRecordData(TimeRecord{Int64ToWide(600), 600, nullptr});
        FWBufferSetAttachment(a, kVYImageStartTimeRecordAttachment, record,
                              kFWAttachmentMode_ShouldPropagate);
        rig.producer.next = a;
        // The pull itself copies the attachment into the attribute, so the image can be released
        // at once.
        FWBufferRelease(rig.Pull(10));
        BKTypeRef value = nullptr;
        ASSERT_EQ(
            VYVisualContextGetAttribute(rig.context, kVYVisualContextLastImageBufferMovieTimeKey, &value),
            kErrNone);
        // Without the callback the attribute equals the attached record; with it, nothing is
        // found, so the expectation flips with served.
        EXPECT_EQ(value != nullptr && BKEqual(value, record), !served);
        // An image without the attachment removes the attribute (and the change is told).
        rig.producer.next = b;
        FWBufferRelease(rig.Pull(20));
        // Cleared first, because a missing attribute leaves the caller's variable as it was, and
        // the record from the first pull would still be there.
        value = nullptr;
        VYVisualContextGetAttribute(rig.context, kVYVisualContextLastImageBufferMovieTimeKey, &value);
        EXPECT_EQ(value, nullptr);
        // Two notices when the context keeps the attribute, one for setting it at 10 and one for
        // removing it at 20; none when the callback serves it.
        EXPECT_EQ(rig.producer.changed.size(), served ? 0u : 2u);
        BKRelease(record);
        FWBufferRelease(a);
        FWBufferRelease(b);
    }
}

TEST(BaseVisualContext, CallbacksOfOneKindAndTheGraph) {
    ContextRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    Producer other;
    // A slot already filled refuses a second callback even when the function is the same and only
    // the refCon differs.
    EXPECT_EQ(VYVisualContextSetIsNewImageAvailableCallback(rig.context, Producer::IsNew, &other),
              kErrMemFull);
    EXPECT_EQ(VYVisualContextSetGenerateImageCallback(rig.context, Producer::Generate, &other), kErrMemFull);
    EXPECT_EQ(VYVisualContextSetAttributeChangedCallback(rig.context, Producer::Changed, &other),
              kErrMemFull);
    // The first stays installed.
    const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(1);
    Boolean available = false;
    // The question goes straight to the callback, so the counters tell which producer is
    // installed: still the rig's.
    EXPECT_EQ(VYVisualContextIsNewImageAvailable(rig.context, &ts, &available), kErrNone);
    EXPECT_EQ(rig.producer.isNewCalls, 1);
    EXPECT_EQ(other.isNewCalls, 0);
    // Clearing first lets another in; an image-available callback is always replaced.
    EXPECT_EQ(VYVisualContextSetIsNewImageAvailableCallback(rig.context, nullptr, nullptr), kErrNone);
    EXPECT_EQ(VYVisualContextSetIsNewImageAvailableCallback(rig.context, Producer::IsNew, &other), kErrNone);
    EXPECT_EQ(VYVisualContextIsNewImageAvailable(rig.context, &ts, &available), kErrNone);
    EXPECT_EQ(other.isNewCalls, 1);
    int told = 0, toldOther = 0;
    // It captures nothing, so it converts to a plain function pointer; the counter to raise
    // arrives through the refCon.
    auto count = [](VYVisualContextRef, const VYVideoTimeStamp*, void* refCon) {
        ++*static_cast<int*>(refCon);
    };
    // Unlike the three kinds above, this one accepts a second callback at once. The notice then
    // reaches only the later one, leaving told at 0.
    EXPECT_EQ(VYVisualContextSetImageAvailableCallback(rig.context, count, &told), kErrNone);
    EXPECT_EQ(VYVisualContextSetImageAvailableCallback(rig.context, count, &toldOther), kErrNone);
    EXPECT_EQ(VYVisualContextNewImageAvailable(rig.context, &ts), kErrNone);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(toldOther, 1);
    // The graph: the host gave the context one; a second is refused.
    VYVisualGraphRef graph = nullptr, another = nullptr;
    ASSERT_EQ(VYVisualContextGetVisualGraph(rig.context, &graph), kErrNone);
    EXPECT_NE(graph, nullptr);
    // The test owns this graph and releases it itself, since the context refuses to take it.
    ASSERT_EQ(VYVisualGraphCreate(&another), kErrNone);
    EXPECT_EQ(VYVisualContextSetVisualGraph(rig.context, another), kErrMemFull);
    VYVisualGraphRelease(another);
}

TEST(BaseVisualContext, AttributesAndTheirNotices) {
    ContextRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    BKStringRef key = Key("Answer"), unknown = Key("Unknown");
    const int32_t answer = 42;
    BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &answer);
    EXPECT_EQ(VYVisualContextSetAttribute(rig.context, key, n), kErrNone);
    BKTypeRef value = nullptr;
    EXPECT_EQ(VYVisualContextGetAttribute(rig.context, key, &value), kErrNone);
    // Compares pointers, so the stored object itself comes back and not an equal copy.
    EXPECT_EQ(value, n);
    // Neither stored nor served: 0, the value left as the caller set it.
    BKTypeRef untouched = kBKBooleanTrue;
    EXPECT_EQ(VYVisualContextGetAttribute(rig.context, unknown, &untouched), kErrNone);
    EXPECT_EQ(untouched, kBKBooleanTrue);
    // No value removes the key and still notifies.
    EXPECT_EQ(VYVisualContextSetAttribute(rig.context, key, nullptr), kErrNone);
    value = nullptr;
    EXPECT_EQ(VYVisualContextGetAttribute(rig.context, key, &value), kErrNone);
    EXPECT_EQ(value, nullptr);
    // One notice for the set and one for the removal; the reads in between add none.
    EXPECT_EQ(rig.producer.changed, (std::vector<std::string>{"Answer", "Answer"}));
    // A get-attribute callback serves what the dictionary lacks.
    ASSERT_EQ(VYVisualContextSetGetAttributeCallback(
                  rig.context,
                  [](VYVisualContextRef, BKStringRef, BKTypeRef* out, void*) -> VYStatus {
                      *out = kBKBooleanFalse;
                      // An unusual status shows that the callback's result is passed on to the
                      // caller unchanged.
                      return 7;
                  },
                  nullptr),
              kErrNone);
    EXPECT_EQ(VYVisualContextGetAttribute(rig.context, unknown, &value), 7);
    EXPECT_EQ(value, kBKBooleanFalse);
    // Null arguments are refused even with a get-attribute callback installed, which would
    // otherwise have answered with 7.
    EXPECT_EQ(VYVisualContextGetAttribute(rig.context, nullptr, &value), kErrParam);
    EXPECT_EQ(VYVisualContextGetAttribute(rig.context, key, nullptr), kErrParam);
    EXPECT_EQ(VYVisualContextSetAttribute(rig.context, nullptr, n), kErrParam);
    EXPECT_EQ(VYVisualContextAttributeChanged(rig.context, nullptr), kErrParam);
    // A direct notice returns the callback's own status, while SetAttribute above answered
    // kErrNone with this same callback installed.
    EXPECT_EQ(VYVisualContextAttributeChanged(rig.context, key), -12345);
    BKRelease(n);
    BKRelease(key);
    BKRelease(unknown);
}

TEST(BaseVisualContext, CreatedWithAttributesAndRefusedForAServerContext) {
    ASSERT_NO_FATAL_FAILURE(Bundle());
    BKStringRef key = Key("Given");
    const BKTypeRef keys[] = {key};
    const BKTypeRef values[] = {kBKBooleanTrue};
    // Attributes handed over at creation can be read back like ones set later.
    BKDictionaryRef attrs = BKDictionaryCreate(nullptr, keys, values, 1);
    VYVisualContextRef context = nullptr;
    ASSERT_EQ(VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, attrs, &context), kErrNone);
    BKTypeRef value = nullptr;
    EXPECT_EQ(VYVisualContextGetAttribute(context, key, &value), kErrNone);
    EXPECT_EQ(value, kBKBooleanTrue);
    VYVisualContextRelease(context);
    // The variable still holds the pointer released above, so the null check after this shows that
    // a failed creation clears its output.
    EXPECT_NE(VYVisualContextCreate(nullptr, FourCC("none"), nullptr, &context), kErrNone);
    EXPECT_EQ(context, nullptr);
    // A server context has no component: the component calls refuse it.
    VYImageQueueServer server{[](void*, VYImageQueueRef, FWImageBufferRef, const TimeRecord*,
                                 uint32_t) -> VYStatus { return kErrNone; },
                              [](void*, VYImageQueueRef) -> VYStatus { return kErrNone; }};
    // The server record lives on the stack, so the context made from it is released before the
    // test returns.
    ASSERT_EQ(VYVisualContextCreateForImageQueueServer(&server, nullptr, &context), kErrNone);
    // Key and output are both valid, so the error can only come from the kind of context.
    EXPECT_EQ(VYVisualContextGetAttribute(context, key, &value), kErrParam);
    VYVisualContextRelease(context);
    BKRelease(attrs);
    BKRelease(key);
}

}  // namespace
