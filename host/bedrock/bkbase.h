// Bedrock: the host's reference-counted object library (strings, numbers, data, arrays, dictionaries,
// URLs). Every object starts with one reference owned by whoever created or copied it ("Create" and
// "Copy" calls); "Get" calls hand out a reference the caller does not own. BKRetain adds a reference,
// BKRelease drops one and frees the object with the last. Counts are atomic: objects may be retained
// and released from any thread; mutable objects are not locked and belong to one thread at a time.
#pragma once

#include "host/core/types.h"

using BKTypeRef = const void*;
using BKTypeID = uintptr_t;
using BKIndex = intptr_t;
using BKHashCode = uintptr_t;
using BKOptionFlags = uintptr_t;

struct BKRange {
    BKIndex location;
    BKIndex length;
};
inline BKRange BKRangeMake(BKIndex location, BKIndex length) {
    return BKRange{location, length};
}

enum BKComparisonResult : BKIndex {
    kBKCompareLessThan = -1,
    kBKCompareEqualTo = 0,
    kBKCompareGreaterThan = 1,
};

inline constexpr BKIndex kBKNotFound = -1;

// Allocators exist so that calls keep their shape; every object comes from the C++ heap.
struct BKAllocator;
using BKAllocatorRef = const BKAllocator*;
inline constexpr BKAllocatorRef kBKAllocatorDefault = nullptr;

// Type identifiers of the object kinds.
enum : BKTypeID {
    kBKStringTypeID = 1,
    kBKNumberTypeID,
    kBKDataTypeID,
    kBKArrayTypeID,
    kBKDictionaryTypeID,
    kBKURLTypeID,
    kBKBooleanTypeID,
    kBKCharacterSetTypeID,
};

// Null is tolerated: BKRetain(nullptr) returns nullptr and BKRelease(nullptr) does nothing. Releasing an
// object more often than it was retained ends the process (it would otherwise free memory in use).
BKTypeRef BKRetain(BKTypeRef object);
void BKRelease(BKTypeRef object);
BKIndex BKGetRetainCount(BKTypeRef object);
BKTypeID BKGetTypeID(BKTypeRef object);  // 0 for null
// Value equality: strings by characters, numbers by value, data by bytes, arrays and dictionaries by
// contents, URLs by string and base. Objects of different kinds are never equal.
Boolean BKEqual(BKTypeRef a, BKTypeRef b);
BKHashCode BKHash(BKTypeRef object);  // equal objects hash alike

// Booleans: two shared objects that are never freed.
struct BKBoolean;
using BKBooleanRef = const BKBoolean*;
extern const BKBooleanRef kBKBooleanTrue;
extern const BKBooleanRef kBKBooleanFalse;
BKTypeID BKBooleanGetTypeID();
Boolean BKBooleanGetValue(BKBooleanRef boolean);
