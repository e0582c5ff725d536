// The video channel's run cycle: start preview, start record, idle, stop, pause, release and update.
// At every idle the channel decides whether to grab a frame, complete it, show it, recompress it and
// hand it on, and what to do when the digitizer is late, has queued several frames, changed its
// format, or when the window moved or the screen's colours changed. Each frame step goes through its
// bottleneck when one is installed (called with the step's own arguments and then the reference
// value), else through the channel's own routine on the call target.
#include <algorithm>
#include <cstring>

#include "SeqGrab/video/sg_video_internal.h"
#include "host/core/fixmath.h"
#include "host/core/timerecord.h"
#include "host/capture/video_input.h"
#include "host/dialogs/cursor_notify.h"
#include "host/dialogs/windows.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"

namespace {

// The capture-state bits handed to the digitizer.
constexpr uint32_t kStateStarting = 1;
constexpr uint32_t kStateStopping = 2;
constexpr uint32_t kStatePreview = 4;
constexpr uint32_t kStateRecord = 8;
constexpr uint32_t kStateUsage8 = 16;
constexpr uint32_t kStateUsage16 = 32;
// Passes and ticks the compressed record loop may spend on queued frames in one idle.
constexpr int kRecordPasses = 5;
constexpr uint32_t kRecordTicks = 20;
// At most this many queued frames are dropped by the preview in one idle.
constexpr int kPreviewDrops = 40;
constexpr int32_t kScratchDescriptionSize = 86;
constexpr VYStatus kErrSGVideoPortMoved = -157;
constexpr VYStatus kErrSGVideoUpdateNeedsRedraw = -9408;

// These values index the record's bottlenecks table directly, counting up from 0, so
// kDisplayBottle is slot 2. Inserting or reordering an entry would send each later call to the
// wrong slot.
enum : int {
    kGrabBottle,
    kGrabCompleteBottle,
    kDisplayBottle,
    kCompressBottle,
    kCompressCompleteBottle,
    kAddFrameBottle,
    kTransferBottle,
    kGrabCompressCompleteBottle,
    kDisplayCompressBottle,
};

// The stored pointer is cast to a signature built from the types of the arguments as passed, and
// nothing checks it against the installed routine. That is why call sites write int16_t{0} and not
// 0: a plain 0 would deduce int and build a different signature. The slot must be tested for null
// before the call.
template <typename... Args>
VYStatus CallBottle(SGVideoRecord* r, int which, Args... args) {
    using Proc = VYStatus (*)(SGChannel, Args..., int32_t);
    return reinterpret_cast<Proc>(r->bottlenecks[which])(r->self, args..., r->refCon);
}

VYStatus Grab(SGVideoRecord* r, int16_t n) {
    if (r->bottlenecks[kGrabBottle]) return CallBottle(r, kGrabBottle, n);
    return SGGrabFrame(r->target, n);
}
VYStatus GrabComplete(SGVideoRecord* r, int16_t n, Boolean* done) {
    if (r->bottlenecks[kGrabCompleteBottle]) return CallBottle(r, kGrabCompleteBottle, n, done);
    return SGGrabFrameComplete(r->target, n, done);
}
VYStatus Display(SGVideoRecord* r, int16_t n, const MatrixRecord* m, RgnHandle clip) {
    if (r->bottlenecks[kDisplayBottle]) return CallBottle(r, kDisplayBottle, n, m, clip);
    return SGDisplayFrame(r->target, n, m, clip);
}
VYStatus Compress(SGVideoRecord* r, int16_t n) {
    if (r->bottlenecks[kCompressBottle]) return CallBottle(r, kCompressBottle, n);
    return SGCompressFrame(r->target, n);
}
VYStatus CompressComplete(SGVideoRecord* r, int16_t n, Boolean* done, SGCompressInfo* info) {
    if (r->bottlenecks[kCompressCompleteBottle]) return CallBottle(r, kCompressCompleteBottle, n, done, info);
    return SGCompressFrameComplete(r->target, n, done, info);
}
VYStatus AddFrame(SGVideoRecord* r, int16_t n, TimeValue t, VYTimeScale scale, const SGCompressInfo* info) {
    if (r->bottlenecks[kAddFrameBottle]) return CallBottle(r, kAddFrameBottle, n, t, scale, info);
    return SGAddFrame(r->target, n, t, scale, info);
}
VYStatus Transfer(SGVideoRecord* r, int16_t n, const MatrixRecord* m, RgnHandle clip) {
    if (r->bottlenecks[kTransferBottle]) return CallBottle(r, kTransferBottle, n, m, clip);
    return SGTransferFrameForCompress(r->target, n, m, clip);
}
// Reads *queued after the call whatever the result was, so callers set it to 0 first. A non-zero
// count records the frame's address in lastCompressedData, which ShowCompressed and
// ReleaseHeldBuffer rely on later.
VYStatus GrabCompressComplete(SGVideoRecord* r, uint8_t* queued, SGCompressInfo* info, TimeRecord* time) {
    VYStatus err;
    if (r->bottlenecks[kGrabCompressCompleteBottle])
        err = CallBottle(r, kGrabCompressCompleteBottle, queued, info, time);
    else
        err = SGGrabCompressComplete(r->target, queued, info, time);
    if (*queued) r->lastCompressedData = info->buffer;
    return err;
}

// The usage bits are renumbered for the digitizer: usage 8 becomes 16 and usage 16 becomes 32, so
// a usage of 24 yields 48. Other usage bits are dropped.
uint32_t StateBits(const SGVideoRecord* r) {
    uint32_t bits = 0;
    if (r->usage & 8) bits |= kStateUsage8;
    if (r->usage & 16) bits |= kStateUsage16;
    return bits;
}

// The argument is an absolute tick count, not a duration. Zero therefore passes at once, while
// 0xFFFFFFFF in effect holds display back, and SGVideoUpdate takes care to preserve that value.
bool TickReached(uint32_t delay) { return TickCount() >= delay; }

// Is the next grab due on the time base: always without an interval, else once the time reaches
// the next frame time (which then moves on by one interval).
bool FrameDue(SGVideoRecord* r) {
    if (r->frameInterval == 0) return true;
    // Without a time base the time reads as 0, so a frame is due only while nextFrameTime is 0 or
    // less.
    const TimeValue now = r->timeBase ? GetTimeBaseTime(r->timeBase, r->timeScale, nullptr) : 0;
    if (now < r->nextFrameTime) return false;
    // The due time moves on by one interval from its old value, not from now, so a late channel
    // catches up. With interval 100, next time 300 and now 650, four calls return true (300, 400,
    // 500, 600) and leave 700, which is not yet due.
    r->nextFrameTime += r->frameInterval;
    return true;
}

// A grab the device could not start yet (its next frame is not there) is no grab: the frame stays
// due and the next idle asks again.
bool NotYet(SGVideoRecord* r, VYStatus err) {
    if (err != kErrNotAvailableYet) return false;
    // Takes back the interval that FrameDue added when it returned true.
    if (r->frameInterval) r->nextFrameTime -= r->frameInterval;
    return true;
}

// The digitizer's compressed frame given back; the image world no longer shows it.
void ReleaseHeldBuffer(SGVideoRecord* r) {
    // Without a held buffer this does nothing, so a second call cannot give the same frame back
    // twice.
    if (!r->compressBufferHeld) return;
    if (r->digitizer) VDReleaseCompressBuffer(r->digitizer, r->lastCompressedData);
    r->compressBufferHeld = 0;
    if (r->imageGWorld) {
        PixMapHandle pm = GetGWorldPixMap(r->imageGWorld);
        // The address is cleared only when the image world points straight at the digitizer's
        // memory. Left in place, it would let a later display read a buffer that has already been
        // given back. Pixels kept elsewhere stay valid and current.
        if (pm && (*pm)->baseAddr == r->lastCompressedData) {
            (*pm)->baseAddr = nullptr;
            r->imageCurrent = 0;
        }
    }
}

// Shows the digitizer's compressed frame in buffer 0 (record loop step 7 without its pacing).
VYStatus ShowCompressed(SGVideoRecord* r, bool update) {
    if (update && r->compressSequence) SGVideoUpdateCompressedImageBuffer(r);
    MatrixRecord m;
    // The routes are tried in order: an image that is already current goes through Display; else
    // the compressed data goes to its own bottleneck; else it is turned into pixels for a display
    // bottleneck; else the channel's routine takes the compressed data itself.
    if (r->imageCurrent && r->imageGWorld) {
        Rect from{};
        GetPortBounds(r->imageGWorld, &from);
        OffsetRect(&from, static_cast<int16_t>(-from.left), static_cast<int16_t>(-from.top));
        RectMatrix(&m, &from, &r->drawRect);
        return Display(r, 0, &m, r->videoClip);
    }
    ImageDescriptionFields f{};
    if (r->digitizerImageDescription) GetImageDescriptionFields(r->digitizerImageDescription, &f);
    // Rect fields run top, left, bottom, right, so the height comes before the width.
    const Rect from{0, 0, f.height, f.width};
    RectMatrix(&m, &from, &r->drawRect);
    if (r->bottlenecks[kDisplayCompressBottle])
        return CallBottle(r, kDisplayCompressBottle, r->lastCompressedData, r->digitizerImageDescription, &m, r->videoClip);
    if (r->bottlenecks[kDisplayBottle]) {
        // A display bottleneck is given a buffer number, not compressed data, so the image must be
        // brought up to date before the call. The matrix is then built from the image world's
        // bounds and not from the description's size.
        SGVideoUpdateCompressedImageBuffer(r);
        MatrixRecord wm;
        Rect from2{};
        if (r->imageGWorld) GetPortBounds(r->imageGWorld, &from2);
        OffsetRect(&from2, static_cast<int16_t>(-from2.left), static_cast<int16_t>(-from2.top));
        RectMatrix(&wm, &from2, &r->drawRect);
        return CallBottle(r, kDisplayBottle, int16_t{0}, static_cast<const MatrixRecord*>(&wm), r->videoClip);
    }
    return SGDisplayCompressS(r->target, r->lastCompressedData, r->lastCompressedSize, r->digitizerImageDescription, &m,
                              r->videoClip);
}

// The error exit of the buffered record step and the preview cycle.
VYStatus ErrorExit(SGVideoRecord* r, VYStatus err) {
    // The choice rests on digitizerError, while err is merely passed through. A format change that
    // is re-prepared successfully turns the failure into kErrNone; in the other cases the caller
    // gets its own error back, even when frame 0 was redrawn here.
    if (r->digitizerError == kErrDigitizerFormatChanged) {
        if (SGVideoReprepare(r) == kErrNone) return kErrNone;
    } else if (r->digitizerError != kErrNone && r->bottlenecks[kDisplayBottle] == nullptr) {
        SGDisplayFrame(r->target, 0, nullptr, r->videoClip);
    }
    return err;
}

// Runs up to several passes in one idle, each completing one queued frame, handing it on and then
// starting the next grab if one is due. A frame that is not ready ends the idle before the grab
// part.
VYStatus CompressedRecordLoop(SGVideoRecord* r) {
    const uint32_t start = TickCount();
    int passesLeft = kRecordPasses;
    // With no grab outstanding there is nothing to complete, so the first pass goes straight to
    // the grab. The queued count is then still 0, so the function returns after that one grab.
    bool skipToGrab = r->grabsOutstanding == 0;
    for (;;) {
        uint8_t queued = 0;
        VYStatus err = kErrNone;
        if (!skipToGrab) {
            // 2-3. The completion, asked again while the digitizer reports its format changed.
            TimeRecord time{};
            SGCompressInfo info{};
            int repeats = 0;
            for (;;) {
                queued = 0;
                time = TimeRecord{};
                // All ones in both halves marks the time as not filled in. If the completion
                // leaves it so, step 4 treats the frame as absent, whatever queued count came
                // back.
                time.value.hi = -1;
                time.value.lo = 0xFFFFFFFFu;
                err = GrabCompressComplete(r, &queued, &info, &time);
                r->compressBufferHeld = err == kErrNone && queued;
                if (r->digitizerError != kErrDigitizerFormatChanged) break;
                if (r->imageDescriptionChanged) {
                    r->imageDescriptionChanged = 0;
                    err = SGVideoReprepare(r);
                    break;
                }
                if (++repeats > kSGVideoFormatChangeRepeats) return kErrNone;
                // The new description goes into a temporary handle and is discarded, leaving
                // digitizerImageDescription as it was. The loop then asks for the completion
                // again, up to the repeat limit.
                auto scratch = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(kScratchDescriptionSize));
                if (scratch == nullptr) return err;
                VDGetImageDescription(r->digitizer, scratch);
                DisposeHandle(reinterpret_cast<Handle>(scratch));
            }
            // 4.
            if (time.value.hi == -1 && time.value.lo == 0xFFFFFFFFu) queued = 0;
            if (queued == 0) return err;
            r->lastCompressedSize = static_cast<int32_t>(info.bufferSize);
            r->lastCompressedSimilarity = info.similarity;
            // 5.
            if (r->grabsOutstanding > 0) --r->grabsOutstanding;
            if (r->grabsOutstanding < 0) r->grabsOutstanding = 0;
            // The frame's time is brought to the channel's scale before its low half is kept as
            // the grab time. For example, 3000 at a scale of 30000 becomes 60 at a scale of 600.
            ConvertTimeScale(&time, r->timeScale);
            const TimeValue at = static_cast<TimeValue>(time.value.lo);
            r->imageDescriptionChanged = 0;
            r->buffers[0].grabTime = at;
            // An error that arrives together with a queued frame is acted on only now, after the
            // frame has been counted off grabsOutstanding.
            if (err != kErrNone) return err;
            // 6.
            if (r->bottlenecks[kGrabCompleteBottle]) {
                SGVideoUpdateCompressedImageBuffer(r);
                // The compressed frame is already complete, so the bottleneck is told so at the
                // start and its answer in done is not read back. The image is updated first so
                // that the bottleneck finds current pixels.
                Boolean done = queued != 0;
                if ((err = CallBottle(r, kGrabCompleteBottle, int16_t{0}, &done))) return err;
            }
            // 7. Shown under the preview pacing.
            if (!r->grabsStopped && TickReached(r->previewDelay)) {
                err = ShowCompressed(r, true);
                r->previewDelay = TickCount() + r->previewInterval;
                if (err) return err;
            }
            // 8.
            if (r->useCompressBuffer) {
                SGVideoUpdateCompressedImageBuffer(r);
                if ((err = Transfer(r, 0, nullptr, r->trackClip))) return err;
            }
            // 9. Recompressed, or the digitizer's own frame.
            SGCompressInfo frame{r->lastCompressedData, static_cast<uint32_t>(std::max<int32_t>(r->lastCompressedSize, 0)),
                                 r->lastCompressedSimilarity, 0};
            // Without a compression sequence, frame goes on describing the digitizer's own data,
            // and that is what AddFrame receives. Its size was raised to at least 0 because a
            // negative value would turn into a huge unsigned one.
            if (r->compressSequence) {
                SGVideoUpdateCompressedImageBuffer(r);
                // Compress takes no time argument, so the frame's grab time is put in the record
                // before the call.
                r->thisFrameTime = r->buffers[0].grabTime;
                if ((err = Compress(r, 0))) return err;
                Boolean done = false;
                VYStatus last = kErrNone;
                // Waits here until the compression is done. An error before completion leaves at
                // once, since done might never be set; an error reported along with completion is
                // returned after the loop.
                while (!done) {
                    last = CompressComplete(r, 0, &done, &frame);
                    if (last && !done) return last;
                }
                if (last) return last;
            }
            // 10.
            if ((err = AddFrame(r, 0, r->buffers[0].grabTime, r->timeScale, &frame))) return err;
            // The buffer may be given back only after AddFrame, because frame can still point into
            // the digitizer's memory until then.
            ReleaseHeldBuffer(r);
        }
        skipToGrab = false;
        // 11. The grab part.
        VYStatus result = kErrNone;
        // FrameDue stands last because a true answer moves nextFrameTime on; tested earlier, it
        // would use up a frame slot even when grabs are stopped or used up.
        if (!r->grabsStopped && r->maxFrames != 0 && FrameDue(r)) {
            result = Grab(r, 0);
            if (NotYet(r, result)) {
                result = kErrNone;
            } else {
                // A positive maxFrames counts down to 0, which ends grabbing, while a negative
                // value is never reduced and means no limit. A grab that fails for a reason other
                // than not being ready still uses one up.
                if (r->maxFrames > 0) --r->maxFrames;
                if (result == kErrNone) r->imageCurrent = 0;
            }
        }
        // 12.
        if (queued < 2) return result;
        // The limits apply only while grabbing goes on. The fifth pass brings passesLeft from 5 to
        // 0 and ends the idle, as do 20 ticks, about a third of a second. After a stop, neither
        // limit holds and the queue is drained until fewer than two frames are reported.
        if (!r->grabsStopped) {
            if (--passesLeft <= 0 || TickCount() - start >= kRecordTicks) return result;
        }
    }
}

// Moves one frame along per idle: finish the compression of the previous buffer, complete the grab
// in the current one, start compressing it, then start the next grab. A stage that is not done
// returns kErrNone, and the next idle asks again from the top.
VYStatus BufferedRecordStep(SGVideoRecord* r) {
    const int16_t b = r->bufferCount > 1 ? r->nextGrabBuffer : 0;
    VYStatus err = kErrNone;
    // 1. The previous compression.
    if (r->compressSlot != -1 && r->compressionsOutstanding > 0) {
        // The buffers form a ring, and the one being compressed is the one before the current.
        // With three buffers, b = 2 gives 1 and b = 0 wraps round to 2; with a single buffer, b =
        // 0 wraps to 0 itself.
        int16_t p = static_cast<int16_t>(b - 1);
        if (p < 0) p = static_cast<int16_t>(r->bufferCount - 1);
        Boolean done = false;
        SGCompressInfo frame{};
        if ((err = CompressComplete(r, p, &done, &frame))) return ErrorExit(r, err);
        if (!done) return kErrNone;
        // The finished frame is handed on before Compress is started for the next buffer, which
        // keeps frames in grab order.
        if ((err = AddFrame(r, p, r->buffers[p].grabTime, r->timeScale, &frame))) return ErrorExit(r, err);
    }
    // 2-3.
    if (r->grabsOutstanding != 0) {
        Boolean done = false;
        if ((err = GrabComplete(r, b, &done))) return ErrorExit(r, err);
        if (!done) return kErrNone;
        if (r->useCompressBuffer && (err = Transfer(r, b, nullptr, r->trackClip))) return ErrorExit(r, err);
        if (TickReached(r->previewDelay) && !r->grabsStopped) {
            if ((err = Display(r, b, nullptr, r->videoClip))) return ErrorExit(r, err);
            r->previewDelay = TickCount() + r->previewInterval;
        }
        r->thisFrameTime = r->buffers[b].grabTime;
        if ((err = Compress(r, b))) return ErrorExit(r, err);
    } else if (r->grabsStopped) {
        return kErrNone;
    }
    // 4. The next grab.
    if (!r->grabPending && FrameDue(r) && !r->grabsStopped && !r->digitizerCompresses && r->maxFrames != 0) {
        // The buffer number is read from the record again instead of reusing b, which was taken
        // before the completion and compression calls above.
        err = Grab(r, r->nextGrabBuffer);
        if (NotYet(r, err)) return kErrNone;
        if (err) return ErrorExit(r, err);
        r->grabPending = 1;
        if (r->maxFrames > 0) --r->maxFrames;
    }
    return kErrNone;
}

VYStatus PreviewCycle(SGVideoRecord* r, bool changed) {
    VYStatus err = kErrNone;
    // 1.
    if (changed) {
        SGVideoPlayThroughOff(r);
        // A channel that is recording may be re-prepared only for a format change. If just the
        // window or the colours changed, the cycle leaves with kErrSGWrongMode and keeps the
        // present setup.
        if (!r->recording || r->digitizerError == kErrDigitizerFormatChanged) {
            if ((err = SGVideoReprepare(r))) return ErrorExit(r, err);
        } else {
            return ErrorExit(r, kErrSGWrongMode);
        }
    }
    // The play-through routines switch the digitizer only while mustDrawFrames is clear. When it
    // is set, the picture does not come by play-through, so this cycle has to grab and complete
    // each frame itself.
    if (r->mustDrawFrames) {
        // 3.
        if (r->grabsOutstanding == 0) {
            if (r->maxFrames == 0) return kErrNone;
            err = Grab(r, 0);
            // NotYet is not used here because the preview does not consult FrameDue; it would take
            // back an interval that was never added.
            if (err == kErrNotAvailableYet) return kErrNone;
            if (r->maxFrames > 0) --r->maxFrames;
            if (err) return ErrorExit(r, err);
            r->imageCurrent = 0;
        }
        // 4.
        if (r->digitizerCompresses) {
            uint8_t queued = 0;
            SGCompressInfo info{};
            TimeRecord time{};
            // Late frames are given back until the newest is reached, so the preview does not lag.
            // Queued counts of 4, 3, 2, 1 release three frames and show the fourth. Each buffer is
            // released before the next completion, because only one address is remembered.
            for (int dropped = 0;; ++dropped) {
                err = GrabCompressComplete(r, &queued, &info, &time);
                r->compressBufferHeld = err == kErrNone && queued;
                if (err || queued < 2 || dropped >= kPreviewDrops) break;
                ReleaseHeldBuffer(r);
            }
            if (r->grabsOutstanding < 0) r->grabsOutstanding = 0;
            if (err) return ErrorExit(r, err);
            if (queued == 0) return kErrNone;
            r->lastCompressedSize = static_cast<int32_t>(info.bufferSize);
            ConvertTimeScale(&time, r->timeScale);
            r->buffers[0].grabTime = static_cast<TimeValue>(time.value.lo);
            if (r->bottlenecks[kGrabCompleteBottle]) {
                SGVideoUpdateCompressedImageBuffer(r);
                Boolean done = true;
                if ((err = CallBottle(r, kGrabCompleteBottle, int16_t{0}, &done))) return ErrorExit(r, err);
            }
        } else {
            Boolean done = false;
            if ((err = GrabComplete(r, 0, &done))) return ErrorExit(r, err);
            if (!done) return kErrNone;
        }
    }
    // 5.
    if (!r->previewFromCompressed) {
        // A screen buffer already has its pixels in the window, so there is nothing to copy.
        if (r->bufferCount > 0 && r->buffers[0].kind != kSGVideoBufferScreen)
            err = Display(r, 0, nullptr, r->videoClip);
    } else {
        // The frame is given back after showing, even when showing it failed, so that the
        // digitizer gets its buffer back.
        err = ShowCompressed(r, false);
        ReleaseHeldBuffer(r);
    }
    return err ? ErrorExit(r, err) : kErrNone;
}

}  // namespace

VYStatus SGVideoPlayThroughOn(SGVideoRecord* r) {
    VYStatus err = kErrNone;
    if (r->digitizer && !r->inactive && !r->mustDrawFrames) err = VDSetPlayThruOnOff(r->digitizer, 1);
    // The flag also becomes true when the digitizer call was skipped, so playThroughOn records the
    // channel's state and does not prove that the digitizer was switched. The cursor rectangle is
    // touched only when that state changes.
    const bool on = err == kErrNone;
    if (on != (r->playThroughOn != 0) && r->cursorNotify)
        SetCursorNotifyRect(static_cast<CursorNotifyRef>(r->cursorNotify), on ? &r->globalBounds : nullptr);
    r->playThroughOn = on;
    return err;
}

VYStatus SGVideoPlayThroughOff(SGVideoRecord* r) {
    if (!r->playThroughOn) return kErrNone;
    VYStatus err = kErrNone;
    if (r->digitizer && !r->inactive && !r->mustDrawFrames) err = VDSetPlayThruOnOff(r->digitizer, 0);
    if (r->cursorNotify) SetCursorNotifyRect(static_cast<CursorNotifyRef>(r->cursorNotify), nullptr);
    // The flag is cleared even if the digitizer reported an error, so a repeated call returns at
    // the top.
    r->playThroughOn = 0;
    return err;
}

VYStatus SGVideoStartPreview(SGVideoRecord* r) {
    if (r->digitizer == nullptr) {
        r->previewing = 1;
        r->recording = 0;
        return kErrNone;
    }
    VDCaptureStateChanging(r->digitizer, kStateStarting | kStatePreview | StateBits(r));
    // The recording flag is read here before it is cleared below. SGVideoStartRecord sets it ahead
    // of SGStartPreview, and with it set the test turns to the play-during-record usage and the
    // record preparation.
    const bool live = ((r->usage & kSGUsagePreview) && !r->recording && r->preparedForPreview) ||
                      ((r->usage & kSGUsagePlayDuringRecord) && r->recording && r->preparedForRecord);
    if (!live || r->paused) {
        r->previewing = 1;
        r->recording = 0;
        return kErrNone;
    }
    VYStatus err = kErrNone;
    if (!r->playThroughOn) {
        if (r->bufferCount != 0 || r->playThroughWhileCompressing) err = SGVideoPlayThroughOn(r);
        else r->playThroughOn = 1;
    }
    r->previewing = err == kErrNone;
    r->recording = 0;
    return err;
}

VYStatus SGVideoStartRecord(SGVideoRecord* r) {
    // 1.
    if (r->digitizer == nullptr) {
        r->previewing = 0;
        r->recording = 1;
        return kErrNone;
    }
    // 2.
    if (!(r->usage & kSGUsageRecord)) {
        r->recording = 1;
        return SGStartPreview(r->target);
    }
    r->recording = 0;
    // Setup failures from here on return kErrNone. The cleared recording flag is what tells that
    // no recording began.
    auto fail = [r] {
        r->previewing = 0;
        r->recording = 0;
        return kErrNone;
    };
    // 3.
    VDCaptureStateChanging(r->digitizer, kStateStarting | kStateRecord | StateBits(r));
    if (r->digitizerCompresses) VDResetCompressSequence(r->digitizer);
    // 4. Pacing.
    r->frameInterval = 0;
    r->nextFrameTime = 0;
    if (r->digitizerCompresses) {
        // A digitizer that accepts the rate does the pacing itself, and frameInterval stays 0 so
        // that FrameDue always answers yes. Only when it refuses a non-zero rate does the channel
        // pace the grabs.
        if (VDSetFrameRate(r->digitizer, r->liveGrab ? r->frameRate : -1) != kErrNone && r->frameRate != 0)
            r->frameInterval = FixDiv(r->timeScale, r->frameRate);
    } else if (r->frameRate != 0) {
        // FixDiv takes the rate as a 16.16 number: a time scale of 600 at 15.0 frames a second
        // gives 600 * 65536 / 983040 = 40 units per frame. A rate of 0 must skip the division.
        r->frameInterval = FixDiv(r->timeScale, r->frameRate);
    }
    int32_t latest = 0;
    // The first due time follows the newest grab still noted in the buffers: times of 120 and 160
    // with an interval of 40 give 200.
    for (int i = 0; i < r->bufferCount && i < kSGVideoBufferCount; ++i) latest = std::max(latest, r->buffers[i].grabTime);
    r->nextFrameTime = latest + r->frameInterval;
    // 5-6.
    if (!r->screenBufferFirst && !r->playThroughWhileCompressing) {
        if (SGVideoPlayThroughOff(r) != kErrNone) return fail();
    } else {
        // The mask is shifted by globalOrigin for the digitizer and shifted back straight
        // afterwards. Both moves must use the same origin, or the mask would drift with every
        // recording.
        if (r->playThroughMask) OffsetRgn(r->playThroughMask, r->globalOrigin.h, r->globalOrigin.v);
        if (r->bufferCount > 0 && r->buffers[0].pixMap) SGVideoPointDigitizerAtBuffer0(r, r->playThroughMask);
        if (r->playThroughMask)
            OffsetRgn(r->playThroughMask, static_cast<int16_t>(-r->globalOrigin.h), static_cast<int16_t>(-r->globalOrigin.v));
        if (!r->playThroughOn) {
            VYStatus err = kErrNone;
            if (r->bufferCount != 0 || r->playThroughWhileCompressing) err = SGVideoPlayThroughOn(r);
            else r->playThroughOn = 1;
            if (err) return fail();
        }
        SGVideoRemoveBuffer0(r);
    }
    // 7. The digitizer's own compression.
    if (r->digitizerCompresses && !r->playThroughWhileCompressing) {
        if (!r->digitizerCompressionOn) {
            if (VDSetCompressionOnOff(r->digitizer, 1) != kErrNone) return fail();
            r->digitizerCompressionOn = 1;
        }
        VDSetDataRate(r->digitizer, r->requestedDataRate);
        Rect rect = r->drawRect;
        OffsetRect(&rect, static_cast<int16_t>(-rect.left), static_cast<int16_t>(-rect.top));
        // The type and depth handed over are the compressor's, as the preparation chose them: a
        // recording never falls back to the digitizer's own format.
        OSType type = r->compressorType;
        int16_t depth = r->compressDepth;
        if (r->digitizerImageType != type) {
            // This case returns with recording still 0 from above, so neither mode is active
            // although the result is kErrNone.
            if (type == FourCC("jpeg") && SGVideoDigitizerIsKVD(r)) {
                r->previewing = 0;
                return kErrNone;
            }
            ComponentDescription d{};
            if ((type == 0 || type == FourCC("yuv2")) && depth == 0 &&
                GetComponentInfo(r->digitizer, &d, nullptr, nullptr, nullptr) == kErrNone &&
                d.componentManufacturer == FourCC("ATI ") && d.componentSubType == FourCC("B829")) {
                type = FourCC("yuv2");
                depth = 16;
            }
            if (VDSetCompression(r->digitizer, type, depth, &rect, r->spatialQuality, r->temporalQuality,
                                 r->digitizerKeyFrameRate) == kErrNone) {
                // The type and depth are remembered only once the digitizer accepted them. After a
                // refusal the old type stays, so the next start compares unequal and asks again.
                r->digitizerImageType = type;
                r->digitizerImageDepth = depth;
                if (r->digitizerImageDescription == nullptr)
                    r->digitizerImageDescription =
                        reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(kScratchDescriptionSize));
                if (r->digitizerImageDescription == nullptr ||
                    VDGetImageDescription(r->digitizer, r->digitizerImageDescription) != kErrNone)
                    return fail();
            }
        }
    }
    // 8.
    r->grabsOutstanding = 0;
    r->recording = 1;
    r->framesAdded = 0;
    r->nextGrabBuffer = 0;
    r->bytesRecorded = 0;
    r->grabsStopped = 0;
    // 9. Priming.
    if (r->bufferCount > 1 && !r->grabsStopped && !r->digitizerCompresses && r->maxFrames != 0) {
        const VYStatus err = Grab(r, 0);
        if (!NotYet(r, err)) {
            r->grabPending = 1;
            if (r->maxFrames > 0) --r->maxFrames;
            r->recording = err == kErrNone;
        }
    }
    // 10.
    r->previewing = 0;
    return kErrNone;
}

VYStatus SGVideoIdle(SGVideoRecord* r) {
    // 1.
    if (r->pausedByCursorShield) {
        // Resuming must come before the paused test below, which would otherwise end every idle
        // while the cursor shield's pause was in force.
        if (VYStatus err = SGPause(r->target, 0)) return err;
    }
    // 2.
    if (r->digitizer == nullptr) {
        if (r->digitizerError != kErrNone && r->bottlenecks[kDisplayBottle] == nullptr)
            SGDisplayFrame(r->target, 0, nullptr, r->videoClip);
        return kErrNone;
    }
    // 3.
    if (r->paused || r->inactive) return kErrNone;
    // 4. Change detection.
    bool screenChanged = false;
    if (r->cachedDeviceDepth != 0 && r->cachedDevicePixMap) {
        CTabHandle table = (*r->cachedDevicePixMap)->pmTable;
        // A colour table's seed changes when its colours do, so comparing seeds avoids comparing
        // entries. A missing table counts as seed 0.
        screenChanged = (table ? (*table)->ctSeed : 0) != r->cachedDeviceSeed;
    }
    bool moved = false;
    if (r->destPort && IsValidPort(r->destPort)) {
        Rect portRect{};
        GetPortBounds(r->destPort, &portRect);
        const Rect& pixels = (*GetPortPixMap(r->destPort))->bounds;
        // The port's distance from its pixel map's origin gives its place on the device. With
        // portRect.top 0 and pixels.top -100 the difference is 100; dragging the window 40 down
        // makes it 140, which no longer matches the stored value.
        moved = portRect.top - pixels.top != r->portToPixelsV || portRect.left - pixels.left != r->portToPixelsH;
    }
    // 5.
    if (r->recording && (r->usage & kSGUsageRecord)) {
        r->digitizerError = kErrNone;
        const bool drawsIntoWindow =
            r->digitizerCompresses ? r->playThroughWhileCompressing != 0
                                   : ((r->bufferCount > 0 && r->buffers[0].kind == kSGVideoBufferScreen) || r->screenBufferFirst);
        // Offscreen buffers are unaffected by a window move or a colour change, so recording stops
        // with an error only when pixels go straight to the window.
        if (drawsIntoWindow && (screenChanged || moved)) return kErrSGVideoPortMoved;
        r->grabPending = 0;
        return r->digitizerCompresses ? CompressedRecordLoop(r) : BufferedRecordStep(r);
    }
    if (r->previewing || r->recording) {
        if (!(r->usage & (kSGUsagePreview | kSGUsagePlayDuringRecord))) return kErrNone;
        return PreviewCycle(r, screenChanged || moved);
    }
    return kErrNone;
}

VYStatus SGVideoStop(SGVideoRecord* r) {
    if (r->digitizer == nullptr) return kErrNone;
    r->grabsStopped = 1;
    // The state bits are gathered before the mode flags are cleared at the end; otherwise the
    // digitizer would not learn which mode is stopping.
    uint32_t state = kStateStopping | StateBits(r);
    if (r->recording) state |= kStateRecord;
    if (r->previewing) state |= kStatePreview;
    VDCaptureStateChanging(r->digitizer, state);
    const VYStatus err = SGVideoPlayThroughOff(r);
    // Each hide is matched by one show, since hides nest and a missing show would leave the cursor
    // invisible.
    while (r->cursorHideCount) {
        SGVideoShowCursor();
        --r->cursorHideCount;
    }
    r->previewing = r->paused = r->recording = 0;
    return err;
}

VYStatus SGVideoPause(SGVideoRecord* r, uint8_t pause) {
    r->pausedByCursorShield = 0;
    if (r->digitizer == nullptr) return kErrNone;
    if (!(r->previewing || (r->recording && (r->screenBufferFirst || r->playThroughWhileCompressing)))) return kErrNone;
    if (pause == 3 && r->screenBufferFirst) return kErrNone;
    // Zero resumes and any other value pauses, except that 3 has already been ignored above for a
    // channel with screenBufferFirst set.
    r->paused = pause > 0;
    if (pause) return r->playThroughOn ? SGVideoPlayThroughOff(r) : kErrNone;
    if (r->destPort && IsValidPort(r->destPort) && !IsPortOffscreen(r->destPort) && !r->recording) {
        // SGVideoRelease zeroes both fields, so they are saved before the release. They are put
        // back even if the preparation fails, so that a later attempt still knows what to prepare.
        const uint8_t lastPreview = r->lastPrepareForPreview, lastRecord = r->lastPrepareForRecord;
        SGRelease(r->target);
        const VYStatus err = SGPrepare(r->target, lastPreview, lastRecord);
        r->lastPrepareForPreview = lastPreview;
        r->lastPrepareForRecord = lastRecord;
        if (err) return err;
    }
    if (r->drawsDirect && !r->mustDrawFrames && !r->playThroughOn) {
        if (r->bufferCount != 0 || r->playThroughWhileCompressing) return SGVideoPlayThroughOn(r);
        r->playThroughOn = 1;
    }
    return kErrNone;
}

VYStatus SGVideoRelease(SGVideoRecord* r) {
    // 1.
    SGVideoPlayThroughOff(r);
    r->preparedForPreview = r->preparedForRecord = 0;
    r->lastPrepareForPreview = r->lastPrepareForRecord = 0;
    // 2-3. The sequences, slots, regions, descriptions and buffers.
    if (r->sampleDescription == r->digitizerImageDescription) r->sampleDescription = nullptr;
    // If the sample description was the same handle as digitizerImageDescription, it was set to
    // null just above, so the shared handle is not disposed of through this second name.
    DisposeHandle(reinterpret_cast<Handle>(r->sampleDescription));
    r->sampleDescription = nullptr;
    SGVideoDisposePreparation(r);
    if (r->lastVideoClip) SetEmptyRgn(r->lastVideoClip);
    // A depth of 0 switches off the colour check in SGVideoIdle.
    r->cachedDeviceDepth = 0;
    r->imageCurrent = 0;
    // With no slot and nothing outstanding, BufferedRecordStep will not ask for the completion of
    // a compression that no longer exists.
    r->compressSlot = -1;
    r->compressionsOutstanding = 0;
    // 4.
    if (r->digitizer) {
        if (r->digitizerCompressionOn) VDSetCompressionOnOff(r->digitizer, 0);
        r->digitizerCompressionOn = 0;
    }
    return kErrNone;
}

VYStatus SGVideoUpdate(SGVideoRecord* r, RgnHandle region) {
    // 1.
    Rect bounds = r->channelBounds;
    if (r->destPort && IsValidPort(r->destPort)) {
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        // LocalToGlobal works on the current port, so the destination port is set for the
        // conversion and the caller's port restored after it. An origin of h 50, v 100 moves
        // bounds of (0, 0, 240, 320) to (100, 50, 340, 370).
        SetGWorld(r->destPort, nullptr);
        Point origin{0, 0};
        LocalToGlobal(&origin);
        SetGWorld(savedPort, savedDevice);
        OffsetRect(&bounds, origin.h, origin.v);
    }
    // A null region means update without a test; an empty one, or one that misses the channel,
    // needs no work.
    if (region && (EmptyRgn(region) || !RectInRgn(&bounds, region))) return kErrNone;
    // 2.
    if (!r->recording && r->previewing) {
        if (!(r->usage & kSGUsagePreview)) return kErrNone;
        return SGVideoReprepare(r);
    }
    // 3.
    if (!r->previewing && !r->recording) {
        const uint8_t lastPreview = r->lastPrepareForPreview, lastRecord = r->lastPrepareForRecord;
        SGRelease(r->target);
        if (!(lastPreview || lastRecord)) return kErrNone;
        const VYStatus err = SGPrepare(r->target, lastPreview, lastRecord);
        r->lastPrepareForPreview = lastPreview;
        r->lastPrepareForRecord = lastRecord;
        r->previewing = r->recording = 0;
        return err;
    }
    // 4.
    if (!(r->usage & kSGUsagePlayDuringRecord)) return kErrNone;
    // Zero makes the next completed frame show at once instead of waiting out the preview
    // interval.
    if (r->previewDelay != 0xFFFFFFFFu) r->previewDelay = 0;
    // In these cases a coming frame is drawn into the window anyway and covers the damage.
    // Otherwise the caller is told that a redraw is needed.
    if (r->digitizerCompresses || (r->bufferCount > 0 && r->buffers[0].kind != kSGVideoBufferScreen)) return kErrNone;
    return kErrSGVideoUpdateNeedsRedraw;
}
