// Bedrock data: a byte buffer in an object.
#pragma once

#include "host/bedrock/bkbase.h"

struct BKData;
using BKDataRef = const BKData*;
using BKMutableDataRef = BKData*;

BKTypeID BKDataGetTypeID();
BKDataRef BKDataCreate(BKAllocatorRef alloc, const UInt8* bytes, BKIndex length);
BKDataRef BKDataCreateCopy(BKAllocatorRef alloc, BKDataRef data);
BKMutableDataRef BKDataCreateMutable(BKAllocatorRef alloc, BKIndex capacity);  // capacity 0: no limit
BKMutableDataRef BKDataCreateMutableCopy(BKAllocatorRef alloc, BKIndex capacity, BKDataRef data);
BKIndex BKDataGetLength(BKDataRef data);
const UInt8* BKDataGetBytePtr(BKDataRef data);  // valid until the data change or are freed
UInt8* BKDataGetMutableBytePtr(BKMutableDataRef data);
Boolean BKDataGetBytes(BKDataRef data, BKRange range, UInt8* buffer);  // false outside the data
// Changes; false (nothing changed) for an immutable object, a bad range or a passed capacity.
Boolean BKDataAppendBytes(BKMutableDataRef data, const UInt8* bytes, BKIndex length);
Boolean BKDataSetLength(BKMutableDataRef data, BKIndex length);  // new bytes are zero
Boolean BKDataReplaceBytes(BKMutableDataRef data, BKRange range, const UInt8* bytes, BKIndex length);
