// The frame pipeline's coding of one picture: the QP chosen for its slice type, its slices
// coded in parallel on the worker pool, and the slices handed back as atoms, one a slice:
// a 32-bit big-endian size (NAL unit + 8), the type 'vyjv', the slice NAL unit (header byte
// and unescaped RBSP).
//
// A picture any of whose slices could not be coded fails with that slice's status and
// hands back nothing.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/compressed_data.h"

namespace h264 {

struct Frame;
struct FramePixels;
struct FrameMetaData;
struct InstanceCompStruct;

inline constexpr uint32_t kSliceAtomType = 0x76796A76;  // 'vyjv'

// Codes frame (its slice type, frame number, order count, IDR and reference flags set by
// the caller), reconstructing it in place. out's table points into the compressor's own
// output buffer, valid until the next picture; meta (when given) describes the picture, with
// its PSNR when the statistics are on. A non-reference picture is left unfiltered with
// skipDeblockNonRef (its slices still ask decoders to filter it); its PSNR is that of a
// filtered copy, the picture decoders show. 0, -50 for missing arguments, -108 when memory
// runs out, or the failing slice's status.
int DoCompress(InstanceCompStruct* compressor, Frame* frame, CompressedData* out, FrameMetaData* meta = nullptr);

// The loop filter's view of an encoder field (whose lines are stored one after another): the
// field's planes with rows half as far apart, read as a top field. -50 for an odd stride.
int FieldDeblockView(const FramePixels& field, FramePixels* view);

// The leakage check of one rate index against the CPB in use (which must exist): the most
// bits the picture could have within the rate's window (from the last unit the model holds)
// against codedBytes x 8. Fitting, or an index above 7 (reported to the CPB's discarding
// hook), keeps the picture QP; otherwise *reencode is set and the QP rises by one up to
// maxQp, and at maxQp a droppable picture gets the all-skip flag instead. The QP.
int EvaluateReencodeDueToCpbLeakageRate(bool* reencode, InstanceCompStruct* compressor, Frame* frame,
                                        uint32_t codedBytes, uint32_t leakageIndex, int attempt, int maxQp,
                                        bool droppable);

// A free picture of the compressor's size for the caller to fill (null when none is left).
Frame* CompGetFreeFrame(InstanceCompStruct* compressor);
// Hands a filled picture (display index, slice type, IDR and reference flags, the count of
// later references it waits for in lookAhead) to the reference management. 0, or the
// buffer management's status (a full group of pictures); a null picture is 0. A field-coding
// compressor takes fields only (fieldFlag, pixels.parity 0 top or 1 bottom, display indices
// counting fields), each field of its own picture; a second field (pixels.secondField) comes
// linked to its first through both partners and of the other parity. -50 for a frame given
// to a field-coding compressor, a field to a frame-coding one, or a second field unlinked.
// Consecutive fields of one frame share a frame_num when the first is a reference.

int CompPushFrame(InstanceCompStruct* compressor, Frame* frame);
// Pull results.
// kCompPullSkipped: the picture keeps its coding from an earlier pass (its record's reuse,
// with the compressor's useSkipped); it is settled without being coded, *coded the picture.
enum : int { kCompPullNothing = 0, kCompPullCoded = 2, kCompPullSkipped = 4 };
// Codes the next picture in coding order, if one is ready: *pullStatus kCompPullCoded and the
// picture's atoms in out (*coded the picture, reconstructed), or kCompPullNothing with a
// coded byte count of 4 and *coded null. With the parameters' noEncode the picture is only
// described (kCompPullCoded, no units). 0, or the coding's failure (nothing output).
int CompPullData(InstanceCompStruct* compressor, CompressedData* out, int* pullStatus, Frame** coded,
                 FrameMetaData* meta = nullptr);

}  // namespace h264
