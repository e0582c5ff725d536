// A one-source video effect for the tests, registered once per process as the decompressor
// ('imdc') of effect type 'tfad' (manufacturer 'vyts'): it draws its 'srca' source (32-bit ARGB,
// packed rows of the source's width) into the destination with every colour channel scaled by the
// effect's progress (the frame time's value over its duration; without one, the time of the
// sequence's time base in seconds; else 1), and writes down the progress of every frame it draws.
#pragma once

#include <mutex>
#include <vector>

#include "host/components/components.h"
#include "host/core/fourcc.h"

namespace vistrel::test {

inline constexpr OSType kTestFadeEffectType = FourCC("tfad");

struct TestEffectLog {
    std::mutex lock;
    std::vector<double> progress;     // one entry per frame drawn
    std::vector<OSType> sourceTypes;  // the source of each frame drawn (0: none)
};
// Registers the effect on the first call.
TestEffectLog& TestEffect();
void ResetTestEffect();

}  // namespace vistrel::test
