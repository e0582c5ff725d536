// The visual adjustment unit ('vyvu'/'vadj') between a producer and a pixel-buffer context: gamma against
// ffmpeg's lutrgb, the colour controls and hue against a float model of their formulas, Rec. 709 to sRGB
// matching against Little CMS's transicc, and when frames are handed through untouched.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "host/colour/colour_space.h"
#include "host/core/status.h"
#include "tests/render/visual/unit_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using context_test::Dict;
using context_test::Double;
using context_test::FirstDifference;
using context_test::Retained;
using unit_test::PixelsOf;
using unit_test::Testsrc64;
using unit_test::UnitPipeline;

constexpr OSType kAdjust = kVYVisualAdjustmentUnitSubType;

// The caller owns the buffer that comes back: hand it to StickySource::Set, which takes that
// reference, or release it. A gamma of 0 or a null space leaves that attachment off, so a plain
// Testsrc() is an untagged frame.
FWPixelBufferRef Testsrc(double gamma = 0, BKTypeRef space = nullptr) {
    FWPixelBufferRef b = context_test::BufferOf(Testsrc64());
    if (gamma != 0) {
        BKTypeRef g = Double(gamma);
        FWBufferSetAttachment(b, kFWImageBufferGammaLevelKey, g, kFWAttachmentMode_ShouldPropagate);
        BKRelease(g);
    }
    if (space != nullptr)
        FWBufferSetAttachment(b, kFWImageBufferZGColorSpaceKey, space, kFWAttachmentMode_ShouldPropagate);
    return b;
}

// Pixel-buffer attributes asking for a gamma.
BKDictionaryRef GammaOutput(double gamma) {
    // Dict takes over the references it is given: neither the number nor the inner dictionary is
    // released here, and a caller that wants to keep its object wraps it in Retained. The returned
    // dictionary is the caller's to release.
    BKDictionaryRef pixelAttrs = Dict({{kFWImageBufferGammaLevelKey, Double(gamma)}});
    return Dict({{kVYVisualContextPixelBufferAttributesKey, pixelAttrs}});
}

// Owns the image of one pull, so an ASSERT that returns early still gives it back. Copying one
// would release the same image twice. Declared after the pipeline, it lets go of its image before
// the unit and the contexts are closed.
struct PullResult {
    VYStatus status = kErrNone;
    FWImageBufferRef image = nullptr;
    ~PullResult() { FWBufferRelease(image); }
};

// The frame is tagged 2.2 in both cases. A wish for 2.2 * 1.005 = 2.211 is half a percent away and
// must give back the very same buffer; a wish for 2.5 is about 14 percent away and must be drawn
// with the exponent 2.2 / 2.5 = 0.88, which the lutrgb fixture holds.
TEST(VisualAdjustmentUnit, GammaIsCorrectedOnlyBeyondOnePercent) {
    struct Case {
        double desired;
        bool corrected;
    };
    const auto lutrgb = context_test::ARGBFixture("unit_lutrgb_088_argb.raw", 64, 48);
    for (const Case& c : {Case{2.2 * 1.005, false}, Case{2.5, true}}) {
        SCOPED_TRACE(c.desired);
        BKDictionaryRef attrs = GammaOutput(c.desired);
        UnitPipeline p;
        ASSERT_NO_FATAL_FAILURE(p.Make(kAdjust, attrs));
        BKRelease(attrs);
        FWPixelBufferRef frame = Testsrc(2.2);
        // Set takes a reference, so an extra one is made: the test's own keeps the frame alive for
        // the pointer comparisons after the pull.
        p.source.Set(FWBufferRetain(frame));
        PullResult r;
        r.image = p.Pull(&r.status);
        ASSERT_EQ(r.status, kErrNone);
        ASSERT_NE(r.image, nullptr);
        if (!c.corrected) {
            EXPECT_EQ(r.image, frame);  // handed through untouched
        } else {
            EXPECT_NE(r.image, frame);
            // One step of difference per byte is allowed, since the two sides may round
            // differently.
            EXPECT_EQ(FirstDifference(PixelsOf(r.image), lutrgb.bytes, 64 * 4, 1), "");
            double tagged = 0;
            BKTypeRef g = FWBufferGetAttachment(r.image, kFWImageBufferGammaLevelKey, nullptr);
            ASSERT_NE(g, nullptr);
            BKNumberGetValue(static_cast<BKNumberRef>(g), kBKNumberFloat64Type, &tagged);
            // The result has to carry the gamma it was corrected to, not the 2.2 of its source;
            // otherwise a later stage reading the tag would correct it again.
            EXPECT_DOUBLE_EQ(tagged, 2.5);
        }
        FWBufferRelease(frame);
    }
}

// The filters' formulas in double precision: saturation about BT.709 luma, brightness added, contrast
// about 0.5, then a rotation about the grey axis; rounded to the nearest step and clamped.
std::vector<uint8_t> Model(const std::vector<uint8_t>& argb, double s, double b, double k, double hue) {
    std::vector<uint8_t> out(argb.size());
    // Hue counts in half turns: 1 is 180 degrees, -0.5 is 90 degrees the other way. The sine is
    // divided by the square root of 3 because the axis (1, 1, 1) has that length.
    const double angle = hue * M_PI, cs = std::cos(angle), sn = std::sin(angle) / std::sqrt(3.0);
    const double t = (1 - cs) / 3;
    // Row by row, the rotation about the grey axis. Each row adds up to cs + 3t = 1, so greys stay
    // put whatever the angle. For hue 1, cs is -1, sn 0 and t 2/3: the diagonal becomes -1/3 and
    // the rest 2/3, so pure red turns into (-1/3, 2/3, 2/3) before clamping.
    const double rot[9] = {cs + t, t - sn, t + sn, t + sn, cs + t, t - sn, t - sn, t + sn, cs + t};
    for (size_t i = 0; i < argb.size(); i += 4) {
        double c[3] = {argb[i + 1] / 255.0, argb[i + 2] / 255.0, argb[i + 3] / 255.0};
        // Taken before the loop below overwrites c, so that all three channels are spread about
        // the same luma.
        const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        // Brightness goes in before contrast scales about 0.5, and the order shows: a grey of 0.5
        // with brightness 0.05 and contrast 1.1 gives 0.05 * 1.1 + 0.5 = 0.555, where the reverse
        // order would give 0.55.
        for (double& v : c)
            v = ((luma + s * (v - luma)) + b - 0.5) * k + 0.5;
        // A separate result, because each row of the rotation reads all three of the old channels.
        double r[3];
        for (int j = 0; j < 3; ++j)
            r[j] = rot[j * 3] * c[0] + rot[j * 3 + 1] * c[1] + rot[j * 3 + 2] * c[2];
        // Alpha takes no part in the formulas and is carried over as it was.
        out[i] = argb[i];
        // Clamping waits until after the rotation, so values pushed outside 0 to 1 by the earlier
        // steps still count in it. It must come before the cast, or 1.2 * 255 = 306 would wrap to
        // 50.
        for (int j = 0; j < 3; ++j)
            out[i + 1 + j] = static_cast<uint8_t>(std::lround(std::clamp(r[j], 0.0, 1.0) * 255));
    }
    return out;
}

TEST(VisualAdjustmentUnit, ColourControlsAndHueFollowTheirFormulas) {
    struct Case {
        float saturation, brightness, contrast, hue;
    };
    // The first eight cases move one control at a time, both ways; the last two combine them,
    // which is where a wrong order of the steps would show.
    const Case cases[] = {{1.5f, 0, 1, 0},    {0.3f, 0, 1, 0},           {1, 0.1f, 1, 0}, {1, -0.2f, 1, 0},
                          {1, 0, 1.4f, 0},    {1, 0, 0.6f, 0},           {1, 0, 1, 1.0f}, {1, 0, 1, -0.5f},
                          {1.5f, 0, 1, 0.1f}, {1.2f, 0.05f, 1.1f, 0.25f}};
    UnitPipeline p;
    ASSERT_NO_FATAL_FAILURE(p.Make(kAdjust));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.saturation << " " << c.brightness << " " << c.contrast << " " << c.hue);
        // One unit serves all the cases, so all four values are set each time, neutral ones
        // included; otherwise a setting would leak from one case into the next.
        p.SetProperty(kVisualAdjustmentPropertyClass, kVisualAdjustmentSaturation, c.saturation);
        p.SetProperty(kVisualAdjustmentPropertyClass, kVisualAdjustmentBrightness, c.brightness);
        p.SetProperty(kVisualAdjustmentPropertyClass, kVisualAdjustmentContrast, c.contrast);
        p.SetProperty(kVisualAdjustmentPropertyClass, kVisualAdjustmentHue, c.hue);
        p.source.Set(Testsrc());
        PullResult r;
        r.image = p.Pull(&r.status);
        ASSERT_EQ(r.status, kErrNone);
        const auto want = Model(Testsrc64().bytes, c.saturation, c.brightness, c.contrast, c.hue);
        EXPECT_EQ(FirstDifference(PixelsOf(r.image), want, 64 * 4, 1), "");
    }
}

// A 32-bit ARGB frame's colour controls and hue are worked in memory, the same pixels in a 'BGRA' frame
// are drawn by the renderer: both come out byte for byte alike (colours spread over the cube, so rounding
// and row order both show).
TEST(VisualAdjustmentUnit, AnARGBFrameWorkedInMemoryComesOutAsTheDrawingGivesIt) {
    context_test::Frame argb{256, 128, {}}, bgra{256, 128, {}};
    for (uint32_t i = 0; i < 256 * 128; ++i) {
        // The multiplier is odd, so the low 24 bits differ for all 32768 values of i and no colour
        // comes twice; the unsigned product wraps by definition. For i = 1 the colour is 0x3779B1
        // and alpha is 37 >> 3 = 4.
        const uint32_t c = (i * 2654435761u) & 0xFFFFFF;
        const uint8_t a = uint8_t(i * 37 >> 3), r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
        argb.bytes.insert(argb.bytes.end(), {a, r, g, b});
        bgra.bytes.insert(bgra.bytes.end(), {b, g, r, a});
    }
    struct Case {
        float saturation, brightness, contrast, hue;
    };
    UnitPipeline p;
    ASSERT_NO_FATAL_FAILURE(p.Make(kAdjust));
    for (const Case& c : {Case{1.5f, 0, 1, 0.1f}, Case{0.3f, 0.1f, 1.4f, 0}, Case{1, -0.2f, 0.6f, -0.5f}}) {
        SCOPED_TRACE(testing::Message()
                     << c.saturation << " " << c.brightness << " " << c.contrast << " " << c.hue);
        p.SetProperty(kVisualAdjustmentPropertyClass, kVisualAdjustmentSaturation, c.saturation);
        p.SetProperty(kVisualAdjustmentPropertyClass, kVisualAdjustmentBrightness, c.brightness);
        p.SetProperty(kVisualAdjustmentPropertyClass, kVisualAdjustmentContrast, c.contrast);
        p.SetProperty(kVisualAdjustmentPropertyClass, kVisualAdjustmentHue, c.hue);
        std::vector<uint8_t> out[2];
        // Same settings, same pixels, two byte orders: k = 0 takes the ARGB route and k = 1 the
        // BGRA one. Both results are expected as ARGB, so they can be compared directly.
        for (int k = 0; k < 2; ++k) {
            p.source.Set(k == 0 ? context_test::BufferOf(argb)
                                : context_test::BufferOf(bgra, FourCC("BGRA")));
            PullResult r;
            r.image = p.Pull(&r.status);
            ASSERT_EQ(r.status, kErrNone);
            out[k] = PixelsOf(r.image);
        }
        // PixelsOf answers an empty vector for a missing image or one that is no pixel buffer;
        // without this check two empty results would pass as equal.
        ASSERT_EQ(out[0].size(), argb.bytes.size());
        // No tolerance here, unlike the comparisons with Model: both sides are the unit's own
        // results, and a frame's layout must not change its colours.
        EXPECT_EQ(FirstDifference(out[0], out[1], 256 * 4, 0), "");
    }
}

TEST(VisualAdjustmentUnit, NeutralFramesAreHandedThroughUnlessPassThroughIsClear) {
    UnitPipeline p;
    ASSERT_NO_FATAL_FAILURE(p.Make(kAdjust));
    // Saturation and contrast start at 1 once the filters are built, hue and brightness at 0.
    for (OSType id : {kVisualAdjustmentSaturation, kVisualAdjustmentContrast, kVisualAdjustmentHue,
                      kVisualAdjustmentBrightness}) {
        // Starts at a value that is none of the defaults, so a getter that reports success without
        // writing fails the comparison.
        float v = -1;
        ByteCount used = 0;
        ASSERT_EQ(VYGetComponentProperty(p.unit(), kVisualAdjustmentPropertyClass, id, sizeof v, &v, &used),
                  kErrNone);
        EXPECT_EQ(v, id == kVisualAdjustmentSaturation || id == kVisualAdjustmentContrast ? 1.0f : 0.0f);
    }
    FWPixelBufferRef frame = Testsrc();
    // The test keeps its own reference through all three pulls, so the address it compares against
    // cannot be reused for another buffer.
    p.source.Set(FWBufferRetain(frame));
    {
        PullResult r;
        r.image = p.Pull(&r.status);
        ASSERT_EQ(r.status, kErrNone);
        EXPECT_EQ(r.image, frame);
    }
    // 'psth' clear: redrawn, the same pixels.
    p.SetProperty(kVisualUnitPropertyClass, kVisualUnitPassThroughWhenNeutral, Boolean{0});
    // Setting the same frame again marks the source fresh for the next pull.
    p.source.Set(FWBufferRetain(frame));
    {
        PullResult r;
        r.image = p.Pull(&r.status);
        ASSERT_EQ(r.status, kErrNone);
        ASSERT_NE(r.image, nullptr);
        // A different buffer proves that the frame was redrawn; the next line, with no tolerance,
        // that neutral settings lose nothing on the way.
        EXPECT_NE(r.image, frame);
        EXPECT_EQ(FirstDifference(PixelsOf(r.image), Testsrc64().bytes, 64 * 4, 0), "");
    }
    // 'vuci' clear: handed through whatever the settings.
    p.SetProperty(kVisualAdjustmentPropertyClass, kVisualAdjustmentSaturation, 1.5f);
    // Saturation 1.5 and the cleared pass-through both call for drawing at this point, so getting
    // the original buffer back shows that this switch overrides them.
    p.SetProperty(kVisualAdjustmentPropertyClass, kVisualAdjustmentUseFilters, Boolean{0});
    p.source.Set(FWBufferRetain(frame));
    {
        PullResult r;
        r.image = p.Pull(&r.status);
        ASSERT_EQ(r.status, kErrNone);
        EXPECT_EQ(r.image, frame);
    }
    FWBufferRelease(frame);
}

// The source gets one frame and its fresh flag falls at the first pull. The announcement at 7000
// can therefore come only from the changed hue, and the second pull uses it up, so 8000 is quiet
// again.
TEST(VisualAdjustmentUnit, APropertyChangeAfterAnImageAnnouncesANewOne) {
    UnitPipeline p;
    ASSERT_NO_FATAL_FAILURE(p.Make(kAdjust));
    p.source.Set(Testsrc());
    EXPECT_TRUE(p.IsNew(5000));
    PullResult r;
    r.image = p.Pull(&r.status, 5000);
    ASSERT_EQ(r.status, kErrNone);
    EXPECT_FALSE(p.IsNew(6000));
    p.SetProperty(kVisualAdjustmentPropertyClass, kVisualAdjustmentHue, 0.5f);
    EXPECT_TRUE(p.IsNew(7000));
    PullResult again;
    again.image = p.Pull(&again.status, 7000);
    ASSERT_EQ(again.status, kErrNone);
    // The source has no new frame, so the old one must come out again with the new hue, half of a
    // half turn, applied.
    EXPECT_EQ(FirstDifference(PixelsOf(again.image), Model(Testsrc64().bytes, 1, 0, 1, 0.5), 64 * 4, 1), "");
    EXPECT_FALSE(p.IsNew(8000));
}

// Four misuses get the same error: asking for an input before there is an output, asking for a
// second input, releasing a context that is not the unit's input, and releasing the input twice.
TEST(VisualAdjustmentUnit, InputsAreOneAndNeedAnOutput) {
    UnitPipeline p;
    ASSERT_NO_FATAL_FAILURE(p.Make(kAdjust, nullptr, false));
    ComponentInstance lone = OpenDefaultComponent(kVYVisualUnitComponentType, kAdjust);
    ASSERT_NE(lone, nullptr);
    ASSERT_EQ(VYVUInitialize(lone), kErrNone);
    VYVisualContextRef input = nullptr;
    EXPECT_EQ(VYVUCreateInputVisualContext(lone, &input), -9459);  // no output yet
    EXPECT_EQ(input, nullptr);
    CloseComponent(lone);

    // Takes up the single input, so the request that follows must be refused and leave the pointer
    // null.
    ASSERT_NO_FATAL_FAILURE(p.Connect());
    EXPECT_EQ(VYVUCreateInputVisualContext(p.unit(), &input), -9459);
    EXPECT_EQ(input, nullptr);
    VYVisualContextRef other = nullptr;
    ASSERT_EQ(VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, nullptr, &other), kErrNone);
    EXPECT_EQ(VYVUReleaseInputVisualContext(p.unit(), other), -9459);
    VYVisualContextRelease(other);
    EXPECT_EQ(VYVUReleaseInputVisualContext(p.unit(), p.input()), kErrNone);
    // The pointer is still good for this second call: the pipeline holds a reference of its own
    // until its destructor.
    EXPECT_EQ(VYVUReleaseInputVisualContext(p.unit(), p.input()), -9459);

    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    EXPECT_EQ(VYGetComponentPropertyInfo(p.unit(), kVisualAdjustmentPropertyClass, kVisualAdjustmentHue,
                                         &type, &size, &flags),
              kErrNone);
    EXPECT_EQ(type, FourCC("sing"));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(VYGetComponentPropertyInfo(p.unit(), kVisualUnitPropertyClass,
                                         kVisualUnitPassThroughWhenNeutral, &type, &size, &flags),
              kErrNone);
    EXPECT_EQ(type, FourCC("bool"));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(VYGetComponentPropertyInfo(p.unit(), kVisualAdjustmentPropertyClass, FourCC("none"), &type,
                                         &size, &flags),
              -2195);
}

TEST(VisualAdjustmentUnit, AFailedDrawingSetUpIsReportedAndHandsBackNoInput) {
    context_test::SettingsReset reset;
    // Forced acceleration with no accelerated display: no pixel format.
    VYDisplay slow;
    slow.accelerated = false;
    VYSetDisplayModel(context_test::Model({slow}));
    UnitPipeline p;
    // Left unconnected because Connect asserts success, while here the failure is expected when
    // the input is made; Make itself must still succeed.
    ASSERT_NO_FATAL_FAILURE(p.Make(kAdjust, nullptr, false));
    VYVisualContextRef input = nullptr;
    EXPECT_NE(VYVUCreateInputVisualContext(p.unit(), &input), kErrNone);
    EXPECT_EQ(input, nullptr);
}

// Little CMS's own tool: each colour matched from the first profile into the second, 0-255 floats.
std::map<std::array<int, 3>, std::array<double, 3>> Transicc(const std::string& from, const std::string& to,
                                                             const std::vector<std::array<int, 3>>& colours) {
    std::string input;
    for (const auto& c : colours)
        input += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
    ScopedTempDir dir;
    const std::string in = dir.path() + "/colours.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool reads it.
    std::ofstream(in) << input;
    const ToolRun run = RunCommand("transicc -i" + ShellQuoted(from) + " -o" + ShellQuoted(to) + " < " +
                                   ShellQuoted(in) + " 2>/dev/null");
    std::map<std::array<int, 3>, std::array<double, 3>> out;
    size_t pos = 0, i = 0;
    // Answers carry no key of their own; the n-th "R=" belongs to the n-th colour written. Parsing
    // stops at the first answer that does not read as three numbers, so trouble with the tool
    // shows up as a map that is too small.
    while (i < colours.size() && (pos = run.out.find("R=", pos)) != std::string::npos) {
        std::array<double, 3> v{};
        if (std::sscanf(run.out.c_str() + pos, "R=%lf G=%lf B=%lf", &v[0], &v[1], &v[2]) != 3) break;
        out[colours[i++]] = v;
        pos += 2;
    }
    return out;
}

// The ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
// well.
void WriteProfile(ZGColorSpaceRef space, const std::string& path) {
    BKDataRef d = ZGColorSpaceCopyICCProfile(space);
    ASSERT_NE(d, nullptr);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(BKDataGetBytePtr(d)), BKDataGetLength(d));
    BKRelease(d);
}

TEST(VisualAdjustmentUnit, MatchesRec709ToSRGBAsTransiccDoes) {
    REQUIRE_OR_SKIP(ProgramOnPath("transicc"), "no transicc (liblcms2-utils) on the PATH");
    ZGColorSpaceRef rec709 = ZGColorSpaceCreateWithName(kZGColorSpaceITUR_709);
    ZGColorSpaceRef srgb = ZGColorSpaceCreateWithName(kZGColorSpaceSRGB);
    ASSERT_NE(rec709, nullptr);
    ASSERT_NE(srgb, nullptr);
    // Dict takes over a reference, and srgb is needed again below, hence Retained.
    BKDictionaryRef attrs = Dict({{kVYVisualContextOutputColorSpaceKey, Retained(srgb)}});
    UnitPipeline p;
    ASSERT_NO_FATAL_FAILURE(p.Make(kAdjust, attrs));
    BKRelease(attrs);
    p.source.Set(Testsrc(0, rec709));
    PullResult r;
    r.image = p.Pull(&r.status);
    ASSERT_EQ(r.status, kErrNone);
    ASSERT_NE(r.image, nullptr);
    EXPECT_TRUE(BKEqual(FWBufferGetAttachment(r.image, kFWImageBufferZGColorSpaceKey, nullptr), srgb));

    ScopedTempDir dir;
    // The profiles are written from the same two spaces the unit was given, so the tool and the
    // unit start from the same definitions.
    ASSERT_NO_FATAL_FAILURE(WriteProfile(rec709, dir.path() + "/rec709.icc"));
    ASSERT_NO_FATAL_FAILURE(WriteProfile(srgb, dir.path() + "/srgb.icc"));
    const auto& src = Testsrc64().bytes;
    std::vector<std::array<int, 3>> colours;
    for (size_t i = 0; i < src.size(); i += 4) {
        const std::array<int, 3> c{src[i + 1], src[i + 2], src[i + 3]};
        // Keeps the first of each colour, as Transicc needs; the linear search is cheap enough for
        // 64 * 48 = 3072 pixels.
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    }
    const auto matched = Transicc(dir.path() + "/rec709.icc", dir.path() + "/srgb.icc", colours);
    // Also guards the lookups below, since at() throws for a colour that has no answer.
    ASSERT_EQ(matched.size(), colours.size());
    const auto got = PixelsOf(r.image);
    ASSERT_EQ(got.size(), src.size());
    // The largest difference found in a single channel; alpha is left out. The tool's floats are
    // rounded to whole steps first.
    int worst = 0;
    for (size_t i = 0; i < src.size(); i += 4) {
        const auto& want = matched.at({src[i + 1], src[i + 2], src[i + 3]});
        for (int j = 0; j < 3; ++j)
            worst = std::max(worst, std::abs(int(got[i + 1 + j]) - int(std::lround(want[j]))));
    }
    EXPECT_LE(worst, 2);
    BKRelease(rec709);
    BKRelease(srgb);
}

// Source and destination are the same space, so there is nothing to match and the very buffer must
// come back, not a redrawn copy.
TEST(VisualAdjustmentUnit, AFrameAlreadyInTheOutputSpaceIsHandedThrough) {
    ZGColorSpaceRef srgb = ZGColorSpaceCreateWithName(kZGColorSpaceSRGB);
    BKDictionaryRef attrs = Dict({{kVYVisualContextOutputColorSpaceKey, Retained(srgb)}});
    UnitPipeline p;
    ASSERT_NO_FATAL_FAILURE(p.Make(kAdjust, attrs));
    BKRelease(attrs);
    FWPixelBufferRef frame = Testsrc(0, srgb);
    p.source.Set(FWBufferRetain(frame));
    PullResult r;
    r.image = p.Pull(&r.status);
    ASSERT_EQ(r.status, kErrNone);
    EXPECT_EQ(r.image, frame);
    FWBufferRelease(frame);
    BKRelease(srgb);
}

}  // namespace
