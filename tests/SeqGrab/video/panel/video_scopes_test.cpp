// The pane's analysis views: every plot against a model of its formulas in floating point, pure colours
// on the vectorscope, and the vectorscope's placement of the target colours against ffmpeg's.
#include "SeqGrab/video/panel/sg_video_scopes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kData = std::string(VISTREL_TEST_DATA) + "/SeqGrab/video/";

struct Picture {
    int32_t width, height;
    std::vector<uint8_t> bytes;
    Picture(int32_t w, int32_t h) : width(w), height(h), bytes(size_t(w) * h * 4, 0) {}
    SGScopePixels Pixels() { return {bytes.data(), width * 4, width, height}; }
    uint8_t* At(int32_t row, int32_t col) { return bytes.data() + (size_t(row) * width + col) * 4; }
    std::array<uint8_t, 3> Rgb(int32_t row, int32_t col) {
        const uint8_t* p = At(row, col);
        return {p[1], p[2], p[3]};
    }
    void Set(int32_t row, int32_t col, std::array<int, 3> c) {
        if (row < 0 || col < 0 || row >= height || col >= width) return;
        uint8_t* p = At(row, col);
        p[0] = 0xFF;
        p[1] = static_cast<uint8_t>(c[0]);
        p[2] = static_cast<uint8_t>(c[1]);
        p[3] = static_cast<uint8_t>(c[2]);
    }
};

Picture Random(int32_t w, int32_t h, unsigned seed) {
    Picture p(w, h);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < p.bytes.size(); ++i)
        p.bytes[i] = static_cast<uint8_t>(rng());
    return p;
}
Picture Uniform(int32_t w, int32_t h, std::array<int, 3> c) {
    Picture p(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            p.Set(y, x, c);
    return p;
}

// The formulas in doubles: luma as a real number floored, positions truncated toward zero.
int Luma(int r, int g, int b) { return static_cast<int>(std::floor((5.0 * r + 9.0 * g + 2.0 * b) / 16.0)); }
int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

Picture Model(int view, Picture& video, int32_t w, int32_t h) {
    Picture s = Uniform(w, h, {0, 0, 0});
    const int32_t rows = std::min(h - 1, video.height), cols = std::min(w - 1, video.width);
    std::array<std::array<uint64_t, 256>, 4> bins{};
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) {
            const auto [r, g, b] = video.Rgb(y, x);
            const int Y = Luma(r, g, b);
            ++bins[0][static_cast<size_t>(Y)];
            ++bins[1][r];
            ++bins[2][g];
            ++bins[3][b];
            const auto level = [&](int v) { return Trunc((255.0 - v) * (h - 1) / 255.0); };
            if (view == kSGVideoViewVectorscope)
                s.Set(h / 2 + Trunc((Y - r) * double(h) / 512.0), w / 2 + Trunc((b - Y) * double(w) / 512.0), {r, g, b});
            if (view == kSGVideoViewLumaWaveform) s.Set(level(Y), x, {0, 255, 0});
            if (view == kSGVideoViewRGBParade) {
                const int32_t third = (w - 1) / 3;
                s.Set(level(r), x / 3, {255, 63, 63});
                s.Set(level(g), third + x / 3, {63, 255, 63});
                s.Set(level(b), 2 * third + x / 3, {63, 63, 255});
            }
        }
    const int32_t left = 5, bottom = h - 4, iw = w - 9, ih = h - 8;
    if ((view == kSGVideoViewLumaHistogram || view == kSGVideoViewRGBHistogram) && iw >= 2 && ih >= 1) {
        for (int32_t x = 0; x < iw; ++x) {
            const auto bin = static_cast<size_t>(Trunc(x * 255.0 / (iw - 1)));
            if (view == kSGVideoViewLumaHistogram) {
                const uint64_t top = std::max<uint64_t>(1, *std::max_element(bins[0].begin(), bins[0].end()));
                const int height = Trunc(double(ih) * double(bins[0][bin]) / double(top));
                for (int k = 1; k <= height; ++k)
                    s.Set(bottom - k, left + x, {0, 255, 0});
            } else {
                uint64_t top = 1;
                for (int c = 1; c <= 3; ++c)
                    top = std::max(top, *std::max_element(bins[c].begin(), bins[c].end()));
                // Each pixel of the bar takes the colour of the lowest channel whose height reaches it.
                std::array<std::pair<int, int>, 3> heights{};
                for (int c = 0; c < 3; ++c)
                    heights[c] = {Trunc(double(ih) * double(bins[c + 1][bin]) / double(top)), c};
                std::sort(heights.begin(), heights.end());
                for (int k = 1; k <= heights[2].first; ++k) {
                    int c = heights[2].second;
                    for (const auto& [hh, cc] : heights)
                        if (k <= hh) {
                            c = cc;
                            break;
                        }
                    s.Set(bottom - k, left + x, {c == 0 ? 255 : 0, c == 1 ? 255 : 0, c == 2 ? 255 : 0});
                }
            }
        }
    }
    return s;
}

bool (*const kPlots[])(const SGScopePixels&, const SGScopePixels&) = {
    nullptr, nullptr, SGPlotVectorscope, SGPlotLumaWaveform, SGPlotLumaHistogram, SGPlotRGBParade, SGPlotRGBHistogram};

TEST(VideoScopes, EveryPlotMatchesTheModelOfItsFormulas) {
    struct Case {
        int32_t videoW, videoH, scopeW, scopeH;
    } const cases[] = {
        {64, 48, 64, 48},    // the pane's case: both worlds of one size
        {37, 29, 37, 29},    // odd sizes: the centre and the thirds truncate
        {20, 10, 40, 30},    // a scope larger than the video: only the video's pixels are scanned
        {11, 12, 11, 12},    // a histogram inside of 2 x 4 pixels
        {6, 6, 6, 6},        // no histogram inside at all: black with axes only
    };
    for (const Case& k : cases) {
        Picture video = Random(k.videoW, k.videoH, static_cast<unsigned>(k.videoW * 131 + k.scopeH));
        for (int view = kSGVideoViewVectorscope; view <= kSGVideoViewRGBHistogram; ++view) {
            SCOPED_TRACE(::testing::Message() << "video " << k.videoW << "x" << k.videoH << " scope " << k.scopeW << "x"
                                              << k.scopeH << " view " << view);
            Picture scope = Random(k.scopeW, k.scopeH, 7);  // the plot clears what was there
            ASSERT_TRUE(kPlots[view](video.Pixels(), scope.Pixels()));
            const Picture want = Model(view, video, k.scopeW, k.scopeH);
            int differing = 0;
            for (size_t i = 0; i < want.bytes.size(); ++i)
                differing += want.bytes[i] != scope.bytes[i];
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST(VideoScopes, AScopeUnderTwoByTwoIsRefused) {
    Picture video = Random(8, 8, 1);
    for (auto [w, h] : {std::pair{1, 8}, std::pair{8, 1}, std::pair{1, 1}}) {
        Picture scope = Uniform(w, h, {9, 9, 9});
        for (int view = kSGVideoViewVectorscope; view <= kSGVideoViewRGBHistogram; ++view) {
            EXPECT_FALSE(kPlots[view](video.Pixels(), scope.Pixels())) << w << "x" << h << " view " << view;
            EXPECT_EQ(scope.Rgb(0, 0)[0], 9);
        }
    }
}

// A pure red frame lights one point, at the red corner of the hexagon; the red target dot, placed as if
// the components were 267, lies further out.
TEST(VideoScopes, PureRedIsOnePointInsideTheRedTarget) {
    constexpr int32_t w = 320, h = 240;
    Picture video = Uniform(w, h, {255, 0, 0});
    Picture scope(w, h);
    ASSERT_TRUE(SGPlotVectorscope(video.Pixels(), scope.Pixels()));
    std::vector<std::pair<int32_t, int32_t>> lit;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (scope.Rgb(y, x) != std::array<uint8_t, 3>{0, 0, 0}) lit.emplace_back(y, x);
    ASSERT_EQ(lit.size(), 1u);
    // Y = 79: B - Y = -79, Y - R = -176.
    const int32_t row = h / 2 + Trunc(-176.0 * h / 512), col = w / 2 + Trunc(-79.0 * w / 512);
    EXPECT_EQ(lit[0], std::make_pair(row, col));
    EXPECT_EQ(scope.Rgb(row, col), (std::array<uint8_t, 3>{255, 0, 0}));
    // The dot: Y = 83 for 267, so B - Y = -83 and Y - R = -184.
    const int32_t dotRow = h / 2 + Trunc(-184.0 * h / 512), dotCol = w / 2 + Trunc(-83.0 * w / 512);
    EXPECT_EQ(SGVectorscopeRow(267, 0, 0, h), dotRow);
    EXPECT_EQ(SGVectorscopeColumn(267, 0, 0, w), dotCol);
    const auto far = [&](int32_t r, int32_t c) { return std::hypot(r - h / 2.0, c - w / 2.0); };
    EXPECT_GT(far(dotRow, dotCol), far(row, col));
}

// ffmpeg's vectorscope (mode color3 on yuv444p) puts Cb across and 255 - Cr down, limited range: Cb - 128 =
// 0.5 / 0.886 x 224 / 255 (B - Y) = 0.4957 (B - Y) and Cr - 128 = 0.5 / 0.701 x 224 / 255 (R - Y) = 0.6266
// (R - Y), with BT.601 luma. On a 512 x 512 scope ours plots B - Y and Y - R themselves from the centre;
// both are compared in those units, within 8 (the two lumas differ by up to 0.025 of a component).
TEST(VideoScopes, TargetColoursSitWhereFfmpegsVectorscopePutsThem) {
    std::ifstream in(kData + "vectorscope_targets.txt");
    ASSERT_TRUE(in) << "tests/data/SeqGrab/video/vectorscope_targets.txt";
    std::string line;
    int seen = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string hex;
        int fx = 0, fy = 0;
        ASSERT_TRUE(words >> hex >> fx >> fy) << line;
        const unsigned long v = std::stoul(hex, nullptr, 16);
        const std::array<int, 3> c{int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
        SCOPED_TRACE(hex);
        Picture video = Uniform(16, 16, c);
        Picture scope(512, 512);
        ASSERT_TRUE(SGPlotVectorscope(video.Pixels(), scope.Pixels()));
        int32_t row = -1, col = -1;
        for (int32_t y = 0; y < 512; ++y)
            for (int32_t x = 0; x < 512; ++x)
                if (scope.Rgb(y, x) != std::array<uint8_t, 3>{0, 0, 0}) row = y, col = x;
        ASSERT_GE(row, 0);
        const double ffAcross = (fx - 128) / 0.4957, ffDown = (fy - 127.5) / 0.6266;
        EXPECT_NEAR(col - 256, ffAcross, 8.0);
        EXPECT_NEAR(row - 256, ffDown, 8.0);
        ++seen;
    }
    EXPECT_EQ(seen, 12);
}

}  // namespace
