// The host's tween services: the four value types interpolated here, the rest through the tween
// components.
#include "host/tween/tween.h"

#include <cstring>
#include <memory>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/tween_glue.h"
#include "host/memory/memory.h"

struct VYTweenRecord {
    UInt32 type = 0;
    TimeValue duration = 0;
    VYAtomContainer container = nullptr;
    VYAtom atom = 0;
    VYAtom dataAtom = 0;
    ComponentInstance component = nullptr;
    std::vector<UInt8> start, end;  // stored (big-endian) values of the types evaluated here
};

namespace {

// What a component's value is handed back through: the record the component sees, first, then
// where the value goes.
struct Call {
    TweenRecord record;
    Handle result;
    SInt32* resultSize;
    TweenerDataProcPtr proc;
};

VYStatus Deliver(Call* call, void* data, SInt32 size) {
    if (call->result) {
        SetHandleSize(call->result, size);
        if (VYStatus err = MemError()) return err;
        if (size > 0) std::memcpy(*call->result, data, static_cast<size_t>(size));
    }
    if (call->resultSize) *call->resultSize = size;
    if (call->proc) return call->proc(&call->record, data, size, 1, nullptr, nullptr, nullptr, 0);
    return kErrNone;
}

VYStatus FromComponent(TweenRecord* tween, void* data, SInt32 size, SInt32, Handle, void*, void*, RefConType) {
    return Deliver(static_cast<Call*>(tween->host), data, size);
}

size_t ValueSize(UInt32 type) {
    switch (type) {
        case kTweenTypeLong:
        case kTweenTypeFixed: return 4;
        case kTweenTypeRGBColor: return 6;
        case kTweenTypeDouble: return 8;
        default: return 0;
    }
}

VYStatus CopyData(VYAtomContainer c, VYAtom atom, std::vector<UInt8>* out) {
    SInt32 size = 0;
    Ptr p = nullptr;
    if (VYStatus err = VYGetAtomDataPtr(c, atom, &size, &p)) return err;
    out->assign(reinterpret_cast<const UInt8*>(p), reinterpret_cast<const UInt8*>(p) + size);
    return kErrNone;
}

// start + progress x (end - start), from the stored values, delivered in native form.
void Interpolate(const VYTweenRecord& t, Fixed progress, UInt8* out) {
    switch (t.type) {
        case kTweenTypeLong:
        case kTweenTypeFixed: {
            const SInt64 a = LoadBES32(t.start.data()), b = LoadBES32(t.end.data());
            const auto v = static_cast<SInt32>(a + ((b - a) * progress) / 0x10000);
            std::memcpy(out, &v, 4);
            break;
        }
        case kTweenTypeRGBColor: {
            UInt16 rgb[3];
            for (int i = 0; i < 3; ++i) {
                const SInt64 a = LoadBE16(t.start.data() + 2 * i), b = LoadBE16(t.end.data() + 2 * i);
                rgb[i] = static_cast<UInt16>(a + ((b - a) * progress) / 0x10000);
            }
            std::memcpy(out, rgb, 6);
            break;
        }
        case kTweenTypeDouble: {
            double a = 0, b = 0;
            const UInt64 ua = LoadBE64(t.start.data()), ub = LoadBE64(t.end.data());
            std::memcpy(&a, &ua, 8);
            std::memcpy(&b, &ub, 8);
            const double v = a + (progress / 65536.0) * (b - a);
            std::memcpy(out, &v, 8);
            break;
        }
        default: break;
    }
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
    auto t = std::make_unique<VYTweenRecord>();
    t->type = LoadBE32(typeBytes);
    t->duration = duration;
    t->container = container;
    t->atom = tweenAtom;
    t->dataAtom = VYFindChildByIndex(container, tweenAtom, FourCC("data"), 1, nullptr);
    if (const size_t n = ValueSize(t->type)) {
        std::vector<UInt8> both;
        if (!t->dataAtom) return kErrParam;
        if (VYStatus err = CopyData(container, t->dataAtom, &both)) return err;
        if (both.size() != 2 * n) return kErrBadPublicMovieAtom;
        t->start.assign(both.begin(), both.begin() + static_cast<ptrdiff_t>(n));
        t->end.assign(both.begin() + static_cast<ptrdiff_t>(n), both.end());
    } else if (t->type == kTweenTypeAtom) {
        const SInt16 count = VYCountChildrenOfType(container, tweenAtom, FourCC("data"));
        if (count < 1) return kErrParam;
        const VYAtom last = VYFindChildByIndex(container, tweenAtom, FourCC("data"), count, nullptr);
        if (VYStatus err = CopyData(container, t->dataAtom, &t->start)) return err;
        if (VYStatus err = CopyData(container, last, &t->end)) return err;
    } else {
        ComponentDescription look{kTweenComponentType, t->type, 0, 0, 0};
        Component c = FindNextComponent(nullptr, &look);
        if (!c) return kErrCantFindHandler;
        if (VYStatus err = OpenAComponent(c, &t->component)) return err;
        if (VYStatus err = TweenerInitialize(t->component, container, tweenAtom, t->dataAtom)) {
            CloseComponent(t->component);
            return err;
        }
    }
    *tween = t.release();
    return kErrNone;
}

VYStatus VYDoTween(VYTween tween, TimeValue time, Handle result, SInt32* resultSize, TweenerDataProcPtr dataProc,
                   const TweenRecord* reference) {
    if (!tween) return kErrParam;
    Fixed progress = 0x10000;
    if (tween->duration > 0) progress = time <= 0 ? 0 : time >= tween->duration ? 0x10000 : FixRatio(time, tween->duration);
    Call call{};
    call.record.version = 1;
    call.record.container = tween->container;
    call.record.tweenAtom = tween->atom;
    call.record.dataAtom = tween->dataAtom;
    call.record.percent = progress;
    call.record.dataProc = FromComponent;
    call.record.host = &call;
    if (reference) {
        call.record.mediaHandler = reference->mediaHandler;
        call.record.inputIndex = reference->inputIndex;
    }
    call.result = result;
    call.resultSize = resultSize;
    call.proc = dataProc;
    if (tween->component) return TweenerDoTween(tween->component, &call.record);
    if (tween->type == kTweenTypeAtom) {
        std::vector<UInt8>& v = progress < 0x10000 ? tween->start : tween->end;
        return Deliver(&call, v.data(), static_cast<SInt32>(v.size()));
    }
    UInt8 value[8] = {};
    Interpolate(*tween, progress, value);
    return Deliver(&call, value, static_cast<SInt32>(ValueSize(tween->type)));
}

VYStatus VYDisposeTween(VYTween tween) {
    if (!tween) return kErrNone;
    CloseComponent(tween->component);
    delete tween;
    return kErrNone;
}
