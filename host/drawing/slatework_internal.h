// For the host's text layouts: what a Slatework context draws with.
#pragma once

#include <cairo.h>

#include "host/core/system_library.h"
#include "host/drawing/slatework.h"

namespace vistrel::drawing {

// cairo, loaded when a context is first made (it brings fontconfig and its XML parser, which a process
// that never draws should not load).
#define VY_CAIRO_FUNCTIONS(X) X(cairo_arc) X(cairo_arc_negative) X(cairo_clip) X(cairo_clip_preserve) X(cairo_close_path) X(cairo_copy_clip_rectangle_list) X(cairo_create) X(cairo_destroy) X(cairo_fill) X(cairo_format_stride_for_width) X(cairo_get_matrix) X(cairo_get_source) X(cairo_get_target) X(cairo_has_current_point) X(cairo_image_surface_create) X(cairo_image_surface_create_for_data) X(cairo_image_surface_get_data) X(cairo_image_surface_get_height) X(cairo_image_surface_get_stride) X(cairo_image_surface_get_width) X(cairo_line_to) X(cairo_mask_surface) X(cairo_matrix_init) X(cairo_move_to) X(cairo_new_path) X(cairo_pattern_set_extend) X(cairo_pattern_set_filter) X(cairo_rectangle) X(cairo_rectangle_list_destroy) X(cairo_restore) X(cairo_rotate) X(cairo_save) X(cairo_scale) X(cairo_set_fill_rule) X(cairo_set_matrix) X(cairo_set_operator) X(cairo_set_source_rgba) X(cairo_set_source_surface) X(cairo_surface_destroy) X(cairo_surface_flush) X(cairo_surface_mark_dirty) X(cairo_surface_status) X(cairo_transform) X(cairo_translate) 
struct CairoTable {
    VY_CAIRO_FUNCTIONS(VY_LIBRARY_MEMBER)
};
const CairoTable& Cairo();

// The cairo context drawing into the context's own surface (cairo's ARGB32, premultiplied, in this
// machine's order); its transform and clip are the context's. Null for a null context.
cairo_t* CairoOf(ZGContextRef context);

}  // namespace vistrel::drawing
