/*
 * Tests key events for a cancel and hands that test to the event queue as its filter.
 */
#include "host/dialogs/user_cancel.h"

#include "host/dialogs/events.h"
#include "host/dialogs/window_internal.h"

bool VYIsUserCancelEvent(const EventRecord& event) {
    // A held key's repeats count too.
    if (event.what != kKeyDown && event.what != kAutoKey) return false;
    const auto c = static_cast<uint8_t>(event.message & 0xFF);
    return c == kEscapeCharCode || (c == '.' && (event.modifiers & kCmdKeyModifier));
}

Boolean CheckEventQueueForUserCancel() {
    return vistrel::windows::TakeQueuedEvent(VYIsUserCancelEvent, nullptr);
}
