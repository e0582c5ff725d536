// The H.263 encoder's motion state, vector predictors, block statistics, per-picture drivers and
// the inter/intra decision with forced refresh.
#include "codecs/image/h26x/h263/h263_motion.h"

#include <climits>
#include <cstring>

#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_state.h"

namespace {

// The last macroblock column of each source format (1 sub-QCIF, 2 QCIF, 3 CIF).
int32_t LastColumn(int32_t sourceFormat) {
    switch (sourceFormat) {
        case kH263SubQCIF: return 7;
        case kH263QCIF: return 10;
        // Any other format is treated as 22 macroblocks wide, the width of CIF: 352 / 16 = 22, so
        // the last column is 21.
        default: return 21;
    }
}

inline const uint8_t* LumaOrigin(const FrameStore* f) {
    // Skips the margin of 16 rows and 16 columns: with a stride of 208 the first picture sample is
    // at 3328 + 16 = 3344.
    return f->y + 16 * static_cast<intptr_t>(f->stride) + 16;
}

inline int32_t CeilDiv16(int32_t v) {
    return (v + 15) / 16;
}

// The three candidates of a macroblock component, `get` reading records[row][column].
template <typename Get>
int32_t Predict(Get get, int32_t row, int32_t column, int32_t gobHeader, int32_t sourceFormat) {
    // The records have a one-entry border, so [row + 1][column] is the left neighbour. Left of the
    // picture the candidate is 0.
    const int32_t mv1 = column == 0 ? 0 : get(row + 1, column);
    // A group header cuts prediction from the row above, as the top of the picture does, so that
    // the group can be decoded on its own.
    const bool noUpper = row == 0 || gobHeader != 0;
    const int32_t mv2 = noUpper ? mv1 : get(row, column + 1);
    // Past the right edge the candidate is 0 even when the row above is unavailable. With mv1 6
    // and no upper row in the last column, the median of 6, 6 and 0 is still 6.
    const int32_t mv3 = column == LastColumn(sourceFormat) ? 0 : noUpper ? mv1 : get(row, column + 2);
    return H263Median(mv1, mv2, mv3);
}

// The Annex F candidates of block `block` of macroblock (row, column); `get(k, r, c)` reads array k.
template <typename Get>
int32_t PredictBlock(Get get, int32_t block, int32_t row, int32_t column, int32_t gobHeader,
                     int32_t sourceFormat) {
    const int32_t r = row + 1, c = column + 1;  // this macroblock's record
    const bool noUpper = row == 0 || gobHeader != 0;
    const bool last = column == LastColumn(sourceFormat);
    int32_t mv1, mv2, mv3;
    switch (block) {
        // The macroblock's own vector (0) is predicted like its top left block (1): from the top
        // right block of the left neighbour and the bottom left blocks of the two neighbours
        // above.
        case 0:
        case 1:
            mv1 = column == 0 ? 0 : get(2, r, c - 1);
            mv2 = noUpper ? mv1 : get(3, r - 1, c);
            mv3 = last ? 0 : noUpper ? mv1 : get(3, r - 1, c + 1);
            break;
        // The top right block has its left neighbour inside this macroblock, so block 1 must
        // already be recorded.
        case 2:
            mv1 = get(1, r, c);
            mv2 = noUpper ? mv1 : get(4, r - 1, c);
            mv3 = last ? 0 : noUpper ? mv1 : get(3, r - 1, c + 1);
            break;
        // The lower blocks take two or three candidates from this macroblock and none from the row
        // above, so a group header does not affect them.
        case 3:
            mv1 = column == 0 ? 0 : get(4, r, c - 1);
            mv2 = get(1, r, c);
            mv3 = get(2, r, c);
            break;
        default:
            mv1 = get(3, r, c);
            mv2 = get(1, r, c);
            mv3 = get(2, r, c);
            break;
    }
    return H263Median(mv1, mv2, mv3);
}

// The macroblock rows and columns of the image area, kept inside the picture's grid.
struct Area {
    // The end values are exclusive.
    int32_t rowFirst, rowEnd, columnFirst, columnEnd;
};
Area ImageArea(const MotionContext& ctx) {
    // The start rounds down and the end rounds up, so macroblocks partly covered by the image are
    // included: top 8 and bottom 120 give rows 0 to 7.
    Area a{ctx.imageTop / 16, CeilDiv16(ctx.imageBottom), ctx.imageLeft / 16, CeilDiv16(ctx.imageRight)};
    const int32_t rows = ctx.height / 16, columns = ctx.width / 16;
    if (a.rowEnd > rows) a.rowEnd = rows;
    if (a.columnEnd > columns) a.columnEnd = columns;
    if (a.rowFirst < 0) a.rowFirst = 0;
    if (a.columnFirst < 0) a.columnFirst = 0;
    return a;
}

}  // namespace

// --- State ----------------------------------------------------------------------------------------

VYStatus H263ME_Init(MotionState** slot, int32_t refreshPeriod) {
    // State that already exists is kept as it is, with its counters, and the new refreshPeriod is
    // ignored.
    if (*slot) return kErrNone;
    auto* s = static_cast<MotionState*>(MEM_NewClear(sizeof(MotionState)));
    if (!s) return kH26xNoMemory;
    s->refreshPeriod = refreshPeriod;
    // Each macroblock starts with a full period, as if it had just been coded intra.
    for (auto& row : s->refreshCounters)
        for (int32_t& counter : row) counter = refreshPeriod;
    *slot = s;
    return kErrNone;
}

VYStatus H263ME_Kill(MotionState** slot) {
    MEM_Dispose(*slot);
    *slot = nullptr;
    return kErrNone;
}

// Fills the geometry that the searches read. imageBottom and imageRight are exclusive ends in
// picture coordinates. Stride and padded height add a margin of 16 samples on each side, so a
// picture height of 144 becomes 176.
void H263ME_Prep(int32_t refreshMode, int32_t imageHeight, int32_t imageWidth, int32_t pictureHeight,
                 int32_t pictureWidth, int32_t imageTop, int32_t imageLeft, int32_t advancedPrediction,
                 int32_t unrestrictedVectors, int32_t flags, MotionContext* c) {
    c->refreshMode = refreshMode;
    c->imageBottom = imageHeight + imageTop;
    c->imageRight = imageWidth + imageLeft;
    c->width = pictureWidth;
    c->height = pictureHeight;
    c->stride = pictureWidth + 32;
    c->paddedHeight = pictureHeight + 32;
    c->imageLeft = imageLeft;
    c->imageTop = imageTop;
    c->advancedPrediction = advancedPrediction;
    c->unrestrictedVectors = unrestrictedVectors;
    c->flags = flags;
}

void H263ME_computeBlkStat(BlockStats* stats, const uint8_t* block, int32_t n, int32_t stride, int32_t flags,
                           const int32_t* abs) {
    // Fast mode takes every second sample in both directions: 64 of a 16x16 block's 256.
    const int32_t step = (flags & kMEFastMode) ? 2 : 1;
    const int32_t count = step == 2 ? n * n / 4 : n * n;
    // Guards the divisions below; in fast mode a block of size 1 also gives a count of 0.
    if (count <= 0) {
        *stats = {};
        return;
    }
    int32_t sum = 0;
    for (int32_t i = 0; i < n; i += step)
        for (int32_t j = 0; j < n; j += step) sum += block[static_cast<intptr_t>(i) * stride + j];
    // Adding half the count rounds to nearest: a sum of 100 over 64 samples gives 132 / 64 = 2.
    const int32_t mean = (sum + count / 2) / count;
    int32_t deviation = 0;
    // The index is negative for samples darker than the mean, so `abs` has to point at the middle
    // of its table, with entries from -255 to 255.
    for (int32_t i = 0; i < n; i += step)
        for (int32_t j = 0; j < n; j += step) deviation += abs[block[static_cast<intptr_t>(i) * stride + j] - mean];
    stats->mean = mean;
    stats->deviation = deviation;
    stats->meanDeviation = (deviation + count / 2) / count;
}

void H263ME_BlkStat(BlockStats (*stats)[22], const uint8_t* source, int32_t stride, int32_t flags,
                    const int32_t* abs, int32_t columnFirst, int32_t columnEnd, int32_t rowFirst, int32_t rowEnd) {
    // The limits are those of the statistics array, 18 rows by 22 columns; a caller's larger range
    // is cut, not rejected.
    if (rowFirst < 0) rowFirst = 0;
    if (columnFirst < 0) columnFirst = 0;
    if (rowEnd > 18) rowEnd = 18;
    if (columnEnd > 22) columnEnd = 22;
    for (int32_t r = rowFirst; r < rowEnd; ++r)
        for (int32_t c = columnFirst; c < columnEnd; ++c)
            H263ME_computeBlkStat(&stats[r][c], source + 16 * static_cast<intptr_t>(r) * stride + 16 * c, 16, stride,
                                  flags, abs);
}

// Marks the image area intra without a search. It relies on statistics computed beforehand by
// H263ME_BlkStat, and stores the deviation as the error, as H263ME_DecideMode does for an intra
// choice.
void H263ME_Intracize(MotionState* s) {
    const Area a = ImageArea(s->context);
    for (int32_t r = a.rowFirst; r < a.rowEnd; ++r)
        for (int32_t c = a.columnFirst; c < a.columnEnd; ++c) {
            MotionRecord& rec = s->records[0][r + 1][c + 1];
            rec.mode = kH263Intra;
            rec.sad = s->stats[r][c].deviation;
            rec.normError = static_cast<uint16_t>(s->stats[r][c].meanDeviation);
        }
}

// --- Predictors -----------------------------------------------------------------------------------

int32_t H263Median(int32_t a, int32_t b, int32_t d) {
    // Each branch settles the order of a and b first, then places d: for 3, 7, 5 neither end test
    // holds and the result is d, 5; for 3, 7, 1 the first test gives 3.
    if (a < b) return a > d ? a : b <= d ? b : d;
    return b > d ? b : a <= d ? a : d;
}

// Works on a single record array, one vector per macroblock, whereas pvx4 reads the five arrays
// that also hold the block vectors.
int32_t pvx(const MotionRecords& records, int32_t row, int32_t column, int32_t gobHeader, int32_t sourceFormat) {
    return Predict([&](int32_t r, int32_t c) { return records[r][c].mvx; }, row, column, gobHeader, sourceFormat);
}

int32_t pvy(const MotionRecords& records, int32_t row, int32_t column, int32_t gobHeader, int32_t sourceFormat) {
    return Predict([&](int32_t r, int32_t c) { return records[r][c].mvy; }, row, column, gobHeader, sourceFormat);
}

// `records` must point to five arrays: 0 for the macroblock, 1 to 4 for its blocks. For block 4
// the other three blocks must already be recorded.
int32_t pvx4(const MotionRecords* records, int32_t block, int32_t row, int32_t column, int32_t gobHeader,
             int32_t sourceFormat) {
    return PredictBlock([&](int32_t k, int32_t r, int32_t c) { return records[k][r][c].mvx; }, block, row, column,
                        gobHeader, sourceFormat);
}

int32_t pvy4(const MotionRecords* records, int32_t block, int32_t row, int32_t column, int32_t gobHeader,
             int32_t sourceFormat) {
    return PredictBlock([&](int32_t k, int32_t r, int32_t c) { return records[k][r][c].mvy; }, block, row, column,
                        gobHeader, sourceFormat);
}

// --- Mode decision --------------------------------------------------------------------------------

void H263ME_DecideMode(MotionState* s, int32_t row, int32_t column) {
    // Compares the deviation of the source block from its mean, an estimate of the intra cost,
    // with the error left by the motion search, so the record and the statistics must both be
    // current.
    const MotionContext& ctx = s->context;
    MotionRecord& rec = s->records[0][row + 1][column + 1];
    const BlockStats& st = s->stats[row][column];
    // The margin favours inter coding. It is halved in fast mode, where the deviation is summed
    // over fewer samples.
    const int32_t a = st.deviation, m = (ctx.flags & kMEFastMode) ? 64 : 128;
    bool intra;
    if (!ctx.refreshMode) {
        // With an error of 1000 and a margin of 128, intra is chosen for a deviation of 872 or
        // less.
        intra = a <= rec.sad - m;
    } else {
        const int32_t rows = ctx.height / 16, columns = ctx.width / 16;
        // Finds the macroblock a vector component points to. Vectors are in half samples, so 32 is
        // one macroblock: 40 from column 3 gives column 4 and a rest of 8. Exactly 32 keeps the
        // own column with a rest of 32, and the neighbour then comes in through the candidates
        // below.
        const auto reduce = [](int32_t v, int32_t own, int32_t* rest) {
            if (v > 32) {
                *rest = v - 32;
                return own + 1;
            }
            if (v < -32) {
                *rest = v + 32;
                return own - 1;
            }
            *rest = v;
            return own;
        };
        int32_t xr, yr;
        int32_t rc = reduce(rec.mvx, column, &xr), rr = reduce(rec.mvy, row, &yr);
        // A vector into the margin refers to the edge macroblock, whose samples the margin repeats.
        rc = rc < 0 ? 0 : rc >= columns ? columns - 1 : rc;
        rr = rr < 0 ? 0 : rr >= rows ? rows - 1 : rr;
        // A counter tells how many more generations of inter coding are allowed before a refresh,
        // so the smallest one among the referenced macroblocks is decisive.
        int32_t level = s->refreshCounters[rr][rc];
        if (xr != 0 || yr != 0) {
            const int32_t sx = (xr > 0) - (xr < 0), sy = (yr > 0) - (yr < 0);
            // A displaced block can overlap up to four macroblocks: the one found above and its
            // neighbours in the direction of the rest. If one component has no rest, some
            // candidates coincide, which does not change the minimum.
            const int32_t cand[3][2] = {{rr + sy, rc}, {rr + sy, rc + sx}, {rr, rc + sx}};
            for (const auto& p : cand)
                if (p[0] >= 0 && p[0] < rows && p[1] >= 0 && p[1] < columns && s->refreshCounters[p[0]][p[1]] < level)
                    level = s->refreshCounters[p[0]][p[1]];
        }
        int32_t& counter = s->refreshCounters[row][column];
        // Strictly less here, so a deviation equal to the error minus the margin stays inter,
        // unlike the case without refresh.
        intra = a < rec.sad - m;
        if (intra) {
            counter = s->refreshPeriod;
            ++s->chosenIntraCount;
        } else {
            // The macroblock inherits the age of what it is predicted from, so a chain of
            // predictions cannot outlive the period even when vectors move content across the
            // picture.
            counter = level - 1;
        }
        // Forces the refresh. With a period of 3 and no motion, the counter goes from 3 to 2, then
        // to 1, and the third picture is coded intra. A forced refresh adds to intraCount but not
        // to chosenIntraCount.
        if (level <= 1) {
            intra = true;
            counter = s->refreshPeriod;
        }
    }
    if (!intra) {
        rec.mode = kH263Inter;
        return;
    }
    ++s->intraCount;
    rec.mode = kH263Intra;
    // The block arrays are cleared too, because the predictors of neighbouring macroblocks read
    // them.
    for (int32_t k = 0; k < 5; ++k) {
        s->records[k][row + 1][column + 1].mvx = 0;
        s->records[k][row + 1][column + 1].mvy = 0;
    }
    // From here the record holds the intra cost instead of the search error.
    rec.sad = a;
    rec.normError = static_cast<uint16_t>(st.meanDeviation);
}

// --- Drivers --------------------------------------------------------------------------------------

namespace {

// The second checkerboard pass in fast mode: the zero vector, else the primary neighbours' vectors.
void Interpolate(MotionState* s, int32_t r, int32_t c, const uint8_t* src, const uint8_t* ref, const int32_t* abs) {
    // Relies on the first pass: the four direct neighbours lie on the other colour of the
    // checkerboard and have been searched and decided already.
    const MotionContext& ctx = s->context;
    const int32_t stride = ctx.stride, x = 16 * c, y = 16 * r;
    MotionRecord& rec = s->records[0][r + 1][c + 1];
    const uint8_t* block = src + static_cast<intptr_t>(y) * stride + x;
    const int32_t s0 = PredErr3(16, block, ref + static_cast<intptr_t>(y) * stride + x, INT32_MAX, abs, ctx);
    rec.mvx = rec.mvy = 0;
    // The zero vector gets a bonus of 24. With an error of 300 a neighbour's vector has to get
    // below 276; if the result is under 256, no neighbour is tried.
    int32_t best = s0 - 24;
    if (best >= 256) {
        const MotionRecord* cands[4];
        int32_t count = 0;
        // The vertical pair is used only when both rows lie inside the image, and likewise the
        // horizontal pair below.
        if (r >= 1 && r <= ctx.imageBottom / 16 - 2) {
            cands[count++] = &s->records[0][r][c + 1];
            cands[count++] = &s->records[0][r + 2][c + 1];
        }
        if (c >= 1 && c <= ctx.imageRight / 16 - 2) {
            cands[count++] = &s->records[0][r + 1][c];
            cands[count++] = &s->records[0][r + 1][c + 2];
        }
        for (int32_t k = 0; k < count; ++k) {
            const int32_t mvx = cands[k]->mvx, mvy = cands[k]->mvy;
            if (mvx == 0 && mvy == 0) continue;
            // The shift rounds down and the low bit adds the half sample: -3 becomes -2 plus a
            // half, which is -1.5 samples.
            const int32_t ix = x + (mvx >> 1), iy = y + (mvy >> 1);
            if (!ctx.unrestrictedVectors) {
                const int32_t py = iy + (mvy & 1), px = ix + (mvx & 1);
                if (py < 0 || py + 16 >= ctx.height || px < 0 || px + 16 >= ctx.width) continue;
            } else if (ix < -15 || iy < -15 || ix + 16 > ctx.width + 15 || iy + 16 > ctx.height + 15) {
                // A neighbour's vector, measured from this position, may point past the margin.
                continue;
            }
            int32_t sad;
            if ((mvx & 1) == 0 && (mvy & 1) == 0) {
                sad = PredErr3(16, block, ref + static_cast<intptr_t>(iy) * stride + ix, best, abs, ctx);
            } else {
                // The interpolated block goes into the shared buffer in the state, which the next
                // candidate overwrites.
                DHPIntp(iy, ix, mvy & 1, mvx & 1, 16, s->halfPelBuffer, ref, ctx);
                sad = DHPErr(16, block, s->halfPelBuffer, best, abs, ctx);
            }
            if (sad < best) {
                best = sad;
                rec.mvx = static_cast<int8_t>(mvx);
                rec.mvy = static_cast<int8_t>(mvy);
            }
        }
    }
    // A winner is strictly below s0 - 24, so an unchanged value means the zero vector stayed, and
    // its true error is restored without the bonus.
    if (best == s0 - 24) best = s0;
    rec.sad = best;
    rec.normError = static_cast<uint16_t>((best + 32) / 64);
}

void FullModeDriver(MotionState* s, const FrameStore* source, const FrameStore* reference, int32_t range,
                    const uint8_t* gobHeaderWanted, int32_t sourceFormat, const SundryTables* t, bool vectorUnit) {
    const MotionContext& ctx = s->context;
    const uint8_t* src = LumaOrigin(source);
    const uint8_t* ref = LumaOrigin(reference);
    const int32_t stride = ctx.stride;
    const Area a = ImageArea(ctx);
    for (int32_t r = a.rowFirst; r < a.rowEnd; ++r)
        for (int32_t c = a.columnFirst; c < a.columnEnd; ++c) {
            ++s->visitedCount;
            const int32_t x = 16 * c, y = 16 * r;
            // A missing table means that no row has a group header.
            const int32_t gob = gobHeaderWanted ? gobHeaderWanted[r] : 0;
            // The predictors read the records as they stand now, so the raster order of the loops
            // matters: the left and upper neighbours have already been decided.
            int32_t px = pvx(s->records[0], r, c, gob, sourceFormat);
            int32_t py = pvy(s->records[0], r, c, gob, sourceFormat);
            // Limits the predictor to 32 half samples, one macroblock, in each direction.
            px = px < -32 ? -32 : px > 32 ? 32 : px;
            py = py < -32 ? -32 : py > 32 ? 32 : py;
            MotionRecord& rec = s->records[0][r + 1][c + 1];
            Motion_MB4step(y, x, 16, src, ref, range, &rec, s, px, py, t);
            // Only a poor match from the step search is worth the cost of the full searches.
            if (rec.sad > 600) {
                const bool interior = r > a.rowFirst && r < a.rowEnd - 1 && c > a.columnFirst && c < a.columnEnd - 1;
                int32_t cx, cy;
                H263SearchCentre(y, x, 16, px, py, ctx, &cx, &cy);
                // The search area reaches 16 samples before and 32 after the centre.
                const bool fits = cx >= 0 && cy >= 0 && cx + 32 <= ctx.width + 16 && cy + 32 <= ctx.height + 16;
                if (vectorUnit && interior && fits) {
                    int32_t ox, oy;
                    // Points 16 rows above and 16 columns left of the centre, the corner from
                    // which the search area is read.
                    const uint8_t* area = ref + static_cast<intptr_t>(cy - 16) * stride + (cx - 16);
                    rec.sad = ExhaustiveSearchGeneralNonAligned(area, src + static_cast<intptr_t>(y) * stride + x,
                                                                stride, stride, &ox, &oy);
                    // ox and oy are relative to the centre, so the centre's own displacement is
                    // added before doubling to half samples: a centre 4 to the right with ox -1
                    // gives 6.
                    rec.mvx = static_cast<int8_t>(2 * (cx - x + ox));
                    rec.mvy = static_cast<int8_t>(2 * (cy - y + oy));
                } else {
                    Motion_MBFS(y, x, 16, src, ref, range, &rec, s, px, py, t);
                }
            }
            // Turns the half-sample vector into the sample position around which the refinement
            // looks.
            const int32_t bx = x + rec.mvx / 2, by = y + rec.mvy / 2;
            rec.sad = Motion_DoHalfPel(&rec, 16, by, bx, rec.sad, ref, src + static_cast<intptr_t>(y) * stride + x,
                                       s->halfPelBuffer, ctx, t->abs);
            rec.normError = static_cast<uint16_t>((rec.sad + 128) / 256);
            // Must come before the next macroblock, because an intra decision zeroes the vector
            // that the next predictors read.
            H263ME_DecideMode(s, r, c);
        }
}

}  // namespace

// Searches in two checkerboard passes. In fast mode the second pass only tries the zero vector and
// the neighbours' vectors from the first; otherwise it runs the same search as the first.
void H263ME_GetVectors(MotionState* s, const FrameStore* source, const FrameStore* reference, int32_t range,
                       int32_t parity, const int32_t* abs) {
    const MotionContext& ctx = s->context;
    const uint8_t* src = LumaOrigin(source);
    const uint8_t* ref = LumaOrigin(reference);
    const Area a = ImageArea(ctx);
    const auto primary = [&](int32_t r, int32_t c) {
        // With parity 0 the top left macroblock of the area belongs to the first pass; with parity
        // 1 the colours swap.
        return ((r - a.rowFirst) + (c - a.columnFirst) + parity) % 2 == 0;
    };
    const auto search = [&](int32_t r, int32_t c) {
        ++s->visitedCount;
        Motion_MB2(16 * r, 16 * c, 16, src, ref, range, &s->records[0][r + 1][c + 1], ctx, s->halfPelBuffer, abs, 0,
                   0);
        H263ME_DecideMode(s, r, c);
    };
    for (int32_t r = a.rowFirst; r < a.rowEnd; ++r)
        for (int32_t c = a.columnFirst; c < a.columnEnd; ++c)
            if (primary(r, c)) search(r, c);
    // Counts a partial macroblock once at least 8 of its rows or columns are covered: a bottom of
    // 120 gives 8 rows, 119 gives 7.
    const int32_t rowLimit = (ctx.imageBottom + 8) / 16, columnLimit = (ctx.imageRight + 8) / 16;
    for (int32_t r = a.rowFirst; r < a.rowEnd; ++r)
        for (int32_t c = a.columnFirst; c < a.columnEnd; ++c) {
            if (primary(r, c)) continue;
            if (!(ctx.flags & kMEFastMode)) {
                search(r, c);
                continue;
            }
            if (r < rowLimit && c < columnLimit) {
                ++s->visitedCount;
                Interpolate(s, r, c, src, ref, abs);
            } else {
                // A partial macroblock of fewer than 8 rows or columns is not searched: it takes the
                // zero vector instead of keeping the last picture's record.
                MotionRecord& rec = s->records[0][r + 1][c + 1];
                const intptr_t at = 16 * static_cast<intptr_t>(r) * ctx.stride + 16 * c;
                rec.mvx = rec.mvy = 0;
                rec.sad = PredErr3(16, src + at, ref + at, INT32_MAX, abs, ctx);
                rec.normError = static_cast<uint16_t>((rec.sad + 32) / 64);
            }
            // The mode is decided for the unsearched macroblocks as well, so their refresh
            // counters keep running.
            H263ME_DecideMode(s, r, c);
        }
}

void H263ME_GetVectorsUMV(MotionState* s, const FrameStore* source, const FrameStore* reference, int32_t range,
                          int32_t /*unused*/, const uint8_t* gobHeaderWanted, int32_t sourceFormat,
                          const SundryTables* t) {
    // Without the vector unit, macroblocks with a large error go through Motion_MBFS.
    FullModeDriver(s, source, reference, range, gobHeaderWanted, sourceFormat, t, false);
}

void H263ME_GetVectorsUMVAltivec(MotionState* s, const FrameStore* source, const FrameStore* reference,
                                 int32_t range, int32_t /*unused*/, const uint8_t* gobHeaderWanted,
                                 int32_t sourceFormat, const SundryTables* t) {
    // Differs from H263ME_GetVectorsUMV only for poorly matched macroblocks away from the area's
    // border whose search area fits the padded picture; these take the exhaustive search.
    FullModeDriver(s, source, reference, range, gobHeaderWanted, sourceFormat, t, true);
}
