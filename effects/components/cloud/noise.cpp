/*
 * Animates a cloud field built from random grids of halving size and paints it over a sky colour
 * or over the pixels already there. InitializeNoiseMaker fills the grids; each ComputeImage call
 * then moves their phases on, blends every level above 0 in time, sums the levels from coarse to
 * fine into level 0 and lets Colour turn that field into blocks of k x k pixels. All state between
 * frames lives in the NoiseMaker, so two calls with the same arguments give different pictures.
 * The caller must supply a destination of at least width * k by height * k pixels.
 */
#include "effects/components/cloud/noise.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "host/core/endian.h"
#include "host/graphics/color_lookup.h"

namespace {

// Limits each side, counted in cells, so that products such as 8192 * 8192 = 67108864 still fit in
// 32 bits.
constexpr int32_t kMostSide = 8192;

// Turns each coarse cell into 2 x 2 finer ones, weighting the nearest cell 9/16, its two
// neighbours 3/16 each and the diagonal one 1/16. With a = 1 and the others 0, the four results
// are 0.5625, 0.1875, 0.1875 and 0.0625. The weights sum to 1, so an even field keeps its value.
// The finer grid must measure at least 2w by 2h.
template <bool Add>
void UpSample(const float* level, int32_t w, int32_t h, float* below, int32_t belowWidth) {
    for (int32_t y = 0; y < h; ++y) {
        // The last row takes the first as its neighbour, and the columns do the same, which keeps
        // reads inside the grid and makes opposite edges blend.
        const int32_t y1 = y + 1 < h ? y + 1 : 0;
        float* top = below + static_cast<size_t>(2 * y) * belowWidth;
        float* bottom = top + belowWidth;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t x1 = x + 1 < w ? x + 1 : 0;
            const float a = level[static_cast<size_t>(y) * w + x], b = level[static_cast<size_t>(y) * w + x1];
            const float c = level[static_cast<size_t>(y1) * w + x],
                        d = level[static_cast<size_t>(y1) * w + x1];
            const float o00 = d * 0.0625f + a * 0.5625f + (b + c) * 0.1875f;
            const float o10 = c * 0.0625f + b * 0.5625f + (a + d) * 0.1875f;
            const float o01 = b * 0.0625f + c * 0.5625f + (a + d) * 0.1875f;
            const float o11 = a * 0.0625f + d * 0.5625f + (b + c) * 0.1875f;
            if constexpr (Add) {
                top[2 * x] += o00;
                top[2 * x + 1] += o10;
                bottom[2 * x] += o01;
                bottom[2 * x + 1] += o11;
            } else {
                top[2 * x] = o00;
                top[2 * x + 1] = o10;
                bottom[2 * x] = o01;
                bottom[2 * x + 1] = o11;
            }
        }
    }
}

inline int32_t Narrow8(uint16_t c) {
    return c >> 8;
}

// The pixels of one frame; Pixel 2 or 4 bytes, Straight the alpha mode.
template <int Bytes, bool Straight>
void Colour(const NoiseMaker* n, int32_t c0, int32_t rowBytes, uint8_t* dst, int32_t k, NoiseColour cloud,
            NoiseColour sky) {
    const int32_t w = n->width, h = n->height;
    const float* a0 = n->level[0].field.data();
    const int32_t cr = Narrow8(cloud.red), cg = Narrow8(cloud.green), cb = Narrow8(cloud.blue);
    const int32_t sr = Narrow8(sky.red), sg = Narrow8(sky.green), sb = Narrow8(sky.blue);
    // Packs five bits a channel once for all sky cells: the 8-bit sky 70, 130, 200 becomes 8, 16,
    // 25 and so 0x2219.
    const uint16_t sky16 = static_cast<uint16_t>(((sr >> 3) << 10) | ((sg >> 3) << 5) | (sb >> 3));
    // Straight alpha at 16 bits blends directly with the destination's five-bit channels, so the
    // cloud colour is brought to the same 0 to 31 scale.
    const float c5[3] = {static_cast<float>(cloud.red >> 11), static_cast<float>(cloud.green >> 11),
                         static_cast<float>(cloud.blue >> 11)};
    for (int32_t y = 0; y < h; ++y) {
        const float fy = 1.0f - 2.0f * static_cast<float>(y) / static_cast<float>(h);
        for (int32_t x = 0; x < w; ++x) {
            // The field is read c0 columns further on and wraps round. With w = 100 and c0 = 25, x
            // = 74 reads column 99 and x = 75 reads column 0.
            const bool firstRun = x + c0 < w;
            const float value = a0[static_cast<size_t>(y) * w + (firstRun ? x + c0 : x + c0 - w)];
            const float fx = 2.0f * static_cast<float>(x) / static_cast<float>(w) - 1.0f;
            const float z = std::sqrt(std::max((1.0f - fx * fx) + fy * fy, 0.0f));
            const float shade = (z * n->light[2] + (fx * n->light[0] + fy * n->light[1])) * 0.5f + 0.5f;
            const float lit = shade >= 0.0f ? shade * 0.8f : 0.0f;
            const float dd = value - n->threshold[static_cast<size_t>(y) * w + x];
            const float c3 = firstRun ? 0.333f * 0.5f : 0.333f;
            // A short series close to 2 * ln(1 + dd), which flattens dense clouds. After the wrap,
            // dd = 0.2 gives about 0.365. The cubic term is halved before the wrap, but for either
            // factor f has the sign of dd, so a cell is cloud just where the noise exceeds its
            // threshold.
            const float f = 2.0f * (dd - dd * dd / 2.0f + c3 * dd * dd * dd);
            uint8_t* block =
                dst + static_cast<ptrdiff_t>(k) * y * rowBytes + static_cast<ptrdiff_t>(k) * x * Bytes;
            // Written as a negation so that NaN also counts as sky. With straight alpha such a
            // cell is skipped and the destination shows through unchanged.
            const bool skyCell = !(f > 0.0f);
            if (Straight && skyCell) continue;
            const float alpha = std::min(f, 1.0f);
            const float beta = f > 1.0f ? 0.0f : 1.0f - alpha;
            // The light changes the cloud's weight but not the sky's. A fully opaque cell with lit
            // = 0.8 has a = 1.2, which takes a channel of 255 to 306, so the channel results below
            // need their upper limits.
            const float a = alpha * (lit + 0.4f);
            for (int32_t by = 0; by < k; ++by) {
                uint8_t* row = block + static_cast<ptrdiff_t>(by) * rowBytes;
                for (int32_t bx = 0; bx < k; ++bx) {
                    uint8_t* px = row + static_cast<ptrdiff_t>(bx) * Bytes;
                    if constexpr (Bytes == 2) {
                        if constexpr (Straight) {
                            // Pixels are big-endian with five bits a channel, red highest. The top
                            // bit is not carried over and is written as 0.
                            const uint16_t v = LoadBE16(px);
                            const float d[3] = {static_cast<float>((v >> 10) & 31),
                                                static_cast<float>((v >> 5) & 31),
                                                static_cast<float>(v & 31)};
                            int32_t ch[3];
                            for (int i = 0; i < 3; ++i)
                                ch[i] = std::min(static_cast<int32_t>(d[i] * beta + c5[i] * a), 31);
                            StoreBE16(px, static_cast<uint16_t>((ch[0] << 10) | (ch[1] << 5) | ch[2]));
                        } else if (skyCell) {
                            StoreBE16(px, sky16);
                        } else {
                            const int32_t src[3][2] = {{cr, sr}, {cg, sg}, {cb, sb}};
                            int32_t ch[3];
                            for (int i = 0; i < 3; ++i) {
                                const int32_t v = static_cast<int32_t>(static_cast<float>(src[i][0]) * a +
                                                                       static_cast<float>(src[i][1]) * beta);
                                // Blending is done on the 8-bit scale and the low three bits are
                                // dropped last. Sums of 256 or more must be caught first, since
                                // 256 >> 3 is 32 and would spill into the next channel.
                                ch[i] = v >= 256 ? 31 : v >> 3;
                            }
                            StoreBE16(px, static_cast<uint16_t>((ch[0] << 10) | (ch[1] << 5) | ch[2]));
                        }
                    } else {
                        // The bytes run alpha, red, green, blue. In straight mode the
                        // destination's colour is mixed in and the touched pixels become opaque.
                        if constexpr (Straight) {
                            const int32_t cl[3] = {cr, cg, cb};
                            for (int i = 0; i < 3; ++i)
                                px[1 + i] = static_cast<uint8_t>(
                                    std::min(static_cast<int32_t>(static_cast<float>(px[1 + i]) * beta +
                                                                  static_cast<float>(cl[i]) * a),
                                             255));
                            px[0] = 0xFF;
                        } else if (skyCell) {
                            // The sky colour is stored in either case; only the alpha tells an
                            // offscreen drawing from a direct one.
                            px[0] = n->offscreen ? 0 : 0xFF;
                            px[1] = static_cast<uint8_t>(sr);
                            px[2] = static_cast<uint8_t>(sg);
                            px[3] = static_cast<uint8_t>(sb);
                        } else {
                            const int32_t src[3][2] = {{cr, sr}, {cg, sg}, {cb, sb}};
                            for (int i = 0; i < 3; ++i)
                                px[1 + i] = static_cast<uint8_t>(
                                    std::min(static_cast<int32_t>(static_cast<float>(src[i][0]) * a +
                                                                  static_cast<float>(src[i][1]) * beta),
                                             255));
                            // Alpha follows the lit weight a, not the plain coverage, so darker
                            // cloud is also more transparent: a = 0.5 gives 127, and 1.2 would
                            // give 306 and is held at 255.
                            const int32_t al = static_cast<int32_t>(a * 255.0f);
                            px[0] = static_cast<uint8_t>(al < 256 ? al : 255);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

// Counts how often both sides can be halved while they are at least 2. From 100 x 50 the sizes go
// 50 x 25, 25 x 12, 12 x 6, 6 x 3 and 3 x 1, so the answer is 5. A side of 1 gives 0.
int32_t NoiseLevelCount(int32_t w, int32_t h) {
    int32_t levels = 0;
    while (w >= 2 && h >= 2) {
        w >>= 1;
        h >>= 1;
        ++levels;
    }
    return levels;
}

// Fifteen random bits are centred and scaled by about 1/16384, so 0 becomes -1, 16384 becomes 0
// and 32767 lands just below 1.
float NoiseRandomValue() {
    const int32_t r = static_cast<uint16_t>(Random()) & 0x7FFF;
    return static_cast<float>(r - 16384) * 6.1035156e-05f;
}

// Returns null for a side outside 1 to kMostSide and when memory runs out. The caller owns the
// result and gives it back to DisposeNoiseMaker.
NoiseMaker* InitializeNoiseMaker(int32_t w, int32_t h) {
    if (w < 1 || h < 1 || w > kMostSide || h > kMostSide) return nullptr;
    NoiseMaker* n = new (std::nothrow) NoiseMaker;
    if (n == nullptr) return nullptr;
    try {
        n->width = w;
        n->height = h;
        n->levels = NoiseLevelCount(w, h);
        // Level 0 always exists: it holds the field the pixels are coloured from.
        n->level.resize(static_cast<size_t>(std::max(n->levels, 1)));
        n->phase.assign(n->level.size(), 0.0f);
        for (size_t l = 0; l < n->level.size(); ++l) {
            NoiseLevel& lv = n->level[l];
            // Shifting by the level repeats the halving in NoiseLevelCount, so neither side
            // reaches 0 at any level that is made.
            lv.width = w >> l;
            lv.height = h >> l;
            const size_t cells = static_cast<size_t>(lv.width) * static_cast<size_t>(lv.height);
            lv.field.assign(cells, 0.0f);
            // Reached only when a side is 1 and the count is 0: the single level then keeps a zero
            // field and has no random grids.
            if (static_cast<int32_t>(l) >= n->levels) continue;
            lv.previous.resize(cells);
            lv.current.resize(cells);
            lv.next.resize(cells);
            for (size_t i = 0; i < cells; ++i) {
                lv.previous[i] = NoiseRandomValue();
                lv.current[i] = NoiseRandomValue();
                lv.next[i] = NoiseRandomValue();
            }
        }
        n->threshold.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
    } catch (const std::bad_alloc&) {
        delete n;
        return nullptr;
    }
    return n;
}

// Null is allowed, as deleting a null pointer does nothing.
void DisposeNoiseMaker(NoiseMaker* noise) {
    delete noise;
}

// Adds to the finer level, which must already hold its own blended noise for this frame.
void MergeMipLevel(const float* level, int32_t w, int32_t h, float* below, int32_t belowWidth) {
    UpSample<true>(level, w, h, below, belowWidth);
}

// Overwrites instead of adding. Level 0 gets no noise of its own, and adding would pile each frame
// on the one before.
void InterpolateUpMipLevel(const float* level, int32_t w, int32_t h, float* below, int32_t belowWidth) {
    UpSample<false>(level, w, h, below, belowWidth);
}

// r is a rotation in turns. A pixel size other than 16 or 32 still moves the noise on but writes
// no pixels, while a null maker, a null destination or k below 1 changes nothing.
void ComputeImage(NoiseMaker* n, float r, int32_t rowBytes, uint8_t* dst, int32_t pixelSize, int32_t k,
                  bool straightAlpha, NoiseColour cloud, NoiseColour sky) {
    if (n == nullptr || dst == nullptr || k < 1) return;
    const int32_t w = n->width, h = n->height, levels = n->levels;
    // 1. The light.
    const float sx = -std::sin(6.2831854f * r), cz = std::cos(6.2831854f * r);
    // The squares of sine and cosine sum to 1, so the length is always about 1.414 and cannot be
    // 0. At r = 0.25 the light is about (-0.707, 0.707, 0).
    const float len = std::sqrt(cz * cz + sx * sx + 1.0f);
    n->light[0] = sx / len;
    n->light[1] = 1.0f / len;
    n->light[2] = cz / len;
    // 2. The threshold, stretched horizontally by 1 to 2 with the rotation.
    const float s = (std::cos(12.5663708f * r) + 1.0f) * 0.5f + 1.0f;
    for (int32_t y = 0; y < h; ++y) {
        const float fy = ((1.0f / static_cast<float>(h)) * static_cast<float>(y) - 0.5f) * 1.5f;
        for (int32_t x = 0; x < w; ++x) {
            const float fx = s * (((1.0f / static_cast<float>(w)) * static_cast<float>(x) - 0.5f) * 1.5f);
            // The threshold is lowest in the middle, at -0.5, so clouds gather there. In the top
            // left corner it is 0.85 at r = 0.25, where s is 1, and 2.875 at r = 0, where s is 2.
            n->threshold[static_cast<size_t>(y) * w + x] = (fx * fx + fy * fy) * 1.2f - 0.5f;
        }
    }
    // 3. The column shift.
    const double shift = std::floor(static_cast<double>(w) * std::fabs(static_cast<double>(r)));
    // The limit keeps the conversion to an integer in range and the remainder keeps c0 below w, as
    // Colour subtracts w at most once. A width of 100 with r = 0.25 gives 25.
    const int32_t c0 = static_cast<int32_t>(std::fmod(std::min(shift, 1e9), static_cast<double>(w)));
    // 4. Each level's phase and blend.
    float speed = 0.3f;
    // Starts at 1 because level 0 is filled from level 1 further down.
    for (int32_t l = 1; l < levels; ++l) {
        NoiseLevel& lv = n->level[static_cast<size_t>(l)];
        // The coarsest level has the amplitude 0.25 and each finer one is weaker by the square
        // root of a half, so the level below it has about 0.177.
        const float amplitude = std::sqrt(0.0625f / static_cast<float>(std::ldexp(1.0, levels - 1 - l)));
        float& phase = n->phase[static_cast<size_t>(l)];
        phase += speed;
        // The speed never exceeds 0.3, so one step of the grids per call is enough: 0.9 + 0.3 =
        // 1.2 moves them on and leaves 0.2. Fresh random values enter only through next.
        if (phase >= 1.0f) {
            for (size_t i = 0; i < lv.field.size(); ++i) {
                lv.previous[i] = lv.current[i];
                lv.current[i] = lv.next[i];
                lv.next[i] = NoiseRandomValue();
            }
            phase -= 1.0f;
        }
        const float t = phase - std::floor(phase), q = 1.0f - t;
        // The three weights sum to the amplitude. At t = 0 they are 1/2, 1/2 and 0 of it, and
        // towards t = 1 they approach 0, 1/2 and 1/2, so the picture does not jump when the grids
        // move on by one place.
        const float wp = amplitude * (q * q / 2.0f), wc = amplitude * (q - q * q + 0.5f),
                    wn = amplitude * ((q * q / 2.0f - q) + 0.5f);
        for (size_t i = 0; i < lv.field.size(); ++i)
            lv.field[i] = wp * lv.previous[i] + wc * lv.current[i] + wn * lv.next[i];
        // Finer levels change more slowly, from 0.3 at level 1 to about 0.212 at level 2.
        speed *= std::sqrt(0.5f);
    }
    // 5. The pyramid summed coarse to fine.
    if (levels >= 2) {
        // The order matters: a level must have received everything coarser before it is passed on
        // itself. The loop stops at 2 because level 1 goes into level 0 by overwriting.
        for (int32_t l = levels - 1; l >= 2; --l) {
            const NoiseLevel& lv = n->level[static_cast<size_t>(l)];
            NoiseLevel& below = n->level[static_cast<size_t>(l - 1)];
            MergeMipLevel(lv.field.data(), lv.width, lv.height, below.field.data(), below.width);
        }
        const NoiseLevel& one = n->level[1];
        InterpolateUpMipLevel(one.field.data(), one.width, one.height, n->level[0].field.data(),
                              n->level[0].width);
    }
    // 7. The pixels.
    if (pixelSize == 16) {
        // Depth and alpha mode are settled once here as template arguments, which spares the pixel
        // loops from testing them.
        if (straightAlpha)
            Colour<2, true>(n, c0, rowBytes, dst, k, cloud, sky);
        else
            Colour<2, false>(n, c0, rowBytes, dst, k, cloud, sky);
    } else if (pixelSize == 32) {
        if (straightAlpha)
            Colour<4, true>(n, c0, rowBytes, dst, k, cloud, sky);
        else
            Colour<4, false>(n, c0, rowBytes, dst, k, cloud, sky);
    }
}
