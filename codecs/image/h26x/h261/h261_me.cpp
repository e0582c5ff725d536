/*
 * Finds for each macroblock of a 176x144 or 352x288 luma picture a motion vector, an error figure
 * and a proposed type. H261ME_BlkStat2 has to fill `mad` first, because the type decision compares
 * it with the error and NCC_1701D does not compute it. NCC_1701D then runs General_Chang and after
 * it Evaluate, or a single pass with zero vectors. Results go through one shared H261MEWork into
 * the arrays of H261MotionState, where H261ME_SetMBMode picks them up by `mbNumber`. The refresh
 * counters carry over between pictures: H261ME_CountTransmission changes them after coding, and
 * later decisions read them.
 */
#include "codecs/image/h26x/h261/h261_me.h"

#include <cmath>

#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/h261/h261_alloc.h"

namespace {

// The checkerboard SAD of a 16x16 match, summed a row of 8 samples at a time; it stops once the
// partial sum reaches `limit` and returns what it has then.
int32_t CheckerSAD(const uint8_t* pred, const uint8_t* src, int32_t stride, const int32_t* abs,
                   int32_t limit) {
    // `abs` is indexed with differences from -255 to 255, so it has to point at the entry for 0 in
    // the middle of its table. The sum cannot exceed 128 x 255 = 32640.
    int32_t sum = 0;
    for (int32_t r = 0; r < 16; ++r) {
        const int32_t first = r & 1;  // even columns in even rows, odd columns in odd rows
        const uint8_t* p = pred + r * stride + first;
        const uint8_t* s = src + r * stride + first;
        for (int32_t k = 0; k < 16; k += 2)
            sum += abs[p[k] - s[k]];
        // The search accepts a sum only when it is below the limit, so a partial sum that has
        // reached the limit is rejected just as the full one would be.
        if (sum >= limit) return sum;
    }
    return sum;
}

// Lies far above the largest possible sum, so no match stops early. H261ME_ComputErr also uses it
// to mark that no candidate has been measured.
constexpr int32_t kNoLimit = 0x7FFFFFFF;

// Covers the same samples as CheckerSAD, two rows at a time: even columns of the first row, odd
// columns of the second. rowPairStride has to be twice `width`, or the pairs would start on the
// wrong rows.
void SarekGuts(const uint8_t* pred, const uint8_t* src, int32_t* sums, const int32_t* square,
               int32_t rowPairStride, int32_t width) {
    int32_t ssd = 0;
    for (int32_t pair = 0; pair < 8; ++pair) {
        const uint8_t* p = pred + pair * rowPairStride;
        const uint8_t* s = src + pair * rowPairStride;
        for (int32_t k = 0; k < 16; k += 2)
            ssd += square[p[k] - s[k]];
        for (int32_t k = 1; k < 16; k += 2)
            ssd += square[p[width + k] - s[width + k]];
    }
    sums[0] = ssd;
    // 128 squares divided by 64 give twice the mean square. A difference of 4 at every sample
    // gives ssd 2048, then 2048 >> 6 = 32 and E = 5.
    sums[1] = static_cast<int32_t>(std::sqrt(static_cast<double>(ssd >> 6)));
}

void Guts(const uint8_t* pred, const uint8_t* src, int32_t* sums, const int32_t* square, int32_t width) {
    if (width == 352)
        Sarek_GutsCIF(pred, src, sums, square, 2 * width);
    else
        Sarek_GutsQCIF(pred, src, sums, square, 2 * width);
}

// Rows and columns count from 0. The 9 x 11 grid has 20 searched macroblocks, none on the border;
// the 18 x 22 grid has 99, among them some in the last row and last column.
bool IsSearched(int32_t r, int32_t c) {
    return (r & 1) && (c & 1);
}

// The activity test and the refresh rule; `count` adds an intra result to the picture's count.
void Decide(H261MotionState* m, int32_t n, int32_t* refresh) {
    int32_t type;
    // The margin is strict: with mad 10, an error of 27 gives intra (10 < 11) and 26 does not.
    // Renewing the counter here restarts the refresh period before anything is transmitted.
    if (m->mad[n] < m->error[n] - 16) {
        type = 0;
        ++m->intraCount;
        refresh[n] = kH261RefreshInterval;
    } else {
        type = m->vectorX[n] == 0 && m->vectorY[n] == 0 ? 2 : 8;
    }
    // A used-up count stays so until an intra transmission renews it, so a macroblock decided
    // twice in a picture is forced both times.
    if (refresh[n] < 1) type = 0;
    m->mtype[n] = type;
}

struct Neighbour {
    int32_t dr, dc;
};
constexpr Neighbour kLeft{0, -1}, kRight{0, 1}, kUp{-1, 0}, kDown{1, 0};
constexpr Neighbour kUpLeft{-1, -1}, kDownRight{1, 1}, kUpRight{-1, 1}, kDownLeft{1, -1};

// The candidate neighbours of a macroblock that is not searched, in the order they are tried.
int32_t CandidateOrder(int32_t r, int32_t c, int32_t rows, int32_t columns, bool cif, Neighbour* out) {
    const bool top = r == 0, bottom = r == rows - 1, left = c == 0, right = c == columns - 1;
    int32_t n = 0;
    // Drops neighbours outside the grid, so the branches below can name them without edge checks.
    // At row 0, column 0 only kDownRight is left.
    auto add = [&](Neighbour v) {
        const int32_t nr = r + v.dr, nc = c + v.dc;
        if (nr >= 0 && nr < rows && nc >= 0 && nc < columns) out[n++] = v;
    };
    // Every branch names only neighbours at odd row and odd column, whose vectors General_Chang
    // has already written. The order matters because H261ME_ComputErr keeps the earlier of two
    // equal candidates.
    if (r & 1) {  // odd row, even column
        add(kLeft);
        add(kRight);
    } else if (c & 1) {  // even row, odd column
        add(kUp);
        add(kDown);
    } else if (cif && !top && !bottom && !left && !right && (r == 2 || r == 8 || r == 14 || c == 10)) {
        add(kUpLeft);
        add(kUpRight);
        add(kDownLeft);
        add(kDownRight);
    } else if (cif && !top && !bottom && !left && !right && (r == 6 || r == 12)) {
        add(kUpRight);
        add(kUpLeft);
        add(kDownLeft);
        add(kDownRight);
    } else {  // inside, edges and corners: the neighbours that exist, in this order
        add(kUpLeft);
        add(kDownRight);
        add(kUpRight);
        add(kDownLeft);
    }
    return n;
}

// Needs General_Chang to have run on the same picture, since the candidates are the vectors it
// stored. Vectors of searched macroblocks are only read here, so the scan order does not influence
// which candidates a macroblock sees.
void Evaluate(const uint8_t* ref, const uint8_t* src, int32_t width, int32_t height,
              const H261SundryTables* t, H261MEWork* work, H261MotionState* m, int32_t* refresh) {
    const int32_t columns = width / 16, rows = height / 16;
    const bool cif = width == 352;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t n = H261ME_MBNumber(r, c, width);
            if (!IsSearched(r, c)) {
                Neighbour order[4];
                const int32_t count = CandidateOrder(r, c, rows, columns, cif, order);
                int32_t candidates[8];
                int32_t kept = 0;
                for (int32_t i = 0; i < count; ++i) {
                    const int32_t k = H261ME_MBNumber(r + order[i].dr, c + order[i].dc, width);
                    int32_t vx = m->vectorX[k], vy = m->vectorY[k];
                    // Components that would point out of the picture at its edges.
                    if ((r == 0 && vy < 0) || (r == rows - 1 && vy > 0)) vy = 0;
                    if ((c == 0 && vx < 0) || (c == columns - 1 && vx > 0)) vx = 0;
                    // Tested after the clipping, which can itself turn a vector into zero.
                    // H261ME_ComputErr always measures the zero vector, so listing it would only
                    // repeat work; `kept` may end at 0.
                    if (vx == 0 && vy == 0) continue;
                    candidates[2 * kept] = vx;
                    candidates[2 * kept + 1] = vy;
                    ++kept;
                }
                H261ME_ComputErr(ref, src, 16 * c, 16 * r, candidates, kept, work, width, t);
                m->vectorX[n] = work->vx;
                m->vectorY[n] = work->vy;
                m->error[n] = work->error;
            }
            // Searched macroblocks arrive here with the vector and error of General_Chang and only
            // have their type decided again.
            m->mbNumber = n;
            H261ME_SetMBMode(m, refresh);
        }
    }
}

}  // namespace

VYStatus H261ME_Init(H261MotionState** slot) {
    // A slot that is already filled is left as it is, so a second call neither leaks the state nor
    // clears it.
    if (*slot) return kErrNone;
    *slot = static_cast<H261MotionState*>(MEM_NewClear(static_cast<int32_t>(sizeof(H261MotionState))));
    return H261AllocStatus(*slot);
}

VYStatus H261ME_Kill(H261MotionState** slot) {
    if (*slot == nullptr) return kErrNone;
    MEM_Dispose(*slot);
    // The error has to be read straight after the disposal it belongs to. On failure the slot
    // keeps its pointer.
    const VYStatus err = MemError();
    if (err == kErrNone) *slot = nullptr;
    return err;
}

int32_t H261ME_MBNumber(int32_t r, int32_t c, int32_t width) {
    if (width != 352) return r * 11 + c;
    // In the larger picture a group is 11 macroblocks wide and 3 high, with two groups side by
    // side. Row 4, column 13 lies in group (4 / 3) x 2 + 13 / 11 = 3, so n = 33 x 3 + 1 x 11 + 2 =
    // 112.
    const int32_t group = (r / 3) * 2 + c / 11;  // group position - 1
    return 33 * group + (r % 3) * 11 + c % 11;
}

void H261_ComputeBlkStat(int32_t flag, H261MotionState* stats, int32_t n, int32_t size, int32_t stride,
                         const uint8_t* first, const int32_t* abs) {
    const int32_t step = flag ? 1 : 2;
    const int32_t samples = (size / step) * (size / step);
    int32_t sum = 0;
    for (int32_t r = 0; r < size; r += step)
        for (int32_t c = 0; c < size; c += step)
            sum += first[r * stride + c];
    // The mean is truncated, and the second pass measures deviations from that whole number, which
    // keeps the differences usable as indices into `abs`.
    const int32_t mean = sum / samples;
    int32_t deviation = 0;
    for (int32_t r = 0; r < size; r += step)
        for (int32_t c = 0; c < size; c += step)
            deviation += abs[first[r * stride + c] - mean];
    stats->mean[n] = mean;
    stats->deviation[n] = deviation;
    stats->mad[n] = static_cast<int32_t>(static_cast<float>(deviation) / static_cast<float>(samples));
}

void H261ME_BlkStat2(H261MotionState* stats, const uint8_t* source, int32_t width, int32_t flag,
                     const int32_t* abs, const H261SundryGlobals* picture) {
    const int32_t columns = width == 352 ? 22 : 11, rows = width == 352 ? 18 : 9;
    const int32_t* w = picture->mbWindow;
    // The window is first column, end column, first row, end row, with the ends exclusive, and is
    // clipped to the grid. An empty window does nothing, and macroblocks outside it keep their
    // earlier statistics.
    const int32_t c0 = w[0] < 0 ? 0 : w[0], c1 = w[1] > columns ? columns : w[1];
    const int32_t r0 = w[2] < 0 ? 0 : w[2], r1 = w[3] > rows ? rows : w[3];
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c)
            H261_ComputeBlkStat(flag, stats, H261ME_MBNumber(r, c, width), 16, width,
                                source + 16 * r * width + 16 * c, abs);
}

void Sarek_GutsQCIF(const uint8_t* pred, const uint8_t* src, int32_t* sums, const int32_t* square,
                    int32_t rowPairStride) {
    SarekGuts(pred, src, sums, square, rowPairStride, 176);
}

void Sarek_GutsCIF(const uint8_t* pred, const uint8_t* src, int32_t* sums, const int32_t* square,
                   int32_t rowPairStride) {
    SarekGuts(pred, src, sums, square, rowPairStride, 352);
}

// Searches with steps 4, 2 and 1 around the best point so far, so a component reaches at most 4 +
// 2 + 1 = 7. The zero vector is measured first and wins ties, because a later point has to be
// strictly better.
void Ambassador_Sarek(const uint8_t* ref, const uint8_t* src, int32_t x0, int32_t y0,
                      const H261SundryTables* t, H261MEWork* work, int32_t width) {
    const int32_t height = width == 352 ? 288 : 144;
    const uint8_t* s = src + y0 * width + x0;
    const uint8_t* r0 = ref + y0 * width + x0;
    int32_t bx = 0, by = 0;
    const int32_t sad0 = CheckerSAD(r0, s, width, t->abs, kNoLimit);
    int32_t best = sad0;
    work->pointsTried = 0;
    if (sad0 > kH261NoSearchSAD) {
        for (int32_t step = 4; step >= 1; step /= 2) {
            // The centre is copied so that a better point found during this step does not move the
            // grid still being scanned.
            const int32_t cx = bx, cy = by;
            bool done = false;
            for (int32_t dx = -step; dx <= step && !done; dx += step) {
                for (int32_t dy = -step; dy <= step; dy += step) {
                    if (dx == 0 && dy == 0) continue;
                    const int32_t vx = cx + dx, vy = cy + dy;
                    // The match must start inside the picture and strictly before the last full
                    // position. In the last column of a 352 wide picture x0 is 336 = width - 16,
                    // so only points with negative vx are tried there.
                    if (x0 + vx < 0 || x0 + vx >= width - 16 || y0 + vy < 0 || y0 + vy >= height - 16)
                        continue;
                    ++work->pointsTried;
                    // With `best` as the limit, bad points are dropped after a few rows. An
                    // accepted sum has run through all 16 rows, so `best` is always a complete
                    // sum.
                    const int32_t sad = CheckerSAD(r0 + vy * width + vx, s, width, t->abs, best);
                    if (sad < best) {
                        best = sad;
                        bx = vx;
                        by = vy;
                        // `done` ends the column loop and the step loop as well, since the break
                        // leaves only the inner loop.
                        if (best < kH261NoSearchSAD) {
                            done = true;
                            break;
                        }
                    }
                }
            }
            if (done) break;
        }
    }
    work->vx = bx;
    work->vy = by;
    work->bestSAD = best;
    work->zeroSAD = sad0;
    int32_t sums[2];
    // The search ranks by absolute differences, but the error used for the type decision comes
    // from squares, so the chosen match is measured once more.
    Guts(r0 + by * width + bx, s, sums, t->square, width);
    work->ssd = sums[0];
    work->error = sums[1];
}

// Measures the listed vectors and the zero vector in full, without a search. `candidates` may be
// null when count is 0, and `pointsTried` is left as it was.
void H261ME_ComputErr(const uint8_t* ref, const uint8_t* src, int32_t x, int32_t y, const int32_t* candidates,
                      int32_t count, H261MEWork* work, int32_t width, const H261SundryTables* t) {
    const int32_t height = width == 352 ? 288 : 144;
    const uint8_t* s = src + y * width + x;
    const uint8_t* r0 = ref + y * width + x;
    const int32_t sad0 = CheckerSAD(r0, s, width, t->abs, kNoLimit);
    int32_t bx = 0, by = 0, best = kNoLimit;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t vx = candidates[2 * i], vy = candidates[2 * i + 1];
        // Only a match inside the reference is measured (a searched neighbour's vector always is).
        if (x + vx < 0 || x + vx + 16 > width || y + vy < 0 || y + vy + 16 > height) continue;
        const int32_t sad = CheckerSAD(r0 + vy * width + vx, s, width, t->abs, kNoLimit);
        if (sad < best) {
            best = sad;
            bx = vx;
            by = vy;
        }
    }
    // The zero vector replaces a candidate only when strictly better, so on a tie the candidate
    // stays, unlike in Ambassador_Sarek. It is also the fallback when no candidate was measured.
    if (best == kNoLimit || sad0 < best) {
        bx = by = 0;
        best = sad0;
    }
    work->vx = bx;
    work->vy = by;
    work->bestSAD = best;
    work->zeroSAD = sad0;
    int32_t sums[2];
    Guts(r0 + by * width + bx, s, sums, t->square, width);
    work->ssd = sums[0];
    work->error = sums[1];
}

void General_Chang(const uint8_t* ref, const uint8_t* src, int32_t width, int32_t height,
                   const H261SundryTables* t, H261MEWork* work, H261MotionState* m, int32_t* refresh) {
    const int32_t columns = width / 16, rows = height / 16;
    for (int32_t r = 1; r < rows; r += 2) {
        for (int32_t c = 1; c < columns; c += 2) {
            // Vectors are stored by transmission number, not raster position, so Evaluate has to
            // look them up through the same function.
            const int32_t n = H261ME_MBNumber(r, c, width);
            Ambassador_Sarek(ref, src, 16 * c, 16 * r, t, work, width);
            m->vectorX[n] = work->vx;
            m->vectorY[n] = work->vy;
            m->error[n] = work->error;
            m->mbNumber = n;
            H261ME_SetMBMode(m, refresh);
        }
    }
}

// Shares its whole body with H261ME_mcCIF; Evaluate tells the sizes apart by `width`.
void H261ME_mcQCIF(const uint8_t* ref, const uint8_t* src, int32_t width, int32_t height,
                   const H261SundryTables* t, H261MEWork* work, H261MotionState* m, int32_t* refresh) {
    Evaluate(ref, src, width, height, t, work, m, refresh);
}

void H261ME_mcCIF(const uint8_t* ref, const uint8_t* src, int32_t width, int32_t height,
                  const H261SundryTables* t, H261MEWork* work, H261MotionState* m, int32_t* refresh) {
    Evaluate(ref, src, width, height, t, work, m, refresh);
}

void NCC_1701D(const uint8_t* ref, const uint8_t* src, int32_t width, int32_t height,
               H261SundryGlobals* picture, const H261SundryTables* t, H261MotionState* m,
               int32_t searchFlag) {
    // Only the two picture sizes of H.261 have macroblock numbers and class tables.
    if (!((width == 176 && height == 144) || (width == 352 && height == 288))) return;
    m->intraCount = 0;
    H261MEWork work{};
    if (searchFlag == 1) {
        // Has to come before the evaluation below, which takes its candidates from the vectors
        // stored here.
        General_Chang(ref, src, width, height, t, &work, m, picture->refreshCount);
        if (width == 176)
            H261ME_mcQCIF(ref, src, width, height, t, &work, m, picture->refreshCount);
        else
            H261ME_mcCIF(ref, src, width, height, t, &work, m, picture->refreshCount);
        return;
    }
    for (int32_t r = 0; r < height / 16; ++r)
        for (int32_t c = 0; c < width / 16; ++c) {
            const int32_t n = H261ME_MBNumber(r, c, width);
            H261ME_ComputErr(ref, src, 16 * c, 16 * r, nullptr, 0, &work, width, t);
            // With the vector fixed at zero the decision can only give type 0 or 2 in this mode.
            m->vectorX[n] = m->vectorY[n] = 0;
            m->error[n] = work.error;
            m->mbNumber = n;
            H261ME_SetMBMode(m, picture->refreshCount);
        }
}

void H261ME_SetMBMode(H261MotionState* m, int32_t* refresh) {
    const int32_t n = m->mbNumber;
    // A number out of range leaves types, counters and the intra count untouched.
    if (n < 0 || n >= kH261MaxMacroBlocks) return;
    Decide(m, n, refresh);
}

void H261ME_CountTransmission(int32_t* refresh, int32_t n, int32_t intra) {
    if (n < 0 || n >= kH261MaxMacroBlocks) return;
    if (intra)
        refresh[n] = kH261RefreshInterval - 1;
    else if (refresh[n] > 0)
        --refresh[n];
}
