// Sprite media properties and sprite images from outside. The first byte chooses:
//   0: the rest is a media property atom container: set on a sprite media (the handler reloads it
//      through the generic base), the handler initialised again with it and compared with a media of
//      the default properties, then its property-atom change call; every read stays in the bytes.
//   1: an image for the host sprite world: u32 codec, u16 width, u16 height, u16 depth, then the image
//      data (the sprite's data size is exactly what remains); composed, drawn and hit-tested by pixel.
//   2: u16 description size, that many bytes of a stored image description, then the data, as 1.
// Statuses only; ASan checks that nothing reads past the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/sprites/sprites.h"
#include "media/sprite/sprite_media.h"

namespace {

struct Fixture {
    Movie movie = nullptr;
    Media media = nullptr, plain = nullptr;
    ComponentInstance handler = nullptr;
    GWorldPtr offscreen = nullptr, destination = nullptr, background = nullptr;
};

Fixture& Shared() {
    static Fixture f = [] {
        Fixture x;
        VistrelInitialize();
        x.movie = NewMovie(0);
        Track t = NewMovieTrack(x.movie, 64 << 16, 48 << 16, 0);
        x.media = NewTrackMedia(t, kSpriteMediaSubType, 600, nullptr, 0);
        Track u = NewMovieTrack(x.movie, 64 << 16, 48 << 16, 0);
        x.plain = NewTrackMedia(u, kSpriteMediaSubType, 600, nullptr, 0);
        x.handler = GetMediaHandler(x.media);
        const Rect bounds{0, 0, 48, 64};
        VYNewGWorld(&x.offscreen, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
        VYNewGWorld(&x.destination, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
        VYNewGWorld(&x.background, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0);
        return x;
    }();
    return f;
}

void Properties(Fixture& f, const uint8_t* data, size_t size) {
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &c) != kErrNone) return;
    if (VYValidateAtomContainer(c) == kErrNone && SetMediaPropertyAtom(f.media, c) == kErrNone) {
        UInt8 record[kMovieCompleteRecordSize];
        if (VYBuildMovieCompleteRecord(f.media, record) == kErrNone) MediaInitialize(f.handler, record);
        UInt8 equal = 0;
        MediaCompare(f.handler, &equal, f.plain, nullptr);
        MediaTrackPropertyAtomChanged(f.handler);
        Boolean has = 0;
        MediaHasCharacteristic(f.handler, FourCC("keyf"), &has);
        SetMediaPropertyAtom(f.media, nullptr);
    }
    VYDisposeAtomContainer(c);
}

void Image(Fixture& f, ImageDescriptionHandle desc, const uint8_t* data, size_t size) {
    // The sprite's data in a block of exactly its size.
    std::vector<uint8_t> exact(data, data + size);
    SpriteWorld world = nullptr;
    const RGBColor grey{0x8000, 0x8000, 0x8000};
    if (NewSpriteWorld(&world, f.destination, f.offscreen, &grey, f.background) != kErrNone) return;
    MatrixRecord m;
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, 3 << 16, 2 << 16);
    Sprite front = nullptr, back = nullptr;
    NewSprite(&front, world, desc, reinterpret_cast<Ptr>(exact.data()), &m, true, 1);
    NewSprite(&back, world, desc, reinterpret_cast<Ptr>(exact.data()), nullptr, true, kSpriteBackgroundLayer);
    for (Sprite s : {front, back})
        SetSpriteProperty(s, kSpritePropertyImageDataSize, reinterpret_cast<void*>(static_cast<intptr_t>(size)));
    ModifierTrackGraphicsModeRecord alpha{kGraphicsModeStraightAlpha, {0xFFFF, 0xFFFF, 0xFFFF}};
    SetSpriteProperty(front, kSpritePropertyGraphicsMode, &alpha);
    int32_t out = 0;
    SpriteWorldIdle(world, kSpriteWorldIdleComposeAndDraw, &out);
    Sprite hit = nullptr;
    SpriteWorldHitTest(world, kSpriteHitTestImage, Point{5, 5}, &hit);
    MatrixRecord rotated;
    SetIdentityMatrix(&rotated);
    RotateMatrix(&rotated, 30 << 16, 0, 0);
    SetSpriteProperty(front, kSpritePropertyMatrix, &rotated);
    SpriteWorldIdle(world, kSpriteWorldIdleComposeAndDraw, &out);
    DisposeSpriteWorld(world);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Fixture& f = Shared();
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode == 0) {
        Properties(f, data, size);
    } else if (mode == 1) {
        if (size < 10) return 0;
        ImageDescriptionFields fields{};
        fields.cType = LoadBE32(data);
        fields.width = LoadBES16(data + 4);
        fields.height = LoadBES16(data + 6);
        fields.depth = LoadBES16(data + 8);
        fields.hRes = fields.vRes = 72 << 16;
        fields.frameCount = 1;
        fields.clutID = -1;
        fields.dataSize = static_cast<int32_t>(size - 10);
        ImageDescriptionHandle desc = nullptr;
        if (NewImageDescription(fields, &desc) != kErrNone) return 0;
        Image(f, desc, data + 10, size - 10);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    } else if (mode == 2) {
        if (size < 2) return 0;
        const size_t n = LoadBE16(data);
        if (n > size - 2) return 0;
        Handle desc = NewHandle(static_cast<Size>(n));
        if (desc == nullptr) return 0;
        if (n) std::memcpy(*desc, data + 2, n);
        Image(f, reinterpret_cast<ImageDescriptionHandle>(desc), data + 2 + n, size - 2 - n);
        DisposeHandle(desc);
    }
    return 0;
}
