// Controller links (controller/links/): the screen every link passes before anyone hears of it,
// actions 59 (a link's text) and 81 (a link container), and the URL objects and file-browser
// events the links use.
#pragma once

#include "controller/common/std_player.h"
#include "host/bedrock/bkurl.h"

// The scheme of this platform's file-sharing protocol, which links may not open.
inline constexpr const char* kFileSharingScheme = "smb";

// The screen of action 59 (the dispatcher's StdLinkScreen): true allows the link, with its parse at
// *parsed (the caller's); false refuses it (*parsed null).
bool screenLinkToURL(StdPlayerInstance* r, Handle link, VYAtomContainer* parsed);

// A URL object of the text: from its UTF-8 bytes, else from the text with percent escapes added;
// null when neither makes one. The caller releases it.
BKURLRef CreateVYMLLaunchURL(const char* text);
// An event of the class and ID to the system's file browser, the file (or none) as its direct
// parameter.
VYStatus sendFileBrowserEvent(OSType eventClass, OSType eventID, const FSRef* file);

// Installs the screen and the routes of actions 59 and 81.
void LinksInstallRoutes();
