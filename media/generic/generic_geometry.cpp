// Geometry of the generic handler's track: the offscreen-buffer decision, matrix, dimension, clip,
// matte and port changes, and the capability bits a derived handler declares.
#include <algorithm>

#include "host/components/component_kit.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/track_display.h"
#include "media/generic/generic_routines.h"

namespace generic {

namespace {

// Width and height are Fixed, rounded and then clamped to 0..32767 because Rect sides are 16-bit:
// 320.5 becomes 321, and a negative size becomes 0, an empty rectangle rather than an inverted
// one.
Rect MediaRect(const G* g) {
    Rect r{};
    r.top = 0;
    r.left = 0;
    r.bottom = static_cast<int16_t>(std::clamp<int32_t>(FixRound(g->height), 0, 32767));
    r.right = static_cast<int16_t>(std::clamp<int32_t>(FixRound(g->width), 0, 32767));
    return r;
}

// A result of 0 also stands for no device, no pixel map or no colour table. UpdateOffscreen
// compares the result with the stored offscreenSeed to notice that a device's colours changed.
SInt32 DeviceSeed(GDHandle device) {
    if (!device || !(*device)->gdPMap) return 0;
    CTabHandle table = (*(*device)->gdPMap)->pmTable;
    return table ? (*table)->ctSeed : 0;
}

// The description and the sample number speak of the buffer's pixels, so they go with it. Leaving
// offscreenSample set would let DoIdle take a later buffer as already drawn.
void DisposeBuffer(G* g) {
    DisposeGWorld(g->offscreen);
    g->offscreen = nullptr;
    DisposeHandle(g->imageDescription);
    g->imageDescription = nullptr;
    g->offscreenSample = 0;
}

// Tells the target where it draws now.
VYStatus AnnounceWorlds(G* g) {
    MatrixRecord identity;
    SetIdentityMatrix(&identity);
    // The hint has to match the buffer before MediaSetHints below combines it with playHints.
    g->offscreenHint = g->offscreen ? kGenericOffscreenHint : 0;
    g->offscreenSample = 0;
    const VYStatus err = StatusOf(MediaSetGWorlds(g->target, g->moviePort, g->movieDevice, g->offscreen,
                                               g->offscreen ? GetGWorldDevice(g->offscreen) : nullptr));
    MediaSetHints(g->target, static_cast<SInt32>(g->playHints | g->offscreenHint));
    // With a matte the target draws untransformed into the buffer, and CopyBuffer applies
    // trackMatrix when it copies the pixels out.
    if (g->offscreen && g->matteInUse) MediaSetMatrix(g->target, &identity);
    return err;
}

// Whether a buffer existed is read before it is disposed. If there was none, the target's worlds
// have not changed and it gets no message, so repeated decisions against a buffer stay silent.
VYStatus RemoveBuffer(G* g) {
    const bool had = g->offscreen != nullptr;
    DisposeBuffer(g);
    g->matteInUse = 0;
    return had ? AnnounceWorlds(g) : kErrNone;
}

}  // namespace

VYStatus UpdateOffscreen(G* g) {
    g->offscreenDirty = 0;
    if (!Has(g, kMediaHandlerCapDraws)) return RemoveBuffer(g);
    const Rect media = MediaRect(g);
    g->trackBounds = media;
    TransformRect(&g->trackMatrix, &g->trackBounds, nullptr);
    g->targetMatrix = g->trackMatrix;
    const bool warp = g->matrixNeedsWarp && !Has(g, kMediaHandlerCapAnyMatrix);
    const UInt32 mode = EffectiveMode(g);
    // The low six bits of the mode decide: the default 0x40 leaves 0 and needs no buffer, while
    // 0x24 leaves a nonzero value and needs one unless the target applies transfer modes itself.
    const bool modeNeedsBuffer = (mode & 0x3F) && !Has(g, kMediaHandlerCapTransferModes);
    const bool matteNeedsBuffer = g->matte && !Has(g, kMediaHandlerCapMattes);
    // Three things force a buffer whatever the mode or matte: the target's own demand, a matrix it
    // cannot draw with, and feeding a video track. Otherwise an opaque track, a target drawing to
    // an existing movie port, or no unmet need ends the buffer.
    if (!Has(g, kMediaHandlerCapAlwaysOffscreen) && !warp && !g->feedsVideo &&
        (TrackIsOpaque(g) || (Has(g, kMediaHandlerCapDrawsToMoviePort) && g->moviePort) ||
         !(modeNeedsBuffer || matteNeedsBuffer)))
        return RemoveBuffer(g);

    // The second pass runs only if no buffer could be allocated in the first. It no longer asks
    // the target for a size and falls back to the bounds computed here.
    for (int pass = 0; pass < 2; ++pass) {
        GDHandle device = nullptr;
        SInt16 depth = GetMovieMaxBitDepth(g->movie, g->track, &device);
        if (depth == 0) depth = 1;
        // A shown sample gets at least 8 bits. The device is dropped as well, since bufferDepth
        // below would otherwise come from its pixel map and undo the raise.
        if (g->showingSample && depth < 8) {
            depth = 8;
            device = nullptr;
        }
        g->matteInUse = g->matte ? 1 : 0;
        Rect bounds = g->trackBounds;
        // In these cases the target draws in plain media coordinates, and any transform is left to
        // whoever takes the pixels out of the buffer.
        if (warp || g->matteInUse || g->feedsVideo) {
            SetIdentityMatrix(&g->targetMatrix);
            bounds = media;
        }
        if (pass == 0 && !warp && !g->matteInUse) {
            CTabHandle ctab = device && (*device)->gdPMap ? (*(*device)->gdPMap)->pmTable : nullptr;
            // The target may change the bounds, so the matrix is derived afterwards: media of
            // 320x240 with bounds of 160x120 at the origin gives a scale of one half.
            MediaGetOffscreenBufferSize(g->target, &bounds, depth, ctab);
            RectMatrix(&g->targetMatrix, &media, &bounds);
        }
        MediaSetMatrix(g->target, &g->targetMatrix);
        if (g->offscreen) {
            Rect have{};
            GetPortBounds(g->offscreen, &have);
            // Reuse needs a device, the same colour seed and equal bounds. Returning here skips
            // AnnounceWorlds, so offscreenSample survives and the image need not be drawn again.
            if (device && DeviceSeed(device) == g->offscreenSeed && EqualRect(&have, &bounds)) return kErrNone;
            DisposeBuffer(g);
        }
        const SInt16 bufferDepth = device && (*device)->gdPMap ? GetPixDepth((*device)->gdPMap) : depth;
        const GWorldFlags flags = device ? kGWorldNoNewDevice : 0;
        const int64_t rows = bounds.bottom - bounds.top, columns = bounds.right - bounds.left;
        GWorldPtr world = nullptr;
        // Estimated bytes, in 64 bits to avoid overflow, with 4 extra per row. At 32 bits,
        // 1920x1080 gives 7684 * 1080 = 8298720 and tries ordinary memory; 4096x2160 gives
        // 35398080 and goes straight to temporary memory.
        if (rows * ((int64_t{bufferDepth} * columns) / 8 + 4) < kGenericOrdinaryBufferLimit &&
            NewGWorld(&world, bufferDepth, &bounds, nullptr, device, flags) != kErrNone)
            world = nullptr;
        if (!world &&
            NewGWorld(&world, bufferDepth, &bounds, nullptr, device, flags | kGWorldUseTempMem) != kErrNone)
            world = nullptr;
        if (world) {
            g->offscreen = world;
            g->offscreenSeed = DeviceSeed(device);
            break;
        }
    }
    // Reached without a buffer too, when both passes failed. The target is then told to draw
    // straight into the movie port.
    return AnnounceWorlds(g);
}

VYStatus PortChanged(G* g, CGrafPtr port, GDHandle device) {
    g->moviePort = port;
    g->movieDevice = device;
    if (!Has(g, kMediaHandlerCapDraws)) return kErrNone;
    g->lastIdledSample = 0;
    g->needsRedraw = 1;
    // The old buffer is set aside so that a new one is made for the new port's device.
    GWorldPtr oldBuffer = g->offscreen;
    Handle oldDescription = g->imageDescription;
    g->offscreen = nullptr;
    g->imageDescription = nullptr;
    g->offscreenSample = 0;
    g->offscreenHint = 0;
    // With g->offscreen null, the reuse test in UpdateOffscreen cannot match, so a needed buffer
    // is allocated afresh.
    UpdateOffscreen(g);
    VYStatus err = kErrNone;
    // RemoveBuffer stays silent when it finds no buffer, so the new port has to be announced here.
    if (!g->offscreen) {
        err = StatusOf(MediaSetGWorlds(g->target, port, device, nullptr, GetGDevice()));
        MediaSetHints(g->target, static_cast<SInt32>(g->playHints | g->offscreenHint));
    }
    // Disposed last: by now the target has been given its new worlds and no longer draws into the
    // old buffer.
    DisposeGWorld(oldBuffer);
    DisposeHandle(oldDescription);
    return err;
}

VYStatus GWorldChanged(G* g, CGrafPtr port, GDHandle device) {
    return PortChanged(g, port, device);
}

VYStatus MatrixChanged(G* g, const MatrixRecord* matrix) {
    if (matrix) {
        g->trackMatrix = *matrix;
    } else {
        SetIdentityMatrix(&g->trackMatrix);
    }
    g->targetMatrix = g->trackMatrix;
    ClassifyMatrix(g);
    if (Has(g, kMediaHandlerCapDraws)) {
        g->lastIdledSample = 0;
        // The buffer is decided again in the next DoIdle, so several changes between two idles
        // cost one decision.
        g->offscreenDirty = 1;
        MatrixRecord identity;
        SetIdentityMatrix(&identity);
        MediaSetMatrix(g->target, g->matteInUse ? &identity : &g->targetMatrix);
    }
    return kErrNone;
}

VYStatus DimensionChanged(G* g, Fixed width, Fixed height) {
    g->width = width;
    g->height = height;
    if (!Has(g, kMediaHandlerCapDraws)) return kErrNone;
    g->needsRedraw = 1;
    g->lastIdledSample = 0;
    const VYStatus r = MediaSetDimensions(g->target, g->width, g->height);
    g->offscreenDirty = 1;
    return r;
}

// On return, taken tells who owns the region: 0 leaves it with the caller, who must dispose of it,
// and 1 means it is now g->clip.
VYStatus ClipChanged(G* g, RgnHandle clip, Boolean* taken) {
    if (taken) *taken = 0;
    if (!Has(g, kMediaHandlerCapDraws)) return kErrNone;
    const bool genericClips = g->matrixNeedsWarp && !Has(g, kMediaHandlerCapAnyMatrix);
    const bool same = clip == g->clip || (clip && g->clip && EqualRgn(clip, g->clip));
    if (same && !genericClips) return kErrNone;
    g->needsRedraw = 1;
    g->lastIdledSample = 0;
    // Passing the handle already held must not dispose of it, as it stays in use.
    if (clip != g->clip) {
        DisposeRgn(g->clip);
        g->clip = clip;
    }
    // The region is ours from here on, whether or not the caller's flag can say so.
    if (taken) *taken = 1;
    // A warped image is clipped as it is copied out of the buffer, so the target must not clip as
    // well.
    if (genericClips) {
        MediaSetClip(g->target, nullptr);
        return kErrNone;
    }
    if (Has(g, kMediaHandlerCapClips)) {
        RgnHandle copy = nullptr;
        if (clip) {
            // The target gets a copy because g->clip keeps the original. A null clip is passed on
            // as null.
            copy = NewRgn();
            if (!copy) return PWError() ? PWError() : kErrMemFull;
            CopyRgn(clip, copy);
        }
        const VYStatus r = MediaSetClip(g->target, copy);
        return r;
    }
    return kErrNone;
}

VYStatus SetMatteReference(G* g, PixMapHandle matte) {
    g->matte = matte;
    if (Has(g, kMediaHandlerCapDraws)) {
        // matteInUse is recomputed in UpdateOffscreen, so until the next idle it can still
        // describe the previous matte.
        g->offscreenDirty = 1;
        g->needsRedraw = 1;
        g->lastIdledSample = 0;
        if (!matte) MediaSetMatrix(g->target, &g->targetMatrix);
    }
    return kErrNone;
}

VYStatus SetHandlerCapabilities(G* g, UInt32 flags, UInt32 mask) {
    const UInt32 old = g->capabilities;
    // Bits outside the mask keep their value: old 0x05, flags 0x02 and mask 0x06 give 0x03, with
    // 0x06 as the changed bits.
    g->capabilities = (old & ~mask) | (flags & mask);
    const UInt32 changed = old ^ g->capabilities;
    if (changed & 0x11D) {
        CGrafPtr current = nullptr;
        GDHandle currentDevice = nullptr;
        GetGWorld(&current, &currentDevice);
        // Noted before UpdateOffscreen, which may dispose of the buffer. If it was the current
        // port, the port is moved below to the new buffer or the movie, so that drawing does not
        // continue in a disposed one.
        const bool bufferCurrent = g->offscreen && current == g->offscreen;
        // MatrixChanged does not pass matrices on while the target is not drawing, so the stored
        // one is delivered when drawing is turned on.
        if ((changed & kMediaHandlerCapDraws) && Has(g, kMediaHandlerCapDraws))
            MediaSetMatrix(g->target, &g->targetMatrix);
        SetVisualProperty(g);
        UpdateOffscreen(g);
        if (bufferCurrent) {
            if (g->offscreen) {
                SetGWorld(g->offscreen, nullptr);
            } else if (g->moviePort) {
                SetGWorld(g->moviePort, g->movieDevice);
            }
        }
    }
    if (changed & 0xE0) ScheduleNextIdle(g);
    return kErrNone;
}

}  // namespace generic
