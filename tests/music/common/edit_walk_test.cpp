// Edit pieces of tracks made with the movie toolbox over the tests' generic handler (samples of 100
// media units, ten of them, media and movie at 600 a second), against the pieces worked out by hand.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "music/common/edit_walk.h"
#include "tests/support/generic_test_handler.h"

namespace {

using namespace music;
using vistrel::test::kGenericTestSubType;
using vistrel::test::kSampleCount;
using vistrel::test::kSampleDuration;

// Makes small movies, has the edit piece list cut a track's edits into pieces, and compares those
// with expected values field by field. Movie1 sets up a movie with one empty track; a test then
// inserts edits, and only after that builds the list. Pieces runs the whole life of a list and
// hands back plain copies, while the second test makes the list calls itself to check what holds
// between them.
struct Piece {
    int32_t movieStart, movieDuration, mediaStart, mediaEnd, sampleTime, sampleDuration, flags;
    Fixed rate;
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> Pieces(Track track) {
    EditPieceList* list = NewEditPieceList(track);
    EXPECT_EQ(BuildEditPieces(list), kErrNone);
    std::vector<Piece> out;
    for (int32_t i = 0; i < list->count; ++i) {
        const EditPiece& p = list->pieces[i];
        // The values are copied because the list is disposed before the caller compares anything.
        out.push_back({p.movieStart, p.movieDuration, p.mediaStart, p.mediaEnd, p.sampleTime, p.sampleDuration, p.flags, p.rate});
    }
    DisposeEditPieceListAt(&list);
    EXPECT_EQ(list, nullptr);
    return out;
}

struct Movie1 {
    // Declared first, so it is constructed before the constructor body makes media of its subtype,
    // and destroyed only after the destructor body has disposed the movie.
    vistrel::test::GenericTestHandler handler;
    Movie movie = nullptr;
    Track track = nullptr;
    Movie1() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        movie = NewMovie(0);
        SetMovieTimeScale(movie, 600);
        track = NewMovieTrack(movie, 64 << 16, 48 << 16, 0);
        // Media and movie share the scale of 600, so at rate 1 a sample of 100 media units lasts
        // 100 movie units.
        Media media = NewTrackMedia(track, kGenericTestSubType, 600, nullptr, 0);
        VYSetMediaDuration64(media, kSampleCount * kSampleDuration);
    }
    ~Movie1() { DisposeMovie(movie); }
    // A second track making the movie longer.
    void Lengthen(TimeValue64 duration) {
        Track other = NewMovieTrack(movie, 64 << 16, 48 << 16, 0);
        Media media = NewTrackMedia(other, kGenericTestSubType, 600, nullptr, 0);
        VYSetMediaDuration64(media, kSampleCount * kSampleDuration);
        // Media time -1 inserts an empty edit, which lengthens the movie without playing anything.
        // A failed ASSERT leaves only this method, not the calling test.
        ASSERT_EQ(InsertMediaIntoTrack(other, 0, -1, duration, 0x10000), kErrNone);
    }
};

TEST(MusicEditPieces, PiecesOfEditsWorkedOutByHand) {
    struct Case {
        const char* name;
        std::function<void(Movie1&)> build;
        std::vector<Piece> want;
    };
    // Fixed has 16 fraction bits, so 0x20000 is rate 2: 200 media units then fill 100 movie units,
    // and each sample's piece lasts 50.
    const Fixed one = 0x10000;
    const Case cases[] = {
        {"one edit over two samples",
         [](Movie1& m) { ASSERT_EQ(InsertMediaIntoTrack(m.track, 0, 0, 200, 0x10000), kErrNone); },
         {{0, 100, 0, 100, 0, 100, 0x20, one}, {100, 100, 100, 200, 100, 100, 0, one}}},
        {"an edit from inside a sample",
         [](Movie1& m) { ASSERT_EQ(InsertMediaIntoTrack(m.track, 0, 150, 100, 0x10000), kErrNone); },
         {{0, 50, 150, 200, 100, 100, 0x20, one}, {50, 50, 200, 250, 200, 100, 0, one}}},
        {"an edit starting before the active segment",
         [](Movie1& m) {
             ASSERT_EQ(InsertMediaIntoTrack(m.track, 0, 0, 200, 0x10000), kErrNone);
             // The segment covers 50 to 200. The first piece is cut to media 50 to 100, yet it
             // still reports its whole sample, time 0 and duration 100.
             SetMovieActiveSegment(m.movie, 50, 150);
         },
         {{50, 50, 50, 100, 0, 100, 0x20, one}, {100, 100, 100, 200, 100, 100, 0, one}}},
        {"a track 10 seconds shorter than its movie",
         [](Movie1& m) {
             ASSERT_EQ(InsertMediaIntoTrack(m.track, 0, 0, 100, 0x10000), kErrNone);
             // The movie now lasts 6100, so 6100 - 100 = 6000 units follow the track's media as a
             // gap piece, marked by sample time -1.
             m.Lengthen(6100);
         },
         {{0, 100, 0, 100, 0, 100, 0x20, one}, {100, 6000, 0, 6000, -1, 0, 0, one}}},
        {"an empty edit",
         [](Movie1& m) {
             ASSERT_EQ(InsertMediaIntoTrack(m.track, 0, -1, 300, 0x10000), kErrNone);
             ASSERT_EQ(InsertMediaIntoTrack(m.track, 300, 0, 100, 0x10000), kErrNone);
         },
         {{0, 300, 0, 300, -1, 0, 0, one}, {300, 100, 0, 100, 0, 100, 0x20, one}}},
        {"a rate-2 edit",
         [](Movie1& m) { ASSERT_EQ(InsertMediaIntoTrack(m.track, 0, 0, 200, 0x20000), kErrNone); },
         {{0, 50, 0, 100, 0, 100, 0x20, 0x20000}, {50, 50, 100, 200, 100, 100, 0, 0x20000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new movie for each case keeps edits and the active segment from reaching the next one.
        Movie1 m;
        c.build(m);
        EXPECT_EQ(Pieces(m.track), c.want);
    }
}

TEST(MusicEditPieces, FindingPiecesAndAListPast32Bits) {
    Movie1 m;
    ASSERT_EQ(InsertMediaIntoTrack(m.track, 0, 0, 300, 0x10000), kErrNone);
    EditPieceList* list = NewEditPieceList(m.track);
    EXPECT_EQ(FindEditPieceIndex(list, 0), -1);  // not built yet
    ASSERT_EQ(BuildEditPieces(list), kErrNone);
    EXPECT_EQ(list->count, 3);
    // The pieces cover 0 to 100, 100 to 200 and 200 to 300, each without its end, so 99 is in
    // piece 0 and 300 is in none.
    EXPECT_EQ(FindEditPieceIndex(list, 99), 0);
    EXPECT_EQ(FindEditPieceIndex(list, 100), 1);  // a piece's end is the next one's start
    EXPECT_EQ(FindEditPieceIndex(list, 300), -1);
    EXPECT_EQ(GetEditPieceListDuration(list), 300);
    // Drops the pieces but keeps the list usable: the duration falls to 0 until the next build
    // makes the same three pieces again.
    InvalidateEditPieces(list);
    EXPECT_EQ(list->pieces, nullptr);
    EXPECT_EQ(GetEditPieceListDuration(list), 0);
    ASSERT_EQ(BuildEditPieces(list), kErrNone);
    EXPECT_EQ(list->count, 3);
    DisposeEditPieceListAt(&list);
    InvalidateEditPieces(nullptr);

    // Media placed near the end of 32 bits is clipped to the time line's end, 0x7FFFFFFF.
    Movie1 far;
    ASSERT_EQ(InsertMediaIntoTrack(far.track, 0x7FFFFFF0, 0, 200, 0x10000), kErrNone);
    const std::vector<Piece> pieces = Pieces(far.track);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].sampleTime, -1);  // the gap before it
    EXPECT_EQ(pieces[0].movieDuration, 0x7FFFFFF0);
    EXPECT_EQ(pieces[1].movieStart, 0x7FFFFFF0);
    // 0x7FFFFFFF - 0x7FFFFFF0 = 15, so only 15 of the 200 units inserted are left.
    EXPECT_EQ(pieces[1].movieDuration, 15);
    // A movie longer than 32 bits of time: the gap piece after the track would pass them, and the list
    // ends before it.
    Movie1 longer;
    ASSERT_EQ(InsertMediaIntoTrack(longer.track, 0, 0, 100, 0x10000), kErrNone);
    longer.Lengthen(0x90000000LL);
    EXPECT_EQ(Pieces(longer.track).size(), 1u);
}

}  // namespace
