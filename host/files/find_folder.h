// Folders found by type in a folder domain. Type 'bank' (the sound-bank folders the note allocator
// walks) is answered in domain -32765 from the user default folder.bank.user and in domain -32763
// from folder.bank.local; an unset default, a folder that does not exist and
// every other type or domain answer kErrFileNotFound (-43).
//
// Folders under the host's folder root (a host setting: the tool's --root, a test's temporary
// folder; nothing outside it is looked at or made), in any domain:
//   'orvs'  the system folder                        ROOT/System
//   'pref'  the user's preferences folder            ROOT/Library/Preferences
//   'vyip'  the local Internet plug-ins folder       ROOT/Library/Internet Plug-Ins
//   'trsh'  the trash                                ROOT/.Trash
//   'temp'  the temporary-items folder               ROOT/Temporary Items
//   'vy\xC4 ' the framework's extensions folder       ROOT/Library/Vistrel Extensions
// The root is the system disk: these folders lie on one volume, so files move between them by rename.
// With create, a missing folder and its parents are made. Without a root, or when a folder is
// missing and not to be made, kErrFileNotFound.
#pragma once

#include <string>

#include "host/files/file_manager.h"

inline constexpr OSType kVYSystemFolderType = FourCC("orvs");
inline constexpr OSType kVYPreferencesFolderType = FourCC("pref");
inline constexpr OSType kVYInternetPlugInFolderType = FourCC("vyip");
inline constexpr OSType kVYTrashFolderType = FourCC("trsh");
inline constexpr OSType kVYTemporaryItemsFolderType = FourCC("temp");
inline constexpr OSType kVYExtensionsFolderType = 0x7679C420;  // 'v' 'y' 0xC4 ' '


inline constexpr SInt16 kVYUserFolderDomain = -32765, kVYLocalFolderDomain = -32763;

VYStatus VYFindFolder(SInt16 domain, OSType folderType, Boolean createFolder, FSRef* foundRef);
// The same folders by path.
VYStatus VYFindFolderPath(SInt16 domain, OSType folderType, Boolean createFolder, std::string* path);
// An absolute path, or null or "" for none. kErrParam for a relative path.
VYStatus VYSetFolderRoot(const char* path);
std::string VYGetFolderRoot();
