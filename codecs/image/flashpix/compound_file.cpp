/*
 * Reads a compound file (the OLE structured storage format) through a spooler and offers its
 * directory as storages and streams. Opening the root parses the header, root entry, DIFAT and
 * mini FAT at once, while FAT sectors are decoded when a chain first needs them. A storage looks
 * up a child by name in the directory, and the stream it opens copies data by following sector
 * links. Storages and streams share one reference-counted header object, whose cache holds a
 * single sector, so sector bytes are to be used before the next fetch. Inner failures are thrown
 * as TMSRaised and become status codes at the open and read calls.
 */
#include "codecs/image/flashpix/compound_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "host/core/endian.h"
#include "host/core/status.h"

namespace {
[[noreturn]] void Raise(VYStatus status) { throw TMSRaised{status}; }

// Sector numbers at or above this one are markers (end of chain, free, allocation-table sectors), never
// sectors that hold data.
constexpr UInt32 kFirstMarker = 0xFFFFFFFAu;

void DecodeEntry(const unsigned char* b, _FPXDirEntry* e) {
    // Each code unit becomes one character: its low byte, or its high byte when the low one is 0; the first
    // character takes a high byte only above 0x25.
    for (int i = 0; i < 31; ++i) {
        // The pair 00 41 gives 'A' anywhere in the name, but 00 05 as the first pair gives 0,
        // which makes the whole name empty to strcmp although the later characters are still
        // decoded.
        const UInt8 lo = b[2 * i], hi = b[2 * i + 1];
        UInt8 c = lo;
        if (lo == 0) c = (i == 0) ? (hi > 0x25 ? hi : 0) : hi;
        e->name[i] = static_cast<char>(c);
    }
    // Only 31 characters are decoded, so the terminator fits and FindEntry can use strcmp. A
    // longer name passed by a caller can never match.
    e->name[31] = 0;
    e->type = b[66];
    e->colour = b[67];
    e->leftSibling = FPXShlb_GetLittleEndianULONG(b + 68);
    e->rightSibling = FPXShlb_GetLittleEndianULONG(b + 72);
    e->child = FPXShlb_GetLittleEndianULONG(b + 76);
    GetCLSID(&e->clsid, b + 80);
    e->stateBits = FPXShlb_GetLittleEndianULONG(b + 96);
    GetFILETIME(&e->createTime, b + 100);
    GetFILETIME(&e->modifyTime, b + 108);
    e->startSector = FPXShlb_GetLittleEndianULONG(b + 116);
    e->size = FPXShlb_GetLittleEndianULONG(b + 120);
    e->propType = GetLittleEndianWORD(b + 124);
    // The entry supplies creation and modification times only, so Stat reports the modification
    // time as the access time.
    e->accessTime = e->modifyTime;
}
}  // namespace

// ---- TMS_OLEHeader ----

TMS_OLEHeader::TMS_OLEHeader(TBasicSpooler* spooler) : fSpooler(spooler) {
    if (!spooler) Raise(kErrParam);
    unsigned char* raw = nullptr;
    if (VYStatus err = fSpooler->ReadHeader(&raw, kVYCFHeaderSize)) Raise(err);
    if (!raw) Raise(kVYFPXErrBadFile);
    // The buffer belongs to this constructor from here and is freed with delete[], also when a
    // check below raises.
    std::unique_ptr<unsigned char[]> header(raw);
    const unsigned char* h = header.get();

    // Loaded big-endian so that the constants read in file order: the standard signature is the
    // bytes D0 CF 11 E0 A1 B1 1A E1.
    const UInt32 sig0 = LoadBE32(h), sig1 = LoadBE32(h + 4);
    const bool standard = sig0 == 0xD0CF11E0u && sig1 == 0xA1B11AE1u;
    const bool early = sig0 == 0x0E11FC0Du && sig1 == 0xD0CF11E0u;
    if (!standard && !early) Raise(kVYFPXErrBadFile);

    GetCLSID(&fClassID, h + 8);
    fMinorVersion = GetLittleEndianWORD(h + 24);
    fDllVersion = GetLittleEndianWORD(h + 26);
    fByteOrder = GetLittleEndianWORD(h + 28);
    fSectorShift = GetLittleEndianWORD(h + 30);
    fMiniSectorShift = GetLittleEndianWORD(h + 32);
    std::memcpy(fReserved, h + 34, sizeof fReserved);
    fNumFATSectors = FPXShlb_GetLittleEndianULONG(h + 44);
    fFirstDirSector = FPXShlb_GetLittleEndianULONG(h + 48);
    fTransactionSignature = FPXShlb_GetLittleEndianULONG(h + 52);
    fMiniStreamCutoff = FPXShlb_GetLittleEndianULONG(h + 56);
    fFirstMiniFATSector = FPXShlb_GetLittleEndianULONG(h + 60);
    fNumMiniFATSectors = FPXShlb_GetLittleEndianULONG(h + 64);
    fFirstDIFATSector = FPXShlb_GetLittleEndianULONG(h + 68);
    fNumDIFATSectors = FPXShlb_GetLittleEndianULONG(h + 72);
    // 512- and 4096-byte sectors are the two the format has; any other shift is a damaged header.
    if (fSectorShift != 9 && fSectorShift != 12) Raise(kVYFPXErrBadFile);
    fSectorSize = 1u << fSectorShift;
    // A shift of 32 or more would be undefined, so the size becomes 0 instead. The file still
    // opens, and a read from a mini stream then returns kVYStorageErrDivisionGuard.
    fMiniSectorSize = fMiniSectorShift < 32 ? 1u << fMiniSectorShift : 0;
    fEntriesPerSector = fSectorSize / kVYCFDirEntrySize;
    // The smaller count keeps the loop inside both the array and the header. Slots past
    // fNumFATSectors are not consulted later, because LoadFat refuses an index beyond the FAT
    // sectors held.
    const UInt32 headerEntries = std::min(fNumFATSectors, kVYCFHeaderFATEntries);
    for (UInt32 i = 0; i < headerEntries; ++i) fHeaderFAT[i] = FPXShlb_GetLittleEndianULONG(h + 76 + 4 * i);
    // Frees the buffer h points into, so header fields have to be read above this line.
    header.reset();

    (void)fSpooler->SetBlocks(fSectorShift);  // a spooler that cannot serve the sectors refuses every read

    _FPXDirEntry root;
    // The root is entry 0, in the first directory sector, so this takes no chain step and works
    // although the FAT has not been sized yet. Its start sector and size describe the mini stream,
    // the container for the data of small streams.
    GetDirEntry(root, 0);
    fMiniStreamStart = root.startSector;
    fMiniStreamSize = root.size;

    // FAT, DIFAT and mini FAT sectors are arrays of 4-byte numbers: 128 in a 512-byte sector, 1024
    // in a 4096-byte one.
    const UInt32 e = fSectorSize / 4;
    if (fNumDIFATSectors != 0) {
        if (static_cast<uint64_t>(fNumDIFATSectors) * fSectorSize > 0xFFFFFFFFu) Raise(kVYFPXErrBadFile);
        // Grown sector by sector, so a count the file cannot back fails at its first missing sector rather
        // than sizing an allocation; a chain that comes back on itself is damage.
        std::unordered_set<UInt32> seen;
        UInt32 sector = fFirstDIFATSector;
        for (UInt32 i = 0; i < fNumDIFATSectors; ++i) {
            if (sector >= kFirstMarker || !seen.insert(sector).second) Raise(kVYFPXErrBadFile);
            const unsigned char* bytes = GetSectorByte(sector);
            // The last number in a DIFAT sector links to the next DIFAT sector and is not a FAT
            // location, so a 512-byte sector adds 127 entries, not 128.
            for (UInt32 j = 0; j + 1 < e; ++j) fDIFAT.push_back(FPXShlb_GetLittleEndianULONG(bytes + 4 * j));
            sector = FPXShlb_GetLittleEndianULONG(bytes + fSectorSize - 4);
        }
    }
    if (fNumFATSectors != 0) {
        if (static_cast<uint64_t>(fNumFATSectors) * fSectorSize > 0xFFFFFFFFu) Raise(kVYFPXErrBadFile);
        // Room only for the FAT sectors the header and the DIFAT can locate; the others raise when asked for.
        const uint64_t locatable = kVYCFHeaderFATEntries + static_cast<uint64_t>(fDIFAT.size());
        // With 109 header slots and one 512-byte DIFAT sector, 109 + 127 = 236 FAT sectors can be
        // located. A header claiming 200 gets room for 200; one claiming 5000 gets room for 236.
        const UInt32 held = static_cast<UInt32>(std::min<uint64_t>(fNumFATSectors, locatable));
        // The flags are needed because 0 is also a valid sector number: a zero in fFAT means
        // nothing until its FAT sector is marked as loaded.
        fFATLoaded.assign(held, 0);
        fFAT.assign(static_cast<size_t>(held) * e, 0);
    }
    // The mini FAT is loaded whole, unlike the FAT. This has to come after the FAT is sized, since
    // its own sectors are chained through the FAT.
    if (fNumMiniFATSectors != 0) {
        if (static_cast<uint64_t>(fNumMiniFATSectors) * fSectorSize >= 0x80000000u) Raise(kVYFPXErrBadFile);
        std::unordered_set<UInt32> seen;
        UInt32 sector = fFirstMiniFATSector;
        for (UInt32 i = 0; i < fNumMiniFATSectors; ++i) {
            if (sector >= kFirstMarker || !seen.insert(sector).second) Raise(kVYFPXErrBadFile);
            const unsigned char* bytes = GetSectorByte(sector);
            for (UInt32 j = 0; j < e; ++j) fMiniFAT.push_back(FPXShlb_GetLittleEndianULONG(bytes + 4 * j));
            // Stepping may load a FAT sector and replace the cached bytes, so it comes after the
            // copy above. The last sector is not stepped from, so its link does not matter.
            if (i + 1 < fNumMiniFATSectors) sector = GetNextSECTinChain(sector);
        }
    }
}

TMS_OLEHeader::~TMS_OLEHeader() = default;

// Each storage and stream adds a reference when built and drops it when destroyed, so the last one
// to go deletes the header object. A count already at 0 is left alone.
void TMS_OLEHeader::Release() {
    if (fRefCount > 0 && --fRefCount == 0) delete this;
}

void TMS_OLEHeader::ResetSectorCache() {
    fCachedSector = 0;
    // The null pointer is what marks the cache as empty; sector 0 is a real sector, so the number
    // alone could not.
    fCachedBytes = nullptr;
}

// Returns memory obtained from the spooler, not a copy. Callers must not free it, and must finish
// with it before asking for another sector.
unsigned char* TMS_OLEHeader::GetSectorByte(UInt32 sector) {
    if (fCachedBytes && sector == fCachedSector) return fCachedBytes;
    unsigned char* bytes = nullptr;
    const VYStatus err = fSpooler->ReadSECT(&bytes, sector);
    // A failed read may have reused the memory the cache pointed at.
    if (err != kErrNone) {
        ResetSectorCache();
        Raise(err);
    }
    if (!bytes) {
        ResetSectorCache();
        Raise(kVYFPXErrBadFile);
    }
    fCachedSector = sector;
    fCachedBytes = bytes;
    return bytes;
}

// The header's slots come first and the DIFAT continues the numbering: with 109 header slots,
// index 109 is fDIFAT[0].
UInt32 TMS_OLEHeader::LocateFATSector(UInt32 index) const {
    if (index < kVYCFHeaderFATEntries) return fHeaderFAT[index];
    const UInt32 j = index - kVYCFHeaderFATEntries;
    if (j < fDIFAT.size()) return fDIFAT[j];
    Raise(kVYFPXErrBadFile);
}

Boolean TMS_OLEHeader::LoadFat(UInt32 index) {
    if (fFAT.empty() || fFATLoaded.empty() || index >= fFATLoaded.size()) return 0;
    const unsigned char* bytes = GetSectorByte(LocateFATSector(index));
    const UInt32 e = fSectorSize / 4;
    UInt32* to = fFAT.data() + static_cast<size_t>(index) * e;
    for (UInt32 j = 0; j < e; ++j) to[j] = FPXShlb_GetLittleEndianULONG(bytes + 4 * j);
    // Set only after the copy, so a read that raises leaves the FAT sector unloaded and the next
    // request tries again.
    fFATLoaded[index] = 1;
    return 1;
}

Boolean TMS_OLEHeader::IsFatLoaded(UInt32 index) const {
    return index < fFATLoaded.size() && fFATLoaded[index] ? 1 : 0;
}

// Returns the raw link, which may be a marker, so callers check it before using it as a sector.
// Loads the FAT sector that holds the link when it is first needed.
UInt32 TMS_OLEHeader::GetNextSECTinChain(UInt32 sector) {
    if (fSectorSize < 4) Raise(kVYStorageErrDivisionGuard);
    // sector / (sector size / 4 entries a FAT sector); the sector size is a power of two.
    const UInt32 index = sector >> (fSectorShift - 2);
    // Also catches a marker passed as a sector: the constructor's limit on the FAT size keeps
    // fNumFATSectors far below the index a marker gives.
    if (index >= fNumFATSectors) Raise(kVYStorageErrBadSector);
    if (index >= fFATLoaded.size()) Raise(kVYFPXErrBadFile);  // a FAT sector neither header nor DIFAT locates
    if (!fFATLoaded[index] && !LoadFat(index)) Raise(kVYFPXErrBadFile);
    return fFAT[sector];
}

UInt32 TMS_OLEHeader::GetNextminiSECTinChain(UInt32 miniSector) {
    // The table is complete once the constructor ends, so its size is the only bound needed;
    // markers fall outside it, and an empty mini FAT refuses every number.
    if (miniSector >= fMiniFAT.size()) Raise(kVYFPXErrBadFile);
    return fMiniFAT[miniSector];
}

// Walks from the given start each time and returns a sector that is not a marker, or raises. The
// directory and the mini stream are both reached this way.
UInt32 TMS_OLEHeader::StepChain(UInt32 start, UInt32 steps) {
    // No chain holds more sectors than the FAT has entries: a walk longer than that goes round a loop.
    if (steps >= fFAT.size() && steps > 0) Raise(kVYFPXErrBadFile);
    UInt32 sector = start;
    for (UInt32 i = 0; i < steps; ++i) {
        if (sector >= kFirstMarker) Raise(kVYFPXErrBadFile);
        sector = GetNextSECTinChain(sector);
    }
    // Covers the link reached by the last step, and also a start that is itself a marker when no
    // steps are asked for.
    if (sector >= kFirstMarker) Raise(kVYFPXErrBadFile);
    return sector;
}

void TMS_OLEHeader::GetDirEntry(_FPXDirEntry& entry, UInt32 sid) {
    if (fEntriesPerSector == 0) Raise(kVYStorageErrDivisionGuard);
    // With four entries in a 512-byte sector, sid 5 is one step along the directory chain and
    // second in that sector, at byte 128.
    const UInt32 sector = StepChain(fFirstDirSector, sid / fEntriesPerSector);
    const unsigned char* bytes = GetSectorByte(sector);
    DecodeEntry(bytes + (sid % fEntriesPerSector) * kVYCFDirEntrySize, &entry);
}

// Matches the exact, case-sensitive name and does not rely on how the tree is sorted. The caller's
// entry is written only on a match; a link to an entry beyond the directory chain raises instead
// of returning 0.
Boolean TMS_OLEHeader::FindEntry(_FPXDirEntry& entry, UInt32 sid, const char* name) {
    // The whole sibling tree, each entry's left tree before its right one; every entry is read at most once,
    // so links that come back round end the search.
    std::vector<UInt32> pending{sid};
    std::unordered_set<UInt32> seen;
    _FPXDirEntry e;
    while (!pending.empty()) {
        const UInt32 at = pending.back();
        pending.pop_back();
        if (at == kVYCFNoStream || !seen.insert(at).second) continue;
        GetDirEntry(e, at);
        if (std::strcmp(e.name, name) == 0) {
            entry = e;
            return 1;
        }
        // The right link is pushed first because the stack hands back the last one pushed, so the
        // left tree is visited first.
        pending.push_back(e.rightSibling);
        pending.push_back(e.leftSibling);
    }
    return 0;
}

UInt32 TMS_OLEHeader::GetSIDSECT(UInt32 sid) {
    if (fEntriesPerSector == 0) Raise(kVYStorageErrDivisionGuard);
    return StepChain(fFirstDirSector, sid / fEntriesPerSector);
}

UInt32 TMS_OLEHeader::GetSIDOffset(UInt32 sid) {
    // This call comes first because it also rejects zero entries per sector, which the modulo
    // below depends on.
    const UInt32 sector = GetSIDSECT(sid);
    return kVYCFHeaderSize + (sector << fSectorShift) + (sid % fEntriesPerSector) * kVYCFDirEntrySize;
}

// ---- TMS_OLEStorage ----

TMS_OLEStorage::TMS_OLEStorage(TMS_OLEHeader* header, UInt32 mode, const _FPXDirEntry* entry)
    : fHeader(header), fEntry(*entry), fMode(mode) {
    // The reference keeps the header object alive for as long as this storage exists, so children
    // may outlive the storage that opened them.
    fHeader->AddRef();
}

TMS_OLEStorage::~TMS_OLEStorage() { fHeader->Release(); }

VYStatus TMS_OLEStorage::OpenStream(const char* name, void*, UInt32, UInt32, TMS_OLEStream** out) {
    if (!out) return kVYStorageErrNullPointer;
    *out = nullptr;
    if (!name) return kVYStorageErrNullPointer;
    try {
        _FPXDirEntry e;
        // The search starts at this storage's child link, so only its direct children are found. A
        // storage with no children reports the name as missing.
        if (!fHeader->FindEntry(e, fEntry.child, name)) return kVYStorageErrFileNotFound;
        if (e.type != kVYCFTypeStream) return kVYStorageErrNotAStream;
        // The size decides which table the start sector refers to: with a cutoff of 4096, a
        // 4095-byte stream is read through the mini FAT and a 4096-byte one through the FAT.
        TMS_OLEStream* s = e.size < fHeader->GetMiniStreamCutoff()
                               ? new (std::nothrow) TMS_OLEMiniStream(fHeader, &e)
                               : new (std::nothrow) TMS_OLEStream(fHeader, &e);
        if (!s) return kVYStorageErrNoMemory;
        *out = s;
        return kErrNone;
    } catch (const TMSRaised& r) {
        return r.status;
    } catch (const std::bad_alloc&) {
        // The object itself is allocated without throwing; this handles the containers FindEntry
        // uses for its search.
        return kVYStorageErrNoMemory;
    }
}

VYStatus TMS_OLEStorage::OpenStorage(const char* name, TMS_OLEStorage* priority, UInt32, char**, UInt32,
                                     TMS_OLEStorage** out) {
    if (!out) return kVYStorageErrNullPointer;
    *out = nullptr;
    if (priority) return kVYStorageNotThere;
    if (!name) return kVYStorageErrNullPointer;
    try {
        _FPXDirEntry e;
        if (!fHeader->FindEntry(e, fEntry.child, name)) return kVYStorageNotThere;
        // The child inherits this storage's mode, as the mode argument is ignored. The caller owns
        // the returned object.
        TMS_OLEStorage* s = new (std::nothrow) TMS_OLEStorage(fHeader, fMode, &e);
        if (!s) return kVYStorageErrNoMemory;
        *out = s;
        return kErrNone;
    } catch (const TMSRaised& r) {
        return r.status;
    } catch (const std::bad_alloc&) {
        return kVYStorageErrNoMemory;
    }
}

VYStatus TMS_OLEStorage::Stat(STATSTG* stat, UInt32) {
    if (!stat) return kVYStorageErrNullPointer;
    // No name is handed out, so the caller has no string to free.
    stat->pwcsName = nullptr;
    stat->type = fEntry.type;
    stat->mtime = fEntry.modifyTime;
    stat->ctime = fEntry.createTime;
    stat->atime = fEntry.accessTime;
    stat->grfMode = fMode;
    stat->clsid = fEntry.clsid;
    stat->reserved = 0;
    return kErrNone;
}

// Makes the next sector request go to the spooler even if it names the sector fetched last.
void TMS_OLEStorage::ResetHeader() { fHeader->ResetSectorCache(); }

// ---- TMS_OLEStream ----

TMS_OLEStream::TMS_OLEStream(TMS_OLEHeader* header, const _FPXDirEntry* entry)
    : fHeader(header), fSize(entry->size), fEntry(*entry), fCursorSector(entry->startSector) {
    fHeader->AddRef();
}

TMS_OLEStream::~TMS_OLEStream() { fHeader->Release(); }

VYStatus TMS_OLEStream::Seek(SInt64 offset, UInt32 origin, UInt32* newPosition) {
    SInt64 to;
    if (origin == 0) {
        to = offset;
    } else if (origin == 1) {
        to = static_cast<SInt64>(fPosition) + offset;
    } else if (origin == 2) {
        return kErrParam;  // from the end: not offered
    } else {
        return kVYStorageNotThere;
    }
    if (to < 0 || to > 0xFFFFFFFFll) return kVYStorageNotThere;
    // The position is stored before the end check: in a 100-byte stream, seeking to 100 returns
    // kVYStorageNotThere and leaves newPosition untouched, but the stream now stands at 100.
    fPosition = static_cast<UInt32>(to);
    if (fPosition >= fSize) return kVYStorageNotThere;
    if (newPosition) *newPosition = fPosition;
    return kErrNone;
}

VYStatus TMS_OLEStream::GetLengthInBytes(UInt32* length) {
    if (!length) return kVYStorageErrNullPointer;
    *length = fSize;
    return kErrNone;
}

// ReadRaising reaches the data only through these four calls. TMS_OLEMiniStream has its own
// versions of the first three, which lets one copy loop serve both kinds of stream.
UInt32 TMS_OLEStream::GetNextSECTinChain(UInt32 sector) { return fHeader->GetNextSECTinChain(sector); }
unsigned char* TMS_OLEStream::GetSectorByte(UInt32 sector) { return fHeader->GetSectorByte(sector); }
UInt32 TMS_OLEStream::GetSectorSize() { return fHeader->GetSectorSize(); }
const unsigned char* TMS_OLEStream::GetSectorRun(UInt32 first, UInt32 count) {
    return fHeader->GetSectorRun(first, count);
}

VYStatus TMS_OLEStream::Read(void* buffer, UInt32 count, UInt32* read) {
    try {
        return ReadRaising(static_cast<unsigned char*>(buffer), count, read);
    } catch (const TMSRaised& r) {
        // After a raise the position has not moved and read is not set, though part of the buffer
        // may be filled. If the cursor has already passed the position, the next read starts again
        // from the first sector.
        return r.status;
    }
}

VYStatus TMS_OLEStream::ReadRaising(unsigned char* buffer, UInt32 count, UInt32* read) {
    const UInt32 s = GetSectorSize();
    if (s == 0) return kVYStorageErrDivisionGuard;
    // A read that would cross the end is refused whole, not shortened: at position 900 of 1000
    // bytes, asking for 200 copies nothing. The sum is 64-bit so that it cannot wrap.
    if (static_cast<uint64_t>(fPosition) + count > fSize) return kVYStorageNotThere;
    if (count == 0) {
        if (read) *read = 0;
        return kErrNone;
    }
    if (!buffer) return kVYStorageErrNullPointer;
    // From the cursor when the position lies at or past it, else from the stream's first sector.
    UInt32 sector = fEntry.startSector, base = 0;
    // The cursor pairs a sector with the stream offset of its first byte, which saves sequential
    // reads from walking the chain again. With 512-byte sectors, position 1500 and cursor offset
    // 512, one step is needed.
    if (fPosition >= fCursorOffset) {
        sector = fCursorSector;
        base = fCursorOffset;
    }
    const UInt32 steps = (fPosition - base) / s;
    if (sector == kVYCFEndOfChain) return kVYStorageNotThere;
    for (UInt32 i = 0; i < steps; ++i) {
        sector = GetNextSECTinChain(sector);
        if (sector == kVYCFEndOfChain) return kVYStorageNotThere;
    }
    // Position 1500 is 476 bytes into its sector, so at most 36 bytes come from it, and the cursor
    // offset becomes 1024.
    const UInt32 inSector = fPosition % s;
    UInt32 copied = std::min(count, s - inSector);
    std::memcpy(buffer, GetSectorByte(sector) + inSector, copied);
    fCursorOffset = fPosition - inSector;
    fCursorSector = sector;
    // The link is followed only if more bytes are needed, so a read ending in this sector never
    // depends on what comes after it.
    UInt32 next = copied < count ? GetNextSECTinChain(sector) : kVYCFEndOfChain;
    while (copied < count && next != kVYCFEndOfChain) {
        // Sectors that follow one another in the chain and in the file are copied at once when the spooler
        // holds them together in memory; the chain is still stepped sector by sector.
        UInt32 run = 1, last = next, after = kVYCFEndOfChain;
        // Rounded up to count a partly used last sector. Asking for 1100 bytes at position 1500
        // leaves 1064 after the first 36, so three sectors are wanted.
        const UInt32 wanted = (count - copied + s - 1) / s;
        while (run < wanted) {
            after = GetNextSECTinChain(last);
            // If the chain goes 20, 21, 40, the run stops at two sectors with after holding 40,
            // which becomes next for the following pass.
            if (after != last + 1) break;
            last = after;
            ++run;
            // Cleared because this link is now part of the run; after keeps a link only when the
            // run broke on it.
            after = kVYCFEndOfChain;
        }
        if (run == wanted && copied + run * static_cast<uint64_t>(s) >= count) after = kVYCFEndOfChain;
        const unsigned char* together = run > 1 ? GetSectorRun(next, run) : nullptr;
        if (together) {
            const UInt32 n = static_cast<UInt32>(std::min<uint64_t>(count - copied, static_cast<uint64_t>(run) * s));
            std::memcpy(buffer + copied, together, n);
            copied += n;
            // Moves the cursor to the start of the run's last sector, not past it, so a later read
            // that begins in that sector needs no step.
            fCursorOffset += (run - 1) * s + s;
            fCursorSector = last;
            sector = last;
        } else {
            for (UInt32 k = 0; k < run && copied < count; ++k) {
                const UInt32 at = next + k;
                const UInt32 n = std::min(count - copied, s);
                std::memcpy(buffer + copied, GetSectorByte(at), n);
                fCursorOffset += s;
                fCursorSector = at;
                sector = at;
                copied += n;
            }
        }
        if (copied >= count) break;
        // The sector after the run: already stepped to when the run ended early, else stepped now.
        next = after != kVYCFEndOfChain || run < wanted ? after : GetNextSECTinChain(sector);
    }
    // If the chain ends after the first sector was copied, the loop stops early and the call still
    // returns kErrNone, so read can be less than count and the position advances by that smaller
    // amount.
    fPosition += copied;
    if (read) *read = copied;
    return kErrNone;
}

// ---- TMS_OLEMiniStream ----

TMS_OLEMiniStream::TMS_OLEMiniStream(TMS_OLEHeader* header, const _FPXDirEntry* entry)
    : TMS_OLEStream(header, entry) {}

UInt32 TMS_OLEMiniStream::GetNextSECTinChain(UInt32 miniSector) {
    return fHeader->GetNextminiSECTinChain(miniSector);
}

UInt32 TMS_OLEMiniStream::GetSectorSize() { return fHeader->GetMiniSectorSize(); }

// Maps a mini sector to its place in an ordinary sector. With 64-byte mini sectors in 512-byte
// sectors, k is 8, so mini sector 19 is two steps along the mini stream's chain, at byte 192 of
// that sector.
unsigned char* TMS_OLEMiniStream::GetSectorByte(UInt32 miniSector) {
    const UInt32 mini = fHeader->GetMiniSectorSize();
    if (mini == 0) Raise(kVYStorageErrDivisionGuard);
    const UInt32 k = fHeader->GetSectorSize() / mini;
    // Zero here means the header declares mini sectors larger than sectors, and the divisions by k
    // below would fail.
    if (k == 0) Raise(kVYStorageErrDivisionGuard);
    // A mini sector the mini stream does not reach.
    if (static_cast<uint64_t>(miniSector) * mini >= fHeader->GetMiniStreamSize()) Raise(kVYFPXErrBadFile);
    const UInt32 sector = fHeader->StepChain(fHeader->GetMiniStreamStart(), miniSector / k);
    return fHeader->GetSectorByte(sector) + (miniSector % k) * mini;
}

// ---- Opening ----

VYStatus OpenRootOLEStorageBySpooler(TBasicSpooler** spooler, TMS_OLEStorage** root) {
    if (!root) return kErrParam;
    *root = nullptr;
    if (!spooler) return kErrParam;
    // Ownership moves here: on failure from this point the spooler is destroyed and the caller's
    // pointer stays null. On success the pointer is put back for use only, since the header object
    // owns the spooler.
    TBasicSpooler* owned = *spooler;
    *spooler = nullptr;
    TMS_OLEHeader* header = nullptr;
    try {
        header = new (std::nothrow) TMS_OLEHeader(owned);  // owns the spooler once built, even when it raises
        if (!header) {
            delete owned;
            return kErrMemFull;
        }
        _FPXDirEntry entry;
        header->GetDirEntry(entry, 0);
        // The storage takes the first reference to the header object. Until then nothing else
        // holds it, so the failure paths delete it directly instead of calling Release.
        TMS_OLEStorage* storage = new (std::nothrow) TMS_OLEStorage(header, kVYCFRootAccessMode, &entry);
        if (!storage) {
            delete header;
            return kErrMemFull;
        }
        *root = storage;
        *spooler = owned;
        return kErrNone;
    } catch (const TMSRaised& r) {
        // When the constructor itself raised, header is still null and this does nothing.
        delete header;
        return r.status;
    } catch (const std::bad_alloc&) {
        delete header;
        return kErrMemFull;
    }
}
