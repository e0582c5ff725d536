/*
 * Delivers a file's header and then numbered 512-byte sectors, either from a graphics importer or
 * from a decompressor's data, over a shared round-robin set of blocks. Calls go in order:
 * ReadHeader records the header size, SetBlocks prepares the blocks, and ReadSECT then finds
 * sector n at header size + n * 512. The importer's sectors pass through a block. The
 * decompressor's come straight from memory or, with a data procedure, from the loaded window, a
 * block or a new load, tried in that order.
 */
#include "codecs/image/flashpix/fpx_spoolers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/image/flashpix/fpx_foundations.h"
#include "host/core/status.h"
#include "host/interfaces/graphicsimport_glue.h"

std::atomic<UInt8> gSpoolerCacheData{1};

// ---- TBasicSpooler ----

TBasicSpooler::TBasicSpooler(UInt32 cacheSize) : fCacheSize(cacheSize) {}

// Walks the whole array rather than fNumBlocks, because a refused SetBlocks sets the count to 0
// while the buffers stay allocated.
TBasicSpooler::~TBasicSpooler() {
    for (Block& b : fBlocks) delete[] b.data;
}

int TBasicSpooler::FindBlock(UInt32 sector) const {
    for (int i = 0; i < fNumBlocks; ++i) {
        // The valid flag is needed because an unfilled block has sector number 0 and would
        // otherwise pass for a cached sector 0.
        if (fBlocks[i].valid && fBlocks[i].sector == sector) return i;
    }
    return -1;
}

// Callers check first that fNumBlocks is not 0, since index 0 is returned even then. The index
// moves before it is used, so with 3 fresh blocks the fills go 1, 2, 0, 1.
int TBasicSpooler::NextBlock() {
    fLastFilled = static_cast<UInt16>(fLastFilled + 1);
    if (fLastFilled >= fNumBlocks) fLastFilled = 0;
    return fLastFilled;
}

VYStatus TBasicSpooler::AllocateBlocks() {
    // A cache size of 1300 gives 2 blocks and 100000 gives the limit of 40; below 512 there are
    // none, and the result is still kErrNone.
    const UInt32 wanted = std::min<UInt32>(fCacheSize / kVYFPXSpoolerBlockSize, kVYFPXMaxSpoolerBlocks);
    fNumBlocks = 0;
    for (UInt32 i = 0; i < wanted; ++i) {
        // Buffers from an earlier call are used again, so setting up twice does not leak them.
        if (!fBlocks[i].data) fBlocks[i].data = new (std::nothrow) unsigned char[kVYFPXSpoolerBlockSize];
        if (!fBlocks[i].data) return kErrMemFull;
        fBlocks[i].sector = 0;
        fBlocks[i].valid = 0;
        fNumBlocks = static_cast<UInt16>(i + 1);
    }
    fLastFilled = 0;
    return kErrNone;
}

VYStatus TBasicSpooler::SetBlocks(UInt32 sectorShift) {
    if (sectorShift != kVYFPXSpoolerSectorShift) {
        fNumBlocks = 0;
        return kVYFPXErrMissing;
    }
    fSectorShift = sectorShift;
    fBlockSize = kVYFPXSpoolerBlockSize;
    return AllocateBlocks();
}

const unsigned char* TBasicSpooler::ContiguousSectors(UInt32, UInt32) { return nullptr; }

// ---- TGripSpooler ----

TGripSpooler::TGripSpooler(UInt32 cacheSize, ComponentInstance importer)
    : TBasicSpooler(cacheSize), fImporter(importer) {
    if (!importer) {
        SetConstructorFlag(kErrParam);
        return;
    }
    if (VYStatus err = GraphicsImportGetDataOffsetAndSize(importer, &fDataOffset, &fDataSize))
        SetConstructorFlag(err);
}

VYStatus TGripSpooler::ReadHeader(unsigned char** out, UInt32 size) {
    *out = nullptr;
    // A header the data cannot hold whole is refused rather than parsed from bytes never delivered.
    if (fDataSize < size) return kVYFPXErrNoData;
    unsigned char* bytes = new (std::nothrow) unsigned char[size];
    if (!bytes) return kErrMemFull;
    fHeaderSize = size;
    VYStatus err = GraphicsImportReadData(fImporter, bytes, fDataOffset, size);
    if (err != kErrNone && err != kErrEOF) {
        delete[] bytes;
        return err;
    }
    *out = bytes;
    return kErrNone;
}

VYStatus TGripSpooler::ReadSECT(unsigned char** out, UInt32 sector) {
    *out = nullptr;
    if (fNumBlocks == 0) return kVYFPXErrNoData;
    int found = FindBlock(sector);
    if (found >= 0) {
        *out = fBlocks[found].data;
        return kErrNone;
    }
    // Sector positions are counted from the start of the importer's data, past the header; the limit is the
    // data's own size.
    const uint64_t position = (static_cast<uint64_t>(sector) << fSectorShift) + fHeaderSize;
    if (position > fDataSize) return kVYFPXErrNoData;
    // With a 512-byte header and 1300 bytes of data, sector 1 starts at 1024 and gets 276 bytes,
    // the rest staying zero; sector 2 would start at 1536 and is refused above.
    const UInt32 amount = static_cast<UInt32>(std::min<uint64_t>(fBlockSize, fDataSize - position));
    Block& b = fBlocks[NextBlock()];
    b.valid = 0;  // whatever it held is gone, and a failed read must leave nothing to find
    std::memset(b.data, 0, fBlockSize);
    if (amount > 0) {
        const uint64_t at = position + fDataOffset;
        // The sum is kept in 64 bits so that a position too large for the 32-bit argument is
        // refused instead of wrapping to a wrong place.
        if (at > 0xFFFFFFFFu) return kVYFPXErrNoData;
        VYStatus err = GraphicsImportReadData(fImporter, b.data, static_cast<UInt32>(at), amount);
        // End of data is accepted: the block was cleared first, so bytes not delivered read as
        // zeros.
        if (err != kErrNone && err != kErrEOF) return err;
    }
    b.sector = sector;
    b.valid = 1;
    *out = b.data;
    return kErrNone;
}

// ---- TImdcSpooler ----

TImdcSpooler::TImdcSpooler(Ptr data, UInt32 dataSize, UInt32 cacheSize, ICMDataProcRecord dataProc)
    : TBasicSpooler(cacheSize), fMemoryMode(dataProc.dataProc == nullptr), fData(data), fCurrent(data),
      fDataSize(dataSize), fDataProc(dataProc) {}

void TImdcSpooler::SetWindowFromData() {
    fWindowFirst = 0;
    fCurrentSector = 0;
    // Counts whole sectors after the header, while the load size counts the header's bytes too:
    // 5700 bytes with a 512-byte header give a window of sectors 0 to 9 and a load size of 5632.
    fWindowEnd = fDataSize > fHeaderSize ? (fDataSize - fHeaderSize) / kVYFPXSpoolerBlockSize : 0;
    fLoadSize = fDataSize / kVYFPXSpoolerBlockSize * kVYFPXSpoolerBlockSize;
}

VYStatus TImdcSpooler::SetBlocks(UInt32 sectorShift) {
    // Only 512-byte sectors can be served; any other shift leaves the spooler unable to read a sector.
    if (sectorShift != kVYFPXSpoolerSectorShift) {
        fNumBlocks = 0;
        fReady = 0;
        return kVYFPXErrMissing;
    }
    fSectorShift = sectorShift;
    fBlockSize = kVYFPXSpoolerBlockSize;
    (void)AllocateBlocks();  // the blocks it could not get are simply not there
    // Relies on ReadHeader having run; with a header size still 0, sector 0 would be taken to
    // start at the header.
    fCurrent = fData ? fData + fHeaderSize : nullptr;
    SetWindowFromData();
    fReady = 1;
    return kErrNone;
}

void TImdcSpooler::Reset(Ptr data, UInt32 dataSize, ICMDataProcRecord dataProc) {
    fMemoryMode = dataProc.dataProc == nullptr;
    fData = data;
    fDataSize = dataSize;
    fDataProc = dataProc;
    // The header size from the earlier ReadHeader is kept, so the new data is taken to begin with
    // a header of the same length.
    fCurrent = data ? data + fHeaderSize : nullptr;
    SetWindowFromData();
}

const unsigned char* TImdcSpooler::ContiguousSectors(UInt32 first, UInt32 count) {
    if (!fReady || !fMemoryMode || !fData) return nullptr;
    const uint64_t offset = (static_cast<uint64_t>(first) << fSectorShift) + fHeaderSize;
    const uint64_t end = offset + (static_cast<uint64_t>(count) << fSectorShift);
    // A run that reaches into a cut-off last sector gets null, because the zero padding exists
    // only in ReadSECT's tail buffer.
    if (end > fDataSize) return nullptr;
    return reinterpret_cast<const unsigned char*>(fData + offset);
}

VYStatus TImdcSpooler::ReadHeader(unsigned char** out, UInt32 size) {
    *out = nullptr;
    if (fDataSize < size || !fData) return kVYFPXErrNoData;
    unsigned char* bytes = new (std::nothrow) unsigned char[size];
    if (!bytes) return kErrMemFull;
    std::memcpy(bytes, fData, size);
    fHeaderSize = size;
    *out = bytes;
    return kErrNone;
}

void TImdcSpooler::CacheServed(const unsigned char* bytes, UInt32 sector) {
    // With no blocks there is nowhere to copy to, and the sector is simply served uncached.
    if (!gSpoolerCacheData.load(std::memory_order_relaxed) || fNumBlocks == 0) return;
    Block& b = fBlocks[NextBlock()];
    std::memcpy(b.data, bytes, kVYFPXSpoolerBlockSize);
    b.sector = sector;
    b.valid = 1;
}

VYStatus TImdcSpooler::LoadSector(unsigned char** out, UInt32 sector) {
    if (!fDataProc.dataProc) return kVYFPXErrNoData;
    // The current sector's data: where the procedure's stream stands.
    Ptr p = fCurrent ? fCurrent + static_cast<ptrdiff_t>(fCurrentSector - fWindowFirst) * kVYFPXSpoolerBlockSize
                     : nullptr;
    UInt32 amount = gSpoolerCacheData.load(std::memory_order_relaxed) ? kVYFPXSpoolerBlockSize : fLoadSize;
    if (amount < kVYFPXSpoolerBlockSize) amount = kVYFPXSpoolerBlockSize;
    const RefConType ref = fDataProc.dataRefCon;
    if (sector != fCurrentSector) {
        // The move is signed and in bytes: from sector 10 back to sector 4 is -3072.
        const int64_t distance = (static_cast<int64_t>(sector) - static_cast<int64_t>(fCurrentSector)) *
                                 static_cast<int64_t>(kVYFPXSpoolerBlockSize);
        if (distance > INT32_MAX || distance < INT32_MIN) return kVYFPXErrNoData;
        // Moving takes two calls: one for no bytes with the current sector's pointer, then one
        // with a null pointer and the distance.
        if (VYStatus err = fDataProc.dataProc(&p, 0, ref)) return err;
        if (VYStatus err = fDataProc.dataProc(nullptr, static_cast<int32_t>(distance), ref)) return err;
    }
    VYStatus err = fDataProc.dataProc(&p, static_cast<int32_t>(amount), ref);
    if (err != kErrNone && err != kErrEOF) return err;
    if (!p) return kVYFPXErrNoData;
    // The window is replaced only after a successful load. A load of 5632 bytes at sector 20
    // covers sectors 20 to 30.
    fWindowFirst = sector;
    fWindowEnd = sector + amount / kVYFPXSpoolerBlockSize;
    if (fWindowEnd < sector) fWindowEnd = 0xFFFFFFFFu;
    fCurrent = p;
    fCurrentSector = sector;
    *out = reinterpret_cast<unsigned char*>(p);
    return kErrNone;
}

VYStatus TImdcSpooler::ReadSECT(unsigned char** out, UInt32 sector) {
    *out = nullptr;
    if (!fReady) return kVYFPXErrNoData;
    if (fMemoryMode) {
        if (!fData) return kVYFPXErrNoData;
        const uint64_t offset = (static_cast<uint64_t>(sector) << fSectorShift) + fHeaderSize;
        if (offset > fDataSize) return kVYFPXErrNoData;
        if (offset + kVYFPXSpoolerBlockSize <= fDataSize) {
            *out = reinterpret_cast<unsigned char*>(fData + offset);
            return kErrNone;
        }
        // The data ends inside this sector: its delivered bytes, then zeros.
        std::memset(fTail, 0, sizeof fTail);
        std::memcpy(fTail, fData + offset, fDataSize - offset);
        *out = fTail;
        return kErrNone;
    }
    unsigned char* served = nullptr;
    if (sector >= fWindowFirst && sector < fWindowEnd && fCurrent) {
        served = reinterpret_cast<unsigned char*>(fCurrent) +
                 static_cast<size_t>(sector - fWindowFirst) * kVYFPXSpoolerBlockSize;
        // Records where the stream stands, since LoadSector measures its next move from here. A
        // block hit below leaves it alone because the stream was not used.
        fCurrentSector = sector;
    } else {
        int found = FindBlock(sector);
        if (found >= 0) {
            *out = fBlocks[found].data;
            return kErrNone;
        }
        if (VYStatus err = LoadSector(&served, sector)) return err;
    }
    CacheServed(served, sector);
    *out = served;
    return kErrNone;
}
