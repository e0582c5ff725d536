// The anisotropic diffusion pre-filter.
#include "codecs/h264/encoder/analysis/diffusion_filter.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace h264 {

namespace {

// The weight falls as the gradient g grows, so averaging weakens across edges: g = 0 gives 16384 /
// 8 = 2048, g = 8 gives 1024 and g = 1530 gives 10.
constexpr std::array<uint16_t, kDiffusionLookupSize> MakeLookup() {
    std::array<uint16_t, kDiffusionLookupSize> t{};
    for (int g = 0; g < kDiffusionLookupSize; ++g) t[g] = static_cast<uint16_t>(16384 / (g + 8));
    return t;
}
constexpr std::array<uint16_t, kDiffusionLookupSize> kLookup = MakeLookup();

// (v + 128) with the low eight bits cleared.
inline uint32_t RoundTo256(uint32_t v) {
    return (v + 128) & ~0xFFu;
}

}  // namespace

const std::array<uint16_t, kDiffusionLookupSize> diffusion_lookup = kLookup;
static_assert(kLookup[0] == 2048 && kLookup[8] == 1024 && kLookup[1530] == 10);

int DiffusionFilter::Allocate(int32_t stride, int32_t height) {
    // The old buffers go first, so a rejected size also leaves the filter empty.
    Free();
    if (stride < 1 || height < 1) return -50;
    // Widening before the product keeps large sizes from overflowing int32_t.
    const uint64_t n = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    coeff_ = static_cast<uint16_t*>(::operator new(2 * n + 32, std::nothrow));
    planeA_ = static_cast<uint8_t*>(::operator new(n + 16, std::nothrow));
    planeB_ = static_cast<uint8_t*>(::operator new(n + 16, std::nothrow));
    if (coeff_ == nullptr || planeA_ == nullptr || planeB_ == nullptr) {
        // Releases whichever of the three allocations succeeded, since nothrow new reports failure
        // as null.
        Free();
        return -108;
    }
    samples_ = n;
    return 0;
}

void DiffusionFilter::Free() {
    ::operator delete(coeff_);
    ::operator delete(planeA_);
    ::operator delete(planeB_);
    coeff_ = nullptr;
    planeA_ = planeB_ = nullptr;
    samples_ = 0;
}

// Turns the Sobel gradients around the middle line into weights. A vertical step from 0 to 100
// gives gx = 400, gy = 0 and the weight 16384 / 408 = 40. Width must be at least 3: the end
// columns lack an outer neighbour and copy the weight beside them.
void DiffusionFilter::diffusion_line_coeff_(const uint8_t* const l[3], uint16_t* c, int32_t width) {
    for (int32_t x = 1; x + 1 < width; ++x) {
        const int gx = (l[0][x + 1] + 2 * l[1][x + 1] + l[2][x + 1]) - (l[0][x - 1] + 2 * l[1][x - 1] + l[2][x - 1]);
        const int gy = (l[0][x - 1] + 2 * l[0][x] + l[0][x + 1]) - (l[2][x - 1] + 2 * l[2][x] + l[2][x + 1]);
        const int g = std::min(std::abs(gx) + std::abs(gy), kDiffusionLookupSize - 1);
        c[x] = kLookup[static_cast<size_t>(g)];
    }
    c[0] = c[1];
    c[width - 1] = c[width - 2];
}

void DiffusionFilter::diffusion_set_coeff_(uint16_t kappa, uint16_t* c, int32_t width) {
    std::fill(c, c + width, kappa);
}

// A weighted mean in units of 1/32768, where the centre also takes whatever the window's weights
// leave over. A flat area stays unchanged: rounding ten products moves the sum by at most 1280,
// well below the 16384 that would alter the result.
void DiffusionFilter::diffusion_line_data_(const uint16_t* const c[3], const uint8_t* const l[3], uint8_t* out,
                                           int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        // At the end columns the window shrinks to two columns; the centre's remainder still
        // brings the total to 32768.
        const int32_t from = x > 0 ? x - 1 : 0, to = x + 1 < width ? x + 1 : width - 1;
        uint32_t sum = 0, weights = 0;
        for (int r = 0; r < 3; ++r)
            for (int32_t q = from; q <= to; ++q) {
                sum += RoundTo256(static_cast<uint32_t>(c[r][q]) * l[r][q]);
                weights += c[r][q];
            }
        // Every weight is at most 2048, so the centre's remainder stays positive.
        sum += RoundTo256((32768 - weights) * l[1][x]);
        out[x] = static_cast<uint8_t>((sum + 16384) >> 15);
    }
}

void DiffusionFilter::diffusion_phase_data_(int32_t width, int32_t height, int32_t line, const Plane& in, Plane out,
                                            bool inPlace) {
    auto one = [&](int32_t y) {
        const uint16_t* c[3];
        const uint8_t* l[3];
        for (int d = -1; d <= 1; ++d) {
            c[d + 1] = coeff_ + static_cast<intptr_t>(std::clamp(y + d, 1, height - 2)) * width;
            l[d + 1] = in.Row(std::clamp(y + d, 0, height - 1));
        }
        // In place (a single phase) the line goes through a spare line first, so it reads
        // its own unfiltered samples; the lines above it are already filtered.
        uint8_t* dst = inPlace ? planeA_ : out.Row(y);
        diffusion_line_data_(c, l, dst, width);
        if (inPlace) std::memcpy(out.Row(y), planeA_, static_cast<size_t>(width));
    };
    // Border lines get no step of their own in diffusion_main_, so their inner neighbours bring
    // them along; with height 3 one call writes all three lines.
    if (line == 1) one(0);
    one(line);
    if (line == height - 2) one(height - 1);
}

void DiffusionFilter::diffusion_main_(uint8_t* plane, int32_t width, int32_t height, int32_t stride, uint8_t mode,
                                      const uint16_t* kappas) {
    int32_t constants = 0;
    // The list must end with a value outside this range: {10, 10, 0} counts two.
    if (kappas != nullptr)
        while (kappas[constants] >= 10 && kappas[constants] <= kDiffusionMaxKappa) ++constants;
    const int32_t phases = mode + constants;
    if (phases == 0 || plane == nullptr || width < 3 || height < 3 || stride < width || coeff_ == nullptr) return;
    // The work planes are packed at width, not stride, so this product is what must fit.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > samples_) return;

    const Plane picture{plane, stride};
    const Plane a{planeA_, width}, b{planeB_, width};
    // Three phases run picture to a, a to b, b to picture.
    auto input = [&](int32_t p) { return p == 0 ? picture : ((p - 1) % 2 == 0 ? a : b); };
    auto output = [&](int32_t p) { return p == phases - 1 ? picture : (p % 2 == 0 ? a : b); };

    // Step s handles line s - k in sub-step k: even k = 2p the weights of phase p, odd
    // k = 2p + 1 the averaging of phase p, so each phase finds its input lines and weights
    // complete and one coefficient plane serves every phase.
    const int32_t steps = height + 2 * phases - 3;
    for (int32_t s = 1; s <= steps; ++s) {
        const int32_t subSteps = std::min(s, 2 * phases);
        for (int32_t k = 0; k < subSteps; ++k) {
            const int32_t line = s - k;
            // Early phases finish first while larger k still has lines left, so the loop goes on.
            if (line > height - 2) continue;
            const int32_t p = k / 2;
            if (k % 2 == 0) {
                uint16_t* c = coeff_ + static_cast<intptr_t>(line) * width;
                // Gradient phases come first, then one constant phase for each kappa.
                if (p < mode) {
                    const Plane in = input(p);
                    const uint8_t* l[3] = {in.Row(line - 1), in.Row(line), in.Row(line + 1)};
                    diffusion_line_coeff_(l, c, width);
                } else {
                    diffusion_set_coeff_(kappas[p - mode], c, width);
                }
            } else {
                diffusion_phase_data_(width, height, line, input(p), output(p), phases == 1);
            }
        }
    }
}

}  // namespace h264
