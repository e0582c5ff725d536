// Parameter tween records and the saturating fixed-point multiplies.
#include "effects/framework/tweening.h"

#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kTweenAtomType = FourCC("twen");
constexpr OSType kTweenTypeAtomType = FourCC("twnt");
constexpr OSType kTweenDataAtomType = FourCC("data");

// Values between native form and the big-endian form of atom data: a 32-bit value whole, other even sizes
// as 16-bit channels, odd sizes as bytes.
void SwapValue(uint8_t* bytes, int32_t size) {
    // Goes through memcpy because the bytes need not be aligned for a 32-bit access. A 6-byte
    // value takes the loop below as three 16-bit channels.
    if (size == 4) {
        uint32_t v;
        std::memcpy(&v, bytes, 4);
        StoreBE32(bytes, v);
        return;
    }
    if (size % 2 != 0) return;
    for (int32_t i = 0; i < size; i += 2) {
        uint16_t v;
        std::memcpy(&v, bytes + i, 2);
        StoreBE16(bytes + i, v);
    }
}
// The inverse of SwapValue, with the same choice by size. The two have to stay in step, or a
// default and a constant read from the description would come out in different layouts.
void ValueFromAtomData(uint8_t* bytes, int32_t size) {
    if (size == 4) {
        const uint32_t v = LoadBE32(bytes);
        std::memcpy(bytes, &v, 4);
        return;
    }
    if (size % 2 != 0) return;
    for (int32_t i = 0; i < size; i += 2) {
        const uint16_t v = LoadBE16(bytes + i);
        std::memcpy(bytes + i, &v, 2);
    }
}

void StoreStart(EffectTweenRecord* record, const void* start, int32_t size) {
    // Copies size bytes with no check of the handle, which must already be allocated and at least
    // that large.
    std::memcpy(*record->value, start, static_cast<size_t>(size));
}

// A tween from start to end in the default-tween container: 'twen' with 'twnt' (the type) and 'data' 1
// (start, then end, as atom data).
VYStatus BuildDefaultTween(EffectTweenGlobals* globals, UInt32 tweenType, const void* start, const void* end,
                           int32_t size, VYAtom* tweenAtom) {
    // The container is made on first need and shared by the parameters that fall back to a
    // default. It stays in the globals until DisposeTweenGlobals, also when an insertion below
    // fails.
    if (globals->defaultTweens == nullptr)
        if (VYStatus err = VYNewAtomContainer(&globals->defaultTweens)) return err;
    VYAtom tween = 0;
    if (VYStatus err = VYInsertChild(globals->defaultTweens, kParentAtomIsContainer, kTweenAtomType, 0, 0, 0,
                                     nullptr, &tween))
        return err;
    uint8_t type[4];
    StoreBE32(type, tweenType);
    if (VYStatus err = VYInsertChild(globals->defaultTweens, tween, kTweenTypeAtomType, 1, 0, 4, type, nullptr))
        return err;
    std::vector<uint8_t> data(static_cast<size_t>(size) * 2);
    std::memcpy(data.data(), start, static_cast<size_t>(size));
    std::memcpy(data.data() + size, end, static_cast<size_t>(size));
    // Start and end are converted one at a time, since the size picks the conversion. Two 4-byte
    // values passed as one 8-byte block would be swapped as 16-bit channels and their halves would
    // end up exchanged.
    SwapValue(data.data(), size);
    SwapValue(data.data() + size, size);
    if (VYStatus err = VYInsertChild(globals->defaultTweens, tween, kTweenDataAtomType, 1, 0, size * 2,
                                     data.data(), nullptr))
        return err;
    *tweenAtom = tween;
    return kErrNone;
}

int32_t SaturateShift(int64_t product, int shift) {
    // Adding half of the divisor before the arithmetic shift rounds halves upward. With shift 16,
    // a product of 0x18000 (1.5) gives 2 and -0x18000 gives -1. The product of two 32-bit values
    // is at most 2^62, so the addition cannot overflow.
    const int64_t r = (product + (int64_t{1} << (shift - 1))) >> shift;
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(r);
}

}  // namespace

VYStatus InitializeTweenGlobals(EffectTweenGlobals* globals, const CodecDecompressParams* p) {
    // The old handle is overwritten without being disposed of, so DisposeTweenGlobals has to come
    // first when the globals are used again.
    globals->description = nullptr;
    if (p == nullptr || p->data == nullptr || p->bufferSize <= 0) return kErrNone;
    return PtrToHand(p->data, &globals->description, p->bufferSize);
}

VYStatus CreateTweenRecord(EffectTweenGlobals* globals, EffectTweenRecord* record, OSType atomType, VYAtomID atomID,
                           int32_t valueSize, UInt32 tweenType, const void* start, const void* end,
                           TimeValue duration) {
    // Makes the call cheap to repeat in each Begin: a built record returns at once until
    // DisposeTweenRecord clears the mark.
    if (record->ready) return kErrNone;
    if (valueSize <= 0) return kErrParam;
    if (record->value == nullptr) {
        record->value = NewHandleClear(valueSize);
        if (record->value == nullptr) return MemErrorOr(kErrMemFull);
        // Gives the handle a usable value before the tween is first evaluated.
        StoreStart(record, start, valueSize);
    }
    if (record->tween != nullptr) {
        record->ready = 1;
        return kErrNone;
    }
    const VYAtom atom = globals->description != nullptr
                            ? VYFindChildByID(globals->description, kParentAtomIsContainer, atomType, atomID, nullptr)
                            : 0;
    if (atom != 0) {
        // A child count of 0 marks a leaf, whose data is the constant itself. Only an atom with
        // children goes to the tween service.
        if (VYCountChildrenOfType(globals->description, atom, 0) == 0) {
            if (VYStatus err = VYCopyAtomDataToHandle(globals->description, atom, record->value)) return err;
            // Checked before the conversion, which would otherwise run over valueSize bytes of a
            // handle of another size.
            if (GetHandleSize(record->value) != valueSize) return kErrParam;
            ValueFromAtomData(reinterpret_cast<uint8_t*>(*record->value), valueSize);
            record->ready = 1;
            return kErrNone;
        }
        globals->animated = 1;
        if (VYStatus err = VYNewTween(&record->tween, globals->description, atom, duration)) {
            // Cleared so that the next call does not take the failed tween for a finished one at
            // the shortcut above.
            record->tween = nullptr;
            return err;
        }
        record->ready = 1;
        return kErrNone;
    }
    if (tweenType == 0) {
        StoreStart(record, start, valueSize);
        record->ready = 1;
        return kErrNone;
    }
    VYAtom tween = 0;
    if (VYStatus err = BuildDefaultTween(globals, tweenType, start, end, valueSize, &tween)) return err;
    // Equal ends need no tween: the value stays constant and the animated flag is left as it was,
    // so this parameter causes no redraws over time.
    if (std::memcmp(start, end, static_cast<size_t>(valueSize)) != 0) {
        globals->animated = 1;
        if (VYStatus err = VYNewTween(&record->tween, globals->defaultTweens, tween, duration)) {
            record->tween = nullptr;
            return err;
        }
    } else {
        StoreStart(record, start, valueSize);
    }
    record->ready = 1;
    return kErrNone;
}

VYStatus CreateTweenRecord(EffectTweenGlobals* globals, EffectTweenRecord* record, OSType atomType, VYAtomID atomID,
                           int32_t valueSize, UInt32 tweenType, int32_t start, int32_t end, TimeValue duration) {
    // The addresses passed on are those of two 4-byte arguments, so a larger size would read
    // beyond them.
    if (valueSize != 4) return kErrParam;
    return CreateTweenRecord(globals, record, atomType, atomID, valueSize, tweenType, &start, &end, duration);
}

VYStatus EvaluateTweenRecord(EffectTweenRecord* record, int64_t elapsed) {
    if (record->tween == nullptr || record->value == nullptr) return kErrNone;
    // Going through unsigned keeps the low 32 bits: an elapsed time of 0x100000005 is evaluated at
    // 5.
    const auto time = static_cast<TimeValue>(static_cast<uint32_t>(static_cast<uint64_t>(elapsed)));
    return VYDoTween(record->tween, time, record->value, nullptr, nullptr, nullptr);
}

int32_t TweenRecordValue32(const EffectTweenRecord& record) {
    if (record.value == nullptr || GetHandleSize(record.value) < 4) return 0;
    int32_t v;
    std::memcpy(&v, *record.value, 4);
    return v;
}

void DisposeTweenRecord(EffectTweenRecord* record) {
    // Leaves the record as CreateTweenRecord expects a new one: no tween, no value, not ready.
    VYDisposeTween(record->tween);
    record->tween = nullptr;
    DisposeHandle(record->value);
    record->value = nullptr;
    record->ready = 0;
}

void DisposeTweenGlobals(EffectTweenGlobals* globals) {
    // Records built from these containers are not reached from here; their owner disposes of them
    // one by one.
    VYDisposeAtomContainer(globals->defaultTweens);
    globals->defaultTweens = nullptr;
    globals->animated = 0;
    DisposeHandle(globals->description);
    globals->description = nullptr;
}

Fixed StaticFixMul(Fixed a, Fixed b) {
    return SaturateShift(static_cast<int64_t>(a) * b, 16);
}

Fract StaticFracMul(Fract a, Fract b) {
    // Two factors of -2.0 give 2^62, which shifts to 2^32 and saturates to 0x7FFFFFFF, as 4.0 is
    // outside the 2.30 range.
    return SaturateShift(static_cast<int64_t>(a) * b, 30);
}
