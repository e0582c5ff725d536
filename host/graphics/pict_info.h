// The picture-information collector: pictures and pixel maps recorded one after another, then the
// colours they hold reduced to a table of at most the colours asked for. Our own records: native.
#pragma once

#include <cstdint>

#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"

struct PictInfoCollector;
using PictInfoID = PictInfoCollector*;

// Verbs: what RetrievePictInfo hands back.
inline constexpr int16_t kReturnColorTable = 1;
inline constexpr int16_t kReturnPalette = 2;
// Colour pick methods.
inline constexpr int16_t kPopularColorPick = 1;
inline constexpr int16_t kMedianCutColorPick = 2;

struct PictInfo {
    int16_t version;
    int32_t uniqueColors;     // distinct colours seen (at 5 bits per component)
    Handle thePalette;        // not made here
    CTabHandle theColorTable; // with kReturnColorTable: the caller disposes it (DisposeCTable)
    Fixed hRes, vRes;
    int16_t depth;            // the deepest pixel map recorded
    Rect sourceRect;          // the bounds of the first record
    int32_t textCount, lineCount, rectCount, rRectCount, ovalCount, arcCount, polyCount, regionCount;
    int32_t bitMapCount, pixMapCount, commentCount;
    int32_t uniqueComments;
    Handle commentHandle;     // not made here
    int32_t uniqueFonts;
    Handle fontHandle;        // not made here
    Handle fontNamesHandle;   // not made here
};

// colorsRequested 1..256; colorPickMethod kPopularColorPick or kMedianCutColorPick. kErrParam otherwise.
VYStatus NewPictInfo(PictInfoID* id, int16_t verb, int16_t colorsRequested, int16_t colorPickMethod,
                     int16_t version);
// The pixels of the map, at any depth this layer draws, counted into the collector.
VYStatus RecordPixMapInfo(PictInfoID id, PixMapHandle pixMap);
// The picture drawn at its frame into a 32-bit world, whose pixels are counted.
VYStatus RecordPictInfo(PictInfoID id, PicHandle picture);
// The colours so far as a table of at most colorsRequested entries (a new table in info->theColorTable).
VYStatus RetrievePictInfo(PictInfoID id, PictInfo* info, int16_t colorsRequested);
VYStatus DisposePictInfo(PictInfoID id);  // null passes
