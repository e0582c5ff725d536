// Folders found by type in a folder domain. Type 'bank' (the sound-bank folders the note allocator
// walks) is answered in domain -32765 from the user default folder.bank.user and in domain -32763
// from folder.bank.local; an unset default, a folder that does not exist and
// every other type or domain answer kErrFileNotFound (-43).
#pragma once

#include "host/files/file_manager.h"

inline constexpr SInt16 kVYUserFolderDomain = -32765, kVYLocalFolderDomain = -32763;

VYStatus VYFindFolder(SInt16 domain, OSType folderType, Boolean createFolder, FSRef* foundRef);
