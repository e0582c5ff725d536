// Data references of a media and the data handlers opened on them: real file, handle and
// data-URL handlers from the bundle, and a recording data handler for the calls and hints.
#include "media/stmedia/st_datarefs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_sample_table.h"
#include "tests/support/data_handlers.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// VISTREL_TEST_DATA has to be a string literal, because the path is joined to it by placing the
// two literals side by side.
const std::string kFixture = std::string(VISTREL_TEST_DATA "/datahandlers/tiny.mov");

// A file that can't be opened gives an empty string, not an error, so a test that depends on the
// contents has to check the length first.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- A data handler that records what it is asked ----

constexpr OSType kRecorderType = FourCC("tRec");

// Both a log and a script: the handler writes down what it is asked, while useFlags and
// setIdleManagerResult are answers that a test sets before the calls it wants to steer. The
// fixture owns one, so each test starts with an empty log and the default answers.
struct Recorder {
    std::vector<SInt16> calls;
    std::string dataRef;  // the last DataHSetDataRef
    IdleManager idleManager = nullptr;
    VYStatus setIdleManagerResult = kErrNone;
    SInt32 useFlags = kDataHCanRead | kDataHCanWrite;
    struct Hints {
        SInt32 flags;
        SInt64 least, greatest;
        SInt32 rate;
    };
    // The 32-bit and 64-bit hint calls are kept apart but in the same form, so a test can compare
    // how one range arrives through each.
    std::vector<Hints> hints32, hints64;
    TimeBase timeBase = nullptr;
    std::vector<SInt32> timeHints;  // flags, priority, scale, start, end
    // The first two arguments of each property call, in order of arrival. The values set are not
    // kept.
    std::vector<std::pair<OSType, OSType>> properties;
    int count(SInt16 selector) const {
        int n = 0;
        for (SInt16 c : calls)
            n += c == selector;
        return n;
    }
};

// RecorderDispatch finds its state here, as it makes no use of its second parameter. It reads
// through this pointer before looking at the selector, so the pointer must be set before an
// instance is opened and stay set until the last one is closed.
Recorder* gRecorder = nullptr;

// Joins the two halves of a wide. For example hi 1 and lo 705032704 give 4294967296 + 705032704 =
// 5000000000.
SInt64 FromWide(const wide* w) {
    return (static_cast<SInt64>(w->hi) << 32) | w->lo;
}

// The component's single entry point: each call arrives as a selector with its arguments in
// numbered slots. Opening, closing, version and property calls are answered in the first switch
// and return before the log is written, so calls holds just the data handler requests that tests
// count and order.
VYStatus RecorderDispatch(ComponentParameters* p, void*) {
    auto slot = [&](size_t i) { return p->params[i]; };
    Recorder& r = *gRecorder;
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kComponentVersionSelect:
            return 0x00010000;
        case kComponentSetComponentPropertySelect:
            r.properties.emplace_back(FromComponentSlot<OSType>(slot(0)), FromComponentSlot<OSType>(slot(1)));
            return kErrNone;
        default:
            break;
    }
    // Logged before the second switch, so a selector that is then refused with
    // kErrBadComponentSelector is on record too.
    r.calls.push_back(p->what);
    switch (p->what) {
        case kDataHCanUseDataRefSelect:
            *FromComponentSlot<SInt32*>(slot(1)) = r.useFlags;
            return kErrNone;
        case kDataHSetDataRefSelect: {
            Handle h = FromComponentSlot<Handle>(slot(0));
            // The bytes are copied out, not the handle kept, so dataRef can still be compared
            // after the caller has disposed the reference.
            r.dataRef.assign(*h, *h + GetHandleSize(h));
            return kErrNone;
        }
        // Equality is judged against the bytes from the last DataHSetDataRef, so the answer has
        // meaning only after a reference was set.
        case kDataHCompareDataRefSelect: {
            Handle h = FromComponentSlot<Handle>(slot(0));
            *FromComponentSlot<Boolean*>(slot(1)) = r.dataRef == std::string(*h, *h + GetHandleSize(h));
            return kErrNone;
        }
        // The manager is stored even when the scripted result is a refusal, so idleManager shows
        // what was offered, not what was accepted. A null stored here means the handler was told
        // to let go of its manager.
        case kDataHSetIdleManagerSelect:
            r.idleManager = FromComponentSlot<IdleManager>(slot(0));
            return r.setIdleManagerResult;
        // The two offsets are read as unsigned and widened, so a value above 2^31-1 would show up
        // as a large positive number and not as a negative one.
        case kDataHPlaybackHintsSelect:
            r.hints32.push_back({FromComponentSlot<SInt32>(slot(0)), FromComponentSlot<UInt32>(slot(1)),
                                 FromComponentSlot<UInt32>(slot(2)), FromComponentSlot<SInt32>(slot(3))});
            return kErrNone;
        case kDataHPlaybackHints64Select:
            r.hints64.push_back(
                {FromComponentSlot<SInt32>(slot(0)), FromWide(FromComponentSlot<wide*>(slot(1))),
                 FromWide(FromComponentSlot<wide*>(slot(2))), FromComponentSlot<SInt32>(slot(3))});
            return kErrNone;
        case kDataHSetTimeBaseSelect:
            r.timeBase = FromComponentSlot<TimeBase>(slot(0));
            return kErrNone;
        case kDataHSetTimeHintsSelect:
            // The five arguments are appended to one flat list. Two calls leave ten numbers, so a
            // test that opens more than once clears the list in between.
            for (size_t i = 0; i < 5; ++i)
                r.timeHints.push_back(FromComponentSlot<SInt32>(slot(i)));
            return kErrNone;
        case kDataHOpenForReadSelect:
        case kDataHCloseForReadSelect:
        case kDataHOpenForWriteSelect:
        case kDataHCloseForWriteSelect:
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

// Gives each test an empty container tied to the context g, and a registered data handler for
// references of type kRecorderType. Tests fill the container through Add, act on g, then look at
// the entries and at the recorder.
class DataRefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        // Set ahead of the registration, so that the dispatch function has its state from the
        // first call it can receive.
        gRecorder = &recorder;
        component =
            RegisterComponentWithEntry({{kDataHandlerComponentType, kRecorderType, FourCC("test"), 0, 0},
                                        RecorderDispatch,
                                        "Recorder",
                                        nullptr,
                                        0x00010000});
        ASSERT_NE(nullptr, component);
        VYStatus err = kErrNone;
        g.dataRefContainer = NewDataRefContainer(&g, &err);
        ASSERT_EQ(kErrNone, err);
    }
    void TearDown() override {
        // The container goes first: disposing it closes the handlers on its entries, and closing a
        // recorder still enters RecorderDispatch. The component must be registered and gRecorder
        // set until that is done. A test that disposes the container itself sets the field to
        // null, so the same container is not disposed twice.
        DisposeDataRefContainer(g.dataRefContainer);
        DisposeHandle(g.dataHandlerName);
        if (movie) DisposeMovie(movie);
        UnregisterComponent(component);
        gRecorder = nullptr;
    }
    // Takes over ref and disposes it after the call, which works because the container stores a
    // copy. The index counts from 1, and for a reference equal to one already stored it is that
    // entry's index, so calling Add does not always mean a new entry.
    UInt16 Add(Handle ref, OSType type) {
        UInt16 index = 0;
        EXPECT_EQ(kErrNone, AddDataRefBlob(g.dataRefContainer, &index, ref, type));
        DisposeHandle(ref);
        return index;
    }
    // The check inside does not stop the test, and callers use the result at once, so the index
    // must name an entry that exists. The pointer leads into the container's own record, so writes
    // through it change the entry.
    DataRefBlob* Entry(SInt32 index) {
        DataRefBlob* b = nullptr;
        EXPECT_EQ(kErrNone, GetBlobPtr(g.dataRefContainer, index, &b));
        return b;
    }
    UInt16 Count() {
        UInt16 n = 0;
        EXPECT_EQ(kErrNone, GetDataRefBlobCount(g.dataRefContainer, &n));
        return n;
    }

    Recorder recorder;
    Component component = nullptr;
    STDataRefContext g;
    Movie movie = nullptr;
};

// Reads the first bytes through the entry's handler.
std::string ReadThrough(ComponentInstance dh, SInt32 size) {
    Handle h = NewHandle(size);
    std::string out;
    // A failed read leaves the string empty, so the caller's comparison fails rather than looking
    // at whatever the new handle contains.
    if (DataHGetData(dh, h, 0, 0, size) == kErrNone) out.assign(*h, *h + size);
    DisposeHandle(h);
    return out;
}

TEST_F(DataRefsTest, FileReferencesOpenTheFileDataHandlerAndReadTheFilesBytes) {
    const std::string bytes = FileBytes(kFixture);
    // The comparison below takes the first 64 bytes, and this makes sure that the fixture has
    // them. A missing file would read as empty and stop the test here.
    ASSERT_GT(bytes.size(), 64u);
    // One file is named in two ways. The types differ, so the second reference is not taken for a
    // duplicate of the first and gets an entry of its own.
    UInt16 byAlias = Add(TestAliasFor(kFixture), kAliasDataRefType);
    UInt16 byURL = Add(TestFileURLFor(kFixture), FourCC("url "));
    ASSERT_EQ(1, byAlias);
    ASSERT_EQ(2, byURL);
    g.enabled = true;
    for (UInt16 index : {byAlias, byURL}) {
        SCOPED_TRACE(index);
        VYStatus err = kErrNone;
        // Asking for the handler does the whole preparation: it is found, given its reference,
        // opened for reading and provided with an idle manager. The test makes no separate call to
        // open it.
        ComponentInstance dh = GetIndDataHandler(&g, index, &err);
        ASSERT_NE(nullptr, dh);
        EXPECT_EQ(kErrNone, err);
        EXPECT_EQ(1, Entry(index)->openForRead);
        EXPECT_EQ(1, Entry(index)->dataRefSet);
        EXPECT_NE(nullptr, Entry(index)->idleManager);
        EXPECT_EQ(bytes.substr(0, 64), ReadThrough(dh, 64));
        ComponentDescription desc{};
        ASSERT_EQ(kErrNone, GetComponentInfo(dh, &desc, nullptr, nullptr, nullptr));
        EXPECT_EQ(index == byAlias ? kAliasDataRefType : FourCC("url "), desc.componentSubType);
    }
    // The description reports the handler of entry 1 and the name of the last one made.
    OSType subType = 0, manufacturer = 0;
    Str255 name = {};
    ASSERT_EQ(kErrNone, STMediaGetDataHandlerDescription(&g, 0, &subType, name, &manufacturer));
    EXPECT_EQ(kAliasDataRefType, subType);
    EXPECT_EQ(FourCC("brnk"), manufacturer);
    // The name is a Pascal string with its length in the first byte, so this asks that it isn't
    // empty.
    EXPECT_GT(name[0], 0);

    // Entry 1 was opened for reading only, so closing that side leaves no user of the idle manager
    // and it goes too.
    EXPECT_EQ(kErrNone, closeDataRef(&g, byAlias, 1));
    EXPECT_EQ(0, Entry(byAlias)->openForRead);
    EXPECT_EQ(nullptr, Entry(byAlias)->idleManager);
}

TEST_F(DataRefsTest, InMemoryReferencesMadeByTheProcessAreServed) {
    Handle data = HandleWithBytes("process bytes");
    // The reference carries the handle's value, not its bytes, so data has to live as long as a
    // handler may read through it.
    UInt16 byHandle = Add(MakeHandleDataRef(reinterpret_cast<RefConType>(data)), kHandleDataRefType);
    UInt16 byDataURL = Add(MakeURLDataRef("data:,inline%20bytes"), FourCC("url "));
    g.enabled = true;
    VYStatus err = kErrNone;
    ComponentInstance h = GetIndDataHandler(&g, byHandle, &err);
    ASSERT_NE(nullptr, h) << err;
    EXPECT_EQ("process", ReadThrough(h, 7));
    ComponentInstance u = GetIndDataHandler(&g, byDataURL, &err);
    ASSERT_NE(nullptr, u) << err;
    // The %20 in the URL has been decoded to a space, which makes the text 6 + 1 + 5 = 12 bytes
    // long.
    EXPECT_EQ("inline bytes", ReadThrough(u, 12));
    DisposeDataRefContainer(g.dataRefContainer);  // closes the handlers before the data goes
    // TearDown disposes whatever is in this field, so it is cleared here.
    g.dataRefContainer = nullptr;
    DisposeHandle(data);
}

TEST_F(DataRefsTest, InMemoryReferencesFromAFileAreRefused) {
    Handle data = HandleWithBytes("secret");
    struct Case {
        const char* name;
        OSType type;
        Handle ref;
        VYStatus expected;
    } cases[] = {
        {"handle", kHandleDataRefType, MakeHandleDataRef(reinterpret_cast<RefConType>(data)),
         kErrInMemoryDataRefFromFile},
        {"pointer", kPointerDataRefType, MakePointerDataRef(reinterpret_cast<RefConType>(*data), 6),
         kErrInMemoryDataRefFromFile},
        {"alias", kAliasDataRefType, TestAliasFor(kFixture), kErrNone},
    };
    // Only the alias is accepted, although the three references go in by the same call. A refusal
    // must leave the count as it was and store index 0, which the starting value of 99 makes
    // visible.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UInt16 before = Count();
        UInt16 index = 99;
        EXPECT_EQ(c.expected, JamDataRefBlob(g.dataRefContainer, &index, c.ref, c.type, true, true));
        EXPECT_EQ(before + (c.expected == kErrNone ? 1 : 0), Count());
        EXPECT_EQ(c.expected == kErrNone ? Count() : 0, index);
        DisposeHandle(c.ref);
    }
    // An entry from a file keeps its mark through a clone: the clone's copy is refused too once
    // something turns it into an in-memory kind behind the container's back.
    ASSERT_EQ(1, Count());
    EXPECT_EQ(1, Entry(1)->fromFile);
    Handle clone = nullptr;
    ASSERT_EQ(kErrNone, CloneDataRefContainer(g.dataRefContainer, &clone));
    STDataRefContext other;
    other.dataRefContainer = clone;
    DataRefBlob* copied = nullptr;
    ASSERT_EQ(kErrNone, GetBlobPtr(clone, 1, &copied));
    EXPECT_EQ(1, copied->fromFile);
    // Writes the type straight into the record, past the check made on adding, while fromFile
    // stays 1. The kind is therefore checked again when the handler is made.
    copied->dataRefType = kHandleDataRefType;
    VYStatus err = kErrNone;
    EXPECT_EQ(nullptr, makeDataHandler(&other, 1, &err));
    EXPECT_EQ(kErrInMemoryDataRefFromFile, err);
    // The two results differ: the return value says that there is no handler, and err carries the
    // reason for it. Code that looks at the return value alone loses the cause.
    EXPECT_EQ(kErrNoDataHandler, openDataRef(&other, 1, 1, &err));
    EXPECT_EQ(kErrInMemoryDataRefFromFile, err);
    DisposeDataRefContainer(clone);
    DisposeHandle(data);
}

TEST_F(DataRefsTest, AddingLooksForAnEqualReferenceFirst) {
    Handle first = HandleWithBytes("alias one");
    UInt16 index = 0;
    ASSERT_EQ(kErrNone, AddDataRefBlob(g.dataRefContainer, &index, first, kAliasDataRefType));
    ASSERT_EQ(1, index);
    // The container keeps its own copy; the same caller handle and equal bytes find it.
    Handle equalCopy = HandleWithBytes("alias one");
    Handle other = HandleWithBytes("alias two");
    Handle empty = NewHandle(0);
    // The rows build on each other, so their order matters: each one meets the entries left by
    // those before it, and count is the running total. Type and bytes must both match, which is
    // why the bytes of entry 1 under another type become entry 2.
    struct Case {
        const char* name;
        Handle ref;
        OSType type;
        VYStatus status;
        UInt16 index;
        UInt16 count;
    } cases[] = {
        {"same handle", first, kAliasDataRefType, kErrNone, 1, 1},
        {"equal bytes", equalCopy, kAliasDataRefType, kErrNone, 1, 1},
        {"equal bytes, other type", equalCopy, FourCC("url "), kErrNone, 2, 2},
        {"other bytes", other, kAliasDataRefType, kErrNone, 3, 3},
        {"empty", empty, kAliasDataRefType, kErrNone, 4, 4},
        {"empty again: empty references never match by bytes", empty, kAliasDataRefType, kErrNone, 5, 5},
        {"null reference", nullptr, kAliasDataRefType, kErrInvalidDataRef, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set to 77 before each call, so the null reference's index of 0 is shown to be stored by
        // the failing call.
        index = 77;
        EXPECT_EQ(c.status, AddDataRefBlob(g.dataRefContainer, &index, c.ref, c.type));
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(c.count, Count());
    }
    EXPECT_EQ(1, Entry(1)->persistentCache);
    EXPECT_NE(first, Entry(1)->dataRef) << "a copy is stored";
    EXPECT_EQ(kErrInvalidDataRefContainer, AddDataRefBlob(nullptr, &index, first, kAliasDataRefType));
    // These went directly to AddDataRefBlob, which leaves the caller's handles alone, so the test
    // disposes them, unlike those passed through Add.
    for (Handle h : {first, equalCopy, other, empty})
        DisposeHandle(h);
}

TEST_F(DataRefsTest, ManyEntriesGrowWithoutLosingAny) {
    // The number in the text makes the bytes of each reference unique. Equal ones would be found
    // again, and the index would stop rising with i.
    for (int i = 1; i <= 300; ++i) {
        ASSERT_EQ(i, Add(HandleWithBytes("ref " + std::to_string(i)), kAliasDataRefType));
    }
    EXPECT_EQ(300, Count());
    Handle ref = nullptr;
    OSType type = 0;
    // Starts at 1 so that the 0 expected for a new entry has to come from the call.
    UInt32 attributes = 1;
    ASSERT_EQ(kErrNone, GetDataRefBlob(g.dataRefContainer, 257, &ref, &type, &attributes));
    EXPECT_EQ("ref 257", BytesOfHandle(ref));
    EXPECT_EQ(0u, attributes);
}

TEST_F(DataRefsTest, IndexAndArgumentErrors) {
    // Two entries, so in the cases below index 3 is the first one past the end.
    Add(HandleWithBytes("x"), kRecorderType);
    Add(HandleWithBytes("y"), kRecorderType);
    ComponentInstance dh = nullptr;
    ASSERT_EQ(kErrNone, OpenAComponent(component, &dh));
    STDataRefContext none;
    Handle ref = nullptr;
    OSType type = 0;
    UInt32 attrs = 0;
    UInt16 count = 0;
    Boolean equal = false;
    VYStatus openErr = kErrNone;
    Handle probe = HandleWithBytes("probe");
    // The calls run while this array is being filled, from top to bottom, so all of them are over
    // before the first result is checked. The failures differ by routine: index 3 is
    // kErrBadDataRefIndex for most of them, but comparing reports kErrNoDataHandler, both for a
    // bad index and for a missing container.
    struct Case {
        const char* name;
        VYStatus got;
        VYStatus expected;
    } cases[] = {
        {"SetDataHandler count+1", static_cast<VYStatus>(STMediaSetDataHandler(&g, 3, dh)), kErrBadDataRefIndex},
        {"SetDataHandler 0", static_cast<VYStatus>(STMediaSetDataHandler(&g, 0, dh)), kErrBadDataRefIndex},
        {"ChangeDataHandler count+1", static_cast<VYStatus>(STMediaChangeDataHandler(&g, 3, dh)),
         kErrBadDataRefIndex},
        {"ChangeDataHandler null", static_cast<VYStatus>(STMediaChangeDataHandler(&g, 1, nullptr)),
         kErrInvalidDataHandler},
        {"GetDataHandler -1", static_cast<VYStatus>(STMediaGetDataHandler(&g, -1, &dh)), kErrBadDataRefIndex},
        {"GetDataHandler count+1", static_cast<VYStatus>(STMediaGetDataHandler(&g, 3, &dh)),
         kErrBadDataRefIndex},
        {"Compare count+1", static_cast<VYStatus>(STMediaCompareDataRefBlob(&g, 3, ref, 0, &equal)),
         kErrNoDataHandler},
        {"Compare without container", static_cast<VYStatus>(STMediaCompareDataRefBlob(&none, 1, ref, 0, &equal)),
         kErrNoDataHandler},
        {"GetDataRefBlob 3", GetDataRefBlob(g.dataRefContainer, 3, &ref, &type, &attrs), kErrBadDataRefIndex},
        {"GetDataRefBlob -1", GetDataRefBlob(g.dataRefContainer, -1, &ref, &type, &attrs),
         kErrBadDataRefIndex},
        {"GetDataRefBlob without container", GetDataRefBlob(nullptr, 1, &ref, &type, &attrs),
         kErrInvalidDataRefContainer},
        {"count without container", GetDataRefBlobCount(nullptr, &count), kErrInvalidDataRefContainer},
        {"attributes 3", SetDataRefBlobAttributes(g.dataRefContainer, 3, 1), kErrBadDataRefIndex},
        {"attributes without container", SetDataRefBlobAttributes(nullptr, 1, 1),
         kErrInvalidDataRefContainer},
        {"SetDataRefBlob null", SetDataRefBlob(g.dataRefContainer, 1, nullptr, kRecorderType, true),
         kErrInvalidDataRef},
        {"SetDataRefBlob 3", SetDataRefBlob(g.dataRefContainer, 3, probe, kRecorderType, true),
         kErrBadDataRefIndex},
        {"open without container", openDataRef(&none, 1, 1, &openErr), kErrInvalidDataRefContainer},
        {"open 3", openDataRef(&g, 3, 1, &openErr), kErrBadDataRefIndex},
        {"close 3", closeDataRef(&g, 3, 1), kErrBadDataRefIndex},
        {"close without handler", closeDataRef(&g, 1, 1), kErrNoDataHandler},
        {"clone without container", CloneDataRefContainer(nullptr, &ref), kErrParam},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.got) << c.name;
    }
    // Index 0 means 1.
    ASSERT_EQ(kErrNone, GetDataRefBlob(g.dataRefContainer, 0, &ref, &type, &attrs));
    EXPECT_EQ("x", BytesOfHandle(ref));
    EXPECT_EQ(2, Count()) << "failed calls add nothing";
    DisposeHandle(probe);
    CloseComponent(dh);
}

TEST_F(DataRefsTest, AttributesCloneAndCompare) {
    Add(HandleWithBytes("first"), kRecorderType);
    Add(HandleWithBytes("second"), kRecorderType);
    ASSERT_EQ(kErrNone, STMediaSetDataRefBlobAttributes(&g, 2, 0x9));
    Handle ref = nullptr;
    OSType type = 0;
    SInt32 attributes = 0;
    ASSERT_EQ(kErrNone, STMediaGetDataRefBlob(&g, 2, &ref, &type, &attributes));
    EXPECT_EQ(0x9, attributes);
    EXPECT_EQ(kRecorderType, type);
    EXPECT_EQ("second", BytesOfHandle(ref));
    EXPECT_NE(ref, Entry(2)->dataRef) << "the caller gets a copy";
    DisposeHandle(ref);

    Boolean equal = false;
    Handle same = HandleWithBytes("second");
    // No earlier step opened entry 2, so the comparison itself has to get a handler and give it
    // the stored reference before it can ask. The handler found on the entry further down comes
    // from here.
    ASSERT_EQ(kErrNone, STMediaCompareDataRefBlob(&g, 2, same, kRecorderType, &equal));
    EXPECT_TRUE(equal);
    EXPECT_EQ(1, recorder.count(kDataHCompareDataRefSelect));
    ASSERT_EQ(kErrNone, STMediaCompareDataRefBlob(&g, 2, same, FourCC("othr"), &equal));
    EXPECT_FALSE(equal);
    EXPECT_EQ(1, recorder.count(kDataHCompareDataRefSelect)) << "another type is unequal without asking";
    DisposeHandle(same);

    Handle cloneH = nullptr;
    ASSERT_EQ(kErrNone, STMediaCloneDataRefContainer(&g, &cloneH));
    // The container is a handle whose block starts with this header, so its fields can be read
    // directly. The clone has the entries but no owner.
    auto* header = reinterpret_cast<DataRefContainerHeader*>(*cloneH);
    EXPECT_EQ(nullptr, header->owner);
    EXPECT_EQ(2, header->count);
    DataRefBlob* c2 = nullptr;
    ASSERT_EQ(kErrNone, GetBlobPtr(cloneH, 2, &c2));
    EXPECT_EQ(0x9u, c2->attributes);
    EXPECT_EQ(nullptr, c2->dataHandler) << "the original has one; the clone starts without";
    EXPECT_NE(nullptr, Entry(2)->dataHandler);
    EXPECT_NE(Entry(2)->dataRef, c2->dataRef);
    EXPECT_EQ("second", BytesOfHandle(c2->dataRef));
    // An entry added to a container starts with this flag at 1, as
    // AddingLooksForAnEqualReferenceFirst checks; the cloned entry has 0.
    EXPECT_EQ(0, c2->persistentCache);
    DisposeDataRefContainer(cloneH);
}

TEST_F(DataRefsTest, ProvisionalReferenceIsReplacedFirst) {
    Add(HandleWithBytes("provisional"), kRecorderType);
    // Marks entry 1 as a placeholder. The next add overwrites it instead of appending, and clears
    // the flag, so the add after that goes to index 2 as usual.
    g.dataRefProvisional = true;
    Handle a = HandleWithBytes("real one");
    Handle b = HandleWithBytes("real two");
    UInt16 index = 0;
    ASSERT_EQ(kErrNone, STMediaAddDataRefBlob(&g, &index, a, kRecorderType));
    EXPECT_EQ(1, index);
    EXPECT_EQ(1, Count());
    EXPECT_FALSE(g.dataRefProvisional);
    EXPECT_EQ("real one", BytesOfHandle(Entry(1)->dataRef));
    EXPECT_EQ("real one", recorder.dataRef) << "the handler is given the new reference";
    ASSERT_EQ(kErrNone, STMediaAddDataRefBlob(&g, &index, b, kRecorderType));
    EXPECT_EQ(2, index);
    DisposeHandle(a);
    DisposeHandle(b);
}

TEST_F(DataRefsTest, OpeningSendsHintsOnceAndSetsUpAnIdleManager) {
    movie = NewMovie(0);
    ASSERT_NE(nullptr, movie);
    g.movie = movie;
    // The upper end is above 2^31-1, so the 32-bit hint has to be limited while the 64-bit one can
    // carry it whole.
    struct Range {
        SInt64 least, greatest;
    } range{100, 5'000'000'000};
    g.refCon = &range;
    // A lambda without captures, as the context takes a plain function pointer; the range reaches
    // it through refCon.
    g.getCachedByteRange = [](void* refCon, UInt32, SInt64* least, SInt64* greatest) -> VYStatus {
        *least = static_cast<Range*>(refCon)->least;
        *greatest = static_cast<Range*>(refCon)->greatest;
        return kErrNone;
    };
    g.updateDataRate = [](void*) -> SInt32 { return 48000; };
    SetDataRefContainerNetworkTimeout(g.dataRefContainer, 0);  // no entries yet: nothing
    Add(HandleWithBytes("ref"), kRecorderType);
    SetDataRefContainerPersistentCache(g.dataRefContainer, 0);
    SetDataRefContainerNetworkTimeout(g.dataRefContainer, 1500);

    VYStatus err = kErrNone;
    // The third argument picks the side: 1 opens for reading, 0 for writing. The call is made
    // twice to show that the reference, hints and open are sent just the first time.
    ASSERT_EQ(kErrNone, openDataRef(&g, 1, 1, &err));
    ASSERT_EQ(kErrNone, err);
    ASSERT_EQ(kErrNone, openDataRef(&g, 1, 1, &err));
    EXPECT_EQ(1, recorder.count(kDataHOpenForReadSelect)) << "a second open for reading is a no-op";
    EXPECT_EQ(1, recorder.count(kDataHSetDataRefSelect));

    ASSERT_EQ(1u, recorder.hints32.size());
    EXPECT_EQ(0, recorder.hints32[0].flags);
    EXPECT_EQ(100, recorder.hints32[0].least);
    EXPECT_EQ(0x7FFFFFFF, recorder.hints32[0].greatest) << "above 32 bits";
    EXPECT_EQ(48000, recorder.hints32[0].rate);
    ASSERT_EQ(1u, recorder.hints64.size());
    EXPECT_EQ(100, recorder.hints64[0].least);
    EXPECT_EQ(5'000'000'000, recorder.hints64[0].greatest);
    EXPECT_EQ(GetMovieTimeBase(movie), recorder.timeBase);
    // No track is set in this test, so the start and the end are both 0.
    EXPECT_EQ((std::vector<SInt32>{0, 30, 600, 0, 0}), recorder.timeHints);
    // Hints and time hints come before the open.
    auto at = [&](SInt16 s) {
        for (size_t i = 0; i < recorder.calls.size(); ++i)
            if (recorder.calls[i] == s) return i;
        return recorder.calls.size();
    };
    EXPECT_LT(at(kDataHPlaybackHints64Select), at(kDataHOpenForReadSelect));
    EXPECT_LT(at(kDataHSetTimeHintsSelect), at(kDataHOpenForReadSelect));
    // The timeout was set twice but is sent once, because the first setting came when the
    // container had no entry to keep it.
    EXPECT_EQ((std::vector<std::pair<OSType, OSType>>{{FourCC("cach"), FourCC("pers")},
                                                      {FourCC("netw"), FourCC("srto")}}),
              recorder.properties);

    // The handler's idle requests reach the entry's idle manager.
    IdleManager im = Entry(1)->idleManager;
    ASSERT_NE(nullptr, im);
    EXPECT_EQ(im, recorder.idleManager);
    // Starts at true, so the false below has to come from the call. A new manager has no idle
    // pending until the handler asks for one.
    Boolean needs = true;
    ASSERT_EQ(kErrNone, VYIdleManagerNeedsAnIdle(im, &needs));
    EXPECT_FALSE(needs);
    ASSERT_EQ(kErrNone, VYIdleManagerSetNextIdleTimeNow(recorder.idleManager));
    ASSERT_EQ(kErrNone, VYIdleManagerNeedsAnIdle(im, &needs));
    EXPECT_TRUE(needs);

    // Open for writing too; closing the reading side keeps the idle manager for the writer.
    ASSERT_EQ(kErrNone, openDataRef(&g, 1, 0, &err));
    EXPECT_EQ(1, recorder.count(kDataHOpenForWriteSelect));
    EXPECT_EQ(kErrNone, closeDataRef(&g, 1, 1));
    EXPECT_EQ(im, Entry(1)->idleManager);
    EXPECT_EQ(im, recorder.idleManager);
    // Reading is already closed, so this succeeds without reaching the handler, and the count
    // below stays at 1.
    EXPECT_EQ(kErrNone, closeDataRef(&g, 1, 1));
    EXPECT_EQ(1, recorder.count(kDataHCloseForReadSelect));
    // Writing was the last side open. Now the entry drops its idle manager, and the handler is
    // given null so that it does not keep a pointer to it.
    EXPECT_EQ(kErrNone, closeDataRef(&g, 1, 0));
    EXPECT_EQ(nullptr, Entry(1)->idleManager);
    EXPECT_EQ(nullptr, recorder.idleManager);
}

// The time hints are 32-bit, the track's offset and duration 64-bit: the end is the offset
// plus the duration, saturated at 2^31-1, never a wrapped sum.
TEST_F(DataRefsTest, TimeHintsSaturateWhereTheTrackPassesThirtyTwoBits) {
    movie = NewMovie(0);
    ASSERT_NE(nullptr, movie);
    g.movie = movie;
    Add(HandleWithBytes("ref"), kRecorderType);
    constexpr SInt32 kMax = 0x7FFFFFFF;
    // In the third case the track lasts 2^30 + 2000, and adding the offset of 2^30 gives 2^31 +
    // 2000, which becomes kMax. The fourth stops one below kMax and goes through unchanged, so the
    // limit is not applied too early.
    const struct Case {
        TimeValue64 emptyBefore, played;  // the track: an empty edit, then one playing its media
        SInt32 start, end;                // the hints sent
    } cases[] = {
        {0, 1000, 0, 1000},
        {500, 1000, 500, 2000},  // the offset and the track's duration, which includes it
        {TimeValue64{1} << 30, 2000, 1 << 30, kMax},  // offset plus duration passes 2^31-1
        {0, kMax - 1, 0, kMax - 1},
        {0x7FFFFFF0, 100, 0x7FFFFFF0, kMax},
        {TimeValue64{1} << 40, 100, kMax, kMax},  // the offset itself needs more than 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emptyBefore);
        Track track = NewMovieTrack(movie, 0, 0, 0);
        ASSERT_NE(nullptr, track);
        ASSERT_NE(nullptr, NewTrackMedia(track, FourCC("tMed"), 600, nullptr, 0));
        // A media time of -1 makes an empty edit, which pushes the played one to a later start.
        // The cases without an offset leave it out.
        if (c.emptyBefore) {
            ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, -1, c.emptyBefore, 0x10000));
        }
        ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, -1, 0, c.played, 0x10000));
        g.track = track;
        // The recorder appends to this list, so the numbers of the case before are removed first.
        recorder.timeHints.clear();
        VYStatus err = kErrNone;
        ASSERT_EQ(kErrNone, openDataRef(&g, 1, 1, &err));
        EXPECT_EQ((std::vector<SInt32>{0, 30, 600, c.start, c.end}), recorder.timeHints);
        // A second open for reading would be a no-op and send no time hints, so the entry is
        // closed before the next case.
        ASSERT_EQ(kErrNone, closeDataRef(&g, 1, 1));
        // The context lets go of the track before it is disposed.
        g.track = nullptr;
        DisposeMovieTrack(track);
    }
}

TEST_F(DataRefsTest, AHandlerIsChosenOnlyWhenItCanUseTheReference) {
    // A handler that can only read is enough for reading, but one that can only write is not. Two
    // of the four rows open, which gives the total checked at the end.
    struct Case {
        const char* name;
        SInt32 useFlags;
        VYStatus open;
    } cases[] = {
        {"read and write", kDataHCanRead | kDataHCanWrite, kErrNone},
        {"read only: the second lookup takes it", kDataHCanRead, kErrNone},
        {"write only", kDataHCanWrite, kErrNoDataHandler},
        {"cannot use it", 0, kErrNoDataHandler},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.useFlags = c.useFlags;
        // The row's name serves as the reference's bytes, so each row gets a new entry with no
        // handler yet and the lookup runs again.
        UInt16 index = Add(HandleWithBytes(c.name), kRecorderType);
        // Starts at -1 to show that it is cleared. Finding no handler is reported by the return
        // value alone, with err left at kErrNone.
        VYStatus err = -1;
        EXPECT_EQ(c.open, openDataRef(&g, index, 1, &err));
        EXPECT_EQ(kErrNone, err);
        EXPECT_EQ(c.open == kErrNone, Entry(index)->dataHandler != nullptr);
    }
    EXPECT_EQ(2, recorder.count(kDataHOpenForReadSelect));
}

TEST_F(DataRefsTest, IdleManagerTheHandlerRefusesIsToldToIdleAtOnce) {
    // The handler will turn down the idle manager, so it can never ask for idle time through it.
    // The entry keeps the manager all the same, already marked as needing an idle, where an
    // accepted one starts without.
    recorder.setIdleManagerResult = kErrBadComponentSelector;
    Add(HandleWithBytes("ref"), kRecorderType);
    VYStatus err = kErrNone;
    ASSERT_EQ(kErrNone, openDataRef(&g, 1, 1, &err));
    Boolean needs = false;
    ASSERT_NE(nullptr, Entry(1)->idleManager);
    ASSERT_EQ(kErrNone, VYIdleManagerNeedsAnIdle(Entry(1)->idleManager, &needs));
    EXPECT_TRUE(needs);
    EXPECT_TRUE(recorder.hints32.empty()) << "no byte range known: no playback hints";
}

TEST_F(DataRefsTest, SecurityPolicyRefusalKeepsTheReferenceFromTheHandler) {
    // A handle reference the process made, in a movie whose policy came from outside.
    Handle data = HandleWithBytes("bytes");
    Add(MakeHandleDataRef(reinterpret_cast<RefConType>(data)), kHandleDataRefType);
    VYSecurityPolicy outside = VYNewSecurityPolicy(true);
    ASSERT_EQ(kErrNone, SetDataRefContainerSecurityPolicy(g.dataRefContainer, outside));
    // The test gives up its own reference at once, so the refusals below depend on the container
    // keeping the policy.
    VYReleaseSecurityPolicy(outside);

    VYStatus err = kErrNone;
    EXPECT_EQ(nullptr, makeDataHandler(&g, 1, &err));
    EXPECT_EQ(kErrPermission, err);

    // A handler given directly gets no reference: the open reports the refusal and returns 0.
    ComponentInstance dh = nullptr;
    ASSERT_EQ(kErrNone, OpenAComponent(component, &dh));
    // Storing a handler directly goes round makeDataHandler, so this shows that opening applies
    // the policy as well.
    ASSERT_EQ(kErrNone, STMediaSetDataHandler(&g, 1, dh));
    // The return value is kErrNone although nothing was opened. A caller has to look at err, or at
    // openForRead, to learn that the reference was refused.
    EXPECT_EQ(kErrNone, openDataRef(&g, 1, 1, &err));
    EXPECT_EQ(kErrPermission, err);
    EXPECT_EQ(0, recorder.count(kDataHSetDataRefSelect));
    EXPECT_EQ(0, recorder.count(kDataHOpenForReadSelect));
    EXPECT_EQ(0, Entry(1)->openForRead);
    // The stored reference points to data, so the container and its handler go before the handle
    // does.
    DisposeDataRefContainer(g.dataRefContainer);
    g.dataRefContainer = nullptr;
    DisposeHandle(data);
}

TEST_F(DataRefsTest, ReplacingAndChangingHandlers) {
    movie = NewMovie(0);
    Track track = NewMovieTrack(movie, 0, 0, 0);
    Media media = NewTrackMedia(track, FourCC("vide"), 600, nullptr, 0);
    ASSERT_NE(nullptr, media);
    g.media = media;
    Add(HandleWithBytes("old"), kRecorderType);
    VYStatus err = kErrNone;
    ASSERT_EQ(kErrNone, openDataRef(&g, 1, 1, &err));
    ComponentInstance first = Entry(1)->dataHandler;

    // Same type: the handler stays, is closed and opened again with the new reference.
    Handle same = HandleWithBytes("new");
    // Replacing the reference brings one close and one more open, which makes two opens in all.
    // The entry is open for reading afterwards, as it was before.
    ASSERT_EQ(kErrNone, SetDataRefBlob(g.dataRefContainer, 1, same, kRecorderType, true));
    EXPECT_EQ(first, Entry(1)->dataHandler);
    EXPECT_EQ(1, Entry(1)->openForRead);
    EXPECT_EQ("new", recorder.dataRef);
    EXPECT_EQ(2, recorder.count(kDataHOpenForReadSelect));
    EXPECT_EQ(1, recorder.count(kDataHCloseForReadSelect));

    // Another type: the handler is closed.
    ASSERT_EQ(kErrNone, SetDataRefBlob(g.dataRefContainer, 1, same, FourCC("none"), true));
    EXPECT_EQ(nullptr, Entry(1)->dataHandler);
    EXPECT_FALSE(IsValidComponentInstance(first));
    EXPECT_EQ(nullptr, Entry(1)->idleManager);

    // Changing the handler closes the current one (made when absent) and bumps the seed.
    ASSERT_EQ(kErrNone, SetDataRefBlob(g.dataRefContainer, 1, same, kRecorderType, true));
    ComponentInstance replacement = nullptr;
    ASSERT_EQ(kErrNone, OpenAComponent(component, &replacement));
    // Read just before the change, so the difference seen below comes from changing the handler
    // and not from the reference changes above.
    UInt32 seed = GetMediaSeed(media);
    ASSERT_EQ(kErrNone, STMediaChangeDataHandler(&g, 1, replacement));
    EXPECT_EQ(replacement, Entry(1)->dataHandler);
    EXPECT_NE(seed, GetMediaSeed(media));
    ComponentInstance got = nullptr;
    ASSERT_EQ(kErrNone, STMediaGetDataHandler(&g, 1, &got));
    EXPECT_EQ(replacement, got);
    DisposeHandle(same);
}

// Aliases to `count` distinct small files.
void AddAliases(DataRefContainerHandle c, int count) {
    // Each alias gets a file of its own, because equal references would share one entry and the
    // count would fall short. The files have the same contents and differ by path.
    const std::string bytes = FileBytes(kFixture);
    for (int i = 0; i < count; ++i) {
        std::string path = ProcessTempDir().Join("datarefs_alias_" + std::to_string(i) + ".mov");
        std::ofstream(path, std::ios::binary) << bytes;
        Handle alias = TestAliasFor(path);
        UInt16 index = 0;
        EXPECT_EQ(kErrNone, AddDataRefBlob(c, &index, alias, kAliasDataRefType));
        DisposeHandle(alias);
    }
}

TEST_F(DataRefsTest, EnableLeavesManyAliasesUnopened) {
    // The aliases take entries 1 to 51 and the recorders 52 to 60. Both halves of the test have 60
    // entries, 51 + 9 and then 50 + 10, so it is the number of aliases and not the total that
    // decides.
    AddAliases(g.dataRefContainer, 51);
    for (int i = 0; i < 9; ++i)
        Add(HandleWithBytes(std::to_string(1000 + i)), kRecorderType);
    ASSERT_EQ(60, Count());
    ASSERT_EQ(kErrNone, STEnableDataRefs(&g, true));
    int aliasesOpen = 0, aliasesWithHandler = 0;
    for (int i = 1; i <= 51; ++i) {
        aliasesOpen += Entry(i)->openForRead;
        aliasesWithHandler += Entry(i)->dataHandler != nullptr;
    }
    EXPECT_EQ(0, aliasesOpen);
    // Leaving an alias unopened does not mean that it has no handler: each one is made, and only
    // the opening is put off.
    EXPECT_EQ(51, aliasesWithHandler);
    for (int i = 52; i <= 60; ++i)
        EXPECT_EQ(1, Entry(i)->openForRead) << i;
    EXPECT_EQ(9, recorder.count(kDataHOpenForReadSelect));
    // Nine closes match the nine opens.
    ASSERT_EQ(kErrNone, STEnableDataRefs(&g, false));
    EXPECT_EQ(9, recorder.count(kDataHCloseForReadSelect));

    // With 50 aliases they are all opened.
    DisposeDataRefContainer(g.dataRefContainer);
    VYStatus err = kErrNone;
    g.dataRefContainer = NewDataRefContainer(&g, &err);
    AddAliases(g.dataRefContainer, 50);
    for (int i = 0; i < 10; ++i)
        Add(HandleWithBytes(std::to_string(1000 + i)), kRecorderType);
    ASSERT_EQ(kErrNone, STEnableDataRefs(&g, true));
    for (int i = 1; i <= 60; ++i)
        EXPECT_EQ(1, Entry(i)->openForRead) << i;
}

// A media handler standing in as the target: it answers the chunk and description lookups
// from a fixed table and passes the data-reference calls to the routines over its context.
struct TargetState {
    // The fixture's context, so that a handler stored through the target ends up in the same
    // container that the test inspects.
    STDataRefContext* g = nullptr;
    IdleManager parent = nullptr;
    std::vector<Handle> descriptions;  // description i names data reference ref[i]
    // Lets the test tell that handlers are stored through the target and not written into the
    // entry directly.
    int setDataHandlerCalls = 0;
};
// Read at the top of TargetDispatch for each selector, closing included, so it must stay set until
// the target instance is closed.
TargetState* gTarget = nullptr;

VYStatus TargetDispatch(ComponentParameters* p, void*) {
    auto slot = [&](size_t i) { return p->params[i]; };
    TargetState& t = *gTarget;
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        // Chunk n uses description n, so a test picks a description, and through it a data
        // reference, just by choosing the chunk.
        case kMediaSTChunkNumToChunkInfoSelect: {
            auto chunk = FromComponentSlot<SInt32>(slot(0));
            auto* info = FromComponentSlot<STChunkInfo*>(slot(1));
            *info = STChunkInfo{static_cast<uint32_t>(chunk), 1, 1, static_cast<uint32_t>(chunk)};
            return kErrNone;
        }
        case kMediaSTGetSampleDescriptionSelect: {
            auto index = FromComponentSlot<SInt32>(slot(0));
            // Description indexes count from 1. With three descriptions, chunk 4 asks for the
            // fourth and gets this error.
            if (index < 1 || index > static_cast<SInt32>(t.descriptions.size()))
                return kErrBadSampleDescriptionIndex;
            *FromComponentSlot<Handle*>(slot(1)) = t.descriptions[static_cast<size_t>(index - 1)];
            return kErrNone;
        }
        case kMediaSetDataHandlerSelect:
            ++t.setDataHandlerCalls;
            return STMediaSetDataHandler(t.g, FromComponentSlot<SInt16>(slot(0)),
                                         FromComponentSlot<ComponentInstance>(slot(1)));
        case kMediaGetIdleManagerSelect:
            *FromComponentSlot<IdleManager*>(slot(0)) = t.parent;
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

// Builds the shortest sample description, a 16-byte header in big-endian order: its own size in
// the first four bytes and the data reference index in the last two. The caller disposes the
// handle.
Handle DescriptionNaming(UInt16 dataRefIndex) {
    Handle h = NewHandleClear(16);
    StoreBE32(reinterpret_cast<uint8_t*>(*h), 16);
    StoreBE16(reinterpret_cast<uint8_t*>(*h) + 14, dataRefIndex);
    return h;
}

TEST_F(DataRefsTest, ChunkHandlerFollowsTheDescriptionsReferenceThroughTheTarget) {
    TargetState state;
    state.g = &g;
    ASSERT_EQ(kErrNone, VYIdleManagerOpen(nullptr, &state.parent));
    state.descriptions = {DescriptionNaming(0), DescriptionNaming(2), DescriptionNaming(7)};
    gTarget = &state;
    Component targetComponent =
        RegisterComponentWithEntry({{FourCC("tmhl"), FourCC("test"), FourCC("test"), 0, 0},
                                    TargetDispatch,
                                    "Target",
                                    nullptr,
                                    0x00010000});
    ASSERT_NE(nullptr, targetComponent);
    ASSERT_EQ(kErrNone, OpenAComponent(targetComponent, &g.target));

    Add(HandleWithBytes("one"), kRecorderType);
    Add(HandleWithBytes("two"), kRecorderType);
    EXPECT_EQ(2, state.setDataHandlerCalls) << "storing a reference tells the target its handler (none)";
    // The two adds have used the counter, so it restarts here to count just the handlers made for
    // chunks.
    state.setDataHandlerCalls = 0;
    ComponentInstance dh = nullptr;
    // Chunk 1 leads to description 1, which names reference 0, read as entry 1. Chunk 2 leads to
    // entry 2. Chunk 3's description names reference 7, which is not in the container, and chunk 4
    // has no description.
    struct Case {
        UInt32 chunk;
        SInt32 entry;  // 0: no handler
    } cases[] = {{1, 1}, {2, 2}, {3, 0}, {4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        VYStatus r = STMediaSTGetChunkDataHandler(&g, c.chunk, &dh);
        if (c.entry == 0) {
            EXPECT_EQ(kErrParam, r);
            // Here dh still had the handler of an earlier chunk before the call, so a failure has
            // to reset it to null.
            EXPECT_EQ(nullptr, dh);
            continue;
        }
        ASSERT_EQ(kErrNone, r);
        EXPECT_EQ(Entry(c.entry)->dataHandler, dh);
        EXPECT_EQ(1, Entry(c.entry)->openForRead);
        // The entry's idle manager hangs below the media's, so a handler's request reaches it.
        EXPECT_EQ(state.parent, VYIdleManagerGetParent(Entry(c.entry)->idleManager));
    }
    EXPECT_EQ(2, state.setDataHandlerCalls) << "handlers are stored through the target";
    Boolean needs = true;
    ASSERT_EQ(kErrNone, VYIdleManagerNeedsAnIdle(state.parent, &needs));
    EXPECT_FALSE(needs);
    // The request is made on entry 2's manager and then looked for on the parent, which needed no
    // idle a moment before.
    ASSERT_EQ(kErrNone, VYIdleManagerSetNextIdleTimeNow(Entry(2)->idleManager));
    ASSERT_EQ(kErrNone, VYIdleManagerNeedsAnIdle(state.parent, &needs));
    EXPECT_TRUE(needs);

    // Taken down from the users to the used: the container with its handlers and idle managers,
    // then the target they call, then the parent manager. gTarget is cleared last, because closing
    // the target still goes through TargetDispatch.
    DisposeDataRefContainer(g.dataRefContainer);
    g.dataRefContainer = nullptr;
    CloseComponent(g.target);
    g.target = nullptr;
    UnregisterComponent(targetComponent);
    VYIdleManagerDispose(state.parent);
    for (Handle h : state.descriptions)
        DisposeHandle(h);
    gTarget = nullptr;
}

TEST_F(DataRefsTest, DataRefIsOKWhenTheFileHoldsTheCachedRange) {
    const SInt64 size = static_cast<SInt64>(FileBytes(kFixture).size());
    Add(TestAliasFor(kFixture), kAliasDataRefType);
    // Static, so that the lambda can read it without a capture and still convert to a plain
    // function pointer. Each case sets it before its call.
    static SInt64 greatest = 0;
    g.getCachedByteRange = [](void*, UInt32, SInt64* least, SInt64* end) -> VYStatus {
        *least = 0;
        *end = greatest;
        return kErrNone;
    };
    Handle alias = TestAliasFor(kFixture);
    Handle missing = TestAliasFor(ProcessTempDir().Join("datarefs_no_such_file.mov"));
    // The cached range's end is exclusive, so a range that ends at the file's size fits and one
    // byte more does not. That file is reported by ok 0 with no error, while a missing file gives
    // an error as well; callers need to check both.
    struct Case {
        const char* name;
        Handle alias;
        SInt64 greatest;
        bool fails;
        UInt16 ok;
    } cases[] = {
        {"range ends at the file's end", alias, size, false, 1},
        {"range ends inside", alias, size / 2, false, 1},
        {"range past the end", alias, size + 1, false, 0},
        {"file missing", missing, 10, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        greatest = c.greatest;
        // Neither answer is 7, so the call must store one, even when it fails.
        UInt16 ok = 7;
        VYStatus r = STMediaIsDataRefOK(&g, 1, c.alias, &ok);
        EXPECT_EQ(c.fails, r != kErrNone);
        EXPECT_EQ(c.ok, ok);
    }
    DisposeHandle(alias);
    DisposeHandle(missing);
}

TEST_F(DataRefsTest, MovieDataRefChangedMarksTheMoviesOwnFile) {
    const std::string other = ProcessTempDir().Join("datarefs_other.mov");
    // A copy with the same bytes under another path, so the movie's own file has to be recognised
    // by where it is and not by what it contains.
    std::ofstream(other, std::ios::binary) << FileBytes(kFixture);
    Add(TestAliasFor(kFixture), kAliasDataRefType);
    Add(TestAliasFor(other), kAliasDataRefType);
    Add(HandleWithBytes("not an alias"), kRecorderType);
    for (SInt32 i = 1; i <= 3; ++i)
        ASSERT_EQ(kErrNone, SetDataRefBlobAttributes(g.dataRefContainer, i, 0x13));
    Handle movieRef = TestAliasFor(kFixture);
    ASSERT_EQ(kErrNone, STMediaMovieDataRefChanged(&g, kAliasDataRefType, movieRef));
    // All entries start from 0x13, that is 0x10, 0x02 and 0x01. The movie's own file keeps 0x01
    // and loses 0x02; the others lose both. The 0x10 bit stays in all three.
    struct Expect {
        SInt32 index;
        UInt32 attributes;
    } expected[] = {{1, 0x11}, {2, 0x10}, {3, 0x10}};
    for (const Expect& e : expected)
        EXPECT_EQ(e.attributes, Entry(e.index)->attributes) << e.index;
    // Both aliases still name their files.
    for (SInt32 i = 1; i <= 2; ++i) {
        std::string path;
        ASSERT_EQ(kErrNone, VYAliasTargetPath(nullptr, Entry(i)->dataRef, 0, &path));
        EXPECT_EQ(i == 1 ? kFixture : other, path);
    }
    DisposeHandle(movieRef);
}

TEST_F(DataRefsTest, DependentsHearOfEveryChange) {
    struct Note {
        OSType what;
        SInt32 index;
        std::string ref;
        UInt32 attributes;
    };
    // Static for the lambda's sake, as it cannot capture, and therefore emptied before use: a
    // second run in the same process would find the notes of the first.
    static std::vector<Note> notes;
    notes.clear();
    g.dependents = [](void*, OSType what, const DataRefDependentNote* n) {
        // The reference's bytes are copied while the note is being delivered, so the checks at the
        // end don't depend on the handle still being there. A note without a reference gives an
        // empty string.
        notes.push_back({what, n->index, n->dataRef ? BytesOfHandle(n->dataRef) : "", n->attributes});
    };
    Add(HandleWithBytes("a"), kRecorderType);
    Add(HandleWithBytes("a"), kRecorderType);  // a duplicate: nothing new to tell
    Handle b = HandleWithBytes("b");
    SetDataRefBlob(g.dataRefContainer, 1, b, kRecorderType, true);
    SetDataRefBlobAttributes(g.dataRefContainer, 1, 4);
    SetDataRefBlobAttributes(g.dataRefContainer, 5, 4);  // told even when the index is bad
    DisposeHandle(b);
    // The first add gives two notes, set and then added; the duplicate gives none; the replacement
    // gives one, and each attribute call one: 2 + 0 + 1 + 2 = 5. The order counts, since a
    // dependent hears of the stored reference before it hears that an entry was added.
    ASSERT_EQ(5u, notes.size());
    EXPECT_EQ(kDataRefNoteSet, notes[0].what) << "storing the added reference";
    EXPECT_EQ(kDataRefNoteAdded, notes[1].what);
    EXPECT_EQ(1, notes[1].index);
    EXPECT_EQ("a", notes[1].ref);
    EXPECT_EQ(kDataRefNoteSet, notes[2].what);
    EXPECT_EQ("b", notes[2].ref);
    EXPECT_EQ(kDataRefNoteAttributes, notes[3].what);
    EXPECT_EQ(4u, notes[3].attributes);
    EXPECT_EQ(5, notes[4].index);
}

}  // namespace
