#include "host/files/find_folder.h"

#include "host/core/status.h"
#include "host/settings/settings.h"

VYStatus VYFindFolder(SInt16 domain, OSType folderType, Boolean, FSRef* foundRef) {
    if (!foundRef) return kErrParam;
    const char* key = nullptr;
    if (folderType == FourCC("bank") && domain == kVYUserFolderDomain) key = "folder.bank.user";
    if (folderType == FourCC("bank") && domain == kVYLocalFolderDomain) key = "folder.bank.local";
    if (!key) return kErrFileNotFound;
    const std::optional<std::string> path = VYGetUserDefault(key);
    if (!path || path->empty()) return kErrFileNotFound;
    Boolean isFolder = false;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path->c_str()), foundRef, &isFolder) != kErrNone || !isFolder)
        return kErrFileNotFound;
    return kErrNone;
}
