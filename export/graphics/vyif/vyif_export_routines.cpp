// The Vistrel image graphics exporter's routines: Open and Close around the base, the transcode copying
// the input's data through one buffer, the compressor path writing the base's data behind a patched
// header, and the settings (shared with the PICT exporter).
#include <cstring>

#include "export/graphics/vyif/vyif_exporter.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace {

// Writes the image file as a run of atoms through the component's target, so an instance that
// overrides the output calls still sees each write. The transcode knows the data size beforehand
// and writes finished headers in order; the compressor path learns it only afterwards and moves
// the output mark back to fill the header in. Both read the pixel format from the image
// description to decide whether a profile atom follows it. Open sets up the globals that the other
// routines work on, and Close releases them. The settings routines pass straight to the shared
// compressed-image code.
constexpr UInt32 kAtomHeaderSize = 8;
constexpr int kMostHalvings = 100;

// An atom's header for `size` bytes of data: refused when the atom's size would pass 32 bits.
VYStatus WriteAtomHeader(ComponentInstance t, OSType type, UInt64 size) {
    // The test subtracts from the limit instead of adding to the size. The largest data accepted
    // is 4294967287 bytes, which gives a stored size of 4294967295; 100 bytes of data are stored
    // as 108.
    if (size > 0xFFFFFFFFull - kAtomHeaderSize) return kErrEndOfDataReached;
    UInt8 header[kAtomHeaderSize];
    StoreBE32(header, static_cast<UInt32>(size + kAtomHeaderSize));
    StoreBE32(header + 4, type);
    return GraphicsExportWriteOutputData(t, header, sizeof header);
}

// A whole handle as one atom.
VYStatus WriteHandleAtom(ComponentInstance t, OSType type, Handle h) {
    const auto size = static_cast<UInt64>(GetHandleSize(h));
    if (VYStatus err = WriteAtomHeader(t, type, size)) return err;
    // An empty handle still leaves a valid atom: the 8-byte header alone, with a stored size of 8.
    if (size == 0) return kErrNone;
    // The handle may already be locked by its owner, so its state is saved and put back rather
    // than simply unlocked. The lock keeps *h in place while the write call uses the pointer.
    const SInt8 state = HGetState(h);
    HLock(h);
    const VYStatus err = GraphicsExportWriteOutputData(t, *h, static_cast<UInt32>(size));
    HSetState(h, state);
    return err;
}

// A profile that does not suit the pixel format is left out and counts as success, so callers need
// no test of their own.
VYStatus WriteProfile(VistrelImageExporterGlobals* g, OSType format) {
    if (!VYCompressedImageProfileSuits(g, format)) return kErrNone;
    return WriteHandleAtom(g->target, kVYImageFileProfileAtom, g->colorProfile);
}

}  // namespace

// The first parameter is ignored because the globals do not exist until this call allocates them.
// The exporter's row in the format table tells the shared open which format it serves.
VYStatus ExportVistrelImageOpen(VistrelImageExporterGlobals*, ComponentInstance self) {
    VistrelImageExporterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    return VYCompressedImageExporterOpen(g, self, kVYFormatExporters[kVYExporterVistrelImage]);
}

VYStatus ExportVistrelImageClose(VistrelImageExporterGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // The shared close still reads the globals, so it has to run before they are disposed.
    VYCompressedImageExporterClose(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// ---- The paths ---------------------------------------------------------------------------------------

VYStatus ExportVistrelImageCanTranscode(VistrelImageExporterGlobals* g, Boolean* canTranscode) {
    return VYCompressedImageCanTranscode(g, canTranscode);
}

// The order of steps decides what a failure leaves in the output: the buffer is obtained before
// the data atom's header is written, so running out of memory never leaves a header with no data
// behind it.
VYStatus ExportVistrelImageDoTranscode(VistrelImageExporterGlobals* g) {
    const ComponentInstance t = g->target;
    ImageDescriptionHandle desc = nullptr;
    if (VYStatus err = GraphicsExportGetInputImageDescription(t, &desc)) return err;
    if (desc == nullptr) return kErrParam;
    // From here the description is disposed on every return path, including the early error
    // returns.
    OwnedHandle description(reinterpret_cast<Handle>(desc));
    const OSType format = VYCompressedImagePixelFormat(desc);
    if (VYStatus err = WriteHandleAtom(t, kVYImageFileDescriptionAtom, description.get())) return err;
    if (VYStatus err = WriteProfile(g, format)) return err;
    UInt32 total = 0;
    if (VYStatus err = GraphicsExportGetInputDataSize(t, &total)) return err;

    // The largest buffer that can be had: the whole data, else halves of it down to 1024 bytes.
    UInt32 bufferSize = total;
    OwnedHandle buffer(NewHandle(static_cast<Size>(bufferSize)));
    // With 5000 bytes of data the sizes tried are 5000, 2500 and 1250; the next, 625, is under the
    // minimum and gives kErrMemFull. Data under 2048 bytes gets just the one attempt. An input of
    // 0 bytes asks for an empty handle, and the copy loop then does nothing.
    for (int halvings = 0; !buffer; ++halvings) {
        bufferSize >>= 1;
        if (bufferSize < kVYImageFileSmallestBuffer || halvings >= kMostHalvings) return kErrMemFull;
        buffer.reset(NewHandle(static_cast<Size>(bufferSize)));
    }
    if (VYStatus err = WriteAtomHeader(t, kVYImageFileDataAtom, total)) return err;
    // The buffer's address is passed to both the read and the write calls, so the block must not
    // move during the loop.
    HLock(buffer.get());
    VYStatus err = kErrNone;
    // The last piece is what is left of the data, not a whole buffer.
    for (UInt32 at = 0; at < total && err == kErrNone;) {
        // With 5001 bytes and a 2500-byte buffer the pieces are 2500, 2500 and 1. The comparison
        // uses what is left, so `at` ends exactly at the total and cannot wrap.
        const UInt32 piece = total - at < bufferSize ? total - at : bufferSize;
        err = GraphicsExportReadInputData(t, *buffer.get(), at, piece);
        if (err == kErrNone) err = GraphicsExportWriteOutputData(t, *buffer.get(), piece);
        at += piece;
    }
    HUnlock(buffer.get());
    return err;
}

VYStatus ExportVistrelImageCanUseCompressor(VistrelImageExporterGlobals* g, Boolean* canUseCompressor,
                                            void* settings) {
    return VYCompressedImageCanUseCompressor(g, canUseCompressor, settings);
}

// The marks are taken relative to wherever the output stands on entry, so the file need not begin
// at offset 0. After the base has run, each step is guarded by err, so that the single exit at the
// end can settle who owns the description.
VYStatus ExportVistrelImageDoUseCompressor(VistrelImageExporterGlobals* g, void* settings,
                                           ImageDescriptionHandle* outDesc) {
    // Cleared first, so the caller finds null after any failure.
    if (outDesc != nullptr) *outDesc = nullptr;
    if (settings == nullptr) return kErrParam;
    const ComponentInstance t = g->target;
    UInt32 fileStart = 0, dataStart = 0, dataEnd = 0;
    if (VYStatus err = GraphicsExportGetOutputMark(t, &fileStart)) return err;
    {
        const UInt8 placeholder[kAtomHeaderSize] = {};
        if (VYStatus err = GraphicsExportWriteOutputData(t, placeholder, sizeof placeholder)) return err;
    }
    if (VYStatus err = GraphicsExportGetOutputMark(t, &dataStart)) return err;
    // The base compresses the drawn input and writes the data right behind the placeholder.
    ImageDescriptionHandle desc = nullptr;
    VYStatus err = GraphicsExportDoUseCompressor(g->base, settings, &desc);
    if (err == kErrNone) err = GraphicsExportGetOutputMark(t, &dataEnd);
    if (err == kErrNone && desc == nullptr) err = kErrParam;
    // Without this test an end mark before the start would wrap the subtraction below into a huge
    // size.
    if (err == kErrNone && dataEnd < dataStart) err = kErrParam;
    const OSType format = err == kErrNone ? VYCompressedImagePixelFormat(desc) : 0;
    if (err == kErrNone) err = GraphicsExportSetOutputMark(t, fileStart);
    // With marks 0, 8 and 1008 the data is 1000 bytes and the patched header stores 1008.
    if (err == kErrNone) err = WriteAtomHeader(t, kVYImageFileDataAtom, UInt64{dataEnd} - dataStart);
    // The mark now stands just behind the header; unless it returns to the end, the description
    // would overwrite the compressed data.
    if (err == kErrNone) err = GraphicsExportSetOutputMark(t, dataEnd);
    if (err == kErrNone)
        err = WriteHandleAtom(t, kVYImageFileDescriptionAtom, reinterpret_cast<Handle>(desc));
    if (err == kErrNone) err = WriteProfile(g, format);
    // On success the caller takes over the description if it asked for one; otherwise it is
    // disposed here.
    if (err == kErrNone && outDesc != nullptr)
        *outDesc = desc;
    else
        DisposeHandle(reinterpret_cast<Handle>(desc));
    return err;
}

// ---- Settings ----------------------------------------------------------------------------------------

VYStatus ExportVistrelImageRequestSettings(VistrelImageExporterGlobals* g, void* filterProc, void* refCon) {
    // The dialog ID must match the DLOG and DITL resources registered for this exporter.
    return VYCompressedImageRequestSettings(g, kVistrelImageExporterDialogID, filterProc, refCon);
}
VYStatus ExportVistrelImageSetSettingsFromAtomContainer(VistrelImageExporterGlobals* g,
                                                        VYAtomContainer settings) {
    return VYCompressedImageSetSettings(g, settings);
}
VYStatus ExportVistrelImageGetSettingsAsAtomContainer(VistrelImageExporterGlobals* g,
                                                      VYAtomContainer* settings) {
    return VYCompressedImageGetSettings(g, settings);
}
VYStatus ExportVistrelImageGetSettingsAsText(VistrelImageExporterGlobals* g, Handle* text) {
    // The shared code builds the text, but takes its wording from this exporter's own string list.
    return VYCompressedImageGetSettingsText(g, kVistrelImageExporterStringList, text);
}
VYStatus ExportVistrelImageSetDontRecompress(VistrelImageExporterGlobals* g, Boolean dontRecompress) {
    return VYCompressedImageSetDontRecompress(g, dontRecompress);
}
VYStatus ExportVistrelImageGetDontRecompress(VistrelImageExporterGlobals* g, Boolean* dontRecompress) {
    return VYCompressedImageGetDontRecompress(g, dontRecompress);
}
VYStatus ExportVistrelImageSetResolution(VistrelImageExporterGlobals* g, Fixed h, Fixed v) {
    return VYCompressedImageSetResolution(g, h, v);
}
VYStatus ExportVistrelImageGetResolution(VistrelImageExporterGlobals* g, Fixed* h, Fixed* v) {
    return VYCompressedImageGetResolution(g, h, v);
}
VYStatus ExportVistrelImageSetHuelinkProfile(VistrelImageExporterGlobals* g, Handle profile) {
    return VYCompressedImageSetProfile(g, profile);
}
VYStatus ExportVistrelImageGetHuelinkProfile(VistrelImageExporterGlobals* g, Handle* profile) {
    return VYCompressedImageGetProfile(g, profile);
}
