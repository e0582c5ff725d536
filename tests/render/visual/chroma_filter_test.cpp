// The '2vuy' chroma filter: the fixed values, the row rules (one row, an even height's last row, odd rows
// between two others, odd and too narrow widths), the SSE2 routines byte for byte against a plain
// reference that rounds its means half up (and the plain routine within one chroma step of them), ffmpeg's
// conversions of its own uyvy422 frames (tests/data/visual/make_fixtures.sh), and the choice of routine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/settings/settings.h"
#include "render/visual/chroma_filter.h"
#include "tests/support/requirements.h"

namespace {

struct Routine {
    const char* name;
    ChromaFilterRoutine fn;
};

std::vector<Routine> Routines() {
    std::vector<Routine> r = {{"scalar", chroma_filter_2vuyframe_bilinear_rgb_scalar}};
    if (kChromaFilterVector != nullptr) r.push_back({"vector", kChromaFilterVector});
    if (kChromaFilterVectorNoPrefetch != nullptr)
        r.push_back({"vector without prefetch", kChromaFilterVectorNoPrefetch});
    return r;
}

std::vector<uint8_t> Convert(ChromaFilterRoutine fn, size_t w, size_t h, const std::vector<uint8_t>& src,
                             const ChromaFilterCoefficients& k, uint8_t fill = 0) {
    std::vector<uint8_t> dst(w * 4 * h, fill);
    fn(w, h, src.data(), w / 2 * 4, dst.data(), w * 4, k);
    return dst;
}

// The conversion with chroma means rounded half up, written out plainly.
std::vector<uint8_t> ReferenceHalfUp(size_t w, size_t h, const std::vector<uint8_t>& src,
                                     const ChromaFilterCoefficients& k) {
    const size_t groups = w / 2, row = groups * 4;
    std::vector<uint8_t> dst(w * 4 * h, 0);
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (size_t y = 0; y < h; ++y) {
        const bool between = (y % 2) == 1 && y + 1 < h;
        auto chroma = [&](size_t i, int c) {
            const uint8_t* r = &src[y * row];
            if (!between) return static_cast<int>(r[4 * i + c]);
            return (src[(y - 1) * row + 4 * i + c] + src[(y + 1) * row + 4 * i + c] + 1) / 2;
        };
        for (size_t i = 0; i < groups; ++i) {
            for (int p = 0; p < 2; ++p) {
                int cb = chroma(i, 0), cr = chroma(i, 2);
                if (p == 1 && i + 1 < groups) {
                    cb = (cb + chroma(i + 1, 0) + 1) / 2;
                    cr = (cr + chroma(i + 1, 2) + 1) / 2;
                }
                const int u = cb - 128, v = cr - 128,
                          l = (src[y * row + 4 * i + 1 + 2 * p] - 16) * k.lumaGain;
                uint8_t* o = &dst[y * w * 4 + (2 * i + p) * 4];
                o[0] = 255;
                o[1] = clamp((l + v * k.crToRed) >> 15);
                o[2] = clamp((l + u * k.cbToGreen + v * k.crToGreen) >> 15);
                o[3] = clamp((l + u * k.cbToBlue) >> 15);
            }
        }
    }
    return dst;
}

std::vector<uint8_t> Flat(size_t w, size_t h, uint8_t y, uint8_t cb, uint8_t cr) {
    std::vector<uint8_t> s;
    for (size_t i = 0; i < w / 2 * h; ++i)
        s.insert(s.end(), {cb, y, cr, y});
    return s;
}

std::vector<uint8_t> Read(const std::string& name) {
    std::string path = VISTREL_TEST_DATA;
    path += "/visual/";
    path += name;
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(ChromaFilter, FixedValuesOfEveryRoutine) {
    const struct {
        uint8_t y;
        uint8_t rgb;
    } cases[] = {{126, 128}, {16, 0}, {235, 255}, {0, 0}, {255, 255}};
    for (const Routine& r : Routines())
        for (const ChromaFilterCoefficients* k : {&kChromaFilterBT601, &kChromaFilterBT709})
            for (const auto& c : cases) {
                const std::vector<uint8_t> out = Convert(r.fn, 22, 5, Flat(22, 5, c.y, 128, 128), *k);
                for (size_t i = 0; i < out.size(); i += 4) {
                    ASSERT_EQ(out[i], 255) << r.name;
                    ASSERT_EQ(out[i + 1], c.rgb) << r.name << " Y " << int(c.y);
                    ASSERT_EQ(out[i + 2], c.rgb) << r.name << " Y " << int(c.y);
                    ASSERT_EQ(out[i + 3], c.rgb) << r.name << " Y " << int(c.y);
                }
            }
}

// Rows whose chroma differs from row to row, so that each row rule shows.
std::vector<uint8_t> Striped(size_t w, size_t h) {
    std::vector<uint8_t> s;
    for (size_t y = 0; y < h; ++y)
        for (size_t i = 0; i < w / 2; ++i)
            s.insert(s.end(),
                     {static_cast<uint8_t>((40 + 37 * y * y + 3 * i) % 256), static_cast<uint8_t>(60 + 5 * i),
                      static_cast<uint8_t>((200 + 53 * y * y + i) % 256), static_cast<uint8_t>(90 + 7 * i)});
    return s;
}

TEST(ChromaFilter, RowRules) {
    const size_t w = 20, row = w / 2 * 4;
    for (const Routine& r : Routines()) {
        SCOPED_TRACE(r.name);
        const ChromaFilterCoefficients& k = kChromaFilterBT601;
        // Height 1: the row's own chroma, as any even row.
        const std::vector<uint8_t> three = Striped(w, 3);
        const std::vector<uint8_t> first(three.begin(), three.begin() + row);
        const std::vector<uint8_t> outThree = Convert(r.fn, w, 3, three, k);
        EXPECT_EQ(Convert(r.fn, w, 1, first, k),
                  std::vector<uint8_t>(outThree.begin(), outThree.begin() + w * 4));
        // An even height's last row has no row below: its own chroma.
        const std::vector<uint8_t> two(three.begin(), three.begin() + 2 * row);
        const std::vector<uint8_t> second(three.begin() + row, three.begin() + 2 * row);
        const std::vector<uint8_t> outTwo = Convert(r.fn, w, 2, two, k);
        EXPECT_EQ(std::vector<uint8_t>(outTwo.begin() + w * 4, outTwo.end()), Convert(r.fn, w, 1, second, k));
        // An odd row between two rows takes their chroma mean (rounded down by the plain routine, half up by
        // the vector ones) instead of its own.
        const int up = r.fn == chroma_filter_2vuyframe_bilinear_rgb_scalar ? 0 : 1;
        std::vector<uint8_t> between = second;
        for (size_t i = 0; i < w / 2; ++i)
            for (size_t c : {size_t{0}, size_t{2}})
                between[4 * i + c] =
                    static_cast<uint8_t>((three[4 * i + c] + three[2 * row + 4 * i + c] + up) >> 1);
        const std::vector<uint8_t> middle(outThree.begin() + w * 4, outThree.begin() + 2 * w * 4);
        EXPECT_EQ(middle, Convert(r.fn, w, 1, between, k));
        EXPECT_NE(middle, Convert(r.fn, w, 1, second, k));
        // An odd width leaves the last column alone; a width below 2 writes nothing.
        const std::vector<uint8_t> odd = Convert(r.fn, 21, 3, Striped(21, 3), k, 0xAB);
        for (size_t y = 0; y < 3; ++y) {
            EXPECT_EQ(odd[y * 84 + 80], 0xAB);
            EXPECT_EQ(odd[y * 84 + 79] == 0xAB && odd[y * 84 + 76] == 0xAB, false);
        }
        std::vector<uint8_t> narrow(4 * 3, 0xCD);
        const std::vector<uint8_t> src(4 * 3, 100);
        r.fn(1, 3, src.data(), 4, narrow.data(), 4, k);
        EXPECT_EQ(narrow, std::vector<uint8_t>(4 * 3, 0xCD));
    }
}

TEST(ChromaFilter, VectorMatchesTheHalfUpReferenceAndScalarIsWithinOneChromaStep) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    const size_t widths[] = {2, 3, 8, 9, 10, 11, 17, 18, 19, 33, 64, 97};
    const size_t heights[] = {1, 2, 3, 4, 7};
    for (const ChromaFilterCoefficients* k : {&kChromaFilterBT601, &kChromaFilterBT709})
        for (size_t w : widths)
            for (size_t h : heights) {
                std::vector<uint8_t> src(w / 2 * 4 * h);
                for (uint8_t& b : src)
                    b = static_cast<uint8_t>(byte(rng));
                const std::vector<uint8_t> ref = ReferenceHalfUp(w, h, src, *k);
                for (const Routine& r : Routines()) {
                    const std::vector<uint8_t> out = Convert(r.fn, w, h, src, *k);
                    if (r.fn == chroma_filter_2vuyframe_bilinear_rgb_scalar) {
                        // One step in a chroma mean moves a channel by at most the largest coefficient (2.11)
                        // and a rounding: 3. The second pixel of a group on a row between two others takes a
                        // mean of means, where the steps of both can add up: 5.
                        for (size_t i = 0; i < out.size(); ++i) {
                            const size_t y = i / (w * 4), x = (i % (w * 4)) / 4;
                            const bool twoMeans = (y % 2) == 1 && y + 1 < h && (x % 2) == 1;
                            ASSERT_LE(std::abs(int(out[i]) - int(ref[i])), twoMeans ? 5 : 3)
                                << w << "x" << h << " byte " << i;
                        }
                    } else {
                        ASSERT_EQ(out, ref) << r.name << " " << w << "x" << h;
                    }
                }
            }
}

TEST(ChromaFilter, FlatPatchesAgreeWithFfmpeg) {
    const std::vector<uint8_t> src = Read("patches_uyvy.raw");
    ASSERT_EQ(src.size(), 8u * 16 * 8 * 2);
    const struct {
        const char* file;
        const ChromaFilterCoefficients* k;
    } matrices[] = {{"patches_bt601_argb.raw", &kChromaFilterBT601},
                    {"patches_bt709_argb.raw", &kChromaFilterBT709}};
    for (const auto& m : matrices) {
        const std::vector<uint8_t> want = Read(m.file);
        ASSERT_EQ(want.size(), 8u * 16 * 8 * 4) << m.file;
        for (const Routine& r : Routines())
            for (size_t p = 0; p < 8; ++p) {
                const std::vector<uint8_t> frame(src.begin() + p * 256, src.begin() + (p + 1) * 256);
                const std::vector<uint8_t> out = Convert(r.fn, 16, 8, frame, *m.k);
                for (size_t i = 0; i < out.size(); ++i)
                    ASSERT_LE(std::abs(int(out[i]) - int(want[p * 512 + i])), 2)
                        << m.file << " " << r.name << " patch " << p << " byte " << i;
            }
    }
}

// PSNR over the colour channels of the rows of the given parity (-1: every row).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t width, int rows = -1) {
    double se = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 0) continue;  // alpha
        if (rows >= 0 && static_cast<int>((i / (width * 4)) % 2) != rows) continue;
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
        ++n;
    }
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / n));
}

// Smooth content is close to ffmpeg everywhere; on sharp detail the even rows (the row's own chroma,
// interpolated across only) still are, while the odd rows' vertical mean departs from ffmpeg, which keeps
// 4:2:2 chroma row by row.
TEST(ChromaFilter, NaturalContentIsCloseToFfmpeg) {
    const struct {
        const char* source;
        const char* reference;
        const ChromaFilterCoefficients* k;
        int rows;
        double psnr;
    } cases[] = {
        {"gradients_uyvy.raw", "gradients_bt601_argb.raw", &kChromaFilterBT601, -1, 35},
        {"gradients_uyvy.raw", "gradients_bt709_argb.raw", &kChromaFilterBT709, -1, 35},
        {"testsrc2_uyvy.raw", "testsrc2_bt601_argb.raw", &kChromaFilterBT601, 0, 38},
        {"testsrc2_uyvy.raw", "testsrc2_bt709_argb.raw", &kChromaFilterBT709, 0, 38},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> src = Read(c.source), want = Read(c.reference);
        ASSERT_EQ(src.size(), 96u * 64 * 2) << c.source;
        ASSERT_EQ(want.size(), 96u * 64 * 4) << c.reference;
        for (const Routine& r : Routines())
            EXPECT_GE(Psnr(Convert(r.fn, 96, 64, src, *c.k), want, 96, c.rows), c.psnr)
                << c.reference << " " << r.name;
    }
}

// The choice is made once per process: each case runs in a process of its own.
TEST(ChromaFilterDeathTest, RoutineIsChosenOncePerProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    REQUIRE_OR_SKIP(kChromaFilterVector != nullptr, "the vector chroma filter (SSE2)");
    auto chooses = [](bool scalarKey, SInt64 vectorUnit, SInt64 subtype, ChromaFilterRoutine want) {
        EXPECT_EXIT(
            {
                VYSetHardwareValue("hw.vectorunit", vectorUnit);
                VYSetHardwareValue("hw.cpusubtype", subtype);
                const ChromaFilterRoutine first = ChromaFilterRoutineForProcess(scalarKey);
                const ChromaFilterRoutine later = ChromaFilterRoutineForProcess(!scalarKey);
                std::exit(first == want && later == want ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    };
    chooses(true, 1, 6, chroma_filter_2vuyframe_bilinear_rgb_scalar);
    chooses(false, 1, 6, kChromaFilterVector);
    chooses(false, 1, 100, kChromaFilterVectorNoPrefetch);
    chooses(false, 0, 100, chroma_filter_2vuyframe_bilinear_rgb_scalar);
}

}  // namespace
