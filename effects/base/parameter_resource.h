// An effect's parameter resource ('atms', effects/framework/parameter_resource_bytes.h gives the stored
// form) turned into the atom container of its parameter description.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/core/types.h"

// The deepest nesting of entries a resource may hold.
inline constexpr int kParameterResourceMaxNesting = 32;

// A new container (the caller disposes it) with every entry of the resource at bytes[0, size). Every
// count, value item and length is checked against the bytes: an entry or item that runs past them, an
// entry with both children and values, or nesting beyond kParameterResourceMaxNesting is kErrParam; the
// container's own errors are returned. On failure *out is null.
VYStatus ConvertParameterResource(const uint8_t* bytes, size_t size, VYAtomContainer* out);

// The decimal reader of 'fixd' and 'doub' texts: digits, '.' starting the fraction (a second '.' starts its
// divisor at 10 again), '-' anywhere making the value negative; an empty text is 0 and any other
// character gives the quiet NaN of "255".
double ParameterResourceDecimal(const uint8_t* text, size_t length);
