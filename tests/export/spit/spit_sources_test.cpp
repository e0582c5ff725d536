// The standard movie exporter's data sources over ffmpeg's movies (tests/data/export/sources/):
// the output track records AddDataSource registers, the hand-out's procedures chosen by the request
// flags, its refusals, the movie state it gives back, its disposal (a nil reference value releases
// nothing) and setupExport on the exporter's own instance.
#include <gtest/gtest.h>

#include <vector>

#include "bundle/bundle.h"
#include "export/engine/output_track.h"
#include "export/sources/source_movie.h"
#include "export/sources/source_sound.h"
#include "export/sources/source_video.h"
#include "export/spit/spit_movie_internal.h"
#include "host/components/component_properties.h"
#include "host/core/fixmath.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tests/support/test_data.h"

namespace {

using namespace spit;

// This and NoData are placeholders for registration: AddDataSource wants both procedures non-null,
// and the test that passes them calls neither itself.
VYStatus NoProperty(void*, SInt32, OSType, void*) {
    return kErrParam;
}
VYStatus NoData(void*, SourceDataRequest*) {
    return kErrEOF;
}

// Each test has one movie exporter instance, whose globals G() exposes so that the effects of a
// call can be read directly. New and Dispose must be paired for each hand-out that succeeds, while
// movies are collected by Open and released at the end.
class SpitSources : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &exporter));
    }
    void TearDown() override {
        CloseComponent(exporter);
        // Movies live until the exporter is closed, so a test that stops early at a failed
        // assertion still releases them.
        for (Movie m : movies) DisposeMovie(m);
    }
    // Returns null when the file can't be opened and records only a non-fatal failure, so callers
    // check the result before they use it.
    Movie Open(const char* name) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, TestDataPath("/export/sources/", name).c_str(), kNewMovieActive));
        if (m) movies.push_back(m);
        return m;
    }
    SpitMovieGlobals* G() { return static_cast<SpitMovieGlobals*>(GetComponentInstanceStorage(exporter)); }
    // These switches are one-byte Booleans, hence the property size of 1.
    void SetSwitch(OSType id, Boolean on) {
        ASSERT_EQ(kErrNone, VYSetComponentProperty(exporter, kMovieExportPropertyClass, id, 1, &on));
    }
    // The records lie back to back in a handle, reached here by dereferencing it. The reference
    // holds only while the block stays where it is, so take it after the last AddDataSource, which
    // grows the handle. The index starts at 0, while track IDs start at 1.
    const NuOutputTrack& Record(SInt32 index) {
        return reinterpret_cast<const NuOutputTrack*>(*G()->sources)[index];
    }
    // The out parameters of one call. They start as null or 0, so a refused call can be checked
    // for having handed out nothing.
    struct HandOut {
        VYStatus status = kErrNone;
        VYTimeScale scale = 0;
        SourcePropertyProc property = nullptr;
        SourceDataProc data = nullptr;
        void* refCon = nullptr;
    };
    // The default duration is the largest positive 32-bit value, so the range reaches past the end
    // of the test movies. The status is returned unchecked, since some tests expect a refusal.
    HandOut New(OSType type, Movie movie, Track track, TimeValue start = 0, TimeValue duration = 0x7FFFFFFF) {
        HandOut h;
        h.status = MovieExportNewGetDataAndPropertiesProcs(exporter, type, &h.scale, movie, track, start, duration,
                                                           &h.property, &h.data, &h.refCon);
        return h;
    }
    // Passes back the same three values that New received; the exporter finds what to release
    // through the reference value.
    void Dispose(const HandOut& h) {
        EXPECT_EQ(kErrNone, MovieExportDisposeGetDataAndPropertiesProcs(exporter, h.property, h.data, h.refCon));
    }
    ComponentInstance exporter = nullptr;
    std::vector<Movie> movies;
};

TEST_F(SpitSources, AddDataSourceNumbersRecordsAndRefusesMissingArguments) {
    SInt32 id = 0;
    // Each row leaves out just one required argument: the type, the scale, the place for the ID,
    // the property procedure or the data procedure. The reference value is null in all of them,
    // which is not a reason to refuse, as the sound source below shows.
    struct Refusal {
        OSType type;
        VYTimeScale scale;
        SInt32* id;
        SourcePropertyProc property;
        SourceDataProc data;
    } refusals[] = {
        {0, 600, &id, NoProperty, NoData},
        {FourCC("vide"), 0, &id, NoProperty, NoData},
        {FourCC("vide"), 600, nullptr, NoProperty, NoData},
        {FourCC("vide"), 600, &id, nullptr, NoData},
        {FourCC("vide"), 600, &id, NoProperty, nullptr},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(kErrParam, MovieExportAddDataSource(exporter, r.type, r.scale, r.id, r.property, r.data, nullptr));
    // A refusal must come before a record is appended, or the next accepted source would not get
    // ID 1.
    EXPECT_EQ(0, G()->sourceCount);

    // Both switches are set before the sources are added, and the video record is then checked for
    // them. 'vseq' works inverted: off gives useCompressionSession 1. 'nssp' is taken over
    // directly.
    SetSwitch(FourCC("vseq"), false);
    SetSwitch(FourCC("nssp"), true);
    int cookie = 0;
    ASSERT_EQ(kErrNone, MovieExportAddDataSource(exporter, FourCC("vide"), 600, &id, NoProperty, NoData, &cookie));
    EXPECT_EQ(1, id);
    ASSERT_EQ(kErrNone, MovieExportAddDataSource(exporter, FourCC("soun"), 48000, &id, NoProperty, NoData, nullptr));
    EXPECT_EQ(2, id);
    ASSERT_EQ(2, G()->sourceCount);
    // The handle holds two records and no spare room, so its size and sourceCount must agree.
    ASSERT_EQ(static_cast<Size>(2 * sizeof(NuOutputTrack)), GetHandleSize(G()->sources));
    const NuOutputTrack& v = Record(0);
    EXPECT_EQ(FourCC("vide"), v.trackType);
    EXPECT_EQ(1, v.trackID);
    EXPECT_EQ(600, v.sourceTimeScale);
    EXPECT_EQ(&cookie, v.refCon);
    EXPECT_EQ(1, v.isVideo);
    EXPECT_EQ(1, v.useCompressionSession);  // 'vseq' off
    EXPECT_EQ(1, v.supportsNoSourceSamplePass);
    EXPECT_EQ(nullptr, v.temporaryStorage);
    const NuOutputTrack& s = Record(1);
    EXPECT_EQ(FourCC("soun"), s.trackType);
    EXPECT_EQ(2, s.trackID);
    EXPECT_EQ(0, s.isVideo);
    // 'vseq' is off for this record as well, yet the flag stays 0: it applies to video records
    // only.
    EXPECT_EQ(0, s.useCompressionSession);
    EXPECT_EQ(1, s.useAudioPath);  // 'smec' off
}

TEST_F(SpitSources, HandOutRefusals) {
    Movie m = Open("jpeg10.mov");
    ASSERT_TRUE(m);
    HandOut h;
    const VYStatus text = MovieExportNewGetDataAndPropertiesProcs(exporter, FourCC("text"), &h.scale, m, nullptr, 0,
                                                                  600, &h.property, &h.data, &h.refCon);
    EXPECT_EQ(kErrParam, text);
    EXPECT_EQ(kErrParam, New(FourCC("vide"), nullptr, nullptr).status);
    EXPECT_EQ(kErrParam, New(0, m, nullptr).status);
    // Called directly because New always supplies the scale and property pointers, and both are
    // null here.
    EXPECT_EQ(kErrParam, MovieExportNewGetDataAndPropertiesProcs(exporter, FourCC("vide"), nullptr, m, nullptr, 0,
                                                                 600, nullptr, &h.data, &h.refCon));
    // A movie without sound has no sound source: no record is left behind.
    const HandOut none = New(FourCC("soun"), m, nullptr);
    // This is a different status from the argument errors above: the arguments are valid, but the
    // movie has no track of the wanted kind.
    EXPECT_EQ(kErrInvalidTrack, none.status);
    EXPECT_EQ(nullptr, none.refCon);
    EXPECT_EQ(nullptr, none.data);
}

TEST_F(SpitSources, VideoHandOutDeliversFramesFromADuplicate) {
    Movie m = Open("jpeg10.mov");
    ASSERT_TRUE(m);
    // An arbitrary position, compared again after a frame was delivered to show that the caller's
    // movie did not move.
    SetMovieTimeValue(m, 123);
    const HandOut h = New(FourCC("vide"), m, nullptr);
    ASSERT_EQ(kErrNone, h.status);
    ASSERT_TRUE(h.data && h.property && h.refCon);
    EXPECT_GT(h.scale, 0);
    auto* r = static_cast<SMGetDataRef*>(h.refCon);
    // The reference value leads back to the exporter's globals, so a hand-out must not outlive the
    // exporter instance.
    EXPECT_EQ(G(), r->exporterStorage);
    EXPECT_NE(nullptr, r->defaultPropertyProc);
    // Making the hand-out also stores the source's dimensions in the globals.
    EXPECT_EQ(64, G()->sourceWidth);
    EXPECT_EQ(48, G()->sourceHeight);

    SourceDataRequest q{};
    // The request states its own size, here the short form of the record, and asks for its first
    // sample with times in the scale that was handed out.
    q.recordSize = kSourceDataRequestShortSize;
    q.sourceTimeScale = h.scale;
    q.durationPerSample = 1;
    ASSERT_EQ(kErrNone, h.data(h.refCon, &q));
    EXPECT_EQ(FourCC("vide"), q.descriptionType);
    EXPECT_GT(q.dataSize, 0u);
    // 'dura': the whole movie, one second.
    TimeRecord dura{};
    ASSERT_EQ(kErrNone, h.property(h.refCon, 1, FourCC("dura"), &dura));
    // The duration must be given in the scale of the hand-out, or the two could not be combined
    // without converting.
    EXPECT_EQ(h.scale, static_cast<VYTimeScale>(dura.scale));

    // The single video track is read from a duplicate: the caller's movie is not moved.
    EXPECT_NE(nullptr, r->duplicateMovie);
    EXPECT_EQ(123, GetMovieTime(m, nullptr));
    Dispose(h);
    // Disposing the hand-out also gives up the video configuration that the exporter held for it.
    EXPECT_EQ(nullptr, G()->videoConfiguration);
}

TEST_F(SpitSources, RequestFlagsChooseTheProcedures) {
    Movie m = Open("pcm16_48k.mov");
    ASSERT_TRUE(m);
    // The procedure is fixed when the hand-out is made, so each row sets both switches first and
    // makes a new one. The last row turns both on and shows that 'smss' takes precedence over
    // 'smec'.
    struct Case {
        const char* what;
        Boolean stereo, lowRes;  // 'smss', 'smec'
        SourceDataProc expected;
    } cases[] = {
        {"neither", false, false, audioGetData},
        {"smec", false, true, audioGetDataLoRes},
        {"smss", true, false, audioGetDataStereoOnly},
        {"smss over smec", true, true, audioGetDataStereoOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetSwitch(FourCC("smss"), c.stereo);
        SetSwitch(FourCC("smec"), c.lowRes);
        const HandOut h = New(FourCC("soun"), m, nullptr);
        ASSERT_EQ(kErrNone, h.status);
        EXPECT_EQ(c.expected, h.data);
        EXPECT_EQ(48000, h.scale);
        auto* r = static_cast<SMGetDataRef*>(h.refCon);
        // The inserts are pointers into the exporter's globals and not copies, so a later change
        // to those fields is seen through the hand-out.
        EXPECT_EQ(&G()->movieAudioInsert, r->contextInsert);
        EXPECT_EQ(&G()->trackAudioInserts, r->trackInserts);
        Dispose(h);
    }

    // Video: an output size, or 'opid', keeps the geometry (request flag 0x01).
    Movie v = Open("jpeg10.mov");
    ASSERT_TRUE(v);
    // Both dimensions must be set for the size to count: a width of 32 with height 0 gives 0,
    // while 32 by 24 gives 1. 'opid' gives 1 even with no size at all.
    struct Geometry {
        const char* what;
        Fixed width, height;
        Boolean opid;
        UInt8 keep;
    } geometry[] = {
        {"nothing set", 0, 0, false, 0},
        {"width alone", Long2Fix(32), 0, false, 0},
        {"track size", Long2Fix(32), Long2Fix(24), false, 1},
        {"opid", 0, 0, true, 1},
    };
    for (const Geometry& c : geometry) {
        SCOPED_TRACE(c.what);
        // The same exporter serves all rows, so each field that could affect the choice is written
        // again on each pass. Otherwise the size from the third row would still apply in the
        // fourth and hide what 'opid' does.
        G()->useCodecEnforcedDimensions = false;
        G()->trackWidth = c.width;
        G()->trackHeight = c.height;
        G()->opidFlag = c.opid;
        const HandOut h = New(FourCC("vide"), v, nullptr);
        ASSERT_EQ(kErrNone, h.status);
        EXPECT_EQ(c.keep, static_cast<SMGetDataRef*>(h.refCon)->keepGeometry);
        Dispose(h);
    }
}

TEST_F(SpitSources, DisposalOfANilReferenceReleasesNothing) {
    Movie m = Open("jpeg10.mov");
    ASSERT_TRUE(m);
    const HandOut h = New(FourCC("vide"), m, nullptr);
    ASSERT_EQ(kErrNone, h.status);
    // Remembered so that the check after the nil disposal compares the instance itself and not
    // just that there is one.
    const ComponentInstance configuration = G()->videoConfiguration;
    EXPECT_EQ(kErrNone, MovieExportDisposeGetDataAndPropertiesProcs(exporter, nullptr, nullptr, nullptr));
    EXPECT_EQ(configuration, G()->videoConfiguration);
    Dispose(h);
}

TEST_F(SpitSources, HighResolutionSoundHandOutKeepsTheConfigurationsState) {
    Movie m = Open("pcm24_44k.mov");
    ASSERT_TRUE(m);
    // Off: no audio configuration, the settings untouched.
    Handle before = G()->soundSettings;
    HandOut h = New(FourCC("soun"), m, nullptr);
    ASSERT_EQ(kErrNone, h.status);
    EXPECT_EQ(nullptr, G()->audioConfiguration);
    EXPECT_EQ(before, G()->soundSettings);
    Dispose(h);
    // On: the configuration is kept until the hand-out is disposed, its state as the settings.
    const Boolean on = true;
    ASSERT_EQ(kErrNone, VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("hrau"), 1, &on));
    h = New(FourCC("soun"), m, nullptr);
    ASSERT_EQ(kErrNone, h.status);
    EXPECT_NE(nullptr, G()->audioConfiguration);
    EXPECT_NE(nullptr, G()->soundSettings);
    Dispose(h);
    // The configuration belongs to the hand-out's lifetime, so it is gone after the disposal even
    // though 'hrau' is still on.
    EXPECT_EQ(nullptr, G()->audioConfiguration);
}

TEST_F(SpitSources, SetupExportRegistersWhatTheMovieHas) {
    // setupExport succeeds in all four rows. Whether the movie has such media shows only in the
    // reference value and in the number of records, so a caller can't rely on the status alone.
    struct Case {
        const char* file;
        OSType type, characteristic;
        bool made;
    } cases[] = {
        {"jpeg10.mov", FourCC("vide"), FourCC("eyes"), true},
        {"jpeg10.mov", FourCC("soun"), FourCC("ears"), false},
        {"pcm16_48k.mov", FourCC("soun"), FourCC("ears"), true},
        {"pcm16_48k.mov", FourCC("vide"), FourCC("eyes"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Movie m = Open(c.file);
        ASSERT_TRUE(m);
        // Cleared on each pass because the exporter is shared: the first row sets the flag, and
        // the second, which makes nothing, expects it to be 0.
        G()->opidFlag = false;
        // Read again on each pass, since records of earlier rows may still be counted.
        const SInt32 before = G()->sourceCount;
        HandOut h;
        ASSERT_EQ(kErrNone, setupExport(exporter, c.type, c.characteristic, 0, GetMovieDuration(m), m, nullptr,
                                        &h.property, &h.data, &h.refCon, &h.scale));
        EXPECT_EQ(c.made, h.refCon != nullptr);
        EXPECT_EQ(before + (c.made ? 1 : 0), G()->sourceCount);
        // Only a video export sets 'opid' (and nothing clears it).
        EXPECT_EQ(c.made && c.type == FourCC("vide"), G()->opidFlag != 0);
        if (c.made) {
            // A new record is appended at the end, so it is found at sourceCount - 1.
            EXPECT_EQ(c.type, Record(G()->sourceCount - 1).trackType);
            // The record and the caller must be given the same time scale, since the data
            // procedure's times are counted in it.
            EXPECT_EQ(h.scale, Record(G()->sourceCount - 1).sourceTimeScale);
            Dispose(h);
        }
    }
    // With a track: its own characteristic decides.
    Movie m = Open("jpeg10.mov");
    HandOut h;
    // Track 1 of this movie is video and the call asks for a track that can be heard. The mismatch
    // is no error: the status is kErrNone and the reference value stays null.
    ASSERT_EQ(kErrNone, setupExport(exporter, FourCC("soun"), FourCC("ears"), 0, 600, m, GetMovieIndTrack(m, 1),
                                    &h.property, &h.data, &h.refCon, &h.scale));
    EXPECT_EQ(nullptr, h.refCon);
}

}  // namespace
