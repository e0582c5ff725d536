// The reader of compressed image data that the Targa, SGI and Photoshop decompressors share: a cursor over
// the image's bytes, the host's data-loading procedure (or none: the whole image lies in memory), the count
// of bytes consumed since the image's first byte and the end of the in-memory data. Every read and skip is
// checked against that end before the cursor moves, by differences, so no address is formed past it and
// no sum can wrap.
#pragma once

#include <cstdint>

#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

struct StillDataReader {
    Ptr cursor = nullptr;  // the next unread byte
    ICMDataProcPtr dataProc = nullptr;
    RefConType dataRefCon = 0;
    uint32_t consumed = 0;  // bytes read or skipped since the image's first byte
    Ptr start = nullptr;    // the image's first byte (in-memory data)
    Ptr end = nullptr;      // just past the last in-memory byte; equal to start (or null): none readable
};

// Points the reader at the image's first byte. `size` is the count of in-memory bytes at `data`; 0 (or
// less) leaves nothing readable without a data-loading procedure.
void StillReaderBegin(StillDataReader* r, Ptr data, int64_t size, const ICMDataProcRecord& proc);

// n bytes made available at the cursor and passed over; *at points at them. Without a procedure, a read
// past the end is kErrCodecBadData; with one, the procedure's status, before the bytes are used.
VYStatus StillReaderTake(StillDataReader* r, int64_t n, const uint8_t** at);

// Moves the reader to the absolute offset from the image's first byte, forward or back. Without a
// procedure the cursor moves (before the first byte, or past the end: kErrCodecBadData); with one, the
// procedure is told where the cursor stands (a count of 0) and then moved by the difference (its
// null-pointer form). Moving to where the reader stands does nothing.
VYStatus StillReaderSeek(StillDataReader* r, int64_t offset);

// Bytes that can still be read in memory (the data's end less the cursor); -1 with a procedure.
int64_t StillReaderLeft(const StillDataReader& r);
