// File, alias, URL and string helpers shared by the file data handlers, the media
// handlers' properties and the exporters. None keeps state; each returns a host
// status (0 for success) unless it says otherwise.
#pragma once

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkstring.h"
#include "host/bedrock/bkurl.h"
#include "host/core/types.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"

// File types that say nothing about a file's format.
extern const OSType gVYGenericFileTypes[6];
Boolean VYIsGenericFileType(OSType type);
void OSTypeUpcase(OSType* code);
void OSTypeDowncase(OSType* code);

// ---- File URLs and paths ----------------------------------------------------------

// A null-terminated URL into a colon path ("Volume:Folder:Name"; a relative URL
// gives a path starting with ':'). kErrParam for a relative URL when an absolute
// one is required, and for an absolute URL that is not "file://".
VYStatus FileURLToPath(const char* url, Handle path, Boolean requireAbsolute, Boolean* isAbsolute);
// The full colon path an FSSpec names, in a new handle (no terminator);
// null when a folder cannot be looked up.
Handle PathNameFromFSSpec(const FSSpec* spec);
// An 8-bit (UTF-8 here) length-prefixed name as a Unicode name.
VYStatus Str255ToKFSUniStr255(ConstStringPtr name, KFSUniStr255* out);

// ---- Aliases and references -------------------------------------------------------

// Resolves the alias and gives its target's parent folder and name; also works for a
// target that does not exist yet (the result is then 0 too).
VYStatus VYFSResolveAliasUnicode(const FSRef* fromFile, AliasHandle alias, FSRef* parentRef, KFSUniStr255* name,
                              Boolean* wasChanged);
VYStatus VYFSResolveAliasBKString(const FSRef* fromFile, AliasHandle alias, FSRef* parentRef, BKStringRef* name,
                               Boolean* wasChanged);
VYStatus VYFSMakeRefFromBKStringPath(BKStringRef path, BKStringEncoding encoding, FSRef* ref,
                                  Boolean* isDirectory);
VYStatus VYFSNewAliasMinimalBKString(const FSRef* parentRef, BKStringRef name, AliasHandle* alias,
                                  Boolean* isDirectory);
VYStatus VYFSNewAliasBKString(const FSRef* fromFile, const FSRef* parentRef, BKStringRef name,
                           AliasHandle* alias, Boolean* isDirectory);
// The file URL an alias names, as a UTF-8 C-string handle.
VYStatus VYAliasToURL(AliasHandle alias, Handle* url);
VYStatus VYBKURLToAlias(BKURLRef url, AliasHandle* alias);
// The longest URL text that can name a file of the host: its path limit (PATH_MAX) with every byte
// escaped ("%XX") and a scheme and host before it. A longer one is refused (kErrBadName) before it
// is copied or converted.
inline constexpr size_t kVYLongestFileURLBytes = 3 * 4096 + 256;
// URL text (a UTF-8 C-string handle), relative to the anchor alias's URL when given.
VYStatus VYURLToAliasOnAnchor(AliasHandle anchor, Handle url, AliasHandle* alias);
VYStatus VYURLToAlias(Handle url, AliasHandle* alias);
Boolean VYBKURLHasFileSchemeTag(BKURLRef url);

// ---- Strings and handles ----------------------------------------------------------
// Each returns true on success and gives the new handle (owned by the caller).

Boolean VYBKStringGetCStringHandle(BKStringRef str, BKStringEncoding encoding, Handle* out);
Boolean VYBKStringGetCStringHandleWithRange(BKStringRef str, BKIndex location, BKIndex length,
                                            BKStringEncoding encoding, Handle* out);
Boolean VYBKStringGetTextHandle(BKStringRef str, BKStringEncoding encoding, Handle* out);
Boolean VYBKStringGetTextHandleLossy(BKStringRef str, BKStringEncoding encoding, Handle* out);
Boolean VYBKStringGetTextHandleWithRange(BKStringRef str, BKIndex location, BKIndex length,
                                         BKStringEncoding encoding, Handle* out);
Boolean VYBKStringGetCharacterHandle(BKStringRef str, Handle* out);
Boolean VYBKStringGetCharacterHandleWithRange(BKStringRef str, BKIndex location, BKIndex length, Handle* out);
BKStringRef VYBKStringCreateWithCStringHandle(BKAllocatorRef alloc, Handle h, BKStringEncoding encoding);
BKStringRef VYBKStringCreateWithCharacterHandle(BKAllocatorRef alloc, Handle h);
Boolean VYBKStringAppendCStringHandle(BKMutableStringRef str, Handle h, BKStringEncoding encoding);
void VYBKArrayReverseValues(BKMutableArrayRef array);
Boolean VYBKCharacterIsUppercase(UniChar c);
BKStringEncoding FindApplicationEncoding();

// ---- File-name extensions ---------------------------------------------------------

BKRange VYParseFileNameExtensionBKString(BKStringRef name);
BKRange VYUpdateFileNameExtensionBKString(BKMutableStringRef name, BKRange range, OSType newExtension,
                                          BKIndex maxLength, Boolean* fits);
OSType VYExtractFileNameExtensionBKStringRange(BKStringRef name, BKRange range);
VYStatus VYGetFileNameExtensionBKString(BKStringRef name, OSType fileType, OSType* code);
// The same for a name in UTF-8 (0 for a null name).
VYStatus VYGetFileNameExtension(const char* name, OSType fileType, OSType* code);

// ---- Open files -------------------------------------------------------------------

struct VYFCBRecord {
    SInt32 fileNumber;
    UInt16 flags;
    UInt16 startBlock;
    SInt32 eof;
    SInt32 physicalLength;
    SInt32 position;
    FSVolumeRefNum vRefNum;
    SInt32 clumpSize;
    SInt32 parID;
};
// Fills the record and returns it; null when the reference is not open.
VYFCBRecord* findFCB(SInt16 refNum, VYFCBRecord* record);
// Two open references name the same file.
bool VYSameOpenFile(SInt16 a, SInt16 b);
FSVolumeRefNum FindVRef(SInt16 refNum);
UInt32 FindVCreateDate(SInt16 refNum);
