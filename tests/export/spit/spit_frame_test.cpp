// The standard movie exporter's frame: its selector table (what CanDo and the calls answer), the
// hand-over to a classic-sound exporter under the process property 'wplx'/'snda', the properties'
// refusals and three-state switches, the audio inserts through 'regm' and 'regt', the dimension
// properties, the small selectors and the two-phase progress relay.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/classicsound/classic_movie.h"
#include "export/spit/spit_movie.h"
#include "export/spit/spit_movie_internal.h"
#include "host/components/component_properties.h"
#include "host/core/fixmath.h"
#include "host/interfaces/component.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"

namespace {

using namespace spit;

// Each test works on an exporter opened fresh for it, so switches fixed by a read and properties
// set in one test do not reach the next. Get, Set and GetBool address the exporter's own property
// class; a test that needs another class calls the glue directly.
class SpitFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &exporter));
    }
    void TearDown() override {
        // This also runs with a null instance: after a failed open, and after the insert test,
        // which closes the exporter itself.
        CloseComponent(exporter);
        // The key outlives the exporter. It is removed here and not at the end of the test that
        // sets it, so that it goes away even when that test stops early at a failed ASSERT.
        VYRemoveDebugKey(nullptr, "VideoExportForceCompositing");
    }
    VYStatus Get(OSType id, void* value, ByteCount size, ByteCount* used = nullptr) {
        return VYGetComponentProperty(exporter, kMovieExportPropertyClass, id, size, value, used);
    }
    VYStatus Set(OSType id, const void* value, ByteCount size) {
        return VYSetComponentProperty(exporter, kMovieExportPropertyClass, id, size, value);
    }
    // The byte starts at a nonzero value, so a getter that reports success without writing fails
    // the checks that expect false.
    Boolean GetBool(OSType id) {
        Boolean b = 0x55;
        EXPECT_EQ(kErrNone, Get(id, &b, 1));
        return b;
    }
    ComponentInstance exporter = nullptr;
};

// The process property 'snda' is not set here, so the answers come from the exporter's own table.
// The rows take in both sides of its edges: 0x8b to 0x91 answer 1 and 0x92 right after them
// answers 0; -13 answers 1 and -14 answers 0.
TEST_F(SpitFrame, SelectorTable) {
    struct Case {
        SInt16 selector;
        // The answer is compared as the call's raw status and not as a Boolean. The hand-over test
        // depends on the same fact when it expects a 7 to come through.
        VYStatus canDo;
    } cases[] = {
        {-1, 1}, {-2, 1}, {-3, 1}, {-4, 1}, {-5, 0}, {-6, 0}, {-7, 0}, {-8, 0}, {-9, 0}, {-10, 0},
        {-11, 1}, {-12, 1}, {-13, 1}, {-14, 0}, {-15, 0}, {0x00, 0}, {0x80, 0}, {0x82, 0}, {0x83, 0},
        {0x84, 1}, {0x85, 0}, {0x87, 0}, {0x8b, 1}, {0x8c, 1}, {0x8d, 1}, {0x8e, 1}, {0x8f, 1}, {0x90, 1},
        {0x91, 1}, {0x92, 0}, {0x104, 0}, {0x180, 0},
    };
    for (const Case& c : cases) {
        // The trace names the failing row in decimal, so a failure for 0x8b is reported under 139.
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(c.canDo, CallComponentCanDo(exporter, c.selector));
    }
    EXPECT_EQ(0x00030024, GetComponentVersion(exporter));
    // Unimplemented and outside the table alike: the bad-selector status.
    for (SInt16 selector : {SInt16(-5), SInt16(-10), SInt16(-14), SInt16(0x00), SInt16(0x80), SInt16(0x87),
                            SInt16(0x104)})
        EXPECT_EQ(kErrBadComponentSelector, CallComponent(exporter, selector)) << selector;
    // The same refusal reached through the typed glue call. The handle stays the test's own, so it
    // is disposed of here.
    Handle data = NewHandle(0);
    EXPECT_EQ(kErrBadComponentSelector, MovieExportToHandle(exporter, data, nullptr, nullptr, 0, 0));
    DisposeHandle(data);
}

TEST_F(SpitFrame, SmallSelectors) {
    OSType extension = 0;
    ASSERT_EQ(kErrNone, MovieExportGetFileNameExtension(exporter, &extension));
    EXPECT_EQ(FourCC("mov "), extension);
    Str255 name{};
    ASSERT_EQ(kErrNone, MovieExportGetShortFileTypeString(exporter, name));
    // The name is a Pascal string: the length is in byte 0 and the text starts at byte 1, with no
    // terminating zero to rely on. For "Movie" name[0] is 5.
    EXPECT_EQ("Movie", std::string(reinterpret_cast<const char*>(name + 1), name[0]));
    // Starts nonzero so that the 0 expected below has to be written by the call.
    OSType mediaType = FourCC("xxxx");
    EXPECT_EQ(kErrParam, MovieExportGetSourceMediaType(exporter, nullptr));
    ASSERT_EQ(kErrNone, MovieExportGetSourceMediaType(exporter, &mediaType));
    EXPECT_EQ(0u, mediaType);

    Movie movie = NewMovie(0);
    // Starts true so that the false expected for the empty movie has to come from the call.
    Boolean valid = true;
    // An empty movie has neither video nor sound; nothing at all is refused.
    ASSERT_EQ(kErrNone, MovieExportValidate(exporter, movie, nullptr, &valid));
    EXPECT_FALSE(valid);
    EXPECT_EQ(kErrParam, MovieExportValidate(exporter, nullptr, nullptr, &valid));
    // A track with no width or height but with sound media is enough to make the movie valid. It
    // is asked about twice, once for the whole movie and once for this track alone.
    Track sound = NewMovieTrack(movie, 0, 0, 0x100);
    NewTrackMedia(sound, FourCC("soun"), 44100, nullptr, 0);
    ASSERT_EQ(kErrNone, MovieExportValidate(exporter, movie, nullptr, &valid));
    EXPECT_TRUE(valid);
    ASSERT_EQ(kErrNone, MovieExportValidate(exporter, movie, sound, &valid));
    EXPECT_TRUE(valid);
    DisposeMovie(movie);
}

TEST_F(SpitFrame, PropertyRefusals) {
    UInt8 buffer[64] = {};
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    // The class is checked as well as the ID: 'scdv' is the class under which the video
    // configuration answers, and the exporter does not take it.
    EXPECT_EQ(kErrPropertyNotSupported, VYGetComponentProperty(exporter, FourCC("scdv"), FourCC("dint"), 1, buffer, nullptr));
    EXPECT_EQ(kErrPropertyNotSupported, Get(FourCC("zzzz"), buffer, sizeof(buffer)));
    // The size is checked before the value is looked for. 'tmpd' has not been set yet, but 4 bytes
    // still give the size mismatch; with the right size the answer becomes "not available yet".
    EXPECT_EQ(kErrPropertySizeMismatch, Get(FourCC("tmpd"), buffer, 4));
    EXPECT_EQ(kErrPropertySizeMismatch, Get(FourCC("regm"), buffer, 4));
    EXPECT_EQ(kErrNotAvailableYet, Get(FourCC("tmpd"), buffer, 80));
    // The dimensions need a sizing movie, and say so in their flags.
    ASSERT_EQ(kErrNone, VYGetComponentPropertyInfo(exporter, kMovieExportPropertyClass, FourCC("dedw"), &type, &size, &flags));
    EXPECT_EQ(FourCC("long"), type);
    EXPECT_EQ(4u, size);
    EXPECT_EQ(kComponentPropertyFlagCanGetLater, flags);
    EXPECT_EQ(kErrNotAvailableYet, Get(FourCC("dedw"), buffer, 4));
    // The value has the right type and size, so the refusal that follows can come from nothing but
    // the property being read-only.
    SInt32 width = 320;
    EXPECT_EQ(kErrPropertyReadOnly, Set(FourCC("derw"), &width, 4));
    ASSERT_EQ(kErrNone, VYGetComponentPropertyInfo(exporter, kMovieExportPropertyClass, FourCC("vcom"), &type, &size, &flags));
    EXPECT_EQ(FourCC("bool"), type);
    EXPECT_EQ(1u, size);
    EXPECT_EQ(10u, flags);
    // 'tmpd' keeps the 80 bytes it was given.
    UInt8 folder[80];
    // The largest value is 79 * 3 = 237, which fits a byte, so no two of the 80 bytes are equal
    // and a shifted or shortened copy shows up in the comparison.
    for (int i = 0; i < 80; ++i) folder[i] = static_cast<UInt8>(i * 3);
    ASSERT_EQ(kErrNone, Set(FourCC("tmpd"), folder, 80));
    UInt8 back[80] = {};
    ByteCount used = 0;
    ASSERT_EQ(kErrNone, Get(FourCC("tmpd"), back, 80, &used));
    EXPECT_EQ(80u, used);
    EXPECT_EQ(0, std::memcmp(folder, back, 80));
    EXPECT_EQ(kErrPropertySizeMismatch, Set(FourCC("tmpd"), folder, 40));
}

// A switch has a third state, undecided, until it is first read or set. The first read of 'vcom'
// takes the debug key's value and keeps it for this instance, so the later "NO" changes nothing.
TEST_F(SpitFrame, SwitchesDecideOnFirstRead) {
    VYSetDebugKey(nullptr, "VideoExportForceCompositing", "YES");
    EXPECT_TRUE(GetBool(FourCC("vcom")));
    VYSetDebugKey(nullptr, "VideoExportForceCompositing", "NO");
    EXPECT_TRUE(GetBool(FourCC("vcom")));  // fixed by the first read
    // Set before the first read, the key is never asked.
    VYSetDebugKey(nullptr, "VideoExportCompressWithSequence", "YES");
    const Boolean off = 0;
    ASSERT_EQ(kErrNone, Set(FourCC("vseq"), &off, 1));
    EXPECT_FALSE(GetBool(FourCC("vseq")));
    // TearDown removes the compositing key alone, so this one has to be removed here.
    VYRemoveDebugKey(nullptr, "VideoExportCompressWithSequence");
    // The defaults with no key: 'nssp' on, the rest off.
    EXPECT_TRUE(GetBool(FourCC("nssp")));
    // These are first reads on this instance, so each one settles the switch from its default. The
    // ID is printed because a bare true or false would not tell which switch failed.
    for (OSType id : {FourCC("skip"), FourCC("vgwr"), FourCC("smsc"), FourCC("smss"), FourCC("smec"), FourCC("hrau")})
        EXPECT_FALSE(GetBool(id)) << FourCCString(id);
}

TEST_F(SpitFrame, SoundManagerCompressionTurnsHighResolutionOff) {
    const Boolean on = 1;
    // 'hrau' is off by default, so it is turned on first. Without this step the false after
    // setting 'smec' would prove nothing.
    ASSERT_EQ(kErrNone, Set(FourCC("hrau"), &on, 1));
    EXPECT_TRUE(GetBool(FourCC("hrau")));
    ASSERT_EQ(kErrNone, Set(FourCC("smec"), &on, 1));
    EXPECT_FALSE(GetBool(FourCC("hrau")));
    // While 'smec' is on the refusal is an explicit status, not a silent no-op, and the value
    // stays off.
    EXPECT_EQ(kErrPropertyReadOnly, Set(FourCC("hrau"), &on, 1));
    EXPECT_FALSE(GetBool(FourCC("hrau")));
    const Boolean off = 0;
    // Clearing 'smec' lifts the refusal; the test then turns 'hrau' on again itself and does not
    // count on the earlier value coming back.
    ASSERT_EQ(kErrNone, Set(FourCC("smec"), &off, 1));
    EXPECT_EQ(kErrNone, Set(FourCC("hrau"), &on, 1));
    EXPECT_TRUE(GetBool(FourCC("hrau")));
}

// The count is a global because the clean-up receives nothing but its refCon, and the inserts use
// that for marker values. The test resets it before it registers anything.
int cleanups = 0;
void CountCleanup(void*) { ++cleanups; }
// Just the address of this function matters: it is compared after the trip through the property,
// and no export is run.
VYStatus Process(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, AudioBufferList*,
                 AudioBufferList*) {
    return kErrNone;
}

TEST_F(SpitFrame, AudioInsertsThroughProperties) {
    cleanups = 0;
    Movie movie = NewMovie(0);
    Track sound = NewMovieTrack(movie, 0, 0, 0x100);
    NewTrackMedia(sound, FourCC("soun"), 44100, nullptr, 0);
    VYAudioContextInsertRegistryInfo movieInsert{};
    // The refCon is a marker to compare, not a pointer to anything, so it must not be
    // dereferenced.
    movieInsert.refCon = reinterpret_cast<void*>(intptr_t{7});
    movieInsert.process = Process;
    movieInsert.cleanup = CountCleanup;
    ASSERT_EQ(kErrNone, Set(FourCC("regm"), &movieInsert, sizeof(movieInsert)));
    VYAudioContextInsertRegistryInfo got{};
    ASSERT_EQ(kErrNone, Get(FourCC("regm"), &got, sizeof(got)));
    EXPECT_EQ(movieInsert.refCon, got.refCon);
    EXPECT_EQ(movieInsert.process, got.process);

    // The track insert starts as a copy of the movie insert, with the same clean-up, and then gets
    // its own refCon. With 9 against 7, an answer for 'regt' that came from the movie insert would
    // be noticed.
    AudioTrackInsertInfo trackInsert{sound, movieInsert};
    trackInsert.info.refCon = reinterpret_cast<void*>(intptr_t{9});
    ASSERT_EQ(kErrNone, Set(FourCC("regt"), &trackInsert, sizeof(trackInsert)));
    // Reading 'regt' needs input in the same buffer: the caller fills in the track to ask about,
    // and the call fills in the insert registered for it.
    AudioTrackInsertInfo asked{};
    asked.track = sound;
    ASSERT_EQ(kErrNone, Get(FourCC("regt"), &asked, sizeof(asked)));
    EXPECT_EQ(sound, asked.track);
    EXPECT_EQ(trackInsert.info.refCon, asked.info.refCon);
    UInt8 small[4] = {};
    EXPECT_EQ(kErrPropertySizeMismatch, Get(FourCC("regt"), small, sizeof(small)));
    // Close removes both inserts, each clean-up once.
    CloseComponent(exporter);
    exporter = nullptr;
    // Two means one clean-up for 'regm' and one for 'regt'; reading the inserts back has added
    // none.
    EXPECT_EQ(2, cleanups);
    DisposeMovie(movie);
}

TEST_F(SpitFrame, DimensionsFromTheSizingMovie) {
    Movie movie = NewMovie(0);
    // A Rect lists top, left, bottom, right, so this is 320 wide and 240 high.
    Rect box{0, 0, 240, 320};
    SetMovieBox(movie, &box);
    // The property's value is the Movie reference itself, so its address and its own size are
    // passed.
    ASSERT_EQ(kErrNone, Set(FourCC("pfsm"), &movie, sizeof(movie)));
    UInt32 flags = 0;
    ASSERT_EQ(kErrNone, VYGetComponentPropertyInfo(exporter, kMovieExportPropertyClass, FourCC("derw"), nullptr, nullptr, &flags));
    // Setting the sizing movie is what moves the dimensions from "can get later", seen in the
    // refusals test, to "can get now".
    EXPECT_EQ(kComponentPropertyFlagCanGetNow, flags);
    // The same answers as the video configuration primed as the exporter primes it, told the
    // movie's scaling and size, gives (with a codec of its own choosing).
    SpitMovieGlobals g{};
    // The comparison configuration is opened with a separate record, so the exporter's own state
    // is left alone; enforced dimensions are switched on in it by hand.
    g.useCodecEnforcedDimensions = true;
    ComponentInstance video = nullptr;
    ASSERT_EQ(kErrNone, getConfigComponent(&g, FourCC("vide"), 0x1A4, nullptr, &video));
    // This is the default scaling that goes with aperture mode 'clas', as the settings tests show
    // for a movie with no mode set.
    const OSType scaling = FourCC("sp2p");
    // The movie's box as the movie gives it (a movie without tracks has an empty one).
    Rect movieBox{};
    GetMovieBox(movie, &movieBox);
    const SInt32 w = movieBox.right - movieBox.left, h = movieBox.bottom - movieBox.top;
    VYSetComponentProperty(video, FourCC("scdv"), FourCC("dscm"), 4, &scaling);
    VYSetComponentProperty(video, FourCC("scdv"), FourCC("swdt"), 4, &w);
    VYSetComponentProperty(video, FourCC("scdv"), FourCC("shgt"), 4, &h);
    for (OSType id : {FourCC("derw"), FourCC("derh"), FourCC("dedw"), FourCC("dedh")}) {
        // The two start values differ, so two calls that both report success without writing would
        // not compare as equal.
        SInt32 expected = -1, value = -2;
        // The statuses must agree even when the configuration has no answer for an ID; the values
        // are compared when it has one.
        const VYStatus direct = VYGetComponentProperty(video, FourCC("scdv"), id, 4, &expected, nullptr);
        EXPECT_EQ(direct, Get(id, &value, 4)) << FourCCString(id);
        if (direct == kErrNone) {
            EXPECT_EQ(expected, value) << FourCCString(id);
        }
    }
    CloseComponent(video);
    DisposeMovie(movie);
}

// ---- The hand-over to the classic-sound exporter ----

struct ClassicRecord {
    int closes = 0;
    std::vector<SInt16> calls;
};
ClassicRecord classic;

// Open and close return before anything is recorded, so calls holds just the forwarded selectors
// in their order. The answers differ by kind of call, which lets the test tell which branch a
// result came from.
VYStatus ClassicEntry(ComponentParameters* p, void*) {
    if (p->what == kComponentOpenSelect) return kErrNone;
    if (p->what == kComponentCloseSelect) {
        ++classic.closes;
        return kErrNone;
    }
    classic.calls.push_back(p->what);
    switch (p->what) {
        case kComponentCanDoSelect:
            // The exporter's own table answers 1 for an implemented selector, so a 7 can only have
            // come from here.
            return 7;
        case kComponentGetComponentPropertySelect:
            return -12345;
        case kComponentGetComponentPropertyInfoSelect:
            return -23456;
        default:
            return -34567;
    }
}

// The manufacturer differs from the bundled component's, so the search in SetUp, which names that
// manufacturer, does not match this registration.
const ComponentRegistration kClassicRegistration{
    .description = {kClassicMovieExportType, kMovieExportMovieSubType, FourCC("test"), 0, 0},
    .entry = ClassicEntry,
    .name = "Test Classic Exporter",
    .info = nullptr,
    .version = 1,
};

// The bundle's own twin is set aside for these cases: the stand-in above is the only one, or none is.
class SpitHandOver : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        const ComponentDescription bundled{kClassicMovieExportType, kMovieExportMovieSubType, kVistrelManufacturer, 0,
                                           0};
        if (Component twin = FindNextComponent(nullptr, &bundled)) {
            ASSERT_EQ(kErrNone, UnregisterComponent(twin));
            // Set only after the removal has succeeded, so TearDown puts back exactly what was
            // taken out.
            setAside = true;
        }
        const UInt32 classicSound = 2;
        // The property has to be in place before a test opens the exporter: the outcome of the
        // override is already visible in what the open prints.
        ASSERT_EQ(kErrNone, VYSetProcessProperty(kVYProcessPropertyClass, FourCC("snda"), 4, &classicSound));
        classic = {};
    }
    void TearDown() override {
        // The property belongs to the process, so if it stayed, exporters opened by later tests
        // would try to hand over too.
        VYRemoveProcessProperty(kVYProcessPropertyClass, FourCC("snda"));
        if (setAside) {
            EXPECT_NE(nullptr, RegisterComponentWithEntry(kSpitMovieSoundMgrRegistration));
        }
    }
    bool setAside = false;
};

TEST_F(SpitHandOver, EveryCallButOpenAndCloseGoesToTheClassicExporter) {
    Component registered = RegisterComponentWithEntry(kClassicRegistration);
    ASSERT_NE(nullptr, registered);
    ComponentInstance exporter = nullptr;
    // Silence is part of the check: an override that fails prints a line to standard output, as
    // the next test expects.
    testing::internal::CaptureStdout();
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &exporter));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(7, CallComponentCanDo(exporter, kMovieExportGetFileNameExtensionSelect));
    UInt8 b = 0;
    // The exporter answers 'vcom' itself when there is no hand-over, so this status shows that
    // property calls are forwarded before its own property code is reached.
    EXPECT_EQ(-12345, VYGetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("vcom"), 1, &b, nullptr));
    EXPECT_EQ(-23456, VYGetComponentPropertyInfo(exporter, kMovieExportPropertyClass, FourCC("vcom"), nullptr, nullptr, nullptr));
    OSType extension = 0;
    EXPECT_EQ(-34567, MovieExportGetFileNameExtension(exporter, &extension));
    EXPECT_EQ(-34567, CallComponent(exporter, SInt16{0x80}));  // even what the table lacks
    // The classic instance stays open as long as the exporter does and is closed once, along with
    // it.
    EXPECT_EQ(0, classic.closes);
    CloseComponent(exporter);
    EXPECT_EQ(1, classic.closes);
    // The whole list is compared, so an extra forwarded call, for example one made during the
    // open, would fail here as well.
    EXPECT_EQ((std::vector<SInt16>{kComponentCanDoSelect, kComponentGetComponentPropertySelect,
                                   kComponentGetComponentPropertyInfoSelect, kMovieExportGetFileNameExtensionSelect,
                                   0x80}),
              classic.calls);
    // The next test needs to find no classic exporter, so this registration must not outlive the
    // test.
    UnregisterComponent(registered);
}

TEST_F(SpitHandOver, WithoutAClassicExporterTheMessageAndTheOwnTable) {
    ComponentInstance exporter = nullptr;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A failed override does not fail the open: the exporter reports it and goes on with its own
    // table, so CanDo below answers 1 and not 7.
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &exporter));
    EXPECT_EQ("Vistrel: could not override Sound Movie Exporter\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(1, CallComponentCanDo(exporter, kMovieExportGetFileNameExtensionSelect));
    OSType extension = 0;
    EXPECT_EQ(kErrNone, MovieExportGetFileNameExtension(exporter, &extension));
    EXPECT_EQ(FourCC("mov "), extension);
    CloseComponent(exporter);
}

// ---- The progress relay ----

struct ProgressCall {
    SInt16 message, operation;
    Fixed percent;
    // The defaulted comparison lets whole sequences be compared with one EXPECT_EQ. The fields are
    // in the order used by the braces below: {1, 12, 0x8000} is message 1, operation 12, half
    // done.
    bool operator==(const ProgressCall&) const = default;
};
std::vector<ProgressCall> progress;
// The refCon has to arrive as the record holds it. The movie is not recorded, since the test
// passes null for it.
VYStatus RecordProgress(Movie, int16_t message, int16_t operation, Fixed percent, RefConType refCon) {
    EXPECT_EQ(RefConType{42}, refCon);
    progress.push_back({message, operation, percent});
    return kErrNone;
}

// The relay needs no open exporter: it takes everything from the record passed as its last
// argument.
TEST(SpitProgress, TwoPhasesMapOntoOneSequence) {
    SpitMovieGlobals g{};
    g.progressProc = RecordProgress;
    g.progressRefCon = 42;
    progress.clear();
    // One phase: passed on unchanged.
    spitMovieProgress(nullptr, kProgressUpdatePercent, kProgressOpExportMovie, 0x8000, &g);
    EXPECT_EQ((std::vector<ProgressCall>{{1, 12, 0x8000}}), progress);

    progress.clear();
    g.twoPhaseProgress = true;
    // Percentages are 16.16 with 0x10000 as the whole. The first phase fills 80 percent and the
    // second the remaining 20, so half of the first is about 0.4 overall and half of the second
    // about 0.9.
    const Fixed eighty = FixRatio(80, 100), twenty = FixRatio(20, 100);
    spitMovieProgress(nullptr, kProgressOpen, kProgressOpExportMovie, 0, &g);
    spitMovieProgress(nullptr, kProgressUpdatePercent, kProgressOpExportMovie, 0x8000, &g);
    // The first phase's close goes out as an update at 80 percent, not as a close. The receiver
    // therefore still has its progress open, and progressOpen stays true.
    spitMovieProgress(nullptr, kProgressClose, kProgressOpExportMovie, 0x10000, &g);
    EXPECT_TRUE(g.progressOpen);
    // From here on percentages land in the last fifth, and operation 12 is reported as operation
    // 1, although the caller still passes the export operation.
    g.inPostProcess = true;
    spitMovieProgress(nullptr, kProgressOpen, kProgressOpExportMovie, 0, &g);  // swallowed: still open
    spitMovieProgress(nullptr, kProgressUpdatePercent, kProgressOpExportMovie, 0x8000, &g);
    // This is the close that does go out, and it clears progressOpen.
    spitMovieProgress(nullptr, kProgressClose, kProgressOpExportMovie, 0x10000, &g);
    EXPECT_FALSE(g.progressOpen);
    EXPECT_EQ((std::vector<ProgressCall>{
                  {0, 12, 0},
                  {1, 12, FixMul(0x8000, eighty)},
                  {1, 12, eighty},
                  {1, 1, eighty + FixMul(0x8000, twenty)},
                  {2, 1, eighty + twenty},
              }),
              progress);
    // A post-processing phase opened on its own is passed on.
    progress.clear();
    // The sequence has been closed and inPostProcess is still set, so this open is not swallowed.
    // Its 0 is mapped to the start of the second phase, 80 percent, while operation 3 is kept as
    // given.
    spitMovieProgress(nullptr, kProgressOpen, 3, 0, &g);
    EXPECT_EQ((std::vector<ProgressCall>{{0, 3, eighty}}), progress);
    EXPECT_TRUE(g.progressOpen);
}

}  // namespace
