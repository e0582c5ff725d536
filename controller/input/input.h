// The controller's keyboard and event input: MCIsPlayerEvent's routing of the application's events
// and the key-down handling of action 6 (the focused wired object first, then the controller's own
// key commands).
#pragma once

#include "controller/common/std_player.h"
#include "host/dialogs/dialogs.h"

// Characters of the key commands.
inline constexpr UInt8 kKeyReturn = 0x0D;
inline constexpr UInt8 kKeyTab = 0x09;
inline constexpr UInt8 kKeyEscape = 0x1B;
inline constexpr UInt8 kKeyLeftArrow = 0x1C;
inline constexpr UInt8 kKeyRightArrow = 0x1D;
inline constexpr UInt8 kKeyUpArrow = 0x1E;
inline constexpr UInt8 kKeyDownArrow = 0x1F;
inline constexpr UInt8 kKeySpace = 0x20;
inline constexpr UInt8 kKeyPeriod = 0x2E;
inline constexpr UInt8 kKeyOptionSpace = 0xCA;

// MCIsPlayerEvent: nonzero when the controller took the event.
SInt32 StdIsPlayerEvent(StdPlayerInstance* r, const EventRecord* event);
// Action 6: 1 when the key was handled.
UInt32 doKeyDown(StdPlayerInstance* r, const EventRecord* event);
// The route of action 6, installed at Open.
void InputInstallRoutes();
