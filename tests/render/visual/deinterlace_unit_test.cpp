// The deinterlacer ('vyvu'/'dint') between a producer and a pixel-buffer context: the first field against
// ffmpeg's field=top stretched bilinearly, both fields against a model of the quarter-line shifts in
// every layout (pixel buffers and OpenGL buffers), 4:2:0 textures against ffmpeg's yuv420p to argb, the
// frames handed through, the fields shown at their own times, and the error lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "host/core/status.h"
#include "host/pixelbuffer/texture_cache.h"
#include "host/settings/settings.h"
#include "tests/render/visual/unit_fixtures.h"

namespace {

using context_test::FirstDifference;
using context_test::Frame;
using unit_test::PixelsOf;
using unit_test::UnitPipeline;

constexpr OSType kDeint = kVYDeInterlaceUnitSubType;
constexpr size_t kW = 720, kH = 576;

const std::vector<uint8_t>& InterlacedUyvy() {
    static const std::vector<uint8_t> bytes = context_test::ReadFixture("interlaced_720x576_uyvy.raw.gz");
    return bytes;
}

// The host's own ARGB of the interlaced frame (what the texture cache uploads).
const Frame& InterlacedARGB() {
    static const Frame f = [] {
        Frame out{kW, kH, std::vector<uint8_t>(kW * kH * 4)};
        if (InterlacedUyvy().size() == kW * kH * 2)
            FWConvert422ToARGB(InterlacedUyvy().data(), kW * 2, false, false, kW, kH, out.bytes.data(),
                               kW * 4);
        return out;
    }();
    return f;
}

// A crop of it, small enough for a table of cases.
Frame Crop(const Frame& f, size_t x0, size_t y0, size_t w, size_t h) {
    Frame out{w, h, {}};
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* row = f.bytes.data() + ((y0 + y) * f.width + x0) * 4;
        out.bytes.insert(out.bytes.end(), row, row + w * 4);
    }
    return out;
}

void SetFields(FWImageBufferRef b, double count, BKStringRef detail) {
    BKTypeRef n = context_test::Double(count);
    FWBufferSetAttachment(b, kFWImageBufferFieldCountKey, n, kFWAttachmentMode_ShouldPropagate);
    BKRelease(n);
    if (detail != nullptr)
        FWBufferSetAttachment(b, kFWImageBufferFieldDetailKey, detail, kFWAttachmentMode_ShouldPropagate);
}

// The frame's start and end host times.
void SetHostTimes(FWImageBufferRef b, int start, int end) {
    for (auto [key, value] :
         {std::pair{kVYImageStartHostTimeAttachment, start}, {kVYImageEndHostTimeAttachment, end}}) {
        BKTypeRef n = context_test::Int(value);
        FWBufferSetAttachment(b, key, n, kFWAttachmentMode_ShouldPropagate);
        BKRelease(n);
    }
}

enum class Layout { kEarly, kLate, kTopFirst, kBottomFirst };

BKStringRef DetailOf(Layout l) {
    switch (l) {
        case Layout::kEarly:
            return kFWImageBufferFieldDetailSpatialFirstLineEarly;
        case Layout::kLate:
            return kFWImageBufferFieldDetailSpatialFirstLineLate;
        case Layout::kTopFirst:
            return kFWImageBufferFieldDetailTemporalTopFirst;
        case Layout::kBottomFirst:
            return kFWImageBufferFieldDetailTemporalBottomFirst;
    }
    return nullptr;
}

// The frame a layout stores: interleaved as it is, or the two fields one above the other.
Frame Stored(const Frame& interlaced, Layout l) {
    if (l == Layout::kEarly || l == Layout::kLate) return interlaced;
    Frame out{interlaced.width, interlaced.height, {}};
    const size_t row = interlaced.width * 4;
    const int firstParity = l == Layout::kTopFirst ? 0 : 1;  // the top half holds even lines for top first
    for (int parity : {firstParity, 1 - firstParity})
        for (size_t y = static_cast<size_t>(parity == 0 ? 0 : 1); y < interlaced.height; y += 2)
            out.bytes.insert(out.bytes.end(), interlaced.bytes.begin() + static_cast<std::ptrdiff_t>(y * row),
                             interlaced.bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    if (l == Layout::kBottomFirst) {
        // The bottom half is the first field (even lines): swap the halves.
        std::vector<uint8_t> swapped(out.bytes.begin() + static_cast<std::ptrdiff_t>(out.bytes.size() / 2),
                                     out.bytes.end());
        swapped.insert(swapped.end(), out.bytes.begin(),
                       out.bytes.begin() + static_cast<std::ptrdiff_t>(out.bytes.size() / 2));
        out.bytes = swapped;
    }
    return out;
}

// A field's rows of the interlaced picture: parity 0 the even lines, 1 the odd ones.
std::vector<uint8_t> FieldRows(const Frame& f, int parity) {
    std::vector<uint8_t> out;
    const size_t row = f.width * 4;
    for (size_t y = static_cast<size_t>(parity); y < f.height; y += 2)
        out.insert(out.end(), f.bytes.begin() + static_cast<std::ptrdiff_t>(y * row),
                   f.bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    return out;
}

// A field stretched to full height the way the unit draws it: output line y reads the field at texture
// row (y + 0.5) / 2 + offset, linearly between lines, edge lines extended.
std::vector<double> Stretch(const std::vector<uint8_t>& field, size_t w, size_t fieldHeight, double offset) {
    std::vector<double> out(w * fieldHeight * 2 * 4);
    for (size_t y = 0; y < fieldHeight * 2; ++y) {
        const double t = (double(y) + 0.5) / 2 + offset - 0.5;
        const double f0 = std::floor(t), frac = t - f0;
        const auto clampRow = [&](double r) {
            return static_cast<size_t>(std::clamp(r, 0.0, double(fieldHeight - 1)));
        };
        const size_t r0 = clampRow(f0), r1 = clampRow(f0 + 1);
        for (size_t i = 0; i < w * 4; ++i)
            out[y * w * 4 + i] = field[r0 * w * 4 + i] * (1 - frac) + field[r1 * w * 4 + i] * frac;
    }
    return out;
}

// First and second field parities and offsets of a layout.
struct FieldPlan {
    int firstParity, secondParity;
    double firstOffset, secondOffset;
};

FieldPlan PlanOf(Layout l) {
    switch (l) {
        case Layout::kEarly:
        case Layout::kTopFirst:
            return {0, 1, 0.25, -0.25};
        case Layout::kLate:
        case Layout::kBottomFirst:
            return {1, 0, -0.25, 0.25};
    }
    return {};
}

std::vector<uint8_t> Model(const Frame& interlaced, const FieldPlan& plan, bool blend) {
    const size_t fh = interlaced.height / 2;
    const auto first =
        Stretch(FieldRows(interlaced, plan.firstParity), interlaced.width, fh, plan.firstOffset);
    std::vector<double> mixed = first;
    if (blend) {
        const auto second =
            Stretch(FieldRows(interlaced, plan.secondParity), interlaced.width, fh, plan.secondOffset);
        for (size_t i = 0; i < mixed.size(); ++i)
            mixed[i] = (first[i] + second[i]) / 2;
    }
    std::vector<uint8_t> out(mixed.size());
    for (size_t i = 0; i < mixed.size(); ++i)
        out[i] = static_cast<uint8_t>(std::lround(mixed[i]));
    return out;
}

FWPixelBufferRef ARGBBuffer(const Frame& f) {
    return context_test::BufferOf(f);
}

// An OpenGL buffer holding the picture (its texture bottom row first).
FWOpenGLBufferRef GLBuffer(const Frame& f) {
    FWOpenGLBufferRef b = nullptr;
    EXPECT_EQ(FWOpenGLBufferCreate(nullptr, f.width, f.height, nullptr, &b), kErrNone);
    if (b == nullptr) return nullptr;
    ZGLContextScope scope(nullptr);
    EXPECT_TRUE(scope.ok());
    GLenum target = 0;
    const GLuint name = FWOpenGLBufferGetTexture(b, &target);
    std::vector<uint8_t> flipped;
    for (size_t y = f.height; y-- > 0;)
        flipped.insert(flipped.end(), f.bytes.begin() + static_cast<std::ptrdiff_t>(y * f.width * 4),
                       f.bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * f.width * 4));
    glBindTexture(target, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(target, 0, 0, 0, GLsizei(f.width), GLsizei(f.height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8,
                    flipped.data());
    glBindTexture(target, 0);
    glFinish();
    return b;
}

struct PullResult {
    VYStatus status = kErrNone;
    FWImageBufferRef image = nullptr;
    ~PullResult() { FWBufferRelease(image); }
};

void Enable(UnitPipeline& p, bool blend) {
    p.SetProperty(kDeInterlacePropertyClass, kDeInterlaceEnabled, Boolean{1});
    p.SetProperty(kDeInterlacePropertyClass, kDeInterlaceBlend, Boolean(blend ? 1 : 0));
}

// The picture stored in a layout's order, as an OpenGL buffer or a pixel buffer, pulled through the unit as
// a two-field frame: the pixels that come out (none when the pull fails).
std::vector<uint8_t> PullLaidOut(UnitPipeline& p, const Frame& interlaced, Layout l, bool gl) {
    const Frame stored = Stored(interlaced, l);
    FWImageBufferRef frame = gl ? GLBuffer(stored) : ARGBBuffer(stored);
    EXPECT_NE(frame, nullptr);
    if (frame == nullptr) return {};
    SetFields(frame, 2, DetailOf(l));
    p.source.Set(frame);
    PullResult r;
    r.image = p.Pull(&r.status);
    EXPECT_EQ(r.status, kErrNone);
    return r.status == kErrNone ? PixelsOf(r.image) : std::vector<uint8_t>{};
}

TEST(DeInterlaceUnit, FirstFieldStretchedAsFfmpegDoes) {
    ASSERT_EQ(InterlacedUyvy().size(), kW * kH * 2);
    const Frame field = context_test::ARGBFixture("interlaced_field_top_argb.raw.gz", kW, kH / 2);
    const Frame stretched = context_test::ARGBFixture("interlaced_top_argb.raw.gz", kW, kH);
    UnitPipeline p;
    ASSERT_NO_FATAL_FAILURE(p.Make(kDeint));
    ASSERT_NO_FATAL_FAILURE(Enable(p, false));
    FWPixelBufferRef frame = visual_test::New2vuy(kW, kH, InterlacedUyvy());
    SetFields(frame, 2, kFWImageBufferFieldDetailSpatialFirstLineEarly);
    p.source.Set(frame);
    PullResult r;
    r.image = p.Pull(&r.status);
    ASSERT_EQ(r.status, kErrNone);
    const auto got = PixelsOf(r.image);
    ASSERT_EQ(got.size(), kW * kH * 4);
    // The top field's lines sit where they lie in the frame (shifted a quarter field line down from the
    // middle of each pair of output lines): even lines are ffmpeg's field lines, odd lines the mean of
    // the two around them (the last one repeated).
    const size_t row = kW * 4;
    int worst[2] = {0, 0};
    for (size_t y = 0; y < kH; ++y) {
        const size_t k = y / 2, next = std::min(k + 1, kH / 2 - 1);
        for (size_t i = 0; i < row; ++i) {
            if (i % 4 == 0) continue;
            const double want = y % 2 == 0 ? field.bytes[k * row + i]
                                           : (field.bytes[k * row + i] + field.bytes[next * row + i]) / 2.0;
            worst[y % 2] = std::max(worst[y % 2], int(std::ceil(std::fabs(got[y * row + i] - want))));
        }
    }
    // ffmpeg's fast conversion of a pair and the host's differ by up to 3, the mean of two lines by as much
    // plus its rounding.
    EXPECT_LE(worst[0], 3);
    EXPECT_LE(worst[1], 4);
    // ffmpeg's scale centres the stretched lines instead: the same picture half a line apart.
    const double psnr = unit_test::PSNR(got, stretched.bytes);
    std::printf("first field against ffmpeg's field=top,scale=iw:ih*2:flags=bilinear: %.1f dB\n", psnr);
    EXPECT_GE(psnr, 33.0);
    EXPECT_EQ(FWBufferGetAttachment(r.image, kFWImageBufferFieldCountKey, nullptr), nullptr);
    EXPECT_EQ(FWBufferGetAttachment(r.image, kFWImageBufferFieldDetailKey, nullptr), nullptr);
}

TEST(DeInterlaceUnit, FieldsOfEveryLayoutFollowTheQuarterLineModel) {
    const Frame interlaced = Crop(InterlacedARGB(), 200, 100, 128, 96);
    for (bool gl : {false, true}) {
        for (Layout l : {Layout::kEarly, Layout::kLate, Layout::kTopFirst, Layout::kBottomFirst}) {
            for (bool blend : {false, true}) {
                SCOPED_TRACE(testing::Message() << "gl " << gl << " layout " << int(l) << " blend " << blend);
                UnitPipeline p;
                ASSERT_NO_FATAL_FAILURE(p.Make(kDeint));
                ASSERT_NO_FATAL_FAILURE(Enable(p, blend));
                // The first field alone samples at texel centres and halfway between them: exactly the
                // model. Blending rounds the two fields once more.
                EXPECT_EQ(FirstDifference(PullLaidOut(p, interlaced, l, gl),
                                          Model(interlaced, PlanOf(l), blend), 128 * 4, blend ? 1 : 0),
                          "");
            }
        }
    }
}

// One session whose frames change height and keep their layout: each OpenGL buffer's fields are copied
// from the rows of its own height, smaller or larger than the last, and pixel buffers between them too.
TEST(DeInterlaceUnit, FieldsFollowTheFramesHeightWhenItChangesUnderOneLayout) {
    struct Step {
        size_t height;
        bool gl;
    };
    const Step steps[] = {{96, true}, {64, true}, {64, false}, {128, true}, {96, false}, {96, true}};
    for (Layout l : {Layout::kEarly, Layout::kLate, Layout::kTopFirst, Layout::kBottomFirst}) {
        UnitPipeline p;
        ASSERT_NO_FATAL_FAILURE(p.Make(kDeint));
        ASSERT_NO_FATAL_FAILURE(Enable(p, true));
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message()
                         << "layout " << int(l) << " height " << s.height << " gl " << s.gl);
            const Frame interlaced = Crop(InterlacedARGB(), 200, 100, 128, s.height);
            EXPECT_EQ(FirstDifference(PullLaidOut(p, interlaced, l, s.gl), Model(interlaced, PlanOf(l), true),
                                      128 * 4, 1),
                      "");
        }
    }
}

TEST(DeInterlaceUnit, FramesThatAreNotTwoFieldsOrNotEnabledPassThrough) {
    const Frame small = Crop(InterlacedARGB(), 0, 0, 64, 32);
    struct Case {
        const char* name;
        bool enabled;
        double count;
        bool detail;
        bool numberDetail;
    };
    for (const Case& c :
         {Case{"disabled", false, 2, true, false}, Case{"one field", true, 1, true, false},
          Case{"no detail", true, 2, false, false}, Case{"detail not a string", true, 2, false, true}}) {
        SCOPED_TRACE(c.name);
        UnitPipeline p;
        ASSERT_NO_FATAL_FAILURE(p.Make(kDeint));
        if (c.enabled) {
            ASSERT_NO_FATAL_FAILURE(Enable(p, true));
        }
        FWPixelBufferRef frame = ARGBBuffer(small);
        SetFields(frame, c.count, c.detail ? kFWImageBufferFieldDetailSpatialFirstLineEarly : nullptr);
        if (c.numberDetail) {
            BKTypeRef n = context_test::Int(3);
            FWBufferSetAttachment(frame, kFWImageBufferFieldDetailKey, n, kFWAttachmentMode_ShouldPropagate);
            BKRelease(n);
        }
        p.source.Set(FWBufferRetain(frame));
        PullResult r;
        r.image = p.Pull(&r.status);
        ASSERT_EQ(r.status, kErrNone);
        EXPECT_EQ(r.image, frame);
        FWBufferRelease(frame);
    }
}

TEST(DeInterlaceUnit, AnUnknownLayoutChangesOnlyTheOffsets) {
    const Frame interlaced = Crop(InterlacedARGB(), 300, 200, 96, 64);
    BKStringRef unknown = BKStringCreateWithCString(nullptr, "Diagonal", kBKStringEncodingASCII);
    {
        // On the first two-field frame there are no field caches to keep: the frame passes through.
        UnitPipeline p;
        ASSERT_NO_FATAL_FAILURE(p.Make(kDeint));
        ASSERT_NO_FATAL_FAILURE(Enable(p, true));
        FWPixelBufferRef frame = ARGBBuffer(interlaced);
        SetFields(frame, 2, unknown);
        p.source.Set(FWBufferRetain(frame));
        PullResult r;
        r.image = p.Pull(&r.status);
        ASSERT_EQ(r.status, kErrNone);
        EXPECT_EQ(r.image, frame);
        FWBufferRelease(frame);
    }
    UnitPipeline p;
    ASSERT_NO_FATAL_FAILURE(p.Make(kDeint));
    ASSERT_NO_FATAL_FAILURE(Enable(p, true));
    for (BKStringRef detail : {kFWImageBufferFieldDetailSpatialFirstLineLate, unknown}) {
        FWPixelBufferRef frame = ARGBBuffer(interlaced);
        SetFields(frame, 2, detail);
        p.source.Set(frame);
        PullResult r;
        r.image = p.Pull(&r.status);
        ASSERT_EQ(r.status, kErrNone);
        // Late: the odd lines first, shifted -0.25. Unknown afterwards: the same caches (odd lines first)
        // with the offsets +0.25 and -0.25.
        const FieldPlan plan = detail == unknown ? FieldPlan{1, 0, 0.25, -0.25} : PlanOf(Layout::kLate);
        EXPECT_EQ(FirstDifference(PixelsOf(r.image), Model(interlaced, plan, true), 96 * 4, 2), "");
    }
    BKRelease(unknown);
}

TEST(DeInterlaceUnit, FourTwoZeroTexturesDrawAsFfmpegConvertsThem) {
    const std::vector<uint8_t> yuv = context_test::ReadFixture("unit_420_64x48.yuv");
    constexpr size_t w = 64, h = 48;
    ASSERT_EQ(yuv.size(), w * h * 3 / 2);
    // The texture: luma in red over 48 rows, then 24 rows whose first 32 texels hold Cb in green, Cr in blue.
    std::vector<uint8_t> rgba(w * (h + h / 2) * 4, 0);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            rgba[(y * w + x) * 4] = yuv[y * w + x];
            rgba[(y * w + x) * 4 + 3] = 255;
        }
    const uint8_t* cb = yuv.data() + w * h;
    const uint8_t* cr = cb + w * h / 4;
    for (size_t y = 0; y < h / 2; ++y)
        for (size_t x = 0; x < w / 2; ++x) {
            uint8_t* p = &rgba[((h + y) * w + x) * 4];
            p[1] = cb[y * (w / 2) + x];
            p[2] = cr[y * (w / 2) + x];
            p[3] = 255;
        }
    for (bool bt709 : {false, true}) {
        SCOPED_TRACE(bt709 ? "bt709" : "bt601");
        const Frame want =
            context_test::ARGBFixture(bt709 ? "unit_420_bt709_argb.raw" : "unit_420_bt601_argb.raw", w, h);
        UnitPipeline p;
        ASSERT_NO_FATAL_FAILURE(p.Make(kDeint));  // 'enbl' clear: converted all the same
        FWOpenGLBufferRef frame = nullptr;
        ASSERT_EQ(FWOpenGLBufferCreate(nullptr, w, h + h / 2, nullptr, &frame), kErrNone);
        {
            ZGLContextScope scope(nullptr);
            GLenum target = 0;
            glBindTexture(GL_TEXTURE_RECTANGLE, FWOpenGLBufferGetTexture(frame, &target));
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, GLsizei(w), GLsizei(h + h / 2), GL_RGBA,
                            GL_UNSIGNED_BYTE, rgba.data());
            glBindTexture(GL_TEXTURE_RECTANGLE, 0);
            glFinish();
        }
        FWBufferSetAttachment(frame, kVY420TextureTypeAttachment, kBKBooleanTrue,
                              kFWAttachmentMode_ShouldPropagate);
        if (bt709)
            FWBufferSetAttachment(frame, kFWImageBufferYCbCrMatrixKey, kFWImageBufferYCbCrMatrix_ITU_R_709_2,
                                  kFWAttachmentMode_ShouldPropagate);
        p.source.Set(frame);
        PullResult r;
        r.image = p.Pull(&r.status);
        ASSERT_EQ(r.status, kErrNone);
        const auto got = PixelsOf(r.image);
        ASSERT_EQ(got.size(), want.bytes.size());
        // The chroma of a pixel pair and row pair sits on its first pixel and row, and odd pixels and rows
        // take the mean of their two neighbours: as ffmpeg interpolates co-sited chroma bilinearly.
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (i % 4 != 0) worst = std::max(worst, std::abs(int(got[i]) - int(want.bytes[i])));
        EXPECT_LE(worst, 2);
    }
}

TEST(DeInterlaceUnit, ShowingBothFieldsSchedulesTheSecondAndTheNextFrame) {
    context_test::SettingsReset reset;
    VYSetDebugKey(nullptr, "VYDeInterlaceShowBothFields", "1");
    const Frame interlaced = Crop(InterlacedARGB(), 100, 300, 64, 48);
    UnitPipeline p;
    ASSERT_NO_FATAL_FAILURE(p.Make(kDeint));
    ASSERT_NO_FATAL_FAILURE(Enable(p, false));
    FWPixelBufferRef frame = ARGBBuffer(interlaced);
    SetFields(frame, 2, kFWImageBufferFieldDetailSpatialFirstLineEarly);
    SetHostTimes(frame, 1000, 2000);
    p.source.Set(frame);
    const FieldPlan first = PlanOf(Layout::kEarly);
    {
        PullResult r;
        r.image = p.Pull(&r.status, 1400);
        ASSERT_EQ(r.status, kErrNone);
        EXPECT_EQ(FirstDifference(PixelsOf(r.image), Model(interlaced, first, false), 64 * 4, 2), "");
    }
    EXPECT_FALSE(p.IsNew(1499));
    EXPECT_TRUE(p.IsNew(1500));
    {
        PullResult r;
        r.image = p.Pull(&r.status, 1500);
        ASSERT_EQ(r.status, kErrNone);
        // The second field alone, drawn with the first field's offset.
        EXPECT_EQ(
            FirstDifference(PixelsOf(r.image), Model(interlaced, FieldPlan{1, 0, 0.25, 0}, false), 64 * 4, 2),
            "");
    }
    EXPECT_FALSE(p.IsNew(1999));
    EXPECT_TRUE(p.IsNew(2000));
}

TEST(DeInterlaceUnit, InputMistakesAreReportedOnStandardOutput) {
    UnitPipeline p;
    ASSERT_NO_FATAL_FAILURE(p.Make(kDeint, nullptr, false));
    ComponentInstance lone = OpenDefaultComponent(kVYVisualUnitComponentType, kDeint);
    ASSERT_NE(lone, nullptr);
    ASSERT_EQ(VYVUInitialize(lone), kErrNone);
    VYVisualContextRef input = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(VYVUCreateInputVisualContext(lone, &input), -9459);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: cannot create visual unit inputs until output is connected\n");
    CloseComponent(lone);

    ASSERT_NO_FATAL_FAILURE(p.Connect());
    EXPECT_EQ(VYVUCreateInputVisualContext(p.unit(), &input), -9459);
    VYVisualContextRef other = nullptr;
    ASSERT_EQ(VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, nullptr, &other), kErrNone);
    testing::internal::CaptureStdout();
    EXPECT_EQ(VYVUReleaseInputVisualContext(p.unit(), other), -9459);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: attempt to release wrong visual context from visual unit\n");
    VYVisualContextRelease(other);
    EXPECT_EQ(VYVUReleaseInputVisualContext(p.unit(), p.input()), kErrNone);

    Boolean value = 9;
    ByteCount used = 0;
    EXPECT_EQ(
        VYGetComponentProperty(p.unit(), kDeInterlacePropertyClass, kDeInterlaceEnabled, 1, &value, &used),
        kErrNone);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(VYGetComponentProperty(p.unit(), kDeInterlacePropertyClass, FourCC("what"), 1, &value, &used),
              -2195);
}

}  // namespace

namespace {

// ARGB frames go through the unit's in-memory path; the same picture as a 'BGRA' buffer is drawn.
struct Mode {
    const char* name;
    bool blend, showBoth;
    UInt64 hostTime;  // with showBoth: 1000-1499 show the first field alone, 1500-1999 the second
};

// The unit's output for the picture, as ARGB pixels: worked in memory, or drawn from a 'BGRA' buffer.
std::vector<uint8_t> PullFields(UnitPipeline& p, const Frame& f, Layout l, const Mode& m, bool drawn) {
    Frame stored = f;
    if (drawn) {
        for (size_t i = 0; i < stored.bytes.size(); i += 4)
            std::reverse(stored.bytes.begin() + std::ptrdiff_t(i),
                         stored.bytes.begin() + std::ptrdiff_t(i + 4));
    }
    FWPixelBufferRef frame = drawn ? context_test::BufferOf(stored, FourCC("BGRA")) : ARGBBuffer(stored);
    SetFields(frame, 2, DetailOf(l));
    SetHostTimes(frame, 1000, 2000);
    p.source.Set(frame);
    PullResult r;
    static UInt64 pulls = 0;  // each pull at a time of its own, all inside the frame's half
    r.image = p.Pull(&r.status, m.showBoth ? m.hostTime + ++pulls % 400 : 0);
    EXPECT_EQ(r.status, kErrNone);
    return PixelsOf(r.image);
}

Frame RandomFrame(size_t w, size_t h, uint32_t seed) {
    Frame f{w, h, std::vector<uint8_t>(w * h * 4)};
    for (auto& b : f.bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return f;
}

constexpr Layout kEveryLayout[] = {Layout::kEarly, Layout::kLate, Layout::kTopFirst, Layout::kBottomFirst};
constexpr Layout kInterleaved[] = {Layout::kEarly, Layout::kLate};

void CompareMemoryWithDrawing(const Mode& m, const std::vector<std::pair<size_t, size_t>>& sizes,
                              const std::vector<Frame>& pictures, std::span<const Layout> layouts) {
    context_test::SettingsReset reset;
    if (m.showBoth) VYSetDebugKey(nullptr, "VYDeInterlaceShowBothFields", "1");
    uint32_t seed = 7;
    for (Layout l : layouts) {
        UnitPipeline p;
        ASSERT_NO_FATAL_FAILURE(p.Make(kDeint));
        ASSERT_NO_FATAL_FAILURE(Enable(p, m.blend));
        std::vector<Frame> frames = pictures;
        for (auto [w, h] : sizes)
            frames.push_back(RandomFrame(w, h, seed++));
        for (const Frame& f : frames) {
            SCOPED_TRACE(testing::Message()
                         << m.name << " layout " << int(l) << " " << f.width << "x" << f.height);
            const auto inMemory = PullFields(p, f, l, m, false);
            const auto drawn = PullFields(p, f, l, m, true);
            ASSERT_EQ(inMemory.size(), f.bytes.size());
            EXPECT_EQ(FirstDifference(inMemory, drawn, f.width * 4, 0), "");
        }
    }
}

const Mode kModes[] = {{"first field", false, false, 0},
                       {"both fields", true, false, 0},
                       {"first field shown alone", false, true, 1050},
                       {"second field shown alone", false, true, 1550}};

}  // namespace

// The fields of an ARGB frame are rebuilt in memory (the mean of two lines rounded half up, the combiner's
// float average, which rounds some pairs down): byte for byte what drawing the same picture gives, for
// random pictures of small sizes (odd widths, two lines) and a crop of ffmpeg's interlaced frame, in every
// layout and every way the fields are shown (the video sizes are checked in Release). An odd height is drawn.
TEST(DeInterlaceUnit, FieldsRebuiltInMemoryAreTheDrawingToTheByte) {
    const std::vector<std::pair<size_t, size_t>> sizes = {{1, 2},   {3, 2},  {2, 6},
                                                          {33, 18}, {17, 5}, {70, 30}};
    for (const Mode& m : kModes) {
        ASSERT_NO_FATAL_FAILURE(
            CompareMemoryWithDrawing(m, sizes, {Crop(InterlacedARGB(), 200, 100, 128, 96)}, kEveryLayout));
    }
}

// Every pair of field lines and every value of the other field: 4 pictures of 4096 x 514 whose first-field
// lines k and k + 1 hold (u, u + s) for every u and s and whose second-field line k holds k. With the
// first field on the even lines the odd output lines average a line pair of the first field with one line
// of the second, and the other way round with the first field on the odd lines.
TEST(DeInterlaceUnit, ReleaseOnlyFieldsRebuiltInMemoryAreTheDrawingForEveryValue) {
    std::vector<Frame> pictures;
    constexpr size_t w = 4096, h = 514;
    for (size_t group = 0; group < 4; ++group) {
        Frame f{w, h, std::vector<uint8_t>(w * h * 4)};
        for (size_t y = 0; y < h; ++y) {
            const size_t k = y / 2;
            for (size_t i = 0; i < w * 4; ++i) {
                const size_t u = i & 255, step = ((i >> 8) & 63) + 64 * group;
                f.bytes[y * w * 4 + i] = uint8_t(y % 2 == 0 ? u + k * step : k);
            }
        }
        pictures.push_back(std::move(f));
    }
    for (const Mode& m : {kModes[0], kModes[1]}) {
        ASSERT_NO_FATAL_FAILURE(CompareMemoryWithDrawing(m, {}, pictures, kInterleaved));
    }
}

// Every even height from 2 to 1200 lines, every width from 1 to 1100 pixels, and the video sizes.
TEST(DeInterlaceUnit, ReleaseOnlyFieldsRebuiltInMemoryAreTheDrawingAtEverySize) {
    std::vector<std::pair<size_t, size_t>> sizes = {{720, 480},   {720, 576},   {1280, 720},
                                                    {1440, 1080}, {1920, 1080}, {3840, 2160}};
    for (size_t h = 2; h <= 1200; h += 2)
        sizes.emplace_back(5, h);
    for (size_t w = 1; w <= 1100; ++w)
        sizes.emplace_back(w, 2);
    ASSERT_NO_FATAL_FAILURE(
        CompareMemoryWithDrawing(kModes[1], sizes, {InterlacedARGB()}, std::span(kInterleaved).first(1)));
}
