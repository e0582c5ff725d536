// Glass sprites: parsing with every size checked, and drawing.
#include "effects/components/glass/glass_sprite.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "effects/framework/effect_kit.h"
#include "host/core/endian.h"
#include "host/graphics/color_lookup.h"

// Turns compressed sprite bytes into a list of points with weighted samples, and paints that list
// into a pixel map. Parsing walks the op stream once, links a point's samples by index, shifts
// positions to start at zero and, where the sprite allows it, builds a second, denser copy.
// Drawing picks a colour loop by that copy and the pixel depth, fills a per-thread buffer from the
// untouched picture, then writes the pixels that fall inside the map. A sprite has to come from a
// successful parse, since the loops follow its sample indices unchecked.
uint32_t GlassBucketOf(const uint8_t* data) {
    // Sums the bytes of the size field: a size of 300 is 00 00 01 2C, so 1 + 44 = 45 and 45 % 23
    // gives bucket 22. The 23 must change together with kVYGlassBuckets, or the result could index
    // past the cache's array.
    return (uint32_t{data[4]} + data[5] + data[6] + data[7]) % 23;
}

// The bucket comes from the size field and not from this key, so two sprites with equal keys but
// different sizes can land in different buckets.
uint32_t GlassKeyOf(const uint8_t* data) {
    return LoadBE32(data);
}

GlassParse ParseGlassSprite(const uint8_t* data, size_t size, GlassSprite* out) {
    if (data == nullptr || size < kVYGlassHeaderSize) return GlassParse::kInvalid;
    const size_t total = LoadBE32(data + 4);
    // Bytes beyond total are ignored; from here on total, not size, bounds the reads.
    if (total < kVYGlassHeaderSize || total > size) return GlassParse::kInvalid;
    const uint32_t pointCount = LoadBE32(data + 12), sampleCount = LoadBE32(data + 16);
    // With a total of 32 there is room for 12 bytes: one point and one sample need 4 + 8 = 12 and
    // pass, two points and one sample need 16 and are refused.
    const size_t room = total - kVYGlassHeaderSize;
    // Every point needs its op 2 and every sample its op: counts the bytes cannot hold are refused here.
    if (pointCount > room / kVYGlassLeastPointBytes || sampleCount > room / kVYGlassLeastSampleBytes ||
        static_cast<uint64_t>(pointCount) * kVYGlassLeastPointBytes +
                static_cast<uint64_t>(sampleCount) * kVYGlassLeastSampleBytes >
            room)
        return GlassParse::kInvalid;
    // Built in a local, so *out keeps its old contents on every failure.
    GlassSprite s;
    try {
        // The -1 marks a point without samples, and solid stays 0 until an op 2 sets it, which the
        // check after the loop relies on.
        s.points.assign(pointCount, GlassPoint{0, 0, 0, 0, 0, 0, 0, 0, -1});
        s.samples.assign(sampleCount, GlassSample{});
    } catch (const std::bad_alloc&) {
        return GlassParse::kNoMemory;
    }
    size_t at = kVYGlassHeaderSize, pointsTaken = 0, samplesTaken = 0;
    int32_t penX = 0, penY = 0;
    bool newPoint = true, haveMin = false;
    GlassPoint* current = nullptr;
    // Starts a point lazily: pen moves merely set newPoint, so several moves in a row create no
    // empty points. Returns false once the header's point count is used up.
    auto take = [&]() -> bool {
        if (newPoint || current == nullptr) {
            if (pointsTaken == pointCount) return false;
            current = &s.points[pointsTaken++];
            newPoint = false;
        }
        return true;
    };
    while (at < total) {
        const uint8_t op = data[at++];
        switch (op) {
            case 0:
                // at never passes total, so this unsigned subtraction cannot wrap.
                if (total - at < 4) return GlassParse::kInvalid;
                penX = static_cast<int16_t>(LoadBE16(data + at));
                penY = static_cast<int16_t>(LoadBE16(data + at + 2));
                at += 4;
                newPoint = true;
                break;
            case 1:
                ++penX;
                newPoint = true;
                break;
            case 2: {
                if (total - at < 3 || !take()) return GlassParse::kInvalid;
                const uint8_t r = data[at], g = data[at + 1], b = data[at + 2];
                at += 3;
                current->x = penX;
                current->y = penY;
                current->solid = 1;
                current->red = r;
                current->green = g;
                current->blue = b;
                current->colour = 0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b;
                // minX and minY start at 0, so without this first assignment a sprite lying wholly
                // at positive positions would keep a minimum of 0.
                if (!haveMin) {
                    s.minX = penX, s.minY = penY;
                    haveMin = true;
                }
                s.minX = std::min(s.minX, penX);
                s.minY = std::min(s.minY, penY);
                break;
            }
            case 3:
            case 4: {
                if (total - at < 7 || !take() || samplesTaken == sampleCount) return GlassParse::kInvalid;
                GlassSample& sample = s.samples[samplesTaken];
                // The seven bytes are u's integer part (2) and fraction (1), v's integer part (2)
                // and fraction (1), then the weight. A fraction is reduced to one bit: below 128
                // or not.
                sample.texelX = static_cast<int16_t>(LoadBE16(data + at));
                sample.texelY = static_cast<int16_t>(LoadBE16(data + at + 3));
                sample.quadrant = static_cast<int16_t>((data[at + 2] >= 128 ? 1 : 0) + (data[at + 5] >= 128 ? 2 : 0));
                sample.weight = static_cast<float>(data[at + 6]) / 255.0f;
                sample.disabled = op == 3 ? 1 : 0;
                // Pushes the sample on the front of the point's chain, so the chain runs in the
                // reverse of the data's order.
                sample.next = current->firstSample;
                current->firstSample = static_cast<int32_t>(samplesTaken++);
                at += 7;
                break;
            }
            // Just the op byte is consumed, so the byte after it is read as the next op.
            default:
                break;
        }
    }
    // The counts must match exactly: unused points or samples are refused just like surplus ones.
    if (pointsTaken != pointCount || samplesTaken != sampleCount) return GlassParse::kInvalid;
    // A point that had samples but no op 2 never received a position or base colour.
    for (const GlassPoint& p : s.points)
        if (p.solid == 0) return GlassParse::kInvalid;
    bool compact = true;
    for (GlassPoint& p : s.points) {
        // Points at x 5 and 9 become 0 and 4. Sample texels are not shifted; the drawing loops
        // subtract the minimum from their origin instead.
        p.x -= s.minX;
        p.y -= s.minY;
        // firstSample is tested first because -1 must not be used as an index.
        compact = compact && p.firstSample >= 0 && s.samples[static_cast<size_t>(p.firstSample)].next < 0 &&
                  !s.samples[static_cast<size_t>(p.firstSample)].disabled;
    }
    if (compact && !s.points.empty()) {
        try {
            s.compact.resize(s.points.size());
            s.compactXY.resize(2 * s.points.size());
        } catch (const std::bad_alloc&) {
            return GlassParse::kNoMemory;
        }
        for (size_t i = 0; i < s.points.size(); ++i) {
            const GlassPoint& p = s.points[i];
            const GlassSample& k = s.samples[static_cast<size_t>(p.firstSample)];
            // The narrowing loses nothing: the texels were read as 16-bit values and the base
            // colours are whole numbers from 0 to 255.
            s.compact[i] = GlassCompactSample{static_cast<int16_t>(k.texelX), static_cast<int16_t>(k.texelY), k.weight,
                                              static_cast<uint8_t>(p.red), static_cast<uint8_t>(p.green),
                                              static_cast<uint8_t>(p.blue), static_cast<uint8_t>(k.quadrant)};
            s.compactXY[2 * i] = p.x;
            s.compactXY[2 * i + 1] = p.y;
        }
    }
    *out = std::move(s);
    return GlassParse::kParsed;
}

// Works by reducing to a period of 2n and mirroring its upper half. With n = 4, -5 becomes 5 and
// then 8 - 5 - 1 = 2, while 9 becomes 1. The left edge pixel is not repeated but the right one is.
// An n of 0 would divide by zero.
int64_t WrapCoord(int64_t c, int64_t n) {
    if (c >= 0 && c < n) return c;
    const int64_t twice = 2 * n;
    if (c < 0) c = (c / twice) * twice - c;
    if (c >= twice) c -= (c / twice) * twice;
    if (c >= n) c = twice - c - 1;
    return c;
}

namespace {

// A view of the destination whose Read turns a pixel of any supported depth into 0x00RRGGBB. Read
// checks no bounds, so callers pass coordinates already folded by WrapCoord.
struct Map {
    const PixMap& pm;
    uint8_t* base;
    int32_t rowBytes, width, height, bits;
    const ColorTable* table;
    template <int bits>
    uint32_t Read(int64_t x, int64_t y) const {
        const uint8_t* row = base + static_cast<ptrdiff_t>(y) * rowBytes;
        if constexpr (bits == 32) return LoadBE32(row + 4 * x) & 0x00FFFFFFu;
        if constexpr (bits == 16) {
            // Five-bit channels go to the top of their bytes with the low three bits left 0, so a
            // full 31 reads as 248, not 255.
            const uint32_t v = LoadBE16(row + 2 * x);
            return ((v >> 10) & 0x1F) << 19 | ((v >> 5) & 0x1F) << 11 | (v & 0x1F) << 3;
        }
        if constexpr (bits != 8) return 0;
        const uint8_t index = row[x];
        // ctSize is the last valid index, not the count, hence > and not >=. An index without an
        // entry reads as black.
        if (table == nullptr || index > table->ctSize) return 0;
        const RGBColor& c = table->ctTable[index].rgb;
        return uint32_t{static_cast<uint8_t>(c.red >> 8)} << 16 | uint32_t{static_cast<uint8_t>(c.green >> 8)} << 8 |
               static_cast<uint8_t>(c.blue >> 8);
    }
};

// Averages three channels at once in one word. Clearing the low bit of every channel leaves space
// for the carry from the channel below, which the shift then returns to its owner. The dropped
// bits round down: four values of 255 give 254.
uint32_t Average(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t m = kVYGlassAverageMask;
    return (((((a & m) + (b & m)) >> 1) & m) + ((((c & m) + (d & m)) >> 1) & m)) >> 1;
}

template <int bits>
void ComputeColours(const GlassSprite& sprite, const Map& map, int32_t left, int32_t top, uint32_t* colours) {
    // Texels are in the pen's original coordinates. With left 100 and minX 5, texel 7 reads column
    // 102, the same column where a point from pen position 7 is drawn.
    const int64_t originX = int64_t{left} - sprite.minX, originY = int64_t{top} - sprite.minY;
    const int64_t width = map.width, height = map.height;
    for (size_t i = 0; i < sprite.points.size(); ++i) {
        const GlassPoint& p = sprite.points[i];
        if (p.solid && p.firstSample < 0) {
            colours[i] = p.colour;
            continue;
        }
        // The base colour is added at full strength and the samples on top of it: base 40 plus a
        // sample of 200 at weight 128 / 255 gives 140.39, stored as 140. Sums can pass 255, so
        // they are clamped before they are packed, or they would spill into the next channel.
        float r = p.red, g = p.green, b = p.blue;
        for (int32_t k = p.firstSample; k >= 0; k = sprite.samples[static_cast<size_t>(k)].next) {
            const GlassSample& s = sprite.samples[static_cast<size_t>(k)];
            if (s.disabled) continue;
            const int64_t x = WrapCoord(originX + s.texelX, width), y = WrapCoord(originY + s.texelY, height);
            uint32_t c = map.Read<bits>(x, y);
            // Any non-zero quadrant takes the same 2 by 2 average. The neighbours are folded too,
            // so at the last column x + 1 comes back to x.
            if (s.quadrant != 0) {
                const int64_t x1 = WrapCoord(x + 1, width), y1 = WrapCoord(y + 1, height);
                c = Average(c, map.Read<bits>(x1, y), map.Read<bits>(x, y1), map.Read<bits>(x1, y1));
            }
            r += s.weight * static_cast<float>((c >> 16) & 0xFF);
            g += s.weight * static_cast<float>((c >> 8) & 0xFF);
            b += s.weight * static_cast<float>(c & 0xFF);
        }
        r = std::min(r, 255.0f);
        g = std::min(g, 255.0f);
        b = std::min(b, 255.0f);
        colours[i] = 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
    }
}

// The same sums for a compact sprite.
template <int bits>
void ComputeCompactColours(const GlassSprite& sprite, const Map& map, int32_t left, int32_t top, uint32_t* colours) {
    const int64_t originX = int64_t{left} - sprite.minX, originY = int64_t{top} - sprite.minY;
    const int64_t width = map.width, height = map.height;
    // Entries are in the order of compactXY, so colours[i] belongs to the i-th position when the
    // pixels are written.
    const GlassCompactSample* k = sprite.compact.data();
    for (size_t i = 0, n = sprite.compact.size(); i < n; ++i, ++k) {
        const int64_t x = WrapCoord(originX + k->texelX, width), y = WrapCoord(originY + k->texelY, height);
        uint32_t c = map.Read<bits>(x, y);
        if (k->quadrant != 0) {
            const int64_t x1 = WrapCoord(x + 1, width), y1 = WrapCoord(y + 1, height);
            c = Average(c, map.Read<bits>(x1, y), map.Read<bits>(x, y1), map.Read<bits>(x1, y1));
        }
        const float r = std::min(static_cast<float>(k->red) + k->weight * static_cast<float>((c >> 16) & 0xFF), 255.0f);
        const float g = std::min(static_cast<float>(k->green) + k->weight * static_cast<float>((c >> 8) & 0xFF), 255.0f);
        const float b = std::min(static_cast<float>(k->blue) + k->weight * static_cast<float>(c & 0xFF), 255.0f);
        colours[i] = 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
    }
}

}  // namespace

void RenderGlassSprite(const GlassSprite& sprite, const PixMap& pm, int32_t left, int32_t top, Handle remap) {
    const uint32_t format = EffectPixelFormatOf(pm);
    const int32_t width = pm.bounds.right - pm.bounds.left, height = pm.bounds.bottom - pm.bounds.top;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    // The row must be long enough for its pixels; this also turns away negative row bytes.
    if (pm.baseAddr == nullptr || width <= 0 || height <= 0 || (format != 8 && format != 16 && format != 32) ||
        pm.pixelSize != static_cast<int16_t>(format) || static_cast<int64_t>(rowBytes) * 8 < int64_t{width} * pm.pixelSize)
        return;
    const uint8_t* words = nullptr;
    if (format == 8) {
        if (remap == nullptr || *remap == nullptr ||
            static_cast<size_t>(GetHandleSize(remap)) < kRemapTableHeaderSize + 2 * 0x8000)
            return;
        words = reinterpret_cast<const uint8_t*>(*remap) + kRemapTableHeaderSize;
    }
    const ColorTable* table = format == 8 && pm.pmTable != nullptr ? *pm.pmTable : nullptr;
    const Map map{pm, reinterpret_cast<uint8_t*>(pm.baseAddr), rowBytes, width, height, pm.pixelSize, table};
    // Every colour first, so the samples read the picture as it was before this sprite.
    // The colours of a thread's draws share one buffer, kept between frames.
    thread_local std::vector<uint32_t> buffer;
    try {
        // Grows but never shrinks here, so entries past this sprite's point count are leftovers of
        // a larger one and must not be read.
        if (buffer.size() < sprite.points.size()) buffer.resize(sprite.points.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    uint32_t* colours = buffer.data();
    const bool compact = !sprite.compact.empty();
    if (compact && format == 32)
        ComputeCompactColours<32>(sprite, map, left, top, colours);
    else if (compact && format == 16)
        ComputeCompactColours<16>(sprite, map, left, top, colours);
    else if (compact)
        ComputeCompactColours<8>(sprite, map, left, top, colours);
    else if (format == 32)
        ComputeColours<32>(sprite, map, left, top, colours);
    else if (format == 16)
        ComputeColours<16>(sprite, map, left, top, colours);
    else
        ComputeColours<8>(sprite, map, left, top, colours);
    // Shifts the four-pixel dither pattern from row to row.
    static constexpr int kDither[4] = {0, -1, 1, 2};
    const int32_t* xy = sprite.compactXY.data();
    for (size_t i = 0; i < sprite.points.size(); ++i) {
        const int64_t x = int64_t{left} + (compact ? xy[2 * i] : sprite.points[i].x),
                      y = int64_t{top} + (compact ? xy[2 * i + 1] : sprite.points[i].y);
        // Clips pixel by pixel, so a sprite may hang over any edge of the map.
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        uint8_t* row = map.base + static_cast<ptrdiff_t>(y) * rowBytes;
        const uint32_t c = colours[i];
        if (format == 32) {
            StoreBE32(row + 4 * x, c);
        } else if (format == 16) {
            StoreBE16(row + 2 * x, static_cast<uint16_t>(((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x1F)));
        } else {
            // Blue's lowest bit is cleared to make the index even, so the four bytes read cover a
            // pair of entries. The largest index, 0x7FFE, reads bytes 65532 to 65535, the last of
            // the table size checked above.
            const uint32_t index = ((c >> 3) & 0x1E) | ((c >> 6) & 0x03E0) | ((c >> 9) & 0x7C00);
            // The word's bytes from its low end, in the host's own (native) order.
            uint32_t word = 0;
            std::memcpy(&word, words + 2 * index, 4);
            // Adding 4 keeps the byte number from going negative: x = 0 on row 1 gives -1, which
            // becomes 3.
            const int64_t j = ((x + kDither[y & 3]) % 4 + 4) % 4;
            row[x] = static_cast<uint8_t>(word >> (8 * j));
        }
    }
}
