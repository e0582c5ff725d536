#include "host/files/folders.h"

#include <mutex>
#include <system_error>
#include <filesystem>

#include "host/core/status.h"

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

VYStatus VYFindFolder(SInt16, OSType folderType, Boolean createFolder, std::string* path) {
    if (!path) return kErrParam;
    path->clear();
    const char* below = nullptr;
    if (folderType == kVYSystemFolderType)
        below = "/System";
    else if (folderType == kVYPreferencesFolderType)
        below = "/Library/Preferences";
    else if (folderType == kVYInternetPlugInFolderType)
        below = "/Library/Internet Plug-Ins";
    const std::string root = VYGetFolderRoot();
    if (!below || root.empty()) return kErrDirNotFound;
    const std::string folder = (root == "/" ? std::string() : root) + below;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        if (!createFolder) return kErrDirNotFound;
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder, ec)) return kErrDirNotFound;
    }
    *path = folder;
    return kErrNone;
}
