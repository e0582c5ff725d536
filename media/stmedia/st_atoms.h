// The sample-table atom 'stbl' and the data-reference atoms 'dinf'/'dref': writing a media's
// in-memory sample table into a movie's media-information atom and reading it back, plus the
// small queries that sit beside them (sample-description check, sample information, first
// key sample).
//
// The reader accepts the children of 'stbl' in any order, checks every size and count against
// its atom before anything is allocated, fills the STSampleTable fields and then derives what
// the file does not carry: first sample numbers and a sentinel in the sample-to-chunk table,
// the time table with the composition offsets merged in, and the display bounds. The writer
// emits the children in one fixed order, leaves out empty tables and writes back the
// version/flags word kept from the read, so that flags this system does not interpret survive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/atoms/atoms.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "media/stmedia/st_sample_table.h"

// Largest entry count accepted in any sample-table child.
inline constexpr uint32_t kSTMaxAtomEntries = 16777216;

// Checks one stored sample description: its length and its own leading size. The sizes are
// read big-endian when bigEndian is set. 0, or kErrBadSampleDescription.
VYStatus STSampleDescriptionValidate(const void* bytes, size_t length, bool bigEndian);

// How the reader checks each sample description. The media handler routes this through its
// target (a derived handler may check its own descriptions); kErrBadComponentSelector from the
// callback counts as valid. A null validator uses STSampleDescriptionValidate.
using STDescriptionValidateProc = VYStatus (*)(RefConType refCon, const void* bytes, size_t length,
                                            bool bigEndian);
struct STDescriptionValidator {
    STDescriptionValidateProc proc = nullptr;
    RefConType refCon = 0;
};

// Writes table as an 'stbl' atom at the writer's position. Any failure is returned and the
// output is then incomplete (discard it).
VYStatus STPutSampleTableAtom(AtomWriter* w, Handle table);

// Reads the 'stbl' atom at the reader's position into table, a fresh record from
// STNewSampleTable. On kErrBadPublicMovieAtom (a malformed child) or kErrInvalidMovie (samples
// without a time table, sample-to-chunk table or chunk offsets) the tables read so far stay in
// the record; the caller disposes it. The reader's position ends after the atom on success.
VYStatus STGetSampleTableAtom(AtomReader* r, Handle table, const STDescriptionValidator* validator = nullptr);

// ---------------------------------------------------------------------------------------------
// Data references

// Flag bits of a data-reference entry.
inline constexpr uint32_t kSTDataRefSelfReference = 1u << 0;  // data in the movie's own file; no bytes
inline constexpr uint32_t kSTDataRefPrivateFlag = 1u << 3;    // the running system's own; never written

// One data reference as read from 'dref' (or given by the process for writing). The entry owns
// its data handle. fromFile marks data that came out of file bytes: such an entry must never
// be turned into an in-memory ('hndl', 'ptr ') reference, since its data would then name an
// address chosen by the file; the data-reference container refuses those.
struct STDataRefEntry {
    OSType type = 0;
    uint32_t flags = 0;
    Handle data = nullptr;  // may be null (self references carry no data)
    bool fromFile = false;
};

// The entries of one 'dref', in index order (entry i is entries[i - 1]).
class STDataRefList {
  public:
    STDataRefList() = default;
    ~STDataRefList() { Clear(); }
    STDataRefList(const STDataRefList&) = delete;
    STDataRefList& operator=(const STDataRefList&) = delete;
    STDataRefList(STDataRefList&& other) noexcept;
    STDataRefList& operator=(STDataRefList&& other) noexcept;

    void Clear();  // disposes every entry's data
    // Appends an entry; the list takes the data handle (also on failure).
    VYStatus Add(OSType type, uint32_t flags, Handle data, bool fromFile);

    uint32_t versionFlags = 0;
    std::vector<STDataRefEntry> entries;
};

// Data reference types with a special meaning.
inline constexpr OSType kSTAliasDataRefType = FourCC("alis");
inline constexpr OSType kSTHandleDataRefType = FourCC("hndl");
inline constexpr OSType kSTPointerDataRefType = FourCC("ptr ");
// True for the reference kinds whose data names an address in this process.
inline bool STIsInMemoryDataRefType(OSType type) {
    return type == kSTHandleDataRefType || type == kSTPointerDataRefType;
}

// Writes a 'dinf' atom holding one 'dref' with the list's entries.
VYStatus STPutDataInfoAtom(AtomWriter* w, const STDataRefList& list);

// Reads the 'dinf' atom at the reader's position: its 'dref', in the entry form or the older
// single-alias form. When movieDefault is given (the movie has a default data reference), its
// type and a copy of its data replace every entry's type and data; those entries are then the
// process's own, not the file's. On failure *out is left empty.
VYStatus STGetDataInfoAtom(AtomReader* r, STDataRefList* out, const STDataRefEntry* movieDefault = nullptr);

// ---------------------------------------------------------------------------------------------
// Queries built on the sample-table queries (every inner call goes through q, so a derived
// handler's queries are seen).

struct STSampleInfo {
    uint32_t* chunkNumber = nullptr;
    uint32_t* chunkOffset = nullptr;
    uint32_t* chunkSize = nullptr;
    Handle* descriptionCopy = nullptr;  // a new copy, the caller's to dispose
    uint32_t* descriptionIndex = nullptr;
    uint32_t* indexInChunk = nullptr;  // 0-based
    uint32_t* samplesInChunk = nullptr;
    uint32_t* neighbourChunk = nullptr;  // the next chunk (forward) or the previous one
};
VYStatus STSampleTableGetSampleInfo(STSampleTableQueries& q, uint32_t sample, bool forward,
                                 const STSampleInfo& results);

// The key (sync) sample at or before the sample shown at *displayTime: its display time and
// decode time (either may be null); both -1 when the sync lookup fails.
VYStatus STFindFirstKeySampleDisplayTime(STSampleTableQueries& q, const int64_t* displayTime,
                                      int64_t* keyDisplayTime, int64_t* keyDecodeTime);
// The 32-bit form of the decode-time query: kErrDisplayOffsetsIn32BitCall on a table with
// display offsets, kErrValueDoesNotFit32 for a result beyond 32 bits; -1 on any failure.
VYStatus STFindFirstKeySampleTime(STSampleTableQueries& q, int32_t time, int32_t* keyTime);
