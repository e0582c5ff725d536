// The Photo CD decompressor's records (globals, instance, residual record, Huffman decoder state) and the
// services its routines share: the memory service (handles that may live in temporary memory), the
// stream service (skipping and reading the pack in place or through the host's data-loading procedure),
// the conversion tables and scan-line converters, the residual decoder and the three row pipelines.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

// ---- Layout of an image pack ----

inline constexpr int32_t kPCDSector = 2048;
inline constexpr int32_t kPCDHeaderSize = 6144;
inline constexpr int32_t kPCDSignatureOffset = 0x800;
inline constexpr int32_t kPCD16BaseStartOffset = 0x1603;
inline constexpr int32_t kPCD16BaseEndOffset = 0x1605;
inline constexpr int32_t kPCDBase16Offset = 0x2000;
inline constexpr int32_t kPCDBase4Offset = 0xB800;
inline constexpr int32_t kPCDBaseOffset = 0x30000;
inline constexpr int32_t kPCDBaseEnd = 0xC0000;
inline constexpr int32_t kPCD4BaseTableOffset = 0xC1800;
inline constexpr int32_t kPCD4BaseHuffmanOffset = 0xC2000;
inline constexpr int32_t kPCD4BaseDataOffset = 0xC2800;
inline constexpr int32_t kPCD16BaseSkip = 20480;  // sectors skipped at the start of the 16Base section
inline constexpr int32_t kPCD16BaseTableSize = 4096;
inline constexpr int32_t kPCDBaseRowPair = 3 * 768;  // bytes of one Base row pair
inline constexpr int32_t kPCDBaseRowPairs = 256;

inline constexpr int32_t kPCDLineBufferSize = 21728;
inline constexpr int32_t kPCDBaseRowsSize = 589824;
inline constexpr int32_t kPCDCarrySize = 2304;
inline constexpr int32_t kPCDMinimumBuffer = 32768;

// ---- Records ----

// Green's two shares for every chroma value (from the green table, or by FixMul without it), and the grey
// of every luma value: what the row converters read per pixel.
struct FastTables {
    int32_t greenBlue[256];  // green's share of C1 (the blue part of the green table at C1's difference)
    int32_t greenRed[256];
    uint8_t grey[256];
};

// Allocation flags of FindNewHandle and DoNewPtr.
inline constexpr int32_t kPCDClear = 1;
inline constexpr int32_t kPCDHeapFirst = 2;

struct PhotoCDGlobals {
    Handle codecInfo;   // the 'cdci' resource, detached
    Handle rangeLimit;  // 768 bytes
    Handle green;       // 8192 bytes, optional, purgeable between images
    Handle lumaChroma;  // 3072 bytes: luma, C1 and C2 runs
    uint8_t tablesBuilt;
    uint8_t shared;  // never set: each instance has its own globals
};

// One table slot of a Huffman decoder: 2^longest entries each.
struct HDSSlot {
    Ptr values;
    Ptr lengths;
    int16_t longest;
};

// The Huffman decoder state of one residual plane group.
struct HDS {
    int16_t bytesLeft;  // unread bytes of the input buffer
    int16_t bitsUsed;   // bits of the accumulator already used (32: empty)
    uint8_t* readPtr;   // next byte of the input buffer
    uint32_t accumulator;
    uint8_t buffer[1024];
    HDSSlot slot[2];
    int16_t current;
    int16_t expectedRow;
    // Where the input comes from past the buffer (a residual plane source, below), and whether the
    // source has run dry (the reader then feeds zero bits, counted so that no code is taken from them).
    struct PlaneSource* source;
    int32_t padBits;
};

// Where a residual plane's bytes come from: the pack in memory, the host's stream (through the data
// pointer), a block read at the first band, or a window refilled from a second position of the stream.
struct PlaneSource {
    enum Kind : uint8_t { kMemory, kStream, kWindow };
    Kind kind;
    const uint8_t* cur;  // kMemory, kWindow: next unread byte
    const uint8_t* end;  // kMemory, kWindow: past the last byte held
    int32_t left;        // bytes of the plane not yet taken (all kinds: nothing is read past its end)
    // kWindow: the window buffer and its size, the stream position of the byte after those held.
    uint8_t* window;
    int32_t windowSize;
    int32_t minimum;
    int32_t nextPosition;
    struct PhotoCDInstance* instance;  // kStream, kWindow
};

struct ResidualRecord {
    uint16_t rowTable[2048];
    // Rows kept from band to band: two reconstructed 4Base luma rows and two chroma rows (C1, C2) at
    // 4Base resolution, with the row numbers they hold (-1 none).
    uint8_t luma4[2][1536];
    int32_t luma4Row[2];
    uint8_t chroma4[2][2][1536];
    int32_t chroma4Row[2];
    uint8_t carry[kPCDCarrySize];
    // The two Base row pairs read with ReadBaseData (pairs basePairsFirst and the one after).
    uint8_t basePairs[2][kPCDBaseRowPair];
    int32_t basePairsFirst;
    HDS luma4Base;
    HDS luma16Base;
    HDS chroma16Base;
    PlaneSource source4Base;
    PlaneSource sourceLuma16;
    PlaneSource sourceChroma16;
};

struct PhotoCDInstance {
    int32_t position;  // bytes of the pack consumed
    Ptr dataPtr;
    int32_t bufferSize;  // raised to at least 32768: the size of requests
    ICMDataProcPtr dataProc;
    RefConType dataRefCon;
    ICMDataProcPtr skipProc;
    RefConType skipRefCon;
    int32_t baseReadPosition;
    Ptr baseRows;  // first Base row pair of the band, or null; (Ptr)-1 once tossed
    Ptr residual4Block;
    Ptr residual16Block;
    Ptr residual4Ptr;
    Ptr residual16Ptr;
    Handle baseRowsHandle;
    Handle lineBuffer;
    Ptr lineBufferPtr;  // (Ptr)-1 while unlocked
    Fixed scale;
    PhotoCDGlobals* globals;
    int32_t storedWidth;
    int16_t rowShift;
    int16_t factorExponent;
    int16_t factor;
    int16_t residualLevel;
    Rect clip;
    Handle lineBuffer2;
    Handle reserve;
    ResidualRecord* residual;  // the record's data, locked in residualHandle while it lives
    Handle residualHandle;
    int32_t windowPosition[3];
    Ptr window[3];
    Ptr windowRead[3];
    int32_t windowSize[3];
    int16_t carryCount;
    int16_t scaleCode;
    int16_t sector16Start;
    int16_t sector16End;
    uint8_t savedRows[3];
    uint8_t bandStarted;
    uint8_t clipToRect;
    ComponentInstance self;
    // The end of the pack in memory (without a data-loading procedure; null when its size is unknown).
    Ptr dataEnd;
    // Row pairs of the stored image: how many it has, the first one held at baseRows and how many are
    // held there, and the stream position of its first pair (for ReadBaseData).
    int32_t storedPairs;
    int32_t baseFirstPair;
    int32_t basePairsHeld;
    int32_t basePosition;
    // Level 0 through a data-loading procedure: the pair at the data pointer and the bytes the host has
    // made available from there.
    int32_t streamPair;
    int32_t streamAvail;
    // Rows of the drawn image, and the next row the pipeline draws (bands follow one another).
    int32_t imageRows;
    int32_t nextRow;
    // Each residual plane (4Base luma, 16Base luma) searches for its first row of every band.
    uint8_t searchNext[2];
    uint8_t windowed;
    Ptr lineBuffer2Ptr;  // the second line buffer's data while locked
    uint8_t scales;      // PreDecompress claimed the scaling of the matrix
    FastTables fast;     // built from the conversion tables once per instance (their values never change)
    uint8_t fastReady;   // 0: not built; 1: from the green table; 2: green by FixMul
    // Level 0 in colour: the chroma rows a band built for its last row pair, doubled across, stay in the
    // line buffer for the next band of the image. That pair + 1 (0: none held), whether it had a next pair,
    // and whether the buffer's first and third chroma rows hold each other's row.
    int32_t chromaPairHeld;
    uint8_t chromaHasNext;
    uint8_t chromaSwapped;
    // The description's width and height as an image's first band read them, for the bands after it (one
    // image's bands share its description); no description outside an image's bands.
    ImageDescriptionHandle bandDescription;
    int16_t bandWidth, bandHeight;
};

// ---- Memory service ----

Handle FindNewHandle(Size size, int32_t flags);
Ptr DoNewPtr(Size size, int32_t flags);
bool IsTempHandle(Handle h);
Ptr DoDerefHandle(Handle h);
void DoHUnlock(Handle h);
Handle DoHPurge(Handle h);
void DoHNoPurge(Handle h);
Size DoGetHandleSize(Handle h);
void FindDisposeHandle(Handle h);
void DoDisposePtr(Ptr p);
Size MaxFreeMem();
// A handle of `largest` bytes, heap first then either, or of half as many after each failure down to
// `smallest`; null when even that fails.
Handle FindReserveHandle(Size largest, Size smallest);
VYStatus pcdSetMaxZone(Size* out);
void TossTables(PhotoCDInstance* inst);
void DisposeHDS(HDS* decoder);
void DisposeSharedGlobals(PhotoCDGlobals* globals);
// The residual record, cleared, in a handle of the memory service kept locked until TossTables; -108.
VYStatus NewResidualRecord(PhotoCDInstance* inst);

// ---- Stream service ----

VYStatus SuckBytes(PhotoCDInstance* inst, int32_t count, const ICMProgressProcRecord* progress);
VYStatus ReadBytes(PhotoCDInstance* inst, int32_t count, void* destination,
                const ICMProgressProcRecord* progress);
VYStatus ReadBaseData(PhotoCDInstance* inst, uint8_t* destination, int32_t count, int32_t step);
VYStatus ReadErrData(PhotoCDInstance* inst, int32_t position, uint8_t* destination, int32_t count);
VYStatus StreamDataProc(Ptr* pointer, int32_t count, RefConType instance);
VYStatus NillDataProc(Ptr* pointer, int32_t count, RefConType instance);
// In-memory data: bytes that remain after the data pointer (INT32_MAX when the size is unknown).
int32_t BytesInMemory(const PhotoCDInstance* inst);
// Up to `want` bytes of a residual plane into `dst`; *got says how many (0 once the plane is spent).
VYStatus PlaneTake(PlaneSource* s, uint8_t* dst, int32_t want, int32_t* got);
// Refills a window whose unread bytes fell below its minimum.
VYStatus PlaneRefillWindow(PlaneSource* s);

// ---- Conversion ----

void BuildRangeLimit(uint8_t* table);         // 768 bytes
void BuildLumaChroma(int32_t* table);         // 3 x 256
void BuildGreen(int32_t* table);              // 2 x 1024
VYStatus EnsureTables(PhotoCDGlobals* globals);  // PreDecompress step 1

struct ConvertTables {
    const int32_t* luma;  // 256 each: luma, C1, C2
    const int32_t* c1;
    const int32_t* c2;
    const int32_t* green;  // null: arithmetic green
    const uint8_t* limit;  // range-limit, indexed by value + 256
    const FastTables* fast = nullptr;
};
// Fills `fast` from the tables: green from the green table, or by FixMul when `green` is null.
void BuildFastTables(const ConvertTables& t, FastTables* fast);

// One pixel as 0xFFRRGGBB.
uint32_t ConvertPixel(const ConvertTables& t, int y, int c1, int c2);
inline uint8_t Limit8(const uint8_t* limit, int v) {
    return v < -256 ? limit[0] : v > 511 ? limit[767] : limit[256 + v];
}

// Interpolators (n source samples; the last source sample is repeated as its own right neighbour).
void InterpXc(const uint8_t* s, uint8_t* out, int n);
void InterpXYc(const uint8_t* a, const uint8_t* b, uint8_t* outA, uint8_t* outB, uint8_t* outMid, int n);
void InterpXYDc(const uint8_t* a, const uint8_t* b, uint8_t* out0, uint8_t* out1, uint8_t* out2,
                uint8_t* out3, uint8_t* out4, int n);
void InterpYc(const uint8_t* a, const uint8_t* b, uint8_t* out, int n);
void InterpYFlex(const uint8_t* a, const uint8_t* b, uint8_t* out, const int8_t* residual, int n, int phase,
                 const uint8_t* limit);
void InterpXDoub(const uint8_t* s, uint8_t* out, int n, bool last);

// Scan-line converters of stored rows: `count` source samples of luma y (and chroma at half rate from
// c1 and c2, already expanded to one sample per luma sample), each written `repeat` (1, 2, 4) times or
// interpolated, at a destination depth (32, 16 or 8 grey).
enum class ScanKind : uint8_t { kPlain, kDoub, kDoubInterp, kQuad, kQuadInterp };
void ScanLineRow(uint8_t* dst, int count, const uint8_t* y, const uint8_t* c1, const uint8_t* c2,
                 const ConvertTables& t, ScanKind kind, int depth);
// The residual forms: luma = limit8(y + residual).
void ScanLineErrDoub(uint8_t* dst, int count, const uint8_t* y, const uint8_t* c1, const uint8_t* c2,
                     const int8_t* residual, const ConvertTables& t, int depth);
// 16Base: half-width luma and chroma, full-width residual; output `count` pixels from column `first`.
void ScanLineErrQuad(uint8_t* dst, int first, int count, int halfWidth, const uint8_t* y, const uint8_t* c1,
                     const uint8_t* c2, const int8_t* residual, const ConvertTables& t, int depth);

// ---- Residual decoding ----

inline constexpr int32_t kDecode16Base = 0x1;
inline constexpr int32_t kDecodeReset = 0x2;
inline constexpr int32_t kDecodeSearch = 0x4;
inline constexpr int32_t kDecodeSearchForever = 0x8;
inline constexpr int32_t kDecodeAcceptC1 = 0x10;
inline constexpr int32_t kDecodeAcceptC2 = 0x20;

// Reads a Huffman table from [*at, end) into the decoder's slot; advances *at. -108 or -8969.
VYStatus BuildHuffTable(const uint8_t** at, const uint8_t* end, HDS* decoder, int slot);
// Decodes one residual row of `count` samples; 0 or a negative code (-2 .. -11, -8966, -8969).
VYStatus DecodeLine(HDS* decoder, int8_t* out, int count, int32_t flags);

// ---- Pipelines ----

struct StripJob {
    uint8_t* dst;  // first destination pixel of the band's first written row
    int32_t rowBytes;
    int32_t width;        // destination pixels per row
    int32_t firstColumn;  // image column of the first destination pixel
    int32_t firstRow;     // output image row of the band's first written row
    int32_t rowCount;     // rows to write
    int32_t depth;        // 32, 16 or 8
    bool interpolate;
    bool lastBand;
    const ICMProgressProcRecord* progress;
};

// Level 0: the stored image (Base/16, Base/4 or Base) drawn at factor 1, 2 or 4.
VYStatus DecompressStrips(PhotoCDInstance* inst, const StripJob& job, const ConvertTables& t);
// Level 1: 4Base from Base and the 4Base luma residual.
VYStatus DecompressStripsErr(PhotoCDInstance* inst, const StripJob& job, const ConvertTables& t);
// Level 2: 16Base from Base, 4Base and the 16Base residuals.
VYStatus DecompressStripsErrDoub(PhotoCDInstance* inst, const StripJob& job, const ConvertTables& t);
