// The codebook compressor's codebook design: matching passes (full, and fast from a neighbour table),
// LBG refinement, the initial codebook split class by class of luma activity, and the adaptation of a
// codebook the decoder already holds within an allowance of replaced entries.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

#include "codecs/image/codebook/codebook_compress.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"

namespace {

// Starting value for the minimum searches. It also marks an entry as already taken in
// MakeCodeBookDistance, and serves as the first error in the splitting so that entry 0 is chosen.
constexpr int32_t kFar = 0x7FFFFFFF;

// The table is biased by kVQSquareRange, so a negative difference needs no absolute value. Nothing
// checks the range: d must stay within the table on both sides.
inline int32_t Sq(const int32_t* square, int d) {
    return square[d + kVQSquareRange];
}

// The assignment distance, abandoned (any value not below `best`) once a partial sum reaches `best`.
inline int32_t DistanceBelow(const int16_t* a, const int16_t* b, const int32_t* sq, int32_t best) {
    // The first four components count once and the last two four times each. With every difference
    // 1 the sum is 4 + 4 + 4 = 12.
    int32_t s = Sq(sq, a[0] - b[0]) + Sq(sq, a[1] - b[1]) + Sq(sq, a[2] - b[2]) + Sq(sq, a[3] - b[3]);
    // The terms still to come are squares and can only add, so a candidate that has reached `best`
    // has lost. Callers must compare with `<` and not use the returned value as a distance
    // otherwise.
    if (s >= best) return s;
    s += 4 * Sq(sq, a[4] - b[4]);
    if (s >= best) return s;
    return s + 4 * Sq(sq, a[5] - b[5]);
}

// Component totals of the vectors assigned to each entry during one pass. They are 64-bit so that
// long strips do not overflow them, and `new Sums()` with its parentheses starts them at zero.
struct Sums {
    int64_t c[kVQEntries][6];
};

// Replaces each entry by the rounded mean of its vectors; an entry without vectors becomes all
// zeros. The flag matters only for negative sums: for s = -7 and u = 4 it gives -9 / 4 = -2, while
// without it -5 / 4 is cut to -1.
void Centroids(VQEntry* entries, int32_t count, const int32_t* usage, const Sums& sums, bool awayFromZero) {
    for (int32_t e = 0; e < count; ++e) {
        const int64_t u = usage[e];
        for (int k = 0; k < 6; ++k) {
            int64_t v = 0;
            if (u > 0) {
                const int64_t s = sums.c[e][k];
                v = awayFromZero && s < 0 ? (s - u / 2) / u : (s + u / 2) / u;
            }
            entries[e].c[k] = static_cast<int16_t>(v);
        }
    }
}

// Any non-zero answer from the callback is passed up and ends the training; without a callback the
// work simply goes on.
VYStatus Progress(VQWork* w, Fixed done) {
    const ICMProgressProcRecord& p = w->progress;
    if (p.progressProc == nullptr) return kErrNone;
    return p.progressProc(kCodecProgressUpdatePercent, done, p.progressRefCon);
}

}  // namespace

// With kFar as the limit the sum is in practice carried through, so the result can be used as a
// real distance.
int32_t VQAssignDistance(const int16_t* a, const int16_t* b, const int32_t* sq) {
    return DistanceBelow(a, b, sq, kFar);
}

// Compares two entries, with the last component weighted 2 instead of 4: six differences of 1 give
// 10 here and 12 in VQAssignDistance. It therefore never exceeds the assignment distance of the
// same pair.
int32_t VQEntryDistance(const int16_t* a, const int16_t* b, const int32_t* sq) {
    return Sq(sq, a[0] - b[0]) + Sq(sq, a[1] - b[1]) + Sq(sq, a[2] - b[2]) + Sq(sq, a[3] - b[3]) +
           4 * Sq(sq, a[4] - b[4]) + 2 * Sq(sq, a[5] - b[5]);
}

// Sum of squared deviations of the first four components from their rounded mean. For 10, 10, 10,
// 20 the mean is 52 >> 2 = 13 and the activity 9 + 9 + 9 + 49 = 76.
int32_t VQActivity(const int16_t* v, const int32_t* sq) {
    const int m = (v[0] + v[1] + v[2] + v[3] + 2) >> 2;
    return Sq(sq, v[0] - m) + Sq(sq, v[1] - m) + Sq(sq, v[2] - m) + Sq(sq, v[3] - m);
}

// One full training pass: every vector is compared with every entry, and the entries move to their
// centroids only once all vectors are assigned. The returned total is thus the error against the
// entries as they were on entry. A negative return means that memory ran out. count must be at
// least 1, since a vector is always booked on some entry.
int64_t MatchAndReduce6(VQVector* vectors, int32_t n, VQEntry* entries, int64_t* errorSums, int32_t* usage,
                        int32_t count, const int32_t* sq) {
    std::unique_ptr<Sums> sums(new (std::nothrow) Sums());
    if (!sums) return kErrMemFull;
    std::fill(usage, usage + count, 0);
    std::fill(errorSums, errorSums + count, 0);
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
        VQVector& v = vectors[i];
        int32_t best = kFar, at = 0;
        for (int32_t e = 0; e < count; ++e) {
            const int32_t d = DistanceBelow(v.c, entries[e].c, sq, best);
            if (d < best) {
                best = d;
                at = e;
            }
        }
        // The score is capped because it is stored in 16 bits; the entry sums and the total use
        // the capped value too.
        const int32_t d = std::min(best, kVQScoreLimit);
        v.distortion = static_cast<int16_t>(d);
        v.index = static_cast<int16_t>(at);
        ++usage[at];
        errorSums[at] += d;
        total += d;
        for (int k = 0; k < 6; ++k)
            sums->c[at][k] += v.c[k];
    }
    Centroids(entries, count, usage, *sums, false);
    return total;
}

// A training pass that starts from the entry each vector already has, so a full pass must have set
// the indexes first. It looks only at that entry's neighbours where it can, and falls back to the
// full search otherwise. v.distortion is left as it was.
int64_t MatchAndReduceFast(VQVector* vectors, int32_t n, VQEntry* entries, int64_t* errorSums, int32_t* usage,
                           int32_t count, const int16_t* neighbours, const int32_t* sq) {
    std::unique_ptr<Sums> sums(new (std::nothrow) Sums());
    if (!sums) return -1;
    std::fill(usage, usage + count, 0);
    std::fill(errorSums, errorSums + count, 0);
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
        VQVector& v = vectors[i];
        // The index selects a row of the neighbour table, so it is forced into range before use.
        const int32_t p = std::clamp<int32_t>(v.index, 0, count - 1);
        int32_t best = DistanceBelow(v.c, entries[p].c, sq, 0x7FFFFFF), at = p;
        // Distances are squared, so a factor of 4 means twice as far. If the vector lies 100 from
        // p, an entry more than 400 from p cannot be nearer to the vector than p is.
        const int64_t bound = 4 * int64_t{best};
        // A vector more than 4096 from its entry is badly placed, and goes straight to the full
        // search.
        bool full = bound > 16384;
        if (!full) {
            // A row holds kVQNeighbours pairs of entry number and distance from p, nearest first.
            const int16_t* list = neighbours + static_cast<ptrdiff_t>(p) * 2 * kVQNeighbours;
            int tried = 0;
            bool ended = false;
            for (; tried < kVQNeighbours - 1; ++tried) {
                // The row is sorted, so once one neighbour lies beyond the bound all later ones do
                // too, and the search is complete.
                if (list[2 * tried + 1] > bound) {
                    ended = true;
                    break;
                }
                const int32_t e = list[2 * tried];
                const int32_t d = DistanceBelow(v.c, entries[e].c, sq, best);
                if (d < best) {
                    best = d;
                    at = e;
                }
            }
            // Running out of the list without passing the bound means that closer entries may
            // exist outside it.
            full = !ended;
        }
        // `best` keeps its value from the neighbours, which makes most candidates drop out early;
        // on a tie the entry already found stays.
        if (full) {
            for (int32_t e = 0; e < count; ++e) {
                const int32_t d = DistanceBelow(v.c, entries[e].c, sq, best);
                if (d < best) {
                    best = d;
                    at = e;
                }
            }
        }
        v.index = static_cast<int16_t>(at);
        ++usage[at];
        errorSums[at] += best;
        total += best;
        for (int k = 0; k < 6; ++k)
            sums->c[at][k] += v.c[k];
    }
    Centroids(entries, count, usage, *sums, true);
    return total;
}

// Writes one row of the neighbour table by picking the nearest remaining entry `wanted` times, and
// advances the cursor so that successive calls fill successive rows. count should exceed `wanted`:
// once all others are taken, entry 0 is written with the distance kVQScoreLimit.
void MakeCodeBookDistance(const VQEntry* entries, int32_t count, int32_t i, int32_t wanted, const int32_t* sq,
                          int16_t** cursor) {
    int32_t d[kVQEntries];
    for (int32_t e = 0; e < count; ++e)
        d[e] = e == i ? kFar : VQEntryDistance(entries[i].c, entries[e].c, sq);
    int16_t* out = *cursor;
    for (int32_t k = 0; k < wanted; ++k) {
        int32_t at = 0;
        for (int32_t e = 1; e < count; ++e)
            if (d[e] < d[at]) at = e;
        *out++ = static_cast<int16_t>(at);
        *out++ = static_cast<int16_t>(std::min(d[at], kVQScoreLimit));
        d[at] = kFar;
    }
    *cursor = out;
}

// Alternates assignment and centroid steps until the gain is small or lbgLimit is reached,
// changing the entries in place. The first pass is always full, because it sets the indexes the
// fast passes start from and the error the gain is measured against.
VYStatus VQFasterLBG(VQWork* work, VQVector* vectors, int32_t n, VQEntry* entries, int32_t count, bool v4Setting) {
    if (n <= 0 || count <= 0) return kErrNone;
    const int32_t* sq = work->square;
    int64_t D = MatchAndReduce6(vectors, n, entries, work->errors, work->usage, count, sq);
    if (D < 0) return kErrMemFull;
    std::unique_ptr<int16_t[]> table;
    // The table costs count squared distances, so it is built only for larger jobs. It is made
    // once, from the entries after the first pass, and serves all later passes. If it cannot be
    // allocated, full passes are used.
    if (n > 255 && count > 32) {
        table.reset(new (std::nothrow) int16_t[static_cast<size_t>(count) * 2 * kVQNeighbours]);
        if (table) {
            int16_t* cursor = table.get();
            for (int32_t i = 0; i < count; ++i)
                MakeCodeBookDistance(entries, count, i, kVQNeighbours, sq, &cursor);
        }
    }
    // Smallest relative gain worth another pass. Going from 10040 to 10000 gains 0.004, which
    // stops the V4 setting but lets the other go on.
    const float threshold = v4Setting ? 0.005f : 0.0005f;
    for (int32_t it = 0; it < work->lbgLimit; ++it) {
        // A callback's refusal returns at once, with the entries as trained so far.
        if (VYStatus answer = Progress(work, FixRatio(it, work->lbgLimit))) return answer;
        const int64_t next = table ? MatchAndReduceFast(vectors, n, entries, work->errors, work->usage, count,
                                                        table.get(), sq)
                                   : MatchAndReduce6(vectors, n, entries, work->errors, work->usage, count, sq);
        // A fast pass without its scratch counts as no improvement.
        if (next < 0 || next == 0) break;
        // A total of zero has already left the loop, so the division is defined.
        if (static_cast<float>(D - next) / static_cast<float>(next) < threshold) break;
        D = next;
    }
    return kErrNone;
}

// Seeds entry b with the first vector of a that differs from entry a. A copy equal to a would win
// no vector, since ties stay with a. If there is no such vector, b is left unchanged.
void SplitSrcToDst(int32_t a, int32_t b, const VQVector* vectors, int32_t n, VQEntry* entries) {
    for (int32_t i = 0; i < n; ++i) {
        const VQVector& v = vectors[i];
        if (v.index != a) continue;
        if (std::equal(v.c, v.c + 6, entries[a].c)) continue;
        std::copy(v.c, v.c + 6, entries[b].c);
        return;
    }
}

// Divides the vectors of a between a and b, then recomputes the centroid, usage and error of these
// two alone. Vectors already in b stay there and count with their stored distortion, which must
// therefore be valid. All distances are taken before either entry moves.
void SplitTwo(VQVector* vectors, int32_t n, VQEntry* entries, int64_t* errorSums, int32_t* usage, int32_t a, int32_t b,
              const int32_t* sq) {
    int64_t sums[2][6] = {};
    int32_t use[2] = {};
    int64_t err[2] = {};
    for (int32_t i = 0; i < n; ++i) {
        VQVector& v = vectors[i];
        if (v.index == a) {
            const int32_t da = VQAssignDistance(v.c, entries[a].c, sq);
            const int32_t db = DistanceBelow(v.c, entries[b].c, sq, da);
            const bool toB = db < da;
            v.index = static_cast<int16_t>(toB ? b : a);
            v.distortion = static_cast<int16_t>(std::min(toB ? db : da, kVQScoreLimit));
        } else if (v.index != b) {
            continue;
        }
        const int side = v.index == a ? 0 : 1;
        ++use[side];
        err[side] += v.distortion;
        for (int k = 0; k < 6; ++k)
            sums[side][k] += v.c[k];
    }
    const int32_t which[2] = {a, b};
    for (int s = 0; s < 2; ++s) {
        const int32_t e = which[s];
        usage[e] = use[s];
        errorSums[e] = err[s];
        for (int k = 0; k < 6; ++k)
            entries[e].c[k] = static_cast<int16_t>(use[s] > 0 ? (sums[s][k] + use[s] / 2) / use[s] : 0);
    }
}

// Drops unused entries and closes the gaps, in place: `kept` never passes e, so no entry is
// overwritten before it is read. Usage 3, 0, 5 gives the map 0, -1, 1 and a count of 2.
void VQPackBook(VQWork* work, VQVector* vectors, int32_t n, VQEntry* entries, int32_t* count) {
    int16_t map[kVQEntries];
    int32_t kept = 0;
    for (int32_t e = 0; e < *count; ++e) {
        if (work->usage[e] > 0) {
            map[e] = static_cast<int16_t>(kept);
            entries[kept] = entries[e];
            work->usage[kept] = work->usage[e];
            work->errors[kept] = work->errors[e];
            ++kept;
        } else {
            map[e] = -1;
        }
    }
    for (int32_t i = 0; i < n; ++i)
        if (vectors[i].index >= 0 && vectors[i].index < *count) vectors[i].index = map[vectors[i].index];
    *count = kept;
}

// Builds a first codebook by giving each activity class a share of the entries and splitting
// within the class. It works on copies, so the callers' vectors keep their old indexes until a
// matching pass sets them.
VYStatus VQFancySplittingCodeBook(VQWork* work, VQVector* vectors, int32_t n, int32_t* size, VQEntry* entries) {
    const int32_t K = std::min(*size, kVQEntries);
    const int32_t* sq = work->square;
    // With no more vectors than entries, each vector becomes an entry and the size shrinks to n.
    if (K >= n) {
        for (int32_t i = 0; i < n; ++i) {
            std::copy(vectors[i].c, vectors[i].c + 6, entries[i].c);
            entries[i].spare[0] = entries[i].spare[1] = 0;
        }
        *size = n;
        return kErrNone;
    }
    std::unique_ptr<VQVector[]> scratch(new (std::nothrow) VQVector[static_cast<size_t>(n)]);
    if (!scratch) return kErrMemFull;
    std::unique_ptr<int32_t[]> activity(new (std::nothrow) int32_t[static_cast<size_t>(n)]);
    if (!activity) return kErrMemFull;
    for (int32_t i = 0; i < n; ++i)
        activity[i] = VQActivity(vectors[i].c, sq);
    // Upper bounds of the first four classes: 0 to 15, 16 to 255, 256 to 4095, 4096 to 1048575;
    // the fifth takes all above.
    constexpr int32_t kClassTop[4] = {15, 255, 4095, 1048575};
    // R counts the entries and N the vectors left for the classes still to come.
    int32_t R = K, N = n, made = 0;
    VQEntry* book = work->scratch;
    for (int cls = 0; cls < 5 && N > 0; ++cls) {
        int32_t m = 0;
        for (int32_t i = 0; i < n; ++i) {
            const bool in = cls == 0 ? activity[i] <= kClassTop[0]
                            : cls < 4 ? activity[i] > kClassTop[cls - 1] && activity[i] <= kClassTop[cls]
                                      : activity[i] > kClassTop[3];
            if (!in) continue;
            scratch[m] = vectors[i];
            scratch[m].index = -1;
            ++m;
        }
        // A class gets entries in proportion to its vectors: with 64 entries left for 1000
        // vectors, a class of 250 gets 250 * 64 / 1000 = 16. The last class takes whatever
        // remains.
        int32_t share = cls == 4 ? K - made
                                 : static_cast<int32_t>(std::min<int64_t>(int64_t{m} * R / N, K - 4));
        // A split needs two entries, so the share is raised to 2 even when the proportion rounds
        // to 0 or K - 4 is negative.
        share = std::clamp(share, 2, kVQEntries);
        if (m > 1) {
            std::memset(book, 0, sizeof(VQEntry) * kVQEntries);
            std::fill(work->usage, work->usage + kVQEntries, 0);
            std::fill(work->errors, work->errors + kVQEntries, 0);
            std::copy(scratch[0].c, scratch[0].c + 6, book[0].c);
            work->usage[0] = m;
            // Only an entry with a positive error can be split; the true error is not known yet,
            // and SplitTwo replaces this one.
            work->errors[0] = kFar;
            for (int32_t i = 0; i < m; ++i)
                scratch[i].index = 0;
            // Filling the share takes share - 1 splits; the rest go on improving a full book. A
            // share of 12 gives 15 steps, 11 to fill it and 4 more.
            const int32_t steps = share * 4 / 3 - 1;
            for (int32_t step = 0; step < steps; ++step) {
                int32_t src = -1;
                for (int32_t e = 0; e < share; ++e)
                    if (work->usage[e] > 1 && work->errors[e] > 0 && (src < 0 || work->errors[e] > work->errors[src]))
                        src = e;
                int32_t dst = -1;
                for (int32_t e = 0; e < share && dst < 0; ++e)
                    if (work->usage[e] == 0) dst = e;
                // With no unused entry left, the one with the least error is reseeded. Its own
                // vectors stay with it and pull on the new centroid.
                if (dst < 0)
                    for (int32_t e = 0; e < share; ++e)
                        if (dst < 0 || work->errors[e] < work->errors[dst]) dst = e;
                if (src < 0 || dst < 0 || src == dst) break;
                SplitSrcToDst(src, dst, scratch.get(), m, book);
                SplitTwo(scratch.get(), m, book, work->errors, work->usage, src, dst, sq);
            }
            int32_t count = share;
            VQPackBook(work, scratch.get(), m, book, &count);
            int32_t kept = 0;
            for (int32_t e = 0; e < count && made < kVQEntries; ++e, ++kept)
                entries[made++] = book[e];
            // Only entries really used are deducted, so what a class leaves over goes to the later
            // ones.
            R -= kept;
        }
        N -= m;
    }
    *size = made;
    return kErrNone;
}

// Fits an existing codebook to new vectors while replacing only some entries, and flags the
// replaced ones in `changed`. `count` and `allowance` are both read and written back; `updates`
// only steers which unused entries are given up first.
VYStatus VQAdaptCodeBook(VQWork* work, VQVector* vectors, int32_t n, int32_t* count, int32_t* allowance,
                         VQEntry* entries, UInt8* changed, int16_t* updates, bool v4Setting) {
    if (n <= 0) return kErrNone;
    std::memset(changed, 0, kVQEntries);
    const int32_t* sq = work->square;
    int32_t C = std::max(*count, 0);
    int32_t L = std::max(*allowance, 0);
    // There is nothing to keep, so a book is designed afresh and every entry is flagged; the
    // allowance is not touched.
    if (C == 0) {
        int32_t size = std::min({L, n, kVQEntries});
        if (VYStatus err = VQFancySplittingCodeBook(work, vectors, n, &size, entries)) return err;
        if (VYStatus answer = VQFasterLBG(work, vectors, n, entries, size, v4Setting)) return answer;
        std::memset(changed, 1, static_cast<size_t>(size));
        *count = size;
        return kErrNone;
    }
    // 1. Matched against a copy: the entries themselves are what the decoder holds.
    std::copy(entries, entries + C, work->copy);
    if (MatchAndReduce6(vectors, n, work->copy, work->errors, work->usage, C, sq) < 0) return kErrMemFull;
    // 2. Room for new entries.
    const int32_t C2 = std::min(C + std::min(L, n), kVQEntries);
    // New entries start with no usage, so step 3 can free them like any other unused entry.
    for (int32_t e = C; e < C2; ++e) {
        entries[e] = VQEntry{};
        work->usage[e] = 0;
        work->errors[e] = 0;
    }
    // 3. Free the unused entries, most updated first (absent ones last).
    int32_t order[kVQEntries];
    std::iota(order, order + C2, 0);
    // The stable sort keeps entries with equal update counts in index order, so the result is
    // repeatable.
    std::stable_sort(order, order + C2, [&](int32_t a, int32_t b) { return updates[a] > updates[b]; });
    bool isFree[kVQEntries] = {};
    int32_t F = 0;
    for (int32_t k = 0; k < C2 && F < L; ++k)
        if (work->usage[order[k]] == 0) {
            isFree[order[k]] = true;
            ++F;
        }
    // 4-5. Split the worst-served entries into the free ones; a kept source keeps its values.
    int32_t splits = 0, nextFree = 0;
    // Makes one split from the entry with the greatest error into the next free one. It returns
    // false when there is no source or no free entry, or when the new entry won no vectors, which
    // ends the calling loop.
    auto split = [&](bool keptOnly) {
        int32_t src = -1;
        for (int32_t e = 0; e < C2; ++e) {
            if (keptOnly && isFree[e]) continue;
            if (work->errors[e] > 0 && (src < 0 || work->errors[e] > work->errors[src])) src = e;
        }
        while (nextFree < C2 && !isFree[nextFree])
            ++nextFree;
        if (src < 0 || nextFree >= C2) return false;
        const int32_t dst = nextFree++;
        const VQEntry keep = entries[src];
        SplitSrcToDst(src, dst, vectors, n, entries);
        SplitTwo(vectors, n, entries, work->errors, work->usage, src, dst, sq);
        // SplitTwo has moved the source to its new centroid, but a kept entry is not flagged as
        // changed, so it must hold its old values again.
        if (!isFree[src]) entries[src] = keep;
        ++splits;
        return work->usage[dst] > 0;
    };
    // Kept entries are relieved first; only then may free entries that have since gained vectors
    // be split in turn.
    while (splits < F && split(true)) {
    }
    while (splits < F && split(false)) {
    }
    // 6. The allowance left frees the worst kept entries as well.
    L -= splits;
    for (int32_t k = 0; k < L; ++k) {
        int32_t worst = -1;
        for (int32_t e = 0; e < C2; ++e)
            if (!isFree[e] && work->errors[e] > 0 && (worst < 0 || work->errors[e] > work->errors[worst])) worst = e;
        if (worst < 0) break;
        isFree[worst] = true;
        // The vectors stay assigned to this entry, so step 7 trains it on them.
        work->errors[worst] = 0;
    }
    // 7. Retrain the free entries on their vectors (on every vector of a small strip).
    int32_t freeList[kVQEntries], freeCount = 0;
    // Maps an entry's number to its place in the dense book of free entries, or -1 for a kept one.
    int16_t compact[kVQEntries];
    for (int32_t e = 0; e < C2; ++e) {
        compact[e] = -1;
        if (isFree[e]) {
            compact[e] = static_cast<int16_t>(freeCount);
            freeList[freeCount++] = e;
        }
    }
    if (freeCount > 0) {
        std::unique_ptr<VQVector[]> training(new (std::nothrow) VQVector[static_cast<size_t>(n)]);
        if (!training) return kErrMemFull;
        int32_t t = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t at = vectors[i].index;
            // From 128 vectors on, only those of free entries are used for training; below that
            // all are, as a few vectors would train poorly.
            if (n >= 128 && (at < 0 || at >= C2 || !isFree[at])) continue;
            training[t] = vectors[i];
            // Only a placeholder for vectors of kept entries: the first full pass of VQFasterLBG
            // assigns every training vector anew.
            training[t].index = at >= 0 && at < C2 && isFree[at] ? compact[at] : 0;
            ++t;
        }
        if (t > 0) {
            VQEntry* book = work->scratch;
            for (int32_t f = 0; f < freeCount; ++f)
                book[f] = entries[freeList[f]];
            // This overwrites work->usage and work->errors with figures for the dense book; step 8
            // restores them for the whole one.
            if (VYStatus answer = VQFasterLBG(work, training.get(), t, book, freeCount, v4Setting)) return answer;
            for (int32_t f = 0; f < freeCount; ++f)
                entries[freeList[f]] = book[f];
        }
        // Every freed entry is flagged, even if no vector was there to train it.
        for (int32_t f = 0; f < freeCount; ++f)
            changed[freeList[f]] = 1;
    }
    // 8. The final assignment, against a copy again.
    std::copy(entries, entries + C2, work->copy);
    // The pass moves only the copy to centroids, so the entries stay as trained while indexes,
    // distortions and usage are measured against exactly those values.
    if (MatchAndReduce6(vectors, n, work->copy, work->errors, work->usage, C2, sq) < 0) return kErrMemFull;
    // 9.
    *count = C2;
    *allowance = L;
    return kErrNone;
}
