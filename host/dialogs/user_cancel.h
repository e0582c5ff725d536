// The user's cancel, as long operations look for it between their steps: a key-down in the event
// queue of the calling thread that means "stop" (Escape, or the command key with a period).
#pragma once

#include "host/core/types.h"
#include "host/dialogs/dialogs.h"

inline constexpr uint16_t kCmdKeyModifier = 0x0100;
inline constexpr uint8_t kEscapeCharCode = 0x1B;

// True when such a key-down waits in the queue; it is taken out. Other events stay where they are.
Boolean CheckEventQueueForUserCancel();
// Whether an event is such a key-down.
bool VYIsUserCancelEvent(const EventRecord& event);
