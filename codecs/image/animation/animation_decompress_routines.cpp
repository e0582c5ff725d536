// The animation decompressor's routines: Open and Close, the small answers, the hit test, Preflight, the
// band calls with banding, and the queue calls.
#include <algorithm>
#include <cstring>

#include "codecs/image/animation/animation_decompressor.h"
#include "codecs/image/animation/animation_draw.h"
#include "codecs/image/animation/animation_format.h"
#include "codecs/image/animation/animation_masks.h"
#include "codecs/image/common/still_frame.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// DrawBand's answer for a frame no drawing procedure was chosen for.
constexpr VYStatus kRLENoProcedure = -2034;

// Condition bits (low 16 bits of the host's condition flags) that call for parts of the set-up.
constexpr int32_t kSetUpAny = 0xB7C;
// These five groups together make exactly kSetUpAny: 0xA0C | 0x834 | 0x904 | 0x44 | 0x87C = 0xB7C.
// A bit added to a group tested inside the set-up block of RLE_DBeginBand must be added there too,
// or the block is not entered for it.
constexpr int32_t kSetUpRemap = 0xA0C;
constexpr int32_t kSetUpRect = 0x834;
constexpr int32_t kSetUpDither = 0x904;
constexpr int32_t kSetUpMask = 0x44;
constexpr int32_t kSetUpBase = 0x87C;
// Set when the caller wants its mask bitmap filled with the changed pixels instead of used for
// clipping. It is outside kSetUpAny, so on its own it does not start a new set-up.
constexpr int32_t kMakeChangedMask = 0x8000;
// A bit added to a transfer mode, so it is stripped before modes are compared: 0x140 counts as
// 0x100.
constexpr int16_t kDitherMode = 0x40;

// Stands for a buffer of unknown size, and is also the cap that keeps a byte count within 32 bits.
constexpr int32_t kNoBudget = 0x7FFFFFFF;

// A pixel map without a format is named by its pixel size, so the drawing choices can test for 8,
// 16 and 32 in both cases.
OSType FormatOf(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

bool Loading(const BaseCodecBandRecord* band) {
    return band->dataProcRecord.dataProc != nullptr;
}

// The data procedure may move the pointer, so callers must go on from *at and not from the address
// they passed. It is stored back even when the load fails.
VYStatus Load(const BaseCodecBandRecord* band, const UInt8** at, int32_t bytes) {
    Ptr p = reinterpret_cast<Ptr>(const_cast<UInt8*>(*at));
    const VYStatus err = band->dataProcRecord.dataProc(&p, bytes, band->dataProcRecord.dataRefCon);
    *at = reinterpret_cast<const UInt8*>(p);
    return err;
}

bool IsAlphaMode(int16_t mode) {
    const int16_t m = static_cast<int16_t>(mode & ~kDitherMode);
    return m == 0x100 || m == 0x101 || m == 0x102;
}

// Picks by image depth first, then by destination format. A null answer means that the pair cannot
// be drawn; it is kept in the globals and the frame record, and RLE_DDrawBand turns it into
// kRLENoProcedure. Doubling is tested before clipping, so a doubled image is drawn unclipped.
RLEDecompressProc ChooseProcedure(int depth, OSType format, UInt16 flags, int16_t mode) {
    const bool x2 = flags & kRLEFlagDoubled, dither = flags & kRLEFlagDither, clip = flags & kRLEFlagClip;
    // The blends read 32-bit units: other depths draw as without them.
    if (depth == 32 && IsAlphaMode(mode)) {
        switch (mode & ~kDitherMode) {
            case 0x100:
                return format == 16 ? Decompress32To16BE555StraightAlpha : Decompress32ARStraightAlpha;
            case 0x101:
                return Decompress32ARPreWhiteAlpha;
            default:
                return Decompress32ARPreBlackAlpha;
        }
    }
    switch (depth) {
        case 1:
            return Decompress1;
        case 2:
        case 4:
            return Decompress248;
        case 8:
            if (format == 16) return Decompress8to16BE555;
            if (format == 32) return Decompress8to32AR;
            // An 8-bit image needs the remapping procedure only when its colours differ from the
            // destination's. Otherwise its indexes are copied as they are by the general one.
            if (format == 8 && (flags & kRLEFlagRemap)) return Decompress8to8;
            return Decompress248;
        case 16:
            if (format == 16) return x2 ? Decompress16BE555x2 : clip ? Clip16to16x1BE555 : Decompress16BE555;
            if (format == 32) return x2 ? Decompress16to32ARx2 : clip ? Clip16to32x1AR : Decompress16to32AR;
            if (format == 8) {
                if (dither)
                    return x2 ? Decompress16to8x2dither : clip ? Clip16to8dither : Decompress16to8dither;
                return x2 ? Decompress16to8x2 : clip ? Clip16to8x1 : Decompress16to8;
            }
            return nullptr;
        case 24:
            if (format == 16) return x2 ? Decompress24to16BE555x2 : Decompress24to16BE555;
            if (format == 32) return x2 ? Decompress24to32ARx2 : Decompress24to32AR;
            if (format == 8) {
                if (dither) return x2 ? Decompress24to8x2dither : Decompress24to8dither;
                return x2 ? Decompress24to8x2 : Decompress24to8;
            }
            return nullptr;
        case 32:
            return x2 ? Decompress32ARx2 : Decompress32AR;
        default:
            return nullptr;
    }
}

// Does nothing unless the lock is recorded as held, so every path that replaces or disposes of the
// table can call it first.
void UnlockRemap(RLEGlobals* g) {
    if (!g->remapLocked) return;
    LockRemapTable(g->remapTable, false);
    g->remapLocked = false;
}

void UnlockRunMask(RLEGlobals* g) {
    if (!g->runMaskLocked) return;
    if (g->runMask != nullptr && g->runMask->runs != nullptr) HUnlock(g->runMask->runs);
    g->runMaskLocked = false;
}

// The remap table's entries for a procedure; false when it reads more than the table holds.
bool PointAtRemapEntries(RLEGlobals* s, RLEDecompressProc proc) {
    // Each procedure reads a known number of table bytes, and 0 means that it uses no table. The
    // size is checked before any drawing, since the procedures index the entries directly.
    const size_t need = RLERemapBytesNeeded(proc);
    s->remapEntries = nullptr;
    s->remapBytes = 0;
    if (need == 0) return true;
    const Handle t = s->remapTable;
    if (t == nullptr || *t == nullptr) return false;
    const Size size = GetHandleSize(t);
    if (size < static_cast<Size>(kRemapTableHeaderSize + need)) return false;
    s->remapEntries = reinterpret_cast<const UInt8*>(*t) + kRemapTableHeaderSize;
    // All the entries the table holds are recorded, not just the bytes this procedure needs.
    s->remapBytes = static_cast<size_t>(size) - kRemapTableHeaderSize;
    return true;
}

// The handle holds 16-bit values, so 12 bytes make a count of 6. Without a mask the runs are
// cleared, which keeps a pointer from an earlier frame from being used.
void PointAtRuns(RLEGlobals* s, const RLERunMask* mask) {
    s->runs = nullptr;
    s->runCount = 0;
    if (mask == nullptr || mask->runs == nullptr || *mask->runs == nullptr) return;
    s->runs = reinterpret_cast<const UInt16*>(*mask->runs);
    s->runCount = static_cast<size_t>(GetHandleSize(mask->runs)) / 2;
}

// The lines of a band drawn, or those above it walked over, on the instance record: at once from the data
// without a data-loading procedure, else a line at a time, each line's bytes loaded first.
VYStatus DoBanding(RLEGlobals* g, RLEDecompressProc proc, int32_t top, int32_t bottom, BaseCodecBandRecord* band,
                const UInt8** data, const UInt8* dataEnd, bool draw) {
    const int32_t from = draw ? top : 0, to = draw ? bottom : top;
    const int rows = (g->flags & kRLEFlagDoubled) ? 2 : 1;
    if (!Loading(band)) {
        const int32_t length = to - from;
        // startLine counts the uncoded lines still ahead. With 10 of them and a band of 4, nothing
        // is drawn and 6 remain. With a band of 16, the destination moves down 10 lines, 6 are
        // drawn and the count becomes 0.
        if (length <= g->startLine) {
            g->startLine -= length;
            return kErrNone;
        }
        g->lineCount = length - g->startLine;
        if (draw) g->dstBase += static_cast<ptrdiff_t>(g->startLine) * rows * g->dstRowBytes;
        g->startLine = 0;
        const int32_t budget = dataEnd != nullptr && dataEnd >= *data
                                   ? static_cast<int32_t>(std::min<ptrdiff_t>(dataEnd - *data, kNoBudget))
                                   : 0;
        // The last argument is 1 when the lines are only to be walked over, so the data pointer
        // moves on while no pixel is written.
        proc(g, data, budget, draw ? 0 : 1);
        return kErrNone;
    }
    g->lineCount = 1;
    const int32_t request = g->unitsPerLine * 4 + 16;
    const ICMProgressProcRecord& progress = band->progressProcRecord;
    bool ended = false;
    for (int32_t line = from; line < to; ++line) {
        // Uncoded lines at the top have no data, so they are counted off without a load.
        if (g->startLine == 0) {
            if (!ended) {
                if (Load(band, data, request) != kErrNone) return kErrCodecAborted;
                const UInt8* before = *data;
                proc(g, data, request, draw ? 0 : 1);
                // Once the procedure takes no bytes, the remaining lines load nothing, but the
                // loop runs on so that the destination and the progress stay in step.
                ended = *data == before;  // the end of the picture: nothing more to load
            }
        } else {
            --g->startLine;
        }
        if (draw) {
            // Moves on for uncoded lines too, or the next coded line would land too high. A
            // doubled line takes two rows.
            g->dstBase += static_cast<ptrdiff_t>(rows) * g->dstRowBytes;
            if (progress.progressProc != nullptr &&
                progress.progressProc(kCodecProgressUpdatePercent, FixDiv(line - top, bottom - top),
                                      progress.progressRefCon) != kErrNone)
                return kErrCodecProgressAbort;
        }
    }
    return kErrNone;
}

// Passes over `bytes` of an auxiliary chunk through the data-loading procedure, in pieces of the buffer
// size (the whole chunk at once when the caller gives none).
VYStatus LoadPast(const BaseCodecBandRecord* band, const UInt8** at, UInt32 bytes, int32_t bufferSize) {
    // A chunk of 2500 bytes with a buffer of 1000 is passed in pieces of 1000, 1000 and 500. A
    // length of 0 loads nothing.
    const UInt32 piece = bufferSize > 0 ? static_cast<UInt32>(bufferSize) : bytes;
    while (bytes > 0) {
        const UInt32 n = std::min(piece, bytes);
        if (Load(band, at, static_cast<int32_t>(n)) != kErrNone) return kErrCodecAborted;
        *at += n;
        bytes -= n;
    }
    return kErrNone;
}

}  // namespace

// ---- The run mask ----

RLERunMask* RLENewRunMask() {
    // The record and its handle are made together or not at all: when the handle fails, the record
    // is freed and the caller tests only for null.
    auto* m = new (std::nothrow) RLERunMask;
    if (m == nullptr) return nullptr;
    m->runs = NewHandle(0);
    if (m->runs == nullptr) {
        delete m;
        return nullptr;
    }
    return m;
}

// A relaxed increment is enough, because the caller already reaches the mask through a reference
// that keeps it alive.
void RLERetainRunMask(RLERunMask* mask) {
    if (mask != nullptr) mask->users.fetch_add(1, std::memory_order_relaxed);
}

void RLEReleaseRunMask(RLERunMask* mask) {
    // fetch_sub answers the count before the decrement, so 1 marks the last user. The
    // acquire-release order makes what other threads did with the mask complete before it is
    // freed.
    if (mask == nullptr || mask->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    DisposeHandle(mask->runs);
    delete mask;
}

// ---- Open, Close and the small answers ----

VYStatus RLE_DOpen(RLEGlobals*, ComponentInstance self) {
    RLEGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return StillOpenBase(self, &g->base);
}

VYStatus RLE_DClose(RLEGlobals* g, ComponentInstance self) {
    // There is nothing to release when RLE_DOpen got no globals.
    if (g == nullptr) return kErrNone;
    // The base flushes its queue first (every frame's EndBand), so nothing draws with what goes below.
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    if (g->colorTable != nullptr) DisposeCTable(g->colorTable);
    // The lock is given back before the table is disposed of, and likewise for the run mask below.
    UnlockRemap(g);
    DisposeRemapTable(g->remapTable);
    if (g->remapDevice != nullptr) DisposeGDevice(g->remapDevice);
    UnlockRunMask(g);
    RLEReleaseRunMask(g->runMask);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus RLE_DVersion(RLEGlobals*) {
    return static_cast<VYStatus>(kRLECodecVersion);
}

VYStatus RLE_DGetCodecInfo(RLEGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return StillGetCodecInfo(g->self, kRLECodecInfoID, info);
}

VYStatus RLE_DBusy(RLEGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

// Adds up the sizes of the auxiliary chunks and of the picture chunk that ends them: a map of 100
// bytes before a picture of 2000 gives 2100. The sum is 64-bit, so it can be checked against the
// 32-bit answer at the end.
VYStatus RLE_DGetCompressedImageSize(RLEGlobals*, ImageDescriptionHandle, Ptr data, int32_t bufferSize,
                                            ICMDataProcRecord* dataProc, int32_t* dataSize) {
    if (data == nullptr || dataSize == nullptr) return kErrParam;
    const bool loading = dataProc != nullptr && dataProc->dataProc != nullptr;
    const UInt8* p = reinterpret_cast<const UInt8*>(data);
    // A known buffer bounds the walk; so does every chunk's own size (one below 4 would never move on).
    const uint64_t limit = bufferSize > 0 ? static_cast<uint64_t>(bufferSize) : UINT64_MAX;
    uint64_t total = 0;
    for (;;) {
        if (loading) {
            Ptr at = reinterpret_cast<Ptr>(const_cast<UInt8*>(p));
            dataProc->dataProc(&at, 4, dataProc->dataRefCon);
            p = reinterpret_cast<const UInt8*>(at);
        } else if (limit - total < 4) {
            return kErrCodecBadData;
        }
        const UInt32 word = LoadBE32(p);
        const UInt32 size = word & kRLEChunkSizeMask;
        if (!(word & kRLEAuxiliaryChunk)) {
            total += size;
            break;
        }
        if (size < kRLEChunkWordSize || (!loading && size > limit - total)) return kErrCodecBadData;
        total += size;
        if (loading) {
            Ptr at = reinterpret_cast<Ptr>(const_cast<UInt8*>(p));
            // With a data procedure the source itself is moved on: the call with a null pointer
            // passes over the chunk, so the size is not added to the pointer as it is for data in
            // memory.
            dataProc->dataProc(&at, 0, dataProc->dataRefCon);
            dataProc->dataProc(nullptr, static_cast<int32_t>(size), dataProc->dataRefCon);
            p = reinterpret_cast<const UInt8*>(at);
        } else {
            p += size;
        }
    }
    if (total > 0x7FFFFFFF) return kErrCodecBadData;
    *dataSize = static_cast<int32_t>(total);
    return kErrNone;
}

// Not offered here: the status is answered and the result is left untouched.
VYStatus RLE_DGetSimilarity(RLEGlobals*, PixMapHandle, const Rect*, ImageDescriptionHandle, Ptr,
                                   Fixed*) {
    return kErrCodecUnimplemented;
}

VYStatus RLE_DTrimImage(RLEGlobals*, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*, Ptr,
                               int32_t, ICMFlushProcRecord*, Rect*, ICMProgressProcRecord*) {
    return kErrCodecUnimplemented;
}

VYStatus RLE_DHitTestData(RLEGlobals*, ImageDescriptionHandle desc, void* data, Size dataSize,
                                 Point where, Boolean* hit) {
    if (desc == nullptr || data == nullptr || hit == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    // Starts at 0, so unless the test sets it the answer is no hit. The point goes to RLEHitTest
    // as line first, then column.
    UInt8 value = 0;
    const size_t size = dataSize > 0 ? static_cast<size_t>(dataSize) : SIZE_MAX;
    const VYStatus err =
        RLEHitTest(static_cast<const UInt8*>(data), size, f.depth, f.height, where.v, where.h, &value);
    *hit = value;
    return err;
}

// The flags are ignored. The answer is that of RLE_DHitTestData, widened to 0 or 1.
VYStatus RLE_DHitTestDataWithFlags(RLEGlobals* g, ImageDescriptionHandle desc, void* data,
                                          Size dataSize, Point where, int32_t* hit, int32_t) {
    if (hit == nullptr) return kErrParam;
    Boolean value = 0;
    const VYStatus r = RLE_DHitTestData(g, desc, data, dataSize, where, &value);
    *hit = value != 0 ? 1 : 0;
    return r;
}

// Asks the base for per-frame storage of the size of RLEDecompressRecord. The three band calls
// cast frameStorage to that type, so the two must change together.
VYStatus RLE_DInitialize(RLEGlobals*, BaseCodecCapabilities* capabilities) {
    return StillInitialize(capabilities, static_cast<int32_t>(sizeof(RLEDecompressRecord)), false);
}

// Gives back the reference that RLE_DBeginBand took for this frame. The pointer is cleared so that
// a second call releases nothing.
VYStatus RLE_DEndBand(RLEGlobals*, BaseCodecBandRecord* band, VYStatus, int16_t) {
    auto* fr = static_cast<RLEDecompressRecord*>(band != nullptr ? band->frameStorage : nullptr);
    if (fr != nullptr) {
        RLEReleaseRunMask(fr->runMask);
        fr->runMask = nullptr;
    }
    return kErrNone;
}

// Locks both handles while queued frames are drawn, because drawing works through raw pointers
// into them that would go stale if the blocks moved. Each lock is recorded and taken once.
VYStatus RLE_DQueueStarting(RLEGlobals* g) {
    if (g->remapTable != nullptr && !g->remapLocked && LockRemapTable(g->remapTable, true) == kErrNone)
        g->remapLocked = true;
    if (!g->runMaskLocked && g->runMask != nullptr && g->runMask->runs != nullptr) {
        HLock(g->runMask->runs);
        g->runMaskLocked = true;
    }
    return kErrNone;
}

// Only the remap table is unlocked. The run mask stays locked until the next preflight, a new mask
// or Close.
VYStatus RLE_DQueueStopping(RLEGlobals* g) {
    UnlockRemap(g);
    return kErrNone;
}

// ---- Preflight ----

VYStatus RLE_DPreflight(RLEGlobals* g, CodecDecompressParams* p) {
    CodecCapabilities* caps = p->capabilities;
    if (caps == nullptr) return kErrParam;
    const OSType format = p->dstPixMap.pixelFormat;
    // Destinations in a format not listed below are treated as 32 bits deep.
    int16_t w = 32;
    switch (format == 0 ? static_cast<OSType>(p->dstPixMap.pixelSize) : format) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
        case 33:
        case 34:
        case 36:
        case 40:
            w = p->dstPixMap.pixelSize;
            break;
        default:
            break;
    }
    UnlockRunMask(g);
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    int16_t d = f.depth;
    if (d < 1 || d > 64) return kErrCodecBadData;
    const bool grey = d > 32;
    // Grey images are handled by their plain depth, so 40 becomes 8. The 32 is added back further
    // down when the image is to be drawn at its own depth.
    if (grey) d -= 32;
    caps->wantedPixelSize = d;
    if (w <= 32) {
        // Asks for the destination's own size when the image can be drawn straight into it.
        // Otherwise the image's depth is wanted, with 32 in place of 24.
        if (RLEDirectDepth(d, w) != 0)
            caps->wantedPixelSize = w;
        else if (d == 24)
            caps->wantedPixelSize = 32;
    }
    const int16_t mode = p->transferMode;
    bool doubling = false;
    if (IsAlphaMode(mode) && d == 32 && (p->matrixFlags & kCodecMatrixSameSize))
        caps->flags |= kCodecCanTransferMode;
    if ((d == 16 || d == 24 || d == 32) && caps->wantedPixelSize >= 8 &&
        !(p->matrixFlags & kCodecMatrixSameSize)) {
        // Set for every size change of a deep image, even one that is not an exact doubling: the
        // scaling is offered only for the doubling, but clipping is ruled out for both.
        doubling = true;
        if (p->matrixFlags & kCodecMatrixDoubleSize) caps->flags |= kCodecCanScale;
    }
    // When dithering to 8 bits is wanted at more than normal accuracy, a deep image is asked for
    // and the offer to scale is withdrawn. Since w changes as well, the remap offer below is not
    // made either.
    if (p->accuracy > kCodecNormalQuality && (mode & kDitherMode) && d >= 16 && w == 8) {
        w = d == 24 ? 32 : d;
        caps->wantedPixelSize = w;
        caps->flags &= ~kCodecCanScale;
    }
    const bool loading = p->dataProcRecord.dataProc != nullptr;
    // Masking and clipping for 16-bit images drawn at their size; the changed-pixel mask when the data lie
    // in memory (not for a 16-bit image that would clip but comes through a data-loading procedure).
    const bool clipCase = d == 16 && w >= 8 && !doubling;
    if (clipCase && !loading)
        caps->flags |= kCodecCanClipRectangular | kCodecCanDrawRectangular | kCodecCanMask;
    if (!loading && d >= 16) caps->flags |= kCodecCanMakeMask;
    if (w == 8)
        caps->flags |= kCodecCanRemap;
    else if (grey && caps->wantedPixelSize == d)
        caps->wantedPixelSize = static_cast<int16_t>(d + 32);
    caps->bandMin = 1;
    caps->bandInc = 1;
    caps->extendWidth = 0;
    caps->extendHeight = 0;
    return kErrNone;
}

// ---- Bands ----

VYStatus RLE_DBeginBand(RLEGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band, uint32_t) {
    auto* fr = static_cast<RLEDecompressRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.width <= 0 || f.height <= 0 || p->startLine < 0 || p->stopLine <= p->startLine ||
        p->stopLine > f.height)
        return kErrParam;
    int32_t c = p->conditionFlags & 0xFFFF;
    // An instance that has not yet taken a depth needs every group, whatever the caller says has
    // changed.
    if (g->depth == 0) c |= kSetUpAny;  // nothing set up yet
    const int32_t budget = p->bufferSize > 0 ? p->bufferSize : kNoBudget;
    g->bandHeight = p->stopLine - p->startLine;
    const PixMap& dst = p->dstPixMap;

    if (c & kSetUpAny) {
        // Cleared first, so that a set-up that fails part way leaves no procedure from the earlier
        // frame to draw with.
        g->proc = nullptr;
        if (c & kCodecConditionFirstFrame || g->depth == 0) {
            g->flags = 0;
            int16_t depth = f.depth > 32 ? static_cast<int16_t>(f.depth - 32) : f.depth;
            if (depth < 1 || depth > 32) return kErrCodecBadData;
            g->depth = depth;
            g->depthIndex = static_cast<int16_t>(RLEDepthIndex(depth));
            g->width = f.width;
            g->unitsPerLine = RLEUnitsPerLine(depth, f.width);
            if (depth < 16) {
                // The colour table is kept while its seed matches the description's, which saves
                // fetching it again when playback restarts.
                const bool kept = g->colorTable != nullptr && *g->colorTable != nullptr &&
                                  (*g->colorTable)->ctSeed == static_cast<int32_t>(f.clutID);
                if (!kept) {
                    if (g->colorTable != nullptr) DisposeCTable(g->colorTable);
                    g->colorTable = nullptr;
                    if (VYStatus err = GetImageDescriptionCTable(p->imageDescription, &g->colorTable))
                        return err;
                }
            }
        }
        if (c & kSetUpRemap) {
            const int16_t size = dst.pixelSize;
            if (g->depth < 16 || size > 8 || g->depth == size) {
                g->flags &= ~kRLEFlagRemap;
                // Among images below 16 bits only 8-bit ones going to 8 bits or more use a table.
                // It is built from the image's own colours, and the flag is set only when the
                // update answers a negative result.
                if (g->depth == 8 && size >= 8 && g->colorTable != nullptr) {
                    UnlockRemap(g);
                    VYStatus result = kErrNone;
                    if (VYStatus err = UpdateRemapTableForDestination(g->colorTable, dst, &g->remapDevice,
                                                                   &g->remapTable, &result))
                        return err;
                    if (result < 0) g->flags |= kRLEFlagRemap;
                }
            } else {
                // A deep image going to 8 bits or fewer needs a table made for the destination
                // alone, so no source colours are passed. The old table is unlocked first, as it
                // may be replaced.
                UnlockRemap(g);
                if (VYStatus err = UpdateRemapTableForDestination(nullptr, dst, &g->remapDevice, &g->remapTable,
                                                               nullptr))
                    return err;
            }
            g->dstIndex = static_cast<int16_t>(RLEDepthIndex(size));
        }
        if (c & kSetUpRect) {
            g->dstRect = p->dstRect;
            if (p->matrixFlags & kCodecMatrixDoubleSize)
                g->flags |= kRLEFlagDoubled;
            else
                g->flags &= ~kRLEFlagDoubled;
        }
        if (c & kSetUpDither) {
            // Dithering is used only from more than 8 bits down to 8. The test reads dstIndex, so
            // it has to follow the remap group, which sets it.
            if (g->dstIndex == kRLEDepthIndex8 && g->depthIndex > kRLEDepthIndex8 &&
                (p->transferMode & kDitherMode))
                g->flags |= kRLEFlagDither;
            else
                g->flags &= ~kRLEFlagDither;
        }
        if (c & kSetUpMask) {
            // With no mask, or with one that is to be filled with the changes, there is nothing to
            // clip to.
            if (p->maskBits == nullptr || (c & kMakeChangedMask)) {
                g->flags &= ~kRLEFlagClip;
            } else {
                // A new run mask: frames still queued keep drawing through the one they began with.
                UnlockRunMask(g);
                RLEReleaseRunMask(g->runMask);
                g->runMask = RLENewRunMask();
                if (g->runMask == nullptr) return MemErrorOr(kErrMemFull);
                if (VYStatus err = BitMapToRunMask(*p->maskBits, g->depth, g->runMask->runs)) return err;
                g->flags |= kRLEFlagClip;
            }
        }
        // Comes last because the choice depends on the flags settled by the groups above.
        g->proc = ChooseProcedure(g->depth, FormatOf(dst), g->flags, p->transferMode);
    }

    // Banding is decided per frame and band.
    g->flags &= ~kRLEFlagBanded;
    if (Loading(band)) g->flags |= kRLEFlagBanded;
    const UInt8* lineData = nullptr;
    int32_t lineBudget = 0;
    // Finds the picture chunk behind any auxiliary ones, reads its header and leaves nextLine at
    // the first coded line. Later bands skip this and go on from what the globals hold.
    if (c & kCodecConditionFirstBand) {
        const UInt8* at = reinterpret_cast<const UInt8*>(band->codecData);
        if (at == nullptr) return kErrParam;
        const bool loading = Loading(band);
        const uint64_t known = p->bufferSize > 0 ? static_cast<uint64_t>(p->bufferSize) : UINT64_MAX;
        uint64_t used = 0;
        UInt32 word = 0;
        for (;;) {
            if (loading) {
                // The header extension is loaded as well, before it is known whether there is one,
                // so that the start line and count can be read from the same block.
                if (Load(band, &at, kRLEPictureHeaderSize + kRLEHeaderExtensionSize) != kErrNone)
                    return kErrCodecAborted;
            } else if (known - used < kRLEPictureHeaderSize) {
                return kErrCodecBadData;
            }
            word = LoadBE32(at);
            if (!(word & kRLEAuxiliaryChunk)) break;
            const UInt32 size = word & kRLEChunkSizeMask;
            if (size < kRLEChunkWordSize || (!loading && size > known - used)) return kErrCodecBadData;
            if (loading) {
                if (VYStatus err = LoadPast(band, &at, size, p->bufferSize)) return err;
            } else {
                at += size;
            }
            used += size;
        }
        const UInt16 headerLength = LoadBE16(at + 4);
        g->startLine = 0;
        g->lineCount = f.height;
        if (headerLength != 0) {
            if (!loading && known - used < kRLEPictureHeaderSize + kRLEHeaderExtensionSize)
                return kErrCodecBadData;
            const int32_t start = LoadBE16(at + 6);
            int32_t count = LoadBE16(at + 10);
            if (count == 0) count = f.height;
            // A frame of 240 lines may start at 200 with 40 lines, but not with 41. A stored count
            // of 0 has become the full height by now, so it passes only with a start of 0.
            if (start >= f.height || count > f.height || start + count > f.height) return kErrCodecBadData;
            g->startLine = start;
            g->lineCount = count;
        }
        // The lines' bytes: within the picture chunk's own size and the buffer when it is known.
        const uint64_t pictureSize = word & kRLEChunkSizeMask;
        // The lines follow the 6 fixed bytes and the extension: with an extension of 8, a picture
        // chunk of 2000 bytes leaves 1986 for them.
        const uint64_t linesOffset = kRLEPictureHeaderSize + uint64_t{headerLength};
        if (pictureSize < linesOffset || (!loading && known - used < linesOffset)) return kErrCodecBadData;
        // A sample cut shorter than its picture chunk says: refused before a line is drawn, so the
        // destination keeps the last whole frame.
        if (!loading && pictureSize > known - used) return kErrCodecBadData;
        uint64_t bytes = pictureSize - linesOffset;
        if (!loading) bytes = std::min(bytes, known - used - linesOffset);
        lineBudget = static_cast<int32_t>(std::min<uint64_t>(bytes, static_cast<uint64_t>(budget)));
        if (!loading) {
            lineData = at + linesOffset;
            band->codecData = reinterpret_cast<Ptr>(const_cast<UInt8*>(lineData));
        } else {
            // The loads above read the header without passing it. The extension is passed by its
            // stated length, so codecData ends up at the first line.
            at += kRLEPictureHeaderSize;
            if (VYStatus err = LoadPast(band, &at, headerLength, p->bufferSize)) return err;
            band->codecData = reinterpret_cast<Ptr>(const_cast<UInt8*>(at));
        }
        const UInt8 expected = kRLEUnitCodes[g->depthIndex];
        // A chunk word without unit code bits sets the unit code to the one for the depth. With
        // such bits a 24-bit image goes over to 4, and other depths go on only if the code held so
        // far is the expected one.
        if ((word & kRLEUnitCodeBits) == 0)
            g->unitCode = expected;
        else if (g->depth == 24)
            g->unitCode = 4;
        else if (g->unitCode != expected)
            return kErrCodecUnimplemented;
        // Kept apart because banding counts startLine down, while the record for the changed-pixel
        // mask needs the line as coded.
        g->codedStart = g->startLine;
        g->dataEnd = loading ? nullptr : lineData + lineBudget;
        g->nextLine = reinterpret_cast<const UInt8*>(band->codecData);
        if (p->stopLine - p->startLine != f.height) {
            g->flags |= kRLEFlagBanded;
            if (p->startLine != 0) {
                if (g->proc == nullptr) return kRLENoProcedure;
                const UInt8* next = g->nextLine;
                if (VYStatus err =
                        DoBanding(g, g->proc, p->startLine, p->stopLine, band, &next, g->dataEnd, false))
                    return err;
                g->nextLine = next;
            }
        }
    } else {
        g->flags |= kRLEFlagBanded;
    }

    // A banded frame needs this for each band. The byte offset follows the pixel size: a left of
    // 16 is 2 bytes at depth 1, 8 at depth 4 and 64 at depth 32.
    if ((c & kSetUpBase) || (g->flags & kRLEFlagBanded)) {
        g->dstRowBytes = VYGetPixMapPtrRowBytes(&dst);
        const int32_t left = p->dstRect.left - dst.bounds.left;
        ptrdiff_t offset = 0;
        switch (dst.pixelSize) {
            case 1:
                offset = left >> 3;
                break;
            case 2:
                offset = left >> 2;
                break;
            case 4:
                offset = left >> 1;
                break;
            case 16:
                offset = ptrdiff_t{left} << 1;
                break;
            case 32:
                offset = ptrdiff_t{left} << 2;
                break;
            default:
                offset = left;
                break;
        }
        g->dstBase = dst.baseAddr == nullptr
                         ? nullptr
                         : reinterpret_cast<UInt8*>(dst.baseAddr) + offset +
                               static_cast<ptrdiff_t>(p->dstRect.top - dst.bounds.top) * g->dstRowBytes;
        g->bitsPerLine = dst.pixelSize * (p->dstRect.right - p->dstRect.left);
    }
    const bool scheduled = p->frameTime != nullptr;
    // Banded frames are drawn from the instance's own moving state, which another frame could
    // change before a scheduled time came.
    if (scheduled && (g->flags & kRLEFlagBanded)) return kErrCodecCantWhen;

    // The record is this frame's snapshot. A queued frame may be drawn after a later
    // RLE_DBeginBand has changed the globals, so drawing takes these values from here.
    fr->globals = g;
    fr->dstBase = g->dstBase;
    fr->dstRowBytes = g->dstRowBytes;
    fr->lineCount = g->lineCount;
    fr->flags = g->flags;
    fr->dstIndex = g->dstIndex;
    fr->startLine = g->startLine;
    fr->dstRect = g->dstRect;
    fr->unitCode = g->unitCode;
    fr->bitsPerLine = g->bitsPerLine;
    fr->bandTop = p->startLine;
    fr->bandBottom = p->stopLine;
    fr->maskBits = p->maskBits;
    // Points into the caller's parameters. It is written only when makeMask is set, which
    // scheduled frames do not have.
    fr->conditionFlags = &p->conditionFlags;
    fr->rawDepth = f.depth;
    fr->lineData = lineData;
    fr->budget = lineData != nullptr ? lineBudget : 0;
    fr->scheduled = scheduled ? 1 : 0;
    fr->proc = g->proc;
    fr->width = g->width;
    fr->unitsPerLine = g->unitsPerLine;
    fr->bandHeight = g->bandHeight;
    fr->imageHeight = f.height;
    fr->codedStart = g->codedStart;
    fr->makeMask = !scheduled && p->maskBits != nullptr && (p->conditionFlags & kMakeChangedMask) ? 1 : 0;
    fr->runMask = (g->flags & kRLEFlagClip) ? g->runMask : nullptr;
    // Taken as the last step, after every failing return, so each reference is matched by the
    // release in RLE_DEndBand.
    RLERetainRunMask(fr->runMask);
    return kErrNone;
}

VYStatus RLE_DDrawBand(RLEGlobals* g, BaseCodecBandRecord* band) {
    auto* fr = static_cast<RLEDecompressRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    if (fr->proc == nullptr) return kRLENoProcedure;
    if (band->baseAddr == nullptr || band->rowBytes <= 0) return kErrParam;
    const int scale = RLEScale(fr->proc), bpp = RLEDestinationBytes(fr->proc);
    // The row must hold a whole drawn line: 320 pixels doubled at 2 bytes need 1280. For
    // procedures without a fixed pixel size the destination's bits are rounded up, so 33 bits need
    // 5 bytes.
    const int64_t rowNeed = bpp == 0 ? (int64_t{fr->bitsPerLine} + 7) / 8 : int64_t{fr->width} * scale * bpp;
    if (band->rowBytes < rowNeed) return kErrParam;

    if (fr->flags & kRLEFlagBanded) {
        // On the instance record: banded frames are never queued behind others.
        if (!PointAtRemapEntries(g, fr->proc)) return kErrCodecUnsupportedSampling;
        PointAtRuns(g, fr->runMask);
        g->dstBase = reinterpret_cast<UInt8*>(band->baseAddr);
        g->dstRowBytes = band->rowBytes;
        const UInt8* next = g->nextLine;
        const VYStatus err = DoBanding(g, fr->proc, fr->bandTop, fr->bandBottom, band, &next, g->dataEnd, true);
        // Stored even when the band failed, since the data pointer may have moved. The next band
        // goes on from here.
        g->nextLine = next;
        band->codecData = reinterpret_cast<Ptr>(const_cast<UInt8*>(next));
        return err;
    }

    // Draws from a copy, so the line position that drawing moves stays out of the globals, and the
    // fields taken from the record replace those of a later frame.
    RLEGlobals s = *g;
    s.dstBase = reinterpret_cast<UInt8*>(band->baseAddr);
    s.dstRowBytes = band->rowBytes;
    s.lineCount = fr->lineCount;
    s.flags = fr->flags;
    s.dstIndex = fr->dstIndex;
    s.startLine = fr->startLine;
    s.dstRect = fr->dstRect;
    s.unitCode = fr->unitCode;
    s.bitsPerLine = fr->bitsPerLine;
    s.width = fr->width;
    s.unitsPerLine = fr->unitsPerLine;
    s.bandHeight = fr->bandHeight;
    s.proc = fr->proc;
    if (!PointAtRemapEntries(&s, fr->proc)) return kErrCodecUnsupportedSampling;
    PointAtRuns(&s, fr->runMask);
    // The coded lines lie inside the band: lines below the image are not drawn.
    s.lineCount = std::min(s.lineCount, std::max(0, fr->bandHeight - s.startLine));
    const UInt8* data =
        fr->lineData != nullptr ? fr->lineData : reinterpret_cast<const UInt8*>(band->codecData);
    if (data == nullptr) return kErrParam;
    fr->proc(&s, &data, fr->budget, 0);
    band->codecData = reinterpret_cast<Ptr>(const_cast<UInt8*>(data));

    // Goes over the coded lines again from their start, as the drawing has moved its own pointer
    // on. It takes the depth as described, grey marking included, and the start line and count as
    // coded rather than cut to the band.
    if (fr->makeMask && fr->lineData != nullptr) {
        RLEMarkChangedPixels(fr->lineData, static_cast<size_t>(fr->budget), fr->rawDepth, fr->codedStart,
                             fr->lineCount, *fr->maskBits);
        *fr->conditionFlags =
            static_cast<int32_t>(static_cast<UInt32>(*fr->conditionFlags) | kCodecConditionMaskMade);
    }
    return kErrNone;
}
