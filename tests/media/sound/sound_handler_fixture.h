// What the sound media handler's tests share: stored sound descriptions built field by field,
// sound media made in memory over a data file, and the handler's instance record.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "media/sound/sound_media.h"

// The fields of a stored sound description; version 1 adds the packet fields, version 2 keeps
// the rate, channel count, bits, flags and packet sizes in its own fields.
struct SoundDescriptionFields {
    OSType format = FourCC("twos");
    SInt16 version = 0;
    UInt16 channels = 2;
    UInt16 bits = 16;
    SInt16 compression = 0;
    double rate = 44100;
    UInt32 framesPerPacket = 1;  // v1, v2
    UInt32 bytesPerPacket = 2;   // v1: per channel; v2: the whole packet
    UInt32 bytesPerFrame = 4;    // v1
    UInt32 bytesPerSample = 2;   // v1
    UInt32 formatFlags = 0xE;    // v2: signed, big-endian, packed
    UInt32 size = 0;             // 0: the version's own size
};

inline Handle MakeSoundDescription(const SoundDescriptionFields& f) {
    // A stated size below the version's own keeps the version's bytes behind it.
    const size_t natural = f.version >= 2 ? 72 : f.version == 1 ? 52 : 36;
    const size_t size = f.size ? f.size : natural;
    Handle h = NewHandleClear(static_cast<Size>(std::max(size, natural)));
    auto* p = reinterpret_cast<uint8_t*>(*h);
    StoreBE32(p, static_cast<uint32_t>(size));
    StoreBE32(p + 4, f.format);
    StoreBE16(p + 14, 1);
    StoreBE16(p + 16, static_cast<uint16_t>(f.version));
    if (f.version == 2) {
        StoreBE16(p + 24, 3);
        StoreBE16(p + 26, 16);
        StoreBE16(p + 28, static_cast<uint16_t>(-2));
        StoreBE32(p + 32, 65536);
        StoreBE32(p + 36, 72);
        uint64_t bits = 0;
        std::memcpy(&bits, &f.rate, 8);
        StoreBE64(p + 40, bits);
        StoreBE32(p + 48, f.channels);
        StoreBE32(p + 52, 0x7F000000);
        StoreBE32(p + 56, f.bits);
        StoreBE32(p + 60, f.formatFlags);
        StoreBE32(p + 64, f.bytesPerPacket);
        StoreBE32(p + 68, f.framesPerPacket);
        return h;
    }
    StoreBE16(p + 24, f.channels);
    StoreBE16(p + 26, f.bits);
    StoreBE16(p + 28, static_cast<uint16_t>(f.compression));
    StoreBE32(p + 32, static_cast<uint32_t>(f.rate * 65536.0 + 0.5));
    if (f.version == 1) {
        StoreBE32(p + 36, f.framesPerPacket);
        StoreBE32(p + 40, f.bytesPerPacket);
        StoreBE32(p + 44, f.bytesPerFrame);
        StoreBE32(p + 48, f.bytesPerSample);
    }
    return h;
}

inline const std::string kSoundData = std::string(VISTREL_TEST_DATA "/sound/");
inline const std::string kSoundHandlerData = std::string(VISTREL_TEST_DATA "/sound/handler/");
inline const std::string kMovieData = std::string(VISTREL_TEST_DATA "/movies/");

class SoundHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        Sound3ResetCachedAlternateChoice();
    }
    void TearDown() override {
        for (Movie m : movies_)
            DisposeMovie(m);
    }

    // A sound media of the given time scale over a data file (its bytes are not read), with
    // an edit over its whole duration once samples are added through the handler.
    Media NewSoundMedia(VYTimeScale scale, Track* trackOut = nullptr) {
        Movie movie = NewMovie(0);
        movies_.push_back(movie);
        Track track = NewMovieTrack(movie, 0, 0, 0x100);
        if (trackOut) *trackOut = track;
        Handle ref = nullptr;
        EXPECT_EQ(kErrNone, VYNewFileURLDataRef((kSoundData + "pcm_s16be.mov").c_str(), &ref));
        Media media = NewTrackMedia(track, FourCC("soun"), scale, ref, FourCC("url "));
        DisposeHandle(ref);
        return media;
    }

    Movie OpenMovie(const std::string& path) {
        Movie movie = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), 0)) << path;
        if (movie) movies_.push_back(movie);
        return movie;
    }

    // The handler of the movie's first sound track.
    static ComponentInstance SoundHandlerOf(Movie movie) {
        for (SInt32 i = 1; movie && i <= GetMovieTrackCount(movie); ++i) {
            Media media = GetTrackMedia(GetMovieIndTrack(movie, i));
            OSType type = 0;
            GetMediaHandlerDescription(media, &type, nullptr, nullptr);
            if (type == FourCC("soun")) return GetMediaHandler(media);
        }
        return nullptr;
    }

    static Sound3Instance* Instance(ComponentInstance mh) {
        return static_cast<Sound3Instance*>(GetComponentInstanceStorage(mh));
    }

    std::vector<Movie> movies_;
};
