// The video channel's setters: usage, bounds, matrix, clip, play flags, video rectangle, compressor
// and compressor type, bottlenecks, compress buffer, screen-buffer use, the settings-change bracket
// and the user compressor list. A setting that changes what preparation builds re-prepares the
// channel at once; while the channel records, such settings are refused.
#include <algorithm>
#include <cstring>

#include "SeqGrab/video/sg_video_internal.h"
#include "host/core/endian.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"

namespace {

// The format-flag bit of a depth in a compression record.
uint32_t DepthBit(int16_t depth) {
    // Powers of two up to 32 serve as their own bit, so depth 16 gives 0x10; 24 and the depths
    // above 32 are given bits that clash with none of those. An unlisted depth, 0 among them,
    // gives 0, and SGVideoSetVideoCompressor then skips its search of the digitizer's list.
    switch (depth) {
    case 1: case 2: case 4: case 8: case 16: case 32: return static_cast<uint32_t>(depth);
    case 24: return 0x40;
    case 33: return 0x80;
    case 34: return 0x100;
    case 36: return 0x200;
    case 40: return 0x400;
    default: return 0;
    }
}

// The result points straight into the handle's block, so it is good only until that block moves or
// is disposed. There is no range check here; callers keep i below EntryCount.
const uint8_t* Entry(Handle list, long i) {
    return reinterpret_cast<const uint8_t*>(*list) + i * static_cast<long>(kVYDigiCompressionEntrySize);
}

// A null list counts as empty, which lets callers loop without testing for it. The division drops
// a partial entry at the end of the block.
long EntryCount(Handle list) {
    return list ? GetHandleSize(list) / static_cast<long>(kVYDigiCompressionEntrySize) : 0;
}

}  // namespace

// Setting the usage the channel already has returns before SGVideoReprepare, so repeated calls
// cost no new preparation.
VYStatus SGVideoSetChannelUsage(SGVideoRecord* r, int32_t usage) {
    if (r->recording) return kErrSGWrongMode;
    if (static_cast<uint32_t>(usage) == r->usage) return kErrNone;
    r->usage = static_cast<uint32_t>(usage);
    return SGVideoReprepare(r);
}

VYStatus SGVideoSetChannelBounds(SGVideoRecord* r, const Rect* bounds) {
    if (r->recording) return kErrSGWrongMode;
    if (bounds == nullptr) return kErrParam;
    r->channelBounds = *bounds;
    // The matrix is derived from the video rectangle and the new bounds, so the two stay in step.
    // SGVideoSetChannelMatrix goes the other way and derives the bounds from the matrix.
    RectMatrix(&r->channelMatrix, &r->videoRect, bounds);
    // An empty rectangle is not an error. Its bounds and matrix are stored, but play-through is
    // turned off and the channel is marked inactive instead of being prepared.
    if (EmptyRect(bounds)) {
        SGVideoPlayThroughOff(r);
        r->inactive = 1;
        return kErrNone;
    }
    return SGVideoReprepare(r);
}

// A null matrix means identity. The digitizer's capabilities are checked before anything is
// stored, so a refused matrix leaves the old matrix and bounds in place.
VYStatus SGVideoSetChannelMatrix(SGVideoRecord* r, const MatrixRecord* matrix) {
    if (r->recording) return kErrSGWrongMode;
    MatrixRecord m;
    if (matrix) m = *matrix;
    else SetIdentityMatrix(&m);
    const int32_t caps = r->digitizerInfo.outputCapabilityFlags;
    const int16_t type = GetMatrixType(&m);
    // Types 4 and 5 need the matrix capability. Type 6 is above 5 and also has bit 4 set, so a
    // perspective matrix needs both capabilities. A negative horizontal or vertical scale is a
    // flip and needs the matching mirror capability.
    if (((type & 4) && !(caps & kVYDigiOutMatrix)) || (type > 5 && !(caps & kVYDigiOutPerspective)) ||
        (m.matrix[0][0] < 0 && !(caps & kVYDigiOutMirrorHorizontal)) ||
        (m.matrix[1][1] < 0 && !(caps & kVYDigiOutMirrorVertical)))
        return kErrMatrixNotSupported;
    r->channelMatrix = m;
    Rect bounds = r->videoRect;
    TransformRect(&m, &bounds, nullptr);
    r->channelBounds = bounds;
    if (EmptyRect(&bounds)) {
        SGVideoPlayThroughOff(r);
        r->inactive = 1;
        return kErrNone;
    }
    return SGVideoReprepare(r);
}

// The channel keeps its own copy, so the caller still owns the region it passed. The old clip is
// released first; if the copy then fails, the channel is left with no user clip.
VYStatus SGVideoSetChannelClip(SGVideoRecord* r, RgnHandle clip) {
    if (r->recording) return kErrSGWrongMode;
    if (r->userClip) DisposeRgn(r->userClip);
    r->userClip = nullptr;
    if (clip) {
        RgnHandle copy = NewRgn();
        if (copy == nullptr) return kErrMemFull;
        CopyRgn(clip, copy);
        // CopyRgn returns no status, so its failure has to be read from PWError before the copy is
        // stored.
        if (VYStatus err = PWError()) {
            DisposeRgn(copy);
            return err;
        }
        r->userClip = copy;
    }
    return SGVideoReprepare(r);
}

// Unlike most setters here, this one is accepted while recording. The new flags are stored and the
// pacing recomputed, but the channel is not prepared again under a running recording.
VYStatus SGVideoSetChannelPlayFlags(SGVideoRecord* r, int32_t flags) {
    if (static_cast<uint32_t>(flags) == r->playFlags) return kErrNone;
    r->playFlags = static_cast<uint32_t>(flags);
    if (r->preparedForPreview || r->preparedForRecord) SGVideoComputePreviewPacing(r);
    if (r->recording) return kErrNone;
    return SGVideoReprepare(r);
}

VYStatus SGVideoSetVideoRect(SGVideoRecord* r, const Rect* rect) {
    if (r->recording) return kErrSGWrongMode;
    // Only a running preview is paused around the change. One that was paused before the call is
    // left alone, so it is not set running at the end.
    const bool pausedHere = r->previewing && !r->paused;
    if (pausedHere) SGPause(r->target, 1);
    Rect source{};
    VYStatus err = kErrNone;
    if (rect) source = *rect;
    else err = SGGetSrcVideoBounds(r->target, &source);
    // The digitizer must accept the rectangle before the channel's own fields change. The channel
    // bounds stay as they are, so a smaller source rectangle is scaled up to fill the same area.
    if (err == kErrNone && r->digitizer) err = VDSetDigitizerRect(r->digitizer, &source);
    if (err == kErrNone) {
        RectMatrix(&r->channelMatrix, &source, &r->channelBounds);
        r->videoRect = source;
        err = SGVideoReprepare(r);
    }
    if (pausedHere) err = SGPause(r->target, 0);
    return err;
}

VYStatus SGVideoSetVideoCompressor(SGVideoRecord* r, int16_t depth, CompressorComponent compressor, CodecQ spatial,
                                   CodecQ temporal, int32_t keyFrameRate) {
    // keyFrameRate holds the rate as asked for, which SGVideoGetVideoCompressor reports.
    // digitizerKeyFrameRate holds the rate in effect, which the code below may drop to 0.
    r->keyFrameRate = keyFrameRate;
    // During a recording only the qualities and the key frame rate may change, so the caller must
    // pass a null compressor and depth 0. The values go straight to the open compression sequence,
    // if there is one.
    if (r->recording) {
        if (compressor != nullptr || depth != 0) return kErrSGWrongMode;
        r->spatialQuality = spatial;
        r->temporalQuality = temporal;
        r->digitizerKeyFrameRate = keyFrameRate;
        VYStatus err = kErrNone;
        if (r->compressSequence) {
            err = SetCSequenceQuality(r->compressSequence, spatial, temporal);
            if (err == kErrNone && temporal != 0) err = SetCSequenceKeyFrameRate(r->compressSequence, keyFrameRate);
        }
        return err;
    }
    OSType type = r->compressorType;
    Component chosen = r->compressor;
    uint8_t fromDigitizer = r->useDigitizerCompression;
    bool codecPath = true;
    Component codec = compressor;
    // A null compressor keeps the present choice. A compressor already set is checked again with
    // the new depth and qualities; compression by the digitizer is kept without a codec check.
    if (compressor == nullptr) {
        if (r->compressor) codec = r->compressor;
        else if (r->useDigitizerCompression) codecPath = false;
    } else {
        // A digitizer record of the compressor's type, at that depth, lets the digitizer have it done.
        ComponentDescription d{};
        Handle list = GetComponentInfo(compressor, &d, nullptr, nullptr, nullptr) == kErrNone
                          ? SGVideoDigitizerCompressionTypes(r) : nullptr;
        const uint32_t bit = DepthBit(depth);
        // The first entry that names a codec, has the compressor's type and supports the depth
        // wins. The digitizer then takes over, so the channel's own compressor becomes null.
        for (long i = 0; i < EntryCount(list) && bit; ++i) {
            const uint8_t* e = Entry(list, i);
            if (LoadBE32(e + kVYDigiEntryCodec) == 0 || LoadBE32(e + kVYDigiEntryType) != d.componentSubType) continue;
            if (!(LoadBE32(e + kVYDigiEntryFormatFlags) & bit)) continue;
            if (temporal != 0 && !(LoadBE32(e + kVYDigiEntryCompressFlags) & kVYDigiCompressTemporal))
                temporal = 0, keyFrameRate = 0;
            chosen = nullptr;
            fromDigitizer = 1;
            type = LoadBE32(e + kVYDigiEntryType);
            codecPath = false;
            break;
        }
        DisposeHandle(list);
    }
    if (codecPath) {
        ComponentDescription d{};
        if (VYStatus err = GetComponentInfo(codec, &d, nullptr, nullptr, nullptr)) return err;
        CodecQ s = spatial, t = temporal;
        uint32_t time = 0;
        // The call is made for the qualities it hands back, not for the time. If a nonzero
        // temporal quality returns as 0, the codec has none to offer, and the temporal quality and
        // key frame rate are both dropped. Depth 0 is tried as 16.
        if (VYStatus err = GetCompressionTime(nullptr, nullptr, depth ? depth : 16, d.componentSubType, codec, &s, &t, &time))
            return err;
        if (temporal != 0 && t == 0) temporal = 0, keyFrameRate = 0;
        chosen = codec;
        fromDigitizer = 0;
        type = d.componentSubType;
    }
    // This comparison must come before the assignments, which overwrite the old values. Unchanged
    // settings are then stored again but cause no new preparation.
    const bool same = type == r->compressorType && chosen == r->compressor && fromDigitizer == r->useDigitizerCompression &&
                      depth == r->compressDepth && spatial == r->spatialQuality && temporal == r->temporalQuality &&
                      keyFrameRate == r->digitizerKeyFrameRate;
    r->compressorType = type;
    r->compressor = chosen;
    r->useDigitizerCompression = fromDigitizer;
    r->compressDepth = depth;
    r->spatialQuality = spatial;
    r->temporalQuality = temporal;
    r->digitizerKeyFrameRate = keyFrameRate;
    if (same) return kErrNone;
    return SGVideoReprepare(r);
}

VYStatus SGVideoSetVideoCompressorType(SGVideoRecord* r, OSType type) {
    if (r->recording) return kErrSGWrongMode;
    Handle list = SGVideoDigitizerCompressionTypes(r);
    const long n = EntryCount(list);
    OSType found = 0;
    // The search ends at the first nonzero type that fits. With type 0 any entry fits, so the
    // digitizer's first usable type becomes the default.
    for (long i = 0; i < n && !found; ++i) {
        const OSType t = LoadBE32(Entry(list, i) + kVYDigiEntryType);
        if (type == 0 || t == type) found = t;
    }
    DisposeHandle(list);
    VYStatus err = kErrNone;
    if (found) {
        r->compressorType = found;
        r->spatialQuality = kCodecNormalQuality;
        r->temporalQuality = 0;
        r->digitizerKeyFrameRate = 10;
        r->keyFrameRate = 10;
        // A null compressor together with this flag set is how the channel records that the
        // digitizer compresses. Both must be set before the call below, which also passes a null
        // compressor.
        r->compressor = nullptr;
        r->useDigitizerCompression = 1;
        err = SGSetVideoCompressor(r->target, 0, nullptr, kCodecNormalQuality, 0, 10);
    } else {
        int32_t flags = 0;
        if (r->grabber) SGGetFlags(r->grabber, &flags);
        CompressorComponent codec = nullptr;
        // Type 0 falls back to 'rpza' here. A controlled grab asks for the codec with the best
        // fidelity, any other grab for the fastest.
        err = FindCodec(type ? type : FourCC("rpza"), (flags & kSGFlagControlledGrab) ? BestFidelityCodec() : BestSpeedCodec(),
                        &codec, nullptr);
        // A type that only decompresses (such as '2vuy') has no compressor either: the channel
        // cannot record it, and saying so is better than recording in another format.
        if (err == kErrNone && codec == nullptr) err = kErrNoCodec;
        if (err == kErrNone) {
            r->useDigitizerCompression = 0;
            err = SGSetVideoCompressor(r->target, 0, codec, kCodecNormalQuality, 0, 10);
        }
    }
    // The saved codec settings are dropped whether or not the new choice succeeded.
    DisposeHandle(r->codecSettings);
    r->codecSettings = nullptr;
    return err;
}

// Each output pointer may be null, in which case that value is skipped.
VYStatus SGVideoGetVideoCompressor(SGVideoRecord* r, int16_t* depth, CompressorComponent* compressor, CodecQ* spatial,
                                   CodecQ* temporal, int32_t* keyFrameRate) {
    if (depth) *depth = r->compressDepth;
    if (spatial) *spatial = r->spatialQuality;
    if (temporal) *temporal = r->temporalQuality;
    if (keyFrameRate) *keyFrameRate = r->keyFrameRate;
    if (compressor) {
        *compressor = r->compressor;
        // A type the digitizer has a compressor do: that compressor, found by the record's type.
        if (*compressor == nullptr && r->useDigitizerCompression) {
            Handle list = SGVideoDigitizerCompressionTypes(r);
            for (long i = 0; i < EntryCount(list); ++i) {
                const uint8_t* e = Entry(list, i);
                if (LoadBE32(e + kVYDigiEntryType) != r->compressorType) continue;
                if (LoadBE32(e + kVYDigiEntryCodec) != 0) FindCodec(r->compressorType, AnyCodec(), compressor, nullptr);
                // Only the first entry of the type counts. If it names no codec, the result stays
                // null.
                break;
            }
            DisposeHandle(list);
        }
    }
    return kErrNone;
}

// Null clears the whole table. Otherwise the count is clamped to the table's size, and slots
// beyond the count keep the procedures they had.
VYStatus SGVideoSetVideoBottlenecks(SGVideoRecord* r, VideoBottles* bottlenecks) {
    if (r->recording) return kErrSGWrongMode;
    if (bottlenecks == nullptr) {
        std::fill(std::begin(r->bottlenecks), std::end(r->bottlenecks), nullptr);
    } else {
        const int count = std::clamp<int>(bottlenecks->procCount, 0, kSGVideoBottleneckCount);
        for (int i = 0; i < count; ++i) r->bottlenecks[i] = bottlenecks->procs[i];
    }
    // Preparation is repeated only if the last one was for recording; after any other the new
    // procedures are just stored.
    return r->lastPrepareForRecord ? SGVideoReprepare(r) : kErrNone;
}

// A null and an empty rectangle both turn the buffer off, but only null prepares the channel again
// at once. The depth and rectangle are cleared after that preparation, whenever the buffer is off.
VYStatus SGVideoSetCompressBuffer(SGVideoRecord* r, int16_t depth, const Rect* rect) {
    if (r->recording) return kErrSGWrongMode;
    VYStatus err = kErrNone;
    if (rect == nullptr) {
        r->useCompressBuffer = 0;
        err = SGVideoReprepare(r);
    } else if (EmptyRect(rect)) {
        r->useCompressBuffer = 0;
    } else {
        r->compressBufferDepth = depth;
        r->compressBufferRect = *rect;
        r->useCompressBuffer = 1;
        err = SGVideoReprepare(r);
    }
    if (!r->useCompressBuffer) {
        r->compressBufferRect = Rect{};
        r->compressBufferDepth = 0;
    }
    return err;
}

VYStatus SGVideoSetUseScreenBuffer(SGVideoRecord* r, Boolean use) {
    if (r->recording) return kErrSGWrongMode;
    // The field holds the opposite sense of the argument. Reducing it to 0 or 1 lets different
    // nonzero values of use compare as equal.
    const uint8_t dont = use ? 0 : 1;
    if (dont == r->dontUseScreenBuffer) return kErrNone;
    r->dontUseScreenBuffer = dont;
    return SGVideoReprepare(r);
}

// Bit 1 opens the bracket and bit 2 closes it, with the digitizer told of each. With both set, the
// open is handled first, so settingsChanging ends at 0.
VYStatus SGVideoSetChannelSettingsStateChanging(SGVideoRecord* r, uint32_t flags) {
    if (flags & 1) {
        r->settingsChanging = 1;
        if (r->digitizer) VDCaptureStateChanging(r->digitizer, 64);
    }
    if (flags & 2) {
        r->settingsChanging = 0;
        if (r->digitizer) VDCaptureStateChanging(r->digitizer, 128);
    }
    return kErrNone;
}

VYStatus SGVideoSetUserVideoCompressorList(SGVideoRecord* r, Handle list) {
    Handle copy = nullptr;
    // The copy is made before the old list is released, so a failure leaves the old list in place.
    // A null list clears the stored one.
    if (list)
        if (VYStatus err = VYrHandToHand(list, &copy)) return err;
    DisposeHandle(r->userCompressorList);
    r->userCompressorList = copy;
    return kErrNone;
}

// The caller receives a copy of its own to dispose. With no list stored, the call succeeds and
// hands back null.
VYStatus SGVideoGetUserVideoCompressorList(SGVideoRecord* r, Handle* list) {
    if (list == nullptr) return kErrParam;
    *list = nullptr;
    if (r->userCompressorList == nullptr) return kErrNone;
    return VYrHandToHand(r->userCompressorList, list);
}
