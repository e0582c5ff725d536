// The device font names of text fields ("_sans", "_serif", "_typewriter" and the three Japanese
// names) as the host's font names.
#pragma once

#include <cstddef>

namespace flash {

// Copies into out (size bytes, always terminated) the host's font name for a device font name,
// or name itself; returns out. Names compare exactly (case counts).
char* ResolveFontName(char* out, size_t size, const char* name);

}  // namespace flash
