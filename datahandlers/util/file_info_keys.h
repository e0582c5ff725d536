// The information keys both file data handlers answer through DataHSetInfo and DataHGetInfo.
// Each handler keeps the I/O flags in its own form and hands them over in the key's form.
#pragma once

#include "host/core/types.h"
#include "host/interfaces/datahandler_glue.h"

// The I/O flags as the 'ioio' key carries them.
inline constexpr UInt32 kFileDataHIONoCache = 1;       // the host does not cache the reads
inline constexpr UInt32 kFileDataHIONeverCombine = 2;  // reads are not combined with other clients'
inline constexpr UInt32 kFileDataHIOFlagsKnown = kFileDataHIONoCache | kFileDataHIONeverCombine;

// What a handler keeps of the keys.
struct FileDataHInfo {
    UInt32 ioFlags = 0;  // kFileDataHIO... bits
    DataHCompletionUPP taskNotifyProc = nullptr;
    UInt32 asyncWriteInfo = 0;
};

// 'ioio' takes {value, mask} and changes the flags the mask names; 'ntsk' keeps the info
// pointer as the task-notify procedure; 'awio' keeps the word the info pointer carries.
// kErrParam for other keys and for 'ioio' without its pair; nothing changes then.
VYStatus FileDataHSetInfo(FileDataHInfo* kept, OSType what, void* info);
// 'awio' answers the kept word; 'ioio' answers {flags, the flags known}. kErrParam for other
// keys and for a missing buffer.
VYStatus FileDataHGetInfo(const FileDataHInfo& kept, OSType what, void* info);
