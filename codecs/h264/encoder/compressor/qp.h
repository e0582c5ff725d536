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

// The picture QP adapted to the picture's activity (held to 65535) against the activity
// reference r, when r lies in 1..65534 (other references change nothing): with q4 = qp / 4,
// a more active picture rises by min(q4 x (a - r) / r, q4), a less active one falls by
// ((r - a) x (3 qp / 4) - r / 2) / r (integer divisions towards zero); then
// qpPerHierarchyCount x the low four bits of the picture's packed counts is added. 0..51.
int PictureQpForActivity(int qp, uint32_t activity, uint32_t reference, uint32_t qpPerHierarchyCount,
                         uint32_t packedCounts);

// The QP limits of the picture rate controllers (their QP-limit switch on), lastQp the last
// B, P and I QPs (52 or more: none yet): a B picture at 1.75 x the last P QP or more takes
// the last P QP + 2; at bit rates below the frame rate's band of bits per pixel (0.2605 up to
// 10 pictures a second, 0.217 to 12, 0.1736 to 15, 0.13025 to 24, 0.1085 to 30, 0.08683 to
// 50, 0.0521 to 60; none outside 0..60) a P picture rises at most 5 above the last I QP (and
// then to 40 at most), a B picture 7 (42), an I picture 5 above the last P QP (40). 0..51;
// *bAt51 (when given) set for a B picture at 51.
int LimitRateControlledQp(int qp, uint32_t sliceType, const uint32_t lastQp[3], double bitRate, int width, int height,
                          double frameRate, bool* bAt51);

}  // namespace h264
