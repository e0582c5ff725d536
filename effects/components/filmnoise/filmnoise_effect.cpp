// The film noise: table, resources, registration, Begin's parameters, the colour, dust, hair and scratch
// passes.
#include "effects/components/filmnoise/filmnoise_effect.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/graphics/color_lookup.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// Turns one source picture into old film. Begin rereads eight parameters when the frame number
// changes and passes them to FilmNoiseSet; RenderFrame hands source and destination to
// FilmNoiseDraw, which writes the coloured source first and then dust, hairs and scratches over
// it. Dust and hairs are rolled afresh on each call, while scratches live in FilmNoiseSettings and
// carry over, so those settings must persist between frames. The passes take their random numbers
// through FilmNoiseRandomRange in code order, so adding, dropping or moving a draw changes the
// picture that a given seed yields.
constexpr Fixed kFilmNoiseSpeed = 30 << 16;
constexpr Fixed kOne = 0x10000;

int32_t RR(int32_t n) {
    return FilmNoiseRandomRange(n);
}

// The incoming globals go unused because EffectOpen supplies them here. The conversion target
// starts as this instance and holds until Target replaces it; Begin hands it to
// SourceFrameBeginFilter.
VYStatus Open(FilmNoiseGlobals*, ComponentInstance self) {
    FilmNoiseGlobals* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g)) return err;
    g->conversionTarget = self;
    return SourceFrameOpen(&g->frame);
}

// Null globals mean there is nothing to release, which still counts as success. The source frame
// is a member of the globals, so it is closed before EffectClose is given them.
VYStatus Close(FilmNoiseGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    SourceFrameClose(&g->frame);
    return EffectClose(g, self);
}

// Declared ahead because the selector table names CanDo, while its body needs the finished table
// as a template argument.
VYStatus CanDo(FilmNoiseGlobals* g, SInt16 selector);

VYStatus Version(FilmNoiseGlobals*) {
    return static_cast<VYStatus>(kFilmNoiseEffectVersion);
}

VYStatus Target(FilmNoiseGlobals* g, ComponentInstance target) {
    EffectTarget(g, target);
    // Copies the target that EffectTarget has just stored, so the two calls cannot be swapped.
    g->conversionTarget = g->target;
    return kErrNone;
}

VYStatus GetCodecInfo(FilmNoiseGlobals* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kFilmNoiseCodecInfoID, info);
}

VYStatus Setup(FilmNoiseGlobals* g, CodecDecompressParams* p) {
    SourceFrameSetup(&g->frame, p);
    return kErrNone;
}

// Reads a big-endian 32-bit value from the first child of the given type. A null container, a
// missing atom or a failed copy of 4 bytes all end in the fallback, so one bad parameter does not
// stop the others from loading.
int32_t ReadLong(VYAtomContainer c, OSType type, int32_t fallback) {
    if (c == nullptr) return fallback;
    const VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
    uint8_t b[4];
    if (a == 0 || VYCopyAtomDataToPtr(c, a, false, 4, b, nullptr) != kErrNone) return fallback;
    return static_cast<int32_t>(LoadBE32(b));
}

VYStatus Begin(FilmNoiseGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    SourceFrame& f = g->frame;
    if (VYStatus err = SourceFrameBeginFilter(&f, g->conversionTarget, p, frame)) return err;
    // A new frame number forces a reload, so parameters that change over time are picked up, while
    // a repeated Begin for the same frame keeps the settings it has.
    if (frame->frameNumber != f.lastFrameNumber) {
        f.parametersLoaded = 0;
        f.lastFrameNumber = frame->frameNumber;
    }
    if (!f.parametersLoaded) {
        VYAtomContainer c = nullptr;
        if (p->data != nullptr && p->bufferSize > 0)
            VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c);
        // These fallbacks match the 'dflt' values in the parameter resource below; change both
        // together, or an effect without data will look different from one saved with its
        // defaults.
        const int32_t dden = ReadLong(c, FourCC("dden"), 8);
        const int32_t dsiz = ReadLong(c, FourCC("dsiz"), 10);
        const int32_t sden = ReadLong(c, FourCC("sden"), 5);
        const int32_t sdur = ReadLong(c, FourCC("sdur"), 20);
        const int32_t swid = ReadLong(c, FourCC("swid"), 3);
        const int32_t hlen = ReadLong(c, FourCC("hlen"), 10);
        const int32_t hden = ReadLong(c, FourCC("hden"), 5);
        const int32_t fade = ReadLong(c, FourCC("fade"), 3);
        if (c != nullptr) VYDisposeAtomContainer(c);
        FilmNoiseSet(&g->settings, dden, dsiz, sden, sdur, swid, hlen, hden, fade);
        f.parametersLoaded = 1;
    }
    return kErrNone;
}

VYStatus RenderFrame(FilmNoiseGlobals* g, EffectFrameRecord*) {
    SourceFrame& f = g->frame;
    // Zero bytes per pixel or a missing source means nothing to draw; the call still reports
    // success and leaves the destination alone.
    const int bytes = SourceFrameRefresh(&f);
    if (bytes != 0 && f.sources[0].data != nullptr)
        FilmNoiseDraw(&g->settings, bytes, reinterpret_cast<const uint8_t*>(f.sources[0].data), f.sources[0].rowBytes,
                      reinterpret_cast<uint8_t*>(f.destination), f.destinationRowBytes, f.width, f.height);
    return kErrNone;
}

VYStatus Cancel(FilmNoiseGlobals*, EffectFrameRecord*) {
    return kErrNone;
}

VYStatus GetSpeed(FilmNoiseGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps, kFilmNoiseSpeed);
}

// clang-format off
constexpr SelectorEntry kFilmNoiseSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    ROW(ComponentCanDo, CanDo),
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, GetCodecInfo),
    ROW(ImageCodecEffectSetup, Setup),
    ROW(ImageCodecEffectBegin, Begin),
    ROW(ImageCodecEffectRenderFrame, RenderFrame),
    ROW(ImageCodecEffectCancel, Cancel),
    ROW(ImageCodecEffectGetSpeed, GetSpeed),
};
// clang-format on
constexpr SelectorRange kFilmNoiseRanges[] = {{0x1}, {0}, {0}, {0x6}};
constexpr SelectorTable kFilmNoiseTable{kFilmNoiseSelectors, 6, kFilmNoiseRanges};

VYStatus CanDo(FilmNoiseGlobals* g, SInt16 selector) {
    return EffectCanDo<kFilmNoiseTable>(g, selector);
}

constexpr EffectCodecInfoBytes kFilmNoiseInfo("Film Noise", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);

constexpr auto kFilmNoiseParameters = [] {
    ParameterResourceBytes<4096> b;
    // 44 atoms: four for the effect as a whole, then type, data, range, default and behaviour for
    // each of eight parameters. A ninth item needs the 8 raised here, in the loop and in Begin's
    // reads.
    b.Count(4 + 5 * 8);
    b.Atom("name", 1, 0, 1).Text("str ", "Film Noise");
    b.Atom("what", 1, 0, 1).Text("osty", "vfno");
    b.Atom("srcs", 1, 0, 1).Text("long", "1");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    struct Item {
        const char* atom;
        const char* name;
        const char* low;
        const char* high;
        const char* initial;
    };
    const Item items[] = {{"dden", "Dust Density", "0", "100", "8"},      {"dsiz", "Dust Size", "0", "1000", "10"},
                          {"sden", "Scratch Density", "0", "100", "5"},  {"sdur", "Scratch Duration", "0", "1000", "20"},
                          {"swid", "Scratch Width", "0", "1000", "3"},   {"hlen", "Hair Length", "0", "1000", "10"},
                          {"hden", "Hair Density", "0", "100", "5"},     {"fade", "Color", "1", "5", "3"}};
    for (int i = 0; i < 8; ++i) {
        b.Atom("type", i + 1, 0, 4).Text("osty", items[i].atom).Text("long", "1").Text("long", "1").Text(
            "str ", items[i].name);
        b.Atom("data", i + 1, 0, 1).Text("long", "2");
        b.Atom("rang", i + 1, 0, 4)
            .Text("long", items[i].low)
            .Text("long", items[i].high)
            .Text("long", "0")
            .Text("long", "0");
        b.Atom("dflt", i + 1, 0, 1).Text("long", items[i].initial);
        b.Behaviour(i + 1, "cntl");
    }
    return b;
}();

constexpr ComponentResourceSpec kFilmNoiseResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kFilmNoiseInfo.bytes, sizeof kFilmNoiseInfo.bytes, true},
    {kCodecInfoResourceType, kFilmNoiseCodecInfoID, kFilmNoiseInfo.bytes, sizeof kFilmNoiseInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kFilmNoiseParameters.data(),
     kFilmNoiseParameters.size, true},
    {kVYEffectParameterResourceType, kFilmNoiseParameterID, kFilmNoiseParameters.data(), kFilmNoiseParameters.size},
};

// The picture the passes draw into.
struct Canvas {
    uint8_t* pixels;
    int32_t rowBytes, width, height;
    int bytes;
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && x < width && y >= 0 && y < height; }
    // Makes no bounds check, so Inside has to pass first. The offsets are widened before
    // multiplying, so a large picture cannot overflow 32 bits.
    uint8_t* At(int32_t x, int32_t y) const {
        return pixels + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(x) * bytes;
    }
    // A grey (0-255 in 32 bits, 0-31 in 16) written opaque, top bit 0.
    void Grey(int32_t x, int32_t y, int32_t g) const {
        if (!Inside(x, y)) return;
        uint8_t* p = At(x, y);
        if (bytes == 4) {
            p[0] = 0xFF;
            p[1] = p[2] = p[3] = static_cast<uint8_t>(g);
        } else {
            // The grey goes unmasked into the three 5-bit fields, so a value above 31 would spill
            // into its neighbours; 31 gives 0x7FFF.
            StoreBE16(p, static_cast<uint16_t>(g << 10 | g << 5 | g));
        }
    }
    // The scratch's edge: weight a of the grey s over what is there.
    void Blend(int32_t x, int32_t y, int32_t s, int32_t a) const {
        if (!Inside(x, y)) return;
        uint8_t* p = At(x, y);
        if (bytes == 4) {
            // Mixes the colour bytes and leaves alpha as it is. With a = 128, s = 240 and 100
            // underneath: (128 x 140 + 25600) >> 8 = 170.
            for (int k = 1; k <= 3; ++k) p[k] = static_cast<uint8_t>((a * (s - p[k]) + p[k] * 256) >> 8);
        } else {
            const uint32_t v = LoadBE16(p);
            uint32_t out = 0;
            for (int shift : {10, 5, 0}) {
                const int32_t q = (v >> shift) & 31;
                // Times 8 over 2048 is a division by 256, rounding down: a = 128, s = 30 over 10
                // gives 5110 / 256 = 19.
                out |= static_cast<uint32_t>(((a * s + (255 - a) * q) * 8 / 2048) & 31) << shift;
            }
            StoreBE16(p, static_cast<uint16_t>(out));
        }
    }
};

// Steps one pixel in direction k: 0 stays put, 1 is right, and each further number turns an eighth
// counter-clockwise on screen, through 3 up, 5 left and 7 down to 8. Adding or subtracting 1 is
// therefore a gentle bend, which HairPass relies on. Numbers outside 0 to 8 do nothing.
void Move(int32_t k, int32_t* x, int32_t* y) {
    static constexpr int8_t kDx[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
    static constexpr int8_t kDy[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
    if (k < 0 || k > 8) return;
    *x += kDx[k];
    *y += kDy[k];
}

// Moves a grey one level darker or lighter with about equal chance, then holds it in the range. A
// start outside the range is pulled in at the first nudge.
int32_t Nudge(int32_t g, int32_t low, int32_t high) {
    g = RR(100) < 51 ? g - 1 : g + 1;
    return std::clamp(g, low, high);
}

void ColourPass(const FilmNoiseSettings& s, int bytes, const uint8_t* source, int32_t sourceRowBytes,
                const Canvas& c) {
    const Fixed* m = s.matrix;
    const int32_t mode = s.colourMode;
    // Each sum is one matrix row, and the rows add up to about 1 whatever the saturation, so the
    // tints are in effect 1.2, 0.95 and 0.75. Only mode 2 uses them: a luma of 100 becomes 120,
    // 95, 75.
    const Fixed sepia[3] = {FixMul(FixRatio(12, 10), m[3] + m[0] + m[4]), FixMul(FixRatio(95, 100), m[4] + m[1] + m[2]),
                            FixMul(0xC000, m[5] + m[3] + m[1])};
    // The matrix rows: R' from (m0, m3, m4), G' from (m1, m2, m4), B' from (m1, m3, m5).
    const int rows[3][3] = {{0, 3, 4}, {1, 2, 4}, {1, 3, 5}};
    if (bytes == 4) {
        for (int32_t y = 0; y < c.height; ++y) {
            const uint8_t* sp = source + static_cast<ptrdiff_t>(y) * sourceRowBytes;
            uint8_t* dp = c.pixels + static_cast<ptrdiff_t>(y) * c.rowBytes;
            if (mode == 1) {
                // Rows are copied one at a time because source and destination may have different
                // row lengths.
                std::memcpy(dp, sp, static_cast<size_t>(c.width) * 4);
                continue;
            }
            for (int32_t x = 0; x < c.width; ++x, sp += 4, dp += 4) {
                const int32_t rgb[3] = {sp[1], sp[2], sp[3]};
                int32_t out[3];
                if (mode == 2 || mode == 3) {
                    // The weights add up to 65529, just under 1.0 in 16.16, so white stays within
                    // 32 bits and still rounds to 255.
                    const Fixed luma = rgb[0] * 0x4C85 + rgb[1] * 0x962B + rgb[2] * 0x1D49;
                    for (int k = 0; k < 3; ++k)
                        out[k] = mode == 3 ? (luma + 0x8000) >> 16 : (FixMul(luma, sepia[k]) + 0x8000) >> 16;
                } else {
                    for (int k = 0; k < 3; ++k) {
                        int64_t sum = 0;
                        // In mode 4 pure red 200, 0, 0 becomes 145, 25, 25. In mode 5 the
                        // off-diagonal weights are negative, so full red gives about 343 and -39;
                        // the sum is kept in 64 bits and clamped below.
                        for (int j = 0; j < 3; ++j) sum += FixMul(m[rows[k][j]], rgb[j] << 16);
                        out[k] = static_cast<int32_t>((sum + 0x8000) >> 16);
                    }
                }
                dp[0] = sp[0];
                for (int k = 0; k < 3; ++k) dp[k + 1] = static_cast<uint8_t>(std::clamp(out[k], 0, 255));
            }
        }
        return;
    }
    // 16 bits: tables over the 5-bit values.
    uint8_t sepiaTable[3][32];
    int32_t matrixTable[6][32];
    for (int32_t v = 0; v < 32; ++v) {
        for (int k = 0; k < 3; ++k)
            sepiaTable[k][v] = static_cast<uint8_t>(std::min<int32_t>(31, (FixMul(sepia[k], v << 16) + 0x8000) >> 16));
        // The shift by 24 leaves 24 fraction bits in the products, which the >> 24 at lookup
        // removes. With these weights, 31 still fits 32 bits.
        for (int k = 0; k < 6; ++k) matrixTable[k][v] = FixMul(m[k], v << 24);
    }
    for (int32_t y = 0; y < c.height; ++y) {
        const uint8_t* sp = source + static_cast<ptrdiff_t>(y) * sourceRowBytes;
        uint8_t* dp = c.pixels + static_cast<ptrdiff_t>(y) * c.rowBytes;
        if (mode == 1) {
            std::memcpy(dp, sp, static_cast<size_t>(c.width) * 2);
            continue;
        }
        for (int32_t x = 0; x < c.width; ++x, sp += 2, dp += 2) {
            const uint32_t v = LoadBE16(sp);
            const int32_t rgb[3] = {static_cast<int32_t>((v >> 10) & 31), static_cast<int32_t>((v >> 5) & 31),
                                    static_cast<int32_t>(v & 31)};
            int32_t out[3];
            if (mode == 2 || mode == 3) {
                // Rounds down, so white gives 30 and the index stays inside the 32 table entries.
                const int32_t luma = (rgb[0] * 0x4C85 + rgb[1] * 0x962B + rgb[2] * 0x1D49) >> 16;
                for (int k = 0; k < 3; ++k) out[k] = mode == 3 ? luma : sepiaTable[k][luma];
            } else {
                for (int k = 0; k < 3; ++k) {
                    int64_t sum = 0;
                    for (int j = 0; j < 3; ++j) sum += matrixTable[rows[k][j]][rgb[j]];
                    out[k] = static_cast<int32_t>(std::clamp<int64_t>((sum + 0x8000) >> 24, 0, 31));
                }
            }
            StoreBE16(dp, static_cast<uint16_t>(out[0] << 10 | out[1] << 5 | out[2]));
        }
    }
}

void DustPass(const FilmNoiseSettings& s, const Canvas& c) {
    const int32_t d = s.dustDensity;
    const bool wide = c.bytes == 4;
    for (int32_t i = 0; i < d; ++i) {
        // A failed roll ends the whole pass, not just this speck. At density 8 the roll is RR(42),
        // so about one frame in 42 starts a speck at all; from 50 up there is no roll and d specks
        // are drawn.
        if (50 - d > 0 && RR(50 - d) != 0) return;
        int32_t x = RR(c.width), y = RR(c.height);
        int32_t g = wide ? RR(25) : RR(15);
        const int32_t length = s.dustSize + RR(5);
        for (int32_t step = 0; step < length; ++step) {
            c.Grey(x, y, g);
            // The speck is a random walk that can double back on itself, giving a clump rather
            // than a line. It may leave the picture and return, since Grey drops the outside
            // pixels.
            Move(RR(8), &x, &y);
            if (RR(100) > 50) g = wide ? Nudge(g, 1, 25) : Nudge(g, 5, 25);
        }
    }
}

void HairPass(const FilmNoiseSettings& s, const Canvas& c) {
    const int32_t d = s.hairDensity;
    const bool wide = c.bytes == 4;
    // Density 5 allows 2 to 7 hairs, each still subject to the roll that can end the pass.
    const int32_t count = RR(d) + d / 2;
    for (int32_t i = 0; i < count; ++i) {
        if (50 - d > 0 && RR(50 - d) != 0) return;
        int32_t x = RR(c.width), y = RR(c.height);
        int32_t g = wide ? std::min(25 + RR(245), 245) : 15 + RR(10);
        const int32_t length = RR(s.hairLength) + 25;
        int32_t k = RR(8);
        for (int32_t step = 0; step < length; ++step) {
            c.Grey(x, y, g);
            Move(k, &x, &y);
            if (RR(100) > 65) {
                // About a third of the steps bend the hair by an eighth turn, so it curls
                // smoothly. Leaving 1 to 8 picks a new direction, and a pick of 0 holds the hair
                // in place until a later bend.
                k = RR(100) < 51 ? k - 1 : k + 1;
                if (k < 1 || k > 8) k = RR(8);
            }
            if (RR(100) > 80) g = wide ? Nudge(g, 25, 245) : Nudge(g, 5, 25);
        }
    }
}

void ScratchPass(FilmNoiseSettings* s, const Canvas& c) {
    const bool wide = c.bytes == 4;
    // The number of scratches is rolled only while it is zero, and a roll of 0 is tried again next
    // frame. Once set it stays, even if the density changes. A life below 1 marks a slot waiting
    // to be born.
    if (s->scratchCount == 0 && s->scratchDensity > 1) {
        s->scratchCount = std::min(RR(s->scratchDensity), kVYFilmNoiseScratches);
        for (int32_t i = 0; i < s->scratchCount; ++i) s->scratches[i].life = -1;
    }
    const int32_t count = s->scratchCount;
    for (int32_t i = 0; i < count; ++i) {
        FilmNoiseScratch& r = s->scratches[i];
        if (r.life < 1) {
            // A failed roll leaves the pass, so the slots after this one are neither drawn nor
            // aged this frame. With 5 scratches the roll is RR(20).
            if (kVYFilmNoiseScratches - count > 0 && RR(kVYFilmNoiseScratches - count) != 0) return;
            // Keeps the scratch about 5 columns from either side: width 320 and scratch width 3
            // give 5 to 312. In a picture too narrow for that, RR returns 0 and x is 5.
            r.x = RR(c.width - s->scratchWidth - 10) + 5;
            r.grey = static_cast<uint8_t>(wide ? 235 + RR(10) : 26 + RR(5));
            // Life is the number of frames left to draw; a duration of 20 gives 20 to 40.
            r.life = RR(s->scratchDuration) + 20;
            r.rows = c.height;
            r.width = 1;
            if (RR(100) > 70) {
                r.width = RR(s->scratchWidth);
                if (r.width == 0) r.width = 1;
            }
            if (RR(100) < 81) {
                r.slantSteps = 0;
            } else {
                // The rows it takes to lean by one column: height 240 gives 24 to 54. Very low
                // pictures can yield 0, which the slope below treats as upright instead of
                // dividing by it.
                r.slantSteps = c.height / 10 + RR(c.height / 8);
                r.slantDirection = static_cast<int16_t>(RR(100) < 51 ? -1 : 1);
            }
        }
        // Draw: the edge columns blended by the position's fraction, the ones between solid.
        int64_t p = int64_t{r.x} << 16;
        const Fixed slope = r.slantSteps > 0 ? FixRatio(r.slantDirection, r.slantSteps) : 0;
        int32_t last = r.x;
        const int32_t rows = std::min(r.rows, c.height);
        for (int32_t y = 0; y < rows; ++y) {
            p += slope;
            const int32_t col = static_cast<int32_t>(p >> 16);
            // The low bits of -p hold one minus the fraction. At fraction 0.25 the left edge
            // weighs 192 and the right 63; at a whole position they weigh 0 and 255, so an upright
            // scratch covers col + 1 to col + width.
            const int32_t negative = static_cast<int32_t>(-p);
            for (int32_t j = 0; j <= r.width; ++j) {
                if (j == 0)
                    c.Blend(col, y, r.grey, (negative >> 8) & 0xFF);
                else if (j == r.width)
                    c.Blend(col + j, y, r.grey, (~negative >> 8) & 0xFF);
                else
                    c.Grey(col + j, y, r.grey);
            }
            last = col;
        }
        // Move: a sideways drift, mirrored back across the start; death near the sides; shortening.
        if (RR(100) < 90) {
            if (RR(100) < 51)
                r.x -= RR(c.width / 60);
            else
                r.x += RR(c.width / 60);
        }
        // An upright scratch ends where it started, so its drift doubles: 100 drifting to 103
        // becomes 106. One leaning from 100 to 110 restarts at 90 when it has no drift.
        r.x = static_cast<int32_t>(std::clamp<int64_t>(2 * int64_t{r.x} - last, INT32_MIN, INT32_MAX));
        if (r.x > c.width - 5 || r.x < 5) r.life = -1;
        r.life -= 1;
        // In its last frames the scratch loses up to a quarter of its rows each time, so it
        // shrinks upwards before its slot is reborn.
        if (r.life < 4) r.rows -= RR(r.rows / 4);
    }
}

}  // namespace

// An absolute draw of 32767 returns n itself, so callers must accept n as a result: the passes
// rely on Canvas to drop x == width, and 26 + RR(5) still fits 5 bits. For n <= 0 no random number
// is used up. The draw is widened before abs, so -32768 is handled, and the cast keeps the value
// only while it fits 16 bits.
int32_t FilmNoiseRandomRange(int32_t n) {
    if (n <= 0) return 0;
    const int32_t r = std::abs(int32_t{Random()});
    return static_cast<int16_t>((int64_t{r} * n) / 32767);
}

// Leaves the scratch count and the scratches themselves alone. Begin calls this for each new frame
// number, so clearing them here would end every scratch after one frame.
void FilmNoiseSet(FilmNoiseSettings* s, int32_t dustDensity, int32_t dustSize, int32_t scratchDensity,
                  int32_t scratchDuration, int32_t scratchWidth, int32_t hairLength, int32_t hairDensity,
                  int32_t colourMode) {
    auto density = [](int32_t v) { return std::clamp(v, 0, kVYFilmNoiseMaxDensity); };
    auto extent = [](int32_t v) { return std::clamp(v, 0, kVYFilmNoiseMaxExtent); };
    s->dustDensity = density(dustDensity);
    s->dustSize = extent(dustSize);
    s->scratchDensity = density(scratchDensity);
    s->scratchDuration = extent(scratchDuration);
    s->scratchWidth = extent(scratchWidth);
    s->hairLength = extent(hairLength);
    s->hairDensity = density(hairDensity);
    s->colourMode = colourMode >= 1 && colourMode <= 5 ? colourMode : 1;
    s->dustOn = s->dustDensity > 0 && s->dustSize > 0;
    s->scratchesOn = s->scratchDensity > 0;
    s->hairsOn = s->hairDensity > 0 && s->hairLength > 0;
    Fixed saturation = 0;
    switch (s->colourMode) {
        case 2:
            saturation = FixRatio(19, 10);
            break;
        case 4:
            saturation = FixRatio(6, 10);
            break;
        case 5:
            saturation = FixRatio(15, 10);
            break;
        default:
            return;  // the matrix keeps what it held
    }
    // The three weights add up to 1, so a grey pixel keeps its value at any saturation, and only
    // the distance from grey shrinks (below 1) or grows (above 1).
    const Fixed wr = FixRatio(3086, 10000), wg = FixRatio(6094, 10000), wb = FixRatio(820, 10000);
    const Fixed rest = kOne - saturation;
    s->matrix[0] = saturation + FixMul(rest, wr);
    s->matrix[1] = FixMul(rest, wr);
    s->matrix[2] = saturation + FixMul(rest, wg);
    s->matrix[3] = FixMul(rest, wg);
    s->matrix[4] = FixMul(rest, wb);
    s->matrix[5] = saturation + FixMul(rest, wb);
}

// Other pixel sizes are ignored without an error. The colour pass has to come first because it
// overwrites the full width and height, and ScratchPass alone gets writable settings because it
// ages the scratches.
void FilmNoiseDraw(FilmNoiseSettings* s, int bytes, const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                   int32_t destinationRowBytes, int32_t width, int32_t height) {
    if (bytes != 2 && bytes != 4) return;
    const Canvas c{destination, destinationRowBytes, width, height, bytes};
    ColourPass(*s, bytes, source, sourceRowBytes, c);
    if (s->dustOn && s->dustDensity > 0) DustPass(*s, c);
    if (s->hairsOn) HairPass(*s, c);
    if (s->scratchesOn) ScratchPass(s, c);
}

// constinit makes the compiler reject a run-time initialiser, so the registration is complete
// before any dynamic initialisation runs.
constinit const ComponentRegistration kFilmNoiseEffectRegistration{
    .description = {kImageDecompressorComponentType, kFilmNoiseEffectType, kVistrelManufacturer, 0, 0},
    .entry = FilmNoise,
    .name = "Film Noise",
    .info = "Makes a source look like old film: colour, dust, hairs and scratches",
    .version = kFilmNoiseEffectVersion,
    .resources = kFilmNoiseResources,
    .sourceFolder = "effects/components/filmnoise",
};

VYStatus FilmNoise(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kFilmNoiseTable, &FilmNoiseGlobals::base>(params, storage);
}
