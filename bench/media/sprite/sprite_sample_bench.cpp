// The sprite handler's samples: a format-2 override of 100 sprites applied at an idle (the override sample
// borrowed, read in place and every sprite's seven values passed over) beside validating that override's
// container once (the walk any reading of it makes, the limit of reading in place); and a key sample of
// 100 'imda' images loaded, its images shown from the sample itself (the counters say how many image bytes
// lie outside it: none is copied).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "media/sprite/sprite_media.h"
#include "media/sprite/sprite_routines.h"
#include "smil/sprites/sprite_builders.h"

namespace {

constexpr int kSprites = 100;
constexpr int kSide = 16;

struct Movie100 {
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    Media media = nullptr;
    ComponentInstance handler = nullptr;
    GWorldPtr world = nullptr;
    std::vector<uint8_t> overrideBytes;
    ~Movie100() {
        if (storage) CloseMovieStorage(storage);
        if (movie) DisposeMovie(movie);
        DisposeHandle(ref);
        DisposeGWorld(world);
    }
};

// Key sample: 100 images of 16 x 16 raw pixels and 100 sprites; samples 2 and 3 move every sprite.
void Build(Movie100* m) {
    VistrelInitialize();
    const std::string path = "/tmp/vistrel-sprite-sample-bench-" + std::to_string(getpid()) + ".mov";
    VYNewFileURLDataRef(path.c_str(), &m->ref);
    CreateMovieStorage(m->ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &m->storage, &m->movie);
    Track t = NewMovieTrack(m->movie, Long2Fix(320), Long2Fix(240), 0);
    m->media = NewTrackMedia(t, kSpriteMediaSubType, 600, m->ref, FourCC("url "));
    BeginMediaEdits(m->media);
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = f.height = kSide;
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = kSide * kSide * 3;
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    NewImageDescription(f, &desc);
    std::vector<uint8_t> pixels(kSide * kSide * 3, 0x80);
    VYAtomContainer key = nullptr;
    VYNewAtomContainer(&key);
    for (SInt16 i = 1; i <= kSprites; ++i) {
        pixels[0] = static_cast<uint8_t>(i);
        AddCompressedImageToKeyFrameSample(key, desc, static_cast<SInt32>(pixels.size()), pixels.data(), i, nullptr,
                                           nullptr);
    }
    auto sample = [&](int shift, VYAtomContainer into) {
        for (SInt32 id = 1; id <= kSprites; ++id) {
            VYAtomContainer s = nullptr;
            VYNewAtomContainer(&s);
            const Point at{static_cast<int16_t>((id / 20) * 20 + shift), static_cast<int16_t>((id % 20) * 16 + shift)};
            const SInt16 one = 1, image = static_cast<SInt16>(id), layer = static_cast<SInt16>(id % 7);
            if (into == key) {
                SetSpriteData(s, &at, &one, &layer, &image, nullptr, nullptr, nullptr);
            } else {
                SetSpriteData(s, &at, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            }
            AddSpriteToSample(into, s, id);
            VYDisposeAtomContainer(s);
        }
    };
    sample(0, key);
    AddSpriteSampleToMedia(m->media, key, 100, true, nullptr);
    for (int shift : {3, 7}) {
        VYAtomContainer o = nullptr;
        VYNewAtomContainer(&o);
        sample(shift, o);
        m->overrideBytes.assign(*o, *o + GetHandleSize(o));
        AddSpriteSampleToMedia(m->media, o, 100, false, nullptr);
        VYDisposeAtomContainer(o);
    }
    VYDisposeAtomContainer(key);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    EndMediaEdits(m->media);
    InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(m->media), 0x10000);
    m->handler = GetMediaHandler(m->media);
    const Rect bounds{0, 0, 240, 320};
    VYNewGWorld(&m->world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
    MediaSetGWorld(m->handler, m->world, nullptr);
    MediaIdle(m->handler, 0, kSpriteIdleSkipDraw, nullptr, nullptr);
}

// Override samples 2 and 3 in turn, without drawing: each idle borrows one and applies it to 100 sprites.
void BM_FormatTwoOverrideOf100Sprites(benchmark::State& state) {
    Movie100 m;
    Build(&m);
    TimeValue t = 100;
    for (auto _ : state) {
        SInt32 out = 0;
        if (MediaIdle(m.handler, t, kSpriteIdleSkipDraw, &out, nullptr) != kErrNone) {
            state.SkipWithError("idle failed");
            break;
        }
        t = t == 100 ? 200 : 100;
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_FormatTwoOverrideOf100Sprites)->Unit(benchmark::kMicrosecond);

// The same override's container checked once, as reading it in place first does.
void BM_ValidateOverrideContainer(benchmark::State& state) {
    Movie100 m;
    Build(&m);
    for (auto _ : state) {
        VYAtomContainer c = nullptr;
        if (VYNewAtomContainerOverBytes(m.overrideBytes.data(), m.overrideBytes.size(), &c) != kErrNone) {
            state.SkipWithError("container refused");
            break;
        }
        VYDisposeAtomContainer(c);
    }
}
BENCHMARK(BM_ValidateOverrideContainer)->Unit(benchmark::kMicrosecond);

// A key sample of 100 images loaded again (the time moves off the track and back): the counters give the
// image bytes the sprites show from outside the borrowed sample (0: nothing is copied).
void BM_KeySampleOf100Images(benchmark::State& state) {
    Movie100 m;
    Build(&m);
    double outside = 0, images = 0;
    for (auto _ : state) {
        MediaIdle(m.handler, -1, kSpriteIdleSkipDraw, nullptr, nullptr);
        if (MediaIdle(m.handler, 0, kSpriteIdleSkipDraw, nullptr, nullptr) != kErrNone) {
            state.SkipWithError("idle failed");
            break;
        }
        state.PauseTiming();
        auto* g = static_cast<SpriteGlobals*>(GetComponentInstanceStorage(m.handler));
        const auto* lo = static_cast<const char*>(g->keyData);
        const auto* hi = lo + GetHandleSize(g->keyContainer);
        images = g->imageCount;
        outside = 0;
        for (SInt16 i = 1; i <= g->imageCount; ++i)
            if (g->imageData[i] < lo || g->imageData[i] + g->imageDataSizes[i] > hi) outside += g->imageDataSizes[i];
        state.ResumeTiming();
    }
    state.counters["images"] = images;
    state.counters["image_bytes_copied"] = outside;
}
BENCHMARK(BM_KeySampleOf100Images)->Unit(benchmark::kMicrosecond);

}  // namespace
