// The decoder's slice set-up builds the same map: the encoder's slices share it (kept in a
// unit of its own, as the decoder's slice job record shares the encoder's name).
#include "codecs/h264/encoder/slice/ref_map.h"

#include "codecs/h264/decode/slice_job.h"

namespace h264 {

void MapSliceReferencesToPictures(MacroBlock* mb, const FreeFrameList* pool) {
    BuildRefToCanonicalMap(mb, pool);
}

}  // namespace h264
