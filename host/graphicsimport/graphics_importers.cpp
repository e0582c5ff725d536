// The format importers, each on the generic importer, and the lookup that finds one for a file or a data
// reference. A format importer reads its data through its own ReadData (the generic importer's, unless a
// component above takes it over), keeps the bytes while the data stays set, and answers from the
// describers (still_describers.h); everything else goes to the generic importer.
#include "host/graphicsimport/graphics_importers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/internet_config.h"
#include "host/graphics/graphics.h"
#include "host/graphicsimport/still_describers.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"
#include "host/settings/host_init.h"

namespace {

// The formats in the order a lookup by content tries them: those with a strong signature first, Targa
// (known by its header's fields alone) last.
struct Format {
    // Serves as the importer's component subtype, as the refcon that FormatOpen reads back, and as
    // the key handed to the describers.
    OSType fileType;
    const char* name;
};
// RegisterAll, KnownFormat and the content lookup all walk this table, so a row added here is
// registered, accepted as a type or extension hint, and tried by content at its place in the
// order.
constexpr Format kFormats[] = {
    {kVYJPEGFileType, "JPEG Graphics Importer"},        {kVYPNGFileType, "PNG Graphics Importer"},
    {kVYGIFFileType, "GIF Graphics Importer"},          {kVYTIFFFileType, "TIFF Graphics Importer"},
    {kVYBMPFileType, "BMP Graphics Importer"},          {kVYPhotoshopFileType, "Photoshop Graphics Importer"},
    {kVYSGIFileType, "SGI Graphics Importer"},          {kVYJPEG2000FileType, "JPEG 2000 Graphics Importer"},
    {kVYImageFileType, "Vistrel Image Graphics Importer"}, {kVYPhotoCDFileType, "Photo CD Graphics Importer"},
    {kVYPictureFileType, "Picture Graphics Importer"},  {kVYPaintFileType, "Paint Graphics Importer"},
    {kVYTargaFileType, "Targa Graphics Importer"},
};
constexpr UInt32 kImporterVersion = 0x00010000;
// Validate reads at most this much of the data (every format's header lies in it); the framework's image
// file, whose atoms come in any order, is read whole.
constexpr size_t kValidatePrefix = 256u << 10;
// The most data a format importer describes from memory.
constexpr size_t kDescribeLimit = 256u << 20;

// The importer's copy of its data, read straight into memory that is never cleared first (a large
// file's bytes are written once, by the read).
struct DataBytes {
    std::unique_ptr<UInt8[]> bytes;
    // Stays 0 beside a null pointer until a load succeeds; the two are set together in Load and
    // cleared together in Forget.
    size_t count = 0;
    UInt8* data() const { return bytes.get(); }
    size_t size() const { return count; }
};

// One instance's state. Calls that a component above may take over go to target, which starts as
// self; calls that must reach the generic importer go to base. The fields from bytes on are a
// cache with three states: nothing loaded, a prefix (loaded but not whole), or everything (both
// flags set).
struct FormatGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance target = nullptr;
    ComponentInstance base = nullptr;
    OSType fileType = 0;
    DataBytes bytes;  // the data, or its first kValidatePrefix bytes
    bool loaded = false;
    bool whole = false;
};
using F = FormatGlobals;

// One entry point serves every format, and the component's refcon tells them apart. RegisterAll
// sets that refcon after registering, so an importer opened before then would not know its format.
// The generic importer opened here as base belongs to this instance and is closed in FormatClose.
VYStatus FormatOpen(F*, ComponentInstance self) {
    F* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    g->fileType = static_cast<OSType>(GetComponentRefcon(self));
    return OpenBaseComponent(self, kGraphicsImporterComponentType, kGenericGraphicsImporterSubType, &g->base);
}

VYStatus FormatClose(F* g, ComponentInstance self) {
    // Null globals mean there is no base to close and nothing to free, so the close succeeds.
    if (g == nullptr) return kErrNone;
    CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The version travels in the status return, so the nonzero result is the answer and not an error.
VYStatus FormatVersion(F*) { return static_cast<VYStatus>(kImporterVersion); }

// Keeps g->target current and hands the new target on to base, so that calls made from either
// level start at the topmost component.
VYStatus FormatTarget(F* g, ComponentInstance target) { return PassTargetOn(g->self, g->base, &g->target, target); }

// Every change of the data's source or range has to come through here, or the describers would
// answer from the former bytes. The image index is not part of the cache: ImageIndex asks for it
// on each use, so choosing another image needs no reload.
void Forget(F* g) {
    g->bytes = DataBytes{};
    g->loaded = g->whole = false;
}

VYStatus FormatSetDataReference(F* g, Handle dataRef, OSType dataRefType) {
    // Dropped before the base is told, so even a failed set leaves no bytes of the former
    // reference behind.
    Forget(g);
    return GraphicsImportSetDataReference(g->base, dataRef, dataRefType);
}

VYStatus FormatSetOffsetAndLimit(F* g, UInt32 offset, UInt32 limit) {
    Forget(g);
    return GraphicsImportSetDataReferenceOffsetAndLimit(g->base, offset, limit);
}

// The data in memory: whole, or (for Validate) its first bytes. The data's size is the generic importer's.
VYStatus Load(F* g, bool whole) {
    // A whole copy serves either request, a prefix only another Validate. After Validate has read
    // the first 256 KB of a 1 MB file, a call to Describe comes past this line and reads all of
    // it.
    if (g->loaded && (g->whole || !whole)) return kErrNone;
    UInt32 offset = 0, size = 0;
    // Asked of base, not target: target may be this importer, whose own answer comes from
    // FormatGetDataOffsetAndSize, and that calls Describe and so Load again without end.
    if (VYStatus err = GraphicsImportGetDataOffsetAndSize(g->base, &offset, &size)) return err;
    if (whole && size > kDescribeLimit) return kErrParam;
    // Data no longer than the prefix counts as whole, so a 100 KB file is read once for Validate
    // and for everything after it. The prefix is used only when the data is longer, so it never
    // asks for more than there is.
    const bool all = whole || size <= kValidatePrefix || g->fileType == kVYImageFileType;
    // Catches the case the check above lets by: an image file of the framework's own type, read
    // whole although only Validate asked.
    if (all && size > kDescribeLimit) return kErrParam;
    const size_t n = all ? size : kValidatePrefix;
    DataBytes bytes{std::make_unique_for_overwrite<UInt8[]>(n), n};
    // Read through target, so a component above that supplies its own ReadData also supplies the
    // bytes that are described. Offset 0 is the start of the importer's data.
    VYStatus err = GraphicsImportReadData(g->target, bytes.data(), 0, static_cast<UInt32>(n));
    if (err == kErrEOF && n > 0) {
        // A read that ends early says nothing of how far it came: what it left reads as zeros.
        std::memset(bytes.data(), 0, n);
        err = GraphicsImportReadData(g->target, bytes.data(), 0, static_cast<UInt32>(n));
    }
    // An early end is accepted, even from the second read: the describers then see the bytes that
    // came, followed by zeros, over the full n bytes.
    if (err != kErrNone && err != kErrEOF) return err;
    // The cache changes only after a read that counts, so an error above leaves the earlier bytes
    // and flags as they were.
    g->bytes = std::move(bytes);
    g->loaded = true;
    g->whole = all;
    return kErrNone;
}

// Image indexes count from 1. A failed call or an index of 0 falls back to the first image, so
// callers need no error path.
UInt32 ImageIndex(F* g) {
    UInt32 index = 1;
    if (GraphicsImportGetImageIndex(g->target, &index) != kErrNone || index < 1) index = 1;
    return index;
}

// The pixel format the importer draws into, when it has a world: a deep destination changes a PNG's
// description.
OSType DestinationFormat(F* g) {
    // Returns 0 for no known destination: the call fails, no port is set, or the port has no pixel
    // map.
    CGrafPtr port = nullptr;
    if (GraphicsImportGetGWorld(g->target, &port, nullptr) != kErrNone || port == nullptr) return 0;
    PixMapHandle pm = GetGWorldPixMap(port);
    return pm != nullptr && *pm != nullptr ? (**pm).pixelFormat : 0;
}

// The description and frame of the current image; a failure to describe is kErrParam (-50).
VYStatus Describe(F* g, ImageDescriptionHandle* desc, VYStillFrame* frame) {
    *desc = nullptr;
    // The description needs the whole data, so anything above kDescribeLimit (256 MB) fails here
    // with kErrParam before any parsing.
    if (VYStatus err = Load(g, true)) return err;
    VYStatus err = VYDescribeStillFile(g->fileType, g->bytes.data(), g->bytes.size(), ImageIndex(g),
                                       DestinationFormat(g), desc, frame, nullptr);
    // A description that parses is not yet accepted: its width and height are checked against the
    // data as well. When either step fails the handle is disposed and nulled, so the caller owns a
    // description only on kErrNone.
    if (err == kErrNone) {
        ImageDescriptionFields f{};
        err = GetImageDescriptionFields(*desc, &f);
        if (err == kErrNone)
            err = VYCheckStillClaims(g->fileType, g->bytes.data(), g->bytes.size(),
                                     static_cast<UInt16>(f.width), static_cast<UInt16>(f.height), nullptr);
        if (err) {
            DisposeHandle(reinterpret_cast<Handle>(*desc));
            *desc = nullptr;
        }
    }
    // Bad data is reported as a parameter error; other statuses, such as a read failure, pass
    // through unchanged.
    return err == kErrCodecBadData ? kErrParam : err;
}

VYStatus FormatGetImageDescription(F* g, ImageDescriptionHandle* desc) {
    if (desc == nullptr) return kErrParam;
    // The frame is required by Describe but not wanted here; the caller gets the description and
    // must dispose it.
    VYStillFrame frame;
    return Describe(g, desc, &frame);
}

// Answers with the place of the current image's compressed frame, not of the file as the generic
// importer does for Load. The description made on the way is dropped at once. Either output
// pointer may be null.
VYStatus FormatGetDataOffsetAndSize(F* g, UInt32* offset, UInt32* size) {
    ImageDescriptionHandle desc = nullptr;
    VYStillFrame frame;
    if (VYStatus err = Describe(g, &desc, &frame)) return err;
    DisposeHandle(reinterpret_cast<Handle>(desc));
    // The frame's fields can hold more than the 32-bit results, so a larger value fails rather
    // than being cut to its low 32 bits.
    if (frame.size > 0xFFFFFFFF || frame.offset > 0xFFFFFFFF) return kErrParam;
    if (offset) *offset = static_cast<UInt32>(frame.offset);
    if (size) *size = static_cast<UInt32>(frame.size);
    return kErrNone;
}

VYStatus FormatValidate(F* g, Boolean* valid) {
    if (valid == nullptr) return kErrParam;
    *valid = false;
    // A kErrParam from Load, as for data above the limit, means that this format does not take the
    // data: the call succeeds with *valid false. Other errors are returned, since they say nothing
    // about the format.
    if (VYStatus err = Load(g, false)) return err == kErrParam ? kErrNone : err;
    *valid = VYValidateStillFile(g->fileType, g->bytes.data(), g->bytes.size());
    return kErrNone;
}

VYStatus FormatGetImageCount(F* g, UInt32* count) {
    if (count == nullptr) return kErrParam;
    if (VYStatus err = Load(g, true)) return err;
    *count = VYCountStillFileImages(g->fileType, g->bytes.data(), g->bytes.size());
    // No images counts as a failure, though *count has already been set to 0.
    return *count == 0 ? kErrParam : kErrNone;
}

// The MIME types the table gives the format: one 'mime' atom of the type's text, one 'ext ' of its
// extension (without the dot). Kept with each importer as its 'mime' resource (ID 1).
VYStatus MIMEContainer(OSType fileType, VYAtomContainer* list) {
    *list = nullptr;
    ICInstance ic = nullptr;
    if (VYStatus err = ICStart(&ic, FourCC("vyim"))) return err;
    ICMapEntry entry{};
    const VYStatus found = ICMapTypeCreator(ic, fileType, 0, nullptr, &entry);
    // The lookup's result is kept in found, so the instance is stopped on both outcomes. A type
    // missing from the table is no error: the container is returned empty and the importer is
    // still registered.
    ICStop(ic);
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainer(&c)) return err;
    VYStatus err = kErrNone;
    if (found == kErrNone && entry.MIMEType[0] > 0) {
        err = VYInsertChild(c, kParentAtomIsContainer, FourCC("mime"), 1, 0, entry.MIMEType[0], entry.MIMEType + 1,
                            nullptr);
        // The extension is a Pascal string with its dot: ".png" has length 4, so 3 bytes are
        // inserted starting at entry.extension + 2, giving "png". A length of 1 is a dot alone and
        // adds no atom.
        if (err == kErrNone && entry.extension[0] > 1)
            err = VYInsertChild(c, kParentAtomIsContainer, FourCC("ext "), 1, 0, entry.extension[0] - 1,
                                entry.extension + 2, nullptr);
    }
    if (err) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *list = c;
    return kErrNone;
}

constexpr OSType kMIMEResourceType = FourCC("mime");

// A new copy of the importer's 'mime' resource, which the caller disposes.
VYStatus FormatGetMIMETypeList(F* g, VYAtomContainer* list) {
    if (list == nullptr) return kErrParam;
    *list = nullptr;
    // Read from self, the component whose registration carried the resource.
    return GetComponentResource(g->self, kMIMEResourceType, 1, list);
}

// A PNG's 'iCCP' profile inflated through the zlib data decompressor; none when it does not inflate.
VYStatus InflatePNGProfile(const DataBytes& bytes, Handle* profile) {
    VYStillFrame stretch;
    if (!VYPNGCompressedProfile(bytes.data(), bytes.size(), &stretch)) return kErrNone;
    ComponentInstance zlib = nullptr;
    if (OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &zlib) != kErrNone)
        return kErrNone;
    // A profile is at most a few megabytes: grow the output until the stream ends.
    std::vector<UInt8> out(std::max<size_t>(stretch.size * 4, 4096));
    void* in = const_cast<UInt8*>(bytes.data() + stretch.offset);
    // The decompressor moves in, availIn and totalOut forward, so each pass goes on where the last
    // one stopped.
    UInt32 availIn = static_cast<UInt32>(stretch.size), totalIn = 0, totalOut = 0;
    Boolean done = false;
    VYStatus err = kErrNone;
    while (!done && err == kErrNone) {
        if (totalOut == out.size()) {
            // The size is tested before doubling, so growth stops once the buffer has 16 MB or
            // more; a full buffer of just under 16 MB can still double to just under 32 MB.
            // Leaving here keeps done false, and the profile is dropped.
            if (out.size() >= (16u << 20)) break;
            out.resize(out.size() * 2);
        }
        // Worked out anew from totalOut on each pass, because the resize above may have moved the
        // buffer.
        void* next = out.data() + totalOut;
        UInt32 availOut = static_cast<UInt32>(out.size() - totalOut);
        const UInt32 before = totalOut;
        err = DataCodecDecompressPartial(zlib, &in, &availIn, &totalIn, &next, &availOut, &totalOut, &done);
        // A cut-off stream uses up its input without reporting its end. With no input left and no
        // new output another pass would change nothing, and without this test the loop would not
        // finish.
        if (err == kErrNone && !done && totalOut == before && availIn == 0) break;
    }
    CloseComponent(zlib);
    // An ICC profile begins with a 128-byte header, so anything shorter cannot be one. Partial
    // output is not handed out either.
    if (err != kErrNone || !done || totalOut < 128) return kErrNone;
    return PtrToHand(out.data(), profile, static_cast<Size>(totalOut));
}

VYStatus FormatGetHuelinkProfile(F* g, Handle* profile) {
    if (profile == nullptr) return kErrParam;
    *profile = nullptr;
    if (VYStatus err = Load(g, true)) return err;
    // A PNG keeps its profile compressed and needs the decompressor; the other formats' profiles
    // come from the describers. A null *profile with kErrNone means that there is none.
    if (g->fileType == kVYPNGFileType) return InflatePNGProfile(g->bytes, profile);
    return VYStillFileProfile(g->fileType, g->bytes.data(), g->bytes.size(), ImageIndex(g), profile);
}

// A GIF's image N is frame N as it shows after frames 1 to N - 1: the frames are drawn in turn through one
// decompression sequence into the destination, with the importer's geometry.
VYStatus DrawGIFFrames(F* g, UInt32 index) {
    if (VYStatus err = Load(g, true)) return err;
    std::vector<VYStillFrame> frames;
    std::vector<int> delays;
    ImageDescriptionHandle desc = nullptr;
    if (!VYSplitGIFFrames(g->bytes.data(), g->bytes.size(), &frames, &desc, &delays)) return kErrParam;
    // Frees the description on every return from here on, so it must stay in scope until the
    // sequence has ended.
    OwnedHandle owned(reinterpret_cast<Handle>(desc));
    if (index > frames.size()) return kErrParam;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    Rect source{};
    MatrixRecord m;
    SInt32 mode = 0;
    CodecQ quality = 0;
    // The settings are read through target, so they are the ones in force for the whole importer,
    // including what a component above answers.
    if (VYStatus err = GraphicsImportGetGWorld(g->target, &port, &device)) return err;
    if (port == nullptr) return kErrParam;
    if (VYStatus err = GraphicsImportGetSourceRect(g->target, &source)) return err;
    if (VYStatus err = GraphicsImportGetMatrix(g->target, &m)) return err;
    if (VYStatus err = GraphicsImportGetGraphicsMode(g->target, &mode, nullptr)) return err;
    if (VYStatus err = GraphicsImportGetQuality(g->target, &quality)) return err;
    RgnHandle clip = nullptr;
    // Fetched after the other settings because the region is this function's to dispose: the
    // returns above have nothing to free yet. It may come back null, which means no clip.
    if (VYStatus err = GraphicsImportGetClip(g->target, &clip)) return err;
    MatrixRecord toOrigin;
    SetIdentityMatrix(&toOrigin);
    // Moves the source rectangle's corner to the origin, in 16.16 fixed point: a left of 10 gives
    // -10 * 65536 = -655360, which is -10.0.
    TranslateMatrix(&toOrigin, -static_cast<Fixed>(source.left) * 65536, -static_cast<Fixed>(source.top) * 65536);
    MatrixRecord full = m;
    ConcatMatrix(&toOrigin, &full);  // the move first, then the importer's matrix
    // As the generic importer draws: the whole frame, masked to the destination rectangle within the clip.
    Rect dest{};
    RgnHandle mask = NewRgn();
    if (mask == nullptr || GraphicsImportGetDestRect(g->target, &dest) != kErrNone) {
        DisposeRgn(mask);
        DisposeRgn(clip);
        return MemErrorOr(kErrMemFull);
    }
    RectRgn(mask, &dest);
    // The mask starts as the destination rectangle and can only shrink: with a clip set, just the
    // part inside both is drawn.
    if (clip != nullptr) SectRgn(mask, clip, mask);
    DisposeRgn(clip);
    // From here clip names the mask, the one region left to dispose after the sequence.
    clip = mask;
    // Frame offsets count from the start of the loaded bytes, so g->bytes must not be reloaded or
    // dropped while the sequence runs.
    auto at = [&](size_t n) { return reinterpret_cast<Ptr>(g->bytes.data() + frames[n].offset); };
    ImageSequence seq = 0;
    VYStatus err = DecompressSequenceBeginS(&seq, desc, at(0), static_cast<int32_t>(frames[0].size), port, device,
                                            nullptr, &full, static_cast<int16_t>(mode), clip, 0, quality, nullptr);
    // Starts again at frame 0, although the sequence was begun with that frame's data, and ends
    // with frame index - 1: for image 3 it draws frames 0, 1 and 2 over one another. The first
    // error stops it.
    for (size_t n = 0; err == kErrNone && n < index; ++n)
        err = DecompressSequenceFrameS(seq, at(n), static_cast<int32_t>(frames[n].size), 0, nullptr, nullptr);
    // Ended even when a frame failed; seq is still 0 only if no sequence was made.
    if (seq != 0) CDSequenceEnd(seq);
    DisposeRgn(clip);
    return err;
}

VYStatus FormatDraw(F* g) {
    if (g->fileType == kVYGIFFileType) {
        const UInt32 index = ImageIndex(g);
        // Image 1 has no earlier frames to build on, so it takes the generic path like the other
        // formats.
        if (index > 1) return DrawGIFFrames(g, index);
    }
    // Sent to base, since target could lead straight back to this function.
    return GraphicsImportDraw(g->base);
}

constexpr SelectorEntry kFormatSelectors[] = {
    ROW(ComponentTarget, FormatTarget),
    ROW(ComponentVersion, FormatVersion),
    CANDO,
    ROW(ComponentClose, FormatClose),
    ROW(ComponentOpen, FormatOpen),
    ROW(GraphicsImportSetDataReference, FormatSetDataReference),
    ROW(GraphicsImportGetImageDescription, FormatGetImageDescription),
    ROW(GraphicsImportGetDataOffsetAndSize, FormatGetDataOffsetAndSize),
    ROW(GraphicsImportDraw, FormatDraw),
    ROW(GraphicsImportSetDataReferenceOffsetAndLimit, FormatSetOffsetAndLimit),
    ROW(GraphicsImportValidate, FormatValidate),
    ROW(GraphicsImportGetMIMETypeList, FormatGetMIMETypeList),
    ROW(GraphicsImportGetImageCount, FormatGetImageCount),
    ROW(GraphicsImportGetHuelinkProfile, FormatGetHuelinkProfile),
};
constexpr SelectorRange kFormatRanges[] = {{0x37}};
// A call with a row here is answered by this importer; the base member named in FormatDispatch is
// the instance that receives the rest.
constexpr SelectorTable kFormatTable{kFormatSelectors, 6, kFormatRanges};

VYStatus FormatDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kFormatTable, &FormatGlobals::base>(params, storage);
}

// Runs under VYHostInitialize. The generic importer is registered first because every format
// importer opens it as its base. The first failure ends the run with its status, and what was
// registered before it stays registered.
VYStatus RegisterAll() {
    ComponentRegistration generic{};
    generic.description = {kGraphicsImporterComponentType, kGenericGraphicsImporterSubType, kVistrelManufacturer, 0, 0};
    generic.entry = VYGenericGraphicsImporterDispatch;
    generic.name = "Generic Graphics Importer";
    generic.info = "Reads and draws the image a format importer describes";
    generic.version = kImporterVersion;
    generic.sourceFolder = "host/graphicsimport";
    VYStatus err = kErrNone;
    if (!RegisterComponentWithEntry(generic, &err)) return err;
    for (const Format& f : kFormats) {
        VYAtomContainer mime = nullptr;
        if (VYStatus e = MIMEContainer(f.fileType, &mime)) return e;
        // The resource points straight into the container's memory, so the container must stay
        // alive and unchanged until the registration call has returned; it is disposed just after,
        // whether or not that call succeeded.
        const ComponentResourceSpec resources[] = {
            {kMIMEResourceType, 1, *mime, static_cast<size_t>(GetHandleSize(mime)), false}};
        ComponentRegistration r{};
        r.resources = resources;
        r.description = {kGraphicsImporterComponentType, f.fileType, kVistrelManufacturer, 0, 0};
        r.entry = FormatDispatch;
        r.name = f.name;
        r.info = "Describes and draws the format's still images";
        r.version = kImporterVersion;
        r.sourceFolder = "host/graphicsimport";
        Component c = RegisterComponentWithEntry(r, &err);
        VYDisposeAtomContainer(mime);
        if (c == nullptr) return err;
        // Without the refcon FormatOpen would read no file type, and the shared dispatch could not
        // tell which format it serves.
        SetComponentRefcon(c, static_cast<RefConType>(f.fileType));
    }
    return kErrNone;
}

// Per thread, so lookups running on different threads do not overwrite each other's answer.
thread_local VYGraphicsImporterFoundBy tLastLookup = VYGraphicsImporterFoundBy::kNone;

// Opens the format's importer over the reference; it is kept when it validates.
bool Try(OSType fileType, Handle dataRef, OSType dataRefType, GraphicsImportComponent* importer) {
    ComponentInstance gi = nullptr;
    if (OpenADefaultComponent(kGraphicsImporterComponentType, fileType, &gi) != kErrNone) return false;
    Boolean valid = false;
    if (GraphicsImportSetDataReference(gi, dataRef, dataRefType) == kErrNone &&
        GraphicsImportValidate(gi, &valid) == kErrNone && valid) {
        *importer = gi;
        return true;
    }
    CloseComponent(gi);
    return false;
}

// Keeps the lookup from opening an importer for a type that has no row in the table.
bool KnownFormat(OSType fileType) {
    return std::any_of(std::begin(kFormats), std::end(kFormats),
                       [&](const Format& f) { return f.fileType == fileType; });
}

}  // namespace

VYStatus VYRegisterHostGraphicsImporters() { return VYHostInitialize(RegisterAll); }

// Tries the hints from cheapest to broadest: the file type, the extension, then every remaining
// format by content. Each hint must still pass Validate, so a wrong one costs a try but does not
// decide the result. The flags parameter is unnamed and has no effect.
VYStatus GetGraphicsImporterForDataRefWithFlags(Handle dataRef, OSType dataRefType, GraphicsImportComponent* importer,
                                                SInt32) {
    if (importer == nullptr) return kErrParam;
    *importer = nullptr;
    tLastLookup = VYGraphicsImporterFoundBy::kNone;
    if (dataRef == nullptr || dataRefType == 0) return kErrParam;
    if (VYStatus err = VYRegisterHostGraphicsImporters()) return err;
    // The data's file type and name, from a handler of the reference.
    OSType fileType = 0;
    Str255 name{};
    Component handler = GetDataHandler(dataRef, dataRefType, kDataHCanRead);
    if (handler == nullptr) return kErrCantFindHandler;
    ComponentInstance dh = nullptr;
    if (VYStatus err = OpenAComponent(handler, &dh)) return err;
    if (VYStatus err = DataHSetDataRef(dh, dataRef)) {
        CloseComponent(dh);
        return err;
    }
    // The type and the name are only hints: when the handler cannot give them, they are cleared
    // and the lookup goes on by content.
    if (DataHGetOrvaneOSFileType(dh, &fileType) != kErrNone) fileType = 0;
    if (DataHGetFileName(dh, name) != kErrNone) name[0] = 0;
    // The handler was needed for the hints alone; each importer tried below is given the reference
    // itself.
    CloseComponent(dh);
    OSType byName = 0;
    if (name[0] > 0) {
        ICInstance ic = nullptr;
        ICMapEntry entry{};
        if (ICStart(&ic, FourCC("vyim")) == kErrNone) {
            if (ICMapFilename(ic, name, &entry) == kErrNone) byName = entry.fileType;
            ICStop(ic);
        }
    }
    if (KnownFormat(fileType) && Try(fileType, dataRef, dataRefType, importer)) {
        tLastLookup = VYGraphicsImporterFoundBy::kFileType;
        return kErrNone;
    }
    // When type and extension agree, the importer has already refused the data, so it is not
    // opened a second time.
    if (KnownFormat(byName) && byName != fileType && Try(byName, dataRef, dataRefType, importer)) {
        tLastLookup = VYGraphicsImporterFoundBy::kExtension;
        return kErrNone;
    }
    for (const Format& f : kFormats) {
        // Skips what was tried above. For PNG data without a file type whose extension maps to
        // JPEG, the JPEG importer fails to validate, is skipped here, and the PNG importer is
        // found as kContent.
        if (f.fileType == fileType || f.fileType == byName) continue;
        if (Try(f.fileType, dataRef, dataRefType, importer)) {
            tLastLookup = VYGraphicsImporterFoundBy::kContent;
            return kErrNone;
        }
    }
    return kErrCantFindHandler;
}

VYStatus GetGraphicsImporterForDataRef(Handle dataRef, OSType dataRefType, GraphicsImportComponent* importer) {
    return GetGraphicsImporterForDataRefWithFlags(dataRef, dataRefType, importer, 0);
}

// Wraps the file in a minimal alias and looks that up as a data reference. The alias lives only
// for the lookup and is disposed on success too, so nobody may use this handle afterwards.
VYStatus GetGraphicsImporterForFileWithFlags(const FSSpec* file, GraphicsImportComponent* importer, SInt32 flags) {
    if (importer == nullptr) return kErrParam;
    *importer = nullptr;
    if (file == nullptr) return kErrParam;
    AliasHandle alias = nullptr;
    if (VYStatus err = NewAliasMinimal(file, &alias)) return err;
    const VYStatus err =
        GetGraphicsImporterForDataRefWithFlags(reinterpret_cast<Handle>(alias), kAliasDataRefType, importer, flags);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return err;
}

VYStatus GetGraphicsImporterForFile(const FSSpec* file, GraphicsImportComponent* importer) {
    return GetGraphicsImporterForFileWithFlags(file, importer, 0);
}

VYGraphicsImporterFoundBy VYLastGraphicsImporterLookup() { return tLastLookup; }

VYStatus CloseGraphicsImporter(GraphicsImportComponent importer) {
    if (importer == nullptr) return kErrNone;
    return CloseComponent(importer);
}

// Draws the image into one offscreen world, then copies it into a second one while a picture is
// being recorded, so the picture holds a single copy operation. The importer's world and bounds
// and the current port are changed on the way and put back before returning.
VYStatus GraphicsImportGetAsPicture(GraphicsImportComponent importer, PicHandle* picture) {
    if (!picture) return kErrParam;
    *picture = nullptr;
    if (!importer) return kErrParam;
    Rect bounds{};
    if (const VYStatus err = GraphicsImportGetNaturalBounds(importer, &bounds)) return err;
    // Checked before any world is made, so bounds that no world can hold fail here with kErrParam.
    if (!VYWorldHolds(bounds.right - bounds.left, bounds.bottom - bounds.top)) return kErrParam;
    // Moves the bounds to the origin and keeps their size: left 10, top 20, right 110, bottom 70
    // become 0, 0, 100, 50. The worlds, the drawing and the picture frame all use this rectangle.
    OffsetRect(&bounds, static_cast<int16_t>(-bounds.left), static_cast<int16_t>(-bounds.top));
    CGrafPtr savedPort = nullptr, importerPort = nullptr;
    GDHandle savedDevice = nullptr, importerDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    GraphicsImportGetGWorld(importer, &importerPort, &importerDevice);
    Rect importerBounds{};
    // Read before the importer is pointed at the new bounds, as it is the only record of where the
    // image was placed.
    GraphicsImportGetBoundsRect(importer, &importerBounds);
    GWorldPtr image = nullptr, recorded = nullptr;
    // From here each step runs only if the one before succeeded, and every path falls through to
    // the restoring code at the end; an early return would leave the importer drawing into a
    // disposed world.
    VYStatus err = NewGWorld(&image, 32, &bounds, nullptr, nullptr, 0);
    if (err == kErrNone) err = NewGWorld(&recorded, 32, &bounds, nullptr, nullptr, 0);
    if (err == kErrNone) err = GraphicsImportSetGWorld(importer, image, nullptr);
    if (err == kErrNone) err = GraphicsImportSetBoundsRect(importer, &bounds);
    if (err == kErrNone) err = GraphicsImportDraw(importer);
    if (err == kErrNone) {
        // Recording takes in what is drawn in the current port, so the second world has to be
        // current before the picture is opened.
        SetGWorld(recorded, nullptr);
        const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
        // CopyBits colors its result with the port's foreground and background; black on white
        // leaves the pixels unchanged.
        RGBForeColor(&black);
        RGBBackColor(&white);
        // The two resolutions are 16.16 fixed point: 72 << 16 is 72.0 dots per inch horizontally
        // and vertically.
        const OpenCPicParams params{bounds, 72 << 16, 72 << 16, -2, 0, 0};
        PicHandle made = OpenCPicture(&params);
        if (!made) {
            err = PWError() != kErrNone ? PWError() : kErrMemFull;
        } else {
            CopyBits(GetGWorldPixMap(image), GetGWorldPixMap(recorded), &bounds, &bounds, kSrcCopyMode, nullptr);
            ClosePicture();
            // Asked after closing, so it covers the whole recording. A picture with an error is
            // killed here and does not reach the caller.
            err = PWError();
            if (err == kErrNone) *picture = made;
            else KillPicture(made);
        }
    }
    // Restored before the worlds are disposed, because the current port may be recorded and the
    // importer's may be image.
    SetGWorld(savedPort, savedDevice);
    GraphicsImportSetGWorld(importer, importerPort, importerDevice);
    // An empty saved rectangle, which is also what a failed read leaves, is not set back.
    if (importerBounds.right > importerBounds.left) GraphicsImportSetBoundsRect(importer, &importerBounds);
    DisposeGWorld(image);
    DisposeGWorld(recorded);
    return err;
}
