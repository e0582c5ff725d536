// VectorStreams: the vector path codec's compressed data, a flat run of big-endian atoms laid end to end:
//
//   offset 0  size (unsigned 32-bit): the atom's length including this 8-byte header
//   offset 4  type (four-char code)
//   offset 8  data (size - 8 bytes), padded with zeros to a multiple of 4 by the writers here
//
// Every reader steps by the size rounded up to a multiple of 4 and never leaves the bytes it was given:
// a size-0 atom ends the stream, and so does an atom of size 1 to 7 (it could not advance), an atom that
// runs past the end, or the end itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/fourcc.h"
#include "host/core/types.h"

// Atom types and their drawing-state defaults.
inline constexpr OSType kVYStreamAtomMinDepth = FourCC("mind");  // 32-bit: least depth; bit 31 offscreen
inline constexpr OSType kVYStreamAtomFill = FourCC("fill");      // fill type, 3 by default
inline constexpr OSType kVYStreamAtomPen = FourCC("pent");       // Fixed pen width, 1.0
inline constexpr OSType kVYStreamAtomMiter = FourCC("mitr");     // Fixed miter limit, 1.0
inline constexpr OSType kVYStreamAtomJoin = FourCC("join");      // bit 0: 0 miter, 1 round
inline constexpr OSType kVYStreamAtomCap = FourCC("cap ");
inline constexpr OSType kVYStreamAtomColor = FourCC("argb");     // four 16-bit values: alpha, red, green, blue
inline constexpr OSType kVYStreamAtomAntiAlias = FourCC("anti");  // non-zero on (the default)
inline constexpr OSType kVYStreamAtomTransfer = FourCC("xfer");   // a stored transfer record of 320 bytes
inline constexpr OSType kVYStreamAtomGradient = FourCC("grad");   // gradient stops; 4 data bytes or fewer: none
inline constexpr OSType kVYStreamAtomGradientType = FourCC("grdt");  // 0 linear, 1 radial
inline constexpr OSType kVYStreamAtomAngle = FourCC("angl");         // Fixed degrees
inline constexpr OSType kVYStreamAtomRadius = FourCC("radi");        // Fixed path units
inline constexpr OSType kVYStreamAtomCenter = FourCC("cent");        // two Fixed: x, y
inline constexpr OSType kVYStreamAtomPath = FourCC("path");          // a path block
inline constexpr OSType kVYStreamAtomZero = FourCC("zero");          // size 0: the end

inline constexpr uint32_t kVYStreamAtomHeaderBytes = 8;
inline constexpr uint32_t kVYStreamTransferBytes = 320;
inline constexpr uint32_t kVYStreamNoGradientBytes = 12;  // a 'grad' atom this size or smaller means none

// One atom as a walk sees it.
struct VectorStreamAtom {
    OSType type;
    uint32_t size;        // as stored (header included)
    const uint8_t* data;  // size - 8 bytes, all inside the stream
    size_t dataBytes;
};

// A walk over the atoms of `bytes` bytes at `stream`.
class VectorStreamWalk {
public:
    VectorStreamWalk(const uint8_t* stream, size_t bytes) : pos_(stream), end_(stream ? stream + bytes : stream) {}
    // The next atom, or false at the end (a size-0 atom, a size of 1 to 7, an atom running past the
    // end, fewer than 8 bytes left).
    bool Next(VectorStreamAtom* atom);

private:
    const uint8_t* pos_;
    const uint8_t* end_;
};

// A new empty stream (0 bytes), or null with the memory error.
Handle CreateVectorStream();
// kErrParam for a null pointer; otherwise the stream is stored and the memory error returned.
VYStatus CurveCreateVectorStream(Handle* stream);
// Appends an atom of dataSize + 8 bytes (its data zero-padded to a multiple of 4). kErrParam for a null
// stream, a negative size, null data with a size or a size that would not fit the size field; a failed
// resize returns the memory error and leaves the stream as it was. The handle's state is kept.
VYStatus CurveAddAtomToVectorStream(OSType type, Size dataSize, const void* data, Handle stream);
// Appends a 'path' atom holding the whole path handle. kErrParam for a null stream or path.
VYStatus AddPathAtomToVectorStream(Handle path, Handle stream);
// Appends the 8-byte 'zero' atom (size 0). kErrParam for a null stream.
VYStatus AddZeroAtomToVectorStream(Handle stream);
// The first atom of the type: its data's address and length, each stored when its pointer is given.
// kErrParam when both pointers are null; type 0 searches nothing (the pointer given comes back null, the
// size 0) and kErrAtomNotFound; kErrAtomNotFound, writing nothing, when no atom of the type lies before
// the end.
VYStatus GetAtomDataFromVectorStream(Handle stream, OSType type, SInt32* dataSize, Ptr* data);
// The same over a block of bytes.
VYStatus FindVectorStreamAtom(const uint8_t* stream, size_t bytes, OSType type, const uint8_t** data,
                              size_t* dataBytes);
