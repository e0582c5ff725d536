// The FLC animation encoders: a whole frame as byte runs, a frame against the previous one as word
// deltas, the chunk choice between them (black, byte-run, word-delta, copy), and the size of the buffer
// that holds the worst case of each. Plain records and pixel pointers; nothing here knows of files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flc {

// Chunk types written inside a frame.
inline constexpr uint16_t kPaletteChunk = 4;    // 256-colour palette
inline constexpr uint16_t kWordDeltaChunk = 7;  // lines of word packets against the previous frame
inline constexpr uint16_t kBlackChunk = 13;     // every pixel colour 0
inline constexpr uint16_t kByteRunChunk = 15;   // the whole frame in byte runs
inline constexpr uint16_t kCopyChunk = 16;      // the pixels as they are

inline constexpr size_t kFileHeaderSize = 128;
inline constexpr size_t kFrameHeaderSize = 16;
inline constexpr size_t kChunkHeaderSize = 6;
inline constexpr size_t kPaletteChunkSize = 778;  // header, packet count, skip, count, 256 x RGB
inline constexpr uint16_t kFileMagic = 0xAF12;
inline constexpr uint16_t kFrameMagic = 0xF1FA;
inline constexpr int kMaxPacket = 127;  // longest run or literal packet

// Bytes the encode buffer holds for an image of this size: the worst case of every encoding below.
// 0 when the size is not positive or the bound would not fit in 32 bits.
size_t EncodeBufferSize(int32_t width, int32_t height);

// An 8-bit image: `height` lines of `width` pixels, `rowBytes` apart.
struct Image8 {
    const uint8_t* pixels;
    int32_t rowBytes;
    int32_t width;
    int32_t height;
};

// The chunk data of each encoding (the 6-byte chunk header not included), into out[0, capacity).
// Each answers the number of bytes written, or SIZE_MAX when the capacity was too small (nothing
// past `capacity` is touched).
size_t EncodeByteRun(const Image8& frame, uint8_t* out, size_t capacity);
// `previous` has the frame's size; its rows are `previousRowBytes` apart.
size_t EncodeWordDelta(const Image8& frame, const uint8_t* previous, int32_t previousRowBytes, uint8_t* out,
                       size_t capacity);
size_t EncodeCopy(const Image8& frame, uint8_t* out, size_t capacity);

struct ChunkChoice {
    uint16_t type = 0;
    size_t size = 0;  // bytes of chunk data in the buffer
};

// The chunk of one frame, first match wins: black when `blackIsZero` and every pixel is 0 (no data);
// byte-run when `full`; else word-delta against `previous`; a copy replaces an encoding of width x height
// bytes or more. `full` is set after a black frame and cleared after a byte-run frame.
ChunkChoice EncodeFrame(const Image8& frame, const uint8_t* previous, int32_t previousRowBytes,
                        bool blackIsZero, bool* full, uint8_t* out, size_t capacity);

}  // namespace flc
