// The TIFF decompressor's data spooler. Reads of at most 32,768 bytes hand out pointers into the host's
// data; a larger read through a data-loading procedure is gathered into a spool buffer, which then serves
// every later read of the band: the bytes still unread at a read move to its front, the rest is fetched in
// pieces of at most 32,768 bytes.
#include <cstdint>
#include <cstdlib>

#include "codecs/image/tiff/tiff_decompress_routines.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

intptr_t Distance(const void* from, const void* to) {
    return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from));
}

// Fills k bytes at target from the source pointer, through the procedure, in pieces of at most 32,768.
VYStatus Fill(TIFFSpooler* s, Ptr target, int32_t k) {
    while (k > 0) {
        const int32_t piece = k < kTIFFMostDirectRead ? k : kTIFFMostDirectRead;
        s->position += static_cast<uint32_t>(Distance(s->dataPtr, s->source));
        s->dataPtr = s->source;
        if (s->dataProc) {
            if (VYStatus err = s->dataProc(&s->dataPtr, piece, s->dataRefCon)) return err;
        } else if (s->bounded &&
                   (Distance(s->begin, s->dataPtr) < 0 || Distance(s->dataPtr, s->end) < piece)) {
            return kErrCodecBadData;
        }
        s->source = s->dataPtr;
        BlockMoveData(s->source, target, piece);
        target += piece;
        s->source += piece;
        k -= piece;
    }
    return kErrNone;
}

// Moves the host's data stream from the data pointer by distance: a synchronising call, then the move.
VYStatus MoveStream(TIFFSpooler* s, int32_t distance) {
    if (VYStatus err = s->dataProc(&s->dataPtr, 0, s->dataRefCon)) return err;
    return s->dataProc(nullptr, distance, s->dataRefCon);
}

}  // namespace

void SpoolerInit(TIFFSpooler* s, const CodecDecompressParams* p) {
    *s = TIFFSpooler{};
    s->dataPtr = p->data;
    s->dataProc = p->dataProcRecord.dataProc;
    s->dataRefCon = p->dataProcRecord.dataRefCon;
    if (s->dataProc) return;
    int32_t size = p->bufferSize;
    if (size <= 0) {
        // No size and no procedure: the description's data size is the only bound there is.
        ImageDescriptionFields f{};
        if (p->imageDescription && GetImageDescriptionFields(p->imageDescription, &f) == kErrNone &&
            f.dataSize > 0)
            size = f.dataSize;
    }
    if (size > 0) {
        s->begin = p->data;
        s->end = p->data + size;
        s->bounded = true;
    }
}

void SpoolerDispose(TIFFSpooler* s) {
    std::free(s->spool);
    s->spool = nullptr;
    s->spoolCapacity = s->spoolLength = 0;
    s->spoolValid = false;
}

VYStatus SpoolerRead(TIFFSpooler* s, Ptr* cursor, int32_t size) {
    if (size < 0) return kErrCodecBadData;
    if (!s->spool) {
        Ptr at = *cursor ? *cursor : s->dataPtr;
        if (size > kTIFFMostDirectRead && s->dataProc) {
            auto* buffer = static_cast<Ptr>(std::calloc(static_cast<size_t>(size), 1));
            if (!buffer) return kErrMemFull;
            s->spool = buffer;
            s->spoolCapacity = s->spoolLength = size;
            s->source = at;
            s->spoolValid = false;
            if (VYStatus err = Fill(s, s->spool, size)) return err;
            *cursor = s->spool;
            s->spoolValid = true;
            return kErrNone;
        }
        s->position += static_cast<uint32_t>(Distance(s->dataPtr, at));
        s->dataPtr = at;
        if (s->dataProc) {
            if (VYStatus err = s->dataProc(&s->dataPtr, size, s->dataRefCon)) return err;
        } else if (s->bounded &&
                   (Distance(s->begin, s->dataPtr) < 0 || Distance(s->dataPtr, s->end) < size)) {
            return kErrCodecBadData;
        }
        *cursor = s->dataPtr;
        return kErrNone;
    }
    Ptr at = *cursor ? *cursor : (s->spoolValid ? s->spool + s->spoolLength : s->spool);
    intptr_t keep = 0;
    if (s->spoolValid) {
        keep = Distance(at, s->spool + s->spoolLength);
        if (keep < 0 || keep > s->spoolLength) return kErrCodecAborted;
    }
    if (size > s->spoolCapacity) {
        auto* buffer = static_cast<Ptr>(std::calloc(static_cast<size_t>(size), 1));
        if (!buffer) return kErrMemFull;
        if (s->spoolValid) BlockMoveData(s->spool, buffer, s->spoolCapacity);
        at = buffer + Distance(s->spool, at);
        std::free(s->spool);
        s->spool = buffer;
        s->spoolCapacity = size;
    }
    if (keep > 0) BlockMoveData(at, s->spool, static_cast<Size>(keep));
    if (size >= keep) {
        s->spoolLength = size;
        // Until the fill succeeds only the kept bytes are valid.
        s->spoolValid = false;
        if (VYStatus err = Fill(s, s->spool + keep, size - static_cast<int32_t>(keep))) return err;
    } else {
        s->spoolLength = static_cast<int32_t>(keep);
    }
    *cursor = s->spool;
    s->spoolValid = true;
    return kErrNone;
}

VYStatus SpoolerSeek(TIFFSpooler* s, Ptr* cursor, uint32_t target) {
    if (!s->spool) {
        Ptr at = *cursor ? *cursor : s->dataPtr;
        const auto distance =
            static_cast<int32_t>(target - (s->position + static_cast<uint32_t>(Distance(s->dataPtr, at))));
        if (distance == 0) {
            *cursor = at;
            return kErrNone;
        }
        s->position += static_cast<uint32_t>(Distance(s->dataPtr, at));
        s->dataPtr = at;
        Ptr moved;
        if (s->dataProc) {
            if (VYStatus err = MoveStream(s, distance)) return err;
            moved = s->dataPtr;
        } else {
            if (s->bounded && (target > static_cast<uint32_t>(Distance(s->begin, s->end))))
                return kErrCodecBadData;
            moved = s->bounded ? s->begin + target : at + distance;
            s->dataPtr = moved;
        }
        s->position = target;
        *cursor = moved;
        return kErrNone;
    }
    if (!s->source) s->source = s->dataPtr;
    const auto distance =
        static_cast<int32_t>(target - (s->position + static_cast<uint32_t>(Distance(s->dataPtr, s->source))));
    if (distance == 0) {
        *cursor = s->spool + s->spoolLength;
        return kErrNone;
    }
    s->position += static_cast<uint32_t>(Distance(s->dataPtr, s->source));
    s->dataPtr = s->source;
    VYStatus err = kErrNone;
    if (s->dataProc) err = MoveStream(s, distance);
    if (err == kErrNone) {
        s->position = target;
        s->source = s->dataPtr;
    }
    *cursor = s->spool;
    s->spoolValid = false;
    return err;
}
