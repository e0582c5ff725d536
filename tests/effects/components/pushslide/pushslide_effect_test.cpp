// The push and the slide, drawn through a decompression sequence from tiny sources whose every pixel
// names its source and place, against the offsets worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/implode/implode_effect.h"
#include "effects/components/pushslide/pushslide_effect.h"
#include "effects/components/zoom/zoom_effect.h"
#include "effects/framework/effect_kit.h"
#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/core/fixmath.h"
#include "tests/effects/components/mixing/mixing_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using mixing_test::Description;
using mixing_test::Render;
using mixing_test::Size2;

class Registered : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
};
[[maybe_unused]] ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new Registered);

// 32-bit big-endian ARGB: alpha 0xFF, red the source's mark, green the column, blue the row (each
// multiple of 8, so that a 16-bit destination keeps them apart).
std::vector<uint8_t> Marked(Size2 s, uint8_t mark) {
    std::vector<uint8_t> v;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            v.insert(v.end(), {0xFF, mark, static_cast<uint8_t>(8 * x), static_cast<uint8_t>(8 * y)});
    return v;
}

// What the second source over the first at the offsets gives, built from what each source alone draws
// (so the 16-bit case needs no model of the host's conversion). Pixels neither covers take `keep`.
std::vector<uint8_t> Expected(Size2 s, int bytes, const std::vector<uint8_t>& a,
                              const std::vector<uint8_t>& b, PushSlideOffset oa, PushSlideOffset ob,
                              const std::vector<uint8_t>& keep) {
    std::vector<uint8_t> out(keep);
    for (int r = 0; r < s.h; ++r) {
        for (int c = 0; c < s.w; ++c) {
            const std::vector<uint8_t>* from = nullptr;
            int sr = 0, sc = 0;
            if (r - ob.y >= 0 && r - ob.y < s.h && c - ob.x >= 0 && c - ob.x < s.w) {
                from = &b, sr = r - ob.y, sc = c - ob.x;
            } else if (r - oa.y >= 0 && r - oa.y < s.h && c - oa.x >= 0 && c - oa.x < s.w) {
                from = &a, sr = r - oa.y, sc = c - oa.x;
            }
            if (from != nullptr)
                std::memcpy(&out[(r * s.w + c) * bytes], &(*from)[(sr * s.w + sc) * bytes], bytes);
        }
    }
    return out;
}

struct Alone {
    std::vector<uint8_t> a, b;
};
// Each source alone in the destination: the push at progress 0 and 1.0 from direction 1.
Alone DrawAlone(Size2 s, int depth, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Alone out;
    for (Fixed p : {0, 0x10000}) {
        Description d(kPushEffectType, 2);
        d.Long(FourCC("pcnt"), static_cast<uint32_t>(p));
        (p == 0 ? out.a : out.b) = Render(kPushEffectType, d, s, {&a, &b}, depth);
    }
    return out;
}

TEST(PushEffect, EveryDirectionAtItsOffsetsIn16And32Bits) {
    const Size2 s{8, 4};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    struct Case {
        int32_t code;  // 0: no 'from'
        Fixed progress;
        PushSlideOffset oa, ob;
    };
    const Case cases[] = {
        {1, 0x4000, {0, 1}, {0, -3}},  // from above: d of the height
        {2, 0x4000, {-2, 0}, {6, 0}},  // from the right
        {3, 0x4000, {0, -1}, {0, 3}},  // from below
        {4, 0x4000, {2, 0}, {-6, 0}},  // from the left
        {2, 0xC000, {-6, 0}, {2, 0}},  // 6 of 8 columns pushed in
        {2, 0x3000, {-2, 0}, {6, 0}},  // 0.1875 x 8 = 1.5: halves go up
        {5, 0x8000, {0, 2}, {0, -2}},  // an unknown code keeps angle 0
        {1, 0x10000, {0, 4}, {0, 0}},  // the end: B alone
    };
    for (int depth : {32, 16}) {
        const int bytes = depth / 8;
        const Alone alone = DrawAlone(s, depth, a, b);
        ASSERT_NE(alone.a, alone.b);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "depth " << depth << " code " << c.code << " p " << c.progress);
            Description d(kPushEffectType, 2);
            d.Long(FourCC("pcnt"), static_cast<uint32_t>(c.progress));
            d.Long(FourCC("from"), static_cast<uint32_t>(c.code));
            const auto got = Render(kPushEffectType, d, s, {&a, &b}, depth);
            EXPECT_EQ(got, Expected(s, bytes, alone.a, alone.b, c.oa, c.ob, alone.a));
        }
    }
}

// ffmpeg's ARGB frames of a command's output.
std::vector<uint8_t> FfmpegBytes(const std::string& cmd) {
    const ToolRun r = RunCommand(cmd);
    EXPECT_EQ(r.status, 0) << cmd;
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

TEST(PushEffect, EveryDirectionEqualsFfmpegsSlide) {
    // ffmpeg's xfade over one second at 8 frames a second: its frame i is the slide at progress i / 8,
    // which on 160 x 120 and 320 x 240 moves whole pixels (20 or 40 columns, 15 or 30 rows a frame).
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const Size2 s : {Size2{160, 120}, Size2{320, 240}}) {
        const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        SCOPED_TRACE(size);
        const std::string a = TestDataPath("/effects/testsrc2_" + size + ".png");
        const std::string b = TestDataPath("/effects/mandelbrot_" + size + ".png");
        const auto pa = FfmpegBytes("ffmpeg -v error -i " + ShellQuoted(a) + " -f rawvideo -pix_fmt argb -");
        const auto pb = FfmpegBytes("ffmpeg -v error -i " + ShellQuoted(b) + " -f rawvideo -pix_fmt argb -");
        const size_t frameBytes = static_cast<size_t>(s.w * s.h * 4);
        ASSERT_EQ(pa.size(), frameBytes);
        ASSERT_EQ(pb.size(), frameBytes);
        // The four transitions, one after another, from one run.
        struct Case {
            int32_t code;
            const char* transition;
        };
        const Case cases[] = {{1, "slidedown"}, {2, "slideleft"}, {3, "slideup"}, {4, "slideright"}};
        std::string graph = "[0]split=4[a0][a1][a2][a3];[1]split=4[b0][b1][b2][b3];";
        for (int k = 0; k < 4; ++k)
            graph += "[a" + std::to_string(k) + "][b" + std::to_string(k) +
                     "]xfade=transition=" + cases[k].transition + ":duration=1:offset=0[x" +
                     std::to_string(k) + "];";
        graph += "[x0][x1][x2][x3]concat=n=4,format=argb";
        const auto theirs = FfmpegBytes("ffmpeg -v error -framerate 8 -loop 1 -t 1 -i " + ShellQuoted(a) +
                                        " -framerate 8 -loop 1 -t 1 -i " + ShellQuoted(b) +
                                        " -filter_complex " + ShellQuoted(graph) + " -f rawvideo -");
        ASSERT_EQ(theirs.size(), 4 * 8 * frameBytes);
        for (int k = 0; k < 4; ++k) {
            for (int i = 1; i < 8; ++i) {
                SCOPED_TRACE(testing::Message() << cases[k].transition << " frame " << i);
                Description d(kPushEffectType, 2);
                d.Long(FourCC("pcnt"), static_cast<uint32_t>(i * 0x10000 / 8));
                d.Long(FourCC("from"), static_cast<uint32_t>(cases[k].code));
                const auto ours = Render(kPushEffectType, d, s, {&pa, &pb});
                const auto first = theirs.begin() + static_cast<ptrdiff_t>((k * 8 + i) * frameBytes);
                EXPECT_TRUE(
                    std::equal(ours.begin(), ours.end(), first, first + static_cast<ptrdiff_t>(frameBytes)));
                // At 16 bits the sources are converted (each channel's top five bits) and moved the same way.
                const auto ours16 = Render(kPushEffectType, d, s, {&pa, &pb}, 16, nullptr, true);
                ASSERT_EQ(ours16.size(), frameBytes / 2);
                size_t wrong = 0;
                for (size_t px = 0; px < frameBytes / 4; ++px) {
                    const uint8_t* t = &first[static_cast<ptrdiff_t>(px * 4)];
                    const uint16_t want =
                        static_cast<uint16_t>(((t[1] >> 3) << 10) | ((t[2] >> 3) << 5) | (t[3] >> 3));
                    wrong += LoadBE16(&ours16[px * 2]) != want;
                }
                EXPECT_EQ(wrong, 0u) << "at 16 bits";
            }
        }
    }
}

TEST(PushEffect, OffsetsOfTheDirections) {
    PushSlideOffset o[2];
    // Direction 2 at a quarter on a 320-wide frame.
    ASSERT_TRUE(PushOffsets(0x4000, 90 << 16, 320, 240, o));
    EXPECT_EQ(o[0].x, -80);
    EXPECT_EQ(o[1].x, 240);
    // Any other angle leaves the offsets as they were.
    o[0] = {7, 9};
    o[1] = {-3, 5};
    EXPECT_FALSE(PushOffsets(0x8000, 45 << 16, 320, 240, o));
    EXPECT_EQ(o[0].x, 7);
    EXPECT_EQ(o[1].y, 5);
}

TEST(PushEffect, AnAngleOtherThanARightOneDrawsAtTheFreshOffsets) {
    // 45.0 through 'angl' without 'from': both sources stay at (0, 0), so B covers everything.
    const Size2 s{8, 4};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    Description d(kPushEffectType, 2);
    d.Long(FourCC("pcnt"), 0x8000);
    d.Long(FourCC("angl"), 45u << 16);
    EXPECT_EQ(Render(kPushEffectType, d, s, {&a, &b}), b);
    // With 'from' the angle comes from its code, whatever 'angl' says.
    d.Long(FourCC("from"), 2);
    EXPECT_EQ(Render(kPushEffectType, d, s, {&a, &b}), Expected(s, 4, a, b, {-4, 0}, {4, 0}, a));
}

TEST(PushEffect, ADirectionGivenAsDataChildren) {
    // Three 'data' children under 'from' are code 3: from below.
    const Size2 s{8, 4};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    Description d(kPushEffectType, 2);
    d.Long(FourCC("pcnt"), 0x4000);
    VYAtom from = 0;
    ASSERT_EQ(VYInsertChild(d.c, 0, FourCC("from"), 1, 0, 0, nullptr, &from), kErrNone);
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(VYInsertChild(d.c, from, FourCC("data"), i, 0, 0, nullptr, nullptr), kErrNone);
    EXPECT_EQ(Render(kPushEffectType, d, s, {&a, &b}), Expected(s, 4, a, b, {0, -1}, {0, 3}, a));
}

TEST(PushSlideDraw, PixelsNeitherSourceCoversKeepTheirValue) {
    const int w = 5, h = 3;
    std::vector<uint32_t> a(w * h), b(w * h), out(w * h, 0xDEADBEEF);
    for (int i = 0; i < w * h; ++i)
        a[i] = 0x100 + i, b[i] = 0x200 + i;
    const uint8_t* src[2] = {reinterpret_cast<const uint8_t*>(a.data()),
                             reinterpret_cast<const uint8_t*>(b.data())};
    const int32_t rb[2] = {w * 4, w * 4};
    // A pushed down-left, B up-right: the corners between them show neither.
    const PushSlideOffset o[2] = {{-3, 2}, {2, -1}};
    PushSlideDraw(reinterpret_cast<uint8_t*>(out.data()), w * 4, w, h, 4, src, rb, o);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            uint32_t want = 0xDEADBEEF;
            if (c >= 2 && r <= 1)
                want = b[(r + 1) * w + (c - 2)];
            else if (c <= 1 && r >= 2)
                want = a[(r - 2) * w + (c + 3)];
            EXPECT_EQ(out[r * w + c], want) << r << "," << c;
        }
    }
    // A missing source covers nothing.
    std::vector<uint32_t> kept(w * h, 0x01020304);
    const uint8_t* onlyA[2] = {src[0], nullptr};
    const PushSlideOffset none[2] = {{w, 0}, {0, 0}};
    PushSlideDraw(reinterpret_cast<uint8_t*>(kept.data()), w * 4, w, h, 4, onlyA, rb, none);
    EXPECT_EQ(kept, std::vector<uint32_t>(w * h, 0x01020304));
}

TEST(SlideEffect, AtTheStartAAloneAtTheEndBAlone) {
    const Size2 s{8, 4};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    for (Fixed p : {0, 0x10000}) {
        Description d(kSlideEffectType, 2);
        d.Long(FourCC("pcnt"), static_cast<uint32_t>(p));
        EXPECT_EQ(Render(kSlideEffectType, d, s, {&a, &b}), p == 0 ? a : b);
    }
}

TEST(SlideEffect, OffsetsAlongTheAngle) {
    PushSlideOffset o[2];
    // Angle 0: straight above, one height away at the start, half of it at a half.
    const Fixed d0 = SlideDistance(0, false, 320, 240);
    EXPECT_EQ(d0, 240 << 16);
    SlideOffsets(0, 0, d0, o);
    EXPECT_EQ(o[1].x, 0);
    EXPECT_EQ(o[1].y, -240);
    SlideOffsets(0x8000, 0, d0, o);
    EXPECT_EQ(o[1].y, -120);
    // Near a quarter turn (pi/2 radians) the cosine is below 1/16: the width over the sine.
    const Fixed quarter = 0x0001921F;
    const Fixed dq = SlideDistance(quarter, false, 320, 240);
    EXPECT_NEAR(dq, 320 << 16, 4);
    SlideOffsets(0, quarter, dq, o);
    EXPECT_EQ(o[1].x, 320);
    EXPECT_EQ(o[1].y, 0);
    // Half a turn: from below, the distance made positive.
    const Fixed half = 0x0003243F;
    const Fixed dh = SlideDistance(half, false, 320, 240);
    EXPECT_NEAR(dh, 240 << 16, 4);
    // An animated angle: the diagonal.
    EXPECT_NEAR(SlideDistance(0, true, 300, 400), 500 << 16, 2);
}

TEST(SlideEffect, DrawnAtTheRoundedOffsets) {
    // Angle 1.0 radian: the second source comes in from the upper right, over A, which stays whole.
    const Size2 s{8, 4};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    for (Fixed p : {0x4000, 0x8000, 0xC000}) {
        Description d(kSlideEffectType, 2);
        d.Long(FourCC("pcnt"), static_cast<uint32_t>(p));
        d.Long(FourCC("angl"), 0x10000);
        PushSlideOffset o[2];
        SlideOffsets(p, 0x10000, SlideDistance(0x10000, false, s.w, s.h), o);
        SCOPED_TRACE(testing::Message() << "p " << p << " offset " << o[1].x << "," << o[1].y);
        EXPECT_EQ(Render(kSlideEffectType, d, s, {&a, &b}), Expected(s, 4, a, b, o[0], o[1], a));
    }
}

TEST(PushEffect, ASourceShorterThanTheFrameIsNotDrawn) {
    const Size2 s{8, 4};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    const std::vector<uint8_t> shortB(b.begin(), b.end() - 4);
    Description d(kPushEffectType, 2);
    d.Long(FourCC("pcnt"), 0x8000);
    d.Long(FourCC("from"), 2);
    const auto got = Render(kPushEffectType, d, s, {&a, &shortB});
    // A's half is drawn; B's half keeps what the destination held, none of it B's.
    for (int r = 0; r < s.h; ++r) {
        for (int c = 0; c < s.w; ++c) {
            const uint8_t* px = &got[(r * s.w + c) * 4];
            if (c < 4)
                EXPECT_EQ(0, std::memcmp(px, &a[(r * s.w + c + 4) * 4], 4)) << r << "," << c;
            else
                EXPECT_NE(px[1], 0x80) << r << "," << c;
        }
    }
}

TEST(SlideEffect, EqualsFfmpegsOverlayAtTheRoundedOffsets) {
    // B over A at the offsets the slide rounds to, as ffmpeg's overlay draws it, at an even and an odd size.
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const Size2 s : {Size2{160, 120}, Size2{161, 121}}) {
        const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        const std::string a = TestDataPath("/effects/testsrc2_" + size + ".png");
        const std::string b = TestDataPath("/effects/mandelbrot_" + size + ".png");
        const auto pa = FfmpegBytes("ffmpeg -v error -i " + ShellQuoted(a) + " -f rawvideo -pix_fmt argb -");
        const auto pb = FfmpegBytes("ffmpeg -v error -i " + ShellQuoted(b) + " -f rawvideo -pix_fmt argb -");
        ASSERT_EQ(pa.size(), static_cast<size_t>(s.w * s.h * 4));
        struct Case {
            Fixed angle, p;
        };
        for (const Case& c :
             {Case{0x10000, 0x4000}, Case{0x28000, 0x8000}, Case{0x40000, 0xC000}, Case{0x58000, 0x6000}}) {
            PushSlideOffset o[2];
            SlideOffsets(c.p, c.angle, SlideDistance(c.angle, false, s.w, s.h), o);
            SCOPED_TRACE(testing::Message() << size << " angle " << c.angle << " p " << c.p << " at "
                                            << o[1].x << "," << o[1].y);
            Description d(kSlideEffectType, 2);
            d.Long(FourCC("pcnt"), static_cast<uint32_t>(c.p));
            d.Long(FourCC("angl"), static_cast<uint32_t>(c.angle));
            const auto theirs = FfmpegBytes(
                "ffmpeg -v error -i " + ShellQuoted(a) + " -i " + ShellQuoted(b) + " -filter_complex " +
                ShellQuoted("[0][1]overlay=x=" + std::to_string(o[1].x) + ":y=" + std::to_string(o[1].y) +
                            ":format=rgb,format=argb") +
                " -frames:v 1 -f rawvideo -");
            EXPECT_TRUE(Render(kSlideEffectType, d, s, {&pa, &pb}) == theirs);
        }
    }
}

TEST(PushEffect, HostileProgressReadsNothingOutside) {
    const Size2 s{8, 4};
    const auto a = Marked(s, 0x40), b = Marked(s, 0x80);
    for (uint32_t p : {0xFFFD0000u, 0x00070000u, 0x7FFFFFFFu, 0x80000000u}) {
        for (OSType type : {kPushEffectType, kSlideEffectType}) {
            Description d(type, 2);
            d.Long(FourCC("pcnt"), p);
            d.Long(FourCC("from"), 2);
            Render(type, d, s, {&a, &b});
        }
    }
}

}  // namespace

namespace {

TEST(SourceFrame, RefreshRefusesWhatCannotBeDrawn) {
    // Two 4 x 2 32-bit sources; the second one row short.
    std::vector<uint8_t> full(4 * 2 * 4, 1), shorter(4 * 1 * 4, 2);
    CDSequenceDataSource a{}, b{};
    a.dataPtr = full.data();
    a.dataSize = static_cast<int32_t>(full.size());
    b.dataPtr = shorter.data();
    b.dataSize = static_cast<int32_t>(shorter.size());
    uint8_t out[4 * 2 * 4];
    struct Case {
        OSType format;
        int32_t width, height;
        int bytes;  // what the refresh answers
        bool firstDrawn, secondDrawn;
    };
    const Case cases[] = {
        {32, 4, 2, 4, true, false},   // drawn; the short second source is not
        {16, 4, 2, 2, true, true},    // at 16 bits the second source is long enough
        {32, 4, 0, 0, false, false},  // a height of 0 divides nothing and draws nothing
        {32, 4, -3, 0, false, false}, {24, 4, 2, 0, true, false},  // neither 16 nor 32 bits
        {32, 0, 2, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.width << "x" << c.height);
        SourceFrame f{};
        f.destination = reinterpret_cast<Ptr>(out);
        f.destinationFormat = c.format;
        f.width = c.width;
        f.height = c.height;
        f.sources[0].source = &a;
        f.sources[1].source = &b;
        EXPECT_EQ(SourceFrameRefresh(&f), c.bytes);
        EXPECT_EQ(f.sources[0].data != nullptr, c.firstDrawn);
        EXPECT_EQ(f.sources[1].data != nullptr, c.secondDrawn);
    }
}

}  // namespace

namespace {

// Frames in flight through every effect on the shared frame, by direct calls: the first Begin marks its
// frame asynchronous, a second one while that frame is out does not, each RenderFrame (one with nothing to
// draw included) gives its frame back, and a Begin that fails gives back what it took.
TEST(SourceFrame, FramesInFlightAcrossBeginAndRender) {
    struct Case {
        OSType effect;
        size_t frameOffset;  // where the effect's record keeps the frame
    };
    const Case cases[] = {
        {kPushEffectType, offsetof(PushSlideGlobals, frame)},
        {kSlideEffectType, offsetof(PushSlideGlobals, frame)},
        {kZoomEffectType, offsetof(ZoomGlobals, frame)},
        {kImplodeEffectType, offsetof(ImplodeGlobals, frame)},
        {kExplodeEffectType, offsetof(ImplodeGlobals, frame)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.effect));
        Description d(c.effect, 0);
        d.Long(FourCC("pcnt"), 0x8000);
        ComponentInstance ci = nullptr;
        ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, c.effect, &ci), kErrNone);
        const auto* f = reinterpret_cast<const SourceFrame*>(
            static_cast<const uint8_t*>(GetComponentInstanceStorage(ci)) + c.frameOffset);
        GWorldPtr world = nullptr, grey = nullptr;
        const Rect r{0, 0, 2, 16};
        ASSERT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), kErrNone);
        ASSERT_EQ(NewGWorld(&grey, 8, &r, nullptr, nullptr, 0), kErrNone);
        CodecDecompressParams p{};
        CodecCapabilities caps{};
        p.dstPixMap = **GetGWorldPixMap(world);
        p.dstRect = r;
        p.capabilities = &caps;
        p.conditionFlags = kVYEffectDestinationConditions;
        p.majorSourceChangeSeed = 1;
        p.data = *d.c;
        p.bufferSize = static_cast<int32_t>(GetHandleSize(d.c));
        ASSERT_EQ(ImageCodecEffectSetup(ci, &p), kErrNone);
        EffectFrameRecord first{}, second{};
        first.recordSize = second.recordSize = kVYEffectFrameRecordBytes;
        first.virtualDuration = second.virtualDuration = 600;
        ASSERT_EQ(ImageCodecEffectBegin(ci, &p, &first), kErrNone);
        EXPECT_EQ(first.doAsync, 1);
        EXPECT_EQ(f->framesInFlight, 1);
        ASSERT_EQ(ImageCodecEffectBegin(ci, &p, &second), kErrNone);
        EXPECT_EQ(second.doAsync, 0);  // one is already out
        EXPECT_EQ(ImageCodecEffectRenderFrame(ci, &first), kErrNone);
        EXPECT_EQ(f->framesInFlight, 0);
        EffectFrameRecord third = first;
        third.doAsync = 0;
        ASSERT_EQ(ImageCodecEffectBegin(ci, &p, &third), kErrNone);
        EXPECT_EQ(third.doAsync, 1);
        // A destination of no rows: nothing is drawn, the frame still comes back.
        p.dstRect.bottom = 0;
        ASSERT_EQ(ImageCodecEffectSetup(ci, &p), kErrNone);
        EXPECT_EQ(ImageCodecEffectRenderFrame(ci, &third), kErrNone);
        EXPECT_EQ(f->framesInFlight, 0);
        // An 8-bit destination fails Begin with -1 and gives its frame back.
        p.dstPixMap = **GetGWorldPixMap(grey);
        p.dstRect = r;
        ++p.majorSourceChangeSeed;
        EffectFrameRecord fourth = first;
        fourth.doAsync = 0;
        EXPECT_EQ(ImageCodecEffectBegin(ci, &p, &fourth), -1);
        EXPECT_EQ(fourth.doAsync, 1);
        EXPECT_EQ(f->framesInFlight, 0);
        CloseComponent(ci);
        DisposeGWorld(world);
        DisposeGWorld(grey);
    }
}

}  // namespace
