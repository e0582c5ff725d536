// The bundle's attributed string: a mutable string with, for every character, a dictionary of
// attributes, kept as runs of characters that share one dictionary. VYBKRunArray is the run store
// behind it: runs of (length, retained value), shared between run arrays copied from one another and
// copied on the first change. Both are counted Bedrock objects (BKRetain, BKRelease, BKEqual, BKHash).
//
// Indexes and ranges count UTF-16 units. A range outside the string or run array is refused: the call
// changes nothing (and a lookup answers null with an empty range).
#pragma once

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"

struct VYBKRunArray;
using VYBKRunArrayRef = const VYBKRunArray*;
using VYBKMutableRunArrayRef = VYBKRunArray*;

struct VYBKAttributedString;
using VYBKAttributedStringRef = const VYBKAttributedString*;
using VYBKMutableAttributedStringRef = VYBKAttributedString*;

// ---- Run arrays ----
BKTypeID VYBKRunArrayGetTypeID();
VYBKMutableRunArrayRef VYBKRunArrayCreate(BKAllocatorRef alloc);
// A run array sharing the runs of another until either changes.
VYBKMutableRunArrayRef VYBKRunArrayCreateCopy(BKAllocatorRef alloc, VYBKRunArrayRef runs);
BKIndex VYBKRunArrayGetCount(VYBKRunArrayRef runs);  // the total length of the runs
// The value of the run holding index, its range and its run index (either out pointer may be null).
BKTypeRef VYBKRunArrayGetValueAtIndex(VYBKRunArrayRef runs, BKIndex index, BKRange* effectiveRange,
                                      BKIndex* runIndex);
// The value and length of a run by its position; null when runIndex is not below the runs in use.
BKTypeRef VYBKRunArrayGetValueAtRunArrayIndex(VYBKRunArrayRef runs, BKIndex runIndex, BKIndex* length);
BKIndex VYBKRunArrayGetRunCount(VYBKRunArrayRef runs);  // the runs in use
BKIndex VYBKRunArrayGetCapacity(VYBKRunArrayRef runs);  // the runs allocated
void VYBKRunArrayInsert(VYBKMutableRunArrayRef runs, BKIndex index, BKIndex length, BKTypeRef value);
void VYBKRunArrayReplace(VYBKMutableRunArrayRef runs, BKRange range, BKTypeRef value, BKIndex newLength);
void VYBKRunArrayDelete(VYBKMutableRunArrayRef runs, BKRange range);

// ---- Attributed strings ----
BKTypeID VYBKAttributedStringGetTypeID();
VYBKMutableAttributedStringRef VYBKAttributedStringCreateMutable(BKAllocatorRef alloc, BKIndex maxLength);
// A copy of the text whose runs share the original's until either changes.
VYBKMutableAttributedStringRef VYBKAttributedStringCreateMutableCopy(BKAllocatorRef alloc, BKIndex maxLength,
                                                                     VYBKAttributedStringRef str);
BKStringRef VYBKAttributedStringGetString(VYBKAttributedStringRef str);
BKIndex VYBKAttributedStringGetLength(VYBKAttributedStringRef str);
VYBKRunArrayRef VYBKAttributedStringGetRunArray(VYBKAttributedStringRef str);
void VYBKAttributedStringBeginEditing(VYBKMutableAttributedStringRef str);
void VYBKAttributedStringEndEditing(VYBKMutableAttributedStringRef str);
// Replaces the range's characters; new characters take the attributes of the range's first character,
// or for an insertion those of the character before it (of the first one at 0, none in an empty string).
// False (nothing changed) for a bad range, a null text or a passed maximum length.
Boolean VYBKAttributedStringReplaceString(VYBKMutableAttributedStringRef str, BKRange range, BKStringRef text);
// clearOtherAttributes: the range gets exactly these attributes; else each given key is set over the
// range and other keys stay.
void VYBKAttributedStringSetAttributes(VYBKMutableAttributedStringRef str, BKRange range,
                                       BKDictionaryRef attributes, Boolean clearOtherAttributes);
BKDictionaryRef VYBKAttributedStringGetAttributes(VYBKAttributedStringRef str, BKIndex index,
                                                  BKRange* effectiveRange);
// The attributes at index with the longest range of equal attributes around it within rangeLimit.
BKDictionaryRef VYBKAttributedStringGetAttributesAndLongestEffectiveRange(VYBKAttributedStringRef str,
                                                                          BKIndex index, BKRange rangeLimit,
                                                                          BKRange* longestEffectiveRange);
