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
VYStatus FSClose(SInt16 refNum);

// A file's information record (type, creator, flags) by its FSSpec, over the catalog information.
// A missing file answers kErrFileNotFound, a folder kErrNotADirectory; setting changes all three fields.
VYStatus FSpGetFInfo(const FSSpec* spec, FileInfo* info);
VYStatus FSpSetFInfo(const FSSpec* spec, const FileInfo* info);
