// For the host's text layouts: what a Slatework context draws with.
#pragma once

#include <cairo.h>

#include "host/drawing/slatework.h"

namespace vistrel::drawing {

// The cairo context drawing into the context's own surface (cairo's ARGB32, premultiplied, in this
// machine's order); its transform and clip are the context's. Null for a null context.
cairo_t* CairoOf(ZGContextRef context);

}  // namespace vistrel::drawing
