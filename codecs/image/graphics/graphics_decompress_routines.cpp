// The graphics decompressor's routines: Open and Close, the small answers, Preflight, the band calls and
// the queue calls.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/graphics/graphics_codec_info.h"
#include "codecs/image/graphics/graphics_decompressor.h"
#include "codecs/image/graphics/graphics_format.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

constexpr int32_t kSetUpConditions = kCodecConditionFirstFrame | kCodecConditionNewDepth |
                                     kCodecConditionNewColorTable | kCodecConditionNewDestination;
// Pieces an extension chunk is passed over in when the data comes through a data-loading procedure and
// the caller gives no buffer size.
constexpr int32_t kExtensionPiece = 65536;

std::mutex& CodecInfoLock() {
    static std::mutex lock;
    return lock;
}

OSType FormatOf(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

VYStatus Load(const ICMDataProcRecord& proc, Ptr* at, int32_t bytes) {
    return proc.dataProc(at, bytes, proc.dataRefCon);
}

bool Loading(const BaseCodecBandRecord* band) {
    return band->dataProcRecord.dataProc != nullptr;
}

// ---- Caches ----

void DisposeCaches(SMCGlobals* g) {
    if (g->cachesLocked) {
        HUnlock(g->twoColourCache);
        HUnlock(g->fourColourCache);
        HUnlock(g->eightColourCache);
        g->cachesLocked = false;
    }
    DisposeHandle(g->twoColourCache);
    DisposeHandle(g->fourColourCache);
    DisposeHandle(g->eightColourCache);
    g->twoColourCache = g->fourColourCache = g->eightColourCache = nullptr;
    g->cachePixelSize = 0;
    g->decode.twoColourCache = g->decode.fourColourCache = g->decode.eightColourCache = nullptr;
}

// Caches of `pixelSize` bits a colour: nothing when they were made for that size already.
VYStatus OpenCaches(SMCGlobals* g, int16_t pixelSize) {
    if (g->cachePixelSize == pixelSize && g->twoColourCache != nullptr) return kErrNone;
    DisposeCaches(g);
    const Size unit = pixelSize / 8;
    g->twoColourCache = NewHandle(512 * unit);
    g->fourColourCache = g->twoColourCache != nullptr ? NewHandle(1024 * unit) : nullptr;
    g->eightColourCache = g->fourColourCache != nullptr ? NewHandle(2048 * unit) : nullptr;
    if (g->eightColourCache == nullptr) {
        const VYStatus err = MemErrorOr(kErrMemFull);
        DisposeCaches(g);
        return err;
    }
    g->cachePixelSize = pixelSize;
    g->decode.twoColourSlot = g->decode.fourColourSlot = g->decode.eightColourSlot = 0;
    return kErrNone;
}

// ---- The colour lookup ----

void UnlockRemapTable(SMCGlobals* g) {
    if (!g->remapTableLocked) return;
    LockRemapTable(g->remapTable, false);
    g->remapTableLocked = false;
}

// Brings the remap table up to date for the colour table and the destination: an 8-bit destination's own
// colour table (the standard one when it has none), else a device of the destination's depth.
VYStatus UpdateLookup(SMCGlobals* g, const PixMap& dst, VYStatus* status) {
    return UpdateRemapTableForDestination(g->colorTable, dst, &g->remapDevice, &g->remapTable, status);
}

// The remap table's 256 entries, or null when it has none.
const UInt8* RemapEntries(const SMCGlobals* g) {
    const Handle t = g->remapTable;
    if (t == nullptr || *t == nullptr ||
        GetHandleSize(t) < static_cast<Size>(kRemapTableHeaderSize + 256 * 4))
        return nullptr;
    return reinterpret_cast<const UInt8*>(*t) + kRemapTableHeaderSize;
}

// ---- Begin Band ----

SMCDecodeProc ChooseProcedure(OSType format, UInt16 flags) {
    const bool twice = (flags & kSMCFlagDoubled) != 0;
    switch (format) {
        case 0x10:
            return twice ? SMCDECOMPRESS8TO16BERGBX2 : SMCDECOMPRESS8TO16BERGB;
        case 0x20:
            return twice ? SMCDECOMPRESS8TO32ARX2 : SMCDECOMPRESS8TO32AR;
        case 8:
        case k8IndexedGrayPixelFormat:  // an 8-bit indexed pixel map whose table is the grey ramp
            if (flags & kSMCFlagRemapped) return twice ? SMCDECOMPRESS8TO8X2 : SMCDECOMPRESS8TO8;
            return twice ? SMCDECOMPRESS8X2 : SMCDECOMPRESS8;
        default:
            return nullptr;
    }
}

// The set-up a frame's first band does when its conditions (or a missing piece) ask for it.
VYStatus SetUp(SMCGlobals* g, const CodecDecompressParams* p, const ImageDescriptionFields& f) {
    const bool firstFrame = (p->conditionFlags & kCodecConditionFirstFrame) != 0;
    if (firstFrame) g->flags = 0;
    if (firstFrame || g->colorTable == nullptr) {
        const bool kept = g->colorTable != nullptr && *g->colorTable != nullptr &&
                          (*g->colorTable)->ctSeed == static_cast<int32_t>(f.clutID);
        if (!kept) {
            if (g->colorTable != nullptr) DisposeCTable(g->colorTable);
            g->colorTable = nullptr;
            if (VYStatus err = GetImageDescriptionCTable(p->imageDescription, &g->colorTable)) return err;
        }
    }
    if (p->matrixFlags & kCodecMatrixDoubleSize)
        g->flags |= kSMCFlagDoubled;
    else
        g->flags &= ~kSMCFlagDoubled;
    const OSType format = FormatOf(p->dstPixMap);
    if (ChooseProcedure(format, g->flags) == nullptr) return kErrCodecUnsupportedSampling;
    g->flags &= ~kSMCFlagRemapped;
    UnlockRemapTable(g);
    VYStatus status = kErrNone;
    if (VYStatus err = UpdateLookup(g, p->dstPixMap, &status)) return err;
    if (status < 0) g->flags |= kSMCFlagRemapped;
    const SMCDecodeProc proc = ChooseProcedure(format, g->flags);
    const auto size = static_cast<int16_t>(8 * SMCCacheColourBytes(proc));
    if (firstFrame || (p->conditionFlags & kCodecConditionNewDestination) || size != g->cachePixelSize ||
        g->twoColourCache == nullptr) {
        if (VYStatus err = OpenCaches(g, size)) return err;
    }
    g->decode.decodeProc = proc;
    return kErrNone;
}

// Passes over the extension chunk at *at (its length counts itself). Without a data-loading procedure the
// chunk must lie inside the frame; with one it is loaded and passed over in pieces.
VYStatus SkipExtension(const CodecDecompressParams* p, BaseCodecBandRecord* band, const UInt8* frameEnd, UInt32 size,
                    Ptr* at) {
    const bool loading = Loading(band);
    if (loading && Load(band->dataProcRecord, at, 4) != kErrNone) return kErrCodecAborted;
    if (!loading && (frameEnd - reinterpret_cast<const UInt8*>(*at)) < 4) return kErrCodecUnsupportedSampling;
    UInt32 length = LoadBE32(*at);
    // The chunk lies within the frame the size field gives: behind the header, at most size - 4 bytes.
    if (length < 4 || length > size - std::min<UInt32>(size, kSMCHeaderSize)) return kErrCodecUnsupportedSampling;
    if (!loading) {
        if (length > static_cast<UInt32>(frameEnd - reinterpret_cast<const UInt8*>(*at)))
            return kErrCodecUnsupportedSampling;
        *at += length;
        return kErrNone;
    }
    const UInt32 piece = p->bufferSize > 0 ? static_cast<UInt32>(p->bufferSize) : kExtensionPiece;
    *at += 4;
    length -= 4;
    while (length >= piece) {
        if (Load(band->dataProcRecord, at, static_cast<int32_t>(piece)) != kErrNone) return kErrCodecAborted;
        *at += piece;
        length -= piece;
    }
    if (length > 0) {
        if (Load(band->dataProcRecord, at, static_cast<int32_t>(length)) != kErrNone) return kErrCodecAborted;
        *at += length;
    }
    return kErrNone;
}

// ---- Draw Band ----

// Runs the decoding procedure over `blockRows` block rows of the band: at once without a data-loading
// procedure, else one block row at a time, each with its data loaded first. A stop on bad data ends it.
VYStatus BandAndSpool(const BaseCodecBandRecord* band, SMCDecodeState* s, int32_t blockRows, int32_t remainderLines) {
    const bool skipping = (s->flags & kSMCFlagSkipping) != 0;
    const int linesPerRow = (s->flags & kSMCFlagDoubled) ? 8 : 4;
    if (!skipping)
        s->bandEnd = s->destPosition +
                     static_cast<ptrdiff_t>(linesPerRow * blockRows + remainderLines) * s->rowBytes;
    const UInt16 savedRows = s->blockRows, savedRemainder = s->heightRemainder;
    VYStatus result = kErrNone;
    if (!Loading(band)) {
        s->blockRows = static_cast<UInt16>(blockRows);
        s->decodeProc(s);
    } else {
        const int32_t request = SMCRowRequest(s->blocksAcross);
        s->blockRows = 1;
        s->heightRemainder = 0;
        const ICMProgressProcRecord& progress = band->progressProcRecord;
        for (int32_t row = 0; row < blockRows; ++row) {
            Ptr at = reinterpret_cast<Ptr>(const_cast<UInt8*>(s->dataPosition));
            if (Load(band->dataProcRecord, &at, request) != kErrNone) {
                result = kErrCodecAborted;
                break;
            }
            s->dataPosition = reinterpret_cast<const UInt8*>(at);
            s->dataEnd = s->dataPosition + request;
            s->decodeProc(s);
            if (s->stopped) break;
            if (!skipping && progress.progressProc != nullptr &&
                progress.progressProc(kCodecProgressUpdatePercent, FixDiv(row, blockRows),
                                      progress.progressRefCon) != kErrNone) {
                result = kErrCodecProgressAbort;
                break;
            }
        }
    }
    s->blockRows = savedRows;
    s->heightRemainder = savedRemainder;
    return result;
}

// Copies `lines` lines of `bytes` bytes between two pictures.
void CopyLines(const UInt8* from, int32_t fromRowBytes, UInt8* to, int32_t toRowBytes, int32_t lines,
               int32_t bytes) {
    for (int32_t y = 0; y < lines; ++y)
        std::memcpy(to + static_cast<ptrdiff_t>(y) * toRowBytes, from + static_cast<ptrdiff_t>(y) * fromRowBytes,
                    static_cast<size_t>(bytes));
}

}  // namespace

// ---- Open, Close and the small answers ----

VYStatus SMC_DOpen(SMCGlobals*, ComponentInstance self) {
    SMCGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return StillOpenBase(self, &g->base);
}

VYStatus SMC_DClose(SMCGlobals* g, ComponentInstance self) {
    SMCReleaseCodecInfo(self, CodecInfoLock());
    if (g == nullptr) return kErrNone;
    // The base flushes its queue first, so nothing draws with what goes below.
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    DisposeCaches(g);
    if (g->colorTable != nullptr) DisposeCTable(g->colorTable);
    UnlockRemapTable(g);
    DisposeRemapTable(g->remapTable);
    if (g->remapDevice != nullptr) DisposeGDevice(g->remapDevice);
    DisposeHandle(g->staging);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SMC_DVersion(SMCGlobals*) {
    return static_cast<VYStatus>(kSMCCodecVersion);
}

VYStatus SMC_DGetCodecInfo(SMCGlobals* g, CodecInfo* info) {
    return SMCGetCodecInfo(g->self, CodecInfoLock(), info);
}

VYStatus SMC_DGetCompressedImageSize(SMCGlobals*, ImageDescriptionHandle, Ptr data, int32_t bufferSize,
                                            ICMDataProcRecord* dataProc, int32_t* dataSize) {
    if (dataSize == nullptr || data == nullptr) return kErrParam;
    if (dataProc != nullptr && dataProc->dataProc != nullptr) {
        if (Load(*dataProc, &data, kSMCHeaderSize) != kErrNone) return kErrCodecAborted;
    } else if (bufferSize > 0 && bufferSize < kSMCHeaderSize) {
        return kErrCodecBadData;
    }
    *dataSize = static_cast<int32_t>(LoadBE32(data) & kSMCSizeMask);
    return kErrNone;
}

VYStatus SMC_DBusy(SMCGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

VYStatus SMC_DInitialize(SMCGlobals*, BaseCodecCapabilities* capabilities) {
    return StillInitialize(capabilities, static_cast<int32_t>(sizeof(SMCDecompressRecord)), false);
}

VYStatus SMC_DEndBand(SMCGlobals*, BaseCodecBandRecord*, VYStatus, int16_t) {
    return kErrNone;
}

VYStatus SMC_DQueueStarting(SMCGlobals* g) {
    if (g->remapTable != nullptr && !g->remapTableLocked && LockRemapTable(g->remapTable, true) == kErrNone)
        g->remapTableLocked = true;
    if (!g->cachesLocked && g->twoColourCache != nullptr) {
        HLock(g->twoColourCache);
        HLock(g->fourColourCache);
        HLock(g->eightColourCache);
        g->cachesLocked = true;
    }
    return kErrNone;
}

VYStatus SMC_DQueueStopping(SMCGlobals* g) {
    UnlockRemapTable(g);
    return kErrNone;
}

// ---- Preflight ----

VYStatus SMC_DPreflight(SMCGlobals* g, CodecDecompressParams* p) {
    if (g->cachesLocked) {
        HUnlock(g->twoColourCache);
        HUnlock(g->fourColourCache);
        HUnlock(g->eightColourCache);
        g->cachesLocked = false;
    }
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    CodecCapabilities* caps = p->capabilities;
    if (caps == nullptr) return kErrParam;
    const int16_t size = p->dstPixMap.pixelSize;
    caps->wantedPixelSize = size == 8 || size == 16 || size == 32 ? size : f.depth;
    caps->extendWidth = static_cast<int16_t>(-f.width & 3);
    caps->extendHeight = static_cast<int16_t>(-p->srcRect.bottom & 3);
    caps->bandMin = caps->bandInc = 4;
    caps->flags |= kCodecCanRemap;
    if ((p->matrixFlags & kCodecMatrixDoubleSize) && !(p->matrixFlags & kCodecMatrixSameSize))
        caps->flags |= kCodecCanScale;
    return kErrNone;
}

// ---- Bands ----

VYStatus SMC_DBeginBand(SMCGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band, uint32_t) {
    auto* fr = static_cast<SMCDecompressRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const int32_t lines = p->stopLine - p->startLine;
    if (f.width <= 0 || lines <= 0 || p->startLine < 0) return kErrParam;
    const bool firstBand = (p->conditionFlags & kCodecConditionFirstBand) != 0;
    if (firstBand && ((p->conditionFlags & kSetUpConditions) || g->cachePixelSize == 0 ||
                      g->decode.decodeProc == nullptr || g->colorTable == nullptr)) {
        if (VYStatus err = SetUp(g, p, f)) return err;
    }
    if (g->decode.decodeProc == nullptr || g->cachePixelSize == 0) return kErrCodecUnsupportedSampling;

    *fr = SMCDecompressRecord{};
    fr->blocksAcross = static_cast<UInt16>(SMCBlocksAcross(f.width));
    fr->blockRows = static_cast<UInt16>(SMCBlocksDown(lines));
    fr->heightRemainder = 0;
    fr->firstBandStartLine = 0;
    fr->resetCaches = 0;
    if (!g->cachesLocked) {
        g->decode.twoColourCache = reinterpret_cast<UInt8*>(*g->twoColourCache);
        g->decode.fourColourCache = reinterpret_cast<UInt8*>(*g->fourColourCache);
        g->decode.eightColourCache = reinterpret_cast<UInt8*>(*g->eightColourCache);
    }
    if (firstBand) {
        Ptr at = band->codecData;
        if (at == nullptr) return kErrParam;
        const bool loading = Loading(band);
        if (loading && Load(band->dataProcRecord, &at, kSMCHeaderSize) != kErrNone) return kErrCodecAborted;
        if (!loading && p->bufferSize > 0 && p->bufferSize < kSMCHeaderSize) return kErrCodecUnsupportedSampling;
        const UInt8* start = reinterpret_cast<const UInt8*>(at);
        g->frameHeader = LoadBE32(start);
        const UInt32 size = g->frameHeader & kSMCSizeMask;
        // Nothing past the frame is read: its size field, or the buffer when that is smaller.
        UInt32 limit = std::max<UInt32>(size, kSMCHeaderSize);
        // A sample cut shorter than its frame says: refused before a block is drawn, so the
        // destination keeps the last whole frame.
        if (!loading && p->bufferSize > 0 && size > static_cast<UInt32>(p->bufferSize)) return kErrCodecBadData;
        if (p->bufferSize > 0) limit = std::min<UInt32>(limit, static_cast<UInt32>(p->bufferSize));
        g->frameEnd = loading ? nullptr : start + limit;
        at += kSMCHeaderSize;
        // Every frame starts with empty caches. Frames of this codec's own writer say so (bit 31 or 30);
        // the other writer in use leaves the flags 0 and fills its slots from 0 in every frame all the
        // same, and a frame the base drops or a seek skips would leave carried caches wrong anyway.
        fr->resetCaches = 1;
        if (g->frameHeader & kSMCHeaderExtension) {
            if (VYStatus err = SkipExtension(p, band, g->frameEnd, size, &at)) return err;
        }
        fr->firstBandStartLine = static_cast<int16_t>(p->startLine);
        band->codecData = at;
        ++g->frameSerial;
    } else {
        fr->continues = 1;
    }
    fr->flags = g->flags;
    fr->decodeProc = g->decode.decodeProc;
    fr->cachePixelSize = g->cachePixelSize;
    fr->startLine = p->startLine;
    fr->lines = lines;
    fr->width = f.width;
    fr->dataEnd = g->frameEnd;
    fr->serial = g->frameSerial;
    return kErrNone;
}

VYStatus SMC_DDrawBand(SMCGlobals* g, BaseCodecBandRecord* band) {
    auto* fr = static_cast<SMCDecompressRecord*>(band->frameStorage);
    if (fr == nullptr || band->baseAddr == nullptr || band->rowBytes <= 0) return kErrParam;
    const SMCDecodeProc proc = fr->decodeProc;
    if (proc == nullptr) return kErrCodecUnsupportedSampling;
    // The caches must still be of the form the frame was set up for.
    if (g->cachePixelSize == 0 || g->cachePixelSize != fr->cachePixelSize || g->decode.twoColourCache == nullptr)
        return kErrCodecUnsupportedSampling;
    const UInt8* entries = nullptr;
    if (SMCUsesRemapEntries(proc) && (entries = RemapEntries(g)) == nullptr) return kErrCodecUnsupportedSampling;
    const int scale = SMCScale(proc), bpp = SMCDestinationBytes(proc);
    const int32_t visibleBytes = fr->width * scale * bpp;
    if (band->rowBytes < visibleBytes) return kErrParam;

    // A later band goes on where the frame's previous band stopped; after a stop it draws nothing.
    const UInt8* data = reinterpret_cast<const UInt8*>(band->codecData);
    if (fr->continues) {
        if (g->drawnSerial != fr->serial || g->drawnEnd == nullptr) return kErrNone;
        data = g->drawnEnd;
    }
    if (data == nullptr) return kErrParam;

    if (fr->resetCaches) g->decode.twoColourSlot = g->decode.fourColourSlot = g->decode.eightColourSlot = 0;
    if (!fr->continues) g->decode.carryBlocks = 0;
    SMCDecodeState s = g->decode;
    s.decodeProc = proc;
    s.dataPosition = data;
    s.dataEnd = fr->dataEnd;
    s.rowBytes = band->rowBytes;
    s.blocksAcross = fr->blocksAcross;
    s.blockRows = fr->blockRows;
    s.heightRemainder = fr->heightRemainder;
    s.flags = fr->flags;
    s.remapEntries = entries;
    s.stopped = false;

    VYStatus result = kErrNone;
    if (fr->firstBandStartLine != 0) {
        s.flags |= kSMCFlagSkipping;
        result = BandAndSpool(band, &s, fr->firstBandStartLine / 4, 0);
        s.flags &= ~kSMCFlagSkipping;
    }
    if (result == kErrNone && !s.stopped) {
        // The band's lines below the destination's top-left corner, and whether they hold whole blocks: a
        // destination that ends inside a block is drawn through a staging area of whole blocks.
        UInt8* dest = reinterpret_cast<UInt8*>(band->baseAddr) +
                      static_cast<ptrdiff_t>(fr->startLine) * scale * band->rowBytes;
        const int32_t blockBytes = fr->blocksAcross * 4 * scale * bpp;
        const int32_t shownLines = fr->lines * scale, codedLines = fr->blockRows * 4 * scale;
        const bool whole = (fr->width & 3) == 0 && shownLines == codedLines;
        UInt8* staging = nullptr;
        if (!whole) {
            const Size need = static_cast<Size>(blockBytes) * codedLines;
            if (g->staging == nullptr) g->staging = NewHandle(need);
            if (g->staging != nullptr && GetHandleSize(g->staging) < need) SetHandleSize(g->staging, need);
            if (g->staging == nullptr || GetHandleSize(g->staging) < need) return MemErrorOr(kErrMemFull);
            staging = reinterpret_cast<UInt8*>(*g->staging);
            // Skipped blocks keep what the destination holds.
            CopyLines(dest, band->rowBytes, staging, blockBytes, shownLines, visibleBytes);
            s.destPosition = staging;
            s.rowBytes = blockBytes;
        } else {
            s.destPosition = dest;
        }
        result = BandAndSpool(band, &s, fr->blockRows, 0);
        if (staging != nullptr) CopyLines(staging, blockBytes, dest, band->rowBytes, shownLines, visibleBytes);
    }
    band->codecData = reinterpret_cast<Ptr>(const_cast<UInt8*>(s.dataPosition));
    g->decode.twoColourSlot = s.twoColourSlot;
    g->decode.fourColourSlot = s.fourColourSlot;
    g->decode.eightColourSlot = s.eightColourSlot;
    g->decode.carryOp = s.carryOp;
    g->decode.carryBlocks = s.carryBlocks;
    g->decode.carryColour = s.carryColour;
    g->decode.carrySlot = s.carrySlot;
    std::memcpy(g->decode.carryBytes, s.carryBytes, sizeof s.carryBytes);
    g->drawnSerial = fr->serial;
    g->drawnEnd = s.stopped || result != kErrNone ? nullptr : s.dataPosition;
    return result;
}
