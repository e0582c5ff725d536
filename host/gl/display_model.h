// The displays the host's OpenGL serves, and the window server. There is no screen here: the host keeps a
// model of displays (each with its OpenGL display mask, online and accelerated flags, mirror set and the
// renderer that serves it) which the display queries below answer from. By default the model holds one
// online accelerated display with mask 1, served by the software renderer; tests replace it.
//
// The window server's connection function ("ZGSMainConnectionID" in the 2-D drawing framework's bundle,
// kZGDrawingFrameworkIdentifier) answers the model's connection: 0 by default, as a process without a
// window server sees it.
//
// Every call may be made on any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/types.h"

using ZGDirectDisplayID = uint32_t;
using ZGOpenGLDisplayMask = uint32_t;
using ZGError = int32_t;

inline constexpr ZGError kZGErrorSuccess = 0;
inline constexpr ZGError kZGErrorIllegalArgument = 1001;

// The renderer id of the software renderer (the generic floating-point renderer).
inline constexpr int32_t kZGLSoftwareRendererID = 0x00020400;

// The bundle identifier of the 2-D drawing framework, where the window-server functions are found.
inline constexpr char kZGDrawingFrameworkIdentifier[] = "com.orvane.ZGraphics";

struct VYDisplay {
    ZGDirectDisplayID id = 1;
    ZGOpenGLDisplayMask openGLMask = 1;
    bool online = true;
    bool accelerated = true;
    uint32_t mirrorSet = 0;  // displays with the same non-zero set mirror each other
    int32_t rendererID = kZGLSoftwareRendererID;
};

struct VYDisplayModel {
    std::vector<VYDisplay> displays = std::vector<VYDisplay>(1);  // the first is the main display
    uint32_t windowServerConnection = 0;           // what "ZGSMainConnectionID" answers
};

// Replaces the model (for tests); VYResetDisplayModel brings back the default.
void VYSetDisplayModel(const VYDisplayModel& model);
void VYResetDisplayModel();
VYDisplayModel VYGetDisplayModel();

// Display queries. The active displays are the online ones.
ZGDirectDisplayID ZGMainDisplayID();  // 0 when the model has no display
Boolean ZGDisplayIsInMirrorSet(ZGDirectDisplayID display);
Boolean ZGDisplayUsesOpenGLAcceleration(ZGDirectDisplayID display);
Boolean ZGDisplayIsOnline(ZGDirectDisplayID display);
ZGOpenGLDisplayMask ZGDisplayIDToOpenGLDisplayMask(ZGDirectDisplayID display);  // 0 for an unknown id
// At most maxDisplays ids (displays may be null to ask only the count). kZGErrorIllegalArgument for a
// null count.
ZGError ZGGetActiveDisplayList(uint32_t maxDisplays, ZGDirectDisplayID* displays, uint32_t* count);
ZGError ZGGetDisplaysWithOpenGLDisplayMask(ZGOpenGLDisplayMask mask, uint32_t maxDisplays,
                                           ZGDirectDisplayID* displays, uint32_t* count);

// The window server's connection to this process: the model's connection (0: none).
extern "C" uint32_t ZGSMainConnectionID();
