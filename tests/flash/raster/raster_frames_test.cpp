// Painted frames held byte for byte: random scenes of every kind of fill and stacking (opaque and
// translucent solids, highlight patterns, linear and radial gradients, tiled and clipped bitmaps,
// even-odd, winding and edge-rule edges, nested clip layers, stacks deeper than a run records,
// coinciding and zero-width crossings, edges far off the clip, a clip narrower than the bits,
// spans wider than a 256-pixel chunk, a flush between layers) at factors 1, 2 and 4 into direct and
// indexed formats (ordered and diffused dither, which sees the order pixels are written in). Each
// frame's FNV-1a fingerprint is held in the table below: the paint's bookkeeping may change, its
// pixels may not. A failure prints every fingerprint, to be taken over only with a deliberate
// change of what the raster paints.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "flash/bits/bitmap_core.h"
#include "flash/bits/color_table.h"
#include "flash/raster/bitmap_fill.h"
#include "flash/raster/gradient.h"
#include "tests/flash/raster/raster_scene.h"

namespace {

using namespace flash;
using namespace flashtest;

struct FrameCase {
    const char* name;
    uint32_t seed;
    int w, h;
    int format;
    int ditherMode;
    int shapes;       // random shapes
    int deepStack;    // overlapping translucent shapes over the middle (0: none)
    bool clipLayers;  // a clip layer with a nested one, and members of each
    bool narrowClip;  // the raster clipped to an inner rectangle of the bits
    bool flush;       // a Flush after the first half of the layers
    int getBackground;
    bool tips = false;  // tips alone on a pixel row's last sub-row, under bands covering the others
};

// Every case at factors 1, 2 and 4.
const FrameCase kCases[] = {
    {"opaque solids", 11, 48, 32, kVYPixelFormat32, 1, 12, 0, false, false, false, 1},
    {"translucent and patterned solids", 12, 48, 32, kVYPixelFormat32, 1, 14, 0, false, false, false, 1},
    {"gradients and bitmaps", 13, 64, 40, kVYPixelFormat32, 1, 10, 0, false, false, false, 1},
    {"clip layers", 14, 64, 40, kVYPixelFormat32, 1, 10, 0, true, false, false, 1},
    {"stacks deeper than a run holds", 15, 40, 24, kVYPixelFormat32, 1, 4, 16, false, false, false, 1},
    {"edges off a narrow clip", 16, 64, 40, kVYPixelFormat32, 1, 12, 0, true, true, false, 1},
    {"spans wider than a chunk", 17, 300, 12, kVYPixelFormat32, 1, 10, 6, true, false, false, 1},
    {"flushed layers, white background", 18, 48, 32, kVYPixelFormat32A, 1, 12, 4, true, false, true, 0},
    {"24-bit", 19, 48, 32, kVYPixelFormat24, 1, 12, 3, true, false, false, 1},
    {"5-6-5 dithered", 20, 48, 32, kVYPixelFormat565, 1, 12, 3, true, false, false, 1},
    {"5-5-5 undithered", 21, 48, 32, kVYPixelFormat555, 0, 12, 3, false, true, false, 1},
    {"8-bit ordered", 22, 48, 32, kVYPixelFormat8, 1, 12, 3, true, false, false, 1},
    {"8-bit diffused", 23, 48, 32, kVYPixelFormat8, 2, 12, 3, true, true, false, 1},
    {"lone tips, 8-bit diffused", 24, 48, 16, kVYPixelFormat8, 2, 0, 0, false, false, false, 1, true},
};
constexpr int kFactors[] = {1, 2, 4};

// Fingerprints by case, then factor 1, 2, 4.
const uint64_t kFingerprints[][3] = {
    {0x2447cde9bd73bdffull, 0x99a02eedb1cdec6full, 0x829feb32ebc41a2eull},
    {0x6c944285c0daf594ull, 0x9b06fd32183e4ab7ull, 0xece987b6c187d411ull},
    {0xf5fdf1a2e736d13dull, 0x0d83bd6f4193ecbfull, 0x823969213181cf9dull},
    {0x5c42fbe1c17378beull, 0x6dbc70e78893bdb5ull, 0x0e34eb6ecb8564a8ull},
    {0x9e80098f7b914e68ull, 0x4fbac47efa71aa5cull, 0x21a28afed2f0baebull},
    {0xe6fc68f4f7e3d359ull, 0x8f4dd6f8233f9de4ull, 0xd3ef4d0e4c9b6831ull},
    {0x25f249caa7f3424full, 0xfe59de25dc78ab3aull, 0xbe017d42668ef6aeull},
    {0x80472e4a22984f62ull, 0x5573547b950b1eddull, 0x8ca545b674ea99eeull},
    {0x822be6c41abb0411ull, 0x07777b13071b68e0ull, 0x05f860b2ee70e4ccull},
    {0xdfc84f3c5c1da672ull, 0x9768d8ad6d2553c4ull, 0x1a3bccf38f651fccull},
    {0xf402257fd7880576ull, 0x3e08cbacb9ed052aull, 0xcaec5ecdca0b6471ull},
    {0xbf4480254674acf7ull, 0x78b5544181986b2dull, 0xfd43abc911dc4798ull},
    {0x4ac61d92b53f05bfull, 0x6fe569bdcb4540cdull, 0x9335adc2d1367bc4ull},
    {0xeaf5feda39c550ddull, 0xbb52589ec11c4b7bull, 0x4a4c610d8d2e2a6cull},
};
static_assert(sizeof kFingerprints / sizeof kFingerprints[0] == sizeof kCases / sizeof kCases[0]);

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

struct Bitmap {
    SBitmapCore core;
    Bitmap(int w, int h, uint32_t seed) {
        core.PIInit();
        EXPECT_EQ(core.PICreate(kVYBitmap32, w, h, nullptr, 0), 1);
        core.LockBits();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t* p = core.pixels + static_cast<ptrdiff_t>(core.rowBytes) * y + 4 * x;
                p[0] = 255;
                p[1] = static_cast<uint8_t>(x * 37 + seed);
                p[2] = static_cast<uint8_t>(y * 53 + x * 7);
                p[3] = static_cast<uint8_t>((x ^ y) * 29);
            }
        }
    }
    ~Bitmap() {
        core.UnlockBits();
        core.PIFree();
    }
};

// One paint of a case; integer arithmetic only, so every build draws the same scene.
class FramePainter {
public:
    FramePainter(const FrameCase& c, int factor) : c_(c), factor_(factor), rng_(c.seed * 7919u + static_cast<uint32_t>(factor)) {
        edgePool_.Init(sizeof(REdge), 256, 0, 0x45444745);
    }

    std::vector<uint8_t> Paint() {
        Surface surface(c_.w, c_.h, c_.format, 0);
        for (size_t i = 0; i < surface.memory.size(); ++i) surface.memory[i] = static_cast<uint8_t>(150 + (i * 7 + (i >> 8)) % 64);
        SColorInfo* info = nullptr;
        if (c_.format <= kVYPixelFormat8) {
            SColorTable cube{};
            SetStandardColors(&cube);
            info = GetColorInfo(&cube);
            surface.bits.colorInfo = info;
        }
        CRaster raster;
        raster.ditherMode = c_.ditherMode;
        raster.smoothBitmaps = c_.seed & 1;
        const SRECT inner{c_.w / 5, c_.w - c_.w / 4, c_.h / 6, c_.h - c_.h / 5};
        raster.Attach(&surface.bits, c_.narrowClip ? &inner : nullptr, factor_);
        raster.getBackground = c_.getBackground;
        raster.BeginPaint();
        raster_ = &raster;
        allocFailed.store(0);

        W_ = c_.w * factor_;
        H_ = c_.h * factor_;
        RColor* outer = nullptr;
        RColor* nested = nullptr;
        const int layers = c_.shapes + (c_.clipLayers ? 6 : 0);
        for (int i = 0; i < layers; ++i) {
            if (c_.flush && i == layers / 2) raster.Flush();
            if (c_.clipLayers && i == 2) {
                outer = AddClip(kVYClipChainEnd);
                continue;
            }
            if (c_.clipLayers && i == 5) {
                nested = AddClip(outer);
                continue;
            }
            RColor* clipper = nullptr;
            if (c_.clipLayers && i > 2 && i < 8) clipper = i > 5 ? nested : outer;
            AddShape(clipper);
        }
        for (int i = 0; i < c_.deepStack; ++i) {
            const int32_t x0 = W_ / 4 + Rand(W_ / 8), x1 = W_ - W_ / 4 - Rand(W_ / 8);
            const int32_t y0 = H_ / 4 + Rand(H_ / 8), y1 = H_ - H_ / 4 - Rand(H_ / 8);
            const uint32_t alpha = static_cast<uint32_t>(30 + Rand(150));
            RColor* color = NewSolid(RandomColor(alpha));
            Add(Rectangle(x0, y0, x1, y1), color, nullptr, kVYFillEvenOdd, nullptr);
        }
        if (c_.tips) AddTips();
        raster.PaintBits();
        EXPECT_EQ(allocFailed.load(), 0) << c_.name << " at factor " << factor_;
        for (auto& color : colors_) color->FreeCache();
        surface.bits.colorInfo = nullptr;
        if (info) ReleaseColorInfo(info);
        return surface.memory;
    }

private:
    int32_t Rand(int32_t n) { return n > 0 ? static_cast<int32_t>(rng_() % static_cast<uint32_t>(n)) : 0; }
    // Drawn in order (a call's arguments are not).
    SRGB RandomColor(uint32_t alpha) {
        const uint32_t r = static_cast<uint32_t>(Rand(256)), g = static_cast<uint32_t>(Rand(256));
        return MakeSRGB(r, g, static_cast<uint32_t>(Rand(256)), alpha);
    }

    RColor* NewColor() {
        colors_.push_back(std::make_unique<RColor>());
        RColor* c = colors_.back().get();
        std::memset(static_cast<void*>(c), 0, sizeof(RColor));
        c->SetUp(raster_);
        return c;
    }
    RColor* NewSolid(SRGB rgb) {
        RColor* c = NewColor();
        SetSolidColor(c, rgb);
        return c;
    }

    // A fill of the case's kinds: solids (some translucent, some patterned), gradients, bitmaps.
    RColor* NewFill() {
        const bool fancy = c_.seed == 13 || c_.seed >= 16;
        const int kind = fancy ? Rand(5) : 0;
        const uint32_t alpha = c_.seed == 11 ? 255 : Rand(3) == 0 ? 255 : 40 + Rand(200);
        if (kind <= 1) {
            RColor* c = NewSolid(RandomColor(alpha));
            if (c_.seed == 12 && Rand(6) == 0) c->pattern = 1 + Rand(3);
            return c;
        }
        RColor* c = NewColor();
        if (kind <= 3) {
            c->colorType = kVYColorGradient;
            c->grad.fillType = kind == 2 ? kVYFillLinearGradient : kVYFillRadialGradient;
            GradColorRamp ramp{};
            ramp.nColors = static_cast<uint8_t>(2 + Rand(3));
            for (int k = 0; k < ramp.nColors; ++k) {
                ramp.ratios[k] = static_cast<uint8_t>(k * 255 / (ramp.nColors - 1));
                const SRGB rgb = RandomColor(255);
                ramp.colors[k] = MakeSRGB(SRGBRed(rgb), SRGBGreen(rgb), SRGBBlue(rgb), Rand(2) ? 255 : 60 + Rand(190));
            }
            c->grad.ramp = ramp;
            c->grad.rampCache = nullptr;
            // Device pixels (x 256) to gradient units (x 256): about one ramp across the frame.
            const int32_t a = static_cast<int32_t>((int64_t{1} << 31) / c_.w), b = a / (2 + Rand(4));
            c->grad.invMatrix = MATRIX{a, b, -b, a, static_cast<int32_t>(-int64_t{a} * c_.w / 512),
                                       static_cast<int32_t>(-int64_t{a} * c_.h / 512)};
            return c;
        }
        if (!bitmap_) bitmap_ = std::make_unique<Bitmap>(13, 9, c_.seed);
        c->colorType = kVYColorBitmap;
        std::memset(static_cast<void*>(&c->bm), 0, sizeof c->bm);
        c->bm.fillType = static_cast<uint16_t>(Rand(2) ? kVYBitmapClipped : 0);
        c->bm.bitmap = &bitmap_->core;
        const int32_t scale = 0x10000 / (1 + Rand(3));
        const int32_t s = scale + Rand(0x3000);
        c->bm.invMatrix = MATRIX{s, Rand(0x4000) - 0x2000, Rand(0x4000) - 0x2000, s, -Rand(c_.w) * s, -Rand(c_.h) * s};
        c->bm.colorTransform.Clear();
        if (alpha < 255) {
            c->bm.colorTransform.alphaMul = static_cast<int16_t>(alpha);
            c->bm.colorTransform.CalcFlags();
        }
        return c;
    }

    SPOINT RandomPoint(int32_t cx, int32_t cy, int32_t r) {
        return SPOINT{cx - r + Rand(2 * r + 1), cy - r + Rand(2 * r + 1)};
    }

    // A random outline: a polygon (some sides curved) around a point that may lie far off the
    // frame, a rectangle on the sub-pixel grid of an earlier one (coinciding edges, zero-width
    // spans), or a sliver narrower than a pixel.
    Outline RandomShape() {
        const int form = Rand(6);
        if (form == 0 && !xs_.empty()) {
            const int32_t x0 = xs_[static_cast<size_t>(Rand(static_cast<int32_t>(xs_.size())))];
            const int32_t x1 = Rand(2) ? xs_[static_cast<size_t>(Rand(static_cast<int32_t>(xs_.size())))] : x0 + Rand(3 * factor_);
            const int32_t y0 = Rand(H_), y1 = y0 + 1 + Rand(H_);
            return Rectangle(x0 < x1 ? x0 : x1, y0, x0 < x1 ? x1 : x0 + 1, y1);
        }
        if (form == 1) {
            const int32_t x0 = Rand(W_), y0 = Rand(H_);
            const int32_t x1 = x0 + 1 + Rand(factor_);
            return Rectangle(x0, y0, x1, y0 + 2 + Rand(H_));
        }
        const bool far = Rand(6) == 0;
        const int32_t cx = far ? Rand(3 * W_) - W_ : Rand(W_), cy = far ? Rand(3 * H_) - H_ : Rand(H_);
        const int32_t r = far ? W_ : 4 * factor_ + W_ / 8 + Rand(W_ / 3 + 1);
        Outline o;
        const int n = 3 + Rand(5);
        for (int k = 0; k < n; ++k) {
            o.points.push_back(RandomPoint(cx, cy, r));
            o.controls.push_back(RandomPoint(cx, cy, r));
            o.curved.push_back(Rand(2) == 0);
            xs_.push_back(o.points.back().x);
        }
        return o;
    }

    void Add(const Outline& o, RColor* color1, RColor* color2, int rule, RColor* clipper) {
        REdge* list = nullptr;
        REdgeAdder adder;
        adder.edgeAlloc = &edgePool_;
        adder.color1 = color1;
        adder.color2 = color2;
        adder.fillRule = rule;
        adder.edges = &list;
        const size_t n = o.points.size();
        for (size_t k = 0; k < n; ++k) {
            const SPOINT a = o.points[k], b = o.points[(k + 1) % n];
            CURVE cv;
            if (o.curved[k]) CurveSet(&a, &o.controls[k], &b, &cv);
            else CurveSetLine(&a, &b, &cv);
            adder.AddCurve(&cv);
        }
        color1->next = color2;
        if (color2) color2->order = 1;
        raster_->AddEdges(list, color1, clipper);
    }

    void AddShape(RColor* clipper) {
        const Outline o = RandomShape();
        const int rule = Rand(3);
        RColor* c1 = NewFill();
        RColor* c2 = rule == kVYFillEdgeRule && Rand(2) ? NewFill() : nullptr;
        Add(o, c1, c2, rule, clipper);
    }

    // A band over all but the last sub-row of a pixel row, and a triangle pointing up whose tip, in
    // the middle of a pixel, is the only crossing of that last sub-row there.
    void AddTips() {
        for (int i = 0; i < 4; ++i) {
            const int32_t top = (2 + 3 * i) * factor_, last = top + factor_ - 1;
            if (factor_ > 1) Add(Rectangle(0, top, W_, last), NewSolid(RandomColor(255)), nullptr, kVYFillEvenOdd, nullptr);
            const int32_t x = (5 + 9 * i) * factor_ + factor_ / 2;
            Outline o;
            o.points = {{x, last}, {x + 3 * factor_, last + 2 * factor_}, {x - 3 * factor_, last + 2 * factor_}};
            o.controls.assign(3, SPOINT{0, 0});
            o.curved.assign(3, false);
            Add(o, NewSolid(RandomColor(255)), nullptr, kVYFillEvenOdd, nullptr);
        }
    }

    RColor* AddClip(RColor* enclosing) {
        const Outline o = RandomShape();
        RColor* c = NewSolid(MakeSRGB(0, 0, 0, 255));
        c->colorType = kVYColorClip;
        Add(o, c, nullptr, Rand(2) ? kVYFillEvenOdd : kVYFillWinding, enclosing);
        return c;
    }

    const FrameCase& c_;
    int factor_;
    std::mt19937 rng_;
    int32_t W_ = 0, H_ = 0;
    CRaster* raster_ = nullptr;
    ChunkAllocBase edgePool_;
    std::vector<std::unique_ptr<RColor>> colors_;
    std::unique_ptr<Bitmap> bitmap_;
    std::vector<int32_t> xs_;
};

TEST(FlashRasterFrames, RandomScenesPaintTheHeldPixels) {
    std::string table;
    bool same = true;
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        table += "    {";
        for (int f = 0; f < 3; ++f) {
            FramePainter painter(kCases[i], kFactors[f]);
            const std::vector<uint8_t> a = painter.Paint();
            FramePainter again(kCases[i], kFactors[f]);
            EXPECT_EQ(again.Paint(), a) << "a scene paints the same twice: " << kCases[i].name;
            const uint64_t h = Fnv1a(a);
            char text[40];
            std::snprintf(text, sizeof text, "0x%016llxull%s", static_cast<unsigned long long>(h), f < 2 ? ", " : "");
            table += text;
            if (h != kFingerprints[i][f]) {
                same = false;
                ADD_FAILURE() << kCases[i].name << " at factor " << kFactors[f] << " paints other pixels";
            }
        }
        table += "},\n";
    }
    if (!same) std::printf("The fingerprints painted:\n%s", table.c_str());
}

}  // namespace
