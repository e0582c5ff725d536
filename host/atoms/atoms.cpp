/*
 * Writes and reads atoms in sequence. The writing side appends through a sink: a header goes out
 * with a provisional size, the payload follows, and PatchAtomSize sets the real size from where
 * the output then ends, so nested atoms are closed from the inside out. The reading side keeps one
 * position and a stack of entered atoms, and Limit() bounds the header and byte reads by the
 * innermost atom the position is still in. The readers of whole atoms move the position to the
 * atom's end only on success, so a failed call can be tried again from the same place.
 */
#include "host/atoms/atoms.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

// ---------------------------------------------------------------------------------------------
// Sinks

VYStatus AtomSink::InsertAt(uint64_t, size_t) {
    // The default for sinks that cannot shift bytes already written. PatchAtomSize turns this
    // status into kErrValueTooLargeFor32.
    return kErrUnimplemented;
}

HandleAtomSink::HandleAtomSink(Handle h) : handle_(h) {
    ::Size s = h ? GetHandleSize(h) : 0;
    // Output goes after whatever the handle already holds.
    used_ = s > 0 ? static_cast<size_t>(s) : 0;
}

VYStatus HandleAtomSink::Reserve(size_t n, uint8_t** where) {
    if (!handle_) return kErrNilHandle;
    // Compared by subtraction so that used_ + n cannot overflow the signed Size passed below.
    if (n > static_cast<size_t>(INTPTR_MAX) - used_) return kErrMemFull;
    if (VYStatus err = VYSetHandleSize(handle_, static_cast<::Size>(used_ + n))) return err;
    reserved_ = n;
    *where = reinterpret_cast<uint8_t*>(*handle_) + used_;
    return kErrNone;
}

VYStatus HandleAtomSink::Commit(size_t n) {
    // A commit may be smaller than its reservation but not larger. The reservation is then used
    // up, so further bytes need a new Reserve.
    if (n > reserved_) return kErrParam;
    used_ += n;
    reserved_ = 0;
    // Gives back the unused part: 100 bytes reserved and 60 committed shrinks the handle by 40, so
    // its size again equals the bytes written.
    if (static_cast<size_t>(GetHandleSize(handle_)) != used_)
        return VYSetHandleSize(handle_, static_cast<::Size>(used_));
    return kErrNone;
}

VYStatus HandleAtomSink::WriteAt(uint64_t offset, const void* src, size_t n) {
    if (!handle_) return kErrNilHandle;
    // Overwrites bytes already committed and does not extend the output. The second test
    // subtracts, so a large n cannot wrap past it.
    if (offset > used_ || n > used_ - offset) return kErrParam;
    if (n) std::memcpy(*handle_ + offset, src, n);
    return kErrNone;
}

VYStatus HandleAtomSink::InsertAt(uint64_t offset, size_t n) {
    if (!handle_) return kErrNilHandle;
    if (offset > used_) return kErrParam;
    if (n > static_cast<size_t>(INTPTR_MAX) - used_) return kErrMemFull;
    if (VYStatus err = VYSetHandleSize(handle_, static_cast<::Size>(used_ + n))) return err;
    // memmove, because the tail's old and new places overlap when it is longer than n. The gap is
    // then zeroed, and positions noted at or after offset are n bytes too low from here on.
    std::memmove(*handle_ + offset + n, *handle_ + offset, used_ - offset);
    std::memset(*handle_ + offset, 0, n);
    used_ += n;
    // The resize above kept just the committed bytes and the gap, so any open reservation is gone
    // and must be made again.
    reserved_ = 0;
    return kErrNone;
}

// ---------------------------------------------------------------------------------------------
// Writer

uint64_t AtomWriterPosition(const AtomWriter* w) {
    return w && w->sink ? w->sink->Size() : 0;
}

VYStatus MakeRoom(AtomWriter* w, size_t byteCount, Ptr* where) {
    if (!w || !w->sink || !where) return kErrParam;
    uint8_t* p = nullptr;
    // Nothing counts as written until AdvanceAtomWriter commits it, so a caller can reserve a
    // largest case, fill part of it and commit that part.
    if (VYStatus err = w->sink->Reserve(byteCount, &p)) return err;
    *where = reinterpret_cast<Ptr>(p);
    return kErrNone;
}

VYStatus AdvanceAtomWriter(AtomWriter* w, size_t byteCount) {
    if (!w || !w->sink) return kErrParam;
    return w->sink->Commit(byteCount);
}

VYStatus PutAtomBytes(AtomWriter* w, const void* data, size_t byteCount) {
    Ptr p;
    if (VYStatus err = MakeRoom(w, byteCount, &p)) return err;
    // With a count of 0, data may be null, and memcpy must not be given a null pointer even for no
    // bytes.
    if (byteCount) std::memcpy(p, data, byteCount);
    return AdvanceAtomWriter(w, byteCount);
}

VYStatus PutAtomBE16(AtomWriter* w, uint16_t v) {
    uint8_t b[2];
    StoreBE16(b, v);
    return PutAtomBytes(w, b, sizeof b);
}
VYStatus PutAtomBE32(AtomWriter* w, uint32_t v) {
    uint8_t b[4];
    StoreBE32(b, v);
    return PutAtomBytes(w, b, sizeof b);
}
VYStatus PutAtomBE64(AtomWriter* w, uint64_t v) {
    uint8_t b[8];
    StoreBE64(b, v);
    return PutAtomBytes(w, b, sizeof b);
}

VYStatus PutAtomSizeID(AtomWriter* w, AtomMark* start, OSType type) {
    if (!w || !w->sink || !start) return kErrParam;
    uint8_t b[kAtomHeaderSize];
    // The provisional size is the header alone, so an atom without payload is already well formed
    // before it is patched.
    StoreBE32(b, kAtomHeaderSize);
    StoreBE32(b + 4, type);
    // The offset is noted before the header goes out, since it must name the atom's first byte.
    // *start is set only once the write has succeeded.
    AtomMark m{w->sink->Size(), false};
    if (VYStatus err = PutAtomBytes(w, b, sizeof b)) return err;
    *start = m;
    return kErrNone;
}

VYStatus PutAtomSizeID64(AtomWriter* w, AtomMark* start, OSType type) {
    if (!w || !w->sink || !start) return kErrParam;
    uint8_t b[kAtomExtendedHeaderSize];
    StoreBE32(b, 1);
    StoreBE32(b + 4, type);
    // Reserving the 16-byte form from the start means that patching never has to move the payload,
    // which also suits a sink without InsertAt.
    StoreBE64(b + 8, kAtomExtendedHeaderSize);
    AtomMark m{w->sink->Size(), true};
    if (VYStatus err = PutAtomBytes(w, b, sizeof b)) return err;
    *start = m;
    return kErrNone;
}

// The atom is taken to run to the present end of the output, so patch it before writing its next
// sibling, and patch children before their parent: a child widened later would leave the parent's
// size 8 short. The mark itself is not changed by widening, so use it once.
VYStatus PatchAtomSize(AtomWriter* w, const AtomMark& start) {
    if (!w || !w->sink) return kErrParam;
    const uint64_t end = w->sink->Size();
    const uint32_t header = start.extended ? kAtomExtendedHeaderSize : kAtomHeaderSize;
    if (start.offset > end || end - start.offset < header) return kErrParam;
    // The size counts the header: an atom begun at 100 with the output now ending at 150 gets 50.
    uint64_t size = end - start.offset;
    uint8_t b[8];
    if (start.extended) {
        StoreBE64(b, size);
        return w->sink->WriteAt(start.offset + 8, b, 8);
    }
    if (size <= UINT32_MAX) {
        StoreBE32(b, static_cast<uint32_t>(size));
        return w->sink->WriteAt(start.offset, b, 4);
    }
    // Too large for the 32-bit form: widen the header in place to size 1 + 64-bit size.
    if (VYStatus err = w->sink->InsertAt(start.offset + kAtomHeaderSize, 8))
        return err == kErrUnimplemented ? kErrValueTooLargeFor32 : err;
    // The 8 inserted bytes belong to the atom's header. A 32-bit header with 2^32 payload bytes
    // measured 2^32 + 8 and is stored as 2^32 + 16.
    size += 8;
    StoreBE32(b, 1);
    if (VYStatus err = w->sink->WriteAt(start.offset, b, 4)) return err;
    StoreBE64(b, size);
    return w->sink->WriteAt(start.offset + kAtomHeaderSize, b, 8);
}

VYStatus PutHandleOfSize(AtomWriter* w, Handle h, Size byteCount) {
    if (byteCount < 0) return kErrParam;
    // Zero bytes succeed before the handle is looked at, so a null handle passes here with a count
    // of 0.
    if (byteCount == 0) return kErrNone;
    if (!h || !*h) return kErrNilHandle;
    if (byteCount > GetHandleSize(h)) return kErrParam;
    // Read the source only once the room exists: reserving may move the output's block, and
    // the source may be that very handle.
    Ptr p;
    if (VYStatus err = MakeRoom(w, static_cast<size_t>(byteCount), &p)) return err;
    std::memmove(p, *h, static_cast<size_t>(byteCount));
    return AdvanceAtomWriter(w, static_cast<size_t>(byteCount));
}

VYStatus PutSizedHandle(AtomWriter* w, Handle h) {
    if (!h) return kErrNilHandle;
    return PutHandleOfSize(w, h, GetHandleSize(h));
}

VYStatus PutLeafAtom(AtomWriter* w, OSType type, const void* payload, size_t byteCount) {
    AtomMark m;
    if (VYStatus err = PutAtomSizeID(w, &m, type)) return err;
    if (VYStatus err = PutAtomBytes(w, payload, byteCount)) return err;
    return PatchAtomSize(w, m);
}

// ---------------------------------------------------------------------------------------------
// Reader

AtomReader::AtomReader(const AtomSource& src) : AtomReader(src, 0, src.Size()) {}

AtomReader::AtomReader(const AtomSource& src, uint64_t b, uint64_t e)
    : source(&src), position(b), begin(b), end(e) {
    const uint64_t size = src.Size();
    // The end is clipped first, then the beginning against it: 120 to 200 in a 100-byte source
    // becomes an empty range at 100.
    if (end > size) end = size;
    if (begin > end) begin = end;
    if (position < begin || position > end) position = begin;
}

// Works out how far a read may go from the present position, and changes the stack while doing so.
// An atom stays entered while the position is anywhere from its first header byte up to, but not
// including, its end. No explicit leave call is needed: moving the position past the end is
// enough.
uint64_t AtomReader::Limit() {
    // Atoms the position has left (by a skip, or by a caller setting it) no longer bound it.
    while (depth > 0 && (position < enteredStart[depth - 1] || position >= enteredEnd[depth - 1]))
        --depth;
    const uint64_t size = source->Size();
    uint64_t lim = depth > 0 ? enteredEnd[depth - 1] : end;
    return lim < size ? lim : size;  // a handle source may have shrunk
}

namespace {

VYStatus Enter(AtomReader* r, const AtomHeader& h) {
    r->Limit();  // drop atoms the position has left
    // Entering the same atom twice would use up two levels of the stack for one level of nesting,
    // so a matching top entry is left as it is.
    if (r->depth > 0 && r->enteredStart[r->depth - 1] == h.offset && r->enteredEnd[r->depth - 1] == h.End())
        return kErrNone;  // entered already (SubLeafAtomNoSkip, then SubLeafAtom)
    if (r->depth >= kMaxAtomDepth) return kErrBadPublicMovieAtom;
    r->enteredStart[r->depth] = h.offset;
    r->enteredEnd[r->depth] = h.End();
    ++r->depth;
    return kErrNone;
}

VYStatus NewHandleFromSource(AtomReader* r, uint64_t offset, uint64_t n, Handle* result) {
    if (!result) return kErrParam;
    *result = nullptr;
    if (n > static_cast<uint64_t>(INTPTR_MAX)) return kErrMemFull;
    // With n = 0 this still makes a handle, an empty one, so null means failure to the caller. On
    // success the caller owns the result.
    Handle h = NewHandle(static_cast<Size>(n));
    if (!h) return MemErrorOr(kErrMemFull);
    if (n) {
        if (VYStatus err = r->source->ReadAt(offset, *h, static_cast<size_t>(n))) {
            DisposeHandle(h);
            return err;
        }
    }
    *result = h;
    return kErrNone;
}

}  // namespace

VYStatus PeekAtomHeader(AtomReader* r, AtomHeader* out) {
    if (!r || !out) return kErrParam;
    // The position stays put. The header's depth field keeps its default 0 here, since just the
    // cursor fills it in.
    return ReadAtomHeader(*r->source, r->position, r->Limit(), out);
}

VYStatus SubLeafAtomNoSkip(AtomReader* r, uint64_t* endPosition) {
    AtomHeader h;
    if (VYStatus err = PeekAtomHeader(r, &h)) return err;
    // The atom now bounds the reader, but the position still stands on its header, so the next
    // peek finds the same atom again.
    if (VYStatus err = Enter(r, h)) return err;
    if (endPosition) *endPosition = h.End();
    return kErrNone;
}

VYStatus SubLeafAtom(AtomReader* r, uint64_t* endPosition) {
    AtomHeader h;
    if (VYStatus err = PeekAtomHeader(r, &h)) return err;
    if (VYStatus err = Enter(r, h)) return err;
    // Set after Enter has succeeded. For an atom without payload this is already its end, so the
    // next Limit() drops it at once.
    r->position = h.PayloadOffset();
    if (endPosition) *endPosition = h.End();
    return kErrNone;
}

VYStatus GetAtomID(AtomReader* r, OSType* type) {
    AtomHeader h;
    if (VYStatus err = PeekAtomHeader(r, &h)) return err;
    if (type) *type = h.type;
    return kErrNone;
}

VYStatus SkipAtom(AtomReader* r) {
    AtomHeader h;
    if (VYStatus err = PeekAtomHeader(r, &h)) return err;
    r->position = h.End();
    return kErrNone;
}

VYStatus GetHandleAtom(AtomReader* r, Handle* result) {
    AtomHeader h;
    if (VYStatus err = PeekAtomHeader(r, &h)) return err;
    if (VYStatus err = NewHandleFromSource(r, h.PayloadOffset(), h.PayloadSize(), result)) return err;
    r->position = h.End();
    return kErrNone;
}

VYStatus GetPublicOfSize(AtomReader* r, Handle* result, uint64_t byteCount) {
    if (!r || !result) return kErrParam;
    const uint64_t lim = r->Limit();
    // The position can lie past the limit when a caller has set it or the source has shrunk, and
    // the subtraction would then wrap.
    if (r->position > lim || byteCount > lim - r->position) return kErrBadPublicMovieAtom;
    if (VYStatus err = NewHandleFromSource(r, r->position, byteCount, result)) return err;
    r->position += byteCount;
    return kErrNone;
}

VYStatus GetSizedPublic(AtomReader* r, Handle* result) {
    if (!r || !result) return kErrParam;
    const uint64_t lim = r->Limit();
    uint8_t b[4];
    if (r->position > lim || lim - r->position < 4) return kErrBadPublicMovieAtom;
    if (VYStatus err = r->source->ReadAt(r->position, b, 4)) return err;
    const uint32_t size = LoadBE32(b);
    // The length counts its own 4 bytes, so anything smaller is malformed. The position has not
    // moved, so the handle starts with the length field: a length of 86 gives 86 bytes, 82 of them
    // after the field.
    if (size < 4) return kErrBadPublicMovieAtom;
    return GetPublicOfSize(r, result, size);
}

VYStatus GetLockedFixedSizeAtom(AtomReader* r, size_t byteCount, const uint8_t** data) {
    AtomHeader h;
    if (VYStatus err = PeekAtomHeader(r, &h)) return err;
    // A longer payload is accepted: its first byteCount bytes are taken and the rest is skipped,
    // which lets a reader of an older layout pass over added fields.
    if (h.PayloadSize() < byteCount) return kErrBadPublicMovieAtom;
    try {
        r->scratch.resize(byteCount);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    if (byteCount) {
        if (VYStatus err = r->source->ReadAt(h.PayloadOffset(), r->scratch.data(), byteCount)) return err;
    }
    // The pointer leads into the reader's scratch buffer, so it holds only until the next call
    // that refills it. Copy what must last longer.
    if (data) *data = r->scratch.data();
    r->position = h.End();
    return kErrNone;
}

VYStatus GetFixedSizeAtom(AtomReader* r, void* dst, size_t byteCount) {
    AtomHeader h;
    if (VYStatus err = PeekAtomHeader(r, &h)) return err;
    if (h.PayloadSize() < byteCount) return kErrBadPublicMovieAtom;
    if (byteCount) {
        if (VYStatus err = r->source->ReadAt(h.PayloadOffset(), dst, byteCount)) return err;
    }
    r->position = h.End();
    return kErrNone;
}

VYStatus GetAtomBytes(AtomReader* r, void* dst, size_t byteCount) {
    if (!r) return kErrParam;
    const uint64_t lim = r->Limit();
    if (r->position > lim || byteCount > lim - r->position) return kErrBadPublicMovieAtom;
    if (byteCount) {
        if (VYStatus err = r->source->ReadAt(r->position, dst, byteCount)) return err;
    }
    r->position += byteCount;
    return kErrNone;
}

VYStatus GetAtomBE16(AtomReader* r, uint16_t* v) {
    uint8_t b[2];
    if (VYStatus err = GetAtomBytes(r, b, sizeof b)) return err;
    *v = LoadBE16(b);
    return kErrNone;
}
VYStatus GetAtomBE32(AtomReader* r, uint32_t* v) {
    uint8_t b[4];
    if (VYStatus err = GetAtomBytes(r, b, sizeof b)) return err;
    *v = LoadBE32(b);
    return kErrNone;
}
VYStatus GetAtomBE64(AtomReader* r, uint64_t* v) {
    uint8_t b[8];
    if (VYStatus err = GetAtomBytes(r, b, sizeof b)) return err;
    *v = LoadBE64(b);
    return kErrNone;
}

VYStatus GetFullAtomTable(AtomReader* r, size_t entrySize, uint32_t maxCount, uint32_t* versionFlags,
                       uint32_t* count, Handle* entries) {
    if (!r || !entries || entrySize == 0) return kErrParam;
    *entries = nullptr;
    AtomHeader h;
    if (VYStatus err = PeekAtomHeader(r, &h)) return err;
    uint8_t b[8];
    if (h.PayloadSize() < sizeof b) return kErrBadPublicMovieAtom;
    if (VYStatus err = r->source->ReadAt(h.PayloadOffset(), b, sizeof b)) return err;
    const uint32_t n = LoadBE32(b + 4);
    // The count is checked against the bytes present before memory is asked for, which also keeps
    // n * entrySize from overflowing. With 12-byte entries, a payload of 32 bytes has 24 left
    // after the two fields and so allows at most 2.
    if (n > maxCount || !AtomTableFits(n, entrySize, h.PayloadSize() - sizeof b))
        return kErrBadPublicMovieAtom;
    // An empty table succeeds with *entries left null, so callers must look at the count before
    // using the handle.
    if (n) {
        if (VYStatus err =
                NewHandleFromSource(r, h.PayloadOffset() + sizeof b, uint64_t{n} * entrySize, entries))
            return err;
    }
    if (versionFlags) *versionFlags = LoadBE32(b);
    if (count) *count = n;
    // Bytes after the last entry are skipped with the atom.
    r->position = h.End();
    return kErrNone;
}

// Walks the children of the atom at the position and hands each to the first record that wants it.
// A child that no record wants is skipped. The first error from a procedure ends the walk and is
// returned, with the position wherever the procedure left it.
VYStatus GetAtomList(AtomReader* r, int32_t recordCount, const AtomListRecord* records) {
    if (!r || recordCount < 0 || (recordCount > 0 && !records)) return kErrParam;
    AtomHeader parent;
    if (VYStatus err = PeekAtomHeader(r, &parent)) return err;
    if (VYStatus err = Enter(r, parent)) return err;
    // Which first-only records have run; the lists are short, a small vector is enough.
    std::vector<bool> done;
    try {
        done.assign(static_cast<size_t>(recordCount), false);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    uint64_t pos = parent.PayloadOffset();
    while (pos < parent.End()) {
        const uint64_t room = parent.End() - pos;
        if (room < kAtomHeaderSize) {
            // A short zero tail ends a list; anything else there is malformed.
            uint8_t tail[kAtomHeaderSize] = {};
            if (VYStatus err = r->source->ReadAt(pos, tail, static_cast<size_t>(room))) return err;
            if (std::any_of(tail, tail + room, [](uint8_t b) { return b != 0; }))
                return kErrBadPublicMovieAtom;
            break;
        }
        AtomHeader child;
        if (VYStatus err = ReadAtomHeader(*r->source, pos, parent.End(), &child)) return err;
        for (int32_t i = 0; i < recordCount; ++i) {
            const AtomListRecord& rec = records[i];
            if (rec.type != child.type || !(rec.flags & kAtomListRecordActive) || !rec.proc) continue;
            // A used first-only record is passed over, not the child, so a later record of the
            // same type can take it. With a first-only record followed by a plain one, the first
            // such child goes to the former and the rest to the latter.
            if ((rec.flags & kAtomListFirstOnly) && done[static_cast<size_t>(i)]) continue;
            done[static_cast<size_t>(i)] = true;
            // The procedure starts at the child's header, not its payload, so it can call any of
            // the whole-atom readers.
            r->position = child.offset;
            if (VYStatus err = rec.proc(r, rec.refCon)) return err;
            break;
        }
        // The procedure may have moved anywhere (or entered atoms); go on from the child's end,
        // inside the walked atom again.
        pos = child.End();
        r->position = pos;
        // The parent must be entered anew if the procedure moved outside it. Right after the last
        // child the position equals the parent's end, so it is dropped and pushed again, and the
        // next Limit() drops it for good.
        if (VYStatus err = Enter(r, parent)) return err;
    }
    r->position = parent.End();
    return kErrNone;
}

// ---------------------------------------------------------------------------------------------
// 'hdlr'

VYStatus GetHandlerAtom(AtomReader* r, HandlerAtomRecord* record, Handle name) {
    if (!r || !record) return kErrParam;
    AtomHeader h;
    if (VYStatus err = PeekAtomHeader(r, &h)) return err;
    if (h.PayloadSize() < kHandlerAtomFieldsSize) return kErrBadPublicMovieAtom;
    // Room for the fixed fields and the longest name kept, a length byte with 255 characters. A
    // longer payload is cut to this, not refused.
    uint8_t b[kHandlerAtomFieldsSize + 256];
    const size_t n = static_cast<size_t>(std::min<uint64_t>(h.PayloadSize(), sizeof b));
    if (VYStatus err = r->source->ReadAt(h.PayloadOffset(), b, n)) return err;
    HandlerAtomRecord rec;
    rec.versionFlags = LoadBE32(b);
    rec.componentType = LoadBE32(b + 4);
    rec.componentSubType = LoadBE32(b + 8);
    rec.componentManufacturer = LoadBE32(b + 12);
    rec.componentFlags = LoadBE32(b + 16);
    rec.componentFlagsMask = LoadBE32(b + 20);
    if (name) {
        const uint8_t* s = b + kHandlerAtomFieldsSize;
        const size_t avail = n - kHandlerAtomFieldsSize;
        size_t len = 0;
        const uint8_t* text = s;
        // The first byte is taken as a length if that many bytes follow it. The six bytes 5,
        // 'Video' pass, as 5 + 1 <= 6. 'Video' with a closing zero starts with 86, and 87 > 6, so
        // it is read as zero-terminated.
        if (avail > 0 && size_t{s[0]} + 1 <= avail) {
            len = s[0];  // length-prefixed
            text = s + 1;
        } else {
            // Zero-terminated (or unterminated up to the atom's end), at most 255 characters.
            while (len < avail && len < 255 && s[len] != 0)
                ++len;
        }
        // Whichever form was found, the handle gets a length byte and then the characters; a
        // missing name gives the single byte 0. This resize can fail, so the record and position
        // are set after it.
        if (VYStatus err = VYSetHandleSize(name, static_cast<Size>(len + 1))) return err;
        reinterpret_cast<uint8_t*>(*name)[0] = static_cast<uint8_t>(len);
        if (len) std::memcpy(*name + 1, text, len);
    }
    *record = rec;
    r->position = h.End();
    return kErrNone;
}

VYStatus PutHandlerAtom(AtomWriter* w, const HandlerAtomRecord& record, Handle name) {
    AtomMark m;
    if (VYStatus err = PutAtomSizeID(w, &m, FourCC("hdlr"))) return err;
    uint8_t b[kHandlerAtomFieldsSize];
    StoreBE32(b, record.versionFlags);
    StoreBE32(b + 4, record.componentType);
    StoreBE32(b + 8, record.componentSubType);
    StoreBE32(b + 12, record.componentManufacturer);
    StoreBE32(b + 16, record.componentFlags);
    StoreBE32(b + 20, record.componentFlagsMask);
    if (VYStatus err = PutAtomBytes(w, b, sizeof b)) return err;
    const Size nameSize = name && *name ? GetHandleSize(name) : 0;
    if (nameSize > 0) {
        // Write the length byte and as many characters as the handle really holds.
        const uint8_t len = static_cast<uint8_t>(std::min<Size>(LoadBE8(*name), nameSize - 1));
        if (VYStatus err = PutAtomBytes(w, &len, 1)) return err;
        if (len) {
            Ptr p;
            if (VYStatus err = MakeRoom(w, len, &p)) return err;
            // *name is read after the room is made, because growing the output may move blocks.
            std::memcpy(p, *name + 1, len);
            if (VYStatus err = AdvanceAtomWriter(w, len)) return err;
        }
    } else {
        // A missing name is still written, as an empty one of a single zero byte.
        const uint8_t zero = 0;
        if (VYStatus err = PutAtomBytes(w, &zero, 1)) return err;
    }
    return PatchAtomSize(w, m);
}

// ---------------------------------------------------------------------------------------------
// Sample-to-chunk entries

void DecodeSampleToChunkEntry(const uint8_t* e, int16_t format, SampleToChunkFields* out) {
    // The internal form puts a 4-byte first sample ahead of the three common fields, making 16
    // bytes against 12. Stepping e past it lets both forms share the code below. The caller must
    // supply an entry of the full length for its format.
    if (format == kAtomInternalForm) {
        out->firstSample = LoadBE32(e);
        e += 4;
    } else {
        out->firstSample = 0;
    }
    out->firstChunk = LoadBE32(e);
    out->samplesPerChunk = LoadBE32(e + 4);
    out->sampleDescriptionIndex = LoadBE32(e + 8);
}

void EncodeSampleToChunkEntry(const SampleToChunkFields& in, int16_t format, uint8_t* e) {
    // In the other form firstSample is not stored, so decoding such an entry gives 0 for it
    // whatever it was before.
    if (format == kAtomInternalForm) {
        StoreBE32(e, in.firstSample);
        e += 4;
    }
    StoreBE32(e, in.firstChunk);
    StoreBE32(e + 4, in.samplesPerChunk);
    StoreBE32(e + 8, in.sampleDescriptionIndex);
}
