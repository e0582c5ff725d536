// The sprite handler's idle (samples brought up to the time, the world composed and drawn, idle events,
// image reads, the next idle time), where and how the track draws (port, dimensions, clip, matrix,
// graphics mode, invalidation), and hit testing.
#include <algorithm>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/threads/time.h"
#include "media/sprite/sprite_routines.h"

namespace sprite {
namespace {

// Brings the sprite track up to a given time, draws it and decides when to idle next, and handles
// the geometry, drawing mode and hit tests around that. Idle is the centre: it settles a pending
// depth, loads samples, composes and draws the world, queues events and finally requests the next
// idle time. The setters store their value in the globals, then adjust the sprite world or toss it
// when it no longer fits. Hit tests share one coordinate shift and one rule for the track's
// hit-test mode.
constexpr SInt32 kIdleDelayWithoutEvents = 100;  // milliseconds
// A tick is a sixtieth of a second, about 16.67 ms, rounded up here: a frequency of 60 ticks
// becomes 1020 ms.
constexpr SInt32 kMillisecondsPerTick = 17;
constexpr SInt32 kShortestIdleDelay = 8;
constexpr OSType kIdleEventType = FourCC("idle");

// Rebuilds the world at a depth asked for once; the requested depth is put back after.
VYStatus RebuildAtDepth(G* g, SInt16 depth) {
    const SInt16 saved = g->requestedDepth;
    g->requestedDepth = depth;
    TossSpriteWorld(g);
    // Without a key sample there is nothing to build from; the old world is gone and that counts
    // as success.
    VYStatus err = g->keySample != 0 ? RebuildSpriteWorld(g) : kErrNone;
    if (err == kErrNone && g->spriteWorld) {
        UpdateSpriteWorldMatrix(g);
        InvalidateSpriteWorld(g->spriteWorld, nullptr);
    }
    // Reached on success and failure alike. An early return above would leave the one-time depth
    // behind as if the track had requested it.
    g->requestedDepth = saved;
    return err;
}

// Applies only to a world scaled to its offscreen, whose bounds need not start at 0: with bounds
// at left 10, top 20, the point h 5, v 5 becomes h 15, v 25.
Point OffsetIntoWorld(G* g, Point loc) {
    if (g->scaleSpritesToWorld && g->offscreen) {
        Rect b;
        GetPortBounds(g->offscreen, &b);
        loc.h = static_cast<int16_t>(loc.h + b.left);
        loc.v = static_cast<int16_t>(loc.v + b.top);
    }
    return loc;
}

// The offscreen drawn by the standard pixel routine, with the track's op colour (or, for transparent
// mode, back colour) on the current port.
void DrawThroughStdPix(G* g) {
    GrafPtr port = nullptr;
    GetPort(&port);
    RGBColor savedOp{}, savedBack{};
    if (port) {
        GetPortOpColor(port, &savedOp);
        GetPortBackColor(port, &savedBack);
    }
    // The dither bit is masked out first, so transparent mode is recognised with or without it.
    const bool transparent = (g->graphicsMode & ~kDitherCopyMode) == kTransparentMode;
    if (transparent) {
        RGBBackColor(&g->opColor);
    } else {
        OpColor(&g->opColor);
    }
    // The whole world is marked dirty so that the compose-only idle refreshes the entire
    // offscreen, which is then drawn as one image.
    InvalidateSpriteWorld(g->spriteWorld, nullptr);
    SInt32 wf = 0;
    SpriteWorldIdle(g->spriteWorld, kSpriteWorldIdleComposeOnly, &wf);
    Rect bounds;
    GetPortBounds(g->offscreen, &bounds);
    // A world scaled to the track already has the matrix worked into its offscreen, so passing it
    // again would transform the picture twice.
    StdPix(GetGWorldPixMap(g->offscreen), &bounds, g->scaleSpritesToWorld ? nullptr : &g->trackMatrix,
           static_cast<int16_t>(g->graphicsMode & 0xFFFF), g->clipRegion, nullptr, nullptr, 0);
    if (port) {
        if (transparent) {
            RGBBackColor(&savedBack);
        } else {
            OpColor(&savedOp);
        }
    }
}

}  // namespace

// An unscaled world takes the track matrix directly. A scaled one only gets a shift to the
// offscreen's origin, and each sprite's own matrix is then set again, since the scaling sits in
// the sprites. Sprite indexes run from 1.
void UpdateSpriteWorldMatrix(G* g) {
    if (g->spriteWorld == nullptr) return;
    if (!g->scaleSpritesToWorld || g->offscreen == nullptr) {
        SetSpriteWorldMatrix(g->spriteWorld, &g->trackMatrix);
        return;
    }
    Rect b;
    GetPortBounds(g->offscreen, &b);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, Long2Fix(b.left), Long2Fix(b.top));
    SetSpriteWorldMatrix(g->spriteWorld, &m);
    for (SInt16 s = 1; s <= g->spriteCount && g->spriteMatrices; ++s) SetSpriteMatrix(g, s, g->spriteMatrices[s], false);
}

// A time of -1 means there is nothing to draw: samples are still brought up to date and the world
// still gets its idle message, but drawing is skipped. Errors don't return early; they fall
// through to the handling near the end, so that status, output flags and the next idle time are
// set on each path.
VYStatus Idle(G* g, TimeValue t, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime) {
    SInt32 out = 0;
    g->lastStatus = kErrNone;
    // The product is taken in 64 bits and capped before narrowing. A frequency of 0 gives 0 ms and
    // is raised to 8, which keeps the handler from idling without pause; a track without idle
    // events gets 100 ms.
    SInt32 delay = g->idleEventFrequency == kNoIdleEvents
                       ? kIdleDelayWithoutEvents
                       : std::max<SInt32>(static_cast<SInt32>(std::min<SInt64>(
                                              SInt64{g->idleEventFrequency} * kMillisecondsPerTick, INT32_MAX)),
                                          kShortestIdleDelay);
    VYStatus err = kErrNone;
    SInt32 worldFlags = 0;

    // Done before samples and drawing so that both work with the new world. The request is cleared
    // even if the rebuild failed, so it isn't tried again on each idle.
    if (g->pendingDepth != 0 && g->pendingDepth != g->worldDepth) {
        const VYStatus r = RebuildAtDepth(g, g->pendingDepth);
        if (t == -1) err = r;
    }
    g->pendingDepth = 0;

    // The movie time is brought to the movie's own scale and taken one unit earlier: a value of
    // 1200 is looked up as 1199. The result replaces the caller's t for the rest of the idle.
    if (err == kErrNone && (flagsIn & kSpriteIdleRecomputeTime) && movieTime && g->movie && g->track) {
        TimeRecord m = *movieTime;
        ConvertTimeScale(&m, GetMovieTimeScale(g->movie));
        t = TrackTimeToMediaTime(static_cast<TimeValue>(WideToInt64(m.value) - 1), g->track);
    }
    bool shownChanged = false;
    if (err == kErrNone) err = BringSamplesUpTo(g, t, &shownChanged);
    if (err == kErrNone && shownChanged) {
        // The override sample wins over the key sample, as it is the one being shown. The frame
        // event is queued only if that sample has a frame atom at its top level.
        VYAtomContainer shown = g->overrideContainer ? g->overrideContainer : g->keyContainer;
        if (shown && VYFindChildByIndex(shown, kParentAtomIsContainer, kSpriteFrameAtomType, 1, nullptr))
            QueueFrameEvent(g);
    }

    bool preflight = false;
    if (err == kErrNone && t == -1) SendWorldMessage(g, kSpriteWorldIdle);
    if (err == kErrNone && t != -1 && !(flagsIn & kSpriteIdleSkipDraw) && g->spriteWorld) {
        if (flagsIn & kSpriteIdleInvalidateAll) InvalidateSpriteWorld(g->spriteWorld, nullptr);
        if (flagsIn & kSpriteIdlePreflight) {
            SpriteWorldIdle(g->spriteWorld, kSpriteWorldIdlePreflight, &worldFlags);
            preflight = true;
        } else {
            if (flagsIn & kSpriteIdleStdPix) {
                DrawThroughStdPix(g);
            } else {
                SpriteWorldIdle(g->spriteWorld, kSpriteWorldIdleComposeAndDraw, &worldFlags);
            }
            SendWorldMessage(g, kSpriteWorldIdle);
            if (worldFlags & kSpriteWorldIdleDidDraw) out |= kSpriteIdleOutDrew;
            // The drew bit has been passed on to the caller; what stays in worldFlags is tested
            // below for a world that still needs drawing.
            worldFlags &= ~kSpriteWorldIdleDidDraw;
        }
    }
    if (err == kErrNone && !preflight) {
        // The guard is held while the event is queued, so an Idle entered again from there can't
        // queue a second one. A preflight only asks whether drawing is needed and skips events and
        // image reads altogether.
        if (g->actionsCallback && g->idleEventFrequency != kNoIdleEvents && !(flagsIn & kSpriteIdleNoEvents) &&
            !g->idleEventGuard) {
            g->idleEventGuard = true;
            const UInt32 now = TickCount();
            // The signed difference survives a wrap of the tick count: with the next event at
            // 0xFFFFFFF0 and now at 5 it is -21, so the event is due.
            if (static_cast<SInt32>(g->nextIdleEvent - now) <= 0) {
                QueueSpriteEvent(g, kIdleEventType, 0);
                g->nextIdleEvent = now + static_cast<UInt32>(g->idleEventFrequency);
            }
            g->idleEventGuard = false;
        }
        if (g->readPending) TaskDataHandlers(g);
        if (g->eventsQueued && !(flagsIn & kSpriteIdleNoEvents)) out |= kSpriteIdleOutActionsQueued;
    }
    if (err) {
        out = 0;
        g->lastStatus = err;
        // Only the first failure is recorded, with the sample it happened at; later ones don't
        // overwrite it. Sample 0 stands when there is no media to ask.
        if (g->drawFailure == kErrNone && t != -1) {
            SInt32 sample = 0;
            if (g->media) MediaTimeToSampleNum(g->media, t, &sample, nullptr, nullptr);
            g->drawFailure = err;
            g->drawFailureSample = sample;
        }
        TossSpriteWorld(g);
    }
    // A world with drawing left to do asks for another idle at once instead of waiting out the
    // event interval.
    if (worldFlags & kSpriteWorldIdleNeedsToDraw) {
        out |= kSpriteIdleOutNeedsDraw;
        delay = 0;
    }
    RequestIdle(g, delay);
    if (flagsOut) *flagsOut = out;
    return err;
}

VYStatus SetDrawingGWorld(G* g, CGrafPtr port, GDHandle device) {
    g->destinationPort = port;
    g->destinationDevice = device;
    TossSpriteWorld(g);
    return kErrNone;
}

VYStatus SetDimensions(G* g, Fixed width, Fixed height) {
    g->width = width;
    g->height = height;
    // The offscreen is sized to the track: a world that exists is built again, sprites or not.
    if (g->spriteCount > 0 || g->spriteWorld) TossSpriteWorld(g);
    return kErrNone;
}

VYStatus SetClip(G* g, RgnHandle clip) {
    // The handler owns the clip region it is given. Handing in the region it already holds must
    // not dispose it, or the globals would keep a dead handle.
    if (clip != g->clipRegion) DisposeRgn(g->clipRegion);
    g->clipRegion = clip;
    if (g->spriteWorld) SetSpriteWorldClip(g->spriteWorld, clip);
    RequestIdle(g);
    return kErrNone;
}

VYStatus SetMatrix(G* g, const MatrixRecord* matrix) {
    if (matrix == nullptr) return kErrParam;
    if (EqualMatrix(matrix, &g->trackMatrix)) return kErrNone;
    g->trackMatrix = *matrix;
    // A matrix that can't be inverted, such as one scaling to zero width, gets the identity as its
    // inverse, so region updates still have something to transform with.
    if (!InverseMatrix(&g->trackMatrix, &g->inverseTrackMatrix)) SetIdentityMatrix(&g->inverseTrackMatrix);
    VYStatus err = kErrNone;
    if (g->spriteWorld) {
        // A scaled world has the track's scale built into it, so it is rebuilt; an unscaled one
        // just takes the new matrix and is redrawn in full.
        if (g->scaleSpritesToWorld) {
            TossSpriteWorld(g);
            if ((err = RebuildSpriteWorld(g))) {
                RequestIdle(g);
                return err;
            }
        }
        if (g->spriteWorld) {
            UpdateSpriteWorldMatrix(g);
            err = InvalidateSpriteWorld(g->spriteWorld, nullptr);
        }
    }
    RequestIdle(g);
    return err;
}

VYStatus SetGraphicsMode(G* g, SInt32 mode, const RGBColor* color) {
    MediaSetGraphicsMode(g->base, mode, color);
    g->graphicsMode = mode;
    if (color) g->opColor = *color;
    VYStatus err = kErrNone;
    // Alpha modes need a 32-bit world. The rebuild runs after the new mode is stored, and the mode
    // is set on the world afterwards because the old world may have been replaced.
    if (g->spriteWorld && IsSpriteAlphaMode(mode) && g->worldDepth != 32 && AlphaDepthAllowed(g))
        err = RebuildAtDepth(g, 32);
    if (g->spriteWorld) SetSpriteWorldGraphicsMode(g->spriteWorld, g->graphicsMode, &g->opColor);
    RequestIdle(g);
    return err;
}

VYStatus InvalidateRegion(G* g, RgnHandle region) {
    // Only a track without a depth of its own follows the screen. The wanted depth is rounded up
    // to 8, 16 or 32, so a 4-bit screen gives 8 and a 24-bit one 32, while an alpha mode forces
    // 32. A changed colour table seed also makes the world stale, even at the same depth.
    if (g->requestedDepth == 0 && g->spriteWorld && g->movie) {
        GDHandle deepest = nullptr;
        const SInt16 depth = GetMovieMaxBitDepth(g->movie, g->track, &deepest);
        PixMapHandle pm = deepest ? (*deepest)->gdPMap : nullptr;
        const SInt32 seed = pm && (*pm)->pmTable ? (*(*pm)->pmTable)->ctSeed : 0;
        const SInt16 wanted = AnyAlphaMode(g) ? 32 : (depth <= 8 ? 8 : depth <= 16 ? 16 : 32);
        if (wanted != g->worldDepth || seed != g->colourTableSeed) TossSpriteWorld(g);
    }
    VYStatus err = kErrNone;
    if (g->spriteWorld && region) {
        Rect r;
        GetRegionBounds(region, &r);
        // The region's bounds are taken back through the track matrix before the world is told;
        // only the enclosing rectangle is used, so a little more than the region may be redrawn.
        TransformRect(&g->inverseTrackMatrix, &r, nullptr);
        err = InvalidateSpriteWorld(g->spriteWorld, &r);
    }
    RequestIdle(g);
    return err;
}

VYStatus HitTestAllSprites(G* g, SInt32 flags, Point loc, SInt32* spriteHitID) {
    if (spriteHitID == nullptr) return kErrParam;
    *spriteHitID = 0;
    // Mode 2 turns hit testing off and reports no sprite without an error; mode 1 makes sprites
    // count even if they aren't marked as hit-testable.
    if (g->hitTestMode == 2 || g->spriteWorld == nullptr) return kErrNone;
    loc = OffsetIntoWorld(g, loc);
    auto f = static_cast<UInt32>(flags);
    if (g->hitTestMode == 1) f |= kSpriteHitTestTreatAllSpritesAsHitTestable;
    Sprite hit = nullptr;
    const VYStatus err = SpriteWorldHitTest(g->spriteWorld, f, loc, &hit);
    if (err) return err;
    SpriteEntry* e = Entries(g);
    // The world answers with a sprite, which is matched against the entries from index 1 up to
    // find its ID. Without a match the ID stays 0.
    for (SInt16 s = 1; hit && e && s <= g->spriteCount; ++s) {
        if (e[s].sprite == hit) {
            *spriteHitID = e[s].spriteID;
            break;
        }
    }
    return kErrNone;
}

VYStatus HitTestSprites(G* g, SInt32 flags, Point loc, SInt16* spriteHit) {
    if (spriteHit == nullptr) return kErrParam;
    if (g->spriteWorld == nullptr) return kErrNone;
    SInt32 id = 0;
    const VYStatus err = HitTestAllSprites(g, flags, loc, &id);
    *spriteHit = static_cast<SInt16>(id);
    return err;
}

VYStatus HitTestForTargetRefCon(G* g, SInt32 flags, Point loc, RefConType* refCon) {
    if (refCon == nullptr) return kErrParam;
    SInt32 id = 0;
    const VYStatus err = HitTestAllSprites(g, flags, loc, &id);
    // The reference value is simply the sprite's ID. A miss stores 0, and an error leaves the
    // caller's value alone.
    if (err == kErrNone) *refCon = static_cast<RefConType>(id);
    return err;
}

VYStatus HitTestOneSprite(G* g, SInt32 spriteID, SInt32 flags, Point loc, Boolean* wasHit) {
    // ID 0 is refused because it stands for no sprite in HitTestAllSprites. An unknown ID or
    // hit-test mode 2 is no error and answers false.
    if (spriteID == 0 || wasHit == nullptr) return kErrParam;
    *wasHit = false;
    SpriteEntry* e = EntryByID(g, spriteID);
    if (g->hitTestMode == 2 || e == nullptr) return kErrNone;
    loc = OffsetIntoWorld(g, loc);
    auto f = static_cast<UInt32>(flags);
    if (g->hitTestMode == 1) f |= kSpriteHitTestTreatAllSpritesAsHitTestable;
    return SpriteHitTest(e->sprite, f, loc, wasHit);
}

VYStatus HitTestTargetRefCon(G* g, RefConType refCon, SInt32 flags, Point loc, Boolean* wasHit) {
    if (wasHit == nullptr) return kErrParam;
    // The added flag lets a sprite count as hit even when another one covers it at that point.
    return HitTestOneSprite(g, static_cast<SInt32>(refCon), flags | static_cast<SInt32>(kSpriteHitTestIgnoreSpritesInFront),
                            loc, wasHit);
}

}  // namespace sprite
