// The video export engine: a record's settings read from its source and the exporter (NuStartVideo),
// the passes, the finished track (NuStopVideo) and the releases.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "export/engine/output_track.h"
#include "export/engine/sound_engine.h"
#include "export/engine/video_internal.h"
#include "export/mpeg4/mp4_structures.h"
#include "host/components/components.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/icm/codec_lookup.h"
#include "host/memory/memory.h"
#include "host/movies/track_display.h"

namespace {

constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kAVCCodecType = FourCC("avc1");
constexpr OSType kCompressorType = FourCC("imco");
constexpr uint32_t kCodecCompressFlagMultiPass = 0x00100000;

// Asks the source (always as track 1). The source's procedure may write the value and then answer a
// failure (it hands the question to the exporter's defaults, which do so): the value stays written.
VYStatus AskSource(NuOutputTrack* t, OSType property, void* value) {
    // Without a procedure the value is not touched, so callers keep whatever they set beforehand.
    if (t->getPropertyProc == nullptr) return kErrParam;
    return t->getPropertyProc(t->refCon, 1, property, value);
}

// Carries the exporter's default procedure with its instance. Each question also passes the
// source's own procedure and refCon, which lets the exporter consult the source while it answers.
struct Defaults {
    NuDefaultPropertyProc proc;
    void* exporter;
    VYStatus Ask(NuOutputTrack* t, OSType property, void* value) const {
        if (proc == nullptr) return kErrParam;
        return proc(exporter, t->getPropertyProc, t->refCon, property, value);
    }
};

// Handle and container answers come as new objects the record takes over: a temporary first, so a
// failed call leaves what the record holds.
template <class Ask>
void TakeHandle(Handle* field, Ask&& ask) {
    // The status is not looked at: a non-null object alone decides that the field is replaced, and
    // only then is the old handle disposed.
    Handle h = nullptr;
    ask(&h);
    if (h != nullptr) {
        DisposeHandle(*field);
        *field = h;
    }
}
template <class Ask>
void TakeContainer(VYAtomContainer* field, Ask&& ask) {
    VYAtomContainer c = nullptr;
    ask(&c);
    if (c != nullptr) {
        VYDisposeAtomContainer(*field);
        *field = c;
    }
}

SInt32 WholePixels(Fixed v) {
    // Rounds to the nearest whole pixel: 479.75 (0x01DFC000) becomes 480.
    return FixRound(v);
}

bool IsBestRate(Fixed rate) {
    return rate == kNuBestFrameRate || rate == kNuBestFrameRateShort;
}

// The codec's best rate for a request of 0x7FFF0000 or 0x7FFF: the H.264 level's for 'avc1', none
// otherwise.
Fixed ResolveBestRate(const NuOutputTrack* t, Fixed rate) {
    if (!IsBestRate(rate)) return rate;
    // For 'avc1' the answer depends on the level and on the output size, so width and height must
    // be final before this is called.
    if (t->spatialSettings.codecType != kAVCCodecType) return 0;
    return AVCUtilsCalculateBestFrameRate(t->avcLevel, static_cast<UInt32>(WholePixels(t->width)),
                                          static_cast<UInt32>(WholePixels(t->height)));
}

// Fills the record from the exporter's configuration. It has to run before the source is asked, so
// that the source's answers can overwrite these.
void ReadDefaults(NuOutputTrack* t, const Defaults& d) {
    d.Ask(t, FourCC("dint"), &t->deinterlace);
    d.Ask(t, FourCC("wdth"), &t->width);
    d.Ask(t, FourCC("hegt"), &t->height);
    // A failed call may still have written something, so the codec type is cleared explicitly.
    // Type 0 then skips all the compression settings below.
    if (d.Ask(t, kSCSpatialSettingsType, &t->spatialSettings) != kErrNone) {
        t->spatialSettings.codecType = 0;
        t->codecManufacturer = 0;
    }
    if (t->spatialSettings.codecType != 0) {
        if (d.Ask(t, kSCTemporalSettingsType, &t->temporalSettings) != kErrNone)
            t->temporalSettings.temporalQuality = 0;
        // Without a configured data rate the default one applies, whereas a missing quality or
        // manufacturer becomes 0.
        if (d.Ask(t, kSCDataRateSettingsType, &t->dataRateSettings) != kErrNone)
            t->dataRateSettings.dataRate = kNuDefaultDataRate;
        if (d.Ask(t, kSCCodecManufacturerType, &t->codecManufacturer) != kErrNone) t->codecManufacturer = 0;
        TakeHandle(&t->codecSettings, [&](Handle* h) { d.Ask(t, kSCCodecSettingsType, h); });
        d.Ask(t, kSCPartialSyncIntervalType, &t->psfrSetting);
        d.Ask(t, kSCMultiPassEncodingType, &t->multiPassSettings);
        d.Ask(t, kSCFrameReorderingType, &t->allowFrameReordering);
        d.Ask(t, kSCDataRateLimitsType, &t->dataRateLimits);
        d.Ask(t, kSCStartEndFlagsType, t->endsSetting);
    }
    TakeContainer(&t->effectDescription, [&](VYAtomContainer* c) { d.Ask(t, FourCC("iflt"), c); });
    d.Ask(t, FourCC("trnc"), &t->allowTranscode);
    d.Ask(t, FourCC("chap"), &t->chapterTrack);
}

// Device mode: the frame-size table's entries at or above the export's frame rate set the size (the
// last such entry wins).
void ApplyFrameSizeTable(NuOutputTrack* t) {
    const NuFrameSizeTable* table = nullptr;
    if (AskSource(t, FourCC("isfr"), &table) != kErrNone || table == nullptr) return;
    Fixed rate = t->temporalSettings.frameRate;
    // No frame rate is set, so one is worked out from the frame count and the duration, or failing
    // a count, the source's maximum rate is used.
    if (rate == 0) {
        wide count{};
        if (AskSource(t, FourCC("frco"), &count) == kErrNone)
            t->frameCount = static_cast<UInt64>(WideToInt64(count));
        if (t->frameCount == 0) {
            AskSource(t, kSCMaxFrameRateType, &rate);
        } else if (t->duration > 0) {
            // Only a known duration gives a rate.
            rate = X2Fix(static_cast<double>(t->frameCount) * t->sourceTimeScale / t->duration);
        }
    }
    if (rate == 0) return;
    // The loop does not stop at the first match. With entries for 60, 30 and 15 fps in that order
    // and a rate of 24, both 60 and 30 qualify and the size for 30 stays.
    for (SInt32 i = 0; i < table->count; ++i) {
        const NuFrameSizeEntry& e = table->entries[i];
        if (e.frameRate >= rate) {
            t->width = e.width;
            t->height = e.height;
        }
    }
}

void FitOutputSize(NuOutputTrack* t) {
    // Other scaling modes keep the requested size as it is.
    if (t->scalingMode != FourCC("fitn") && t->scalingMode != FourCC("fit ")) return;
    Fixed sw = 0, sh = 0;
    AskSource(t, FourCC("swid"), &sw);
    AskSource(t, FourCC("shgt"), &sh);
    const SInt32 srcW = WholePixels(sw), srcH = WholePixels(sh);
    const SInt32 outW = WholePixels(t->width), outH = WholePixels(t->height);
    SInt32 w = outW, h = outH;
    if (t->scalingMode == FourCC("fitn")) {
        // A 320x240 source in a 640x480 output is exported at 320x240. Once either side of the
        // output is smaller than the source, the source is fitted inside it instead.
        if (outW >= srcW && outH >= srcH) {
            w = srcW;  // never enlarged
            h = srcH;
        } else {
            ISOUtils_CalculateFitWithinDimensions(srcW, srcH, outW, outH, &w, &h);
        }
    } else {
        // A source without a width or height has no proportions to fit, so the requested size
        // stays.
        if (srcW == 0 || srcH == 0) return;
        ISOUtils_CalculateFitWithinDimensions(srcW, srcH, outW, outH, &w, &h);
    }
    t->width = Long2Fix(w);
    t->height = Long2Fix(h);
}

// The settings only the compression-session path reads.
// A time scale in which one frame of the rate lasts a whole number of units: the scale itself when it
// does, N x 1000 for the rates N x 1000/1001, else the least multiple of the scale that does (30 fps
// in a scale of 1000 lasted 34 units, 29.41 fps: frames were lost). The scale itself when none fits.
VYTimeScale ExactScaleForRate(VYTimeScale scale, Fixed rate) {
    if (scale <= 0 || rate <= 0) return scale;
    // Scale and rate are both taken in 16.16, so a remainder of 0 means a whole number of units
    // per frame. At 30 fps a scale of 600 gives 20 units and is kept. The 64-bit type keeps the
    // shift from overflowing.
    const SInt64 units = SInt64{scale} << 16;
    if (units % rate == 0) return scale;
    // Finds the whole rate behind a 1000/1001 one: 29.97 fps is 1964115 in Fixed, which scaled by
    // 1001/1000 and rounded gives 30. The next test allows a difference of 1 for the rounding of
    // Fixed, and the scale becomes 30000.
    const SInt64 n = (SInt64{rate} * 1001 / 1000 + 0x8000) >> 16;
    if (n > 0 && std::llabs(n * 1000 * 65536 / 1001 - rate) <= 1 && n * 1000 <= INT32_MAX) {
        const VYTimeScale ntsc = static_cast<VYTimeScale>(n * 1000);
        return ntsc >= scale || ntsc % 1000 == 0 ? ntsc : scale;
    }
    // For 30 fps in a scale of 1000, a factor of 2 leaves a remainder and 3 does not, so the scale
    // becomes 3000 with 100 units to a frame. The search stops at 1000 times the scale or where
    // the result would no longer fit 32 bits.
    for (SInt64 k = 2; k <= 1000; ++k) {
        if (SInt64{scale} * k > INT32_MAX) break;
        if ((units * k) % rate == 0) return static_cast<VYTimeScale>(SInt64{scale} * k);
    }
    return scale;
}

// The track's times move to a scale that holds the rate's frame duration exactly (nothing has been
// timed yet but the duration).
void HoldRateExactly(NuOutputTrack* t, Fixed rate) {
    const VYTimeScale exact = ExactScaleForRate(t->sourceTimeScale, rate);
    // Once time has advanced, a new scale would give the positions already used another meaning. A
    // scale of 0 or less comes back unchanged and also leaves here, before it could be a divisor.
    if (exact == t->sourceTimeScale || t->currentTime != 0) return;
    // The duration is converted while the old scale is still in the record: 5000 units at 1000
    // become 15000 at 3000. A result too large for 32 bits is held at the maximum.
    t->duration = static_cast<TimeValue>(
        std::min<SInt64>(SInt64{t->duration} * exact / t->sourceTimeScale, INT32_MAX));
    t->sourceTimeScale = exact;
}

// The order matters here: the frame size is settled first, then the data rate that depends on it,
// then the frame rates, which may depend on the size and may change the time scale, and last the
// frame count, which uses that scale.
void ReadSessionSettings(NuOutputTrack* t) {
    t->compressionPreferences |= kNuSessionPreferences;
    const OSType codecType = t->spatialSettings.codecType;
    if (codecType != 0) {
        AskSource(t, kSCPartialSyncIntervalType, &t->psfrSetting);
        AskSource(t, kSCMultiPassEncodingType, &t->multiPassSettings);
        // Several passes are kept only if the compressor can be looked up and reports the ability;
        // otherwise the export runs with one.
        if (t->multiPassSettings.allowMultiPass) {
            CodecInfo info{};
            if (GetCodecInfo(&info, codecType, t->spatialSettings.codec) != kErrNone ||
                (CodecInfoCompressFlags(info) & kCodecCompressFlagMultiPass) == 0)
                t->multiPassSettings.allowMultiPass = 0;
        }
        // The source allows several passes but names no limit, so the maximum is used.
        // nextPassIsFinal was set to 1 by NuStartVideo and is taken back, which lets
        // NuStartVideoPass run analysis passes instead of skipping them.
        if (t->multiPassSettings.allowMultiPass && t->multiPassSettings.maxPassCount == 0) {
            t->nextPassIsFinal = 0;
            t->multiPassSettings.maxPassCount = kNuMaxPasses;
            t->passCount = kNuMaxPasses;
        }
        t->compressionPreferences |= kNuMultiPassPreferences;
        AskSource(t, kSCFrameReorderingType, &t->allowFrameReordering);
        // The limits are converted only when the source supplied them in this call and the check
        // asks for it.
        if (AskSource(t, kSCDataRateLimitsType, &t->dataRateLimits) == kErrNone &&
            checkIfDataRateLimitNeedsConversion())
            translateDataRateLimitToSize(&t->dataRateLimits);
        AskSource(t, kSCStartEndFlagsType, t->endsSetting);
    }
    if (t->deviceMode) ApplyFrameSizeTable(t);
    // No size was requested, so the source's own is used. This comes after the device table, which
    // may have set one, and before the fitting, which needs it.
    if (t->width == 0) AskSource(t, FourCC("swid"), &t->width);
    if (t->height == 0) AskSource(t, FourCC("shgt"), &t->height);
    FitOutputSize(t);
    if (t->deviceMode) {
        NuDataRateProcRecord rateProc{};
        if (AskSource(t, FourCC("vdri"), &rateProc) == kErrNone && rateProc.proc != nullptr) {
            // The procedure is given the fitted size in whole pixels. Only a positive answer
            // replaces the data rate already chosen.
            const SInt32 rate = rateProc.proc(rateProc.refCon, WholePixels(t->width), WholePixels(t->height));
            if (rate > 0) {
                t->dataRateSettings.dataRate = rate;
                // Bytes per second to kilobits per second is times 8 over 1000, that is, a
                // division by 125: 250000 becomes 2000.
                t->dataRateKbps = rate / 125;
            }
        }
    }
    if (codecType != 0) {
        Fixed maxRate = 0;
        AskSource(t, kSCMaxFrameRateType, &maxRate);
        maxRate = ResolveBestRate(t, maxRate);
        // May change sourceTimeScale, so it must come before minFrameDuration is computed in units
        // of that scale.
        if (maxRate > 0) HoldRateExactly(t, maxRate);
        // Rounded up, so that frames spaced by this duration never exceed the maximum rate. At a
        // scale of 3000 and 30 fps it is 100.
        if (maxRate > 0)
            t->minFrameDuration = static_cast<TimeValue>(
                std::ceil(static_cast<double>(t->sourceTimeScale) * 65536.0 / static_cast<double>(maxRate)));
        t->temporalSettings.frameRate = ResolveBestRate(t, t->temporalSettings.frameRate);
        // A maximum rate has already fixed the time scale, so the frame rate chooses it only when
        // there is no maximum.
        if (maxRate <= 0 && t->temporalSettings.frameRate > 0) HoldRateExactly(t, t->temporalSettings.frameRate);
        if (t->multiPassSettings.allowMultiPass) {
            const Fixed rate = t->temporalSettings.frameRate;
            // The count cannot be computed without both a duration and a rate. The source is then
            // asked for it, but only if neither a minimum frame duration nor a count is known.
            if (t->duration == 0 || rate == 0) {
                if (t->minFrameDuration == 0 && t->frameCount == 0) {
                    wide count{};
                    if (AskSource(t, FourCC("frco"), &count) == kErrNone)
                        t->frameCount = static_cast<UInt64>(WideToInt64(count));
                }
            } else if (t->duration > 0) {
                const TimeValue frameDuration = NuFrameDurationForRate(t->sourceTimeScale, rate);
                // Rounds up so that a partial last frame counts: 3050 units at 100 per frame give
                // 31 frames.
                t->frameCount = static_cast<UInt64>((static_cast<SInt64>(t->duration) + frameDuration - 1) /
                                                    frameDuration);
            }
        }
    }
    AskSource(t, FourCC("akff"), &t->honourKeyFrameRequests);
}

}  // namespace

// The result is truncated and lies between 1 and the 32-bit maximum, so callers can divide by it.
// A scale of 600 at 24 fps gives 25; a rate or scale of 0 or less gives 1.
TimeValue NuFrameDurationForRate(VYTimeScale scale, Fixed frameRate) {
    if (frameRate <= 0 || scale <= 0) return 1;
    const SInt64 d = (static_cast<SInt64>(scale) << 16) / frameRate;
    if (d < 1) return 1;
    return d > INT32_MAX ? INT32_MAX : static_cast<TimeValue>(d);
}

// Settings are layered: the exporter's defaults go in first and the source's answers over them, so
// a question the source leaves unanswered normally keeps the default. A null track is accepted and
// does nothing.
VYStatus NuStartVideo(NuOutputTrack* track, NuDefaultPropertyProc defaultsProc, void* exporter) {
    if (track == nullptr) return kErrNone;
    NuOutputTrack* t = track;
    const Defaults d{defaultsProc, exporter};

    // 1. The exporter's configured settings as defaults.
    if (AskSource(t, FourCC("ucfg"), &t->useExporterConfiguration) == kErrNone && t->useExporterConfiguration)
        ReadDefaults(t, d);

    // 2. The source's own answers override them.
    AskSource(t, FourCC("dint"), &t->deinterlace);
    if (t->deviceMode) {
        AskSource(t, FourCC("opti"), &t->allowOptimizations);
        AskSource(t, FourCC("sfmv"), &t->allowSingleFieldDecode);
    }
    AskSource(t, FourCC("wdth"), &t->width);
    AskSource(t, FourCC("hegt"), &t->height);
    AskSource(t, FourCC("twdt"), &t->trackWidth);
    AskSource(t, FourCC("thgt"), &t->trackHeight);
    AskSource(t, kSCPixelAspectType, t->pixelAspectRatio);
    AskSource(t, kSCCleanApertureType, t->cleanAperture);
    AskSource(t, kSCScalingModeType, &t->scalingMode);
    AskSource(t, FourCC("dscm"), &t->apertureScalingMode);
    AskSource(t, FourCC("srap"), &t->apertureMode);
    AskSource(t, FourCC("swid"), &t->sourceWidth);
    AskSource(t, FourCC("shgt"), &t->sourceHeight);

    // 3.
    if (t->apertureScalingMode == 0)
        t->apertureScalingMode = ISOUtils_GetDefaultScalingModeBasedOnApertureMode(t->apertureMode);

    // 4. A codec the source names replaces the configured one and its settings.
    if (AskSource(t, kSCSpatialSettingsType, &t->spatialSettings) == kErrNone) {
        // Quality, data rate and codec settings were meant for the configured codec, so they are
        // dropped before the source is asked for its own. Reading them earlier would lose the
        // source's answers.
        t->temporalSettings.temporalQuality = 0;
        t->dataRateSettings.dataRate = 0;
        DisposeHandle(t->codecSettings);
        t->codecSettings = nullptr;
    }
    if (t->spatialSettings.codecType != 0) {
        AskSource(t, kSCTemporalSettingsType, &t->temporalSettings);
        AskSource(t, kSCDataRateSettingsType, &t->dataRateSettings);
        AskSource(t, kSCCodecManufacturerType, &t->codecManufacturer);
    }

    // 5.
    t->dataRateKbps = t->dataRateSettings.dataRate / 125;

    // 6.
    TakeHandle(&t->codecSettings, [&](Handle* h) { AskSource(t, kSCCodecSettingsType, h); });
    TakeContainer(&t->effectDescription, [&](VYAtomContainer* c) { AskSource(t, FourCC("iflt"), c); });

    // 7.
    TimeRecord dura{};
    if (AskSource(t, FourCC("dura"), &dura) == kErrNone) {
        // Brought into the track's scale, because all later arithmetic combines the duration with
        // sourceTimeScale. A duration of 2 at a scale of 1 becomes 1200 at 600.
        if (dura.scale > 0 && t->sourceTimeScale > 0) ConvertTimeScale(&dura, t->sourceTimeScale);
        t->duration = static_cast<TimeValue>(dura.value.lo);
    }
    AskSource(t, FourCC("trnc"), &t->allowTranscode);

    // 8. The compressor; without one the record runs no pass of its own. Codec type 0 (copy every
    // frame) needs none: searched for, 0 would match any compressor.
    if (t->spatialSettings.codec == nullptr && t->spatialSettings.codecType != 0) {
        // A manufacturer of 0 leaves that field open, so a compressor of this type from any
        // manufacturer can be found.
        const ComponentDescription looking{kCompressorType, t->spatialSettings.codecType,
                                           t->codecManufacturer, 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        // This ends the setup without an error: the pass counts, the session settings and the
        // chapter question below are not reached.
        if (c == nullptr) return kErrNone;
        t->spatialSettings.codec = c;
    }

    // 9.
    t->nextPassIsFinal = 1;
    // One pass, the final one, is the starting assumption; ReadSessionSettings may raise it.
    t->passCount = 1;

    // 10.
    if (t->useCompressionSession) ReadSessionSettings(t);
    else if (t->spatialSettings.codecType != 0 && t->temporalSettings.frameRate > 0)
        HoldRateExactly(t, t->temporalSettings.frameRate);
    if (!t->useCompressionSession) NuFindMediaToCopy(t);

    // 11.
    AskSource(t, FourCC("chap"), &t->chapterTrack);
    return kErrNone;
}

double NuPercentPass(UInt32 passIndex, UInt32 passCount, Boolean isLastPass) {
    if (passCount == 1 || isLastPass) return 1.0;
    // passIndex counts from 1, and this check keeps both table accesses below within its
    // kNuMaxPasses entries.
    if (passIndex < 1 || passIndex > kNuMaxPasses) return 1.0;
    double before = 0;
    // Adds up the passes already finished; for the first pass the loop does not run and the sum is
    // 0.
    for (UInt32 i = 0; i + 1 < passIndex; ++i)
        before += kPassProgressIncrements[i];
    return kPassProgressIncrements[passIndex - 1] / (1.0 - before);
}

// Either readies this record for a pass or marks it as skipped. Records that do not use a
// compression session have no passes and return at once.
VYStatus NuStartVideoPass(NuOutputTrack* track, Boolean isLastPass) {
    if (track == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    if (!t->useCompressionSession) return kErrNone;
    // Each pass reads the source again from its beginning.
    t->currentTime = 0;
    t->lastDescriptionSeed = 0;  // the first frame starts a segment
    // The session is made at the first pass and reused by later ones, so what it learned in one
    // pass serves the next. Without a frame size none is made yet.
    if (t->compressionSession == nullptr && t->width != 0 && t->height != 0) {
        if (VYStatus err = setupCompressionSession(t, WholePixels(t->width), WholePixels(t->height)))
            return err;
    }
    if (isLastPass) {
        // The flags come from the previous pass; an encoder that reports it is not ready cannot be
        // made to output frames.
        if (t->passModeFlags & kNuPassModeNotReady) return kErrEncoderNotReady;
        t->skipPass = 0;
        t->passModeFlags |= kNuPassModeOutputFrames;
    } else if (t->nextPassIsFinal) {
        t->skipPass = 1;  // waits for the other records
    }
    if (t->skipPass) {
        // A skipped pass covers no progress, so its end is set to its start.
        t->passEndProgress = t->passStartProgress;
        return kErrNone;
    }
    // Counts only the passes this record really runs.
    ++t->passIndex;
    if (!t->multiPassSettings.allowMultiPass) {
        t->passEndProgress = 1.0;
        return kErrNone;
    }
    if (t->compressionSession != nullptr) {
        if (VYStatus err = ICMCompressionSessionBeginPass(t->compressionSession, t->passModeFlags, 0))
            return err;
    }
    NuSetPassEndProgress(t, isLastPass);
    return kErrNone;
}

// Closes what NuStartVideoPass opened, so it leaves early in the cases where that function began
// no session pass: no session in use, a skipped pass, or a single-pass export.
VYStatus NuStopVideoPass(NuOutputTrack* track, Boolean isLastPass) {
    if (track == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    if (!t->useCompressionSession || t->skipPass || !t->multiPassSettings.allowMultiPass) return kErrNone;
    if (t->compressionSession != nullptr) {
        if (VYStatus err = ICMCompressionSessionEndPass(t->compressionSession)) return err;
        if (!isLastPass) {
            Boolean done = false;
            ICMCompressionPassModeFlags next = 0;
            // One call may do only part of the work between passes, so it is repeated until the
            // session reports that it is done.
            while (!done) {
                if (VYStatus err =
                        ICMCompressionSessionProcessBetweenPasses(t->compressionSession, 0, &done, &next))
                    return err;
            }
            // Kept for the next NuStartVideoPass, which hands these flags to the session. If they
            // ask for output frames, the analysis is over and this record waits for the last pass.
            t->passModeFlags = next;
            if (next & kNuPassModeOutputFrames) t->nextPassIsFinal = 1;
            t->noSourceFrames = (next & kNuPassModeNoSourceFrames) ? 1 : 0;
        }
    }
    // The next pass continues the progress where this one ended.
    t->passStartProgress = t->passEndProgress;
    return kErrNone;
}

VYStatus NuStopVideo(NuOutputTrack* track, SInt32, DataHandler, wide*) {
    if (track == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    if (!t->useCompressionSession) {
        // A last sample is still held in the record. It is added before the queued references are
        // flushed, so that nothing it leaves in the queue is missed.
        if (t->pendingSize != 0) {
            const VYStatus err = rAddVideoMediaSampleReference(t, t->outputMedia, t->pendingOffset,
                                                               t->pendingSize, t->pendingDuration,
                                                               t->compressedDescription, 1, t->pendingFlags);
            // Cleared before the error check, so a second call cannot add the same sample again.
            t->pendingSize = 0;
            if (err) return err;
        }
        if (t->referenceCount != 0) {
            if (VYStatus err = NuFlushVideoReferences(t)) return err;
        }
    }
    // A source that gave no frame has neither track nor media: nothing to finish.
    if (t->outputTrack == nullptr || t->outputMedia == nullptr) return kErrNone;
    // Ends the edit session that prepareDestinationVideoTrack began; the samples must be in the
    // media before a part of it can be placed in the track.
    if (VYStatus err = EndMediaEdits(t->outputMedia)) return err;
    // Frames a compressor reordered are shown from the first display time on, which lies after the
    // first decode time; frames in display order from 0.
    TimeValue64 displayStart = 0;
    if (MediaContainsDisplayOffsets(t->outputMedia))
        GetMediaBoundaryTimes(t->outputMedia, nullptr, &displayStart, nullptr, nullptr, nullptr);
    TimeValue64 mediaDuration = GetMediaDisplayDuration(t->outputMedia);
    // A copy of part of a media shows that part (the references copied with it shown later are hidden).
    if (t->copyMedia != nullptr && t->copyDisplayDuration > 0)
        mediaDuration = std::min(mediaDuration, t->copyDisplayDuration);
    if (mediaDuration > 0) {
        // The track starts at 0 and plays at normal speed, showing the media from the first
        // display time. An empty media is not inserted at all.
        if (VYStatus err = InsertMediaIntoTrack(t->outputTrack, 0, displayStart, mediaDuration, Long2Fix(1)))
            return err;
    }
    if (t->trackType == kVideoType || t->isVideo) {
        Handle description = NewHandle(0);
        if (description != nullptr) {
            GetMediaSampleDescription(t->outputMedia, 1, description);
            // The description call reports its result through GetMoviesError, so the handle is
            // used only if that shows no error.
            if (GetMoviesError() == kErrNone)
                SetTrackApertureModeDimensionsUsingSampleDescription(t->outputTrack, description);
            DisposeHandle(description);
        }
        // A chapter track is there to be referred to and not to be shown, so it is disabled.
        if (t->chapterTrack) SetTrackEnabled(t->outputTrack, false);
    }
    return kErrNone;
}

// ---- Release ----

void cleanupVideo(NuOutputTrack* track) {
    // Releases the decoding, effect and buffering state of a track. Nearly every field is cleared
    // after its release, so a second call finds nothing left to free.
    if (track == nullptr) return;
    NuOutputTrack* t = track;
    if (t->compressor != nullptr) {
        CloseComponent(t->compressor);
        t->compressor = nullptr;
        t->compressedDescription = nullptr;  // the compressor's
    }
    // An effect description marks a track set up with an effect, so it must not be disposed before
    // this runs.
    if (t->effectDescription == nullptr) {
        if (t->decompressSequence != 0) CDSequenceEnd(t->decompressSequence);
        t->decompressSequence = 0;
    } else {
        // The sequence goes first, because it still refers to the time base, the descriptions and
        // the locked container released below.
        if (t->effectSequence != 0) CDSequenceEnd(t->effectSequence);
        t->effectSequence = 0;
        t->effectSource = nullptr;  // went with its sequence
        if (t->effectTimeBase != nullptr) DisposeTimeBase(t->effectTimeBase);
        t->effectTimeBase = nullptr;
        DisposeHandle(reinterpret_cast<Handle>(t->effectImageDescription));
        t->effectImageDescription = nullptr;
        DisposeHandle(reinterpret_cast<Handle>(t->effectSourceDescription));
        t->effectSourceDescription = nullptr;
        VYUnlockContainer(t->effectDescription);
        // A decompression sequence of a segment begun before the effect was set still goes.
        if (t->decompressSequence != 0) CDSequenceEnd(t->decompressSequence);
        t->decompressSequence = 0;
    }
    // The offscreen goes only after both sequences have ended, since they may draw into it.
    if (t->offscreen != nullptr) DisposeGWorld(t->offscreen);
    t->offscreen = nullptr;
    if (t->transcoder != nullptr) ImageTranscodeSequenceEnd(t->transcoder);
    t->transcoder = nullptr;
    DisposeHandle(reinterpret_cast<Handle>(t->transcodedDescription));
    t->transcodedDescription = nullptr;
    DisposeHandle(reinterpret_cast<Handle>(t->sourceDescription));
    t->sourceDescription = nullptr;
    if (t->sampleTable != nullptr) VYSampleTableRelease(t->sampleTable);
    t->sampleTable = nullptr;
    t->referenceCount = 0;
    t->batchBytes = 0;
    t->batchDuration = 0;
    DisposePtr(t->padBuffer);
    t->padBuffer = nullptr;
    t->padBufferSize = 0;
    t->chunkBytes = 0;
    t->nextChunkOffset = 0;
}

// The full video release: cleanupVideo plus the objects that live as long as the record's export.
void NuCleanupVideo(NuOutputTrack* track) {
    if (track == nullptr) return;
    NuOutputTrack* t = track;
    t->chunkBytes = 0;
    DisposePtr(reinterpret_cast<Ptr>(t->references));
    t->references = nullptr;
    t->referenceCapacity = 0;
    DisposePtr(t->padBuffer);
    // Cleared so that cleanupVideo does not dispose the same buffer again.
    t->padBuffer = nullptr;
    cleanupVideo(t);
    if (t->effectBufferPool != nullptr) FWPixelBufferPoolRelease(t->effectBufferPool);
    t->effectBufferPool = nullptr;
    // Must follow cleanupVideo, which unlocks this container and checks it to choose its branch.
    VYDisposeAtomContainer(t->effectDescription);
    t->effectDescription = nullptr;
    if (t->decompressionSession != nullptr) ICMDecompressionSessionRelease(t->decompressionSession);
    t->decompressionSession = nullptr;
    DisposePtr(t->sentinel);
    t->sentinel = nullptr;
    t->sentinelSize = 0;
    if (t->compressionSession != nullptr) {
        ICMCompressionSessionRelease(t->compressionSession);
        t->compressionSession = nullptr;
        t->compressedDescription = nullptr;  // the session's
    }
    if (t->compressionSessionOptions != nullptr)
        ICMCompressionSessionOptionsRelease(t->compressionSessionOptions);
    t->compressionSessionOptions = nullptr;
}

// Brings a record back to an empty state, for sound as well as video. The record's own memory
// stays with the caller.
void NuEmptyOutputTrack(NuOutputTrack* track) {
    if (track == nullptr) return;
    NuOutputTrack* t = track;
    DisposeHandle(reinterpret_cast<Handle>(t->sourceDescription));
    t->sourceDescription = nullptr;
    if (t->compressor != nullptr) {
        CloseComponent(t->compressor);
        t->compressor = nullptr;
        t->compressedDescription = nullptr;
    }
    NuCleanupVideo(t);
    NuCleanupSound(t);
    DisposeHandle(t->outputSoundDescription);
    t->outputSoundDescription = nullptr;
    DisposeHandle(t->codecSettings);
    t->codecSettings = nullptr;
    t->endOfData = 0;
    // The track and media are only forgotten, not disposed; they are part of the output movie.
    t->outputTrack = nullptr;
    t->outputMedia = nullptr;
    t->lastDescriptionSeed = 0;
    t->currentTime = 0;
}

void NuEmptyOutputTracks(Handle records) {
    if (records == nullptr || *records == nullptr) return;
    // The array is reached through a raw pointer while many objects are being disposed, so the
    // handle is locked for the loop. Restoring the saved state leaves a handle that the caller had
    // locked still locked.
    const SInt8 state = HGetState(records);
    HLock(records);
    const Size count = GetHandleSize(records) / static_cast<Size>(sizeof(NuOutputTrack));
    auto* array = reinterpret_cast<NuOutputTrack*>(*records);
    for (Size i = 0; i < count; ++i)
        NuEmptyOutputTrack(&array[i]);
    HSetState(records, state);
}

// Creates the output track and its media and opens the media for adding samples. The edit session
// stays open until NuStopVideo ends it.
VYStatus prepareDestinationVideoTrack(NuOutputTrack* track, Fixed trackWidth, Fixed trackHeight) {
    if (track == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    t->outputTrack = NewMovieTrack(t->outputMovie, trackWidth, trackHeight, 0);
    // NewMovieTrack and NewTrackMedia report failure through GetMoviesError, so it is read right
    // after each.
    if (VYStatus err = GetMoviesError()) {
        t->outputTrack = nullptr;
        return err;
    }
    // The media counts in the track's own units, so sample times need no conversion. The scale
    // must be final by now, which means after NuStartVideo has had the chance to change it.
    t->mediaTimeScale = t->sourceTimeScale;
    // The media's samples go where the movie keeps its data (the export's file).
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    GetMovieDefaultDataRef(t->outputMovie, &dataRef, &dataRefType);
    t->outputMedia = NewTrackMedia(t->outputTrack, kVideoType, t->mediaTimeScale, dataRef, dataRefType);
    // Disposed before the error check, so the reference is released whether or not the media was
    // made.
    DisposeHandle(dataRef);
    if (VYStatus err = GetMoviesError()) {
        // The track stays in the record, but with no media NuStopVideo returns before it tries to
        // finish either.
        t->outputMedia = nullptr;
        return err;
    }
    return BeginMediaEdits(t->outputMedia);
}
