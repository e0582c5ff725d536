// Decompression session options: a counted record of the 'idso' properties.
#include <cstring>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/session_internal.h"

namespace {

// Where a property lives in the record and its size.
struct Field {
    // Points into the options record itself, so a copy through it reads or changes the live
    // option; it is good only while that record exists.
    void* at;
    ByteCount size;
};

// The one map from property to storage, used by both the setter and the getter. A new option needs
// a case here and a line in CopyOptionValues, or copies will lose it.
bool Find(ICMDecompressionSessionOptions* o, OSType propClass, OSType propID, Field* out) {
    if (propClass != kVYDecodeSessionOptionsClass) return false;
    switch (propID) {
        case FourCC("acur"):
            *out = {&o->accuracy, sizeof o->accuracy};
            return true;
        case FourCC("fiel"):
            *out = {&o->fieldMode, sizeof o->fieldMode};
            return true;
        case FourCC("punt"):
            *out = {&o->preferredCodecs, sizeof o->preferredCodecs};
            return true;
        case FourCC("apmd"):
            *out = {&o->apertureMode, sizeof o->apertureMode};
            return true;
        case FourCC("dorq"):
            *out = {&o->displayOrderRequired, sizeof o->displayOrderRequired};
            return true;
        case FourCC("futu"):
            *out = {&o->future, sizeof o->future};
            return true;
        // The array itself gives the address, and sizeof covers its 16 bytes.
        case FourCC("uuid"):
            *out = {o->contextID, sizeof o->contextID};
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace icm_detail {
// The reference count stays out because it counts the holders of one record; overwriting it would
// break the target's lifetime.
void CopyOptionValues(ICMDecompressionSessionOptions* to, const ICMDecompressionSessionOptions& from) {
    to->accuracy = from.accuracy;
    to->fieldMode = from.fieldMode;
    to->preferredCodecs = from.preferredCodecs;
    to->apertureMode = from.apertureMode;
    to->displayOrderRequired = from.displayOrderRequired;
    to->future = from.future;
    std::memcpy(to->contextID, from.contextID, sizeof to->contextID);
}
}  // namespace icm_detail

// The new record has the default values and a count of 1, which belongs to the caller. The
// allocator is not used.
VYStatus ICMDecompressionSessionOptionsCreate(BKAllocatorRef, ICMDecompressionSessionOptionsRef* out) {
    if (out == nullptr) return kErrParam;
    *out = new ICMDecompressionSessionOptions;
    return kErrNone;
}

// Null options give a record of defaults. The copy has its own count of 1, so later changes to
// either record do not reach the other.
VYStatus ICMDecompressionSessionOptionsCreateCopy(BKAllocatorRef allocator,
                                                  ICMDecompressionSessionOptionsRef options,
                                                  ICMDecompressionSessionOptionsRef* out) {
    // The creator also checks out for null, so *out can be used below.
    if (VYStatus st = ICMDecompressionSessionOptionsCreate(allocator, out)) return st;
    if (options != nullptr) icm_detail::CopyOptionValues(*out, *options);
    return kErrNone;
}

ICMDecompressionSessionOptionsRef ICMDecompressionSessionOptionsRetain(
    ICMDecompressionSessionOptionsRef options) {
    if (options != nullptr) options->refs.fetch_add(1);
    return options;
}

void ICMDecompressionSessionOptionsRelease(ICMDecompressionSessionOptionsRef options) {
    // fetch_sub returns the count before the subtraction. From 2, the first release sees 2 and
    // leaves the record; the second sees 1 and deletes it, so just one caller does so.
    if (options != nullptr && options->refs.fetch_sub(1) == 1) delete options;
}

VYStatus ICMDecompressionSessionOptionsSetProperty(ICMDecompressionSessionOptionsRef options,
                                                   OSType propClass, OSType propID, ByteCount propValueSize,
                                                   const void* propValueAddress) {
    if (options == nullptr) return kErrParam;
    Field f{};
    if (!Find(options, propClass, propID, &f)) return kErrPropertyNotSupported;
    // The size must match exactly: a 4-byte value for the one-byte 'dorq' is refused.
    if (propValueSize != f.size || propValueAddress == nullptr) return kErrParam;
    std::memcpy(f.at, propValueAddress, f.size);
    return kErrNone;
}

VYStatus ICMDecompressionSessionOptionsGetProperty(ICMDecompressionSessionOptionsRef options,
                                                   OSType propClass, OSType propID, ByteCount propValueSize,
                                                   void* propValueAddress, ByteCount* sizeUsed) {
    if (options == nullptr) return kErrParam;
    Field f{};
    if (!Find(options, propClass, propID, &f)) return kErrPropertyNotSupported;
    // Unlike the setter, a larger buffer is accepted: 'uuid' read into 20 bytes fills the first 16
    // and reports 16.
    if (propValueSize < f.size || propValueAddress == nullptr) return kErrParam;
    std::memcpy(propValueAddress, f.at, f.size);
    // Written only on success, and optional for the caller.
    if (sizeUsed != nullptr) *sizeUsed = f.size;
    return kErrNone;
}
