// The host's atom writer and atom reader, the calls every component uses to write and read
// movie-file atoms ('stbl', 'dinf', media information, sample descriptions, ...).
//
// Writer: an AtomWriter appends to an AtomSink. PutAtomSizeID opens an atom with a provisional
// size, the component stores its fields through MakeRoom + AdvanceAtomWriter (or the Put
// calls), and PatchAtomSize closes it with its final size. Atoms that may pass 4 GiB are opened
// with PutAtomSizeID64 (16-byte header); an ordinary atom that ends up larger is widened in
// place when the sink can insert bytes (a handle can), else PatchAtomSize fails with
// kErrValueTooLargeFor32 (widening moves the atom's contents 8 bytes on: positions remembered
// inside it are then stale). Any nonzero result means the output is incomplete: discard it.
//
// Reader: an AtomReader reads an AtomSource (a handle, a memory block, a file) and keeps a
// byte position. The calls work on the atom at the position; SubLeafAtom enters it. Every
// size read from the bytes is checked against the innermost atom the reader has entered (or
// the reader's range) before it is used, so malformed or hostile bytes give
// kErrBadPublicMovieAtom and never a read outside the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/core/types.h"

// ---------------------------------------------------------------------------------------------
// Sinks

// Where an atom writer's bytes go. Bytes are appended at the end; bytes already written may be
// overwritten (to patch sizes). A sink over a data handler implements the same four calls with
// the handler's write calls; InsertAt is optional (only needed to widen a 32-bit atom header
// after the fact).
class AtomSink {
  public:
    virtual ~AtomSink() = default;
    // Bytes written so far: the position of the next byte.
    virtual uint64_t Size() const = 0;
    // Room for n more bytes at Size(); *where stays valid until the next call on the sink.
    virtual VYStatus Reserve(size_t n, uint8_t** where) = 0;
    // The first n reserved bytes now hold data: Size() grows by n.
    virtual VYStatus Commit(size_t n) = 0;
    // Overwrites n bytes that were already written.
    virtual VYStatus WriteAt(uint64_t offset, const void* src, size_t n) = 0;
    // Inserts n zero bytes at offset, moving what follows. kErrUnimplemented when not possible.
    virtual VYStatus InsertAt(uint64_t offset, size_t n);
};

// Appends to a handle, which always holds exactly the bytes written so far.
class HandleAtomSink final : public AtomSink {
  public:
    // Writing starts at the handle's current end (an empty handle for a fresh output).
    explicit HandleAtomSink(Handle h);
    uint64_t Size() const override { return used_; }
    VYStatus Reserve(size_t n, uint8_t** where) override;
    VYStatus Commit(size_t n) override;
    VYStatus WriteAt(uint64_t offset, const void* src, size_t n) override;
    VYStatus InsertAt(uint64_t offset, size_t n) override;
    Handle GetHandle() const { return handle_; }

  private:
    Handle handle_;
    size_t used_ = 0;
    size_t reserved_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Writer

// The format word of readers and writers: the file form, or the running system's internal
// form, used when atoms only travel between parts of this process. The internal form differs
// only where a writer or reader says so (sample-to-chunk entries, below).
inline constexpr int16_t kAtomFileForm = 0;
inline constexpr int16_t kAtomInternalForm = -1;

struct AtomWriter {
    AtomSink* sink = nullptr;
    int16_t format = kAtomFileForm;
};

// An open atom, as PutAtomSizeID remembers it for PatchAtomSize.
struct AtomMark {
    uint64_t offset = 0;    // position of the atom's size field
    bool extended = false;  // opened with the 16-byte header
};

// Opens an atom: a provisional 32-bit size and the type.
VYStatus PutAtomSizeID(AtomWriter* w, AtomMark* start, OSType type);
// Opens an atom with the 64-bit size form (size 1, type, 64-bit size): for atoms that may pass
// 4 GiB, such as media data.
VYStatus PutAtomSizeID64(AtomWriter* w, AtomMark* start, OSType type);
// Room for byteCount bytes at the writer's position; store them at *where, then advance.
VYStatus MakeRoom(AtomWriter* w, size_t byteCount, Ptr* where);
// The bytes stored at the address MakeRoom gave are now part of the output.
VYStatus AdvanceAtomWriter(AtomWriter* w, size_t byteCount);
// Closes the atom opened at start: writes its final size (see the header comment for 4 GiB).
VYStatus PatchAtomSize(AtomWriter* w, const AtomMark& start);
// A handle's whole content, or byteCount bytes of it (more than it holds: kErrParam).
VYStatus PutSizedHandle(AtomWriter* w, Handle h);
VYStatus PutHandleOfSize(AtomWriter* w, Handle h, Size byteCount);
// Plain bytes and big-endian numbers.
VYStatus PutAtomBytes(AtomWriter* w, const void* data, size_t byteCount);
VYStatus PutAtomBE16(AtomWriter* w, uint16_t v);
VYStatus PutAtomBE32(AtomWriter* w, uint32_t v);
VYStatus PutAtomBE64(AtomWriter* w, uint64_t v);
// A whole leaf atom: header and payload.
VYStatus PutLeafAtom(AtomWriter* w, OSType type, const void* payload, size_t byteCount);
uint64_t AtomWriterPosition(const AtomWriter* w);

// ---------------------------------------------------------------------------------------------
// Reader

struct AtomReader {
    // Reads [begin, end) of the source; the source must outlive the reader. A range outside
    // the source is clipped to it.
    explicit AtomReader(const AtomSource& src);
    AtomReader(const AtomSource& src, uint64_t begin, uint64_t end);

    const AtomSource* source;
    uint64_t position;  // current byte position, absolute in the source; callers may set it
    uint64_t begin;
    uint64_t end;
    int16_t format = kAtomFileForm;

    // The atom data when the source is in memory (else null), and its size.
    const uint8_t* Data() const { return source->Data(); }
    // The end of the innermost entered atom that holds the position (else of the range).
    uint64_t Limit();

    // Entered atoms, innermost last (bounded by kMaxAtomDepth).
    unsigned depth = 0;
    uint64_t enteredStart[kMaxAtomDepth];
    uint64_t enteredEnd[kMaxAtomDepth];
    std::vector<uint8_t> scratch;  // GetLockedFixedSizeAtom's bytes
};

// The header of the atom at the position, checked against Limit(), without moving.
VYStatus PeekAtomHeader(AtomReader* r, AtomHeader* out);
// Enters the atom at the position: *endPosition = its end; the position moves to its payload
// (SubLeafAtom) or stays at its header (SubLeafAtomNoSkip).
VYStatus SubLeafAtom(AtomReader* r, uint64_t* endPosition);
VYStatus SubLeafAtomNoSkip(AtomReader* r, uint64_t* endPosition);
// Type of the atom at the position.
VYStatus GetAtomID(AtomReader* r, OSType* type);
// Moves past the atom at the position.
VYStatus SkipAtom(AtomReader* r);
// The payload of the atom at the position, into a new handle; the position moves past it.
VYStatus GetHandleAtom(AtomReader* r, Handle* result);
// A record that starts with its own 32-bit size (at least 4), into a new handle.
VYStatus GetSizedPublic(AtomReader* r, Handle* result);
// byteCount bytes at the position, into a new handle.
VYStatus GetPublicOfSize(AtomReader* r, Handle* result, uint64_t byteCount);
// The first byteCount payload bytes of the atom at the position (shorter: malformed); *data
// points into the reader and stays valid until its next call. The position moves past the atom.
VYStatus GetLockedFixedSizeAtom(AtomReader* r, size_t byteCount, const uint8_t** data);
VYStatus GetFixedSizeAtom(AtomReader* r, void* dst, size_t byteCount);
// Fixed-size reads at the position, which then moves past them.
VYStatus GetAtomBytes(AtomReader* r, void* dst, size_t byteCount);
VYStatus GetAtomBE16(AtomReader* r, uint16_t* v);
VYStatus GetAtomBE32(AtomReader* r, uint32_t* v);
VYStatus GetAtomBE64(AtomReader* r, uint64_t* v);

// A full atom holding a table: payload = version/flags (u32), entry count (u32), then count
// entries of entrySize bytes. The count is checked against maxCount and, by division, against
// the payload before anything is allocated; a table that does not fit is malformed. A count of
// 0 gives a null handle. The entries stay big-endian. The position moves past the atom.
VYStatus GetFullAtomTable(AtomReader* r, size_t entrySize, uint32_t maxCount, uint32_t* versionFlags,
                       uint32_t* count, Handle* entries);

// The list reader's records. For each child of the atom at the position whose type matches an
// active record, the record's procedure runs with the reader at the child's header and the
// record's reference value; other children are skipped, and the walk always goes on from the
// child's end, whatever the procedure consumed. A procedure's failure ends the walk with its
// status. Afterwards the position is at the end of the walked atom.
using AtomListProc = VYStatus (*)(AtomReader* reader, RefConType refCon);
inline constexpr int16_t kAtomListRecordActive = 0x0001;  // records without it are ignored
inline constexpr int16_t kAtomListFirstOnly = 0x0004;     // later atoms of the type are skipped
struct AtomListRecord {
    OSType type;
    int16_t flags;
    AtomListProc proc;
    RefConType refCon;
};
VYStatus GetAtomList(AtomReader* r, int32_t recordCount, const AtomListRecord* records);

// ---------------------------------------------------------------------------------------------
// 'hdlr'

// The handler atom's fields, in native order. In the file: version/flags, component type,
// subtype, manufacturer, flags, flags mask (big-endian words), then the name.
struct HandlerAtomRecord {
    uint32_t versionFlags = 0;
    OSType componentType = 0;
    OSType componentSubType = 0;
    OSType componentManufacturer = 0;
    uint32_t componentFlags = 0;
    uint32_t componentFlagsMask = 0;
};
inline constexpr uint32_t kHandlerAtomFieldsSize = 24;

// Reads the 'hdlr' atom at the position; the name (a length-prefixed string in movie files, a
// zero-terminated one in some other files) goes into name, when given, as a length-prefixed
// string. The position moves past the atom.
VYStatus GetHandlerAtom(AtomReader* r, HandlerAtomRecord* record, Handle name);
// Writes a 'hdlr' atom; name is a length-prefixed string in a handle (null or empty: no name).
VYStatus PutHandlerAtom(AtomWriter* w, const HandlerAtomRecord& record, Handle name);

// ---------------------------------------------------------------------------------------------
// Sample-to-chunk entries: 12 bytes in files {first chunk, samples per chunk, description
// index}; 16 bytes in the internal form, which also carries each entry's first sample number
// {first sample, first chunk, samples per chunk, description index}. All big-endian.
inline constexpr size_t kSampleToChunkFileEntrySize = 12;
inline constexpr size_t kSampleToChunkInternalEntrySize = 16;
struct SampleToChunkFields {
    uint32_t firstSample;  // 0 in the file form: the reader computes it
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
    uint32_t sampleDescriptionIndex;
};
inline size_t SampleToChunkEntrySize(int16_t format) {
    return format == kAtomInternalForm ? kSampleToChunkInternalEntrySize : kSampleToChunkFileEntrySize;
}
void DecodeSampleToChunkEntry(const uint8_t* entry, int16_t format, SampleToChunkFields* out);
void EncodeSampleToChunkEntry(const SampleToChunkFields& in, int16_t format, uint8_t* entry);
