// The JPEG 2000 graphics exporter's routines: Open and Close around the base, the options, the settings
// container, the compressor's settings and the compressor step that frames the base's code stream as a
// JP2 file.
#include <cstring>

#include "export/graphics/jp2/jp2_exporter.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace {

// Keeps the JPEG 2000 options and turns the base exporter's compressed output into a JP2 file. The
// options travel as big-endian atoms: the settings routines write and read them, and
// ExportJP2CanUseCompressor packs them for the base and, a second time, for the compressor itself.
// ExportJP2DoUseCompressor then lets the base compress into memory and writes the file's boxes in
// front of the result. Depth, quality, method, option and size limit live in the globals that Open
// makes and Close frees.
constexpr OSType kJP2CodecType = FourCC("mjp2");
constexpr OSType kOptionAtom = FourCC("jp2p");
constexpr OSType kMethodAtom = FourCC("jp2c");
constexpr OSType kSizeAtom = FourCC("jp2s");
constexpr OSType kHeaderExtension = FourCC("jp2h");
constexpr UInt32 kJP2Brand = FourCC("jp2 ");
constexpr UInt32 kSignatureBoxSize = 12;
constexpr UInt32 kFileTypeBoxSize = 20;
constexpr UInt32 kBoxHeadSize = 8;

// The quality written into 'sptl': 0 is written as 1.
UInt32 WrittenQuality(UInt16 quality) {
    return quality == 0 ? 1 : quality;
}

// Reads a root-level option under 'vide' that is present: false when it is missing; -50 in *err when
// it is shorter than the field.
bool ReadPresent(VYAtomContainer c, VYAtom video, OSType type, void* out, size_t size, VYStatus* err) {
    const VYAtom a = VYFindChildByID(c, video, type, 1, nullptr);
    if (a == 0) return false;
    int32_t length = 0;
    Ptr data = nullptr;
    *err = VYGetAtomDataPtr(c, a, &length, &data);
    // An atom longer than the field is accepted and its first bytes are taken.
    if (*err == kErrNone && (length < 0 || static_cast<size_t>(length) < size)) *err = kErrParam;
    if (*err == kErrNone) std::memcpy(out, data, size);
    return true;
}

VYStatus Write(ComponentInstance t, const void* data, UInt32 size) {
    return GraphicsExportWriteOutputData(t, data, size);
}

// The output the target had before the compressor step took it, put back on every path.
struct SavedOutput {
    // ExportJP2DoUseCompressor disposes of this handle once the output is put back, or when it
    // gives up early.
    Handle ref = nullptr;
    OSType type = 0;
    UInt32 offset = 0, maxSize = 0, mark = 0;
    Boolean truncate = false;
};

// Can fail after ref has been filled, so the caller disposes of ref on failure too.
VYStatus SaveOutput(ComponentInstance t, SavedOutput* s) {
    if (VYStatus err = GraphicsExportGetOutputDataReference(t, &s->ref, &s->type)) return err;
    if (VYStatus err = GraphicsExportGetOutputOffsetAndMaxSize(t, &s->offset, &s->maxSize, &s->truncate)) return err;
    return GraphicsExportGetOutputMark(t, &s->mark);
}

// Stops at the first setter that fails and returns its error.
VYStatus RestoreOutput(ComponentInstance t, const SavedOutput& s) {
    VYStatus err = GraphicsExportSetOutputDataReference(t, s.ref, s.type);
    if (err == kErrNone) err = GraphicsExportSetOutputOffsetAndMaxSize(t, s.offset, s.maxSize, s.truncate);
    if (err == kErrNone) err = GraphicsExportSetOutputMark(t, s.mark);
    return err;
}

}  // namespace

VYStatus ExportJP2Open(JP2ExporterGlobals*, ComponentInstance self) {
    JP2ExporterGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    if (VYStatus err = VYFormatExporterOpenBase(g, self, kVYFormatExporters[kVYExporterJP2])) return err;
    // Depth 0 means the input's depth and a target size of 0 means no limit.
    g->depth = 0;
    g->quality = 512;
    g->compressionMethod = kJP2CompressionLossy;
    g->codestreamOption = 0;
    g->targetDataSize = 0;
    return kErrNone;
}

VYStatus ExportJP2Close(JP2ExporterGlobals* g, ComponentInstance self) {
    // Close can be called for an instance whose Open failed before it had globals.
    if (g == nullptr) return kErrNone;
    // The base's fields are part of these globals, so the base closes while they still exist.
    VYFormatExporterCloseBase(g);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ExportJP2SetTargetDataSize(JP2ExporterGlobals* g, UInt32 size) {
    g->targetDataSize = size;
    return kErrNone;
}

VYStatus ExportJP2GetTargetDataSize(JP2ExporterGlobals* g, UInt32* size) {
    if (size == nullptr) return kErrParam;
    *size = g->targetDataSize;
    return kErrNone;
}

VYStatus ExportJP2SetCompressionMethod(JP2ExporterGlobals* g, SInt32 method) {
    if (method != kJP2CompressionLossless && method != kJP2CompressionLossy) return kErrParam;
    g->compressionMethod = method;
    return kErrNone;
}

VYStatus ExportJP2GetCompressionMethod(JP2ExporterGlobals* g, SInt32* method) {
    if (method == nullptr) return kErrParam;
    *method = g->compressionMethod;
    return kErrNone;
}

VYStatus ExportJP2SetCompressionQuality(JP2ExporterGlobals* g, CodecQ quality) {
    // The scale ends at 1024, so the value also fits the 16-bit field.
    if (quality > 1024) return kErrParam;
    g->quality = static_cast<UInt16>(quality);
    return kErrNone;
}

VYStatus ExportJP2GetCompressionQuality(JP2ExporterGlobals* g, CodecQ* quality) {
    if (quality == nullptr) return kErrParam;
    *quality = g->quality;
    return kErrNone;
}

// Takes 0 for the input's depth, 24, 32, or 40 for grey. The 0 lasts until
// ExportJP2CanUseCompressor replaces it with the real depth.
VYStatus ExportJP2SetDepth(JP2ExporterGlobals* g, SInt32 depth) {
    if (depth != 0 && depth != 24 && depth != 32 && depth != 40) return kErrParam;
    g->depth = static_cast<SInt16>(depth);
    return kErrNone;
}

VYStatus ExportJP2GetDepth(JP2ExporterGlobals* g, SInt32* depth) {
    if (depth == nullptr) return kErrParam;
    *depth = g->depth;
    return kErrNone;
}

// ---- Settings ----------------------------------------------------------------------------------------

VYStatus ExportJP2GetSettingsAsAtomContainer(JP2ExporterGlobals* g, VYAtomContainer* settings) {
    if (settings == nullptr) return kErrParam;
    *settings = nullptr;
    OwnedAtomContainer c;
    if (VYStatus err = VYNewAtomContainer(c.out())) return err;
    // Depth is written as it stands, so a 0 comes back as 0 when these settings are read again.
    // Quality 0 comes back as 1.
    VYStatus err =
        VYExporterWriteSpatial(c.get(), VYSpatialSettings{kJP2CodecType, 0, g->depth, WrittenQuality(g->quality)});
    UInt8 four[4];
    const std::pair<OSType, UInt32> options[] = {{kOptionAtom, static_cast<UInt32>(g->codestreamOption)},
                                                 {kMethodAtom, static_cast<UInt32>(g->compressionMethod)},
                                                 {kSizeAtom, g->targetDataSize}};
    for (const auto& [type, value] : options) {
        if (err != kErrNone) break;
        // Stored big-endian, as ExportJP2SetSettingsFromAtomContainer reads it, whatever the byte
        // order of the machine.
        StoreBE32(four, value);
        err = VYExporterSetOption(c.get(), type, four, sizeof four);
    }
    // The container is handed over only when complete; on failure its owner frees it and the
    // caller keeps the null set above.
    if (err != kErrNone) return err;
    *settings = c.release();
    return kErrNone;
}

VYStatus ExportJP2SetSettingsFromAtomContainer(JP2ExporterGlobals* g, VYAtomContainer settings) {
    if (settings == nullptr) return kErrParam;
    const VYAtom video = VYFindChildByID(settings, kParentAtomIsContainer, kVYSettingsVideoAtom, 1, nullptr);
    // Settings without a video atom have nothing for this exporter: that is a success and changes
    // nothing.
    if (video == 0) return kErrNone;
    VYStatus err = kErrNone;
    // Each atom that is there is applied in turn; one that cannot be read ends the call.
    UInt8 spatial[14];
    if (ReadPresent(settings, video, kVYSettingsSpatialAtom, spatial, sizeof spatial, &err)) {
        if (err != kErrNone) return err;
        // The 14 bytes are the codec type (4), a component field (4), the depth (2) and the
        // quality (4); the first two are not used here. Bytes 00 18 at offset 8 give depth 24, and
        // 00 00 02 00 at offset 10 give quality 512.
        g->depth = static_cast<SInt16>(LoadBE16(spatial + 8));
        g->quality = static_cast<UInt16>(LoadBE32(spatial + 10));
    }
    UInt8 four[4];
    // Values applied before an unreadable atom stay applied; nothing is rolled back.
    if (ReadPresent(settings, video, kOptionAtom, four, sizeof four, &err)) {
        if (err != kErrNone) return err;
        g->codestreamOption = static_cast<SInt32>(LoadBE32(four));
    }
    if (ReadPresent(settings, video, kMethodAtom, four, sizeof four, &err)) {
        if (err != kErrNone) return err;
        g->compressionMethod = static_cast<SInt32>(LoadBE32(four));
    }
    if (ReadPresent(settings, video, kSizeAtom, four, sizeof four, &err)) {
        if (err != kErrNone) return err;
        g->targetDataSize = LoadBE32(four);
    }
    return kErrNone;
}

// ---- The compressor path -----------------------------------------------------------------------------

VYStatus ExportJP2CanUseCompressor(JP2ExporterGlobals* g, Boolean* canUseCompressor, void* compressorSettings) {
    if (canUseCompressor != nullptr) *canUseCompressor = false;
    // The untyped argument is really a pointer to an atom container. It may be null when only the
    // answer is wanted.
    auto* out = static_cast<VYAtomContainer*>(compressorSettings);
    if (out != nullptr) *out = nullptr;
    OwnedAtomContainer settings;
    if (VYStatus err = VYNewAtomContainer(settings.out())) return err;
    VYAtom video = 0;
    VYStatus err = VYExporterEnsureVideoAtom(settings.get(), &video);
    // The compressor needs a real depth, so 0 is replaced by the input's. The result is kept in
    // the globals: with an input of 32, ExportJP2GetDepth answers 32 from then on.
    if (err == kErrNone && g->depth == 0) {
        SInt32 input = 0;
        err = GraphicsExportGetInputImageDepth(g->base, &input);
        if (err == kErrNone) g->depth = static_cast<SInt16>(input);
    }
    if (err == kErrNone)
        err = VYExporterWriteSpatial(settings.get(),
                                     VYSpatialSettings{kJP2CodecType, 0, g->depth, WrittenQuality(g->quality)});
    // One table serves both loops below, so the base's container and the compressor's own hold the
    // same values.
    const std::pair<OSType, UInt32> options[] = {{kOptionAtom, static_cast<UInt32>(g->codestreamOption)},
                                                 {kMethodAtom, static_cast<UInt32>(g->compressionMethod)},
                                                 {kSizeAtom, g->targetDataSize}};
    UInt8 four[4];
    for (const auto& [type, value] : options) {
        if (err != kErrNone) break;
        StoreBE32(four, value);
        err = VYExporterSetOption(settings.get(), type, four, sizeof four);
    }
    // The compressor's own settings: the same three as root atoms, numbered by the container (ID 1 each).
    OwnedAtomContainer codec;
    if (err == kErrNone) err = VYNewAtomContainer(codec.out());
    for (const auto& [type, value] : options) {
        if (err != kErrNone) break;
        StoreBE32(four, value);
        err = VYInsertChild(codec.get(), kParentAtomIsContainer, type, 0, 0, sizeof four, four, nullptr);
    }
    if (err == kErrNone) {
        HLock(codec.get());
        // An atom container is itself a handle, so its bytes can be stored whole as the data of
        // one atom. It is locked because the call takes a pointer into it while adding to another
        // container, which may move memory.
        err = VYExporterSetOption(settings.get(), kVYSettingsCodecSettingsAtom, *codec.get(),
                                  static_cast<size_t>(GetHandleSize(codec.get())));
        HUnlock(codec.get());
    }
    if (err != kErrNone) return err;
    if (canUseCompressor != nullptr) *canUseCompressor = true;
    if (out != nullptr) *out = settings.release();
    return kErrNone;
}

// Compresses first and writes the file afterwards. The header box must stand before the code
// stream, but its contents come from the image description, which exists only after compression.
// So the target's output is pointed at a memory handle for the base's run, then put back, and
// boxes and data are written to the real output.
VYStatus ExportJP2DoUseCompressor(JP2ExporterGlobals* g, void* settingsContainer, ImageDescriptionHandle* outDesc) {
    if (outDesc != nullptr) *outDesc = nullptr;
    if (settingsContainer == nullptr) return kErrParam;
    const ComponentInstance t = g->target;
    SavedOutput saved;
    if (VYStatus err = SaveOutput(t, &saved)) {
        DisposeHandle(saved.ref);
        return err;
    }
    OwnedHandle memory(NewHandle(0));
    if (!memory) {
        DisposeHandle(saved.ref);
        return MemErrorOr(kErrMemFull);
    }
    // The base compresses into memory; the real output is put back whatever happens.
    ImageDescriptionHandle desc = nullptr;
    UInt32 start = 0, end = 0;
    VYStatus err = GraphicsExportSetOutputHandle(t, memory.get());
    // The exporter's own offset and size limit belong to the real output, so the memory output
    // starts at 0 with the largest limit the field can hold.
    if (err == kErrNone) err = GraphicsExportSetOutputOffsetAndMaxSize(t, 0, 0xFFFFFFFF, true);
    if (err == kErrNone) err = GraphicsExportSetOutputMark(t, 0);
    if (err == kErrNone) err = GraphicsExportGetOutputMark(t, &start);
    if (err == kErrNone) err = GraphicsExportDoUseCompressor(g->base, settingsContainer, &desc);
    // Without a description there is no header box to write, so success without one is turned into
    // an error.
    if (err == kErrNone && desc == nullptr) err = kErrParam;
    if (err == kErrNone) err = GraphicsExportGetOutputMark(t, &end);
    // Runs whether or not compression worked, so the target does not keep pointing at the memory
    // handle freed below. An earlier error takes precedence over a failure to restore.
    const VYStatus restored = RestoreOutput(t, saved);
    DisposeHandle(saved.ref);
    if (err == kErrNone) err = restored;
    // What the compressor wrote must lie inside the memory block.
    const Size held = GetHandleSize(memory.get());
    // The marks are checked before the subtraction counts: end below start would wrap to a huge
    // size, and end past the handle would read beyond it. Marks 0 and 5000 with a handle of 5000
    // bytes pass.
    if (err == kErrNone && (end < start || static_cast<UInt64>(end) > static_cast<UInt64>(held))) err = kErrParam;
    const UInt32 dataSize = end - start;
    // The description states the size of the compressed data alone, without the boxes written
    // before it.
    if (err == kErrNone) StoreBE32(reinterpret_cast<UInt8*>(*desc) + kIDDataSize, dataSize);
    // The header box's contents; without them no reader takes the file, so an empty one is refused.
    OwnedHandle header;
    if (err == kErrNone) err = GetImageDescriptionExtension(desc, header.out(), kHeaderExtension, 1);
    const Size headerSize = err == kErrNone && header ? GetHandleSize(header.get()) : 0;
    // A box length has 32 bits and includes its 8-byte head, so the contents must leave room for
    // those 8.
    if (err == kErrNone && (headerSize <= 0 || static_cast<UInt64>(headerSize) > 0xFFFFFFFFull - kBoxHeadSize))
        err = kErrParam;
    if (err == kErrNone) {
        // The 40 bytes are the signature box at 0, the file type box at 12 and the head of the
        // header box at 32. They go out in one write, and the header's contents must follow
        // directly.
        UInt8 boxes[kSignatureBoxSize + kFileTypeBoxSize + kBoxHeadSize];
        StoreBE32(boxes, kSignatureBoxSize);
        StoreBE32(boxes + 4, FourCC("jP  "));
        StoreBE32(boxes + 8, 0x0D0A870A);
        StoreBE32(boxes + 12, kFileTypeBoxSize);
        StoreBE32(boxes + 16, FourCC("ftyp"));
        StoreBE32(boxes + 20, kJP2Brand);
        // The file type box holds the brand, a minor version of 0 and a list of compatible brands
        // with one entry, which makes its 20 bytes.
        StoreBE32(boxes + 24, 0);
        StoreBE32(boxes + 28, kJP2Brand);
        // The length covers head and contents: a header of 45 bytes gives 53.
        StoreBE32(boxes + 32, static_cast<UInt32>(kBoxHeadSize + headerSize));
        StoreBE32(boxes + 36, kHeaderExtension);
        err = Write(t, boxes, sizeof boxes);
    }
    if (err == kErrNone) {
        HLock(header.get());
        err = Write(t, *header.get(), static_cast<UInt32>(headerSize));
        HUnlock(header.get());
    }
    // The compressed bytes are copied as they are, from the mark at which the base began. An empty
    // result writes nothing.
    if (err == kErrNone && dataSize > 0) {
        HLock(memory.get());
        err = Write(t, *memory.get() + start, dataSize);
        HUnlock(memory.get());
    }
    // On success the description passes to the caller, who must dispose of it. After an error, or
    // when the caller did not ask for it, it is freed here.
    if (err == kErrNone && outDesc != nullptr)
        *outDesc = desc;
    else
        DisposeHandle(reinterpret_cast<Handle>(desc));
    return err;
}
