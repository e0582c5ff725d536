// Default movie properties: every movie made afterwards starts with them (before any media handler
// is made), as the tool's --movie-property text sets them.
#include <gtest/gtest.h>

#include <string>

#include "host/core/status.h"
#include "host/movies/default_movie_properties.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

// Reads a four-byte property. A failed read and a value of another size both come back as -1, so a
// default under test must not itself be -1.
SInt32 Property(Movie m, OSType c, OSType id) {
    SInt32 v = -1;
    ByteCount used = 0;
    if (VYGetMovieProperty(m, c, id, sizeof v, &v, &used) != kErrNone || used != sizeof v) return -1;
    return v;
}

TEST(DefaultMovieProperties, NewMoviesStartWithThem) {
    // Made before the first default is applied, so it shows that defaults are copied when a movie
    // is made and not looked up later.
    Movie before = NewMovie(0);
    std::string error;
    ASSERT_TRUE(VYApplyMoviePropertyText("moov:flsc=4", &error)) << error;
    ASSERT_TRUE(VYApplyMoviePropertyText("test:abcd=-7", &error)) << error;
    ASSERT_TRUE(VYApplyMoviePropertyText("test:abcd=9", &error)) << error;  // replaces -7
    Movie after = NewMovie(0);
    EXPECT_EQ(Property(after, FourCC("moov"), FourCC("flsc")), 4);
    EXPECT_EQ(Property(after, FourCC("test"), FourCC("abcd")), 9);
    EXPECT_EQ(Property(before, FourCC("moov"), FourCC("flsc")), -1) << "a movie made before keeps what it had";
    // A movie changes its own copy.
    const SInt32 three = 3;
    ASSERT_EQ(VYSetMovieProperty(after, FourCC("moov"), FourCC("flsc"), 4, &three), kErrNone);
    Movie next = NewMovie(0);
    EXPECT_EQ(Property(next, FourCC("moov"), FourCC("flsc")), 4);
    // The defaults outlive the movies made from them, so they are cleared here, and a new movie
    // then reads -1 again.
    VYClearDefaultMovieProperties();
    Movie cleared = NewMovie(0);
    EXPECT_EQ(Property(cleared, FourCC("moov"), FourCC("flsc")), -1);
    for (Movie m : {before, after, next, cleared}) DisposeMovie(m);

    // Each text breaks one part of type:id=number: no type, no value, an empty value, trailing
    // letters, a number beyond 32 bits, a two-letter type, a wrong separator.
    for (const char* bad : {"flsc=4", "moov:flsc", "moov:flsc=", "moov:flsc=4x", "moov:flsc=99999999999", "mo:flsc=1",
                            "moov-flsc=1"}) {
        error.clear();
        EXPECT_FALSE(VYApplyMoviePropertyText(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

}  // namespace
