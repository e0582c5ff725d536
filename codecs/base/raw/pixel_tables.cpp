/*
 * The dither matrix is written out and the clamp table computed at compile time; both are
 * constant-initialised, so code running during static initialisation can already read them.
 */
#include "codecs/base/raw/pixel_tables.h"

namespace raw {

namespace {
constexpr std::array<uint8_t, 272> MakePegTable() {
    std::array<uint8_t, 272> t{};
    for (int i = 0; i < 272; ++i) {
        const int v = i - 3;
        t[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return t;
}
}  // namespace

constinit const std::array<int16_t, 16> gDitherTable = {5, 1, 4, 0, 3, 7, 2, 6, 4, 0, 5, 1, 2, 6, 3, 7};
constinit const std::array<uint8_t, 272> gPegTable = MakePegTable();

}  // namespace raw
