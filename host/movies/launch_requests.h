// Requests to open URLs and to show files: what a movie's links ask the system for. This host starts
// no application: each request is recorded, in order, for whoever reads them (tests, the tool).
#pragma once

#include <string>
#include <vector>

#include "host/bedrock/bkurl.h"
#include "host/core/types.h"
#include "host/files/file_manager.h"

enum class VYLaunchKind : UInt8 {
    kOpenInPlayer,            // VYOpenURLInPlayer: the URL in the player application
    kOpenWithDefaultHandler,  // LSOpenBKURLRef: the URL with the system's default handler
    kFileBrowserEvent,        // an event to the system's file browser
};

struct VYLaunchRequest {
    VYLaunchKind kind;
    std::string url;      // the URL's text (the open requests)
    OSType eventClass;    // the file browser's event
    OSType eventID;
    std::string file;     // the event's file (its path), empty for none
};

// The player application opens the URL. kErrParam for no URL.
VYStatus VYOpenURLInPlayer(BKURLRef url);
// The system's default handler for the URL's scheme opens it; *launchedURL (when given) is the URL,
// retained. kErrParam for no URL.
VYStatus LSOpenBKURLRef(BKURLRef url, BKURLRef* launchedURL);
// An event of the class and ID to the system's file browser, with the file (or none) as its direct
// parameter; sent without waiting for a reply.
VYStatus VYSendFileBrowserEvent(OSType eventClass, OSType eventID, const FSRef* file);

// The requests made since the last call, oldest first; the record is emptied.
std::vector<VYLaunchRequest> VYTakeLaunchRequests();
