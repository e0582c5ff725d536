// The scaling codec's records: its instance record, the per-frame user record the image codec base keeps
// for every queued frame, and the pass entries of its geometry.
#pragma once

#include <cstdint>

#include "codecs/base/transfer/scaling_blit_record.h"
#include "codecs/base/transfer/scaling_tables.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr size_t kScalingNoiseTableSize = 4096;
inline constexpr int kScalingFieldModes = 4;  // progressive, both fields, top field, bottom field
inline constexpr int kScalingPasses = 3;      // whole frame, even rows, odd rows

inline constexpr OSType kScalingFieldProgressive = FourCC("prog");
inline constexpr OSType kScalingFieldInterlaced = FourCC("intl");
inline constexpr OSType kScalingOff = FourCC("off ");
inline constexpr OSType kScalingOn = FourCC("on  ");

// Where one pass of one field mode starts and how many rows it draws.
struct ScalingPassEntry {
    ScalingIndexPair* columnsA;
    ScalingIndexPair* columnsB;
    uint16_t firstColumn;  // the first clipped column in the column tables
    uint16_t dstColumn;    // the same, for the destination pointer
    uint16_t rowCount;     // 0: the pass draws nothing
    uint16_t firstRowIndex;
    uint32_t firstDstRow;  // counted from the destination rectangle's top
    uint8_t srcRowShift;   // 1 when rows are field rows (every other frame row)
    uint8_t dstRowShift;   // 1 for the passes of every other row
    uint8_t ditherOffsets[4];
    uint8_t rowStep;
    uint8_t rowParity;
};

// Per queued frame, in the storage the image codec base keeps for it.
struct ScalingUserRecord {
    uint64_t startTime;  // microseconds, of the current draw
    Ptr data[2];         // the frame (or first field) and the second field
    Ptr dstBaseAddr;     // from the band-drawing record at DrawBand
    int32_t dstRowBytes;
    uint8_t blackFill;
    uint8_t ditherPhase;
    int8_t ditherAmplitude;  // -1: none asked
    uint8_t fieldModeIndex;  // 0..3
    uint8_t firstPass;       // 0..2
    uint8_t lastPass;
};

struct ScalingGlobals {
    ComponentInstance self;
    ComponentInstance client;              // the target: self until a client targets us
    ComponentInstance base;                // the image codec base
    OSType** wantedFormats;                // ended by 0; handed to the parameters at Preflight
    int8_t noise[kScalingNoiseTableSize];  // -24..24, the source of every dither table
    uint8_t noiseReady;
    uint32_t blackLiningThreshold;  // destination lines
    uint32_t blitTotal;             // counted blit durations, microseconds
    uint32_t blitCount;
    ScalingSharedTable* tables[3];
    OSType preflightFormat;  // a four-char code or a small depth number
    uint8_t rectangularMask;
    uint8_t forceBlackFill;
    int32_t sourceRowBytes;  // the description's data size / its height
    Ptr frameCopy;           // the frame, when it comes through a data-loading procedure
    int32_t frameCopySize;
    OSType dstFormat;  // pixel format or size; 40 for 8-bit grey
    int16_t bytesPerPixel;
    MatrixRecord matrix;
    Rect dstRect;
    Rect clipRect;
    GDHandle device;  // current at the BeginBand of the destination
    int32_t colorTableSeed;
    uint8_t onScreen;
    int32_t clipWidth;
    Fixed gammaRatio;
    Fixed saturation;
    Fixed tint;
    uint8_t horizontalFilter;
    uint8_t deblock;
    uint8_t scalingValid;
    uint8_t blackLining;
    uint8_t blitterFlag6;  // the client's reply byte 6: video-range source
    uint8_t blitterFlag7;  // the client's reply byte 7: chroma stays with the upper field
    uint8_t unsignedChroma;
    uint8_t sourceGamma222;  // the source is 2.22 gamma (BT.709)
    uint8_t fullRangeSource;  // the source's colour description says full range
    uint8_t columnIndexShift;
    uint8_t precisionShift;
    uint8_t deblockColumns;  // block sizes, 8 when deblocking
    uint8_t deblockRows;
    OSType ditherMode;  // 'bdii', 'bdsd' or the amplitude as a number
    uint8_t defaultDitherAmplitude;
    uint8_t ditherAmplitude;  // of the table built; 255: none
    uint8_t* ditherTable;     // 4096 entries
    uint8_t ditherPhase;      // 0..127
    OSType fieldMode;
    OSType twoPassMode;
    ScalingIndexPair* columnsA;
    ScalingIndexPair* columnsB;
    ScalingIndexPair* rowTables[kScalingFieldModes][kScalingPasses];
    ScalingPassEntry passes[kScalingFieldModes][kScalingPasses];
    uint32_t tableOffsets[2];  // added to the slot 1 and slot 2 table data
    uint8_t useTable1;
    uint8_t useTable2;
    uint8_t useColorMap;
    uint8_t useRGBTables;
    ScalingBlitterProcPtr blitter;
    ScalingYUVPtrsProcPtr yuvPtrsProc;
    void* yuvPtrsRefCon;
    uint16_t sourceSeeds[2];
    // Where the values of the source-data entries live (null when absent).
    void* duptSource;  // 32-bit: receives the average blit duration
    void* bfbrSource;  // byte: black-fill request
    void* bfdmSource;  // byte: advance the dither phase
    void* bfdaSource;  // byte: dither amplitude request
    void* ilfdSource;  // 32-bit: which fields to draw
    void* di32Source;  // a pointer: the second field's data
    Fixed defaultSourceGamma;
    Fixed sourceGamma;
    ScalingUserRecord* lastUserRecord;
};

// --- Geometry (scaling_geometry.cpp) --------------------------------------------------------------------

// Builds the column and row tables and the pass entries for a destination. kErrMemFull when a table
// cannot be allocated, kErrParam for an empty source or destination rectangle (nothing is drawn then).
VYStatus CalculateScaling(ScalingGlobals* g, const MatrixRecord& matrix, const Rect& srcRect,
                       const Rect& dstRect, const Rect& clipRect);
// One row table: Shrunk for steps of at least 1.0, Expanded for smaller and all negative steps.
void S_BuildIndexTablesH_Shrunk(ScalingGlobals* g, Fixed step, int32_t start, int32_t count, int32_t firstRow,
                                int32_t lastRow, ScalingIndexPair* table);
void S_BuildIndexTablesH_Expanded(ScalingGlobals* g, Fixed step, int32_t start, int32_t count,
                                  int32_t firstRow, int32_t lastRow, ScalingIndexPair* table);
void DisposeIndexArrayHTables(ScalingGlobals* g);
void DisposeColumnTables(ScalingGlobals* g);

// --- Drawing (scaling_draw.cpp) -----------------------------------------------------------------------

extern const uint32_t kBlackArray[5];  // the black pixel by bytes per destination pixel

VYStatus PrepareForBlitThenDoBlit(ScalingGlobals* g, ScalingUserRecord* user);
void FinalGlueBeforeTheBlit(ScalingGlobals* g, ScalingUserRecord* user);
void ScalingBlackFill(const ScalingBlitRecord* record, uint32_t fill, int bitsPerPixel);
void BlitDurationStatisticsReset(ScalingGlobals* g);
// Makes the dither table for amplitude a (noise scaled to +-a about 24).
void ScalingBuildDitherTable(ScalingGlobals* g, uint8_t amplitude);
