// Placing the child in the track: the track's box on the parent's destination, the child's movie
// box filling it, and the child's clip (nothing of a hidden child shows).
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/movies/movies.h"
#include "media/movie/movie_media.h"

namespace moviemedia {

void UpdateDisplayRect(G* g) {
    Rect box{0, 0, static_cast<SInt16>(FixRound(g->height)), static_cast<SInt16>(FixRound(g->width))};
    TransformRect(&g->matrix, &box, nullptr);
    g->displayRect = box;
}

void PlaceChild(G* g, ChildMovieRecord* r) {
    if (!r || !r->movie) return;
    UpdateDisplayRect(g);
    Rect current{};
    GetMovieBox(r->movie, &current);
    if (!EqualRect(&current, &g->displayRect) && !EmptyRect(&g->displayRect)) SetMovieBox(r->movie, &g->displayRect);
    if (r->forceClip) {
        RgnHandle none = NewRgn();
        SetMovieClipRgn(r->movie, none);
        DisposeRgn(none);
    } else {
        SetMovieClipRgn(r->movie, g->clip);
    }
}

VYStatus SetTrackGWorld(G* g, CGrafPtr port, GDHandle device) {
    g->port = port;
    g->device = device;
    for (ChildMovieRecord* r : {g->curMovie, g->nextMovie})
        if (r && r->movie) SetMovieGWorld(r->movie, port, device);
    return kErrNone;
}

VYStatus SetDimensions(G* g, Fixed width, Fixed height) {
    g->width = width;
    g->height = height;
    PlaceChild(g, g->curMovie);
    return kErrNone;
}

VYStatus SetMatrix(G* g, const MatrixRecord* matrix) {
    if (!matrix) return kErrParam;
    g->matrix = *matrix;
    PlaceChild(g, g->curMovie);
    return kErrNone;
}

VYStatus SetClip(G* g, RgnHandle clip) {
    if (clip) {
        if (!g->clip) g->clip = NewRgn();
        if (!g->clip) return kErrMemFull;
        CopyRgn(clip, g->clip);
    } else {
        DisposeRgn(g->clip);
        g->clip = nullptr;
    }
    PlaceChild(g, g->curMovie);
    return kErrNone;
}

VYStatus SetScreenLock(G* g, Boolean locked) {
    g->screenLock = locked ? 1 : 0;
    return kErrNone;
}

}  // namespace moviemedia
