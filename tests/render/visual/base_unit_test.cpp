// The base visual unit: its selector table, wiring to output contexts (the same one again, one of another
// graph, none), pass-through input contexts, the attribute-changed callback, and the shared functions.
#include <gtest/gtest.h>

#include "render/visual/base_unit.h"
#include "tests/render/visual/visual_fixtures.h"

namespace {

using namespace visual_test;

// SetUp is a method apart from the constructor because gtest's ASSERT macros return from the
// enclosing function, which must return void. The destructor closes the unit first and drops the
// rig's context references after that, so a context that is still the unit's output is held by the
// rig while the unit closes.
struct UnitRig {
    ComponentInstance unit = nullptr;
    std::vector<VYVisualContextRef> contexts;
    // A failed ASSERT leaves only this function, so each test wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well and not go on with a null unit.
    void SetUp() {
        ASSERT_NO_FATAL_FAILURE(Bundle());
        ASSERT_EQ(OpenADefaultComponent(kVYVisualUnitComponentType, kVYBaseVisualUnitSubType, &unit), kErrNone);
    }
    // The rig keeps the reference and gives it up in its destructor, so a test must not release
    // what it gets from here.
    VYVisualContextRef NewContext(BKDictionaryRef attributes = nullptr) {
        VYVisualContextRef c = nullptr;
        EXPECT_EQ(VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, attributes, &c), kErrNone);
        contexts.push_back(c);
        return c;
    }
    ~UnitRig() {
        CloseComponent(unit);
        for (VYVisualContextRef c : contexts)
            VYVisualContextRelease(c);
    }
};

// Whether the context's is-new callback slot is free: a free one takes a new callback.
bool HasNoIsNewCallback(VYVisualContextRef c) {
    // The probe leaves the slot as it found it: a taken slot refuses the callback and returns
    // before the clearing call, and a free one is emptied again. Tests can therefore ask
    // repeatedly about the same context.
    auto proc = [](VYVisualContextRef, const VYVideoTimeStamp*, void*) -> Boolean { return false; };
    if (VYVisualContextSetIsNewImageAvailableCallback(c, proc, nullptr) != kErrNone) return false;
    VYVisualContextSetIsNewImageAvailableCallback(c, nullptr, nullptr);
    return true;
}

TEST(BaseVisualUnit, SelectorTable) {
    UnitRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    EXPECT_EQ(GetComponentVersion(rig.unit), 0x10004);
    // The bare numbers 0x16 and 0x18 lie on either side of 0x17, the attribute-changed selector
    // used further down, so a table entry shifted by one would show here.
    for (SInt16 s : {kVYVUIsNewImageAvailableSelect, kVYVUGenerateImageSelect, kVYVUSetTrackingCallbackSelect,
                     SInt16{0x16}, SInt16{0x18}, SInt16{0x100}})
        EXPECT_EQ(CallComponent(rig.unit, s), kErrBadComponentSelector) << s;
    // The can-do answers have to agree with the dispatch: generate-image is refused above and
    // reported as 0 here.
    EXPECT_EQ(CallComponentCanDo(rig.unit, kVYVUGetAttributeSelect), 1);
    EXPECT_EQ(CallComponentCanDo(rig.unit, kVYVUGenerateImageSelect), 0);
    // The property call gets an answer other than kErrBadComponentSelector, so it counts as known
    // but not implemented.
    EXPECT_EQ(VYGetComponentProperty(rig.unit, 1, 2, 0, nullptr, nullptr), kErrUnimplemented);
    EXPECT_EQ(VYVUGetOutputVisualContext(rig.unit, nullptr), kErrParam);
    EXPECT_EQ(VYVUGetAttribute(rig.unit, nullptr, nullptr), kErrParam);
    EXPECT_EQ(VYVUSetPassThruVisualContext(rig.unit, nullptr), kErrParam);
    // The mutex selectors pass without a graph.
    EXPECT_EQ(VYVUGrabProcessingMutex(rig.unit), kErrNone);
    // Pairs with the grab, so the unit is not closed with the mutex still held.
    EXPECT_EQ(VYVUReturnProcessingMutex(rig.unit), kErrNone);
}

TEST(BaseVisualUnit, OutputContextsAndTheirGraph) {
    UnitRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    // The two contexts are created separately and belong to different graphs, which the refusal of
    // the second one below relies on.
    VYVisualContextRef c = rig.NewContext(), other = rig.NewContext();
    // The first context settles which graph the unit belongs to; later contexts are measured
    // against it.
    ASSERT_EQ(VYVUSetOutputVisualContext(rig.unit, c), kErrNone);
    EXPECT_FALSE(HasNoIsNewCallback(c));
    // The same context again: its callbacks are cleared and installed again.
    EXPECT_EQ(VYVUSetOutputVisualContext(rig.unit, c), kErrNone);
    EXPECT_FALSE(HasNoIsNewCallback(c));
    VYVisualContextRef out = nullptr;
    EXPECT_EQ(VYVUGetOutputVisualContext(rig.unit, &out), kErrNone);
    EXPECT_EQ(out, c);
    // A context of another graph is kept but gets no callbacks.
    EXPECT_EQ(VYVUSetOutputVisualContext(rig.unit, other), kErrVisualContextOfOtherGraph);
    // The error does not mean that nothing changed: the output has already been replaced, and only
    // the callbacks are left out.
    EXPECT_TRUE(HasNoIsNewCallback(other));
    EXPECT_TRUE(HasNoIsNewCallback(c));  // the old one was cleared
    EXPECT_EQ(VYVUGetOutputVisualContext(rig.unit, &out), kErrNone);
    EXPECT_EQ(out, other);
    // None: the unit lets the context go and keeps its graph, so the first context is welcome again.
    EXPECT_EQ(VYVUSetOutputVisualContext(rig.unit, nullptr), kErrNone);
    EXPECT_EQ(VYVUGetOutputVisualContext(rig.unit, &out), kErrNone);
    EXPECT_EQ(out, nullptr);
    // Being refused after the null shows that the graph outlives the context it came from. This
    // call also makes the other context the output again, so the next one replaces it directly.
    EXPECT_EQ(VYVUSetOutputVisualContext(rig.unit, other), kErrVisualContextOfOtherGraph);
    EXPECT_EQ(VYVUSetOutputVisualContext(rig.unit, c), kErrNone);
    // The unit's answers reach the context's pulls: the base has no is-new of its own, so a failed call
    // reads as no new image.
    const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(1);
    // Starts as true so that the false below must have been written by the call.
    Boolean available = true;
    EXPECT_EQ(VYVisualContextIsNewImageAvailable(c, &ts, &available), kErrNone);
    EXPECT_FALSE(available);
}

TEST(BaseVisualUnit, PassThroughInputAndAttributeChanges) {
    UnitRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    BKStringRef key = BKStringCreateWithCString(nullptr, "Colour", kBKStringEncodingASCII);
    const BKTypeRef keys[] = {key};
    const BKTypeRef values[] = {kBKBooleanTrue};
    BKDictionaryRef attrs = BKDictionaryCreate(nullptr, keys, values, 1);
    // The attribute goes on the output alone; the input is created without any, so a value read
    // through the input can only have come from here.
    VYVisualContextRef output = rig.NewContext(attrs);
    ASSERT_EQ(VYVUSetOutputVisualContext(rig.unit, output), kErrNone);
    VYVisualContextRef input = nullptr;
    // No graph is passed at creation. The comparison of a and b checks that the input ends up in
    // the output's graph once it is the unit's pass-through context.
    ASSERT_EQ(VYVisualContextCreateForUnitInput(kVYBaseVisualContextKind, &input), kErrNone);
    ASSERT_EQ(VYVUSetPassThruVisualContext(rig.unit, input), kErrNone);
    VYVisualGraphRef a = nullptr, b = nullptr;
    VYVisualContextGetVisualGraph(input, &a);
    VYVisualContextGetVisualGraph(output, &b);
    EXPECT_EQ(a, b);
    // What the input cannot answer comes from the output.
    BKTypeRef value = nullptr;
    EXPECT_EQ(VYVisualContextGetAttribute(input, key, &value), kErrNone);
    EXPECT_EQ(value, kBKBooleanTrue);
    // A new image on the input is a new image on the output.
    int told = 0;
    // The lambda captures nothing, so it converts to a plain function pointer; the counter travels
    // through the last argument instead.
    ASSERT_EQ(
        VYVisualContextSetImageAvailableCallback(
            output, [](VYVisualContextRef, const VYVideoTimeStamp*, void* r) { ++*static_cast<int*>(r); },
            &told),
        kErrNone);
    const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(7);
    EXPECT_EQ(VYVisualContextNewImageAvailable(input, &ts), kErrNone);
    // Exactly one call is expected, so forwarding the same image twice would fail too.
    EXPECT_EQ(told, 1);
    // An attribute change on the output reaches the callback installed with selector 0x17.
    struct Heard {
        ComponentInstance unit = nullptr;
        int count = 0;
    } heard;
    // The callback returns 3 so that its status can be told from kErrNone: the same 3 must come
    // back from VYVisualContextAttributeChanged.
    ASSERT_EQ(VYVUSetAttributeChangedCallback(
                  rig.unit,
                  [](ComponentInstance unit, BKStringRef, void* r) -> VYStatus {
                      auto* h = static_cast<Heard*>(r);
                      h->unit = unit;
                      ++h->count;
                      return 3;
                  },
                  &heard),
              kErrNone);
    EXPECT_EQ(VYVisualContextAttributeChanged(output, key), 3);
    EXPECT_EQ(heard.count, 1);
    EXPECT_EQ(heard.unit, rig.unit);
    // The input was not made by NewContext, so the rig does not release it.
    VYVisualContextRelease(input);
    BKRelease(attrs);
    BKRelease(key);
}

// The caller owns the returned dictionary. The numbers are released here, so the dictionary's own
// hold on them is what keeps them readable later.
BKDictionaryRef Dimensions(SInt32 w, SInt32 h) {
    BKNumberRef nw = BKNumberCreate(nullptr, kBKNumberSInt32Type, &w),
                nh = BKNumberCreate(nullptr, kBKNumberSInt32Type, &h);
    const BKTypeRef keys[] = {kVYVisualContextTargetDimensions_WidthKey,
                              kVYVisualContextTargetDimensions_HeightKey};
    const BKTypeRef values[] = {nw, nh};
    BKDictionaryRef d = BKDictionaryCreate(nullptr, keys, values, 2);
    BKRelease(nw);
    BKRelease(nh);
    return d;
}

TEST(BaseVisualUnit, TargetDimensionsAndOpenGLPassThrough) {
    UnitRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    VYVisualContextRef c = rig.NewContext();
    ASSERT_EQ(VYVUSetOutputVisualContext(rig.unit, c), kErrNone);
    // With -1 as the start, the zeros show that a context without dimensions gives a successful 0
    // x 0 and not untouched results.
    SInt32 w = -1, h = -1;
    EXPECT_EQ(VUGetTargetDimensions(rig.unit, &w, &h), kErrNone);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // The internal size is set first and read alone as 320 x 240. Once the target size is added
    // the answer becomes 640 x 480, so the target key wins while the internal one is still
    // present.
    BKDictionaryRef internal = Dimensions(320, 240), target = Dimensions(640, 480);
    VYVisualContextSetAttribute(c, kVYVisualContextInternalTargetDimensionsKey, internal);
    EXPECT_EQ(VUGetTargetDimensions(rig.unit, &w, &h), kErrNone);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    VYVisualContextSetAttribute(c, kVYVisualContextTargetDimensionsKey, target);
    EXPECT_EQ(VUGetTargetDimensions(rig.unit, &w, &h), kErrNone);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    BKRelease(internal);
    BKRelease(target);
    EXPECT_EQ(VUDisplayMask2VirtualScreen(nullptr, 0xFFFFFFFF), 0);

    // The two buffers differ only in the attachment that Tag adds, so that attachment decides the
    // answer.
    FWPixelBufferRef plain = NewBuffer(), gl = NewBuffer();
    Tag(gl, kVYOpenGLBufferTypeAttachment);
    EXPECT_FALSE(isOpenGLPassThru(rig.unit, nullptr));
    EXPECT_FALSE(isOpenGLPassThru(rig.unit, plain));
    EXPECT_TRUE(isOpenGLPassThru(rig.unit, gl));
    BKStringRef disable =
        BKStringCreateWithCString(nullptr, "DisableOpenGLBufferPassThru", kBKStringEncodingASCII);
    VYVisualContextSetAttribute(c, disable, kBKBooleanTrue);
    EXPECT_FALSE(isOpenGLPassThru(rig.unit, gl));
    // False gives the same answer as no attribute at all: the value counts, not the mere presence
    // of the key.
    VYVisualContextSetAttribute(c, disable, kBKBooleanFalse);
    EXPECT_TRUE(isOpenGLPassThru(rig.unit, gl));
    BKRelease(disable);
    FWBufferRelease(plain);
    FWBufferRelease(gl);
}

}  // namespace

namespace {

using namespace visual_test;

TEST(BaseVisualUnit, ColourSpacesFromTheAttributes) {
    UnitRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    VYVisualContextRef c = rig.NewContext();
    ASSERT_EQ(VYVUSetOutputVisualContext(rig.unit, c), kErrNone);
    BKTypeRef working = nullptr, output = nullptr, effective = nullptr;
    // Both start at values the first call must overwrite, true to false and -1 to 0.
    Boolean given = true;
    double gamma = -1;
    // Neither space: both the null marker, no output given, no gamma.
    ASSERT_EQ(VUUpdateColorSpaces(rig.unit, &working, &output, &effective, &given, &gamma), kErrNone);
    EXPECT_EQ(working, VUNullColorSpace());
    EXPECT_EQ(output, VUNullColorSpace());
    EXPECT_FALSE(given);
    EXPECT_EQ(gamma, 0.0);
    // Only a working space: it is all three.
    BKStringRef space = BKStringCreateWithCString(nullptr, "linear", kBKStringEncodingASCII);
    VYVisualContextSetAttribute(c, kVYVisualContextWorkingColorSpaceKey, space);
    const double g = 2.2;
    BKNumberRef n = BKNumberCreate(nullptr, kBKNumberFloat64Type, &g);
    const BKTypeRef keys[] = {kFWImageBufferGammaLevelKey};
    const BKTypeRef values[] = {n};
    BKDictionaryRef attrs = BKDictionaryCreate(nullptr, keys, values, 1);
    // The gamma level is nested: it sits in the pixel buffer attributes dictionary, not on the
    // context itself.
    VYVisualContextSetAttribute(c, kVYVisualContextPixelBufferAttributesKey, attrs);
    ASSERT_EQ(VUUpdateColorSpaces(rig.unit, &working, &output, &effective, &given, &gamma), kErrNone);
    EXPECT_EQ(working, space);
    EXPECT_EQ(output, space);
    EXPECT_EQ(effective, space);
    // An output taken over from the working space does not count as given, even though the output
    // result is filled in.
    EXPECT_FALSE(given);
    EXPECT_EQ(gamma, 2.2);
    // An output space of its own is the effective one.
    BKStringRef display = BKStringCreateWithCString(nullptr, "display", kBKStringEncodingASCII);
    VYVisualContextSetAttribute(c, kVYVisualContextOutputColorSpaceKey, display);
    // The last two results are optional and may be null.
    ASSERT_EQ(VUUpdateColorSpaces(rig.unit, &working, &output, &effective, nullptr, nullptr), kErrNone);
    EXPECT_EQ(working, space);
    EXPECT_EQ(output, display);
    EXPECT_EQ(effective, display);
    // Each result is released by itself, although output and effective are the same object here:
    // one reference per variable. The next loop drops the references the test created.
    for (BKTypeRef o : {working, output, effective})
        BKRelease(o);
    for (BKTypeRef o : {static_cast<BKTypeRef>(space), static_cast<BKTypeRef>(display),
                        static_cast<BKTypeRef>(n), static_cast<BKTypeRef>(attrs)})
        BKRelease(o);
}

TEST(BaseVisualUnit, BufferPoolFollowsTheTargetDimensions) {
    UnitRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    VYVisualContextRef c = rig.NewContext();
    ASSERT_EQ(VYVUSetOutputVisualContext(rig.unit, c), kErrNone);
    // The pool and both sizes are state the caller keeps between calls; the function compares the
    // target dimensions with the sizes passed in and updates all three on a change.
    FWOpenGLBufferPoolRef pool = nullptr;
    SInt32 w = 0, h = 0;
    EXPECT_EQ(VURebuildBufferPool(rig.unit, &pool, &w, &h), kErrNone);
    EXPECT_EQ(pool, nullptr);  // 0 x 0 as before: nothing to make
    BKDictionaryRef dims = Dimensions(64, 48);
    VYVisualContextSetAttribute(c, kVYVisualContextTargetDimensionsKey, dims);
    // The target is now 64 x 48 against a stored 0 x 0, so a pool is made and the new size written
    // back.
    ASSERT_EQ(VURebuildBufferPool(rig.unit, &pool, &w, &h), kErrNone);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // Kept for the pointer comparison only; it is not a second reference, so the pool is released
    // once at the end.
    FWOpenGLBufferPoolRef first = pool;
    ASSERT_EQ(VURebuildBufferPool(rig.unit, &pool, &w, &h), kErrNone);
    EXPECT_EQ(pool, first);  // unchanged dimensions keep the pool
    FWOpenGLBufferRef b = nullptr;
    ASSERT_EQ(FWOpenGLBufferPoolCreateOpenGLBuffer(nullptr, pool, &b), kErrNone);
    EXPECT_EQ(FWImageBufferGetEncodedSize(b).width, 64);
    EXPECT_EQ(FWImageBufferGetEncodedSize(b).height, 48);
    FWBufferRelease(b);
    FWOpenGLBufferPoolRelease(pool);
    BKRelease(dims);
    // Called twice because a repeated initialization has to be harmless; there is no result to
    // check.
    VUInitializeObjectRuntime();
    VUInitializeObjectRuntime();
    EXPECT_TRUE(VUIsWindowServerAvailable());
}

}  // namespace
