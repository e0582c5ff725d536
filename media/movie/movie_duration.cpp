// Duration adoption and composition dependencies: a 'sltr' sample is made as long as its child once
// the child's duration is known (the parent track edited, and its media when the sample is too
// short), and the media element array of the media property atom ('mmdp') lays the parent movie out
// again after a child changed; the other movie tracks recompose.
#include <algorithm>
#include <cstring>

#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/moviemedia_glue.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "media/movie/movie_media.h"
#include "smil/timing/media_element_array.h"

namespace moviemedia {
namespace {

constexpr OSType kDependenciesAtom = FourCC("mmdp");
constexpr OSType kNotifyAtom = FourCC("noti");
constexpr OSType kDurationProviderCharacteristic = FourCC("durp");
constexpr OSType kBeingChanged = FourCC("dbcs");
constexpr SInt64 kMaxTime = 0x7FFFFFFF;

SInt64 Rescale(SInt64 value, SInt64 from, SInt64 to) {
    if (from <= 0 || to <= 0) return value;
    TimeRecord t{Int64ToWide(value), static_cast<VYTimeScale>(from), nullptr};
    ConvertTimeScale(&t, static_cast<VYTimeScale>(to));
    return WideToInt64(t.value);
}

// The first byte of a root atom (type, ID 1), when there is one.
bool ReadByte(VYAtomContainer props, OSType type, UInt8* value) {
    const VYAtom a = VYFindChildByID(props, kParentAtomIsContainer, type, 1, nullptr);
    return a && VYCopyAtomDataToPtr(props, a, true, 1, value, nullptr) == kErrNone;
}

}  // namespace

void MovieDurationChanged(G* g, ChildMovieRecord* r) {
    if (!r || !r->movie || !g->media || !g->track || !g->parentMovie) return;
    if (GetMovieLoadState(r->movie) < kMovieLoadStatePlayable) return;
    if (GetMovieIndTrackType(r->movie, 1, kDurationProviderCharacteristic,
                             kMovieTrackCharacteristic | kMovieTrackEnabledOnly))
        return;
    r->durationAdopted = 1;
    r->childDuration = GetMovieDuration(r->movie);
    const SInt64 mediaScale = GetMediaTimeScale(g->media);
    SInt64 d = std::max<SInt64>(1, Rescale(r->childDuration, GetMovieTimeScale(r->movie), mediaScale));
    if (d == static_cast<SInt64>(r->sampleMediaEnd) - r->sampleMediaTime) return;
    VYSetMoviePrivateInfo(g->parentMovie, kBeingChanged, 1);
    UInt8 record[kSTSampleReference64Size] = {};
    TimeValue sampleTime = 0;
    SInt32 entries = 0;
    if (GetMediaSampleReferences64(g->media, r->sampleMediaTime, &sampleTime, nullptr, nullptr, 1, &entries, record) !=
            kErrNone ||
        entries != 1) {
        VYSetMoviePrivateInfo(g->parentMovie, kBeingChanged, 0);
        return;
    }
    STSampleReference ref = STLoadSampleReference64(record, 0);
    TimeValue64 start = r->sampleMediaTime;
    if (ref.durationPerSample < d) {
        const SInt64 mediaDuration = GetMediaDuration(g->media);
        SInt64 appended = d;
        if (appended + mediaDuration > kMaxTime) appended = kMaxTime - mediaDuration;
        if (appended > 0) {
            // One sample of the run, as long as the child.
            if (ref.numberOfSamples > 1) ref.dataSize /= ref.numberOfSamples;
            ref.numberOfSamples = 1;
            ref.durationPerSample = static_cast<int32_t>(appended);
            STStoreSampleReference64(record, 0, ref);
            TimeValue64 added = 0;
            if (AddMediaSampleReferences64(g->media, r->sampleDescription, 1, record, &added) != kErrNone) {
                VYSetMoviePrivateInfo(g->parentMovie, kBeingChanged, 0);
                return;
            }
            start = added;
            d = appended;
        }
    }
    // The sample's span (its end is its last instant) gives way to d units from the start.
    DeleteTrackSegment(g->track, r->sampleTrackStart, r->sampleTrackEnd - r->sampleTrackStart + 1);
    r->sampleMediaTime = static_cast<SInt32>(start);
    r->sampleMediaEnd = static_cast<SInt32>(std::min<SInt64>(start + d, kMaxTime));
    SInt64 number = 0;
    if (MediaDecodeTimeToSampleNum(g->media, start, &number, nullptr, nullptr) == kErrNone)
        r->sampleNumber = static_cast<SInt32>(number);
    const SInt64 room = kMaxTime - std::max<SInt64>(GetTrackDuration(g->track), r->sampleTrackStart);
    const SInt64 trackD = std::min(Rescale(d, mediaScale, GetMovieTimeScale(g->parentMovie)), room);
    r->sampleTrackEnd = static_cast<SInt32>(r->sampleTrackStart + std::max<SInt64>(trackD, 1) - 1);
    if (InsertMediaIntoTrack(g->track, r->sampleTrackStart, start, d, 0x10000) == kErrNone) UpdateActiveSegment(g, r);
    VYSetMoviePrivateInfo(g->parentMovie, kBeingChanged, 0);
}

VYStatus LoadElementsArray(G* g) {
    if (g->elementArray) return kErrNone;
    g->notifyOnChange = 0;
    if (!g->media) return kErrNone;
    VYAtomContainer props = nullptr;
    if (VYStatus err = GetMediaPropertyAtom(g->media, &props)) return err;
    VYStatus err = kErrNone;
    if (props) {
        if (const VYAtom deps = VYFindChildByID(props, kParentAtomIsContainer, kDependenciesAtom, 1, nullptr)) {
            smil::MediaElementArray array = nullptr;
            err = smil::BuildMediaElementArrayFromAtom(props, deps, &array);
            if (!err) {
                g->elementArray = array;
                g->notifyOnChange = 1;
            } else {
                smil::DisposeMediaElementArray(array);
            }
        }
        UInt8 notify = 0;
        if (ReadByte(props, kNotifyAtom, &notify)) g->notifyOnChange = notify;
        VYDisposeAtomContainer(props);
    }
    return err;
}

VYStatus RebuildFromMediaDependencies(G* g, bool recomposeOthers) {
    for (ChildMovieRecord* r : {g->curMovie, g->nextMovie})
        if (r && r->movie && r->adoptDuration && (!r->durationAdopted || GetMovieDuration(r->movie) != r->childDuration))
            MovieDurationChanged(g, r);
    VYStatus err = kErrNone;
    UInt8 changed = 0;
    bool processed = false;
    if (!g->elementArray) {
        err = LoadElementsArray(g);
    } else {
        err = smil::ProcessMovieChangedMessage(g->parentMovie, g->elementArray, &changed);
        processed = err == kErrNone;
    }
    if (!processed && recomposeOthers && g->parentMovie) {
        for (SInt32 i = 1, n = GetMovieTrackCount(g->parentMovie); i <= n; ++i) {
            Media m = GetTrackMedia(GetMovieIndTrack(g->parentMovie, i));
            OSType type = 0;
            if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
            if (type == kMovieMediaSubType)
                if (ComponentInstance h = GetMediaHandler(m)) MovieMediaRecompose(h);
        }
    }
    if (changed) SendChanged(g);
    return err;
}

VYStatus Recompose(G* g) { return RebuildFromMediaDependencies(g, false); }

void DisposeMediaElementArrayOf(G* g) {
    smil::DisposeMediaElementArray(g->elementArray);
    g->elementArray = nullptr;
}

VYStatus TrackPropertyAtomChanged(G* g) {
    smil::DisposeMediaElementArray(g->elementArray);
    g->elementArray = nullptr;
    g->notifyOnChange = 0;
    const VYStatus err = LoadElementsArray(g);
    g->instantiateImmediately = 0;
    VYAtomContainer props = nullptr;
    if (g->media && GetMediaPropertyAtom(g->media, &props) == kErrNone && props) {
        UInt8 inst = 0;
        if (ReadByte(props, kMovieMediaInstantiateAtom, &inst)) g->instantiateImmediately = inst;
        VYDisposeAtomContainer(props);
    }
    if (!err && g->elementArray) return RebuildFromMediaDependencies(g, false);
    return err;
}

}  // namespace moviemedia
