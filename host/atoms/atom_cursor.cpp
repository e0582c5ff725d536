/*
 * Reads big-endian atoms out of memory, a handle or a file through one bounded interface. Each
 * source checks a read against its current size, ReadAtomHeader turns 8 or 16 bytes into a
 * resolved header that fits its enclosing range, and a cursor steps from one header's end to the
 * next. Descending gives a new cursor one level deeper over the payload, and the old one keeps its
 * place. A cursor keeps its first walking error, so a loop over Next must be followed by a look at
 * Error().
 */
#include "host/atoms/atom_cursor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// [offset, offset + len) inside [0, size), without overflow.
bool RangeInside(uint64_t offset, uint64_t len, uint64_t size) {
    // The sum offset + len could wrap: offset 8 with len 2^64 - 4 gives 4 and would pass. Once
    // offset <= size holds, size - offset cannot wrap.
    return offset <= size && len <= size - offset;
}

}  // namespace

VYStatus MemoryAtomSource::ReadAt(uint64_t offset, void* dst, size_t len) const {
    if (!RangeInside(offset, len, size_)) return kErrBadPublicMovieAtom;
    if (len) std::memcpy(dst, data_ + offset, len);
    return kErrNone;
}

uint64_t HandleAtomSource::Size() const {
    // A null handle or an empty master pointer counts as size 0, so a read of one byte or more
    // fails the range check before the block is touched.
    if (!handle_ || !*handle_) return 0;
    ::Size s = GetHandleSize(handle_);
    return s > 0 ? static_cast<uint64_t>(s) : 0;
}

VYStatus HandleAtomSource::ReadAt(uint64_t offset, void* dst, size_t len) const {
    if (!RangeInside(offset, len, Size())) return kErrBadPublicMovieAtom;
    if (len) std::memcpy(dst, *handle_ + offset, len);
    return kErrNone;
}

const uint8_t* HandleAtomSource::Data() const {
    return handle_ ? reinterpret_cast<const uint8_t*>(*handle_) : nullptr;
}

FileAtomSource::~FileAtomSource() {
    Close();
}

VYStatus FileAtomSource::Open(const char* path) {
    Close();
    if (!path) return kErrParam;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
            case ENOENT:
                return kErrFileNotFound;
            case EACCES:
            case EPERM:
                return kErrPermission;
            case ENOTDIR:
                return kErrDirNotFound;
            default:
                return kErrIO;
        }
    }
    struct stat st;
    // A directory can be opened read-only too, and a pipe has no fixed size, so anything but a
    // regular file is turned away here and the descriptor closed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kErrIO;
    }
    fd_ = fd;
    // The size is taken once, at open. Bytes appended later stay out of range.
    size_ = static_cast<uint64_t>(st.st_size);
    return kErrNone;
}

void FileAtomSource::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

VYStatus FileAtomSource::ReadAt(uint64_t offset, void* dst, size_t len) const {
    if (fd_ < 0) return kErrFileNotOpen;
    if (!RangeInside(offset, len, size_)) return kErrBadPublicMovieAtom;
    uint8_t* p = static_cast<uint8_t*>(dst);
    // pread may return less than asked: of 100 bytes, 60 may arrive, and the next turn asks for 40
    // at offset + 60. After an error dst may be partly filled.
    while (len) {
        ssize_t n = ::pread(fd_, p, len, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return kErrIO;
        }
        if (n == 0) return kErrEOF;  // the file shrank under us
        p += n;
        len -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return kErrNone;
}

VYStatus ReadAtomHeader(const AtomSource& source, uint64_t offset, uint64_t limit, AtomHeader* out) {
    // The order matters: limit - offset is taken only when offset <= limit is known, so it cannot
    // wrap.
    if (limit > source.Size() || offset > limit || limit - offset < kAtomHeaderSize)
        return kErrBadPublicMovieAtom;
    const uint64_t room = limit - offset;
    uint8_t b[kAtomExtendedHeaderSize];
    // Just the 8 common bytes are read first, since a small atom may be the last thing in the
    // range and 16 bytes would overrun it.
    if (VYStatus err = source.ReadAt(offset, b, kAtomHeaderSize)) return err;
    AtomHeader h;
    h.offset = offset;
    h.type = LoadBE32(b + 4);
    uint64_t size = LoadBE32(b);
    h.headerSize = kAtomHeaderSize;
    if (size == 1) {
        if (room < kAtomExtendedHeaderSize) return kErrBadPublicMovieAtom;
        if (VYStatus err = source.ReadAt(offset + kAtomHeaderSize, b + kAtomHeaderSize, 8)) return err;
        size = LoadBE64(b + kAtomHeaderSize);
        h.headerSize = kAtomExtendedHeaderSize;
        h.extendedSize = true;
    } else if (size == 0) {
        // Size 0 is made explicit here: an atom at 40 in a range ending at 100 gets size 60.
        size = room;
        h.toEnd = true;
    }
    // This keeps PayloadSize() from wrapping and End() within limit, and makes a walk move at
    // least 8 bytes per atom. A size field of 5 fails, as does a 64-bit size of 12, below its
    // 16-byte header.
    if (size < h.headerSize || size > room) return kErrBadPublicMovieAtom;
    h.size = size;
    *out = h;
    return kErrNone;
}

AtomCursor::AtomCursor(const AtomSource& source) : AtomCursor(source, 0, source.Size(), 0) {}

AtomCursor::AtomCursor(const AtomSource& source, uint64_t begin, uint64_t end, unsigned depth)
    : source_(&source), begin_(begin), pos_(begin), end_(end), depth_(depth) {
    const uint64_t size = source.Size();
    if (begin > end || end > size || depth > kMaxAtomDepth) {
        // The error is stored now and reported by the first Next(). The positions are still
        // clipped: 120 to 200 in a 100-byte source becomes the empty range at 100.
        error_ = kErrBadPublicMovieAtom;
        end_ = end > size ? size : end;
        if (begin_ > end_) begin_ = end_;
        pos_ = end_;
    }
}

bool AtomCursor::Next(AtomHeader* out) {
    if (error_ || pos_ >= end_) return false;
    const uint64_t room = end_ - pos_;
    if (room < kAtomHeaderSize) {
        uint8_t tail[kAtomHeaderSize] = {};
        if (VYStatus err = source_->ReadAt(pos_, tail, static_cast<size_t>(room))) {
            error_ = err;
            return false;
        }
        for (uint64_t i = 0; i < room; ++i) {
            if (tail[i]) {
                error_ = kErrBadPublicMovieAtom;
                return false;
            }
        }
        pos_ = end_;
        return false;
    }
    AtomHeader h;
    if (VYStatus err = ReadAtomHeader(*source_, pos_, end_, &h)) {
        error_ = err;
        return false;
    }
    h.depth = depth_;
    // Moving to the atom's end skips its children too, so one cursor sees siblings only.
    pos_ = h.End();
    *out = h;
    return true;
}

VYStatus AtomCursor::Find(OSType type, AtomHeader* out) {
    AtomHeader h;
    while (Next(&h)) {
        if (h.type == type) {
            *out = h;
            return kErrNone;
        }
    }
    // Next returns false both at a clean end and on bad bytes, and the stored error tells them
    // apart. Either way the cursor does not go back, so an earlier atom needs a fresh cursor.
    return error_ ? error_ : kErrAtomNotFound;
}

AtomCursor AtomCursor::Enter(const AtomHeader& parent) const {
    return EnterAt(parent, 0);
}

AtomCursor AtomCursor::EnterAt(const AtomHeader& parent, uint64_t payloadOffset) const {
    const uint64_t size = source_->Size();
    // headerSize is compared first because PayloadSize() subtracts it. The new depth counts from
    // this cursor, not from parent.depth.
    bool ok = parent.headerSize <= parent.size && RangeInside(parent.offset, parent.size, size) &&
              payloadOffset <= parent.PayloadSize() && depth_ < kMaxAtomDepth;
    if (!ok) {
        // The empty range 0 to 0 is valid in itself, so the error is set by hand, and the caller
        // meets it at Next() or Error().
        AtomCursor bad(*source_, 0, 0, depth_);
        bad.error_ = kErrBadPublicMovieAtom;
        return bad;
    }
    return AtomCursor(*source_, parent.PayloadOffset() + payloadOffset, parent.End(), depth_ + 1);
}

VYStatus AtomCursor::ReadPayload(const AtomHeader& atom, uint64_t payloadOffset, void* dst, size_t len) const {
    if (atom.headerSize > atom.size || !RangeInside(payloadOffset, len, atom.PayloadSize()) ||
        !RangeInside(atom.offset, atom.size, source_->Size()))
        return kErrBadPublicMovieAtom;
    return source_->ReadAt(atom.PayloadOffset() + payloadOffset, dst, len);
}

VYStatus AtomCursor::ReadPayloadBE16(const AtomHeader& atom, uint64_t payloadOffset, uint16_t* value) const {
    uint8_t b[2];
    if (VYStatus err = ReadPayload(atom, payloadOffset, b, sizeof b)) return err;
    *value = LoadBE16(b);
    return kErrNone;
}

VYStatus AtomCursor::ReadPayloadBE32(const AtomHeader& atom, uint64_t payloadOffset, uint32_t* value) const {
    uint8_t b[4];
    if (VYStatus err = ReadPayload(atom, payloadOffset, b, sizeof b)) return err;
    *value = LoadBE32(b);
    return kErrNone;
}

VYStatus AtomCursor::ReadPayloadBE64(const AtomHeader& atom, uint64_t payloadOffset, uint64_t* value) const {
    uint8_t b[8];
    if (VYStatus err = ReadPayload(atom, payloadOffset, b, sizeof b)) return err;
    *value = LoadBE64(b);
    return kErrNone;
}

VYStatus AtomCursor::ReadPayloadAll(const AtomHeader& atom, std::vector<uint8_t>* out) const {
    // The atom must lie inside the source before the vector grows, so a false size cannot ask for
    // more memory than the source has bytes.
    if (atom.headerSize > atom.size || !RangeInside(atom.offset, atom.size, source_->Size()))
        return kErrBadPublicMovieAtom;
    const uint64_t n = atom.PayloadSize();
    if (n > SIZE_MAX) return kErrMemFull;
    try {
        out->resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return n ? source_->ReadAt(atom.PayloadOffset(), out->data(), static_cast<size_t>(n)) : kErrNone;
}
