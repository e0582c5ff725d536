// A text track's idle events through a standard controller: the text handler queues an 'idle' at
// its idle frequency while the controller's actions callback is set, and the movie's task alone
// delivers it, running the track's 'idle' actions (here: the movie to its end).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/interfaces/wired_actions.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "media/text/text_routines.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_sample_bytes.h"

using namespace vistrel::test;
using namespace vistrel::test::textbytes;

namespace {

// A 'text' description over a 60 x 400 box, black sans serif of size 24.
Bytes Description() {
    const std::string font = "DejaVu Sans";
    Bytes d;
    // The first word is the size of the whole description: 58 fixed bytes, one length byte and the
    // font name. With the 11 letters used here that is 70. A field added below must be counted in
    // the 59.
    Put32(d, static_cast<UInt32>(59 + font.size()));
    Put32(d, kTextDescriptionFormat);
    d.insert(d.end(), 6, 0);
    Put16(d, 1);
    Put32(d, 0);
    Put32(d, 0);
    for (int i = 0; i < 3; ++i) Put16(d, 0xFFFF);
    // The last two words, 60 and 400, match the height and width that the test gives the track.
    for (UInt32 v : {0u, 0u, 60u, 400u}) Put16(d, v);
    Put32(d, 0);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, static_cast<UInt16>(kVYSansSerifFont));
    d.push_back(0);
    d.push_back(0);
    Put16(d, 24);
    for (int i = 0; i < 3; ++i) Put16(d, 0);
    // The name is stored as a length byte followed by its letters without a terminator, so it
    // can't be longer than 255 bytes.
    d.push_back(static_cast<UInt8>(font.size()));
    d.insert(d.end(), font.begin(), font.end());
    return d;
}

// The track's event atoms: 'idle' takes the movie to its end.
Bytes IdleGoesToTheEnd() {
    // Builds three levels: an event, an action below it, and the action's number as a leaf. Each
    // insert returns the atom that the next one uses as its parent.
    VYAtomContainer c = nullptr;
    EXPECT_EQ(kErrNone, VYNewAtomContainer(&c));
    VYAtom e = 0, a = 0;
    // The kind of event is held in the atom's ID, not in its type: the type is kWiredEvent and the
    // ID is 'idle'.
    EXPECT_EQ(kErrNone, VYInsertChild(c, kParentAtomIsContainer, kWiredEvent, static_cast<VYAtomID>(FourCC("idle")),
                                      0, 0, nullptr, &e));
    EXPECT_EQ(kErrNone, VYInsertChild(c, e, kWiredAction, 1, 0, 0, nullptr, &a));
    UInt8 be[4];
    // Atom data is big-endian whatever the host's byte order.
    StoreBE32(be, kActionMovieGoToEnd);
    EXPECT_EQ(kErrNone, VYInsertChild(c, a, kWiredActionWhich, 1, 0, 4, be, nullptr));
    // A container is a handle underneath, so its flat bytes can be copied out, and they must be
    // before it is disposed of.
    Handle h = reinterpret_cast<Handle>(c);
    Bytes out(*h, *h + GetHandleSize(h));
    VYDisposeAtomContainer(c);
    return out;
}

TEST(WiredIdleEvents, TheMoviesTaskRunsATextTracksIdleActions) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    // Declared first and so destroyed last, after the storage inside the directory has been
    // closed.
    ScopedTempDir dir;
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(dir.Join("idle.mov").c_str(), &ref));
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone,
              CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie));
    SetMovieTimeScale(movie, 600);
    Track track = NewMovieTrack(movie, Long2Fix(400), Long2Fix(60), 0);
    Media media = NewTrackMedia(track, kTextMediaType, 600, ref, FourCC("url "));
    ASSERT_NE(nullptr, media);
    Bytes atoms;
    PutAtom(atoms, kTextAtomEvents, IdleGoesToTheEnd());
    Handle d = HandleOf(Description());
    Handle s = HandleOf(Sample("idle", atoms));
    ASSERT_EQ(kErrNone, BeginMediaEdits(media));
    // One sample of 1200 units at 600 per second lasts two seconds. That gives the movie an end
    // well away from time zero, where the test starts.
    ASSERT_EQ(kErrNone, AddMediaSample(media, s, 0, static_cast<UInt32>(GetHandleSize(s)), 1200, d, 1, 0, nullptr));
    ASSERT_EQ(kErrNone, EndMediaEdits(media));
    ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixed1));
    // AddMediaSample took its own copy of the data, so the handles still belong to the test.
    DisposeHandle(d);
    DisposeHandle(s);
    const UInt8 on = 1;
    const UInt8 everyTick[4] = {0, 0, 0, 1};  // stored big-endian
    ASSERT_EQ(kErrNone, textmedia::WriteMediaPropertyAtom(media, kTextPropertyActionsEnabled, 1, &on));
    ASSERT_EQ(kErrNone, textmedia::WriteMediaPropertyAtom(media, kTextPropertyIdleFrequency, 4, everyTick));

    ComponentInstance mc = OpenStandardController();
    ASSERT_NE(nullptr, mc);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    // The loop below takes any time other than zero as the sign that the action ran, so the movie
    // must start at zero.
    ASSERT_EQ(0, GetMovieTime(movie, nullptr));
    // Nothing starts the movie playing, so only the idle action can move its time. The loop ends
    // once that happens and gives up after 20 passes, at least 0.4 seconds, instead of hanging.
    for (int i = 0; i < 20 && GetMovieTime(movie, nullptr) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        UpdateMovie(movie);
        MoviesTask(movie, 0);
        // Checked in each pass, so an error is reported where it arises.
        EXPECT_EQ(kErrNone, GetMoviesError());
    }
    EXPECT_EQ(GetMovieDuration(movie), GetMovieTime(movie, nullptr));
    // The cast holds only because the media was created with kTextMediaType. A cleared flag shows
    // that the queued idle was used up and not left waiting.
    auto* g = static_cast<TextMediaInstance*>(GetComponentInstanceStorage(GetMediaHandler(media)));
    EXPECT_FALSE(g->idleActionsPending);

    // The controller refers to the movie, so it is closed before the movie is disposed of.
    CloseComponent(mc);
    CloseMovieStorage(storage);
    DisposeMovie(movie);
    DisposeHandle(ref);
}

}  // namespace
