// The ripple sprite: the water behind the ripple effect. For a rectangle of W x H pixels it keeps a
// half-resolution depth field, fills it every step with a travelling perspective swell plus the
// circular waves hit tests started, turns the depth gradients into a full-resolution map of where
// each pixel takes its colour from, and redraws a destination pixel map through that map, optionally
// only where a compressed 1-bit mask is set.
//
// Every array is owned by the record (vectors); sizes are worked out in 64 bits and a rectangle that
// is empty, inverted or above kVYRippleMaxSide in either direction makes no sprite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/geometry.h"
#include "host/graphics/graphics.h"

inline constexpr int32_t kVYRippleMaxSide = 8192;
inline constexpr int32_t kVYRippleWaveSlots = 30;
inline constexpr int32_t kVYRippleFreeStart = -1000000;
inline constexpr int32_t kVYRippleTableColumns = 180;   // TW
inline constexpr int32_t kVYRippleTableRows = 60;       // TH: TW / the row scale
inline constexpr int32_t kVYRippleProfileLength = 135;  // P: sqrt(2 TW^2) / 2 + 8
inline constexpr int32_t kVYRippleWaveAges = 60;        // L: 120 / the expansion

struct RippleSprite {
    std::vector<int32_t> rowStarts;  // H entries: y x (source row bytes / 4)
    std::vector<int32_t> sourceX;    // w x h
    std::vector<int32_t> sourceY;
    int32_t width = 0;                  // W
    int32_t height = 0;                 // H
    std::vector<int32_t> depth;         // w x h, row j from j x w
    int32_t depthWidth = 0;             // w = (W + 1) / 2
    int32_t depthHeight = 0;            // h = (H + 1) / 2
    std::vector<int32_t> pixelOffsets;  // 2w x 2h indexes into the source world
    int32_t pixelOffsetsRowLength = 0;  // 2w
    std::vector<uint32_t> sourceWorld;  // W x H slots; a 16-bit pixel in the upper half, 8-bit the top byte
    int32_t sourceRowBytes = 0;
    uint8_t swellTablePending = 1;
    uint8_t waveTablesPending = 1;
    int32_t frameCounter = 0;
    int32_t swellTable[256] = {};
    std::vector<std::vector<float>> waveProfiles;  // L profiles of P floats
    const float* currentProfile = nullptr;
    int32_t waveLifetime = kVYRippleWaveAges;
    float expansion = 2.0f;
    std::vector<int32_t> distanceWhole;   // TW x TH
    std::vector<float> distanceFraction;  // TW x TH
    int32_t tableColumns = kVYRippleTableColumns;
    int32_t tableRows = kVYRippleTableRows;
    int32_t profileLength = kVYRippleProfileLength;
    float rowScale = 3.0f;
    int32_t nextWaveSlot = 0;
    int32_t waveSlotCount = kVYRippleWaveSlots;
    float waveX[kVYRippleWaveSlots] = {};
    float waveY[kVYRippleWaveSlots] = {};
    int32_t waveStart[kVYRippleWaveSlots] = {};
    int32_t currentHorizontalExtent = 0;
    int32_t currentVerticalExtent = 0;
    std::vector<int32_t> horizontalExtents;  // L entries
    std::vector<int32_t> verticalExtents;
};

// The line data of a compressed 1-bit mask and its start line: every word is read inside `size`
// bytes from `data`.
struct RippleMaskLines {
    const uint8_t* data = nullptr;
    size_t size = 0;
    int32_t startLine = 0;
};

// Reads a compressed mask as the host's 'rle ' compressor writes it (a 32-bit size word, a 16-bit
// header length of 0 or 8, with 8 the start line, then the lines). False when the header does not
// fit or is neither form; the lines never reach past `size` bytes nor past the size word's extent.
bool ParseRippleMask(const uint8_t* bytes, size_t size, RippleMaskLines* out);

// A sprite for `rect` (its width and height), or null when the rectangle is empty, inverted, above
// kVYRippleMaxSide or memory runs out.
RippleSprite* NewRippleSprite(const Rect& rect);
void KillRippleSprite(RippleSprite* sprite);  // null is ignored

// 0, or 1 when an allocation failed (tables built stay).
int InitializeDepthArrayWithACircularRipple(RippleSprite* sprite, int32_t frame);
void InitializeDepthArrayWithAPerspectiveRipple(RippleSprite* sprite, int32_t frame);
void RenderRadialWaveIntoDepthArray(RippleSprite* sprite, int32_t age, float x, float y);
int InitializePixelOffsetsFromDepth(RippleSprite* sprite);

// Redraws the overlap of the sprite placed at (dx, dy) in `pm` through the pixel offsets, at 8, 16
// or 32 bits (other sizes draw nothing); with `mask`, only where its bits are set.
void ComputeFromPixelDepths(RippleSprite* sprite, const PixMap& pm, int32_t dx, int32_t dy,
                            const RippleMaskLines* mask);

// The masked redraws at 8, 16 and 32 bits (the sprite's source world already holds the overlap):
// mask row r and column c are sprite row r and column c, bit 15 of a word the leftmost pixel.
void RippleBlit8Mask(const RippleSprite* sprite, const PixMap& pm, int32_t dx, int32_t dy,
                     const RippleMaskLines& mask);
void RippleBlit16Mask(const RippleSprite* sprite, const PixMap& pm, int32_t dx, int32_t dy,
                      const RippleMaskLines& mask);
void RippleBlit32Mask(const RippleSprite* sprite, const PixMap& pm, int32_t dx, int32_t dy,
                      const RippleMaskLines& mask);

// Starts a wave at (x, y) in sprite pixels in the next slot (the slot index wraps at 30).
void StartRippleWave(RippleSprite* sprite, int32_t x, int32_t y);
