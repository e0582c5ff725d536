// A test graphics importer ('grip'/'tLay') on the generic importer: it takes over GetImageDescription,
// GetDefaultSourceRect and GetDataOffsetAndSize, and hands everything else to the generic importer, so a
// test sees whether the generic Draw and reads ask their target. Its data: a prefix of `prefix` bytes, then
// a width x height image of 32-bit ARGB pixels, described as 'raw '.
#pragma once

#include "host/core/geometry.h"
#include "host/core/types.h"

inline constexpr OSType kLayeredImporterSubType = 0x744C6179;  // 'tLay'

struct LayeredImporterShape {
    int width = 0, height = 0;
    UInt32 prefix = 0;
    Rect defaultSource{};  // empty: no default (the generic importer's natural bounds)
};

// Registers the component once (later calls change nothing) and sets the shape every instance answers.
VYStatus RegisterLayeredImporter(const LayeredImporterShape& shape);
