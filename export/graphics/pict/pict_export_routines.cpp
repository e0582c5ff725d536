// The PICT graphics exporter's routines: Open and Close around the base, the two paths, the file
// written around a recorded picture, and the settings (shared with the Vistrel image exporter).
#include <algorithm>
#include <cstring>

#include "export/graphics/pict/pict_exporter.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/component.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"

namespace {

// Records a picture whose bytes go straight to the exporter's output. Both paths end in
// exportPICTWritePICTFile: transcoding passes no draw procedure and lets the base draw the input,
// while the compressor path first compresses into a memory handle and then has
// decompressImageFromDataRef draw from it. While the picture is open, exportPICTPutPicProc
// forwards the blocks it is given and keeps the first write error in a PICTSpool. The settings
// routines hand their work to the shared compressed-image functions.
constexpr CodecQ kDrawAccuracy = 0x300;

// One export's spooling: the recording port's procedures, with the exporter, the first failed write and
// the open picture beside them. The port's procedures point at it, so the picture-saving procedure finds
// the export it belongs to through the current port, and exports on other threads never meet.
struct PICTSpool {
    // Must stay the first member: the port stores a pointer to procs, and exportPICTPutPicProc
    // casts it back to a PICTSpool, which works only while both start at the same address.
    CQDProcs procs;
    PICTExporterGlobals* exporter = nullptr;
    VYStatus error = kErrNone;
    PicHandle picture = nullptr;
};

void exportPICTPutPicProc(const void* data, int16_t byteCount) {
    CGrafPtr port = nullptr;
    GetPort(&port);
    auto* spool = port != nullptr ? reinterpret_cast<PICTSpool*>(GetPortGrafProcs(port)) : nullptr;
    // Rejecting counts of zero or less matters for the cast below, where -1 would become a length
    // of 4294967295.
    if (spool == nullptr || spool->exporter == nullptr || byteCount <= 0) return;
    // Once a write failed the rest of the picture is dropped; the failure is reported after the close.
    if (spool->error == kErrNone)
        spool->error =
            GraphicsExportWriteOutputData(spool->exporter->target, data, static_cast<UInt32>(byteCount));
    // The picture is still null until OpenCPicture has returned, so blocks can arrive before there
    // is a size field to update.
    if (spool->picture != nullptr && *spool->picture != nullptr) {
        UInt8* size = (*spool->picture)->picSize;
        // The field is 16 bits wide and big-endian, so the sum wraps: 0xFFF0 plus a block of 0x20
        // bytes is stored as 0x0010.
        StoreBE16(size, static_cast<UInt16>(LoadBE16(size) + static_cast<UInt16>(byteCount)));
    }
}

// The profile's comments into the open picture: pieces of at most 32763 bytes after a selector of 0 (the
// first) or 1, then the selector 2 alone.
VYStatus WriteProfileComments(Handle profile) {
    const auto total = static_cast<size_t>(GetHandleSize(profile));
    OwnedHandle piece(NewHandle(0));
    if (!piece) return MemErrorOr(kErrMemFull);
    // A profile of 70000 bytes goes out as pieces of 32763, 32763 and 4474 bytes with selectors 0,
    // 1 and 1. An empty profile skips the loop and leaves only the end comment.
    for (size_t at = 0; at < total; at += kVYPICTProfilePiece) {
        const size_t n = std::min<size_t>(kVYPICTProfilePiece, total - at);
        // Resizing can move the block, so the handle is dereferenced afresh after it. With the
        // 4-byte selector the largest piece is 32767 bytes, the most an int16_t length can
        // express.
        if (VYStatus err = VYSetHandleSize(piece.get(), static_cast<Size>(n + 4))) return err;
        StoreBE32(reinterpret_cast<UInt8*>(*piece.get()),
                  static_cast<UInt32>(at == 0 ? kVYPICTProfileCommentFirst : kVYPICTProfileCommentContinued));
        std::memcpy(*piece.get() + 4, *profile + at, n);
        PicComment(kVYPICTProfileCommentKind, static_cast<int16_t>(n + 4), piece.get());
    }
    if (VYStatus err = VYSetHandleSize(piece.get(), 4)) return err;
    StoreBE32(reinterpret_cast<UInt8*>(*piece.get()), static_cast<UInt32>(kVYPICTProfileCommentEnd));
    // The outcome of PicComment is not checked here, so kErrNone means only that the pieces could
    // be built. Failed writes are collected in the spool and read by the caller after the close.
    PicComment(kVYPICTProfileCommentKind, 4, piece.get());
    return kErrNone;
}

}  // namespace

// The incoming globals pointer is ignored because this call creates the globals. The PICT row then
// tells the shared open which format it serves.
VYStatus ExportPICTOpen(PICTExporterGlobals*, ComponentInstance self) {
    PICTExporterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    return VYCompressedImageExporterOpen(g, self, kVYFormatExporters[kVYExporterPICT]);
}

VYStatus ExportPICTClose(PICTExporterGlobals* g, ComponentInstance self) {
    // Null globals mean there is nothing to release, which counts as success. Otherwise the shared
    // close must run first, since it still works on the block that is disposed of afterwards.
    if (g == nullptr) return kErrNone;
    VYCompressedImageExporterClose(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// ---- The file ----------------------------------------------------------------------------------------

VYStatus exportPICTWritePICTFile(PICTExporterGlobals* g, ImageDescriptionHandle desc, PICTDrawProc draw,
                                 const VYExporterDataRef* drawRef) {
    // The fields below are read at fixed offsets, so a description shorter than the fixed part is
    // refused before it is touched.
    if (desc == nullptr ||
        GetHandleSize(reinterpret_cast<Handle>(desc)) < static_cast<Size>(kImageDescriptionFixedSize))
        return kErrParam;
    const OSType format = VYCompressedImagePixelFormat(desc);
    // This is a raw pointer into a relocatable handle, so everything needed from it is copied out
    // before any call that could move memory.
    const UInt8* d = reinterpret_cast<const UInt8*>(*desc);
    // Rect is ordered top, left, bottom, right, so the height comes before the width: a 640 by 480
    // image gives {0, 0, 480, 640}.
    const Rect frame{0, 0, static_cast<SInt16>(LoadBE16(d + kIDHeight)),
                     static_cast<SInt16>(LoadBE16(d + kIDWidth))};
    const Fixed hRes = static_cast<Fixed>(LoadBE32(d + kIDHRes));
    const Fixed vRes = static_cast<Fixed>(LoadBE32(d + kIDVRes));

    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    const ComponentInstance t = g->target;
    {
        const UInt8 lead[kVYPictureFileHeaderSize] = {};
        // Returning directly is fine up to here, because the current port has not been changed
        // yet.
        if (VYStatus err = GraphicsExportWriteOutputData(t, lead, sizeof lead)) return err;
    }

    PICTSpool spool;
    spool.exporter = g;
    CGrafPtr port = CreateNewPort();
    if (port == nullptr) return PWError() != kErrNone ? PWError() : kErrMemFull;
    SetPort(port);
    // Fills in the standard procedures first so that replacing putPicProc alone leaves the other
    // drawing behaviour as it was. In the reverse order the replacement would be overwritten.
    SetStdCProcs(&spool.procs);
    spool.procs.putPicProc = exportPICTPutPicProc;
    SetPortGrafProcs(port, &spool.procs);

    ClipRect(&frame);
    if (RgnHandle visible = NewRgn()) {
        GetPortClipRegion(port, visible);
        // Drawing is limited to both the clip and the visible region, so the visible region is
        // made equal to the clip just set to the frame. Without it, parts of the image could be
        // missing from the recording.
        SetPortVisibleRegion(port, visible);
        DisposeRgn(visible);
    }
    PortChanged(reinterpret_cast<GrafPtr>(port));

    UInt8 header[kPictureHeaderSize] = {};
    StoreBE16(header + 2, static_cast<UInt16>(frame.top));
    StoreBE16(header + 4, static_cast<UInt16>(frame.left));
    StoreBE16(header + 6, static_cast<UInt16>(frame.bottom));
    StoreBE16(header + 8, static_cast<UInt16>(frame.right));
    // The picture header, its size field left at zero, has to be in the output before
    // OpenCPicture, because the blocks spooled from then on are appended behind it. If this write
    // fails, no picture is opened and the error is returned after the port has been cleaned up.
    spool.error = GraphicsExportWriteOutputData(t, header, sizeof header);

    const OpenCPicParams params{frame, hRes, vRes, 0, 0, 0};
    VYStatus result = kErrNone;
    PicHandle picture = spool.error == kErrNone ? OpenCPicture(&params) : nullptr;
    if (spool.error == kErrNone && picture == nullptr)
        result = PWError() != kErrNone ? PWError() : kErrMemFull;
    if (picture != nullptr) {
        spool.picture = picture;
        if (draw != nullptr)
            result = draw(g, GetPortPixMap(port), desc, drawRef);
        else
            result = GraphicsExportDrawInputImage(t, port, nullptr, nullptr, &frame);
        // Picture comments are recorded only while the picture is open, so this has to come before
        // ClosePicture. It is skipped when drawing failed or the profile does not suit the pixel
        // format.
        if (result == kErrNone && VYCompressedImageProfileSuits(g, format))
            result = WriteProfileComments(g->colorProfile);
        // Runs after a failed draw too, so the port does not stay in recording mode. Closing can
        // still deliver blocks, which is why spool.error is read only afterwards.
        ClosePicture();
        const VYStatus closed = PWError();
        // The earliest cause wins: a drawing or comment error first, then a failed write, then the
        // error of the close.
        if (result == kErrNone) result = spool.error;
        if (result == kErrNone) result = closed;
        // Cleared before the picture is freed so that the spool never holds a dangling handle.
        spool.picture = nullptr;
        KillPicture(picture);
    } else if (result == kErrNone) {
        result = spool.error;
    }
    // The procedures live in this function's stack frame, so the port must let go of them before
    // the return. The caller's port is then made current again before the recording port is
    // disposed of.
    SetPortGrafProcs(port, nullptr);
    SetGWorld(savedPort, savedDevice);
    DisposePort(port);
    return result;
}

VYStatus decompressImageFromDataRef(PICTExporterGlobals*, PixMapHandle pixMap, ImageDescriptionHandle desc,
                                    const VYExporterDataRef* ref) {
    if (ref == nullptr || ref->dataRefType != kHandleDataRefType) return kErrParam;
    Handle data = VYHandleOfDataRef(ref->dataRef);
    if (data == nullptr || *data == nullptr) return kErrParam;
    // The earlier state is restored instead of simply unlocking, so a handle that came in locked
    // stays locked. The lock itself keeps *data from moving during decompression.
    const SInt8 state = HGetState(data);
    HLock(data);
    const VYStatus err = FDecompressImage(*data, desc, pixMap, nullptr, nullptr, kSrcCopyMode, nullptr,
                                          nullptr, nullptr, kDrawAccuracy, AnyCodec(),
                                          static_cast<int32_t>(GetHandleSize(data)), nullptr, nullptr);
    HSetState(data, state);
    return err;
}

// ---- The paths ---------------------------------------------------------------------------------------

VYStatus ExportPICTCanTranscode(PICTExporterGlobals* g, Boolean* canTranscode) {
    return VYCompressedImageCanTranscode(g, canTranscode);
}

VYStatus ExportPICTDoTranscode(PICTExporterGlobals* g) {
    ImageDescriptionHandle desc = nullptr;
    if (VYStatus err = GraphicsExportGetInputImageDescription(g->target, &desc)) return err;
    if (desc == nullptr) return kErrParam;
    // Without a draw procedure the base draws the input image. The description belongs to this
    // routine and is disposed of whether or not the write succeeded.
    const VYStatus err = exportPICTWritePICTFile(g, desc, nullptr, nullptr);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return err;
}

VYStatus ExportPICTCanUseCompressor(PICTExporterGlobals* g, Boolean* canUseCompressor, void* settings) {
    return VYCompressedImageCanUseCompressor(g, canUseCompressor, settings);
}

VYStatus ExportPICTDoUseCompressor(PICTExporterGlobals* g, void* settings, ImageDescriptionHandle* outDesc) {
    // Cleared before any check, so a caller sees null after every failure.
    if (outDesc != nullptr) *outDesc = nullptr;
    if (settings == nullptr) return kErrParam;
    const ComponentInstance t = g->target;
    VYSavedExporterOutput saved;
    if (VYStatus err = VYSaveExporterOutput(t, &saved)) {
        DisposeHandle(saved.ref);
        return err;
    }
    OwnedHandle memory(NewHandle(0));
    // Declared after memory, so it is destroyed first and the reference does not outlive the
    // handle it refers to.
    OwnedHandle memoryRef(memory ? VYMakeHandleDataRef(memory.get()) : nullptr);
    if (!memory || !memoryRef) {
        DisposeHandle(saved.ref);
        return MemErrorOr(kErrMemFull);
    }
    // The base compresses the drawn input into memory; the caller's output is put back whatever happens.
    ImageDescriptionHandle desc = nullptr;
    UInt32 start = 0, end = 0;
    VYStatus err = GraphicsExportSetOutputHandle(t, memory.get());
    if (err == kErrNone) err = GraphicsExportSetOutputOffsetAndMaxSize(t, 0, 0xFFFFFFFF, true);
    if (err == kErrNone) err = GraphicsExportSetOutputMark(t, 0);
    if (err == kErrNone) err = GraphicsExportGetOutputMark(t, &start);
    // Goes to the base and not to the target, whose selector table would lead back into this
    // routine. The mark read before and after gives the extent of the compressed data.
    if (err == kErrNone) err = GraphicsExportDoUseCompressor(g->base, settings, &desc);
    if (err == kErrNone) err = GraphicsExportGetOutputMark(t, &end);
    if (err == kErrNone && desc == nullptr) err = kErrParam;
    // Must happen before the file is written, since exportPICTWritePICTFile writes to whatever
    // output the target currently has. A restore error is reported only if nothing failed earlier.
    const VYStatus restored = VYRestoreExporterOutput(t, saved);
    DisposeHandle(saved.ref);
    if (err == kErrNone) err = restored;
    // What the compressor wrote must lie inside the memory block, from its start.
    const Size held = GetHandleSize(memory.get());
    // With 5000 bytes in the handle an end mark of 5000 passes and 5001 gives kErrParam. Both
    // sides are widened to 64 bits so that the signed and unsigned sizes compare correctly.
    if (err == kErrNone &&
        (end < start || start != 0 || static_cast<UInt64>(end) > static_cast<UInt64>(held)))
        err = kErrParam;
    if (err == kErrNone) {
        // Makes the description state the number of bytes actually written before it is used for
        // drawing.
        StoreBE32(reinterpret_cast<UInt8*>(*desc) + kIDDataSize, end - start);
        const VYExporterDataRef ref{kHandleDataRefType, memoryRef.get()};
        err = exportPICTWritePICTFile(g, desc, decompressImageFromDataRef, &ref);
    }
    // Ownership passes to the caller only on success and when a description was asked for;
    // otherwise it is released here.
    if (err == kErrNone && outDesc != nullptr)
        *outDesc = desc;
    else
        DisposeHandle(reinterpret_cast<Handle>(desc));
    return err;
}

// ---- Settings ----------------------------------------------------------------------------------------

VYStatus ExportPICTRequestSettings(PICTExporterGlobals* g, void* filterProc, void* refCon) {
    return VYCompressedImageRequestSettings(g, kPICTExporterDialogID, filterProc, refCon);
}
VYStatus ExportPICTSetSettingsFromAtomContainer(PICTExporterGlobals* g, VYAtomContainer settings) {
    return VYCompressedImageSetSettings(g, settings);
}
VYStatus ExportPICTGetSettingsAsAtomContainer(PICTExporterGlobals* g, VYAtomContainer* settings) {
    return VYCompressedImageGetSettings(g, settings);
}
VYStatus ExportPICTGetSettingsAsText(PICTExporterGlobals* g, Handle* text) {
    // The shared code gets this exporter's list id so that the text comes from its own string
    // list.
    return VYCompressedImageGetSettingsText(g, kPICTExporterStringList, text);
}
VYStatus ExportPICTSetDontRecompress(PICTExporterGlobals* g, Boolean dontRecompress) {
    return VYCompressedImageSetDontRecompress(g, dontRecompress);
}
VYStatus ExportPICTGetDontRecompress(PICTExporterGlobals* g, Boolean* dontRecompress) {
    return VYCompressedImageGetDontRecompress(g, dontRecompress);
}
VYStatus ExportPICTSetResolution(PICTExporterGlobals* g, Fixed h, Fixed v) {
    return VYCompressedImageSetResolution(g, h, v);
}
VYStatus ExportPICTGetResolution(PICTExporterGlobals* g, Fixed* h, Fixed* v) {
    return VYCompressedImageGetResolution(g, h, v);
}
VYStatus ExportPICTSetHuelinkProfile(PICTExporterGlobals* g, Handle profile) {
    return VYCompressedImageSetProfile(g, profile);
}
VYStatus ExportPICTGetHuelinkProfile(PICTExporterGlobals* g, Handle* profile) {
    return VYCompressedImageGetProfile(g, profile);
}
