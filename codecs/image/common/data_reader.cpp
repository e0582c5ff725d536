/*
 * Gives decoders one way to read image bytes, whether they lie in memory or come through the
 * host's procedure. StillReaderBegin must come first; after it, takes and seeks keep the cursor
 * and the consumed count in step, and seeks work out their distance from that count.
 */
#include "codecs/image/common/data_reader.h"

#include <cstdint>

#include "host/core/status.h"

void StillReaderBegin(StillDataReader* r, Ptr data, int64_t size, const ICMDataProcRecord& proc) {
    r->cursor = data;
    r->start = data;
    r->dataProc = proc.dataProc;
    r->dataRefCon = proc.dataRefCon;
    r->consumed = 0;
    r->end = data && size > 0 ? data + size : data;
}

int64_t StillReaderLeft(const StillDataReader& r) {
    if (r.dataProc) return -1;
    if (!r.cursor || !r.end || r.end < r.cursor) return 0;
    return r.end - r.cursor;
}

VYStatus StillReaderTake(StillDataReader* r, int64_t n, const uint8_t** at) {
    if (n < 0 || n > INT32_MAX || uint64_t{r->consumed} + static_cast<uint64_t>(n) > UINT32_MAX)
        return kErrCodecBadData;
    // An empty read succeeds without calling the procedure, even at the end of the data.
    if (n == 0) {
        *at = reinterpret_cast<const uint8_t*>(r->cursor);
        return kErrNone;
    }
    if (r->dataProc) {
        // The procedure receives the cursor's address and may point it elsewhere, so *at is set
        // after the call.
        if (VYStatus err = r->dataProc(&r->cursor, static_cast<int32_t>(n), r->dataRefCon)) return err;
        if (!r->cursor) return kErrCodecBadData;
    } else if (StillReaderLeft(*r) < n) {
        return kErrCodecBadData;
    }
    *at = reinterpret_cast<const uint8_t*>(r->cursor);
    r->cursor += n;
    // Reached only on success, so a failed take leaves the count unchanged.
    r->consumed += static_cast<uint32_t>(n);
    return kErrNone;
}

VYStatus StillReaderSeek(StillDataReader* r, int64_t offset) {
    if (offset < 0 || offset > UINT32_MAX) return kErrCodecBadData;
    const int64_t delta = offset - int64_t{r->consumed};
    if (delta == 0) return kErrNone;
    if (delta < INT32_MIN || delta > INT32_MAX) return kErrCodecBadData;
    if (r->dataProc) {
        if (VYStatus err = r->dataProc(&r->cursor, 0, r->dataRefCon)) return err;
        if (VYStatus err = r->dataProc(nullptr, static_cast<int32_t>(delta), r->dataRefCon)) return err;
    } else {
        // In memory the cursor stands `consumed` bytes past the first byte.
        if (!r->start || !r->end || offset > r->end - r->start) return kErrCodecBadData;
        r->cursor = r->start + offset;
    }
    r->consumed = static_cast<uint32_t>(offset);
    return kErrNone;
}
