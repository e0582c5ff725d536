// A video effect run over every exported frame: a decompression sequence whose data is the effect
// description and whose one source input ('srca') is the frame, drawing into the offscreen the
// compressor reads. Effects that change over time see the export position as a fraction of the
// source's duration.
#include <cstring>

#include "export/engine/output_track.h"
#include "export/engine/video_internal.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// The container atom of type 'src ' carries the input's name as its data, and the data source is
// later registered under the same 'srca'. That match is what ties the exported frame to the
// effect's input.
constexpr OSType kEffectSourceAtom = FourCC("src ");
constexpr OSType kEffectSourceName = FourCC("srca");
constexpr OSType kEffectTypeAtom = FourCC("what");
constexpr CodecQ kEffectAccuracy = 0x300;
constexpr GWorldFlags kEffectWorldFlags = 0x1000;
constexpr int32_t kFrameTimeHasVirtualTimes = 1;
constexpr VYStatus kErrAtomExists = kErrSpriteIDInUse;  // an atom of that type and ID is already there

// Moves the time base to the position held in effectFrameTime, with the duration as the scale, so
// the frame time must be filled in first. The time base runs at rate 0 and changes only when this
// sets it.
void SetTimeBaseFromFrameTime(NuOutputTrack* t) {
    if (t->effectTimeBase == nullptr) return;
    TimeRecord time{};
    time.value.hi = 0;
    time.value.lo = static_cast<UInt32>(t->effectFrameTime.value);
    time.scale = t->effectFrameTime.duration;
    SetTimeBaseTime(t->effectTimeBase, &time);
}

}  // namespace

// RGBBackColor acts on the current port, so the offscreen is made current for the fill and the
// caller's port and device come back at the end. A null colour goes straight to the plain erase.
void eraseGWorldWithColor(GWorldPtr offscreen, const RGBColor* colour) {
    if (offscreen == nullptr) return;
    if (colour == nullptr) {
        eraseGWorld(offscreen);
        return;
    }
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(offscreen, nullptr);
    RGBBackColor(colour);
    eraseGWorld(offscreen);
    // Selected again so that white lands in the offscreen, whichever port the erase left current.
    SetGWorld(offscreen, nullptr);
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBBackColor(&white);
    SetGWorld(port, device);
}

// On a failure, whatever was already made stays in the record for cleanupVideo to release.
// effectDescription must stay set until then, because cleanupVideo tells by it that there is an
// effect to take down.
VYStatus setupVideoEffect(NuOutputTrack* track, OSType effectType, OSType pixelFormat,
                          const Rect& rectangle) {
    if (track == nullptr || track->effectDescription == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    // 1.
    if (VYStatus err =
            VYNewGWorld(&t->offscreen, pixelFormat, &rectangle, nullptr, nullptr, kEffectWorldFlags)) {
        t->offscreen = nullptr;
        return err;
    }
    // The pixels stay locked from here on, since applyEffectToPixelBuffer reads them through the
    // raw base address.
    LockPixels(GetGWorldPixMap(t->offscreen));
    eraseGWorldWithColor(t->offscreen, nullptr);
    // 2. The effect's one source; a description that already names it is taken as it is.
    OSType name = 0;
    // Atom data is stored big-endian, so the name's bytes are the same on every host.
    StoreBE32(reinterpret_cast<UInt8*>(&name), kEffectSourceName);
    VYStatus err = VYInsertChild(t->effectDescription, kParentAtomIsContainer, kEffectSourceAtom, 1, 0,
                                 sizeof name, &name, nullptr);
    if (err != kErrNone && err != kErrAtomExists) return err;
    // 3.
    VYLockContainer(t->effectDescription);
    if ((err = ICMMakeImageDescriptionForEffect(effectType, &t->effectImageDescription))) {
        t->effectImageDescription = nullptr;
        return err;
    }
    // The description takes the size of the rectangle, so one running from 10 to 330 gives a width
    // of 320. The fields are big-endian, and applyEffectToPixelBuffer reads the height back from
    // here to limit its copy.
    UInt8* d = reinterpret_cast<UInt8*>(*t->effectImageDescription);
    StoreBE16(d + kIDWidth, static_cast<UInt16>(rectangle.right - rectangle.left));
    StoreBE16(d + kIDHeight, static_cast<UInt16>(rectangle.bottom - rectangle.top));
    // 4.
    Handle data = reinterpret_cast<Handle>(t->effectDescription);
    // *data is a raw pointer into the container's handle, hence the lock above, which holds until
    // cleanupVideo unlocks it. The source atom goes in before the lock because an insertion may
    // have to resize the handle.
    if ((err = DecompressSequenceBeginS(&t->effectSequence, t->effectImageDescription, *data,
                                        static_cast<int32_t>(GetHandleSize(data)), t->offscreen, nullptr,
                                        nullptr, nullptr, kDitherCopyMode, nullptr, 0, kEffectAccuracy,
                                        nullptr))) {
        t->effectSequence = 0;
        return err;
    }
    // 5. A time base when the host gives one.
    t->effectTimeBase = NewTimeBase();
    // Without a time base the setup still succeeds, and the render functions then pass a null
    // frame time to the sequence.
    if (t->effectTimeBase != nullptr) {
        SetTimeBaseRate(t->effectTimeBase, 0);
        CDSequenceSetTimeBase(t->effectSequence, t->effectTimeBase);
        SetTimeBaseFromFrameTime(t);
    }
    return kErrNone;
}

// The duration serves as the scale too, so value over scale is the position as a fraction: time 50
// of a source lasting 200 is 50/200, or 0.25. The whole record is cleared first, so nothing
// carries over from the previous frame.
void NuPrepareEffectFrameTime(NuOutputTrack* track, TimeValue time, TimeValue d) {
    ICMFrameTimeRecord& ft = track->effectFrameTime;
    std::memset(&ft, 0, sizeof ft);
    ft.value = static_cast<UInt32>(time);
    ft.scale = d;
    ft.base = nullptr;
    ft.duration = d;
    ft.rate = 0;
    ft.recordSize = kVYFrameTimeRecordBytes;
    ft.frameNumber = 1;
    ft.flags = kFrameTimeHasVirtualTimes;
    ft.virtualStartTime = 0;
    ft.virtualDuration = d;
}

// Needs effectDescription and sourceDescription in the record. The sequence has to exist before
// the data source can be attached to it, so setupVideoEffect runs first.
VYStatus NuSetupClassicEffect(NuOutputTrack* track, const Rect& output) {
    NuOutputTrack* t = track;
    // Stays 0 when the 'what' atom is missing or cannot be read, and setupVideoEffect is then
    // asked for type 0.
    OSType effectType = 0;
    VYAtom what =
        VYFindChildByIndex(t->effectDescription, kParentAtomIsContainer, kEffectTypeAtom, 1, nullptr);
    if (what != 0) {
        UInt8 bytes[4] = {};
        if (VYCopyAtomDataToPtr(t->effectDescription, what, false, sizeof bytes, bytes, nullptr) == kErrNone)
            effectType = LoadBE32(bytes);
    }
    if (VYStatus err = setupVideoEffect(t, effectType, k32ARGBPixelFormat, output)) return err;
    return CDSequenceNewDataSource(t->effectSequence, &t->effectSource, kEffectSourceName, 1,
                                   reinterpret_cast<Handle>(t->sourceDescription), nullptr, nullptr);
}

VYStatus NuRenderClassicEffect(NuOutputTrack* track, const SourceDataRequest& frame) {
    NuOutputTrack* t = track;
    if (VYStatus err =
            CDSequenceSetSourceData(t->effectSource, frame.dataPtr, static_cast<int32_t>(frame.dataSize)))
        return err;
    // Saved before the next call, which clears the record this value lives in. A duration must
    // therefore already be in effectFrameTime when the first frame is rendered.
    const TimeValue d = t->effectFrameTime.duration;
    NuPrepareEffectFrameTime(t, t->currentTime, d);
    SetTimeBaseFromFrameTime(t);
    Handle data = reinterpret_cast<Handle>(t->effectDescription);
    return DecompressSequenceFrameWhen(t->effectSequence, *data, static_cast<int32_t>(GetHandleSize(data)), 0,
                                       nullptr, nullptr,
                                       t->effectTimeBase != nullptr ? &t->effectFrameTime : nullptr);
}

namespace {

// The description of the pixels a buffer holds: 'raw ' for 32-bit ARGB, else the buffer's format as
// the codec type; its size; the format's depth.
VYStatus DescribePixelBuffer(FWPixelBufferRef buffer, ImageDescriptionHandle* desc) {
    const OSType format = FWPixelBufferGetPixelFormatType(buffer);
    ImageDescriptionFields fields{};
    fields.idSize = static_cast<int32_t>(kImageDescriptionFixedSize);
    fields.cType = format == k32ARGBPixelFormat ? FourCC("raw ") : format;
    fields.width = static_cast<int16_t>(FWPixelBufferGetWidth(buffer));
    fields.height = static_cast<int16_t>(FWPixelBufferGetHeight(buffer));
    // Resolutions are 16.16 fixed point, so this is 72 dpi.
    fields.hRes = 72 << 16;
    fields.vRes = 72 << 16;
    fields.frameCount = 1;
    fields.depth = format == k32ARGBPixelFormat ? 32 : VYGetPixelSize(format);
    // -1 says that the pixels use no colour table.
    fields.clutID = -1;
    return NewImageDescription(fields, desc);
}

}  // namespace

// *output is null on every failure; on success it holds a new buffer from the pool, which the
// caller must release. The effect draws into the shared offscreen, and the result is then copied
// out, so a later frame cannot overwrite a buffer already handed over.
VYStatus applyEffectToPixelBuffer(NuOutputTrack* track, FWPixelBufferRef source, FWPixelBufferRef* output,
                                  TimeValue time) {
    NuOutputTrack* t = track;
    *output = nullptr;
    if (source == nullptr || t->effectSequence == 0 || t->effectBufferPool == nullptr) return kErrParam;
    // 1. The source input follows the buffers' format.
    ImageDescriptionHandle now = nullptr;
    if (VYStatus err = DescribePixelBuffer(source, &now)) return err;
    // The sizes are compared first so that memcmp stays within both handles.
    const bool changed = t->effectSourceDescription == nullptr ||
                         GetHandleSize(reinterpret_cast<Handle>(now)) !=
                             GetHandleSize(reinterpret_cast<Handle>(t->effectSourceDescription)) ||
                         std::memcmp(*now, *t->effectSourceDescription,
                                     static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(now)))) != 0;
    if (changed) {
        // The record takes over the new description. The data source was made for the old format,
        // so it is replaced along with it.
        DisposeHandle(reinterpret_cast<Handle>(t->effectSourceDescription));
        t->effectSourceDescription = now;
        if (t->effectSource != nullptr) CDSequenceDisposeDataSource(t->effectSource);
        t->effectSource = nullptr;
        if (VYStatus err = CDSequenceNewDataSource(t->effectSequence, &t->effectSource, kEffectSourceName, 1,
                                                   reinterpret_cast<Handle>(t->effectSourceDescription),
                                                   nullptr, nullptr)) {
            t->effectSource = nullptr;
            return err;
        }
    } else {
        // Same format as the last frame: the existing source serves again and only the temporary
        // description goes.
        DisposeHandle(reinterpret_cast<Handle>(now));
    }
    // 2.
    if (VYStatus err = FWPixelBufferLockBaseAddress(source, kFWPixelBufferLock_ReadOnly)) return err;
    // Whole rows with their padding: 480 rows of 2560 bytes give 1228800.
    const size_t sourceBytes = FWPixelBufferGetHeight(source) * FWPixelBufferGetBytesPerRow(source);
    // The sequence receives the buffer's own address, so the source stays locked until the
    // decompression call has returned. The unlock comes before the error check and so covers
    // failures too.
    VYStatus err = CDSequenceSetSourceData(t->effectSource, FWPixelBufferGetBaseAddress(source),
                                           static_cast<int32_t>(sourceBytes));
    // 3.
    if (!err) {
        NuPrepareEffectFrameTime(t, time, t->duration);
        SetTimeBaseFromFrameTime(t);
        // 4.
        Handle data = reinterpret_cast<Handle>(t->effectDescription);
        err = DecompressSequenceFrameWhen(t->effectSequence, *data, static_cast<int32_t>(GetHandleSize(data)),
                                          0, nullptr, nullptr,
                                          t->effectTimeBase != nullptr ? &t->effectFrameTime : nullptr);
    }
    // 5.
    FWPixelBufferUnlockBaseAddress(source, kFWPixelBufferLock_ReadOnly);
    if (err) return err;
    FWPixelBufferRef out = nullptr;
    if ((err = FWPixelBufferPoolCreatePixelBuffer(nullptr, t->effectBufferPool, &out))) return err;
    if ((err = FWPixelBufferLockBaseAddress(out, 0))) {
        FWBufferRelease(out);
        return err;
    }
    // 6. Row by row, each the shorter of the two rows.
    PixMapHandle pm = GetGWorldPixMap(t->offscreen);
    const auto* from = reinterpret_cast<const UInt8*>((*pm)->baseAddr);
    // The top two bits of rowBytes are flags and not part of the length.
    const size_t fromRow = static_cast<size_t>((*pm)->rowBytes & 0x3FFFFFFF);
    auto* to = static_cast<UInt8*>(FWPixelBufferGetBaseAddress(out));
    const size_t toRow = FWPixelBufferGetBytesPerRow(out);
    const size_t rowLength = fromRow < toRow ? fromRow : toRow;
    // The row count is the smallest of three heights: the effect's, the offscreen's and the output
    // buffer's. With 480, 480 and 478, 478 rows are copied and no access passes the end of either
    // buffer.
    SInt32 rows = LoadBES16(reinterpret_cast<const UInt8*>(*t->effectImageDescription) + kIDHeight);
    const SInt32 worldRows = (*pm)->bounds.bottom - (*pm)->bounds.top;
    if (rows > worldRows) rows = worldRows;
    if (rows > static_cast<SInt32>(FWPixelBufferGetHeight(out)))
        rows = static_cast<SInt32>(FWPixelBufferGetHeight(out));
    // Source and destination advance by their own strides, since the padding may differ. With rows
    // of 2560 and 2624 bytes, 2560 are copied and the last 64 of each output row are left as they
    // were.
    for (SInt32 r = 0; r < rows; ++r)
        std::memcpy(to + static_cast<size_t>(r) * toRow, from + static_cast<size_t>(r) * fromRow, rowLength);
    // 7.
    FWPixelBufferUnlockBaseAddress(out, 0);
    *output = out;
    return kErrNone;
}
