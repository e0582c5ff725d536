// The H.261 picture decoder (h261_decode.h).
#include "codecs/image/h26x/h261/h261_decode.h"

#include <algorithm>
#include <cstring>

#include "codecs/image/h26x/core/h26x_color.h"
#include "codecs/image/h26x/core/h26x_dct.h"
#include "codecs/image/h26x/h261/h261_mb.h"
#include "codecs/image/h26x/h261/h261_me.h"
#include "codecs/image/h26x/h261/h261_quant.h"
#include "codecs/image/h26x/h261/h261_stream.h"
#include "codecs/image/h26x/h261/h261_vlc.h"
#include "host/core/fourcc.h"

namespace {

// Decodes one compressed H.261 picture into the instance's current frame store and draws it into
// the destination. H261DMPR_Decompress finds the picture header, then hands each group of blocks
// to H261DMPR_GOB, which reads the macroblock headers and calls H261DMPR_MacroBlock for the
// coefficients. Skipped macroblocks are copied from the reference store, and the others are
// rebuilt from prediction plus residual. The layers share the bit stream and the instance globals,
// so each one starts reading exactly where the one before it stopped.
constexpr OSType kYUVS = FourCC("yuvs");
constexpr OSType kYUVU = FourCC("yuvu");
constexpr int32_t kPictureStartCode = 16;  // 0000 0000 0000 0001 0000
constexpr int32_t kStartCodeSearch = 64;   // bit offsets searched for the picture start code

bool HasLimit(const H261Stream* s) {
    return s->bitLimit != kH261NoBitLimit;
}

// The data is used up: what is left before its end (fewer bits than a start code) is all zero,
// the padding of a picture stored alone with no start code after it.
bool OnlyPaddingLeft(H261Stream* s) {
    // Without a known end nothing can be called padding, so the group then has to end at a real
    // start code.
    if (!HasLimit(s)) return false;
    const int32_t left = s->bitLimit - s->bitPosition;
    if (left <= 0) return true;
    if (left >= 16) return false;
    const uint32_t bits = H261_GetBits(s, left);
    H261_GiveBack(s, left);
    return bits == 0;
}

// Zero bits before a start code where an MBA is due are fill (streams that align each picture
// to a byte put up to seven there): skipped, so that the start code is read as one.
void SkipFill(H261Stream* s) {
    // A start code has 15 zeros before its one bit, so 16 zeros in a row prove that the first is
    // fill. With three fill bits, three are dropped and the fourth look sees the code and returns
    // with nothing consumed.
    for (int32_t k = 0; k < 7; ++k) {
        const uint32_t bits = H261_GetBits(s, 16);
        H261_GiveBack(s, 16);
        if (bits != 0) return;
        H261_GetBits(s, 1);
    }
}

// Copies macroblock `index` (0..32) of the current group unchanged from the reference.
void CopyMacroBlock(H261InstanceGlobals* g, int32_t index) {
    const int32_t* pos = g->macroBlock->positions;
    const int32_t gobIndex = g->sundry->gobIndex;
    // CIF numbers its groups 1 to 12, QCIF uses 1, 3 and 5: QCIF index 2 gives group number 5. The
    // position tables are addressed by these numbers and by a macroblock address that counts from
    // 1.
    const int32_t gn = g->isCIF ? gobIndex + 1 : 2 * gobIndex + 1;
    const int32_t mba = index + 1;
    const int32_t luma = pos[kH261PosGOB + gn] + pos[kH261PosMB + mba];
    const int32_t chroma = pos[kH261PosChromaGOB + gn] + pos[kH261PosChromaMB + mba];
    const H261FrameStore* ref = g->previous;
    H261FrameStore* cur = g->current;
    for (int32_t b = 0; b < 4; ++b) {
        const int32_t at = luma + pos[kH261PosBlock + b];
        (g->isCIF ? H261MB_Copy8x8_CIFY : H261MB_Copy8x8_QCIFY)(cur->y + at, ref->y + at);
    }
    const auto uv = g->isCIF ? H261MB_Copy8x8_CIFUV : H261MB_Copy8x8_QCIFUV;
    uv(cur->cb + chroma, ref->cb + chroma);
    uv(cur->cr + chroma, ref->cr + chroma);
}

// After a damaged group: finds the next 16-bit start code 0000 0000 0000 0001 at any bit offset
// and consumes it.
bool Resynchronise(H261Stream* s) {
    // Each turn moves at least one bit forward, so the search ends at bitLimit. It needs a real
    // limit, which the caller checks first.
    for (;;) {
        if (s->bitPosition >= s->bitLimit) return false;
        const uint32_t a = H261_GetBits(s, 8);
        const uint32_t b = H261_GetBits(s, 8);
        // A start code beginning inside a, after its first bit, needs b to be all zero. A one bit
        // above b's lowest rules that out, so the search goes on from b.
        if (b >= 2) {
            H261_GiveBack(s, 8);
        } else if (b == 1) {
            if (a == 0) break;
        } else if (a == 0) {
            // Sixteen zeros may be the front of a start code with extra zeros before it, so the
            // window moves by a single bit.
            H261_GiveBack(s, 15);
        } else {
            int32_t trailing = 0;
            while (((a >> trailing) & 1u) == 0) ++trailing;
            // For a = 00010100 and b = 0, trailing is 2 and k is 6: ten bits go back and the next
            // window opens on a's last two zeros.
            const int32_t k = 8 - trailing;  // just after a's last one bit
            H261_GiveBack(s, 16 - k);
        }
    }
    // The code is put back so that its beginning can be checked against the end of the data, then
    // read again to consume it.
    H261_GiveBack(s, 16);
    if (s->bitPosition >= s->bitLimit) return false;
    return H261_GetBits(s, 16) == 1;
}

// Maps the 5-bit codes 0..31 to -16..15, for example 31 to -1 and 16 to -16.
int32_t SignExtend5(int32_t v) {
    if (v < 0) return -1;  // an invalid code
    return v >= 16 ? v - 32 : v;
}

// Brings a predictor plus a difference back into -16..15. Both terms lie in that range, so one
// correction by 32 is enough: 12 + 9 = 21 becomes -11.
int32_t Wrap(int32_t v) {
    if (v < -16) return v + 32;
    if (v > 15) return v - 32;
    return v;
}

// Run and level of a TCOEFF symbol, the escape's fixed-length fields read.
void RunLevel(H261Stream* s, int32_t symbol, int32_t* run, int32_t* level) {
    // A table symbol packs the run above the low byte and the signed level in it: 0x02FF is run 2,
    // level -1. An escape is followed by 6 bits of run and 8 bits of signed level.
    if (symbol == kH261TCEscape) {
        *run = static_cast<int32_t>(H261_GetBits(s, 6));
        *level = static_cast<int8_t>(H261_GetBits(s, 8));
    } else {
        *run = symbol >> 8;
        *level = static_cast<int8_t>(symbol & 0xFF);
    }
}

}  // namespace

VYStatus H261DMPR_MacroBlock(H261InstanceGlobals* g, H261GOBGlobals* gob, const H261SourceInfo*) {
    H261MacroBlock* m = g->macroBlock;
    H261Stream* s = g->stream;
    const H261SharedTables* shared = g->shared;
    const H261VLCTables* vlc = shared->vlcTables;
    const H261SundryTables* sundry = shared->sundryTables;

    // mba is the distance from the last transmitted macroblock. mbIndex moves on here, so the
    // caller must copy the skipped macroblocks before this call.
    const int32_t index = g->sundry->mbIndex + m->mba;
    g->sundry->mbIndex = index;
    if (index > 32) return kErrCodecBadData;

    switch (m->mtype) {
        // Intra types carry no CBP, so all six blocks are taken as coded.
        case kH261Intra:
            m->cbp = 63;
            break;
        case kH261IntraQ:
            m->cbp = 63;
            gob->gquant = m->quant;
            break;
        case kH261InterQ:
        case kH261InterMCCQ:
        case kH261InterMCFCQ:
            gob->gquant = m->quant;
            break;
        // These types have a vector but no coefficients. The residual is cleared because it still
        // holds the previous macroblock's values.
        case kH261InterMC:
        case kH261InterMCF:
            for (int32_t b = 0; b < 6; ++b) std::memset(m->residual[b], 0, 64 * sizeof(int32_t));
            return kErrNone;
        default:
            break;
    }

    const int32_t q = m->quant;
    const int32_t intra = m->isIntra[m->mtype];
    // The tables are entered at their middle, so that a negative level can be used directly as an
    // index.
    const int32_t* edge = shared->quantTables->dequantScaled[q] + 128;
    const int32_t* inner = shared->quantTables->dequant[q] + 128;
    for (int32_t b = 0; b < 6; ++b) {
        int32_t* block = m->residual[b];
        // Clearing comes before the CBP test, so an uncoded block ends up with a zero residual.
        // Bit 32 stands for block 0 and bit 1 for block 5: a cbp of 36 codes blocks 0 and 3.
        std::memset(block, 0, 64 * sizeof(int32_t));
        if ((m->cbp & (32 >> b)) == 0) continue;
        int32_t next, R = 0, C = 0;
        if (intra) {
            // The intra DC is a fixed 8-bit field in which 255 stands for 128.
            const int32_t dc = static_cast<int32_t>(H261_GetBits(s, 8));
            block[0] = dc == 255 ? 128 : dc;
            next = 1;
        } else {
            // The first coefficient of an inter block has its own code table, because a coded
            // block cannot begin with an end of block.
            const int32_t symbol = H261HUFF_decodeTC2(s, vlc->tc2Decode);
            if (symbol < 0) return kErrCodecBadData;
            int32_t run, level;
            RunLevel(s, symbol, &run, &level);
            block[run] = level;
            R = sundry->zigzagRow[run];
            C = sundry->zigzagColumn[run];
            next = run + 1;
        }
        for (;;) {
            const int32_t symbol = H261HUFF_decodeTC1(s, vlc->tc1Decode);
            if (symbol < 0) return kErrCodecBadData;
            // Once position 63 is filled, nothing but an end of block may follow. The test also
            // keeps the write below from running past the block.
            if (next == 64) {
                if (symbol != kH261TCEndOfBlock) return kH261MissingEndOfBlock;
                break;
            }
            if (symbol == kH261TCEndOfBlock) break;
            int32_t run, level;
            RunLevel(s, symbol, &run, &level);
            // next is the first free scan position: with next = 5 and a run of 3, the level goes
            // to position 8.
            const int32_t position = next + run;
            if (position > 63) return kErrCodecBadData;
            block[position] = level;
            R = std::max(R, sundry->zigzagRow[position]);
            C = std::max(C, sundry->zigzagColumn[position]);
            next = position + 1;
        }
        // next bounds the scan positions in use, and R and C are the highest row and column
        // holding a coefficient. The block is transformed in place.
        H261InverseFromScan(block, block, next, R, C, intra, q, edge, inner);
    }
    return kErrNone;
}

VYStatus H261DMPR_GOB(H261InstanceGlobals* g, H261GOBGlobals* gob, const H261SourceInfo* source) {
    H261MacroBlock* m = g->macroBlock;
    H261Stream* s = g->stream;
    const H261VLCTables* vlc = g->shared->vlcTables;
    H261SundryGlobals* sundry = g->sundry;

    gob->gquant = static_cast<int32_t>(H261_GetBits(s, 5));
    // Each one bit announces a spare byte, which is dropped. The limit test stops the loop when
    // the data runs out while still reading ones.
    while (H261_GetBits(s, 1) == 1) {
        if (HasLimit(s) && s->bitPosition > s->bitLimit) break;
        H261_GetBits(s, 8);
    }
    m->quant = gob->gquant;
    // Bounds the index before it selects any position in the frame stores.
    if (sundry->gobIndex < 0 || sundry->gobIndex >= source->gobCount) return kErrCodecBadData;
    // Starting at -1 makes the first MBA absolute: a value of 1 gives macroblock 0.
    sundry->mbIndex = -1;

    uint8_t* const cur[3] = {g->current->y, g->current->cb, g->current->cr};
    const uint8_t* const ref[3] = {g->previous->y, g->previous->cb, g->previous->cr};
    const uint8_t* const noFilter[6] = {};
    VYStatus status = kErrNone;
    int32_t mba;
    for (;;) {
        // A picture stored alone ends after its last macroblock: the end of the data ends the
        // group as a start code would.
        if (OnlyPaddingLeft(s)) {
            mba = kH261MBAStartCode;
            break;
        }
        SkipFill(s);
        mba = H261HUFF_decodeMBA(s, vlc->mbaDecode);
        if (mba == kH261MBAStuffing) continue;
        if (mba == kH261MBAStartCode) break;
        if (mba < 0 || mba + sundry->mbIndex > 32) {
            status = kErrCodecBadData;
            break;
        }
        m->mba = mba;

        // The vector predictor depends on the type of the last transmitted macroblock, so it is
        // saved before mtype is replaced.
        m->previousMtype = m->mtype;
        // Ten bits are read at once and used as a table index, then those the code did not need
        // are given back.
        const uint32_t look = H261_GetBits(s, 10);
        const int32_t mtype = static_cast<int8_t>(vlc->mtypeDecode->symbol[look]);
        H261_GiveBack(s, vlc->mtypeDecode->spare[look]);
        if (mtype < 0 || mtype >= kH261MTypeCount) {
            status = kErrCodecBadData;
            break;
        }
        m->mtype = mtype;
        // A new quantiser stays in force for the following macroblocks until another one or the
        // next group header.
        if (m->hasMquant[mtype]) m->quant = static_cast<int32_t>(H261_GetBits(s, 5));
        if (m->hasMvd[mtype]) {
            const int32_t dx = SignExtend5(H261HUFF_decodeMVD(s, vlc->mvdDecode));
            const int32_t dy = SignExtend5(H261HUFF_decodeMVD(s, vlc->mvdDecode));
            int32_t* v = g->motion->currentVector;
            const int32_t last = sundry->mbIndex;
            // The vector is a difference if the macroblock directly before also had one. Indices
            // 0, 11 and 22 begin the group's rows of eleven, so after last = -1, 10 or 21 the
            // vector is sent whole.
            const bool predicted = m->previousMtype >= 0 && m->previousMtype < kH261MTypeCount &&
                                   m->hasMvd[m->previousMtype] && mba == 1 && last != -1 && last != 10 &&
                                   last != 21;
            if (predicted) {
                v[0] = Wrap(v[0] + dx);
                v[1] = Wrap(v[1] + dy);
            } else {
                v[0] = dx;
                v[1] = dy;
            }
        }
        if (m->hasCbp[mtype]) {
            const uint32_t bits = H261_GetBits(s, 9);
            const int32_t cbp = static_cast<int8_t>(vlc->cbpDecode->symbol[bits]);
            H261_GiveBack(s, vlc->cbpDecode->spare[bits]);
            m->cbp = cbp < 0 ? 63 : cbp;
        }

        // With mbIndex at 4 and mba = 3, macroblocks 5 and 6 are copied and 7 is decoded.
        for (int32_t k = 1; k < mba; ++k) CopyMacroBlock(g, sundry->mbIndex + k);
        status = H261DMPR_MacroBlock(g, gob, source);
        if (status != kErrNone) break;
        // A vector that leaves the reference picture damages the group.
        if (H261MB_DumpDecodedMB(g, cur, ref, noFilter) != kErrNone) {
            status = kErrCodecBadData;
            break;
        }
    }
    // Macroblocks after the last transmitted one are unchanged, and in an empty group that is all
    // 33. A failed group gets no such copy, and the rest of it keeps what the current store held.
    if (mba == kH261MBAStartCode && sundry->mbIndex <= 31)
        for (int32_t k = sundry->mbIndex + 1; k <= 32; ++k) CopyMacroBlock(g, k);
    return status;
}

VYStatus H261DMPR_Decompress(H261DecompressRecord* r) {
    H261InstanceGlobals* g = r->storage->instanceGlobals;
    H261SundryGlobals* sundry = g->sundry;
    H261PictureGlobals* picture = g->picture;
    H261GOBGlobals* gob = g->gob;
    H261Stream* s = g->stream;
    const H261SourceInfo* source = g->sourceInfo;

    // The stores change places once per frame number, so decoding the same number again uses the
    // same reference.
    if (r->frameNumber != sundry->currentFrameNumber) {
        sundry->previousFrameNumber = sundry->currentFrameNumber;
        sundry->currentFrameNumber = r->frameNumber;
        std::swap(g->previous, g->current);
    }
    H261_StartReading(s, r->data, r->bufferSize > 0 ? r->bufferSize : -1);

    bool found = false;
    for (int32_t k = 0; k < kStartCodeSearch && !found; ++k) {
        // Reading 20 bits and returning 19 slides the window by one bit, so a picture need not
        // start on a byte boundary.
        found = H261_GetBits(s, 20) == kPictureStartCode;
        H261_GiveBack(s, 19);
    }
    if (!found) {
        picture->tr += 1;
        return kH261NoPictureStart;
    }
    // A hit leaves the position one bit into the code, so that bit goes back before the fields are
    // read in order.
    H261_GiveBack(s, 1);
    H261_GetBits(s, 16);
    gob->gn = static_cast<int32_t>(H261_GetBits(s, 4));
    picture->tr = static_cast<int32_t>(H261_GetBits(s, 5));
    picture->ptype = static_cast<int32_t>(H261_GetBits(s, 6));
    picture->peiSeen = 0;
    while (H261_GetBits(s, 1) == 1) {
        if (HasLimit(s) && s->bitPosition > s->bitLimit) break;
        picture->peiSeen = 1;
        picture->pspare = static_cast<int32_t>(H261_GetBits(s, 8));
    }

    // One bit for each group still awaited: twelve for CIF, three for QCIF.
    uint32_t mask = g->isCIF ? 0xFFFu : 0x7u;
    if (H261_GetBits(s, 16) != 1) {
        picture->tr += 1;
        return kErrCodecBadData;
    }
    for (;;) {
        // The 16-bit start code before this number is already consumed, by the header check, by
        // the MBA decoder at the end of a group, or by Resynchronise. Number 0 marks the next
        // picture.
        gob->gn = static_cast<int32_t>(H261_GetBits(s, 4));
        if (gob->gn == 0) break;
        sundry->gobIndex = g->isCIF ? gob->gn - 1 : (gob->gn - 1) >> 1;
        const VYStatus status = H261DMPR_GOB(g, gob, source);
        if (status == kErrNone) {
            if (sundry->gobIndex >= 0 && sundry->gobIndex < 32) mask &= ~(1u << sundry->gobIndex);
            if (mask == 0) break;
            continue;
        }
        // Without a limit the search for a later start code would have no end, so the groups
        // decoded so far are drawn.
        if (!HasLimit(s)) break;
        if (!Resynchronise(s)) {
            // The data ends with no group after the damage: a picture cut short.
            picture->tr += 1;
            return kErrCodecBadData;
        }
    }
    // A sample cut shorter than its picture: codes read past the data's end. The destination keeps
    // the last whole picture.
    if (HasLimit(s) && s->bitPosition > s->bitLimit) {
        picture->tr += 1;
        return kErrCodecBadData;
    }

    const int32_t w = std::min(r->width, source->width);
    const int32_t h = std::min(r->height, source->height);
    const H261FrameStore* f = g->current;
    if (r->pixelFormat == kYUVU || r->pixelFormat == kYUVS) {
        COLOR_Y420uToY422(f->y, f->cb, f->cr, r->baseAddr, g->planeWidth[0], w, h, r->rowBytes, r->pixelFormat);
    } else if (r->pixelSize == 32) {
        COLOR_Y2R32(f->y, f->cb, f->cr, r->baseAddr, g->planeWidth[0], w, h, r->rowBytes, g->shared->colorTables,
                    g->shared->sundryTables->clip, nullptr);
    } else {
        // Other destination formats draw nothing, but the decoded picture stays in the store as a
        // reference for the next one.
        picture->tr += 1;
        return kErrCodecNothingToBlit;
    }
    picture->tr += 1;
    return kErrNone;
}
