/*
 * Decides whether a data reference holds layer III audio by opening a data handler on it, stepping
 * over leading tags and scanning a first block for frames. A file or handle is first wrapped in a
 * temporary data reference, so both entry points share one path. The answer starts as "not valid"
 * and changes only after a successful scan, which lets the early exits simply return their status.
 */
#include "audio/mp3/mp3_validate.h"

#include <algorithm>
#include <cstring>

#include "audio/mp3/id3v2_tags.h"
#include "audio/mp3/mp3_format.h"
#include "audio/mp3/mp3_reads.h"
#include "host/audio/mpga/mpeg_bitstream.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"

namespace {

// Whether the bytes after the tags scan as layer III frames.
VYStatus ValidateOpened(const MovieImportGlobalsRecord* globals, DataHandler dh, bool* valid) {
    SInt64 fileSize = 0;
    VYStatus err = Mp3GetDataSize(dh, &fileSize);
    if (err != kErrNone) return err;
    const SInt64 offset = globals ? globals->offset : 0;
    const SInt64 limit = globals ? globals->limit : 0;
    // The limit is a position in the data, not a length, and 0 means none: offset 1000, limit 5000
    // and a size of 8000 leave 4000 bytes.
    const SInt64 end = limit > 0 && limit < fileSize ? limit : fileSize;
    SInt64 position = offset;
    SInt64 left = end - offset;
    // Nothing to scan is not an error: *valid keeps the false the caller set.
    if (offset < 0 || left <= 0) return kErrNone;

    // Several tags may follow one another, so the loop runs until a header yields no tag size or
    // too few bytes remain for a header.
    while (left >= kID3v2HeaderSize) {
        UInt8 head[kID3v2HeaderSize];
        err = Mp3ReadData(dh, head, position, kID3v2HeaderSize);
        if (err != kErrNone) return err;
        const UInt32 word = LoadBE32(head);
        // These are the start codes of an MPEG program stream pack and an MPEG video sequence;
        // their payload could otherwise scan as audio frames.
        if (word == 0x000001BA || word == 0x000001B3) return kErrNone;
        SInt32 tag = 0;
        ScanID3v2Tag(head, kID3v2HeaderSize, &tag, nullptr, nullptr, nullptr, nullptr);
        if (tag == 0) break;
        // A tag that fills or overruns the remaining bytes leaves no audio behind it.
        if (tag >= left) return kErrNone;
        position += tag;
        left -= tag;
    }

    // The scan reads only the bytes given; the rest of the power of two they round up to stays clear.
    UInt8* buffer = reinterpret_cast<UInt8*>(NewPtrClear(16384));
    if (!buffer) return kErrMemFull;
    const SInt32 size = static_cast<SInt32>(std::min<SInt64>(kMp3ValidateScanSize, left));
    err = Mp3ReadData(dh, buffer, position, size);
    if (err == kErrNone) {
        SInt64 scanned = 0;
        SInt32 frames = 0;
        tagMPEGLAYER3WAVEFORMAT format;
        *valid = mp3ScanBufferFormat(globals, buffer, size, &scanned, &frames, &format, true) >= 0;
    }
    // Reached after a failed read too, so the buffer is released on both paths.
    DisposePtr(reinterpret_cast<Ptr>(buffer));
    return err;
}

}  // namespace

VYStatus __mp3ImportValidateDataRef(MovieImportGlobalsRecord* globals, Handle dataRef, OSType dataRefType,
                                 UInt8* valid) {
    if (!valid) return kErrParam;
    *valid = 0;
    if (!dataRef) return kErrParam;
    Component c = GetDataHandler(dataRef, dataRefType, kDataHCanRead);
    if (!c) return kErrNoComponent;
    DataHandler dh = nullptr;
    // From here on every path must reach CloseComponent, so failures below fall through rather
    // than return.
    VYStatus err = OpenAComponent(c, &dh);
    if (err != kErrNone) return err;
    err = static_cast<VYStatus>(DataHSetDataRef(dh, dataRef));
    if (err == kErrNone) {
        DataHSetTimeHints(dh, 1, 30, 600, 0, 0x7FFFFFFF);
        err = static_cast<VYStatus>(DataHOpenForRead(dh));
        if (err == kErrNone) {
            bool ok = false;
            err = ValidateOpened(globals, dh, &ok);
            if (err == kErrNone && ok) *valid = kMp3ValidateValid;
            DataHCloseForRead(dh);
        }
    }
    CloseComponent(dh);
    return err;
}

VYStatus __mp3ImportValidate(MovieImportGlobalsRecord* globals, const FSSpec* file, Handle handle,
                          Boolean* valid) {
    if (!valid) return kErrParam;
    *valid = false;
    Handle ref = nullptr;
    OSType type = 0;
    if (file) {
        AliasHandle alias = nullptr;
        const VYStatus err = NewAliasMinimal(file, &alias);
        if (err != kErrNone) return err;
        ref = reinterpret_cast<Handle>(alias);
        type = FourCC("alis");
    } else if (handle) {
        // A handle reference is itself a handle whose contents are the address of the data's
        // handle, stored big-endian at the pointer's own width.
        ref = NewHandle(sizeof(Handle));
        if (!ref) return kErrMemFull;
        if constexpr (sizeof(Handle) == 8)
            StoreBE64(*ref, reinterpret_cast<uintptr_t>(handle));
        else
            StoreBE32(*ref, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
        type = kHandleDataRefType;
    } else {
        return kErrParam;
    }
    UInt8 answer = 0;
    const VYStatus err = __mp3ImportValidateDataRef(globals, ref, type, &answer);
    // This frees the alias or the wrapper made above; the caller's own handle stays untouched.
    DisposeHandle(ref);
    *valid = answer != 0;
    return err;
}
