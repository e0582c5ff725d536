// Data sources read through data handlers, a piece per task on the caller's thread.
#include "host/movies/data_sources.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "host/components/components.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/datahandler_types.h"
#include "host/movies/movies.h"
#include "host/net/net_policy.h"

// A source moves from not started, through started and sized, to done, and none of these flags is
// ever cleared. The fields carry no lock, so calls on one source must not overlap on different
// threads.
struct VYDataSourceRecord {
    SInt32 refValue = 0;
    OSType dataRefType = 0;
    Handle dataRef = nullptr;
    void* userData = nullptr;
    VYDataSourceDataProc dataProc = nullptr;
    VYDataSourceCompletionProc completionProc = nullptr;
    UInt32 flags = 0;
    VYSecurityPolicy policy = nullptr;
    ComponentInstance handler = nullptr;
    Handle received = nullptr;
    // Between tasks this equals the size of received: a failed read shrinks the handle back, and a
    // failed source empties it.
    UInt32 progress = 0;
    UInt32 expected = 0;
    bool started = false;
    bool sized = false;
    bool done = false;
    VYStatus status = kErrNone;
    // True only while Step runs. It turns a nested task call into kErrParam and a nested disposal
    // into a deferred one.
    bool inTask = false;
    bool disposePending = false;
    bool traced = false;
};

namespace {

std::atomic<VYDataSourceTraceProc> gTrace{nullptr};

void TraceEnd(VYDataSource s) {
    // The acquire load pairs with the release store in VYSetDataSourceTrace, so whatever the
    // setting thread wrote before installing the procedure is visible here.
    VYDataSourceTraceProc trace = gTrace.load(std::memory_order_acquire);
    if (!trace || s->traced) return;
    s->traced = true;
    std::string ref;
    if (s->dataRefType == FourCC("url ")) {
        // The reference need not end in a zero byte, so the scan stops at the handle's size.
        ref.assign(*s->dataRef, strnlen(*s->dataRef, static_cast<size_t>(GetHandleSize(s->dataRef))));
        // A network URL is traced without its user name, password and query.
        if (VYParseNetworkURL(ref, nullptr)) ref = VYNetworkURLForLog(ref);
    } else
        for (int shift = 24; shift >= 0; shift -= 8) ref.push_back(static_cast<char>(s->dataRefType >> shift));
    trace(ref.c_str(), s->progress, s->status);
}

void FreeSource(VYDataSource s) {
    if (s->handler) CloseComponent(s->handler);
    DisposeHandle(s->dataRef);
    DisposeHandle(s->received);
    VYReleaseSecurityPolicy(s->policy);
    delete s;
}

// Ends a source that was still loading. Clearing handler keeps FreeSource from closing it a second
// time, and emptying received together with progress makes VYDataSourceGetReceived report zero
// bytes instead of a partial load.
void Fail(VYDataSource s, VYStatus err) {
    s->done = true;
    s->status = err;
    if (s->handler) CloseComponent(s->handler);
    s->handler = nullptr;
    SetHandleSize(s->received, 0);
    s->progress = 0;
}

// Opens the handler, after the policy (when there is one) has allowed the reference.
VYStatus Start(VYDataSource s) {
    Handle ref = s->dataRef;
    Handle resolved = nullptr;
    if (s->policy) {
        if (VYStatus err = VYSecurityPolicyResolveDataRef(s->policy, s->dataRef, s->dataRefType, &resolved))
            return err;
        // When the policy hands back a resolved reference, that same one is both checked and
        // opened, so the handler is not given something other than what the policy allowed.
        if (resolved) ref = resolved;
        if (VYStatus err = VYSecurityPolicyCanUseDataRef(s->policy, ref, s->dataRefType)) {
            DisposeHandle(resolved);
            return err;
        }
    }
    const VYStatus err = OpenADataHandler(ref, s->dataRefType, nullptr, 0, nullptr, kDataHCanRead, &s->handler);
    DisposeHandle(resolved);
    return err;
}

VYStatus Step(VYDataSource s) {
    if (!s->started) {
        // Set before Start runs, so the policy cannot be replaced from here on, whatever Start
        // returns.
        s->started = true;
        if (VYStatus err = Start(s)) return err;
    }
    if (!s->sized) {
        SInt32 size = 0;
        const VYStatus err = DataHGetFileSize(s->handler, &size);
        // A handler loading from the network knows the size only once its server says it (or the
        // data ends): until then the source reads what has arrived and asks again at the next task.
        if (err && err != kErrCouldNotResolveDataRef) return err;
        if (!err) {
            if (size < 0) return kErrParam;
            s->expected = static_cast<UInt32>(size);
            if (s->expected > kVYDataSourceMaxBytes) return kErrMemFull;
            s->sized = true;
        }
    }
    UInt32 available = s->sized ? s->expected : kVYDataSourceMaxBytes;
    SInt32 avail = 0;
    // A handler that knows how much has arrived so far bounds the read; others have it all.
    if (DataHGetAvailableFileSize(s->handler, &avail) == kErrNone && avail >= 0 &&
        static_cast<UInt32>(avail) < available) {
        available = static_cast<UInt32>(avail);
    } else if (!s->sized) {
        // Of a size not yet known, only what has arrived can be read: nothing, or past the cap.
        if (avail > static_cast<SInt32>(kVYDataSourceMaxBytes)) return kErrMemFull;
        return kErrNone;
    }
    if (available > s->progress) {
        UInt32 n = available - s->progress;
        // With 150000 bytes available at once, three tasks read 65536, 65536 and 18928 bytes.
        if (n > kVYDataSourceTaskBytes) n = kVYDataSourceTaskBytes;
        SetHandleSize(s->received, static_cast<Size>(s->progress + n));
        if (VYStatus err = MemError()) return err;
        // The received handle mirrors the source from its first byte, so the same offset serves
        // for both.
        if (VYStatus err = DataHGetData(s->handler, s->received, static_cast<SInt32>(s->progress),
                                        static_cast<SInt32>(s->progress), static_cast<SInt32>(n))) {
            SetHandleSize(s->received, static_cast<Size>(s->progress));
            return err;
        }
        const UInt32 start = s->progress;
        // Advanced before the data procedure runs, so a progress query made inside it already
        // counts this piece; start keeps where the piece begins.
        s->progress += n;
        if (s->dataProc && !(s->flags & kVYDataSourceWholeData)) {
            HLock(s->received);
            const VYStatus err = s->dataProc(s->userData, s->refValue, n, *s->received + start);
            HUnlock(s->received);
            if (err) return err;
        }
    }
    // A source of unknown size cannot finish here. One of size zero falls straight through once
    // that size is known: no piece is delivered, yet a whole-data procedure is still called once
    // with size 0, and the completion procedure follows.
    if (!s->sized || s->progress < s->expected) return kErrNone;
    // Everything has arrived: the handler goes, the bytes stay.
    s->done = true;
    // done is already set at this point, so an error returned by either procedure below becomes
    // the status through VYDataSourceTask without passing Fail, and the received bytes are kept.
    CloseComponent(s->handler);
    s->handler = nullptr;
    VYStatus result = kErrNone;
    if (s->dataProc && (s->flags & kVYDataSourceWholeData)) {
        HLock(s->received);
        result = s->dataProc(s->userData, s->refValue, s->progress, *s->received);
        HUnlock(s->received);
    }
    // A data procedure that disposed the source gets no completion call.
    if (s->completionProc && !s->disposePending) {
        const VYStatus err = s->completionProc(s->userData, s->refValue);
        if (!result) result = err;
    }
    return result;
}

}  // namespace

VYStatus VYDataSourceNewWithFlags(VYDataSource* outSource, SInt32 refValue, UInt32, OSType dataRefType,
                                  Handle dataRef, void* userData, VYDataSourceDataProc dataProc,
                                  VYDataSourceCompletionProc completionProc, UInt32 flags) {
    if (!outSource) return kErrParam;
    *outSource = nullptr;
    if (!dataRef) return kErrParam;
    auto* s = new (std::nothrow) VYDataSourceRecord;
    if (!s) return kErrMemFull;
    s->dataRef = dataRef;
    if (VYStatus err = HandToHand(&s->dataRef)) {
        // HandToHand works on the field in place, so after a failure it may still hold the
        // caller's handle. It is cleared and the record deleted directly, which leaves the
        // caller's reference alone.
        s->dataRef = nullptr;
        delete s;
        return err;
    }
    s->received = NewHandle(0);
    if (!s->received) {
        FreeSource(s);
        return kErrMemFull;
    }
    s->refValue = refValue;
    s->dataRefType = dataRefType;
    s->userData = userData;
    s->dataProc = dataProc;
    s->completionProc = completionProc;
    s->flags = flags;
    *outSource = s;
    return kErrNone;
}

VYStatus VYDataSourceSetProperty(VYDataSource s, OSType propClass, OSType propID, UInt32 size,
                                 const void* value) {
    if (!s || !value) return kErrParam;
    if (propClass != kVYDataSourcePropertyClassContext || propID != kVYDataSourcePropertySecurityPolicy)
        return kErrParam;
    if (size != sizeof(VYSecurityPolicy) || s->started) return kErrParam;
    VYSecurityPolicy p = *static_cast<const VYSecurityPolicy*>(value);
    // Retained before the old one is released, so setting the same policy again cannot drop its
    // last reference. A null value removes the policy.
    if (p) VYRetainSecurityPolicy(p);
    VYReleaseSecurityPolicy(s->policy);
    s->policy = p;
    return kErrNone;
}

VYStatus VYDataSourceTask(VYDataSource s, Boolean* done) {
    if (done) *done = false;
    if (!s || s->inTask) return kErrParam;
    if (s->done) {
        if (done) *done = true;
        return s->status;
    }
    s->inTask = true;
    VYStatus err = Step(s);
    s->inTask = false;
    if (err && !s->done) Fail(s, err);
    else if (err) s->status = err;
    if (s->done) TraceEnd(s);
    if (done) *done = s->done;
    // Nothing may touch s after this, which is why *done is written first. A source disposed
    // before it ended is freed without being traced.
    if (s->disposePending) FreeSource(s);
    return err;
}

VYStatus VYDataSourceDispose(VYDataSource s) {
    if (!s) return kErrNone;
    if (s->inTask) {
        s->disposePending = true;
        return kErrNone;
    }
    FreeSource(s);
    return kErrNone;
}

UInt32 VYDataSourceGetProgress(VYDataSource s) {
    return s ? s->progress : 0;
}

UInt32 VYDataSourceGetExpectedSize(VYDataSource s) {
    return s ? s->expected : 0;
}

VYStatus VYDataSourceGetReceived(VYDataSource s, const void** data, UInt32* size) {
    if (!s || !data || !size) return kErrParam;
    *data = *s->received;
    *size = s->progress;
    return kErrNone;
}

void VYSetDataSourceTrace(VYDataSourceTraceProc proc) {
    gTrace.store(proc, std::memory_order_release);
}
