// Bedrock dictionaries: values keyed by objects, compared with BKEqual. Keys and values are retained;
// a mutable string used as a key is copied first, so changing it later cannot disturb the dictionary.
#pragma once

#include "host/bedrock/bkbase.h"

struct BKDictionary;
using BKDictionaryRef = const BKDictionary*;
using BKMutableDictionaryRef = BKDictionary*;

BKTypeID BKDictionaryGetTypeID();
BKDictionaryRef BKDictionaryCreate(BKAllocatorRef alloc, const BKTypeRef* keys, const BKTypeRef* values,
                                   BKIndex count);
BKMutableDictionaryRef BKDictionaryCreateMutable(BKAllocatorRef alloc, BKIndex capacity);  // 0: no limit
BKMutableDictionaryRef BKDictionaryCreateMutableCopy(BKAllocatorRef alloc, BKIndex capacity,
                                                     BKDictionaryRef dict);
BKIndex BKDictionaryGetCount(BKDictionaryRef dict);
BKTypeRef BKDictionaryGetValue(BKDictionaryRef dict, BKTypeRef key);  // null when absent
Boolean BKDictionaryGetValueIfPresent(BKDictionaryRef dict, BKTypeRef key, BKTypeRef* value);
Boolean BKDictionaryContainsKey(BKDictionaryRef dict, BKTypeRef key);
// keys and values (either may be null) receive BKDictionaryGetCount entries, in no set order.
void BKDictionaryGetKeysAndValues(BKDictionaryRef dict, BKTypeRef* keys, BKTypeRef* values);
// Set adds or replaces, Add only adds, Replace only replaces. False when nothing could be done (an
// immutable dictionary, a null key or value, a passed capacity).
Boolean BKDictionarySetValue(BKMutableDictionaryRef dict, BKTypeRef key, BKTypeRef value);
Boolean BKDictionaryAddValue(BKMutableDictionaryRef dict, BKTypeRef key, BKTypeRef value);
Boolean BKDictionaryReplaceValue(BKMutableDictionaryRef dict, BKTypeRef key, BKTypeRef value);
Boolean BKDictionaryRemoveValue(BKMutableDictionaryRef dict, BKTypeRef key);
void BKDictionaryRemoveAllValues(BKMutableDictionaryRef dict);
