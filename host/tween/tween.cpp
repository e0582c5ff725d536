// The host's tween services: the value types interpolated here, the rest through the tween
// components.
#include "host/tween/tween.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/tween_glue.h"
#include "host/memory/memory.h"

// Native; its first 12 bytes and the words at kTweenWordEvaluatedByComponent and kTweenWordStepped
// are read by receivers of queued tweens (tween.h).
struct VYTweenRecord {
    SInt16 start16;
    SInt16 end16;
    SInt32 startTime;
    // Read only by the 16-bit calculation; progress for the other types comes from startTime and
    // duration.
    SInt32 endTime;
    UInt32 type;
    TimeValue duration;
    SInt32 valueSize;
    VYAtomContainer container;
    VYAtom atom;
    UInt32 evaluatedByComponent;
    // Owned, and closed by Free. Evaluate takes the component route when this is set;
    // evaluatedByComponent only tells outside readers.
    ComponentInstance component;
    VYAtom dataAtom;
    UInt32 reserved;
    Handle startValue;  // stored (big-endian) values of the types evaluated here
    UInt32 stepped;
    UInt32 reserved2;
    Handle endValue;
};
// Receivers read a queued tween by byte offset, so a member added, moved or resized must leave
// these in place.
static_assert(offsetof(VYTweenRecord, startTime) == 4 && offsetof(VYTweenRecord, endTime) == 8);
static_assert(offsetof(VYTweenRecord, evaluatedByComponent) == kTweenWordEvaluatedByComponent);
static_assert(offsetof(VYTweenRecord, stepped) == kTweenWordStepped);

namespace {

// Live tweens, so that VYDoTweenPtr tells one from a bare 16-bit form.
struct LiveTweens {
    std::mutex lock;
    std::unordered_set<const void*> set;
};
LiveTweens& Live() {
    // Allocated once and never deleted, so a tween disposed of while static objects are being
    // destroyed still finds a usable lock and set.
    static LiveTweens* live = new LiveTweens;
    return *live;
}
// Compares the address alone and reads nothing through p, so it can be asked before the caller
// knows what p points at.
bool IsLive(const void* p) {
    LiveTweens& l = Live();
    std::lock_guard<std::mutex> g(l.lock);
    return l.set.count(p) != 0;
}

// What a component's value is handed back through: the record the component sees, first, then
// where the value goes.
struct Call {
    TweenRecord record;
    Handle result;
    SInt32* resultSize;
    TweenerDataProcPtr proc;
    void* raw;  // VYDoTweenPtr's buffer, instead of the three above
    UInt32 rawSize;
};

// Evaluate calls this directly for values computed here, and a component reaches it through
// FromComponent. A raw buffer gets a copy cut to rawSize and nothing else happens; otherwise the
// handle, the size and the procedure are served in that order, each if given, and a failed resize
// stops before the other two.
VYStatus Deliver(Call* call, void* data, SInt32 size) {
    if (call->raw) {
        if (size > 0) std::memcpy(call->raw, data, std::min<size_t>(call->rawSize, static_cast<size_t>(size)));
        return kErrNone;
    }
    if (call->result) {
        SetHandleSize(call->result, size);
        if (VYStatus err = MemError()) return err;
        // Dereferenced only now, since resizing a handle may move its block.
        if (size > 0) std::memcpy(*call->result, data, static_cast<size_t>(size));
    }
    if (call->resultSize) *call->resultSize = size;
    if (call->proc) return call->proc(&call->record, data, size, 1, nullptr, nullptr, nullptr, 0);
    return kErrNone;
}

// Evaluate stored the Call in the record's host field, which is how the value finds its way to the
// destinations of this one evaluation.
VYStatus FromComponent(TweenRecord* tween, void* data, SInt32 size, SInt32, Handle, void*, void*, RefConType) {
    return Deliver(static_cast<Call*>(tween->host), data, size);
}

// Bytes of one stored value. 0 sends VYNewTween on to its 'atom' or component branch.
size_t ValueSize(UInt32 type) {
    switch (type) {
        case kTweenTypeInt16: return 2;
        case kTweenTypeLong:
        case kTweenTypeFixed: return 4;
        case kTweenTypeRGBColor: return 6;
        case kTweenTypeDouble: return 8;
        default: return 0;
    }
}

// Copies into a new handle that the caller owns; a length of 0 takes everything after from. The
// range is not compared with the atom's size here, so it must already fit, as VYNewTween ensures
// by checking for 2 * n bytes.
VYStatus CopyData(VYAtomContainer c, VYAtom atom, size_t from, size_t length, Handle* out) {
    SInt32 size = 0;
    Ptr p = nullptr;
    if (VYStatus err = VYGetAtomDataPtr(c, atom, &size, &p)) return err;
    if (length == 0) length = static_cast<size_t>(size) - from;
    *out = NewHandle(static_cast<Size>(length));
    if (!*out) return MemErrorOr(kErrMemFull);
    if (length) std::memcpy(**out, p + from, length);
    return kErrNone;
}

// The tween's start within what holds it: 'twst' of the atom, or of the 'twen' child its 'seqe'
// entry names; 0 when absent or unreadable.
SInt32 StartOffset(VYAtomContainer c, VYAtom atom) {
    UInt8 word[12] = {};
    const VYAtom seqe = VYFindChildByIndex(c, atom, FourCC("seqe"), 1, nullptr);
    if (seqe && VYCopyAtomDataToPtr(c, seqe, true, sizeof word, word, nullptr) == kErrNone) {
        // Bytes 4 to 7 of the entry hold the child's ID, big-endian. Without such a child, atom
        // stays the tween's own.
        const VYAtom child = VYFindChildByID(c, atom, FourCC("twen"), static_cast<VYAtomID>(LoadBE32(word + 4)), nullptr);
        if (child) atom = child;
    }
    const VYAtom twst = VYFindChildByIndex(c, atom, FourCC("twst"), 1, nullptr);
    if (!twst || VYCopyAtomDataToPtr(c, twst, false, 4, word, nullptr) != kErrNone) return 0;
    return static_cast<SInt32>(LoadBE32(word));
}

// 64 bits are needed because a 32-bit difference is multiplied by up to 0x10000. The division
// truncates toward zero: from 10 to 5 at 0x8000 the step of -2.5 becomes -2, giving 8.
SInt64 Between(SInt64 a, SInt64 b, Fixed progress) { return a + ((b - a) * progress) / 0x10000; }

// start + progress x (end - start), from the stored values, delivered in native form.
void Interpolate(const VYTweenRecord& t, Fixed progress, UInt8* out) {
    const UInt8* a = reinterpret_cast<const UInt8*>(*t.startValue);
    const UInt8* b = reinterpret_cast<const UInt8*>(*t.endValue);
    switch (t.type) {
        case kTweenTypeLong:
        case kTweenTypeFixed: {
            const auto v = static_cast<SInt32>(Between(LoadBES32(a), LoadBES32(b), progress));
            std::memcpy(out, &v, 4);
            break;
        }
        case kTweenTypeRGBColor: {
            UInt16 rgb[3];
            for (int i = 0; i < 3; ++i) rgb[i] = static_cast<UInt16>(Between(LoadBE16(a + 2 * i), LoadBE16(b + 2 * i), progress));
            std::memcpy(out, rgb, 6);
            break;
        }
        case kTweenTypeDouble: {
            double x = 0, y = 0;
            const UInt64 ua = LoadBE64(a), ub = LoadBE64(b);
            // The bytes are put in native order as an integer and the bits then copied, since a
            // cast would convert the number instead.
            std::memcpy(&x, &ua, 8);
            std::memcpy(&y, &ub, 8);
            const double v = x + (progress / 65536.0) * (y - x);
            std::memcpy(out, &v, 8);
            break;
        }
        default: break;
    }
}

// The 16-bit form: linear between the start and end times, held outside them.
SInt16 Linear16(SInt16 start, SInt16 end, SInt32 startTime, SInt32 endTime, SInt32 time) {
    // Also settles an empty or reversed span before the division below: with both times 500, time
    // 499 gives start and 500 gives end.
    if (endTime <= startTime || time >= endTime) return time >= endTime ? end : start;
    if (time <= startTime) return start;
    const double f = static_cast<double>(time - startTime) / (static_cast<double>(endTime) - startTime);
    // The cast drops the fraction: 10 to 20 over times 100 to 300 gives f = 0.25 at 150, and 12.5
    // becomes 12.
    return static_cast<SInt16>(start + (end - start) * f);
}

// Releases what the tween owns, whole or partly built; the container is the caller's and is left
// alone.
void Free(VYTweenRecord* t) {
    if (!t) return;
    CloseComponent(t->component);
    DisposeHandle(t->startValue);
    DisposeHandle(t->endValue);
    delete t;
}

// Makes unique_ptr release through Free, so an early return in VYNewTween also gives up the
// component and handles gathered so far.
struct Freer {
    void operator()(VYTweenRecord* t) const { Free(t); }
};

// Turns time into a progress from 0 to 0x10000, then takes one of four routes: component, 'atom'
// bytes, 16-bit or interpolation. The record points back at call, which lives on the caller's
// stack, so it is valid only until this returns.
VYStatus Evaluate(VYTween tween, TimeValue time, Call* call) {
    Fixed progress = 0x10000;
    const SInt64 into = static_cast<SInt64>(time) - tween->startTime;
    // With start 600 and duration 1200, time 900 gives into = 300 and progress 0x4000, a quarter.
    // A duration of 0 or less skips the division and keeps 0x10000.
    if (tween->duration > 0)
        progress = into <= 0 ? 0 : into >= tween->duration ? 0x10000 : FixRatio(static_cast<SInt32>(into), tween->duration);
    call->record.version = 1;
    call->record.container = tween->container;
    call->record.tweenAtom = tween->atom;
    call->record.dataAtom = tween->dataAtom;
    call->record.percent = progress;
    call->record.dataProc = FromComponent;
    call->record.host = call;
    if (tween->component) return TweenerDoTween(tween->component, &call->record);
    if (tween->type == kTweenTypeAtom) {
        // The bytes are never blended: the start is given while progress is below 0x10000, then
        // the end.
        Handle v = progress < 0x10000 ? tween->startValue : tween->endValue;
        return Deliver(call, *v, static_cast<SInt32>(GetHandleSize(v)));
    }
    if (tween->type == kTweenTypeInt16) {
        // Works from the times, not from progress, so a tween and a bare 16-bit form with equal
        // fields give equal values.
        const SInt16 v = Linear16(tween->start16, tween->end16, tween->startTime, tween->endTime,
                                  static_cast<SInt32>(std::clamp<SInt64>(time, INT32_MIN, INT32_MAX)));
        SInt16 copy = v;
        return Deliver(call, &copy, 2);
    }
    // Eight bytes hold the largest value Interpolate writes, a double.
    UInt8 value[8] = {};
    Interpolate(*tween, progress, value);
    return Deliver(call, value, tween->valueSize);
}

}  // namespace

VYStatus VYNewTween(VYTween* tween, VYAtomContainer container, VYAtom tweenAtom, TimeValue duration) {
    if (!tween) return kErrParam;
    *tween = nullptr;
    if (!container || !tweenAtom) return kErrParam;
    const VYAtom typeAtom = VYFindChildByIndex(container, tweenAtom, FourCC("twnt"), 1, nullptr);
    if (!typeAtom) return kErrParam;
    UInt8 typeBytes[4] = {};
    if (VYStatus err = VYCopyAtomDataToPtr(container, typeAtom, false, 4, typeBytes, nullptr)) return err;
    std::unique_ptr<VYTweenRecord, Freer> t(new VYTweenRecord{});
    t->type = LoadBE32(typeBytes);
    t->duration = duration;
    t->container = container;
    t->atom = tweenAtom;
    t->startTime = StartOffset(container, tweenAtom);
    // Added in 64 bits and clamped: 2000000000 + 1000000000 is stored as 2147483647 instead of
    // wrapping.
    t->endTime = static_cast<SInt32>(std::clamp<SInt64>(SInt64{t->startTime} + duration, INT32_MIN, INT32_MAX));
    t->dataAtom = VYFindChildByIndex(container, tweenAtom, FourCC("data"), 1, nullptr);
    if (const size_t n = ValueSize(t->type)) {
        if (!t->dataAtom) return kErrParam;
        SInt32 size = 0;
        Ptr bytes = nullptr;
        if (VYStatus err = VYGetAtomDataPtr(container, t->dataAtom, &size, &bytes)) return err;
        // Start and end lie back to back, so a colour, with n = 6, needs exactly 12 bytes. The two
        // copies below rely on this.
        if (static_cast<size_t>(size) != 2 * n) return kErrBadPublicMovieAtom;
        if (VYStatus err = CopyData(container, t->dataAtom, 0, n, &t->startValue)) return err;
        if (VYStatus err = CopyData(container, t->dataAtom, n, n, &t->endValue)) return err;
        t->valueSize = static_cast<SInt32>(n);
        if (t->type == kTweenTypeInt16) {
            t->start16 = LoadBES16(reinterpret_cast<const UInt8*>(*t->startValue));
            t->end16 = LoadBES16(reinterpret_cast<const UInt8*>(*t->endValue));
        }
    } else if (t->type == kTweenTypeAtom) {
        // A single 'data' child serves as both start and end.
        const SInt16 count = VYCountChildrenOfType(container, tweenAtom, FourCC("data"));
        if (count < 1) return kErrParam;
        const VYAtom last = VYFindChildByIndex(container, tweenAtom, FourCC("data"), count, nullptr);
        if (VYStatus err = CopyData(container, t->dataAtom, 0, 0, &t->startValue)) return err;
        if (VYStatus err = CopyData(container, last, 0, 0, &t->endValue)) return err;
        t->stepped = 1;
    } else {
        // The zero fields accept any manufacturer and flags; the first match is used.
        ComponentDescription look{kTweenComponentType, t->type, 0, 0, 0};
        Component c = FindNextComponent(nullptr, &look);
        if (!c) return kErrCantFindHandler;
        // Opened straight into the record, so Freer closes the instance if TweenerInitialize
        // refuses the tween.
        if (VYStatus err = OpenAComponent(c, &t->component)) return err;
        if (VYStatus err = TweenerInitialize(t->component, container, tweenAtom, t->dataAtom)) return err;
        t->evaluatedByComponent = 1;
    }
    {
        // Comes last, so only fully built tweens count as live, but before release, so t still
        // owns the record if insert throws.
        LiveTweens& l = Live();
        std::lock_guard<std::mutex> g(l.lock);
        l.set.insert(t.get());
    }
    *tween = t.release();
    return kErrNone;
}

VYStatus VYDoTween(VYTween tween, TimeValue time, Handle result, SInt32* resultSize, TweenerDataProcPtr dataProc,
                   const TweenRecord* reference) {
    if (!tween) return kErrParam;
    // Zeroed, so raw is null and Deliver uses the handle, size and procedure set below.
    Call call{};
    if (reference) {
        call.record.mediaHandler = reference->mediaHandler;
        call.record.inputIndex = reference->inputIndex;
    }
    call.result = result;
    call.resultSize = resultSize;
    call.proc = dataProc;
    return Evaluate(tween, time, &call);
}

VYStatus VYDisposeTween(VYTween tween) {
    if (!tween) return kErrNone;
    {
        // Erased before the memory is freed: a bare 16-bit form could later occupy the same
        // address and be taken for a whole tween.
        LiveTweens& l = Live();
        std::lock_guard<std::mutex> g(l.lock);
        l.set.erase(tween);
    }
    Free(tween);
    return kErrNone;
}

VYStatus VYDoTweenPtr(const void* tween, SInt32 time, void* result, UInt32 resultSize) {
    if (!tween || !result || resultSize < 2) return kErrParam;
    // Settles the layout before anything is read through tween. For a live one, a value longer
    // than resultSize is cut.
    if (IsLive(tween)) {
        Call call{};
        call.raw = result;
        call.rawSize = resultSize;
        return Evaluate(static_cast<VYTween>(const_cast<void*>(tween)), time, &call);
    }
    struct {
        SInt16 start, end;
        SInt32 startTime, endTime;
    } form;
    // The members fill 12 bytes without padding, and copying lets the form sit at any alignment.
    std::memcpy(&form, tween, sizeof form);
    const SInt16 v = Linear16(form.start, form.end, form.startTime, form.endTime, time);
    std::memcpy(result, &v, 2);
    return kErrNone;
}
