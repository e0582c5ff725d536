// The read-only compound-file (structured storage) reader under the FlashPix objects: the 512-byte header,
// the allocation tables, sector chains, the directory and its name lookup, storages and streams. All bytes
// come through a spooler, which the header owns. Inside the reader failures are raised (TMSRaised) and caught
// where a result is returned: the storage and stream operations and OpenRootOLEStorageBySpooler.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/image/flashpix/fpx_basic_object.h"
#include "codecs/image/flashpix/fpx_foundations.h"
#include "codecs/image/flashpix/fpx_spoolers.h"

// Storage statuses.
inline constexpr VYStatus kVYStorageErrFileNotFound = static_cast<VYStatus>(0x80030002u);
inline constexpr VYStatus kVYStorageErrNoMemory = static_cast<VYStatus>(0x80030008u);
inline constexpr VYStatus kVYStorageErrNullPointer = static_cast<VYStatus>(0x80030009u);
inline constexpr VYStatus kVYStorageErrNotAStream = static_cast<VYStatus>(0x800300FCu);
// Raised for a sector whose allocation-table sector lies past the table (the end of a chain among them).
inline constexpr VYStatus kVYStorageErrBadSector = static_cast<VYStatus>(0x80000008u);
// Raised by a division guard (a sector or entry size that leaves no room).
inline constexpr VYStatus kVYStorageErrDivisionGuard = 4;
// Answered by Read and Seek for a range past the end, and by OpenStorage for no such storage.
inline constexpr VYStatus kVYStorageNotThere = 1;

inline constexpr UInt32 kVYCFEndOfChain = 0xFFFFFFFEu;
inline constexpr UInt32 kVYCFNoStream = 0xFFFFFFFFu;  // no directory entry
inline constexpr UInt32 kVYCFHeaderSize = 512;
inline constexpr UInt32 kVYCFHeaderFATEntries = 109;
inline constexpr UInt32 kVYCFDirEntrySize = 128;
inline constexpr UInt8 kVYCFTypeStorage = 1;
inline constexpr UInt8 kVYCFTypeStream = 2;
inline constexpr UInt8 kVYCFTypeRoot = 5;
inline constexpr UInt32 kVYCFRootAccessMode = 16;

struct TMSRaised {
    VYStatus status;
};

// A directory entry, decoded.
struct _FPXDirEntry {
    char name[32];  // 31 characters converted from the stored code units, then a zero
    UInt8 type;
    UInt8 colour;
    UInt32 leftSibling;
    UInt32 rightSibling;
    UInt32 child;
    CLSID clsid;
    UInt32 stateBits;
    FILETIME createTime;
    FILETIME modifyTime;
    UInt32 startSector;
    UInt32 size;
    UInt16 propType;
    FILETIME accessTime;  // the modification time: the file keeps none of its own
};

// The status record of a storage.
struct STATSTG {
    char* pwcsName;  // never filled
    UInt32 type;
    UInt64 cbSize;  // not filled by a storage
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    UInt32 grfMode;
    UInt32 grfLocksSupported;
    CLSID clsid;
    UInt32 grfStateBits;
    UInt32 reserved;
};

class TMS_OLEHeader : public TFPXBasicObject {
public:
    // Takes the spooler at once (a raise from here on still destroys it exactly once); reads the header, the
    // root entry, the DIFAT and the mini FAT. Raises TMSRaised.
    explicit TMS_OLEHeader(TBasicSpooler* spooler);
    ~TMS_OLEHeader() override;

    unsigned char* GetSectorByte(UInt32 sector);
    Boolean LoadFat(UInt32 index);
    UInt32 GetNextSECTinChain(UInt32 sector);
    UInt32 GetNextminiSECTinChain(UInt32 miniSector);
    void GetDirEntry(_FPXDirEntry& entry, UInt32 sid);
    Boolean FindEntry(_FPXDirEntry& entry, UInt32 sid, const char* name);
    Boolean IsFatLoaded(UInt32 index) const;
    UInt32 GetSIDSECT(UInt32 sid);
    UInt32 GetSIDOffset(UInt32 sid);
    // `count` regular sectors from `first` lying one after another in memory, when the spooler can say so.
    const unsigned char* GetSectorRun(UInt32 first, UInt32 count) { return fSpooler->ContiguousSectors(first, count); }
    // Forgets the one-sector cache (after the spooler's data was replaced).
    void ResetSectorCache();

    // Storages and streams count themselves in and out; the last one out destroys the header.
    void AddRef() { ++fRefCount; }
    void Release();

    UInt32 GetSectorSize() const { return fSectorSize; }
    UInt32 GetMiniSectorSize() const { return fMiniSectorSize; }
    UInt32 GetMiniStreamCutoff() const { return fMiniStreamCutoff; }
    UInt32 GetMiniStreamStart() const { return fMiniStreamStart; }
    UInt32 GetMiniStreamSize() const { return fMiniStreamSize; }
    UInt32 GetNumFATSectors() const { return fNumFATSectors; }
    const CLSID& GetClassID() const { return fClassID; }
    UInt16 GetMajorVersion() const { return fDllVersion; }

    // The sector reached by stepping `steps` times along a chain from `start`; a chain that ends (or that
    // would have to hold more sectors than the allocation table covers) before then raises kVYFPXErrBadFile.
    UInt32 StepChain(UInt32 start, UInt32 steps);

private:
    UInt32 LocateFATSector(UInt32 index) const;

    std::unique_ptr<TBasicSpooler> fSpooler;
    UInt32 fSectorSize = 0;
    UInt32 fMiniSectorSize = 0;
    UInt32 fEntriesPerSector = 0;
    std::vector<UInt32> fFAT;        // the FAT sectors located so far, entry by entry, filled on demand
    std::vector<UInt32> fMiniFAT;    // the whole mini FAT
    std::vector<UInt32> fDIFAT;      // FAT sector numbers beyond the first 109
    std::vector<UInt8> fFATLoaded;   // one flag per FAT sector the buffer holds room for
    UInt32 fRefCount = 0;
    UInt32 fMiniStreamStart = kVYCFEndOfChain;
    UInt32 fMiniStreamSize = 0;
    // Header fields.
    CLSID fClassID{};
    UInt16 fMinorVersion = 0;
    UInt16 fDllVersion = 0;
    UInt16 fByteOrder = 0;
    UInt16 fSectorShift = 0;
    UInt16 fMiniSectorShift = 0;
    UInt8 fReserved[10] = {};
    UInt32 fNumFATSectors = 0;
    UInt32 fFirstDirSector = kVYCFEndOfChain;
    UInt32 fTransactionSignature = 0;
    UInt32 fMiniStreamCutoff = 0;
    UInt32 fFirstMiniFATSector = kVYCFEndOfChain;
    UInt32 fNumMiniFATSectors = 0;
    UInt32 fFirstDIFATSector = kVYCFEndOfChain;
    UInt32 fNumDIFATSectors = 0;
    UInt32 fHeaderFAT[kVYCFHeaderFATEntries] = {};
    // The one-sector cache.
    UInt32 fCachedSector = 0;
    unsigned char* fCachedBytes = nullptr;
};

class TMS_OLEStream;

class TMS_OLEStorage : public TFPXBasicObject {
public:
    TMS_OLEStorage(TMS_OLEHeader* header, UInt32 mode, const _FPXDirEntry* entry);
    ~TMS_OLEStorage() override;

    // Virtual so that a storage double can stand in for the file's (the property-set layer's mode retry).
    virtual VYStatus OpenStream(const char* name, void* reserved1, UInt32 mode, UInt32 reserved2,
                                TMS_OLEStream** out);
    virtual VYStatus OpenStorage(const char* name, TMS_OLEStorage* priority, UInt32 mode, char** exclude,
                                 UInt32 reserved, TMS_OLEStorage** out);
    VYStatus Stat(STATSTG* stat, UInt32 flag);
    virtual void ResetHeader();

    TMS_OLEHeader* GetHeader() const { return fHeader; }
    const _FPXDirEntry& GetEntry() const { return fEntry; }
    UInt32 GetMode() const { return fMode; }

private:
    TMS_OLEHeader* fHeader;
    _FPXDirEntry fEntry;
    UInt32 fMode;
};

class TMS_OLEStream : public TFPXBasicObject {
public:
    TMS_OLEStream(TMS_OLEHeader* header, const _FPXDirEntry* entry);
    ~TMS_OLEStream() override;

    // origin 0 from the start, 1 from the current position; 2 (from the end) answers kErrParam and leaves
    // the position.
    virtual VYStatus Seek(SInt64 offset, UInt32 origin, UInt32* newPosition);
    virtual VYStatus Read(void* buffer, UInt32 count, UInt32* read);
    virtual VYStatus GetLengthInBytes(UInt32* length);
    virtual UInt32 GetNextSECTinChain(UInt32 sector);
    virtual unsigned char* GetSectorByte(UInt32 sector);
    virtual UInt32 GetSectorSize();
    // `count` of the stream's sectors from `first` lying one after another in memory, or null.
    virtual const unsigned char* GetSectorRun(UInt32 first, UInt32 count);

    const _FPXDirEntry& GetEntry() const { return fEntry; }
    UInt32 GetPosition() const { return fPosition; }

protected:
    TMS_OLEHeader* fHeader;
    UInt32 fPosition = 0;
    UInt32 fSize;
    _FPXDirEntry fEntry;
    UInt32 fCursorOffset = 0;
    UInt32 fCursorSector;

private:
    VYStatus ReadRaising(unsigned char* buffer, UInt32 count, UInt32* read);
};

// A stream kept in the mini stream: mini sectors chained by the mini FAT.
class TMS_OLEMiniStream : public TMS_OLEStream {
public:
    TMS_OLEMiniStream(TMS_OLEHeader* header, const _FPXDirEntry* entry);
    UInt32 GetNextSECTinChain(UInt32 miniSector) override;
    unsigned char* GetSectorByte(UInt32 miniSector) override;
    UInt32 GetSectorSize() override;
    const unsigned char* GetSectorRun(UInt32, UInt32) override { return nullptr; }
};

// Opens the root storage of the compound file the spooler reads: builds the header on it (which owns the
// spooler from then on), reads directory entry 0 and wraps it as a storage of access mode 16. On failure
// everything built, the spooler included, is released once and both *spooler and *root are null; a raised
// status is returned, kErrMemFull for no memory.
VYStatus OpenRootOLEStorageBySpooler(TBasicSpooler** spooler, TMS_OLEStorage** root);
