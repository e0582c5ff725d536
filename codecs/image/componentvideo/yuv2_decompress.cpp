// The component video decompressor: open and close, the small selectors, Preflight in frame and row
// mode, the bands, field combining, image buffers, and the whole-frame conversion.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/image/componentvideo/yuv2_codec.h"
#include "codecs/image/componentvideo/yuv2_format.h"
#include "host/components/component_kit.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace yuv2 {

namespace {

// Draws component video frames by one of two routes that Preflight picks. Without a data loading
// callback, BeginBand locks the shared tables for the chosen depth and DrawBand has
// SG_DecompressFrame convert the whole frame, scaled and clipped, in one call. With a callback,
// DrawBand loads and decodes one row at a time, unscaled. Preflight must run first, because the
// globals carry its mode, depth, steps and clip into the band calls, while a per-frame record
// carries addresses, stride and byte counts from BeginBand to DrawBand. Open and close bracket the
// instance's tables, locks and base component.
constexpr int32_t kDitherCopy = 64;
constexpr int32_t kPreflightFrameFlags = 0xE00;
constexpr int32_t kPreflightMaskFlags = 0x180;
constexpr int32_t kPreflightRowFlags = 0x200;
constexpr int32_t kTableConditions = 0xA0C;
constexpr int32_t kGreySeed = 40;

// Frame mode draws grey for all three of these palette seeds; row mode tests kGreySeed alone, so a
// change here does not reach it.
bool GreySeed(int32_t seed) {
    return seed == 34 || seed == 36 || seed == 40;
}

// A pixel map without a colour table answers 0, which matches none of the grey seeds.
int32_t PaletteSeed(const PixMap& pm) {
    return pm.pmTable != nullptr && *pm.pmTable != nullptr ? (*pm.pmTable)->ctSeed : 0;
}

int32_t DestinationSize(const PixMap& pm) {
    return pm.pixelFormat != 0 ? static_cast<int32_t>(pm.pixelFormat) : pm.pixelSize;
}

// The output depth of frame mode for a destination.
int32_t FrameOutputDepth(const CodecDecompressParams& p) {
    // The result is both the pixel size asked for in Preflight and the converter choice in
    // SG_DecompressFrame, where 40 means 8-bit grey. An 8-bit colour destination gets 8 only for a
    // dither copy below accuracy 0x300; otherwise 16 is asked for instead.
    const int32_t seed = PaletteSeed(p.dstPixMap);
    switch (DestinationSize(p.dstPixMap)) {
        case 1:
            return 40;
        case 2:
        case 4:
            return GreySeed(seed) ? 40 : 16;
        case 8:
            if (GreySeed(seed)) return 40;
            return p.accuracy < 0x300 && p.transferMode == kDitherCopy ? 8 : 16;
        case 16:
            return 16;
        case 32:
            return 32;
        default:
            return 32;
    }
}

// Source distance covered by one output pixel. Unscaled and mirrored 1:1 drawing keep an exact
// step; other scales shrink the source by the margin, so the last output pixel still has a
// neighbour for the two-sample filter. Width 320 at scale 2 gives (318.5 / 320) / 2, about 0.4977:
// output pixel 639 then starts near 318.44 and leaves 319 for the second sample. A negative scale
// gives a negative step.
Fixed Step(Fixed scale, int32_t size, Fixed margin) {
    if (scale == kFixedOne || scale == -kFixedOne) return scale;
    const Fixed whole = static_cast<Fixed>(int64_t{size} << 16);
    return FixDiv(FixDiv(whole - margin, whole), scale);
}

// Source position of the first pixel drawn. A mirrored axis begins just under its high edge, so
// 320 becomes 0x13FFFFF, whose whole part is the last column, 319. Clipped output pixels are
// skipped in source steps, and a scaled axis is nudged 0x7000 (0.4375) in the direction of travel.
// With low 0, clip 10, step 0x8000 and a scale of 2 the start is 0x57000, or 5.4375.
Fixed Start(Fixed scale, int16_t low, int16_t high, int32_t clip, Fixed step) {
    int64_t start = scale <= 0 ? (int64_t{high} << 16) - 1 : int64_t{low} << 16;
    start += int64_t{clip} * step;
    if (scale != kFixedOne && scale != -kFixedOne) start += scale > 0 ? 0x7000 : -0x7000;
    return static_cast<Fixed>(start);
}

// The slot is cleared after the release because BeginBand takes a non-null slot as a table it
// still holds.
void ReleaseSlot(YUVU_CDGlobals* g, int i) {
    YUVU_ReleaseSharedHandle(g->slots[i]);
    g->slots[i] = nullptr;
}

// Names the shared table a slot should hold; kind 0 means the slot stays empty. For the 8-bit
// colour table the kind is the palette seed itself.
struct Key {
    int32_t kind, parameter;
};

// Null for an empty slot. SG_DecompressFrame tests this before it offsets into the table.
const uint8_t* SlotBytes(const YUVU_CDGlobals* g, int i) {
    return g->slots[i] != nullptr ? TableBytes(g->slots[i]->handle) : nullptr;
}

// Only type, width and height are compared, so two descriptions that differ in depth or data size
// still match. A null or unreadable description never matches.
bool SameDescription(ImageDescriptionHandle a, const ImageDescriptionFields& want) {
    ImageDescriptionFields f{};
    return a != nullptr && GetImageDescriptionFields(a, &f) == kErrNone && f.cType == want.cType &&
           f.width == want.width && f.height == want.height;
}

}  // namespace

// ---- Open, close and the small selectors ----

VYStatus YUVU_CDOpen(YUVU_CDGlobals*, ComponentInstance self) {
    YUVU_CDGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    if (VYStatus err =
            OpenBaseComponent(self, kImageDecompressorComponentType, kImageCodecBaseSubType, &g->base))
        return err;
    g->shared = AttachSharedTables(self);
    if (g->shared == nullptr) return kErrMemFull;
    ComponentDescription cd{};
    if (VYStatus err = GetComponentInfo(self, &cd, nullptr, nullptr, nullptr)) return err;
    g->componentType = cd.componentType;
    // Registers 16 bits per pixel for this component's subtype. The result of the registration is
    // not looked at, so a refusal there does not stop the open.
    auto* info = reinterpret_cast<ICMPixelFormatInfo*>(NewPtrClear(static_cast<Size>(sizeof(ICMPixelFormatInfo))));
    if (info == nullptr) return kErrMemFull;
    info->size = static_cast<int32_t>(sizeof(ICMPixelFormatInfo));
    info->bitsPerPixel[0] = 16;
    ICMSetPixelFormatInfo(cd.componentSubType, info);
    DisposePtr(reinterpret_cast<Ptr>(info));
    // A ratio of 1.0 holds until RequestGammaLevel replaces it; BeginBand turns it into the table
    // parameter 0x10000 >> 8 = 256.
    g->gamma = kFixedOne;
    return kErrNone;
}

// The order matters: locks are let go before their tables are disposed of, the four slots are
// released before the shared tables hear that this instance is leaving, and the globals go last
// because the earlier steps read them. Null globals mean there is nothing to undo.
VYStatus YUVU_CDClose(YUVU_CDGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    LetGoRowDecodeTable(g->shared, &g->holdsRowTableLock);
    if (g->remapTable != nullptr) {
        if (g->remapLocked) LockRemapTable(g->remapTable, false);
        DisposeRemapTable(g->remapTable);
    }
    g->remapTable = nullptr;
    g->remapLocked = 0;
    DisposePtr(reinterpret_cast<Ptr>(g->gammaCurve));
    g->gammaCurve = nullptr;
    for (int i = 0; i < 4; ++i) ReleaseSlot(g, i);
    if (g->shared != nullptr) LastInstanceClosing(self, g->shared);
    g->shared = nullptr;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus YUVU_CDVersion(YUVU_CDGlobals*) {
    return static_cast<VYStatus>(kComponentVideoVersion);
}

// Clearing the shared pointer makes a later close skip LastInstanceClosing on tables already
// disposed of here.
VYStatus YUVU_CDUnregister(YUVU_CDGlobals* g) {
    if (g == nullptr) return kErrNone;
    DisposeSharedTables(g->self, g->shared);
    g->shared = nullptr;
    return kErrNone;
}

VYStatus YUVU_CDGetCodecInfo(YUVU_CDGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    Handle resource = nullptr;
    const VYStatus err = GetComponentResource(g->self, kCodecInfoResourceType, kComponentVideoInfoID, &resource);
    if (err == kErrNone && resource != nullptr) {
        const Size n = GetHandleSize(resource);
        *info = CodecInfo{};
        // At most 72 bytes are copied. A shorter resource leaves the rest of the record at its
        // default values.
        std::memcpy(info->bytes, *resource, static_cast<size_t>(std::min<Size>(n, 72)));
    }
    DisposeHandle(resource);
    return err;
}

// Only a decompressor instance with an open base component passes the question on; otherwise the
// answer is zero, not busy.
VYStatus YUVU_CDBusy(YUVU_CDGlobals* g, ImageSequence sequence) {
    if (g->componentType != kImageDecompressorComponentType || g->base == nullptr) return kErrNone;
    return ImageCodecBusy(g->base, sequence);
}

// Pairs with NewImageBufferMemory, whose pixels come from NewPtr and so must go back through
// DisposePtr.
VYStatus YUVU_CDDisposeMemory(YUVU_CDGlobals*, Ptr data) {
    if (data != nullptr) DisposePtr(data);
    return kErrNone;
}

// Tells the base codec how much storage to set aside per frame. BeginBand and DrawBand cast that
// storage to YUVU_DecompressRecord, so the size must follow the type.
VYStatus YUVU_CDInitialize(YUVU_CDGlobals*, BaseCodecCapabilities* capabilities) {
    if (capabilities == nullptr) return kErrParam;
    capabilities->frameStorageSize = static_cast<int32_t>(sizeof(YUVU_DecompressRecord));
    return kErrNone;
}

VYStatus YUVU_CDRequestGammaLevel(YUVU_CDGlobals* g, Fixed srcGammaLevel, Fixed dstGammaLevel,
                                  int32_t* codecCanMatch) {
    // The ratio is only stored. It reaches the pixels when BeginBand next builds its table keys,
    // and in frame mode only: row mode takes its curve from the gamma in the image description.
    g->gamma = ClampedGammaRatio(srcGammaLevel, dstGammaLevel);
    if (codecCanMatch != nullptr) *codecCanMatch = 1;
    return kErrNone;
}

VYStatus YUVU_CDGetSourceDataGammaLevel(YUVU_CDGlobals*, Fixed*) {
    return kErrNone;
}

// Pins the row decode table and the remap table while frames are queued, since a record keeps a
// bare pointer into the remap handle's block. The flags record which locks this instance took, so
// a second call does not lock the remap table twice.
VYStatus YUVU_CDQueueStarting(YUVU_CDGlobals* g) {
    HoldRowDecodeTable(g->shared, &g->holdsRowTableLock);
    if (g->remapTable != nullptr && !g->remapLocked && LockRemapTable(g->remapTable, true) == kErrNone)
        g->remapLocked = 1;
    return kErrNone;
}

VYStatus YUVU_CDQueueStopping(YUVU_CDGlobals* g) {
    LetGoRowDecodeTable(g->shared, &g->holdsRowTableLock);
    // Unlocks only when the flag says this instance holds the lock, which keeps lock and unlock
    // calls paired.
    if (g->remapLocked) {
        LockRemapTable(g->remapTable, false);
        g->remapLocked = 0;
    }
    return kErrNone;
}

VYStatus YUVU_CDEndBand(YUVU_CDGlobals*, BaseCodecBandRecord*, VYStatus, int16_t) {
    return kErrNone;
}

// ---- Preflight ----

VYStatus YUVU_CDPreflight(YUVU_CDGlobals* g, CodecDecompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.width <= 0 || f.height <= 0) return kErrCodecBadData;
    CodecCapabilities& c = *p->capabilities;
    // Without a loading callback the whole frame is already in memory and can be scaled in one go.
    // With one, the data arrives piece by piece and the row route further down is set up.
    if (p->dataProcRecord.dataProc == nullptr) {
        g->rowMode = 0;
        const Fixed sx = p->matrix != nullptr ? p->matrix->matrix[0][0] : kFixedOne;
        const Fixed sy = p->matrix != nullptr ? p->matrix->matrix[1][1] : kFixedOne;
        if (f.depth != 0 && f.depth != 16 && f.depth != 24) return kErrCodecNothingToBlit;
        g->outputDepth = FrameOutputDepth(*p);
        c.wantedPixelSize = static_cast<int16_t>(g->outputDepth);
        // Step divides by the scale, so a zero scale has to be refused before the next two lines.
        if (sx == 0 || sy == 0) return kErrCodecBadData;
        // The margins are 1.5 pixels across and 1 row down. They keep the second sample of the
        // filter inside the picture at the far edge.
        g->xStep = Step(sx, f.width, 0x18000);
        g->yStep = Step(sy, f.height, 0x10000);
        bool rectangular = false;
        const Rect& d = p->dstRect;
        // The value -1 is tested as a special handle before any region call, because it does not
        // point to a region. Only a rectangular mask is turned into a clip here; for other shapes
        // the full destination rectangle is set up and the mask flags stay off.
        if (p->maskRegion != nullptr && p->maskRegion != reinterpret_cast<RgnHandle>(-1) &&
            IsRegionRectangular(p->maskRegion)) {
            rectangular = true;
            Rect b{};
            GetRegionBounds(p->maskRegion, &b);
            // Drawn inside the destination rectangle only.
            const int32_t top = std::max(b.top, d.top), left = std::max(b.left, d.left);
            const int32_t bottom = std::min(b.bottom, d.bottom), right = std::min(b.right, d.right);
            // The clip is kept as an offset from the destination rectangle's corner. Start moves
            // the source by the same number of steps that SG_DecompressFrame moves the
            // destination, so both must use these values or the picture shifts.
            g->clipTop = top - d.top;
            g->clipLeft = left - d.left;
            // A mask that misses the destination rectangle gives a negative difference, which
            // becomes an empty size.
            g->width = std::max(0, right - left);
            g->rows = std::max(0, bottom - top);
        } else {
            g->clipTop = g->clipLeft = 0;
            g->width = std::max(0, d.right - d.left);
            g->rows = std::max(0, d.bottom - d.top);
        }
        g->xStart = Start(sx, p->srcRect.left, p->srcRect.right, g->clipLeft, g->xStep);
        g->yStart = Start(sy, p->srcRect.top, p->srcRect.bottom, g->clipTop, g->yStep);
        c.extendWidth = 0;
        c.extendHeight = 0;
        // A band as high as the image makes the base codec hand over the frame in one piece, as
        // the whole-frame conversion needs.
        c.bandMin = f.height;
        c.bandInc = f.height;
        c.flags |= kPreflightFrameFlags;
        if (rectangular) c.flags |= kPreflightMaskFlags;
        // Scaling is offered when either axis is at 1.0 or above, or at any scale when the
        // accuracy is below 0x300. Halving both axes (0x8000) at accuracy 0x300 is therefore not
        // claimed.
        if (sx > 0xFFFF || sy > 0xFFFF || p->accuracy < 0x300) c.flags |= kCodecCanScale;
        if (p->matrixType <= 3 && (sx < 0 || sy < 0)) c.flags |= 0x8;
        return kErrNone;
    }
    g->rowMode = 1;
    c.flags |= kPreflightRowFlags;
    if (g->shared == nullptr) return kErrMemFull;
    EnsureRowDecodeTable(g->shared);
    // Rows are decoded to 32-bit pixels unless an 8-bit destination qualifies for a direct route:
    // grey for seed 40, or remapped colour for a dither copy with a matrix type of at most 1 and
    // accuracy of at most 0x200.
    int16_t wanted = 32;
    if (p->dstPixMap.pixelSize == 8) {
        if (PaletteSeed(p->dstPixMap) == kGreySeed) {
            wanted = 40;
        } else if (p->matrixType <= 1 && p->transferMode == kDitherCopy && p->accuracy <= 0x200) {
            wanted = 8;
            c.flags |= kPreflightRowFlags;
        }
    }
    c.wantedPixelSize = wanted;
    // The 256-byte curve is allocated once and kept until close, but refilled on each row-mode
    // preflight because the next description may carry another gamma.
    if (g->gammaCurve == nullptr) {
        g->gammaCurve = reinterpret_cast<uint8_t*>(NewPtr(256));
        if (g->gammaCurve == nullptr) return MemErrorOr(kErrMemFull);
    }
    FillGammaCurve(SourceGamma(p->imageDescription), g->gammaCurve);
    c.bandInc = 1;
    c.bandMin = 1;
    c.extendHeight = 0;
    // Two neighbouring pixels share one chroma pair, so an odd width is decoded one pixel wider:
    // 321 asks for one extra column and BeginBand then works with 322.
    c.extendWidth = static_cast<int16_t>(f.width & 1);
    return kErrNone;
}

// ---- Bands ----

VYStatus YUVU_CDBeginBand(YUVU_CDGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band, uint32_t) {
    if (p == nullptr || band == nullptr || band->frameStorage == nullptr) return kErrParam;
    auto* rec = static_cast<YUVU_DecompressRecord*>(band->frameStorage);
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.width <= 0 || f.height <= 0) return kErrCodecBadData;
    const int32_t w = (f.width + 1) & ~1;
    const int32_t rowBytes = 2 * w;
    // With a data size in the description, rows may be padded and the stride is that size divided
    // by the height; otherwise rows are packed. A 320 by 240 frame with 153600 bytes gives 640
    // either way. The height was checked above, so the division is by a positive number.
    const int32_t stride = f.dataSize != 0 ? f.dataSize / f.height : rowBytes;
    const int32_t pixelSize = p->dstPixMap.pixelSize;
    const int32_t seed = PaletteSeed(p->dstPixMap);

    // Tables are revisited only when one of these conditions has changed. Otherwise the slots and
    // remap table from an earlier band stay in use.
    if (p->conditionFlags & kTableConditions) {
        if (pixelSize == 8 && seed != kGreySeed) {
            if (g->remapLocked && g->remapTable != nullptr) LockRemapTable(g->remapTable, false);
            g->remapLocked = 0;
            // On failure the table is disposed of and the global cleared, so neither a later band
            // nor close can reach a dead handle.
            if (VYStatus err = UpdateRemapTable(nullptr, nullptr, &g->remapTable, 0, nullptr)) {
                DisposeRemapTable(g->remapTable);
                g->remapTable = nullptr;
                return err;
            }
            LockRemapTable(g->remapTable, true);
        }
        const int32_t gamma = g->gamma >> 8;
        Key keys[4] = {};
        // Row mode uses 0 here, which leaves all four keys empty, so the next loop gives back any
        // frame-mode tables still held.
        switch (g->rowMode ? 0 : g->outputDepth) {
            case 16:
            case 32:
                keys[0] = {kKindChromaOffsets, 0};
                keys[1] = {kKindLumaCurve, gamma};
                break;
            case 40:
                keys[1] = {kKindGreyCurve, gamma};
                break;
            case 8:
                keys[0] = {seed, gamma};
                keys[1] = {kKindLumaCells, 0};
                keys[2] = {kKindDitherNoise, 0};
                keys[3] = {kKindChromaCells, 0};
                break;
            default:
                break;
        }
        // Stale tables are released in a first pass, before new ones are locked, and a slot whose
        // kind and parameter still match is kept. A changed gamma at depth 32, for example,
        // replaces slot 1 and leaves the chroma offsets in slot 0.
        for (int i = 0; i < 4; ++i) {
            YUVU_SharedHandle* held = g->slots[i];
            if (held != nullptr && (keys[i].kind == 0 || held->kind != keys[i].kind ||
                                    held->parameter != keys[i].parameter))
                ReleaseSlot(g, i);
        }
        for (int i = 0; i < 4; ++i) {
            if (g->slots[i] != nullptr || keys[i].kind == 0) continue;
            g->slots[i] = YUVU_LockSharedHandle(g->shared, keys[i].kind, keys[i].parameter);
            if (g->slots[i] == nullptr) return kErrMemFull;
        }
        // Only depth 8 fills slot 2. The converter needs the length of the noise because the table
        // itself is a bare byte pointer.
        if (g->slots[2] != nullptr) g->noiseSize = static_cast<int32_t>(GetHandleSize(g->slots[2]->handle));
    }

    // Only row mode calls this routine. In frame mode it is recorded, but SG_DecompressFrame picks
    // its converter by output depth; an unsupported pixel size is still refused here for both
    // modes.
    YUVURowDecoder routine = nullptr;
    switch (pixelSize) {
        case 8:
            routine = seed == kGreySeed ? YUVU_yuvdecode40 : YUVU_yuvdecode8;
            break;
        case 32:
            routine = YUVU_yuvdecode;
            break;
        case 4:
        case 16:
            // The only row decoder for these writes 32-bit pixels: rows cannot go there.
            if (g->rowMode) return kErrCodecUnsupportedSampling;
            routine = YUVU_yuvdecode;
            break;
        default:
            return kErrCodecUnsupportedSampling;
    }

    const PixMap& pm = p->dstPixMap;
    // Turns a pixel column into a byte offset. At 4 bits two pixels share a byte, so column 5
    // lands in byte 2.
    int64_t column = p->dstRect.left - pm.bounds.left;
    switch (pixelSize) {
        case 32:
            column *= 4;
            break;
        case 16:
            column *= 2;
            break;
        case 4:
            column /= 2;
            break;
        default:
            break;
    }
    // DrawBand replaces this address with the band's own before it draws.
    uint8_t* destination = reinterpret_cast<uint8_t*>(pm.baseAddr);
    if (destination != nullptr)
        destination += int64_t{band->rowBytes} * (p->dstRect.top - pm.bounds.top) + column;

    // What the frame holds when its size is known: a whole frame of the stride, or the rows banded.
    const int64_t known = p->bufferSize > 0 ? p->bufferSize : 0;
    // A frame-mode buffer of known size must hold every row: 240 rows at a stride of 640 need
    // 153600 bytes. An unknown size is recorded as 0 and passes.
    if (!g->rowMode && known > 0 && known < int64_t{f.height} * stride) return kErrCodecBadData;

    int64_t skipped = 0;
    // The first band may begin below the top of the image. A loader has to be walked through the
    // skipped rows one by one, since it delivers data in sequence; data in memory is simply
    // stepped over.
    if ((p->conditionFlags & kCodecConditionFirstBand) && p->startLine != 0) {
        if (p->dataProcRecord.dataProc != nullptr) {
            for (int32_t i = 0; i < p->startLine; ++i) {
                if (p->dataProcRecord.dataProc(&band->codecData, rowBytes, p->dataProcRecord.dataRefCon))
                    return kErrCodecAborted;
                band->codecData += rowBytes;
            }
        } else {
            skipped = int64_t{rowBytes} * p->startLine;
            if (known > 0 && skipped > known) return kErrCodecBadData;
            band->codecData += skipped;
        }
    }

    *rec = YUVU_DecompressRecord{};
    rec->width = static_cast<int16_t>(w);
    rec->routine = routine;
    rec->destAddress = destination;
    rec->bandRows = p->stopLine - p->startLine;
    rec->sourceBytesPerRow = rowBytes;
    // The row decoder indexes the table without a length, so the pointer is recorded only if the
    // handle holds the full 12 + 65536 = 65548 bytes. DrawBand leaves the pixels alone when it is
    // null.
    if (pixelSize == 8 && g->remapTable != nullptr && *g->remapTable != nullptr &&
        GetHandleSize(g->remapTable) >= static_cast<Size>(kRemapDataBytes))
        rec->remapData = reinterpret_cast<const uint8_t*>(*g->remapTable);
    rec->destRect = p->dstRect;
    rec->destRowBytes = band->rowBytes;
    rec->sourceRowStride = stride;
    rec->height = f.height;
    rec->sourceBytes = known > 0 ? known - skipped : 0;
    // No frame depends on an earlier one, so each is reported as a key frame.
    band->frameType = kCodecFrameTypeKey;
    return kErrNone;
}

VYStatus YUVU_CDDrawBand(YUVU_CDGlobals* g, BaseCodecBandRecord* band) {
    if (band == nullptr || band->frameStorage == nullptr) return kErrParam;
    auto* rec = static_cast<YUVU_DecompressRecord*>(band->frameStorage);
    rec->destAddress = reinterpret_cast<uint8_t*>(band->baseAddr);
    rec->destRowBytes = band->rowBytes;
    const ICMDataProcRecord& load = band->dataProcRecord;
    const ICMProgressProcRecord& progress = band->progressProcRecord;
    // With neither callback there is nothing to wait for or report between rows, so the whole
    // frame is converted straight away.
    if (load.dataProc == nullptr && progress.progressProc == nullptr) {
        if (!g->rowMode) {
            rec->sourceData = reinterpret_cast<const uint8_t*>(band->codecData);
            SG_DecompressFrame(g, rec);
        }
        return kErrNone;
    }
    // Fetches the table's address afresh. A callback can cause memory to move, so the loop calls
    // this after each load and each progress report instead of keeping the old pointer.
    auto rowTable = [&]() -> const uint8_t* {
        return g->shared != nullptr ? TableBytes(g->shared->rowDecodeTable) : nullptr;
    };
    const uint8_t* table = rowTable();
    uint8_t identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    const uint8_t* curve = g->gammaCurve != nullptr ? g->gammaCurve : identity;
    int64_t left = rec->sourceBytes;
    for (int32_t i = 0; i < rec->bandRows; ++i) {
        if (load.dataProc != nullptr) {
            if (load.dataProc(&band->codecData, rec->sourceBytesPerRow, load.dataRefCon)) return kErrCodecAborted;
            table = rowTable();
        }
        // In frame mode the first pass through the loop does the whole frame and returns. The
        // record is copied so that the source pointer and byte count set for this call do not stay
        // in the frame's storage.
        if (!g->rowMode) {
            YUVU_DecompressRecord copy = *rec;
            copy.sourceData = reinterpret_cast<const uint8_t*>(band->codecData);
            // The loader may have pointed codecData at other memory, so the count measured in
            // BeginBand no longer applies; 0 stands for not known.
            if (load.dataProc != nullptr) copy.sourceBytes = 0;
            SG_DecompressFrame(g, &copy);
            if (progress.progressProc != nullptr)
                progress.progressProc(kCodecProgressUpdatePercent, kFixedOne, progress.progressRefCon);
            return kErrNone;
        }
        // Without a loader the band's rows must all be in the frame's data.
        if (load.dataProc == nullptr && rec->sourceBytes > 0) {
            // Each row is paid for before it is read. With 1500 bytes and 640 per row, two rows
            // are drawn and the third fails with 220 left.
            if (left < rec->sourceBytesPerRow) return kErrCodecBadData;
            left -= rec->sourceBytesPerRow;
        }
        // The row size is the fallback, so the source still moves on when the remap table is
        // absent and no decoder runs.
        int32_t used = rec->sourceBytesPerRow;
        if (rec->routine == YUVU_yuvdecode8) {
            // No remap table was ever made for this destination: nothing to draw the indexes from.
            if (rec->remapData != nullptr)
                used = YUVU_yuvdecode8(rec->destAddress, reinterpret_cast<const uint8_t*>(band->codecData),
                                       rec->width, rec->remapData, 1, rec->destRowBytes, curve);
        } else if (rec->routine != nullptr) {
            used = rec->routine(rec->destAddress, reinterpret_cast<const uint8_t*>(band->codecData), rec->width,
                                table, 1, rec->destRowBytes, curve);
        }
        band->codecData += used;
        rec->destAddress += rec->destRowBytes;
        // Progress is the index of the row just drawn over the row count: with four rows it
        // reports 0, 0.25, 0.5 and 0.75. A non-zero answer stops the band and leaves the finished
        // rows in place.
        if (progress.progressProc != nullptr &&
            progress.progressProc(kCodecProgressUpdatePercent, FixRatio(i, rec->bandRows), progress.progressRefCon))
            return kErrCodecProgressAbort;
        table = rowTable();
    }
    return kErrNone;
}

// Gathers the globals from Preflight, the record and the locked tables into one parameter block.
// It has no result: a missing pointer, a missing table or a source rectangle that fails the bounds
// check leaves the destination untouched.
void SG_DecompressFrame(const YUVU_CDGlobals* g, const YUVU_DecompressRecord* rec) {
    const int32_t depth = g->outputDepth;
    const int32_t bytes = depth == 32 ? 4 : depth == 16 ? 2 : 1;
    YUVU_ConvertParams p{};
    p.source = rec->sourceData;
    p.sourceStride = rec->sourceRowStride;
    p.xStart = g->xStart;
    p.yStart = g->yStart;
    // Moves to the clip's corner. With clipTop 2, clipLeft 3, depth 32 and 2560 bytes per row that
    // is 5120 + 12 = 5132 bytes in.
    p.destination = rec->destAddress + int64_t{rec->destRowBytes} * g->clipTop + int64_t{g->clipLeft} * bytes;
    p.rows = g->rows;
    p.width = g->width;
    p.destinationRowBytes = rec->destRowBytes;
    p.xStep = g->xStep;
    p.yStep = g->yStep;
    p.rowAdvance = g->yStep;
    p.ditherPhase = -1;
    p.sourceBytes = rec->sourceBytes;
    if (p.source == nullptr || rec->destAddress == nullptr) return;
    // This has to come before the converters are called, since they are given no frame size of
    // their own to check against.
    if (!ConvertReadsInside(p, rec->width, rec->height)) return;
    const uint8_t* t0 = SlotBytes(g, 0);
    const uint8_t* t1 = SlotBytes(g, 1);
    switch (depth) {
        case 16:
        case 32:
            if (t0 == nullptr || t1 == nullptr) return;
            // The slot holds four runs of 512 sixteen-bit entries, 1024 bytes each, and every
            // pointer is set to the middle of its run. The chroma sum can be negative: index -256
            // reaches byte 0 of the first run and index 0 reaches byte 512.
            p.cbToB = t0 + 512;
            p.cbToG = t0 + 1536;
            p.crToR = t0 + 2560;
            p.crToG = t0 + 3584;
            p.curve = t1 + 512;
            if (depth == 32)
                YUVU_YUVToRGB32ARGBBitColor(p);
            else
                YUVU_YUVToRGB16BE555BitColor(p);
            return;
        case 40:
            if (t1 == nullptr) return;
            p.curve = t1 + 2;
            YUVU_YUVToRGB8BitGrey(p);
            return;
        case 8: {
            const uint8_t* t2 = SlotBytes(g, 2);
            const uint8_t* t3 = SlotBytes(g, 3);
            if (t0 == nullptr || t1 == nullptr || t2 == nullptr || t3 == nullptr) return;
            p.colourTable = t0;
            // The luma and chroma cell pointers also sit inside their blocks, at the entry for
            // zero, so an index below zero reads the bytes before them.
            p.curve = t1 + 24;
            p.noise = t2;
            p.noiseSize = g->noiseSize;
            p.chromaCells = t3 + 280;
            YUVU_YUVToRGB8BitColor(p);
            return;
        }
        default:
            return;
    }
}

// ---- Fields and buffers ----

VYStatus YUVU_CDExtractAndCombineFields(YUVU_CDGlobals*, int32_t fieldFlags, void* data1, int32_t dataSize1,
                                        ImageDescriptionHandle desc1, void* data2, int32_t dataSize2,
                                        ImageDescriptionHandle desc2, void* outputData, int32_t*,
                                        ImageDescriptionHandle descOut) {
    ImageDescriptionFields f{};
    if (desc1 == nullptr || GetImageDescriptionFields(desc1, &f) != kErrNone ||
        f.cType != kComponentVideoCodecType || (f.height & 1) != 0 || f.height <= 0 || f.width <= 0)
        return kErrCodecUnimplemented;
    if (!SameDescription(descOut, f)) return kErrCodecUnimplemented;
    // The upper four flag bits take rows from the second frame. Its description, pointer and size
    // are checked only when one of them is set, so a caller using one frame may pass null for the
    // rest.
    const bool second = (fieldFlags & 0xF0) != 0;
    if (second && !SameDescription(desc2, f)) return kErrCodecUnimplemented;
    const int64_t rowBytes = RowBytes(f.width);
    const int64_t frameBytes = rowBytes * f.height;
    // Every frame read and the output must hold the whole picture.
    if (data1 == nullptr || outputData == nullptr || dataSize1 < frameBytes) return kErrParam;
    if (second && (data2 == nullptr || dataSize2 < frameBytes)) return kErrParam;
    const int32_t h2 = f.height / 2;
    // Copies every second row, from the even or odd set of one frame to the even or odd set of the
    // output. Flags 0x81 weave even rows of the first frame with odd rows of the second: output
    // row 3 comes from r = 1 as 2 * 1 + 1. The move tolerates an output buffer that is also an
    // input.
    auto copy = [&](const void* from, int fromOdd, int toOdd) {
        const auto* in = static_cast<const uint8_t*>(from);
        auto* out = static_cast<uint8_t*>(outputData);
        for (int32_t r = 0; r < h2; ++r)
            std::memmove(out + (2 * r + toOdd) * rowBytes, in + (2 * r + fromOdd) * rowBytes,
                         static_cast<size_t>(rowBytes));
    };
    // Copies run in flag order, so when two flags fill the same rows the later one stays: with 0x1
    // and 0x10 set, the even rows come from the second frame.
    if (fieldFlags & 0x1) copy(data1, 0, 0);
    if (fieldFlags & 0x2) copy(data1, 0, 1);
    if (fieldFlags & 0x4) copy(data1, 1, 0);
    if (fieldFlags & 0x8) copy(data1, 1, 1);
    if (fieldFlags & 0x10) copy(data2, 0, 0);
    if (fieldFlags & 0x20) copy(data2, 0, 1);
    if (fieldFlags & 0x40) copy(data2, 1, 0);
    if (fieldFlags & 0x80) copy(data2, 1, 1);
    return kErrNone;
}

VYStatus YUVU_CDNewImageBufferMemory(YUVU_CDGlobals*, CodecDecompressParams* p, int32_t, ICMMemoryDisposedProcPtr,
                                     void*) {
    if (p == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    int64_t r = ((int64_t{f.width} + 1) * 2) & ~int64_t{3};
    const int64_t remainder = r % 32;
    // Pads the row until it leaves 8 or 24 when divided by 32. Width 320 gives 640, remainder 0,
    // and becomes 648; width 330 gives 660, remainder 20, and becomes 664; width 334 gives 668,
    // remainder 28, and becomes 680.
    r += (remainder <= 8 ? 8 : remainder <= 24 ? 24 : 40) - remainder;
    const int64_t bytes = r * std::max<int64_t>(0, f.height);
    if (bytes > 0x7FFFFFFF) return kErrMemFull;
    p->dstPixMap.baseAddr = NewPtr(static_cast<Size>(bytes));
    // Read directly after the allocation, because a later memory call would overwrite the error.
    const VYStatus err = MemError();
    if (err == kErrNone) {
        p->dstPixMap.rowBytes = static_cast<int32_t>(r);
        p->dstPixMap.packSize = 0;
        p->dstPixMap.hRes = 0;
        p->dstPixMap.vRes = 0;
    }
    return err;
}

}  // namespace yuv2
