// The unscaled-width ARGB walk of the YUV converters: each vector variant against the plain one, byte for
// byte, on random samples, tables and dither, with restart limits that stop a run inside the row; each case
// takes either a random pin table (which no 256-entry span covers) or one shaped as the scaling codec's (a
// run of one value, a ramp, a run of another), which the permute walk reads through its span, by turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/base/transfer/yuv_rgb_walk.h"
#include "tests/support/kernel_check.h"

namespace {

// Buffers: 0 luma, 1 Cb, 2 Cr, 3 the pin table, 4 the four chroma tables, 5 dither, 6 whether the pin table
// is shaped; outputs: 0 the pixels, 1 the walk's report (groups run, offsets, dither and output moved).
constexpr size_t kPinSize = 2560, kPinZero = 1024;  // as the scaling codec lays its pin table out
constexpr size_t kChromaEntries = 560, kChromaZero = 24 + 128;

// A pin table shaped as the scaling codec's: `below` up to index `first`, then `width` random entries,
// then `above`, indices relative to the pointer the walk gets (24 before index 0).
void ShapePin(uint8_t* pinAtWalk, std::mt19937& rng, int first, int width, uint8_t below, uint8_t above) {
    for (int i = -static_cast<int>(kPinZero) + 24; i < static_cast<int>(kPinSize - kPinZero) + 24; ++i)
        pinAtWalk[i] = i < first ? below : i < first + width ? static_cast<uint8_t>(rng()) : above;
}

KernelCheck<YUVWalkKernels> WalkCheck(const char* name, YUVWalkProc YUVWalkKernels::*proc, int lumaStep,
                                      int chromaStep, bool signedChroma = false) {
    KernelCheck<YUVWalkKernels> c;
    c.name = name;
    c.make = [lumaStep, chromaStep](std::mt19937& rng, size_t count, size_t misalign) {
        // `count` groups of two pixels.
        KernelData d;
        d.count = count;
        d.in.emplace_back(count * 2 * lumaStep + 16, misalign);
        d.in.emplace_back(count * chromaStep + 16, misalign);
        d.in.emplace_back(count * chromaStep + 16, misalign + 1);
        d.in.emplace_back(kPinSize, 0);
        d.in.emplace_back(4 * kChromaEntries * 2, 0);
        d.in.emplace_back(count * 2 + 16, misalign);
        for (KernelBuffer& b : d.in)
            b.Fill(rng);
        const bool shapedPin = rng() & 1;
        d.in.emplace_back(1, 0);
        d.in[6].data()[0] = shapedPin;
        // Contributions within +-300 and dither within 0..48 keep every pin index inside the table.
        auto* tables = reinterpret_cast<int16_t*>(d.in[4].data());
        for (size_t i = 0; i < 4 * kChromaEntries; ++i)
            tables[i] = static_cast<int16_t>(static_cast<int>(rng() % 601) - 300);
        for (size_t i = 0; i < d.in[5].size(); ++i)
            d.in[5].data()[i] = static_cast<uint8_t>(rng() % 49);
        // From a random start, 140 to 254 entries wide (with the runs' ends, the widest a span takes).
        if (shapedPin)
            ShapePin(d.in[3].data() + kPinZero - 24, rng, static_cast<int>(rng() % 60), 140 + rng() % 115,
                     static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
        d.out.emplace_back(count * 8, misalign);
        d.out.emplace_back(64, 0);
        d.out[0].Fill(rng);
        std::memset(d.out[1].data(), 0, 64);
        return d;
    };
    c.run = [proc, signedChroma](const YUVWalkKernels& t, KernelData& d) {
        const bool shapedPin = d.in[6].data()[0] != 0;
        const auto* tables = reinterpret_cast<const int16_t*>(d.in[4].data());
        // Signed chroma reads its tables from a pointer moved half their range on.
        const size_t zero = kChromaZero + (signedChroma ? 128 : 0);
        // A limit some way into the dither, so that some runs stop before their groups are done.
        const size_t limitAt = d.count * 2 * 3 / 4 + 5;
        YUVWalkRecord w{d.in[3].data() + kPinZero - 24,
                        tables + zero,
                        tables + kChromaEntries + zero,
                        tables + 2 * kChromaEntries + zero,
                        tables + 3 * kChromaEntries + zero,
                        d.in[0].data(),
                        d.in[1].data(),
                        d.in[2].data(),
                        0,
                        0,
                        d.in[5].data(),
                        d.in[5].data() + limitAt,
                        d.out[0].data(),
                        nullptr,
                        0};
        uint8_t span[256];
        const bool spanned = YUVWalkPinSpan(w.pin, w.cbToBlue, w.cbToGreen, w.crToRed, w.crToGreen,
                                            signedChroma, w.dither, w.limit, span, &w.pinLow);
        // The shaped tables always reduce to a span and the random ones never.
        EXPECT_EQ(spanned, shapedPin);
        if (spanned) w.pinSpan = span;
        const int32_t ran = (t.*proc)(&w, static_cast<int32_t>(d.count));
        const int64_t report[5] = {ran, w.lumaAt, w.chromaAt, w.dither - d.in[5].data(),
                                   w.out - d.out[0].data()};
        std::memcpy(d.out[1].data(), report, sizeof report);
    };
    c.timingCount = 960;  // a 1080p row
    return c;
}

TEST(YUVWalkKernels, EveryVariantMatchesThePlainOne) {
    const std::vector<KernelCheck<YUVWalkKernels>> checks = {
        WalkCheck("4:1:0", &YUVWalkKernels::k410, 2, 1),
        WalkCheck("4:2:0", &YUVWalkKernels::k420, 1, 1),
        WalkCheck("4:2:2 unsigned", &YUVWalkKernels::k422Unsigned, 2, 4),
        WalkCheck("4:2:2 signed", &YUVWalkKernels::k422Signed, 2, 4, true),
    };
    CheckKernelFamily<YUVWalkKernels>(YUVWalkFamily(), checks);
}

}  // namespace

// The span stands for the pin table at every index a walk can form: luma 0..255, a dither byte of the
// walked range and a component's contribution (green sums two) over the chroma a sample can hold.
TEST(YUVWalkKernels, PinSpanStandsForThePinTable) {
    std::vector<uint8_t> pinTable(kPinSize);
    uint8_t* pin = pinTable.data() + kPinZero - 24;
    std::vector<int16_t> tables(4 * kChromaEntries);
    std::vector<uint8_t> dither(4096);
    struct Case {
        const char* name;
        int first, width;  // of the pin table's ramp
        int contribution;  // the chroma tables' reach either way
        int ditherTop;     // dither bytes 0..ditherTop
        bool signedChroma;
        bool spans;
    } cases[] = {
        {"a ramp of 220 as for video range", 40, 220, 230, 48, false, true},
        {"a ramp of 254 (with the runs' two ends, 256 entries)", 24, 254, 230, 48, false, true},
        {"a ramp of 255", 24, 255, 230, 48, false, false},
        {"signed chroma", 0, 200, 150, 24, true, true},
        {"contributions past the 16-bit reach", 24, 200, 9000, 48, false, false},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapePin(pin, rng, c.first, c.width, 3, 250);
        // The ramp's first and last entries differ from the runs around them, so the span is exact.
        pin[c.first] = 4;
        pin[c.first + c.width - 1] = 249;
        const size_t zero = kChromaZero + (c.signedChroma ? 128 : 0);
        const int lowChroma = c.signedChroma ? -128 : 0;
        for (int k = 0; k < 4; ++k)
            for (int v = lowChroma; v < lowChroma + 256; ++v)
                tables[k * kChromaEntries + zero + v] =
                    static_cast<int16_t>((v - lowChroma) * 2 * c.contribution / 255 - c.contribution);
        for (auto& b : dither)
            b = static_cast<uint8_t>(rng() % (c.ditherTop + 1));
        const int16_t* t[4];
        for (int k = 0; k < 4; ++k)
            t[k] = tables.data() + k * kChromaEntries + zero;
        uint8_t span[256];
        int32_t low = 0;
        const bool spans = YUVWalkPinSpan(pin, t[0], t[1], t[2], t[3], c.signedChroma, dither.data(),
                                          dither.data() + dither.size() - 6, span, &low);
        ASSERT_EQ(spans, c.spans);
        if (!spans) continue;
        // Green reaches twice as far as the others.
        for (int i = -2 * c.contribution; i <= 255 + c.ditherTop + 2 * c.contribution; ++i)
            ASSERT_EQ(span[std::clamp(i - low, 0, 255)], pin[i]) << "index " << i;
    }
    // No dither to walk: no span.
    uint8_t span[256];
    int32_t low = 0;
    EXPECT_FALSE(YUVWalkPinSpan(pin, tables.data() + kChromaZero, tables.data() + kChromaZero,
                                tables.data() + kChromaZero, tables.data() + kChromaZero, false,
                                dither.data(), dither.data(), span, &low));
}
