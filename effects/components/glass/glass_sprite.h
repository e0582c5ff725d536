// Glass sprites: a list of pixels, each a base colour plus weighted samples of the picture already in the
// destination, so the sprite tints and refracts what lies behind it. The data (big-endian):
//     0  key (4)          identifies the sprite in the cache
//     4  total size (4)   the op stream ends where the read position reaches it
//     8  reserved (2, 2)
//    12  point count (4), 16 sample count (4)
//    20  op stream: 0 x y (16-bit each): move the pen; 1: x + 1 (both start a new point at the next
//        op 2-4); 2 r g b: the point's colour and position; 3 u v w, 4 u v w (u, v: 16-bit integer part
//        and 8-bit fraction, w 8-bit): a disabled or a live texture sample of the point; 5-255 ignored.
// Parsing refuses data that do not hold together (sizes, counts, points without a colour) before it
// allocates; drawing computes every colour before it writes any, and writes only inside the pixel map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

inline constexpr size_t kVYGlassHeaderSize = 20;
inline constexpr size_t kVYGlassLeastPointBytes = 4;   // an op 2
inline constexpr size_t kVYGlassLeastSampleBytes = 8;  // an op 3 or 4
inline constexpr uint32_t kVYGlassAverageMask = 0x00FEFEFE;

struct GlassSample {
    float weight;  // w / 255
    int16_t disabled;
    int16_t quadrant;  // 1: u's fraction >= 128, + 2: v's
    int16_t reserved[2];
    int32_t texelX, texelY;
    int32_t next;  // the next sample of the point, -1 at the end
};

struct GlassPoint {
    int32_t x, y;  // relative to the sprite's minimum once parsed
    uint32_t colour;
    int32_t solid;
    float red, green, blue, reserved;
    int32_t firstSample;  // -1: none
};

// A sprite whose every point has exactly one live sample is also kept in a compact form, which draws the
// same pixels with a third of the memory traffic.
struct GlassCompactSample {
    int16_t texelX, texelY;
    float weight;
    uint8_t red, green, blue, quadrant;
};

struct GlassSprite {
    std::vector<GlassPoint> points;
    std::vector<GlassSample> samples;
    int32_t minX = 0, minY = 0;
    std::vector<GlassCompactSample> compact;  // empty unless every point has one live sample
    std::vector<int32_t> compactXY;            // x, y of every point
};

enum class GlassParse { kParsed, kInvalid, kNoMemory };

// The cache's bucket and key of sprite data (at least 8 bytes).
uint32_t GlassBucketOf(const uint8_t* data);
uint32_t GlassKeyOf(const uint8_t* data);

// Parses `size` bytes of sprite data into *out.
GlassParse ParseGlassSprite(const uint8_t* data, size_t size, GlassSprite* out);

// The mirror fold of a coordinate into 0 .. n - 1 (n > 0): -1 is 1, n is n - 1, n + 1 is n - 2.
int64_t WrapCoord(int64_t c, int64_t n);

// Draws the sprite into the pixel map (8-bit indexed through the remap table, 16-bit 5-5-5, 32-bit
// ARGB) with its top-left at (left, top) of the map; an 8-bit map without a usable remap table, another
// format, or an empty map draws nothing.
void RenderGlassSprite(const GlassSprite& sprite, const PixMap& pm, int32_t left, int32_t top, Handle remap);
