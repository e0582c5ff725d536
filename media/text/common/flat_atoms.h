// Flat atom lists: atoms laid end to end in a handle or a memory block, with no container header.
// An atom is a 32-bit big-endian size counting its 8-byte header, a four-char type, then size - 8
// bytes of data. A list is a range (start offset, length) of the handle or block; indexes of atoms
// of one type count from 1 in list order. A walk takes only atoms that lie wholly inside the range:
// an atom smaller than its header, or one that reaches past the range, ends it as not found. The
// operations do not keep an enclosing atom's size up to date; a caller whose list is the data of
// another atom adjusts that atom itself.
//
// The text media handler keeps its decompressor input and the modifier atoms after a sample's text
// so; the text decompressor reads the same input through the block forms. Also here: the
// process-wide switch for anti-aliased text.
#pragma once

#include "host/core/types.h"

namespace textatoms {

inline constexpr Size kAtomHeaderSize = 8;

// ---- Handle forms (the handle's lock state is kept and put back) ----

// The offset of the index-th atom of the type in [start, start + length). kErrParam when the range
// passes the handle's end; kErrAtomNotFound when there is no such atom.
VYStatus FindAtom(Handle h, Size start, Size length, OSType type, SInt32 index, Size* offset);
// Copies size bytes of the data of the atom at atomOffset.
VYStatus GetAtomData(Handle h, Size atomOffset, Size size, void* destination);
// A new handle of size bytes of the atom's data (null on failure).
VYStatus GetAtomDataAsHandle(Handle h, Size atomOffset, Size size, Handle* result);
// The atom's size less its header.
Size GetAtomDataSize(Handle h, Size atomOffset);
// Replaces the atom's data with size bytes: the bytes after it move by the difference, the atom's
// size becomes size + 8. A memory failure leaves the handle as it was.
VYStatus SetAtomData(Handle h, Size atomOffset, Size size, const void* data);
// Inserts an atom of the type before the index-th atom of the type in the range (index 0: after the
// last one, at the range's end when there is none). kErrNegativeAtomIndex for a negative index,
// kErrParam for a range past the handle or an index above count + 1. *offset (may be null) is the
// new atom's offset.
VYStatus AddChildAtom(Handle h, Size start, Size length, OSType type, SInt32 index, Size dataSize, const void* data,
                      Size* offset);

// ---- Block forms (on a plain memory block of blockSize bytes) ----

// As FindAtom; an empty range is not found either.
VYStatus pFindAtom(const void* block, Size blockSize, Size start, Size length, OSType type, SInt32 index,
                   Size* offset);
// Copies size bytes of the atom's data; kErrParam when they pass the block's end.
VYStatus pGetAtomData(const void* block, Size blockSize, Size atomOffset, Size size, void* destination);
// The atom's size less its header; 0 for an atom that does not fit the block.
Size pGetAtomDataSize(const void* block, Size blockSize, Size atomOffset);

// ---- Anti-aliased text ----

// Always 1: the handler is aware of the switch. Setting it does nothing.
SInt32 AntiTextGetApplicationAware();
void AntiTextSetApplicationAware(SInt32 flag);
// Whether anti-aliased text is on, process-wide.
Boolean AntiTextGetEnabled();
// Turns it on or off, keeping the minimum font size it applies from.
void AntiTextSetEnabled(Boolean enabled);

}  // namespace textatoms
