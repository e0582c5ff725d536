// The host's named folders, under one folder root that the host sets (the tool's --root, a test's
// temporary folder): nothing outside the root is looked at or made. Without a root every lookup
// gives kErrDirNotFound.
//
//   'orvs'  the system folder                        ROOT/System
//   'pref'  the user's preferences folder            ROOT/Library/Preferences
//   'vyip'  the local Internet plug-ins folder       ROOT/Library/Internet Plug-Ins
//
// The volume is accepted and not used (one volume). With create, the folder and its parents are
// made when missing; without, a missing folder is kErrDirNotFound. Another type is kErrDirNotFound.
#pragma once

#include <string>

#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr OSType kVYSystemFolderType = FourCC("orvs");
inline constexpr OSType kVYPreferencesFolderType = FourCC("pref");
inline constexpr OSType kVYInternetPlugInFolderType = FourCC("vyip");

VYStatus VYFindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, std::string* path);
// An absolute path, or null or "" for none. kErrParam for a relative path.
VYStatus VYSetFolderRoot(const char* path);
std::string VYGetFolderRoot();
