// The dissolve's table, resources, registration and routines.
#include "effects/components/dissolve/dissolve_effect.h"

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/components/dispatch.h"
#include "host/core/fixmath.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/blendblitter_glue.h"
#include "host/interfaces/blitter_glue.h"
#include "host/interfaces/blitter_types.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// EffectOpen supplies the globals, so the frame pool can be set up only after it succeeds. The
// DissolveFrame records live inside the globals and are chained into a free list that Begin takes
// from and GiveBack refills; no frame is allocated later.
VYStatus Open(DissolveGlobals*, ComponentInstance self) {
    DissolveGlobals* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g, kVYBlendBlitterSubType)) return err;
    // Each record points at the next and the last one ends the list with null, which Begin reads
    // as the pool being exhausted.
    for (int i = 0; i < kDissolveFramesInFlight; ++i)
        g->frames[i].nextFree = i + 1 < kDissolveFramesInFlight ? &g->frames[i + 1] : nullptr;
    g->freeList = &g->frames[0];
    return kErrNone;
}

// Null globals count as already closed. The percentage record goes before the tween globals it was
// created from, and EffectClose comes last because the lines before it still use g.
VYStatus Close(DissolveGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    DisposeTweenRecord(&g->percentage);
    DisposeTweenGlobals(&g->tweens);
    return EffectClose(g, self);
}

// Declared early because the selector table refers to CanDo, while its body needs the finished
// table.
VYStatus CanDo(DissolveGlobals* g, SInt16 selector);

VYStatus Version(DissolveGlobals*) {
    return static_cast<VYStatus>(kDissolveEffectVersion);
}

VYStatus Target(DissolveGlobals* g, ComponentInstance target) {
    return EffectTarget(g, target);
}

VYStatus GetCodecInfo(DissolveGlobals* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kDissolveCodecInfoID, info);
}

VYStatus Setup(DissolveGlobals* g, CodecDecompressParams* p) {
    // Only the low 16 bits of the preflight result are kept, sign-extended, as the status.
    return static_cast<int16_t>(BlitterPreflight(g->blitter, p));
}

// A positive SetSource status asks the host to rebuild the pipeline: the sequence's matrix is set to a
// changed one and back.
void NudgeSequenceMatrix(const CodecDecompressParams* p) {
    if (p->matrix == nullptr) return;
    MatrixRecord m = *p->matrix;
    // Adds 1.0 in 16.16 to the first element, then takes it off again, so the second call restores
    // the exact original matrix. Working on a copy leaves the caller's matrix untouched.
    m.matrix[0][0] += 0x00010000;
    SetDSequenceMatrix(p->sequenceID, &m);
    m.matrix[0][0] -= 0x00010000;
    SetDSequenceMatrix(p->sequenceID, &m);
}

VYStatus Begin(DissolveGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    // The record is only peeked at here and leaves the free list at the end, so the early returns
    // below need not put it back.
    DissolveFrame* f = g->freeList;
    if (f == nullptr) return kErrEffectNoFrameRecord;
    frame->refCon = f;
    frame->doAsync = 1;
    if (EffectDestinationChanged(p)) {
        // Forgets the seed of the sources bound for the old destination before the source check
        // below.
        g->lastSourceSeed = 0;
        if (VYStatus err = BlitterSetDest(g->blitter, &p->dstPixMap, &p->dstRect)) return err;
    }
    VYStatus result = kErrNone;
    if (EffectSourcesChanged(p, g->lastSourceSeed)) {
        int bound = 0;
        for (EffectSourceRecord* r = frame->source; r != nullptr && bound < 2; r = r->next, ++bound) {
            const VYStatus err = BlitterSetSource(g->blitter, bound, r);
            // Returns before the new seed is stored, so the next Begin still compares against the
            // old one. A negative status is instead remembered in result while the loop goes on.
            if (err > 0) {
                NudgeSequenceMatrix(p);
                return kErrEffectNoFrameRecord;
            }
            if (err < 0) result = err;
            // With a single source, source B is cleared explicitly so that a second source from an
            // earlier frame does not stay bound.
            if (bound == 0 && r->next == nullptr && err == kErrNone)
                if (VYStatus e = BlitterSetSource(g->blitter, kVYBlitterSourceB, nullptr)) return e;
        }
        g->lastSourceSeed = p->majorSourceChangeSeed;
    }
    // The tween record is built with the virtual duration, so a new duration, like a new frame
    // number, discards it and forces a reload below.
    if (frame->frameNumber != g->lastFrameNumber || frame->virtualDuration != g->lastVirtualDuration) {
        DisposeTweenRecord(&g->percentage);
        DisposeTweenGlobals(&g->tweens);
        g->parametersLoaded = 0;
        g->lastFrameNumber = frame->frameNumber;
        g->lastVirtualDuration = frame->virtualDuration;
    }
    if (!g->parametersLoaded) {
        // On failure parametersLoaded stays 0, so the next Begin tries again.
        if (VYStatus err = InitializeTweenGlobals(&g->tweens, p)) return err;
        const VYStatus err = CreateTweenRecord(&g->tweens, &g->percentage, kDissolvePercentAtom, 1, 4,
                                               kTweenTypeFixed, 0, 0x00010000, frame->virtualDuration);
        if (result == kErrNone) result = err;
        g->parametersLoaded = 1;
    }
    if (result == kErrNone) {
        // The tween is evaluated at the time elapsed since the effect's virtual start, not at the
        // absolute frame time.
        EvaluateTweenRecord(&g->percentage, frame->frameTimeValue - frame->virtualStartTime);
        // Scales a 16.16 fraction to 0..255 and drops the remainder: 0x8000 (0.5) gives
        // 0x007F8000, hence 127, and 1.0 gives 255. The value is kept in the record, so a later
        // Begin cannot change it for this frame.
        f->blendValue = FixMul(0x00FF0000, TweenRecordValue32(g->percentage)) >> 16;
    }
    // An animated percentage asks for redraws as time passes; a constant one asks for them only
    // when a source changes.
    p->needUpdateOnTimeChange = g->tweens.animated ? 1 : 0;
    p->needUpdateOnSourceChange = g->tweens.animated ? 0 : 1;
    // From here the record belongs to the in-flight queue until GiveBack returns it.
    g->freeList = f->nextFree;
    Enqueue(&f->link, &g->inFlight);
    return result;
}

// Dequeue doubles as the ownership test: a record that is not in flight, because Begin returned
// early or it was already given back, is left alone. Without that check it could enter the free
// list twice and serve two frames at once.
void GiveBack(DissolveGlobals* g, EffectFrameRecord* frame) {
    auto* f = static_cast<DissolveFrame*>(frame != nullptr ? frame->refCon : nullptr);
    if (f == nullptr || Dequeue(&f->link, &g->inFlight) != kErrNone) return;
    f->nextFree = g->freeList;
    g->freeList = f;
}

VYStatus RenderFrame(DissolveGlobals* g, EffectFrameRecord* frame) {
    auto* f = static_cast<DissolveFrame*>(frame != nullptr ? frame->refCon : nullptr);
    if (f != nullptr) {
        // The blitter is shared by all frames in flight, so this frame's value is set immediately
        // before drawing.
        BlendBlitterSetBlendValue(g->blitter, f->blendValue);
        BlitterRenderFrame(g->blitter);
    }
    GiveBack(g, frame);
    return kErrNone;
}

// Releases the frame's record without drawing.
VYStatus Cancel(DissolveGlobals* g, EffectFrameRecord* frame) {
    GiveBack(g, frame);
    return kErrNone;
}

VYStatus GetSpeed(DissolveGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps);
}

// clang-format off
constexpr SelectorEntry kDissolveSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    ROW(ComponentCanDo, CanDo),
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, GetCodecInfo),
    ROW(ImageCodecEffectSetup, Setup),
    ROW(ImageCodecEffectBegin, Begin),
    ROW(ImageCodecEffectRenderFrame, RenderFrame),
    ROW(ImageCodecEffectCancel, Cancel),
    ROW(ImageCodecEffectGetSpeed, GetSpeed),
};
// clang-format on
constexpr SelectorRange kDissolveRanges[] = {{0x1}, {0}, {0}, {0x6}};
constexpr SelectorTable kDissolveTable{kDissolveSelectors, 6, kDissolveRanges};

VYStatus CanDo(DissolveGlobals* g, SInt16 selector) {
    return EffectCanDo<kDissolveTable>(g, selector);
}

// Mixes drawn into 16- and 32-bit destinations.
constexpr EffectCodecInfoBytes kDissolveInfo("Cross Fade", 1, 1, FourCC("brnk"), 0x0040003F, 0x0000003F, 255, 1);

// Assembled at compile time. The count covers four descriptive atoms (name, what, srcs, vers) and
// five for the percentage item (type, data, rang, dflt and its behaviour), so adding an atom means
// raising it too.
constexpr auto kDissolveParameters = [] {
    ParameterResourceBytes<> b;
    b.Count(4 + 5);
    b.Atom("name", 1, 0, 1).Text("str ", "Cross Fade");
    b.Atom("what", 1, 0, 1).Text("osty", "dslv");
    b.Atom("srcs", 1, 0, 1).Text("long", "2");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    // The percentage item: value atom 'pcnt' 1, interpolated, 0 to 1.0.
    b.Atom("type", 1, 0, 4).Text("osty", "pcnt").Text("long", "1").Text("long", "2").Text("str ", "Percentage");
    b.Atom("data", 1, 0, 1).Text("long", "3");
    b.Atom("rang", 1, 0, 4).Text("fixd", "0").Text("fixd", "1.0").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 1, 0, 1).Text("fixd", "0");
    b.Behaviour(1, "cntl");
    return b;
}();

// The same codec info bytes are listed under two IDs; GetCodecInfo asks for kDissolveCodecInfoID.
constexpr ComponentResourceSpec kDissolveResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kDissolveInfo.bytes, sizeof kDissolveInfo.bytes, true},
    {kCodecInfoResourceType, kDissolveCodecInfoID, kDissolveInfo.bytes, sizeof kDissolveInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kDissolveParameters.data(),
     kDissolveParameters.size, true},
};

}  // namespace

// constinit guarantees the registration is initialised at compile time, so code running during
// static initialisation can already read it.
constinit const ComponentRegistration kDissolveEffectRegistration{
    .description = {kImageDecompressorComponentType, kDissolveEffectType, kVistrelManufacturer, 0, 0},
    .entry = DissolveComponentDispatch,
    .name = "Cross Fade",
    .info = "Dissolves the first source into the second",
    .version = kDissolveEffectVersion,
    .resources = kDissolveResources,
    .sourceFolder = "effects/components/dissolve",
};

VYStatus DissolveComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kDissolveTable, &DissolveGlobals::base>(params, storage);
}
