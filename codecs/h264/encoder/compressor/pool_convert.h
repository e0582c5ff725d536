// Whole-picture passes of the encoder on the compressor's worker pool, in bands of rows: the
// caller's '2vuy' picture converted into an encoder picture, the source kept in the spare
// picture, and a coded picture's PSNR. Each band does what the plain pass does to its rows
// (the PSNR's squared errors are whole numbers, summed exactly), so the results are the
// plain passes' on any thread count. None is to be called from a job of the same pool.
#pragma once

#include <cstdint>

namespace h264 {

struct FramePixels;
struct ThreadedBatch;

// As FramePixels_ConvertFrom_2vuy; on the calling thread alone without a pool (or for a
// picture too small to share). Not to be called from a job of the same pool.
void ConvertFrom2vuyOnPool(ThreadedBatch* pool, FramePixels* pixels, const uint8_t* source, int32_t sourceRowBytes,
                           int32_t height, int32_t width);
// As FramePixels_CopyFrame(destination, source, 0).
int CopyFrameOnPool(ThreadedBatch* pool, FramePixels* destination, const FramePixels* source);
// As FramePixels_CalFrameOverallPSNR(a, b).
double OverallPsnrOnPool(ThreadedBatch* pool, const FramePixels* a, const FramePixels* b);

}  // namespace h264
