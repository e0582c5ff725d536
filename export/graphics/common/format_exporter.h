// What every format graphics exporter ('grex', subtype its file type) is made of: a thin component on the
// base exporter ('grex'/'base'), implementing its identity, its settings and, where its format needs one,
// its own transcode, compressor step or stand-alone writer; every other selector goes to the base.
//
//  - The instance record begins with FormatExporterShape (self, target, base). Open clears the record,
//    opens the base and makes the exporter the base's target; the exporter's own defaults are set after.
//    Target stores the new target and does not pass it on: the base's target stays the exporter, so a
//    component layered above the exporter hears the exporter's calls on itself but not the base's.
//  - The exporter calls its own public operations (input and output services, settings getters) on
//    `target` through the component manager, never directly.
//  - The table of the format exporters (kVYFormatExporters) holds each one's identity as data; each
//    exporter's folder registers its own row.
//  - The shared settings helpers: a container from the last stored one (or empty) with 'vide'/'sptl'
//    ensured, option atoms under 'vide' inserted, overwritten or removed and read back by size, and
//    settings text lines from the component's string lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"

struct FormatExporterShape {
    ComponentInstance self = nullptr;
    ComponentInstance target = nullptr;  // receives the exporter's calls on itself; self after Open
    ComponentInstance base = nullptr;    // the base exporter opened in Open
};

// ---- The table of format exporters -------------------------------------------------------------------

// The paths an exporter offers the export driver.
inline constexpr UInt8 kVYExporterPathTranscode = 1;
inline constexpr UInt8 kVYExporterPathCompressor = 2;
inline constexpr UInt8 kVYExporterPathOwnCompressorStep = 4;  // its own DoUseCompressor frames the base's
inline constexpr UInt8 kVYExporterPathStandalone = 8;

// A run of selectors the exporter answers itself, first to last.
struct VYSelectorSpan {
    SInt16 first = 0;
    SInt16 last = -1;
};

struct VYFormatExporterInfo {
    const char* component;      // "ExportBMP"
    const char* dispatchEntry;  // "ExportBMPComponentDispatch"
    UInt32 version;
    OSType fileType;    // also the component's subtype
    OSType creator;
    OSType extension;   // upper case, padded with blanks
    SInt16 mimeID;      // the component's 'mime' resource
    const char* mimeType;        // what that resource lists
    const char* fileExtension;   // lower case, without the dot
    UInt8 paths;
    std::array<VYSelectorSpan, 8> ownSelectors;  // beyond the standard ones and 0x7-0x9
    const char* folder;
    // Four exporters answer a failed open of the base with the component manager's status (the others
    // -2004), and one answers both-null default queries with 0 (the others -50).
    bool baseOpenStatusAsIs;
    bool nullDefaultQueriesAnswerZero;
};

enum VYFormatExporterIndex : size_t {
    kVYExporterPICT,
    kVYExporterBMP,
    kVYExporterJFIF,
    kVYExporterJP2,
    kVYExporterPaint,
    kVYExporterPhotoshop,
    kVYExporterPNG,
    kVYExporterVistrelImage,
    kVYExporterSGI,
    kVYExporterTarga,
    kVYExporterTIFF,
    kVYFormatExporterCount
};

inline constexpr UInt32 kVYExporterCreator = FourCC("tezo");

inline constexpr VYFormatExporterInfo kVYFormatExporters[kVYFormatExporterCount] = {
    {"ExportPICT", "ExportPICTComponentDispatch", 0x00010017, FourCC("PICT"), kVYExporterCreator, FourCC("PCT "),
     -18019, "image/x-pict", "pct", kVYExporterPathTranscode | kVYExporterPathCompressor | kVYExporterPathOwnCompressorStep,
     {{{0x2, 0x5}, {0xb, 0x10}, {0x1b, 0x1c}, {0x21, 0x22}}}, "export/graphics/pict", false, false},
    {"ExportBMP", "ExportBMPComponentDispatch", 0x0001000F, FourCC("BMPf"), kVYExporterCreator, FourCC("BMP "), -18022,
     "image/bmp", "bmp", kVYExporterPathCompressor, {{{0x4, 0x4}, {0xb, 0xe}, {0x1b, 0x1e}}}, "export/graphics/bmp",
     false, false},
    {"ExportJFIF", "ExportJFIFComponentDispatch", 0x00010011, FourCC("JPEG"), kVYExporterCreator, FourCC("JPG "), -18021,
     "image/jpeg", "jpg", kVYExporterPathTranscode | kVYExporterPathCompressor,
     {{{0x2, 0x4}, {0xb, 0x10}, {0x13, 0x16}, {0x19, 0x1e}, {0x21, 0x22}, {0x4c, 0x4f}}}, "export/graphics/jfif", false,
     false},
    {"ExportJP2", "ExportJP2ComponentDispatch", 0x00010005, FourCC("jp2 "), FourCC("ZVRP"), FourCC("JP2 "), -18763,
     "image/jp2", "jp2", kVYExporterPathCompressor | kVYExporterPathOwnCompressorStep,
     {{{0x4, 0x5}, {0xb, 0xd}, {0x15, 0x1a}, {0x1d, 0x1e}}}, "export/graphics/jp2", true, true},
    {"ExportOrvanePaint", "ExportOrvanePaintComponentDispatch", 0x0001000F, FourCC("PNTG"), kVYExporterCreator,
     FourCC("PNTG"), -18017, "image/x-macpaint", "pnt", kVYExporterPathStandalone, {{{0x6, 0x6}}},
     "export/graphics/paint", true, false},
    {"ExportPhotoshop", "ExportPhotoshopComponentDispatch", 0x00010017, FourCC("8BPS"), kVYExporterCreator,
     FourCC("PSD "), -18020, "image/x-photoshop", "psd", kVYExporterPathCompressor | kVYExporterPathOwnCompressorStep,
     {{{0x4, 0x5}, {0xb, 0xe}, {0x1b, 0x1e}, {0x21, 0x22}}}, "export/graphics/photoshop", false, false},
    {"ExportPNG", "ExportPNGComponentDispatch", 0x00010017, FourCC("PNGf"), kVYExporterCreator, FourCC("PNG "), -18011,
     "image/png", "png", kVYExporterPathCompressor, {{{0x4, 0x4}, {0xb, 0xe}, {0x11, 0x12}, {0x1b, 0x1e}, {0x21, 0x22}}},
     "export/graphics/png", false, false},
    {"ExportVistrelImage", "ExportVistrelImageComponentDispatch", 0x00010017, FourCC("vyif"), kVYExporterCreator,
     FourCC("VYIF"), -18018, "image/x-vistrel-image", "vyif",
     kVYExporterPathTranscode | kVYExporterPathCompressor | kVYExporterPathOwnCompressorStep,
     {{{0x2, 0x5}, {0xb, 0x10}, {0x1b, 0x1c}, {0x21, 0x22}}}, "export/graphics/vyif", false, false},
    {"ExportSGI", "ExportSGIComponentDispatch", 0x0001000F, FourCC(".SGI"), kVYExporterCreator, FourCC("SGI "), -18005,
     "image/x-sgi", "sgi", kVYExporterPathStandalone, {{{0x6, 0x6}}}, "export/graphics/sgi", true, false},
    {"ExportTarga", "ExportTargaComponentDispatch", 0x0001000F, FourCC("TPIC"), kVYExporterCreator, FourCC("TGA "),
     -18016, "image/x-targa", "tga", kVYExporterPathCompressor, {{{0x4, 0x4}, {0xb, 0xe}, {0x1d, 0x1e}}},
     "export/graphics/targa", true, false},
    {"ExportTIFF", "ExportTIFFComponentDispatch", 0x00010017, FourCC("TIFF"), kVYExporterCreator, FourCC("TIF "), -18010,
     "image/tiff", "tif", kVYExporterPathCompressor,
     {{{0x4, 0x4}, {0xb, 0xe}, {0x13, 0x14}, {0x17, 0x18}, {0x1b, 0x1e}, {0x21, 0x22}, {0x4c, 0x4f}}},
     "export/graphics/tiff", false, false},
};

// The row of the exporter whose file type (and subtype) is fileType, or null.
const VYFormatExporterInfo* VYFindFormatExporterInfo(OSType fileType);

// ---- The 'mime' resource -----------------------------------------------------------------------------

// The flattened atom container an exporter keeps as its 'mime' resource: one 'mime' atom (ID 1) of the
// MIME type's text and one 'ext ' atom (ID 1) of the extension, as the graphics importers list theirs.
template <size_t MimeLength, size_t ExtensionLength>
struct VYMIMEResourceBytes {
    static constexpr size_t kSize = 12 + 20 + (20 + MimeLength) + (20 + ExtensionLength);
    std::array<UInt8, kSize> bytes{};
};

namespace format_exporter_detail {
constexpr size_t Length(const char* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}
constexpr void Put32(UInt8* p, UInt32 v) {
    p[0] = static_cast<UInt8>(v >> 24);
    p[1] = static_cast<UInt8>(v >> 16);
    p[2] = static_cast<UInt8>(v >> 8);
    p[3] = static_cast<UInt8>(v);
}
constexpr size_t PutLeaf(UInt8* p, OSType type, const char* text) {
    const size_t n = Length(text);
    Put32(p, static_cast<UInt32>(20 + n));
    Put32(p + 4, type);
    Put32(p + 8, 1);
    for (size_t i = 0; i < n; ++i) p[20 + i] = static_cast<UInt8>(text[i]);
    return 20 + n;
}
}  // namespace format_exporter_detail

template <size_t Index>
constexpr auto VYMakeMIMEResource() {
    using namespace format_exporter_detail;
    constexpr const VYFormatExporterInfo& info = kVYFormatExporters[Index];
    VYMIMEResourceBytes<Length(info.mimeType), Length(info.fileExtension)> r{};
    UInt8* root = r.bytes.data() + 12;
    Put32(root, static_cast<UInt32>(r.kSize - 12));
    Put32(root + 4, kAtomContainerRootType);
    Put32(root + 8, 1);
    root[15] = 2;  // child count
    size_t at = 12 + 20;
    at += PutLeaf(r.bytes.data() + at, FourCC("mime"), info.mimeType);
    PutLeaf(r.bytes.data() + at, FourCC("ext "), info.fileExtension);
    return r;
}

// ---- The shared component routines ------------------------------------------------------------------

// Open's shared steps, after the record is made and registered: self and target set, the base opened
// ('grex'/'base') and told its target is this exporter. A base that cannot be opened gives -2004, or the
// component manager's own status for the exporters whose row says so.
VYStatus VYFormatExporterOpenBase(FormatExporterShape* g, ComponentInstance self, const VYFormatExporterInfo& info);
// Close's shared step: the base closed when it was opened.
void VYFormatExporterCloseBase(FormatExporterShape* g);
// Target: stores the new target (self when it is cleared), never passed on to the base.
VYStatus VYFormatExporterSetTarget(FormatExporterShape* g, ComponentInstance target);
VYStatus VYFormatExporterDefaultFileTypeAndCreator(const VYFormatExporterInfo& info, OSType* fileType,
                                                   OSType* creator);
VYStatus VYFormatExporterDefaultExtension(const VYFormatExporterInfo& info, OSType* extension);
// The component's 'mime' resource of the row's ID, and the status of that call.
VYStatus VYFormatExporterMIMETypeList(FormatExporterShape* g, const VYFormatExporterInfo& info,
                                      VYAtomContainer* list);

// The rows every exporter's table carries, as routines over its row of the table.
template <size_t Index>
VYStatus FormatExporterVersion(FormatExporterShape*) {
    return static_cast<VYStatus>(kVYFormatExporters[Index].version);
}
inline VYStatus FormatExporterTarget(FormatExporterShape* g, ComponentInstance target) {
    return VYFormatExporterSetTarget(g, target);
}
template <size_t Index>
VYStatus FormatExporterGetDefaultFileTypeAndCreator(FormatExporterShape*, OSType* fileType, OSType* creator) {
    return VYFormatExporterDefaultFileTypeAndCreator(kVYFormatExporters[Index], fileType, creator);
}
template <size_t Index>
VYStatus FormatExporterGetDefaultFileNameExtension(FormatExporterShape*, OSType* extension) {
    return VYFormatExporterDefaultExtension(kVYFormatExporters[Index], extension);
}
template <size_t Index>
VYStatus FormatExporterGetMIMETypeList(FormatExporterShape* g, VYAtomContainer* list) {
    return VYFormatExporterMIMETypeList(g, kVYFormatExporters[Index], list);
}
// The base instance of a record that begins with the shape, for the dispatch's delegation.
inline ComponentInstance FormatExporterBaseOf(void* storage) {
    return storage != nullptr ? static_cast<FormatExporterShape*>(storage)->base : nullptr;
}

// ---- Settings ----------------------------------------------------------------------------------------

// The compressor choice of a settings container ('sptl', 14 bytes, big-endian).
struct VYSpatialSettings {
    OSType codecType = 0;
    SInt32 codec = 0;
    SInt16 depth = 0;
    UInt32 quality = 0;
};
inline constexpr OSType kVYSettingsVideoAtom = FourCC("vide");
inline constexpr OSType kVYSettingsSpatialAtom = FourCC("sptl");
inline constexpr OSType kVYSettingsResolutionAtom = FourCC("reso");
inline constexpr OSType kVYSettingsCodecSettingsAtom = FourCC("copa");

// A new container the caller disposes: a copy of `stored` when there is one, else empty, holding 'vide'
// (ID 1) and in it 'sptl' (ID 1), written from `defaults` when it was missing. *video is the 'vide' atom.
VYStatus VYExporterSettingsContainer(VYAtomContainer stored, const VYSpatialSettings& defaults,
                                     VYAtomContainer* out, VYAtom* video);
// 'vide' (ID 1) of a container, made when it is missing.
VYStatus VYExporterEnsureVideoAtom(VYAtomContainer c, VYAtom* video);
// An option atom (ID 1) under 'vide': inserted, or overwritten in place.
VYStatus VYExporterSetOption(VYAtomContainer c, OSType type, const void* data, size_t size);
// The option atom removed (nothing when it is not there).
VYStatus VYExporterRemoveOption(VYAtomContainer c, OSType type);
// Reads an option atom (ID 1) under 'vide' of exactly `size` bytes: false when it is missing or of
// another size, with *out unchanged.
bool VYExporterReadOption(VYAtomContainer c, OSType type, void* out, size_t size);
// The resolution option ('reso': horizontal and vertical 16.16, big-endian) written when `set`, else removed.
VYStatus VYExporterStoreResolution(VYAtomContainer c, bool set, Fixed hRes, Fixed vRes);
// The resolution option read: false when it is missing or not 8 bytes, with *hRes and *vRes unchanged.
bool VYExporterReadResolution(VYAtomContainer c, Fixed* hRes, Fixed* vRes);
// The 'sptl' atom under 'vide': false when either is missing or the atom is not 14 bytes.
bool VYExporterReadSpatial(VYAtomContainer c, VYSpatialSettings* s);
VYStatus VYExporterWriteSpatial(VYAtomContainer c, const VYSpatialSettings& s);

// Appends one line to `text`: string `templateIndex` of list `listID` of the component, with its first
// "^0" (searched from the template's second byte on) replaced by `value`, ended by a carriage return.
VYStatus VYExporterAppendTextLine(ComponentInstance self, SInt16 listID, SInt16 templateIndex, const UInt8* value,
                                  size_t valueLength, Handle text);
// The settings text of the exporters whose text is one line, string 1 of the list with a value that is
// another string of the list: a new handle in *text, or null and the status on failure.
VYStatus VYExporterOneLineText(ComponentInstance self, SInt16 listID, SInt16 valueIndex, Handle* text);

// The string list of the exporters whose settings text names a depth: string 1 the line, the others
// the depth names, as each exporter's table picks them.
inline constexpr const char* kVYExporterDepthStrings[] = {
    "Depth: ^0", "Best depth", "4 colours", "4 greys", "Black and white", "2 colours", "8 greys",
    "16 greys", "16 colours", "256 greys", "256 colours", "Thousands of colours", "Millions of colours",
    "Millions of colours and alpha"};

// ---- The settings dialog frame ---------------------------------------------------------------------

// The caller's filter of a settings dialog, with its reference value, kept as the dialog window's
// reference value while the dialog runs.
struct VYExporterDialogFilter {
    void* filterProc;
    void* refCon;
};
// What an exporter's dialog does inside the frame: prepare the items before the loop, and on OK take the
// edited settings. Either may be null.
struct VYExporterDialogSteps {
    VYStatus (*prepare)(DialogRef dialog, void* refCon) = nullptr;
    // Called for every item the loop answers but OK and Cancel.
    void (*item)(DialogRef dialog, SInt16 item, void* refCon) = nullptr;
    VYStatus (*accept)(DialogRef dialog, void* refCon) = nullptr;
    void* refCon = nullptr;
};
// Runs dialog `dialogID` of the component's resources: the current resource file saved, the framework's
// shared resource file and the component's own in use (both must open), the dialog made in front of
// every window (none: -108), the caller's filter pair in the window's reference value, the modal loop
// through the framework's standard filter and then the caller's. Item 1 is OK (accept, status 0), item 2
// Cancel (-128, nothing stored). Every exit closes the dialog and the component's resource file, stops
// using the framework's and makes the saved resource file current again.
VYStatus VYExporterRunSettingsDialog(ComponentInstance self, SInt16 dialogID, void* filterProc, void* refCon,
                                     const VYExporterDialogSteps& steps);
