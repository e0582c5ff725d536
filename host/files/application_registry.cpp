/*
 * Keeps a map from creator code to FSRef in memory, written by registration and read by both
 * lookups under one mutex. Entries are copies, so a caller need not keep its own FSRef after
 * registering it. Looking up by creator returns the stored copy without consulting the disk.
 */
#include "host/files/application_registry.h"

#include <cstring>
#include <map>
#include <mutex>

#include "host/core/status.h"

namespace {

std::mutex gLock;
// Built on first use, so static initialisers elsewhere may register. Callers hold gLock.
std::map<OSType, FSRef>& Applications() {
    static std::map<OSType, FSRef> apps;
    return apps;
}

}  // namespace

VYStatus VYRegisterApplication(OSType creator, const FSRef* ref) {
    std::lock_guard<std::mutex> hold(gLock);
    if (!ref) {
        Applications().erase(creator);
        return kErrNone;
    }
    if (!ref->path[0]) return kErrParam;
    Applications()[creator] = *ref;
    return kErrNone;
}

VYStatus LSGetApplicationForInfo(OSType, OSType creator, const char*, UInt32, FSRef* outAppRef) {
    if (!outAppRef) return kErrParam;
    std::lock_guard<std::mutex> hold(gLock);
    auto it = Applications().find(creator);
    if (it == Applications().end()) return kErrFileNotFound;
    *outAppRef = it->second;
    return kErrNone;
}

VYStatus LSCopyItemInfoForRef(const FSRef* ref, UInt32, LSItemInfoRecord* out) {
    if (!ref || !ref->path[0] || !out) return kErrParam;
    *out = LSItemInfoRecord{0, 0, 0};
    FSCatalogInfo info{};
    if (VYStatus err = FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr)) return err;
    if (info.nodeFlags & kFSNodeIsDirectoryMask) out->flags |= kLSItemInfoIsPackage;
    std::lock_guard<std::mutex> hold(gLock);
    // The map is keyed by creator, so finding a path means walking it; under several creators, the
    // last in key order is reported.
    for (const auto& [creator, app] : Applications())
        if (std::strcmp(app.path, ref->path) == 0) {
            out->flags |= kLSItemInfoIsApplication;
            out->creator = creator;
        }
    return kErrNone;
}
