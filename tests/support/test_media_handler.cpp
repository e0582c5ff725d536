#include "tests/support/test_media_handler.h"

#include <mutex>

#include "host/atoms.h"
#include "host/fourcc.h"
#include "host/glue/media_glue.h"
#include "host/memory.h"
#include "host/status.h"

namespace {

struct Instance {
    TestMediaHandler* owner;
    size_t log;
};

// Components carry a refcon: the owning TestMediaHandler.
ComponentResult Dispatch(ComponentParameters* p, void* storage) {
    auto* in = static_cast<Instance*>(storage);
    auto slot = [&](size_t i) { return p->params[i]; };
    if (p->what == kComponentOpenSelect) {
        auto self = FromComponentSlot<ComponentInstance>(slot(0));
        auto* owner = reinterpret_cast<TestMediaHandler*>(GetComponentRefcon(self));
        owner->logs.emplace_back();
        SetComponentInstanceStorage(self, new Instance{owner, owner->logs.size() - 1});
        return noErr;
    }
    if (p->what == kComponentCloseSelect) {
        delete in;
        return noErr;
    }
    if (!in) return kErrBadComponentSelector;
    TestMediaHandler& h = *in->owner;
    TestMediaHandlerLog& log = h.logs[in->log];
    switch (p->what) {
        case kComponentVersionSelect:
            return 0x00010000;
        case kMediaHandlerInitSelect: {
            log.calls.push_back(p->what);
            ++log.initCalls;
            log.media = FromComponentSlot<Media>(slot(0));
            auto ref = FromComponentSlot<Handle>(slot(1));
            log.hadDataRef = ref != nullptr;
            if (ref) log.dataRef.assign(*ref, *ref + GetHandleSize(ref));
            log.dataRefType = FromComponentSlot<OSType>(slot(2));
            return h.initResult;
        }
        case kMediaGetMediaInfoAtomSelect: {
            log.calls.push_back(p->what);
            ++log.mediaInfoCalls;
            auto* r = FromComponentSlot<AtomReader*>(slot(0));
            AtomHeader header;
            if (OSErr err = PeekAtomHeader(r, &header)) return err;
            log.mediaInfo.resize(static_cast<size_t>(header.size));
            return r->source->ReadAt(header.offset, log.mediaInfo.data(), log.mediaInfo.size());
        }
        case kMediaGetMovieCompleteSelect: {
            log.calls.push_back(p->what);
            ++log.movieCompleteCalls;
            auto* rec = FromComponentSlot<const UInt8*>(slot(0));
            log.movieComplete.assign(rec, rec + kMovieCompleteRecordSize);
            return noErr;
        }
        case kMediaMoviesTaskSelect:
            ++log.moviesTaskCalls;
            return noErr;
        case kMediaPutMediaInfoAtomSelect: {
            ++log.putMediaInfoCalls;
            if (!h.putAtomType) return kErrBadComponentSelector;
            auto* w = FromComponentSlot<AtomWriter*>(slot(0));
            return PutLeafAtom(w, h.putAtomType, h.putAtomPayload.data(), h.putAtomPayload.size());
        }
        case kMediaNextInterestingTime64Select: {
            if (h.sampleDuration <= 0) return kErrBadComponentSelector;
            auto flags = FromComponentSlot<SInt16>(slot(1));
            TimeValue64 t = *FromComponentSlot<const TimeValue64*>(slot(2));
            auto rate = FromComponentSlot<Fixed>(slot(3));
            auto* out = FromComponentSlot<TimeValue64*>(slot(4));
            TimeValue64 step = h.sampleDuration * ((flags & kNextTimeSyncSample) ? h.syncEvery : 1);
            bool edge = (flags & kNextTimeEdgeOK) != 0;
            *out = -1;
            if (t < 0 || t > h.mediaDuration) return noErr;
            TimeValue64 below = t / step * step;  // start of the unit holding t
            if (rate >= 0) {
                TimeValue64 v = (edge && below == t) ? t : below + step;
                if (v < h.mediaDuration) *out = v;
            } else {
                TimeValue64 v = (edge || below != t) ? below : below - step;
                if (v >= 0) *out = v;
            }
            return noErr;
        }
        default:
            log.notifications.emplace_back(p->what, p->ParameterCount() ? slot(0) : 0);
            return kErrBadComponentSelector;
    }
}

}  // namespace

TestMediaHandler::TestMediaHandler(OSType subType, const char* name) {
    component_ = RegisterComponentWithEntry(
        {{kMediaHandlerComponentType, subType, FourCC("test"), 0, 0}, Dispatch, name, nullptr, 0x00010000});
    SetComponentRefcon(component_, reinterpret_cast<RefConType>(this));
}

TestMediaHandler::~TestMediaHandler() {
    UnregisterComponent(component_);
}
