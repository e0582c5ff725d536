// The compression-session path's session: configured through the standard video compression
// component and created once per record.
#include "export/engine/output_track.h"
#include "export/engine/video_internal.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/interfaces/stdcompression_glue.h"

namespace {

constexpr OSType kStdCompressionType = FourCC("scdi");
constexpr OSType kStdVideoSubType = FourCC("vide");
constexpr OSType kStdVideoPropertyClass = FourCC("scdv");

struct OwnedComponent {
    ComponentInstance c = nullptr;
    ~OwnedComponent() {
        if (c != nullptr) CloseComponent(c);
    }
};

// The options the configuration builds from the record's settings, in the configuration's order.
VYStatus CopyOptions(NuOutputTrack* t, ICMCompressionSessionOptionsRef* options) {
    OwnedComponent config;
    if (VYStatus err = OpenADefaultComponent(kStdCompressionType, kStdVideoSubType, &config.c)) return err;
    ComponentInstance c = config.c;
    if (VYStatus err = SCSetInfo(c, kSCPreferenceFlagsType, &t->compressionPreferences)) return err;
    if (VYStatus err = SCSetInfo(c, kSCSpatialSettingsType, &t->spatialSettings)) return err;
    if (VYStatus err = SCSetInfo(c, kSCTemporalSettingsType, &t->temporalSettings)) return err;
    if (t->dataRateSettings.dataRate != 0) {
        if (VYStatus err = SCSetInfo(c, kSCDataRateSettingsType, &t->dataRateSettings)) return err;
    }
    if (VYStatus err = SCSetInfo(c, kSCPixelAspectType, t->pixelAspectRatio)) return err;
    if (VYStatus err = SCSetInfo(c, kSCCleanApertureType, t->cleanAperture)) return err;
    if (VYStatus err = SCSetInfo(c, kSCScalingModeType, &t->scalingMode)) return err;
    if (VYStatus err = VYSetComponentProperty(c, kStdVideoPropertyClass, FourCC("dscm"), sizeof(OSType),
                                              &t->apertureScalingMode))
        return err;
    if (VYStatus err = SCSetInfo(c, kSCPartialSyncIntervalType, &t->psfrSetting)) return err;
    if (VYStatus err = SCSetInfo(c, kSCMultiPassEncodingType, &t->multiPassSettings)) return err;
    if (VYStatus err = SCSetInfo(c, kSCFrameReorderingType, &t->allowFrameReordering)) return err;
    if (VYStatus err = SCSetInfo(c, kSCDataRateLimitsType, &t->dataRateLimits)) return err;
    if (VYStatus err = SCSetInfo(c, kSCStartEndFlagsType, t->endsSetting)) return err;
    if (t->codecManufacturer != 0) SCSetInfo(c, kSCCodecManufacturerType, &t->codecManufacturer);
    if (t->temporaryStorage != nullptr) SCSetInfo(c, kSCMultiPassFolderType, t->temporaryStorage);
    if (VYStatus err = SCSetInfo(c, kSCCodecSettingsType, &t->codecSettings)) return err;
    if (VYStatus err = SCSetCompressFlags(c, 1)) return err;
    return SCCopyCompressionSessionOptions(c, options);
}

}  // namespace

VYStatus setupCompressionSession(NuOutputTrack* track, SInt32 width, SInt32 height) {
    if (track == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    ICMCompressionSessionOptionsRef options = nullptr;
    if (VYStatus err = CopyOptions(t, &options)) {
        ICMCompressionSessionOptionsRelease(options);
        return err;
    }
    if (t->frameCount != 0) {
        const SInt64 count = static_cast<SInt64>(t->frameCount);
        if (VYStatus err = ICMCompressionSessionOptionsSetProperty(
                options, kICMCompressionSessionOptionsPropertyClass,
                kICMCompressionSessionOptionsPropertyID_FrameCount, sizeof count, &count)) {
            ICMCompressionSessionOptionsRelease(options);
            return err;
        }
    }
    ICMEncodedFrameOutputRecord output{storeEncodedVideoFrame, t, nullptr};
    ICMCompressionSessionRef session = nullptr;
    if (VYStatus err = ICMCompressionSessionCreate(nullptr, width, height, t->spatialSettings.codecType,
                                                   t->sourceTimeScale, options, nullptr, &output, &session)) {
        ICMCompressionSessionOptionsRelease(options);
        return err;
    }
    if (t->multiPassSettings.allowMultiPass) {
        ICMCompressionPassModeFlags first = 0;
        ICMCompressionSessionSupportsMultiPass(session, &first);
        t->passModeFlags = first;
        t->noSourceFrames = (first & kNuPassModeNoSourceFrames) ? 1 : 0;
    }
    ImageDescriptionHandle description = nullptr;
    if (VYStatus err = ICMCompressionSessionGetProperty(session, kICMCompressionSessionPropertyClass,
                                                        kICMCompressionSessionPropertyID_ImageDescription,
                                                        sizeof description, &description, nullptr)) {
        ICMCompressionSessionRelease(session);
        ICMCompressionSessionOptionsRelease(options);
        return err;
    }
    t->compressedDescription = description;
    t->compressionSessionOptions = options;
    t->compressionSession = session;
    return kErrNone;
}

void NuSetPassEndProgress(NuOutputTrack* track, Boolean isLastPass) {
    NuOutputTrack* t = track;
    double share = 0;
    bool stated = false;
    if (t->compressionSession != nullptr) {
        Fixed fraction = 0;
        if (ICMCompressionSessionGetProperty(t->compressionSession, FourCC("h264"), FourCC("rpct"),
                                             sizeof fraction, &fraction, nullptr) == kErrNone) {
            share = Fix2X(fraction);
            stated = true;
        }
    }
    if (!stated) share = NuPercentPass(t->passIndex, t->passCount, isLastPass);
    t->passEndProgress = t->passStartProgress + (1.0 - t->passStartProgress) * share;
}
