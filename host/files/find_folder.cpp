#include "host/files/find_folder.h"

#include "host/core/status.h"
#include "host/settings/settings.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

std::mutex gRootLock;
std::string& Root() {
    static std::string root;
    return root;
}

}  // namespace

VYStatus VYSetFolderRoot(const char* path) {
    if (path && *path && *path != '/') return kErrParam;
    std::lock_guard<std::mutex> hold(gRootLock);
    Root() = path ? path : "";
    while (Root().size() > 1 && Root().back() == '/') Root().pop_back();
    return kErrNone;
}

std::string VYGetFolderRoot() {
    std::lock_guard<std::mutex> hold(gRootLock);
    return Root();
}

VYStatus VYFindFolderPath(SInt16, OSType folderType, Boolean createFolder, std::string* path) {
    if (!path) return kErrParam;
    path->clear();
    const char* below = nullptr;
    if (folderType == kVYSystemFolderType)
        below = "/System";
    else if (folderType == kVYPreferencesFolderType)
        below = "/Library/Preferences";
    else if (folderType == kVYInternetPlugInFolderType)
        below = "/Library/Internet Plug-Ins";
    else if (folderType == kVYTrashFolderType)
        below = "/.Trash";
    else if (folderType == kVYTemporaryItemsFolderType)
        below = "/Temporary Items";
    else if (folderType == kVYExtensionsFolderType)
        below = "/Library/Vistrel Extensions";
    const std::string root = VYGetFolderRoot();
    if (!below || root.empty()) return kErrFileNotFound;
    const std::string folder = (root == "/" ? std::string() : root) + below;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        if (!createFolder) return kErrFileNotFound;
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder, ec)) return kErrFileNotFound;
    }
    *path = folder;
    return kErrNone;
}

VYStatus VYFindFolder(SInt16 domain, OSType folderType, Boolean createFolder, FSRef* foundRef) {
    if (!foundRef) return kErrParam;
    if (folderType == kVYSystemFolderType || folderType == kVYPreferencesFolderType ||
        folderType == kVYInternetPlugInFolderType || folderType == kVYTrashFolderType ||
        folderType == kVYTemporaryItemsFolderType || folderType == kVYExtensionsFolderType) {
        std::string folder;
        if (VYStatus err = VYFindFolderPath(domain, folderType, createFolder, &folder)) return err;
        Boolean isFolder = false;
        return FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), foundRef, &isFolder);
    }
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
