// Movies made in memory for the export source tests: tracks on the null data handler (samples
// that are never read) with real timing and descriptions.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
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

struct TextSampleSpec {
    std::string text;
    TimeValue duration;  // media time (the movie's scale)
};

// A movie (scale 600) in a file at `path` with one text track whose samples start at trackStart
// (movie time); the storage stays open for the movie's life (close it with CloseMovieStorage).
inline Movie WriteTextMovie(const std::string& path, const std::vector<TextSampleSpec>& samples, TimeValue trackStart,
                            Track* textTrack, DataHandler* storage) {
    Handle ref = nullptr;
    Movie movie = nullptr;
    EXPECT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
    EXPECT_EQ(kErrNone, CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, storage, &movie));
    SetMovieTimeScale(movie, 600);
    Track track = NewMovieTrack(movie, 160 << 16, 48 << 16, 0);
    Media media = NewTrackMedia(track, FourCC("text"), 600, ref, FourCC("url "));
    DisposeHandle(ref);
    EXPECT_EQ(kErrNone, BeginMediaEdits(media));
    Handle description = NewHandleClear(60);
    StoreBE32(*description, 60);
    StoreBE32(*description + 4, FourCC("text"));
    StoreBE16(*description + 14, 1);
    for (const TextSampleSpec& s : samples) {
        // A text sample: its 16-bit length, then the characters.
        Handle h = NewHandle(static_cast<Size>(s.text.size() + 2));
        StoreBE16(*h, static_cast<UInt16>(s.text.size()));
        std::memcpy(*h + 2, s.text.data(), s.text.size());
        EXPECT_EQ(kErrNone, AddMediaSample(media, h, 0, static_cast<UInt32>(GetHandleSize(h)), s.duration, description,
                                           1, 0, nullptr));
        DisposeHandle(h);
    }
    DisposeHandle(description);
    EXPECT_EQ(kErrNone, EndMediaEdits(media));
    EXPECT_EQ(kErrNone, InsertMediaIntoTrack(track, trackStart, 0, GetMediaDuration64(media), 0x10000));
    *textTrack = track;
    return movie;
}

// A stored 86-byte 'raw ' image description, 32 bits deep.
inline Handle RawImageDescription(SInt16 width, SInt16 height, const char* name) {
    Handle description = NewHandleClear(86);
    auto* p = reinterpret_cast<UInt8*>(*description);
    StoreBE32(p, 86);
    StoreBE32(p + 4, FourCC("raw "));
    StoreBE16(p + 14, 1);
    StoreBES16(p + 32, width);
    StoreBES16(p + 34, height);
    StoreBE32(p + 36, 72u << 16);
    StoreBE32(p + 40, 72u << 16);
    StoreBE16(p + 48, 1);
    p[50] = static_cast<UInt8>(std::strlen(name));
    std::memcpy(p + 51, name, std::strlen(name));
    StoreBE16(p + 82, 32);
    StoreBES16(p + 84, -1);
    return description;
}

// A movie (scale 600) in a file at `path` with one video track of one sample of 100 units per
// description given; the storage stays open for the movie's life.
inline Movie WriteVideoMovie(const std::string& path, const std::vector<Handle>& descriptions, Track* videoTrack,
                             DataHandler* storage) {
    Handle ref = nullptr;
    Movie movie = nullptr;
    EXPECT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
    EXPECT_EQ(kErrNone, CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, storage, &movie));
    SetMovieTimeScale(movie, 600);
    Track track = NewMovieTrack(movie, 4 << 16, 2 << 16, 0);
    Media media = NewTrackMedia(track, FourCC("vide"), 600, ref, FourCC("url "));
    DisposeHandle(ref);
    EXPECT_EQ(kErrNone, BeginMediaEdits(media));
    for (Handle description : descriptions) {
        const SInt16 w = LoadBES16(*description + 32), h = LoadBES16(*description + 34);
        Handle pixels = NewHandleClear(static_cast<Size>(w) * h * 4);
        EXPECT_EQ(kErrNone, AddMediaSample(media, pixels, 0, static_cast<UInt32>(GetHandleSize(pixels)), 100,
                                           description, 1, 0, nullptr));
        DisposeHandle(pixels);
    }
    EXPECT_EQ(kErrNone, EndMediaEdits(media));
    EXPECT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), 0x10000));
    *videoTrack = track;
    return movie;
}

}  // namespace source_fixtures
