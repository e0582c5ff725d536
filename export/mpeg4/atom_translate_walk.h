// The walker and the destination writers both atom translators share (atom_translators.h). The
// contexts of both directions name their buffers alike, so one template serves them.
#pragma once

#include <cstring>

#include "export/mpeg4/atom_translators.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"

namespace atom_translate {

inline constexpr UInt32 kHeaderSize = 8;
inline constexpr UInt32 kGrowthStep = 1024;
inline constexpr UInt32 kMaxHandleBytes = 0x7FFFFFFF;

template <class Context>
const UInt8* Source(const Context* c) {
    return reinterpret_cast<const UInt8*>(*c->source);
}
template <class Context>
UInt8* Destination(Context* c) {
    return reinterpret_cast<UInt8*>(*c->destination);
}

// Room for n more bytes: the destination grows by n + 1024 when n passes 1024, else by 1024.
template <class Context>
VYStatus Reserve(Context* c, UInt32 n) {
    if (n > kMaxHandleBytes - c->destinationLength) return kErrMemFull;
    if (c->destinationLength + n <= c->destinationCapacity) return kErrNone;
    const UInt32 step = n > kGrowthStep ? n + kGrowthStep : kGrowthStep;
    if (step > kMaxHandleBytes - c->destinationCapacity) return kErrMemFull;
    const UInt32 capacity = c->destinationCapacity + step;
    if (VYSetHandleSize(c->destination, static_cast<Size>(capacity)) != kErrNone) return kErrMemFull;
    c->destinationCapacity = capacity;
    return kErrNone;
}

template <class Context>
VYStatus Append(Context* c, const void* bytes, UInt32 n) {
    if (VYStatus err = Reserve(c, n)) return err;
    if (n) std::memcpy(Destination(c) + c->destinationLength, bytes, n);
    c->destinationLength += n;
    return kErrNone;
}

// Appends n source bytes from `offset` (the caller has checked they lie in the source).
template <class Context>
VYStatus AppendSource(Context* c, UInt32 offset, UInt32 n) {
    if (VYStatus err = Reserve(c, n)) return err;
    // The source is its own handle: growing the destination does not move it.
    if (n) std::memcpy(Destination(c) + c->destinationLength, Source(c) + offset, n);
    c->destinationLength += n;
    return kErrNone;
}

template <class Context>
VYStatus AppendZeros(Context* c, UInt32 n) {
    if (VYStatus err = Reserve(c, n)) return err;
    std::memset(Destination(c) + c->destinationLength, 0, n);
    c->destinationLength += n;
    return kErrNone;
}

template <class Context>
VYStatus AppendBE32(Context* c, UInt32 v) {
    UInt8 b[4];
    StoreBE32(b, v);
    return Append(c, b, 4);
}

// Opens a container: an 8-byte header whose size CloseContainer writes.
template <class Context>
VYStatus OpenContainer(Context* c, OSType type, UInt32* mark) {
    *mark = c->destinationLength;
    UInt8 b[8];
    StoreBE32(b, 0);
    StoreBE32(b + 4, type);
    return Append(c, b, 8);
}
template <class Context>
void CloseContainer(Context* c, UInt32 mark) {
    StoreBE32(Destination(c) + mark, c->destinationLength - mark);
}

// Copies the atom at the source offset whole and moves past it; *at gets where it went.
template <class Context>
VYStatus CopyAtom(Context* c, UInt32 size, UInt32 end, UInt32* at = nullptr) {
    if (size > c->sourceLength) return kErrBadPublicMovieAtom;
    if (at) *at = c->destinationLength;
    if (VYStatus err = AppendSource(c, c->sourceOffset, size)) return err;
    c->sourceOffset = end;
    return kErrNone;
}

template <class Context>
VYStatus Walk(Context* c, UInt32 end, UInt32 rowCount, AtomHandlerEntryOf<Context>* rows, UInt32 walkFlags) {
    for (UInt32 i = 0; i < rowCount; ++i) rows[i].flags &= static_cast<UInt16>(~kAtomRowSeen);
    if (end > c->sourceLength || c->sourceOffset > end) return kErrBadPublicMovieAtom;
    while (c->sourceOffset < end) {
        const UInt32 left = end - c->sourceOffset;
        if (left < kHeaderSize) return kErrBadPublicMovieAtom;
        const UInt8* header = Source(c) + c->sourceOffset;
        const UInt32 size = LoadBE32(header);
        const OSType type = LoadBE32(header + 4);
        if (size < kHeaderSize || size > left) return kErrBadPublicMovieAtom;
        const UInt32 atomEnd = c->sourceOffset + size;
        AtomHandlerEntryOf<Context>* row = nullptr;
        for (UInt32 i = 0; i < rowCount && !row; ++i)
            if (rows[i].type == type) row = &rows[i];
        if (row) {
            if ((row->flags & kAtomRowOnce) && (row->flags & kAtomRowSeen)) return kErrBadPublicMovieAtom;
            row->flags |= kAtomRowSeen;
            if (VYStatus err = row->handler(c, type, size, row->slot, atomEnd)) return err;
            // A handler may consume following data, never less than its atom.
            if (c->sourceOffset < atomEnd || c->sourceOffset > end) return kErrBadPublicMovieAtom;
        } else if (walkFlags & kAtomWalkSkipUnknown) {
            c->sourceOffset = atomEnd;
        } else {
            if (VYStatus err = AppendSource(c, c->sourceOffset, size)) return err;
            c->sourceOffset = atomEnd;
        }
    }
    for (UInt32 i = 0; i < rowCount; ++i)
        if ((rows[i].flags & kAtomRowRequired) && !(rows[i].flags & kAtomRowSeen)) return kErrBadPublicMovieAtom;
    return kErrNone;
}

// Walks a container's children with a private copy of its rows whose slots point at `state`.
template <class Context, size_t N>
VYStatus WalkContainer(Context* c, UInt32 end, const AtomHandlerEntryOf<Context> (&table)[N], void* state,
                       UInt32 walkFlags) {
    AtomHandlerEntryOf<Context> rows[N];
    for (size_t i = 0; i < N; ++i) {
        rows[i] = table[i];
        rows[i].slot = state;
    }
    return Walk(c, end, static_cast<UInt32>(N), rows, walkFlags);
}

// A container handler's frame: header out, children walked (unknown ones copied), size patched.
template <class Context, size_t N>
VYStatus TranslateContainer(Context* c, OSType type, UInt32 end, const AtomHandlerEntryOf<Context> (&table)[N],
                            void* state, UInt32* mark) {
    if (VYStatus err = OpenContainer(c, type, mark)) return err;
    c->sourceOffset += kHeaderSize;
    if (VYStatus err = WalkContainer(c, end, table, state, kAtomWalkCopyUnknown)) return err;
    CloseContainer(c, *mark);
    return kErrNone;
}

// Runs a translation: a cleared destination of the source's length, the top level walked with
// the one 'moov' row, and the caller's handle replaced only on success.
template <class Context>
VYStatus Run(Context* c, Handle* atom, AtomHandlerEntryOf<Context>* moovRow) {
    const Size length = GetHandleSize(*atom);
    if (length <= 0 || static_cast<UInt64>(length) > kMaxHandleBytes) return kErrParam;
    c->source = *atom;
    c->sourceLength = static_cast<UInt32>(length);
    c->sourceOffset = 0;
    c->destination = NewHandleClear(length);
    if (!c->destination) return kErrMemFull;
    c->destinationCapacity = c->sourceLength;
    c->destinationLength = 0;
    VYStatus err = Walk(c, c->sourceLength, 1, moovRow, kAtomWalkSkipUnknown);
    if (!err) err = VYSetHandleSize(c->destination, static_cast<Size>(c->destinationLength));
    if (err) {
        DisposeHandle(c->destination);
        c->destination = nullptr;
        return err;
    }
    DisposeHandle(*atom);
    *atom = c->destination;
    c->destination = nullptr;
    return kErrNone;
}

// A sample description atom ('stsd', `size` bytes to `end`) of a sound or video track: its header copied
// and each entry given to translate(entryOffset, entrySize), which appends it; the atom's size then set to
// what was written. -2002 for an entry that does not fit.
template <class Context, class Translate>
VYStatus TranslateSampleEntries(Context* c, UInt32 size, UInt32 end, Translate translate) {
    if (size < 16) return kErrBadPublicMovieAtom;
    const UInt32 at = c->destinationLength;
    if (VYStatus err = AppendSource(c, c->sourceOffset, 16)) return err;
    const UInt32 count = LoadBE32(Source(c) + c->sourceOffset + 12);
    UInt32 pos = c->sourceOffset + 16;
    for (UInt32 i = 0; i < count; ++i) {
        if (end - pos < 8) return kErrBadPublicMovieAtom;
        const UInt32 entrySize = LoadBE32(Source(c) + pos);
        if (entrySize < 8 || entrySize > end - pos) return kErrBadPublicMovieAtom;
        if (VYStatus err = translate(pos, entrySize)) return err;
        pos += entrySize;
    }
    c->sourceOffset = end;
    StoreBE32(Destination(c) + at, c->destinationLength - at);
    return kErrNone;
}

inline bool InPackedLanguageRange(SInt16 language) { return language >= 0x400 && language <= 0x7FFE; }

// The bytes of a 'udta' child list: the children and the terminator of 4 bytes or fewer at its
// end. Calls visit(childOffset, childSize, childType) for each child; -2002 for a child that
// does not fit.
template <class Context, class Visit>
VYStatus WalkUserData(Context* c, UInt32 end, Visit visit) {
    UInt32 pos = c->sourceOffset + kHeaderSize;
    while (end - pos > 4) {
        if (end - pos < kHeaderSize) return kErrBadPublicMovieAtom;
        const UInt32 size = LoadBE32(Source(c) + pos);
        if (size < kHeaderSize || size > end - pos) return kErrBadPublicMovieAtom;
        if (VYStatus err = visit(pos, size, static_cast<OSType>(LoadBE32(Source(c) + pos + 4)))) return err;
        pos += size;
    }
    c->sourceOffset = end;
    return kErrNone;
}

}  // namespace atom_translate
