// Bedrock numbers: an integer (up to 64 bits) or a floating-point value in an object.
#pragma once

#include "host/bedrock/bkbase.h"

struct BKNumber;
using BKNumberRef = const BKNumber*;

using BKNumberType = BKIndex;
enum : BKNumberType {
    kBKNumberSInt8Type = 1,
    kBKNumberSInt16Type,
    kBKNumberSInt32Type,
    kBKNumberSInt64Type,
    kBKNumberFloat32Type,
    kBKNumberFloat64Type,
    kBKNumberIndexType,  // BKIndex
};

BKTypeID BKNumberGetTypeID();
// valuePtr points at a value of the given type; null for an unknown type.
BKNumberRef BKNumberCreate(BKAllocatorRef alloc, BKNumberType type, const void* valuePtr);
BKNumberType BKNumberGetType(BKNumberRef number);  // the type it was created with
Boolean BKNumberIsFloatType(BKNumberRef number);
// Stores the value as the given type. Returns false when that loses something (out of range, a fraction
// dropped, NaN to an integer); the value stored is then the nearest one (truncated toward zero).
Boolean BKNumberGetValue(BKNumberRef number, BKNumberType type, void* valuePtr);
BKComparisonResult BKNumberCompare(BKNumberRef a, BKNumberRef b);
