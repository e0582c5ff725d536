// The codebook compressor's frame driver: the byte budget from the quality or the rate request, the
// strips, the per-strip analysis, design and writing, the strip slots kept for the next frame, the
// similarity, the rate memory and the scene-change test.
#include <algorithm>
#include <cstring>

#include "codecs/image/codebook/codebook_compress.h"
#include "codecs/image/codebook/codebook_format.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"

// Compresses one picture into strips with two codebooks each, and keeps the books in a tile
// context from which the next difference frame starts. For each strip VQCompressRGB takes a fresh
// VQWork, has CVCreate fill it within the strip's share of the byte budget, designs or adapts the
// books, lets VQApplyCodeBook write them and copies the outcome back to the strip's slot. Slot 0
// also carries the rate memory of the whole frame. The context must therefore be made before the
// first frame and passed on in frame order.
VYStatus MakeTileContext(VQTileContext* context) {
    for (auto*& s : context->strips) {
        s = static_cast<VQStripState*>(NewMemory(sizeof(VQStripState), true));
        if (s == nullptr) {
            DisposeTileContext(context);
            return kErrMemFull;
        }
        for (int e = 0; e < kVQEntries; ++e)
            for (int k = 0; k < 6; ++k)
                s->v4[e].c[k] = s->v1[e].c[k] = 128;
        // A count of -1 marks a slot that has coded nothing yet, as distinct from a book of 0
        // entries; in previousChange it means there is no earlier difference frame to compare
        // with.
        s->v4Count = s->v1Count = -1;
        s->previousChange = -1;
    }
    return kErrNone;
}

void DisposeTileContext(VQTileContext* context) {
    for (auto*& s : context->strips) {
        DisposeMemory(s);
        s = nullptr;
    }
}

VQWork* NewStripWork(int32_t dimension) {
    auto* w = static_cast<VQWork*>(NewMemory(sizeof(VQWork), true));
    if (w == nullptr) return nullptr;
    // The table is shifted by kVQSquareRange so that negative differences can index it: d = -3
    // lands on square[kVQSquareRange - 3] and gives 9.
    for (int d = -kVQSquareRange; d <= kVQSquareRange; ++d)
        w->square[d + kVQSquareRange] = d * d;
    w->dimension = dimension;
    w->lbgLimit = 16;
    return w;
}

void DisposeStripWork(VQWork* w) {
    if (w == nullptr) return;
    DisposeMemory(w->list);
    DisposeBoolMap(w->detail);
    DisposeBoolMap(w->changed);
    DisposeMemory(w);
}

// One strip for each 38400 pixels, rounded to the nearest and held to 1 to 3. 320x240 is 76800
// pixels, and 96000 / 38400 gives 2.
int32_t VQStripCount(int64_t area) {
    return static_cast<int32_t>(std::clamp<int64_t>((area + 19200) / 38400, 1, 3));
}

// Rounded up to whole 4-line block rows, which can leave the last strip shorter: 100 lines in 3
// strips give 36, 36 and 28.
int32_t VQNominalStripHeight(int32_t height, int32_t strips) {
    return (height / strips + 3) & ~3;
}

namespace {

// The strips' count and nominal height; a picture too flat for its strips gets fewer (each keeps rows).
void Strips(int32_t width, int32_t height, int32_t* count, int32_t* nominal) {
    int32_t s = VQStripCount(int64_t{width} * height);
    // Rounding up can use up the lines before the last strip is reached: 8 lines in 3 strips give
    // a nominal 4 and 8 - 2 * 4 = 0, so the count drops to 2 and the last strip keeps 4 lines.
    while (s > 1 && height - (s - 1) * VQNominalStripHeight(height, s) <= 0)
        --s;
    *count = s;
    *nominal = VQNominalStripHeight(height, s);
}

constexpr int64_t kCodeBookChunkBytes = kVQChunkHeaderSize + 8 * 4 + kVQEntries * kVQColourEntryBytes;

VYStatus Report(const ICMProgressProcRecord& p, int16_t message, Fixed done) {
    if (p.progressProc == nullptr) return kErrNone;
    return p.progressProc(message, done, p.progressRefCon);
}

// A progress procedure's stop answer as a frame's result: never a positive number, which would pass for
// the frame's size.
VYStatus Stopped(VYStatus answer) {
    return answer > 0 ? kErrCodecProgressAbort : answer;
}

struct RateRequest {
    int32_t rate, ratePlusOverrun, duration, scale, keyFrameRate, frameNumber, correction;
};

// The request arrives in the output buffer itself, so it has to be read before any byte of the
// frame is written there. Too small a buffer or another tag means there is no request.
bool ReadRateRequest(const UInt8* out, int32_t size, RateRequest* r) {
    if (size < kVQRateRequestBytes || LoadBE32(out) != kVQRateRequestTag) return false;
    r->rate = LoadBES32(out + 4);
    r->ratePlusOverrun = LoadBES32(out + 8);
    r->duration = LoadBES32(out + 12);
    r->scale = LoadBES32(out + 16);
    r->keyFrameRate = LoadBES32(out + 20);
    r->frameNumber = LoadBES32(out + 24);
    r->correction = LoadBES32(out + 52);
    return true;
}

}  // namespace

// An upper bound, with both sides rounded up to multiples of 4 and a side of 0 or less taken as 4.
// For 320x240 each of the 2 strips has 80 * 30 = 2400 blocks, hence 9600 index bytes and 151 flag
// words.
int64_t VQMaxFrameBytes(int32_t width, int32_t height) {
    const int32_t w = width <= 0 ? 4 : (width + 3) & ~3, h = height <= 0 ? 4 : (height + 3) & ~3;
    int32_t s = 0, nominal = 0;
    Strips(w, h, &s, &nominal);
    int64_t total = kVQFrameHeaderSize;
    for (int32_t i = 0; i < s; ++i) {
        const int32_t rows = i < s - 1 ? nominal : h - (s - 1) * nominal;
        const int64_t blocks = int64_t{w / 4} * (rows / 4);
        // Both partial codebooks whole, every block a changed V4 block, its two flag bits, the alignment.
        total += kVQStripHeaderSize + 2 * kCodeBookChunkBytes + kVQChunkHeaderSize + 4 * blocks +
                 4 * ((2 * blocks + 31) / 32 + 1) + 3;
    }
    return std::max<int64_t>(total, kVQRateRequestBytes);
}

// Returns the frame's size, or a status on failure, when *similarity stays 0. A finished frame
// sets it to -1 for a scene change and otherwise turns a 0 into 1.
int32_t VQCompressRGB(const VQFrameRequest& q, int32_t* similarity) {
    *similarity = 0;
    const int32_t width = q.width, height = q.height;
    const int64_t A = int64_t{width} * height;
    VQStripState* const memory = q.tiles->strips[0];
    const bool difference = q.difference && q.previous != nullptr;
    const int32_t D = q.depth == 40 || q.depth == 8 ? 4 : 6;
    int32_t spatial = q.spatialQuality, temporal = q.temporalQuality;

    // 1. The byte budget.
    int64_t budget = 0;
    int32_t k = 24;
    RateRequest rate{};
    if (!ReadRateRequest(q.output, q.outputSize, &rate)) {
        const int64_t lo = A / 16 + 1536, hi = A / 4 + A / 64 + 3072;
        // Quality moves the budget between the two ends. For 320x240 these are 6336 and 23472;
        // quality 512 gives 6336 + 17136 * 512 / 1152 = 13952, and a difference frame gets 70
        // percent of that, 9766.
        budget = lo + (hi - lo) * spatial / 1152;
        if (difference) budget = budget * 70 / 100;
        spatial = 1024;
        if (q.previous != nullptr) temporal = 1024;
    } else {
        const int64_t R = int64_t{rate.rate} * 1024;
        // The share of one frame at the requested rate: rate 150, no correction, duration 100 and
        // scale 1000 give 153600 * 100 / 1000 = 15360. A later key frame may take 38400 of it,
        // unless every frame is a key frame, and a difference frame 13824.
        const int64_t base = (R - rate.correction) * rate.duration / (rate.scale > 0 ? rate.scale : 1000);
        const bool first = rate.frameNumber == 1;
        if (first)
            budget = std::max<int64_t>(A / 4, 3 * base);
        else if (!difference)
            budget = rate.keyFrameRate == 1 ? base : base * 250 / 100;
        else
            budget = base * 90 / 100;
        // Takes off a fifth of what the budget has above R - ratePlusOverrun: 15000 against 5000
        // becomes 13000. A budget below that mark is kept by the min.
        const int64_t b2 = budget - (budget - (R - rate.ratePlusOverrun)) / 5;
        budget = std::max<int64_t>(std::min(budget, b2), 1024);
        k = rate.keyFrameRate;
        if (!difference && !first) {
            spatial = memory->rememberedSpatial;
            temporal = 0;
        } else {
            spatial = 1024;
            if (q.previous != nullptr) temporal = 1024;
        }
    }
    budget = std::min<int64_t>(budget, 0x7FFFFFFF);

    // 2. The strips.
    int32_t S = 0, nominal = 0;
    Strips(width, height, &S, &nominal);
    const int32_t stripBudget = static_cast<int32_t>(budget / S);
    VQOutput out{q.output + kVQFrameHeaderSize, q.output + q.outputSize, q.outputSize < kVQFrameHeaderSize};
    if (out.overflow) return kErrCodecAborted;
    const UInt8* src = q.source;
    const UInt8* prev = difference ? q.previous : nullptr;
    int64_t frameSize = kVQFrameHeaderSize, shares = 0, changeTotal = 0, spatialSum = 0, temporalSum = 0;
    int32_t blockRow = 0;
    for (int32_t i = 0; i < S; ++i) {
        const int32_t rows = i < S - 1 ? nominal : height - (S - 1) * nominal;
        VQStripState* state = q.tiles->strips[i];
        // 3.1 Inheriting: every strip of a difference frame, and those after the first of a key frame.
        const bool inherit = difference || i > 0;
        // Step 3.6 of the previous pass has already brought slot i - 1 up to date, so this strip
        // starts from the books that strip ended with. The rate memory copied along is not read,
        // because memory points at slot 0.
        if (!difference && i > 0) std::memcpy(state, q.tiles->strips[i - 1], sizeof(VQStripState));
        // 3.2
        VQWork* work = NewStripWork(D);
        if (work == nullptr) return kErrMemFull;
        work->stripNumber = i;
        work->stripCount = S;
        work->progress = q.progress;
        if (VYStatus answer = Report(q.progress, kCodecProgressOpen, 0)) {
            DisposeStripWork(work);
            return Stopped(answer);
        }
        // Once the open report is accepted, a strip that fails leaves through here, so its work is
        // released and the close message is sent.
        auto abandon = [&](VYStatus e) {
            DisposeStripWork(work);
            Report(q.progress, kCodecProgressClose, 0);
            return Stopped(e);
        };
        const int32_t stages = 4;
        auto stage = [&](int32_t done) {
            return Report(q.progress, kCodecProgressUpdatePercent, FixRatio(i * stages + done, S * stages));
        };
        // 3.3 The analysis.
        int32_t sq = spatial, tq = temporal;
        if (VYStatus err = CVCreate(src, q.sourceRowBytes, prev, q.previousRowBytes, width, rows & ~3, inherit,
                                    stripBudget, &sq, &tq, work, q.pixelFormat))
            return abandon(err);
        if (VYStatus answer = stage(1)) return abandon(answer);
        // 3.4 The codebooks.
        VQBookPart* parts[2] = {&work->v4, &work->v1};
        for (int b = 0; b < 2; ++b) {
            VQBookPart& p = *parts[b];
            const bool v4 = b == 0;
            if (inherit) {
                // The adaptation works on copies, so the slot keeps its books until the strip has
                // been written without overflow.
                std::memcpy(p.entries, v4 ? state->v4 : state->v1, sizeof(p.entries));
                std::memcpy(p.updates, v4 ? state->v4Updates : state->v1Updates, sizeof(p.updates));
                int32_t count = v4 ? state->v4Count : state->v1Count;
                if (VYStatus err = VQAdaptCodeBook(work, p.vectors, p.count, &count, &p.allowance, p.entries,
                                                   p.changed, p.updates, v4))
                    return abandon(err);
                p.size = std::max(count, 0);
            } else {
                int32_t size = p.size;
                if (VYStatus err = VQFancySplittingCodeBook(work, p.vectors, p.count, &size, p.entries))
                    return abandon(err);
                if (p.count > 0 && size > 0) {
                    if (VYStatus answer = VQFasterLBG(work, p.vectors, p.count, p.entries, size, v4))
                        return abandon(answer);
                    VQPackBook(work, p.vectors, p.count, p.entries, &size);
                }
                p.size = size;
            }
            if (VYStatus answer = stage(2 + b)) return abandon(answer);
        }
        // 3.5 The strip.
        UInt8* const stripStart = out.at;
        VQApplyCodeBook(work, inherit, q.colourTable, &out);
        if (out.overflow) return abandon(kErrCodecAborted);
        if (VYStatus answer = stage(4)) return abandon(answer);
        // 3.6 What the decoder now holds.
        for (int b = 0; b < 2; ++b) {
            const VQBookPart& p = *parts[b];
            VQEntry* into = b == 0 ? state->v4 : state->v1;
            // A strip that built its books replaces the whole slot. One that inherited them copies
            // just the entries it sent, so this must follow VQApplyCodeBook, which settles the
            // changed flags; copying an unsent entry would make the slot differ from the decoder's
            // book.
            for (int e = 0; e < kVQEntries; ++e)
                if (!inherit || (e < p.size && p.changed[e])) into[e] = p.entries[e];
            (b == 0 ? state->v4Count : state->v1Count) = p.size;
            std::memcpy(b == 0 ? state->v4Updates : state->v1Updates, p.updates, sizeof(p.updates));
        }
        if (q.changedBlocks != nullptr) {
            const int32_t across = width / 4, blocks = across * (rows / 4);
            for (int32_t b = 0; b < blocks; ++b)
                q.changedBlocks[static_cast<size_t>(blockRow) * across + b] =
                    work->changed == nullptr || BoolMapBit(work->changed, b) ? 1 : 0;
        }
        // 3.7-3.8
        Report(q.progress, kCodecProgressClose, 0);
        frameSize += out.at - stripStart;
        shares += work->unchangedShare;
        changeTotal += work->changeSum;
        spatialSum += sq;
        temporalSum += tq;
        DisposeStripWork(work);
        src += static_cast<ptrdiff_t>(rows) * q.sourceRowBytes;
        if (prev != nullptr) prev += static_cast<ptrdiff_t>(rows) * q.previousRowBytes;
        blockRow += rows / 4;
    }
    if (frameSize > static_cast<int64_t>(kVQSizeMask)) return kErrCodecAborted;

    // 4. Similarity.
    int32_t s = static_cast<int32_t>((S / 2 + shares) / S);
    if (s == 0) s = 1;
    // 5. Rate memory.
    const int32_t spatialMean = static_cast<int32_t>((spatialSum + S / 2) / S);
    const int32_t temporalMean = static_cast<int32_t>((temporalSum + S / 2) / S);
    if (!difference) {
        memory->rememberedSpatial = spatialMean;
        memory->rememberedTemporal = temporalMean;
        memory->framesSinceKey = 0;
    } else {
        memory->rememberedSpatial = (memory->rememberedSpatial + spatialMean) >> 1;
        memory->rememberedTemporal = (memory->rememberedTemporal + temporalMean) >> 1;
        // 6. A scene change makes the frame a key frame.
        const int64_t blocksArea = A / 16 * 16;
        const int32_t average = static_cast<int32_t>(blocksArea > 0 ? changeTotal / blocksArea : 0);
        // The first difference frame is compared with itself, so its jump is 0 and so is its
        // score.
        if (memory->previousChange == -1) memory->previousChange = average;
        if (k == 0) k = 24;
        const int32_t half = k / 2, n = memory->framesSinceKey;
        const int32_t before = memory->previousChange;
        memory->previousChange = average;
        memory->framesSinceKey = n + 1;
        // The same jump weighs more the longer ago the last key frame was. With k = 24 a rise of
        // 40 scores 20 right after the key frame, (40 * 18 + 12) / 24 = 30 at n = 6, and 60 at n =
        // 24.
        const int64_t score = (int64_t{average - before} * (n + half) + half) / k;
        if (score > kVQSceneChangeScore) s = -1;
    }
    *similarity = s;
    // 7. The frame header.
    q.output[0] = difference ? kVQDifferenceFrame : kVQKeyFrame;
    // The flag byte and the 24-bit size share this word, which is why larger sizes were refused
    // above. A difference frame of 5000 bytes begins 01 00 13 88.
    StoreBE32(q.output, static_cast<uint32_t>(q.output[0]) << 24 | static_cast<uint32_t>(frameSize));
    StoreBE16(q.output + 4, static_cast<uint16_t>(width));
    StoreBE16(q.output + 6, static_cast<uint16_t>(height));
    StoreBE16(q.output + 8, static_cast<uint16_t>(S));
    return static_cast<int32_t>(frameSize);
}
