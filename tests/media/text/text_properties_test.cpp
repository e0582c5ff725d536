// The text media handler's text properties and component properties as tables, the property list
// and the interface dictionary made from it, and the chapter list: against ffprobe's chapters of
// ffmpeg's chapter fixture, end times from the samples' starts, a movie still loading through a data
// handler double, and the movie property that answers the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "media/text/common/flat_atoms.h"
#include "media/text/text_routines.h"
#include "tests/support/caption_movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_sample_bytes.h"
#include "tests/support/tool_run.h"

namespace {

using namespace textmedia;
using namespace vistrel::test::textbytes;

// VISTREL_TEST_DATA has to expand to a string literal, as the compiler joins it with "/text/". The
// trailing slash lets the tests append bare fixture names.
const std::string kDir = std::string(VISTREL_TEST_DATA "/text/");

// The handler keeps its instance record as the component's storage, so the tests can look at
// fields that no property reports, such as hidden or chapterListCache.
TextMediaInstance* G(ComponentInstance h) { return static_cast<TextMediaInstance*>(GetComponentInstanceStorage(h)); }
// This dereferences a handle, so the pointer holds just as long as the block stays where it is.
// Fetch it again after a call that may change the sample.
TextSampleData* RecordOf(TextMediaInstance* g) { return reinterpret_cast<TextSampleData*>(*g->currentSample); }

// Builds a sample description in the QuickTime text layout by hand. The 59 in the size is the
// fixed part: 16 bytes of header, 8 of flags and justification, 6 of background colour, 8 of box,
// 20 of default style and the name's length byte. "DejaVu Sans" adds 11, which makes 70. A field
// added or dropped here has to change the 59 as well.
Bytes TextDescription() {
    const std::string fontName = "DejaVu Sans";
    Bytes d;
    Put32(d, static_cast<UInt32>(59 + fontName.size()));
    Put32(d, kTextDescriptionFormat);
    d.insert(d.end(), 6, 0);
    Put16(d, 1);
    Put32(d, 0);
    Put32(d, 0);
    for (int i = 0; i < 3; ++i) Put16(d, 0xFFFF);
    // The box goes top, left, bottom, right, and matches both the 400 x 60 track and the graphics
    // world that PropMovie makes.
    for (UInt32 v : {0u, 0u, 60u, 400u}) Put16(d, v);
    Put32(d, 0);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, static_cast<UInt16>(kVYSansSerifFont));
    d.push_back(0);
    d.push_back(0);
    Put16(d, 24);
    for (int i = 0; i < 3; ++i) Put16(d, 0);
    // The font name is a Pascal string, one length byte and then the characters without a
    // terminator, so it can hold at most 255 bytes.
    d.push_back(static_cast<UInt8>(fontName.size()));
    d.insert(d.end(), fontName.begin(), fontName.end());
    return d;
}

// A movie of one 400 x 60 text track of the samples (text, duration), written to a file.
class PropMovie {
  public:
    // The checks are EXPECT because gtest's ASSERT returns from the function, which a constructor
    // can't do. A failed step is therefore reported while the rest of the setup still runs.
    explicit PropMovie(const std::vector<std::pair<std::string, TimeValue>>& samples) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(VYNewFileURLDataRef(dir.Join("props.mov").c_str(), &ref), kErrNone);
        EXPECT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie),
                  kErrNone);
        // Movie and media both count 600 units a second, so a sample's duration reads the same in
        // movie time: three samples of 600 start at 0, 600 and 1200.
        SetMovieTimeScale(movie, 600);
        track = NewMovieTrack(movie, Long2Fix(400), Long2Fix(60), 0);
        media = NewTrackMedia(track, kTextMediaType, 600, ref, FourCC("url "));
        handler = GetMediaHandler(media);
        g = G(handler);
        EXPECT_EQ(BeginMediaEdits(media), kErrNone);
        for (const auto& [text, duration] : samples) {
            Handle d = HandleOf(TextDescription());
            Handle s = HandleOf(Sample(text));
            TimeValue at = -1;
            EXPECT_EQ(AddMediaSample(media, s, 0, static_cast<UInt32>(GetHandleSize(s)), duration, d, 1, 0, &at),
                      kErrNone);
            // Both handles still belong to this loop after the sample is added, and are made anew
            // for the next one.
            DisposeHandle(d);
            DisposeHandle(s);
        }
        EXPECT_EQ(EndMediaEdits(media), kErrNone);
        // Samples get into the track just through this edit, which is why a test that adds a
        // sample later has to insert it as well. It comes after EndMediaEdits, when the media's
        // duration counts all the samples.
        EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixed1), kErrNone);
        const Rect bounds{0, 0, 60, 400};
        EXPECT_EQ(VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        SetMovieGWorld(movie, world, nullptr);
        SInt32 flags = 0;
        // The tests read the current sample through R() straight after construction, so the
        // handler is idled once at time 0, with its graphics world already set.
        EXPECT_EQ(MediaIdle(handler, 0, 0x8, &flags, nullptr), kErrNone);
    }
    // The movie goes first, as it uses both the storage and the graphics world. A test that
    // disposes the movie itself has to set the member to nullptr, or it would be disposed twice
    // here.
    ~PropMovie() {
        DisposeMovie(movie);
        if (storage) CloseMovieStorage(storage);
        DisposeHandle(ref);
        DisposeGWorld(world);
    }
    TextSampleData* R() { return RecordOf(g); }
    // Declared first and therefore destroyed last, after the destructor's body has closed the
    // storage that lies in this directory.
    ScopedTempDir dir;
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance handler = nullptr;
    TextMediaInstance* g = nullptr;
    GWorldPtr world = nullptr;
};

// Copies the data of the first 'tosd' atom out of the sample's decompressorData. The result is a
// snapshot: a test has to call this again after setting a property to see the change. The
// textstyle offsets count from the start of these bytes.
Bytes StyleSetOf(const TextSampleData* r) {
    Handle in = r->decompressorData;
    Size at = 0;
    EXPECT_EQ(textatoms::FindAtom(in, 0, GetHandleSize(in), FourCC("tosd"), 1, &at), kErrNone);
    Bytes set(static_cast<size_t>(textatoms::GetAtomDataSize(in, at)));
    textatoms::GetAtomData(in, at, static_cast<Size>(set.size()), set.data());
    return set;
}

// Some text properties, among them face, size and display flags, take the number itself in the
// pointer argument, not an address. The tests then pass 0 as the size. Going through intptr_t
// widens the 32-bit value to a pointer's width first.
void* Value(SInt32 v) { return reinterpret_cast<void*>(static_cast<intptr_t>(v)); }

// ---- Component properties ----

TEST(TextComponentProperties, SizesFlagsAndStatusesAsATable) {
    // The text is exactly 20 characters long, the length expected below.
    PropMovie m({{"twenty characters ok", 600}});
    struct Case {
        OSType cls, id;
        ByteCount buffer;
        VYStatus get;
        ByteCount setSize;
        VYStatus set;
    };
    // The rows fix which check wins. Reading needs a buffer at least as large as the value: 2
    // bytes are too few for the 4-byte length, while 8 will do. Writing needs the exact size, so 4
    // bytes for the 2-byte alignment are a mismatch. A read-only property says so even at the
    // right size, and an unknown id is unsupported whatever the size.
    const Case cases[] = {
        {FourCC("text"), FourCC("leng"), 2, kErrPropertySizeMismatch, 4, kErrPropertyReadOnly},
        {FourCC("text"), FourCC("leng"), 8, kErrNone, 4, kErrPropertyReadOnly},
        {FourCC("font"), FourCC("algn"), 2, kErrNone, 4, kErrPropertySizeMismatch},
        {FourCC("trak"), FourCC("a ok"), 1, kErrNone, 1, kErrNone},
        {FourCC("chap"), FourCC("clst"), 1, kErrPropertySizeMismatch, sizeof(void*), kErrPropertyReadOnly},
        {FourCC("text"), FourCC("nope"), 8, kErrPropertyNotSupported, 4, kErrPropertyNotSupported},
    };
    for (const Case& c : cases) {
        UInt8 buffer[16] = {1};
        ByteCount used = 0;
        EXPECT_EQ(VYGetComponentProperty(m.handler, c.cls, c.id, c.buffer, buffer, &used), c.get) << c.id;
        // The first byte is 1 and the rest are 0, so the one-byte 'a ok' row sets true. All the
        // rows run on one instance, which leaves that value in place for the checks after the
        // loop.
        UInt8 value[16] = {1};
        EXPECT_EQ(VYSetComponentProperty(m.handler, c.cls, c.id, c.setSize, value), c.set) << c.id;
    }
    UInt32 length = 0;
    ByteCount used = 0;
    ASSERT_EQ(VYGetComponentProperty(m.handler, FourCC("text"), FourCC("leng"), 8, &length, &used), kErrNone);
    EXPECT_EQ(length, 20u);
    // The size reported is the value's own 4 bytes, not the 8 offered.
    EXPECT_EQ(used, 4u);
    // The same property and size gave "read only" in the table, so a null pointer is refused
    // before the access check.
    EXPECT_EQ(VYSetComponentProperty(m.handler, FourCC("text"), FourCC("leng"), 4, nullptr), kErrParam);
    // 'a ok' set above reached the instance and the media's property atom.
    EXPECT_TRUE(m.g->actionsEnabled);
    Boolean has = false;
    ASSERT_EQ(MediaHasCharacteristic(m.handler, FourCC("actn"), &has), kErrNone);
    EXPECT_TRUE(has);
}

TEST(TextComponentProperties, HiddenBasePropertiesAreNotSupportedAndSetsDoNothing) {
    PropMovie m({{"abc", 600}});
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    // The property must be visible and read-only at first. Otherwise the results after 'hprp' is
    // set would not show that 'hprp' caused them.
    ASSERT_EQ(VYGetComponentPropertyInfo(m.handler, FourCC("objt"), FourCC("ID  "), &type, &size, &flags), kErrNone);
    const UInt32 id = 5;
    EXPECT_EQ(VYSetComponentProperty(m.handler, FourCC("objt"), FourCC("ID  "), 4, &id), kErrPropertyReadOnly);
    const UInt8 on = 1;
    ASSERT_EQ(VYSetComponentProperty(m.handler, FourCC("text"), FourCC("hprp"), 1, &on), kErrNone);
    EXPECT_EQ(VYGetComponentPropertyInfo(m.handler, FourCC("objt"), FourCC("ID  "), &type, &size, &flags),
              kErrPropertyNotSupported);
    // Once hidden, the property is unknown to the info call, yet a set reports success where it
    // was refused as read-only a moment ago.
    EXPECT_EQ(VYSetComponentProperty(m.handler, FourCC("objt"), FourCC("ID  "), 4, &id), kErrNone);
    UInt8 hidden = 0;
    ByteCount used = 0;
    ASSERT_EQ(VYGetComponentProperty(m.handler, FourCC("text"), FourCC("hprp"), 1, &hidden, &used), kErrNone);
    EXPECT_EQ(hidden, 1);
    // The handler's own properties stay.
    EXPECT_EQ(VYGetComponentPropertyInfo(m.handler, FourCC("text"), FourCC("leng"), &type, &size, &flags), kErrNone);
    EXPECT_EQ(type, FourCC("ui32"));
}

TEST(TextComponentProperties, TextSelectionAndStringsRoundTrip) {
    PropMovie m({{"Hello world", 600}});
    // The selection and string properties below are used with both edit states on, set straight in
    // the instance as the movie is not being edited through a controller.
    m.g->editState = kTextEditSelect | kTextEditChange;
    // Offsets are half open and count characters: 6 up to 11 in "Hello world" is "world".
    const UInt32 start = 6, end = 11;
    // The start is held at or before the end: the end goes first.
    ASSERT_EQ(VYSetComponentProperty(m.handler, FourCC("text"), FourCC("ends"), 4, &end), kErrNone);
    ASSERT_EQ(VYSetComponentProperty(m.handler, FourCC("text"), FourCC("strs"), 4, &start), kErrNone);
    BKStringRef s = nullptr;
    ByteCount used = 0;
    ASSERT_EQ(VYGetComponentProperty(m.handler, FourCC("text"), FourCC("stxt"), sizeof s, &s, &used), kErrNone);
    char text[64] = {};
    ASSERT_TRUE(BKStringGetCString(s, text, sizeof text, kBKStringEncodingUTF8));
    EXPECT_STREQ(text, "world");
    // The getter hands over a reference, which the caller releases. Strings given to the setter
    // stay the caller's too, so each of them is released after its call.
    BKRelease(s);
    // This is 5 characters but 6 bytes in UTF-8. Replacing characters 6 to 11 has to give "Hello
    // thére", with the unselected start left alone.
    BKStringRef there = BKStringCreateWithCString(nullptr, "thére", kBKStringEncodingUTF8);
    ASSERT_EQ(VYSetComponentProperty(m.handler, FourCC("text"), FourCC("stxt"), sizeof there, &there), kErrNone);
    BKRelease(there);
    ASSERT_EQ(VYGetComponentProperty(m.handler, FourCC("text"), FourCC("text"), sizeof s, &s, &used), kErrNone);
    ASSERT_TRUE(BKStringGetCString(s, text, sizeof text, kBKStringEncodingUTF8));
    EXPECT_STREQ(text, "Hello thére");
    BKRelease(s);
    BKStringRef whole = BKStringCreateWithCString(nullptr, "New", kBKStringEncodingUTF8);
    // 'text' replaces the whole text, where 'stxt' above replaced the selection, so the length
    // falls to 3.
    ASSERT_EQ(VYSetComponentProperty(m.handler, FourCC("text"), FourCC("text"), sizeof whole, &whole), kErrNone);
    BKRelease(whole);
    UInt32 length = 0;
    ASSERT_EQ(VYGetComponentProperty(m.handler, FourCC("text"), FourCC("leng"), 4, &length, &used), kErrNone);
    EXPECT_EQ(length, 3u);
    // Text property 1: the selection out in the media's encoding, and new text in.
    UInt32 all[2] = {0, 3};
    ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertySelection, all, 8), kErrNone);
    // The handle starts empty, and the getter sizes it to the text. Its size is therefore the
    // length to read, as no terminator is stored.
    Handle out = NewHandle(0);
    ASSERT_EQ(TextMediaGetTextProperty(m.handler, 0, kTextPropertyText, out, 0), kErrNone);
    EXPECT_EQ(std::string(*out, *out + GetHandleSize(out)), "New");
    const std::string more = "Older";
    // PtrToXHand replaces the contents and the size of the handle, so "New" does not remain in
    // front of "Older".
    ASSERT_EQ(PtrToXHand(more.data(), out, static_cast<Size>(more.size())), kErrNone);
    ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertyText, out, static_cast<SInt32>(more.size())),
              kErrNone);
    DisposeHandle(out);
    ASSERT_EQ(VYGetComponentProperty(m.handler, FourCC("text"), FourCC("leng"), 4, &length, &used), kErrNone);
    EXPECT_EQ(length, 5u);
    // Over 32767 bytes of UTF-16: refused, the text stays.
    std::string huge(20000, 'x');
    EXPECT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertyTextPointer, huge.data(),
                                       static_cast<SInt32>(huge.size())),
              kErrParam);
    ASSERT_EQ(VYGetComponentProperty(m.handler, FourCC("text"), FourCC("leng"), 4, &length, &used), kErrNone);
    EXPECT_EQ(length, 5u);
}

TEST(TextComponentProperties, InterfaceDictionaryFollowsThePropertyList) {
    PropMovie m({{"abc", 600}});
    BKDataRef list = nullptr;
    ByteCount used = 0;
    ASSERT_EQ(VYGetComponentProperty(m.handler, FourCC("pnfo"), FourCC("list"), sizeof list, &list, &used), kErrNone);
    ASSERT_NE(list, nullptr);
    const BKIndex n = BKDataGetLength(list);
    // The list is an array of 20-byte rows of big-endian words: the class at 0, the id at 4, and
    // the word checked below at 16. A length that is no multiple of 20 would make the loop read
    // past the end.
    ASSERT_EQ(n % 20, 0);
    ASSERT_GE(n, static_cast<BKIndex>(TrackPropertyListBytes()));
    // A set, because the list may name a pair more than once, while the dictionary is compared by
    // its number of distinct pairs.
    std::set<std::pair<OSType, OSType>> listed;
    const UInt8* p = BKDataGetBytePtr(list);
    for (BKIndex i = 0; i < n; i += 20) listed.insert({LoadBE32(p + i), LoadBE32(p + i + 4)});
    // The handler's own 340 bytes close the list, its first row the chapter list.
    const UInt8* own = p + n - TrackPropertyListBytes();
    // 340 bytes are 17 rows of 20. A property added to the handler's own table changes this
    // number.
    EXPECT_EQ(TrackPropertyListBytes(), 340);
    EXPECT_EQ(LoadBE32(own), FourCC("chap"));
    EXPECT_EQ(LoadBE32(own + 4), FourCC("clst"));
    EXPECT_EQ(LoadBE32(own + 16), 0x68u);
    // Both p and own point into the list's bytes, so it is released after the last read through
    // them.
    BKRelease(list);
    BKDictionaryRef dict = nullptr;
    ASSERT_EQ(VYGetComponentProperty(m.handler, FourCC("intf"), FourCC("iprp"), sizeof dict, &dict, &used), kErrNone);
    BKStringRef key = BKStringCreateWithCString(nullptr, "Properties", kBKStringEncodingUTF8);
    // The array is borrowed from the dictionary: it is not released here, and the dictionary has
    // to outlive its last use.
    auto props = static_cast<BKArrayRef>(BKDictionaryGetValue(dict, key));
    BKRelease(key);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(static_cast<size_t>(BKArrayGetCount(props)), listed.size());
    BKRelease(dict);
}

// ---- Text properties ----

TEST(TextProperties, AlignmentSelectionShadowFlagsAndScrollAsTables) {
    PropMovie m({{"twenty characters ok", 600}});
    struct Align {
        SInt16 value;
        UInt16 alignment;
    };
    // The property returns the number it was given, while the style set stores a code of its own:
    // -1 becomes 3, 1 becomes 2 and 0 becomes 1. The unknown 5 also becomes 1 in the style set but
    // still reads back as 5.
    for (const Align& a : {Align{-1, 3}, Align{1, 2}, Align{0, 1}, Align{5, 1}}) {
        SInt16 v = a.value;
        ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertyAlignment, &v, 2), kErrNone);
        SInt16 back = 99;
        ASSERT_EQ(TextMediaGetTextProperty(m.handler, 0, kTextPropertyAlignment, &back, 2), kErrNone);
        EXPECT_EQ(back, a.value);
        EXPECT_EQ(LoadBE16(StyleSetOf(m.R()).data() + textstyle::kHorizontalAlignment), a.alignment) << a.value;
    }
    struct Sel {
        UInt32 s, e, ws, we;
    };
    // The end is held to the text's 20 characters first, then the start to that end. So 2,30
    // becomes 2,20, and 40,50 becomes 20,20. For 10,5 the start drops to 5, and the two are not
    // swapped.
    for (const Sel& c : {Sel{10, 5, 5, 5}, Sel{2, 30, 2, 20}, Sel{40, 50, 20, 20}, Sel{3, 7, 3, 7}}) {
        UInt32 v[2] = {c.s, c.e};
        ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertySelection, v, 8), kErrNone);
        UInt32 back[2] = {};
        ASSERT_EQ(TextMediaGetTextProperty(m.handler, 0, kTextPropertySelection, back, 8), kErrNone);
        EXPECT_EQ(back[0], c.ws) << c.s << "," << c.e;
        EXPECT_EQ(back[1], c.we) << c.s << "," << c.e;
    }
    // Property 12: the sample's shadow and the style set's.
    TextMediaDropShadow shadow{3, 4, 100};
    ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertyDropShadow, &shadow, 6), kErrNone);
    Bytes set = StyleSetOf(m.R());
    // The transparency is widened from 8 to 16 bits by multiplying by 0x101: 100 gives 0x6464, and
    // 255 would give exactly 0xFFFF.
    EXPECT_EQ(LoadBE16(set.data() + textstyle::kShadowAlpha), 100 * 0x101);
    EXPECT_EQ(LoadBE16(set.data() + textstyle::kShadowColor), 0x7FFF);
    // The matrix is 3 x 3 with 4 bytes an entry, so bytes 24 and 28 begin its last row, the x and
    // then the y shift. The structure has v before h, so the 4 comes first here and the 3 second.
    EXPECT_EQ(LoadBE32(set.data() + textstyle::kShadowMatrix + 24), static_cast<UInt32>(Long2Fix(4)));
    EXPECT_EQ(LoadBE32(set.data() + textstyle::kShadowMatrix + 28), static_cast<UInt32>(Long2Fix(3)));
    TextMediaDropShadow back{};
    ASSERT_EQ(TextMediaGetTextProperty(m.handler, 0, kTextPropertyDropShadow, &back, 6), kErrNone);
    EXPECT_EQ(back.v, 3);
    EXPECT_EQ(back.h, 4);
    EXPECT_EQ(back.transparency, 100);
    // 300 times 0x101 is 77100, more than 16 bits hold. The alpha has to stop at 0xFFFF and not
    // wrap around to 11564.
    shadow.transparency = 300;
    ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertyDropShadow, &shadow, 6), kErrNone);
    EXPECT_EQ(LoadBE16(StyleSetOf(m.R()).data() + textstyle::kShadowAlpha), 0xFFFF);
    // Property 13: flags with the drop shadow turn the set's shadow on.
    ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertyDisplayFlags, Value(0x1000), 0), kErrNone);
    EXPECT_EQ(LoadBE32(StyleSetOf(m.R()).data() + textstyle::kFlags), textstyle::kSetDropShadow);
    UInt32 flags = 0;
    ASSERT_EQ(TextMediaGetTextProperty(m.handler, 0, kTextPropertyDisplayFlags, &flags, 4), kErrNone);
    EXPECT_EQ(flags, 0x1000u);
    // The new flags replace the old ones as a whole. Setting 1 drops 0x1000, which clears the
    // style set's shadow, and hides the text.
    ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertyDisplayFlags, Value(1), 0), kErrNone);
    EXPECT_EQ(LoadBE32(StyleSetOf(m.R()).data() + textstyle::kFlags), 0u);
    EXPECT_TRUE(m.g->hidden);
}

TEST(TextProperties, RelativeScrollStaysWithinTheTrack) {
    PropMovie m({{"abc", 600}});
    TextSampleData* r = m.R();
    // A draw box 50 pixels past the track's right edge.
    r->drawBox[0] = Long2Fix(m.g->trackBox.left);
    r->drawBox[2] = Long2Fix(m.g->trackBox.right + 50);
    struct Case {
        SInt16 v, h;
        SInt32 left;  // the box's left afterwards
    };
    // The rows add up, so their order matters. From 0, -20 gives -20; a further -100 is cut at
    // -50; +10 gives -40; +100 stops at 0, and a second +100 stays there. A vertical delta leaves
    // the left edge where it is.
    const Case cases[] = {{0, -20, -20}, {0, -100, -50}, {0, 10, -40}, {0, 100, 0}, {0, 100, 0}, {5, 0, 0}};
    for (const Case& c : cases) {
        Point delta{c.v, c.h};
        ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, 15, &delta, 4), kErrNone);
        // The record is fetched again on each round, as the call before it may have changed the
        // sample.
        EXPECT_EQ(FixRound(m.R()->drawBox[0]), m.g->trackBox.left + c.left) << c.v << "," << c.h;
    }
}

TEST(TextProperties, StylesOverTheSelection) {
    PropMovie m({{"Hello world", 600}});
    // Face, size and colour apply to the selection, so "world" is selected before any of them is
    // set.
    UInt32 sel[2] = {6, 11};
    ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertySelection, sel, 8), kErrNone);
    ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertyFace, Value(1), 0), kErrNone);
    ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertySize, Value(30), 0), kErrNone);
    UInt16 red[3] = {0xFFFF, 0, 0};
    ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertyTextColor, red, 6), kErrNone);
    SInt32 face = 0, size = 0;
    ASSERT_EQ(TextMediaGetTextProperty(m.handler, 0, kTextPropertyFace, &face, 4), kErrNone);
    ASSERT_EQ(TextMediaGetTextProperty(m.handler, 0, kTextPropertySize, &size, 4), kErrNone);
    EXPECT_EQ(face, 1);
    EXPECT_EQ(size, 30);
    TextMediaStyleProperty style{};
    // The combined style property has to agree with the single ones set above; it is 12 bytes in
    // all.
    ASSERT_EQ(TextMediaGetTextProperty(m.handler, 0, kTextPropertyStyle, &style, 12), kErrNone);
    EXPECT_EQ(style.red, 0xFFFF);
    EXPECT_EQ(style.size, 30);
    // An empty selection at the start reads the style there, which must still be the plain one of
    // "Hello ".
    sel[0] = sel[1] = 0;
    ASSERT_EQ(TextMediaSetTextProperty(m.handler, 0, kTextPropertySelection, sel, 8), kErrNone);
    ASSERT_EQ(TextMediaGetTextProperty(m.handler, 0, kTextPropertyFace, &face, 4), kErrNone);
    EXPECT_EQ(face, 0);
    const Bytes set = StyleSetOf(m.R());
    // Three changes over one range make a single run: "Hello " and "world". The second reaches the
    // end of the text, so no third run follows.
    EXPECT_EQ(LoadBE32(set.data() + textstyle::kRunCount), 2u);
}

// ---- The chapter list ----

struct Chapter {
    // The unit depends on the source: the movie's time scale when read from the handler's or the
    // movie's list, milliseconds when read from ffprobe or the tool. Convert before comparing the
    // two.
    SInt32 start, end;
    SInt16 language;
    // Tells an entry without a "Name" from one whose name is an empty string; name is empty in
    // both cases.
    bool named;
    std::string name;
};

// Returns -99 when the key is missing, which none of the tests expects, so an absent number can't
// pass for a valid 0. The value is borrowed from the dictionary, and the key is released here.
SInt32 Number32(BKDictionaryRef d, const char* name) {
    BKStringRef key = BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8);
    auto n = static_cast<BKNumberRef>(BKDictionaryGetValue(d, key));
    BKRelease(key);
    SInt32 v = -99;
    if (n) BKNumberGetValue(n, kBKNumberSInt32Type, &v);
    return v;
}
std::vector<Chapter> ChaptersOf(BKArrayRef list) {
    std::vector<Chapter> out;
    for (BKIndex i = 0; i < BKArrayGetCount(list); ++i) {
        auto d = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(list, i));
        Chapter c{Number32(d, "StartTime"), Number32(d, "EndTime"), static_cast<SInt16>(Number32(d, "Language")),
                  false, ""};
        BKStringRef key = BKStringCreateWithCString(nullptr, "Name", kBKStringEncodingUTF8);
        auto s = static_cast<BKStringRef>(BKDictionaryGetValue(d, key));
        BKRelease(key);
        // A missing name is no failure: the entry keeps its times and is added with named false.
        if (s) {
            char buffer[256] = {};
            c.named = BKStringGetCString(s, buffer, sizeof buffer, kBKStringEncodingUTF8);
            c.name = buffer;
        }
        out.push_back(c);
    }
    return out;
}
// Copies the list into plain structures and releases it, so callers hold no reference. A null list
// gives an empty vector, and the tests then fail at their size check.
std::vector<Chapter> ListOf(ComponentInstance handler, VYStatus want = kErrNone) {
    BKArrayRef list = nullptr;
    ByteCount used = 0;
    EXPECT_EQ(VYGetComponentProperty(handler, FourCC("chap"), FourCC("clst"), sizeof list, &list, &used), want);
    if (!list) return {};
    std::vector<Chapter> out = ChaptersOf(list);
    BKRelease(list);
    return out;
}

TEST(TextChapterList, EndTimesFollowTheNextSamples) {
    PropMovie m({{"One", 600}, {"Two", 600}, {"Three", 600}});
    const std::vector<Chapter> list = ListOf(m.handler);
    ASSERT_EQ(list.size(), 3u);
    // Each end is the next chapter's start. The last chapter has no successor and ends with the
    // track, at 1800.
    const SInt32 starts[] = {0, 600, 1200}, ends[] = {600, 1200, 1800};
    const char* names[] = {"One", "Two", "Three"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].start, starts[i]);
        EXPECT_EQ(list[i].end, ends[i]);
        EXPECT_EQ(list[i].name, names[i]);
        EXPECT_EQ(list[i].language, 0);
    }
    // Kept while the seeds stay; a new edit builds it again.
    BKArrayRef cache = m.g->chapterListCache;
    EXPECT_EQ(ListOf(m.handler).size(), 3u);
    EXPECT_EQ(m.g->chapterListCache, cache);
    // This repeats the first 600 units of the media at the track's end, with no new sample. The
    // fourth chapter is therefore named "One" again and ends at 2400.
    ASSERT_EQ(InsertMediaIntoTrack(m.track, 1800, 0, 600, kFixed1), kErrNone);
    const std::vector<Chapter> longer = ListOf(m.handler);
    ASSERT_EQ(longer.size(), 4u);
    EXPECT_EQ(longer[3].start, 1800);
    EXPECT_EQ(longer[3].end, 2400);
    EXPECT_EQ(longer[3].name, "One");
}

TEST(TextChapterList, StoredLengthsPastTheSampleGiveNoName) {
    PropMovie m({{"Fine", 600}});
    Bytes bad = Sample("Short");
    // The length stands in the sample's first two bytes. It now claims 500 where the text has 5
    // characters, so a reader that trusted it would run past the block.
    StoreBE16(bad.data(), 500);  // a length past the sample
    Handle d = HandleOf(TextDescription());
    Handle s = HandleOf(bad);
    TimeValue at = -1;
    ASSERT_EQ(BeginMediaEdits(m.media), kErrNone);
    ASSERT_EQ(AddMediaSample(m.media, s, 0, static_cast<UInt32>(bad.size()), 600, d, 1, 0, &at), kErrNone);
    ASSERT_EQ(EndMediaEdits(m.media), kErrNone);
    DisposeHandle(d);
    DisposeHandle(s);
    // The media time that AddMediaSample returned is the edit's source. The chapter lands at 600
    // in the track, straight after "Fine".
    ASSERT_EQ(InsertMediaIntoTrack(m.track, 600, at, 600, kFixed1), kErrNone);
    const std::vector<Chapter> list = ListOf(m.handler);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].named);
    EXPECT_FALSE(list[1].named);
    // The damaged sample loses its name, not its place: times come from the sample table and not
    // from the sample's bytes.
    EXPECT_EQ(list[1].end, 1200);
}

// A data handler that has only the first `available` bytes of its data: it reports them and hands
// everything else to the real handler of the same data.
struct Loading {
    // The state is static because Dispatch does not use its storage argument. The test has to set
    // real before a call is forwarded, and available before it is asked for.
    static inline ComponentInstance real = nullptr;
    static inline SInt32 available = 0;
    static inline int localSets = 0;  // ('dhlr', '!loc') set to true
    static VYStatus Dispatch(ComponentParameters* p, void*) {
        switch (p->what) {
        case kComponentSetComponentPropertySelect:
            // The parameters are the class, the id, the size and the address of the data. The &&
            // chain reads through that address just for this one property, where it points to a
            // byte. The call is refused either way; the counter is the sole effect.
            if (FromComponentSlot<OSType>(p->params[0]) == FourCC("dhlr") &&
                FromComponentSlot<OSType>(p->params[1]) == FourCC("!loc") &&
                *FromComponentSlot<const UInt8*>(p->params[3]) == 1)
                ++localSets;
            return kErrPropertyNotSupported;
        // Answered here, as forwarding them would open or close the real handler, which the test
        // opens and closes itself.
        case kComponentOpenSelect:
        case kComponentCloseSelect: return kErrNone;
        case kComponentCanDoSelect:
            // The available size is claimed even if the real handler lacks that call. Every other
            // question goes to the real handler, because nearly all the calls end up there.
            return FromComponentSlot<SInt16>(p->params[0]) == kDataHGetAvailableFileSizeSelect
                       ? 1
                       : CallComponentCanDo(real, FromComponentSlot<SInt16>(p->params[0]));
        // The real handler's flags are not passed on; none are reported.
        case kDataHGetInfoFlagsSelect: *FromComponentSlot<UInt32*>(p->params[0]) = 0; return kErrNone;
        case kDataHGetAvailableFileSizeSelect: *FromComponentSlot<SInt32*>(p->params[0]) = available; return kErrNone;
        default: return DelegateComponentCall(p, real);
        }
    }
};

TEST(TextChapterList, AMovieStillLoadingHasNamelessEntriesAndIsBuiltAgain) {
    PropMovie m({{"One", 600}, {"Two", 600}, {"Three", 600}});
    // Static, so a repeated run of the test in one process uses the same registration.
    static Component registered = RegisterComponentWithEntry(
        {{FourCC("dhlr"), FourCC("tLod"), FourCC("test"), 0, 0}, Loading::Dispatch, "Loading", nullptr, 0x10000});
    ASSERT_NE(registered, nullptr);
    ComponentInstance mine = nullptr;
    ASSERT_EQ(MediaGetDataHandler(m.handler, 1, &mine), kErrNone);
    ASSERT_NE(mine, nullptr);
    // A second handler is opened on the same file to be the real one, apart from the one the media
    // already has.
    ASSERT_EQ(OpenADataHandler(m.ref, FourCC("url "), nullptr, 0, nullptr, kDataHCanRead, &Loading::real), kErrNone);
    // Only the first sample's bytes are there.
    SInt32 offset = 0, size = 0;
    ASSERT_EQ(GetMediaSampleReference(m.media, &offset, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                                      nullptr),
              kErrNone);
    // Counts from the start of the file to the end of the first sample, so the two samples written
    // after it lie beyond what is available.
    Loading::available = offset + size;
    ComponentInstance loading = OpenComponent(registered);
    ASSERT_EQ(MediaChangeDataHandler(m.handler, 1, loading), kErrNone);
    TimeValue loaded = -1;
    ASSERT_EQ(GetMaxLoadedTimeInMovie(m.movie, &loaded), kErrNone);
    // Just the first sample is loaded, and it lasts 600.
    EXPECT_EQ(loaded, 600);
    std::vector<Chapter> list = ListOf(m.handler);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].named);
    EXPECT_FALSE(list[1].named);
    EXPECT_FALSE(list[2].named);
    // The end times are complete even now, as they need the sample table and not the text.
    EXPECT_EQ(list[2].end, 1800);
    // A list with missing names must not be kept, or later requests would go on returning it after
    // the data arrive.
    EXPECT_EQ(m.g->chapterListCache, nullptr);
    // Told before the first sample it reads that the data are wanted here; its refusal is ignored.
    EXPECT_EQ(Loading::localSets, 1);
    // Everything arrives: the next request builds the list again, with every name.
    Loading::available = 0x7FFFFFFF;
    list = ListOf(m.handler);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].name, "Three");
    EXPECT_NE(m.g->chapterListCache, nullptr);
    // The movie's data handler forwards to real, so the movie has to go before real is closed.
    // Clearing the member keeps PropMovie's destructor from disposing the movie again.
    DisposeMovie(m.movie);
    m.movie = nullptr;
    CloseComponent(Loading::real);
    Loading::real = nullptr;
}

// ffprobe's -show_chapters -of compact lines: start and end (in 1/1000 s) and title.
std::vector<Chapter> FfprobeChapters(const std::string& path) {
    // A file that can't be opened gives an empty vector, which the callers' size checks then
    // compare with a filled list.
    std::ifstream in(path);
    std::vector<Chapter> out;
    for (std::string line; std::getline(in, line);) {
        Chapter c{0, 0, 0, true, ""};
        std::stringstream fields(line);
        // Fields are split at each '|', so a title in the fixture must not contain one.
        for (std::string f; std::getline(fields, f, '|');) {
            // Searching backwards from position 0 can match just at the start of the field. The
            // prefix includes the '=', so ffprobe's start_time= is not taken for start=.
            if (f.rfind("start=", 0) == 0) c.start = std::stoi(f.substr(6));
            if (f.rfind("end=", 0) == 0) c.end = std::stoi(f.substr(4));
            if (f.rfind("tag:title=", 0) == 0) c.name = f.substr(10);
        }
        out.push_back(c);
    }
    return out;
}

TEST(TextChapterList, FfmpegChaptersAsFfprobeShowsThemAndAsAMovieProperty) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Movie movie = nullptr;
    SInt16 id = 0;
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef((kDir + "chapters.mov").c_str(), &ref), kErrNone);
    ASSERT_EQ(NewMovieFromDataRef(&movie, 0, &id, ref, FourCC("url ")), kErrNone);
    DisposeHandle(ref);
    ComponentInstance handler = nullptr;
    // Track indices start at 1. The loop ends at the first text track, as handler is then no
    // longer null.
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie) && !handler; ++i) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, i));
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type == kTextMediaType) handler = GetMediaHandler(media);
    }
    ASSERT_NE(handler, nullptr);
    const std::vector<Chapter> want = FfprobeChapters(kDir + "chapters.txt");
    const std::vector<Chapter> got = ListOf(handler);
    const double scale = GetMovieTimeScale(movie);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << i;
        // The movie's time scale need not divide into whole milliseconds, so the converted times
        // may differ by rounding. One millisecond is allowed.
        EXPECT_NEAR(got[i].start / scale * 1000, want[i].start, 1) << i;
        EXPECT_NEAR(got[i].end / scale * 1000, want[i].end, 1) << i;
    }
    BKArrayRef list = nullptr;
    ByteCount used = 0;
    ASSERT_EQ(VYGetMovieProperty(movie, kMoviePropertyClassChapters, kMoviePropertyChapterList, sizeof list, &list,
                                 &used),
              kErrNone);
    ASSERT_NE(list, nullptr);
    // The movie property answers in the same units as the handler, so these times are compared
    // exactly.
    const std::vector<Chapter> viaMovie = ChaptersOf(list);
    BKRelease(list);
    ASSERT_EQ(viaMovie.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(viaMovie[i].name, got[i].name);
        EXPECT_EQ(viaMovie[i].start, got[i].start);
        EXPECT_EQ(viaMovie[i].end, got[i].end);
    }
    DisposeMovie(movie);
}

// The chapter names of ffmpeg's .mov of accented, Japanese, Chinese and Greek cues (3GPP samples in UTF-8
// under a 'text' description in the 3GPP layout) are ffmpeg's texts of the cues; the samples ffmpeg writes
// over the gaps are chapters without a name.
TEST(TextChapterList, NamesOfCuesUnderATextDescriptionInThe3gppLayout) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::vector<SrtCue> cues = ReadSrt(kDir + "timed_intl.srt");
    ASSERT_EQ(cues.size(), 3u);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, (kDir + "timed_intl.mov").c_str(), 0), kErrNone);
    ASSERT_EQ(GetMovieTrackCount(movie), 1);
    const std::vector<Chapter> list = ListOf(GetMediaHandler(GetTrackMedia(GetMovieIndTrack(movie, 1))));
    const double scale = GetMovieTimeScale(movie);
    size_t named = 0;
    for (const Chapter& c : list) {
        // Entries without a name are the gaps between cues. They are skipped without counting, so
        // named stays the index of the next cue.
        if (c.name.empty()) continue;
        // Has to stop the test, as the next lines index cues with named.
        ASSERT_LT(named, cues.size());
        EXPECT_NEAR(c.start / scale, cues[named].start, 0.001) << named;
        EXPECT_EQ(c.name, cues[named].text) << named;
        ++named;
    }
    // The loop alone would pass on an empty list; this makes sure that each cue was found.
    EXPECT_EQ(named, cues.size());
    DisposeMovie(movie);
}

// ---- vistrel text ----

TEST(TextChaptersTool, ChaptersAndSamplesAsFfprobeShowsThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    const std::string file = kDir + "chapters.mov";
    const std::vector<Chapter> want = FfprobeChapters(kDir + "chapters.txt");
    // The fixture's samples have to match its chapters, so both outputs are held against the same
    // list. The option brings its own leading space because it is appended to the quoted path.
    for (const char* option : {" --chapters", ""}) {
        const ToolRun run = RunVistrel("text " + ShellQuoted(file) + option);
        ASSERT_EQ(run.status, 0) << option;
        std::istringstream in(run.out);
        std::vector<Chapter> got;
        for (std::string line; std::getline(in, line);) {
            // The text starts after the first tab. A tab within a title does no harm, as the
            // search stops at the first one.
            const size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << line;
            double a = 0, b = 0;
            int n = 0, start = 0, other = 0;
            if (*option) {
                ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf %d %d", &n, &a, &b, &start, &other), 5) << line;
                // Adding 0.5 rounds to the nearest millisecond. A plain cast cuts off the
                // fraction, so a product a hair under 2000 would become 1999.
                got.push_back({static_cast<SInt32>(a * 1000 + 0.5), static_cast<SInt32>(b * 1000 + 0.5), 0, true,
                               line.substr(tab + 1)});
            } else {
                // Without the option a line has no leading number, and its second value is a
                // duration. The end is therefore the sum of the two, rounded once.
                ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %d %d", &a, &b, &start, &other), 4) << line;
                got.push_back({static_cast<SInt32>(a * 1000 + 0.5), static_cast<SInt32>((a + b) * 1000 + 0.5), 0, true,
                               line.substr(tab + 1)});
            }
        }
        ASSERT_EQ(got.size(), want.size()) << option;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].name, want[i].name) << option << i;
            EXPECT_EQ(got[i].start, want[i].start) << option << i;
            EXPECT_EQ(got[i].end, want[i].end) << option << i;
        }
    }
    // A file that is no movie: one line, status 1.
    ScopedTempDir dir;
    const std::string broken = dir.Join("broken.mov");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the tool opens it.
    std::ofstream(broken) << "not a movie at all";
    const ToolRun bad = RunVistrel("text " + ShellQuoted(broken) + " --chapters", true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(std::count(bad.out.begin(), bad.out.end(), '\n'), 1) << bad.out;
}

// ffmpeg's 3GPP cues copied sample for sample, with their description, into a text track of a file
// of ours: `vistrel text` lists, through the handler, what ffmpeg's -f srt prints of them.
TEST(TextChaptersTool, CuesThroughTheHandlerAsFfmpegsSrt) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::string source = kDir + "timed_plain.mp4";
    Movie cuesMovie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&cuesMovie, source.c_str(), 0), kErrNone);
    Media cues = nullptr;
    for (SInt32 t = 1; t <= GetMovieTrackCount(cuesMovie) && !cues; ++t) {
        Media m = GetTrackMedia(GetMovieIndTrack(cuesMovie, t));
        OSType type = 0;
        GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        // The source's cues may be in a text or in a subtitle track; the copy below is made as a
        // text track in both cases.
        if (type == kTextMediaType || type == FourCC("sbtl")) cues = m;
    }
    ASSERT_NE(cues, nullptr);
    Handle d = NewHandle(0);
    GetMediaSampleDescription(cues, 1, d);
    // Makes sure that the box fields written next lie inside the description.
    ASSERT_GE(GetHandleSize(d), 46);
    // ffmpeg leaves the default box empty; ours is the track's rectangle.
    StoreBE16(reinterpret_cast<UInt8*>(*d) + kTx3gDefaultBox + 4, 60);
    StoreBE16(reinterpret_cast<UInt8*>(*d) + kTx3gDefaultBox + 6, 320);
    ScopedTempDir dir;
    const std::string copy = dir.Join("cues.mov");
    {
        Handle ref = nullptr;
        ASSERT_EQ(VYNewFileURLDataRef(copy.c_str(), &ref), kErrNone);
        DataHandler storage = nullptr;
        Movie movie = nullptr;
        ASSERT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie),
                  kErrNone);
        // With the source's media time scale, the sample durations can be copied without
        // conversion or rounding.
        const VYTimeScale scale = GetMediaTimeScale(cues);
        // At 1000 units a second movie times are milliseconds, so the tool's whole-number columns
        // can be compared directly with the times ffmpeg prints.
        SetMovieTimeScale(movie, 1000);
        Track track = NewMovieTrack(movie, Long2Fix(320), Long2Fix(60), 0);
        Media media = NewTrackMedia(track, kTextMediaType, scale, ref, FourCC("url "));
        ASSERT_EQ(BeginMediaEdits(media), kErrNone);
        // Samples count from 1 and are added in order. The empty ones that fill the gaps are
        // copied as well; without them later cues would move forward.
        for (SInt32 n = 1; n <= GetMediaSampleCount(cues); ++n) {
            TimeValue at = 0, duration = 0;
            SampleNumToMediaTime(cues, n, &at, &duration);
            Handle data = NewHandle(0);
            SInt32 size = 0;
            ASSERT_EQ(GetMediaSample(cues, data, 0, &size, at, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
                      kErrNone);
            ASSERT_EQ(AddMediaSample(media, data, 0, static_cast<UInt32>(size), duration, d, 1, 0, nullptr), kErrNone);
            DisposeHandle(data);
        }
        ASSERT_EQ(EndMediaEdits(media), kErrNone);
        ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixed1), kErrNone);
        // The movie itself is written to the file here, after the samples. Without it the tool
        // would find media data but no tracks.
        ASSERT_EQ(AddMovieToStorage(movie, storage), kErrNone);
        ASSERT_EQ(CloseMovieStorage(storage), kErrNone);
        DisposeMovie(movie);
        DisposeHandle(ref);
    }
    DisposeHandle(d);
    DisposeMovie(cuesMovie);

    // ffmpeg's cues: start and end in ms, the lines joined by \n.
    struct Cue {
        int start, end;
        std::string text;
    };
    // -nostdin keeps ffmpeg from reading the test's own input, and -v error keeps its output down
    // to errors and the cues.
    const ToolRun srt = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(source) + " -f srt -");
    ASSERT_EQ(srt.status, 0);
    std::vector<Cue> want;
    {
        std::istringstream in(srt.out);
        std::string line;
        while (std::getline(in, line)) {
            int h1, m1, s1, f1, h2, m2, s2, f2;
            // Anything but a time line, such as a cue's number, fails to give all eight fields and
            // is passed over.
            if (std::sscanf(line.c_str(), "%d:%d:%d,%d --> %d:%d:%d,%d", &h1, &m1, &s1, &f1, &h2, &m2, &s2, &f2) != 8)
                continue;
            // For example, 00:01:02,500 becomes ((0 * 60 + 1) * 60 + 2) * 1000 + 500 = 62500.
            Cue c{((h1 * 60 + m1) * 60 + s1) * 1000 + f1, ((h2 * 60 + m2) * 60 + s2) * 1000 + f2, ""};
            // ffmpeg ends its lines with CR LF.
            while (std::getline(in, line) && !line.empty() && line != "\r") {
                if (line.back() == '\r') line.pop_back();
                // This is a backslash and an n, two characters, not a line break: the tool prints
                // one line for each sample, so it has to write breaks within the text that way.
                c.text += (c.text.empty() ? "" : "\\n") + line;
            }
            want.push_back(c);
        }
    }
    // Guards against a parser that finds nothing, which would let two empty lists compare as
    // equal.
    ASSERT_GE(want.size(), 3u);
    const ToolRun run = RunVistrel("text " + ShellQuoted(copy));
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<Cue> got;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        double a = 0, b = 0;
        long long start = 0, duration = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lld %lld", &a, &b, &start, &duration), 4) << line;
        const std::string text = line.substr(line.find('\t') + 1);
        if (text.empty()) continue;  // the gaps between cues
        // The times come from the whole-number columns, so no rounding is needed here; start plus
        // duration is the end that ffmpeg prints.
        got.push_back({static_cast<int>(start), static_cast<int>(start + duration), text});
    }
    ASSERT_EQ(got.size(), want.size()) << run.out;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << i;
        EXPECT_EQ(got[i].start, want[i].start) << i;
        EXPECT_EQ(got[i].end, want[i].end) << i;
    }
}

}  // namespace
