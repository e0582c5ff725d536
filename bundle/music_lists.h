// What the bundle offers its tools of the note allocator's instrument lists: the general list of the
// standard instrument numbers, or a registered device's own list, as the note allocator builds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/components/components.h"

struct VistrelInstrumentEntry {
    int32_t number = 0;  // 0 for a group header
    int32_t flags = 0;   // 1 for a drum kit or a kits' header
    std::string name;
};

// The list of device `device` (a public index or unique ID; 0 for the general list) of the note
// allocator instance `na`: kErrMusicNoDeviceOrPart when no such device is registered or open, the load's
// status when the general list cannot be loaded.
VYStatus VistrelInstrumentList(ComponentInstance na, SInt32 device, std::vector<VistrelInstrumentEntry>* out);
