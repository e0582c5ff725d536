// The access-key store: a process-wide registry in which byte strings (keys) are registered
// under a key type, a counted name such as "jp2tilewidth". Components read the keys of a type
// as an atom container whose top-level atoms are of type 'acky', numbered 1, 2, ... in the
// order the keys were registered, each holding one key's bytes. The store is safe to use
// from any thread.
#pragma once

#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr VYAtomType kAccessKeyAtomType = FourCC("acky");
inline constexpr int32_t kAccessKeySystemFlag = 1;
inline constexpr int32_t kAccessKeyMaxSize = 0x10000;

// Registers the handle's bytes under the type (the type is a counted string of 1 to 255
// bytes). A key already registered under the type is not added twice. kErrParam for a null
// or empty type or key, or a key over kAccessKeyMaxSize bytes.
VYStatus VYRegisterAccessKey(ConstStringPtr keyType, int32_t flags, Handle key);
// Removes the key with the same bytes; kErrParam when it is not registered.
VYStatus VYUnregisterAccessKey(ConstStringPtr keyType, int32_t flags, Handle key);
// A new container (the caller disposes it) of the type's keys; an empty container when the
// type has none. kErrParam for a null type or out pointer.
VYStatus VYGetAccessKeys(ConstStringPtr keyType, int32_t flags, VYAtomContainer* keys);
// Removes every key of every type (tests start from a clean store).
void VYClearAccessKeys();
