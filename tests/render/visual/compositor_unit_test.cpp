// The visual compositor unit ('vyvu'/'vcmp') before a pixel-buffer context: two ports against ffmpeg's
// overlay, the transfer modes, mattes and the clip matte against a float model of their formulas, in
// both drawing paths; layers, pass-through, activation, configuration transactions and the properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "host/core/log.h"
#include "host/core/status.h"
#include "host/settings/settings.h"
#include "tests/render/visual/compositor_fixtures.h"

namespace {

using compositor_test::Background;
using compositor_test::CompositorRig;
using compositor_test::Foreground;
using compositor_test::Matte;
using compositor_test::Port;
using context_test::BufferOf;
using context_test::FirstDifference;
using context_test::Frame;
using unit_test::PixelsOf;

constexpr int kW = 96, kH = 64;  // the output
constexpr int kX = 16, kY = 8;   // where the foreground port sits

struct Image {
    VYStatus status = kErrNone;
    FWImageBufferRef ref = nullptr;
    ~Image() { FWBufferRelease(ref); }
};

// An ARGB frame of 0..1 floats, for the models.
struct Pixel {
    double a, r, g, b;
};
Pixel At(const Frame& f, int x, int y) {
    const uint8_t* p = &f.bytes[(size_t(y) * f.width + size_t(x)) * 4];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}
std::vector<uint8_t> ToBytes(const std::vector<Pixel>& px) {
    std::vector<uint8_t> out;
    auto q = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (const Pixel& p : px) {
        out.push_back(q(p.a));
        out.push_back(q(p.r));
        out.push_back(q(p.g));
        out.push_back(q(p.b));
    }
    return out;
}
// The background frame as the model's starting output (drawn by a copy port).
std::vector<Pixel> BackgroundPixels() {
    std::vector<Pixel> out;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            out.push_back(At(Background(), x, y));
    return out;
}
// A source colour and alpha blended over dst: colour one, one minus source alpha; alpha one minus
// destination alpha, one.
void Over(Pixel* dst, double r, double g, double b, double a) {
    auto c = [](double v) { return std::clamp(v, 0.0, 1.0); };
    r = c(r), g = c(g), b = c(b), a = c(a);
    dst->r = r + dst->r * (1 - a);
    dst->g = g + dst->g * (1 - a);
    dst->b = b + dst->b * (1 - a);
    dst->a = a * (1 - dst->a) + dst->a;
}

// A frame made from the foreground by a per-pixel function.
Frame Derived(const Frame& f, Pixel (*fn)(Pixel)) {
    Frame out = f;
    for (size_t i = 0; i < f.bytes.size(); i += 4) {
        const Pixel p{f.bytes[i] / 255.0, f.bytes[i + 1] / 255.0, f.bytes[i + 2] / 255.0,
                      f.bytes[i + 3] / 255.0};
        const Pixel d = fn(p);
        const auto bytes = ToBytes({d});
        std::copy(bytes.begin(), bytes.end(), out.bytes.begin() + long(i));
    }
    return out;
}
Pixel PreMulBlack(Pixel p) {
    return {p.a, p.r * p.a, p.g * p.a, p.b * p.a};
}
Pixel PreMulWhite(Pixel p) {
    return {p.a, p.r * p.a + 1 - p.a, p.g * p.a + 1 - p.a, p.b * p.a + 1 - p.a};
}

// The background as a copy port on layer 1 and the frame at (kX, kY) on layer 0 above it.
void TwoPorts(CompositorRig& rig, const Frame& fg, UInt32 mode, UInt16 opRed = 0, Port** top = nullptr) {
    ASSERT_NE(rig.AddPort(BufferOf(Background()), 0, 0, kVisualCompositorModeCopy, 1), nullptr);
    Port* p = rig.AddPort(BufferOf(fg), kX, kY, mode, 0, opRed);
    ASSERT_NE(p, nullptr);
    if (top != nullptr) *top = p;
}

TEST(VisualCompositor, StraightAlphaOverACopyMatchesFfmpegOverlay) {
    const Frame overlay = context_test::ARGBFixture("comp_overlay_96x64_argb.raw", kW, kH);
    for (bool filters : {false, true}) {
        SCOPED_TRACE(filters ? "filters" : "OpenGL");
        CompositorRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.Make(kW, kH, filters));
        ASSERT_NO_FATAL_FAILURE(TwoPorts(rig, Foreground(), kVisualCompositorModeStraightAlpha));
        Image out;
        out.ref = rig.Pull(&out.status);
        ASSERT_EQ(out.status, kErrNone);
        ASSERT_NE(out.ref, nullptr);
        EXPECT_EQ(FirstDifference(PixelsOf(out.ref), overlay.bytes, kW * 4, 2), "");
    }
}

// What each mode draws of a frame pixel t over the background, by path: a source colour and alpha.
Pixel Source(UInt32 mode, Pixel t, double o, bool filters) {
    switch (mode) {
        case kVisualCompositorModeCopy:
            return {1, t.r, t.g, t.b};
        case kVisualCompositorModeBlend:
            return {o, t.r * o, t.g * o, t.b * o};
        case kVisualCompositorModeStraightAlpha:
            return {t.a, t.r * t.a, t.g * t.a, t.b * t.a};
        case kVisualCompositorModePreMulWhiteAlpha:
            return {t.a, t.r - (1 - t.a), t.g - (1 - t.a), t.b - (1 - t.a)};
        case kVisualCompositorModeStraightAlphaBlend:
            if (filters) return {t.a * o, t.r * t.a * o, t.g * t.a * o, t.b * t.a * o};
            return t;  // drawn as premultiplied-black alpha
        default:
            return t;
    }
}

TEST(VisualCompositor, TransferModesFollowTheirFormulas) {
    struct Case {
        const char* name;
        UInt32 mode;
        Pixel (*input)(Pixel);  // null: the foreground as it is
        UInt16 opRed;
    };
    const Case cases[] = {
        {"copy", kVisualCompositorModeCopy, nullptr, 0},
        {"blend", kVisualCompositorModeBlend, nullptr, 0x4000},
        {"straight alpha", kVisualCompositorModeStraightAlpha, nullptr, 0},
        {"premultiplied white", kVisualCompositorModePreMulWhiteAlpha, PreMulWhite, 0},
        {"premultiplied black", kVisualCompositorModePreMulBlackAlpha, PreMulBlack, 0},
        {"straight alpha blend", kVisualCompositorModeStraightAlphaBlend, nullptr, 0xC000},
        {"another mode", 99, PreMulBlack, 0},
        {"the dither flag", kVisualCompositorModeStraightAlpha | kVisualCompositorModeDither, nullptr, 0},
    };
    for (bool filters : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (filters ? " (filters)" : " (OpenGL)"));
            const Frame fg = c.input != nullptr ? Derived(Foreground(), c.input) : Foreground();
            CompositorRig rig;
            ASSERT_NO_FATAL_FAILURE(rig.Make(kW, kH, filters));
            ASSERT_NO_FATAL_FAILURE(TwoPorts(rig, fg, c.mode, c.opRed));
            Image out;
            out.ref = rig.Pull(&out.status);
            ASSERT_EQ(out.status, kErrNone);
            std::vector<Pixel> want = BackgroundPixels();
            const double o = c.opRed / 65535.0;
            for (int y = 0; y < 48; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const Pixel s = Source(c.mode & ~kVisualCompositorModeDither, At(fg, x, y), o, filters);
                    Pixel& d = want[size_t(y + kY) * kW + size_t(x + kX)];
                    if (c.mode == kVisualCompositorModeCopy)
                        d = s;
                    else
                        Over(&d, s.r, s.g, s.b, s.a);
                }
            }
            EXPECT_EQ(FirstDifference(PixelsOf(out.ref), ToBytes(want), kW * 4, 1), "");
        }
    }
}

// A copy port moved by whole pixels lands texel for texel; one moved by half a pixel across is filtered,
// each pixel the mean of two neighbouring texels (the first column the first texel alone).
TEST(VisualCompositor, APortMovedByPartOfAPixelIsFilteredAndByWholePixelsIsNot) {
    struct Case {
        const char* name;
        Fixed dx;
        int tolerance;
    };
    const Case cases[] = {{"whole pixels", 0, 0}, {"half a pixel", kFixed1 / 2, 1}};
    for (bool filters : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (filters ? " (filters)" : " (OpenGL)"));
            CompositorRig rig;
            ASSERT_NO_FATAL_FAILURE(rig.Make(kW, kH, filters));
            Port* top = nullptr;
            ASSERT_NO_FATAL_FAILURE(TwoPorts(rig, Foreground(), kVisualCompositorModeCopy, 0, &top));
            MatrixRecord m = compositor_test::Translation(kX, kY);
            m.matrix[2][0] += c.dx;
            rig.SetPort(top, kVisualCompositorPortMatrix, m);
            Image out;
            out.ref = rig.Pull(&out.status);
            ASSERT_EQ(out.status, kErrNone);
            std::vector<Pixel> want = BackgroundPixels();
            for (int y = 0; y < 48; ++y) {
                for (int x = 0; x < 64; ++x) {
                    Pixel t = At(Foreground(), x, y);
                    if (c.dx != 0) {
                        const Pixel left = At(Foreground(), std::max(x - 1, 0), y);
                        t = {1, (t.r + left.r) / 2, (t.g + left.g) / 2, (t.b + left.b) / 2};
                    }
                    want[size_t(y + kY) * kW + size_t(x + kX)] = {1, t.r, t.g, t.b};
                }
            }
            EXPECT_EQ(FirstDifference(PixelsOf(out.ref), ToBytes(want), kW * 4, c.tolerance), "");
        }
    }
}

// A 64 x 48 frame (taken over) as a copy port over the whole matte box, below a port that leaves
// everything as it is (straight alpha, fully transparent, so that nothing passes through): the output's
// pixels.
void CopyOverTheWholeBox(FWPixelBufferRef frame, bool filters, std::vector<uint8_t>* pixels) {
    CompositorRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Make(64, 48, filters));
    ASSERT_NE(rig.AddPort(frame, 0, 0, kVisualCompositorModeCopy, 1), nullptr);
    const Frame clear{8, 8, std::vector<uint8_t>(8 * 8 * 4, 0)};
    ASSERT_NE(rig.AddPort(BufferOf(clear), 4, 4, kVisualCompositorModeStraightAlpha, 0), nullptr);
    Image out;
    out.ref = rig.Pull(&out.status);
    ASSERT_EQ(out.status, kErrNone);
    ASSERT_NE(out.ref, nullptr);
    *pixels = PixelsOf(out.ref);
}

// Such a copy is the frame's colours exactly, made opaque, its top row on top, whatever the rows' stride.
TEST(VisualCompositor, ACopyPortOverTheWholeBoxIsTheFrameMadeOpaque) {
    const Frame& fg = Foreground();  // 64 x 48, alpha rising to the right
    std::vector<Pixel> want;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const Pixel t = At(fg, x, y);
            want.push_back({1, t.r, t.g, t.b});
        }
    for (bool filters : {false, true}) {
        for (SInt32 alignment : {0, 1024}) {  // rows packed, or 768 bytes apart
            SCOPED_TRACE(testing::Message()
                         << (filters ? "filters" : "OpenGL") << ", alignment " << alignment);
            FWPixelBufferRef frame = BufferOf(fg);
            if (alignment != 0) {
                BKDictionaryRef attrs = context_test::Dict(
                    {{kFWPixelBufferBytesPerRowAlignmentKey, context_test::Int(alignment)}});
                FWPixelBufferRef wide = nullptr;
                ASSERT_EQ(FWPixelBufferCreate(nullptr, 64, 48, k32ARGBPixelFormat, attrs, &wide), kErrNone);
                BKRelease(attrs);
                ASSERT_EQ(FWPixelBufferGetBytesPerRow(wide), size_t(alignment));
                FWPixelBufferLockBaseAddress(wide, 0);
                auto* base = static_cast<uint8_t*>(FWPixelBufferGetBaseAddress(wide));
                for (size_t y = 0; y < 48; ++y)
                    std::memcpy(base + y * size_t(alignment), fg.bytes.data() + y * 64 * 4, 64 * 4);
                FWPixelBufferUnlockBaseAddress(wide, 0);
                FWBufferRelease(frame);
                frame = wide;
            }
            std::vector<uint8_t> got;
            ASSERT_NO_FATAL_FAILURE(CopyOverTheWholeBox(frame, filters, &got));
            EXPECT_EQ(FirstDifference(got, ToBytes(want), 64 * 4, 0), "");
        }
    }
}

// The same copy through the kernels of a frame decoded by the wrong matrix is still drawn: the 601 fix-up
// changes its colours.
TEST(VisualCompositor, ACopyPortOverTheWholeBoxKeepsTheKernelsFixUp) {
    const Frame& fg = Foreground();
    FWPixelBufferRef frame = BufferOf(fg);
    FWBufferSetAttachment(frame, kVYFWBufferWasConvertedWith601MatrixKey, kBKBooleanTrue,
                          kFWAttachmentMode_ShouldPropagate);
    std::vector<uint8_t> got;
    ASSERT_NO_FATAL_FAILURE(CopyOverTheWholeBox(frame, true, &got));
    int changed = 0;
    for (size_t i = 0; i < got.size(); ++i)
        changed += i % 4 != 0 && std::abs(int(got[i]) - int(fg.bytes[i])) > 2;
    EXPECT_GT(changed, int(got.size() / 16));
}

// The frame's pixels as 'BGRA' bytes: the same picture, in a format the compositor always draws.
FWPixelBufferRef BGRABufferOf(const Frame& f) {
    Frame swapped = f;
    for (size_t i = 0; i < swapped.bytes.size(); i += 4)
        std::reverse(swapped.bytes.begin() + long(i), swapped.bytes.begin() + long(i) + 4);
    return BufferOf(swapped, FourCC("BGRA"));
}

// A straight-alpha or premultiplied port over a copy port, both over the whole box, is worked out in memory
// instead of drawn: to the bit what the drawing gives, on both paths. Every pair of alpha and colour below
// meets in the red channel (alpha by column, the copy's red by row); a drawing of the same frames, the copy
// given as 'BGRA' so that neither is worked in memory, is the truth. With a third port of blend over a part
// of the box the rows go into the output before it is drawn; a third port over the whole box is blended
// into them too.
TEST(VisualCompositor, APortOverACopyIsBlendedInMemoryAsTheDrawingBlends) {
    constexpr int kSide = 256;
    Frame below{kSide, kSide, std::vector<uint8_t>(kSide * kSide * 4)};
    Frame above = below;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* b = &below.bytes[size_t(y * kSide + x) * 4];
            uint8_t* a = &above.bytes[size_t(y * kSide + x) * 4];
            const uint8_t bv[4] = {uint8_t(x * 5), uint8_t(y), uint8_t(255 - y), uint8_t(x * 7 + y * 3)};
            const uint8_t av[4] = {uint8_t(x), uint8_t(x * 3 + y * 5), uint8_t(y * 11), uint8_t(255 - x)};
            std::copy(bv, bv + 4, b);
            std::copy(av, av + 4, a);
        }
    }
    const Frame& top = Foreground();  // 64 x 48
    enum Third { kNone, kDrawnBlend, kSecondOverTheWholeBox };
    struct Case {
        UInt32 mode;
        Third third;
    };
    const Case cases[] = {{kVisualCompositorModeStraightAlpha, kNone},
                          {kVisualCompositorModePreMulWhiteAlpha, kNone},
                          {kVisualCompositorModePreMulBlackAlpha, kNone},
                          {kVisualCompositorModeStraightAlpha, kDrawnBlend},
                          {kVisualCompositorModePreMulBlackAlpha, kSecondOverTheWholeBox}};
    for (bool filters : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (filters ? "filters" : "OpenGL") << ", mode " << c.mode
                                            << ", third port " << c.third);
            std::vector<uint8_t> results[2];
            for (int drawn = 0; drawn < 2; ++drawn) {
                CompositorRig rig;
                ASSERT_NO_FATAL_FAILURE(rig.Make(kSide, kSide, filters));
                ASSERT_NE(rig.AddPort(drawn ? BGRABufferOf(below) : BufferOf(below), 0, 0,
                                      kVisualCompositorModeCopy, 2),
                          nullptr);
                ASSERT_NE(rig.AddPort(BufferOf(above), 0, 0, c.mode, 1), nullptr);
                if (c.third == kDrawnBlend) {
                    ASSERT_NE(rig.AddPort(BufferOf(top), 30, 40, kVisualCompositorModeBlend, 0, 0x8000),
                              nullptr);
                }
                if (c.third == kSecondOverTheWholeBox) {
                    ASSERT_NE(rig.AddPort(BufferOf(below), 0, 0, kVisualCompositorModeStraightAlpha, 0),
                              nullptr);
                }
                Image out;
                out.ref = rig.Pull(&out.status);
                ASSERT_EQ(out.status, kErrNone);
                ASSERT_NE(out.ref, nullptr);
                results[drawn] = PixelsOf(out.ref);
            }
            EXPECT_EQ(FirstDifference(results[0], results[1], kSide * 4, 0), "");
        }
    }
}

TEST(VisualCompositor, APortMatteMultipliesTheDrawnFrame) {
    for (bool filters : {false, true}) {
        SCOPED_TRACE(filters ? "filters" : "OpenGL");
        CompositorRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.Make(kW, kH, filters));
        Port* top = nullptr;
        ASSERT_NO_FATAL_FAILURE(TwoPorts(rig, Foreground(), kVisualCompositorModeStraightAlpha, 0, &top));
        FWPixelBufferRef matte = BufferOf(Matte());
        rig.SetPort(top, kVisualCompositorPortMatte, matte);
        FWBufferRelease(matte);  // the port keeps its own reference
        Image out;
        out.ref = rig.Pull(&out.status);
        ASSERT_EQ(out.status, kErrNone);
        std::vector<Pixel> want = BackgroundPixels();
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const Pixel t = At(Foreground(), x, y);
                const double m = At(Matte(), x, y).a;  // grey and alpha are equal
                Over(&want[size_t(y + kY) * kW + size_t(x + kX)], t.r * t.a * m, t.g * t.a * m, t.b * t.a * m,
                     t.a * m);
            }
        }
        EXPECT_EQ(FirstDifference(PixelsOf(out.ref), ToBytes(want), kW * 4, 1), "");
    }
}

// A clip matte of the output's size: grey and alpha equal, rising to the right and downward.
FWPixelBufferRef ClipMatte(std::vector<double>* alpha) {
    Frame f{kW, kH, std::vector<uint8_t>(kW * kH * 4)};
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const auto v = static_cast<uint8_t>((x * 2 + y) * 255 / (2 * (kW - 1) + kH - 1));
            std::fill_n(&f.bytes[(size_t(y) * kW + size_t(x)) * 4], 4, v);
            alpha->push_back(v / 255.0);
        }
    }
    return BufferOf(f);
}

TEST(VisualCompositor, TheClipMatteChoosesBetweenBackgroundAndMatteBoxColours) {
    struct Case {
        const char* name;
        VisualCompositorColor background, box;
        bool drawBox;
    };
    const Case cases[] = {
        {"both colours", {0xFFFF, 0xFFFF, 0x4000, 0}, {0xFFFF, 0, 0x8000, 0xFFFF}, true},
        {"half-transparent background", {0x8000, 0, 0xFFFF, 0}, {0, 0, 0, 0}, true},
        {"matte box not drawn", {0xFFFF, 0x2000, 0x2000, 0xE000}, {0xC000, 0xFFFF, 0, 0}, false},
        {"equal colours clear", {0xFFFF, 0x1000, 0x9000, 0x3000}, {0xFFFF, 0x1000, 0x9000, 0x3000}, true},
        {"background alpha 0 clears", {0, 0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF, 0, 0}, false},
    };
    for (bool filters : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (filters ? " (filters)" : " (OpenGL)"));
            CompositorRig rig;
            ASSERT_NO_FATAL_FAILURE(rig.Make(kW, kH, filters));
            std::vector<double> m;
            FWPixelBufferRef clip = ClipMatte(&m);
            rig.SetUnit(kVisualCompositorPropertyClass, kVisualCompositorClipMatte, clip);
            FWBufferRelease(clip);
            rig.SetUnit(kVisualAdjustmentPropertyClass, kVisualCompositorBackgroundColor, c.background);
            rig.SetUnit(kVisualAdjustmentPropertyClass, kVisualCompositorMatteBoxColor, c.box);
            rig.SetUnit(kVisualAdjustmentPropertyClass, kVisualCompositorDrawMatteBox, Boolean(c.drawBox));
            // One small port, so that there is an image even when the background is only cleared.
            ASSERT_NE(rig.AddPort(BufferOf(Foreground()), kX, kY, kVisualCompositorModeStraightAlpha),
                      nullptr);
            Image out;
            out.ref = rig.Pull(&out.status);
            ASSERT_EQ(out.status, kErrNone);
            ASSERT_NE(out.ref, nullptr);
            auto unit = [](UInt16 v) { return v / 65535.0; };
            const double ba = unit(c.background.alpha), xa = unit(c.box.alpha);
            const Pixel bg{ba, unit(c.background.red) * ba, unit(c.background.green) * ba,
                           unit(c.background.blue) * ba};
            const Pixel box{xa, unit(c.box.red) * xa, unit(c.box.green) * xa, unit(c.box.blue) * xa};
            const bool clears = (!c.drawBox && c.background.alpha == 0) ||
                                (c.drawBox && ((c.background.alpha == 0 && c.box.alpha == 0) ||
                                               std::memcmp(&c.background, &c.box, sizeof c.box) == 0));
            const std::vector<uint8_t> got = PixelsOf(out.ref);
            std::vector<Pixel> want(size_t(kW) * kH);
            for (size_t i = 0; i < want.size(); ++i) {
                Pixel& d = want[i];
                if (clears) {
                    d = bg;
                    continue;
                }
                // Premultiplied colours over what is there (one, one minus source alpha): the background
                // where the matte is, the matte-box colour where it is not.
                d = {0, 0, 0, 0};
                auto over = [&](Pixel s, double w) {
                    s = {s.a * w, s.r * w, s.g * w, s.b * w};
                    d = {s.a + d.a * (1 - s.a), s.r + d.r * (1 - s.a), s.g + d.g * (1 - s.a),
                         s.b + d.b * (1 - s.a)};
                };
                if (c.background.alpha != 0) over(bg, m[i]);
                if (c.box.alpha != 0) over(box, 1 - m[i]);
            }
            // Compared outside the port; two passes round twice in the 8-bit buffer.
            const int tolerance = c.background.alpha != 0 && c.box.alpha != 0 && !clears ? 2 : 1;
            const std::vector<uint8_t> bytes = ToBytes(want);
            std::string difference;
            for (int y = 0; y < kH && difference.empty(); ++y) {
                for (int x = 0; x < kW && difference.empty(); ++x) {
                    if (x >= kX && x < kX + 64 && y >= kY && y < kY + 48) continue;
                    for (int k = 0; k < 4; ++k) {
                        const size_t at = (size_t(y) * kW + size_t(x)) * 4 + size_t(k);
                        if (std::abs(int(got[at]) - int(bytes[at])) > tolerance)
                            difference = testing::PrintToString(std::array<int, 4>{x, y, got[at], bytes[at]});
                    }
                }
            }
            EXPECT_EQ(difference, "");
        }
    }
}

}  // namespace
