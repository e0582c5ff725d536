// What the bundle offers its tools of the audio capture contexts: a device's attribute dictionary with
// every attribute, as the contexts see it, in the attributes' order and as text.
#pragma once

#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/core/types.h"

struct VistrelAudioAttribute {
    std::string key;    // the four-char code
    std::string value;  // numbers in decimal, codes quoted, yes or no, strings in double quotes,
                        // data sources as "'ID' \"name\"" joined by ", "
};

// Empty when the device has no dictionary.
std::vector<VistrelAudioAttribute> VistrelAudioCaptureAttributes(UInt32 deviceID);

struct ComponentInstanceRecord;
// An audio channel's pull, now, on the caller's thread: a recording that steps its microphone by hand
// calls it after each step, so the channel takes every frame before the device's ring comes round.
VYStatus VistrelAudioChannelPullNow(ComponentInstanceRecord* channel);
