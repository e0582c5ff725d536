// Alerts without a screen. A stop alert is a small dialog of its own (1 OK, 2 the message, 3 the stop
// icon's place) brought to the front and run as an application-modal loop (host/dialogs/modal.h), so the
// thread's scripted responder answers it ("ok"); without a responder it is dismissed unanswered. Every
// message shown is recorded, in order, for tests.
#pragma once

#include <string>
#include <vector>

#include "host/core/types.h"

// 1 when OK ended it, 2 when it was dismissed otherwise; 0 when the alert could not be made.
SInt16 VYStopAlert(ConstStringPtr message);
// The messages stop alerts showed in this process since the last clearing.
std::vector<std::string> VYRecordedAlerts();
void VYClearRecordedAlerts();
