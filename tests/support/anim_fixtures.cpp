/*
 * Gives the animation codec tests their inputs and a way to draw them. Fixture files are read
 * whole, a movie's first video track is taken apart into its description and samples, and frames
 * are run through a decompression sequence into plain memory that a test can compare. The
 * description and samples from ReadVideoSamples have the form DrawFramesInTurn takes, so a movie
 * can be replayed frame by frame. Both start the host themselves.
 */
#include "tests/support/anim_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

namespace vistrel::test {

std::string AnimFixturePath(const std::string& name) {
    return VISTREL_TEST_DATA "/anim/" + name;
}

// A file that can't be opened marks the test as failed but doesn't stop it; the caller then gets
// empty bytes.
Bytes ReadAnimFixture(const std::string& name) {
    std::ifstream in(AnimFixturePath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

VideoSamples ReadVideoSamples(const std::string& path) {
    VideoSamples v;
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    Movie movie = nullptr;
    EXPECT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), kErrNone) << path;
    if (movie == nullptr) return v;
    Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    EXPECT_NE(track, nullptr);
    if (track != nullptr) {
        Media media = GetTrackMedia(track);
        Handle desc = NewHandle(0), sample = NewHandle(0);
        GetMediaSampleDescription(media, 1, desc);
        v.description.assign(reinterpret_cast<uint8_t*>(*desc),
                             reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
        ImageDescriptionFields f{};
        if (GetImageDescriptionFields(desc, &f) == kErrNone) {
            v.width = f.width;
            v.height = f.height;
        }
        const TimeValue64 end = GetMediaDuration64(media);
        // Each step moves to the found sample's own start plus its duration, so a lookup that
        // lands inside a sample still gets past it. A duration of zero or less would leave t where
        // it is and loop forever, so it ends the walk like an error does; the samples read so far
        // are kept.
        for (TimeValue t = 0; t < end;) {
            SInt32 size = 0, count = 0;
            TimeValue sampleTime = 0, duration = 0;
            if (GetMediaSample(media, sample, 0, &size, t, &sampleTime, &duration, nullptr, nullptr, 1,
                               &count, nullptr) != kErrNone ||
                duration <= 0)
                break;
            v.samples.emplace_back(reinterpret_cast<uint8_t*>(*sample),
                                   reinterpret_cast<uint8_t*>(*sample) + GetHandleSize(sample));
            t = sampleTime + duration;
        }
        DisposeHandle(desc);
        DisposeHandle(sample);
    }
    DisposeMovie(movie);
    return v;
}

std::vector<Bytes> DrawFramesInTurn(const Bytes& description, const std::vector<Bytes>& frames, OSType format,
                                    int16_t width, int16_t height, VYStatus* status) {
    std::vector<Bytes> out;
    VYStatus err = VistrelInitialize();
    const int bpp = format == 8 ? 1 : format == 16 ? 2 : format == 24 ? 3 : 4;
    // Rows are padded to a multiple of 16 bytes: 6 pixels at 24 bits take 18 bytes and get 32.
    const int32_t rowBytes = (width * bpp + 15) & ~15;
    // One buffer serves the whole run, so a frame that changes part of the picture is drawn over
    // what the frames before it left.
    Bytes pixels(static_cast<size_t>(rowBytes) * height, 0);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, height, width};
    if (err == kErrNone)
        err = VYNewGWorldFromPtr(&world, format, &bounds, nullptr, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), rowBytes);
    Handle desc = NewHandle(static_cast<Size>(description.size()));
    std::memcpy(*desc, description.data(), description.size());
    ImageSequence seq = 0;
    if (err == kErrNone)
        err = DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                      kCodecNormalQuality, AnyCodec());
    for (size_t i = 0; err == kErrNone && i < frames.size(); ++i) {
        // The decompressor takes a pointer to non-const data, so it gets a copy and the caller's
        // frames stay as they are.
        Bytes data = frames[i];
        err = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(data.data()),
                                       static_cast<int32_t>(data.size()), 0, nullptr, nullptr);
        if (err != kErrNone) break;
        // Drops the row padding, so results compare without regard to rowBytes: in the 6 pixel
        // example, 18 of each 32 bytes are kept.
        Bytes packed;
        for (int y = 0; y < height; ++y)
            packed.insert(
                packed.end(), pixels.begin() + static_cast<ptrdiff_t>(y) * rowBytes,
                pixels.begin() + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(width) * bpp);
        out.push_back(std::move(packed));
    }
    // The sequence draws into the world and the world into pixels, so they are taken down in that
    // order.
    if (seq != 0) CDSequenceEnd(seq);
    if (world != nullptr) DisposeGWorld(world);
    DisposeHandle(desc);
    if (status != nullptr) *status = err;
    return out;
}

Bytes FrameOf(const Bytes& all, size_t frameBytes, size_t i) {
    // With 250 bytes and frames of 100, frame 1 is bytes 100 to 199, and frame 2 is empty because
    // it isn't whole.
    if (all.size() < (i + 1) * frameBytes) return {};
    return Bytes(all.begin() + static_cast<ptrdiff_t>(i * frameBytes),
                 all.begin() + static_cast<ptrdiff_t>((i + 1) * frameBytes));
}

}  // namespace vistrel::test
