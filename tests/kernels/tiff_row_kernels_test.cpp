// The TIFF row kernels, each vector variant against the plain one, and the plain one on known pixels and
// known PackBits runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <functional>
#include <string>
#include <vector>

#include "codecs/image/tiff/tiff_row_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

using Row = void (*)(const uint8_t*, uint8_t*, size_t);
using PredictRow = void (*)(const uint8_t*, uint8_t*, size_t, uint8_t*);

// `count` pixels of `inBytes` bytes in and four out; with `sums`, the four sums going in (random) and
// coming out (compared too) as in[1] and out[1].
KernelCheck<TIFFRowKernels> Check(const char* name, size_t inBytes, bool sums,
                                  std::function<void(const TIFFRowKernels&, KernelData&)> run) {
    KernelCheck<TIFFRowKernels> c;
    c.name = name;
    c.make = [inBytes, sums](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(count * inBytes, misalign);
        d.out.emplace_back(count * 4, misalign + 1);
        if (sums) {
            d.in.emplace_back(4, 0);
            d.out.emplace_back(4, 0);
        }
        for (KernelBuffer& b : d.in)
            b.Fill(rng);
        d.out[0].Fill(rng);
        return d;
    };
    c.run = std::move(run);
    return c;
}

KernelCheck<TIFFRowKernels> RowCheck(const char* name, size_t inBytes, Row TIFFRowKernels::*kernel) {
    return Check(name, inBytes, false, [kernel](const TIFFRowKernels& t, KernelData& d) {
        (t.*kernel)(d.in[0].data(), d.out[0].data(), d.count);
    });
}

KernelCheck<TIFFRowKernels> PredictCheck(const char* name, size_t inBytes,
                                         PredictRow TIFFRowKernels::*kernel) {
    return Check(name, inBytes, true, [kernel](const TIFFRowKernels& t, KernelData& d) {
        std::memcpy(d.out[1].data(), d.in[1].data(), 4);
        (t.*kernel)(d.in[0].data(), d.out[0].data(), d.count, d.out[1].data());
    });
}

// PackBits runs over a window of `count` random bytes (random headers: literals, repeats and -128) into a
// row of rowSize(count) bytes; out[1] holds the bytes read and the row's filled count.
KernelCheck<TIFFRowKernels> RunsCheck(const char* name, size_t (*rowSize)(size_t)) {
    KernelCheck<TIFFRowKernels> c;
    c.name = name;
    c.make = [rowSize](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(count, misalign);
        d.in[0].Fill(rng);
        d.out.emplace_back(rowSize(count), misalign + 1);
        d.out[0].Fill(rng);
        d.out.emplace_back(8, 0);
        return d;
    };
    c.run = [](const TIFFRowKernels& t, KernelData& d) {
        const uint8_t* at = d.in[0].data();
        const uint32_t filled = t.packBitsRuns(&at, at + d.count, d.out[0].data(), 0,
                                               static_cast<uint32_t>(d.out[0].size()));
        const auto read = static_cast<uint32_t>(at - d.in[0].data());
        std::memcpy(d.out[1].data(), &read, 4);
        std::memcpy(d.out[1].data() + 4, &filled, 4);
    };
    return c;
}

TEST(TIFFRowKernels, EveryVariantMatchesThePlainOne) {
    const std::vector<KernelCheck<TIFFRowKernels>> checks = {
        RowCheck("rgbToARGB", 3, &TIFFRowKernels::rgbToARGB),
        RowCheck("rgbaToARGB", 4, &TIFFRowKernels::rgbaToARGB),
        PredictCheck("rgbPredictToARGB", 3, &TIFFRowKernels::rgbPredictToARGB),
        PredictCheck("rgbaPredictToARGB", 4, &TIFFRowKernels::rgbaPredictToARGB),
        // A row the window's size (filled first) and one far larger (the window's end first).
        RunsCheck("packBitsRuns", [](size_t n) { return n; }),
        RunsCheck("packBitsRuns into a long row", [](size_t n) { return 8 * n + 200; })};
    CheckKernelFamily<TIFFRowKernels>(TIFFRowFamily(), checks);
}

// Where the runs stop: at a run that reaches past the window (left unread), and at a full row, which takes
// only the part of a run it has room for (a literal's other bytes stay unread).
TEST(TIFFRowKernels, PackBitsRunsStopAtTheWindowAndTheRow) {
    struct Case {
        const char* what;
        std::vector<uint8_t> window;
        uint32_t rowSize;
        std::string row;  // what the row holds
        uint32_t read;
    } cases[] = {
        {"a literal, a repeat and -128", {2, 'a', 'b', 'c', 0xFE, 'x', 0x80, 0, 'q'}, 20, "abcxxxq", 9},
        {"a literal past the window", {1, 'a', 'b', 3, 'c', 'd'}, 20, "ab", 3},
        {"a repeat's header at the window's end", {0, 'a', 0xFD}, 20, "a", 2},
        {"a literal cut by the row", {4, 'a', 'b', 'c', 'd', 'e', 0, 'z'}, 2, "ab", 3},
        {"a repeat cut by the row", {0xF0, 'z', 0, 'y'}, 5, "zzzzz", 2},
    };
    for (const auto& variant : TIFFRowFamily().variants()) {
        if (!KernelVariantRunsHere("TIFF rows", variant)) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(variant.name) + ": " + c.what);
            std::vector<uint8_t> row(c.rowSize, '.');
            const uint8_t* at = c.window.data();
            const uint32_t filled =
                variant.table.packBitsRuns(&at, at + c.window.size(), row.data(), 0, c.rowSize);
            EXPECT_EQ(c.row, std::string(row.begin(), row.begin() + filled));
            EXPECT_EQ(c.read, static_cast<uint32_t>(at - c.window.data()));
        }
    }
}

// The rule the runs follow, byte by byte: what every variant's row and read count must equal.
uint32_t PackBitsByteByByte(const uint8_t** at, const uint8_t* lim, uint8_t* row, uint32_t filled,
                            uint32_t rowSize) {
    const uint8_t* cur = *at;
    while (filled < rowSize && cur < lim) {
        const auto n = static_cast<int8_t>(*cur);
        const auto after = static_cast<uint32_t>(lim - cur - 1);
        if (n >= 0) {
            const uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(n) + 1, rowSize - filled);
            if (after < take) break;
            for (uint32_t i = 0; i < take; ++i)
                row[filled + i] = cur[1 + i];
            cur += 1 + take;
            filled += take;
        } else if (n != -128) {
            if (after < 1) break;
            const uint32_t k = std::min<uint32_t>(1u - static_cast<uint32_t>(int32_t{n}), rowSize - filled);
            for (uint32_t i = 0; i < k; ++i)
                row[filled + i] = cur[1];
            cur += 2;
            filled += k;
        } else {
            ++cur;
        }
    }
    *at = cur;
    return filled;
}

// Long windows and rows, where runs move without length checks until either end comes within a run's
// length: the rows and read counts equal the byte-by-byte rule, for windows and rows ending just before,
// at and just past those limits, and for headers mostly long literals, mostly long repeats or mixed.
TEST(TIFFRowKernels, PackBitsRunsOverLongWindowsFollowTheByteByByteRule) {
    struct Case {
        uint32_t window, rowSize, filled;
    } cases[] = {{5804, 5760, 0},  {5804, 5760, 100}, {300, 5000, 0},  {129, 128, 0},
                 {130, 129, 0},    {131, 1000, 0},    {1000, 127, 0},  {1000, 255, 1},
                 {4096, 4096, 0},  {4096, 257, 128},  {64, 4000, 0},   {2000, 130, 2}};
    enum class Headers { kMixed, kLongLiterals, kLongRepeats };
    for (const auto& variant : TIFFRowFamily().variants()) {
        if (!KernelVariantRunsHere("TIFF rows", variant)) continue;
        for (const Headers headers : {Headers::kMixed, Headers::kLongLiterals, Headers::kLongRepeats}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(variant.name) + ": window " + std::to_string(c.window) + ", row " +
                             std::to_string(c.rowSize) + ", headers " + std::to_string(int(headers)));
                std::mt19937 rng(c.window * 7919 + c.rowSize + int(headers));
                std::vector<uint8_t> window(c.window);
                for (uint8_t& b : window)
                    b = static_cast<uint8_t>(rng());
                // Headers where the runs start, picked by kind; the data bytes stay random.
                for (size_t i = 0; i < window.size();) {
                    uint8_t h = static_cast<uint8_t>(rng());
                    if (headers == Headers::kLongLiterals) h = static_cast<uint8_t>(100 + rng() % 28);
                    if (headers == Headers::kLongRepeats) h = static_cast<uint8_t>(129 + rng() % 20);
                    window[i] = h;
                    const auto n = static_cast<int8_t>(h);
                    i += n >= 0 ? 2 + n : n != -128 ? 2 : 1;
                }
                std::vector<uint8_t> want(c.rowSize + 128, '.'), got(c.rowSize + 128, '.');
                const uint8_t* wantAt = window.data();
                const uint8_t* gotAt = window.data();
                const uint32_t wantFilled =
                    PackBitsByteByByte(&wantAt, wantAt + c.window, want.data(), c.filled, c.rowSize);
                const uint32_t gotFilled =
                    variant.table.packBitsRuns(&gotAt, gotAt + c.window, got.data(), c.filled, c.rowSize);
                ASSERT_EQ(wantFilled, gotFilled);
                EXPECT_EQ(wantAt - window.data(), gotAt - window.data());
                EXPECT_EQ(std::vector<uint8_t>(want.begin() + c.filled, want.begin() + wantFilled),
                          std::vector<uint8_t>(got.begin() + c.filled, got.begin() + gotFilled));
                // Nothing is written past the row's size.
                EXPECT_EQ(std::vector<uint8_t>(128, '.'),
                          std::vector<uint8_t>(got.begin() + c.rowSize, got.end()));
            }
        }
    }
}

TEST(TIFFRowKernels, PlainVariantOrdersTheSamples) {
    const TIFFRowKernels& plain = TIFFRowFamily().variants()[0].table;
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {};
    plain.rgbToARGB(src, out, 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{255, 1, 2, 3, 255, 4, 5, 6}));
    plain.rgbaToARGB(src, out, 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
    // Predicted samples are sums per component that wrap at 256, carried in and out through `sums`.
    uint8_t sums[4] = {250, 0, 10, 100};
    plain.rgbPredictToARGB(src, out, 2, sums);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{255, 251, 2, 13, 255, 255, 7, 19}));
    EXPECT_EQ(std::vector<uint8_t>(sums, sums + 3), (std::vector<uint8_t>{255, 7, 19}));
    uint8_t sumsA[4] = {0, 0, 0, 250};
    plain.rgbaPredictToARGB(src, out, 2, sumsA);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{254, 1, 2, 3, 6, 6, 8, 10}));
    EXPECT_EQ(std::vector<uint8_t>(sumsA, sumsA + 4), (std::vector<uint8_t>{6, 8, 10, 6}));
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(TIFFRowFamily())};
}  // namespace
