// The video channel's preparation: which part of the source is digitized and where it lands, whether
// the digitizer plays straight into the window or into capture buffers, whether it compresses (and in
// which format) or the channel compresses in software, the buffers' depth, the sequences, the pacing.
#include <algorithm>
#include <cstring>

#include "SeqGrab/video/sg_video_internal.h"
#include "host/core/endian.h"
#include "host/dialogs/cursor_notify.h"
#include "host/dialogs/windows.h"
#include "host/graphics/color_lookup.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/icm/recompression.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"

namespace {

// Output capability bits preparation reads.
constexpr int32_t kCanMask = 0x200;
// A digitizer without this bit makes preparation set mustDrawFrames even when buffer 0 is the
// screen.
constexpr int32_t kHardwarePlayThrough = 0x400000;
constexpr int32_t kAsyncGrabs = 0x2000000;
// With this bit, and with the screen open to direct drawing, buffer 0 becomes a screen buffer used
// for display, and the grab buffers start at index 1 (see screenBufferFirst).
constexpr int32_t kNoScreenReadBack = 0x4000000;
constexpr int32_t kCanCompress = 0x8000000;
constexpr int32_t kCompressesOnly = 0x10000000;
constexpr int32_t kPlayThroughCompressing = 0x20000000;
// Counts only together with kCanCompress: a recording then skips the test of how much of the
// window is visible, so a partly covered window does not by itself force an offscreen buffer.
constexpr int32_t kCompressPartlyHidden = 0x40000000;
// The grabber's data output flag of a recording that may keep the digitizer's buffers.
constexpr int32_t kSGOutputSafeBuffers = 0x100;
// Compression sequence flags: a live grab, the normal path; the compressor updates its previous frame.
constexpr CodecFlags kFlagLiveGrab = 0x200;
constexpr CodecFlags kFlagNormal = 0x40;
constexpr CodecFlags kFlagUpdatePrevious = 4;
constexpr size_t kDescriptionSize = 86;
// Bottleneck slots whose presence keeps frames in RGB: grab complete, display, transfer; and the
// grab-compress-complete one that asks for recompression.
constexpr int kGrabCompleteBottleneck = 1, kDisplayBottleneck = 2, kTransferBottleneck = 6,
              kGrabCompressCompleteBottleneck = 7;

// The answer is a mixed value: a pixel format code when the map has one, otherwise the bits per
// pixel, so a map with pixelFormat 0 and pixelSize 32 gives 32. Callers that need plain bits must
// read pixelSize instead. A null handle or an emptied one gives 0.
int32_t FormatOrSize(PixMapHandle pm) {
    if (pm == nullptr || *pm == nullptr) return 0;
    return (*pm)->pixelFormat ? static_cast<int32_t>((*pm)->pixelFormat) : (*pm)->pixelSize;
}

// A missing digitizer or a failed component query counts as no, so the special rules in
// SetCompression are then skipped.
bool IsATI(const SGVideoRecord* r) {
    ComponentDescription d{};
    if (r->digitizer == nullptr || GetComponentInfo(r->digitizer, &d, nullptr, nullptr, nullptr)) return false;
    return d.componentManufacturer == FourCC("ATI ") && d.componentSubType == FourCC("B829");
}

// Keeps the size and drops the position: left 100, top 50, right 420, bottom 290 becomes 0, 0,
// 320, 240.
Rect AtOrigin(const Rect& r) {
    Rect z = r;
    OffsetRect(&z, static_cast<int16_t>(-r.left), static_cast<int16_t>(-r.top));
    return z;
}

// The compress-only format: the first of the digitizer's types that an installed compressor of the
// channel's type lists among the pixels it takes ('yuv2' matched as 'yuvu').
OSType CompressOnlyFormat(SGVideoRecord* r) {
    // The handle belongs to this function once returned and is disposed at the end; past this null
    // test there is no early return, so it is released on each path.
    Handle types = SGVideoDigitizerCompressionTypes(r);
    if (types == nullptr) return 0;
    // Integer division ignores an incomplete entry at the end, and an empty list gives 0, so no
    // compressor can match.
    const long n = GetHandleSize(types) / static_cast<long>(kVYDigiCompressionEntrySize);
    OSType found = 0;
    const ComponentDescription looking{FourCC("imco"), r->compressorType, 0, 0, 0};
    // The outer loop runs over compressors, so their order outranks the digitizer's list. If the
    // first compressor takes only the second type and a later one takes the first type, the second
    // type is the answer.
    for (Component c = FindNextComponent(nullptr, &looking); c && !found; c = FindNextComponent(c, &looking)) {
        // When the channel names a compressor, only that one is asked; another of the same type
        // that takes the digitizer's pixels does not count.
        if (r->compressor && c != r->compressor) continue;
        for (long i = 0; i < n && !found; ++i) {
            // Entries are stored big-endian. The address is worked out from the handle on each
            // read, so no raw pointer is held across the compressor query.
            OSType t = LoadBE32(*types + i * kVYDigiCompressionEntrySize + kVYDigiEntryType);
            // The substitution serves the query only. The result is read again from the table, so
            // the caller gets 'yuv2' and can hand it back to the digitizer unchanged.
            if (t == FourCC("yuv2")) t = FourCC("yuvu");
            if (VYCompressorTakesPixelFormat(c, r->compressorType, t))
                found = LoadBE32(*types + i * kVYDigiCompressionEntrySize + kVYDigiEntryType);
        }
    }
    DisposeHandle(types);
    return found;
}

// VDSetCompression with the maker's rules: 'jpeg' refused on 'kvd1'-'kvd4' (answered by jpegStatus),
// nothing or 'yuv2' without a depth becomes 'yuv2' at 16 on the 'ATI '/'B829' digitizer.
VYStatus SetCompression(SGVideoRecord* r, OSType type, int16_t depth, CodecQ spatial, CodecQ temporal,
                        int32_t keyFrameRate, VYStatus jpegStatus) {
    // The digitizer is not touched on this path. Recording passes kErrNoCodec and preview passes
    // kErrParam, so each caller sees a failure it already handles.
    if (type == FourCC("jpeg") && SGVideoDigitizerIsKVD(r)) return jpegStatus;
    // Type 0 is replaced whatever the depth, while 'yuv2' with an explicit depth is passed on as
    // given.
    if (IsATI(r) && (type == 0 || (type == FourCC("yuv2") && depth == 0))) {
        type = FourCC("yuv2");
        depth = 16;
    }
    // Only the size of globalBounds matters to compression, so the position on the desktop is
    // taken out. globalBounds must therefore be final, including the clamping to the digitizer's
    // sizes, before this is called.
    Rect bounds = AtOrigin(r->globalBounds);
    return VDSetCompression(r->digitizer, type, depth, &bounds, spatial, temporal, keyFrameRate);
}

// Reads what the digitizer will deliver, so compression must be on and its type set before the
// call. The description handle is made once and kept in the record until
// SGVideoDisposePreparation. digitizerCompresses is set last, so a failed read does not turn it
// on.
VYStatus FetchImageDescription(SGVideoRecord* r) {
    if (r->digitizerImageDescription == nullptr) {
        r->digitizerImageDescription = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(kDescriptionSize));
        if (r->digitizerImageDescription == nullptr) return kErrMemFull;
    }
    if (VYStatus err = VDGetImageDescription(r->digitizer, r->digitizerImageDescription)) return err;
    // The change is not announced while a preparation is being repeated, when reprepareInProgress
    // is set.
    if (!r->reprepareInProgress) r->imageDescriptionChanged = 1;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(r->digitizerImageDescription, &f)) return err;
    r->digitizerImageType = f.cType;
    r->digitizerImageDepth = f.depth;
    r->digitizerCompresses = 1;
    return kErrNone;
}

// The flag records the digitizer's state as last accepted. A refused switch leaves it unchanged,
// so the next call tries again, and a switch already made is not repeated.
void CompressionOn(SGVideoRecord* r) {
    if (!r->digitizerCompressionOn && VDSetCompressionOnOff(r->digitizer, 1) == kErrNone) r->digitizerCompressionOn = 1;
}
void CompressionOff(SGVideoRecord* r) {
    if (r->digitizerCompressionOn && VDSetCompressionOnOff(r->digitizer, 0) == kErrNone) r->digitizerCompressionOn = 0;
}

// The compress-only way: the digitizer's own format for a preview.
VYStatus CompressOnlyPreview(SGVideoRecord* r) {
    // The order matters: compression goes on, the type is set, and only then does the description
    // tell of that type. The sequence is reset last, so the preview starts anew in the chosen
    // format.
    CompressionOn(r);
    if (VYStatus err = SetCompression(r, r->digitizerCodecType, 0, 0, 0, 0, kErrParam)) return err;
    if (VYStatus err = FetchImageDescription(r)) return err;
    VDResetCompressSequence(r->digitizer);
    r->previewFromCompressed = 1;
    r->digitizerCompresses = 1;
    return kErrNone;
}

// Zeroing the identifier makes a second call do nothing, which lets the failure path, a new
// preparation and the final disposal all call this without checking.
void EndSequence(ImageSequence* s) {
    if (*s) CDSequenceEnd(*s);
    *s = 0;
}

// Drops the two output slots and also the sample description. The compression sequence is given
// that description and writes into slots, so callers end the sequence before calling this.
void FreeSlots(SGVideoRecord* r) {
    for (int i = 0; i < 2; ++i) {
        DisposePtr(r->slotData[i]);
        r->slotData[i] = nullptr;
        r->slotSize[i] = 0;
        r->slotSimilarity[i] = 0;
        r->slotBuffer[i] = 0;
    }
    DisposeHandle(reinterpret_cast<Handle>(r->sampleDescription));
    r->sampleDescription = nullptr;
}

// Recording set-up: the digitizer's buffer list, recompression, the compress buffers and the
// compression sequence. atOnce is set for a failure that ends the preparation at once.
VYStatus SetUpRecording(SGVideoRecord* r, int32_t depth, GDHandle device, bool* atOnce) {
    *atOnce = false;
    // Index of the first buffer that receives grabs. With a display-only screen buffer at 0,
    // recording uses the buffers from 1 on.
    const int first = r->screenBufferFirst ? 1 : 0;
    // a. The buffers asynchronous grabs go to.
    if (r->asyncGrabsAllowed && r->asyncGrabs && !r->digitizerCompresses && r->bufferCount > first) {
        // With three buffers and the screen at index 0, n is 2: the list covers buffers 1 and 2
        // and leaves the screen out.
        const int16_t n = static_cast<int16_t>(r->bufferCount - first);
        const size_t size = offsetof(VdigBufferRecList, list) + sizeof(VdigBufferRec) * size_t(n);
        auto list = reinterpret_cast<VdigBufferRecListHandle>(NewHandleClear(static_cast<Size>(size)));
        if (list == nullptr) {
            *atOnce = true;
            return kErrMemFull;
        }
        // The list holds the address of this local and a mask that is disposed below, so the list
        // is good only for the duration of the VDSetupBuffers call.
        MatrixRecord m;
        Rect from = r->digitizerRect;
        RectMatrix(&m, &from, &r->buffers[first].bounds);
        // RectMatrix gives positive scales for upright rectangles, so a mirrored channel must have
        // its sign put back. A 640 wide source in a 320 wide buffer scales by 0.5, or by -0.5 when
        // the channel is flipped horizontally.
        if (r->channelMatrix.matrix[0][0] < 0) m.matrix[0][0] = -m.matrix[0][0];
        if (r->channelMatrix.matrix[1][1] < 0) m.matrix[1][1] = -m.matrix[1][1];
        RgnHandle mask = nullptr;
        if (r->buffers[0].kind == kSGVideoBufferScreen && r->userClip) {
            mask = NewRgn();
            if (mask) {
                CopyRgn(r->userClip, mask);
                OffsetRgn(mask, r->globalOrigin.h, r->globalOrigin.v);
            }
        }
        (**list).count = n;
        (**list).matrix = &m;
        (**list).mask = mask;
        // List entry i describes buffer first + i, so with a screen buffer at 0 the first entry is
        // buffer 1. The point is the buffer's top left corner.
        for (int16_t i = 0; i < n; ++i) {
            const SGVideoBuffer& b = r->buffers[first + i];
            (**list).list[i] = VdigBufferRec{b.pixMap, Point{b.bounds.top, b.bounds.left}, 0};
        }
        const VYStatus err = VDSetupBuffers(r->digitizer, list);
        if (mask) DisposeRgn(mask);
        DisposeHandle(reinterpret_cast<Handle>(list));
        if (err != kErrNone) {
            *atOnce = true;
            return err;
        }
        SGVideoPointDigitizerAtBuffer0(r, r->playThroughMask);
    }
    // b, c. Compression in software of what a compressing digitizer delivers.
    bool recompress = true;
    if (r->digitizerCompresses) {
        // Frames that arrive compressed leave no earlier raw picture in a grab buffer to compare
        // with, so the compressor is asked to keep its own previous frame through
        // kFlagUpdatePrevious.
        r->temporalFromBuffers = 0;
        recompress = r->bottlenecks[kGrabCompressCompleteBottleneck] != nullptr ||
                     r->digitizerImageType != r->compressorType;
    }
    // A separate compress buffer means the channel must compress from it, so this overrides the
    // finding that the digitizer's type already matches. For example, a digitizer delivering the
    // channel's own type is normally passed through, but not when this is set.
    if (r->useCompressBuffer) recompress = true;
    if (recompress && r->digitizerCompresses) {
        if (VYStatus err = SGVideoAllocateCompressedImageBuffer(r)) {
            *atOnce = true;
            return err;
        }
    }
    if (recompress && r->bufferCount == 0) r->bufferCount = 1;  // buffer 0 carries the grab time only
    // Picks the pixels the compressor reads: the world that compressed frames are decompressed
    // into, or else the first grab buffer. It may stay null, which is an error only if compression
    // is needed and no compress buffer replaces it below.
    PixMapHandle source = nullptr;
    Rect sourceRect{};
    if (r->digitizerCompresses && recompress && r->imageGWorld) {
        source = GetGWorldPixMap(r->imageGWorld);
        GetPortBounds(r->imageGWorld, &sourceRect);
    } else if (r->bufferCount > first) {
        source = r->buffers[first].pixMap;
        sourceRect = r->bufferBounds;
    }
    VYStatus err = kErrNone;
    if (r->useCompressBuffer) {
        // e. A world per grab buffer at the compress size and depth.
        int32_t d = r->compressBufferDepth;
        // The depth falls back in steps: the requested depth, the source's pixel size, the depth
        // in an existing sample description, then 16.
        if (d == 0 && source) d = (*source)->pixelSize;
        if (d == 0 && r->sampleDescription) {
            ImageDescriptionFields f{};
            if (GetImageDescriptionFields(r->sampleDescription, &f) == kErrNone) d = f.depth;
        }
        if (d == 0) d = 16;
        // Depths above 32 are the grey ones, so 40 becomes 8. Next, 24 becomes 32, because worlds
        // hold 24-bit colour in 32-bit pixels.
        if (d > 32) d -= 32;
        if (d == 24) d = 32;
        GDHandle on = nullptr;
        for (int i = first; i < r->bufferCount && err == kErrNone; ++i) {
            GWorldPtr world = nullptr;
            err = NewGWorld(&world, static_cast<int16_t>(d), &r->compressBufferRect, nullptr, on, 0);
            if (err != kErrNone) break;
            // The first world's device is handed to the later ones, so all of the buffers share
            // one device.
            if (on == nullptr) on = GetGWorldDevice(world);
            LockPixels(GetGWorldPixMap(world));
            CGrafPtr savedPort = nullptr;
            GDHandle savedDevice = nullptr;
            GetGWorld(&savedPort, &savedDevice);
            // EraseRect draws into the current port, so the new world has to be made current
            // first. The caller's port comes back on each pass, before anything else can draw.
            SetGWorld(world, nullptr);
            EraseRect(&r->compressBufferRect);
            SetGWorld(savedPort, savedDevice);
            r->buffers[i].compressGWorld = world;
            r->buffers[i].compressRect = r->compressBufferRect;
        }
        // From here on the compressor sees the scaled world, so the source rectangle has to change
        // with it; otherwise the sequence would be set up for the grab buffer's size.
        if (err == kErrNone && r->bufferCount > first && r->buffers[first].compressGWorld) {
            source = GetGWorldPixMap(r->buffers[first].compressGWorld);
            sourceRect = r->compressBufferRect;
        }
    }
    if (err == kErrNone && !recompress) {
        // The digitizer's frames are the samples.
        Handle copy = reinterpret_cast<Handle>(r->digitizerImageDescription);
        // HandToHand replaces the variable with a new handle holding the same bytes. The sample
        // description and the digitizer's description are therefore separate and can be disposed
        // separately.
        if (copy == nullptr || HandToHand(&copy) != kErrNone) return kErrMemFull;
        DisposeHandle(reinterpret_cast<Handle>(r->sampleDescription));
        r->sampleDescription = reinterpret_cast<ImageDescriptionHandle>(copy);
        return kErrNone;
    }
    // f. The compression sequence.
    if (err == kErrNone && source == nullptr) err = kErrParam;
    // Depth 0 asks for the source's depth. Frames the digitizer compressed, decompressed into a world of
    // Y'CbCr pixels to be compressed again, have the depth of the digitizer's images (24 for colour),
    // not the world's storage size (16 for '2vuy'), which no colour compressor produces.
    int16_t compressDepth = r->compressDepth;
    // The test against 0x100 tells four-character formats from small numeric ones such as 16 or
    // 32. An RGB world keeps the usual rule that depth 0 means the source's pixel size.
    if (compressDepth == 0 && err == kErrNone && r->digitizerCompresses && recompress && r->imageGWorld &&
        source == GetGWorldPixMap(r->imageGWorld) && (*source)->pixelFormat >= 0x100 && r->digitizerImageDepth > 0)
        compressDepth = r->digitizerImageDepth;
    int32_t maxSize = 0;
    if (err == kErrNone)
        err = GetMaxCompressionSize(source, &sourceRect, compressDepth ? compressDepth : (*source)->pixelSize,
                                    r->spatialQuality, r->compressorType, r->compressor, &maxSize);
    // The worst case plus the slot's 4 bytes, in 64 bits, within the host's ceiling.
    const int64_t slotBytes = int64_t(maxSize) + 4;
    // The sum is made in 64 bits so that it cannot wrap: a maxSize of 2147483647 gives 2147483651,
    // which is refused instead of turning negative.
    if (err == kErrNone && (maxSize < 0 || slotBytes > kGWorldMaxBytes || slotBytes > INT32_MAX)) err = kErrMemFull;
    if (err == kErrNone) {
        r->compressionsOutstanding = 0;
        // -1 is not an index of either slot, so the recording starts with none selected.
        r->compressSlot = -1;
        r->slotData[0] = NewPtr(static_cast<Size>(slotBytes));
        // The second slot is tried only after the first succeeded, so the one null test on
        // slotData[1] covers both failures. A first slot left alone is freed by FreeSlots on the
        // failure path.
        r->slotData[1] = r->slotData[0] ? NewPtr(static_cast<Size>(slotBytes)) : nullptr;
        if (r->slotData[1] == nullptr) err = kErrMemFull;
    }
    if (err == kErrNone && r->sampleDescription == nullptr) {
        r->sampleDescription = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(kDescriptionSize));
        if (r->sampleDescription == nullptr) err = kErrMemFull;
    }
    CompressorComponent codec = r->compressor;
    // Settings can only be given to an open instance, and only for a named compressor. That
    // instance then stands in for the component in the sequence, so it must stay open until the
    // sequence has ended. If it cannot be opened, the plain component is used without the
    // settings.
    if (err == kErrNone && r->codecSettings && r->compressor) {
        ComponentInstance instance = nullptr;
        if (OpenAComponent(r->compressor, &instance) == kErrNone) {
            ImageCodecSetSettings(instance, r->codecSettings);
            r->settingsCompressor = instance;
            codec = reinterpret_cast<CompressorComponent>(instance);
        }
    }
    if (err == kErrNone) {
        // A live grab whose grab buffers supply the previous frame gives 0x200, a live grab
        // without that gives 0x204, and a controlled grab gives 0x44.
        const CodecFlags flags = (r->liveGrab ? kFlagLiveGrab : kFlagNormal) | (r->temporalFromBuffers ? 0 : kFlagUpdatePrevious);
        err = CompressSequenceBegin(&r->compressSequence, source, nullptr, &sourceRect, nullptr, compressDepth,
                                    r->compressorType, codec, r->spatialQuality, r->temporalQuality,
                                    r->digitizerKeyFrameRate, nullptr, flags, r->sampleDescription);
    }
    if (err == kErrNone) {
        r->compressionTime = 0;
        // The qualities are passed by address and may be adjusted by the call, so copies protect
        // the channel's own settings. The call's result is not checked: time starts at 0, so a
        // compressor that gives no estimate leaves 0.
        CodecQ spatial = r->spatialQuality, temporal = r->temporalQuality;
        uint32_t time = 0;
        GetCompressionTime(source, &sourceRect, static_cast<int16_t>(depth), r->compressorType, r->compressor, &spatial,
                           &temporal, &time);
        r->compressionTime = static_cast<int32_t>(time);
        SetCSequencePreferredPacketSize(r->compressSequence, r->preferredPacketSize);
        // The rate history starts empty with its three totals at 0, so sizes from an earlier
        // recording do not weigh on the new one.
        DisposeHandle(r->rateWindow);
        r->rateWindow = NewHandle(0);
        r->rateWindowDuration = r->rateWindowBytes = r->rateWindowCount = 0;
    }
    // The sequence ends before its slots are freed and before the settings instance is closed,
    // since it may still be using both.
    if (err != kErrNone) {
        // g. Nothing half made stays.
        EndSequence(&r->compressSequence);
        FreeSlots(r);
        r->compressSlot = -1;
        if (r->settingsCompressor) CloseComponent(r->settingsCompressor);
        r->settingsCompressor = nullptr;
    }
    (void)device;
    return err;
}

}  // namespace

// Releases what preparation made and clears the fields, so a later preparation starts from
// nothing. The video clip regions and the drawing mask are not part of this and stay with the
// record.
void SGVideoDisposePreparation(SGVideoRecord* r) {
    SGVideoDisposeBuffers(r);
    EndSequence(&r->compressSequence);  // its asynchronous frames finish first
    EndSequence(&r->previewDecompressSequence);
    EndSequence(&r->displayDecompressSequence);
    FreeSlots(r);
    // The settings instance is closed only after the compression sequence that was begun with it
    // has ended.
    if (r->settingsCompressor) CloseComponent(r->settingsCompressor);
    r->settingsCompressor = nullptr;
    DisposeHandle(r->rateWindow);
    r->rateWindow = nullptr;
    DisposeHandle(reinterpret_cast<Handle>(r->digitizerImageDescription));
    r->digitizerImageDescription = nullptr;
    if (r->trackClip) DisposeRgn(r->trackClip);
    if (r->playThroughMask) DisposeRgn(r->playThroughMask);
    r->trackClip = r->playThroughMask = nullptr;
    // The notification carries the record as its refCon, so it has to go before the record itself
    // does.
    DisposeCursorNotify(static_cast<CursorNotifyRef>(r->cursorNotify));
    r->cursorNotify = nullptr;
}

// Rebuilds the clip from scratch in the port's local coordinates: the channel's bounds, cut by the
// visible part of the window, the user's clip and the drawing mask. Starting from RectRgn discards
// any global offset an earlier preparation left in the region. Each missing part is left out of
// the cut, and an empty result means nothing can be shown.
void SGVideoUpdateVideoClip(SGVideoRecord* r) {
    if (r->videoClip == nullptr) return;
    RectRgn(r->videoClip, &r->channelBounds);
    if (r->destPort && IsValidPort(r->destPort)) {
        RgnHandle vis = NewRgn();
        if (vis) {
            GetPortVisibleRegion(r->destPort, vis);
            SectRgn(r->videoClip, vis, r->videoClip);
            DisposeRgn(vis);
        }
    }
    if (r->userClip) SectRgn(r->videoClip, r->userClip, r->videoClip);
    // A mask drawn for other bounds no longer says where the video goes: it is dropped (the next
    // mask world starts all video).
    if (r->drawingMaskRegion && !EqualRect(&r->drawingMaskChannelBounds, &r->channelBounds)) {
        // Dropped before the intersection below, so a mask for the old bounds does not cut the new
        // clip.
        DisposeRgn(r->drawingMaskRegion);
        r->drawingMaskRegion = nullptr;
    }
    if (r->drawingMaskRegion) SectRgn(r->videoClip, r->drawingMaskRegion, r->videoClip);
}

// Does nothing when the channel is already paused, so pausedByCursorShield marks only a pause made
// here. SGVideoPrepare lifts just such a pause; one requested by the caller stays.
void SGVideoShieldProc(SGVideoRecord* r) {
    if (r->paused || r->shieldingNow) return;
    SGPause(r->target, 1);
    r->pausedByCursorShield = 1;
}

// The steps run inside a loop that executes once, so a break is the common way out and the port is
// restored below. An error comes back in the status, while a channel with nothing to show returns
// kErrNone and is marked inactive, so callers must look at both.
VYStatus SGVideoPrepare(SGVideoRecord* r, Boolean forPreview, Boolean forRecord) {
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // 1.
    if (r->destPort == nullptr || !IsValidPort(r->destPort)) return kErrSGVideoNoValidPort;
    VYStatus status = kErrNone;
    bool inactive = false;        // set by the steps that end with 0 and an inactive channel
    bool boundsWorkedOut = false;  // the global bounds are the bounds as far as they were worked out
    bool returnAtOnce = false;
    bool runEnd = true;
    const int32_t usage = static_cast<int32_t>(r->usage);
    // The request and the channel's usage must agree. A preparation for recording on a channel
    // used only for preview sets neither flag, and then takes the preview branch of step 10.
    const bool willRecord = forRecord && (usage & kSGUsageRecord);
    const bool willDraw = (forPreview && (usage & kSGUsagePreview)) || (forRecord && (usage & kSGUsagePlayDuringRecord));
    do {
        // 2.
        if (!(usage & (kSGUsageRecord | kSGUsagePreview | kSGUsagePlayDuringRecord))) {
            inactive = true;
            break;
        }
        // Asking for neither mode only clears the prepared flags and marks the channel inactive.
        // Buffers and sequences stay, and the closing step is skipped because it would work the
        // flags out again.
        if (!forPreview && !forRecord) {
            r->inactive = 1;
            r->preparedForPreview = r->preparedForRecord = 0;
            runEnd = false;
            break;
        }
        // 3.
        if (r->digitizer == nullptr) {
            // Without a digitizer there is nothing to set up; the closing step is skipped, so the
            // prepared flags keep their earlier values.
            r->mustDrawFrames = 1;
            r->drawsDirect = 1;
            runEnd = false;
            break;
        }
        // 4.
        if (r->pausedByCursorShield) r->paused = r->pausedByCursorShield = 0;
        if ((status = VDGetDigitizerInfo(r->digitizer, &r->digitizerInfo)) != kErrNone) break;
        if (EmptyRect(&r->channelBounds)) {
            inactive = true;
            break;
        }
        const int32_t caps = r->digitizerInfo.outputCapabilityFlags;
        // 5.
        r->digitizerCodecType = 0;
        bool compressOnly = (caps & kCompressesOnly) != 0;
        if (caps & kCanCompress) {
            // A digitizer that can compress counts as compress-only as soon as one of its formats
            // suits a compressor of the channel's type, even without the kCompressesOnly bit.
            r->digitizerCodecType = CompressOnlyFormat(r);
            if (r->digitizerCodecType) compressOnly = true;
        }
        r->playThroughWhileCompressing = (caps & kPlayThroughCompressing) != 0;
        // 6.
        SetGWorld(r->destPort, nullptr);
        {
            Rect portRect{};
            GetPortBounds(r->destPort, &portRect);
            const Rect& pixels = (*GetPortPixMap(r->destPort))->bounds;
            // The offset from port coordinates to the pixel map's own. With a port top of 0 and a
            // pixel map top of -50 it is 50, the row where the port begins.
            r->portToPixelsV = static_cast<int16_t>(portRect.top - pixels.top);
            r->portToPixelsH = static_cast<int16_t>(portRect.left - pixels.left);
        }
        // LocalToGlobal works on the current port, so the destination port must have been set just
        // above. The result is the global position of the port's local (0, 0) and is used for the
        // rest of the preparation.
        Point origin{0, 0};
        LocalToGlobal(&origin);
        Rect bounds = r->channelBounds;
        Rect source = r->videoRect;
        if (EmptyRect(&source)) source = r->sourceVideoBounds;
        // The clip is local from here until step 7 moves it to global coordinates.
        SGVideoUpdateVideoClip(r);
        // 7.
        if (EmptyRgn(r->videoClip)) {
            inactive = true;
            break;
        }
        bool needsOffscreen = false;
        RgnHandle boundsRgn = NewRgn();
        if (boundsRgn == nullptr) {
            status = kErrMemFull;
            break;
        }
        RectRgn(boundsRgn, &bounds);
        if (r->trackClip) DisposeRgn(r->trackClip);
        r->trackClip = nullptr;
        if (willRecord) {
            r->trackClip = NewRgn();
            if (r->trackClip == nullptr) {
                DisposeRgn(boundsRgn);
                status = kErrMemFull;
                break;
            }
            RectRgn(r->trackClip, &bounds);
            if (r->userClip) SectRgn(r->trackClip, r->userClip, r->trackClip);
            // A null trackClip stands for the whole bounds, so a clip that cuts nothing off is
            // dropped. The visibility test below relies on this and uses boundsRgn instead.
            if (EqualRgn(r->trackClip, boundsRgn)) {
                DisposeRgn(r->trackClip);
                r->trackClip = nullptr;
            }
            if (!((caps & kCanCompress) && (caps & kCompressPartlyHidden))) {
                RgnHandle visible = NewRgn(), vis = NewRgn();
                if (visible && vis) {
                    CopyRgn(r->trackClip ? r->trackClip : boundsRgn, visible);
                    GetPortVisibleRegion(r->destPort, vis);
                    SectRgn(visible, vis, visible);
                    // A recording must hold the whole track area. If any of it is covered on the
                    // screen, the visible region differs and the frames are grabbed offscreen.
                    needsOffscreen = !EqualRgn(visible, r->trackClip ? r->trackClip : boundsRgn);
                }
                if (visible) DisposeRgn(visible);
                if (vis) DisposeRgn(vis);
            }
        }
        if (r->playThroughMask) DisposeRgn(r->playThroughMask);
        r->playThroughMask = nullptr;
        Rect clipBox{};
        GetRegionBounds(r->videoClip, &clipBox);
        const bool rectangular = IsRegionRectangular(r->videoClip);
        const bool canMask = (caps & kCanMask) != 0;
        auto maskIsClip = [&] {
            r->playThroughMask = NewRgn();
            if (r->playThroughMask) CopyRgn(r->videoClip, r->playThroughMask);
        };
        // Whole means the full source is digitized. A recording always needs that, and so does an
        // odd-shaped clip on a digitizer without masks. A plain preview can instead digitize just
        // the part that shows.
        const bool whole = willRecord || (!rectangular && !canMask);
        if (whole && !needsOffscreen) {
            if (!canMask) {
                // Without a mask the digitizer fills a complete rectangle, so it may draw in the
                // window only when the clip is exactly the bounds.
                needsOffscreen = !rectangular || !EqualRect(&clipBox, &bounds);
            } else if ((caps & kCanCompress) && (caps & kCompressPartlyHidden)) {
                maskIsClip();
            } else if (r->trackClip ? EqualRgn(r->trackClip, r->videoClip) : EqualRect(&bounds, &clipBox)) {
                maskIsClip();
            } else {
                needsOffscreen = true;
            }
        } else if (!whole) {
            Rect cut{}, part = clipBox;
            SectRect(&bounds, &clipBox, &cut);
            // Cuts the source in proportion to the visible part. With bounds 320 by 240, only the
            // left 160 columns showing and a 640 by 480 source, the digitizer takes the left 320
            // columns. MapRect needs the uncut bounds, so they are replaced only afterwards.
            MapRect(&part, &bounds, &source);
            SectRect(&part, &source, &source);
            bounds = cut;
            if (canMask) maskIsClip();
        }
        DisposeRgn(boundsRgn);
        // The clip is global from here on. The early return moves it back itself, and the closing
        // step does so for an active channel.
        OffsetRgn(r->videoClip, origin.h, origin.v);
        VDSetDigitizerRect(r->digitizer, &source);
        // drawRect keeps the local rectangle; the same rectangle shifted by the origin becomes
        // globalBounds, which the digitizer and buffers work with.
        r->drawRect = bounds;
        r->digitizerRect = source;
        OffsetRect(&bounds, origin.h, origin.v);
        r->globalBounds = bounds;
        boundsWorkedOut = true;
        r->screenDevice = nullptr;
        // d. The device the video lands on.
        GDHandle device = r->destDevice;
        PixMapHandle devicePixMap = nullptr;
        int devices = 0;
        const Ptr screenBase = (*(*GetMainDevice())->gdPMap)->baseAddr;
        // No device, or one whose pixels start where the main screen's do, counts as drawing to
        // the screen, and the devices are then found by position. Another destination device is
        // taken as an offscreen target.
        if (device == nullptr || (*(*device)->gdPMap)->baseAddr == screenBase) {
            GDHandle firstDevice = nullptr;
            for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d)) {
                Rect meet{};
                if (SectRect(&(*d)->gdRect, &bounds, &meet)) {
                    // Only the first device met is kept, but all are counted: video crossing two
                    // screens gives 2 and is forced offscreen below. None leaves the device null,
                    // and the channel becomes inactive.
                    if (devices++ == 0) firstDevice = d;
                }
            }
            r->drawsToScreen = 1;
            device = firstDevice;
            if (devices == 1) {
                r->screenDevice = firstDevice;
                PixMapHandle pm = (*firstDevice)->gdPMap;
                const int32_t seed = (*pm)->pmTable ? (**(*pm)->pmTable).ctSeed : 0;
                // A nonzero cached depth means the last preparation drew straight to the screen.
                // If device, depth, bounds, colour table, modes and clip are all the same, that
                // preparation still holds and nothing is rebuilt.
                if (!r->digitizerCompresses && r->cachedDeviceDepth != 0) {
                    if (r->cachedDevicePixMap == pm && r->cachedDeviceDepth == (*pm)->pixelSize &&
                        EqualRect(&r->cachedDeviceBounds, &(*firstDevice)->gdRect) && r->cachedDeviceSeed == seed &&
                        EqualRect(&r->cachedBounds, &bounds) && r->preparedForPreview == (forPreview ? 1 : 0) &&
                        r->preparedForRecord == (forRecord ? 1 : 0) && EqualRgn(r->videoClip, r->lastVideoClip)) {
                        // The saved clip is compared in global coordinates, so the move back to
                        // local can happen only after the test.
                        OffsetRgn(r->videoClip, static_cast<int16_t>(-origin.h), static_cast<int16_t>(-origin.v));
                        returnAtOnce = true;
                        break;
                    }
                    // Something differs, so the earlier preparation is released before a new one
                    // is built.
                    SGRelease(r->target);
                }
            }
            if (device) devicePixMap = (*device)->gdPMap;
        } else {
            devicePixMap = (*device)->gdPMap;
            devices = 1;
            r->drawsToScreen = 0;
        }
        // e.
        if (device == nullptr || devicePixMap == nullptr) {
            inactive = true;
            break;
        }
        // 8a.
        r->baseMatrix = r->channelMatrix;
        r->playThroughMatrix = r->channelMatrix;
        // b. A depth the digitizer produces.
        int32_t depth = FormatOrSize(devicePixMap);
        const int16_t pixelSize = (*devicePixMap)->pixelSize;
        // The low six capability bits have the values 1, 2, 4, 8, 16 and 32, so a pixel size
        // doubles as its own bit: 16 tests the bit 0x10.
        auto supported = [&](int s) { return s >= 1 && s <= 32 && (caps & s & 0x3F) != 0; };
        if (!supported(pixelSize)) {
            int32_t chosen = 0;
            // Greater depths are tried before smaller ones to keep the colours. For an 8-bit
            // screen and a digitizer with only 4 and 32, 16 fails and 32 is chosen. If none fits,
            // the screen's depth stays, and the grab goes offscreen either way.
            for (int s = pixelSize * 2; s <= 32 && !chosen; s *= 2)
                if (supported(s)) chosen = s;
            for (int s = pixelSize / 2; s >= 1 && !chosen; s /= 2)
                if (supported(s)) chosen = s;
            if (chosen) depth = chosen;
            needsOffscreen = true;
        }
        // c.
        if ((r->digitizerInfo.gdh && r->digitizerInfo.gdh != device) || devices > 1) needsOffscreen = true;
        // d. The digitizer's destination sizes at this source's scale.
        {
            const int32_t srcW = source.right - source.left, srcH = source.bottom - source.top;
            const int32_t svbW = r->sourceVideoBounds.right - r->sourceVideoBounds.left;
            const int32_t svbH = r->sourceVideoBounds.bottom - r->sourceVideoBounds.top;
            // The digitizer's limits apply to its full source, so they shrink with the part being
            // digitized: a minimum width of 160 with 320 of 640 columns taken becomes 80. The
            // product is made in 64 bits, and an empty full source leaves the limit as it is.
            auto scaled = [](int32_t v, int32_t num, int32_t den) {
                return den > 0 ? static_cast<int32_t>(int64_t(v) * num / den) : v;
            };
            const int32_t minW = scaled(r->digitizerInfo.minDestWidth, srcW, svbW);
            const int32_t minH = scaled(r->digitizerInfo.minDestHeight, srcH, svbH);
            const int32_t maxW = scaled(r->digitizerInfo.maxDestWidth, srcW, svbW);
            const int32_t maxH = scaled(r->digitizerInfo.maxDestHeight, srcH, svbH);
            Rect clamped = r->globalBounds;
            int32_t w = clamped.right - clamped.left, h = clamped.bottom - clamped.top;
            // A maximum of 0 sets no limit. The minimum is applied last, so it wins if the two
            // conflict.
            if (maxW > 0) w = std::min(w, maxW);
            if (maxH > 0) h = std::min(h, maxH);
            w = std::max(w, minW);
            h = std::max(h, minH);
            // Rectangle sides are 16 bits wide, so the far edges stop at 32767 instead of wrapping
            // negative.
            clamped.right = static_cast<int16_t>(std::min<int32_t>(clamped.left + w, 32767));
            clamped.bottom = static_cast<int16_t>(std::min<int32_t>(clamped.top + h, 32767));
            if (!EqualRect(&clamped, &r->globalBounds)) {
                needsOffscreen = true;
                // The digitizer now produces another size than the window shows, so both matrices
                // are mapped from the old bounds to the new. This must come before globalBounds is
                // replaced, since the old value is the starting rectangle.
                MapMatrix(&r->playThroughMatrix, &r->globalBounds, &clamped);
                MapMatrix(&r->baseMatrix, &r->globalBounds, &clamped);
                r->globalBounds = clamped;
            }
        }
        // e.
        VDSetDestinationPort(r->digitizer, r->destPort);
        // Play-through stops before the buffers are disposed, so the digitizer is not left playing
        // into memory that is going away.
        VDSetPlayThruOnOff(r->digitizer, 0);
        SGVideoDisposeBuffers(r);
        EndSequence(&r->previewDecompressSequence);
        EndSequence(&r->displayDecompressSequence);
        // What an earlier recording set-up made goes too: a preparation over one that was not
        // released would otherwise leave its sequence and slots behind.
        EndSequence(&r->compressSequence);
        FreeSlots(r);
        if (r->settingsCompressor) CloseComponent(r->settingsCompressor);
        r->settingsCompressor = nullptr;
        // The steps below start with compression off and turn it on just where the digitizer is to
        // compress.
        CompressionOff(r);
        // f.
        int32_t grabberFlags = 0;
        // No grabber, or a failed query, reads as no flags, which makes the grab live and leaves
        // non-RGB images to the bottleneck test.
        if (r->grabber == nullptr || SGGetFlags(r->grabber, &grabberFlags) != kErrNone) grabberFlags = 0;
        r->liveGrab = !(grabberFlags & kSGFlagControlledGrab);
        r->allowNonRGBImage = (grabberFlags & kSGFlagAllowNonRGB) ||
                              (!r->bottlenecks[kDisplayBottleneck] && !r->bottlenecks[kTransferBottleneck] &&
                               !r->bottlenecks[kGrabCompleteBottleneck]);
        r->compressBufferHeld = r->temporalFromBuffers = r->screenBufferFirst = r->asyncGrabs = 0;
        r->grabsOutstanding = 0;
        r->previewSequenceNeedsSetup = 0;
        r->previousFrameTime = r->thisFrameTime = 0;
        // A null map keeps the allocation below from being offered the screen, whether because the
        // video must go offscreen or because the destination is not a screen.
        PixMapHandle screenPixMap = (needsOffscreen || !r->drawsToScreen) ? nullptr : devicePixMap;
        // 9. Recording.
        if (willRecord) {
            r->hasTimeCode = 0;
            r->playThroughWhileCompressing = 0;
            r->digitizerCompresses = 0;
            r->previewFromCompressed = 0;
            // The digitizer compresses only if it can and was either asked to or has no better
            // way; otherwise the channel takes raw frames and compresses them itself.
            bool software = !(caps & kCanCompress) || !(r->useDigitizerCompression || compressOnly);
            bool refused = false;
            bool compressing = false;
            if (!software) {
                // b. The digitizer compresses.
                int32_t outputFlags = 0;
                if (SGGetDataOutput(r->grabber, nullptr, &outputFlags) != kErrNone) outputFlags = 0;
                VDUseSafeBuffers(r->digitizer, (outputFlags & kSGOutputSafeBuffers) != 0);
                CompressionOn(r);
                VDSetDataRate(r->digitizer, r->requestedDataRate);
                VYStatus err = SetCompression(r, r->compressorType, r->compressDepth, r->spatialQuality,
                                              r->temporalQuality, r->digitizerKeyFrameRate, kErrNoCodec);
                if (err != kErrNone) {
                    // A digitizer that can also deliver raw frames falls back to software
                    // compression when it refuses the type. A compress-only one is offered its own
                    // format, which SetUpRecording then has recompressed if it differs from the
                    // channel's.
                    if (!compressOnly) {
                        CompressionOff(r);
                        refused = true;
                        software = true;
                    } else {
                        err = SetCompression(r, r->digitizerCodecType, 0, r->spatialQuality, r->temporalQuality,
                                             r->digitizerKeyFrameRate, kErrParam);
                        if (err != kErrNone) {
                            status = err;
                            break;
                        }
                        compressing = true;
                    }
                } else {
                    compressing = true;
                }
            }
            if (software) {
                // a. Grab buffers for compression in software.
                int16_t count = r->liveGrab ? (r->temporalQuality ? 2 : 1) : 1;
                r->asyncGrabs = (caps & kAsyncGrabs) && r->asyncGrabsAllowed;
                // Asynchronous grabs take one buffer more. A live grab with temporal compression
                // has 2 and so asks for 3, or for 4 in all with the screen in front.
                if (r->asyncGrabs) ++count;
                if (caps & kNoScreenReadBack) r->screenBufferFirst = !needsOffscreen && r->drawsToScreen && willDraw;
                int32_t d = depth;
                const int16_t n = SGVideoAllocateBuffers(r, static_cast<int16_t>(count + r->screenBufferFirst),
                                                         screenPixMap, &d, &r->globalBounds);
                // The allocation may not have given a screen buffer, and then buffer 0 is an
                // ordinary grab buffer and must not be skipped.
                if (r->screenBufferFirst && !(n > 0 && r->buffers[0].kind == kSGVideoBufferScreen))
                    r->screenBufferFirst = 0;
                const int grabBuffers = n - r->screenBufferFirst;
                // The previous frame can come from the other grab buffer only if the full number
                // was granted. With fewer, the compressor has to keep that frame itself.
                if (r->liveGrab) r->temporalFromBuffers = r->temporalQuality && grabBuffers == count;
                // The allocation is given the depth by address, so the value it leaves there
                // replaces the wished one.
                depth = d;
                if (grabBuffers <= 0) {
                    if (!(caps & kCanCompress)) {
                        status = kErrSGDeviceCannot;
                        break;
                    }
                    // A digitizer that refused the compressor's type may still compress in its own
                    // format, which the channel then compresses again: a DV camera asked for 'jpeg'
                    // records so, as it does when the compressor is named. Only when it refuses that
                    // too can the device not record.
                    CompressionOn(r);
                    if ((status = SetCompression(r, 0, 0, r->spatialQuality, r->temporalQuality,
                                                 r->digitizerKeyFrameRate, kErrNoCodec)) != kErrNone) {
                        // After an earlier refusal the result is the general kErrSGDeviceCannot
                        // with compression switched off again. Otherwise the digitizer's own error
                        // is returned.
                        if (refused) {
                            CompressionOff(r);
                            status = kErrSGDeviceCannot;
                        }
                        break;
                    }
                    compressing = true;
                }
            }
            if (compressing) {
                // c.
                if ((status = FetchImageDescription(r)) != kErrNone) break;
                // d.
                if (willDraw && r->drawsToScreen) {
                    r->previewFromCompressed = !(caps & kPlayThroughCompressing);
                    if ((caps & kPlayThroughCompressing) && !needsOffscreen) {
                        // Raised for the allocation alone. The flag is lowered again because the
                        // digitizer delivers its compressed frames while it plays through, so no
                        // index offset is wanted later.
                        r->screenBufferFirst = 1;
                        const bool ok = SGVideoAllocateScreenBuffer(r, devicePixMap, &r->globalBounds);
                        r->screenBufferFirst = 0;
                        if (ok) r->playThroughWhileCompressing = 1;
                        else SGVideoResetAllocations(r);
                    } else if (caps & kNoScreenReadBack) {
                        r->screenBufferFirst = !needsOffscreen && r->drawsToScreen;
                        if (r->screenBufferFirst) {
                            if (SGVideoAllocateScreenBuffer(r, devicePixMap, &r->globalBounds)) {
                                r->previewFromCompressed = 0;
                                CompressionOff(r);
                            } else {
                                r->screenBufferFirst = 0;
                            }
                        }
                    }
                }
            }
        } else {
            // 10. Only previewing.
            r->previewFromCompressed = r->digitizerCompresses = 0;
            // A compress-only digitizer gets no pixel buffer for a preview; its compressed frames
            // are decompressed for display instead.
            if (compressOnly) {
                if ((status = CompressOnlyPreview(r)) != kErrNone) break;
            } else {
                if (caps & kNoScreenReadBack) r->screenBufferFirst = !needsOffscreen && r->drawsToScreen && willDraw;
                int32_t d = depth;
                const int16_t n = SGVideoAllocateBuffers(r, 1, needsOffscreen ? nullptr : devicePixMap, &d, &r->globalBounds);
                depth = d;
                // No buffer could be had, on the screen or off it. A digitizer able to compress
                // still gets a preview from compressed frames, and only one that cannot makes the
                // preparation fail.
                if (n == 0) {
                    if (!(caps & kCanCompress)) {
                        status = kErrSGDeviceCannot;
                        break;
                    }
                    if ((status = CompressOnlyPreview(r)) != kErrNone) break;
                } else if (r->buffers[0].kind != kSGVideoBufferScreen && r->playThroughMask) {
                    // The mask is for the digitizer drawing into the window. An offscreen buffer
                    // receives the complete picture, so the mask must not cut it.
                    DisposeRgn(r->playThroughMask);
                    r->playThroughMask = nullptr;
                }
            }
        }
        // 11. Common settings.
        r->drawsDirect = r->bufferCount > 0 && r->buffers[0].kind == kSGVideoBufferScreen;
        if (r->drawsDirect) {
            // Remembers what the shortcut in step 7 compares next time. A depth of 0 in the other
            // branch switches that shortcut off.
            r->cachedBounds = r->buffers[0].bounds;
            r->cachedDevicePixMap = devicePixMap;
            r->cachedDeviceDepth = (*devicePixMap)->pixelSize;
            r->cachedDeviceBounds = (*device)->gdRect;
            r->cachedDeviceSeed = (*devicePixMap)->pmTable ? (**(*devicePixMap)->pmTable).ctSeed : 0;
        } else {
            r->cachedDeviceDepth = 0;
            r->cachedDevicePixMap = nullptr;
        }
        // Frames need drawing by the channel when they land offscreen, when the digitizer does not
        // play through in hardware, or when it delivers compressed data with neither play-through
        // nor a screen buffer showing it.
        r->mustDrawFrames = !r->drawsDirect || !(caps & kHardwarePlayThrough) ||
                            (r->digitizerCompresses && !r->playThroughWhileCompressing && !r->screenBufferFirst);
        r->shieldCursor = r->drawsDirect && !r->screenBufferFirst;
        r->grabPending = r->cursorHideCount = r->grabsStopped = 0;
        r->maxFrames = -1;
        // 12, 13. Recording set-up and the preview pacing.
        if (willRecord) {
            bool atOnce = false;
            status = SetUpRecording(r, depth, device, &atOnce);
            // Only failures flagged atOnce leave here. After others the common settings are still
            // made, and the status is reported at the end.
            if (status != kErrNone && atOnce) break;
            if (status == kErrNone) SGVideoComputePreviewPacing(r);
        }
        // 14.
        r->timeScale = 600;
        // Compressed frames that the digitizer does not itself show need a decompression sequence.
        // A failure to begin one does not fail the preparation; the flag just stays 0.
        if (r->digitizerCompresses && !r->playThroughWhileCompressing && r->digitizerImageDescription &&
            SGVideoBeginPreviewSequence(r) == kErrNone)
            r->previewSequenceNeedsSetup = 1;
        // 15.
        for (int i = 0; i < kSGVideoBufferCount; ++i) r->buffers[i].grabTime = std::max(r->buffers[i].grabTime, 0);
        SGVideoUpdateFrameRate(r);
        VYTimeScale preferred = 0;
        // The digitizer's scale replaces 600 only if the query succeeds and the value is positive,
        // so a scale of 0 cannot reach later time arithmetic from here.
        if (VDGetPreferredTimeScale(r->digitizer, &preferred) == kErrNone && preferred > 0) r->timeScale = preferred;
        // 16. Drawing over live video set up again (an unchanged mask kept). The cursor's
        // entering the video pauses the grabber, from a rectangle the run cycle sets.
        if (r->drawingEnabled) SGVideoSetUpDrawing(r, true);
        if (!r->screenBufferFirst) {
            // The notification is made once and kept over later preparations. When it exists, its
            // old rectangle is withdrawn, so the cursor does not pause the grabber for a place the
            // video may have left.
            if (r->cursorNotify == nullptr)
                r->cursorNotify = NewCursorNotify(
                    [](void* refCon) { SGVideoShieldProc(static_cast<SGVideoRecord*>(refCon)); }, r);
            else
                SetCursorNotifyRect(static_cast<CursorNotifyRef>(r->cursorNotify), nullptr);
        }
        // The copy is taken while the clip is still global, because the shortcut in step 7
        // compares two global regions.
        if (r->lastVideoClip) CopyRgn(r->videoClip, r->lastVideoClip);
        // Stored for the closing step, which needs the same origin to move the clip back to local
        // coordinates.
        r->globalOrigin = origin;
    } while (false);
    SetGWorld(savedPort, savedDevice);
    // The shortcut and the two exits without a digitizer or a mode have already settled the flags
    // they change, so the closing step must not overwrite them.
    if (returnAtOnce || !runEnd) return status;
    // 17.
    r->inactive = (status != kErrNone || inactive) ? 1 : 0;
    const bool ok = status == kErrNone;
    // These follow the status, not activity: a channel with empty bounds ends inactive but still
    // counts as prepared for the mode that was asked.
    r->preparedForPreview = r->lastPrepareForPreview = forPreview && ok;
    r->preparedForRecord = r->lastPrepareForRecord = forRecord && ok;
    if (!r->inactive && r->digitizer) {
        OffsetRgn(r->videoClip, static_cast<int16_t>(-r->globalOrigin.h), static_cast<int16_t>(-r->globalOrigin.v));
    } else if (r->inactive) {
        if (r->videoClip && !IsRegionRectangular(r->videoClip)) RectRgn(r->videoClip, boundsWorkedOut ? &r->globalBounds : &r->channelBounds);
        // An inactive channel has no screen set-up worth reusing, so the next preparation has to
        // go through all the steps.
        r->cachedDeviceDepth = 0;
    }
    return status;
}
