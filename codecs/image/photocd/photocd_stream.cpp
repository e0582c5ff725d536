// The Photo CD decompressor's stream service: skipping and reading the pack in place or through the
// host's data-loading procedure, the Base rows read from a second position of the stream, and the
// sources the residual decoders take their bytes from.
#include <algorithm>
#include <climits>
#include <cstring>

#include "codecs/image/photocd/photocd_records.h"
#include "host/core/status.h"

namespace {

// Supplies the decoders with bytes while keeping inst->position in step with the stream. SuckBytes
// and ReadBytes run forward from the current position, in memory when there is no dataProc and
// through it otherwise. ReadBaseData and ReadErrData go elsewhere in the stream through skipProc
// and come back, so on success position is right again without being touched. PlaneTake hands out
// residual bytes from memory, from the stream or from a window that PlaneRefillWindow fills with
// ReadErrData.
constexpr Fixed kProgressStep = 4096;

// Each call passes the same fraction, 4096 / 65536 = 1/16, not a growing one. A nonzero answer
// ends the operation; a missing record or procedure lets it go on.
VYStatus Progress(const ICMProgressProcRecord* progress) {
    if (progress && progress->progressProc &&
        progress->progressProc(kCodecProgressUpdatePercent, kProgressStep, progress->progressRefCon))
        return kErrCodecProgressAbort;
    return kErrNone;
}

// The skip procedure, called as the host's procedure is.
VYStatus Skip(PhotoCDInstance* inst, Ptr* pointer, int32_t count) {
    return inst->skipProc(pointer, count, inst->skipRefCon);
}

}  // namespace

// Without a dataEnd the length is unknown and INT32_MAX lets any count through; a null or overrun
// dataPtr gives 0, so a positive count is refused.
int32_t BytesInMemory(const PhotoCDInstance* inst) {
    if (!inst->dataEnd) return INT32_MAX;
    if (!inst->dataPtr || inst->dataPtr > inst->dataEnd) return 0;
    return static_cast<int32_t>(std::min<ptrdiff_t>(inst->dataEnd - inst->dataPtr, INT32_MAX));
}

VYStatus SuckBytes(PhotoCDInstance* inst, int32_t count, const ICMProgressProcRecord* progress) {
    if (count == 0) return kErrNone;
    if (count < 0) return kErrCodecBadData;
    if (VYStatus err = Progress(progress)) return err;
    if (!inst->dataProc) {
        // The pack lies in memory: a skip never leaves it.
        if (count > BytesInMemory(inst)) return kErrCodecBadData;
        inst->position += count;
        inst->dataPtr += count;
        return kErrNone;
    }
    // Counted once here for both ways of skipping; the reading loop below must not add to it
    // again.
    inst->position += count;
    if (inst->dataProc(&inst->dataPtr, 0, inst->dataRefCon) == kErrNone &&
        inst->dataProc(nullptr, count, inst->dataRefCon) == kErrNone)
        return kErrNone;
    // The host cannot move its stream: skip by reading.
    const int32_t size = inst->bufferSize;
    while (count >= size) {
        if (inst->dataProc(&inst->dataPtr, size, inst->dataRefCon)) return kErrCodecAborted;
        inst->dataPtr += size;
        count -= size;
        if (VYStatus err = Progress(progress)) return err;
    }
    if (count > 0) {
        if (inst->dataProc(&inst->dataPtr, count, inst->dataRefCon)) return kErrCodecAborted;
        inst->dataPtr += count;
    }
    return kErrNone;
}

VYStatus ReadBytes(PhotoCDInstance* inst, int32_t count, void* destination,
                const ICMProgressProcRecord* progress) {
    if (count == 0) return kErrNone;
    if (count < 0) return kErrCodecBadData;
    if (VYStatus err = Progress(progress)) return err;
    auto* out = static_cast<uint8_t*>(destination);
    if (!inst->dataProc) {
        if (count > BytesInMemory(inst)) return kErrCodecBadData;
        std::memcpy(out, inst->dataPtr, static_cast<size_t>(count));
        inst->dataPtr += count;
        inst->position += count;
        return kErrNone;
    }
    inst->position += count;
    const int32_t size = inst->bufferSize;
    // Strictly greater, so 1 to size bytes are left for the read after the loop: 10000 with a
    // buffer of 4096 goes as 4096, 4096 and 1808.
    while (count > size) {
        if (inst->dataProc(&inst->dataPtr, size, inst->dataRefCon)) return kErrCodecAborted;
        std::memcpy(out, inst->dataPtr, static_cast<size_t>(size));
        inst->dataPtr += size;
        out += size;
        count -= size;
        if (VYStatus err = Progress(progress)) return err;
    }
    if (inst->dataProc(&inst->dataPtr, count, inst->dataRefCon)) return kErrCodecAborted;
    std::memcpy(out, inst->dataPtr, static_cast<size_t>(count));
    inst->dataPtr += count;
    return kErrNone;
}

// Fills destination with count bytes from baseReadPosition, then moves that position on by step
// only, so successive calls overlap by count - step bytes. With count 4608 and step 2304, a
// following call needs just 2304 new bytes if the carry holds the whole overlap.
VYStatus ReadBaseData(PhotoCDInstance* inst, uint8_t* destination, int32_t count, int32_t step) {
    if (count < 0 || step < 0 || step > count) return kErrCodecBadData;
    uint8_t* out = destination;
    int32_t carried = 0;
    if (inst->carryCount > 0 && inst->residual) {
        carried = std::min<int32_t>(inst->carryCount, count);
        std::memcpy(out, inst->residual->carry, static_cast<size_t>(carried));
        out += carried;
        // Emptied before the stream is touched: if a skip fails, baseReadPosition has not moved
        // and the next call reads everything afresh.
        inst->carryCount = 0;
    }
    const int32_t from = inst->baseReadPosition + carried;
    const int32_t need = count - carried;
    if (Skip(inst, &inst->dataPtr, 0) || Skip(inst, nullptr, from - inst->position)) return kErrCodecAborted;
    if (need > 0) {
        if (Skip(inst, &inst->dataPtr, need)) return kErrCodecAborted;
        std::memcpy(out, inst->dataPtr, static_cast<size_t>(need));
        inst->dataPtr += need;
    }
    // The bytes past the first step are kept, so the next call reads only new ones.
    if (inst->residual) {
        const int32_t keep = std::min(count - step, kPCDCarrySize);
        if (keep > 0) std::memcpy(inst->residual->carry, destination + step, static_cast<size_t>(keep));
        inst->carryCount = static_cast<int16_t>(std::max(keep, 0));
    }
    if (Skip(inst, &inst->dataPtr, 0) || Skip(inst, nullptr, inst->position - (from + need)))
        return kErrCodecAborted;
    inst->baseReadPosition += step;
    return kErrNone;
}

VYStatus ReadErrData(PhotoCDInstance* inst, int32_t position, uint8_t* destination, int32_t count) {
    if (count < 0) return kErrCodecBadData;
    // Signed, so the plane may lie before or after the current position. At 2000, reading 300
    // bytes from 5000 skips 3000 ahead and then 3300 back.
    const int32_t offset = position - inst->position;
    if (Skip(inst, &inst->dataPtr, 0) || Skip(inst, nullptr, offset)) return kErrCodecAborted;
    // At least 1, since a bufferSize of 0 would keep the loop from ending.
    const int32_t size = std::max(inst->bufferSize, 1);
    int32_t left = count;
    while (left > 0) {
        const int32_t n = std::min(left, size);
        if (Skip(inst, &inst->dataPtr, n)) return kErrCodecAborted;
        std::memcpy(destination, inst->dataPtr, static_cast<size_t>(n));
        inst->dataPtr += n;
        destination += n;
        left -= n;
    }
    if (Skip(inst, &inst->dataPtr, 0) || Skip(inst, nullptr, -(offset + count))) return kErrCodecAborted;
    return kErrNone;
}

// Gives skipProc the shape of a data procedure, with the instance as refCon; position moves only
// when the skip succeeds.
VYStatus StreamDataProc(Ptr* pointer, int32_t count, RefConType refCon) {
    auto* inst = reinterpret_cast<PhotoCDInstance*>(refCon);
    if (Skip(inst, pointer, count)) return kErrCodecAborted;
    inst->position += count;
    return kErrNone;
}

// Loads nothing: a request with a pointer succeeds and leaves dataPtr as it is, and only the
// null-pointer form moves it on. position is not touched.
VYStatus NillDataProc(Ptr* pointer, int32_t count, RefConType refCon) {
    auto* inst = reinterpret_cast<PhotoCDInstance*>(refCon);
    if (!pointer) inst->dataPtr += count;
    return kErrNone;
}

VYStatus PlaneRefillWindow(PlaneSource* s) {
    const int32_t unread = static_cast<int32_t>(s->end - s->cur);
    if (unread > 0 && s->cur != s->window) std::memmove(s->window, s->cur, static_cast<size_t>(unread));
    s->cur = s->window;
    s->end = s->window + unread;
    // left counts the bytes not yet taken, the unread ones in the window among them, so left -
    // unread is what must still come from the stream. With a window of 4096, 100 unread and left
    // at 1000, fill is min(3996, 900) = 900.
    const int32_t fill = std::min(s->windowSize - unread, s->left - unread);
    if (fill <= 0) return kErrNone;
    if (VYStatus err = ReadErrData(s->instance, s->nextPosition, s->window + unread, fill)) return err;
    s->nextPosition += fill;
    s->end += fill;
    return kErrNone;
}

// May give fewer bytes than wanted: a window is refilled only once it is empty, so a caller that
// needs more has to call again. For a positive want, *got of 0 without an error means there is
// nothing more to take.
VYStatus PlaneTake(PlaneSource* s, uint8_t* dst, int32_t want, int32_t* got) {
    *got = 0;
    int32_t n = std::min(want, s->left);
    if (n <= 0) return kErrNone;
    switch (s->kind) {
        case PlaneSource::kMemory:
            n = static_cast<int32_t>(std::min<ptrdiff_t>(n, s->end - s->cur));
            if (n <= 0) return kErrNone;
            std::memcpy(dst, s->cur, static_cast<size_t>(n));
            s->cur += n;
            break;
        case PlaneSource::kStream: {
            PhotoCDInstance* inst = s->instance;
            if (StreamDataProc(&inst->dataPtr, n, reinterpret_cast<RefConType>(inst)))
                return kErrCodecAborted;
            std::memcpy(dst, inst->dataPtr, static_cast<size_t>(n));
            inst->dataPtr += n;
            break;
        }
        case PlaneSource::kWindow:
            if (s->cur == s->end)
                if (VYStatus err = PlaneRefillWindow(s)) return err;
            n = static_cast<int32_t>(std::min<ptrdiff_t>(n, s->end - s->cur));
            if (n <= 0) return kErrNone;
            std::memcpy(dst, s->cur, static_cast<size_t>(n));
            s->cur += n;
            break;
    }
    s->left -= n;
    *got = n;
    return kErrNone;
}
