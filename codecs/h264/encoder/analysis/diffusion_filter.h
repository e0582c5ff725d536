// The anisotropic diffusion pre-filter: each output sample is a weighted average of its 3x3
// neighbourhood, a neighbour's weight falling with the local gradient there (gradient
// phases) or fixed (constant phases). Phases are chained over a wavefront of lines, so three
// work buffers serve any number of phases.
#pragma once

#include <array>
#include <cstdint>

namespace h264 {

// 16384 / (g + 8) for every gradient measure g the Sobel sums can reach (1530 at most).
inline constexpr int kDiffusionLookupSize = 1536;
extern const std::array<uint16_t, kDiffusionLookupSize> diffusion_lookup;

// The most phases a list may add: min(iterations, 10) constant phases.
inline constexpr int kDiffusionMaxIterations = 10;
inline constexpr uint16_t kDiffusionMaxKappa = 2048;

class DiffusionFilter {
  public:
    DiffusionFilter() = default;
    ~DiffusionFilter() { Free(); }
    DiffusionFilter(const DiffusionFilter&) = delete;
    DiffusionFilter& operator=(const DiffusionFilter&) = delete;

    // Work buffers for pictures of luma row stride `stride` and (macroblock-aligned) height
    // `height`: a coefficient plane of 2 x stride x height + 32 bytes and two data planes of
    // stride x height + 16. The previous buffers are freed first. 0, or -108 (none kept).
    int Allocate(int32_t stride, int32_t height);
    void Free();
    bool allocated() const { return coeff_ != nullptr; }

    // Filters the plane in place (width x height samples, rows stride apart) with `mode`
    // gradient phases, then one constant phase per entry of kappas up to the first entry
    // outside 10 .. 2048. Nothing happens without a phase, without work buffers large
    // enough, or for a plane narrower or lower than 3 samples.
    void diffusion_main_(uint8_t* plane, int32_t width, int32_t height, int32_t stride, uint8_t mode,
                         const uint16_t* kappas);

    // The weights of one line of a gradient phase from the three input lines round it.
    static void diffusion_line_coeff_(const uint8_t* const lines[3], uint16_t* coeff, int32_t width);
    // A constant phase's weights for one line.
    static void diffusion_set_coeff_(uint16_t kappa, uint16_t* coeff, int32_t width);
    // The average of one line from its three clamped weight and data lines.
    static void diffusion_line_data_(const uint16_t* const coeff[3], const uint8_t* const lines[3], uint8_t* out,
                                     int32_t width);

  private:
    struct Plane {
        uint8_t* base;
        int32_t pitch;
        const uint8_t* Row(int32_t y) const { return base + static_cast<intptr_t>(y) * pitch; }
        uint8_t* Row(int32_t y) { return base + static_cast<intptr_t>(y) * pitch; }
    };
    // Line `line` (with line 0 beside line 1 and line height-1 beside height-2) of a phase
    // from input into output.
    void diffusion_phase_data_(int32_t width, int32_t height, int32_t line, const Plane& input, Plane output,
                               bool inPlace);

    uint16_t* coeff_ = nullptr;
    uint8_t* planeA_ = nullptr;
    uint8_t* planeB_ = nullptr;
    uint64_t samples_ = 0;  // room of each plane in samples
};

}  // namespace h264
