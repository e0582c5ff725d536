// The panorama services for tests: a component of type 'vyvr' whose view (itself) holds a pan,
// tilt and field of view with their limits, a node, hot spots, view parameters 512 (a Boolean) and
// 260 (two floats) and view states, and records every call it takes. Registered while it lives,
// with Gestalt 'vyvr' answering 1; at most one at a time.
#pragma once

#include <map>
#include <vector>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"

namespace vistrel::test {

struct PanoramaCall {
    SInt16 selector;
    std::vector<double> values;  // the call's numbers in order (floats, IDs, Booleans as 0 or 1)
};

class PanoramaDouble {
  public:
    PanoramaDouble();
    ~PanoramaDouble();
    PanoramaDouble(const PanoramaDouble&) = delete;
    PanoramaDouble& operator=(const PanoramaDouble&) = delete;

    // Every call but the view's request, in order.
    std::vector<PanoramaCall> calls;
    // The view's request: the track and controller it was asked for, and its answer.
    Track askedTrack = nullptr;
    ComponentInstance askedController = nullptr;
    VYStatus instanceStatus = 0;

    // The view's state: limits by kind (0 pan, 1 tilt, 2 field of view) as {min, max}.
    float limits[3][2] = {{0, 360}, {-45, 45}, {5, 90}};
    float pan = 90, tilt = 0, fieldOfView = 45;
    UInt32 node = 1;
    bool flag512 = false;
    float pair260[2] = {0, 0};
    std::map<UInt32, bool> hotSpots;
    std::map<UInt32, UInt16> viewStates;

  private:
    Component component_ = nullptr;
};

}  // namespace vistrel::test
