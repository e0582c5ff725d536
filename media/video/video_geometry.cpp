// Geometry, the destination and the transfer mode as far as the handlers' frame needs them (the
// port, dimensions, matrix, clip and matte are recorded and every change ends in a redraw), the
// second handler's visual context and aperture modes, and the places where the sequence, queue,
// client, input and movies-task code takes over. Until that code exists no sequence, session,
// schedule element, client frame or input entry is ever made, so those steps have nothing to do.
#include <algorithm>
#include <cstring>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/visual/visual_context.h"
#include "media/video/dv_extensions.h"
#include "media/video/video_mentor.h"
#include "media/video/video_routines.h"
#include "media/video/video_schedule.h"
#include "media/video/video_sequences.h"

namespace video {

// ---- Where the mentor takes over ----

void MentorReset(Video2Globals* g) {
    // Thin wrapper that hands the globals' mentor on. SetVisualContext calls it along with
    // emptying the schedule queue, so that nothing prepared for the old destination stays behind.
    VYVideoMentorReset(g->mentor);
}
void MentorImageQueueFlushed(Video2Globals* g) {
    VYVideoMentorImageQueueFlushed(g->mentor);
}
void ReleaseMentor(Video2Globals* g) {
    // The pointer is cleared after the release, so the globals hold no stale mentor.
    VYReleaseVideoMentor(g->mentor);
    g->mentor = nullptr;
}

// ---- Transfer mode ----

template <class G>
VYStatus GetGraphicsMode(G* g, SInt32* mode, RGBColor* color) {
    // Either output may be null. The mode reported is the track's own, even while a non-primary
    // mode is in force.
    if (mode) *mode = g->graphicsMode;
    if (color) *color = g->opColor;
    return kErrNone;
}

// Records the track's own mode and color and, unless a non-primary mode overrides them, redraws
// and passes them to the open sequences.
template <class G>
VYStatus SetGraphicsMode(G* g, SInt32 mode, const RGBColor* color) {
    // The seed is bumped before the early return below, so a mode that is stored but not drawn yet
    // counts as a media change too.
    if (g->media) BumpMediaSeed(g->media);
    // A non-primary mode decides what is drawn. The new values are just kept, and are applied when
    // SetForceSrcCopyTransferMode or the graphics mode input ends the override.
    if (g->hasNonPrimaryMode) {
        g->graphicsMode = static_cast<SInt16>(mode);
        if (color) g->opColor = *color;
        return kErrNone;
    }
    UInt8 opaqueBefore = 0, opaqueAfter = 0;
    // Opacity is asked before and after the fields change, because the answer is computed from
    // them. The track's compositing is reported only when the two answers differ.
    MediaIsTrackOpaque(g->target, &opaqueBefore);
    g->graphicsMode = static_cast<SInt16>(mode);
    if (color) g->opColor = *color;
    MediaIsTrackOpaque(g->target, &opaqueAfter);
    if (opaqueBefore != opaqueAfter && g->track) TrackCompositingChanged(g->track);
    UpdateMovie(g, nullptr);
    if (g->sequence) SetSequencesGraphicsMode(g, g->graphicsMode, &g->opColor);
    return kErrNone;
}

// Answers with two bits. 0x1 means that the transfer mode covers what lies below and no matte is
// set, and 0x2 that the media carries the property atom tested further down. trackHasAlpha is
// refreshed as a side effect.
template <class G>
VYStatus IsTrackOpaque(G* g, UInt8* opaque) {
    if (!opaque) return kErrParam;
    g->trackHasAlpha = false;
    UInt8 answer = 0;
    if (!g->matte) {
        const SInt32 mode = g->hasNonPrimaryMode ? (g->nonPrimaryGraphicsMode & 0xFFFF) : g->graphicsMode;
        // Bit 0x40 is dropped, and modes below 32 are reduced to their low three bits. Mode 0x40
        // gives 0 and mode 12 gives 4, both opaque, while mode 36 stays 36 and is not.
        const SInt32 m = (mode & ~0x40) < 32 ? (mode & 7) : (mode & ~0x40);
        answer = (m == 0 || m == 4) ? 1 : 0;
    }
    VYAtomContainer properties = nullptr;
    if (g->media && GetMediaPropertyAtom(g->media, &properties) == kErrNone && properties) {
        VYAtom atom = VYFindChildByIndex(properties, kParentAtomIsContainer, 0x6A, 1, nullptr);
        int32_t size = 0;
        Ptr data = nullptr;
        // The size is tested before the byte is read. Only a one-byte atom holding 0 sets the bit,
        // so a missing atom, another size or another value leaves the answer alone.
        if (atom && VYGetAtomDataPtr(properties, atom, &size, &data) == kErrNone && size == 1 && data &&
            *data == 0) {
            answer |= 0x2;
            g->trackHasAlpha = true;
        }
        // The container is this function's to dispose once it was obtained, whether or not the
        // atom was found.
        VYDisposeAtomContainer(properties);
    }
    *opaque = answer;
    return kErrNone;
}

// ---- Destination and geometry ----

template <class G>
bool DestinationIsOffscreen(G* g) {
    // Without a port there is no screen to draw to, and the play hint bit forces the same answer
    // whatever the port is.
    if (!g->gWorld || (g->playHints & 0x20)) return true;
    PixMap screen{};
    GetPWGlobalsScreenBits(&screen);
    PixMapHandle pm = GetPortPixMap(g->gWorld);
    Ptr portBase = pm ? GetPixBaseAddr(pm) : nullptr;
    // The port counts as on screen when its pixels start at the screen's base address. A port
    // without a pixel map yields null here and so usually fails the comparison.
    if (portBase != screen.baseAddr) {
        // A device that maps the screen (flag 0x2000) counts as the screen itself.
        GDHandle device = g->gDevice ? g->gDevice : GetGWorldDevice(g->gWorld);
        if (device && *device && ((*device)->gdFlags & 0x2000)) portBase = screen.baseAddr;
    }
    return portBase != screen.baseAddr;
}

// Moves the handler to a new port and device. The old sequences end while the old port is still
// recorded, then the screen test and the geometry are redone for the new one.
template <class G>
VYStatus GWorldChanged(G* g, CGrafPtr port, GDHandle device) {
    // The second handler refuses a port while it holds a visual context, because SetVisualContext
    // has put it into session mode.
    if constexpr (kIsVideo2<G>)
        if (g->visualContext) return kErrPropertyNotGettable;
    // A destination that went away: the sequences must not draw into it on their way out.
    if (g->gWorld && !IsValidPort(g->gWorld)) InvalidateSequences(g);
    DisposeAllSequences(g);
    g->gWorld = port;
    g->gDevice = device;
    if constexpr (kIsVideo2<G>) {
        // Session mode can be on with a null context, since SetVisualContext accepts null. Setting
        // a port is what leaves that state.
        g->useSession = false;
        g->visualContext = nullptr;
    }
    DirectDrawingMark(g);
    // This has to follow the assignments above, because the test reads gWorld and gDevice.
    g->notToScreen = DestinationIsOffscreen(g);
    GeometryReset(g);
    return kErrNone;
}

// The region argument is ignored: the whole picture is redrawn, whatever part was damaged.
template <class G>
VYStatus UpdateMovie(G* g, RgnHandle) {
    GeometryReset(g);
    DirectDrawingMark(g);
    bool invalidate = true;
    // In session mode there is no port drawing to invalidate, so only the geometry is reset.
    if constexpr (kIsVideo2<G>) invalidate = !g->useSession;
    if (invalidate) InvalidateSequences(g);
    return kErrNone;
}

template <class G>
VYStatus DimensionChanged(G* g, Fixed width, Fixed height) {
    // Fixed sizes are rounded to whole pixels, and the fields run top, left, bottom, right. A
    // width of 320.5 gives a right edge of 321. The bounds are stored first so that the steps
    // below work from the new size.
    g->trackBounds = {0, 0, static_cast<int16_t>(FixRound(height)), static_cast<int16_t>(FixRound(width))};
    DirectDrawingMark(g);
    RecomputeMediaMatrix(g);
    GeometryReset(g);
    return kErrNone;
}

// Does nothing for a null or unchanged matrix, which saves a geometry reset when the same matrix
// is set again.
template <class G>
VYStatus MatrixChanged(G* g, const MatrixRecord* matrix) {
    if (!matrix || EqualMatrix(matrix, &g->trackMovieMatrix)) return kErrNone;
    g->trackMovieMatrix = *matrix;
    // With client handlers present the matrix is recorded and the handler's own geometry is left
    // as it was.
    if constexpr (kIsVideo2<G>)
        if (g->clientHandlers) return kErrNone;
    DirectDrawingMark(g);
    RecomputeMediaMatrix(g);
    GeometryReset(g);
    return kErrNone;
}

// Takes over the region it is given, so the caller must not use it afterwards. The output flag is
// written on the last path only: callers that pass it should clear it first, because the early
// returns leave it alone.
template <class G>
VYStatus ClipChanged(G* g, RgnHandle clip, Boolean* changed) {
    // The handler owns the region it is given: one equal to the stored clip is not kept, so it goes.
    if (clip && g->clipRgn && EqualRgn(clip, g->clipRgn)) {
        DisposeRgn(clip);
        return kErrNone;
    }
    if constexpr (kIsVideo2<G>)
        if (!clip && !g->clipRgn) return kErrNone;
    // True when the old clip was exactly the source rectangle and so cut nothing off. Having no
    // old clip counts as false.
    bool trivialBefore = false;
    if (g->clipRgn && IsRegionRectangular(g->clipRgn)) {
        Rect bounds{};
        GetRegionBounds(g->clipRgn, &bounds);
        trivialBefore = EqualRect(&bounds, &g->sourceBounds);
    }
    // The old region is disposed only now, after its bounds were compared.
    if (g->clipRgn) DisposeRgn(g->clipRgn);
    g->clipRgn = clip;
    // A handler with clients, or in session mode, records the clip but touches neither sequences
    // nor schedule.
    bool own = g->clientCount <= 0;
    if constexpr (kIsVideo2<G>) own = own && !g->useSession;
    if (own) {
        DirectDrawingMark(g);
        if (!g->sequence)
            g->sequenceDescIndex = 0;
        else
            SetSequencesClip(g, clip);
        // A clip that cut something, or none at all, needs the full geometry reset. Leaving a clip
        // equal to the source bounds takes just a flush of the sequences.
        if (!trivialBefore) {
            GeometryReset(g);
        } else {
            FlushAllSequences(g);
            if constexpr (kIsVideo2<G>) g->sequencePrimed = false;
        }
        // An empty clip shows nothing, so the frames already scheduled are given up. A null clip
        // is a different case, with no clipping at all, and keeps them.
        if (clip && EmptyRgn(clip)) {
            if constexpr (kIsVideo2<G>) {
                EmptyScheduleQueue(g, true);
            } else {
                FlushAllSequences(g);
                g->prerolledQueue = false;
                g->nextScheduleTime = -1;
                g->scheduleWrapped = 0;
                // The loop ends because emptying an element takes it off the head of the queue.
                // Anything that leaves the element at the head would make it spin.
                while (ScheduleElement<G>* e = QueueHead(g))
                    EmptyScheduleQueueElement(g, e, true);
            }
        }
    }
    if (changed) *changed = true;
    return kErrNone;
}

// Stores the matte handle itself, not a copy, so it must stay valid until another matte replaces
// it.
template <class G>
VYStatus SetMatteReference(G* g, PixMapHandle matte) {
    if constexpr (kIsVideo2<G>) {
        // Going from no matte to no matte would reset the geometry for nothing.
        if (!matte && !g->matte) return kErrNone;
        if (g->useSession) {
            g->matte = matte;
            return kErrNone;
        }
    }
    g->matte = matte;
    if (g->sequence) {
        // The rectangle stays all zero when the matte is being removed.
        Rect bounds{};
        if (matte && *matte) bounds = (*matte)->bounds;
        SetDSequenceMatte(g->sequence, matte, &bounds);
    }
    GeometryReset(g);
    return kErrNone;
}

template <class G>
VYStatus GetSrcSpatialRgn(G* g, RgnHandle rgn, TimeValue) {
    // The flag is tested as well as the region, because SetNonPrimarySourceData clears the flag
    // before it loads new bytes into an existing region.
    if (!g->hasSrcSpatialRgn || !g->srcSpatialRgn || !rgn) return kErrParam;
    CopyRgn(g->srcSpatialRgn, rgn);
    return kErrNone;
}

template <class G>
VYStatus GetMediaMatrix(G* g, SInt32* seed, MatrixRecord* matrix) {
    // The seed is reported even when there is no matrix. Removing a matrix raises the seed too, so
    // a caller comparing seeds notices that and then gets the error.
    if (seed) *seed = g->mediaMatrixSeed;
    if (!g->hasNonPrimaryMatrix || !matrix) return kErrParam;
    *matrix = g->nonPrimaryMatrix;
    return kErrNone;
}

// ---- Drawing and the movies task: passed to the base until the handlers draw ----

template <class G>
VYStatus MoviesTask(G* g, SInt32 flags, SInt32* flagsOut, TimeValue trackTime,
                           const TimeRecord* movieTime) {
    // The branch is chosen at compile time, and the other one is discarded for this G. Each
    // handler's function can therefore take its own globals type alone.
    if constexpr (!kIsVideo2<G>) {
        return Video1MoviesTask(g, flags, flagsOut, trackTime);
    } else {
        (void)movieTime;
        return Video2MoviesTask(g, flags, flagsOut, trackTime);
    }
}

template <class G>
VYStatus PreRoll(G* g, TimeValue time, Fixed rate) {
    // Time and rate are recorded before the handler's own preroll runs, so it can read them from
    // the globals.
    g->prerollTime = time;
    g->prerollRate = rate;
    if constexpr (!kIsVideo2<G>)
        return Video1PreRoll(g, time, rate);
    else
        return Video2PreRoll(g, time, rate);
}

template <class G>
VYStatus PreRollComplete(G* g) {
    if constexpr (!kIsVideo2<G>)
        return Video1PreRollComplete(g);
    else
        return Video2PreRollComplete(g);
}

template <class G>
VYStatus TimeChanged(G* g, TimeValue) {
    if constexpr (!kIsVideo2<G>)
        return Video1TimeChanged(g);
    else
        return Video2TimeChanged(g);
}

template <class G>
VYStatus RateChanged(G* g, Fixed rate) {
    if constexpr (!kIsVideo2<G>)
        return Video1RateChanged(g, rate);
    else
        return Video2RateChanged(g, rate);
}

template <class G>
VYStatus GetPreRollTime(G*, TimeValue* time) {
    if (time) *time = 0;
    return kErrNone;
}

template <class G>
VYStatus EmptySampleCache(G* g, SInt32 firstSample, SInt32 sampleCount) {
    // The first handler also flushes its sequences and restarts its schedule, with -1 as the time
    // that stands for none. Both handlers then drop their scheduled frames before the chunk cache
    // is emptied.
    if constexpr (!kIsVideo2<G>) {
        FlushAllSequences(g);
        g->nextScheduleTime = -1;
        g->scheduleWrapped = 0;
    }
    EmptyScheduleQueue(g, true);
    return MediaCCEmptyChunkCachePool(g->target, firstSample, sampleCount);
}

// ---- The second handler's visual context and forced copy mode ----

namespace {

// Every description of the media can be decoded into a visual context.
bool MediaSuitsVisualContext(Video2Globals* g) {
    // Clients and an active effect description rule out a context at once, before any description
    // is read.
    if (g->clientCount > 0 || g->effectDescActive) return false;
    Handle desc = NewHandle(0);
    if (!desc) return false;
    // The first description is read even when sampleDescCount is 0. The loop then does not run,
    // and this call alone decides.
    bool ok = MediaGetSampleDescription(g->target, 1, desc) == kErrNone;
    for (SInt32 i = 1; ok && i <= g->sampleDescCount; ++i) {
        // The size is checked before the fields below are read from the bytes.
        if (MediaGetSampleDescription(g->target, i, desc) != kErrNone ||
            GetHandleSize(desc) < kVideoMinimumDescriptionSize) {
            ok = false;
            break;
        }
        // An image description starts with its four-byte size, so the codec type lies at offset 4,
        // in big-endian order.
        const OSType codecType = LoadBE32(reinterpret_cast<const uint8_t*>(*desc) + 4);
        if (VYCodecTypeRefusesVisualContexts(codecType)) ok = false;
        Handle idfm = nullptr;
        // The extension is looked up only if the codec type passed. When one is found it is a new
        // handle, to be disposed here.
        if (ok &&
            GetImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(desc), &idfm,
                                         FourCC("idfm"), 1) == kErrNone &&
            idfm) {
            if (GetHandleSize(idfm) >= 4 &&
                LoadBE32(reinterpret_cast<const uint8_t*>(*idfm)) == FourCC("fxat"))
                ok = false;
            DisposeHandle(idfm);
        }
    }
    DisposeHandle(desc);
    return ok;
}

}  // namespace

// Switches the second handler to drawing into a visual context. Everything made for the old
// destination goes first, then the reference is swapped and session mode turned on.
VYStatus SetVisualContext(Video2Globals* g, void* context) {
    auto* vc = static_cast<VYVisualContextRef>(context);
    UInt32 count = 0;
    // The count is refreshed before the suitability check, which loops up to it. If the call
    // fails, the old count stays in use.
    if (MediaSTGetSampleDescriptionCnt(g->target, &count) == kErrNone)
        g->sampleDescCount = static_cast<SInt32>(count);
    // A null context skips the check, and still turns session mode on further down.
    if (vc && !MediaSuitsVisualContext(g)) return kErrVisualContextOfOtherGraph;
    // The same context is a no-op only in session mode. With null in both places but no session,
    // the full switch still has to run.
    if (vc == g->visualContext && g->useSession) return kErrNone;
    DisposeAllSequences(g);
    MentorReset(g);
    EmptyScheduleQueue(g, true);
    g->decodedSampleNum = 0;
    g->needsIdle = true;
    g->visualFrameTime = 0;
    g->needsDecode = true;
    RequestIdleTime(g);
    // Retain comes before release, so that a context passed in again cannot lose its last
    // reference in between.
    VYVisualContextRetain(vc);
    VYVisualContextRelease(g->visualContext);
    g->visualContext = vc;
    g->notToScreen = false;
    g->useSession = true;
    return kErrNone;
}

// No reference is added for the caller. The pointer is written even when the error says that there
// is no session.
VYStatus GetVisualContext(Video2Globals* g, void** context) {
    if (!context) return kErrParam;
    *context = g->visualContext;
    return g->useSession ? kErrNone : kErrNoSessionVisualContext;
}

VYStatus SetForceSrcCopyTransferMode(Video2Globals* g, Boolean force) {
    // Both sides are reduced to true or false, so that 1 and another nonzero value count as the
    // same setting.
    if ((force != 0) == (g->forceSrcCopy != 0)) return kErrNone;
    g->forceSrcCopy = force;
    UInt8 opaqueBefore = 0, opaqueAfter = 0;
    MediaIsTrackOpaque(g->target, &opaqueBefore);
    if (force) {
        // Forcing writes the same override fields as the graphics mode input of an effect track,
        // so whichever wrote last is in force. Mode 0 is the plain source copy.
        g->nonPrimaryGraphicsMode = 0;
        g->nonPrimaryOpColor = {0, 0, 0};
        g->hasNonPrimaryMode = true;
        g->needsDecode = true;
    } else if (g->hasNonPrimaryMode) {
        g->hasNonPrimaryMode = false;
        g->needsDecode = true;
    }
    // The idle request makes the frame come out again with the new mode, even when nothing is
    // playing.
    g->needsIdle = true;
    RequestIdleTime(g);
    // The sequences draw with the mode now in force.
    if (g->sequence && !g->useSession) {
        if (g->hasNonPrimaryMode)
            SetSequencesGraphicsMode(g, static_cast<SInt16>(g->nonPrimaryGraphicsMode),
                                     &g->nonPrimaryOpColor);
        else
            SetSequencesGraphicsMode(g, g->graphicsMode, &g->opColor);
    }
    // Asked after the mode fields are final, since the answer is computed from them.
    MediaIsTrackOpaque(g->target, &opaqueAfter);
    if (opaqueBefore != opaqueAfter && g->track) TrackCompositingChanged(g->track);
    return kErrNone;
}

// ---- Aperture modes ----

VYStatus SetTrackApertureModeDimensionsUsingSampleDescription(Video2Globals* g, Handle description) {
    // The leading :: picks the global function of the same name, not this one. Null is refused
    // here, while GenerateApertureModeDimensions passes it to that function on purpose.
    if (!description) return kErrParam;
    ::SetTrackApertureModeDimensionsUsingSampleDescription(g->track, description);
    return kErrNone;
}

namespace {

// Description index of the media into a new handle (disposed by the caller).
VYStatus ReadDescription(Video2Globals* g, SInt32 index, Handle* out) {
    *out = NewHandle(0);
    // On every failure the output ends up null, so callers return the error without disposing
    // anything.
    if (!*out) return MemErrorOr(kErrMemFull);
    VYStatus err = MediaGetSampleDescription(g->target, index, *out);
    // The minimum size is what lets the callers read fixed offsets without a check of their own.
    if (err == kErrNone && GetHandleSize(*out) < kVideoMinimumDescriptionSize) err = kErrBadSampleDescription;
    if (err != kErrNone) {
        DisposeHandle(*out);
        *out = nullptr;
    }
    return err;
}

}  // namespace

VYStatus GetApertureModeClipRectForSampleDescriptionIndex(Video2Globals* g, SInt32 index,
                                                                 FixedRect* clipRect) {
    if (!clipRect) return kErrParam;
    Handle desc = nullptr;
    if (VYStatus err = ReadDescription(g, index, &desc)) return err;
    VYStatus err = kErrNone;
    // The 'clea' mode takes the rectangle from the description's property. All other modes use the
    // full width and height stored in the description.
    if (g->apertureMode == FourCC("clea")) {
        err = ICMImageDescriptionGetProperty(desc, kImageDescriptionPropertyClass, FourCC("cacr"),
                                             sizeof *clipRect, clipRect, nullptr);
    } else {
        const auto* p = reinterpret_cast<const uint8_t*>(*desc);
        *clipRect = {};
        // Width and height are signed 16-bit big-endian values at offsets 32 and 34, turned into
        // Fixed by multiplying with 65536: 720 becomes 0x02D00000. Left and top stay 0.
        clipRect->right = static_cast<Fixed>(SInt32{static_cast<SInt16>(LoadBE16(p + 32))} * 65536);
        clipRect->bottom = static_cast<Fixed>(SInt32{static_cast<SInt16>(LoadBE16(p + 34))} * 65536);
    }
    DisposeHandle(desc);
    return err;
}

VYStatus GetApertureModeMatrixForSampleDescriptionIndex(Video2Globals* g, SInt32 index,
                                                               MatrixRecord* matrix) {
    if (!matrix) return kErrParam;
    Handle desc = nullptr;
    if (VYStatus err = ReadDescription(g, index, &desc)) return err;
    VYStatus err = kErrNone;
    // Two modes have a matrix property of their own, and any other mode gets the identity. The
    // handle is disposed on the error path too.
    if (g->apertureMode == FourCC("clea"))
        err = ICMImageDescriptionGetProperty(desc, kImageDescriptionPropertyClass, FourCC("camx"),
                                             sizeof *matrix, matrix, nullptr);
    else if (g->apertureMode == FourCC("prod"))
        err = ICMImageDescriptionGetProperty(desc, kImageDescriptionPropertyClass, FourCC("pamx"),
                                             sizeof *matrix, matrix, nullptr);
    else
        SetIdentityMatrix(matrix);
    DisposeHandle(desc);
    return err;
}

VYStatus GenerateApertureModeDimensions(Video2Globals* g) {
    // The descriptions are brought up to date first, because the dimensions are taken after this
    // step.
    UpdateImageDescriptionsIfNecessary(g->track);
    ::SetTrackApertureModeDimensionsUsingSampleDescription(g->track, nullptr);
    return kErrNone;
}

// Template bodies in a .cpp file reach callers elsewhere only through instantiations made here, so
// a new template with outside callers needs its own line in this list.
VIDEO_TWINS(GetGraphicsMode)
VIDEO_TWINS(SetGraphicsMode)
VIDEO_TWINS(IsTrackOpaque)
VIDEO_TWINS(GWorldChanged)
VIDEO_TWINS(DestinationIsOffscreen)
VIDEO_TWINS(UpdateMovie)
VIDEO_TWINS(DimensionChanged)
VIDEO_TWINS(MatrixChanged)
VIDEO_TWINS(ClipChanged)
VIDEO_TWINS(SetMatteReference)
VIDEO_TWINS(GetSrcSpatialRgn)
VIDEO_TWINS(GetMediaMatrix)
VIDEO_TWINS(MoviesTask)
VIDEO_TWINS(PreRoll)
VIDEO_TWINS(PreRollComplete)
VIDEO_TWINS(TimeChanged)
VIDEO_TWINS(RateChanged)
VIDEO_TWINS(GetPreRollTime)
VIDEO_TWINS(EmptySampleCache)

}  // namespace video
