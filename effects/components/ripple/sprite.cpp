/*
 * Animates a water surface as a half-resolution depth field and redraws the destination's own
 * pixels, shifted by the slope of that field. Each frame needs three calls in order:
 * InitializeDepthArrayWithACircularRipple writes the swell and adds the live waves,
 * InitializePixelOffsetsFromDepth turns the depths into source indices, and ComputeFromPixelDepths
 * copies the destination aside and writes it back through those indices. RippleSprite holds the
 * state they share, including tables built on first use. StartRippleWave only records a start,
 * which the next depth pass picks up. ParseRippleMask gives a view into the caller's bytes that
 * the masked blitters decode while drawing.
 */
#include "effects/components/ripple/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The integer part of a float, held inside the 32-bit range (NaN gives 0).
int32_t Truncate(double v) {
    // Converting a NaN or an out-of-range value to an integer is undefined in C++, so these cases
    // are settled before the cast. Only NaN differs from itself.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Takes a 64-bit value so that callers can pass sums and differences that would overflow 32 bits.
// lo must not exceed hi.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, lo), hi));
}

// Stores one full sine period in 256 steps, 0.024543693 being 2 pi / 256. The height grows with
// the depth width: at 160 cells the peak, at entry 64, is about 241592.
void BuildSwellTable(RippleSprite* s) {
    const int32_t w = s->depthWidth;
    const float a1 = static_cast<float>(w * 67108864.0 / 320.0);
    const float a2 = static_cast<float>(a1 * 1.8);
    const float amplitude = static_cast<float>(a2 * 0.004);
    for (int i = 0; i < 256; ++i)
        s->swellTable[i] = Truncate(std::sin(i * 0.024543693) * amplitude);
    s->swellTablePending = 0;
}

// Fills tables that the caller has already sized. The first part stores each cell's distance from
// the table centre; the second stores, for each age, the height of the wave at each distance.
// Looking up one in the other replaces a square root and a sine per cell while drawing.
void BuildWaveTables(RippleSprite* s) {
    const int32_t tw = s->tableColumns, th = s->tableRows;
    for (int32_t t = 0; t < th; ++t) {
        for (int32_t k = 0; k < tw; ++k) {
            // A row counts as three units and a column as one, so circles come out as flat
            // ellipses, as if seen at a slant. One row down and four columns across gives dy 3, dx
            // 4 and a distance of 5. The whole part later indexes the profile and the fraction
            // blends two entries.
            const int32_t dy = static_cast<int32_t>((t - th / 2) * 3.0);
            const int32_t dx = k - tw / 2;
            const float d = std::sqrt(static_cast<float>(dy * dy + dx * dx));
            const float whole = std::floor(d);
            s->distanceWhole[static_cast<size_t>(t) * tw + k] = static_cast<int32_t>(whole);
            s->distanceFraction[static_cast<size_t>(t) * tw + k] = d - whole;
        }
    }
    const float twf = static_cast<float>(tw);
    for (int32_t a = 0; a < s->waveLifetime; ++a) {
        const float t = static_cast<float>(a) * s->expansion;
        // r is the ring's radius at this age. The decay falls in a straight line to 0 when r
        // reaches half the table width; at a quarter of the width it is 0.5. The max keeps older
        // rings at 0 instead of turning them negative.
        const float r = t + 1.0f;
        const float decay = std::max(r / (twf * -0.5f) + 1.0f, 0.0f);
        const float g = std::sqrt(twf / r) * decay;
        // The ring widens as it travels. At r = twf / 4, e is 0.5 * 15 + 1 = 8.5, so the envelope
        // reaches 17 entries to either side of r.
        const float e = std::sqrt(r / twf) * 15.0f + 1.0f;
        const float inv = 1.0f / (2.0f * e);
        const float amax = static_cast<float>((tw * 67108864.0 / 160.0) * 0.1);
        // This constant is 16 pi / tw, which makes one wavelength an eighth of the table width.
        // The 1.2 * t in the sine below moves the crests outward a little faster than the ring
        // that encloses them.
        const float k = static_cast<float>((100.5309648 / tw) * 0.5);
        std::vector<float>& profile = s->waveProfiles[static_cast<size_t>(a)];
        int32_t last = -1;
        for (int32_t i = 0; i < s->profileLength; ++i) {
            const float x = std::min(std::fabs((static_cast<float>(i) - r) * inv), 1.0f);
            const float env = (1.0f - x) * (1.0f - x) * amax * g * inv;
            if (env <= 0.0f) {
                profile[static_cast<size_t>(i)] = 0.0f;
            } else {
                profile[static_cast<size_t>(i)] = env * std::sin(k * (static_cast<float>(i) - 1.2f * t));
                last = i;
            }
        }
        // The extents bound the cells that need drawing at this age. Rows count three units each,
        // so a last entry of 30 needs only 11 rows. Capping at half the table keeps later lookups
        // inside it. A fully decayed wave gets a horizontal extent of 0, which makes the renderer
        // return early.
        const int32_t lastI = std::max(last, 0);
        s->horizontalExtents[static_cast<size_t>(a)] = std::min(lastI, tw / 2);
        s->verticalExtents[static_cast<size_t>(a)] =
            std::min(static_cast<int32_t>(lastI / 3.0 + 1.0), th / 2);
    }
    s->waveTablesPending = 0;
}

// Reads a signed big-endian word and moves on two bytes; FF FE gives -2. When fewer than two bytes
// remain it clears ok and leaves the position alone. Since 0 is also a valid word, callers must
// test ok and not the value.
int32_t ReadWord(const RippleMaskLines& m, size_t* pos, bool* ok) {
    if (*pos + 2 > m.size) {
        *ok = false;
        return 0;
    }
    const int32_t v = static_cast<int16_t>(static_cast<uint16_t>((m.data[*pos] << 8) | m.data[*pos + 1]));
    *pos += 2;
    return v;
}

// Pixels sit in the top bits of a 32-bit slot, whatever their depth. For 8 bits the slot
// 0x5A000000 gives back 0x5A; for 32 bits the shift is 0.
template <typename Pixel>
inline Pixel Narrow(uint32_t slot) {
    return static_cast<Pixel>(slot >> (32 - 8 * sizeof(Pixel)));
}

// The exact reverse of Narrow, so a pixel passes through sourceWorld unchanged and its byte order
// does not matter.
template <typename Pixel>
inline uint32_t Widen(Pixel p) {
    return static_cast<uint32_t>(p) << (32 - 8 * sizeof(Pixel));
}

// x and y are pixmap positions; subtracting dx and dy gives the sprite position that indexes the
// offsets. The colour comes from sourceWorld and not from the pixmap, so pixels already rewritten
// in this frame cannot feed into later ones. There is no range check here: callers must stay
// inside the overlap. memcpy avoids any alignment demand on the row.
template <typename Pixel>
inline void ReplacePixel(const RippleSprite* s, const PixMap& pm, int32_t x, int32_t y, int32_t dx,
                         int32_t dy) {
    uint8_t* row = reinterpret_cast<uint8_t*>(pm.baseAddr) + static_cast<ptrdiff_t>(y) * pm.rowBytes;
    const int32_t offset =
        s->pixelOffsets[static_cast<size_t>(y - dy) * s->pixelOffsetsRowLength + static_cast<size_t>(x - dx)];
    const Pixel p = Narrow<Pixel>(s->sourceWorld[static_cast<size_t>(offset)]);
    std::memcpy(row + static_cast<size_t>(x) * sizeof(Pixel), &p, sizeof(Pixel));
}

// The part of the sprite that lies on the pixmap, as half-open ranges counted from the pixmap's
// top left pixel: xs and ys are included, xe and ye are not.
struct Overlap {
    int32_t xs, xe, ys, ye;
};

// One mask group of up to 16 pixels from mask column `column` of the line drawn on row `y`: bit 15
// is the leftmost pixel; only pixels inside the overlap are touched.
template <typename Pixel>
void DrawGroup(const RippleSprite* s, const PixMap& pm, const Overlap& o, int32_t dx, int32_t dy, int32_t y,
               int64_t column, uint16_t bits, int32_t pixels) {
    // Rows above the overlap are still decoded by the caller, to keep its place in the data, and
    // are dropped here.
    if (y < o.ys || bits == 0) return;
    for (int32_t b = 0; b < pixels; ++b) {
        if (!(bits & (0x8000u >> b))) continue;
        // With dx 40, column 16 and bits 0xA000, the pixels at x 56 and 58 are drawn. The sum is
        // 64-bit because a long run of skips can push the column far to the right.
        const int64_t x = dx + column + b;
        if (x < o.xs || x >= o.xe) continue;
        ReplacePixel<Pixel>(s, pm, static_cast<int32_t>(x), y, dx, dy);
    }
}

// The masked redraw. Mask row r and column c belong to sprite row r and column c (destination
// pixel (dx + c, dy + r)); every word is read inside the mask's bytes and a line that runs past
// them ends the mask.
template <typename Pixel>
void RippleBlitMask(const RippleSprite* s, const PixMap& pm, const Overlap& o, int32_t dx, int32_t dy,
                    const RippleMaskLines& m) {
    const int64_t lineWidth = static_cast<int64_t>(o.xe) - dx;  // sprite columns up to the overlap's end
    size_t pos = 0;
    bool ok = true;
    // The word that opens a line is read before the row loop starts, because each line ends by
    // reading the opening word of the next one.
    int32_t word = ReadWord(m, &pos, &ok);
    if (!ok || m.startLine < 0) return;
    for (int64_t r = m.startLine;; ++r) {
        const int64_t y64 = dy + r;
        if (y64 >= o.ye) return;
        const int32_t y = static_cast<int32_t>(y64);
        // The sign bit only marks the start of a line, so it is removed before decoding. A value
        // of 0 here ends the mask. A blank line is 0x80FF, which becomes 0x00FF: no skip and no
        // groups.
        int32_t current = word & 0x7FFF;
        if (current == 0) return;
        int64_t column = 0;
        for (;;) {
            // The high byte skips groups of 16 pixels and the low byte says what follows. 0x0203
            // skips 32 pixels, then takes three groups from the data.
            column += static_cast<int64_t>((current >> 8) & 0x7F) * 16;
            const int32_t code = static_cast<int8_t>(current & 0xFF);
            // A code of -1 carries no pixels. If the next word is not negative it is another skip
            // and code on the same line; a negative one opens the next line.
            if (code == -1) {
                const int32_t next = ReadWord(m, &pos, &ok);
                if (!ok) return;
                if (next >= 0) {
                    current = next;
                    continue;
                }
                word = next;
                break;
            }
            int32_t groups;
            int32_t repeated = 0;
            if (code <= -2) {
                // Codes of -2 and below repeat one word: 0xFC is -4, so the word read next is
                // drawn four times. Among the other codes, 0 still counts as one group.
                groups = -code;
                repeated = ReadWord(m, &pos, &ok);
                if (!ok) return;
            } else {
                groups = std::max(code, 1);
            }
            bool lineEnds = false;
            for (int32_t g = 0; g < groups; ++g) {
                const int32_t bits = code <= -2 ? repeated : ReadWord(m, &pos, &ok);
                if (!ok) return;
                // A group covers 16 pixels, held inside the line: the line's last group so covers
                // only the width's remainder.
                const int32_t pixels = 16;
                if (g == groups - 1) {
                    // The word after the last group tells whether the line goes on, so it is read
                    // before that group is drawn. This is why the branch for exhausted data has to
                    // draw the group itself before it returns.
                    const int32_t next = ReadWord(m, &pos, &ok);
                    if (!ok) {
                        // The group is drawn; the mask ends with the data.
                        DrawGroup<Pixel>(s, pm, o, dx, dy, y, column, static_cast<uint16_t>(bits), pixels);
                        return;
                    }
                    if (next < 0) {
                        lineEnds = true;
                        word = next;
                    } else {
                        current = next;
                    }
                }
                // Groups past the right edge are not drawn, but their words have been consumed,
                // which keeps the position right for the next line.
                if (column < lineWidth) {
                    DrawGroup<Pixel>(s, pm, o, dx, dy, y, column, static_cast<uint16_t>(bits), pixels);
                }
                column += 16;
            }
            if (lineEnds) break;
        }
    }
}

}  // namespace

bool ParseRippleMask(const uint8_t* bytes, size_t size, RippleMaskLines* out) {
    if (!bytes || !out || size < 6) return false;
    const uint32_t chunk = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
                           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
    // Only the low 24 bits give the size. A size too small to cover the 6 fixed bytes is ignored,
    // and one larger than the buffer is cut to the buffer, so end stays within the bytes passed
    // in.
    const size_t chunkSize = chunk & 0x00FFFFFFu;
    const size_t end = chunkSize >= 6 ? std::min(size, chunkSize) : size;
    const uint16_t header = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    RippleMaskLines lines;
    if (header == 0) {
        lines.startLine = 0;
    } else if (header == 8) {
        if (end < 6 + 8) return false;
        lines.startLine = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    } else {
        return false;
    }
    const size_t start = 6 + static_cast<size_t>(header);
    if (start > end) return false;
    lines.data = bytes + start;
    lines.size = end - start;
    *out = lines;
    return true;
}

// Only the size of the rectangle matters, not its position. An empty, reversed or oversized
// rectangle gives null, as does a failed allocation; the caller owns the result and frees it with
// KillRippleSprite. The larger wave tables are left for the first frame.
RippleSprite* NewRippleSprite(const Rect& rect) {
    const int32_t width = static_cast<int32_t>(rect.right) - rect.left;
    const int32_t height = static_cast<int32_t>(rect.bottom) - rect.top;
    if (width <= 0 || height <= 0 || width > kVYRippleMaxSide || height > kVYRippleMaxSide) return nullptr;
    RippleSprite* s = new (std::nothrow) RippleSprite;
    if (!s) return nullptr;
    try {
        for (int32_t i = 0; i < kVYRippleWaveSlots; ++i)
            s->waveStart[i] = kVYRippleFreeStart;
        s->waveProfiles.assign(static_cast<size_t>(s->waveLifetime), std::vector<float>());
        s->horizontalExtents.assign(static_cast<size_t>(s->waveLifetime), 0);
        s->verticalExtents.assign(static_cast<size_t>(s->waveLifetime), 0);
        s->width = width;
        s->height = height;
        s->sourceRowBytes = width * 4;
        s->sourceWorld.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        // One depth cell covers 2 by 2 pixels, and odd sides round up so that the last pixel
        // column and row are covered: 321 pixels need 161 cells.
        s->depthWidth = (width + 1) / 2;
        s->depthHeight = (height + 1) / 2;
        s->depth.assign(static_cast<size_t>(s->depthWidth) * static_cast<size_t>(s->depthHeight), 0);
    } catch (const std::bad_alloc&) {
        delete s;
        return nullptr;
    }
    // The depth is all zero at this point, so this allocates the offset arrays and fills them for
    // flat water.
    if (InitializePixelOffsetsFromDepth(s) != 0) {
        delete s;
        return nullptr;
    }
    return s;
}

void KillRippleSprite(RippleSprite* sprite) {
    delete sprite;
}

// Overwrites the whole depth field with the travelling swell, so it has to run before any wave is
// added.
void InitializeDepthArrayWithAPerspectiveRipple(RippleSprite* s, int32_t frame) {
    if (s->swellTablePending) BuildSwellTable(s);
    const int32_t w = s->depthWidth, h = s->depthHeight;
    // Each frame moves the phase back by 6, folded into 0 to 255: frame 1 gives 250 and frame 43
    // gives 254. The second modulo is needed because % keeps the sign of a negative value.
    const int32_t phase = static_cast<int32_t>(((-6 * static_cast<int64_t>(frame)) % 256 + 256) % 256);
    const int32_t base = Truncate(w * 10.0);
    for (int32_t r = 0; r < h; ++r) {
        // The scale is 1 on row 0 and 0.5 on row 40. The step works out at about 14 table entries
        // per cell on row 0 and 7 on row 40, so the swell looks longer towards the bottom, as if
        // it were nearer.
        const float sc = 80.0f / static_cast<float>(2 * r + 80);
        const float d = static_cast<float>(Truncate(static_cast<double>(sc * static_cast<float>(base))));
        const float fa = 0.7f * d, fb = -0.9f * d;
        const int32_t step = Truncate(((fb + fa) - (fb - fa)) * 4096.0f / static_cast<float>(w));
        // u is a table position with 12 fraction bits. Unsigned arithmetic lets it wrap freely:
        // only bits 12 to 19 pick the entry, and those are unaffected by wrapping at 32 bits.
        uint32_t u =
            static_cast<uint32_t>(static_cast<int64_t>(Truncate(w * 0.5)) + Truncate(fb - fa) + 2 * phase) *
            4096u;
        // The height grows down the picture as the wavelength does: the factor is 0.5 on row 0 and
        // 1 on row 40.
        const float m = (2.0f / sc) * 0.25f;
        int32_t* row = s->depth.data() + static_cast<size_t>(r) * w;
        for (int32_t c = 0; c < w; ++c) {
            row[c] = Truncate(m * static_cast<float>(s->swellTable[(u >> 12) & 255]));
            u += static_cast<uint32_t>(step);
        }
    }
}

// Adds one wave to the depth already in the field. x and y are fractions of the sprite's size, so
// 0.25 across 100 cells is cell 25. The wave tables must have been built before this is called.
void RenderRadialWaveIntoDepthArray(RippleSprite* s, int32_t age, float x, float y) {
    if (age < 0 || age >= s->waveLifetime) return;
    const int32_t w = s->depthWidth, h = s->depthHeight;
    const int32_t tw = s->tableColumns, th = s->tableRows;
    // Centres far off the sprite are held where no cell can reach them.
    const int64_t cx = Clamp(Truncate(static_cast<double>(static_cast<float>(w) * x)), -2 * kVYRippleMaxSide,
                             2 * kVYRippleMaxSide);
    const int64_t cy = Clamp(Truncate(static_cast<double>(static_cast<float>(h) * y)), -2 * kVYRippleMaxSide,
                             2 * kVYRippleMaxSide);
    s->currentProfile = s->waveProfiles[static_cast<size_t>(age)].data();
    s->currentHorizontalExtent = s->horizontalExtents[static_cast<size_t>(age)];
    s->currentVerticalExtent = s->verticalExtents[static_cast<size_t>(age)];
    const int64_t ex = s->currentHorizontalExtent, ey = s->currentVerticalExtent;
    // The ranges are clipped to the field and half-open, ending at w - 1 and h - 1 at the latest,
    // so the last column and row keep just the swell.
    const int64_t c0 = std::max<int64_t>(cx - ex, 0), c1 = std::min<int64_t>(cx + ex, w - 1);
    const int64_t r0 = std::max<int64_t>(cy - ey, 0), r1 = std::min<int64_t>(cy + ey, h - 1);
    if (c0 >= c1 || r0 >= r1) return;
    const float* profile = s->currentProfile;
    for (int64_t r = r0; r < r1; ++r) {
        // t and k shift the cell so that the wave's centre falls on the centre of the distance
        // table. They stay inside the table because the extents are at most half its size.
        const int64_t t = r - (cy - th / 2);
        int32_t* row = s->depth.data() + static_cast<size_t>(r) * w;
        for (int64_t c = c0; c < c1; ++c) {
            const int64_t k = c - (cx - tw / 2);
            const size_t cell = static_cast<size_t>(t) * tw + static_cast<size_t>(k);
            const int32_t n = s->distanceWhole[cell];
            const float f = s->distanceFraction[cell];
            // Blends two neighbouring profile entries by the distance's fraction: 100 and 200 at
            // 0.25 add 125. Reading n + 1 means the profile must be longer than the largest whole
            // distance used by at least two entries.
            const float lo = profile[n], hi = profile[n + 1];
            const float v =
                lo == hi ? static_cast<float>(row[c]) + lo : static_cast<float>(row[c]) + (hi - lo) * f + lo;
            row[c] = Truncate(static_cast<double>(v));
        }
    }
}

// Returns 0 when the depth is ready and 1 when the wave tables could not be allocated. In that
// case the pending flag stays set and the depth is untouched, so the next frame tries again.
int InitializeDepthArrayWithACircularRipple(RippleSprite* s, int32_t frame) {
    if (s->waveTablesPending) {
        try {
            s->distanceWhole.assign(static_cast<size_t>(s->tableColumns) * s->tableRows, 0);
            s->distanceFraction.assign(static_cast<size_t>(s->tableColumns) * s->tableRows, 0.0f);
            for (auto& p : s->waveProfiles)
                p.assign(static_cast<size_t>(s->profileLength), 0.0f);
        } catch (const std::bad_alloc&) {
            return 1;
        }
        BuildWaveTables(s);
    }
    InitializeDepthArrayWithAPerspectiveRipple(s, frame);
    for (int32_t i = 0; i < s->waveSlotCount; ++i) {
        // The difference is 64-bit so that no stored start value can overflow it. The range test
        // passes over waves that have run their course, so finished slots need no clearing.
        const int64_t age = static_cast<int64_t>(frame) - s->waveStart[i];
        if (age >= 0 && age < s->waveLifetime) {
            RenderRadialWaveIntoDepthArray(s, static_cast<int32_t>(age), s->waveX[i], s->waveY[i]);
        }
    }
    return 0;
}

// Turns the depth field into one sourceWorld index per pixel. The first loop finds a displaced
// source position for each cell, and the second spreads it over the cell's 2 by 2 pixels. Returns
// 1 if memory runs out.
int InitializePixelOffsetsFromDepth(RippleSprite* s) {
    const int32_t w = s->depthWidth, h = s->depthHeight;
    try {
        if (s->pixelOffsets.empty()) {
            // The offsets grid has twice the cell count on each side, so it is even even when the
            // sprite is not: a width of 321 gives rows of 322 entries.
            s->pixelOffsets.assign(static_cast<size_t>(2 * w) * static_cast<size_t>(2 * h), 0);
            s->pixelOffsetsRowLength = 2 * w;
            s->sourceX.assign(static_cast<size_t>(w) * h, 0);
            s->sourceY.assign(static_cast<size_t>(w) * h, 0);
        }
        s->rowStarts.resize(static_cast<size_t>(s->height));
    } catch (const std::bad_alloc&) {
        return 1;
    }
    const int32_t perRow = s->sourceRowBytes / 4;
    for (int32_t y = 0; y < s->height; ++y)
        s->rowStarts[static_cast<size_t>(y)] = y * perRow;
    const int32_t* d = s->depth.data();
    for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) {
            const size_t at = static_cast<size_t>(j) * w + i;
            // A field one cell wide or high has no neighbour to take a gradient from.
            int64_t gx = 0, gy = 0;
            // The slope is the step to the next cell; the last column and row use the step from
            // the previous one. Widening to 64 bits keeps the difference of two extreme depths
            // from overflowing.
            if (i + 1 < w) {
                gx = static_cast<int64_t>(d[at + 1]) - d[at];
            } else if (i > 0) {
                gx = static_cast<int64_t>(d[at]) - d[at - 1];
            }
            if (j + 1 < h) {
                gy = static_cast<int64_t>(d[at + static_cast<size_t>(w)]) - d[at];
            } else if (j > 0) {
                gy = static_cast<int64_t>(d[at]) - d[at - static_cast<size_t>(w)];
            }
            // A slope of 32768 moves the source by one pixel: cell 10 with gx 98304 reads column
            // 20 - 3 = 17. The shift rounds down, so gx -1 already moves one pixel to the right.
            // Clamping is what keeps every index inside sourceWorld.
            s->sourceX[at] = Clamp(2 * static_cast<int64_t>(i) - (gx >> 15), 0, s->width - 1);
            s->sourceY[at] = Clamp(2 * static_cast<int64_t>(j) - (gy >> 15), 0, s->height - 1);
        }
    }
    const size_t rowLength = static_cast<size_t>(s->pixelOffsetsRowLength);
    // The offsets' extra row and column of an odd W or H point at the last source row or column.
    const auto start = [&](int32_t yy) {
        return s->rowStarts[static_cast<size_t>(std::min(yy, s->height - 1))];
    };
    for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) {
            const size_t at = static_cast<size_t>(j) * w + i;
            const int32_t x = s->sourceX[at];
            const int32_t xl = i > 0 ? s->sourceX[at - 1] : x;
            // The right and bottom pixels of a cell use its own source position; the left and top
            // ones use the midpoint to the neighbouring cell, which smooths the step between
            // cells. In flat water cell 3 has x 6 and its left neighbour 4, so columns 6 and 7
            // read source columns 5 and 6.
            const int32_t mid = (xl + x) >> 1;
            const int32_t y = s->sourceY[at];
            const int32_t ym = j > 0 ? (y + s->sourceY[at - static_cast<size_t>(w)]) >> 1 : y;
            int32_t* top =
                s->pixelOffsets.data() + static_cast<size_t>(2 * j) * rowLength + 2 * static_cast<size_t>(i);
            int32_t* bottom = top + rowLength;
            top[0] = mid + start(ym);
            top[1] = x + start(ym);
            bottom[0] = mid + start(y);
            bottom[1] = x + start(y);
        }
    }
    return 0;
}

namespace {

template <typename Pixel>
void DrawUnmasked(const RippleSprite* s, const PixMap& pm, const Overlap& o, int32_t dx, int32_t dy) {
    for (int32_t y = o.ys; y < o.ye; ++y) {
        for (int32_t x = o.xs; x < o.xe; ++x)
            ReplacePixel<Pixel>(s, pm, x, y, dx, dy);
    }
}

// Takes a fresh copy of the destination under the overlap. Slots outside it keep what they held
// before, zero at first.
template <typename Pixel>
void CopyIn(RippleSprite* s, const PixMap& pm, const Overlap& o, int32_t dx, int32_t dy) {
    for (int32_t y = o.ys; y < o.ye; ++y) {
        const uint8_t* row =
            reinterpret_cast<const uint8_t*>(pm.baseAddr) + static_cast<ptrdiff_t>(y) * pm.rowBytes;
        uint32_t* slot = s->sourceWorld.data() + static_cast<size_t>(y - dy) * s->width;
        for (int32_t x = o.xs; x < o.xe; ++x) {
            Pixel p;
            std::memcpy(&p, row + static_cast<size_t>(x) * sizeof(Pixel), sizeof(Pixel));
            slot[x - dx] = Widen<Pixel>(p);
        }
    }
}

template <typename Pixel>
void Draw(RippleSprite* s, const PixMap& pm, const Overlap& o, int32_t dx, int32_t dy,
          const RippleMaskLines* mask) {
    // The copy must come before any drawing, since both ways of drawing read their colours from
    // it.
    CopyIn<Pixel>(s, pm, o, dx, dy);
    if (mask) {
        if constexpr (sizeof(Pixel) == 1) RippleBlit8Mask(s, pm, dx, dy, *mask);
        if constexpr (sizeof(Pixel) == 2) RippleBlit16Mask(s, pm, dx, dy, *mask);
        if constexpr (sizeof(Pixel) == 4) RippleBlit32Mask(s, pm, dx, dy, *mask);
    } else {
        DrawUnmasked<Pixel>(s, pm, o, dx, dy);
    }
}

}  // namespace

// dx and dy place the sprite on the pixmap, counted from its top left pixel, and may be negative.
// A null mask redraws the whole overlap.
void ComputeFromPixelDepths(RippleSprite* s, const PixMap& pm, int32_t dx, int32_t dy,
                            const RippleMaskLines* mask) {
    if (!s || !pm.baseAddr) return;
    const int32_t bw = static_cast<int32_t>(pm.bounds.right) - pm.bounds.left;
    const int32_t bh = static_cast<int32_t>(pm.bounds.bottom) - pm.bounds.top;
    Overlap o;
    o.xs = static_cast<int32_t>(std::max<int64_t>(dx, 0));
    // With dx -10, a sprite 200 wide and a pixmap 100 wide, the columns run from 0 up to 100. The
    // 64-bit sums keep a far-off position from wrapping round into view.
    o.xe = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(dx) + s->width, bw));
    o.ys = static_cast<int32_t>(std::max<int64_t>(dy, 0));
    o.ye = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(dy) + s->height, bh));
    if (o.xs >= o.xe || o.ys >= o.ye) return;
    // Refuses a pixmap whose rows are too short for the columns to be drawn: 300 row bytes hold
    // 2400 bits, but 100 pixels at 32 bits need 3200.
    if (static_cast<int64_t>(pm.rowBytes) * 8 < static_cast<int64_t>(o.xe) * pm.pixelSize) return;
    switch (pm.pixelSize) {
        case 8:
            Draw<uint8_t>(s, pm, o, dx, dy, mask);
            break;
        case 16:
            Draw<uint16_t>(s, pm, o, dx, dy, mask);
            break;
        case 32:
            Draw<uint32_t>(s, pm, o, dx, dy, mask);
            break;
        default:
            break;
    }
}

namespace {
// Repeats the clipping and the row check for the masked blitters, which can also be called
// directly. It adds the test that the pixmap's depth matches the pixel type about to be written; a
// wrong type would step along the row at the wrong width.
bool MaskOverlap(const RippleSprite* s, const PixMap& pm, int32_t dx, int32_t dy, int bits, Overlap* o) {
    const int32_t bw = static_cast<int32_t>(pm.bounds.right) - pm.bounds.left;
    const int32_t bh = static_cast<int32_t>(pm.bounds.bottom) - pm.bounds.top;
    o->xs = static_cast<int32_t>(std::max<int64_t>(dx, 0));
    o->xe = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(dx) + s->width, bw));
    o->ys = static_cast<int32_t>(std::max<int64_t>(dy, 0));
    o->ye = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(dy) + s->height, bh));
    if (!pm.baseAddr || pm.pixelSize != bits || o->xs >= o->xe || o->ys >= o->ye) return false;
    return static_cast<int64_t>(pm.rowBytes) * 8 >= static_cast<int64_t>(o->xe) * bits;
}
}  // namespace

// This and the two blitters below only redraw; they expect sourceWorld and the offsets to be
// filled already. The sprite is tested before MaskOverlap, which reads its size.
void RippleBlit8Mask(const RippleSprite* s, const PixMap& pm, int32_t dx, int32_t dy,
                     const RippleMaskLines& mask) {
    Overlap o;
    if (s && MaskOverlap(s, pm, dx, dy, 8, &o)) RippleBlitMask<uint8_t>(s, pm, o, dx, dy, mask);
}

void RippleBlit16Mask(const RippleSprite* s, const PixMap& pm, int32_t dx, int32_t dy,
                      const RippleMaskLines& mask) {
    Overlap o;
    if (s && MaskOverlap(s, pm, dx, dy, 16, &o)) RippleBlitMask<uint16_t>(s, pm, o, dx, dy, mask);
}

void RippleBlit32Mask(const RippleSprite* s, const PixMap& pm, int32_t dx, int32_t dy,
                      const RippleMaskLines& mask) {
    Overlap o;
    if (s && MaskOverlap(s, pm, dx, dy, 32, &o)) RippleBlitMask<uint32_t>(s, pm, o, dx, dy, mask);
}

// The position is stored as a fraction, so the renderer can apply it to the smaller depth grid: x
// 50 on a sprite 200 wide is 0.25. Slots are used in rotation, so once all are taken a new wave
// replaces the oldest, even if that one is still running.
void StartRippleWave(RippleSprite* s, int32_t x, int32_t y) {
    if (!s) return;
    const int32_t slot = s->nextWaveSlot;
    s->waveStart[slot] = s->frameCounter;
    s->waveX[slot] = static_cast<float>(x) / static_cast<float>(s->width);
    s->waveY[slot] = static_cast<float>(y) / static_cast<float>(s->height);
    s->nextWaveSlot = (slot + 1) % s->waveSlotCount;
}
