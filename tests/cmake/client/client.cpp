// A program of Vistrel's users, built against an installed tree only: it starts the host with the
// bundle's components, opens a movie and prints what each track holds. Given RAW_OUT, it also draws
// the first video sample into a 32-bit world through the image compression manager (which opens
// the bundle's decompressor) and writes the frame's packed ARGB rows there.
// Usage: client MOVIE [RAW_OUT]
#include <cstdio>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/sound/sound_description.h"

namespace {

int Fail(const char* what, long status) {
    std::fprintf(stderr, "client: %s: %ld\n", what, status);
    return 1;
}

// The first sample of a video media drawn into a new 32-bit world; its packed rows in *pixels.
VYStatus DrawFirstFrame(Media media, int16_t width, int16_t height, std::vector<uint8_t>* pixels) {
    Handle data = NewHandle(0);
    Handle desc = NewHandle(0);
    SInt32 size = 0, count = 0;
    TimeValue sampleTime = 0, duration = 0;
    VYStatus err = GetMediaSample(media, data, 0, &size, 0, &sampleTime, &duration, desc, nullptr, 1, &count,
                               nullptr);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, height, width};
    if (err == kErrNone) err = NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
    if (err == kErrNone) {
        // A movie's description leaves the data size 0; DecompressImage gives the codec this one.
        StoreBE32(reinterpret_cast<uint8_t*>(*desc) + kIDDataSize, static_cast<uint32_t>(size));
        HLock(data);
        err = DecompressImage(*data, reinterpret_cast<ImageDescriptionHandle>(desc), GetGWorldPixMap(world),
                              nullptr, nullptr, kSrcCopyMode, nullptr);
        HUnlock(data);
    }
    if (err == kErrNone) {
        PixMapHandle pm = GetGWorldPixMap(world);
        const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
        const size_t rowBytes = (**pm).rowBytes & 0x3FFF;
        for (int y = 0; y < height; ++y)
            pixels->insert(pixels->end(), base + y * rowBytes, base + y * rowBytes + 4 * size_t(width));
    }
    DisposeGWorld(world);
    DisposeHandle(desc);
    DisposeHandle(data);
    return err;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Fail("usage: client MOVIE [RAW_OUT]", 2);
    if (VYStatus err = VistrelInitialize()) return Fail("VistrelInitialize", err);
    std::printf("bundle %s\n", VistrelBundleVersionString());
    Movie movie = nullptr;
    if (VYStatus err = VYNewMovieFromPath(&movie, argv[1], 0)) return Fail(argv[1], err);
    std::printf("movie timescale %d duration %d tracks %d\n", GetMovieTimeScale(movie),
                GetMovieDuration(movie), GetMovieTrackCount(movie));
    int status = 0;
    bool drawn = argc < 3;  // the frame only when asked for
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Track track = GetMovieIndTrack(movie, i);
        Media media = GetTrackMedia(track);
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        // The media's own time scale; the track's duration (its edits) in the movie's.
        std::printf("track %d type %s samples %d timescale %d duration %d", i, FourCCString(type).c_str(),
                    GetMediaSampleCount(media), GetMediaTimeScale(media), GetTrackDuration(track));
        Handle desc = NewHandle(0);
        GetMediaSampleDescription(media, 1, desc);
        if (type == FourCC("vide")) {
            ImageDescriptionFields f{};
            if (GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(desc), &f) == kErrNone)
                std::printf(" width %d height %d", f.width, f.height);
            if (!drawn) {
                std::vector<uint8_t> pixels;
                if (VYStatus err = DrawFirstFrame(media, f.width, f.height, &pixels)) {
                    status = Fail("first frame", err);
                } else {
                    drawn = true;
                    std::printf(" frame %s", MD5::Hex(pixels.data(), pixels.size()).c_str());
                    if (argc > 2) {
                        FILE* out = std::fopen(argv[2], "wb");
                        if (!out || std::fwrite(pixels.data(), 1, pixels.size(), out) != pixels.size())
                            status = Fail(argv[2], -36);
                        if (out) std::fclose(out);
                    }
                }
            }
        } else if (type == FourCC("soun")) {
            AudioStreamBasicDescription asbd{};
            if (VYSoundDescriptionGetProperty(desc, kSoundDescriptionPropertyClass,
                                              kVYSoundDescStoredStreamDescription, sizeof asbd, &asbd,
                                              nullptr) == kErrNone)
                std::printf(" rate %d channels %u", static_cast<int>(asbd.mSampleRate), asbd.mChannelsPerFrame);
        }
        std::printf("\n");
        DisposeHandle(desc);
    }
    DisposeMovie(movie);
    return status;
}
