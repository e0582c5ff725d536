// What the pixel-format codecs (CMYK, sixteen-deep, r408/v408, RGB to '2vuy') share: the destination's
// pixel format and top-left pixel, the row bytes of their stored rows, and the check that the rows a frame
// reads lie inside the data it was given.
#pragma once

#include <cstdint>

#include "host/interfaces/imagecodec_types.h"

// The destination's pixel-format code, or its pixel size when the code is 0.
inline OSType PixelFormatOfDestination(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

// The destination pixel of the destination rectangle's top-left corner, rows `rowBytes` apart (null
// without pixels).
inline Ptr DestinationTopLeft(const CodecDecompressParams& p, int32_t rowBytes) {
    const PixMap& pm = p.dstPixMap;
    if (pm.baseAddr == nullptr) return nullptr;
    return pm.baseAddr + static_cast<intptr_t>(p.dstRect.top - pm.bounds.top) * rowBytes +
           static_cast<intptr_t>(p.dstRect.left - pm.bounds.left) * (pm.pixelSize >> 3);
}

// Row bytes of stored rows: the description's data size divided by its height, or packed rows of
// width x bytesPerPixel when that gives 0.
inline int32_t StoredRowBytes(int32_t dataSize, int32_t width, int32_t height, int32_t bytesPerPixel) {
    const int32_t r = height != 0 ? dataSize / height : 0;
    return r != 0 ? r : width * bytesPerPixel;
}

// Whether a row read through a data-loading procedure, which is asked for rowBytes at a time, holds the
// `rowReadBytes` bytes from `leftBytes` on that the row reads.
inline bool LoadedRowHoldsPixels(int64_t rowBytes, int64_t leftBytes, int64_t rowReadBytes) {
    return leftBytes >= 0 && leftBytes + rowReadBytes <= rowBytes;
}

// Whether rows [firstRow, firstRow + rows) of `rowBytes` each, of which `rowReadBytes` bytes from
// `leftBytes` on are read, lie inside `bufferSize` bytes. A buffer size of 0 or below is not known and
// passes, as does a frame read through a data-loading procedure (the caller does not ask then).
inline bool StoredRowsFit(int64_t firstRow, int64_t rows, int64_t rowBytes, int64_t leftBytes,
                          int64_t rowReadBytes, int32_t bufferSize) {
    if (rows <= 0 || rowReadBytes <= 0) return true;
    if (firstRow < 0 || leftBytes < 0 || rowBytes <= 0) return false;
    if (bufferSize <= 0) return true;
    const int64_t end = (firstRow + rows - 1) * rowBytes + leftBytes + rowReadBytes;
    return end <= bufferSize;
}
