/*
 * Puts a client's callbacks at the head of a chain of sound components. A client calls
 * VYNewSoundSource, which registers the component if needed, opens an instance and stores the
 * callbacks in its globals. From then on, each request from the chain is passed to the matching
 * callback with the client's refCon, and pulled sound travels back in a record held by the
 * instance.
 */
#include "host/sound/sound_source.h"

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/settings/host_init.h"

namespace {

struct SourceGlobals {
    VYSoundSourceProcs procs;
    bool procsSet = false;
    // Handed out by pointer, so the next pull overwrites what the previous one returned.
    ExtendedSoundComponentData record{};
};

VYStatus SourceOpen(SourceGlobals*, ComponentInstance self) {
    SourceGlobals* g = nullptr;
    return NewComponentGlobals(self, &g);
}

VYStatus SourceClose(SourceGlobals* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SourceVersion(SourceGlobals*) {
    return 0x00010000;
}

VYStatus SourceSetSource(SourceGlobals*, SoundSource, ComponentInstance) {
    return kErrNone;
}

VYStatus SourceGetSourceData(SourceGlobals* g, SoundComponentDataPtr* out) {
    // An instance opened without VYNewSoundSource has no data callback, and its pulls fail here.
    if (!out || !g->procs.getData) return kErrParam;
    ExtendedSoundComponentData& r = g->record;
    // The record is cleared and prefilled before each pull, so nothing from the last buffer
    // remains if the callback leaves a field alone.
    r = ExtendedSoundComponentData{};
    r.desc.flags = kExtendedSoundData;
    r.recordSize = sizeof r;
    r.extendedFlags = kExtendedSoundBufferSizeValid;
    if (VYStatus err = g->procs.getData(g->procs.refCon, &r)) return err;
    // The callback may have replaced the whole description, flags included, so the mark that
    // extended fields follow is set again.
    r.desc.flags |= kExtendedSoundData;
    // Sound handed on says how many bytes it holds: the components after the source read no further,
    // so a record the procedure left without a valid byte count is refused here.
    const bool sized = (r.extendedFlags & kExtendedSoundBufferSizeValid) && r.bufferSize >= 0;
    if (r.desc.sampleCount != 0 && r.desc.buffer != nullptr && !sized) return kErrParam;
    *out = &r.desc;
    return kErrNone;
}

VYStatus SourceSetOutput(SourceGlobals* g, SoundComponentDataPtr requested,
                                SoundComponentDataPtr* actual) {
    // The client is only told what was asked; the request is then echoed as the actual output,
    // whatever the client can give.
    if (g->procs.outputAsked) g->procs.outputAsked(g->procs.refCon, requested);
    if (actual) *actual = requested;
    return kErrNone;
}

VYStatus SourceGetInfo(SourceGlobals* g, SoundSource id, OSType selector, void* info) {
    if (!g->procs.info) return kErrSIUnsupportedInfo;
    // The false here and the true in SourceSetInfo tell the single info callback whether it is to
    // read or write.
    return g->procs.info(g->procs.refCon, false, id, selector, info);
}

VYStatus SourceSetInfo(SourceGlobals* g, SoundSource id, OSType selector, void* info) {
    if (!g->procs.info) return kErrSIUnsupportedInfo;
    return g->procs.info(g->procs.refCon, true, id, selector, info);
}

// Stopping and playing both come down to the restart callback; the source ids, count and block are
// not used.
VYStatus SourceStopSource(SourceGlobals* g, SInt16, SoundSource*) {
    if (g->procs.restart) g->procs.restart(g->procs.refCon);
    return kErrNone;
}

VYStatus SourcePlaySourceBuffer(SourceGlobals* g, SoundSource, SoundParamBlockPtr, SInt32) {
    if (g->procs.restart) g->procs.restart(g->procs.refCon);
    return kErrNone;
}

constexpr SelectorEntry kSourceSelectors[] = {
    ROW(ComponentVersion, SourceVersion),
    CANDO,
    ROW(ComponentClose, SourceClose),
    ROW(ComponentOpen, SourceOpen),
    ROW(SoundComponentSetSource, SourceSetSource),
    ROW(SoundComponentGetSourceData, SourceGetSourceData),
    ROW(SoundComponentSetOutput, SourceSetOutput),
    ROW(SoundComponentGetInfo, SourceGetInfo),
    ROW(SoundComponentSetInfo, SourceSetInfo),
    ROW(SoundComponentStopSource, SourceStopSource),
    ROW(SoundComponentPlaySourceBuffer, SourcePlaySourceBuffer),
};
constexpr SelectorRange kSourceRanges[] = {{6}, {0}, {9}};
constexpr SelectorTable kSourceTable{kSourceSelectors, 4, kSourceRanges, 128};

VYStatus SourceDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSourceTable>(params, storage);
}

VYStatus RegisterSource() {
    ComponentRegistration r{};
    r.description = {kVYSoundSourceComponentType, kVYSoundSourceComponentSubType, kVistrelManufacturer, 0, 0};
    r.entry = SourceDispatch;
    r.name = "Host Sound Source";
    r.info = "Hands a client's sound data to a chain of sound components";
    r.version = 0x00010000;
    r.sourceFolder = "host/sound";
    VYStatus err = kErrNone;
    if (!RegisterComponentWithEntry(r, &err)) return err;
    return kErrNone;
}

}  // namespace

VYStatus VYRegisterHostSoundSource() {
    // The static runs the registration once, even with several threads calling. Its result is
    // kept, so a failure is returned to later callers without another try.
    static const VYStatus once = RegisterSource();
    return once;
}

VYStatus VYNewSoundSource(const VYSoundSourceProcs& procs, ComponentInstance* source) {
    if (!source || !procs.getData) return kErrParam;
    *source = nullptr;
    if (VYStatus err = VYRegisterHostSoundSource()) return err;
    ComponentInstance made = nullptr;
    if (VYStatus err = OpenADefaultComponent(kVYSoundSourceComponentType, kVYSoundSourceComponentSubType, &made))
        return err;
    auto* g = static_cast<SourceGlobals*>(GetComponentInstanceStorage(made));
    // The callbacks are stored after opening because the component's open call has no way to
    // receive them. Whatever refCon refers to has to remain valid while the instance can call
    // them.
    g->procs = procs;
    *source = made;
    return kErrNone;
}
