/*
 * Sends component calls through a selector table whose handlers append to one log for the whole
 * process. Opening, closing and retargeting go to the effect kit, which works on each instance's
 * globals, while the log outlives the instances. Nothing locks the log, so effect calls and a
 * test's reads of it must not overlap on different threads.
 */
#include "tests/support/recording_effect.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "effects/framework/effect_kit.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace vistrel::test {

namespace {

struct RecGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
};

// Walks the next chain and, for a record with a nonzero effectType, descends at once into its
// source, which is then itself a list of records. An effect A with inputs x and y, followed by a
// plain source z, gives A 0, x 1, y 1, z 0. Records at depth 16 are still listed but not entered.
void AddSources(std::vector<RecordedSource>* out, const EffectSourceRecord* r, int depth) {
    for (; r != nullptr; r = r->next) {
        out->push_back({r->effectType, r->source, r->lastTranslatedFrameTime, depth});
        if (r->effectType != 0 && depth < 16) AddSources(out, static_cast<const EffectSourceRecord*>(r->source), depth + 1);
    }
}

VYStatus RecOpen(RecGlobals*, ComponentInstance self) {
    RecGlobals* g = nullptr;
    return EffectOpen(self, &g);
}
VYStatus RecClose(RecGlobals* g, ComponentInstance self) {
    return EffectClose(g, self);
}
VYStatus RecTarget(RecGlobals* g, ComponentInstance t) {
    return EffectTarget(g, t);
}
VYStatus RecVersion(RecGlobals*) {
    return 0x00010001;
}
// Setup has no frame record, so its entry carries an empty frame and a null address.
VYStatus RecSetup(RecGlobals*, CodecDecompressParams* p) {
    RecordingEffects().calls.push_back({EffectCall::kSetup, {}, nullptr, p->majorSourceChangeSeed, p->conditionFlags, {}});
    if (p->capabilities != nullptr) p->capabilities->flags |= 1;
    return 0;
}
VYStatus RecBegin(RecGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    RecordingEffectLog& log = RecordingEffects();
    // Holds both a copy and the address: the copy keeps the record as it was before refCon changes
    // below, and the address lets a test match later calls to the same record.
    RecordedEffectCall c{EffectCall::kBegin, *frame, frame, p->majorSourceChangeSeed, p->conditionFlags, {}};
    AddSources(&c.sources, frame->source, 0);
    // Logged before the hook runs, so calls the hook causes come later in the log, and a Begin
    // that answers an error is still listed.
    log.calls.push_back(c);
    // The copies taken by RenderFrame and Cancel then show whether this value came back with the
    // record.
    frame->refCon = frame;
    if (log.beginHook) log.beginHook(g->base, p);
    return log.beginStatus;
}
VYStatus RecRender(RecGlobals*, EffectFrameRecord* frame) {
    RecordingEffects().calls.push_back({EffectCall::kRenderFrame, *frame, frame, 0, 0, {}});
    return 0;
}
VYStatus RecCancel(RecGlobals*, EffectFrameRecord* frame) {
    RecordingEffects().calls.push_back({EffectCall::kCancel, *frame, frame, 0, 0, {}});
    return 0;
}
// Validation answers the log's message (-50 with it, when one is set) and otherwise accepts every set.
VYStatus RecValidate(RecGlobals*, VYAtomContainer, int32_t, StringPtr errorString) {
    const std::string& m = RecordingEffects().validationMessage;
    if (errorString) {
        // A Pascal string: a length byte, then at most 255 characters, so the caller's buffer must
        // have room for the message and one byte more. An empty message stores length 0.
        errorString[0] = static_cast<uint8_t>(std::min<size_t>(m.size(), 255));
        std::memcpy(errorString + 1, m.data(), errorString[0]);
    }
    return m.empty() ? 0 : kErrParam;
}
VYStatus RecSpeed(RecGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps);
}

constexpr SelectorEntry kRecSelectors[] = {
    ROW(ComponentTarget, RecTarget),
    ROW(ComponentVersion, RecVersion),
    CANDO,
    ROW(ComponentClose, RecClose),
    ROW(ComponentOpen, RecOpen),
    ROW(ImageCodecValidateParameters, RecValidate),
    ROW(ImageCodecEffectSetup, RecSetup),
    ROW(ImageCodecEffectBegin, RecBegin),
    ROW(ImageCodecEffectRenderFrame, RecRender),
    ROW(ImageCodecEffectCancel, RecCancel),
    ROW(ImageCodecEffectGetSpeed, RecSpeed),
};
constexpr SelectorRange kRecRanges[] = {{0x25}, {0}, {0}, {0x6}};
constexpr SelectorTable kRecTable{kRecSelectors, 6, kRecRanges};

VYStatus RecDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kRecTable, &RecGlobals::base>(p, storage);
}

}  // namespace

int RecordingEffectLog::Count(EffectCall c) const {
    int n = 0;
    for (const RecordedEffectCall& r : calls)
        n += r.call == c;
    return n;
}

// Resets the answers as well as the calls; otherwise a hook or error status set by one test would
// still act in the next.
void RecordingEffectLog::Clear() {
    calls.clear();
    beginStatus = 0;
    beginHook = nullptr;
    validationMessage.clear();
}

RecordingEffectLog& RecordingEffects() {
    static RecordingEffectLog log;
    return log;
}

Component RecordingEffectComponent() {
    // The initializer runs on the first call only, so later calls return the same component
    // without registering again.
    static Component c = [] {
        ComponentRegistration reg{{kImageDecompressorComponentType, kRecordingEffectSubType, FourCC("vyts"), 0, 0},
                                  RecDispatch,
                                  "Recording effect",
                                  nullptr,
                                  0x00010001};
        return RegisterComponentWithEntry(reg);
    }();
    return c;
}

}  // namespace vistrel::test
