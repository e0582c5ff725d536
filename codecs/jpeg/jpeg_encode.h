// The JPEG encoding engine: plain functions over the compressor's part of JPEGDGlobals.
//
//   pixel gathering (jpeg_gather*.cpp): an MCU of source pixels into blocks of 2 x (level - 128)
//     samples, one gatherer per source format and MCU shape, chosen once per image;
//   the forward DCT (jpeg_fdct*.cpp), unnormalised, with quantiser multipliers that fold in the
//     normalisation and the step (scale_QT's compressor mode);
//   entropy coding (jpeg_encode_block.cpp): standard or client code tables, one block at a time
//     through the bit writer with byte stuffing;
//   the driver (jpeg_encode_driver.cpp, jpeg_encode_markers.cpp): headers, the MCU loop with edge
//     MCUs staged, restart markers and the end of the image.
#pragma once

#include "codecs/jpeg/jpeg_globals.h"
#include "host/interfaces/imagecodec_types.h"

// ---- Bit writer ---------------------------------------------------------------------------

// Empties the writer at a buffer start; `size` bytes may be written from there.
void setupwritebuffer(JPEGBitWriter* w, UInt8* buffer, SInt64 size);
// One byte, never stuffed.
void pushbyte(JPEGBitWriter* w, UInt8 byte);
// The low `count` bits (at most 16) of value, with stuffing.
void pushdatabits(JPEGBitWriter* w, int count, UInt32 value);
// Writes what is left in the accumulator, the last byte filled with 1 bits.
void JPEGWriterFillByte(JPEGBitWriter* w);
// Bits written since the buffer start (the accumulator's included).
SInt64 getebitcount(const JPEGBitWriter* w);
// `n` bytes, never stuffed.
void pushbytes(JPEGBitWriter* w, const UInt8* bytes, SInt64 n);
// FF and a marker code.
void placemarker(JPEGBitWriter* w, UInt8 code);

// ---- Code tables and the block coder --------------------------------------------------------

// The size categories and magnitude bits of -2048..2047: (size << 12) | bits.
extern const UInt16* const sJPEGcnzbTable;
// -2048..2047 clamped to -1023..1023.
extern const SInt16* const sJPEGpin1023Table;
// The rule of sJPEGcnzbTable for one value.
UInt32 countnonzerobits(SInt16 v);

VYStatus init_one_AC_encode_table(JPEGACCodeTable* table, const UInt8* counts, const UInt8* values);
// kErrParam for a symbol value above 15.
VYStatus init_one_DC_encode_table(JPEGDCCodeTable* table, const UInt8* counts, const UInt8* values);
VYStatus InitEncodeTables(JPEGSharedEGlobals* shared);
// The process's four standard code tables, built on first use under a once-guard; null when
// they could not be built.
JPEGSharedEGlobals* initSharedEGlobals();
inline VYStatus init_vlc_encode_tables() {
    return 0;
}
inline void dispose_vlc_encode_tables() {}

// The plain and the vector forward DCT; both give the same results.
void sdct(SInt16* blocks, int count);
void vec_sdct(SInt16* blocks, int count);

// Gestalt 'ppcf' bit of the vector unit: the instance uses the vector kernels.
inline constexpr UInt32 kJPEGEncodeVectorFlag = 0x10;

// Quantises a transformed block (natural order) into zigzag order, clamped to -1023..1023, with
// bit k of *nonzero set for every value k that is not 0. The twin gives the same results.
void JPEGQuantiseBlock(const SInt16* block, const JPEGQuantTable* multipliers, SInt16* out, UInt64* nonzero);
void vec_JPEGQuantiseBlock(const SInt16* block, const JPEGQuantTable* multipliers, SInt16* out,
                           UInt64* nonzero);

// Quantises one block (natural order, transformed) and writes it. Returns false when the
// block needs a symbol the table has no code for (a client table that lacks it).
bool encodeDC_AC(JPEGDGlobals* g, const SInt16* block, const JPEGQuantTable* multipliers,
                 const JPEGACCodeTable* ac, const JPEGDCCodeTable* dc, SInt16* predictor);
// Gathers, transforms and writes the MCU at source. False as encodeDC_AC.
bool sendBlock(JPEGDGlobals* g, const UInt8* source, SInt32 rowBytes);
// sendBlock in two steps, so that MCUs can be made ready on other threads and written in order:
// the MCU gathered, transformed and quantised into q (a zigzag block of 64 values for each of its
// luma blocks, then its chroma blocks) with nonzero (one mask a block), which touches nothing of
// g's; then written as sendBlock writes it. Together they write the same bytes as sendBlock.
void JPEGPrepareMCU(const JPEGDGlobals* g, const UInt8* source, SInt32 rowBytes, SInt16* q, UInt64* nonzero);
bool JPEGCodeMCU(JPEGDGlobals* g, const SInt16* q, const UInt64* nonzero);
// The instance's quantiser (the vector one with the vector bit), and the writing of a block it
// quantised. False as encodeDC_AC.
void JPEGQuantiseFor(const JPEGDGlobals* g, const SInt16* block, const JPEGQuantTable* multipliers, SInt16* q,
                     UInt64* nonzero);
bool JPEGCodeQuantised(JPEGDGlobals* g, const SInt16* q, UInt64 nonzero, const JPEGACCodeTable* ac,
                       const JPEGDCCodeTable* dc, SInt16* predictor);

// The code tables of component 0 or 1 in use: the client's where defined, else the standard.
const JPEGACCodeTable* JPEGACTableOf(const JPEGDGlobals* g, int component);
const JPEGDCCodeTable* JPEGDCTableOf(const JPEGDGlobals* g, int component);

// ---- Pixel gathering ------------------------------------------------------------------------

struct JPEGRGB2YUVTables {
    SInt32 r[256];          // R x 19589
    SInt32 gb[256][2];      // G x 38443, B x 7497
    SInt32 chroma[256][4];  // G x 43424, R x 22112, G x 54880, B x 10656
};
extern const JPEGRGB2YUVTables rgb2yuvTables;
extern const SInt16 mapFromITU601LumaToCoefficient[272];
extern const SInt16 mapFromITU601ChromaToCoefficient[256];

void PixelsToY_grey_8x8(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToY_argb_8x8(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_argb_8x8(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_argb_16x8(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_argb_16x16(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_yuvs_16x8(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_yuvs_16x16(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_yuvu_16x8(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_yuvu_16x16(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_2vuy_16x8(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_2vuy_16x16(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_r408_8x8(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_r408_16x8(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_r408_16x16(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_v408_8x8(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_v408_16x8(const UInt8* s, SInt16* b, SInt32 rb);
void PixelsToYUV_v408_16x16(const UInt8* s, SInt16* b, SInt32 rb);

// The vector twins (SSE2); they read unaligned sources.
void vec_PixelsToY_argb_8x8(const UInt8* s, SInt16* b, SInt32 rb);
void vec_PixelsToYUV_argb_8x8(const UInt8* s, SInt16* b, SInt32 rb);
void vec_PixelsToYUV_argb_16x8(const UInt8* s, SInt16* b, SInt32 rb);
void vec_PixelsToYUV_argb_16x16(const UInt8* s, SInt16* b, SInt32 rb);
void vec_PixelsToYUV_2vuy_16x8(const UInt8* s, SInt16* b, SInt32 rb);
void vec_PixelsToYUV_2vuy_16x16(const UInt8* s, SInt16* b, SInt32 rb);
void vec_PixelsToYUV_r408_8x8(const UInt8* s, SInt16* b, SInt32 rb);
void vec_PixelsToYUV_r408_16x8(const UInt8* s, SInt16* b, SInt32 rb);
void vec_PixelsToYUV_r408_16x16(const UInt8* s, SInt16* b, SInt32 rb);
void vec_PixelsToYUV_v408_8x8(const UInt8* s, SInt16* b, SInt32 rb);
void vec_PixelsToYUV_v408_16x8(const UInt8* s, SInt16* b, SInt32 rb);
void vec_PixelsToYUV_v408_16x16(const UInt8* s, SInt16* b, SInt32 rb);

// A gatherer and its twin, for the tests and the benchmark.
struct JPEGGathererTwin {
    const char* name;
    JPEGGatherProc scalar;
    JPEGGatherProc twin;  // null: none
    int mcuWidth, mcuHeight, bytesPerPixel, blocks;
};
inline constexpr int kJPEGGathererCount = 17;
extern const JPEGGathererTwin kJPEGGatherers[kJPEGGathererCount];

// Chooses the gatherer, the block counts and the quantiser tables for an image. kErrParam for
// a combination no gatherer serves (kErrCodecUnsupportedSampling for a 2-byte YUV source at
// sampling 0x11, kErrParam for an 8-bit source of a colour image).
VYStatus sendBlockSetup(JPEGDGlobals* g, const UInt8* source, SInt32 rowBytes, OSType pixelFormat, bool grey);
// The vector twin when the instance has the vector unit and the rows allow it, else gatherer.
JPEGGatherProc AcceleratePixelsToYUV(JPEGDGlobals* g, JPEGGatherProc gatherer, const UInt8* source,
                                     SInt32 rowBytes);
// Bytes per source pixel of a pixel format as the gatherers read it.
int JPEGSourceBytesPerPixel(OSType pixelFormat);

// ---- The driver -----------------------------------------------------------------------------

// A chunk callback of set_marker: called between large metadata pieces.
using JPEGChunkProc = VYStatus (*)(void* refCon);

// DC predictors back to 0, the headers, and (with a flush procedure) the headers handed to it.
VYStatus jpegprecompress(JPEGDGlobals* g, SInt32 Q, SInt32 width, SInt32 height, UInt16 restartInterval,
                      UInt8* buffer, SInt64 bufferSize, const ICMFlushProcRecord* flush, bool grey,
                      Fixed hRes, Fixed vRes);
VYStatus set_marker(JPEGDGlobals* g, JPEGBitWriter* w, SInt32 width, SInt32 height, SInt32 Q,
                 UInt16 restartInterval, bool grey, Fixed hRes, Fixed vRes, JPEGChunkProc chunk,
                 void* refCon);
void write_QT(JPEGDGlobals* g, JPEGBitWriter* w, SInt32 Q, int tableCount);
void write_HT(JPEGDGlobals* g, JPEGBitWriter* w, bool grey);
VYStatus jpegcompress(JPEGDGlobals* g, const UInt8* source, SInt32 rowBytes, SInt32 width, SInt32 lines,
                   UInt8* buffer, SInt64 bufferSize, const ICMFlushProcRecord* flush, bool omitLastRestart,
                   const ICMProgressProcRecord* progress, OSType pixelFormat, bool grey);
VYStatus DoRestartMarker(JPEGDGlobals* g, UInt8* buffer, const ICMFlushProcRecord* flush);
VYStatus jpegpostcompress(JPEGDGlobals* g, UInt8* buffer, SInt64 bufferSize, const ICMFlushProcRecord* flush);

void move2partMB_longpixels(const UInt8* src, SInt32 rowBytes, UInt8* staging, int columns, int rows,
                            int mcuWidth, int mcuHeight);
void move2partMB_shortpixels(const UInt8* src, SInt32 rowBytes, UInt8* staging, int columns, int rows,
                             int mcuWidth, int mcuHeight);
void move2partMB_bytepixels(const UInt8* src, SInt32 rowBytes, UInt8* staging, int columns, int rows,
                            int mcuWidth, int mcuHeight);

// The quality Q of a spatial quality (0..1024).
SInt32 JPEGEncodeQuality(SInt32 spatialQuality);

// ---- Motion-JPEG fields ---------------------------------------------------------------------

// The field (0 or 1) of a Motion-JPEG frame copied to dest (room for destRoom bytes), its
// header's offset to the next field set to its padded size, or to 0 for the last field.
// Returns the bytes copied, 0 on failure.
SInt32 copyField(JPEGDGlobals* g, const UInt8* frame, int field, SInt32 frameSize, UInt8* dest,
                 SInt32 destRoom, bool lastField);
// The offset of the first format-A field header (the FF E1 marker) at or after `from`, or -1.
SInt64 scanForApp1Marker(const UInt8* data, SInt64 size, SInt64 from = 0);
