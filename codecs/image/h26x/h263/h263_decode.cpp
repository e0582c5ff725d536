#include "codecs/image/h26x/h263/h263_decode.h"

#include <cstring>

#include "codecs/image/h26x/core/h26x_color.h"
#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_mc.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/core/h26x_stream.h"
#include "codecs/image/h26x/h263/h263_filters.h"
#include "codecs/image/h26x/h263/h263_gob.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "codecs/image/h26x/h263/h263_picture.h"
#include "codecs/image/h26x/h263/h263_quant.h"

namespace {

constexpr OSType kYUVS = 0x79757673, kYUVU = 0x79757675;
constexpr VYStatus kGOBBadQuant = 13, kGOBOutOfOrder = 12;

// Fills the margins of a plane of `w` x `h` samples with `m` samples of border.
void ExtendPlane(uint8_t* origin, int32_t w, int32_t h, int32_t stride, int32_t m) {
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = origin + static_cast<intptr_t>(y) * stride;
        std::memset(row - m, row[0], static_cast<size_t>(m));
        std::memset(row + w, row[w - 1], static_cast<size_t>(m));
    }
    const uint8_t* first = origin - m;
    const uint8_t* last = origin + static_cast<intptr_t>(h - 1) * stride - m;
    for (int32_t k = 1; k <= m; ++k) {
        std::memcpy(origin - static_cast<intptr_t>(k) * stride - m, first, static_cast<size_t>(w + 2 * m));
        std::memcpy(origin + static_cast<intptr_t>(h - 1 + k) * stride - m, last, static_cast<size_t>(w + 2 * m));
    }
}

void ExtendStore(FrameStore* f, int32_t w, int32_t h) {
    const int32_t s = w + 32, cs = s / 2;
    ExtendPlane(f->y + 16 * s + 16, w, h, s, 16);
    ExtendPlane(f->cb + 8 * cs + 8, w / 2, h / 2, cs, 8);
    ExtendPlane(f->cr + 8 * cs + 8, w / 2, h / 2, cs, 8);
}

void CopyStore(FrameStore* to, const FrameStore* from, int32_t w, int32_t h) {
    const size_t luma = static_cast<size_t>(w + 32) * (h + 32);
    const size_t chroma = static_cast<size_t>(((h + 32) * ((w + 32) / 2)) / 2);
    std::memcpy(to->y, from->y, luma);
    std::memcpy(to->cb, from->cb, chroma);
    std::memcpy(to->cr, from->cr, chroma);
}

// Leaves the stream at the first of sixteen 0 bits followed by a 1; false when the data ends first.
bool FindStartCode(Stream* s) {
    while (s->bitPos + 17 <= s->bitLimit) {
        if (StreamGetBits(s, 17) == 1) {
            StreamGiveBack(s, 17);
            return true;
        }
        StreamGiveBack(s, 16);
    }
    return false;
}

struct Loop {
    InstanceGlobals* g;
    uint32_t pending;
    int32_t gobs;
    uint8_t* SkipRow(int32_t row) { return g->sundry->blockSkipMap + 2 * row * kSkipMapStride; }
    void Conceal(int32_t row) {
        dealWithMBOnError(g->macroBlock, g->motion->records, g->current, g->previous, row, g->sourceInfo->mbPerGob,
                          g->width + 32, g->picture->pbFrames, g->picture->pictureType, SkipRow(row));
    }
    void ConcealPending() {
        for (int32_t row = 0; row < gobs; ++row)
            if (pending & (1u << row)) Conceal(row);
        pending = 0;
    }
    // After a failed GOB: false when the loop ends.
    bool Resynchronise() {
        Stream* s = g->stream;
        if (s->bitLimit == 0x7FFFFFFF || s->bitPos >= s->bitLimit) {
            ConcealPending();
            return false;
        }
        if (!pending) return false;
        if (!FindStartCode(s)) {
            ConcealPending();
            return false;
        }
        const int32_t gn = static_cast<int32_t>(StreamGetBits(s, 22) & 31);
        StreamGiveBack(s, 22);
        if (gn == 0) {  // the next picture
            ConcealPending();
            return false;
        }
        return true;
    }
};

}  // namespace

int32_t H263DMPR_GOBHeader(GOBGlobals* gob, SundryGlobals* sundry, MacroBlock* mb, int32_t cpm, Stream* s) {
    if (StreamGetBits(s, 17) != 1) {
        StreamGiveBack(s, 17);
        const int32_t skip = s->bitsLeft % 8;
        if (skip) StreamGetBits(s, skip);
        if (StreamGetBits(s, 17) != 1) {
            StreamGiveBack(s, 17 + skip);
            return 0;
        }
    }
    sundry->gobNumber = static_cast<int32_t>(StreamGetBits(s, 5));
    if (cpm) gob->gsbi = static_cast<uint8_t>(StreamGetBits(s, 2));
    gob->gfid = static_cast<uint8_t>(StreamGetBits(s, 2));
    gob->gquant = static_cast<uint8_t>(StreamGetBits(s, 5));
    mb->quant = mb->chromaQuant = gob->gquant;
    return 1;
}

void dealWithMBOnError(MacroBlock* mb, MotionRecord (*records)[19][24], FrameStore* current, const FrameStore* previous,
                       int32_t row, int32_t mbPerGob, int32_t lumaStride, int32_t /*pbFrames*/, int32_t pictureType,
                       uint8_t* skipMap) {
    if (row < 0 || row >= 18) return;
    const MacroBlockTables* t = mb->tables;
    const int32_t chromaStride = lumaStride / 2;
    const uint8_t mode = pictureType == kH263PictureInter ? kH263Inter : kH263Intra;
    for (int32_t m = 0; m < mbPerGob && m < 22; ++m) {
        for (int32_t k = 0; k < 6; ++k) {
            records[k][row + 1][m + 1].mvx = records[k][row + 1][m + 1].mvy = 0;
        }
        records[0][row + 1][m + 1].mode = mode;
        mb->mbType = mode;
        const int32_t lo = t->lumaRowOffset[row] + t->lumaColumnOffset[m];
        const int32_t co = t->chromaRowOffset[row] + t->chromaColumnOffset[m];
        for (int32_t k = 0; k < 4; ++k)
            Copy8x8(current->y + lo + t->lumaBlockOffset[k], previous->y + lo + t->lumaBlockOffset[k], lumaStride);
        Copy8x8(current->cb + co, previous->cb + co, chromaStride);
        Copy8x8(current->cr + co, previous->cr + co, chromaStride);
        skipMap[2 * m] = skipMap[2 * m + 1] = skipMap[kSkipMapStride + 2 * m] = skipMap[kSkipMapStride + 2 * m + 1] = 1;
    }
}

VYStatus H263DMPR_Decompress(H263DecompressRecord* rec) {
    auto* storage = static_cast<H263ComponentStorage*>(rec->storage);
    InstanceGlobals* g = storage ? storage->instance : nullptr;
    if (!g || !g->shared) return kErrParam;
    // The data must have a size: without one the picture's own structure would be the only bound.
    if (rec->bufferSize <= 0 || !rec->data) return kErrParam;
    const int32_t W = g->width, H = g->height, S = W + 32;
    for (FrameStore* f : {g->current, g->previous}) {
        f->stride = S;
        f->paddedHeight = H + 32;
    }
    SundryGlobals* sundry = g->sundry;
    sundry->previousNoDisplay = sundry->noDisplay;
    sundry->noDisplay = (rec->callerFlags & kH263NoDisplay) ? 1 : 0;
    if (rec->frameNumber != sundry->frameNumber) {
        sundry->previousFrameNumber = sundry->frameNumber;
        sundry->frameNumber = rec->frameNumber;
        FrameStore* t = g->current;
        g->current = g->previous;
        g->previous = t;
    }
    Stream* s = g->stream;
    StreamStartReading(s, rec->data, rec->bufferSize);
    const SourceInfo* info = g->sourceInfo;
    std::memset(g->quant->mbQuant, 0, sizeof g->quant->mbQuant);
    PictureHeader* pic = g->picture;
    H263PICT_Setup(pic, g->sourceFormat);
    if (H263PICT_decPictureLayer(pic, s, nullptr) != 0) return kErrNone;
    const int32_t format = pic->sourceFormat == kH263ExtendedFormat ? pic->extendedSourceFormat : pic->sourceFormat;
    if (format != g->sourceFormat) return kH263OtherFormat;
    // Syntax-based arithmetic coding is not decoded: such a picture is refused as a whole.
    if (pic->arithmeticCoding) return kH263OtherFormat;
    const bool inter = pic->pictureType == kH263PictureInter;
    const bool overlapped = inter && pic->advancedPrediction;
    if (inter && (pic->unrestrictedMV || pic->advancedPrediction)) ExtendStore(g->previous, W, H);
    if (overlapped) {
        const int32_t bytes = S * (H + 32) * static_cast<int32_t>(sizeof(int32_t));
        if (!g->obmcSumA) g->obmcSumA = static_cast<int32_t*>(MEM_NewClear(bytes));
        if (!g->obmcSumB) g->obmcSumB = static_cast<int32_t*>(MEM_NewClear(bytes));
        if (!g->obmcSumA || !g->obmcSumB) return kErrMemFull;
        std::memset(g->obmcSumA, 0, static_cast<size_t>(bytes));
        std::memset(g->obmcSumB, 0, static_cast<size_t>(bytes));
    }
    MacroBlock* mb = g->macroBlock;
    mb->quant = mb->chromaQuant = static_cast<uint8_t>(pic->quant);
    GOBGlobals* gob = g->gob;
    Loop loop{g, 0, info->gobCount < 18 ? info->gobCount : 18};
    loop.pending = (1u << loop.gobs) - 1;
    int32_t row = 0, candidate = 0;
    VYStatus status = kErrNone;
    // Whether the picture's last group was read within the data: a picture whose data ends before it
    // (or inside it) is cut short, where damage before it is concealed.
    const int64_t dataBits = int64_t{s->byteCount} * 8;
    bool lastGroupInData = false;
    while (loop.pending && s->bitPos < s->bitLimit) {
        VYStatus gobStatus = kErrNone;
        bool header = false;
        if (row != 0) {
            gob->headerWritten = static_cast<int16_t>(H263DMPR_GOBHeader(gob, sundry, mb, pic->cpm, s));
            header = gob->headerWritten != 0;
            // A start code with GN 0 where a group header may stand is the next picture's: the groups
            // still pending are concealed, as when resynchronisation meets it. Taken as a group
            // header it would conceal the decoded group 0 (its GQUANT is the next picture's TR) or
            // lead the resynchronisation past it into the next picture's groups.
            if (header && sundry->gobNumber == 0) {
                loop.ConcealPending();
                break;
            }
            if (header) row = sundry->gobNumber;
        } else {
            gob->headerWritten = 0;
        }
        // GOB 0 takes PQUANT, which is checked as a GOB header's quantiser is.
        if ((header || row == 0) && (mb->quant < 1 || mb->quant > 31)) {
            gobStatus = kGOBBadQuant;
        } else if (row >= loop.gobs || !(loop.pending & (1u << row))) {
            gobStatus = kGOBOutOfOrder;
        } else {
            sundry->gobNumber = row;
            loop.pending &= ~(1u << row);
            if (overlapped) {
                // A row that fails is concealed and the stream resynchronised, as without overlapping.
                gobStatus = H263DMPR_GOB_OBMC1(g, gob, info, g->motion->records, loop.SkipRow(row), 0);
                if (gobStatus == kErrNone) gobStatus = H263DMPR_GOB_OBMC2(g, info, g->motion->records, row, 0);
            } else {
                gobStatus = H263DMPR_GOB(g, gob, info, g->motion->records, loop.SkipRow(row), 0);
            }
            if (row == loop.gobs - 1) lastGroupInData = s->bitPos <= dataBits;
        }
        if (gobStatus != kErrNone) {
            // A group that failed is concealed once and no longer pending: with its bad quantiser
            // still in force it would fail the same way after every resynchronisation, for ever.
            if (gobStatus != kGOBOutOfOrder && row < loop.gobs) {
                loop.Conceal(row);
                loop.pending &= ~(1u << row);
            }
            if (gobStatus == kGOBOutOfOrder) row = 0;
            if (!loop.Resynchronise()) break;
        }
        while (candidate < loop.gobs && !(loop.pending & (1u << candidate))) ++candidate;
        row = candidate < loop.gobs ? candidate : loop.gobs;
    }
    // Groups the data never reached are concealed (the next pictures predict from them). A sample cut
    // shorter than its picture is not drawn: the destination keeps the last whole picture.
    // Cut short: the last group not read within the data, and the data used up (not a picture that
    // ends early with the next picture's start code after it).
    const bool cut = s->bitLimit != 0x7FFFFFFF && !lastGroupInData && s->bitPos + 17 > s->bitLimit;
    loop.ConcealPending();
    if (cut) return kErrCodecBadData;
    if (sundry->noDisplay) return status;
    const int32_t w = rec->width, h = rec->height;
    if (w > W || h > H || w < 0 || h < 0) return kH263BadDestination;
    if (InitFrameStore(&g->display, W, H) != kErrNone) return kErrMemFull;
    FrameStore* d = g->display;
    CopyStore(d, g->current, W, H);
    uint8_t* y = d->y + 16 * S + 16;
    uint8_t* cb = d->cb + 8 * (S / 2) + 8;
    uint8_t* cr = d->cr + 8 * (S / 2) + 8;
    const SundryTables* t = g->shared->sundryTables;
    FILT_MedianFrame(y, h, w, S, sundry->quantMap, mb->intraType, g->motion->records[0]);
    FILT_BlkEdge_H263P(y, cb, cr, W, H, S, sundry->quantMap, info->mbPerGob, t->abs);
    if (rec->pixelFormat == kYUVS || rec->pixelFormat == kYUVU) {
        COLOR_Y420uToY422(y, cb, cr, rec->baseAddr, S, w, h, rec->rowBytes, rec->pixelFormat);
    } else {
        const uint8_t* skip = sundry->previousNoDisplay ? nullptr : sundry->blockSkipMap;
        if (rec->pixelSize == 24)
            COLOR_Y2R24(y, cb, cr, rec->baseAddr, S, w, h, rec->rowBytes, g->shared->colorTables, t->clip, skip);
        else if (rec->pixelSize == 32)
            COLOR_Y2R32(y, cb, cr, rec->baseAddr, S, w, h, rec->rowBytes, g->shared->colorTables, t->clip, skip);
        else
            return kH263BadDestination;
    }
    return status;
}
