// The sprite authoring library: a 640 x 480 picture recompressed with a transparent colour beside the
// Animation compressor coding the same two frames itself (the frame of the transparent colour and the
// image over it, already drawn at 16 bits), and a 1 MB sprite sample stored through the zlib data
// compressor beside zlib's compress2 at the same level.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "smil/sprites/sprite_builders.h"

namespace {

// Times two pairs of operations, each pair working on the same material. For pictures, one drawn
// scene is either recorded into a picture and recompressed whole, or drawn at 16 bits and handed
// to the Animation compressor as two ready frames. For samples, one generated atom container goes
// either through the sprite library into a movie file or straight into zlib. The scenes and
// samples are made before the loops, so the loops time the coding and storing; the sample figures
// are in bytes before compression.
constexpr int16_t kW = 640, kH = 480;
// Both the colour the scenes are erased to and the one passed as transparent to the recompression.
// The two uses must stay equal, or the gaps between the blocks would no longer be in the
// transparent colour.
const RGBColor kBackground{0x2000, 0x4000, 0x6000};

// A world of blocks of colour on the background (a third of it), as a sprite image looks.
GWorldPtr Scene(int16_t depth) {
    GWorldPtr world = nullptr;
    // Rect takes top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, kH, kW};
    if (NewGWorld(&world, depth, &bounds, nullptr, nullptr, 0) != kErrNone) return nullptr;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // The current port and device are saved here and put back before returning, so drawing the
    // scene leaves the caller's drawing target as it was.
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    RGBBackColor(&kBackground);
    EraseRect(&bounds);
    for (int16_t y = 0; y < kH; y += 16)
        for (int16_t x = 0; x < kW; x += 16) {
            // Skips the blocks on every third diagonal: of the 40 x 30 blocks, 400 stay background
            // and 800 are painted. The block at x = 48, y = 0 has the sum 3 and is skipped.
            if ((x / 16 + y / 16) % 3 == 0) continue;
            // Red and green stay within 16 bits (at most 624 * 97 = 60528 and 464 * 131 = 60784),
            // while blue wraps: the last block's 624 * 464 = 289536 becomes 27392.
            const RGBColor c{static_cast<UInt16>(x * 97), static_cast<UInt16>(y * 131), static_cast<UInt16>(x * y)};
            RGBForeColor(&c);
            const Rect r{y, x, static_cast<int16_t>(y + 16), static_cast<int16_t>(x + 16)};
            PaintRect(&r);
        }
    SetGWorld(port, device);
    return world;
}

PicHandle ScenePicture() {
    GWorldPtr scene = Scene(32);
    GWorldPtr target = nullptr;
    const Rect bounds{0, 0, kH, kW};
    if (!scene || NewGWorld(&target, 32, &bounds, nullptr, nullptr, 0) != kErrNone) return nullptr;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(target, nullptr);
    // The resolutions are 16.16 fixed point, so 72 << 16 is 72 dots per inch.
    const OpenCPicParams params{bounds, 72 << 16, 72 << 16, -2, 0, 0};
    // Recording follows the current port, so the target must be set before the picture is opened,
    // and the CopyBits must fall between opening and closing to be recorded.
    PicHandle picture = OpenCPicture(&params);
    CopyBits(GetGWorldPixMap(scene), GetGWorldPixMap(target), &bounds, &bounds, kSrcCopyMode, nullptr);
    ClosePicture();
    SetGWorld(port, device);
    DisposeGWorld(scene);
    DisposeGWorld(target);
    return picture;
}

void BM_RecompressPicture(benchmark::State& state) {
    VistrelInitialize();
    PicHandle picture = ScenePicture();
    for (auto _ : state) {
        ImageDescriptionHandle desc = nullptr;
        Handle data = nullptr;
        // Each pass starts with null handles and disposes of both results, so the allocations are
        // part of the time, as is drawing the picture.
        if (RecompressPictureWithTransparency(picture, &kBackground, nullptr, &desc, &data) != kErrNone) {
            state.SkipWithError("recompression failed");
            break;
        }
        DisposeHandle(desc);
        DisposeHandle(data);
    }
    KillPicture(picture);
}
BENCHMARK(BM_RecompressPicture)->Unit(benchmark::kMillisecond);

// The compressor's own share: the same two frames coded by a sequence begun once.
void BM_AnimationFramesAlone(benchmark::State& state) {
    VistrelInitialize();
    GWorldPtr image = Scene(16), plain = nullptr;
    const Rect bounds{0, 0, kH, kW};
    NewGWorld(&plain, 16, &bounds, nullptr, nullptr, 0);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(plain, nullptr);
    RGBBackColor(&kBackground);
    EraseRect(&bounds);
    SetGWorld(port, device);
    Handle desc = NewHandle(0);
    int32_t room = 0;
    // Asks for the worst-case size at the depth and quality used below, so one buffer, allocated
    // before the loop, has room for either frame.
    GetMaxCompressionSize(GetGWorldPixMap(image), &bounds, 16, kCodecLosslessQuality, FourCC("rle "), AnyCodec(), &room);
    std::vector<char> buffer(static_cast<size_t>(room));
    for (auto _ : state) {
        ImageSequence seq = 0;
        // The sequence begins and ends within the pass, so no pass codes its first frame against
        // the last image of the pass before.
        CompressSequenceBegin(&seq, GetGWorldPixMap(plain), nullptr, &bounds, nullptr, 16, FourCC("rle "), AnyCodec(),
                              kCodecLosslessQuality, kCodecLosslessQuality, 0, nullptr, kCodecFlagUpdatePrevious, desc);
        int32_t size = 0;
        CompressSequenceFrame(seq, GetGWorldPixMap(plain), &bounds, kCodecFlagUpdatePrevious, buffer.data(), &size,
                              nullptr, nullptr);
        // The plain frame has become the previous one through the update flag, so the image is
        // coded against it, and the third of the scene left as background is unchanged. The order
        // of the two frames matters for that. This frame overwrites the first one in the buffer,
        // and the size kept is this one's.
        CompressSequenceFrame(seq, GetGWorldPixMap(image), &bounds, kCodecFlagUpdatePrevious, buffer.data(), &size,
                              nullptr, nullptr);
        CDSequenceEnd(seq);
        benchmark::DoNotOptimize(size);
    }
    DisposeHandle(desc);
    DisposeGWorld(image);
    DisposeGWorld(plain);
}
BENCHMARK(BM_AnimationFramesAlone)->Unit(benchmark::kMillisecond);

// A sprite sample of about 1 MB: many sprites of a few properties each.
Handle BigSample() {
    VYAtomContainer sample = nullptr, sprite = nullptr;
    VYNewAtomContainer(&sample);
    VYNewAtomContainer(&sprite);
    const SInt16 visible = 1, image = 2;
    // A Pascal string: the leading byte 11 is the length of "sprite name" and must change with the
    // text. A name starting with a hex digit, such as "blue", would be read into the escape.
    const UInt8 name[] = "\x0bsprite name";
    // Ends on size, not on a count of sprites: the last one added takes the container to 1,048,576
    // bytes or just past it.
    for (VYAtomID id = 1; GetHandleSize(sample) < (1 << 20); ++id) {
        const Point at{static_cast<int16_t>(id % 480), static_cast<int16_t>(id % 640)};
        const SInt16 layer = static_cast<SInt16>(id % 7);
        SetSpriteData(sprite, &at, &visible, &layer, &image, nullptr, name, nullptr);
        AddSpriteToSample(sample, sprite, id);
    }
    VYDisposeAtomContainer(sprite);
    return sample;
}

void BM_CompressedSpriteSample(benchmark::State& state) {
    VistrelInitialize();
    Handle sample = BigSample();
    // The samples go to a movie file's media data, as an authoring program's would.
    char path[] = "/tmp/sprite_bench_XXXXXX";
    // mkstemp rewrites the X's in place, which is why the path is a writable array, and creates
    // the file. The descriptor is closed at once because the movie calls go by the path.
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    // The order counts: the data reference needs the path mkstemp filled in, and the storage needs
    // the reference. The delete flag lets the storage replace the empty file already there.
    if (fd < 0 || VYNewFileURLDataRef(path, &ref) != kErrNone ||
        CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie) != kErrNone) {
        state.SkipWithError("no movie file");
        return;
    }
    Track track = NewMovieTrack(movie, Long2Fix(64), Long2Fix(64), 0);
    Media media = NewTrackMedia(track, FourCC("sprt"), 600, ref, FourCC("url "));
    BeginMediaEdits(media);
    for (auto _ : state)
        if (AddCompressedSpriteSampleToMedia(media, sample, 10, true, FourCC("zlib"), nullptr) != kErrNone) {
            state.SkipWithError("adding failed");
            break;
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * GetHandleSize(sample));
    CloseMovieStorage(storage);
    DisposeMovie(movie);
    DisposeHandle(ref);
    DisposeHandle(sample);
    unlink(path);
}
BENCHMARK(BM_CompressedSpriteSample)->Unit(benchmark::kMillisecond);

void BM_Compress2Alone(benchmark::State& state) {
    VistrelInitialize();
    Handle sample = BigSample();
    const uLong size = static_cast<uLong>(GetHandleSize(sample));
    std::vector<Bytef> out(compressBound(size));
    for (auto _ : state) {
        // compress2 reads this as the room available and writes back the compressed size, so it is
        // set to the full capacity again for each pass.
        uLongf n = static_cast<uLongf>(out.size());
        compress2(out.data(), &n, reinterpret_cast<const Bytef*>(*sample), size, Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    DisposeHandle(sample);
}
BENCHMARK(BM_Compress2Alone)->Unit(benchmark::kMillisecond);

}  // namespace
