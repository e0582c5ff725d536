// libFuzzer target for the sprite media handler's samples: key, override and compressed samples and the
// media property atom, played through idle (forwards, back, time -1) and the sprite and image selectors.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/sprite_media_fuzz -max_total_time=120 -max_len=4096
//
// Input: a flags byte (bit 0: the samples are under a description naming the zlib decompressor; bit 1:
// sample format 4; bit 2: scale sprites to the world), a u16 property-atom length and that many bytes,
// then samples, each a u32 length and its bytes (the first a key sample, every third another). Samples
// are written to a scratch movie file and read back through the generic base. Statuses only; ASan checks
// that nothing is read past the bytes given and nothing released is used.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "media/sprite/sprite_media.h"
#include "media/sprite/sprite_routines.h"

namespace {

constexpr int kMaxSamples = 8;

Handle HandleOf(const uint8_t* p, size_t n) {
    Handle h = NewHandle(static_cast<Size>(n));
    if (h && n) std::memcpy(*h, p, n);
    return h;
}

void Play(ComponentInstance h, int samples, const uint8_t* tail, size_t tailSize) {
    const Rect bounds{0, 0, 48, 64};
    GWorldPtr destination = nullptr;
    if (VYNewGWorld(&destination, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0) != kErrNone) return;
    MediaSetGWorld(h, destination, nullptr);
    SInt32 out = 0;
    for (int i = 0; i < samples; ++i) MediaIdle(h, i * 10, 0, &out, nullptr);
    MediaIdle(h, 0, 0, &out, nullptr);
    MediaIdle(h, (samples - 1) * 10, kSpriteIdleStdPix, &out, nullptr);

    SInt16 count = 0;
    SpriteMediaCountSprites(h, &count);
    for (SInt16 i = 1; i <= count && i <= 4; ++i) {
        SInt32 id = 0;
        if (SpriteMediaSpriteIndexToID(h, i, &id) != kErrNone) continue;
        MatrixRecord m{};
        SpriteMediaGetSpriteProperty(h, id, 1, &m);
        SInt16 image = 0;
        SpriteMediaGetSpriteProperty(h, id, 100, &image);
        SpriteMediaSetSpriteProperty(h, id, 100, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        SpriteMediaSetSpriteProperty(h, id, 5, reinterpret_cast<void*>(static_cast<intptr_t>(-i)));
        Str255 name{};
        SpriteMediaGetSpriteName(h, id, name);
        Boolean hit = false;
        SpriteMediaHitTestOneSprite(h, id, 3, Point{5, 5}, &hit);
        // The actions of the sample's events and behaviours, as the controller asks for them.
        for (OSType type : {FourCC("entr"), FourCC("clik"), FourCC("exit"), FourCC("cend"), FourCC("trig"),
                            FourCC("key ")}) {
            SpriteEventRecord e{};
            e.version = 2;
            e.eventType = type;
            VYAtomContainer actions = nullptr;
            VYAtom atom = 0;
            SpriteMediaGetSpriteActionsForVYEvent(h, &e, id, &actions, &atom);
            VYDisposeAtomContainer(actions);
        }
        RefConType next = static_cast<RefConType>(id);
        MediaNavigateTargetRefCon(h, 0, &next);
    }
    for (OSType type : {FourCC("fram"), FourCC("list")}) {
        SpriteEventRecord e{};
        e.eventType = type;
        VYAtomContainer actions = nullptr;
        VYAtom atom = 0;
        SpriteMediaGetSpriteActionsForVYEvent(h, &e, 0, &actions, &atom);
        VYDisposeAtomContainer(actions);
    }
    // The sample's variables, as numbers and as text.
    for (SInt32 v = 1; v <= 4; ++v) {
        float value = 0;
        SpriteMediaGetActionVariable(h, v, &value);
        Handle text = nullptr;
        if (SpriteMediaGetActionVariableAsString(h, v, &text) == kErrNone) DisposeHandle(text);
    }
    MediaDoIdleActions(h);
    SInt16 images = 0;
    SpriteMediaCountImages(h, &images);
    for (SInt16 i = 1; i <= images && i <= 4; ++i) {
        Handle d = NewHandle(0);
        SpriteMediaGetIndImageDescription(h, i, reinterpret_cast<ImageDescriptionHandle>(d));
        DisposeHandle(d);
        Str255 name{};
        SpriteMediaGetImageName(h, i, name);
        FixedPoint p{};
        SpriteMediaGetIndImageProperty(h, i, 1000, &p);
    }
    SInt32 hitID = 0;
    SpriteMediaHitTestAllSprites(h, 2, Point{10, 10}, &hitID);
    // A run-time sprite from the tail of the input.
    if (tailSize >= 64) {
        SInt32 id = 0;
        if (SpriteMediaNewSprite(h, tail, &id) == kErrNone) {
            MediaIdle(h, 0, 0, &out, nullptr);
            SpriteMediaDisposeSprite(h, id);
        }
    }
    MatrixRecord scale;
    SetIdentityMatrix(&scale);
    ScaleMatrix(&scale, 2 << 16, 2 << 16, 0, 0);
    MediaSetMatrix(h, &scale);
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    MediaSetGraphicsMode(h, 256, &white);
    MediaIdle(h, 10, 0, &out, nullptr);
    MediaIdle(h, -1, 0, &out, nullptr);
    MediaSetGWorld(h, nullptr, nullptr);
    DisposeGWorld(destination);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 3) return 0;
    const uint8_t flags = data[0];
    size_t at = 1;
    const size_t propertyLength = LoadBE16(data + at) < size - 3 ? LoadBE16(data + at) : size - 3;
    at += 2;
    const uint8_t* properties = data + at;
    at += propertyLength;
    std::vector<std::pair<const uint8_t*, size_t>> samples;
    while (samples.size() < kMaxSamples && size - at >= 4) {
        const size_t n = LoadBE32(data + at) < size - at - 4 ? LoadBE32(data + at) : size - at - 4;
        samples.push_back({data + at + 4, n});
        at += 4 + n;
    }
    if (samples.empty()) return 0;

    static const std::string path = std::string("/tmp/vistrel-sprite-media-fuzz-") + std::to_string(getpid()) + ".mov";
    Handle ref = nullptr;
    if (VYNewFileURLDataRef(path.c_str(), &ref) != kErrNone) return 0;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    if (CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie) == kErrNone) {
        Track track = NewMovieTrack(movie, 64 << 16, 48 << 16, 0);
        Media media = NewTrackMedia(track, kSpriteMediaSubType, 600, ref, FourCC("url "));
        VYAtomContainer c = nullptr;
        if (media && VYNewAtomContainerFromBytes(properties, propertyLength, &c) == kErrNone) {
            SetMediaPropertyAtom(media, c);
            VYDisposeAtomContainer(c);
        } else if (media && VYNewAtomContainer(&c) == kErrNone) {
            UInt8 format[4], scale[1] = {static_cast<UInt8>((flags >> 2) & 1)};
            StoreBE32(format, flags & 2 ? 4 : 2);
            VYInsertChild(c, kParentAtomIsContainer, kSpriteTrackPropertySampleFormat, 1, 0, 4, format, nullptr);
            VYInsertChild(c, kParentAtomIsContainer, kSpriteTrackPropertyScaleSpritesToScaleWorld, 1, 0, 1, scale,
                          nullptr);
            SetMediaPropertyAtom(media, c);
            VYDisposeAtomContainer(c);
        }
        Handle description = NewHandleClear(28);
        if (description) {
            StoreBE32(*description, 28);
            if (flags & 1) StoreBE32(*description + 20, kZlibDataCodecSubType);
        }
        bool added = media && description && BeginMediaEdits(media) == kErrNone;
        for (size_t i = 0; added && i < samples.size(); ++i) {
            Handle s = HandleOf(samples[i].first, samples[i].second);
            added = s && AddMediaSample(media, s, 0, static_cast<UInt32>(samples[i].second), 10, description, 1,
                                        i % 3 == 0 ? 0 : static_cast<SInt16>(kSTSampleFlagNotSync),
                                        nullptr) == kErrNone;
            DisposeHandle(s);
        }
        if (media) EndMediaEdits(media);
        if (added && InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixed1) == kErrNone) {
            ComponentInstance h = GetMediaHandler(media);
            if (h) Play(h, static_cast<int>(samples.size()), samples.back().first, samples.back().second);
        }
        DisposeHandle(description);
        DisposeMovie(movie);
        CloseMovieStorage(storage);
    }
    DisposeHandle(ref);
    return 0;
}
