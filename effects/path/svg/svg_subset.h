// The SVG subset `vistrel path` draws: `svg` holding `path` elements with `d` (M, L, H, V, Q, T and Z,
// absolute and relative), `fill` and `stroke` (#rgb, #rrggbb, a few colour names, none), `fill-rule`,
// `stroke-width`, `stroke-linejoin` (miter or round), `stroke-miterlimit` and `transform="matrix(...)"`.
// Anything else is refused with the line it is on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SvgPathShape {
    // The outline as path blocks: the closed subpaths and the open ones apart (a stroke treats them
    // differently); both hold every subpath's points in Fixed user units.
    std::vector<uint8_t> closedPath, openPath;
    bool hasFill = true;
    uint32_t fill = 0x000000;  // RRGGBB
    bool evenOdd = false;
    bool hasStroke = false;
    uint32_t stroke = 0x000000;
    double strokeWidth = 1.0;
    bool roundJoin = false;
    double miterLimit = 4.0;
    double matrix[6] = {1, 0, 0, 1, 0, 0};  // a b c d e f
};

struct SvgSubsetDocument {
    std::vector<SvgPathShape> shapes;
};

// False with the reason (and its line) for a document outside the subset or not well formed.
bool ReadSvgSubset(const char* text, size_t length, SvgSubsetDocument* document, std::string* error);
