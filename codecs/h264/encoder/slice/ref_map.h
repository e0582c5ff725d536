// The slice job's view of its reference lists as pictures of the compressor's pool.
#pragma once

namespace h264 {

struct MacroBlock;
struct FreeFrameList;

// Each index of both lists of mb->refLists to its picture's place in the pool plus 1 (0: no
// picture), the form in which the loop filter and the motion store compare references,
// and the pool's places back to list 0, which temporal direct prediction maps the
// co-located block's reference by.
void MapSliceReferencesToPictures(MacroBlock* mb, const FreeFrameList* pool);

}  // namespace h264
