#include "host/settings/host_init.h"

#include <mutex>
#include <vector>

#include "host/core/status.h"

OSErr VYHostInitialize(OSErr (*registerBundle)()) {
    static std::mutex lock;
    static std::vector<OSErr (*)()> registered;
    static std::vector<OSErr> results;
    std::lock_guard guard(lock);
    if (!registerBundle) return noErr;
    for (size_t i = 0; i < registered.size(); ++i)
        if (registered[i] == registerBundle) return results[i];
    const OSErr err = registerBundle();
    registered.push_back(registerBundle);
    results.push_back(err);
    return err;
}
