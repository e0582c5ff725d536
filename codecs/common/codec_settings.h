// Settings that compressors keep as atom containers: the steps every GetSettings shares.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/core/types.h"

// Adds the bytes of `data` (locked while they are copied) as the root's child `type` with ID 1.
VYStatus InsertHandleSetting(VYAtomContainer container, OSType type, Handle data);

// When `err` is kErrNone, replaces the bytes of the caller's `settings` with the container's; the
// container is disposed either way. Answers the first failure.
VYStatus HandOverSettings(VYAtomContainer container, Handle settings, VYStatus err);
