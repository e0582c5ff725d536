// What the bundle offers its tools of the vector path renderer: an SVG document of the subset
// (effects/path/svg/svg_subset.h) drawn path by path with DrawPath into a world.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/core/types.h"

struct VistrelPathPicture {
    int width = 0, height = 0;
    std::vector<UInt8> argb;  // width x height 32-bit A, R, G, B pixels (the world converted)
    int paths = 0;            // the document's path elements
};

// A white world of the size and depth (1, 8 through the host's standard colour table, 16 or 32 bits), every
// path filled and then stroked. kErrParam with *why for a document outside the subset or a size or depth
// refused; kErrMemFull when no world could be made.
VYStatus VistrelDrawSvgPaths(const char* text, size_t length, int width, int height, int depth,
                             bool antiAlias, VistrelPathPicture* picture, std::string* why);
