/*
 * Stands in for a media handler and records how it is called. Each TestMediaHandler registers one
 * component with itself as refcon; opening an instance adds a log to that owner, and Dispatch
 * finds the log again through the instance's storage. Some selectors are answered from values the
 * test sets on the owner, such as the init result or the sample duration, while those without a
 * case are logged as notifications and refused.
 */
#include "tests/support/test_media_handler.h"

#include <mutex>

#include "host/atoms/atoms.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"

namespace {

// Holds the log's index rather than its address, so it stays right as further opens append to
// logs; entries must not be removed while an instance is open.
struct Instance {
    TestMediaHandler* owner;
    size_t log;
};

// Components carry a refcon: the owning TestMediaHandler.
VYStatus Dispatch(ComponentParameters* p, void* storage) {
    auto* in = static_cast<Instance*>(storage);
    auto slot = [&](size_t i) { return p->params[i]; };
    if (p->what == kComponentOpenSelect) {
        auto self = FromComponentSlot<ComponentInstance>(slot(0));
        auto* owner = reinterpret_cast<TestMediaHandler*>(GetComponentRefcon(self));
        owner->logs.emplace_back();
        SetComponentInstanceStorage(self, new Instance{owner, owner->logs.size() - 1});
        return kErrNone;
    }
    if (p->what == kComponentCloseSelect) {
        delete in;
        return kErrNone;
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
            // The bytes are copied out of the handle, so the test can look at them whatever the
            // caller does with it later.
            if (ref) log.dataRef.assign(*ref, *ref + GetHandleSize(ref));
            log.dataRefType = FromComponentSlot<OSType>(slot(2));
            return h.initResult;
        }
        case kMediaGetMediaInfoAtomSelect: {
            log.calls.push_back(p->what);
            ++log.mediaInfoCalls;
            auto* r = FromComponentSlot<AtomReader*>(slot(0));
            AtomHeader header;
            if (VYStatus err = PeekAtomHeader(r, &header)) return err;
            log.mediaInfo.resize(static_cast<size_t>(header.size));
            return r->source->ReadAt(header.offset, log.mediaInfo.data(), log.mediaInfo.size());
        }
        case kMediaGetMovieCompleteSelect: {
            log.calls.push_back(p->what);
            ++log.movieCompleteCalls;
            auto* rec = FromComponentSlot<const UInt8*>(slot(0));
            log.movieComplete.assign(rec, rec + kMovieCompleteRecordSize);
            return kErrNone;
        }
        case kMediaMoviesTaskSelect:
            // Task calls are counted but kept out of calls, which lists just the init, media info
            // and movie complete calls in order.
            ++log.moviesTaskCalls;
            return kErrNone;
        case kMediaPutMediaInfoAtomSelect: {
            ++log.putMediaInfoCalls;
            // An atom type of 0 makes the handler act as one that writes no media info; the
            // attempt has been counted by then.
            if (!h.putAtomType) return kErrBadComponentSelector;
            auto* w = FromComponentSlot<AtomWriter*>(slot(0));
            return PutLeafAtom(w, h.putAtomType, h.putAtomPayload.data(), h.putAtomPayload.size());
        }
        case kMediaNextInterestingTime64Select:
        case kMediaNextInterestingTimeSelect: {
            bool wide = p->what == kMediaNextInterestingTime64Select;
            // Exactly one of the two selectors is answered, depending on only32BitTimes, and
            // neither without a sample duration. This lets a test drive a caller through either
            // width.
            if (h.sampleDuration <= 0 || wide == h.only32BitTimes) return kErrBadComponentSelector;
            // 64-bit: (display flag, flags, &time, rate, &out, ...); 32-bit: (flags, time, rate, &out, ...).
            size_t at = wide ? 1 : 0;
            auto flags = FromComponentSlot<SInt16>(slot(at));
            // The 64-bit call passes a pointer to the time, the 32-bit call the time itself.
            TimeValue64 t = wide ? *FromComponentSlot<const TimeValue64*>(slot(at + 1))
                                 : FromComponentSlot<TimeValue>(slot(at + 1));
            auto rate = FromComponentSlot<Fixed>(slot(at + 2));
            // Sync searches move in whole sync groups: with a duration of 100 and syncEvery 5 the
            // step is 500.
            TimeValue64 step = h.sampleDuration * ((flags & kNextTimeSyncSample) ? h.syncEvery : 1);
            bool edge = (flags & kNextTimeEdgeOK) != 0;
            TimeValue64 v = -1;
            TimeValue64 below = t / step * step;  // start of the unit holding t
            if (t < 0 || t > h.mediaDuration) {
                v = -1;
            } else if (rate >= 0) {
                // Forward with step 100: 250 gives 300, and 200 gives 300 too unless edges are
                // allowed, when it stays 200. A result at or past the media's end becomes -1.
                v = (edge && below == t) ? t : below + step;
                if (v >= h.mediaDuration) v = -1;
            } else {
                // Backward with step 100: 250 gives 200, while 200 gives 100, or 200 itself when
                // edges are allowed.
                v = (edge || below != t) ? below : below - step;
            }
            if (wide)
                *FromComponentSlot<TimeValue64*>(slot(at + 3)) = v;
            else
                *FromComponentSlot<TimeValue*>(slot(at + 3)) = static_cast<TimeValue>(v);
            return kErrNone;
        }
        case kMediaGetMediaMatrixSelect:
            return kErrBadComponentSelector;  // no matrix of its own: asked, not told
        default:
            // Calls without a case of their own are logged with their first parameter, or 0 if
            // they have none, then passed to the test's callback and still answered as
            // unsupported.
            log.notifications.emplace_back(p->what, p->ParameterCount() ? slot(0) : 0);
            if (h.onNotification) h.onNotification(p->what);
            if (p->what == kMediaMatrixChangedSelect && p->ParameterCount())
                log.lastMatrix = *FromComponentSlot<const MatrixRecord*>(slot(0));
            return kErrBadComponentSelector;
    }
}

}  // namespace

TestMediaHandler::TestMediaHandler(OSType subType, const char* name) {
    component_ = RegisterComponentWithEntry(
        {{kMediaHandlerComponentType, subType, FourCC("test"), 0, 0}, Dispatch, name, nullptr, 0x00010000});
    // Open reads this refcon to find the owner, so the object must keep its address while
    // registered, and no instance may be opened before this line.
    SetComponentRefcon(component_, reinterpret_cast<RefConType>(this));
}

TestMediaHandler::~TestMediaHandler() {
    UnregisterComponent(component_);
}
