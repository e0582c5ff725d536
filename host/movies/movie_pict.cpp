// GetMoviePict: the movie drawn into an offscreen world at the time asked, then copied into a
// recorded port so that the picture holds that image.
#include "host/movies/movie_pict.h"

#include <vector>

#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies_internal.h"

// Borrows the movie and the current port: the port, device, movie world and movie time are saved
// before drawing and put back afterwards. The movie draws into frame, while recorded is the port
// whose drawing goes into the picture. A failure returns null with the movies error set.
PicHandle GetMoviePict(Movie movie, TimeValue time) {
    if (!movie || VYGetMovieToken(movie) == 0) {
        SetMoviesError(kErrInvalidMovie);
        return nullptr;
    }
    Rect box{};
    GetMovieBox(movie, &box);
    if (EmptyRect(&box)) {
        SetMoviesError(kErrParam);
        return nullptr;
    }
    GWorldPtr frame = nullptr, recorded = nullptr;
    if (VYStatus err = NewGWorld(&frame, 32, &box, nullptr, nullptr, 0)) {
        SetMoviesError(err);
        return nullptr;
    }
    if (VYStatus err = NewGWorld(&recorded, 32, &box, nullptr, nullptr, 0)) {
        DisposeGWorld(frame);
        SetMoviesError(err);
        return nullptr;
    }
    CGrafPtr savedPort = nullptr, moviePort = nullptr;
    GDHandle savedDevice = nullptr, movieDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    GetMovieGWorld(movie, &moviePort, &movieDevice);
    const TimeValue was = GetMovieTime(movie, nullptr);
    // The frame is drawn in white where no track draws.
    SetGWorld(frame, nullptr);
    EraseRect(&box);
    SetMovieGWorld(movie, frame, nullptr);
    // The movie's time is changed just when the time asked differs, and set back straight after
    // the drawing.
    if (time != was) SetMovieTimeValue(movie, time);
    TaskMovie(movie, kTaskFlagMustDraw, nullptr);
    if (time != was) SetMovieTimeValue(movie, was);
    SetMovieGWorld(movie, moviePort, movieDevice);
    SetGWorld(recorded, nullptr);
    const OpenCPicParams params{box, 0, 0, -2, 0, 0};
    PicHandle picture = OpenCPicture(&params);
    if (picture) {
        // The copy lands in the picture because recorded is the current port and the picture is
        // open; after ClosePicture it would not be recorded.
        CopyBits(GetGWorldPixMap(frame), GetGWorldPixMap(recorded), &box, &box, kSrcCopyMode, nullptr);
        ClosePicture();
        // An error during recording can leave the picture incomplete, so it is discarded rather
        // than returned.
        if (PWError() != kErrNone) {
            SetMoviesError(PWError());
            KillPicture(picture);
            picture = nullptr;
        }
    } else {
        SetMoviesError(PWError() ? PWError() : kErrMemFull);
    }
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(recorded);
    DisposeGWorld(frame);
    if (picture) SetMoviesError(kErrNone);
    return picture;
}

PicHandle GetTrackPict(Track track, TimeValue time) {
    Movie movie = track ? GetTrackMovie(track) : nullptr;
    if (!movie) {
        SetMoviesError(kErrInvalidTrack);
        return nullptr;
    }
    // Holds just the tracks this call switches off. Tracks that were already off are not listed,
    // so they stay off afterwards.
    std::vector<Track> switchedOff;
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Track other = GetMovieIndTrack(movie, i);
        if (other == track || !GetTrackEnabled(other)) continue;
        SetTrackEnabled(other, false);
        switchedOff.push_back(other);
    }
    PicHandle picture = GetMoviePict(movie, time);
    // Saved because switching the tracks back on may change the movies error, and the caller
    // should see the one from the drawing.
    const VYStatus err = GetMoviesError();
    for (Track other : switchedOff) SetTrackEnabled(other, true);
    SetMoviesError(err);
    return picture;
}

PicHandle GetMoviePosterPict(Movie movie) {
    // A movie with nothing to see (an empty box: sound alone) has no poster, which is no error.
    if (movie && VYGetMovieToken(movie) != 0) {
        // GetMoviePict would report kErrParam for an empty box, so that case is answered here; an
        // invalid movie goes on to it and gets kErrInvalidMovie.
        Rect box{};
        GetMovieBox(movie, &box);
        if (EmptyRect(&box)) {
            SetMoviesError(kErrNone);
            return nullptr;
        }
    }
    return GetMoviePict(movie, GetMoviePosterTime(movie));
}
