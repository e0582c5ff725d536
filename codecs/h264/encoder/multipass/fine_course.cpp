#include "codecs/h264/encoder/multipass/fine_course.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codecs/h264/encoder/compressor/qp.h"
#include "codecs/h264/encoder/multipass/pass_stats.h"

namespace h264 {

namespace {

// The plan's own bias counts as this share of its modelled bits already coded, so that the
// first pictures (an intra picture most of all) move the QPs only a little.
constexpr double kCoursePrior = 0.1;
// The QPs move at most this far from the plan either way.
constexpr double kCourseMost = 4.0;
// The pictures past the lowest one not yet recorded whose QPs are shifted after each picture:
// more than any coding order reaches ahead of display order.
constexpr uint32_t kCourseWindow = 64;

// A picture's share of the way between the two QPs round its shifted one: spread evenly over
// the display indices (the golden ratio's multiples), so that neighbouring pictures of a kind
// take the two QPs in the fraction's proportion.
double Dither(uint32_t d) {
    const double v = 0.5 + d * 0.6180339887498949;
    return v - std::floor(v);
}

}  // namespace

double FineCourse::Wanted(const MPMetaData& m, uint32_t d) {
    const double offset = m.pictureKinds ? m.FineOffset(m.pictureKinds[d]) : 0;
    return std::clamp(m.fineQp + offset, 0.0, 51.0);
}

void FineCourse::Plan(const MPMetaData& m, double aim) {
    Stop();
    const uint32_t n = m.frameCount;
    if (n == 0 || !m.frameBits || !m.frameQp || !m.codingToDisplay || !(aim > 0) || !m.fineQpSet) return;
    if (frameCount != n) {
        Dispose();
        weights = static_cast<double*>(std::calloc(n, sizeof(double)));
        coded = static_cast<uint8_t*>(std::calloc(n, 1));
        if (!weights || !coded) {
            Dispose();
            return;
        }
        frameCount = n;
    }
    std::fill(weights, weights + n, 0.0);
    for (uint32_t c = 0; c < std::min(n, m.framesAdded); ++c) {
        const uint32_t d = m.codingToDisplay[c];
        if (d < n) weights[d] = m.frameBits[c] * std::exp2(m.frameQp[c] / 6.0);
    }
    double sum = 0;
    for (uint32_t d = 0; d < n; ++d) sum += weights[d] * std::exp2(-Wanted(m, d) / 6.0);
    if (!(sum > 0)) return;
    target = aim;
    planned = sum;
    prior = aim / sum;
    active = 1;
    Begin();
}

void FineCourse::Begin() {
    if (coded) std::fill(coded, coded + frameCount, uint8_t{0});
    remaining = planned;
    codedBits = codedModel = shift = 0;
    low = 0;
}

void FineCourse::Stop() { active = 0; }

void FineCourse::Dispose() {
    std::free(weights);
    std::free(coded);
    weights = nullptr;
    coded = nullptr;
    frameCount = 0;
    active = 0;
}

void FineCourse::Record(const MPMetaData& m, const FrameMetaData& record, MultiPassFrameControl* controls) {
    const uint32_t d = record.U32(FrameMetaData::kDisplayIndex);
    if (!active || d >= frameCount || coded[d] || m.frameCount != frameCount) return;
    coded[d] = 1;
    codedBits += record.U32(FrameMetaData::kBits);
    codedModel += weights[d] * std::exp2(-PinQp(gkQpPinTab_0_51, record.S8(FrameMetaData::kQp)) / 6.0);
    remaining = std::max(0.0, remaining - weights[d] * std::exp2(-Wanted(m, d) / 6.0));
    while (low < frameCount && coded[low]) ++low;
    if (!controls || low >= frameCount || !(remaining > 0)) return;
    // The pass's bias against the model so far, and the shift at which the pictures to come,
    // coded at that bias, take what is left of the target (at most kCourseMost QPs coarser
    // when little or nothing is left).
    const double weight = kCoursePrior * planned;
    const double bias = (codedBits + prior * weight) / (codedModel + weight);
    const double expected = bias * remaining;
    const double left = std::max(target - codedBits, expected * std::exp2(-kCourseMost / 6.0));
    shift = std::clamp(6.0 * std::log2(expected / left), -kCourseMost, kCourseMost);
    for (uint32_t e = low; e < std::min(frameCount, low + kCourseWindow); ++e) {
        if (coded[e]) continue;
        const double qp = std::clamp(Wanted(m, e) + shift, 0.0, 51.0);
        controls[e].qp = static_cast<int8_t>(PinQp(gkQpPinTab_0_51, static_cast<int>(std::floor(qp + Dither(e)))));
    }
}

}  // namespace h264
