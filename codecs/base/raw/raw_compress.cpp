// The raw compressor: frames written row after row in the description's depth, converted by a rectangle
// copy procedure where one exists and by CopyBits through a bare output device and port otherwise; the
// trimming of raw frames and the size and time queries.
#include <algorithm>
#include <cstring>

#include "codecs/base/raw/raw_codec_routines.h"
#include "codecs/base/raw/rect_copy_select.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace raw {

namespace {

// Accepts the colour depths 1 to 32 and the greys 33, 34, 36 and 40, which stand for 1, 2, 4 and 8
// bits; codes between them, such as 35, are refused.
bool RawDepth(int32_t d) {
    switch (d) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
        case 33:
        case 34:
        case 36:
        case 40:
            return true;
        default:
            return false;
    }
}

int32_t DepthBits(int32_t d) {
    return d > 32 ? d - 32 : d;
}

uint32_t FormatOf(const PixMap& pm) {
    // A pixel map without a format code is described by its depth, zero-extended so that it
    // compares equal to the plain depth numbers.
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<uint32_t>(static_cast<uint16_t>(pm.pixelSize));
}

Rect MakeRect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                static_cast<int16_t>(right)};
}

void CopyInto(PixMap* src, PixMapHandle dst, const Rect& s, const Rect& d, int16_t mode) {
    // CopyBits wants a handle, so the address of a local pointer serves as one. It is valid only
    // during this call and must not be kept.
    PixMap* p = src;
    CopyBits(&p, dst, &s, &d, mode, nullptr);
}

// Makes sure that the handle reaches up to the first colour entry, so ctSeed and ctSize can be
// read. It does not check that any entries follow.
bool TableHoldsData(CTabHandle table) {
    return table != nullptr && *table != nullptr &&
           GetHandleSize(reinterpret_cast<Handle>(table)) >= static_cast<Size>(offsetof(ColorTable, ctTable));
}

VYStatus Progress(const ICMProgressProcRecord* p, int16_t message, Fixed fraction) {
    if (p == nullptr || p->progressProc == nullptr) return kErrNone;
    // A missing procedure counts as success, and any non-zero answer becomes the one abort code,
    // whatever value the procedure returned.
    return p->progressProc(message, fraction, p->progressRefCon) != kErrNone ? kErrCodecProgressAbort : kErrNone;
}

}  // namespace

// Settles what the host should deliver before the bands come, and creates the output pixel map
// record that RAW_CDBandCompress requires; a band without it is refused.
VYStatus RAW_CDPreCompress(RAW_CDGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    CodecCapabilities& c = *p->capabilities;
    const int16_t size = p->srcPixMap.pixelSize;
    // The source keeps its own depth when that is one a raw frame can have; otherwise the host is
    // asked to convert to the description's depth.
    c.wantedPixelSize = RawDepth(size) ? size : f.depth;
    if (f.depth == 24) {
        RawBandRecord record{};
        record.srcDepth = FormatOf(p->srcPixMap);
        record.dstDepth = 24;
        SetIdentityMatrix(&record.matrix);
        // This probe only asks whether a procedure from the source format to 24 bits exists. If
        // so, the source is taken in its own format; if not, 32-bit pixels are requested, which
        // the band step packs through its 32-bit row.
        if (GetRectCopyProc(&record, 0, 0, false, false) != nullptr)
            p->wantedSourcePixelType = record.srcDepth;
        else
            c.wantedPixelSize = 32;
    }
    c.extendWidth = 0;
    c.extendHeight = 0;
    // The host compresses bands of exactly the minimum height: a frame is one band.
    c.bandMin = f.height > 0 ? f.height : 1;
    c.bandInc = 1;
    c.time = 0;
    c.flags |= kCodecCanShift;
    // The record is kept for the life of the instance and freed in RAW_CDClose, so a second
    // sequence reuses it.
    if (g->outPixMap == nullptr) {
        g->outPixMap = reinterpret_cast<PixMapHandle>(NewHandleClear(sizeof(PixMap)));
        if (g->outPixMap == nullptr) return kErrMemFull;
    }
    return kErrNone;
}

// Converts rows startLine up to but not including stopLine. The source pixel map is read from its
// own top row for each band; startLine shifts only the place in the output. From the moment the
// output record is locked, every exit goes through finish.
VYStatus RAW_CDBandCompress(RAW_CDGlobals* g, CodecCompressParams* p) {
    if (p == nullptr) return kErrParam;
    // 1. Raw frames are key frames only.
    if (p->temporalQuality != 0) return kErrParam;
    if (g->outPixMap == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const int32_t width = f.width, height = f.height, d = f.depth;
    const int32_t n = p->stopLine - p->startLine;
    if (!RawDepth(d)) return kErrParam;
    // An empty band (n = 0) is allowed; it writes no rows but still runs the set-up and the
    // closing steps.
    if (width <= 0 || height <= 0 || n < 0 || p->startLine < 0 || p->stopLine > height) return kErrParam;
    const ICMProgressProcRecord* progress =
        p->progressProcRecord.progressProc ? &p->progressProcRecord : nullptr;
    const ICMFlushProcRecord* flush = p->flushProcRecord.flushProc ? &p->flushProcRecord : nullptr;

    // 7's output geometry first, so that the buffer can be checked before anything is written.
    const int32_t pixelSize = d == 24 || d == 32 ? 32 : DepthBits(d);
    // outRow is the row of the output pixel map, R the row stored in the frame. They differ only
    // at 24 bits, where the map starts out with 32-bit pixels: width 5 gives outRow 20 and R 15.
    // At 1 bit and width 10 both are 4.
    const int64_t outRow = ((int64_t{pixelSize} * width + 31) & ~int64_t{31}) / 8;
    const int64_t R = d == 24 ? 3 * int64_t{width} : outRow;
    const bool first = (p->conditionFlags & kCodecConditionFirstBand) != 0;
    // With a flush procedure each row is handed over from the start of the buffer, so one row is
    // enough. Without one, data is the start of the whole frame: a later band with startLine 10
    // and 5 rows needs 15 rows.
    const int64_t needed = flush != nullptr ? R : R * (n + (first ? 0 : p->startLine));
    if (R > kRawAllocationCap || needed > p->bufferSize || p->data == nullptr) return kErrParam;

    // 2. The output pixel map, locked while it is written.
    const SInt8 state = HGetState(reinterpret_cast<Handle>(g->outPixMap));
    // O below is a reference through this handle, and later steps allocate memory, so the block
    // must not move until finish restores its state.
    HLock(reinterpret_cast<Handle>(g->outPixMap));
    PixMap& O = **g->outPixMap;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    bool saved = false;
    CGrafPtr port = nullptr;
    PixMapHandle portOwnPixMap = nullptr;
    uint8_t* row32 = nullptr;
    VYStatus err = kErrNone;

    // Undoes whatever has been set up so far; the null and saved tests let it run from any later
    // step. The port goes first, while the device is still set, and the caller's world is restored
    // after that.
    auto finish = [&](VYStatus status) {
        // 18. Always at the end.
        if (port != nullptr) {
            GrafPtr current = nullptr;
            GetPort(&current);
            // SetPortPix acts on the current port, so the output port must be current. It gets its
            // own pixel map back before disposal; otherwise DisposePort would take outPixMap with
            // it, which the instance keeps for the next band.
            if (current != port) SetPort(port);
            SetPortPix(portOwnPixMap);
            DisposePort(port);
        }
        DisposePtr(reinterpret_cast<Ptr>(row32));
        HSetState(reinterpret_cast<Handle>(g->outPixMap), state);
        // An abort at the opening progress call comes before the world is saved, and then there is
        // nothing to restore.
        if (saved) SetGWorld(savedPort, savedDevice);
        p->bufferSize = static_cast<int32_t>(R * n);
        // An earlier error wins over the answer of the closing call, which is made either way.
        if (status == kErrNone)
            status = Progress(progress, kCodecProgressClose, 0);
        else
            Progress(progress, kCodecProgressClose, 0);
        // 19. The frame's size after the last band.
        if (status == kErrNone && (p->conditionFlags & kCodecConditionLastBand)) {
            const int64_t size = RawFrameRowBytes(d, width) * height;
            // Written only when the last band has succeeded. The size covers all rows of the
            // frame, not just this band, and is stored big-endian as the description requires.
            StoreBE32(reinterpret_cast<uint8_t*>(*p->imageDescription) + kIDDataSize,
                      static_cast<uint32_t>(size));
            p->similarity = 0;
        }
        return status;
    };

    // 3. Progress opens.
    if (progress != nullptr &&
        progress->progressProc(kCodecProgressOpen, 0, progress->progressRefCon) != kErrNone)
        return finish(kErrCodecProgressAbort);

    // 4-6. Mode, the sub-byte offset and the source re-based to its bounds.
    const int16_t mode = p->spatialQuality > 512 ? 0x40 : 0;
    const PixMap& S = p->srcPixMap;
    // Pixels narrower than a byte may start inside one. At 1 bit with left 13, the address moves
    // 13 / 8 = 1 byte and x0 = 13 & 7 = 5 pixels remain; at 4 bits with left 3, it moves 1 byte
    // and x0 is 1. Source rectangles start at x0 to make up for this.
    const int32_t x0 = S.pixelSize < 8 && S.pixelSize > 0 ? (S.bounds.left & (8 / S.pixelSize - 1)) : 0;
    PixMap& src = g->srcPixMap;
    src = S;
    // The bounds take the offset pixels too, so that the last x0 columns are read.
    src.bounds = MakeRect(0, 0, height, width + x0);
    src.baseAddr = S.baseAddr + static_cast<ptrdiff_t>(S.bounds.top) * S.rowBytes +
                   static_cast<ptrdiff_t>(S.bounds.left) * S.pixelSize / 8;

    // 7. The output pixel map by depth.
    O = src;
    // The record starts as a copy of the source's, so what differs must be set here. pixelType 0
    // marks indexed and grey output and 16 direct colour; the later steps choose the colour table
    // and device set-up by it.
    O.pixelType = 0;
    O.hRes = O.vRes = 0x00480000;
    O.bounds = MakeRect(0, 0, height, width);
    O.cmpCount = 1;
    O.pixelSize = static_cast<int16_t>(pixelSize);
    O.cmpSize = static_cast<int16_t>(pixelSize);
    // Output of 24 bits is first described as 32-bit ARGB, since CopyBits is to draw such pixels
    // into the intermediate row. The greys keep their code here, so depth 40 has pixelSize 8 and
    // format 40.
    O.pixelFormat = d == 24 ? k32ARGBPixelFormat : static_cast<OSType>(d);
    if (d == 16) {
        O.pixelType = 16;
        O.cmpCount = 3;
        O.cmpSize = 5;
    } else if (d == 24 || d == 32) {
        O.pixelType = 16;
        O.cmpCount = d == 24 ? 3 : 4;
        O.cmpSize = 8;
    }
    O.pmVersion = 4;
    O.packType = 0;
    O.packSize = 0;
    O.pmTable = nullptr;
    O.pmExt = 0;
    O.baseAddr = p->data;
    O.rowBytes = static_cast<int32_t>(outRow);

    // 8. Later bands write at their place in the frame.
    if (!first && flush == nullptr) O.baseAddr += static_cast<ptrdiff_t>(R) * p->startLine;

    // 9. The current graphics world is saved.
    GetGWorld(&savedPort, &savedDevice);
    saved = true;

    // 10. The output colour table.
    CTabHandle table = RawSharedTable(g->colorTable);
    if (O.pixelType == 0) {
        // The table survives from band to band only when its seed equals the depth. A table from
        // the description with another seed is read again for each band.
        if (!(TableHoldsData(table) && (*table)->ctSeed == d)) {
            RawSharedReplace(&g->colorTable, nullptr);
            table = nullptr;
            if (VYStatus e = GetImageDescriptionCTable(p->imageDescription, &table)) return finish(e);
            // A description without a usable table falls back to the standard one: greys ask by
            // their code, such as 40, the others by their pixel size.
            if (!TableHoldsData(table) || (*table)->ctSize < 0) {
                DisposeCTable(table);
                table = GetCTable(static_cast<int16_t>(d > 32 ? d : O.pixelSize));
            }
            if (table == nullptr) return finish(kErrMemFull);
            // From here the holder owns the table. If no holder can be made, the table is still
            // owned here and must be disposed before leaving.
            g->colorTable = RawSharedNew(RawShared::Kind::kColorTable, table);
            if (g->colorTable == nullptr) {
                DisposeCTable(table);
                return finish(kErrMemFull);
            }
        }
    } else {
        // Direct colour needs no entries, only a zeroed table whose seed tells the depth: 15 for
        // 16 bits, 24 for 24 and 32. The seed lets the next band recognise the table and keep it.
        const int32_t seed = d == 16 ? 15 : 24;
        if (!(TableHoldsData(table) && (*table)->ctSeed == seed)) {
            RawSharedReplace(&g->colorTable, nullptr);
            table = reinterpret_cast<CTabHandle>(NewHandleClear(8));
            if (table == nullptr) return finish(kErrMemFull);
            (*table)->ctSeed = seed;
            g->colorTable = RawSharedNew(RawShared::Kind::kColorTable, table);
            if (g->colorTable == nullptr) {
                DisposeCTable(table);
                return finish(kErrMemFull);
            }
        }
    }
    table = RawSharedTable(g->colorTable);
    O.pmTable = table;

    // 11. The output device.
    if (g->device == nullptr) {
        // The new device's own inverse table and pixel map are disposed, because the device is to
        // point at the instance's. It is stored in g only once stripped, so RAW_CDClose never
        // meets a half-prepared one.
        GDHandle device = NewGDevice(0, -1);
        if (device == nullptr) return finish(kErrMemFull);
        DisposeHandle((*device)->gdITable);
        (*device)->gdITable = nullptr;
        if ((*device)->gdPMap != nullptr) {
            DisposeHandle(reinterpret_cast<Handle>((*(*device)->gdPMap)->pmTable));
            DisposeHandle(reinterpret_cast<Handle>((*device)->gdPMap));
        }
        (*device)->gdPMap = nullptr;
        g->device = device;
    }
    GDevice& dev = **g->device;
    if (O.pixelType == 0) {
        if (g->inverseTable == nullptr) {
            g->inverseTable = reinterpret_cast<ITabHandle>(NewHandleClear(0));
            if (g->inverseTable == nullptr) return finish(kErrMemFull);
        }
        // The size is tested first because a newly made handle is empty and has no seed to read.
        // After that the inverse table is rebuilt only when the colour table's seed has changed.
        if (GetHandleSize(reinterpret_cast<Handle>(g->inverseTable)) == 0 ||
            (*g->inverseTable)->iTabSeed != (*table)->ctSeed) {
            MakeITable(table, g->inverseTable, 4);
            if (VYStatus e = PWError()) return finish(e);
        }
        dev.gdType = 0;
        // Must agree with the resolution of 4 given to MakeITable above.
        dev.gdResPref = 4;
        dev.gdITable = reinterpret_cast<Handle>(g->inverseTable);
    } else {
        dev.gdType = 2;
        dev.gdResPref = 0;
        dev.gdITable = nullptr;
    }
    dev.gdNextGD = nullptr;
    dev.gdPMap = g->outPixMap;
    dev.gdRect = MakeRect(0, 0, height, width);
    // The device record was edited directly, so the graphics system has to be told before the
    // device is used, or it may draw with cached state from the earlier fields.
    GDeviceChanged(g->device);
    SetGDevice(g->device);

    // 12. The output port.
    port = CreateNewPort();
    if (port == nullptr) return finish(PWError() != kErrNone ? PWError() : kErrMemFull);
    // Taken before SetPortPix replaces it, because finish has to give it back to the port.
    portOwnPixMap = GetPortPixMap(port);
    SetGWorld(port, g->device);
    SetPortPix(g->outPixMap);
    const Rect whole = MakeRect(0, 0, height, width);
    SetPortBounds(port, &whole);
    ClipRect(&whole);
    if (RgnHandle clip = NewRgn()) {
        // The visible region is made equal to the clip just set, so the output rectangle alone
        // limits the drawing.
        GetPortClipRegion(port, clip);
        SetPortVisibleRegion(port, clip);
        DisposeRgn(clip);
    }
    PortChanged(port);
    if (VYStatus e = PWError()) return finish(e);

    // 13. A copy procedure where one fits.
    RawBandRecord record{};
    record.srcDepth = FormatOf(src);
    record.dstDepth = static_cast<uint32_t>(d);
    SetIdentityMatrix(&record.matrix);
    // The dither mode is passed on only for 32-bit sources going to 16 bits. Other pairs are
    // looked up as plain copies, and whether dithering rules the procedure out is decided below.
    RawCopyProc proc = GetRectCopyProc(&record, src.pixelSize == 32 && d == 16 ? mode : 0, 1, false, false);
    if (proc != nullptr && (O.pixelSize <= 8 || src.pixelSize == 8)) {
        // Unlocked before the update, which may have to rebuild the table; clearing the flag keeps
        // RAW_CDClose from unlocking it again.
        if (g->remapLocked) {
            LockRemapTable(RawSharedRemap(g->remapTable), false);
            g->remapLocked = 0;
        }
        if (p->spatialQuality > 512 && (d == 8 || d == 4 || d == 1)) {
            proc = nullptr;  // CopyBits dithers
        } else {
            // The update starts from the held table, or from null on the first use, when it can
            // hand back a new one that gets a holder. A direct-colour side is passed as null. If
            // the table cannot be made or kept, the band is not lost: proc is dropped and CopyBits
            // draws.
            RemapTableHandle remap = RawSharedRemap(g->remapTable);
            const VYStatus e = UpdateRemapTable(src.pixelSize == 8 ? src.pmTable : nullptr,
                                             O.pixelType == 0 ? table : nullptr, &remap, 0, nullptr);
            if (g->remapTable == nullptr && remap != nullptr) {
                g->remapTable = RawSharedNew(RawShared::Kind::kRemapTable, remap);
                if (g->remapTable == nullptr) DisposeRemapTable(remap);
            }
            if (e != kErrNone || g->remapTable == nullptr) proc = nullptr;
        }
    }

    // 14. 24 bits without a procedure go through a 32-bit row.
    if (d == 24 && proc == nullptr) {
        // One 32-bit row is enough, as each row is packed to 24 bits before the next is drawn.
        // finish frees it.
        row32 = reinterpret_cast<uint8_t*>(NewPtr(static_cast<Size>(4 * int64_t{width})));
        if (row32 == nullptr) return finish(kErrMemFull);
        uint8_t* out =
            reinterpret_cast<uint8_t*>(p->data) + (!first && flush == nullptr ? R * p->startLine : 0);
        // O now points at the intermediate row, so the place in the frame is kept in out instead.
        // The port's bounds and clip shrink with it, since only one row exists behind them.
        O.baseAddr = reinterpret_cast<Ptr>(row32);
        O.rowBytes = 4 * width;
        O.bounds = MakeRect(0, 0, 1, width);
        const Rect one = MakeRect(0, 0, 1, width);
        SetPortBounds(port, &one);
        ClipRect(&one);
        if (RgnHandle clip = NewRgn()) {
            GetPortClipRegion(port, clip);
            SetPortVisibleRegion(port, clip);
            DisposeRgn(clip);
        }
        for (int32_t i = 0; i < n; ++i) {
            CopyInto(&src, g->outPixMap, MakeRect(i, x0, i + 1, x0 + width), one, mode);
            // Each pixel lies in memory as A, R, G, B. Starting one byte in drops the alpha and
            // keeps the three colour bytes, so pixel 2 goes from bytes 9 to 11 of the row to bytes
            // 6 to 8 of the output.
            for (int32_t x = 0; x < width; ++x)
                std::memcpy(out + 3 * static_cast<ptrdiff_t>(x), row32 + 4 * static_cast<ptrdiff_t>(x) + 1,
                            3);
            if (flush != nullptr) {
                // out does not advance in this case: the next row overwrites the one just handed
                // over.
                if (flush->flushProc(reinterpret_cast<Ptr>(out), 3 * width, flush->flushRefCon) != kErrNone)
                    return finish(kErrCodecAborted);
            } else {
                out += R;
            }
            // Row i reports the share done before it, so four rows give 0, 0.25, 0.5 and 0.75; the
            // end is told by the closing call.
            if (VYStatus e = Progress(progress, kCodecProgressUpdatePercent, FixDiv(i, n))) return finish(e);
        }
        return finish(kErrNone);
    }
    // Reached at 24 bits only with a copy procedure, which writes packed pixels, so the row length
    // drops from 4 to 3 bytes per pixel and equals R again.
    if (d == 24) O.rowBytes = 3 * width;

    // 15-17. The rows.
    const Rect srcRect = MakeRect(0, x0, n, x0 + width), outRect = MakeRect(0, 0, n, width);
    if (proc != nullptr) {
        record.srcAddr = reinterpret_cast<uint8_t*>(src.baseAddr);
        record.srcRowBytes = VYGetPixMapPtrRowBytes(&src);
        record.dstAddr = reinterpret_cast<uint8_t*>(O.baseAddr);
        record.dstRowBytes = O.rowBytes;
        record.width = width;
        // The bare pointer is taken only now, after UpdateRemapTable, which may have changed where
        // the data lies.
        record.remapData = g->remapTable != nullptr
                               ? reinterpret_cast<const uint8_t*>(*RawSharedRemap(g->remapTable))
                               : nullptr;
    }
    // The bytes that pad a row to 4 bytes are written as zeros.
    const int64_t used = (int64_t{DepthBits(d)} * width + 7) / 8;
    auto clearPad = [&](uint8_t* row) {
        // At 1 bit and width 10, used is (10 + 7) / 8 = 2 and R is 4, so bytes 2 and 3 are
        // cleared. At 24 bits used equals R and nothing is touched.
        if (R > used) std::memset(row + used, 0, static_cast<size_t>(R - used));
    };
    // With nobody to call between rows, the whole band is converted in one go and the padding
    // cleared afterwards.
    if (flush == nullptr && progress == nullptr) {
        if (proc != nullptr) {
            record.height = n;
            proc(&record);
        } else {
            CopyInto(&src, g->outPixMap, srcRect, outRect, mode);
        }
        for (int32_t i = 0; i < n; ++i)
            clearPad(reinterpret_cast<uint8_t*>(O.baseAddr) + R * i);
        return finish(err);
    }
    for (int32_t i = 0; i < n; ++i) {
        if (proc != nullptr) {
            record.height = 1;
            proc(&record);
            // The procedure draws one row per call and leaves the advance to this loop; CopyBits
            // instead takes row i of the source through its rectangle.
            record.srcAddr += record.srcRowBytes;
        } else {
            CopyInto(&src, g->outPixMap, MakeRect(i, x0, i + 1, x0 + width), MakeRect(0, 0, 1, width), mode);
        }
        clearPad(reinterpret_cast<uint8_t*>(O.baseAddr));
        if (flush != nullptr) {
            if (flush->flushProc(O.baseAddr, static_cast<int32_t>(R), flush->flushRefCon) != kErrNone)
                return finish(kErrCodecAborted);
        } else {
            // Both must move together: CopyBits and clearPad go by O, the copy procedure by the
            // record. With a flush procedure neither moves and the single row is reused.
            O.baseAddr += R;
            record.dstAddr += R;
        }
        if (VYStatus e = Progress(progress, kCodecProgressUpdatePercent, FixDiv(i, n))) return finish(e);
    }
    return finish(err);
}

VYStatus RAW_CDTrimImage(RAW_CDGlobals*, ImageDescriptionHandle desc, Ptr inData, int32_t inBufferSize,
                                ICMDataProcRecord* dataProc, Ptr outData, int32_t outBufferSize,
                                ICMFlushProcRecord* flushProc, Rect* trimRect,
                                ICMProgressProcRecord* progressProc) {
    // A record without a procedure is treated like no record, so the tests below need only look at
    // one pointer.
    const ICMDataProcRecord* load = dataProc != nullptr && dataProc->dataProc != nullptr ? dataProc : nullptr;
    const ICMFlushProcRecord* flush =
        flushProc != nullptr && flushProc->flushProc != nullptr ? flushProc : nullptr;
    const ICMProgressProcRecord* progress =
        progressProc != nullptr && progressProc->progressProc != nullptr ? progressProc : nullptr;
    if (trimRect == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    // 1. Progress opens.
    if (VYStatus err = Progress(progress, kCodecProgressOpen, 0)) return err;
    VYStatus result = kErrNone;
    // The work sits in a lambda so that a failure can leave by a plain return with result set, and
    // the closing progress call still follows.
    [&] {
        const int32_t d = f.depth;
        const int64_t inRow = RawFrameRowBytes(d, f.width);
        // Catches a depth outside the format as well as an image of no width, both of which give
        // no row bytes.
        if (inRow <= 0) {
            result = kErrParam;
            return;
        }
        const Rect t = *trimRect;
        // A trim rectangle outside the image is refused.
        if (t.left < 0 || t.top < 0 || t.right > f.width || t.bottom > f.height || t.left > t.right ||
            t.top > t.bottom) {
            result = kErrParam;
            return;
        }
        const int32_t th = t.bottom - t.top, tw = t.right - t.left;
        const int32_t bits = DepthBits(d);
        const int64_t leftBytes = static_cast<int16_t>((int64_t{t.left} * bits) / 8);
        const int64_t outRow = RawFrameRowBytes(d, tw);
        // What of each output row lies inside the input row; the rest (the padding) is zeroed.
        const int64_t copied = std::max<int64_t>(0, std::min(outRow, inRow - leftBytes));
        // 3. Buffers must hold one row.
        if (load != nullptr && inRow > inBufferSize) {
            result = kErrCodecAborted;
            return;
        }
        // A flush procedure empties the buffer after each row, so one row is enough; without it
        // all th rows must fit.
        if (flush != nullptr ? outRow > outBufferSize : outRow * th > outBufferSize) {
            result = kErrCodecAborted;
            return;
        }
        // Without a loader the input must hold the whole untrimmed image, including rows below the
        // trim rectangle.
        if (load == nullptr && (inData == nullptr || inRow * f.height > inBufferSize)) {
            result = kErrParam;
            return;
        }
        // Writes one output row. An 8-bit image 8 wide trimmed from column 3 has 5 bytes left in
        // the input row but an 8-byte output row, so 5 are copied and 3 zeroed. Without a flush
        // procedure out moves on; with one the same row is reused and the procedure's own error
        // code is passed back.
        auto emit = [&](const uint8_t* row, uint8_t** out) -> VYStatus {
            std::memcpy(*out, row, static_cast<size_t>(copied));
            std::memset(*out + copied, 0, static_cast<size_t>(outRow - copied));
            if (flush != nullptr)
                return flush->flushProc(reinterpret_cast<Ptr>(*out), static_cast<int32_t>(outRow),
                                        flush->flushRefCon);
            *out += outRow;
            return kErrNone;
        };
        auto* out = reinterpret_cast<uint8_t*>(outData);
        if (load == nullptr) {
            // 4. Straight from memory.
            const uint8_t* position = reinterpret_cast<const uint8_t*>(inData) + inRow * t.top;
            for (int32_t i = 0; i < th; ++i) {
                if (VYStatus err = emit(position + leftBytes, &out)) {
                    result = err;
                    return;
                }
                position += inRow;
                if (VYStatus err =
                        Progress(progress, kCodecProgressUpdatePercent, FixDiv(t.top + i, f.height))) {
                    result = err;
                    return;
                }
            }
        } else {
            // 5. Through the data-loading procedure, one row at a time.
            Ptr position = inData;
            auto take = [&](int64_t bytes) -> VYStatus {
                if (bytes <= 0) return kErrNone;
                // The loader gets the address of position and may change it to where the bytes
                // lie, so position must be read again after each call.
                if (load->dataProc(&position, static_cast<int32_t>(bytes), load->dataRefCon) != kErrNone)
                    return kErrCodecAborted;
                return kErrNone;
            };
            // Rows above the trim rectangle are not wanted, but the loader delivers the data in
            // order, so they have to be requested and passed over.
            for (int32_t i = 0; i < t.top; ++i) {
                if (VYStatus err = take(inRow)) {
                    result = err;
                    return;
                }
                position += inRow;
                if (VYStatus err = Progress(progress, kCodecProgressUpdatePercent, FixDiv(i, f.height))) {
                    result = err;
                    return;
                }
            }
            for (int32_t i = 0; i < th; ++i) {
                if (VYStatus err = take(inRow)) {
                    result = err;
                    return;
                }
                if (VYStatus err = emit(reinterpret_cast<const uint8_t*>(position) + leftBytes, &out)) {
                    result = err;
                    return;
                }
                position += inRow;
                // Progress is measured against the untrimmed height: with top 20 of 100 rows, the
                // first kept row reports 0.2.
                if (VYStatus err =
                        Progress(progress, kCodecProgressUpdatePercent, FixDiv(t.top + i, f.height))) {
                    result = err;
                    return;
                }
            }
        }
        // 6. The description follows the trim.
        *trimRect = MakeRect(0, 0, th, tw);
        // Reached only when all rows were written; after a failure the description and the
        // rectangle still tell of the untrimmed image. The handle is dereferenced this late
        // because the callbacks may have let its block move.
        uint8_t* stored = reinterpret_cast<uint8_t*>(*desc);
        StoreBE16(stored + kIDWidth, static_cast<uint16_t>(tw));
        StoreBE16(stored + kIDHeight, static_cast<uint16_t>(th));
        StoreBE32(stored + kIDDataSize, static_cast<uint32_t>(outRow * th));
    }();
    // 7. Progress closes.
    if (progress != nullptr && Progress(progress, kCodecProgressClose, 0) != kErrNone)
        result = kErrCodecProgressAbort;
    return result;
}

VYStatus RAW_CDGetCompressedImageSize(RAW_CDGlobals*, ImageDescriptionHandle desc, Ptr, int32_t,
                                             ICMDataProcRecord*, int32_t* dataSize) {
    if (dataSize == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    // The answer comes from the description alone; the frame data and the loader are not
    // consulted.
    if (!RawDepth(f.depth)) return kErrParam;
    const int64_t size = ((int64_t{DepthBits(f.depth)} * f.width + 31) & ~int64_t{31}) / 8 * f.height;
    // The size is worked out in 64 bits and checked before it is narrowed to int32_t.
    if (size > kRawAllocationCap) return kErrParam;
    *dataSize = static_cast<int32_t>(size);
    return kErrNone;
}

VYStatus RAW_CDGetMaxCompressionSize(RAW_CDGlobals*, PixMapHandle, const Rect* srcRect, int16_t depth,
                                            CodecQ, int32_t* size) {
    if (size == nullptr || srcRect == nullptr) return kErrParam;
    if (!RawDepth(depth)) return kErrParam;
    const int64_t w = int32_t{srcRect->right} - srcRect->left, h = int32_t{srcRect->bottom} - srcRect->top;
    if (w < 0 || h < 0) return kErrParam;
    // An upper bound, so 24-bit rows are counted with padding too: 5 x 2 pixels give 16 bytes a
    // row, 32 in all, plus 4 makes 36, while the frame itself takes 30.
    const int64_t bytes = ((int64_t{DepthBits(depth)} * w + 31) & ~int64_t{31}) / 8 * h + 4;
    if (bytes > kRawAllocationCap) return kErrParam;
    *size = static_cast<int32_t>(bytes);
    return kErrNone;
}

VYStatus RAW_CDGetCompressionTime(RAW_CDGlobals*, PixMapHandle, const Rect*, int16_t,
                                         CodecQ* spatialQuality, CodecQ* temporalQuality, uint32_t* time) {
    if (time != nullptr) *time = 0;
    // Quality is reduced to two steps, 512 and up becoming 1023 and the rest 0. RAW_CDBandCompress
    // turns on dithering above 512, so the upper step dithers and the lower does not.
    if (spatialQuality != nullptr) *spatialQuality = *spatialQuality > 511 ? 1023 : 0;
    // Must be 0, since RAW_CDBandCompress refuses any other temporal quality.
    if (temporalQuality != nullptr) *temporalQuality = 0;
    return kErrNone;
}

VYStatus RAW_CDGetSimilarity(RAW_CDGlobals*, PixMapHandle, const Rect*, ImageDescriptionHandle, Ptr,
                                    Fixed*) {
    return kErrCodecUnimplemented;
}

}  // namespace raw
