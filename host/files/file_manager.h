// The file manager: references to files and folders, catalog and volume information,
// renaming, exchanging, deleting, folder lookup and safe temporary files, over POSIX.
//
// Model of the file system:
//  - An FSRef names an existing file or folder by its normalised absolute POSIX path
//    (no ".", "..", empty components or trailing '/'). It is a plain value record: copy it,
//    keep it in zeroed records, compare it with FSCompareFSRefs. A zeroed FSRef names
//    nothing and is refused with kErrParam.
//  - An FSSpec names a file that may not exist yet: its parent folder (which must exist)
//    by path and by ID, and its name in at most 63 bytes of UTF-8. Pascal names (FSSpec
//    names, names given to FSMakeFSSpec and returned by PBGetCatInfoSync) are toolbox
//    names: a ':' in a file name is written '/' there, as in colon paths.
//  - Colon paths ("Volume:Folder:Name") are the toolbox form of full paths: the first
//    component is a directory directly below "/", each ':' stands for a '/', and a '/'
//    inside a colon-path name stands for a ':' in the POSIX name. A colon path that
//    starts with ':' is relative.
//  - Volumes: each directory directly below "/" is a volume (its root folder has ID 2);
//    volume reference numbers are handed out on first sight, from -100 downwards.
//    Folder IDs are handed out per process on first sight and stay valid for its life.
//  - Names that come from callers (Unicode names, Pascal names, alias records) never
//    contain '/' or NUL and are never "." or ".." (kErrBadName): a name cannot move a
//    path out of the folder the caller named.
//  - A file is "locked" when it has no write permission bit or lies on a read-only
//    mount; a volume is hardware-locked when its file system is mounted read-only.
//  - File type and creator (file information) live in the extended attribute
//    "user.vistrel.fileinfo" (8 bytes, big-endian type then creator); a file without it
//    reports type and creator 0.
#pragma once

#include <string>

#include "host/core/fourcc.h"
#include "host/core/types.h"

using UniChar = uint16_t;
using UniCharCount = uintptr_t;
using ItemCount = uintptr_t;
using TextEncoding = UInt32;
using FSVolumeRefNum = SInt16;
using FSCatalogInfoBitmap = UInt32;
using FSVolumeInfoBitmap = UInt32;

inline constexpr size_t kFSPathMax = 1024;  // bytes of a path, terminator included

inline constexpr SInt32 kFSRootParentID = 1;  // parent of every volume's root folder
inline constexpr SInt32 kFSRootFolderID = 2;  // a volume's root folder

struct FSRef {
    char path[kFSPathMax];  // normalised absolute path, NUL-terminated; empty = none
};

struct FSSpec {
    FSVolumeRefNum vRefNum;
    SInt32 parID;                 // folder ID of the parent
    Str63 name;                   // length byte, then UTF-8
    char parentPath[kFSPathMax];  // normalised absolute path of the parent folder
};

struct KFSUniStr255 {
    UInt16 length;
    UniChar unicode[255];
};

// file information kept with a file.
struct FileInfo {
    OSType fileType;
    OSType fileCreator;
    UInt16 fileFlags;
};

// Node flags.
inline constexpr UInt16 kFSNodeLockedMask = 0x0001;
inline constexpr UInt16 kFSNodeIsDirectoryMask = 0x0010;

// What FSGetCatalogInfo fills and FSSetCatalogInfo changes.
inline constexpr FSCatalogInfoBitmap kFSCatInfoNone = 0;
inline constexpr FSCatalogInfoBitmap kFSCatInfoNodeFlags = 0x0002;
inline constexpr FSCatalogInfoBitmap kFSCatInfoVolume = 0x0004;
inline constexpr FSCatalogInfoBitmap kFSCatInfoParentDirID = 0x0008;
inline constexpr FSCatalogInfoBitmap kFSCatInfoNodeID = 0x0010;
inline constexpr FSCatalogInfoBitmap kFSCatInfoCreateDate = 0x0020;
inline constexpr FSCatalogInfoBitmap kFSCatInfoContentMod = 0x0040;
inline constexpr FSCatalogInfoBitmap kFSCatInfoPermissions = 0x0400;
inline constexpr FSCatalogInfoBitmap kFSCatInfoFileInfo = 0x0800;
inline constexpr FSCatalogInfoBitmap kFSCatInfoDataSizes = 0x4000;

struct FSCatalogInfo {
    UInt16 nodeFlags;
    FSVolumeRefNum volume;
    UInt32 parentDirID;
    UInt32 nodeID;          // folder ID for folders, the low 32 bits of the inode for files
    UInt32 createDate;      // seconds since 1904 (status change time; POSIX keeps no birth time)
    UInt32 contentModDate;  // seconds since 1904
    UInt32 permissions;     // POSIX mode bits
    FileInfo fileInfo;
    UInt64 dataLogicalSize;
    UInt64 dataPhysicalSize;  // bytes allocated on disk
};

// Volume information.
inline constexpr FSVolumeInfoBitmap kFSVolInfoCreateDate = 0x0001;
inline constexpr FSVolumeInfoBitmap kFSVolInfoSizes = 0x0004;
inline constexpr FSVolumeInfoBitmap kFSVolInfoBlocks = 0x0008;
inline constexpr FSVolumeInfoBitmap kFSVolInfoFlags = 0x2000;
inline constexpr UInt16 kFSVolFlagHardwareLockedMask = 0x0080;
inline constexpr UInt16 kFSVolFlagSoftwareLockedMask = 0x8000;

struct FSVolumeInfo {
    UInt32 createDate;  // seconds since 1904
    UInt64 totalBytes;
    UInt64 freeBytes;
    UInt32 blockSize;
    UInt16 flags;
};

// Folder lookup.
inline constexpr SInt16 kOnSystemDisk = -32767;
inline constexpr OSType kTemporaryFolderType = FourCC("temp");
inline constexpr Boolean kCreateFolder = 1;
inline constexpr Boolean kDontCreateFolder = 0;

// Parameter block of PBGetCatInfoSync. With ioFDirIndex -1 it describes the folder
// ioDirID: its name into ioNamePtr (a Str255 or null) and its parent into ioDrParID.
// With ioFDirIndex 0 it describes the object ioNamePtr inside folder ioDirID; with ioFDirIndex k > 0
// the k-th object of folder ioDirID in catalog order (names in byte order), its name into ioNamePtr
// (kErrFileNotFound past the last).
struct CInfoPBRec {
    VYStatus ioResult;
    StringPtr ioNamePtr;
    FSVolumeRefNum ioVRefNum;
    SInt16 ioFDirIndex;
    SInt32 ioDirID;    // in: folder; out: the object's own ID when it is a folder
    SInt32 ioDrParID;  // out: parent folder ID
    UInt8 ioFlAttrib;  // out: 0x10 for a folder, 0x01 when locked
    OSType ioFlType;   // out, files only
    OSType ioFlCreator;
    SInt64 ioFlLgLen;  // out, files only
};

// Parameter block of PBMakeFSRefSync and PBGetCatalogInfoSync.
struct FSRefParam {
    VYStatus ioResult;
    ConstStringPtr ioNamePtr;  // PBMakeFSRefSync: the name in ioDirID, or null for the folder
    FSVolumeRefNum ioVRefNum;
    SInt32 ioDirID;
    const FSRef* ref;  // PBGetCatalogInfoSync: the object
    FSCatalogInfoBitmap whichInfo;
    FSCatalogInfo* catInfo;
    KFSUniStr255* outName;
    FSSpec* spec;
    FSRef* parentRef;
    FSRef* newRef;  // PBMakeFSRefSync: the result
};

// Parameter block of PBHGetVInfoSync (volume by index from 1, or by ioVRefNum when
// ioVolIndex is 0) and PBHGetVolParmsSync (parameters into ioBuffer).
struct HParamBlockRec {
    VYStatus ioResult;
    StringPtr ioNamePtr;  // out: the volume name (Str255), or null
    FSVolumeRefNum ioVRefNum;
    SInt16 ioVolIndex;
    UInt32 ioVCrDate;  // seconds since 1904
    UInt16 ioVAtrb;    // volume flags (the lock bits above)
    Ptr ioBuffer;      // PBHGetVolParmsSync: a GetVolParmsInfoBuffer
    SInt32 ioReqCount;
    SInt32 ioActCount;
};

struct GetVolParmsInfoBuffer {
    SInt16 vMVersion;  // 4
    SInt32 vMAttrib;
    SInt32 vMServerAdr;
    SInt32 vMVolumeGrade;
    SInt16 vMForeignPrivID;
    SInt32 vMExtendedAttributes;  // bit 3: the volume supports large files
};
inline constexpr SInt32 kVolParmsLargeFilesBit = 3;
// Offsets at or beyond 4 GiB are accepted (set with the large-files bit).
inline constexpr SInt32 kVolParmsLargeOffsetsBit = 4;

// Paths and references.
VYStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);
VYStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize);  // kErrParam when too small
VYStatus FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                         TextEncoding textEncodingHint, FSRef* newRef);
VYStatus FSCompareFSRefs(const FSRef* ref1, const FSRef* ref2);  // 0 when the same object
VYStatus FSMakeFSSpec(FSVolumeRefNum vRefNum, SInt32 dirID, ConstStringPtr fileName, FSSpec* spec);
VYStatus FSpMakeFSRef(const FSSpec* spec, FSRef* ref);
Boolean FSSpecEqual(const FSSpec* a, const FSSpec* b);
VYStatus FSMakeFSSpecFromRef(const FSRef* ref, FSSpec* spec);

// Catalog and volume information.
VYStatus FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       KFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef);
// Changes the file information, and the lock (kFSCatInfoNodeFlags: clears or restores
// the write bits). Other bits are ignored.
// Changes the file information, the lock (node flags) and the dates (the modification date stands for
// both: POSIX keeps no creation date).
VYStatus FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo);
VYStatus FSGetVolumeInfo(FSVolumeRefNum volume, ItemCount volumeIndex, FSVolumeRefNum* actualVolume,
                      FSVolumeInfoBitmap whichInfo, FSVolumeInfo* info, KFSUniStr255* volumeName,
                      FSRef* rootDirectory);
VYStatus PBGetCatInfoSync(CInfoPBRec* pb);
VYStatus PBGetCatalogInfoSync(FSRefParam* pb);
VYStatus PBMakeFSRefSync(FSRefParam* pb);
VYStatus PBHGetVInfoSync(HParamBlockRec* pb);
VYStatus PBHGetVolParmsSync(HParamBlockRec* pb);
// Whether the volume holds the host's system files (the folder /usr): the startup volume.
Boolean VYIsStartupVolume(FSVolumeRefNum volume);
// Volume figures for tests. While set, every volume answers these sizes (FSGetVolumeInfo's free and
// total bytes), VYIsStartupVolume answers `startup`, and PBHGetVolParmsSync reports large files and
// offsets only with `largeFiles`. Process-wide; VYResetVolumeTestFigures returns to the system's
// answers.
struct VYVolumeTestFigures {
    UInt64 freeBytes;
    UInt64 totalBytes;
    bool startup;
    bool largeFiles;
};
void VYSetVolumeTestFigures(const VYVolumeTestFigures& figures);
void VYResetVolumeTestFigures();

// Creating, renaming, exchanging, deleting.
// kErrDuplicateName when the name exists: the create is exclusive.
VYStatus FSCreateFileUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                          FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                          FSSpec* newSpec);
VYStatus FSCreateDirectoryUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                               FSRef* newRef);
VYStatus FSDeleteObject(const FSRef* ref);  // folders must be empty
// Renames within the same folder; kErrDuplicateName when the new name is taken.
VYStatus FSRenameUnicode(const FSRef* ref, UniCharCount nameLength, const UniChar* name,
                      TextEncoding textEncodingHint, FSRef* newRef);
// Swaps the contents of two files: atomically where the kernel can (renameat2 with
// RENAME_EXCHANGE), else through a private temporary name in the first file's folder.
// Both references keep naming their paths.
VYStatus FSExchangeObjects(const FSRef* ref1, const FSRef* ref2);
// 'temp' (created when asked and missing) of any volume: the process's temporary folder,
// a host setting (/tmp unless VYSetTemporaryFolderPath named another absolute path).
VYStatus FSFindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef);
VYStatus VYSetTemporaryFolderPath(const char* path);

// Open files: the classic and fork calls on references of the file layer (host/files/file_layer.h).
inline constexpr UInt16 fsAtMark = 0;
inline constexpr UInt16 fsFromStart = 1;
inline constexpr UInt16 fsFromLEOF = 2;
inline constexpr UInt16 fsFromMark = 3;
inline constexpr UInt16 kFSAllocAllOrNothingMask = 0x0001;
inline constexpr UInt16 kFSAllocContiguousMask = 0x0002;  // a wish; the file system decides

// PBSetEOFSync (ioMisc: the new end of file, below 4 GB) and PBGetFPosSync (ioPosOffset:
// the mark, kErrNeedsForkCall when it needs more than 31 bits).
struct ParamBlockRec {
    VYStatus ioResult;
    SInt16 ioRefNum;
    RefConType ioMisc;
    SInt32 ioPosOffset;
};

// PBSetForkSizeSync (the size is positionOffset from positionMode) and
// PBGetForkPositionSync (the mark into positionOffset).
struct FSForkIOParam {
    VYStatus ioResult;
    SInt16 forkRefNum;
    UInt16 positionMode;
    SInt64 positionOffset;
};

// PBGetFCBInfoSync: what is known of an open reference (ioRefNum; ioFCBIndx must be 0).
// Two references name one file when ioFCBFlNm, ioFCBVRefNum and ioFCBParID agree.
struct FCBPBRec {
    VYStatus ioResult;
    StringPtr ioNamePtr;  // the file's toolbox name (Str255), or null
    SInt16 ioRefNum;
    SInt16 ioFCBIndx;
    SInt32 ioFCBFlNm;   // file number
    UInt16 ioFCBFlags;  // 0x0100 open for writing
    UInt16 ioFCBStBlk;
    SInt32 ioFCBEOF;  // clamped to 31 bits
    SInt32 ioFCBPLen;
    SInt32 ioFCBCrPs;  // the mark, clamped to 31 bits
    FSVolumeRefNum ioFCBVRefNum;
    SInt32 ioFCBClpSiz;
    SInt32 ioFCBParID;
};
inline constexpr UInt16 kFCBWriteMask = 0x0100;

VYStatus PBSetEOFSync(ParamBlockRec* pb);
VYStatus PBGetFPosSync(ParamBlockRec* pb);
VYStatus PBSetForkSizeSync(FSForkIOParam* pb);
VYStatus PBGetForkPositionSync(FSForkIOParam* pb);
VYStatus PBGetFCBInfoSync(FCBPBRec* pb);
// Reserves disk space from the position given without changing the end of file. On a
// file system that cannot reserve, nothing is reserved: *actualCount 0 and kErrNone, or
// kErrDiskFull with kFSAllocAllOrNothingMask.
VYStatus FSAllocateFork(SInt16 forkRefNum, UInt16 flags, UInt16 positionMode, SInt64 positionOffset,
                     UInt64 requestCount, UInt64* actualCount);

// Temporary files: creates a new empty file named ".VY-%04x-%04x-%04x-%02x" (process ID,
// date, perCallValue, counter) in folder with an exclusive create, so that two callers
// can never both believe they own a name. An existing name moves on to the next counter;
// after 2048 names the result is kErrFileNotFound. The file is created with mode 0600.
VYStatus VYFSCreateTemporaryFile(const FSRef* folder, UInt16 perCallValue, FSRef* newRef, KFSUniStr255* outName);
// A procedure told the path of each temporary file as VYFSCreateTemporaryFile makes it (on the
// caller's thread), so that a program that must leave nothing behind when it is interrupted can
// remove them; null for none (the default).
// The file's creation and that call are one step as far as signals go: the calling thread takes
// no signal between them, and VYFSTemporaryFilesBeingMade counts the steps under way, so that a
// signal handler on another thread can wait for them before it removes what it was told of.
using VYTemporaryFileProc = void (*)(const char* path);
void VYFSSetTemporaryFileProc(VYTemporaryFileProc proc);
// How many temporary files are between their creation and the procedure's call; a lock-free read,
// safe in a signal handler.
int VYFSTemporaryFilesBeingMade();
// From this call on VYFSCreateTemporaryFile makes nothing (kErrFileBusy): a handler that is about to
// remove the temporary files calls it, then waits for VYFSTemporaryFilesBeingMade to reach 0, and
// then knows of every file there will be. Safe in a signal handler.
void VYFSRefuseTemporaryFiles();

// Helpers shared with aliases and URLs.
// Normalises an absolute path, or a relative one against base (an absolute path):
// ".." removes one component (never above "/"), "." and empty components vanish.
// kErrBadName for an embedded NUL, kErrParam for a relative path without base or a
// result longer than kFSPathMax - 1.
VYStatus VYNormalizePath(const std::string& path, const char* base, std::string* out);
// Checks one name from outside and converts it; kErrBadName for '/', NUL, "." or "..",
// invalid UTF-16, an empty name or one longer than 255 bytes of UTF-8.
VYStatus VYUnicodeNameToUTF8(const UniChar* name, UniCharCount length, std::string* out);
// The other way: kErrBadName for a name that is not UTF-8, kErrParam above 255 UTF-16 units.
VYStatus VYUTF8NameToUnicode(const std::string& name, KFSUniStr255* out);
bool VYIsSafeName(const std::string& name);
// Colon paths to and from absolute POSIX paths (see the model above).
VYStatus VYColonPathToPOSIX(const std::string& colonPath, std::string* out);
std::string VYPOSIXPathToColon(const std::string& posixPath);
// Folder IDs of this process.
VYStatus VYFolderIDForPath(const std::string& folderPath, FSVolumeRefNum* vRefNum, SInt32* dirID);
VYStatus VYPathForFolderID(FSVolumeRefNum vRefNum, SInt32 dirID, std::string* out);
// The path of an FSRef, checked (kErrParam for none).
VYStatus VYFSRefPath(const FSRef* ref, std::string* out);
VYStatus VYFSRefFromPath(const std::string& normalisedPath, FSRef* ref);  // the object must exist
// Maps errno of a file-system call to the host's status.
VYStatus VYErrnoToOSErr(int err);
