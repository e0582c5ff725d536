// The host's sprite world: composition of the dirty area, the decoded-image cache, drawing into the
// destination and hit testing (see sprites.h for the rules).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/sprites/sprites.h"

namespace {

// One decoded image, shared by the sprites that show the same description, data and size.
struct DecodedImage {
    // Description, data and dataSize together are the cache key. Acquire compares them as pointers
    // and a number, not by content, and the image borrows both without freeing them.
    ImageDescriptionHandle description;
    Ptr data;
    int32_t dataSize;
    GWorldPtr pixels;  // 32-bit ARGB; null when the image could not be decoded
    // Counts the sprites whose image field points here; Release drops the entry from the world and
    // frees it when the count reaches 0.
    int32_t uses;
    bool stale;  // its bytes changed in place (InvalidateSprite): decoded again before it is next used
};

}  // namespace

// The ports named here are borrowed: disposing of the world frees its regions, sprites and decoded
// images but leaves destination, offscreen and background to the caller.
struct SpriteWorldRecord {
    CGrafPtr destination;
    GWorldPtr offscreen;
    GWorldPtr background;  // keeps the layer-32767 sprites; may be null
    RGBColor backgroundColor;
    ModifierTrackGraphicsModeRecord mode;
    MatrixRecord matrix;
    RgnHandle clip;   // destination coordinates; null: none
    // Gathers the old and new places of changed sprites until a drawing idle composes them and
    // empties it; a preflight idle leaves it filled.
    RgnHandle dirty;  // offscreen coordinates
    Rect bounds;      // the offscreen's
    uint32_t flags;
    bool drawAll;          // the whole offscreen goes to the destination at the next draw
    bool backgroundStale;  // the background offscreen must be composed again
    std::vector<SpriteRecord*> sprites;  // in the order they were made
    std::vector<DecodedImage*> images;
    SpriteWorldStatistics statistics;
};

// Holds both the wanted state, written by the property calls, and the state last composed
// (drawnBounds, drawnInBackground). CollectChanges compares neither; it relies on the changed flag
// and then dirties both places.
struct SpriteRecord {
    SpriteWorldRecord* world;
    MatrixRecord matrix;
    // The description and the data belong to the client; the sprite stores the handle and pointer,
    // so they must stay valid while the sprite or its image uses them.
    ImageDescriptionHandle description;
    Ptr data;
    int32_t dataSize;
    ModifierTrackGraphicsModeRecord mode;
    int16_t layer;
    bool visible;
    bool hitTestable;
    bool changed;         // composed again at the next idle
    Rect drawnBounds;     // where it was last composed (offscreen coordinates); empty: nowhere
    bool drawnInBackground;
    DecodedImage* image;  // acquired on first use
};

namespace {

constexpr Rect kEmptyRect{0, 0, 0, 0};

// Without a background buffer, layer-32767 sprites are not special: InBackground is false for them
// and they are composed with the rest.
bool HasBackground(const SpriteWorldRecord* w) { return w->background != nullptr; }
bool InBackground(const SpriteRecord* s) {
    return HasBackground(s->world) && s->layer == kSpriteBackgroundLayer;
}

// Grows rgn by r through a temporary region. An empty rectangle adds nothing, which lets callers
// pass a sprite's drawnBounds before it was ever composed.
void AddRect(RgnHandle rgn, const Rect& r) {
    if (EmptyRect(&r)) return;
    RgnHandle piece = NewRgn();
    if (piece == nullptr) return;
    RectRgn(piece, &r);
    UnionRgn(rgn, piece, rgn);
    DisposeRgn(piece);
}

// Pixels of a region, from its stored form (sizes checked by VYCheckRgn before).
uint64_t RegionPixels(RgnHandle rgn) {
    // A null, malformed or empty region counts as 0, so the parsing below starts from a checked
    // region.
    if (rgn == nullptr || VYCheckRgn(rgn) != kErrNone || EmptyRgn(rgn)) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(*rgn);
    const uint32_t size = LoadBE32(p);
    // A 12-byte region is the 4-byte size and the 8-byte bounds with no bands, so it is a plain
    // rectangle and its bounds give the area.
    if (size == 12) {
        Rect b;
        GetRegionBounds(rgn, &b);
        return uint64_t(b.bottom - b.top) * uint64_t(b.right - b.left);
    }
    uint64_t total = 0;
    size_t at = 12;
    // Each band is top, bottom and a span count, then that many left/right pairs. A band from 10
    // to 20 with spans 0-5 and 8-10 has width 5 + 2 = 7 and adds 7 * 10 = 70 pixels.
    while (at + 6 <= size) {
        const int32_t top = LoadBES16(p + at), bottom = LoadBES16(p + at + 2);
        const uint16_t spans = LoadBE16(p + at + 4);
        at += 6;
        uint64_t width = 0;
        // The size test in both loops keeps reads inside the stored region whatever span count a
        // band gives.
        for (uint16_t i = 0; i < spans && at + 4 <= size; ++i, at += 4)
            width += uint64_t(LoadBES16(p + at + 2) - LoadBES16(p + at));
        total += width * uint64_t(bottom - top);
    }
    return total;
}

// The image's rectangle from its description; empty for none or a malformed one.
Rect ImageRect(ImageDescriptionHandle desc) {
    if (desc == nullptr || ImageDescriptionValidate(desc) != kErrNone) return kEmptyRect;
    ImageDescriptionFields f{};
    if (GetImageDescriptionFields(desc, &f) != kErrNone) return kEmptyRect;
    const Rect r = VYImageDescriptionBounds(f);
    if (!VYWorldHolds(int32_t{r.right} - r.left, int32_t{r.bottom} - r.top)) return kEmptyRect;
    return r;
}

// Tests the scale, skew and perspective parts but not the offsets, so a shift by half a pixel
// passes too. Callers that need whole pixels check the low 16 bits of the offsets themselves. The
// last element is 2.30 fixed point, hence 1 << 30 for 1.0, where the others use 0x10000.
bool IsTranslation(const MatrixRecord& m) {
    return m.matrix[0][0] == 0x10000 && m.matrix[0][1] == 0 && m.matrix[1][0] == 0 && m.matrix[1][1] == 0x10000 &&
           m.matrix[0][2] == 0 && m.matrix[1][2] == 0 && m.matrix[2][2] == (1 << 30);
}

// Where the sprite would be composed now, within the offscreen; empty when it shows nothing.
Rect CurrentBounds(const SpriteRecord* s) {
    // Hidden sprites, sprites without usable image data and sprites wholly off the offscreen all
    // give the empty rectangle, so CollectChanges then dirties just the place they left.
    if (!s->visible) return kEmptyRect;
    Rect r = ImageRect(s->description);
    if (EmptyRect(&r) || s->data == nullptr) return kEmptyRect;
    if (!TransformRect(&s->matrix, &r, nullptr)) return kEmptyRect;
    // Pixel centres decide what a matrix other than a translation covers: a pixel of slack each side.
    if (!IsTranslation(s->matrix)) {
        // The arithmetic is done in int and clamped before narrowing: a top of -32768 becomes
        // -32769 and is held at -32768 instead of wrapping to the far side.
        r.top = static_cast<int16_t>(std::max(-32768, r.top - 1));
        r.left = static_cast<int16_t>(std::max(-32768, r.left - 1));
        r.bottom = static_cast<int16_t>(std::min(32767, r.bottom + 1));
        r.right = static_cast<int16_t>(std::min(32767, r.right + 1));
    }
    Rect clipped;
    if (!SectRect(&r, &s->world->bounds, &clipped)) return kEmptyRect;
    return clipped;
}

// Gives up the sprite's share of its decoded image. It must run before description, data or
// dataSize changes, because Acquire returns a held image without comparing the key again.
void Release(SpriteRecord* s) {
    DecodedImage* image = s->image;
    s->image = nullptr;
    // With two sprites on one image, the first call takes uses from 2 to 1 and stops here; the
    // second reaches 0 and goes on to free it.
    if (image == nullptr || --image->uses > 0) return;
    auto& images = s->world->images;
    // The entry leaves the list before it is deleted, so a later Acquire cannot match a freed
    // image.
    images.erase(std::remove(images.begin(), images.end(), image), images.end());
    DisposeGWorld(image->pixels);
    delete image;
}

// Returns a new offscreen with the image's own bounds, owned by the caller, or null if the
// description, data, allocation or decompression fails.
GWorldPtr Decode(SpriteWorldRecord* w, ImageDescriptionHandle desc, Ptr data, int32_t dataSize) {
    const Rect r = ImageRect(desc);
    if (EmptyRect(&r) || data == nullptr) return nullptr;
    GWorldPtr pixels = nullptr;
    if (VYNewGWorld(&pixels, k32ARGBPixelFormat, &r, nullptr, nullptr, 0) != kErrNone) return nullptr;
    PixMapHandle pm = GetGWorldPixMap(pixels);
    const int32_t rowBytes = GetPixRowBytes(pm);
    // Clears to zero alpha so that pixels the codec does not write stay transparent and fail the
    // image hit test.
    std::memset(GetPixBaseAddr(pm), 0, static_cast<size_t>(rowBytes) * size_t(r.bottom - r.top));
    // The quality flag is read at decode time, so an image already cached keeps the accuracy it
    // was decoded with until it is decoded again.
    const CodecQ accuracy = (w->flags & kSpriteWorldHighQuality) ? kCodecMaxQuality : kCodecNormalQuality;
    // Counted before the call, so failed decompressions are included.
    ++w->statistics.imagesDecoded;
    const VYStatus err = FDecompressImage(data, desc, pm, nullptr, nullptr, kSrcCopyMode, nullptr, nullptr, nullptr,
                                          accuracy, AnyCodec(), dataSize, nullptr, nullptr);
    if (err != kErrNone) {
        DisposeGWorld(pixels);
        return nullptr;
    }
    return pixels;
}

// A decoded image whose bytes changed since it was decoded, decoded again.
void Refresh(SpriteWorldRecord* w, DecodedImage* image) {
    if (!image->stale) return;
    image->stale = false;
    // The DecodedImage itself stays at the same address with the same use count, so the sprites
    // sharing it need no update; just its pixels are replaced, with null if decoding now fails.
    DisposeGWorld(image->pixels);
    image->pixels = Decode(w, image->description, image->data, image->dataSize);
}

// The sprite's decoded image, decoding it (once for every sprite that shows the same bytes).
DecodedImage* Acquire(SpriteRecord* s) {
    // A sprite that already holds an image skips the search, but its bytes may have been marked
    // stale since, so the refresh still has to come first.
    if (s->image) {
        Refresh(s->world, s->image);
        return s->image;
    }
    if (s->description == nullptr || s->data == nullptr) return nullptr;
    SpriteWorldRecord* w = s->world;
    for (DecodedImage* image : w->images) {
        if (image->description == s->description && image->data == s->data && image->dataSize == s->dataSize) {
            ++image->uses;
            Refresh(w, image);
            return s->image = image;
        }
    }
    // Starts with one use, for this sprite.
    auto* image = new (std::nothrow) DecodedImage{s->description, s->data, s->dataSize, nullptr, 1, false};
    if (image == nullptr) return nullptr;
    image->pixels = Decode(w, s->description, s->data, s->dataSize);
    // An image that failed to decode is cached as well, with null pixels. Drawing and hit testing
    // skip it, and it is not decompressed again on every draw, but when it turns stale or its last
    // user releases it and asks anew.
    w->images.push_back(image);
    return s->image = image;
}

// Drawing order: the highest layer first; within a layer, the order of making.
std::vector<SpriteRecord*> DrawingOrder(const SpriteWorldRecord* w) {
    // Sorts a copy, leaving the world's list in order of making. Layers made as 5, -1, 5 come out
    // as first 5, second 5, -1, so the -1 sprite is drawn last and lies in front.
    std::vector<SpriteRecord*> order = w->sprites;
    std::stable_sort(order.begin(), order.end(),
                     [](const SpriteRecord* a, const SpriteRecord* b) { return a->layer > b->layer; });
    return order;
}

// Turns the stored mode into the one the copy calls get: 259 and 261 become straight alpha, and
// the dither bit is added to plain source copy alone, since the other modes are passed on as set.
int16_t ImageMode(const SpriteRecord* s) {
    int32_t mode = s->mode.graphicsMode;
    if (mode == 259 || mode == 261) mode = kGraphicsModeStraightAlpha;
    if (mode == kSrcCopyMode && (s->world->flags & kSpriteWorldDitherImages)) mode |= kDitherCopyMode;
    return static_cast<int16_t>(mode);
}

// Where a whole-pixel translation puts `from`; false for any other matrix, or a place outside the
// 16-bit plane (which then draws nothing).
bool WholePixelTranslation(const MatrixRecord& matrix, const Rect& from, Rect* to) {
    const auto& m = matrix.matrix;
    // Offsets are 16.16 fixed point; any bit in the low half is a fraction of a pixel, which a
    // rectangle copy cannot express.
    if (!IsTranslation(matrix) || (m[2][0] & 0xFFFF) != 0 || (m[2][1] & 0xFFFF) != 0) return false;
    // An offset of 0x00050000 gives 5, so a left edge of 10 moves to 15; the shift keeps the sign
    // of negative offsets.
    const int32_t dh = m[2][0] >> 16, dv = m[2][1] >> 16;
    // Added up in 32 bits so that leaving the 16-bit range shows instead of wrapping: right 32760
    // moved by 10 is 32770, which the next test refuses.
    const int32_t top = from.top + dv, left = from.left + dh, bottom = from.bottom + dv, right = from.right + dh;
    if (top < -32768 || left < -32768 || bottom > 32767 || right > 32767) return false;
    *to = Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
               static_cast<int16_t>(right)};
    return true;
}

// Draws the sprite into the current port (an offscreen of the world), within mask (null: anywhere).
void DrawSprite(SpriteRecord* s, RgnHandle mask) {
    // The caller must have made the offscreen the current port; the drawing target is read back
    // with GetGWorld below.
    if (!s->visible) return;
    DecodedImage* image = Acquire(s);
    if (image == nullptr || image->pixels == nullptr) return;
    RGBColor op{}, back{};
    CGrafPtr port = nullptr;
    GetGWorld(&port, nullptr);
    // The port's op colour and back colour are saved because the sprite's mode replaces them; both
    // are put back at the end so the next sprite or fill starts from the same state.
    GetPortOpColor(port, &op);
    GetBackColor(&back);
    OpColor(&s->mode.opColor);
    const int16_t mode = ImageMode(s);
    // Transparent mode takes the port's back colour as the colour to leave out, so the sprite's op
    // colour has to be set there too. The dither bit is masked off before comparing.
    if ((mode & ~kDitherCopyMode) == kTransparentMode) RGBBackColor(&s->mode.opColor);
    PixMapHandle pm = GetGWorldPixMap(image->pixels);
    Rect src;
    GetPixBounds(pm, &src);
    Rect dst{};
    if (WholePixelTranslation(s->matrix, src, &dst)) {
        // A whole-pixel translation: the same pixels as through the matrix, copied rectangle to rectangle.
        CopyBits(pm, GetPortPixMap(port), &src, &dst, mode, mask);
    } else if (!IsTranslation(s->matrix) || (s->matrix.matrix[2][0] & 0xFFFF) != 0 ||
               (s->matrix.matrix[2][1] & 0xFFFF) != 0) {
        // Reached for scaling, rotation, perspective or a fractional shift. A whole-pixel shift
        // that failed above for leaving the 16-bit plane matches neither branch and draws nothing.
        StdPix(pm, &src, &s->matrix, mode, mask, nullptr, nullptr, 0);
    }
    OpColor(&op);
    RGBBackColor(&back);
}

// Paints in the current port and within its clip, then restores the fore colour, so Compose can
// limit the fill by setting the clip first.
void Fill(const RGBColor& colour, const Rect& bounds) {
    RGBColor fore{};
    GetForeColor(&fore);
    RGBForeColor(&colour);
    PaintRect(&bounds);
    RGBForeColor(&fore);
}

// Puts the background colour and the background sprites into the background offscreen.
void BuildBackground(SpriteWorldRecord* w, const std::vector<SpriteRecord*>& order) {
    // The whole background is repainted with no mask, so a stale buffer never needs to know which
    // of its parts changed.
    SetGWorld(w->background, nullptr);
    Rect all;
    GetPortBounds(w->background, &all);
    Fill(w->backgroundColor, all);
    for (SpriteRecord* s : order)
        if (s->layer == kSpriteBackgroundLayer) DrawSprite(s, nullptr);
    w->backgroundStale = false;
    ++w->statistics.backgroundBuilds;
}

// Moves what changed into the dirty area.
void CollectChanges(SpriteWorldRecord* w) {
    for (SpriteRecord* s : w->sprites) {
        if (!s->changed) continue;
        s->changed = false;
        // Must be computed before drawnBounds is overwritten: the old place has to be erased and
        // the new one drawn, and both go into the dirty region.
        const Rect now = CurrentBounds(s);
        // Tests the old and the new state. A sprite moved from layer 32767 to layer 0 is no longer
        // in the background, but it is still painted into the buffer, which must be rebuilt
        // without it.
        if (s->drawnInBackground || InBackground(s)) w->backgroundStale = true;
        AddRect(w->dirty, s->drawnBounds);
        AddRect(w->dirty, now);
        s->drawnBounds = now;
        s->drawnInBackground = InBackground(s);
    }
}

// Works on the dirty region that CollectChanges and the invalidate calls have prepared, and leaves
// it filled, since DrawToDestination uses it next.
void Compose(SpriteWorldRecord* w) {
    const std::vector<SpriteRecord*> order = DrawingOrder(w);
    // Comes before the copy below, which would otherwise bring old background pixels into the
    // offscreen.
    if (HasBackground(w) && w->backgroundStale) BuildBackground(w, order);
    // Building the background made that buffer the current port, so the offscreen is selected
    // after it.
    SetGWorld(w->offscreen, nullptr);
    if (HasBackground(w)) {
        PixMapHandle from = GetGWorldPixMap(w->background), to = GetGWorldPixMap(w->offscreen);
        CopyBits(from, to, &w->bounds, &w->bounds, kSrcCopyMode, w->dirty);
    } else {
        // A fill has no mask parameter, so the dirty area is imposed through the port's clip, and
        // the owner's clip is restored before sprites are drawn.
        RgnHandle saved = NewRgn();
        if (saved) GetPortClipRegion(w->offscreen, saved);
        SetPortClipRegion(w->offscreen, w->dirty);
        Fill(w->backgroundColor, w->bounds);
        if (saved) {
            SetPortClipRegion(w->offscreen, saved);
            DisposeRgn(saved);
        }
    }
    // Unchanged sprites are drawn too: the background has just covered the dirty area, and any
    // sprite overlapping it must be put back in layer order. The mask protects everything outside.
    for (SpriteRecord* s : order)
        if (!InBackground(s)) DrawSprite(s, w->dirty);
    ++w->statistics.compositions;
    w->statistics.pixelsComposed += RegionPixels(w->dirty);
}

// The offscreen into the destination: the composed area (or all of it) through the matrix and clip.
void DrawToDestination(SpriteWorldRecord* w) {
    RgnHandle mask = nullptr;
    // drawAll overrides the changed-areas flag, because a new matrix, clip or mode affects the
    // whole destination even when no sprite changed.
    const bool changedOnly = (w->flags & kSpriteWorldDrawChangedAreasOnly) && !w->drawAll;
    if (changedOnly || w->clip) {
        mask = NewRgn();
        // A null mask means an unrestricted copy further down, so drawing cannot go on without the
        // region that was asked for.
        if (mask == nullptr) return;
        if (changedOnly) {
            // The dirty region is in offscreen coordinates and the clip in destination
            // coordinates, so the matrix is applied before the two are intersected.
            CopyRgn(w->dirty, mask);
            TransformRgn(&w->matrix, mask);
            if (w->clip) SectRgn(mask, w->clip, mask);
        } else {
            CopyRgn(w->clip, mask);
        }
    }
    // Null means no limit and is drawn; a region that came out empty means nothing is visible and
    // the destination is not touched.
    if (mask == nullptr || !EmptyRgn(mask)) {
        SetGWorld(w->destination, nullptr);
        RGBColor op{};
        GetPortOpColor(w->destination, &op);
        OpColor(&w->mode.opColor);
        int32_t mode = w->mode.graphicsMode;
        if (mode == 259 || mode == 261) mode = kGraphicsModeStraightAlpha;
        Rect to{};
        if (WholePixelTranslation(w->matrix, w->bounds, &to)) {
            // The same pixels as through the matrix, copied rectangle to rectangle.
            CopyBits(GetGWorldPixMap(w->offscreen), GetPortPixMap(w->destination), &w->bounds, &to,
                     static_cast<int16_t>(mode), mask);
        } else if (!IsTranslation(w->matrix) || (w->matrix.matrix[2][0] & 0xFFFF) != 0 ||
                   (w->matrix.matrix[2][1] & 0xFFFF) != 0) {
            StdPix(GetGWorldPixMap(w->offscreen), &w->bounds, &w->matrix, static_cast<int16_t>(mode), mask, nullptr,
                   nullptr, 0);
        }
        OpColor(&op);
    }
    DisposeRgn(mask);
}

// The pixel of the sprite's image under the offscreen point, when it has alpha.
bool ImagePixelHit(SpriteRecord* s, Point loc) {
    DecodedImage* image = Acquire(s);
    if (image == nullptr || image->pixels == nullptr) return false;
    MatrixRecord inv;
    // A matrix that cannot be inverted, such as one scaling to zero width, covers no pixel, so it
    // counts as a miss.
    if (!InverseMatrix(&s->matrix, &inv)) return false;
    const auto& q = inv.matrix;
    // Tests the pixel's centre. With a sprite shifted right by 10, point 12 gives 12.5 - 10 = 2.5,
    // and the floor picks image column 2.
    const double x = loc.h + 0.5, y = loc.v + 0.5;
    double sx = (x * q[0][0] + y * q[1][0] + q[2][0]) / 65536.0;
    double sy = (x * q[0][1] + y * q[1][1] + q[2][1]) / 65536.0;
    // The third column is 2.30 fixed point, so it is scaled by 2^30 where the others use 65536.
    // For a matrix without perspective it comes to 1.
    const double wv = (x * q[0][2] + y * q[1][2] + q[2][2]) / 1073741824.0;
    // Written as a negated test so that zero, negative and not-a-number values are all refused
    // before the division.
    if (!(wv > 0)) return false;
    sx /= wv;
    sy /= wv;
    PixMapHandle pm = GetGWorldPixMap(image->pixels);
    Rect b;
    GetPixBounds(pm, &b);
    const double fx = std::floor(sx), fy = std::floor(sy);
    // The range is checked as doubles, before the casts below, because converting a huge or
    // not-a-number value to an integer is undefined.
    if (!(fx >= b.left && fx < b.right && fy >= b.top && fy < b.bottom)) return false;
    const auto px = static_cast<int32_t>(fx) - b.left, py = static_cast<int32_t>(fy) - b.top;
    const auto* row = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + int64_t{py} * GetPixRowBytes(pm);
    // Pixels are four bytes with alpha first, so any non-zero alpha counts as a hit, even a nearly
    // transparent one.
    return row[int64_t{px} * 4] != 0;
}

// The point is in offscreen coordinates; the world's matrix and clip play no part here.
bool Hits(SpriteRecord* s, uint32_t flags, Point loc) {
    if (!s->visible && !(flags & kSpriteHitTestInvisibleSprites)) return false;
    if (!s->hitTestable && !(flags & kSpriteHitTestTreatAllSpritesAsHitTestable)) return false;
    // Without the image flag the transformed rectangle decides, so a rotated sprite can be hit in
    // the empty corners of its bounding box. The rectangle also serves as a quick refusal before
    // an image is decoded.
    Rect r = ImageRect(s->description);
    if (EmptyRect(&r) || !TransformRect(&s->matrix, &r, nullptr) || !PtInRect(loc, &r)) return false;
    if (flags & kSpriteHitTestImage) return ImagePixelHit(s, loc);
    return true;
}

// The front-most sprite under the point.
SpriteRecord* FrontHit(const SpriteWorldRecord* w, uint32_t flags, Point loc) {
    const std::vector<SpriteRecord*> order = DrawingOrder(w);
    // Walks the drawing order backwards, from the sprite drawn last, so the first hit is the one
    // lying in front.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (Hits(*it, flags, loc)) return *it;
    return nullptr;
}

void MarkChanged(SpriteRecord* s) { s->changed = true; }

}  // namespace

// The first idle composes and draws everything, since the world starts with its full bounds dirty,
// drawAll set and the background stale. A null destination is allowed: the world then composes
// into spriteLayer without drawing further.
VYStatus NewSpriteWorld(SpriteWorld* newWorld, CGrafPtr destination, GWorldPtr spriteLayer,
                        const RGBColor* backgroundColor, GWorldPtr background) {
    if (newWorld == nullptr) return kErrParam;
    *newWorld = nullptr;
    if (spriteLayer == nullptr || !IsValidPort(spriteLayer)) return kErrParam;
    if (destination != nullptr && !IsValidPort(destination)) return kErrParam;
    Rect bounds;
    GetPortBounds(spriteLayer, &bounds);
    if (background != nullptr) {
        Rect other;
        // Compose copies between the two buffers with the same rectangle on both sides, so their
        // bounds must be equal.
        if (!IsValidPort(background) || !EqualRect(GetPortBounds(background, &other), &bounds)) return kErrParam;
    }
    // The empty braces zero the record, which gives a null clip, no flags and statistics starting
    // at 0.
    auto* w = new (std::nothrow) SpriteWorldRecord{};
    if (w == nullptr) return kErrMemFull;
    w->dirty = NewRgn();
    if (w->dirty == nullptr) {
        delete w;
        return kErrMemFull;
    }
    w->destination = destination;
    w->offscreen = spriteLayer;
    w->background = background;
    w->backgroundColor = backgroundColor ? *backgroundColor : RGBColor{0, 0, 0};
    w->mode = {kSrcCopyMode, {0, 0, 0}};
    SetIdentityMatrix(&w->matrix);
    w->bounds = bounds;
    w->drawAll = true;
    w->backgroundStale = true;
    AddRect(w->dirty, bounds);
    *newWorld = w;
    return kErrNone;
}

// Each DisposeSprite removes its sprite from the list, so taking the last one until the list is
// empty ends, and nothing iterates over a list being changed.
void DisposeAllSprites(SpriteWorld world) {
    if (world == nullptr) return;
    while (!world->sprites.empty()) DisposeSprite(world->sprites.back());
}

void DisposeSpriteWorld(SpriteWorld world) {
    if (world == nullptr) return;
    // Sprites go first because disposing of one still writes to the world's dirty region and image
    // list.
    DisposeAllSprites(world);
    for (DecodedImage* image : world->images) {
        DisposeGWorld(image->pixels);
        delete image;
    }
    DisposeRgn(world->dirty);
    DisposeRgn(world->clip);
    delete world;
}

// Applies to the copy from offscreen to destination, so the sprites need no new composition, just
// a full draw. A null opColor keeps the previous colour.
VYStatus SetSpriteWorldGraphicsMode(SpriteWorld world, int32_t mode, const RGBColor* opColor) {
    if (world == nullptr) return kErrParam;
    world->mode.graphicsMode = mode;
    if (opColor) world->mode.opColor = *opColor;
    world->drawAll = true;
    return kErrNone;
}

VYStatus SetSpriteWorldMatrix(SpriteWorld world, const MatrixRecord* matrix) {
    if (world == nullptr) return kErrParam;
    if (matrix) {
        MatrixRecord inv;
        // Refuses a matrix without an inverse and keeps the old one; the inverse itself is not
        // stored. A null matrix resets to identity.
        if (!InverseMatrix(matrix, &inv)) return kErrParam;
        world->matrix = *matrix;
    } else {
        SetIdentityMatrix(&world->matrix);
    }
    world->drawAll = true;
    return kErrNone;
}

VYStatus SetSpriteWorldClip(SpriteWorld world, RgnHandle clip) {
    if (world == nullptr) return kErrParam;
    if (clip != nullptr) {
        // The region is checked first, then copied, so the caller keeps its own and may dispose of
        // it. Passing null removes the clip.
        if (VYStatus err = VYCheckRgn(clip)) return err;
        if (world->clip == nullptr && (world->clip = NewRgn()) == nullptr) return kErrMemFull;
        CopyRgn(clip, world->clip);
    } else {
        DisposeRgn(world->clip);
        world->clip = nullptr;
    }
    world->drawAll = true;
    return kErrNone;
}

VYStatus SetSpriteWorldFlags(SpriteWorld world, uint32_t flags, uint32_t mask) {
    if (world == nullptr) return kErrParam;
    // Bits outside mask keep their value. Flags 0101 set with 0010 under mask 0011 become 0100 |
    // 0010 = 0110.
    const uint32_t next = (world->flags & ~mask) | (flags & mask);
    // Leaving invisibility shows everything again.
    if ((world->flags & kSpriteWorldInvisible) && !(next & kSpriteWorldInvisible)) world->drawAll = true;
    world->flags = next;
    return kErrNone;
}

uint32_t GetSpriteWorldFlags(SpriteWorld world) { return world ? world->flags : 0; }

VYStatus InvalidateSpriteWorld(SpriteWorld world, const Rect* invalidArea) {
    if (world == nullptr) return kErrParam;
    // Null invalidates everything, the background buffer included. A given rectangle is cut to the
    // offscreen and composed again from the existing background; one that misses the offscreen is
    // ignored.
    if (invalidArea == nullptr) {
        AddRect(world->dirty, world->bounds);
        world->backgroundStale = true;
        world->drawAll = true;
        return kErrNone;
    }
    Rect r;
    if (SectRect(invalidArea, &world->bounds, &r)) AddRect(world->dirty, r);
    return kErrNone;
}

// Runs in a fixed order: collect changes, compose the dirty area, draw to the destination, then
// clear the pending state.
VYStatus SpriteWorldIdle(SpriteWorld world, int32_t flagsIn, int32_t* flagsOut) {
    if (flagsOut) *flagsOut = 0;
    if (world == nullptr) return kErrParam;
    // Returns before collecting, so changes made while the world is invisible stay pending on the
    // sprites until it is shown.
    if (world->flags & kSpriteWorldInvisible) return kErrNone;
    CollectChanges(world);
    const bool composeWaits = !EmptyRgn(world->dirty);
    if (!composeWaits && !world->drawAll) return kErrNone;
    // Reports that work is waiting without doing it. The collected area stays in dirty, so the
    // next idle still finds it although the sprites' changed flags are already cleared.
    if (flagsIn & kSpriteWorldIdlePreflight) {
        if (flagsOut) *flagsOut = kSpriteWorldIdleNeedsToDraw;
        return kErrNone;
    }
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // Composing and drawing switch the current port, so the caller's port and device are saved
    // here and restored afterwards.
    GetGWorld(&savedPort, &savedDevice);
    if (composeWaits) Compose(world);
    if (!(flagsIn & kSpriteWorldIdleComposeOnly) && world->destination != nullptr) {
        DrawToDestination(world);
        if (flagsOut) *flagsOut = kSpriteWorldIdleDidDraw;
    }
    SetGWorld(savedPort, savedDevice);
    // Cleared after DrawToDestination, which needs the region as its mask.
    SetEmptyRgn(world->dirty);
    world->drawAll = false;
    return kErrNone;
}

// Finding no sprite is not an error: the status is kErrNone and spriteHit is null.
VYStatus SpriteWorldHitTest(SpriteWorld world, uint32_t flags, Point loc, Sprite* spriteHit) {
    if (spriteHit) *spriteHit = nullptr;
    if (world == nullptr || spriteHit == nullptr) return kErrParam;
    *spriteHit = FrontHit(world, flags, loc);
    return kErrNone;
}

VYStatus GetSpriteWorldStatistics(SpriteWorld world, SpriteWorldStatistics* statistics) {
    if (world == nullptr || statistics == nullptr) return kErrParam;
    *statistics = world->statistics;
    return kErrNone;
}

VYStatus NewSprite(Sprite* newSprite, SpriteWorld world, ImageDescriptionHandle description, Ptr data,
                   const MatrixRecord* matrix, Boolean visible, int16_t layer) {
    if (newSprite == nullptr) return kErrParam;
    *newSprite = nullptr;
    if (world == nullptr) return kErrParam;
    auto* s = new (std::nothrow) SpriteRecord{};
    if (s == nullptr) return kErrMemFull;
    s->world = world;
    if (matrix) {
        s->matrix = *matrix;
    } else {
        SetIdentityMatrix(&s->matrix);
    }
    // Kept as given, not validated; a null or malformed image makes a sprite that shows nothing
    // until a property call supplies a usable one. The data size starts at 0 and is set through
    // its own property.
    s->description = description;
    s->data = data;
    s->mode = {kSrcCopyMode, {0, 0, 0}};
    s->layer = layer;
    s->visible = visible != 0;
    s->hitTestable = true;
    // Makes the next idle compose the sprite; with empty drawnBounds it has no old place to erase.
    s->changed = true;
    s->drawnBounds = kEmptyRect;
    world->sprites.push_back(s);
    *newSprite = s;
    return kErrNone;
}

void DisposeSprite(Sprite sprite) {
    if (sprite == nullptr) return;
    SpriteWorldRecord* w = sprite->world;
    // Uses the place last composed, not the current matrix, because those are the pixels that must
    // be repainted once the sprite is gone.
    AddRect(w->dirty, sprite->drawnBounds);
    if (sprite->drawnInBackground) w->backgroundStale = true;
    // The shared image must be given up while the sprite and its world link still exist.
    Release(sprite);
    w->sprites.erase(std::remove(w->sprites.begin(), w->sprites.end(), sprite), w->sprites.end());
    delete sprite;
}

VYStatus InvalidateSprite(Sprite sprite) {
    if (sprite == nullptr) return kErrParam;
    // The sprite's bytes may have changed in place (a video frame decompressed into them): every
    // decoded copy of them is made again before it is drawn.
    for (DecodedImage* image : sprite->world->images)
        if (image->data == sprite->data) image->stale = true;
    MarkChanged(sprite);
    return kErrNone;
}

// Depending on the property, value is a pointer to a record, the new handle or pointer itself, or
// a number carried in the pointer. Setting an unchanged handle, pointer, visibility, layer or size
// returns early and causes no redraw.
VYStatus SetSpriteProperty(Sprite sprite, int32_t property, void* value) {
    if (sprite == nullptr) return kErrParam;
    const auto scalar = reinterpret_cast<intptr_t>(value);
    switch (property) {
        case kSpritePropertyMatrix:
            if (value == nullptr) return kErrParam;
            sprite->matrix = *static_cast<const MatrixRecord*>(value);
            break;
        case kSpritePropertyImageDescription:
            // Equality is by handle, so contents edited in place go unnoticed here;
            // InvalidateSprite announces those.
            if (sprite->description == value) return kErrNone;
            Release(sprite);
            sprite->description = static_cast<ImageDescriptionHandle>(value);
            break;
        case kSpritePropertyImageDataPtr:
            if (sprite->data == value) return kErrNone;
            Release(sprite);
            sprite->data = static_cast<Ptr>(value);
            break;
        case kSpritePropertyVisible:
            if (sprite->visible == (scalar != 0)) return kErrNone;
            sprite->visible = scalar != 0;
            break;
        case kSpritePropertyLayer:
            // Checked before narrowing to 16 bits, where 32768 would otherwise turn into -32768
            // and move the sprite from the back to the front.
            if (scalar < -32768 || scalar > 32767) return kErrParam;
            if (sprite->layer == scalar) return kErrNone;
            sprite->layer = static_cast<int16_t>(scalar);
            break;
        case kSpritePropertyGraphicsMode:
            if (value == nullptr) return kErrParam;
            sprite->mode = *static_cast<const ModifierTrackGraphicsModeRecord*>(value);
            break;
        case kSpritePropertyImageDataSize:
            if (scalar < 0 || scalar > INT32_MAX) return kErrParam;
            if (sprite->dataSize == scalar) return kErrNone;
            Release(sprite);
            sprite->dataSize = static_cast<int32_t>(scalar);
            break;
        case kSpritePropertyCanBeHitTested:
            sprite->hitTestable = scalar != 0;
            return kErrNone;  // nothing to draw again
        default:
            return kErrParam;
    }
    MarkChanged(sprite);
    return kErrNone;
}

// Here value always points to storage, even for what the setter takes as a bare number.
// Visibility, layer, data size and hit-testability are each written as a 32-bit integer, so the
// caller must provide four bytes.
VYStatus GetSpriteProperty(Sprite sprite, int32_t property, void* value) {
    if (sprite == nullptr || value == nullptr) return kErrParam;
    switch (property) {
        case kSpritePropertyMatrix:
            *static_cast<MatrixRecord*>(value) = sprite->matrix;
            return kErrNone;
        case kSpritePropertyImageDescription:
            *static_cast<ImageDescriptionHandle*>(value) = sprite->description;
            return kErrNone;
        case kSpritePropertyImageDataPtr:
            *static_cast<Ptr*>(value) = sprite->data;
            return kErrNone;
        case kSpritePropertyVisible:
            *static_cast<int32_t*>(value) = sprite->visible ? 1 : 0;
            return kErrNone;
        case kSpritePropertyLayer:
            *static_cast<int32_t*>(value) = sprite->layer;
            return kErrNone;
        case kSpritePropertyGraphicsMode:
            *static_cast<ModifierTrackGraphicsModeRecord*>(value) = sprite->mode;
            return kErrNone;
        case kSpritePropertyImageDataSize:
            *static_cast<int32_t*>(value) = sprite->dataSize;
            return kErrNone;
        case kSpritePropertyCanBeHitTested:
            *static_cast<int32_t*>(value) = sprite->hitTestable ? 1 : 0;
            return kErrNone;
        default:
            return kErrParam;
    }
}

VYStatus SpriteHitTest(Sprite sprite, uint32_t flags, Point loc, Boolean* wasHit) {
    if (wasHit) *wasHit = false;
    if (sprite == nullptr || wasHit == nullptr) return kErrParam;
    // The sprite is tested alone first, which spares the search through the world when the point
    // misses it.
    bool hit = Hits(sprite, flags, loc);
    // With sprite A in layer 0 and B in layer -1 both under the point, FrontHit returns B, so A
    // reports no hit unless the caller asks to ignore sprites in front. The same flags decide
    // which sprites can block.
    if (hit && !(flags & kSpriteHitTestIgnoreSpritesInFront)) hit = FrontHit(sprite->world, flags, loc) == sprite;
    *wasHit = hit ? 1 : 0;
    return kErrNone;
}
