// Trial coding with the bitstream saved and reverted.
#include "codecs/h264/encoder/mb/trial_coding.h"

#include "codecs/h264/bitstream/cabac_mb_write.h"
#include "codecs/h264/bitstream/mb_layer_write.h"
#include "codecs/h264/encoder/mb/mb_encode.h"

namespace h264 {
namespace {

// Measures first and rewinds second, as the count depends on the advanced position. It relies on
// SaveOrigPixAndBitstreamState having run for this macroblock.
unsigned CountAndRevert(MacroBlock* mb, ModeDecision* md) {
    BitStream* bs = md->bitstream;
    const SavedBitStreamPosition& saved = *md->savedBitstream;
    uint64_t count;
    if (mb->isCabac) {
        count = CABACCompCountBitsWritten(mb->cabacEncoder) - md->savedCabacBits;
    } else {
        // Whole bytes advanced plus the difference in bit position: from byte 10, bit 6 to byte
        // 12, bit 3 is 16 + 3 - 6 = 13 bits.
        count = static_cast<uint64_t>(bs->cur - saved.cur) * 8 + bs->bitPos - saved.bitPos;
    }
    // The bytes written past the saved position stay; the next write covers them.
    bs->cur = saved.cur;
    bs->bitPos = saved.bitPos;
    bs->cache = saved.cache;
    // The same copy call as when saving, with the two states swapped: the first argument is the
    // source, the second the destination.
    if (mb->isCabac) SaveCABACCompStates(&md->savedCabac, mb->cabacEncoder, bs);
    return static_cast<unsigned>(count);
}

}  // namespace

// Must run before the first trial of a macroblock, since both trial functions take the stream, the
// saved position and the CABAC records from md.
void SaveOrigPixAndBitstreamState(BitStream* bs, const MacroBlock* mb, ModeDecision* md) {
    LoadMbFromFrame(mb->currFrame, mb->mbX, mb->mbY, md->srcLuma, md->srcChroma);
    md->savedBitstream->cur = bs->cur;
    md->savedBitstream->cache = bs->cache;
    md->savedBitstream->bitPos = bs->bitPos;
    if (mb->isCabac) {
        // A missing neighbour is recorded as null, so entries from the previous macroblock never
        // linger.
        md->cabacCtxRefs[0] = mb->ctxA ? &mb->ctxA->cabac : nullptr;
        md->cabacCtxRefs[1] = mb->ctxB ? &mb->ctxB->cabac : nullptr;
        md->cabacCtxRefs[2] = &mb->ctx->cabac;
        SaveCABACCompStates(mb->cabacEncoder, &md->savedCabac, bs);
        // Only the low 32 bits are kept; the count is cut to 32 bits after the subtraction, so the
        // difference still comes out right.
        md->savedCabacBits = static_cast<uint32_t>(CABACCompCountBitsWritten(mb->cabacEncoder));
    }
    md->bitstream = bs;
}

int CalculateBitsUsedAndRevertBitstreamState_ResidualAndMotion(MacroBlock* mb, ModeDecision* md,
                                                               unsigned noSkipElement, unsigned skipRun,
                                                               unsigned* bits) {
    // The skip element is written after the saved position, so its bits belong to the candidate's
    // count. skipRun matters only under CAVLC.
    if (!noSkipElement) {
        if (mb->isCabac)
            PushMbLayerCABAC_SkipFlag(mb->cabacEncoder, md->cabacCtxRefs, mb->sliceType, 0);
        else
            PushMbLayer_MbSkipRun(md->bitstream, skipRun);
    }
    // Levels in field scan order (field pictures and field macroblocks) go with a 0 here.
    const bool fieldScan = mb->fieldPicFlag || mb->mbFieldState == 2;
    // Receives the layer writer's residual bit count, which is not used here.
    int residualBits = 0;
    const int status = PushMbLayer_Macroblock(mb, md->bitstream, 0, fieldScan ? 0 : 1, &residualBits);
    *bits = CountAndRevert(mb, md);
    // On failure *bits is still set, from whatever the writer and coder had advanced by then.
    return status;
}

void CalculateBitsUsedAndRevertBitstreamState_Skipped(MacroBlock* mb, ModeDecision* md, unsigned skipRun,
                                                      unsigned* bits) {
    if (mb->isCabac)
        PushMbLayerCABAC_SkipFlag(mb->cabacEncoder, md->cabacCtxRefs, mb->sliceType, 1);
    else
        PushMbLayer_MbSkipRun(md->bitstream, skipRun);
    *bits = CountAndRevert(mb, md);
}

}  // namespace h264
