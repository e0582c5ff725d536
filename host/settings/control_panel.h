// The framework's control panel. The host has no panel to show, so a request to open it is
// recorded (with the data the caller passed) for the tool and tests to see, and succeeds.
#pragma once

#include "host/core/status.h"
#include "host/core/types.h"

VYStatus VYOpenControlPanel(void* data);
// How many requests were made since the last VYResetControlPanelRequests, and the last one's data.
long VYControlPanelRequests(void** lastData = nullptr);
void VYResetControlPanelRequests();
