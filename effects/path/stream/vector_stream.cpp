/*
 * Builds and searches vector streams: handles holding atoms end to end, each a big-endian size and
 * type, the data, and zero bytes up to a multiple of four. The functions that add atoms check
 * their arguments and go through Append, which grows the handle and writes at its old end. Lookups
 * step through the bytes with VectorStreamWalk until a type matches. The size field counts the
 * header but not the padding, so writer and walker must round it up alike.
 */
#include "effects/path/stream/vector_stream.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

// The position moves only after every check has passed, so once a call returns false, later calls
// do too.
bool VectorStreamWalk::Next(VectorStreamAtom* atom) {
    if (pos_ == nullptr || end_ - pos_ < static_cast<ptrdiff_t>(kVYStreamAtomHeaderBytes)) return false;
    const uint32_t size = LoadBE32(pos_);
    if (size < kVYStreamAtomHeaderBytes) return false;  // the 'zero' atom, or a size that cannot advance
    const size_t left = static_cast<size_t>(end_ - pos_);
    if (size > left) return false;
    atom->type = LoadBE32(pos_ + 4);
    atom->size = size;
    atom->data = pos_ + kVYStreamAtomHeaderBytes;
    atom->dataBytes = size - kVYStreamAtomHeaderBytes;
    // Rounded in 64 bits because a size near the 32-bit limit would wrap to 0. A size of 13 steps
    // 16 bytes; a last atom without its padding ends the walk at end_ instead of passing it.
    const uint64_t step = (static_cast<uint64_t>(size) + 3) & ~uint64_t{3};
    pos_ = step >= left ? end_ : pos_ + step;
    return true;
}

Handle CreateVectorStream() {
    return NewHandle(0);
}

VYStatus CurveCreateVectorStream(Handle* stream) {
    if (stream == nullptr) return kErrParam;
    *stream = CreateVectorStream();
    // NewHandle reports failure through MemError, so it is read before any other memory call.
    return MemError();
}

namespace {

// Grows the stream by one atom and writes it: the header, `bytes` of data and the zero padding.
VYStatus Append(Handle stream, OSType type, uint32_t sizeField, const void* data, size_t bytes) {
    const Size old = GetHandleSize(stream);
    if (MemError() != kErrNone) return MemError();
    const uint64_t padded = (static_cast<uint64_t>(bytes) + 3) & ~uint64_t{3};
    const uint64_t grown = static_cast<uint64_t>(old) + kVYStreamAtomHeaderBytes + padded;
    // The sum is formed in 64 bits and must fit the signed Size that the resize takes.
    if (grown > static_cast<uint64_t>(INT32_MAX)) return kErrParam;
    if (VYStatus err = VYSetHandleSize(stream, static_cast<Size>(grown))) return err;
    const SInt8 state = HGetState(stream);
    HLock(stream);
    // The address is taken after the resize, which may move the block; the old size is the new
    // atom's offset.
    auto* at = reinterpret_cast<uint8_t*>(*stream) + old;
    StoreBE32(at, sizeField);
    StoreBE32(at + 4, type);
    if (bytes != 0) BlockMoveData(data, at + kVYStreamAtomHeaderBytes, static_cast<Size>(bytes));
    std::memset(at + kVYStreamAtomHeaderBytes + bytes, 0, static_cast<size_t>(padded - bytes));
    HSetState(stream, state);
    return kErrNone;
}

}  // namespace

VYStatus CurveAddAtomToVectorStream(OSType type, Size dataSize, const void* data, Handle stream) {
    if (stream == nullptr || dataSize < 0 || (data == nullptr && dataSize != 0)) return kErrParam;
    if (static_cast<uint64_t>(dataSize) > UINT32_MAX - kVYStreamAtomHeaderBytes) return kErrParam;
    return Append(stream, type, static_cast<uint32_t>(dataSize) + kVYStreamAtomHeaderBytes, data,
                  static_cast<size_t>(dataSize));
}

VYStatus AddPathAtomToVectorStream(Handle path, Handle stream) {
    // A path that is the stream itself would be read while it is being grown.
    if (stream == nullptr || path == nullptr || path == stream) return kErrParam;
    const Size bytes = GetHandleSize(path);
    if (VYStatus err = MemError()) return err;
    if (static_cast<uint64_t>(bytes) > UINT32_MAX - kVYStreamAtomHeaderBytes) return kErrParam;
    // The path may be the stream's neighbour in memory; a resize of the stream does not move it.
    return Append(stream, kVYStreamAtomPath, static_cast<uint32_t>(bytes) + kVYStreamAtomHeaderBytes, *path,
                  static_cast<size_t>(bytes));
}

VYStatus AddZeroAtomToVectorStream(Handle stream) {
    if (stream == nullptr) return kErrParam;
    // The size field is 0 although a header is appended. The walk stops there, so atoms added
    // later are not found.
    return Append(stream, kVYStreamAtomZero, 0, nullptr, 0);
}

// The first atom of the type wins; the outputs are set only on success.
VYStatus FindVectorStreamAtom(const uint8_t* stream, size_t bytes, OSType type, const uint8_t** data,
                              size_t* dataBytes) {
    VectorStreamWalk walk(stream, bytes);
    VectorStreamAtom atom{};
    while (walk.Next(&atom)) {
        if (atom.type != type) continue;
        if (data != nullptr) *data = atom.data;
        if (dataBytes != nullptr) *dataBytes = atom.dataBytes;
        return kErrNone;
    }
    return kErrAtomNotFound;
}

VYStatus GetAtomDataFromVectorStream(Handle stream, OSType type, SInt32* dataSize, Ptr* data) {
    if (dataSize == nullptr && data == nullptr) return kErrParam;
    if (type == 0) {
        if (data != nullptr) *data = nullptr;
        if (dataSize != nullptr) *dataSize = 0;
        return kErrAtomNotFound;
    }
    if (stream == nullptr || *stream == nullptr) return kErrAtomNotFound;
    const Size bytes = GetHandleSize(stream);
    const uint8_t* found = nullptr;
    size_t foundBytes = 0;
    const VYStatus err =
        FindVectorStreamAtom(reinterpret_cast<const uint8_t*>(*stream), static_cast<size_t>(bytes), type, &found,
                             &foundBytes);
    if (err != kErrNone) return err;
    // This points into the stream's own block, not to a copy, so it holds only until the block
    // moves or is resized.
    if (data != nullptr) *data = reinterpret_cast<Ptr>(const_cast<uint8_t*>(found));
    if (dataSize != nullptr) *dataSize = static_cast<SInt32>(foundBytes);
    return kErrNone;
}
