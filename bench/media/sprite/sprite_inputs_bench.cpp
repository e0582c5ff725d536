// The sprite handler's modifier inputs: 640 x 480 frames fed to a sprite's image (each frame decompressed
// into the image's offscreen through the handler's sequence and the sprite invalidated) beside the same
// frames through a decompression sequence alone, into an offscreen of the same description (the road
// `vistrel decode` takes), and the same with the idle that draws each frame the sprite shows; and tweened matrices fed to 50 sprites, one each, then an idle that draws them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "media/sprite/sprite_media.h"
#include "smil/sprites/sprite_builders.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr SInt32 kFrameBytes = kWidth * kHeight * 3;

ImageDescriptionHandle RawDescription(int width, int height) {
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = width * height * 3;
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    NewImageDescription(f, &d);
    return d;
}

// Two frames of a moving gradient, as a video track's decoder would hand them on.
std::vector<UInt8> Frame(int phase) {
    std::vector<UInt8> f(static_cast<size_t>(kFrameBytes));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            UInt8* p = &f[static_cast<size_t>((y * kWidth + x) * 3)];
            p[0] = static_cast<UInt8>(x + phase);
            p[1] = static_cast<UInt8>(y + 2 * phase);
            p[2] = static_cast<UInt8>(x ^ y);
        }
    return f;
}

// A sprite track of `sprites` sprites showing one small image, with an input map feeding either image 1
// from input 1 ('vide') or each sprite's matrix from the input of its ID (type 6).
struct FedTrack {
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    ComponentInstance handler = nullptr;
    GWorldPtr world = nullptr;
    VYAtomContainer map = nullptr;
    std::string path;  // the movie file, removed at the end
    ~FedTrack() {
        if (storage) CloseMovieStorage(storage);
        if (movie) DisposeMovie(movie);
        DisposeHandle(ref);
        DisposeGWorld(world);
        VYDisposeAtomContainer(map);
        if (!path.empty()) unlink(path.c_str());
    }
};

void MapInput(VYAtomContainer map, SInt32 index, OSType type, SInt32 object) {
    VYAtom input = 0;
    VYInsertChild(map, kParentAtomIsContainer, 0x696E, index, 0, 0, nullptr, &input);
    UInt8 w[4];
    StoreBE32(w, type);
    VYInsertChild(map, input, 0x7479, 1, 0, 4, w, nullptr);
    StoreBE32(w, static_cast<UInt32>(object));
    if (type == FourCC("vide")) {
        VYAtom obid = 0;
        VYInsertChild(map, input, FourCC("obid"), 1, 0, 0, nullptr, &obid);
        VYInsertChild(map, obid, 100, 1, 0, 4, w, nullptr);
    } else {
        VYInsertChild(map, input, FourCC("obid"), 1, 0, 4, w, nullptr);
    }
}

bool Build(FedTrack* m, int sprites, bool video, const char* name) {
    VistrelInitialize();
    m->path = std::string("/tmp/vistrel-") + name + "-" + std::to_string(getpid()) + ".mov";
    VYNewFileURLDataRef(m->path.c_str(), &m->ref);
    if (CreateMovieStorage(m->ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &m->storage,
                           &m->movie) != kErrNone)
        return false;
    Track t = NewMovieTrack(m->movie, Long2Fix(kWidth), Long2Fix(kHeight), 0);
    Media media = NewTrackMedia(t, kSpriteMediaSubType, 600, m->ref, FourCC("url "));
    BeginMediaEdits(media);
    ImageDescriptionHandle small = RawDescription(8, 8);
    std::vector<UInt8> pixels(8 * 8 * 3, 0x60);
    VYAtomContainer key = nullptr;
    VYNewAtomContainer(&key);
    if (video) {
        // Image 1 without data of its own, so that it shows the video.
        VYAtom shared = 0, images = 0;
        VYInsertChild(key, kParentAtomIsContainer, FourCC("dflt"), 1, 0, 0, nullptr, &shared);
        VYInsertChild(key, shared, FourCC("imct"), 1, 0, 0, nullptr, &images);
        VYInsertChild(key, images, FourCC("imag"), 1, 0, 0, nullptr, nullptr);
    } else {
        AddCompressedImageToKeyFrameSample(key, small, static_cast<SInt32>(pixels.size()), pixels.data(), 1,
                                           nullptr, nullptr);
    }
    for (SInt32 id = 1; id <= sprites; ++id) {
        VYAtomContainer s = nullptr;
        VYNewAtomContainer(&s);
        const Point at{static_cast<int16_t>((id / 10) * 40), static_cast<int16_t>((id % 10) * 60)};
        const SInt16 one = 1, image = 1;
        SetSpriteData(s, &at, &one, nullptr, &image, nullptr, nullptr, nullptr);
        AddSpriteToSample(key, s, id);
        VYDisposeAtomContainer(s);
    }
    AddSpriteSampleToMedia(media, key, 600, true, nullptr);
    VYDisposeAtomContainer(key);
    DisposeHandle(reinterpret_cast<Handle>(small));
    EndMediaEdits(media);
    InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(media), 0x10000);
    m->handler = GetMediaHandler(media);
    const Rect bounds{0, 0, kHeight, kWidth};
    VYNewGWorld(&m->world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    MediaSetGWorld(m->handler, m->world, nullptr);
    VYNewAtomContainer(&m->map);
    if (video) {
        MapInput(m->map, 1, FourCC("vide"), 1);
    } else {
        for (SInt32 id = 1; id <= sprites; ++id) MapInput(m->map, id, 6, id);
    }
    MediaSetTrackInputMapReference(m->handler, m->map);
    SInt32 out = 0;
    return MediaIdle(m->handler, 0, 0, &out, nullptr) == kErrNone;
}

// Fed only (decompressed into the image's offscreen, the sprite invalidated); with `state.range(0)` the
// idle that composes and draws the sprite's new picture follows each frame.
void BM_VideoFramesIntoASpriteImage(benchmark::State& state) {
    const bool drawn = state.range(0) != 0;
    FedTrack m;
    if (!Build(&m, 1, true, "sprite-inputs-video")) {
        state.SkipWithError("no sprite track");
        return;
    }
    ImageDescriptionHandle d = RawDescription(kWidth, kHeight);
    std::vector<UInt8> frames[2] = {Frame(0), Frame(1)};
    int i = 0;
    for (auto _ : state) {
        if (MediaSetNonPrimarySourceData(m.handler, 1, 1, reinterpret_cast<Handle>(d), frames[i].data(),
                                         kFrameBytes, nullptr, nullptr, 0) != kErrNone) {
            state.SkipWithError("frame refused");
            break;
        }
        SInt32 out = 0;
        if (drawn && MediaIdle(m.handler, 0, 0, &out, nullptr) != kErrNone) {
            state.SkipWithError("idle failed");
            break;
        }
        i ^= 1;
    }
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
    DisposeHandle(reinterpret_cast<Handle>(d));
}
BENCHMARK(BM_VideoFramesIntoASpriteImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_VideoFramesThroughASequenceAlone(benchmark::State& state) {
    VistrelInitialize();
    ImageDescriptionHandle d = RawDescription(kWidth, kHeight);
    std::vector<UInt8> frames[2] = {Frame(0), Frame(1)};
    GWorldPtr world = nullptr;
    if (NewImageGWorld(&world, reinterpret_cast<Handle>(d), 4) != kErrNone || !world) {
        state.SkipWithError("no offscreen");
        return;
    }
    LockPixels(GetGWorldPixMap(world));
    ImageSequence seq = 0;
    if (DecompressSequenceBeginS(&seq, d, reinterpret_cast<Ptr>(frames[0].data()), kFrameBytes, world, nullptr,
                                 nullptr, nullptr, 0x40, nullptr, 0, 0x200,
                                 reinterpret_cast<DecompressorComponent>(intptr_t{-1})) != kErrNone) {
        state.SkipWithError("no sequence");
        DisposeGWorld(world);
        return;
    }
    int i = 0;
    for (auto _ : state) {
        if (DecompressSequenceFrameWhen(seq, reinterpret_cast<Ptr>(frames[i].data()), kFrameBytes, 0, nullptr,
                                        nullptr, nullptr) != kErrNone) {
            state.SkipWithError("frame refused");
            break;
        }
        i ^= 1;
    }
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
    CDSequenceEnd(seq);
    DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(d));
}
BENCHMARK(BM_VideoFramesThroughASequenceAlone)->Unit(benchmark::kMicrosecond);

// 50 matrices, one for each sprite, then the idle that composes and draws the moved sprites.
void BM_TweenMatricesTo50SpritesPerIdle(benchmark::State& state) {
    constexpr int kSprites = 50;
    FedTrack m;
    if (!Build(&m, kSprites, false, "sprite-inputs-tween")) {
        state.SkipWithError("no sprite track");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        for (SInt32 id = 1; id <= kSprites; ++id) {
            MatrixRecord matrix;
            SetIdentityMatrix(&matrix);
            TranslateMatrix(&matrix, Long2Fix((id % 10) * 60 + step % 20), Long2Fix((id / 10) * 40 + step % 13));
            MediaSetNonPrimarySourceData(m.handler, id, 0, nullptr, &matrix, sizeof matrix, nullptr, nullptr, 0);
        }
        SInt32 out = 0;
        if (MediaIdle(m.handler, 0, 0, &out, nullptr) != kErrNone) {
            state.SkipWithError("idle failed");
            break;
        }
        ++step;
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_TweenMatricesTo50SpritesPerIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
