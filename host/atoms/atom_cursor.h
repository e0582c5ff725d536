// Bounded walking of big-endian atoms, the layout of every movie file.
//
// An atom is a 32-bit size (counting its own header), a four-char type, then its payload.
// Size 1 means a 64-bit size follows the type (a 16-byte header); size 0 means the atom
// runs to the end of the range that encloses it. Nothing read from the bytes is trusted:
// a size below its header or past the enclosing range is malformed (kErrBadPublicMovieAtom),
// and no read ever leaves the source, whatever the bytes say.
//
// Typical walk of a movie file:
//
//     FileAtomSource file;
//     if (VYStatus err = file.Open(path)) return err;
//     AtomCursor top(file);                       // the whole file
//     AtomHeader moov;
//     if (VYStatus err = top.Find(FourCC("moov"), &moov)) return err;   // kErrAtomNotFound if absent
//     AtomCursor children = top.Enter(moov);      // the atoms inside 'moov'
//     AtomHeader h;
//     while (children.Next(&h)) {
//         if (h.type == FourCC("mvhd")) {
//             uint8_t buf[100];
//             if (VYStatus err = children.ReadPayload(h, 0, buf, 4)) return err;
//             ...
//         }
//     }
//     if (children.Error()) return children.Error();   // a malformed child stops the walk
//
// 'uuid' atoms get no special treatment: their 16-byte extended type is the start of the payload.
//
// Offsets are absolute positions in the source, so a header found by one cursor can be
// entered, read or handed on to anything that reads the same source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/types.h"

// Nesting bound for every atom walk: deep enough for any real movie (a sample description
// inside 'stbl' sits at depth 7) and for nested atom containers, small enough that hostile
// input cannot exhaust the stack of a recursive reader.
inline constexpr unsigned kMaxAtomDepth = 64;

inline constexpr uint32_t kAtomHeaderSize = 8;
inline constexpr uint32_t kAtomExtendedHeaderSize = 16;  // size 1 + 64-bit size

// Where atom bytes come from. Reads are absolute and must stay inside [0, Size()).
class AtomSource {
  public:
    virtual ~AtomSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly len bytes at offset. Returns kErrBadPublicMovieAtom for a range outside
    // the source, or the I/O status of the underlying read.
    virtual VYStatus ReadAt(uint64_t offset, void* dst, size_t len) const = 0;
    // The source's bytes when they are in memory (for zero-copy readers), else null.
    virtual const uint8_t* Data() const { return nullptr; }
};

// A plain block of memory, which the caller keeps alive and unchanged while it is read.
class MemoryAtomSource final : public AtomSource {
  public:
    MemoryAtomSource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    uint64_t Size() const override { return size_; }
    VYStatus ReadAt(uint64_t offset, void* dst, size_t len) const override;
    const uint8_t* Data() const override { return data_; }

  private:
    const uint8_t* data_;
    size_t size_;
};

// The bytes of a handle. The block is looked up on every read, so the handle may move or be
// resized between reads; a read past its current size fails cleanly.
class HandleAtomSource final : public AtomSource {
  public:
    explicit HandleAtomSource(Handle h) : handle_(h) {}
    uint64_t Size() const override;
    VYStatus ReadAt(uint64_t offset, void* dst, size_t len) const override;
    const uint8_t* Data() const override;

  private:
    Handle handle_;
};

// A file read with pread, so several cursors may share one source from several threads.
class FileAtomSource final : public AtomSource {
  public:
    FileAtomSource() = default;
    ~FileAtomSource() override;
    FileAtomSource(const FileAtomSource&) = delete;
    FileAtomSource& operator=(const FileAtomSource&) = delete;

    // Opens the file read-only: kErrFileNotFound, kErrPermission or kErrIO on failure.
    VYStatus Open(const char* path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    uint64_t Size() const override { return size_; }
    VYStatus ReadAt(uint64_t offset, void* dst, size_t len) const override;  // short read: kErrEOF

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// One atom's header, as found by a cursor. All positions are absolute in the source.
struct AtomHeader {
    OSType type = 0;
    uint64_t offset = 0;        // first byte of the atom (its size field)
    uint64_t size = 0;          // whole atom, header included, as resolved (size 0 made explicit)
    uint32_t headerSize = 0;    // 8, or 16 when the 64-bit size form is used
    bool extendedSize = false;  // the file used size 1 + a 64-bit size
    bool toEnd = false;         // the file used size 0: the atom runs to the end of its parent
    unsigned depth = 0;         // 0 for atoms of the cursor's top range

    uint64_t PayloadOffset() const { return offset + headerSize; }
    uint64_t PayloadSize() const { return size - headerSize; }
    uint64_t End() const { return offset + size; }
};

// Walks the atoms laid end to end in one range of a source. Cheap to copy.
class AtomCursor {
  public:
    // The whole source.
    explicit AtomCursor(const AtomSource& source);
    // [begin, end) of the source; a range outside the source is clipped to it and the first
    // Next() reports kErrBadPublicMovieAtom.
    AtomCursor(const AtomSource& source, uint64_t begin, uint64_t end, unsigned depth = 0);

    // Reads the next header into *out and moves past the atom. Returns false at the end of
    // the range or on malformed bytes; Error() then tells which (kErrNone at a clean end). Once
    // an error has been seen every later call returns false with the same error.
    // A tail of fewer than 8 bytes that are all zero ends the range cleanly: older writers
    // close some lists with a 32-bit zero.
    bool Next(AtomHeader* out);
    VYStatus Error() const { return error_; }

    // First atom of the given type from the current position on (the cursor stops just past
    // it). kErrAtomNotFound when the range ends without one, or the malformed-atom status.
    VYStatus Find(OSType type, AtomHeader* out);

    // A cursor over the children of an atom (its payload), one level deeper. When that would
    // pass kMaxAtomDepth, or the header does not lie inside this cursor's range, the returned
    // cursor's first Next() fails with kErrBadPublicMovieAtom.
    AtomCursor Enter(const AtomHeader& parent) const;
    // A cursor over a part of an atom's payload, from payloadOffset on (for atoms whose
    // children follow some fixed fields, such as 'stsd' after its version and count).
    AtomCursor EnterAt(const AtomHeader& parent, uint64_t payloadOffset) const;

    // Bounded reads from an atom's payload: [payloadOffset, payloadOffset + len) must lie in
    // the payload, else kErrBadPublicMovieAtom and nothing is read.
    VYStatus ReadPayload(const AtomHeader& atom, uint64_t payloadOffset, void* dst, size_t len) const;
    VYStatus ReadPayloadBE16(const AtomHeader& atom, uint64_t payloadOffset, uint16_t* value) const;
    VYStatus ReadPayloadBE32(const AtomHeader& atom, uint64_t payloadOffset, uint32_t* value) const;
    VYStatus ReadPayloadBE64(const AtomHeader& atom, uint64_t payloadOffset, uint64_t* value) const;
    // The whole payload, into a vector (checked against the source's size first).
    VYStatus ReadPayloadAll(const AtomHeader& atom, std::vector<uint8_t>* out) const;

    const AtomSource& Source() const { return *source_; }
    uint64_t Position() const { return pos_; }
    uint64_t Begin() const { return begin_; }
    uint64_t End() const { return end_; }
    unsigned Depth() const { return depth_; }

  private:
    const AtomSource* source_;
    uint64_t begin_;
    uint64_t pos_;
    uint64_t end_;
    unsigned depth_;
    VYStatus error_ = 0;
};

// Reads one atom header at offset, inside the enclosing range [offset, limit). The same rules
// as AtomCursor::Next, for readers that keep their own position.
VYStatus ReadAtomHeader(const AtomSource& source, uint64_t offset, uint64_t limit, AtomHeader* out);

// True when count entries of entrySize bytes fit in available bytes; divides, never multiplies,
// so a hostile count cannot overflow the check.
constexpr bool AtomTableFits(uint64_t count, uint64_t entrySize, uint64_t available) {
    return entrySize == 0 ? true : count <= available / entrySize;
}
