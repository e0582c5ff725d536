// The MLZ byte stream: tokens of literal runs and copies of earlier output, with no header, checksum or
// end marker (the decompressed size travels beside the stream).
//
//   first byte   length  meaning
//   1nnnnnnn     1+n+1   literal run: the next n + 1 bytes (1 to 128)
//   01llllll dd  3       long copy: length l + 4 (4 to 67), distance (16-bit big-endian field) + 1
//   00llllhh d   2       short copy: length l + 3 (3 to 18), distance (hh * 256 + d) + 1 (1 to 1,024)
//
// A copy takes its bytes from the output already produced, `distance` bytes back, one byte after the other,
// so it may overlap what it produces (distance 1 repeats the last byte).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"

inline constexpr size_t kMLZLongestLiteralRun = 128;
inline constexpr size_t kMLZShortestShortCopy = 3;
inline constexpr size_t kMLZLongestShortCopy = 18;
inline constexpr size_t kMLZFarthestShortCopy = 1024;
inline constexpr size_t kMLZShortestLongCopy = 4;
inline constexpr size_t kMLZLongestLongCopy = 67;
inline constexpr size_t kMLZFarthestLongCopy = 65536;
// What the compressor's buffer must hold beyond the source (a source that does not compress ends
// within this many bytes past its own size).
inline constexpr UInt32 kMLZCompressSlack = 132;

// Decodes tokens from source into exactly destinationSize bytes of destination. kErrNone; kErrUnimplemented
// (-4) when a token would produce more than destinationSize bytes (the output up to the previous token is
// written); kErrParam when a token runs past the end of the source or a copy reaches back before the start
// of the destination. Reads nothing when destinationSize is 0.
VYStatus MLZDecode(const uint8_t* source, size_t sourceSize, uint8_t* destination, size_t destinationSize);
