// The speech coder's search kernels (pitch correlations, filtered code vectors and their
// correlations, LSP errors), each vector variant against the plain one, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/core/search_kernels.h"
#include "tests/support/kernel_check.h"

namespace {

using purevoice::SearchKernels;

// Random samples in -1..1 (random bytes would make NaNs, whose payloads need not survive
// a reordering of operands) into a buffer of floats at any alignment.
void FillFloats(KernelBuffer& b, std::mt19937& rng, float scale = 1.0f) {
    std::uniform_real_distribution<float> d(-scale, scale);
    for (size_t i = 0; i + sizeof(float) <= b.size(); i += sizeof(float)) {
        const float v = d(rng);
        std::memcpy(b.data() + i, &v, sizeof v);
    }
}

float* Floats(KernelBuffer& b) {
    return reinterpret_cast<float*>(b.data());
}

// Floats are aligned to four bytes: the runner's misalignments move buffers by whole
// floats, off the vector width, which the vector loads must cope with. Subframe lengths run over 1..40, with
// the coder's own 10 and 40 among them.
int LengthFor(size_t count) {
    static constexpr int kLengths[] = {40, 10, 1, 3, 4, 5, 7, 8, 9, 11, 17, 20, 21, 33, 39};
    return kLengths[count % std::size(kLengths)];
}

std::vector<KernelCheck<SearchKernels>> Checks() {
    // Each check's make() takes the runner's misalignment in floats.
    std::vector<KernelCheck<SearchKernels>> checks;

    // count lags from first_lag, over a past of exactly the samples they reach; lags
    // below the subframe length take the repeated-vector path.
    KernelCheck<SearchKernels> pitch;
    pitch.name = "pitch correlations";
    pitch.make = [](std::mt19937& rng, size_t count, size_t floats_off) {
        const size_t misalign = floats_off * 4;
        KernelData d;
        d.count = count;
        const int n = LengthFor(count);
        const size_t first_lag = 1 + count % 23;
        d.in.emplace_back(static_cast<size_t>(n) * 4, misalign);                          // target
        d.in.emplace_back(purevoice::kImpulseLength * 4, misalign + 4);                   // h
        d.in.emplace_back(std::max(first_lag, first_lag + count - 1) * 4, misalign + 8);  // past
        d.out.emplace_back(count * 4, misalign);                                          // C
        d.out.emplace_back(count * 4, misalign + 12);                                     // E
        for (KernelBuffer& b : d.in)
            FillFloats(b, rng, 1000.0f);
        for (KernelBuffer& b : d.out)
            b.Fill(rng);
        return d;
    };
    pitch.run = [](const SearchKernels& k, KernelData& d) {
        const int n = LengthFor(d.count);
        const int first_lag = static_cast<int>(1 + d.count % 23);
        const float* past_end = Floats(d.in[2]) + (d.in[2].size() / 4);
        k.pitch_correlations(Floats(d.in[0]), Floats(d.in[1]), past_end, n, first_lag,
                             static_cast<int>(d.count), Floats(d.out[0]), Floats(d.out[1]));
    };
    pitch.timingCount = 131;  // the coder's lags 15..145
    checks.push_back(pitch);

    // A circular codebook of count entries.
    KernelCheck<SearchKernels> filter;
    filter.name = "codebook filter";
    filter.make = [](std::mt19937& rng, size_t count, size_t floats_off) {
        const size_t misalign = floats_off * 4;
        KernelData d;
        d.count = count;
        const int n = LengthFor(count);
        d.in.emplace_back(count * 4, misalign);                          // codebook
        d.in.emplace_back(purevoice::kImpulseLength * 4, misalign + 4);  // h
        d.out.emplace_back(purevoice::FilteredSize(static_cast<int>(count), n) * 4, misalign + 8);  // Y
        d.out.emplace_back(count * 4, misalign + 12);                                               // E
        for (KernelBuffer& b : d.in)
            FillFloats(b, rng, 2.0f);
        for (KernelBuffer& b : d.out)
            b.Fill(rng);
        return d;
    };
    filter.run = [](const SearchKernels& k, KernelData& d) {
        k.codebook_filter(Floats(d.in[0]), static_cast<int>(d.count), Floats(d.in[1]), LengthFor(d.count),
                          Floats(d.out[0]), Floats(d.out[1]));
    };
    filter.timingCount = 128;  // the coder's codebook
    checks.push_back(filter);

    // Filtered vectors as codebook_filter leaves them (padding lanes zero).
    KernelCheck<SearchKernels> correlations;
    correlations.name = "codebook correlations";
    correlations.make = [](std::mt19937& rng, size_t count, size_t floats_off) {
        const size_t misalign = floats_off * 4;
        KernelData d;
        d.count = count;
        const int n = LengthFor(count);
        d.in.emplace_back(purevoice::FilteredSize(static_cast<int>(count), n) * 4, misalign);  // Y
        d.in.emplace_back(static_cast<size_t>(n) * 4, misalign + 4);                           // target
        d.out.emplace_back(count * 4, misalign + 8);                                           // C
        FillFloats(d.in[0], rng, 100.0f);
        FillFloats(d.in[1], rng, 1000.0f);
        for (int i = static_cast<int>(count); i % 4 != 0; ++i) {
            for (int t = 0; t < n; ++t)
                std::memset(Floats(d.in[0]) + purevoice::FilteredIndex(i, t, n), 0, sizeof(float));
        }
        d.out[0].Fill(rng);
        return d;
    };
    correlations.run = [](const SearchKernels& k, KernelData& d) {
        k.codebook_correlations(Floats(d.in[0]), static_cast<int>(d.count), LengthFor(d.count),
                                Floats(d.in[1]), Floats(d.out[0]));
    };
    correlations.timingCount = 128;
    checks.push_back(correlations);

    // count codebook pairs; the targets and weights ride in a small input of their own.
    KernelCheck<SearchKernels> lsp;
    lsp.name = "lsp errors";
    lsp.make = [](std::mt19937& rng, size_t count, size_t floats_off) {
        const size_t misalign = floats_off * 4;
        KernelData d;
        d.count = count;
        d.in.emplace_back(count * 8, misalign);  // pairs
        d.in.emplace_back(16, 0);                // t0, t1, w0, w1
        d.out.emplace_back(count * 4, misalign + 4);
        FillFloats(d.in[0], rng, 0.5f);
        FillFloats(d.in[1], rng, 4.0f);
        d.out[0].Fill(rng);
        return d;
    };
    lsp.run = [](const SearchKernels& k, KernelData& d) {
        const float* p = Floats(d.in[1]);
        k.lsp_errors(Floats(d.in[0]), static_cast<int>(d.count), p[0], p[1], p[2], p[3], Floats(d.out[0]));
    };
    lsp.timingCount = 128;  // the largest split codebook
    checks.push_back(lsp);
    return checks;
}

TEST(PureVoiceSearchKernels, EveryVariantMatchesThePlainOne) {
    const std::vector<KernelCheck<SearchKernels>> checks = Checks();
    CheckKernelFamily<SearchKernels>(purevoice::SearchKernelFamily(), checks);
}

}  // namespace

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(purevoice::SearchKernelFamily())};
}  // namespace
