// Spoolers: the compound-file reader's only source of bytes. A spooler delivers the 512-byte file header and
// then whole 512-byte sectors by number, keeping recently read sectors in a small block cache (at most 40
// blocks: the cache size / 512). TGripSpooler reads a graphics importer's data; TImdcSpooler reads the
// compressed data handed to an image decompressor, in memory or through the data-loading procedure.
#pragma once

#include <atomic>
#include <cstdint>

#include "codecs/image/flashpix/fpx_basic_object.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr int kVYFPXMaxSpoolerBlocks = 40;
inline constexpr UInt32 kVYFPXSpoolerBlockSize = 512;
inline constexpr UInt32 kVYFPXSpoolerSectorShift = 9;  // the only sector size the spoolers serve

// Whether the decompressor's spooler copies served sectors into its blocks and loads one sector at a time
// (1, the start) or loads its whole load size (0): the tile reader turns it off while it reads one tile.
extern std::atomic<UInt8> gSpoolerCacheData;

class TBasicSpooler : public TFPXBasicObject {
public:
    explicit TBasicSpooler(UInt32 cacheSize);
    ~TBasicSpooler() override;

    // Set up for the file's sector shift: 9 only (kVYFPXErrMissing otherwise, and no blocks).
    virtual VYStatus SetBlocks(UInt32 sectorShift);
    // The first size bytes of the file in memory the caller owns and frees with delete[].
    virtual VYStatus ReadHeader(unsigned char** out, UInt32 size) = 0;
    // One sector's bytes, in memory the spooler owns, valid until the next ReadSECT (or Reset).
    virtual VYStatus ReadSECT(unsigned char** out, UInt32 sector) = 0;

    UInt16 GetNumBlocks() const { return fNumBlocks; }
    // Where `count` sectors from `first` lie one after another in memory that stays valid as long as the
    // data does, or null when this spooler cannot say (then each sector is read on its own).
    virtual const unsigned char* ContiguousSectors(UInt32 first, UInt32 count);

protected:
    struct Block {
        unsigned char* data = nullptr;
        UInt32 sector = 0;
        UInt8 valid = 0;
    };
    // The valid block holding the sector, or -1.
    int FindBlock(UInt32 sector) const;
    // The next block in round-robin order (the fill index advanced).
    int NextBlock();
    // Allocates the blocks; stops at the first that cannot be had and keeps those it got.
    VYStatus AllocateBlocks();

    UInt32 fDataOffset = 0;
    UInt32 fCacheSize;
    UInt16 fLastFilled = 0;
    UInt16 fNumBlocks = 0;
    UInt32 fBlockSize = 0;
    UInt32 fHeaderSize = 0;
    UInt32 fSectorShift = 0;
    Block fBlocks[kVYFPXMaxSpoolerBlocks];
};

// Over the data of a graphics importer instance, read through GraphicsImportReadData at the data offset the
// importer gives.
class TGripSpooler : public TBasicSpooler {
public:
    TGripSpooler(UInt32 cacheSize, ComponentInstance importer);
    VYStatus ReadHeader(unsigned char** out, UInt32 size) override;
    VYStatus ReadSECT(unsigned char** out, UInt32 sector) override;

private:
    UInt32 fDataSize = 0;
    ComponentInstance fImporter = nullptr;
};

// Over the compressed data handed to a decompressor: in memory (no procedure) it hands out pointers into the
// caller's buffer; with a data-loading procedure it keeps a window of loaded sectors and asks the procedure
// for more.
class TImdcSpooler : public TBasicSpooler {
public:
    TImdcSpooler(Ptr data, UInt32 dataSize, UInt32 cacheSize, ICMDataProcRecord dataProc);
    VYStatus SetBlocks(UInt32 sectorShift) override;
    VYStatus ReadHeader(unsigned char** out, UInt32 size) override;
    VYStatus ReadSECT(unsigned char** out, UInt32 sector) override;
    // Points the spooler at new data; the blocks keep what they hold.
    void Reset(Ptr data, UInt32 dataSize, ICMDataProcRecord dataProc);
    // In memory mode, a run of whole sectors inside the caller's buffer.
    const unsigned char* ContiguousSectors(UInt32 first, UInt32 count) override;

private:
    void SetWindowFromData();
    VYStatus LoadSector(unsigned char** out, UInt32 sector);
    void CacheServed(const unsigned char* bytes, UInt32 sector);

    Boolean fMemoryMode = 1;
    Boolean fReady = 0;  // SetBlocks succeeded
    Ptr fData = nullptr;     // the caller's buffer
    Ptr fCurrent = nullptr;  // just past the header in memory, else the first byte of the window
    UInt32 fDataSize = 0;
    ICMDataProcRecord fDataProc{};
    UInt32 fWindowFirst = 0;
    UInt32 fCurrentSector = 0;
    UInt32 fWindowEnd = 0;
    UInt32 fLoadSize = 0;
    unsigned char fTail[kVYFPXSpoolerBlockSize] = {};  // the last sector of the data, padded with zeros
};
