/*
 * Runs each distinct registration function once and hands its remembered status, failures
 * included, to later callers.
 */
#include "host/settings/host_init.h"

#include <mutex>
#include <vector>

#include "host/core/status.h"

VYStatus VYHostInitialize(VYStatus (*registerBundle)()) {
    static std::mutex lock;
    static std::vector<VYStatus (*)()> registered;
    static std::vector<VYStatus> results;
    std::lock_guard guard(lock);
    if (!registerBundle) return kErrNone;
    for (size_t i = 0; i < registered.size(); ++i)
        if (registered[i] == registerBundle) return results[i];
    // The lock is still held, so registerBundle must not call VYHostInitialize itself.
    const VYStatus err = registerBundle();
    registered.push_back(registerBundle);
    results.push_back(err);
    return err;
}
