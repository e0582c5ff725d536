// The SMPTE wipe effect end to end: the bar wipes against ffmpeg's xfade with the region's expression,
// the ends of the transition, the border along the moving edges, the repeats, the random code kept for
// the instance, the frame records in flight, the private calls, and hostile descriptions.
#include "effects/components/smpte/smpte_effect.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/smpte/wipes/wipe_generator.h"
#include "effects/framework/effect_kit.h"
#include "host/core/fixmath.h"
#include "host/graphics/color_lookup.h"
#include "host/interfaces/pathcodec_glue.h"
#include "host/interfaces/smpteeffect_glue.h"
#include "host/settings/settings.h"
#include "tests/effects/components/mixing/mixing_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

using mixing_test::Description;
using mixing_test::Render;
using mixing_test::Size2;

// Two textured 32-bit ARGB sources.
std::vector<uint8_t> Source(Size2 s, int which) {
    std::vector<uint8_t> out;
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            if (which == 0)
                out.insert(out.end(), {255, uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y)});
            else
                out.insert(out.end(), {255, uint8_t(y * 7), uint8_t(200 - x), uint8_t(x * y)});
        }
    }
    return out;
}

Fixed F(double v) {
    return static_cast<Fixed>(std::lround(v * 65536.0));
}

std::vector<uint8_t> Wipe(Size2 s, int32_t code, double p,
                          const std::vector<std::pair<OSType, uint32_t>>& more = {},
                          OSType subtype = kSMPTEAllWipesSubType) {
    Description d(subtype, 2);
    d.Long(kSMPTEWipeCodeAtom, static_cast<uint32_t>(code));
    d.Long(kSMPTEPercentAtom, static_cast<uint32_t>(F(p)));
    for (const auto& [type, value] : more)
        d.Long(type, value);
    if (std::any_of(more.begin(), more.end(), [](const auto& m) { return m.first == kSMPTEBorderWidthAtom; }))
        d.Color(kSMPTEBorderColorAtom, 0xFFFF, 0xFFFF, 0);
    const auto a = Source(s, 0), b = Source(s, 1);
    return Render(subtype, d, s, {&a, &b});
}

bool Is(const std::vector<uint8_t>& img, const std::vector<uint8_t>& src, size_t pixel) {
    return std::equal(img.begin() + 4 * pixel, img.begin() + 4 * pixel + 4, src.begin() + 4 * pixel);
}

class SMPTEEffect : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

// Bars from the left (1) and the top (2) mix as ffmpeg's xfade does with an expression that takes B
// where the pixel centre lies inside the revealed part.
TEST_F(SMPTEEffect, BarWipesMatchFfmpegXfadeWithTheRegionsExpression) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const Size2 s{160, 120};
    const std::string stem = "/tmp/smpte_effect_" + std::to_string(getpid());
    const auto a = Source(s, 0), b = Source(s, 1);
    std::ofstream(stem + "_a.raw", std::ios::binary).write(reinterpret_cast<const char*>(a.data()), a.size());
    std::ofstream(stem + "_b.raw", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    struct Case {
        int32_t code;
        double p;
        const char* inside;  // the revealed part at pixel centres
    };
    for (const Case& c : {Case{1, 0.25, "lt(X+0.5\\,0.25*W)"}, Case{1, 0.8, "lt(X+0.5\\,0.8*W)"},
                          Case{2, 0.5, "lt(Y+0.5\\,0.5*H)"}, Case{2, 0.1, "lt(Y+0.5\\,0.1*H)"}}) {
        const std::string raw = "-f rawvideo -pix_fmt argb -s 160x120 -framerate 10 -i ";
        const std::string cmd =
            "ffmpeg -v error -y " + raw + stem + "_a.raw " + raw + stem +
            "_b.raw -filter_complex \"[0]loop=loop=20:size=1,format=gbrp[a];[1]loop=loop=20:"
            "size=1,format=gbrp[b];[a][b]xfade=transition=custom:duration=1:offset=0.5:expr='if(" +
            std::string(c.inside) + "\\,B\\,A)',select='eq(n\\,8)'\" -frames:v 1 -f rawvideo -pix_fmt argb " +
            stem + "_x.raw";
        ASSERT_EQ(RunCommand(cmd).status, 0) << cmd;
        std::ifstream in(stem + "_x.raw", std::ios::binary);
        const std::vector<uint8_t> want((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        const auto got = Wipe(s, c.code, c.p);
        ASSERT_EQ(got.size(), want.size());
        size_t wrong = 0;
        for (size_t i = 0; i < got.size(); ++i)
            wrong += got[i] != want[i];
        EXPECT_EQ(wrong, 0u) << "code " << c.code << " p " << c.p;
    }
    for (const char* end : {"_a.raw", "_b.raw", "_x.raw"})
        std::remove((stem + end).c_str());
}

// Progress 0 shows the first source, 1.0 the second and no border.
TEST_F(SMPTEEffect, TheEndsShowOneSource) {
    const Size2 s{64, 48};
    const auto a = Source(s, 0), b = Source(s, 1);
    for (const int32_t code : {1, 119, 301, 310}) {
        EXPECT_EQ(Wipe(s, code, 0, {{kSMPTEBorderWidthAtom, 4u << 16}}), a) << code;
        EXPECT_EQ(Wipe(s, code, 1.0, {{kSMPTEBorderWidthAtom, 4u << 16}}), b) << code;
    }
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    const double u = len2 == 0 ? 0 : std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0);
    return std::hypot(ax + u * dx - px, ay + u * dy - py);
}

// A border 4 wide in the border colour along the moving edges: every pixel whose centre lies within a
// pixel of the edge polylines (taken from the generator's edge path) is yellow, none farther than three
// pixels; soft borders blend at the outline.
TEST_F(SMPTEEffect, TheBorderRunsAlongTheMovingEdges) {
    const Size2 s{160, 120};
    const Rect cell{0, 0, 120, 160};
    for (const int32_t code : {1, 43, 101, 301, 310}) {
        for (const int soft : {0, 1}) {
            const auto img =
                Wipe(s, code, 0.45, {{kSMPTEBorderWidthAtom, 4u << 16}, {kSMPTESoftAtom, uint32_t(soft)}});
            int32_t fill = 1;
            std::vector<uint8_t> path(WipePathBytesLimit(&cell));
            const size_t n = MakeWipePath(code, &fill, F(0.45), &cell, path.data(), path.size());
            ASSERT_GT(n, 0u);
            // The polylines, read back.
            std::vector<std::vector<std::pair<double, double>>> lines;
            size_t at = 4;
            for (uint32_t k = 0, count = LoadBE32(path.data()); k < count; ++k) {
                const uint32_t points = LoadBE32(path.data() + at);
                for (uint32_t w = 0; w < (points + 31) / 32; ++w)
                    ASSERT_EQ(LoadBE32(path.data() + at + 4 + 4 * w), 0u) << "straight edges only";
                at += 4 + 4 * ((points + 31) / 32);
                std::vector<std::pair<double, double>> line;
                for (uint32_t i = 0; i < points; ++i, at += 8)
                    line.push_back({static_cast<int32_t>(LoadBE32(path.data() + at)) / 65536.0,
                                    static_cast<int32_t>(LoadBE32(path.data() + at + 4)) / 65536.0});
                if (fill == 2 && !line.empty()) line.push_back(line.front());
                lines.push_back(line);
            }
            int near = 0, far = 0;
            for (int y = 0; y < s.h; ++y) {
                for (int x = 0; x < s.w; ++x) {
                    double d = 1e9;
                    for (const auto& line : lines)
                        for (size_t i = 0; i + 1 < line.size(); ++i)
                            d = std::min(d, SegmentDistance(x + 0.5, y + 0.5, line[i].first, line[i].second,
                                                            line[i + 1].first, line[i + 1].second));
                    const uint8_t* px = &img[(static_cast<size_t>(y) * s.w + x) * 4];
                    const bool yellow = px[1] == 255 && px[2] == 255 && px[3] == 0;
                    if (d < 1.0 && !yellow) ++near;
                    if (d > 3.0 && yellow && !soft) ++far;
                }
            }
            EXPECT_EQ(near, 0) << "code " << code << " soft " << soft;
            EXPECT_EQ(far, 0) << "code " << code;
        }
    }
}

// A 16-bit destination: the revealed part is the second source as the dissolve at 1.0 draws it, the rest
// the first as at 0; the border is yellow in 5-5-5 (big-endian, top bit set).
TEST_F(SMPTEEffect, SixteenBitDestinations) {
    const Size2 s{64, 48};
    const auto a = Source(s, 0), b = Source(s, 1);
    auto render = [&](OSType effect, int32_t code, Fixed p, Fixed width) {
        Description d(effect, 2);
        d.Long(kSMPTEWipeCodeAtom, static_cast<uint32_t>(code));
        d.Long(kSMPTEPercentAtom, static_cast<uint32_t>(p));
        d.Long(kSMPTEBorderWidthAtom, static_cast<uint32_t>(width));
        d.Color(kSMPTEBorderColorAtom, 0xFFFF, 0xFFFF, 0);
        return Render(effect, d, s, {&a, &b}, 16);
    };
    const auto allA = render(FourCC("dslv"), 0, 0, 0), allB = render(FourCC("dslv"), 0, kFixed1, 0);
    const auto half = render(kSMPTEAllWipesSubType, 1, 0x8000, 0);
    const auto bordered = render(kSMPTEAllWipesSubType, 1, 0x8000, 2 << 16);
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            const size_t i = (static_cast<size_t>(y) * s.w + x) * 2;
            const auto& want = x < 32 ? allB : allA;
            EXPECT_TRUE(half[i] == want[i] && half[i + 1] == want[i + 1]) << x << "," << y;
            if (x == 31 || x == 32) {
                EXPECT_EQ(LoadBE16(&bordered[i]), 0xFFE0) << x << "," << y;
            } else if (x < 29 || x > 34) {
                EXPECT_TRUE(bordered[i] == want[i] && bordered[i + 1] == want[i + 1]) << x << "," << y;
            }
        }
    }
}

// An 8-bit destination through the remap table: the halves as the ends draw them, the border the
// colour's index.
TEST_F(SMPTEEffect, EightBitDestinations) {
    const Size2 s{64, 48};
    const auto a = Source(s, 0), b = Source(s, 1);
    auto render = [&](Fixed p, Fixed width) {
        Description d(kSMPTEAllWipesSubType, 2);
        d.Long(kSMPTEWipeCodeAtom, 1);
        d.Long(kSMPTEPercentAtom, static_cast<uint32_t>(p));
        d.Long(kSMPTEBorderWidthAtom, static_cast<uint32_t>(width));
        d.Color(kSMPTEBorderColorAtom, 0xFFFF, 0xFFFF, 0);
        return Render(kSMPTEAllWipesSubType, d, s, {&a, &b}, 8);
    };
    const auto allA = render(0, 0), allB = render(kFixed1, 0), half = render(0x8000, 0),
               bordered = render(0x8000, 2 << 16);
    ASSERT_EQ(half.size(), 64u * 48);
    EXPECT_NE(allA, allB);
    // The world's table is the standard 8-bit one, which holds pure yellow.
    CTabHandle standard = GetCTable(8);
    ASSERT_NE(standard, nullptr);
    auto isYellow = [&](uint8_t index) {
        const RGBColor& c = (*standard)->ctTable[index].rgb;
        return c.red == 0xFFFF && c.green == 0xFFFF && c.blue == 0;
    };
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            const size_t i = static_cast<size_t>(y) * s.w + x;
            EXPECT_EQ(half[i], x < 32 ? allB[i] : allA[i]) << x << "," << y;
            if (x < 29 || x > 34) {
                EXPECT_EQ(bordered[i], half[i]) << x << "," << y;
            }
            if (x == 31 || x == 32) {
                EXPECT_TRUE(isYellow(bordered[i])) << x << "," << y << " index " << int(bordered[i]);
            }
        }
    }
    DisposeCTable(standard);
}

// The border against cairo's stroke of the same polylines (butt caps, miter joins) composited over the
// wipe drawn without a border: hard, pixels differ only within a pixel of the stroke's outline; soft,
// against cairo's anti-aliased stroke blended in the border colour, at least 25 dB; both away from the
// joints.
TEST_F(SMPTEEffect, TheBorderMatchesCairosStrokeOfTheEdges) {
    const Size2 s{160, 120};
    const Rect cell{0, 0, 120, 160};
    constexpr double kWidth = 4;
    for (const int32_t code : {1, 7, 43, 301, 303, 320}) {
        const auto plain = Wipe(s, code, 0.45);
        int32_t fill = 1;
        std::vector<uint8_t> path(WipePathBytesLimit(&cell));
        const size_t n = MakeWipePath(code, &fill, F(0.45), &cell, path.data(), path.size());
        ASSERT_GT(n, 0u) << code;
        std::vector<std::vector<std::pair<double, double>>> lines;
        size_t at = 4;
        for (uint32_t k = 0, count = LoadBE32(path.data()); k < count; ++k) {
            const uint32_t points = LoadBE32(path.data() + at);
            at += 4 + 4 * ((points + 31) / 32);
            std::vector<std::pair<double, double>> line;
            for (uint32_t i = 0; i < points; ++i, at += 8)
                line.push_back({static_cast<int32_t>(LoadBE32(path.data() + at)) / 65536.0,
                                static_cast<int32_t>(LoadBE32(path.data() + at + 4)) / 65536.0});
            lines.push_back(line);
        }
        // cairo's coverage of the stroke, aliased or not.
        auto coverage = [&](bool smooth) {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, s.w, s.h);
            cairo_t* cr = cairo_create(surface);
            cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
            for (const auto& line : lines) {
                if (line.empty()) continue;
                cairo_move_to(cr, line[0].first, line[0].second);
                for (size_t i = 1; i < line.size(); ++i)
                    cairo_line_to(cr, line[i].first, line[i].second);
                if (fill == 2) cairo_close_path(cr);
            }
            cairo_set_line_width(cr, kWidth);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            cairo_set_miter_limit(cr, 2.0);
            cairo_stroke(cr);
            cairo_surface_flush(surface);
            std::vector<uint8_t> out(static_cast<size_t>(s.w) * s.h);
            const uint8_t* data = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x)
                    out[static_cast<size_t>(y) * s.w + x] = data[y * stride + x];
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            return out;
        };
        const auto hardCover = coverage(false), softCover = coverage(true);
        const auto hard = Wipe(s, code, 0.45, {{kSMPTEBorderWidthAtom, 4u << 16}});
        const auto soft = Wipe(s, code, 0.45, {{kSMPTEBorderWidthAtom, 4u << 16}, {kSMPTESoftAtom, 1}});
        const uint8_t yellow[4] = {255, 255, 255, 0};
        int wrong = 0;
        double error = 0;
        long counted = 0;
        for (int y = 0; y < s.h; ++y) {
            for (int x = 0; x < s.w; ++x) {
                const size_t i = static_cast<size_t>(y) * s.w + x;
                double d = 1e9;
                for (const auto& line : lines)
                    for (size_t k = 0; k + 1 < line.size() + (fill == 2 ? 1 : 0); ++k) {
                        const auto& a = line[k];
                        const auto& b = line[(k + 1) % line.size()];
                        d = std::min(d,
                                     SegmentDistance(x + 0.5, y + 0.5, a.first, a.second, b.first, b.second));
                    }
                // How far a joint reaches is the renderer's own rule (its stroking tests hold it): the
                // pixels within the pen width and a pixel of an inner corner are left out.
                bool joint = false;
                for (const auto& line : lines)
                    for (size_t k = fill == 2 ? 0 : 1; k + (fill == 2 ? 0 : 1) < line.size(); ++k)
                        joint = joint ||
                                std::hypot(x + 0.5 - line[k].first, y + 0.5 - line[k].second) <= kWidth + 1;
                if (joint) continue;
                ++counted;
                for (int c = 0; c < 4; ++c) {
                    const double base = plain[4 * i + c];
                    const uint8_t want = hardCover[i] > 127 ? yellow[c] : plain[4 * i + c];
                    if (hard[4 * i + c] != want && std::abs(d - kWidth / 2) > 1.0) ++wrong;
                    const double blended = base + (yellow[c] - base) * softCover[i] / 255.0;
                    if (c > 0) error += (soft[4 * i + c] - blended) * (soft[4 * i + c] - blended);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "code " << code;
        const double mse = error / (3.0 * counted);
        const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        // The renderer smooths only a span's first pixel and the one after its last (half a pixel
        // either way of cairo's area coverage along a vertical edge): 26.7 dB at worst here (43).
        EXPECT_GE(psnr, 25.0) << "code " << code;
        RecordProperty("psnr_" + std::to_string(code), std::to_string(psnr));
    }
}

// A small area (whose work buffer is the least one) still draws its mask and its border.
TEST_F(SMPTEEffect, SmallAreasDrawTheirShortPaths) {
    const Size2 s{20, 20};
    const auto b = Source(s, 1);
    const auto img = Wipe(s, 1, 0.5, {{kSMPTEBorderWidthAtom, 2u << 16}});
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            const size_t i = static_cast<size_t>(y) * s.w + x;
            if (x == 9 || x == 10) {
                EXPECT_TRUE(img[4 * i + 1] == 255 && img[4 * i + 2] == 255 && img[4 * i + 3] == 0)
                    << x << "," << y;
            } else {
                EXPECT_EQ(Is(img, b, i), x < 9) << x << "," << y;
            }
        }
    }
}

// Repeats 3 × 2 on a 100 × 50 area: cells of 33 × 25, the last column 34 wide; code 1 at 0.4 reveals
// 13 columns of each cell, 14 of the last column's.
TEST_F(SMPTEEffect, RepeatsCutTheAreaIntoCells) {
    const Size2 s{100, 50};
    const auto b = Source(s, 1);
    const auto img = Wipe(s, 1, 0.4, {{kSMPTEHorizontalAtom, 3}, {kSMPTEVerticalAtom, 2}});
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            const bool revealed = x < 13 || (x >= 33 && x < 46) || (x >= 66 && x < 80);
            EXPECT_EQ(Is(img, b, static_cast<size_t>(y) * s.w + x), revealed) << x << "," << y;
        }
    }
    // A repeat of 2^31 is held to the area: cells of one pixel, and the frame is drawn.
    const auto many = Wipe(s, 1, 0.5,
                           {{kSMPTEHorizontalAtom, 0x7FFFFFFF},
                            {kSMPTEVerticalAtom, 0x7FFFFFFF},
                            {kSMPTEBorderWidthAtom, 0x7FFFFFFF}});
    EXPECT_EQ(many.size(), b.size());
}

// A random code is chosen once from the instance's seed (fixed here by the debug key) and kept.
TEST_F(SMPTEEffect, ARandomCodeIsChosenFromTheSeed) {
    const Size2 s{64, 48};
    VYSetDebugKey(kSMPTERandomSeedSection, kSMPTERandomSeedKey, "4242");
    for (const int32_t code : {409, 501, 502, 503, 504}) {
        uint32_t seed = 4242;
        const int32_t chosen = RandomWipe(&seed, code == 409 ? 0 : code);
        EXPECT_EQ(Wipe(s, code, 0.4), Wipe(s, chosen, 0.4)) << code << " chose " << chosen;
    }
    VYRemoveDebugKey(kSMPTERandomSeedSection, kSMPTERandomSeedKey);
}

// One instance keeps its random code for every later frame: three frames of one sequence (the
// parameters read again for each, as the frame numbers differ) all draw the code chosen first.
TEST_F(SMPTEEffect, ARandomCodeIsKeptForTheInstance) {
    const Size2 s{64, 48};
    VYSetDebugKey(kSMPTERandomSeedSection, kSMPTERandomSeedKey, "31337");
    uint32_t seed = 31337;
    const int32_t chosen = RandomWipe(&seed, 0);
    const auto want = Wipe(s, chosen, 0.4);
    Description d(kSMPTEAllWipesSubType, 2);
    d.Long(kSMPTEWipeCodeAtom, 409);
    d.Long(kSMPTEPercentAtom, static_cast<uint32_t>(F(0.4)));
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(ICMMakeImageDescriptionForEffect(kSMPTEAllWipesSubType, &desc), kErrNone);
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(s.w));
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(s.h));
    const Rect bounds{0, 0, static_cast<int16_t>(s.h), static_cast<int16_t>(s.w)};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    ImageSequence seq = 0;
    const int32_t size = static_cast<int32_t>(GetHandleSize(d.c));
    ASSERT_EQ(DecompressSequenceBeginS(&seq, desc, *d.c, size, world, nullptr, nullptr, nullptr, 0, nullptr,
                                       0, kCodecNormalQuality, nullptr),
              kErrNone);
    VYRemoveDebugKey(kSMPTERandomSeedSection, kSMPTERandomSeedKey);
    ImageDescriptionHandle raw = mixing_test::RawDescription(s);
    const auto a = Source(s, 0), b = Source(s, 1);
    for (int i = 0; i < 2; ++i) {
        CDSequenceDataSourcePtr src = nullptr;
        ASSERT_EQ(CDSequenceNewDataSource(seq, &src, kVYEffectRawSourceName[i], static_cast<int16_t>(i + 1),
                                          raw, nullptr, nullptr),
                  kErrNone);
        const auto& data = i == 0 ? a : b;
        ASSERT_EQ(CDSequenceSetSourceData(src, const_cast<uint8_t*>(data.data()),
                                          static_cast<int32_t>(data.size())),
                  kErrNone);
    }
    PixMapHandle pm = GetGWorldPixMap(world);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(DecompressSequenceFrameS(seq, *d.c, size, 0, nullptr, nullptr), kErrNone);
        std::vector<uint8_t> got;
        for (int y = 0; y < s.h; ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>((*pm)->baseAddr) +
                              static_cast<ptrdiff_t>(y) * (*pm)->rowBytes;
            got.insert(got.end(), row, row + s.w * 4);
        }
        EXPECT_EQ(got, want) << "frame " << frame << " (chosen " << chosen << ")";
    }
    CDSequenceEnd(seq);
    DisposeGWorld(world);
    DisposeHandle(desc);
    DisposeHandle(raw);
}

// Direct calls: thirty frames in flight and no thirty-first record; the border capability only with a
// border; the speed, version and parameter descriptions by subtype.
TEST_F(SMPTEEffect, FramesInFlightCapabilitiesAndDescriptions) {
    for (const Fixed width : {0, 4 << 16}) {
        Description d(kSMPTEAllWipesSubType, 0);
        d.Long(kSMPTEWipeCodeAtom, 1);
        d.Long(kSMPTEPercentAtom, 0x8000);
        d.Long(kSMPTEBorderWidthAtom, static_cast<uint32_t>(width));
        ComponentInstance ci = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kSMPTEAllWipesSubType, &ci),
                  kErrNone);
        GWorldPtr world = nullptr;
        const Rect r{0, 0, 8, 16};
        ASSERT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
        CodecDecompressParams p{};
        CodecCapabilities caps{};
        p.dstPixMap = **GetGWorldPixMap(world);
        p.dstRect = r;
        p.srcRect = r;
        p.capabilities = &caps;
        p.conditionFlags = kVYEffectDestinationConditions;
        p.majorSourceChangeSeed = 1;
        p.data = *d.c;
        p.bufferSize = static_cast<int32_t>(GetHandleSize(d.c));
        ImageCodecEffectSetup(ci, &p);
        EXPECT_EQ((caps.flags & kSMPTEBorderCapability) != 0, width != 0);
        EXPECT_EQ(caps.flags & 1, 1);
        EffectFrameRecord f{};
        f.recordSize = kVYEffectFrameRecordBytes;
        f.virtualDuration = 600;
        std::vector<EffectFrameRecord> frames(31, f);
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(ImageCodecEffectBegin(ci, &p, &frames[i]), kErrNone) << i;
        EXPECT_EQ(ImageCodecEffectBegin(ci, &p, &frames[30]), kErrEffectNoFrameRecord);
        ASSERT_EQ(ImageCodecEffectCancel(ci, &frames[7]), kErrNone);
        EXPECT_EQ(ImageCodecEffectBegin(ci, &p, &frames[30]), kErrNone);
        EXPECT_EQ(frames[30].refCon, frames[7].refCon);
        // Rendering a frame gives its record back; a record rendered twice is not given back twice.
        EXPECT_EQ(ImageCodecEffectRenderFrame(ci, &frames[0]), kErrNone);
        EXPECT_EQ(ImageCodecEffectRenderFrame(ci, &frames[0]), kErrNone);
        EffectFrameRecord again = f;
        EXPECT_EQ(ImageCodecEffectBegin(ci, &p, &again), kErrNone);
        EXPECT_EQ(ImageCodecEffectBegin(ci, &p, &again), kErrEffectNoFrameRecord);
        Fixed speed = 0;
        EXPECT_EQ(ImageCodecEffectGetSpeed(ci, nullptr, &speed), kErrNone);
        EXPECT_EQ(speed, 15 << 16);
        EXPECT_EQ(CallComponentVersion(ci), static_cast<VYStatus>(kSMPTEEffectVersion));
        CloseComponent(ci);
        DisposeGWorld(world);
    }
    // Each subtype answers its own parameter description.
    std::vector<std::string> seen;
    for (const OSType subtype :
         {kSMPTEEdgeWipesSubType, kSMPTEShapeWipesSubType, kSMPTEMatrixWipesSubType, kSMPTEAllWipesSubType}) {
        ComponentInstance ci = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, subtype, &ci), kErrNone);
        Handle h = nullptr;
        ASSERT_EQ(ImageCodecGetParameterListHandle(ci, &h), kErrNone);
        ASSERT_NE(h, nullptr);
        seen.emplace_back(*h, static_cast<size_t>(GetHandleSize(h)));
        DisposeHandle(h);
        CodecInfo info{};
        EXPECT_EQ(ImageCodecGetCodecInfo(ci, &info), kErrNone);
        EXPECT_EQ(ImageCodecGetCodecInfo(ci, nullptr), kErrParam);
        CloseComponent(ci);
    }
    for (size_t i = 0; i < seen.size(); ++i)
        for (size_t j = i + 1; j < seen.size(); ++j)
            EXPECT_NE(seen[i], seen[j]);
}

// The private calls draw a client's mask and border into its own pixel map.
TEST_F(SMPTEEffect, PrivateCallsDrawIntoTheClientsPixelMap) {
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kSMPTEAllWipesSubType, &ci), kErrNone);
    std::vector<uint8_t> bits(8 * 48, 0xAA);
    PixMap mask{};
    mask.baseAddr = reinterpret_cast<Ptr>(bits.data());
    mask.rowBytes = 8;
    mask.bounds = Rect{0, 0, 48, 64};
    mask.pixelSize = 1;
    Ptr work = nullptr;
    ASSERT_EQ(ImageCodecEffectPrepareSMPTEFrame(ci, &mask, &work), kErrNone);
    ASSERT_NE(work, nullptr);
    ASSERT_EQ(ImageCodecEffectRenderSMPTEFrame(ci, &mask, work, F(0.5), F(0.5), nullptr, nullptr, 119, 1, 1,
                                               0, 0, 0),
              kErrNone);
    // The same as the generator's region drawn alone.
    std::vector<uint8_t> want(8 * 48, 0);
    ComponentInstance codec = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, FourCC("path"), &codec), kErrNone);
    Ptr own = nullptr;
    ASSERT_EQ(WipeWorkBufferSetup(codec, &own, 200, 4), kErrNone);
    const Rect cell{0, 0, 48, 64};
    std::vector<uint8_t> path(12000);
    uint32_t seed = 0;
    DrawAWipe(&seed, codec, own, 119, 4, kFixed1, 0xFFFFFFFF, 0, F(0.5), &cell, 0, 0, want.data(), &cell,
              nullptr, 8, 1, 1, nullptr, nullptr, path.data(), path.size());
    EXPECT_EQ(bits, want);
    EXPECT_NE(std::count(bits.begin(), bits.end(), 0), static_cast<long>(bits.size()));
    // The border pass strokes the edge into a 32-bit map in the pixel value, leaving the rest.
    std::vector<uint32_t> argb(64 * 48, 0x11111111);
    PixMap deep = mask;
    deep.baseAddr = reinterpret_cast<Ptr>(argb.data());
    deep.rowBytes = 64 * 4;
    deep.pixelSize = 32;
    ASSERT_EQ(ImageCodecEffectRenderSMPTEFrame(ci, &deep, work, F(0.5), F(0.5), nullptr, nullptr, 119, 1, 1,
                                               2, 3 << 16, 0xFF00FF00),
              kErrNone);
    // (Pixels are stored A, R, G, B in memory.)
    uint32_t stored;
    const uint8_t green[4] = {0xFF, 0x00, 0xFF, 0x00};
    std::memcpy(&stored, green, 4);
    const long stroked = std::count(argb.begin(), argb.end(), stored);
    EXPECT_GT(stroked, 50);
    EXPECT_EQ(stroked + std::count(argb.begin(), argb.end(), 0x11111111u), static_cast<long>(argb.size()));
    EXPECT_EQ(ImageCodecEffectDisposeSMPTEFrame(ci, work), kErrNone);
    EXPECT_EQ(ImageCodecEffectDisposeSMPTEFrame(ci, nullptr), kErrNone);
    CurveDrawPathTeardown(codec, own);
    CloseComponent(codec);
    CloseComponent(ci);
}

// Two fields: the first field's progress on the even rows, the second's on the odd rows, each row as the
// progressive mask at its own progress; a random code draws the same wipe in both fields.
TEST_F(SMPTEEffect, FieldsDrawTheirOwnProgressOnTheirOwnRows) {
    VYSetDebugKey(kSMPTERandomSeedSection, kSMPTERandomSeedKey, "99");
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kSMPTEAllWipesSubType, &ci), kErrNone);
    VYRemoveDebugKey(kSMPTERandomSeedSection, kSMPTERandomSeedKey);
    auto draw = [&](int32_t code, double first, double second) {
        std::vector<uint8_t> bits(8 * 48, 0);
        PixMap mask{};
        mask.baseAddr = reinterpret_cast<Ptr>(bits.data());
        mask.rowBytes = 8;
        mask.bounds = Rect{0, 0, 48, 64};
        mask.pixelSize = 1;
        Ptr work = nullptr;
        EXPECT_EQ(ImageCodecEffectPrepareSMPTEFrame(ci, &mask, &work), kErrNone);
        ImageCodecEffectRenderSMPTEFrame(ci, &mask, work, F(first), F(second), nullptr, nullptr, code, 1, 1,
                                         0, 0, 0);
        ImageCodecEffectDisposeSMPTEFrame(ci, work);
        return bits;
    };
    auto row = [](const std::vector<uint8_t>& bits, int y) {
        return std::vector<uint8_t>(bits.begin() + 8 * y, bits.begin() + 8 * y + 8);
    };
    const auto both = draw(1, 0.4, 0.45), early = draw(1, 0.4, 0.4), late = draw(1, 0.45, 0.45);
    for (int y = 0; y < 48; ++y)
        EXPECT_EQ(row(both, y), row(y % 2 == 0 ? early : late, y)) << y;
    EXPECT_NE(row(early, 0), row(late, 0));
    // 409 from seed 99: each call draws a fresh code from the instance's seed, both fields the same one.
    uint32_t seed = 99;
    const int32_t chosen = RandomWipe(&seed, 0);
    const auto random = draw(409, 0.3, 0.35), firstField = draw(chosen, 0.3, 0.3),
               secondField = draw(chosen, 0.35, 0.35);
    for (int y = 0; y < 48; ++y)
        EXPECT_EQ(row(random, y), row(y % 2 == 0 ? firstField : secondField, y)) << y;
    CloseComponent(ci);
}

// Hostile descriptions: any code, huge repeats and widths draw a frame of the destination's size (the
// address checker watches the writes).
TEST_F(SMPTEEffect, HostileDescriptionsDrawInsideTheDestination) {
    const Size2 s{40, 30};
    for (const int32_t code : {-1, 0, 9, 99, 305, 345, 399, 409, 500, 505, 0x7FFFFFFF}) {
        const auto img =
            Wipe(s, code, 0.6, {{kSMPTEBorderWidthAtom, 0x7FFFFFFF}, {kSMPTEHorizontalAtom, 0xFFFFFFFF}});
        EXPECT_EQ(img.size(), 40u * 30 * 4) << code;
        const auto wide = Wipe(
            s, code, 0.3,
            {{kSMPTEBorderWidthAtom, 3 << 16}, {kSMPTEHorizontalAtom, 7}, {kSMPTEVerticalAtom, 0x40000000}});
        EXPECT_EQ(wide.size(), 40u * 30 * 4) << code;
    }
    // A 4,096-pixel area 3 high: tiles of 3 pixels, 1,365 columns; the diagonals' and sweeps' long
    // outlines fit the buffers sized for the cells.
    const Size2 wide{4096, 3};
    const auto b = Source(wide, 1);
    for (const int32_t code : {301, 303, 310, 320, 328, 340, 352}) {
        const auto img = Wipe(wide, code, 0.5, {{kSMPTEBorderWidthAtom, 1 << 16}});
        ASSERT_EQ(img.size(), b.size()) << code;
        size_t shown = 0;
        for (size_t i = 0; i < img.size() / 4; ++i)
            shown += Is(img, b, i);
        EXPECT_GT(shown, 0u) << code;
    }
}

}  // namespace
