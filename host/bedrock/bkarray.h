// Bedrock arrays: an ordered list of retained objects.
#pragma once

#include "host/bedrock/bkbase.h"

struct BKArray;
using BKArrayRef = const BKArray*;
using BKMutableArrayRef = BKArray*;

BKTypeID BKArrayGetTypeID();
BKArrayRef BKArrayCreate(BKAllocatorRef alloc, const BKTypeRef* values, BKIndex count);
BKMutableArrayRef BKArrayCreateMutable(BKAllocatorRef alloc, BKIndex capacity);  // capacity 0: no limit
BKMutableArrayRef BKArrayCreateMutableCopy(BKAllocatorRef alloc, BKIndex capacity, BKArrayRef array);
BKIndex BKArrayGetCount(BKArrayRef array);
BKTypeRef BKArrayGetValueAtIndex(BKArrayRef array, BKIndex index);  // null outside the array
// Changes; false (nothing changed) for an immutable array, a null value, a bad index or a passed capacity.
Boolean BKArrayAppendValue(BKMutableArrayRef array, BKTypeRef value);
Boolean BKArrayInsertValueAtIndex(BKMutableArrayRef array, BKIndex index, BKTypeRef value);
Boolean BKArraySetValueAtIndex(BKMutableArrayRef array, BKIndex index, BKTypeRef value);
Boolean BKArrayRemoveValueAtIndex(BKMutableArrayRef array, BKIndex index);
Boolean BKArrayExchangeValuesAtIndices(BKMutableArrayRef array, BKIndex a, BKIndex b);
void BKArrayRemoveAllValues(BKMutableArrayRef array);
