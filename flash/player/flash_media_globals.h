// The Flash media handler's instance record: what the component keeps of its track, its drawing
// environment, the loaded sample and its feed, the security check, and the player it owns. The
// player's routines reach the handler through it.
#pragma once

#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"

namespace flash {
class VYPlayer;
class ScriptPlayer;
class DisplayList;
}  // namespace flash

struct FlashMediaWhitelistEntry;
struct FlashHasher;

// The controller's action procedure (the controller's own MCDoActionsProcPtr): message 72 performs
// a container of wired actions.
using FlashDoMCActionProc = VYStatus (*)(RefConType refCon, SInt16 action, void* params, Boolean* handled);

struct FlashMediaGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance delegate = nullptr;
    ComponentInstance base = nullptr;
    Fixed width = 0, height = 0;
    MatrixRecord trackMatrix{};
    Movie movie = nullptr;
    Media media = nullptr;
    Track track = nullptr;
    Fixed rate = 0;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    int32_t colorSeed = 0;
    TimeValue lastMediaTime = -1;
    int32_t sampleNumber = 0;
    uint32_t sampleOffset = 0, sampleSize = 0;
    uint32_t bytesFed = 0;
    Handle sampleDescription = nullptr;
    uint8_t dataComplete = 0;
    RgnHandle clip = nullptr;
    TimeValue sampleStart = 0;
    TimeValue sampleDuration = 0;
    int32_t frameCount = 0;
    void* inputMap = nullptr;
    void* actionsCallback = nullptr;
    void* actionsRefCon = nullptr;
    FlashDoMCActionProc doMCActionCallback = nullptr;
    void* doMCActionRefCon = nullptr;
    flash::VYPlayer* player = nullptr;
    flash::ScriptPlayer* level0 = nullptr;
    int16_t volume = 0, balance = 0;
    TimeBaseCallBack timeJumpCallback = nullptr;
    uint8_t resync = 0;
    // Hint bits 0x100, 0x800, 0x1, 0x1000, 0x40000 and 0x400000, one byte each.
    uint8_t hint100 = 0, hint800 = 0, hint1 = 0, hint1000 = 0, hint40000 = 0, hint400000 = 0;
    uint8_t active = 0;
    uint8_t invalidateAll = 0;
    uint8_t wholeTrackHit = 0;
    int32_t graphicsMode = 0;
    uint8_t alpha = 0;
    OSType compression = 0;
    ComponentInstance decompressor = nullptr;
    // The zlib feed: next input, input left, input total, next output, output room, output total.
    uint32_t decompressionState[6] = {};
    RGBColor opColor{0, 0, 0};
    uint8_t clipped = 0;
    uint8_t clikRead = 0;
    void* idleManager = nullptr;
    uint8_t topLevelReloaded = 0;
    int32_t securityMode = 0;
    FlashHasher* hasher = nullptr;
    uint8_t checkPending = 0;
    int32_t allowListIndex = -1;
    FlashMediaWhitelistEntry* allowList = nullptr;
    int32_t allowListCount = 0;  // entries of allowList
    flash::DisplayList* displayList = nullptr;  // the player's display, owned with it
};

// A new top-level movie was loaded into level 0 (flag 1): the next idle recomputes the track's
// duration.
void NotifyLoadingTopLevel(FlashMediaGlobals* handler, int flag);
