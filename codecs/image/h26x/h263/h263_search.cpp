// Block-matching searches of the H.263 encoder: the error measures, the half-sample grids, the
// predictor test, the full search with its distance cost, the three-step search, the half-sample
// refinement and the exhaustive strip search (plain and SSE2).
#include <emmintrin.h>

#include <climits>
#include <cstring>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_motion.h"

namespace {

// An n other than 8 counts as 16 wide, so n is the height: n = 4 measures 16 x 4 samples.
inline int32_t BlockWidth(int32_t n) {
    return n == 8 ? 8 : 16;
}
inline int32_t SampleStep(const MotionContext& ctx) {
    return (ctx.flags & kMEFastMode) ? 2 : 1;
}
inline int32_t Floor2(int32_t v) {
    return v >> 1;  // halving toward minus infinity
}
inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The reference at half-sample position (hy2, hx2), in half-samples from the origin.
inline int32_t HalfSample(const uint8_t* ref, int32_t stride, int32_t hy2, int32_t hx2) {
    // Shift and mask agree below zero: hx2 = -1 gives column -1 with the odd bit set, midway
    // between columns -1 and 0. Dividing by 2 would give column 0 and average the wrong pair.
    const uint8_t* p = ref + static_cast<intptr_t>(Floor2(hy2)) * stride + Floor2(hx2);
    const bool oddX = (hx2 & 1) != 0, oddY = (hy2 & 1) != 0;
    if (!oddX && !oddY) return p[0];
    if (oddX && !oddY) return (p[0] + p[1] + 1) >> 1;
    if (!oddX) return (p[0] + p[stride] + 1) >> 1;
    return (p[0] + p[1] + p[stride] + p[stride + 1] + 2) >> 2;
}

inline const uint8_t* At(const uint8_t* origin, int32_t stride, int32_t y, int32_t x) {
    return origin + static_cast<intptr_t>(y) * stride + x;
}

}  // namespace

// --- Error measures -------------------------------------------------------------------------------

int32_t H263ME_PredErr(int32_t n, const uint8_t* src, const uint8_t* ref, int32_t bound, int32_t bias,
                       const int32_t* abs, const MotionContext& ctx) {
    if (n <= 0) return 0;
    const int32_t w = BlockWidth(n), step = SampleStep(ctx), stride = ctx.stride;
    // bias counts toward bound but is taken off the result: with bound 1,000 and bias 50 the loop
    // stops once the differences reach 950. The sum may then be incomplete, yet bias plus result
    // is at least bound, so a test for a strictly lower total still rejects it.
    int32_t sum = bias;
    for (int32_t i = 0; i < n; i += step) {
        const uint8_t* s = src + static_cast<intptr_t>(i) * stride;
        const uint8_t* r = ref + static_cast<intptr_t>(i) * stride;
        // abs is read at signed differences from -255 to 255, so it must point at the entry for 0.
        for (int32_t j = 0; j < w; j += step) sum += abs[s[j] - r[j]];
        if (sum >= bound) break;
    }
    return sum - bias;
}

int32_t PredErr3(int32_t n, const uint8_t* src, const uint8_t* ref, int32_t bound, const int32_t* abs,
                 const MotionContext& ctx) {
    return H263ME_PredErr(n, src, ref, bound, 0, abs, ctx);
}

int32_t HP_PredErr4(int32_t n, const uint8_t* src, const uint8_t* entry, int32_t bound, const int32_t* abs,
                    const MotionContext& ctx) {
    if (n <= 0) return 0;
    const int32_t w = BlockWidth(n), stride = ctx.stride;
    int32_t sum = 0;
    // In fast mode LHPIntp4 stores a 3 x 3 patch for each sampled position, so entries of one
    // displacement lie 3 columns and 3 grid rows apart; in the full grid below they lie 2 apart.
    // entry must come from H263GridEntry with the same n and flags.
    if (ctx.flags & kMEFastMode) {
        const int32_t row = 3 * w / 2;
        for (int32_t i = 0; i < n; i += 2) {
            const uint8_t* s = src + static_cast<intptr_t>(i) * stride;
            const uint8_t* g = entry + 3 * (i / 2) * row;
            for (int32_t j = 0; j < w; j += 2) sum += abs[s[j] - g[3 * (j / 2)]];
            if (sum >= bound) break;
        }
        return sum;
    }
    const int32_t row = 2 * w + 1;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* s = src + static_cast<intptr_t>(i) * stride;
        const uint8_t* g = entry + 2 * i * row;
        for (int32_t j = 0; j < w; ++j) sum += abs[s[j] - g[2 * j]];
        if (sum >= bound) break;
    }
    return sum;
}

int32_t DHPErr(int32_t n, const uint8_t* src, const uint8_t* interpolated, int32_t bound, const int32_t* abs,
               const MotionContext& ctx) {
    if (n <= 0) return 0;
    const int32_t w = BlockWidth(n), stride = ctx.stride;
    const bool fast = (ctx.flags & kMEFastMode) != 0;
    // DHPIntp packs its buffer without the skipped samples: in fast mode a 16-wide block has rows
    // of 8, while the source still advances by 2.
    const int32_t step = fast ? 2 : 1, row = fast ? w / 2 : w;
    int32_t sum = 0;
    for (int32_t i = 0; i < n; i += step) {
        const uint8_t* s = src + static_cast<intptr_t>(i) * stride;
        const uint8_t* b = interpolated + (i / step) * row;
        for (int32_t j = 0; j < w; j += step) sum += abs[s[j] - b[j / step]];
        if (sum >= bound) break;
    }
    return sum;
}

// --- Half-sample grids ----------------------------------------------------------------------------

void LHPIntp4(int32_t y, int32_t x, int32_t n, uint8_t* grid, const uint8_t* ref, const MotionContext& ctx) {
    const int32_t w = BlockWidth(n), stride = ctx.stride;
    if (ctx.flags & kMEFastMode) {
        const int32_t row = 3 * w / 2;
        for (int32_t i = 0; i < n; i += 2)
            for (int32_t j = 0; j < w; j += 2) {
                uint8_t* patch = grid + 3 * (i / 2) * row + 3 * (j / 2);
                for (int32_t hy = -1; hy <= 1; ++hy)
                    for (int32_t hx = -1; hx <= 1; ++hx) {
                        if (hx == 0 && hy == 0) continue;
                        patch[(1 + hy) * row + 1 + hx] = static_cast<uint8_t>(
                            HalfSample(ref, stride, 2 * (y + i) + hy, 2 * (x + j) + hx));
                    }
            }
        return;
    }
    // The full grid reads reference columns x - 1 to x + w and rows y - 1 to y + n, at picture
    // edges too, so the reference needs a readable margin. A 16 x 16 block fills a grid of 33 x 33
    // bytes.
    const int32_t row = 2 * w + 1;
    for (int32_t a = 0; a <= 2 * n; ++a)
        for (int32_t b = 0; b <= 2 * w; ++b) {
            if ((a & 1) && (b & 1)) continue;  // integer samples
            grid[a * row + b] = static_cast<uint8_t>(HalfSample(ref, stride, 2 * y + a - 1, 2 * x + b - 1));
        }
}

// Gives the entry where HP_PredErr4 starts for a displacement of -1, 0 or 1 each way; hx = 1, hy =
// -1 is grid + 2. Displacement (0, 0) leads to integer samples, which LHPIntp4 leaves unwritten,
// so it must not be measured.
const uint8_t* H263GridEntry(const uint8_t* grid, int32_t n, int32_t hx, int32_t hy, const MotionContext& ctx) {
    const int32_t w = BlockWidth(n);
    const int32_t row = (ctx.flags & kMEFastMode) ? 3 * w / 2 : 2 * w + 1;
    return grid + (1 + hy) * row + 1 + hx;
}

void DHPIntp(int32_t y, int32_t x, int32_t dy, int32_t dx, int32_t n, uint8_t* buffer, const uint8_t* ref,
             const MotionContext& ctx) {
    // With no displacement the buffer keeps its old content, so the caller must not read it as the
    // block.
    if (dx == 0 && dy == 0) return;
    const int32_t w = BlockWidth(n), stride = ctx.stride, step = SampleStep(ctx);
    const int32_t row = w / step;
    for (int32_t i = 0; i < n; i += step)
        for (int32_t j = 0; j < w; j += step) {
            const uint8_t* p = At(ref, stride, y + i, x + j);
            int32_t v;
            if (dy == 0)
                v = (p[0] + p[dx] + 1) >> 1;
            else if (dx == 0)
                v = (p[0] + p[static_cast<intptr_t>(dy) * stride] + 1) >> 1;
            else
                v = (p[0] + p[dx] + p[static_cast<intptr_t>(dy) * stride] + p[static_cast<intptr_t>(dy) * stride + dx] +
                     2) >>
                    2;
            buffer[(i / step) * row + j / step] = static_cast<uint8_t>(v);
        }
}

// --- Searches -------------------------------------------------------------------------------------

void H263SearchCentre(int32_t y, int32_t x, int32_t n, int32_t predX, int32_t predY, const MotionContext& ctx,
                      int32_t* cx, int32_t* cy) {
    // Predictions are in half-samples; Floor2 turns -3 into -2 whole samples. With width 176 and w
    // 16 the column is held to -15..175 for unrestricted vectors and to 0..160 otherwise.
    const int32_t w = BlockWidth(n);
    // A prediction of up to 16 samples would put the block, and the half-sample ring around it,
    // past the margin; the centre stays where the full search may place a block.
    if (ctx.unrestrictedVectors) {
        *cx = Clamp(x + Floor2(predX), -15, ctx.width + 15 - w);
        *cy = Clamp(y + Floor2(predY), -15, ctx.height + 15 - n);
    } else {
        *cx = Clamp(x + Floor2(predX), 0, ctx.width - w);
        *cy = Clamp(y + Floor2(predY), 0, ctx.height - n);
    }
}

// Does no search: the clamped prediction becomes the vector and its error is measured once. The
// vector is rebuilt from the whole-sample centre, so an odd half-sample in the prediction is
// dropped.
void Motion_MB4step(int32_t y, int32_t x, int32_t n, const uint8_t* src, const uint8_t* ref, int32_t /*range*/,
                    MotionRecord* record, MotionState* state, int32_t predX, int32_t predY, const SundryTables* t) {
    const MotionContext& ctx = state->context;
    int32_t cx, cy;
    H263SearchCentre(y, x, n, predX, predY, ctx, &cx, &cy);
    record->mvx = static_cast<int8_t>(2 * (cx - x));
    record->mvy = static_cast<int8_t>(2 * (cy - y));
    record->sad = PredErr3(n, At(src, ctx.stride, y, x), At(ref, ctx.stride, cy, cx), INT32_MAX, t->abs, ctx);
    record->normError = static_cast<uint16_t>((record->sad + 128) / 256);
}

void Motion_MBFS(int32_t y, int32_t x, int32_t n, const uint8_t* src, const uint8_t* ref, int32_t range,
                 MotionRecord* record, MotionState* state, int32_t predX, int32_t predY, const SundryTables* t) {
    const MotionContext& ctx = state->context;
    const int32_t w = BlockWidth(n), stride = ctx.stride;
    int32_t cx, cy;
    H263SearchCentre(y, x, n, predX, predY, ctx, &cx, &cy);
    const uint8_t* block = At(src, stride, y, x);
    // The centre is measured first, without a bound or a distance cost, because its SAD is the
    // total the other positions must beat.
    const int32_t centreSad = H263ME_PredErr(n, block, At(ref, stride, cy, cx), INT32_MAX, 0, t->abs, ctx);
    int32_t bestTotal = centreSad, bestSad = centreSad, bestX = cx, bestY = cy;
    int32_t left, right, top, bottom;  // right and bottom are past the last position
    if (ctx.unrestrictedVectors) {
        left = cx - range > -15 ? cx - range : -15;
        right = cx + range < ctx.width + 15 - w ? cx + range : ctx.width + 15 - w;
        top = cy - range > -15 ? cy - range : -15;
        bottom = cy + range < ctx.height + 15 - n ? cy + range : ctx.height + 15 - n;
    } else {
        left = cx - range > 0 ? cx - range : 0;
        right = cx + range < ctx.width - w ? cx + range : ctx.width - w;
        top = cy - range > 0 ? cy - range : 0;
        bottom = cy + range < ctx.height - n ? cy + range : ctx.height - n;
    }
    for (int32_t row = top; row < bottom; ++row)
        for (int32_t column = left; column < right; ++column) {
            if (row == cy && column == cx) continue;
            // The offsets are positive left of and above the centre and negative on the other
            // sides, so squares must point at its entry for 0.
            const int32_t cost = t->squares[cx - column] + t->squares[cy - row];
            // The cost goes in as bias, so summing stops once cost and differences together reach
            // bestTotal. A cost of 5 with a SAD of 996 loses to a centre at 1,000, and on a tie
            // the earlier position stays.
            const int32_t sad = H263ME_PredErr(n, block, At(ref, stride, row, column), bestTotal, cost, t->abs, ctx);
            if (cost + sad < bestTotal) {
                bestTotal = cost + sad;
                bestSad = sad;
                bestX = column;
                bestY = row;
            }
        }
    record->mvx = static_cast<int8_t>(2 * (bestX - x));
    record->mvy = static_cast<int8_t>(2 * (bestY - y));
    record->sad = bestSad;
    record->normError = static_cast<uint16_t>((bestSad + 128) / 256);
}

namespace {

// The unit depends on the user: Motion_MB2 multiplies a move by its step in whole samples, while
// HalfPelRing takes it as half-samples.
struct Move {
    int32_t dx, dy;
};
// The eight neighbours and the eight half-sample displacements, in the order they are tried.
constexpr Move kRing[8] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// The half-sample step shared by the three-step search and the refinement: the best of the eight
// displacements around the integer block at (x, y), limits `right` and `bottom` applying when
// unrestricted vectors are off.
int32_t HalfPelRing(int32_t n, int32_t y, int32_t x, int32_t best, const uint8_t* ref, const uint8_t* srcBlock,
                    uint8_t* grid, const MotionContext& ctx, const int32_t* abs, int32_t right, int32_t bottom,
                    Move* winner) {
    // One grid serves all eight displacements. It is built before the limits are tested, so the
    // reference must be readable around the block even where a move is then skipped.
    LHPIntp4(y, x, n, grid, ref, ctx);
    *winner = {0, 0};
    for (const Move& m : kRing) {
        if (!ctx.unrestrictedVectors) {
            if (m.dx == 1 && x + n + 1 >= right) continue;
            if (m.dx == -1 && x - 1 < 0) continue;
            if (m.dy == -1 && y - 1 < 0) continue;
            if (m.dy == 1 && y + n + 1 >= bottom) continue;
        }
        // best is also the bound, so a poor displacement is dropped early. The winner stays (0, 0)
        // unless a sum is strictly below the value passed in.
        const int32_t sad = HP_PredErr4(n, srcBlock, H263GridEntry(grid, n, m.dx, m.dy, ctx), best, abs, ctx);
        if (sad < best) {
            best = sad;
            *winner = m;
        }
    }
    return best;
}

}  // namespace

// Refines a whole-sample result: record must already hold the vector, in half-samples, of the
// block at (x, y), and sad its error. The winning displacement is added to the vector; the new
// error is only returned, and record->sad keeps its value.
int32_t Motion_DoHalfPel(MotionRecord* record, int32_t n, int32_t y, int32_t x, int32_t sad, const uint8_t* ref,
                         const uint8_t* srcBlock, uint8_t* grid, const MotionContext& ctx, const int32_t* abs) {
    Move m;
    const int32_t best = HalfPelRing(n, y, x, sad, ref, srcBlock, grid, ctx, abs, ctx.width, ctx.height, &m);
    record->mvx = static_cast<int8_t>(record->mvx + m.dx);
    record->mvy = static_cast<int8_t>(record->mvy + m.dy);
    return best;
}

void Motion_MB2(int32_t y, int32_t x, int32_t n, const uint8_t* src, const uint8_t* ref, int32_t range,
                MotionRecord* record, const MotionContext& ctx, uint8_t* grid, const int32_t* abs, int32_t predX,
                int32_t predY) {
    const int32_t w = BlockWidth(n), stride = ctx.stride;
    int32_t cx, cy;
    H263SearchCentre(y, x, n, predX, predY, ctx, &cx, &cy);
    const uint8_t* block = At(src, stride, y, x);
    // The start position gets a bonus of 24, so a rival must beat it by more than that. With a SAD
    // of 300, best starts at 276 and a candidate needs 275 or less.
    const int32_t biased = PredErr3(n, block, At(ref, stride, cy, cx), INT32_MAX, abs, ctx) - 24;
    int32_t best = biased;
    Move half{0, 0};
    // A start SAD of 279 or less skips the whole search, half-samples included: 279 - 24 is 255.
    if (best > 255) {
        // Range 15 gives steps 8, 4, 2 and 1, which add up to at most 15 samples each way. The
        // continue below still halves the step, so smaller steps are tried after one that does not
        // fit.
        for (int32_t s = (range + 1) / 2; s >= 1; s /= 2) {
            // Steps that would take a block, or the half-sample ring around it, past the margin are
            // left out.
            if (cy + s + n > ctx.height + 15 || cx + s + w > ctx.width + 15 || cx - s < -15 || cy - s < -15)
                continue;
            // The winner is kept apart until the ring is done; moving cx or cy inside the loop
            // would shift the points still to be tried.
            int32_t nextX = cx, nextY = cy;
            for (const Move& m : kRing) {
                const int32_t px = cx + m.dx * s, py = cy + m.dy * s;
                if (!ctx.unrestrictedVectors) {
                    if (m.dx == 1 && px + w >= ctx.imageRight) continue;
                    if (m.dx == -1 && px < 0) continue;
                    if (m.dy == -1 && py < 0) continue;
                    if (m.dy == 1 && py + n >= ctx.imageBottom) continue;
                }
                const int32_t sad = PredErr3(n, block, At(ref, stride, py, px), best, abs, ctx);
                if (sad < best) {
                    best = sad;
                    nextX = px;
                    nextY = py;
                }
            }
            cx = nextX;
            cy = nextY;
            if (best < 256) break;
        }
        best = HalfPelRing(n, cy, cx, best, ref, block, grid, ctx, abs, ctx.imageRight, ctx.imageBottom, &half);
    }
    record->mvx = static_cast<int8_t>(2 * (cx - x) + half.dx);
    record->mvy = static_cast<int8_t>(2 * (cy - y) + half.dy);
    // best changes only by falling, so equality means the start position won and its 24 is put
    // back. A perfect match went from 0 to -24 and returns to 0 here.
    if (best == biased) best += 24;
    record->sad = best;
    // The rounded mean error per sample of a 16 x 16 block: fast mode sums 64 samples, full mode
    // 256. A full sum of 1,000 gives 4.
    record->normError = static_cast<uint16_t>((ctx.flags & kMEFastMode) ? (best + 32) / 64 : (best + 128) / 256);
}

// --- Exhaustive search ----------------------------------------------------------------------------

namespace {

// Each vertical position is tried at 16 columns, so 31 columns and rows + 15 rows of the strip are
// read. The first lowest sum in scan order wins, and StripSSE2 must keep that order to agree on
// ties.
int32_t StripPlain(const uint8_t* strip, const uint8_t* src, int32_t refStride, int32_t srcStride, int32_t rows,
                   int32_t skipFirstColumn, int32_t* column, int32_t* row) {
    int32_t best = INT32_MAX;
    *column = *row = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t k = skipFirstColumn ? 1 : 0; k < 16; ++k) {
            int32_t sad = 0;
            for (int32_t i = 0; i < 16; ++i) {
                const uint8_t* s = src + static_cast<intptr_t>(i) * srcStride;
                const uint8_t* p = strip + static_cast<intptr_t>(r + i) * refStride + k;
                for (int32_t j = 0; j < 16; ++j) sad += s[j] > p[j] ? s[j] - p[j] : p[j] - s[j];
            }
            if (sad < best) {
                best = sad;
                *column = k;
                *row = r;
            }
        }
    return best;
}

// A row of 16 positions at a time: each position's 16 rows through psadbw, the source rows loaded
// once per search.
int32_t StripSSE2(const uint8_t* strip, const uint8_t* src, int32_t refStride, int32_t srcStride, int32_t rows,
                  int32_t skipFirstColumn, int32_t* column, int32_t* row) {
    __m128i s[16];
    for (int32_t i = 0; i < 16; ++i)
        s[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<intptr_t>(i) * srcStride));
    int32_t best = INT32_MAX;
    *column = *row = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* base = strip + static_cast<intptr_t>(r) * refStride;
        alignas(16) int32_t sads[16];
        for (int32_t k = 0; k < 16; k += 2) {
            __m128i a0 = _mm_setzero_si128(), a1 = _mm_setzero_si128();
            for (int32_t i = 0; i < 16; ++i) {
                const uint8_t* p = base + static_cast<intptr_t>(i) * refStride + k;
                a0 = _mm_add_epi64(a0, _mm_sad_epu8(s[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
                a1 = _mm_add_epi64(a1, _mm_sad_epu8(s[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1))));
            }
            // psadbw leaves one sum in each 64-bit half, so the high one is added to the low one.
            // The total is at most 256 x 255 = 65,280, which the low 32 bits hold.
            const __m128i t0 = _mm_add_epi64(a0, _mm_srli_si128(a0, 8));
            const __m128i t1 = _mm_add_epi64(a1, _mm_srli_si128(a1, 8));
            sads[k] = _mm_cvtsi128_si32(t0);
            sads[k + 1] = _mm_cvtsi128_si32(t1);
        }
        for (int32_t k = skipFirstColumn ? 1 : 0; k < 16; ++k)
            if (sads[k] < best) {
                best = sads[k];
                *column = k;
                *row = r;
            }
    }
    return best;
}

constexpr KernelVariant<H263SearchKernels> kSearchVariants[] = {
    {"plain", 0, {StripPlain}},
    {"sse2", kCPUSSE2, {StripSSE2}},
};
constinit KernelFamily<H263SearchKernels> kSearchFamily{"h263 strip search", kSearchVariants};

}  // namespace

const KernelFamily<H263SearchKernels>& H263SearchFamily() {
    return kSearchFamily;
}

int32_t ExhaustiveSearch_16Wide_NHigh2_noX0Y0(const uint8_t* strip, const uint8_t* src, int32_t refStride,
                                              int32_t srcStride, int32_t rows, int32_t* column, int32_t* row) {
    // Starting one row down with one row fewer leaves out row 0, and the flag 1 leaves out column
    // 0. For rows = 32 the kernel answers 0..30, and the 1 added below counts from the caller's
    // strip again.
    const int32_t sad = kSearchFamily.Get().strip(strip + refStride, src, refStride, srcStride, rows - 1, 1, column, row);
    *row += 1;
    return sad;
}

int32_t ExhaustiveSearch_16Wide_NHigh2_noY0(const uint8_t* strip, const uint8_t* src, int32_t refStride,
                                            int32_t srcStride, int32_t rows, int32_t* column, int32_t* row) {
    // Column 0 takes part here: in the general search it is horizontal offset 0, which the left
    // strip does not reach.
    const int32_t sad = kSearchFamily.Get().strip(strip + refStride, src, refStride, srcStride, rows - 1, 0, column, row);
    *row += 1;
    return sad;
}

int32_t AlignNineBlocks(const uint8_t* area, uint8_t* aligned, int32_t refStride) {
    // Nine 16 x 16 blocks are packed without gaps, so aligned must hold 2,304 bytes. The returned
    // 48 replaces refStride; being a multiple of 16, it keeps each row aligned if the first one
    // is.
    for (int32_t i = 0; i < 48; ++i) std::memcpy(aligned + 48 * i, area + static_cast<intptr_t>(i) * refStride, 48);
    return 48;
}

int32_t ExhaustiveSearchGeneralNonAligned(const uint8_t* area, const uint8_t* src, int32_t refStride,
                                          int32_t srcStride, int32_t* offsetX, int32_t* offsetY) {
    alignas(16) uint8_t copy[48 * 48];
    if ((reinterpret_cast<uintptr_t>(area) & 15) != 0) {
        refStride = AlignNineBlocks(area, copy, refStride);
        area = copy;
    }
    // The block's own position is (16, 16) in area. The left strip covers horizontal offsets
    // -15..-1 and the right one 0..15, both with vertical offsets -15..15, so no position is tried
    // twice.
    int32_t c1, r1, c2, r2;
    const int32_t left = ExhaustiveSearch_16Wide_NHigh2_noX0Y0(area, src, refStride, srcStride, 32, &c1, &r1);
    const int32_t right = ExhaustiveSearch_16Wide_NHigh2_noY0(area + 16, src, refStride, srcStride, 32, &c2, &r2);
    // Equal sums go to the left strip. A hit at column 13, row 18 becomes offset (-3, 2).
    if (left <= right) {
        *offsetX = c1 - 16;
        *offsetY = r1 - 16;
        return left;
    }
    *offsetX = c2;
    *offsetY = r2 - 16;
    return right;
}
