// The kernel test runner: every vector variant of a kernel family against its plain C++
// variant, byte for byte, on random inputs of many odd sizes and misaligned addresses,
// then a timing of each variant on one larger input.
//
// A family's test lists its kernels as KernelChecks (name, how to make inputs and outputs
// for a count of elements, how to run one variant's table on them) and calls
// CheckKernelFamily in one TEST; see tests/kernels/.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "codecs/common/cpu_features.h"

// `size` bytes starting `offset` bytes into an allocation of exactly offset + size bytes,
// so that the sanitizer build sees any access past the end and kernels meet unaligned
// addresses.
class KernelBuffer {
  public:
    KernelBuffer(size_t size, size_t offset) : storage_(offset + size), offset_(offset) {}
    uint8_t* data() { return storage_.data() + offset_; }
    const uint8_t* data() const { return storage_.data() + offset_; }
    size_t size() const { return storage_.size() - offset_; }
    void Fill(std::mt19937& rng) {
        for (size_t i = 0; i < size(); ++i)
            data()[i] = static_cast<uint8_t>(rng());
    }

  private:
    std::vector<uint8_t> storage_;
    size_t offset_;
};

// One run's buffers. Outputs are compared after the run, so every byte a variant may not
// write must still hold what make() put there (random bytes: a skipped store shows).
struct KernelData {
    size_t count = 0;
    std::vector<KernelBuffer> in;
    std::vector<KernelBuffer> out;
};

template <typename Table>
struct KernelCheck {
    std::string name;
    // Inputs and outputs for `count` elements, each buffer `misalign` bytes off the
    // allocation's start, with random contents drawn from rng.
    std::function<KernelData(std::mt19937& rng, size_t count, size_t misalign)> make;
    std::function<void(const Table& table, KernelData& data)> run;
    size_t timingCount = 1 << 16;
};

namespace kernel_check {

// The element counts every kernel is checked at: the small and odd ones around vector
// widths, and a few random larger ones.
std::vector<size_t> Counts(uint32_t seed);
inline constexpr size_t kMisaligns[] = {0, 1, 3};

// Empty when equal, else where and how the outputs first differ.
std::string Difference(const KernelData& reference, const KernelData& variant);

// Nanoseconds per run of `once`, over enough runs to take about `budget`.
double TimeRuns(const std::function<void()>& once, std::chrono::milliseconds budget);
void PrintTimings(const std::string& title, const std::vector<std::pair<std::string, double>>& nanos,
                  size_t count);

}  // namespace kernel_check

// The families this test program checks variant by variant against their plain ones: each family's
// test file declares its family with a KernelFamilyCovered at namespace scope, and the registry test
// (tests/kernels/kernel_families_test.cpp) holds the list to the registry of families.
std::set<std::string>& KernelFamiliesCovered();

struct KernelFamilyCovered {
    template <typename Table>
    explicit KernelFamilyCovered(const KernelFamily<Table>& family) {
        KernelFamiliesCovered().insert(family.name());
    }
};

// Whether this processor runs a variant; a test fails on one it does not (a table holds only variants
// the build machine runs, so that every one shipped has been checked: see cpu_features.h).
template <typename Table>
bool KernelVariantRunsHere(const char* family, const KernelVariant<Table>& v) {
    const uint32_t features = CPUFeaturesDetected();
    if ((v.needs & features) == v.needs) return true;
    ADD_FAILURE() << family << ": " << v.name << " is in the table but this processor cannot run it ("
                  << CPUFeatureNames(features) << "), so it cannot have been tested here";
    return false;
}

template <typename Table>
void CheckKernelFamily(const KernelFamily<Table>& family, std::span<const KernelCheck<Table>> checks) {
    const std::span<const KernelVariant<Table>> variants = family.variants();
    ASSERT_FALSE(variants.empty());
    ASSERT_EQ(variants[0].needs, 0u) << family.name() << ": the first variant must be the plain one";
    for (const KernelCheck<Table>& check : checks) {
        const std::string title = std::string(family.name()) + "/" + check.name;
        std::vector<std::pair<std::string, double>> timings;
        const KernelVariant<Table>& plain = variants[0];
        for (const KernelVariant<Table>& v : variants) {
            if (!KernelVariantRunsHere(title.c_str(), v)) continue;
            bool failed = false;
            for (size_t count : kernel_check::Counts(0x5eed)) {
                for (size_t misalign : kernel_check::kMisaligns) {
                    const uint32_t seed = static_cast<uint32_t>(count * 31 + misalign);
                    std::mt19937 a(seed), b(seed);
                    KernelData expected = check.make(a, count, misalign);
                    KernelData actual = check.make(b, count, misalign);
                    check.run(plain.table, expected);
                    check.run(v.table, actual);
                    const std::string diff = kernel_check::Difference(expected, actual);
                    if (!diff.empty()) {
                        ADD_FAILURE() << title << ": " << v.name << " differs from " << plain.name << " at "
                                      << count << " elements, " << misalign << " bytes off: " << diff;
                        failed = true;
                        break;
                    }
                }
                if (failed) break;
            }
            std::mt19937 rng(1);
            KernelData data = check.make(rng, check.timingCount, 0);
            timings.emplace_back(v.name, kernel_check::TimeRuns([&] { check.run(v.table, data); },
                                                                std::chrono::milliseconds(30)));
        }
        kernel_check::PrintTimings(title, timings, check.timingCount);
    }
}
