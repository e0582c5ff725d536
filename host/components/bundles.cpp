#include "host/components/bundles.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "host/core/status.h"

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, const void*> anchors;
};

Registry& Bundles() {
    static Registry r;
    return r;
}

const void* AnchorOf(const char* identifier) {
    if (identifier == nullptr) return nullptr;
    Registry& r = Bundles();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.anchors.find(identifier);
    return it != r.anchors.end() ? it->second : nullptr;
}

}  // namespace

VYStatus VYRegisterBundle(const char* identifier, const void* anchor) {
    if (identifier == nullptr || identifier[0] == 0 || anchor == nullptr) return kErrParam;
    Registry& r = Bundles();
    std::lock_guard<std::mutex> hold(r.lock);
    r.anchors[identifier] = anchor;
    return kErrNone;
}

bool VYBundleIsRegistered(const char* identifier) {
    return AnchorOf(identifier) != nullptr;
}

VYStatus VYBundleGetExecutablePath(const char* identifier, char* path, size_t capacity) {
    if (path == nullptr || capacity == 0) return kErrParam;
    path[0] = 0;
    const void* anchor = AnchorOf(identifier);
    if (anchor == nullptr) return kErrFileNotFound;
    Dl_info info{};
    if (dladdr(anchor, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == 0)
        return kErrFileNotFound;
    const size_t n = std::strlen(info.dli_fname);
    if (n >= capacity) return kErrParam;
    std::memcpy(path, info.dli_fname, n + 1);
    return kErrNone;
}
