/*
 * Opens shared libraries at run time and fills the caller's function-pointer slots from them, with
 * a separate aborting exit for callers that cannot go on without one.
 */
#include "host/core/system_library.h"

#include <dlfcn.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/core/log.h"

bool VYLoadSystemLibrary(const char* const* libraries, size_t libraryCount,
                         const VYLibraryFunction* functions, size_t functionCount) {
    std::vector<void*> handles;
    for (size_t i = 0; i < libraryCount; ++i) {
        void* h = dlopen(libraries[i], RTLD_NOW | RTLD_LOCAL);
        // Returning here leaves every slot untouched, since lookups begin only once all the
        // libraries are open.
        if (h == nullptr) {
            VYSystemLog(LOG_ERR, "%s cannot be loaded: %s", libraries[i], dlerror());
            return false;
        }
        handles.push_back(h);
    }
    bool complete = true;
    for (size_t i = 0; i < functionCount; ++i) {
        void* f = nullptr;
        // The first library in list order that has the name wins; a miss stores null and the loop
        // goes on.
        for (size_t k = 0; k < handles.size() && f == nullptr; ++k)
            f = dlsym(handles[k], functions[i].name);
        if (f == nullptr) {
            VYSystemLog(LOG_ERR, "%s has no function %s", libraries[0], functions[i].name);
            complete = false;
        }
        *functions[i].slot = f;
    }
    return complete;
}

void VYSystemLibraryMissing(const char* library) {
    std::fprintf(stderr, "Vistrel: %s cannot be loaded (see the system log)\n", library);
    std::abort();
}
