// Small utilities of the SMIL importer, the XML parser and the media element array: string copies
// and case folding, lookups of a text in string lists (prefix matches: a text that is the beginning
// of an entry matches it, an empty text the first entry), growable identifier arrays and handle
// arrays, number and colour parsing, scanning for characters, and lists of movie tracks. All work
// on byte strings; none keeps state.
//
// An identifier array is a pointer block of fixed-size entries, each starting with a 32-bit
// identifier, followed by a 32-bit zero; the first entry whose identifier is 0 ends it. A string
// list is an array of string pointers ended by a null pointer; a packed string list is
// zero-terminated strings one after another, ended by an empty string. A track list is a handle
// of Track references (pointer-sized here), its count the handle's size over the size of one.
#pragma once

#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/movies/movies.h"

namespace smil {

// ---- Strings ----
// New pointer blocks (DisposePtr releases them), or null when the allocation fails.
char* MallocStrCopy(const char* text);
char* MallocStrNCopy(const char* bytes, SInt32 length);
char* MallocStrCat(const char* first, const char* second);
// In place: A to Z become a to z among the first `count` bytes, stopping at a zero byte.
void LowerNCase(char* text, SInt32 count);
// In place over the whole text; returns its length.
SInt32 LowerCase(char* text);
// Index of the first entry whose first `length` bytes equal the text's, or -1.
SInt32 FindUnterminatedStringInArray(const char* text, SInt32 length, const char* const* list);
SInt32 FindUnterminatedStringInPackedStringArray(const char* text, SInt32 length, const char* packed);
// Index of the first character of the text in the set; the text's length when none is.
SInt32 ScanForwardUntilFound(const char* text, const char* set);
// From `start` down to 0, the index of the first character in the set; -1 when none; a negative
// start is returned unchanged.
SInt32 ScanBackwardsUntilFound(const char* text, SInt32 start, const char* set);

// ---- Arrays ----
// Replaces *array by a block of count + 1 entries and a 32-bit zero (the old entries, the new one,
// the zero) and counts it; kErrMemFull leaves both as they were. A null array starts a new one.
VYStatus AddToArray(void** array, const void* entry, SInt32* count, SInt32 entrySize);
SInt32 GetArraySize(const void* array, SInt32 entrySize);
SInt32 GetArrayElementIndex(const void* array, UInt32 identifier, SInt32 entrySize);
// Appends the bytes to *handle, creating it when null.
VYStatus AddToHandleArray(Handle* handle, Size size, const void* data);
// The handle's state before, and locks it.
SInt8 HLockGetState(Handle handle);

// ---- Numbers ----
Boolean IsHexDigit(char c);
Boolean ParseDigit(char c, UInt32* value, UInt32 base);
// The leading digits within the length (no sign); letters count from 10 for a base above 10.
UInt32 ParseInteger(const char* text, SInt32 length, UInt32 base);
// Digits with a fraction after "."; a further "." is passed over, the fraction going on.
float ParseFloat(const char* text, SInt32 length);

// ---- Colours ----
// The "#RRGGBB" text of the first of the sixteen basic colour names that begins with the text
// (compared without case); null for a text of more than seven characters or no match.
const char* ColorNameToColorValue(const char* text);
// "#RRGGBB", "#RGB" (each digit the low digit of its byte), "rgb(r, g, b)" with numbers or
// percentages, or a colour name; each byte stored as the 16-bit value byte x 257.
Boolean ParseColorStr(const char* text, RGBColor* color);

// ---- Track lists ----
Handle NewTrackList(Track track);
Handle NewTrackListFromMovie(Movie movie);
SInt32 GetTrackListCount(Handle list);
Track GetTrackListTrack(Handle list, SInt32 index);  // 0-based; null past the end
VYStatus AppendToTrackList(Handle list, Track track);
VYStatus AddToTrackList(Handle* list, Track track);
// The union of the tracks' boxes (each track's dimensions through its matrix); an empty list
// leaves the rectangle as it was.
void GetTrackListBox(Handle list, Rect* box);
// Maps the list's box onto the destination: every track of the list gets its own matrix followed
// by the one mapping.
void TransformTrackList(Handle list, const Rect* destination);
void GetTrackListStartEnd(Handle list, TimeValue* start, TimeValue* end);
void GetTrackListStartDur(Handle list, TimeValue* start, TimeValue* duration);

}  // namespace smil
