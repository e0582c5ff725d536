/*
 * Turns one source frame into one H.263 picture, using an instance whose state carries over from
 * frame to frame. H263CMPR_Compress sizes a private buffer, has H263CMPR_CompressMaster code into
 * it, copies the result out and keeps the clock behind the temporal reference. The master function
 * works in a fixed order: frame stores, colour conversion, key-frame decision, motion search, rate
 * control, then a loop that writes the whole picture until the rate control accepts it. A new
 * frame number swaps the current and previous stores, while a repeated one codes against the same
 * reference again.
 */
#include "codecs/image/h26x/h263/h263_encode.h"

#include <cstring>
#include <utility>

#include "codecs/image/h26x/core/h26x_color.h"
#include "codecs/image/h26x/core/h26x_mc.h"
#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/core/h26x_stream.h"
#include "codecs/image/h26x/h263/h263_compressor.h"
#include "codecs/image/h26x/h263/h263_gob_encode.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "codecs/image/h26x/h263/h263_picture.h"
#include "codecs/image/h26x/h263/h263_quant.h"
#include "host/core/endian.h"

namespace {

constexpr int32_t kSearchRange = 15;
constexpr int32_t kH263PicturePeriod = 33;  // milliseconds: one step of TR
constexpr int32_t kDefaultRefreshPeriod = 132;
// The rate controls settle in a few passes (a raise forbids the next lowering); this bounds them.
constexpr int32_t kMostPasses = 64;

// The margins of one plane filled with the nearest picture samples (Annex D's extended picture).
void ExtendPlane(uint8_t* origin, int32_t w, int32_t h, int32_t stride, int32_t m) {
    // The side margins come first: the rows above and below are then copied at their full width, w
    // + 2m, so each corner takes the value of the nearest corner sample.
    for (int32_t r = 0; r < h; ++r) {
        uint8_t* row = origin + static_cast<intptr_t>(r) * stride;
        std::memset(row - m, row[0], static_cast<size_t>(m));
        std::memset(row + w, row[w - 1], static_cast<size_t>(m));
    }
    const uint8_t* top = origin - m;
    const uint8_t* bottom = origin + static_cast<intptr_t>(h - 1) * stride - m;
    for (int32_t r = 1; r <= m; ++r) {
        std::memcpy(origin - static_cast<intptr_t>(r) * stride - m, top, static_cast<size_t>(w + 2 * m));
        std::memcpy(origin + static_cast<intptr_t>(h - 1 + r) * stride - m, bottom, static_cast<size_t>(w + 2 * m));
    }
}

// The stride is derived from w, so w must be the width the store was laid out for, not that of a
// smaller source. For w = 176 the luma stride is 208 and its first sample lies at 16 x 208 + 16 =
// 3344; chroma uses half the stride and half the margin.
void ExtendStore(FrameStore* f, int32_t w, int32_t h) {
    const int32_t s = w + 32, cs = s / 2;
    ExtendPlane(f->y + 16 * s + 16, w, h, s, 16);
    ExtendPlane(f->cb + 8 * cs + 8, w / 2, h / 2, cs, 8);
    ExtendPlane(f->cr + 8 * cs + 8, w / 2, h / 2, cs, 8);
}

// The generator of the intra-cycle phases, one per instance: the C library's example generator,
// kept in the instance instead of the process.
int32_t NextRandom(uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    // Takes bits 16 to 30 of the state, so the result lies in 0..32767 and is never negative, as
    // the remainder taken by the caller needs.
    return static_cast<int32_t>((*state / 65536u) % 32768u);
}

// Frame 0 is always a key frame. With a data rate and a positive key-frame rate only the distance
// counts: last key 10 and rate 30 make frame 40 the next one. With intra cycling a set key-frame
// rate forces nothing here, because it becomes the refresh period instead. The caller passes 0 for
// a missing temporal quality, which therefore counts as a request for a key frame.
bool KeyFrameWanted(const H263CompressorGlobals* g, const SundryGlobals* sundry, const DataRateParams* rate,
                    CodecQ temporal) {
    if (sundry->frameNumber == 0) return true;
    if (!g->intraCycling) {
        if (rate == nullptr || rate->dataRate == 0) return temporal == 0;
        // A key-frame rate of 0 forces none (the host's meaning); the temporal quality still may.
        if (rate->keyFrameRate <= 0) return temporal == 0;
        return static_cast<uint32_t>(sundry->frameNumber) - static_cast<uint32_t>(sundry->lastKeyFrameNumber) >=
               static_cast<uint32_t>(rate->keyFrameRate);
    }
    if (rate == nullptr) return temporal == 0;
    return rate->keyFrameRate == 0 && temporal == 0;
}

// Writes one row of groups as skipped macroblocks, a single COD bit of 1 each. The reference
// samples are copied into the current store because that store becomes the next reference and must
// match what a decoder will hold.
void SkipRow(InstanceGlobals* g, int32_t row, H263Records records) {
    const SourceInfo* info = g->sourceInfo;
    const MacroBlockTables* t = g->macroBlock->tables;
    const int32_t ls = g->planeWidth[0] + 32, cs = g->planeWidth[1] + 16;
    const int32_t columns = info->mbPerGob < 22 ? info->mbPerGob : 22;
    for (int32_t m = 0; m < columns; ++m) {
        StreamPutBits(g->stream, 1, 1);
        const int32_t lo = t->lumaRowOffset[row] + t->lumaColumnOffset[m];
        const int32_t co = t->chromaRowOffset[row] + t->chromaColumnOffset[m];
        for (int32_t k = 0; k < 4; ++k)
            Copy8x8(g->current->y + lo + t->lumaBlockOffset[k], g->previous->y + lo + t->lumaBlockOffset[k], ls);
        Copy8x8(g->current->cb + co, g->previous->cb + co, cs);
        Copy8x8(g->current->cr + co, g->previous->cr + co, cs);
        // The records have a border of one row and one column, hence the + 1. Zero vectors are
        // stored because a skipped macroblock stands for no motion.
        for (int32_t k = 0; k < 5; ++k) {
            MotionRecord& r = records[k][row + 1][m + 1];
            r.mvx = r.mvy = 0;
            r.normError = 0;
            r.sad = 0;
        }
        records[0][row + 1][m + 1].mode = kH263Inter;
    }
}

}  // namespace

// The products are taken in 64 bits so that large counts can't overflow. Of 99 visited macroblocks
// 33 intra ones are enough (3267 < 3300) and 32 are not; with nothing visited and nothing intra
// the answer is false.
bool H263SceneChange(uint32_t visited, uint32_t chosenIntra) {
    return 33ull * visited < 100ull * chosenIntra;
}

// A count below 1 is treated as 1. For 99 macroblocks the result is 99 x 1152 + 256 = 114,304
// bytes.
int32_t H263WorstPictureBytes(int32_t mbCount) {
    // A macroblock: COD, MCBPC, CBPY, DQUANT and four vector differences (122 bits), then six
    // blocks of INTRADC and 64 escaped events (8 + 64 x 22 bits each): 1,072 bytes. With the
    // picture header, the group headers and the last word, 1,152 a macroblock is room enough.
    return (mbCount < 1 ? 1 : mbCount) * 1152 + 256;
}

// Rounds the used bits of the word in progress up to whole bytes: 32 bits left add 0, 31 to 24
// left add 1, and 23 left add 2.
int32_t H263CodedBytes(const Stream* s) {
    return 4 * s->wordIndex + (39 - s->bitsLeft) / 8;
}

VYStatus H263CMPR_CompressMaster(H263CompressorGlobals* cg, const uint8_t* source, int32_t w, int32_t h,
                                 int32_t rowBytes, const CodecQ* spatial, CodecQ* temporal, int32_t pixelKind,
                                 int32_t pixelSize, uint8_t* data, uint32_t callerFlags,
                                 const DataRateParams* rate) {
    InstanceGlobals* g = cg->core.instance;
    SourceInfo* info = g->sourceInfo;
    SundryGlobals* sundry = g->sundry;
    PictureHeader* pic = g->picture;
    MotionState* me = g->motion;
    Quantization* q = g->quant;
    Stream* s = g->stream;
    MacroBlock* mb = g->macroBlock;
    GOBGlobals* gob = g->gob;
    const SharedTables* st = g->shared;
    const SundryTables* sundryTables = st->sundryTables;
    const int32_t W = info->width, H = info->height, S = W + 32;
    const uint32_t flags = callerFlags & 0xFFFF;
    const int32_t quality = spatial ? *spatial : 512;
    VYStatus status = kErrNone;

    // 1-3: the picture layer, the source kind and the search mode.
    H263PICT_Setup(pic, g->sourceFormat);
    // A source without the live flag counts as offline. This choice selects the search mode here
    // and, further down, which of the two rate controls runs.
    sundry->offlineSource = (flags & kH263LiveSource) ? 0 : 1;
    sundry->intraCycleOn = cg->intraCycling;
    uint32_t meFlags = cg->hasVectorUnit ? kMEVectorUnit : 0;
    if (!sundry->offlineSource) {
        meFlags |= kMEFastMode;
        pic->unrestrictedMV = pic->advancedPrediction = pic->vectorPredictFlag = 0;
    } else {
        meFlags |= kMEFullMode;
        if (pic->unrestrictedMV) meFlags |= 0x10000;
    }
    me->flags = meFlags;

    // 4, 5: the stores and the coded rectangle; a new frame number makes the last reconstruction
    // the reference.
    for (FrameStore* f : {g->current, g->previous, g->source}) {
        f->stride = S;
        f->paddedHeight = H + 32;
    }
    sundry->codedColumnFirst = 0;
    sundry->codedColumnEnd = (w + 15) / 16;
    sundry->codedRowFirst = 0;
    sundry->codedRowEnd = (h + 15) / 16;
    // After the swap g->previous holds the picture coded last and g->current is free to be
    // overwritten. Coding the same frame number again must not swap, or the rejected attempt would
    // become its own reference.
    if (sundry->previousFrameNumber != sundry->frameNumber) std::swap(g->current, g->previous);

    // These are declared ahead of the first goto because C++ forbids a jump past an initialisation
    // into its scope; later locals sit in blocks of their own for the same reason. The converters
    // receive cw and ch by address, and the search below uses the values they leave.
    int32_t cw = w, ch = h;
    int32_t pass = 1;  // the status the coding loop starts with
    bool updateTR = true;
    bool key = false;
    // The source may be smaller than the stores but not larger, since the converters write into
    // planes of W by H samples.
    if (w < 1 || h < 1 || W < w || H < h) {
        status = kH263ImageTooLarge;
        goto exit;
    }

    // 7: the source into the source store.
    {
        uint8_t* y = g->source->y + 16 * S + 16;
        uint8_t* cb = g->source->cb + 8 * (S / 2) + 8;
        uint8_t* cr = g->source->cr + 8 * (S / 2) + 8;
        const ColorTables* colour = st->colorTables;
        if (pixelKind == kH263SourceRGB) {
            if (pixelSize == 32)
                COLOR_R2Y32(source, y, cb, cr, &cw, &ch, S, H, rowBytes, colour);
            else if (pixelSize == 24)
                COLOR_R2Y24(source, y, cb, cr, &cw, &ch, S, H, rowBytes, colour);
            else if (pixelSize == 16)
                COLOR_R2Y16(source, y, cb, cr, &cw, &ch, S, H, rowBytes / 2, colour);
            else
                status = kH263BadSource;
        } else if (pixelKind == kH263SourceYUVS || pixelKind == kH263SourceYUVU) {
            COLOR_Y422ToY420u(source, y, cb, cr, &cw, &ch, S, H, rowBytes, pixelKind);
        } else {
            status = kH263BadSource;
        }
        if (status != kErrNone) goto exit;
    }

    // 8: key-frame bookkeeping of the frame before.
    if (sundry->previousFrameNumber != sundry->frameNumber && sundry->frameCoded) {
        if (sundry->keyFrame) sundry->lastKeyFrameNumber = sundry->previousFrameNumber;
        if (sundry->rateKeyFrame) sundry->rateLastKeyFrameNumber = sundry->previousFrameNumber;
    }

    // 9: the key-frame decision.
    key = KeyFrameWanted(cg, sundry, rate, temporal ? *temporal : 0);
    if (key) {
        if (temporal) *temporal = 0;
        sundry->keyFrame = sundry->rateKeyFrame = 1;
        // Only frame 0 is written as an intra picture. Later key frames keep the inter picture
        // type and have all their macroblocks made intra in step 14.
        pic->pictureType = sundry->frameNumber == 0 ? kH263PictureIntra : kH263PictureInter;
        if (cg->intraCycling) {
            // With intra cycling every macroblock's counter starts at the full period, the
            // key-frame rate when it is at least 1 and 132 otherwise. Step 21 then replaces these
            // equal values with scattered ones.
            me->refreshPeriod = rate && rate->keyFrameRate >= 1 ? rate->keyFrameRate : kDefaultRefreshPeriod;
            for (auto& r : me->refreshCounters)
                for (int32_t& c : r) c = me->refreshPeriod;
        }
    } else {
        if (temporal) *temporal = kH263DifferenceQuality;
        sundry->keyFrame = sundry->rateKeyFrame = 0;
        pic->pictureType = kH263PictureInter;
    }

    // 10: the reference's margins for unrestricted vectors.
    if (pic->pictureType == kH263PictureInter && pic->unrestrictedMV) ExtendStore(g->previous, W, H);

    // 11-13: the motion search and the scene-change test.
    H263ME_Prep(cg->intraCycling, ch, cw, H, W, 0, 0, pic->advancedPrediction, pic->unrestrictedMV,
                static_cast<int32_t>(meFlags), &me->context);
    // The block statistics are gathered for intra pictures too: step 14 takes each macroblock's
    // mean deviation from them and the rate control reads them.
    H263ME_BlkStat(me->stats, g->source->y + 16 * S + 16, S, static_cast<int32_t>(meFlags), sundryTables->abs, 0,
                   cw / 16, 0, ch / 16);
    if (pic->pictureType == kH263PictureInter && !sundry->keyFrame) {
        // The counters are cleared because the scene-change test must see this frame's search
        // alone.
        me->visitedCount = me->chosenIntraCount = me->intraCount = 0;
        if (!sundry->offlineSource)
            H263ME_GetVectors(me, g->source, g->previous, kSearchRange, sundry->frameNumber & 1, sundryTables->abs);
        else if (pic->unrestrictedMV && cg->hasVectorUnit)
            H263ME_GetVectorsUMVAltivec(me, g->source, g->previous, kSearchRange, 0, gob->gobHeaderWanted,
                                        info->sourceFormat, sundryTables);
        else if (pic->unrestrictedMV)
            H263ME_GetVectorsUMV(me, g->source, g->previous, kSearchRange, 0, gob->gobHeaderWanted,
                                 info->sourceFormat, sundryTables);
        // Without intra cycling the test uses the search's intraCount; with cycling it uses the
        // chosenIntraCount the search left.
        if (!cg->intraCycling) me->chosenIntraCount = me->intraCount;
        // A scene change turns the frame into a key frame after the fact. The picture type stays
        // inter, and the block below then replaces the modes the search chose.
        if (H263SceneChange(me->visitedCount, me->chosenIntraCount)) {
            if (temporal) *temporal = 0;
            sundry->keyFrame = sundry->rateKeyFrame = 1;
        }
    }
    // 14: every macroblock of an intra picture or key frame is intra.
    if (pic->pictureType == kH263PictureIntra || sundry->keyFrame) {
        for (int32_t r = 0; r < info->gobCount && r < 18; ++r)
            for (int32_t c = 0; c < info->mbPerGob && c < 22; ++c) {
                MotionRecord& rec = me->records[0][r + 1][c + 1];
                rec.mode = kH263Intra;
                // The mean deviation takes the place of the motion error, which means nothing for
                // an intra macroblock, so the rate control that reads these records works from the
                // block's own activity.
                rec.normError = static_cast<uint16_t>(me->stats[r][c].meanDeviation);
            }
        if (pic->pictureType == kH263PictureInter) H263ME_Intracize(me);
    }

    // 15-17: the rate control.
    {
        const int32_t noRate = Q_PreSetup(q, rate);
        // The buffer control runs only for a live source with a usable data rate. It can accept or
        // skip a picture but never asks for a second coding, while the other control may ask for
        // several.
        q->mode = !noRate && !sundry->offlineSource ? kH263RateBuffer : kH263RateTime;
        if (q->mode == kH263RateBuffer) {
            if (RC_frameSetTargetBits(q, info, sundry, me->records[0], quality, rate) == kH263RateSkip) {
                s->wordBase += s->wordIndex;
                s->wordIndex = 0;
                pass = kH263RateSkip;
                // A frame dropped before coding leaves the temporal reference where it was. Its
                // duration adds up in trElapsed, and the next coded picture takes the whole step.
                updateTR = false;
            } else {
                mb->headerBits = 50;
                RC_mbFirstMQuant(g, me->records[0]);
                // H.263 quantisers run from 1 to 31, so whatever the rate control proposes is
                // brought into that range before it is stored.
                pic->quant = static_cast<int8_t>(mb->rcQuant < 1 ? 1 : mb->rcQuant > 31 ? 31 : mb->rcQuant);
                mb->quant = static_cast<uint8_t>(pic->quant);
                pass = kH263RateAccept;
            }
        } else {
            // The history moves on only with a new frame number, so coding a frame again doesn't
            // enter it twice. The last argument of Q_Setup is 1 for this first set-up and 0 when a
            // pass is repeated.
            if (sundry->previousFrameNumber != sundry->frameNumber) Q_UpdateHistory(q, sundry);
            Q_Setup(pic, q, sundry, quality, info, me->stats, me->records[0], 1);
            pass = kH263RateAccept;
        }
    }

    // 18: the temporal reference, in periods of 33 ms.
    if (updateTR) {
        // The part below 33 ms is kept rather than lost. Frames of 40 ms give 40, 47, 54, 61 and
        // 68: four steps of 1, then one of 2 with 2 ms left over. The modulo keeps the value
        // within the eight bits of TR.
        const int32_t t = g->trElapsed + g->trCarry;
        g->trRemainder = t % 33;
        pic->temporalReference = (pic->temporalReference + t / 33) % 256;
    }

    // 19: the coding passes.
    for (int32_t passes = 0;; ++passes) {
        // Cleared on each pass because the rows OR their results into it; a pass made only of
        // skipped rows must end with 0.
        sundry->frameCoded = 0;
        if (pass == kH263RateRecode) Q_Setup(pic, q, sundry, quality, info, me->stats, me->records[0], 0);
        if (pass == kH263RateSkip) {
            // An empty range of coded rows sends every row to SkipRow. The type must become inter
            // as well, since an intra picture codes its rows whatever the range says and has no
            // COD bit.
            sundry->codedRowFirst = sundry->codedRowEnd = info->gobCount;
            if (temporal) *temporal = kH263DifferenceQuality;
            pic->pictureType = kH263PictureInter;
            sundry->keyFrame = sundry->rateKeyFrame = 0;
        } else {
            pic->quant = static_cast<int8_t>(pic->quant < 1 ? 1 : pic->quant > 31 ? 31 : pic->quant);
            mb->quant = mb->chromaQuant = static_cast<uint8_t>(pic->quant);
            gob->gquant = static_cast<uint8_t>(pic->quant);
        }
        // Every pass writes the picture from the start of data, so a rejected attempt is simply
        // overwritten.
        StreamStartWriting(s, data);
        H263PICT_encPictureHeader(pic, s);
        for (int32_t r = 0; r < info->gobCount && r < 18; ++r) {
            sundry->gobNumber = r;
            mb->mbRow = r;
            if (pic->pictureType == kH263PictureIntra || (r >= sundry->codedRowFirst && r < sundry->codedRowEnd))
                sundry->frameCoded = static_cast<int16_t>(sundry->frameCoded | H263CMPR_GOB(g, info, me->records));
            else
                SkipRow(g, r, me->records);
        }
        const int32_t bits = H263BitsWritten(s);
        // At the last permitted pass the picture just written is kept without asking the rate
        // control again.
        if (passes + 1 >= kMostPasses) break;
        if (q->mode == kH263RateBuffer) {
            // A skipped picture ends the loop here, and in the other mode it counts as accepted,
            // so a skip pass is never followed by another.
            if (!sundry->frameCoded) break;
            q->producedBits = bits;
            if (RC_frameUpdateBuffer(q, sundry) == kH263RateSkip) {
                s->wordIndex = 0;
                pass = kH263RateSkip;
                continue;
            }
            break;
        }
        pass = sundry->frameCoded ? Q_RateControl(q, sundry, static_cast<double>(bits)) : kH263RateAccept;
        if (pass == kH263RateSkip || pass == kH263RateRecode) {
            s->wordIndex = 0;
            continue;
        }
        break;
    }

    // 20: the last word, its free bits cleared.
    StoreBE32(data + 4 * static_cast<intptr_t>(s->wordIndex), s->word & ~s->mask[s->bitsLeft]);

    // 21: after a key frame the refresh counters restart at pseudo-random phases.
    if (cg->intraCycling && me->refreshPeriod > 0 && sundry->keyFrame) {
        // The seed is a word from the middle of the coded picture, so equal pictures give equal
        // phases. The last word must already be stored, because a very short picture reads that
        // one. Each counter then falls in 0..refreshPeriod - 1, which spreads the refresh over the
        // period.
        cg->randomState = LoadBE32(data + 4 * static_cast<intptr_t>(s->wordIndex / 2));
        for (int32_t r = sundry->codedRowFirst; r < sundry->codedRowEnd && r < 18; ++r)
            for (int32_t c = sundry->codedColumnFirst; c < sundry->codedColumnEnd && c < 22; ++c)
                me->refreshCounters[r][c] = NextRandom(&cg->randomState) % me->refreshPeriod;
    }

exit:
    q->lastFrameBits = 32.0 * s->wordIndex;
    return status;
}

VYStatus H263CMPR_Compress(H263CompressorGlobals* g, const uint8_t* source, int32_t width, int32_t height,
                           int32_t rowBytes, const CodecQ* spatial, CodecQ* temporal, int32_t pixelKind,
                           int32_t pixelSize, uint8_t* data, int32_t bufferSize, uint32_t callerFlags,
                           const DataRateParams* rate, int32_t* compressedSize, Fixed* similarity,
                           const ICMCompletionProcRecord* completion) {
    g->busyCount.fetch_add(1);
    InstanceGlobals* ig = g->core.instance;
    VYStatus status = kErrNone;
    int32_t size = 0;
    const int32_t need = H263WorstPictureBytes(ig ? ig->sourceInfo->mbCount : 0);
    if (ig == nullptr || data == nullptr) {
        status = kErrParam;
    } else if (g->codedPicture == nullptr || g->codedPictureSize < need) {
        if (g->codedPicture) MEM_Dispose(g->codedPicture);
        g->codedPictureSize = 0;
        g->codedPicture = static_cast<uint8_t*>(MEM_New(need));
        if (g->codedPicture == nullptr) status = kErrMemFull;
        else g->codedPictureSize = need;
    }
    if (status == kErrNone)
        status = H263CMPR_CompressMaster(g, source, width, height, rowBytes, spatial, temporal, pixelKind, pixelSize,
                                         g->codedPicture, callerFlags, rate);
    if (status == kErrNone) {
        size = H263CodedBytes(ig->stream);
        // The writer codes into a block of its own: the caller's buffer receives the picture only
        // when it has room for all of it.
        if (size > bufferSize) {
            status = kH263PictureTooLarge;
            size = 0;
        } else {
            std::memcpy(data, g->codedPicture, static_cast<size_t>(size));
        }
    }
    if (compressedSize) *compressedSize = size;
    if (ig != nullptr && status != kErrParam) {
        // Without a frame duration a coded picture still advances TR, by one period: pictures that
        // all carry the same TR would stand for one instant (and raw streams of them are not even
        // recognised as H.263 by ffmpeg's probe).
        const int32_t duration = rate && rate->frameDuration > 0 ? rate->frameDuration : kH263PicturePeriod;
        // trElapsed is the time the next picture will add to TR. Skipped pictures pile it up,
        // while a coded one restarts it with its own duration and carries over the remainder of
        // its division by 33.
        if (!ig->sundry->frameCoded) {
            if (similarity) *similarity = kH263SkippedSimilarity;
            ig->trElapsed += duration;
        } else {
            // A key frame left *temporal at 0 and so reports no similarity; a null temporal
            // pointer gives 0 as well.
            if (similarity) *similarity = temporal && *temporal != 0 ? kH263PredictedSimilarity : 0;
            ig->trElapsed = duration;
            ig->trCarry = ig->trRemainder;
        }
    }
    // The procedure is called on failure too, with the status, and while busyCount still counts
    // this call.
    if (completion && completion->completionProc)
        completion->completionProc(static_cast<int16_t>(status), 3, completion->completionRefCon);
    g->busyCount.fetch_sub(1);
    return status;
}
