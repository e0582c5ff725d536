// The media element array: its atoms written and read back (checked byte by byte by a dumper of the
// container), the element times of the edge cases, the relayout of a presentation's movie tracks after
// one of them changes length, and hostile atoms (loops, references past the array, huge offsets, more
// elements than the atoms can index).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "smil/timing/media_element_array.h"
#include "tests/support/test_media_handler.h"

// The cases name, by designated initializers, only the fields they set; the rest keep their defaults,
// which GCC's missing-initializer warning does not take into account.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

using namespace smil;

constexpr uint32_t kNone = kNoMediaElement;
constexpr uint8_t kBegin = kMediaElementFromBegin;
constexpr uint8_t kEnd = kMediaElementFromEnd;

struct Time {
    uint32_t element;
    uint8_t kind;
    int32_t offset;
};

Handle Times(const std::vector<Time>& times) {
    if (times.empty()) return nullptr;
    Handle h = NewHandleClear(static_cast<Size>(times.size() * kMediaElementTimeEntrySize));
    for (size_t i = 0; i < times.size(); ++i)
        StoreTimeEntry(reinterpret_cast<uint8_t*>(*h) + i * kMediaElementTimeEntrySize, times[i].element,
                       times[i].kind, times[i].offset);
    return h;
}

std::vector<Time> TimesOf(Handle h) {
    std::vector<Time> out;
    for (SInt32 i = 0; i < TimeEntryCount(h); ++i) {
        const uint8_t* e = reinterpret_cast<const uint8_t*>(*h) + i * kMediaElementTimeEntrySize;
        out.push_back({TimeEntryElementIndex(e), TimeEntryKind(e), TimeEntryOffset(e)});
    }
    return out;
}

bool operator==(const Time& a, const Time& b) {
    return a.element == b.element && a.kind == b.kind && a.offset == b.offset;
}

// An element as the importer fills it.
struct Spec {
    SInt32 trackID;
    std::vector<Time> start, end, fill;
    UInt8 scaleToEnd = 0, endIsDuration = 0;
    UInt32 clipIn = kMediaElementNoClip, clipOut = kMediaElementNoClip, repeat = 1;
    bool hasEnd = false;  // end times present (an empty list still writes 'end ')
};

MediaElementArray Make(const std::vector<Spec>& specs) {
    if (specs.empty()) return nullptr;
    MediaElementArray a = NewHandleClear(static_cast<Size>(specs.size() * sizeof(MediaElement)));
    MediaElement* el = MediaElements(a);
    for (size_t i = 0; i < specs.size(); ++i) {
        const Spec& s = specs[i];
        el[i].trackID = s.trackID;
        el[i].startTimes = Times(s.start);
        el[i].endTimes = Times(s.end);
        el[i].fillTimes = Times(s.fill);
        el[i].scaleToEnd = s.scaleToEnd;
        el[i].endIsDuration = s.endIsDuration;
        el[i].clipIn = s.clipIn;
        el[i].clipOut = s.clipOut;
        el[i].repeat = s.repeat;
        el[i].start = el[i].end = el[i].laidOutDuration = kMediaElementNotComputed;
    }
    return a;
}

std::string FourCCText(OSType t) {
    return {static_cast<char>(t >> 24), static_cast<char>(t >> 16), static_cast<char>(t >> 8), static_cast<char>(t)};
}

// The container's tree under `parent`: "type id[data hex]" for leaves, "type id{children}" for others.
std::string Dump(VYAtomContainer c, VYAtom parent) {
    std::string out;
    VYAtom child = 0;
    while (VYNextChildAnyType(c, parent, child, &child) == kErrNone && child != 0) {
        VYAtomType type = 0;
        VYAtomID id = 0;
        VYGetAtomTypeAndID(c, child, &type, &id);
        if (!out.empty()) out += ' ';
        out += FourCCText(type) + std::to_string(id);
        if (VYCountChildrenOfType(c, child, 0) > 0) {
            out += "{" + Dump(c, child) + "}";
            continue;
        }
        int32_t size = 0;
        Ptr data = nullptr;
        if (VYGetAtomDataPtr(c, child, &size, &data) == kErrNone && size > 0) {
            out += '[';
            char hex[3];
            for (int32_t i = 0; i < size; ++i) {
                std::snprintf(hex, sizeof hex, "%02x", static_cast<uint8_t>(data[i]));
                out += hex;
            }
            out += ']';
        }
    }
    return out;
}

// A container with an empty 'mmdp' parent, as the importer writes the array into.
struct Container {
    VYAtomContainer c = nullptr;
    VYAtom parent = 0;
    Container() {
        EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
        EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, kMovieMediaElementArrayAtomType, 1, 1, 0, nullptr,
                                &parent),
                  kErrNone);
    }
    ~Container() { VYDisposeAtomContainer(c); }
};

struct ArrayHolder {
    MediaElementArray a = nullptr;
    ~ArrayHolder() { DisposeMediaElementArray(a); }
};

// Atoms flattened by hand, for containers no writer makes.
struct Node {
    OSType type;
    int32_t id;
    std::vector<uint8_t> data;
    std::vector<Node> children;
};
Node Leaf(OSType type, std::vector<uint8_t> data) {
    return {type, 1, std::move(data), {}};
}
std::vector<uint8_t> Word(uint32_t v) {
    std::vector<uint8_t> w(4);
    StoreBE32(w.data(), v);
    return w;
}
std::vector<uint8_t> Entry(uint32_t element, uint8_t kind, int32_t offset) {
    std::vector<uint8_t> e(kMediaElementTimeEntrySize);
    StoreTimeEntry(e.data(), element, kind, offset);
    return e;
}
void FlattenInto(const Node& n, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + kContainerAtomHeaderSize);
    if (n.children.empty()) out.insert(out.end(), n.data.begin(), n.data.end());
    for (const Node& c : n.children) FlattenInto(c, out);
    uint8_t* h = out.data() + at;
    StoreBE32(h, static_cast<uint32_t>(out.size() - at));
    StoreBE32(h + 4, n.type);
    StoreBES32(h + 8, n.id);
    StoreBE16(h + 12, 0);
    StoreBE16(h + 14, static_cast<uint16_t>(n.children.size()));
    StoreBE32(h + 16, 0);
}
std::vector<uint8_t> Flatten(const std::vector<Node>& top) {
    std::vector<uint8_t> out(kAtomContainerHeaderSize, 0);
    FlattenInto(Node{FourCC("sean"), 1, {}, top}, out);
    return out;
}

TEST(MediaElementArray, WritesTheAtomsOfTheTableAndReadsThemBack) {
    // A seq of a video and a title, a par child with a fill, an anchor on the video and the background.
    const std::vector<Spec> specs = {
        {.trackID = 1, .start = {{kNone, kBegin, 0}}, .clipIn = 0, .clipOut = 600, .repeat = 1},
        {.trackID = 2, .start = {{0, kEnd, 0}}, .end = {{kNone, kBegin, 1500}, {0, kEnd, 200}},
         .scaleToEnd = 1, .endIsDuration = 1, .repeat = 0, .hasEnd = true},
        {.trackID = 3, .start = {{0, kBegin, 300}, {1, kBegin, -100}}, .fill = {{1, kEnd, 0}}, .repeat = 2},
        {.trackID = 4, .start = {{0, kBegin, 0}}, .end = {{0, kEnd, 0}}, .hasEnd = true},
        {.trackID = 5, .repeat = 1},
    };
    ArrayHolder in{Make(specs)};
    Container box;
    ASSERT_EQ(BuildAtomFromMediaElementArray(box.c, box.parent, in.a), kErrNone);
    const std::string want =
        "melm1{tkID1[00000001] strt1[ffffffff000000000000] sIn 1[00000000] sOut1[00000258] rept1[00000001]} "
        "melm2{tkID1[00000002] strt1[00000000010000000000] "
        "end 1{eval1[ffffffff0000000005dc] eval2[000000000100000000c8] scal1[01] isdu1[01]} rept1[00000000]} "
        "melm3{tkID1[00000003] strt1[0000000000000000012c] strt2[000000010000ffffff9c] "
        "fval1[00000001010000000000] rept1[00000002]} "
        "melm4{tkID1[00000004] strt1[00000000000000000000] end 1{eval1[00000000010000000000] scal1[00] isdu1[00]} "
        "rept1[00000001]} "
        "melm5{tkID1[00000005] rept1[00000001]}";
    EXPECT_EQ(Dump(box.c, box.parent), want);

    ArrayHolder out;
    ASSERT_EQ(BuildMediaElementArrayFromAtom(box.c, box.parent, &out.a), kErrNone);
    ASSERT_EQ(MediaElementCount(out.a), 5);
    const MediaElement* el = MediaElements(out.a);
    for (size_t i = 0; i < specs.size(); ++i) {
        SCOPED_TRACE(i);
        const Spec& s = specs[i];
        EXPECT_EQ(el[i].trackID, s.trackID);
        EXPECT_EQ(TimesOf(el[i].startTimes), s.start);
        EXPECT_EQ(TimesOf(el[i].endTimes), s.end);
        EXPECT_EQ(TimesOf(el[i].fillTimes), s.fill);
        EXPECT_EQ(el[i].endTimes != nullptr, s.hasEnd);
        EXPECT_EQ(el[i].scaleToEnd, s.scaleToEnd);
        EXPECT_EQ(el[i].endIsDuration, s.endIsDuration);
        // Absent clips read as 0.
        EXPECT_EQ(el[i].clipIn, s.clipIn == kMediaElementNoClip ? 0u : s.clipIn);
        EXPECT_EQ(el[i].clipOut, s.clipOut == kMediaElementNoClip ? 0u : s.clipOut);
        EXPECT_EQ(el[i].repeat, s.repeat);
        EXPECT_EQ(el[i].start, -1);
        EXPECT_EQ(el[i].end, -1);
        EXPECT_EQ(el[i].laidOutDuration, -1);
    }
    // Dependents: who refers to whom (not to itself), once each.
    auto deps = [&](SInt32 i) {
        std::vector<SInt32> v;
        if (Handle h = el[i].dependents)
            v.assign(reinterpret_cast<SInt32*>(*h), reinterpret_cast<SInt32*>(*h) + GetHandleSize(h) / 4);
        return v;
    };
    EXPECT_EQ(deps(0), (std::vector<SInt32>{1, 2, 3}));
    EXPECT_EQ(deps(1), (std::vector<SInt32>{2}));
    EXPECT_TRUE(deps(2).empty());
    EXPECT_TRUE(deps(4).empty());
    EXPECT_EQ(TrackIDToElementIndex(out.a, 3), 2);
    EXPECT_EQ(TrackIDToElementIndex(out.a, 9), -1);
    EXPECT_EQ(TrackIDToElementIndex(nullptr, 1), -1);

    // Transitive dependents: from element 1, what hangs on it directly or through others.
    Handle list = nullptr;
    ASSERT_EQ(AddDependentsToList(&list, out.a, el[0].dependents), kErrNone);
    EXPECT_EQ(GetHandleSize(list), 3 * 4);
    EXPECT_TRUE(IsDependentInList(list, 3));
    EXPECT_FALSE(IsDependentInList(list, 0));
    EXPECT_FALSE(IsDependentInList(nullptr, 0));
    DisposeHandle(list);
}

TEST(MediaElementArray, AnEmptyArrayWritesNothingAndReadsBackAsNone) {
    Container box;
    ASSERT_EQ(BuildAtomFromMediaElementArray(box.c, box.parent, nullptr), kErrNone);
    EXPECT_EQ(VYCountChildrenOfType(box.c, box.parent, 0), 0);
    MediaElementArray a = reinterpret_cast<MediaElementArray>(1);
    ASSERT_EQ(BuildMediaElementArrayFromAtom(box.c, box.parent, &a), kErrNone);
    EXPECT_EQ(a, nullptr);
    UInt8 changed = 7;
    EXPECT_EQ(ProcessMovieChangedMessage(nullptr, nullptr, &changed), kErrNone);
    EXPECT_EQ(changed, 0);
    DisposeMediaElementArray(nullptr);
}

TEST(MediaElementArray, AFailedWriteAddsNothing) {
    // A 'melm' of ID 2 already under the parent: the second element's atom clashes, and the caller's
    // container is left as it was.
    ArrayHolder in{Make({{.trackID = 1}, {.trackID = 2}})};
    Container box;
    ASSERT_EQ(VYInsertChild(box.c, box.parent, kMediaElementAtomType, 2, 1, 0, nullptr, nullptr), kErrNone);
    const std::string before = Dump(box.c, kParentAtomIsContainer);
    EXPECT_NE(BuildAtomFromMediaElementArray(box.c, box.parent, in.a), kErrNone);
    EXPECT_EQ(Dump(box.c, kParentAtomIsContainer), before);
    EXPECT_EQ(HGetState(in.a) & kHandleLockedBit, 0);  // the array's lock state given back
}

// Element times: movie-free elements (no end times reach the tracks only in the relayout test).
TEST(MediaElementArray, ElementTimesFollowTheirReferences) {
    struct Case {
        const char* name;
        std::vector<Spec> specs;
        SInt32 element;
        TimeValue start, end;
    };
    const Case cases[] = {
        {"the later of an absolute time and another's end",
         {{1, {}, {{kNone, kBegin, 700}}, {}, 0, 0, 0, 0, 1, true},
          {2, {}, {{kNone, kBegin, 900}}, {}, 0, 0, 0, 0, 1, true},
          {3, {}, {{kNone, kBegin, 1400}}, {}, 0, 0, 0, 0, 1, true},
          {4, {{kNone, kBegin, 1000}}, {{kNone, kBegin, 1800}}, {}, 0, 0, 0, 0, 1, true},
          {5, {{kNone, kBegin, 2000}, {3, kEnd, 500}}, {{kNone, kBegin, 3000}}, {}, 0, 0, 0, 0, 1, true}},
         4, 2300, 3000},
        {"all negative times give 0",
         {{1, {{kNone, kBegin, -5}, {kNone, kBegin, -7}}, {{kNone, kBegin, -3}}, {}, 0, 0, 0, 0, 1, true}},
         0, 0, 0},
        {"end is duration: the first end entry's offset after the start",
         {{1, {{kNone, kBegin, 250}}, {{kNone, kBegin, 1500}, {kNone, kBegin, 99999}}, {}, 0, 1, 0, 0, 1, true}},
         0, 250, 1750},
        {"an index past the array is the offset alone",
         {{1, {{7, kEnd, 400}}, {{1, kBegin, 600}}, {}, 0, 0, 0, 0, 1, true}}, 0, 400, 600},
        {"another reference kind is the offset alone",
         {{1, {{kNone, kBegin, 50}}, {{kNone, kBegin, 100}}, {}, 0, 0, 0, 0, 1, true},
          {2, {{0, 2, 300}}, {{0, 9, 40}}, {}, 0, 0, 0, 0, 1, true}},
         1, 300, 40},
        {"sums are held to 32 bits",
         {{1, {{kNone, kBegin, INT32_MAX}}, {{kNone, kBegin, 1}}, {}, 0, 0, 0, 0, 1, true},
          {2, {{0, kBegin, INT32_MAX}}, {{0, kBegin, INT32_MIN}}, {}, 0, 1, 0, 0, 1, true}},
         1, INT32_MAX, -1},
        {"a begin hanging on itself through another counts as 0 where the loop closes",
         {{1, {{1, kEnd, 100}}, {{kNone, kBegin, 5000}}, {}, 0, 0, 0, 0, 1, true},
          {2, {{0, kBegin, 200}}, {{0, kBegin, 300}}, {}, 0, 0, 0, 0, 1, true}},
         0, 400, 5000},
        {"an end hanging on its own end",
         {{1, {{kNone, kBegin, 10}}, {{0, kEnd, 30}}, {}, 0, 0, 0, 0, 1, true}}, 0, 10, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrayHolder a{Make(c.specs)};
        EXPECT_EQ(GetStart(nullptr, a.a, c.element), c.start);
        EXPECT_EQ(GetEnd(nullptr, a.a, c.element), c.end);
        // Cached: the fields hold what was computed, and the in-progress marks are gone.
        EXPECT_EQ(MediaElements(a.a)[c.element].start, c.start);
        for (SInt32 i = 0; i < MediaElementCount(a.a); ++i) EXPECT_EQ(MediaElements(a.a)[i].evaluating, 0);
    }
    ArrayHolder a{Make({{.trackID = 1, .fill = {{kNone, kBegin, -4}}}, {.trackID = 2}})};
    EXPECT_EQ(GetFill(nullptr, a.a, 0), 0);
    EXPECT_EQ(GetFill(nullptr, a.a, 1), 0);
    EXPECT_EQ(GetStart(nullptr, a.a, 5), 0);  // no such element
}

// A presentation movie (time scale 600) of 'moov' tracks, each playing `length` of its media from its
// offset.
struct Presentation {
    Movie movie = NewMovie(0);
    std::vector<Track> tracks;
    explicit Presentation(const std::vector<TimeValue>& lengths) {
        SetMovieTimeScale(movie, 600);
        for (TimeValue length : lengths) {
            Track t = NewMovieTrack(movie, 0, 0, 0);
            Media m = NewTrackMedia(t, FourCC("moov"), 600, nullptr, 0);
            VYSetMediaDuration64(m, 100000);
            EXPECT_EQ(InsertMediaIntoTrack(t, 0, 0, length, 0x10000), kErrNone);
            tracks.push_back(t);
        }
    }
    ~Presentation() { DisposeMovie(movie); }
    std::vector<std::pair<TimeValue, TimeValue>> Layout() const {
        std::vector<std::pair<TimeValue, TimeValue>> out;
        for (Track t : tracks) out.push_back({GetTrackOffset(t), GetTrackDuration(t)});
        return out;
    }
};

using Layout = std::vector<std::pair<TimeValue, TimeValue>>;  // offset, duration of each track

TEST(MediaElementArray, RelayoutMovesAndCutsTheChangedElementAndWhatHangsOnIt) {
    Presentation p({1000, 600, 2000, 300});
    // 0: from 0 to its media's end; 1: after 0; 2: 100 after 1 begins, cut at 1's end; 3: at 50, on its
    // own; 4: its track is missing, after 0.
    ArrayHolder a{Make({
        {.trackID = 1, .start = {{kNone, kBegin, 0}}},
        {.trackID = 2, .start = {{0, kEnd, 0}}},
        {.trackID = 3, .start = {{1, kBegin, 100}}, .end = {{1, kEnd, 0}}, .hasEnd = true},
        {.trackID = 4, .start = {{kNone, kBegin, 50}}},
        {.trackID = 99, .start = {{0, kEnd, 0}}},
    })};
    for (SInt32 i = 0; i < 5; ++i) {
        const MediaElement* el = MediaElements(a.a);
        MarkAllAsDependent(a.a, i, el[i].startTimes);
        MarkAllAsDependent(a.a, i, el[i].endTimes);
    }
    UInt8 changed = 0;
    ASSERT_EQ(ProcessMovieChangedMessage(p.movie, a.a, &changed), kErrNone);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(p.Layout(), (Layout{{0, 1000}, {1000, 1600}, {1100, 1600}, {50, 350}}));
    EXPECT_EQ(MediaElements(a.a)[4].start, 1000);  // laid out as a dependent, with no track
    EXPECT_EQ(VYGetMoviePrivateInfo(p.movie, kMoviePrivateDeferChanges), 0);

    // Nothing moved since: nothing to do.
    ASSERT_EQ(ProcessMovieChangedMessage(p.movie, a.a, &changed), kErrNone);
    EXPECT_EQ(changed, 0);

    // The first track's media grows by 200 while the third element plays, 200 into it.
    const TrackEditInfo before3 = [&] {
        TrackEditInfo e{};
        GetTrackEditInfo(p.tracks[3], 2, &e);
        return e;
    }();
    ASSERT_EQ(InsertMediaIntoTrack(p.tracks[0], -1, 1000, 200, 0x10000), kErrNone);
    SetMovieTimeValue(p.movie, 1300);
    ASSERT_EQ(ProcessMovieChangedMessage(p.movie, a.a, &changed), kErrNone);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(p.Layout(), (Layout{{0, 1200}, {1200, 1800}, {1300, 1800}, {50, 350}}));
    EXPECT_EQ(MediaElements(a.a)[4].start, 1200);
    EXPECT_EQ(GetMovieTime(p.movie, nullptr), 1500);  // the third element goes on from the same point
    TrackEditInfo after3{};
    GetTrackEditInfo(p.tracks[3], 2, &after3);
    EXPECT_EQ(after3.mediaTime, before3.mediaTime);  // the fourth, independent, is left alone
    EXPECT_EQ(after3.trackDuration, before3.trackDuration);
}

// While the relayout edits the tracks, the movie's 'dbcs' setting is 1, so that the movie-in-movie
// handler, which hears each edit, leaves its own rebuilding for after; it is 0 again at the end.
TEST(MediaElementArray, TracksAreEditedWithChangesDeferred) {
    TestMediaHandler handler(FourCC("moov"), "Test movie handler");
    Presentation p({1000, 600});
    std::vector<SInt32> seen;
    handler.onNotification = [&](SInt16 selector) {
        if (selector == kMediaTrackEditedAtTimeSelect)
            seen.push_back(VYGetMoviePrivateInfo(p.movie, kMoviePrivateDeferChanges));
    };
    ArrayHolder a{Make({{.trackID = 1, .start = {{kNone, kBegin, 0}}},
                        {.trackID = 2, .start = {{0, kEnd, 0}}, .end = {{0, kEnd, 200}}, .hasEnd = true}})};
    UInt8 changed = 0;
    ASSERT_EQ(ProcessMovieChangedMessage(p.movie, a.a, &changed), kErrNone);
    EXPECT_EQ(p.Layout(), (Layout{{0, 1000}, {1000, 1200}}));
    ASSERT_FALSE(seen.empty());
    for (SInt32 v : seen) EXPECT_EQ(v, 1);
    EXPECT_EQ(VYGetMoviePrivateInfo(p.movie, kMoviePrivateDeferChanges), 0);
    handler.onNotification = nullptr;
}

TEST(MediaElementArray, RelayoutScalesToTheEndAndToTheFill) {
    struct Case {
        const char* name;
        Spec spec;
        TimeValue offset, duration;
    };
    const Case cases[] = {
        {"scaled to end at its end", {.trackID = 1, .start = {{kNone, kBegin, 100}},
                                       .end = {{kNone, kBegin, 600}}, .scaleToEnd = 1, .hasEnd = true},
         100, 600},
        {"cut at its end", {.trackID = 1, .start = {{kNone, kBegin, 100}}, .end = {{kNone, kBegin, 600}},
                             .hasEnd = true},
         100, 600},
        {"an end not after the start is cut, not scaled to nothing",
         {.trackID = 1, .start = {{kNone, kBegin, 500}}, .end = {{kNone, kBegin, 400}}, .scaleToEnd = 1,
          .hasEnd = true},
         500, 500},
        {"stretched to its fill", {.trackID = 1, .start = {{kNone, kBegin, 50}}, .end = {{kNone, kBegin, 250}},
                                    .fill = {{kNone, kBegin, 1000}}, .scaleToEnd = 1, .hasEnd = true},
         50, 1000},
        {"no fill stretch when cut", {.trackID = 1, .start = {{kNone, kBegin, 50}}, .end = {{kNone, kBegin, 250}},
                                       .fill = {{kNone, kBegin, 1000}}, .hasEnd = true},
         50, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Presentation p({2000});
        ArrayHolder a{Make({c.spec})};
        UInt8 changed = 0;
        ASSERT_EQ(ProcessMovieChangedMessage(p.movie, a.a, &changed), kErrNone);
        EXPECT_EQ(p.Layout(), (Layout{{c.offset, c.duration}}));
        EXPECT_EQ(MediaElements(a.a)[0].laidOutDuration, c.duration);
        ASSERT_EQ(ProcessMovieChangedMessage(p.movie, a.a, &changed), kErrNone);
        EXPECT_EQ(changed, 0) << "a laid-out track stays laid out";
    }
}

// Atoms no importer writes: the reader and the relayout end, without reading outside the array.
TEST(MediaElementArray, HostileAtomsEndSafely) {
    // Loops of every kind, references past the array and offsets at the ends of the range.
    {
        ArrayHolder in{Make({
            {.trackID = 1, .start = {{1, kEnd, INT32_MAX}}, .end = {{0, kEnd, INT32_MIN}}, .hasEnd = true},
            {.trackID = 2, .start = {{0, kBegin, 1}, {0xFFFFFFFE, kEnd, 5}}, .end = {{2, kBegin, 0}},
             .hasEnd = true},
            {.trackID = 1, .start = {{2, kBegin, 0}, {1, kEnd, -1}}, .end = {{0, kEnd, 1}}, .endIsDuration = 1,
             .hasEnd = true},
        })};
        Container box;
        ASSERT_EQ(BuildAtomFromMediaElementArray(box.c, box.parent, in.a), kErrNone);
        ArrayHolder out;
        ASSERT_EQ(BuildMediaElementArrayFromAtom(box.c, box.parent, &out.a), kErrNone);
        Presentation p({900, 900});
        UInt8 changed = 0;
        EXPECT_EQ(ProcessMovieChangedMessage(p.movie, out.a, &changed), kErrNone);
        EXPECT_EQ(changed, 1);
        for (Track t : p.tracks) {
            EXPECT_GE(GetTrackOffset(t), 0);
            EXPECT_GE(GetTrackDuration(t), GetTrackOffset(t));
        }
    }
    // Short and long atom data: a 'tkID' of 2 bytes, a time entry of 3 bytes and one of 40.
    {
        Container box;
        VYAtom melm = 0;
        ASSERT_EQ(VYInsertChild(box.c, box.parent, kMediaElementAtomType, 1, 1, 0, nullptr, &melm), kErrNone);
        const uint8_t two[2] = {0x12, 0x34};
        const uint8_t three[3] = {0xFF, 0xFF, 0xFF};
        uint8_t forty[40];
        memset(forty, 0xEE, sizeof forty);
        ASSERT_EQ(VYInsertChild(box.c, melm, kMediaElementTrackIDAtomType, 1, 1, 2, two, nullptr), kErrNone);
        ASSERT_EQ(VYInsertChild(box.c, melm, kMediaElementStartAtomType, 1, 1, 3, three, nullptr), kErrNone);
        ASSERT_EQ(VYInsertChild(box.c, melm, kMediaElementStartAtomType, 2, 2, 40, forty, nullptr), kErrNone);
        ArrayHolder out;
        ASSERT_EQ(BuildMediaElementArrayFromAtom(box.c, box.parent, &out.a), kErrNone);
        ASSERT_EQ(MediaElementCount(out.a), 1);
        EXPECT_EQ(MediaElements(out.a)[0].trackID, 0x12340000);
        EXPECT_EQ(TimeEntryCount(MediaElements(out.a)[0].startTimes), 2);
        EXPECT_EQ(GetStart(nullptr, out.a, 0), 0);
    }
    // As many 'melm' atoms as a parent can hold (65,535: its child count is 16 bits), more than the
    // atoms' 16-bit indexes reach, each starting when the one before ends: the elements that can be
    // indexed are read, and their chain is evaluated without deep recursion.
    {
        const uint32_t n = 65535;
        std::vector<Node> elements(n);
        for (uint32_t i = 0; i < n; ++i) {
            elements[i] = {kMediaElementAtomType, static_cast<int32_t>(i + 1), {}, {}};
            elements[i].children.push_back(Leaf(kMediaElementTrackIDAtomType, Word(i + 1)));
            elements[i].children.push_back(Leaf(kMediaElementStartAtomType, Entry(i ? i - 1 : kNone, kEnd, 1)));
            Node end{kMediaElementEndAtomType, 1, {}, {Leaf(kMediaElementEndValueAtomType, Entry(i, kBegin, 2))}};
            elements[i].children.push_back(end);
        }
        const std::vector<uint8_t> bytes = Flatten({Node{kMovieMediaElementArrayAtomType, 1, {}, elements}});
        VYAtomContainer c = nullptr;
        ASSERT_EQ(VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), &c), kErrNone);
        const VYAtom parent = VYFindChildByIndex(c, kParentAtomIsContainer, kMovieMediaElementArrayAtomType, 1, nullptr);
        // Bounded in the thread's own processor time, which the machine's load leaves alone (the
        // whole chain takes a fraction of a second of it).
        const double t0 = ThreadSeconds();
        ArrayHolder out;
        ASSERT_EQ(BuildMediaElementArrayFromAtom(c, parent, &out.a), kErrNone);
        ASSERT_EQ(MediaElementCount(out.a), INT16_MAX);
        EXPECT_EQ(GetEnd(nullptr, out.a, INT16_MAX - 1), 3 * INT16_MAX);
        EXPECT_LT(ThreadSeconds() - t0, 60.0);
        VYDisposeAtomContainer(c);
        // The writer refuses an array the atoms cannot index, and adds nothing.
        ArrayHolder big{Make(std::vector<Spec>(INT16_MAX + 1, Spec{.trackID = 1}))};
        Container box;
        EXPECT_EQ(BuildAtomFromMediaElementArray(box.c, box.parent, big.a), kErrParam);
        EXPECT_EQ(VYCountChildrenOfType(box.c, box.parent, 0), 0);
    }
}

}  // namespace
