// Path data for tests of the path tweens and the vector path codec: one contour in the codec's big-endian
// path format.
#pragma once

#include <vector>

#include "host/core/geometry.h"

namespace vistrel::test {

// Path data of one contour through the points, all on the curve unless `offCurve` marks them.
std::vector<UInt8> PathData(const std::vector<FixedPoint>& points, const std::vector<bool>& offCurve = {});

}  // namespace vistrel::test
