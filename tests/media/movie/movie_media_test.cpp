// The movie media handler ('mhlr'/'moov'): its frame (selectors, Close, hints, the shared 'flsc'
// state), the sample's settings and the data reference table, and child movies loaded from
// parents written by our atom writers, whose children ffmpeg made (make_children.sh): reuse,
// relative references, MIME types, wrappers, and the hostile samples that must not load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/internet_config.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/moviemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "media/movie/movie_media.h"
#include "tests/support/controller_double.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/temp_dir.h"

namespace {

using vistrel::test::ControllerDouble;
using vistrel::test::MovieMediaSample;
using vistrel::test::MovieMediaSampleSpec;
using vistrel::test::WriteMovieMediaMovie;

const std::string kData = std::string(VISTREL_TEST_DATA "/moviemedia/");

// ffprobe's duration of a child, in seconds.
double ProbedSeconds(const std::string& name) {
    const std::string text = ReadFileBytes(kData + name + ".txt");
    const size_t at = text.find("duration=");
    return at == std::string::npos ? -1 : std::stod(text.substr(at + 9));
}

class MovieMedia : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        follow_ = VYGetMoviesFollowDataReferences();
        VYSetMoviesFollowDataReferences(true);
        namespace fs = std::filesystem;
        fs::copy_file(kData + "child2s.mov", dir_.Join("child2s.mov"));
        fs::create_directory(dir_.Join("sub"));
        fs::copy_file(kData + "sub/child10s.mov", dir_.Join("sub/child10s.mov"));
    }
    void TearDown() override {
        DisposeMovie(parent_);
        VYSetMoviesFollowDataReferences(follow_);
    }
    // Writes the parent beside the children and reads it back; the handler of its movie track.
    ComponentInstance Parent(const std::vector<MovieMediaSampleSpec>& samples, const std::string& name = "parent.mov") {
        EXPECT_TRUE(WriteMovieMediaMovie(dir_.Join(name), samples));
        EXPECT_EQ(VYNewMovieFromPath(&parent_, dir_.Join(name).c_str(), 0), kErrNone);
        if (!parent_) return nullptr;
        track_ = GetMovieIndTrackType(parent_, 1, kMovieMediaSubType);
        EXPECT_NE(track_, nullptr);
        return track_ ? GetMediaHandler(GetTrackMedia(track_)) : nullptr;
    }
    static MovieMediaGlobals* Globals(ComponentInstance h) {
        return static_cast<MovieMediaGlobals*>(GetComponentInstanceStorage(h));
    }
    // Loads the child of the sample under track time t into the slot, as the scheduling does.
    static VYStatus Load(ComponentInstance h, TimeValue t, int slot = 0) {
        return moviemedia::GetMovieAtMediaTime(Globals(h), t, slot, 0, nullptr);
    }
    static Movie Child(ComponentInstance h) {
        Movie m = nullptr;
        EXPECT_EQ(MovieMediaGetMovie(h, &m), kErrNone);
        return m;
    }
    ScopedTempDir dir_;
    Movie parent_ = nullptr;
    Track track_ = nullptr;
    Boolean follow_ = false;
};

// ---- Frame ----

TEST_F(MovieMedia, SelectorsAnsweredHereOrByTheBase) {
    ComponentInstance h = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kMediaHandlerComponentType, kMovieMediaSubType, &h), kErrNone);
    EXPECT_EQ(CallComponentVersion(h), static_cast<VYStatus>(kMovieMediaHandlerVersion));
    ComponentInstance base = Globals(h)->base;
    ASSERT_NE(base, nullptr);
    struct Case {
        SInt16 selector;
        VYStatus canDo;  // -1: whatever the base answers
    };
    for (const Case& c : {Case{0x501, 1}, Case{0x10b, 1}, Case{0x106, 1}, Case{0x502, -1}, Case{0x565, -1},
                          Case{0x572, -1}, Case{0x100, -1}}) {
        const VYStatus expected = c.canDo >= 0 ? c.canDo : CallComponentCanDo(base, c.selector);
        EXPECT_EQ(CallComponentCanDo(h, c.selector), expected) << std::hex << c.selector;
    }
    // The marked selectors are refused here, never reaching the base; 0x502 is the base's.
    Size size = 4;
    UInt8 data[4] = {};
    EXPECT_EQ(MediaGetPublicInfo(h, FourCC("idfq"), data, &size), kErrBadComponentSelector);
    EXPECT_EQ(MediaEmptySampleCache(h, 1, 1), kErrBadComponentSelector);
    EXPECT_EQ(MediaSetHandlerCapabilities(h, 0, 0), kErrNone);
    // No child: null answers, and null outputs are refused.
    Movie m = reinterpret_cast<Movie>(1);
    ComponentInstance controller = reinterpret_cast<ComponentInstance>(1);
    EXPECT_EQ(MovieMediaGetMovie(h, &m), kErrNone);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(MovieMediaGetMovieController(h, &controller), kErrNone);
    EXPECT_EQ(controller, nullptr);
    EXPECT_EQ(MovieMediaGetMovie(h, nullptr), kErrParam);
    Boolean has = false;
    EXPECT_EQ(MediaHasCharacteristic(h, FourCC("prlp"), &has), kErrNone);
    EXPECT_TRUE(has);
    Str255 name{};
    SInt32 language = -1;
    EXPECT_EQ(MediaGetName(h, name, 0, &language), kErrNone);
    EXPECT_EQ(language, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Movie");
    // Close with no child, no audio context and no element array.
    EXPECT_EQ(CloseComponent(h), kErrNone);
}

TEST_F(MovieMedia, AudioPropertiesAnswerLaterUntilTheFormatIsKnown) {
    ComponentInstance h = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kMediaHandlerComponentType, kMovieMediaSubType, &h), kErrNone);
    for (OSType id : {FourCC("strf"), FourCC("tlay")}) {
        ComponentValueType type = 0;
        ByteCount size = 1;
        UInt32 flags = 0;
        EXPECT_EQ(VYGetComponentPropertyInfo(h, FourCC("audi"), id, &type, &size, &flags), kErrNone);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(flags, 4u);
        UInt8 buffer[64];
        EXPECT_EQ(VYGetComponentProperty(h, FourCC("audi"), id, sizeof buffer, buffer, &size), kErrNotAvailableYet);
    }
    Globals(h)->streamFormat.mSampleRate = 48000;
    UInt8 small[8];
    ByteCount used = 0;
    EXPECT_EQ(VYGetComponentProperty(h, FourCC("audi"), FourCC("strf"), sizeof small, small, &used),
              kErrPropertySizeMismatch);
    AudioStreamBasicDescription format{};
    EXPECT_EQ(VYGetComponentProperty(h, FourCC("audi"), FourCC("strf"), sizeof format, &format, &used), kErrNone);
    EXPECT_EQ(used, sizeof format);
    EXPECT_EQ(format.mSampleRate, 48000);
    CloseComponent(h);
}

// ---- The sample's settings ----

TEST_F(MovieMedia, SampleSettingsTakeTheirDefaults) {
    MovieMediaSample bare;
    bare.URL(1, "child2s.mov");
    MovieSampleSettings s{};
    ASSERT_EQ(moviemedia::ReadSampleSettings(bare.container, &s), kErrNone);
    EXPECT_EQ(s.dataRefID, 1);
    EXPECT_TRUE(s.hasDataRef);
    EXPECT_EQ(s.dataRefType, FourCC("url "));
    EXPECT_EQ(s.prerollSeconds, 15);
    EXPECT_EQ(s.fit, 0u);
    EXPECT_EQ(s.backgroundColor.red, 0xC000);
    EXPECT_EQ(s.backgroundColor.blue, 0xC000);
    EXPECT_FALSE(s.hasPosition || s.hasSize || s.hasClipBegin || s.slaveTime || s.loop);
    EXPECT_EQ(s.mimeType[0], 0);

    MovieMediaSample full;
    full.URL(2, "a.mov").Long(FourCC("ddri"), 2).Byte(FourCC("slti"), 1).Byte(FourCC("slau"), 1)
        .Byte(FourCC("slgr"), 1).Byte(FourCC("sltr"), 1).Byte(FourCC("play"), 1).Byte(FourCC("loop"), 2)
        .Long(FourCC("prer"), 20).Clip(FourCC("clpb"), 1200, 600).Clip(FourCC("clpd"), 3000, 600)
        .Region(std::pair{10, 20}, std::pair{100, 200}, FourCC("meet")).Color(1, 2, 3).Byte(FourCC("enfs"), 1)
        .Text(FourCC("mime"), "video/mp4").Text(FourCC("altt"), std::string(300, 'x'));
    ASSERT_EQ(moviemedia::ReadSampleSettings(full.container, &s), kErrNone);
    EXPECT_EQ(s.dataRefID, 2);
    EXPECT_TRUE(s.hasDataRef);
    EXPECT_TRUE(s.slaveTime && s.slaveAudio && s.slaveGraphics && s.adoptDuration && s.autoPlay &&
                s.enableFrameStepping);
    EXPECT_EQ(s.loop, 2);
    EXPECT_EQ(s.prerollSeconds, 20);
    EXPECT_EQ(s.clipBegin.value, 1200);
    EXPECT_EQ(s.clipDuration.value, 3000);
    EXPECT_EQ(s.clipDuration.scale, 600);
    EXPECT_TRUE(s.hasPosition && s.hasSize);
    EXPECT_EQ(s.regionTop, 10);
    EXPECT_EQ(s.regionWidth, 200);
    EXPECT_EQ(s.fit, FourCC("meet"));
    EXPECT_EQ(s.backgroundColor.green, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.mimeType + 1), s.mimeType[0]), "video/mp4");
    EXPECT_EQ(s.altText[0], 255);  // at most 255 characters count

    // 'fit ' at the root counts only without 'regi'; half a position is no position.
    MovieMediaSample rootFit;
    rootFit.Raw(FourCC("fit "), 1, {'s', 'l', 'i', 'c'});
    ASSERT_EQ(moviemedia::ReadSampleSettings(rootFit.container, &s), kErrNone);
    EXPECT_EQ(s.fit, FourCC("slic"));
    EXPECT_FALSE(s.hasDataRef);
    MovieMediaSample half;
    half.Region(std::nullopt, std::pair{5, 6}, 0);
    ASSERT_EQ(moviemedia::ReadSampleSettings(half.container, &s), kErrNone);
    EXPECT_FALSE(s.hasPosition);
    EXPECT_TRUE(s.hasSize);
}

TEST_F(MovieMedia, URLEncodingKeepsTheSafeCharacters) {
    struct Case {
        std::string in;
        bool plus;
        std::string out;
    };
    for (const Case& c : {Case{"a b", true, "a+b"}, Case{"a b", false, "a%20b"}, Case{"x&y", true, "x%26y"},
                          Case{"\xE9", true, "%E9"}, Case{"Az09*+-./@_", true, "Az09*+-./@_"},
                          Case{"\x1F~", true, "%1F%7E"}, Case{"", true, ""}}) {
        Handle out = nullptr;
        ASSERT_EQ(moviemedia::URLEncode(c.in.data(), c.in.size(), c.plus, &out), kErrNone);
        EXPECT_EQ(std::string(*out, static_cast<size_t>(GetHandleSize(out))), c.out) << c.in;
        DisposeHandle(out);
    }
}

TEST_F(MovieMedia, DataReferenceTableByIDAndByIndex) {
    ComponentInstance h = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kMediaHandlerComponentType, kMovieMediaSubType, &h), kErrNone);
    Handle a = NewHandle(3), b = NewHandle(2);
    std::memcpy(*a, "abc", 3);
    std::memcpy(*b, "xy", 2);
    EXPECT_EQ(MovieMediaSetChildMovieDataReference(h, 0, FourCC("url "), a), kErrParam);
    EXPECT_EQ(MovieMediaSetChildMovieDataReference(h, 5, FourCC("url "), nullptr), kErrParam);
    ASSERT_EQ(MovieMediaSetChildMovieDataReference(h, 5, FourCC("alis"), a), kErrNone);
    ASSERT_EQ(MovieMediaSetChildMovieDataReference(h, 7, FourCC("url "), b), kErrNone);
    ASSERT_EQ(MovieMediaSetChildMovieDataReference(h, 5, FourCC("url "), b), kErrNone);  // replaces
    OSType type = 0;
    Handle got = nullptr;
    SInt32 id = 0;
    SInt16 index = 0;
    ASSERT_EQ(MovieMediaGetChildMovieDataReference(h, 5, 0, &type, &got, nullptr, &index), kErrNone);
    EXPECT_EQ(type, FourCC("url "));
    EXPECT_EQ(std::string(*got, 2), "xy");
    EXPECT_EQ(index, 2);
    DisposeHandle(got);
    ASSERT_EQ(MovieMediaGetChildMovieDataReference(h, 0, 1, &type, &got, &id, nullptr), kErrNone);
    EXPECT_EQ(id, 7);
    DisposeHandle(got);
    EXPECT_EQ(MovieMediaGetChildMovieDataReference(h, 9, 0, &type, &got, nullptr, nullptr), kErrBadDataRefIndex);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(MovieMediaGetChildMovieDataReference(h, 0, 0, &type, &got, nullptr, nullptr), kErrParam);
    EXPECT_EQ(MovieMediaGetChildMovieDataReference(h, 5, 0, nullptr, &got, nullptr, nullptr), kErrParam);
    // A reference of no bytes has no URL text to extend; a reference that is not a URL neither.
    Handle empty = NewHandle(0);
    ASSERT_EQ(MovieMediaSetChildMovieDataReference(h, 8, FourCC("url "), empty), kErrNone);
    EXPECT_EQ(MovieMediaLoadChildMovieFromDataReferenceWithVYListParams(h, 8, "a b"), kErrParam);
    ASSERT_EQ(MovieMediaSetChildMovieDataReference(h, 9, FourCC("alis"), a), kErrNone);
    EXPECT_EQ(MovieMediaLoadChildMovieFromDataReferenceWithVYListParams(h, 9, "a b"), kErrParam);
    EXPECT_EQ(MovieMediaLoadChildMovieFromDataReferenceWithVYListParams(h, 4, "a b"), kErrBadDataRefIndex);
    DisposeHandle(empty);
    DisposeHandle(a);
    DisposeHandle(b);
    CloseComponent(h);
}

// ---- Child movies ----

TEST_F(MovieMedia, ChildOfTheSampleLoadsFromARelativeURL) {
    MovieMediaSample s;
    s.URL(1, "sub/child10s.mov");
    ComponentInstance h = Parent({{s.Bytes(), 1200}});
    ASSERT_NE(h, nullptr);
    fprintf(stderr, "DBG before cur %p next %p\n", (void*)Globals(h)->curMovie, (void*)Globals(h)->nextMovie);
    ASSERT_EQ(Load(h, 0), kErrNone);
    Movie child = Child(h);
    fprintf(stderr, "DBG after cur %p adopt %d adopted %d ls %d\n", (void*)Globals(h)->curMovie, Globals(h)->curMovie->adoptDuration, Globals(h)->curMovie->durationAdopted, (int)Globals(h)->curMovie->loadState);
    ASSERT_NE(child, nullptr);
    EXPECT_NEAR(static_cast<double>(GetMovieDuration(child)) / GetMovieTimeScale(child), ProbedSeconds("sub/child10s"),
                0.05);
    EXPECT_EQ(GetMovieParentTrack(child), track_);
    const MovieMediaGlobals* g = Globals(h);
    EXPECT_EQ(g->childLoadAttempted, 1);
    EXPECT_EQ(g->curMovie->sampleTrackStart, 0);
    EXPECT_EQ(g->curMovie->sampleTrackEnd, GetTrackDuration(track_));  // no later sample
    EXPECT_EQ(g->curMovie->sampleNumber, 1);
    EXPECT_EQ(g->curMovie->prerollSeconds, 15);
    EXPECT_EQ(g->curMovie->forceClip, 1);
    EXPECT_EQ(GetMovieCompositeBufferFlags(child), kMovieCompositeBufferRootOnly);
    // The anchor is where the child came from: the reference resolved in the parent's folder.
    Handle anchor = nullptr;
    OSType type = 0;
    ASSERT_EQ(GetMovieAnchorDataRef(child, &anchor, &type), kErrNone);
    EXPECT_EQ(type, FourCC("url "));
    EXPECT_NE(std::string(*anchor, static_cast<size_t>(GetHandleSize(anchor))).find("/sub/child10s.mov"),
              std::string::npos);
    DisposeHandle(anchor);
}

TEST_F(MovieMedia, SecondReferenceChosenByDdriBothInTheTable) {
    MovieMediaSample s;
    s.URL(1, "sub/child10s.mov").URL(2, "child2s.mov").Long(FourCC("ddri"), 2);
    ComponentInstance h = Parent({{s.Bytes(), 600}});
    ASSERT_EQ(Load(h, 0), kErrNone);
    Movie child = Child(h);
    ASSERT_NE(child, nullptr);
    EXPECT_NEAR(static_cast<double>(GetMovieDuration(child)) / GetMovieTimeScale(child), ProbedSeconds("child2s"), 0.05);
    for (SInt32 id : {1, 2}) {
        OSType type = 0;
        Handle ref = nullptr;
        EXPECT_EQ(MovieMediaGetChildMovieDataReference(h, id, 0, &type, &ref, nullptr, nullptr), kErrNone) << id;
        DisposeHandle(ref);
    }
}

TEST_F(MovieMedia, SameReferenceReusesTheOpenChildWithItsEditsRestored) {
    MovieMediaSample first, second;
    first.URL(1, "child2s.mov");
    second.URL(1, "child2s.mov").Long(FourCC("prer"), 4);
    ComponentInstance h = Parent({{first.Bytes(), 600}, {second.Bytes(), 600}});
    ASSERT_EQ(Load(h, 0), kErrNone);
    Movie child = Child(h);
    ASSERT_NE(child, nullptr);
    const TimeValue whole = GetMovieDuration(child);
    // Cut the child as a sample's clip settings do; reuse puts its edits back first.
    Track t = GetMovieIndTrack(child, 1);
    ASSERT_EQ(DeleteTrackSegment(t, 0, GetMovieTimeScale(child) / 2), kErrNone);
    ASSERT_NE(GetTrackDuration(t), whole);
    ASSERT_EQ(Load(h, 700), kErrNone);
    EXPECT_EQ(Child(h), child);  // one open, not two
    EXPECT_EQ(GetTrackDuration(t), whole);
    EXPECT_EQ(GetMovieDuration(child), whole);
    EXPECT_EQ(Globals(h)->curMovie->prerollSeconds, 4);
    EXPECT_EQ(Globals(h)->curMovie->sampleNumber, 2);
    // Loading the same sample into the next slot moves the open child there.
    ASSERT_EQ(moviemedia::GetMovieAtMediaTime(Globals(h), 700, 1, 0, nullptr), kErrNone);
    ASSERT_NE(Globals(h)->nextMovie, nullptr);
    EXPECT_EQ(Globals(h)->nextMovie->movie, child);
    EXPECT_EQ(Globals(h)->curMovie, nullptr);
}

TEST_F(MovieMedia, MIMETypesChooseTheWayTheChildIsMade) {
    struct Case {
        const char* mime;
        VYStatus status;
    };
    for (const Case& c : {Case{"VIDEO/Vistrel", kErrNone}, Case{"video/mp4", kErrNone},
                          Case{"application/x-nothing-opens-this", kErrCantFindHandler}}) {
        MovieMediaSample s;
        s.URL(1, "child2s.mov").Text(FourCC("mime"), c.mime);
        DisposeMovie(parent_);
        parent_ = nullptr;
        ComponentInstance h = Parent({{s.Bytes(), 600}});
        EXPECT_EQ(Load(h, 0), c.status) << c.mime;
        EXPECT_EQ(Child(h) != nullptr, c.status == kErrNone) << c.mime;
    }
    Boolean movie = true;
    SInt32 size = sizeof movie;
    EXPECT_EQ(VYGetMIMETypeInfo("Application/SMIL", kMIMEInfoIsMovieType, &movie, &size), kErrNone);
    EXPECT_FALSE(movie);
}

TEST_F(MovieMedia, WrapperIsUnwrappedAndLendsItsHref) {
    // wrapper.mov: one movie track with one sample holding 'dmbd', naming child2s.mov.
    MovieMediaSample inner;
    inner.URL(1, "child2s.mov").Raw(FourCC("dmbd"), 1, {});
    ASSERT_TRUE(WriteMovieMediaMovie(dir_.Join("wrapper.mov"), {{inner.Bytes(), 600}}));
    {
        Movie w = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&w, dir_.Join("wrapper.mov").c_str(), 0), kErrNone);
        const char href[] = "http://example.invalid/";
        ASSERT_EQ(SetUserDataItem(GetTrackUserData(GetMovieIndTrack(w, 1)), href, sizeof href, FourCC("href"), 1),
                  kErrNone);
        ASSERT_EQ(VYPutMovieIntoFile(w, dir_.Join("wrapper.mov").c_str()), kErrNone);
        DisposeMovie(w);
    }
    MovieMediaSample s;
    s.URL(1, "wrapper.mov").Text(FourCC("mime"), "video/vistrel");
    ComponentInstance h = Parent({{s.Bytes(), 600}});
    ASSERT_EQ(Load(h, 0), kErrNone);
    Movie child = Child(h);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetMovieIndTrackType(child, 1, kMovieMediaSubType), nullptr);
    EXPECT_NEAR(static_cast<double>(GetMovieDuration(child)) / GetMovieTimeScale(child), ProbedSeconds("child2s"), 0.05);
    EXPECT_EQ(CountUserDataType(GetTrackUserData(track_), FourCC("href")), 1);
    EXPECT_EQ(VYGetMoviePrivateInfo(parent_, FourCC("dbcs")), 0);
    // The chosen reference is now the inner one; the MIME type went with the wrapper.
    EXPECT_EQ(Globals(h)->curMovie->mimeType, nullptr);
}

TEST_F(MovieMedia, HostileSamplesLeaveTheSlotEmpty) {
    struct Case {
        const char* what;
        VYStatus status;
    };
    // A wrapper naming itself would load without end.
    MovieMediaSample self;
    self.URL(1, "self.mov").Raw(FourCC("dmbd"), 1, {});
    std::filesystem::create_directory(dir_.Join("inner"));
    ASSERT_TRUE(WriteMovieMediaMovie(dir_.Join("inner/self.mov"), {{self.Bytes(), 600}}));
    std::filesystem::copy_file(kData + "child2s.mov", dir_.Join("outside.mov"));
    const std::vector<std::pair<Case, std::vector<UInt8>>> cases = [&] {
        std::vector<std::pair<Case, std::vector<UInt8>>> v;
        MovieMediaSample noRef;
        noRef.Byte(FourCC("slti"), 1);
        v.push_back({{"no 'mmdr'", kErrBadDataRefIndex}, noRef.Bytes()});
        MovieMediaSample wrongID;
        wrongID.URL(1, "child2s.mov").Long(FourCC("ddri"), 3);
        v.push_back({{"'ddri' names no 'mmdr'", kErrBadDataRefIndex}, wrongID.Bytes()});
        MovieMediaSample handle;
        handle.Ref(1, FourCC("hndl"), std::string(sizeof(Handle), '\x01'));
        v.push_back({{"'hndl' reference", kErrPermission}, handle.Bytes()});
        MovieMediaSample pointer;
        pointer.Ref(1, FourCC("ptr "), std::string(2 * sizeof(void*), '\x01'));
        v.push_back({{"'ptr ' reference", kErrPermission}, pointer.Bytes()});
        MovieMediaSample climbs;
        climbs.URL(1, "../outside.mov");
        v.push_back({{"a child outside the movie's folder", kErrPermission}, climbs.Bytes()});
        MovieMediaSample wraps;
        wraps.URL(1, "self.mov");
        v.push_back({{"a wrapper naming itself", kErrChildMovieNesting}, wraps.Bytes()});
        v.push_back({{"not an atom container", kErrMalformedAtom}, {0, 0, 0, 9, 1, 2, 3}});
        return v;
    }();
    for (const auto& [c, bytes] : cases) {
        DisposeMovie(parent_);
        parent_ = nullptr;
        ComponentInstance h = Parent({{bytes, 600}}, "inner/parent.mov");
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Load(h, 0), c.status) << c.what;
        EXPECT_EQ(Child(h), nullptr) << c.what;
    }
}

TEST_F(MovieMedia, NoSampleAtOrAfterTheTimeGivesInvalidTime) {
    MovieMediaSample s;
    s.URL(1, "child2s.mov");
    ComponentInstance h = Parent({{s.Bytes(), 600}});
    ASSERT_EQ(Load(h, 0), kErrNone);
    ASSERT_NE(Child(h), nullptr);
    // Past the end there is still the sample before; an empty track has none.
    EXPECT_EQ(Load(h, 5000), kErrNone);
    ASSERT_EQ(DeleteTrackEdits(track_), kErrNone);
    EXPECT_EQ(Load(h, 0), kErrInvalidTime);
    EXPECT_EQ(Child(h), nullptr);  // the previous record in the slot is closed in every case
}

TEST_F(MovieMedia, ChildrenNestedTooDeepDoNotLoad) {
    MovieMediaSample s;
    s.URL(1, "child2s.mov");
    ComponentInstance h = Parent({{s.Bytes(), 600}});
    // Eight movies above the parent, each showing the one below in a track.
    std::vector<Movie> above;
    Movie below = parent_;
    for (int i = 0; i < 8; ++i) {
        Movie m = NewMovie(0);
        Track t = NewMovieTrack(m, 0, 0, 0);
        SetMovieParentTrack(below, t);
        above.push_back(m);
        below = m;
    }
    EXPECT_EQ(Load(h, 0), kErrChildMovieNesting);
    EXPECT_EQ(Child(h), nullptr);
    SetMovieParentTrack(above[6], nullptr);  // seven above: loads
    EXPECT_EQ(Load(h, 0), kErrNone);
    EXPECT_NE(Child(h), nullptr);
    SetMovieParentTrack(parent_, nullptr);
    for (Movie m : above)
        DisposeMovie(m);
}

TEST_F(MovieMedia, HintsPassOnlyTheChangedBits) {
    MovieMediaSample s;
    s.URL(1, "child2s.mov");
    ComponentInstance h = Parent({{s.Bytes(), 600}});
    ASSERT_EQ(MediaSetHints(h, 0x100), kErrNone);
    ASSERT_EQ(Load(h, 0), kErrNone);
    Media childMedia = GetTrackMedia(GetMovieIndTrack(Child(h), 1));
    // A new child takes the track's seven bits.
    EXPECT_EQ(GetMediaPlayHints(childMedia) & 0x100, 0x100);
    // Equal hints change nothing in the child: a bit set on the child meanwhile stays.
    SetMediaPlayHints(childMedia, 0x8000, 0x8000);
    ASSERT_EQ(MediaSetHints(h, 0x100), kErrNone);
    EXPECT_EQ(GetMediaPlayHints(childMedia) & 0x8100, 0x8100);
    // A change passes only the changed bits (0x100 off, 0x1 on); 0x8000 is untouched.
    ASSERT_EQ(MediaSetHints(h, 0x1 | 0x4), kErrNone);
    EXPECT_EQ(GetMediaPlayHints(childMedia) & 0x8105, 0x8001);
}

TEST_F(MovieMedia, FlashSecurityPrevailsBetweenParentAndChildren) {
    MovieMediaSample s;
    s.URL(1, "child2s.mov");
    ComponentInstance reader = Parent({{s.Bytes(), 600}});
    ASSERT_NE(reader, nullptr);
    const auto flsc = [](Movie m) {
        UInt32 v = 0;
        ByteCount used = 0;
        VYGetMovieProperty(m, FourCC("moov"), FourCC("flsc"), sizeof v, &v, &used);
        return v;
    };
    const auto setFlsc = [](Movie m, UInt32 v) { VYSetMovieProperty(m, FourCC("moov"), FourCC("flsc"), sizeof v, &v); };
    struct Case {
        UInt32 parentAtInitialize;
        UInt32 stored;
    };
    for (const Case& c : {Case{2, 0}, Case{3, 3}, Case{4, 4}}) {
        setFlsc(parent_, c.parentAtInitialize);
        // A handler initialized now, on the parent's track.
        ComponentInstance h = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kMediaHandlerComponentType, kMovieMediaSubType, &h), kErrNone);
        UInt8 record[kMovieCompleteRecordSize];
        ASSERT_EQ(VYBuildMovieCompleteRecord(GetTrackMedia(track_), record), kErrNone);
        ASSERT_EQ(MediaInitialize(h, record), kErrNone);
        EXPECT_EQ(Globals(h)->flashSecurityState, c.stored) << c.parentAtInitialize;
        ASSERT_EQ(MovieMediaSetChildMovieDataReference(h, 1, FourCC("url "), nullptr), kErrParam);
        ASSERT_EQ(Load(h, 0), kErrNone);
        Movie child = Child(h);
        ASSERT_NE(child, nullptr);
        if (c.stored) {
            EXPECT_EQ(flsc(child), c.stored);
        }
        // The parent's later change reaches the child; the child's reaches the parent.
        setFlsc(parent_, 2);
        EXPECT_EQ(flsc(child), 2u);
        setFlsc(child, 4);
        EXPECT_EQ(flsc(parent_), 4u);
        CloseComponent(h);
    }
}

// What the SMIL importer writes (alias references with ID 2 named by 'ddri', the slaving bytes,
// clip and frame-stepping settings) is what the handler reads: every movie track of a presentation
// loads its child.
TEST_F(MovieMedia, EveryTrackOfAnImportedPresentationLoadsItsChild) {
    const std::string smil = R"(<smil><head><layout><region id="r" left="10" top="20" width="160" height="120" fit="meet"/>
</layout></head><body><par><video src="child2s.mov" region="r" clipBegin="0.5s"/><video src="sub/child10s.mov" begin="1s"/>
</par></body></smil>)";
    ASSERT_TRUE(WriteFileBytes(dir_.Join("p.smil"), smil));
    ASSERT_EQ(VYNewMovieFromPath(&parent_, dir_.Join("p.smil").c_str(), 0), kErrNone);
    int loaded = 0;
    for (SInt32 i = 1; i <= GetMovieTrackCount(parent_); ++i) {
        Track t = GetMovieIndTrack(parent_, i);
        OSType type = 0;
        GetMediaHandlerDescription(GetTrackMedia(t), &type, nullptr, nullptr);
        if (type != kMovieMediaSubType) continue;
        ComponentInstance h = GetMediaHandler(GetTrackMedia(t));
        ASSERT_NE(h, nullptr);
        const TimeValue start = GetTrackOffset(t);
        ASSERT_EQ(Load(h, start), kErrNone) << "track " << i;
        Movie child = Child(h);
        ASSERT_NE(child, nullptr);
        const double seconds = static_cast<double>(GetMovieDuration(child)) / GetMovieTimeScale(child);
        EXPECT_TRUE(std::abs(seconds - ProbedSeconds("child2s")) < 0.05 ||
                    std::abs(seconds - ProbedSeconds("sub/child10s")) < 0.05)
            << seconds;
        EXPECT_EQ(Globals(h)->curMovie->dataRefType, FourCC("alis"));
        EXPECT_EQ(Globals(h)->curMovie->slaveTime, 1);
        EXPECT_EQ(GetMovieParentTrack(child), t);
        ++loaded;
    }
    EXPECT_EQ(loaded, 2);
}

// A presentation is laid out again whenever a child's length is not its sample's: the importer's
// samples of a sequence last ten seconds until their children are known, and the children of two
// seconds, each once loaded, take their length and move what follows them.
TEST_F(MovieMedia, ImportedSequenceIsLaidOutAgainWhenAChildsLengthDiffers) {
    const std::string smil =
        R"(<smil><body><seq><video src="child2s.mov"/><video src="child2s.mov"/><video src="sub/child10s.mov"/></seq></body></smil>)";
    ASSERT_TRUE(WriteFileBytes(dir_.Join("p.smil"), smil));
    ASSERT_EQ(VYNewMovieFromPath(&parent_, dir_.Join("p.smil").c_str(), 0), kErrNone);
    std::vector<Track> tracks;
    for (SInt32 i = 1; i <= GetMovieTrackCount(parent_); ++i) {
        Track t = GetMovieIndTrack(parent_, i);
        OSType type = 0;
        GetMediaHandlerDescription(GetTrackMedia(t), &type, nullptr, nullptr);
        if (type == kMovieMediaSubType) tracks.push_back(t);
    }
    ASSERT_EQ(tracks.size(), 3u);
    const VYTimeScale scale = GetMovieTimeScale(parent_);
    const auto seconds = [&](TimeValue v) { return static_cast<double>(v) / scale; };
    const double two = ProbedSeconds("child2s"), ten = ProbedSeconds("sub/child10s");
    // The first child is loaded with the movie: its track lasts two seconds and the second begins there
    // for its sample's ten seconds, the third after it.
    EXPECT_NEAR(seconds(GetTrackDuration(tracks[0])), two, 0.05);
    EXPECT_NEAR(seconds(GetTrackOffset(tracks[1])), two, 0.05);
    EXPECT_NEAR(seconds(GetTrackDuration(tracks[1]) - GetTrackOffset(tracks[1])), 10, 0.05);
    EXPECT_NEAR(seconds(GetTrackOffset(tracks[2])), two + 10, 0.05);
    // The second child, loaded at its place, is two seconds long: the third follows it at once.
    ComponentInstance h = GetMediaHandler(GetTrackMedia(tracks[1]));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Load(h, GetTrackOffset(tracks[1])), kErrNone);
    ASSERT_NE(Child(h), nullptr);
    EXPECT_EQ(Globals(h)->curMovie->durationAdopted, 1);
    EXPECT_NEAR(seconds(GetTrackDuration(tracks[1]) - GetTrackOffset(tracks[1])), two, 0.05);
    EXPECT_NEAR(seconds(GetTrackOffset(tracks[2])), 2 * two, 0.05);
    // The third, as long as its sample, changes nothing.
    ComponentInstance third = GetMediaHandler(GetTrackMedia(tracks[2]));
    ASSERT_EQ(Load(third, GetTrackOffset(tracks[2])), kErrNone);
    EXPECT_NEAR(seconds(GetTrackOffset(tracks[2])), 2 * two, 0.05);
    EXPECT_NEAR(seconds(GetMovieDuration(parent_)), 2 * two + ten, 0.1);
}

// ---- The child's controller ----

// The controller each child gets: made over the track's box with flags 0x2B, given the track's
// port, dragging off, keys on for the panorama and object controllers only, its flags with 0x200
// (and 0x100 when the child's time is slaved), the filter with the record, and the looping of
// 'loop' for a child that is not slaved.
TEST_F(MovieMedia, ChildControllerIsSetUpFromTheSample) {
    struct Case {
        const char* name;
        OSType subType;
        int loop;  // -1: no 'loop' atom
        UInt8 slaved;
        bool keys;
        std::vector<int64_t> looping, palindrome;
    };
    const Case cases[] = {
        {"standard, no loop atom", kStandardMovieControllerSubType, -1, 0, false, {0}, {0}},
        {"loop 0", kStandardMovieControllerSubType, 0, 0, false, {0}, {0}},
        {"loop 1 leaves back and forth", kStandardMovieControllerSubType, 1, 0, false, {1}, {}},
        {"loop 2", kStandardMovieControllerSubType, 2, 0, false, {1}, {1}},
        {"slaved: no looping", kStandardMovieControllerSubType, 2, 1, false, {}, {}},
        {"panorama", FourCC("pano"), -1, 0, true, {0}, {0}},
        {"object", FourCC("obje"), -1, 0, true, {0}, {0}},
        {"other subtype", FourCC("abcd"), -1, 0, false, {0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerDouble mc(c.subType);
        MovieMediaSample s;
        s.URL(1, "child2s.mov");
        if (c.loop >= 0) s.Byte(FourCC("loop"), static_cast<UInt8>(c.loop));
        if (c.slaved) s.Byte(FourCC("slti"), 1);
        ComponentInstance h = Parent({{s.Bytes(), 600}});
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Load(h, 0), kErrNone);
        MovieMediaGlobals* g = Globals(h);
        ASSERT_NE(g->curMovie, nullptr);
        EXPECT_EQ(mc.opened, 1);
        EXPECT_EQ(mc.movie, g->curMovie->movie);
        EXPECT_EQ(mc.where.v, g->displayRect.top);
        EXPECT_EQ(mc.where.h, g->displayRect.left);
        EXPECT_EQ(mc.port, g->port);
        ASSERT_FALSE(mc.actions.empty());
        EXPECT_EQ(mc.actions.front().action, kMCActionSetDragEnabled);
        EXPECT_EQ(mc.actions.front().value, 0);
        EXPECT_EQ(mc.ValuesOf(kMCActionSetKeysEnabled), c.keys ? std::vector<int64_t>{1} : std::vector<int64_t>{});
        EXPECT_EQ(mc.ValuesOf(kMCActionGetFlags).size(), 1u);
        EXPECT_EQ(mc.ValuesOf(kMCActionSetFlags), (std::vector<int64_t>{0x41 | 0x200 | (c.slaved ? 0x100 : 0)}));
        EXPECT_NE(mc.filter, nullptr);
        EXPECT_EQ(mc.filterRefCon, reinterpret_cast<RefConType>(g->curMovie));
        EXPECT_EQ(mc.ValuesOf(kMCActionSetLooping), c.looping);
        EXPECT_EQ(mc.ValuesOf(kMCActionSetLoopIsPalindrome), c.palindrome);
        ComponentInstance got = nullptr;
        EXPECT_EQ(MovieMediaGetMovieController(h, &got), kErrNone);
        EXPECT_EQ(got, g->curMovie->controller);
        EXPECT_NE(got, nullptr);
        DisposeMovie(parent_);  // closes the handler and its children before the double goes
        parent_ = nullptr;
        EXPECT_EQ(mc.closed, 1);
    }
}

// A reused child gets a new controller (the old record's is closed with it); a controller that
// cannot take the movie ends the load with its status and leaves the slot empty.
TEST_F(MovieMedia, ChildControllerRemadeOnReuseAndItsFailureEndsTheLoad) {
    ControllerDouble mc;
    MovieMediaSample first, second;
    first.URL(1, "child2s.mov").Byte(FourCC("loop"), 1);
    second.URL(1, "child2s.mov").Byte(FourCC("loop"), 2);
    ComponentInstance h = Parent({{first.Bytes(), 600}, {second.Bytes(), 600}});
    ASSERT_EQ(Load(h, 0), kErrNone);
    Movie child = Child(h);
    ASSERT_EQ(Load(h, 700), kErrNone);
    EXPECT_EQ(Child(h), child);
    EXPECT_EQ(mc.opened, 2);
    EXPECT_EQ(mc.closed, 1);
    EXPECT_EQ(mc.ValuesOf(kMCActionSetLooping), (std::vector<int64_t>{1, 1}));
    EXPECT_EQ(mc.ValuesOf(kMCActionSetLoopIsPalindrome), (std::vector<int64_t>{1}));
    // A new port for the track reaches the child through its controller.
    GWorldPtr world = nullptr;
    const Rect box{0, 0, 8, 8};
    ASSERT_EQ(NewGWorld(&world, 32, &box, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(MediaSetGWorld(h, world, nullptr), kErrNone);
    EXPECT_EQ(mc.port, world);

    mc.setMovieStatus = kErrParam;
    EXPECT_EQ(Load(h, 0), kErrParam);
    EXPECT_EQ(Globals(h)->curMovie, nullptr);
    EXPECT_EQ(mc.opened, mc.closed);
    DisposeMovie(parent_);
    parent_ = nullptr;
    DisposeGWorld(world);
}

// 'actn' is the controller's has-actions info bit; 'keyf' is bit 0 of the mode the controller
// answers to a key-focus search from the start (navigation 0, reference 0, mode 1). Without a
// child (or with the bits clear) the base answers.
TEST_F(MovieMedia, ActionsAndKeyFocusAskTheChildController) {
    struct Case {
        SInt32 info;
        UInt16 focusMode;
        bool actn, keyf;
    };
    for (const Case& c : {Case{0x400, 1, true, true}, Case{0x3FF, 2, false, false}, Case{0, 3, false, true}}) {
        SCOPED_TRACE(c.info);
        ControllerDouble mc;
        mc.infoFlags = c.info;
        mc.keyFocusMode = c.focusMode;
        MovieMediaSample s;
        s.URL(1, "child2s.mov");
        ComponentInstance h = Parent({{s.Bytes(), 600}});
        ASSERT_NE(h, nullptr);
        Boolean has = true;
        ASSERT_EQ(MediaHasCharacteristic(h, FourCC("keyf"), &has), kErrNone);
        EXPECT_FALSE(has);  // no child yet
        EXPECT_TRUE(mc.keyFocusQueries.empty());
        ASSERT_EQ(Load(h, 0), kErrNone);
        ASSERT_EQ(MediaHasCharacteristic(h, FourCC("actn"), &has), kErrNone);
        EXPECT_EQ(has, c.actn);
        EXPECT_EQ(VYGetTrackPrecompositeFlags(track_) & 2, 2u);
        ASSERT_EQ(MediaHasCharacteristic(h, FourCC("keyf"), &has), kErrNone);
        EXPECT_EQ(has, c.keyf);
        ASSERT_EQ(mc.keyFocusQueries.size(), 1u);
        EXPECT_EQ(mc.keyFocusQueries[0].refCon, 0u);
        EXPECT_EQ(mc.keyFocusQueries[0].navigation, 0);
        EXPECT_EQ(mc.keyFocusQueries[0].mode, 1);
        DisposeMovie(parent_);
        parent_ = nullptr;
    }
}

// A current child that turns playable in the idle gets a new controller, given the old one's
// looping and flags (with 0x200 again).
TEST_F(MovieMedia, ChildTurningPlayableGetsANewControllerWithTheOldSettings) {
    ControllerDouble mc;
    MovieMediaSample s;
    s.URL(1, "child2s.mov").Byte(FourCC("loop"), 2);
    ComponentInstance h = Parent({{s.Bytes(), 600}});
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Load(h, 0), kErrNone);
    MovieMediaGlobals* g = Globals(h);
    g->curMovie->loadState = 0;  // as if it were still loading
    mc.flags = 0x1000;
    mc.actions.clear();
    SInt32 out = 0;
    TimeRecord now{};
    ASSERT_EQ(MediaIdle(h, 0, 0, &out, &now), kErrNone);
    EXPECT_EQ(mc.opened, 2);
    EXPECT_EQ(mc.closed, 1);
    EXPECT_EQ(mc.ValuesOf(kMCActionSetFlags), (std::vector<int64_t>{0x1200}));
    EXPECT_EQ(mc.ValuesOf(kMCActionSetLooping), (std::vector<int64_t>{1}));
    EXPECT_EQ(mc.ValuesOf(kMCActionSetLoopIsPalindrome), (std::vector<int64_t>{1}));
    EXPECT_EQ(mc.filterRefCon, reinterpret_cast<RefConType>(g->curMovie));
    DisposeMovie(parent_);
    parent_ = nullptr;
}

TEST(MovieEditStates, SavedEditsArePutBackExactly) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Movie m = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&m, (kData + "sub/child10s.mov").c_str(), 0), kErrNone);
    const auto snapshot = [&] {
        std::vector<std::vector<SInt64>> out;
        for (SInt32 i = 1; i <= GetMovieTrackCount(m); ++i) {
            Track t = GetMovieIndTrack(m, i);
            std::vector<SInt64> edits{GetTrackDuration64(t)};
            for (SInt32 e = 1; e <= GetTrackEditCount(t); ++e) {
                TrackEditInfo info{};
                GetTrackEditInfo(t, e, &info);
                edits.insert(edits.end(), {info.trackStart, info.trackDuration, info.mediaTime, info.mediaRate});
            }
            out.push_back(edits);
        }
        out.push_back({GetMovieDuration64(m)});
        return out;
    };
    const auto before = snapshot();
    MovieEditState state = NewMovieEditState(m);
    ASSERT_NE(state, nullptr);
    const VYTimeScale scale = GetMovieTimeScale(m);
    for (SInt32 i = 1; i <= GetMovieTrackCount(m); ++i) {
        Track t = GetMovieIndTrack(m, i);
        ASSERT_EQ(DeleteTrackSegment(t, 2 * scale, 3 * scale), kErrNone);
        ASSERT_EQ(InsertMediaIntoTrack(t, 0, -1, scale, 0x10000), kErrNone);
    }
    ASSERT_NE(snapshot(), before);
    ASSERT_EQ(UseMovieEditState(m, state), kErrNone);
    EXPECT_EQ(snapshot(), before);
    Movie other = NewMovie(0);
    EXPECT_EQ(UseMovieEditState(other, state), kErrParam);
    DisposeMovieEditState(state);
    DisposeMovie(other);
    DisposeMovie(m);
}

}  // namespace
