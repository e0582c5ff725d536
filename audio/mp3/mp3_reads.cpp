#include "audio/mp3/mp3_reads.h"

#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"

OSErr Mp3ReadData(DataHandler dh, void* buffer, SInt64 offset, SInt32 size) {
    if (!dh || offset < 0 || size < 0 || (size > 0 && !buffer)) return kErrParam;
    if (size == 0) return noErr;
    const wide at{static_cast<int32_t>(offset >> 32), static_cast<uint32_t>(offset)};
    const ComponentResult r =
        DataHScheduleData64(dh, static_cast<Ptr>(buffer), &at, size, 0, nullptr, nullptr);
    if (r != kErrBadComponentSelector) return static_cast<OSErr>(r);
    if (at.hi != 0) return kErrBadComponentSelector;
    return static_cast<OSErr>(DataHScheduleData(dh, static_cast<Ptr>(buffer), static_cast<SInt32>(at.lo),
                                                size, 0, nullptr, nullptr));
}

OSErr Mp3GetDataSize(DataHandler dh, SInt64* size) {
    if (!dh || !size) return kErrParam;
    *size = 0;
    wide big{0, 0};
    ComponentResult r = DataHGetFileSize64(dh, &big);
    if (r == noErr) {
        *size = (static_cast<SInt64>(big.hi) << 32) | big.lo;
        return noErr;
    }
    if (r != kErrBadComponentSelector) return static_cast<OSErr>(r);
    SInt32 small = 0;
    r = DataHGetFileSize(dh, &small);
    if (r == noErr) *size = small;
    return static_cast<OSErr>(r);
}
