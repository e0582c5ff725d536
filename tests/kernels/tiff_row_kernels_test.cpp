// The TIFF row kernels, each vector variant against the plain one, and the plain one on known pixels.
#include <gtest/gtest.h>

#include "codecs/image/tiff/tiff_row_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

using Row = void (*)(const uint8_t*, uint8_t*, size_t);

KernelCheck<TIFFRowKernels> RowCheck(const char* name, size_t inBytes, Row TIFFRowKernels::*kernel) {
    KernelCheck<TIFFRowKernels> c;
    c.name = name;
    c.make = [inBytes](std::mt19937& rng, size_t count, size_t misalign) {
        KernelData d;
        d.count = count;
        d.in.emplace_back(count * inBytes, misalign);
        d.out.emplace_back(count * 4, misalign + 1);
        d.in[0].Fill(rng);
        d.out[0].Fill(rng);
        return d;
    };
    c.run = [kernel](const TIFFRowKernels& t, KernelData& d) {
        (t.*kernel)(d.in[0].data(), d.out[0].data(), d.count);
    };
    return c;
}

TEST(TIFFRowKernels, EveryVariantMatchesThePlainOne) {
    const std::vector<KernelCheck<TIFFRowKernels>> checks = {
        RowCheck("rgbToARGB", 3, &TIFFRowKernels::rgbToARGB),
        RowCheck("rgbaToARGB", 4, &TIFFRowKernels::rgbaToARGB)};
    CheckKernelFamily<TIFFRowKernels>(TIFFRowFamily(), checks);
}

TEST(TIFFRowKernels, PlainVariantOrdersTheSamples) {
    const TIFFRowKernels& plain = TIFFRowFamily().variants()[0].table;
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {};
    plain.rgbToARGB(src, out, 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{255, 1, 2, 3, 255, 4, 5, 6}));
    plain.rgbaToARGB(src, out, 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
}

}  // namespace
