// The video of a DV stream export: fetching, pass-through and the repeat rule.
#include "export/formats/dv/dv_frame_source.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/memory/memory.h"

namespace dvexport {

namespace {

constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kLetterbox = FourCC("lett");
constexpr OSType kTrim = FourCC("trim");
constexpr size_t kVAUXControlEven = 453;  // VAUX block 2, pack 10
constexpr size_t kVAUXControlOdd = 248;   // VAUX block 0, pack 1
constexpr uint8_t kVAUXSourceControl = 0x61;

// The pixel aspect ratio a source passed through must have when a scaling mode is chosen.
ImageDescriptionPixelAspectRatio ExpectedRatio(bool ntsc, bool wide) {
    if (ntsc) return wide ? ImageDescriptionPixelAspectRatio{40, 33} : ImageDescriptionPixelAspectRatio{10, 11};
    return wide ? ImageDescriptionPixelAspectRatio{118, 81} : ImageDescriptionPixelAspectRatio{59, 54};
}

bool PassesThrough(Handle description, const VideoSettings& settings) {
    if (GetHandleSize(description) < static_cast<Size>(kIDCodecType + 4)) return false;
    if (LoadBE32(*description + kIDCodecType) != OutputCodecType(settings.ntsc, settings.format)) return false;
    if (settings.scalingMode != kLetterbox && settings.scalingMode != kTrim) return true;
    ImageDescriptionPixelAspectRatio ratio{};
    if (ICMImageDescriptionGetProperty(reinterpret_cast<ImageDescriptionHandle>(description),
                                       kImageDescriptionPropertyClass, FourCC("pasp"), sizeof ratio, &ratio,
                                       nullptr) != kErrNone)
        return true;  // no ratio: taken as the system's own
    const ImageDescriptionPixelAspectRatio want = ExpectedRatio(settings.ntsc, settings.wide);
    return ratio.hSpacing == want.hSpacing && ratio.vSpacing == want.vSpacing;
}

}  // namespace

OSType OutputCodecType(bool ntsc, OSType format) {
    if (format == kFormatDVCPRO50) return ntsc ? FourCC("dv5n") : FourCC("dv5p");
    if (ntsc) return FourCC("dvc ");
    return format == kFormatDVCPRO ? FourCC("dvpp") : FourCC("dvcp");
}

void PatchFrameHeaders(uint8_t* frame, const VideoSettings& settings) {
    const size_t sequences = SequencesPerChannel(settings.ntsc);
    const size_t channels = settings.format == kFormatDVCPRO50 ? 2 : 1;
    for (size_t c = 0; c < channels; ++c) {
        for (size_t s = 0; s < sequences; ++s) {
            uint8_t* pack = frame + c * ChannelSize(settings.ntsc) + s * kDIFSequenceSize +
                            ((s & 1) ? kVAUXControlOdd : kVAUXControlEven);
            if (pack[0] != kVAUXSourceControl) continue;
            pack[2] = static_cast<uint8_t>((pack[2] & ~7) | (settings.wide ? 2 : 0));
            pack[3] = static_cast<uint8_t>(settings.progressive ? (pack[3] & ~0x10) : (pack[3] | 0x10));
        }
    }
    const uint8_t ap = settings.format == kFormatDV ? 0 : 1;
    for (size_t s = 0; s < sequences; ++s)
        for (size_t b = 4; b < 8; ++b) {
            uint8_t& v = frame[s * kDIFSequenceSize + b];
            v = static_cast<uint8_t>((v & ~7) | ap);
        }
}

VYStatus GetDVCVideoFrame(DVVideoSource* s, const VideoSettings& settings, TimeValue time, Handle frame) {
    if (s->getDataProc == nullptr || frame == nullptr) return kErrParam;
    // The previous frame still covers this time (one unit short counts at fine time scales).
    const TimeValue tolerance = s->sourceTimeScale >= 600 ? 1 : 0;
    if (time + tolerance < s->lastFrameEnd && GetHandleSize(frame) > 0) return kErrNone;

    SourceDataRequest p{};
    p.recordSize = kSourceDataRequestShortSize;
    p.sourceTimeScale = s->sourceTimeScale;
    p.requestedTime = time;
    p.durationPerSample = 1;
    if (VYStatus err = s->getDataProc(s->refCon, &p)) return err;
    if (p.descriptionType != kVideoType || p.description == nullptr) return kErrParam;

    if (s->description == nullptr || p.descriptionSeed != s->lastDescriptionSeed) {
        if (s->description != nullptr) DisposeHandle(s->description);
        s->description = nullptr;
        if (VYStatus err = VYrHandToHand(p.description, &s->description)) return err;
        s->passThrough = PassesThrough(s->description, settings);
        s->lastDescriptionSeed = p.descriptionSeed;
    }
    if (!s->passThrough) return kErrCodecUnimplemented;

    const size_t size = FrameSize(settings.ntsc, settings.format);
    if (p.dataPtr == nullptr || p.dataSize != size) return kErrCodecBadData;
    SetHandleSize(frame, static_cast<Size>(size));
    if (VYStatus err = MemError()) return err;
    std::memcpy(*frame, p.dataPtr, size);
    PatchFrameHeaders(reinterpret_cast<uint8_t*>(*frame), settings);
    s->lastFrameEnd = p.actualTime + p.durationPerSample;
    return kErrNone;
}

void ReleaseVideoState(DVVideoSource* s) {
    if (s->description != nullptr) DisposeHandle(s->description);
    s->description = nullptr;
    s->lastFrameEnd = 0;
    s->lastDescriptionSeed = 0;
    s->passThrough = false;
}

}  // namespace dvexport
