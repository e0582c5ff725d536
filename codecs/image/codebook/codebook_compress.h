// The codebook video compressor's engine: the block analysis that turns a strip of source pixels into its
// six-plane intermediate image and its training vectors (codebook_analysis.cpp), the codebook design,
// adaptation and matching (codebook_design.cpp), the strip and chunk writers (codebook_writers.cpp) and
// the frame driver `VQCompressRGB` (codebook_frame.cpp).
//
// Vectors and codebook entries are eight signed 16-bit words: Y0, Y1, Y2, Y3 of a 2x2 patch (top-left,
// top-right, bottom-left, bottom-right), U, V (0..255, chroma centred on 128), then for a vector the
// distortion to its entry and the entry's index, for an entry two words without meaning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr int kVQEntries = 256;
inline constexpr int kVQNeighbours = 32;
inline constexpr int32_t kVQScoreLimit = 32767;
inline constexpr int kVQSquareRange = 1024;  // the square table covers d = -1024..1024
inline constexpr int kVQRateRequestBytes = 56;
inline constexpr OSType kVQRateRequestTag = 0x4D536870;  // 'MShp'
inline constexpr int32_t kVQSceneChangeScore = 200;

struct VQVector {
    int16_t c[6];
    int16_t distortion;
    int16_t index;
};
static_assert(sizeof(VQVector) == 16);

struct VQEntry {
    int16_t c[6];
    int16_t spare[2];
};
static_assert(sizeof(VQEntry) == 16);

// One strip slot's codebooks, mirroring what the decoder holds for that strip; slot 0 also carries the
// frame-level rate memory.
struct VQStripState {
    VQEntry v4[kVQEntries];
    int32_t v4Count;               // -1: no codebook yet
    int16_t v4Updates[kVQEntries];  // -1: not in the decoder's codebook
    VQEntry v1[kVQEntries];
    int32_t v1Count;
    int16_t v1Updates[kVQEntries];
    int32_t framesSinceKey;
    int32_t previousChange;  // -1: not yet known
    int32_t rememberedSpatial;
    int32_t rememberedTemporal;
};

struct VQTileContext {
    VQStripState* strips[3];
};

// Neutral grey entries, counts and the previous average change -1; 0, or -108 with every slot released.
VYStatus MakeTileContext(VQTileContext* context);
void DisposeTileContext(VQTileContext* context);

// The block map: bit k (blocks in raster order) is bit 31 - k % 32 of word k / 32.
struct VQBoolMap {
    int32_t columns;
    int32_t rows;
    uint32_t words[1];
};
VQBoolMap* NewBoolMap(int32_t columns, int32_t rows);
void DisposeBoolMap(VQBoolMap* map);
inline bool BoolMapBit(const VQBoolMap* m, int32_t k) {
    return (m->words[k >> 5] >> (31 - (k & 31))) & 1;
}
inline void SetBoolMapBit(VQBoolMap* m, int32_t k) {
    m->words[k >> 5] |= 1u << (31 - (k & 31));
}

// One codebook of a strip in work.
struct VQBookPart {
    VQVector* vectors;  // inside the work record's vector list
    int32_t count;      // vectors
    int32_t size;       // entries
    VQEntry entries[kVQEntries];
    UInt8 changed[kVQEntries];
    int16_t updates[kVQEntries];
    int32_t allowance;
};

// The strip work record: one per strip, zero-filled.
struct VQWork {
    int32_t width;
    int32_t height;
    VQVector* list;  // owned
    int32_t lbgLimit;
    int32_t unchangedShare;
    VQBookPart v1;
    VQBookPart v4;
    int32_t square[2 * kVQSquareRange + 1];  // d^2 at d + 1024
    VQEntry scratch[kVQEntries];
    VQEntry copy[kVQEntries];
    int64_t errors[kVQEntries];  // per-entry error sums (64-bit: a strip's sum may pass 2^31)
    int32_t usage[kVQEntries];
    VQBoolMap* detail;   // owned
    VQBoolMap* changed;  // owned, only with a previous image
    int32_t spatial;
    int32_t temporal;
    int32_t stripNumber;
    int32_t stripCount;
    ICMProgressProcRecord progress;
    int64_t changeSum;
    int32_t dimension;  // 4 for depths 40 and 8, else 6
};

void* NewMemory(size_t size, bool clear);
void DisposeMemory(void* block);
VQWork* NewStripWork(int32_t dimension);
// Releases the record with its vector list and maps.
void DisposeStripWork(VQWork* work);

// ---- Block analysis ----

// The 1-3-3-1 halving of x[0..2m-1] into y[0..m-1], rounding 3, x[-1] = x[0] and x[2m] = x[2m-1].
void FilterH1331(const int16_t* x, int32_t m, int16_t* y, ptrdiff_t xStep = 1, ptrdiff_t yStep = 1);
// Halves a width x height plane (both even) in both directions into (width/2) x (height/2); the line buffer
// holds (width/2) x height values.
void Filter1331(const int16_t* plane, int32_t width, int32_t height, int16_t* out, int16_t* lineBuffer);

// Row converters: one source row of `width` pixels into a row of Y and the half-width rows of Y, U and V
// (U and V are `width` long, filtered in place).
void RGBToYU2V2Y2(const UInt8* argb, int32_t width, int16_t* y, int16_t* y2, int16_t* u, int16_t* v);
void YUV2ToYU2V2Y2Unsigned(const UInt8* yuvs, int32_t width, int16_t* y, int16_t* y2, int16_t* u, int16_t* v);
void YUV2ToYU2V2Y2Signed(const UInt8* yuvu, int32_t width, int16_t* y, int16_t* y2, int16_t* u, int16_t* v);

// The six planes of a strip.
struct VQIntermediate {
    int16_t* plane[6];
    int16_t* memory;
};
VYStatus CreateIntermediateFromRGB(const UInt8* src, int32_t rowBytes, int32_t width, int32_t height,
                                   VQIntermediate* out, OSType pixelFormat);
VYStatus RecreateIntermediateSmooth(VQIntermediate* im, int32_t width, int32_t height);
void DisposeIntermediate(VQIntermediate* im);

// Sorts 16-bit values ascending in place (first and last included).
void QuickSort(int16_t* first, int16_t* last);

VYStatus CVCreate(const UInt8* src, int32_t srcRowBytes, const UInt8* prev, int32_t prevRowBytes, int32_t width,
                  int32_t height, bool codebookFlag, int32_t budget, int32_t* spatialQuality,
                  int32_t* temporalQuality, VQWork* work, OSType pixelFormat);

// ---- Codebook design ----

// Vector to entry (assignment) and entry to entry (neighbour table: V weight 2).
int32_t VQAssignDistance(const int16_t* a, const int16_t* b, const int32_t* square);
int32_t VQEntryDistance(const int16_t* a, const int16_t* b, const int32_t* square);
int32_t VQActivity(const int16_t* v, const int32_t* square);

int64_t MatchAndReduce6(VQVector* vectors, int32_t n, VQEntry* entries, int64_t* errorSums, int32_t* usage,
                        int32_t count, const int32_t* square);
int64_t MatchAndReduceFast(VQVector* vectors, int32_t n, VQEntry* entries, int64_t* errorSums, int32_t* usage,
                           int32_t count, const int16_t* neighbours, const int32_t* square);
void MakeCodeBookDistance(const VQEntry* entries, int32_t count, int32_t i, int32_t wanted, const int32_t* square,
                          int16_t** cursor);
VYStatus VQFasterLBG(VQWork* work, VQVector* vectors, int32_t n, VQEntry* entries, int32_t count, bool v4Setting);
VYStatus VQFancySplittingCodeBook(VQWork* work, VQVector* vectors, int32_t n, int32_t* size, VQEntry* entries);
void SplitTwo(VQVector* vectors, int32_t n, VQEntry* entries, int64_t* errorSums, int32_t* usage, int32_t a,
              int32_t b, const int32_t* square);
void SplitSrcToDst(int32_t a, int32_t b, const VQVector* vectors, int32_t n, VQEntry* entries);
void VQPackBook(VQWork* work, VQVector* vectors, int32_t n, VQEntry* entries, int32_t* count);
VYStatus VQAdaptCodeBook(VQWork* work, VQVector* vectors, int32_t n, int32_t* count, int32_t* allowance,
                         VQEntry* entries, UInt8* changed, int16_t* updates, bool v4Setting);

// ---- Writers ----

// The output cursor and the buffer's end: a write that would pass the end stops the writing, and
// `overflow` says so.
struct VQOutput {
    UInt8* at;
    UInt8* end;
    bool overflow;
};

// The colour table of a depth-8 image comes with its entries reduced to 8 bits (null otherwise).
void WriteFullCodeBook(UInt8 chunkId, UInt8 indexedFlag, const VQEntry* entries, int32_t count,
                       const ColorTable* colourTable, VQOutput* out);
void WritePartialCodeBook(UInt8 chunkId, UInt8 indexedFlag, const VQEntry* entries, int32_t count,
                          const UInt8* changed, const ColorTable* colourTable, VQOutput* out);
void WriteFrameCodes(const VQWork* work, UInt8 chunkId, VQOutput* out);
// Writes one strip at out->at and advances it; the strip's size is in its header.
void VQApplyCodeBook(VQWork* work, bool codebookFlag, const ColorTable* colourTable, VQOutput* out);
// The colour-table index for the four pixels of an indexed entry (error feedback from pixel to pixel).
void VQEntryIndices(const VQEntry& e, const ColorTable* table, UInt8 out[4]);

// ---- Frame driver ----

struct VQFrameRequest {
    const UInt8* source = nullptr;
    int32_t sourceRowBytes = 0;
    const UInt8* previous = nullptr;  // null for a key frame
    int32_t previousRowBytes = 0;
    int32_t width = 0;   // multiples of 4
    int32_t height = 0;
    UInt8* output = nullptr;
    int32_t outputSize = 0;
    int32_t spatialQuality = 0;
    int32_t temporalQuality = 0;
    bool difference = false;
    int16_t depth = 0;
    VQTileContext* tiles = nullptr;
    ICMProgressProcRecord progress{};
    OSType pixelFormat = 32;
    const ColorTable* colourTable = nullptr;  // depth 8 only
    UInt8* changedBlocks = nullptr;           // when given, one byte per block of the frame: sent or not
};

// The frame's size (positive) or a negative status; *similarity 1..256, or -1 when a difference frame
// should be coded again as a key frame.
int32_t VQCompressRGB(const VQFrameRequest& request, int32_t* similarity);

// The strips of a frame of `height` rows and A pixels: their count and nominal height.
int32_t VQStripCount(int64_t area);
int32_t VQNominalStripHeight(int32_t height, int32_t strips);
// The largest frame the writers can make for a picture (each side rounded up to a multiple of 4).
int64_t VQMaxFrameBytes(int32_t width, int32_t height);
