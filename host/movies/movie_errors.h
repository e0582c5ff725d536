// The movie error list: what a parser found wrong in a file, reported as codes against an error
// target that its caller hands in (an importer, a translation), kept until the caller reads or
// clears them. Reports against no target are dropped. Any thread may report; each target's list
// is kept in report order and holds at most kMaxMovieErrorsPerTarget codes (later ones are
// dropped, so a hostile file cannot grow it without bound).
#pragma once

#include <cstddef>
#include <vector>

#include "host/core/status.h"
#include "host/core/types.h"

using VYMovieErrorTarget = const void*;

inline constexpr size_t kMaxMovieErrorsPerTarget = 256;

// Adds `code` to the target's list. `flags` and `reserved` are 0 and kept for callers that pass
// them; the result is kErrNone, kErrParam for a null target.
VYStatus VYAddMovieError(SInt32 flags, VYMovieErrorTarget target, VYStatus code, SInt32 reserved);
// The codes reported against the target, oldest first.
std::vector<VYStatus> VYCopyMovieErrors(VYMovieErrorTarget target);
// Forgets the target's codes.
void VYClearMovieErrors(VYMovieErrorTarget target);
