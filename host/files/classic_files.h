// The classic file calls: a file's data fork opened by its FSSpec and read from its mark,
// over the host file layer's references.
#pragma once

#include "host/core/types.h"
#include "host/files/file_manager.h"
#include "host/files/resources.h"  // the permissions (fsRdPerm, ...)

// Opens the data fork; *refNum receives a file-layer reference (close with FSClose).

VYStatus FSpOpenDF(const FSSpec* spec, SInt8 permission, SInt16* refNum);
// Reads *count bytes at the mark; a short read answers kErrEOF with the bytes read in *count.
VYStatus FSRead(SInt16 refNum, SInt32* count, void* buffer);
// Moves the mark (fsFromStart, fsFromLEOF, fsFromMark). Before the start: kErrPosition, the mark
// unchanged; past the end: kErrEOF, the mark at the end.
VYStatus SetFPos(SInt16 refNum, SInt16 posMode, SInt32 posOffset);
VYStatus GetFPos(SInt16 refNum, SInt32* filePos);  // kErrParam when the mark needs more than 31 bits
VYStatus GetEOF(SInt16 refNum, SInt32* logEOF);    // clamped to 31 bits
// Sets the length; a mark past the new end moves to it. A negative length answers kErrParam.
VYStatus SetEOF(SInt16 refNum, SInt32 logEOF);
// Writes *count bytes at the mark and moves it past them; *count receives the bytes written.
VYStatus FSWrite(SInt16 refNum, SInt32* count, const void* buffer);
VYStatus FSClose(SInt16 refNum);

// A file's information record (type, creator, flags) by its FSSpec, over the catalog information.
// A missing file answers kErrFileNotFound, a folder kErrNotADirectory; setting changes all three fields.
VYStatus FSpGetFInfo(const FSSpec* spec, FileInfo* info);
VYStatus FSpSetFInfo(const FSSpec* spec, const FileInfo* info);

// A file's resource fork. This host keeps it as a resource file of its own: a file with both forks
// has its resource fork in a companion file beside it, named as the file plus ".rsrc"; a file with
// only a resource fork is that resource file itself. FSpOpenResFile opens the companion when there is
// one. The companion's FSSpec (kErrBadName when the longer name does not fit 63 bytes).
inline constexpr char kVYResourceForkSuffix[] = ".rsrc";
VYStatus VYResourceForkSpec(const FSSpec* spec, FSSpec* fork);

// Creates an empty file with that type and creator; kErrDuplicateName when something exists there.
VYStatus FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, SInt16 scriptTag);
// Deletes a file (and its resource-fork companion) or an empty folder; kErrFileLocked for a locked file.
VYStatus FSpDelete(const FSSpec* spec);
// Unlocks a file: gives its owner write permission again (a locked file is one without any).
VYStatus FSpRstFLock(const FSSpec* spec);
VYStatus FSpSetFLock(const FSSpec* spec);
// Swaps the contents of two files of one volume (and their resource-fork companions); the names stay.
VYStatus FSpExchangeFiles(const FSSpec* source, const FSSpec* dest);

// Moves the object ioNamePtr of folder ioDirID (volume ioVRefNum) into folder ioNewDirID of the same
// volume, keeping its name, with its resource-fork companion. kErrDuplicateName when the name is taken
// there, kErrDifferentVolumes across volumes.
struct CMovePBRec {
    VYStatus ioResult;
    ConstStringPtr ioNamePtr;
    FSVolumeRefNum ioVRefNum;
    SInt32 ioDirID;
    SInt32 ioNewDirID;
};
VYStatus PBCatMoveSync(CMovePBRec* pb);
