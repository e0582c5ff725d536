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
// Items are added with VYMetaDataAddItem: the key joins 'keys' (when it is not there yet) and
// the item, with one 'data' child, joins 'ilst'. A 'data' atom holds a type indicator (a zero
// byte and the 24-bit data type: 1 UTF-8 text, 2 UTF-16 big-endian text, 3 text in a classic
// encoding, ...), a locale (16-bit country, 16-bit language) and the value.
//
// Ownership: an object starts with a reference count of 1; VYMetaDataRetain adds one and
// VYMetaDataRelease drops one, freeing it at zero. Counts are atomic, and every call holds the
// object's own lock, so it may be read and added to from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
inline constexpr OSType kVYMetaDataPropertyValue = FourCC("valu");      // (bytes)
inline constexpr OSType kVYMetaDataPropertyDataType = FourCC("dtyp");   // (UInt32)
inline constexpr OSType kVYMetaDataPropertyLocale = FourCC("loc ");     // (three letters)
inline constexpr OSType kVYMetaDataKeyFormatCommon = FourCC("comn");    // 'name', 'arts', ...
inline constexpr OSType kVYMetaDataKeyFormatMdta = FourCC("mdta");      // reverse-DNS keys
inline constexpr UInt32 kVYMetaDataTypeUTF8 = 1;
inline constexpr UInt32 kVYMetaDataTypeUTF16BE = 2;
inline constexpr UInt32 kVYMetaDataTypeMacEncodedText = 3;
inline constexpr OSType kVYMetaDataPropertyClassContainer = FourCC("meta");
inline constexpr OSType kVYMetaDataPropertyAtomHandle = FourCC("hndl");  // (Handle)

// An object with no items, whose atom is an empty 'meta' with 'hdlr', 'keys' and 'ilst'.
VYStatus VYMetaDataCreate(VYMetaDataRef* outMetaData);
// Parses a whole 'meta' atom (header included) of length bytes and keeps a copy of it.
// owner and ownerType name what the object belongs to (a sample table: 'stbl'); they are
// kept for the owner's sake and not used. Bytes that do not form a 'meta' atom, or whose
// sizes or counts do not fit, give kErrBadPublicMovieAtom and no object.
VYStatus VYMetaDataNewFromBufferWithOwner(const void* bytes, size_t length, void* owner, OSType ownerType,
                                          UInt32 flags, VYMetaDataRef* outMetaData);
VYMetaDataRef VYMetaDataRetain(VYMetaDataRef metaData);  // returns metaData; null passes
void VYMetaDataRelease(VYMetaDataRef metaData);          // null passes

// The first item with that persistent identifier: kErrAtomNotFound when there is none,
// kErrParam for another storage format than 'mdta'.
VYStatus VYMetaDataGetItemWithPersistentID(VYMetaDataRef metaData, OSType storageFormat, UInt32 persistentID,
                                           VYMetaDataItem* outItem);
// The first item after currentItem (kVYMetaDataItemUninitialized: from the start) whose key
// has that format (0: any) and those bytes (a null key of size 0: any). kErrAtomNotFound when
// no item follows; kErrParam for another storage format or an item of no object.
VYStatus VYMetaDataGetNextItem(VYMetaDataRef metaData, OSType storageFormat, VYMetaDataItem currentItem,
                               OSType keyFormat, const void* key, size_t keySize,
                               VYMetaDataItem* outNextItem);
// Item properties of class 'mdit': 'keyf' (the key format, a UInt32), 'key ' (the key
// bytes), 'valu' (the value of its first 'data' child), 'dtyp' (that child's data type, a
// UInt32) and 'loc ' (the three letters of its locale's ISO 639-2/T language; empty when the
// locale names none). With a null value or a size of 0 only outSizeUsed receives the
// property's size; a smaller buffer gives kErrInvalidChannelLayout (property value of the
// wrong size). Other properties give kErrPropertyNotSupported.
VYStatus VYMetaDataGetItemProperty(VYMetaDataRef metaData, VYMetaDataItem item, OSType propertyClass,
                                   OSType propertyID, size_t valueSize, void* value, size_t* outSizeUsed);
// The 'valu' property.
VYStatus VYMetaDataGetItemValue(VYMetaDataRef metaData, VYMetaDataItem item, void* value, size_t valueSize,
                                size_t* outSizeUsed);
// Appends an item in storage format 'mdta' with a key of a format (not 0) and its bytes, and a
// value of a data type (24 bits); *outItem (when given) receives it. kErrParam for bad
// arguments, or for a key added to an atom whose items have no keys; kErrMemFull when the
// atom would pass 256 MiB.
VYStatus VYMetaDataAddItem(VYMetaDataRef metaData, OSType storageFormat, OSType keyFormat, const void* key,
                           size_t keySize, const void* value, size_t valueSize, UInt32 dataType,
                           VYMetaDataItem* outItem);
// Sets 'mdit'/'loc ': three letters of an ISO 639-2/T language (a NUL or a space may follow),
// stored as the language of the item's locale. kErrParam for other bytes or an item without a
// 'data' child; kErrPropertyNotSupported for other properties.
VYStatus VYMetaDataSetItemProperty(VYMetaDataRef metaData, VYMetaDataItem item, OSType propertyClass,
                                   OSType propertyID, size_t valueSize, const void* value);
// Container property 'meta'/'hndl' in storage format 'mdta': a new Handle (the caller
// disposes it) holding the whole 'meta' atom: byte for byte as it was read, with the items added
// since. value receives
// the Handle; valueSize must be sizeof(Handle).
VYStatus VYMetaDataGetContainerProperty(VYMetaDataRef metaData, OSType storageFormat, OSType propertyClass,
                                        OSType propertyID, size_t valueSize, void* value,
                                        size_t* outSizeUsed);

// Other storages. Besides its 'mdta' atom an object may carry the items of two storages that
// the movie keeps in its user data: 'udta' (classic text items, key format 'udta', the key the
// item's four-char type, each text with its classic language) and 'zkst' (the items of the
// user data 'meta' atom's 'ilst', key format 'zkkf', the key the item atom's type, each with
// the type and locale of its 'data' child). The movie attaches them when the object is made and
// is told of every change through its sink, which rewrites its user data from the list.
// Storage format 0 in VYMetaDataGetNextItem visits every storage ('mdta' first); key format
// 'comn' finds each storage's own key for a common key (VYMetaDataCommonKeyFor).
inline constexpr OSType kVYMetaDataStorageFormatWildcard = 0;
inline constexpr OSType kVYMetaDataStorageFormatUserData = FourCC("udta");
inline constexpr OSType kVYMetaDataStorageFormatZKST = FourCC("zkst");
inline constexpr OSType kVYMetaDataKeyFormatUserData = FourCC("udta");
inline constexpr OSType kVYMetaDataKeyFormatZKST = FourCC("zkkf");
inline constexpr OSType kVYMetaDataPropertyLanguage = FourCC("lang");     // (UInt16, classic code)
inline constexpr OSType kVYMetaDataPropertyFreeSpace = FourCC("free");    // (UInt32) 'zkst' container
inline constexpr UInt32 kVYMetaDataTypeJPEG = 13;
inline constexpr UInt32 kVYMetaDataTypePNG = 14;
inline constexpr UInt32 kVYMetaDataTypeSignedIntegerBE = 21;
inline constexpr UInt32 kVYMetaDataTypeRawBytes = 0;
inline constexpr UInt32 kVYMetaDataTypeUnsignedIntegerBE = 22;

struct VYMetaDataStoredItem {
    OSType storage = 0;  // 'udta' or 'zkst'
    OSType key = 0;
    UInt32 dataType = 0;
    std::vector<uint8_t> value;
    char locale[3] = {0, 0, 0};  // ISO 639-2/T letters; all 0: none
    SInt32 language = -1;        // classic language code; -1: none
    bool removed = false;
};
struct VYMetaDataStorageSink {
    void* context = nullptr;
    // Called under the object's lock after an item or the free space of `storage` changed, with
    // every item (removed ones marked); it may fill in the items' classic languages.
    void (*changed)(void* context, OSType storage, std::vector<VYMetaDataStoredItem>& items,
                    UInt32 zkstFreeSpace) = nullptr;
};
// Gives the object the items of its other storages and the sink told of their changes. Items
// are added to 'udta' and 'zkst' only while a sink is attached (else kErrParam).
void VYMetaDataAttachStorages(VYMetaDataRef metaData, std::vector<VYMetaDataStoredItem> items,
                              const VYMetaDataStorageSink& sink);
// Forgets the sink (the movie is going away); the items stay.
void VYMetaDataDetachStorages(VYMetaDataRef metaData);
// The key in `storage` ('udta' or 'zkst') of a common key ('name', 'cprt', ...): 0 for none.
OSType VYMetaDataCommonKeyFor(OSType storage, OSType commonKey);
// Whether a key of `storage` is the storage's key of some common key.
bool VYMetaDataIsCommonKey(OSType storage, OSType key);
// Removes an item of the 'udta' or 'zkst' storage (kErrParam for other items).
VYStatus VYMetaDataRemoveItem(VYMetaDataRef metaData, VYMetaDataItem item);
// Container property 'meta'/'free' of storage 'zkst': the size of the 'free' atom written
// after its 'ilst' (0: none). kErrPropertyNotSupported for others.
VYStatus VYMetaDataSetContainerProperty(VYMetaDataRef metaData, OSType storageFormat, OSType propertyClass,
                                        OSType propertyID, size_t valueSize, const void* value);

// Number of items, for callers that walk them.
size_t VYMetaDataGetItemCount(VYMetaDataRef metaData);
// The whole 'meta' atom as it stands (empty for a null object), for the movie writer.
std::vector<uint8_t> VYMetaDataCopyAtom(VYMetaDataRef metaData);
