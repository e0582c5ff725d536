// The host's sprite world: sprites (an image with a matrix, layer, visibility and graphics mode) composed
// into an offscreen graphics world and drawn from there into a destination port.
//
// Composition. A world composes, at its next idle, only what changed: the old and new bounds of every sprite
// whose properties changed, and the areas invalidated. Into that dirty area of the offscreen it puts, from
// the back to the front: the background colour; the sprites of layer 32767 (kept composed in the background
// offscreen when the world has one, so that they are drawn again only when one of them changes); then the
// other sprites from the highest layer to the lowest, so that lower layers lie in front (sprites of one
// layer in the order they were made, the later in front). Invisible sprites are not drawn.
//
// Images. Each sprite's image is decoded once by the image compression manager into 32-bit ARGB pixels
// (cleared to alpha 0 first) and kept by the world for as long as a sprite shows it; sprites with the same
// description, data and data size share one decoded image. A description the image compression manager
// refuses, one whose pixels pass the host's cap (kGWorldMaxPixels), or data that does not decode draws
// nothing for that sprite; the world goes on. No byte is read past the sprite's image data size (property
// 7; while it is 0, the description's data size).
//
// Drawing. The image is drawn with the sprite's matrix (any matrix: StdPix) and graphics mode, with the
// sprite's op colour as the port's op colour (and as the back colour that transparent mode 36 leaves out).
// The alpha modes the graphics layer draws (256, 257, 258, 260) are used as they are; 259 and 261 draw as
// straight alpha (256). The composed area then reaches the destination port through the world matrix,
// graphics mode, op colour and clip.
//
// World flags (SetSpriteWorldFlags):
//   4  kSpriteWorldHighQuality: images are decoded at the highest quality the codec offers.
//   8  kSpriteWorldDitherImages: sprites drawn in copy mode dither into offscreens of fewer bits per channel.
//   16 kSpriteWorldInvisible: the world composes and draws nothing; what changed meanwhile waits.
//   32 kSpriteWorldDrawChangedAreasOnly: only the composed area is drawn into the destination; without it
//      the whole offscreen is drawn whenever anything was composed.
//
// Hit testing (SpriteWorldHitTest, SpriteHitTest) takes the point in the offscreen's coordinates and tests the
// sprites from front to back (the drawing order reversed); flags:
//   1  kSpriteHitTestBounds: the point lies within the sprite's transformed bounds (the default when neither
//      1 nor 2 is given).
//   2  kSpriteHitTestImage: the point also lies on a pixel of the decoded image whose alpha is not 0.
//   4  kSpriteHitTestInvisibleSprites: invisible sprites can be hit too.
//   16 kSpriteHitTestIgnoreSpritesInFront: SpriteHitTest answers for its sprite alone; without it, a point
//      where a sprite in front is hit is not on the sprite asked about (SpriteWorldHitTest ignores it).
//   32 kSpriteHitTestTreatAllSpritesAsHitTestable: sprites whose property 9 is false can be hit too.
//
// A world and its sprites belong to one thread at a time.
#pragma once

#include <cstdint>

#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

struct SpriteWorldRecord;
struct SpriteRecord;
using SpriteWorld = SpriteWorldRecord*;
using Sprite = SpriteRecord*;

inline constexpr int16_t kSpriteBackgroundLayer = 32767;

// World flags.
inline constexpr uint32_t kSpriteWorldHighQuality = 4;
inline constexpr uint32_t kSpriteWorldDitherImages = 8;
inline constexpr uint32_t kSpriteWorldInvisible = 16;
inline constexpr uint32_t kSpriteWorldDrawChangedAreasOnly = 32;

// SpriteWorldIdle flags in and out.
inline constexpr int32_t kSpriteWorldIdleComposeAndDraw = 0;
inline constexpr int32_t kSpriteWorldIdleComposeOnly = 1;
inline constexpr int32_t kSpriteWorldIdlePreflight = 2;
inline constexpr int32_t kSpriteWorldIdleDidDraw = 1;
inline constexpr int32_t kSpriteWorldIdleNeedsToDraw = 2;

// Hit-test flags.
inline constexpr uint32_t kSpriteHitTestBounds = 1;
inline constexpr uint32_t kSpriteHitTestImage = 2;
inline constexpr uint32_t kSpriteHitTestInvisibleSprites = 4;
inline constexpr uint32_t kSpriteHitTestIgnoreSpritesInFront = 16;
inline constexpr uint32_t kSpriteHitTestTreatAllSpritesAsHitTestable = 32;

// Sprite properties. Matrix, description, data and graphics mode are passed by pointer (a MatrixRecord*, an
// ImageDescriptionHandle, a Ptr, a ModifierTrackGraphicsModeRecord*); visible, layer, data size and
// hit-testable are passed in place of the pointer when set, and read through an int32_t* (visible and
// hit-testable as 0 or 1).
enum : int32_t {
    kSpritePropertyMatrix = 1,
    kSpritePropertyImageDescription = 2,
    kSpritePropertyImageDataPtr = 3,
    kSpritePropertyVisible = 4,
    kSpritePropertyLayer = 5,
    kSpritePropertyGraphicsMode = 6,
    kSpritePropertyImageDataSize = 7,
    kSpritePropertyCanBeHitTested = 9,
};

// A graphics mode with its op colour, as sprite property 6 and as the world's mode.
struct ModifierTrackGraphicsModeRecord {
    int32_t graphicsMode;
    RGBColor opColor;
};

// What a world has done since it was made, for those who measure it.
struct SpriteWorldStatistics {
    uint32_t imagesDecoded;     // images decoded by the image compression manager (each once)
    uint32_t compositions;      // idles that composed something
    uint64_t pixelsComposed;    // offscreen pixels composed again, summed over the compositions
    uint64_t backgroundBuilds;  // times the background offscreen was composed
};

// A world composing into spriteLayer (a 32-bit or other offscreen world) and drawing into destination (null:
// the world only composes). backgroundColor null is black. background, when given, is an offscreen of the
// same bounds that keeps the layer-32767 sprites composed. The world holds none of these; they outlive it.
VYStatus NewSpriteWorld(SpriteWorld* newWorld, CGrafPtr destination, GWorldPtr spriteLayer,
                        const RGBColor* backgroundColor, GWorldPtr background);
// Disposes the world and every sprite still in it. Null passes.
void DisposeSpriteWorld(SpriteWorld world);
void DisposeAllSprites(SpriteWorld world);

// The mode and op colour through which the offscreen reaches the destination (op colour null keeps it).
VYStatus SetSpriteWorldGraphicsMode(SpriteWorld world, int32_t mode, const RGBColor* opColor);
// The offscreen-to-destination matrix (null: identity). The whole world is drawn again.
VYStatus SetSpriteWorldMatrix(SpriteWorld world, const MatrixRecord* matrix);
// The destination clip (destination coordinates; the world keeps a copy; null: none). Drawn again.
VYStatus SetSpriteWorldClip(SpriteWorld world, RgnHandle clip);
// Sets the flags under mask.
VYStatus SetSpriteWorldFlags(SpriteWorld world, uint32_t flags, uint32_t mask);
uint32_t GetSpriteWorldFlags(SpriteWorld world);
// Composes the rectangle (offscreen coordinates; null: the whole world) again at the next idle.
VYStatus InvalidateSpriteWorld(SpriteWorld world, const Rect* invalidArea);
// Flags 0: compose what changed and draw it; 1: compose without drawing; 2: preflight only (nothing is
// composed). Out flags (may be null): 1 it drew, 2 something waits to be composed or drawn.
VYStatus SpriteWorldIdle(SpriteWorld world, int32_t flagsIn, int32_t* flagsOut);
// The front-most sprite under the point, or null.
VYStatus SpriteWorldHitTest(SpriteWorld world, uint32_t flags, Point loc, Sprite* spriteHit);
VYStatus GetSpriteWorldStatistics(SpriteWorld world, SpriteWorldStatistics* statistics);

// A sprite in the world. description and data may be null (the sprite then shows nothing); the world holds
// neither: they stay the caller's, unchanged, until the sprite is disposed or given others. matrix null is
// identity.
VYStatus NewSprite(Sprite* newSprite, SpriteWorld world, ImageDescriptionHandle description, Ptr data,
                   const MatrixRecord* matrix, Boolean visible, int16_t layer);
void DisposeSprite(Sprite sprite);  // null passes; its area is composed again
// Composed again at the next idle, its image decoded again from its bytes (which may have changed in place).
VYStatus InvalidateSprite(Sprite sprite);
VYStatus SetSpriteProperty(Sprite sprite, int32_t property, void* value);
VYStatus GetSpriteProperty(Sprite sprite, int32_t property, void* value);
// Whether the sprite lies under the point and, without flag 16, is the front-most sprite hit there.
VYStatus SpriteHitTest(Sprite sprite, uint32_t flags, Point loc, Boolean* wasHit);
