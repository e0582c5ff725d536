/*
 * Sets and reads a handler's kept record for three information keys, moving the flag pair and the
 * async-write word through the caller's untyped pointer. The I/O flags and the async-write word
 * can be read back, while the task-notify procedure can be set but not queried.
 */
#include "datahandlers/util/file_info_keys.h"

#include <cstdint>
#include <cstring>

#include "host/core/status.h"

VYStatus FileDataHSetInfo(FileDataHInfo* kept, OSType what, void* info) {
    switch (what) {
        case kDataHInfoIOFlags: {
            if (!info) return kErrParam;
            UInt32 pair[2];
            std::memcpy(pair, info, sizeof pair);
            // Unknown mask bits are dropped, so they never reach ioFlags. With flags 1 kept, the
            // pair {2, 3} gives 2, and {2, 2} gives 3.
            const UInt32 mask = pair[1] & kFileDataHIOFlagsKnown;
            kept->ioFlags = (kept->ioFlags & ~mask) | (pair[0] & mask);
            return kErrNone;
        }
        case kDataHInfoTaskNotify:
            kept->taskNotifyProc = reinterpret_cast<DataHCompletionUPP>(info);
            return kErrNone;
        case kDataHInfoAsyncWriteFlags:
            // The pointer is the value itself and is not followed, so a null one stores 0.
            kept->asyncWriteInfo = static_cast<UInt32>(reinterpret_cast<uintptr_t>(info));
            return kErrNone;
        default:
            return kErrParam;
    }
}

VYStatus FileDataHGetInfo(const FileDataHInfo& kept, OSType what, void* info) {
    if (!info) return kErrParam;
    switch (what) {
        case kDataHInfoAsyncWriteFlags:
            std::memcpy(info, &kept.asyncWriteInfo, sizeof kept.asyncWriteInfo);
            return kErrNone;
        case kDataHInfoIOFlags: {
            const UInt32 pair[2] = {kept.ioFlags & kFileDataHIOFlagsKnown, kFileDataHIOFlagsKnown};
            std::memcpy(info, pair, sizeof pair);
            return kErrNone;
        }
        default:
            return kErrParam;
    }
}
