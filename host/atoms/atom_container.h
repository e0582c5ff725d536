// Atom containers: the host's tree of typed, numbered atoms used for settings, parameter
// descriptions, input maps, wired actions, sprite samples and effect parameters.
//
// A container is a handle that holds the tree in its flattened, big-endian form at all times,
// so it can be written to a file as it stands and read back unchanged:
//
//     container header, 12 bytes   0: u32 0   4: u32 0   8: u16 0   10: u16 0   (reserved)
//     root atom at offset 12       an atom of type 'sean', ID 1, whose children are the
//                                  container's top-level atoms
//     atom header, 20 bytes        0: u32 size (header + data, or header + children)
//                                  4: type   8: ID (i32)   12: u16 0   14: u16 child count
//                                  16: u32 0
//     then either the atom's data (child count 0: a leaf) or its children, nested.
//
// An atom is named by its byte offset in the handle (VYAtom); 0 (kParentAtomIsContainer) names
// the container itself, the parent of the top-level atoms. Inserting or removing atoms moves
// the atoms after them, so offsets found before such a change must be found again.
// Among the children of one parent, each (type, ID) pair is unique; indexes count from 1
// among the children of one type, in order.
//
// Every call checks the bytes it walks: a handle that is not a well-formed container gives
// kErrMalformedAtom, an offset that names no atom gives kErrAtomNotFound, and nothing reads
// outside the handle. Handles read from files should still be checked once with
// VYValidateAtomContainer before use.
//
// Pointers from VYGetAtomDataPtr point into the handle: lock the container (VYLockContainer)
// while they are in use.
#pragma once

#include <cstdint>

#include "host/core/types.h"

using VYAtomContainer = Handle;
using VYAtom = int32_t;
using VYAtomType = OSType;
using VYAtomID = int32_t;

inline constexpr VYAtom kParentAtomIsContainer = 0;
inline constexpr uint32_t kAtomContainerHeaderSize = 12;
inline constexpr uint32_t kContainerAtomHeaderSize = 20;
inline constexpr OSType kAtomContainerRootType = 0x7365616E;  // 'sean', the root atom (ID 1)

VYStatus VYNewAtomContainer(VYAtomContainer* container);
VYStatus VYDisposeAtomContainer(VYAtomContainer container);  // null passes
// Checks a whole flattened container: sizes, child counts and nesting (kMaxAtomDepth).
VYStatus VYValidateAtomContainer(VYAtomContainer container);
// A new container holding a copy of flattened bytes, after checking them.
VYStatus VYNewAtomContainerFromBytes(const void* bytes, size_t size, VYAtomContainer* container);
// A read-only container over flattened bytes the caller keeps (a borrowed handle, host/memory/memory.h),
// checked once here: the reading calls read the bytes in place, the calls that change a container give
// kErrMemLocked, and disposing it leaves the bytes alone. The bytes must stay while it is in use.
VYStatus VYNewAtomContainerOverBytes(const void* bytes, size_t size, VYAtomContainer* container);

// Locks the handle (counted) so data pointers stay valid; every lock needs an unlock.
VYStatus VYLockContainer(VYAtomContainer container);
VYStatus VYUnlockContainer(VYAtomContainer container);

// A new child of parent. id 0 picks an unused ID (one above the largest of that type); an ID
// already used by a sibling of the same type gives kErrSpriteIDInUse. index 0 appends; index
// k (1-based) puts the child before the present k-th child of its type, k = count + 1 after
// the last; beyond that kErrParam, negative kErrNegativeAtomIndex. A parent that holds data
// cannot take children (kErrParam).
VYStatus VYInsertChild(VYAtomContainer container, VYAtom parent, VYAtomType type, VYAtomID id, int16_t index,
                    int32_t dataSize, const void* data, VYAtom* newAtom);
// Copies every top-level atom of children, with its subtree, under parent (after its present
// children). All or nothing: a (type, ID) clash gives kErrSpriteIDInUse and changes nothing.
VYStatus VYInsertChildren(VYAtomContainer container, VYAtom parent, VYAtomContainer children);
VYStatus VYRemoveAtom(VYAtomContainer container, VYAtom atom);
// The target atom keeps its type and ID and takes a copy of the replacement's data or children.
VYStatus VYReplaceAtom(VYAtomContainer target, VYAtom targetAtom, VYAtomContainer replacement,
                    VYAtom replacementAtom);
// A new container: the atom with its subtree as its only top-level atom, or, for
// kParentAtomIsContainer, a copy of the whole container.
VYStatus VYCopyAtom(VYAtomContainer container, VYAtom atom, VYAtomContainer* copy);

// The first child of each of count types, in one walk of the parent's children: out[i] is the
// first child of types[i], or 0. A malformed container or parent leaves every out[i] 0 and returns
// its status.
VYStatus VYFindFirstChildrenOfTypes(VYAtomContainer container, VYAtom parent, const VYAtomType* types, int count,
                                    VYAtom* out);
// The same for the child of each type that has the given ID (out[i] the first of types[i] with it).
VYStatus VYFindChildrenOfTypesByID(VYAtomContainer container, VYAtom parent, VYAtomID id, const VYAtomType* types,
                                   int count, VYAtom* out);
// Children of a type (0: of any type); 0 on a malformed container.
int16_t VYCountChildrenOfType(VYAtomContainer container, VYAtom parent, VYAtomType type);
// The child, or 0 when there is none; *id or *index (when given) receive the other key.
VYAtom VYFindChildByIndex(VYAtomContainer container, VYAtom parent, VYAtomType type, int16_t index,
                          VYAtomID* id);
VYAtom VYFindChildByID(VYAtomContainer container, VYAtom parent, VYAtomType type, VYAtomID id,
                       int16_t* index);
// The child after current (0: the first child); *next = 0 after the last.
VYStatus VYNextChildAnyType(VYAtomContainer container, VYAtom parent, VYAtom current, VYAtom* next);
VYStatus VYGetAtomTypeAndID(VYAtomContainer container, VYAtom atom, VYAtomType* type, VYAtomID* id);

// Data of leaf atoms. An atom with children has no data: the data calls give kErrParam.
VYStatus VYSetAtomData(VYAtomContainer container, VYAtom atom, int32_t dataSize, const void* data);
VYStatus VYGetAtomDataPtr(VYAtomContainer container, VYAtom atom, int32_t* dataSize, Ptr* data);
// Copies up to size bytes. Data shorter than size is an error (kErrParam) unless sizeOrLessOK;
// longer data gives its first size bytes. *actualSize (when given) = bytes copied.
VYStatus VYCopyAtomDataToPtr(VYAtomContainer container, VYAtom atom, Boolean sizeOrLessOK, int32_t size,
                          void* ptr, int32_t* actualSize);
VYStatus VYCopyAtomDataToHandle(VYAtomContainer container, VYAtom atom, Handle target);
