#include "host/components/bundles.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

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

namespace {

struct Functions {
    std::mutex lock;
    std::map<std::pair<std::string, std::string>, void*> byName;
};

Functions& BundleFunctions() {
    static Functions f;
    return f;
}

}  // namespace

VYStatus VYRegisterBundleFunction(const char* identifier, const char* name, void* function) {
    if (!identifier || !identifier[0] || !name || !name[0] || !function) return kErrParam;
    Functions& f = BundleFunctions();
    std::lock_guard<std::mutex> hold(f.lock);
    f.byName[{identifier, name}] = function;
    return kErrNone;
}

void* VYBundleGetFunctionPointerForName(const char* identifier, const char* name) {
    if (!identifier || !name || !VYBundleIsRegistered(identifier)) return nullptr;
    {
        Functions& f = BundleFunctions();
        std::lock_guard<std::mutex> hold(f.lock);
        auto it = f.byName.find({identifier, name});
        if (it != f.byName.end()) return it->second;
    }
    char path[4096];
    if (VYBundleGetExecutablePath(identifier, path, sizeof path) != kErrNone) return nullptr;
    void* lib = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return nullptr;
    void* symbol = dlsym(lib, name);
    dlclose(lib);
    return symbol;
}
