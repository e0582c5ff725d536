// Metadata objects: the items of a 'meta' atom (a sample table's timed metadata), found by
// their persistent identifiers, and the atom itself given back unchanged for writing.
//
// A 'meta' atom holds a 'hdlr' atom (handler subtype 'mdta'), a 'keys' atom (version and
// flags, a count, then per key its size, its four-char key format and the key bytes) and
// an 'ilst' atom whose children are the items: each item's atom type is the 1-based index
// of its key, and its 'data' children hold the values. An item's persistent identifier is
// the 32-bit value of its 'itif' child when it has one, else its 1-based position in
// 'ilst'. The atom may carry a version/flags word before its children or not; both forms
// are read. Items of a 'meta' atom without 'keys' have no key (size 0, format 0).
//
// Ownership: an object starts with a reference count of 1; VYMetaDataRetain adds one and
// VYMetaDataRelease drops one, freeing it at zero. Counts are atomic; the object never
// changes after it is made, so it may be read from several threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/fourcc.h"
#include "host/core/types.h"

struct OpaqueVYMetaData;
using VYMetaDataRef = OpaqueVYMetaData*;
// An item of one metadata object, valid while that object lives. 0 is no item.
using VYMetaDataItem = uint64_t;
inline constexpr VYMetaDataItem kVYMetaDataItemUninitialized = 0;

// Four-char codes of the calls below.
inline constexpr OSType kVYMetaDataStorageFormatMdta = FourCC("mdta");
inline constexpr OSType kVYMetaDataPropertyClassItem = FourCC("mdit");
inline constexpr OSType kVYMetaDataPropertyKeyFormat = FourCC("keyf");  // (UInt32)
inline constexpr OSType kVYMetaDataPropertyKey = FourCC("key ");        // (bytes)
inline constexpr OSType kVYMetaDataPropertyClassContainer = FourCC("meta");
inline constexpr OSType kVYMetaDataPropertyAtomHandle = FourCC("hndl");  // (Handle)

// An object with no items, whose atom is an empty 'meta' with 'hdlr', 'keys' and 'ilst'.
OSStatus VYMetaDataCreate(VYMetaDataRef* outMetaData);
// Parses a whole 'meta' atom (header included) of length bytes and keeps a copy of it.
// owner and ownerType name what the object belongs to (a sample table: 'stbl'); they are
// kept for the owner's sake and not used. Bytes that do not form a 'meta' atom, or whose
// sizes or counts do not fit, give kErrBadPublicMovieAtom and no object.
OSStatus VYMetaDataNewFromBufferWithOwner(const void* bytes, size_t length, void* owner, OSType ownerType,
                                          UInt32 flags, VYMetaDataRef* outMetaData);
VYMetaDataRef VYMetaDataRetain(VYMetaDataRef metaData);  // returns metaData; null passes
void VYMetaDataRelease(VYMetaDataRef metaData);          // null passes

// The first item with that persistent identifier: kErrAtomNotFound when there is none,
// kErrParam for another storage format than 'mdta'.
OSStatus VYMetaDataGetItemWithPersistentID(VYMetaDataRef metaData, OSType storageFormat, UInt32 persistentID,
                                           VYMetaDataItem* outItem);
// Item properties of class 'mdit': 'keyf' (the key format, a UInt32) and 'key ' (the key
// bytes). With a null value or a size of 0 only outSizeUsed receives the property's size;
// a smaller buffer gives kErrInvalidChannelLayout (property value of the wrong size).
// Other properties give kErrPropertyNotSupported.
OSStatus VYMetaDataGetItemProperty(VYMetaDataRef metaData, VYMetaDataItem item, OSType propertyClass,
                                   OSType propertyID, size_t valueSize, void* value, size_t* outSizeUsed);
// Container property 'meta'/'hndl' in storage format 'mdta': a new Handle (the caller
// disposes it) holding the whole 'meta' atom, byte for byte as it was read. value receives
// the Handle; valueSize must be sizeof(Handle).
OSStatus VYMetaDataGetContainerProperty(VYMetaDataRef metaData, OSType storageFormat, OSType propertyClass,
                                        OSType propertyID, size_t valueSize, void* value,
                                        size_t* outSizeUsed);

// Number of items, for callers that walk them.
size_t VYMetaDataGetItemCount(VYMetaDataRef metaData);
