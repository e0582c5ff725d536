// The video channel's getters and simple setters, the channel information, the data-rate estimate
// and the preview frame-rate property.
#include <algorithm>
#include <cstring>

#include "SeqGrab/video/sg_video_internal.h"
#include "host/core/fixmath.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"

namespace {

// A null source is a valid empty value and yields a null copy with no error. Otherwise the copy is
// a new handle that belongs to the caller.
VYStatus CopyHandle(Handle from, Handle* to) {
    *to = nullptr;
    if (from == nullptr) return kErrNone;
    return VYrHandToHand(from, to);
}

}  // namespace

// A null output pointer is tolerated: nothing is written and the call still succeeds. Some other
// getters, such as the one for the matrix, return kErrParam instead.
VYStatus SGVideoGetChannelUsage(SGVideoRecord* r, int32_t* usage) {
    if (usage) *usage = static_cast<int32_t>(r->usage);
    return kErrNone;
}

VYStatus SGVideoGetChannelBounds(SGVideoRecord* r, Rect* bounds) {
    if (bounds) *bounds = r->channelBounds;
    return kErrNone;
}

VYStatus SGVideoGetChannelPlayFlags(SGVideoRecord* r, int32_t* flags) {
    if (flags) *flags = static_cast<int32_t>(r->playFlags);
    return kErrNone;
}

VYStatus SGVideoGetFrameRate(SGVideoRecord* r, Fixed* rate) {
    if (rate) *rate = r->frameRate;
    return kErrNone;
}

// Zero is accepted and only negative rates are refused. The digitizer gets the rate only for a
// live grab and -1 otherwise, while the record keeps the client's value. It is stored before
// SGVideoUpdateFrameRate so that a running recording can pick it up.
VYStatus SGVideoSetFrameRate(SGVideoRecord* r, Fixed rate) {
    if (rate < 0) return kErrParam;
    r->frameRate = rate;
    if (r->digitizer) VDSetFrameRate(r->digitizer, r->liveGrab ? rate : -1);
    if (r->recording) SGVideoUpdateFrameRate(r);
    return kErrNone;
}

VYStatus SGVideoGetVideoRect(SGVideoRecord* r, Rect* rect) {
    if (rect) *rect = r->videoRect;
    return kErrNone;
}

VYStatus SGVideoGetVideoCompressorType(SGVideoRecord* r, OSType* type) {
    if (type) *type = r->compressorType;
    return kErrNone;
}

VYStatus SGVideoChannelGetRequestedDataRate(SGVideoRecord* r, int32_t* rate) {
    if (rate) *rate = r->requestedDataRate;
    return kErrNone;
}

VYStatus SGVideoGetPreferredPacketSize(SGVideoRecord* r, int32_t* size) {
    if (size) *size = r->preferredPacketSize;
    return kErrNone;
}

VYStatus SGVideoGetChannelMatrix(SGVideoRecord* r, MatrixRecord* m) {
    if (m == nullptr) return kErrParam;
    *m = r->channelMatrix;
    return kErrNone;
}

// Hands out a copy that the caller must dispose of. A channel without a clip gives a null region
// and no error, so callers have to test the region as well as the status.
VYStatus SGVideoGetChannelClip(SGVideoRecord* r, RgnHandle* clip) {
    if (clip == nullptr) return kErrNone;
    *clip = nullptr;
    if (r->userClip == nullptr) return kErrNone;
    RgnHandle copy = NewRgn();
    if (copy == nullptr) return kErrMemFull;
    CopyRgn(r->userClip, copy);
    // CopyRgn returns no status, so its failure is read from PWError straight afterwards, and the
    // partial copy is freed.
    if (VYStatus err = PWError()) {
        DisposeRgn(copy);
        return err;
    }
    *clip = copy;
    return kErrNone;
}

// Fills the caller's own handle, resizing it to fit. Before a description exists the answer is
// kErrSGNotYet, even for a null handle.
VYStatus SGVideoGetChannelSampleDescription(SGVideoRecord* r, Handle description) {
    if (r->sampleDescription == nullptr) return kErrSGNotYet;
    if (description == nullptr) return kErrParam;
    const long size = GetHandleSize(r->sampleDescription);
    SetHandleSize(description, size);
    // The copy is made only after the resize is known to have worked, as the old block may be too
    // small.
    if (VYStatus err = MemError()) return err;
    std::memcpy(*description, *r->sampleDescription, static_cast<size_t>(size));
    return kErrNone;
}

VYStatus SGVideoGetChannelTimeScale(SGVideoRecord* r, VYTimeScale* scale) {
    if (scale == nullptr) return kErrParam;
    *scale = 0;
    // The output is already 0 here, so a caller that ignores the status sees 0 rather than a stale
    // scale.
    if (r->timeScale == 0) return kErrSGNotYet;
    *scale = r->timeScale;
    return kErrNone;
}

VYStatus SGVideoGetChannelMaxFrames(SGVideoRecord* r, int32_t* frames) {
    // All negative limits read back as -1: a stored -5 is reported as -1, while 0 and above pass
    // unchanged.
    if (frames) *frames = std::max(r->maxFrames, -1);
    return kErrNone;
}

VYStatus SGVideoSetChannelMaxFrames(SGVideoRecord* r, int32_t frames) {
    // The limit is accepted only once the channel is prepared for recording, or for a preview that
    // must draw its frames.
    if (!r->preparedForRecord && !(r->preparedForPreview && r->mustDrawFrames)) return kErrSGWrongMode;
    r->maxFrames = frames;
    return kErrNone;
}

VYStatus SGVideoSetChannelRefCon(SGVideoRecord* r, int32_t refCon) {
    r->refCon = refCon;
    return kErrNone;
}

VYStatus SGVideoGetChannelRefCon(SGVideoRecord* r, int32_t* refCon) {
    if (refCon == nullptr) return kErrParam;
    *refCon = r->refCon;
    return kErrNone;
}

VYStatus SGVideoGetSrcVideoBounds(SGVideoRecord* r, Rect* bounds) {
    if (r->digitizer == nullptr || bounds == nullptr) return kErrParam;
    // Asked of the digitizer on each call, for the input standard in use, rather than taken from
    // the bounds cached in the record.
    return VDGetActiveSrcRect(r->digitizer, SGVideoInputStandard(r), bounds);
}

VYStatus SGVideoGetVideoDigitizerComponent(SGVideoRecord* r, ComponentInstance* digitizer) {
    if (digitizer) *digitizer = r->digitizer;
    return kErrNone;
}

VYStatus SGVideoChannelSetRequestedDataRate(SGVideoRecord* r, int32_t rate) {
    // An unchanged rate returns here, so the digitizer is told only about real changes.
    if (rate == r->requestedDataRate) return kErrNone;
    r->requestedDataRate = rate;
    if (r->digitizer) VDSetDataRate(r->digitizer, rate);
    return kErrNone;
}

VYStatus SGVideoChannelSetCodecSettings(SGVideoRecord* r, Handle settings) {
    Handle copy = nullptr;
    // The copy is made before the old settings are freed, so a failed copy leaves them intact. A
    // null handle clears the settings.
    if (VYStatus err = CopyHandle(settings, &copy)) return err;
    DisposeHandle(r->codecSettings);
    r->codecSettings = copy;
    return kErrNone;
}

// The caller receives its own copy to dispose of, or null when no settings are stored.
VYStatus SGVideoChannelGetCodecSettings(SGVideoRecord* r, Handle* settings) {
    if (settings == nullptr) return kErrParam;
    return CopyHandle(r->codecSettings, settings);
}

VYStatus SGVideoChannelSetDataSourceName(SGVideoRecord* r, ConstStringPtr name, int16_t script) {
    // The name is a length byte followed by its characters, so "abc" takes 4 bytes and the longest
    // name 256. A null name changes only the script.
    if (name) std::memcpy(r->dataSourceName, name, size_t(name[0]) + 1);
    r->dataSourceScript = script;
    return kErrNone;
}

VYStatus SGVideoChannelGetDataSourceName(SGVideoRecord* r, StringPtr name, int16_t* script) {
    // The length is not passed in, so the caller's buffer must have room for the stored name and
    // its length byte, up to 256 bytes.
    if (name) std::memcpy(name, r->dataSourceName, size_t(r->dataSourceName[0]) + 1);
    if (script) *script = r->dataSourceScript;
    return kErrNone;
}

VYStatus SGVideoSetPreferredPacketSize(SGVideoRecord* r, int32_t size) {
    r->preferredPacketSize = size;
    if (r->compressSequence) SetCSequencePreferredPacketSize(r->compressSequence, size);
    ComponentInstance digitizer = nullptr;
    // The digitizer is asked of the target instead of read from the record, so a component that
    // overrides this channel can supply its own. If none comes back, only the record and an open
    // compression sequence get the size.
    SGGetVideoDigitizerComponent(r->target, &digitizer);
    if (digitizer) VDSetPreferredPacketSize(digitizer, size);
    return kErrNone;
}

// Rereads what the record caches about the digitizer. If either query fails, the digitizer is
// closed and cleared, and the channel goes on as one without a digitizer.
VYStatus SGVideoVideoDigitizerChanged(SGVideoRecord* r) {
    if (r->digitizer == nullptr) return kErrNone;
    r->panelLayoutStale = 1;
    VYStatus err = VDGetDigitizerInfo(r->digitizer, &r->digitizerInfo);
    if (err == kErrNone) err = SGGetSrcVideoBounds(r->target, &r->sourceVideoBounds);
    if (err != kErrNone) {
        CloseComponent(r->digitizer);
        r->digitizer = nullptr;
    }
    return err;
}

VYStatus SGVideoGetVideoBottlenecks(SGVideoRecord* r, VideoBottles* bottlenecks) {
    if (bottlenecks == nullptr) return kErrParam;
    // procCount is the caller's capacity on entry and the number filled on return. A larger count
    // is cut to the table's size, and a smaller one gets just its first entries.
    if (bottlenecks->procCount > kSGVideoBottleneckCount) bottlenecks->procCount = kSGVideoBottleneckCount;
    for (int i = 0; i < bottlenecks->procCount; ++i) bottlenecks->procs[i] = r->bottlenecks[i];
    return kErrNone;
}

VYStatus SGVideoGetCompressBuffer(SGVideoRecord* r, int16_t* depth, Rect* rect) {
    if (depth) *depth = r->compressBufferDepth;
    if (rect) *rect = r->compressBufferRect;
    return kErrNone;
}

VYStatus SGVideoGetBufferInfo(SGVideoRecord* r, int16_t buffer, PixMapHandle* pixMap, Rect* bounds, GWorldPtr* world,
                              Rect* compressRect) {
    // The index must lie below both the buffers in use and the fixed size of the array.
    if (buffer < 0 || buffer >= r->bufferCount || buffer >= kSGVideoBufferCount) return kErrParam;
    if (!r->preparedForPreview && !r->preparedForRecord) return kErrSGWrongMode;
    const SGVideoBuffer& b = r->buffers[buffer];
    // The pixel map and the world are the channel's own, not copies, so the caller must not
    // dispose of them.
    if (pixMap) *pixMap = b.pixMap;
    if (bounds) *bounds = b.bounds;
    if (world) *world = b.compressGWorld;
    if (compressRect) *compressRect = b.compressRect;
    return kErrNone;
}

VYStatus SGVideoGetUseScreenBuffer(SGVideoRecord* r, Boolean* use) {
    // The record keeps the opposite sense, hence the negation.
    if (use) *use = !r->dontUseScreenBuffer;
    return kErrNone;
}

VYStatus SGVideoGetChannelInfo(SGVideoRecord* r, int32_t* info) {
    if (info == nullptr) return kErrParam;
    int32_t value = kSGChannelInfoVisual | kSGChannelInfoDiscreteSamples;
    int32_t in = 0, out = 0;
    // The live bit counts only for a digitizer that compresses and whose flags could be read.
    if (r->digitizer && r->digitizerCompresses && VDGetCurrentFlags(r->digitizer, &in, &out) == kErrNone &&
        (out & kVYDigiCurrentLive))
        value += 8;
    // Direct play-through: the digitizer draws into the window itself.
    bool direct;
    // A compressing digitizer is direct only if it also plays through. Otherwise the first buffer
    // decides, and it is consulted only when there is at least one.
    if (r->digitizerCompresses) direct = r->playThroughWhileCompressing;
    else direct = (r->bufferCount > 0 && r->buffers[0].kind == 0) || r->screenBufferFirst;
    if (!direct) value += 0x10;
    *info = value;
    return kErrNone;
}

// The bytes a second the channel will write: measured while recording, else the digitizer's own
// figure, else an estimate from its image description, else from the last compressed frame.
VYStatus SGVideoGetDataRate(SGVideoRecord* r, int32_t* bytesPerSecond) {
    if (bytesPerSecond == nullptr) return kErrParam;
    if (r->recording && r->bytesRecorded != 0 && r->timeBase) {
        // Time is read in eighths of a second, so a rate is available before the first full
        // second. 1,000,000 bytes after 20 eighths give 50,000 per eighth, or 400,000 a second.
        // Before the first eighth has passed, the estimates below are used, which also avoids
        // dividing by zero.
        const TimeValue eighths = GetTimeBaseTime(r->timeBase, 8, nullptr);
        if (eighths > 0) {
            *bytesPerSecond = static_cast<int32_t>(std::min<uint64_t>(uint64_t(r->bytesRecorded / uint32_t(eighths)) * 8,
                                                                      0x7FFFFFFF));
            return kErrNone;
        }
    }
    *bytesPerSecond = 0;
    int32_t msPerFrame = 0, digitizerBytes = 0;
    Fixed fps = 0;
    // A failed query may have left some values set, so all three are returned to zero, which the
    // code below reads as unknown.
    if (r->digitizer == nullptr || VDGetDataRate(r->digitizer, &msPerFrame, &fps, &digitizerBytes) != kErrNone)
        msPerFrame = 0, fps = 0, digitizerBytes = 0;
    // A digitizer that answers whole frames a second is read as such.
    if (fps >= 1 && fps <= 59) fps <<= 16;
    // The digitizer's figure is used only if it compresses, since otherwise its output is not what
    // the channel writes. A non-zero figure without compression goes on to the software estimate,
    // with the frame time and rate still in use.
    if (digitizerBytes != 0) {
        if (r->digitizerCompresses) {
            *bytesPerSecond = digitizerBytes;
            return kErrNone;
        }
    } else if (r->digitizerCompresses && r->digitizerImageDescription) {
        ImageDescriptionFields f{};
        if (GetImageDescriptionFields(r->digitizerImageDescription, &f) == kErrNone) {
            int64_t depth = f.depth;
            // Depths above 32 denote grey scale, so 40 means 8 bits a pixel. A depth of 24 is then
            // counted as 32, as such pixels take four bytes.
            if (depth > 32) depth -= 32;
            if (depth == 24) depth = 32;
            // A rate below one frame a second, including the 0 of a failed query, is replaced by
            // 30.
            if (fps < 0x10000) fps = 30 << 16;
            // With no depth in the description, the pixel format's bits are looked up by type, and
            // 32 is assumed if that gives nothing.
            if (depth == 0) {
                OSType type = f.cType == FourCC("yuv2") ? FourCC("yuvu") : f.cType;
                ICMPixelFormatInfo info{};
                info.size = sizeof info;
                depth = ICMGetPixelFormatInfo(type, &info) == kErrNone ? info.bitsPerPixel[0] : 0;
                if (depth == 0) depth = 32;
            }
            // 64-bit: large frames at high rates pass 2^31 in 32 bits.
            const int64_t frameBytes = depth * f.width * f.height / 8;
            // The rate has 16 fraction bits, which the shift removes. A 640 by 480 frame at 16
            // bits is 614,400 bytes, and at 30 frames gives 18,432,000 a second.
            const int64_t rate = (frameBytes * int64_t(fps)) >> 16;
            *bytesPerSecond = static_cast<int32_t>(std::clamp<int64_t>(rate, 0, 0x7FFFFFFF));
            return kErrNone;
        }
    }
    // Software compression: the last compressed frame's block at the rate compression allows.
    if (r->slotData[0] == nullptr) return kErrSGNotYet;
    if (msPerFrame == 0) msPerFrame = 66;
    // The default is written to the record, so this getter changes state and later calls see 66 as
    // well.
    if (r->compressionTime == 0) r->compressionTime = 66;
    // Frame time and compression time add up, and the division keeps whole frames only: 66 and 66
    // ms give 1000 / 132 = 7 frames. A total above 1000 ms gives 0, and so a data rate of 0.
    Fixed rate = static_cast<Fixed>(1000 / (int64_t(msPerFrame) + r->compressionTime)) << 16;
    // A known digitizer rate can only lower the estimate, and 30 frames is the ceiling in any
    // case.
    if (fps != 0 && fps < rate) rate = fps;
    rate = std::min<Fixed>(rate, 30 << 16);
    // This is the size of the allocated block. One of 20,000 bytes at 7 frames gives 140,000 a
    // second.
    const int64_t blockBytes = GetPtrSize(r->slotData[0]);
    *bytesPerSecond = static_cast<int32_t>(std::clamp<int64_t>((blockBytes * int64_t(rate)) >> 16, 0, 0x7FFFFFFF));
    return kErrNone;
}

VYStatus SGVideoGetComponentPropertyInfo(SGVideoRecord*, ComponentPropertyClass c, ComponentPropertyID id,
                                         ComponentValueType* type, ByteCount* size, UInt32* flags) {
    // One class and ID pair is known here, and the setter and getter below apply the same test
    // before looking at size or value.
    if (c != kSGVideoPropertyClass || id != kSGVideoPreviewFrameRate) return kErrPropertyNotSupported;
    if (type) *type = FourCC("long");
    if (size) *size = 4;
    if (flags) *flags = 10;
    return kErrNone;
}

VYStatus SGVideoSetComponentProperty(SGVideoRecord* r, ComponentPropertyClass c, ComponentPropertyID id,
                                     ByteCount size, const void* value) {
    if (c != kSGVideoPropertyClass || id != kSGVideoPreviewFrameRate) return kErrPropertyNotSupported;
    // The size must be exactly 4, whereas the getter also accepts a larger buffer and reports the
    // 4 bytes it used.
    if (size != 4 || value == nullptr) return kErrPropertySizeMismatch;
    // From now on the getter returns this value as it was given, with no range check, instead of
    // deriving one from previewInterval.
    r->previewRateSet = 1;
    std::memcpy(&r->previewRate, value, 4);
    return kErrNone;
}

VYStatus SGVideoGetComponentProperty(SGVideoRecord* r, ComponentPropertyClass c, ComponentPropertyID id,
                                     ByteCount size, void* value, ByteCount* used) {
    if (c != kSGVideoPropertyClass || id != kSGVideoPreviewFrameRate) return kErrPropertyNotSupported;
    if (size < 4 || value == nullptr) return kErrPropertySizeMismatch;
    int32_t rate;
    // A rate that was set wins. Otherwise 60 is divided by the interval and rounded to the nearest
    // whole number: 4 gives 62 / 4 = 15, and 7 gives 63 / 7 = 9. An interval of 0 is answered with
    // -1, which also keeps it out of the division.
    if (r->previewRateSet) rate = r->previewRate;
    else if (r->previewInterval == 0) rate = -1;
    else rate = static_cast<int32_t>((r->previewInterval / 2 + 60) / r->previewInterval);
    // Copied as bytes, so the caller's buffer need not be aligned for a 32-bit integer.
    std::memcpy(value, &rate, 4);
    if (used) *used = 4;
    return kErrNone;
}
