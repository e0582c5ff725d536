// The standard controller's component properties and controller info: the table's rows, the
// bar's area read and moved, sizes and refusals, the cached objects, and the info bits.
#include <gtest/gtest.h>

#include <cstring>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"

namespace {

using vistrel::test::NewWiredMovie;
using vistrel::test::OpenStandardController;
using vistrel::test::WiredMediaHandler;

// A four-char code from text at run time.
OSType Code(const char* s) {
    // The cast to UInt8 comes first so that a char above 0x7F doesn't sign-extend into the higher
    // bytes. All four characters are read, so short codes must be padded with spaces, as in "ID  "
    // and "loc ". "atch" gives 0x61746368.
    return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) | UInt8(s[3]);
}

// The component's storage is the controller's own record, which lets a test set fields directly
// and then check what the public calls make of them.
StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

class ControllerProperties : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        r = RecordOf(mc);
    }
    // The controller goes first because it may still hold the movie given to it by MCSetMovie.
    // Tests that make no movie leave the pointer null.
    void TearDown() override {
        CloseComponent(mc);
        if (movie) DisposeMovie(movie);
    }
    // The buffer size offered is sizeof(T), so the type of the caller's variable decides whether
    // the size check passes.
    template <class T>
    VYStatus Get(const char* cls, const char* id, T* out) {
        ByteCount used = 0;
        return VYGetComponentProperty(mc, Code(cls), Code(id), sizeof(T), out, &used);
    }
    // T is deduced from the argument, hence the spelled-out Boolean{0} and SInt16{200}: a bare 200
    // would go in as a four-byte int.
    template <class T>
    VYStatus Set(const char* cls, const char* id, const T& v) {
        return VYSetComponentProperty(mc, Code(cls), Code(id), sizeof(T), &v);
    }
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    Movie movie = nullptr;
    // Constructed with the fixture before SetUp and destroyed after TearDown, so it outlives any
    // movie a test makes.
    WiredMediaHandler wired;
};

// The flags 0xA and 0x8 differ in bit 0x2: rows that the other tests set successfully have it,
// rows that refuse a set lack it.
TEST_F(ControllerProperties, InfoOfTheRows) {
    struct Case {
        const char *cls, *id, *type;
        ByteCount size;
        UInt32 flags;
    } cases[] = {
        {"****", "atch", "bool", 1, 0xA}, {"edit", "keys", "bool", 1, 0xA}, {"nrml", "visi", "bool", 1, 0xA},
        {"play", "view", "ui32", 4, 0xA}, {"play", "skip", "shor", 2, 0xA}, {"wire", "!url", "bool", 1, 0xA},
        {"area", "widt", "shor", 2, 0x8},  // attached after Open: read only
        {"area", "rect", "pwrt", 8, 0x8}, {"nrml", "ID  ", "long", 4, 0x8}, {"objt", "clas", "code", 4, 0x8},
        {"pnfo", "list", "bkdt", sizeof(void*), 0x68}, {"chap", "clst", "bkar", sizeof(void*), 0x68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ComponentValueType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        ASSERT_EQ(kErrNone, VYGetComponentPropertyInfo(mc, Code(c.cls), Code(c.id), &type, &size, &flags));
        EXPECT_EQ(Code(c.type), type);
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(c.flags, flags);
    }
    // A pair from another class is not a property: -50 from all three calls.
    Boolean b = 0;
    EXPECT_EQ(kErrParam, VYGetComponentPropertyInfo(mc, FourCC("nrml"), FourCC("atch"), nullptr, nullptr, nullptr));
    EXPECT_EQ(kErrParam, Get("nrml", "atch", &b));
    EXPECT_EQ(kErrParam, Set("nrml", "atch", b));
}

TEST_F(ControllerProperties, FlagsSizesAndReadOnly) {
    // Starts as 1 so that the 0 read back can only have come from the property.
    Boolean keys = 1;
    ASSERT_EQ(kErrNone, Set("edit", "keys", Boolean{0}));
    ASSERT_EQ(kErrNone, Get("edit", "keys", &keys));
    EXPECT_EQ(0, keys);
    ASSERT_EQ(kErrNone, Set("edit", "keys", Boolean{1}));
    ASSERT_EQ(kErrNone, Get("edit", "keys", &keys));
    EXPECT_EQ(1, keys);
    // Sizes: a set must match exactly, a get needs at least the size.
    EXPECT_EQ(kErrPropertySizeMismatch, Set("play", "skip", SInt32{2}));
    // One byte is offered for a four-byte value; the set above offered four bytes for a two-byte
    // one.
    char small = 0;
    EXPECT_EQ(kErrPropertySizeMismatch, Get("play", "view", &small));
    // Read-only.
    EXPECT_EQ(kErrParam, Set("objt", "clas", FourCC("xxxx")));
    OSType cls = 0, scls = 0, type = 0;
    ASSERT_EQ(kErrNone, Get("objt", "clas", &cls));
    ASSERT_EQ(kErrNone, Get("objt", "scls", &scls));
    ASSERT_EQ(kErrNone, Get("nrml", "type", &type));
    EXPECT_EQ(FourCC("cntr"), cls);
    EXPECT_EQ(FourCC("cntr"), scls);
    // 'type' answers with the component's subtype, while 'clas' and 'scls' both answer 'cntr'.
    EXPECT_EQ(kStandardMovieControllerSubType, type);
    ComponentInstance self = nullptr;
    ASSERT_EQ(kErrNone, Get("objt", "self", &self));
    EXPECT_EQ(mc, self);
    // Visibility and attachment through the controller's own calls.
    ASSERT_EQ(kErrNone, Set("nrml", "visi", Boolean{1}));
    EXPECT_EQ(1, MCGetVisible(mc));
    ASSERT_EQ(kErrNone, Set("****", "atch", Boolean{0}));
    EXPECT_EQ(0, MCIsControllerAttached(mc));
    // The name, as a string object the caller releases.
    BKStringRef name = nullptr;
    ASSERT_EQ(kErrNone, Get("nrml", "nam1", &name));
    ASSERT_NE(nullptr, name);
    EXPECT_GT(BKStringGetLength(name), 0);
    BKRelease(name);
}

TEST_F(ControllerProperties, TheBarsArea) {
    movie = NewWiredMovie(600);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    // Attached (flag 0x1 after Open): the area is the bar only, under the 120-pixel movie.
    Rect area{};
    ASSERT_EQ(kErrNone, Get("area", "rect", &area));
    // The bar is 16 pixels high (136 - 120) and as wide as the movie, 160.
    EXPECT_EQ(120, area.top);
    EXPECT_EQ(136, area.bottom);
    SInt16 width = 0;
    ASSERT_EQ(kErrNone, Get("area", "widt", &width));
    EXPECT_EQ(160, width);
    EXPECT_EQ(kErrParam, Set("area", "widt", SInt16{200}));
    // Detached: moved without changing its size, sides and sizes set one by one.
    ASSERT_EQ(kErrNone, MCSetControllerAttached(mc, false));
    // Point is vertical first, so this is top 100, left 20. The 160 by 16 size is kept, which puts
    // the bottom at 116 and the right at 180.
    ASSERT_EQ(kErrNone, Set("area", "loc ", Point{100, 20}));
    ASSERT_EQ(kErrNone, Get("area", "rect", &area));
    EXPECT_EQ(100, area.top);
    EXPECT_EQ(20, area.left);
    EXPECT_EQ(116, area.bottom);
    EXPECT_EQ(180, area.right);
    // Each case starts from the rectangle the one before left, so their order matters. A width
    // keeps the left side: 20 + 200 = 220. A side moves the whole bar instead of stretching it:
    // right 300 with width 200 puts left at 100, and bottom 50 with height 16 puts top at 34.
    struct Case {
        const char* id;
        SInt16 value;
        Rect after;
    } cases[] = {
        {"widt", 200, {100, 20, 116, 220}}, {"left", 0, {100, 0, 116, 200}}, {"rght", 300, {100, 100, 116, 300}},
        {"top ", 10, {10, 100, 26, 300}},   {"botm", 50, {34, 100, 50, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(kErrNone, VYSetComponentProperty(mc, FourCC("area"), Code(c.id), 2, &c.value));
        ASSERT_EQ(kErrNone, Get("area", "rect", &area));
        EXPECT_EQ(c.after.top, area.top);
        EXPECT_EQ(c.after.left, area.left);
        EXPECT_EQ(c.after.bottom, area.bottom);
        EXPECT_EQ(c.after.right, area.right);
    }
    // The bottom right corner, still as the last case left it.
    Point br{};
    ASSERT_EQ(kErrNone, Get("area", "btrt", &br));
    EXPECT_EQ(50, br.v);
    EXPECT_EQ(300, br.h);
}

TEST_F(ControllerProperties, PropertyListIsMadeOnceAndRetainedForEachCaller) {
    // Both calls must yield the same object, yet each hands its caller a reference, so it is
    // released twice below.
    BKDataRef a = nullptr, b = nullptr;
    ASSERT_EQ(kErrNone, Get("pnfo", "list", &a));
    ASSERT_EQ(kErrNone, Get("pnfo", "list", &b));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, b);
    // 31 rows, 20 bytes each; the first is ('****', 'atch', 'bool', 1, 0xA).
    ASSERT_EQ(31 * 20, BKDataGetLength(a));
    // A row is five big-endian 32-bit fields at offsets 0, 4, 8, 12 and 16: class, id, type, size,
    // flags.
    const UInt8* p = BKDataGetBytePtr(a);
    EXPECT_EQ(FourCC("****"), LoadBE32(p));
    EXPECT_EQ(FourCC("atch"), LoadBE32(p + 4));
    EXPECT_EQ(FourCC("bool"), LoadBE32(p + 8));
    EXPECT_EQ(1u, LoadBE32(p + 12));
    EXPECT_EQ(0xAu, LoadBE32(p + 16));
    BKRelease(a);
    BKRelease(b);
    // The chapter list of a movie without chapters is none.
    void* chapters = reinterpret_cast<void*>(1);
    // Having no list is a success with a null result, not an error; the non-null start value shows
    // that the call wrote the null.
    ASSERT_EQ(kErrNone, Get("chap", "clst", &chapters));
    EXPECT_EQ(nullptr, chapters);
}

TEST_F(ControllerProperties, ControllerInfoBits) {
    movie = NewWiredMovie(600);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    // Expected values are the whole word, so a stray bit fails too: the editing row comes to
    // 0x616, the last one to 0x580. The 'noti' row also has a selection, and still gets no editing
    // command bits.
    struct Case {
        const char* what;
        UInt8 editing, noti, selection, sound, looping, palindrome;
        SInt32 info;
    } cases[] = {
        {"nothing", 0, 0, 0, 0, 0, 0, 0x400},
        {"editing with a video track: cut, copy, clear", 1, 0, 0, 0, 0, 0, 0x200 | 0x2 | 0x4 | 0x10 | 0x400},
        {"editing not allowed ('noti'): only 0x200", 1, 1, 1, 0, 0, 0, 0x200 | 0x400},
        {"sound", 0, 0, 0, 1, 0, 0, 0x20 | 0x400},
        {"palindrome without looping is not reported", 0, 0, 0, 0, 0, 1, 0x400},
        {"looping back and forth", 0, 0, 0, 0, 1, 1, 0x80 | 0x100 | 0x400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every field in the table is written on each pass, so nothing carries over from the case
        // before.
        r->editingEnabled = c.editing;
        r->hasNotiTrack = c.noti;
        r->hasSelection = c.selection;
        r->hasSound = c.sound;
        r->looping = c.looping;
        r->palindrome = c.palindrome;
        r->hasWiredActions = 1;
        // No row expects -1, so a call that leaves the result untouched fails.
        SInt32 info = -1;
        ASSERT_EQ(kErrNone, MCGetControllerInfo(mc, &info));
        EXPECT_EQ(c.info, info);
    }
    // A null result pointer is accepted and still returns no error.
    EXPECT_EQ(kErrNone, MCGetControllerInfo(mc, nullptr));
}

}  // namespace
