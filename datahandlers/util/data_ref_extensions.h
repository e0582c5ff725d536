// Extension atoms of data references: the atoms an in-memory reference carries after its address, and
// the ones a 'url ' reference carries after its text's terminating zero. Every handler that answers
// DataHGetDataRefExtension finds them the same way.
//
// Extension atom: size (4, big-endian, counting its 8-byte header) | type (4) | payload. Readers walk
// from the first atom and stop at the end of the reference, at an atom smaller than its header, or at
// one that runs past the end.
#pragma once

#include <cstddef>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/memory/memory.h"

inline constexpr size_t kExtensionHeaderSize = 8;

inline constexpr OSType kDataRefExtensionFileName = FourCC("fnam");
inline constexpr OSType kDataRefExtensionMIMEType = FourCC("mime");
inline constexpr OSType kDataRefExtensionFileType = FourCC("ftyp");
inline constexpr OSType kDataRefExtensionData = FourCC("data");

struct DataRefExtension {
    size_t offset;  // of the atom header, from the start of the reference
    size_t size;    // whole atom
    OSType type;

    size_t PayloadOffset() const { return offset + kExtensionHeaderSize; }
    size_t PayloadSize() const { return size - kExtensionHeaderSize; }
};

// Walks the atoms of bytes[start, end); `visit` returns false to stop. Never reads past `end`.
template <class Visit>
void ForEachDataRefExtension(const UInt8* bytes, size_t start, size_t end, Visit visit) {
    size_t pos = start;
    while (pos <= end && end - pos >= kExtensionHeaderSize) {
        const UInt32 size = (static_cast<UInt32>(bytes[pos]) << 24) | (static_cast<UInt32>(bytes[pos + 1]) << 16) |
                            (static_cast<UInt32>(bytes[pos + 2]) << 8) | bytes[pos + 3];
        if (size < kExtensionHeaderSize || size > end - pos) return;
        const OSType type = (static_cast<UInt32>(bytes[pos + 4]) << 24) |
                            (static_cast<UInt32>(bytes[pos + 5]) << 16) |
                            (static_cast<UInt32>(bytes[pos + 6]) << 8) | bytes[pos + 7];
        if (!visit(DataRefExtension{pos, size, type})) return;
        pos += size;
    }
}

// The first atom of `type` in bytes[start, end).
bool FindDataRefExtension(const UInt8* bytes, size_t start, size_t end, OSType type, DataRefExtension* found);

// The payload of the first atom of `type` in bytes[start, end) as a new handle in *extension (null
// first): kErrUnsupportedPublicInfo (-2164) when there is none, kErrParam without `extension`.
VYStatus CopyDataRefExtension(const UInt8* bytes, size_t start, size_t end, OSType type, Handle* extension);

// A handler given a reference keeps what it needs of the file in its own form; the atoms after a
// 'url ' reference's terminating zero are kept beside it. *kept (disposed first) becomes a copy of
// them, or null when the reference is of another type, has no zero or carries no atoms.
VYStatus KeepURLDataRefExtensions(OSType dataRefType, Handle dataRef, Handle* kept);
// DataHGetDataRefExtension over atoms kept so.
VYStatus GetKeptDataRefExtension(Handle kept, OSType type, Handle* extension);
