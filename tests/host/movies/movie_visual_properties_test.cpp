// The movie's visual answers made from its tracks ('visu'/'hamd', 'apmd', 'yuck', 'moov'/'vsuf',
// the track's 'trak'/'suff') over ffmpeg's 'raw ' and 'png ' movies and movies made here, and the
// picture of one track (GetTrackPict) against ffmpeg's framemd5 of the same movie.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/md5.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_pict.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "tests/export/sources/source_fixtures.h"
#include "tests/support/tool_run.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

UInt8 Byte(Movie movie, OSType propClass, OSType id) {
    UInt8 value = 0xEE;
    ByteCount used = 0;
    EXPECT_EQ(kErrNone, VYGetMovieProperty(movie, propClass, id, 1, &value, &used));
    EXPECT_EQ(1u, used);
    return value;
}

UInt32 Word(Movie movie, OSType propClass, OSType id) {
    UInt32 value = 0xEEEEEEEE;
    ByteCount used = 0;
    EXPECT_EQ(kErrNone, VYGetMovieProperty(movie, propClass, id, 4, &value, &used));
    EXPECT_EQ(4u, used);
    return value;
}

UInt8 Suffices(Track track) {
    UInt8 value = 0xEE;
    UInt32 size = 1;
    EXPECT_EQ(kErrNone, VYGetTrackProperty(track, kTrackPropertyClassTrack, kTrackPropertySamplesSuffice, &size, &value));
    EXPECT_EQ(1u, size);
    return value;
}

class MovieVisualProperties : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

TEST_F(MovieVisualProperties, FfmpegMovies) {
    struct Case {
        const char* name;
        UInt32 refusals;  // 'raw ' media cannot go to a visual context
    };
    for (const Case& c : {Case{"raw10", 1}, Case{"png10", 0}}) {
        SCOPED_TRACE(c.name);
        Movie movie = nullptr;
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, (std::string(VISTREL_TEST_DATA "/video/") + c.name + ".mov").c_str(),
                                               kNewMovieActive));
        EXPECT_EQ(c.refusals, Word(movie, kMoviePropertyClassVisual, kMoviePropertyVisualContextRefusals));
        EXPECT_EQ(1, Byte(movie, kMoviePropertyClassMovie, kMoviePropertyOneVideoTrackSuffices));
        EXPECT_EQ(FourCC("clas"), Word(movie, kMoviePropertyClassVisual, kMoviePropertyApertureMode));
        Track track = GetMovieIndTrack(movie, 1);
        EXPECT_EQ(1, Suffices(track));
        // A disabled track is not drawn: nothing refuses and no track makes the picture.
        SetTrackEnabled(track, false);
        EXPECT_EQ(0u, Word(movie, kMoviePropertyClassVisual, kMoviePropertyVisualContextRefusals));
        EXPECT_EQ(0, Byte(movie, kMoviePropertyClassMovie, kMoviePropertyOneVideoTrackSuffices));
        SetTrackEnabled(track, true);
        // A clip of the track or of the movie means the samples are no longer the picture.
        RgnHandle clip = NewRgn();
        const Rect half{0, 0, 24, 32};
        RectRgn(clip, &half);
        SetTrackClipRgn(track, clip);
        EXPECT_EQ(0, Suffices(track));
        SetTrackClipRgn(track, nullptr);
        SetMovieClipRgn(movie, clip);
        EXPECT_EQ(0, Suffices(track));
        SetMovieClipRgn(movie, nullptr);
        EXPECT_EQ(1, Suffices(track));
        DisposeRgn(clip);
        DisposeMovie(movie);
    }
}

// x264 with B pictures: the samples are shown out of decode order, so neither the track nor the movie
// lets a caller take the track's samples for the picture.
TEST_F(MovieVisualProperties, SamplesWithDisplayOffsetsDoNotSuffice) {
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, VISTREL_TEST_DATA "/tools/bframes.mov", kNewMovieActive));
    Track track = GetMovieIndTrack(movie, 1);
    ASSERT_TRUE(MediaContainsDisplayOffsets(GetTrackMedia(track)));
    EXPECT_EQ(0, Suffices(track));
    EXPECT_EQ(0, Byte(movie, kMoviePropertyClassMovie, kMoviePropertyOneVideoTrackSuffices));
    DisposeMovie(movie);
}

TEST_F(MovieVisualProperties, MadeMovies) {
    Movie movie = NewMovie(0);
    ASSERT_NE(nullptr, movie);
    // Without tracks: no aperture dimensions, no single track, nothing refusing.
    EXPECT_EQ(0, Byte(movie, kMoviePropertyClassVisual, kMoviePropertyHasApertureModes));
    EXPECT_EQ(0, Byte(movie, kMoviePropertyClassMovie, kMoviePropertyOneVideoTrackSuffices));
    EXPECT_EQ(0u, Word(movie, kMoviePropertyClassVisual, kMoviePropertyVisualContextRefusals));
    Track sound = source_fixtures::AddTrack(movie, FourCC("soun"), 44100, 44100);
    Track video = source_fixtures::AddTrack(movie, FourCC("vide"), 600, 600);
    ASSERT_NE(nullptr, sound);
    ASSERT_NE(nullptr, video);
    // A sound track beside it does not draw: the video track alone is the picture.
    EXPECT_EQ(1, Byte(movie, kMoviePropertyClassMovie, kMoviePropertyOneVideoTrackSuffices));
    EXPECT_EQ(0, Suffices(sound));
    EXPECT_EQ(1, Suffices(video));
    Track second = source_fixtures::AddTrack(movie, FourCC("vide"), 600, 600);
    EXPECT_EQ(0, Byte(movie, kMoviePropertyClassMovie, kMoviePropertyOneVideoTrackSuffices));
    EXPECT_EQ(2u, Word(movie, kMoviePropertyClassVisual, kMoviePropertyVisualContextRefusals));
    SetTrackEnabled(second, false);
    EXPECT_EQ(1, Byte(movie, kMoviePropertyClassMovie, kMoviePropertyOneVideoTrackSuffices));
    // Aperture dimensions on any track.
    const UInt8 dimensions[8] = {0, 0x40, 0, 0, 0, 0x30, 0, 0};
    ASSERT_EQ(kErrNone, VYSetTrackProperty(second, kTrackPropertyClassVisual, FourCC("prdi"), 8, dimensions));
    EXPECT_EQ(1, Byte(movie, kMoviePropertyClassVisual, kMoviePropertyHasApertureModes));
    // A value set is answered as set; a buffer too small for the answer is refused.
    const OSType clean = FourCC("clea");
    ASSERT_EQ(kErrNone, VYSetMovieProperty(movie, kMoviePropertyClassVisual, kMoviePropertyApertureMode, 4, &clean));
    EXPECT_EQ(clean, Word(movie, kMoviePropertyClassVisual, kMoviePropertyApertureMode));
    const UInt8 no = 0;
    ASSERT_EQ(kErrNone, VYSetMovieProperty(movie, kMoviePropertyClassVisual, kMoviePropertyHasApertureModes, 1, &no));
    EXPECT_EQ(0, Byte(movie, kMoviePropertyClassVisual, kMoviePropertyHasApertureModes));
    UInt8 small[2] = {};
    EXPECT_EQ(kErrPropertySizeMismatch,
              VYGetMovieProperty(movie, kMoviePropertyClassVisual, kMoviePropertyVisualContextRefusals, 2, small, nullptr));
    EXPECT_EQ(kErrPropertyNotSupported, VYGetMovieProperty(movie, kMoviePropertyClassMovie, FourCC("none"), 4, small, nullptr));
    const UInt8 yes = 1;
    ASSERT_EQ(kErrNone, VYSetTrackProperty(sound, kTrackPropertyClassTrack, kTrackPropertySamplesSuffice, 1, &yes));
    EXPECT_EQ(1, Suffices(sound));
    DisposeMovie(movie);
}

// The picture drawn into a world of the movie box, hashed row by row as ffmpeg's argb framemd5.
std::string PictureMd5(PicHandle picture, const Rect& box) {
    GWorldPtr world = nullptr;
    EXPECT_EQ(kErrNone, NewGWorld(&world, 32, &box, nullptr, nullptr, 0));
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    DrawPicture(picture, &box);
    SetGWorld(port, device);
    PixMapHandle pixels = GetGWorldPixMap(world);
    const SInt32 rowBytes = GetPixRowBytes(pixels);
    const auto* base = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pixels));
    MD5 md5;
    for (int y = 0; y < box.bottom - box.top; ++y) md5.Update(base + y * rowBytes, (box.right - box.left) * 4);
    DisposeGWorld(world);
    return md5.FinalHex();
}

TEST_F(MovieVisualProperties, TrackPictureIsFfmpegsFrame) {
    const std::string base = VISTREL_TEST_DATA "/video/png10";
    const std::vector<std::string> expected = FrameMd5Hashes(Slurp(base + ".framemd5"));
    ASSERT_EQ(10u, expected.size());
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, (base + ".mov").c_str(), kNewMovieActive));
    Track track = GetMovieIndTrack(movie, 1);
    // A second video track (its samples never read, so it draws nothing): each picture switches the
    // other track off for the moment.
    Rect box{};
    GetMovieBox(movie, &box);
    Track other = source_fixtures::AddTrack(movie, FourCC("vide"), 600, GetMovieDuration(movie) * 600 / GetMovieTimeScale(movie));
    ASSERT_NE(nullptr, other);
    SetTrackDimensions(other, (box.right - box.left) << 16, (box.bottom - box.top) << 16);
    SetMovieBox(movie, &box);
    const TimeValue before = GetMovieTime(movie, nullptr);
    MD5 whiteMd5;
    const std::vector<UInt8> whiteFrame(static_cast<size_t>(box.right - box.left) * (box.bottom - box.top) * 4, 0xFF);
    whiteMd5.Update(whiteFrame.data(), whiteFrame.size());
    const std::string white = whiteMd5.FinalHex();
    for (int frame : {0, 3, 9}) {
        SCOPED_TRACE(frame);
        PicHandle picture = GetTrackPict(track, frame * GetMovieTimeScale(movie) / 10);
        ASSERT_NE(nullptr, picture);
        EXPECT_EQ(expected[frame], PictureMd5(picture, box));
        KillPicture(picture);
        // The other track's picture leaves the 'png ' track out: only the erased (white) frame.
        picture = GetTrackPict(other, frame * GetMovieTimeScale(movie) / 10);
        ASSERT_NE(nullptr, picture);
        EXPECT_EQ(white, PictureMd5(picture, box));
        KillPicture(picture);
        picture = GetMoviePict(movie, frame * GetMovieTimeScale(movie) / 10);
        EXPECT_EQ(expected[frame], PictureMd5(picture, box));
        KillPicture(picture);
        EXPECT_TRUE(GetTrackEnabled(track));
        EXPECT_TRUE(GetTrackEnabled(other));
        EXPECT_EQ(before, GetMovieTime(movie, nullptr));
    }
    EXPECT_EQ(nullptr, GetTrackPict(nullptr, 0));
    EXPECT_EQ(kErrInvalidTrack, GetMoviesError());
    DisposeMovie(movie);
}

}  // namespace
