// What the bundle offers its tools of the vector path renderer: an SVG document of the subset
// (effects/path/svg/svg_subset.h) drawn path by path with DrawPath into a world.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/core/geometry.h"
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

// The document as a VectorStream of the vector path codec: per path element its fill ('fill', 'argb',
// 'path') and stroke ('argb', 'pent', 'mitr', 'join', 'fill' 2 and 0 with the closed and open subpaths),
// each path transformed by its element's matrix (the pen scaled by the square root of its determinant),
// then 'zero'; 'anti' 0 first without smoothing. kErrParam with *why as VistrelDrawSvgPaths.
VYStatus VistrelSvgToVectorStream(const char* text, size_t length, bool antiAlias, std::vector<UInt8>* stream,
                                  int* paths, std::string* why);

// A VectorStream drawn through the vector path codec ('imdc'/'path'), as one frame decompressed by the
// image compression manager, into a white world of the size and depth (8 bits: the world's standard
// colour table). The codec's status is returned with *why.
VYStatus VistrelDrawVectorStream(const UInt8* stream, size_t size, int width, int height, int depth,
                                 VistrelPathPicture* picture, std::string* why);

// The stored image description of a 'path' frame of the stream's size.
std::vector<UInt8> VistrelVectorStreamDescription(int width, int height, size_t streamSize);

// The measurements of a stream's first 'path' atom through the codec's private calls.
struct VistrelPathMeasurement {
    Fixed length = 0;               // the whole path, saturated at the largest Fixed
    std::vector<Fixed> contours;    // each contour's
    struct Sample {
        bool found = false;
        FixedPoint point{}, tangent{};
    };
    std::vector<Sample> tenths;      // at 0, 1/10, ..., 10/10 of the length
    std::vector<Fixed> xCrossings;   // the y where the path first reaches each x asked (0x80000000: never)
    std::vector<Fixed> yCrossings;   // the x for each y
};
// kErrAtomNotFound when the stream has no 'path' atom.
VYStatus VistrelMeasureVectorStream(const UInt8* stream, size_t size, const std::vector<Fixed>& xs,
                                    const std::vector<Fixed>& ys, VistrelPathMeasurement* out);

// One SMPTE wipe drawn by the wipe generator through the vector path codec into a black world of the size
// (the cell) and depth (1 or 32): its region at the progress (0 to 1) in white, or with `edge` only its
// moving edges stroked at the pen width. kErrParam with *why for a size, depth or progress refused.
VYStatus VistrelDrawWipe(int code, double progress, int width, int height, bool edge, double penWidth, int depth,
                         VistrelPathPicture* picture, std::string* why);
