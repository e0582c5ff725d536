/*
 * Holds the parts of the kernel test runner that need no template. CheckKernelFamily runs the
 * variants at the sizes from Counts, compares their outputs through Difference, and reports speed
 * with TimeRuns and PrintTimings. The set of covered families is kept here as well.
 */
#include "tests/support/kernel_check.h"

#include <algorithm>

namespace kernel_check {

// The same seed gives the same six extra counts, each from 1 to 20000, so a failure can be
// repeated. The list includes 0, where a kernel has no elements to process.
std::vector<size_t> Counts(uint32_t seed) {
    std::vector<size_t> counts = {0,   1,   2,   3,   4,   5,   6,   7,    8,    9,    15,  16,
                                  17,  23,  24,  31,  32,  33,  47,  48,   63,   64,   65,  95,
                                  127, 128, 129, 255, 256, 257, 511, 1000, 1023, 1025, 4099};
    std::mt19937 rng(seed);
    for (int i = 0; i < 6; ++i)
        counts.push_back(1 + rng() % 20000);
    return counts;
}

std::string Difference(const KernelData& reference, const KernelData& variant) {
    if (reference.out.size() != variant.out.size()) return "different numbers of outputs";
    for (size_t o = 0; o < reference.out.size(); ++o) {
        const KernelBuffer& r = reference.out[o];
        const KernelBuffer& v = variant.out[o];
        if (r.size() != v.size()) return "output " + std::to_string(o) + " has another size";
        for (size_t i = 0; i < r.size(); ++i) {
            if (r.data()[i] != v.data()[i]) {
                char text[96];
                std::snprintf(text, sizeof text, "output %zu byte %zu: 0x%02X, expected 0x%02X", o, i,
                              v.data()[i], r.data()[i]);
                return text;
            }
        }
    }
    return "";
}

double TimeRuns(const std::function<void()>& once, std::chrono::milliseconds budget) {
    using Clock = std::chrono::steady_clock;
    once();  // warm the caches
    size_t runs = 0;
    const Clock::time_point start = Clock::now();
    Clock::duration spent{};
    // The body runs before the budget is tested, so runs is at least 1 in the division below.
    do {
        once();
        ++runs;
        spent = Clock::now() - start;
    } while (spent < budget);
    return std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(runs);
}

void PrintTimings(const std::string& title, const std::vector<std::pair<std::string, double>>& nanos,
                  size_t count) {
    if (nanos.empty()) return;
    std::string line = "[kernel] " + title + ", " + std::to_string(count) + " elements:";
    // Ratios are relative to the first entry: with 200 us there, a variant taking 50 us prints as
    // 4.00x.
    const double plain = nanos.front().second;
    char text[96];
    for (const auto& [name, ns] : nanos) {
        std::snprintf(text, sizeof text, " %s %.1f us (%.2fx)", name.c_str(), ns / 1000.0, plain / ns);
        line += text;
    }
    std::printf("%s\n", line.c_str());
}

}  // namespace kernel_check

std::set<std::string>& KernelFamiliesCovered() {
    // Constructed on the first call, so KernelFamilyCovered objects at namespace scope can insert
    // into it whatever order the test files are initialised in.
    static std::set<std::string> covered;
    return covered;
}
