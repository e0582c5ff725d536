// The latency time base, which runs the handler's clock behind the movie's by the codec's display
// latency, and the matrix and source rectangle the sequences draw with.
#include <cstring>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/decompression_session.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "media/video/video_sequences.h"

namespace video {

namespace {

template <class G>
bool InSessionMode(G* g) {
    if constexpr (kIsVideo2<G>)
        return g->useSession;
    else
        return false;
}

// Every sequence of the table and the current one get `tb` (Video2: the session too).
template <class G>
void GiveSequencesTimeBase(G* g, TimeBase tb) {
    if (g->sequence) CDSequenceSetTimeBase(g->sequence, tb);
    for (SInt32 i = 1; i <= g->sequenceCount; ++i)
        if (SequenceEntry<G>* e = SequenceEntryAt(g, i); e && e->sequence && e->sequence != g->sequence)
            CDSequenceSetTimeBase(e->sequence, tb);
    if constexpr (kIsVideo2<G>)
        if (g->session)
            ICMDecompressionSessionSetProperty(g->session, kVYDecodeSessionClass,
                                               FourCC("timb"), sizeof tb, &tb);
}

template <class G>
void GiveDataHandlersTimeBase(G* g, TimeBase tb) {
    for (SInt16 index = 1;; ++index) {
        ComponentInstance dh = nullptr;
        if (MediaGetDataHandler(g->baseMediaHandler, index, &dh) != kErrNone) break;
        if (dh) DataHSetTimeBase(dh, tb);
    }
}

// The handler's latency: the sequence's 'dlte', else the first client track's that has one.
template <class G>
bool FindLatency(G* g, TimeRecord* latency) {
    *latency = TimeRecord{};
    if (ICMSequenceGetInfo(g->sequence, FourCC("dlte"), latency) == kErrNone) return true;
    if (!g->clientHandlers) return false;
    const auto* clients = reinterpret_cast<const VideoClientEntry*>(*g->clientHandlers);
    const Size n = GetHandleSize(g->clientHandlers) / static_cast<Size>(sizeof(VideoClientEntry));
    for (Size i = 0; i < n && i < g->clientCount; ++i) {
        TimeRecord t{};
        if (clients[i].mediaHandler && MediaGetLatency(clients[i].mediaHandler, &t) == kErrNone &&
            WideToInt64(t.value) != 0) {
            *latency = t;
            return true;
        }
    }
    return false;
}

template <class G>
void ArmLatencyCallBack(G* g) {
    if (g->latencyCallBack)
        CallMeWhen(g->latencyCallBack, LatencyTimeBaseRateChangedProc<G>, reinterpret_cast<RefConType>(g), 0,
                   0, 0);
}

// The latency time base runs `latency` behind the movie's: its time is the movie's less it.
template <class G>
void CreateLatencyTimeBase(G* g, const TimeRecord& latency) {
    TimeBase tb = NewTimeBase();
    if (!tb) return;
    g->latencyTimeBase = tb;
    g->latencyOffset = latency;
    g->latencyOffset.base = nullptr;
    if (ComponentInstance clock = GetTimeBaseMasterClock(g->timeBase))
        SetTimeBaseMasterClock(tb, clock, nullptr);
    // This form makes the follower the movie's time less the given offset.
    TimeRecord behind = g->latencyOffset;
    SetTimeBaseOffsetTimeBase(g->timeBase, tb, &behind);
    g->savedTimeBase = g->timeBase;
    g->timeBase = tb;
    GiveSequencesTimeBase(g, tb);
    GiveDataHandlersTimeBase(g, tb);
    g->latencyRate.store(GetTimeBaseEffectiveRate(tb));
    g->latencyCallBack = NewCallBack(tb, kCallBackAtRate);
    ArmLatencyCallBack(g);
}

// A new latency for the existing latency time base (its master stays the movie's).
template <class G>
void ChangeLatency(G* g, const TimeRecord& latency) {
    g->latencyOffset = latency;
    g->latencyOffset.base = nullptr;
    // This form makes the follower its master's time plus the given offset: minus the latency.
    TimeRecord behind = g->latencyOffset;
    wide v = behind.value;
    CompNeg(&v);
    behind.value = v;
    SetTimeBaseOffsetTimeBase(nullptr, g->latencyTimeBase, &behind);
}

}  // namespace

template <class G>
void SetLatencyTimeBase(G* g) {
    if (!g->sequence || InSessionMode(g)) return;
    TimeRecord latency{};
    const bool found = FindLatency(g, &latency) && latency.scale > 0;
    if (!found || WideToInt64(latency.value) == 0) {
        if (g->latencyTimeBase) {
            TimeRecord zero{Int64ToWide(0), g->latencyOffset.scale > 0 ? g->latencyOffset.scale : 1000,
                            nullptr};
            ChangeLatency(g, zero);
        }
        return;
    }
    if (!g->latencyTimeBase) {
        CreateLatencyTimeBase(g, latency);
        return;
    }
    TimeRecord stored = g->latencyOffset;
    if (stored.scale > 0) ConvertTimeScale(&stored, latency.scale);
    if (stored.scale != latency.scale || CompCompare(&stored.value, &latency.value) != 0)
        ChangeLatency(g, latency);
}

template <class G>
void DisposeLatencyTimeBase(G* g) {
    if (g->latencyCallBack) {
        DisposeCallBack(g->latencyCallBack);
        g->latencyCallBack = nullptr;
    }
    g->latencyRatePending.store(false);
    if (!g->latencyTimeBase) return;
    GiveDataHandlersTimeBase(g, g->savedTimeBase);
    GiveSequencesTimeBase(g, g->savedTimeBase);
    DisposeTimeBase(g->latencyTimeBase);
    g->latencyTimeBase = nullptr;
    g->latencyOffset = TimeRecord{};
    g->timeBase = g->savedTimeBase;
    g->savedTimeBase = nullptr;
}

// Runs on the host's callback thread: only the rate is kept, and the handler asked for time; the
// handler applies it on its own thread (ApplyLatencyRate). The callback is disposed before the
// record goes.
template <class G>
void LatencyTimeBaseRateChangedProc(TimeBaseCallBack callBack, RefConType refCon) {
    auto* g = reinterpret_cast<G*>(refCon);
    if (!g || !callBack) return;
    // Armed again before the rate is read: a change after the read calls back once more, one
    // between the call and the arming is the rate read (armed after the read, it was lost).
    CallMeWhen(callBack, LatencyTimeBaseRateChangedProc<G>, refCon, 0, 0, 0);
    g->latencyRate.store(GetTimeBaseEffectiveRate(GetCallBackTimeBase(callBack)));
    g->latencyRatePending.store(true);
    if (g->idleManager) VYIdleManagerSetNextIdleTimeNow(g->idleManager);
}

template <class G>
void ApplyLatencyRate(G* g) {
    if (!g->latencyRatePending.exchange(false)) return;
    RateChanged(g, g->latencyRate.load());
}

// ---- Matrices ----

bool DescriptionRect(Handle description, Rect* rect) {
    *rect = Rect{};
    if (!description || GetHandleSize(description) < 36) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(*description);
    rect->right = static_cast<int16_t>(LoadBE16(p + 32));
    rect->bottom = static_cast<int16_t>(LoadBE16(p + 34));
    return true;
}

template <class G>
void MatrixForSource(G* g, const Rect* source, MatrixRecord* matrix) {
    MatrixRecord mapping{};
    RectMatrix(&mapping, source, &g->trackBounds);
    *matrix = g->trackMovieMatrix;
    ConcatMatrix(&mapping, matrix);  // the mapping, then the track's movie matrix
}

namespace {

// mediaMatrix followed by nothing else: sourceBounds from it.
template <class G>
void SetSourceBounds(G* g) {
    g->sourceBounds = g->trackBounds;
    TransformRect(&g->mediaMatrix, &g->sourceBounds, nullptr);
}

}  // namespace

void UpdateMediaMatrix(Video1Globals* g, const Rect* source) {
    if (g->clientHandlers) return;
    Rect from{};
    if (source) {
        from = *source;
    } else if (!DescriptionRect(g->sequenceDesc, &from)) {
        g->mediaMatrix = g->trackMovieMatrix;  // the identity, then the track's movie matrix
        SetSourceBounds(g);
        if (g->sequence) SetDSequenceMatrix(g->sequence, &g->mediaMatrix);
        return;
    }
    MatrixForSource(g, &from, &g->mediaMatrix);
    SetSourceBounds(g);
    if (g->sequence) SetDSequenceMatrix(g->sequence, &g->mediaMatrix);
    if (!source) SetSequencesMatrix(g);
}

void GetSourceRectForImageDesc(Video2Globals* g, Handle description, Rect* rect) {
    DescriptionRect(description, rect);
    if (g->apertureMode != FourCC("clea") || !description) return;
    FixedRect clean{};
    if (ICMImageDescriptionGetProperty(reinterpret_cast<ImageDescriptionHandle>(description),
                                       kImageDescriptionPropertyClass, FourCC("cacr"), sizeof clean, &clean,
                                       nullptr) != kErrNone)
        return;
    rect->left = static_cast<int16_t>(FixRound(clean.left));
    rect->top = static_cast<int16_t>(FixRound(clean.top));
    rect->right = static_cast<int16_t>(FixRound(clean.right));
    rect->bottom = static_cast<int16_t>(FixRound(clean.bottom));
}

void UpdateMediaMatrix(Video2Globals* g, Handle description) {
    if (g->clientHandlers) return;
    Handle desc = description ? description : g->sequenceDesc;
    if (!desc) {
        g->srcRect = g->trackBounds;
        g->mediaMatrix = g->trackMovieMatrix;
    } else {
        GetSourceRectForImageDesc(g, desc, &g->srcRect);
        MatrixForSource(g, &g->srcRect, &g->mediaMatrix);
    }
    SetSourceBounds(g);
    if (g->useSession) return;
    if (g->sequence) {
        SetDSequenceSrcRect(g->sequence, &g->srcRect);
        SetDSequenceMatrix(g->sequence, &g->mediaMatrix);
    }
    if (!description) SetSequencesSrcRectAndMatrix(g);
}

template <class G>
void RecomputeMediaMatrix(G* g) {
    UpdateMediaMatrix(g, nullptr);
}

VIDEO_TWINS(SetLatencyTimeBase)
VIDEO_TWINS(DisposeLatencyTimeBase)
VIDEO_TWINS(ApplyLatencyRate)
VIDEO_TWINS(LatencyTimeBaseRateChangedProc)
VIDEO_TWINS(MatrixForSource)
VIDEO_TWINS(RecomputeMediaMatrix)

}  // namespace video
