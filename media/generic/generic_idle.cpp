// The generic handler's movies task and idle: mapping the track time to a sample, deciding whether the
// target must draw, letting it draw (straight into the movie or into the offscreen buffer), copying the
// buffer into the movie or handing it to video tracks, sending samples to the tracks this one modifies,
// and show-sample.
#include <vector>

#include "host/core/status.h"
#include "host/movies/track_display.h"
#include "media/generic/generic_routines.h"

namespace generic {

namespace {

// Returns a copy, so the callers' loops do not depend on the handle's block staying in place or
// the list staying unchanged while other handlers are called.
std::vector<GenericModifierTarget> ModifierTargets(const G* g) {
    std::vector<GenericModifierTarget> out;
    if (!g->modifierTargets || g->modifierTargetCount <= 0) return out;
    const auto* p = reinterpret_cast<const GenericModifierTarget*>(*g->modifierTargets);
    out.assign(p, p + g->modifierTargetCount);
    return out;
}

// The fallback covers three cases: no media time (-1), a failed lookup, and a lookup that finds
// sample 0.
SInt32 SampleAt(G* g, TimeValue mediaTime, SInt32 fallback) {
    if (mediaTime == -1) return fallback;
    SInt32 s = 0;
    if (MediaMediaTimeToSampleNum(g->target, mediaTime, &s, nullptr, nullptr) != kErrNone || s == 0)
        return fallback;
    return s;
}

// Sends this track's samples to the non-video tracks that use it as a source; nothing is drawn.
VYStatus SendSamples(G* g, TimeValue m, SInt32 s) {
    const SInt32 sent = SampleAt(g, m, s);
    // A sample that was already sent is not sent again, so idling repeatedly within one sample
    // costs the receivers nothing.
    if (sent == g->lastSentSample) return kErrNone;
    g->lastSentSample = sent;
    const std::vector<GenericModifierTarget> targets = ModifierTargets(g);
    Ptr data = nullptr;
    SInt32 size = 0, descriptionIndex = 1;
    // At -1 no data is fetched. The targets are still called, with a null pointer and size 0,
    // which tells them the source has nothing at this time.
    if (m != -1) {
        // One use of the chunk per target: each target's completion gives one back.
        for (size_t i = 0; i < targets.size(); ++i)
            if (VYStatus r =
                    MediaGetSampleDataPointer(g->target, sent, &data, &size, &descriptionIndex))
                return r;
    }
    Handle description = nullptr;
    // A missing description is an error only when there is a sample to describe. In an empty edit
    // the targets are called without it.
    if (VYStatus r =
            MediaSTGetSampleDescription(g->target, static_cast<UInt32>(descriptionIndex), &description);
        r && m != -1)
        return r;
    MediaSourceDataCompletion done{DataDoneProc, 0};
    if (sent != 0 && data) {
        STChunkInfo info{};
        Handle chunk = nullptr;
        SInt32 chunkSize = 0;
        // The completion finds its chunk through completionRefCon. If the chunk cannot be looked
        // up, this stays 0 and the loop below does not call DataDoneProc itself.
        if (MediaSTSampleNumToChunkInfo(g->target, static_cast<UInt32>(sent), &info) == kErrNone &&
            MediaCCGetChunkDataH(g->target, static_cast<SInt32>(info.chunkNumber), &chunk, &chunkSize,
                                 nullptr) >= 0)
            done.completionRefCon = reinterpret_cast<RefConType>(chunk);
    }
    for (const GenericModifierTarget& t : targets) {
        const VYStatus r =
            MediaSetNonPrimarySourceData(t.handler, t.inputIndex, descriptionIndex, description, data, size,
                                         data ? &done : nullptr, nullptr, 0);
        // A handler that does not take inputs never completes: its use is given back here.
        if (r == kErrBadComponentSelector && data && done.completionRefCon)
            DataDoneProc(static_cast<VYStatus>(r), kMediaSourceDataDone, done.completionRefCon);
    }
    return kErrNone;
}

// The seed travels in the description index argument, so a receiver sees a new number when
// CopyBuffer makes a new description. No completion is passed, because the pixels belong to the
// buffer and not to a counted chunk.
void SendImageToVideo(G* g, Ptr data, SInt32 size, Handle description) {
    for (const GenericModifierTarget& t : ModifierTargets(g))
        if (t.inputType == kTrackModifierTypeImage)
            MediaSetNonPrimarySourceData(t.handler, t.inputIndex, g->imageDescriptionSeed, description, data,
                                         size, nullptr, nullptr, 0);
}

// Where the buffer's pixels land in the movie: the map from movie coordinates into the buffer.
bool MovieToBuffer(G* g, MatrixRecord* out) {
    Rect bounds{};
    GetPortBounds(g->offscreen, &bounds);
    // This test must match the one in CopyBuffer, so that background fetched from the movie lands
    // where it will be copied back. With trackBounds from (100,100) to (420,340) and a 160x120
    // buffer at the origin, movie point (420,340) maps to (160,120).
    if (!g->matte && (!g->matrixNeedsWarp || Has(g, kMediaHandlerCapAnyMatrix))) {
        RectMatrix(out, &g->trackBounds, &bounds);
        return true;
    }
    // Here the buffer is in media coordinates, so the way back is the inverse of trackMatrix. A
    // matrix without an inverse gives false, and FillWithDestination then leaves the buffer as it
    // is.
    return InverseMatrix(&g->trackMatrix, out);
}

// Puts the movie's pixels under the track into the buffer (the buffer is the current port), for a
// target that draws on top of what is there.
void FillWithDestination(G* g) {
    if (!g->moviePort) return;
    MatrixRecord toBuffer;
    if (!MovieToBuffer(g, &toBuffer)) return;
    PixMapHandle port = GetPortPixMap(g->moviePort);
    // The port's pixels may already be locked by someone else, so they are unlocked below only if
    // this function locked them.
    const bool wasLocked = PixelsLocked(port);
    LockPixels(port);
    StdPix(port, &g->trackBounds, &toBuffer, kDitherCopyMode, nullptr, nullptr, nullptr, 0);
    if (!wasLocked) UnlockPixels(port);
}

// Delivers the finished buffer either to the video tracks or to the movie port, not to both. The
// caller keeps the buffer's pixels locked throughout.
void CopyBuffer(G* g, TimeValue m, const SInt32* flagsOut, PixMapHandle buffer) {
    const UInt32 mode = EffectiveMode(g);
    const RGBColor color = EffectiveOpColor(g);
    CGrafPtr current = nullptr;
    GDHandle currentDevice = nullptr;
    GetGWorld(&current, &currentDevice);
    const bool transparent = (mode & ~UInt32{kDitherCopyMode}) == kTransparentMode;
    RGBColor saved{};
    // Transparent mode takes its key colour from the port's background colour, the other modes
    // from its operation colour. The one that is replaced is saved here and put back at the end.
    if (transparent) {
        GetBackColor(&saved);
        RGBBackColor(&color);
    } else {
        GetPortOpColor(current, &saved);
        OpColor(&color);
    }
    RgnHandle mask = nullptr;
    // The region is requested only if the target flagged it as valid. Null means no mask, and a
    // region that is received is disposed of below.
    if ((*flagsOut & kMediaIdleDrawingRgnValid) && MediaGetDrawingRgn(g->target, &mask) != kErrNone)
        mask = nullptr;
    Rect source{};
    GetPortBounds(g->offscreen, &source);
    if (g->feedsVideo) {
        // DisposeBuffer clears the description, so the first copy from a new buffer makes another
        // one and raises the seed.
        if (!g->imageDescription && MakeImageDescriptionForPixMap(buffer, &g->imageDescription) == kErrNone)
            ++g->imageDescriptionSeed;
        if (g->imageDescription) {
            const SInt32 s = SampleAt(g, m, 0);
            // The image goes out when the sample number changes, or when the target drew again
            // within the same sample.
            if (s != g->lastSentSample || (*flagsOut & kMediaIdleDrew)) {
                g->lastSentSample = s;
                // Whole rows are counted, padding included: 1280 bytes per row and 240 rows make
                // 307200.
                const SInt32 dataSize =
                    static_cast<SInt32>(GetPixRowBytes(buffer)) * (source.bottom - source.top);
                SendImageToVideo(g, GetPixBaseAddr(buffer), dataSize, g->imageDescription);
            }
        }
    } else if (g->moviePort) {
        PixMapHandle destination = GetPortPixMap(g->moviePort);
        // Without a matte or a warp the target's drawing already follows trackMatrix, so a
        // rectangle copy onto trackBounds is enough.
        if (!g->matte && (!g->matrixNeedsWarp || Has(g, kMediaHandlerCapAnyMatrix))) {
            CopyBits(buffer, destination, &source, &g->trackBounds, static_cast<int16_t>(mode), mask);
        } else {
            // A target with transfer modes has already applied the mode over the background put
            // there by FillWithDestination. Applying it again here would count it twice, so the
            // pixels are just copied with dithering.
            const int16_t warpMode =
                Has(g, kMediaHandlerCapTransferModes) ? int16_t{kDitherCopyMode} : static_cast<int16_t>(mode);
            Rect matteBounds{};
            if (g->matte) {
                LockPixels(g->matte);
                GetPixBounds(g->matte, &matteBounds);
            }
            StdPix(buffer, &source, &g->trackMatrix, warpMode, mask, g->matte,
                   g->matte ? &matteBounds : nullptr, 0);
            if (g->matte) UnlockPixels(g->matte);
        }
    }
    DisposeRgn(mask);
    if (transparent) {
        RGBBackColor(&saved);
    } else {
        OpColor(&saved);
    }
}

}  // namespace

VYStatus DoIdle(G* g, TimeValue m, SInt32 flags, SInt32* flagsOut, const TimeRecord* movieTime,
                       SInt32 sample) {
    // Samples sent to non-video tracks need neither a port nor a buffer, so this path leaves
    // before either is touched.
    if (g->modifierTargetCount > 0 && !g->feedsVideo) return SendSamples(g, m, sample);
    // On entering an empty edit the video tracks are sent a null image once. Setting
    // lastSentSample to 0 marks that as done, and later idles in the same gap return at once.
    if (g->modifierTargetCount > 0 && g->feedsVideo && m == -1) {
        if (g->lastSentSample == 0) return kErrNone;
        SendImageToVideo(g, nullptr, 0, nullptr);
        g->lastSentSample = 0;
        MediaIdle(g->target, -1, flags, flagsOut, movieTime);
        return kErrNone;
    }

    // The buffer has to be settled first, because the clipping test and both drawing paths below
    // depend on g->offscreen.
    if (g->offscreenDirty) UpdateOffscreen(g);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    if (g->moviePort) SetGWorld(g->moviePort, g->movieDevice);
    // The port is clipped here if the target cannot clip, or if it can but draws into a buffer,
    // where its own clipping does not cover the copy into the movie.
    const bool clips = g->moviePort && g->clipSaveRgn &&
                       ((Has(g, kMediaHandlerCapDraws) && !Has(g, kMediaHandlerCapClips)) ||
                        (Has(g, kMediaHandlerCapClips) && g->offscreen));
    if (clips) {
        GetPortClipRegion(g->moviePort, g->clipSaveRgn);
        if (g->clip) {
            SetPortClipRegion(g->moviePort, g->clip);
        } else if (EmptyRect(&g->trackBounds)) {
            // A track of no size (ffmpeg's text tracks) has no bounds to clip to: its handler places
            // what it draws in the movie's box.
        } else if (RgnHandle bounds = NewRgn()) {
            // Without a clip of its own the track is confined to its transformed bounds.
            RectRgn(bounds, &g->trackBounds);
            SetPortClipRegion(g->moviePort, bounds);
            DisposeRgn(bounds);
        }
    }

    const SInt32 outAtEntry = *flagsOut;
    VYStatus result = kErrNone;
    PixMapHandle buffer = nullptr;
    bool copy = false;
    // A target that answers kMediaIdleDrawAgain is called a second time with the output flags
    // reset. If it asks once more, the loop ends without a copy.
    for (int pass = 0; pass < 2; ++pass) {
        if (g->showingSample) flags |= kMediaIdleShowingSample;
        if (!g->enabled || Has(g, kMediaHandlerCapNeverIdles)) break;
        // The request stays in flags for a second pass, even though needsRedraw itself is cleared.
        if (g->needsRedraw || g->forceUpdate) flags |= kMediaIdleMustDraw;
        g->needsRedraw = 0;
        *flagsOut = outAtEntry;
        if (!g->offscreen) {
            result = MediaIdle(g->target, m, flags, flagsOut, movieTime);
            if (*flagsOut & kMediaIdleDrawAgain) continue;
            // Nothing needs the region when the target drew straight into the movie. It is fetched
            // just to be disposed of.
            if ((*flagsOut & kMediaIdleDrawingRgnValid) && !(flags & kMediaIdleReportOnly)) {
                RgnHandle drawn = nullptr;
                if (MediaGetDrawingRgn(g->target, &drawn) == kErrNone) DisposeRgn(drawn);
            }
            g->needsRedraw = 0;
            break;
        }
        // Locked once for both passes and unlocked after CopyBuffer, which reads the pixels
        // directly.
        if (!buffer) {
            buffer = GetGWorldPixMap(g->offscreen);
            LockPixels(buffer);
        }
        // The target is not called, and the reported kMediaIdleDrew makes the copy below happen. A
        // moved clip or an uncovered window is thus repaired from the buffer.
        if (g->offscreenSample == sample && !Has(g, kMediaHandlerCapNotSampleDriven)) {
            // The buffer already holds this sample.
            *flagsOut = kMediaIdleDrew;
        } else {
            CGrafPtr before = nullptr;
            GDHandle beforeDevice = nullptr;
            GetGWorld(&before, &beforeDevice);
            SetGWorld(g->offscreen, nullptr);
            // The target needs the movie's pixels beneath its drawing if it asks for them or
            // blends by itself with a mode other than a plain copy. They must be in place before
            // MediaIdle.
            if (!(flags & kMediaIdleReportOnly) && (Has(g, kMediaHandlerCapNeedsDestination) ||
                                                    (Has(g, kMediaHandlerCapTransferModes) &&
                                                     (EffectiveMode(g) & ~UInt32{kDitherCopyMode}) != 0)))
                FillWithDestination(g);
            result = MediaIdle(g->target, m, flags, flagsOut, movieTime);
            SetGWorld(before, beforeDevice);
        }
        if (*flagsOut & kMediaIdleDrawAgain) continue;
        g->needsRedraw = 0;
        copy = result == kErrNone &&
               ((flags & kMediaIdleMustDraw) || (*flagsOut & kMediaIdleDrew) || g->forceUpdate);
        break;
    }
    if (copy) {
        CopyBuffer(g, m, flagsOut, buffer);
        // Recording 0 for targets whose image is not fixed by the sample number keeps the shortcut
        // above from reusing an outdated image on the next idle.
        if (!(flags & kMediaIdleReportOnly))
            g->offscreenSample =
                Has(g, kMediaHandlerCapNotSampleDriven | kMediaHandlerCapIdleEveryTask) ? 0 : sample;
    }
    if (buffer) UnlockPixels(buffer);

    g->forceUpdate = 0;
    if (clips) {
        // The port's clip is restored before the saved port becomes current again. A saved region
        // of complex shape is then emptied, so its data is not held between idles.
        SetPortClipRegion(g->moviePort, g->clipSaveRgn);
        if (!IsRegionRectangular(g->clipSaveRgn)) SetEmptyRgn(g->clipSaveRgn);
    }
    SetGWorld(savedPort, savedDevice);
    return result;
}

// Maps the track time to a sample, decides whether the target must idle, lets DoIdle do it, and
// then records what was shown and when to come back. flagsOut may be null; a local then takes its
// place.
VYStatus GenericMoviesTask(G* g, SInt32 flags, SInt32* flagsOut, TimeValue trackTime,
                                  const TimeRecord* movieTime) {
    SInt32 localOut = 0;
    SInt32* out = flagsOut ? flagsOut : &localOut;
    g->currentTrackTime = trackTime;
    SInt32 s = 0;
    g->idleNowPending = 0;
    *out = 0;
    // Chunks waiting for release are dealt with before the base gets its turn and before this task
    // draws.
    DrainReleaseList(g, true, nullptr, nullptr);
    MediaMoviesTask(g->base, flags, out, trackTime, movieTime);

    auto toMedia = [&](TimeValue t) { return g->track ? TrackTimeToMediaTime(t, g->track) : t; };
    TimeValue m = toMedia(g->currentTrackTime);
    VYStatus result = kErrNone;
    bool idle = false;
    if (Has(g, kMediaHandlerCapNotSampleDriven)) {
        g->inEmptyEdit = 0;
        // At the movie's end there may be no media time, so the last unit before the end is used:
        // a duration of 600 gives 599.
        if (m == -1 && (flags & kMediaIdleAtEnd) && g->movie) m = toMedia(GetMovieDuration(g->movie) - 1);
        idle = true;
    } else {
        if (flags & kMediaIdleAtEnd) {
            // The active end lies just past the last sample, so the time steps back by one, from
            // 600 to 599. It then differs from activeEnd, so the loop runs at most once.
            while (m == -1 && g->currentTrackTime == g->activeEnd) {
                --g->currentTrackTime;
                g->nextChangeTime = g->currentTrackTime;
                m = toMedia(g->currentTrackTime);
            }
        }
        if (m == -1) {
            // The target is told once per gap, not on each task. inEmptyEdit is cleared when a
            // media time is found again.
            if (!g->inEmptyEdit) {
                MediaEnterEmptyEdit(g->target);
                g->inEmptyEdit = 1;
            }
            g->nextChangeTime = -1;
            // A last idle time of -1 makes the first task after the gap redraw.
            g->lastIdleTime = -1;
            // In a gap only the tracks fed by this one need an idle, to learn that there is no
            // data.
            idle = g->modifierTargetCount > 0;
        } else {
            g->inEmptyEdit = 0;
            MediaMediaTimeToSampleNum(g->target, m, &s, nullptr, nullptr);
            // Clearing lastIdledSample makes the comparison below see a change even if the sample
            // is still the same.
            if (flags & kMediaIdleMustDraw) {
                g->lastIdledSample = 0;
                g->needsRedraw = 1;
            }
            bool compare = false;
            if (g->lastIdleTime == -1) {
                g->needsRedraw = 1;
                compare = true;
            } else if (g->needsRedraw) {
                g->lastIdledSample = 0;
                compare = true;
            } else if (g->forceUpdate || (g->modifierTargetCount > 0 && !g->feedsVideo)) {
                idle = true;
            } else if (g->lastIdleTime != g->currentTrackTime) {
                if (g->nextChangeTime < 0) ComputeNextChangeTime(g);
                // The sample comparison waits until the next change is reached in the direction of
                // play. With a change at 300 and rate 1, time 299 skips it and 300 makes it; in
                // reverse the test is turned round.
                compare = g->rate >= 0 ? g->currentTrackTime >= g->nextChangeTime
                                       : g->currentTrackTime <= g->nextChangeTime;
            }
            if (!idle) {
                // Reaching a change time is not enough: the sample number must differ from the
                // last one drawn.
                const bool changed = compare && g->lastIdledSample != s;
                if (!changed) {
                    idle = Has(g, kMediaHandlerCapIdleEveryTask);
                } else if (flags & kMediaIdleReportOnly) {
                    *out |= kMediaIdleWouldDraw;
                } else {
                    flags |= kMediaIdleMustDraw;
                    g->nextChangeTime = -1;
                    idle = true;
                }
            }
        }
    }
    if (idle) {
        result = DoIdle(g, m, flags, out, movieTime, s);
        if (g->alwaysReportDrawn) *out |= kMediaIdleDrew;
        // A failed idle leaves lastIdledSample alone and asks for a redraw, so the next task tries
        // the same sample again.
        if (result != kErrNone) {
            g->needsRedraw = 1;
        } else {
            g->lastIdledSample = s;
        }
        // A target that is not sample driven and drew nothing leaves the last idle time and the
        // next change time as they were.
        if (!(Has(g, kMediaHandlerCapNotSampleDriven) && !(*out & kMediaIdleDrew))) {
            g->lastIdleTime = g->currentTrackTime;
            if (g->nextChangeTime < 0) ComputeNextChangeTime(g);
        }
    }
    // Activity is reported only for frames drawn while playing, so a paused movie does not hold
    // off system sleep.
    if (g->powerManaged && !g->allowIdleSleep && (*out & kMediaIdleDrew) && g->rate != 0)
        UpdateSystemActivity(1);
    ScheduleNextIdle(g);
    return result;
}

// Draws one sample into the current port, outside normal playback. The port, device and clip are
// replaced for a single DoIdle and then put back.
VYStatus GenericShowSample(G* g, TimeValue mediaTime, const TimeRecord* movieTime) {
    if (!Has(g, kMediaHandlerCapDraws | kMediaHandlerCapNoModifierSource) && g->modifierTargetCount <= 0)
        return kErrNone;
    // With these cleared, neither the send check nor the buffer shortcut can take a real sample
    // for one already delivered.
    g->lastSentSample = 0;
    g->lastIdledSample = 0;
    g->offscreenSample = 0;
    // Set before PortChanged, because UpdateOffscreen reads it when it chooses the buffer's depth.
    g->showingSample = 1;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    CGrafPtr oldPort = g->moviePort;
    GDHandle oldDevice = g->movieDevice;
    const bool swap = Has(g, kMediaHandlerCapSwapsPortForShowSample);
    // Such a target has just the two fields exchanged. For the others PortChanged also decides the
    // buffer again and announces the new port.
    if (swap) {
        g->moviePort = port;
        g->movieDevice = device;
    } else {
        PortChanged(g, port, device);
    }
    SInt32 s = 0;
    MediaMediaTimeToSampleNum(g->target, mediaTime, &s, nullptr, nullptr);

    const bool derived = g->target != g->self;
    RgnHandle setAside = nullptr;
    if (derived) {
        RgnHandle clip = g->track ? GetTrackClipRgn(g->track) : nullptr;
        // The track's clip and the modifier's clip are intersected in track coordinates, and the
        // result is then moved into movie coordinates by trackMatrix.
        if (g->hasModifierClip && g->modifierClip) {
            if (clip) {
                SectRgn(clip, g->modifierClip, clip);
            } else if ((clip = NewRgn())) {
                CopyRgn(g->modifierClip, clip);
            }
        }
        if (clip) TransformRgn(&g->trackMatrix, clip);
        // The old clip is taken out of the record first, so that installing the temporary one
        // cannot dispose of it.
        setAside = g->clip;
        g->clip = nullptr;
        Boolean taken = 0;
        MediaClipChanged(g->target, clip, &taken);
        if (!taken) DisposeRgn(clip);
    }
    // With a buffer the flag has done its work in choosing the depth. Cleared here, it keeps
    // DoIdle from passing kMediaIdleShowingSample to the target.
    if (g->offscreen) g->showingSample = 0;
    SInt32 out = 0;
    const VYStatus r = DoIdle(g, mediaTime, kMediaIdleMustDraw, &out, movieTime, s);
    // Cleared before the port is restored, so that a buffer made for the old port gets its normal
    // depth. Resetting lastIdledSample makes the next task draw into the movie again.
    g->showingSample = 0;
    g->lastIdledSample = 0;
    if (swap) {
        g->moviePort = oldPort;
        g->movieDevice = oldDevice;
    } else {
        PortChanged(g, oldPort, oldDevice);
    }
    if (derived) {
        Boolean taken = 0;
        // The original clip goes back the same way, and is disposed of here if the handler does
        // not take it.
        MediaClipChanged(g->target, setAside, &taken);
        if (!taken) DisposeRgn(setAside);
    }
    return r;
}

}  // namespace generic
