/*
 * Plays two or more enabled video tracks of a movie into one visual context by putting a
 * compositor unit between them. Creation picks the tracks, opens and initialises the unit, sets
 * its output and matte box, then gives each picked track an input port whose context the track's
 * handler draws into. The graph record holds the unit and the ports in the order they were made.
 * Disposal walks that record, so a half-built graph is torn down by the same path as a finished
 * one.
 */
#include "host/movies/movie_visual_graph.h"

#include <new>
#include <vector>

#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/components/component_properties.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/visual_compositor.h"
#include "host/interfaces/visualunit_glue.h"
#include "host/movies/movies_internal.h"
#include "host/visual/visual_context.h"

struct MovieVisualGraph {
    ComponentInstance compositor = nullptr;
    // A port is listed before its track's properties are set, with a null handler until the
    // handler has accepted the context. Disposal releases the context in either case, but takes it
    // back just from handlers that took it.
    struct Port {
        ComponentInstance handler;
        VYVisualContextRef context;  // retained
    };
    std::vector<Port> ports;
};

namespace {

ComponentInstance HandlerOf(const TrackRecord* t) {
    const MediaRecord* m = t->media.get();
    return (m && m->handler && m->movieCompleteSent) ? m->handler : nullptr;
}

// Counts a track when bit 0 of its flags (enabled) is set, its media is video and its handler has
// been sent the movie-complete record.
bool IsVideoTrack(const TrackRecord* t) {
    const MediaRecord* m = t->media.get();
    return (t->flags & 1) && m && m->mediaType == FourCC("vide") && HandlerOf(t);
}

template <typename T>
VYStatus SetPort(ComponentInstance unit, VYVisualContextRef port, OSType id, const T& value) {
    return VYVUPortSetProperty(unit, port, kVisualCompositorPropertyClass, id, sizeof value, &value);
}

// The output's target size when its client named none: the movie box.
void SetTargetSize(VYVisualContextRef context, const Rect& box) {
    // A size the client has put on the context wins: the internal key is written just when the
    // public one reads null.
    BKTypeRef given = nullptr;
    VYVisualContextGetAttribute(context, kVYVisualContextTargetDimensionsKey, &given);
    if (given != nullptr) return;
    const double w = double(box.right) - double(box.left), h = double(box.bottom) - double(box.top);
    BKNumberRef width = BKNumberCreate(nullptr, kBKNumberFloat64Type, &w);
    BKNumberRef height = BKNumberCreate(nullptr, kBKNumberFloat64Type, &h);
    BKMutableDictionaryRef dims = BKDictionaryCreateMutable(nullptr, 0);
    if (width != nullptr && height != nullptr && dims != nullptr) {
        BKDictionarySetValue(dims, kVYVisualContextTargetDimensions_WidthKey, width);
        BKDictionarySetValue(dims, kVYVisualContextTargetDimensions_HeightKey, height);
        VYVisualContextSetAttribute(context, kVYVisualContextInternalTargetDimensionsKey, dims);
    }
    // The local references are given up on both paths. A failed creation leaves some of them null,
    // and then no size is set.
    for (BKTypeRef v :
         {static_cast<BKTypeRef>(width), static_cast<BKTypeRef>(height), static_cast<BKTypeRef>(dims)})
        if (v != nullptr) BKRelease(v);
}

VYStatus AddTrack(MovieVisualGraph* g, const TrackRecord* t, ComponentInstance handler) {
    VYVisualContextRef port = nullptr;
    if (VYStatus err = VYVUCreateInputVisualContext(g->compositor, &port)) return err;
    // Listed at once, so that an early return below leaves the port where the disposal in
    // VYMovieVisualGraphCreate finds it.
    g->ports.push_back({nullptr, port});
    // The product maps a point through the track's matrix first and the movie's second: a track
    // moved by 10 in a movie scaled by 2 lands at 20.
    MatrixRecord m = t->movie->matrix;
    ConcatMatrix(&t->matrix, &m);
    SInt32 mode = 0;
    RGBColor op{};
    MediaGetGraphicsMode(handler, &mode, &op);
    const VisualCompositorTransferMode transfer{static_cast<UInt32>(mode), op.red, op.green, op.blue};
    if (VYStatus err =
            SetPort(g->compositor, port, kVisualCompositorPortTrackID, static_cast<SInt32>(t->trackID)))
        return err;
    if (VYStatus err = SetPort(g->compositor, port, kVisualCompositorPortMatrix, m)) return err;
    if (VYStatus err = SetPort(g->compositor, port, kVisualCompositorPortWidth, t->width)) return err;
    if (VYStatus err = SetPort(g->compositor, port, kVisualCompositorPortHeight, t->height)) return err;
    if (VYStatus err =
            SetPort(g->compositor, port, kVisualCompositorPortLayer, static_cast<SInt32>(t->layer)))
        return err;
    if (VYStatus err = SetPort(g->compositor, port, kVisualCompositorPortTransferMode, transfer)) return err;
    if (VYStatus err = static_cast<VYStatus>(MediaSetVisualContext(handler, port))) return err;
    g->ports.back().handler = handler;
    return kErrNone;
}

}  // namespace

VYStatus VYMovieVisualGraphCreate(Movie movie, VYVisualContextRef context, const Rect& movieBox,
                               MovieVisualGraph** graph) {
    if (graph == nullptr) return kErrParam;
    *graph = nullptr;
    if (movie == nullptr || context == nullptr) return kErrParam;
    std::vector<const TrackRecord*> tracks;
    for (const auto& t : movie->tracks)
        if (IsVideoTrack(t.get())) tracks.push_back(t.get());
    // A null graph without an error tells SetMovieVisualContext to hand the context straight to
    // one track.
    if (tracks.size() < 2) return kErrNone;
    auto* g = new (std::nothrow) MovieVisualGraph;
    if (g == nullptr) return kErrMemFull;
    ComponentDescription d{kVYVisualUnitComponentType, kVYVisualCompositorUnitSubType, 0, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    VYStatus status = c != nullptr ? OpenAComponent(c, &g->compositor) : kErrNoComponent;
    if (status == kErrNone) status = VYVUInitialize(g->compositor);
    if (status == kErrNone) {
        SetTargetSize(context, movieBox);
        status = VYVUSetOutputVisualContext(g->compositor, context);
    }
    if (status == kErrNone)
        status = VYSetComponentProperty(g->compositor, kVisualCompositorPropertyClass,
                                        kVisualCompositorMatteBox, sizeof movieBox, &movieBox);
    for (const TrackRecord* t : tracks) {
        if (status != kErrNone) break;
        status = AddTrack(g, t, HandlerOf(t));
    }
    if (status != kErrNone) {
        VYMovieVisualGraphDispose(g);
        return static_cast<VYStatus>(status);
    }
    *graph = g;
    return kErrNone;
}

void VYMovieVisualGraphDispose(MovieVisualGraph* graph) {
    if (graph == nullptr) return;
    // Handlers let go of their port's context before the port is released, and the unit closes
    // after its last port is gone.
    for (const MovieVisualGraph::Port& p : graph->ports) {
        if (p.handler != nullptr) MediaSetVisualContext(p.handler, nullptr);
        VYVUReleaseInputVisualContext(graph->compositor, p.context);
        VYVisualContextRelease(p.context);
    }
    if (graph->compositor != nullptr) CloseComponent(graph->compositor);
    delete graph;
}

ComponentInstance VYMovieVisualGraphGetCompositor(MovieVisualGraph* graph) {
    return graph != nullptr ? graph->compositor : nullptr;
}
