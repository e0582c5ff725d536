// The action interpreter: runs the action blocks queued on a player's display list, and those a
// run's calls queue on the contexts it pushes, until the context it started over is done.
#pragma once

#include <cstdint>

#include "flash/player/splayer.h"

namespace flash {

enum : int32_t {
    kVYActionEnd = 0x00,
    kVYActionPop = 0x17,
    kVYActionGetVariable = 0x1C,
    kVYActionSetVariable = 0x1D,
    kVYActionStoreRegister = 0x87,
    kVYActionConstantPool = 0x88,
    kVYActionPush = 0x96,
    kVYActionJump = 0x99,
    kVYActionIf = 0x9D,
    // Codes from here on carry a 16-bit length and their operands.
    kVYActionHasLength = 0x80,
    kVYActionMaxDepth = 255,
    kVYActionRegisters = 4,
    // The collector runs at the end of an outermost run once this many GetTime units have passed
    // since the last collection (or the object table outgrew its threshold).
    kVYCollectIntervalUnits = 60000,
};

// The value kinds of a Push record.
enum : int32_t {
    kVYPushString = 0,
    kVYPushFloat = 1,
    kVYPushNull = 2,
    kVYPushUndefined = 3,
    kVYPushRegister = 4,
    kVYPushBoolean = 5,
    kVYPushDouble = 6,
    kVYPushInteger = 7,
    kVYPushConstant8 = 8,
    kVYPushConstant16 = 9,
};

// Runs the queued actions. nested = 0 for the player's own runs (a second one while a run is
// active returns at once); 1 for a run a service starts after pushing a call's context, which
// ends when the contexts above the one below that are done. Returns 1 when it ran (0: nothing
// loaded, aborted, refused).
int RunActions(SPlayer& player, int nested);

}  // namespace flash
