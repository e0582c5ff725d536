// What the PICT and Vistrel image exporters share: both store a compressed image as it is, copied from
// the input (don't-recompress on and the input's data readable and not a picture) or made by the base's
// compressor path, and both keep the same record and settings:
//
//  - 'vide'/'sptl' (the compressor; 'raw ', any codec, depth 0, quality 0x200 when missing), 'dntr' (the
//    don't-recompress flag, 1 byte) and, while a resolution was set, 'reso' (8 bytes);
//  - the container last stored is kept whole as the compressor settings;
//  - the settings text: one line of the exporter's string list while don't-recompress is on, else the
//    standard image compression component's text for the stored settings, else nothing;
//  - the settings dialog: a don't-recompress check box (item 3, enabled only when the input can be copied)
//    and a compression options button (item 4, only while the box is off) that runs the standard image
//    compression dialog.
#pragma once

#include "export/graphics/common/format_exporter.h"
#include "host/components/components.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/icm/image_description.h"

struct CompressedImageExporterGlobals : FormatExporterShape {
    UInt8 dontRecompress = 1;
    VYAtomContainer compressionSettings = nullptr;  // owned
    Handle colorProfile = nullptr;                  // owned
    UInt8 resolutionSet = 0;
    Fixed hRes = 72 << 16;
    Fixed vRes = 72 << 16;
};

inline constexpr OSType kVYDontRecompressAtom = FourCC("dntr");
inline constexpr OSType kVYPictureCodecType = FourCC("pwrw");
inline constexpr SInt16 kVYDontRecompressItem = 3;
inline constexpr SInt16 kVYCompressionOptionsItem = 4;

// Open's and Close's shared steps (the defaults; the owned settings and profile disposed).
VYStatus VYCompressedImageExporterOpen(CompressedImageExporterGlobals* g, ComponentInstance self,
                                       const VYFormatExporterInfo& info);
void VYCompressedImageExporterClose(CompressedImageExporterGlobals* g);

VYStatus VYCompressedImageCanTranscode(CompressedImageExporterGlobals* g, Boolean* canTranscode);
VYStatus VYCompressedImageCanUseCompressor(CompressedImageExporterGlobals* g, Boolean* canUseCompressor,
                                           void* settings);
VYStatus VYCompressedImageSetSettings(CompressedImageExporterGlobals* g, VYAtomContainer settings);
VYStatus VYCompressedImageGetSettings(CompressedImageExporterGlobals* g, VYAtomContainer* settings);
VYStatus VYCompressedImageGetSettingsText(CompressedImageExporterGlobals* g, SInt16 listID, Handle* text);
VYStatus VYCompressedImageSetDontRecompress(CompressedImageExporterGlobals* g, Boolean dontRecompress);
VYStatus VYCompressedImageGetDontRecompress(CompressedImageExporterGlobals* g, Boolean* dontRecompress);
VYStatus VYCompressedImageSetResolution(CompressedImageExporterGlobals* g, Fixed h, Fixed v);
VYStatus VYCompressedImageGetResolution(CompressedImageExporterGlobals* g, Fixed* h, Fixed* v);
VYStatus VYCompressedImageSetProfile(CompressedImageExporterGlobals* g, Handle profile);
VYStatus VYCompressedImageGetProfile(CompressedImageExporterGlobals* g, Handle* profile);
// The settings dialog (the frame of format_exporter.h) of dialog `dialogID`.
VYStatus VYCompressedImageRequestSettings(CompressedImageExporterGlobals* g, SInt16 dialogID,
                                          void* filterProc, void* refCon);

// The pixel format a profile must suit: the description's 'cspc' extension's first value when it has
// one, else its depth.
OSType VYCompressedImagePixelFormat(ImageDescriptionHandle desc);
// Whether the exporter's profile suits that pixel format (false without a profile, or an empty one).
bool VYCompressedImageProfileSuits(CompressedImageExporterGlobals* g, OSType pixelFormat);

// The target's output, saved before the compressor step takes it and put back on every path.
struct VYSavedExporterOutput {
    Handle ref = nullptr;  // owned copy
    OSType type = 0;
    UInt32 offset = 0, maxSize = 0, mark = 0;
    Boolean truncate = false;
};
VYStatus VYSaveExporterOutput(ComponentInstance target, VYSavedExporterOutput* saved);
VYStatus VYRestoreExporterOutput(ComponentInstance target, const VYSavedExporterOutput& saved);

// A 'hndl' data reference to h (its address, pointer-sized and big-endian), and the handle inside one.
Handle VYMakeHandleDataRef(Handle h);
Handle VYHandleOfDataRef(Handle ref);

// The settings dialog's items: 1 OK, 2 Cancel, 3 the don't-recompress box, 4 the compression options.
constexpr auto VYCompressedImageDialogItems() {
    DialogResourceBytes<256> b;
    b.I16(4);
    b.Item(kDialogItemButton, 110, 230, 130, 310, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 110, 140, 130, 220, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemCheckBox, 20, 20, 40, 310, 0, 0, 1, 0, "Copy compressed images without recompressing");
    b.Item(kDialogItemButton, 60, 20, 80, 200, 0, 0, 1, 0, "Compression Options...");
    return b;
}
