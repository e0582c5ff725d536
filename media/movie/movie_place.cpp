// Placing the child in the track: the track's box on the parent's destination, the child's movie
// box filling it, and the child's clip (nothing of a hidden child shows).
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "media/movie/movie_media.h"

namespace moviemedia {

// Fits a child movie into its track on the parent's destination and keeps the child's drawing
// state equal to the track's. PlaceChild is the full pass: the region and fit settings give the
// track its size, matrix and clip, then the track box mapped through g->matrix becomes displayRect
// and the child's movie box, and last the child's clip is set. That order matters, because the
// first step can replace the g->matrix the second one reads. The setters store a new value in G
// and refresh the current child from it. The remaining functions pass on screen lock and graphics
// mode, hide a child that is not loaded far enough, and work out whether the track is opaque.
void UpdateDisplayRect(G* g) {
    // Rect lists top, left, bottom, right, so height goes before width: a track 160 wide and 120
    // high gives {0, 0, 120, 160}.
    Rect box{0, 0, static_cast<SInt16>(FixRound(g->height)), static_cast<SInt16>(FixRound(g->width))};
    TransformRect(&g->matrix, &box, nullptr);
    g->displayRect = box;
}

// displayRect is brought up to date before the early return, so it is right even without a child.
// An empty box leaves the child's box as it was, and SetMovieBox runs only on a real change.
void UpdateMovieBox(G* g, ChildMovieRecord* r) {
    UpdateDisplayRect(g);
    if (!r || !r->movie || EmptyRect(&g->displayRect)) return;
    Rect current{};
    GetMovieBox(r->movie, &current);
    if (!EqualRect(&current, &g->displayRect)) SetMovieBox(r->movie, &g->displayRect);
}

// With forceClip set the child gets an empty region, so nothing of it draws, whatever the track's
// clip is. Otherwise it gets g->clip, which is null after SetClip(g, nullptr).
void UpdateMovieClip(G* g, ChildMovieRecord* r) {
    if (!r || !r->movie) return;
    if (r->forceClip) {
        RgnHandle none = NewRgn();
        SetMovieClipRgn(r->movie, none);
        DisposeRgn(none);
    } else {
        SetMovieClipRgn(r->movie, g->clip);
    }
}

void LoadSpatialSettings(ChildMovieRecord* r) {
    r->naturalBounds = Rect{0, 0, 120, 160};
    if (r->movie) GetMovieNaturalBoundsRect(r->movie, &r->naturalBounds);
}

// Position comes from the region when it has one, else from where the track already lies; size
// works the same way and is then adjusted by the fit. Without a movie the record still places its
// track, with 160 by 120 standing in for the natural size.
void UpdateSpatial(G* g, ChildMovieRecord* r) {
    if (!r || !g->track) return;
    MatrixRecord trackMatrix{};
    GetTrackMatrix(g->track, &trackMatrix);
    Rect t{0, 0, static_cast<SInt16>(FixRound(g->height)), static_cast<SInt16>(FixRound(g->width))};
    TransformRect(&trackMatrix, &t, nullptr);
    Rect n = r->movie ? r->naturalBounds : Rect{0, 0, 120, 160};
    // Moving the box to the origin makes right and bottom the width and height: {10, 20, 130, 180}
    // becomes {0, 0, 120, 160}, so nw is 160 and nh is 120.
    OffsetRect(&n, static_cast<SInt16>(-n.left), static_cast<SInt16>(-n.top));
    const SInt32 nw = n.right, nh = n.bottom;
    const SInt32 rw = static_cast<SInt16>(r->regionWidth), rh = static_cast<SInt16>(r->regionHeight);
    const SInt16 left = r->hasPosition ? static_cast<SInt16>(r->regionLeft) : t.left;
    const SInt16 top = r->hasPosition ? static_cast<SInt16>(r->regionTop) : t.top;
    SInt32 width = t.right - t.left, height = t.bottom - t.top;
    bool clipped = false;
    const bool fitting = r->loadState >= kMovieLoadStatePlayable && nw > 0 && nh > 0;
    // Until the child is playable, or while its natural size is empty, the fit counts as 0. No
    // branch below then matches, and the region's size is used as it is.
    const OSType fit = fitting ? r->fit : 0;
    if (r->hasSize) {
        width = rw;
        height = rh;
        // Scales the child to lie wholly inside the region with its proportions kept. For a 160 by
        // 120 child, a 200 by 200 region gives 200 by 150, while a 400 by 150 region gives 200 by
        // 150 through the other branch. A Fixed ratio times a plain integer is a plain integer, so
        // no shift is needed.
        if (fit == FourCC("meet") && rh > 0) {
            if (FixRatio(rw, rh) < FixRatio(nw, nh)) {
                height = FixMul(FixRatio(nh, nw), rw);
            } else {
                width = FixMul(FixRatio(nw, nh), rh);
            }
        } else if (fit == FourCC("slic")) {
            if (nw < nh)
                height = FixMul(FixRatio(nh, nw), rw);
            else
                width = FixMul(FixRatio(nw, nh), rh);
            clipped = true;
        } else if (fit == FourCC("hidd") || fit == FourCC("scro")) {
            // The child keeps its natural size and the clip cuts it: 160 by 120 in a 100 by 100
            // region shows the top left 100 by 100.
            width = nw;
            height = nh;
            clipped = true;
        }
    }
    // The parent's 'dbcs' entry stays 1 while the track is changed and returns to 0 at the end.
    // Both calls test r->movie, so they pair up; a return added between them would leave the entry
    // at 1.
    if (r->movie) VYSetMoviePrivateInfo(g->parentMovie, FourCC("dbcs"), 1);
    const int16_t type = GetMatrixType(&trackMatrix);
    // A track whose matrix is of either linear type keeps its matrix and dimensions; only its clip
    // is still set below.
    if (type != kLinearMatrixType && type != kLinearTranslateMatrixType) {
        Fixed w = 0, h = 0;
        GetTrackDimensions(g->track, &w, &h);
        if (w != (width << 16) || h != (height << 16)) SetTrackDimensions(g->track, width << 16, height << 16);
        MatrixRecord m{};
        SetIdentityMatrix(&m);
        TranslateMatrix(&m, left << 16, top << 16);
        if (!EqualMatrix(&m, &trackMatrix)) {
            SetTrackMatrix(g->track, &m);
            // g->matrix must map to the parent's destination, so the parent's movie matrix is
            // concatenated onto the new track matrix. UpdateMovieBox reads the result next.
            g->matrix = m;
            MatrixRecord movieMatrix{};
            GetMovieMatrix(g->parentMovie, &movieMatrix);
            ConcatMatrix(&movieMatrix, &g->matrix);
        }
    }
    RgnHandle clip = nullptr;
    // The clip is in the track's own space, before the matrix, so it starts at 0, 0 and not at the
    // region's position. It stays null when the fit needs no cut.
    if (clipped && (clip = NewRgn())) SetRectRgn(clip, 0, 0, static_cast<SInt16>(rw), static_cast<SInt16>(rh));
    SetTrackClipRgn(g->track, clip);
    if (r->movie) VYSetMoviePrivateInfo(g->parentMovie, FourCC("dbcs"), 0);
    DisposeRgn(clip);
}

void PlaceChild(G* g, ChildMovieRecord* r) {
    if (!r) return;
    UpdateSpatial(g, r);
    UpdateMovieBox(g, r);
    UpdateMovieClip(g, r);
}

// The port and device are stored because ActivateMovie compares a child's own with them later.
VYStatus SetTrackGWorld(G* g, CGrafPtr port, GDHandle device) {
    g->port = port;
    g->device = device;
    // A child with a controller is moved by it: the controller draws its movie where it draws.
    for (ChildMovieRecord* r : {g->curMovie, g->nextMovie}) {
        if (r && r->controller)
            MCSetControllerPort(r->controller, port);
        else if (r && r->movie)
            SetMovieGWorld(r->movie, port, device);
    }
    return kErrNone;
}

// Only the current child is refreshed here; the next one is placed when ActivateMovie makes it
// current.
VYStatus SetDimensions(G* g, Fixed width, Fixed height) {
    g->width = width;
    g->height = height;
    UpdateMovieBox(g, g->curMovie);
    return kErrNone;
}

VYStatus SetMatrix(G* g, const MatrixRecord* matrix) {
    if (!matrix) return kErrParam;
    g->matrix = *matrix;
    UpdateMovieBox(g, g->curMovie);
    return kErrNone;
}

// G keeps its own copy of the region and reuses it from call to call. Null drops the copy, so the
// child is no longer cut by the track's clip.
VYStatus SetClip(G* g, RgnHandle clip) {
    if (clip) {
        if (!g->clip) g->clip = NewRgn();
        if (!g->clip) return kErrMemFull;
        CopyRgn(clip, g->clip);
    } else {
        DisposeRgn(g->clip);
        g->clip = nullptr;
    }
    UpdateMovieClip(g, g->curMovie);
    return kErrNone;
}

VYStatus SetScreenLock(G* g, Boolean locked) {
    g->screenLock = locked ? 1 : 0;
    if (g->curMovie && g->curMovie->movie)
        for (SInt32 i = 1, n = GetMovieTrackCount(g->curMovie->movie); i <= n; ++i)
            if (ComponentInstance h = GetMediaHandler(GetTrackMedia(GetMovieIndTrack(g->curMovie->movie, i))))
                MediaSetScreenLock(h, locked);
    return kErrNone;
}

}  // namespace moviemedia

namespace moviemedia {

// Movies nest at most this deep (the loader refuses deeper children), so the walk is bounded.
void ReportCompositingUpChain(Movie m) {
    // Each step tells one movie's first track, then moves to the movie that holds its parent
    // track, ending at a movie without a parent.
    for (int levels = 0; m && levels < 16; ++levels) {
        if (Track first = GetMovieIndTrack(m, 1)) TrackCompositingChanged(first);
        Track parent = GetMovieParentTrack(m);
        m = parent ? GetTrackMovie(parent) : nullptr;
    }
}

// The time is converted to the parent's scale, then to the child's time. The clip is touched only
// when the hidden state flips, so calling this often costs little.
void UpdateForceClip(G* g, const TimeRecord* now) {
    ChildMovieRecord* r = g->curMovie;
    if (!r || !r->movie || !now || !g->parentMovie) return;
    TimeRecord t = *now;
    ConvertTimeScale(&t, GetMovieTimeScale(g->parentMovie));
    const SInt64 c = ChildTimeOf(g, r, WideToInt64(t.value));
    const UInt8 hidden = LoadedUpTo(r, c) ? 0 : 1;
    if (hidden == r->forceClip) return;
    r->forceClip = hidden;
    UpdateMovieClip(g, r);
    if (hidden) InvalidateMovieRegion(r->movie, g->clip);
}

VYStatus GetTrackOpaque(G* g, UInt8* opaque) {
    SInt32 mode = 0;
    RGBColor color{};
    MediaGetGraphicsMode(g->delegate, &mode, &color);
    // Bit 0x40 is ignored, so modes 0, 4, 0x40 and 0x44 count as plain: 0x44 & ~0x40 is 4.
    const SInt32 plain = mode & ~0x40;
    UInt8 answer = plain == 0 || plain == 4;
    if (answer && g->curMovie && g->curMovie->movie) {
        Movie child = g->curMovie->movie;
        for (Track t = GetNextTrackForCompositing(child, nullptr); t && answer;
             t = GetNextTrackForCompositing(child, t)) {
            if (!GetTrackEnabled(t)) continue;
            ComponentInstance h = GetTrackMedia(t) ? GetMediaHandler(GetTrackMedia(t)) : nullptr;
            UInt8 trackOpaque = 1;
            // Only a handler that answers without error and says no makes the track non-opaque. A
            // track without a handler, or whose call fails, counts as opaque.
            if (h && MediaIsTrackOpaque(h, &trackOpaque) == kErrNone && !trackOpaque) answer = 0;
        }
    }
    // The answer is cached because EnsureMovie compares it with a fresh one after changing
    // children.
    g->trackOpaque = answer;
    if (opaque) *opaque = answer;
    return kErrNone;
}

VYStatus SetGraphicsMode(G* g, SInt32 mode, const RGBColor* color) {
    g->graphicsMode = mode;
    if (color) g->opColor = *color;
    // From now on FollowGraphicsMode uses the stored mode instead of asking the delegate. A null
    // color keeps the earlier opColor.
    g->graphicsModeSet = 1;
    MediaSetGraphicsMode(g->base, mode, color);
    if (g->curMovie && g->curMovie->movie) {
        Movie child = g->curMovie->movie;
        for (SInt32 i = 1, n = GetMovieTrackCount(child); i <= n; ++i)
            if (ComponentInstance h = GetMediaHandler(GetTrackMedia(GetMovieIndTrack(child, i))))
                MediaSetGraphicsMode(h, mode, color);
        ReportCompositingUpChain(child);
    }
    return kErrNone;
}

}  // namespace moviemedia
