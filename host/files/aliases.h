// Aliases: records that find a file again, stored in handles and inside movie files
// (data references of type 'alis'), so the record is big-endian and every reader
// treats it as untrusted.
//
// Record layout (all multi-byte fields big-endian):
//
//   Offset  Size  Field
//   0       4     user type (OSType; 0 from the makers here, kept for callers)
//   4       2     alias size: total bytes of the record, header and entries (unsigned)
//   6       2     version, 1
//   8       2     flags: bit 0 the target is a folder, bit 1 made without an anchor file
//   10      4     ID of the target's parent folder when the alias was made (informational)
//   14      136   zero
//   150     ...   entries: signed 16-bit kind, signed 16-bit length, then length bytes
//                 padded with one zero byte to an even length; the list ends with kind -1
//
// Entry kinds (UTF-8 text, no terminator):
//   0  target name (a file name: no '/', no NUL, not "." or "..")
//   1  name of the target's parent folder
//   2  absolute path as a colon path ("Volume:Folder:Name", see host/files/file_manager.h)
//   3  path from the anchor file's folder to the target: names and ".." joined by '/'
//   4  volume name
//  -1  end of the list
//
// A record must hold kind 0 and kind 2; a record whose sizes or counts do not fit the
// handle, lacks the end entry, or carries a name or path that could step outside the
// folder it names is refused with kErrBadAliasRecord, without reading past the handle.
//
// Resolution: the absolute path and, when an anchor file is given and the record has
// one, the relative path are candidates; the relative one goes first when the rules ask
// (kARMSearchRelFirst) and otherwise second. The relative path is applied to the anchor
// file's folder component by component ('..' removes one folder, never more than the
// root). The first candidate that exists wins; when none exists the result is
// kErrFileNotFound and, where the call returns an FSSpec, that FSSpec names the first
// candidate whose folder exists, so a file about to be created can be made there.
// ResolveAlias and FSResolveAlias rewrite the record in place when the target was found
// somewhere else than its absolute path says (wasChanged).
#pragma once

#include <string>

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/files/file_manager.h"

using AliasHandle = Handle;

inline constexpr VYStatus kErrBadAliasRecord = kErrBadPublicMovieAtom;

inline constexpr size_t kAliasHeaderSize = 150;
inline constexpr SInt16 kAliasEntryTargetName = 0;
inline constexpr SInt16 kAliasEntryParentName = 1;
inline constexpr SInt16 kAliasEntryAbsolutePath = 2;
inline constexpr SInt16 kAliasEntryRelativePath = 3;
inline constexpr SInt16 kAliasEntryVolumeName = 4;
inline constexpr SInt16 kAliasEntryEnd = -1;

// Matching rules: other bits are accepted and have no effect here (there is no user
// interface to avoid and no volume to mount).
inline constexpr UInt32 kARMSearchRelFirst = 0x0400;

// FSCopyAliasInfo.
using FSAliasInfoBitmap = UInt32;
inline constexpr FSAliasInfoBitmap kFSAliasInfoIsDirectory = 0x0001;
struct FSAliasInfo {
    Boolean isDirectory;
};

using AliasFilterProcPtr = Boolean (*)(const FSRef* candidate, Boolean* quitFlag, void* yourDataPtr);

// Making aliases. The targets named by folder and name need not exist: the alias is
// made and the result is kErrFileNotFound (callers that prepare new files rely on it).
VYStatus NewAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle* alias);
VYStatus NewAliasMinimal(const FSSpec* target, AliasHandle* alias);
// A full colon path ("Volume:Folder:Name"), or an absolute POSIX path when it starts with
// '/'; the target need not exist. kErrParam for a relative or malformed path. The zone and
// server names are accepted and ignored.
VYStatus NewAliasMinimalFromFullPath(SInt16 fullPathLength, const void* fullPath, ConstStringPtr zoneName,
                                  ConstStringPtr serverName, AliasHandle* alias);
VYStatus FSNewAlias(const FSRef* fromFile, const FSRef* target, AliasHandle* alias);
VYStatus FSNewAliasMinimal(const FSRef* target, AliasHandle* alias);
VYStatus FSNewAliasUnicode(const FSRef* fromFile, const FSRef* targetParentRef, UniCharCount nameLength,
                        const UniChar* name, AliasHandle* alias, Boolean* isDirectory);
VYStatus FSNewAliasMinimalUnicode(const FSRef* targetParentRef, UniCharCount nameLength, const UniChar* name,
                               AliasHandle* alias, Boolean* isDirectory);

// Resolving and matching.
VYStatus ResolveAlias(const FSSpec* fromFile, AliasHandle alias, FSSpec* target, Boolean* wasChanged);
VYStatus FSResolveAlias(const FSRef* fromFile, AliasHandle alias, FSRef* target, Boolean* wasChanged);
// Finds at most *aliasCount candidates that exist (the filter, when given, may refuse
// one or stop the search); *aliasCount becomes the number found. kErrFileNotFound when
// none. needsUpdate is set when the first one is not where the absolute path says.
VYStatus FSMatchAlias(const FSRef* fromFile, UInt32 rulesMask, AliasHandle alias, SInt16* aliasCount,
                   FSRef* aliasList, Boolean* needsUpdate, AliasFilterProcPtr filter, void* yourDataPtr);
VYStatus MatchAlias(const FSSpec* fromFile, UInt32 rulesMask, AliasHandle alias, SInt16* aliasCount,
                 FSSpec* aliasList, Boolean* needsUpdate, AliasFilterProcPtr filter, void* yourDataPtr);
// Rewrites the alias to name target (relative to fromFile when given). wasChanged tells
// whether the record's bytes changed.
VYStatus FSUpdateAlias(const FSRef* fromFile, const FSRef* target, AliasHandle alias, Boolean* wasChanged);

// Information without resolving. path, when given, receives the absolute POSIX path.
VYStatus FSCopyAliasInfo(AliasHandle alias, KFSUniStr255* targetName, KFSUniStr255* volumeName,
                      std::string* path, FSAliasInfoBitmap* whichInfo, FSAliasInfo* info);
// One name of the record as a Pascal string of at most 63 bytes (UTF-8, cut at a character's
// boundary): index kAliasInfoTargetName (0) the target's name, kAliasInfoVolumeName (-1) the
// volume's, kAliasInfoParentName (1) the parent folder's; other indexes give an empty string.
// kErrParam without an out string; the record's own refusal (kErrBadAliasRecord).
inline constexpr SInt16 kAliasInfoTargetName = 0;
inline constexpr SInt16 kAliasInfoVolumeName = -1;
inline constexpr SInt16 kAliasInfoParentName = 1;
VYStatus GetAliasInfo(AliasHandle alias, SInt16 index, StringPtr theString);
UInt16 GetAliasSize(AliasHandle alias);  // 0 for a record that is not valid
OSType GetAliasUserType(AliasHandle alias);

// The POSIX path the alias resolves to under the rules (as for FSResolveAlias), also when
// the target does not exist yet: then the result is kErrFileNotFound and path is the
// would-be path in an existing folder. For the file layer, which opens and creates files.
VYStatus VYAliasTargetPath(const FSRef* fromFile, AliasHandle alias, UInt32 rulesMask, std::string* path);

// For a data reference of type 'alis', the FSSpec record it resolves to (also for a file
// that does not exist yet, in an existing folder): true then. False for a reference of any other
// type, or one that does not resolve.
bool mightResolveToFSSpecIfAliasDataRef(Handle dataRef, OSType dataRefType, FSSpec* spec);
