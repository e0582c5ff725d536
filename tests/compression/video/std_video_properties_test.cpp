// The 'scdv' properties of the standard video compression component: the table and its refusals, the
// fitted image sizes, the encoded-frame values of the chosen compressor (with the fixed values of
// particular compressors), the display size, and the compression-session options.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/core/status.h"
#include "host/icm/compression_session.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "tests/support/std_video_fixture.h"

namespace {

using namespace stdvideo;
using vistrel::test::CodecSpec;
using vistrel::test::RegisteredTestVideoCodecs;
using vistrel::test::VideoInstance;

// Makes the code from a string known just at run time, first character in the top byte: "derw"
// becomes 0x64657277. The uint8_t casts stop a negative char from setting the higher bytes.
OSType Code(const char* s) {
    return static_cast<OSType>(static_cast<uint8_t>(s[0])) << 24 | static_cast<OSType>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<OSType>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}

// Property information can be asked for on an instance with nothing set: the table describes the
// properties, not their current values.
TEST(StdVideoProperties, TableTypesSizesAndFlags) {
    VideoInstance v;
    struct Row {
        const char* id;
        const char* type;
        ByteCount size;
        UInt32 flags;
    };
    // The flags separate two kinds. Properties that can be set have 0xA, and those worked out by
    // the component have 0x8, without the 0x2 bit. The derived aperture and aspect report the
    // types 'clap' and 'pasp', while their settable counterparts are 'opaq' at the same sizes.
    const Row rows[] = {
        {"clap", "opaq", 32, 0xA}, {"dedh", "long", 4, 0x8}, {"dedw", "long", 4, 0x8}, {"derc", "clap", 32, 0x8},
        {"derh", "long", 4, 0x8},  {"derp", "pasp", 8, 0x8}, {"derw", "long", 4, 0x8}, {"dint", "bool", 1, 0xA},
        {"drph", "long", 4, 0x8},  {"drpw", "long", 4, 0x8}, {"dscm", "code", 4, 0xA}, {"henf", "bool", 1, 0x8},
        {"ihgt", "long", 4, 0xA},  {"iwdt", "long", 4, 0xA}, {"pasp", "opaq", 8, 0xA}, {"phgt", "long", 4, 0xA},
        {"pwdt", "long", 4, 0xA},  {"scam", "code", 4, 0xA}, {"shgt", "long", 4, 0xA}, {"swdt", "long", 4, 0xA},
        {"tmpd", "opaq", static_cast<ByteCount>(kSCMultiPassFolderSize), 0xA}, {"uenf", "bool", 1, 0xA},
    };
    for (const Row& r : rows) {
        ComponentValueType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        ASSERT_EQ(VYGetComponentPropertyInfo(v.ci, kStdVideoPropertyClass, Code(r.id), &type, &size, &flags), kErrNone)
            << r.id;
        EXPECT_EQ(type, Code(r.type)) << r.id;
        EXPECT_EQ(size, r.size) << r.id;
        EXPECT_EQ(flags, r.flags) << r.id;
    }
    // The odd starting value shows that a refused query leaves its output alone. The id is a known
    // one here, so it is the class that is refused.
    ComponentValueType type = 7;
    EXPECT_EQ(VYGetComponentPropertyInfo(v.ci, FourCC("scda"), FourCC("iwdt"), &type, nullptr, nullptr),
              kErrPropertyNotSupported);
    EXPECT_EQ(type, 7u);
    // The outputs may be null, and an unknown id in the right class gives the same error as a
    // wrong class.
    EXPECT_EQ(VYGetComponentPropertyInfo(v.ci, kStdVideoPropertyClass, FourCC("what"), nullptr, nullptr, nullptr),
              kErrPropertyNotSupported);
}

TEST(StdVideoProperties, RefusalsAndPlainValues) {
    VideoInstance v;
    const int32_t w = 720;
    const int16_t two = 4;
    // The first buffer is too small for the multi-pass folder and the second is one byte larger
    // than it, so the two refusals for 'tmpd' can be told apart.
    std::vector<uint8_t> forty(40), whole(kSCMultiPassFolderSize + 1);
    ByteCount used = 99;
    struct Case {
        const char* name;
        VYStatus got;
        VYStatus expected;
    };
    // The calls run while the array is being built, from top to bottom; the loop below just
    // compares the saved results. The read of 'iwdt' finds it absent because none of the writes
    // before it succeeded.
    const Case cases[] = {
        {"set derived width", VYSetComponentProperty(v.ci, kStdVideoPropertyClass, FourCC("derw"), 4, &w),
         kErrPropertyReadOnly},
        {"set henf", VYSetComponentProperty(v.ci, kStdVideoPropertyClass, FourCC("henf"), 1, &w), kErrPropertyReadOnly},
        {"iwdt of two bytes", VYSetComponentProperty(v.ci, kStdVideoPropertyClass, FourCC("iwdt"), 2, &two),
         kErrInvalidChannelLayout},
        {"tmpd into 40 bytes",
         VYGetComponentProperty(v.ci, kStdVideoPropertyClass, FourCC("tmpd"), 40, forty.data(), &used),
         kErrPropertySizeMismatch},
        {"other class", VYSetComponentProperty(v.ci, FourCC("scda"), FourCC("iwdt"), 4, &w), kErrPropertyNotSupported},
        {"unknown id", VYGetComponentProperty(v.ci, kStdVideoPropertyClass, FourCC("what"), 4, forty.data(), &used),
         kErrPropertyNotSupported},
        {"absent iwdt", VYGetComponentProperty(v.ci, kStdVideoPropertyClass, FourCC("iwdt"), 4, forty.data(), &used),
         kErrSCNoSettingsItem},
        {"no value", VYSetComponentProperty(v.ci, kStdVideoPropertyClass, FourCC("iwdt"), 4, nullptr), kErrParam},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
    EXPECT_EQ(used, 99u);  // written only on success
    // The source size and default scaling mode are the component's; the rest are the base's settings.
    EXPECT_EQ(v.Get<OSType>(FourCC("dscm")), 0u);
    v.Set(FourCC("dscm"), FourCC("fit "));
    v.Set(FourCC("swdt"), int32_t{1920});
    v.Set(kSCImageWidthType, int32_t{640});
    v.Set(kSCDeinterlaceType, uint8_t{1});
    // These two are checked in the component's own storage. The width and deinterlacing are read
    // back through SCGetInfo instead, which shows that both interfaces reach one setting.
    EXPECT_EQ(v.g()->defaultScalingMode, FourCC("fit "));
    EXPECT_EQ(v.g()->sourceWidth, 1920);
    int32_t info = 0;
    ASSERT_EQ(SCGetInfo(v.ci, kSCImageWidthType, &info), kErrNone);
    EXPECT_EQ(info, 640);
    uint8_t deinterlace = 0;
    ASSERT_EQ(SCGetInfo(v.ci, kSCDeinterlaceType, &deinterlace), kErrNone);
    EXPECT_EQ(deinterlace, 1);
    // A buffer larger than the value is accepted, and the size used reports the 4 bytes actually
    // written.
    ASSERT_EQ(VYGetComponentProperty(v.ci, kStdVideoPropertyClass, FourCC("swdt"), 40, forty.data(), &used), kErrNone);
    EXPECT_EQ(used, 4u);
    // With enough room the size check passes and the missing setting is what gets reported. The
    // 40-byte read above was refused for its size although nothing was set either, so size is
    // checked before presence.
    EXPECT_EQ(VYGetComponentProperty(v.ci, kStdVideoPropertyClass, FourCC("tmpd"), static_cast<ByteCount>(whole.size()),
                                     whole.data(), &used),
              kErrSCNoSettingsItem);
}

// The image size is the box and the source size is what gets fitted into it; the last two numbers
// are the expected result.
struct FitCase {
    const char* name;
    int32_t iwdt, ihgt, swdt, shgt;
    OSType mode;
    int32_t width, height;
};
// PAL traced: the full width of 640 would need 640 * 576 / 720 = 512 lines, more than 480, so the
// height decides and the width is 480 * 720 / 576 = 600. HD goes the other way, 640 * 1080 / 1920
// = 360. Mode 'fitn' does not enlarge a small source, where 'fit ' does. Without a fitting mode or
// a complete source size the box is returned as it is. In the large case 100000 * 200000 / 300000
// gives 66666, with the fraction dropped.
const FitCase kFitCases[] = {
    {"PAL into 640 x 480", 640, 480, 720, 576, FourCC("fit "), 600, 480},
    {"HD into 640 x 480", 640, 480, 1920, 1080, FourCC("fit "), 640, 360},
    {"small source, fitn", 640, 480, 320, 240, FourCC("fitn"), 320, 240},
    {"small source, fit", 640, 480, 320, 240, FourCC("fit "), 640, 480},
    {"odd width made even", 640, 480, 601, 480, FourCC("fit "), 600, 480},
    {"odd height kept", 640, 480, 1920, 1081, FourCC("fit "), 640, 360},
    {"nothing set", 0, 0, 0, 0, FourCC("fit "), 0, 0},
    {"no image size: the source's", 0, 0, 720, 576, FourCC("fit "), 720, 576},
    {"no mode", 640, 480, 720, 576, 0, 640, 480},
    {"letterbox is not fitted", 640, 480, 720, 576, FourCC("lett"), 640, 480},
    {"no source height", 640, 480, 720, 0, FourCC("fit "), 640, 480},
    // 32-bit products would overflow here.
    {"large sizes", 100000, 100000, 300000, 200000, FourCC("fit "), 100000, 66666},
    {"large tall source", 100000, 100000, 200000, 300000, FourCC("fitn"), 66666, 100000},
};

TEST(StdVideoSizes, FittedSizes) {
    // The arithmetic is tested first without a component, so a failure here is in the rules and
    // not in how the settings are read.
    for (const FitCase& c : kFitCases) {
        const ImageSizeInputs in{c.iwdt, c.ihgt, c.swdt, c.shgt, c.mode};
        EXPECT_EQ(FittedImageWidth(in), c.width) << c.name;
        EXPECT_EQ(FittedImageHeight(in), c.height) << c.name;
    }
    // Through the component: the derived sizes, and the pixel sizes that follow them when unset.
    for (const FitCase& c : {kFitCases[0], kFitCases[1], kFitCases[6]}) {
        // A new instance for each case keeps the previous case's settings from leaking in. The
        // three cases are one limited by height, one limited by width and one with zeros
        // throughout.
        VideoInstance v;
        v.Set(kSCImageWidthType, c.iwdt);
        v.Set(kSCImageHeightType, c.ihgt);
        v.Set(FourCC("swdt"), c.swdt);
        v.Set(FourCC("shgt"), c.shgt);
        v.Set(kSCScalingModeType, c.mode);
        EXPECT_EQ(v.Get<int32_t>(FourCC("derw")), c.width) << c.name;
        EXPECT_EQ(v.Get<int32_t>(FourCC("derh")), c.height) << c.name;
        // The pixel width has not been set, so it follows the fitted width. Once the picture
        // height is set below, it replaces the fitted height, and 77 shows that it is not made
        // even.
        EXPECT_EQ(v.Get<int32_t>(FourCC("drpw")), c.width) << c.name;
        v.Set(kSCPictureHeightType, int32_t{77});
        EXPECT_EQ(v.Get<int32_t>(FourCC("drph")), 77) << c.name;
    }
}

// The width is the aperture's, or the derived width without one, times horizontal over vertical
// spacing. The height takes no part in the spacing.
TEST(StdVideoSizes, DisplaySizes) {
    struct Case {
        const char* name;
        DisplayInputs in;
        int32_t width, height;
    };
    // The inputs are width, height, the two spacings, then the aperture's width and height as
    // numerator and denominator. Fractions are dropped: 1405 / 2 gives 702 and 961 / 2 gives 480.
    // A zero divisor gives 0 for that side alone. In the case past 32 bits both products are
    // equal, so the width is 1; dividing the aperture first would give 0, so the division has to
    // come last.
    const Case cases[] = {
        {"40:33 without aperture", {720, 480, 40, 33, 0, 0, 0, 0}, 872, 480},
        {"no spacing: square", {720, 480, 0, 0, 0, 0, 0, 0}, 720, 480},
        {"aperture and spacing", {720, 480, 10, 11, 704, 1, 480, 1}, 640, 480},
        {"aperture in halves", {720, 480, 1, 1, 1405, 2, 961, 2}, 702, 480},
        {"zero denominator", {720, 480, 1, 1, 704, 0, 480, 1}, 0, 480},
        {"zero vertical spacing", {720, 480, 4, 0, 0, 0, 0, 0}, 0, 480},
        {"products past 32 bits", {0, 0, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFF, 100, 3}, 1, 33},
        {"negative derived size", {-720, 480, 1, 1, 0, 0, 0, 0}, 0, 480},
    };
    for (const Case& c : cases) {
        // Starting at -1 tells a written 0 from an output that was not touched.
        int32_t w = -1, h = -1;
        DerivedDisplaySize(c.in, &w, &h);
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
    // 'derc' all zeros, 'derw' 720, 'derh' 480 and 'derp' 40:33 through the component.
    VideoInstance v;
    // A codec has to be chosen although no encoded frame is wanted, because the derived aspect and
    // aperture ask the compressor before falling back on the settings.
    v.Choose(FourCC("jpeg"), kVistrelManufacturer);
    v.Set(kSCImageWidthType, int32_t{720});
    v.Set(kSCImageHeightType, int32_t{480});
    v.Set(kSCPixelAspectType, ImageDescriptionPixelAspectRatio{40, 33});
    // 720 * 40 / 33 is 872.7, truncated.
    EXPECT_EQ(v.Get<int32_t>(FourCC("dedw")), 872);
    EXPECT_EQ(v.Get<int32_t>(FourCC("dedh")), 480);
}

// ---- The compressor's encoded frame ----

TEST(StdVideoEncodedFrame, CodecValuesHelperValuesAndClosedInstances) {
    auto dvh5 = CodecSpec(FourCC("dvh5"));
    dvh5.answers.height = 1080;  // no 'enwi': the fixed 1440
    auto dvhp = CodecSpec(FourCC("dvhp"));
    dvhp.answers.noPropertySelectors = true;  // nothing at all: no encoded frame
    auto icod = CodecSpec(FourCC("icod"));
    icod.answers.width = 1440;
    icod.answers.height = 1080;
    auto own = CodecSpec(FourCC("tenc"));
    own.answers.width = 1280;
    own.answers.height = 720;
    // A pixel width of 0 counts as no answer while the pixel height of 700 is taken, so the two
    // are decided separately: 1280 x 700.
    own.answers.pixelWidth = 0;  // 0: the encoded width instead
    own.answers.pixelHeight = 700;
    own.answers.aspect = ImageDescriptionPixelAspectRatio{10, 11};
    own.answers.aperture = ImageDescriptionCleanAperture{1200, 1, 700, 1, 0, 1, 0, 1};
    RegisteredTestVideoCodecs codecs({dvh5, dvhp, icod, own});

    struct Expect {
        CodecType type;
        bool uenf;
        uint8_t henf;
        int32_t derw, derh, drpw, drph;
        ImageDescriptionPixelAspectRatio derp;
        ImageDescriptionCleanAperture derc;
    };
    const ImageDescriptionPixelAspectRatio square{1, 1}, plain{40, 33};
    const ImageDescriptionCleanAperture none{}, icodClap{1416, 1, 1062, 1, 0, 1, 0, 1};
    // With 'uenf' on, the encoded frame replaces the settings as a whole: the 'dvh5' codec gives
    // no aspect, and the result is zeros, not the 40:33 that was set. With it off the settings
    // return, though 'henf' stays 1, since that reports what the codec can do and not what is in
    // use. A codec without an encoded frame leaves the settings in force even with 'uenf' on.
    const Expect cases[] = {
        {FourCC("dvh5"), true, 1, 1440, 1080, 1440, 1080, {}, none},
        {FourCC("dvh5"), false, 1, 640, 480, 640, 480, plain, none},
        {FourCC("icod"), true, 1, 1440, 1080, 1440, 1080, {4, 3}, icodClap},
        {FourCC("tenc"), true, 1, 1280, 720, 1280, 700, {10, 11}, {1200, 1, 700, 1, 0, 1, 0, 1}},
        {FourCC("dvhp"), true, 0, 640, 480, 640, 480, plain, none},
    };
    (void)square;
    for (const Expect& e : cases) {
        VideoInstance v;
        v.Choose(e.type, FourCC("test"));
        v.Set(kSCImageWidthType, int32_t{640});
        v.Set(kSCImageHeightType, int32_t{480});
        v.Set(kSCPixelAspectType, plain);
        v.Set(kSCUseEnhancedFieldsType, uint8_t{e.uenf});
        // The counter is shared by all test codecs, so the check is that it has risen since this
        // point and not that it has a certain value.
        const int settingsBefore = RegisteredTestVideoCodecs::SettingsCalls();
        EXPECT_EQ(v.Get<uint8_t>(FourCC("henf")), e.henf) << e.type;
        EXPECT_GT(RegisteredTestVideoCodecs::SettingsCalls(), settingsBefore);  // given the codec settings
        EXPECT_EQ(RegisteredTestVideoCodecs::LastSettingsSize(), 0);            // none stored: an empty handle
        EXPECT_EQ(v.Get<int32_t>(FourCC("derw")), e.derw) << e.type;
        EXPECT_EQ(v.Get<int32_t>(FourCC("derh")), e.derh) << e.type;
        EXPECT_EQ(v.Get<int32_t>(FourCC("drpw")), e.drpw) << e.type;
        EXPECT_EQ(v.Get<int32_t>(FourCC("drph")), e.drph) << e.type;
        const auto derp = v.Get<ImageDescriptionPixelAspectRatio>(FourCC("derp"));
        // Compares the whole structure byte by byte, so each numerator, denominator and offset has
        // to match.
        EXPECT_EQ(std::memcmp(&derp, &e.derp, sizeof derp), 0) << e.type;
        const auto derc = v.Get<ImageDescriptionCleanAperture>(FourCC("derc"));
        EXPECT_EQ(std::memcmp(&derc, &e.derc, sizeof derc), 0) << e.type;
        // The values above each may have opened the compressor; none of those instances may be
        // left open.
        EXPECT_EQ(codecs.OpenInstances(), 0) << e.type;
    }
    // The icod's fixed values at 1280 x 720, and none at other sizes.
    auto small = CodecSpec(FourCC("icod"), FourCC("tst2"));
    small.answers.width = 1280;
    small.answers.height = 720;
    auto odd = CodecSpec(FourCC("icod"), FourCC("tst3"));
    odd.answers.width = 1920;
    odd.answers.height = 1080;
    RegisteredTestVideoCodecs more({small, odd});
    // At 1280 x 720 the fixed aspect is 1:1 and the aperture 1248 x 702. At 1920 x 1080 there are
    // no fixed values, so both read as zeros.
    for (OSType maker : {FourCC("tst2"), FourCC("tst3")}) {
        VideoInstance v;
        v.Choose(FourCC("icod"), maker);
        v.Set(kSCUseEnhancedFieldsType, uint8_t{1});
        const auto derp = v.Get<ImageDescriptionPixelAspectRatio>(FourCC("derp"));
        const auto derc = v.Get<ImageDescriptionCleanAperture>(FourCC("derc"));
        const bool hd = maker == FourCC("tst2");
        EXPECT_EQ(derp.hSpacing, hd ? 1u : 0u);
        EXPECT_EQ(derc.cleanApertureWidthN, hd ? 1248u : 0u);
        EXPECT_EQ(derc.cleanApertureHeightN, hd ? 702u : 0u);
        // With the aperture the display width is 1248 * 1 / 1. Without one it is the encoded
        // width, and zero spacing counts as square, which leaves 1920.
        EXPECT_EQ(v.Get<int32_t>(FourCC("dedw")), hd ? 1248 : 1920);
        EXPECT_EQ(more.OpenInstances(), 0);
    }
}

// No codec with this type is registered, so what counts is which properties need the compressor
// and therefore fail.
TEST(StdVideoEncodedFrame, MissingCompressorIsReported) {
    VideoInstance v;
    v.Choose(FourCC("none"), FourCC("test"));
    uint8_t henf = 9;
    // The error is passed on to the caller and the output keeps its old value.
    EXPECT_EQ(v.TryGet(FourCC("henf"), &henf), kErrNoComponent);
    EXPECT_EQ(henf, 9);
    // The sizes do not ask the compressor while 'uenf' is off; the aspect and aperture ask 'henf' first.
    v.Set(kSCImageWidthType, int32_t{320});
    EXPECT_EQ(v.Get<int32_t>(FourCC("derw")), 320);
    ImageDescriptionPixelAspectRatio derp{};
    // This fails while 'uenf' is still off, unlike the width just read.
    EXPECT_EQ(v.TryGet(FourCC("derp"), &derp), kErrNoComponent);
    v.Set(kSCUseEnhancedFieldsType, uint8_t{1});
    int32_t derw = 0;
    // The same width that read as 320 now fails: with 'uenf' on, its value would have to come from
    // the missing compressor.
    EXPECT_EQ(v.TryGet(FourCC("derw"), &derw), kErrNoComponent);
}

// ---- Session options ----

TEST(StdVideoSessionOptions, ScalingModeApertureAndAspect) {
    struct Case {
        const char* name;
        OSType scam;  // 0: not set
        OSType dscm;
        bool geometry;
        OSType expectedMode;  // 0: none on the options
    };
    // Followed through: 'fit ' with a default of 'lett' gives 'lett', but 'lett' with a default of
    // 'trim' keeps 'lett'. With no mode and a default of 'fit ' nothing is set.
    const Case cases[] = {
        {"fit, no default", FourCC("fit "), 0, false, 0},
        {"fitn passed on", FourCC("fitn"), 0, true, FourCC("fitn")},
        {"fit takes the default", FourCC("fit "), FourCC("lett"), false, FourCC("lett")},
        {"absent takes the default", 0, FourCC("trim"), true, FourCC("trim")},
        {"a default of fit is not set either", 0, FourCC("fit "), false, 0},
        {"letterbox over a default", FourCC("lett"), FourCC("trim"), false, FourCC("lett")},
    };
    const ImageDescriptionCleanAperture clap{704, 1, 480, 1, 0, 1, 0, 1};
    const ImageDescriptionPixelAspectRatio pasp{10, 11};
    for (const Case& c : cases) {
        VideoInstance v;
        ASSERT_EQ(SCDefaultPictHandleSettings(v.ci, nullptr, 1), kErrNone);
        v.Choose(FourCC("jpeg"), kVistrelManufacturer);
        // A zero in the table means the property is not touched at all, so the absent setting
        // itself is tested and not a stored zero.
        if (c.scam) v.Set(kSCScalingModeType, c.scam);
        if (c.dscm) v.Set(FourCC("dscm"), c.dscm);
        if (c.geometry) {
            v.Set(kSCCleanApertureType, clap);
            v.Set(kSCPixelAspectType, pasp);
        }
        ICMCompressionSessionOptionsRef options = nullptr;
        ASSERT_EQ(SCCopyCompressionSessionOptions(v.ci, &options), kErrNone) << c.name;
        // Zeroed first, so that an option that is not there and one that reads as none look alike
        // in the check below.
        OSType mode = 0;
        const VYStatus modeStatus = ICMCompressionSessionOptionsGetProperty(
            options, kVYSessionOptionsClass, kVYSessionOptionScalingMode,
            sizeof mode, &mode, nullptr);
        if (c.expectedMode) {
            EXPECT_EQ(modeStatus, kErrNone) << c.name;
            EXPECT_EQ(mode, c.expectedMode) << c.name;
        } else {
            // Just the value is checked; the status for an option without a mode is left open.
            EXPECT_EQ(mode, 0u) << c.name;  // the options' own: none
        }
        // Both start as zeros for the same reason, and the cases without geometry compare them
        // with zeroed structures.
        ImageDescriptionCleanAperture clapOut{};
        ImageDescriptionPixelAspectRatio paspOut{};
        const VYStatus clapStatus = ICMCompressionSessionOptionsGetProperty(
            options, kVYSessionOptionsClass, kVYSessionOptionCleanAperture,
            sizeof clapOut, &clapOut, nullptr);
        const VYStatus paspStatus = ICMCompressionSessionOptionsGetProperty(
            options, kVYSessionOptionsClass,
            kVYSessionOptionPixelSpacing, sizeof paspOut, &paspOut, nullptr);
        if (c.geometry) {
            EXPECT_EQ(clapStatus, kErrNone);
            EXPECT_EQ(std::memcmp(&clapOut, &clap, sizeof clap), 0) << c.name;
            EXPECT_EQ(paspStatus, kErrNone);
            EXPECT_EQ(std::memcmp(&paspOut, &pasp, sizeof pasp), 0) << c.name;
        } else {
            const ImageDescriptionCleanAperture noClap{};
            const ImageDescriptionPixelAspectRatio noPasp{};
            EXPECT_EQ(std::memcmp(&clapOut, &noClap, sizeof clap), 0) << c.name;
            EXPECT_EQ(std::memcmp(&paspOut, &noPasp, sizeof pasp), 0) << c.name;
        }
        // The base's options are all there: the compressor among them.
        ComponentInstance compressor = nullptr;
        EXPECT_EQ(ICMCompressionSessionOptionsGetProperty(options, kVYSessionOptionsClass,
                                                          kVYSessionOptionCompressor,
                                                          sizeof compressor, &compressor, nullptr),
                  kErrNone);
        // The component hands out options that the caller must release, once per case.
        ICMCompressionSessionOptionsRelease(options);
    }
}

}  // namespace
