// A Curve component ('imdc'/'path'/'test') for tests of the path tweens: contour 0 of a path as
// straight segments between its points (control bits only say which points are off the curve),
// measured exactly as a polyline. Register it before the path tweens open one.
#pragma once

#include <vector>

#include "host/components/components.h"
#include "host/core/geometry.h"

namespace vistrel::test {

Component RegisterTestCurveComponent();
// Path data of one contour through the points, all on the curve unless `offCurve` marks them.
std::vector<UInt8> PathData(const std::vector<FixedPoint>& points, const std::vector<bool>& offCurve = {});

}  // namespace vistrel::test
