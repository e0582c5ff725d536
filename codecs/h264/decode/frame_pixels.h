// The pixel storage of one H.264 picture: a 4:2:0 picture in two planes in one block,
// luma and interleaved chroma (Cb and Cr bytes alternating), each with a border of 40 rows
// above and 32 bytes to the left (and the extension to multiples of 16) so that motion
// compensation may read outside the picture; the addressing tables of the macroblocks'
// blocks; the interpolation caches. Also the whole-picture and per-macroblock operations:
// '2vuy' output, alpha copies, grey fill and macroblock copies for concealment, the
// encoder's input conversions and PSNR.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/interpolation_cache.h"

namespace h264 {

struct ThreadedBatch;

// The output descriptor of a pulled picture.
struct PixelData {
    uint8_t* destination;
    int32_t rowBytes;
    uint32_t pixelFormat;  // '2vuy'
    int32_t codedWidth;
    int32_t visibleWidth;  // crop right - crop left
    int32_t codedHeight;
    int32_t outputHeight;   // coded height, halved for a single field
    int32_t visibleHeight;  // crop bottom - crop top, halved likewise
    int32_t cropLeft, cropRight, cropTop, cropBottom;
    uint8_t fieldFlag;    // the picture is one field
    uint8_t fieldParity;  // 0 top, 1 bottom
    uint8_t secondField;
    uint8_t noPicture;
    uint8_t forceConversion;
    // The destination's size in pixels and rows (0: as large as the picture): a pull writes no more.
    int32_t destinationWidth, destinationHeight;
};

struct FramePixels {
    // Owned by the picture buffer management.
    uint8_t fieldAddressing;  // addressed as one field
    uint8_t codedAsField;
    uint8_t secondField;
    uint8_t allocationTag;
    uint8_t auxiliaryRecord;
    uint8_t parity;  // current: 0 top, 1 bottom
    uint8_t codedParity;

    uint8_t* buffer;  // both planes, 16-byte aligned
    uint32_t bufferSize;
    uint8_t* lumaOrigin;  // top-left picture sample; moved for field addressing
    uint8_t* chromaOrigin;
    uint8_t* lumaHome;  // as constructed
    uint8_t* chromaHome;
    uint32_t fieldWords[4];  // the picture buffer management's, for field addressing

    int32_t height, height16, codedHeight, codedHeight16;
    int32_t chromaHeight, chromaHeight16, codedChromaHeight, codedChromaHeight16;
    int32_t width, width16, lumaStride;
    int32_t chromaWidth;  // width raised to even, in bytes of the interleaved plane
    int32_t chromaWidth16, chromaStride;

    uint8_t* secondLuma;  // a second luma-sized buffer (not made by the constructor)
    uint32_t spareWords[4];

    InterpolationCache* caches[3];  // the frame's; kind 4 also one per field

    // Offsets from a macroblock's luma origin of its sixteen 4x4 blocks in decoding order,
    // then 0; then the same for field addressing. 32-bit: twelve field rows of the widest
    // picture lie beyond 16 bits.
    uint32_t blockOffsets[17];
    uint32_t fieldBlockOffsets[16];
    int32_t clampBounds[12];  // where motion compensation keeps reference positions
    // The display rectangle the picture buffer management records for the picture: the
    // cropped origin and size (vertically halved for a field), whether it is a field, its
    // parity and whether it is a pair's second field.
    int32_t displayLeft, displayTop, displayWidth, displayHeight;
    uint8_t displayField, displayParity, displaySecondField;
};

inline constexpr int kFramePixelsTopBorder = 40;
inline constexpr int kFramePixelsLeftBorder = 32;

// Frame kinds 3 and 4 (streams that may code fields) double both planes. 0, kErrParam for
// a size outside 1 .. the largest picture side, or kErrMemFull (nothing kept).
int ConstructFramePixels(int32_t width, int32_t height, FramePixels* pixels, int32_t frameKind);
void DestroyFramePixels(FramePixels* pixels);

// The visible picture (pixelData's crop and visible size, limited to the picture) as
// '2vuy' at destination with rowBytes per row. A picture addressed as one field is read a
// field row at a time; a bottom field starts one row lower; wantFields doubles the
// destination's row step (both fields into one frame). A frame of interlaced content (`interlaced`)
// takes each field's chroma for that field's rows only: frame rows 4n + f and 4n + 2 + f share chroma
// row 2n + f. gammaTable may be null.
// 0, or kErrParam when the crop reaches beyond the planes. With a pool (batch), the rows of a
// large picture are converted in bands of whole row pairs on its threads, to the same bytes (not the
// dithered form, whose noise runs on from each row pair to the next).
int FramePixels_ConvertTo_2vuy(const FramePixels* pixels, const PixelData* pixelData, uint8_t* destination,
                               int32_t rowBytes, int32_t width, int32_t height, const uint8_t* gammaTable,
                               bool convert709To601, int wantFields, bool interlaced = false,
                               ThreadedBatch* batch = nullptr);
int FramePixels_ConvertTo_2vuy_with_dithering(const FramePixels* pixels, const PixelData* pixelData,
                                              uint8_t* destination, int32_t rowBytes, int32_t width,
                                              int32_t height, const uint8_t* gammaTable, bool convert709To601,
                                              int wantFields, bool interlaced = false);

// height16 rows of width16 luma bytes from lumaHome to pixelData's destination.
void CopyAlphaFramePixels(const FramePixels* pixels, const PixelData* pixelData, int32_t rowBytes,
                          int32_t alphaMode);
// Encoder: pixelData's coded rows into the luma plane, whose row step is rowBytes.
void CopyAlphaPixelData(FramePixels* pixels, const PixelData* pixelData, int32_t rowBytes);

void FramePixels_GenerateGreyFrame(FramePixels* pixels);
// Macroblocks first .. last in raster order; those beyond the picture are left alone.
void FramePixels_GenerateGreyMbs(int32_t first, int32_t last, int32_t widthInMbs, FramePixels* pixels);
void FramePixels_CopyMbs(int32_t first, int32_t last, int32_t widthInMbs, const FramePixels* source,
                         FramePixels* destination);
// Mode 0 only; kErrParam for another mode or pictures of different sizes.
int FramePixels_CopyFrame(FramePixels* destination, const FramePixels* source, int32_t mode);
void FramePixels_PadToMacroblockBoundary(FramePixels* pixels, bool isAlpha);

// Planar 4:2:0 in: luma rows step sourceRowBytes, chroma rows sourceRowBytes / 2.
void FramePixels_CopyFromPlanar(FramePixels* pixels, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                int32_t sourceRowBytes);
// Planar 4:2:0 out, rows packed (width, then width / 2 bytes).
void FramePixels_CopyToPlanar(const FramePixels* pixels, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width,
                              int32_t height);
// Encoder input from '2vuy': the lower row of each pair gives only its lumas.
void FramePixels_ConvertFrom_2vuy(FramePixels* pixels, const uint8_t* source, int32_t sourceRowBytes,
                                  int32_t height, int32_t width);
void FramePixels_ConvertFrom_2vuy_scalar(FramePixels* pixels, const uint8_t* source, int32_t sourceRowBytes,
                                         int32_t height, int32_t width);
// Planar input (Y, then Cb, then Cr, packed).
void FramePixels_ConvertFrom_2vuy_FasterSP(FramePixels* pixels, const uint8_t* source, int32_t ignored,
                                           int32_t height, int32_t width);
void FramePixels_ConvertFrom_2vuy_scalar_FasterSP(FramePixels* pixels, const uint8_t* source, int32_t ignored,
                                                  int32_t height, int32_t width);

// Rounds to a multiple of 1/1024 and moves the value 2^-19 away from zero.
double Clipaccuracy(double value);
// (4 PSNR_Y + PSNR_Cb + PSNR_Cr) / 6 over a's width16 x height16 picture (b of the same
// size); a plane's PSNR is 999 when its planes are equal.
double FramePixels_CalFrameOverallPSNR(const FramePixels* a, const FramePixels* b);

// Running PSNR totals of an encoding (all pictures, or those of one slice type): the sums
// of the per-picture plane and overall values and of the pictures' bits, and the count.
struct FramePsnrTotals {
    double y, cb, cr, overall;
    uint64_t bits;
    uint32_t count;
};

// One picture's values, each quantised with Clipaccuracy.
struct FramePsnr {
    double y, cb, cr, overall;
};

// The PSNR of the reconstructed picture against its source (the same sizes), stored in
// *result, and added with the picture's bits to *all and, by slice type (P: 0 or 5; B: 1
// or 6), to *p or *b; intra pictures count in *all only. pictureCount 0 (the first picture)
// clears the three totals first. The coding order, display index and QPs are the
// encoder's statistics line, which is not printed. kErrParam for a missing record or
// pictures of different sizes (nothing changed), else 0.
int FramePixels_CalAndPrintFramePSNRAndUpdateAccumlatedCounters(
    uint32_t codingOrder, uint32_t displayIndex, int32_t sliceType, uint32_t bits, int32_t qp,
    int32_t qpOffset, const FramePixels* reconstructed, const FramePixels* source, uint32_t pictureCount,
    FramePsnrTotals* all, FramePsnrTotals* p, FramePsnrTotals* b, FramePsnr* result);

}  // namespace h264
