// What the bundle offers its tools of the Flash display: a paths text (flash/raster/paths_text.h)
// drawn through the edge adder and the rasterizer into a world.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/core/types.h"

struct VistrelFlashRasterOptions {
    int factor = 4;           // 1 low, 2 medium, 4 high quality
    int depth = 32;           // 32, 24 or 16 bits
    bool alpha = false;       // 32 bits with alpha (format 8)
    bool rgb565 = false;      // 16 bits as 5-6-5 (format 5) instead of 5-5-5
    int backgroundMode = 0;   // 0 the text's, 1 `background`, 2 none (transparent)
    UInt32 background = 0xFFFFFF;  // RRGGBB
    int indexedDepth = 0;     // 8, 4, 2 or 1: an indexed world instead of `depth` (0: none)
    int palette = 0;          // indexed worlds: 0 the host's standard palette, 1 greys, 2 paletteFile
    std::vector<UInt8> paletteFile;  // palette 2: a palette file's bytes (flash/raster/pam_file.h)
    int dither = 1;           // indexed worlds: 0 none, 1 ordered, 2 error diffusion
    bool hasClip = false;
    int clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;  // pixels
    // The files bitmap fills name (PAM pictures, palettes): the bytes of one, or false with *why.
    // None given: a text with a bitmap fill is refused.
    std::function<bool(const std::string& name, std::vector<UInt8>* bytes, std::string* why)> readFile;
};

struct VistrelFlashRasterResult {
    int width = 0, height = 0;
    std::vector<UInt8> argb;  // width x height 32-bit A, R, G, B pixels (the world converted)
    long edges = 0;           // edges made by the adder
    int peakActiveEdges = 0;
    int peakRuns = 0;
    long subRows = 0;
    int allocFailed = 0;
};

// kErrParam with *why for a text the reader refuses, a bitmap or palette file that cannot be read
// or is refused, a palette file of more entries than the indexed world's depth holds; kErrMemFull when no world could be made.
VYStatus VistrelFlashRasterPaths(const char* text, size_t length, const VistrelFlashRasterOptions& options,
                                 VistrelFlashRasterResult* result, std::string* why);

// A scene: paths characters placed, moved and removed frame by frame on the Flash display list
// (flash/display/display_list.h). The text:
//   stage W H                      the stage in pixels (first; 1..4096 each)
//   background RRGGBB|none         the stage colour (default white)
//   character ID                   a paths character (1..65535): the paths text's fill blocks
//   ... fill, matrix, transform, move, line, curve, close ...
//   end                            ends the character
//   place DEPTH ID TX TY [clip N]  places it at depth 1..16383, translated by TX TY twips, as a
//                                  clip layer over the depths up to N when asked
//   move DEPTH TX TY               moves the object at the depth
//   remove DEPTH                   removes it
//   show                           ends a frame: the display list updates the picture
// Each frame keeps the picture after its update and the rectangles the update repainted.
struct VistrelFlashSceneFrame {
    std::vector<UInt8> argb;  // A, R, G, B pixels
    std::vector<int> rectangles;  // x0, y0, x1, y1 in pixels, four to a rectangle
};

// kErrParam with *why (the line and what is wrong) for a text it refuses, and for frames whose
// pictures would pass 256 MB together.
VYStatus VistrelFlashScene(const char* text, size_t length, int factor, int* width, int* height,
                           std::vector<VistrelFlashSceneFrame>* frames, std::string* why);
