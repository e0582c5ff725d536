// The 4:2:0 to '2vuy' kernels: each vector variant against the plain one on random planes
// of every width the runner gives (odd ones too), unaligned addresses and strides; then
// the plain kernels against the conversion worked out here pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include <libyuv/convert_from.h>

#include "codecs/h264/dsp/yuv_to_2vuy.h"
#include "tests/support/kernel_check.h"

namespace {

using namespace h264;

constexpr int kRows = 7;  // three row pairs and an odd last row, which stays unwritten

// Row strides in bytes. The make and run steps in Checks() both get them from StridesFor, so the
// buffer sizes and the kernel arguments agree.
struct Planes {
    int lumaStride, chromaStride, destinationStride;
};

// Width 5 with misalign 2 gives strides of 10, 7 and 15 bytes. The chroma row counts whole Cb/Cr
// pairs, hence w & ~1: an odd last pixel has no pair of its own. The destination stride does not
// depend on misalign, which run() relies on.
Planes StridesFor(size_t width, size_t misalign) {
    const int w = static_cast<int>(width);
    return {w + 3 + static_cast<int>(misalign), (w & ~1) + 1 + static_cast<int>(misalign), 2 * w + 5};
}

std::vector<KernelCheck<Yuv420To2vuyKernels>> Checks() {
    // Pointers to members let one make and one run step serve all eight table entries.
    const std::pair<const char*, Yuv420To2vuyKernel Yuv420To2vuyKernels::*> kernels[] = {
        {"plain", &Yuv420To2vuyKernels::plain},
        {"gamma", &Yuv420To2vuyKernels::gamma},
        {"709to601", &Yuv420To2vuyKernels::from709},
        {"709to601 gamma", &Yuv420To2vuyKernels::from709Gamma},
        {"dither", &Yuv420To2vuyKernels::dither},
        {"dither gamma", &Yuv420To2vuyKernels::ditherGamma},
        {"dither 709to601", &Yuv420To2vuyKernels::dither709},
        {"dither 709to601 gamma", &Yuv420To2vuyKernels::dither709Gamma},
    };
    std::vector<KernelCheck<Yuv420To2vuyKernels>> checks;
    for (const auto& entry : kernels) {
        const char* name = entry.first;
        Yuv420To2vuyKernel Yuv420To2vuyKernels::*member = entry.second;
        KernelCheck<Yuv420To2vuyKernels> c;
        c.name = name;
        c.make = [](std::mt19937& rng, size_t width, size_t misalign) {
            const Planes p = StridesFor(width, misalign);
            KernelData d;
            d.count = width;
            // The size must stay an exact multiple of kRows, because run() divides by it to get
            // the luma stride back.
            d.in.emplace_back(static_cast<size_t>(p.lumaStride) * kRows, misalign);
            // Seven picture rows round up to four chroma rows.
            d.in.emplace_back(static_cast<size_t>(p.chromaStride) * ((kRows + 1) / 2), misalign + 1);
            d.in.emplace_back(256, 0);  // gamma table
            d.out.emplace_back(static_cast<size_t>(p.destinationStride) * kRows, misalign + 2);
            for (auto& b : d.in)
                b.Fill(rng);
            // The output starts random because the kernels leave some bytes as they found them,
            // such as the odd last row and the gap after each row.
            d.out[0].Fill(rng);
            return d;
        };
        // member is captured by value, since the lambda is called after this loop's variables are
        // gone.
        c.run = [member](const Yuv420To2vuyKernels& t, KernelData& d) {
            const Planes p = StridesFor(d.count, 0);
            // The strides carry the misalignment of the make() call through their sizes.
            const int extra = static_cast<int>(d.in[0].size() / kRows) - p.lumaStride;
            (t.*member)(d.in[0].data(), d.in[1].data(), static_cast<int>(d.count), 0, kRows,
                        p.lumaStride + extra, p.chromaStride + extra, d.out[0].data(), p.destinationStride,
                        d.in[2].data());
        };
        c.timingCount = 1920;
        checks.push_back(c);
    }
    return checks;
}

TEST(Yuv420To2vuyKernels, EveryVariantMatchesThePlainOne) {
    CheckKernelFamily<Yuv420To2vuyKernels>(Yuv420To2vuyFamily(), Checks());
}

int Clamp(int v) {
    return std::clamp(v, 0, 255);
}
// Multiplies by a fraction held in 1/32768 units and rounds to nearest; 16384 is the half. The
// shift rounds down for negative products too: Q15(-3626, 127) is -444118 >> 15 = -14.
int Q15(int k, int v) {
    return (k * v + 16384) >> 15;
}

// A picture worked through by the conversion's formulas, for each of the non-dithering
// kernels, with rows starting at an odd place too.
TEST(Yuv420To2vuyKernels, PlainKernelsFollowTheFormulas) {
    // Odd sizes on purpose: 37 pixels make 18 whole pairs, so bytes 72 and 73 of each output row
    // must stay untouched.
    const int width = 37, height = 9, ls = 41, cs = 39, ds = 80;
    std::mt19937 rng(7);
    std::vector<uint8_t> luma(ls * height), chroma(cs * ((height + 1) / 2)), gamma(256);
    for (auto& v : luma)
        v = static_cast<uint8_t>(rng());
    for (auto& v : chroma)
        v = static_cast<uint8_t>(rng());
    // A falling table changes every luma value except 170, so a kernel that skips the lookup, or
    // makes it at the wrong point, shows up.
    for (int i = 0; i < 256; ++i)
        gamma[i] = static_cast<uint8_t>(255 - i / 2);
    const Yuv420To2vuyKernels& plain = Yuv420To2vuyFamily().variants()[0].table;
    struct {
        Yuv420To2vuyKernel kernel;
        bool gamma, from709;
    } cases[] = {{plain.plain, false, false},
                 {plain.gamma, true, false},
                 {plain.from709, false, true},
                 {plain.from709Gamma, true, true}};
    for (int firstRow : {0, 2, 3}) {
        for (const auto& c : cases) {
            std::vector<uint8_t> out(ds * height, 0xA5);
            c.kernel(luma.data(), chroma.data(), width, firstRow, height, ls, cs, out.data(), ds,
                     gamma.data());
            for (int row = 0; row < height; ++row) {
                // height is the end row, not a count from firstRow. Of 9 rows, start 0 writes rows
                // 0 to 7, start 2 writes 2 to 7, and start 3 writes 3 to 8.
                const bool written = row >= firstRow && row < firstRow + (height - firstRow) / 2 * 2;
                for (int x = 0; x < 2 * width; ++x) {
                    const int got = out[row * ds + x];
                    if (!written || x >= width / 2 * 4) {
                        ASSERT_EQ(got, 0xA5) << "row " << row << " byte " << x;
                        continue;
                    }
                    // Four output bytes carry two pixels in the order Cb, Y, Cr, Y, so k is the
                    // number of the pixel pair.
                    const int k = x / 4;
                    // Row pairs are counted from firstRow, not from the top of the picture.
                    // Starting at row 3, rows 3 and 4 share chroma row 1, where a plain row / 2
                    // would send row 4 to chroma row 2.
                    const int chromaRow = firstRow / 2 + (row - firstRow) / 2;
                    int cb = chroma[chromaRow * cs + 2 * k], cr = chroma[chromaRow * cs + 2 * k + 1];
                    int y = luma[row * ls + 2 * k + (x % 4 == 3 ? 1 : 0)];
                    if (c.from709) {
                        // Both differences are taken before cb is overwritten, because cr below
                        // needs the original Cb as well.
                        const int b = cb - 128, r = cr - 128;
                        y = Clamp(y + Q15(3254, b) + Q15(6282, r));
                        cb = Clamp(Q15(32436, b) + Q15(-3626, r) + 128);
                        cr = Clamp(Q15(-2374, b) + Q15(32224, r) + 128);
                    }
                    // The lookup comes after the colour change, whose clamp keeps the index within
                    // the table's 256 entries. Chroma does not pass through the table.
                    if (c.gamma) y = gamma[y];
                    const int want = x % 4 == 0 ? cb : x % 4 == 2 ? cr : y;
                    ASSERT_EQ(got, want) << "row " << row << " byte " << x << " from row " << firstRow;
                }
            }
        }
    }
}

// libyuv's I420ToUYVY doubles chroma rows the same way: every variant's plain kernel
// equals it on the even part of random pictures of several shapes and strides.
TEST(Yuv420To2vuyKernels, PlainKernelEqualsLibyuv) {
    // All sizes are even, so each output byte is written and whole buffers can be compared.
    struct {
        int width, height, lumaPad, chromaPad;
    } shapes[] = {{2, 2, 0, 0},   {16, 4, 0, 0},      {34, 10, 3, 1},
                  {66, 18, 7, 5}, {176, 144, 64, 32}, {1920, 8, 64, 32}};
    std::mt19937 rng(3);
    for (const auto& s : shapes) {
        const int cw = s.width / 2, ch = s.height / 2;
        const int ls = s.width + s.lumaPad, cs = 2 * cw + s.chromaPad, ps = cw + s.chromaPad,
                  ds = 2 * s.width;
        std::vector<uint8_t> y(ls * s.height), u(ps * ch), v(ps * ch), interleaved(cs * ch);
        for (auto& b : y)
            b = static_cast<uint8_t>(rng());
        for (int r = 0; r < ch; ++r)
            for (int x = 0; x < cw; ++x) {
                // The same random samples go into separate planes for libyuv and into interleaved
                // pairs for the kernels.
                u[r * ps + x] = interleaved[r * cs + 2 * x] = static_cast<uint8_t>(rng());
                v[r * ps + x] = interleaved[r * cs + 2 * x + 1] = static_cast<uint8_t>(rng());
            }
        std::vector<uint8_t> want(ds * s.height);
        ASSERT_EQ(
            libyuv::I420ToUYVY(y.data(), ls, u.data(), ps, v.data(), ps, want.data(), ds, s.width, s.height),
            0);
        for (const KernelVariant<Yuv420To2vuyKernels>& variant : Yuv420To2vuyFamily().variants()) {
            if (!KernelVariantRunsHere("yuv420 to 2vuy", variant)) continue;
            std::vector<uint8_t> got(ds * s.height);
            // This entry gets no gamma table, so no variant's plain kernel may read one.
            variant.table.plain(y.data(), interleaved.data(), s.width, 0, s.height, ls, cs, got.data(), ds,
                                nullptr);
            EXPECT_EQ(got, want) << variant.name << " " << s.width << "x" << s.height;
        }
    }
}

TEST(Yuv420To2vuyKernels, EdgeCases) {
    const Yuv420To2vuyKernels& plain = Yuv420To2vuyFamily().variants()[0].table;
    // Black stays black through the colour change; full white with the largest chroma clamps.
    struct {
        // In the white case both chroma differences are 127. Luma becomes 255 + 13 + 24 = 292 and
        // clamps to 255, Cb is 126 - 14 + 128 = 240, and Cr is -9 + 125 + 128 = 244.
        uint8_t y, cb, cr;
        uint8_t wantY, wantCb, wantCr;
    } cases[] = {{16, 128, 128, 16, 128, 128}, {255, 255, 255, 255, 240, 244}};
    for (const auto& c : cases) {
        const uint8_t luma[4] = {c.y, c.y, c.y, c.y};
        const uint8_t chroma[2] = {c.cb, c.cr};
        uint8_t out[8] = {};
        plain.from709(luma, chroma, 2, 0, 2, 2, 2, out, 4, nullptr);
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(out[row * 4 + 0], c.wantCb);
            EXPECT_EQ(out[row * 4 + 1], c.wantY);
            EXPECT_EQ(out[row * 4 + 2], c.wantCr);
            EXPECT_EQ(out[row * 4 + 3], c.wantY);
        }
    }
    // A 3-row picture writes one row pair; a single row writes nothing.
    std::vector<uint8_t> luma(4 * 3, 50), chroma(4 * 2, 60), out(8 * 3, 0);
    plain.plain(luma.data(), chroma.data(), 4, 0, 3, 4, 4, out.data(), 8, nullptr);
    // The inputs are 50 and 60, so a zero byte can only be one the kernel did not write.
    EXPECT_EQ(std::count(out.begin(), out.begin() + 16, 0), 0);
    EXPECT_EQ(std::count(out.begin() + 16, out.end(), 0), 8);
    std::fill(out.begin(), out.end(), 0);
    // Rows 1 up to 2 hold a single row, which makes no pair: (2 - 1) / 2 * 2 = 0.
    plain.plain(luma.data(), chroma.data(), 4, 1, 2, 4, 4, out.data(), 8, nullptr);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 24);
}

TEST(Yuv420To2vuyKernels, DitherTables) {
    const uint8_t head[16] = {1, 0, 2, 1, 0, 0, 2, 0, 1, 1, 0, 2, 2, 0, 2, 1};
    EXPECT_TRUE(std::equal(head, head + 16, MT_noise_new.begin()));
    int counts[3] = {};
    for (uint8_t n : MT_noise_new) {
        // This has to stop the test on failure, since n indexes the three counters next.
        ASSERT_LT(n, 3);
        ++counts[n];
    }
    for (int c : counts)
        EXPECT_NEAR(c, 4144 / 3, 150);
    // The table is shifted by one so that a sample plus 0, 1 or 2 can index it directly: entries 0
    // and 1 both give 0, entries 256 and 257 both give 255.
    for (int k = 0; k < 258; ++k)
        EXPECT_EQ(LUT_clip[k], std::clamp(k - 1, 0, 255));
}

// The dither moves each sample by at most one, starts from the row seeds, and depends on
// nothing but the picture: the same picture twice gives the same bytes.
TEST(Yuv420To2vuyKernels, DitherStaysWithinOneAndRepeats) {
    const int width = 130, height = 66, ls = 131, cs = 132, ds = 2 * width;
    std::mt19937 rng(11);
    std::vector<uint8_t> luma(ls * height), chroma(cs * height / 2), gamma(256);
    for (auto& v : luma)
        v = static_cast<uint8_t>(rng());
    for (auto& v : chroma)
        v = static_cast<uint8_t>(rng());
    // This curve rises by up to two per step near the top (254 gives 253, 255 gives 255). Noise
    // added before the lookup could therefore move a sample by two and break the limit of one
    // below.
    for (int i = 0; i < 256; ++i)
        gamma[i] = static_cast<uint8_t>(i * i / 255);
    const Yuv420To2vuyKernels& plain = Yuv420To2vuyFamily().variants()[0].table;
    const std::pair<Yuv420To2vuyKernel, Yuv420To2vuyKernel> pairs[] = {
        {plain.dither, plain.plain},
        {plain.ditherGamma, plain.gamma},
        {plain.dither709, plain.from709},
        {plain.dither709Gamma, plain.from709Gamma}};
    for (const auto& [dithered, undithered] : pairs) {
        std::vector<uint8_t> a(ds * height), b(ds * height), ref(ds * height);
        dithered(luma.data(), chroma.data(), width, 0, height, ls, cs, a.data(), ds, gamma.data());
        // A second run into a fresh buffer would differ if the noise position carried over between
        // calls.
        dithered(luma.data(), chroma.data(), width, 0, height, ls, cs, b.data(), ds, gamma.data());
        undithered(luma.data(), chroma.data(), width, 0, height, ls, cs, ref.data(), ds, gamma.data());
        EXPECT_EQ(a, b);
        int changed = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_LE(std::abs(a[i] - ref[i]), 1) << i;
            changed += a[i] != ref[i];
        }
        // The bound is well under two thirds because noise that pushes a sample below 0 or above
        // 255 is clipped away and changes nothing.
        EXPECT_GT(changed, static_cast<int>(a.size()) / 3);  // about two in three noise bytes change
        // The first pixel pair reads its noise at the first row seed.
        const uint32_t p = row_seed_LUT[0];
        // Noise 0 keeps the sample, 1 adds one and 2 takes one away. With LUT_clip's shift these
        // become offsets 1, 2 and 0: a sample of 255 with noise 1 reads entry 257 and stays 255.
        EXPECT_EQ(a[1], LUT_clip[ref[1] + (MT_noise_new[p] == 1 ? 2 : MT_noise_new[p] == 2 ? 0 : 1)]);
        // The second row of the pair takes its noise 16 entries further on from the same seed.
        EXPECT_EQ(a[ds + 1], LUT_clip[ref[ds + 1] + (MT_noise_new[p + 16] == 1   ? 2
                                                     : MT_noise_new[p + 16] == 2 ? 0
                                                                                 : 1)]);
    }
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
// Built during static initialisation, so Yuv420To2vuyFamily() has to work before main starts.
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(Yuv420To2vuyFamily())};
}  // namespace
