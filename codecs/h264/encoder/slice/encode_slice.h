// The slice job of the compressor: claims a free slice context, writes the slice header,
// decides, codes, reconstructs (in place) and writes every macroblock of the slice in
// raster order with CAVLC or CABAC into the job's own bounded bit buffer, closes the slice
// and releases the context on every path.
//
// The job's status is the pipeline's to read: a slice that cannot be coded leaves its
// status and no bytes, and the picture it belongs to fails with that status. A macroblock
// whose layer would pass the standard's bound of 3,200 bits is coded as I_PCM instead.
#pragma once

namespace h264 {

struct SliceJob;

// The job function of every slice job (the argument is the SliceJob).
void EncodeSlice(void* job);

}  // namespace h264
