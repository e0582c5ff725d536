/*
 * Finds the first atom of a wanted type in a data reference's bytes and copies its payload into a
 * new handle for the caller. KeepURLDataRefExtensions saves the bytes after a URL's zero in a
 * handle of their own, so GetKeptDataRefExtension searches that handle from offset 0.
 */
#include "datahandlers/util/data_ref_extensions.h"

#include <cstring>

bool FindDataRefExtension(const UInt8* bytes, size_t start, size_t end, OSType type, DataRefExtension* found) {
    bool have = false;
    ForEachDataRefExtension(bytes, start, end, [&](const DataRefExtension& atom) {
        if (atom.type != type) return true;
        *found = atom;
        have = true;
        return false;
    });
    return have;
}

VYStatus CopyDataRefExtension(const UInt8* bytes, size_t start, size_t end, OSType type, Handle* extension) {
    if (!extension) return kErrParam;
    *extension = nullptr;
    DataRefExtension atom{};
    if (!bytes || !FindDataRefExtension(bytes, start, end, type, &atom)) return kErrUnsupportedPublicInfo;
    return PtrToHand(bytes + atom.PayloadOffset(), extension, static_cast<Size>(atom.PayloadSize()));
}

VYStatus KeepURLDataRefExtensions(OSType dataRefType, Handle dataRef, Handle* kept) {
    // The old copy goes before the checks, so a new reference without atoms does not leave the
    // previous one's behind.
    DisposeHandle(*kept);
    *kept = nullptr;
    if (dataRefType != FourCC("url ") || !dataRef || !IsValidHandle(dataRef) || !*dataRef) return kErrNone;
    const size_t size = static_cast<size_t>(GetHandleSize(dataRef));
    const auto* bytes = reinterpret_cast<const UInt8*>(*dataRef);
    const void* zero = std::memchr(bytes, 0, size);
    if (!zero) return kErrNone;
    const size_t start = static_cast<size_t>(static_cast<const UInt8*>(zero) - bytes) + 1;
    // Fewer than 8 bytes cannot hold an atom header. In a 30-byte reference with its zero at 20,
    // start is 21 and the 9 bytes left are kept.
    if (size - start < kExtensionHeaderSize) return kErrNone;
    return PtrToHand(bytes + start, kept, static_cast<Size>(size - start));
}

VYStatus GetKeptDataRefExtension(Handle kept, OSType type, Handle* extension) {
    if (!extension) return kErrParam;
    *extension = nullptr;
    if (!kept || !*kept) return kErrUnsupportedPublicInfo;
    return CopyDataRefExtension(reinterpret_cast<const UInt8*>(*kept), 0, static_cast<size_t>(GetHandleSize(kept)),
                                type, extension);
}
