// The H.261 picture encoder (h261_encode.h).
#include "codecs/image/h26x/h261/h261_encode.h"

#include <algorithm>
#include <cstring>

#include "codecs/image/h26x/core/h26x_color.h"
#include "codecs/image/h26x/core/h26x_dct.h"
#include "codecs/image/h26x/h261/h261_mb.h"
#include "codecs/image/h26x/h261/h261_me.h"
#include "codecs/image/h26x/h261/h261_quant.h"
#include "codecs/image/h26x/h261/h261_vlc.h"
#include "host/core/endian.h"
#include "host/interfaces/imagecodec_types.h"

namespace {

// Encodes one picture as an H.261 bit stream and keeps the decoded result as the reference for the
// next. H261CMPR_Compress converts the source into the current planes, chooses between a key and a
// difference picture, and writes the headers. CodeGOB then picks type and quantiser for each
// macroblock, and CodeMacroBlock transforms, writes and reconstructs it. Reconstruction overwrites
// the source pixels in the current planes, so both sides predict from the same picture. With rate
// control, the bits spent set the next quantiser, and a picture that overflows the buffer is
// written again in a short form.
constexpr uint32_t kPictureStartCode = 16;  // 20 bits
// 16 bits of start code, 4 of group number, 5 of quantiser and 1 spare flag.
constexpr int32_t kGOBHeaderBits = 26;

// The stream's word accumulator writing into a buffer of known size: words past its end are
// counted but not stored.
struct Writer {
    // The word being filled, its free bits and the word count live in the instance's stream, so a
    // writer continues that shared state.
    H261Stream* s;
    int32_t capacityWords;
    bool overflow = false;

    void Store() {
        // wordIndex advances even when nothing is stored, so Position stays right after an
        // overflow and the rate control still gets true bit counts.
        if (s->wordIndex < capacityWords)
            StoreBE32(s->buffer + 4 * static_cast<intptr_t>(s->wordIndex), s->word);
        else
            overflow = true;
        ++s->wordIndex;
    }
    void Put(uint32_t value, int32_t k) {
        if (k <= 0) return;
        // Bits above the field are cut off, so negative levels and vectors can be passed without
        // spoiling their neighbours.
        value &= s->mask[k];
        if (k < s->bitsLeft) {
            s->word |= value << (s->bitsLeft - k);
            s->bitsLeft -= k;
            return;
        }
        // The field fills the word and may spill over. With 3 bits free and the 5-bit value 10110,
        // rest is 2: 101 completes the word and 10 opens the next, leaving 30 free.
        const int32_t rest = k - s->bitsLeft;
        s->word |= value >> rest;
        Store();
        // When the field ends exactly with the word, rest is 0 and a shift by 32 would be
        // undefined, hence the separate case.
        s->word = rest ? value << (32 - rest) : 0;
        s->bitsLeft = 32 - rest;
    }
    // Counts the bits up to the write position: two stored words and 20 bits free in the third
    // give 64 - 20 + 32 = 76.
    int32_t Position() const { return 32 * s->wordIndex - s->bitsLeft + 32; }
    void Start(uint8_t* output) {
        s->word = 0;
        // A picture begins at the bit offset in its word at which the previous one ended. With
        // startFree = 20, twelve zero bits precede the start code.
        s->bitsLeft = s->startFree == 0 ? 32 : s->startFree;
        s->wordIndex = 0;
        s->buffer = output;
        overflow = false;
    }
    void Flush() {
        // A partly filled word is stored with zeros in its unused low bits; at a word boundary
        // nothing is added.
        if (s->bitsLeft < 32) Store();
        s->word = 0;
        s->bitsLeft = 32;
    }
};

// What the group and macroblock coders need beside the instance. The writer is attached after the
// quantisers have been chosen.
struct Coder {
    H261InstanceGlobals* g;
    Writer* w;
    const DataRateParams* dataRate;
    // Used for all macroblocks when rateControl is false; otherwise rcQuant takes its place.
    int32_t fixedQuant;
    bool rateControl;
    int32_t rcQuant;  // the quantiser the rate control asks for next
};

void PutCode(Writer* w, const uint8_t* code, const uint8_t* length, int32_t symbol) {
    // A code's value fits in one byte, and the length supplies its leading zeros.
    w->Put(code[symbol], length[symbol]);
}

// Codes macroblock m (0..32) of the current group. Returns 1 with nothing written when it can be
// skipped, and the caller then copies it from the reference. inForce is the quantiser the decoder
// holds at this point.
int32_t CodeMacroBlock(Coder* c, int32_t m, int32_t inForce) {
    H261InstanceGlobals* g = c->g;
    H261MacroBlock* mb = g->macroBlock;
    H261SundryGlobals* sundry = g->sundry;
    H261MotionState* motion = g->motion;
    const H261SharedTables* shared = g->shared;
    const H261VLCTables* vlc = shared->vlcTables;
    const H261SundryTables* st = shared->sundryTables;
    const H261QuantTables* qt = shared->quantTables;
    Writer* w = c->w;

    const int32_t* pos = mb->positions;
    const int32_t gn = g->gob->gn;
    const int32_t luma = pos[kH261PosGOB + gn] + pos[kH261PosMB + m + 1];
    const int32_t chroma = pos[kH261PosChromaGOB + gn] + pos[kH261PosChromaMB + m + 1];
    const int32_t W = g->planeWidth[0], CW = g->planeWidth[1];
    uint8_t* const cur[3] = {g->current->y, g->current->cb, g->current->cr};
    const uint8_t* const ref[3] = {g->previous->y, g->previous->cb, g->previous->cr};
    int32_t* v = motion->currentVector;
    int32_t mtype = mb->mtype;

    // Intra macroblocks send no CBP, so all their blocks count as coded.
    int32_t cbp = 63;
    if (mb->hasTcoeff[mtype]) {
        const int32_t lumaShift = v[0] + v[1] * W;
        // Chroma has half the resolution, so the vector is halved, rounding toward zero: -3
        // becomes -1.
        const int32_t chromaShift = v[0] / 2 + (v[1] / 2) * CW;
        for (int32_t b = 0; b < 6; ++b) {
            const int32_t plane = b < 4 ? 0 : b - 3;
            const int32_t stride = b < 4 ? W : CW;
            const int32_t at = b < 4 ? luma + pos[kH261PosBlock + b] : chroma;
            const int32_t shift = b < 4 ? lumaShift : chromaShift;
            // The source pixels are fetched first and the prediction is then subtracted in place;
            // intra types keep the plain pixels. The filtered types also leave their prediction in
            // preFilteredBlock for the reconstruction below.
            H261MB_Grab8x8Char(mb->residual[b], cur[plane] + at, stride);
            if (mtype == kH261Inter || mtype == kH261InterQ)
                H261MB_ForwardDiffChar(mb->residual[b], ref[plane] + at, stride);
            else if (mtype == kH261InterMCC || mtype == kH261InterMCCQ)
                H261MB_ForwardDiffChar(mb->residual[b], ref[plane] + at + shift, stride);
            else if (mtype == kH261InterMCFC || mtype == kH261InterMCFCQ)
                H261MB_ForwardMCF(mb->residual[b], ref[plane], stride, at + shift, sundry->preFilteredBlock[b]);
        }
        const int32_t intra = mb->isIntra[mtype];
        const int32_t q = mb->quant;
        for (int32_t b = 0; b < 6; ++b)
            RowCol8x8(mb->residual[b], mb->working[b], q, intra, st->dctMul1, st->dctMul2, st->dctMul0,
                      H261QuantRow8(qt, std::max(q, 8)));
        // Below 8 the transform gets the table row for 8, and quantisation is completed here. This
        // has to happen before the zigzag step moves the values into residual.
        if (q < 8) H261Q_Quantize(mb, qt);
        for (int32_t b = 0; b < 6; ++b) ZigZagBlock(mb->working[b], mb->residual[b]);
        // The variant that carries MQUANT must directly follow its plain type in the numbering,
        // because the step to it is an increment.
        if (mb->quant != inForce && (mtype == kH261Intra || mtype == kH261Inter || mtype == kH261InterMCC ||
                                     mtype == kH261InterMCFC))
            ++mtype;
        if (mb->hasCbp[mtype]) {
            cbp = 0;
            for (int32_t b = 0; b < 6; ++b)
                for (int32_t i = 0; i < 64; ++i)
                    if (mb->residual[b][i] != 0) {
                        cbp |= 32 >> b;
                        break;
                    }
            // With no coefficient left, no quantiser is sent either, so the one in force is
            // restored. Inter types, and compensated ones with a zero vector, equal a plain copy
            // and are skipped; a real vector is still sent.
            if (cbp == 0) {
                mb->quant = inForce;
                if (mtype == kH261Inter || mtype == kH261InterQ) return 1;
                if (mtype == kH261InterMCC || mtype == kH261InterMCCQ) {
                    if (v[0] == 0 && v[1] == 0) return 1;
                    mtype = kH261InterMC;
                } else {
                    // A filtered prediction differs from a plain copy even with a zero vector, so
                    // it is sent in any case.
                    mtype = kH261InterMCF;
                }
            }
        }
    } else {
        mb->quant = inForce;
    }
    mb->mtype = mtype;
    mb->cbp = cbp;

    const int32_t last = sundry->mbIndex;
    // The address is the distance from the last written macroblock: after 4, with 5 and 6 skipped,
    // macroblock 7 sends 3.
    const int32_t step = m - last;
    PutCode(w, vlc->mbaEncode->code, vlc->mbaEncode->length, step);
    PutCode(w, vlc->mtypeEncode->code, vlc->mtypeEncode->length, mtype);
    if (mb->hasMquant[mtype]) w->Put(static_cast<uint32_t>(mb->quant), 5);
    if (mb->hasMvd[mtype]) {
        const int32_t pm = mb->previousMtype;
        // This must match the decoder's test exactly, or the two sides would add the difference to
        // different predictors.
        const bool predicted = pm >= 0 && pm < kH261MTypeCount && mb->hasMvd[pm] && step == 1 && last != -1 &&
                               last != 10 && last != 21;
        for (int32_t k = 0; k < 2; ++k) {
            const int32_t d = predicted ? v[k] - motion->previousVector[k] : v[k];
            // The difference is sent modulo 32. From 10 to -10 is -20, sent as 12; the decoder
            // gets 10 + 12 = 22 and wraps it to -10.
            PutCode(w, vlc->mvdEncode->code, vlc->mvdEncode->length, ((d % 32) + 32) % 32);
        }
        motion->previousVector[0] = v[0];
        motion->previousVector[1] = v[1];
    } else {
        // A type without a vector resets both vectors.
        v[0] = v[1] = 0;
        motion->previousVector[0] = motion->previousVector[1] = 0;
    }
    if (mb->hasCbp[mtype]) PutCode(w, vlc->cbpEncode->code, vlc->cbpEncode->length, cbp);
    // Skipped macroblocks return before this point, so they widen the next address step.
    sundry->mbIndex = m;
    mb->coefficientStart = w->Position();
    mb->coded = mb->hasTcoeff[mtype];

    if (mb->hasTcoeff[mtype]) {
        const int32_t intra = mb->isIntra[mtype];
        const int32_t q = mb->quant;
        // As in the decoder, the table pointers are set to level 0, so that negative levels can
        // index them.
        const int32_t* edge = qt->dequantScaled[q] + 128;
        const int32_t* inner = qt->dequant[q] + 128;
        for (int32_t b = 0; b < 6; ++b) {
            int32_t* lv = mb->residual[b];
            if ((cbp & (32 >> b)) == 0) {
                std::memset(lv, 0, 64 * sizeof(int32_t));
                continue;
            }
            int32_t start = 0, n = 0, R = 0, C = 0;
            if (intra) {
                // The values 0 and 255 are kept out of the DC, since 255 is the code for 128. The
                // clamped value is stored back, so the reconstruction uses what was sent.
                lv[0] = std::clamp(lv[0], 1, 254);
                w->Put(static_cast<uint32_t>(lv[0] == 128 ? 255 : lv[0]), 8);
                start = n = 1;
            }
            // The first coefficient of an inter block uses the table without an end of block,
            // matching H261HUFF_decodeTC2.
            bool first = !intra;
            int32_t run = 0;
            for (int32_t i = start; i < 64; ++i) {
                if (lv[i] == 0) {
                    ++run;
                    continue;
                }
                // Clamped in place as well, so encoder and decoder dequantise the same level.
                lv[i] = std::clamp(lv[i], -127, 127);
                const int32_t level = lv[i];
                const uint8_t* code = first ? vlc->tc2Encode->codeRow[run] : vlc->tc1Encode->codeRow[run];
                const uint8_t* length = first ? vlc->tc2Encode->lengthRow[run] : vlc->tc1Encode->lengthRow[run];
                // A table entry with code 1 and length 6 marks a pair without a short code. It
                // costs 6 + 6 + 8 = 20 bits, with a level of -3 written as 0xFD.
                if (code[level] == 1 && length[level] == 6) {  // escape
                    w->Put(1, 6);
                    w->Put(static_cast<uint32_t>(run), 6);
                    w->Put(static_cast<uint32_t>(level) & 0xFF, 8);
                } else {
                    w->Put(code[level], length[level]);
                }
                R = std::max(R, st->zigzagRow[i]);
                C = std::max(C, st->zigzagColumn[i]);
                // Trailing zeros are not counted, so n ends just behind the last nonzero level.
                n = i + 1;
                run = 0;
                first = false;
            }
            w->Put(2, 2);  // end of block
            // This is the decoder's own routine with the same tables, which keeps the two
            // reference pictures from drifting apart.
            H261InverseFromScan(lv, lv, n, R, C, intra, q, edge, inner);
        }
    }
    // These two types have run the loop filter above, so their filtered blocks are passed on; the
    // others pass null pointers.
    const bool filteredHere = mtype == kH261InterMCFC || mtype == kH261InterMCFCQ;
    const uint8_t* const none[6] = {};
    const uint8_t* const filtered[6] = {sundry->preFilteredBlock[0], sundry->preFilteredBlock[1],
                                        sundry->preFilteredBlock[2], sundry->preFilteredBlock[3],
                                        sundry->preFilteredBlock[4], sundry->preFilteredBlock[5]};
    H261MB_DumpDecodedMB(g, cur, ref, filteredHere ? filtered : none);
    return 0;
}

// Whether the macroblock's displaced prediction lies inside the reference picture.
bool VectorInside(const H261InstanceGlobals* g, int32_t m, int32_t vx, int32_t vy) {
    const int32_t* pos = g->macroBlock->positions;
    const int32_t luma = pos[kH261PosGOB + g->gob->gn] + pos[kH261PosMB + m + 1];
    const int32_t W = g->planeWidth[0], H = g->planeHeight[0];
    // The linear plane offset is split into column and row. At column 160 of a 176-wide plane a
    // vector of +1 would need columns up to 176 and is refused.
    const int32_t x = luma % W + vx, y = luma / W + vy;
    return x >= 0 && y >= 0 && x + 16 <= W && y + 16 <= H;
}

void CodeGOB(Coder* c) {
    H261InstanceGlobals* g = c->g;
    H261MacroBlock* mb = g->macroBlock;
    H261SundryGlobals* sundry = g->sundry;
    H261MotionState* motion = g->motion;
    Writer* w = c->w;
    const int32_t gi = sundry->gobIndex;
    g->gob->gn = g->isCIF ? gi + 1 : 2 * gi + 1;
    mb->quant = c->rateControl ? c->rcQuant : c->fixedQuant;
    g->gob->gquant = mb->quant;
    w->Put(1, 16);
    w->Put(static_cast<uint32_t>(g->gob->gn), 4);
    w->Put(static_cast<uint32_t>(g->gob->gquant), 5);
    w->Put(0, 1);
    // The header's bits are charged to the picture's budget before its macroblocks are coded.
    if (c->rateControl) g->quant->remainingBits -= kGOBHeaderBits;
    // -1 makes the first address absolute and keeps the first vector from being predicted.
    sundry->mbIndex = -1;
    mb->mtype = 0;
    int32_t inForce = g->gob->gquant;  // the quantiser a decoder holds
    for (int32_t m = 0; m < 33; ++m) {
        // mbNumber runs through the whole picture in coding order, while m starts again in each
        // group; the motion results are indexed by mbNumber.
        const int32_t n = motion->mbNumber;
        mb->previousQuant = inForce;
        mb->previousMtype = mb->mtype;
        mb->quant = c->rateControl ? c->rcQuant : c->fixedQuant;
        if (sundry->currentFrameNumber == 0 || sundry->keyFrame) {
            mb->mtype = kH261Intra;
        } else {
            mb->mtype = motion->mtype[n];
            motion->currentVector[0] = motion->vectorX[n];
            motion->currentVector[1] = motion->vectorY[n];
            // A type outside the table falls back to intra, which needs no reference.
            if (mb->mtype < 0 || mb->mtype >= kH261MTypeCount) mb->mtype = kH261Intra;
            // A prediction from outside the marginless reference, which a decoder refuses, is
            // sent as an inter macroblock without a vector.
            if (mb->hasMvd[mb->mtype] &&
                !VectorInside(g, m, motion->currentVector[0], motion->currentVector[1])) {
                mb->mtype = kH261Inter;
                motion->currentVector[0] = motion->currentVector[1] = 0;
            }
        }
        mb->bitStart = w->Position();
        const int32_t notCoded = CodeMacroBlock(c, m, inForce);
        if (notCoded) {
            // The next vector prediction looks at the last transmitted type, so the skipped
            // macroblock must leave none of its own.
            mb->mtype = mb->previousMtype;
            mb->coded = 0;
            // The decoder will show the reference here, so the source pixels are replaced by the
            // same copy.
            const int32_t* pos = mb->positions;
            const int32_t luma = pos[kH261PosGOB + g->gob->gn] + pos[kH261PosMB + m + 1];
            const int32_t chroma = pos[kH261PosChromaGOB + g->gob->gn] + pos[kH261PosChromaMB + m + 1];
            for (int32_t b = 0; b < 4; ++b) {
                const int32_t at = luma + pos[kH261PosBlock + b];
                (g->isCIF ? H261MB_Copy8x8_CIFY : H261MB_Copy8x8_QCIFY)(g->current->y + at, g->previous->y + at);
            }
            const auto uv = g->isCIF ? H261MB_Copy8x8_CIFUV : H261MB_Copy8x8_QCIFUV;
            uv(g->current->cb + chroma, g->previous->cb + chroma);
            uv(g->current->cr + chroma, g->previous->cr + chroma);
        } else {
            // The decoder's quantiser changes when MQUANT is actually sent, not whenever the rate
            // control asks for another value.
            if (mb->hasMquant[mb->mtype]) inForce = mb->quant;
            H261ME_CountTransmission(sundry->refreshCount, n, mb->isIntra[mb->mtype]);
        }
        if (c->rateControl) {
            mb->bitEnd = w->Position();
            H261RC_mbUpdateMQuant(mb, g->quant, g->stream, g->sourceInfo, motion);
            // The rate control leaves its wish in mb->quant. It is held to 1..31 to fit the 5-bit
            // field and applies from the next macroblock.
            c->rcQuant = std::clamp(mb->quant, 1, 31);
        }
        // Skipped macroblocks count too, or the motion results would fall out of step.
        ++motion->mbNumber;
    }
}

}  // namespace

int32_t H261CMPR_MacroBlock(H261InstanceGlobals* g, int32_t m, int32_t inForce, uint8_t* output, int32_t outputBytes,
                            int32_t* bits) {
    // Whole words are counted, so up to three odd bytes at the end of the output stay unused.
    Writer w{g->stream, outputBytes / 4};
    w.Start(output);
    // Start may leave a nonzero position, so the bit count is taken as a difference, and it is
    // taken before Flush adds padding.
    const int32_t start = w.Position();
    Coder c{g, &w, nullptr, g->macroBlock->quant, false, 0};
    const int32_t notCoded = CodeMacroBlock(&c, m, inForce);
    *bits = w.Position() - start;
    w.Flush();
    return notCoded;
}

VYStatus H261CMPR_Compress(const uint8_t* source, uint8_t* output, int32_t outputBytes, int32_t sourceWidth,
                           int32_t sourceHeight, int32_t sourceRowBytes, const int32_t* spatialQuality,
                           int32_t* temporalQuality, int32_t sourceKind, int32_t pixelSize,
                           const DataRateParams* dataRate, uint16_t callerFlags, H261ComponentStorage* storage) {
    H261InstanceGlobals* g = storage->instanceGlobals;
    H261SundryGlobals* sundry = g->sundry;
    H261MotionState* motion = g->motion;
    H261RateState* rate = g->quant;
    const H261SourceInfo* source_ = g->sourceInfo;
    const H261SharedTables* shared = g->shared;
    const int32_t W = g->planeWidth[0], H = g->planeHeight[0];
    const int32_t frame = sundry->currentFrameNumber;

    // A new frame turns the last reconstruction into the reference; encoding the same frame again
    // keeps the reference.
    if (sundry->previousFrameNumber < frame) std::swap(g->previous, g->current);
    // keyFrame still describes the previous picture here, so this must come before it is set for
    // the new one.
    if (frame != sundry->previousFrameNumber && !sundry->skipped && sundry->keyFrame)
        sundry->lastKeyFrameNumber = sundry->previousFrameNumber;

    bool key;
    // Frames 0 to 4 are key pictures whatever the caller asks for.
    if (frame >= 0 && frame <= 4)
        key = true;
    else if (dataRate != nullptr && dataRate->keyFrameRate != 0)
        key = dataRate->keyFrameRate <= frame - sundry->lastKeyFrameNumber;
    else
        key = *temporalQuality == 0;
    sundry->keyFrame = key ? 1 : 0;
    *temporalQuality = key ? 0 : kH261DifferencePicture;

    int32_t width = std::min(sourceWidth, W), height = std::min(sourceHeight, H);
    if (width < 1 || height < 1) return kErrCodecNothingToBlit;
    H261FrameStore* cur = g->current;
    if (sourceKind == kH261SourceRGB32 && pixelSize == 32)
        COLOR_R2Y32(source, cur->y, cur->cb, cur->cr, &width, &height, W, H, sourceRowBytes, shared->colorTables);
    else if (sourceKind == kH261SourceYUVS || sourceKind == kH261SourceYUVU)
        COLOR_Y422ToY420u(source, cur->y, cur->cb, cur->cr, &width, &height, W, H, sourceRowBytes, sourceKind);
    else
        return kErrCodecNothingToBlit;

    // Partly covered macroblocks count as whole ones: a width of 100 gives 7 columns.
    const int32_t columns = (std::min(width, W) + 15) / 16, rows = (std::min(height, H) + 15) / 16;
    sundry->mbWindow[0] = 0;
    sundry->mbWindow[1] = columns;
    sundry->mbWindow[2] = 0;
    sundry->mbWindow[3] = rows;
    motion->statisticsFlag = (callerFlags & kH261CheapStatistics) ? 0 : 1;
    H261ME_BlkStat2(motion, cur->y, W, motion->statisticsFlag, shared->sundryTables->abs, sundry);

    const int32_t count = source_->mbCount;
    if (!key) {
        NCC_1701D(g->previous->y, cur->y, W, H, sundry, shared->sundryTables, motion, 1);
        // When more than 33 percent of the window would be intra, the whole picture is made a key
        // picture. For 22 x 18 = 396 macroblocks, 131 are enough (13100 > 13068) and 130 are not.
        if (motion->intraCount * 100 > columns * rows * 33) {
            key = true;
            sundry->keyFrame = 1;
            sundry->forcedKeyFrame = 1;
            *temporalQuality = 0;
        }
    }
    // This follows the motion search, so it also replaces the types found for a picture that has
    // just been turned into a key picture.
    if (key)
        for (int32_t n = 0; n < count; ++n) motion->mtype[n] = kH261Intra;

    const int32_t quality = spatialQuality ? *spatialQuality : 512;
    motion->mbNumber = 0;
    bool skippedForm = H261RC_frameSetTargetBits(rate, source_, sundry, motion, quality, dataRate) == 1;
    Coder c{g, nullptr, dataRate, rate->fixedQuant, !rate->noRateControl, 0};
    if (c.fixedQuant < 1) c.fixedQuant = 8;
    if (!skippedForm && c.rateControl) {
        H261RC_mbFirstMQuant(g);
        c.rcQuant = std::clamp(g->macroBlock->quant, 1, 31);
    }
    Writer w{g->stream, std::max(outputBytes, 0) / 4};
    c.w = &w;
    // At most two passes: the second is always the skipped form, which leaves the loop whatever
    // the buffer says.
    for (int32_t pass = 0;; ++pass) {
        // Start rewinds the writer and clears its overflow mark, so a second pass replaces the
        // first one's output.
        w.Start(output);
        motion->mbNumber = 0;
        w.Put(kPictureStartCode, 20);
        // The temporal reference is the frame number modulo 32, brought to 0..31 for negative
        // numbers too.
        w.Put(static_cast<uint32_t>(((frame % 32) + 32) % 32), 5);
        w.Put(static_cast<uint32_t>(g->picture->ptype), 6);
        w.Put(0, 1);
        g->picture->tr = frame % 32;
        for (int32_t gi = 0; gi < source_->gobCount; ++gi) {
            sundry->gobIndex = gi;
            sundry->mbIndex = 0;
            // A group with a header and no macroblocks makes the decoder copy all 33 from its
            // reference.
            if (skippedForm) {
                g->gob->gn = g->isCIF ? gi + 1 : 2 * gi + 1;
                w.Put(1, 16);
                w.Put(static_cast<uint32_t>(g->gob->gn), 4);
                w.Put(static_cast<uint32_t>(g->gob->gquant), 5);
                w.Put(0, 1);
            } else {
                CodeGOB(&c);
            }
        }
        // Taken before the closing start code is written, so that code does not move the next
        // picture's bit offset.
        g->stream->startFree = g->stream->bitsLeft;
        if (skippedForm) {
            sundry->skipped = 1;
            *temporalQuality = kH261DifferencePicture;
            // The decoder will repeat its reference, so the current store must hold the same
            // picture, whatever the first pass left there.
            for (int32_t p = 0; p < 3; ++p) {
                const size_t bytes = static_cast<size_t>(g->planeWidth[p]) * g->planeHeight[p];
                std::memcpy(p == 0 ? g->current->y : p == 1 ? g->current->cb : g->current->cr,
                            p == 0 ? g->previous->y : p == 1 ? g->previous->cb : g->previous->cr, bytes);
            }
        } else {
            sundry->skipped = 0;
        }
        if (!c.rateControl) break;
        // The closing start code is not part of the size reported to the rate control.
        rate->lastPictureBits = w.Position();
        const int32_t overflow =
            H261RC_frameUpdateBuffer(rate, sundry, quality, dataRate, motion->statisticsFlag);
        // The skipped form is the smallest picture there is: it is sent whatever the buffer says.
        if (overflow != 1 || skippedForm) break;
        skippedForm = true;
    }
    // The closing start code ends the last group, and it is written once, after the final pass.
    w.Put(kPictureStartCode, 20);
    w.Flush();
    // If the output did not fit, the words past the end were dropped and the call fails.
    return w.overflow ? kErrCodecAborted : kErrNone;
}
