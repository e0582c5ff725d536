// The Sorenson Video codec kit: the SVQ1 decoder and encoder and the SVQ3 decoder, as the Sorenson
// Video components call them, over the system's codec library (libavcodec's svq1 and svq3 coders) and
// its scaler. The kit's results are its own: 0 is success and the negative results below are what the
// components map to host status codes (the SVQ3 objects answer 0, or 6 for data they cannot read).
//
// Frames decoded by the SVQ1 decoder are kept in the 4:1:0 planar form that the 'syv9' transfer codec
// reads: a header of five big-endian words (luma offset, luma row bytes, first chroma offset, chroma row
// bytes, second chroma offset; offsets from the header's first byte), then the planes, each sample a
// big-endian 16-bit word holding an 8-bit value.
//
// Threads: every kit object belongs to the one instance that made it, which calls it one call at a time.
// The decoder and encoder tables are shared; the kit itself keeps nothing else between objects.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Results of the SVQ1 coders ----
inline constexpr int32_t kSVResultOK = 0;
inline constexpr int32_t kSVResultMemory = -1;    // an allocation failed
inline constexpr int32_t kSVResultBadData = -2;   // the frame cannot be read
inline constexpr int32_t kSVResultNoFrame = -3;   // nothing was decoded or coded
inline constexpr int32_t kSVResultBadDepth = -4;  // a source the converters do not take
inline constexpr int32_t kSVResultParam = -5;     // a size or pointer out of range
inline constexpr int32_t kSVResultNoCoder = -6;   // the system's library or its coder is missing

// ---- Shared blocks ----
void* SVAllocSharedPtrClearFunc(size_t size);  // zero-filled, or nullptr
void SVFreePtrFunc(void* block);
void* SVAllocPtrClearAlignedFunc(size_t size, size_t alignment);  // zero-filled, or nullptr
void SVFreePtrAlignedFunc(void* block);

// ---- SVQ1 decoding ----

// The decoder tables all decoders of a process share: the system's decoder, found once.
struct SVDecTables;
SVDecTables* DecTablesBegin(int32_t version);  // nullptr when the system's svq1 decoder is missing
void DecTablesClose(SVDecTables* tables);

// The frame buffers, held by display number, and the numbers of the frame being decoded.
inline constexpr int32_t kSVDecodeBuffers = 2;
struct SVDecodeMemory {
    int32_t displayNumber;  // in: the buffer the next DecompressFrame decodes into
    int32_t frameCounter;   // in: the frame counter before that frame
    int32_t rowBytes;       // of each frame buffer, so that rowBytes x (padded height - 3) holds it all
    int32_t lumaWidth, lumaHeight, chromaWidth, chromaHeight;  // of the planes, in samples
    uint8_t* buffers[kSVDecodeBuffers];  // each rowBytes x padded height bytes
};
// The frame buffer that holds the frame of `displayNumber`.
uint8_t* SVFrameBuffer(const SVDecodeMemory* memory, int32_t displayNumber);
int32_t AllocateDecodeMemory(SVDecodeMemory** memory, int32_t lumaWidth, int32_t lumaHeight, int32_t chromaWidth,
                             int32_t chromaHeight, int32_t paddedHeight);
void FreeDecodeMemory(SVDecodeMemory* memory);

struct SVDecompressContext;
int32_t DecompressFrameBegin(SVDecompressContext** context, int32_t paddedWidth, int32_t paddedHeight,
                             int32_t lumaWidth, int32_t chromaWidth, SVDecTables* tables);
void DecompressFrameClose(SVDecompressContext* context);

// The display number of the frame at `frame` (its decode order: SVQ1 frames are shown as they come);
// *frameCounter advances for the next frame.
int32_t GetImageDisplayNum(const uint8_t* frame, int32_t* frameCounter);

// A frame to decode: its bytes and their count (0: not known).
struct SVCompressedBuffer {
    const uint8_t* data;
    int32_t size;
    int32_t reserved;
};
// Decodes the frame into the buffer of memory->displayNumber.
int32_t DecompressFrame(SVDecompressContext* context, SVDecodeMemory* memory, const SVCompressedBuffer* frame);

// The frame's length in bytes, 0 when it cannot be measured (the frame does not say it: always 0).
int32_t BSWalk(const uint8_t* frame, int32_t width, int32_t height);
