// Shared between the graphics sources: the decoded form of regions and the pixel access of pixel maps.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "host/core/endian.h"
#include "host/graphics/graphics.h"

namespace vistrel::gfx {

void SetError(VYStatus err);

// --- Regions, decoded ---------------------------------------------------------------------------------

// Coordinates are kept in 32 bits while regions are combined, so that offsets cannot wrap.
struct Band {
    int32_t top;
    int32_t bottom;
    std::vector<int32_t> xs;  // left, right, left, right, ... increasing, spans neither touching nor empty
};
struct Region {
    std::vector<Band> bands;  // top to bottom, not overlapping, equal neighbours merged
    bool Empty() const { return bands.empty(); }
};

Region RectRegion(int32_t left, int32_t top, int32_t right, int32_t bottom);
// False for a damaged stored form (a null handle is refused too).
bool DecodeRegion(RgnHandle rgn, Region* out);
// Clamps to the 16-bit range and writes the stored form; false (and PWError) when out of memory.
bool EncodeRegion(const Region& r, RgnHandle rgn);

enum class RegionOp { kUnion, kSect, kDiff, kXor };
Region Combine(const Region& a, const Region& b, RegionOp op);

// --- Pixel access -------------------------------------------------------------------------------------

// 8-bit-per-channel colour, alpha in the top byte: 0xAARRGGBB.
using ARGB = uint32_t;
inline uint8_t AlphaOf(ARGB c) {
    return static_cast<uint8_t>(c >> 24);
}
inline uint8_t RedOf(ARGB c) {
    return static_cast<uint8_t>(c >> 16);
}
inline uint8_t GreenOf(ARGB c) {
    return static_cast<uint8_t>(c >> 8);
}
inline uint8_t BlueOf(ARGB c) {
    return static_cast<uint8_t>(c);
}
inline ARGB MakeARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
ARGB FromRGBColor(const RGBColor& c);

// A pixel map checked once for use: base address present, format drawn here, rows that fit.
struct Surface {
    uint8_t* base = nullptr;
    int32_t rowBytes = 0;
    Rect bounds{};
    OSType format = 0;
    int depth = 0;
    const ColorTable* table = nullptr;  // indexed formats
    int tableCount = 0;                 // entries usable in table
    // Byte order of a source-only layout (MakeSourceSurface): 32-bit words of 'BGRA', 'RGBA' or 'ABGR',
    // or three bytes of 24-bit RGB or '24BG'. kOrderNative for the formats drawn into.
    uint8_t order = 0;

    uint32_t ReadRaw(int32_t h, int32_t v) const;
    void WriteRaw(int32_t h, int32_t v, uint32_t raw) const;
    ARGB RawToARGB(uint32_t raw) const;
    ARGB Read(int32_t h, int32_t v) const { return RawToARGB(ReadRaw(h, v)); }
    bool Indexed() const { return depth <= 8; }
};
enum : uint8_t { kOrderNative = 0, kOrderBGRA, kOrderRGBA, kOrderABGR, kOrderRGB24, kOrderBGR24 };

// False (PWError set) when pm cannot be drawn from or into.
bool MakeSurface(PixMapHandle pm, Surface* s);
// As MakeSurface, also taking the layouts this layer reads but never draws into: 'BGRA', 'RGBA', 'ABGR'
// (32 bits), 24-bit RGB and '24BG' (three bytes a pixel, rows at least 3 x width bytes).
bool MakeSourceSurface(PixMapHandle pm, Surface* s);

// Kept inline: they run once per pixel.
inline uint32_t Surface::ReadRaw(int32_t h, int32_t v) const {
    const uint8_t* row = base + static_cast<ptrdiff_t>(v - bounds.top) * rowBytes;
    int32_t x = h - bounds.left;
    switch (depth) {
        case 32:
            return LoadBE32(row + 4 * static_cast<ptrdiff_t>(x));
        case 24: {
            const uint8_t* p = row + 3 * static_cast<ptrdiff_t>(x);
            return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        }
        case 16:
            return LoadBE16(row + 2 * static_cast<ptrdiff_t>(x));
        case 8:
            return row[x];
        default: {
            int32_t bit = x * depth;
            int shift = 8 - depth - (bit & 7);
            return (row[bit >> 3] >> shift) & ((1u << depth) - 1);
        }
    }
}

inline void Surface::WriteRaw(int32_t h, int32_t v, uint32_t raw) const {
    uint8_t* row = base + static_cast<ptrdiff_t>(v - bounds.top) * rowBytes;
    int32_t x = h - bounds.left;
    switch (depth) {
        case 32:
            StoreBE32(row + 4 * static_cast<ptrdiff_t>(x), raw);
            break;
        case 16:
            StoreBE16(row + 2 * static_cast<ptrdiff_t>(x), static_cast<uint16_t>(raw));
            break;
        case 8:
            row[x] = static_cast<uint8_t>(raw);
            break;
        default: {
            int32_t bit = x * depth;
            int shift = 8 - depth - (bit & 7);
            uint8_t mask = static_cast<uint8_t>(((1u << depth) - 1) << shift);
            row[bit >> 3] = static_cast<uint8_t>((row[bit >> 3] & ~mask) | ((raw << shift) & mask));
        }
    }
}

inline ARGB Surface::RawToARGB(uint32_t raw) const {
    switch (depth) {
        case 32:
            switch (order) {
                case kOrderBGRA:
                    return (raw & 0xFF) << 24 | (raw & 0xFF00) << 8 | (raw >> 8 & 0xFF00) | raw >> 24;
                case kOrderRGBA:
                    return raw << 24 | raw >> 8;
                case kOrderABGR:
                    return (raw & 0xFF00FF00u) | (raw & 0xFF) << 16 | (raw >> 16 & 0xFF);
                default:
                    return raw;
            }
        case 24:
            if (order == kOrderBGR24) raw = (raw & 0xFF) << 16 | (raw & 0xFF00) | raw >> 16;
            return 0xFF000000u | raw;
        case 16: {
            auto expand = [](uint32_t q) { return (q << 3) | (q >> 2); };
            return MakeARGB(0xFF, expand((raw >> 10) & 31), expand((raw >> 5) & 31), expand(raw & 31));
        }
        default:
            // An index past the table's end reads as black.
            if (static_cast<int>(raw) >= tableCount) return MakeARGB(0xFF, 0, 0, 0);
            return FromRGBColor(table->ctTable[raw].rgb);
    }
}

// Turns colours into raw pixel values of one surface, with or without ordered dithering. Dithering never
// changes a colour the destination holds exactly.
// The nearest 16-bit (x1 5 5 5) value of a colour's 8-bit components, as undithered drawing writes it.
uint16_t NearestRgb555(uint8_t red, uint8_t green, uint8_t blue);

class Encoder {
  public:
    explicit Encoder(const Surface& s);
    uint32_t Encode(ARGB c, int32_t h, int32_t v, bool dither);

    // What an indexed surface's lookups learn, kept for the next encoder over the same colours.
    struct Tables {
        std::vector<ARGB> colors;                  // the table's colours, in order
        std::vector<int16_t> nearest;              // 15-bit colour -> index, -1 not yet known
        std::vector<uint64_t> exactCells;          // bit per 15-bit cell holding one of the colours
        // The table's opaque colours -> their first index, open addressing over a power of two
        // (a colour is never 0: its alpha is 0xFF).
        std::vector<std::pair<ARGB, uint32_t>> exact;
        uint32_t exactMask = 0;
        struct Entry {
            int16_t r, g, b, index;
        };
        std::vector<Entry> byGreen;  // the colours ordered by green, for the nearest-colour search
    };

  private:
    uint32_t NearestIndex(int r, int g, int b);
    const Surface& s_;
    std::shared_ptr<Tables> tables_;
    ARGB lastColor_ = 0;                        // the last undithered indexed lookup, for runs of one colour
    uint32_t lastIndex_ = 0;
    bool haveLast_ = false;
};

// Bytes of one row of width pixels at depth bits, rounded up to 4 bytes; 0 when it does not fit 31 bits.
int32_t MinRowBytes(int32_t width, int depth);

}  // namespace vistrel::gfx
