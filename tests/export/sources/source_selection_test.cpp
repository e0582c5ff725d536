// The procedure selection: a video source as one track or the whole movie (through a visual context
// or an offscreen world) by the flags, the movie's 'vsuf' and 'yuck' answers and the matrices, over
// ffmpeg's 'png ' and 'raw ' movies; the chapter text track of ffmpeg's chapter movie; the refusals;
// the reference-track walks; and the tracks' enable states as they were after every call.
#include "export/sources/source_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/sources/source_properties.h"
#include "export/sources/source_text.h"
#include "export/sources/source_video.h"
#include "export/utils/track_surveys.h"
#include "host/core/geometry.h"
#include "host/movies/movie_file.h"
#include "tests/export/sources/source_fixtures.h"

namespace {

using namespace source_fixtures;

// Runs the procedure selection over movies read from disk or built in memory and checks which
// procedures, duplicate flag and track it picks for the given flags. One helper creates a record,
// asks for the procedures, copies the outcome and disposes the record, so a record does not
// outlive its choice. The same helper compares the enable states of the movie's tracks before and
// after, for refused choices too, because the selection may switch tracks off while it looks. A
// movie belongs to the test that opened or made it.
std::vector<Boolean> EnableStates(Movie movie) {
    std::vector<Boolean> states;
    // Track indexes start at 1, so the count itself is the last valid index.
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) states.push_back(GetTrackEnabled(GetMovieIndTrack(movie, i)));
    return states;
}

struct Chosen {
    // Starts as neither success nor one of the refusals expected below, so a record that could not
    // be created cannot pass for a tested outcome.
    VYStatus status = 1;
    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    UInt8 duplicate = 0;
    // The record's track after the choice, which can differ from the one passed in; null means the
    // whole movie is the source.
    Track track = nullptr;
};

// A null track leaves it to the selection to find one or to take the whole movie. The record gets
// no default procedure, as no property is asked for here.
Chosen Choose(OSType type, Movie movie, Track track, UInt32 flags) {
    Chosen c;
    SMGetDataRef* record = nullptr;
    EXPECT_EQ(kErrNone, SMGetDataRefCreate(type, movie, track, nullptr, nullptr, &record));
    if (!record) return c;
    const std::vector<Boolean> before = EnableStates(movie);
    c.status = SMGetDataRefGetProcedures(record, flags, &c.property, &c.data, &c.duplicate);
    // Compared before the status is looked at, so a refusal that leaves a track switched off fails
    // as well.
    EXPECT_EQ(before, EnableStates(movie));
    // Copied now because the record is gone after the next line.
    c.track = record->sourceTrack;
    SMGetDataRefDispose(record);
    return c;
}

// A failed open is reported here but does not end the test, so callers check the result for null
// before using it. The caller disposes the movie.
Movie Open(const std::string& path) {
    Movie movie = nullptr;
    EXPECT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), kNewMovieActive));
    return movie;
}

class SourceSelection : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

TEST_F(SourceSelection, VideoByFlagsAndMovie) {
    enum Geometry { kPlain, kMovieScaled, kTrackRotated };
    struct Case {
        const char* name;
        const char* movie;
        Geometry geometry;
        // Whether track 1 is passed in by name or the selection starts from the whole movie.
        bool nameTrack;
        UInt32 flags;
        SourceDataProc data;
    };
    // Read the rows in pairs: the same movie changes its procedure with one flag or one matrix. A
    // scaled movie loses the single-track shortcut unless kSourceKeepGeometry is given. A named
    // track is used despite kSourceNoSingleTrackShortcut, but a rotation sends it to the
    // whole-movie procedure, again unless the geometry is kept.
    const Case cases[] = {
        {"'vsuf' track", "png10", kPlain, false, 0, videoTrackGetData},
        {"whole through a context", "png10", kPlain, false, kSourceNoSingleTrackShortcut, videoGetDataVisualContext},
        {"'raw ' refuses contexts", "raw10", kPlain, false, kSourceNoSingleTrackShortcut, videoGetData},
        {"offscreen only", "png10", kPlain, false, kSourceNoSingleTrackShortcut | kSourceOffscreenOnly, videoGetData},
        {"scaled movie", "png10", kMovieScaled, false, 0, videoGetDataVisualContext},
        {"scaled movie, geometry kept", "png10", kMovieScaled, false, kSourceKeepGeometry, videoTrackGetData},
        {"named track", "png10", kPlain, true, kSourceNoSingleTrackShortcut, videoTrackGetData},
        {"named rotated track", "raw10", kTrackRotated, true, 0, videoGetData},
        {"named rotated track, geometry kept", "raw10", kTrackRotated, true, kSourceKeepGeometry, videoTrackGetData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie movie = Open(std::string(VISTREL_TEST_DATA "/video/") + c.movie + ".mov");
        ASSERT_NE(nullptr, movie);
        Track video = GetMovieIndTrack(movie, 1);
        MatrixRecord m{};
        SetIdentityMatrix(&m);
        if (c.geometry == kMovieScaled) {
            // Factors are 16.16 fixed point, so 2 << 16 doubles both sides.
            ScaleMatrix(&m, 2 << 16, 2 << 16, 0, 0);
            SetMovieMatrix(movie, &m);
        } else if (c.geometry == kTrackRotated) {
            RotateMatrix(&m, 90 << 16, 0, 0);
            SetTrackMatrix(video, &m);
        }
        const Chosen got = Choose(FourCC("vide"), movie, c.nameTrack ? video : nullptr, c.flags);
        ASSERT_EQ(kErrNone, got.status);
        EXPECT_EQ(c.data, got.data);
        // The data procedure decides the other three answers: one track brings the track property
        // procedure, a duplicate flag of 1 and the track itself; the whole movie brings
        // videoGetProperty, 0 and null. For the named rotated track the null replaces the track
        // that was passed in.
        const bool oneTrack = c.data == videoTrackGetData;
        EXPECT_EQ(oneTrack ? videoTrackGetProperty : videoGetProperty, got.property);
        EXPECT_EQ(oneTrack ? 1 : 0, got.duplicate);
        EXPECT_EQ(oneTrack ? video : nullptr, got.track);
        DisposeMovie(movie);
    }
}

TEST_F(SourceSelection, VideoRefusals) {
    Movie movie = NewMovie(0);
    AddTrack(movie, FourCC("soun"), 44100, 44100);
    // Only sound: nothing visual to render.
    EXPECT_EQ(kErrInvalidTrack, Choose(FourCC("vide"), movie, nullptr, 0).status);
    // Asking for chapter images alone and hiding them contradict each other. The movie has no
    // visual track either, so kErrParam in place of kErrInvalidTrack shows that the flags are
    // judged before the tracks.
    EXPECT_EQ(kErrParam, Choose(FourCC("vide"), movie, nullptr, kSourceChapterImages | kSourceHideChapterImages).status);
    // No chapter-image track.
    EXPECT_EQ(kErrInvalidTrack, Choose(FourCC("vide"), movie, nullptr, kSourceChapterImages).status);
    // A source type the selection does not serve is a bad parameter, not a missing track.
    EXPECT_EQ(kErrParam, Choose(FourCC("mdia"), movie, nullptr, 0).status);
    DisposeMovie(movie);
    // The only visual track is text, switched off by 0x4 for the test and on again.
    movie = NewMovie(0);
    Track text = AddTrack(movie, FourCC("text"), 600, 600);
    // Without this the check after the refusal would prove nothing about the track being switched
    // on again.
    ASSERT_TRUE(GetTrackEnabled(text));
    EXPECT_EQ(kErrInvalidTrack,
              Choose(FourCC("vide"), movie, nullptr, kSourceHideText | kSourceNoSingleTrackShortcut).status);
    EXPECT_TRUE(GetTrackEnabled(text));
    DisposeMovie(movie);
}

TEST_F(SourceSelection, ChapterImagesAndTheirList) {
    Movie movie = NewMovie(0);
    Track first = AddTrack(movie, FourCC("vide"), 600, 600);
    Track second = AddTrack(movie, FourCC("vide"), 600, 600);
    Track images = AddTrack(movie, FourCC("vide"), 600, 600);
    // A chapter-image track is recognised while disabled, so the searches and choices below depend
    // on this state.
    SetTrackEnabled(images, false);
    ASSERT_EQ(kErrNone, AddTrackReference(first, images, FourCC("chap"), nullptr));
    ASSERT_EQ(kErrNone, AddTrackReference(second, images, FourCC("chap"), nullptr));
    Handle list = nullptr;
    ASSERT_EQ(kErrNone, CreateReferenceTrackList(movie, 0, 0, FourCC("vide"), 1, FourCC("chap"), 0, &list));
    // Two tracks refer to the same target, and it is listed once for each reference: duplicates
    // stay in.
    ASSERT_EQ(2, TrackListCount(list));
    EXPECT_EQ(images, TrackListTrack(list, 0));
    EXPECT_EQ(images, TrackListTrack(list, 1));
    EXPECT_TRUE(isTrackInList(list, images));
    EXPECT_FALSE(isTrackInList(list, first));
    EXPECT_FALSE(isTrackInList(nullptr, images));
    // Frees only the list; the tracks in it belong to the movie and are used further down.
    DisposeHandle(list);
    // Characteristic match, a target no track has, and the disabled requirement.
    EXPECT_EQ(images, FindReferencedTrack(movie, 0, 0, FourCC("eyes"), 2, FourCC("chap"), 1));
    EXPECT_EQ(nullptr, FindReferencedTrack(movie, 0, 0, FourCC("text"), 1, FourCC("chap"), 0));
    // 'vide' with 1 filled the list above; with 3 the same search finds nothing.
    EXPECT_EQ(nullptr, FindReferencedTrack(movie, 0, 0, FourCC("vide"), 3, FourCC("chap"), 0));
    SetTrackEnabled(images, true);
    // The target matches in type and reference but is now enabled, so the disabled requirement
    // alone turns it down.
    EXPECT_EQ(nullptr, FindReferencedTrack(movie, 0, 0, FourCC("vide"), 1, FourCC("chap"), 1));
    SetTrackEnabled(images, false);
    // The chapter-image track alone; hidden while the whole movie renders, and still off afterwards.
    const Chosen alone = Choose(FourCC("vide"), movie, nullptr, kSourceChapterImages);
    ASSERT_EQ(kErrNone, alone.status);
    EXPECT_EQ(images, alone.track);
    const Chosen hidden = Choose(FourCC("vide"), movie, nullptr, kSourceHideChapterImages | kSourceNoSingleTrackShortcut);
    ASSERT_EQ(kErrNone, hidden.status);
    // The first two video tracks remain visible, so there is still a movie to render and no single
    // track is named.
    EXPECT_EQ(nullptr, hidden.track);
    // The track was off before the choice, so restoring must bring back the earlier state and not
    // simply enable what was hidden.
    EXPECT_FALSE(GetTrackEnabled(images));
    DisposeMovie(movie);
}

TEST_F(SourceSelection, ChapterTextOfFfmpegsMovie) {
    Movie movie = Open(VISTREL_TEST_DATA "/text/chapters.mov");
    ASSERT_NE(nullptr, movie);
    Track video = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    // The chapter track is found as the video track's first 'chap' reference, the same link the
    // selection has to follow from the movie.
    Track chapters = GetTrackReference(video, FourCC("chap"), 1);
    ASSERT_NE(nullptr, chapters);
    // The rest of the test rests on the file storing its chapter track disabled.
    ASSERT_FALSE(GetTrackEnabled(chapters));
    const Chosen got = Choose(FourCC("text"), movie, nullptr, kSourceChapterText);
    ASSERT_EQ(kErrNone, got.status);
    EXPECT_EQ(chapters, got.track);
    EXPECT_EQ(textGetData, got.data);
    EXPECT_EQ(textGetProperty, got.property);
    // Without the flag only an enabled text track serves; an enabled chapter track is no chapter track.
    EXPECT_EQ(kErrInvalidTrack, Choose(FourCC("text"), movie, nullptr, 0).status);
    // Enabling the track swaps the two outcomes: the plain request now finds it, and the chapter
    // request that succeeded above is refused.
    SetTrackEnabled(chapters, true);
    EXPECT_EQ(chapters, Choose(FourCC("text"), movie, nullptr, 0).track);
    EXPECT_EQ(kErrInvalidTrack, Choose(FourCC("text"), movie, nullptr, kSourceChapterText).status);
    DisposeMovie(movie);
}

}  // namespace
