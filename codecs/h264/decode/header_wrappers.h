// Around the header parsers: the wrappers that read one NAL unit and keep parameter
// sets in the instance's store (a set whose id is stored replaces that entry), and the
// per-slice set-up that copies what the macroblock layer needs from the parameter sets
// and the slice header into the slice's macroblock record and prediction info: the
// prediction parameters, the scaling lists (with the standard's fall-back rules and the
// field-scan copies) and the weighted-prediction tables with the implicit weights.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/macroblock.h"

namespace h264 {

// The default scaling matrices of the standard in zig-zag order; flat lists are all 16.
extern const uint8_t Default_4x4_Intra[16];
extern const uint8_t Default_4x4_Inter[16];
extern const uint8_t Default_8x8_Intra[64];
extern const uint8_t Default_8x8_Inter[64];
// Position k of a list in frame zig-zag order goes to position map[k] of its field-scan copy.
extern const uint8_t kFieldScanMap4x4[16];
extern const uint8_t kFieldScanMap8x8[64];

// data and size: one NAL unit, emulation prevention removed, from its header byte.
// In alpha modes 1 and 3 an auxiliary slice keeps NAL unit type 19 and its coded type.
int DecodeSliceHeader(uint8_t* data, unsigned size, ParameterSets* ps, SliceHeader* sh, int alphaMode,
                      bool overrideDeblock);
// 0 (no data: nothing stored), the parse error (the store unchanged), or kErrParam when
// the store is full and the set's id is new. *doneOut (may be null) := 1 except then.
int DecodeSeqParamSet(uint8_t* data, unsigned size, ParameterSets* ps, int* doneOut);
// 0, or -1 for no data or a parse failure.
int DecodeSeqParamSetExtension(uint8_t* data, unsigned size, ParameterSets* ps);
int DecodePicParamSet(uint8_t* data, unsigned size, ParameterSets* ps, int* doneOut);
// 0 for no data, else the SEI parse's result; *doneOut := 1.
int DecodeSEI_NALU(uint8_t* data, unsigned size, ParameterSets* ps, int* doneOut);
// Whether walking the unit (a sequence or picture parameter set, or SEI) would leave every record a
// slice reads as it is: a parameter set equal to the stored one of its id, SEI whose buffering
// periods name the active sequence parameter set (its other messages keep values no slice reads).
// False for any other unit, and for one that does not parse.
bool ParameterUnitChangesNothing(uint8_t* data, unsigned size, ParameterSets* ps);

void SetMbPredInfo_PerSequence(const SeqParamSet* sps, MbPredInfo* predInfo);
void SetMbPredInfo_PerSlice(const PicParamSet* pps, const SliceHeader* sh, MbPredInfo* predInfo);
// mb->transform8x8Mode must be set first.
void SetScalingInfo_PerSlice(const SeqParamSet* sps, const PicParamSet* pps, const SliceHeader* sh,
                             MacroBlock* mb);
// The weights of mb->predInfo; the implicit ones from mb->currPoc and the order counts
// of the references in mb->refLists and mb->refPicList1.
void SetWPPredInfo_PerSlice(const PicParamSet* pps, const SliceHeader* sh, MacroBlock* mb);
void fill_wp_params(const PicParamSet* pps, const SliceHeader* sh, MacroBlock* mb);

}  // namespace h264
