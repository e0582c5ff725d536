// Track surveys and track lists on small movies made in memory: the enable-state surveys, enabled
// tracks remembered last index first, switched off and on, carried over to a copy by track ID, and
// a disposed track reading back as none; one sample reference added through the media.
#include "export/utils/track_surveys.h"

#include <gtest/gtest.h>

#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/sound/compression_info.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"

namespace {

// One entry becomes one track, in order. Track IDs run from 1 in these movies, so entry k has both
// index k and ID k; the expected lists below depend on that.
struct Layout {
    OSType type;
    bool enabled;
};

// Media refer to a committed file that is never read: sample references only name places in it.
Handle FileRef() {
    // The caller owns the returned handle. MakeMovie and the samples-per-packet test use one
    // handle for all the tracks of a movie and dispose of it once, after the last track is made.
    Handle ref = nullptr;
    VYNewFileURLDataRef(VISTREL_TEST_DATA "/sound/aac_mono.mov", &ref);
    return ref;
}

// The caller owns the movie and ends it with DisposeMovie. Passing false for withBox makes tracks
// of size 0 by 0, which leaves a video track with nothing to show.
Movie MakeMovie(const std::vector<Layout>& tracks, bool withBox = true) {
    Movie movie = NewMovie(0);
    Handle ref = FileRef();
    for (const Layout& l : tracks) {
        // Track sizes are 16.16 fixed-point numbers, so 320 << 16 means 320.0.
        Track t = NewMovieTrack(movie, withBox ? (320 << 16) : 0, withBox ? (240 << 16) : 0, 0);
        NewTrackMedia(t, l.type, 600, ref, FourCC("url "));
        // Set for both values of the flag, so the result doesn't depend on the state a new track
        // starts in.
        SetTrackEnabled(t, l.enabled);
    }
    DisposeHandle(ref);
    return movie;
}

// Turns a track list into track IDs in list order, which lets one comparison check both membership
// and order. An entry that reads back as none becomes 0, which no track here has as its ID, and
// GetTrackID is not called on null.
std::vector<SInt32> IDs(Handle list) {
    std::vector<SInt32> out;
    for (SInt32 i = 0; i < TrackListCount(list); ++i) {
        Track t = TrackListTrack(list, i);
        out.push_back(t ? GetTrackID(t) : 0);
    }
    return out;
}

class TrackSurveys : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so initialization has to succeed again when it was
    // already done in the same process. A failed ASSERT here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

TEST_F(TrackSurveys, EnabledTracksAreRememberedLastFirstAndCarriedOver) {
    // A disabled text track behind the chapters, and two enabled text tracks at 1 and 3.
    Movie movie = MakeMovie({{FourCC("text"), true}, {FourCC("vide"), true}, {FourCC("text"), true},
                             {FourCC("text"), false}, {FourCC("soun"), true}});
    Handle list = nullptr;
    ASSERT_EQ(kErrNone, rememberEnabledTextTracks(movie, &list));
    // Text tracks have IDs 1, 3 and 4; 4 is disabled and left out, and the walk from the last
    // index down gives 3 before 1.
    EXPECT_EQ(IDs(list), (std::vector<SInt32>{3, 1}));
    // A non-null start value shows that the survey itself writes null when it finds no subtitle
    // track. The value is only compared, never followed.
    Handle none = reinterpret_cast<Handle>(1);
    ASSERT_EQ(kErrNone, rememberEnabledSubtitleTracks(movie, &none));
    EXPECT_EQ(none, nullptr);

    // Only the listed tracks may change: 1 and 3 go off while the video track, ID 2, stays on.
    setTracksEnabledState(list, false);
    EXPECT_FALSE(GetTrackEnabled(GetMovieTrack(movie, 1)));
    EXPECT_FALSE(GetTrackEnabled(GetMovieTrack(movie, 3)));
    EXPECT_TRUE(GetTrackEnabled(GetMovieTrack(movie, 2)));
    setTracksEnabledState(list, true);
    EXPECT_TRUE(GetTrackEnabled(GetMovieTrack(movie, 1)));
    // A null list is what the surveys give when nothing is found, so it must be accepted here.
    // There is no result to check beyond the call returning.
    setTracksEnabledState(nullptr, true);

    // A copy with the same track IDs takes the list over; a missing ID becomes none.
    Movie copy = MakeMovie({{FourCC("text"), true}, {FourCC("vide"), true}});
    // The list holds {3, 1} and the copy has IDs 1 and 2. ID 3 finds no match and its entry
    // becomes none, while ID 1 now names the copy's own track. The count stays 2, so entries keep
    // their positions.
    updateTrackList(copy, list);
    ASSERT_EQ(TrackListCount(list), 2);
    EXPECT_EQ(TrackListTrack(list, 0), nullptr);
    EXPECT_EQ(TrackListTrack(list, 1), GetMovieTrack(copy, 1));
    // A track disposed of reads back as none.
    DisposeMovieTrack(GetMovieTrack(copy, 1));
    EXPECT_EQ(TrackListTrack(list, 1), nullptr);
    // Index 2 is one past the end of a two-entry list and must also give none.
    EXPECT_EQ(TrackListTrack(list, 2), nullptr);
    // The list belongs to the caller and is disposed of apart from the movies whose tracks it
    // names.
    DisposeHandle(list);
    DisposeMovie(copy);
    DisposeMovie(movie);
}

// A text track is visual when its media handler says so.
constexpr Boolean kAsItsHandlerSays = 2;

// With no track given, the survey covers the movie's enabled tracks. With one given, that track
// alone decides, enabled or not: in the case with index 2 and a disabled video track, video is 1
// and text 0. A given text track never reports multiple text, even with a second text track beside
// it.
TEST_F(TrackSurveys, EnableStates) {
    struct Case {
        const char* name;
        std::vector<Layout> tracks;
        // Indices count from 1, which leaves 0 free to mean that a null track is passed.
        int trackIndex;  // 0: the movie as a whole
        bool box;
        Boolean video, sound, text, multipleText;
    } const cases[] = {
        {"video and sound", {{FourCC("vide"), true}, {FourCC("soun"), true}}, 0, true, 1, 1, 0, 0},
        {"only text tracks are visual", {{FourCC("text"), true}, {FourCC("text"), true}}, 0, true, 0, 0, 1, 1},
        {"disabled tracks do not count", {{FourCC("vide"), false}, {FourCC("text"), false}, {FourCC("soun"), false}},
         0, true, 0, 0, 0, 0},
        {"a sound track given", {{FourCC("vide"), true}, {FourCC("soun"), false}}, 2, true, 0, 1, 0, 0},
        {"a disabled video track given counts",
         {{FourCC("text"), false}, {FourCC("vide"), false}, {FourCC("vide"), true}}, 2, true, 1, 0, 0, 0},
        {"a text track given", {{FourCC("text"), false}, {FourCC("text"), true}}, 1, true, kAsItsHandlerSays, 0, 1, 0},
        {"an empty box has no video", {{FourCC("vide"), true}}, 0, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie movie = MakeMovie(c.tracks, c.box);
        Track track = c.trackIndex ? GetMovieIndTrack(movie, c.trackIndex) : nullptr;
        // 9 is neither true nor false, so an output the survey forgets to write fails its
        // comparison.
        Boolean video = 9, sound = 9, text = 9, multiple = 9;
        updateTempEnableVideoAndSound(movie, track, &video, &sound);
        updateTempEnableText(movie, track, &text, &multiple);
        // The expected value 2 can't be a survey result; it marks the case where the answer rests
        // with the media handler and is left unchecked.
        if (c.video != kAsItsHandlerSays) {
            EXPECT_EQ(video, c.video);
        }
        EXPECT_EQ(sound, c.sound);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(multiple, c.multipleText);
        DisposeMovie(movie);
    }
    // Without a movie, video, sound and text come back 1 and multiple text 0. Each variable starts
    // at the opposite value, so all four must be written; the sum of 3 needs all three flags at 1.
    Boolean video = 0, sound = 0, text = 0, multiple = 1;
    updateTempEnableVideoAndSound(nullptr, nullptr, &video, &sound);
    updateTempEnableText(nullptr, nullptr, &text, &multiple);
    EXPECT_EQ(video + sound + text, 3);
    EXPECT_EQ(multiple, 0);
}

// A stored sound description: version 1 with its samples per packet, or version 0.
Handle SoundDescription(OSType format, SInt16 version, UInt32 samplesPerPacket) {
    // The base description takes 36 bytes and version 1 adds four 32-bit fields, 36 + 16 = 52. The
    // block starts zeroed, so fields not stored below are 0. The caller disposes of the handle.
    Handle d = NewHandleClear(version == 1 ? 52 : 36);
    auto* p = reinterpret_cast<uint8_t*>(*d);
    StoreBE32(p, version == 1 ? 52 : 36);
    StoreBE32(p + 4, format);
    StoreBE16(p + 14, 1);
    StoreBE16(p + 16, uint16_t(version));
    StoreBE16(p + 24, 2);
    StoreBE16(p + 26, 16);
    // The rate is 16.16 fixed point. 44100 << 16 is 2890137600, more than a signed 32-bit integer
    // holds, hence the unsigned constant.
    StoreBE32(p + 32, 44100u << 16);
    // Version 0 has no room for these fields, so samplesPerPacket is ignored there and the cases
    // pass 0.
    if (version == 1) {
        StoreBE32(p + 36, samplesPerPacket);
        StoreBE32(p + 40, 4), StoreBE32(p + 44, 8), StoreBE32(p + 48, 2);
    }
    return d;
}

// The result is the largest count among enabled sound tracks, never below 1. The ima4 case stores
// no count, so its 64 has to come from the format. An unknown format reports an error status and
// still writes 1.
TEST_F(TrackSurveys, BiggestSamplesPerPacket) {
    struct Case {
        const char* name;
        // The handles are made while the table is built, after SetUp has initialized the library,
        // and the loop disposes of each after use. One handle must therefore not be put into two
        // entries.
        std::vector<std::pair<Handle, bool>> tracks;  // description, enabled
        VYStatus err;
        UInt32 samplesPerPacket;
    } const cases[] = {
        {"version 1 of 1024 and linear sound",
         {{SoundDescription(FourCC("aac "), 1, 1024), true}, {SoundDescription(FourCC("twos"), 0, 0), true}}, kErrNone,
         1024},
        {"a disabled track does not count",
         {{SoundDescription(FourCC("aac "), 1, 1024), false}, {SoundDescription(FourCC("ima4"), 0, 0), true}}, kErrNone,
         64},
        {"an unknown format counts 1 and gives its status",
         {{SoundDescription(FourCC("zzzz"), 0, 0), true}}, kErrSoundInvalidCompression, 1},
        {"no sound", {}, kErrNone, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie movie = NewMovie(0);
        Handle ref = FileRef();
        for (auto [desc, enabled] : c.tracks) {
            // Volume is 8.8 fixed point, so 0x100 is full volume, 1.0.
            Track t = NewMovieTrack(movie, 0, 0, 0x100);
            Media m = NewTrackMedia(t, FourCC("soun"), 44100, ref, FourCC("url "));
            const wide at{0, 0};
            TimeValue64 time = 0;
            // One sample of 4 bytes and duration 1 is enough to attach the description to the
            // media; the bytes it names are never read.
            ASSERT_EQ(kErrNone, rAddMediaSampleReference(m, &at, 4, 1, desc, 1, 0, &time));
            SetTrackEnabled(t, enabled);
            // Disposed of before the survey runs, so the survey must find the description through
            // the media and not through this handle.
            DisposeHandle(desc);
        }
        DisposeHandle(ref);
        // 0 is not an expected result in any case, so an unwritten output shows up.
        UInt32 spp = 0;
        EXPECT_EQ(GetBiggestSamplesPerPacket(movie, &spp), c.err);
        EXPECT_EQ(spp, c.samplesPerPacket);
        DisposeMovie(movie);
    }
}

TEST_F(TrackSurveys, AddsOneSampleReference) {
    Movie movie = MakeMovie({{FourCC("soun"), true}});
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    // The fields are big-endian and written a byte at a time: byte 3 is the low byte of the size,
    // 36. Bytes 25 and 27 give one channel of 16 bits, and 0x1F40 in bytes 32 and 33 is 8000, the
    // whole part of the 16.16 sample rate.
    Handle desc = NewHandleClear(36);
    (*desc)[3] = 36;
    (*desc)[4] = 't', (*desc)[5] = 'w', (*desc)[6] = 'o', (*desc)[7] = 's';
    (*desc)[25] = 1, (*desc)[27] = 16, (*desc)[32] = 0x1F, (*desc)[33] = 0x40;
    ASSERT_EQ(kErrNone, BeginMediaEdits(media));
    // -1 is not a valid sample time here, so both results must have been written by the calls.
    TimeValue64 first = -1, second = -1;
    const wide at{0, 1000};
    ASSERT_EQ(kErrNone, rAddMediaSampleReference(media, &at, 200, 1, desc, 100, 0, &first));
    // The same place in the file may be referenced twice. Each call adds 100 samples of duration
    // 1, so the first lot starts at 0 and the second at 0 + 100 * 1 = 100.
    ASSERT_EQ(kErrNone, rAddMediaSampleReference(media, &at, 200, 1, desc, 100, 0, &second));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 100);
    EXPECT_EQ(kErrNone, EndMediaEdits(media));
    DisposeHandle(desc);
    DisposeMovie(movie);
}

}  // namespace
