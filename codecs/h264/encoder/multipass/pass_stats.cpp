/*
 * Collects what a pass measured for its pictures and turns a nominal QP into a QP for a picture
 * according to its masking. Bits, QPs and rates are stored by coding order; masking, picture
 * kinds, times and percentages by display order, and codingToDisplay leads from one to the other.
 * New makes the tables, a reset between passes clears the sums but leaves the tables, and
 * SaveMaskedQpsAndBits moves the last pass's figures aside before it writes the next QPs. The
 * search for a nominal QP keeps two samples of QP and error and narrows the bounds from them.
 */
#include "codecs/h264/encoder/multipass/pass_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/encoder/compressor/qp.h"

namespace h264 {

namespace {
// A quantizer step doubles with 6 QP, so a ratio of steps becomes 6 log2 of that ratio.
constexpr double kFineIntraOffset = 2.912561;         // 6 log2(1.4): intra steps 1.4 times finer
constexpr double kFineNonReferenceOffset = 2.27107;   // 6 log2(1.3): steps 1.3 times coarser
}  // namespace

namespace {

// At 8 bytes an entry, the widest table, this comes to 512 MiB.
constexpr uint32_t kMaxFrames = 1u << 26;  // every table's bytes stay far below 4 GiB

// The entries start as zero. A failure leaves null in *table, which Dispose can free like the
// rest.
template <typename T>
bool Make(T** table, size_t count) {
    *table = static_cast<T*>(std::calloc(count, sizeof(T)));
    return *table != nullptr;
}

// A strength outside this range, such as the -1 that New sets, means masking is off.
bool ValidStrength(int32_t s) { return s >= 1 && s <= 65534; }

// Keeps the low 8 bits as a signed number, so 130 becomes -126.
int8_t Byte(int v) { return static_cast<int8_t>(static_cast<uint8_t>(static_cast<unsigned>(v))); }

// A picture rate x 1024 as an integer; a rate no stream could have (not finite, or past
// the integer's range) counts as 0 rather than being converted.
int32_t Rate1024(float rate) {
    // A rate of 29.97 gives 30689. The test below is negated so that NaN, which fails both
    // comparisons, also ends as 0. Its limits are the largest floats inside the 32-bit range.
    const float v = rate * 1024.0f;
    if (!(v > -2147483520.0f && v < 2147483520.0f)) return 0;
    return static_cast<int32_t>(v);
}

// One trial of a nominal QP: the mean masked QP it led to, the masking strength used and the error
// against the target.
struct Sample {
    int32_t qp;
    double mean;
    int32_t masking;
    double error;
};

}  // namespace

// Raises the QP for a picture whose masking m is above the strength s and lowers it for one below,
// by at most a quarter up and three quarters down. For q 30 and s 100 the limits are 7 and 22: m
// 150 gives 30 + 3 = 33, m 200 or more gives 37, m 50 gives 30 - 10 = 20, and m 100 leaves 30.
int MaskedQp(int q, int32_t s, uint16_t m, uint8_t packedCount, uint8_t qpPerCount) {
    const int8_t nominal = Byte(q);
    if (!ValidStrength(s)) return nominal;
    const int32_t up = nominal / 4;
    const int32_t down = (3 * nominal) / 4;
    int32_t off;
    if (m > s) {
        off = std::min(up, static_cast<int32_t>((int64_t{up} * (m - s)) / s));
    } else {
        // Half of s is taken off before the division, which cuts toward zero, so a small
        // difference gives no change. For m 50 that is (1100 - 50) / 100 = 10.
        off = -static_cast<int32_t>((int64_t{s - m} * down - s / 2) / s);
    }
    int8_t masked = Byte(nominal + off);
    // Just the low four bits hold the count: 0x23 with 2 QP per count adds 6.
    if (qpPerCount != 0) masked = Byte(masked + qpPerCount * (packedCount & 15));
    return PinQp(gkQpPinTab_0_51, masked);
}

VYStatus MPMetaData::New(uint32_t n, const JVTLibCompParams& params) {
    frameCount = n;
    qpA = qpB = fallbackQp = coarseQp = kNoQp;
    meanMaskedQpA = meanMaskedQpB = kNoMeanQp;
    maskingA = maskingB = coarseMasking = -1;
    errorA = errorB = kNoError;
    maskingStrength = -1;
    qpLowBound = 0;
    qpHighBound = 51;
    maskingMean = -1;
    qpPerCount = params.qpPerHierarchyCount;
    // The upper limit keeps the size computations in range, and zero pictures would break the
    // clamping to frameCount - 1 used below.
    if (n == 0 || n > kMaxFrames) {
        Dispose();
        return kErrMemFull;
    }
    // The chain stops at the first failure and Dispose frees what was made, so the table pointers
    // must be null or owned by this object on entry. The two QP tables must have equal sizes
    // because they are swapped later.
    bool ok = Make(&displayToCoding, n) && Make(&codingToDisplay, n) && Make(&frameBits, n) &&
              Make(&secondTimeWords, n) && Make(&frameQp, n + 4) && Make(&previousFrameBits, n + 4) &&
              Make(&previousFrameQp, n + 4) && Make(&frameRates, n) && Make(&percentSkipped, n) &&
              Make(&percentIntra, n) && Make(&sceneCuts, n) && Make(&pictureKinds, n) &&
              Make(&frameMasking, n) && Make(&packedCounts, n) && Make(&prefilterSettings, n);
    if (ok && params.multipassFrameTypeDecision == 1) ok = Make(&sceneMeasures, n) && Make(&textureMeasures, n);
    if (!ok) {
        Dispose();
        return kErrMemFull;
    }
    // The table has one-byte entries, so filling bytes sets each to the no-QP mark.
    std::memset(previousFrameQp, kNoQp, n + 4);
    return kErrNone;
}

// The per-picture tables and the two QP samples are left alone. Pictures kept from an earlier pass
// read their bits and QPs from those tables until new records overwrite them.
void MPMetaData::Reset() {
    durationSum = 0;
    qpCeilingReached = 0;
    framesAdded = 0;
    firstRateDuration = 0;
    meanQp1024 = meanWeightedQp1024 = 0;
    totalBits = referenceBits = 0;
    qpSum = 0;
    weightedQpSum = weightSum = skippedSum = 0;
}

void MPMetaData::Dispose() {
    for (void* table : {static_cast<void*>(displayToCoding), static_cast<void*>(codingToDisplay),
                        static_cast<void*>(frameBits), static_cast<void*>(frameQp),
                        static_cast<void*>(previousFrameBits), static_cast<void*>(previousFrameQp),
                        static_cast<void*>(frameRates), static_cast<void*>(percentSkipped),
                        static_cast<void*>(percentIntra), static_cast<void*>(pictureKinds),
                        static_cast<void*>(sceneCuts), static_cast<void*>(frameMasking),
                        static_cast<void*>(sceneMeasures), static_cast<void*>(textureMeasures),
                        static_cast<void*>(deltaMasking), static_cast<void*>(deltaQp),
                        static_cast<void*>(secondTimeWords), static_cast<void*>(prefilterSettings),
                        static_cast<void*>(packedCounts)}) {
        std::free(table);
    }
    // With null pointers a second Dispose does no harm, and the record calls return at their
    // displayToCoding test.
    displayToCoding = codingToDisplay = frameBits = previousFrameBits = prefilterSettings = nullptr;
    frameQp = previousFrameQp = deltaQp = nullptr;
    frameRates = nullptr;
    percentSkipped = percentIntra = pictureKinds = sceneCuts = packedCounts = nullptr;
    frameMasking = sceneMeasures = textureMeasures = nullptr;
    deltaMasking = nullptr;
    secondTimeWords = nullptr;
    frameCount = framesAdded = 0;
    Reset();
}

void MPMetaData::AddFrameMetaData(const FrameMetaData* record) {
    // Records past the sequence are ignored, which keeps the writes below inside the tables.
    if (!record || !displayToCoding || framesAdded >= frameCount) return;
    const uint32_t c = framesAdded;
    const uint32_t d = record->U32(FrameMetaData::kDisplayIndex);
    // A record with a bad display index is dropped without using up a coding position.
    if (d >= frameCount) return;
    displayToCoding[d] = c;
    codingToDisplay[c] = d;
    secondTimeWords[d] = record->S32(FrameMetaData::kSecondTimeWord);
    // A measuring pass has no bits or QPs of its own, so the values from before stay in the
    // tables.
    if (!noEncode) {
        const uint32_t bits = record->U32(FrameMetaData::kBits);
        const int qp = record->S8(FrameMetaData::kQp);
        // A percentage past 100 would turn the weight negative.
        const uint8_t skipped = std::min<uint8_t>(record->U16(FrameMetaData::kPercentSkipped) & 0xFF, 100);
        frameBits[c] = bits;
        totalBits += bits;
        if (record->U8(FrameMetaData::kIsReference)) referenceBits += bits;
        // The weight is the share of the picture that was not skipped: QP 30 with 40 percent
        // skipped adds 1800 here and 60 to the weights. A negative QP wraps in the unsigned sum
        // and still adds up correctly.
        weightedQpSum += static_cast<uint64_t>(int64_t{qp} * (100 - skipped));
        weightSum += 100u - skipped;
        frameQp[c] = static_cast<int8_t>(qp);
        qpSum += qp;
        skippedSum += skipped;
        percentSkipped[d] = skipped;
        percentIntra[d] = static_cast<uint8_t>(record->U16(FrameMetaData::kPercentIntra) & 0xFF);
    }
    frameRates[c] = record->F32(FrameMetaData::kFrameRate);
    // Tried again with the next picture for as long as the product is 0, as when the first rate or
    // duration was 0.
    if (firstRateDuration == 0) {
        meanFrameRate1024 = Rate1024(frameRates[c]);
        // Multiplied as unsigned, so a large duration wraps instead of overflowing a signed
        // number. Rate 30 and duration 1 give 30720.
        firstRateDuration = static_cast<int32_t>(static_cast<uint32_t>(meanFrameRate1024) *
                                                 record->U32(FrameMetaData::kDuration));
    }
    ++framesAdded;
    durationSum += record->S32(FrameMetaData::kDuration);
}

// Counts a picture that was not coded again. Its bits, QP and skipped share come from what the
// tables hold at this coding position, and the record supplies the reference flag and the
// duration. The tables are not written, so the same figures serve further passes.
void MPMetaData::AddFrameMetaDataForSkippedFrame(const FrameMetaData* record) {
    if (!record || !displayToCoding || framesAdded >= frameCount) return;
    const uint32_t c = framesAdded;
    if (!noEncode) {
        const uint32_t bits = frameBits[c];
        const int qp = frameQp[c];
        const uint32_t d = codingToDisplay[c] < frameCount ? codingToDisplay[c] : frameCount - 1;
        const uint8_t skipped = std::min<uint8_t>(percentSkipped[d], 100);
        totalBits += bits;
        if (record->U8(FrameMetaData::kIsReference)) referenceBits += bits;
        weightedQpSum += static_cast<uint64_t>(int64_t{qp} * (100 - skipped));
        weightSum += 100u - skipped;
        qpSum += qp;
        skippedSum += skipped;
    }
    if (firstRateDuration == 0) {
        meanFrameRate1024 = Rate1024(frameRates[c]);
        firstRateDuration = static_cast<int32_t>(static_cast<uint32_t>(meanFrameRate1024) *
                                                 record->U32(FrameMetaData::kDuration));
    }
    ++framesAdded;
    durationSum += record->S32(FrameMetaData::kDuration);
}

uint16_t MPMetaData::MaskingAt(uint32_t display) const {
    // An index past the end takes the last picture's masking. There must be at least one picture,
    // or the subtraction would wrap.
    return frameMasking[display < frameCount ? display : frameCount - 1];
}

int MPMetaData::FrameQpFor(int32_t q, int32_t s, uint32_t coding) const {
    uint32_t d = codingToDisplay[coding];
    if (d >= frameCount) d = frameCount - 1;
    uint16_t m = frameMasking[d];
    // The stored difference was computed from this same masking value, so the sum gives back the
    // corrected masking, which is capped at kMaxFrameMasking.
    if (deltaMasking) m = static_cast<uint16_t>(m + deltaMasking[d]);
    int qp = MaskedQp(q, s, m, packedCounts[d], qpPerCount);
    // The QP correction comes after masking and is pinned again, since it can push the result out
    // of range.
    if (deltaQp) qp = PinQp(gkQpPinTab_0_51, qp + deltaQp[d]);
    return qp;
}

double MPMetaData::FineOffset(uint8_t k) const {
    // Intra kinds get a finer QP and non-reference kinds a coarser one, with reference pictures as
    // the zero point.
    if (k == 0 || k == 1 || k == 2 || k == 3 || k == 16 || k == 17) return -kFineIntraOffset;
    const bool reference = k == 4 || k == 5 || k == 8 || k == 9;
    return reference ? 0 : kFineNonReferenceOffset;
}

double MPMetaData::MeanFineOffset() const {
    if (!pictureKinds || frameCount == 0) return 0;
    double sum = 0;
    // One intra, one reference and two other pictures give (-2.91 + 0 + 4.54) / 4, about 0.41.
    for (uint32_t d = 0; d < frameCount; ++d) sum += FineOffset(pictureKinds[d]);
    return sum / frameCount;
}

void MPMetaData::SaveMaskedQpsAndBits(int32_t q, int32_t s, MultiPassControl* control) {
    if (!frameQp) return;
    // After the swap the old QPs are the previous ones and the loop overwrites the other table.
    // The bits are copied instead of swapped because kept pictures still read frameBits in the
    // next pass.
    std::swap(frameQp, previousFrameQp);
    std::memcpy(previousFrameBits, frameBits, sizeof(uint32_t) * frameCount);
    const bool corrections = deltaMasking && deltaQp;
    // A QP between two: in coding order each picture takes the lower or the higher, whichever
    // keeps the pictures so far nearest the fraction.
    const bool fine = fineQpSet && !ValidStrength(s) && fineQp >= 0 && fineQp <= 51;
    // A remainder for each group keeps, for example, the rounding of intra pictures from
    // disturbing that of the others.
    double owed[3] = {};  // intra, reference, other pictures
    for (uint32_t c = 0; c < frameCount; ++c) {
        uint32_t d = codingToDisplay[c];
        const uint32_t dt = d < frameCount ? d : frameCount - 1;
        uint16_t m = frameMasking[dt];
        int qp;
        if (fine) {
            const double offset = pictureKinds ? FineOffset(pictureKinds[dt]) : 0;
            const double wanted = std::clamp(fineQp + offset, 0.0, 51.0);
            const int below = static_cast<int>(std::floor(wanted));
            double& o = owed[offset < 0 ? 0 : offset == 0 ? 1 : 2];
            // A wanted QP of 30.4 yields 30, 31, 30, 31, 30, which averages 30.4. The remainder
            // runs 0.4, then 0.8 less 1, 0.2, then 0.6 less 1, and back to 0.
            o += wanted - below;
            const bool up = o >= 0.5;
            if (up) o -= 1;
            qp = PinQp(gkQpPinTab_0_51, below + (up ? 1 : 0));
        } else if (!corrections) {
            qp = MaskedQp(q, s, m, packedCounts[dt], qpPerCount);
        } else {
            m = static_cast<uint16_t>(m + deltaMasking[dt]);
            qp = MaskedQp(q, s, m, packedCounts[dt], qpPerCount);
            // With masking off the nominal QP is used unchanged, without the correction.
            if (ValidStrength(s)) qp = PinQp(gkQpPinTab_0_51, qp + deltaQp[dt]);
        }
        frameQp[c] = static_cast<int8_t>(qp);
        // The control records go by display index while frameQp goes by coding position. The index
        // is tested unclamped, so a bad entry does not overwrite the last picture's record.
        if (control && control->frameControls && d < control->frameCount)
            control->frameControls[d].qp = static_cast<int8_t>(qp);
    }
}

double MPMetaData::GetSegmentAvgMaskedQp(int32_t q, int32_t s, uint32_t first, uint32_t last) const {
    // With masking off the nominal QP stands for the whole segment, so no loop is needed.
    if (!ValidStrength(s) || !codingToDisplay) return Clipaccuracy(q);
    last = std::min(last, frameCount - 1);
    if (last < first) return Clipaccuracy(q);
    int64_t sum = 0;
    for (uint32_t c = first; c <= last; ++c) sum += FrameQpFor(q, s, c);
    return Clipaccuracy(static_cast<double>(sum) / (last - first + 1));
}

static double MeanOf(const int8_t* table, uint32_t n, uint32_t first, uint32_t last) {
    // A missing table or an empty range gives 0. The range includes both ends and counts in coding
    // order.
    if (!table || n == 0) return 0.0;
    last = std::min(last, n - 1);
    if (last < first) return 0.0;
    int64_t sum = 0;
    for (uint32_t c = first; c <= last; ++c) sum += table[c];
    return Clipaccuracy(static_cast<double>(sum) / (last - first + 1));
}

double MPMetaData::GetCurrentSegmentAvgMaskedQp(uint32_t first, uint32_t last) const {
    return MeanOf(frameQp, frameCount, first, last);
}

double MPMetaData::GetPreviousSegmentAvgMaskedQp(uint32_t first, uint32_t last) const {
    return MeanOf(previousFrameQp, frameCount, first, last);
}

double MPMetaData::GetTestSegAvgMaskedQp(int32_t q, int32_t step, double factor, int32_t s, uint32_t first,
                                         uint32_t last) const {
    // Works out what a masking factor and a QP step would do to a segment without storing them, so
    // they can be judged before changeDeltaFrameMaskingStrengthAndDeltaQp makes them permanent.
    if (!ValidStrength(s) || !codingToDisplay) return q;
    last = std::min(last, frameCount - 1);
    if (last < first) return q;
    int64_t sum = 0;
    for (uint32_t c = first; c <= last; ++c) {
        uint32_t d = codingToDisplay[c];
        if (d >= frameCount) d = frameCount - 1;
        const int32_t dm = deltaMasking ? deltaMasking[d] : 0;
        const int dq = deltaQp ? deltaQp[d] : 0;
        const double scaled = (frameMasking[d] + dm) * factor;
        const int32_t mm = scaled >= kMaxFrameMasking ? kMaxFrameMasking : static_cast<int32_t>(scaled);
        const uint16_t m = static_cast<uint16_t>(mm);
        // The step and stored correction count by how far they really move the nominal QP after
        // pinning: from 50, a step of 3 adds just 1.
        sum += MaskedQp(q, s, m, packedCounts[d], qpPerCount) + (PinQp(gkQpPinTab_0_51, Byte(q + step + dq)) - q);
    }
    return Clipaccuracy(static_cast<double>(sum) / (last - first + 1));
}

int32_t MPMetaData::FindNominalQpThatBestMatchesTargetAmqp(int32_t q, double t, int32_t s, uint32_t first,
                                                           uint32_t last) const {
    // Walks the nominal QP one at a time toward the target mean, at most seven steps, and picks
    // the nearer of the two values around it. For a target of 28.4 with means of 27.9 at 30 and
    // 28.7 at 31, the sum 56.6 is below 56.8, so 31 wins. A tie keeps the value nearer the start.
    double a = GetSegmentAvgMaskedQp(q, s, first, last);
    int32_t cur = q;
    if (a < t) {
        if (q > 50) return q;
        for (int i = 0; i < 7; ++i) {
            const double b = GetSegmentAvgMaskedQp(cur + 1, s, first, last);
            if (b >= t) return a + b < 2 * t ? cur + 1 : cur;
            ++cur;
            a = b;
            if (cur >= 51) return 51;
        }
        return cur;
    }
    // Values below 13 are returned unchanged, and the walk down stops at 12. A mean that equals
    // the target also comes this way and, as long as one QP less does not raise the mean, keeps q.
    if (q < 13) return q;
    for (int i = 0; i < 7; ++i) {
        const double b = GetSegmentAvgMaskedQp(cur - 1, s, first, last);
        if (b <= t) return 2 * t < a + b ? cur - 1 : cur;
        --cur;
        a = b;
        if (cur <= 12) return 12;
    }
    return cur;
}

void MPMetaData::changeDeltaFrameMaskingStrengthAndDeltaQp(uint32_t first, uint32_t last, double factor,
                                                           int32_t step, int32_t q) {
    if (!codingToDisplay || frameCount == 0) return;
    // Made on first use. If the memory is not there the pointer stays null and that correction is
    // skipped, as the tests in the loop show.
    if (!deltaMasking) Make(&deltaMasking, frameCount + 4);
    if (!deltaQp) Make(&deltaQp, frameCount + 4);
    last = std::min(last, frameCount - 1);
    for (uint32_t c = first; c <= last; ++c) {
        uint32_t d = codingToDisplay[c];
        if (d >= frameCount) d = frameCount - 1;
        const int32_t m = frameMasking[d];
        // The factor applies to the masking as already corrected, so repeated calls build up:
        // masking 1000 with factor 1.5 stores +500, and a later 0.5 gives 750 and stores -250, if
        // the cap is not reached.
        const double scaled = ((deltaMasking ? deltaMasking[d] : 0) + m) * factor;
        const int32_t masking = scaled >= kMaxFrameMasking ? kMaxFrameMasking : static_cast<int32_t>(scaled);
        // The whole QP is clamped, not the difference. With q 30, a step of 2 stores 2, and the
        // same step again stores 4.
        const int32_t qp = std::clamp((deltaQp ? deltaQp[d] : 0) + q + step, 0, 50);
        if (deltaMasking) deltaMasking[d] = masking - m;
        if (deltaQp) deltaQp[d] = static_cast<int8_t>(qp - q);
    }
}

void MPMetaData::UpdateQpBounds() {
    // An error of zero or more makes its QP a lower bound, a negative one an upper bound. With
    // errors +0.2 at 30 and -0.1 at 34 the bounds become 30 and 34. When both have one sign, the
    // QP with the error nearer zero sets the one bound and the other stays.
    if (errorA >= 0) {
        qpLowBound = qpA;
        if (errorB >= 0 && errorA > errorB) qpLowBound = qpB;
        if (errorB < 0) qpHighBound = qpB;
    } else {
        qpHighBound = qpA;
        if (errorB > 0) qpLowBound = qpB;
        if (errorA < errorB && errorB <= 0) qpHighBound = qpB;
    }
}

VYStatus MPMetaData::SaveStatsForAmQpInterpExtrap(double e, double mean, uint8_t force) {
    const Sample c{nominalQp, mean, maskingStrength, e};
    Sample a{qpA, meanMaskedQpA, maskingA, errorA};
    Sample b{qpB, meanMaskedQpB, maskingB, errorB};
    // The first sample goes into B, and the second moves it to A. With force the older one is
    // dropped regardless of the errors.
    if (b.qp == kNoQp) {
        b = c;
    } else if (a.qp == kNoQp || force) {
        a = b;
        b = c;
    } else {
        const auto neg = [](const Sample& x) { return x.error < 0; };
        if (neg(a) == neg(b)) {
            // Three errors of one sign mean the target is not enclosed yet, so the oldest sample
            // goes. If the new one has the other sign, it is paired with the better of the two old
            // ones.
            if (neg(c) == neg(a)) {
                a = b;
            } else if (std::fabs(a.error) >= std::fabs(b.error)) {
                a = b;
            }
            b = c;
        } else if (neg(c) == neg(a)) {
            // A and B already enclose the target, so the new sample replaces the one of its own
            // sign just when its error is no larger.
            if (std::fabs(c.error) <= std::fabs(a.error)) a = c;
        } else {
            // The new sample is on B's side. Errors of +0.3 and -0.4 with a new -0.1 leave -0.1 in
            // A and +0.3 in B.
            const Sample oldA = a;
            a = std::fabs(c.error) <= std::fabs(b.error) ? c : b;
            b = oldA;
        }
    }
    // Read before the fields below are overwritten, so the bounds move just when two samples
    // existed before this one.
    const bool bothFull = qpA != kNoQp && qpB != kNoQp && !force;
    qpA = a.qp;
    qpB = b.qp;
    meanMaskedQpA = a.mean;
    meanMaskedQpB = b.mean;
    maskingA = a.masking;
    maskingB = b.masking;
    errorA = a.error;
    errorB = b.error;
    if (bothFull) UpdateQpBounds();
    fallbackQp = kNoQp;
    // The new sample was normally kept, and then its mean matches and nothing more is needed. The
    // rest is reached when it was rejected as worse than the one on its side.
    if (c.mean == a.mean || c.mean == b.mean) return kErrNone;
    // The same nominal QP with a different mean leaves nothing new to try between the samples.
    if (c.qp == a.qp || c.qp == b.qp) return kErrH264Invalid;
    // Goes back to the kept sample with the smaller error, and fallbackQp being set tells that
    // this happened.
    fallbackQp = nominalQp = std::fabs(a.error) < std::fabs(b.error) ? a.qp : b.qp;
    return kErrNone;
}

}  // namespace h264
