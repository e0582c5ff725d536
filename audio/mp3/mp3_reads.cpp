/*
 * Reads and sizes data through a data handler, trying the 64-bit call first and falling back to
 * the 32-bit one when the handler answers kErrBadComponentSelector.
 */
#include "audio/mp3/mp3_reads.h"

#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"

VYStatus Mp3ReadData(DataHandler dh, void* buffer, SInt64 offset, SInt32 size) {
    if (!dh || offset < 0 || size < 0 || (size > 0 && !buffer)) return kErrParam;
    if (size == 0) return kErrNone;
    // The offset is split into signed high and unsigned low halves: 0x100000010 gives hi 1, lo 16.
    const wide at{static_cast<int32_t>(offset >> 32), static_cast<uint32_t>(offset)};
    const VYStatus r =
        DataHScheduleData64(dh, static_cast<Ptr>(buffer), &at, size, 0, nullptr, nullptr);
    // Any other result, success or a real read error, is final; a retry would hide the error.
    if (r != kErrBadComponentSelector) return static_cast<VYStatus>(r);
    // The 32-bit call takes the low half alone, so a nonzero high half would read from the wrong
    // place.
    if (at.hi != 0) return kErrBadComponentSelector;
    return static_cast<VYStatus>(DataHScheduleData(dh, static_cast<Ptr>(buffer), static_cast<SInt32>(at.lo),
                                                size, 0, nullptr, nullptr));
}

VYStatus Mp3GetDataSize(DataHandler dh, SInt64* size) {
    if (!dh || !size) return kErrParam;
    *size = 0;
    wide big{0, 0};
    VYStatus r = DataHGetFileSize64(dh, &big);
    if (r == kErrNone) {
        *size = (static_cast<SInt64>(big.hi) << 32) | big.lo;
        return kErrNone;
    }
    if (r != kErrBadComponentSelector) return static_cast<VYStatus>(r);
    SInt32 small = 0;
    r = DataHGetFileSize(dh, &small);
    if (r == kErrNone) *size = small;
    return static_cast<VYStatus>(r);
}
