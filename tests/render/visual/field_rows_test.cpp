// The de-interlacer's in-memory rows: the AVX2 mix row against the plain one, for every pair of field values
// and at lengths that leave a tail, and the plain row against the combiner's float average written out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "host/core/processor.h"
#include "render/visual/field_rows.h"

namespace {

TEST(FieldRows, TheMixRowsGiveTheCombinersAverageForEveryPairOfValuesAndEveryTail) {
    std::vector<std::pair<const char*, VYFieldMixRow>> rows = {{"plain", VYFieldMixRowPlain}};
    if (kVYFieldMixRowAVX2 != nullptr && (VYProcessorFeatures() & kVYProcessorAVX2) != 0)
        rows.emplace_back("avx2", kVYFieldMixRowAVX2);
    // Line pairs (a, a) and (b, b): every pair of field values once.
    std::vector<UInt8> a(65536), b(65536), want(65536);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = UInt8(i & 255);
        b[i] = UInt8(i >> 8);
        // Each value times the float nearest 1/255, halved, summed in float, times 255 to the nearest even.
        const volatile float c = float(a[i]) * (1.0f / 255.0f), d = float(b[i]) * (1.0f / 255.0f);
        const volatile float half0 = c * 0.5f, half1 = d * 0.5f;
        const volatile float sum = half0 + half1;
        const volatile float scaled = sum * 255.0f;
        want[i] = UInt8(std::nearbyint(scaled));
    }
    std::mt19937 rng(3);
    for (auto [name, row] : rows) {
        SCOPED_TRACE(name);
        std::vector<UInt8> got(a.size());
        row(a.data(), a.data(), b.data(), b.data(), got.data(), a.size());
        EXPECT_EQ(got, want);
        // Random lines of every length up to 70 (the wide row's tail): each byte from the two line means.
        for (size_t n = 0; n < 70; ++n) {
            std::vector<UInt8> lines[4];
            for (auto& l : lines) {
                l.resize(n + 1);
                for (auto& v : l)
                    v = UInt8(rng());
            }
            std::vector<UInt8> out(n + 1, 0xA5);
            row(lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data(), out.data(), n);
            for (size_t i = 0; i < n; ++i) {
                const size_t pair =
                    VYFieldMean(lines[0][i], lines[1][i]) + 256 * VYFieldMean(lines[2][i], lines[3][i]);
                ASSERT_EQ(out[i], want[pair]) << n << " " << i;
            }
            EXPECT_EQ(out[n], 0xA5) << n;  // nothing written past the row
        }
    }
}

}  // namespace
