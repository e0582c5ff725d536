// The Photo CD decompressor's row pipelines: a stored image drawn at factor 1, 2 or 4, 4Base rebuilt
// from Base and the 4Base luma residual, and 16Base rebuilt from Base, 4Base and the 16Base luma and
// chroma residuals. Rows are written in order from band to band; what a row needs of earlier rows (the
// reconstructed 4Base rows, the residual decoders' positions) is kept between bands.
#include <algorithm>
#include <cstring>

#include "codecs/image/photocd/photocd_records.h"
#include "host/core/status.h"

namespace {

// Turns stored pairs into output rows, with one function per level. PairsAt finds a pair in
// memory, in the host's stream or in the residual record, and its pointers may not outlive the
// next call. Each level widens the samples, blends rows down the image and gives the result to a
// scan-line routine; levels 1 and 2 also decode residual lines and add them. Those lines are
// decoded as the rows are drawn, so rows have to be asked for in ascending order. The instance and
// its residual record carry the positions between bands.
constexpr int kBaseWidth = 768;
constexpr int k4BaseWidth = 1536;
constexpr int k16BaseWidth = 3072;

// A value of baseRows that is neither null nor an address. PairsAt has to rule out both before it
// reads through the pointer.
Ptr Tossed() {
    return reinterpret_cast<Ptr>(intptr_t{-1});
}

// Pair k of the stored image (k below storedPairs), and the pair after it when there is one (else null).
VYStatus PairsAt(PhotoCDInstance* inst, int k, const uint8_t** a, const uint8_t** b) {
    const int32_t W = inst->storedWidth;
    // Two luma rows of W bytes, then C1 and C2 of W / 2 bytes each: 2304 bytes for a width of 768.
    const int32_t pair = 3 * W;
    if (k < 0 || k >= inst->storedPairs) return kErrCodecBadData;
    const bool hasNext = k + 1 < inst->storedPairs;
    if (inst->baseRows && inst->baseRows != Tossed()) {
        const int32_t at = k - inst->baseFirstPair;
        // The pair after k must be held too when the image has one. With five pairs held from pair
        // 10, asking for 14 fails unless 14 is the image's last pair.
        const int32_t need = hasNext ? 2 : 1;
        if (at < 0 || at + need > inst->basePairsHeld) return kErrCodecBadData;
        *a = reinterpret_cast<const uint8_t*>(inst->baseRows) + static_cast<ptrdiff_t>(at) * pair;
        *b = hasNext ? *a + pair : nullptr;
        return kErrNone;
    }
    if (inst->residualLevel == 0) {
        // Level 0 through the host's procedure: the rows stream past the data pointer.
        if (!inst->dataProc || k < inst->streamPair) return kErrCodecBadData;
        // streamPair is the pair that dataPtr stands at and streamAvail the bytes loaded from
        // there. The stream only runs forward, so an earlier pair was refused above.
        if (k > inst->streamPair) {
            const int32_t skip = (k - inst->streamPair) * pair;
            if (skip <= inst->streamAvail) {
                inst->dataPtr += skip;
                inst->position += skip;
                inst->streamAvail -= skip;
            } else {
                // Uses up the loaded bytes first and asks SuckBytes for the remainder, which
                // counts only its own share of position. Three pairs of 2304 with 4608 bytes
                // loaded leave 2304 for SuckBytes.
                inst->dataPtr += inst->streamAvail;
                inst->position += inst->streamAvail;
                if (VYStatus err = SuckBytes(inst, skip - inst->streamAvail, nullptr)) return err;
                inst->streamAvail = 0;
            }
            inst->streamPair = k;
        }
        const int32_t need = (hasNext ? 2 : 1) * pair;
        if (inst->streamAvail < need) {
            const int32_t rest = (inst->storedPairs - k) * pair;
            // As much as the buffer takes, but not past the stored image. rest covers every pair
            // from k on, so the limit never cuts the request below need.
            const int32_t ask = std::min(std::max(inst->bufferSize, need), rest);
            if (inst->dataProc(&inst->dataPtr, ask, inst->dataRefCon)) return kErrCodecAborted;
            inst->streamAvail = ask;
        }
        *a = reinterpret_cast<const uint8_t*>(inst->dataPtr);
        *b = hasNext ? *a + pair : nullptr;
        return kErrNone;
    }
    // Levels 1 and 2 without the rows in hand: two pairs at a time from their place in the stream.
    ResidualRecord* r = inst->residual;
    if (!r) return kErrCodecBadData;
    if (k != r->basePairsFirst) {
        // Only a step to the very next pair can use the bytes ReadBaseData carried over. Any other
        // move, or a negative basePairsFirst, drops the carry and sets the read position from k.
        if (k != r->basePairsFirst + 1 || r->basePairsFirst < 0) {
            inst->carryCount = 0;
            inst->baseReadPosition = inst->basePosition + k * pair;
        }
        // One read fills both slots, so basePairs[1] has to start pair bytes after basePairs[0].
        // The step of one pair makes the second slot's bytes the carry for pair k + 1.
        if (VYStatus err = ReadBaseData(inst, r->basePairs[0], 2 * pair, pair)) return err;
        r->basePairsFirst = k;
    }
    *a = r->basePairs[0];
    *b = hasNext ? r->basePairs[1] : nullptr;
    return kErrNone;
}

// Base luma rows j and j + 1 (each clamped to the image), through one PairsAt.
VYStatus BaseLuma(PhotoCDInstance* inst, int j, const uint8_t** row, const uint8_t** next) {
    // Row j is luma row j & 1 of pair j / 2. Its successor is the pair's second row when j is even
    // and the first row of pair b when j is odd. With 256 pairs last is 511; that row is its own
    // successor, so the null b there is not used.
    const int last = 2 * inst->storedPairs - 1;
    j = std::clamp(j, 0, last);
    const uint8_t *a = nullptr, *b = nullptr;
    if (VYStatus err = PairsAt(inst, j / 2, &a, &b)) return err;
    const int32_t W = inst->storedWidth;
    *row = a + (j & 1) * W;
    *next = j == last ? *row : (j & 1) ? b : a + W;
    return kErrNone;
}

VYStatus ReportProgress(const StripJob& job, int32_t done) {
    if (!job.progress || !job.progress->progressProc) return kErrNone;
    // The share done in 16.16: 8 rows of 32 give 16384, a quarter. The shift is made in 64 bits
    // because done << 16 leaves 32 bits from 32768 rows on, and the divisor is kept at 1 or more.
    const Fixed fraction = static_cast<Fixed>((int64_t{done} << 16) / std::max(job.rowCount, 1));
    if (job.progress->progressProc(kCodecProgressUpdatePercent, fraction, job.progress->progressRefCon))
        return kErrCodecProgressAbort;
    return kErrNone;
}

// Scratch areas carved from the line buffers.
struct Scratch {
    uint8_t* at;
    uint8_t* end;
    // Moves through the buffer and gives nothing back. A request that does not fit returns null
    // and leaves `at` where it was.
    uint8_t* Take(size_t n) {
        if (static_cast<size_t>(end - at) < n) return nullptr;
        uint8_t* p = at;
        at += n;
        return p;
    }
};

}  // namespace

// ---- Level 0 ----

VYStatus DecompressStrips(PhotoCDInstance* inst, const StripJob& job, const ConvertTables& t) {
    const int f = inst->factor;
    if ((job.depth != 8 && job.depth != 16 && job.depth != 32) || (f != 1 && f != 2 && f != 4))
        return kErrParam;
    const int W = inst->storedWidth;
    const int outWidth = W * f;
    const int bpp = job.depth / 8;
    Scratch s{reinterpret_cast<uint8_t*>(inst->lineBufferPtr),
              reinterpret_cast<uint8_t*>(inst->lineBufferPtr) + kPCDLineBufferSize};
    // The order and sizes of these areas must stay the same from band to band: the next band finds
    // the chroma rows kept in c0, c1 and cn at the same addresses.
    uint8_t* c0 = s.Take(2 * W);  // chroma rows expanded to the luma width: C1 then C2
    uint8_t* c1 = s.Take(2 * W);
    uint8_t* cn = s.Take(2 * W);
    uint8_t* yl = s.Take(W);
    uint8_t* cl = s.Take(2 * W);
    uint8_t* out = s.Take(static_cast<size_t>(outWidth) * bpp);
    if (!out) return kErrParam;
    const ScanKind kind = f == 1            ? ScanKind::kPlain
                          : f == 2          ? (job.interpolate ? ScanKind::kDoubInterp : ScanKind::kDoub)
                          : job.interpolate ? ScanKind::kQuadInterp
                                            : ScanKind::kQuad;
    // Output columns, cut to the image: a span that begins past the right edge ends up with n = 0.
    const int first = std::clamp(job.firstColumn, 0, outWidth);
    const int n = std::clamp(job.width, 0, outWidth - first);
    int builtPair = -1;
    bool hasNext = false;
    // The chroma rows the band before built for its last pair.
    uint8_t* const firstChroma = c0;
    // chromaPairHeld is the pair number plus one, so that 0 can mean none. The swap restores which
    // of the two areas holds this pair's row and which the next pair's.
    if (job.depth != 8 && inst->chromaPairHeld > 0) {
        builtPair = inst->chromaPairHeld - 1;
        hasNext = inst->chromaHasNext != 0;
        if (inst->chromaSwapped) std::swap(c0, cn);
    }
    // An early return on an error then leaves no claim to chroma rows that may be half rebuilt.
    inst->chromaPairHeld = 0;  // until this band is drawn
    const uint8_t *a = nullptr, *b = nullptr;
    for (int32_t i = 0; i < job.rowCount; ++i) {
        const int32_t row = job.firstRow + i;
        // A pair covers 2f output rows, and q is the row's place among them. At factor 4, row 13
        // is q = 5 of pair 1.
        const int k = row / (2 * f);
        const int q = row % (2 * f);
        if (VYStatus err = PairsAt(inst, k, &a, &b)) return err;
        if (k != builtPair && job.depth == 8) {
            hasNext = b != nullptr;  // grey rows take no chroma
            builtPair = k;
        } else if (k != builtPair) {
            // The chroma rows of this pair, doubled across, are those of the next pair's as built for the
            // pair before.
            const bool follows = builtPair >= 0 && k == builtPair + 1 && hasNext;
            // Updated only after `follows` was worked out: that test needs the value of the pair
            // before, as cn holds this pair's chroma only if that pair had a successor.
            hasNext = b != nullptr;
            const uint8_t* ca1 = a + 2 * W;
            const uint8_t* ca2 = ca1 + W / 2;
            if (follows) {
                // What was built as the next pair's row becomes this pair's own, so only cn and
                // the row between, c1, are made anew. The null below leaves out the output already
                // in hand.
                std::swap(c0, cn);
                if (hasNext) {
                    InterpXYc(ca1, b + 2 * W, nullptr, cn, c1, W / 2);
                    InterpXYc(ca2, b + 2 * W + W / 2, nullptr, cn + W, c1 + W, W / 2);
                } else {
                    // No pair lies below the last one, so its chroma row is repeated for the rows
                    // beneath it.
                    std::memcpy(c1, c0, static_cast<size_t>(2 * W));
                    std::memcpy(cn, c0, static_cast<size_t>(2 * W));
                }
            } else if (hasNext) {
                InterpXYc(ca1, b + 2 * W, c0, cn, c1, W / 2);
                InterpXYc(ca2, b + 2 * W + W / 2, c0 + W, cn + W, c1 + W, W / 2);
            } else {
                InterpXc(ca1, c0, W / 2);
                InterpXc(ca2, c0 + W, W / 2);
                std::memcpy(c1, c0, static_cast<size_t>(2 * W));
                std::memcpy(cn, c0, static_cast<size_t>(2 * W));
            }
            builtPair = k;
        }
        const uint8_t* y0 = a;
        const uint8_t* y1 = a + W;
        const uint8_t* y2 = hasNext ? b : y1;
        const uint8_t* yrow = y0;
        const uint8_t* crow = c0;
        if (f == 1) {
            yrow = q ? y1 : y0;
            crow = q ? c1 : c0;
        } else if (f == 2) {
            switch (q) {
                case 0:
                    break;
                case 1:
                    if (job.interpolate) {
                        InterpYc(y0, y1, yl, W);
                        // C1 and C2 lie end to end, so one call over 2W samples blends both.
                        if (job.depth != 8) InterpYc(c0, c1, cl, 2 * W);
                        yrow = yl;
                        crow = cl;
                    }
                    break;
                case 2:
                    yrow = y1;
                    crow = c1;
                    break;
                // q = 3 lies between this pair's second luma row and the next pair's first.
                // Without interpolation, or at the last pair, it repeats the row of q = 2.
                default:
                    yrow = y1;
                    crow = c1;
                    if (job.interpolate && hasNext) {
                        InterpYc(y1, y2, yl, W);
                        if (job.depth != 8) InterpYc(c1, cn, cl, 2 * W);
                        yrow = yl;
                        crow = cl;
                    }
                    break;
            }
        } else {
            // Rows 0 to 3 run from y0 towards y1 and rows 4 to 7 from y1 towards y2, with q & 3 as
            // the quarter step: q = 6 is halfway between y1 and y2. This blending is done whatever
            // job.interpolate says; at this factor the flag only picks the scan kind. The last
            // pair has nothing below y1, so its last four rows repeat it.
            const bool second = q >= 4;
            if (second && !hasNext) {
                yrow = y1;
                crow = c1;
            } else {
                InterpYFlex(second ? y1 : y0, second ? y2 : y1, yl, nullptr, W, q & 3, t.limit);
                if (job.depth != 8)
                    InterpYFlex(second ? c1 : c0, second ? cn : c1, cl, nullptr, 2 * W, q & 3, t.limit);
                yrow = yl;
                crow = cl;
            }
        }
        uint8_t* dstRow = job.dst + static_cast<ptrdiff_t>(i) * job.rowBytes;
        if (f == 1 && job.depth != 16) {
            // Each pixel from its own samples: the clipped span straight into the destination. (16-bit rows
            // carry an error from the row's start.)
            ScanLineRow(dstRow, n, yrow + first, crow + first, crow + W + first, t, kind, job.depth);
        } else {
            // W counts source samples, which become outWidth pixels. The clip comes afterwards
            // because first can fall inside one sample's pixels: at factor 4, column 5 belongs to
            // sample 1.
            ScanLineRow(out, W, yrow, crow, crow + W, t, kind, job.depth);
            std::memcpy(dstRow, out + static_cast<ptrdiff_t>(first) * bpp, static_cast<size_t>(n) * bpp);
        }
        // Reports after every second row and after the last, so the fraction ends at 1 even for an
        // odd number of rows.
        if ((i & 1) || i + 1 == job.rowCount)
            if (VYStatus err = ReportProgress(job, i + 1)) return err;
    }
    // Handed on only when all rows were drawn. A band without rows passes on the pair it was
    // given, as builtPair still names it; grey bands keep none.
    if (job.depth != 8 && builtPair >= 0) {
        inst->chromaPairHeld = builtPair + 1;
        inst->chromaHasNext = hasNext ? 1 : 0;
        inst->chromaSwapped = c0 != firstChroma ? 1 : 0;
    }
    return kErrNone;
}

// ---- Level 1 ----

VYStatus DecompressStripsErr(PhotoCDInstance* inst, const StripJob& job, const ConvertTables& t) {
    ResidualRecord* r = inst->residual;
    if (!r || inst->storedWidth != kBaseWidth) return kErrCodecBadData;
    Scratch s{reinterpret_cast<uint8_t*>(inst->lineBufferPtr),
              reinterpret_cast<uint8_t*>(inst->lineBufferPtr) + kPCDLineBufferSize};
    uint8_t* doubled = s.Take(k4BaseWidth);
    uint8_t* pred = s.Take(k4BaseWidth);
    auto* residual = reinterpret_cast<int8_t*>(s.Take(k4BaseWidth));
    // Row q of plane c starts at (2q + c) * 1536, so C2 directly follows C1 of the same row.
    uint8_t* chroma = s.Take(4 * 2 * k4BaseWidth);  // the four chroma rows of a Base pair: C1 then C2 each
    if (!chroma) return kErrParam;
    const int first = std::clamp(job.firstColumn, 0, k4BaseWidth);
    const int n = std::clamp(job.width, 0, k4BaseWidth - first);
    int chromaPair = -1;
    for (int32_t i = 0; i < job.rowCount; ++i) {
        const int32_t row = job.firstRow + i;
        if (row < 0 || row >= 1024) return kErrCodecBadData;
        const int k = row / 4;
        const int j = row / 2;
        const uint8_t *ya = nullptr, *yb = nullptr;
        if (VYStatus err = BaseLuma(inst, j, &ya, &yb)) return err;
        // An even row is its Base row doubled across, and an odd one lies midway between two Base
        // rows. Row 1023 has no Base row below it and repeats the last one.
        if ((row & 1) == 0 || row >= 1023) {
            InterpXc(ya, pred, kBaseWidth);
        } else {
            InterpXYc(ya, yb, doubled, nullptr, pred, kBaseWidth);
        }
        if (k != chromaPair) {
            const uint8_t *a = nullptr, *b = nullptr;
            // The pair BaseLuma has just asked for, since (row / 2) / 2 is row / 4, so no new
            // bytes are read.
            if (VYStatus err = PairsAt(inst, k, &a, &b)) return err;
            uint8_t* rows[4];
            for (int c = 0; c < 2; ++c) {
                for (int q = 0; q < 4; ++q)
                    rows[q] = chroma + (2 * q + c) * k4BaseWidth;
                const uint8_t* ca = a + 2 * kBaseWidth + c * (kBaseWidth / 2);
                // A Base chroma row of 384 samples serves four output rows of 1536. The four are
                // blended towards the next pair's chroma, except at rows 1020 to 1023, the last
                // pair, where they are all alike.
                if (b && row < 1020) {
                    InterpXYDc(ca, b + 2 * kBaseWidth + c * (kBaseWidth / 2), rows[0], rows[1], rows[2],
                               rows[3], nullptr, kBaseWidth / 2);
                } else {
                    // pred is finished by now, so `doubled` is free to hold the step from 384 to
                    // 768 samples.
                    InterpXc(ca, doubled, kBaseWidth / 2);
                    InterpXc(doubled, rows[0], kBaseWidth);
                    for (int q = 1; q < 4; ++q)
                        std::memcpy(rows[q], rows[0], k4BaseWidth);
                }
            }
            chromaPair = k;
        }
        r->luma4Base.expectedRow = static_cast<int16_t>(row);
        // The search request is cleared only once a line has been decoded, so it still stands
        // after a failure.
        const int32_t flags = inst->searchNext[0] ? kDecodeSearch : 0;
        if (DecodeLine(&r->luma4Base, residual, k4BaseWidth, flags)) return kErrCodecBadData;
        inst->searchNext[0] = 0;
        // Row 6 of the output uses chroma row 2, whose C1 begins at 4 * 1536 and C2 one row width
        // later.
        const uint8_t* c1 = chroma + (2 * (row & 3)) * k4BaseWidth;
        ScanLineErrDoub(job.dst + static_cast<ptrdiff_t>(i) * job.rowBytes, n, pred + first, c1 + first,
                        c1 + k4BaseWidth + first, residual + first, t, job.depth == 32 ? 32 : 8);
        if ((i & 1) || i + 1 == job.rowCount)
            if (VYStatus err = ReportProgress(job, i + 1)) return err;
    }
    return kErrNone;
}

// ---- Level 2 ----

namespace {

// The working state of one level 2 band. Luma4 and Chroma4 keep finished rows in the residual
// record, where the next band finds them; chromaPair starts at -1 here, so the undecoded chroma
// rows are built again in each band.
struct Level2 {
    PhotoCDInstance* inst;
    ResidualRecord* r;
    const ConvertTables& t;
    bool colour;
    uint8_t* xa = nullptr;
    uint8_t* xb = nullptr;
    int8_t* res4 = nullptr;
    int8_t* resC = nullptr;
    uint8_t* chroma = nullptr;  // four chroma rows of a Base pair, C1 then C2 each
    int chromaPair = -1;

    // The reconstructed 4Base luma row m, made in order and kept in one of two slots.
    VYStatus Luma4(int m, const uint8_t** out) {
        // The last output row, 2047, asks for row 1024 and gets 1023 again, so its mean is that
        // row itself.
        m = std::min(m, 1023);
        // A finished row must come from its slot, because its residual line has already been taken
        // from the decoder.
        for (int s = 0; s < 2; ++s)
            if (r->luma4Row[s] == m) {
                *out = r->luma4[s];
                return kErrNone;
            }
        // The slot holding row m - 1 is spared, as an odd output row needs both m - 1 and m and
        // the caller still has a pointer to the first. With row 6 in slot 0, row 7 goes to slot 1
        // and row 8 back to slot 0.
        const int slot = r->luma4Row[0] == m - 1 ? 1 : 0;
        const uint8_t *ya = nullptr, *yb = nullptr;
        if (VYStatus err = BaseLuma(inst, m / 2, &ya, &yb)) return err;
        InterpXc(ya, xa, kBaseWidth);
        uint8_t* dst = r->luma4[slot];
        if (m & 1) {
            // The midpoint of the two doubled Base rows, taken before their residuals.
            InterpXc(yb, xb, kBaseWidth);
            // Step 2 of 4, the midpoint. For row 1023 BaseLuma gives the same row twice, so the
            // result is that row unchanged.
            InterpYFlex(xa, xb, dst, nullptr, k4BaseWidth, 2, t.limit);
        } else {
            std::memcpy(dst, xa, k4BaseWidth);
        }
        r->luma4Base.expectedRow = static_cast<int16_t>(m);
        const int32_t flags = inst->searchNext[0] ? kDecodeSearch : 0;
        if (DecodeLine(&r->luma4Base, res4, k4BaseWidth, flags)) return kErrCodecBadData;
        inst->searchNext[0] = 0;
        for (int x = 0; x < k4BaseWidth; ++x)
            dst[x] = Limit8(t.limit, dst[x] + res4[x]);
        r->luma4Row[slot] = m;
        *out = dst;
        return kErrNone;
    }

    // The 4Base-resolution chroma row m (C1 then C2), with its 16Base residual for colour output.
    VYStatus Chroma4(int m, const uint8_t** out) {
        m = std::min(m, 1023);
        for (int s = 0; s < 2; ++s)
            if (r->chroma4Row[s] == m) {
                *out = r->chroma4[s][0];
                return kErrNone;
            }
        // The same choice as in Luma4, so that two neighbouring rows stay valid together.
        const int slot = r->chroma4Row[0] == m - 1 ? 1 : 0;
        const int k = m / 4;
        if (k != chromaPair) {
            const uint8_t *a = nullptr, *b = nullptr;
            if (VYStatus err = PairsAt(inst, k, &a, &b)) return err;
            for (int c = 0; c < 2; ++c) {
                uint8_t* rows[4];
                for (int q = 0; q < 4; ++q)
                    rows[q] = chroma + (2 * q + c) * k4BaseWidth;
                const uint8_t* ca = a + 2 * kBaseWidth + c * (kBaseWidth / 2);
                if (b && m < 1020) {
                    InterpXYDc(ca, b + 2 * kBaseWidth + c * (kBaseWidth / 2), rows[0], rows[1], rows[2],
                               rows[3], nullptr, kBaseWidth / 2);
                } else {
                    InterpXc(ca, xa, kBaseWidth / 2);
                    InterpXc(xa, rows[0], kBaseWidth);
                    for (int q = 1; q < 4; ++q)
                        std::memcpy(rows[q], rows[0], k4BaseWidth);
                }
            }
            chromaPair = k;
        }
        uint8_t* dst = r->chroma4[slot][0];
        // Copies C1 and C2 together. The residuals are then added to the copy, and the predicted
        // rows in `chroma` stay as built.
        std::memcpy(dst, chroma + 2 * (m & 3) * k4BaseWidth, 2 * k4BaseWidth);
        // The last four rows, 1020 to 1023, get no residual and keep the prediction.
        if (colour && m < 1020) {
            HDS* d = &r->chroma16Base;
            // Chroma residual lines are numbered in 16Base rows, two for each row here: m = 10
            // expects 20.
            d->expectedRow = static_cast<int16_t>(2 * m);
            d->current = 0;
            if (DecodeLine(d, resC, k4BaseWidth, kDecode16Base | kDecodeSearch | kDecodeAcceptC1))
                return kErrCodecBadData;
            for (int x = 0; x < k4BaseWidth; ++x)
                dst[x] = Limit8(t.limit, dst[x] + resC[x]);
            // One decoder serves both planes, C1 first and then C2 of the same row. current is put
            // back to 0 afterwards, and only the first of the two lines is searched for.
            d->current = 1;
            if (DecodeLine(d, resC, k4BaseWidth, kDecode16Base | kDecodeAcceptC2)) return kErrCodecBadData;
            d->current = 0;
            for (int x = 0; x < k4BaseWidth; ++x)
                dst[k4BaseWidth + x] = Limit8(t.limit, dst[k4BaseWidth + x] + resC[x]);
        }
        r->chroma4Row[slot] = m;
        *out = dst;
        return kErrNone;
    }
};

}  // namespace

VYStatus DecompressStripsErrDoub(PhotoCDInstance* inst, const StripJob& job, const ConvertTables& t) {
    ResidualRecord* r = inst->residual;
    if (!r || inst->storedWidth != kBaseWidth) return kErrCodecBadData;
    Scratch s{reinterpret_cast<uint8_t*>(inst->lineBufferPtr),
              reinterpret_cast<uint8_t*>(inst->lineBufferPtr) + kPCDLineBufferSize};
    Level2 l{inst, r, t, job.depth == 32};
    l.xa = s.Take(k4BaseWidth);
    l.xb = s.Take(k4BaseWidth);
    l.res4 = reinterpret_cast<int8_t*>(s.Take(k4BaseWidth));
    l.resC = reinterpret_cast<int8_t*>(s.Take(k4BaseWidth));
    l.chroma = s.Take(4 * 2 * k4BaseWidth);
    if (!inst->lineBuffer2Ptr) return kErrParam;
    Scratch s2{reinterpret_cast<uint8_t*>(inst->lineBuffer2Ptr),
               reinterpret_cast<uint8_t*>(inst->lineBuffer2Ptr) + kPCDLineBufferSize};
    uint8_t* lh = s2.Take(k4BaseWidth);
    uint8_t* ch = s2.Take(2 * k4BaseWidth);
    auto* res16 = reinterpret_cast<int8_t*>(s2.Take(k16BaseWidth));
    if (!l.chroma || !res16) return kErrParam;
    const int first = std::clamp(job.firstColumn, 0, k16BaseWidth);
    const int n = std::clamp(job.width, 0, k16BaseWidth - first);
    for (int32_t i = 0; i < job.rowCount; ++i) {
        const int32_t row = job.firstRow + i;
        if (row < 0 || row >= 2048) return kErrCodecBadData;
        // Eight output rows come from one Base pair. Refilling moves the unread bytes within a
        // window, so it is done here between lines and only for a source with fewer than `minimum`
        // bytes left.
        if (inst->windowed && ((row & 7) == 0 || i == 0)) {
            // A strip begins: refill the windows that ran low.
            for (PlaneSource* p : {&r->source4Base, &r->sourceLuma16, &r->sourceChroma16})
                if (p->end - p->cur < p->minimum)
                    if (VYStatus err = PlaneRefillWindow(p)) return err;
        }
        const int m = row / 2;
        const uint8_t *la = nullptr, *lb = nullptr, *ca = nullptr, *cb = nullptr;
        // Row m comes before m + 1 to keep the residual decoder in order. la stays valid through
        // the second call because that call spares the slot of row m.
        if (VYStatus err = l.Luma4(m, &la)) return err;
        if (row & 1)
            if (VYStatus err = l.Luma4(m + 1, &lb)) return err;
        if (l.colour) {
            if (VYStatus err = l.Chroma4(m, &ca)) return err;
            if (row & 1)
                if (VYStatus err = l.Chroma4(m + 1, &cb)) return err;
        }
        const uint8_t* yrow = la;
        const uint8_t* crow = ca;
        if (row & 1) {
            // Blends rows that already carry their 4Base residual, so the 16Base residual is
            // relative to the corrected image.
            InterpYc(la, lb, lh, k4BaseWidth);
            yrow = lh;
            if (l.colour) {
                InterpYc(ca, cb, ch, 2 * k4BaseWidth);
                crow = ch;
            }
        }
        HDS* d = &r->luma16Base;
        d->expectedRow = static_cast<int16_t>(row);
        const int32_t flags = kDecode16Base | (inst->searchNext[1] ? kDecodeSearch : 0);
        if (DecodeLine(d, res16, k16BaseWidth, flags)) return kErrCodecBadData;
        inst->searchNext[1] = 0;
        // The last four columns take no luma residual and show the prediction alone.
        std::memset(res16 + k16BaseWidth - 4, 0, 4);
        // first and n are passed on instead of shifting the pointers, since luma and chroma are
        // half as wide as the residual: column 5 belongs to sample 2. Grey output has no chroma
        // row, and yrow fills those arguments so that they are not null.
        ScanLineErrQuad(job.dst + static_cast<ptrdiff_t>(i) * job.rowBytes, first, n, k4BaseWidth, yrow,
                        crow ? crow : yrow, crow ? crow + k4BaseWidth : yrow, res16, t, l.colour ? 32 : 8);
        if ((i & 1) || i + 1 == job.rowCount)
            if (VYStatus err = ReportProgress(job, i + 1)) return err;
    }
    return kErrNone;
}
