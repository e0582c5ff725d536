// The codebook video decompressor's routines: Open and Close, the small answers, Preflight, the band calls
// and the queue calls.
#include <algorithm>
#include <cstring>

#include "codecs/image/codebook/codebook_decompressor.h"
#include "codecs/image/codebook/codebook_format.h"
#include "codecs/image/common/still_frame.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// Decodes codebook frames with the help of a base component that owns the queue. Preflight settles
// scale, extension and acceptable destination formats and makes the strip slots. For each frame
// BeginBand loads and checks the data, refreshes the remap table when conditions change, and fills
// a band record; DrawBand paints from that record and the buffers in the globals, and EndBand
// steps past the frame. BeginBand does the allocating that drawing needs, so it must come before
// DrawBand, and the queue calls keep the remap table locked while frames draw.
constexpr int32_t kRemapConditions = kCodecConditionFirstFrame | kCodecConditionNewDepth |
                                     kCodecConditionNewColorTable | kCodecConditionNewDestination;
constexpr int32_t kCodecDependsOnSequence = 0x04000000;
// Above this accuracy Preflight offers neither half-size drawing nor direct dithering to 8-bit
// destinations.
constexpr CodecQ kMostAccuracyForScaling = 0x200;

bool IsFourCharFormat(OSType f) {
    // A character code has a letter or digit in its top byte ('yuvs' starts with 0x79), while a
    // plain depth such as 32 leaves that byte 0.
    return (f >> 24) != 0;
}

VQScale ScaleOfMatrixFlags(SInt8 flags) {
    // The order decides when several flags are set: same size wins over double, double over half.
    // With none set the picture is drawn at its own size.
    if (flags & kCodecMatrixSameSize) return VQScale::kNormal;
    if (flags & kCodecMatrixDoubleSize) return VQScale::kDouble;
    if (flags & kCodecMatrixHalfSize) return VQScale::kHalf;
    return VQScale::kNormal;
}

void UnlockRemap(VQGlobals* g) {
    // The flag keeps locks and unlocks in balance, so this may be called at any time, also when
    // QueueStarting never got the lock.
    if (!g->remapLocked) return;
    LockRemapTable(g->remapTable, false);
    g->remapLocked = false;
}

// A grey image's table turned end for end, so that index k is grey level k (0 black): the colours of
// entries i and n - i change places, their value fields stay; a fresh seed marks the new table.
void ReverseGreyTable(CTabHandle table) {
    ColorTable& t = **table;
    // ctSize is the last index. With n = 3, h is 1 and the swaps are 0 with 3 and 1 with 2; with
    // an even n the middle entry swaps with itself. Going beyond h would undo the earlier swaps.
    int n = t.ctSize, h = n / 2;
    // Only the first 256 entries take part, as many as an 8-bit index can reach: 0 to 127 trade
    // places with 255 to 128.
    if (n > 255) {
        n = 255;
        h = 127;
    }
    for (int i = 0; i <= h; ++i)
        std::swap(t.ctTable[i].rgb, t.ctTable[n - i].rgb);
    t.ctSeed = GetCTSeed();
}

}  // namespace

// ---- Strip slots ----

VYStatus MakeCodeBookContext(VQCodeBookContext* c) {
    // All three slots or none: when one allocation fails, those already made are freed and every
    // pointer is null again. Preflight can therefore test slot 0 alone. The slots must be null on
    // entry.
    for (UInt8*& slot : c->slots) {
        slot = reinterpret_cast<UInt8*>(NewPtr(kVQSlotBytes));
        if (slot == nullptr) {
            DisposeCodeBookContext(c);
            return kErrMemFull;
        }
    }
    return kErrNone;
}

void DisposeCodeBookContext(VQCodeBookContext* c) {
    for (UInt8*& slot : c->slots) {
        if (slot != nullptr) DisposePtr(reinterpret_cast<Ptr>(slot));
        // Cleared so that a second call frees nothing twice.
        slot = nullptr;
    }
}

// ---- Open, Close and the small answers ----

VYStatus VQ_DOpen(VQGlobals*, ComponentInstance self) {
    VQGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // A failure from here on undoes nothing; what was made stays in the globals for Close, which
    // accepts a missing base.
    if (VYStatus err = StillOpenBase(self, &g->base)) return err;
    // Allocated once and refilled by each Preflight, which lends the handle to the host; it stays
    // ours to dispose of.
    g->wantedFormats = NewHandleClear(kVQWantedFormatsBytes);
    if (g->wantedFormats == nullptr) return kErrMemFull;
    return kErrNone;
}

VYStatus VQ_DClose(VQGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // The base flushes its queue first, so nothing draws with what goes below.
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    DisposeHandle(g->wantedFormats);
    if (g->yuvTables != nullptr) DisposePtr(reinterpret_cast<Ptr>(g->yuvTables));
    if (g->colorTable != nullptr) DisposeCTable(g->colorTable);
    DisposeCodeBookContext(&g->codeBooks);
    // The lock is given up before the table it holds is disposed of.
    UnlockRemap(g);
    DisposeRemapTable(g->remapTable);
    if (g->remapDevice != nullptr) DisposeGDevice(g->remapDevice);
    DisposeHandle(g->staging);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus VQ_DVersion(VQGlobals*) {
    return static_cast<VYStatus>(kVQCodecVersion);
}

VYStatus VQ_DGetCodecInfo(VQGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return StillGetCodecInfo(g->self, kVQCodecInfoID, info);
}

VYStatus VQ_DBusy(VQGlobals* g, ImageSequence seq) {
    // Queued frames belong to the base, so only the base can tell whether one is still waiting.
    return StillBusyThroughBase(g->base, seq);
}

VYStatus VQ_DGetCompressedImageSize(VQGlobals*, ImageDescriptionHandle, Ptr data, int32_t bufferSize,
                                    ICMDataProcRecord*, int32_t* dataSize) {
    if (dataSize == nullptr || data == nullptr) return kErrParam;
    // A size of 0 or less means unknown and passes; 1 to 3 bytes cannot hold the 4-byte word read
    // next.
    if (bufferSize > 0 && bufferSize < 4) return kErrCodecBadData;
    *dataSize = static_cast<int32_t>(LoadBE32(data) & kVQSizeMask);
    return kErrNone;
}

VYStatus VQ_DInitialize(VQGlobals*, BaseCodecCapabilities* capabilities) {
    // Declares the size of the per-frame storage that BeginBand, DrawBand and EndBand cast to
    // VQBandRecord, so it has to follow that type.
    return StillInitialize(capabilities, static_cast<int32_t>(sizeof(VQBandRecord)), false);
}

// The frame's size as BeginBand read it: a frame too short to hold it (or never begun) moves nothing.
VYStatus VQ_DEndBand(VQGlobals*, BaseCodecBandRecord* band, VYStatus, int16_t) {
    if (band == nullptr || band->codecData == nullptr || band->frameStorage == nullptr) return kErrNone;
    band->codecData += static_cast<const VQBandRecord*>(band->frameStorage)->frameSize;
    return kErrNone;
}

VYStatus VQ_DQueueStarting(VQGlobals* g) {
    // A failed lock is not reported: the flag stays false and QueueStopping then has nothing to
    // release.
    if (g->remapTable != nullptr && !g->remapLocked && LockRemapTable(g->remapTable, true) == kErrNone)
        g->remapLocked = true;
    return kErrNone;
}

VYStatus VQ_DQueueStopping(VQGlobals* g) {
    UnlockRemap(g);
    return kErrNone;
}

// ---- Preflight ----

VYStatus VQ_DPreflight(VQGlobals* g, CodecDecompressParams* p) {
    CodecCapabilities* caps = p->capabilities;
    if (caps == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const int16_t dstSize = p->dstPixMap.pixelSize;
    VQScale scale = VQScale::kNormal;
    // Same order of flags as ScaleOfMatrixFlags, but half size has further conditions here. When
    // they are not met the scale stays normal and this code does not claim that it can scale.
    if (p->matrixFlags & kCodecMatrixSameSize) {
        scale = VQScale::kNormal;
    } else if (p->matrixFlags & kCodecMatrixDoubleSize) {
        scale = VQScale::kDouble;
        caps->flags |= kCodecCanScale;
    } else if ((p->matrixFlags & kCodecMatrixHalfSize) && (dstSize == 8 || dstSize == 16 || dstSize == 32) &&
               p->accuracy <= kMostAccuracyForScaling) {
        scale = VQScale::kHalf;
        caps->flags |= kCodecCanScale;
    }
    // Made on the first Preflight and kept until Close, since every frame expands its codebooks
    // into the same slots.
    if (g->codeBooks.slots[0] == nullptr) {
        if (VYStatus err = MakeCodeBookContext(&g->codeBooks)) return err;
    }
    // Pixels missing to a multiple of 4: width 5 gives 3, width 8 gives 0.
    caps->extendWidth = static_cast<int16_t>(-f.width & 3);
    caps->extendHeight = static_cast<int16_t>(-f.height & 3);
    // One band covers the whole extended image, so each frame gets a single DrawBand.
    caps->bandMin = caps->bandInc = static_cast<int16_t>(f.height + caps->extendHeight);

    // A pixel map without a format is known by its depth alone.
    const OSType format = p->dstPixMap.pixelFormat != 0 ? p->dstPixMap.pixelFormat : static_cast<OSType>(dstSize);
    // The longest list is the three YUV formats, then 16 and 32, then the closing zero: six
    // entries, 24 bytes, which the handle must hold.
    auto* list = reinterpret_cast<OSType*>(*g->wantedFormats);
    int n = 0;
    const bool sameSizeFlag = (p->matrixFlags & kCodecMatrixSameSize) != 0;
    // The reader draws YUV destinations only at the image's size, so these are left out once
    // scaling has been claimed.
    if (!(caps->flags & kCodecCanScale) && (f.depth == 24 || f.depth == 32)) {
        list[n++] = FourCC("2vuy");
        list[n++] = FourCC("yuvs");
        list[n++] = FourCC("yuvu");
    }
    // With no size flag that applies, an indexed or grey image offers only its own depth: a depth
    // 8 image gives the list 8, 0.
    if ((f.depth == 8 || f.depth == 40) && !sameSizeFlag && scale == VQScale::kNormal) {
        list[n++] = static_cast<OSType>(f.depth);
    } else if (format == 16 || format == 32) {
        list[n++] = format;
    } else if ((format == 8 || format == 40) && p->transferMode == kDitherCopyMode &&
               p->accuracy <= kMostAccuracyForScaling && (sameSizeFlag || scale != VQScale::kNormal)) {
        list[n++] = format;
    } else {
        list[n++] = 16;
        list[n++] = 32;
    }
    list[n] = 0;
    // Zero leaves the choice to the list of formats instead of a single depth.
    caps->wantedPixelSize = 0;
    p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->wantedFormats);
    caps->flags |= kCodecCanRemap | kCodecDependsOnSequence;
    return kErrNone;
}

// ---- Bands ----

VYStatus VQ_DBeginBand(VQGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band, uint32_t) {
    auto* rec = static_cast<VQBandRecord*>(band->frameStorage);
    if (rec == nullptr || band->codecData == nullptr) return kErrParam;
    *rec = VQBandRecord{};
    // The record has just been reset, so a return before the frame size is read leaves it 0 and
    // EndBand moves nothing.
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    g->scaleMode = static_cast<UInt8>(ScaleOfMatrixFlags(p->matrixFlags));

    // The whole frame, through the data-loading procedure when there is one.
    const ICMDataProcRecord& load = band->dataProcRecord;
    // Loaded in two steps, because the length is known only from the header: first the header,
    // then the full size it gives. The procedure may move the pointer, so the size is read through
    // it and the band takes over its final value.
    if (load.dataProc != nullptr) {
        Ptr at = band->codecData;
        if (load.dataProc(&at, kVQFrameHeaderSize, load.dataRefCon) != kErrNone) return kErrCodecAborted;
        const auto size = static_cast<int32_t>(LoadBE32(at) & kVQSizeMask);
        if (size > p->bufferSize) return kErrCodecAborted;
        if (load.dataProc(&at, size, load.dataRefCon) != kErrNone) return kErrCodecAborted;
        band->codecData = at;
    } else if (p->bufferSize > 0 && p->bufferSize < 4) {
        return kErrCodecBadData;
    }
    rec->frameSize = LoadBE32(band->codecData) & kVQSizeMask;
    // A sample cut shorter than its frame says: refused before a strip is drawn, so the destination
    // keeps the last whole frame.
    if (load.dataProc == nullptr && p->bufferSize > 0 && rec->frameSize > static_cast<uint32_t>(p->bufferSize))
        return kErrCodecBadData;
    // Codebook entries without chroma mean grey levels in colour images, but colour-table indices
    // at depths 8 and 40.
    rec->greyEntries = f.depth != 8 && f.depth != 40 ? 1 : 0;

    // The destination's format and the band's first pixel.
    const PixMap& pm = p->dstPixMap;
    const int32_t rowBytes = band->rowBytes;
    // Distance of the destination rectangle from the map's own top left corner, in pixels.
    const int32_t dx = p->dstRect.left - pm.bounds.left, dy = p->dstRect.top - pm.bounds.top;
    OSType format = pm.pixelFormat;
    Ptr start = nullptr;
    if (IsFourCharFormat(format)) {
        if (VQIsYUVFormat(format)) {
            // Built for the first YUV destination and then kept until Close.
            if (g->yuvTables == nullptr) {
                g->yuvTables = reinterpret_cast<UInt8*>(NewPtr(kVQYUVTableBytes));
                if (g->yuvTables == nullptr) return kErrMemFull;
                VQBuildYUVTables(g->yuvTables);
            }
            start = pm.baseAddr;
        } else if (pm.baseAddr != nullptr) {
            start = pm.baseAddr + static_cast<ptrdiff_t>(dy) * rowBytes + (dx * pm.pixelSize) / 8;
        }
    } else {
        if (format == 0) format = static_cast<OSType>(pm.pixelSize);
        // A colour table with seed 40 marks an 8-bit map as the standard grey one, which is drawn
        // as format 40. This has to be settled before the remap test and the record below use the
        // format.
        if (format == 8 && pm.pmTable != nullptr && *pm.pmTable != nullptr && (*pm.pmTable)->ctSeed == 40)
            format = 40;
        if (pm.baseAddr != nullptr)
            start = pm.baseAddr + static_cast<ptrdiff_t>(dy) * rowBytes + dx * (pm.pixelSize / 8);
    }

    // The tables depend only on image and destination, so they are brought up to date when one of
    // these conditions is reported, not for each frame.
    if (p->conditionFlags & kRemapConditions) {
        // Fetched once and kept. The null test also keeps a grey table from being reversed a
        // second time, which would turn it back.
        if (g->colorTable == nullptr && (f.depth == 8 || f.depth == 40)) {
            if (VYStatus err = GetImageDescriptionCTable(p->imageDescription, &g->colorTable)) return err;
            if (f.depth == 40 && g->colorTable != nullptr && *g->colorTable != nullptr)
                ReverseGreyTable(g->colorTable);
        }
        // Direct colour destinations need no remap table unless the image has colours of its own
        // to look up: a depth 24 image drawn to 32 skips this.
        if (g->colorTable != nullptr || !(format == 16 || format == 24 || format == 32)) {
            // The update may replace the table, so the lock is let go first; the next
            // QueueStarting takes it again.
            UnlockRemap(g);
            const VYStatus err = UpdateRemapTableForDestination(g->colorTable, pm, &g->remapDevice, &g->remapTable,
                                                                nullptr);
            if (err != kErrNone) {
                // After a failed update no old table may serve the new destination, and the null
                // pointer keeps Close from disposing of it again.
                DisposeRemapTable(g->remapTable);
                g->remapTable = nullptr;
                return err;
            }
        }
    }
    // Checked only after the remap work, so a bad first frame does not lose the table update its
    // condition flags called for.
    if (static_cast<UInt8>(band->codecData[0]) > kVQDifferenceFrame) return kErrCodecBadData;

    // Without a base address of its own the band keeps the one it came with.
    if (start != nullptr) band->baseAddr = start;
    CodecCapabilities* caps = p->capabilities;
    rec->format = format;
    // The buffer size, not the frame's own size; 0 tells the reader to go by the frame's size
    // field.
    rec->dataSize = p->bufferSize;
    // What is drawn stays inside the pixel map, whatever the rectangle says.
    rec->shownWidth = static_cast<int16_t>(
        std::max(0, std::min<int>(p->dstRect.right, pm.bounds.right) - std::max<int>(p->dstRect.left, pm.bounds.left)));
    rec->shownHeight = static_cast<int16_t>(
        std::max(0, std::min<int>(p->dstRect.bottom, pm.bounds.bottom) - std::max<int>(p->dstRect.top, pm.bounds.top)));
    rec->scaleMode = g->scaleMode;
    // The extension is in the image's pixels: at double or half size the coded picture takes twice or half
    // of it, so the band is the larger of the rectangle plus the extension and the scaled coded picture.
    const int16_t extendWidth = caps != nullptr ? caps->extendWidth : 0;
    const int16_t extendHeight = caps != nullptr ? caps->extendHeight : 0;
    auto scaled = [&](int v) {
        return rec->scaleMode == static_cast<UInt8>(VQScale::kDouble) ? 2 * v
               : rec->scaleMode == static_cast<UInt8>(VQScale::kHalf) ? v / 2
                                                                      : v;
    };
    // For an image 5 wide with extension 3: at normal size max(5 + 3, 8) gives 8, doubled max(10 +
    // 3, 16) gives 16, and halved max(2 + 3, 4) gives 5.
    rec->bandWidth = static_cast<int16_t>(
        std::max(rec->shownWidth + extendWidth, scaled(f.width + extendWidth)));
    rec->bandHeight = static_cast<int16_t>(
        std::max(rec->shownHeight + extendHeight, scaled(f.height + extendHeight)));
    rec->spare = 0;
    // A destination that ends inside a block is drawn through whole blocks of our own, made here so
    // that nothing is allocated while a frame draws.
    const int bpp = VQBytesPerPixel(format);
    const int factor = rec->scaleMode == static_cast<UInt8>(VQScale::kDouble) ? 2 : 1;
    if (bpp > 0 && (rec->bandWidth != rec->shownWidth || rec->bandHeight != rec->shownHeight)) {
        // Room for the band and a margin of 8 pixels each way, 16 when doubling. A band of 8 by 8
        // at 4 bytes a pixel gives 16 * 4 * 16 = 1024 bytes.
        const Size need = static_cast<Size>(rec->bandWidth + 8 * factor) * bpp * (rec->bandHeight + 8 * factor);
        if (g->staging == nullptr) g->staging = NewHandle(need);
        // The block only ever grows and is shared by all frames. Its size is read back afterwards,
        // which also catches a resize that failed.
        if (g->staging != nullptr && GetHandleSize(g->staging) < need) SetHandleSize(g->staging, need);
        if (g->staging == nullptr || GetHandleSize(g->staging) < need) return MemErrorOr(kErrMemFull);
    }
    return kErrNone;
}

namespace {

// A frame that stopped early or was refused is damaged data.
VYStatus Status(VQOutcome outcome) {
    return outcome == VQOutcome::kDrawn ? kErrNone : kErrCodecBadData;
}

}  // namespace

VYStatus VQ_DDrawBand(VQGlobals* g, BaseCodecBandRecord* band) {
    const auto* rec = static_cast<const VQBandRecord*>(band->frameStorage);
    // Nothing to draw with or on counts as success, here and in the next checks; only the reader's
    // verdict on the data becomes an error.
    if (rec == nullptr || band->codecData == nullptr || band->baseAddr == nullptr) return kErrNone;
    const int bpp = VQBytesPerPixel(rec->format);
    if (bpp == 0 || rec->shownWidth <= 0 || rec->shownHeight <= 0) return kErrNone;
    // Rows shorter than the shown width would make one row's pixels run into the next.
    if (band->rowBytes < static_cast<int32_t>(rec->shownWidth) * bpp) return kErrNone;

    VQDrawTarget t;
    t.format = rec->format;
    t.dataSize = rec->dataSize;
    t.bufferSize = rec->dataSize;
    t.bandWidth = rec->bandWidth;
    t.bandHeight = rec->bandHeight;
    t.scale = static_cast<VQScale>(rec->scaleMode);
    for (int k = 0; k < 3; ++k)
        t.slots[k] = g->codeBooks.slots[k];
    // Without a usable table remapData stays null, and the reader stops at a chunk that needs one.
    if (g->remapTable != nullptr && *g->remapTable != nullptr) {
        const Size size = GetHandleSize(g->remapTable);
        if (size > static_cast<Size>(kRemapTableHeaderSize)) {
            // A pointer into the handle's block, good only while the block stays put, which the
            // lock from QueueStarting provides.
            t.remapData = reinterpret_cast<const UInt8*>(*g->remapTable) + kRemapTableHeaderSize;
            t.remapBytes = static_cast<size_t>(size) - kRemapTableHeaderSize;
        }
    }
    t.yuvTables = g->yuvTables;
    t.greyEntries = rec->greyEntries != 0;
    const auto* frame = reinterpret_cast<const UInt8*>(band->codecData);

    // When the band has no extra pixels, no block can reach outside the destination and the reader
    // paints it directly.
    const bool whole = rec->bandWidth == rec->shownWidth && rec->bandHeight == rec->shownHeight;
    if (whole) {
        t.base = reinterpret_cast<UInt8*>(band->baseAddr);
        t.rowBytes = band->rowBytes;
        return Status(VQDecompressRGB(frame, t));
    }
    // Through whole blocks: what the destination shows goes in first (unchanged blocks keep it) and comes
    // back out after.
    if (g->staging == nullptr || *g->staging == nullptr) return kErrNone;
    // Staging rows are packed to the band's width and do not count the margin BeginBand added: a
    // band 8 wide at 4 bytes a pixel has rows of 32 bytes.
    const int32_t stagingRow = static_cast<int32_t>(rec->bandWidth) * bpp;
    if (GetHandleSize(g->staging) < static_cast<Size>(stagingRow) * rec->bandHeight) return kErrNone;
    auto* staging = reinterpret_cast<UInt8*>(*g->staging);
    auto* dest = reinterpret_cast<UInt8*>(band->baseAddr);
    const size_t shownBytes = static_cast<size_t>(rec->shownWidth) * bpp;
    // A difference frame leaves some blocks unpainted. Without this copy the staging block would
    // put an older frame's pixels there when it is copied back.
    for (int y = 0; y < rec->shownHeight; ++y)
        std::memcpy(staging + static_cast<ptrdiff_t>(y) * stagingRow, dest + static_cast<ptrdiff_t>(y) * band->rowBytes,
                    shownBytes);
    t.base = staging;
    t.rowBytes = stagingRow;
    const VQOutcome outcome = VQDecompressRGB(frame, t);
    // Copied back even when the reader stopped early, so what it did paint shows before the error
    // is returned. Only the shown part goes back: for 5 of 8 pixels at 4 bytes, 20 of each 32-byte
    // row.
    for (int y = 0; y < rec->shownHeight; ++y)
        std::memcpy(dest + static_cast<ptrdiff_t>(y) * band->rowBytes, staging + static_cast<ptrdiff_t>(y) * stagingRow,
                    shownBytes);
    return Status(outcome);
}
