// The video channel's per-frame steps: grab into a capture buffer, learn the grab ended, show it,
// copy it into its compress buffer, compress it (the next grab starts here, paced by the frame
// interval), learn the compression ended and hand the bytes to the grabber; the counterparts of a
// digitizer that delivers frames compressed; the frame rate and the running one-second window of
// compressed bytes that steers the compressor's data rate. Everything is polled on the caller's
// thread: no completion procedure runs in the channel.
#include <algorithm>
#include <cstring>

#include "SeqGrab/video/sg_video_internal.h"
#include "host/capture/capture_clock.h"
#include "host/core/fixmath.h"
#include "host/graphics/drawing.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/capture_drawing.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"
#include "host/movies/track_display.h"
#include "host/timebase/timebase.h"

namespace {

// With this flag set, SGVideoDisplayFrame begins no display sequence and draws with CopyBits
// instead.
constexpr uint32_t kPlayFlagDontDither = 2;
// Compression flags of a frame: the compressor keeps its own previous frame up to date; a live grab
// (speed first) or the normal quality path.
constexpr CodecFlags kFlagUpdatePrevious = 4;
constexpr CodecFlags kFlagLiveGrab = 0x200;
constexpr CodecFlags kFlagNormal = 0x40;
// Display sequence flags of the preview: use the sequence's own buffer; never offscreen.
constexpr int32_t kPreviewUseBuffer = 0x100;
constexpr int32_t kPreviewDontOffscreen = 0x20;
// The host's colour numbers: black, white, blue.
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};
constexpr RGBColor kBlue{0, 0, 0xFFFF};

// The channel's time in units of r->timeScale, so it compares directly with nextFrameTime and
// frameInterval. Without a time base it is 0.
TimeValue Now(const SGVideoRecord* r) { return r->timeBase ? GetTimeBaseTime(r->timeBase, r->timeScale, nullptr) : 0; }

// Both limits are needed: bufferCount says how many buffers are in use, while kSGVideoBufferCount
// is the size of the array itself.
bool ValidBuffer(const SGVideoRecord* r, int16_t n) { return n >= 0 && n < r->bufferCount && n < kSGVideoBufferCount; }

// Shields the cursor over buffer 0's bounds moved by the port's top-left; the shield procedure does
// not pause the grabber meanwhile.
void Shield(SGVideoRecord* r) {
    Rect bounds = r->buffers[0].bounds;
    // Without a valid port this rectangle stays at 0,0 and the cursor is shielded over the bounds
    // unmoved.
    Rect port{};
    if (r->destPort && IsValidPort(r->destPort)) GetPortBounds(r->destPort, &port);
    r->shieldingNow = 1;
    SGVideoShieldCursor(&bounds, Point{port.top, port.left});
    r->shieldingNow = 0;
}

// A null or unreadable description gives fields that are all zero, never half-filled ones, so
// callers see a width, height and data size of 0.
ImageDescriptionFields Fields(ImageDescriptionHandle d) {
    ImageDescriptionFields f{};
    if (d == nullptr || GetImageDescriptionFields(d, &f) != kErrNone) f = ImageDescriptionFields{};
    return f;
}

}  // namespace

// Starts one grab by one of three routes: a compressing digitizer is asked for its next frame and
// n is ignored; a recording over several buffers with asyncGrabs queues buffer n; anything else
// grabs before returning. Each success adds one to grabsOutstanding, which
// SGVideoGrabFrameComplete or, for a compressing digitizer, SGVideoGrabCompressComplete takes off
// again.
VYStatus SGVideoGrabFrame(SGVideoRecord* r, int16_t n) {
    if (r->digitizer == nullptr) return kErrParam;
    // A buffer's grab time is that of the grab that fills it: a grab the digitizer refuses (its next
    // frame not there yet) leaves the buffer, and the time of the frame it holds, as they were.
    const TimeValue now = Now(r);
    VYStatus err;
    if (r->digitizerCompresses) {
        err = VDCompressOneFrameAsync(r->digitizer);
        if (err == kErrNone) r->buffers[0].grabTime = now;
    } else if (!ValidBuffer(r, n)) {
        return kErrParam;
    } else if (r->asyncGrabs && r->recording && r->bufferCount > 1) {
        // The digitizer goes on writing after this call returns, so the cursor must stay away
        // until the grab ends. cursorHideCount remembers the show that is still owed, and
        // SGVideoGrabFrameComplete pays it.
        if (r->shieldCursor && n == 0) {
            Shield(r);
            ++r->cursorHideCount;
        }
        err = VDGrabOneFrameAsync(r->digitizer, n);
        if (err == kErrNone) r->buffers[n].grabTime = now;
    } else {
        // On this route the cursor is shielded and shown within the one call, so cursorHideCount
        // is not touched.
        if (r->shieldCursor) Shield(r);
        SGVideoBuffer& b = r->buffers[n];
        err = kErrNone;
        // This grab takes no buffer number, so a recording over several buffers has to aim the
        // digitizer at buffer n first. Otherwise the destination set earlier stands. Only buffer 1
        // is given the play-through mask.
        if (r->recording && r->bufferCount > 1 && b.pixMap)
            err = SGVideoPointDigitizerAt(r, b.pixMap, b.bounds, n == 1 ? r->playThroughMask : nullptr);
        if (err == kErrNone) err = VDGrabOneFrame(r->digitizer);
        if (err == kErrNone) b.grabTime = now;
        if (r->shieldCursor) SGVideoShowCursor();
    }
    if (err == kErrNone) ++r->grabsOutstanding;
    return err;
}

// Polls for the end of a grab into buffer n. A compressing digitizer is answered as done at once,
// because its frames are counted off in SGVideoGrabCompressComplete.
VYStatus SGVideoGrabFrameComplete(SGVideoRecord* r, int16_t n, Boolean* done) {
    if (done) *done = true;
    if (r->digitizerCompresses) return kErrNone;
    // With no grab outstanding the answer depends on why: after grabs were stopped this is a
    // normal end, otherwise the caller asks about a grab that was not started. done is already
    // true in both cases.
    if (r->grabsOutstanding == 0) return r->grabsStopped ? kErrNone : kErrParam;
    bool finished = true;
    // Only asynchronous grabs need asking about; a synchronous one had ended when SGVideoGrabFrame
    // returned.
    if (r->asyncGrabs && r->digitizer) finished = VDDone(r->digitizer, n) != 0;
    if (done) *done = finished;
    if (finished) {
        if (r->cursorHideCount) {
            SGVideoShowCursor();
            --r->cursorHideCount;
        }
        --r->grabsOutstanding;
    }
    return kErrNone;
}

// Draws buffer n into the destination port, or the digitizer's error in its place. The current
// port, its device and the destination port's colours are put back at the end, so both early
// returns stand before anything is changed.
VYStatus SGVideoDisplayFrame(SGVideoRecord* r, int16_t n, const MatrixRecord* matrix, RgnHandle clip) {
    if (r->destPort == nullptr || !IsValidPort(r->destPort)) return kErrParam;
    // The buffer number matters only when there is no error, since drawing the error reads no
    // buffer.
    if (r->digitizerError == kErrNone && !ValidBuffer(r, n)) return kErrParam;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(r->destPort, r->destDevice);
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    // CopyBits tints what it draws with the port's colours; black on white leaves the video's own
    // colours unchanged.
    RGBForeColor(&kBlack);
    RGBBackColor(&kWhite);
    PixMapHandle portPixels = GetPortPixMap(r->destPort);
    if (r->digitizerError != kErrNone) {
        // The error in place of video, white on blue.
        if (r->displayDecompressSequence) CDSequenceEnd(r->displayDecompressSequence);
        // Both fields go to 0 once their sequences have ended, because 0 is what makes the next
        // good frame begin a new one.
        if (r->previewDecompressSequence) CDSequenceEnd(r->previewDecompressSequence);
        r->displayDecompressSequence = r->previewDecompressSequence = 0;
        RGBForeColor(&kWhite);
        RGBBackColor(&kBlue);
        EraseRect(&r->drawRect);
        VYDrawErrorIntoGWorld(r->destPort, &r->drawRect, r->digitizer ? GetComponentOfInstance(r->digitizer) : nullptr,
                              r->digitizerError, 0);
        PWFlushPortBuffer(r->destPort, nullptr);
    } else {
        SGVideoBuffer& b = r->buffers[n];
        PixMap& pm = **b.pixMap;
        // The sequence is begun by the first frame that finds none and is then kept. Pixels under
        // 8 bits qualify only when the buffer starts at the pixel map's left edge, because the
        // frame's address below is in whole bytes: 3 pixels in at 1 bit each would come out as
        // byte 0.
        if (r->displayDecompressSequence == 0 && !(r->playFlags & kPlayFlagDontDither) &&
            (pm.pixelSize >= 8 || b.bounds.left == pm.bounds.left)) {
            Handle desc = nullptr;
            if (MakeImageDescriptionForPixMap(b.pixMap, &desc) == kErrNone) {
                Rect source = b.bounds;
                // The sequence is handed a pointer to the buffer's first pixel, so its source
                // rectangle has to start at 0,0 and not at the buffer's place in the pixel map.
                OffsetRect(&source, static_cast<int16_t>(-source.left), static_cast<int16_t>(-source.top));
                MatrixRecord m;
                // The matrix is read only while a sequence is being begun; one passed with a later
                // frame has no effect as long as that sequence lives. Without a matrix the buffer
                // is scaled to drawRect. If the beginning fails, the field stays 0, this frame is
                // copied below and the next frame tries again.
                if (matrix) m = *matrix;
                else RectMatrix(&m, &source, &r->drawRect);
                if (DecompressSequenceBegin(&r->displayDecompressSequence, reinterpret_cast<ImageDescriptionHandle>(desc),
                                            r->destPort, r->destDevice, &source, &m, kDitherCopyMode, clip, 0, 0,
                                            nullptr) != kErrNone)
                    r->displayDecompressSequence = 0;
                DisposeHandle(desc);
            }
        }
        if (r->displayDecompressSequence) {
            const int64_t rowBytes = VYGetPixMapPtrRowBytes(&pm) & 0x3FFFFFFF;
            // The buffer may be a part of a larger pixel map. For example, a part starting at row
            // 240 and column 8 of a 16-bit map with 1280-byte rows begins at 240 * 1280 + 8 * 16 /
            // 8 = 307216.
            Ptr at = pm.baseAddr + (b.bounds.top - pm.bounds.top) * rowBytes +
                     (int64_t(b.bounds.left) - pm.bounds.left) * pm.pixelSize / 8;
            const int64_t size = rowBytes * (b.bounds.bottom - b.bounds.top);
            CodecFlags ignored = 0;
            DecompressSequenceFrameS(r->displayDecompressSequence, at, static_cast<int32_t>(std::min<int64_t>(size, 0x7FFFFFFF)),
                                     0, &ignored, nullptr);
        } else {
            // The pixels may already be locked by someone else, so they are unlocked afterwards
            // only if this routine locked them.
            const Boolean wasLocked = PixelsLocked(b.pixMap);
            LockPixels(b.pixMap);
            if (!(r->playFlags & kPlayFlagDontDither)) {
                const Boolean portLocked = PixelsLocked(portPixels);
                LockPixels(portPixels);
                // Dithering is asked for only when playFlags is 0 as a whole; any other flag that
                // leads here turns it off.
                CodecCopyBits(b.pixMap, portPixels, &b.bounds, &r->drawRect,
                              r->playFlags == 0 ? kVYCodecCopyNoPort | kVYCodecCopyDither : kVYCodecCopyNoPort, clip);
                if (!portLocked) UnlockPixels(portPixels);
            } else {
                CopyBits(b.pixMap, portPixels, &b.bounds, &r->drawRect, kDitherCopyMode, clip);
            }
            if (!wasLocked) UnlockPixels(b.pixMap);
        }
    }
    // The colours belong to the current port, so they must be restored before SetGWorld switches
    // back.
    RGBForeColor(&fore);
    RGBBackColor(&back);
    SetGWorld(savedPort, savedDevice);
    return kErrNone;
}

// Starts the compression of buffer n and, on the way, the grab of the next buffer, so that
// grabbing and compressing overlap. The result is collected by SGVideoCompressFrameComplete.
VYStatus SGVideoCompressFrame(SGVideoRecord* r, int16_t n) {
    if (!ValidBuffer(r, n) || r->compressSequence == 0) return kErrParam;
    // 1. The slot after the last one.
    const int slot = r->compressSlot == 0 ? 1 : 0;
    // Two slots alternate, so the bytes of the frame before are not overwritten by this one. The
    // completion finds its slot through compressSlot alone, so each compression must be completed
    // before the next is started.
    r->compressSlot = static_cast<int16_t>(slot);
    r->slotBuffer[slot] = n;
    // 2. The buffer before this one is the previous frame.
    if (r->temporalFromBuffers) {
        // The buffers form a ring: with 3 buffers, the one before buffer 0 is buffer 2.
        const int16_t prev = n == 0 ? static_cast<int16_t>(r->bufferCount - 1) : static_cast<int16_t>(n - 1);
        SGVideoBuffer& p = r->buffers[prev];
        // The previous frame must come from the same kind of image as the source chosen in step 4,
        // or the compressor would compare pictures of different size or depth.
        if (r->useCompressBuffer && p.compressGWorld)
            SetCSequencePrev(r->compressSequence, GetGWorldPixMap(p.compressGWorld), &p.compressRect);
        else
            SetCSequencePrev(r->compressSequence, p.pixMap, &p.bounds);
    }
    // 3. The next grab starts now, under the pacing.
    if (!r->grabPending && !r->digitizerCompresses) {
        r->nextGrabBuffer = static_cast<int16_t>(r->nextGrabBuffer + 1 >= r->bufferCount ? 0 : r->nextGrabBuffer + 1);
        if (!r->grabsStopped) {
            // An interval of 0 means no pacing here, and a grab is due at every call.
            bool due = r->frameInterval == 0;
            if (!due) {
                const TimeValue now = Now(r);
                if (now >= r->nextFrameTime) {
                    due = true;
                    // The due time moves by one interval and not to the present, so lateness does
                    // not add up: due at 100, reached at 107 with an interval of 20, the next is
                    // due at 120 and not at 127.
                    r->nextFrameTime += r->frameInterval;
                }
            }
            // When the compressor reads the previous frame from its buffer, two buffers are in use
            // at once, so a grab needs a third. A maxFrames of 0 means no frames are left; a
            // negative one is no limit and is not counted down.
            if (due && (!r->temporalFromBuffers || r->bufferCount > 2) && r->maxFrames != 0) {
                // A client's procedure in slot 0 replaces the standard grab. The standard one goes
                // through r->target, so a component that has targeted this channel can step in.
                if (r->bottlenecks[0])
                    reinterpret_cast<VYStatus (*)(SGChannel, int16_t, int32_t)>(r->bottlenecks[0])(r->self, r->nextGrabBuffer,
                                                                                                  r->refCon);
                else
                    SGGrabFrame(r->target, r->nextGrabBuffer);
                r->grabPending = 1;
                if (r->maxFrames > 0) --r->maxFrames;
            }
        }
    }
    // 4. The source.
    SGVideoBuffer& b = r->buffers[n];
    PixMapHandle source = b.pixMap;
    Rect sourceRect = b.bounds;
    if (r->useCompressBuffer && b.compressGWorld) {
        source = GetGWorldPixMap(b.compressGWorld);
        sourceRect = b.compressRect;
    }
    // 5. The data rate the compressor aims at, with the window's overrun.
    if (r->requestedDataRate) {
        // The frame's duration in milliseconds: 20 units at a time scale of 600 give 33. A result
        // under 1, as with two equal times, is replaced by the nominal duration: 15 frames per
        // second give 67 after rounding, and a frame rate of 0 gives 33.
        int64_t duration = r->timeScale ? (int64_t(r->thisFrameTime) - r->previousFrameTime) * 1000 / r->timeScale : 0;
        r->previousFrameTime = r->thisFrameTime;
        if (duration < 1) duration = r->frameRate == 0 ? 33 : (int64_t(1000) * 65536 + r->frameRate / 2) / r->frameRate;
        DataRateParams p{};
        p.dataRate = r->requestedDataRate;
        // Positive when the last second held more than the requested rate, negative when it held
        // less: with 100000 requested, a window of 120000 bytes gives 20000 and one of 80000 gives
        // -20000.
        p.dataOverrun = static_cast<int32_t>(std::clamp<int64_t>(int64_t(r->rateWindowBytes) - r->requestedDataRate,
                                                                 INT32_MIN, INT32_MAX));
        p.frameDuration = static_cast<int32_t>(std::min<int64_t>(duration, INT32_MAX));
        p.keyFrameRate = r->keyFrameRate;
        p.minSpatialQuality = r->spatialQuality;
        p.minTemporalQuality = r->temporalQuality;
        SetCSequenceDataRateParams(r->compressSequence, &p);
    }
    // 6. The cursor stays away from the frame while it is read.
    if (r->shieldCursor && (n == 0 || (n == 1 && r->temporalFromBuffers))) {
        Shield(r);
        ++r->cursorHideCount;
    }
    // 7. Compressed asynchronously, polled for.
    CodecFlags flags = r->temporalFromBuffers ? 0 : kFlagUpdatePrevious;
    // The update flag is left out when step 2 has named the previous frame, since the compressor
    // then needs no copy of its own.
    flags |= r->liveGrab ? kFlagLiveGrab : kFlagNormal;
    // On a hand-stepped capture clock the frame is compressed at once, so that what a recording holds
    // does not depend on how fast the sequence's thread runs.
    ICMCompletionProcRecord completion{PollingCompletionProc(), 0};
    const VYStatus err = CompressSequenceFrame(r->compressSequence, source, &sourceRect, flags, r->slotData[slot],
                                               &r->slotSize[slot], &r->slotSimilarity[slot],
                                               VYCaptureClockHandStepped() ? nullptr : &completion);
    ++r->compressionsOutstanding;
    return err;
}

// Polls for the end of the compression that SGVideoCompressFrame started and describes its bytes
// in info. The bytes stay in the channel's slot; they are not copied.
VYStatus SGVideoCompressFrameComplete(SGVideoRecord* r, int16_t n, Boolean* done, SGCompressInfo* info) {
    if (r->compressSequence == 0) return kErrParam;
    const VYStatus busy = CDSequenceBusy(r->compressSequence);
    // Only 1 means still busy. A negative answer is an error and also ends the frame: done is
    // true, the counts go down, and the error is returned last.
    const bool finished = busy != 1;
    if (done) *done = finished;
    if (finished) {
        if (r->shieldCursor && r->cursorHideCount && (n == 0 || (n == 1 && r->temporalFromBuffers))) {
            SGVideoShowCursor();
            --r->cursorHideCount;
        }
        --r->compressionsOutstanding;
        const int slot = r->compressSlot == 1 ? 1 : 0;
        if (info) {
            info->buffer = r->slotData[slot];
            // bufferSize is unsigned, so a negative size would turn into a huge one; it becomes 0.
            info->bufferSize = static_cast<uint32_t>(std::max<int32_t>(r->slotSize[slot], 0));
            info->similarity = r->slotSimilarity[slot];
            info->reserved = 0;
        }
        // This feeds the window whose surplus the next SGVideoCompressFrame reports to the
        // compressor as overrun.
        if (r->requestedDataRate) SGVideoUpdateRateWindow(r, std::max<int32_t>(r->slotSize[slot], 0));
    }
    return busy < 0 ? busy : kErrNone;
}

// Hands a compressed frame to the grabber. atTime is passed on unconverted; the buffer number and
// the scale are not used.
VYStatus SGVideoAddFrame(SGVideoRecord* r, int16_t, TimeValue atTime, VYTimeScale, const SGCompressInfo* info) {
    if (info == nullptr || r->grabber == nullptr) return kErrParam;
    wide offset{};
    SGOutput output = nullptr;
    const VYStatus err = SGAddExtendedMovieData(r->grabber, r->self, info->buffer, static_cast<int32_t>(info->bufferSize),
                                                &offset, info->similarity, atTime, 0, &output);
    if (err != kErrNone) return err;
    // Counted only after the grabber has taken the frame, so a refused one changes neither the
    // totals nor the time code.
    ++r->framesAdded;
    r->bytesRecorded += info->bufferSize;
    // The time code is asked for once, at the first frame. The three records are cleared first so
    // that nothing of an earlier recording remains in them.
    if (r->framesAdded == 1 && r->digitizer) {
        r->timeCodeTime = TimeRecord{};
        r->timeCodeDef = TimeCodeDef{};
        r->timeCodeRecord = TimeCodeRecord{};
        r->hasTimeCode =
            VDGetTimeCode(r->digitizer, &r->timeCodeTime, &r->timeCodeDef, &r->timeCodeRecord) == kErrNone;
    }
    return kErrNone;
}

// Fills buffer n's compress world from its capture pixels, by a plain row copy where possible and
// otherwise by CopyBits, which scales, converts and clips. The matrix is not used.
VYStatus SGVideoTransferFrameForCompress(SGVideoRecord* r, int16_t n, const MatrixRecord*, RgnHandle clip) {
    if (!ValidBuffer(r, n) || r->buffers[n].compressGWorld == nullptr) return kErrParam;
    SGVideoBuffer& b = r->buffers[n];
    PixMap& from = **b.pixMap;
    PixMap& to = **GetGWorldPixMap(b.compressGWorld);
    // Pixels of one format at one size are copied row by row: CopyBits draws only the formats it
    // knows, and a '2vuy' buffer is not among them.
    const int16_t bits = VYGetPixelSize(from.pixelFormat);
    const int32_t w = b.bounds.right - b.bounds.left, h = b.bounds.bottom - b.bounds.top;
    Rect inFrom{}, inTo{};
    // The row copy neither scales, converts nor clips, so it needs equal formats, equal sizes and
    // no clip. Each rectangle must also lie wholly inside its pixel map, tested by its
    // intersection being equal to itself, or the copy would run past the pixels.
    if (clip == nullptr && from.pixelFormat == to.pixelFormat && bits > 0 && w == b.compressRect.right - b.compressRect.left &&
        h == b.compressRect.bottom - b.compressRect.top && SectRect(&b.bounds, &from.bounds, &inFrom) &&
        EqualRect(&inFrom, &b.bounds) && SectRect(&b.compressRect, &to.bounds, &inTo) && EqualRect(&inTo, &b.compressRect)) {
        // Rounded up to whole bytes: 5 pixels of 4 bits are 20 bits, so 3 bytes.
        const size_t row = (size_t(w) * bits + 7) / 8;
        const int64_t fromRow = VYGetPixMapPtrRowBytes(&from), toRow = VYGetPixMapPtrRowBytes(&to);
        const size_t fromLeft = size_t(b.bounds.left - from.bounds.left) * bits / 8;
        const size_t toLeft = size_t(b.compressRect.left - to.bounds.left) * bits / 8;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(to.baseAddr + (b.compressRect.top - to.bounds.top + y) * toRow + toLeft,
                        from.baseAddr + (b.bounds.top - from.bounds.top + y) * fromRow + fromLeft, row);
        return kErrNone;
    }
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(b.compressGWorld, nullptr);
    CopyBits(b.pixMap, GetGWorldPixMap(b.compressGWorld), &b.bounds, &b.compressRect, kDitherCopyMode, clip);
    SetGWorld(savedPort, savedDevice);
    return kErrNone;
}

// Polls a compressing digitizer for a finished frame. When queued comes back 0, info and time are
// left untouched, so the caller must look at queued before using them.
VYStatus SGVideoGrabCompressComplete(SGVideoRecord* r, uint8_t* queued, SGCompressInfo* info, TimeRecord* time) {
    if (r->digitizer == nullptr) return kErrParam;
    uint8_t count = 0;
    Ptr data = nullptr;
    int32_t size = 0;
    uint8_t similarity = 0;
    TimeRecord t{};
    // The status of every poll is kept: an error makes SGVideoDisplayFrame draw it in place of
    // video, and the next good poll clears it.
    r->digitizerError = VDCompressDone(r->digitizer, &count, &data, &size, &similarity, &t);
    if (queued) *queued = count;
    if (count) {
        if (info) *info = SGCompressInfo{data, static_cast<uint32_t>(std::max<int32_t>(size, 0)), similarity, 0};
        if (time) *time = t;
        // This keeps the digitizer's own pointer, not a copy of the bytes. imageCurrent is dropped
        // because a newer frame has arrived.
        r->lastCompressedData = data;
        r->lastCompressedSize = size;
        r->lastCompressedSimilarity = similarity;
        r->imageCurrent = 0;
        if (r->grabsOutstanding > 0) --r->grabsOutstanding;
    }
    return r->digitizerError;
}

VYStatus SGVideoBeginPreviewSequence(SGVideoRecord* r) {
    if (r->previewDecompressSequence) return kErrNone;
    if (r->digitizerImageDescription == nullptr) return kErrParam;
    const ImageDescriptionFields f = Fields(r->digitizerImageDescription);
    const Rect source{0, 0, f.height, f.width};
    if (VYStatus err = DecompressSequenceBegin(&r->previewDecompressSequence, r->digitizerImageDescription, r->destPort,
                                               r->destDevice, &source, nullptr,
                                               (r->playFlags & kPlayFlagDontDither) ? kDitherCopyMode : 0, nullptr, 0,
                                               0, nullptr)) {
        r->previewDecompressSequence = 0;
        return err;
    }
    // The sequence is begun without matrix or clip; this flag makes DisplayCompressed supply them
    // with the first frame.
    r->previewSequenceNeedsSetup = 1;
    SetDSequenceFlags(r->previewDecompressSequence, kPreviewUseBuffer, kPreviewUseBuffer);
    if (r->dontUseScreenBuffer) SetDSequenceFlags(r->previewDecompressSequence, kPreviewDontOffscreen, kPreviewDontOffscreen);
    return kErrNone;
}

namespace {

// The shared body of the two display calls; sized tells whether the size came from the caller or
// has to be worked out from the description.
VYStatus DisplayCompressed(SGVideoRecord* r, Ptr data, int32_t size, bool sized, ImageDescriptionHandle desc,
                           MatrixRecord* matrix, RgnHandle clip) {
    if (VYStatus err = SGVideoBeginPreviewSequence(r)) return err;
    // The clip and matrix are applied only while the flag is up, so new values passed with later
    // frames have no effect until it is raised again.
    if (r->previewSequenceNeedsSetup) {
        SetDSequenceMask(r->previewDecompressSequence, clip);
        SetDSequenceMatrix(r->previewDecompressSequence, matrix);
        r->previewSequenceNeedsSetup = 0;
    }
    const ImageDescriptionFields f = Fields(desc ? desc : r->digitizerImageDescription);
    if (!sized || f.cType == FourCC("2vuy")) {
        // The frame's size from its description: '2vuy' frames are whole rows of the description's
        // size whatever size came with them, and a frame given without one has its description's
        // (this host's decompression needs to know how many bytes it may read).
        const int16_t bits = VYGetPixelSize(f.cType);
        // A 720 by 480 '2vuy' frame at 16 bits a pixel has rows of 1440 bytes and 691200 bytes in
        // all. A type without a pixel size takes the data size its description gives.
        const int64_t frame = bits > 0 ? (int64_t(f.width) * bits + 7) / 8 * f.height : f.dataSize;
        const int64_t whole = std::clamp<int64_t>(frame, 0, INT32_MAX);
        // Never more than the caller said it holds.
        size = static_cast<int32_t>(sized && size > 0 ? std::min<int64_t>(size, whole) : whole);
    }
    CodecFlags ignored = 0;
    return DecompressSequenceFrameS(r->previewDecompressSequence, data, size, f.temporalQuality ? 1 : 0, &ignored,
                                    nullptr);
}

}  // namespace

VYStatus SGVideoDisplayCompressS(SGVideoRecord* r, Ptr data, int32_t size, ImageDescriptionHandle desc,
                                 MatrixRecord* matrix, RgnHandle clip) {
    return DisplayCompressed(r, data, size, true, desc, matrix, clip);
}

VYStatus SGVideoDisplayCompress(SGVideoRecord* r, Ptr data, ImageDescriptionHandle desc, MatrixRecord* matrix,
                                RgnHandle clip) {
    return DisplayCompressed(r, data, 0, false, desc, matrix, clip);
}

VYStatus SGVideoChannelPutPicture(SGVideoRecord* r) {
    // The picture is drawn from buffer 0, so the call is refused when there is no preview, no
    // buffer, or a preview that does not pass through an offscreen buffer.
    if (!r->previewing || r->screenBufferFirst || r->previewFromCompressed || r->bufferCount == 0)
        return kErrSGWrongMode;
    if (r->destPort == nullptr || !IsValidPort(r->destPort)) return kErrParam;
    if (r->drawsDirect) SGVideoHideCursor();
    CopyBits(r->buffers[0].pixMap, GetPortPixMap(r->destPort), &r->buffers[0].bounds, &r->channelBounds,
             kDitherCopyMode, nullptr);
    if (r->drawsDirect) SGVideoShowCursor();
    return kErrNone;
}

// ---- Frame rate and the data-rate window ----

void SGVideoUpdateFrameRate(SGVideoRecord* r) {
    // An interval of 0 leaves the pacing to others. That is how it stays when a compressing
    // digitizer accepts the frame rate; otherwise the channel paces itself, for example with
    // FixDiv of 600 by 15.0, which is 40 units a frame.
    r->frameInterval = 0;
    const bool paced = r->digitizerCompresses && r->digitizer &&
                       VDSetFrameRate(r->digitizer, r->liveGrab ? r->frameRate : -1) == kErrNone;
    if (!paced && r->frameRate != 0) r->frameInterval = FixDiv(r->timeScale, r->frameRate);
    // The next grab is counted from the latest one, so changing the rate in mid-run neither brings
    // a grab at once nor loses the rhythm: a latest grab at 1000 with an interval of 40 makes the
    // next due at 1040.
    int32_t latest = 0;
    for (int i = 0; i < r->bufferCount && i < kSGVideoBufferCount; ++i) latest = std::max(latest, r->buffers[i].grabTime);
    r->nextFrameTime = latest + r->frameInterval;
}

void SGVideoUpdateRateWindow(SGVideoRecord* r, int32_t bytes) {
    if (r->rateWindow == nullptr) return;
    struct Entry {
        int32_t duration, bytes;
    };
    // The nominal duration, not a measured one: a time scale of 600 gives 40 units at 15 frames
    // per second, and 20 when no rate is set.
    const int32_t duration = r->frameRate == 0
                                 ? r->timeScale / 30
                                 : static_cast<int32_t>((int64_t(r->timeScale) * 65536 + r->frameRate / 2) / r->frameRate);
    const Entry add{duration, bytes};
    // If the entry cannot be appended, the totals stay as they are, so they go on matching the
    // entries in the handle.
    if (PtrAndHand(&add, r->rateWindow, sizeof add) != kErrNone) return;
    r->rateWindowDuration += duration;
    r->rateWindowBytes += bytes;
    ++r->rateWindowCount;
    // The window is held at exactly one second, which is timeScale units. A negative excess means
    // it is still shorter: a first entry of 40 units and 8000 bytes is stretched to 600 units and
    // 120000 bytes, as if the whole second had run at that rate.
    int64_t excess = int64_t(r->rateWindowDuration) - r->timeScale;
    while (excess != 0 && r->rateWindowDuration != 0 && r->rateWindowCount != 0) {
        // The pointer is fetched anew on each pass because Munger changes the block, which may
        // move.
        auto* first = reinterpret_cast<Entry*>(*r->rateWindow);
        if (excess >= first->duration) {
            r->rateWindowDuration -= first->duration;
            r->rateWindowBytes -= first->bytes;
            --r->rateWindowCount;
            excess -= first->duration;
            // A replacement of length 0 cuts the oldest entry out of the front of the handle.
            Munger(r->rateWindow, 0, nullptr, sizeof(Entry), "", 0);
            continue;
        }
        // Part of the oldest entry: 64-bit, a megabyte frame over 600 units passes 32 bits. A window
        // shorter than a second lengthens its oldest entry and its bytes in proportion.
        const int64_t part = first->duration ? excess * first->bytes / first->duration : 0;
        first->bytes = static_cast<int32_t>(first->bytes - part);
        r->rateWindowBytes = static_cast<int32_t>(r->rateWindowBytes - part);
        first->duration = static_cast<int32_t>(first->duration - excess);
        r->rateWindowDuration = static_cast<int32_t>(r->rateWindowDuration - excess);
        break;
    }
}
