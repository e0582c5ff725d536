// The 'scdv' properties of the standard video compression component: the size and geometry settings
// (kept by the base), the source size and default scaling mode (kept here), and the values derived
// from them and from the chosen compressor's encoded frame; and the compression-session options.
//
// Every property this file reads for its own use is read through the component manager on `self`, so
// it passes the same checks as a client's read and sees what a delegating component changed.
#include <algorithm>
#include <cstring>
#include <limits>

#include "compression/video/std_video_internal.h"
#include "host/components/component_kit.h"
#include "host/icm/compression_session.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/imagecodec_glue.h"

namespace stdvideo {

namespace {

using CleanAperture = ImageDescriptionCleanAperture;
using PixelAspect = ImageDescriptionPixelAspectRatio;
// These records are copied as raw bytes to and from property buffers, so their sizes must match
// the 32 and 8 given in the property table.
static_assert(sizeof(CleanAperture) == 32 && sizeof(PixelAspect) == 8);

constexpr OSType kDerivedWidth = FourCC("derw");
constexpr OSType kDerivedHeight = FourCC("derh");
constexpr OSType kDerivedPixelWidth = FourCC("drpw");
constexpr OSType kDerivedPixelHeight = FourCC("drph");
constexpr OSType kDerivedPixelAspect = FourCC("derp");
constexpr OSType kDerivedCleanAperture = FourCC("derc");
constexpr OSType kDisplayWidth = FourCC("dedw");
constexpr OSType kDisplayHeight = FourCC("dedh");
constexpr OSType kHasEncodedFrame = FourCC("henf");
constexpr OSType kSourceWidth = FourCC("swdt");
constexpr OSType kSourceHeight = FourCC("shgt");
constexpr OSType kDefaultScalingMode = FourCC("dscm");

// The compressor's encoded frame ('imco').
constexpr OSType kEncodedWidth = FourCC("enwi");
constexpr OSType kEncodedHeight = FourCC("enhe");
constexpr OSType kEncodedPixelWidth = FourCC("enpw");
constexpr OSType kEncodedPixelHeight = FourCC("enph");
constexpr OSType kEncodedPixelAspect = FourCC("enpa");
constexpr OSType kEncodedCleanAperture = FourCC("encl");

constexpr UInt32 kGetSet = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanSetNow;  // 0xA
constexpr UInt32 kGetOnly = kComponentPropertyFlagCanGetNow;                                    // 0x8

struct VideoProperty {
    OSType id;
    OSType type;
    // A caller setting the property must pass this many bytes exactly. FillProperty also uses it
    // to choose between the one-byte flag and the four-byte number.
    uint32_t size;
    UInt32 flags;
};
// An ID missing here is unknown to both property calls. One that is listed but has no case in
// FillProperty or in the setter's switch is passed to the base, so a new derived value needs its
// own case.
constexpr VideoProperty kProperties[] = {
    {kSCCleanApertureType, FourCC("opaq"), 32, kGetSet},
    {kDisplayHeight, FourCC("long"), 4, kGetOnly},
    {kDisplayWidth, FourCC("long"), 4, kGetOnly},
    {kDerivedCleanAperture, FourCC("clap"), 32, kGetOnly},
    {kDerivedHeight, FourCC("long"), 4, kGetOnly},
    {kDerivedPixelAspect, FourCC("pasp"), 8, kGetOnly},
    {kDerivedWidth, FourCC("long"), 4, kGetOnly},
    {kSCDeinterlaceType, FourCC("bool"), 1, kGetSet},
    {kDerivedPixelHeight, FourCC("long"), 4, kGetOnly},
    {kDerivedPixelWidth, FourCC("long"), 4, kGetOnly},
    {kDefaultScalingMode, FourCC("code"), 4, kGetSet},
    {kHasEncodedFrame, FourCC("bool"), 1, kGetOnly},
    {kSCImageHeightType, FourCC("long"), 4, kGetSet},
    {kSCImageWidthType, FourCC("long"), 4, kGetSet},
    {kSCPixelAspectType, FourCC("opaq"), 8, kGetSet},
    {kSCPictureHeightType, FourCC("long"), 4, kGetSet},
    {kSCPictureWidthType, FourCC("long"), 4, kGetSet},
    {kSCScalingModeType, FourCC("code"), 4, kGetSet},
    {kSourceHeight, FourCC("long"), 4, kGetSet},
    {kSourceWidth, FourCC("long"), 4, kGetSet},
    // The multi-pass folder: the host's whole file reference.
    {kSCMultiPassFolderType, FourCC("opaq"), static_cast<uint32_t>(kSCMultiPassFolderSize), kGetSet},
    {kSCUseEnhancedFieldsType, FourCC("bool"), 1, kGetSet},
};

const VideoProperty* FindProperty(OSType id) {
    for (const VideoProperty& p : kProperties)
        if (p.id == id) return &p;
    return nullptr;
}

// Both statuses say that there is no value, as opposed to a read that failed. Other errors, such
// as a compressor that cannot be opened, must still reach the caller.
bool Absent(VYStatus err) {
    return err == kErrSCNoSettingsItem || err == kErrPropertyNotSupported;
}

// One of this component's own properties, through the component manager.
template <class T>
VYStatus ReadOwn(StdVideoGlobals* g, OSType id, T* value) {
    // T has to match the size in the property table: a smaller one is refused with
    // kErrPropertySizeMismatch, and a larger one is filled only in part.
    return VYGetComponentProperty(g->self, kStdVideoPropertyClass, id, sizeof(T), value, nullptr);
}
// The same, an absent value read as zero.
template <class T>
VYStatus ReadOwnOrZero(StdVideoGlobals* g, OSType id, T* value) {
    // The value is cleared after every failure, but only an absent value is turned into success.
    const VYStatus err = ReadOwn(g, id, value);
    if (err == kErrNone) return kErrNone;
    *value = T{};
    return Absent(err) ? kErrNone : err;
}

template <class T>
VYStatus ReadCodec(ComponentInstance codec, OSType id, T* value) {
    return VYGetComponentProperty(codec, kCodecPropertyClass, id, sizeof(T), value, nullptr);
}

// An instance of the chosen compressor holding the current codec settings; the caller closes it.
VYStatus OpenCodecInstance(StdVideoGlobals* g, ComponentInstance* out) {
    *out = nullptr;
    SCSpatialSettings spatial{};
    if (VYStatus err = SCGetInfo(g->self, kSCSpatialSettingsType, &spatial)) return err;
    OSType manufacturer = 0;
    if (VYStatus err = SCGetInfo(g->self, kSCCodecManufacturerType, &manufacturer)) return err;
    // Flags and mask are zero, so the search goes by component type, codec type and manufacturer
    // alone.
    const ComponentDescription looking{kImageCompressorComponentType, spatial.codecType, manufacturer, 0, 0};
    const Component component = FindNextComponent(nullptr, &looking);
    if (!component) return kErrNoComponent;
    // Owns the instance until the release at the end, so the failure return below does not leave a
    // compressor open.
    OwnedComponentInstance codec;
    if (VYStatus err = OpenAComponent(component, codec.out())) return err;
    Handle settings = nullptr;
    // A compressor with no stored settings still gets a handle, an empty one, so the call below
    // never passes null.
    if (SCGetInfo(g->self, kSCCodecSettingsType, &settings) != kErrNone || !settings) {
        settings = NewHandle(0);
        if (!settings) return MemErrorOr(kErrMemFull);
    }
    // Comes before any 'imco' read by the callers, so that the encoded frame they are told about
    // belongs to the settings in force.
    ImageCodecSetSettings(codec.get(), settings);
    DisposeHandle(settings);
    *out = codec.release();
    return kErrNone;
}

// Fixed encoded-frame values of particular compressors that do not report them; false when there is
// none for this compressor and ID.
bool CodecPropertyHelper(StdVideoGlobals* g, OSType id, void* value) {
    // The helper opens an instance of its own, whatever the caller holds. A compressor that cannot
    // be opened counts as having no fixed value, not as an error.
    OwnedComponentInstance codec;
    if (OpenCodecInstance(g, codec.out()) != kErrNone) return false;
    ComponentDescription d{};
    if (GetComponentInfo(codec.get(), &d, nullptr, nullptr, nullptr) != kErrNone) return false;
    // Returns true so that a case can join it to its ID test: a different ID gives false and
    // leaves the value untouched.
    auto put32 = [&](int32_t v) {
        std::memcpy(value, &v, 4);
        return true;
    };
    switch (d.componentSubType) {
        case FourCC("dvhp"):
        case FourCC("dvhq"):
            // Only the width is supplied for this group. The height, aspect and aperture have no
            // fixed value here, so the callers use their own fallback.
            return id == kEncodedWidth && put32(960);
        case FourCC("dvh5"):
            return id == kEncodedWidth && put32(1440);
        case FourCC("dvh6"):
            return id == kEncodedWidth && put32(1280);
        // The aspect and aperture depend on the frame size, so that is read from the compressor
        // first. Only the two sizes below are known; with others, or with a size that cannot be
        // read, the helper has no answer.
        case FourCC("icod"): {
            int32_t width = 0, height = 0;
            if (ReadCodec(codec.get(), kEncodedWidth, &width) != kErrNone) width = 0;
            if (ReadCodec(codec.get(), kEncodedHeight, &height) != kErrNone) height = 0;
            PixelAspect aspect{};
            CleanAperture aperture{};
            if (width == 1280 && height == 720) {
                aspect = {1, 1};
                aperture = {1248, 1, 702, 1, 0, 1, 0, 1};
            } else if (width == 1440 && height == 1080) {
                aspect = {4, 3};
                // With the 4:3 pixels above, this aperture displays as 1416 x 4 / 3 = 1888 by
                // 1062. The last four values are the two offsets, each 0/1.
                aperture = {1416, 1, 1062, 1, 0, 1, 0, 1};
            } else {
                return false;
            }
            if (id == kEncodedPixelAspect) {
                std::memcpy(value, &aspect, sizeof aspect);
                return true;
            }
            // The buffer behind value must fit the ID asked for: 32 bytes here, 8 for the aspect,
            // 4 for a width.
            if (id == kEncodedCleanAperture) {
                std::memcpy(value, &aperture, sizeof aperture);
                return true;
            }
            return false;
        }
    }
    return false;
}

VYStatus GetHasEncodedFrame(StdVideoGlobals* g, uint8_t* value) {
    OwnedComponentInstance codec;
    if (VYStatus err = OpenCodecInstance(g, codec.out())) return err;
    int32_t width = 0, height = 0;
    // The helper is asked only when the read fails; a width of 0 that the compressor itself
    // reports is kept and means no encoded frame. For the height there is no helper value to ask
    // for.
    if (ReadCodec(codec.get(), kEncodedWidth, &width) != kErrNone && !CodecPropertyHelper(g, kEncodedWidth, &width))
        width = 0;
    if (ReadCodec(codec.get(), kEncodedHeight, &height) != kErrNone) height = 0;
    *value = width != 0 && height != 0;
    return kErrNone;
}

// Whether compression works on the codec's encoded frame ('uenf' and 'henf' both true). The sizes
// read 'uenf' first and 'henf' only when it is set; the aspect and aperture read 'henf' first.
VYStatus EncodedFrameMode(StdVideoGlobals* g, bool henfFirst, bool* mode) {
    uint8_t use = 0, has = 0;
    if (henfFirst) {
        // Reading 'henf' opens the compressor, so in this order a missing compressor is an error
        // even when 'uenf' is off. That is why the display size, which needs the aspect and
        // aperture, can fail where the plain size succeeds.
        if (VYStatus err = ReadOwn(g, kHasEncodedFrame, &has)) return err;
        if (VYStatus err = ReadOwnOrZero(g, kSCUseEnhancedFieldsType, &use)) return err;
    } else {
        if (VYStatus err = ReadOwnOrZero(g, kSCUseEnhancedFieldsType, &use)) return err;
        // With 'uenf' off the compressor is never opened, so the plain sizes can be had without
        // one.
        if (use)
            if (VYStatus err = ReadOwn(g, kHasEncodedFrame, &has)) return err;
    }
    *mode = use && has;
    return kErrNone;
}

VYStatus ReadSizeInputs(StdVideoGlobals* g, ImageSizeInputs* in) {
    // An unset value is read as zero, which the fitting functions take as "not given"; a real read
    // error ends the gathering.
    if (VYStatus err = ReadOwnOrZero(g, kSCImageWidthType, &in->imageWidth)) return err;
    if (VYStatus err = ReadOwnOrZero(g, kSCImageHeightType, &in->imageHeight)) return err;
    if (VYStatus err = ReadOwnOrZero(g, kSourceWidth, &in->sourceWidth)) return err;
    if (VYStatus err = ReadOwnOrZero(g, kSourceHeight, &in->sourceHeight)) return err;
    return ReadOwnOrZero(g, kSCScalingModeType, &in->scalingMode);
}

VYStatus GetImageWidth(StdVideoGlobals* g, int32_t* width) {
    ImageSizeInputs in{};
    if (VYStatus err = ReadSizeInputs(g, &in)) return err;
    *width = FittedImageWidth(in);
    return kErrNone;
}

VYStatus GetImageHeight(StdVideoGlobals* g, int32_t* height) {
    ImageSizeInputs in{};
    if (VYStatus err = ReadSizeInputs(g, &in)) return err;
    *height = FittedImageHeight(in);
    return kErrNone;
}

VYStatus GetDerivedWidth(StdVideoGlobals* g, int32_t* value) {
    bool mode = false;
    if (VYStatus err = EncodedFrameMode(g, false, &mode)) return err;
    // Without the encoded frame the derived width is simply the image width after scaling.
    if (!mode) return GetImageWidth(g, value);
    OwnedComponentInstance codec;
    if (VYStatus err = OpenCodecInstance(g, codec.out())) return err;
    const VYStatus err = ReadCodec(codec.get(), kEncodedWidth, value);
    // The helper opens its own instance, so this one is given up first.
    codec.reset();
    // When the helper has no value either, the caller gets the compressor's own status, which says
    // more than a bare "no".
    if (err != kErrNone && !CodecPropertyHelper(g, kEncodedWidth, value)) return err;
    return kErrNone;
}

VYStatus GetDerivedHeight(StdVideoGlobals* g, int32_t* value) {
    bool mode = false;
    if (VYStatus err = EncodedFrameMode(g, false, &mode)) return err;
    if (!mode) return GetImageHeight(g, value);
    OwnedComponentInstance codec;
    if (VYStatus err = OpenCodecInstance(g, codec.out())) return err;
    // Unlike the width there is no second source: the helper holds no heights, so the compressor's
    // status is final.
    return ReadCodec(codec.get(), kEncodedHeight, value);
}

VYStatus GetDerivedPixelWidth(StdVideoGlobals* g, int32_t* value) {
    bool mode = false;
    if (VYStatus err = EncodedFrameMode(g, false, &mode)) return err;
    if (!mode) {
        if (VYStatus err = ReadOwnOrZero(g, kSCPictureWidthType, value)) return err;
        // A picture width of 0 means it was not set, and the image width stands in for it.
        return *value != 0 ? kErrNone : GetImageWidth(g, value);
    }
    OwnedComponentInstance codec;
    if (VYStatus err = OpenCodecInstance(g, codec.out())) return err;
    // A zero pixel width counts as no answer, just like a failed read. The order is: pixel width,
    // then encoded width, then the helper's fixed width.
    if (ReadCodec(codec.get(), kEncodedPixelWidth, value) == kErrNone && *value != 0) return kErrNone;
    const VYStatus err = ReadCodec(codec.get(), kEncodedWidth, value);
    if (err == kErrNone) return kErrNone;
    codec.reset();
    return CodecPropertyHelper(g, kEncodedWidth, value) ? kErrNone : err;
}

VYStatus GetDerivedPixelHeight(StdVideoGlobals* g, int32_t* value) {
    bool mode = false;
    if (VYStatus err = EncodedFrameMode(g, false, &mode)) return err;
    if (!mode) {
        if (VYStatus err = ReadOwnOrZero(g, kSCPictureHeightType, value)) return err;
        return *value != 0 ? kErrNone : GetImageHeight(g, value);
    }
    OwnedComponentInstance codec;
    if (VYStatus err = OpenCodecInstance(g, codec.out())) return err;
    if (ReadCodec(codec.get(), kEncodedPixelHeight, value) == kErrNone && *value != 0) return kErrNone;
    // The last step for the height: the encoded height, with no helper behind it.
    return ReadCodec(codec.get(), kEncodedHeight, value);
}

// 'derp' and 'derc': the codec's record in encoded-frame mode (a codec that does not know it: the
// helper's, or zeros), else the plain setting (zeros when absent).
template <class Record>
VYStatus GetDerivedRecord(StdVideoGlobals* g, OSType codecID, OSType settingID, Record* value) {
    bool mode = false;
    // Asks for 'henf' first, so this read needs a compressor that opens, even if the plain setting
    // is returned in the end.
    if (VYStatus err = EncodedFrameMode(g, true, &mode)) return err;
    if (!mode) return ReadOwnOrZero(g, settingID, value);
    OwnedComponentInstance codec;
    if (VYStatus err = OpenCodecInstance(g, codec.out())) return err;
    const VYStatus err = ReadCodec(codec.get(), codecID, value);
    if (err == kErrNone) return kErrNone;
    // Only a compressor that does not know the property leads to the fallback. Other failures are
    // passed on, so that zeros are not taken for its real answer.
    if (err != kErrBadComponentSelector && err != kErrPropertyNotSupported) return err;
    codec.reset();
    // Zeros are a usable result: DerivedDisplaySize takes an all-zero aperture as the whole frame
    // and a zero aspect as square pixels.
    if (!CodecPropertyHelper(g, codecID, value)) *value = Record{};
    return kErrNone;
}

VYStatus GetDerivedDisplayDimensions(StdVideoGlobals* g, int32_t* displayWidth, int32_t* displayHeight) {
    DisplayInputs in{};
    PixelAspect aspect{};
    CleanAperture aperture{};
    // All four inputs are read as properties on self, and each must succeed. In encoded-frame mode
    // every one of these reads opens the compressor again, so one display size costs several
    // openings.
    if (VYStatus err = ReadOwn(g, kDerivedWidth, &in.width)) return err;
    if (VYStatus err = ReadOwn(g, kDerivedHeight, &in.height)) return err;
    if (VYStatus err = ReadOwn(g, kDerivedPixelAspect, &aspect)) return err;
    if (VYStatus err = ReadOwn(g, kDerivedCleanAperture, &aperture)) return err;
    in.hSpacing = aspect.hSpacing;
    in.vSpacing = aspect.vSpacing;
    in.widthN = aperture.cleanApertureWidthN;
    in.widthD = aperture.cleanApertureWidthD;
    in.heightN = aperture.cleanApertureHeightN;
    in.heightD = aperture.cleanApertureHeightD;
    int32_t w = 0, h = 0;
    DerivedDisplaySize(in, &w, &h);
    // Both sizes are always worked out; the caller passes null for the one it does not want.
    if (displayWidth) *displayWidth = w;
    if (displayHeight) *displayHeight = h;
    return kErrNone;
}

// The value of a property the table lists, into `buffer` (at least the property's size).
VYStatus FillProperty(StdVideoGlobals* g, const VideoProperty& p, void* buffer) {
    int32_t number = 0;
    uint8_t flag = 0;
    VYStatus err = kErrNone;
    switch (p.id) {
        case kSourceWidth: number = g->sourceWidth; break;
        case kSourceHeight: number = g->sourceHeight; break;
        // The four-character code travels in a signed number; the cast keeps its 32 bits, and the
        // copy below puts the same bits in the buffer.
        case kDefaultScalingMode: number = static_cast<int32_t>(g->defaultScalingMode); break;
        case kDerivedWidth: err = GetDerivedWidth(g, &number); break;
        case kDerivedHeight: err = GetDerivedHeight(g, &number); break;
        case kDerivedPixelWidth: err = GetDerivedPixelWidth(g, &number); break;
        case kDerivedPixelHeight: err = GetDerivedPixelHeight(g, &number); break;
        case kDisplayWidth: err = GetDerivedDisplayDimensions(g, &number, nullptr); break;
        case kDisplayHeight: err = GetDerivedDisplayDimensions(g, nullptr, &number); break;
        case kHasEncodedFrame: err = GetHasEncodedFrame(g, &flag); break;
        case kDerivedPixelAspect: {
            PixelAspect aspect{};
            // The records are larger than the four bytes copied at the end, so they go into the
            // buffer here and return at once.
            if ((err = GetDerivedRecord(g, kEncodedPixelAspect, kSCPixelAspectType, &aspect))) return err;
            std::memcpy(buffer, &aspect, sizeof aspect);
            return kErrNone;
        }
        case kDerivedCleanAperture: {
            CleanAperture aperture{};
            if ((err = GetDerivedRecord(g, kEncodedCleanAperture, kSCCleanApertureType, &aperture))) return err;
            std::memcpy(buffer, &aperture, sizeof aperture);
            return kErrNone;
        }
        default:  // the settings the base keeps
            // The base's status is passed on unchanged. A missing item arrives as
            // kErrSCNoSettingsItem, which ReadOwnOrZero relies on to read it as zero.
            return SCGetInfo(g->baseInstance, p.id, buffer);
    }
    if (err) return err;
    // Of the cases that get this far only 'henf' is one byte; the other flags are kept by the base
    // and have already returned.
    if (p.size == 1) std::memcpy(buffer, &flag, 1);
    else std::memcpy(buffer, &number, 4);
    return kErrNone;
}

// Saturates instead of wrapping: a fitted side is a product divided by the source size and can
// pass 32 bits when the source is very narrow or flat.
int32_t ClampTo32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool Fits(OSType mode) {
    return mode == kScaleFit || mode == kScaleFitNoEnlarge;
}

}  // namespace

// ---- Sizes ----

int32_t FittedImageWidth(const ImageSizeInputs& in) {
    // A box side that is not set falls back on the same side of the source.
    const int64_t W = in.imageWidth != 0 ? in.imageWidth : in.sourceWidth;
    const int64_t sw = in.sourceWidth, sh = in.sourceHeight;
    // Modes other than the two fitting ones use the box size as given. A source without a known
    // size cannot be fitted and would also lead to a division by zero further on.
    if (!Fits(in.scalingMode) || sw == 0 || sh == 0) return ClampTo32(W);
    const int64_t H = in.imageHeight != 0 ? in.imageHeight : sh;
    // A source that already fits keeps its size: 320 x 240 in a 640 x 480 box stays 320 x 240
    // here, while 'fit ' enlarges it to 640 x 480.
    if (in.scalingMode == kScaleFitNoEnlarge && sw <= W && sh <= H) return ClampTo32(sw);
    // W is not 0 here: with 'iwdt' 0 it is the source width.
    if (sh > sw * H / W) return ClampTo32((sw * H / sh) & ~int64_t{1});
    // The source is relatively no taller than the box, so the width fills it. The other branch,
    // for a 1080 x 1920 source in a 1280 x 720 box: 1080 * 720 / 1280 = 607, 1920 is more, so the
    // width is 1080 * 720 / 1920 = 405, made even as 404.
    return ClampTo32(W);
}

int32_t FittedImageHeight(const ImageSizeInputs& in) {
    const int64_t H = in.imageHeight != 0 ? in.imageHeight : in.sourceHeight;
    const int64_t sw = in.sourceWidth, sh = in.sourceHeight;
    if (!Fits(in.scalingMode) || sw == 0 || sh == 0) return ClampTo32(H);
    const int64_t W = in.imageWidth != 0 ? in.imageWidth : sw;
    if (in.scalingMode == kScaleFitNoEnlarge && sw <= W && sh <= H) return ClampTo32(sh);
    // This must stay the same test as in FittedImageWidth: together they let one side fill the box
    // while the other is scaled. If they differed, both sides could be scaled, or neither.
    if (sh > sw * H / W) return ClampTo32(H);
    // Rounded down and, unlike the width, not made even: a 1920 x 1080 source in a 1000 x 1000 box
    // gives 1080 * 1000 / 1920 = 562.
    return ClampTo32(sh * W / sw);
}

void DerivedDisplaySize(const DisplayInputs& in, int32_t* displayWidth, int32_t* displayHeight) {
    // Widened to 64 bits before any multiplication. For a 1440 x 1080 frame with 4:3 spacing and
    // no aperture, the width is 1440 * 4 / (1 * 3) = 1920 and the height stays 1080.
    uint64_t wn = in.widthN, wd = in.widthD, hn = in.heightN, hd = in.heightD;
    // Only four zero fields mean that there is no aperture. If just a denominator is zero, the
    // aperture is used as it stands and that side comes out as 0.
    if (wn == 0 && wd == 0 && hn == 0 && hd == 0) {
        // No aperture: the whole derived frame. Negative sizes have no display size.
        wn = static_cast<uint64_t>(std::max<int32_t>(in.width, 0));
        hn = static_cast<uint64_t>(std::max<int32_t>(in.height, 0));
        wd = hd = 1;
    }
    uint64_t hs = in.hSpacing, vs = in.vSpacing;
    // Spacing left out altogether means square pixels. With only the vertical spacing zero, the
    // denominator is 0 and so is the display width.
    if (hs == 0 && vs == 0) hs = vs = 1;
    // Each factor is below 2^32, so every product fits 64 bits.
    auto quotient = [](uint64_t n, uint64_t d) -> int32_t {
        if (d == 0) return 0;
        const uint64_t q = n / d;
        // A quotient too large for the signed result is held at the largest 32-bit value, so it
        // cannot turn negative.
        return q > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                            : static_cast<int32_t>(q);
    };
    *displayWidth = quotient(wn * hs, wd * vs);
    *displayHeight = quotient(hn, hd);
}

// ---- The property calls ----

VYStatus StdVideo_GetComponentPropertyInfo(StdVideoGlobals*, ComponentPropertyClass propClass,
                                           ComponentPropertyID propID, ComponentValueType* outType,
                                           ByteCount* outSize, UInt32* outFlags) {
    if (propClass != kStdVideoPropertyClass) return kErrPropertyNotSupported;
    const VideoProperty* p = FindProperty(propID);
    if (!p) return kErrPropertyNotSupported;
    // Each output is optional; the getter and setter below pass null for the type.
    if (outType) *outType = p->type;
    if (outSize) *outSize = p->size;
    if (outFlags) *outFlags = p->flags;
    return kErrNone;
}

VYStatus StdVideo_GetComponentProperty(StdVideoGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount bufferSize, void* buffer,
                                       ByteCount* outSizeUsed) {
    ByteCount size = 0;
    UInt32 flags = 0;
    // The description is asked for on self, not looked up directly, so a component that delegates
    // to this one can answer for it first.
    if (VYStatus err = VYGetComponentPropertyInfo(g->self, propClass, propID, nullptr, &size, &flags)) return err;
    // A larger buffer is accepted, and outSizeUsed then tells how much of it was filled.
    if (size > bufferSize) return kErrPropertySizeMismatch;
    if (!(flags & kComponentPropertyFlagCanGetNow)) return kErrParam;
    if (propClass != kStdVideoPropertyClass) return kErrPropertyNotSupported;
    const VideoProperty* p = FindProperty(propID);
    if (!p) return kErrPropertyNotSupported;
    if (!buffer) return kErrParam;
    if (VYStatus err = FillProperty(g, *p, buffer)) return err;
    if (outSizeUsed) *outSizeUsed = size;
    return kErrNone;
}

VYStatus StdVideo_SetComponentProperty(StdVideoGlobals* g, ComponentPropertyClass propClass,
                                       ComponentPropertyID propID, ByteCount size, const void* value) {
    ByteCount propSize = 0;
    UInt32 flags = 0;
    if (VYStatus err = VYGetComponentPropertyInfo(g->self, propClass, propID, nullptr, &propSize, &flags))
        return err;
    // The derived values and 'henf' stop here: they are worked out on each read and have nothing
    // to store.
    if (!(flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    if (propClass != kStdVideoPropertyClass) return kErrPropertyNotSupported;
    // Stricter than the getter: the size must match exactly, because the base is handed only the
    // pointer and never learns the length.
    if (size != propSize) return kErrInvalidChannelLayout;  // the host's wrong-size status
    if (!value) return kErrParam;
    int32_t number = 0;
    if (size == 4) std::memcpy(&number, value, 4);
    // These three live in this instance's record and not in the base. Nothing derived from them is
    // cached, so a new source size shows in the next read of 'derw' or 'derh'.
    switch (propID) {
        case kDefaultScalingMode: g->defaultScalingMode = static_cast<OSType>(number); return kErrNone;
        case kSourceWidth: g->sourceWidth = number; return kErrNone;
        case kSourceHeight: g->sourceHeight = number; return kErrNone;
    }
    // The settings call takes a pointer without const, hence the cast. Everything settable other
    // than the three above ends up in the base.
    return SCSetInfo(g->baseInstance, propID, const_cast<void*>(value));
}

// ---- Session options ----

// The base's options with the scaling mode, clean aperture and pixel aspect ratio. 'fit ' is never set:
// a client that asks for it reads the fitted size from 'derw' and 'derh' and makes frames of that size.
VYStatus StdVideo_CopyCompressionSessionOptions(StdVideoGlobals* g, ICMCompressionSessionOptions** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    ICMCompressionSessionOptionsRef options = nullptr;
    if (VYStatus err = SCCopyCompressionSessionOptions(g->baseInstance, &options)) return err;
    // Every failure after this point must go through here, or the options obtained from the base
    // would leak.
    auto fail = [&](VYStatus err) {
        ICMCompressionSessionOptionsRelease(options);
        return err;
    };
    OSType mode = 0;
    // An unset or unreadable mode, or 'fit ', gives way to the default. With 'fit ' chosen and a
    // default of 'lett', the session gets 'lett'; 'fitn' is passed on as it is.
    if (ReadOwn(g, kSCScalingModeType, &mode) != kErrNone || mode == 0 || mode == kScaleFit)
        mode = g->defaultScalingMode;
    // Tested again because the default itself may be 0 or 'fit '. The options then keep the
    // scaling mode the base gave them.
    if (mode != 0 && mode != kScaleFit)
        if (VYStatus err = ICMCompressionSessionOptionsSetProperty(
                options, kVYSessionOptionsClass,
                kVYSessionOptionScalingMode, sizeof mode, &mode))
            return fail(err);
    CleanAperture aperture{};
    // This is the plain setting, not the derived aperture. Where it cannot be read, the options
    // stay as the base made them and the call goes on.
    if (ReadOwn(g, kSCCleanApertureType, &aperture) == kErrNone)
        if (VYStatus err = ICMCompressionSessionOptionsSetProperty(
                options, kVYSessionOptionsClass,
                kVYSessionOptionCleanAperture, sizeof aperture, &aperture))
            return fail(err);
    PixelAspect aspect{};
    // Handled like the aperture: a failed read only skips the step, while a failed set ends the
    // call.
    if (ReadOwn(g, kSCPixelAspectType, &aspect) == kErrNone)
        if (VYStatus err = ICMCompressionSessionOptionsSetProperty(
                options, kVYSessionOptionsClass,
                kVYSessionOptionPixelSpacing, sizeof aspect, &aspect))
            return fail(err);
    *out = options;
    return kErrNone;
}

}  // namespace stdvideo
