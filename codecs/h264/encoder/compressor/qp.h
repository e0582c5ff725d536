// The picture pipeline's QP helpers: the three clamp tables indexed by a signed byte, and the
// per-macroblock QP of activity adaptation.
#pragma once

#include <array>
#include <cstdint>

namespace h264 {

namespace detail {
constexpr std::array<int8_t, 256> QpPinTable(int low, int high) {
    std::array<int8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const int qp = i - 128;
        t[static_cast<size_t>(i)] = static_cast<int8_t>(qp < low ? low : qp > high ? high : qp);
    }
    return t;
}
}  // namespace detail

// Indexed by a signed byte QP + 128: the QP clamped to 0..51, 12..51 and 12..45.
inline constexpr std::array<int8_t, 256> gkQpPinTab_0_51 = detail::QpPinTable(0, 51);
inline constexpr std::array<int8_t, 256> gkQpPinTab_12_51 = detail::QpPinTable(12, 51);
inline constexpr std::array<int8_t, 256> gkQpPinTab_12_45 = detail::QpPinTable(12, 45);

// A QP through a table, the argument first limited to -128..127.
inline int PinQp(const std::array<int8_t, 256>& table, int qp) {
    const int i = qp < -128 ? -128 : qp > 127 ? 127 : qp;
    return table[static_cast<size_t>(i + 128)];
}

// The QP of a macroblock of activity m in a picture of average activity average, with the
// picture's adaptation strength: the change strength x 4 x (m - average) / average
// (truncated), limited to qp / 4 (strength x qp / 4 when the strength is below 1), added and
// clamped to 0..51; the result never below 12 nor above 51. An average of 0 or less changes
// nothing but the clamp.
int AdjustMbQp(int qp, double activity, double average, double strength);

}  // namespace h264
