// The GIF decompressor's instance record, its spool and output state, and its routines
// (gif_decompress_routines.cpp: the component calls and the frame's parser; gif_lzw.cpp: the spool, the
// LZW decoder, the pixel writers and the row order).
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

// The spool's first buffer size.
inline constexpr int32_t kGIFSpoolSize = 8448;
// Entries of each LZW table (12-bit codes).
inline constexpr int kGIFTableSize = 4096;
// Bytes of the LZW string stack.
inline constexpr int kGIFStackSize = 4100;
// What a pixel writer answers once the last row of the image is complete: the image is done.
inline constexpr VYStatus kGIFImageDone = -999;

// A 1-bit map the codec owns (the kept mask, the save mask) or a buffer of saved destination pixels.
struct GIFBits {
    Ptr base = nullptr;
    int32_t rowBytes = 0;
    Rect bounds{};
    int16_t pixelSize = 0;  // the save buffer's pixels; 1 for the masks
};

// A run of mask bits being written: the current 16-bit word, the first word of the current row, the bit of
// the frame's left edge, the bit being written and the bits gathered for the current word.
struct GIFMaskCursor {
    Ptr pointer = nullptr;
    Ptr rowStart = nullptr;
    int32_t rowBytes = 0;
    uint16_t startBit = 0;
    uint16_t currentBit = 0;
    uint16_t accumulator = 0;
};

struct GIFDecompressorGlobals {
    ComponentInstance self = nullptr;
    RemapTableHandle remapTable = nullptr;
    CTabHandle colorTable = nullptr;  // the image description's, fetched once
    GIFMaskCursor mask;               // the host's mask bitmap, while a frame writes it
    PixMapPtr hostMask = nullptr;     // the caller's mask bitmap for this frame, or none
    GIFBits keptMask;                 // opaque pixels of earlier keeping frames
    GIFBits saveBuffer;               // destination pixels under a reverting frame
    Ptr savePointer = nullptr;
    Ptr saveRowStart = nullptr;
    GIFBits saveMask;  // one bit per saved pixel
    GIFMaskCursor saveMaskCursor;
    Boolean previousFrameRestores = 0;
    Boolean thisFrameRestores = 0;
    Boolean savePerPixel = 0;
    ICMProgressProcPtr progressProc = nullptr;
    RefConType progressRefCon = 0;
    uint8_t stack[kGIFStackSize] = {};
    // Beyond the record's documented fields: whether the remap table was last made from a frame's local
    // colour table (a later frame without one goes back to the description's colours), the device whose
    // depth the remap entries are made for, and the 1-bit colour table the mask maps are drawn with.
    Boolean remapFromLocalTable = 0;
    GDHandle remapDevice = nullptr;
    CTabHandle maskTable = nullptr;
    // The part of the screen the last image covered when it is to be cleared before the next is drawn
    // (its disposal 2, restore to the background: the screen under the images, which is transparent).
    Boolean clearBeforeNext = 0;
    int32_t clearLeft = 0, clearTop = 0, clearWidth = 0, clearHeight = 0;
};

// The spool through which the compressed data is read. `sourceLeft` counts what is left of the data when its
// size is known (`sized`); without a data-loading procedure it bounds what may still be read at the source.
struct GIFSpooler {
    uint8_t* buffer = nullptr;
    int32_t valid = 0;
    int32_t size = 0;
    Ptr source = nullptr;
    int64_t sourceLeft = 0;
    bool sized = false;
    ICMDataProcPtr dataProc = nullptr;
    RefConType dataRefCon = 0;
    GIFDecompressorGlobals* instance = nullptr;
    bool ended = false;  // the terminating zero-length data sub-block has been read
};

struct GIFOutputState {
    uint8_t* current = nullptr;      // destination pixel being written
    uint8_t* frameOrigin = nullptr;  // the frame's top-left destination pixel
    uint16_t width = 0;
    uint16_t height = 0;
    // The part of the image that lies on the screen: its first shownWidth columns of its first shownHeight
    // rows (images are placed at offsets of 0 or more, so only their right and bottom can be cut off).
    uint16_t shownWidth = 0;
    uint16_t shownHeight = 0;
    int32_t column = 0;  // of the next pixel in its row
    int32_t rowBytes = 0;
    int32_t pixelsLeftInRow = 0;  // pixels still to write in the current row
    uint16_t row = 0;
    uint16_t pass = 0;
    uint16_t rowsCompleted = 0;
    int32_t lookAhead = 0;
    bool interlaced = false;
};

// Component calls (gif_decompress_routines.cpp).
VYStatus GIF_CDOpen(GIFDecompressorGlobals*, ComponentInstance self);
VYStatus GIF_CDClose(GIFDecompressorGlobals* g, ComponentInstance self);
VYStatus GIF_CDVersion(GIFDecompressorGlobals*);
VYStatus GIF_CDGetCodecInfo(GIFDecompressorGlobals* g, CodecInfo* info);
VYStatus GIF_CDPreDecompress(GIFDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus GIF_CDBandDecompress(GIFDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus GIF_CDBusy(GIFDecompressorGlobals*, ImageSequence seq);
VYStatus GIF_CDGetCompressedImageSize(GIFDecompressorGlobals*, ImageDescriptionHandle desc, Ptr data,
                                      int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* dataSize);
VYStatus GIF_CDGetSimilarity(GIFDecompressorGlobals*, PixMapHandle src, const Rect* srcRect,
                             ImageDescriptionHandle desc, Ptr data, Fixed* similarity);
VYStatus GIF_CDTrimImage(GIFDecompressorGlobals*, ImageDescriptionHandle desc, Ptr inData,
                         int32_t inBufferSize, ICMDataProcRecord* dataProc, Ptr outData,
                         int32_t outBufferSize, ICMFlushProcRecord* flushProc, Rect* trimRect,
                         ICMProgressProcRecord* progressProc);

// The spool and the decoder (gif_lzw.cpp).

// Makes `count` bytes available at *readPointer, plainly or from data sub-blocks (whose length bytes are
// left out). kErrCodecBadData for a read pointer past the valid bytes, or (without a data-loading
// procedure) for a read past the data; kErrMemFull when the buffer cannot grow; the procedure's status.
VYStatus SpoolerRead(GIFSpooler* spool, uint8_t** readPointer, int32_t count, bool subBlocks);

// Reads one byte in plain mode.
VYStatus SpoolerReadByte(GIFSpooler* spool, uint8_t** readPointer, uint8_t* value);

// Reads past the rest of an image's data sub-blocks, through the zero-length one, and empties the buffer: the
// next read in plain mode takes the byte after them.
VYStatus SpoolerEndSubBlocks(GIFSpooler* spool, uint8_t** readPointer);

// Whether the data may hold another byte after what has been read: false when its size is known and used up,
// or (with a data-loading procedure) unknown.
bool SpoolerMayHoldMore(const GIFSpooler& spool);

// What the decoder needs besides the spool: the destination layout, the 256 destination pixel values of
// the colour indices (in the destination's byte order), and the frame's transparent index (-1: none).
struct GIFDecodeTarget {
    int16_t pixelSize = 0;
    const uint32_t* pixels = nullptr;
    int transparentIndex = -1;
};

// Decodes the image's LZW data from the minimum code size on into the rows of `out`. 0 at the end code or
// once the last row is complete; kErrCodecBadData for malformed codes; a spool, progress or allocation
// status.
VYStatus DecodeGIFImage(GIFDecompressorGlobals* g, GIFSpooler* spool, uint8_t** readPointer,
                        GIFOutputState* out, const GIFDecodeTarget& target);
