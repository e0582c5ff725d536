// A small text form of filled paths, read by the tool's flash-raster command and the raster's
// benchmark (the README documents it). One record a line, words separated by blanks, '#' starts a
// comment:
//   stage W H                  the picture's size in pixels (first; 1..8192 each)
//   background RRGGBB | none   the stage colour (default white); none leaves it transparent
//   fill RRGGBBAA RULE         a new fill block: colour with alpha, RULE evenodd or winding
//   matrix A B C D TX TY       the block's matrix (A-D decimal scales, TX TY in twips)
//   move X Y                   starts a closed outline at (X, Y) in twips (20 a pixel)
//   line X Y                   a straight side to (X, Y)
//   curve CX CY X Y            a quadratic side through the control (CX, CY) to (X, Y)
//   close                      closes the outline (also implied by move, fill and the end)
//   gradient linear|radial A B C D TX TY   the block fills with a gradient instead of its colour:
//                              the matrix (A-D decimal scales, TX TY twips) maps the gradient
//                              square -16384..16384 into the block's coordinates
//   stop RATIO RRGGBBAA        a gradient stop (ratio 0..255, at most 8 a block)
//   transform AM AA RM RA GM GA BM BA   the block's colour transform (multipliers 8.8, 256 = 1)
//   bitmap tiled|clipped nearest|smooth A B C D TX TY FILE [PALETTE]   the block fills with a
//                              bitmap read from the PAM file FILE (an 8-bit GRAYSCALE one with a
//                              PALETTE file gives indices into it); the matrix (A-D decimal scales,
//                              TX TY twips) maps the bitmap's pixels into the block's coordinates
// The reader is bounded: at most kVYPathsMaxFills blocks and kVYPathsMaxSegments segments in all,
// coordinates within +-2^30 twips, lines of at most 4,096 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flash/geom/curve.h"
#include "flash/geom/geometry.h"
#include "flash/raster/colors.h"
#include "flash/raster/rgb.h"

namespace flash {

constexpr int kVYPathsMaxFills = 10000;
constexpr int kVYPathsMaxSegments = 1000000;
constexpr int kVYPathsMaxStage = 8192;

struct PathsFill {
    SRGB color{0xFF000000u};  // not premultiplied
    int fillRule = 1;         // kVYFillEvenOdd or kVYFillWinding
    MATRIX matrix{0x10000, 0, 0, 0x10000, 0, 0};
    std::vector<CURVE> segments;  // closed outlines, in twips before the matrix
    uint32_t gradient = 0;        // 0 none, else kVYFillLinearGradient or kVYFillRadialGradient
    MATRIX gradientMatrix{0x10000, 0, 0, 0x10000, 0, 0};
    GradColorRamp ramp{};
    ColorTransform transform{0, 256, 0, 256, 0, 256, 0, 256, 0};
    bool bitmap = false;  // a bitmap fill: the names of its files, not yet read
    bool bitmapClipped = false;
    bool bitmapSmooth = false;
    MATRIX bitmapMatrix{0x10000, 0, 0, 0x10000, 0, 0};
    std::string bitmapFile, paletteFile;
};

struct PathsScene {
    int width = 0, height = 0;
    bool hasBackground = true;
    SRGB background{0xFFFFFFFFu};
    std::vector<PathsFill> fills;
};

// Reads the text; false with *why (the line number and what is wrong) on any error.
bool ParsePathsText(const char* text, size_t length, PathsScene* scene, std::string* why);

}  // namespace flash
