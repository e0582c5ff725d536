// Movies made in memory for the export source tests: tracks on the null data handler (samples
// that are never read) with real timing and descriptions.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "host/core/endian.h"
#include "host/interfaces/datahandler_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"

namespace source_fixtures {

// A stored 36-byte sound description of 16-bit stereo at the rate (unsigned 16.16).
inline Handle SoundDescription(UnsignedFixed rate) {
    Handle h = NewHandleClear(36);
    auto* p = reinterpret_cast<UInt8*>(*h);
    StoreBE32(p, 36);
    StoreBE32(p + 4, FourCC("twos"));
    StoreBE16(p + 14, 1);   // data reference index
    StoreBE16(p + 24, 2);   // channels
    StoreBE16(p + 26, 16);  // sample size
    StoreBE32(p + 32, rate);
    return h;
}

// A track of the media type whose media (at `scale`) holds one sample of `units`, edited in whole.
inline Track AddTrack(Movie movie, OSType type, VYTimeScale scale, TimeValue units, UnsignedFixed rate = 44100u << 16) {
    Track track = NewMovieTrack(movie, type == FourCC("soun") ? 0 : (320 << 16), type == FourCC("soun") ? 0 : (240 << 16),
                                type == FourCC("soun") ? 0x100 : 0);
    Handle nowhere = NewHandle(0);  // the null data handler: samples that are never read
    Media media = NewTrackMedia(track, type, scale, nowhere, kNullDataRefType);
    DisposeHandle(nowhere);
    Handle description = type == FourCC("soun") ? SoundDescription(rate) : NewHandleClear(86);
    if (type != FourCC("soun")) {
        auto* p = reinterpret_cast<UInt8*>(*description);
        StoreBE32(p, 86);
        StoreBE32(p + 4, FourCC("raw "));
        StoreBE16(p + 14, 1);  // data reference index
        StoreBE16(p + 32, 320);
        StoreBE16(p + 34, 240);
        StoreBE32(p + 36, 72u << 16);
        StoreBE32(p + 40, 72u << 16);
        StoreBE16(p + 48, 1);  // frames per sample
        StoreBE16(p + 82, 24);
        StoreBE16(p + 84, 0xFFFF);
    }
    // A reference to bytes no one reads: only the timing and the description matter here.
    EXPECT_EQ(kErrNone, BeginMediaEdits(media));
    EXPECT_EQ(kErrNone, AddMediaSampleReference(media, 0, 4, units, description, 1, 0, nullptr));
    EXPECT_EQ(kErrNone, EndMediaEdits(media));
    EXPECT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), 0x10000));
    DisposeHandle(description);
    return track;
}

// A video track at `scale` with one sample of each of the durations, edited in whole.
inline Track AddVideoSamples(Movie movie, VYTimeScale scale, const std::vector<TimeValue>& durations) {
    Track track = AddTrack(movie, FourCC("vide"), scale, durations.front());
    Media media = GetTrackMedia(track);
    Handle description = NewHandle(0);
    GetMediaSampleDescription(media, 1, description);
    EXPECT_EQ(kErrNone, BeginMediaEdits(media));
    for (size_t i = 1; i < durations.size(); ++i)
        EXPECT_EQ(kErrNone, AddMediaSampleReference(media, 0, 4, durations[i], description, 1, 0, nullptr));
    EXPECT_EQ(kErrNone, EndMediaEdits(media));
    DeleteTrackEdits(track);
    EXPECT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), 0x10000));
    DisposeHandle(description);
    return track;
}

}  // namespace source_fixtures
