// The inverse transforms against a double-precision IDCT on the IEEE 1180 random blocks, the
// DC fill, the order rule, the forward transform against a double-precision DCT, and the scans.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "codecs/image/h26x/core/h26x_dct.h"
#include "codecs/image/h26x/core/h26x_scan.h"
#include "codecs/image/h26x/core/h26x_state.h"

namespace {

// Dequantisation rows indexed by a value from -2048 to 2047: identity (inner = v x 256, edge =
// v x 256 / sqrt 2 rounded, halves away from zero), or a quantiser's rows.
struct Rows {
    // Each store holds 4096 entries and is handed out by a pointer to its middle, so a coefficient
    // or level from -2048 to 2047 indexes it directly, negative values included. Those pointers
    // live only as long as the Rows object.
    std::vector<int32_t> innerStore = std::vector<int32_t>(4096), edgeStore = std::vector<int32_t>(4096);
    const int32_t* inner() const { return innerStore.data() + 2048; }
    const int32_t* edge() const { return edgeStore.data() + 2048; }
    // With q = 0 the value passes through unchanged. Otherwise a level becomes q * (2 * |v| + 1),
    // less 1 when q is even, with the sign put back, and zero stays zero. For q = 2 a level of 1
    // gives 2 * 3 - 1 = 5; for q = 5 a level of -3 gives -35.
    explicit Rows(int32_t q = 0) {
        for (int32_t v = -2048; v < 2048; ++v) {
            int32_t rec = v;
            if (q > 0) {
                const int32_t m = std::abs(v);
                rec = v == 0 ? 0 : (v < 0 ? -1 : 1) * (q * (2 * m + 1) - (q % 2 == 0 ? 1 : 0));
            }
            innerStore[v + 2048] = rec * 256;
            // The same value scaled by 1 / sqrt 2. The half is added away from zero because the
            // cast truncates: a value of 1 gives 181.02 and is stored as 181, and -1 gives -181.
            const double e = rec * 256 * 0.7071067811865476;
            edgeStore[v + 2048] = static_cast<int32_t>(e < 0 ? e - 0.5 : e + 0.5);
        }
    }
};

// One cosine basis value for sample n and frequency k, with the 1 / sqrt 2 of frequency 0 already
// included. Callers therefore need only the overall factor of 1/4.
double Basis(int n, int k) {
    return (k == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * n + 1) * k * M_PI / 16);
}

// f(y, x) = 1/4 sum C(v) C(u) F(v, u) cos cos, and its inverse.
struct BasisTable {
    double c[8][8];  // [sample][frequency]
    BasisTable() {
        for (int n = 0; n < 8; ++n)
            for (int k = 0; k < 8; ++k) c[n][k] = Basis(n, k);
    }
};
const BasisTable kBasis;

// Separably: out[a][b] = 1/4 sum over p, q of m(a, p) m(b, q) in[p][q], with m the basis or its transpose.
void Separable(const double* in, double* out, bool inverse) {
    // Two passes of eight-term sums, first down the columns into t and then along the rows, with
    // the factor 1/4 applied once at the end. The forward direction reads the basis with its
    // indices swapped. A flat block of value v gives a first coefficient of 8v, which is why the
    // DC tests divide by 8.
    double t[64];
    for (int a = 0; a < 8; ++a)
        for (int q = 0; q < 8; ++q) {
            double s = 0;
            for (int p = 0; p < 8; ++p) s += (inverse ? kBasis.c[a][p] : kBasis.c[p][a]) * in[8 * p + q];
            t[8 * a + q] = s;
        }
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) {
            double s = 0;
            for (int q = 0; q < 8; ++q) s += (inverse ? kBasis.c[b][q] : kBasis.c[q][b]) * t[8 * a + q];
            out[8 * a + b] = s / 4;
        }
}

// Capital F holds coefficients and small f samples, here and in ReferenceDct. Neither function
// rounds or clips; each caller does what its own comparison needs.
void ReferenceIdct(const double* F, double* f) {
    Separable(F, f, true);
}

void ReferenceDct(const double* f, double* F) {
    Separable(f, F, false);
}

// The IEEE 1180 generator, with its 32-bit arithmetic.
struct Ieee1180Random {
    uint32_t randx = 1;
    long Next(long L, long H) {
        // The unsigned product wraps at 32 bits by design, and the sequence depends on it.
        randx = (randx * 1103515245u) + 12345u;
        // The mask keeps 30 bits, so the fraction below is less than 1. Scaled by L + H + 1 and
        // shifted down by L, it gives whole numbers from -L to H: for L = 256 and H = 255, from
        // -256 to 255.
        const long i = randx & 0x7ffffffe;
        const double x = static_cast<double>(i) / static_cast<double>(0x7fffffff) * static_cast<double>(L + H + 1);
        return static_cast<long>(x) - L;
    }
};

// Puts kernels with different signatures and sample widths behind one call, so each test can loop
// over them all. The area matters to the caller: coefficients outside it must be zero, or the
// kernel and the reference would be transforming different blocks.
struct Form {
    const char* name;
    int rows, columns;  // the area of coefficients the form reads
    std::function<void(const int16_t* raster, int16_t* out, const Rows& rows)> run;
};

// Limits both the kernel's output and the reference to the nine-bit sample range, so overshoot
// beyond it does not count as error.
int32_t Clip256(int32_t v) {
    return v < -256 ? -256 : v > 255 ? 255 : v;
}

// Builds the list with the inter setting for every form, so entry (0, 0) is dequantised like the
// other coefficients. The form named "R<C" passes last row 6 and last column 7 to make iDct8x8fS16
// go columns first, which is why its area is 7 rows.
std::vector<Form> Forms() {
    // Wraps the kernels that work on 32-bit blocks: inputs are widened and results narrowed back
    // to 16 bits. The kernel is captured by copy because the returned function outlives this call.
    auto wide = [](auto f) {
        return [f](const int16_t* in, int16_t* out, const Rows& r) {
            int32_t a[64], b[64];
            for (int i = 0; i < 64; ++i) a[i] = in[i];
            f(a, b, r);
            for (int i = 0; i < 64; ++i) out[i] = static_cast<int16_t>(b[i]);
        };
    };
    return {
        {"iRowCol8x8f", 8, 8, wide([](int32_t* a, int32_t* b, const Rows& r) { iRowCol8x8f(a, b, 0, r.edge(), r.inner()); })},
        {"iRowCol4x8f", 4, 8, wide([](int32_t* a, int32_t* b, const Rows& r) { iRowCol4x8f(a, b, 0, r.edge(), r.inner()); })},
        {"iRowCol4x4f", 4, 4, wide([](int32_t* a, int32_t* b, const Rows& r) { iRowCol4x4f(a, b, 0, r.edge(), r.inner()); })},
        {"iRowCol1x3f", 1, 3, wide([](int32_t* a, int32_t* b, const Rows& r) { iRowCol1x3f(a, b, 0, r.edge(), r.inner()); })},
        {"iRowCol1x3fS16", 1, 3, [](const int16_t* in, int16_t* out, const Rows& r) { iRowCol1x3fS16(in, out, 0, r.edge(), r.inner()); }},
        {"iRowCol8x8f1S16", 8, 8, [](const int16_t* in, int16_t* out, const Rows& r) { iRowCol8x8f1S16(in, out, 0, 7, 7, r.edge(), r.inner()); }},
        {"iColRow8x8f1S16", 8, 8, [](const int16_t* in, int16_t* out, const Rows& r) { iColRow8x8f1S16(in, out, 0, 7, 7, r.edge(), r.inner()); }},
        {"iDct8x8fS16 R<C", 7, 8, [](const int16_t* in, int16_t* out, const Rows& r) { iDct8x8fS16(in, out, 0, 6, 7, r.edge(), r.inner()); }},
        {"iColRow8x4fS16", 8, 4, [](const int16_t* in, int16_t* out, const Rows& r) { iColRow8x4fS16(in, out, 0, 7, 3, r.edge(), r.inner()); }},
        {"iRowCol4x8f1S16", 4, 8, [](const int16_t* in, int16_t* out, const Rows& r) { iRowCol4x8f1S16(in, out, 0, 3, 7, r.edge(), r.inner()); }},
        {"iRowCol4x4f1S16", 4, 4, [](const int16_t* in, int16_t* out, const Rows& r) { iRowCol4x4f1S16(in, out, 0, 3, 3, r.edge(), r.inner()); }},
    };
}

TEST(H26xInverseDct, EveryFormMeetsTheIeee1180PeakOnItsArea) {
    // IEEE 1180: 10,000 blocks of each range and sign, the coefficients of their rounded
    // double-precision DCT limited to each form's area, against the double-precision IDCT of the
    // same coefficients. The bound checked is the peak error of 1; the mean square and mean
    // errors are printed beside 1180's limits (pixel MSE 0.06, overall 0.02; means 0.015, 0.0015).
    const Rows identity;
    const std::vector<Form> forms = Forms();
    struct Range {
        long L, H;
    };
    const Range ranges[] = {{256, 255}, {5, 5}, {300, 300}};
    constexpr int kBlocks = 10000;
    for (const Range& range : ranges) {
        for (int sign : {1, -1}) {
            struct Stats {
                double sumSq[64] = {}, sum[64] = {};
                int peak = 0;
            };
            std::vector<Stats> stats(forms.size());
            // A new generator for each range and sign, so the negative pass sees exactly the
            // positive pass's blocks with every sample negated.
            Ieee1180Random rng;
            for (int b = 0; b < kBlocks; ++b) {
                double f[64], F[64];
                for (double& v : f) v = static_cast<double>(sign * rng.Next(range.L, range.H));
                ReferenceDct(f, F);
                // Coefficients are rounded to whole numbers and limited to twelve bits. The limit
                // is also the index range of Rows, so a kernel never looks outside its
                // dequantisation tables.
                for (double& c : F) c = std::clamp(std::nearbyint(c), -2048.0, 2047.0);
                int lastRows = -1, lastColumns = -1;
                double g[64];
                for (size_t fi = 0; fi < forms.size(); ++fi) {
                    const Form& form = forms[fi];
                    double area[64];
                    int16_t in[64];
                    for (int i = 0; i < 64; ++i) {
                        area[i] = i / 8 < form.rows && i % 8 < form.columns ? F[i] : 0;
                        in[i] = static_cast<int16_t>(area[i]);
                    }
                    // Neighbouring forms with the same area share one reference result, since the
                    // slow double-precision transform would otherwise run for every form. Starting
                    // from -1 forces the first computation; the order of Forms changes the speed
                    // but not the outcome.
                    if (form.rows != lastRows || form.columns != lastColumns) ReferenceIdct(area, g);
                    lastRows = form.rows, lastColumns = form.columns;
                    int16_t out[64];
                    form.run(in, out, identity);  // the 1x3 forms read (0,0), (0,1), (0,2): in[0..2]
                    Stats& st = stats[fi];
                    for (int i = 0; i < 64; ++i) {
                        // Rounds halves upwards, so -3.5 becomes -3. The clip comes after the
                        // rounding on this side and is applied to the kernel's whole-number output
                        // as well.
                        const int32_t want = Clip256(static_cast<int32_t>(std::floor(g[i] + 0.5)));
                        const int32_t e = Clip256(out[i]) - want;
                        st.peak = std::max(st.peak, std::abs(e));
                        st.sum[i] += e;
                        st.sumSq[i] += e * e;
                    }
                }
            }
            for (size_t fi = 0; fi < forms.size(); ++fi) {
                const Stats& st = stats[fi];
                double worstMse = 0, worstMean = 0, allSq = 0, all = 0;
                // The worst figures are taken over single pixel positions and the overall ones
                // over all 64 together. Signed errors can cancel in the overall mean, so the
                // squares are summed beside them.
                for (int i = 0; i < 64; ++i) {
                    worstMse = std::max(worstMse, st.sumSq[i] / kBlocks);
                    worstMean = std::max(worstMean, std::abs(st.sum[i]) / kBlocks);
                    allSq += st.sumSq[i];
                    all += st.sum[i];
                }
                std::printf("[1180] %-16s L=%3ld H=%3ld sign %+d: peak %d, pixel MSE %.4f, overall MSE %.4f, "
                            "pixel mean %.4f, overall mean %.5f\n",
                            forms[fi].name, range.L, range.H, sign, st.peak, worstMse, allSq / (64.0 * kBlocks),
                            worstMean, std::abs(all) / (64.0 * kBlocks));
                EXPECT_LE(st.peak, 1) << forms[fi].name << " L=" << range.L << " sign " << sign;
            }
        }
    }
}

TEST(H26xInverseDct, ZeroBlocksAndEmptyRowRangesGiveZeros) {
    const Rows identity;
    int16_t in[64] = {}, out[64];
    for (const Form& form : Forms()) {
        // A nonzero fill shows that the form really writes all 64 outputs, rather than leaving
        // zeros that happened to be there.
        std::fill(out, out + 64, 99);
        form.run(in, out, identity);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 0) << form.name;
    }
    std::mt19937 rng(3);
    for (int16_t& v : in) v = static_cast<int16_t>(rng() % 200) - 100;
    std::fill(out, out + 64, 99);
    // A last row of -1 means that there are no rows to read. The input is full of nonzero values
    // here, so zeros in the output show that none of it was used.
    iRowCol8x8f1S16(in, out, 0, -1, 7, identity.edge(), identity.inner());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 0);
    std::fill(out, out + 64, 99);
    iRowCol4x4f1S16(in, out, 0, -1, 3, identity.edge(), identity.inner());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 0);
}

TEST(H26xInverseDct, TheOrderRuleChoosesColumnsFirstWhenRIsBelowC) {
    const Rows identity;
    std::mt19937 rng(11);
    int differing = 0;
    for (int b = 0; b < 2000; ++b) {
        int16_t in[64] = {};
        const int R = static_cast<int>(rng() % 8), C = static_cast<int>(rng() % 8);
        // Nonzero values stay within rows 0 to R and columns 0 to C, which is what the kernels are
        // told through those two arguments.
        for (int row = 0; row <= R; ++row)
            for (int column = 0; column <= C; ++column) in[8 * row + column] = static_cast<int16_t>(rng() % 401) - 200;
        int16_t chosen[64], rowFirst[64], columnFirst[64];
        iDct8x8fS16(in, chosen, 0, R, C, identity.edge(), identity.inner());
        iRowCol8x8f1S16(in, rowFirst, 0, R, C, identity.edge(), identity.inner());
        iColRow8x8f1S16(in, columnFirst, 0, R, C, identity.edge(), identity.inner());
        // The comparison is strict: R = 2 with C = 5 goes columns first, while R = C = 4 goes rows
        // first. The two orders may differ by 1 in a sample because of rounding, so the output is
        // compared exactly with the order the rule picks.
        const int16_t* expect = R < C ? columnFirst : rowFirst;
        bool differs = false;
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(chosen[i], expect[i]) << "R " << R << " C " << C;
            ASSERT_LE(std::abs(rowFirst[i] - columnFirst[i]), 1);
            // Counts blocks on which the two orders disagree. If none did, the comparison with the
            // expected order would pass whichever one was chosen.
            differs |= rowFirst[i] != columnFirst[i];
        }
        differing += differs;
    }
    EXPECT_GT(differing, 0);  // the orders are not interchangeable
}

TEST(H26xInverseDct, TheDcFillEqualsTheFullTransform) {
    struct Case {
        int32_t level, intra, q, fill;
    };
    // An inter level is dequantised and divided by 8 with rounding: level 1 at q 1 gives 3 / 8 =
    // 0.375 and fills 0, at q 2 it gives 5 / 8 = 0.625 and fills 1, and -127 at q 31 gives -7905 /
    // 8 = -988.125 and fills -988. An intra level fills its own value whatever q is.
    const Case cases[] = {{1, 0, 1, 0}, {1, 0, 2, 1}, {-1, 0, 2, -1}, {128, 1, 5, 128}, {0, 0, 9, 0}, {-127, 0, 31, -988}};
    for (const Case& c : cases) {
        int16_t block[64];
        int32_t wide[64];
        EXPECT_EQ(Mr_LaForgeS16(c.level, block, c.intra, c.q), c.fill) << c.level << " q " << c.q;
        Mr_LaForge(c.level, wide, c.intra, c.q);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(block[i], c.fill);
            ASSERT_EQ(wide[i], c.fill);
        }
    }
    // Every inter level at every quantiser, and every intra DC level, through each form.
    for (int32_t q = 1; q <= 31; ++q) {
        const Rows rows(q);
        for (int32_t level = -127; level <= 127; ++level) {
            int16_t fill[64];
            // The return value is the fill itself, so it serves as the expected sample for every
            // form. A block with just a first coefficient must come out flat and equal to the
            // shortcut, or decoders taking the shortcut would differ from those running the
            // transform.
            const int16_t v = Mr_LaForgeS16(level, fill, 0, q);
            for (const Form& form : Forms()) {
                int16_t in[64] = {}, out[64];
                in[0] = static_cast<int16_t>(level);
                form.run(in, out, rows);
                for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], v) << form.name << " q " << q << " level " << level;
            }
        }
    }
    const Rows rows(7);
    for (int32_t level = 1; level <= 254; ++level) {
        int16_t in[64] = {}, out[64];
        in[0] = static_cast<int16_t>(level);
        // With the intra argument set, the first coefficient bypasses the quantiser's rows: the
        // output is the level itself although the rows are those of q 7.
        iDct8x8fS16(in, out, 1, 0, 0, rows.edge(), rows.inner());
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], level);
        iRowCol1x3fS16(in, out, 1, rows.edge(), rows.inner());
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], level);
    }
}

TEST(H26xInverseDct, ExtremeLevelsStayExact) {
    // Levels of 127 at q 31 everywhere overflow 32-bit products; the result still matches the reference.
    const Rows rows(31);
    int32_t in[64], out[64];
    double F[64], g[64];
    for (int i = 0; i < 64; ++i) {
        // Every third entry is negative and the rest positive, all at the largest magnitude. Each
        // dequantises to 31 * (2 * 127 + 1) = 7905, with no 1 taken off because 31 is odd.
        in[i] = (i * 7) % 3 == 0 ? -127 : 127;
        const int32_t rec = (in[i] < 0 ? -1 : 1) * 31 * 255;
        F[i] = rec;
    }
    iRowCol8x8f(in, out, 0, rows.edge(), rows.inner());
    ReferenceIdct(F, g);
    // Within the ten-bit constants' precision of the reference over 64 terms of 7,905: a wrapped
    // 32-bit product would be off by millions.
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(out[i], g[i], 64.0) << i;
}

TEST(H26xInverseDct, TheChosenFormEqualsTheFullTransformInItsOrder) {
    // The reduced forms give what the full kernel gives with the missing inputs zero; 8x4 runs
    // columns first, the others rows first.
    const Rows rows(6);
    std::mt19937 rng(5);
    for (int b = 0; b < 3000; ++b) {
        const int R = static_cast<int>(rng() % 8), C = static_cast<int>(rng() % 8);
        int16_t raster[64] = {};
        for (int row = 0; row <= R; ++row)
            for (int column = 0; column <= C; ++column) raster[8 * row + column] = static_cast<int16_t>(rng() % 255) - 127;
        // The random fill may leave the last row or column all zero, so the corner is forced. It
        // also guarantees at least one nonzero coefficient, so n below is never 0.
        raster[8 * R + C] = 5;  // R and C are the real largest row and column
        raster[8 * R] = raster[8 * R] ? raster[8 * R] : 3;
        raster[C] = raster[C] ? raster[C] : 3;
        int16_t scanned[64] = {};
        int n = 0;
        // Puts the block in scan order and sets n to one past the last nonzero position, the count
        // that the inverse functions take. A block whose single nonzero value is the first has n =
        // 1.
        for (int k = 0; k < 64; ++k) {
            scanned[k] = raster[kH26xZigZag[k]];
            if (scanned[k]) n = k + 1;
        }
        for (int intra : {0, 1}) {
            int16_t expect[64], fromScan[64], fromRaster[64], rasterCopy[64];
            int16_t in[64];
            std::copy(raster, raster + 64, in);
            // An intra first coefficient is a level from 1 to 254. The scanned copy has to get the
            // same value, or the scan and raster paths would be given different blocks.
            if (intra) in[0] = static_cast<int16_t>(1 + rng() % 254);
            scanned[0] = in[0];
            // The raster function works on its own copy, so in still holds the original
            // coefficients for the comparisons further down.
            std::copy(in, in + 64, rasterCopy);
            // The expected path for each shape: a lone first coefficient uses the fill; more than
            // four rows with at most four columns runs columns first; more than four of both
            // follows the R < C rule; four rows or fewer run rows first, even when R is below C,
            // as with R = 2 and C = 5. The reference passes 7, 7 where the order is fixed, so that
            // the full kernel reads the whole block.
            if (n == 1) {
                Mr_LaForgeS16(in[0], expect, intra, 6);
            } else if (R > 3 && C <= 3) {
                iColRow8x8f1S16(in, expect, intra, 7, 7, rows.edge(), rows.inner());
            } else if (R > 3 && C > 3) {
                iDct8x8fS16(in, expect, intra, R, C, rows.edge(), rows.inner());
            } else {
                iRowCol8x8f1S16(in, expect, intra, 7, 7, rows.edge(), rows.inner());
            }
            H263InverseFromScan(scanned, fromScan, n, R, C, intra, 6, rows.edge(), rows.inner());
            H263InverseFromRaster(rasterCopy, fromRaster, n, R, C, intra, 6, rows.edge(), rows.inner());
            for (int i = 0; i < 64; ++i) {
                ASSERT_EQ(fromScan[i], expect[i]) << "R " << R << " C " << C << " intra " << intra;
                ASSERT_EQ(fromRaster[i], expect[i]) << "R " << R << " C " << C << " intra " << intra;
            }
            // The B and H.261 functions are checked on inter blocks. Their expected result is rows
            // first for every shape, so a tall narrow block may differ here from the ordinary
            // H.263 path above, which goes columns first.
            if (!intra) {
                int16_t b[64];
                H263InverseBFromScan(scanned, b, n, R, C, 6, rows.edge(), rows.inner());
                int16_t full[64];
                if (n == 1)
                    Mr_LaForgeS16(in[0], full, 0, 6);
                else
                    iRowCol8x8f1S16(in, full, 0, 7, 7, rows.edge(), rows.inner());
                for (int i = 0; i < 64; ++i) ASSERT_EQ(b[i], full[i]) << "B R " << R << " C " << C;
                int32_t wideScan[64], wide[64], wideRaster[64], wideFull[64];
                for (int i = 0; i < 64; ++i) wideScan[i] = scanned[i], wideRaster[i] = in[i];
                H261InverseFromScan(wideScan, wide, n, R, C, 0, 6, rows.edge(), rows.inner());
                if (n == 1)
                    Mr_LaForge(in[0], wideFull, 0, 6);
                else
                    iRowCol8x8f(wideRaster, wideFull, 0, rows.edge(), rows.inner());
                for (int i = 0; i < 64; ++i) ASSERT_EQ(wide[i], wideFull[i]) << "H.261 R " << R << " C " << C;
            }
        }
    }
}

struct ForwardTables {
    // Product tables that replace multiplications in the forward transform, each covering a fixed
    // range on both sides of zero: 512, 1024 and 2048 steps, and 4096 for the levels. As in Rows,
    // the accessors point at the middle entry, so the signed value is the index.
    std::vector<float> t1 = std::vector<float>(1024), t2 = std::vector<float>(2048), t4 = std::vector<float>(4096);
    std::vector<int8_t> levels = std::vector<int8_t>(8192);
    ForwardTables() {
        for (int k = -512; k < 512; ++k) t1[k + 512] = static_cast<float>(k) * 0.49039263f;
        for (int k = -1024; k < 1024; ++k) t2[k + 1024] = static_cast<float>(k) * 0.46193975f;
        for (int k = -2048; k < 2048; ++k) t4[k + 2048] = static_cast<float>(k) * 0.35355338f;
        for (int k = -4096; k < 4096; ++k) levels[k + 4096] = static_cast<int8_t>(std::clamp(k / 16, -127, 127));
    }
    const float* T1() const { return t1.data() + 512; }
    const float* T2() const { return t2.data() + 1024; }
    const float* T4() const { return t4.data() + 2048; }
    const int8_t* L() const { return levels.data() + 4096; }
};

TEST(H26xForwardDct, CoefficientsAreWithinOneOfTheTruncatedDct) {
    const ForwardTables t;
    std::mt19937 rng(172);
    for (int b = 0; b < 4000; ++b) {
        // Even blocks hold pixels from 0 to 255 and odd ones differences from -255 to 255, the two
        // kinds of input a forward transform gets.
        const bool difference = b % 2 == 1;
        int16_t in[64];
        int32_t wideIn[64];
        double f[64], F[64];
        for (int i = 0; i < 64; ++i) {
            in[i] = static_cast<int16_t>(difference ? static_cast<int>(rng() % 511) - 255 : static_cast<int>(rng() % 256));
            if (b % 50 == 0) in[i] = difference ? (i % 2 ? 255 : -255) : 255;  // the tables' extremes
            wideIn[i] = in[i];
            f[i] = in[i];
        }
        ReferenceDct(f, F);
        int16_t out[64], four[64];
        int32_t wide[64];
        // Quantiser 1 with the intra argument 0 stores plain coefficients, so the output can be
        // set beside the reference directly. The 16-bit and 32-bit versions must agree exactly,
        // not merely within the tolerance.
        RowCol8x8S16(in, out, 1, 0, t.T1(), t.T2(), t.T4(), t.L());
        RowCol8x8(wideIn, wide, 1, 0, t.T1(), t.T2(), t.T4(), t.L());
        RowCol4x4S16(in, four, 1, 0, t.T1(), t.T2(), t.T4(), t.L());
        for (int i = 0; i < 64; ++i) {
            // The kernel's results are held against the reference cut towards zero, not rounded.
            // The tolerance of 1 covers table products in single precision that fall just on the
            // other side of a whole number.
            const double want = std::trunc(F[i]);
            ASSERT_LE(std::abs(out[i] - want), 1.0) << "block " << b << " at " << i << ": " << F[i];
            ASSERT_EQ(wide[i], out[i]);
            // The 4x4 form reads all 64 samples but keeps just the lowest four frequencies each
            // way; the other 48 outputs must be written as zeros.
            if (i / 8 < 4 && i % 8 < 4)
                ASSERT_LE(std::abs(four[i] - want), 1.0) << "4x4 block " << b << " at " << i;
            else
                ASSERT_EQ(four[i], 0);
        }
        // Quantisers above 7 store the level table's entries; 7 and below the raw coefficients.
        int16_t coarse[64], fine[64];
        // 8 and 7 are the values on either side of the switch. For a coefficient of 40, q 8 stores
        // the table's 2 while q 7 stores 40 itself.
        RowCol8x8S16(in, coarse, 8, 0, t.T1(), t.T2(), t.T4(), t.L());
        RowCol8x8S16(in, fine, 7, 0, t.T1(), t.T2(), t.T4(), t.L());
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(fine[i], out[i]);
            ASSERT_EQ(coarse[i], t.L()[out[i]]);
        }
    }
}

TEST(H26xForwardDct, TheIntraDcIsTheMeanClampedTo1Through254) {
    const ForwardTables t;
    for (int v : {0, 1, 2, 100, 128, 253, 254, 255}) {
        // One quantiser from each side of the switch at 7, so the intra first coefficient must
        // bypass the level table at both. A flat block of v has a first coefficient of 8v, and
        // dividing by 8 returns v; 0 is raised to 1 and 255 lowered to 254.
        for (int q : {5, 12}) {
            int16_t in[64], out[64];
            std::fill(in, in + 64, static_cast<int16_t>(v));
            RowCol8x8S16(in, out, q, 1, t.T1(), t.T2(), t.T4(), t.L());
            EXPECT_EQ(out[0], std::clamp(v, 1, 254)) << v;
            for (int i = 1; i < 64; ++i) ASSERT_EQ(out[i], 0) << v << " at " << i;
        }
    }
}

TEST(H26xScans, ForwardAndInverseScansAndTheirRestrictedForms) {
    int16_t raster[64], scanned[64], back[64];
    // Each value is 100 plus its raster position, so a scanned value names where it came from: 108
    // is row 1, column 0; 116 is row 2, column 0; and 155 is row 6, column 7.
    for (int i = 0; i < 64; ++i) raster[i] = static_cast<int16_t>(100 + i);
    ZigZagBlockS16(raster, scanned);
    EXPECT_EQ(scanned[2], 108);
    EXPECT_EQ(scanned[3], 116);
    EXPECT_EQ(scanned[61], 155);
    IZigZagBlock8x8S16(scanned, back);
    EXPECT_TRUE(std::equal(raster, raster + 64, back));
    int32_t wide[64], wideScanned[64], wideBack[64];
    for (int i = 0; i < 64; ++i) wide[i] = raster[i];
    ZigZagBlock(wide, wideScanned);
    IZigZagBlock8x8(wideScanned, wideBack);
    EXPECT_TRUE(std::equal(wide, wide + 64, wideBack));
    // The 4x4 scan: positions outside rows 0-3 by columns 0-3 become 0, and 25..63 stay.
    int16_t four[64];
    // Filled with -1 to tell positions that the scan sets to 0 from those it never writes.
    std::fill(four, four + 64, -1);
    ZigZag4x4BlockS16(raster, four);
    for (int k = 0; k < 64; ++k) {
        const int z = kH26xZigZag[k];
        const bool inside = z / 8 < 4 && z % 8 < 4;
        // Scan position 24 is row 3, column 3, the last one inside the 4 x 4 corner, so the scan
        // can stop there. Of its 25 positions, 16 lie inside and the 9 listed below fall outside
        // and are zeroed.
        const int expect = k >= 25 ? -1 : inside ? raster[z] : 0;
        EXPECT_EQ(four[k], expect) << k;
        if (k < 25 && !inside) {
            EXPECT_TRUE(k == 10 || k == 14 || k == 15 || k == 16 || (k >= 19 && k <= 23)) << k;
        }
    }
    // The restricted inverse scans leave the raster positions outside their area.
    struct Area {
        // The three 16-bit scans share this signature, so one loop checks them all against their
        // areas.
        void (*scan)(const int16_t*, int16_t*);
        int rows, columns;
    };
    const Area areas[] = {{IZigZagBlock8x4S16, 8, 4}, {IZigZagBlock4x8S16, 4, 8}, {IZigZagBlock4x4S16, 4, 4}};
    for (const Area& a : areas) {
        int16_t out[64];
        // -7 cannot be mistaken for data, which runs from 100 to 163. Outside its area a scan must
        // leave it in place, so a caller needing zeros there has to clear the block beforehand.
        std::fill(out, out + 64, -7);
        a.scan(scanned, out);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(out[i], i / 8 < a.rows && i % 8 < a.columns ? raster[i] : -7) << a.rows << "x" << a.columns;
    }
    int32_t out4x8[64], out4x4[64];
    std::fill(out4x8, out4x8 + 64, -7);
    std::fill(out4x4, out4x4 + 64, -7);
    // The 32-bit versions are held to the same rule, with their input taken from the full 32-bit
    // scan above.
    IZigZagBlock4x8(wideScanned, out4x8);
    IZigZagBlock4x4(wideScanned, out4x4);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(out4x8[i], i / 8 < 4 ? wide[i] : -7);
        EXPECT_EQ(out4x4[i], i / 8 < 4 && i % 8 < 4 ? wide[i] : -7);
    }
}

}  // namespace
