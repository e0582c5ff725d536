// The inverse transforms: DC-only blocks at every level, the full transform against the
// real-valued one, the column code's shortcuts (a larger next index gives the same samples),
// field and quarter size against full size, the one-pass window, and the vector family's
// clamped bytes against the scalar samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tests/codecs/image/dv/dv_test_support.h"

namespace {

// A segment context of 4:1:1 (30 blocks in the ring) with every block's coefficients given.
struct Ring {
    DVDecoSegmentContext ctx;
    explicit Ring(int quarterCount = 20) {
        dvtest::Engine e(FourCC("dvc "), kDV2vuyFormat);
        DctModeCacheEntry modes[2];
        std::vector<UInt8> pic(16);
        InitDecodeStructures(&e.g, &ctx, modes, pic.data(), 1440);
        // Quarter size averages neighbouring samples only in the blocks before this ring index and
        // leaves them in the even elements; the later blocks keep eight samples a line. The
        // default 20 exercises both kinds in one ring, while 30 makes every block an averaged one.
        ctx.dctCountAverage = static_cast<UInt8>(quarterCount);
    }
    // Tests number blocks by their links rather than by array position, because the count above is
    // compared with the place along the ring. Nth(0) is block[0].
    DCTBlockRecord& Nth(int n) {  // n-th block along the ring
        DCTBlockRecord* b = &ctx.block[0];
        for (int i = 0; i < n; ++i) b = b->nextDCT;
        return *b;
    }
};

// The real-valued transform of a block (Part of the format: the scale factors folded into the
// weights), FS samples.
void Reference(const DCTBlockRecord& b, double out[64]) {
    // Eight-point cosine basis for frequency k at sample n, divided by the scale the weights
    // already hold. For k = 4 this gives 1 at n = 0 and -1 at n = 1.
    auto c = [](int k, int n) {
        if (k == 0) return 1.0;
        const double sigma[8] = {1, std::cos(M_PI / 16), std::cos(M_PI / 8), std::cos(3 * M_PI / 16),
                                 std::cos(M_PI / 4), std::cos(3 * M_PI / 16), std::cos(M_PI / 8), std::cos(M_PI / 16)};
        return std::cos((2 * n + 1) * k * M_PI / 16) / sigma[k];
    };
    // Four-point counterpart for the 2-4-8 columns. Its divisors do not mirror around the middle
    // as sigma does, so the two tables cannot be shared.
    auto a = [](int k, int m) {
        if (k == 0) return 1.0;
        const double tau[4] = {1, std::cos(M_PI / 8), std::cos(M_PI / 4), std::cos(3 * M_PI / 8)};
        return std::cos((2 * m + 1) * k * M_PI / 8) / tau[k];
    };
    double lines[8][8];
    for (int h = 0; h < 8; ++h) {
        // Columns go first, so lines[y][h] still holds horizontal frequencies h until the row pass
        // below.
        if (b.dctMode == 0) {
            for (int y = 0; y < 8; ++y) {
                double s = 0;
                for (int v = 0; v < 8; ++v) s += b.coef[8 * v + h] * c(v, y);
                lines[y][h] = s;
            }
        } else {
            // Rows 0 to 3 carry the sum of each line pair and rows 4 to 7 the difference, so S + D
            // gives the even line and S - D the odd one. With no difference both lines come out
            // equal.
            for (int m = 0; m < 4; ++m) {
                double S = 0, D = 0;
                for (int v = 0; v < 4; ++v) {
                    S += b.coef[8 * v + h] * a(v, m);
                    D += b.coef[8 * (v + 4) + h] * a(v, m);
                }
                lines[2 * m][h] = S + D;
                lines[2 * m + 1][h] = S - D;
            }
        }
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int h = 0; h < 8; ++h) s += lines[y][h] * c(h, x);
            // A DC of 320 alone passes both stages unchanged and gives 128 + 320 / 64 = 133
            // everywhere.
            out[8 * y + x] = 128 + s / 64;
        }
}

// Coefficients, mode and next index, keeping the ring's links.
void CopyBlock(DCTBlockRecord& to, const DCTBlockRecord& from) {
    // Assigning the whole record would also copy nextDCT, and the target's ring would then lead
    // into the source's blocks.
    std::memcpy(to.coef, from.coef, sizeof to.coef);
    to.dctMode = from.dctMode;
    to.coefIndex = from.coefIndex;
}

// Here n is the next index, one past the last scan position filled: n = 1 leaves DC only, n = 64
// fills the block.
void RandomBlock(std::mt19937& rng, DCTBlockRecord& b, int mode, int n, int dcRange = 4000, int acRange = 600) {
    for (SInt16& v : b.coef) v = 0;
    const UInt8* scan = sgkZigZagToDirectAreaArray + 64 * mode;
    // The cast to int comes before the subtraction, since the generator's result is unsigned and
    // would wrap instead of going negative. The default range is -4000 to 3999.
    b.coef[0] = static_cast<SInt16>(static_cast<int>(rng() % (2 * dcRange)) - dcRange);
    // The second 64 scan entries serve mode 1. The mask keeps the position, as the entries carry
    // other data in their upper bits.
    for (int i = 1; i < n; ++i)
        b.coef[scan[i] & 63] = static_cast<SInt16>(static_cast<int>(rng() % (2 * acRange + 1)) - acRange);
    b.dctMode = static_cast<UInt8>(mode);
    b.coefIndex = static_cast<UInt8>(n);
}

TEST(DVTransform, DCOnlyBlocksAtEveryLevel) {
    for (int d : {-256, -3, -2, -1, 0, 1, 2, 127, 255}) {
        for (int mode = 0; mode < 2; ++mode) {
            struct Level {
                DVIDCTProc proc;
                int samples;
            } levels[] = {{IDCT_FS, 64}, {IDCT_HS, 32}, {IDCT_QS, 32}, {IDCT_QS_LQ, 32}};
            for (const Level& l : levels) {
                Ring r;
                for (DCTBlockRecord& b : r.ctx.block) {
                    for (SInt16& v : b.coef) v = 0;
                    b.coef[0] = static_cast<SInt16>(32 * d);
                    b.dctMode = static_cast<UInt8>(mode);
                    b.coefIndex = 1;
                }
                l.proc(&r.ctx);
                // The DC contributes 32d / 64 = d / 2, with halves rounded up: d = 1 gives 129, d
                // = -3 gives 127. Integer division would truncate towards zero and miss the
                // negative cases. d = 255 gives 256, so the scalar samples are not clamped to
                // bytes.
                const int want = 128 + static_cast<int>(std::floor((d + 1) / 2.0));
                for (int i = 0; i < l.samples; ++i) ASSERT_EQ(r.Nth(0).coef[i], want) << d << " " << mode;
                // The last block shows that the transform went along the whole ring, and with the
                // default count it is one that quarter size does not average.
                EXPECT_EQ(r.Nth(29).coef[0], want);
            }
        }
    }
}

TEST(DVTransform, FullSizeNearTheRealTransform) {
    std::mt19937 rng(11);
    double worst = 0;
    for (int round = 0; round < 300; ++round) {
        Ring r;
        double ref[30][64];
        for (int i = 0; i < 30; ++i) {
            RandomBlock(rng, r.Nth(i), i % 2, 1 + static_cast<int>(rng() % 64));
            // The reference has to be taken first, because the transform overwrites the
            // coefficients with samples.
            Reference(r.Nth(i), ref[i]);
        }
        IDCT_FS(&r.ctx);
        for (int i = 0; i < 30; ++i)
            for (int p = 0; p < 64; ++p) worst = std::max(worst, std::abs(r.Nth(i).coef[p] - ref[i][p]));
    }
    EXPECT_LE(worst, 1.05);  // the integer steps within 0.55 of it, then rounded
}

// Trailing zeros inside the next index change nothing: the shortcuts equal the full transform.
TEST(DVTransform, ColumnCodeShortcutsAreExact) {
    std::mt19937 rng(5);
    struct Level {
        DVIDCTProc proc;
        int step;  // quarter size: the even elements hold the samples
    } levels[] = {{IDCT_FS, 1}, {IDCT_HS, 1}, {IDCT_QS, 2}};
    for (const auto& [proc, step] : levels) {
        for (int round = 0; round < 100; ++round) {
            Ring a, b;
            for (int i = 0; i < 30; ++i) {
                // Modes change every three blocks, so the transform meets runs of one mode as well
                // as switches.
                RandomBlock(rng, a.Nth(i), (i / 3) % 2, 1 + static_cast<int>(rng() % 40));
                CopyBlock(b.Nth(i), a.Nth(i));
                // Index 64 rules out any shortcut based on trailing zeros, which makes b the full
                // computation for the same coefficients.
                b.Nth(i).coefIndex = 64;
            }
            proc(&a.ctx);
            proc(&b.ctx);
            for (int i = 0; i < 30; ++i)
                for (int p = 0; p < 32; p += step) ASSERT_EQ(a.Nth(i).coef[p], b.Nth(i).coef[p]) << i << " " << p;
        }
    }
}

TEST(DVTransform, FieldAndQuarterSizeFromTheSameLines) {
    std::mt19937 rng(3);
    for (int round = 0; round < 100; ++round) {
        Ring full, field, quarter(30);
        for (int i = 0; i < 30; ++i) {
            RandomBlock(rng, full.Nth(i), i % 2, 1 + static_cast<int>(rng() % 64));
            CopyBlock(field.Nth(i), full.Nth(i));
            CopyBlock(quarter.Nth(i), full.Nth(i));
        }
        IDCT_FS(&full.ctx);
        IDCT_HS(&field.ctx);
        IDCT_QS(&quarter.ctx);
        for (int i = 0; i < 30; ++i) {
            const SInt16* f = full.Nth(i).coef;
            for (int k = 0; k < 4; ++k)
                for (int x = 0; x < 8; ++x) {
                    // Field size: the first field's lines (8x8: the even lines) exactly.
                    ASSERT_EQ(field.Nth(i).coef[8 * k + x], f[16 * k + x]);
                }
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 4; ++j) {
                    const double mean = (f[16 * k + 2 * j] + f[16 * k + 2 * j + 1]) / 2.0;
                    // Equality cannot be asked for: the mean of two integer samples may end in a
                    // half, such as 130.5.
                    ASSERT_LE(std::abs(quarter.Nth(i).coef[8 * k + 2 * j] - mean), 1.0);
                }
        }
    }
}

// 2-4-8 difference coefficients only: the two lines of each pair lie opposite around 128.
TEST(DVTransform, DifferenceOnlyBlocksSplitTheFields) {
    Ring r;
    for (DCTBlockRecord& b : r.ctx.block) {
        for (SInt16& v : b.coef) v = 0;
        b.coef[0] = 0;
        b.coef[32] = 640;  // row 4: the difference's DC
        // The difference runs from 440 / 64 to 840 / 64 across the line, about 6.9 to 13.1. It
        // never comes near zero, which the EXPECT_NE below depends on.
        b.coef[33] = -200;
        b.dctMode = 1;
        b.coefIndex = 4;
    }
    IDCT_FS(&r.ctx);
    const SInt16* c = r.Nth(0).coef;
    for (int m = 0; m < 4; ++m)
        for (int x = 0; x < 8; ++x) {
            // Rounding halves up is not symmetric: 1.5 becomes 2 but -1.5 becomes -1, so the two
            // distances may differ by 1.
            EXPECT_NEAR(c[8 * (2 * m) + x] - 128, 128 - c[8 * (2 * m + 1) + x], 1);
            EXPECT_NE(c[8 * (2 * m) + x], 128);
        }
}

TEST(DVTransform, OnePassLevelEqualsQuarterSizeOnItsWindow) {
    std::mt19937 rng(9);
    for (int round = 0; round < 100; ++round) {
        Ring lq, qs;
        for (int i = 0; i < 30; ++i) {
            const int mode = i % 2;
            // Next indexes stop at 12 or 6, so the coefficients stay within scan indexes 1 to 11
            // (2-4-8) or 1 to 5 (8x8), those the one-pass decoder fills.
            RandomBlock(rng, qs.Nth(i), mode, 1 + static_cast<int>(rng() % (mode ? 12 : 6)));
            // Only the copy is overwritten below; qs keeps its zeros there. Equal samples
            // therefore show that the one-pass transform ignores those positions.
            CopyBlock(lq.Nth(i), qs.Nth(i));
            // What the one-pass decoder leaves outside its window: anything.
            for (int p : {3, 4, 5, 6, 7, 24, 25, 26, 27, 56, 57, 58, 59, 60, 61, 62, 63}) lq.Nth(i).coef[p] = 0x5A5A;
        }
        IDCT_QS_LQ(&lq.ctx);
        IDCT_QS(&qs.ctx);
        for (int i = 0; i < 30; ++i) {
            const bool quarter = i < 20;
            for (int k = 0; k < 4; ++k)
                for (int x = 0; x < 8; x += quarter ? 2 : 1)
                    ASSERT_EQ(lq.Nth(i).coef[8 * k + x], qs.Nth(i).coef[8 * k + x]) << i << " " << k << " " << x;
        }
    }
}

// Vector transforms: the scalar samples clamped to bytes, FS/HS in place, QS in pairs.
TEST(DVTransform, VectorFamilyGivesClampedScalarSamples) {
    std::mt19937 rng(21);
    struct Level {
        DVIDCTProc scalar, vector;
        bool quarter;
    } levels[] = {{IDCT_FS, vec_IDCT_FS, false},
                  {IDCT_HS, vec_IDCT_HS, false},
                  {IDCT_QS, vec_IDCT_QS, true},
                  {IDCT_QS_LQ, vec_IDCT_QS_LQ, true}};
    for (const Level& l : levels) {
        for (int round = 0; round < 100; ++round) {
            Ring s(30), v(30);
            for (int i = 0; i < 30; ++i) {
                // Both blocks of a pair share a mode, matching the pairs in which the vector
                // quarter size stores its output.
                const int mode = (i / 2) % 2;
                const int n = l.scalar == IDCT_QS_LQ ? 1 + static_cast<int>(rng() % (mode ? 12 : 6))
                                                     : 1 + static_cast<int>(rng() % 64);
                // DC alone moves a sample at most about 78 from 128, so values outside 0 to 255,
                // which exercise the clamp, need the AC terms too.
                RandomBlock(rng, s.Nth(i), mode, n, 5000, 400);
                CopyBlock(v.Nth(i), s.Nth(i));
            }
            l.scalar(&s.ctx);
            l.vector(&v.ctx);
            auto clamp = [](int x) { return x < 0 ? 0 : x > 255 ? 255 : x; };
            for (int i = 0; i < 30; ++i) {
                // The vector code packs byte samples into the coefficient storage, so a full-size
                // block takes only the first 32 of its 64 elements.
                const UInt8* bytes = reinterpret_cast<const UInt8*>(v.Nth(i).coef);
                if (!l.quarter) {
                    const int n = l.scalar == IDCT_FS ? 64 : 32;
                    for (int p = 0; p < n; ++p) ASSERT_EQ(bytes[p], clamp(s.Nth(i).coef[p])) << i << " " << p;
                } else if (i % 2 == 0) {
                    for (int k = 0; k < 4; ++k)
                        for (int j = 0; j < 4; ++j) {
                            // For k = 1 and j = 2, byte 10 comes from element 12 of block i and
                            // byte 14 from element 12 of block i + 1.
                            ASSERT_EQ(bytes[8 * k + j], clamp(s.Nth(i).coef[8 * k + 2 * j]));
                            ASSERT_EQ(bytes[8 * k + 4 + j], clamp(s.Nth(i + 1).coef[8 * k + 2 * j]));
                        }
                }
            }
        }
    }
}

}  // namespace
