/*
 * Serves five JPEG-family codec types as one host component layered on a base codec: calls arrive
 * through a selector table, which handles, passes on or refuses each one. Preflight reads the
 * image description and settles bands, clip, fields and pixel formats in the instance globals.
 * BeginBand copies a frame's settings into a record in the band's frame storage; DrawBand loads
 * that record back, parses the headers on the first band and hands the pixels to the band
 * decoders; EndBand closes the count BeginBand opened. Reader, tables and clip are shared through
 * the globals, so a frame's bands must be drawn from top to bottom, and the parse calls here hold
 * tableLock.
 */
#include "codecs/jpeg/jpeg_decompressor.h"

#include <algorithm>
#include <cstring>

#include "codecs/common/codec_info_resource.h"
#include "codecs/jpeg/jpeg_decode.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_mcu.h"
#include "codecs/jpeg/jpeg_progressive.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/settings/settings.h"

namespace {

constexpr OSType kJPEG = FourCC("jpeg");
constexpr OSType kMJPA = FourCC("mjpa");
constexpr OSType kMJPB = FourCC("mjpb");
constexpr OSType kAVR = FourCC("avr ");
constexpr OSType kDMB1 = FourCC("dmb1");

constexpr UInt32 kTraceOpened = 0x20020004;
constexpr UInt32 kTraceClosed = 0x20010004;
// Room for 33 four-byte codes. Preflight fills six of them, the closing zero included, and the
// cleared allocation leaves the rest zero.
constexpr Size kPixelTypesSize = 132;
// Colour table seed that marks an 8-bit destination as grey. BeginBand refuses an 8-bit
// destination with any other seed, and Preflight offers remapping only for this one.
constexpr SInt32 kGreySeed = 40;

// ---- Codec information ---------------------------------------------------------------------

constexpr std::array<UInt8, 72> CodecInfoRecord(const char* name) {
    CodecInfoBytes r(name);
    r.Be16(kCodecInfoVersion, 3);
    r.Be16(kCodecInfoRevisionLevel, 0x35);
    r.Be32(kCodecInfoVendor, FourCC("brnk"));
    r.Be32(kCodecInfoDecompressFlags, 0x00000078);  // 8-, 16- and 32-bit destinations, grey
    r.Be32(kCodecInfoFormatFlags, 0x00000070);      // 24- and 32-bit and grey images
    r.bytes[kCodecInfoDecompressionAccuracy] = 75;
    r.Be16(kCodecInfoDecompressionSpeed, 25);
    r.Be16(kCodecInfoMinimumHeight, 1);
    r.Be16(kCodecInfoMinimumWidth, 1);
    return r.bytes;
}

constexpr auto kInfoJPEG = CodecInfoRecord("JPEG");
constexpr auto kInfoMJPA = CodecInfoRecord("Motion-JPEG A");
constexpr auto kInfoMJPB = CodecInfoRecord("Motion-JPEG B");
constexpr auto kInfoAVR = CodecInfoRecord("AVR JPEG");
constexpr auto kInfoDMB1 = CodecInfoRecord("DMB1 JPEG");

// Each codec type's information under its own ID (what GetCodecInfo reads) and as the public
// resource the image compression manager reads without opening the component.
constexpr ComponentResourceSpec Info(SInt16 id, const std::array<UInt8, 72>& info, bool isPublic = false) {
    // The spec keeps a pointer into `info`, not a copy, so the record must have static storage.
    // That is why the records above are constants at namespace scope rather than temporaries.
    return {kCodecInfoResourceType, id, info.data(), info.size(), isPublic};
}
// Only the first entry differs between the five lists: the type's own record under the public ID.
// The other five entries are the same everywhere, so any instance can find the record its subtype
// maps to in CodecInfoID.
#define JPEG_INFO_RESOURCES(own)                                                                       \
    {                                                                                                  \
        Info(kCodecInfoPublicResourceID, own, true), Info(-19131, kInfoJPEG), Info(-19113, kInfoMJPA), \
            Info(-19112, kInfoMJPB), Info(-19110, kInfoAVR), Info(-19108, kInfoDMB1)                   \
    }
constexpr ComponentResourceSpec kResourcesJPEG[] = JPEG_INFO_RESOURCES(kInfoJPEG);
constexpr ComponentResourceSpec kResourcesMJPA[] = JPEG_INFO_RESOURCES(kInfoMJPA);
constexpr ComponentResourceSpec kResourcesMJPB[] = JPEG_INFO_RESOURCES(kInfoMJPB);
constexpr ComponentResourceSpec kResourcesAVR[] = JPEG_INFO_RESOURCES(kInfoAVR);
constexpr ComponentResourceSpec kResourcesDMB1[] = JPEG_INFO_RESOURCES(kInfoDMB1);
#undef JPEG_INFO_RESOURCES

// The IDs must match those in the resource lists above. 0 stands for a subtype without a record,
// which JPEG_DGetCodecInfo turns into kErrParam.
SInt16 CodecInfoID(OSType subtype) {
    switch (subtype) {
        case kAVR:
            return -19110;
        case kDMB1:
            return -19108;
        case kJPEG:
            return -19131;
        case kMJPA:
            return -19113;
        case kMJPB:
            return -19112;
        default:
            return 0;
    }
}

// ---- Helpers ----------------------------------------------------------------------------------

SInt32 SeedOf(const PixMap& pm) {
    // Both the handle and what it points to are tested, because a direct-colour map may have no
    // table. Such a map gets seed 0, which matches none of the grey seeds tested below.
    return pm.pmTable != nullptr && *pm.pmTable != nullptr ? (*pm.pmTable)->ctSeed : 0;
}

// A map without an explicit format is identified by its depth, so the result is either a
// four-character code or a small number such as 8 or 32. Preflight relies on this when it compares
// the result with 8 and 40.
OSType FormatOf(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

// The first long of an extension, or `absent`; *present tells whether it was there.
UInt32 ExtensionLong(ImageDescriptionHandle desc, OSType type, UInt32 absent, bool* present = nullptr) {
    Handle h = nullptr;
    UInt32 value = absent;
    bool there = false;
    if (GetImageDescriptionExtension(desc, &h, type, 1) == kErrNone && h != nullptr) {
        there = true;
        // An extension shorter than four bytes still counts as present but yields `absent`, so
        // nothing is read past its end. The value is copied out before the handle is disposed of.
        if (GetHandleSize(h) >= 4) value = LoadBE32(reinterpret_cast<const UInt8*>(*h));
        DisposeHandle(h);
    }
    if (present != nullptr) *present = there;
    return value;
}

// The field count and flags of a 'fiel' extension; false when there is none.
bool ReadFieldInfo(ImageDescriptionHandle desc, UInt8* count, UInt8* flag2, UInt8* flag4) {
    Handle h = nullptr;
    // On this early return the outputs stay untouched, so callers set their defaults before the
    // call.
    if (GetImageDescriptionExtension(desc, &h, FourCC("fiel"), 1) != kErrNone || h == nullptr) return false;
    const Size size = GetHandleSize(h);
    // Each byte is read only if the extension is long enough to hold it. The bytes 02 06 give a
    // count of 2 and both flags 1; a first byte other than 2 gives a count of 1.
    const UInt8* b = reinterpret_cast<const UInt8*>(*h);
    *count = size >= 1 && b[0] == 2 ? 2 : 1;
    *flag2 = size >= 2 && (b[1] & 0x02) ? 1 : 0;
    *flag4 = size >= 2 && (b[1] & 0x04) ? 1 : 0;
    DisposeHandle(h);
    return true;
}

// Compares contents, not handles: sizes first, so memcmp stays within both blocks. A missing
// stored handle never matches, not even an empty one; `h` itself must not be null.
bool SameHandle(Handle stored, Handle h) {
    const Size n = GetHandleSize(h);
    return stored != nullptr && GetHandleSize(stored) == n &&
           (n == 0 || std::memcmp(*stored, *h, static_cast<size_t>(n)) == 0);
}

OSType InputOverride(UInt32 inpx) {
    return inpx == 8 ? FourCC("8Gry") : inpx;  // grey tiles: the converters' grey name
}

// Destination lines of `lines` image lines at a scale.
SInt32 ScaledLines(Fixed scale, SInt32 lines) {
    // The quarter size rounds up because the first line of each group of four is kept: 5 lines
    // give (5 + 3) / 4 = 2. DrawBand uses the same rule for columns.
    if (scale == 0x20000) return lines * 2;
    if (scale == 0x4000) return (lines + 3) / 4;
    return lines;
}

// The storage is requested in JPEG_DInitialize with the size of this record. It can be null, so
// BeginBand and DrawBand test the result before using it.
JPEGFrameRecord* FrameOf(BaseCodecBandRecord* band) {
    return static_cast<JPEGFrameRecord*>(band->frameStorage);
}

// ---- Open, Close, information --------------------------------------------------------------

VYStatus JPEG_DVersion(JPEGDGlobals*) {
    return static_cast<VYStatus>(kJPEGDecompressorVersion);
}

// Releases everything the instance owns and the globals last, since all the other pointers hang on
// them. Null globals are accepted, as after an Open that failed before creating them.
VYStatus JPEG_DClose(JPEGDGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    DisposeHandle(g->pixelTypes);
    JPEGDDisposeEngine(g);
    JPEGFreeProgressiveStores(g);
    DisposePtr(reinterpret_cast<Ptr>(g->fieldHeaderBuffer));
    DisposeHandle(g->quantTableExtension);
    DisposeHandle(g->huffmanTableExtension);
    // The event carries the address of the globals, so it is sent before they are disposed of.
    if (g->traceOn) VYTraceEvent(kTraceClosed, reinterpret_cast<RefConType>(g));
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The globals argument is unnamed because none exist yet; they are created here and tied to
// `self`. The base component is opened before the engine is set up, and the engine gets the
// subtype from the component's own description, which is how one entry point serves five codecs.
VYStatus JPEG_DOpen(JPEGDGlobals*, ComponentInstance self) {
    JPEGDGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    ComponentDescription d{};
    if (VYStatus err = GetComponentInfo(self, &d, nullptr, nullptr, nullptr)) return err;
    g->traceOn = isVYTraceEnabled() ? 1 : 0;
    if (VYStatus err =
            OpenBaseComponent(self, kImageDecompressorComponentType, kImageCodecBaseSubType, &g->base))
        return err;
    if (g->traceOn) VYTraceEvent(kTraceOpened, reinterpret_cast<RefConType>(g->base));
    SInt32 features = 0;
    // A failed query counts as a processor without special features, so the engine is never set up
    // from a half-filled value.
    if (Gestalt(FourCC("ppcf"), &features) != kErrNone) features = 0;
    if (VYStatus err = JPEGDInitEngine(g, d.componentSubType, static_cast<UInt32>(features))) return err;
    g->scale = 0x10000;
    g->colourSpace = FourCC("rgb ");
    return kErrNone;
}

VYStatus JPEG_DGetCodecInfo(JPEGDGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    // The subtype stored in the globals picks the record, so the same code answers for all five
    // registrations.
    const SInt16 id = CodecInfoID(g->codecSubtype);
    if (id == 0) return kErrParam;
    return GetCodecInfoResource(g->self, id, info);
}

VYStatus JPEG_DBusy(JPEGDGlobals* g, ImageSequence seq) {
    return g->base != nullptr ? ImageCodecBusy(g->base, seq) : 0;
}

// Only stores the two values and reports that any pair can be matched. BeginBand copies them into
// each frame's record, so a later request leaves frames already begun as they were.
VYStatus JPEG_DRequestGammaLevel(JPEGDGlobals* g, Fixed source, Fixed destination, int32_t* canMatch) {
    g->sourceGamma = source;
    g->destinationGamma = destination;
    if (canMatch != nullptr) *canMatch = 1;
    return kErrNone;
}

// Asks for enough per-frame storage to hold one JPEGFrameRecord. BeginBand fills that storage and
// DrawBand reads it, so the size has to follow the record's type.
VYStatus JPEG_DInitialize(JPEGDGlobals*, BaseCodecCapabilities* caps) {
    caps->frameStorageSize = static_cast<int32_t>(sizeof(JPEGFrameRecord));
    caps->drawsIntoPoolBuffers = 1;
    return kErrNone;
}

// ---- Preflight ----------------------------------------------------------------------------------

VYStatus JPEG_DPreflight(JPEGDGlobals* g, CodecDecompressParams* p) {
    {
        // The tables are shared with BeginBand, Parse and the size call, which take the same lock.
        // The inner block lets it go as soon as the defaults are in place, before the slower work
        // on the description.
        std::lock_guard<std::mutex> hold(g->tableLock);
        SetDefaultTables(g);
    }
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // Colour images have depth 24 or 32 and grey ones 40. Anything else is refused before the
    // capabilities are touched.
    if (f.depth != 24 && f.depth != 32 && f.depth != 40) return kErrParam;
    CodecCapabilities* caps = p->capabilities;
    const PixMap& dst = p->dstPixMap;
    const OSType dstFormat = FormatOf(dst);
    const SInt32 seed = SeedOf(dst);
    const MatrixRecord* m = p->matrix;
    const int matrixType = p->matrixType;

    // 3. High-quality mode and whether the pixel-types list is offered.
    const bool highQuality = p->accuracy > 512 && dstFormat <= 8 && f.depth == 24;
    bool offer = p->accuracy <= 512;
    // Above accuracy 512 the list is still offered for matrix types below 4 when the format value
    // is over 40, the type is below 2, there is no matrix, or both scales are at least 1.0. A
    // scale of 0x10000 passes the last test and 0x8000 does not. High-quality mode rules the offer
    // out.
    if (!offer && !highQuality && matrixType < 4) {
        offer = dstFormat > 40 || matrixType < 2 || m == nullptr ||
                (m->matrix[0][0] > 0xFFFF && m->matrix[1][1] > 0xFFFF);
    }
    // 4. Wanted pixel size.
    SInt16 wanted = 32;
    if (dst.pixelSize < 9) {
        // Each low depth is paired with the seed of its grey table, and 1-bit destinations count
        // as grey without a test. These ask for 40, 8-bit grey; an 8-bit destination with another
        // table stays at 32.
        if ((dst.pixelSize == 8 && seed == 40) || (dst.pixelSize == 4 && seed == 36) ||
            (dst.pixelSize == 2 && seed == 33) || dst.pixelSize == 1)
            wanted = 40;
    }
    // Comes after the destination test so that it can override it: a grey image asks for grey for
    // every destination depth but 32. A colour image asks for 16 bits only for a 16-bit
    // destination, with transfer mode 0 or accuracy up to 512.
    if (f.depth == 40) {
        if (dst.pixelSize != 32) wanted = 40;
    } else if (dst.pixelSize == 16 && (p->transferMode == 0 || p->accuracy <= 512)) {
        wanted = 16;
    }
    caps->wantedPixelSize = wanted;
    // 5. Bands.
    caps->bandMin = caps->bandInc = g->codecSubtype == kJPEG ? 16 : f.height;
    // Bands are 16 lines for 'jpeg' but the whole image for the other types, because DrawFields
    // draws both fields in one call and their lines alternate over the full height.
    caps->extendWidth = caps->extendHeight = 0;
    // 6. Clip from the mask.
    if (g->codecSubtype == kJPEG) {
        // Four zeros mean "no clip" to DrawBand, so the rectangle is cleared on each preflight;
        // otherwise the clip of an earlier destination would stay in force.
        g->clipTop = g->clipLeft = g->clipBottom = g->clipRight = 0;
        const Handle mask = p->maskRegion;
        // A mask of null or -1 leaves the clip empty, and so does a source rectangle that starts
        // away from the image's origin, where destination and image lines would no longer agree.
        if (mask != nullptr && mask != reinterpret_cast<Handle>(intptr_t{-1}) && p->srcRect.top == 0 &&
            p->srcRect.left == 0) {
            Rect bounds{};
            GetRegionBounds(mask, &bounds);
            if (matrixType < 2) {
                // Makes the bounds relative to the drawn rectangle: a mask starting at column 110
                // over a destination starting at 100 gives clipLeft 10. Matrix types below 2 do
                // not scale, so these are image coordinates too.
                g->clipTop = static_cast<SInt16>(bounds.top - p->dstRect.top);
                g->clipLeft = static_cast<SInt16>(bounds.left - p->dstRect.left);
                g->clipBottom = static_cast<SInt16>(bounds.bottom - p->dstRect.top);
                g->clipRight = static_cast<SInt16>(bounds.right - p->dstRect.left);
                // For an irregular mask the bounds still limit what gets drawn, but the capability
                // is not claimed, because a bounding box is not the mask's exact shape.
                if (IsRegionRectangular(mask)) caps->flags |= kCodecCanClipRectangular;
            }
        }
    }
    // 7. Remapping to a grey table.
    if (dst.pixelSize == 8 && seed == kGreySeed && f.clutID != -1 && f.clutID != 40)
        caps->flags |= kCodecCanRemap;
    // 8. Field and table extensions, once.
    if (!g->fieldInfoRead) {
        // Read once per instance. Later descriptions are compared with these values in
        // JPEG_DIsImageDescriptionEquivalent, so they must keep describing the first one.
        g->fieldInfoRead = 1;
        g->fieldCount = 1;
        g->fieldFlag2 = g->fieldFlag4 = 0;
        if (g->codecSubtype != kJPEG) {
            Handle h = nullptr;
            if (GetImageDescriptionExtension(p->imageDescription, &h, FourCC("mjht"), 1) == kErrNone &&
                h != nullptr) {
                // This handle and the quantisation one below stay with the instance, locked so
                // that pointers into them hold, until Close disposes of them.
                HLock(h);
                g->huffmanTableExtension = h;
            }
            h = nullptr;
            if (GetImageDescriptionExtension(p->imageDescription, &h, FourCC("mjqt"), 1) == kErrNone &&
                h != nullptr) {
                HLock(h);
                g->quantTableExtension = h;
            }
            ReadFieldInfo(p->imageDescription, &g->fieldCount, &g->fieldFlag2, &g->fieldFlag4);
            if (g->codecSubtype == kAVR) {
                g->frameWidth = static_cast<UInt16>(f.width);
                g->frameHeight = static_cast<UInt16>(f.height);
            }
        }
    }
    // 9. The pixel-types list.
    if (g->pixelTypes == nullptr) {
        g->pixelTypes = NewHandleClear(kPixelTypesSize);
        if (g->pixelTypes == nullptr) return MemErrorOr(kErrMemFull);
        UInt8* t = reinterpret_cast<UInt8*>(*g->pixelTypes);
        const OSType list[] = {FourCC("2vuy"), FourCC("yuvu"), FourCC("yuvs"),
                               FourCC("r408"), FourCC("v408"), 0};
        // Writes 24 of the 132 bytes; the zero at the end of the list closes it.
        std::memcpy(t, list, sizeof list);  // our own record: native four-char codes
    }
    caps->flags &= ~kCodecCanScale;
    // The parameters borrow the handle. The instance goes on owning it and frees it in Close.
    if (offer) p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->pixelTypes);
    // 10. The field-header buffer.
    if ((g->codecSubtype == kAVR || g->codecSubtype == kDMB1) && g->fieldHeaderBuffer == nullptr) {
        // Allocated once per instance and reused by later preflights; Close frees it.
        g->fieldHeaderBuffer = reinterpret_cast<UInt8*>(NewPtrClear(kMJPGHeaderSize));
        if (g->fieldHeaderBuffer == nullptr) return kErrMemFull;
    }
    // 11. A single field.
    g->singleField = 0;
    if (g->fieldCount == 2) {
        // Half height means a vertical scale between -0.5 and 0.5, or a drawn height equal to one
        // field: for 480 lines, 240. One field then carries enough lines, so the second need not
        // be decoded.
        const bool halfHeight = m != nullptr && ((m->matrix[1][1] >= -0x8000 && m->matrix[1][1] <= 0x8000) ||
                                                 p->dstRect.bottom - p->dstRect.top == (f.height + 1) / 2);
        // An explicit request is enough by itself. The automatic choice needs matrix type 2 or 3
        // and is given up in high-quality mode, where both fields are wanted.
        if (p->singleFieldRequested || (!highQuality && halfHeight && (matrixType == 2 || matrixType == 3)))
            g->singleField = 1;
    }
    if (g->singleField) {
        // The buffer asked for holds one field, rounded up: 487 lines give 244. DrawFields and the
        // size checks in DrawBand use the same rounding, so the three must change together.
        p->requestedBufferWidth = f.width;
        p->requestedBufferHeight = (f.height + 1) / 2;
        caps->flags |= 0x800001;
    }
    // 12. Progressive frames decode in one band.
    g->progressiveExtension = ExtensionLong(p->imageDescription, FourCC("prjp"), 0);
    if (g->progressiveExtension != 0) {
        caps->flags &= ~0x32000;
        // Overrides the 16-line bands chosen above, because DrawBand draws a progressive frame
        // whole with its first band and returns at once for the others.
        caps->bandMin = caps->bandInc = f.height;
    }
    // 13. Colour space.
    g->colourSpace = ExtensionLong(p->imageDescription, FourCC("cspc"), FourCC("rgb "));
    // CMYK replaces the earlier choices: the list is handed over whatever `offer` says, and its
    // second entry becomes 0 so that it ends after 'cmyk'. This must come after the list is
    // allocated in step 9.
    if (g->colourSpace == FourCC("cmyk")) {
        caps->wantedPixelSize = 0;
        OSType* t = reinterpret_cast<OSType*>(*g->pixelTypes);
        t[0] = FourCC("cmyk");
        t[1] = 0;
        p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->pixelTypes);
        caps->flags &= ~0xC00211;
    }
    // 14. Only 'jpeg' reads through a data-loading procedure.
    if (p->dataProcRecord.dataProc != nullptr && g->codecSubtype != kJPEG) return kErrCodecAborted;
    return kErrNone;
}

// ---- Bands --------------------------------------------------------------------------------------

VYStatus JPEG_DBeginBand(JPEGDGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band,
                                uint32_t) {
    // Checks the destination and gathers what DrawBand will need into the frame's record, since
    // DrawBand receives only the band and the globals. The failure paths fall through to the end
    // rather than returning, so that the count of bands is kept.
    VYStatus result = kErrNone;
    JPEGFrameRecord* fr = FrameOf(band);
    Fixed scale = 0x10000;
    if (p->matrix != nullptr) {
        const Fixed a = p->matrix->matrix[0][0], d = p->matrix->matrix[1][1];
        // One axis at a special scale is enough, and double size wins because it is tested last:
        // 0x4000 across with 0x20000 down gives 0x20000. All other factors leave the scale at
        // normal.
        if (a == 0x4000 || d == 0x4000) scale = 0x4000;
        if (a == 0x20000 || d == 0x20000) scale = 0x20000;
    }
    const PixMap& dst = p->dstPixMap;
    ImageDescriptionFields f{};
    if (fr == nullptr) {
        result = kErrParam;
    } else if ((dst.pixelSize != 8 && dst.pixelSize != 16 && dst.pixelSize != 32) ||
               (dst.pixelSize == 8 && SeedOf(dst) != kGreySeed)) {
        result = kErrParam;
    } else if ((result = GetImageDescriptionFields(p->imageDescription, &f)) == kErrNone) {
        *fr = {};
        fr->bufferSize = p->bufferSize;
        fr->startLine = p->startLine;
        fr->stopLine = p->stopLine;
        // Limited to 1024 while still unsigned, so a quality with high flag bits set cannot turn
        // negative in the signed field.
        fr->accuracy = static_cast<SInt32>(std::min<CodecQ>(p->accuracy, 1024));
        fr->width = f.width;
        fr->height = f.height;
        fr->spatialQuality = static_cast<SInt32>(std::min<CodecQ>(f.spatialQuality, 1024));
        fr->pixelSize = static_cast<UInt16>(dst.pixelSize);
        fr->sourceGamma = g->sourceGamma;
        fr->destinationGamma = g->destinationGamma;
        fr->scale = scale;
        bool hasInpx = false, hasDspx = false;
        const UInt32 inpx = ExtensionLong(p->imageDescription, FourCC("inpx"), 0, &hasInpx);
        const UInt32 dspx = ExtensionLong(p->imageDescription, FourCC("dspx"), 0, &hasDspx);
        // The pair counts only when both extensions are present. With just one of them the
        // destination's own format is used and the override stays 0 from clearing the record.
        if (hasInpx && hasDspx) {
            fr->pixelFormat = dspx;
            fr->inputOverride = InputOverride(inpx);
        } else {
            fr->pixelFormat = FormatOf(dst);
        }
        fr->firstBand = (p->conditionFlags & kCodecConditionFirstBand) ? 1 : 0;
        // Space from the drawn rectangle's top-left corner to the map's edges: a map ending at row
        // 480 with a rectangle starting at row 100 leaves 380 rows. DrawBand refuses pictures
        // larger than this.
        fr->destinationRows = dst.bounds.bottom - p->dstRect.top;
        fr->destinationColumns = dst.bounds.right - p->dstRect.left;
        band->frameType = kCodecFrameTypeKey;
        const bool noProcs =
            p->dataProcRecord.dataProc == nullptr && p->progressProcRecord.progressProc == nullptr;
        // The early check reads straight from `data`, so it runs only without a data-loading
        // procedure, and only on the first band, where the headers are. A frame time is required
        // as well.
        if (noProcs && p->frameTime != nullptr && fr->firstBand) {
            // Check the frame's tables now, on a reader of its own: a frame that would change
            // tables other frames in flight still need is refused.
            UInt8 fieldHeader[kMJPGHeaderSize] = {};
            JPEGBitReader reader{};
            // The instance's reader belongs to the frame drawing: its stuffing byte follows from
            // the subtype, set at Open.
            reader.stuffingByte = g->codecSubtype == kMJPB ? kJPEGNoStuffing : 0xFF;
            // Both the header buffer and the reader are local to this block, so nothing found here
            // outlives the check except the tables' state, the result and the progressive flag.
            reader.fieldHeaderStore = fieldHeader;
            UInt16 width = 0, height = 0;
            Ptr data = p->data;
            // Read before this band adds itself at the end, so the count covers other bands only:
            // with none in flight it is 0 and the tables may change freely.
            const int mode = g->bandsInFlight.load() > 0 ? kJPEGTablesQueuedFrame : kJPEGTablesFree;
            {
                std::lock_guard<std::mutex> hold(g->tableLock);
                result = jpegpredecompress(g, &reader, fr->accuracy, &width, &height, &data, p->bufferSize,
                                           nullptr, mode, kJPEGParseOnly);
            }
            // Tells Parse to read the headers again with the tables unchanged, since they were
            // dealt with here.
            fr->preParsed = 1;
            fr->inhibit = reader.progressiveFrame;
        } else {
            fr->inhibit = 1;
        }
    }
    // Counts failed bands too. JPEG_DEndBand subtracts one without looking at the outcome, so
    // skipping this on an error would drive the count below the number of live bands.
    g->bandsInFlight.fetch_add(1);
    return result;
}

// Decodes one field (or a whole 'jpeg' frame) whose headers the instance's reader holds.
VYStatus Parse(JPEGDGlobals* g, const JPEGFrameRecord* fr, Ptr* data, SInt32 size,
            const ICMDataProcRecord* dataProc) {
    // DC values are coded as differences from the previous block. Without the reset a frame, or
    // the second field of a pair, would start from the last values of the one before it.
    reset_DC_pred(g);
    UInt16 width = 0, height = 0;
    // Held across the whole parse because the headers may bring new tables. Width and height are
    // required outputs of the call, but the sizes used for drawing come from the frame record.
    std::lock_guard<std::mutex> hold(g->tableLock);
    g->reader.fieldHeaderStore = nullptr;
    return jpegpredecompress(g, &g->reader, fr->accuracy, &width, &height, data, size, dataProc,
                             fr->preParsed ? kJPEGTablesUnchanged : kJPEGTablesFree, kJPEGFullParse);
}

// The field size its header gives, checked against what is there.
bool FieldSize(const JPEGDGlobals* g, SInt64 available, SInt32* size) {
    const UInt8* fh = g->reader.fieldHeader;
    if (fh == nullptr) return false;
    const UInt32 stated = MJPGHeaderWord(fh, kMJPGFieldSize);
    // A header may leave the size out. The field is then taken to reach the end of the data,
    // limited to what a signed 32-bit size can hold.
    if (stated == kJPEGSizeNotGiven || stated == 0) {
        *size = static_cast<SInt32>(std::min<SInt64>(available, 0x7FFFFFFF));
        return true;
    }
    // The comparison is made in 64 bits, so a large unsigned size is not mistaken for a negative
    // one. A stated 5000 with 4000 bytes left fails, and the callers report bad data.
    if (stated > available) return false;
    *size = static_cast<SInt32>(stated);
    return true;
}

// An 'avr ' field may start with a 128-byte preamble, marked by FF D7 at bytes 126 and 127.
void SkipPreamble(JPEGDGlobals* g, Ptr* data, SInt64 available) {
    const UInt8* d = reinterpret_cast<const UInt8*>(*data);
    if (available >= 128 && d[126] == 0xFF && d[127] == 0xD7) {
        *data += 128;
        // The reader keeps its own pointers, so they must move together with `data`. `start` moves
        // only if it pointed at the preamble, because DrawFields measures the remaining bytes from
        // it.
        g->reader.position += 128;
        if (g->reader.start == d) g->reader.start += 128;
    }
}

// Draws a frame of one or two fields in one call. The first field is parsed and drawn, the start
// of the second is found, and that one is parsed and drawn on the lines between. Each field needs
// its own Parse, since the reader holds the header of only one at a time.
VYStatus DrawFields(JPEGDGlobals* g, JPEGFrameRecord* fr, BaseCodecBandRecord* band) {
    const SInt32 height = fr->height, width = fr->width;
    const bool twoFields = g->fieldCount == 2;
    // The first field takes the odd line: 487 lines split into 244 and 243. In single-field mode
    // the second count is 0, which also ends the work after the first field.
    const SInt32 firstLines = twoFields ? (height + 1) / 2 : height;
    const SInt32 secondLines = twoFields && !g->singleField ? height - firstLines : 0;
    const UInt8* frameStart = reinterpret_cast<const UInt8*>(band->codecData);
    // A negative buffer size is treated as empty, so the end never falls before the start.
    const UInt8* frameEnd = frameStart + std::max<SInt32>(fr->bufferSize, 0);
    Ptr data = band->codecData;
    if (fr->firstBand) {
        if (VYStatus err = Parse(g, fr, &data, fr->bufferSize, nullptr)) return err;
        if (g->reader.fieldHeader == nullptr) return kErrCodecBadData;
    }
    // Entropy-coded data gives no direct access to a line, so the lines above the band have to be
    // decoded to get past them.
    if (fr->startLine > 0)
        SkipStrips(g, width, fr->startLine, &data, fr->bufferSize, nullptr, fr->spatialQuality);
    if (g->codecSubtype == kAVR) SkipPreamble(g, &data, frameEnd - reinterpret_cast<const UInt8*>(data));

    UInt8* base = reinterpret_cast<UInt8*>(band->baseAddr);
    const SInt32 rowBytes = band->rowBytes;
    // With two fields each one steps over every other line. A single field keeps the normal step
    // and so fills adjacent lines.
    const SInt32 fieldRowBytes = secondLines > 0 ? rowBytes * 2 : rowBytes;
    const bool swap = g->fieldFlag4 && secondLines > 0;
    const ICMProgressProcRecord* progress = &band->progressProcRecord;
    SInt32 fieldSize;
    // Saved before drawing, because `data` is passed by address to the decoder, while the offset
    // to the next field is counted from here.
    const UInt8* fieldStart = reinterpret_cast<const UInt8*>(data);
    if (!FieldSize(g, frameEnd - g->reader.start, &fieldSize)) return kErrCodecBadData;
    VYStatus err = jpegdecompress(g, swap ? base + rowBytes : base, fieldRowBytes, width,
                               swap ? secondLines : firstLines, &data, fieldSize, nullptr, fr->spatialQuality,
                               progress, fr->pixelFormat);
    if (err != kErrNone || secondLines == 0) return err;

    // The second field.
    Ptr second = nullptr;
    SInt64 secondSize = 0;
    if (g->codecSubtype == kAVR) {
        // This type's second field is found by searching for a marker. The search begins 16 bytes
        // behind the reader, though not before the frame, so a marker the reader has already gone
        // past is still seen.
        const UInt8* from = std::max(frameStart, g->reader.position - 16);
        const UInt8* p = from;
        bool found = false;
        // Tries up to three markers: find an FF, step over the whole run of FFs, then read the
        // code. Restart codes D0 to D7 and the end of image D9 are accepted. For 12 FF 00 FF D9
        // the stuffed 00 uses up one try, and the second stops just after D9.
        for (int n = 0; n < 3 && !found; ++n) {
            while (p < frameEnd && *p != 0xFF)
                ++p;
            while (p < frameEnd && *p == 0xFF)
                ++p;
            if (p >= frameEnd) break;
            const UInt8 code = *p++;
            found = (code >= 0xD0 && code <= 0xD7) || code == 0xD9;
        }
        // Without a usable marker the field is assumed to begin where the search did, and Parse
        // decides whether headers can be read from there.
        if (!found) p = from;
        second = reinterpret_cast<Ptr>(const_cast<UInt8*>(p));
        secondSize = frameEnd - p;
        const UInt8* d = p;
        // The second field may carry the same 128-byte preamble. Only pointer and size move here,
        // because Parse is given the field's new start below.
        if (secondSize >= 128 && d[126] == 0xFF && d[127] == 0xD7) {
            second += 128;
            secondSize -= 128;
        }
    } else {
        const UInt8* fh = g->reader.fieldHeader;
        // Read while the reader still holds the first field's header; the next Parse replaces it.
        // An offset of 0, or one at or past the end of the frame, leaves no second field to draw
        // and is bad data.
        const UInt32 offset = fh != nullptr ? MJPGHeaderWord(fh, kMJPGOffsetToNextField) : 0;
        if (offset == 0 || offset >= frameEnd - fieldStart) return kErrCodecBadData;
        second = reinterpret_cast<Ptr>(const_cast<UInt8*>(fieldStart + offset));
        secondSize = frameEnd - (fieldStart + offset);
    }
    UInt8* secondDestination = swap ? base : base + rowBytes;
    const SInt32 lines = swap ? firstLines : secondLines;
    if (VYStatus parse = Parse(g, fr, &second, static_cast<SInt32>(secondSize), nullptr)) return parse;
    if (g->reader.fieldHeader == nullptr) return kErrCodecBadData;
    // Uses the second field's own header, now in the reader, so this has to follow Parse.
    if (!FieldSize(g, secondSize, &fieldSize)) return kErrCodecBadData;
    return jpegdecompress(g, secondDestination, rowBytes * 2, width, lines, &second, fieldSize, nullptr,
                          fr->spatialQuality, progress, fr->pixelFormat);
}

// Draws one band. It moves the frame's settings from its record into the globals, refuses pictures
// that do not fit the destination, and then picks a path: fields, progressive, unclipped or
// clipped. The settings are loaded on each call because one instance may have several frames in
// flight.
VYStatus JPEG_DDrawBand(JPEGDGlobals* g, BaseCodecBandRecord* band) {
    JPEGFrameRecord* fr = FrameOf(band);
    if (fr == nullptr || band->baseAddr == nullptr) return kErrParam;
    // An unset gamma becomes 0x1CCCC, which is about 1.8 in 16.16 fixed point.
    g->frameSourceGamma = fr->sourceGamma != 0 ? fr->sourceGamma : 0x1CCCC;
    g->frameDestinationGamma = fr->destinationGamma != 0 ? fr->destinationGamma : 0x1CCCC;
    g->scale = fr->scale;
    g->inputPixelFormatOverride = fr->inputOverride;
    UInt8* base = reinterpret_cast<UInt8*>(band->baseAddr);
    const SInt32 rowBytes = band->rowBytes;
    // The checks below compare against the row size as an unsigned number, where a negative one
    // would look huge and pass.
    if (rowBytes <= 0) return kErrParam;
    const SInt32 height = fr->height, width = fr->width;
    // This decompressor does not scale (its preflight says so): a pool buffer it is handed must hold the
    // picture it draws, else it draws nothing rather than past the buffer.
    if (band->destBuffer != nullptr && FWBufferIsPixelBuffer(band->destBuffer)) {
        const SInt32 rows = g->singleField ? (height + 1) / 2 : height;
        // Sizes are compared after scaling: 642 columns at quarter size need (642 + 3) / 4 = 161.
        const SInt64 columns = ScaledLines(fr->scale, width);
        const size_t bytesPerPixel = std::max<size_t>(fr->pixelSize / 8, 1);
        if (static_cast<size_t>(columns) > FWPixelBufferGetWidth(band->destBuffer) ||
            static_cast<size_t>(ScaledLines(fr->scale, rows)) > FWPixelBufferGetHeight(band->destBuffer) ||
            static_cast<size_t>(columns) * bytesPerPixel > static_cast<size_t>(rowBytes))
            return kErrParam;
    }
    // Nor does it draw past the pixel map it is given: a picture larger than what the map holds
    // below and right of the drawn rectangle (a description that claims more than its destination)
    // draws nothing.
    if (band->destBuffer == nullptr) {
        // The same test against the room recorded in BeginBand: a 640-pixel image at double size
        // needs 1280 columns and is refused where only 1000 are left. The row size is checked too,
        // as a map's bounds can claim more than its rows hold.
        const SInt32 rows = g->singleField ? (height + 1) / 2 : height;
        const SInt64 columns = ScaledLines(fr->scale, width);
        if (columns > fr->destinationColumns || ScaledLines(fr->scale, rows) > fr->destinationRows ||
            columns * std::max<SInt64>(fr->pixelSize / 8, 1) > rowBytes)
            return kErrParam;
    }
    if (fr->firstBand) {
        const SInt32 rows = g->singleField ? (height + 1) / 2 : height;
        // Set from the whole picture and not from the band, so it stays right for the later bands
        // of the frame. The 64-bit product keeps large images from overflowing.
        g->destinationEnd = base + static_cast<intptr_t>(rowBytes) * ScaledLines(fr->scale, rows);
    }
    if (g->codecSubtype != kJPEG) return DrawFields(g, fr, band);

    Ptr data = band->codecData;
    const ICMDataProcRecord* dataProc = &band->dataProcRecord;
    const ICMProgressProcRecord* progress = &band->progressProcRecord;
    if (fr->firstBand) {
        // Later bands skip this and go on from the reader state the previous band left in the
        // globals, which is why bands cannot be drawn out of order.
        if (VYStatus err = Parse(g, fr, &data, fr->bufferSize, dataProc)) return err;
    }
    const SInt32 lines = fr->stopLine - fr->startLine;
    UInt8* destination = base + static_cast<intptr_t>(rowBytes) * ScaledLines(fr->scale, fr->startLine);
    // Any nonzero edge turns clipping on; all zeros is the state Preflight leaves when there is no
    // usable mask.
    const bool clip = (g->clipTop | g->clipLeft | g->clipBottom | g->clipRight) != 0;
    if (g->progressive) {
        if (!fr->firstBand) return kErrNone;  // drawn whole with the first band
        // Runs from the band's first line to the bottom of the image instead of stopping at
        // stopLine, as no later band will draw the rest.
        return jpegdecompressProgressive(g, destination, rowBytes, width,
                                         std::min(height - fr->startLine, height), &data, fr->bufferSize,
                                         dataProc, fr->spatialQuality, progress, fr->pixelFormat, clip);
    }
    // Only a first band that starts below the top needs this. For later bands the earlier ones
    // have already moved the reader down.
    if (fr->firstBand && fr->startLine > 0)
        SkipStrips(g, width, fr->startLine, &data, fr->bufferSize, dataProc, fr->spatialQuality);
    if (!clip)
        return jpegdecompress(g, destination, rowBytes, width, lines, &data, fr->bufferSize, dataProc,
                              fr->spatialQuality, progress, fr->pixelFormat);
    // The band lies wholly above the clip. Nothing is drawn, but its data must still be decoded so
    // that the next band starts at the right bit with the right DC predictors.
    if (g->clipTop >= fr->stopLine) {
        SkipStrips(g, width, lines, &data, fr->bufferSize, dataProc, fr->spatialQuality);
        return kErrNone;
    }
    SInt32 drawWidth = width, cut = 0, drawLines = lines;
    // Width 640 with clipRight 600 draws 600 columns and passes on 40 as cut, so the decoder still
    // reads the hidden rest of each MCU row before starting the next.
    if (g->clipRight < width) {
        drawWidth = std::max<SInt32>(g->clipRight, 0);
        cut = width - drawWidth;
    }
    if (g->clipBottom < fr->stopLine) drawLines = g->clipBottom - fr->startLine;
    if (drawLines <= 0) return kErrNone;
    return jpegdecompressClip(g, destination, rowBytes, drawWidth, drawLines, cut, fr->startLine, &data,
                              fr->bufferSize, dataProc, fr->spatialQuality, progress, fr->pixelFormat);
}

// Pairs with the increment in JPEG_DBeginBand. While the count is above 0, newly begun frames are
// checked in queued-frame mode, so each begun band must get here exactly once.
VYStatus JPEG_DEndBand(JPEGDGlobals* g, BaseCodecBandRecord*, VYStatus, int16_t) {
    g->bandsInFlight.fetch_sub(1);
    return kErrNone;
}

// ---- Sizes and equivalence ------------------------------------------------------------------------

VYStatus JPEG_DGetCompressedImageSize(JPEGDGlobals* g, ImageDescriptionHandle desc, Ptr data,
                                             int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* size) {
    if (size == nullptr) return kErrParam;
    // Held for the whole call: the tables are set to their defaults next and then used, and
    // possibly replaced, while the data is measured.
    std::lock_guard<std::mutex> hold(g->tableLock);
    SetDefaultTables(g);
    const bool hasDataProc = dataProc != nullptr && dataProc->dataProc != nullptr;
    ImageDescriptionFields f{};
    // An unreadable description does not stop the measurement; the quality just falls back to 512.
    const SInt32 quality = GetImageDescriptionFields(desc, &f) == kErrNone
                               ? static_cast<SInt32>(std::min<CodecQ>(f.spatialQuality, 1024))
                               : 512;
    const UInt8* d = reinterpret_cast<const UInt8*>(data);
    switch (g->codecSubtype) {
        case kMJPA: {
            // The field headers are looked up by position in the buffer, so all of the data has to
            // be in memory.
            if (hasDataProc) return kErrParam;
            // The field header is the body of an APP1 segment among the application and comment
            // segments that follow the start of image (right after it, or after APP0 and COM).
            auto headerOf = [](const UInt8* field, SInt64 available) -> SInt64 {
                // Starts after the two-byte start of image marker and goes from segment to
                // segment, returning the offset of the header's body, or -1 when the run of
                // segments ends without one.
                SInt64 at = 2;
                while (available - at >= 4 && field[at] == 0xFF &&
                       ((field[at + 1] >= 0xE0 && field[at + 1] <= 0xEF) || field[at + 1] == 0xFE)) {
                    const SInt64 length = LoadBE16(field + at + 2);
                    // A segment's length includes its own two bytes, so anything smaller is
                    // malformed.
                    if (length < 2) return -1;
                    if (field[at + 1] == 0xE1 && length >= 2 + kMJPGHeaderSize &&
                        available - at - 4 >= kMJPGHeaderSize &&
                        MJPGHeaderWord(field + at + 4, kMJPGTag) == FourCC("mjpg"))
                        return at + 4;
                    // The marker's two bytes are not part of the length. An APP0 segment of length
                    // 16 at offset 2 leads to 20, and a header in the APP1 there has its body at
                    // 24.
                    at += 2 + length;
                }
                return -1;
            };
            auto measure = [&](SInt64 at, SInt32* out) -> VYStatus {
                // The smallest field is a start of image marker (2 bytes), a segment marker with
                // its length (4) and the header, hence 6 plus the header size. A negative offset
                // is refused as well.
                if (at < 0 || bufferSize - at < 6 + kMJPGHeaderSize) return kErrCodecBadData;
                const UInt8* field = d + at;
                if (headerOf(field, bufferSize - at) < 0) return kErrCodecBadData;
                const SInt32 n = jpeggetsize(g, reinterpret_cast<Ptr>(const_cast<UInt8*>(field)),
                                             static_cast<SInt32>(bufferSize - at), nullptr, quality);
                // Negative results are error codes, so they are passed on as the status.
                if (n < 0) return static_cast<VYStatus>(n);
                *out = n;
                return kErrNone;
            };
            if (d == nullptr) return kErrParam;
            SInt32 first = 0, second = 0;
            if (VYStatus err = measure(0, &first)) return err;
            // The search cannot return -1 here, because measuring the first field has just
            // succeeded with the same search. The offset counts from the start of the first field,
            // which is the start of the buffer.
            const UInt32 offset = MJPGHeaderWord(d + headerOf(d, bufferSize), kMJPGOffsetToNextField);
            if (offset != 0) {
                if (VYStatus err = measure(offset, &second)) return err;
            }
            *size = first + second;
            return kErrNone;
        }
        case kMJPB: {
            if (hasDataProc) return kErrParam;
            // Here the header is the very first thing in the data, with no markers around it, and
            // the size is taken from it without decoding.
            if (d == nullptr || bufferSize < kMJPGHeaderSize || MJPGHeaderWord(d, kMJPGTag) != FourCC("mjpg"))
                return kErrCodecBadData;
            const UInt32 offset = MJPGHeaderWord(d, kMJPGOffsetToNextField);
            if (offset == 0) {
                *size = static_cast<int32_t>(MJPGHeaderWord(d, kMJPGPaddedFieldSize));
                return kErrNone;
            }
            // The buffer is known to hold at least one header, so the subtraction cannot wrap.
            // Testing this way round also avoids adding to an offset that may be near the 32-bit
            // limit.
            if (offset > static_cast<UInt32>(bufferSize) - kMJPGHeaderSize ||
                MJPGHeaderWord(d + offset, kMJPGTag) != FourCC("mjpg"))
                return kErrCodecBadData;
            *size = static_cast<int32_t>(offset + MJPGHeaderWord(d + offset, kMJPGPaddedFieldSize));
            return kErrNone;
        }
        case kJPEG: {
            const SInt32 n = jpeggetsize(g, data, bufferSize, dataProc, quality);
            if (n < 0) return static_cast<VYStatus>(n);
            *size = n;
            return kErrNone;
        }
        default:
            return kErrNone;
    }
}

// Compares a description with what Preflight stored from the first one, stopping at the first
// difference. For 'jpeg' the field and table extensions are left out, as Preflight does not read
// them for that type.
VYStatus JPEG_DIsImageDescriptionEquivalent(JPEGDGlobals* g, ImageDescriptionHandle desc,
                                                   Boolean* equivalent) {
    bool same = true;
    if (g->codecSubtype != kJPEG) {
        UInt8 count = 1, flag2 = 0, flag4 = 0;
        if (ReadFieldInfo(desc, &count, &flag2, &flag4)) {
            same = count == g->fieldCount && flag2 == g->fieldFlag2 && flag4 == g->fieldFlag4;
        } else {
            // A missing field extension equals the defaults Preflight uses: one field and both
            // flags 0.
            same = g->fieldCount == 1 && g->fieldFlag2 == 0 && g->fieldFlag4 == 0;
        }
        // Each table must be absent on both sides or present on both with the same bytes. The
        // fetched handle is only a temporary copy and is disposed of after the comparison.
        for (const auto& [type, stored] : {std::pair{FourCC("mjht"), g->huffmanTableExtension},
                                           std::pair{FourCC("mjqt"), g->quantTableExtension}}) {
            if (!same) break;
            Handle h = nullptr;
            if (GetImageDescriptionExtension(desc, &h, type, 1) == kErrNone && h != nullptr) {
                same = SameHandle(stored, h);
                DisposeHandle(h);
            } else {
                same = stored == nullptr;
            }
        }
    }
    // The fallback values here and on the next line must match those in Preflight, so that a
    // description without the extension equals one that states the default.
    if (same) same = ExtensionLong(desc, FourCC("prjp"), 0) == g->progressiveExtension;
    if (same) same = ExtensionLong(desc, FourCC("cspc"), FourCC("rgb ")) == g->colourSpace;
    if (equivalent != nullptr) *equivalent = same ? 1 : 0;
    return kErrNone;
}

// ---- The selector table ---------------------------------------------------------------------------

// clang-format off
constexpr SelectorEntry kJPEGSelectors[] = {
    REFUSE(ComponentRemoveComponentPropertyListener),
    REFUSE(ComponentAddComponentPropertyListener),
    REFUSE(ComponentSetComponentProperty),
    REFUSE(ComponentGetComponentProperty),
    REFUSE(ComponentGetComponentPropertyInfo),
    REFUSE(ComponentGetPublicResource),
    REFUSE(ComponentExecuteWiredAction),
    REFUSE(ComponentGetMPWorkFunction),
    ACCEPT(ComponentUnregister),
    PASS(ComponentTarget),
    REFUSE(ComponentRegister),
    ROW(ComponentVersion, JPEG_DVersion),
    CANDO,
    ROW(ComponentClose, JPEG_DClose),
    ROW(ComponentOpen, JPEG_DOpen),
    ROW(ImageCodecGetCodecInfo, JPEG_DGetCodecInfo),
    PASS(ImageCodecPreDecompress),
    PASS(ImageCodecBandDecompress),
    ROW(ImageCodecBusy, JPEG_DBusy),
    ROW(ImageCodecGetCompressedImageSize, JPEG_DGetCompressedImageSize),
    PASS(ImageCodecFlush),
    ROW(ImageCodecIsImageDescriptionEquivalent, JPEG_DIsImageDescriptionEquivalent),
    PASS(ImageCodecFlushFrame),
    ROW(ImageCodecRequestGammaLevel, JPEG_DRequestGammaLevel),
    PASS(ImageCodecTriggerExtraDecompress),
    PASS(ImageCodecFlushFrameAtTime),
    ROW(ImageCodecPreflight, JPEG_DPreflight),
    ROW(ImageCodecInitialize, JPEG_DInitialize),
    ROW(ImageCodecBeginBand, JPEG_DBeginBand),
    ROW(ImageCodecDrawBand, JPEG_DDrawBand),
    ROW(ImageCodecEndBand, JPEG_DEndBand),
    ACCEPT(ImageCodecQueueStarting),
    ACCEPT(ImageCodecQueueStopping),
};
// clang-format on
// -15..-1; 0x00-0x42 (bad unless listed); 0x100 none; 0x200-0x20E (the base's unless listed).
constexpr SelectorRange kJPEGRanges[] = {{0x43, kSelectorRefuse}, {0, kSelectorRefuse}, {0x0F}};
constexpr SelectorTable kJPEGTable{kJPEGSelectors, 15, kJPEGRanges};

// The result keeps a view of `resources` and no copy, so the arrays must live as long as the
// registration. All five share the entry point and differ in subtype, name and resources.
constexpr ComponentRegistration Registration(OSType subtype, const char* name,
                                             std::span<const ComponentResourceSpec> resources) {
    return {.description = {kImageDecompressorComponentType, subtype, kVistrelManufacturer, 0, 0},
            .entry = JPEG_DComponentDispatch,
            .name = name,
            .info = "Decompresses JPEG and Motion-JPEG images",
            .version = kJPEGDecompressorVersion,
            .resources = resources,
            .sourceFolder = "codecs/jpeg"};
}

}  // namespace

// The table is a compile-time argument, and the member pointer tells the dispatcher where the base
// component sits in the globals for the calls that are passed on.
VYStatus JPEG_DComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kJPEGTable, &JPEGDGlobals::base>(params, storage);
}

// constinit makes the compiler build the array before any code runs, so it can be read during the
// start-up of other modules whatever their order.
constinit const std::array<ComponentRegistration, 5> kJPEGDecompressorRegistrations = {
    Registration(kJPEG, "JPEG", kResourcesJPEG),
    Registration(kMJPA, "Motion-JPEG A", kResourcesMJPA),
    Registration(kMJPB, "Motion-JPEG B", kResourcesMJPB),
    Registration(kAVR, "AVR JPEG", kResourcesAVR),
    Registration(kDMB1, "DMB1 JPEG", kResourcesDMB1),
};
